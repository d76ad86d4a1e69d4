// The static store: settings from a constant table compiled into a caller.
#include <cstring>
#include <mutex>
#include <optional>

#include "base/os/os.h"
#include "base/settings/settings_files.h"
#include "base/settings/settings_support.h"
#include "base/strings/kvtext.h"

namespace kvshared::settings {
namespace {

using Entry = KV_StaticRegistryEntry;

constexpr std::size_t kLevels = 64;  // the root and 63 levels of keys below it

// Fills in the first-child and next-sibling links of a table.
void link_table(Entry* table) noexcept {
  // While the records pass in table order, last[n] is the latest record at depth n under the
  // current parent, and waiting[n] is a key at depth n-1 that has no child yet. For KEY R, VALUE
  // x, VALUE y, KEY_END the links become R.firstChild = x and x.nextSibling = y.
  Entry* last[kLevels] = {};
  Entry* waiting[kLevels] = {};
  std::size_t level = 0;
  for (Entry* r = table; r->kind != KV_STATIC_END; ++r) {
    if (r->kind == KV_STATIC_KEY_END) {
      if (level == 0) break;  // more key ends than key starts
      --level;
      continue;
    }
    if (r->kind != KV_STATIC_KEY && r->kind != KV_STATIC_VALUE) continue;
    // Links are cleared before use, so linking the same table a second time starts afresh and the
    // last record of a chain ends in null.
    r->firstChild = nullptr;
    r->nextSibling = nullptr;
    if (level < kLevels) {  // deeper records than a table may nest stay unreachable
      if (last[level]) {
        last[level]->nextSibling = r;
      } else if (waiting[level]) {
        waiting[level]->firstChild = r;
        waiting[level] = nullptr;
      }
      last[level] = r;
    }
    // The level is counted even beyond the arrays, so that the key ends of unlinked deep keys
    // still pair up with their starts.
    if (r->kind == KV_STATIC_KEY) {
      ++level;
      if (level < kLevels) {
        // Without this reset the first child of a second key would be chained to the last child of
        // the key before it.
        last[level] = nullptr;
        waiting[level] = r;
      }
    }
  }
}

// The folder of a file: its Windows path without the last backslash and
// what follows it.
std::u16string folder_of(const std::u16string& hostPath) {
  std::u16string path = hostPath;
  if (auto windows = files::windows_path(kvp::text::to_utf8(hostPath))) {
    path = *windows;
  } else {
    for (char16_t& c : path) {
      if (c == u'/') c = u'\\';
    }
  }
  // "C:\app\x.exe" gives "C:\app". The result has no trailing backslash, so a table text supplies
  // its own after "%1". A path without a backslash gives an empty folder.
  const std::size_t at = path.rfind(u'\\');
  return at == std::u16string::npos ? std::u16string() : path.substr(0, at);
}

struct Folders {
  std::u16string executable;  // %1
  std::u16string shared;      // %2
};

std::once_flag g_foldersOnce;
Folders g_folders;

// g_folders is written only inside the call_once, and KV_CreateStaticRegistry comes through here
// before it makes a registry. That is why expand can read the folders without a lock.
void compute_folders() noexcept {
  std::call_once(g_foldersOnce, [] {
    g_folders.executable = folder_of(kvp::kernel::executable_path());
    g_folders.shared = folder_of(kvp::kernel::module_path(kvshared::os::module_handle()));
  });
}

// The text with "%1", "%2" and "%%" replaced; any other "%" stays.
std::u16string expand(const char16_t* text) {
  std::u16string out;
  // One pass from left to right; inserted text is not scanned again. "%%1" therefore gives "%1"
  // and not the folder, and for a "%" at the end p[1] is the terminator, so it is copied as it is.
  for (const char16_t* p = text; *p; ++p) {
    if (*p == u'%') {
      if (p[1] == u'1') {
        out += g_folders.executable;
        ++p;
        continue;
      }
      if (p[1] == u'2') {
        out += g_folders.shared;
        ++p;
        continue;
      }
      if (p[1] == u'%') {
        out += u'%';
        ++p;
        continue;
      }
    }
    out += *p;
  }
  return out;
}

const char16_t* name_of(const Entry* e) noexcept { return e->name ? e->name : u""; }
const char16_t* text_of_entry(const Entry* e) noexcept { return e->text ? e->text : u""; }

// A name of the given length against a record's name, without regard to case.
bool same_name(std::u16string_view part, const char16_t* name) noexcept {
  std::size_t i = 0;
  for (; i < part.size(); ++i) {
    // The terminator is tested first, which keeps a part longer than the record's name from
    // reading past that name.
    if (!name[i] || kvshared::text::to_lower(part[i]) != kvshared::text::to_lower(name[i])) return false;
  }
  // The record's name must end here too: "ab" does not match "abc".
  return name[i] == 0;
}

class StaticRegistry final : public ISH_Registry {
 public:
  explicit StaticRegistry(const Entry* key) noexcept : key_(key) {}

  static HRESULT create(const Entry* key, ISH_Registry** out) noexcept {
    StaticRegistry* s = heap_new<StaticRegistry>(key);
    *out = s;
    return s ? S_OK : E_OUTOFMEMORY;
  }

  HRESULT QueryInterface(REFIID iid, void** out) override {
    return kvp::query_rows(iid, out, refs_,
                           {{&kvp::IID_IUnknown, static_cast<ISH_Registry*>(this)},
                            {&IID_ISH_Registry, static_cast<ISH_Registry*>(this)}});
  }
  std::uint32_t AddRef() override { return refs_.add(); }
  std::uint32_t Release() override {
    return kvp::release_ref(refs_, [this] { heap_delete(this); });
  }

  // The table is read-only through this interface: the six writing methods refuse without touching
  // their arguments.
  HRESULT CreateKey(ISH_String*, REGSAM, ISH_Registry**) override { return E_NOTIMPL; }
  HRESULT DeleteKey(ISH_String*) override { return E_NOTIMPL; }
  HRESULT SetStringValue(ISH_String*, ISH_String*) override { return E_NOTIMPL; }
  HRESULT SetLongValue(ISH_String*, std::int32_t) override { return E_NOTIMPL; }
  HRESULT SetValue(ISH_String*, std::uint32_t, const void*, std::uint32_t) override { return E_NOTIMPL; }
  HRESULT DeleteValue(ISH_String*) override { return E_NOTIMPL; }

  // Walks the path one key at a time, taking the first match in table order. "A\B\" loses its last
  // backslash, then finds A among this key's children and B among A's. An empty path or a lone "\"
  // gives a new object on this same key. The access mask is ignored, and *out is not written when
  // a part is missing.
  HRESULT OpenKey(ISH_String* name, REGSAM, ISH_Registry** out) override {
    const char16_t* n = text_of(name);
    if (!n || !out) return E_POINTER;
    std::u16string_view path(n);
    if (!path.empty() && path.back() == u'\\') path.remove_suffix(1);
    const Entry* key = key_;
    while (!path.empty()) {
      const std::size_t at = path.find(u'\\');
      const std::u16string_view part = path.substr(0, at);
      const Entry* found = nullptr;
      for (const Entry* c = key->firstChild; c && !found; c = c->nextSibling) {
        if (c->kind == KV_STATIC_KEY && same_name(part, name_of(c))) found = c;
      }
      if (!found) return SHREG_E_NOTFOUND;
      key = found;
      path = at == std::u16string_view::npos ? std::u16string_view() : path.substr(at + 1);
    }
    return create(key, out);
  }

  HRESULT EnumKey(std::uint32_t index, ISH_String** name) override {
    if (!name) return E_POINTER;
    const Entry* e = nth(KV_STATIC_KEY, index);
    if (!e) return SHREG_E_NOMOREITEMS;
    return CreateString(name_of(e), name);
  }

  // Hands out the text as the table holds it; "%1", "%2" and "%%" are replaced only in
  // GetStringValue and GetValue.
  HRESULT EnumStringValue(std::uint32_t index, ISH_String** name, ISH_String** text) override {
    if (!name || !text) return E_POINTER;
    const Entry* e = nth(KV_STATIC_VALUE, index);
    if (!e) return SHREG_E_NOMOREITEMS;
    HRESULT hr = CreateString(name_of(e), name);
    if (hr < 0) return hr;
    hr = CreateString(text_of_entry(e), text);
    // The caller gets both strings or neither, so the name made above is given back.
    if (hr < 0) {
      (*name)->Release();
      *name = nullptr;
    }
    return hr;
  }

  HRESULT EnumValue(std::uint32_t index, ISH_String** name, std::uint32_t* type, void* data,
                    std::uint32_t* length) override {
    if (!name || !length) return E_POINTER;
    const Entry* e = nth(KV_STATIC_VALUE, index);
    if (!e) return SHREG_E_NOMOREITEMS;
    if (type) *type = kvp::REG_SZ;
    const char16_t* t = text_of_entry(e);
    // Sizes are in bytes and include the terminator: "abc" needs 8.
    const std::uint64_t bytes = (values::text_length(t) + 1) * 2;
    const std::uint32_t given = *length;
    *length = static_cast<std::uint32_t>(bytes);
    // The needed size and the type are already stored at this point, so the caller can retry with
    // a larger buffer. The name is made only on success.
    if (given < bytes) return SHREG_E_MOREDATA;
    if (data) std::memcpy(data, t, bytes);
    return CreateString(name_of(e), name);
  }

  HRESULT GetStringValue(ISH_String* name, ISH_String** out) override {
    const char16_t* n = text_of(name);
    if (!n || !out) return E_POINTER;
    const Entry* e = find_value(n);
    if (!e) return SHREG_E_NOTFOUND;
    return new_string(expand(text_of_entry(e)), out);
  }

  HRESULT GetLongValue(ISH_String* name, std::int32_t* out) override {
    const char16_t* n = text_of(name);
    if (!n || !out) return E_POINTER;
    const Entry* e = find_value(n);
    if (!e) return SHREG_E_NOTFOUND;
    std::int32_t v = 0;
    // Parses the unexpanded text, and *out changes only when the parse succeeds.
    if (!parse_long(text_of_entry(e), &v)) return SHREG_E_NOTANUMBER;
    *out = v;
    return S_OK;
  }

  HRESULT GetValue(ISH_String* name, std::uint32_t* type, void* data, std::uint32_t* length) override {
    const char16_t* n = text_of(name);
    if (!n || !length) return E_POINTER;
    const Entry* e = find_value(n);
    if (!e) return SHREG_E_NOTFOUND;
    const std::u16string text = expand(text_of_entry(e));
    const std::uint64_t bytes = (static_cast<std::uint64_t>(text.size()) + 1) * 2;
    if (type) *type = kvp::REG_SZ;
    const std::uint32_t given = *length;
    *length = static_cast<std::uint32_t>(bytes);
    // A null data pointer does not bypass this test: a size query with *length 0 gets
    // SHREG_E_MOREDATA and the needed size in *length.
    if (given < bytes) return SHREG_E_MOREDATA;
    if (data) std::memcpy(data, text.c_str(), bytes);
    return S_OK;
  }

 private:
  const Entry* nth(std::int32_t kind, std::uint32_t index) const noexcept {
    for (const Entry* c = key_->firstChild; c; c = c->nextSibling) {
      // The index drops only on records of the wanted kind, because the kind is tested first. With
      // children value a, key B, value c, index 1 among the values is c. Each call walks from the
      // first child again.
      if (c->kind == kind && index-- == 0) return c;
    }
    return nullptr;
  }

  // With duplicate names the first in table order wins. An empty name finds a record whose name is
  // empty or null, since name_of turns null into "".
  const Entry* find_value(const char16_t* name) const noexcept {
    const std::u16string_view n(name);
    for (const Entry* c = key_->firstChild; c; c = c->nextSibling) {
      if (c->kind == KV_STATIC_VALUE && same_name(n, name_of(c))) return c;
    }
    return nullptr;
  }

  kvp::RefCount refs_;
  // Points into the caller's table and is not owned, so the table must outlive every registry
  // opened on it, including those from OpenKey.
  const Entry* key_;
};

}  // namespace
}  // namespace kvshared::settings

// The first record serves as the root: paths start among its children, and its own name is never
// compared. The links are written into the table itself, so it must be in writable memory, and
// linking has to come before the first registry walks it.
extern "C" KVSHARED_API kvp::HRESULT KV_CreateStaticRegistry(KV_StaticRegistryEntry* table, ISH_Registry** out) {
  if (!out) return kvp::E_POINTER;
  if (!table) {
    *out = nullptr;
    return kvp::E_POINTER;
  }
  kvshared::settings::link_table(table);
  kvshared::settings::compute_folders();
  return kvshared::settings::StaticRegistry::create(table, out);
}
