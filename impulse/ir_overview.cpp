/*
 * Reduces one channel of samples to a peak height per display column, on a decibel scale whose
 * floor is chosen from the bit depth.
 */
#include "impulse/ir_overview.h"

#include <algorithm>
#include <cmath>

namespace impulse {

void compute_ir_overview(float* target, const float* samples, int columns, int height, int frames, int floor_db) {
  if (columns <= 0) return;
  std::fill(target, target + columns, 0.0f);
  if (floor_db >= 0) return;
  const int n = std::max(1, frames / columns);
  const float floor = static_cast<float>(floor_db);
  const float threshold = std::pow(10.0f, floor / 20.0f);
  for (int i = 0; i < columns; ++i) {
    const float* x = samples + static_cast<long>(i) * n;
    float peak = 0.0f;
    for (int k = 0; k < n; ++k) peak = std::max(peak, std::min(std::fabs(x[k]), 1.0f));
    // Comparing with the linear floor first keeps log10 away from zero. With floor -80 and height
    // 180, a peak of 0.1 is -20 dB and gives 180 * 60 / 80 = 135.
    const float level = peak > threshold ? 20.0f * std::log10(peak) : floor;
    target[i] = static_cast<float>(height) * (level - floor) / -floor;
  }
}

int overview_floor_db(int bit_depth) {
  switch (bit_depth) {
    case 32: return -120;
    case 24: return -100;
    case 20: return -90;
    default: return -80;
  }
}

}  // namespace impulse
