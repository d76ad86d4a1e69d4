/*
 * Recolours bitmaps along two paths. The in-place functions take the pixels out with a Reading,
 * change them with recolor and put them back with write, so the caller's bitmap keeps its handle.
 * shReplaceColor and shGetBackgroundColor go through Copy32, a new 32-bit section whose pixels are
 * reached directly through bits. Callers give colours as COLORREF while pixel words hold red and
 * blue the other way round, so section_order converts before a comparison or a store. Both helpers
 * report failure through ok, which is tested before their data is used.
 */
#include "base/render/colormap.h"

#include <cstring>
#include <vector>

#include "platform/gdi/icons.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/windowdc.h"

namespace gdi = kvp::gdi;

namespace {

// A block from the storage context when one is given, else from the C heap.
class WorkBlock {
 public:
  WorkBlock(kvstg_context* context, kvstg_pool* pool, std::size_t size) : context_(context) {
    // The context's allocator takes a 32-bit size, so a larger request is turned away before the
    // cast could cut it down; get() then stays null.
    if (size > 0xFFFFFFF0u) return;
    p_ = context ? kvstg_alc(context, static_cast<std::uint32_t>(size), pool) : std::calloc(1, size);
    // calloc has zeroed its block already; one from the context is cleared here, so both kinds
    // start alike.
    if (p_ && context) std::memset(p_, 0, size);
  }
  ~WorkBlock() {
    if (!p_) return;
    // The block goes back to where it came from, so the context must outlive this object.
    if (context_) {
      kvstg_fee(context_, p_);
    } else {
      std::free(p_);
    }
  }
  WorkBlock(const WorkBlock&) = delete;
  WorkBlock& operator=(const WorkBlock&) = delete;
  void* get() const { return p_; }

 private:
  kvstg_context* context_;
  void* p_ = nullptr;
};

// A palette reading of the bitmap: the header with its table and the pixels.
struct Reading {
  Reading(kvstg_context* context, kvstg_pool* pool, kvp::HBITMAP bitmap, std::uint16_t bits)
      : bitmap(bitmap),
        entries(bits <= 8 ? 1u << bits : 0),
        info(context, pool, sizeof(gdi::BitmapInfoHeader) + sizeof(gdi::RgbQuad) * 256),
        pixels(context, pool, size_of(bitmap, bits)) {
    auto* bi = header();
    // calloc may hand out a block even for size 0, so a failed description is tested by itself.
    // Leaving here keeps ok false and screen null.
    if (!bi || !pixels.get() || !ok_desc) return;
    bi->bmiHeader.biSize = sizeof(gdi::BitmapInfoHeader);
    bi->bmiHeader.biWidth = desc.bmWidth;
    // A positive height asks for bottom-up rows: the first row in pixels is the bottom one.
    bi->bmiHeader.biHeight = desc.bmHeight;
    bi->bmiHeader.biPlanes = 1;
    bi->bmiHeader.biBitCount = bits;
    bi->bmiHeader.biCompression = kvp::BI_RGB;
    // Held until the destructor, because write needs the DC again.
    screen = gdi::get_dc(nullptr);
    ok = gdi::get_dib_bits(screen, bitmap, 0, static_cast<std::uint32_t>(desc.bmHeight), pixels.get(), bi,
                           kvp::DIB_RGB_COLORS) != 0;
  }
  ~Reading() {
    if (screen) gdi::release_dc(nullptr, screen);
  }
  gdi::BitmapInfo* header() const { return static_cast<gdi::BitmapInfo*>(info.get()); }
  gdi::RgbQuad& entry(std::size_t i) const { return header()->bmiColors[i]; }
  // Sends the pixels back with the header and table they were read with, so changed table entries
  // count as much as changed pixels. Needs ok.
  bool write() const {
    return gdi::set_dib_bits(screen, bitmap, 0, static_cast<std::uint32_t>(desc.bmHeight), pixels.get(), header(),
                             kvp::DIB_RGB_COLORS) != 0;
  }

  std::size_t size_of(kvp::HBITMAP b, std::uint16_t bits) {
    ok_desc = b && gdi::get_object(b, sizeof desc, &desc) != 0 && desc.bmWidth > 0 && desc.bmHeight > 0;
    if (!ok_desc) return 0;
    // Rows are padded to whole 32-bit words: 9 pixels at 4 bits are 36 bits, (36 + 31) / 32 = 2
    // words, so 8 bytes.
    const std::size_t row = ((static_cast<std::size_t>(desc.bmWidth) * bits + 31) / 32) * 4;
    return row * static_cast<std::size_t>(desc.bmHeight);
  }

  kvp::HBITMAP bitmap;
  std::size_t entries;
  // desc and ok_desc must stay declared before pixels. Members are initialised in declaration
  // order, and size_of fills these two while pixels is being built; declared later, their default
  // values would wipe out the result.
  gdi::BitmapDesc desc{};
  bool ok_desc = false;
  WorkBlock info;
  WorkBlock pixels;
  kvp::HDC screen = nullptr;
  bool ok = false;
};

void put(gdi::RgbQuad& q, kvp::COLORREF c) {
  q.rgbRed = kvp::get_r(c);
  q.rgbGreen = kvp::get_g(c);
  q.rgbBlue = kvp::get_b(c);
}
// Swaps red and blue: rgb(1, 2, 3) is 0x030201 as a COLORREF and 0x010203 as a pixel word. The top
// byte comes out 0, so it is compared with a masked pixel.
std::uint32_t section_order(kvp::COLORREF c) {
  return (std::uint32_t{kvp::get_r(c)} << 16) | (std::uint32_t{kvp::get_g(c)} << 8) | kvp::get_b(c);
}

// A 32-bit section holding a copy of the bitmap, selected into its own DC.
struct Copy32 {
  explicit Copy32(kvp::HBITMAP source) {
    if (!source || gdi::get_object(source, sizeof desc, &desc) == 0) return;
    srcDc = gdi::create_compatible_dc(nullptr);
    dstDc = gdi::create_compatible_dc(nullptr);
    // An early return leaves ok false and the handles made so far in their members, where the
    // destructor finds them.
    if (!srcDc || !dstDc) return;
    gdi::BitmapInfo bi{};
    bi.bmiHeader.biSize = sizeof(gdi::BitmapInfoHeader);
    bi.bmiHeader.biWidth = desc.bmWidth;
    bi.bmiHeader.biHeight = desc.bmHeight;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = kvp::BI_RGB;
    section = gdi::create_dib_section(dstDc, &bi, kvp::DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0);
    if (!section || !bits) return;
    oldSrc = gdi::select_object(srcDc, source);
    oldDst = gdi::select_object(dstDc, section);
    gdi::bit_blt(dstDc, 0, 0, desc.bmWidth, desc.bmHeight, srcDc, 0, 0, kvp::SRCCOPY);
    ok = true;
  }
  // Bitmaps leave their DCs before anything is deleted, because GDI does not delete a bitmap that
  // is still selected.
  ~Copy32() {
    if (oldSrc) gdi::select_object(srcDc, oldSrc);
    if (oldDst) gdi::select_object(dstDc, oldDst);
    if (section && !kept) gdi::delete_object(section);
    if (srcDc) gdi::delete_dc(srcDc);
    if (dstDc) gdi::delete_dc(dstDc);
  }
  // Takes the section out of its DC and hands it over.
  kvp::HBITMAP release() {
    // A bitmap can be selected into one DC at a time, so the section must leave this one before
    // the caller can use it. Clearing oldDst and setting kept stops the destructor from handling
    // it again; the caller owns it from here.
    gdi::select_object(dstDc, oldDst);
    oldDst = nullptr;
    kept = true;
    return section;
  }
  // Takes the source out of its DC.
  void drop_source() {
    if (oldSrc) gdi::select_object(srcDc, oldSrc);
    oldSrc = nullptr;
  }

  gdi::BitmapDesc desc{};
  kvp::HDC srcDc = nullptr, dstDc = nullptr;
  kvp::HBITMAP section = nullptr;
  std::uint32_t* bits = nullptr;
  kvp::HGDIOBJ oldSrc = nullptr, oldDst = nullptr;
  bool ok = false, kept = false;
};

// Every pixel of a 32-bit reading goes through the colour pairs in order,
// as the entries of a palette reading would: the platform's 256-colour
// reading of a true-colour bitmap has no fixed system greys, so the pairs
// are applied to the colours themselves.
void recolor(const Reading& r, const kvp::COLORREF* from, const kvp::COLORREF* to, std::int32_t count) {
  // Needs a 32-bit reading: the block is walked as one word a pixel, and rows of that depth have
  // no padding.
  auto* px = static_cast<std::uint32_t*>(r.pixels.get());
  const std::size_t n = static_cast<std::size_t>(r.desc.bmWidth) * static_cast<std::size_t>(r.desc.bmHeight);
  for (std::size_t i = 0; i < n; ++i) {
    std::uint32_t v = px[i] & 0xFFFFFF;
    for (std::int32_t k = 0; k < count; ++k) {
      // There is no break after a match, so with the pairs X to Y and Y to X both colours end as
      // X.
      if (v == section_order(from[k])) v = section_order(to[k]);
    }
    px[i] = (px[i] & 0xFF000000u) | v;
  }
}

}  // namespace

extern "C" {

// Uses two readings: the 4-bit one turns the index, 0 to 15, into a colour, and the 32-bit one is
// changed and written back. The match is exact, so a pixel that was merely rounded to that entry
// at 4 bits keeps its colour.
void shBitmapColorSet(kvstg_context* context, kvstg_pool* pool, kvp::HBITMAP bitmap, std::int32_t index,
                      kvp::COLORREF color) {
  // The colour that the palette index stands for in a 16-colour reading.
  Reading palette(context, pool, bitmap, 4);
  if (!palette.ok || index < 0 || static_cast<std::size_t>(index) >= palette.entries) return;
  const gdi::RgbQuad& q = palette.entry(static_cast<std::size_t>(index));
  const kvp::COLORREF from = kvp::rgb(q.rgbRed, q.rgbGreen, q.rgbBlue);
  Reading r(context, pool, bitmap, 32);
  if (!r.ok) return;
  recolor(r, &from, &color, 1);
  r.write();
}

void shBitmapColor(kvstg_context* context, kvstg_pool* pool, kvp::HBITMAP bitmap, std::int32_t index,
                   std::int32_t sysColor) {
  shBitmapColorSet(context, pool, bitmap, index, gdi::get_sys_color(sysColor));
}

void shBitmapColorMap(kvstg_context* context, kvstg_pool* pool, kvp::HBITMAP bitmap, const kvp::COLORREF* from,
                      const kvp::COLORREF* to, std::int32_t count) {
  if (!from || !to || count <= 0) return;
  Reading r(context, pool, bitmap, 32);
  if (!r.ok) return;
  recolor(r, from, to, count);
  r.write();
}

// Pixels must equal one of the three greys exactly; shades in between stay as they are.
void shBitmapColorMap3D(kvstg_context* context, kvstg_pool* pool, kvp::HBITMAP bitmap) {
  const kvp::COLORREF from[3] = {kvp::rgb(0x80, 0x80, 0x80), kvp::rgb(0xC0, 0xC0, 0xC0), kvp::rgb(0xDF, 0xDF, 0xDF)};
  const kvp::COLORREF to[3] = {gdi::get_sys_color(kvp::COLOR_BTNSHADOW), gdi::get_sys_color(kvp::COLOR_BTNFACE),
                               gdi::get_sys_color(kvp::COLOR_BTNHIGHLIGHT)};
  shBitmapColorMap(context, pool, bitmap, from, to, 3);
}

// Paints a copy wholly in color, reads it back at 8 bits and reports what the pixels then show. If
// a step fails, color itself is returned.
kvp::COLORREF shGetMappedColor256(kvstg_context* context, kvstg_pool* pool, kvp::HBITMAP bitmap, kvp::COLORREF color) {
  gdi::BitmapDesc desc{};
  if (!bitmap || gdi::get_object(bitmap, sizeof desc, &desc) == 0) return color;
  auto copy = static_cast<kvp::HBITMAP>(kvp::gdi::copy_image(bitmap, kvp::IMAGE_BITMAP, 0, 0, kvp::LR_CREATEDIBSECTION));
  if (!copy) return color;
  kvp::COLORREF answer = color;
  {
    Reading r(context, pool, copy, 8);
    if (r.ok) {
      // With all entries alike, the index a pixel holds no longer matters.
      for (std::size_t e = 0; e < r.entries; ++e) put(r.entry(e), color);
      r.write();
      Reading again(context, pool, copy, 8);
      if (again.ok) {
        // Any pixel would do, as they were all written in one colour. A byte index cannot pass the
        // 256 entries.
        const std::uint8_t first = *static_cast<const std::uint8_t*>(again.pixels.get());
        const gdi::RgbQuad& q = again.entry(first);
        answer = kvp::rgb(q.rgbRed, q.rgbGreen, q.rgbBlue);
      }
    }
  }
  // The inner scope has ended both readings, and with them their DCs and blocks, before the copy
  // goes.
  gdi::delete_object(copy);
  return answer;
}

kvp::HBITMAP shReplaceColor(kvp::HBITMAP bitmap, kvp::COLORREF from, kvp::COLORREF to, kvp::HDC dc) {
  if (!bitmap) return nullptr;
  Copy32 c(bitmap);
  if (!c.ok) return nullptr;
  const std::uint32_t f = section_order(from), t = section_order(to);
  const std::size_t n = static_cast<std::size_t>(c.desc.bmWidth) * static_cast<std::size_t>(c.desc.bmHeight);
  for (std::size_t i = 0; i < n; ++i) {
    if ((c.bits[i] & 0xFFFFFF) == f) c.bits[i] = (c.bits[i] & 0xFF000000u) | t;
  }
  kvp::HBITMAP section = c.release();
  // Whatever dc held before is not handed back, so a caller that wants to restore it must have
  // kept it.
  if (dc) gdi::select_object(dc, section);
  // The source is still selected into the copy's DC and could not be deleted there.
  c.drop_source();
  gdi::delete_object(bitmap);
  return section;
}

std::uint32_t shGetBackgroundColor(kvp::HBITMAP bitmap, std::int32_t deleteSource) {
  if (!bitmap) return 0;
  std::uint32_t answer = 0;
  {
    Copy32 c(bitmap);
    // Leaves the source alive even when deleteSource is set. The 0 returned here is also the
    // answer for a black pixel.
    if (!c.ok) return 0;
    answer = c.bits[0] & 0xFFFFFF;
    c.drop_source();
  }
  if (deleteSource) gdi::delete_object(bitmap);
  return answer;
}

}  // extern "C"
