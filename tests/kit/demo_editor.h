// A window with every control kind of the kit, on bitmaps drawn here: the
// editor of the demo module that the X11 test opens in the test host, and
// the subject of the headless screenshot.
#pragma once

#include "platform/kit/vstgui.h"
#include "platform/vst/audioeffect.h"

namespace kit_demo {

enum Tag : long { kButton = 0, kKnob = 1, kSwitch = 2, kMenu = 3, kPageKnob = 4, kPageButton = 5, kParams = 6 };

// Window geometry the tests click and look at.
inline const CRect kWindow(0, 0, 400, 300);
inline const CRect kButtonRect(20, 20, 44, 44);
inline const CRect kKnobRect(70, 14, 108, 52);
inline const CRect kSwitchRect(140, 16, 180, 48);
inline const CRect kMovieRect(200, 24, 216, 40);
inline const CRect kMenuRect(260, 20, 350, 34);
inline const CRect kTabsRect(20, 110, 380, 250);
inline const CRect kHotSpot(300, 262, 390, 290);
inline const CColor kButtonOn{80, 220, 80, 255};
inline const CColor kButtonOff{60, 60, 60, 255};

// The background's pixel at (x, y).
CColor background_colour(int x, int y);
// Registers the demo's bitmaps with the kit (ids 1 to 8).
void register_bitmaps();

class DemoEditor : public AEffGUIEditor, public CControlListener {
 public:
  explicit DemoEditor(AudioEffect* effect);
  ~DemoEditor() override;
  bool open(void* parent) override;
  void close() override;
  // Any thread: applied at the next idle.
  void setParameter(VstInt32 index, float value) override;
  void valueChanged(CControl* control) override;

 private:
  void mailbox_value(int slot, float value) override;

  CControl* controls_[kParams] = {};
  CParamDisplay* readout_ = nullptr;
  CMovieBitmap* lamp_ = nullptr;
};

class DemoEffect : public AudioEffectX {
 public:
  explicit DemoEffect(audioMasterCallback host);
  void processReplacing(float** in, float** out, VstInt32 frames) override;
  void setParameter(VstInt32 index, float value) override;
  float getParameter(VstInt32 index) override;

 private:
  float values_[kParams] = {};
};

}  // namespace kit_demo
