// IIR filter of order 1 .. kIirMaxOrder (the system uses 2 and 5), computed
// in double precision (transposed direct form II) so that order 5 stays
// accurate. Taps are 2 * order + 2 floats: b0 .. b_order, then a0 .. a_order;
// they are divided by a0 when installed, and a set with a0 = 0 (or not
// finite) is refused with bad_argument, keeping the previous taps and the
// delay line. The state keeps its own copy of the taps.
#pragma once

#include "engine/dsp/status.h"

namespace dsp {

inline constexpr int kIirMaxOrder = 8;

struct IirState;  // owned by the caller from iir_create to iir_release

// Zero delay line. Allocates (os::Fault::Allocation gives no_memory).
Status iir_create(IirState** state, int order, const float* taps);
Status iir_set_taps(IirState* state, const float* taps);
int iir_order(const IirState* state);
// Zeroes the delay line; the taps stay.
Status iir_clear(IirState* state);
// Filters count samples in place, continuing from the delay line. Allocates
// nothing.
Status iir_filter_inplace(IirState* state, float* src_dst, int count);
Status iir_release(IirState* state);

}  // namespace dsp
