// Small shared helpers: file tests, the IR file dialog, path display and
// splitting, and the processor checks.
#pragma once

#include <string>
#include <vector>

#include "platform/os/file_dialog.h"
#include "platform/os/message_box.h"

// A regular file or a link to one (never a folder, device or FIFO).
bool is_regular_file(const char* path);
inline bool is_regular_file(const std::string& path) { return is_regular_file(path.c_str()); }

// The modal open-file dialog for an IR file. `editor_window` is the open
// editor frame's system window (null without an editor or window); it owns
// the dialog, else the active window does. The top window above it and
// `extra_window` are disabled around the dialog (only those this call
// disabled are enabled again). The chosen path when it is a regular file,
// else "".
std::string browse_for_ir_file(os::WindowHandle editor_window, const std::vector<os::FileFilter>& filter,
                               os::WindowHandle extra_window);

// More than 80 characters: the first 3, "...", the last 77.
std::string shorten_path_for_display(const std::string& path);

// Split at the last '/' or '\': the folder with its separator, and the name
// after it; both "" without a separator.
std::string path_directory(const std::string& path);
std::string path_file_name(const std::string& path);

bool cpu_has_sse();
bool cpu_has_sse2();
bool cpu_has_sse3();

// Test hook: probes above `level` (0 none .. 3 SSE3) report false; -1 restores.
void limit_cpu_probes_for_test(int level);
