/*
 * Gives the operations of IOleObject a default body, so a test double writes just those its test
 * exercises, plus the three IUnknown methods. It holds no state and calls nothing. Where an
 * operation hands back an interface, a string or the status bits, the default clears the caller's
 * variable before failing, so a caller that ignores the result reads null or zero.
 */
#pragma once
// For doubles of embedded objects: an IOleObject whose operations answer
// E_NOTIMPL until a double overrides them (IUnknown is the double's own).
#include "platform/ole/oleobject.h"

namespace kvp::testing {

// Stays abstract because the IUnknown methods are left undefined; the derived double brings its
// own reference count.
class OleObjectStub : public IOleObject {
 public:
  HRESULT SetClientSite(IOleClientSite*) override { return E_NOTIMPL; }
  HRESULT GetClientSite(IOleClientSite** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT SetHostNames(const char16_t*, const char16_t*) override { return E_NOTIMPL; }
  HRESULT Close(std::uint32_t) override { return E_NOTIMPL; }
  HRESULT SetMoniker(std::uint32_t, IUnknown*) override { return E_NOTIMPL; }
  HRESULT GetMoniker(std::uint32_t, std::uint32_t, IUnknown** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT InitFromData(IDataObject*, std::int32_t, std::uint32_t) override { return E_NOTIMPL; }
  HRESULT GetClipboardData(std::uint32_t, IDataObject** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT DoVerb(std::int32_t, const usr::Message*, IOleClientSite*, std::int32_t, HWND, const gdi::Rect*) override {
    return E_NOTIMPL;
  }
  HRESULT EnumVerbs(IUnknown** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT Update() override { return E_NOTIMPL; }
  HRESULT IsUpToDate() override { return E_NOTIMPL; }
  HRESULT GetUserClassID(CLSID*) override { return E_NOTIMPL; }
  HRESULT GetUserType(std::uint32_t, char16_t** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT SetExtent(std::uint32_t, SIZEL*) override { return E_NOTIMPL; }
  // Leaves the size as the caller set it, so a caller must check the result before using it.
  HRESULT GetExtent(std::uint32_t, SIZEL*) override { return E_NOTIMPL; }
  HRESULT Advise(IAdviseSink*, std::uint32_t*) override { return E_NOTIMPL; }
  HRESULT Unadvise(std::uint32_t) override { return E_NOTIMPL; }
  HRESULT EnumAdvise(IEnumSTATDATA** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetMiscStatus(std::uint32_t, std::uint32_t* status) override {
    if (status) *status = 0;
    return E_NOTIMPL;
  }
  HRESULT SetColorScheme(void*) override { return E_NOTIMPL; }

 protected:
  // Protected and not virtual: nobody can delete through an OleObjectStub pointer, so the double's
  // own Release has to delete the complete type.
  ~OleObjectStub() = default;
};

}  // namespace kvp::testing
