/*
 * Does the arithmetic behind the panel's two pictures and leaves the drawing to the caller. The IR
 * side samples the program's envelope per column, converts it to decibels and then to rows. The
 * equaliser side first copies the band coefficients under the settings lock, then evaluates them
 * without it, so the slow part holds nobody up. Tick positions use the inverse of the curve's
 * frequency warp; the two formulas must change together.
 */
#include "editor/vis_geometry.h"

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "editor/formatters.h"
#include "impulse/eq_unit.h"
#include "impulse/ir_shaping.h"
#include "plugin/plugin_effect.h"
#include "plugin/programs.h"

namespace {

// The same squaring as in the numeric readouts, so the curve and the shown times agree.
float squared_value(const CPluginProgram& program, int index) {
  float v = impulse::clamp_normalised(program.get_value(index), parameter_default(index));
  return v * v;
}

}  // namespace

// The envelope is applied to a run of ones, so the result is its bare gain. Without a current
// program the envelope keeps its default values.
void ir_curve_rows(CPluginEffect& effect, int floor_db, int axis_row, int columns, float* rows) {
  if (columns <= 0) return;
  if (columns > kVisMaxColumns) columns = kVisMaxColumns;
  float e[kVisMaxColumns];
  for (int i = 0; i < columns; ++i) e[i] = 1.0f;

  impulse::ir_envelope envelope;
  if (const CPluginProgram* program = effect.current_program.load(std::memory_order_acquire)) {
    envelope.attack = squared_value(*program, kAttack1);
    envelope.decay = squared_value(*program, kDecay1);
    envelope.sustain = impulse::clamp_normalised(program->get_value(kSustain1), parameter_default(kSustain1));
    envelope.hold = squared_value(*program, kHold1);
    envelope.release = squared_value(*program, kRelease1);
  }
  impulse::apply_ir_envelope(e, columns, envelope);

  const float f = static_cast<float>(floor_db);
  const float threshold = std::pow(10.0f, f / 20.0f);
  for (int i = 0; i < columns; ++i) {
    // Levels at or below the floor, and NaN, take the floor itself, which keeps log10 away from
    // zero. With floor -100 and axis_row 100, a gain of 0.1 is -20 dB, norm 0.8, row 20.
    float d = e[i] > threshold ? 20.0f * std::log10(e[i]) : f;
    float norm = (d - f) / (0.0f - f);
    float row = static_cast<float>(axis_row) * (1.0f - norm);
    // A floor of 0 dB makes the division 0 / 0; such rows land on the axis.
    rows[i] = std::isfinite(row) ? row : static_cast<float>(axis_row);
  }
}

VisRgb ir_bar_colour(int k) { return {154 + k / 4, 195 + k / 6, 79 + k / 4}; }

std::string ir_level_label(int floor_db, int k) {
  if (k == 0) return "0 dB";
  char text[32];
  std::snprintf(text, sizeof text, "%i dB", saturating_trunc(static_cast<double>(static_cast<float>(floor_db) * k / 5.0f)));
  return text;
}

double ir_time_span_seconds(int sample_rate, int ir_length_ms) {
  // At 44100 Hz the minimum is 0.5 s, so an IR of 300 ms still gets a half-second axis.
  double least = sample_rate > 0 ? 22050.0 / sample_rate : 0.0;
  double length = ir_length_ms / 1000.0;
  return least > length ? least : length;
}

std::string ir_time_label(double span_seconds, int j) {
  char text[64];
  std::snprintf(text, sizeof text, "%.3f sec", span_seconds * j / 4.0);
  return text;
}

EqResponseBands take_eq_response_bands(CPluginEffect& effect) {
  EqResponseBands out;
  std::lock_guard<std::recursive_mutex> lock(effect.ir_settings_lock);
  // Checked for every band before anything is copied, so a partial set is never marked present.
  for (int b = 0; b < kNumEqBands; ++b)
    if (effect.eq_bands[b][0] == nullptr) return out;
  out.present = true;
  out.filter_rate = effect.eq_bands[0][0]->get_filter_rate();
  for (int b = 0; b < kNumEqBands; ++b)
    std::memcpy(out.coefficients[b], effect.eq_bands[b][0]->get_normalised_coefficients(), sizeof out.coefficients[b]);
  return out;
}

void eq_response_rows(const EqResponseBands& bands, int height, int columns, int* rows) {
  const int centre = height / 2;
  const float filter_rate = bands.filter_rate;
  // Written as a negation so that a NaN rate also ends here.
  if (!bands.present || !(filter_rate > 0.0f) || columns <= 0) {
    for (int i = 0; i < columns; ++i) rows[i] = centre;
    return;
  }
  for (int i = 0; i < columns; ++i) {
    float u = static_cast<float>(i) / static_cast<float>(columns);
    // The warp is applied twice to give low frequencies more columns: u = 0.5 becomes 0.240, then
    // 0.082, about 1810 Hz.
    float v = (std::pow(10.0f, u) - 1.0f) / 9.0f;
    v = (std::pow(10.0f, v) - 1.0f) / 9.0f;
    const double omega = 2.0 * M_PI * static_cast<double>(22050.0f / filter_rate) * static_cast<double>(v);
    const std::complex<double> z(std::cos(omega), std::sin(omega));
    float sum = 0.0f;
    for (int b = 0; b < kNumEqBands; ++b) {
      const float* c = bands.coefficients[b];  // 1, a1, a2, b0, b1, b2
      // The biquad's transfer function at z on the unit circle, with numerator and denominator
      // multiplied by z squared.
      std::complex<double> h = (static_cast<double>(c[3]) * z * z + static_cast<double>(c[4]) * z + static_cast<double>(c[5])) /
                               (z * z + static_cast<double>(c[1]) * z + static_cast<double>(c[2]));
      float g = 20.0f * static_cast<float>(std::log10(std::abs(h)));
      if (std::isnan(g)) continue;
      // Subtracted because rows count down. With height 100, +20 dB gives -0.5 and so row 50 - 49
      // = 1.
      sum -= g / 40.0f;
    }
    // Pinned before the conversion: an infinite or huge sum must not wrap.
    float y = static_cast<float>(height - 2) * sum + static_cast<float>(centre);
    // Infinities of opposite sign from two bands add up to NaN, which goes to the 0 dB row.
    if (std::isnan(y)) y = static_cast<float>(centre);
    if (y < 0.0f) y = 0.0f;
    if (y > static_cast<float>(height)) y = static_cast<float>(height);
    rows[i] = static_cast<int>(y);
  }
}

// Undoes the double warp of eq_response_rows: 22050 Hz gives plot_width, 0 Hz gives 0. The margin
// is already added, so callers use the result as a panel column.
int eq_tick_x(int plot_width, int frequency_hz) {
  float f = static_cast<float>(frequency_hz);
  float x = static_cast<float>(plot_width) * std::log10(1.0f + 9.0f * std::log10(1.0f + 9.0f * f / 22050.0f));
  return saturating_trunc(x) + kVisLeftMargin;
}
