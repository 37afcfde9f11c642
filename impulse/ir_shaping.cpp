#include "impulse/ir_shaping.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "engine/dsp/vector.h"
#include "platform/os/message_box.h"

namespace impulse {
namespace {

constexpr const char* kBoxTitle = "Orvel Hampton: Tolvenarium KS";

void show_error(const std::string& text) {
  os::message_box(nullptr, text, kBoxTitle, os::MB_SETFOREGROUND | os::MB_ICONERROR);
}

int clamp_frames(int frames, int capacity) { return std::clamp(frames, 0, std::max(capacity, 0)); }

// Fixed-ratio polyphase resampler: a Kaiser-windowed sinc of 256 input
// taps, designed in double and normalised to unit gain at DC for every
// phase. It keeps no signal between runs: input outside the run's source is
// silence, so one object serves both channels in turn.
class PolyphaseResampler {
 public:
  bool create(int in_rate, int out_rate, int taps, double roll_off, double alpha) {
    if (in_rate <= 0 || out_rate <= 0 || taps <= 0 || taps % 2 != 0 || roll_off <= 0.0 || roll_off > 1.0) return false;
    in_ = in_rate;
    out_ = out_rate;
    taps_ = taps;
    half_ = taps / 2;
    alpha_ = alpha;
    i0_alpha_ = bessel_i0(alpha);
    // Band edge in cycles per input sample.
    cutoff_ = 0.5 * roll_off * std::min(1.0, static_cast<double>(out_rate) / in_rate);
    const int g = std::gcd(in_rate, out_rate);
    phases_ = out_rate / g;
    step_ = g;
    try {
      if (phases_ <= kMaxExactPhases) {
        rows_.resize(static_cast<size_t>(phases_) * static_cast<size_t>(taps_));
        for (int p = 0; p < phases_; ++p)
          design_row(static_cast<double>(p) * step_ / out_, &rows_[static_cast<size_t>(p) * static_cast<size_t>(taps_)]);
      } else {
        // Too many phases for a table: the kernel sampled finely, and each
        // output's row interpolated from it.
        fine_.resize(static_cast<size_t>(taps_) * kFineSteps + 1);
        for (size_t k = 0; k < fine_.size(); ++k)
          fine_[k] = kernel(static_cast<double>(k) / kFineSteps - half_);
        row_.resize(static_cast<size_t>(taps_));
      }
    } catch (...) {
      return false;
    }
    return true;
  }

  // Writes `out_count` outputs; output j is the input at time start + j x in/out
  // (start a whole number of input samples), times `gain`.
  bool run(const float* source, int count, float* destination, int out_count, float gain, std::int64_t start) const {
    if (!source || !destination || count < 0 || out_count < 0 || taps_ == 0) return false;
    for (int j = 0; j < out_count; ++j) {
      const std::int64_t num = static_cast<std::int64_t>(j) * in_;
      const std::int64_t base = start + num / out_;
      const std::int64_t rem = num % out_;
      const float* row;
      if (!rows_.empty()) {
        row = &rows_[static_cast<size_t>(rem / step_) * static_cast<size_t>(taps_)];
      } else {
        interpolate_row(static_cast<double>(rem) / out_);
        row = row_.data();
      }
      // Tap m weighs input base - (half - 1) + m.
      const std::int64_t first = base - (half_ - 1);
      const int m0 = static_cast<int>(std::clamp<std::int64_t>(-first, 0, taps_));
      const int m1 = static_cast<int>(std::clamp<std::int64_t>(count - first, 0, taps_));
      float acc[8] = {0, 0, 0, 0, 0, 0, 0, 0};
      const int len = m1 > m0 ? m1 - m0 : 0;
      if (len > 0) {
        const float* x = source + (first + m0);
        const float* r = row + m0;
        int m = 0;
        for (; m + 8 <= len; m += 8)
          for (int k = 0; k < 8; ++k) acc[k] += r[m + k] * x[m + k];
        for (; m < len; ++m) acc[0] += r[m] * x[m];
      }
      const float sum = ((acc[0] + acc[1]) + (acc[2] + acc[3])) + ((acc[4] + acc[5]) + (acc[6] + acc[7]));
      destination[j] = gain * sum;
    }
    return true;
  }

 private:
  static constexpr int kMaxExactPhases = 20000;  // the 44.1 kHz family needs up to ~16500
  static constexpr int kFineSteps = 1024;

  static double bessel_i0(double x) {
    double sum = 1.0, term = 1.0;
    const double q = x * x / 4.0;
    for (int k = 1; k < 64; ++k) {
      term *= q / (static_cast<double>(k) * k);
      sum += term;
      if (term < sum * 1e-17) break;
    }
    return sum;
  }

  // The windowed sinc at `tau` input samples from the output time.
  double kernel(double tau) const {
    const double r = tau / half_;
    if (std::fabs(r) >= 1.0) return 0.0;
    const double w = bessel_i0(alpha_ * std::sqrt(1.0 - r * r)) / i0_alpha_;
    const double arg = 2.0 * cutoff_ * tau;
    const double sinc = arg == 0.0 ? 1.0 : std::sin(M_PI * arg) / (M_PI * arg);
    return 2.0 * cutoff_ * sinc * w;
  }

  // Coefficients for an output `frac` (0..1) input samples after a whole one,
  // normalised to unit sum.
  void design_row(double frac, float* row) const {
    std::vector<double>& h = design_scratch_;
    h.resize(static_cast<size_t>(taps_));
    double sum = 0.0;
    for (int m = 0; m < taps_; ++m) {
      h[static_cast<size_t>(m)] = kernel(frac + (half_ - 1) - m);
      sum += h[static_cast<size_t>(m)];
    }
    for (int m = 0; m < taps_; ++m) row[m] = static_cast<float>(h[static_cast<size_t>(m)] / sum);
  }

  void interpolate_row(double frac) const {
    double sum = 0.0;
    std::vector<double>& h = design_scratch_;
    h.resize(static_cast<size_t>(taps_));
    for (int m = 0; m < taps_; ++m) {
      const double pos = (frac + (half_ - 1) - m + half_) * kFineSteps;  // index into fine_
      const double fl = std::floor(pos);
      const size_t k = static_cast<size_t>(std::clamp(fl, 0.0, static_cast<double>(fine_.size() - 2)));
      const double t = pos - static_cast<double>(k);
      h[static_cast<size_t>(m)] = fine_[k] + (fine_[k + 1] - fine_[k]) * t;
      sum += h[static_cast<size_t>(m)];
    }
    for (int m = 0; m < taps_; ++m) row_[static_cast<size_t>(m)] = static_cast<float>(h[static_cast<size_t>(m)] / sum);
  }

  int in_ = 0, out_ = 0, taps_ = 0, half_ = 0, phases_ = 0, step_ = 1;
  double alpha_ = 0.0, i0_alpha_ = 1.0, cutoff_ = 0.0;
  std::vector<float> rows_;
  std::vector<double> fine_;
  mutable std::vector<float> row_;
  mutable std::vector<double> design_scratch_;
};

}  // namespace

float clamp_normalised(float value, float fallback) {
  if (std::isnan(value)) return fallback;
  return std::clamp(value, 0.0f, 1.0f);
}

int ir_stretch_rate(float length, int sample_rate) {
  if (sample_rate <= 0) return 0;
  const double rate = std::trunc((static_cast<double>(clamp_normalised(length, 0.5f)) + 0.5) * sample_rate);
  const std::int64_t s = rate >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<std::int64_t>(rate);
  return static_cast<int>(s / 32 * 32);
}

bool ir_stretch_applies(int stretch_rate, int sample_rate) {
  const std::int64_t s = stretch_rate, sr = sample_rate;
  return s < sr - 50 || s > sr + 50;
}

int ir_predelay_samples(float predelay, int sample_rate) {
  if (sample_rate <= 0) return 0;
  const float seconds = clamp_normalised(predelay, 0.0f) * 500.0f / 1000.0f;
  const double d = std::trunc(static_cast<double>(static_cast<float>(sample_rate) * seconds));
  return d >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(d);
}

bool resample_ir(IrBuffer& ir, int in_rate, int out_rate, int& frames) {
  if (in_rate == out_rate) return true;

  const char* failure = nullptr;
  IrArrayOwner source;
  IrArrayOwner converted[kIrChannelCount];
  {
    PolyphaseResampler resampler;
    if (ir.empty() || in_rate <= 0 || out_rate <= 0 ||
        !resampler.create(in_rate, out_rate, kResampleTaps, kResampleRollOff, kResampleKaiserAlpha)) {
      show_error("Resample init error");
      return false;
    }

    const int capacity = ir.capacity;
    const int valid = clamp_frames(frames, capacity);
    const int h = std::max(0, std::min(capacity - kResampleHistory, valid));
    const int f = std::min(valid + kResampleHistory, capacity);
    const std::int64_t rounded = (static_cast<std::int64_t>(f) + kResampleHistory - 1) / kResampleHistory * kResampleHistory;
    const int n = static_cast<int>(std::min<std::int64_t>(rounded, capacity));
    const double converted_frames = std::trunc(static_cast<double>(out_rate) / in_rate * f);
    const int out_count = converted_frames >= capacity ? capacity : static_cast<int>(converted_frames);

    // The channels are converted into new arrays from a shifted copy, so a
    // failure part-way leaves both channels as they were.
    source.reset(allocate_ir_array(capacity));
    for (auto& c : converted) c.reset(source ? allocate_ir_array(capacity) : nullptr);
    if (!source || !converted[0] || !converted[1]) {
      failure = "malloc error on tmp_samples";
    } else {
      // A buffer shorter than the history holds zeros only.
      const int history = std::min(kResampleHistory, capacity);
      for (int c = 0; c < kIrChannelCount && !failure; ++c) {
        std::memset(source.get(), 0, sizeof(float) * static_cast<size_t>(history));
        std::memcpy(source.get() + history, ir.channels[c], sizeof(float) * static_cast<size_t>(h));
        std::memset(source.get() + history + h, 0, sizeof(float) * static_cast<size_t>(capacity - history - h));
        if (!resampler.run(source.get(), n, converted[c].get(), out_count, kResampleGain,
                           static_cast<std::int64_t>(kResampleStartTime)))
          failure = "Resample execution error";
      }
    }

    if (!failure) {
      for (int c = 0; c < kIrChannelCount; ++c) ir.replace_channel(c, converted[c].release());
      frames = out_count;
      return true;
    }
  }
  show_error(failure);
  return false;
}

void clip_ir(IrBuffer& ir, int frames) {
  if (ir.empty()) return;
  const int count = clamp_frames(frames, ir.capacity);
  for (float* x : ir.channels) {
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
  const int s = std::clamp(static_cast<int>(static_cast<float>(total) * from), 0, total);
  const int e = std::clamp(static_cast<int>(static_cast<float>(total) * to), 0, total);
  if (s < e) {
    for (float* x : ir.channels) {
      dsp::move(x + s, x, e - s);
      std::memset(x + (e - s), 0, sizeof(float) * static_cast<size_t>(total - (e - s)));
    }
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
    const float peak = std::max(hi, -lo);
    if (peak > 0.0f && std::isfinite(peak)) candidates[candidate_count++] = 1.0f / peak;
  }
  // A silent IR has nothing to scale: it keeps unity gain.
  if (candidate_count == 0) return 1.0f;
  candidates[candidate_count++] = kNormalisationCap;
  float gain = kNormalisationCap;
  dsp::minimum(candidates, candidate_count, &gain);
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

  const std::int64_t ends[4] = {a, a + d, a + d + hd, a + d + hd + r};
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
  dsp::move(x, x + delay, frames - delay);
  std::memset(x, 0, sizeof(float) * static_cast<size_t>(delay));
}

}  // namespace impulse
