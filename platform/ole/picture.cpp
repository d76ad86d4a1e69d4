// Picture objects over bitmaps and icons of the drawing layer.
#include "platform/ole/picture.h"

#include <cstring>
#include <vector>

#include "platform/file/file.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/icons.h"
#include "platform/storage/storage.h"

namespace kvp {
namespace {

// Pixels of the screen's 96 dots per inch to hundredths of a millimetre
// and back, rounded.
std::int32_t himetric_of(std::int32_t pixels) { return static_cast<std::int32_t>((pixels * 2540LL + 48) / 96); }

std::int32_t scale(std::int32_t value, std::int32_t numerator, std::int32_t denominator) {
  if (denominator == 0) return 0;
  const std::int64_t p = static_cast<std::int64_t>(value) * numerator;
  const std::int64_t half = (denominator > 0 ? denominator : -denominator) / 2;
  return static_cast<std::int32_t>((p >= 0 ? p + half : p - half) / denominator);
}

// A bitmap as the bytes of a BMP file: the 14-byte file header, a 40-byte
// information header (no resolution given) and the pixels at 32 bits, rows
// from the foot up.
bool bitmap_file(HBITMAP bitmap, std::vector<std::uint8_t>* out) {
  gdi::BitmapDesc d{};
  if (gdi::get_object(bitmap, sizeof d, &d) == 0 || d.bmWidth <= 0 || d.bmHeight == 0) return false;
  const std::int32_t height = d.bmHeight < 0 ? -d.bmHeight : d.bmHeight;
  const std::size_t pixels = static_cast<std::size_t>(d.bmWidth) * static_cast<std::size_t>(height) * 4;
  constexpr std::size_t kHeaders = 14 + 40;
  if (pixels > 0x7FFFFFFFu - kHeaders) return false;
  std::vector<std::uint8_t>& b = *out;
  b.assign(kHeaders + pixels, 0);
  gdi::BitmapInfo info{};
  info.bmiHeader.biSize = 40;
  info.bmiHeader.biWidth = d.bmWidth;
  info.bmiHeader.biHeight = height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  HDC dc = gdi::create_compatible_dc(nullptr);
  const int lines = dc ? gdi::get_dib_bits(dc, bitmap, 0, static_cast<std::uint32_t>(height), b.data() + kHeaders, &info, 0) : 0;
  if (dc) gdi::delete_dc(dc);
  if (lines <= 0) return false;
  auto put16 = [&](std::size_t at, std::uint32_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
  };
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    put16(at, v & 0xFFFF);
    put16(at + 2, v >> 16);
  };
  b[0] = 'B';
  b[1] = 'M';
  put32(2, static_cast<std::uint32_t>(b.size()));
  put32(10, kHeaders);  // the pixels' offset; the reserved words stay 0
  put32(14, 40);
  put32(18, static_cast<std::uint32_t>(d.bmWidth));
  put32(22, static_cast<std::uint32_t>(height));
  put16(26, 1);
  put16(28, 32);
  put32(30, 0);  // BI_RGB
  put32(34, static_cast<std::uint32_t>(pixels));
  // 38 and 42, the pixels per metre, and the colour counts stay 0
  return true;
}

class PictureObject final : public IPicture, public IPictureDisp {
 public:
  PictureObject(std::int16_t type, void* handle, HPALETTE palette, bool own, std::int32_t width, std::int32_t height)
      : type_(type), handle_(handle), palette_(palette), own_(own), width_(width), height_(height) {}

  // IUnknown, answered by both faces.
  HRESULT QueryInterface(REFIID iid, void** out) override {
    return query_rows(iid, out, refs_,
                      {{&IID_IUnknown, static_cast<IPicture*>(this)},
                       {&IID_IPicture, static_cast<IPicture*>(this)},
                       {&IID_IPictureDisp, static_cast<IPictureDisp*>(this)},
                       {&IID_IDispatch, static_cast<IPictureDisp*>(this)}});
  }
  std::uint32_t AddRef() override { return refs_.add(); }
  std::uint32_t Release() override {
    return release_ref(refs_, [this] { delete this; });
  }

  // IPicture.
  HRESULT get_Handle(void** handle) override {
    if (!handle) return E_POINTER;
    *handle = handle_;
    return S_OK;
  }
  HRESULT get_hPal(HPALETTE* palette) override {
    if (!palette) return E_POINTER;
    *palette = palette_;
    return S_OK;
  }
  HRESULT get_Type(std::int16_t* type) override {
    if (!type) return E_POINTER;
    *type = type_;
    return S_OK;
  }
  HRESULT get_Width(std::int32_t* width) override {
    if (!width) return E_POINTER;
    *width = himetric_of(width_);
    return S_OK;
  }
  HRESULT get_Height(std::int32_t* height) override {
    if (!height) return E_POINTER;
    *height = himetric_of(height_);
    return S_OK;
  }
  HRESULT Render(HDC hdc, std::int32_t x, std::int32_t y, std::int32_t cx, std::int32_t cy, std::int32_t xSrc,
                 std::int32_t ySrc, std::int32_t cxSrc, std::int32_t cySrc, const gdi::Rect*) override {
    if (!hdc) return E_INVALIDARG;
    if (!handle_) return S_OK;  // an empty picture draws nothing
    if (type_ == PICTYPE_ICON) {
      return gdi::draw_icon_ex(hdc, x, y, handle_, cx, cy, 0, nullptr, DI_NORMAL) ? S_OK : E_FAIL;
    }
    const std::int32_t fullWidth = himetric_of(width_);
    const std::int32_t fullHeight = himetric_of(height_);
    // Hundredths of a millimetre from the foot upwards to pixels from the top.
    const std::int32_t sx = scale(xSrc, width_, fullWidth);
    const std::int32_t sy = scale(fullHeight - ySrc, height_, fullHeight);
    const std::int32_t sw = scale(cxSrc, width_, fullWidth);
    const std::int32_t sh = scale(-cySrc, height_, fullHeight);
    HDC memory = gdi::create_compatible_dc(hdc);
    if (!memory) return E_FAIL;
    HGDIOBJ before = gdi::select_object(memory, handle_);
    const bool drawn = gdi::stretch_blt(hdc, x, y, cx, cy, memory, sx, sh >= 0 ? sy : sy + sh, sw,
                                        sh >= 0 ? sh : -sh, SRCCOPY);
    gdi::select_object(memory, before);
    gdi::delete_dc(memory);
    return drawn ? S_OK : E_FAIL;
  }
  HRESULT set_hPal(HPALETTE palette) override {
    palette_ = palette;
    return S_OK;
  }
  HRESULT get_CurDC(HDC* hdc) override {
    if (!hdc) return E_POINTER;
    *hdc = nullptr;
    return S_OK;
  }
  HRESULT SelectPicture(HDC, HDC*, void**) override { return E_NOTIMPL; }
  HRESULT get_KeepOriginalFormat(std::int32_t* keep) override {
    if (!keep) return E_POINTER;
    *keep = 0;
    return S_OK;
  }
  HRESULT put_KeepOriginalFormat(std::int32_t) override { return S_OK; }
  HRESULT PictureChanged() override { return S_OK; }
  HRESULT SaveAsFile(IStream* stream, std::int32_t, std::int32_t* size) override {
    if (size) *size = 0;
    if (!stream) return E_POINTER;
    if (type_ != PICTYPE_BITMAP) return E_NOTIMPL;  // icons and empty pictures are not written
    if (!handle_) return E_FAIL;
    std::vector<std::uint8_t> bytes;
    if (!bitmap_file(static_cast<HBITMAP>(handle_), &bytes)) return E_FAIL;
    std::uint32_t done = 0;
    const HRESULT hr = stream->Write(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &done);
    if (size) *size = static_cast<std::int32_t>(done);
    if (FAILED(hr)) return hr;
    return done == bytes.size() ? S_OK : STG_E_MEDIUMFULL;
  }
  HRESULT get_Attributes(std::uint32_t* attributes) override {
    if (!attributes) return E_POINTER;
    *attributes = 0;
    return S_OK;
  }

  // IDispatch: the five properties as gets.
  HRESULT GetTypeInfoCount(std::uint32_t* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(std::uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, char16_t**, std::uint32_t, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID member, REFIID, LCID, std::uint16_t flags, DISPPARAMS*, Variant* result, EXCEPINFO*,
                 std::uint32_t*) override {
    if (!(flags & DISPATCH_PROPERTYGET)) return DISP_E_MEMBERNOTFOUND;
    std::int64_t value;
    switch (member) {
      case DISPID_PICT_HANDLE: value = static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(handle_)); break;
      case DISPID_PICT_HPAL: value = static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(palette_)); break;
      case DISPID_PICT_TYPE: value = type_; break;
      case DISPID_PICT_WIDTH: value = himetric_of(width_); break;
      case DISPID_PICT_HEIGHT: value = himetric_of(height_); break;
      default: return DISP_E_MEMBERNOTFOUND;
    }
    if (result) {
      std::memset(result, 0, sizeof *result);
      result->vt = VT_I4;
      result->lVal = static_cast<std::int32_t>(value);
    }
    return S_OK;
  }

 private:
  ~PictureObject() {
    if (!own_ || !handle_) return;
    if (type_ == PICTYPE_ICON) {
      gdi::destroy_icon(handle_);
    } else {
      gdi::delete_object(handle_);
    }
  }

  RefCount refs_;
  std::int16_t type_;
  void* handle_;
  HPALETTE palette_;
  bool own_;
  std::int32_t width_;   // pixels
  std::int32_t height_;  // pixels
};

// A picture made around a handle, answered as iid.
HRESULT answer(std::int16_t type, void* handle, HPALETTE palette, bool own, REFIID iid, void** out) {
  std::int32_t width = 0;
  std::int32_t height = 0;
  if (handle && type == PICTYPE_BITMAP) {
    gdi::BitmapDesc d{};
    if (gdi::get_object(handle, sizeof d, &d) == 0) return E_INVALIDARG;
    width = d.bmWidth;
    height = d.bmHeight < 0 ? -d.bmHeight : d.bmHeight;
  } else if (handle && type == PICTYPE_ICON) {
    std::int32_t hotX = 0;
    std::int32_t hotY = 0;
    if (!gdi::icon_size(handle, &width, &height, &hotX, &hotY)) return E_INVALIDARG;
  }
  auto* picture = new PictureObject(type, handle, palette, own, width, height);
  const HRESULT hr = picture->QueryInterface(iid, out);
  picture->Release();
  return hr;
}

// A picture of the bytes of a picture file: BMP, ICO or CUR.
HRESULT from_bytes(const std::vector<std::uint8_t>& bytes, REFIID iid, void** out) {
  if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') {
    HBITMAP b = gdi::create_bitmap_from_bmp_file(bytes.data(), bytes.size(), false);
    if (!b) return CTL_E_INVALIDPICTURE;
    const HRESULT hr = answer(PICTYPE_BITMAP, b, nullptr, true, iid, out);
    if (FAILED(hr)) gdi::delete_object(b);
    return hr;
  }
  if (bytes.size() >= 6 && bytes[0] == 0 && bytes[1] == 0 && (bytes[2] == 1 || bytes[2] == 2) && bytes[3] == 0) {
    HICON icon = gdi::icon_from_file_bytes(bytes.data(), bytes.size(), bytes[2] == 1, 0, 0, 0);
    if (!icon) return CTL_E_INVALIDPICTURE;
    const HRESULT hr = answer(PICTYPE_ICON, icon, nullptr, true, iid, out);
    if (FAILED(hr)) gdi::destroy_icon(icon);
    return hr;
  }
  return CTL_E_INVALIDPICTURE;
}

}  // namespace

namespace ole {

HRESULT ole_load_picture(IStream* stream, std::int32_t size, bool, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!stream) return E_POINTER;
  std::vector<std::uint8_t> bytes;
  constexpr std::uint32_t kChunk = 64 * 1024;
  for (;;) {
    std::uint32_t want = kChunk;
    if (size > 0) {
      const std::size_t left = static_cast<std::size_t>(size) - bytes.size();
      if (left == 0) break;
      if (left < want) want = static_cast<std::uint32_t>(left);
    }
    const std::size_t at = bytes.size();
    bytes.resize(at + want);
    std::uint32_t got = 0;
    const HRESULT hr = stream->Read(bytes.data() + at, want, &got);
    bytes.resize(at + got);
    if (FAILED(hr)) return hr;
    if (got < want) break;
  }
  if (size > 0 && bytes.size() < static_cast<std::size_t>(size)) return CTL_E_INVALIDPICTURE;
  return from_bytes(bytes, iid, out);
}

HRESULT ole_load_picture_path(const char16_t* path, IUnknown*, std::uint32_t, COLORREF, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!path || !*path) return E_INVALIDARG;
  HFILE f = file::create_file(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0);
  if (f == INVALID_HANDLE_VALUE) return CTL_E_INVALIDPICTURE;
  std::vector<std::uint8_t> bytes;
  const std::int64_t n = file::file_size(f);
  bool read = n >= 0 && n < (std::int64_t{1} << 31);
  if (read) {
    bytes.resize(static_cast<std::size_t>(n));
    std::uint32_t done = 0;
    read = bytes.empty() || (file::read_file(f, bytes.data(), static_cast<std::uint32_t>(n), &done) && done == static_cast<std::uint32_t>(n));
  }
  file::close_handle(f);
  if (!read) return CTL_E_INVALIDPICTURE;
  return from_bytes(bytes, iid, out);
}

HRESULT ole_create_picture_indirect(const PICTDESC* desc, REFIID iid, bool own, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!desc) return answer(PICTYPE_UNINITIALIZED, nullptr, nullptr, false, iid, out);
  switch (static_cast<std::int16_t>(desc->picType)) {
    case PICTYPE_BITMAP: return answer(PICTYPE_BITMAP, desc->bmp.hbitmap, desc->bmp.hpal, own, iid, out);
    case PICTYPE_ICON: return answer(PICTYPE_ICON, desc->icon.hicon, nullptr, own, iid, out);
    case PICTYPE_NONE: return answer(PICTYPE_NONE, nullptr, nullptr, false, iid, out);
    default: return E_INVALIDARG;
  }
}

}  // namespace ole
}  // namespace kvp
