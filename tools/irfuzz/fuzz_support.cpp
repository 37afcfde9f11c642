/*
 * Gives the fuzz targets a library table set up on first use and sample buffers filled by cycling
 * through the unread input.
 */
#include "tools/irfuzz/fuzz_support.h"

#include <cstdlib>
#include <cstring>

#include "platform/os/message_box.h"

namespace irfuzz {

const os::SndfileApi* sndfile_api() {
  static const os::SndfileApi* table = [] {
    const char* lib = std::getenv("TOLV_SNDFILE_LIBRARY");
    os::load_sndfile_library(lib && *lib ? lib : TOLV_SYSTEM_SNDFILE);
    // Boxes go to stderr only; nobody answers them here.
    os::set_message_box_handler([](const os::MessageBoxCall&) { return os::IDOK; });
    return os::sndfile_api();
  }();
  return table;
}

bool fill_buffer(const InputReader& in, int capacity, int frames, impulse::IrBuffer& ir) {
  if (!ir.allocate(capacity)) return false;
  // Leftover bytes short of a whole float are dropped, and n = 0 skips the loop, whose modulo
  // would divide by zero. With n = 3, channel 1 of frame 1 takes float (2 + 1) % 3 = 0.
  const std::size_t n = in.rest_size() / sizeof(float);
  for (int c = 0; c < impulse::kIrChannelCount && n; ++c)
    for (int i = 0; i < frames && i < capacity; ++i)
      std::memcpy(&ir.channels[c][i], in.rest() + ((i * 2 + c) % n) * sizeof(float), sizeof(float));
  return true;
}

}  // namespace irfuzz
