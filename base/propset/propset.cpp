#include "base/propset/propset.h"

#include "base/strings/kvstgstr.h"
#include "base/values/value_support.h"

namespace kvshared::propset {
namespace {

using kvp::E_FAIL;
using kvp::E_NOINTERFACE;
using kvp::E_OUTOFMEMORY;
using kvp::E_POINTER;
using kvp::HRESULT;
using kvp::IUnknown;
using kvp::S_OK;

constexpr std::uint32_t kDictionarySize = 1;
constexpr std::uint32_t kDictionaryFlags = 8;  // names compare with regard to case

class PropertySet final : public ISH_PropertySet {
 public:
  PropertySet(ISH_StringDictionary* values, ISH_StringDictionary* annotations) noexcept
      : values_(values), annotations_(annotations) {}
  ~PropertySet() {
    values_->Release();
    annotations_->Release();
  }

  HRESULT QueryInterface(kvp::REFIID iid, void** out) override {
    return kvp::query_rows(iid, out, refs_,
                           {{&kvp::IID_IUnknown, static_cast<ISH_PropertySet*>(this)},
                            {&IID_ISH_PropertySet, static_cast<ISH_PropertySet*>(this)}});
  }
  std::uint32_t AddRef() override { return refs_.add(); }
  std::uint32_t Release() override {
    return kvp::release_ref(refs_, [this] { values::heap_delete(this); });
  }

  HRESULT GetProperty(ISH_String* name, IUnknown** value) override {
    if (!value) return E_POINTER;
    return values_->Lookup(name, value);
  }

  HRESULT SetProperty(ISH_String* name, IUnknown* value) override {
    if (!name || !value) return E_POINTER;
    values_->RemoveAll(name);
    return values_->Add(name, value);
  }

  HRESULT RemoveProperty(ISH_String* name) override {
    HRESULT hr = values_->RemoveAll(name);
    if (hr >= 0) annotations_->RemoveAll(name);
    return hr;
  }

  HRESULT GetNames(ISH_EnumUnknown** names) override {
    if (!names) return E_POINTER;
    return values_->GetKeys(names);
  }

  HRESULT GetLongProperty(ISH_String* name, std::int32_t* value) override {
    if (!value) return E_POINTER;
    IUnknown* v = nullptr;
    HRESULT hr = GetProperty(name, &v);
    if (hr < 0) {
      *value = 0;
      return hr;
    }
    ISH_String* s = nullptr;
    hr = v->QueryInterface(IID_ISH_String, reinterpret_cast<void**>(&s));
    v->Release();
    if (hr < 0 || !s) {
      *value = 0;
      return E_FAIL;
    }
    const char16_t* t = nullptr;
    s->GetText(&t);
    char16_t* end = nullptr;
    *value = kvstg_strtol_imp(t ? t : u"", &end, 10);
    const bool whole = end && *end == 0;
    s->Release();
    return whole ? S_OK : E_FAIL;
  }

  HRESULT SetLongProperty(ISH_String* name, std::int32_t value) override {
    char16_t digits[12];
    char16_t* p = digits + 11;
    *p = 0;
    std::int64_t v = value;
    const bool negative = v < 0;
    if (negative) v = -v;
    do {
      *--p = static_cast<char16_t>(u'0' + v % 10);
      v /= 10;
    } while (v);
    if (negative) *--p = u'-';
    ISH_String* s = nullptr;
    HRESULT hr = CreateString(p, &s);
    if (hr < 0) return hr;
    hr = SetProperty(name, s);
    s->Release();
    return hr;
  }

  HRESULT GetAnnotation(ISH_String* name, ISH_String** text) override {
    if (!text) return E_POINTER;
    *text = nullptr;
    IUnknown* a = nullptr;
    if (annotations_->Lookup(name, &a) >= 0) {
      *text = static_cast<ISH_String*>(a);  // only string objects are stored there
      return S_OK;
    }
    IUnknown* v = nullptr;
    HRESULT hr = values_->Lookup(name, &v);
    if (hr < 0) return hr;
    v->Release();
    return CreateString(u"", text);
  }

  HRESULT SetAnnotation(ISH_String* name, ISH_String* text) override {
    if (!text) return E_POINTER;
    IUnknown* v = nullptr;
    HRESULT hr = values_->Lookup(name, &v);
    if (hr < 0) return hr;
    v->Release();
    annotations_->RemoveAll(name);
    return annotations_->Add(name, text);
  }

 private:
  kvp::RefCount refs_;
  ISH_StringDictionary* values_;
  ISH_StringDictionary* annotations_;
};

}  // namespace
}  // namespace kvshared::propset

extern "C" KVSHARED_API kvp::HRESULT KV_CreatePropertySet(ISH_PropertySet** out) {
  using namespace kvshared::propset;
  if (!out) return E_POINTER;
  *out = nullptr;
  ISH_StringDictionary* values = nullptr;
  ISH_StringDictionary* annotations = nullptr;
  HRESULT hr = CreateStringDictionaryWithFlags(kDictionarySize, kDictionaryFlags, &values);
  if (hr >= 0) hr = CreateStringDictionaryWithFlags(kDictionarySize, kDictionaryFlags, &annotations);
  PropertySet* set = hr >= 0 ? kvshared::values::heap_new<PropertySet>(values, annotations) : nullptr;
  if (!set) {
    if (values) values->Release();
    if (annotations) annotations->Release();
    return E_OUTOFMEMORY;
  }
  *out = set;
  return S_OK;
}
