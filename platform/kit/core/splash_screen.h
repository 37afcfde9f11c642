// A splash screen: an invisible control whose left click shows a modal
// view (by default its bitmap at the display rectangle); a left click on
// that view hides it again. The splash screen owns its modal view.
#pragma once

#include "platform/kit/core/control.h"

class CSplashScreen : public CControl, public CControlListener {
 public:
  CSplashScreen(const CRect& size, CControlListener* listener, long tag, CBitmap* background, const CRect& toDisplay,
                const CPoint& offset = CPoint(0, 0));
  ~CSplashScreen() override;

  void draw(CDrawContext* context) override { setDirty(false); }
  bool hitTest(const CPoint& where, const long buttons = -1) override;
  CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
  // From the modal view: hides it, then tells the listener.
  void valueChanged(CControl* control) override;
  virtual void unSplash();

  CView* getModalView() const { return modalView; }
  const CRect& getDisplayRect() const { return toDisplay; }
  bool isTypeOf(const char* name) const override;

 protected:
  // Replaces the modal view (released); the splash screen owns the new one.
  void setModalView(CView* view);

  CRect toDisplay;
  CPoint offset;
  CView* modalView = nullptr;
};

// The default modal view: the bitmap from `offset`; a left click tells the
// listener (the splash screen).
class CDefaultSplashScreenView : public CControl {
 public:
  CDefaultSplashScreenView(const CRect& size, CControlListener* listener, CBitmap* background, const CPoint& offset);
  void draw(CDrawContext* context) override;
  CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
  bool isTypeOf(const char* name) const override;

 private:
  CPoint offset_;
};
