/*
 * Checks the float vector operations: complex products in each CPU variant, elementwise
 * operations, overlapping moves and the processor's denormal modes. Expected values come from
 * plain scalar loops, or from simpler kernels of the same variant where the floats must match
 * exactly. Many buffers are longer than the operation needs, and the spare floats are compared
 * afterwards to catch stray writes. Tests that change process or thread state, namely the chosen
 * variant and the floating-point modes, put it back at their end.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/dsp/cpu.h"
#include "engine/dsp/vector.h"

namespace {

// Can't be mistaken for a result: noise lies within -2 to 2, so one part of a complex product is
// at most 8 in size, and the longest sum here, 17 products, stays within 136.
constexpr float kSentinel = -999.0f;

// The same seed gives the same values again, so callers use different seeds to get operands that
// differ. The range of 2 also sets the tolerances below.
std::vector<float> noise(int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> dist(-2.0f, 2.0f);
  std::vector<float> v(n);
  for (float& x : v) x = dist(rng);
  return v;
}

// Every variant this machine runs, against a double-precision scalar formula.
TEST(ComplexOps, EveryVariantMatchesScalarReference) {
  // The variant is an argument of the calls below, so this test has no need to force one and
  // restore it.
  std::vector<dsp::CpuVariant> variants{dsp::CpuVariant::baseline};
  if (dsp::cpu_supports(dsp::CpuVariant::avx2_fma)) variants.push_back(dsp::CpuVariant::avx2_fma);
  for (dsp::CpuVariant v : variants) {
    // Odd counts and offsets exercise the vector tails and unaligned starts.
    for (int count : {1, 3, 4, 7, 8, 9, 17, 1025, 8193}) {
      for (int offset : {0, 1}) {
        SCOPED_TRACE(std::string(dsp::cpu_variant_name(v)) + " count " + std::to_string(count) +
                     " offset " + std::to_string(offset));
        // With offset 1 the operands need 2 * count + 1 floats, which the two extra cover. The
        // destination has four extra, so three or four remain behind the last pair to be watched.
        auto a = noise(2 * count + 2, 1 + count);
        auto b = noise(2 * count + 2, 2 + count);
        auto c0 = noise(2 * count + 4, 3 + count);
        // Both start as copies of c0: mac needs it as the value to add to, and prod needs it to
        // show which floats were left alone.
        std::vector<float> prod(c0), mac(c0);
        ASSERT_EQ(dsp::complex_multiply_variant(v, a.data() + offset, b.data() + offset,
                                                prod.data() + offset, count),
                  dsp::Status::ok);
        ASSERT_EQ(dsp::complex_multiply_accumulate_variant(v, a.data() + offset, b.data() + offset,
                                                           mac.data() + offset, count),
                  dsp::Status::ok);
        for (int k = 0; k < count; ++k) {
          // Pairs are stored as real, imaginary, so pair k = 2 at offset 1 begins at float 5.
          int i = offset + 2 * k;
          double ar = a[i], ai = a[i + 1], br = b[i], bi = b[i + 1];
          double re = ar * br - ai * bi, im = ai * br + ar * bi;
          // A part is the sum of two products of at most 4 each, so the allowance is 4e-7 relative
          // to 8, or 3.2e-6. The accumulating form adds one more term and rounding, and gets twice
          // that.
          ASSERT_NEAR(prod[i], re, 4e-7 * 8) << k;
          ASSERT_NEAR(prod[i + 1], im, 4e-7 * 8) << k;
          ASSERT_NEAR(mac[i], c0[i] + re, 4e-7 * 16) << k;
          ASSERT_NEAR(mac[i + 1], c0[i + 1] + im, 4e-7 * 16) << k;
          // Exact equality is asked of the baseline alone, because a fused multiply-add rounds
          // once where separate operations round twice, and can differ in the last bits. For the
          // same reason the two formulas below must not be fused when this test is built.
          if (v == dsp::CpuVariant::baseline) {
            // The baseline does exactly the float formula.
            float fre = a[i] * b[i] - a[i + 1] * b[i + 1];
            float fim = a[i + 1] * b[i] + a[i] * b[i + 1];
            ASSERT_EQ(prod[i], fre);
            ASSERT_EQ(prod[i + 1], fim);
          }
        }
        // Nothing written past the last pair, nor before the start.
        for (int i = 2 * count + offset; i < 2 * count + 4; ++i) {
          ASSERT_EQ(prod[i], c0[i]);
          ASSERT_EQ(mac[i], c0[i]);
        }
        // Only offset 1 leaves a float in front of the first pair to look at.
        if (offset == 1) {
          ASSERT_EQ(mac[0], c0[0]);
        }
      }
    }
  }
}

// The sum of products gives exactly the floats of a multiply followed by
// multiply-accumulates in each variant, for term counts around the kernel's
// pass of eight, and writes nothing past the last pair.
TEST(ComplexOps, SumOfProductsEqualsMultiplyThenAccumulate) {
  std::vector<dsp::CpuVariant> variants{dsp::CpuVariant::baseline};
  if (dsp::cpu_supports(dsp::CpuVariant::avx2_fma)) variants.push_back(dsp::CpuVariant::avx2_fma);
  for (dsp::CpuVariant v : variants)
    for (int terms : {1, 2, 6, 8, 9, 17})
      for (int count : {1, 3, 5, 8, 13, 258, 1027}) {
        SCOPED_TRACE(std::string(dsp::cpu_variant_name(v)) + " terms " + std::to_string(terms) + " count " +
                     std::to_string(count));
        std::vector<std::vector<float>> a, b;
        std::vector<const float*> pa, pb;
        for (int j = 0; j < terms; ++j) {
          a.push_back(noise(2 * count, 100 + j));
          b.push_back(noise(2 * count, 200 + j));
        }
        // Pointers are taken once the outer vectors have stopped growing, so they don't depend on
        // what growth does to the inner ones.
        for (int j = 0; j < terms; ++j) {
          pa.push_back(a[j].data());
          pb.push_back(b[j].data());
        }
        std::vector<float> want(2 * count + 2, kSentinel), got(2 * count + 2, kSentinel);
        // The expected values come from the same variant, not from a scalar formula, since exact
        // equality needs the same rounding at each step and the same order of terms.
        dsp::complex_multiply_variant(v, pa[0], pb[0], want.data(), count);
        for (int j = 1; j < terms; ++j) dsp::complex_multiply_accumulate_variant(v, pa[j], pb[j], want.data(), count);
        ASSERT_EQ(dsp::complex_multiply_sum_variant(v, pa.data(), pb.data(), terms, got.data(), count),
                  dsp::Status::ok);
        // The loop runs two floats past the last pair, so the sentinels are compared along with
        // the results.
        for (int i = 0; i < 2 * count + 2; ++i) ASSERT_EQ(got[i], want[i]) << i;
      }
  std::vector<float> x(8, 1.0f), c(8, kSentinel);
  const float* p[1] = {x.data()};
  // Zero terms are refused rather than taken as an empty sum, which would write zeros. A count of
  // zero, by contrast, is valid and does nothing.
  EXPECT_EQ(dsp::complex_multiply_sum(p, p, 0, c.data(), 4), dsp::Status::bad_size);
  EXPECT_EQ(dsp::complex_multiply_sum(p, p, 1, c.data(), -1), dsp::Status::bad_size);
  EXPECT_EQ(dsp::complex_multiply_sum(p, p, 1, c.data(), 0), dsp::Status::ok);
  for (float f : c) EXPECT_EQ(f, kSentinel);
}

TEST(ComplexOps, ResultMayOverwriteAnOperandAndSelectionIsStable) {
  auto a = noise(64, 7), b = noise(64, 8);
  std::vector<float> want(64);
  dsp::complex_multiply_variant(dsp::CpuVariant::baseline, a.data(), b.data(), want.data(), 32);
  std::vector<float> in_a(a);
  // Source and destination are the same, so a kernel must read both parts of a pair before it
  // stores either: the imaginary part still needs the old real part. The selected variant may fuse
  // its operations, hence the tolerance against the baseline.
  dsp::complex_multiply(in_a.data(), b.data(), in_a.data(), 32);
  for (int i = 0; i < 64; ++i) EXPECT_NEAR(in_a[i], want[i], 1e-6f);

  dsp::CpuVariant chosen = dsp::select_cpu_variant();
  EXPECT_EQ(dsp::select_cpu_variant(), chosen);
  EXPECT_EQ(dsp::current_cpu_variant(), chosen);
  // AVX2 must be chosen exactly when the processor supports it, neither missed nor picked without
  // support.
  EXPECT_EQ(chosen == dsp::CpuVariant::avx2_fma, dsp::cpu_supports(dsp::CpuVariant::avx2_fma));
  EXPECT_TRUE(dsp::force_cpu_variant(dsp::CpuVariant::baseline));
  EXPECT_EQ(dsp::current_cpu_variant(), dsp::CpuVariant::baseline);
  // Undoes the forced baseline, so that later tests in this process run on the automatic choice
  // again.
  dsp::select_cpu_variant();
}

// Every operation with a count of 0 or -1 leaves every buffer as it was.
TEST(VectorOps, CountsOfZeroAndBelowDoNothing) {
  using Op = std::function<dsp::Status(float* a, float* b, int count)>;
  // The wrappers bring each operation to one signature, with b as the buffer that would be
  // written. For the reductions b[0] and b[1] take the results, so an untouched b shows that no
  // result was stored.
  const std::vector<std::pair<const char*, Op>> ops{
      {"copy", [](float* a, float* b, int n) { return dsp::copy(a, b, n); }},
      {"move", [](float* a, float* b, int n) { return dsp::move(a, b, n); }},
      {"fill", [](float*, float* b, int n) { return dsp::fill(3.0f, b, n); }},
      {"add", [](float* a, float* b, int n) { return dsp::add_inplace(a, b, n); }},
      {"add2", [](float* a, float* b, int n) { return dsp::add2_inplace(a, a, b, n); }},
      {"scale", [](float*, float* b, int n) { return dsp::scale_inplace(2.0f, b, n); }},
      {"atan", [](float*, float* b, int n) { return dsp::atan_inplace(b, n); }},
      {"cmul", [](float* a, float* b, int n) { return dsp::complex_multiply(a, a, b, n); }},
      {"cmac", [](float* a, float* b, int n) { return dsp::complex_multiply_accumulate(a, a, b, n); }},
      {"min", [](float* a, float* b, int n) { return dsp::minimum(a, n, b); }},
      {"minmax", [](float* a, float* b, int n) { return dsp::min_max(a, n, b, b + 1); }},
  };
  for (const auto& [name, op] : ops) {
    for (int count : {0, -1}) {
      std::vector<float> a(8, 1.5f), b(8, kSentinel);
      dsp::Status s = op(a.data(), b.data(), count);
      for (float x : b) ASSERT_EQ(x, kSentinel) << name << " " << count;
      for (float x : a) ASSERT_EQ(x, 1.5f) << name << " " << count;
      // Matches names that begin with "min", so the names in the table decide the expected status.
      // No elements have no minimum, so a count of 0 is an error for these two, while the other
      // operations accept it as nothing to do.
      bool is_reduction = std::string(name).rfind("min", 0) == 0;
      if (count < 0 || is_reduction) {
        EXPECT_NE(s, dsp::Status::ok) << name;
      } else {
        EXPECT_EQ(s, dsp::Status::ok) << name;
      }
    }
  }
}

TEST(VectorOps, ElementwiseResults) {
  // 37 is four groups of eight and five over, so a kernel working on four or eight floats at a
  // time also has to handle a remainder.
  const int n = 37;
  auto x = noise(n, 11), y = noise(n, 12);
  std::vector<float> out(n + 1, kSentinel);

  ASSERT_EQ(dsp::copy(x.data(), out.data(), n), dsp::Status::ok);
  for (int i = 0; i < n; ++i) EXPECT_EQ(out[i], x[i]);
  EXPECT_EQ(out[n], kSentinel);

  // out must keep these values until the add2 check further down, which starts from a copy of it.
  ASSERT_EQ(dsp::fill(0.25f, out.data(), n), dsp::Status::ok);
  for (int i = 0; i < n; ++i) EXPECT_EQ(out[i], 0.25f);
  EXPECT_EQ(out[n], kSentinel);

  std::vector<float> sum(y);
  ASSERT_EQ(dsp::add_inplace(x.data(), sum.data(), n), dsp::Status::ok);
  for (int i = 0; i < n; ++i) EXPECT_EQ(sum[i], x[i] + y[i]);
  std::vector<float> twice(x);  // source and destination the same array
  ASSERT_EQ(dsp::add_inplace(twice.data(), twice.data(), n), dsp::Status::ok);
  for (int i = 0; i < n; ++i) EXPECT_EQ(twice[i], x[i] + x[i]);
  std::vector<float> both(out);  // 0.25 then the sentinel
  ASSERT_EQ(dsp::add2_inplace(x.data(), y.data(), both.data(), n), dsp::Status::ok);
  // The brackets matter: the destination takes x first and y second, and another grouping could
  // round to a different float.
  for (int i = 0; i < n; ++i) EXPECT_EQ(both[i], (0.25f + x[i]) + y[i]);
  EXPECT_EQ(both[n], kSentinel);

  std::vector<float> scaled(x);
  ASSERT_EQ(dsp::scale_inplace(-0.5f, scaled.data(), n), dsp::Status::ok);
  for (int i = 0; i < n; ++i) EXPECT_EQ(scaled[i], x[i] * -0.5f);

  std::vector<float> at(x);
  ASSERT_EQ(dsp::atan_inplace(at.data(), n), dsp::Status::ok);
  // Results reach about 1.1, where neighbouring floats lie 1.2e-7 apart. Correct rounding alone
  // may cost 6e-8, so the limit leaves less than one float step of error.
  for (int i = 0; i < n; ++i) EXPECT_NEAR(at[i], std::atan(static_cast<double>(x[i])), 1e-7);

  float lo = 0, hi = 0, only_lo = 0;
  ASSERT_EQ(dsp::min_max(x.data(), n, &lo, &hi), dsp::Status::ok);
  ASSERT_EQ(dsp::minimum(x.data(), n, &only_lo), dsp::Status::ok);
  EXPECT_EQ(lo, *std::min_element(x.begin(), x.end()));
  EXPECT_EQ(hi, *std::max_element(x.begin(), x.end()));
  EXPECT_EQ(only_lo, lo);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // NaN stands first and last on purpose. A search that starts from the first element would keep
  // the NaN, as each comparison with it is false; the expected result skips both.
  std::vector<float> with_nan{nan, 2.0f, -3.0f, nan};
  ASSERT_EQ(dsp::min_max(with_nan.data(), 4, &lo, &hi), dsp::Status::ok);
  EXPECT_EQ(lo, -3.0f);
  EXPECT_EQ(hi, 2.0f);
}

TEST(VectorOps, MoveHandlesOverlapBothWays) {
  struct Case {
    int from, to, count;
  };
  // Includes the shift of samples 0 .. h-1 up to H .. H+h-1 with H = 128.
  for (Case c : {Case{0, 128, 300}, Case{0, 1, 50}, Case{128, 0, 300}, Case{5, 3, 40}, Case{0, 0, 9}}) {
    // Each float holds its own index, so a wrong value tells where it was read from. Moving 300
    // floats from 0 to 128 front to back would go wrong at 256: it reads index 128, which by then
    // holds 0.
    std::vector<float> buf(600);
    for (int i = 0; i < 600; ++i) buf[i] = static_cast<float>(i);
    std::vector<float> want(buf);
    for (int i = 0; i < c.count; ++i) want[c.to + i] = static_cast<float>(c.from + i);
    ASSERT_EQ(dsp::move(buf.data() + c.from, buf.data() + c.to, c.count), dsp::Status::ok);
    // The whole buffer is compared, so a write outside the target range fails too.
    EXPECT_EQ(buf, want) << c.from << "->" << c.to;
  }
}

TEST(ProcessorModes, SetBitsReturnPreviousAndFlushDenormals) {
  const std::uint32_t saved = dsp::current_fp_modes();
  // Both bits are cleared first, so that the enable calls have something to change even if the
  // process started with them set.
  dsp::restore_fp_modes(saved & ~(dsp::kMxcsrDenormalsAreZero | dsp::kMxcsrFlushToZero));
  const std::uint32_t before = dsp::current_fp_modes();
  EXPECT_EQ(dsp::enable_denormals_are_zero(), before);
  EXPECT_NE(dsp::current_fp_modes() & dsp::kMxcsrDenormalsAreZero, 0u);
  const std::uint32_t mid = dsp::current_fp_modes();
  EXPECT_EQ(dsp::enable_flush_to_zero(), mid);
  const std::uint32_t now = dsp::current_fp_modes();
  EXPECT_NE(now & dsp::kMxcsrFlushToZero, 0u);
  // Flush-to-zero takes effect only while the underflow exception is masked, so the two bits have
  // to be set together.
  EXPECT_NE(now & dsp::kMxcsrUnderflowMask, 0u);
  // volatile keeps the compiler from working out the product at build time, where the processor's
  // modes would play no part. The value is 2^-143, well below the smallest normal float, 2^-126.
  volatile float denormal = std::numeric_limits<float>::denorm_min() * 64.0f;
  volatile float one = 1.0f;
  EXPECT_EQ(denormal * one, 0.0f);
  // The input itself is still normal, exactly 2^-126; halving it is what falls below the normal
  // range.
  volatile float tiny = std::numeric_limits<float>::min();
  EXPECT_EQ(tiny * 0.5f * one, 0.0f);  // the result would be denormal
  // The modes belong to the thread and would carry over into later tests. The checks above are
  // EXPECT, which go on after a failure; an ASSERT would return before this line.
  dsp::restore_fp_modes(saved);
}

}  // namespace
