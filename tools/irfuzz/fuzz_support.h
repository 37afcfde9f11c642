// What both fuzz targets share: the system's libsndfile behind the
// platform's table, boxes that go to stderr only, and a reader of the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "impulse/ir_buffer.h"
#include "platform/os/sndfile_library.h"

namespace irfuzz {

// Loads the library once (TOLV_SNDFILE_LIBRARY names another) and answers
// every box at once.
const os::SndfileApi* sndfile_api();

// Takes values from the front of the input; past its end they read as 0.
class InputReader {
 public:
  InputReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  template <typename T>
  T take() {
    T value{};
    const std::size_t n = size_ - pos_ < sizeof(T) ? size_ - pos_ : sizeof(T);
    if (n) std::memcpy(&value, data_ + pos_, n);
    pos_ += n;
    return value;
  }
  const std::uint8_t* rest() const { return data_ + pos_; }
  std::size_t rest_size() const { return size_ - pos_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// A buffer of `capacity` frames whose first `frames` take the rest of the
// input as floats (any bit pattern), repeated, channels interleaved; false
// when it cannot be allocated.
bool fill_buffer(const InputReader& in, int capacity, int frames, impulse::IrBuffer& ir);

}  // namespace irfuzz
