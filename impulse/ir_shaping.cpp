/*
 * Reshapes a two-channel impulse response in memory and derives the rates and sample counts for
 * that from normalised program values. The buffer-wide steps work on the first `frames` samples of
 * both channels, limited to the capacity, while the envelope and the pre-delay take one bare
 * array. Resampling and cropping write a new frame count back through their reference, so whatever
 * follows must use the updated value. Resampling is the step that reports failure, and it
 * exchanges the channels only once both conversions have succeeded.
 */
#include "impulse/ir_shaping.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "engine/dsp/resampler.h"
#include "engine/dsp/vector.h"
#include "platform/os/message_box.h"

namespace impulse {
namespace {

constexpr const char* kBoxTitle = "Orvel Hampton: Tolvenarium KS";

void show_error(const std::string& text) {
  os::message_box(nullptr, text, kBoxTitle, os::MB_SETFOREGROUND | os::MB_ICONERROR);
}

// The inner max keeps the upper bound at zero or more, because std::clamp is undefined for
// reversed bounds.
int clamp_frames(int frames, int capacity) { return std::clamp(frames, 0, std::max(capacity, 0)); }

// The set-up is released on every path; a successful conversion releases it
// explicitly first, since a failed release must still be reported.
struct ResamplerRelease {
  void operator()(dsp::ResamplerSpec* spec) const { dsp::resampler_release(spec); }
};
using ResamplerOwner = std::unique_ptr<dsp::ResamplerSpec, ResamplerRelease>;

}  // namespace

float clamp_normalised(float value, float fallback) {
  // NaN must be caught first: comparisons with it are false, so std::clamp would hand it back
  // unchanged.
  if (std::isnan(value)) return fallback;
  return std::clamp(value, 0.0f, 1.0f);
}

int ir_stretch_rate(float length, int sample_rate) {
  if (sample_rate <= 0) return 0;
  // Computed in double and capped before the cast, so a huge rate cannot overflow. A length of 0.5
  // at 44100 Hz gives 44100, which the rounding to 32 turns into 44096.
  const double rate = std::trunc((static_cast<double>(clamp_normalised(length, 0.5f)) + 0.5) * sample_rate);
  const std::int64_t s = rate >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<std::int64_t>(rate);
  return static_cast<int>(s / 32 * 32);
}

bool ir_stretch_applies(int stretch_rate, int sample_rate) {
  // Widened so that adding or subtracting 50 cannot overflow. The tolerance also absorbs the
  // rounding in ir_stretch_rate, which takes off at most 31 Hz: 44096 against 44100 counts as no
  // stretch.
  const std::int64_t s = stretch_rate, sr = sample_rate;
  return s < sr - 50 || s > sr + 50;
}

int ir_predelay_samples(float predelay, int sample_rate) {
  if (sample_rate <= 0) return 0;
  // The value is a share of 500 ms, expressed in seconds: 1.0 at 48000 Hz gives 24000 samples.
  const float seconds = clamp_normalised(predelay, 0.0f) * 500.0f / 1000.0f;
  const double d = std::trunc(static_cast<double>(static_cast<float>(sample_rate) * seconds));
  return d >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(d);
}

bool resample_ir(IrBuffer& ir, int in_rate, int out_rate, int& frames) {
  if (in_rate == out_rate) return true;

  dsp::ResamplerSpec* created = nullptr;
  if (ir.empty() ||
      dsp::resampler_create(&created, in_rate, out_rate, kResampleTaps, kResampleRollOff, kResampleKaiserAlpha,
                            dsp::ResamplerDesign::accurate) != dsp::Status::ok) {
    show_error("Resample init error");
    return false;
  }
  ResamplerOwner resampler(created);

  const int capacity = ir.capacity;
  const int valid = clamp_frames(frames, capacity);
  // h counts the samples copied, f adds the filter's history and n rounds f up to a multiple of
  // 128, all within the capacity. For 1000 frames in a large buffer going from 44100 to 88200 Hz:
  // h = 1000, f = 1128, n = 1152, and 2256 frames come out of a source of 1408.
  const int h = std::max(0, std::min(capacity - kResampleHistory, valid));
  const int f = std::min(valid + kResampleHistory, capacity);
  const std::int64_t rounded = (static_cast<std::int64_t>(f) + kResampleHistory - 1) / kResampleHistory * kResampleHistory;
  const int n = static_cast<int>(std::min<std::int64_t>(rounded, capacity));
  const double converted_frames = std::trunc(static_cast<double>(out_rate) / in_rate * f);
  // Compared while still a double, since a large rate ratio could give a value the cast to int
  // cannot hold.
  const int out_count = converted_frames >= capacity ? capacity : static_cast<int>(converted_frames);
  // The resampler only writes an output whose whole window lies in its
  // source. Zeros past the n samples let the last outputs (the IR's tail and
  // its ringing) be written, as silence beyond n would have them.
  const int source_count = n + kResampleTaps;

  // The channels are converted into new arrays from a shifted, zero-padded
  // copy, so a failure part-way leaves both channels as they were.
  const char* failure = nullptr;
  IrArrayOwner source(allocate_ir_array(source_count));
  IrArrayOwner converted[kIrChannelCount];
  for (auto& c : converted) c.reset(source ? allocate_ir_array(capacity) : nullptr);
  if (!source || !converted[0] || !converted[1]) {
    failure = "malloc error on tmp_samples";
  } else {
    // The first H zeros are the filter's history; a buffer shorter than the
    // history holds zeros only.
    for (int c = 0; c < kIrChannelCount && !failure; ++c) {
      // Both channels pass through the same source array. h is the same for both, so the second
      // copy covers the first channel's samples completely.
      std::memcpy(source.get() + kResampleHistory, ir.channels[c], sizeof(float) * static_cast<size_t>(h));
      // Index 128 is the first real sample after the leading zeros. The position is set anew for
      // each channel because the run receives its address.
      double time = kResampleStartTime;
      int produced = 0;
      if (dsp::resampler_run(resampler.get(), source.get(), source_count, converted[c].get(), out_count,
                             kResampleGain, &time, &produced) != dsp::Status::ok ||
          produced != out_count)
        failure = "Resample execution error";
    }
  }
  // The owner gives up the pointer before the call, so its destructor does not release the set-up
  // a second time.
  if (!failure && dsp::resampler_release(resampler.release()) != dsp::Status::ok) failure = "Resample free error";
  if (failure) {
    show_error(failure);
    return false;
  }
  for (int c = 0; c < kIrChannelCount; ++c) ir.replace_channel(c, converted[c].release());
  frames = out_count;
  return true;
}

void clip_ir(IrBuffer& ir, int frames) {
  if (ir.empty()) return;
  const int count = clamp_frames(frames, ir.capacity);
  for (float* x : ir.channels) {
    // Values between the thresholds are left alone, so 1.5 stays 1.5 while 40000 becomes 1.0.
    for (int i = 0; i < count; ++i) {
      if (x[i] >= kClipThreshold)
        x[i] = 1.0f;
      else if (x[i] <= -kClipThreshold)
        x[i] = -1.0f;
    }
  }
}

void crop_ir(IrBuffer& ir, int& frames, float start, float end) {
  if (ir.empty()) return;
  const int total = clamp_frames(frames, ir.capacity);
  const float from = clamp_normalised(start, 0.0f);
  const float to = clamp_normalised(end, 1.0f);
  // With 100000 frames, start 0.25 and end 0.375, s is 25000 and e is 37500: 12500 samples move to
  // the front, the other 87500 become zero, and frames is raised to 22050.
  const int s = std::clamp(static_cast<int>(static_cast<float>(total) * from), 0, total);
  const int e = std::clamp(static_cast<int>(static_cast<float>(total) * to), 0, total);
  if (s < e) {
    for (float* x : ir.channels) {
      dsp::move(x + s, x, e - s);
      std::memset(x + (e - s), 0, sizeof(float) * static_cast<size_t>(total - (e - s)));
    }
    // The capacity is applied last, so in a small buffer it wins over the minimum length.
    frames = std::min(std::max(e - s, kMinimumCroppedFrames), ir.capacity);
  } else {
    for (float* x : ir.channels) std::memset(x, 0, sizeof(float) * static_cast<size_t>(total));
  }
}

float normalise_ir(IrBuffer& ir, int frames, int channel_count) {
  if (ir.empty()) return 1.0f;
  const int count = clamp_frames(frames, ir.capacity);
  const int channels = std::clamp(channel_count, 0, kIrChannelCount);
  float candidates[kIrChannelCount + 1];
  int candidate_count = 0;
  for (int c = 0; c < channels; ++c) {
    if (count <= 0) break;
    float lo = 0.0f, hi = 0.0f;
    dsp::min_max(ir.channels[c], count, &lo, &hi);
    // The negated minimum covers negative peaks: a range of -0.8 to 0.5 has peak 0.8 and proposes
    // a gain of 1.25.
    const float peak = std::max(hi, -lo);
    if (peak > 0.0f && std::isfinite(peak)) candidates[candidate_count++] = 1.0f / peak;
  }
  // A silent IR has nothing to scale: it keeps unity gain.
  if (candidate_count == 0) return 1.0f;
  // The cap competes as one more candidate. A peak of 0.0001 asks for a gain of 10000 and gets
  // 1000.
  candidates[candidate_count++] = kNormalisationCap;
  float gain = kNormalisationCap;
  dsp::minimum(candidates, candidate_count, &gain);
  // One gain for all the channels handled keeps their level balance.
  for (int c = 0; c < channels; ++c) dsp::scale_inplace(gain, ir.channels[c], count);
  return gain;
}

void apply_ir_envelope(float* x, int length, const ir_envelope& envelope) {
  if (!x || length <= 0) return;
  const long double len = length;
  const auto part = [&](float fraction, float fallback) {
    return static_cast<std::int64_t>(len * static_cast<long double>(clamp_normalised(fraction, fallback)));
  };
  const std::int64_t a = part(envelope.attack, 0.0f);
  const std::int64_t d = part(envelope.decay, 0.0f);
  const std::int64_t hd = part(envelope.hold, 1.0f);
  const std::int64_t r = part(envelope.release, 0.0f);
  const float s = clamp_normalised(envelope.sustain, 1.0f);

  // Each part is a fraction of the whole length, so the sum may pass the end of the array; the
  // loop then stops before the later stages are reached.
  const std::int64_t ends[4] = {a, a + d, a + d + hd, a + d + hd + r};
  // A stage of zero length still handles one sample. A step of 1 makes that sample's gain 1 in the
  // attack, the sustain level in the decay and 0 in the release.
  const float attack_step = a > 0 ? 1.0f / static_cast<float>(a) : 1.0f;
  const float decay_step = d > 0 ? 1.0f / static_cast<float>(d) : 1.0f;
  const float release_step = r > 0 ? 1.0f / static_cast<float>(r) : 1.0f;

  enum Stage { kAttack, kDecay, kHold, kRelease, kSilent };
  int stage = kAttack;
  std::int64_t m = 1;
  for (int i = 0; i < length; ++i) {
    const float mf = static_cast<float>(m);
    switch (stage) {
      case kAttack: x[i] *= mf * attack_step; break;
      case kDecay: x[i] *= 1.0f - mf * decay_step * (1.0f - s); break;
      case kHold: x[i] *= s; break;
      case kRelease: x[i] *= s - s * mf * release_step; break;
      default: x[i] = 0.0f; break;
    }
    ++m;
    // Tested after the sample is scaled, so the sample at index ends[stage] still belongs to the
    // old stage. With a = 250 the attack covers indices 0 to 250 and the decay starts at 251 with
    // m = 1. The silent stage has no entry in ends and must not index it.
    if (stage != kSilent && i >= ends[stage]) {
      ++stage;
      m = 1;
    }
  }
}

void predelay_ir(float* x, int frames, int delay) {
  if (!x || frames <= 0 || delay <= 0) return;
  if (delay >= frames) {
    std::memset(x, 0, sizeof(float) * static_cast<size_t>(frames));
    return;
  }
  // The move has to come before the zeroing, which would otherwise erase samples that are still to
  // be shifted.
  dsp::move(x, x + delay, frames - delay);
  std::memset(x, 0, sizeof(float) * static_cast<size_t>(delay));
}

}  // namespace impulse
