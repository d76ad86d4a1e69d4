// Importing registry files.
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/file/file.h"
#include "platform/kernel/errors.h"
#include "platform/kernel/kernel.h"
#include "platform/registry/registry.h"

namespace kvp::reg {

namespace {

std::u16string upper(std::u16string s) {
  for (char16_t& c : s) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  }
  return s;
}

// The root and the rest of a key path.
bool split_root(const std::u16string& path, HKEY* root, std::u16string* rest) {
  const auto slash = path.find(u'\\');
  const std::u16string head = upper(path.substr(0, slash));
  *rest = slash == std::u16string::npos ? std::u16string() : path.substr(slash + 1);
  if (head == u"HKEY_CLASSES_ROOT" || head == u"HKCR") *root = HKEY_CLASSES_ROOT;
  else if (head == u"HKEY_CURRENT_USER" || head == u"HKCU") *root = HKEY_CURRENT_USER;
  else if (head == u"HKEY_LOCAL_MACHINE" || head == u"HKLM") *root = HKEY_LOCAL_MACHINE;
  else if (head == u"HKEY_USERS") *root = HKEY_USERS;
  else if (head == u"HKEY_PERFORMANCE_DATA") *root = HKEY_PERFORMANCE_DATA;
  else if (head == u"HKEY_CURRENT_CONFIG" || head == u"HKCC") *root = HKEY_CURRENT_CONFIG;
  else if (head == u"HKEY_DYN_DATA") *root = HKEY_DYN_DATA;
  else return false;
  return true;
}

void delete_tree(HKEY root, const std::u16string& path) {
  HKEY k = HKEY_NULL;
  if (open_key(root, path.c_str(), 0, KEY_ALL_ACCESS, &k) != ERROR_SUCCESS) return;
  std::u16string last;
  for (;;) {
    char16_t name[256];
    std::uint32_t n = 256;
    if (enum_key(k, 0, name, &n) != ERROR_SUCCESS) break;
    const std::u16string child(name, n);
    if (child == last) break;  // it could not be deleted
    last = child;
    delete_tree(root, path + u"\\" + child);
  }
  close_key(k);
  delete_key(root, path.c_str());
}

int hex_digit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// "hex:01,02" or "hex(n):..." into bytes.
bool hex_bytes(const std::u16string& s, std::vector<std::uint8_t>* out) {
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == u' ' || s[i] == u'\t')) ++i;
    if (i >= s.size()) break;
    if (i + 1 >= s.size()) return false;
    const int a = hex_digit(s[i]), b = hex_digit(s[i + 1]);
    if (a < 0 || b < 0) return false;
    out->push_back(static_cast<std::uint8_t>(a * 16 + b));
    i += 2;
    while (i < s.size() && (s[i] == u' ' || s[i] == u'\t')) ++i;
    if (i < s.size()) {
      if (s[i] != u',') return false;
      ++i;
    }
  }
  return true;
}

// A quoted text from position i (at the opening quote); the position after it.
bool quoted(const std::u16string& s, std::size_t* i, std::u16string* out) {
  if (*i >= s.size() || s[*i] != u'"') return false;
  for (std::size_t k = *i + 1; k < s.size(); ++k) {
    if (s[k] == u'\\' && k + 1 < s.size()) {
      out->push_back(s[++k]);
    } else if (s[k] == u'"') {
      *i = k + 1;
      return true;
    } else {
      out->push_back(s[k]);
    }
  }
  return false;
}

std::vector<std::uint8_t> text_data(const std::u16string& t) {
  std::vector<std::uint8_t> d;
  for (char16_t c : t) {
    d.push_back(static_cast<std::uint8_t>(c & 0xFF));
    d.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  d.push_back(0);
  d.push_back(0);
  return d;
}

// 8-bit string data of REGEDIT4 as stored UTF-16 text.
std::vector<std::uint8_t> widen_8bit(const std::vector<std::uint8_t>& bytes) {
  std::string s(bytes.begin(), bytes.end());
  std::vector<std::uint8_t> d;
  std::size_t start = 0;
  // Each zero-terminated part (REG_MULTI_SZ holds several) is widened on its own.
  while (start <= s.size()) {
    const std::size_t end = s.find('\0', start);
    const std::string part = s.substr(start, end == std::string::npos ? std::string::npos : end - start);
    for (char16_t c : text::from_utf8(part)) {
      d.push_back(static_cast<std::uint8_t>(c & 0xFF));
      d.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    if (end == std::string::npos) break;
    d.push_back(0);
    d.push_back(0);
    start = end + 1;
  }
  return d;
}

bool value_line(const std::u16string& line, HKEY key, bool unicode) {
  std::size_t i = 0;
  std::u16string name;
  if (line[0] == u'@') {
    i = 1;
  } else if (!quoted(line, &i, &name)) {
    return false;
  }
  while (i < line.size() && line[i] == u' ') ++i;
  if (i >= line.size() || line[i] != u'=') return false;
  ++i;
  while (i < line.size() && line[i] == u' ') ++i;
  const std::u16string rest = line.substr(i);
  const char16_t* n = name.empty() ? nullptr : name.c_str();
  if (rest == u"-") {
    delete_value(key, n);
    return true;
  }
  if (!rest.empty() && rest[0] == u'"') {
    std::size_t k = 0;
    std::u16string t;
    if (!quoted(rest, &k, &t)) return false;
    const std::vector<std::uint8_t> d = text_data(t);
    return set_value(key, n, REG_SZ, d.data(), static_cast<std::uint32_t>(d.size())) == ERROR_SUCCESS;
  }
  const std::u16string low = upper(rest);
  if (low.rfind(u"DWORD:", 0) == 0) {
    const std::u16string digits = rest.substr(6);
    if (digits.empty() || digits.size() > 8) return false;
    std::uint32_t v = 0;
    for (char16_t c : digits) {
      const int h = hex_digit(c);
      if (h < 0) return false;
      v = v * 16 + static_cast<std::uint32_t>(h);
    }
    return set_value(key, n, REG_DWORD, &v, 4) == ERROR_SUCCESS;
  }
  std::uint32_t type = REG_BINARY;
  std::size_t colon = 0;
  if (low.rfind(u"HEX:", 0) == 0) {
    colon = 3;
  } else if (low.rfind(u"HEX(", 0) == 0) {
    const auto close = low.find(u"):");
    if (close == std::u16string::npos || close == 4 || close > 12) return false;
    type = 0;
    for (std::size_t k = 4; k < close; ++k) {
      const int h = hex_digit(low[k]);
      if (h < 0) return false;
      type = type * 16 + static_cast<std::uint32_t>(h);
    }
    colon = close + 1;
  } else {
    return false;
  }
  std::vector<std::uint8_t> bytes;
  if (!hex_bytes(rest.substr(colon + 1), &bytes)) return false;
  if (!unicode && (type == REG_EXPAND_SZ || type == REG_MULTI_SZ)) bytes = widen_8bit(bytes);
  return set_value(key, n, type, bytes.data(), static_cast<std::uint32_t>(bytes.size())) == ERROR_SUCCESS;
}

}  // namespace

LSTATUS import_reg_file(std::u16string_view path) {
  std::string host;
  if (!path.empty() && path[0] == u'/') {
    host = text::to_utf8(path);
  } else if (auto h = file::host_path(path)) {
    host = *h;
  } else {
    return ERROR_FILE_NOT_FOUND;
  }
  std::ifstream in(host, std::ios::binary);
  if (!in) return ERROR_FILE_NOT_FOUND;
  std::vector<std::uint8_t> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (raw.size() > (64u << 20)) return ERROR_INVALID_DATA;
  std::u16string textAll;
  if (raw.size() >= 2 && raw[0] == 0xFF && raw[1] == 0xFE) {
    for (std::size_t i = 2; i + 1 < raw.size(); i += 2) textAll.push_back(static_cast<char16_t>(raw[i] | (raw[i + 1] << 8)));
  } else {
    std::size_t skip = (raw.size() >= 3 && raw[0] == 0xEF && raw[1] == 0xBB && raw[2] == 0xBF) ? 3 : 0;
    textAll = text::from_utf8(std::string(raw.begin() + static_cast<std::ptrdiff_t>(skip), raw.end()));
  }
  // Lines, joined where a line ends in a backslash.
  std::vector<std::u16string> lines;
  std::u16string cur;
  std::size_t pos = 0;
  while (pos <= textAll.size()) {
    std::size_t end = textAll.find(u'\n', pos);
    if (end == std::u16string::npos) end = textAll.size();
    std::u16string line = textAll.substr(pos, end - pos);
    pos = end + 1;
    while (!line.empty() && (line.back() == u'\r' || line.back() == u' ' || line.back() == u'\t')) line.pop_back();
    std::size_t lead = 0;
    while (lead < line.size() && (line[lead] == u' ' || line[lead] == u'\t')) ++lead;
    line = line.substr(lead);
    if (!line.empty() && line.back() == u'\\') {
      line.pop_back();
      cur += line;
      continue;
    }
    cur += line;
    lines.push_back(cur);
    cur.clear();
    if (end == textAll.size()) break;
  }
  std::size_t first = 0;
  while (first < lines.size() && lines[first].empty()) ++first;
  if (first >= lines.size()) return ERROR_INVALID_DATA;
  bool unicode;
  if (lines[first] == u"REGEDIT4") {
    unicode = false;
  } else if (lines[first] == u"Windows Registry Editor Version 5.00") {
    unicode = true;
  } else {
    return ERROR_INVALID_DATA;
  }
  HKEY key = HKEY_NULL;
  LSTATUS status = ERROR_SUCCESS;
  for (std::size_t k = first + 1; k < lines.size() && status == ERROR_SUCCESS; ++k) {
    const std::u16string& line = lines[k];
    if (line.empty() || line[0] == u';') continue;
    if (line[0] == u'[') {
      if (line.back() != u']') {
        status = ERROR_INVALID_DATA;
        break;
      }
      if (key != HKEY_NULL) close_key(key);
      key = HKEY_NULL;
      const bool remove = line.size() > 1 && line[1] == u'-';
      const std::u16string path = line.substr(remove ? 2 : 1, line.size() - (remove ? 3 : 2));
      HKEY root = HKEY_NULL;
      std::u16string rest;
      if (!split_root(path, &root, &rest)) {
        status = ERROR_INVALID_DATA;
        break;
      }
      if (remove) {
        if (!rest.empty()) delete_tree(root, rest);
      } else if (create_key(root, rest.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) {
        status = ERROR_INVALID_DATA;
      }
      continue;
    }
    if (key == HKEY_NULL || !value_line(line, key, unicode)) status = ERROR_INVALID_DATA;
  }
  if (key != HKEY_NULL) close_key(key);
  return status;
}

}  // namespace kvp::reg
