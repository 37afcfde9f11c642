// Fuzz target for the IR shaping steps other than rate conversion (see
// resample_target.cpp), without files: the input gives a small buffer (its
// capacity, frames and samples, any float bit pattern), the parameters of
// every step and which steps run, alone or in the IR change pass's order.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "impulse/ir_shaping.h"
#include "tools/irfuzz/fuzz_support.h"

namespace {

enum Step : unsigned { kCrop = 1, kClip = 2, kNormalise = 4, kEnvelope = 8, kDelay = 16 };

void check_frames(const impulse::IrBuffer& ir, int frames) {
  if (frames < 0 || frames > ir.capacity) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  irfuzz::InputReader in(data, size);
  static const int rates[] = {8000, 22050, 44100, 48000, 96000, 192000, 11025, 32000};
  const unsigned steps = in.take<std::uint8_t>();
  const int capacity = 1 + in.take<std::uint16_t>() % 8192;
  int frames = static_cast<int>(in.take<std::uint16_t>() % (capacity + 1));
  const int host_rate = rates[in.take<std::uint8_t>() % 8];
  const float crop_start = in.take<float>(), crop_end = in.take<float>();
  const float predelay = in.take<float>();
  impulse::ir_envelope envelope;
  envelope.attack = in.take<float>();
  envelope.decay = in.take<float>();
  envelope.sustain = in.take<float>();
  envelope.hold = in.take<float>();
  envelope.release = in.take<float>();

  impulse::IrBuffer ir;
  if (!irfuzz::fill_buffer(in, capacity, frames, ir)) return 0;

  // In the IR change pass's order (the stretch would come after the crop);
  // each step can run alone.
  if (steps & kCrop) impulse::crop_ir(ir, frames, crop_start, crop_end);
  check_frames(ir, frames);
  if (steps & kClip) {
    impulse::clip_ir(ir, frames);
    for (float* x : ir.channels)
      for (int i = 0; i < frames; ++i)
        if (x[i] >= impulse::kClipThreshold || x[i] <= -impulse::kClipThreshold) std::abort();
  }
  if (steps & kNormalise) {
    const float gain = impulse::normalise_ir(ir, frames);
    if (!(gain > 0.0f) || gain > impulse::kNormalisationCap) std::abort();
  }
  if (steps & kEnvelope)
    for (float* x : ir.channels) impulse::apply_ir_envelope(x, frames, envelope);
  if (steps & kDelay) {
    const int delay = impulse::ir_predelay_samples(predelay, host_rate);
    if (delay < 0) std::abort();
    frames = std::min(frames + delay, ir.capacity);
    for (float* x : ir.channels) impulse::predelay_ir(x, frames, delay);
  }
  check_frames(ir, frames);
  return 0;
}
