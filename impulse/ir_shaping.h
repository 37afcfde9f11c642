// In-place shaping of an IR: rate conversion, crop, clip, normalisation,
// envelope and pre-delay. None of these knows about files, parameters or
// threads; the IR change pass calls them in its fixed order.
#pragma once

#include "impulse/ir_buffer.h"

namespace impulse {

// Envelope fractions of the buffer length (attack, decay, hold, release) and
// the sustain level; values outside [0, 1] (or NaN) are taken as the nearest
// bound (NaN as 0).
struct ir_envelope {
  float attack = 0.0f;
  float decay = 0.0f;
  float sustain = 1.0f;
  float hold = 1.0f;
  float release = 0.0f;
};

inline constexpr int kResampleHistory = 128;       // zeros placed before each channel
inline constexpr int kResampleTaps = 2 * kResampleHistory;
inline constexpr float kResampleRollOff = 0.95f;
inline constexpr float kResampleKaiserAlpha = 9.0f;
inline constexpr float kResampleGain = 0.98f;
inline constexpr double kResampleStartTime = 128.0;
inline constexpr float kClipThreshold = 32768.0f;
inline constexpr int kMinimumCroppedFrames = 22050;
inline constexpr float kNormalisationCap = 1000.0f;

// Converts both channels from `in_rate` to `out_rate` (Hz). Equal rates
// change nothing. On success each channel gets a new array of the buffer's
// capacity and frames = trunc(out / in x min(frames + 128, capacity)), at most
// the capacity. A failure shows its box and leaves both channels and frames
// exactly as they were (false is returned; callers may ignore it).
bool resample_ir(IrBuffer& ir, int in_rate, int out_rate, int& frames);

// Clip: a sample of 32768 or more becomes 1.0, of -32768 or less -1.0.
void clip_ir(IrBuffer& ir, int frames);

// Keeps the range [trunc(F x start), trunc(F x end)) of the F = frames
// samples, moved to the front, the rest of F zeroed; frames becomes at least
// 22050. An empty or reversed range silences F samples and keeps frames.
void crop_ir(IrBuffer& ir, int& frames, float start, float end);

// Scales both channels by the same gain, the smallest of 1 / peak of each
// non-silent channel and 1000, and returns it. An IR silent in both
// channels gets gain 1.0 (its samples stay 0).
float normalise_ir(IrBuffer& ir, int frames, int channel_count = kIrChannelCount);

// Multiplies x[0 .. length-1] by the attack, decay, hold and release
// envelope; samples after the release become 0. The attack's last sample
// has gain (A + 1) / A, as the display and stored programs expect.
void apply_ir_envelope(float* x, int length, const ir_envelope& envelope);

// Shifts x right by `delay` samples within `frames` (the length after the
// delay), zeroing the first min(delay, frames) samples; what would pass
// `frames` is dropped.
void predelay_ir(float* x, int frames, int delay);

// Normalised program values as the shaping steps use them: NaN gives
// `fallback`, everything else is clamped to [0, 1].
float clamp_normalised(float value, float fallback);

// Stretch rate from "Length1": trunc((length + 0.5) x sr) rounded down to a
// multiple of 32 (length clamped to [0, 1], NaN as 0.5).
int ir_stretch_rate(float length, int sample_rate);
// Whether a stretch to `stretch_rate` is applied at all (more than 50 Hz away).
bool ir_stretch_applies(int stretch_rate, int sample_rate);
// Pre-delay in samples from "PreDelay1" (0 to 500 ms): trunc(sr x value x 0.5),
// value clamped to [0, 1] (NaN as 0).
int ir_predelay_samples(float predelay, int sample_rate);

}  // namespace impulse
