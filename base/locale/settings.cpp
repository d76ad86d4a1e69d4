// Interim in-process registry and profile used by the locale readers until
// the platform's file-backed stores are part of the build.
#include "base/locale/settings.h"

#include <map>
#include <mutex>
#include <vector>

namespace kvshared::locale::settings {

namespace {

std::u16string fold(std::u16string_view s) {
  std::u16string r(s);
  for (char16_t& c : r)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  return r;
}

struct Store {
  std::mutex lock;
  std::map<std::u16string, std::map<std::u16string, std::u16string>> keys;  // folded path -> values
  std::vector<std::u16string> handles;                                       // handle - 1 -> path
  std::map<std::u16string, std::u16string> profile;                          // folded file|section|key
};

Store& store() {
  static Store s;
  return s;
}

std::u16string path_of(Key root, std::u16string_view subkey) {
  std::u16string p = root == kCurrentUser ? u"hkcu" : u"root" + std::u16string(1, static_cast<char16_t>(root & 0xffff));
  return p + u"\\" + fold(subkey);
}

std::u16string profile_id(std::u16string_view file, std::u16string_view section, std::u16string_view key) {
  std::u16string f = file.empty() ? std::u16string(u"win.ini") : fold(file);
  return f + u"|" + fold(section) + u"|" + fold(key);
}

}  // namespace

bool open_key(Key root, std::u16string_view subkey, bool create, Key* out) {
  Store& s = store();
  std::lock_guard g(s.lock);
  const std::u16string p = path_of(root, subkey);
  if (!s.keys.count(p)) {
    if (!create) return false;
    s.keys[p];
  }
  s.handles.push_back(p);
  *out = s.handles.size();
  return true;
}

bool query_string(Key key, std::u16string_view name, std::uint32_t maxBytes, std::u16string* out) {
  Store& s = store();
  std::lock_guard g(s.lock);
  if (key == 0 || key > s.handles.size()) return false;
  auto& values = s.keys[s.handles[key - 1]];
  auto it = values.find(fold(name));
  if (it == values.end()) return false;
  *out = it->second.substr(0, maxBytes / 2);
  if (auto z = out->find(u'\0'); z != std::u16string::npos) out->resize(z);
  return true;
}

void set_string(Key key, std::u16string_view name, std::u16string_view value, std::uint32_t /*byteCount*/) {
  Store& s = store();
  std::lock_guard g(s.lock);
  if (key == 0 || key > s.handles.size()) return;
  s.keys[s.handles[key - 1]][fold(name)] = std::u16string(value);
}

void close_key(Key /*key*/) {}

std::u16string profile_string(std::u16string_view file, std::u16string_view section, std::u16string_view key,
                              std::u16string_view defaultText) {
  Store& s = store();
  std::lock_guard g(s.lock);
  auto it = s.profile.find(profile_id(file, section, key));
  return it == s.profile.end() ? std::u16string(defaultText) : it->second;
}

int profile_int(std::u16string_view file, std::u16string_view section, std::u16string_view key, int defaultValue) {
  std::u16string v;
  {
    Store& s = store();
    std::lock_guard g(s.lock);
    auto it = s.profile.find(profile_id(file, section, key));
    if (it == s.profile.end()) return defaultValue;
    v = it->second;
  }
  std::size_t i = 0;
  bool negative = false;
  if (i < v.size() && (v[i] == u'-' || v[i] == u'+')) negative = v[i++] == u'-';
  std::int64_t n = 0;
  while (i < v.size() && v[i] >= u'0' && v[i] <= u'9' && n < 0x7fffffff) n = n * 10 + (v[i++] - u'0');
  return static_cast<int>(negative ? -n : n);
}

bool write_profile_string(std::u16string_view file, std::u16string_view section, std::u16string_view key,
                          const char16_t* value) {
  Store& s = store();
  std::lock_guard g(s.lock);
  if (value == nullptr)
    s.profile.erase(profile_id(file, section, key));
  else
    s.profile[profile_id(file, section, key)] = value;
  return true;
}

}  // namespace kvshared::locale::settings
