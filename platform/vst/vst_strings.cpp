#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/vst/audioeffect.h"

// The value in fixed point with as many decimals as fit in maxLen
// characters: 100 -> "100.0000", 0.5 -> "0.500000", -12.5 -> "-12.5000";
// "Huge!" when not even the integer part fits.
void AudioEffect::float2string(float value, char* text, VstInt32 maxLen) {
  if (maxLen <= 0) {
    if (maxLen == 0) *text = 0;
    return;
  }
  if (std::isnan(value)) {
    vst_strncpy(text, "NaN", maxLen);
    return;
  }
  if (value == 0.0f) value = 0.0f;  // no "-0.000000"
  char buf[64];
  if (std::isfinite(value) && std::fabs(value) < 1e30f) {
    // Integer digits and sign, then the decimals that still fit after '.'.
    int whole = std::snprintf(buf, sizeof buf, "%.0f", std::trunc(static_cast<double>(value)));
    if (value < 0.0f && buf[0] != '-') ++whole;
    int decimals = maxLen - whole - 1;  // after the '.'; none (and no '.') when only the integer fits
    for (decimals = decimals < 0 ? 0 : decimals; decimals >= 0; --decimals) {
      int n = std::snprintf(buf, sizeof buf, "%.*f", decimals, static_cast<double>(value));
      if (n > 0 && n <= maxLen) {
        vst_strncpy(text, buf, maxLen);
        return;
      }
    }
  }
  vst_strncpy(text, "Huge!", maxLen);
}

void AudioEffect::dB2string(float value, char* text, VstInt32 maxLen) {
  if (value <= 0.0f) {
    vst_strncpy(text, "-oo", maxLen);
    return;
  }
  float2string(static_cast<float>(20.0 * std::log10(static_cast<double>(value))), text, maxLen);
}
