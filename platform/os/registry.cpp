#include "platform/os/registry.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>

#include "platform/os/fault_injection.h"

namespace os {
namespace {

std::atomic<bool> g_interrupt_next_write{false};

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequal(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// `path` names `key` itself or one of its ancestors.
bool names_key_or_ancestor(const std::string& path, const std::string& key) {
  if (iequal(path, key)) return true;
  if (key.size() <= path.size() || key[path.size()] != '\\') return false;
  return iequal(path, key.substr(0, path.size()));
}

std::string trim(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
  return s.substr(b, e - b);
}

// Parses a quoted string at `pos` (on the opening quote); `pos` ends after
// the closing quote.
bool parse_quoted(const std::string& s, std::size_t& pos, std::string* out) {
  if (pos >= s.size() || s[pos] != '"') return false;
  ++pos;
  out->clear();
  while (pos < s.size()) {
    char c = s[pos++];
    if (c == '"') return true;
    if (c == '\\') {
      if (pos >= s.size()) return false;
      char n = s[pos++];
      if (n != '\\' && n != '"') return false;
      out->push_back(n);
    } else {
      out->push_back(c);
    }
  }
  return false;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool parse_hex_bytes(const std::string& s, std::vector<unsigned char>* out) {
  out->clear();
  std::string t = trim(s);
  if (t.empty()) return true;
  std::size_t pos = 0;
  while (true) {
    while (pos < t.size() && (t[pos] == ' ' || t[pos] == '\t')) ++pos;
    if (pos + 2 > t.size()) return false;
    int hi = hex_digit(t[pos]), lo = hex_digit(t[pos + 1]);
    if (hi < 0 || lo < 0) return false;
    out->push_back(static_cast<unsigned char>(hi * 16 + lo));
    pos += 2;
    while (pos < t.size() && (t[pos] == ' ' || t[pos] == '\t')) ++pos;
    if (pos == t.size()) return true;
    if (t[pos] != ',') return false;
    ++pos;
  }
}

bool parse_value(const std::string& text, unsigned* type, std::vector<unsigned char>* data) {
  if (!text.empty() && text[0] == '"') {
    std::size_t pos = 0;
    std::string s;
    if (!parse_quoted(text, pos, &s) || pos != text.size()) return false;
    *type = REG_SZ;
    data->assign(s.begin(), s.end());
    data->push_back(0);
    return true;
  }
  if (text.rfind("dword:", 0) == 0) {
    std::string digits = text.substr(6);
    if (digits.empty() || digits.size() > 8) return false;
    unsigned long v = 0;
    for (char c : digits) {
      int d = hex_digit(c);
      if (d < 0) return false;
      v = v * 16 + static_cast<unsigned>(d);
    }
    *type = REG_DWORD;
    data->assign({static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v >> 16),
                  static_cast<unsigned char>(v >> 24)});
    return true;
  }
  if (text.rfind("hex:", 0) == 0) {
    *type = REG_BINARY;
    return parse_hex_bytes(text.substr(4), data);
  }
  if (text.rfind("hex(", 0) == 0) {
    std::size_t close = text.find("):", 4);
    if (close == std::string::npos || close == 4 || close > 12) return false;
    unsigned long t = 0;
    for (std::size_t i = 4; i < close; ++i) {
      int d = hex_digit(text[i]);
      if (d < 0) return false;
      t = t * 16 + static_cast<unsigned>(d);
    }
    *type = static_cast<unsigned>(t);
    return parse_hex_bytes(text.substr(close + 2), data);
  }
  return false;
}

RegistryKeyData* find_key(std::vector<RegistryKeyData>& keys, const std::string& path) {
  for (RegistryKeyData& k : keys)
    if (iequal(k.path, path)) return &k;
  return nullptr;
}

bool key_exists(const std::vector<RegistryKeyData>& keys, const std::string& path) {
  for (const RegistryKeyData& k : keys)
    if (names_key_or_ancestor(path, k.path)) return true;
  return false;
}

void put_value(RegistryKeyData& key, const std::string& name, unsigned type, const unsigned char* data,
               std::size_t size) {
  for (RegistryValue& v : key.values) {
    if (iequal(v.name, name)) {
      v.type = type;
      v.data.assign(data, data + size);
      return;
    }
  }
  key.values.push_back(RegistryValue{name, type, std::vector<unsigned char>(data, data + size)});
}

bool read_file(const std::string& file, std::string* text) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  text->clear();
  char buffer[4096];
  while (true) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    text->append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return true;
}

bool read_hive(const std::string& file, std::vector<RegistryKeyData>* keys) {
  std::string text;
  return read_file(file, &text) && parse_hive(text, keys);
}

bool write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

enum class Change { Fail, Unchanged, Changed };

// Read-modify-write of a hive file under an exclusive lock on it; the new
// text goes to a temporary file in the same folder that replaces the hive by
// rename, so a reader sees the old or the new hive, never a part.
bool rewrite_hive(const std::string& file, const std::function<Change(std::vector<RegistryKeyData>&)>& mutate) {
  std::error_code ec;
  std::filesystem::path parent = std::filesystem::path(file).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent, ec);

  int lock_fd = -1;
  for (int attempt = 0; attempt < 100; ++attempt) {
    lock_fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock_fd < 0) return false;
    if (flock(lock_fd, LOCK_EX) != 0) {
      ::close(lock_fd);
      return false;
    }
    // Another writer may have renamed a new file over the one we locked.
    struct stat locked {}, current {};
    if (fstat(lock_fd, &locked) == 0 && ::stat(file.c_str(), &current) == 0 && locked.st_dev == current.st_dev &&
        locked.st_ino == current.st_ino)
      break;
    ::close(lock_fd);
    lock_fd = -1;
  }
  if (lock_fd < 0) return false;

  std::string text;
  std::vector<RegistryKeyData> keys;
  struct stat st {};
  bool ok = read_file(file, &text) && parse_hive(text, &keys) && fstat(lock_fd, &st) == 0;
  Change change = ok ? mutate(keys) : Change::Fail;
  if (change != Change::Changed) {
    ::close(lock_fd);
    return change == Change::Unchanged;
  }

  std::string temp = file + ".tmpXXXXXX";
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  int temp_fd = mkostemp(name.data(), O_CLOEXEC);
  if (temp_fd < 0) {
    ::close(lock_fd);
    return false;
  }
  temp.assign(name.data());
  bool written = write_all(temp_fd, format_hive(keys)) && fchmod(temp_fd, st.st_mode & 07777) == 0 &&
                 fsync(temp_fd) == 0;
  ::close(temp_fd);
  if (written && g_interrupt_next_write.exchange(false)) {
    ::close(lock_fd);  // dies here: the temporary file stays behind
    return false;
  }
  if (!written || ::rename(temp.c_str(), file.c_str()) != 0) {
    ::unlink(temp.c_str());
    ::close(lock_fd);
    return false;
  }
  int dir_fd = ::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd >= 0) {
    fsync(dir_fd);
    ::close(dir_fd);
  }
  ::close(lock_fd);
  return true;
}

bool printable_string(const RegistryValue& v) {
  if (v.type != REG_SZ || v.data.empty() || v.data.back() != 0) return false;
  for (std::size_t i = 0; i + 1 < v.data.size(); ++i)
    if (v.data[i] < 0x20 || v.data[i] == 0x7f) return false;
  return true;
}

std::string quote(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

bool valid_name(const std::string& name) {
  for (char c : name)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  return true;
}

std::string module_folder() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&registry_hive_path), &info) || !info.dli_fname) return ".";
  char resolved[PATH_MAX];
  if (!realpath(info.dli_fname, resolved)) return ".";
  return std::filesystem::path(resolved).parent_path().string();
}

// "./rest" in a machine hive text value is the hive folder's "rest".
RegistryValue resolve_machine_value(const RegistryValue& v, const std::string& hive_file) {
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

bool parse_hive(const std::string& text, std::vector<RegistryKeyData>* keys) {
  keys->clear();
  std::size_t pos = 0;
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) pos = 3;
  RegistryKeyData* current = nullptr;
  bool first = true;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = trim(text.substr(pos, end - pos));
    pos = end + 1;
    // hex data may continue on the next lines after a trailing backslash
    while (!line.empty() && line.back() == '\\' && line.find("=hex") != std::string::npos && pos <= text.size()) {
      line.pop_back();
      std::size_t next = text.find('\n', pos);
      if (next == std::string::npos) next = text.size();
      if (pos >= text.size()) return false;
      line += trim(text.substr(pos, next - pos));
      pos = next + 1;
    }
    bool was_first = first;
    if (!line.empty()) first = false;
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (was_first && (line == "REGEDIT4" || line == "Windows Registry Editor Version 5.00")) continue;
    if (line[0] == '[') {
      if (line.back() != ']' || line.size() < 3 || line[1] == '-') return false;
      std::string path = line.substr(1, line.size() - 2);
      current = find_key(*keys, path);
      if (!current) {
        keys->push_back(RegistryKeyData{path, {}});
        current = &keys->back();
      }
      continue;
    }
    if (!current) return false;
    std::string name;
    std::size_t p = 0;
    if (line[0] == '@') {
      p = 1;
    } else if (!parse_quoted(line, p, &name)) {
      return false;
    }
    if (p >= line.size() || line[p] != '=') return false;
    RegistryValue value;
    if (!parse_value(line.substr(p + 1), &value.type, &value.data)) return false;
    put_value(*current, name, value.type, value.data.data(), value.data.size());
  }
  return true;
}

std::string format_hive(const std::vector<RegistryKeyData>& keys) {
  std::string out = "; Tolvenarium KS settings\n";
  static const char* digits = "0123456789abcdef";
  for (const RegistryKeyData& k : keys) {
    out += "\n[" + k.path + "]\n";
    for (const RegistryValue& v : k.values) {
      out += v.name.empty() ? std::string("@") : quote(v.name);
      out += '=';
      if (printable_string(v)) {
        out += quote(std::string(v.data.begin(), v.data.end() - 1));
      } else {
        out += "hex(";
        char t[16];
        std::snprintf(t, sizeof t, "%x", v.type);
        out += t;
        out += "):";
        for (std::size_t i = 0; i < v.data.size(); ++i) {
          if (i) out += ',';
          out += digits[v.data[i] >> 4];
          out += digits[v.data[i] & 15];
        }
      }
      out += '\n';
    }
  }
  return out;
}

std::string registry_hive_path(RegistryHive hive) {
  if (hive == RegistryHive::LocalMachine) {
    const char* env = std::getenv("TOLVENARIUM_MACHINE_HIVE");
    if (env && *env) return env;
    return module_folder() + "/TolvenariumKS.reg";
  }
  const char* env = std::getenv("TOLVENARIUM_USER_HIVE");
  if (env && *env) return env;
  std::string base;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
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
  if (!read_hive(file, &keys) || !key_exists(keys, path)) return nullptr;
  std::vector<RegistryValue> values;
  if (const RegistryKeyData* key = find_key(keys, path)) values = key->values;
  if (hive == RegistryHive::LocalMachine)
    for (RegistryValue& v : values) v = resolve_machine_value(v, file);
  return std::unique_ptr<RegistryKey>(new RegistryKey(hive, std::move(file), path, false, std::move(values)));
}

std::unique_ptr<RegistryKey> RegistryKey::create(RegistryHive hive, const std::string& path) {
  if (should_fail(Fault::RegistryOpen)) return nullptr;
  if (hive != RegistryHive::CurrentUser || path.empty() || !valid_name(path) || path.find(']') != std::string::npos)
    return nullptr;
  std::string file = registry_hive_path(hive);
  std::vector<RegistryValue> values;
  bool ok = rewrite_hive(file, [&](std::vector<RegistryKeyData>& keys) {
    if (RegistryKeyData* key = find_key(keys, path)) {
      values = key->values;
      return Change::Unchanged;
    }
    keys.push_back(RegistryKeyData{path, {}});
    return Change::Changed;
  });
  if (!ok) return nullptr;
  return std::unique_ptr<RegistryKey>(new RegistryKey(hive, std::move(file), path, true, std::move(values)));
}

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
  bool ok = rewrite_hive(file_, [&](std::vector<RegistryKeyData>& keys) {
    RegistryKeyData* key = find_key(keys, path_);
    if (!key) {
      keys.push_back(RegistryKeyData{path_, {}});
      key = &keys.back();
    }
    put_value(*key, name, type, bytes, size);
    values = key->values;
    return Change::Changed;
  });
  if (ok) values_ = std::move(values);
  return ok;
}

void registry_interrupt_next_write_for_test() { g_interrupt_next_write.store(true); }

}  // namespace os
