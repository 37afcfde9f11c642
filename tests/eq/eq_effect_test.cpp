/*
 * Drives the EQ through the whole effect: parameters go in by index, and what comes out is display
 * text, unit state or a filtered buffer. setParameter updates the left unit of a band and its
 * right twin together. A pass works from a snapshot taken earlier, so the order of setParameter,
 * take_eq_snapshot and apply_eq_to_ir decides which settings are heard.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "impulse/eq_unit.h"
#include "plugin/plugin_effect.h"

namespace {

// The buffer is filled with x so that an empty result means the effect wrote an empty string, not
// that it left the text alone. The zero in the last byte bounds the string if no terminator is
// written.
std::string display(CPluginEffect& effect, int index) {
  char text[64];
  std::memset(text, 'x', sizeof text);
  text[63] = 0;
  effect.getParameterDisplay(index, text);
  return text;
}

class EqEffectTest : public ::testing::Test {
 protected:
  std::unique_ptr<CPluginEffect> effect = std::make_unique<CPluginEffect>(nullptr);
};

TEST_F(EqEffectTest, BandTextsAtTheDefaultsAndAfterChanges) {
  // index -> text, with the default program at 44100 Hz.
  struct Row { int index; const char* text; };
  // Five parameters per band start at 16: switch, type, frequency, gain, Q. Index 38 is therefore
  // 16 + 5 * 4 + 2, the frequency of band 5. Numbers fill eight characters, so the decimals shrink
  // as the value grows.
  const Row defaults[] = {
      {16, "On"}, {17, "Peaking"}, {18, "395.4713"}, {19, "0.000000"}, {20, "1.000000"},
      {21, "On"}, {22, "Peaking"}, {23, "1157.061"}, {26, "On"},       {27, "Peaking"},
      {28, "2802.866"}, {33, "7080.567"}, {37, "Peaking"}, {38, "22050.00"}, {40, "1.000000"},
  };
  for (const Row& r : defaults) EXPECT_EQ(display(*effect, r.index), r.text) << r.index;

  // value set -> texts of the band (the display shows what the band uses).
  struct Change { int index; float value; int shown; const char* text; };
  // Rows build on one another, since the effect is kept between them. The last one finds band 1 on
  // LoShelf, and NaN takes it back to Peaking.
  const Change changes[] = {
      {17, 0.5f, 17, "HiPass"},   {17, 1.0f, 17, "LoShelf"},  {22, 0.5f, 22, "HiPass"},
      {27, 1.0f, 27, "Peaking"},  {32, 0.5f, 32, "LoPass"},   {37, 1.0f, 37, "HiShelf"},
      {21, 0.3f, 21, "Off"},      {21, 0.5f, 21, "On"},       {18, 0.0f, 18, "20.00000"},
      {23, 1.0f, 23, "22050.00"}, {29, 1.0f, 29, "20.00000"}, {34, 0.0f, 34, "-20.0000"},
      {40, 0.0f, 40, "0.100000"}, {35, 1.0f, 35, "10.00000"}, {35, -4.0f, 35, "0.100000"},
      {38, std::numeric_limits<float>::quiet_NaN(), 38, "22050.00"},
      {28, std::numeric_limits<float>::quiet_NaN(), 28, "2802.866"},
      {17, std::numeric_limits<float>::quiet_NaN(), 17, "Peaking"},
  };
  for (const Change& c : changes) {
    effect->setParameter(c.index, c.value);
    EXPECT_EQ(display(*effect, c.shown), c.text) << c.index << " = " << c.value;
  }
}

TEST_F(EqEffectTest, UnitsAreBuiltAndTwinsFollowEveryConfiguration) {
  const int kinds[kNumEqBands] = {1, 1, 2, 3, 3};
  for (int b = 0; b < kNumEqBands; ++b) {
    ASSERT_NE(effect->eq_bands[b][0], nullptr);
    ASSERT_NE(effect->eq_bands[b][1], nullptr);
    EXPECT_EQ(effect->eq_bands[b][0]->get_band_kind(), kinds[b]);
    EXPECT_EQ(effect->eq_bands[b][1]->get_band_kind(), kinds[b]);
    EXPECT_FLOAT_EQ(effect->eq_bands[b][0]->get_filter_rate(), 88200.0f);
  }
  EXPECT_EQ(effect->eq_anti_alias_order, 5);
  ASSERT_NE(effect->eq_scratch, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(effect->eq_scratch) % 32, 0u);
  for (int c = 0; c < 2; ++c) {
    ASSERT_NE(effect->eq_anti_alias_states[c], nullptr);
    // An order of 5 means six b and six a taps per channel, with a starting at offset 6.
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(effect->eq_anti_alias_taps[c][i], effect->eq_bands[0][0]->get_anti_alias_b()[i]);
      EXPECT_EQ(effect->eq_anti_alias_taps[c][6 + i], effect->eq_bands[0][0]->get_anti_alias_a()[i]);
    }
  }

  // The last row switches band 5 off, so its twin is expected to hold 1, 0, 0, 0, 0, 0 in the
  // filter's b-first order.
  const float values[][2] = {{18, 0.35f}, {19, 0.9f}, {20, 0.2f}, {17, 1.0f}, {24, 0.1f}, {32, 0.5f}, {36, 0.0f}};
  for (const auto& v : values) {
    effect->setParameter(int(v[0]), v[1]);
    for (int b = 0; b < kNumEqBands; ++b) {
      const float* n = effect->eq_bands[b][0]->get_normalised_coefficients();
      const float tap_order[6] = {n[3], n[4], n[5], n[0], n[1], n[2]};
      for (int i = 0; i < 6; ++i) EXPECT_EQ(effect->eq_bands[b][1]->get_iir_taps()[i], tap_order[i]);
      EXPECT_EQ(effect->eq_bands[b][1]->get_frequency(), effect->eq_bands[b][0]->get_frequency());
      EXPECT_EQ(effect->eq_bands[b][1]->get_enabled(), effect->eq_bands[b][0]->get_enabled());
    }
  }
}

TEST_F(EqEffectTest, PassFollowsTheFiltersSwitchOfItsSnapshot) {
  std::vector<float> left(256, 0.0f), right(256, 0.0f);
  left[3] = 1.0f;
  right[5] = 0.5f;
  float* channels[2] = {left.data(), right.data()};
  const std::vector<float> left_in = left, right_in = right;

  // Taken while the switch is off and used after it is on: the pass must obey the value in the
  // snapshot, not the live parameter.
  EqDesignSnapshot off;
  effect->take_eq_snapshot(off);  // "Filters" defaults to 0
  effect->setParameter(kFilters, 1.0f);
  effect->apply_eq_to_ir(off, channels, 256);
  EXPECT_EQ(left, left_in);
  EXPECT_EQ(right, right_in);

  EqDesignSnapshot on;
  effect->take_eq_snapshot(on);
  EXPECT_EQ(on.filters, 1.0f);
  effect->apply_eq_to_ir(on, channels, 256);
  EXPECT_NE(left, left_in);

  // A band change after the snapshot does not reach a pass over it.
  effect->setParameter(19, 1.0f);
  // An exact match with the first result needs two things: the old design still in the snapshot,
  // and no filter history carried over from the earlier pass.
  std::vector<float> again_l = left_in, again_r = right_in;
  float* again[2] = {again_l.data(), again_r.data()};
  effect->apply_eq_to_ir(on, again, 256);
  EXPECT_EQ(again_l, left);
  EXPECT_EQ(again_r, right);

  EqDesignSnapshot changed;
  effect->take_eq_snapshot(changed);
  std::vector<float> new_l = left_in, new_r = right_in;
  float* fresh[2] = {new_l.data(), new_r.data()};
  effect->apply_eq_to_ir(changed, fresh, 256);
  EXPECT_NE(new_l, left);
}

TEST_F(EqEffectTest, ReadersWithoutUnits) {
  // As after a failed processor check: the units do not exist.
  effect->free_eq_bands();
  for (int index = 16; index <= 40; ++index) {
    effect->setParameter(index, 0.7f);
    EXPECT_EQ(display(*effect, index), "") << index;
  }
  EXPECT_EQ(display(*effect, 15), "Off");
  EqDesignSnapshot designs;
  effect->take_eq_snapshot(designs);
  std::vector<float> left(64, 0.25f), right(64, 0.25f);
  float* channels[2] = {left.data(), right.data()};
  // Forced on so that the pass gets beyond the switch and has to cope with the absent units.
  designs.filters = 1.0f;
  effect->apply_eq_to_ir(designs, channels, 64);
  EXPECT_EQ(left, std::vector<float>(64, 0.25f));
}

}  // namespace
