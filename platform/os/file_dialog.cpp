/*
 * Asks for a file by running zenity or kdialog and reading the path it prints. The blocking call
 * and the polled class share the same steps: build the arguments, interpret the program's result,
 * then check the choice against the request. An installed handler replaces the program but not
 * that check. With the class, start comes first and poll is repeated until it returns true.
 */
#include "platform/os/file_dialog.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "platform/os/handler_slot.h"
#include "platform/os/spawn.h"

namespace os {
namespace {

HandlerSlot<OpenFileHandler> g_handler;

// "*.flac;*.wav" -> {"*.flac", "*.FLAC", "*.wav", "*.WAV"}
std::vector<std::string> patterns_both_cases(const std::string& list) {
  // Splits at semicolons, trims spaces and drops empty pieces. A pattern without letters, such as
  // "*.*", is the same in both cases and is added once.
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t end = list.find(';', start);
    if (end == std::string::npos) end = list.size();
    std::string p = list.substr(start, end - start);
    while (!p.empty() && p.front() == ' ') p.erase(p.begin());
    while (!p.empty() && p.back() == ' ') p.pop_back();
    if (!p.empty()) {
      std::string lower = p, upper = p;
      // The cast matters: tolower is undefined for negative char values, which bytes outside ASCII
      // can be.
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      out.push_back(lower);
      if (upper != lower) out.push_back(upper);
    }
    start = end + 1;
  }
  return out;
}

std::string joined(const std::vector<std::string>& parts) {
  std::string s;
  for (const std::string& p : parts) s += (s.empty() ? "" : " ") + p;
  return s;
}

// The chosen filter first: both programs preselect their first filter.
std::vector<FileFilter> ordered_filters(const OpenFileRequest& request) {
  std::vector<FileFilter> filters = request.filters;
  int index = request.filter_index > 0 ? request.filter_index - 1 : 0;  // 1-based, 0 = first
  // Moves one filter to the front and keeps the others in order: with A, B, C and filter_index 3,
  // index is 2 and the result is C, A, B. An index past the end changes nothing.
  if (index > 0 && index < static_cast<int>(filters.size())) std::rotate(filters.begin(), filters.begin() + index, filters.begin() + index + 1);
  return filters;
}

}  // namespace

OpenFileHandler set_open_file_handler(OpenFileHandler handler) { return g_handler.set(std::move(handler)); }

// The program's file name selects the syntax, so a full path works as well.
std::vector<std::string> open_file_dialog_command(const std::string& program, const OpenFileRequest& request) {
  const std::string name = program_file_name(program);
  std::vector<FileFilter> filters = ordered_filters(request);
  // Only an absolute path: nothing else could be read as an option.
  const bool start_here = !request.initial_path.empty() && request.initial_path[0] == '/';
  if (name == "zenity") {
    std::vector<std::string> argv{program, "--file-selection", "--title=Open"};
    if (start_here) argv.push_back("--filename=" + request.initial_path);
    for (const FileFilter& f : filters) argv.push_back("--file-filter=" + f.name + " | " + joined(patterns_both_cases(f.patterns)));
    return argv;
  }
  if (name == "kdialog") {
    const char* home = std::getenv("HOME");
    std::string list;
    // One filter per line, patterns before the name: "*.wav *.WAV|Audio".
    for (const FileFilter& f : filters) list += (list.empty() ? "" : "\n") + joined(patterns_both_cases(f.patterns)) + "|" + f.name;
    // The start argument is positional and the filters follow it, so it needs a value even without
    // a usable initial path.
    std::string start = start_here ? request.initial_path : (home && *home ? home : ".");
    return {program, "--title", "Open", "--getopenfilename", start, list};
  }
  return {};
}

namespace {

// The dialog program's arguments for this desktop, empty when it has none.
std::vector<std::string> dialog_argv(const OpenFileRequest& request) {
  // Checked first, so no program is looked up without a display.
  if (!display_available()) return {};
  std::string program = find_program("zenity");
  if (program.empty()) program = find_program("kdialog");
  return open_file_dialog_command(program, request);
}

// A program's answer: the path it printed when it exited with 0.
std::optional<std::string> program_answer(const ProgramResult& r) {
  // A program that did not start or exited with another code counts as a cancel.
  if (!r.started || r.exit_code != 0) return std::nullopt;
  std::string out = r.output;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// Common check for dialog and handler answers; `path` is written only on success. The terminator
// counts: with max_path 260, 259 characters fit and 260 are refused.
bool accept_choice(const OpenFileRequest& request, const std::optional<std::string>& chosen, std::string* path) {
  if (!chosen || chosen->empty() || chosen->size() + 1 > request.max_path) return false;
  if (request.flags & OFN_FILEMUSTEXIST) {
    struct stat st {};
    if (::stat(chosen->c_str(), &st) != 0) return false;
  }
  if (path) *path = *chosen;
  return true;
}

}  // namespace

bool get_open_file_name(const OpenFileRequest& request, std::string* path) {
  OpenFileHandler handler = g_handler.get();
  std::optional<std::string> chosen;
  if (handler) {
    chosen = handler(request);
  } else {
    std::vector<std::string> argv = dialog_argv(request);
    if (!argv.empty()) chosen = program_answer(run_program(argv));
  }
  return accept_choice(request, chosen, path);
}

bool OpenFileDialog::start(const OpenFileRequest& request) {
  // One dialog at a time: an earlier one is stopped and its unread answer dropped.
  cancel();
  // Kept because poll applies the request's limits after the caller's own copy may be gone.
  request_ = request;
  if (OpenFileHandler handler = g_handler.get()) {
    // The handler answers here, but the answer is held until the next poll, so callers follow the
    // same path as with a program.
    answer_ = handler(request);
    answered_ = true;
    return true;
  }
  std::vector<std::string> argv = dialog_argv(request);
  return !argv.empty() && program_.start(argv);
}

bool OpenFileDialog::poll(std::string* path) {
  // Cleared up front, so a cancel or a refused choice reads as "".
  if (path) path->clear();
  std::optional<std::string> chosen;
  if (answered_) {
    // Reset so that the answer is delivered once.
    answered_ = false;
    chosen = std::move(answer_);
    answer_.reset();
  } else {
    ProgramResult r;
    if (!program_.poll(&r)) return false;
    chosen = program_answer(r);
  }
  // The result is ignored on purpose: true from poll means the dialog ended, not that a file was
  // chosen.
  accept_choice(request_, chosen, path);
  return true;
}

void OpenFileDialog::cancel() {
  program_.stop();
  answered_ = false;
  answer_.reset();
}

}  // namespace os
