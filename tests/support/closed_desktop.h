// What every test binary does before its first test, so that no test opens a
// real box, dialog or browser, whatever the environment (a desktop session,
// or the Xvfb that window tests start):
// - DISPLAY and WAYLAND_DISPLAY are removed from the process environment, so
//   neither this binary nor a module it loads nor a program it starts sees a
//   display;
// - a folder of stub programs (zenity, kdialog, xmessage, xdg-open: each
//   exits at once, answering Cancel) goes first on PATH, for a copy of the
//   platform layer that sees a display all the same (a module loaded while a
//   test names its Xvfb);
// - this binary's box, file-dialog and browser handlers answer as nobody
//   would (the default answer, cancel, nothing opened); they are put back
//   before and after each test, so a test may install its own or remove them.
// A test of the real spawn path puts its own stub programs on PATH
// (tests/support/fake_desktop.h).
#pragma once

#include <string>

namespace tolv_test {

// Idempotent; the stub folder is removed when the process exits.
void close_desktop();

// Puts this binary's default handlers back and removes a display a test left.
void reset_desktop();

// The folder of stub programs ("" before close_desktop).
const std::string& stub_program_folder();

}  // namespace tolv_test
