// The interface's ini file: where it is, the per-connection cache of whole
// sections, the profile readers over it, and the keyword finder of option
// texts.
#include <unistd.h>

#include <cstring>
#include <string>

#include "base/install/install.h"
#include "odbc/catalog/odbcat.h"
#include "platform/file/file.h"
#include "platform/kernel/kernel.h"
#include "platform/profile/profile.h"

namespace kvodb {
namespace {

constexpr const char16_t* kIniName = u"kvodb120.ini";
// The one read of a section asks for at most this many 16-bit units, so a longer section is not
// cached in full.
constexpr std::uint32_t kSectionUnits = 12000;

// The test is for readability: an ini file that is there but cannot be read counts as absent, and
// odb_ini_path falls back to the library's folder.
bool exists(const std::string& host) { return !host.empty() && ::access(host.c_str(), R_OK) == 0; }

// The value of a "key=value" line when its key matches, quotes stripped:
// a leading single quote goes, and a trailing one when it began with one.
bool line_value(std::u16string_view line, std::u16string_view key, std::u16string_view* value) {
  // The first '=' divides the line, so a value may hold more of them: "a=b=c" has key "a" and
  // value "b=c". Blanks around the key are not trimmed before the comparison.
  std::size_t eq = line.find(u'=');
  if (eq == std::u16string_view::npos || !equals_nocase(line.substr(0, eq), key)) return false;
  std::u16string_view v = line.substr(eq + 1);
  // "'abc'" and "'abc" both give abc, while "abc'" keeps its quote. The second emptiness test is
  // needed for a value that is one lone quote, where nothing is left for back() to read.
  if (!v.empty() && v.front() == u'\'') {
    v.remove_prefix(1);
    if (!v.empty() && v.back() == u'\'') v.remove_suffix(1);
  }
  *value = v;
  return true;
}

// The value of the first line of a cached section whose key matches, as
// line_value reads it, through the section's line index.
bool find_value(const ProfileSection& s, std::u16string_view key, std::u16string_view* value) {
  // The first match wins, so a later duplicate key is never seen. The value is a view into the
  // section's own text and is valid only as long as that text.
  for (const ProfileSection::Line& l : s.lines) {
    if (l.keyLength != key.size()) continue;
    std::u16string_view line(s.text.data() + l.at, l.length);
    if (line_value(line, key, value)) return true;
  }
  return false;
}

// Calls f for each line of a cached section until it answers true.
template <class F>
bool each_line(const ProfileSection& s, F f) {
  // The text is a run of zero-terminated lines. For "a=1", zero, "b=2", zero, f gets the line at
  // 0, then the one at 4. The views point into s.text itself, which the index built in
  // odb_find_profile_section relies on.
  std::u16string_view text(s.text.data(), static_cast<std::size_t>(s.length));
  std::size_t at = 0;
  while (at < text.size() && text[at]) {
    std::size_t end = text.find(u'\0', at);
    if (end == std::u16string_view::npos) end = text.size();
    if (f(text.substr(at, end - at))) return true;
    at = end + 1;
  }
  return false;
}

// The file is looked up once for each connection. An InitPath entry changed later does not move a
// connection that has already located its file.
void ensure_ini(Connection* c) {
  if (c->iniRead) return;
  odb_ini_path(&c->iniPath, &c->iniHost);
  c->iniRead = true;
}

std::u16string host16(const std::string& host) { return kvp::text::from_utf8(host); }

}  // namespace

// Both results name the same file, path in the form of the Windows platform and host as this
// system opens it. The InitPath folder wins only when a readable file is there.
void odb_ini_path(std::u16string* path, std::string* host) {
  char16_t folder[1024] = {};
  if (FDCC_Get_Registry_Entry(u"InitPath", folder, 1024, nullptr) > 0 && folder[0]) {
    std::u16string candidate(folder);
    // back() has a character to read because an empty folder was ruled out above. Either slash
    // already at the end is kept.
    if (candidate.back() != u'\\' && candidate.back() != u'/') candidate += u"\\";
    candidate += kIniName;
    std::optional<std::string> h = kvp::file::host_path(candidate);
    if (h && exists(*h)) {
      *path = candidate;
      *host = *h;
      return;
    }
  }
  // Beside the interface library, whether the file is there or not.
  std::string lib = kvp::text::to_utf8(
      kvp::kernel::module_path(kvp::kernel::module_of(reinterpret_cast<const void*>(&odb_ini_path))));
  auto slash = lib.rfind('/');
  *host = (slash == std::string::npos ? std::string(".") : lib.substr(0, slash)) + "/kvodb120.ini";
  std::optional<std::u16string> windows = kvp::file::from_host_path(*host);
  *path = windows ? *windows : host16(*host);
}

// Names are compared exactly, so two spellings of one section that differ in case are read and
// cached separately. A section that yields nothing is cached too, which spares a second read for
// it.
const ProfileSection& odb_find_profile_section(Connection* c, std::u16string_view section) {
  for (const ProfileSection& s : c->sections)
    if (s.name == section) return s;
  ensure_ini(c);
  ProfileSection s;
  s.name = std::u16string(section);
  std::u16string buffer(kSectionUnits, u'\0');
  std::u16string name(section);
  std::u16string file = host16(c->iniHost);
  std::uint32_t n = kvp::profile::get_private_profile_section(name.c_str(), buffer.data(), kSectionUnits,
                                                              file.c_str());
  if (n > 0) {
    s.text.assign(buffer.data(), n);
    // The two zeros guarantee an empty line at the end, whatever the call left there. s.length
    // does not count them.
    s.text.push_back(u'\0');
    s.text.push_back(u'\0');
    s.length = static_cast<std::int32_t>(n);
    each_line(s, [&](std::u16string_view line) {
      ProfileSection::Line l;
      // An offset is kept, not a pointer, because s is moved into the cache below and its
      // characters may change address.
      l.at = static_cast<std::uint32_t>(line.data() - s.text.data());
      l.length = static_cast<std::uint32_t>(line.size());
      std::size_t eq = line.find(u'=');
      if (eq != std::u16string_view::npos) l.keyLength = static_cast<std::uint32_t>(eq);
      s.lines.push_back(l);
      return false;
    });
  }
  c->sections.push_back(std::move(s));
  return c->sections.back();
}

// limit is one less than the size of the buffer, as odb_get_profile_string passes it: the branch
// without a section hands limit + 1 units to the profile call. The result is the number of
// characters written, without the final zero.
std::int32_t odb_cached_profile_string(Connection* c, const char16_t* section, const char16_t* key,
                                       char16_t* buffer, std::int32_t limit) {
  if (!buffer || limit <= 0) return 0;
  buffer[0] = 0;
  ensure_ini(c);
  // Without a section the names of the sections are wanted, which the cache of single sections
  // cannot tell, so the file is asked.
  if (!section) {
    std::u16string file = host16(c->iniHost);
    return static_cast<std::int32_t>(kvp::profile::get_private_profile_string(
        nullptr, nullptr, u"", buffer, static_cast<std::uint32_t>(limit + 1), file.c_str()));
  }
  const ProfileSection& s = odb_find_profile_section(c, view(section));
  if (s.length == 0) return 0;
  if (!key) {
    // The key names, each zero-terminated, a second zero after the last.
    std::int32_t at = 0;
    // Lines "a=1" and "bc=2" give a, zero, b, c, zero, then the closing zero, and the answer is 5.
    // A line without '=' counts as a name in full.
    each_line(s, [&](std::u16string_view line) {
      std::u16string_view name = line.substr(0, line.find(u'='));
      for (char16_t ch : name) {
        if (at >= limit - 1) break;
        buffer[at++] = ch;
      }
      if (at >= limit - 1) return true;
      buffer[at++] = 0;
      return false;
    });
    if (at > limit - 1) at = limit - 1;
    buffer[at] = 0;
    if (at + 1 <= limit) buffer[at] = 0;
    return at;
  }
  std::u16string_view value;
  bool found = find_value(s, view(key), &value);
  if (!found) return 0;
  std::size_t n = value.size() < static_cast<std::size_t>(limit - 1) ? value.size() : static_cast<std::size_t>(limit - 1);
  if (n) std::memcpy(buffer, value.data(), n * 2);
  buffer[n] = 0;
  return static_cast<std::int32_t>(n);
}

// The default stands only for a missing section or key. A value that is there but holds no number
// gives 0: "12abc" is 12, "abc" is 0, "-5" is 0, and "99999999999" is held at 0x7FFFFFFF.
std::int32_t odb_cached_profile_int(Connection* c, const char16_t* section, const char16_t* key,
                                    std::int32_t defaultValue) {
  if (!section || !key || !*key) return defaultValue;
  const ProfileSection& s = odb_find_profile_section(c, view(section));
  if (s.length == 0) return defaultValue;
  std::u16string_view value;
  if (!find_value(s, view(key), &value))
    return defaultValue;
  if (value.size() > 103) value = value.substr(0, 103);
  std::size_t i = 0;
  while (i < value.size() && (value[i] == u' ' || value[i] == u'\t')) ++i;
  bool negative = i < value.size() && value[i] == u'-';
  if (negative || (i < value.size() && value[i] == u'+')) ++i;
  // The 64-bit sum has room for the one digit that may carry it past 0x7FFFFFFF before the loop
  // stops.
  std::int64_t n = 0;
  while (i < value.size() && value[i] >= u'0' && value[i] <= u'9' && n < 0x7FFFFFFF) n = n * 10 + (value[i++] - u'0');
  if (negative || n > 0x7FFFFFFF) return negative ? 0 : 0x7FFFFFFF;
  return static_cast<std::int32_t>(n);
}

namespace {

// The ini file of a request without a connection, as the profile calls name it.
std::u16string default_ini_file() {
  std::u16string path;
  std::string host;
  odb_ini_path(&path, &host);
  return host16(host);
}

}  // namespace

std::int32_t odb_get_profile_string(KvDbRequest* r, const char16_t* section, const char16_t* key, char16_t* buffer,
                                    std::int32_t size) {
  if (!buffer || size <= 0) return 0;
  buffer[0] = 0;
  // One unit has room for the terminator alone, which is already written.
  if (size < 2) return 0;
  Connection* c = r ? connection_of(r) : nullptr;
  if (c) return odb_cached_profile_string(c, section, key, buffer, size - 1);
  std::u16string file = default_ini_file();
  return static_cast<std::int32_t>(kvp::profile::get_private_profile_string(
      section, key, u"", buffer, static_cast<std::uint32_t>(size - 1), file.c_str()));
}

std::int16_t odb_get_profile_int(KvDbRequest* r, const char16_t* section, const char16_t* key,
                                 std::int16_t defaultValue) {
  Connection* c = r ? connection_of(r) : nullptr;
  if (c) return static_cast<std::int16_t>(odb_cached_profile_int(c, section, key, defaultValue));
  std::u16string file = default_ini_file();
  return static_cast<std::int16_t>(kvp::profile::get_private_profile_int(section, key, defaultValue, file.c_str()));
}

// With a connection the value goes to the file that connection located for its reads, not to one
// searched for anew.
bool odb_write_profile_string(KvDbRequest* r, const char16_t* section, const char16_t* key, const char16_t* value) {
  Connection* c = r ? connection_of(r) : nullptr;
  std::u16string file;
  if (c) {
    ensure_ini(c);
    file = host16(c->iniHost);
  } else {
    file = default_ini_file();
  }
  return kvp::profile::write_private_profile_string(section, key, value, file.c_str());
}

// For "uid" and '=' in "dsn=x;UID = joe;pwd=1" the value is "joe", the position 5 (the semicolon)
// and the result 10, so cutting 10 characters at 5 removes the whole entry. An empty value still
// returns a length; -1 means that the keyword is not there.
std::int32_t odb_find_keyword_value(std::u16string_view keyword, std::u16string_view text, char16_t separator,
                                    std::u16string* value, std::int32_t* position) {
  if (value) value->clear();
  if (position) *position = -1;
  if (keyword.empty()) return -1;
  std::u16string upperKey = upper(keyword);
  std::u16string lowerKey(keyword);
  for (char16_t& ch : lowerKey)
    if (ch >= u'A' && ch <= u'Z') ch = char16_t(ch + 32);
  std::size_t at = std::u16string_view::npos;
  std::size_t after = 0;  // where the keyword ends
  // At the start of the text no semicolon precedes the keyword, so this place is tested on its
  // own, and the position is then the keyword itself.
  if (text.substr(0, keyword.size()) == keyword || text.substr(0, keyword.size()) == lowerKey) {
    at = 0;
    after = keyword.size();
  } else {
    for (const std::u16string* k : {&upperKey, &lowerKey}) {
      std::size_t found = text.find(u";" + *k);
      if (found != std::u16string_view::npos) {
        at = found;
        after = found + 1 + k->size();
        break;
      }
    }
  }
  if (at == std::u16string_view::npos) return -1;
  // Only blanks may stand between the keyword and its separator: "uidx="
  // is another keyword than "uid".
  std::size_t i = after;
  while (i < text.size() && text[i] == u' ') ++i;
  if (i >= text.size() || text[i] != separator) return -1;
  ++i;
  while (i < text.size() && text[i] == u' ') ++i;
  std::size_t end = text.find(u';', i);
  if (end == std::u16string_view::npos) end = text.size();
  if (value && end > i) *value = std::u16string(text.substr(i, end - i));
  if (position) *position = static_cast<std::int32_t>(at);
  return static_cast<std::int32_t>(end - at);
}

}  // namespace kvodb
