/*
 * Divides an impulse response into stages whose block size grows from n0 until the length is
 * covered or the size can grow no further. The stage count comes first; segment counts, padded
 * length and offsets are derived from it, so they agree only when given the same length and n0.
 * Sums are kept in 64 bits and capped at INT_MAX on return.
 */
#include "engine/partition_plan.h"

#include <climits>
#include <cmath>
#include <cstdint>

namespace partition {

bool is_valid_base_block_size(int n0) {
  // A power of two shares no bit with its predecessor: 128 & 127 is 0, while 96 & 95 is 64.
  return n0 >= kMinBaseBlockSize && n0 <= kMaxBaseBlockSize && (n0 & (n0 - 1)) == 0;
}

int next_block_size(int n) {
  const std::int64_t grown = static_cast<std::int64_t>(kGrowthFactor) * n;
  // Returning n unchanged tells count_stages that growth has ended.
  return grown < kBlockSizeBound ? static_cast<int>(grown) : n;
}

int count_stages(int length, int n0) {
  if (!is_valid_base_block_size(n0)) return 0;
  int n = n0;
  std::int64_t covered = static_cast<std::int64_t>(kSegmentsPerStage) * n0;
  int stages = 1;
  while (next_block_size(n) != n && covered < length) {
    n = next_block_size(n);
    covered += static_cast<std::int64_t>(kSegmentsPerStage) * n;
    ++stages;
  }
  return stages;
}

int count_segments(int length, int n0, int stage) {
  const int stages = count_stages(length, n0);
  if (stage < 0 || stage >= stages) return 0;
  if (stage < stages - 1) return kSegmentsPerStage;
  std::int64_t prior = 0;
  int n = n0;
  for (int s = 0; s < stages - 1; ++s) {
    prior += static_cast<std::int64_t>(kSegmentsPerStage) * n;
    n = next_block_size(n);
  }
  // The quotient is formed in single precision (exact below 2^24 samples).
  const float q = static_cast<float>(length - prior) / static_cast<float>(n);
  int k = static_cast<int>(std::ceil(q));
  // The last stage has at least two segments, so even a length of 0 is padded to 2 * n0.
  if (k < 2) k = 2;
  return k;
}

int partitioned_length(int length, int n0) {
  const int stages = count_stages(length, n0);
  std::int64_t total = 0;
  int n = n0;
  for (int s = 0; s < stages; ++s) {
    total += static_cast<std::int64_t>(n) * count_segments(length, n0, s);
    n = next_block_size(n);
  }
  return total > INT_MAX ? INT_MAX : static_cast<int>(total);
}

int stage_block_size(int n0, int stage) {
  if (!is_valid_base_block_size(n0) || stage < 0) return 0;
  int n = n0;
  for (int s = 0; s < stage; ++s) n = next_block_size(n);
  return n;
}

int stage_offset(int length, int n0, int stage) {
  if (!is_valid_base_block_size(n0) || stage < 0) return 0;
  std::int64_t offset = 0;
  int n = n0;
  for (int s = 0; s < stage; ++s) {
    offset += static_cast<std::int64_t>(n) * count_segments(length, n0, s);
    n = next_block_size(n);
  }
  return offset > INT_MAX ? INT_MAX : static_cast<int>(offset);
}

bool computed_on_worker(int block_size) { return block_size > kLargestInlineBlockSize; }

double log_base_2(double x) { return std::log(x) / std::log(2.0); }

double round_half_up(double x) { return std::floor(x + 0.5); }

int fft_order(int block_size) {
  // Rounding absorbs the error of the logarithm quotient before the cast truncates; a block of 128
  // gives order 8.
  return static_cast<int>(round_half_up(log_base_2(2.0 * block_size)));
}

}  // namespace partition
