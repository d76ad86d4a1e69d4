// Default values of keys under HKEY_CLASSES_ROOT.
#include "platform/com/classreg.h"

#include "platform/registry/registry.h"

namespace kvp::com::detail {

// The default value of HKCR\<path> as text.
bool read_default(const std::u16string& path, std::u16string* out) {
  HKEY key = HKEY_NULL;
  if (reg::open_key(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != 0) return false;
  std::uint32_t type = 0, size = 0;
  // The first query passes no buffer and only learns type and size. The size is in bytes: at least
  // one unit, at most 4096 bytes or 2048 units, which bounds the allocation below.
  bool ok = reg::query_value(key, nullptr, &type, nullptr, &size) == 0 && (type == REG_SZ || type == REG_EXPAND_SZ) &&
            size >= sizeof(char16_t) && size <= 4096;
  if (ok) {
    // The stored size normally includes the terminator, so 32 bytes give 16 units; the trailing
    // nulls are stripped afterwards and 15 characters remain.
    std::u16string text(size / sizeof(char16_t), u'\0');
    ok = reg::query_value(key, nullptr, &type, text.data(), &size) == 0;
    while (!text.empty() && text.back() == 0) text.pop_back();
    *out = text;
  }
  reg::close_key(key);
  return ok;
}

bool write_default(const std::u16string& path, const std::u16string& value) {
  HKEY key = HKEY_NULL;
  if (reg::create_key(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_ALL_ACCESS, &key) != 0) return false;
  // The byte count includes the terminator, so an empty string is stored as 2 bytes and still
  // passes the minimum size in read_default.
  const bool ok = reg::set_value(key, nullptr, REG_SZ, value.c_str(),
                                 static_cast<std::uint32_t>((value.size() + 1) * sizeof(char16_t))) == 0;
  reg::close_key(key);
  return ok;
}

bool write_value(const std::u16string& path, const char16_t* name, const std::u16string& value) {
  HKEY key = HKEY_NULL;
  if (reg::create_key(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_ALL_ACCESS, &key) != 0) return false;
  const bool ok = reg::set_value(key, name, REG_SZ, value.c_str(),
                                 static_cast<std::uint32_t>((value.size() + 1) * sizeof(char16_t))) == 0;
  reg::close_key(key);
  return ok;
}

std::vector<std::u16string> subkeys(const std::u16string& path) {
  std::vector<std::u16string> out;
  HKEY key = HKEY_NULL;
  if (reg::open_key(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != 0) return out;
  for (std::uint32_t i = 0;; ++i) {
    char16_t name[256];
    // Capacity on entry and name length on return, so it has to be reset for each key.
    std::uint32_t chars = 256;
    // Whatever the failure, the list ends here with the names gathered so far.
    if (reg::enum_key(key, i, name, &chars) != 0) break;
    out.emplace_back(name, chars);
  }
  reg::close_key(key);
  return out;
}

void delete_tree(const std::u16string& path) {
  // Children go first. Their names are all collected and the key is closed before the first
  // deletion, so removals cannot shift the enumeration index.
  for (const std::u16string& child : subkeys(path)) delete_tree(path + u"\\" + child);
  reg::delete_key(HKEY_CLASSES_ROOT, path.c_str());
}

}  // namespace kvp::com::detail
