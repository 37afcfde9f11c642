// The modal open-file dialog, shown by zenity or kdialog.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/os/message_box.h"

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
};

// Answers a request in place of a dialog (tests): the chosen path, or empty for cancel.
using OpenFileHandler = std::function<std::optional<std::string>(const OpenFileRequest&)>;
OpenFileHandler set_open_file_handler(OpenFileHandler handler);

// True with the chosen path, like GetOpenFileName's TRUE. False on cancel,
// without a display or program, when the path does not fit `max_path`, or
// when OFN_FILEMUSTEXIST is set and no file is there.
bool get_open_file_name(const OpenFileRequest& request, std::string* path);

// The dialog program's arguments; patterns are given in lower and upper case
// so that "*.wav" also shows "X.WAV". Empty for an unknown program.
std::vector<std::string> open_file_dialog_command(const std::string& program, const OpenFileRequest& request);

}  // namespace os
