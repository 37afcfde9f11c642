#include "tools/irfuzz/fuzz_support.h"

#include <cstdlib>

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

}  // namespace irfuzz
