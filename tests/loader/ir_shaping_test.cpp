/*
 * These tests pin the impulse-response shaping steps sample by sample: stretch rate and predelay
 * length, crop, clip, normalise, envelope, predelay and resample. Most run a table of inputs with
 * hand-computed results through one function, on an IrBuffer filled by make_ir or on a plain
 * vector. The signals are chosen so that errors show: ramps reveal shifted samples, unit impulses
 * reveal misalignment, and sines and constants reveal gain and filtering. Functions that change
 * the length do so through a frames argument passed in and out, so it is set afresh before each
 * call.
 */
#include "impulse/ir_shaping.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "platform/os/fault_injection.h"
#include "tests/loader/sndfile_fixtures.h"

namespace {

using impulse::IrBuffer;

// Capacity must be at least the length of the longer vector, as the copies are not bounded.
// Samples past the given ones are not written here, and several tests count on them reading 0.0,
// for instance the empty right channel of the DC check.
IrBuffer make_ir(int capacity, const std::vector<float>& left, const std::vector<float>& right) {
  IrBuffer ir;
  // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function that
  // returns void.
  EXPECT_TRUE(ir.allocate(capacity));
  for (size_t i = 0; i < left.size(); ++i) ir.channels[0][i] = left[i];
  for (size_t i = 0; i < right.size(); ++i) ir.channels[1][i] = right[i];
  return ir;
}

// Sample i holds scale * (i + 1), so no sample is zero and a value tells which index it came from.
// The lengths used here stay far below 2^24, so the floats are exact and can be compared with ==.
std::vector<float> ramp(int n, float scale = 1.0f) {
  std::vector<float> v(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) v[static_cast<size_t>(i)] = scale * static_cast<float>(i + 1);
  return v;
}

TEST(StretchAndPredelay, RatesAndDelaysFromNormalisedValues) {
  struct Row {
    float value;
    int sr;
    int stretch;
    bool applies;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The expected rate is (0.5 + value) * sr, rounded down to a multiple of 32: 0.25 at 44100 gives
  // 33075, then 33056. The middle value 0.5 at 44100 gives 44096, which differs from the sample
  // rate and must still count as no stretch.
  for (const Row& r : {Row{0.0f, 44100, 22048, true}, Row{0.25f, 44100, 33056, true}, Row{0.5f, 44100, 44096, false},
                       Row{0.75f, 44100, 55104, true}, Row{1.0f, 44100, 66144, true}, Row{0.0f, 48000, 24000, true},
                       Row{0.5f, 48000, 48000, false}, Row{1.0f, 96000, 144000, true},
                       // hostile values are clamped (NaN is the default, 0.5)
                       Row{-100.0f, 48000, 24000, true}, Row{1e20f, 48000, 72000, true}, Row{nan, 48000, 48000, false}}) {
    const int s = impulse::ir_stretch_rate(r.value, r.sr);
    EXPECT_EQ(s, r.stretch) << r.value << " at " << r.sr;
    EXPECT_EQ(impulse::ir_stretch_applies(s, r.sr), r.applies) << r.value << " at " << r.sr;
  }
  struct Delay {
    float value;
    int sr;
    int samples;
  };
  // Full scale is half a second, so 0.5 at 44100 gives 11025 samples. Values are clamped to 0..1,
  // and NaN means no delay here, unlike the stretch, where it means the middle value.
  for (const Delay& d : {Delay{1.0f, 44100, 22050}, Delay{0.5f, 44100, 11025}, Delay{1.0f, 48000, 24000},
                         Delay{0.0f, 48000, 0}, Delay{-3.0f, 48000, 0}, Delay{1e30f, 192000, 96000}, Delay{nan, 48000, 0}}) {
    EXPECT_EQ(impulse::ir_predelay_samples(d.value, d.sr), d.samples) << d.value << " at " << d.sr;
  }
}

TEST(CropIr, KeepsTheRangeAndTheMinimumLength) {
  struct Row {
    float start, end;
    int frames;
    int keep_from;      // first old sample kept, -1 when silenced
    int kept;           // samples of sound after the crop
    int frames_after;
  };
  // Start and end are fractions of the old length: 0.25 to 0.5625 of 100000 keeps samples 25000 to
  // 56249, which is 31250. A shorter result is reported as 22050 frames, as with the 12500 samples
  // kept from 0.875. An empty or reversed range silences the sound but leaves the frame count
  // alone.
  for (const Row& r : {Row{0.0f, 1.0f, 100000, 0, 100000, 100000}, Row{0.0f, 1.0f, 1000, 0, 1000, 22050},
                       Row{0.5f, 0.5f, 100000, -1, 0, 100000}, Row{0.875f, 1.0f, 100000, 87500, 12500, 22050},
                       Row{0.6f, 0.4f, 100000, -1, 0, 100000}, Row{0.25f, 0.5625f, 100000, 25000, 31250, 31250},
                       // NaN start is 0, NaN end is 1; out-of-range values are clamped
                       Row{std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN(), 50000, 0,
                           50000, 50000},
                       Row{-1.0f, 7.0f, 50000, 0, 50000, 50000}}) {
    // The right channel is the negated ramp, so mixed-up channels would fail on the sign.
    IrBuffer ir = make_ir(200000, ramp(r.frames), ramp(r.frames, -1.0f));
    int frames = r.frames;
    impulse::crop_ir(ir, frames, r.start, r.end);
    EXPECT_EQ(frames, r.frames_after) << r.start << ".." << r.end;
    for (int c = 0; c < 2; ++c) {
      const float sign = c == 0 ? 1.0f : -1.0f;
      // Old sample k held k + 1, so new sample i must hold keep_from + i + 1. Silenced rows have
      // kept = 0 and never use their keep_from of -1.
      for (int i = 0; i < r.kept; ++i) ASSERT_EQ(ir.channels[c][i], sign * static_cast<float>(r.keep_from + i + 1)) << i;
      for (int i = r.kept; i < r.frames; ++i) ASSERT_EQ(ir.channels[c][i], 0.0f) << i;
    }
  }
}

TEST(ClipIr, OnlyValuesAtTheThresholdBecomeFullScale) {
  const float inf = std::numeric_limits<float>::infinity();
  // The threshold is a magnitude of 32768, inclusive: 32767.5 and 1.5 pass unchanged although both
  // exceed full scale, while 32768 and infinity become 1.0 with their sign kept.
  const std::vector<float> in = {1.5f, 40000.0f, 32768.0f, 32767.5f, -32768.0f, -40000.0f, inf, -inf, -1.5f, 0.0f};
  const std::vector<float> out = {1.5f, 1.0f, 1.0f, 32767.5f, -1.0f, -1.0f, 1.0f, -1.0f, -1.5f, 0.0f};
  IrBuffer ir = make_ir(64, in, in);
  ir.channels[0][10] = 50000.0f;  // beyond frames: untouched
  impulse::clip_ir(ir, static_cast<int>(in.size()));
  for (int c = 0; c < 2; ++c)
    for (size_t i = 0; i < in.size(); ++i) EXPECT_EQ(ir.channels[c][i], out[i]) << c << ":" << i;
  EXPECT_EQ(ir.channels[0][10], 50000.0f);
}

TEST(NormaliseIr, CommonGainFromTheLouderChannel) {
  struct Row {
    std::vector<float> left, right;
    float gain;
  };
  // The gain is 1 / peak over both channels, so a peak of 0.8 gives 1.25 even when it is negative.
  // It stops at 1000: a peak of 0.0001 would otherwise ask for 10000. Silence gets gain 1,
  // avoiding a division by zero.
  for (const Row& r : {Row{{0.5f, -0.1f}, {0.25f, 0.1f}, 2.0f}, Row{{0.2f, -0.8f}, {0.1f}, 1.25f},
                       Row{{0.0001f}, {-0.00005f}, 1000.0f}, Row{{0.0f, 0.0f}, {0.5f}, 2.0f},
                       Row{{-0.25f}, {0.0f}, 4.0f}, Row{{0.0f}, {0.0f}, 1.0f}}) {
    IrBuffer ir = make_ir(16, r.left, r.right);
    const float gain = impulse::normalise_ir(ir, 4, 2);
    EXPECT_FLOAT_EQ(gain, r.gain);
    for (size_t i = 0; i < r.left.size(); ++i) EXPECT_FLOAT_EQ(ir.channels[0][i], r.left[i] * r.gain);
    for (size_t i = 0; i < r.right.size(); ++i) EXPECT_FLOAT_EQ(ir.channels[1][i], r.right[i] * r.gain);
  }
}

TEST(ApplyIrEnvelope, StagesSampleBySample) {
  struct Row {
    int length;
    impulse::ir_envelope env;
    std::vector<float> gains;  // expected gain per sample on a buffer of 1.0
  };
  // In the first row, 0.2 of 20 samples makes an attack of A = 4, which rises as (i + 1) / 4 and
  // runs one sample longer, to 1.25. Two samples then fall to the level 0.5, five hold it, four
  // drop to zero, and the rest is silent. In the second row the stages outlast the buffer, so the
  // final fall is cut off at 0.25.
  const std::vector<Row> rows = {
      {20,
       {0.2f, 0.1f, 0.5f, 0.25f, 0.2f},
       {0.25f, 0.5f, 0.75f, 1.0f, 1.25f, 0.75f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.375f, 0.25f, 0.125f, 0.0f, 0.0f,
        0.0f, 0.0f, 0.0f}},
      {8, {0.25f, 0.25f, 0.5f, 0.25f, 0.25f}, {0.5f, 1.0f, 1.5f, 0.75f, 0.5f, 0.5f, 0.5f, 0.25f}},
      {6, {0.0f, 0.0f, 1.0f, 1.0f, 0.0f}, {1, 1, 1, 1, 1, 1}},
      {10, {0.0f, 0.0f, 0.5f, 0.0f, 0.0f}, {1.0f, 0.5f, 0.5f, 0.0f, 0, 0, 0, 0, 0, 0}},
      // a zero-length stage takes one sample from the next one
      {10, {0.1f, 0.0f, 1.0f, 0.0f, 0.2f}, {1.0f, 2.0f, 1.0f, 1.0f, 0.5f, 0, 0, 0, 0, 0}},
      // hostile fractions and levels are clamped
      {4, {-5.0f, 2.0f, -1.0f, 0.0f, 0.0f}, {1.0f, 0.75f, 0.5f, 0.25f}},
      {4, {std::numeric_limits<float>::quiet_NaN(), 0.0f, std::numeric_limits<float>::quiet_NaN(), 1e30f, 0.0f}, {1, 1, 1, 1}},
  };
  for (const Row& r : rows) {
    // One extra element acts as a guard: it must still be 1.0 after the call.
    std::vector<float> x(static_cast<size_t>(r.length) + 1, 1.0f);
    impulse::apply_ir_envelope(x.data(), r.length, r.env);
    for (int i = 0; i < r.length; ++i) EXPECT_FLOAT_EQ(x[static_cast<size_t>(i)], r.gains[static_cast<size_t>(i)]) << r.length << ":" << i;
    EXPECT_EQ(x.back(), 1.0f) << "wrote past the length";
  }
  // The attack overshoots to (A + 1) / A on its last sample.
  std::vector<float> x(1000, 1.0f);
  impulse::apply_ir_envelope(x.data(), 1000, {0.5f, 0.0f, 1.0f, 1.0f, 0.0f});
  // With A = 500 the first gain is 1 / 500, sample 499 reaches 1.0, and sample 500 gets 501 / 500.
  EXPECT_FLOAT_EQ(x[0], 0.002f);
  EXPECT_FLOAT_EQ(x[499], 1.0f);
  EXPECT_FLOAT_EQ(x[500], 1.002f);
  EXPECT_FLOAT_EQ(x[501], 1.0f);
}

TEST(PredelayIr, ShiftsWithinTheBufferOnly) {
  struct Row {
    int frames, delay;
  };
  // The rows cover no delay, a delay one short of the length, equal to it and beyond it, and an
  // empty buffer. Once the delay reaches the length, only zeros remain.
  for (const Row& r : {Row{10, 0}, Row{10, 3}, Row{10, 9}, Row{10, 10}, Row{10, 25}, Row{0, 5}}) {
    // Exactly `frames` floats on the heap, so a write past them is caught.
    std::vector<float> x(static_cast<size_t>(r.frames));
    for (int i = 0; i < r.frames; ++i) x[static_cast<size_t>(i)] = static_cast<float>(i + 1);
    impulse::predelay_ir(x.data(), r.frames, r.delay);
    for (int i = 0; i < r.frames; ++i) {
      // Shifting right by 3 puts the old first sample, 1, at index 3 with zeros before it.
      const float want = i < r.delay ? 0.0f : static_cast<float>(i - r.delay + 1);
      EXPECT_EQ(x[static_cast<size_t>(i)], want) << r.frames << "/" << r.delay << ":" << i;
    }
  }
}

// The phase is computed in double from the index instead of being accumulated, so long signals do
// not drift.
std::vector<float> sine(int n, double freq, double rate, float amp = 1.0f) {
  std::vector<float> v(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) v[static_cast<size_t>(i)] = amp * static_cast<float>(std::sin(2 * M_PI * freq * i / rate));
  return v;
}

TEST(ResampleIr, FrameCountsAndEqualRates) {
  struct Row {
    int in, out, frames, capacity, expected;
  };
  // The count exceeds the plain ratio because the filter's tail is kept: 100000 frames from 44100
  // to 48000 would be about 108844, and 108982 are expected. From 8000 to 200000 the ratio alone
  // gives 75000, so the capacity of 4000 decides.
  for (const Row& r : {Row{44100, 48000, 100000, 228800, 108982}, Row{44100, 22048, 100000, 215536, 50059},
                       Row{48000, 44100, 1000, 66036, 1036}, Row{44100, 44100, 5000, 72036, 5000},
                       // the output never passes the capacity, nor the history a short buffer
                       Row{8000, 200000, 3000, 4000, 4000}, Row{44100, 48000, 10, 64, 64}}) {
    IrBuffer ir = make_ir(r.capacity, sine(r.frames, 300, r.in), sine(r.frames, 500, r.in));
    // Saved to show that equal rates leave the channel pointers in place rather than swapping in
    // new buffers.
    float* const before[2] = {ir.channels[0], ir.channels[1]};
    int frames = r.frames;
    fixtures::BoxRecorder boxes;
    EXPECT_TRUE(impulse::resample_ir(ir, r.in, r.out, frames));
    EXPECT_EQ(frames, r.expected) << r.in << "->" << r.out;
    EXPECT_TRUE(boxes.calls().empty());
    EXPECT_EQ(ir.capacity, r.capacity);
    if (r.in == r.out) {
      EXPECT_EQ(ir.channels[0], before[0]);
      EXPECT_EQ(ir.channels[1], before[1]);
    }
  }
}

TEST(ResampleIr, AlignmentGainAndStopband) {
  // A unit impulse keeps its place in time, also at ratios too irregular
  // for a table of phases, for an IR of a single frame and on the IR's last
  // frame (the tail and its ringing are kept).
  struct Row {
    int in, out, at, frames, peak;
  };
  // The expected peak is at * out / in, rounded to nearest: 2000 * 48000 / 44100 is 2176.87, hence
  // 2177.
  for (const Row& r : {Row{44100, 48000, 1000, 4000, 1088}, Row{44100, 48000, 2000, 4000, 2177},
                       Row{44101, 48000, 1000, 4000, 1088}, Row{96000, 44100, 3000, 4000, 1378},
                       Row{44100, 48000, 0, 1, 0}, Row{44100, 48000, 3999, 4000, 4353},
                       Row{96000, 44100, 3999, 4000, 1837}}) {
    IrBuffer ir = make_ir(8192, {}, {});
    ir.channels[0][r.at] = 1.0f;
    ir.channels[1][r.at] = -1.0f;
    int frames = r.frames;
    ASSERT_TRUE(impulse::resample_ir(ir, r.in, r.out, frames));
    int best = 0;
    for (int i = 0; i < frames; ++i)
      if (std::fabs(ir.channels[0][i]) > std::fabs(ir.channels[0][best])) best = i;
    EXPECT_EQ(best, r.peak) << r.in << "->" << r.out << " at " << r.at;
    // Lowering the rate also lowers an impulse's peak, roughly by the rate ratio. From 96000 to
    // 44100 that ratio is about 0.46, so the bound sits below it.
    EXPECT_GT(ir.channels[0][best], 0.4f);
    // Exact equality holds only if both channels go through the same arithmetic, differing in sign
    // alone.
    EXPECT_EQ(ir.channels[1][best], -ir.channels[0][best]);
  }
  int frames = 0;

  // DC reads 0.98 away from the ends; the channels do not leak into each other.
  IrBuffer dc = make_ir(40000, std::vector<float>(20000, 1.0f), {});
  frames = 20000;
  ASSERT_TRUE(impulse::resample_ir(dc, 48000, 44100, frames));
  // At 48000 to 44100 the filter phase repeats every 147 outputs. The step of 97 shares no factor
  // with 147, so the 145 samples checked all fall on different phases.
  for (int i = 2000; i < 16000; i += 97) {
    ASSERT_NEAR(dc.channels[0][i], 0.98f, 1e-3f) << i;
    ASSERT_EQ(dc.channels[1][i], 0.0f) << i;
  }

  // 15 kHz lies above the new band edge (0.95 x 11024 Hz) and is removed;
  // 1 kHz passes at 0.98.
  IrBuffer tones = make_ir(60000, sine(30000, 15000, 44100), sine(30000, 1000, 44100));
  frames = 30000;
  ASSERT_TRUE(impulse::resample_ir(tones, 44100, 22048, frames));
  float high = 0.0f, low = 0.0f;
  // The sines start and stop abruptly, which spreads energy over all frequencies near the ends, so
  // 1000 samples are skipped on each side.
  for (int i = 1000; i < frames - 1000; ++i) {
    high = std::max(high, std::fabs(tones.channels[0][i]));
    low = std::max(low, std::fabs(tones.channels[1][i]));
  }
  // -70 dB is an amplitude of about 0.0003. An exact zero would give minus infinity and pass as
  // well.
  EXPECT_LT(20 * std::log10(high), -70.0f);
  EXPECT_NEAR(low, 0.98f, 0.01f);
}

TEST(ResampleIr, FailureLeavesBothChannelsAsTheyWere) {
  struct Row {
    int in, out;
    // The number of allocations that succeed before one fails: 0 fails the first, 4 the fifth.
    int alloc_skip;  // -1: no allocation fault
    const char* message;
  };
  for (const Row& r : {Row{44100, 0, -1, "Resample init error"}, Row{-5, 48000, -1, "Resample init error"},
                       // the resampler's set-up takes the first two allocations
                       Row{44100, 48000, 0, "Resample init error"}, Row{44100, 48000, 1, "Resample init error"},
                       Row{44100, 48000, 2, "malloc error on tmp_samples"},
                       Row{44100, 48000, 4, "malloc error on tmp_samples"}}) {
    os::FaultScope faults;
    const std::vector<float> left = ramp(3000), right = ramp(3000, -0.5f);
    IrBuffer ir = make_ir(8000, left, right);
    float* const before[2] = {ir.channels[0], ir.channels[1]};
    // Set only after the input is built, so that building it cannot use up the fault.
    if (r.alloc_skip >= 0) os::inject_fault(os::Fault::Allocation, 1, r.alloc_skip);
    int frames = 3000;
    fixtures::BoxRecorder boxes;
    EXPECT_FALSE(impulse::resample_ir(ir, r.in, r.out, frames));
    // Fatal, because the checks below index the first call.
    ASSERT_EQ(boxes.calls().size(), 1u);
    EXPECT_EQ(boxes.calls()[0].text, r.message);
    EXPECT_EQ(boxes.calls()[0].title, "Orvel Hampton: Tolvenarium KS");
    EXPECT_EQ(boxes.calls()[0].style, os::MB_SETFOREGROUND | os::MB_ICONERROR);
    EXPECT_EQ(boxes.calls()[0].owner, nullptr);
    EXPECT_EQ(frames, 3000);
    EXPECT_EQ(ir.channels[0], before[0]);
    EXPECT_EQ(ir.channels[1], before[1]);
    // The whole capacity is compared, not just the 3000 frames, so stray output written behind the
    // sound is noticed too.
    for (int i = 0; i < 8000; ++i) {
      ASSERT_EQ(ir.channels[0][i], i < 3000 ? left[static_cast<size_t>(i)] : 0.0f) << i;
      ASSERT_EQ(ir.channels[1][i], i < 3000 ? right[static_cast<size_t>(i)] : 0.0f) << i;
    }
  }
}

}  // namespace
