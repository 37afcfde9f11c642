// The view tree the window builds: every control's class, tag, rectangle,
// bitmap, default and range, and the readouts, labels and tab views.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "editor/about_box.h"
#include "editor/main_tabs.h"
#include "editor/vis_panel.h"
#include "window_fixture.h"

namespace {

using editor_testing::EditorWindow;

// One expected parameter control. The index is used twice, as the position in param_controls and
// as the tag the control must carry; window_rect is in window coordinates, not the page's.
struct ControlRow {
  int index;
  const char* type;
  CRect window_rect;
  long bitmap;
  float default_value;
  bool ranged;  // min 0 and max 1 set
};

// The ASSERTs leave only this helper, so a missing control fails its own row and the caller goes
// on with the next one.
void expect_control(CPluginEditor& e, const ControlRow& row) {
  SCOPED_TRACE(row.index);
  CControl* c = e.param_controls[row.index];
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(c->isTypeOf(row.type));
  EXPECT_EQ(c->getTag(), row.index);
  EXPECT_EQ(c->frameRect(), row.window_rect);
  ASSERT_NE(c->getBackground(), nullptr);
  EXPECT_EQ(c->getBackground()->getResourceID(), row.bitmap);
  EXPECT_FLOAT_EQ(c->getDefaultValue(), row.default_value);
  if (row.ranged) {
    EXPECT_EQ(c->getMin(), 0.0f);
    EXPECT_EQ(c->getMax(), 1.0f);
  }
  EXPECT_EQ(c->getListener(), static_cast<CControlListener*>(&e));
}

TEST_F(EditorWindow, TheIrPage) {
  open();
  // Page coordinates plus the page's origin (4, 20).
  const ControlRow rows[] = {
      {kAttack1, "CAnimKnob", CRect(8, 80, 46, 118), 138, 0.0f, true},
      {kDecay1, "CAnimKnob", CRect(54, 80, 92, 118), 138, 0.0f, true},
      {kSustain1, "CAnimKnob", CRect(100, 80, 138, 118), 138, 1.0f, true},
      {kHold1, "CAnimKnob", CRect(146, 80, 184, 118), 138, 1.0f, true},
      {kRelease1, "CAnimKnob", CRect(192, 80, 230, 118), 138, 0.0f, true},
      {kIrNorm1, "COnOffButton", CRect(247, 87, 267, 107), 144, 1.0f, false},
      {kPreDelay1, "CAnimKnob", CRect(307, 80, 345, 118), 138, 0.0f, true},
      {kCropStart1, "CAnimKnob", CRect(353, 80, 391, 118), 138, 0.0f, true},
      {kCropEnd1, "CAnimKnob", CRect(399, 80, 437, 118), 138, 1.0f, true},
      {kLength1, "CAnimKnob", CRect(445, 80, 483, 118), 137, 0.5f, true},
      {kIrGain1, "CAnimKnob", CRect(514, 80, 552, 118), 138, 0.5f, true},
      {kDryGain, "CAnimKnob", CRect(560, 80, 598, 118), 138, 60.0f / 70.0f, true},
      {kIrOnOff1, "COnOffButton", CRect(586, 24, 602, 40), 143, 1.0f, false},
  };
  for (const ControlRow& row : rows) expect_control(*editor, row);
  // Buttons give null here and are skipped. A knob's strip has 65 frames of 38 pixels, the height
  // of its rectangle (80 to 118).
  for (const ControlRow& row : rows)
    if (auto* knob = dynamic_cast<CAnimKnob*>(editor->param_controls[row.index])) {
      EXPECT_EQ(knob->getNumSubPixmaps(), 65);
      EXPECT_EQ(knob->getHeightOfOneImage(), 38);
    }

  // Readouts are 44 pixels wide and start at y 118, where the knobs end. They overhang a knob by 3
  // pixels on both sides (8 to 46 gives 5 to 49) and the narrower kIrNorm1 button by 12.
  struct ReadoutRow {
    int index;
    CRect window_rect;
  } readouts[] = {{kAttack1, CRect(5, 118, 49, 132)},     {kDecay1, CRect(51, 118, 95, 132)},
                  {kSustain1, CRect(97, 118, 141, 132)},  {kHold1, CRect(143, 118, 187, 132)},
                  {kRelease1, CRect(189, 118, 233, 132)}, {kIrNorm1, CRect(235, 118, 279, 132)},
                  {kPreDelay1, CRect(304, 118, 348, 132)}, {kCropStart1, CRect(350, 118, 394, 132)},
                  {kCropEnd1, CRect(396, 118, 440, 132)},  {kLength1, CRect(442, 118, 486, 132)},
                  {kIrGain1, CRect(511, 118, 555, 132)},   {kDryGain, CRect(557, 118, 601, 132)}};
  for (const ReadoutRow& r : readouts) {
    CParamDisplay* d = editor->param_readouts[r.index];
    ASSERT_NE(d, nullptr) << r.index;
    EXPECT_EQ(d->frameRect(), r.window_rect) << r.index;
    EXPECT_EQ(d->getFont().getSize(), 11);
    EXPECT_EQ(d->getFontColor(), kBlackCColor);
    EXPECT_EQ(d->getBackColor(), kWhiteCColor);
    EXPECT_EQ(d->getFrameColor(), kWhiteCColor);
    EXPECT_EQ(d->getHoriAlign(), kCenterText);
  }

  // These controls are not parameters: the editor keeps them in members of their own, and their
  // tags lie above 40, the highest band parameter.
  struct FileRow {
    CControl* control;
    long tag;
    CRect window_rect;
    long bitmap;
  } files[] = {{editor->previous_button, 44, CRect(6, 137, 18, 151), 159},
               {editor->eject_button, 43, CRect(18, 137, 30, 151), 132},
               {editor->next_button, 45, CRect(30, 137, 42, 151), 160},
               {editor->latency_menu, 49, CRect(518, 137, 603, 151), 146}};
  for (const FileRow& f : files) {
    ASSERT_NE(f.control, nullptr);
    EXPECT_EQ(f.control->getTag(), f.tag);
    EXPECT_EQ(f.control->frameRect(), f.window_rect) << f.tag;
    EXPECT_EQ(f.control->getBackground()->getResourceID(), f.bitmap);
  }
  EXPECT_EQ(editor->latency_menu->getHoriAlign(), kRightText);
  EXPECT_EQ(editor->latency_menu->getStyle() & (k3DIn | kCheckStyle), k3DIn | kCheckStyle);
  EXPECT_EQ(editor->ir_file_label->frameRect(), CRect(44, 137, 568, 152));
  EXPECT_EQ(editor->ir_file_label->getHoriAlign(), kLeftText);
  EXPECT_EQ(editor->ir_file_label->text(), "< Click eject to load impulse response audio file");

  EXPECT_EQ(editor->ir_load_indicator->frameRect(), CRect(1, 4, 17, 20));
  EXPECT_EQ(editor->ir_load_indicator->getTag(), 47);
  EXPECT_EQ(editor->ir_load_indicator->getNumSubPixmaps(), 2);
  EXPECT_EQ(editor->ir_load_indicator->getBackground()->getResourceID(), 142);
  EXPECT_EQ(editor->main_tab_view->frameRect(), CRect(4, 4, 603, 154));
  // This rectangle is relative to the tab view. Its corner (0, 16) plus the tab view's (4, 4)
  // gives the page origin (4, 20) used in the rows above; the 16 rows left free hold the tab
  // buttons.
  EXPECT_EQ(editor->main_tab_view->getTabView(0)->getViewSize(), CRect(0, 16, 599, 150));
  EXPECT_EQ(editor->main_tab_view->getTabButton(0)->getName(), "IR");
  EXPECT_EQ(editor->main_tab_view->getTabButton(1)->getName(), "EQ");
  EXPECT_EQ(editor->vis_panel->frameRect(), CRect(5, 181, 602, 378));
  EXPECT_EQ(editor->vis_panel->getTag(), 48);
  // isTypeOf accepts base classes as well, so the type check in expect_control would also pass for
  // a subclass of the named type.
  EXPECT_TRUE(editor->vis_panel->isTypeOf("CVisPanel"));
  EXPECT_TRUE(editor->vis_panel->isTypeOf("CControl"));
  EXPECT_EQ(editor->about_box->frameRect(), CRect(526, 156, 603, 167));
  EXPECT_EQ(editor->about_box->getTag(), 42);
}

// The path has 1 + 90 + 9 = 100 characters. The label keeps the first 3, adds three dots and ends
// with the last 77, 83 in all: "/dd...", then 68 of the d's and "/hall.wav". The path is written
// before open(), so it is there when the window is built.
TEST_F(EditorWindow, AShortenedPathInTheFileLabel) {
  std::string long_path = "/" + std::string(90, 'd') + "/hall.wav";
  std::memcpy(program().ir1_file_path, long_path.c_str(), long_path.size() + 1);
  open();
  const std::string shown = editor->ir_file_label->text();
  EXPECT_EQ(shown.size(), 83u);
  EXPECT_EQ(shown, long_path.substr(0, 3) + "..." + long_path.substr(long_path.size() - 77));
}

TEST_F(EditorWindow, TheEqAndBandPages) {
  open();
  editor->main_tab_view->selectTab(1);
  expect_control(*editor, {kFilters, "COnOffButton", CRect(586, 24, 602, 40), 143, 0.0f, false});
  EXPECT_EQ(editor->band_tab_view->frameRect(), CRect(130, 40, 603, 152));
  EXPECT_EQ(editor->band_tab_view->getNbTabs(), 5);
  // Bands 0 and 1 share a bitmap, as do 3 and 4; band 2 has its own, for a switch with a single
  // position.
  const long mode_bitmaps[5] = {133, 133, 134, 135, 135};
  for (int band = 0; band < 5; ++band) {
    SCOPED_TRACE(band);
    editor->band_tab_view->selectTab(band);
    EXPECT_EQ(editor->band_tab_view->getTabButton(band)->getName(), std::to_string(band + 1));
    // The page starts at the top of the band tab view and takes 99 of its 112 rows, so the 13 left
    // over are below it.
    EXPECT_EQ(editor->band_tab_view->getTabView(band)->getViewSize(), CRect(0, 0, 473, 99));
    // Each band has five parameters from 16 on: on/off, mode, frequency, gain and Q, in this
    // order. Band 2 starts at 26, so its mode is 27 and its gain 29.
    const int on = 16 + 5 * band;
    // Band page coordinates plus the page's origin (130, 40).
    expect_control(*editor, {on + 3, "CAnimKnob", CRect(146, 80, 184, 118), 137, 0.5f, true});
    expect_control(*editor, {on + 2, "CAnimKnob", CRect(192, 80, 230, 118), 138, 0.5f, true});
    expect_control(*editor, {on + 4, "CAnimKnob", CRect(238, 80, 276, 118), 138, 0.5f, true});
    expect_control(*editor, {on + 1, "CVerticalSwitch", CRect(330, 82, 370, 114), mode_bitmaps[band], 0.0f, true});
    expect_control(*editor, {on, "COnOffButton", CRect(385, 87, 405, 107), 144, 0.0f, false});
    auto* sw = dynamic_cast<CVerticalSwitch*>(editor->param_controls[on + 1]);
    EXPECT_EQ(sw->getPositions(), band == 2 ? 1 : 3);
    EXPECT_EQ(sw->getNumSubPixmaps(), band == 2 ? 1 : 3);
    EXPECT_EQ(editor->param_readouts[on + 3]->frameRect(), CRect(143, 118, 188, 132));
    EXPECT_EQ(editor->param_readouts[on + 2]->frameRect(), CRect(189, 118, 234, 132));
    EXPECT_EQ(editor->param_readouts[on + 4]->frameRect(), CRect(235, 118, 280, 132));
    EXPECT_EQ(editor->band_mode_labels[band]->frameRect(), CRect(327, 118, 372, 132));
    EXPECT_EQ(editor->band_mode_labels[band]->getHoriAlign(), kCenterText);
  }
  // The default program at 44.1 kHz.
  EXPECT_EQ(text_of(editor->param_readouts[19]), "0.0 dB");
  // Indices 18, 23, 28, 33 and 38 are the frequencies of bands 0 to 4, five apart.
  EXPECT_EQ(text_of(editor->param_readouts[18]), "395 Hz");
  EXPECT_EQ(text_of(editor->param_readouts[20]), "Q = 1.0");
  EXPECT_EQ(editor->band_mode_labels[0]->text(), "Peak");
  EXPECT_EQ(text_of(editor->param_readouts[23]), "1.2 kHz");
  EXPECT_EQ(text_of(editor->param_readouts[28]), "2.8 kHz");
  EXPECT_EQ(text_of(editor->param_readouts[33]), "7.1 kHz");
  EXPECT_EQ(text_of(editor->param_readouts[38]), "22.0 kHz");
}

TEST_F(EditorWindow, TabTextsAndTheirColours) {
  open();
  // Clearing first leaves only the strings of the render below, so find() can't answer with text
  // drawn while the window opened.
  window()->trace().clear();
  window()->render(true);
  const kit::DrawnString* ir = window()->trace().find("IR");
  const kit::DrawnString* eq = window()->trace().find("EQ");
  ASSERT_NE(ir, nullptr);
  ASSERT_NE(eq, nullptr);
  EXPECT_EQ(ir->font_size, 10);
  EXPECT_EQ(ir->color, kBlackCColor);
  EXPECT_EQ(eq->color, (CColor{60, 60, 60, 255}));
  // Two tabs of 67 pixels meet at x 303, the middle of the tab view (4 to 603). IR is the page
  // shown after open(), hence its black text and the other's grey.
  EXPECT_EQ(ir->rect, CRect(236, 4, 303, 20));
  EXPECT_EQ(eq->rect, CRect(303, 4, 370, 20));
}

TEST_F(EditorWindow, FilmStripsShowTheValuesFrames) {
  open();
  auto* length = dynamic_cast<CAnimKnob*>(editor->param_controls[kLength1]);
  ASSERT_NE(length, nullptr);
  EXPECT_EQ(length->currentImage(), 32);  // 100 %, the centre of the sweep
  // Set from the test's own thread, the value moves the knob without an idle(). The frame is value
  // * 64, so 1.0 gives the last of the 65.
  effect->setParameter(kLength1, 1.0f);
  EXPECT_EQ(length->currentImage(), 64);

  const CColor idle_led = window()->pixel(9, 12);
  // From another thread the change is left for idle() to apply. The join comes first, so the
  // update is already waiting when idle() runs. The pixel compared is the centre of the
  // indicator's rectangle.
  std::thread([&] { effect->show_ir_busy(); }).join();
  idle();
  EXPECT_EQ(editor->ir_load_indicator->currentImage(), 1);
  EXPECT_NE(window()->pixel(9, 12), idle_led);  // lit
  std::thread([&] { effect->show_ir_loaded(); }).join();
  idle();
  EXPECT_EQ(editor->ir_load_indicator->currentImage(), 0);
  EXPECT_EQ(window()->pixel(9, 12), idle_led);

  auto* mode = dynamic_cast<CVerticalSwitch*>(editor->param_controls[17]);
  EXPECT_EQ(mode->currentImage(), 0);
  // With three positions the frame is value * 2: 1.0 gives 2 and 0.5 gives 1.
  effect->setParameter(17, 1.0f);
  EXPECT_EQ(mode->currentImage(), 2);
  effect->setParameter(17, 0.5f);
  EXPECT_EQ(mode->currentImage(), 1);
}

}  // namespace
