// The hive file's text: a ".reg" export of one hive, parsed in one pass.
#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/os/registry.h"
#include "platform/os/registry_names.h"

namespace os {
namespace {

using registry_detail::folded;
using registry_detail::lower;

// A carriage return is dropped at the end only, which lets files with CRLF line ends parse.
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
      // A backslash may escape just itself or a quote; any other pair makes the string invalid.
      // This undoes what quote() writes.
      if (n != '\\' && n != '"') return false;
      out->push_back(n);
    } else {
      out->push_back(c);
    }
  }
  // The text ended before the closing quote.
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
  // No digits at all is a valid empty value, as in "hex:".
  if (t.empty()) return true;
  std::size_t pos = 0;
  while (true) {
    while (pos < t.size() && (t[pos] == ' ' || t[pos] == '\t')) ++pos;
    // Each byte needs two digits, so "01,ff" gives 1 and 255, while "1,2" and a trailing comma
    // fail.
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
    // Anything left after the closing quote makes the value invalid.
    if (!parse_quoted(text, pos, &s) || pos != text.size()) return false;
    *type = REG_SZ;
    data->assign(s.begin(), s.end());
    // Text is stored with its terminating NUL; format_hive strips it again.
    data->push_back(0);
    return true;
  }
  if (text.rfind("dword:", 0) == 0) {
    std::string digits = text.substr(6);
    // Eight hex digits are the most that fit in 32 bits.
    if (digits.empty() || digits.size() > 8) return false;
    unsigned long v = 0;
    for (char c : digits) {
      int d = hex_digit(c);
      if (d < 0) return false;
      v = v * 16 + static_cast<unsigned>(d);
    }
    *type = REG_DWORD;
    // Bytes are stored lowest first: dword:00000102 becomes 02 01 00 00.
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
    // The type number takes one to eight hex digits: in "hex(2):" the parenthesis is at 5 and the
    // type is 2.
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

// Tells whether the value can be written as a quoted line and read back unchanged. Text without a
// final NUL, or with control characters or a NUL inside, is written as hex instead.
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

}  // namespace

// Linear in the text: keys and values are found through maps of their
// folded names, every line is looked at once.
bool parse_hive(const std::string& text, std::vector<RegistryKeyData>* keys) {
  // The output is cleared first and filled on the way, so after a false return it may hold the
  // keys read so far and must not be used.
  keys->clear();
  std::unordered_map<std::string, std::size_t> key_index;
  // Runs parallel to *keys: entry i maps the folded value names of key i to their positions.
  std::vector<std::unordered_map<std::string, std::size_t>> value_index;
  std::size_t pos = 0;
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) pos = 3;
  // SIZE_MAX means that no section has started; a value line there is an error.
  std::size_t current = SIZE_MAX;
  bool first = true;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = trim(text.substr(pos, end - pos));
    pos = end + 1;
    // hex data may continue on the next lines after a trailing backslash
    if (!line.empty() && line.back() == '\\' && line.find("=hex") != std::string::npos) {
      // Each round drops the backslash and appends the next line trimmed, so "01,\" followed by "
      // 02" becomes "01,02". A backslash on the last line fails.
      while (!line.empty() && line.back() == '\\') {
        line.pop_back();
        if (pos >= text.size()) return false;
        std::size_t next = text.find('\n', pos);
        if (next == std::string::npos) next = text.size();
        line += trim(text.substr(pos, next - pos));
        pos = next + 1;
      }
    }
    // The header is accepted just on the first line that is not blank; a comment before it already
    // uses up that place.
    bool was_first = first;
    if (!line.empty()) first = false;
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (was_first && (line == "REGEDIT4" || line == "Windows Registry Editor Version 5.00")) continue;
    if (line[0] == '[') {
      // Refuses "[]" and sections that start with "[-", the .reg form for deleting a key.
      if (line.back() != ']' || line.size() < 3 || line[1] == '-') return false;
      std::string path = line.substr(1, line.size() - 2);
      auto [it, added] = key_index.try_emplace(folded(path), keys->size());
      // A section that appears again, in whatever case, continues the earlier one instead of
      // adding a second key.
      if (added) {
        keys->push_back(RegistryKeyData{std::move(path), {}});
        value_index.emplace_back();
      }
      current = it->second;
      continue;
    }
    if (current == SIZE_MAX) return false;
    std::string name;
    std::size_t p = 0;
    // "@" stands for the value with the empty name.
    if (line[0] == '@') {
      p = 1;
    } else if (!parse_quoted(line, p, &name)) {
      return false;
    }
    if (p >= line.size() || line[p] != '=') return false;
    RegistryValue value;
    if (!parse_value(line.substr(p + 1), &value.type, &value.data)) return false;
    std::vector<RegistryValue>& values = (*keys)[current].values;
    auto [it, added] = value_index[current].try_emplace(folded(name), values.size());
    if (added) {
      value.name = std::move(name);
      values.push_back(std::move(value));
    } else {
      // For a repeated name the last line wins, but the first spelling and position stay.
      values[it->second].type = value.type;
      values[it->second].data = std::move(value.data);
    }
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
      // Types other than REG_SZ take the hex form, numbers included: a REG_DWORD of 1 becomes
      // hex(4):01,00,00,00, which parse_value reads back to the same type and bytes.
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


}  // namespace os
