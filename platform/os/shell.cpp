/*
 * Opens web addresses with the desktop's xdg-open, unless an installed handler takes the request
 * instead. The message box variant works out the command before the box is shown, because the box
 * code runs it on OK by itself.
 */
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

namespace {
bool web_address(const std::string& file) { return file.rfind("https://", 0) == 0 || file.rfind("http://", 0) == 0; }

// xdg-open with the address, or empty when there is no way to open it.
std::vector<std::string> open_command(const std::string& address) {
  if (!web_address(address)) return {};
  std::string program = find_program("xdg-open");
  if (program.empty()) return {};
  return {program, address};
}
}  // namespace

bool shell_execute(WindowHandle owner, const std::string& verb, const std::string& file, int show) {
  ShellExecuteHandler handler = g_handler.get();
  if (handler) return handler(ShellExecuteCall{owner, verb, file, show});
  if (verb != "open") return false;
  std::vector<std::string> command = open_command(file);
  return !command.empty() && start_program(command);
}

void message_box_then_open(WindowHandle owner, const std::string& text, const std::string& title, unsigned style,
                           const std::string& address) {
  std::vector<std::string> on_ok;
  // With a handler installed the command stays empty, so an OK returned here reaches the handler
  // and starts no browser.
  if (!g_handler.get()) on_ok = open_command(address);
  if (message_box_then_run(owner, text, title, style, on_ok) == IDOK)
    shell_execute(owner, "open", address, SW_SHOWNORMAL);
}

}  // namespace os
