/*
 * Cuts the process off from the desktop: a temporary folder of failing shell scripts goes first on
 * PATH, the display variables are unset and the three os handlers get fixed answers. The folder is
 * made on the first close_desktop call only, as a filled g_stub_folder marks it done, while
 * variables and handlers are set again on each reset.
 */
#include "tests/support/closed_desktop.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>

#include "platform/os/file_dialog.h"
#include "platform/os/message_box.h"
#include "platform/os/shell.h"

namespace tolv_test {
namespace {

std::string g_stub_folder;

void remove_stub_folder() {
  // The error_code overload keeps a failed removal from throwing inside an exit handler, which
  // would terminate the process.
  std::error_code ec;
  if (!g_stub_folder.empty()) std::filesystem::remove_all(g_stub_folder, ec);
}

void make_stub_folder() {
  const char* tmp = getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tolv-closed-desktop-XXXXXX";
  // mkdtemp replaces the X's in place, so pattern holds the real path afterwards.
  if (!mkdtemp(pattern.data())) {
    std::perror("tolv_test: cannot make the stub program folder");
    std::abort();
  }
  g_stub_folder = pattern;
  std::atexit(remove_stub_folder);
  for (const char* name : {"zenity", "kdialog", "xmessage", "xdg-open"}) {
    const std::string path = g_stub_folder + "/" + name;
    std::ofstream(path) << "#!/bin/sh\nexit 1\n";
    chmod(path.c_str(), 0755);
  }
  const char* path = getenv("PATH");
  // With PATH unset or empty no colon is added, since an empty entry would mean the current
  // directory.
  const std::string joined = g_stub_folder + (path && *path ? std::string(":") + path : "");
  setenv("PATH", joined.c_str(), 1);
}

}  // namespace

void reset_desktop() {
  // A test that ran the audio path on this thread marked it as one that
  // never waits; the next test starts on a host's GUI thread again.
  os::set_current_thread_waits_for_boxes(true);
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  os::set_message_box_handler(
      [](const os::MessageBoxCall& call) { return os::default_message_box_answer(call.style); });
  os::set_open_file_handler([](const os::OpenFileRequest&) -> std::optional<std::string> { return std::nullopt; });
  os::set_shell_execute_handler([](const os::ShellExecuteCall&) { return false; });
}

void close_desktop() {
  if (g_stub_folder.empty()) make_stub_folder();
  reset_desktop();
}

const std::string& stub_program_folder() { return g_stub_folder; }

}  // namespace tolv_test
