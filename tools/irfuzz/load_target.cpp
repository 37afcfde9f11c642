// Fuzz target for the IR file loader: the input bytes become a file on disk
// that is loaded at the file's own rate, or for one value in eight of its
// last byte at another host rate: most inputs are spent on parsing and
// reading rather than on a resampler design (resample_target.cpp fuzzes the
// conversions).
// Any crash, hang or sanitizer report is a finding, and so is a result
// outside the buffer.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "impulse/ir_loader.h"
#include "tools/irfuzz/fuzz_support.h"

namespace {

std::string scratch_path() {
  static const std::string path = [] {
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/irfuzz-" + std::to_string(::getpid()) + ".bin";
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = scratch_path();
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
  } else {
    return 0;
  }
  const os::SndfileApi* api = irfuzz::sndfile_api();
  // A file that does not open gets the default IR, at 44100 Hz unconverted.
  static const int host_rates[] = {48000, 96000, 192000, 8000};
  const bool convert = size && data[size - 1] % 8 == 0;
  int host = convert ? host_rates[(size > 1 ? data[size - 2] : 0) % 4] : 44100;
  if (!convert && api) {
    SF_INFO info{};
    if (SNDFILE* f = api->sf_open(path.c_str(), SFM_READ, &info)) {
      if (info.samplerate >= 1000 && info.samplerate <= 192000) host = info.samplerate;
      api->sf_close(f);
    }
  }

  impulse::IrCache cache;
  int bit_depth = 0;
  const impulse::IrLoadResult r = impulse::load_ir_file(path, cache, host, bit_depth, api);
  std::remove(path.c_str());
  if (cache.empty() || r.capacity != cache.ir.capacity || r.frames < 0 || r.frames > r.capacity) std::abort();
  return 0;
}
