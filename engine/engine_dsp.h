// The few primitives the engine calls, in one place.
#pragma once

#include <cstddef>

namespace edsp {

struct FftSetup;  // real FFT of one size, inverse scaled by 1/n

// Set-up of order `order` (n = 2^order); null on failure.
FftSetup* fft_create(int order);
// Work-buffer size in bytes; negative on failure.
int fft_work_size(const FftSetup* setup);
// 0 on success.
int fft_release(FftSetup* setup);
// In place: n samples -> packed spectrum of n + 2 floats; 0 on success.
int fft_forward(const FftSetup* setup, float* data, void* work);
// In place: packed spectrum -> n samples scaled by 1/n; 0 on success.
int fft_inverse(const FftSetup* setup, float* data, void* work);

// c = a * b, c += a * b over `pairs` interleaved complex values.
void complex_multiply(const float* a, const float* b, float* c, int pairs);
void complex_multiply_accumulate(const float* a, const float* b, float* c, int pairs);

void copy(const float* src, float* dst, int count);
void add(const float* src, float* dst, int count);  // dst += src
void zero(float* dst, int count);

// 32-byte aligned floats / bytes with a given alignment; null on failure.
float* alloc_floats(int count);
void* alloc_bytes(std::size_t bytes, std::size_t alignment);
void release(void* p);

// Denormals-are-zero and flush-to-zero on the calling thread.
void enable_flush_denormals();

struct FirState;
FirState* fir_create(const float* taps, int tap_count);  // null on failure
void fir_set_taps(FirState* state, const float* taps);   // keeps the delay line
void fir_filter(FirState* state, const float* src, float* dst, int frames);
void fir_release(FirState* state);

}  // namespace edsp
