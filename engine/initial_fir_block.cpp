/*
 * Runs one direct FIR per channel, with all channels sharing a tap count fixed at construction.
 * Construction allocates zeroed taps and a filter state per channel; load_fir_taps then replaces
 * the coefficients and process_fir_block filters audio. These steps take fir_lock, so a load
 * cannot fall between two channels of a block. Failures are thrown as runtime errors, except in
 * the destructor, which reports them.
 */
#include "engine/initial_fir_block.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "engine/dsp/memory.h"
#include "engine/dsp/vector.h"
#include "platform/os/fault_injection.h"
#include "platform/os/message_box.h"

namespace {

[[noreturn]] void fail(const char* message) { throw std::runtime_error(message); }

// Zero-filled, so a partly built array shows by its null entries which channels have nothing to
// release.
template <class T>
T** plain_pointer_array(int count) {
  if (os::should_fail(os::Fault::Allocation)) return nullptr;
  return static_cast<T**>(std::calloc(std::size_t(count), sizeof(T*)));
}

}  // namespace

CInitialFirBlock::CInitialFirBlock(int channels, int taps_in) {
  num_channels = channels;
  tap_count = taps_in;
  try {
    allocate_fir_memory();
  } catch (...) {
    // The destructor will not run: nothing of a failed construction stays.
    release_what_exists();
    throw;
  }
}

CInitialFirBlock::~CInitialFirBlock() {
  try {
    free_fir_memory();
  } catch (const std::exception& e) {
    os::message_box(nullptr, std::string(e.what()) + ": Seen during destructor", "Orvel Hampton: Tolvenarium KS",
                    os::MB_OK | os::MB_ICONERROR | os::MB_SETFOREGROUND);
    // free_fir_memory nulls each pointer once released, so this picks up only what remains after
    // it threw.
    release_what_exists();
  }
  fir_lock.enter();
  fir_lock.leave();
}

void CInitialFirBlock::allocate_fir_memory() {
  CEngineLockGuard guard(fir_lock);
  if (num_channels < 1 || tap_count < 1) fail("FIR memory allocation error (taps)");
  fir_states = plain_pointer_array<dsp::FirState>(num_channels);
  if (!fir_states) fail("FIR memory allocation error (state container initialisation error)");
  taps = plain_pointer_array<float>(num_channels);
  if (!taps) fail("FIR memory allocation error (taps container initialisation error)");
  for (int c = 0; c < num_channels; ++c) {
    taps[c] = dsp::alloc_floats_zeroed(tap_count);
    if (!taps[c]) fail("FIR memory allocation error (taps)");
    if (dsp::failed(dsp::fir_create(&fir_states[c], taps[c], tap_count))) fail("FIR memory allocation error (state initialisation error)");
  }
}

// Strict release: a missing array or channel entry throws, leaving later channels for
// release_what_exists.
void CInitialFirBlock::free_fir_memory() {
  CEngineLockGuard guard(fir_lock);
  if (!fir_states) fail("FIR memory deallocation error (state container destruction error)");
  if (!taps) fail("FIR memory deallocation error (taps container destruction error)");
  for (int c = 0; c < num_channels; ++c) {
    if (!taps[c]) fail("FIR memory deallocation error (taps)");
    dsp::aligned_free(taps[c]);
    taps[c] = nullptr;
    if (!fir_states[c]) fail("FIR memory deallocation error (state)");
    dsp::fir_release(fir_states[c]);
    fir_states[c] = nullptr;
  }
  std::free(fir_states);
  std::free(taps);
  fir_states = nullptr;
  taps = nullptr;
}

// Tolerates any stage of a failed construction. With a channel count below 1 the loop does not run
// and both arrays are still null.
void CInitialFirBlock::release_what_exists() noexcept {
  for (int c = 0; c < num_channels; ++c) {
    if (taps && taps[c]) dsp::aligned_free(taps[c]);
    if (fir_states && fir_states[c]) dsp::fir_release(fir_states[c]);
  }
  std::free(taps);
  std::free(fir_states);
  taps = nullptr;
  fir_states = nullptr;
}

void CInitialFirBlock::load_fir_taps(const float* const* ir, int frames) {
  CEngineLockGuard guard(fir_lock);
  // Checked before any channel is touched, so a wrong length throws with the old taps intact.
  if (frames != tap_count) fail("Incorrect number of sample frames attempted to be loaded by initial FIR block");
  for (int c = 0; c < num_channels; ++c) {
    dsp::copy(ir[c], taps[c], tap_count);
    dsp::fir_set_taps(fir_states[c], taps[c]);
  }
}

void CInitialFirBlock::process_fir_block(const float* const* inputs, float* const* outputs, int frames) {
  // Held for the whole block, so every channel is filtered with taps from the same load.
  CEngineLockGuard guard(fir_lock);
  if (frames <= 0) return;
  for (int c = 0; c < num_channels; ++c) dsp::fir_filter(fir_states[c], inputs[c], outputs[c], frames);
}
