/*
 * Builds the about box and paints it. The editor loads the bitmap, works out where it goes and
 * creates the splash screen, whose constructor installs a custom view as its modal view. The
 * effect is handed over afterwards, and until then the view paints the bitmap alone. A left click
 * on the view goes back to the splash screen as a value change.
 */
#include "editor/about_box.h"

#include <cstring>

#include "editor/about_text.h"
#include "editor/plugin_editor.h"
#include "platform/kit/core/frame.h"
#include "plugin/plugin_effect.h"

CDefaultSplashScreenView_ext1::CDefaultSplashScreenView_ext1(const CRect& size, CControlListener* listener,
                                                             const CPoint& offset)
    : CControl(size, listener, 0, nullptr), offset(offset) {}

void CDefaultSplashScreenView_ext1::draw(CDrawContext* context) {
  if (pBackground != nullptr) {
    if (getTransparency())
      pBackground->drawTransparent(context, size, offset);
    else
      pBackground->draw(context, size, offset);
  }
  // Cleared before the effect check, so the early return also leaves the view clean.
  setDirty(false);
  if (effect == nullptr) return;
  context->setFont(kNormalFont, 10, -1);
  context->setFontColor(kBlackCColor);
  const std::string version = about_version_line(effect->getVendorVersion());
  context->drawString(version.c_str(), CRect(size.left + 4, size.bottom - 28, size.left + 204, size.bottom - 16), false,
                      kLeftText);
  // Both texts are built anew at each paint. A half latency of 256 at 48000 Hz gives "512 sample
  // (10.67ms) delay".
  const std::string latency =
      about_latency_line(effect->get_zero_latency_mode(), effect->get_half_latency(), effect->get_sample_rate_int());
  context->drawString(latency.c_str(), CRect(size.left + 4, size.bottom - 16, size.left + 404, size.bottom - 4), false,
                      kLeftText);
}

CMouseEventResult CDefaultSplashScreenView_ext1::onMouseDown(CPoint& where, const long& buttons) {
  if (!(buttons & kLButton)) return kMouseEventNotHandled;
  if (listener != nullptr) listener->valueChanged(this);
  return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

bool CDefaultSplashScreenView_ext1::isTypeOf(const char* name) const {
  return std::strcmp(name, "CDefaultSplashScreenView_ext1") == 0 || CControl::isTypeOf(name);
}

// The constructor starts with no background, so the bitmap, value and effect have to be carried
// over by hand. The effect pointer is shared with the original.
CView* CDefaultSplashScreenView_ext1::newCopy() const {
  auto* copy = new CDefaultSplashScreenView_ext1(size, listener, offset);
  copy->setBackground(pBackground);
  copy->setValue(value);
  copy->effect = effect;
  return copy;
}

CAboutSplashScreen::CAboutSplashScreen(const CRect& size, CControlListener* listener, long tag, CBitmap* background,
                                       const CRect& toDisplay, const CPoint& offset)
    : CSplashScreen(size, listener, tag, background, toDisplay, offset) {
  // Passing this as listener is what brings the view's clicks back to the splash screen.
  auto* view = new CDefaultSplashScreenView_ext1(toDisplay, this, offset);
  view->setBackground(background);
  setModalView(view);
}

void CAboutSplashScreen::set_effect_and_editor(CPluginEffect* effect, CPluginEditor*) {
  // Does nothing when the modal view is of another type.
  if (auto* view = dynamic_cast<CDefaultSplashScreenView_ext1*>(modalView)) view->effect = effect;
}

void CPluginEditor::create_about_box(CFrame* new_frame) {
  about_bitmap = load_editor_bitmap(131);
  CRect display(0, 0, about_bitmap->getWidth(), about_bitmap->getHeight());
  // Centres the box and moves it 50 pixels down: a 300 x 200 bitmap on a 600 x 400 background
  // lands at (150, 150). The background must be loaded by now, as its size is read here.
  display.offset((background_bitmap->getWidth() - about_bitmap->getWidth()) / 2,
                 (background_bitmap->getHeight() - about_bitmap->getHeight()) / 2 + 50);
  about_box = new CAboutSplashScreen(CRect(526, 156, 603, 167), this, tag_about_box, about_bitmap, display, CPoint(0, 0));
  about_box->set_effect_and_editor(plugin_effect(), this);
  new_frame->addView(about_box);
  about_bitmap->forget();
  about_bitmap = nullptr;
}
