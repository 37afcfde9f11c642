// Vector operations on 32-bit floats. Counts are in samples, or in (re, im)
// pairs for the complex operations. A count of 0 does nothing and returns
// ok; a negative count does nothing and returns bad_size. Pointers may be
// unaligned; 32-byte alignment is faster. Null pointers with a positive count
// give null_pointer. Nothing here allocates; everything is safe on the audio
// thread and from several threads on different data.
#pragma once

#include "engine/dsp/cpu.h"
#include "engine/dsp/status.h"

namespace dsp {

// dst[i] = src[i]; the ranges must not overlap (use move for that).
Status copy(const float* src, float* dst, int count);
// dst[i] = src[i] for overlapping ranges in either direction.
Status move(const float* src, float* dst, int count);
// dst[i] = value.
Status fill(float value, float* dst, int count);
// src_dst[i] += src[i].
Status add_inplace(const float* src, float* src_dst, int count);
// src_dst[i] *= value.
Status scale_inplace(float value, float* src_dst, int count);
// *min_value = smallest src[i]. A count of 0 or less leaves it untouched and
// returns bad_size. NaN samples are skipped unless all are NaN.
Status minimum(const float* src, int count, float* min_value);
// Smallest and largest src[i], same rules as minimum.
Status min_max(const float* src, int count, float* min_value, float* max_value);
// src_dst[i] = (src_dst[i] + a[i]) + b[i], in one pass.
Status add2_inplace(const float* a, const float* b, float* src_dst, int count);
// src_dst[i] = atan(src_dst[i]).
Status atan_inplace(float* src_dst, int count);

// Complex operations over count interleaved (re, im) pairs, i.e. 2 * count
// floats. c may be the same array as a or b.
// c = a * b
Status complex_multiply(const float* a, const float* b, float* c, int count);
// c = c + a * b (the hot loop of long impulse responses)
Status complex_multiply_accumulate(const float* a, const float* b, float* c, int count);

// c = a[0] * b[0] + a[1] * b[1] + ... over `terms` pairs of arrays, summed in
// that order (the same floats as a multiply and terms - 1 multiply-
// accumulates), with c written once per few terms instead of once per term.
// For spectra that stay in cache: over long ones the many streams at once
// load slower than one term after another. c must not be one of the a[j] or
// b[j].
Status complex_multiply_sum(const float* const* a, const float* const* b, int terms, float* c, int count);
Status complex_multiply_sum_variant(CpuVariant variant, const float* const* a, const float* const* b, int terms,
                                    float* c, int count);

// The same two operations in one given variant, whatever is selected (tests
// and benchmark). A variant the processor cannot run falls back to baseline.
Status complex_multiply_variant(CpuVariant variant, const float* a, const float* b, float* c,
                                int count);
Status complex_multiply_accumulate_variant(CpuVariant variant, const float* a, const float* b,
                                           float* c, int count);

}  // namespace dsp
