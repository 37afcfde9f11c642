/*
 * Checks the FIR filter, the IIR filter and the up and down sampling against slow references
 * worked out here in double, or against short hand-made lists. The filters keep a delay line in a
 * state object between calls, so the tests cut one signal over several calls and expect the joined
 * output to match an unbroken run. Each state is created, fed in time order and released, and the
 * refusal checks look at the state or pointer left behind as well as the status. The FIR
 * comparison runs once per CPU variant, under a scope that forces the variant and then gives the
 * choice back.
 */
#include <cmath>
#include <complex>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/dsp/cpu.h"
#include "engine/dsp/fir.h"
#include "engine/dsp/iir.h"
#include "engine/dsp/sampling.h"
#include "platform/os/fault_injection.h"

namespace {

// The seed fixes the sequence, so a failure comes back with the same samples on the next run.
std::vector<float> noise(int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  std::vector<float> v(n);
  for (float& x : v) x = dist(rng);
  return v;
}

// The baseline is in the list on every machine, AVX2 only where the processor has it. On an older
// machine the tests still pass, but cover the baseline alone.
std::vector<dsp::CpuVariant> variants() {
  std::vector<dsp::CpuVariant> v{dsp::CpuVariant::baseline};
  if (dsp::cpu_supports(dsp::CpuVariant::avx2_fma)) v.push_back(dsp::CpuVariant::avx2_fma);
  return v;
}

// The destructor also runs when an ASSERT leaves the test early, so a forced variant can't leak
// into later tests. It goes back to the automatic choice, not to a variant forced earlier, so
// these scopes don't nest.
struct VariantScope {
  explicit VariantScope(dsp::CpuVariant v) { dsp::force_cpu_variant(v); }
  ~VariantScope() { dsp::select_cpu_variant(); }
};

// Runs a fresh FIR over x cut into chunks of the given sizes (cycled).
std::vector<float> fir_run(const std::vector<float>& taps, const std::vector<float>& x,
                           const std::vector<int>& chunks) {
  dsp::FirState* s = nullptr;
  // EXPECT rather than ASSERT, because ASSERT returns without a value and this function has to
  // return one.
  EXPECT_EQ(dsp::fir_create(&s, taps.data(), static_cast<int>(taps.size())), dsp::Status::ok);
  std::vector<float> y(x.size());
  std::size_t pos = 0, c = 0;
  while (pos < x.size()) {
    // The last chunk is cut to what is left: 3000 samples in the pattern 1, 511, 33, 1024 reach
    // 1569 after one round and 2114 after three more chunks, so the last one is 886 instead of
    // 1024. The pattern needs at least one positive size, or the loop can't advance.
    int m = std::min<int>(chunks[c++ % chunks.size()], static_cast<int>(x.size() - pos));
    EXPECT_EQ(dsp::fir_filter(s, x.data() + pos, y.data() + pos, m), dsp::Status::ok);
    pos += m;
  }
  dsp::fir_release(s);
  return y;
}

TEST(Fir, DirectSumAndIdenticalOutputWhateverTheChunking) {
  for (dsp::CpuVariant v : variants()) {
    VariantScope scope(v);
    for (int tap_count : {1, 5, 256, 300}) {
      SCOPED_TRACE(std::string(dsp::cpu_variant_name(v)) + " taps " + std::to_string(tap_count));
      auto taps = noise(tap_count, tap_count);
      auto x = noise(3000, 99);
      auto whole = fir_run(taps, x, {3000});
      for (std::size_t t = 0; t < x.size(); ++t) {
        double want = 0;
        // Stopping at k = t counts the samples before the start as zero, which is what a fresh
        // delay line has to hold.
        for (int k = 0; k < tap_count && k <= static_cast<int>(t); ++k)
          want += static_cast<double>(taps[k]) * x[t - k];
        // Rounding errors of many terms partly cancel, so the allowance grows with the root of the
        // tap count: 4e-6 for 1 tap, 6.4e-5 for 256.
        ASSERT_NEAR(whole[t], want, 1e-6 * std::sqrt(tap_count) * 4) << t;
      }
      for (const std::vector<int>& chunks :
           {std::vector<int>{1}, std::vector<int>{7}, std::vector<int>{512}, std::vector<int>{1, 511, 33, 1024}})
        ASSERT_EQ(fir_run(taps, x, chunks), whole) << "chunk pattern " << chunks[0];
    }
  }
}

TEST(Fir, NewTapsKeepTheDelayLineAndInPlaceWorks) {
  const int k = 256;
  auto first = noise(k, 1), second = noise(k, 2);
  auto x = noise(1000, 3);
  dsp::FirState* s = nullptr;
  ASSERT_EQ(dsp::fir_create(&s, first.data(), k), dsp::Status::ok);
  EXPECT_EQ(dsp::fir_tap_count(s), k);
  std::vector<float> y(x);
  ASSERT_EQ(dsp::fir_filter(s, y.data(), y.data(), 600), dsp::Status::ok);  // in place
  // The call takes no count: the array must hold as many taps as the state was created with.
  ASSERT_EQ(dsp::fir_set_taps(s, second.data()), dsp::Status::ok);
  ASSERT_EQ(dsp::fir_filter(s, y.data() + 600, y.data() + 600, 400), dsp::Status::ok);
  for (int t = 0; t < 1000; ++t) {
    // From sample 600 on, the new taps also weigh inputs from before the swap: at t = 600 the
    // terms j = 1 to 255 reach back to x[345]. They come out right only if the delay line survives
    // the swap and holds the inputs, not the outputs that replaced them in y.
    const auto& taps = t < 600 ? first : second;
    double want = 0;
    for (int j = 0; j < k && j <= t; ++j) want += static_cast<double>(taps[j]) * x[t - j];
    ASSERT_NEAR(y[t], want, 1e-4) << t;
  }
  ASSERT_EQ(dsp::fir_clear(s), dsp::Status::ok);
  std::vector<float> impulse(k, 0.0f), out(k);
  impulse[0] = 1.0f;
  ASSERT_EQ(dsp::fir_filter(s, impulse.data(), out.data(), k), dsp::Status::ok);
  EXPECT_EQ(out, second);  // a cleared line: the impulse response is the taps
  EXPECT_EQ(dsp::fir_filter(s, impulse.data(), out.data(), -1), dsp::Status::bad_size);
  dsp::fir_release(s);

  dsp::FirState* none = nullptr;
  EXPECT_EQ(dsp::fir_create(&none, first.data(), 0), dsp::Status::bad_size);
  os::FaultScope faults;
  os::inject_fault(os::Fault::Allocation, 1);
  EXPECT_EQ(dsp::fir_create(&none, first.data(), k), dsp::Status::no_memory);
  // The pointer was null from the start, so this shows that neither failed creation stored
  // anything in it.
  EXPECT_EQ(none, nullptr);
}

// Polynomial product of factors (1 - r z^-1).
std::vector<double> poly_from_roots(const std::vector<std::complex<double>>& roots) {
  // Starts from the constant 1, and each root makes the list one longer: roots 0.5 and 0.5 give
  // {1}, {1, -0.5}, {1, -1, 0.25}. The result runs from z^0 to higher delays and starts with 1.
  std::vector<std::complex<double>> p{1.0};
  for (auto r : roots) {
    std::vector<std::complex<double>> q(p.size() + 1, 0.0);
    for (std::size_t i = 0; i < p.size(); ++i) {
      q[i] += p[i];
      q[i + 1] -= r * p[i];
    }
    p = q;
  }
  std::vector<double> out;
  // Dropping the imaginary part is right only when complex roots come in conjugate pairs.
  for (auto c : p) out.push_back(c.real());
  return out;
}

// Direct form I in double: a different realisation from the one under test.
std::vector<double> df1(const std::vector<double>& b, const std::vector<double>& a,
                        const std::vector<float>& x) {
  std::vector<double> y(x.size());
  for (std::size_t t = 0; t < x.size(); ++t) {
    double acc = 0;
    for (std::size_t i = 0; i < b.size() && i <= t; ++i) acc += b[i] * x[t - i];
    for (std::size_t i = 1; i < a.size() && i <= t; ++i) acc -= a[i] * y[t - i];
    // Dividing by a[0] makes a common scale of all taps cancel, which is what the cases with a0
    // other than 1 rely on. The stored y stays in double, so the feedback adds no float rounding.
    y[t] = acc / a[0];
  }
  return y;
}

// Poles and zeros must each number exactly `order`, because the test reads order + 1 coefficients
// from both polynomials, and complex ones must come in conjugate pairs.
struct IirCase {
  int order;
  std::vector<std::complex<double>> poles;
  std::vector<std::complex<double>> zeros;
  double a0;  // taps are scaled by it: the filter must divide it out
};

TEST(Iir, MatchesDoubleReferenceForOrdersTwoAndFive) {
  using C = std::complex<double>;
  // All poles lie inside the unit circle, so the outputs die away: at the largest radius, 0.95,
  // the ringing falls to about 1e-9 within the 400 samples of the impulse input.
  const std::vector<IirCase> cases{
      {2, {std::polar(0.95, 0.2), std::polar(0.95, -0.2)}, {C(-1), C(-1)}, 1.0},
      {2, {std::polar(0.7, 1.1), std::polar(0.7, -1.1)}, {std::polar(1.0, 0.5), std::polar(1.0, -0.5)}, 3.5},
      {5,
       {C(0.9), std::polar(0.92, 0.15), std::polar(0.92, -0.15), std::polar(0.95, 0.3), std::polar(0.95, -0.3)},
       {C(-1), C(-1), C(-1), C(-1), C(-1)},
       0.25},
  };
  for (const IirCase& c : cases) {
    SCOPED_TRACE("order " + std::to_string(c.order) + " a0 " + std::to_string(c.a0));
    auto b = poly_from_roots(c.zeros), a = poly_from_roots(c.poles);
    std::vector<float> taps;
    // The tap layout is b0 to bn, then a0 to an. For order 2 that is six floats with a0 at index
    // 3.
    for (double v : b) taps.push_back(static_cast<float>(v * c.a0));
    for (double v : a) taps.push_back(static_cast<float>(v * c.a0));
    // Rounding to float shifts the poles a little, so a reference built on the double taps would
    // count that shift as a filter error.
    std::vector<double> bf, af;  // the float taps the filter actually gets
    for (int i = 0; i <= c.order; ++i) {
      bf.push_back(taps[i]);
      af.push_back(taps[c.order + 1 + i]);
    }
    std::vector<float> impulse(400, 0.0f);
    impulse[0] = 1.0f;
    for (const auto& x : {impulse, noise(2000, 5)}) {
      auto want = df1(bf, af, x);
      double peak = 0;
      // The tolerance follows the largest output because the gains differ widely: the fifth-order
      // case amplifies a constant about 135,000 times, where a fixed limit would mean nothing.
      for (double v : want) peak = std::max(peak, std::abs(v));
      dsp::IirState* s = nullptr;
      ASSERT_EQ(dsp::iir_create(&s, c.order, taps.data()), dsp::Status::ok);
      EXPECT_EQ(dsp::iir_order(s), c.order);
      std::vector<float> y(x);
      // Two calls: the delay line carries over.
      ASSERT_EQ(dsp::iir_filter_inplace(s, y.data(), 150), dsp::Status::ok);
      ASSERT_EQ(dsp::iir_filter_inplace(s, y.data() + 150, static_cast<int>(y.size()) - 150), dsp::Status::ok);
      for (std::size_t t = 0; t < y.size(); ++t) ASSERT_NEAR(y[t], want[t], 2e-6 * peak) << t;
      dsp::iir_release(s);
    }
  }
}

TEST(Iir, RefusedTapsKeepOldTapsAndDelayLineAndClearResets) {
  const std::vector<float> taps{0.2f, 0.4f, 0.2f, 1.0f, -0.5f, 0.25f};
  std::vector<float> bad{1.0f, 2.0f, 3.0f, 0.0f, 5.0f, 6.0f};  // a0 = 0
  auto x = noise(500, 8);
  dsp::IirState* reference = nullptr;
  dsp::IirState* s = nullptr;
  ASSERT_EQ(dsp::iir_create(&reference, 2, taps.data()), dsp::Status::ok);
  ASSERT_EQ(dsp::iir_create(&s, 2, taps.data()), dsp::Status::ok);
  std::vector<float> want(x), got(x);
  // The reference runs through without a break, while the other state meets two refused tap sets
  // between its halves. Exact equality then shows that the refusals touched neither taps nor delay
  // line.
  dsp::iir_filter_inplace(reference, want.data(), 500);
  dsp::iir_filter_inplace(s, got.data(), 250);
  EXPECT_EQ(dsp::iir_set_taps(s, bad.data()), dsp::Status::bad_argument);
  // NaN needs its own case, since it compares unequal to zero and would slip past a plain test for
  // a0 == 0.
  bad[3] = NAN;
  EXPECT_EQ(dsp::iir_set_taps(s, bad.data()), dsp::Status::bad_argument);
  dsp::iir_filter_inplace(s, got.data() + 250, 250);
  EXPECT_EQ(got, want);

  dsp::IirState* none = nullptr;
  bad[3] = 0.0f;
  EXPECT_EQ(dsp::iir_create(&none, 2, bad.data()), dsp::Status::bad_argument);
  EXPECT_EQ(dsp::iir_create(&none, 0, taps.data()), dsp::Status::bad_size);
  EXPECT_EQ(none, nullptr);

  ASSERT_EQ(dsp::iir_clear(s), dsp::Status::ok);
  std::vector<float> fresh(x);
  // want begins with the output of a fresh filter, so a cleared one has to repeat its first 100
  // samples exactly.
  dsp::iir_filter_inplace(s, fresh.data(), 100);
  for (int t = 0; t < 100; ++t) EXPECT_EQ(fresh[t], want[t]) << t;
  dsp::iir_release(s);
  dsp::iir_release(reference);
}

TEST(Sampling, UpAndDownByTwoWithPhase) {
  const std::vector<float> x{1, 2, 3, 4, 5};
  // Two floats more than the 10 outputs, to show a write past the end.
  std::vector<float> up(12, -1.0f);
  int n = 0, phase = 1;
  ASSERT_EQ(dsp::upsample(x.data(), 5, up.data(), &n, 2, &phase), dsp::Status::ok);
  EXPECT_EQ(n, 10);
  EXPECT_EQ(phase, 1);
  EXPECT_EQ(up, (std::vector<float>{0, 1, 0, 2, 0, 3, 0, 4, 0, 5, -1, -1}));

  // De-interleaving a stereo buffer: channel c is phase c.
  const std::vector<float> stereo{10, 20, 11, 21, 12, 22, 13};
  // next_phase is where the next kept sample falls, counted from the end of this input. Phase 0
  // with 7 samples keeps 0, 2, 4, 6; the next would be 8, and 8 - 7 = 1. Feeding it to the next
  // call continues the stream without a slip.
  struct Case {
    int phase, count;
    std::vector<float> want;
    int next_phase;
  };
  for (const Case& c : {Case{0, 7, {10, 11, 12, 13}, 1}, Case{1, 7, {20, 21, 22}, 0}, Case{1, 6, {20, 21, 22}, 1},
                        Case{0, 1, {10}, 1}, Case{1, 1, {}, 0}}) {
    std::vector<float> out(8, -1.0f);
    // -5 can't be a real count, so a call that fails to write it is caught.
    int count = -5, p = c.phase;
    ASSERT_EQ(dsp::downsample(stereo.data(), c.count, out.data(), &count, 2, &p), dsp::Status::ok);
    ASSERT_EQ(count, static_cast<int>(c.want.size())) << c.phase << " " << c.count;
    for (int i = 0; i < count; ++i) EXPECT_EQ(out[i], c.want[i]);
    EXPECT_EQ(out[count], -1.0f);
    EXPECT_EQ(p, c.next_phase) << c.phase << " " << c.count;
  }
  // Down after up at the same phase gives the input back.
  std::vector<float> back(5);
  phase = 1;
  ASSERT_EQ(dsp::downsample(up.data(), 10, back.data(), &n, 2, &phase), dsp::Status::ok);
  EXPECT_EQ(back, x);
  // The phase must be below the factor, so 2 is the first bad value for factor 2.
  phase = 2;
  EXPECT_EQ(dsp::downsample(up.data(), 10, back.data(), &n, 2, &phase), dsp::Status::bad_argument);
  phase = 0;
  EXPECT_EQ(dsp::upsample(x.data(), 5, up.data(), &n, 0, &phase), dsp::Status::bad_argument);
}

}  // namespace
