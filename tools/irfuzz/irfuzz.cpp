// Fuzz target for the IR loader: the input bytes become a file on disk that
// is loaded at a host rate chosen from the data, then shaped the way the IR
// change pass shapes it. Any crash, hang or sanitizer report is a finding.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "impulse/ir_loader.h"
#include "impulse/ir_shaping.h"
#include "platform/os/message_box.h"
#include "platform/os/sndfile_library.h"

namespace {

const os::SndfileApi* api() {
  static const os::SndfileApi* table = [] {
    const char* lib = std::getenv("TOLV_SNDFILE_LIBRARY");
    os::load_sndfile_library(lib && *lib ? lib : TOLV_SYSTEM_SNDFILE);
    // Boxes go to stderr only; nobody answers them here.
    os::set_message_box_handler([](const os::MessageBoxCall&) { return os::IDOK; });
    return os::sndfile_api();
  }();
  return table;
}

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
  static const int host_rates[] = {44100, 48000, 96000, 192000, 8000};
  const int host = host_rates[size ? data[size - 1] % 5 : 0];

  impulse::IrCache cache;
  int bit_depth = 0;
  const impulse::IrLoadResult r = impulse::load_ir_file(path, cache, host, bit_depth, api());
  std::remove(path.c_str());
  if (cache.empty() || r.capacity != cache.ir.capacity || r.frames < 0 || r.frames > r.capacity) std::abort();

  // The shaping chain at its extreme settings.
  impulse::IrBuffer work;
  if (!work.copy_from(cache.ir)) std::abort();
  // Shape only the head: the bounds are those of the full capacity, the
  // cost stays that of a small file.
  int frames = r.frames < 8192 ? r.frames : 8192;
  impulse::crop_ir(work, frames, 0.0f, 1.0f);
  const int stretch = impulse::ir_stretch_rate(1.0f, host);
  if (impulse::ir_stretch_applies(stretch, host)) impulse::resample_ir(work, host, stretch, frames);
  impulse::clip_ir(work, frames);
  impulse::normalise_ir(work, frames);
  for (float* ch : work.channels) impulse::apply_ir_envelope(ch, frames, {0.1f, 0.1f, 0.5f, 0.5f, 0.2f});
  const int delay = impulse::ir_predelay_samples(1.0f, host);
  frames = frames + delay > work.capacity ? work.capacity : frames + delay;
  for (float* ch : work.channels) impulse::predelay_ir(ch, frames, delay);
  if (frames < 0 || frames > work.capacity) std::abort();
  return 0;
}
