// The process's class objects and the registry forms of class identifiers.
#include "platform/com/classobj.h"

#include <mutex>
#include <vector>

#include "platform/com/classreg.h"
#include "platform/com/dispatch.h"
#include "platform/com/runtime.h"
#include "platform/dl/dl.h"
#include "platform/registry/registry.h"

namespace kvp::com {

using detail::read_default;

namespace {

struct Registration {
  std::uint32_t cookie = 0;
  CLSID clsid{};
  IUnknown* object = nullptr;
  std::uint32_t context = 0;
  std::uint32_t flags = 0;
};

struct Table {
  std::mutex m;
  std::vector<Registration> rows;
  std::uint32_t nextCookie = 1;
};

Table& table() {
  static auto* t = new Table();
  return *t;
}

constexpr std::uint32_t kServes = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER;

// The registered object with one reference of the caller's, or null.
IUnknown* take(const CLSID& clsid) {
  Table& t = table();
  std::lock_guard<std::mutex> lock(t.m);
  for (const Registration& r : t.rows) {
    if (r.clsid == clsid && (r.context & kServes) && !(r.flags & REGCLS_SUSPENDED)) {
      r.object->AddRef();
      return r.object;
    }
  }
  return nullptr;
}


}  // namespace

HRESULT co_register_class_object(const CLSID& clsid, IUnknown* object, std::uint32_t context, std::uint32_t flags,
                                 std::uint32_t* cookie) {
  if (!object || !cookie) return E_INVALIDARG;
  *cookie = 0;
  if (!apartment_initialized()) return CO_E_NOTINITIALIZED;
  object->AddRef();
  Table& t = table();
  std::lock_guard<std::mutex> lock(t.m);
  Registration r;
  r.cookie = t.nextCookie++;
  if (t.nextCookie == 0) t.nextCookie = 1;
  r.clsid = clsid;
  r.object = object;
  r.context = context;
  r.flags = flags;
  t.rows.push_back(r);
  *cookie = r.cookie;
  return S_OK;
}

HRESULT co_revoke_class_object(std::uint32_t cookie) {
  IUnknown* object = nullptr;
  {
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.m);
    for (auto it = t.rows.begin(); it != t.rows.end(); ++it) {
      if (it->cookie == cookie) {
        object = it->object;
        t.rows.erase(it);
        break;
      }
    }
  }
  if (!object) return CO_E_OBJNOTREG;
  // A creation running through the object holds its own reference.
  object->Release();
  return S_OK;
}

namespace {

// In-process servers loaded for registered classes, each once.
struct Server {
  std::u16string name;
  HMODULE module = nullptr;
};

struct Servers {
  std::mutex m;
  std::vector<Server> loaded;
};

Servers& servers() {
  static auto* s = new Servers();
  return *s;
}

using GetClassObjectFn = HRESULT (*)(const CLSID&, const IID&, void**);
using CanUnloadFn = HRESULT (*)();

// HKCR\CLSID\{id}\InProcServer32, after one TreatAs.
HRESULT from_server(const CLSID& asked, REFIID iid, void** out) {
  CLSID clsid = asked;
  std::u16string treatAs;
  CLSID other{};
  if (read_default(u"CLSID\\" + guid_to_string(clsid) + u"\\TreatAs", &treatAs) && guid_from_string(treatAs, &other)) {
    clsid = other;
  }
  std::u16string name;
  if (!read_default(u"CLSID\\" + guid_to_string(clsid) + u"\\InProcServer32", &name) || name.empty()) {
    return REGDB_E_CLASSNOTREG;
  }
  HMODULE module = nullptr;
  {
    Servers& sv = servers();
    std::lock_guard<std::mutex> lock(sv.m);
    for (const Server& s : sv.loaded) {
      if (s.name == name) module = s.module;
    }
    if (!module) {
      module = dl::load_library(name);
      if (!module) return REGDB_E_CLASSNOTREG;
      sv.loaded.push_back(Server{name, module});
    }
  }
  auto get = reinterpret_cast<GetClassObjectFn>(dl::get_proc_address(module, "DllGetClassObject"));
  if (!get) return REGDB_E_CLASSNOTREG;
  return get(clsid, iid, out);
}

}  // namespace

void co_free_unused_libraries() {
  std::vector<HMODULE> unload;
  {
    Servers& sv = servers();
    std::lock_guard<std::mutex> lock(sv.m);
    for (auto it = sv.loaded.begin(); it != sv.loaded.end();) {
      auto can = reinterpret_cast<CanUnloadFn>(dl::get_proc_address(it->module, "DllCanUnloadNow"));
      if (can && can() == S_OK) {
        unload.push_back(it->module);
        it = sv.loaded.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (HMODULE m : unload) dl::free_library(m);
}

bool server_loaded(const char16_t* name) {
  Servers& sv = servers();
  std::lock_guard<std::mutex> lock(sv.m);
  for (const Server& s : sv.loaded) {
    if (s.name == name) return true;
  }
  return false;
}

HRESULT co_get_class_object(const CLSID& clsid, std::uint32_t context, void*, REFIID iid, void** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  if (!apartment_initialized()) return CO_E_NOTINITIALIZED;
  if (!(context & (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER))) return REGDB_E_CLASSNOTREG;
  IUnknown* object = take(clsid);
  if (!object) return (context & CLSCTX_INPROC_SERVER) ? from_server(clsid, iid, out) : REGDB_E_CLASSNOTREG;
  const HRESULT hr = object->QueryInterface(iid, out);
  object->Release();
  return hr;
}

HRESULT co_create_instance(const CLSID& clsid, IUnknown* outer, std::uint32_t context, REFIID iid, void** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  void* f = nullptr;
  const HRESULT got = co_get_class_object(clsid, context, nullptr, IID_IClassFactory, &f);
  if (FAILED(got)) return got;
  auto* factory = static_cast<IClassFactory*>(f);
  const HRESULT hr = factory->CreateInstance(outer, iid, out);
  factory->Release();
  if (FAILED(hr)) *out = nullptr;
  return hr;
}

std::int32_t string_from_guid2(const GUID& guid, char16_t* buffer, std::int32_t size) {
  const std::u16string text = guid_to_string(guid);
  if (!buffer || size < static_cast<std::int32_t>(text.size()) + 1) return 0;
  for (std::size_t i = 0; i < text.size(); ++i) buffer[i] = text[i];
  buffer[text.size()] = 0;
  return static_cast<std::int32_t>(text.size()) + 1;
}

HRESULT clsid_from_string(const char16_t* text, CLSID* out) {
  if (!text || !out) return E_INVALIDARG;
  if (text[0] == u'{') return guid_from_string(text, out) ? S_OK : CO_E_CLASSSTRING;
  return clsid_from_prog_id(text, out);
}

HRESULT clsid_from_prog_id(const char16_t* progId, CLSID* out) {
  if (!progId || !out || !*progId) return E_INVALIDARG;
  std::u16string name = progId, text;
  if (!read_default(name + u"\\CLSID", &text)) {
    std::u16string current;
    if (!read_default(name + u"\\CurVer", &current) || !read_default(current + u"\\CLSID", &text)) {
      return CO_E_CLASSSTRING;
    }
  }
  return guid_from_string(text, out) ? S_OK : CO_E_CLASSSTRING;
}

HRESULT prog_id_from_clsid(const CLSID& clsid, std::u16string* out) {
  if (!out) return E_INVALIDARG;
  out->clear();
  if (!read_default(u"CLSID\\" + guid_to_string(clsid) + u"\\ProgID", out) || out->empty()) return REGDB_E_CLASSNOTREG;
  return S_OK;
}

HRESULT ole_get_auto_convert(const CLSID& old, CLSID* out) {
  if (!out) return E_INVALIDARG;
  *out = old;
  std::u16string text;
  CLSID to{};
  if (!read_default(u"CLSID\\" + guid_to_string(old) + u"\\AutoConvertTo", &text) || !guid_from_string(text, &to)) {
    return REGDB_E_KEYMISSING;
  }
  *out = to;
  return S_OK;
}

}  // namespace kvp::com
