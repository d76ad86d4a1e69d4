#pragma once
// Keys and default values under HKEY_CLASSES_ROOT (internal to platform/com).
#include <string>
#include <vector>

namespace kvp::com::detail {

// The default value of HKCR\<path> as text; false when absent or no text.
bool read_default(const std::u16string& path, std::u16string* out);
// Creates the key (and its path) and sets its default or named value.
bool write_default(const std::u16string& path, const std::u16string& value);
bool write_value(const std::u16string& path, const char16_t* name, const std::u16string& value);
// The names of the key's subkeys.
std::vector<std::u16string> subkeys(const std::u16string& path);
// The key with everything below it.
void delete_tree(const std::u16string& path);

}  // namespace kvp::com::detail
