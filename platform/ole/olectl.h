#pragma once
// What ActiveX controls add to embedded objects: bindable-property
// notification, property pages and the frame that shows them, and
// persistence through a stream.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/com.h"
#include "platform/com/dispatch.h"
#include "platform/export.h"
#include "platform/ole/oledata.h"
#include "platform/ole/oleobject.h"
#include "platform/storage/storage.h"

namespace kvp {

inline constexpr IID IID_IPropertyNotifySink = {
    0x9BFBBC02, 0xEFF1, 0x101A, {0x84, 0xED, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
inline constexpr IID IID_ISpecifyPropertyPages = {
    0xB196B28B, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
inline constexpr IID IID_IPersistStream = {0x00000109, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IPersistStreamInit = {
    0x7FD52380, 0x4E07, 0x101B, {0xAE, 0x2D, 0x08, 0x00, 0x2B, 0x2E, 0xC7, 0x13}};
// The class of property sets kept in a stream; its text names the clipboard
// format in which a control hands its state over.
inline constexpr CLSID CLSID_PersistPropset = {
    0xFB8F0821, 0x0164, 0x101B, {0x84, 0xED, 0x08, 0x00, 0x2B, 0x2E, 0xC7, 0x13}};

constexpr DISPID DISPID_ERROREVENT = -608;
constexpr HRESULT OLE_S_USEREG = 0x00040000;

class IPropertyNotifySink : public IUnknown {
 public:
  virtual HRESULT OnChanged(DISPID id) = 0;
  // S_FALSE refuses the change.
  virtual HRESULT OnRequestEdit(DISPID id) = 0;

 protected:
  ~IPropertyNotifySink() = default;
};

// A counted array of GUIDs from the task allocator.
struct CAUUID {
  std::uint32_t cElems;
  GUID* pElems;
};

class ISpecifyPropertyPages : public IUnknown {
 public:
  virtual HRESULT GetPages(CAUUID* pages) = 0;

 protected:
  ~ISpecifyPropertyPages() = default;
};

class IPersistStream : public IPersist {
 public:
  virtual HRESULT IsDirty() = 0;
  virtual HRESULT Load(IStream* stream) = 0;
  virtual HRESULT Save(IStream* stream, std::int32_t clearDirty) = 0;
  virtual HRESULT GetSizeMax(std::uint64_t* size) = 0;

 protected:
  ~IPersistStream() = default;
};

class IPersistStreamInit : public IPersist {
 public:
  virtual HRESULT IsDirty() = 0;
  virtual HRESULT Load(IStream* stream) = 0;
  virtual HRESULT Save(IStream* stream, std::int32_t clearDirty) = 0;
  virtual HRESULT GetSizeMax(std::uint64_t* size) = 0;
  virtual HRESULT InitNew() = 0;

 protected:
  ~IPersistStreamInit() = default;
};

namespace ole {

// A request for the property frame, as the frame receives it.
struct PropertyFrameRequest {
  HWND owner;
  std::int32_t x, y;
  std::u16string caption;
  std::uint32_t objectCount;
  std::vector<GUID> pages;
  LCID locale;
};

// The modal frame that shows the property pages of the objects. This
// system has no property-page host: the request is recorded (the log below)
// and answered with E_NOTIMPL; nothing is shown.
KVP_API HRESULT ole_create_property_frame(HWND owner, std::int32_t x, std::int32_t y, const char16_t* caption,
                                          std::uint32_t objectCount, IUnknown** objects, std::uint32_t pageCount,
                                          const GUID* pages, LCID locale);
// The frame requests made so far, oldest first; and clearing them.
KVP_API std::vector<PropertyFrameRequest> property_frame_log();
KVP_API void clear_property_frame_log();

// The data formats a class registers under CLSID\{class}\DataFormats\GetSet
// (values "format,aspect,media,direction"; a format is a number or a
// registered format's name), as an enumerator of those for the direction.
// REGDB_E_CLASSNOTREG when the class registers none.
KVP_API HRESULT ole_reg_enum_format_etc(const CLSID& clsid, std::uint32_t direction, IEnumFORMATETC** out);

// The class id written at the start of a stream, and writing it there.
KVP_API HRESULT read_class_stm(IStream* stream, CLSID* out);
KVP_API HRESULT write_class_stm(IStream* stream, const CLSID& clsid);

}  // namespace ole
}  // namespace kvp
