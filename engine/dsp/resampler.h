// Fixed-ratio polyphase resampler: a Kaiser-windowed sinc low-pass of
// filter_length taps (counted in input samples), cut off at
// rolloff * min(in_rate, out_rate) / 2, evaluated at any fractional input
// position from a table of phases (interpolated between neighbouring
// phases in the accurate design).
//
// The set-up holds the filter only, never signal history: one set-up can
// serve several channels in turn, or several threads at once. Continuity
// across calls comes from the caller: the source carries its own history,
// and *time says where in it the next output falls.
#pragma once

#include "engine/dsp/status.h"

namespace dsp {

struct ResamplerSpec;  // owned by the caller from resampler_create to resampler_release

enum class ResamplerDesign : int {
  fast = 0,      // nearest of 256 phases
  accurate = 1,  // at least 1024 phases, linearly interpolated; a multiple of
                 // out / gcd(in, out) when that is at most 4096, so outputs
                 // from a whole-sample time fall on a phase exactly
};

// in_rate, out_rate > 0 (Hz); filter_length even, 4 .. 1024; 0 < rolloff <= 1;
// kaiser_alpha >= 0 (the window's beta). Allocates the filter table
// (os::Fault::Allocation gives no_memory).
Status resampler_create(ResamplerSpec** spec, int in_rate, int out_rate, int filter_length,
                        float rolloff, float kaiser_alpha, ResamplerDesign design);
// Computes outputs at input positions *time, *time + in_rate/out_rate, ...
// (time in input samples, 0 = src[0]), each times gain. An output at
// position t uses src[floor(t) - L/2 + 1 .. floor(t) + L/2] (L the filter
// length): samples before src[0] count as zero; outputs are produced only
// while that window ends inside src[0 .. count), and at most dst_capacity of
// them. *time becomes the position of the next output, *out_count the number
// written. Never reads beyond src[count - 1], never writes beyond
// dst[dst_capacity - 1]. Allocates nothing.
Status resampler_run(const ResamplerSpec* spec, const float* src, int count, float* dst,
                     int dst_capacity, float gain, double* time, int* out_count);
Status resampler_release(ResamplerSpec* spec);
int resampler_filter_length(const ResamplerSpec* spec);

}  // namespace dsp
