#include "platform/os/shell.h"

#include <mutex>

#include "platform/os/spawn.h"

namespace os {
namespace {
std::mutex g_mutex;
ShellExecuteHandler g_handler;
}  // namespace

ShellExecuteHandler set_shell_execute_handler(ShellExecuteHandler handler) {
  std::lock_guard<std::mutex> lock(g_mutex);
  ShellExecuteHandler old = std::move(g_handler);
  g_handler = std::move(handler);
  return old;
}

bool shell_execute(WindowHandle owner, const std::string& verb, const std::string& file, int show) {
  ShellExecuteHandler handler;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    handler = g_handler;
  }
  if (handler) return handler(ShellExecuteCall{owner, verb, file, show});
  if (verb != "open") return false;
  if (file.rfind("https://", 0) != 0 && file.rfind("http://", 0) != 0) return false;
  std::string program = find_program("xdg-open");
  return !program.empty() && start_program({program, file});
}

}  // namespace os
