/*
 * Recognises IR files by their ending, finds the neighbour of a file in its folder and places a
 * chosen path in the effect's current program. Stepping lists the folder through a replaceable
 * lister, filters and sorts the names, then moves one place from the given name. The result is a
 * full path, or "" at either end, which hand_ir_path_to_effect accepts as "no change". The lister
 * has its own mutex, while the program's path is written under the effect's ir_settings_lock.
 */
#include "editor/ir_file_choice.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/os/files.h"
#include "platform/os/message_box.h"
#include "plugin/file_helpers.h"
#include "plugin/plugin_effect.h"
#include "plugin/programs.h"

namespace {

std::mutex g_lister_mutex;
IrFolderLister g_lister;

std::vector<IrFolderEntry> list_with_system(const std::string& folder) {
  std::vector<IrFolderEntry> out;
  // The name is appended directly, so `folder` must end in its separator. The regular-file check
  // is asked just for entries that are not directories.
  for (const os::FolderEntry& e : os::list_folder(folder))
    out.push_back({e.name, !e.is_directory && os::is_regular_file(folder + e.name)});
  return out;
}

std::vector<IrFolderEntry> list_folder_entries(const std::string& folder) {
  IrFolderLister lister;
  {
    // The lister is copied under the lock and called after it is released, so a slow listing
    // blocks no one and a lister may itself call set_ir_folder_lister.
    std::lock_guard<std::mutex> lock(g_lister_mutex);
    lister = g_lister;
  }
  return lister ? lister(folder) : list_with_system(folder);
}

// `ending` must be given in small letters, since the name alone is folded. Folding covers A to Z
// whatever the locale; other bytes must match exactly.
bool ends_with_lower(const std::string& name, const char* ending) {
  std::size_t n = std::strlen(ending);
  if (name.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(name[name.size() - n + i]);
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
    if (c != static_cast<unsigned char>(ending[i])) return false;
  }
  return true;
}

}  // namespace

const std::vector<os::FileFilter>& ir_file_filters() {
  static const std::vector<os::FileFilter> filters{
      {"All Supported", "*.flac;*.wav;*.aif"},
      {"Flac (*.flac)", "*.FLAC"},
      {"Wave (*.wav)", "*.WAV"},
      {"Aiff (*.aif)", "*.AIF"},
  };
  return filters;
}

void set_ir_folder_lister(IrFolderLister lister) {
  std::lock_guard<std::mutex> lock(g_lister_mutex);
  g_lister = std::move(lister);
}

// A name of three characters or fewer never matches; ".flac" needs five.
bool is_ir_file_name(const std::string& name) {
  if (name.size() <= 3) return false;
  return ends_with_lower(name, ".wav") || ends_with_lower(name, ".aif") ||
         (name.size() >= 5 && ends_with_lower(name, ".flac"));
}

// Stepping does not wrap. With "a.wav", "B.wav" and "c.flac" the order is B.wav, a.wav, c.flac:
// forward from a.wav gives c.flac, backward gives B.wav, and forward from c.flac gives "".
std::string find_adjacent_ir_file(const std::string& path, bool forward) {
  if (path.empty()) return {};
  const std::string folder = path_directory(path);
  const std::string name = path_file_name(path);
  if (folder.empty() || name.empty()) return {};

  std::vector<std::string> names;
  for (const IrFolderEntry& e : list_folder_entries(folder))
    if (e.regular_file && is_ir_file_name(e.name)) names.push_back(e.name);
  if (names.empty()) return {};

  // Unsigned bytes, a prefix first: capitals before small letters.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
      return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    });
  });
  auto it = std::find(names.begin(), names.end(), name);
  // The given file may have been removed or renamed, or lack an IR ending; without its place in
  // the list there is no neighbour.
  if (it == names.end()) return {};
  if (forward) {
    if (++it == names.end()) return {};
  } else {
    if (it == names.begin()) return {};
    --it;
  }
  return folder + *it;
}

bool hand_ir_path_to_effect(CPluginEffect& effect, const std::string& path) {
  if (path.empty()) return false;
  // The terminator needs a byte too, so the longest path accepted is kIrPathSize - 1 characters. A
  // longer one is refused whole, as a shortened path would name another file.
  if (path.size() + 1 > kIrPathSize) {
    show_error_box(nullptr, "The IR file path is too long (more than " + std::to_string(kIrPathSize - 1) +
                                " characters); the current IR file is kept: " + path.substr(0, 80) + "...");
    return false;
  }
  {
    std::lock_guard<std::recursive_mutex> lock(effect.ir_settings_lock);
    CPluginProgram* program = effect.current_program.load(std::memory_order_acquire);
    // The program pointer is read while the lock is held and used before it is released. Without a
    // program nothing is written and the effect is not told.
    if (program == nullptr) return false;
    std::memcpy(program->ir1_file_path, path.c_str(), path.size() + 1);
  }
  // Sent after the new path is complete and this function's lock is released, so whoever reacts
  // finds the whole path in place.
  effect.setParameter(kIrFileChangedIndex, 0.0f);
  return true;
}
