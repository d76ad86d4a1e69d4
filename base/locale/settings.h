#pragma once
// The registry and profile services that the locale readers use, reduced to
// what they need.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/registry/registry.h"

namespace kvshared::locale::settings {

using Key = kvp::HKEY;
inline constexpr Key kCurrentUser = kvp::HKEY_CURRENT_USER;

// Opens a subkey for full access, or creates it (read, create subkeys, set
// values) when create is true; false when that is not possible.
bool open_key(Key root, std::u16string_view subkey, bool create, Key* out);
// Reads a text value of at most maxBytes bytes; false when it is missing,
// larger or not a text.
bool query_string(Key key, std::u16string_view name, std::uint32_t maxBytes, std::u16string* out);
// Stores a text value with its terminator.
void set_string(Key key, std::u16string_view name, std::u16string_view value);
void close_key(Key key);

// Profile reads and writes; an empty file name or "win.ini" is the system
// profile. Values are read into a buffer of capacity characters.
std::u16string profile_string(std::u16string_view file, std::u16string_view section, std::u16string_view key,
                              std::u16string_view defaultText, std::uint32_t capacity = 1024);
int profile_int(std::u16string_view file, std::u16string_view section, std::u16string_view key, int defaultValue);
bool write_profile_string(std::u16string_view file, std::u16string_view section, std::u16string_view key,
                          const char16_t* value);

}  // namespace kvshared::locale::settings
