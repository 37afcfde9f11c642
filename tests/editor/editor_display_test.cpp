// The display's pixels and labels: the IR view's envelope, shading, bars,
// axes and labels, and the equaliser view's response and clamps.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "editor/main_tabs.h"
#include "editor/vis_panel.h"
#include "window_fixture.h"

namespace {

using editor_testing::EditorWindow;

constexpr CColor kWhite{255, 255, 255, 255};
constexpr CColor kAxis{130, 130, 130, 255};
constexpr CColor kCurve{155, 196, 77, 255};

class Display : public EditorWindow {
 protected:
  // A pixel of the panel, in its own coordinates.
  CColor at(int x, int y) { return window()->pixel(5 + x, 181 + y); }
  void repaint() {
    editor->vis_panel->mark_for_redraw();
    editor->vis_panel->invalid();
    window()->trace().clear();
    idle();
  }
  // The label drawn with this text into the panel's own bitmap.
  const kit::DrawnString* label(const std::string& text) {
    const kit::DrawnString* s = window()->trace().find(text);
    return s != nullptr && s->offscreen ? s : nullptr;
  }
  void show_eq() {
    click(336, 12);
    window()->trace().clear();
    repaint();
  }
};

TEST_F(Display, DefaultEnvelopeAxesAndLabels) {
  open();
  repaint();
  EXPECT_EQ(at(100, 0), kCurve);
  EXPECT_EQ(at(100, 1), (CColor{205, 205, 205, 255}));
  EXPECT_EQ(at(100, 2), (CColor{207, 207, 207, 255}));
  EXPECT_EQ(at(100, 49), (CColor{253, 253, 253, 255}));
  EXPECT_EQ(at(100, 50), kWhite);
  EXPECT_EQ(at(100, 181), kAxis);
  EXPECT_EQ(at(34, 100), kAxis);
  EXPECT_EQ(at(596, 181), kAxis);
  EXPECT_EQ(at(34, 184), kAxis);
  EXPECT_EQ(at(34, 185), kWhite);
  for (int x : {175, 316, 457, 593})
    for (int y = 179; y <= 184; ++y) EXPECT_EQ(at(x, y), kAxis) << x << "," << y;
  EXPECT_EQ(at(592, 179), kWhite);
  EXPECT_EQ(at(594, 179), kWhite);
  EXPECT_EQ(at(175, 185), kWhite);

  const char* times[] = {"0.000 sec", "0.125 sec", "0.250 sec", "0.375 sec", "0.500 sec"};
  const CRect time_rects[] = {CRect(16, 186, 66, 194), CRect(156, 186, 206, 194), CRect(296, 186, 346, 194),
                              CRect(436, 186, 486, 194), CRect(551, 186, 601, 194)};
  for (int j = 0; j < 5; ++j) {
    const kit::DrawnString* s = label(times[j]);
    ASSERT_NE(s, nullptr) << times[j];
    EXPECT_EQ(s->rect, time_rects[j]);
    EXPECT_EQ(s->align, j < 4 ? kCenterText : kLeftText);
    EXPECT_EQ(s->font_size, 10);
    EXPECT_EQ(s->color, (CColor{90, 90, 90, 255}));
  }
  const char* levels[] = {"0 dB", "-20 dB", "-40 dB", "-60 dB", "-80 dB", "-100 dB"};
  for (int k = 0; k < 6; ++k) {
    const kit::DrawnString* s = label(levels[k]);
    ASSERT_NE(s, nullptr) << levels[k];
    EXPECT_EQ(s->rect, CRect(0, 2 + 34 * k, 34, 10 + 34 * k));
    EXPECT_EQ(s->align, kRightText);
  }
}

TEST_F(Display, TheFloorAndTheIrLengthSetTheLabels) {
  open();
  effect->ir_length_ms = 2000;
  for (int floor : {-80, -120}) {
    editor->set_level_floor(floor);
    repaint();
    for (int k = 1; k <= 5; ++k)
      EXPECT_NE(label(std::to_string(floor * k / 5) + " dB"), nullptr) << floor << " " << k;
  }
  for (const char* t : {"0.000 sec", "0.500 sec", "1.000 sec", "1.500 sec", "2.000 sec"}) EXPECT_NE(label(t), nullptr) << t;
  // No rate at all: the labels still come, from the IR's length alone.
  effect->sample_rate_int = 0;
  effect->ir_length_ms = 0;
  repaint();
  EXPECT_NE(label("0.000 sec"), nullptr);
}

TEST_F(Display, BarsFromTheOverviewStopUnderTheCurve) {
  open();
  {
    std::lock_guard<std::recursive_mutex> lock(effect->ir_overview_lock);
    for (int i = 0; i < kIrOverviewColumns; ++i) {
      effect->ir_overview[0][i] = 50.0f;
      effect->ir_overview[1][i] = 30.0f;
    }
    effect->ir_overview[0][200] = 200.0f;  // more than there is room for
    effect->ir_overview[1][201] = NAN;
  }
  repaint();
  EXPECT_EQ(at(100, 180), (CColor{154, 195, 79, 255}));
  EXPECT_EQ(at(100, 132), (CColor{166, 203, 91, 255}));
  EXPECT_EQ(at(100, 131), kWhite);
  EXPECT_EQ(at(100, 181), kAxis);
  EXPECT_EQ(at(100, 0), kCurve);
  EXPECT_EQ(at(100, 2), (CColor{207, 207, 207, 255}));
  // Clipped to the room under the curve: the bar's top is row 1.
  EXPECT_EQ(at(34 + 200, 1), (CColor{154 + 45, 195 + 30, 79 + 45, 255}));  // k = 181
  EXPECT_EQ(at(34 + 200, 0), kCurve);
  EXPECT_EQ(at(34 + 201, 132), (CColor{166, 203, 91, 255}));  // the other channel's 50
}

TEST_F(Display, ASustainOfZeroLeavesTheFloorEmpty) {
  open();
  effect->setParameter(kDecay1, std::sqrt(0.5f));
  effect->setParameter(kSustain1, 0.0f);
  {
    std::lock_guard<std::recursive_mutex> lock(effect->ir_overview_lock);
    for (int i = 0; i < kIrOverviewColumns; ++i) effect->ir_overview[0][i] = 50.0f;
  }
  repaint();
  for (int x : {400, 500})
    for (int y = 100; y < 181; ++y) ASSERT_EQ(at(x, y), kWhite) << x << "," << y;
  EXPECT_EQ(at(400, 181), kAxis);  // the curve lies under the axis there
}

TEST_F(Display, NoRepaintWithoutAMark) {
  open();
  repaint();
  const CColor before = at(100, 150);
  {
    std::lock_guard<std::recursive_mutex> lock(effect->ir_overview_lock);
    for (int i = 0; i < kIrOverviewColumns; ++i) effect->ir_overview[0][i] = 50.0f;
  }
  editor->vis_panel->invalid();  // a window repaint, no mark
  idle();
  EXPECT_EQ(at(100, 150), before);
  repaint();
  EXPECT_NE(at(100, 150), before);
}

TEST_F(Display, TheEqualiserResponse) {
  open();
  show_eq();
  // Defaults: every band passes; the curve hides under the 0 dB axis.
  for (int x = 35; x < 597; x += 50) EXPECT_EQ(at(x, 98), kAxis) << x;
  EXPECT_EQ(at(34, 0), kAxis);
  EXPECT_EQ(at(34, 196), kAxis);
  for (const char* t : {"20 dB", "0 dB", "-20 dB", "100 Hz", "1 kHz", "10 kHz"}) EXPECT_NE(label(t), nullptr) << t;
  EXPECT_EQ(label("20 dB")->rect, CRect(0, 2, 34, 10));
  EXPECT_EQ(label("-20 dB")->rect, CRect(0, 186, 34, 194));
  EXPECT_EQ(label("1 kHz")->rect, CRect(226, 106, 256, 116));
  for (int x : {69, 241, 588})
    for (int y = 96; y <= 103; ++y) EXPECT_EQ(at(x, y), kAxis) << x << "," << y;

  // Band 1 at +20 dB with Filters on: green, up to the top.
  effect->setParameter(kFilters, 1.0f);
  effect->setParameter(19, 1.0f);
  repaint();
  int top_row = 197;
  for (int x = 35; x < 597; ++x)
    for (int y = 0; y < 98; ++y)
      if (at(x, y) == (CColor{115, 156, 37, 255})) top_row = std::min(top_row, y);
  EXPECT_LE(top_row, 2);
  bool trail = false;
  for (int y = 0; y < 98; ++y) trail = trail || at(100, y) == (CColor{155, 196, 77, 255});
  EXPECT_TRUE(trail);

  // Filters off: the same curve in grey.
  effect->setParameter(kFilters, 0.0f);
  repaint();
  bool grey = false, green = false;
  for (int x = 35; x < 597; ++x)
    for (int y = 0; y < 98; ++y) {
      grey = grey || at(x, y) == (CColor{200, 200, 200, 255});
      green = green || at(x, y) == (CColor{115, 156, 37, 255});
    }
  EXPECT_TRUE(grey);
  EXPECT_FALSE(green);
}

TEST_F(Display, AboveTwentyDecibelsPinsTheTopAndACutsZeroTheBottom) {
  open();
  effect->setParameter(kFilters, 1.0f);
  effect->setParameter(19, 1.0f);
  effect->setParameter(24, 1.0f);
  effect->setParameter(23, effect->getParameter(18));
  show_eq();
  bool on_top = false;
  for (int x = 35; x < 597; ++x) on_top = on_top || at(x, 0) == (CColor{115, 156, 37, 255});
  EXPECT_TRUE(on_top);

  // A Low Cut has no gain at 0 Hz: column 0 goes to the bottom edge, never
  // wraps to the top.
  for (int index : {19, 24, 23}) effect->setParameter(index, parameter_default(index));
  effect->setParameter(17, 0.5f);
  repaint();
  for (int x = 35; x < 40; ++x)
    for (int y = 0; y < 98; ++y) EXPECT_EQ(at(x, y), kWhite) << x << "," << y;
  EXPECT_EQ(at(596, 98), kAxis);
}

// An editor whose level floor, read while the display draws, checks
// whether another thread could take the overview lock at that moment.
class ProbeEditor : public CPluginEditor {
 public:
  using CPluginEditor::CPluginEditor;
  int get_level_floor() const override {
    auto* e = plugin_effect();
    std::thread([&] {
      std::unique_lock<std::recursive_mutex> lock(e->ir_overview_lock, std::try_to_lock);
      (lock.owns_lock() ? free_during_draw : held_during_draw)++;
    }).join();
    return CPluginEditor::get_level_floor();
  }
  mutable std::atomic<int> held_during_draw{0}, free_during_draw{0};
};

AEffEditor* make_probe_editor(CPluginEffect* effect) { return new ProbeEditor(effect); }

TEST_F(Display, DrawingHoldsTheOverviewLock) {
  set_editor_factory(&make_probe_editor);
  CPluginEffect probed(&editor_testing::RecordingHost::callback);
  auto* probe = dynamic_cast<ProbeEditor*>(probed.getEditor());
  ASSERT_NE(probe, nullptr);
  ASSERT_TRUE(probe->open(nullptr));
  probe->idle();
  EXPECT_GE(probe->held_during_draw.load(), 1);
  EXPECT_EQ(probe->free_during_draw.load(), 0);
  probe->close();
}

}  // namespace
