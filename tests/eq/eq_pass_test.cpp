/*
 * Runs the whole EQ pass without the effect around it: five bands in two channels, an anti-alias
 * filter per channel and shared scratch memory. set_band designs the left unit and copies it to
 * the right one; pass then takes a snapshot and filters both buffers in place. The pass works in
 * blocks of 32 frames at twice the host rate and saturates the signal, so tests of linear
 * behaviour use very small impulses. Repeated passes must not influence one another.
 */
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cmath>
#include <complex>
#include <memory>
#include <vector>

#include "engine/dsp/memory.h"
#include "engine/dsp/iir.h"
#include "impulse/eq_unit.h"

namespace {

// The ten units, two anti-alias filters and scratch, built the way the effect
// builds them, with the bands' kinds 1, 1, 2, 3, 3.
class EqPassFixture : public ::testing::Test {
 protected:
  EqPassFixture() {
    const int kinds[kEqBandCount] = {1, 1, 2, 3, 3};
    for (int b = 0; b < kEqBandCount; ++b)
      for (int c = 0; c < kEqChannelCount; ++c) {
        owned[b][c] = std::make_unique<CEqBandUnit>();
        units[b][c] = owned[b][c].get();
        units[b][c]->set_band_kind(kinds[b]);
      }
    // Bands start switched off at 0 dB, spread over 0.2, 0.4, 0.6, 0.8 and 1.0, so a test hears
    // just the bands it turns on.
    for (int b = 0; b < kEqBandCount; ++b) set_band(b, 0.0f, 0.0f, 0.2f * float(b + 1), 0.5f, 0.5f);
    for (int c = 0; c < kEqChannelCount; ++c) {
      aa_taps[c] = dsp::alloc_floats(kEqAntiAliasTapCount);
      anti_alias[c] = create_anti_alias_filter(*units[0][0], aa_taps[c]);
    }
    scratch = dsp::alloc_floats(kEqScratchFloats);
  }
  ~EqPassFixture() override {
    // The filter state goes before the tap buffer it was created with, so it does not outlive that
    // memory.
    for (int c = 0; c < kEqChannelCount; ++c) {
      dsp::iir_release(anti_alias[c]);
      dsp::aligned_free(aa_taps[c]);
    }
    dsp::aligned_free(scratch);
  }

  // The copy to the twin follows recompute, because it hands over the finished design. Without it
  // the right channel would keep its former settings.
  void set_band(int b, float on, float mode, float freq, float gain, float q, float rate = 44100.0f) {
    CEqBandUnit& left = *units[b][0];
    left.set_sample_rate(rate);
    left.set_enabled_normalised(on);
    left.set_frequency_normalised(freq);
    left.set_gain_normalised(gain);
    left.set_q_normalised(q);
    left.set_type_normalised(mode);
    left.recompute();
    units[b][1]->copy_to_twin(left);
  }

  // Snapshot and pass over two channel buffers of equal length.
  void pass(std::vector<float>& left, std::vector<float>& right, float filters = 1.0f) {
    EqDesignSnapshot designs;
    take_eq_designs(units, filters, designs);
    float* channels[2] = {left.data(), right.data()};
    run_eq_pass(designs, units, anti_alias, scratch, channels, static_cast<int>(left.size()));
  }

  std::unique_ptr<CEqBandUnit> owned[kEqBandCount][kEqChannelCount];
  CEqBandUnit* units[kEqBandCount][kEqChannelCount] = {};
  float* aa_taps[kEqChannelCount] = {};
  dsp::IirState* anti_alias[kEqChannelCount] = {};
  float* scratch = nullptr;
};

std::vector<float> noise(int n, unsigned seed) {
  std::vector<float> v(n);
  for (int i = 0; i < n; ++i) {
    // Unsigned arithmetic wraps, so a seed gives the same sequence each time. The upper 24 bits
    // divided by 2^24 lie in 0 to 1 and are shifted to -0.5 to 0.5, then faded like a decaying
    // impulse response.
    seed = seed * 1664525u + 1013904223u;
    v[i] = (float(seed >> 8) / float(1 << 24) - 0.5f) * std::exp(-float(i) / 300.0f);
  }
  return v;
}

double gain_db_at(const std::vector<float>& h, double cycles_per_sample) {
  std::complex<double> sum = 0.0;
  for (std::size_t n = 0; n < h.size(); ++n)
    sum += double(h[n]) * std::polar(1.0, -2.0 * M_PI * cycles_per_sample * double(n));
  return 20.0 * std::log10(std::abs(sum));
}

TEST_F(EqPassFixture, AntiAliasFilterIsTheFixedChebyshevLowPass) {
  const double b[6] = {0.028173040598630905, 0.14086520671844482, 0.28173041343688965,
                       0.28173041343688965,  0.14086520671844482, 0.028173040598630905};
  const double a[6] = {1.0, -0.9436643123626709, 1.4400171041488647, -0.9628964066505432, 0.5300895571708679,
                       -0.1620086282491684};
  for (int c = 0; c < kEqChannelCount; ++c)
    for (int i = 0; i < 6; ++i) {
      // The index i % kEqBandCount spreads the check over the bands, since they are expected to
      // share one anti-alias design.
      EXPECT_EQ(units[i % kEqBandCount][c]->get_anti_alias_b()[i], float(b[i]));
      EXPECT_EQ(units[i % kEqBandCount][c]->get_anti_alias_a()[i], float(a[i]));
      EXPECT_EQ(aa_taps[c][i], float(b[i]));
      EXPECT_EQ(aa_taps[c][6 + i], float(a[i]));
    }
  // Response in fractions of the doubled rate's Nyquist frequency.
  std::vector<float> h(8192, 0.0f);
  h[0] = 1.0f;
  dsp::iir_filter_inplace(anti_alias[0], h.data(), static_cast<int>(h.size()));
  struct Row { double fraction, db, tolerance; };
  // Fraction 1 is half a cycle per sample, hence the division by 2 below. Fraction 0.5 is the
  // host's own Nyquist frequency, 22050 Hz at 44100, where the loss is still 0.5 dB before the
  // steep fall. At DC both tap sets add up to about 0.9015, which gives 0 dB.
  const Row rows[] = {{0.0, 0.0, 1e-5}, {0.25, -0.363, 0.01}, {0.5, -0.5, 0.01}, {0.55, -10.33, 0.05},
                      {0.6, -21.47, 0.05}, {0.75, -51.2, 0.2}};
  for (const Row& r : rows) EXPECT_NEAR(gain_db_at(h, r.fraction / 2.0), r.db, r.tolerance) << r.fraction;
}

TEST_F(EqPassFixture, BlockEdgesLengthAndFiltersSwitch) {
  struct Row { int frames; float filters; int filtered; };
  // Whole blocks of 32 are filtered and the rest is left as it was: 100 frames give 96, and 31
  // give none. A switch value of 0 or below turns the pass off.
  const Row rows[] = {{100, 1.0f, 96}, {31, 1.0f, 0}, {32, 1.0f, 32}, {0, 1.0f, 0}, {100, 0.0f, 0},
                      {100, -1.0f, 0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.frames);
    std::vector<float> left = noise(r.frames, 1), right = noise(r.frames, 2);
    const std::vector<float> left_in = left, right_in = right;
    set_band(0, 1.0f, 0.0f, 0.3f, 0.9f, 0.5f);
    pass(left, right, r.filters);
    ASSERT_EQ(left.size(), std::size_t(r.frames));
    int changed = 0;
    for (int i = 0; i < r.frames; ++i) {
      if (i >= r.filtered) {
        EXPECT_EQ(left[i], left_in[i]) << i;
        EXPECT_EQ(right[i], right_in[i]) << i;
      } else if (left[i] != left_in[i]) {
        ++changed;
      }
    }
    if (r.filtered > 0) {
      // Some filtered samples may happen to keep their value, so more than half must differ, for
      // example over 48 of 96.
      EXPECT_GT(changed, r.filtered / 2);
    }
  }
}

TEST_F(EqPassFixture, ScaleAndSaturationWithEveryBandOff) {
  // Constant v settles at 2 atan(v / 2); a small impulse leaves at its own level.
  struct Row { float v; float settled; };
  // For v = 1 this is 2 * atan(0.5) = 0.9272952. The right channel gets -v and must mirror the
  // left, as the curve is odd. Sample 4000 is late enough for the filters to have settled.
  const Row rows[] = {{1.0f, 0.9272952f}, {0.1f, 0.0999168f}, {2.0f, 1.5707963f}};
  for (const Row& r : rows) {
    std::vector<float> left(4096, r.v), right(4096, -r.v);
    pass(left, right);
    EXPECT_NEAR(left[4000], r.settled, 2e-5f) << r.v;
    EXPECT_NEAR(right[4000], -r.settled, 2e-5f) << r.v;
  }
  std::vector<float> left(4096, 0.0f), right(4096, 0.0f);
  left[0] = 1e-4f;
  pass(left, right);
  double dc = 0.0;
  // The sum of the output is its gain at DC. At 1e-4 the arctangent is practically a straight
  // line, so the sum must equal the impulse.
  for (float s : left) dc += s;
  EXPECT_NEAR(dc, 1e-4, 1e-9);
}

TEST_F(EqPassFixture, BandShapesTheSmallSignalResponse) {
  // Peaking +20 dB at 1810 Hz: the pass's response, relative to the same
  // pass with the band off, follows the band's biquad.
  auto response = [&](float on) {
    set_band(2, on, 0.0f, 0.5f, 1.0f, 0.5f);
    std::vector<float> left(8192, 0.0f), right(8192, 0.0f);
    left[0] = 1e-3f;
    pass(left, right);
    return left;
  };
  // Subtracting the two curves in dB cancels what both passes share, such as the anti-alias
  // filter. Frequencies are divided by 44100 because the buffers are at the host rate, although
  // the band is designed at 88200.
  const std::vector<float> with = response(1.0f), without = response(0.0f);
  const double f0 = units[2][0]->get_frequency();
  struct Row { double hz, db, tolerance; };
  const Row rows[] = {{f0, 20.0, 0.2}, {100.0, 0.13, 0.05}, {50.0, 0.03, 0.03}};
  for (const Row& r : rows)
    EXPECT_NEAR(gain_db_at(with, r.hz / 44100.0) - gain_db_at(without, r.hz / 44100.0), r.db, r.tolerance) << r.hz;
}

TEST_F(EqPassFixture, SameSettingsSameResultAndChannelsIndependent) {
  set_band(0, 1.0f, 1.0f, 0.2f, 0.8f, 0.6f);
  set_band(2, 1.0f, 0.0f, 0.6f, 0.2f, 0.7f);
  set_band(4, 1.0f, 0.5f, 0.9f, 0.5f, 0.5f);
  const std::vector<float> ir_l = noise(1000, 7), ir_r = noise(1000, 8);

  std::vector<float> first_l = ir_l, first_r = ir_r;
  // The comparisons in this test are exact, so delay lines left over from the 777-frame run in
  // between would show up as a difference.
  pass(first_l, first_r);
  // Something else runs through the filters, then the same pass again.
  std::vector<float> other_l = noise(777, 9), other_r = noise(777, 10);
  pass(other_l, other_r);
  std::vector<float> again_l = ir_l, again_r = ir_r;
  pass(again_l, again_r);
  EXPECT_EQ(first_l, again_l);
  EXPECT_EQ(first_r, again_r);

  // Left's result does not depend on right's content, and the other way round.
  std::vector<float> alone_l = ir_l, silent_r(ir_r.size(), 0.0f);
  pass(alone_l, silent_r);
  EXPECT_EQ(alone_l, first_l);
  std::vector<float> silent_l(ir_l.size(), 0.0f), alone_r = ir_r;
  pass(silent_l, alone_r);
  EXPECT_EQ(alone_r, first_r);

  // A mono IR stays mono after a band is reconfigured between passes.
  set_band(1, 1.0f, 0.5f, 0.4f, 0.3f, 0.4f);
  // Left gets its taps from recompute and right from the copy. Both routes must give bit-equal
  // output, or a mono response would gain a stereo difference.
  std::vector<float> mono_l = ir_l, mono_r = ir_l;
  pass(mono_l, mono_r);
  EXPECT_EQ(mono_l, mono_r);
  EXPECT_NE(mono_l, first_l);
}

TEST_F(EqPassFixture, ARefusedDesignSitsOutInsteadOfRunningEarlierTaps) {
  const std::vector<float> ir = noise(640, 11);
  std::vector<float> off_l = ir, off_r = ir;
  pass(off_l, off_r);  // every band off
  set_band(0, 1.0f, 0.0f, 0.3f, 0.9f, 0.5f);
  std::vector<float> on_l = ir, on_r = ir;
  pass(on_l, on_r);
  // Without a clear difference between on and off, the final comparison would also hold if the
  // earlier taps were still running.
  ASSERT_NE(on_l, off_l);
  // At a host rate of 0 the design is not finite and the filter refuses it.
  set_band(0, 1.0f, 0.0f, 0.3f, 0.9f, 0.5f, 0.0f);
  ASSERT_FALSE(std::isfinite(units[0][0]->get_normalised_coefficients()[3]));
  std::vector<float> refused_l = ir, refused_r = ir;
  pass(refused_l, refused_r);
  EXPECT_EQ(refused_l, off_l);
  EXPECT_EQ(refused_r, off_r);
}

TEST_F(EqPassFixture, PassLeavesDenormalsAreZeroAndFlushToZeroOn) {
  const unsigned saved = _mm_getcsr();
  // Bit 15 (0x8000) is flush-to-zero and bit 6 (0x0040) is denormals-are-zero. Both are cleared
  // first, so finding them set is the doing of the pass, even with its switch at 0. The saved word
  // is put back for the tests that follow.
  _mm_setcsr(saved & ~0x8040u);
  std::vector<float> left(64, 0.5f), right(64, 0.5f);
  pass(left, right, 0.0f);
  EXPECT_EQ(_mm_getcsr() & 0x8040u, 0x8040u);
  _mm_setcsr(saved);
}

}  // namespace
