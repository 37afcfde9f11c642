/*
 * Answers file and processor questions, runs the modal open-file dialog, and splits or shortens
 * paths purely as text. The only shared state is an atomic probe limit, which the processor checks
 * consult before they ask the processor, so a test can make them report less than it has.
 */
#include "plugin/file_helpers.h"

#include <atomic>

#include "platform/os/files.h"
#include "platform/os/windows.h"

namespace {
std::atomic<int> g_probe_limit{-1};

bool probe_allowed(int level) {
  int limit = g_probe_limit.load(std::memory_order_relaxed);
  // A limit of 1 still probes SSE but makes SSE2 and SSE3 report false; a negative limit blocks
  // nothing.
  return limit < 0 || level <= limit;
}
}  // namespace

bool is_regular_file(const char* path) { return path && os::is_regular_file(path); }

std::string browse_for_ir_file(os::WindowHandle editor_window, const std::vector<os::FileFilter>& filter,
                               os::WindowHandle extra_window) {
  os::OpenFileRequest request;
  request.filters = filter;
  request.filter_index = 0;
  request.max_path = os::MAX_PATH;
  request.flags = os::OFN_PATHMUSTEXIST | os::OFN_FILEMUSTEXIST;

  os::WindowHandle top = nullptr;
  if (editor_window) {
    request.owner = editor_window;
    os::WindowHandle w = os::get_ancestor(editor_window, os::GA_ROOT);
    top = w;
    // Climbs on from the root window, keeping the last non-null one in `top`. The step limit ends
    // the walk even if the parent chain loops.
    for (int step = 0; step < 1000 && w; ++step) {
      w = os::get_parent(w);
      if (w) top = w;
    }
  } else {
    request.owner = os::get_active_window();
  }

  // Win32 answers whether a window was disabled already; such a window
  // belongs to someone else's modal state and stays disabled.
  bool top_was_disabled = top && os::enable_window(top, false);
  // If this is the same window as `top`, it counts as disabled already, so only the line for `top`
  // enables it again.
  bool extra_was_disabled = extra_window && os::enable_window(extra_window, false);

  std::string chosen;
  std::string result;
  // A cancelled dialog and a choice that is no regular file both leave `result` empty and still
  // reach the lines that enable the windows.
  if (os::get_open_file_name(request, &chosen) && is_regular_file(chosen)) result = chosen;

  if (extra_window && !extra_was_disabled) os::enable_window(extra_window, true);
  if (top && !top_was_disabled) os::enable_window(top, true);
  return result;
}

std::string shorten_path_for_display(const std::string& path) {
  if (path.size() <= 80) return path;
  // A shortened path has 3 + 3 + 77 = 83 characters, counted in bytes.
  return path.substr(0, 3) + "..." + path.substr(path.size() - 77);
}

namespace {
std::size_t last_separator(const std::string& path) { return path.find_last_of("/\\"); }
}  // namespace

std::string path_directory(const std::string& path) {
  std::size_t p = last_separator(path);
  // The separator stays on the folder, so search_missing_ir_file can append a file name directly.
  return p == std::string::npos ? std::string() : path.substr(0, p + 1);
}

std::string path_file_name(const std::string& path) {
  std::size_t p = last_separator(path);
  return p == std::string::npos ? std::string() : path.substr(p + 1);
}

// The feature bits say what the processor executes; on x86_64 the system
// saves the SSE state, so no instruction needs to be tried under a guard.
bool cpu_has_sse() { return probe_allowed(1) && __builtin_cpu_supports("sse"); }
bool cpu_has_sse2() { return probe_allowed(2) && __builtin_cpu_supports("sse2"); }
bool cpu_has_sse3() { return probe_allowed(3) && __builtin_cpu_supports("sse3"); }

void limit_cpu_probes_for_test(int level) { g_probe_limit.store(level, std::memory_order_relaxed); }
