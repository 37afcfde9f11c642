/*
 * Manages the two channel arrays as one unit: they are allocated together or not at all, and every
 * replacement releases the old arrays first.
 */
#include "impulse/ir_buffer.h"

#include <cstring>
#include <utility>

#include "engine/dsp/memory.h"

namespace impulse {

float* allocate_ir_array(int count) {
  if (count <= 0) return nullptr;
  return dsp::alloc_floats_zeroed(count);
}

void release_ir_array(float* array) { dsp::aligned_free(array); }

IrBuffer::IrBuffer(IrBuffer&& other) noexcept
    : channels{other.channels[0], other.channels[1]}, capacity(other.capacity), frames(other.frames) {
  // Emptying the source keeps its destructor from releasing arrays that now belong here.
  other.channels[0] = other.channels[1] = nullptr;
  other.capacity = other.frames = 0;
}

IrBuffer& IrBuffer::operator=(IrBuffer&& other) noexcept {
  if (this != &other) {
    release();
    // This buffer is empty after release, so the swaps also leave the source empty.
    std::swap(channels, other.channels);
    std::swap(capacity, other.capacity);
    std::swap(frames, other.frames);
  }
  return *this;
}

bool IrBuffer::allocate(int new_capacity) {
  release();
  if (new_capacity <= 0) return false;
  float* left = allocate_ir_array(new_capacity);
  float* right = left ? allocate_ir_array(new_capacity) : nullptr;
  if (!left || !right) {
    // Only left can need releasing, because right is the last allocation and is null whenever this
    // branch runs.
    release_ir_array(left);
    return false;
  }
  channels[0] = left;
  channels[1] = right;
  capacity = new_capacity;
  frames = 0;
  return true;
}

bool IrBuffer::copy_from(const IrBuffer& source) {
  if (&source == this) return !empty();
  if (source.empty() || !allocate(source.capacity)) {
    release();
    return false;
  }
  // Copies the full capacity, so samples beyond frames survive too.
  for (int c = 0; c < kIrChannelCount; ++c)
    std::memcpy(channels[c], source.channels[c], sizeof(float) * static_cast<size_t>(capacity));
  frames = source.frames;
  return true;
}

void IrBuffer::release() {
  for (float*& ch : channels) {
    release_ir_array(ch);
    ch = nullptr;
  }
  capacity = 0;
  frames = 0;
}

void IrBuffer::replace_channel(int c, float* array) {
  // Handing back the array already held must not free it.
  if (channels[c] == array) return;
  release_ir_array(channels[c]);
  channels[c] = array;
}

}  // namespace impulse
