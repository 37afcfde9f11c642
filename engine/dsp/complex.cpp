// Complex multiply and multiply-accumulate over interleaved (re, im) pairs,
// in a baseline (SSE2) and an AVX2/FMA variant. The baseline computes exactly
// what the scalar formula does (re = ar*br - ai*bi, im = ai*br + ar*bi);
// the FMA variant rounds the products once less, so the two agree to float
// rounding.
#include <immintrin.h>

#include "engine/dsp/simd_table.h"
#include "engine/dsp/vector.h"

namespace dsp {
namespace {

inline void scalar_pair(const float* a, const float* b, float* re, float* im) {
  // All four inputs are copied before anything is written, so the outputs may overlay a or b. For
  // (1 + 2i)(3 + 4i) the results are re = 3 - 8 = -5 and im = 6 + 4 = 10.
  float ar = a[0], ai = a[1], br = b[0], bi = b[1];
  *re = ar * br - ai * bi;
  *im = ai * br + ar * bi;
}

// Two pairs per 128-bit register: [ar0 ai0 ar1 ai1].
inline __m128 sse_product(__m128 a, __m128 b) {
  // Only the sign bits of lanes 0 and 2 are set. XOR with this mask negates the real lanes and
  // leaves the imaginary ones alone, which turns the final addition into the subtraction that the
  // real part needs.
  const __m128 sign = _mm_castsi128_ps(_mm_setr_epi32(static_cast<int>(0x80000000u), 0,
                                                      static_cast<int>(0x80000000u), 0));
  // The shuffles give b_re = [br0 br0 br1 br1], b_im = [bi0 bi0 bi1 bi1] and a_swapped = [ai0 ar0
  // ai1 ar1]. For a = (1, 2) and b = (3, 4), t1 is [3, 6] and t2 is [-8, 4], which add up to [-5,
  // 10].
  __m128 b_re = _mm_shuffle_ps(b, b, _MM_SHUFFLE(2, 2, 0, 0));
  __m128 b_im = _mm_shuffle_ps(b, b, _MM_SHUFFLE(3, 3, 1, 1));
  __m128 a_swapped = _mm_shuffle_ps(a, a, _MM_SHUFFLE(2, 3, 0, 1));
  __m128 t1 = _mm_mul_ps(a, b_re);                             // ar*br, ai*br
  __m128 t2 = _mm_xor_ps(_mm_mul_ps(a_swapped, b_im), sign);  // -ai*bi, ar*bi
  return _mm_add_ps(t1, t2);
}

// count is in complex pairs, so pair k starts at float 2 * k. Loads and stores are unaligned, so
// the pointers need no special alignment. With count = 6, one vector round covers pairs 0 to 3 and
// the scalar tail does 4 and 5.
void baseline_multiply(const float* a, const float* b, float* c, int count) {
  int k = 0;
  for (; k + 4 <= count; k += 4) {
    // Both products are computed before either store, so c may be exactly the same array as a or
    // b. A partial overlap could overwrite inputs that are still to be read.
    __m128 p0 = sse_product(_mm_loadu_ps(a + 2 * k), _mm_loadu_ps(b + 2 * k));
    __m128 p1 = sse_product(_mm_loadu_ps(a + 2 * k + 4), _mm_loadu_ps(b + 2 * k + 4));
    _mm_storeu_ps(c + 2 * k, p0);
    _mm_storeu_ps(c + 2 * k + 4, p1);
  }
  for (; k < count; ++k) scalar_pair(a + 2 * k, b + 2 * k, c + 2 * k, c + 2 * k + 1);
}

// Adds to what c already holds, so c must be initialised, either by zeroing or by a preceding
// multiply.
void baseline_multiply_accumulate(const float* a, const float* b, float* c, int count) {
  int k = 0;
  for (; k + 4 <= count; k += 4) {
    __m128 p0 = sse_product(_mm_loadu_ps(a + 2 * k), _mm_loadu_ps(b + 2 * k));
    __m128 p1 = sse_product(_mm_loadu_ps(a + 2 * k + 4), _mm_loadu_ps(b + 2 * k + 4));
    _mm_storeu_ps(c + 2 * k, _mm_add_ps(_mm_loadu_ps(c + 2 * k), p0));
    _mm_storeu_ps(c + 2 * k + 4, _mm_add_ps(_mm_loadu_ps(c + 2 * k + 4), p1));
  }
  for (; k < count; ++k) {
    float re, im;
    // The product goes through locals because scalar_pair assigns its outputs, while here they
    // have to be added to c.
    scalar_pair(a + 2 * k, b + 2 * k, &re, &im);
    c[2 * k] += re;
    c[2 * k + 1] += im;
  }
}

// Four pairs per 256-bit register. fmaddsub: even lanes a*b_re - t, odd lanes
// a*b_re + t, with t = a_swapped * b_im.
__attribute__((target("avx2,fma"))) inline __m256 avx_product(__m256 a, __m256 b) {
  // Copies each even lane, the real parts, over its odd neighbour; the next line does the same
  // with the imaginary parts.
  __m256 b_re = _mm256_moveldup_ps(b);
  __m256 b_im = _mm256_movehdup_ps(b);
  // The permute works within each 128-bit half. That is sufficient, because no (re, im) pair
  // straddles the two halves.
  __m256 a_swapped = _mm256_permute_ps(a, _MM_SHUFFLE(2, 3, 0, 1));
  // For a = (1, 2) and b = (3, 4), t is [8, 4]: the even lane gives 1*3 - 8 = -5 and the odd lane
  // 2*3 + 4 = 10. Only t is rounded before the final add or subtract.
  return _mm256_fmaddsub_ps(a, b_re, _mm256_mul_ps(a_swapped, b_im));
}

// The target attribute lets this function use AVX2 and FMA while the rest of the file is built for
// the baseline, so it may only be called on a CPU that has both.
__attribute__((target("avx2,fma"))) void avx2_multiply(const float* a, const float* b, float* c,
                                                       int count) {
  int k = 0;
  for (; k + 8 <= count; k += 8) {
    __m256 p0 = avx_product(_mm256_loadu_ps(a + 2 * k), _mm256_loadu_ps(b + 2 * k));
    __m256 p1 = avx_product(_mm256_loadu_ps(a + 2 * k + 8), _mm256_loadu_ps(b + 2 * k + 8));
    _mm256_storeu_ps(c + 2 * k, p0);
    _mm256_storeu_ps(c + 2 * k + 8, p1);
  }
  // Runs at most once, since fewer than 8 pairs are left. With count = 15, the main loop takes 8
  // pairs, this one 4 and the scalar tail 3.
  for (; k + 4 <= count; k += 4)
    _mm256_storeu_ps(c + 2 * k, avx_product(_mm256_loadu_ps(a + 2 * k), _mm256_loadu_ps(b + 2 * k)));
  for (; k < count; ++k) scalar_pair(a + 2 * k, b + 2 * k, c + 2 * k, c + 2 * k + 1);
}

// Same split into 8, 4 and single pairs as avx2_multiply, but each product is added to c, which
// must hold valid values. The addition is a separate step, not fused with the product.
__attribute__((target("avx2,fma"))) void avx2_multiply_accumulate(const float* a, const float* b,
                                                                  float* c, int count) {
  int k = 0;
  for (; k + 8 <= count; k += 8) {
    __m256 p0 = avx_product(_mm256_loadu_ps(a + 2 * k), _mm256_loadu_ps(b + 2 * k));
    __m256 p1 = avx_product(_mm256_loadu_ps(a + 2 * k + 8), _mm256_loadu_ps(b + 2 * k + 8));
    _mm256_storeu_ps(c + 2 * k, _mm256_add_ps(_mm256_loadu_ps(c + 2 * k), p0));
    _mm256_storeu_ps(c + 2 * k + 8, _mm256_add_ps(_mm256_loadu_ps(c + 2 * k + 8), p1));
  }
  for (; k + 4 <= count; k += 4) {
    __m256 p = avx_product(_mm256_loadu_ps(a + 2 * k), _mm256_loadu_ps(b + 2 * k));
    _mm256_storeu_ps(c + 2 * k, _mm256_add_ps(_mm256_loadu_ps(c + 2 * k), p));
  }
  for (; k < count; ++k) {
    float re, im;
    scalar_pair(a + 2 * k, b + 2 * k, &re, &im);
    c[2 * k] += re;
    c[2 * k + 1] += im;
  }
}

// c = sum over j of a[j] * b[j], in the order j = 0, 1, ...: the same floats
// as a multiply followed by multiply-accumulates, but the sum of up to
// kTermsPerPass terms stays in registers, so c is written once per pass
// instead of read and written once per term.
constexpr int kTermsPerPass = 8;

// Pairs k..count-1 of one pass over terms first..last-1, as the scalar tails
// of the single-term kernels compute them; both variants end with it.
inline void multiply_sum_tail(const float* const* a, const float* const* b, int first, int last, float* c, int k,
                              int count) {
  for (; k < count; ++k) {
    float re, im;
    scalar_pair(a[first] + 2 * k, b[first] + 2 * k, &re, &im);
    // The first pass starts from the product itself and never reads c, so c may be uninitialised.
    // Later passes continue from the partial sum that the pass before stored there.
    float sr = first == 0 ? re : c[2 * k] + re, si = first == 0 ? im : c[2 * k + 1] + im;
    for (int j = first + 1; j < last; ++j) {
      scalar_pair(a[j] + 2 * k, b[j] + 2 * k, &re, &im);
      sr += re;
      si += im;
    }
    c[2 * k] = sr;
    c[2 * k + 1] = si;
  }
}

// Splits the terms into passes of eight. With 20 terms the passes cover 0 to 7, 8 to 15 and 16 to
// 19, so each output is written three times instead of twenty. Because c is complete after the
// first pass while later terms are still unread, it must not overlap the inputs of those terms.
void baseline_multiply_sum(const float* const* a, const float* const* b, int terms, float* c, int count) {
  for (int first = 0; first < terms; first += kTermsPerPass) {
    const int last = first + kTermsPerPass < terms ? first + kTermsPerPass : terms;
    int k = 0;
    for (; k + 2 <= count; k += 2) {
      // Same rule as in the tail: pass 0 ignores the old c, later passes load it first. Adding it
      // before the other terms keeps the additions in the order of j.
      __m128 acc = first == 0 ? sse_product(_mm_loadu_ps(a[0] + 2 * k), _mm_loadu_ps(b[0] + 2 * k))
                              : _mm_add_ps(_mm_loadu_ps(c + 2 * k),
                                           sse_product(_mm_loadu_ps(a[first] + 2 * k), _mm_loadu_ps(b[first] + 2 * k)));
      for (int j = first + 1; j < last; ++j)
        acc = _mm_add_ps(acc, sse_product(_mm_loadu_ps(a[j] + 2 * k), _mm_loadu_ps(b[j] + 2 * k)));
      _mm_storeu_ps(c + 2 * k, acc);
    }
    multiply_sum_tail(a, b, first, last, c, k, count);
  }
}

__attribute__((target("avx2,fma"))) void avx2_multiply_sum(const float* const* a, const float* const* b, int terms,
                                                           float* c, int count) {
  for (int first = 0; first < terms; first += kTermsPerPass) {
    const int last = first + kTermsPerPass < terms ? first + kTermsPerPass : terms;
    int k = 0;
    for (; k + 8 <= count; k += 8) {
      // p0 and p1 hold different pairs, not two halves of one sum. Each output is therefore still
      // added up strictly in the order of j, and unrolling does not change its rounding.
      __m256 p0 = avx_product(_mm256_loadu_ps(a[first] + 2 * k), _mm256_loadu_ps(b[first] + 2 * k));
      __m256 p1 = avx_product(_mm256_loadu_ps(a[first] + 2 * k + 8), _mm256_loadu_ps(b[first] + 2 * k + 8));
      if (first != 0) {
        p0 = _mm256_add_ps(_mm256_loadu_ps(c + 2 * k), p0);
        p1 = _mm256_add_ps(_mm256_loadu_ps(c + 2 * k + 8), p1);
      }
      for (int j = first + 1; j < last; ++j) {
        p0 = _mm256_add_ps(p0, avx_product(_mm256_loadu_ps(a[j] + 2 * k), _mm256_loadu_ps(b[j] + 2 * k)));
        p1 = _mm256_add_ps(p1, avx_product(_mm256_loadu_ps(a[j] + 2 * k + 8), _mm256_loadu_ps(b[j] + 2 * k + 8)));
      }
      _mm256_storeu_ps(c + 2 * k, p0);
      _mm256_storeu_ps(c + 2 * k + 8, p1);
    }
    for (; k + 4 <= count; k += 4) {
      __m256 p = avx_product(_mm256_loadu_ps(a[first] + 2 * k), _mm256_loadu_ps(b[first] + 2 * k));
      if (first != 0) p = _mm256_add_ps(_mm256_loadu_ps(c + 2 * k), p);
      for (int j = first + 1; j < last; ++j)
        p = _mm256_add_ps(p, avx_product(_mm256_loadu_ps(a[j] + 2 * k), _mm256_loadu_ps(b[j] + 2 * k)));
      _mm256_storeu_ps(c + 2 * k, p);
    }
    // Handles the up to 3 pairs left by the vector loops. It needs the same first and last as the
    // loops above, so that these pairs get exactly the terms of this pass.
    multiply_sum_tail(a, b, first, last, c, k, count);
  }
}

// A count of 0 is tested first and is fine even with null pointers. A negative count is reported
// as bad_size before the pointers are looked at.
Status check(const float* a, const float* b, const float* c, int count) {
  if (count == 0) return Status::ok;
  if (count < 0) return Status::bad_size;
  if (a == nullptr || b == nullptr || c == nullptr) return Status::null_pointer;
  return Status::ok;
}

}  // namespace

namespace detail {
// The entries are positional: variant, multiply, multiply-accumulate, multiply-sum. The first two
// functions have the same signature, so swapping them would compile and silently give wrong
// results.
const ComplexKernels kBaselineKernels{CpuVariant::baseline, baseline_multiply, baseline_multiply_accumulate,
                                      baseline_multiply_sum};
const ComplexKernels kAvx2Kernels{CpuVariant::avx2_fma, avx2_multiply, avx2_multiply_accumulate, avx2_multiply_sum};
}  // namespace detail

Status complex_multiply(const float* a, const float* b, float* c, int count) {
  Status s = check(a, b, c, count);
  // check returns ok for an empty request as well, so count is tested again here to return before
  // a kernel is fetched.
  if (s != Status::ok || count == 0) return s;
  detail::active_kernels().multiply(a, b, c, count);
  return Status::ok;
}

Status complex_multiply_accumulate(const float* a, const float* b, float* c, int count) {
  Status s = check(a, b, c, count);
  if (s != Status::ok || count == 0) return s;
  detail::active_kernels().multiply_accumulate(a, b, c, count);
  return Status::ok;
}

Status complex_multiply_variant(CpuVariant variant, const float* a, const float* b, float* c,
                                int count) {
  Status s = check(a, b, c, count);
  if (s != Status::ok || count == 0) return s;
  // Uses the kernels of the variant the caller names instead of the active set, so both variants
  // can be run on the same input and compared, within float rounding.
  detail::kernels_for(variant).multiply(a, b, c, count);
  return Status::ok;
}

Status complex_multiply_accumulate_variant(CpuVariant variant, const float* a, const float* b,
                                           float* c, int count) {
  Status s = check(a, b, c, count);
  if (s != Status::ok || count == 0) return s;
  detail::kernels_for(variant).multiply_accumulate(a, b, c, count);
  return Status::ok;
}

namespace {
// Requires at least one term, because the kernels write nothing to c when terms is 0 and the
// caller would read stale data. As in check, a count of 0 wins over everything else, even a bad
// number of terms.
Status check_sum(const float* const* a, const float* const* b, int terms, const float* c, int count) {
  if (count == 0) return Status::ok;
  if (count < 0 || terms < 1) return Status::bad_size;
  if (a == nullptr || b == nullptr || c == nullptr) return Status::null_pointer;
  // The kernels dereference each term's pointers without testing them, so one null entry rejects
  // the whole call before c is touched.
  for (int j = 0; j < terms; ++j)
    if (a[j] == nullptr || b[j] == nullptr) return Status::null_pointer;
  return Status::ok;
}
}  // namespace

// c is overwritten, not added to, and needs no initial value. The result equals one multiply
// followed by terms - 1 multiply-accumulates with the same kernels.
Status complex_multiply_sum(const float* const* a, const float* const* b, int terms, float* c, int count) {
  Status s = check_sum(a, b, terms, c, count);
  if (s != Status::ok || count == 0) return s;
  detail::active_kernels().multiply_sum(a, b, terms, c, count);
  return Status::ok;
}

Status complex_multiply_sum_variant(CpuVariant variant, const float* const* a, const float* const* b, int terms,
                                    float* c, int count) {
  Status s = check_sum(a, b, terms, c, count);
  if (s != Status::ok || count == 0) return s;
  detail::kernels_for(variant).multiply_sum(a, b, terms, c, count);
  return Status::ok;
}

}  // namespace dsp
