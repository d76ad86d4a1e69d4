#pragma once
// The locale value reader: a setting of the user's international settings in
// the registry, with a section of an ini file as the fallback that is then
// stored back into the registry.
#include <string>
#include <string_view>

#include "base/locale/settings.h"

namespace kvshared::locale {

inline constexpr std::u16string_view kInternationalKey = u"Control Panel\\International";

struct LocaleValueRequest {
  settings::Key root;          // the current user
  const char16_t* subkey;      // "Control Panel\International"
  const char16_t* valueName;
  const char16_t* iniFile;     // "win.ini"
  const char16_t* iniSection;  // "intl"
  const char16_t* iniKey;      // the same name as the value
  const char16_t* defaultText;
  char16_t* dest;
  int size;  // characters, terminator included
};

// Always 0: the destination receives the registry value, else the ini value
// or the default, cut to size - 1 characters.
int read_locale_value(const LocaleValueRequest& request);

// The standard request for one of the user's international settings.
std::u16string locale_value(const char16_t* name, const char16_t* defaultText);

}  // namespace kvshared::locale
