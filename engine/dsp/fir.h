// Streaming FIR filter: dst[t] = sum over k of taps[k] * x[t - k], where
// samples before the current call come from the state's delay line (zeros
// before the first call). The delay line lasts across calls and across new
// taps. The state keeps its own copy of the taps.
#pragma once

#include "engine/dsp/status.h"

namespace dsp {

inline constexpr int kFirMaxTaps = 1 << 16;

struct FirState;  // owned by the caller from fir_create to fir_release

// tap_count 1 .. kFirMaxTaps; taps may be null for all-zero taps. Allocates
// (fault injection: os::Fault::Allocation gives no_memory).
Status fir_create(FirState** state, const float* taps, int tap_count);
// Installs tap_count new taps; the delay line is kept. Allocates nothing.
Status fir_set_taps(FirState* state, const float* taps);
int fir_tap_count(const FirState* state);
// Filters count samples; src and dst may be the same array (not otherwise
// overlapping). Allocates nothing; safe on the audio thread.
Status fir_filter(FirState* state, const float* src, float* dst, int count);
// Zeroes the delay line.
Status fir_clear(FirState* state);
Status fir_release(FirState* state);

}  // namespace dsp
