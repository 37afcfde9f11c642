// Internal: the per-variant kernels of the complex operations.
#pragma once

#include <atomic>

#include "engine/dsp/cpu.h"

namespace dsp::detail {

using ComplexKernel = void (*)(const float* a, const float* b, float* c, int count);
using ComplexSumKernel = void (*)(const float* const* a, const float* const* b, int terms, float* c, int count);

struct ComplexKernels {
  CpuVariant variant;
  ComplexKernel multiply;
  ComplexKernel multiply_accumulate;
  ComplexSumKernel multiply_sum;
};

extern const ComplexKernels kBaselineKernels;
extern const ComplexKernels kAvx2Kernels;

// The selected kernels (selects on first use).
const ComplexKernels& active_kernels();
// The kernels of a variant, baseline when the processor cannot run it.
const ComplexKernels& kernels_for(CpuVariant variant);

}  // namespace dsp::detail
