/*
 * Turns a band's settings into biquad taps. The setters limit and store single values without
 * touching the filter; compute_coefficients then derives the intermediates, writes the raw and the
 * a0-normalised coefficients and installs the taps. A changed setting therefore reaches the filter
 * only through compute_coefficients, or through copy_band_settings into another band. Rates must
 * be set before frequencies, because the frequency setters clamp against the rate stored at that
 * moment.
 */
#include "impulse/eq_band.h"

#include <cmath>
#include <cstring>
#include <new>

#include "engine/dsp/memory.h"

namespace {

constexpr float kTwoPi = 6.2831855f;

// [0, 1], NaN to the fallback: hosts and chunks may hand any float.
float unit_clamp(float x, float fallback) {
  // NaN fails both comparisons below and would be returned unchanged, so it is tested first. The
  // fallback itself is not clamped.
  if (std::isnan(x)) return fallback;
  if (x < 0.0f) return 0.0f;
  if (x > 1.0f) return 1.0f;
  return x;
}

// Cuts the text to max_length - 1 bytes so that the terminator fits: "LoPass" with max_length 4
// gives "LoP".
void copy_text(const char* source, char* text, int max_length) {
  if (text == nullptr || max_length <= 0) return;
  std::size_t n = std::strlen(source);
  if (n > static_cast<std::size_t>(max_length - 1)) n = static_cast<std::size_t>(max_length - 1);
  std::memcpy(text, source, n);
  text[n] = '\0';
}

}  // namespace

CEqBand::CEqBand() {
  for (float& c : a_coefficients) c = 0.0f;
  for (float& c : b_coefficients) c = 0.0f;
  for (float& c : normalised_coefficients) c = 0.0f;
  band_kind = band_kind_all;
  filter_type = Peaking;
  set_gain_db(0.0f);
  // The rate goes in before the frequency, which is clamped to half of it: 250 stays below 500.
  set_filter_rate(1000.0f);
  set_frequency(250.0f);
  set_q(1.0f);
  // Not given until the first configuration: off, and a host rate that agrees
  // with the filter rate.
  enabled = 0.0f;
  sample_rate = 500.0f;
  shelf_amplitude = 1.0f;
  w0 = sin_w0 = cos_w0 = alpha = 0.0f;

  iir_taps = dsp::alloc_floats(6);
  if (iir_taps == nullptr) throw std::bad_alloc();
  // Equal b and a: the identity until a design is accepted.
  for (int i = 0; i < 6; ++i) iir_taps[i] = 1.0f;
  // The destructor does not run when the constructor throws, so the taps are freed here by hand.
  if (dsp::failed(dsp::iir_create(&iir_state, 2, iir_taps)) || iir_state == nullptr) {
    dsp::aligned_free(iir_taps);
    iir_taps = nullptr;
    throw std::bad_alloc();
  }
  compute_coefficients();
}

CEqBand::~CEqBand() {
  if (iir_state != nullptr) dsp::iir_release(iir_state);
  if (iir_taps != nullptr) dsp::aligned_free(iir_taps);
}

void CEqBand::set_q(float value) {
  // q = 0 would give alpha = inf and a NaN band.
  q = (value > 0.0f && value <= 10.0f) ? value : 1.0f;
}

void CEqBand::set_filter_rate(float hz) { filter_rate = hz > 0.0f ? hz : 1000.0f; }

// The lower limit is applied last, so it wins when half the rate is below 20. A NaN fails the
// comparison and gives the upper limit.
void CEqBand::set_frequency(float hz) {
  const float top = filter_rate / 2.0f;
  frequency = hz < top ? hz : top;
  if (frequency <= 20.0f) frequency = 20.0f;
}

// The limit is the host's Nyquist frequency, half of what the filter could reach: at a host rate
// of 48000 the top is 24000 Hz while filter_rate is 96000, which keeps w0 at or below pi/2.
void CEqBand::set_frequency_clamped(float hz) {
  const float top = sample_rate / 2.0f;
  frequency = hz < top ? hz : top;
  if (frequency <= 20.0f) frequency = 20.0f;
}

void CEqBand::set_gain_db(float db) {
  if (std::isnan(db)) db = 0.0f;
  gain_db = db < -20.0f ? -20.0f : (db > 20.0f ? 20.0f : db);
}

void CEqBand::set_type(int type) { filter_type = (type >= LoPass && type <= Peaking) ? type : LoPass; }

void CEqBand::set_sample_rate(float hz) {
  filter_rate = 2.0f * hz;
  sample_rate = hz;
}

// Applies the same exponential taper twice, keeping 0 and 1 fixed and giving low frequencies more
// travel. For x = 0.5, u is about 0.240 and the result about 0.082, or 1970 Hz at a host rate of
// 48000.
float CEqBand::frequency_curve(float x) {
  const float u = (std::pow(10.0f, x) - 1.0f) / 9.0f;
  return (std::pow(10.0f, u) - 1.0f) / 9.0f;
}

float CEqBand::gain_curve(float x) {
  const float a = 2.0f * x - 1.0f;
  const float b = a > 0.0f ? (std::pow(10.0f, a) - 1.0f) / 9.0f : -(std::pow(10.0f, -a) - 1.0f) / 9.0f;
  return (b + 1.0f) / 2.0f;
}

void CEqBand::set_enabled_normalised(float x, float fallback) { set_enabled(unit_clamp(x, fallback)); }

void CEqBand::set_frequency_normalised(float x, float fallback) {
  const float c = frequency_curve(unit_clamp(x, fallback));
  // A NaN fallback makes c NaN, which fails the range test and selects a quarter of the host rate.
  const float f = (c >= 0.0f && c <= 1.0f) ? c * sample_rate / 2.0f : sample_rate / 4.0f;
  set_frequency_clamped(f);
}

void CEqBand::set_gain_normalised(float x, float fallback) {
  set_gain_db(20.0f - (1.0f - gain_curve(unit_clamp(x, fallback))) * 40.0f);
}

// Exponential from 0.1 to 10 with 1 at the centre. The top value, 10^2 / 10, is just inside the
// range that set_q keeps.
void CEqBand::set_q_normalised(float x, float fallback) {
  set_q(std::pow(10.0f, 2.0f * unit_clamp(x, fallback)) / 10.0f);
}

void CEqBand::set_type_normalised(float x, float fallback) {
  x = unit_clamp(x, fallback);
  // Below 0.5 gives 0, from 0.5 up to 1 gives 1, and only exactly 1 gives 2.
  const int m = static_cast<int>(std::floor(2.0f * x));
  // The three positions of the low and the high bands' mode switches.
  static constexpr int32_t kLowTypes[3] = {Peaking, HiPass, LoShelf};
  static constexpr int32_t kHighTypes[3] = {Peaking, LoPass, HiShelf};
  switch (band_kind) {
    case band_kind_all:
      // Each quarter of the range selects a type; Peaking, 4, is reached only at x = 1.
      set_type(static_cast<int>(std::floor(4.0f * x)));
      break;
    case band_kind_low:
    case band_kind_high:
      // The range test protects the table index, since an unclamped fallback can lie outside [0,
      // 1].
      if (m >= 0 && m <= 2) filter_type = (band_kind == band_kind_low ? kLowTypes : kHighTypes)[m];
      break;
    case band_kind_mid:
      filter_type = Peaking;
      break;
    default:
      break;
  }
}

void CEqBand::compute_coefficients() {
  // Dividing by 40 instead of 20 gives the square root of the linear gain: +20 dB gives 3.16. The
  // peaking design multiplies by A above and divides by it below, so its centre gain is A squared,
  // here 10.
  shelf_amplitude = std::pow(10.0f, gain_db / 40.0f);
  w0 = frequency * kTwoPi / filter_rate;
  cos_w0 = std::cos(w0);
  sin_w0 = std::sin(w0);
  alpha = sin_w0 / (2.0f * q);

  float* b = b_coefficients;
  float* a = a_coefficients;
  if (is_on()) {
    const float A = shelf_amplitude;
    const float c = cos_w0;
    const float s = std::sqrt(A);
    switch (filter_type) {
      case LoPass:
        b[0] = (1.0f - c) / 2.0f;
        b[1] = 1.0f - c;
        b[2] = (1.0f - c) / 2.0f;
        a[0] = 1.0f + alpha;
        a[1] = -2.0f * c;
        a[2] = 1.0f - alpha;
        break;
      case HiPass:
        b[0] = (1.0f + c) / 2.0f;
        b[1] = -(1.0f + c);
        b[2] = (1.0f + c) / 2.0f;
        a[0] = 1.0f + alpha;
        a[1] = -2.0f * c;
        a[2] = 1.0f - alpha;
        break;
      case LoShelf:
        b[0] = A * ((A + 1.0f) - (A - 1.0f) * c + 2.0f * s * alpha);
        b[1] = 2.0f * A * ((A - 1.0f) - (A + 1.0f) * c);
        b[2] = A * ((A + 1.0f) - (A - 1.0f) * c - 2.0f * s * alpha);
        a[0] = (A + 1.0f) + (A - 1.0f) * c + 2.0f * s * alpha;
        a[1] = -2.0f * ((A - 1.0f) + (A + 1.0f) * c);
        a[2] = (A + 1.0f) + (A - 1.0f) * c - 2.0f * s * alpha;
        break;
      case HiShelf:
        b[0] = A * ((A + 1.0f) + (A - 1.0f) * c + 2.0f * s * alpha);
        b[1] = -2.0f * A * ((A - 1.0f) + (A + 1.0f) * c);
        b[2] = A * ((A + 1.0f) + (A - 1.0f) * c - 2.0f * s * alpha);
        a[0] = (A + 1.0f) - (A - 1.0f) * c + 2.0f * s * alpha;
        a[1] = 2.0f * ((A - 1.0f) - (A + 1.0f) * c);
        a[2] = (A + 1.0f) - (A - 1.0f) * c - 2.0f * s * alpha;
        break;
      // At 0 dB A is 1, so b equals a and the band is flat.
      case Peaking:
      default:
        b[0] = 1.0f + alpha * A;
        b[1] = -2.0f * c;
        b[2] = 1.0f - alpha * A;
        a[0] = 1.0f + alpha / A;
        a[1] = -2.0f * c;
        a[2] = 1.0f - alpha / A;
        break;
    }
    // The divisor is the raw a[0], which stays untouched in its own array, so the order of these
    // lines does not matter.
    normalised_coefficients[0] = a[0] / a[0];
    normalised_coefficients[1] = a[1] / a[0];
    normalised_coefficients[2] = a[2] / a[0];
    normalised_coefficients[3] = b[0] / a[0];
    normalised_coefficients[4] = b[1] / a[0];
    normalised_coefficients[5] = b[2] / a[0];
  } else {
    b[0] = 1.0f;
    b[1] = b[2] = 0.0f;
    a[0] = a[1] = a[2] = 0.0f;
    const float off[6] = {0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
    std::memcpy(normalised_coefficients, off, sizeof off);
  }

  // An off band's a0 = 0 is refused; the filter keeps its taps, and an off
  // band takes no part in the pass.
  install_taps(b, a);
  (void)dsp::iir_clear(iir_state);
}

// Lays the taps out as b0..b2, a0..a2, the order the filter was created with. The status is
// dropped: after a refusal iir_taps holds the refused values while the filter runs on its earlier
// ones.
void CEqBand::install_taps(const float* b, const float* a) {
  for (int i = 0; i < 3; ++i) {
    iir_taps[i] = b[i];
    iir_taps[3 + i] = a[i];
  }
  (void)dsp::iir_set_taps(iir_state, iir_taps);
}

// Copies field by field because each band owns its iir_state and iir_taps; sharing those pointers
// would release them twice. band_kind is also left alone, and the delay line is not cleared here.
void CEqBand::copy_band_settings(const CEqBand& source) {
  std::memcpy(a_coefficients, source.a_coefficients, sizeof a_coefficients);
  std::memcpy(b_coefficients, source.b_coefficients, sizeof b_coefficients);
  std::memcpy(normalised_coefficients, source.normalised_coefficients, sizeof normalised_coefficients);
  filter_rate = source.filter_rate;
  sample_rate = source.sample_rate;
  frequency = source.frequency;
  q = source.q;
  gain_db = source.gain_db;
  filter_type = source.filter_type;
  shelf_amplitude = source.shelf_amplitude;
  w0 = source.w0;
  sin_w0 = source.sin_w0;
  cos_w0 = source.cos_w0;
  alpha = source.alpha;
  enabled = source.enabled;

  // The normalised set is a0..a2 then b0..b2; the filter takes b first.
  install_taps(normalised_coefficients + 3, normalised_coefficients);
}

const char* CEqBand::type_name_of(int type) {
  switch (type) {
    case LoPass: return "LoPass";
    case HiPass: return "HiPass";
    case LoShelf: return "LoShelf";
    case HiShelf: return "HiShelf";
    case Peaking: return "Peaking";
    default: return "Error";
  }
}

// Named by what is removed, the reverse of type_name_of: a low-pass is a "High Cut".
const char* CEqBand::type_display_name_of(int type) {
  switch (type) {
    case LoPass: return "High Cut";
    case HiPass: return "Low Cut";
    case LoShelf: return "L. Shelf";
    case HiShelf: return "H. Shelf";
    case Peaking: return "Peak";
    default: return "Error";
  }
}

void CEqBand::type_name(char* text, int max_length) const { copy_text(type_name_of(filter_type), text, max_length); }

const char* CEqBand::type_display_name() const { return type_display_name_of(filter_type); }

void CEqBand::on_off_text(char* text, int max_length) const { copy_text(is_on() ? "On" : "Off", text, max_length); }
