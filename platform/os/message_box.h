// Win32-shaped modal message boxes. Every box writes one line "title: text"
// to stderr; a handler (tests) or a desktop dialog program may answer it.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace os {

using WindowHandle = void*;  // no foreground window to own boxes on Linux

// Styles and results carry Win32's values so the Parts' flags read the same.
enum : unsigned {
  MB_OK = 0x0u,
  MB_OKCANCEL = 0x1u,
  MB_ICONERROR = 0x10u,
  MB_ICONINFORMATION = 0x40u,
  MB_SETFOREGROUND = 0x10000u,
};
enum : int { IDOK = 1, IDCANCEL = 2 };

struct MessageBoxCall {
  WindowHandle owner;
  std::string text;
  std::string title;
  unsigned style;
};

using MessageBoxHandler = std::function<int(const MessageBoxCall&)>;

// Shows a box. A handler's answer is returned; otherwise the answer is the
// default: IDOK for OK-only boxes, IDCANCEL otherwise. No box holds the
// thread that raised it (a host's plug-in scanner gives up on a module whose
// construction waits, a host's window freezes): with a display, the first of
// zenity, kdialog and xmessage on PATH shows it in a process of its own and
// the call returns at once. On a thread that limits its boxes (audio,
// workers) the same text is shown at most once every few seconds.
int message_box(WindowHandle owner, const std::string& text, const std::string& title, unsigned style);

// The same for an OK/Cancel box whose OK starts `on_ok` (a full path and its
// arguments; see start_program_then): nobody waits for the answer, and OK
// in the desktop's box starts it. A handler's answer is returned without
// starting anything (the caller acts on it); otherwise IDCANCEL.
int message_box_then_run(WindowHandle owner, const std::string& text, const std::string& title, unsigned style,
                         const std::vector<std::string>& on_ok);

// Installs a handler that answers every box (an empty one removes it).
// Returns the previous handler.
MessageBoxHandler set_message_box_handler(MessageBoxHandler handler);

// The answer a box gets when nobody can answer it.
int default_message_box_answer(unsigned style);

// False on threads whose boxes are limited to one per text every few seconds
// (true by default). The audio thread is marked so; os::Thread marks its threads.
void set_current_thread_waits_for_boxes(bool waits);
bool current_thread_waits_for_boxes();

// The argument vector that shows a box with `program` (a full path whose
// file name is zenity, kdialog or xmessage); empty for another program.
std::vector<std::string> message_box_command(const std::string& program, const std::string& text,
                                             const std::string& title, unsigned style);

}  // namespace os
