#pragma once
// Picture objects: a bitmap or an icon with its size in hundredths of a
// millimetre, loaded from the bytes of a picture file (BMP, PNG, ICO, CUR)
// or made around a handle, drawn into a DC and read through automation. A
// bitmap picture saves itself (SaveAsFile) as the bytes of a BMP file; other
// kinds are not saved (E_NOTIMPL).
#include <cstdint>

#include "platform/com/com.h"
#include "platform/com/dispatch.h"
#include "platform/export.h"
#include "platform/gdi/types.h"

namespace kvp {

class IStream;

inline constexpr IID IID_IPicture = {0x7BF80980, 0xBF32, 0x101A, {0x8B, 0xBB, 0x00, 0xAA, 0x00, 0x30, 0x0C, 0xAB}};
inline constexpr IID IID_IPictureDisp = {0x7BF80981, 0xBF32, 0x101A, {0x8B, 0xBB, 0x00, 0xAA, 0x00, 0x30, 0x0C, 0xAB}};

// Picture types.
constexpr std::int16_t PICTYPE_UNINITIALIZED = -1;
constexpr std::int16_t PICTYPE_NONE = 0;
constexpr std::int16_t PICTYPE_BITMAP = 1;
constexpr std::int16_t PICTYPE_METAFILE = 2;
constexpr std::int16_t PICTYPE_ICON = 3;
constexpr std::int16_t PICTYPE_ENHMETAFILE = 4;

// Dispatch ids of the automation properties.
constexpr DISPID DISPID_PICT_HANDLE = 0;
constexpr DISPID DISPID_PICT_HPAL = 2;
constexpr DISPID DISPID_PICT_TYPE = 3;
constexpr DISPID DISPID_PICT_WIDTH = 4;
constexpr DISPID DISPID_PICT_HEIGHT = 5;

constexpr HRESULT CTL_E_INVALIDPICTURE = static_cast<HRESULT>(0x800A01E1u);

class IPicture : public IUnknown {
 public:
  virtual HRESULT get_Handle(void** handle) = 0;
  virtual HRESULT get_hPal(HPALETTE* palette) = 0;
  virtual HRESULT get_Type(std::int16_t* type) = 0;
  // Hundredths of a millimetre.
  virtual HRESULT get_Width(std::int32_t* width) = 0;
  virtual HRESULT get_Height(std::int32_t* height) = 0;
  // Draws the source rectangle (hundredths of a millimetre, y growing
  // upwards from the picture's foot: a source at the height with a negative
  // source height is the picture upright) into the destination (pixels).
  virtual HRESULT Render(HDC hdc, std::int32_t x, std::int32_t y, std::int32_t cx, std::int32_t cy, std::int32_t xSrc,
                         std::int32_t ySrc, std::int32_t cxSrc, std::int32_t cySrc, const gdi::Rect* bounds) = 0;
  virtual HRESULT set_hPal(HPALETTE palette) = 0;
  virtual HRESULT get_CurDC(HDC* hdc) = 0;
  virtual HRESULT SelectPicture(HDC hdcIn, HDC* hdcOut, void** handleOut) = 0;
  virtual HRESULT get_KeepOriginalFormat(std::int32_t* keep) = 0;
  virtual HRESULT put_KeepOriginalFormat(std::int32_t keep) = 0;
  virtual HRESULT PictureChanged() = 0;
  virtual HRESULT SaveAsFile(IStream* stream, std::int32_t saveCopy, std::int32_t* size) = 0;
  virtual HRESULT get_Attributes(std::uint32_t* attributes) = 0;

 protected:
  ~IPicture() = default;
};

// Automation face of a picture: DISPID_PICT_* as property gets.
class IPictureDisp : public IDispatch {
 protected:
  ~IPictureDisp() = default;
};

// What a picture is made around: the record's size in bytes first, then the
// type and its handles.
struct PICTDESC {
  std::uint32_t cbSizeofstruct;
  std::uint32_t picType;  // PICTYPE_
  union {
    struct {
      HBITMAP hbitmap;
      HPALETTE hpal;
    } bmp;
    struct {
      HICON hicon;
    } icon;
  };
};

namespace ole {

// A picture of the stream's next size bytes (the rest of the stream when
// size is 0 or below), answered as iid. CTL_E_INVALIDPICTURE for bytes that
// are no picture of a kind read here.
KVP_API HRESULT ole_load_picture(IStream* stream, std::int32_t size, bool runMode, REFIID iid, void** out);
// A picture of a file; a path that cannot be read answers
// CTL_E_INVALIDPICTURE as well.
KVP_API HRESULT ole_load_picture_path(const char16_t* path, IUnknown* context, std::uint32_t reserved,
                                      COLORREF background, REFIID iid, void** out);
// A picture around the description's handles (none for an empty bitmap
// picture); with own set the picture destroys them with its last reference.
KVP_API HRESULT ole_create_picture_indirect(const PICTDESC* desc, REFIID iid, bool own, void** out);

}  // namespace ole
}  // namespace kvp
