// Two-channel IR buffer shared by the loader, the shaping steps and the
// engines' hand-over, and the effect's cache of the loaded file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace impulse {

inline constexpr int kIrChannelCount = 2;

// Zeroed, 32-byte-aligned float arrays (null on failure, or for a count of
// 0 or less); the only allocator the IR chain uses.
float* allocate_ir_array(int count);
void release_ir_array(float* array);

// Owns one such array until it is released or handed on.
struct IrArrayRelease {
  void operator()(float* array) const { release_ir_array(array); }
};
using IrArrayOwner = std::unique_ptr<float, IrArrayRelease>;

// Two channel arrays of `capacity` floats each (index 0 left, 1 right) and
// the count of valid frames from index 0. An empty buffer has no arrays.
// Move-only; releases its arrays when destroyed.
class IrBuffer {
 public:
  IrBuffer() = default;
  ~IrBuffer() { release(); }
  IrBuffer(IrBuffer&& other) noexcept;
  IrBuffer& operator=(IrBuffer&& other) noexcept;
  IrBuffer(const IrBuffer&) = delete;
  IrBuffer& operator=(const IrBuffer&) = delete;

  // Replaces the contents by two zeroed arrays of `capacity` floats, frames 0.
  // On failure (or capacity <= 0) the buffer is left empty and false returned.
  bool allocate(int capacity);
  // Replaces the contents by a copy of all `capacity` floats of each channel
  // of `source` (and its frames); false and empty on failure.
  bool copy_from(const IrBuffer& source);
  void release();

  bool empty() const { return channels[0] == nullptr || channels[1] == nullptr; }
  // Hands `array` (capacity floats, from allocate_ir_array) to channel `c`,
  // releasing the array it had.
  void replace_channel(int c, float* array);

  float* channels[kIrChannelCount] = {nullptr, nullptr};
  int capacity = 0;
  int frames = 0;
};

// What filled the cache. A load uses the cached samples only when every
// field matches the file it has just opened; anything else reads it again.
struct IrCacheOrigin {
  std::string path;
  std::int64_t file_frames = 0;
  int file_rate = 0;
  int file_channels = 0;
  int host_rate = 0;
  int capacity = 0;
  bool default_ir = false;
};

// The effect's cache: the file's samples at the host rate, kept between
// passes and emptied on a reload request.
struct IrCache {
  IrBuffer ir;
  IrCacheOrigin origin;

  bool empty() const { return ir.empty(); }
  void clear() {
    ir.release();
    origin = IrCacheOrigin{};
  }
};

}  // namespace impulse
