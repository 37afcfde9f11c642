// Processor floating-point modes and the choice of code for the processor in
// use ("variant selection").
#pragma once

#include <cstdint>

namespace dsp {

// MXCSR bits that the modes below set.
inline constexpr std::uint32_t kMxcsrDenormalsAreZero = 0x0040;
inline constexpr std::uint32_t kMxcsrUnderflowMask = 0x0800;
inline constexpr std::uint32_t kMxcsrFlushToZero = 0x8000;

// Switches denormals-are-zero on for the calling thread; returns the MXCSR
// value before the change.
std::uint32_t enable_denormals_are_zero();
// Switches flush-to-zero on and masks the underflow exception for the calling
// thread; returns the MXCSR value before the change.
std::uint32_t enable_flush_to_zero();
// Puts back an MXCSR value returned above (tests, helpers that must not leave
// the modes behind).
void restore_fp_modes(std::uint32_t mxcsr);
std::uint32_t current_fp_modes();

// Code paths of the hot loops (complex multiply and multiply-accumulate).
enum class CpuVariant : int {
  baseline = 0,  // SSE2, every x86_64 processor
  avx2_fma = 1,  // AVX2 and FMA
};

// Picks the best variant the processor supports. Idempotent and thread-safe;
// every instance constructor may call it. Returns the chosen variant.
CpuVariant select_cpu_variant();
// True when the processor can run the variant.
bool cpu_supports(CpuVariant variant);
// Forces a variant (tests, benchmark). Returns false, changing nothing, when
// the processor cannot run it.
bool force_cpu_variant(CpuVariant variant);
CpuVariant current_cpu_variant();
const char* cpu_variant_name(CpuVariant variant);

}  // namespace dsp
