// The dual store: reads ask the primary store first and fall back to the
// secondary; enumerations list the primary's entries, then the secondary's.
#include "base/settings/settings_support.h"

namespace kvshared::settings {
namespace {

// Boundaries before the first failure of the primary.
constexpr std::uint32_t kNoBoundary = 0xFFFFFFFFu;

// A failure of the primary that shows the entry is there (it is only not
// text, or does not fit): the answer stays the primary's.
bool entry_exists(HRESULT hr) noexcept { return hr == SHREG_E_WRONGTYPE || hr == SHREG_E_MOREDATA; }

// Holds one reference on each store for its whole life. Lookups leave no state behind, but
// enumerations remember where the primary ended, so an object carries that position from call to
// call.
class DualRegistry final : public ISH_Registry {
 public:
  DualRegistry(ISH_Registry* primary, ISH_Registry* secondary) noexcept : primary_(primary), secondary_(secondary) {
    primary_->AddRef();
    secondary_->AddRef();
  }
  ~DualRegistry() {
    primary_->Release();
    secondary_->Release();
  }

  static HRESULT create(ISH_Registry* primary, ISH_Registry* secondary, ISH_Registry** out) noexcept {
    DualRegistry* d = heap_new<DualRegistry>(primary, secondary);
    *out = d;
    // When allocation fails, the caller gets a null pointer and no reference has been taken on
    // either store.
    return d ? S_OK : E_OUTOFMEMORY;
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

  // The six changing operations are refused without touching either store, so a key seen through
  // both cannot be altered here.
  HRESULT CreateKey(ISH_String*, REGSAM, ISH_Registry**) override { return E_NOTIMPL; }
  HRESULT DeleteKey(ISH_String*) override { return E_NOTIMPL; }
  HRESULT SetStringValue(ISH_String*, ISH_String*) override { return E_NOTIMPL; }
  HRESULT SetLongValue(ISH_String*, std::int32_t) override { return E_NOTIMPL; }
  HRESULT SetValue(ISH_String*, std::uint32_t, const void*, std::uint32_t) override { return E_NOTIMPL; }
  HRESULT DeleteValue(ISH_String*) override { return E_NOTIMPL; }

  HRESULT OpenKey(ISH_String* name, REGSAM access, ISH_Registry** out) override {
    if (!out) return E_POINTER;
    ISH_Registry* a = nullptr;
    ISH_Registry* b = nullptr;
    const HRESULT ha = primary_->OpenKey(name, access, &a);
    const HRESULT hb = secondary_->OpenKey(name, access, &b);
    // A failed call's pointer is dropped, so the choice below rests on successful opens alone.
    if (ha < 0) a = nullptr;
    if (hb < 0) b = nullptr;
    // The new pair takes its own references, so those from the two opens are released whether or
    // not create succeeded.
    if (a && b) {
      HRESULT hr = create(a, b, out);
      a->Release();
      b->Release();
      return hr;
    }
    // With the key in one store only, that store's own object is handed over with its reference,
    // not wrapped; calls on it no longer pass through this class.
    if (a) {
      *out = a;
      return ha;
    }
    if (b) {
      *out = b;
      return hb;
    }
    *out = nullptr;
    // With neither store opened, the caller sees the primary's code, not the secondary's.
    return ha;
  }

  HRESULT EnumKey(std::uint32_t index, ISH_String** name) override {
    HRESULT hr = primary_->EnumKey(index, name);
    if (hr >= 0) return hr;
    // Any failure counts as the primary's end. With three primary keys, index 3 fails, the
    // boundary becomes 3 and the secondary is asked for 0; index 4 then asks for 1. Callers count
    // up from 0, since a first call at 5 would set the boundary to 5. The boundary never exceeds a
    // failing index, so the subtraction cannot wrap. Names in both stores appear twice.
    if (index < keyBoundary_) keyBoundary_ = index;
    return secondary_->EnumKey(index - keyBoundary_, name);
  }

  HRESULT EnumStringValue(std::uint32_t index, ISH_String** name, ISH_String** text) override {
    HRESULT hr = primary_->EnumStringValue(index, name, text);
    // A non-text value in the middle of the primary must not be taken for its end, or the values
    // after it would shift the boundary.
    if (hr >= 0 || entry_exists(hr)) return hr;
    if (index < valueBoundary_) valueBoundary_ = index;
    return secondary_->EnumStringValue(index - valueBoundary_, name, text);
  }

  HRESULT EnumValue(std::uint32_t index, ISH_String** name, std::uint32_t* type, void* data,
                    std::uint32_t* length) override {
    // The length is the buffer size on entry and may be overwritten by the primary's attempt, so
    // it is saved for the secondary.
    const std::uint32_t given = length ? *length : 0;
    HRESULT hr = primary_->EnumValue(index, name, type, data, length);
    if (hr >= 0 || entry_exists(hr)) return hr;
    if (index < valueBoundary_) valueBoundary_ = index;
    if (length) *length = given;
    return secondary_->EnumValue(index - valueBoundary_, name, type, data, length);
  }

  HRESULT GetStringValue(ISH_String* name, ISH_String** out) override {
    HRESULT hr = primary_->GetStringValue(name, out);
    // Unlike the enumeration, any failure falls back here, including a primary value of the wrong
    // type.
    return hr >= 0 ? hr : secondary_->GetStringValue(name, out);
  }

  HRESULT GetLongValue(ISH_String* name, std::int32_t* out) override {
    HRESULT hr = primary_->GetLongValue(name, out);
    return hr >= 0 ? hr : secondary_->GetLongValue(name, out);
  }

  HRESULT GetValue(ISH_String* name, std::uint32_t* type, void* data, std::uint32_t* length) override {
    const std::uint32_t given = length ? *length : 0;
    HRESULT hr = primary_->GetValue(name, type, data, length);
    // A value of the primary that does not fit is the primary's answer; the
    // secondary is never asked with the primary's larger length.
    if (hr >= 0 || hr == SHREG_E_MOREDATA) return hr;
    if (length) *length = given;
    return secondary_->GetValue(name, type, data, length);
  }

 private:
  kvp::RefCount refs_;
  ISH_Registry* primary_;
  ISH_Registry* secondary_;
  // Starting at the largest value lets the first failing index lower it. The value boundary serves
  // both value enumerations, which number the same entries.
  std::uint32_t keyBoundary_ = kNoBoundary;
  std::uint32_t valueBoundary_ = kNoBoundary;
};

}  // namespace
}  // namespace kvshared::settings

extern "C" KVSHARED_API kvp::HRESULT KV_CreateDualRegistry(ISH_Registry* primary, ISH_Registry* secondary,
                                                           ISH_Registry** out) {
  if (!out) return kvp::E_POINTER;
  // Both stores are required, because the constructor and each lookup use them without a null
  // check.
  if (!primary || !secondary) {
    *out = nullptr;
    return kvp::E_POINTER;
  }
  return kvshared::settings::DualRegistry::create(primary, secondary, out);
}
