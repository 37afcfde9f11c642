/*
 * Keeps a skip and a fail count for each fault kind behind one mutex, and mirrors whether any fail
 * count is left in an atomic that should_fail reads first.
 */
#include "platform/os/fault_injection.h"

#include <mutex>

namespace os {
namespace detail {
std::atomic<bool> any_fault_armed{false};
}  // namespace detail

namespace {

struct Armed {
  int skip = 0;
  int fail = 0;
};

std::mutex g_mutex;
Armed g_armed[static_cast<int>(Fault::Count)];

// Call with g_mutex held. Relaxed order is enough because consume_fault checks the counts again
// under the lock.
void refresh_any_locked() {
  bool any = false;
  for (const Armed& a : g_armed) any = any || a.fail > 0;
  detail::any_fault_armed.store(any, std::memory_order_relaxed);
}

}  // namespace

void inject_fault(Fault kind, int fail_count, int skip) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Armed& a = g_armed[static_cast<int>(kind)];
  a.fail = fail_count > 0 ? fail_count : 0;
  a.skip = skip > 0 ? skip : 0;
  refresh_any_locked();
}

void clear_faults() {
  std::lock_guard<std::mutex> lock(g_mutex);
  for (Armed& a : g_armed) a = Armed{};
  refresh_any_locked();
}

namespace detail {
bool consume_fault(Fault kind) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Armed& a = g_armed[static_cast<int>(kind)];
  if (a.fail <= 0) return false;
  // Skips are used up before failures: with skip 2 and fail 1, two calls pass, the third fails and
  // the fourth passes.
  if (a.skip > 0) {
    --a.skip;
    return false;
  }
  --a.fail;
  refresh_any_locked();
  return true;
}
}  // namespace detail

}  // namespace os
