// Choosing the IR file: the dialog's filters, stepping to the next or
// previous IR file of a folder, and handing a chosen path to the effect.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/os/file_dialog.h"

class CPluginEffect;

// "All Supported", "Flac (*.flac)", "Wave (*.wav)", "Aiff (*.aif)".
const std::vector<os::FileFilter>& ir_file_filters();

// One entry of a folder as stepping sees it.
struct IrFolderEntry {
  std::string name;
  bool regular_file = false;
};
// Lists a folder (given with its trailing separator) in whatever order the
// system returns; empty when it cannot be listed.
using IrFolderLister = std::function<std::vector<IrFolderEntry>(const std::string& folder)>;
// Tests list folders of their own making; an empty lister restores the system's.
void set_ir_folder_lister(IrFolderLister lister);

// Whether a file name is an IR file by its ending: ".wav", ".aif" or
// ".flac", in any case.
bool is_ir_file_name(const std::string& name);

// The full path of the IR file after (forward) or before the given one in
// its folder, in byte order of the names; "" when there is none. The folder
// ends at the path's last '/' or '\'; entries that are not regular files
// are skipped, and the name must match exactly.
std::string find_adjacent_ir_file(const std::string& path, bool forward);

// Writes `path` into the current program's IR path (under the settings lock
// the IR pass takes) and tells the effect with the hidden index 43. An
// empty path changes nothing; a path that does not fit the program's field
// is refused with a message. True when the path was handed over.
bool hand_ir_path_to_effect(CPluginEffect& effect, const std::string& path);
