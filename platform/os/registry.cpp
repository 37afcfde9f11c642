/*
 * Keeps registry keys in text files that are read whole, changed in memory and replaced whole.
 * Opening a key parses the hive and copies the key's values, and queries answer from that copy.
 * Creating a key or setting a value goes through rewrite_hive, which takes the lock, reads the
 * current file again, applies the change and renames a complete new file into place.
 * RegistryHiveLock takes the same lock for longer and notes it in a thread-local pointer, so that
 * rewrites on that thread run under it instead of waiting for it.
 */
#include "platform/os/registry.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include "platform/os/fault_injection.h"
#include "platform/os/registry_names.h"

namespace os {
namespace {

// Armed by the test hook and cleared by the first write that gets as far as its rename.
std::atomic<bool> g_interrupt_next_write{false};

using registry_detail::iequal;

// `path` names `key` itself or one of its ancestors.
bool names_key_or_ancestor(const std::string& path, const std::string& key) {
  if (iequal(path, key)) return true;
  // The character after the prefix must be a separator: "A\B" is an ancestor of "a\b\C" but not of
  // "A\Bx".
  if (key.size() <= path.size() || key[path.size()] != '\\') return false;
  return iequal(path, key.substr(0, path.size()));
}

// The pointer goes into the vector, so adding a key afterwards invalidates it.
RegistryKeyData* find_key(std::vector<RegistryKeyData>& keys, const std::string& path) {
  for (RegistryKeyData& k : keys)
    if (iequal(k.path, path)) return &k;
  return nullptr;
}

// A key counts as existing when just a subkey has a section in the file; find_key then finds
// nothing for it.
bool key_exists(const std::vector<RegistryKeyData>& keys, const std::string& path) {
  for (const RegistryKeyData& k : keys)
    if (names_key_or_ancestor(path, k.path)) return true;
  return false;
}

void put_value(RegistryKeyData& key, const std::string& name, unsigned type, const unsigned char* data,
               std::size_t size) {
  for (RegistryValue& v : key.values) {
    if (iequal(v.name, name)) {
      // An existing value keeps its place and the spelling of its name; type and bytes are
      // replaced together.
      v.type = type;
      v.data.assign(data, data + size);
      return;
    }
  }
  key.values.push_back(RegistryValue{name, type, std::vector<unsigned char>(data, data + size)});
}

// A hive is a regular file of a sane size. Anything else (a FIFO would
// block construction in open, a link to /dev/zero would be read until memory
// runs out) is unreadable. `missing` tells a file that is not there.
constexpr std::size_t kMaxHiveBytes = 16u << 20;

bool read_file(const std::string& file, std::string* text, bool* missing = nullptr) {
  if (missing) *missing = false;
  // O_NONBLOCK lets the open of a FIFO return at once, so that the type test below can turn it
  // away.
  int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (missing) *missing = errno == ENOENT;
    return false;
  }
  struct stat st {};
  // The test is made on the open descriptor, not the path, so it covers the very file that is
  // read.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::size_t>(st.st_size) > kMaxHiveBytes) {
    ::close(fd);
    return false;
  }
  text->clear();
  text->reserve(static_cast<std::size_t>(st.st_size));
  char buffer[65536];
  while (true) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    text->append(buffer, static_cast<std::size_t>(n));
    // The size is checked again because the file may grow after fstat.
    if (text->size() > kMaxHiveBytes) {
      ::close(fd);
      return false;
    }
  }
  ::close(fd);
  return true;
}

bool read_hive(const std::string& file, std::vector<RegistryKeyData>* keys) {
  std::string text;
  // A missing hive is a failure here, whereas rewrite_hive starts from an empty one.
  return read_file(file, &text) && parse_hive(text, keys);
}

bool write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    // write may take just part of the text, so the loop goes on from the bytes already written.
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The file a write replaces: a hive that is a symbolic link (dotfiles kept
// elsewhere) is written where the link points, and stays a link.
std::string write_target(const std::string& file) {
  std::filesystem::path p(file);
  // The hop limit ends a loop of links. A link whose target does not exist yet is still followed,
  // so the hive is created there.
  for (int hop = 0; hop < 40; ++hop) {
    std::error_code ec;
    if (!std::filesystem::is_symlink(p, ec)) break;
    std::filesystem::path target = std::filesystem::read_symlink(p, ec);
    if (ec) break;
    // A relative target counts from the link's folder: /a/user.reg pointing to ../b/u.reg becomes
    // /a/../b/u.reg.
    p = target.is_absolute() ? target : p.parent_path() / target;
  }
  return p.string();
}

// Every writer of a hive holds the lock on "<hive>.lock", a file that is
// never replaced (a lock on the hive itself would be lost to the writer that
// renames a new hive over it). A writer waits for it, for seconds at most.
constexpr int kLockWaitMs = 10000;

// The lock this thread holds through a RegistryHiveLock: writes made under it
// do not take it again.
thread_local const std::string* t_held_lock = nullptr;

// Returns a descriptor that holds the lock until it is closed, or -1. The lock belongs to this
// open of the file, so two threads of one process exclude each other as two processes do.
int take_lock(const std::string& lock_file) {
  int fd = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLockWaitMs);
  auto pause = std::chrono::microseconds(200);
  // flock has no timeout, so the lock is polled: pauses double from 200 microseconds (400, 800 and
  // so on) up to 5000, until the deadline.
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= deadline) {
      ::close(fd);
      return -1;
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::microseconds(5000));
  }
  return fd;
}

// Expects the path from write_target: writers that reach one hive through a link and directly must
// agree on one lock file.
std::string lock_file_of(const std::string& target) { return target + ".lock"; }

// Temporary files of writers that died before their rename. Only a writer
// holding the lock has one, so under the lock every one found is stale.
void remove_stale_temporaries(const std::string& target) {
  const std::filesystem::path p(target);
  const std::string prefix = p.filename().string() + ".tmp";
  std::error_code ec;
  const std::filesystem::path folder = p.parent_path().empty() ? std::filesystem::path(".") : p.parent_path();
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // mkostemp replaces exactly six characters, so "user.reg.tmpAb12Cd" matches, while a longer or
    // shorter ending is left alone.
    if (name.size() == prefix.size() + 6 && name.rfind(prefix, 0) == 0) ::unlink(it->path().c_str());
  }
}

// What a mutate callback reports: Fail and Unchanged both leave the file alone, but Unchanged
// counts as success.
enum class Change { Fail, Unchanged, Changed };

// Read-modify-write of a hive file under its lock; the new text goes to a
// temporary file in the same folder that replaces the hive by rename, so a
// reader sees the old or the new hive, never a part.
bool rewrite_hive(const std::string& file, const std::function<Change(std::vector<RegistryKeyData>&)>& mutate) {
  const std::string target = write_target(file);
  std::error_code ec;
  std::filesystem::path parent = std::filesystem::path(target).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent, ec);

  const std::string lock_file = lock_file_of(target);
  int lock_fd = -1;
  // Taking the lock again through a second descriptor would conflict with this thread's own lock
  // and wait until the deadline.
  if (!t_held_lock || *t_held_lock != lock_file) {
    lock_fd = take_lock(lock_file);
    if (lock_fd < 0) return false;
  }
  // Closing the descriptor releases the lock on every return path. It is -1 when an outer
  // RegistryHiveLock owns the lock, which then stays held.
  struct LockRelease {
    int fd;
    ~LockRelease() {
      if (fd >= 0) ::close(fd);
    }
  } release{lock_fd};

  std::string text;
  std::vector<RegistryKeyData> keys;
  bool missing = false;
  // A missing file leaves the text empty, which parses as a hive without keys. Other read errors
  // and unparsable text fail, so a hive that could not be understood is never overwritten.
  bool ok = read_file(target, &text, &missing) || missing;
  ok = ok && parse_hive(text, &keys);
  Change change = ok ? mutate(keys) : Change::Fail;
  if (change != Change::Changed) return change == Change::Unchanged;

  remove_stale_temporaries(target);
  struct stat st {};
  // mkostemp creates the file with mode 0600, so the old hive's permissions are carried over; a
  // new hive gets 0644.
  const mode_t mode = ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
  std::string temp = target + ".tmpXXXXXX";
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  int temp_fd = mkostemp(name.data(), O_CLOEXEC);
  if (temp_fd < 0) return false;
  temp.assign(name.data());
  // The data must reach the disk before the rename, or a crash could leave the hive's name on an
  // incomplete file.
  bool written = write_all(temp_fd, format_hive(keys)) && fchmod(temp_fd, mode) == 0 && fsync(temp_fd) == 0;
  ::close(temp_fd);
  if (written && g_interrupt_next_write.exchange(false)) return false;  // dies here: the temporary file stays
  if (!written || ::rename(temp.c_str(), target.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  // Syncing the folder makes the rename itself last through a crash. The new hive is already in
  // place, so a failure here is not reported.
  int dir_fd = ::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd >= 0) {
    fsync(dir_fd);
    ::close(dir_fd);
  }
  return true;
}

bool valid_name(const std::string& name) {
  // A line break in a name would split its line in the hive. The cast keeps UTF-8 bytes from 0x80
  // up from comparing as negative where char is signed.
  for (char c : name)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  return true;
}

std::string module_folder() {
  Dl_info info{};
  // The address of a function in this module makes dladdr name this module's file rather than the
  // host program's.
  if (!dladdr(reinterpret_cast<void*>(&registry_hive_path), &info) || !info.dli_fname) return ".";
  char resolved[PATH_MAX];
  if (!realpath(info.dli_fname, resolved)) return ".";
  return std::filesystem::path(resolved).parent_path().string();
}

// "./rest" in a machine hive text value is the hive folder's "rest".
RegistryValue resolve_machine_value(const RegistryValue& v, const std::string& hive_file) {
  // Three bytes is the least for "./" and a terminating NUL. In /opt/app/x.reg, "./data" becomes
  // "/opt/app/data"; the bytes copied from offset 2 bring the NUL along.
  if (v.type != REG_SZ || v.data.size() < 3 || v.data[0] != '.' || v.data[1] != '/') return v;
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::path(hive_file).parent_path();
  folder = std::filesystem::absolute(folder.empty() ? std::filesystem::path(".") : folder, ec);
  if (ec) return v;
  std::string text = folder.lexically_normal().string();
  if (text.empty() || text.back() != '/') text.push_back('/');
  RegistryValue out = v;
  out.data.assign(text.begin(), text.end());
  out.data.insert(out.data.end(), v.data.begin() + 2, v.data.end());
  return out;
}

}  // namespace

std::string registry_hive_path(RegistryHive hive) {
  if (hive == RegistryHive::LocalMachine) {
    const char* env = std::getenv("TOLVENARIUM_MACHINE_HIVE");
    // A variable that is set but empty counts as unset.
    if (env && *env) return env;
    return module_folder() + "/TolvenariumKS.reg";
  }
  const char* env = std::getenv("TOLVENARIUM_USER_HIVE");
  if (env && *env) return env;
  std::string base;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is ignored, as it would depend on the current folder.
  if (xdg && *xdg == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home && *home ? home : ".") + "/.config";
  }
  return base + "/Orvelhampton/Tolvenarium KS/user.reg";
}

RegistryKey::RegistryKey(RegistryHive hive, std::string file, std::string path, bool writable,
                         std::vector<RegistryValue> values)
    : hive_(hive), file_(std::move(file)), path_(std::move(path)), writable_(writable), values_(std::move(values)) {}

std::unique_ptr<RegistryKey> RegistryKey::open(RegistryHive hive, const std::string& path) {
  if (should_fail(Fault::RegistryOpen)) return nullptr;
  std::string file = registry_hive_path(hive);
  std::vector<RegistryKeyData> keys;
  // No lock is needed to read: writers replace the file by rename, so one open sees one complete
  // hive.
  if (!read_hive(file, &keys) || !key_exists(keys, path)) return nullptr;
  std::vector<RegistryValue> values;
  if (const RegistryKeyData* key = find_key(keys, path)) values = key->values;
  // Resolving before the values are stored makes query_size report the length of the full path
  // that query copies.
  if (hive == RegistryHive::LocalMachine)
    for (RegistryValue& v : values) v = resolve_machine_value(v, file);
  return std::unique_ptr<RegistryKey>(new RegistryKey(hive, std::move(file), path, false, std::move(values)));
}

std::unique_ptr<RegistryKey> RegistryKey::create(RegistryHive hive, const std::string& path) {
  if (should_fail(Fault::RegistryOpen)) return nullptr;
  // The path becomes a "[path]" line in the file, so control characters and a closing bracket are
  // refused.
  if (hive != RegistryHive::CurrentUser || path.empty() || !valid_name(path) || path.find(']') != std::string::npos)
    return nullptr;
  std::string file = registry_hive_path(hive);
  std::vector<RegistryValue> values;
  bool ok = rewrite_hive(file, [&](std::vector<RegistryKeyData>& keys) {
    if (RegistryKeyData* key = find_key(keys, path)) {
      values = key->values;
      // An existing key needs no write; the lock was still taken, so its values come from no
      // half-done change of another holder.
      return Change::Unchanged;
    }
    keys.push_back(RegistryKeyData{path, {}});
    return Change::Changed;
  });
  if (!ok) return nullptr;
  return std::unique_ptr<RegistryKey>(new RegistryKey(hive, std::move(file), path, true, std::move(values)));
}

// The pointer goes into values_ and is good until the next successful set().
const RegistryValue* RegistryKey::find(const std::string& name) const {
  for (const RegistryValue& v : values_)
    if (iequal(v.name, name)) return &v;
  return nullptr;
}

bool RegistryKey::query_size(const std::string& name, std::size_t* size, unsigned* type) const {
  if (should_fail(Fault::RegistryQuery)) return false;
  const RegistryValue* v = find(name);
  if (!v) return false;
  if (size) *size = v->data.size();
  if (type) *type = v->type;
  return true;
}

bool RegistryKey::query(const std::string& name, void* buffer, std::size_t* size, unsigned* type) const {
  if (should_fail(Fault::RegistryQuery)) return false;
  const RegistryValue* v = size ? find(name) : nullptr;
  if (!v) return false;
  if (type) *type = v->type;
  // When the buffer is too small or null, *size still receives the needed size: a 10-byte value
  // with *size 4 returns false and sets 10. An empty value succeeds even with a null buffer.
  if (v->data.size() > *size || (!buffer && !v->data.empty())) {
    *size = v->data.size();
    return false;
  }
  if (!v->data.empty()) std::memcpy(buffer, v->data.data(), v->data.size());
  *size = v->data.size();
  return true;
}

bool RegistryKey::set(const std::string& name, unsigned type, const void* data, std::size_t size) {
  if (should_fail(Fault::RegistrySet)) return false;
  if (!writable_ || hive_ != RegistryHive::CurrentUser || !valid_name(name) || (size && !data)) return false;
  const auto* bytes = static_cast<const unsigned char*>(data);
  std::vector<RegistryValue> values;
  // The change is applied to a fresh reading of the hive, not to values_, so values that others
  // stored since this key was opened survive.
  bool ok = rewrite_hive(file_, [&](std::vector<RegistryKeyData>& keys) {
    RegistryKeyData* key = find_key(keys, path_);
    // The key's section may have gone from the file since create(), so it is added again.
    if (!key) {
      keys.push_back(RegistryKeyData{path_, {}});
      key = &keys.back();
    }
    put_value(*key, name, type, bytes, size);
    values = key->values;
    return Change::Changed;
  });
  // The copy is replaced only after the file was, so a failed write leaves queries answering as
  // before.
  if (ok) values_ = std::move(values);
  return ok;
}

RegistryHiveLock::RegistryHiveLock(RegistryHive hive) {
  // For the machine hive, or inside another lock on this thread, fd_ stays -1 and held() is false.
  if (hive != RegistryHive::CurrentUser || t_held_lock) return;
  lock_file_ = lock_file_of(write_target(registry_hive_path(hive)));
  std::error_code ec;
  std::filesystem::path parent = std::filesystem::path(lock_file_).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent, ec);
  fd_ = take_lock(lock_file_);
  // Points at this object's own string, which stays in place because the class cannot be copied.
  if (fd_ >= 0) t_held_lock = &lock_file_;
}

RegistryHiveLock::~RegistryHiveLock() {
  if (fd_ < 0) return;
  // The pointer is thread-local, so the object must be destroyed on the thread that built it. It
  // is cleared before lock_file_ goes away.
  t_held_lock = nullptr;
  ::close(fd_);
}

void registry_interrupt_next_write_for_test() { g_interrupt_next_write.store(true); }

}  // namespace os
