// Times the engine's FFT sizes and stores the plans in the user's wisdom
// file, which every instance then loads instead of planning heuristically.
// Sizes already in the file are not timed again.
#include <cstdio>

#include "engine/dsp/fft.h"
#include "engine/partition_plan.h"

int main() {
  const int low = partition::fft_order(partition::kMinBaseBlockSize * 2);
  const int high = partition::fft_order(partition::kBlockSizeBound / 2);
  if (!dsp::fft_learn_wisdom(low, high)) {
    std::fprintf(stderr, "tolv-fft-wisdom: could not learn or write FFT plans at %s\n", dsp::fft_wisdom_path());
    return 1;
  }
  std::printf("FFT plans for %d to %d points written to %s\n", 1 << low, 1 << high, dsp::fft_wisdom_path());
  return 0;
}
