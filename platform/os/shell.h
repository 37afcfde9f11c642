// Opening a web page in the desktop's browser (ShellExecute's "open").
#pragma once

#include <functional>
#include <string>

#include "platform/os/message_box.h"

namespace os {

enum : int { SW_SHOWNORMAL = 1 };

struct ShellExecuteCall {
  WindowHandle owner;
  std::string verb;
  std::string file;
  int show;
};
using ShellExecuteHandler = std::function<bool(const ShellExecuteCall&)>;
ShellExecuteHandler set_shell_execute_handler(ShellExecuteHandler handler);

// Verb "open" on an http or https address starts `xdg-open address` (no
// shell, no wait). True when it was started; anything else is refused.
bool shell_execute(WindowHandle owner, const std::string& verb, const std::string& file, int show);

// An OK/Cancel box whose OK opens `address` as shell_execute's "open" does,
// with nobody waiting for the answer (message_box_then_run). With a box
// handler its answer decides at once, through shell_execute; the desktop's
// box opens the page with xdg-open itself, so a shell handler does not see
// that answer and the page is not opened while one is installed.
void message_box_then_open(WindowHandle owner, const std::string& text, const std::string& title, unsigned style,
                           const std::string& address);

}  // namespace os
