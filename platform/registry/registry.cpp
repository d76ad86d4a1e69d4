#include "platform/registry/registry.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/kernel/kernel.h"
#include "platform/registry/filestore.h"
#include "platform/registry/regfile.h"

namespace kvp::reg {
namespace {

using detail::RegKey;
using detail::RegValue;

constexpr REGSAM kViewFlags = KEY_WOW64_64KEY | KEY_WOW64_32KEY;

struct Root {
  HKEY hkey;
  const char* file;
  RegKey tree;
  detail::FileId id;  // the version held in tree
  bool cached = false;
};

Root g_roots[] = {
    {HKEY_CLASSES_ROOT, "classes_root.kvreg", {}, {}, false},
    {HKEY_CURRENT_USER, "current_user.kvreg", {}, {}, false},
    {HKEY_LOCAL_MACHINE, "local_machine.kvreg", {}, {}, false},
    {HKEY_USERS, "users.kvreg", {}, {}, false},
    {HKEY_PERFORMANCE_DATA, "performance_data.kvreg", {}, {}, false},
    {HKEY_CURRENT_CONFIG, "current_config.kvreg", {}, {}, false},
    {HKEY_DYN_DATA, "dyn_data.kvreg", {}, {}, false},
};
constexpr int kRootCount = static_cast<int>(sizeof g_roots / sizeof g_roots[0]);

struct Handle {
  int root;
  std::vector<std::u16string> path;
  REGSAM sam;
};

std::mutex g_mu;  // guards everything below and the roots
std::unordered_map<std::uint32_t, Handle> g_handles;
std::uint32_t g_next_handle = 1;
std::u16string g_folder;  // empty: the default

std::string folder8() { return detail::to_path8(g_folder.empty() ? config_folder() + u"/registry" : g_folder); }
std::string file_of(const Root& r) { return folder8() + "/" + r.file; }

int root_index(HKEY h) {
  for (int i = 0; i < kRootCount; ++i)
    if (g_roots[i].hkey == h) return i;
  return -1;
}

bool is_predefined(HKEY h) { return static_cast<std::uint32_t>(h) >= 0x80000000u; }

// The handle's root, path and rights; ERROR_INVALID_HANDLE when it is none.
LSTATUS resolve(HKEY h, Handle* out) {
  if (is_predefined(h)) {
    const int r = root_index(h);
    if (r < 0) return ERROR_INVALID_HANDLE;
    *out = Handle{r, {}, KEY_ALL_ACCESS};
    return ERROR_SUCCESS;
  }
  const auto it = g_handles.find(static_cast<std::uint32_t>(h));
  if (it == g_handles.end()) return ERROR_INVALID_HANDLE;
  *out = it->second;
  return ERROR_SUCCESS;
}

HKEY new_handle(Handle h) {
  for (;;) {
    std::uint32_t v = g_next_handle++;
    if (g_next_handle >= 0x80000000u) g_next_handle = 1;
    if (!g_handles.count(v)) {
      g_handles.emplace(v, std::move(h));
      return HKEY(v);
    }
  }
}

std::vector<std::u16string> split_path(const char16_t* p) {
  std::vector<std::u16string> parts;
  if (!p) return parts;
  std::u16string cur;
  for (; *p; ++p) {
    if (*p == u'\\') {
      if (!cur.empty()) parts.push_back(std::move(cur));
      cur.clear();
    } else {
      cur.push_back(*p);
    }
  }
  if (!cur.empty()) parts.push_back(std::move(cur));
  return parts;
}

std::u16string_view name_of(const char16_t* p) { return p ? std::u16string_view(p) : std::u16string_view(); }

RegKey* locate(RegKey& root, const std::vector<std::u16string>& path) {
  RegKey* k = &root;
  for (const auto& part : path) {
    k = detail::find_subkey(*k, part);
    if (!k) return nullptr;
  }
  return k;
}

// Brings the root's tree up to the file's current version.
LSTATUS refresh(Root& r) {
  const std::string path = file_of(r);
  detail::FileId id;
  if (r.cached && detail::stat_file(path, &id) == 0 && id == r.id) return ERROR_SUCCESS;
  std::string bytes;
  const int e = detail::read_whole_file(path, &bytes, &id);
  if (e == ENOENT) {
    if (!r.cached || r.id.exists) r.tree = RegKey{};
    r.id = detail::FileId{};
    r.cached = true;
    return ERROR_SUCCESS;
  }
  if (e != 0) return ERROR_CANTREAD;
  if (r.cached && r.id == id) return ERROR_SUCCESS;
  r.tree = detail::parse_registry(bytes);
  r.id = id;
  r.cached = true;
  return ERROR_SUCCESS;
}

// Runs a change of the root's tree under the file's lock, on the version
// read under that lock, and saves it when `change` says it changed something.
template <class F>
LSTATUS modify(Root& r, F change) {
  const std::string folder = folder8();
  if (detail::make_folders(folder) != 0) return ERROR_CANTWRITE;
  detail::LockedFile f;
  if (f.open(file_of(r), true, 0600) != 0) return ERROR_CANTWRITE;
  std::string bytes;
  if (f.read(&bytes) != 0) return ERROR_CANTREAD;
  r.tree = detail::parse_registry(bytes);
  r.cached = false;  // the identity is known again after the save
  bool changed = false;
  const LSTATUS st = change(r.tree, changed);
  if (changed) {
    detail::FileId id;
    if (f.replace(detail::format_registry(r.tree), &id) != 0) {
      r.cached = false;
      r.tree = RegKey{};
      return ERROR_CANTWRITE;
    }
    r.id = id;
    r.cached = true;
  }
  return st;
}

// For reads: the handle's key in the current version of its file.
LSTATUS read_key(HKEY key, REGSAM need, RegKey** out) {
  Handle h;
  if (LSTATUS st = resolve(key, &h)) return st;
  if ((h.sam & need) != need) return ERROR_ACCESS_DENIED;
  Root& r = g_roots[h.root];
  if (LSTATUS st = refresh(r)) return st;
  *out = locate(r.tree, h.path);
  return *out ? ERROR_SUCCESS : ERROR_KEY_DELETED;
}

}  // namespace

std::u16string config_folder() {
  if (const char* x = ::getenv("XDG_CONFIG_HOME"); x && *x == '/') return text::from_utf8(x) + u"/kyvanestrand";
  const char* home = ::getenv("HOME");
  std::string h = home && *home ? home : "";
  if (h.empty()) {
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) h = pw->pw_dir;
  }
  if (h.empty()) h = "/tmp";
  return text::from_utf8(h) + u"/.config/kyvanestrand";
}

void set_registry_folder(std::u16string_view folder) {
  std::lock_guard<std::mutex> lock(g_mu);
  g_folder.assign(folder);
  for (Root& r : g_roots) {
    r.cached = false;
    r.tree = RegKey{};
  }
}

std::u16string registry_folder() {
  std::lock_guard<std::mutex> lock(g_mu);
  return g_folder.empty() ? config_folder() + u"/registry" : g_folder;
}

LSTATUS open_key(HKEY key, const char16_t* sub_key, std::uint32_t /*options*/, REGSAM sam, HKEY* result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  std::lock_guard<std::mutex> lock(g_mu);
  Handle h;
  if (LSTATUS st = resolve(key, &h)) return st;
  Root& r = g_roots[h.root];
  if (LSTATUS st = refresh(r)) return st;
  RegKey* k = locate(r.tree, h.path);
  if (!k) return ERROR_KEY_DELETED;
  for (const auto& part : split_path(sub_key)) {
    k = detail::find_subkey(*k, part);
    if (!k) return ERROR_FILE_NOT_FOUND;
    h.path.push_back(k->name);
  }
  h.sam = sam & ~kViewFlags;
  *result = new_handle(std::move(h));
  return ERROR_SUCCESS;
}

LSTATUS create_key(HKEY key, const char16_t* sub_key, std::uint32_t /*options*/, REGSAM sam, HKEY* result,
                   std::uint32_t* disposition) {
  if (!result) return ERROR_INVALID_PARAMETER;
  std::lock_guard<std::mutex> lock(g_mu);
  Handle h;
  if (LSTATUS st = resolve(key, &h)) return st;
  Root& r = g_roots[h.root];
  const auto parts = split_path(sub_key);
  bool created = false;
  std::vector<std::u16string> path = h.path;
  auto walk = [&](RegKey& tree, bool may_create, bool& changed) -> LSTATUS {
    path = h.path;
    RegKey* k = locate(tree, h.path);
    if (!k) return ERROR_KEY_DELETED;
    for (const auto& part : parts) {
      RegKey* next = detail::find_subkey(*k, part);
      if (!next) {
        if (!may_create) return ERROR_FILE_NOT_FOUND;
        if (!(h.sam & KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
        next = detail::add_subkey(*k, part);
        changed = created = true;
      }
      path.push_back(next->name);
      k = next;
    }
    return ERROR_SUCCESS;
  };
  // Most calls find the key already there: look before taking the file's lock.
  if (LSTATUS st = refresh(r)) return st;
  bool unchanged = false;
  LSTATUS st = walk(r.tree, false, unchanged);
  if (st == ERROR_FILE_NOT_FOUND) {
    st = modify(r, [&](RegKey& tree, bool& changed) { return walk(tree, true, changed); });
  }
  if (st != ERROR_SUCCESS) return st;
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  *result = new_handle(Handle{h.root, std::move(path), sam & ~kViewFlags});
  return ERROR_SUCCESS;
}

LSTATUS close_key(HKEY key) {
  std::lock_guard<std::mutex> lock(g_mu);
  if (is_predefined(key)) return root_index(key) >= 0 ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
  return g_handles.erase(static_cast<std::uint32_t>(key)) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LSTATUS flush_key(HKEY key) {
  std::lock_guard<std::mutex> lock(g_mu);
  Handle h;
  return resolve(key, &h);
}

LSTATUS delete_key(HKEY key, const char16_t* sub_key, REGSAM /*sam*/) {
  std::lock_guard<std::mutex> lock(g_mu);
  Handle h;
  if (LSTATUS st = resolve(key, &h)) return st;
  const auto parts = split_path(sub_key);
  if (parts.empty()) return ERROR_INVALID_PARAMETER;
  return modify(g_roots[h.root], [&](RegKey& tree, bool& changed) -> LSTATUS {
    RegKey* parent = locate(tree, h.path);
    if (!parent) return ERROR_KEY_DELETED;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
      parent = detail::find_subkey(*parent, parts[i]);
      if (!parent) return ERROR_FILE_NOT_FOUND;
    }
    RegKey* target = detail::find_subkey(*parent, parts.back());
    if (!target) return ERROR_FILE_NOT_FOUND;
    if (!target->subkeys.empty()) return ERROR_ACCESS_DENIED;
    detail::remove_subkey(*parent, parts.back());
    changed = true;
    return ERROR_SUCCESS;
  });
}

LSTATUS query_value(HKEY key, const char16_t* name, std::uint32_t* type, void* data, std::uint32_t* size) {
  if (data && !size) return ERROR_INVALID_PARAMETER;
  std::lock_guard<std::mutex> lock(g_mu);
  RegKey* k;
  if (LSTATUS st = read_key(key, KEY_QUERY_VALUE, &k)) return st;
  const RegValue* v = detail::find_value(*k, name_of(name));
  if (!v) return ERROR_FILE_NOT_FOUND;
  const auto n = static_cast<std::uint32_t>(v->data.size());
  if (type) *type = v->type;
  if (data) {
    if (*size < n) {
      *size = n;
      return ERROR_MORE_DATA;
    }
    if (n) std::memcpy(data, v->data.data(), n);
  }
  if (size) *size = n;
  return ERROR_SUCCESS;
}

LSTATUS set_value(HKEY key, const char16_t* name, std::uint32_t type, const void* data, std::uint32_t size) {
  if (!data && size) return ERROR_INVALID_PARAMETER;
  std::lock_guard<std::mutex> lock(g_mu);
  Handle h;
  if (LSTATUS st = resolve(key, &h)) return st;
  if (!(h.sam & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  std::vector<std::uint8_t> value(bytes, bytes + size);
  return modify(g_roots[h.root], [&](RegKey& tree, bool& changed) -> LSTATUS {
    RegKey* k = locate(tree, h.path);
    if (!k) return ERROR_KEY_DELETED;
    changed = detail::put_value(*k, name_of(name), type, value);
    return ERROR_SUCCESS;
  });
}

LSTATUS delete_value(HKEY key, const char16_t* name) {
  std::lock_guard<std::mutex> lock(g_mu);
  Handle h;
  if (LSTATUS st = resolve(key, &h)) return st;
  if (!(h.sam & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  return modify(g_roots[h.root], [&](RegKey& tree, bool& changed) -> LSTATUS {
    RegKey* k = locate(tree, h.path);
    if (!k) return ERROR_KEY_DELETED;
    if (!detail::remove_value(*k, name_of(name))) return ERROR_FILE_NOT_FOUND;
    changed = true;
    return ERROR_SUCCESS;
  });
}

LSTATUS enum_key(HKEY key, std::uint32_t index, char16_t* name, std::uint32_t* name_chars) {
  if (!name_chars) return ERROR_INVALID_PARAMETER;
  std::lock_guard<std::mutex> lock(g_mu);
  RegKey* k;
  if (LSTATUS st = read_key(key, KEY_ENUMERATE_SUB_KEYS, &k)) return st;
  if (index >= k->subkeys.size()) return ERROR_NO_MORE_ITEMS;
  const std::u16string& s = k->subkeys[index]->name;
  const auto n = static_cast<std::uint32_t>(s.size());
  if (!name || *name_chars <= n) {
    *name_chars = n;
    return ERROR_MORE_DATA;
  }
  std::copy(s.begin(), s.end(), name);
  name[n] = 0;
  *name_chars = n;
  return ERROR_SUCCESS;
}

LSTATUS enum_value(HKEY key, std::uint32_t index, char16_t* name, std::uint32_t* name_chars, std::uint32_t* type,
                   void* data, std::uint32_t* data_size) {
  if ((name && !name_chars) || (data && !data_size)) return ERROR_INVALID_PARAMETER;
  std::lock_guard<std::mutex> lock(g_mu);
  RegKey* k;
  if (LSTATUS st = read_key(key, KEY_QUERY_VALUE, &k)) return st;
  if (index >= k->values.size()) return ERROR_NO_MORE_ITEMS;
  const RegValue& v = k->values[index];
  const auto nn = static_cast<std::uint32_t>(v.name.size());
  const auto dn = static_cast<std::uint32_t>(v.data.size());
  const bool name_short = name_chars && (!name || *name_chars <= nn);
  const bool data_short = data && *data_size < dn;
  if (name_short || data_short) {
    if (name_chars) *name_chars = nn;
    if (data_size) *data_size = dn;
    return ERROR_MORE_DATA;
  }
  if (name) {
    std::copy(v.name.begin(), v.name.end(), name);
    name[nn] = 0;
    *name_chars = nn;
  }
  if (type) *type = v.type;
  if (data && dn) std::memcpy(data, v.data.data(), dn);
  if (data_size) *data_size = dn;
  return ERROR_SUCCESS;
}

LSTATUS query_info_key(HKEY key, KeyInfo* info) {
  if (!info) return ERROR_INVALID_PARAMETER;
  std::lock_guard<std::mutex> lock(g_mu);
  RegKey* k;
  if (LSTATUS st = read_key(key, KEY_QUERY_VALUE, &k)) return st;
  KeyInfo i{};
  i.subkeys = static_cast<std::uint32_t>(k->subkeys.size());
  for (const auto& s : k->subkeys) i.max_subkey_len = std::max(i.max_subkey_len, static_cast<std::uint32_t>(s->name.size()));
  i.values = static_cast<std::uint32_t>(k->values.size());
  for (const auto& v : k->values) {
    i.max_value_name_len = std::max(i.max_value_name_len, static_cast<std::uint32_t>(v.name.size()));
    i.max_value_len = std::max(i.max_value_len, static_cast<std::uint32_t>(v.data.size()));
  }
  *info = i;
  return ERROR_SUCCESS;
}

}  // namespace kvp::reg
