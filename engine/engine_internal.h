// Helpers shared by the engine's source files.
#pragma once

#include <stdexcept>
#include <string>

#include <cmath>

namespace engine_detail {

// Stage arithmetic of the non-uniform partition (block sizes grow by 4 up
// to 32768 or 16384; six segments per stage but the last).
inline int plan_next_block_size(int n) { return 4 * n < 65536 ? 4 * n : n; }

inline int plan_count_stages(int length, int n0) {
  int n = n0, covered = 6 * n0, stages = 1;
  while (plan_next_block_size(n) != n && covered < length) {
    n = plan_next_block_size(n);
    covered += 6 * n;
    ++stages;
  }
  return stages;
}

inline int plan_count_segments(int length, int n0, int s) {
  const int stages = plan_count_stages(length, n0);
  if (s >= stages) return 0;
  if (s < stages - 1) return 6;
  int n = n0, prior = 0;
  for (int k = 0; k < stages - 1; ++k) {
    prior += 6 * n;
    n = plan_next_block_size(n);
  }
  const float q = float(length - prior) / float(n);
  const int k = int(std::ceil(q));
  return k < 2 ? 2 : k;
}

inline int plan_partitioned_length(int length, int n0) {
  const int stages = plan_count_stages(length, n0);
  int n = n0, total = 0;
  for (int s = 0; s < stages; ++s) {
    total += n * plan_count_segments(length, n0, s);
    n = plan_next_block_size(n);
  }
  return total;
}

inline int plan_fft_order(int fft_size) {
  return int(std::floor(std::log(double(fft_size)) / std::log(2.0) + 0.5));
}

[[noreturn]] inline void fail(const char* message) { throw std::runtime_error(message); }

// Holds two locks in the global order for one scope.
template <class Lock>
class TwoLocks {
 public:
  TwoLocks(Lock& first, Lock& second) : first_(first), second_(second) {
    first_.enter();
    second_.enter();
  }
  ~TwoLocks() {
    second_.leave();
    first_.leave();
  }
  TwoLocks(const TwoLocks&) = delete;
  TwoLocks& operator=(const TwoLocks&) = delete;

 private:
  Lock& first_;
  Lock& second_;
};

}  // namespace engine_detail
