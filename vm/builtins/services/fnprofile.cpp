// Profiles and the registry.
#include "vm/builtins/services/fnprofile.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "base/files/osfile.h"
#include "platform/file/file.h"
#include "platform/profile/profile.h"
#include "platform/kernel/kernel.h"
#include "vm/objmgr/obarray.h"
#include "vm/sysfunc/fnsysfunc.h"
#include "vm/values/otargs.h"
#include "vm/values/otseams.h"

namespace kvvm::services {

namespace {

using namespace kvvm::sysfunc;
namespace reg = kvp::reg;

// Implements the script functions for initialisation files and the registry. A handler first lets
// a secured session refuse it, then takes its arguments in order, answers null if one it needs is
// null, and after that goes to the file or key. The profile functions work on the path
// profile_path finds. The registry functions split the key path by its root name, hold the opened
// key in a Key for the length of the call, and move values as raw bytes that are converted
// according to their registry type.
struct RootName {
  const char16_t* name;
  kvp::HKEY key;
};
// The order is part of the behaviour, because split_registry_key takes the first entry the typed
// text begins: "HKEY_CURRENT_" gives the current user, while "HKEY_CURRENT_C" is needed to reach
// the current configuration. Names added here must be in upper case, since the typed side alone is
// folded.
constexpr RootName kRoots[] = {
    {u"HKEY_CLASSES_ROOT", kvp::HKEY_CLASSES_ROOT},         {u"HKEY_LOCAL_MACHINE", kvp::HKEY_LOCAL_MACHINE},
    {u"HKEY_USERS", kvp::HKEY_USERS},                       {u"HKEY_CURRENT_USER", kvp::HKEY_CURRENT_USER},
    {u"HKEY_PERFORMANCE_DATA", kvp::HKEY_PERFORMANCE_DATA}, {u"HKEY_CURRENT_CONFIG", kvp::HKEY_CURRENT_CONFIG},
    {u"HKEY_DYN_DATA", kvp::HKEY_DYN_DATA}};

// Folds the ASCII letters a to z and leaves other characters alone, so matching does not depend on
// a locale.
char16_t upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }


// The full path of a file found along the search path, as the OS layer
// holds it (8-bit, then widened), in the host's form; nothing when there
// is none.
std::optional<std::u16string> profile_path(const char16_t* file) {
  OS_OPENINFO info{};
  // OF_EXIST asks whether the file is there and creates nothing; callers treat an empty result as
  // a missing file.
  if (osOpenFile(file, &info, OF_EXIST) != 1) return std::nullopt;
  // strnlen keeps the read inside the fixed array even if the path fills it without a terminator.
  const std::u16string path = from_multibyte(std::string_view(info.path, strnlen(info.path, sizeof info.path)));
  // The profile layer takes the host's form of the path.
  const std::optional<std::string> host = path.empty() ? std::nullopt : kvp::file::host_path(path);
  if (!host) return std::nullopt;
  return kvp::text::from_utf8(*host);
}

// An open key, closed when it goes.
class Key {
 public:
  // Construction does not report failure: an unknown root or a refused open leaves open_ false, so
  // test the object before using get. With create set, a missing key is made; without it, a
  // missing key is a failure.
  Key(const char16_t* path, kvp::REGSAM sam, bool create) {
    kvp::HKEY root{};
    std::u16string_view sub;
    if (!split_registry_key(view(path), &root, &sub)) return;
    // When the path has no backslash, sub is an empty view with no data behind it; the copy gives
    // the call a terminated string in that case too.
    const std::u16string subkey(sub);
    const kvp::LSTATUS rc = create ? reg::create_key(root, subkey.c_str(), kvp::REG_OPTION_NON_VOLATILE, sam, &key_)
                                   : reg::open_key(root, subkey.c_str(), 0, sam, &key_);
    open_ = rc == kvp::ERROR_SUCCESS;
  }
  ~Key() {
    if (open_) reg::close_key(key_);
  }
  // A copy would close the same handle a second time.
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  explicit operator bool() const { return open_; }
  kvp::HKEY get() const { return key_; }

 private:
  kvp::HKEY key_{};
  bool open_ = false;
};

// A value as stored: its type and bytes (room for twice its size and a
// terminator, as the reads ask for).
struct Stored {
  std::uint32_t type = 0;
  std::string bytes;
};
// Asks twice: first without a buffer to learn the size, then with room for double that plus two
// bytes. For "ab" with its terminator the size is 6, the buffer 14, and the result is cut back to
// 6. A value that grows between the two calls still fits if it stays within that room; otherwise
// the second call fails and nothing is returned.
std::optional<Stored> read_value(const Key& key, const char16_t* name) {
  std::uint32_t size = 0;
  if (reg::query_value(key.get(), name, nullptr, nullptr, &size) != kvp::ERROR_SUCCESS) return std::nullopt;
  Stored v;
  v.bytes.assign(static_cast<std::size_t>(size) * 2 + 2, '\0');
  std::uint32_t room = static_cast<std::uint32_t>(v.bytes.size());
  if (reg::query_value(key.get(), name, &v.type, v.bytes.data(), &room) != kvp::ERROR_SUCCESS) return std::nullopt;
  // room now holds the number of bytes read. Dropping the padding matters for binary values, whose
  // length is part of the value.
  v.bytes.resize(room);
  return v;
}

// The text of stored bytes, up to the first zero unit.
std::u16string text_of_bytes(const std::string& bytes) {
  // An odd last byte is dropped: 7 bytes give 3 units. The bytes are copied, not cast, because a
  // byte string need not be aligned for 16-bit units.
  std::u16string t(bytes.size() / 2, u'\0');
  if (!t.empty()) std::memcpy(t.data(), bytes.data(), t.size() * 2);
  const std::size_t zero = t.find(u'\0');
  if (zero != std::u16string::npos) t.resize(zero);
  return t;
}

// The types the typed functions treat as text. The untyped RegistryGet is narrower and does not
// take links.
bool is_text_type(std::uint32_t type) {
  return type == kvp::REG_SZ || type == kvp::REG_EXPAND_SZ || type == kvp::REG_LINK;
}

bool write_value(const Key& key, const char16_t* name, std::uint32_t type, const void* data, std::size_t size) {
  // The size is passed on as 32 bits, so a larger one is refused here instead of being cut short.
  if (size > 0xFFFFFFFFu) return false;
  return reg::set_value(key.get(), name, type, data, static_cast<std::uint32_t>(size)) == kvp::ERROR_SUCCESS;
}

// Stores the terminator with the text: "abc" takes (3 + 1) * 2 = 8 bytes.
bool write_text(const Key& key, const char16_t* name, std::uint32_t type, const char16_t* text) {
  return write_value(key, name, type, text, (view(text).size() + 1) * 2);
}

// The names of a key's subkeys or values, up to the first failure.
template <typename Enumerate>
std::vector<std::u16string> names(Enumerate next) {
  std::vector<std::u16string> out;
  for (std::uint32_t i = 0;; ++i) {
    char16_t name[260];
    // Must be set again in each round: it goes in as the room and comes back as the length. Left
    // at 4 after "Beta", it would leave too little room for a longer name.
    std::uint32_t chars = 260;
    if (next(i, name, &chars) != kvp::ERROR_SUCCESS) break;
    out.emplace_back(name, chars);
  }
  return out;
}

// The texts of a one-dimensional string array, a null element as "".
std::optional<std::vector<std::u16string>> array_texts(ob_this* s, const Variable& v) {
  void* array = ot_ptr<void>(v.record);
  // No array is told apart from an array without elements, which gives an empty list.
  if (!array) return std::nullopt;
  const auto& seams = kvvm::ot::seams();
  std::vector<std::u16string> out;
  const std::uint32_t count = seams.array_count(s, array);
  for (std::uint32_t i = 0; i < count; ++i) {
    const OT_DATA_NODE* item = seams.array_item(s, array, i, false);
    // Null elements keep their place as empty texts, so the list has as many entries as the array.
    const char16_t* t = item && !ot_is_null(item) ? ot_ptr<const char16_t>(item) : nullptr;
    out.emplace_back(t ? view(t) : std::u16string_view());
  }
  return out;
}

}  // namespace

bool split_registry_key(std::u16string_view path, kvp::HKEY* root, std::u16string_view* subkey) {
  // Without a backslash, slash is npos and head becomes the whole path.
  const std::size_t slash = path.find(u'\\');
  const std::u16string_view head = path.substr(0, slash);
  for (const RootName& r : kRoots) {
    const std::u16string_view name(r.name);
    // Skipping longer heads also keeps name[i] below within the name.
    if (head.size() > name.size()) continue;
    bool same = true;
    // An empty head never enters this loop and so matches the first root. The outputs are written
    // after a full match, so a false result leaves them as they were.
    for (std::size_t i = 0; i < head.size() && same; ++i) same = upper(head[i]) == name[i];
    if (!same) continue;
    *root = r.key;
    *subkey = slash == std::u16string_view::npos ? std::u16string_view() : path.substr(slash + 1);
    return true;
  }
  return false;
}

}  // namespace kvvm::services

using namespace kvvm::sysfunc;
using namespace kvvm::services;
namespace reg = kvp::reg;

extern "C" {

// ---- Profiles ----

std::int32_t fnProfileInt(ob_this* s, std::uint32_t) {
  if (refused_secured(s, u"ProfileInt")) return 0;
  bool n1 = false, n2 = false, n3 = false, n4 = false;
  // The argument calls carry no index, so their order has to follow the script function's
  // parameters.
  const char16_t* file = string_arg(s, &n1);
  const char16_t* section = string_arg(s, &n2);
  const char16_t* key = string_arg(s, &n3);
  const std::int32_t fallback = int_arg(s, &n4);
  if (n1 || n2 || n3 || n4) return null_result(s);
  const std::optional<std::u16string> path = profile_path(file);
  // The default is used in two places: here when no file was found, and inside the profile read
  // when the section or key is missing.
  return int_result(s, path ? kvp::profile::get_private_profile_int(section, key, fallback, path->c_str()) : fallback);
}

std::int32_t fnProfileString(ob_this* s, std::uint32_t) {
  if (refused_secured(s, u"ProfileString")) return 0;
  bool n1 = false, n2 = false, n3 = false, n4 = false;
  const char16_t* file = string_arg(s, &n1);
  const char16_t* section = string_arg(s, &n2);
  const char16_t* key = string_arg(s, &n3);
  const char16_t* fallback = string_arg(s, &n4);
  // The null carries the string type because this function returns a string.
  if (n1 || n2 || n3 || n4) return null_result(s, OT_STRING);
  const std::optional<std::u16string> path = profile_path(file);
  if (!path) {
    return_text(s, view(fallback));
    return 1;
  }
  std::u16string buffer(4096, u'\0');
  const std::uint32_t n = kvp::profile::get_private_profile_string(section, key, fallback, buffer.data(), 4096, path->c_str());
  // Cuts the buffer to the length returned, so the zero padding does not reach the script.
  buffer.resize(n);
  return_text(s, buffer);
  return 1;
}

std::int32_t fnSetProfileString(ob_this* s, std::uint32_t) {
  if (refused_secured(s, u"SetProfileString")) return 0;
  bool n1 = false, n2 = false, n3 = false, n4 = false;
  const char16_t* file = string_arg(s, &n1);
  const char16_t* section = string_arg(s, &n2);
  const char16_t* key = string_arg(s, &n3);
  const char16_t* value = string_arg(s, &n4);
  if (n1 || n2 || n3 || n4) return null_result(s);
  const std::optional<std::u16string> path = profile_path(file);
  // The test of path comes first, so a file that was not found is not written and the answer is
  // -1.
  return int_result(s, path && kvp::profile::write_private_profile_string(section, key, value, path->c_str()) ? 1 : -1);
}

// ---- The registry ----

// RegistryGet(key, valuename, ref string value).
std::int32_t fnRegistryGet(ob_this* s, std::uint32_t) {
  if (refused_secured(s, u"RegistryGet")) return 0;
  bool n1 = false, n2 = false;
  const char16_t* path = string_arg(s, &n1);
  const char16_t* name = string_arg(s, &n2);
  const Variable target = variable_arg(s);
  if (n1 || n2) return null_result(s);
  const Key key(path, kvp::KEY_QUERY_VALUE, false);
  const std::optional<Stored> v = key ? read_value(key, name) : std::nullopt;
  // Expandable text is accepted but handed over as stored, with names such as %HOME% left in it.
  // The target is checked before the assignment.
  if (!v || (v->type != kvp::REG_SZ && v->type != kvp::REG_EXPAND_SZ) || !is_string(target)) return int_result(s, -1);
  return int_result(s, assign_text(s, target, text_of_bytes(v->bytes)) ? 1 : -1);
}

// RegistryGet(key, valuename, type, ref value): the stored type must be the
// one asked for.
std::int32_t fnRegistryGet2(ob_this* s, std::uint32_t) {
  if (refused_secured(s, u"RegistryGet")) return 0;
  bool n1 = false, n2 = false, n3 = false;
  const char16_t* path = string_arg(s, &n1);
  const char16_t* name = string_arg(s, &n2);
  const auto type = static_cast<std::uint32_t>(int_arg(s, &n3));
  const Variable target = variable_arg(s);
  if (n1 || n2 || n3) return null_result(s);
  const Key key(path, kvp::KEY_QUERY_VALUE, false);
  const std::optional<Stored> v = key ? read_value(key, name) : std::nullopt;
  // The type has to match exactly, so asking for REG_SZ does not read an expandable text.
  if (!v || v->type != type || !target.record) return int_result(s, -1);
  bool done = false;
  if (is_text_type(type)) {
    // Besides the stored type, the script variable has to suit the value; if it does not, done
    // stays false and the result is -1.
    done = is_string(target) && assign_text(s, target, text_of_bytes(v->bytes));
  } else if (type == kvp::REG_BINARY) {
    done = is_blob(target) && assign_bytes(s, target, v->bytes);
  } else if (type == kvp::REG_DWORD || type == kvp::REG_DWORD_BIG_ENDIAN) {
    std::uint32_t number = 0;
    // A value shorter than four bytes fills part of number and the rest stays zero; a longer one
    // gives its first four bytes.
    std::memcpy(&number, v->bytes.data(), std::min<std::size_t>(4, v->bytes.size()));
    done = assign_ulong(s, target, number);
  } else if (type == kvp::REG_MULTI_SZ) {
    std::vector<std::u16string> items;
    // Keeps the zeros, unlike text_of_bytes, because they separate the strings.
    const std::u16string all = [&] {
      std::u16string t(v->bytes.size() / 2, u'\0');
      if (!t.empty()) std::memcpy(t.data(), v->bytes.data(), t.size() * 2);
      return t;
    }();
    // For "one\0two\0\0" at goes 0, 4, 8: "one" ends at 3, "two" at 7, and at 8 the zero is found
    // at once, which ends the list. If the last string has no terminator, the limit to all.size()
    // takes it up to the end of the data.
    for (std::size_t at = 0; at < all.size();) {
      const std::size_t zero = std::min(all.find(u'\0', at), all.size());
      if (zero == at) break;  // the empty string ends the list
      items.emplace_back(all, at, zero - at);
      at = zero + 1;
    }
    if (void* array = string_array(s, items)) {
      assign_array(s, target, array);
      done = true;
    }
  }
  return int_result(s, done ? 1 : -1);
}

// RegistrySet(key, valuename, string value).
std::int32_t fnRegistrySet(ob_this* s, std::uint32_t) {
  if (refused_secured(s, u"RegistrySet")) return 0;
  bool n1 = false, n2 = false, n3 = false;
  const char16_t* path = string_arg(s, &n1);
  const char16_t* name = string_arg(s, &n2);
  const char16_t* value = string_arg(s, &n3);
  if (n1 || n2 || n3) return null_result(s);
  const Key key(path, kvp::KEY_SET_VALUE, true);
  return int_result(s, key && write_text(key, name, kvp::REG_SZ, value) ? 1 : -1);
}

// RegistrySet(key, valuename, type, value): the value read by the type.
std::int32_t fnRegistrySet2(ob_this* s, std::uint32_t) {
  if (refused_secured(s, u"RegistrySet")) return 0;
  bool n1 = false, n2 = false, n3 = false, n4 = false;
  const char16_t* path = string_arg(s, &n1);
  const char16_t* name = string_arg(s, &n2);
  const auto type = static_cast<std::uint32_t>(int_arg(s, &n3));
  // The first three are checked before the fourth is read, because the type decides how the fourth
  // is read.
  if (n1 || n2 || n3) return null_result(s);
  std::string bytes;
  bool readable = true;
  if (is_text_type(type)) {
    const char16_t* text = string_arg(s, &n4);
    if (text) bytes.assign(reinterpret_cast<const char*>(text), (view(text).size() + 1) * 2);
  } else if (type == kvp::REG_BINARY) {
    const void* blob = blob_arg(s, &n4);
    if (blob) bytes.assign(reinterpret_cast<const char*>(ot_blob_bytes(blob)), ot_blob_size(blob));
    // An empty blob is answered with -1 and not stored.
    readable = !bytes.empty();
  } else if (type == kvp::REG_DWORD || type == kvp::REG_DWORD_BIG_ENDIAN) {
    const std::uint32_t number = ulong_arg(s, &n4);
    bytes.assign(reinterpret_cast<const char*>(&number), 4);
  } else if (type == kvp::REG_MULTI_SZ) {
    const Variable v = variable_arg(s);
    // A null array gives null, a value that is not an array gives -1, and an array of more than
    // one dimension gives null again.
    if (!v.record || ot_is_null(v.record)) return null_result(s);
    if (!ot_is_array(v.record)) {
      readable = false;
    } else if (const auto* a = ot_ptr<const OB_NARRAY>(v.record); a && a->dims > 1) {
      return null_result(s);
    } else if (const std::optional<std::vector<std::u16string>> items = array_texts(s, v)) {
      std::u16string joined;
      // Each item is followed by a zero and the list by one more: "one", "", "three" become 3+1,
      // 0+1 and 5+1 units plus 1, 12 units or 24 bytes. An array without items is stored as a
      // single zero unit.
      for (const std::u16string& item : *items) {
        joined += item;
        joined += u'\0';
      }
      joined += u'\0';
      bytes.assign(reinterpret_cast<const char*>(joined.data()), joined.size() * 2);
    } else {
      readable = false;
    }
  } else {
    readable = false;
  }
  if (n4) return null_result(s);
  if (!readable) return int_result(s, -1);
  // Opening creates a missing key, so it waits until the value has been accepted; a refused value
  // leaves no new key behind.
  const Key key(path, kvp::KEY_SET_VALUE, true);
  return int_result(s, key && write_value(key, name, type, bytes.data(), bytes.size()) ? 1 : -1);
}

// RegistryDelete(key, valuename): the key itself when the name is empty.
std::int32_t fnRegistryDelete(ob_this* s, std::uint32_t) {
  if (refused_secured(s, u"RegistryDelete")) return 0;
  bool n1 = false, n2 = false;
  const char16_t* path = string_arg(s, &n1);
  const char16_t* name = string_arg(s, &n2);
  if (n1 || n2) return null_result(s);
  // Because an empty name stands for the key, the unnamed default value that RegistrySet can write
  // cannot be deleted alone through this function.
  if (view(name).empty()) {
    kvp::HKEY root{};
    std::u16string_view sub;
    // An empty subkey would mean the root itself, so "HKEY_USERS" and "HKEY_USERS\" are both
    // refused.
    if (!split_registry_key(view(path), &root, &sub) || sub.empty()) return int_result(s, -1);
    const std::u16string subkey(sub);
    return int_result(s, reg::delete_key(root, subkey.c_str()) == kvp::ERROR_SUCCESS ? 1 : -1);
  }
  // Opened without create, so deleting a value from a missing key does not make that key.
  const Key key(path, kvp::KEY_WRITE, false);
  return int_result(s, key && reg::delete_value(key.get(), name) == kvp::ERROR_SUCCESS ? 1 : -1);
}

// RegistryKeys(key, ref subkeys[]) and RegistryValues(key, ref names[]).
static std::int32_t listing(ob_this* s, const char16_t* function, bool values) {
  // The name is passed in so that the refusal shows the function the script called, not this
  // shared helper.
  if (refused_secured(s, function)) return 0;
  bool n1 = false;
  const char16_t* path = string_arg(s, &n1);
  const Variable target = variable_arg(s);
  if (n1) return null_result(s);
  const Key key(path, values ? kvp::KEY_QUERY_VALUE : kvp::KEY_ENUMERATE_SUB_KEYS, false);
  if (!key || !target.record) return int_result(s, -1);
  const std::vector<std::u16string> found =
      values ? names([&](std::uint32_t i, char16_t* name, std::uint32_t* chars) {
        return reg::enum_value(key.get(), i, name, chars, nullptr, nullptr, nullptr);
      })
             : names([&](std::uint32_t i, char16_t* name, std::uint32_t* chars) {
                 return reg::enum_key(key.get(), i, name, chars);
               });
  // A key with nothing to list still gives an array, an empty one, and the result 1. The array is
  // built before the target is touched, so a failure here leaves the variable alone.
  void* array = string_array(s, found);
  if (!array) return int_result(s, -1);
  assign_array(s, target, array);
  return int_result(s, 1);
}

std::int32_t fnRegistryKeys(ob_this* s, std::uint32_t) { return listing(s, u"RegistryKeys", false); }
std::int32_t fnRegistryValues(ob_this* s, std::uint32_t) { return listing(s, u"RegistryValues", true); }

}  // extern "C"
