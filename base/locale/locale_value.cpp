// The locale value reader.
#include "base/locale/locale_value.h"

namespace kvshared::locale {

namespace {

// 512 bytes are 256 UTF-16 units, which leaves 255 characters beside the terminator.
constexpr std::uint32_t kValueBytes = 512;
constexpr std::size_t kValueChars = kValueBytes / 2 - 1;

// A view must not be built from a null pointer, so null request fields read as empty.
std::u16string_view text(const char16_t* s) { return s == nullptr ? std::u16string_view{} : s; }

}  // namespace

int read_locale_value(const LocaleValueRequest& r) {
  std::u16string value;
  settings::Key key{};
  bool haveKey = settings::open_key(r.root, text(r.subkey), false, &key);
  if (haveKey) {
    // A missing, oversized or non-text value is treated like an empty one and leads to the
    // profile.
    if (!settings::query_string(key, text(r.valueName), kValueBytes, &value)) value.clear();
  } else {
    // The key is created so that the fallback can be stored; if that fails too, the value is still
    // delivered.
    haveKey = settings::open_key(r.root, text(r.subkey), true, &key);
  }
  if (value.empty()) {
    value = settings::profile_string(text(r.iniFile), text(r.iniSection), text(r.iniKey), text(r.defaultText),
                                     kValueChars + 1);
    if (haveKey) settings::set_string(key, text(r.valueName), value);
  }
  if (r.dest != nullptr && r.size > 0) {
    // With size 4 and twelve characters n is 3; with size 1 just the terminator is written.
    const std::size_t n = value.size() < static_cast<std::size_t>(r.size - 1) ? value.size() : r.size - 1;
    value.copy(r.dest, n);
    r.dest[n] = 0;
  }
  if (haveKey) settings::close_key(key);
  return 0;
}

std::u16string locale_value(const char16_t* name, const char16_t* defaultText) {
  char16_t buf[kValueChars + 1];
  const std::u16string subkey(kInternationalKey);
  read_locale_value({settings::kCurrentUser, subkey.c_str(), name, u"win.ini", u"intl", name, defaultText, buf,
                     static_cast<int>(kValueChars + 1)});
  return buf;
}

}  // namespace kvshared::locale
