// The modal open-file dialog, shown by zenity or kdialog.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/os/message_box.h"
#include "platform/os/spawn.h"

namespace os {

enum : unsigned { OFN_PATHMUSTEXIST = 0x800u, OFN_FILEMUSTEXIST = 0x1000u };
constexpr std::size_t MAX_PATH = 260;

struct FileFilter {
  std::string name;      // "All Supported"
  std::string patterns;  // "*.flac;*.wav;*.aif"
};

struct OpenFileRequest {
  WindowHandle owner = nullptr;
  std::vector<FileFilter> filters;
  int filter_index = 0;
  std::size_t max_path = MAX_PATH;  // the path and its terminator must fit
  unsigned flags = 0;
  // The file the dialog starts on (its folder when it is gone); absolute
  // paths only.
  std::string initial_path;
};

// Answers a request in place of a dialog (tests): the chosen path, or empty for cancel.
using OpenFileHandler = std::function<std::optional<std::string>(const OpenFileRequest&)>;
OpenFileHandler set_open_file_handler(OpenFileHandler handler);

// True with the chosen path, like GetOpenFileName's TRUE. False on cancel,
// without a display or program, when the path does not fit `max_path`, or
// when OFN_FILEMUSTEXIST is set and no file is there.
bool get_open_file_name(const OpenFileRequest& request, std::string* path);

// The same dialog in its own process, so the thread that shows it goes on;
// its end is polled. With a handler installed the handler answers at start.
class OpenFileDialog {
 public:
  // False when no dialog can be shown (no display or program): then
  // nothing runs and the answer is cancel.
  bool start(const OpenFileRequest& request);
  // True once the dialog has ended: `path` then holds the choice under
  // get_open_file_name's rules, or "" for cancel.
  bool poll(std::string* path);
  // Whether a started dialog has not been polled to its end yet.
  bool active() const { return answered_ || program_.running(); }
  // Closes a dialog that is still up; its choice is dropped.
  void cancel();

 private:
  OpenFileRequest request_;
  RunningProgram program_;
  bool answered_ = false;
  std::optional<std::string> answer_;
};

// The dialog program's arguments; patterns are given in lower and upper case
// so that "*.wav" also shows "X.WAV". Empty for an unknown program.
std::vector<std::string> open_file_dialog_command(const std::string& program, const OpenFileRequest& request);

}  // namespace os
