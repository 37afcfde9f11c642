#include "platform/os/sndfile_library.h"

#include <atomic>

#include "platform/os/dynamic_library.h"

namespace os {
namespace {

// Each successful load publishes a new table; old tables stay valid because
// no library is ever closed and a reader may still hold the pointer.
std::atomic<const SndfileApi*> g_api{nullptr};

template <typename F>
bool resolve(LibraryHandle library, const char* name, F*& slot) {
  slot = reinterpret_cast<F*>(library_symbol(library, name));
  return slot != nullptr;
}

}  // namespace

bool load_sndfile_library(const std::string& path) {
  LibraryHandle library = load_library(path);
  if (!library) return false;
  SndfileApi api{};
  bool all = resolve(library, "sf_open", api.sf_open) && resolve(library, "sf_error", api.sf_error) &&
             resolve(library, "sf_strerror", api.sf_strerror) && resolve(library, "sf_seek", api.sf_seek) &&
             resolve(library, "sf_readf_float", api.sf_readf_float) && resolve(library, "sf_close", api.sf_close);
  if (!all) return false;
  g_api.store(new SndfileApi(api), std::memory_order_release);
  return true;
}

const SndfileApi* sndfile_api() { return g_api.load(std::memory_order_acquire); }

}  // namespace os
