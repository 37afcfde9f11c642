/*
 * Basic operations on float arrays. Most check the count first, then the pointers, so an empty
 * call succeeds even with null pointers; minimum and min_max instead need at least one sample. The
 * SSE loops handle eight floats per round and leave the remainder to a scalar loop. Their loads
 * and stores are unaligned, so any float pointer will do.
 */
#include "engine/dsp/vector.h"

#include <immintrin.h>

#include <cmath>
#include <cstring>

namespace dsp {
namespace {

// Shared guard: 0 is a successful no-op, negative a refused no-op.
inline bool nothing_to_do(int count, Status* status) {
  // *status is left unset when there is work, so callers may read it only after a true result.
  if (count > 0) return false;
  *status = count == 0 ? Status::ok : Status::bad_size;
  return true;
}

}  // namespace

// Uses memcpy, so src and dst must not overlap; move takes overlapping ranges.
Status copy(const float* src, float* dst, int count) {
  Status s;
  if (nothing_to_do(count, &s)) return s;
  if (src == nullptr || dst == nullptr) return Status::null_pointer;
  std::memcpy(dst, src, static_cast<std::size_t>(count) * sizeof(float));
  return Status::ok;
}

Status move(const float* src, float* dst, int count) {
  Status s;
  if (nothing_to_do(count, &s)) return s;
  if (src == nullptr || dst == nullptr) return Status::null_pointer;
  std::memmove(dst, src, static_cast<std::size_t>(count) * sizeof(float));
  return Status::ok;
}

// The loops below are written out in SSE (every x86_64 has it): the
// compiler leaves the plain ones scalar because src and dst may alias. Each
// element gets the same single operation as the scalar formula.
Status fill(float value, float* dst, int count) {
  Status s;
  if (nothing_to_do(count, &s)) return s;
  if (dst == nullptr) return Status::null_pointer;
  const __m128 v = _mm_set1_ps(value);
  int i = 0;
  // A count of 19 takes two rounds of 8 and leaves 3 for the scalar loop.
  for (; i + 8 <= count; i += 8) {
    _mm_storeu_ps(dst + i, v);
    _mm_storeu_ps(dst + i + 4, v);
  }
  for (; i < count; ++i) dst[i] = value;
  return Status::ok;
}

Status add_inplace(const float* src, float* src_dst, int count) {
  Status s;
  if (nothing_to_do(count, &s)) return s;
  if (src == nullptr || src_dst == nullptr) return Status::null_pointer;
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    // Both sums are formed before either store. src may be src_dst itself, which doubles each
    // sample, but with a partial overlap the result depends on this grouping.
    const __m128 a0 = _mm_add_ps(_mm_loadu_ps(src_dst + i), _mm_loadu_ps(src + i));
    const __m128 a1 = _mm_add_ps(_mm_loadu_ps(src_dst + i + 4), _mm_loadu_ps(src + i + 4));
    _mm_storeu_ps(src_dst + i, a0);
    _mm_storeu_ps(src_dst + i + 4, a1);
  }
  for (; i < count; ++i) src_dst[i] += src[i];
  return Status::ok;
}

Status add2_inplace(const float* a, const float* b, float* src_dst, int count) {
  Status s;
  if (nothing_to_do(count, &s)) return s;
  if (a == nullptr || b == nullptr || src_dst == nullptr) return Status::null_pointer;
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    // Adds a first, then b, as the scalar tail does, because float addition depends on order: 1e8
    // + -1e8 + 1 gives 1 this way, but 0 if a and b are added first.
    const __m128 s0 = _mm_add_ps(_mm_add_ps(_mm_loadu_ps(src_dst + i), _mm_loadu_ps(a + i)), _mm_loadu_ps(b + i));
    const __m128 s1 =
        _mm_add_ps(_mm_add_ps(_mm_loadu_ps(src_dst + i + 4), _mm_loadu_ps(a + i + 4)), _mm_loadu_ps(b + i + 4));
    _mm_storeu_ps(src_dst + i, s0);
    _mm_storeu_ps(src_dst + i + 4, s1);
  }
  for (; i < count; ++i) src_dst[i] = (src_dst[i] + a[i]) + b[i];
  return Status::ok;
}

// Scaling by 0 does not silence NaN or infinity, since their product with 0 is NaN; fill
// overwrites them.
Status scale_inplace(float value, float* src_dst, int count) {
  Status s;
  if (nothing_to_do(count, &s)) return s;
  if (src_dst == nullptr) return Status::null_pointer;
  const __m128 v = _mm_set1_ps(value);
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    _mm_storeu_ps(src_dst + i, _mm_mul_ps(_mm_loadu_ps(src_dst + i), v));
    _mm_storeu_ps(src_dst + i + 4, _mm_mul_ps(_mm_loadu_ps(src_dst + i + 4), v));
  }
  for (; i < count; ++i) src_dst[i] *= value;
  return Status::ok;
}

// NaN samples are skipped, and the result is NaN only if all samples are: {NaN, 3, NaN, 1} moves
// lo from NaN to 3 to 1.
Status minimum(const float* src, int count, float* min_value) {
  // An empty array has no minimum, so 0 is an error here and *min_value is not written.
  if (count <= 0) return Status::bad_size;
  if (src == nullptr || min_value == nullptr) return Status::null_pointer;
  float lo = src[0];
  for (int i = 1; i < count; ++i) {
    float v = src[i];
    // The negated test also replaces a leading NaN.
    if (v < lo || !(lo == lo)) lo = v;
  }
  *min_value = lo;
  return Status::ok;
}

Status min_max(const float* src, int count, float* min_value, float* max_value) {
  if (count <= 0) return Status::bad_size;
  if (src == nullptr || min_value == nullptr || max_value == nullptr) return Status::null_pointer;
  float lo = src[0], hi = src[0];
  for (int i = 1; i < count; ++i) {
    float v = src[i];
    // Two separate tests rather than an else, because after a leading NaN the first ordinary
    // sample must become both lo and hi.
    if (v < lo || !(lo == lo)) lo = v;
    if (v > hi || !(hi == hi)) hi = v;
  }
  *min_value = lo;
  *max_value = hi;
  return Status::ok;
}

Status atan_inplace(float* src_dst, int count) {
  Status s;
  if (nothing_to_do(count, &s)) return s;
  if (src_dst == nullptr) return Status::null_pointer;
  // Done one element at a time through the library. Results lie within -pi/2 to pi/2, infinities
  // map to the ends, and NaN stays NaN.
  for (int i = 0; i < count; ++i) src_dst[i] = std::atan(src_dst[i]);
  return Status::ok;
}

}  // namespace dsp
