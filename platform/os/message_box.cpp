/*
 * Writes a box's text to stderr, then offers it to the installed handler, whose answer ends the
 * call. Without a handler the result is the style's default answer, settled before a desktop
 * dialog program is looked up and started, so the user's click never reaches the caller as a
 * return value. The handler slot is shared between threads, while the flag that limits repeated
 * boxes belongs to each thread.
 */
#include "platform/os/message_box.h"

#include <cstdio>
#include <map>
#include <mutex>

#include "platform/os/handler_slot.h"
#include "platform/os/spawn.h"
#include "platform/os/threads.h"

namespace os {
namespace {

HandlerSlot<MessageBoxHandler>& handler_slot() {
  static HandlerSlot<MessageBoxHandler> slot;
  return slot;
}

// Initial-exec: in a dlopen'ed module the default model allocates the
// module's TLS block with malloc on a thread's first access, which would be
// the host audio thread's first block.
__attribute__((tls_model("initial-exec"))) thread_local bool t_waits_for_boxes = true;

// The low four bits hold the button set and the next four the icon, so 0x11 (MB_OKCANCEL with
// MB_ICONERROR) still counts as OK/Cancel.
bool ok_cancel(unsigned style) { return (style & 0xFu) == MB_OKCANCEL; }

// Boxes from threads that cannot wait: the same text at most once per period.
bool shown_recently(const std::string& key) {
  static std::mutex m;
  static std::map<std::string, std::int64_t> last_shown;
  const std::int64_t now = performance_counter();
  const std::int64_t period = 5 * performance_frequency();
  std::lock_guard<std::mutex> lock(m);
  // Expired texts are erased before the lookup, so a key still present means a box within the last
  // five seconds.
  for (auto it = last_shown.begin(); it != last_shown.end();)
    it = now - it->second >= period ? last_shown.erase(it) : std::next(it);
  if (last_shown.count(key)) return true;
  // The map holds at most 64 texts; while it is full, a new text is shown without being recorded.
  if (last_shown.size() < 64) last_shown[key] = now;
  return false;
}

std::string desktop_program() {
  // The order is the preference: the first program found wins.
  for (const char* name : {"zenity", "kdialog", "xmessage"}) {
    std::string path = find_program(name);
    if (!path.empty()) return path;
  }
  return "";
}

}  // namespace

void set_current_thread_waits_for_boxes(bool waits) { t_waits_for_boxes = waits; }
bool current_thread_waits_for_boxes() { return t_waits_for_boxes; }

std::vector<std::string> message_box_command(const std::string& program, const std::string& text,
                                             const std::string& title, unsigned style) {
  const std::string name = program_file_name(program);
  const bool error = (style & 0xF0u) == MB_ICONERROR;
  if (name == "zenity") {
    std::vector<std::string> argv{program};
    argv.push_back(ok_cancel(style) ? "--question" : error ? "--error" : "--info");
    // Joining the text to its option keeps a text that starts with a dash from being read as
    // another option. Without --no-markup, characters such as < and & would be taken as markup.
    argv.insert(argv.end(), {"--no-markup", "--title=" + title, "--text=" + text});
    if (ok_cancel(style)) argv.insert(argv.end(), {"--ok-label=OK", "--cancel-label=Cancel"});
    return argv;
  }
  if (name == "kdialog") {
    std::vector<std::string> argv{program, "--title", title};
    if (ok_cancel(style)) {
      argv.insert(argv.end(), {"--yes-label", "OK", "--no-label", "Cancel", "--yesno", text});
    } else {
      argv.insert(argv.end(), {error ? "--error" : "--msgbox", text});
    }
    return argv;
  }
  if (name == "xmessage") {
    // xmessage exits with the number after the colon, so OK ends in status 0, as it does with
    // zenity and kdialog.
    return {program, "-center", "-title", title, "-buttons", ok_cancel(style) ? "OK:0,Cancel:1" : "OK:0",
            "-default", "OK", text};
  }
  return {};
}

int default_message_box_answer(unsigned style) {
  return (style & 0xFu) == MB_OKCANCEL ? IDCANCEL : IDOK;
}

MessageBoxHandler set_message_box_handler(MessageBoxHandler handler) {
  return handler_slot().set(std::move(handler));
}

int message_box_then_run(WindowHandle owner, const std::string& text, const std::string& title, unsigned style,
                         const std::vector<std::string>& on_ok) {
  std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
  std::fflush(stderr);
  MessageBoxHandler h = handler_slot().get();
  // The handler is a copy taken under the slot's lock and runs outside it, so it may itself raise
  // a box or install another handler.
  if (h) return h(MessageBoxCall{owner, text, title, style});
  const int fallback = default_message_box_answer(style);
  if (!display_available()) return fallback;
  std::vector<std::string> argv = message_box_command(desktop_program(), text, title, style);
  if (argv.empty()) return fallback;
  // This test comes last because it records the text: a box that had no display or program must
  // not use up the period.
  if (!t_waits_for_boxes && shown_recently(title + "\n" + text)) return fallback;
  start_program_then(argv, ok_cancel(style) ? on_ok : std::vector<std::string>{});
  return fallback;
}

int message_box(WindowHandle owner, const std::string& text, const std::string& title, unsigned style) {
  return message_box_then_run(owner, text, title, style, {});
}

}  // namespace os
