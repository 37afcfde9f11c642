// Figures of written IR files: length, rate, channels, RT60 from Schroeder
// integration (whole and per octave) and the correlation of the two
// channels in the tail.
#pragma once

#include <string>

namespace factory {

struct IrFigures {
  bool ok = false;
  int rate = 0;
  int channels = 0;
  long long frames = 0;
  double rt60 = 0;         // s, fitted on the decay curve from -5 dB to -35 dB (-25 dB when shorter)
  double correlation = 1;  // of left and right over that stretch; 1 for mono
  double band_rt60[4] = {0, 0, 0, 0};  // in the octaves around kBandHz
};

inline constexpr double kBandHz[4] = {125, 500, 2000, 8000};

IrFigures measure_ir_file(const std::string& path);

// One line per file of `folder` (audio files only), then the total size.
void print_measurements(const std::string& folder);

}  // namespace factory
