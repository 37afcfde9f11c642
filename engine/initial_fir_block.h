// Zero-latency head of the convolution: a direct FIR per channel over the
// first samples of the IR; the engine (base block 128) covers the rest.
#pragma once

#include "engine/dsp/fir.h"
#include "engine/engine_lock.h"
#include "platform/os/threads.h"

class CInitialFirBlock {
 public:
  CInitialFirBlock(int channels, int taps);
  // Never throws: release failures are reported in a box and skipped.
  ~CInitialFirBlock();
  CInitialFirBlock(const CInitialFirBlock&) = delete;
  CInitialFirBlock& operator=(const CInitialFirBlock&) = delete;

  // "IR Thread 1": frames must equal the tap count; the delay line is kept.
  void load_fir_taps(const float* const* ir, int frames);
  // Audio thread: writes (does not add) `frames` outputs per channel.
  void process_fir_block(const float* const* inputs, float* const* outputs, int frames);
  int get_tap_count() const { return tap_count; }

  int num_channels = 0;
  int tap_count = 0;
  CEngineLock fir_lock;  // taken by the audio thread
  float** taps = nullptr;
  dsp::FirState** fir_states = nullptr;

  void allocate_fir_memory();
  void free_fir_memory();

 private:
  void release_what_exists() noexcept;
};
