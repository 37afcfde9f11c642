// What the display computes: envelope rows, response rows, labels, ticks.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "editor/vis_geometry.h"
#include "plugin/plugin_effect.h"
#include "plugin/programs.h"

namespace {

// Checks the plain numbers behind the display, without opening a window: curve rows, label texts,
// tick columns and bar colours. The curve tests build an effect, set its parameters, and let a
// geometry function fill the caller's array with one row per column. Rows count downwards, so 0 is
// the top and a larger row means a lower level. For the EQ curve the bands are first taken from
// the effect and then turned into rows, and the tests take them again after changing parameters.
constexpr int kColumns = 563;
constexpr int kHeight = 197;
// The IR curve's floor lies here, 16 rows above the bottom edge, while the EQ response uses the
// full height.
constexpr int kAxisRow = kHeight - kVisBottomMargin;  // 181

TEST(VisIrCurve, DefaultEnvelopeLiesOnTheTopRow) {
  CPluginEffect effect(nullptr);
  float rows[kColumns];
  // A level of 0 dB is row 0 whatever the floor is, so the three ranges must agree.
  for (int floor : {-80, -100, -120}) {
    ir_curve_rows(effect, floor, kAxisRow, kColumns, rows);
    for (int i = 0; i < kColumns; ++i) ASSERT_EQ(rows[i], 0.0f) << floor << " " << i;
  }
}

TEST(VisIrCurve, ASustainOfZeroReachesTheFloorAfterTheDecay) {
  CPluginEffect effect(nullptr);
  // The parameter acts by its square: the root of 0.5 gives 0.5 of the width, about column 281.
  effect.setParameter(kDecay1, std::sqrt(0.5f));  // decay over half the width
  effect.setParameter(kSustain1, 0.0f);
  float rows[kColumns];
  ir_curve_rows(effect, -100, kAxisRow, kColumns, rows);
  EXPECT_EQ(rows[0], 0.0f);
  EXPECT_GT(rows[100], 0.0f);
  EXPECT_LT(rows[100], static_cast<float>(kAxisRow));
  // Starts at 290 to leave a few columns of margin after the decay ends near 281.
  for (int i = 290; i < kColumns; ++i) ASSERT_EQ(rows[i], static_cast<float>(kAxisRow)) << i;
}

TEST(VisIrLabels, LevelAndTimeLabels) {
  // Each step is a fifth of the floor: for -80 it is 16 dB, so label 3 reads -48 dB.
  const char* at100[] = {"0 dB", "-20 dB", "-40 dB", "-60 dB", "-80 dB", "-100 dB"};
  const char* at80[] = {"0 dB", "-16 dB", "-32 dB", "-48 dB", "-64 dB", "-80 dB"};
  const char* at120[] = {"0 dB", "-24 dB", "-48 dB", "-72 dB", "-96 dB", "-120 dB"};
  for (int k = 0; k <= 5; ++k) {
    EXPECT_EQ(ir_level_label(-100, k), at100[k]);
    EXPECT_EQ(ir_level_label(-80, k), at80[k]);
    EXPECT_EQ(ir_level_label(-120, k), at120[k]);
  }
  // A length setting of 0 gives a span of half a second at 44100 here; the five labels divide the
  // span into quarters, so label 1 is 0.125.
  const char* short_ir[] = {"0.000 sec", "0.125 sec", "0.250 sec", "0.375 sec", "0.500 sec"};
  const char* two_s[] = {"0.000 sec", "0.500 sec", "1.000 sec", "1.500 sec", "2.000 sec"};
  for (int j = 0; j < 5; ++j) {
    EXPECT_EQ(ir_time_label(ir_time_span_seconds(44100, 0), j), short_ir[j]);
    // The second argument is in milliseconds: 2000 gives a span of 2 seconds and steps of 0.5.
    EXPECT_EQ(ir_time_label(ir_time_span_seconds(44100, 2000), j), two_s[j]);
  }
  EXPECT_EQ(ir_time_span_seconds(0, 0), 0.0);  // a rate of 0 divides nothing
  // A length given in milliseconds needs no sample rate, so a rate of 0 does not matter here.
  EXPECT_EQ(ir_time_span_seconds(0, 1500), 1.5);
}

TEST(VisEqResponse, PassThroughBandsGiveTheZeroRow) {
  CPluginEffect effect(nullptr);
  int rows[kColumns];
  eq_response_rows(take_eq_response_bands(effect), kHeight, kColumns, rows);
  // 0 dB lies at half the height, 197 / 2 rounded down to 98.
  for (int i = 0; i < kColumns; ++i) ASSERT_EQ(rows[i], 98) << i;
}

TEST(VisEqResponse, BoostsRiseAndPinAtTheTop) {
  CPluginEffect effect(nullptr);
  effect.setParameter(19, 1.0f);  // band 1 peak at +20 dB
  int rows[kColumns];
  eq_response_rows(take_eq_response_bands(effect), kHeight, kColumns, rows);
  // The smallest row number is the highest point of the curve, so the search starts at the bottom
  // edge and keeps the minimum.
  int lowest = kHeight;
  for (int i = 0; i < kColumns; ++i) lowest = std::min(lowest, rows[i]);
  EXPECT_LE(lowest, 2);
  EXPECT_NEAR(rows[kColumns - 1], 98, 1);  // far from the band: about 0 dB
  effect.setParameter(24, 1.0f);  // band 2 adds to it: above +20 dB pins at row 0
  // Parameter 23 is to band 2 what 18 is to band 1, five places on, as with 24 and 19. Copying it
  // lines the two peaks up so that their gains add.
  effect.setParameter(23, effect.getParameter(18));
  eq_response_rows(take_eq_response_bands(effect), kHeight, kColumns, rows);
  lowest = kHeight;
  for (int i = 0; i < kColumns; ++i) lowest = std::min(lowest, rows[i]);
  EXPECT_EQ(lowest, 0);
}

TEST(VisEqResponse, ACutFiltersZeroPinsTheBottomInsteadOfWrapping) {
  CPluginEffect effect(nullptr);
  effect.setParameter(kFilters, 1.0f);
  effect.setParameter(17, 0.5f);  // band 1 Low Cut: no gain at 0 Hz
  int rows[kColumns];
  eq_response_rows(take_eq_response_bands(effect), kHeight, kColumns, rows);
  // A gain of 0 is minus infinity in decibels, which has no valid int value, so it must be limited
  // before the conversion. The limit is 197, one past the last row.
  EXPECT_EQ(rows[0], kHeight);
  EXPECT_NEAR(rows[kColumns - 1], 98, 1);  // far from the band: about 0 dB
}

TEST(VisEqResponse, AbsentUnitsGiveTheZeroRow) {
  CPluginEffect effect(nullptr);
  // With the bands freed, taking them must still work and give the same flat line as bands that
  // pass the signal through.
  effect.free_eq_bands();
  int rows[kColumns];
  eq_response_rows(take_eq_response_bands(effect), kHeight, kColumns, rows);
  for (int i = 0; i < kColumns; ++i) ASSERT_EQ(rows[i], 98);
}

TEST(VisEqTicks, ColumnsOfTheWarpedAxis) {
  const int f[] = {100,  200,  300,  400,  500,  600,  700,  800,  900,   1000,
                   2000, 3000, 4000, 5000, 6000, 7000, 8000, 9000, 10000, 20000};
  // Equal steps in frequency get narrower towards the top: 1000 to 2000 spans 87 columns, 9000 to
  // 10000 only 11. The last tick, 588, lies beyond the 563 columns, so the result is not limited
  // to the width.
  const int x[] = {69, 99, 125, 147, 167, 185, 201, 215, 229, 241, 328, 380, 416, 443, 465, 483, 497, 510, 521, 588};
  for (int i = 0; i < 20; ++i) EXPECT_EQ(eq_tick_x(kColumns, f[i]), x[i]) << f[i];
}

TEST(VisIrBars, ColoursDeepenUpwards) {
  // From 2 to 50 red and blue rise by 12 and green by 8.
  EXPECT_EQ(ir_bar_colour(2).r, 154);
  EXPECT_EQ(ir_bar_colour(2).g, 195);
  EXPECT_EQ(ir_bar_colour(2).b, 79);
  EXPECT_EQ(ir_bar_colour(50).r, 166);
  EXPECT_EQ(ir_bar_colour(50).g, 203);
  EXPECT_EQ(ir_bar_colour(50).b, 91);
}

}  // namespace
