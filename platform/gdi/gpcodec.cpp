// Picture file decoders and encoders of the second drawing interface over
// libpng (through the snapshot helpers), libjpeg, giflib and libtiff; BMP is
// read by the drawing layer and written here.
#include "platform/gdi/gpcodec.h"

#include <gif_lib.h>
#include <tiffio.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

// libjpeg's header needs the standard types first.
#include <jpeglib.h>

#include "platform/file/file.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/snapshot.h"
#include "platform/storage/storage.h"

namespace kvp::gdiplus {
namespace {

// ---------------------------------------------------------------- the encoder list

struct Encoder {
  // The key encode compares with the caller's CLSID to choose an encoder; the format GUID below is
  // only reported in the list.
  CLSID clsid;
  GUID format;
  // These four strings are copied out by get_image_encoders and measured by list_size. A string
  // added here must be added in both, or the size check and the copying disagree.
  const char16_t* name;
  const char16_t* description;
  const char16_t* extensions;
  const char16_t* mime;
};

// The system's own identifiers of its encoders and their formats.
constexpr Encoder kEncoders[] = {
    {{0x6F9A2C01, 0x4E1B, 0x4C5D, {0x9A, 0x10, 0x3B, 0x7E, 0x21, 0x00, 0x00, 0x01}},
     {0x6F9A2C11, 0x4E1B, 0x4C5D, {0x9A, 0x10, 0x3B, 0x7E, 0x21, 0x00, 0x00, 0x01}}, u"Built-in BMP Codec", u"BMP",
     u"*.BMP;*.DIB;*.RLE", u"image/bmp"},
    {{0x6F9A2C01, 0x4E1B, 0x4C5D, {0x9A, 0x10, 0x3B, 0x7E, 0x21, 0x00, 0x00, 0x02}},
     {0x6F9A2C11, 0x4E1B, 0x4C5D, {0x9A, 0x10, 0x3B, 0x7E, 0x21, 0x00, 0x00, 0x02}}, u"Built-in JPEG Codec", u"JPEG",
     u"*.JPG;*.JPEG;*.JPE;*.JFIF", u"image/jpeg"},
    {{0x6F9A2C01, 0x4E1B, 0x4C5D, {0x9A, 0x10, 0x3B, 0x7E, 0x21, 0x00, 0x00, 0x03}},
     {0x6F9A2C11, 0x4E1B, 0x4C5D, {0x9A, 0x10, 0x3B, 0x7E, 0x21, 0x00, 0x00, 0x03}}, u"Built-in GIF Codec", u"GIF",
     u"*.GIF", u"image/gif"},
    {{0x6F9A2C01, 0x4E1B, 0x4C5D, {0x9A, 0x10, 0x3B, 0x7E, 0x21, 0x00, 0x00, 0x04}},
     {0x6F9A2C11, 0x4E1B, 0x4C5D, {0x9A, 0x10, 0x3B, 0x7E, 0x21, 0x00, 0x00, 0x04}}, u"Built-in TIFF Codec", u"TIFF",
     u"*.TIF;*.TIFF", u"image/tiff"},
    {{0x6F9A2C01, 0x4E1B, 0x4C5D, {0x9A, 0x10, 0x3B, 0x7E, 0x21, 0x00, 0x00, 0x05}},
     {0x6F9A2C11, 0x4E1B, 0x4C5D, {0x9A, 0x10, 0x3B, 0x7E, 0x21, 0x00, 0x00, 0x05}}, u"Built-in PNG Codec", u"PNG",
     u"*.PNG", u"image/png"},
};
// Follows the table, so a new row changes the reported count and size by itself. The switch in
// encode works on row numbers and has to be kept in step by hand.
constexpr std::uint32_t kEncoderCount = sizeof kEncoders / sizeof kEncoders[0];

// Length in 16-bit units with the terminating zero, so u"BMP" gives 4 units, or 8 bytes.
std::size_t units(const char16_t* s) { return std::char_traits<char16_t>::length(s) + 1; }

// Bytes for the whole list in one block: the array of ImageCodecInfo first, then the text of all
// rows packed behind it. get_image_encoders lays the block out in this way and accepts only this
// exact size.
std::uint32_t list_size() {
  std::size_t size = kEncoderCount * sizeof(ImageCodecInfo);
  for (const Encoder& e : kEncoders)
    size += (units(e.name) + units(e.description) + units(e.extensions) + units(e.mime)) * sizeof(char16_t);
  return static_cast<std::uint32_t>(size);
}

// ---------------------------------------------------------------- pixels

// Top row first, 0xAARRGGBB.
struct Image {
  // Decoders set both sizes together with px, which holds width * height entries with no padding
  // between rows; the pixel at x, y is px[y * width + x].
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<ARGB> px;
};

// The last step of loading. An empty picture is refused here, so a decoder that reports success
// with no size still ends as an unknown format.
Status to_gp(Image&& image, GpImage** out) {
  if (image.width <= 0 || image.height <= 0) return UnknownImageFormat;
  return image_from_argb(image.width, image.height, image.px.data(), out);
}

// Copies the drawing layer's image pixel by pixel, so the encoders can work on plain rows without
// asking it again.
Image from_gp(const GpImage* gp) {
  Image image;
  image.width = image_width(gp);
  image.height = image_height(gp);
  // The cast comes before the multiplication so that the product is formed in std::size_t and not
  // in 32 bits.
  image.px.resize(static_cast<std::size_t>(image.width) * image.height);
  for (std::int32_t y = 0; y < image.height; ++y)
    for (std::int32_t x = 0; x < image.width; ++x)
      image.px[static_cast<std::size_t>(y) * image.width + x] = image_pixel(gp, x, y);
  return image;
}

// The narrowing cast drops the higher channels: for 0xFF204060 the shift by 16 leaves 0xFF20 and
// the cast keeps 0x20.
std::uint8_t red(ARGB p) { return static_cast<std::uint8_t>(p >> 16); }
std::uint8_t green(ARGB p) { return static_cast<std::uint8_t>(p >> 8); }
std::uint8_t blue(ARGB p) { return static_cast<std::uint8_t>(p); }

// ---------------------------------------------------------------- decoders

// Pictures of more pixels than this are refused before anything is made for
// them: a few bytes can claim a frame of gigabytes.
constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 24;

// The picture sizes a GIF file claims (its screen and every frame) are within
// the limit; a file cut short is left to the decoder.
bool gif_sizes_fit(const std::uint8_t* b, std::size_t n) {
  // The signature and screen descriptor take 13 bytes; with fewer there are no sizes to judge.
  if (n < 13) return true;
  // Little-endian 16-bit read. It does not check the end of the data, so the caller must know that
  // at + 1 lies inside. The result is 64 bits wide so that products of two sizes cannot overflow.
  const auto u16 = [&](std::size_t at) { return static_cast<std::uint64_t>(b[at] | (b[at + 1] << 8)); };
  // Steps over a chain of data blocks, each a length byte followed by that many bytes, up to the
  // block of length zero. False means the data ended before that block was found. A length
  // reaching past the end only moves the position beyond n, which ends the loop before another
  // read.
  const auto skip_blocks = [&](std::size_t& at) {
    while (at < n) {
      const std::uint8_t length = b[at++];
      if (length == 0) return true;
      at += length;
    }
    return false;
  };
  // The screen's width and height at offsets 6 and 8. decode_gif allocates its result from these,
  // whatever the frames measure.
  if (u16(6) * u16(8) > kMaxPixels) return false;
  std::size_t at = 13;
  // The top flag bit announces a global colour table of 2^(k+1) entries of three bytes, k being
  // the low three bits. With k = 7 that is 3 << 8 = 768 bytes to step over.
  if (b[10] & 0x80) at += std::size_t{3} << ((b[10] & 7) + 1);
  std::uint64_t total = 0;
  while (at < n) {
    const std::uint8_t kind = b[at++];
    // The trailer byte ends the file; what follows it is not examined.
    if (kind == 0x3B) break;
    // An extension: introducer, label, then a chain of data blocks. No picture size is stored in
    // it, so it is skipped whole.
    if (kind == 0x21) {
      ++at;  // the extension's label
      if (!skip_blocks(at)) return true;
      continue;
    }
    // An unknown block kind, or a frame descriptor that does not fit in the remaining data, ends
    // the check with no objection. The test of at + 9 also keeps the reads below inside the
    // buffer.
    if (kind != 0x2C || at + 9 > n) return true;
    // The descriptor holds left, top, width and height as 16-bit values and then a flag byte,
    // which puts the width at +4, the height at +6 and the flags at +8.
    const std::uint64_t frame = u16(at + 4) * u16(at + 6);
    const std::uint8_t flags = b[at + 8];
    at += 9;
    total += frame;
    // DGifSlurp unpacks every frame into memory although only the first one is used, so the sum
    // counts too. One frame may have 16,777,216 pixels (4096 by 4096), all frames together four
    // times that.
    if (frame > kMaxPixels || total > 4 * kMaxPixels) return false;
    // A frame may carry its own colour table, sized by the same rule as the global one.
    if (flags & 0x80) at += std::size_t{3} << ((flags & 7) + 1);
    ++at;  // the code size
    if (!skip_blocks(at)) return true;
  }
  return true;
}

// The size a BMP file's header claims is within the limit.
bool bmp_size_fits(const std::uint8_t* b, std::size_t n) {
  // 26 bytes reach just past the 32-bit height at offsets 22 to 25, the last byte read below.
  if (n < 26) return true;
  // The length of the info header, which tells the two layouts apart: a header of 12 bytes has
  // 16-bit sizes, the longer ones have signed 32-bit sizes.
  const std::uint32_t header = b[14] | (b[15] << 8) | (b[16] << 16) | (static_cast<std::uint32_t>(b[17]) << 24);
  std::int64_t w, h;
  if (header == 12) {
    w = b[18] | (b[19] << 8);
    h = b[20] | (b[21] << 8);
  } else {
    if (n < 26) return true;
    w = static_cast<std::int32_t>(b[18] | (b[19] << 8) | (b[20] << 16) | (static_cast<std::uint32_t>(b[21]) << 24));
    h = static_cast<std::int32_t>(b[22] | (b[23] << 8) | (b[24] << 16) | (static_cast<std::uint32_t>(b[25]) << 24));
  }
  // A negative height marks rows stored from the top down, so only the magnitude counts: 100 by
  // -50 is 5000 pixels. In 64 bits even the lowest 32-bit value can be negated, and the product
  // still fits.
  if (w < 0) w = -w;
  if (h < 0) h = -h;
  return static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) <= kMaxPixels;
}

// Lets the drawing layer parse the file into a temporary bitmap and reads its pixels back.
bool decode_bmp(const std::uint8_t* bytes, std::size_t size, Image* out) {
  HBITMAP b = gdi::create_bitmap_from_bmp_file(bytes, size, false);
  if (!b) return false;
  gdi::Pixels p;
  const bool read = gdi::read_bitmap_pixels(b, &p);
  // Deleted before the result is looked at, so the bitmap is released on the failing path as well.
  gdi::delete_object(b);
  if (!read || p.width <= 0 || p.height <= 0) return false;
  out->width = p.width;
  out->height = p.height;
  out->px.resize(p.px.size());
  // The top byte of the bitmap's pixels is not used as alpha; every pixel of a BMP comes out
  // opaque.
  for (std::size_t i = 0; i < p.px.size(); ++i) out->px[i] = 0xFF000000u | (p.px[i] & 0xFFFFFF);
  return true;
}

bool decode_png_file(const std::uint8_t* bytes, std::size_t size, Image* out) {
  gdi::Pixels p;
  std::vector<std::uint8_t> alpha;
  if (!gdi::decode_png(bytes, size, &p, &alpha)) return false;
  out->width = p.width;
  out->height = p.height;
  out->px.resize(p.px.size());
  for (std::size_t i = 0; i < p.px.size(); ++i) {
    // The alpha plane is used only if it has one entry for each pixel. An empty one means an
    // opaque picture.
    const std::uint32_t a = alpha.size() == p.px.size() ? alpha[i] : 0xFF;
    out->px[i] = (a << 24) | (p.px[i] & 0xFFFFFF);
  }
  return true;
}

// The manager has to stay the first member: libjpeg hands back a pointer to it, and jpeg_fail
// casts that pointer to the whole struct to reach the jump buffer.
struct JpegError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

// libjpeg requires that its error_exit does not return. The jump lands at the setjmp of
// decode_jpeg or encode_jpeg, which cleans up and returns false.
void jpeg_fail(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }
// Warnings and trace messages are dropped, so damage that libjpeg can work around does not fail
// the picture.
void jpeg_quiet(j_common_ptr, int) {}

// Decodes row by row to 24-bit RGB and widens each row to opaque ARGB. Errors inside libjpeg come
// back through setjmp and not as return values.
bool decode_jpeg(const std::uint8_t* bytes, std::size_t size, Image* out) {
  // Zeroed so that the error branch can destroy it even if jpeg_create_decompress itself fails;
  // libjpeg's destroy call skips a struct that has no memory manager yet.
  jpeg_decompress_struct info{};
  JpegError error{};
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = jpeg_fail;
  error.manager.emit_message = jpeg_quiet;
  std::vector<std::uint8_t> row;
  // Has to be armed before the first libjpeg call that can fail, since jpeg_fail jumps here.
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, const_cast<std::uint8_t*>(bytes), static_cast<unsigned long>(size));
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  // The header alone gives the size, so an oversized picture is turned away before the
  // decompressor and px get their large buffers.
  if (static_cast<std::uint64_t>(info.image_width) * info.image_height > kMaxPixels) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  // Must be set between reading the header and starting, because jpeg_read_header fills in its own
  // default. Greyscale and YCbCr files are converted to three components by the library.
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  if (info.output_width == 0 || info.output_height == 0 || info.output_width > 0x7FFF ||
      info.output_height > 0x7FFF || info.output_components != 3) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  out->width = static_cast<std::int32_t>(info.output_width);
  out->height = static_cast<std::int32_t>(info.output_height);
  out->px.assign(static_cast<std::size_t>(out->width) * out->height, 0xFF000000u);
  row.resize(static_cast<std::size_t>(out->width) * 3);
  while (info.output_scanline < info.output_height) {
    JSAMPROW rows[1] = {row.data()};
    // Taken before the read, because jpeg_read_scanlines advances output_scanline.
    const std::uint32_t y = info.output_scanline;
    if (jpeg_read_scanlines(&info, rows, 1) != 1) break;
    ARGB* line = out->px.data() + static_cast<std::size_t>(y) * out->width;
    for (std::int32_t x = 0; x < out->width; ++x)
      line[x] = 0xFF000000u | (ARGB{row[x * 3]} << 16) | (ARGB{row[x * 3 + 1]} << 8) | row[x * 3 + 2];
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

// The cursor gif_read moves over the caller's bytes. It does not own them, and at never passes
// size.
struct MemoryReader {
  const std::uint8_t* bytes;
  std::size_t size;
  std::size_t at;
};

// giflib's read callback. At the end of the data it returns fewer bytes than asked, or 0, which
// giflib treats as a read error.
int gif_read(GifFileType* gif, GifByteType* buffer, int n) {
  auto* r = static_cast<MemoryReader*>(gif->UserData);
  const std::size_t take = std::min<std::size_t>(static_cast<std::size_t>(n), r->size - r->at);
  std::memcpy(buffer, r->bytes + r->at, take);
  r->at += take;
  return static_cast<int>(take);
}

// The first frame over the screen's background (transparent where the
// frame's transparent colour is).
bool decode_gif(const std::uint8_t* bytes, std::size_t size, Image* out) {
  MemoryReader reader{bytes, size, 0};
  int error = 0;
  GifFileType* gif = DGifOpen(&reader, gif_read, &error);
  if (!gif) return false;
  // DGifSlurp reads the whole file, so a file broken in a later frame is refused even though only
  // the first frame is drawn.
  bool ok = DGifSlurp(gif) == GIF_OK && gif->ImageCount > 0 && gif->SWidth > 0 && gif->SHeight > 0 &&
            gif->SWidth <= 0x7FFF && gif->SHeight <= 0x7FFF;
  if (ok) {
    const SavedImage& frame = gif->SavedImages[0];
    // A frame's own colour table takes precedence over the global one. With neither, map is null
    // and the picture is refused below.
    const ColorMapObject* map = frame.ImageDesc.ColorMap ? frame.ImageDesc.ColorMap : gif->SColorMap;
    GraphicsControlBlock control{};
    // The default for a frame without a control block. NO_TRANSPARENT_COLOR is negative, so no
    // index from the raster can equal it.
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    DGifSavedExtensionToGCB(gif, 0, &control);
    out->width = gif->SWidth;
    out->height = gif->SHeight;
    // Starts fully transparent. Whatever the first frame does not cover, or marks as transparent,
    // stays 0.
    out->px.assign(static_cast<std::size_t>(out->width) * out->height, 0);
    const GifImageDesc& d = frame.ImageDesc;
    ok = map && d.Left >= 0 && d.Top >= 0 && d.Width >= 0 && d.Height >= 0 && frame.RasterBits;
    for (std::int32_t y = 0; ok && y < d.Height; ++y) {
      for (std::int32_t x = 0; x < d.Width; ++x) {
        const std::int32_t sx = d.Left + x;
        const std::int32_t sy = d.Top + y;
        // A frame may reach beyond the screen; that part is cut off. With a screen 10 wide, a
        // frame 8 wide at left 5 keeps its first five columns.
        if (sx >= out->width || sy >= out->height) continue;
        const int index = frame.RasterBits[static_cast<std::size_t>(y) * d.Width + x];
        // The raster is not bound to the table's size, so an index past its end is left
        // transparent and not looked up.
        if (index == control.TransparentColor || index >= map->ColorCount) continue;
        const GifColorType& c = map->Colors[index];
        out->px[static_cast<std::size_t>(sy) * out->width + sx] =
            0xFF000000u | (ARGB{c.Red} << 16) | (ARGB{c.Green} << 8) | c.Blue;
      }
    }
  }
  DGifCloseFile(gif, &error);
  return ok;
}

// One struct serves both directions: a non-null bytes means writing to that vector, otherwise read
// and size describe the input. Neither buffer is owned.
struct TiffMemory {
  std::vector<std::uint8_t>* bytes;  // writing
  const std::uint8_t* read;          // reading
  std::size_t size;
  std::size_t at;
};

// Also works on the vector being written, since the same callbacks are given to libtiff in both
// modes. At or past the end it returns 0.
tsize_t tiff_read(thandle_t h, tdata_t buffer, tsize_t n) {
  auto* m = static_cast<TiffMemory*>(h);
  const std::size_t length = m->bytes ? m->bytes->size() : m->size;
  const std::uint8_t* data = m->bytes ? m->bytes->data() : m->read;
  if (m->at >= length || n <= 0) return 0;
  const std::size_t take = std::min<std::size_t>(static_cast<std::size_t>(n), length - m->at);
  std::memcpy(buffer, data + m->at, take);
  m->at += take;
  return static_cast<tsize_t>(take);
}
tsize_t tiff_write(thandle_t h, tdata_t buffer, tsize_t n) {
  auto* m = static_cast<TiffMemory*>(h);
  if (!m->bytes || n < 0) return 0;
  // Grows the vector only when the write goes past its end, so libtiff can return and patch
  // earlier bytes such as offsets. If a seek went beyond the end, resize fills the gap with zeros.
  if (m->bytes->size() < m->at + static_cast<std::size_t>(n)) m->bytes->resize(m->at + static_cast<std::size_t>(n));
  std::memcpy(m->bytes->data() + m->at, buffer, static_cast<std::size_t>(n));
  m->at += static_cast<std::size_t>(n);
  return n;
}
// SEEK_SET needs no adjustment. A position past the end is accepted, as with a file; one before
// the start returns -1 and leaves the position alone.
toff_t tiff_seek(thandle_t h, toff_t offset, int whence) {
  auto* m = static_cast<TiffMemory*>(h);
  const std::size_t length = m->bytes ? m->bytes->size() : m->size;
  std::int64_t to = static_cast<std::int64_t>(offset);
  if (whence == SEEK_CUR) to += static_cast<std::int64_t>(m->at);
  if (whence == SEEK_END) to += static_cast<std::int64_t>(length);
  if (to < 0) return static_cast<toff_t>(-1);
  m->at = static_cast<std::size_t>(to);
  return static_cast<toff_t>(to);
}
// Nothing to release, because the memory belongs to the caller of TIFFClientOpen.
int tiff_close(thandle_t) { return 0; }
toff_t tiff_size(thandle_t h) {
  auto* m = static_cast<TiffMemory*>(h);
  return static_cast<toff_t>(m->bytes ? m->bytes->size() : m->size);
}
// Returning 0 says that mapping is not available, so libtiff goes through tiff_read.
int tiff_map(thandle_t, tdata_t*, toff_t*) { return 0; }
void tiff_unmap(thandle_t, tdata_t, toff_t) {}

void tiff_quiet(const char*, const char*, va_list) {}

bool decode_tiff(const std::uint8_t* bytes, std::size_t size, Image* out) {
  // libtiff keeps these handlers for the whole process, not per file, so opening a TIFF here also
  // silences its other users.
  TIFFSetErrorHandler(tiff_quiet);
  TIFFSetWarningHandler(tiff_quiet);
  TiffMemory m{nullptr, bytes, size, 0};
  // The m in the mode string asks libtiff not to map the file. The name is only a label for
  // messages.
  TIFF* t = TIFFClientOpen("memory", "rm", &m, tiff_read, tiff_write, tiff_seek, tiff_close, tiff_size, tiff_map,
                           tiff_unmap);
  if (!t) return false;
  // Zero to begin with, so a missing size tag fails the check below.
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
  bool ok = w > 0 && h > 0 && w <= 0x7FFF && h <= 0x7FFF && static_cast<std::uint64_t>(w) * h <= kMaxPixels;
  std::vector<std::uint32_t> raster;
  if (ok) {
    raster.resize(static_cast<std::size_t>(w) * h);
    // libtiff converts any layout it supports to 32-bit pixels. The orientation argument is needed
    // because its plain call puts the bottom row first. The final 0 lets it go on after a bad
    // strip or tile.
    ok = TIFFReadRGBAImageOriented(t, w, h, raster.data(), ORIENTATION_TOPLEFT, 0) != 0;
  }
  TIFFClose(t);
  if (!ok) return false;
  out->width = static_cast<std::int32_t>(w);
  out->height = static_cast<std::int32_t>(h);
  out->px.resize(raster.size());
  for (std::size_t i = 0; i < raster.size(); ++i) {
    const std::uint32_t p = raster[i];
    // libtiff packs the raster with red in the lowest byte, so the channels are taken out with its
    // macros and reassembled as ARGB.
    out->px[i] = (ARGB{TIFFGetA(p)} << 24) | (ARGB{TIFFGetR(p)} << 16) | (ARGB{TIFFGetG(p)} << 8) | TIFFGetB(p);
  }
  return true;
}

// Chooses the decoder by the leading bytes; a file name or extension plays no part. BMP and GIF
// have their claimed sizes checked first, as their decoders would otherwise allocate before the
// sizes could be judged.
bool decode(const std::uint8_t* bytes, std::size_t size, Image* out) {
  // Four bytes are the longest signature compared below.
  if (!bytes || size < 4) return false;
  if (bytes[0] == 'B' && bytes[1] == 'M') return bmp_size_fits(bytes, size) && decode_bmp(bytes, size, out);
  if (bytes[0] == 0x89 && bytes[1] == 'P' && bytes[2] == 'N' && bytes[3] == 'G') return decode_png_file(bytes, size, out);
  if (bytes[0] == 0xFF && bytes[1] == 0xD8) return decode_jpeg(bytes, size, out);
  if (bytes[0] == 'G' && bytes[1] == 'I' && bytes[2] == 'F') return gif_sizes_fit(bytes, size) && decode_gif(bytes, size, out);
  // The two byte orders of TIFF: II stores the number 42 low byte first, MM high byte first.
  if ((bytes[0] == 'I' && bytes[1] == 'I' && bytes[2] == 42 && bytes[3] == 0) ||
      (bytes[0] == 'M' && bytes[1] == 'M' && bytes[2] == 0 && bytes[3] == 42))
    return decode_tiff(bytes, size, out);
  return false;
}

// ---------------------------------------------------------------- encoders

void put16(std::vector<std::uint8_t>* out, std::uint32_t v) {
  out->push_back(static_cast<std::uint8_t>(v));
  out->push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(std::vector<std::uint8_t>* out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

// 24 bits, bottom row first, rows padded to four bytes.
bool encode_bmp(const Image& image, std::vector<std::uint8_t>* out) {
  // Rounds the row up to a multiple of four: 5 pixels are 15 bytes, (15 + 3) & ~3 gives 16, so one
  // byte of padding follows.
  const std::uint32_t stride = (static_cast<std::uint32_t>(image.width) * 3 + 3) & ~3u;
  const std::uint32_t pixels = stride * static_cast<std::uint32_t>(image.height);
  out->clear();
  out->reserve(54 + pixels);
  out->push_back('B');
  out->push_back('M');
  // 54 is the 14-byte file header plus the 40-byte info header; without a colour table the pixels
  // start right there.
  put32(out, 54 + pixels);
  put32(out, 0);
  put32(out, 54);
  put32(out, 40);
  put32(out, static_cast<std::uint32_t>(image.width));
  // A positive height tells readers that the bottom row comes first, which the loop below has to
  // match.
  put32(out, static_cast<std::uint32_t>(image.height));
  put16(out, 1);
  put16(out, 24);
  put32(out, 0);
  put32(out, pixels);
  put32(out, 2835);  // 72 dots per inch
  put32(out, 2835);
  put32(out, 0);
  put32(out, 0);
  for (std::int32_t y = image.height - 1; y >= 0; --y) {
    const ARGB* line = image.px.data() + static_cast<std::size_t>(y) * image.width;
    std::uint32_t written = 0;
    for (std::int32_t x = 0; x < image.width; ++x) {
      // BMP stores blue, green, red. Alpha is not written.
      out->push_back(blue(line[x]));
      out->push_back(green(line[x]));
      out->push_back(red(line[x]));
      written += 3;
    }
    for (; written < stride; ++written) out->push_back(0);
  }
  return true;
}

// Compresses into a buffer that libjpeg allocates and copies it to out only on success. Alpha is
// dropped without blending, so a transparent pixel is saved with the colour it holds.
bool encode_jpeg(const Image& image, int quality, std::vector<std::uint8_t>* out) {
  jpeg_compress_struct info{};
  JpegError error{};
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = jpeg_fail;
  error.manager.emit_message = jpeg_quiet;
  unsigned char* buffer = nullptr;
  unsigned long length = 0;
  std::vector<std::uint8_t> row(static_cast<std::size_t>(image.width) * 3);
  if (setjmp(error.jump)) {
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &buffer, &length);
  info.image_width = static_cast<JDIMENSION>(image.width);
  info.image_height = static_cast<JDIMENSION>(image.height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  // Has to follow jpeg_set_defaults, which would reset the tables to its own quality.
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    const ARGB* line = image.px.data() + static_cast<std::size_t>(info.next_scanline) * image.width;
    for (std::int32_t x = 0; x < image.width; ++x) {
      row[x * 3] = red(line[x]);
      row[x * 3 + 1] = green(line[x]);
      row[x * 3 + 2] = blue(line[x]);
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  // The length is final only after jpeg_finish_compress. The buffer stays ours after the destroy
  // call and is released with free.
  out->assign(buffer, buffer + length);
  std::free(buffer);
  return true;
}

// giflib's write callback; it appends to the vector passed to EGifOpen as user data.
int gif_write(GifFileType* gif, const GifByteType* bytes, int n) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(gif->UserData);
  out->insert(out->end(), bytes, bytes + n);
  return n;
}

// A palette of at most 256 colours chosen for the picture.
bool encode_gif(const Image& image, std::vector<std::uint8_t>* out) {
  const std::size_t n = image.px.size();
  // GifQuantizeBuffer takes separate planes, so the channels are split up front.
  std::vector<GifByteType> r(n), g(n), b(n), indices(n);
  for (std::size_t i = 0; i < n; ++i) {
    r[i] = red(image.px[i]);
    g[i] = green(image.px[i]);
    b[i] = blue(image.px[i]);
  }
  std::vector<GifColorType> palette(256);
  // A picture of at most 256 colours keeps them exactly; others are
  // quantised.
  std::unordered_map<std::uint32_t, GifByteType> exact;
  // Numbers colours in order of first appearance. A 257th colour ends the loop, leaving the later
  // indices unset; the quantiser then rewrites all indices and the palette.
  for (std::size_t i = 0; i < n && exact.size() <= 256; ++i) {
    const std::uint32_t c = image.px[i] & 0xFFFFFF;
    auto [it, added] = exact.emplace(c, static_cast<GifByteType>(exact.size()));
    // The size test keeps the 257th colour, whose number no longer fits the index type, from
    // overwriting a palette entry.
    if (added && exact.size() <= 256) palette[it->second] = GifColorType{r[i], g[i], b[i]};
    indices[i] = it->second;
  }
  if (exact.size() > 256) {
    int colours = 256;
    if (GifQuantizeBuffer(static_cast<unsigned>(image.width), static_cast<unsigned>(image.height), &colours, r.data(),
                          g.data(), b.data(), indices.data(), palette.data()) != GIF_OK) {
      return false;
    }
  }
  ColorMapObject* map = GifMakeMapObject(256, palette.data());
  if (!map) return false;
  out->clear();
  int error = 0;
  GifFileType* gif = EGifOpen(out, gif_write, &error);
  if (!gif) {
    GifFreeMapObject(map);
    return false;
  }
  // The null colour map makes the frame use the screen's table. Alpha is not written, so the saved
  // GIF has no transparent colour.
  bool ok = EGifPutScreenDesc(gif, image.width, image.height, 8, 0, map) == GIF_OK &&
            EGifPutImageDesc(gif, 0, 0, image.width, image.height, false, nullptr) == GIF_OK;
  for (std::int32_t y = 0; ok && y < image.height; ++y)
    ok = EGifPutLine(gif, indices.data() + static_cast<std::size_t>(y) * image.width, image.width) == GIF_OK;
  // Closing also writes the trailer and frees the handle, so it runs after a failed line too, and
  // its own failure fails the picture.
  if (EGifCloseFile(gif, &error) != GIF_OK) ok = false;
  GifFreeMapObject(map);
  return ok;
}

bool encode_tiff(const Image& image, std::vector<std::uint8_t>* out) {
  TIFFSetErrorHandler(tiff_quiet);
  TIFFSetWarningHandler(tiff_quiet);
  out->clear();
  // A non-null first member puts the callbacks into writing mode.
  TiffMemory m{out, nullptr, 0, 0};
  TIFF* t = TIFFClientOpen("memory", "w", &m, tiff_read, tiff_write, tiff_seek, tiff_close, tiff_size, tiff_map,
                           tiff_unmap);
  if (!t) return false;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(image.width));
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(image.height));
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  // One row per strip matches the loop, which hands over one scanline at a time.
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 1);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(image.width) * 3);
  bool ok = true;
  for (std::int32_t y = 0; ok && y < image.height; ++y) {
    const ARGB* line = image.px.data() + static_cast<std::size_t>(y) * image.width;
    for (std::int32_t x = 0; x < image.width; ++x) {
      row[x * 3] = red(line[x]);
      row[x * 3 + 1] = green(line[x]);
      row[x * 3 + 2] = blue(line[x]);
    }
    ok = TIFFWriteScanline(t, row.data(), static_cast<std::uint32_t>(y), 0) == 1;
  }
  TIFFClose(t);
  return ok;
}

bool encode_png_file(const Image& image, std::vector<std::uint8_t>* out) {
  gdi::Pixels p;
  p.width = image.width;
  p.height = image.height;
  p.px.resize(image.px.size());
  std::vector<std::uint8_t> alpha(image.px.size());
  bool opaque = true;
  for (std::size_t i = 0; i < image.px.size(); ++i) {
    p.px[i] = image.px[i] & 0xFFFFFF;
    alpha[i] = static_cast<std::uint8_t>(image.px[i] >> 24);
    // Stays true only if no pixel has any transparency. In that case the alpha plane is left out
    // of the call.
    opaque = opaque && alpha[i] == 0xFF;
  }
  return gdi::encode_png(p, out, opaque ? nullptr : &alpha);
}

// Looks for the quality entry and limits it to 0 to 100, so 150 becomes 100. Without a usable
// entry the answer is 75. The value is copied by memcpy, as the pointer is untyped and may be
// unaligned.
int quality_of(const EncoderParameters* parameters) {
  if (!parameters) return 75;
  for (std::uint32_t i = 0; i < parameters->Count; ++i) {
    const EncoderParameter& p = parameters->Parameter[i];
    if (p.Guid == EncoderQuality && p.Type == EncoderParameterValueTypeLong && p.NumberOfValues >= 1 && p.Value) {
      std::int32_t q;
      std::memcpy(&q, p.Value, sizeof q);
      return q < 0 ? 0 : q > 100 ? 100 : q;
    }
  }
  return 75;
}

// Common to both save functions: checks the arguments, finds the encoder and fills out. When it
// does not return Ok, the contents of out are not to be used.
Status encode(const GpImage* gp, const CLSID* encoder, const EncoderParameters* parameters,
              std::vector<std::uint8_t>* out) {
  if (!gp || !encoder || image_width(gp) <= 0 || image_height(gp) <= 0) return InvalidParameter;
  std::uint32_t index = kEncoderCount;
  for (std::uint32_t i = 0; i < kEncoderCount; ++i)
    if (kEncoders[i].clsid == *encoder) index = i;
  if (index == kEncoderCount) return InvalidParameter;
  const Image image = from_gp(gp);
  bool ok = false;
  // The cases are row numbers of kEncoders: BMP, JPEG, GIF, TIFF, PNG. Reordering the table
  // without this switch would write one format under another's identifier. The parameters affect
  // JPEG only.
  switch (index) {
    case 0: ok = encode_bmp(image, out); break;
    case 1: ok = encode_jpeg(image, quality_of(parameters), out); break;
    case 2: ok = encode_gif(image, out); break;
    case 3: ok = encode_tiff(image, out); break;
    default: ok = encode_png_file(image, out); break;
  }
  return ok ? Ok : GenericError;
}

}  // namespace

// First of two calls: the caller allocates a block of this size and passes both numbers unchanged
// to get_image_encoders.
Status get_image_encoders_size(std::uint32_t* count, std::uint32_t* size) {
  if (!count || !size) return InvalidParameter;
  *count = kEncoderCount;
  *size = list_size();
  return Ok;
}

Status get_image_encoders(std::uint32_t count, std::uint32_t size, ImageCodecInfo* encoders) {
  if (!encoders || count != kEncoderCount || size != list_size()) return InvalidParameter;
  // The text begins right after the last struct; place moves this pointer forward with each
  // string.
  auto* text = reinterpret_cast<char16_t*>(encoders + kEncoderCount);
  // Copies a string with its terminator and returns where it landed. The pointers in the list thus
  // lead into the caller's own block, which must stay in place while they are used.
  const auto place = [&](const char16_t* s) {
    const std::size_t n = units(s);
    std::memcpy(text, s, n * sizeof(char16_t));
    const char16_t* at = text;
    text += n;
    return at;
  };
  for (std::uint32_t i = 0; i < kEncoderCount; ++i) {
    ImageCodecInfo& e = encoders[i];
    std::memset(&e, 0, sizeof e);
    e.Clsid = kEncoders[i].clsid;
    e.FormatID = kEncoders[i].format;
    e.CodecName = place(kEncoders[i].name);
    e.FormatDescription = place(kEncoders[i].description);
    e.FilenameExtension = place(kEncoders[i].extensions);
    e.MimeType = place(kEncoders[i].mime);
    e.Flags = 0x00010007;  // an encoder and decoder, built in
    e.Version = 1;
  }
  return Ok;
}

// The file and stream loaders end here. The result is set to null first, so a picture that cannot
// be decoded leaves no stale pointer behind.
Status load_image_from_memory(const std::uint8_t* bytes, std::size_t size, GpImage** out) {
  if (!out) return InvalidParameter;
  *out = nullptr;
  Image image;
  if (!decode(bytes, size, &image)) return UnknownImageFormat;
  return to_gp(std::move(image), out);
}

Status load_image_from_file(const char16_t* path, GpImage** out) {
  if (!out || !path) return InvalidParameter;
  *out = nullptr;
  HFILE f = file::create_file(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0);
  if (f == INVALID_HANDLE_VALUE) return FileNotFound;
  const std::int64_t n = file::file_size(f);
  std::vector<std::uint8_t> bytes;
  // Keeps the size below 2^31, so it fits the 32-bit count of read_file. A failed size query,
  // being negative, is refused as well.
  bool read = n >= 0 && n < (std::int64_t{1} << 31);
  if (read && n > 0) {
    bytes.resize(static_cast<std::size_t>(n));
    std::uint32_t done = 0;
    // A short read counts as a failure, so a partly read file never reaches the decoders. An empty
    // file skips the read and ends as an unknown format.
    read = file::read_file(f, bytes.data(), static_cast<std::uint32_t>(n), &done) && done == bytes.size();
  }
  file::close_handle(f);
  if (!read) return GenericError;
  return load_image_from_memory(bytes.data(), bytes.size(), out);
}

Status load_image_from_stream(IStream* stream, GpImage** out) {
  if (!out || !stream) return InvalidParameter;
  *out = nullptr;
  std::vector<std::uint8_t> bytes;
  // Reads in blocks of 65536 bytes without asking for the length. Each round makes room for a full
  // block and then cuts back to what arrived: 70000 bytes take two reads, the second returning
  // 4464.
  for (;;) {
    const std::size_t at = bytes.size();
    bytes.resize(at + 65536);
    std::uint32_t got = 0;
    const HRESULT hr = stream->Read(bytes.data() + at, 65536, &got);
    bytes.resize(at + got);
    if (FAILED(hr)) return GenericError;
    // A block that is not full is taken as the end of the stream.
    if (got < 65536) break;
  }
  return load_image_from_memory(bytes.data(), bytes.size(), out);
}

Status save_image_to_file(const GpImage* image, const char16_t* path, const CLSID* encoder,
                          const EncoderParameters* parameters) {
  if (!path || !*path) return InvalidParameter;
  std::vector<std::uint8_t> bytes;
  // Encoding comes before any file is touched, so a wrong encoder or a failed conversion leaves
  // the disk as it was.
  const Status s = encode(image, encoder, parameters, &bytes);
  if (s != Ok) return s;
  // The picture goes to a file beside the target, which replaces the
  // target only once it is whole.
  const std::u16string target(path);
  // In the same folder as the target, so the final move is a rename on one volume.
  const std::u16string temporary = target + u".kvtmp";
  HFILE f = file::create_file(temporary, GENERIC_WRITE, 0, CREATE_ALWAYS, 0);
  if (f == INVALID_HANDLE_VALUE) return Win32Error;
  std::uint32_t done = 0;
  const bool written =
      bytes.empty() || (file::write_file(f, bytes.data(), static_cast<std::uint32_t>(bytes.size()), &done) &&
                        done == bytes.size());
  // Closed before the move, as the handle was opened without sharing. A failed close counts as a
  // failed write.
  const bool closed = file::close_handle(f);
  if (!written || !closed || !file::move_file_ex(temporary, target, file::MOVEFILE_REPLACE_EXISTING)) {
    // On any failure the temporary file is removed and the old target is left alone.
    file::delete_file(temporary);
    return Win32Error;
  }
  return Ok;
}

Status save_image_to_stream(const GpImage* image, IStream* stream, const CLSID* encoder,
                            const EncoderParameters* parameters) {
  if (!stream) return InvalidParameter;
  std::vector<std::uint8_t> bytes;
  const Status s = encode(image, encoder, parameters, &bytes);
  if (s != Ok) return s;
  std::uint32_t done = 0;
  const HRESULT hr = stream->Write(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &done);
  // A stream that accepts only part of the bytes is an error even when its Write reports success.
  // What it already took is not rolled back.
  return SUCCEEDED(hr) && done == bytes.size() ? Ok : Win32Error;
}

}  // namespace kvp::gdiplus
