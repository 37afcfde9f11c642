// Integer up- and down-sampling with a phase.
#pragma once

#include "engine/dsp/status.h"

namespace dsp {

// dst gets count * factor samples: each src sample at offset *phase of its
// group of factor, zeros elsewhere (factor 2, phase 1: dst[2k] = 0,
// dst[2k + 1] = src[k]). *dst_count = count * factor; *phase is unchanged
// (every call fills whole groups). factor >= 1, 0 <= *phase < factor, else
// bad_argument and nothing written.
Status upsample(const float* src, int count, float* dst, int* dst_count, int factor,
                int* phase);
// dst gets every factor-th src sample starting at src[*phase]:
// dst[k] = src[*phase + k * factor] while that index is below count, and
// *dst_count says how many. *phase becomes the offset of the next sample to
// take in the samples that follow src (so consecutive calls continue the
// pattern); de-interleaving channel c of a stereo buffer is factor 2, phase c.
Status downsample(const float* src, int count, float* dst, int* dst_count, int factor,
                  int* phase);

}  // namespace dsp
