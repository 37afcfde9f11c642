// Key paths and value names compare without regard to ASCII case.
#pragma once

#include <string>

namespace os::registry_detail {

inline char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string folded(const std::string& s) {
  std::string out(s);
  for (char& c : out) c = lower(c);
  return out;
}

inline bool iequal(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

}  // namespace os::registry_detail
