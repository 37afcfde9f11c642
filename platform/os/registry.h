// A Win32-shaped registry on two text hives (".reg"-style files), one per
// hive: the machine hive beside the module (read-only to us) and the user
// hive in the user's config folder. Keys and value names are
// case-insensitive; values come back as the bytes stored, except that a
// text value of the machine hive that starts with "./" names a path in the
// hive file's own folder and comes back as that absolute path (an install
// folder moved or copied whole keeps working). Every write is a locked
// read-modify-write that replaces the file atomically, under a lock that
// writers wait for (seconds, not attempts). Only regular files of a sane size
// are read; anything else is an unreadable hive.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace os {

enum class RegistryHive { LocalMachine, CurrentUser };

// Win32's value types.
enum : unsigned {
  REG_NONE = 0,
  REG_SZ = 1,
  REG_EXPAND_SZ = 2,
  REG_BINARY = 3,
  REG_DWORD = 4,
  REG_MULTI_SZ = 7,
};

// The file that holds a hive: TOLVENARIUM_MACHINE_HIVE, else TolvenariumKS.reg
// in the folder of the module that contains this code; TOLVENARIUM_USER_HIVE,
// else $XDG_CONFIG_HOME (or ~/.config) + "/Orvelhampton/Tolvenarium KS/user.reg".
std::string registry_hive_path(RegistryHive hive);

struct RegistryValue {
  std::string name;
  unsigned type = REG_NONE;
  std::vector<unsigned char> data;
};

class RegistryKey {
 public:
  // Opens an existing key for reading. Null when the hive or key is missing,
  // the hive cannot be read or parsed, or on Fault::RegistryOpen.
  static std::unique_ptr<RegistryKey> open(RegistryHive hive, const std::string& path);
  // Creates the key when missing and opens it for writing. The machine hive
  // is never written: null there, as for an unparsable hive, a failed write
  // or Fault::RegistryOpen.
  static std::unique_ptr<RegistryKey> create(RegistryHive hive, const std::string& path);

  // A key's queries answer from one reading of the hive, made when it was
  // opened (and from its own writes since), so a value's size and its bytes
  // always agree whatever other writers do meanwhile.
  // The size in bytes (and type) of a value; false when it is missing or on
  // Fault::RegistryQuery.
  bool query_size(const std::string& name, std::size_t* size, unsigned* type = nullptr) const;
  // Copies a value into `buffer` of `*size` bytes and sets `*size` to its
  // size; false when it is missing, larger than the buffer, or on
  // Fault::RegistryQuery.
  bool query(const std::string& name, void* buffer, std::size_t* size, unsigned* type = nullptr) const;
  // Stores a value (keys opened with create() only); false on a failed
  // write or Fault::RegistrySet, leaving the hive as it was.
  bool set(const std::string& name, unsigned type, const void* data, std::size_t size);

 private:
  RegistryKey(RegistryHive hive, std::string file, std::string path, bool writable, std::vector<RegistryValue> values);
  const RegistryValue* find(const std::string& name) const;
  RegistryHive hive_;
  std::string file_;
  std::string path_;
  bool writable_;
  std::vector<RegistryValue> values_;
};

// Holds the user hive's write lock for the object's life, so that what this
// thread reads and writes of the hive meanwhile is one step for every other
// writer, in this process or another (a counter's read, increment and
// write). It waits for the lock as a write does (seconds at most); held()
// is false when it could not be taken, and writes then take the lock
// themselves. Not nested: an inner one on the same thread holds nothing.
class RegistryHiveLock {
 public:
  explicit RegistryHiveLock(RegistryHive hive);
  ~RegistryHiveLock();
  RegistryHiveLock(const RegistryHiveLock&) = delete;
  RegistryHiveLock& operator=(const RegistryHiveLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  std::string lock_file_;
  int fd_ = -1;
};

// Hive file text, exposed for tests and the installer.
struct RegistryKeyData {
  std::string path;
  std::vector<RegistryValue> values;
};
// False when the text is not a hive.
bool parse_hive(const std::string& text, std::vector<RegistryKeyData>* keys);
std::string format_hive(const std::vector<RegistryKeyData>& keys);

// Test hook: the next hive write stops after its temporary file is complete
// and before the rename, as if the process died there; it reports failure.
void registry_interrupt_next_write_for_test();

}  // namespace os
