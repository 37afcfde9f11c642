/*
 * Sets the calling thread's MXCSR modes and publishes one kernel table for the process through an
 * atomic pointer. The mode setters only add bits and return the old register value, which
 * restore_fp_modes writes back whole. Kernel lookups load the pointer and run the selection
 * themselves while it is still null, so no earlier call is required.
 */
#include "engine/dsp/cpu.h"

#include <immintrin.h>

#include <atomic>

#include "engine/dsp/simd_table.h"

namespace dsp {

std::uint32_t enable_denormals_are_zero() {
  std::uint32_t previous = _mm_getcsr();
  _mm_setcsr(previous | kMxcsrDenormalsAreZero);
  return previous;
}

std::uint32_t enable_flush_to_zero() {
  std::uint32_t previous = _mm_getcsr();
  // Flush-to-zero takes effect only while underflow is masked; unmasked, a tiny result would trap
  // instead.
  _mm_setcsr(previous | kMxcsrFlushToZero | kMxcsrUnderflowMask);
  return previous;
}

void restore_fp_modes(std::uint32_t mxcsr) { _mm_setcsr(mxcsr); }

std::uint32_t current_fp_modes() { return _mm_getcsr(); }

bool cpu_supports(CpuVariant variant) {
  switch (variant) {
    case CpuVariant::baseline:
      return true;
    case CpuVariant::avx2_fma:
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  }
  // Reached by values outside the enum, such as a cast 7, so force_cpu_variant refuses them.
  return false;
}

namespace detail {

std::atomic<const ComplexKernels*> g_kernels{nullptr};

const ComplexKernels& kernels_for(CpuVariant variant) {
  if (variant == CpuVariant::avx2_fma && cpu_supports(CpuVariant::avx2_fma)) return kAvx2Kernels;
  return kBaselineKernels;
}

const ComplexKernels& active_kernels() {
  const ComplexKernels* k = g_kernels.load(std::memory_order_acquire);
  if (k != nullptr) return *k;
  select_cpu_variant();
  // Not null here: select_cpu_variant has just stored a table, and nothing stores null afterwards.
  return *g_kernels.load(std::memory_order_acquire);
}

}  // namespace detail

CpuVariant select_cpu_variant() {
  CpuVariant best = cpu_supports(CpuVariant::avx2_fma) ? CpuVariant::avx2_fma : CpuVariant::baseline;
  // Every caller computes the same answer, so a plain store is idempotent.
  detail::g_kernels.store(&detail::kernels_for(best), std::memory_order_release);
  return best;
}

bool force_cpu_variant(CpuVariant variant) {
  if (!cpu_supports(variant)) return false;
  // Lasts only until the next select_cpu_variant call, which stores the best variant again.
  detail::g_kernels.store(&detail::kernels_for(variant), std::memory_order_release);
  return true;
}

CpuVariant current_cpu_variant() { return detail::active_kernels().variant; }

const char* cpu_variant_name(CpuVariant variant) {
  switch (variant) {
    case CpuVariant::baseline:
      return "baseline";
    case CpuVariant::avx2_fma:
      return "avx2_fma";
  }
  return "unknown";
}

}  // namespace dsp
