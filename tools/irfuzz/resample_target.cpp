// Fuzz target for the IR rate conversions, without files: the file-to-host
// conversion between two rates of a table, or the stretch to the rate that
// "Length1" gives, on a small buffer from the input. Each input costs one
// resampler design (milliseconds; odd stretch ratios have many phases), so
// this target runs far slower than the others.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "impulse/ir_shaping.h"
#include "tools/irfuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  irfuzz::InputReader in(data, size);
  static const int rates[] = {8000, 22050, 44100, 48000, 96000, 192000, 11025, 32000};
  const bool stretch = in.take<std::uint8_t>() & 1;
  const int capacity = 1 + in.take<std::uint16_t>() % 8192;
  int frames = static_cast<int>(in.take<std::uint16_t>() % (capacity + 1));
  const int from = rates[in.take<std::uint8_t>() % 8];
  int to = rates[in.take<std::uint8_t>() % 8];
  const float length = in.take<float>();
  if (stretch) {
    to = impulse::ir_stretch_rate(length, from);
    if (!impulse::ir_stretch_applies(to, from)) return 0;
  }

  impulse::IrBuffer ir;
  if (!irfuzz::fill_buffer(in, capacity, frames, ir)) return 0;

  const int before = frames;
  if (impulse::resample_ir(ir, from, to, frames) && from != to) {
    // trunc(out / in x min(frames + 128, capacity)), at most the capacity
    const int expected = static_cast<int>(std::min<double>(
        static_cast<double>(to) / from * std::min(before + impulse::kResampleHistory, capacity), capacity));
    if (frames != expected) std::abort();
  }
  if (frames < 0 || frames > ir.capacity) std::abort();
  return 0;
}
