/*
 * Places views in a tree of containers and carries drawing and mouse events down it. Each view
 * stores its rectangle relative to its parent, so walking the parent links gives window
 * coordinates and finds the frame at the root. Repaint requests climb that path to the frame; draw
 * calls come down with the context's offset and clip adjusted at each container. A container
 * remembers which child took a press, and sends it the moves and the release that follow. Removing
 * a child clears that memory, so no event reaches a view that has left.
 */
#include "platform/kit/core/view.h"

#include <algorithm>
#include <cstring>

#include "platform/kit/core/frame.h"

CView::CView(const CRect& size) : size(size), mouseableArea(size) {}

CView::~CView() {
  if (pBackground != nullptr) pBackground->forget();
}

void CView::draw(CDrawContext* context) {
  if (pBackground != nullptr) pBackground->draw(context, size);
  setDirty(false);
}

void CView::setBackground(CBitmap* background) {
  // The new bitmap is held before the old one is released; passing the current bitmap again could
  // otherwise free it.
  if (background != nullptr) background->remember();
  if (pBackground != nullptr) pBackground->forget();
  pBackground = background;
  setDirty();
}

void CView::setDirty(bool val) {
  bDirty = val;
  if (val) invalid();
}

void CView::invalid() {
  if (CFrame* frame = getFrame()) frame->invalidRect(frameRect());
}

void CView::invalidRect(const CRect& rect) {
  CFrame* frame = getFrame();
  if (frame == nullptr) return;
  CRect r(rect);
  if (pParentView != nullptr) {
    // The rectangle is relative to the parent, so the parent's window position is added. A view
    // with no parent, such as the frame itself, passes it on unchanged.
    CRect parent = pParentView->frameRect();
    r.offset(parent.left, parent.top);
  }
  frame->invalidRect(r);
}

void CView::setViewSize(const CRect& rect, bool invalidate) {
  // Both the old and the new place need a repaint, hence one request on each side of the change.
  if (invalidate) invalid();
  size = rect;
  // The mouse area follows the new size, so a custom area has to be set again after a resize.
  mouseableArea = rect;
  if (invalidate) invalid();
}

// Adds the top-left corner of each ancestor. A view at (10, 5)-(30, 15) in a container at (100,
// 50) gives (110, 55)-(130, 65), if the container's own parent starts at (0, 0).
CRect CView::frameRect() const {
  CRect r(size);
  for (const CView* p = pParentView; p != nullptr; p = p->pParentView) r.offset(p->size.left, p->size.top);
  return r;
}

CPoint& CView::localToFrame(CPoint& point) const {
  for (const CView* p = pParentView; p != nullptr; p = p->pParentView) point.offset(p->size.left, p->size.top);
  return point;
}

// The inverse of localToFrame. Both change the point passed in and return it.
CPoint& CView::frameToLocal(CPoint& point) const {
  for (const CView* p = pParentView; p != nullptr; p = p->pParentView) point.offset(-p->size.left, -p->size.top);
  return point;
}

bool CView::attached(CView* parent) {
  pParentView = parent;
  return true;
}

bool CView::removed(CView* parent) {
  pParentView = nullptr;
  return true;
}

// Climbs to the topmost ancestor and returns it only if it is marked as a frame; a tree not yet
// placed in a window gives null.
CFrame* CView::getFrame() const {
  const CView* v = this;
  while (v->pParentView != nullptr) v = v->pParentView;
  return v->is_frame_ ? static_cast<CFrame*>(const_cast<CView*>(v)) : nullptr;
}

bool CView::isTypeOf(const char* name) const { return std::strcmp(name, "CView") == 0; }

CViewContainer::CViewContainer(const CRect& size, CFrame* parent, CBitmap* background) : CView(size) {
  if (background != nullptr) setBackground(background);
}

CViewContainer::~CViewContainer() { removeAll(true); }

bool CViewContainer::addView(CView* view) {
  // On refusal the caller still owns its reference.
  if (view == nullptr || view->isAttached()) return false;
  children_.push_back(view);
  view->attached(this);
  // Comes after attached(), because the request finds the frame through the parent link.
  view->invalid();
  return true;
}

bool CViewContainer::addView(CView* view, const CRect& area, bool mouseEnabled) {
  if (!addView(view)) return false;
  view->setMouseableArea(area);
  view->setMouseEnabled(mouseEnabled);
  return true;
}

bool CViewContainer::removeView(CView* view, bool withForget) {
  auto it = std::find(children_.begin(), children_.end(), view);
  if (it == children_.end()) return false;
  // The repaint is requested while the view still has its parent; afterwards it could no longer
  // find the frame.
  view->invalid();
  children_.erase(it);
  if (mouse_down_view_ == view) mouse_down_view_ = nullptr;
  view->removed(this);
  // Without this, the container's reference passes to the caller.
  if (withForget) view->forget();
  return true;
}

bool CViewContainer::removeAll(bool withForget) {
  mouse_down_view_ = nullptr;
  while (!children_.empty()) {
    CView* view = children_.back();
    // Each view leaves the list before its removed() runs, and the loop checks the list anew each
    // time, so it copes with changes made from there.
    children_.pop_back();
    view->removed(this);
    if (withForget) view->forget();
  }
  return true;
}

bool CViewContainer::isChild(CView* view) const {
  return std::find(children_.begin(), children_.end(), view) != children_.end();
}

CView* CViewContainer::getView(long index) const {
  return index >= 0 && index < getNbViews() ? children_[static_cast<std::size_t>(index)] : nullptr;
}

bool CViewContainer::removed(CView* parent) {
  mouse_down_view_ = nullptr;
  return CView::removed(parent);
}

void CViewContainer::drawBackground(CDrawContext* context) {
  if (pBackground != nullptr) {
    pBackground->draw(context, size, CPoint(0, 0));
  } else if (!bTransparencyEnabled) {
    context->setFillColor(background_color_);
    context->fillRect(size);
  }
}

void CViewContainer::draw(CDrawContext* context) {
  CRect clip;
  context->getClipRect(clip);
  drawRect(context, clip);
}

void CViewContainer::drawRect(CDrawContext* context, const CRect& updateRect) {
  CRect saved_clip;
  context->getClipRect(saved_clip);
  CRect own(size);
  own.offset(context->offset.h, context->offset.v);
  CRect clip(updateRect);
  // Drawing is limited to the overlap of the requested area, the current clip and this container,
  // all in device coordinates.
  clip.bound(saved_clip).bound(own);
  if (clip.isEmpty()) return;
  context->setClipRect(clip);
  drawBackground(context);
  const CPoint saved_offset = context->offset;
  // From here on, child coordinates are measured from this container's corner. The old offset is
  // put back before returning.
  context->offset.offset(size.left, size.top);
  // A copy: a view may add or remove views while it draws.
  std::vector<CView*> views(children_);
  for (CView* view : views) {
    CRect r(view->getViewSize());
    r.offset(context->offset.h, context->offset.v);
    r.bound(clip);
    // A child outside the repainted area is skipped and keeps its dirty flag.
    if (r.isEmpty()) continue;
    context->setClipRect(r);
    view->drawRect(context, r);
    view->setDirty(false);
  }
  context->offset = saved_offset;
  context->setClipRect(saved_clip);
  bDirty = false;
}

CMouseEventResult CViewContainer::onMouseDown(CPoint& where, const long& buttons) {
  const CPoint local = toLocal(where);
  mouse_down_view_ = nullptr;
  std::vector<CView*> views(children_);
  // Goes backwards because the views added last are drawn on top. A child that does not handle the
  // press lets it fall through to the one below.
  for (auto it = views.rbegin(); it != views.rend(); ++it) {
    CView* view = *it;
    if (!view->getMouseEnabled() || !view->hitTest(local, buttons)) continue;
    // Handlers may change the point, so each child gets its own copy.
    CPoint p(local);
    CMouseEventResult result = view->onMouseDown(p, buttons);
    if (result == kMouseEventHandled) {
      // The handler may have removed the view from this container, in which case it must not
      // receive later moves.
      if (isChild(view)) mouse_down_view_ = view;
      return result;
    }
    if (result == kMouseDownEventHandledButDontNeedMovedOrUpEvents) return result;
  }
  return kMouseEventNotHandled;
}

CMouseEventResult CViewContainer::onMouseUp(CPoint& where, const long& buttons) {
  CView* view = mouse_down_view_;
  // The press ends before the handler runs, so the handler is free to remove the view.
  mouse_down_view_ = nullptr;
  if (view == nullptr) return kMouseEventNotHandled;
  CPoint p = toLocal(where);
  return view->onMouseUp(p, buttons);
}

CMouseEventResult CViewContainer::onMouseMoved(CPoint& where, const long& buttons) {
  // Moves are passed on only during a press that a child has taken.
  if (mouse_down_view_ == nullptr) return kMouseEventNotHandled;
  CPoint p = toLocal(where);
  return mouse_down_view_->onMouseMoved(p, buttons);
}

bool CViewContainer::onWheel(const CPoint& where, const float& distance, const long& buttons) {
  const CPoint local = toLocal(where);
  std::vector<CView*> views(children_);
  for (auto it = views.rbegin(); it != views.rend(); ++it) {
    CView* view = *it;
    // The topmost enabled view under the mouse goes first, and the search stops at the first that
    // uses the wheel.
    if (view->getMouseEnabled() && view->hitTest(local, -1) && view->onWheel(local, distance, buttons)) return true;
  }
  return false;
}

bool CViewContainer::isTypeOf(const char* name) const {
  return std::strcmp(name, "CViewContainer") == 0 || CView::isTypeOf(name);
}
