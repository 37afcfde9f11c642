// The about box's two lines: the version and the latency in force.
#pragma once

#include <string>

// "Version %.3f, 2009" of the vendor version / 1000.
std::string about_version_line(int vendor_version);
// "Zero delay mode", else "%i sample (%.2fms) delay" of the latency and its
// length at the instance's rate.
std::string about_latency_line(bool zero_latency_mode, int half_latency, int sample_rate);
