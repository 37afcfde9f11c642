/*
 * Tests the plugin's parameters as the host sees them: names, labels and displayed text, and what
 * a write sets in motion. A write may store a value in the current program, reconfigure a filter
 * band, request a new IR pass and notify the editor; the test effect exposes the flags and records
 * the calls. Cases prepare the program directly, clear the logs, make one call and inspect the
 * result. The last tests check the value mappings and the state of a newly built effect.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "plugin/value_helpers.h"
#include "test_effect.h"

using testing_support::TestEffect;

namespace {

TEST(ParameterTable, NamesAndLabelsAreCutToEightCharacters) {
  TestEffect effect;
  struct Case {
    VstInt32 index;
    const char* name;  // null: the buffer stays untouched
    const char* label;
  };
  // Filter parameters start at 16, five per band: 28 = 16 + 5 * 2 + 2 is the frequency of the
  // third band, and 40 is the last entry of the fifth.
  const Case cases[] = {
      {0, "DryGain", "dB"},    {1, "ReverbMi", "%"},   {2, "IROnOff1", "state"}, {3, "IRNorm1", "dB"},
      {4, "IRGain1", "dB"},    {5, "IRBal1", "amt"},   {6, "Length1", "%"},      {7, "CropStrt", "ms"},
      {8, "CropEnd1", "ms"},   {9, "PreDelay", "ms"},  {10, "Attack1", "ms"},    {11, "Decay1", "ms"},
      {12, "Sustain1", "dB"},  {13, "Hold1", "ms"},    {14, "Release1", "ms"},   {15, "Filters", "state"},
      {16, "Filter#1", "state"}, {17, "Mode #1", "type"}, {18, "Freq #1", "Hz"}, {19, "Gain #1", "dB"},
      {20, "Q #1", "amt"},     {28, "Freq #3", "Hz"},  {36, "Filter#5", "state"}, {40, "Q #5", "amt"},
      {41, nullptr, nullptr},  {43, nullptr, nullptr}, {-1, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    for (bool label : {false, true}) {
      unsigned char buf[16];
      // The fill pattern makes each written byte visible, including a stray terminator.
      std::memset(buf, 0xAA, sizeof buf);
      char* text = reinterpret_cast<char*>(buf);
      if (label)
        effect.getParameterLabel(c.index, text);
      else
        effect.getParameterName(c.index, text);
      const char* expected = label ? c.label : c.name;
      if (expected == nullptr) {
        for (unsigned char b : buf) EXPECT_EQ(b, 0xAA) << c.index;
        continue;
      }
      EXPECT_STREQ(text, expected) << c.index;
      // The rest of the first nine bytes must be zero: after "dB", bytes 2 to 8.
      for (std::size_t i = std::strlen(expected); i <= 8; ++i) EXPECT_EQ(buf[i], 0) << c.index << " byte " << i;
      EXPECT_EQ(buf[9], 0xAA) << c.index;  // nine bytes at most
    }
  }
}

TEST(ParameterTable, DisplaysFollowTheValueAndThePreparedIr) {
  struct Case {
    VstInt32 index;
    float value;
    const char* text;
  };
  // Text is cut to eight characters, sign and point included. Gains run from -60 to 10 dB, so 0.5
  // shows -25, while 0.02 gives -58.6, below the -58 floor, and shows as -oo. Index 6 drops the
  // fraction: 0.57f lies just under 0.57, so 50 + 56 shows 106. Index 9 does the same, turning
  // 499.5 into 499.
  const Case cases[] = {
      {2, 0.0f, "Off"},         {2, 1e-7f, "On"},        {15, 0.0f, "Off"},        {15, 0.3f, "On"},
      {3, 0.0f, "Off"},         {3, 1.0f, "6.020600"},   {0, 0.0f, "-oo"},         {4, 0.02f, "-oo"},
      {12, 0.0f, "-oo"},        {12, 0.5f, "-6.02060"},  {0, 60.0f / 70.0f, "0.000000"}, {0, 1.0f, "10.00000"},
      {4, 0.5f, "-25.0000"},    {6, 0.5f, "100.0000"},   {6, 0.0f, "50.00000"},    {6, 1.0f, "150.0000"},
      {6, 0.57f, "106.0000"},   {9, 1.0f, "500.0000"},   {9, 0.3f, "150.0000"},    {9, 0.999f, "499.0000"},
      {1, 0.5f, "50.00000"},    {5, 0.255f, "25.00000"}, {7, 0.5f, "500.0000"},    {8, 1.0f, "2000.000"},
      {10, 0.5f, "250.0000"},   {11, 0.25f, "62.50000"}, {13, 0.3f, "90.00000"},  {14, 1.0f, "1000.000"},  {18, 0.5f, "1810.094"},   {40, 0.5f, "1.000000"},
      // Gains use the value clamped to [0, 1], NaN as the default (0 dB).
      {0, 2.0f, "10.00000"},    {0, -1.0f, "-oo"},       {0, NAN, "0.000000"},
  };
  TestEffect effect;
  effect.ir_length_ms = 1000;
  effect.ir_uncropped_length_ms = 2000;
  // A gain of 2 is 20 * log10(2) = 6.0206 dB, the text expected for index 3 at 1.
  effect.ir_normalisation_gain = 2.0f;
  for (const Case& c : cases) {
    effect.setParameter(c.index, c.value);
    char text[16];
    // Filled with a non-zero byte, so the display call has to write its own terminator.
    std::memset(text, 0x55, sizeof text);
    effect.getParameterDisplay(c.index, text);
    EXPECT_STREQ(text, c.text) << c.index << " = " << c.value;
  }
  char text[16] = {'x', 'y', 'z', 0};
  // This index has no text, so the buffer must keep its contents.
  effect.getParameterDisplay(43, text);
  EXPECT_STREQ(text, "xyz");

  // Locked: displays are still answered, values read as 0.
  effect.processing_enabled = false;
  effect.getParameterDisplay(6, text);
  EXPECT_STRNE(text, "xyz");
  for (int i = 0; i < kNumParams; ++i) EXPECT_EQ(effect.getParameter(i), 0.0f) << i;
}

// Compares floats by their bytes: 0 and -0 differ, and a NaN equals itself, neither of which holds
// with ==.
std::uint32_t bits_of(float f) {
  std::uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

TEST(ParameterRequests, WhoAsksForANewIrPass) {
  struct Case {
    const char* what;
    VstInt32 index;
    float value;
    float filters;  // "Filters" before the call
    bool locked;
    bool in_set_program;
    bool stored;
    bool request;
    bool reload;
    int band;  // reconfigured band, -1 none
    bool editor_told;
  };
  const float nan = NAN;
  // A request needs a stored value whose bytes change, on a parameter that the IR pass uses,
  // outside setProgram and with the effect unlocked. Band values also need Filters on, yet their
  // band is reconfigured even when the value is the same. Index 43 is the exception: it stores
  // nothing but raises both the request and the reload.
  const Case cases[] = {
      {"Length1 new value", 6, 0.7f, 0, false, false, true, true, false, -1, true},
      {"Length1 same value", 6, 0.5f, 0, false, false, true, false, false, -1, true},
      {"IROnOff1 same value", 2, 1.0f, 0, false, false, true, false, false, -1, true},
      {"IROnOff1 new value (real time)", 2, 0.0f, 0, false, false, true, false, false, -1, true},
      {"DryGain new value (real time)", 0, 0.1f, 0, false, false, true, false, false, -1, true},
      {"ReverbMix1 new value (stored only)", 1, 0.9f, 0, false, false, true, false, false, -1, true},
      {"IRBal1 new value (stored only)", 5, 0.9f, 0, false, false, true, false, false, -1, true},
      {"IRNorm1 new value", 3, 0.0f, 0, false, false, true, true, false, -1, true},
      {"PreDelay1 new value", 9, 0.2f, 0, false, false, true, true, false, -1, true},
      {"Filters 0 to 1", 15, 1.0f, 0, false, false, true, true, false, -1, true},
      {"CropStrt1 0 to -0 (bytes differ)", 7, -0.0f, 0, false, false, true, true, false, -1, true},
      {"Length1 NaN, stored as it is", 6, nan, 0, false, false, true, true, false, -1, true},
      {"Freq #3 new, Filters off", 28, 0.1f, 0, false, false, true, false, false, 2, true},
      {"Freq #3 new, Filters on", 28, 0.1f, 1, false, false, true, true, false, 2, true},
      {"Freq #3 same, Filters on", 28, 0.6f, 1, false, false, true, false, false, 2, true},
      {"Q #5 new, Filters on", 40, 0.9f, 1, false, false, true, true, false, 4, true},
      {"hidden index 43", 43, 0.25f, 0, false, false, false, true, true, -1, true},
      {"index 41", 41, 0.25f, 0, false, false, false, false, false, -1, true},
      {"negative index", -3, 0.25f, 0, false, false, false, false, false, -1, true},
      {"locked", 6, 0.7f, 0, true, false, false, false, false, -1, false},
      {"locked, index 43", 43, 0.7f, 0, true, false, false, false, false, -1, false},
      {"during setProgram", 6, 0.7f, 0, false, true, true, false, false, -1, true},
      {"during setProgram, band", 28, 0.1f, 1, false, true, true, false, false, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new effect for each case, because a raised request flag would otherwise carry over into
    // the next one.
    TestEffect effect;
    // Written straight into the program, not through setParameter, so that the preparation itself
    // raises no request.
    effect.programs[0].set_value(kFilters, c.filters);
    CPluginProgram before = effect.programs[0];
    effect.clear_logs();
    effect.processing_enabled = !c.locked;
    effect.in_set_program = c.in_set_program;

    effect.setParameter(c.index, c.value);

    if (c.stored) {
      EXPECT_EQ(bits_of(effect.programs[0].get_value(c.index)), bits_of(c.value));
    } else {
      // Comparing the whole program also catches a write that landed on another parameter.
      EXPECT_EQ(std::memcmp(&before, effect.programs, sizeof before), 0);
    }
    EXPECT_EQ(effect.ir_change_requested.load(), c.request);
    EXPECT_EQ(effect.reload_ir_requested.load(), c.reload);
    // Bands count from zero: index 28 gives (28 - 16) / 5 = 2, and index 40 gives 4.
    EXPECT_EQ(effect.configured_bands, c.band < 0 ? std::vector<int>{} : std::vector<int>{c.band});
    // Stops here on a mismatch, since the first entry is read next.
    ASSERT_EQ(effect.editor_calls.size(), c.editor_told ? 1u : 0u);
    if (c.editor_told) {
      EXPECT_EQ(effect.editor_calls[0].index, c.index);
      EXPECT_EQ(bits_of(effect.editor_calls[0].value), bits_of(c.value));
      // The request is raised before the editor hears of the change.
      EXPECT_EQ(effect.editor_calls[0].ir_change_requested, c.request);
    }
    // Unlocked again, so that the 0 read next comes from the index having no value and not from
    // the lock.
    effect.processing_enabled = true;
    EXPECT_EQ(effect.getParameter(41), 0.0f);
  }
}

TEST(ParameterRequests, RefreshTellsTheEditorWithoutStoring) {
  TestEffect effect;
  // A value set by hand shows that the editor receives what the program holds.
  effect.programs[0].set_value(kCropEnd1, 0.8f);
  CPluginProgram before = effect.programs[0];
  effect.clear_logs();
  effect.refresh_ir_dependent_parameters();
  std::vector<VstInt32> order;
  for (const auto& call : effect.editor_calls) {
    order.push_back(call.index);
    EXPECT_EQ(call.value, effect.programs[0].get_value(call.index));
  }
  // The sequence is part of the check: crop end goes before crop start, and index 3 comes last.
  EXPECT_EQ(order, (std::vector<VstInt32>{8, 7, 9, 10, 11, 12, 13, 14, 3}));
  EXPECT_EQ(std::memcmp(&before, effect.programs, sizeof before), 0);
  EXPECT_FALSE(effect.ir_change_requested);

  // Without this the nine calls of the first refresh would still be in the log.
  effect.clear_logs();
  effect.processing_enabled = false;
  effect.refresh_ir_dependent_parameters();
  EXPECT_TRUE(effect.editor_calls.empty());
}

TEST(ValueHelpers, MappingsAtTheirSampleValues) {
  // At 0 the line gives -60 dB, below the -58 floor, so the result is -10000, which the next
  // mapping turns into a gain of exactly 0.
  EXPECT_EQ(lerp_with_floor(0.0f, 10.0f, -60.0f, -58.0f), -10000.0f);
  EXPECT_EQ(db_to_gain(-10000.0f), 0.0f);
  EXPECT_EQ(lerp_with_floor(1.0f, 10.0f, -60.0f, -58.0f), 10.0f);
  EXPECT_FLOAT_EQ(db_to_gain(10.0f), 3.1622777f);
  // The upper end comes before the lower one: (-25 + 60) / 70 = 0.5.
  EXPECT_EQ(inverse_lerp(-25.0f, 10.0f, -60.0f), 0.5f);
  // Checked to the bit because the gain made from this value must be exactly 1 on the next line.
  EXPECT_EQ(bits_of(inverse_lerp(0.0f, 10.0f, -60.0f)), 0x3F5B6DB7u);
  EXPECT_EQ(parameter_gain(inverse_lerp(0.0f, 10.0f, -60.0f), 0.5f), 1.0f);
  EXPECT_FLOAT_EQ(parameter_gain(2.0f / 70.0f, 0.5f), 0.00125892542f);  // -58 dB, the lowest audible
  // Half way is -25 dB, and 10 to the power -25 / 20 is about 0.0562.
  EXPECT_FLOAT_EQ(parameter_gain(0.5f, 0.5f), 0.0562341325f);
  // NaN takes the default passed as second argument, while numbers outside 0 to 1 go to the nearer
  // end.
  EXPECT_EQ(normalised_for_use(NAN, 0.25f), 0.25f);
  EXPECT_EQ(normalised_for_use(7.0f, 0.25f), 1.0f);
  EXPECT_EQ(normalised_for_use(-7.0f, 0.25f), 0.0f);
}

TEST(EffectInstance, StartsReadyAtItsStartValues) {
  TestEffect effect(true);
  EXPECT_TRUE(effect.processing_enabled);
  EXPECT_TRUE(effect.sndfile_library_ok);
  EXPECT_TRUE(effect.reload_ir_requested);  // the first IR pass reads the file
  EXPECT_FALSE(effect.ir_change_requested);
  EXPECT_FALSE(effect.in_set_program);
  EXPECT_EQ(effect.current(), 0);
  // The index and the pointer to the current program are held separately and must both name the
  // first program.
  EXPECT_EQ(effect.current_program.load(), effect.programs);
  EXPECT_EQ(effect.get_sample_rate_int(), 44100);
  EXPECT_EQ(effect.work_buffer_samples, 16384);
  EXPECT_EQ(effect.num_vst_channels, 2);
  EXPECT_EQ(effect.ir_normalisation_gain.load(), 1.0f);
  EXPECT_EQ(effect.ir_thread_saved_priority, 0);  // normal, before it was lowered
  EXPECT_EQ(effect.eq_anti_alias_order, 5);
  EXPECT_NE(effect.ir_thread, nullptr);
  EXPECT_NE(effect.convolution_engine, nullptr);
  EXPECT_EQ(effect.initial_fir_block, nullptr);  // latency 512: no FIR head
  EXPECT_NE(effect.input_copies, nullptr);
  EXPECT_NE(effect.aligned_multistage_outputs, nullptr);
  EXPECT_TRUE(effect.ir1_multichannel_load_ir_buffer.empty());
  for (int k = 0; k < kNumEqBands; ++k) EXPECT_NE(effect.eq_bands[k][0], nullptr);
  EXPECT_FALSE(effect.install_dir.empty());  // read from the machine hive during construction
  // The overview starts flat in both channels; the assertion ends the test at the first other
  // value instead of reporting each column.
  for (int ch = 0; ch < 2; ++ch)
    for (int i = 0; i < kIrOverviewColumns; ++i) ASSERT_EQ(effect.ir_overview[ch][i], 0.0f);
}

}  // namespace
