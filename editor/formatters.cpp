/*
 * Turns readout values into short texts written into the caller's buffer, which must hold
 * kReadoutTextSize bytes. The dB formats end in write_db, and those fed a linear gain first go
 * through magnitude_db, after catching the values whose logarithm is of no use. saturating_trunc
 * guards the conversion to int that percentages need. Nothing is kept between calls, so threads
 * can use these at once with separate buffers.
 */
#include "editor/formatters.h"

#include <climits>
#include <cmath>
#include <cstdio>

int saturating_trunc(double value) {
  // NaN fails both range tests below and would reach the cast, which is undefined for it and for
  // values beyond int.
  if (std::isnan(value)) return 0;
  if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(value);
}

namespace {

// 20 log10 of the magnitude, each step rounded to single precision.
float magnitude_db(float magnitude) {
  float l = std::log10(magnitude);
  return 20.0f * l;
}

void write_db(float db, char* text) { std::snprintf(text, kReadoutTextSize, "%.1f dB", static_cast<double>(db)); }

}  // namespace

void format_percent(float value, char* text) {
  // Adding 0.5 before truncation rounds positive values: 0.256 becomes 26.1 and reads "26%".
  std::snprintf(text, kReadoutTextSize, "%d%%", saturating_trunc(static_cast<double>(value) * 100.0 + 0.5));
}

void format_ms_as_seconds(float value, char* text) {
  std::snprintf(text, kReadoutTextSize, "%.3fs", std::fabs(static_cast<double>(value) / 1000.0));
}

// In single precision, as the value is: 22050 Hz reads "22.0 kHz".
void format_frequency(float value, char* text) {
  // The unit is chosen before rounding, so 999.7 reads "1000 Hz", not "1.0 kHz".
  if (value >= 1000.0f)
    std::snprintf(text, kReadoutTextSize, "%.1f kHz", static_cast<double>(value / 1000.0f));
  else
    std::snprintf(text, kReadoutTextSize, "%.0f Hz", static_cast<double>(value));
}

void format_db(float value, char* text) { write_db(value, text); }

void format_q(float value, char* text) {
  std::snprintf(text, kReadoutTextSize, "Q = %.1f", static_cast<double>(value));
}

void format_level_db(float value, char* text) {
  float m = std::fabs(value);
  // Compared in double: the float nearest 0.001 lies just above it and so still reads "-60.0 dB".
  if (static_cast<double>(m) <= 0.001)
    std::snprintf(text, kReadoutTextSize, "-oo dB");
  else
    write_db(magnitude_db(m), text);
}

void format_norm_gain(float value, char* text) {
  // Just an exact zero is "Off". The sign is dropped otherwise, so -0.5 reads "-6.0 dB".
  if (value == 0.0f)
    std::snprintf(text, kReadoutTextSize, "Off");
  else
    write_db(magnitude_db(std::fabs(value)), text);
}

void format_gain_db(float value, char* text) {
  float m = std::fabs(value);
  if (static_cast<double>(m) <= 0.00001)
    std::snprintf(text, kReadoutTextSize, "-oo dB");
  else
    write_db(magnitude_db(m), text);
}

void format_empty(float, char* text) { text[0] = 0; }
