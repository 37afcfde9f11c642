// The about box: an invisible hot spot on the window whose left click shows
// the about bitmap with the version and the latency in force; a left click
// on it closes it.
#pragma once

#include "platform/kit/core/splash_screen.h"

class CPluginEditor;
class CPluginEffect;

class CDefaultSplashScreenView_ext1 : public CControl {
 public:
  CDefaultSplashScreenView_ext1(const CRect& size, CControlListener* listener, const CPoint& offset);
  void draw(CDrawContext* context) override;
  CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
  bool isTypeOf(const char* name) const override;
  CView* newCopy() const override;

  CPluginEffect* effect = nullptr;
  CPoint offset;
};

class CAboutSplashScreen : public CSplashScreen {
 public:
  CAboutSplashScreen(const CRect& size, CControlListener* listener, long tag, CBitmap* background,
                     const CRect& toDisplay, const CPoint& offset);
  void set_effect_and_editor(CPluginEffect* effect, CPluginEditor* editor);
};
