// Each control driven through the headless frame's mouse.
#include <cmath>
#include <limits>

#include "tests/kit/kit_fixture.h"

namespace {

using kit_test::KitFixture;
using kit_test::same;
using kit_test::strip_colour;

// Adds nothing to the fixture; it groups the tests that build their control themselves.
class Controls : public KitFixture {};

TEST_F(Controls, OnOffButtonTogglesOnLeftClicksAndShowsItsHalves) {
  CBitmap* bmp = bitmap(7101, kit_test::make_strip(20, 20, 2));
  auto* button = new COnOffButton(CRect(10, 10, 30, 30), &listener, 3, bmp);
  // The button keeps its own reference to the bitmap, so the test gives up the one it got. The
  // view itself goes to the frame with addView().
  bmp->forget();
  frame->addView(button);
  window->render();
  EXPECT_TRUE(same(pixel(15, 15), strip_colour(0)));

  window->click(15, 15);
  EXPECT_EQ(button->getValue(), 1.0f);
  window->render();
  EXPECT_TRUE(same(pixel(15, 15), strip_colour(1)));
  // The right and bottom edges do not belong to the button: with a rectangle of 10 to 30, pixel 29
  // still hits and 30 misses.
  window->click(29, 29);
  EXPECT_EQ(button->getValue(), 0.0f);
  window->click(15, 15, kRButton);
  window->click(30, 30);  // just outside
  EXPECT_EQ(button->getValue(), 0.0f);
  // Four clicks, two changes: the right click and the one outside report nothing and open no edit.
  ASSERT_EQ(listener.changes.size(), 2u);
  EXPECT_EQ(listener.changes[0].tag, 3);
  EXPECT_EQ(listener.values(), (std::vector<float>{1.0f, 0.0f}));
  EXPECT_EQ(editor.edits, (std::vector<std::string>{"begin 3", "end 3", "begin 3", "end 3"}));
}

class Knob : public KitFixture {
 protected:
  void SetUp() override {
    KitFixture::SetUp();
    CBitmap* bmp = bitmap(7102, kit_test::make_strip(38, 38, 65));
    knob = new CAnimKnob(CRect(50, 50, 88, 88), &listener, 7, 65, 38, bmp);
    bmp->forget();
    knob->setDefaultValue(60.0f / 70.0f);
    frame->addView(knob);
  }
  CAnimKnob* knob = nullptr;
};

TEST_F(Knob, DragsLinearlyByDefault200PixelsForTheRange) {
  EXPECT_EQ(knob->getZoomFactor(), 1.5f);
  // A drag counts from the value at the press: 50 / 200 = 0.25.
  window->drag(60, 70, 60, 20);  // 50 px up
  EXPECT_NEAR(knob->getValue(), 0.25f, 1e-6);
  // Right and up add together: 100 px are 0.5, on top of the 0.25 already there.
  window->drag(60, 70, 110, 20);  // 50 right and 50 up
  EXPECT_NEAR(knob->getValue(), 0.75f, 1e-6);
  // 230 px down would be -1.15 of the range, so the value stops at 0; the next drag, 570 px up,
  // stops at 1 in the same way.
  window->drag(60, 70, 60, 300);  // down past the minimum
  EXPECT_EQ(knob->getValue(), 0.0f);
  window->drag(60, 70, 60, -500);
  EXPECT_EQ(knob->getValue(), 1.0f);
  // Every drag is one edit; the listener hears every step that changed it.
  EXPECT_EQ(editor.edits.size(), 8u);
  EXPECT_EQ(editor.edits.front(), "begin 7");
  EXPECT_FALSE(listener.changes.empty());
  EXPECT_EQ(listener.changes.back().value, 1.0f);
}

TEST_F(Knob, ShiftSlowsTheDragByTheZoomFactor) {
  knob->setZoomFactor(12.0f);
  // The zoom factor stretches the 200 px of the range to 200 x 12 = 2400, so 120 px give 0.05.
  window->drag(60, 70, 60, -50, kLButton | kShift);  // 120 px up at 2400 px per range
  EXPECT_NEAR(knob->getValue(), 120.0f / 2400.0f, 1e-6);
  // Shift let go mid-drag: from there on the normal speed, no jump.
  knob->setValue(0.0f);
  window->mouse_down(60, 70, kLButton | kShift);
  window->mouse_moved(60, 46, kLButton | kShift);  // 24 px fine: 0.01
  // Same spot, Shift gone: the drag must start afresh from here. Measured from the press at normal
  // speed, the 24 px would jump to 0.12.
  window->mouse_moved(60, 46, kLButton);
  EXPECT_NEAR(knob->getValue(), 0.01f, 1e-5);
  window->mouse_moved(60, 26, kLButton);  // 20 px normal: 0.1
  window->mouse_up(60, 26, 0);
  EXPECT_NEAR(knob->getValue(), 0.11f, 1e-5);
}

TEST_F(Knob, CircularWhenTheHostAsksAndAltSwapsTheModes) {
  editor.knob_mode = kCircularMode;
  // The centre is (69, 69) and the 270 degrees run clockwise from the lower left. 12 o'clock lies
  // 135 degrees on, 3 o'clock 225 and 9 o'clock 45, hence 1/2, 5/6 and 1/6.
  window->click(69, 52);  // straight above the centre: 12 o'clock
  EXPECT_NEAR(knob->getValue(), 0.5f, 0.02f);
  window->click(86, 69);  // 3 o'clock: 135 of 270 degrees... plus 90
  EXPECT_NEAR(knob->getValue(), 5.0f / 6.0f, 0.02f);
  window->click(52, 69);  // 9 o'clock
  EXPECT_NEAR(knob->getValue(), 1.0f / 6.0f, 0.02f);
  // Below the knob, nearer the start: the minimum; no jump across the gap.
  window->mouse_down(60, 86, kLButton);
  EXPECT_EQ(knob->getValue(), 0.0f);
  // This point lies in the gap too, but nearer the end of the range. A drag that began at the
  // minimum stays there instead of jumping to 1.
  window->mouse_moved(78, 86, kLButton);
  EXPECT_EQ(knob->getValue(), 0.0f);
  window->mouse_up(78, 86, 0);
  // Alt: linear although the host asked for circular.
  knob->setValue(0.0f);
  // 40 px up are 40 / 200 = 0.2. In circular mode the press at 12 o'clock would have set about 0.5
  // at once.
  window->drag(69, 52, 69, 12, kLButton | kAlt);
  EXPECT_NEAR(knob->getValue(), 0.2f, 1e-6);
}

TEST_F(Knob, CtrlClickSetsTheDefaultAndTheWheelSteps) {
  window->click(60, 60, kLButton | kControl);
  EXPECT_FLOAT_EQ(knob->getValue(), 60.0f / 70.0f);
  ASSERT_EQ(listener.changes.size(), 1u);
  EXPECT_EQ(editor.edits, (std::vector<std::string>{"begin 7", "end 7"}));

  knob->setValue(0.5f);
  // One wheel step is 0.1, and 0.01 with Shift, whatever the zoom factor, which is at its default
  // of 1.5 here.
  EXPECT_TRUE(window->wheel(60, 60, 1.0f));
  EXPECT_NEAR(knob->getValue(), 0.6f, 1e-6);
  window->wheel(60, 60, -1.0f, kShift);
  EXPECT_NEAR(knob->getValue(), 0.59f, 1e-6);
  knob->setValue(0.95f);
  window->wheel(60, 60, 1.0f);
  EXPECT_EQ(knob->getValue(), 1.0f);
  window->wheel(60, 60, 1.0f);  // at the end: no report
  // One report from the Ctrl click and three from wheel steps that moved the value. setValue()
  // itself reports nothing.
  EXPECT_EQ(listener.changes.size(), 4u);
  EXPECT_FALSE(window->wheel(150, 140, 1.0f));  // not over the knob
}

// The frame is floor(value x 64): 0.999 gives 63.9 and so frame 63, and the last frame needs a
// full 1.
TEST_F(Knob, ShowsFloorOfTheValueOverTheFramesClampedAndNanAsZero) {
  struct Case {
    float value;
    long frame;
  } cases[] = {{0.0f, 0},  {0.5f, 32}, {1.0f, 64}, {0.999f, 63}, {1.0f / 64.0f, 1},
               {-1.0f, 0}, {2.0f, 64}, {std::numeric_limits<float>::quiet_NaN(), 0}};
  for (const Case& c : cases) {
    knob->setValue(c.value);
    EXPECT_EQ(knob->currentImage(), c.frame) << c.value;
    window->render();
    // Opposite corners of the knob are read, so a picture cut out a row too high or too low would
    // show its neighbour's colour.
    EXPECT_TRUE(same(pixel(51, 51), strip_colour(static_cast<int>(c.frame)))) << c.value;
    EXPECT_TRUE(same(pixel(87, 87), strip_colour(static_cast<int>(c.frame)))) << c.value;
  }
}

class Switch : public KitFixture {
 protected:
  CVerticalSwitch* make(long images, long positions) {
    // Strips of different lengths get ids of their own: 7104 for one image, 7106 for three.
    CBitmap* bmp = bitmap(7103 + static_cast<int>(images), kit_test::make_strip(40, 32, static_cast<int>(images)));
    auto* s = new CVerticalSwitch(CRect(20, 40, 60, 72), &listener, 17, images, 32, positions, bmp);
    bmp->forget();
    frame->addView(s);
    return s;
  }
};

TEST_F(Switch, ThreePositionsByRowAndDragReportsEachChange) {
  CVerticalSwitch* s = make(3, 3);
  // The 32 rows are split in three by floor(row x 3 / 32). Row 10 (y 50) gives 0.94 and position
  // 0, row 11 gives 1.03 and position 1, row 22 gives 2.06 and position 2. The value is the
  // position over 2.
  struct Row {
    int y;
    float value;
  } rows[] = {{40, 0.0f}, {50, 0.0f}, {51, 0.5f}, {61, 0.5f}, {62, 1.0f}, {71, 1.0f}};
  for (const Row& r : rows) {
    window->click(30, r.y);
    EXPECT_EQ(s->getValue(), r.value) << r.y;
  }
  listener.changes.clear();
  window->drag(30, 40, 30, 71, kLButton, 31);
  // The last click left 1, so the press on the top row already reports 0. After that only the two
  // crossings are heard, not each mouse move.
  EXPECT_EQ(listener.values(), (std::vector<float>{0.0f, 0.5f, 1.0f}));
  // Above and below the switch: held to the ends.
  window->drag(30, 50, 30, 149);
  EXPECT_EQ(s->getValue(), 1.0f);
  window->drag(30, 50, 30, 0);
  EXPECT_EQ(s->getValue(), 0.0f);
  s->setValue(0.5f);
  window->render();
  EXPECT_EQ(s->currentImage(), 1);
  EXPECT_TRUE(same(pixel(21, 41), strip_colour(1)));
  s->setDefaultValue(1.0f);
  // With Ctrl the row does not matter: y 45 alone would give 0.
  window->click(30, 45, kLButton | kControl);
  EXPECT_EQ(s->getValue(), 1.0f);
}

// A single position has no position / (positions - 1) to compute, so the value must come out as 0
// rather than NaN.
TEST_F(Switch, OnePositionOnlyEverGivesZero) {
  CVerticalSwitch* s = make(1, 1);
  s->setValue(0.7f);
  for (int y = 40; y < 72; ++y) {
    window->click(30, y);
    EXPECT_EQ(s->getValue(), 0.0f) << y;
  }
  window->drag(30, 40, 30, 71, kLButton, 31);
  for (const auto& c : listener.changes) EXPECT_EQ(c.value, 0.0f);
  // A press reports even when the value stays 0, but moves that change nothing are silent: 32
  // clicks and 1 press.
  EXPECT_EQ(listener.changes.size(), 33u);  // one per click, one for the drag's press
  EXPECT_EQ(s->currentImage(), 0);
}

TEST_F(Controls, MovieBitmapShowsTheRoundedFrameAndLetsClicksThrough) {
  CBitmap* bmp = bitmap(7110, kit_test::make_strip(16, 16, 2));
  auto* below = new COnOffButton(CRect(0, 0, 16, 16), &listener, 2, bmp);
  // Added after the button, so it lies on top of it. Both share one bitmap and each holds its own
  // reference.
  auto* movie = new CMovieBitmap(CRect(0, 0, 16, 16), &listener, 47, 2, 16, bmp);
  bmp->forget();
  frame->addView(below);
  frame->addView(movie);
  // Rounds where the knob floors: 0.49 stays on frame 0 and 0.5 moves to frame 1. Values outside 0
  // to 1 are held to the end frames.
  struct Case {
    float value;
    long frame;
  } cases[] = {{0.0f, 0}, {0.49f, 0}, {0.5f, 1}, {1.0f, 1}, {3.0f, 1}, {-2.0f, 0}};
  for (const Case& c : cases) {
    movie->setValue(c.value);
    EXPECT_EQ(movie->currentImage(), c.frame) << c.value;
  }
  movie->setValue(1.0f);
  window->render();
  // The button beneath is still off, so this colour can only come from the movie bitmap.
  EXPECT_TRUE(same(pixel(8, 8), strip_colour(1)));
  window->click(8, 8);
  EXPECT_EQ(below->getValue(), 1.0f);
  EXPECT_EQ(movie->getValue(), 1.0f);
  ASSERT_EQ(listener.changes.size(), 1u);
  EXPECT_EQ(listener.changes[0].tag, 2);
}

// Takes thousandths and prints three decimals: 250 becomes "0.250s". The 256 is the room the
// caller's buffer must have.
void two_decimals_seconds(float value, char* text) { std::snprintf(text, 256, "%.3fs", value / 1000.0f); }

TEST_F(Controls, ParamDisplayDrawsItsConvertedTextOnItsBackColour) {
  auto* display = new CParamDisplay(CRect(10, 10, 54, 24), nullptr, kHorizontal);
  display->setFont(kNormalFontSmall);
  display->setFontColor(kBlackCColor);
  display->setBackColor(CColor{200, 210, 220, 255});
  display->setFrameColor(kWhiteCColor);
  display->setValue(0.25f);
  frame->addView(display);
  window->render();
  const kit::DrawnString* s = window->trace().find("0.25");
  ASSERT_NE(s, nullptr) << "default format %2.2f";
  EXPECT_EQ(s->rect, CRect(10, 10, 54, 24));
  EXPECT_EQ(s->align, kCenterText);
  EXPECT_EQ(s->font_size, 11);
  EXPECT_TRUE(same(pixel(11, 11), CColor{200, 210, 220, 255}));
  // The frame is one pixel wide: the corner is white and the next pixel inwards has the back
  // colour.
  EXPECT_TRUE(same(pixel(10, 10), kWhiteCColor));  // the frame

  display->setStringConvert(two_decimals_seconds);
  display->setValue(250.0f);
  // Without this, find() could match a string from an earlier render.
  window->trace().clear();
  window->render();
  ASSERT_NE(window->trace().find("0.250s"), nullptr);
  // A colour change alone repaints it.
  window->trace().clear();
  display->setFontColor(kRedCColor);
  window->render();
  ASSERT_NE(window->trace().find("0.250s"), nullptr);
  EXPECT_EQ(window->trace().find("0.250s")->color, kRedCColor);
  // Readouts take no clicks.
  window->click(20, 15);
  EXPECT_TRUE(listener.changes.empty());
}

TEST_F(Controls, TextLabelKeepsACopyAndRepaintsOnChange) {
  auto* label = new CTextLabel(CRect(0, 100, 200, 115), "", nullptr, 0);
  label->setHoriAlign(kLeftText);
  frame->addView(label);
  {
    std::string text = "< Click eject";
    label->setText(text.c_str());
    // The caller's buffer changes and then goes out of scope, so the label must hold its own text.
    // A null text counts as empty.
    text[0] = 'X';
  }
  EXPECT_STREQ(label->getText(), "< Click eject");
  window->render();
  const kit::DrawnString* s = window->trace().find("< Click eject");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->align, kLeftText);
  EXPECT_EQ(s->rect, CRect(0, 100, 200, 115));
  label->setText(nullptr);
  EXPECT_STREQ(label->getText(), "");
}

class Menu : public KitFixture {
 protected:
  void SetUp() override {
    KitFixture::SetUp();
    menu = new COptionMenu(CRect(100, 20, 185, 34), &listener, 49, nullptr, nullptr, k3DIn | kCheckStyle);
    menu->setHoriAlign(kRightText);
    menu->setFontColor(kBlackCColor);
    menu->setBackColor(kWhiteCColor);
    // The trailing spaces are part of each entry, so lookups below must include them. The menu's
    // value is the entry's index, not a fraction.
    for (const char* e : {"Zero delay     ", "512 samples     ", "1024 samples     "}) menu->addEntry(e, -1);
    frame->addView(menu);
  }
  COptionMenu* menu = nullptr;
};

TEST_F(Menu, EntriesValueAndItsText) {
  EXPECT_EQ(menu->getNbEntries(), 3);
  EXPECT_EQ(menu->getEntry(1), "512 samples     ");
  EXPECT_EQ(menu->getValue(), 0.0f);
  menu->setValue(2);
  EXPECT_EQ(menu->getCurrent(), 2);
  // Out of range is ignored, not held to the nearest end as the knob does: 3 is the first index
  // past three entries, and 2 stays chosen.
  for (float bad : {3.0f, -1.0f, 100.0f, std::numeric_limits<float>::quiet_NaN()}) {
    menu->setValue(bad);
    EXPECT_EQ(menu->getCurrent(), 2);
  }
  window->render();
  const kit::DrawnString* s = window->trace().find("1024 samples     ");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->align, kRightText);
}

TEST_F(Menu, ClickOpensTheListBelowAndAChoiceIsReportedEvenWhenUnchanged) {
  window->click(120, 25);
  ASSERT_TRUE(menu->isPopupOpen());
  const CRect list = menu->popupRect();
  // The list is at least as wide as the menu's 85 px. If it would pass the window's right edge at
  // 200, it moves left.
  EXPECT_EQ(list.left, std::min(100, 200 - list.width()));  // held inside the window
  EXPECT_EQ(list.top, 34);
  EXPECT_GE(list.width(), 85);
  EXPECT_LE(list.right, 200);
  window->render();
  // Entry 0 is the current one, so this text can only come from the open list.
  EXPECT_NE(window->trace().find("512 samples     "), nullptr);

  // The second row.
  window->click(list.left + 20, list.top + 1 + menu->rowHeight() + 2);
  EXPECT_FALSE(menu->isPopupOpen());
  EXPECT_EQ(menu->getCurrent(), 1);
  menu->popup();
  // Entry 1 is already current, yet choosing it counts as a second report.
  menu->choose(1);
  ASSERT_EQ(listener.changes.size(), 2u);
  EXPECT_EQ(listener.changes[1].value, 1.0f);
  EXPECT_EQ(listener.changes[1].tag, 49);
}

TEST_F(Menu, ClickElsewhereOrCancelChangesNothingAndRightClickOpens) {
  window->click(120, 25, kRButton);
  ASSERT_TRUE(menu->isPopupOpen());
  window->click(5, 140);
  EXPECT_FALSE(menu->isPopupOpen());
  menu->popup();
  menu->cancel();
  EXPECT_FALSE(menu->isPopupOpen());
  EXPECT_TRUE(listener.changes.empty());
  EXPECT_EQ(menu->getCurrent(), 0);
  // An open list is the frame's modal view. Left set after a cancel, it would still claim the
  // mouse.
  EXPECT_EQ(frame->getModalView(), nullptr);
}

TEST_F(Menu, TheListMovesUpWhenThereIsNoRoomBelowAndGoesWithTheWindow) {
  // The menu now ends at 144, too low for three rows beneath it, so the list's bottom must meet
  // the menu's top at 130.
  menu->setViewSize(CRect(100, 130, 185, 144));
  ASSERT_TRUE(menu->popup());
  EXPECT_EQ(menu->popupRect().bottom, 130);
  // Closing the window with the list open frees it once (sanitizer builds).
  frame->forget();
  // Keeps the fixture from reaching the freed frame through its pointer.
  frame = nullptr;
}

}  // namespace
