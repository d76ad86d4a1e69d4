// The registry utilities object and its class records.
#include <cstdlib>
#include <optional>
#include <string>

#include "base/classreg/classreg.h"
#include "base/strings/kvtext.h"
#include "base/values/value_support.h"
#include "platform/dl/dl.h"

namespace {

using kvp::E_FAIL;
using kvp::E_NOINTERFACE;
using kvp::E_OUTOFMEMORY;
using kvp::E_POINTER;
using kvp::GUID;
using kvp::HRESULT;
using kvp::IUnknown;
using kvp::S_OK;
using kvshared::values::heap_delete;
using kvshared::values::heap_new;

// Holds one reference for the length of a scope.
template <class T>
class Held {
 public:
  Held() = default;
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held() {
    if (p_) p_->Release();
  }
  T** out() { return &p_; }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T* take() {
    T* p = p_;
    p_ = nullptr;
    return p;
  }

 private:
  T* p_ = nullptr;
};

HRESULT make_string(const char16_t* text, Held<ISH_String>& out) { return CreateString(text, out.out()); }

std::u16string text_of(ISH_String* s) {
  const char16_t* t = nullptr;
  if (!s || s->GetText(&t) < 0 || !t) return {};
  return t;
}

class RegistryClass final : public ISH_RegistryClass {
 public:
  RegistryClass(const GUID& id, ISH_String* description, std::int32_t imageIndex)
      : id_(id), description_(description), imageIndex_(imageIndex) {
    description_->AddRef();
  }
  ~RegistryClass() { description_->Release(); }

  HRESULT QueryInterface(kvp::REFIID iid, void** out) override {
    return kvp::query_rows(iid, out, refs_,
                           {{&kvp::IID_IUnknown, static_cast<ISH_RegistryClass*>(this)},
                            {&IID_ISH_RegistryClass, static_cast<ISH_RegistryClass*>(this)}});
  }
  std::uint32_t AddRef() override { return refs_.add(); }
  std::uint32_t Release() override {
    return kvp::release_ref(refs_, [this] { heap_delete(this); });
  }
  HRESULT GetInfo(GUID* id, ISH_String** description, std::int32_t* imageIndex) override {
    if (id) *id = id_;
    if (description) {
      description_->AddRef();
      *description = description_;
    }
    if (imageIndex) *imageIndex = imageIndex_;
    return S_OK;
  }

 private:
  kvp::RefCount refs_;
  GUID id_;
  ISH_String* description_;
  std::int32_t imageIndex_;
};

class RegistryUtilities final : public ISH_RegistryUtilities {
 public:
  RegistryUtilities(IUnknown* host, ISH_RegistryImageService* images) : host_(host), images_(images) {
    host_->AddRef();
  }
  ~RegistryUtilities() {
    if (images_) images_->Release();
    host_->Release();
  }

  HRESULT QueryInterface(kvp::REFIID iid, void** out) override {
    return kvp::query_rows(iid, out, refs_,
                           {{&kvp::IID_IUnknown, static_cast<ISH_RegistryUtilities*>(this)},
                            {&IID_ISH_RegistryUtilities, static_cast<ISH_RegistryUtilities*>(this)}});
  }
  std::uint32_t AddRef() override { return refs_.add(); }
  std::uint32_t Release() override {
    return kvp::release_ref(refs_, [this] { heap_delete(this); });
  }

  HRESULT OpenClassSubkey(ISH_String* key, ISH_String* subkey, ISH_Registry** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    Held<ISH_Registry> store, opened;
    HRESULT hr = class_store(store);
    if (hr < 0) return hr;
    hr = store->OpenKey(key, kvp::KEY_READ, opened.out());
    if (hr < 0) return hr;
    return opened->OpenKey(subkey, kvp::KEY_READ, out);
  }

  HRESULT GetClassString(ISH_String* key, ISH_String* subkey, ISH_String* valueName, ISH_String** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    Held<ISH_Registry> opened;
    const HRESULT hr = OpenClassSubkey(key, subkey, opened.out());
    if (hr < 0) return hr;
    return opened->GetStringValue(valueName, out);
  }

  HRESULT GetClassId(ISH_String* key, ISH_String* subkey, GUID* out) override {
    if (!out) return E_POINTER;
    Held<ISH_String> name, text;
    HRESULT hr = make_string(u"CLSID", name);
    if (hr < 0) return hr;
    hr = GetClassString(key, subkey, name.get(), text.out());
    if (hr < 0) return hr;
    return KV_GUIDFromString(text.get(), out);
  }

  HRESULT OpenClassKey(const GUID& id, ISH_Registry** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    Held<ISH_String> key, subkey;
    HRESULT hr = make_string(u"CLSID", key);
    if (hr >= 0) hr = KV_StringFromGUID(id, subkey.out());
    if (hr < 0) return hr;
    return OpenClassSubkey(key.get(), subkey.get(), out);
  }

  HRESULT IsClassMarked(const GUID& id, ISH_String* valueName, std::int32_t* flag) override {
    if (!flag) return E_POINTER;
    *flag = 0;
    Held<ISH_Registry> classKey;
    const HRESULT hr = OpenClassKey(id, classKey.out());
    if (hr >= 0) *flag = has_text(classKey.get(), valueName) ? 1 : 0;
    return hr;
  }

  HRESULT ListClasses(ISH_String* valueName, ISH_EnumUnknown** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    Held<ISH_List> list;
    HRESULT hr = CreateList(list.out());
    if (hr < 0) return hr;
    Held<ISH_Registry> store, clsid;
    hr = class_store(store);
    if (hr < 0) return hr;
    Held<ISH_String> clsidName;
    hr = make_string(u"CLSID", clsidName);
    if (hr >= 0) hr = store->OpenKey(clsidName.get(), kvp::KEY_READ, clsid.out());
    if (hr >= 0) {
      for (std::uint32_t i = 0;; ++i) {
        Held<ISH_String> name;
        if (clsid->EnumKey(i, name.out()) < 0) break;
        Held<ISH_Registry> classKey;
        if (clsid->OpenKey(name.get(), kvp::KEY_READ, classKey.out()) < 0) continue;
        if (!has_text(classKey.get(), valueName)) continue;
        GUID id{};
        if (KV_GUIDFromString(name.get(), &id) < 0) continue;  // not a class identifier
        add_record(list.get(), id, classKey.get());
      }
    }
    const HRESULT listed = list->GetEnumerator(out);
    return hr < 0 ? hr : listed;
  }

  HRESULT GetClassProc(const GUID& id, ISH_String* valueName, void** function) override {
    if (!function) return E_POINTER;
    *function = nullptr;
    Held<ISH_Registry> classKey;
    HRESULT hr = OpenClassKey(id, classKey.out());
    if (hr < 0) return hr;
    Held<ISH_String> serverName, server, name;
    hr = make_string(u"InProcServer32", serverName);
    if (hr >= 0) hr = classKey->GetStringValue(serverName.get(), server.out());
    if (hr >= 0) hr = classKey->GetStringValue(valueName, name.out());
    if (hr < 0) return hr;
    kvp::HMODULE module = kvp::dl::loaded_module(text_of(server.get()));
    if (!module) return E_FAIL;
    std::optional<std::string> symbol = kvshared::text::to_ansi(text_of(name.get()));
    if (!symbol || symbol->empty() || symbol->size() >= 80) return E_FAIL;
    *function = kvp::dl::get_proc_address(module, *symbol);
    return *function ? S_OK : E_FAIL;
  }

  HRESULT Reserved(std::intptr_t, std::intptr_t, std::intptr_t, std::intptr_t, std::intptr_t) override {
    return S_OK;
  }

 private:
  HRESULT class_store(Held<ISH_Registry>& store) {
    return host_->QueryInterface(IID_KV_HostClassRegistry, reinterpret_cast<void**>(store.out()));
  }

  static bool has_text(ISH_Registry* key, ISH_String* valueName) {
    Held<ISH_String> text;
    return key->GetStringValue(valueName, text.out()) >= 0;
  }

  void add_record(ISH_List* list, const GUID& id, ISH_Registry* classKey) {
    Held<ISH_String> emptyName, description, iconName, icon;
    make_string(u"", emptyName);
    if (!emptyName.get() || classKey->GetStringValue(emptyName.get(), description.out()) < 0) {
      Held<ISH_String> none;
      if (make_string(u"", none) < 0) return;
      *description.out() = none.take();
    }
    std::int32_t imageIndex = 0;
    make_string(u"DefaultIcon", iconName);
    if (images_ && iconName.get() && classKey->GetStringValue(iconName.get(), icon.out()) >= 0) {
      const std::u16string text = text_of(icon.get());
      const std::size_t comma = text.find(u',');
      if (comma != std::u16string::npos) {
        Held<ISH_String> file;
        if (make_string(text.substr(0, comma).c_str(), file) >= 0) {
          const std::string number = kvp::text::to_utf8(text.substr(comma + 1));
          const auto iconIndex = static_cast<std::int32_t>(std::strtol(number.c_str(), nullptr, 10));
          std::int32_t index = 0;
          if (images_->GetImageIndex(file.get(), iconIndex, &index) >= 0) imageIndex = index;
        }
      }
    }
    RegistryClass* record = heap_new<RegistryClass>(id, description.get(), imageIndex);
    if (!record) return;
    list->AddTail(record);
    record->Release();
  }

  kvp::RefCount refs_;
  IUnknown* host_;
  ISH_RegistryImageService* images_;
};

}  // namespace

extern "C" {

HRESULT KV_CreateRegistryUtilities(IUnknown* host, ISH_RegistryUtilities** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!host) return E_POINTER;
  ISH_RegistryImageService* images = nullptr;
  if (host->QueryInterface(IID_ISH_RegistryImageService, reinterpret_cast<void**>(&images)) < 0) images = nullptr;
  RegistryUtilities* u = heap_new<RegistryUtilities>(host, images);
  if (!u) {
    if (images) images->Release();
    return E_OUTOFMEMORY;
  }
  *out = u;
  return S_OK;
}

}  // extern "C"
