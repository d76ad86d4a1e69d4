// The image record and its loaders: name preparation, library entries and
// files read whole, the BMP reader (RLE, OS/2 headers) with every length and
// count checked against the bytes present, PNG pictures through the second
// drawing interface, and enhanced metafiles with their natural size.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/files/osfile.h"
#include "base/image/image_internal.h"
#include "base/image/osimage.h"
#include "base/libfile/lmi.h"
#include "base/libsession/libsession.h"
#include "base/strings/kvstgstr.h"
#include "platform/file/file.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/gpimage.h"
#include "platform/gdi/metafile.h"
#include "platform/gdi/syscolor.h"

namespace kvshared::image {
namespace {

using kvp::gdi::BitmapInfoHeader;

// Fills OS_IMAGE records from library entries, files or memory, and frees them again. Both create
// functions start from a zeroed record. osImageCreate loads by name: the extension picks a
// decoder, and reading the data as a BMP is the fallback. osImageCreateMemory instead tries one
// decoder after another on the same bytes. Whole reads arrive as a Block that has to be freed
// after decoding. osImageDestroy decides what to release from the kind and the handles in the
// record, so a loader must set these only for things it hands over.
std::uint16_t rd16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t rd32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Reads what is left of an open entry.
bool read_open_entry(kvstg_context* ctx, kvstg_pool* pool, LmiLibrary* lib, Block* out) {
  // The entry's length is not asked for beforehand, so the pieces are gathered here and copied
  // into one storage block at the end.
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint8_t> piece(16384);
  for (;;) {
    const std::int32_t n = LMI_ReadEntry(lib, piece.data(), static_cast<std::uint32_t>(piece.size()));
    if (n < 0) return false;
    if (n == 0) break;
    // Tested before the piece is added, so the total never passes kMaxPixelBytes and fits the
    // 32-bit size of a Block.
    if (bytes.size() + static_cast<std::size_t>(n) > kMaxPixelBytes) return false;
    bytes.insert(bytes.end(), piece.begin(), piece.begin() + n);
  }
  // An entry without bytes counts as a failed read, so a true result comes with at least one byte.
  if (bytes.empty()) return false;
  auto* data = static_cast<std::uint8_t*>(kvstg_alc(ctx, static_cast<std::uint32_t>(bytes.size()), pool));
  if (!data) return false;
  std::memcpy(data, bytes.data(), bytes.size());
  out->data = data;
  out->size = static_cast<std::uint32_t>(bytes.size());
  return true;
}

// Counts up to the null pointer that ends the list; a null list counts as empty.
std::size_t list_length(const char16_t** libraries) {
  std::size_t n = 0;
  if (libraries) {
    while (libraries[n]) ++n;
  }
  return n;
}

// Opens the entry for reading; the library that holds it, or null.
LmiLibrary* open_library_entry(kvstg_context* ctx, const char16_t* name, const char16_t** libraries,
                               ob_this* session) {
  if (!name || !*name || !libraries) return nullptr;
  const std::size_t count = list_length(libraries);
  if (count == 0) return nullptr;
  kvstg_context* sessionCtx = session ? kvshared::libsession::session_storage(session) : nullptr;
  // With a session and two or more names the session's own search is used and the names in the
  // list are not passed on. A single name is opened directly, through the session if there is one.
  if (session && count >= 2) {
    return LMI_SearchForRuntimeLibrary(session, sessionCtx, name, LMI_MODE_READ, nullptr);
  }
  for (std::size_t i = 0; i < count; ++i) {
    LmiLibrary* lib = session ? LMI_OpenRuntimeLibrary(session, sessionCtx, libraries[i])
                              : LMI_OpenLibrary(ctx, libraries[i], LMI_MODE_READ, 16384);
    if (!lib) continue;
    // On success the library is returned with the entry still open, so the caller must close the
    // entry first and then the library. A library without the entry is closed here before the next
    // one is tried.
    if (LMI_OpenEntry(lib, name, LMI_MODE_READ, nullptr) == 0) return lib;
    LMI_CloseLibrary(lib);
  }
  return nullptr;
}

}  // namespace

bool read_library_entry(kvstg_context* ctx, kvstg_pool* pool, const char16_t* name, const char16_t** libraries,
                        ob_this* session, Block* out) {
  *out = Block{};
  LmiLibrary* lib = open_library_entry(ctx, name, libraries, session);
  if (!lib) return false;
  // The result is kept until both handles are closed, so a failed read releases them as well.
  const bool ok = read_open_entry(ctx, pool, lib, out);
  LMI_CloseEntry(lib);
  LMI_CloseLibrary(lib);
  return ok;
}

bool read_file(kvstg_context* ctx, kvstg_pool* pool, const char16_t* name, Block* out) {
  *out = Block{};
  if (!name || !*name) return false;
  OS_FILE f{};
  if (!osFileOpenRead(ctx, pool, &f, name, 0)) return false;
  const std::uint32_t size = osFileSize(&f);
  bool ok = size > 0 && size <= kMaxPixelBytes;
  std::uint8_t* data = nullptr;
  if (ok) {
    data = static_cast<std::uint8_t*>(kvstg_alc(ctx, size, pool));
    // A short read counts as failure: the block is handed out only when the whole size reported
    // for the file has arrived.
    ok = data && osFileRead(&f, data, size) == size;
  }
  osFileClose(&f, 0);
  if (!ok) {
    if (data) kvstg_fee(ctx, data);
    return false;
  }
  out->data = data;
  out->size = size;
  return true;
}

bool has_extension(const char16_t* name, const char16_t* ext) {
  if (!name) return false;
  const char16_t* dot = nullptr;
  for (const char16_t* p = name; *p; ++p) {
    // The last point wins: "a.old.BMP" gives "BMP", which matches u"bmp". A point in a folder name
    // does no harm, because the separator after it spoils the match.
    if (*p == u'.') dot = p;
  }
  if (!dot) return false;
  const char16_t* a = dot + 1;
  for (; *a && *ext; ++a, ++ext) {
    // Only A to Z are folded, and only on the name's side, so the extension passed in has to be
    // lower case.
    const char16_t c = (*a >= u'A' && *a <= u'Z') ? static_cast<char16_t>(*a + 32) : *a;
    if (c != *ext) return false;
  }
  // Both texts must end together; "a.jpeg" does not match u"jpg", nor "a.bm" u"bmp".
  return *a == 0 && *ext == 0;
}

kvp::HDC bitmap_target(kvp::HDC hdc, bool* own) {
  *own = false;
  const std::uint32_t type = kvp::gdi::get_object_type(hdc);
  // A null hdc also gets a screen DC. The caller passes own back to release_target, which deletes
  // only a DC created here.
  if (!hdc || type == kvp::OBJ_METADC || type == kvp::OBJ_ENHMETADC ||
      kvp::gdi::get_device_caps(hdc, kvp::TECHNOLOGY) == kvp::DT_METAFILE) {
    *own = true;
    return kvp::gdi::create_dc(u"DISPLAY", nullptr, nullptr, nullptr);
  }
  return hdc;
}

void release_target(kvp::HDC hdc, bool own) {
  if (own && hdc) kvp::gdi::delete_dc(hdc);
}

kvp::HBITMAP device_bitmap(kvp::HDC hdc, const BitmapInfoHeader* header, const void* bits, kvp::HPALETTE palette) {
  bool own = false;
  kvp::HDC target = bitmap_target(hdc, &own);
  kvp::HPALETTE old = nullptr;
  if (palette) {
    // The palette must be in the DC before the bitmap is made, since the colours are matched
    // against it.
    old = kvp::gdi::select_palette(target, palette, false);
    kvp::gdi::realize_palette(target);
  }
  kvp::HBITMAP bm = kvp::gdi::create_di_bitmap(target, header, kvp::CBM_INIT, bits,
                                               reinterpret_cast<const kvp::gdi::BitmapInfo*>(header),
                                               kvp::DIB_RGB_COLORS);
  // The old palette goes back before the DC is released; callers delete the new one later, and it
  // should not be selected in a DC by then.
  if (palette) kvp::gdi::select_palette(target, old, false);
  release_target(target, own);
  return bm;
}

Decoders& decoders() {
  // Built on the first call and returned by reference, so replacing an entry changes every later
  // load. The loaders test an entry for null before they call it.
  static Decoders d{osGifDecode, osJpegDecode, osMetaFileFromMemory, osMetaFileFromFile, osMetaFileDraw, free_wmf};
  return d;
}

namespace {

// ---- The bitmap reader ----------------------------------------------------------

std::uint64_t dib_stride(std::uint32_t bits, std::int64_t width) {
  // Rows are padded to whole 32-bit units: 10 pixels at 24 bits are 240 bits, (240 + 31) / 32 = 8
  // units, so 32 bytes.
  return ((static_cast<std::uint64_t>(bits) * static_cast<std::uint64_t>(width) + 31) / 32) * 4;
}

// Where the bytes came from. read_bmp handles File and Library alike; Memory skips the step that
// corrects a pixel length given too small.
enum class Source { File, Library, Memory };

// Reads a BMP from its bytes into the record. Every count and length is
// checked against the bytes present before it is used.
bool read_bmp(kvstg_context* ctx, kvstg_pool* pool, kvp::HDC hdc, const std::uint8_t* p, std::uint32_t n,
              OS_IMAGE* image, Source source) {
  // The 14 bytes are the BMP file header; the value compared is "BM" read with the low byte first.
  if (!p || n < 14 || rd16(p) != 0x4D42) return false;
  const std::uint32_t fileSize = rd32(p + 2);
  const std::uint32_t offset = rd32(p + 10);
  // The header and colour table lie between the file header and the pixels.
  if (offset < 14 + 12 || offset > n) return false;
  // At least 12 bytes, by the test above, so the fields of the short header can be read without
  // another check. The 40-byte form tests again for itself.
  const std::uint32_t headerBytes = offset - 14;
  const std::uint8_t* h = p + 14;
  const std::uint32_t headerSize = rd32(h);
  std::int64_t width, height;
  std::uint32_t bitCount, compression = kvp::BI_RGB, clrUsed = 0, sizeImage = 0, clrImportant = 0;
  std::uint16_t planes;
  std::int32_t xppm = 0, yppm = 0;
  if (headerSize == 40) {
    if (headerBytes < 40) return false;
    // Read as signed: a negative height means the rows are stored from the top down. The 12-byte
    // header has unsigned 16-bit sides, so its height is never negative.
    width = static_cast<std::int32_t>(rd32(h + 4));
    height = static_cast<std::int32_t>(rd32(h + 8));
    planes = rd16(h + 12);
    bitCount = rd16(h + 14);
    compression = rd32(h + 16);
    sizeImage = rd32(h + 20);
    xppm = static_cast<std::int32_t>(rd32(h + 24));
    yppm = static_cast<std::int32_t>(rd32(h + 28));
    clrUsed = rd32(h + 32);
    clrImportant = rd32(h + 36);
  } else if (headerSize == 12) {
    width = rd16(h + 4);
    height = rd16(h + 6);
    planes = rd16(h + 8);
    bitCount = rd16(h + 10);
  } else {
    return false;
  }
  switch (bitCount) {
    case 1: case 4: case 8: case 16: case 24: case 32: break;
    default: return false;
  }
  // Each compression is tied to its bit counts: RLE8 to 8, RLE4 to 4, bit fields to 16 or 32. A
  // 12-byte header has no such field and keeps BI_RGB.
  const bool compressionFits = compression == kvp::BI_RGB || (compression == kvp::BI_RLE8 && bitCount == 8) ||
                               (compression == kvp::BI_RLE4 && bitCount == 4) ||
                               (compression == kvp::BI_BITFIELDS && (bitCount == 16 || bitCount == 32));
  if (!compressionFits) return false;
  // The 64-bit type matters here: the lowest 32-bit height, -2147483648, can be negated without
  // overflow and is then refused as too large.
  const std::int64_t rows = height < 0 ? -height : height;
  if (width <= 0 || rows == 0 || width > kMaxSide || rows > kMaxSide) return false;
  const std::uint64_t computed = dib_stride(bitCount, width) * static_cast<std::uint64_t>(rows);
  // Two permitted sides can still be too much together: 8192 x 8192 at 32 bits is exactly 256 MB
  // and passes, one more row does not. Later casts of this size to 32 bits depend on the limit.
  if (computed > kMaxPixelBytes) return false;

  // The colour table: at most 2 ^ bit count entries, 256 at most, inside the header area.
  const std::uint32_t maxColours = bitCount <= 8 ? (1u << bitCount) : 256u;
  std::uint32_t colours, tableBytes;
  if (headerSize == 40) {
    // Bounding the count first also keeps colours * 4 from overflowing 32 bits.
    if (clrUsed > maxColours) return false;
    // A count of 0 means the full table up to 8 bits: at 8 bits 256 entries, 1024 bytes, so the
    // header area must hold 1064. Above 8 bits it means no table.
    colours = clrUsed ? clrUsed : (bitCount <= 8 ? (1u << bitCount) : 0);
    // With bit fields, three 4-byte colour masks follow the header; they are counted and copied
    // with the table.
    tableBytes = colours * 4 + (compression == kvp::BI_BITFIELDS ? 12 : 0);
    if (40 + tableBytes > headerBytes) return false;
  } else {
    colours = bitCount <= 8 ? (1u << bitCount) : 0;
    // Entries after a 12-byte header take three bytes, so 256 colours need 768 bytes instead of
    // 1024.
    tableBytes = colours * 3;
    if (12 + tableBytes > headerBytes) return false;
  }

  // The pixel length.
  std::uint64_t length;
  const std::uint64_t present = n - offset;
  // The file size is not used when it would put the end of the file before the pixels, for
  // instance when it is 0; the length then follows from the picture's sides.
  if (headerSize == 12 || fileSize < offset) {
    length = computed;
  } else {
    length = fileSize - offset;
    if (source != Source::Memory) {
      if (sizeImage == 0) sizeImage = static_cast<std::uint32_t>(computed);
      if (computed > length) {
        // The computed size is asked for; getting exactly the length the
        // file header gives is accepted too (compressed data).
        length = present >= computed ? computed : (present == length ? length : 0);
      }
    }
  }
  if (length == 0 || length > present) return false;
  const bool rle = compression == kvp::BI_RLE4 || compression == kvp::BI_RLE8;
  // Uncompressed rows must all be there: the conversion reads them whole.
  if (!rle && length < computed) {
    if (present < computed) return false;
    length = computed;
  }

  // The 40-byte header and its table, as the record keeps them.
  const std::uint32_t infoSize = 40 + (headerSize == 40 ? tableBytes : colours * 4);
  auto* info = static_cast<std::uint8_t*>(kvstg_alc(ctx, infoSize, pool));
  auto* bits = static_cast<std::uint8_t*>(kvstg_alc(ctx, static_cast<std::uint32_t>(length), pool));
  // Both blocks are requested before the test, so either may be the one that is missing.
  if (!info || !bits) {
    if (info) kvstg_fee(ctx, info);
    if (bits) kvstg_fee(ctx, bits);
    return false;
  }
  std::memset(info, 0, infoSize);
  auto* bih = reinterpret_cast<BitmapInfoHeader*>(info);
  bih->biSize = 40;
  bih->biWidth = static_cast<std::int32_t>(width);
  bih->biHeight = static_cast<std::int32_t>(height);
  bih->biPlanes = planes;
  bih->biBitCount = static_cast<std::uint16_t>(bitCount);
  if (headerSize == 40) {
    bih->biCompression = compression;
    // Compressed data are decoded within the bytes kept.
    bih->biSizeImage = rle ? static_cast<std::uint32_t>(length) : sizeImage;
    bih->biXPelsPerMeter = xppm;
    bih->biYPelsPerMeter = yppm;
    bih->biClrUsed = clrUsed;
    bih->biClrImportant = clrImportant;
    std::memcpy(info + 40, h + 40, tableBytes);
  } else {
    // Widens each entry from three to four bytes, keeping the order blue, green, red: entry 2
    // moves from h + 18 to info + 48. The fourth byte is already 0.
    for (std::uint32_t i = 0; i < colours; ++i) {
      info[40 + i * 4] = h[12 + i * 3];
      info[40 + i * 4 + 1] = h[12 + i * 3 + 1];
      info[40 + i * 4 + 2] = h[12 + i * 3 + 2];
    }
  }
  std::memcpy(bits, p + offset, static_cast<std::size_t>(length));

  // Has to come after the table is copied, because the palette is read from the bytes behind this
  // header.
  kvp::HPALETTE palette = osDibPalette(ctx, pool, bih);
  kvp::HBITMAP bm = device_bitmap(hdc, bih, bits, palette);
  // Nothing has been stored in the image up to here, so after a failure the same record can be
  // given to the next decoder.
  if (!bm) {
    if (palette) kvp::gdi::delete_object(palette);
    kvstg_fee(ctx, info);
    kvstg_fee(ctx, bits);
    return false;
  }
  image->bitmap = bm;
  image->naturalWidth = bih->biWidth;
  // The natural height is the count of rows without a sign, while biHeight in the kept header
  // stays negative for a top-down picture.
  image->naturalHeight = static_cast<std::int32_t>(rows);
  image->palette = palette;
  // The device bitmap has its own pixels, so the DIB can go at once; header and bits in the record
  // then stay null.
  if (image->flags & OSIMG_DISCARD_DIB) {
    kvstg_fee(ctx, info);
    kvstg_fee(ctx, bits);
  } else {
    image->header = bih;
    image->bits = bits;
  }
  return true;
}

// Takes over the block: it is freed whether or not the picture could be read, so the caller must
// not free it again.
bool read_bmp_block(kvstg_context* ctx, kvstg_pool* pool, kvp::HDC hdc, const Block& b, OS_IMAGE* image,
                    Source source) {
  const bool ok = read_bmp(ctx, pool, hdc, b.data, b.size, image, source);
  if (b.data) kvstg_fee(ctx, b.data);
  return ok;
}

// ---- PNG pictures -----------------------------------------------------------------------

bool png_finish(kvp::gdiplus::GpBitmap* bitmap, OS_IMAGE* image) {
  // Takes over the bitmap: on failure it is disposed of here, on success it moves to image->object
  // and lives until osImageDestroy.
  if (!bitmap) return false;
  kvp::COLORREF back = image->colour & 0xFFFFFF;
  // The colour fills in behind transparent parts. 0 stands for no colour chosen, so a request for
  // black also gives the window colour.
  if (back == 0) back = kvp::gdi::get_sys_color(kvp::COLOR_WINDOW);
  kvp::HBITMAP hb = nullptr;
  if (kvp::gdiplus::create_hbitmap(bitmap, kvp::gdiplus::argb_of(back), &hb) != kvp::gdiplus::Ok) {
    kvp::gdiplus::dispose_bitmap(bitmap);
    return false;
  }
  image->kind = OSIMG_KIND_GDIPLUS;
  image->bitmap = hb;
  image->naturalWidth = static_cast<std::int32_t>(kvp::gdiplus::bitmap_width(bitmap));
  image->naturalHeight = static_cast<std::int32_t>(kvp::gdiplus::bitmap_height(bitmap));
  image->object = bitmap;
  return true;
}

void png_session(OS_IMAGE* image) {
  // Started at most once per record, before any other call into the drawing interface. The token
  // stays in the record even if the picture fails, and osImageDestroy ends the session.
  if (!image->gdiplusToken) kvp::gdiplus::startup(&image->gdiplusToken);
}

bool png_from_bytes(const std::uint8_t* data, std::uint32_t size, OS_IMAGE* image) {
  png_session(image);
  return png_finish(kvp::gdiplus::bitmap_from_stream(data, size), image);
}

bool png_from_file(const char16_t* name, OS_IMAGE* image) {
  png_session(image);
  std::u16string path = name;
  // A path found by the search is used only below 260 characters; otherwise the name is tried as
  // given.
  if (auto found = kvp::file::search_path(name); found && found->size() < 260) path = *found;
  return png_finish(kvp::gdiplus::bitmap_from_file(path.c_str()), image);
}

// ---- Metafiles -------------------------------------------------------------------------------

OS_METAFILE* new_metafile(kvstg_context* ctx, kvstg_pool* pool) {
  auto* m = static_cast<OS_METAFILE*>(kvstg_alc(ctx, sizeof(OS_METAFILE), pool));
  if (m) std::memset(m, 0, sizeof *m);
  return m;
}

bool emf_from_file(kvstg_context* ctx, kvstg_pool* pool, const char16_t* name, OS_IMAGE* image) {
  kvp::HENHMETAFILE emf = kvp::gdi::get_enh_meta_file(name);
  if (!emf) return false;
  OS_METAFILE* m = new_metafile(ctx, pool);
  if (!m) {
    kvp::gdi::delete_enh_meta_file(emf);
    return false;
  }
  m->handle = emf;
  // The natural size: the header's frame (0.01 mm) at the screen's pixels per inch.
  kvp::gdi::EnhMetaHeader eh{};
  // Used when the header cannot be read or its frame is empty.
  std::int32_t w = 50, h = 50;
  if (kvp::gdi::get_enh_meta_file_header(emf, sizeof eh, &eh)) {
    const double dpi = kvp::gdi::display_settings().dpi;
    const double fw = static_cast<double>(eh.rclFrame.right) - eh.rclFrame.left;
    const double fh = static_cast<double>(eh.rclFrame.bottom) - eh.rclFrame.top;
    if (fw > 0 && fh > 0) {
      // 2540 units of 0.01 mm make an inch: a frame 10160 wide at 96 dpi gives 10160 * 96 / 2540 =
      // 384 pixels. The upper limit is applied before the cast, so a huge frame cannot overflow
      // the integer; the lower one keeps the side at 1 or more.
      w = std::max(1, static_cast<std::int32_t>(std::min(fw * dpi / 2540.0 + 0.5, static_cast<double>(kMaxSide))));
      h = std::max(1, static_cast<std::int32_t>(std::min(fh * dpi / 2540.0 + 0.5, static_cast<double>(kMaxSide))));
    }
  }
  m->pixelWidth = w;
  m->pixelHeight = h;
  image->metafile = m;
  image->flags |= OSIMG_METAFILE;
  image->kind = OSIMG_KIND_EMF;
  image->naturalWidth = w;
  image->naturalHeight = h;
  return true;
}

// Called only after a decoder has succeeded, as the natural size is copied from what it left in
// the metafile record. The image then owns that record.
void take_wmf(OS_IMAGE* image, OS_METAFILE* m) {
  image->metafile = m;
  image->flags |= OSIMG_METAFILE;
  image->kind = OSIMG_KIND_WMF;
  image->naturalWidth = m->pixelWidth;
  image->naturalHeight = m->pixelHeight;
}

void free_metafile(OS_IMAGE* image) {
  OS_METAFILE* m = image->metafile;
  if (!m) return;
  // The kind tells which sort of handle the record holds, so kind and metafile have to be set
  // together. The record itself is freed afterwards in both cases.
  if (image->kind == OSIMG_KIND_EMF) {
    if (m->handle) kvp::gdi::delete_enh_meta_file(m->handle);
  } else if (decoders().wmfFree) {
    decoders().wmfFree(m);
  }
  kvstg_fee(image->context, m);
  image->metafile = nullptr;
}

// ---- Loading by name ------------------------------------------------------------------------

std::int32_t classify(const char16_t* name) {
  // Goes by the name alone. An unknown extension, or none, is no error: load then tries the data
  // as a BMP.
  if (has_extension(name, u"bmp") || has_extension(name, u"rle")) return OSIMG_KIND_BITMAP;
  if (has_extension(name, u"wmf")) return OSIMG_KIND_WMF;
  if (has_extension(name, u"gif")) return OSIMG_KIND_GIF;
  if (has_extension(name, u"jpg") || has_extension(name, u"jpeg")) return OSIMG_KIND_JPEG;
  if (has_extension(name, u"emf")) return OSIMG_KIND_EMF;
  if (has_extension(name, u"png")) return OSIMG_KIND_GDIPLUS;
  return OSIMG_KIND_UNKNOWN;
}

// Tries the decoder for the extension first, on the library entry and then on the file, and falls
// through to the BMP reader when that fails. So a BMP stored under a name ending in .gif can still
// be loaded.
bool load(kvstg_context* ctx, kvstg_pool* pool, kvp::HDC hdc, const char16_t* name, OS_IMAGE* image,
          const char16_t** libraries, ob_this* session, bool libraryOnly) {
  image->context = ctx;
  image->pool = pool;
  image->kind = OSIMG_KIND_BITMAP;
  if (!name || !*name) return false;
  char16_t buf[260];
  std::size_t len = 0;
  // Works on a copy of at most 259 characters, because the name is trimmed in place; anything
  // longer is cut off.
  while (name[len] && len < 259) {
    buf[len] = name[len];
    ++len;
  }
  buf[len] = 0;
  kvstg_str_trim_right(buf, 0);
  if (!buf[0] || buf[0] == u' ') return false;
  const std::int32_t kind = classify(buf);
  Block b;

  if (kind == OSIMG_KIND_WMF) {
    if (OS_METAFILE* m = new_metafile(ctx, pool)) {
      bool ok = false;
      if (decoders().wmfMemory && read_library_entry(ctx, pool, buf, libraries, session, &b)) {
        // The decoder only borrows the bytes; the block is freed whatever it returns. The next
        // read clears b first, so the old pointer is not used again.
        ok = decoders().wmfMemory(m, hdc, b.data, b.size) != 0;
        kvstg_fee(ctx, b.data);
      }
      if (!ok && !libraryOnly && decoders().wmfFile) ok = decoders().wmfFile(m, hdc, buf) != 0;
      if (ok) {
        take_wmf(image, m);
        return true;
      }
      // Reached only when no source gave a metafile; after take_wmf the record belongs to the
      // image.
      kvstg_fee(ctx, m);
    }
  } else if (kind == OSIMG_KIND_EMF) {
    if (emf_from_file(ctx, pool, buf, image)) return true;
  } else if (kind == OSIMG_KIND_GIF || kind == OSIMG_KIND_JPEG) {
    if (DecodeFn decode = kind == OSIMG_KIND_GIF ? decoders().gif : decoders().jpeg) {
      if (read_library_entry(ctx, pool, buf, libraries, session, &b)) {
        const bool ok = decode(ctx, pool, hdc, b.data, b.size, image) != 0;
        kvstg_fee(ctx, b.data);
        if (ok) return true;
      }
      if (!libraryOnly && read_file(ctx, pool, buf, &b)) {
        const bool ok = decode(ctx, pool, hdc, b.data, b.size, image) != 0;
        kvstg_fee(ctx, b.data);
        if (ok) return true;
      }
    }
  } else if (kind == OSIMG_KIND_GDIPLUS) {
    if (read_library_entry(ctx, pool, buf, libraries, session, &b)) {
      const bool ok = png_from_bytes(b.data, b.size, image);
      kvstg_fee(ctx, b.data);
      if (ok) return true;
    }
    if (!libraryOnly && png_from_file(buf, image)) return true;
  }
  // read_bmp_block runs only after a successful read and frees the block itself, so a failure here
  // leaves nothing to release.
  if (libraries && libraries[0] && read_library_entry(ctx, pool, buf, libraries, session, &b) &&
      read_bmp_block(ctx, pool, hdc, b, image, Source::Library)) {
    return true;
  }
  // With libraryOnly, a name ending in .bmp may still be read as a plain file; .rle and every
  // other name stop here.
  if (libraryOnly && !(kind == OSIMG_KIND_BITMAP && has_extension(buf, u"bmp"))) return false;
  return read_file(ctx, pool, buf, &b) && read_bmp_block(ctx, pool, hdc, b, image, Source::File);
}

OS_IMAGE* new_record(const OS_IMAGE_PARMS* parms) {
  // The check has to come first, since new_image_record reads the parameters without testing them.
  if (!parms || !parms->context) return nullptr;
  return new_image_record(parms);
}

void apply_natural_size(OS_IMAGE* image) {
  if (image->flags & OSIMG_NATURAL_SIZE) {
    // Replaces the size asked for, so it may run only after a loader has filled in the natural
    // size.
    image->width = image->naturalWidth;
    image->height = image->naturalHeight;
  }
}

}  // namespace

OS_IMAGE* new_image_record(const OS_IMAGE_PARMS* parms) {
  auto* image = static_cast<OS_IMAGE*>(kvstg_alc(parms->context, sizeof(OS_IMAGE), parms->pool));
  if (!image) return nullptr;
  // osImageDestroy relies on these zeros: it may be given a record whose loading failed at any
  // step, and it skips each handle that is still null.
  std::memset(image, 0, sizeof *image);
  image->context = parms->context;
  image->pool = parms->pool;
  image->flags = parms->flags;
  image->colour = parms->colour;
  image->width = parms->width;
  image->height = parms->height;
  image->valueA = parms->valueA;
  image->valueB = parms->valueB;
  return image;
}

}  // namespace kvshared::image

using namespace kvshared::image;

extern "C" {

std::uint16_t osDibColorCount(const kvp::gdi::BitmapInfoHeader* header) {
  if (!header) return 0;
  if (header->biSize == 12) {
    // The short header has 16-bit fields after its 4-byte size, so element 5, at byte 10, is the
    // bit count.
    const std::uint16_t bits = reinterpret_cast<const std::uint16_t*>(header)[5];
    return bits == 1 ? 2 : bits == 4 ? 16 : bits == 8 ? 256 : 0;
  }
  // Only the low 16 bits count, as the result is 16 bits wide. If they are 0 the bit count
  // decides.
  if (header->biClrUsed & 0xFFFF) return static_cast<std::uint16_t>(header->biClrUsed & 0xFFFF);
  switch (header->biBitCount) {
    case 1: return 2;
    case 4: return 16;
    case 8: return 256;
    default: return 0;
  }
}

kvp::HPALETTE osDibPalette(kvstg_context*, kvstg_pool*, const kvp::gdi::BitmapInfoHeader* header) {
  if (!header || header->biSize != 40) return nullptr;
  const std::uint16_t count = osDibColorCount(header);
  // Four bytes for the version and count, then four per entry: 16 colours take 68 bytes. Without a
  // table there is room for the 256 entries made below.
  std::vector<std::uint8_t> storage(4 + 4 * static_cast<std::size_t>(count ? count : 256));
  auto* lp = reinterpret_cast<kvp::gdi::LogPalette*>(storage.data());
  lp->palVersion = 0x300;
  if (count) {
    const auto* table = reinterpret_cast<const std::uint8_t*>(header) + 40;
    lp->palNumEntries = count;
    for (std::uint16_t i = 0; i < count; ++i) {
      // Table entries are blue first and palette entries red first, hence the reversed order.
      lp->palPalEntry[i] = {table[i * 4 + 2], table[i * 4 + 1], table[i * 4], 0};
    }
  } else if (header->biBitCount == 24) {
    lp->palNumEntries = 256;
    for (int i = 0; i < 256; ++i) {
      // A fixed mix of 8 reds, 8 greens and 4 blues for pictures without a table. Entry 77 gives
      // red 32 * 5 = 160, green 32 * 1 = 32 and blue 64 * 1 = 64.
      lp->palPalEntry[i] = {static_cast<std::uint8_t>(32 * (i % 8)), static_cast<std::uint8_t>(32 * ((i / 8) % 8)),
                            static_cast<std::uint8_t>(64 * (i / 64)), 0};
    }
  } else {
    // No palette, for example at 16 or 32 bits without a table. Callers go on with null, and
    // device_bitmap then selects nothing.
    return nullptr;
  }
  return kvp::gdi::create_palette(lp);
}

// The unnamed parameters are accepted but have no effect on loading.
std::int32_t osLoadPicture(kvstg_context* ctx, kvstg_pool* pool, kvp::HDC hdc, const char16_t* name, OS_IMAGE* image,
                           const char16_t** libraries, const char16_t*, std::int32_t, std::int32_t, ob_this* session,
                           std::int32_t libraryOnly) {
  if (!image) return 0;
  return load(ctx, pool, hdc, name, image, libraries, session, libraryOnly != 0) ? 1 : 0;
}

std::int32_t osLoadPictureMemory(kvstg_context* ctx, kvstg_pool* pool, kvp::HDC hdc, const void* data,
                                 OS_IMAGE* image, std::uint32_t size) {
  if (!image) return 0;
  // The pixels are copied, so the data stay with the caller. Null data are passed with size 0 and
  // refused.
  return read_bmp(ctx, pool, hdc, static_cast<const std::uint8_t*>(data), data ? size : 0, image, Source::Memory)
             ? 1
             : 0;
}

OS_IMAGE* osImageCreate(const OS_IMAGE_PARMS* parms) {
  OS_IMAGE* image = new_record(parms);
  if (!image) return nullptr;
  bool ok = osLoadPicture(parms->context, parms->pool, parms->hdc, parms->name, image, parms->libraries,
                          parms->managerName, parms->valueA, parms->valueB, parms->session, 0) != 0;
  // Second try under the name the resolver gives. No libraries are passed this time, so only files
  // are searched.
  if (!ok && parms->resolver && parms->name) {
    char16_t resolved[260] = {};
    if (parms->resolver->ResolveName(parms->name, resolved, 260) >= 0) {
      // Ends the text even if the resolver filled the whole buffer.
      resolved[259] = 0;
      ok = osLoadPicture(parms->context, parms->pool, parms->hdc, resolved, image, nullptr, parms->managerName,
                         parms->valueA, parms->valueB, parms->session, 0) != 0;
    }
  }
  if (!ok) {
    osImageDestroy(image);
    return nullptr;
  }
  apply_natural_size(image);
  return image;
}

OS_IMAGE* osImageCreateMemory(const OS_IMAGE_PARMS* parms, const void* data, std::uint32_t size) {
  OS_IMAGE* image = new_record(parms);
  if (!image) return nullptr;
  kvstg_context* ctx = parms->context;
  kvstg_pool* pool = parms->pool;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  // The size tests below then also keep null data away from the other decoders.
  if (!data) size = 0;
  bool ok = osLoadPictureMemory(ctx, pool, parms->hdc, data, image, size) != 0;
  if (!ok && decoders().wmfMemory && size) {
    OS_METAFILE* m = new_metafile(ctx, pool);
    if (m && decoders().wmfMemory(m, parms->hdc, data, size)) {
      take_wmf(image, m);
      ok = true;
    } else if (m) {
      kvstg_fee(ctx, m);
    }
  }
  if (!ok && decoders().gif && size) ok = decoders().gif(ctx, pool, parms->hdc, data, size, image) != 0;
  if (!ok && decoders().jpeg && size) ok = decoders().jpeg(ctx, pool, parms->hdc, data, size, image) != 0;
  // PNG comes last and is tried only if the bytes after the first spell its name; the size test
  // allows those reads.
  if (!ok && size >= 4 && bytes[1] == 'P' && bytes[2] == 'N' && bytes[3] == 'G') {
    ok = png_from_bytes(bytes, size, image);
  }
  if (!ok) {
    osImageDestroy(image);
    return nullptr;
  }
  apply_natural_size(image);
  // A requested size is applied to the bitmap itself here, not when loading by name. If width or
  // height is 0, osPictureSize returns null and the bitmap stays as it was.
  if (image->kind == OSIMG_KIND_BITMAP && !(image->flags & OSIMG_NATURAL_SIZE) && image->bitmap) {
    kvp::HBITMAP sized = osPictureSize(parms->hdc, image->bitmap, static_cast<std::uint16_t>(image->width),
                                       static_cast<std::uint16_t>(image->height));
    if (sized) {
      kvp::gdi::delete_object(image->bitmap);
      image->bitmap = sized;
    }
  }
  return image;
}

std::int32_t osImageDestroy(OS_IMAGE* image) {
  if (!image) return 0;
  // Read out now because the last call frees the record that holds it.
  kvstg_context* ctx = image->context;
  if (image->kind == OSIMG_KIND_WMF || image->kind == OSIMG_KIND_EMF) free_metafile(image);
  if (image->kind == OSIMG_KIND_GDIPLUS) {
    kvp::gdiplus::dispose_bitmap(static_cast<kvp::gdiplus::GpBitmap*>(image->object));
    // Cleared so that the general delete of image->object further down does not touch a bitmap
    // already disposed of.
    image->object = nullptr;
  }
  // Must follow the disposal above: the drawing interface's objects have to be gone before its
  // session ends.
  if (image->gdiplusToken) kvp::gdiplus::shutdown(image->gdiplusToken);
  if (image->bitmap) kvp::gdi::delete_object(image->bitmap);
  if (image->object) kvp::gdi::delete_object(image->object);
  if (image->bits) kvstg_fee(ctx, image->bits);
  if (image->header) kvstg_fee(ctx, image->header);
  if (image->palette) kvp::gdi::delete_object(image->palette);
  for (OS_IMAGE_FRAME* f = image->firstFrame; f;) {
    // The link is saved first, since the frame holding it is freed below.
    OS_IMAGE_FRAME* next = f->next;
    if (f->bits) kvstg_fee(ctx, f->bits);
    if (f->header) kvstg_fee(ctx, f->header);
    if (f->bitmap) kvp::gdi::delete_object(f->bitmap);
    if (f->mask) kvp::gdi::delete_object(f->mask);
    kvstg_fee(ctx, f);
    f = next;
  }
  return static_cast<std::int32_t>(kvstg_fee(ctx, image));
}

// The result is a new bitmap that the caller must delete; the one passed in is left alone.
kvp::HBITMAP osPictureSize(kvp::HDC hdc, kvp::HBITMAP bitmap, std::uint16_t width, std::uint16_t height) {
  if (!bitmap || width == 0 || height == 0) return nullptr;
  kvp::gdi::BitmapDesc d{};
  if (!kvp::gdi::get_object(bitmap, sizeof d, &d)) return nullptr;
  // A bitmap of the source's format at the new size, the picture stretched into it.
  kvp::HBITMAP out = kvp::gdi::create_bitmap(width, height, d.bmPlanes, d.bmBitsPixel, nullptr);
  if (!out) return nullptr;
  kvp::HDC src = kvp::gdi::create_compatible_dc(hdc);
  kvp::HDC dst = kvp::gdi::create_compatible_dc(hdc);
  kvp::HGDIOBJ os = kvp::gdi::select_object(src, bitmap);
  kvp::HGDIOBJ od = kvp::gdi::select_object(dst, out);
  // This mode drops surplus rows and columns when shrinking instead of combining their bits.
  kvp::gdi::set_stretch_blt_mode(dst, kvp::COLORONCOLOR);
  kvp::gdi::stretch_blt(dst, 0, 0, width, height, src, 0, 0, d.bmWidth, d.bmHeight, kvp::SRCCOPY);
  // Both bitmaps leave their DCs before these are deleted, because a bitmap still selected in a DC
  // cannot be deleted by its owner.
  kvp::gdi::select_object(dst, od);
  kvp::gdi::select_object(src, os);
  kvp::gdi::delete_dc(src);
  kvp::gdi::delete_dc(dst);
  return out;
}

std::int32_t osLibraryEntryExists(kvstg_context* ctx, std::int32_t, const char16_t* name, const char16_t** libraries,
                                  ob_this* session) {
  if (!name || !libraries) return 0;
  LmiLibrary* lib = open_library_entry(ctx, name, libraries, session);
  if (!lib) return 0;
  // Nothing is read, so an empty entry counts as existing although read_library_entry would refuse
  // it.
  LMI_CloseEntry(lib);
  LMI_CloseLibrary(lib);
  return 1;
}

void osImageGetSize(const char16_t* path, std::int32_t* width, std::int32_t* height) {
  // Set before anything can fail: -1 tells the caller that a side is unknown. Either pointer may
  // be null.
  if (width) *width = -1;
  if (height) *height = -1;
  if (!path) return;
  std::uintptr_t token = 0;
  if (kvp::gdiplus::startup(&token) != kvp::gdiplus::Ok) return;
  if (kvp::gdiplus::GpBitmap* b = kvp::gdiplus::bitmap_from_file(path)) {
    const auto w = static_cast<std::int32_t>(kvp::gdiplus::bitmap_width(b));
    const auto h = static_cast<std::int32_t>(kvp::gdiplus::bitmap_height(b));
    if (width && w > 0) *width = w;
    if (height && h > 0) *height = h;
    // Uses a session of its own, with no image record, so the bitmap must be disposed of before
    // the shutdown below.
    kvp::gdiplus::dispose_bitmap(b);
  }
  kvp::gdiplus::shutdown(token);
}

std::int32_t osImageGetHeight(const char16_t* path) {
  std::int32_t w = -1, h = -1;
  osImageGetSize(path, &w, &h);
  return h;
}

}  // extern "C"
