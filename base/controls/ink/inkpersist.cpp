// The ink picture's ink and picture to and from files, memory blocks,
// streams and a storage, and the snapshots of its picture with its ink.
#include <cstring>
#include <string>

#include "base/controls/ink/inkinternal.h"
#include "base/controls/ink/kvink.h"
#include "base/heap/kvheap.h"
#include "platform/com/variant.h"
#include "platform/file/file.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/windowdc.h"
#include "platform/ole/hgstream.h"
#include "platform/storage/storage.h"
#include "platform/user/paint.h"
#include "platform/user/user.h"

using kvp::BSTR;
using kvp::FAILED;
using kvp::HRESULT;
using kvp::HWND;
using kvp::IInkDisp;
using kvp::IStream;
using kvp::SUCCEEDED;
using kvp::Variant;
namespace gp = kvp::gdiplus;

using kvink::mul_div;

namespace {

// Counts the terminating zero, so the longest name fits() accepts is 259 units; one of 260 is
// refused.
constexpr std::int32_t kNameUnits = 260;
// The create flag replaces a stream of the same name, so saving twice into one storage works.
// Compound-file storages accept streams only when opened share exclusive, hence that flag in both
// modes.
constexpr std::uint32_t kCreateMode = 0x00001012;  // create, share exclusive, read-write
constexpr std::uint32_t kOpenMode = 0x00000012;    // share exclusive, read-write

// A file name into a 260-unit buffer; names that do not fit are refused.
bool fits(const char16_t* name) { return name && std::char_traits<char16_t>::length(name) < kNameUnits; }

// The copy is not bounded here: name must already have passed fits(). A 259-unit name then copies
// 260 units with its zero, which just fills the buffer.
void keep_name(char16_t* buffer, const char16_t* name) {
  if (!buffer) return;
  const std::size_t n = std::char_traits<char16_t>::length(name);
  std::memcpy(buffer, name, (n + 1) * sizeof(char16_t));
}

void empty_name(char16_t* buffer) {
  if (buffer) buffer[0] = 0;
}

// Any value outside the four named cases, not just the GIF one, is answered as GIF.
const char16_t* mime_of(CKVInkPicture::InkPictureFormat format) {
  switch (format) {
    case CKVInkPicture::BMP: return u"image/bmp";
    case CKVInkPicture::JPEG: return u"image/jpeg";
    case CKVInkPicture::TIFF: return u"image/tiff";
    case CKVInkPicture::PNG: return u"image/png";
    default: return u"image/gif";
  }
}

// Tells which variant IInkDisp::Save hands back: formats 0 and 2 come as a byte array, the others
// as a BSTR. SaveInk picks its conversion by this, so the two must agree.
bool is_text_form(kvp::InkPersistenceFormat format) { return format != 0 && format != 2; }

// The whole of a file; false when it cannot be read.
bool read_file(const char16_t* name, std::vector<std::uint8_t>* bytes) {
  kvp::HFILE f = kvp::file::create_file(name, kvp::GENERIC_READ, 0, kvp::OPEN_EXISTING, 0);
  if (f == kvp::INVALID_HANDLE_VALUE) return false;
  // The upper bound leaves room for the 4-byte count that LoadInk puts before the bytes: the
  // largest size passed, 0x7FFFFFFA, plus 4 still fits a signed 32-bit number. An empty file
  // succeeds and leaves the vector as it was given, so callers pass an empty one.
  const std::int64_t n = kvp::file::file_size(f);
  bool ok = n >= 0 && n < 0x7FFFFFFB;
  if (ok && n > 0) {
    bytes->resize(static_cast<std::size_t>(n));
    std::uint32_t done = 0;
    // A short read counts as a failure, so a caller does not get half a file.
    ok = kvp::file::read_file(f, bytes->data(), static_cast<std::uint32_t>(n), &done) && done == bytes->size();
  }
  kvp::file::close_handle(f);
  return ok;
}

// Bytes into a file beside the target that replaces it once it is whole;
// the target is untouched on failure.
bool replace_file(const char16_t* name, const std::uint8_t* bytes, std::uint32_t n) {
  const std::u16string target(name);
  // The temporary name only appends to the target's, giving ink.isf.kvtmp for ink.isf. It
  // therefore lies in the same folder, and the final move is a rename within one volume, not a
  // copy.
  const std::u16string temporary = target + u".kvtmp";
  kvp::HFILE f = kvp::file::create_file(temporary, kvp::GENERIC_WRITE, 0, kvp::CREATE_ALWAYS, 0);
  if (f == kvp::INVALID_HANDLE_VALUE) return false;
  std::uint32_t done = 0;
  // Zero bytes skip the write and count as written, so an empty result still replaces the target.
  const bool written = n == 0 || (kvp::file::write_file(f, bytes, n, &done) && done == n);
  // Closed before the move, because the file was opened without sharing and an open handle would
  // block the rename. A failed close counts as a failed write.
  const bool closed = kvp::file::close_handle(f);
  if (written && closed && kvp::file::move_file_ex(temporary, target, kvp::file::MOVEFILE_REPLACE_EXISTING))
    return true;
  kvp::file::delete_file(temporary);
  return false;
}

}  // namespace

// ---------------------------------------------------------------- pictures

std::int32_t CKVInkPicture::LoadPicture(const char16_t* file) {
  if (!m_pInkPicture) return 0;
  // The old picture is given up before the name is checked, so a refused or unreadable file also
  // leaves m_pPicture null. ShowImage relies on this: it stores into m_pPicture without releasing
  // what was there.
  if (m_pPicture) m_pPicture->Release();
  m_pPicture = nullptr;
  if (!fits(file)) return 0;
  gp::GpImage* image = nullptr;
  if (gp::load_image_from_file(file, &image) != gp::Ok || !image) return 0;
  return ShowImage(image, file);
}

// Takes over the caller's reference to the stream and releases it on every path, including the
// early return. A caller must not release it again; LoadInk(IStream*) differs and leaves the
// stream to its caller.
std::int32_t CKVInkPicture::LoadPicture(IStream* stream) {
  if (!m_pInkPicture) {
    if (stream) stream->Release();
    return 0;
  }
  if (m_pPicture) m_pPicture->Release();
  m_pPicture = nullptr;
  gp::GpImage* image = nullptr;
  const gp::Status read = stream ? gp::load_image_from_stream(stream, &image) : gp::InvalidParameter;
  if (stream) stream->Release();
  if (read != gp::Ok || !image) return 0;
  return ShowImage(image, nullptr);
}

// Turns a GDI+ image into the OLE picture the control accepts, by saving it as a bitmap into a
// memory stream and loading that with the OLE picture loader. This lets in formats GDI+ reads but
// the OLE loader does not, such as PNG. Owns image and disposes of it on every path. Callers have
// checked m_pInkPicture and cleared m_pPicture; a null file means the picture has no file name.
std::int32_t CKVInkPicture::ShowImage(gp::GpImage* image, const char16_t* file) {
  kvp::CLSID bmp{};
  const bool encoder = GetEncoderClsid(BMP, &bmp) >= 0;
  IStream* memory = nullptr;
  if (!encoder || FAILED(kvp::ole::create_stream_on_hglobal(nullptr, true, &memory)) || !memory) {
    gp::dispose_image(image);
    return 0;
  }
  memory->Seek(0, kvp::STREAM_SEEK_SET, nullptr);
  const gp::Status saved = gp::save_image_to_stream(image, memory, &bmp, nullptr);
  gp::dispose_image(image);
  // Saving leaves the position at the end of the bitmap; the loader reads from the current
  // position, so it has to go back to the start.
  memory->Seek(0, kvp::STREAM_SEEK_SET, nullptr);
  const HRESULT loaded =
      saved == gp::Ok
          ? kvp::ole::ole_load_picture(memory, 0, false, kvp::IID_IPicture, reinterpret_cast<void**>(&m_pPicture))
          : kvp::E_FAIL;
  memory->Release();
  if (FAILED(loaded) || !m_pPicture) {
    m_pPicture = nullptr;
    return 0;
  }
  if (file) keep_name(m_pszPictureFilename, file);
  kvp::IPictureDisp* disp = nullptr;
  std::int32_t answer = 0;
  if (SUCCEEDED(m_pPicture->QueryInterface(kvp::IID_IPictureDisp, reinterpret_cast<void**>(&disp))) && disp) {
    // m_pPicture keeps its own reference besides the one handed to the control, since
    // GetPictureBitmap later draws from it.
    answer = SUCCEEDED(m_pInkPicture->putref_Picture(disp)) ? 1 : 0;
    disp->Release();
  }
  if (!file) empty_name(m_pszPictureFilename);
  return answer;
}

std::int32_t CKVInkPicture::LoadPicture(shBinary* blob) {
  if (!m_pInkPicture) return 0;
  if (m_pPicture) m_pPicture->Release();
  m_pPicture = nullptr;
  if (!blob) return 0;
  // A stream over a global block needs the block to be moveable. Its size is the blob's count, so
  // the write below fits without growing it.
  kvp::HGLOBAL block = kvp::gmem::global_alloc(kvp::GMEM_MOVEABLE | kvp::GMEM_ZEROINIT, blob->count);
  if (!block) return 0;
  IStream* stream = nullptr;
  // The true flag makes the stream own the block and free it on its last release. Only when no
  // stream was made must the block be freed by hand; afterwards releasing the stream is enough.
  if (FAILED(kvp::ole::create_stream_on_hglobal(block, true, &stream)) || !stream) {
    kvp::gmem::global_free(block);
    return 0;
  }
  stream->Seek(0, kvp::STREAM_SEEK_SET, nullptr);
  std::uint32_t done = 0;
  if (FAILED(stream->Write(shBinary_bytes(blob), blob->count, &done)) || done != blob->count) {
    stream->Release();
    return 0;
  }
  // The picture is read from the start of what was written.
  stream->Seek(0, kvp::STREAM_SEEK_SET, nullptr);
  // Hands over the stream's reference, so there is no Release here.
  return LoadPicture(stream);
}

std::int32_t CKVInkPicture::ClearPicture() {
  if (!m_pInkPicture) return 0;
  if (m_pPicture) m_pPicture->Release();
  m_pPicture = nullptr;
  HRESULT last = m_pInkPicture->putref_Picture(nullptr);
  // Only E_POINTER leads to the substitute picture; any other failure goes straight to the answer.
  if (last == kvp::E_POINTER) {
    // A control that refuses no picture gets an empty bitmap picture.
    kvp::PICTDESC d{};
    d.cbSizeofstruct = sizeof d;
    d.picType = kvp::PICTYPE_BITMAP;
    last = kvp::ole::ole_create_picture_indirect(&d, kvp::IID_IPicture, false, reinterpret_cast<void**>(&m_pPicture));
    if (SUCCEEDED(last) && m_pPicture) {
      kvp::IPictureDisp* disp = nullptr;
      last = m_pPicture->QueryInterface(kvp::IID_IPictureDisp, reinterpret_cast<void**>(&disp));
      if (SUCCEEDED(last) && disp) {
        last = m_pInkPicture->putref_Picture(disp);
        disp->Release();
      }
    } else {
      m_pPicture = nullptr;
    }
  }
  // The name is emptied whether or not the control accepted the change, as m_pPicture no longer
  // holds the named picture.
  empty_name(m_pszPictureFilename);
  return SUCCEEDED(last) ? 1 : 0;
}

// Draws the control's background, picture and, if asked, ink into a bitmap the size of its window.
// On 1 the caller owns *handle and *bitmap, and disposes of *bitmap first; *palette comes from the
// picture and is not the caller's to delete. *bitmap may be null even on 1, when GDI+ could not
// wrap the handle, so callers test it. On 0 all three are null.
std::int32_t CKVInkPicture::GetPictureBitmap(std::int32_t withInk, gp::GpImage** bitmap, kvp::HBITMAP* handle,
                                             kvp::HPALETTE* palette) {
  *bitmap = nullptr;
  *handle = nullptr;
  *palette = nullptr;
  HWND w = get_hWnd();
  if (!w) return 0;
  kvp::gdi::Rect r{};
  kvp::usr::get_window_rect(w, &r);
  const std::int32_t width = r.right - r.left;
  const std::int32_t height = r.bottom - r.top;
  kvp::HDC screen = kvp::gdi::get_dc(w);
  if (!screen) return 0;
  kvp::HDC memory = kvp::gdi::create_compatible_dc(screen);
  *handle = kvp::gdi::create_compatible_bitmap(screen, width > 0 ? width : 1, height > 0 ? height : 1);
  // The resolution is read while the screen DC is still held; it is released right after, before
  // the error check, so no later path has to do it.
  const std::int32_t dpiX = kvp::gdi::get_device_caps(screen, kvp::LOGPIXELSX);
  const std::int32_t dpiY = kvp::gdi::get_device_caps(screen, kvp::LOGPIXELSY);
  kvp::gdi::release_dc(w, screen);
  if (!memory || !*handle) {
    if (*handle) kvp::gdi::delete_object(*handle);
    *handle = nullptr;
    if (memory) kvp::gdi::delete_dc(memory);
    return 0;
  }
  kvp::HPALETTE oldPalette = nullptr;
  if (m_pPicture) m_pPicture->get_hPal(palette);
  if (*palette) {
    // The palette is selected and realized before anything is drawn, so that the colours below are
    // matched against it.
    oldPalette = kvp::gdi::select_palette(memory, *palette, true);
    kvp::gdi::realize_palette(memory);
  }
  kvp::HGDIOBJ oldBitmap = kvp::gdi::select_object(memory, *handle);
  kvp::HBRUSH brush = kvp::gdi::create_solid_brush(get_BackColor());
  const kvp::gdi::Rect all{0, 0, width, height};
  kvp::gdi::fill_rect(memory, &all, brush);
  kvp::gdi::delete_object(brush);
  if (m_pPicture) {
    std::int32_t hmWidth = 0;
    std::int32_t hmHeight = 0;
    m_pPicture->get_Width(&hmWidth);
    m_pPicture->get_Height(&hmHeight);
    // The picture's size is in hundredths of a millimetre, 2540 to the inch. At 96 dpi a width of
    // 1270 gives 96 * 1270 / 2540 = 48 pixels. It is drawn at its own size from the top left
    // corner, not stretched to the window. The source starts at hmHeight with a negative height
    // because that axis runs upwards; otherwise the picture would come out upside down.
    m_pPicture->Render(memory, 0, 0, mul_div(dpiX, hmWidth, 2540), mul_div(dpiY, hmHeight, 2540), 0, hmHeight,
                       hmWidth, -hmHeight, nullptr);
  }
  const bool inked = !withInk || RenderInkHelper(memory);
  // The bitmap and palette are taken out of the DC before it is deleted and before
  // image_from_hbitmap, since GDI+ must not be given a bitmap or palette that is still selected
  // into a DC.
  kvp::gdi::select_object(memory, oldBitmap);
  if (*palette) kvp::gdi::select_palette(memory, oldPalette, true);
  kvp::gdi::delete_dc(memory);
  if (!inked) {
    kvp::gdi::delete_object(*handle);
    *handle = nullptr;
    *palette = nullptr;
    return 0;
  }
  if (gp::image_from_hbitmap(*handle, *palette, bitmap) != gp::Ok) *bitmap = nullptr;
  return 1;
}

// Answers the encoder's index in the list, or -1 when there is none; callers test for >= 0,
// because index 0 is a valid find. *clsid is written only on success.
std::int32_t CKVInkPicture::GetEncoderClsid(InkPictureFormat format, kvp::CLSID* clsid) {
  const std::u16string_view mime = mime_of(format);
  std::uint32_t count = 0;
  std::uint32_t size = 0;
  gp::get_image_encoders_size(&count, &size);
  if (size == 0) return -1;
  // The size asked for covers the records and the strings they point to, so it is more than count
  // records. The MimeType pointers lead into this same block, which is why it is freed only after
  // the search.
  auto* list = static_cast<gp::ImageCodecInfo*>(KvHeap_malloc(size));
  if (!list) return -1;
  std::int32_t found = -1;
  if (gp::get_image_encoders(count, size, list) == gp::Ok) {
    for (std::uint32_t i = 0; i < count && found < 0; ++i) {
      if (list[i].MimeType && mime == list[i].MimeType) {
        *clsid = list[i].Clsid;
        found = static_cast<std::int32_t>(i);
      }
    }
  }
  KvHeap_free(list);
  return found;
}

// Null means the encoder runs without parameters, or that memory ran out; SaveSnapshot passes it
// on either way.
gp::EncoderParameters* CKVInkPicture::GetEncoderParams(InkPictureFormat format) {
  if (format != JPEG && format != TIFF) return nullptr;
  // The parameter block and its one value, freed together by the caller.
  auto* p = static_cast<gp::EncoderParameters*>(KvHeap_malloc(sizeof(gp::EncoderParameters) + sizeof(std::int32_t)));
  if (!p) return nullptr;
  // The value lies directly behind the structure, and Parameter[0].Value points at it. The block
  // must therefore outlive the save call and must not be copied elsewhere bytewise.
  auto* quality = reinterpret_cast<std::int32_t*>(p + 1);
  *quality = 100;
  p->Count = 1;
  p->Parameter[0].Guid = gp::EncoderQuality;
  p->Parameter[0].NumberOfValues = 1;
  p->Parameter[0].Type = gp::EncoderParameterValueTypeLong;
  p->Parameter[0].Value = quality;
  return p;
}

std::int32_t CKVInkPicture::UpdateContainer() { return m_pContainer ? m_pContainer->Update() : 0; }

// The snapshot encoded by the format's encoder into the stream, or into a
// file when stream is null.
std::int32_t CKVInkPicture::SaveSnapshot(const char16_t* file, IStream* stream, std::int32_t withInk,
                                         InkPictureFormat format) {
  gp::GpImage* bitmap = nullptr;
  kvp::HBITMAP handle = nullptr;
  kvp::HPALETTE palette = nullptr;
  // Returning at once leaks nothing, as a failed GetPictureBitmap hands out no objects.
  if (!GetPictureBitmap(withInk, &bitmap, &handle, &palette)) return 0;
  kvp::CLSID encoder{};
  const bool found = GetEncoderClsid(format, &encoder) >= 0;
  gp::EncoderParameters* parameters = GetEncoderParams(format);
  gp::Status saved = gp::GenericError;
  if (found && bitmap) {
    saved = stream ? gp::save_image_to_stream(bitmap, stream, &encoder, parameters)
                   : gp::save_image_to_file(bitmap, file, &encoder, parameters);
  }
  if (parameters) KvHeap_free(parameters);
  // The GDI+ image goes before the GDI bitmap it was made from. The palette is left alone because
  // it belongs to m_pPicture.
  if (bitmap) gp::dispose_image(bitmap);
  if (handle) kvp::gdi::delete_object(handle);
  return saved == gp::Ok ? 1 : 0;
}

std::int32_t CKVInkPicture::SavePicture(const char16_t* file, std::int32_t withInk, InkPictureFormat format) {
  if (!m_pInkPicture || !fits(file)) return 0;
  if (!SaveSnapshot(file, nullptr, withInk, format)) return 0;
  // Kept only after a successful save; a failed one leaves the earlier name in place.
  keep_name(m_pszPictureFilename, file);
  return 1;
}

std::int32_t CKVInkPicture::SavePicture(IStream* stream, std::int32_t withInk, InkPictureFormat format) {
  if (!m_pInkPicture || !stream) return 0;
  if (!SaveSnapshot(nullptr, stream, withInk, format)) return 0;
  empty_name(m_pszPictureFilename);
  return 1;
}

// Encodes into a growing memory stream, then copies the result into a heap block the caller frees
// with KvHeap_free. *blob is null unless the answer is 1.
std::int32_t CKVInkPicture::SavePicture(shBinary** blob, std::int32_t withInk, InkPictureFormat format) {
  if (!m_pInkPicture || !blob) return 0;
  *blob = nullptr;
  IStream* stream = nullptr;
  if (FAILED(kvp::ole::create_stream_on_hglobal(nullptr, true, &stream)) || !stream) return 0;
  std::int32_t answer = 0;
  kvp::STATSTG st{};
  // STATFLAG_NONAME keeps Stat from allocating a name that would have to be freed. The size bound
  // keeps size + 4 from overflowing.
  if (SaveSnapshot(nullptr, stream, withInk, format) && SUCCEEDED(stream->Stat(&st, kvp::STATFLAG_NONAME)) &&
      st.cbSize < 0x7FFFFFF0u) {
    const auto size = static_cast<std::uint32_t>(st.cbSize);
    // A blob is a 4-byte count followed by its bytes, so an image of 1000 bytes takes a block of
    // 1004.
    auto* b = static_cast<shBinary*>(KvHeap_malloc(size + 4));
    if (b) {
      b->count = size;
      std::uint32_t done = 0;
      // The encoder leaves the position at the end, where a read would give nothing.
      stream->Seek(0, kvp::STREAM_SEEK_SET, nullptr);
      if (SUCCEEDED(stream->Read(shBinary_bytes(b), size, &done)) && done == size) {
        *blob = b;
        answer = 1;
      } else {
        KvHeap_free(b);
      }
    }
  }
  stream->Release();
  if (answer) empty_name(m_pszPictureFilename);
  return answer;
}

// ---------------------------------------------------------------- ink

std::int32_t CKVInkPicture::LoadInkBytes(const std::uint8_t* bytes, std::uint32_t count, std::int32_t redraw) {
  IInkDisp* ink = nullptr;
  if (FAILED(m_pInkPicture->get_Ink(&ink)) || !ink) return 0;
  kvp::SafeArray* array = kvp::com::safe_array_create_vector(kvp::VT_UI1, 0, count);
  HRESULT result = kvp::E_OUTOFMEMORY;
  if (array) {
    void* data = nullptr;
    // With a count of 0 the copy is skipped, which matters because bytes may then be null, as from
    // an empty vector.
    if (count && SUCCEEDED(kvp::com::safe_array_access_data(array, &data))) {
      std::memcpy(data, bytes, count);
      kvp::com::safe_array_unaccess_data(array);
    }
    Variant v{};
    v.vt = kvp::VT_ARRAY | kvp::VT_UI1;
    v.parray = array;
    result = ink->Load(v);
    if (SUCCEEDED(result) && redraw) {
      HWND w = nullptr;
      result = m_pInkPicture->get_hWnd(&w);
      if (SUCCEEDED(result) && w) kvp::usr::invalidate_rect(w, nullptr, true);
    }
    // The variant only borrows the array, so it is destroyed once, here, and the variant is not
    // cleared as well.
    kvp::com::safe_array_destroy(array);
  }
  ink->Release();
  // Bytes carry no file name, so it is emptied whatever the result. LoadInk for a file sets its
  // name only after this has run.
  empty_name(m_pszInkFilename);
  return SUCCEEDED(result) ? 1 : 0;
}

std::int32_t CKVInkPicture::LoadInk(shBinary* blob, std::int32_t redraw) {
  if (!m_pInkPicture) return 0;
  // Must come before LoadInkBytes, which asks the control for its ink: the platform's ink object
  // loads only while it has held no ink. It also runs for a null blob, so that call is not without
  // effect although it answers 0.
  DoNewInkObjectHelper();
  if (!blob) return 0;
  return LoadInkBytes(shBinary_bytes(blob), blob->count, redraw);
}

std::int32_t CKVInkPicture::LoadInk(IStream* stream, std::int32_t redraw) {
  if (!m_pInkPicture) return 0;
  DoNewInkObjectHelper();
  if (!stream) return 0;
  kvp::STATSTG st{};
  if (FAILED(stream->Stat(&st, kvp::STATFLAG_NONAME))) return 0;
  const auto size = static_cast<std::uint32_t>(st.cbSize);
  std::vector<std::uint8_t> bytes(size);
  // Reads the stream whole from its start, wherever the caller left the position. The stream
  // remains the caller's to release.
  stream->Seek(0, kvp::STREAM_SEEK_SET, nullptr);
  std::uint32_t done = 0;
  if (size && (FAILED(stream->Read(bytes.data(), size, &done)) || done != size)) return 0;
  return LoadInkBytes(bytes.data(), size, redraw);
}

std::int32_t CKVInkPicture::LoadInk(const char16_t* file, std::int32_t redraw) {
  if (!m_pInkPicture || !fits(file)) return 0;
  std::vector<std::uint8_t> bytes;
  // The file is read before the blob form runs, so an unreadable file leaves the control's present
  // ink untouched.
  if (!read_file(file, &bytes)) return 0;
  auto* blob = static_cast<shBinary*>(KvHeap_malloc(static_cast<std::uint32_t>(bytes.size()) + 4));
  if (!blob) return 0;
  blob->count = static_cast<std::uint32_t>(bytes.size());
  if (!bytes.empty()) std::memcpy(shBinary_bytes(blob), bytes.data(), bytes.size());
  const std::int32_t answer = LoadInk(blob, redraw);
  KvHeap_free(blob);
  // The blob form has just emptied the name, so it is stored only now; doing it earlier would lose
  // it.
  if (answer) keep_name(m_pszInkFilename, file);
  return answer;
}

// The base of the other two saves: asks the ink for the format and copies the returned variant
// into a heap block that the caller frees with KvHeap_free. *blob is null on failure, including
// when the variant is not of the type the format calls for.
std::int32_t CKVInkPicture::SaveInk(shBinary** blob, kvp::InkPersistenceFormat format,
                                    kvp::InkPersistenceCompressionMode compression) {
  if (!m_pInkPicture || !blob) return 0;
  *blob = nullptr;
  IInkDisp* ink = nullptr;
  if (FAILED(m_pInkPicture->get_Ink(&ink)) || !ink) return 0;
  Variant v{};
  const HRESULT saved = ink->Save(format, compression, &v);
  ink->Release();
  if (FAILED(saved)) {
    kvp::com::variant_clear(&v);
    return 0;
  }
  shBinary* b = nullptr;
  if (!is_text_form(format)) {
    // Only a one-dimensional byte array is accepted, since its element count is then also its size
    // in bytes.
    if (v.vt == (kvp::VT_ARRAY | kvp::VT_UI1) && v.parray && v.parray->cDims == 1) {
      const std::uint32_t n = v.parray->rgsabound[0].cElements;
      b = static_cast<shBinary*>(KvHeap_malloc(n + 4));
      if (b) {
        b->count = n;
        if (n) std::memcpy(shBinary_bytes(b), v.parray->pvData, n);
      }
    }
  } else if (v.vt == kvp::VT_BSTR) {
    const std::uint32_t length = v.bstrVal ? kvp::ole::sys_string_len(v.bstrVal) : 0;
    // Four bytes for the count and one for a closing zero, which the count includes: a text of 10
    // characters takes 15 bytes and has a count of 11. Stream and file saves therefore write the
    // zero too.
    b = static_cast<shBinary*>(KvHeap_malloc(length + 5));
    if (b) {
      b->count = length + 1;
      std::uint8_t* out = shBinary_bytes(b);
      // The forms' texts are Base64; anything else is not 8-bit text.
      for (std::uint32_t i = 0; i < length; ++i) out[i] = v.bstrVal[i] < 0x80 ? static_cast<std::uint8_t>(v.bstrVal[i]) : '?';
      out[length] = 0;
    }
  }
  kvp::com::variant_clear(&v);
  if (!b) return 0;
  *blob = b;
  empty_name(m_pszInkFilename);
  return 1;
}

std::int32_t CKVInkPicture::SaveInk(IStream* stream, kvp::InkPersistenceFormat format,
                                    kvp::InkPersistenceCompressionMode compression) {
  if (!m_pInkPicture || !stream) return 0;
  shBinary* blob = nullptr;
  if (!SaveInk(&blob, format, compression)) return 0;
  // Writing starts at the beginning, so written is also the position where the new ink ends, and
  // SetSize can cut there.
  stream->Seek(0, kvp::STREAM_SEEK_SET, nullptr);
  bool last = false;
  std::uint32_t written = 0;
  const std::uint8_t* bytes = shBinary_bytes(blob);
  if (is_text_form(format)) {
    std::uint32_t done = 0;
    last = SUCCEEDED(stream->Write(bytes, blob->count, &done)) && done == blob->count;
    written = done;
  } else {
    for (std::uint32_t i = 0; i < blob->count; ++i) {
      std::uint32_t done = 0;
      last = SUCCEEDED(stream->Write(bytes + i, 1, &done)) && done == 1;
      // Stops at the first byte refused; last is then false, so the stream is not cut and the
      // answer is 0.
      if (!last) break;
      ++written;
    }
  }
  KvHeap_free(blob);
  // The stream ends where the ink does: an older, longer ink leaves nothing
  // behind.
  if (last) stream->SetSize(written);
  if (last) empty_name(m_pszInkFilename);
  return last ? 1 : 0;
}

std::int32_t CKVInkPicture::SaveInk(const char16_t* file, kvp::InkPersistenceFormat format,
                                    kvp::InkPersistenceCompressionMode compression) {
  if (!m_pInkPicture || !fits(file)) return 0;
  // The ink first: a failed save leaves the file as it was.
  shBinary* blob = nullptr;
  // On success this has already emptied the ink file name; it is set again only once the file has
  // been replaced.
  if (!SaveInk(&blob, format, compression)) return 0;
  const bool written = replace_file(file, shBinary_bytes(blob), blob->count);
  KvHeap_free(blob);
  if (!written) return 0;
  keep_name(m_pszInkFilename, file);
  return 1;
}

// ---------------------------------------------------------------- the storage form

std::int32_t CKVInkPicture::Save(kvp::IStorage* storage) {
  // Stores ink and picture as two streams, the picture without ink since the ink has its own. The
  // ink comes first, and if it fails no picture stream is created. Both names end up empty after a
  // full save, because the stream forms clear them.
  if (!m_pInkPicture || !storage) return 0;
  IStream* ink = nullptr;
  if (FAILED(storage->CreateStream(u"Ink1.isf", kCreateMode, 0, 0, &ink)) || !ink) return 0;
  const std::int32_t inkSaved = SaveInk(ink, 0, 0);
  ink->Release();
  if (!inkSaved) return 0;
  IStream* picture = nullptr;
  if (FAILED(storage->CreateStream(u"Picture1.jpg", kCreateMode, 0, 0, &picture)) || !picture) return 0;
  const std::int32_t answer = SavePicture(picture, 0, JPEG);
  picture->Release();
  return answer;
}

std::int32_t CKVInkPicture::Load(kvp::IStorage* storage) {
  if (!m_pInkPicture || !storage) return 0;
  IStream* ink = nullptr;
  if (FAILED(storage->OpenStream(u"Ink1.isf", nullptr, kOpenMode, 0, &ink)) || !ink) return 0;
  const std::int32_t inkLoaded = LoadInk(ink, 1);
  // Released here because LoadInk leaves the stream to its caller, unlike LoadPicture below.
  ink->Release();
  // Ink that could not be read fails the load, as its twin Save fails.
  if (!inkLoaded) return 0;
  IStream* picture = nullptr;
  if (FAILED(storage->OpenStream(u"Picture1.jpg", nullptr, kOpenMode, 0, &picture)) || !picture) return 0;
  // LoadPicture releases the stream itself; a Release after it would be one too many.
  LoadPicture(picture);
  return 1;
}

// ---------------------------------------------------------------- snapshot container

CKVInkPictContainer::CKVInkPictContainer() = default;
// Keeps a plain pointer without owning the control, so the control must outlive its use here.
CKVInkPictContainer::CKVInkPictContainer(CKVInkPicture* control) : m_pInkPictureControl(control) {}
CKVInkPictContainer::~CKVInkPictContainer() { CleanUp(); }

void CKVInkPictContainer::SetControlRect(const kvp::gdi::Rect* rect) {
  if (rect) m_rcControl = *rect;
}
void CKVInkPictContainer::GetControlRect(kvp::gdi::Rect* rect) const {
  if (rect) *rect = m_rcControl;
}

std::int32_t CKVInkPictContainer::Update() {
  // GetPictureBitmap overwrites the three members without freeing them, so the previous snapshot
  // has to go first. If the new one fails, the container is left empty and Render draws nothing.
  CleanUp();
  if (!m_pInkPictureControl) return 0;
  return m_pInkPictureControl->GetPictureBitmap(1, &m_pBitmap, &m_hBitmap, &m_hPalette);
}

void CKVInkPictContainer::Render(kvp::HDC dc, std::int32_t x, std::int32_t y) {
  if (!m_pBitmap || !dc) return;
  gp::GpGraphics* g = nullptr;
  if (gp::create_from_hdc(dc, &g) != gp::Ok || !g) return;
  const float w = static_cast<float>(gp::image_width(m_pBitmap));
  const float h = static_cast<float>(gp::image_height(m_pBitmap));
  // Source and target have the same size, so the snapshot is drawn unscaled at x, y; m_rcControl
  // plays no part.
  gp::draw_image_rect_rect(g, m_pBitmap, gp::RectF{static_cast<float>(x), static_cast<float>(y), w, h},
                           gp::RectF{0, 0, w, h}, gp::UnitPixel, nullptr);
  gp::delete_graphics(g);
}

void CKVInkPictContainer::Attach() {
  if (!m_pInkPictureControl) return;
  // The snapshot is refreshed before AttachHelper is given the container's picture and ink.
  m_pInkPictureControl->UpdateContainer();
  m_pInkPictureControl->AttachHelper(m_pPicture, m_pInk);
}

// May run repeatedly, from Update and again from the destructor, because the members are nulled.
// The image is disposed of before the bitmap it was made from, and the palette is only forgotten,
// as it came from the control's picture.
void CKVInkPictContainer::CleanUp() {
  if (m_pBitmap) gp::dispose_image(m_pBitmap);
  if (m_hBitmap) kvp::gdi::delete_object(m_hBitmap);
  m_pBitmap = nullptr;
  m_hBitmap = nullptr;
  m_hPalette = nullptr;
}
