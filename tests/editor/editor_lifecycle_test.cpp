// Opening and closing the window, the refresh of controls and readouts, and
// what other threads may do meanwhile.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <cstdio>
#include <thread>

#include "editor/about_box.h"
#include "plugin/file_helpers.h"
#include "editor/main_tabs.h"
#include "editor/vis_panel.h"
#include "platform/os/fault_injection.h"
#include "window_fixture.h"

namespace {

using editor_testing::EditorWindow;

void expect_all_views_null(const CPluginEditor& e) {
  for (CControl* c : e.param_controls) EXPECT_EQ(c, nullptr);
  for (CParamDisplay* r : e.param_readouts) EXPECT_EQ(r, nullptr);
  for (CTextLabel* l : e.band_mode_labels) EXPECT_EQ(l, nullptr);
  for (CBitmap* b : e.control_bitmaps) EXPECT_EQ(b, nullptr);
  EXPECT_EQ(e.about_bitmap, nullptr);
  EXPECT_EQ(e.eject_button, nullptr);
  EXPECT_EQ(e.previous_button, nullptr);
  EXPECT_EQ(e.next_button, nullptr);
  EXPECT_EQ(e.ir_load_indicator, nullptr);
  EXPECT_EQ(e.ir_file_label, nullptr);
  EXPECT_EQ(e.latency_menu, nullptr);
  EXPECT_EQ(e.about_box, nullptr);
  EXPECT_EQ(e.vis_panel, nullptr);
  EXPECT_EQ(e.band_tab_view, nullptr);
  EXPECT_EQ(e.main_tab_view, nullptr);
  EXPECT_EQ(e.getFrame(), nullptr);
}

TEST_F(EditorWindow, TheRectangleIsThereBeforeTheFirstOpen) {
  EXPECT_NE(effect->getAeffect()->flags & effFlagsHasEditor, 0);
  EXPECT_EQ(editor->get_level_floor(), -80);
  ERect* r = nullptr;
  ASSERT_TRUE(editor->getRect(&r));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->top, 0);
  EXPECT_EQ(r->left, 0);
  EXPECT_EQ(r->bottom, 383);
  EXPECT_EQ(r->right, 607);
  expect_all_views_null(*editor);
  // Through the host's opcode as well.
  ERect* via_host = nullptr;
  EXPECT_EQ(effect->dispatcher(effEditGetRect, 0, 0, &via_host, 0.0f), 1);
  EXPECT_EQ(via_host, r);
}

TEST_F(EditorWindow, OpenAndCloseAgainAndAgain) {
  for (int round = 0; round < 3; ++round) {
    editor->set_level_floor(-120);
    open();
    ASSERT_NE(editor->getFrame(), nullptr);
    EXPECT_EQ(editor->get_level_floor(), -100);  // until the next IR pass
    EXPECT_NE(editor->main_tab_view, nullptr);
    EXPECT_EQ(editor->main_tab_view->getCurrentSelectedTabIndex(), 0);
    EXPECT_EQ(editor->band_tab_view->getCurrentSelectedTabIndex(), 0);
    EXPECT_NE(editor->vis_panel, nullptr);
    EXPECT_NE(editor->about_box, nullptr);
    EXPECT_EQ(editor->background_bitmap->getNbReference(), 2);  // the editor's and the frame's
    for (CBitmap* b : editor->control_bitmaps) EXPECT_EQ(b, nullptr);  // builds release their slots
    editor->main_tab_view->selectTab(1);  // the next window shows "IR" again
    editor->close();
    expect_all_views_null(*editor);
    EXPECT_EQ(editor->background_bitmap->getNbReference(), 1);
    editor->close();  // a second close does nothing
    expect_all_views_null(*editor);
  }
  // A host that opens twice without closing gets one window.
  open();
  open();
  EXPECT_EQ(editor->background_bitmap->getNbReference(), 2);
  editor->close();
  // Through the host's opcodes; the destructor closes a window left open.
  EXPECT_EQ(effect->dispatcher(effEditOpen, 0, 0, reinterpret_cast<void*>(0x99), 0.0f), 1);
  EXPECT_NE(editor->getFrame(), nullptr);
  effect->dispatcher(effEditIdle, 0, 0, nullptr, 0.0f);
}

TEST_F(EditorWindow, KnobsZoomEightTimesTheKitsDefault) {
  open();
  const float kit_default = CAnimKnob(CRect(0, 0, 1, 1), nullptr, 0, 1, 1, nullptr).getZoomFactor();
  int knobs = 0;
  for (int index = 0; index <= kLastParam; ++index) {
    CControl* c = editor->param_controls[index];
    if (auto* knob = dynamic_cast<CAnimKnob*>(c)) {
      EXPECT_FLOAT_EQ(knob->getZoomFactor(), 8.0f * kit_default) << index;
      ++knobs;
    }
  }
  EXPECT_EQ(knobs, 26);
}

TEST_F(EditorWindow, AFailedOpenLeavesTheWindowClosedAndALaterOneWorks) {
  {
    os::FaultScope faults;
    os::inject_fault(os::Fault::RegistryOpen, 100);  // the latency read of the IR page
    EXPECT_EQ(effect->dispatcher(effEditOpen, 0, 0, reinterpret_cast<void*>(0x99), 0.0f), 0);
  }
  expect_all_views_null(*editor);
  auto boxes = editor_testing::take_boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find(": Seen during editor open"), std::string::npos) << boxes[0].text;
  EXPECT_EQ(boxes[0].title, "Orvel Hampton: Tolvenarium KS");
  effect->setParameter(kDryGain, 0.25f);  // nothing to show it
  editor->idle();
  open();
  EXPECT_FLOAT_EQ(editor->param_controls[kDryGain]->getValue(), 0.25f);
}

TEST_F(EditorWindow, ControlsShowTheEffectsValueAndReadoutsItsUnit) {
  open();
  effect->ir_length_ms = 2000;
  effect->ir_uncropped_length_ms = 3000;
  struct Case {
    int index;
    float v;
    const char* text;
  } cases[] = {
      {kDryGain, 0.0f, "-oo dB"},        {kDryGain, 6.0f / 7.0f, "0.0 dB"}, {kDryGain, 1.0f, "10.0 dB"},
      {kIrGain1, 0.5f, "-25.0 dB"},      {kLength1, 0.0f, "50%"},           {kLength1, 1.0f, "150%"},
      {kPreDelay1, 1.0f, "0.500s"},      {kAttack1, 0.5f, "0.500s"},        {kCropEnd1, 1.0f, "3.000s"},
      {kSustain1, 0.0f, "-oo dB"},       {kSustain1, 1.0f, "0.0 dB"},       {kIrNorm1, 0.0f, "Off"},
      {kIrNorm1, 1.0f, "0.0 dB"},
  };
  for (const Case& c : cases) {
    effect->setParameter(c.index, c.v);
    EXPECT_FLOAT_EQ(editor->param_controls[c.index]->getValue(), c.v) << c.index;
    EXPECT_EQ(text_of(editor->param_readouts[c.index]), c.text) << c.index << " " << c.v;
  }
  // The control shows what the effect holds, not what was sent.
  editor->setParameter(kCropStart1, 0.9f);
  EXPECT_FLOAT_EQ(editor->param_controls[kCropStart1]->getValue(), effect->getParameter(kCropStart1));
  // Bands: the unit's figures, the mode's name, and the display repainted.
  editor->vis_panel->needs_redraw = false;
  effect->setParameter(17, 0.5f);
  EXPECT_EQ(editor->band_mode_labels[0]->text(), "Low Cut");
  EXPECT_TRUE(editor->vis_panel->needs_redraw);
  editor->vis_panel->needs_redraw = false;
  effect->setParameter(kFilters, 1.0f);
  EXPECT_TRUE(editor->vis_panel->needs_redraw);
  effect->setParameter(kIrGain1, 0.3f);
  // Index 43 and others outside the table touch nothing.
  editor->setParameter(kIrFileChangedIndex, 1.0f);
  editor->setParameter(41, 1.0f);
  editor->setParameter(-1, 1.0f);
}

TEST_F(EditorWindow, OpeningShowsTheReadoutsOfTheLoadedIr) {
  effect->ir_length_ms = 2000;
  effect->ir_uncropped_length_ms = 4000;
  effect->ir_normalisation_gain = 2.0f;
  effect->setParameter(kAttack1, 0.5f);
  effect->setParameter(kCropStart1, 0.5f);
  effect->setParameter(kIrNorm1, 1.0f);
  open();
  EXPECT_EQ(text_of(editor->param_readouts[kAttack1]), "0.500s");
  EXPECT_EQ(text_of(editor->param_readouts[kCropStart1]), "1.000s");
  EXPECT_EQ(text_of(editor->param_readouts[kIrNorm1]), "6.0 dB");
  // The IR worker's refresh after a pass follows a new length.
  effect->ir_length_ms = 1000;
  effect->refresh_ir_dependent_parameters();
  EXPECT_EQ(text_of(editor->param_readouts[kAttack1]), "0.250s");
}

TEST_F(EditorWindow, OtherThreadsReachTheWindowAtIdle) {
  open();
  std::thread([&] {
    effect->setParameter(kDryGain, 1.0f);
    effect->show_ir_busy();
  }).join();
  EXPECT_NE(text_of(editor->param_readouts[kDryGain]), "10.0 dB");  // not yet
  EXPECT_EQ(editor->ir_load_indicator->getValue(), 0.0f);
  idle();
  EXPECT_EQ(text_of(editor->param_readouts[kDryGain]), "10.0 dB");
  EXPECT_EQ(editor->ir_load_indicator->getValue(), 1.0f);
  EXPECT_EQ(editor->ir_load_indicator->currentImage(), 1);

  // The end of a pass: the label, and the display repainted from the new
  // overview (bars of 50 pixels above the time axis at row 181).
  std::memcpy(program().ir1_file_path, "/irs/hall.wav", 14);
  const CColor bar_top{166, 203, 91, 255};
  std::thread([&] {
    std::lock_guard<std::recursive_mutex> lock(effect->ir_overview_lock);
    for (int i = 0; i < kIrOverviewColumns; ++i) effect->ir_overview[0][i] = 50.0f;
  }).join();
  idle();
  EXPECT_NE(window()->pixel(5 + 100, 181 + 132), bar_top);  // no repaint asked for yet
  std::thread([&] { effect->show_ir_loaded(); }).join();
  idle();
  EXPECT_EQ(editor->ir_load_indicator->getValue(), 0.0f);
  EXPECT_EQ(editor->ir_file_label->text(), "/irs/hall.wav");
  EXPECT_EQ(window()->pixel(5 + 100, 181 + 132), bar_top);

  // A closed window is left alone; the next open starts from the effect.
  editor->close();
  std::thread([&] {
    effect->setParameter(kDryGain, 0.0f);
    effect->show_ir_busy();
  }).join();
  editor->idle();
  open();
  EXPECT_EQ(editor->ir_load_indicator->getValue(), 0.0f);
  EXPECT_EQ(text_of(editor->param_readouts[kDryGain]), "-oo dB");
}

TEST_F(EditorWindow, ALockedInstanceOpensWithEverythingAtZero) {
  effect->processing_enabled = false;
  open();
  for (int index = 0; index <= kLastParam; ++index)
    if (CControl* c = editor->param_controls[index]) EXPECT_EQ(c->getValue(), 0.0f) << index;
  EXPECT_EQ(text_of(editor->param_readouts[kDryGain]), "-oo dB");
  EXPECT_EQ(text_of(editor->param_readouts[kIrGain1]), "-oo dB");
  EXPECT_EQ(text_of(editor->param_readouts[kSustain1]), "-oo dB");
  EXPECT_EQ(text_of(editor->param_readouts[kLength1]), "50%");
  for (int index : {kAttack1, kDecay1, kHold1, kRelease1, kCropStart1, kCropEnd1, kPreDelay1})
    EXPECT_EQ(text_of(editor->param_readouts[index]), "0.000s") << index;
  EXPECT_EQ(text_of(editor->param_readouts[kIrNorm1]), "Off");
  // The band readouts still show the units' figures.
  EXPECT_EQ(text_of(editor->param_readouts[18]), "395 Hz");
  EXPECT_EQ(editor->band_mode_labels[0]->text(), "Peak");
}

TEST_F(EditorWindow, WithoutBandUnitsTheBandTextsStayEmpty) {
  effect->processing_enabled = false;
  effect->free_eq_bands();
  open();
  for (int band = 0; band < 5; ++band) {
    for (int i = 2; i < 5; ++i) EXPECT_EQ(text_of(editor->param_readouts[16 + 5 * band + i]), "");
    EXPECT_EQ(editor->band_mode_labels[band]->text(), "");
  }
  editor->main_tab_view->selectTab(1);
  window()->render(true);  // the response view draws its axes only
  EXPECT_EQ(window()->pixel(5 + 100, 181 + 98), (CColor{130, 130, 130, 255}));
}

// Half a second of a decaying stereo click train at 44.1 kHz, 16 bits.
std::string write_test_wav() {
  const std::string path = (std::filesystem::temp_directory_path() / ("tolv_editor_ir_" + std::to_string(getpid()) + ".wav")).string();
  const std::uint32_t frames = 22050, channels = 2, rate = 44100, bytes = frames * channels * 2;
  std::ofstream out(path, std::ios::binary);
  auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  out.write("RIFF", 4);
  u32(36 + bytes);
  out.write("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(channels);
  u32(rate);
  u32(rate * channels * 2);
  u16(channels * 2);
  u16(16);
  out.write("data", 4);
  u32(bytes);
  for (std::uint32_t i = 0; i < frames; ++i) {
    const double v = (i % 441 == 0 ? 0.9 : 0.0) * std::exp(-double(i) / 5000.0);
    for (std::uint32_t c = 0; c < channels; ++c) u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(v * 32767)));
  }
  return path;
}

// The whole road with "IR Thread 1" running: a file chosen in the window is
// loaded, and the indicator, label, floor and readouts follow the new IR.
TEST(IrRoad, AChosenFileReachesTheWindowAfterItsPass) {
  editor_testing::record_desktop();
  auto previous = kit::use_headless_frames();
  install_editor_factory();
  {
    editor_testing::PathCountingEffect effect(&editor_testing::RecordingHost::callback);
    auto* editor = dynamic_cast<CPluginEditor*>(effect.getEditor());
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(effect.processing_enabled);
    const std::string file = write_test_wav();
    ASSERT_TRUE(is_regular_file(file)) << file;
    effect.setParameter(kAttack1, 1.0f);
    ASSERT_TRUE(editor->open(nullptr));
    {
      std::lock_guard<std::mutex> lock(editor_testing::recorded().mutex);
      editor_testing::recorded().dialog_answer = file;
    }
    CRect eject = editor->eject_button->frameRect();
    kit::headless_window(editor->getFrame())->click(eject.left + 2, eject.top + 2);
    // The pass runs on its own thread; the window follows at an idle after it.
    for (int i = 0; i < 2000 && editor->ir_file_label->text() != file; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      editor->idle();
    }
    editor->idle();
    EXPECT_EQ(editor->ir_file_label->text(), file);
    EXPECT_EQ(editor->ir_load_indicator->getValue(), 0.0f);
    const int length_ms = effect.ir_length_ms.load();
    EXPECT_GT(length_ms, 0);
    char expected[32];
    std::snprintf(expected, sizeof expected, "%.3fs", length_ms / 1000.0);
    EXPECT_EQ(editor->param_readouts[kAttack1]->text(), expected);
    EXPECT_EQ(editor->get_level_floor(), -80);  // set by the pass: 16 bits
    editor->close();
    std::filesystem::remove(file);
  }
  set_editor_factory(nullptr);
  kit::set_frame_window_factory(previous);
}

}  // namespace
