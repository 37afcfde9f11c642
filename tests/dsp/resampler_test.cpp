#include <cmath>
#include <string>
#include <vector>

#include <fftw3.h>
#include <gtest/gtest.h>

#include "engine/dsp/resampler.h"
#include "platform/os/fault_injection.h"

namespace {

// The IR shaping's settings: 256 taps, roll-off 0.95, alpha 9, history 128,
// gain 0.98, start time 128.
constexpr int kHistory = 128;
constexpr float kGain = 0.98f;

struct Spec {
  Spec(int in, int out) {
    EXPECT_EQ(dsp::resampler_create(&s, in, out, 2 * kHistory, 0.95f, 9.0f, dsp::ResamplerDesign::accurate),
              dsp::Status::ok);
  }
  ~Spec() { dsp::resampler_release(s); }
  dsp::ResamplerSpec* s = nullptr;
};

// kHistory zeros, then a sine of `freq` Hz at `in` Hz.
std::vector<float> delayed_sine(double freq, int in, int n) {
  std::vector<float> x(kHistory + n, 0.0f);
  for (int i = 0; i < n; ++i) x[kHistory + i] = static_cast<float>(std::sin(2 * M_PI * freq * i / in));
  return x;
}

std::vector<float> run(const Spec& spec, const std::vector<float>& x, double start = kHistory, size_t capacity = 0) {
  std::vector<float> y(capacity > 0 ? capacity : x.size() * 3, 0.0f);
  double time = start;
  int produced = -1;
  EXPECT_EQ(dsp::resampler_run(spec.s, x.data(), static_cast<int>(x.size()), y.data(),
                               static_cast<int>(y.size()), kGain, &time, &produced),
            dsp::Status::ok);
  y.resize(produced);
  return y;
}

struct RateCase {
  int in, out;
  double freq;          // a pass-band tone
  double stop_freq;     // a tone the filter must remove (0: none)
};

class ResamplerRates : public ::testing::TestWithParam<RateCase> {};

// Against the ideal output 0.98 * sin(2 pi f k / out): frequency, gain and
// the alignment of output 0 with input sample 128 in one comparison.
TEST_P(ResamplerRates, SineKeepsFrequencyGainAndAlignment) {
  const RateCase c = GetParam();
  Spec spec(c.in, c.out);
  const int n = c.in / 2;
  auto y = run(spec, delayed_sine(c.freq, c.in, n));
  // The window must end inside the source: 128 + k * in / out < 128 + n - 128.
  const int expected_count = static_cast<int>(std::ceil((n - kHistory) * static_cast<double>(c.out) / c.in));
  EXPECT_NEAR(static_cast<int>(y.size()), expected_count, 1);
  // Skip the onset and the end, where the window meets the edges.
  const int margin = 2 * kHistory * c.out / c.in + 4;
  double worst = 0;
  for (int k = margin; k < static_cast<int>(y.size()) - margin; ++k) {
    double want = kGain * std::sin(2 * M_PI * c.freq * k / c.out);
    worst = std::max(worst, std::abs(y[k] - want));
  }
  EXPECT_LT(worst, 5e-5) << "worst deviation from the ideal sine";

  // DC: a constant comes out at exactly the gain (each phase sums to 1).
  std::vector<float> ones(kHistory + 4000, 1.0f);
  std::fill(ones.begin(), ones.begin() + kHistory, 0.0f);
  auto dc = run(spec, ones);
  for (int k = margin; k < static_cast<int>(dc.size()) - margin; ++k) ASSERT_NEAR(dc[k], kGain, 1e-5) << k;

  if (c.stop_freq > 0) {
    auto stop = run(spec, delayed_sine(c.stop_freq, c.in, n));
    double energy = 0;
    int m = 0;
    for (int k = margin; k < static_cast<int>(stop.size()) - margin; ++k, ++m) energy += stop[k] * stop[k];
    double rms = std::sqrt(energy / m);
    EXPECT_LT(20 * std::log10(rms / (kGain / std::sqrt(2.0))), -95.0) << "stop-band leak";
  }
}

INSTANTIATE_TEST_SUITE_P(Rates, ResamplerRates,
                         ::testing::Values(RateCase{44100, 48000, 1000, 0}, RateCase{44100, 48000, 15000, 0},
                                           RateCase{96000, 44100, 1000, 30000},
                                           RateCase{96000, 44100, 18000, 40000},
                                           RateCase{48000, 24000, 5000, 16000}));

double bessel_i0(double x) {
  double sum = 1.0, term = 1.0;
  for (int k = 1; k < 300 && term > sum * 1e-18; ++k) {
    term *= x * x / 4.0 / (static_cast<double>(k) * k);
    sum += term;
  }
  return sum;
}

// Spectrum of y[skip .. skip + M) under a Kaiser window (beta 20, side lobes
// far below anything measured here), in double. Each bin is scaled so that a
// tone of amplitude 1 on a bin reads 1; *lobe_scale turns the sum of squares
// over a tone's lobe into its squared amplitude, wherever it falls between bins.
std::vector<double> windowed_spectrum(const std::vector<float>& y, int skip, int m, double* lobe_scale) {
  std::vector<double> x(static_cast<size_t>(m));
  std::vector<fftw_complex> spectrum(static_cast<size_t>(m / 2 + 1));
  double window_sum = 0, window_energy = 0;
  for (int i = 0; i < m; ++i) {
    const double r = 2.0 * i / (m - 1) - 1.0;
    const double w = bessel_i0(20.0 * std::sqrt(std::max(0.0, 1.0 - r * r))) / bessel_i0(20.0);
    window_sum += w;
    window_energy += w * w;
    x[i] = w * y[skip + i];
  }
  *lobe_scale = window_sum * window_sum / (m * window_energy);
  fftw_plan plan = fftw_plan_dft_r2c_1d(m, x.data(), spectrum.data(), FFTW_ESTIMATE);
  fftw_execute(plan);
  fftw_destroy_plan(plan);
  std::vector<double> magnitude(spectrum.size());
  for (size_t k = 0; k < spectrum.size(); ++k)
    magnitude[k] = std::hypot(spectrum[k][0], spectrum[k][1]) / (0.5 * window_sum);
  return magnitude;
}

struct SpectrumCase {
  int in, out;
  std::vector<double> pass;  // tones that must come through at the gain
  std::vector<double> stop;  // tones past the transition band
};

// Whatever the resampler adds to a pass-band tone (images of the input
// spectrum, aliases, phase-interpolation error) stays 100 dB below it; a
// stop-band tone leaves less than -95 dB of anything; the pass band is flat
// at the gain.
TEST(Resampler, ImagesAndAliasesAreRejected) {
  constexpr int kSize = 16384;
  constexpr int kLobe = 14;  // bins around a tone that belong to it
  const std::vector<SpectrumCase> cases = {
      {44100, 48000, {1000, 7000, 15000, 19000}, {}},
      {96000, 44100, {1000, 10000, 19000}, {23500, 30000, 40000, 47000}},
      {8000, 192000, {300, 1500, 3000, 3400}, {}},
      // 256 taps at 200 kHz: a transition band 4.5 kHz wide around 20.9 kHz
      {200000, 44100, {1000, 10000, 17000}, {25000, 50000, 99000}},
  };
  for (const SpectrumCase& c : cases) {
    Spec spec(c.in, c.out);
    const int n = static_cast<int>(static_cast<double>(kSize + 2048) * c.in / c.out) + 2 * kHistory;
    std::vector<double> tones = c.pass;
    tones.insert(tones.end(), c.stop.begin(), c.stop.end());
    for (size_t t = 0; t < tones.size(); ++t) {
      const bool pass = t < c.pass.size();
      auto y = run(spec, delayed_sine(tones[t], c.in, n), kHistory, static_cast<size_t>(kSize + 2048));
      ASSERT_GE(static_cast<int>(y.size()), kSize + 1024);
      double lobe_scale = 0;
      const auto magnitude = windowed_spectrum(y, static_cast<int>(y.size() - kSize) / 2, kSize, &lobe_scale);
      const double tone_bin = tones[t] / c.out * kSize;
      double tone_energy = 0, spur = 0;
      for (size_t k = 0; k < magnitude.size(); ++k) {
        if (pass && std::abs(static_cast<double>(k) - tone_bin) <= kLobe)
          tone_energy += magnitude[k] * magnitude[k];
        else
          spur = std::max(spur, magnitude[k]);
      }
      const double spur_db = 20 * std::log10(spur + 1e-30);
      SCOPED_TRACE(::testing::Message() << c.in << " -> " << c.out << ", tone " << tones[t] << " Hz");
      if (!pass) {
        EXPECT_LT(spur_db, -95.0);
        continue;
      }
      EXPECT_LT(spur_db, -100.0);
      const double amplitude = std::sqrt(tone_energy * lobe_scale);
      EXPECT_NEAR(amplitude, kGain, 5e-5);
    }
  }
}

TEST(Resampler, ImpulseAtInputSampleLandsOnItsOutputPosition) {
  Spec spec(44100, 48000);
  // Input index 128 + 294 is input time 294 = output 320 (294 * 160 / 147).
  std::vector<float> x(2000, 0.0f);
  x[kHistory + 294] = 1.0f;
  auto y = run(spec, x);
  int peak = 0;
  for (int k = 1; k < static_cast<int>(y.size()); ++k)
    if (std::abs(y[k]) > std::abs(y[peak])) peak = k;
  EXPECT_EQ(peak, 320);
  EXPECT_NEAR(y[319], y[321], 1e-6);  // symmetric around the exact hit
}

TEST(Resampler, OneObjectServesTwoChannelsAndCallsContinue) {
  Spec spec(96000, 44100);
  auto left = delayed_sine(440, 96000, 20000);
  std::vector<float> right(left.size(), 0.0f);
  right[kHistory + 5000] = 1.0f;
  auto left_alone = run(spec, left);
  auto right_after_left = run(spec, right);
  auto left_again = run(spec, left);
  EXPECT_EQ(left_again, left_alone);
  Spec fresh(96000, 44100);
  EXPECT_EQ(right_after_left, run(fresh, right));  // no tail of the left channel

  // Two calls, the second source starting where the next window begins,
  // give the same samples as one call.
  double time = kHistory;
  int first_count = 0, second_count = 0;
  std::vector<float> y(left_alone.size() + 10, 0.0f);
  ASSERT_EQ(dsp::resampler_run(spec.s, left.data(), 7000, y.data(), static_cast<int>(y.size()), kGain, &time,
                               &first_count),
            dsp::Status::ok);
  const int offset = static_cast<int>(std::floor(time)) - kHistory + 1;
  time -= offset;
  ASSERT_EQ(dsp::resampler_run(spec.s, left.data() + offset, static_cast<int>(left.size()) - offset,
                               y.data() + first_count, static_cast<int>(y.size()) - first_count, kGain, &time,
                               &second_count),
            dsp::Status::ok);
  ASSERT_EQ(first_count + second_count, static_cast<int>(left_alone.size()));
  for (int k = 0; k < first_count + second_count; ++k) ASSERT_NEAR(y[k], left_alone[k], 1e-6) << k;
}

TEST(Resampler, BoundsAndRefusals) {
  Spec spec(44100, 48000);
  std::vector<float> x(1000, 0.5f), y(50, -1.0f);
  double time = kHistory;
  int produced = 0;
  // Never more outputs than the destination holds.
  ASSERT_EQ(dsp::resampler_run(spec.s, x.data(), 1000, y.data(), 40, kGain, &time, &produced), dsp::Status::ok);
  EXPECT_EQ(produced, 40);
  EXPECT_EQ(y[40], -1.0f);
  EXPECT_DOUBLE_EQ(time, kHistory + 40 * 44100.0 / 48000.0);
  // A source shorter than one window gives nothing.
  time = kHistory;
  ASSERT_EQ(dsp::resampler_run(spec.s, x.data(), 200, y.data(), 50, kGain, &time, &produced), dsp::Status::ok);
  EXPECT_EQ(produced, 0);

  dsp::ResamplerSpec* none = nullptr;
  using D = dsp::ResamplerDesign;
  EXPECT_EQ(dsp::resampler_create(&none, 0, 48000, 256, 0.95f, 9.0f, D::accurate), dsp::Status::bad_argument);
  EXPECT_EQ(dsp::resampler_create(&none, 44100, 48000, 255, 0.95f, 9.0f, D::accurate), dsp::Status::bad_size);
  EXPECT_EQ(dsp::resampler_create(&none, 44100, 48000, 256, 1.5f, 9.0f, D::accurate), dsp::Status::bad_argument);
  EXPECT_EQ(none, nullptr);
  os::FaultScope faults;
  os::inject_fault(os::Fault::Allocation, 1);
  EXPECT_EQ(dsp::resampler_create(&none, 44100, 48000, 256, 0.95f, 9.0f, D::accurate), dsp::Status::no_memory);
  EXPECT_EQ(none, nullptr);
}

}  // namespace
