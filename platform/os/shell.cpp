#include "platform/os/shell.h"

#include "platform/os/handler_slot.h"
#include "platform/os/spawn.h"

namespace os {
namespace {
HandlerSlot<ShellExecuteHandler> g_handler;
}  // namespace

ShellExecuteHandler set_shell_execute_handler(ShellExecuteHandler handler) {
  return g_handler.set(std::move(handler));
}

bool shell_execute(WindowHandle owner, const std::string& verb, const std::string& file, int show) {
  ShellExecuteHandler handler = g_handler.get();
  if (handler) return handler(ShellExecuteCall{owner, verb, file, show});
  if (verb != "open") return false;
  if (file.rfind("https://", 0) != 0 && file.rfind("http://", 0) != 0) return false;
  std::string program = find_program("xdg-open");
  return !program.empty() && start_program({program, file});
}

}  // namespace os
