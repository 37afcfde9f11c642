// Readout texts: the formatters on their own, and what each parameter's
// readout shows for a stored value.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "editor/formatters.h"
#include "editor/readouts.h"
#include "plugin/plugin_effect.h"
#include "plugin/programs.h"

namespace {

// The buffer is filled with x's first, so a formatter that writes no text or no terminator shows
// up as stray x's.
std::string text_of(StringConvert f, float x) {
  char text[kReadoutTextSize];
  std::memset(text, 'x', sizeof text);
  f(x, text);
  return text;
}

// The unit is chosen before rounding: 999.6 is below 1000, so it stays in Hz and prints as "1000
// Hz". -3.25 is an exact tie and goes to the even digit, -3.2. Times lose their sign.
TEST(Formatters, TextsAtTheirEdges) {
  struct Case {
    StringConvert f;
    float x;
    const char* text;
  } cases[] = {
      {&format_frequency, 999.6f, "1000 Hz"},
      {&format_frequency, 1000.0f, "1.0 kHz"},
      {&format_frequency, 20.0f, "20 Hz"},
      {&format_frequency, 22050.0f, "22.0 kHz"},  // single precision, as the value is
      {&format_ms_as_seconds, -250.0f, "0.250s"},
      {&format_ms_as_seconds, 500.0f, "0.500s"},
      {&format_q, 1.0f, "Q = 1.0"},
      {&format_db, -3.25f, "-3.2 dB"},
      {&format_percent, 0.5f, "50%"},
      {&format_percent, 1.5f, "150%"},
      {&format_gain_db, 0.00001f, "-oo dB"},  // the float lies just below the threshold
      {&format_gain_db, 1.0f, "0.0 dB"},
      {&format_level_db, 0.001f, "-60.0 dB"},  // the float lies just above it
      {&format_level_db, 0.0f, "-oo dB"},
      {&format_norm_gain, 0.0f, "Off"},
      {&format_norm_gain, 1.0f, "0.0 dB"},
      {&format_norm_gain, 2.0f, "6.0 dB"},
      {&format_empty, 3.0f, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(text_of(c.f, c.x), c.text) << c.x;
}

// Converting NaN or an out-of-range value to int is undefined in C++, hence the saturating
// conversion. Written out, the largest float has 39 digits before the point, and its text must
// still stay under 64 characters.
TEST(Formatters, NonFiniteValuesGiveBoundedTexts) {
  const float odd[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                       -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::max(),
                       -std::numeric_limits<float>::max()};
  const StringConvert all[] = {&format_percent,  &format_ms_as_seconds, &format_frequency, &format_db,
                               &format_q,        &format_level_db,      &format_norm_gain, &format_gain_db};
  for (StringConvert f : all)
    for (float x : odd) {
      std::string t = text_of(f, x);
      EXPECT_LT(t.size(), 64u) << x;
      EXPECT_FALSE(t.empty()) << x;
    }
  EXPECT_EQ(text_of(&format_percent, std::numeric_limits<float>::quiet_NaN()), "0%");
  EXPECT_EQ(saturating_trunc(1e300), std::numeric_limits<int>::max());
  EXPECT_EQ(saturating_trunc(-1e300), std::numeric_limits<int>::min());
  // Truncation goes towards zero; rounding down would give -3.
  EXPECT_EQ(saturating_trunc(-2.9), -2);
}

class Readouts : public ::testing::Test {
 protected:
  // Takes the same two steps for each parameter: readout_value turns the stored value into the
  // formatter's unit, then the formatter prints it. A null formatter fails the test but is not
  // called.
  std::string readout(int index, float v) {
    StringConvert f = readout_format(effect, index);
    EXPECT_NE(f, nullptr) << index;
    return f ? text_of(f, readout_value(effect, index, v)) : "";
  }
  CPluginEffect effect{nullptr};
};

// Gains follow 70 * v - 60 dB: 0.5 gives -25 and 6/7 gives 0. At 1/70 that would be -59, but the
// readout already shows "-oo dB". Length is 50 + 100 * v percent, and sustain is a plain factor,
// so 0.5 is -6.0 dB.
TEST_F(Readouts, GainsNormalisationLengthAndSustain) {
  struct Case {
    float v;
    const char* text;
  } gains[] = {{0.0f, "-oo dB"},        {1.0f / 70.0f, "-oo dB"}, {2.0f / 70.0f, "-58.0 dB"},
               {0.5f, "-25.0 dB"},      {6.0f / 7.0f, "0.0 dB"},  {1.0f, "10.0 dB"}};
  for (int index : {kDryGain, kIrGain1})
    for (const Case& c : gains) EXPECT_EQ(readout(index, c.v), c.text) << index << " " << c.v;

  effect.ir_normalisation_gain = 2.0f;
  EXPECT_EQ(readout(kIrNorm1, 0.0f), "Off");
  EXPECT_EQ(readout(kIrNorm1, 1.0f), "6.0 dB");
  effect.ir_normalisation_gain = 1.0f;
  EXPECT_EQ(readout(kIrNorm1, 1.0f), "0.0 dB");

  EXPECT_EQ(readout(kLength1, 0.0f), "50%");
  EXPECT_EQ(readout(kLength1, 0.25f), "75%");
  EXPECT_EQ(readout(kLength1, 0.5f), "100%");
  EXPECT_EQ(readout(kLength1, 1.0f), "150%");

  EXPECT_EQ(readout(kSustain1, 0.0f), "-oo dB");
  EXPECT_EQ(readout(kSustain1, 0.5f), "-6.0 dB");
  EXPECT_EQ(readout(kSustain1, 1.0f), "0.0 dB");
  EXPECT_EQ(readout(kSustain1, 0.001f), "-60.0 dB");
}

TEST_F(Readouts, TimesFollowTheIrLengths) {
  EXPECT_EQ(readout(kPreDelay1, 1.0f), "0.500s");
  EXPECT_EQ(readout(kPreDelay1, 0.5f), "0.250s");
  for (int index : {kCropStart1, kCropEnd1, kAttack1, kDecay1, kHold1, kRelease1})
    EXPECT_EQ(readout(index, 0.7f), "0.000s") << index;  // no IR loaded
  effect.ir_length_ms = 2000;
  effect.ir_uncropped_length_ms = 3000;
  EXPECT_EQ(readout(kAttack1, 0.5f), "0.500s");
  EXPECT_EQ(readout(kRelease1, 1.0f), "2.000s");
  EXPECT_EQ(readout(kCropEnd1, 1.0f), "3.000s");
  EXPECT_EQ(readout(kCropStart1, 0.5f), "0.750s");
}

// Values are clamped before they are squared; otherwise -1 would read as 2.000s instead of 0.000s.
TEST_F(Readouts, ValuesOutsideTheRangeShowWhatIsUsed) {
  effect.ir_length_ms = 2000;
  EXPECT_EQ(readout(kAttack1, 7.0f), "2.000s");
  EXPECT_EQ(readout(kAttack1, -1.0f), "0.000s");
  EXPECT_EQ(readout(kDryGain, std::numeric_limits<float>::quiet_NaN()), "0.0 dB");  // the default
  EXPECT_EQ(readout(kLength1, std::numeric_limits<float>::infinity()), "150%");
}

// Band readouts come from the unit and ignore v: 0.0 is passed throughout, yet the frequency reads
// 395 Hz.
TEST_F(Readouts, BandsShowWhatTheirLeftUnitHolds) {
  // The default program at 44.1 kHz.
  for (int b = 0; b < kNumEqBands; ++b)
    for (int i = 0; i < 5; ++i) effect.setParameter(kFirstBandParam + 5 * b + i, effect.getParameter(kFirstBandParam + 5 * b + i));
  EXPECT_EQ(readout(19, 0.0f), "0.0 dB");
  EXPECT_EQ(readout(18, 0.0f), "395 Hz");
  EXPECT_EQ(readout(20, 0.0f), "Q = 1.0");
  EXPECT_STREQ(band_mode_text(effect, 0), "Peak");
  EXPECT_EQ(readout(23, 0.0f), "1.2 kHz");
  EXPECT_EQ(readout(28, 0.0f), "2.8 kHz");
  EXPECT_EQ(readout(33, 0.0f), "7.1 kHz");

  // 17 and 32 are the modes of bands 0 and 3 (16 + 5 * 3 + 1 = 32).
  effect.setParameter(17, 0.5f);
  EXPECT_STREQ(band_mode_text(effect, 0), "Low Cut");
  effect.setParameter(17, 1.0f);
  EXPECT_STREQ(band_mode_text(effect, 0), "L. Shelf");
  effect.setParameter(32, 0.5f);
  EXPECT_STREQ(band_mode_text(effect, 3), "High Cut");
  effect.setParameter(32, 1.0f);
  EXPECT_STREQ(band_mode_text(effect, 3), "H. Shelf");
}

TEST_F(Readouts, AbsentBandUnitsShowEmptyTexts) {
  effect.free_eq_bands();
  for (int b = 0; b < kNumEqBands; ++b) ASSERT_EQ(effect.eq_bands[b][0], nullptr);
  // The formatter is still found for these indices; it is the text that must be empty once the
  // unit is gone.
  for (int index : {18, 19, 20, 38, 39, 40}) EXPECT_EQ(readout(index, 0.5f), "") << index;
  EXPECT_STREQ(band_mode_text(effect, 2), "");
}

TEST(ReadoutTable, WhichParametersHaveReadoutsAndLabels) {
  CPluginEffect effect(nullptr);
  for (int index = 0; index <= kLastParam; ++index) {
    // In a band, offsets 0 (on/off) and 1 (mode) have no readout. The index >= 16 test is needed
    // because the remainder of a negative number is never positive, so lower indices would all
    // match <= 1.
    bool expected = !(index == kReverbMix1 || index == kIrOnOff1 || index == kIrBal1 || index == kFilters ||
                      (index >= 16 && (index - 16) % 5 <= 1));
    EXPECT_EQ(has_readout(index), expected) << index;
    EXPECT_EQ(is_band_mode(index), index >= 16 && (index - 16) % 5 == 1) << index;
  }
  // 43 lies past kLastParam and must be turned down, not looked up.
  EXPECT_FALSE(has_readout(43));
  EXPECT_EQ(readout_format(effect, 43), nullptr);
}

}  // namespace
