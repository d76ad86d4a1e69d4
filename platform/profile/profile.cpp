#include "platform/profile/profile.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/kernel/kernel.h"
#include "platform/registry/filestore.h"
#include "platform/registry/registry.h"

namespace kvp::profile {
namespace {

std::mutex g_mu;          // guards g_profile_file and serialises this process's writes
std::u16string g_profile_file;  // empty: the default

enum class Encoding { kUtf8, kUtf8Bom, kUtf16 };
enum class Kind { kBlank, kComment, kSection, kEntry, kOther };

struct Line {
  std::string raw;      // the bytes as in the file, line break included; empty for a new or changed line
  std::u16string text;  // without the line break
  std::u16string eol;   // the line break ("" for a last line without one)
  Kind kind = Kind::kOther;
  std::u16string name;   // section or key name, trimmed
  std::u16string value;  // the entry's value, trimmed
};

struct IniFile {
  Encoding enc = Encoding::kUtf8;
  std::vector<Line> lines;
  std::u16string eol = u"\r\n";  // for new lines: the file's own break, CR LF in a new file
};

bool blank(char16_t c) { return c == u' ' || c == u'\t'; }

std::u16string trim(std::u16string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && blank(s[b])) ++b;
  while (e > b && blank(s[e - 1])) --e;
  return std::u16string(s.substr(b, e - b));
}

void classify(Line& l) {
  const std::u16string t = trim(l.text);
  l.name.clear();
  l.value.clear();
  if (t.empty()) {
    l.kind = Kind::kBlank;
  } else if (t[0] == u';') {
    l.kind = Kind::kComment;
  } else if (t[0] == u'[') {
    l.kind = Kind::kSection;
    const std::size_t close = t.find(u']');
    l.name = trim(std::u16string_view(t).substr(1, close == std::u16string::npos ? std::u16string::npos : close - 1));
  } else if (const std::size_t eq = t.find(u'='); eq != std::u16string::npos) {
    l.kind = Kind::kEntry;
    l.name = trim(std::u16string_view(t).substr(0, eq));
    l.value = trim(std::u16string_view(t).substr(eq + 1));
  } else {
    l.kind = Kind::kOther;
  }
}

std::u16string units_le(std::string_view b) {
  std::u16string u;
  u.reserve(b.size() / 2);
  for (std::size_t i = 0; i + 1 < b.size(); i += 2)
    u.push_back(static_cast<char16_t>(static_cast<unsigned char>(b[i]) | (static_cast<unsigned char>(b[i + 1]) << 8)));
  return u;
}

std::string bytes_le(std::u16string_view u) {
  std::string b;
  b.reserve(u.size() * 2);
  for (char16_t c : u) {
    b.push_back(static_cast<char>(c & 0xFF));
    b.push_back(static_cast<char>(c >> 8));
  }
  return b;
}

IniFile parse(const std::string& bytes) {
  IniFile f;
  std::string_view body(bytes);
  if (body.size() >= 2 && static_cast<unsigned char>(body[0]) == 0xFF && static_cast<unsigned char>(body[1]) == 0xFE) {
    f.enc = Encoding::kUtf16;
    body.remove_prefix(2);
  } else if (body.size() >= 3 && body.substr(0, 3) == "\xEF\xBB\xBF") {
    f.enc = Encoding::kUtf8Bom;
    body.remove_prefix(3);
  }
  const std::size_t unit = f.enc == Encoding::kUtf16 ? 2 : 1;
  bool eol_seen = false;
  std::size_t pos = 0;
  while (pos < body.size()) {
    // The end of the line: after its LF, or the end of the file.
    std::size_t end = pos;
    bool lf = false;
    while (end + unit <= body.size()) {
      const bool is_lf = body[end] == '\n' && (unit == 1 || body[end + 1] == 0);
      end += unit;
      if (is_lf) {
        lf = true;
        break;
      }
    }
    if (!lf) end = body.size();  // also takes an odd last byte of a UTF-16 file
    Line l;
    l.raw.assign(body.substr(pos, end - pos));
    std::u16string all = f.enc == Encoding::kUtf16 ? units_le(l.raw) : text::from_utf8(l.raw);
    std::size_t cut = all.size();
    if (lf) {
      cut = all.size() - 1;
      if (cut > 0 && all[cut - 1] == u'\r') --cut;
    }
    l.text = all.substr(0, cut);
    l.eol = all.substr(cut);
    if (lf && !eol_seen) {
      f.eol = l.eol;
      eol_seen = true;
    }
    classify(l);
    f.lines.push_back(std::move(l));
    pos = end;
  }
  return f;
}

std::string serialize(const IniFile& f) {
  std::string out;
  if (f.enc == Encoding::kUtf16) out = "\xFF\xFE";
  if (f.enc == Encoding::kUtf8Bom) out = "\xEF\xBB\xBF";
  for (const Line& l : f.lines) {
    if (!l.raw.empty()) {
      out += l.raw;
    } else {
      const std::u16string s = l.text + l.eol;
      out += f.enc == Encoding::kUtf16 ? bytes_le(s) : text::to_utf8(s);
    }
  }
  return out;
}

Line make_line(std::u16string text, const std::u16string& eol) {
  Line l;
  l.text = std::move(text);
  l.eol = eol;
  classify(l);
  return l;
}

// The first section of that name: its header line and the line after its last line.
bool find_section(const IniFile& f, std::u16string_view wanted, std::size_t* header, std::size_t* end) {
  const std::u16string name = trim(wanted);
  for (std::size_t i = 0; i < f.lines.size(); ++i) {
    if (f.lines[i].kind != Kind::kSection || !detail::equal_nocase(f.lines[i].name, name)) continue;
    std::size_t j = i + 1;
    while (j < f.lines.size() && f.lines[j].kind != Kind::kSection) ++j;
    *header = i;
    *end = j;
    return true;
  }
  return false;
}

const Line* find_entry(const IniFile& f, std::size_t from, std::size_t to, std::u16string_view wanted) {
  const std::u16string key = trim(wanted);
  for (std::size_t i = from; i < to; ++i)
    if (f.lines[i].kind == Kind::kEntry && detail::equal_nocase(f.lines[i].name, key)) return &f.lines[i];
  return nullptr;
}

std::u16string_view view_of(const char16_t* p) { return p ? std::u16string_view(p) : std::u16string_view(); }

std::string default_profile8() {
  return detail::to_path8(g_profile_file.empty() ? reg::config_folder() + u"/win.ini" : g_profile_file);
}

// A name without '/' is a file in the folder of win.ini.
std::string resolve_file(const char16_t* file) {
  std::lock_guard<std::mutex> lock(g_mu);
  const std::string win = default_profile8();
  if (!file || !*file) return win;
  const std::string f = detail::to_path8(file);
  if (f.find('/') != std::string::npos) return f;
  return detail::folder_of(win) + "/" + f;
}

// The files read, each parsed once for the version of it that was read: a
// read of a file whose version (device, inode, size, change and modification
// times) is the same takes the parsed lines again without reading the file.
// A version is kept only when it was last changed well before it was read:
// the file system stamps times from a clock that moves in ticks, so a change
// made within a tick of the read could carry the same marks.
std::mutex g_read_mu;
std::map<std::string, std::pair<detail::FileId, std::shared_ptr<const IniFile>>> g_read;
constexpr std::size_t kReadFiles = 32;
constexpr std::int64_t kSettledNs = 100'000'000;

std::int64_t now_ns() {
  timespec t{};
  ::clock_gettime(CLOCK_REALTIME, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// The file's lines, or null when it cannot be read.
std::shared_ptr<const IniFile> load(const std::string& path) {
  detail::FileId now;
  if (detail::stat_file(path, &now) != 0 || !now.exists) return nullptr;
  {
    std::lock_guard<std::mutex> lock(g_read_mu);
    auto it = g_read.find(path);
    if (it != g_read.end() && it->second.first == now) return it->second.second;
  }
  const std::int64_t readAt = now_ns();
  std::string bytes;
  detail::FileId id;
  if (detail::read_whole_file(path, &bytes, &id) != 0) return nullptr;
  auto f = std::make_shared<const IniFile>(parse(bytes));
  std::lock_guard<std::mutex> lock(g_read_mu);
  if (readAt - std::max(id.ctime_ns, id.mtime_ns) < kSettledNs) {
    g_read.erase(path);
    return f;
  }
  if (g_read.size() >= kReadFiles && !g_read.count(path)) g_read.clear();
  g_read[path] = {id, f};
  return f;
}

// The value, with one pair of enclosing quotation marks removed.
std::u16string unquote(const std::u16string& v) {
  if (v.size() >= 2 && (v[0] == u'"' || v[0] == u'\'') && v.back() == v[0]) return v.substr(1, v.size() - 2);
  return v;
}

std::uint32_t copy_text(std::u16string_view s, char16_t* buf, std::uint32_t size) {
  const std::size_t n = std::min<std::size_t>(s.size(), size - 1);
  std::copy_n(s.data(), n, buf);
  buf[n] = 0;
  return static_cast<std::uint32_t>(n);
}

// Names, each zero-terminated, and one more zero after the last.
std::uint32_t copy_list(const std::vector<std::u16string>& names, char16_t* buf, std::uint32_t size) {
  std::u16string all;
  for (const auto& n : names) {
    all += n;
    all.push_back(0);
  }
  if (all.size() + 1 <= size) {
    std::copy(all.begin(), all.end(), buf);
    buf[all.size()] = 0;
    if (all.empty() && size > 1) buf[1] = 0;  // an empty list is two zeros too
    return static_cast<std::uint32_t>(all.size());
  }
  if (size < 2) {
    buf[0] = 0;
    return 0;
  }
  std::copy_n(all.begin(), size - 2, buf);
  buf[size - 2] = 0;
  buf[size - 1] = 0;
  return size - 2;
}

// The text to look at: the value, the default, or nothing (found = false).
bool lookup(const IniFile& f, std::u16string_view section, std::u16string_view key, std::u16string* value) {
  std::size_t header, end;
  if (!find_section(f, section, &header, &end)) return false;
  const Line* l = find_entry(f, header + 1, end, key);
  if (!l) return false;
  *value = unquote(l->value);
  return true;
}

bool holds_line_break(std::u16string_view s) {
  return s.find(u'\n') != std::u16string_view::npos || s.find(u'\r') != std::u16string_view::npos;
}

bool writable_names(const char16_t* section, const char16_t* key, const char16_t* value) {
  const std::u16string_view s = view_of(section), k = view_of(key), v = view_of(value);
  if (holds_line_break(s) || holds_line_break(k) || holds_line_break(v)) return false;
  if (s.find(u']') != std::u16string_view::npos) return false;
  if (k.find(u'=') != std::u16string_view::npos) return false;
  const std::u16string tk = trim(k);
  if (key && (tk.empty() || tk[0] == u'[' || tk[0] == u';')) return false;
  return true;
}

// The change itself; false when nothing changed.
bool apply(IniFile& f, std::u16string_view section, const char16_t* key, const char16_t* value) {
  std::size_t header, end;
  const bool have = find_section(f, section, &header, &end);
  if (!key) {  // delete the section
    if (!have) return false;
    f.lines.erase(f.lines.begin() + static_cast<std::ptrdiff_t>(header), f.lines.begin() + static_cast<std::ptrdiff_t>(end));
    return true;
  }
  const std::u16string k = trim(key);
  if (!value) {  // delete the key
    if (!have) return false;
    for (std::size_t i = header + 1; i < end; ++i) {
      if (f.lines[i].kind == Kind::kEntry && detail::equal_nocase(f.lines[i].name, k)) {
        f.lines.erase(f.lines.begin() + static_cast<std::ptrdiff_t>(i));
        return true;
      }
    }
    return false;
  }
  auto terminate = [&](std::size_t i) {  // the line before an insertion needs its line break
    Line& l = f.lines[i];
    if (l.eol.empty()) {
      l.eol = f.eol;
      if (!l.raw.empty()) l.raw += f.enc == Encoding::kUtf16 ? bytes_le(f.eol) : text::to_utf8(f.eol);
    }
  };
  if (have) {
    for (std::size_t i = header + 1; i < end; ++i) {
      Line& l = f.lines[i];
      if (l.kind != Kind::kEntry || !detail::equal_nocase(l.name, k)) continue;
      const std::u16string text = l.name + u"=" + value;
      if (l.text == text) return false;
      l.text = text;
      l.raw.clear();
      classify(l);
      return true;
    }
    // After the last line of the section that is not blank.
    std::size_t at = end;
    while (at > header + 1 && f.lines[at - 1].kind == Kind::kBlank) --at;
    terminate(at - 1);
    f.lines.insert(f.lines.begin() + static_cast<std::ptrdiff_t>(at), make_line(k + u"=" + value, f.eol));
    return true;
  }
  if (!f.lines.empty()) {
    terminate(f.lines.size() - 1);
    if (f.lines.back().kind != Kind::kBlank) f.lines.push_back(make_line(u"", f.eol));
  }
  f.lines.push_back(make_line(u"[" + trim(section) + u"]", f.eol));
  f.lines.push_back(make_line(k + u"=" + value, f.eol));
  return true;
}

bool write(const char16_t* section, const char16_t* key, const char16_t* value, const std::string& path,
           bool make_folder) {
  if (!section) return !key && !value;  // all null: a flush
  if (!writable_names(section, key, value)) return false;
  const bool setting = key && value;
  std::lock_guard<std::mutex> lock(g_mu);
  if (setting && make_folder && detail::make_folders(detail::folder_of(path)) != 0) return false;
  detail::LockedFile file;
  const int e = file.open(path, setting, 0644);
  if (e == ENOENT && !setting) return true;  // nothing to delete
  if (e != 0) return false;
  std::string bytes;
  if (file.read(&bytes) != 0) return false;
  IniFile f = parse(bytes);
  if (!apply(f, section, key, value)) return true;
  detail::FileId id;
  const bool saved = file.replace(serialize(f), &id, /*in_place_fallback=*/true) == 0;
  // A save in place may keep the version's marks within one tick of the clock.
  std::lock_guard<std::mutex> forget(g_read_mu);
  g_read.erase(path);
  return saved;
}

}  // namespace

std::uint32_t get_private_profile_string(const char16_t* section, const char16_t* key, const char16_t* default_text,
                                         char16_t* buf, std::uint32_t size, const char16_t* file) {
  if (!buf || size == 0) return 0;
  const std::shared_ptr<const IniFile> read = load(resolve_file(file));
  const bool loaded = read != nullptr;
  static const IniFile kNone;
  const IniFile& f = loaded ? *read : kNone;
  if (!section || !key) {
    std::vector<std::u16string> names;
    auto add = [&](const std::u16string& n) {
      for (const auto& m : names)
        if (detail::equal_nocase(m, n)) return;
      names.push_back(n);
    };
    std::size_t header = 0, end = 0;
    if (!section) {
      for (const Line& l : f.lines)
        if (l.kind == Kind::kSection) add(l.name);
    } else if (loaded && find_section(f, section, &header, &end)) {
      for (std::size_t i = header + 1; i < end; ++i)
        if (f.lines[i].kind == Kind::kEntry && !f.lines[i].name.empty()) add(f.lines[i].name);
    }
    return copy_list(names, buf, size);
  }
  std::u16string value;
  if (loaded && lookup(f, section, key, &value)) return copy_text(value, buf, size);
  std::u16string_view d = view_of(default_text);
  while (!d.empty() && blank(d.back())) d.remove_suffix(1);
  return copy_text(d, buf, size);
}

std::uint32_t get_private_profile_section(const char16_t* section, char16_t* buf, std::uint32_t size,
                                          const char16_t* file) {
  if (!buf || size == 0) return 0;
  std::vector<std::u16string> lines;
  std::size_t header = 0, end = 0;
  const std::shared_ptr<const IniFile> f = section ? load(resolve_file(file)) : nullptr;
  if (f && find_section(*f, section, &header, &end)) {
    for (std::size_t i = header + 1; i < end; ++i)
      if (f->lines[i].kind == Kind::kEntry) lines.push_back(f->lines[i].name + u"=" + f->lines[i].value);
  }
  return copy_list(lines, buf, size);
}

std::int32_t get_private_profile_int(const char16_t* section, const char16_t* key, std::int32_t default_value,
                                     const char16_t* file) {
  if (!section || !key) return default_value;
  std::u16string value;
  const std::shared_ptr<const IniFile> f = load(resolve_file(file));
  if (!f || !lookup(*f, section, key, &value)) return default_value;
  std::size_t i = 0;
  while (i < value.size() && blank(value[i])) ++i;
  bool negative = false;
  if (i < value.size() && (value[i] == u'-' || value[i] == u'+')) negative = value[i++] == u'-';
  std::uint32_t n = 0;  // wraps like the 32-bit conversion it stands for
  for (; i < value.size() && value[i] >= u'0' && value[i] <= u'9'; ++i) n = n * 10u + (value[i] - u'0');
  if (negative) n = 0u - n;
  return static_cast<std::int32_t>(n);
}

bool write_private_profile_string(const char16_t* section, const char16_t* key, const char16_t* value,
                                  const char16_t* file) {
  const std::string path = resolve_file(file);
  std::string win;
  {
    std::lock_guard<std::mutex> lock(g_mu);
    win = default_profile8();
  }
  return write(section, key, value, path, path == win);
}

std::uint32_t get_profile_string(const char16_t* section, const char16_t* key, const char16_t* default_text,
                                 char16_t* buf, std::uint32_t size) {
  return get_private_profile_string(section, key, default_text, buf, size, nullptr);
}

std::int32_t get_profile_int(const char16_t* section, const char16_t* key, std::int32_t default_value) {
  return get_private_profile_int(section, key, default_value, nullptr);
}

bool write_profile_string(const char16_t* section, const char16_t* key, const char16_t* value) {
  return write_private_profile_string(section, key, value, nullptr);
}

void set_profile_file(std::u16string_view path) {
  std::lock_guard<std::mutex> lock(g_mu);
  g_profile_file.assign(path);
}

std::u16string profile_file() {
  std::lock_guard<std::mutex> lock(g_mu);
  return g_profile_file.empty() ? reg::config_folder() + u"/win.ini" : g_profile_file;
}

}  // namespace kvp::profile
