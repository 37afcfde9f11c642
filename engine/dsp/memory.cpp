/*
 * Sends every allocation through one helper that checks the size, consults the fault injector,
 * rounds up to the alignment and zeroes on request. The public allocators differ only in element
 * size, alignment and zeroing. Blocks come from std::aligned_alloc, so aligned_free can pass them
 * straight to std::free.
 */
#include "engine/dsp/memory.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/os/fault_injection.h"

namespace dsp {
namespace {

// Largest byte count we hand to the C allocator; keeps the rounding below
// from wrapping.
constexpr std::int64_t kMaxBytes = std::numeric_limits<std::int64_t>::max() / 4;

void* aligned_block(std::int64_t count, std::int64_t element_size, std::size_t alignment,
                    bool zeroed) {
  if (count < 0) return nullptr;
  // Dividing the limit avoids the overflow that multiplying first could cause; element_size must
  // be positive.
  if (count > kMaxBytes / element_size) return nullptr;
  if (os::should_fail(os::Fault::Allocation)) return nullptr;
  std::int64_t bytes = count * element_size;
  // aligned_alloc wants a multiple of the alignment; 0 still gets a block.
  std::int64_t rounded = (bytes + static_cast<std::int64_t>(alignment) - 1) /
                         static_cast<std::int64_t>(alignment) * static_cast<std::int64_t>(alignment);
  // With 32-byte alignment, 3 floats (12 bytes) round to 32 and 9 floats (36 bytes) to 64.
  if (rounded == 0) rounded = static_cast<std::int64_t>(alignment);
  if (static_cast<std::uint64_t>(rounded) > std::numeric_limits<std::size_t>::max()) return nullptr;
  void* block = std::aligned_alloc(alignment, static_cast<std::size_t>(rounded));
  // Clears the padding from rounding as well as the requested bytes.
  if (block != nullptr && zeroed) std::memset(block, 0, static_cast<std::size_t>(rounded));
  return block;
}

}  // namespace

float* alloc_floats(std::int64_t count) {
  return static_cast<float*>(aligned_block(count, sizeof(float), kFloatAlignment, false));
}

float* alloc_floats_zeroed(std::int64_t count) {
  return static_cast<float*>(aligned_block(count, sizeof(float), kFloatAlignment, true));
}

void* alloc_work_buffer(std::int64_t bytes) {
  return aligned_block(bytes, 1, kWorkBufferAlignment, true);
}

void** alloc_pointers_zeroed(std::int64_t count) {
  return static_cast<void**>(aligned_block(count, sizeof(void*), kFloatAlignment, true));
}

void* alloc_bytes_zeroed(std::int64_t bytes) { return aligned_block(bytes, 1, kFloatAlignment, true); }

void aligned_free(void* block) { std::free(block); }

}  // namespace dsp
