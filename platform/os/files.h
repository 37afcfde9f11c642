// File tests and folder listing.
#pragma once

#include <string>
#include <vector>

namespace os {

// A regular file, or a link to one. Folders, devices, FIFOs and sockets are
// not: opening a FIFO would block the reader.
bool is_regular_file(const std::string& path);
bool is_directory(const std::string& path);

struct FolderEntry {
  std::string name;
  bool is_directory = false;
};
// The entries of a folder other than "." and "..", sorted by name ignoring
// case (ties by bytes); empty when it cannot be read.
std::vector<FolderEntry> list_folder(const std::string& folder);

}  // namespace os
