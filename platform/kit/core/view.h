// Views and containers. A view's size is relative to its parent container;
// it receives mouse points in that same system. A view belongs to at most
// one container, which holds one reference on it and drops it when it is
// removed or the container goes.
#pragma once

#include <vector>

#include "platform/kit/core/bitmap.h"
#include "platform/kit/core/draw_context.h"
#include "platform/kit/core/types.h"

class CFrame;
class CViewContainer;

class CView : public CBaseObject {
 public:
  explicit CView(const CRect& size);
  ~CView() override;

  virtual void draw(CDrawContext* context);
  // `updateRect` is in device coordinates.
  virtual void drawRect(CDrawContext* context, const CRect& updateRect) { draw(context); }

  virtual CMouseEventResult onMouseDown(CPoint& where, const long& buttons) { return kMouseEventNotImplemented; }
  virtual CMouseEventResult onMouseUp(CPoint& where, const long& buttons) { return kMouseEventNotImplemented; }
  virtual CMouseEventResult onMouseMoved(CPoint& where, const long& buttons) { return kMouseEventNotImplemented; }
  virtual bool onWheel(const CPoint& where, const float& distance, const long& buttons) { return false; }
  // Whether the point (parent coordinates) is one this view takes.
  virtual bool hitTest(const CPoint& where, const long buttons = -1) { return mouseableArea.pointInside(where); }

  void setMouseEnabled(bool enable) { bMouseEnabled = enable; }
  bool getMouseEnabled() const { return bMouseEnabled; }
  virtual void setMouseableArea(const CRect& rect) { mouseableArea = rect; }
  CRect& getMouseableArea(CRect& rect) const {
    rect = mouseableArea;
    return rect;
  }

  virtual void setTransparency(bool val) { bTransparencyEnabled = val; }
  bool getTransparency() const { return bTransparencyEnabled; }
  // Holds a reference on the bitmap; null removes it.
  virtual void setBackground(CBitmap* background);
  CBitmap* getBackground() const { return pBackground; }

  // A dirty view is repainted at the frame's next idle; setting it dirty
  // asks for that repaint. Harmless on a view in no window.
  virtual void setDirty(bool val = true);
  virtual bool isDirty() const { return bDirty; }
  // Repaints the view's rectangle at the next idle; nothing when detached.
  virtual void invalid();
  virtual void invalidRect(const CRect& rect);  // view's parent coordinates

  virtual void setViewSize(const CRect& rect, bool invalidate = true);
  CRect& getViewSize(CRect& rect) const {
    rect = size;
    return rect;
  }
  const CRect& getViewSize() const { return size; }
  // The view's rectangle in window coordinates.
  CRect frameRect() const;
  CPoint& localToFrame(CPoint& point) const;
  CPoint& frameToLocal(CPoint& point) const;

  virtual bool attached(CView* parent);
  virtual bool removed(CView* parent);
  bool isAttached() const { return pParentView != nullptr; }
  CView* getParentView() const { return pParentView; }
  // The window the view is in, or null.
  CFrame* getFrame() const;

  virtual bool isTypeOf(const char* name) const;
  // A copy with the same settings, not attached anywhere; null when the
  // view cannot be copied.
  virtual CView* newCopy() const { return nullptr; }
  virtual bool isContainer() const { return false; }

 protected:
  CRect size;
  CRect mouseableArea;
  CView* pParentView = nullptr;
  CBitmap* pBackground = nullptr;
  bool bDirty = false;
  bool bMouseEnabled = true;
  bool bTransparencyEnabled = false;
  bool is_frame_ = false;
};

class CViewContainer : public CView {
 public:
  CViewContainer(const CRect& size, CFrame* parent, CBitmap* background = nullptr);
  ~CViewContainer() override;

  // Takes over the caller's reference. Views are drawn in the order added
  // and take the mouse topmost first.
  virtual bool addView(CView* view);
  virtual bool addView(CView* view, const CRect& mouseableArea, bool mouseEnabled = true);
  virtual bool removeView(CView* view, bool withForget = true);
  virtual bool removeAll(bool withForget = true);
  bool isChild(CView* view) const;
  long getNbViews() const { return static_cast<long>(children_.size()); }
  CView* getView(long index) const;

  void setBackgroundColor(CColor color) { background_color_ = color; }
  CColor getBackgroundColor() const { return background_color_; }

  void draw(CDrawContext* context) override;
  void drawRect(CDrawContext* context, const CRect& updateRect) override;
  CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
  CMouseEventResult onMouseUp(CPoint& where, const long& buttons) override;
  CMouseEventResult onMouseMoved(CPoint& where, const long& buttons) override;
  bool onWheel(const CPoint& where, const float& distance, const long& buttons) override;
  bool removed(CView* parent) override;
  bool isTypeOf(const char* name) const override;
  bool isContainer() const override { return true; }

 protected:
  // Draws the background: the bitmap from its top-left corner, else the
  // colour, nothing when transparent. Parent coordinates.
  virtual void drawBackground(CDrawContext* context);
  CPoint toLocal(const CPoint& where) const { return CPoint(where.h - size.left, where.v - size.top); }

  std::vector<CView*> children_;
  CView* mouse_down_view_ = nullptr;  // takes moves and the release after a press
  CColor background_color_ = kBlackCColor;
};
