// Aligned allocation for audio buffers (32 bytes, AVX) and FFT work buffers
// (128 bytes). The caller owns what it gets and releases it with
// aligned_free. Every allocator returns null on failure, on a negative count
// and when count * element size would overflow; it never throws. A count of 0
// gives a valid, freeable block. Allocation fault injection
// (os::Fault::Allocation) makes the next calls return null.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dsp {

inline constexpr std::size_t kFloatAlignment = 32;
inline constexpr std::size_t kWorkBufferAlignment = 128;

// count floats, 32-byte aligned, contents undefined.
float* alloc_floats(std::int64_t count);
// count floats, 32-byte aligned, all 0.0f.
float* alloc_floats_zeroed(std::int64_t count);
// bytes bytes, 128-byte aligned, all zero (FFT work buffers).
void* alloc_work_buffer(std::int64_t bytes);
// count pointers, 32-byte aligned, all null (per-channel pointer arrays).
void** alloc_pointers_zeroed(std::int64_t count);
// bytes bytes, 32-byte aligned, all zero (arrays of records).
void* alloc_bytes_zeroed(std::int64_t bytes);
// Releases any block of the allocators above; null is ignored.
void aligned_free(void* block);

}  // namespace dsp
