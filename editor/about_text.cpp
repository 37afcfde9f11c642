#include "editor/about_text.h"

#include <cstdio>

std::string about_version_line(int vendor_version) {
  char text[64];
  std::snprintf(text, sizeof text, "Version %.3f, 2009", vendor_version / 1000.0);
  return text;
}

// The rate divides as a double: a rate of 0 gives "inf", never a trap.
std::string about_latency_line(bool zero_latency_mode, int half_latency, int sample_rate) {
  if (zero_latency_mode) return "Zero delay mode";
  char text[96];
  std::snprintf(text, sizeof text, "%i sample (%.2fms) delay", 2 * half_latency,
                half_latency * 2000.0 / static_cast<double>(sample_rate));
  return text;
}
