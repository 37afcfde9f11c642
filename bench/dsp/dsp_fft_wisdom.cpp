// Times the engine's FFT sizes once and stores the plans in the user's wisdom
// file, which every later instance loads instead of planning heuristically.
#include <cstdio>

#include "engine/dsp/fft.h"

int main() {
  // 256 .. 65536 points: every transform size the engine uses.
  if (!dsp::fft_learn_wisdom(8, 16)) {
    std::fprintf(stderr, "could not learn or write FFT wisdom at %s\n", dsp::fft_wisdom_path());
    return 1;
  }
  std::printf("FFT wisdom written to %s\n", dsp::fft_wisdom_path());
  return 0;
}
