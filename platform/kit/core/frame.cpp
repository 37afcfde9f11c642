/*
 * Gathers damage into one rectangle and repaints it in a single pass, and sends the mouse either
 * to the view tree or, while a modal view is shown, to that view alone. invalidRect grows the
 * damage, and paint takes and clears it. setModalView adds the view to the tree and also keeps a
 * plain pointer to it, which the mouse methods test first.
 */
#include "platform/kit/core/frame.h"

#include <atomic>
#include <cstring>

#include "platform/kit/core/gui_editor.h"

namespace kit {
namespace {
std::atomic<FrameWindowFactory> factory{nullptr};
}
FrameWindowFactory set_frame_window_factory(FrameWindowFactory f) { return factory.exchange(f); }
}  // namespace kit

CFrame::CFrame(const CRect& size, void* parentWindow, VSTGUIEditorInterface* editor)
    : CViewContainer(CRect(0, 0, size.width(), size.height()), nullptr), parent_window_(parentWindow),
      editor_(editor) {
  is_frame_ = true;
  // All of the frame starts damaged, so the first paint covers it. This is set before the factory
  // receives the frame.
  damage_ = this->size;
  if (kit::FrameWindowFactory f = kit::factory.load()) window_ = f(*this, parentWindow);
}

CFrame::~CFrame() {
  // The modal view's owner releases it; the frame only drops its own hold,
  // before the other views go.
  setModalView(nullptr);
  removeAll(true);
  // The window goes last, so getSystemWindow still answers while views are being removed.
  window_.reset();
}

void CFrame::idle() {
  if (window_) window_->idle();
}

CRect CFrame::paint(CDrawContext* context) {
  CRect painted(damage_);
  painted.bound(size);
  // Cleared before drawing, so an invalidRect made by a view while it draws survives for the next
  // paint.
  damage_ = CRect();
  if (painted.isEmpty()) return painted;
  context->setTrace(trace_, false);
  context->offset = CPoint(0, 0);
  context->setClipRect(painted);
  drawRect(context, painted);
  context->resetClipRect();
  return painted;
}

void CFrame::invalidRect(const CRect& rect) {
  CRect r(rect);
  r.bound(size);
  damage_.unite(r);
}

bool CFrame::setModalView(CView* view) {
  if (view != nullptr && (modal_view_ != nullptr || view->isAttached())) return false;
  modal_has_mouse_ = false;
  mouse_down_view_ = nullptr;
  if (modal_view_ != nullptr) {
    CView* old = modal_view_;
    // Nulled before the removal, so code that runs during it already sees no modal view.
    modal_view_ = nullptr;
    removeView(old, true);
  }
  if (view != nullptr) {
    // This reference belongs to the tree and is dropped by removeView above; the caller keeps its
    // own.
    view->remember();
    addView(view);
    modal_view_ = view;
  }
  return true;
}

void CFrame::beginEdit(long index) {
  if (editor_ != nullptr) editor_->beginEdit(index);
}

void CFrame::endEdit(long index) {
  if (editor_ != nullptr) editor_->endEdit(index);
}

long CFrame::getKnobMode() const { return editor_ != nullptr ? editor_->getKnobMode() : kLinearMode; }

void* CFrame::getSystemWindow() const { return window_ ? window_->system_window() : nullptr; }

CMouseEventResult CFrame::onMouseDown(CPoint& where, const long& buttons) {
  if (modal_view_ == nullptr) return CViewContainer::onMouseDown(where, buttons);
  modal_has_mouse_ = false;
  CView* modal = modal_view_;
  if (!modal->getMouseEnabled() || !modal->hitTest(where, buttons)) return kMouseEventHandled;
  CPoint p(where);
  CMouseEventResult result = modal->onMouseDown(p, buttons);
  // The view may have closed itself in onMouseDown, so the pointer is compared, not used. The
  // release is forwarded only if the view took the press and is still shown.
  modal_has_mouse_ = result == kMouseEventHandled && modal_view_ == modal;
  return kMouseEventHandled;
}

CMouseEventResult CFrame::onMouseUp(CPoint& where, const long& buttons) {
  if (modal_view_ == nullptr) return CViewContainer::onMouseUp(where, buttons);
  if (!modal_has_mouse_) return kMouseEventHandled;
  modal_has_mouse_ = false;
  CPoint p(where);
  return modal_view_->onMouseUp(p, buttons);
}

CMouseEventResult CFrame::onMouseMoved(CPoint& where, const long& buttons) {
  if (modal_view_ == nullptr) return CViewContainer::onMouseMoved(where, buttons);
  // The modal view sees every move (a popup follows the pointer).
  CPoint p(where);
  return modal_view_->onMouseMoved(p, buttons);
}

bool CFrame::onWheel(const CPoint& where, const float& distance, const long& buttons) {
  if (modal_view_ == nullptr) return CViewContainer::onWheel(where, distance, buttons);
  // Outside the modal view the wheel is refused; -1 stands for no buttons given.
  return modal_view_->hitTest(where, -1) && modal_view_->onWheel(where, distance, buttons);
}

bool CFrame::isTypeOf(const char* name) const {
  return std::strcmp(name, "CFrame") == 0 || CViewContainer::isTypeOf(name);
}
