#pragma once
// The registry and profile services that the locale readers use, reduced to
// what they need.
#include <cstdint>
#include <string>
#include <string_view>

namespace kvshared::locale::settings {

using Key = std::uintptr_t;
inline constexpr Key kCurrentUser = 0x80000001;

// Opens a subkey for full access, or creates it (read, create subkeys, set
// values) when create is true; false when that is not possible.
bool open_key(Key root, std::u16string_view subkey, bool create, Key* out);
// Reads a string value of at most maxBytes bytes; false when it is missing.
bool query_string(Key key, std::u16string_view name, std::uint32_t maxBytes, std::u16string* out);
// Stores a string value, padded with zeros to byteCount bytes when that is larger.
void set_string(Key key, std::u16string_view name, std::u16string_view value, std::uint32_t byteCount);
void close_key(Key key);

// Private-profile reads and writes; an empty file name is the system profile ("win.ini").
std::u16string profile_string(std::u16string_view file, std::u16string_view section, std::u16string_view key,
                              std::u16string_view defaultText);
int profile_int(std::u16string_view file, std::u16string_view section, std::u16string_view key, int defaultValue);
bool write_profile_string(std::u16string_view file, std::u16string_view section, std::u16string_view key,
                          const char16_t* value);

}  // namespace kvshared::locale::settings
