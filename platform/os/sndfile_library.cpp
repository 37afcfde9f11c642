#include "platform/os/sndfile_library.h"

#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>

#include "platform/os/dynamic_library.h"

namespace os {
namespace {

// A load that resolves other functions publishes a new table; old tables
// stay valid (a reader may still hold one, and no library is ever closed).
std::mutex g_tables_mutex;
std::deque<SndfileApi> g_tables;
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
  std::lock_guard<std::mutex> lock(g_tables_mutex);
  const SndfileApi* current = g_api.load(std::memory_order_relaxed);
  if (current && std::memcmp(current, &api, sizeof api) == 0) return true;
  g_tables.push_back(api);
  g_api.store(&g_tables.back(), std::memory_order_release);
  return true;
}

const SndfileApi* sndfile_api() { return g_api.load(std::memory_order_acquire); }

}  // namespace os
