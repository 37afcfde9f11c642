// The demo window rendered headless with its menu open and then with its
// splash shown: every control kind in two pictures (written beside the
// test), and the pixels the controls promise.
#include <gtest/gtest.h>

#include "platform/kit/headless/headless_window.h"
#include "tests/kit/demo_editor.h"
#include "tests/kit/kit_test_support.h"

namespace {

TEST(KitDemoScreenshot, EveryControlKindDrawsItself) {
  kit::FrameWindowFactory previous = kit::use_headless_frames();
  auto* effect = new kit_demo::DemoEffect(nullptr);
  AEffect* e = effect->getAeffect();
  auto dispatch = [e](VstInt32 op) { return e->dispatcher(e, op, 0, 0, nullptr, 0.0f); };
  effect->setParameter(kit_demo::kButton, 1.0f);
  effect->setParameter(kit_demo::kKnob, 0.5f);
  effect->setParameter(kit_demo::kSwitch, 1.0f);
  dispatch(effEditOpen);
  dispatch(effEditIdle);
  CFrame* frame = static_cast<AEffGUIEditor*>(effect->getEditor())->getFrame();
  kit::HeadlessWindow* w = kit::headless_window(frame);
  ASSERT_NE(w, nullptr);

  EXPECT_TRUE(kit_test::same(w->pixel(5, 5), kit_demo::background_colour(5, 5)));
  EXPECT_TRUE(kit_test::same(w->pixel(32, 32), kit_demo::kButtonOn));
  EXPECT_NE(w->trace().find("632 Hz"), nullptr);  // 20 x 1000^0.5
  EXPECT_NE(w->trace().find("Every control kind of the kit"), nullptr);
  EXPECT_NE(w->trace().find("Knob"), nullptr);

  w->click(300, 27);  // the menu
  w->mouse_moved(300, 27 + 7 + 1 + 15 + 4, 0);  // over its second entry
  dispatch(effEditIdle);
  EXPECT_NE(w->trace().find("Three     "), nullptr);
  EXPECT_TRUE(w->write_png(std::string(TOLV_TEST_OUTPUT_DIR) + "/kit_every_control.png"));
  w->click(5, 295);  // closes the list
  w->click(250, 118);  // the second tab
  w->click(350, 275);  // the hot spot: the splash
  dispatch(effEditIdle);
  EXPECT_NE(frame->getModalView(), nullptr);
  EXPECT_TRUE(w->write_png(std::string(TOLV_TEST_OUTPUT_DIR) + "/kit_every_control_splash.png"));

  dispatch(effEditClose);
  dispatch(effClose);
  kit::set_frame_window_factory(previous);
}

}  // namespace
