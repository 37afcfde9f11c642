/*
 * Turns stored 0..1 values into decibels and linear gain; parameter_gain chains the clamp, the
 * scale and the conversion.
 */
#include "plugin/value_helpers.h"

#include <cmath>

float lerp_with_floor(float x, float hi, float lo, float floor) {
  float v = lo + (hi - lo) * x;
  if (v < floor) return -10000.0f;
  return v;
}

float inverse_lerp(float v, float hi, float lo) { return (v - lo) / (hi - lo); }

float db_to_gain(float d) { return static_cast<float>(std::pow(10.0, static_cast<double>(d) / 20.0)); }

float normalised_for_use(float value, float default_value) {
  // NaN fails both comparisons below, so without this test it would be returned as it is.
  if (std::isnan(value)) return default_value;
  if (value < 0.0f) return 0.0f;
  if (value > 1.0f) return 1.0f;
  return value;
}

float parameter_gain(float value, float default_value) {
  return db_to_gain(lerp_with_floor(normalised_for_use(value, default_value), 10.0f, -60.0f, -58.0f));
}
