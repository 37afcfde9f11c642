#include "platform/os/message_box.h"

#include <cstdio>
#include <mutex>

namespace os {
namespace {

std::mutex& handler_mutex() {
  static std::mutex m;
  return m;
}

MessageBoxHandler& handler_slot() {
  static MessageBoxHandler h;
  return h;
}

}  // namespace

int default_message_box_answer(unsigned style) {
  return (style & 0xFu) == MB_OKCANCEL ? IDCANCEL : IDOK;
}

MessageBoxHandler set_message_box_handler(MessageBoxHandler handler) {
  std::lock_guard<std::mutex> lock(handler_mutex());
  MessageBoxHandler old = std::move(handler_slot());
  handler_slot() = std::move(handler);
  return old;
}

int message_box(WindowHandle owner, const std::string& text, const std::string& title, unsigned style) {
  std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
  std::fflush(stderr);
  MessageBoxHandler h;
  {
    std::lock_guard<std::mutex> lock(handler_mutex());
    h = handler_slot();
  }
  if (h) return h(MessageBoxCall{owner, text, title, style});
  return default_message_box_answer(style);
}

}  // namespace os
