/*
 * Routes the free window queries to one process-wide WindowSystem behind an atomic pointer,
 * replaceable at run time.
 */
#include "platform/os/windows.h"

#include <atomic>

namespace os {
namespace {
WindowSystem g_default;
std::atomic<WindowSystem*> g_system{&g_default};
WindowSystem& current() { return *g_system.load(std::memory_order_acquire); }
}  // namespace

WindowSystem* set_window_system(WindowSystem* system) {
  // Null selects g_default, so current() can dereference unchecked; an installed system must
  // outlive its use here.
  WindowSystem* old = g_system.exchange(system ? system : &g_default);
  // The default is reported as null, which restores it when passed back.
  return old == &g_default ? nullptr : old;
}

WindowHandle get_foreground_window() { return current().foreground_window(); }
WindowHandle get_active_window() { return current().active_window(); }
WindowHandle get_ancestor(WindowHandle window, unsigned flags) {
  return window ? current().ancestor(window, flags) : nullptr;
}
WindowHandle get_parent(WindowHandle window) { return window ? current().parent(window) : nullptr; }
bool enable_window(WindowHandle window, bool enable) { return window && current().enable_window(window, enable); }

}  // namespace os
