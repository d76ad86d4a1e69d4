#include "platform/registry/regfile.h"

#include <algorithm>
#include <charconv>

#include "platform/kernel/kernel.h"
#include "platform/registry/filestore.h"

namespace kvp::detail {
namespace {

constexpr std::string_view kHeader = "kvregistry 1";
constexpr std::uint32_t kRegSz = 1, kRegExpandSz = 2, kRegMultiSz = 7, kRegDword = 4, kRegQword = 11;

auto subkey_position(RegKey& k, std::u16string_view name) {
  return std::lower_bound(k.subkeys.begin(), k.subkeys.end(), name,
                          [](const std::unique_ptr<RegKey>& a, std::u16string_view b) {
                            return compare_nocase(a->name, b) < 0;
                          });
}

// --- writing ---

void put_hex4(std::string& out, unsigned v) {
  static const char kDigits[] = "0123456789abcdef";
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kDigits[(v >> shift) & 0xF]);
}

void put_quoted(std::string& out, std::u16string_view s) {
  out.push_back('"');
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char16_t c = s[i];
    switch (c) {
      case u'\\': out += "\\\\"; continue;
      case u'"': out += "\\\""; continue;
      case u'\n': out += "\\n"; continue;
      case u'\r': out += "\\r"; continue;
      case u'\t': out += "\\t"; continue;
      case 0: out += "\\0"; continue;
      default: break;
    }
    if (c < 0x20 || c == 0x7F) {
      out += "\\u";
      put_hex4(out, c);
    } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      out += text::to_utf8(s.substr(i, 2));
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      out += "\\u";  // a lone surrogate has no UTF-8 form
      put_hex4(out, c);
    } else {
      out += text::to_utf8(s.substr(i, 1));
    }
  }
  out.push_back('"');
}

bool is_text_type(std::uint32_t t) { return t == kRegSz || t == kRegExpandSz || t == kRegMultiSz; }

void put_data(std::string& out, const RegValue& v) {
  const auto& d = v.data;
  if (is_text_type(v.type) && d.size() >= 2 && d.size() % 2 == 0 && d[d.size() - 1] == 0 && d[d.size() - 2] == 0) {
    std::u16string units;
    for (std::size_t i = 0; i + 2 < d.size(); i += 2) units.push_back(static_cast<char16_t>(d[i] | (d[i + 1] << 8)));
    put_quoted(out, units);
    return;
  }
  if ((v.type == kRegDword && d.size() == 4) || (v.type == kRegQword && d.size() == 8)) {
    std::uint64_t n = 0;
    for (std::size_t i = d.size(); i-- > 0;) n = (n << 8) | d[i];
    out += v.type == kRegDword ? "dword:" : "qword:";
    out += std::to_string(n);
    return;
  }
  static const char kDigits[] = "0123456789abcdef";
  out += "hex:";
  for (std::uint8_t b : d) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0xF]);
  }
}

void put_key(std::string& out, const RegKey& k, std::vector<std::u16string_view>& path) {
  // A key without values that has subkeys is implied by their lines.
  if (!k.values.empty() || (!path.empty() && k.subkeys.empty())) {
    out += "key";
    for (auto p : path) {
      out.push_back(' ');
      put_quoted(out, p);
    }
    out.push_back('\n');
    for (const auto& v : k.values) {
      out += "value ";
      put_quoted(out, v.name);
      out.push_back(' ');
      out += std::to_string(v.type);
      out.push_back(' ');
      put_data(out, v);
      out.push_back('\n');
    }
  }
  for (const auto& s : k.subkeys) {
    path.push_back(s->name);
    put_key(out, *s, path);
    path.pop_back();
  }
}

// --- reading ---

struct Cursor {
  std::string_view s;
  std::size_t i = 0;
  void skip_blanks() {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  }
  bool at_end() {
    skip_blanks();
    return i >= s.size();
  }
};

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool read_quoted(Cursor& c, std::u16string* out) {
  c.skip_blanks();
  if (c.i >= c.s.size() || c.s[c.i] != '"') return false;
  ++c.i;
  out->clear();
  std::size_t run = c.i;  // start of plain bytes not yet decoded
  auto flush = [&] {
    *out += text::from_utf8(c.s.substr(run, c.i - run));
  };
  while (c.i < c.s.size()) {
    const char ch = c.s[c.i];
    if (ch == '"') {
      flush();
      ++c.i;
      return true;
    }
    if (ch != '\\') {
      ++c.i;
      continue;
    }
    flush();
    if (c.i + 1 >= c.s.size()) return false;
    const char e = c.s[c.i + 1];
    c.i += 2;
    switch (e) {
      case 'n': out->push_back(u'\n'); break;
      case 'r': out->push_back(u'\r'); break;
      case 't': out->push_back(u'\t'); break;
      case '0': out->push_back(0); break;
      case 'u': {
        if (c.i + 4 > c.s.size()) return false;
        unsigned v = 0;
        for (int k = 0; k < 4; ++k) {
          const int d = hex_digit(c.s[c.i + k]);
          if (d < 0) return false;
          v = (v << 4) | static_cast<unsigned>(d);
        }
        c.i += 4;
        out->push_back(static_cast<char16_t>(v));
        break;
      }
      default: out->push_back(static_cast<unsigned char>(e)); break;  // \\ \" and anything else as itself
    }
    run = c.i;
  }
  return false;  // no closing quotation mark
}

std::string_view read_word(Cursor& c) {
  c.skip_blanks();
  const std::size_t start = c.i;
  while (c.i < c.s.size() && c.s[c.i] != ' ' && c.s[c.i] != '\t') ++c.i;
  return c.s.substr(start, c.i - start);
}

template <class T>
bool parse_number(std::string_view w, T* out) {
  const auto r = std::from_chars(w.data(), w.data() + w.size(), *out);
  return r.ec == std::errc() && r.ptr == w.data() + w.size() && !w.empty();
}

bool read_data(Cursor& c, std::vector<std::uint8_t>* out) {
  out->clear();
  c.skip_blanks();
  if (c.i < c.s.size() && c.s[c.i] == '"') {
    std::u16string t;
    if (!read_quoted(c, &t)) return false;
    for (char16_t u : t) {
      out->push_back(static_cast<std::uint8_t>(u & 0xFF));
      out->push_back(static_cast<std::uint8_t>(u >> 8));
    }
    out->push_back(0);
    out->push_back(0);
    return true;
  }
  const std::string_view w = read_word(c);
  if (w.starts_with("hex:")) {
    const std::string_view h = w.substr(4);
    if (h.size() % 2) return false;
    for (std::size_t k = 0; k < h.size(); k += 2) {
      const int a = hex_digit(h[k]), b = hex_digit(h[k + 1]);
      if (a < 0 || b < 0) return false;
      out->push_back(static_cast<std::uint8_t>(a * 16 + b));
    }
    return true;
  }
  int bytes = 0;
  std::uint64_t n = 0;
  if (w.starts_with("dword:")) {
    std::uint32_t v;
    if (!parse_number(w.substr(6), &v)) return false;
    n = v;
    bytes = 4;
  } else if (w.starts_with("qword:")) {
    if (!parse_number(w.substr(6), &n)) return false;
    bytes = 8;
  } else {
    return false;
  }
  for (int k = 0; k < bytes; ++k) out->push_back(static_cast<std::uint8_t>(n >> (8 * k)));
  return true;
}

}  // namespace

RegKey* find_subkey(RegKey& k, std::u16string_view name) {
  auto it = subkey_position(k, name);
  return it != k.subkeys.end() && equal_nocase((*it)->name, name) ? it->get() : nullptr;
}

RegKey* add_subkey(RegKey& k, std::u16string_view name) {
  auto it = subkey_position(k, name);
  if (it != k.subkeys.end() && equal_nocase((*it)->name, name)) return it->get();
  auto child = std::make_unique<RegKey>();
  child->name.assign(name);
  return k.subkeys.insert(it, std::move(child))->get();
}

void remove_subkey(RegKey& k, std::u16string_view name) {
  auto it = subkey_position(k, name);
  if (it != k.subkeys.end() && equal_nocase((*it)->name, name)) k.subkeys.erase(it);
}

const RegValue* find_value(const RegKey& k, std::u16string_view name) {
  for (const auto& v : k.values)
    if (equal_nocase(v.name, name)) return &v;
  return nullptr;
}

bool put_value(RegKey& k, std::u16string_view name, std::uint32_t type, const std::vector<std::uint8_t>& data) {
  for (auto& v : k.values) {
    if (!equal_nocase(v.name, name)) continue;
    if (v.type == type && v.data == data) return false;
    v.type = type;
    v.data = data;
    return true;
  }
  k.values.push_back(RegValue{std::u16string(name), type, data});
  return true;
}

bool remove_value(RegKey& k, std::u16string_view name) {
  for (auto it = k.values.begin(); it != k.values.end(); ++it) {
    if (equal_nocase(it->name, name)) {
      k.values.erase(it);
      return true;
    }
  }
  return false;
}

RegKey parse_registry(std::string_view file) {
  RegKey root;
  RegKey* current = &root;
  std::size_t pos = 0;
  while (pos < file.size()) {
    std::size_t end = file.find('\n', pos);
    if (end == std::string_view::npos) end = file.size();
    std::string_view line = file.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    Cursor c{line};
    const std::string_view tag = read_word(c);
    if (tag == "key") {
      std::vector<std::u16string> names;
      bool ok = true;
      while (ok && !c.at_end()) {
        std::u16string name;
        ok = read_quoted(c, &name) && !name.empty() && name.find(u'\\') == std::u16string::npos;
        names.push_back(std::move(name));
      }
      // A key line that does not parse keeps its values away from other keys.
      current = nullptr;
      if (ok) {
        current = &root;
        for (const auto& n : names) current = add_subkey(*current, n);
      }
    } else if (tag == "value" && current) {
      std::u16string name;
      std::uint32_t type;
      std::vector<std::uint8_t> data;
      if (!read_quoted(c, &name) || !parse_number(read_word(c), &type) || !read_data(c, &data) || !c.at_end())
        continue;
      put_value(*current, name, type, data);
    }
  }
  return root;
}

std::string format_registry(const RegKey& root) {
  std::string out(kHeader);
  out.push_back('\n');
  std::vector<std::u16string_view> path;
  put_key(out, root, path);
  return out;
}

}  // namespace kvp::detail
