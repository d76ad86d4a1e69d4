// The locale readers' view of the platform registry and profiles.
#include "base/locale/settings.h"

#include <vector>

#include "platform/profile/profile.h"

namespace kvshared::locale::settings {

namespace {

// The comparison ignores ASCII case, so "WIN.INI" matches. A name with a folder in front differs
// in length and is taken as a private profile.
bool is_system_profile(std::u16string_view file) {
  if (file.empty()) return true;
  constexpr std::u16string_view kWinIni = u"win.ini";
  if (file.size() != kWinIni.size()) return false;
  for (std::size_t i = 0; i < file.size(); ++i) {
    const char16_t c = file[i] >= u'A' && file[i] <= u'Z' ? static_cast<char16_t>(file[i] + 32) : file[i];
    if (c != kWinIni[i]) return false;
  }
  return true;
}

}  // namespace

bool open_key(Key root, std::u16string_view subkey, bool create, Key* out) {
  // The platform call needs a terminated string, which a view does not promise.
  const std::u16string path(subkey);
  if (create)
    return kvp::reg::create_key(root, path.c_str(), 0,
                                kvp::KEY_QUERY_VALUE | kvp::KEY_CREATE_SUB_KEY | kvp::KEY_SET_VALUE, out) ==
           kvp::ERROR_SUCCESS;
  return kvp::reg::open_key(root, path.c_str(), 0, kvp::KEY_ALL_ACCESS, out) == kvp::ERROR_SUCCESS;
}

bool query_string(Key key, std::u16string_view name, std::uint32_t maxBytes, std::u16string* out) {
  const std::u16string n(name);
  // One unit more than maxBytes can fill, so the buffer ends in a zero even when the stored text
  // has no terminator.
  std::vector<char16_t> buf(maxBytes / 2 + 1, 0);
  // size goes in as the room in bytes and comes back as the bytes of the value.
  std::uint32_t type = 0, size = maxBytes;
  if (kvp::reg::query_value(key, n.c_str(), &type, buf.data(), &size) != kvp::ERROR_SUCCESS) return false;
  // An expandable text is accepted too; its variable references are not expanded here.
  if (type != kvp::REG_SZ && type != kvp::REG_EXPAND_SZ) return false;
  // The text ends at the first zero or at the stored size, whichever comes first: "m/d/yy" stored
  // in 14 bytes gives 6 characters.
  std::size_t len = 0;
  while (len < size / 2 && buf[len] != 0) ++len;
  out->assign(buf.data(), len);
  return true;
}

void set_string(Key key, std::u16string_view name, std::u16string_view value) {
  const std::u16string n(name), v(value);
  // The size is in bytes and includes the terminator: "-" is stored as 4 bytes.
  kvp::reg::set_value(key, n.c_str(), kvp::REG_SZ, v.c_str(), static_cast<std::uint32_t>((v.size() + 1) * 2));
}

void close_key(Key key) { kvp::reg::close_key(key); }

std::u16string profile_string(std::u16string_view file, std::u16string_view section, std::u16string_view key,
                              std::u16string_view defaultText, std::uint32_t capacity) {
  const std::u16string f(file), s(section), k(key), d(defaultText);
  // At least one element, so that data() points at real storage even for a capacity of 0.
  std::vector<char16_t> buf(capacity > 0 ? capacity : 1, 0);
  const std::uint32_t n =
      is_system_profile(file)
          ? kvp::profile::get_profile_string(s.c_str(), k.c_str(), d.c_str(), buf.data(), capacity)
          : kvp::profile::get_private_profile_string(s.c_str(), k.c_str(), d.c_str(), buf.data(), capacity,
                                                     f.c_str());
  // The count leaves out the terminator and is therefore below capacity. A count outside that
  // range, as with capacity 0, gives an empty text.
  return std::u16string(buf.data(), n < capacity ? n : 0);
}

int profile_int(std::u16string_view file, std::u16string_view section, std::u16string_view key, int defaultValue) {
  const std::u16string f(file), s(section), k(key);
  return is_system_profile(file) ? kvp::profile::get_profile_int(s.c_str(), k.c_str(), defaultValue)
                                 : kvp::profile::get_private_profile_int(s.c_str(), k.c_str(), defaultValue, f.c_str());
}

// The value stays a pointer so that null, which deletes the entry, remains distinct from an empty
// text.
bool write_profile_string(std::u16string_view file, std::u16string_view section, std::u16string_view key,
                          const char16_t* value) {
  const std::u16string f(file), s(section), k(key);
  return is_system_profile(file) ? kvp::profile::write_profile_string(s.c_str(), k.c_str(), value)
                                 : kvp::profile::write_private_profile_string(s.c_str(), k.c_str(), value, f.c_str());
}

}  // namespace kvshared::locale::settings
