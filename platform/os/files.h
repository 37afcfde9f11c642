// File tests and folder listing.
#pragma once

#include <string>
#include <vector>

namespace os {

// A regular file, or a link to one. Folders, devices, FIFOs and sockets are
// not: opening a FIFO would block the reader.
bool is_regular_file(const std::string& path);
bool is_directory(const std::string& path);

// Reads exactly `size` bytes of the regular file `path` from `offset` into
// `buffer`. False when it cannot be opened, is no regular file or holds
// fewer bytes there (it may have changed since a size check), and on
// Fault::FileRead (as a read that came up short).
bool read_file_range(const std::string& path, std::size_t offset, void* buffer, std::size_t size);

struct FolderEntry {
  std::string name;
  bool is_directory = false;
};
// The entries of a folder other than "." and "..", sorted by name ignoring
// case (ties by bytes); empty when it cannot be read.
std::vector<FolderEntry> list_folder(const std::string& folder);

}  // namespace os
