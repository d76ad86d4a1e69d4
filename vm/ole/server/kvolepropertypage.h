#pragma once
// The property page of the development environment, served by the class
// factory under {CCCC0010-CCCC-1000-8000-080009AC61A9}: dialog 1000 of the
// machine shown in a property frame.
#include <cstdint>

#include "platform/com/dispatch.h"
#include "platform/gdi/types.h"
#include "platform/user/user.h"

namespace kvvm::ole {

inline constexpr kvp::IID IID_IPropertyPage = {0xB196B28D, 0xBAB4, 0x101A,
                                               {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
inline constexpr kvp::IID IID_IPropertyPageSite = {0xB196B28C, 0xBAB4, 0x101A,
                                                   {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};

struct PROPPAGEINFO {
  std::uint32_t cb;
  char16_t* pszTitle;
  kvp::gdi::Size size;
  char16_t* pszDocString;
  char16_t* pszHelpFile;
  std::uint32_t dwHelpContext;
};

class IPropertyPageSite : public kvp::IUnknown {
 public:
  virtual kvp::HRESULT OnStatusChange(std::uint32_t flags) = 0;
  virtual kvp::HRESULT GetLocaleID(kvp::LCID* out) = 0;
  virtual kvp::HRESULT GetPageContainer(kvp::IUnknown** out) = 0;
  virtual kvp::HRESULT TranslateAccelerator(kvp::usr::Message* message) = 0;

 protected:
  ~IPropertyPageSite() = default;
};

class IPropertyPage : public kvp::IUnknown {
 public:
  virtual kvp::HRESULT SetPageSite(IPropertyPageSite* site) = 0;
  virtual kvp::HRESULT Activate(kvp::HWND parent, const kvp::gdi::Rect* rect, std::int32_t modal) = 0;
  virtual kvp::HRESULT Deactivate() = 0;
  virtual kvp::HRESULT GetPageInfo(PROPPAGEINFO* info) = 0;
  virtual kvp::HRESULT SetObjects(std::uint32_t count, kvp::IUnknown** objects) = 0;
  virtual kvp::HRESULT Show(std::uint32_t command) = 0;
  virtual kvp::HRESULT Move(const kvp::gdi::Rect* rect) = 0;
  virtual kvp::HRESULT IsPageDirty() = 0;
  virtual kvp::HRESULT Apply() = 0;
  virtual kvp::HRESULT Help(const char16_t* directory) = 0;
  virtual kvp::HRESULT TranslateAccelerator(kvp::usr::Message* message) = 0;

 protected:
  ~IPropertyPage() = default;
};

// A new page with one reference, from the pool of the thread's OLE layer;
// null when it cannot be had.
IPropertyPage* MakePropertyPage();

}  // namespace kvvm::ole
