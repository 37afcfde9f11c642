// The IR equaliser pass over a stereo IR, all five bands on.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "engine/dsp/memory.h"
#include "engine/dsp/iir.h"
#include "impulse/eq_unit.h"

namespace {

void BM_EqPass(benchmark::State& state) {
  const int frames = static_cast<int>(state.range(0));
  std::unique_ptr<CEqBandUnit> owned[kEqBandCount][kEqChannelCount];
  CEqBandUnit* units[kEqBandCount][kEqChannelCount];
  const int kinds[kEqBandCount] = {1, 1, 2, 3, 3};
  // The unique_ptr table owns the units for the whole run, while the parallel table of raw
  // pointers is the form the EQ functions take.
  for (int b = 0; b < kEqBandCount; ++b) {
    for (int c = 0; c < kEqChannelCount; ++c) {
      owned[b][c] = std::make_unique<CEqBandUnit>();
      units[b][c] = owned[b][c].get();
      units[b][c]->set_band_kind(kinds[b]);
    }
    // Only channel 0 gets parameters. The twin call for channel 1 comes after recompute(), once
    // left has its finished design.
    CEqBandUnit& left = *units[b][0];
    left.set_sample_rate(44100.0f);
    left.set_enabled_normalised(1.0f);
    // Spreads the bands evenly over the normalised range: b = 0 gives 0.1, b = 2 gives 0.5 and b =
    // 4 gives 0.9.
    left.set_frequency_normalised(0.2f * float(b + 1) - 0.1f);
    left.set_gain_normalised(0.7f);
    left.set_q_normalised(0.5f);
    left.set_type_normalised(0.0f);
    left.recompute();
    units[b][1]->copy_to_twin(left);
  }
  float* taps[2];
  dsp::IirState* anti_alias[2];
  for (int c = 0; c < 2; ++c) {
    taps[c] = dsp::alloc_floats(kEqAntiAliasTapCount);
    anti_alias[c] = create_anti_alias_filter(*units[0][0], taps[c]);
  }
  float* scratch = dsp::alloc_floats(kEqScratchFloats);
  EqDesignSnapshot designs;
  take_eq_designs(units, 1.0f, designs);
  std::vector<float> left(frames, 0.0f), right(frames, 0.0f);
  for (auto _ : state) {
    left[0] = right[0] = 1.0f;
    float* channels[2] = {left.data(), right.data()};
    run_eq_pass(designs, units, anti_alias, scratch, channels, frames);
    benchmark::DoNotOptimize(left.data());
  }
  state.SetItemsProcessed(state.iterations() * frames * 2);
  // Each filter was created with its taps buffer, so it is released before that memory is freed.
  for (int c = 0; c < 2; ++c) {
    dsp::iir_release(anti_alias[c]);
    dsp::aligned_free(taps[c]);
  }
  dsp::aligned_free(scratch);
}
// At the 44100 Hz set above, the two lengths are 2 s and 10 s of audio.
BENCHMARK(BM_EqPass)->Arg(88200)->Arg(441000)->Unit(benchmark::kMillisecond);

}  // namespace
