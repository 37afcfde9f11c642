/*
 * Shows and hides a modal view through the frame. A left click toggles value and offers modalView
 * to CFrame::setModalView; a click on the default modal view comes back through valueChanged,
 * which hides it and then tells the listener. The control and the frame hold separate references,
 * so hiding the view does not destroy it.
 */
#include "platform/kit/core/splash_screen.h"

#include <cstring>

#include "platform/kit/core/frame.h"

CSplashScreen::CSplashScreen(const CRect& size, CControlListener* listener, long tag, CBitmap* background,
                             const CRect& toDisplay, const CPoint& offset)
    : CControl(size, listener, tag, background), toDisplay(toDisplay), offset(offset) {
  modalView = new CDefaultSplashScreenView(toDisplay, this, background, offset);
}

CSplashScreen::~CSplashScreen() {
  // Comes first, because the default view has this control as its listener and the frame's
  // reference would keep it alive. In a destructor this runs CSplashScreen's own unSplash, not an
  // override.
  unSplash();
  if (modalView != nullptr) modalView->forget();
}

void CSplashScreen::setModalView(CView* view) {
  // Without this test the same view would be released and then kept.
  if (view == modalView) return;
  unSplash();
  if (modalView != nullptr) modalView->forget();
  modalView = view;
}

bool CSplashScreen::hitTest(const CPoint& where, const long buttons) {
  // -1 means no buttons were given and tests the position only; a press without the left button
  // counts as a miss.
  if (buttons != -1 && !(buttons & kLButton)) return false;
  return CControl::hitTest(where, buttons);
}

CMouseEventResult CSplashScreen::onMouseDown(CPoint& where, const long& buttons) {
  if (!(buttons & kLButton)) return kMouseEventNotHandled;
  value = value != 0.0f ? 0.0f : 1.0f;
  if (value != 0.0f) {
    CFrame* frame = getFrame();
    if (modalView != nullptr && frame != nullptr && frame->setModalView(modalView)) {
      // The listener reads value 1 here and 0 when valueChanged reports the hiding.
      if (listener != nullptr) listener->valueChanged(this);
    }
  }
  return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

void CSplashScreen::valueChanged(CControl* control) {
  if (control != modalView) return;
  unSplash();
  if (listener != nullptr) listener->valueChanged(this);
}

void CSplashScreen::unSplash() {
  value = 0.0f;
  CFrame* frame = getFrame();
  // A modal view shown by someone else is left alone.
  if (frame != nullptr && modalView != nullptr && frame->getModalView() == modalView) {
    // Invalidated while still in the frame, so the area it covered is repainted.
    modalView->invalid();
    frame->setModalView(nullptr);
  }
}

bool CSplashScreen::isTypeOf(const char* name) const {
  return std::strcmp(name, "CSplashScreen") == 0 || CControl::isTypeOf(name);
}

CDefaultSplashScreenView::CDefaultSplashScreenView(const CRect& size, CControlListener* listener,
                                                   CBitmap* background, const CPoint& offset)
    : CControl(size, listener, 0, background), offset_(offset) {}

void CDefaultSplashScreenView::draw(CDrawContext* context) {
  if (pBackground != nullptr) pBackground->draw(context, size, offset_);
  setDirty(false);
}

CMouseEventResult CDefaultSplashScreenView::onMouseDown(CPoint& where, const long& buttons) {
  if (!(buttons & kLButton)) return kMouseEventNotHandled;
  // The splash screen takes this view out of the frame during the call.
  if (listener != nullptr) listener->valueChanged(this);
  return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

bool CDefaultSplashScreenView::isTypeOf(const char* name) const {
  return std::strcmp(name, "CDefaultSplashScreenView") == 0 || CControl::isTypeOf(name);
}
