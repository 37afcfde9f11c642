/*
 * Reads and writes a few settings kept as text under fixed registry paths. A read opens the key,
 * asks for the value's size, fetches the bytes and cuts them at the first NUL; numbers then pass
 * through settings_text_to_integer and a range check. Numbers are written to the user hive, which
 * reads prefer, so a written value hides the machine's one. A failed open, size query, fetch or
 * store throws through fail with its own tag.
 */
#include "plugin/registry_settings.h"

#include <cstdio>
#include <limits>
#include <new>
#include <stdexcept>
#include <vector>

#include "platform/os/registry.h"

namespace {

const char* const kMachinePath = "SOFTWARE\\Orvelhampton\\Tolvenarium KS";
const char* const kUserReadPath = "Software\\Orvelhampton\\Tolvenarium KS";
const char* const kUserWritePath = "SOFTWARE\\Orvelhampton\\Tolvenarium KS";

// Never returns, so callers can use the key or value after their check without an else branch.
[[noreturn]] void fail(const std::string& tag) {
  throw std::runtime_error("Registry settings loading error " + tag +
                           ". Please contact technical support. Processing will be disabled and plugin locked.");
}

struct Tags {
  const char* open;
  const char* size;
  const char* value;
};

// The value's text: its bytes up to the first NUL or their end.
std::string read_text(os::RegistryHive hive, const char* path, const char* name, const Tags& tags) {
  auto key = os::RegistryKey::open(hive, path);
  if (!key) fail(tags.open);
  std::size_t size = 0;
  if (!key->query_size(name, &size)) fail(tags.size);
  std::vector<char> bytes;
  try {
    bytes.resize(size);
  } catch (const std::bad_alloc&) {
    // Running out of memory is reported like a failed fetch, so callers see the same exception
    // type.
    fail(tags.value);
  }
  std::size_t got = size;
  if (!key->query(name, bytes.data(), &got)) fail(tags.value);
  key.reset();
  std::size_t length = 0;
  while (length < got && bytes[length] != '\0') ++length;
  return std::string(bytes.data(), length);
}

// The user hive serves "Latency" and "Runs" only when it has the value.
os::RegistryHive choose_hive(const char* name) {
  auto key = os::RegistryKey::open(os::RegistryHive::CurrentUser, kUserReadPath);
  std::size_t size = 0;
  // A missing key and a missing value both fall back to the machine hive; only the read that
  // follows can throw.
  bool in_user = key && key->query_size(name, &size);
  return in_user ? os::RegistryHive::CurrentUser : os::RegistryHive::LocalMachine;
}

int read_number(const char* name, const Tags& tags, int outside) {
  os::RegistryHive hive = choose_hive(name);
  const char* path = hive == os::RegistryHive::CurrentUser ? kUserReadPath : kMachinePath;
  long long n = settings_text_to_integer(read_text(hive, path, name, tags));
  return (n >= 0 && n <= 15999) ? static_cast<int>(n) : outside;
}

void write_number(const char* name, int value, const char* create_tag, const char* set_tag) {
  // The longest int, -2147483648, takes 11 characters and a terminator, which is stored with the
  // text.
  char text[16];
  int length = std::snprintf(text, sizeof text, "%d", value);
  auto key = os::RegistryKey::create(os::RegistryHive::CurrentUser, kUserWritePath);
  if (!key) fail(create_tag);
  if (!key->set(name, os::REG_SZ, text, static_cast<std::size_t>(length) + 1)) fail(set_tag);
}

}  // namespace

long long settings_text_to_integer(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Below the cap, n * 10 + 9 still fits a long long; from the cap on, further digits are skipped
  // without changing n, so the negation cannot overflow either.
  constexpr long long kCap = std::numeric_limits<long long>::max() / 10 - 10;
  long long n = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    if (n < kCap) n = n * 10 + (text[i] - '0');
  return negative ? -n : n;
}

bool read_install_settings(std::string& install_dir) {
  install_dir = read_text(os::RegistryHive::LocalMachine, kMachinePath, "InstallDir", Tags{"#1", "#2", "#3"});
  return true;
}

int read_latency_setting() { return read_number("Latency", Tags{"#6", "#7", "#8"}, -1); }

bool write_latency_setting(int latency) {
  write_number("Latency", latency, "#9", "#10");
  return true;
}

int read_run_count() { return read_number("Runs", Tags{"Runs #1", "Runs #2", "Runs #3"}, 0); }

bool write_run_count(int count) {
  write_number("Runs", count, "Runs #4", "Runs #5");
  return true;
}
