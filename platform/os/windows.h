// Win32-shaped window queries. Linux has no system-wide window tree that we
// may walk or disable, so the default answers "no window"; a test installs
// its own system to see the calls.
#pragma once

#include "platform/os/message_box.h"

namespace os {

enum : unsigned { GA_PARENT = 1, GA_ROOT = 2, GA_ROOTOWNER = 3 };

class WindowSystem {
 public:
  virtual ~WindowSystem() = default;
  virtual WindowHandle foreground_window() { return nullptr; }
  virtual WindowHandle active_window() { return nullptr; }
  virtual WindowHandle ancestor(WindowHandle window, unsigned flags) { return window; }
  virtual WindowHandle parent(WindowHandle window) { return nullptr; }
  // Returns true when the window was disabled before the call (Win32).
  virtual bool enable_window(WindowHandle window, bool enable) { return false; }
};

// Installs a window system (null restores the default); returns the previous one.
WindowSystem* set_window_system(WindowSystem* system);

WindowHandle get_foreground_window();
WindowHandle get_active_window();
WindowHandle get_ancestor(WindowHandle window, unsigned flags);
WindowHandle get_parent(WindowHandle window);
bool enable_window(WindowHandle window, bool enable);

}  // namespace os
