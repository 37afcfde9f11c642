// Reads an IR audio file through libsndfile into the effect's cache: two
// channels at the host rate, with room for the stretch and the pre-delay.
// Every file that cannot be used ends in the default IR and a message box.
#pragma once

#include <cstdint>
#include <string>

#include "impulse/ir_buffer.h"
#include "platform/os/sndfile_library.h"

namespace impulse {

inline constexpr int kMaxIrFrames = 3969000;        // file lengths and capacities stay below
inline constexpr int kMinIrFileRate = 8000;
inline constexpr int kMaxIrFileRate = 200000;
inline constexpr int kDefaultIrCapacity = 441000;
inline constexpr int kDefaultIrFrames = 220500;
inline constexpr int kDefaultIrLastClick = 176400;  // highest index set_default_ir writes

struct IrLoadResult {
  int capacity = 0;
  int frames = 0;
};

// Loads `path` into `cache` at `host_rate` Hz and returns the capacity and
// the frames at the host rate. `bit_depth` (the effect's ir_bit_depth) is
// written as soon as the file's format is known and keeps its value when
// the load fails before that. On any failure a box shows the message
// (none for an empty path) and the cache holds the default IR. The cached
// samples are reused only when they came from this very file at this host
// rate. libsndfile is reached only through `api`; a null table fails the
// load. Throws only when memory for the default IR itself is exhausted
// (std::bad_alloc, the cache is then empty).
IrLoadResult load_ir_file(const std::string& path, IrCache& cache, int host_rate, int& bit_depth,
                          const os::SndfileApi* api = os::sndfile_api());

// Writes the five clicks of the default IR into a zeroed array of at least
// kDefaultIrLastClick + 1 floats.
void set_default_ir(float* array);

// Bit depth from a libsndfile format word: 16, 24 or 32 (24 for anything
// that is not 16-bit, 24-bit or 32-bit PCM or 32-bit float).
int ir_bit_depth_for_format(int format);

// Capacity and frames at the host rate of a file of `file_frames` frames at
// `file_rate`; ok is false when the capacity reaches kMaxIrFrames. Evaluated
// without integer overflow for any inputs.
struct IrSizing {
  bool ok = false;
  int capacity = 0;
  int frames = 0;
};
IrSizing ir_sizing(std::int64_t file_frames, int file_rate, int host_rate);

}  // namespace impulse
