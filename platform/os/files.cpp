/*
 * File checks, exact range reads and sorted folder listings on POSIX calls, with failures reported
 * as false or an empty list.
 */
#include "platform/os/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/os/fault_injection.h"

namespace os {

// stat follows symbolic links, so a link to a regular file counts.
bool is_regular_file(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_directory(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool read_file_range(const std::string& path, std::size_t offset, void* buffer, std::size_t size) {
  // O_NONBLOCK keeps the open from hanging on a FIFO without a writer; the S_ISREG test then
  // rejects it.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  auto* out = static_cast<unsigned char*>(buffer);
  std::size_t done = 0;
  while (ok && done < size) {
    ssize_t n = ::pread(fd, out + done, size - done, static_cast<off_t>(offset + done));
    // pread may return less than asked or be interrupted, so the loop continues from `done`. End
    // of file stops it early and the result is false, though the buffer may be partly filled.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return ok && done == size && !should_fail(Fault::FileRead);
}

std::vector<FolderEntry> list_folder(const std::string& folder) {
  std::vector<FolderEntry> entries;
  // An empty name lists the current folder.
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return entries;
  std::string prefix = folder.empty() ? "" : (folder.back() == '/' ? folder : folder + "/");
  while (dirent* e = readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    entries.push_back(FolderEntry{e->d_name, is_directory(prefix + e->d_name)});
  }
  closedir(dir);
  std::sort(entries.begin(), entries.end(), [](const FolderEntry& a, const FolderEntry& b) {
    int c = strcasecmp(a.name.c_str(), b.name.c_str());
    // Names equal but for case are ordered by bytes, "A.wav" before "a.wav", so the result does
    // not depend on readdir's order.
    return c != 0 ? c < 0 : a.name < b.name;
  });
  return entries;
}

}  // namespace os
