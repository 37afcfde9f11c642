// Real FFT of n = 2^order points, in place, on FFTW3f.
//
// Packed spectrum: the buffer holds n + 2 floats after the forward transform,
// (re, im) of bins 0 .. n/2, with im of bins 0 and n/2 exactly 0. It is
// FFTW's in-place r2c layout, so a buffer needs room for n + 2 floats; floats
// beyond n + 2 are never touched. The forward transform is unscaled; the
// inverse reads that layout and leaves n samples scaled by 1/n, so
// inverse(forward(x)) = x.
//
// Buffers must be 32-byte aligned (dsp::alloc_floats gives that); others are
// refused with misaligned. FFTW needs no work buffer; its reported size holds
// a spectrum, which callers may keep there.
// Set-ups share plans from a process-wide cache; the planner runs under one
// process-wide lock, so set-ups can be created and released from any thread
// at any time; a size whose plans exist is set up without that lock. A transform may run on several
// threads at once with one set-up, each on its own buffer. Creating a set-up
// may plan (slow, not for the audio thread); transforms allocate nothing.
#pragma once

#include "engine/dsp/status.h"

namespace dsp {

inline constexpr int kFftMinOrder = 1;
inline constexpr int kFftMaxOrder = 20;
// Out-of-place transforms exist up to this order (8192 points): where the
// engine's audio thread runs them. Larger sizes are planned in place only,
// which keeps their planning (and learning) time as it was.
inline constexpr int kFftApartMaxOrder = 13;

// Opaque set-up; owned by the caller from fft_create to fft_release.
struct FftSpec;

// How the planner makes the plans of a new size. Timed (measured) plans run
// 1.3 to 3 times faster than heuristic ones here, but timing one size costs
// 0.3 to 5 s, far too slow for an instance constructor; so the default takes
// measured plans from the wisdom file when it has them and falls back to
// heuristic plans otherwise.
enum class FftRigour : int {
  estimate = 0,  // heuristic plans, instant
  measure = 1,   // timed plans, slow set-up of every new size
  wisdom = 2,    // measured plans from the wisdom file, else heuristic (default)
};

// Creates a set-up for 2^order points (order kFftMinOrder .. kFftMaxOrder),
// inverse scaled by 1/n. On success *spec is set and ok returned; on failure
// *spec is null and the status says why (bad_size, no_memory,
// fft_setup_failed). Fault injection: os::Fault::FftSetup.
Status fft_create(FftSpec** spec, int order);
// Bytes of work buffer a transform wants (0: FFTW needs none; a work buffer
// of 0 bytes from alloc_work_buffer is still valid).
Status fft_work_buffer_size(const FftSpec* spec, int* bytes);
// Releases a set-up from fft_create; null gives null_pointer.
Status fft_release(FftSpec* spec);
int fft_order(const FftSpec* spec);
int fft_length(const FftSpec* spec);  // n

// In place: n real samples in, packed spectrum (n + 2 floats) out. work may be
// null.
Status fft_forward(float* buffer, const FftSpec* spec, void* work);
// In place: packed spectrum in, n real samples scaled by 1/n out. The
// imaginary parts of bins 0 and n/2 are taken as 0.
Status fft_inverse(float* buffer, const FftSpec* spec, void* work);

// The same without the scale: n times the signal. For callers that fold 1/n
// into data they prepare once (the engine's IR spectra); 1/n is a power of
// two, so folding it changes no float short of underflow.
Status fft_inverse_unscaled(float* buffer, const FftSpec* spec, void* work);

// Out of place, faster than in place for some sizes: in and out are distinct
// buffers. Forward: n real samples of `in` (left as they are) to the packed
// spectrum in `out` (n + 2 floats). Inverse: the packed spectrum in `in`
// (overwritten) to n times the signal in `out` (n floats). Orders above
// kFftApartMaxOrder give bad_size.
Status fft_forward_apart(const float* in, float* out, const FftSpec* spec, void* work);
Status fft_inverse_unscaled_apart(float* in, float* out, const FftSpec* spec, void* work);

// Planner rigour for sizes not planned yet (sizes already cached keep their
// plans). Thread-safe.
void set_fft_rigour(FftRigour rigour);
FftRigour fft_rigour();
// True when the set-up's plans were measured (measure rigour, or found in the
// wisdom).
bool fft_uses_measured_plans(const FftSpec* spec);

// The wisdom file: "fftw3f.wisdom" in the folder of the user's settings file
// ($XDG_CONFIG_HOME, default ~/.config, + "/Orvelhampton/Tolvenarium KS/", or
// the folder of $TOLVENARIUM_USER_HIVE); read from the environment once.
const char* fft_wisdom_path();
// Imports the wisdom file now (the wisdom rigour also does it once, at its
// first set-up). False when there is no readable file.
bool fft_load_wisdom();
// Times orders min_order .. max_order (both directions), then writes all
// wisdom to the file (temporary file and rename). Slow: seconds per large
// size; for installers and developers, never for an instance. False when
// planning or writing failed.
bool fft_learn_wisdom(int min_order, int max_order);

// The same on a thread of its own at the lowest priority, once per process
// (false when already started, or without a wisdom path): first heuristic
// plans of every size, so that set-ups made meanwhile never wait for the
// planner, then each size timed and published as it is done, then the file
// written. Set-ups made afterwards get the measured plans. The thread keeps
// the module that holds it loaded until the process ends.
bool fft_learn_wisdom_in_background(int min_order, int max_order);
bool fft_background_learning_finished();
// Measured plans of 2^order points are published (timed here or found in
// the wisdom); lock-free.
bool fft_measured_plans_available(int order);

}  // namespace dsp
