/*
 * Keeps lists of equally sized images as 32-bit pixels in ordinary memory and draws them to GDI
 * device contexts with transparency, blend patterns and overlays. The exported functions turn a
 * handle into a list through a lock-guarded set of live lists, then work on one wide strip of
 * image pixels and a parallel strip of mask bytes. A draw first resolves its colours and style
 * once, then either edits the destination's pixels in place or composes into surfaces the list
 * keeps and blits those. The drag functions share one global drag list, whose slots hold the
 * picture and the saved screen content; a drag has to be begun before it is entered, moved or
 * left. Both the drawing and the merging depend on transparent pixels being stored in the list's
 * background colour.
 */
#include "base/controls/imagelist/imagelist.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <vector>

#include "base/os/os.h"
#include "platform/gdi/icons.h"
#include "platform/gdi/syscolor.h"
#include "platform/kernel/kernel.h"
#include "platform/gdi/windowdc.h"

namespace gdi = kvp::gdi;

namespace {

constexpr std::uint32_t kMagic = 0x47414D49;  // "IMAG"
// Serves both as the colour reference for no colour and as the result the background colour
// functions give for an unknown handle.
constexpr std::uint32_t kNone = 0xFFFFFFFFu;

// 0x00RRGGBB of a colour reference.
std::uint32_t px_of(kvp::COLORREF c) {
  // A colour reference has red in its lowest byte while the strips have blue there, so the outer
  // bytes trade places: 0x000080FF becomes 0x00FF8000.
  return (std::uint32_t{kvp::get_r(c)} << 16) | (std::uint32_t{kvp::get_g(c)} << 8) | kvp::get_b(c);
}

// The two blend patterns, 8 x 8 monochrome bitmaps of the library (11000:
// six of every eight pixels of a row set, 11001: a checkerboard), read when
// the first list is made and kept while lists exist.
struct Patterns {
  // Indexed by pattern (0 for 11000, 1 for 11001), then row, then column.
  bool bits[2][8][8] = {};
};
// Set and cleared under g_lock. The drawing code takes null to mean that no pixel belongs to a
// pattern.
Patterns* g_patterns = nullptr;

bool load_pattern(std::uint32_t id, bool (&bits)[8][8]) {
  // The address of a static in this code identifies the module the code is linked into, and the
  // pattern bitmaps are loaded from that module's resources. The number itself is passed in place
  // of a name pointer, the usual Win32 form for integer resource ids.
  static const int anchor = 0;
  kvp::HMODULE module = kvp::kernel::module_of(&anchor);
  kvp::HBITMAP b = gdi::load_bitmap(module, reinterpret_cast<const char16_t*>(static_cast<std::uintptr_t>(id)));
  if (!b) return false;
  gdi::Pixels p;
  const bool ok = gdi::read_bitmap_pixels(b, &p) && p.width >= 8 && p.height >= 8;
  if (ok) {
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) bits[y][x] = p.at(x, y) != 0;
  }
  gdi::delete_object(b);
  return ok;
}
// The first list loads them; false when the library lacks them.
bool patterns_for_new_list() {
  // Runs with g_lock held. The pointer is published only after both patterns have loaded, so a
  // failure leaves it null and the next list creation tries again.
  if (g_patterns) return true;
  auto* p = new Patterns();
  if (!load_pattern(11000, p->bits[0]) || !load_pattern(11001, p->bits[1])) {
    delete p;
    return false;
  }
  g_patterns = p;
  return true;
}

// One image list. All slots lie side by side in a single strip, so pixel (px, py) of a slot is at
// py * stride + slot * cx + px. With cx 16 and capacity 4 the stride is 80, and pixel (3, 1) of
// slot 2 is at 80 + 32 + 3 = 115.
struct List {
  std::uint32_t magic = kMagic;
  std::int32_t cx = 0, cy = 0;
  // Slots 0 to count - 1 hold images. The capacity sets the stride, so changing it moves each row
  // after the first.
  std::int32_t count = 0, capacity = 0, grow = 1;
  std::uint32_t flags = 0;
  kvp::COLORREF bk = kNone;
  // The image index for overlay numbers 1 to 4, stored at number - 1. A number that was not
  // assigned refers to image 0.
  std::int32_t overlays[4] = {0, 0, 0, 0};
  // The strips: capacity + 1 slots (the last one for composing).
  std::vector<std::uint32_t> image;
  // Has the layout of the image strip and stays empty when the list has no mask.
  std::vector<std::uint8_t> mask;  // 1: transparent
  kvp::HBITMAP imageBitmap = nullptr, maskBitmap = nullptr;  // made for GetImageInfo
  // The composing surfaces of drawing, kept for the list's life: a DC and
  // a 32-bit bitmap each for the image and the mask, cx by cy.
  kvp::HDC scratchDc[2] = {nullptr, nullptr};
  kvp::HBITMAP scratch[2] = {nullptr, nullptr};
  // The bitmap each DC was created with. It is selected back before cleanup, because GDI does not
  // delete a bitmap that is still selected into a DC.
  kvp::HGDIOBJ scratchOld[2] = {nullptr, nullptr};
  std::uint32_t* scratchBits[2] = {nullptr, nullptr};
  // The blend patterns laid out as whole rows of pixel masks (~0: the
  // pattern's pixel), pattern by pattern and row by row, patternWidth wide.
  std::vector<std::uint32_t> patternMasks;
  // The cx the pattern masks were built for; a difference from the current cx makes pattern_masks
  // rebuild them.
  std::int32_t patternWidth = 0;
  // Drag fields.
  std::int32_t toggle = 0, visible = 0, x = 0, y = 0, hotX = 0, hotY = 0;
  // The window whose DC the drag image is drawn on. While it is null, showing, hiding and moving
  // do nothing.
  kvp::HWND lock = nullptr;

  bool masked() const { return (flags & ILC_MASK) != 0; }
  std::int32_t stride() const { return (capacity + 1) * cx; }
  std::uint32_t& at(std::int32_t slot, std::int32_t px, std::int32_t py) {
    return image[static_cast<std::size_t>(py) * stride() + slot * cx + px];
  }
  std::uint8_t& mask_at(std::int32_t slot, std::int32_t px, std::int32_t py) {
    return mask[static_cast<std::size_t>(py) * stride() + slot * cx + px];
  }
  // The colour that belongs under transparent pixels, black when the list has no background.
  // Replace and SetBkColor write it, and compose's XOR steps depend on finding it there.
  std::uint32_t stored_background() const { return bk == kNone ? 0 : px_of(bk); }
};

// The lists alive; a handle is accepted only when it is one of them.
std::mutex g_lock;
// The set is allocated once and not deleted, so it still exists while static objects are being
// destroyed at exit. Callers hold g_lock.
std::set<List*>& live() {
  static auto* s = new std::set<List*>();
  return *s;
}
// The pointer is only compared, not followed, so a stale or foreign handle gives null. The lock is
// released on return, which means the caller must see to it that no other thread destroys the list
// while it is in use.
List* list_of(HKVIMAGELIST h) {
  std::lock_guard<std::mutex> g(g_lock);
  auto* l = static_cast<List*>(h);
  return live().count(l) ? l : nullptr;
}

List* make_list(std::int32_t cx, std::int32_t cy, std::uint32_t flags, std::int32_t initial, std::int32_t grow) {
  // An initial capacity of 0 is accepted: the strip then has just the composing slot, and the
  // first add enlarges it.
  if (cx <= 0 || cy <= 0 || cx > 4096 || cy > 4096 || initial < 0 || initial > 65535) return nullptr;
  {
    // This lock ends with its block because std::mutex is not recursive and is taken again below
    // to insert the list.
    std::lock_guard<std::mutex> g(g_lock);
    if (!patterns_for_new_list()) return nullptr;
  }
  auto* l = new List();
  l->cx = cx;
  l->cy = cy;
  l->flags = flags;
  l->capacity = initial;
  // At least 1, so that growing by this step makes progress.
  l->grow = std::max(grow, 1);
  l->image.assign(static_cast<std::size_t>(l->stride()) * cy, 0);
  if (l->masked()) l->mask.assign(static_cast<std::size_t>(l->stride()) * cy, 0);
  std::lock_guard<std::mutex> g(g_lock);
  live().insert(l);
  return l;
}

// Reallocates the strips and copies slot by slot. A flat copy would not do, since the stride
// changes: with cx 16, going from capacity 4 to 5 moves the start of row 1 from index 80 to 96.
void resize(List* l, std::int32_t capacity) {
  // The copy also duplicates the GDI handles, but List has no destructor, so nothing is freed when
  // it goes out of scope and l stays the owner.
  List old = *l;
  l->capacity = capacity;
  l->image.assign(static_cast<std::size_t>(l->stride()) * l->cy, 0);
  if (l->masked()) l->mask.assign(static_cast<std::size_t>(l->stride()) * l->cy, 0);
  for (std::int32_t s = 0; s < std::min(old.count, capacity); ++s) {
    for (std::int32_t y = 0; y < l->cy; ++y) {
      for (std::int32_t x = 0; x < l->cx; ++x) {
        l->at(s, x, y) = old.at(s, x, y);
        if (l->masked()) l->mask_at(s, x, y) = old.mask_at(s, x, y);
      }
    }
  }
  old.imageBitmap = old.maskBitmap = nullptr;
}

// A null bitmap, a failed read and a zero width all count as unreadable.
bool read(kvp::HBITMAP b, gdi::Pixels* out) { return b && gdi::read_bitmap_pixels(b, out) && out->width > 0; }

// Copies the whole bitmap (and mask) into the strips from slot i on.
std::int32_t replace(List* l, std::int32_t i, kvp::HBITMAP image, const gdi::Pixels* maskPixels) {
  gdi::Pixels p;
  if (!read(image, &p)) return 0;
  const std::int32_t left = i * l->cx;
  // Rows beyond the list's height are dropped, and where the bitmap is shorter the old rows stay.
  // Columns are clipped at the end of the strip and not at the slot, which is how one wide bitmap
  // fills several slots.
  for (std::int32_t y = 0; y < std::min(p.height, l->cy); ++y) {
    for (std::int32_t x = 0; x < p.width && left + x < l->stride(); ++x) {
      std::uint32_t v = p.at(x, y);
      if (l->masked()) {
        // Pixels the mask bitmap does not cover are opaque, as are all pixels when there is no
        // mask.
        const bool transparent = maskPixels && x < maskPixels->width && y < maskPixels->height &&
                                 maskPixels->at(x, y) != 0;
        l->mask[static_cast<std::size_t>(y) * l->stride() + left + x] = transparent ? 1 : 0;
        // The bitmap's own colour is discarded under the mask, which keeps the rule that a
        // transparent pixel holds the stored background.
        if (transparent) v = l->stored_background();
      }
      l->image[static_cast<std::size_t>(y) * l->stride() + left + x] = v;
    }
  }
  return 1;
}

// Appends as many images as fit in the bitmap's width and returns the index of the first, or -1.
// With cx 16 a width of 50 gives three images; the two leftover columns land in the next slot,
// which is not counted.
std::int32_t add(List* l, kvp::HBITMAP image, const gdi::Pixels* maskPixels) {
  gdi::Pixels p;
  if (!read(image, &p)) return -1;
  const std::int32_t n = p.width / l->cx;
  if (n <= 0) return -1;
  if (l->count + n > l->capacity) {
    // Grows by the list's step, or to the exact need when the step is too small: count 4, capacity
    // 4, grow 2 and five new images give 6, which is raised to 9.
    std::int32_t capacity = l->capacity + l->grow;
    if (capacity < l->count + n) capacity = l->count + n;
    resize(l, capacity);
  }
  const std::int32_t first = l->count;
  l->count += n;
  replace(l, first, image, maskPixels);
  return first;
}

// Image i prepared for drawing: colours, transparency and opacity.
struct Prepared {
  std::vector<std::uint32_t> image;
  std::vector<std::uint8_t> mask;  // 1: transparent
  // True when the draw covers its whole rectangle, either because the list has no mask or because
  // a background colour fills the transparent pixels.
  bool opaque = true;
  // True when the mask is drawn in place of the image.
  bool maskOut = false;
};

// The colours and style of a draw, resolved once for all its pixels.
struct Look {
  // After look_of a bg of kNone means that transparent pixels leave the destination as it is.
  kvp::COLORREF bg = 0, fg = 0;
  std::uint32_t style = 0;
  bool blend = false;
  std::int32_t overlay = -1;
  bool hasOverlay = false;
  std::uint32_t listColour = 0;
  bool opaque = true;
  bool maskOut = false;
};

// Turns the caller's defaults into concrete values. The steps are ordered by precedence: the blend
// and background rules come first, ILD_TRANSPARENT then overrides a given background, and
// ILD_IMAGE comes last and overrides both with the list's own background.
Look look_of(const List* l, kvp::COLORREF bg, kvp::COLORREF fg, std::uint32_t style) {
  Look k;
  k.blend = (style & (ILD_BLEND25 | ILD_BLEND50)) != 0;
  // Only a blended draw uses the foreground, so the default is left unresolved otherwise.
  if (k.blend && fg == CLR_DEFAULT) fg = gdi::get_sys_color(kvp::COLOR_HIGHLIGHT);
  // Blending with no foreground turns the pattern's pixels into holes. That requires a transparent
  // draw, so the caller's background is dropped.
  if (k.blend && fg == kNone) {
    bg = kNone;
    style |= ILD_TRANSPARENT;
  } else {
    if (bg == CLR_DEFAULT) bg = l->bk;
    if (bg == kNone) style |= ILD_TRANSPARENT;
  }
  if (style & ILD_TRANSPARENT) bg = kNone;
  if (style & ILD_IMAGE) {
    bg = l->bk;
    style &= ~ILD_TRANSPARENT;
  }
  // Overlay numbers above 4 are outside the table: no overlay.
  const std::uint32_t overlayNumber = (style >> 8) & 0xF;
  // The overlay number sits in bits 8 to 11 of the style: 0x0200 gives number 2, which reads
  // overlays[1].
  k.overlay = overlayNumber >= 1 && overlayNumber <= 4 ? l->overlays[overlayNumber - 1] : -1;
  // The index is checked again at draw time, because Remove and SetIconSize can lower the count
  // after an overlay was assigned.
  k.hasOverlay = k.overlay >= 0 && k.overlay < l->count && overlayNumber >= 1 && overlayNumber <= 4;
  k.listColour = l->bk == kNone ? 0 : px_of(l->bk);
  k.bg = bg;
  k.fg = fg;
  k.style = style;
  // A list without a mask is opaque whatever the style says.
  k.opaque = !l->masked() || bg != kNone;
  k.maskOut = l->masked() && (style & ILD_MASK);
  return k;
}

// The pixels of image i as drawn, row by row: put(x, y, colour, transparent)
// for each. The look's choices are made once; a pixel reads its image and
// mask (and the overlay's), the blend pattern's bit, and chooses.
template <class Put>
void compose(List* l, const Look& k, std::int32_t i, std::int32_t w, std::int32_t h, Put put) {
  const bool masked = l->masked();
  // Tells whether the pattern and the overlay may alter the transparency handed to put. When
  // false, put gets the plain mask, since the background colour is filled in anyway.
  const bool maskAffects = masked && (k.bg == kNone || (k.style & ILD_MASK));
  const bool fgNone = k.fg == kNone;
  const std::uint32_t fgPx = !fgNone && px_of(k.fg) != 0 ? px_of(k.fg) : 0;
  const std::uint32_t bgPx = k.bg != kNone && px_of(k.bg) != 0 ? px_of(k.bg) : 0;
  // Unblended, a transparent pixel trades the list's colour for the background.
  const std::uint32_t swap = k.bg != l->bk ? k.listColour ^ (k.bg == kNone ? 0 : px_of(k.bg)) : 0;
  // The 25 percent pattern wins when both blend bits are set.
  const int pattern = (k.style & ILD_BLEND25) ? 0 : (k.style & ILD_BLEND50) ? 1 : -1;
  const bool overlay = k.hasOverlay;
  const bool blend = k.blend;
  const std::uint32_t listColour = k.listColour;
  for (std::int32_t y = 0; y < h; ++y) {
    const std::uint32_t* const src = &l->at(i, 0, y);
    const std::uint8_t* const msk = masked ? &l->mask_at(i, 0, y) : nullptr;
    const std::uint32_t* const osrc = overlay ? &l->at(k.overlay, 0, y) : nullptr;
    const std::uint8_t* const omsk = overlay ? &l->mask_at(k.overlay, 0, y) : nullptr;
    // The pattern repeats every eight rows and columns, counted from the image's own corner and
    // not from the destination.
    const bool* const pat = pattern >= 0 && g_patterns ? g_patterns->bits[pattern][y & 7] : nullptr;
    if (masked && !overlay) {
      // The usual draw, in masks the compiler can keep in vector registers.
      if (blend) {
        // With no foreground colour the pattern's pixels are reported as transparent, so the
        // destination shows through them.
        const std::uint32_t patternHides = maskAffects && fgNone ? ~0u : 0u;
        std::uint32_t pm[8];
        for (int j = 0; j < 8; ++j) pm[j] = pat && pat[j] ? ~0u : 0u;
        const auto one = [&](std::int32_t x, std::uint32_t p) {
          const std::uint32_t tm = msk[x] ? ~0u : 0u;
          // A mask of all ones picks the second value and zero picks the first, without a branch.
          // The transparency step follows the pattern step, so a transparent pixel takes the
          // background even where the pattern hits it.
          std::uint32_t v = (src[x] & ~p) | (fgPx & p);
          v = (v & ~tm) | (bgPx & tm);
          put(x, y, v, (tm | (p & patternHides)) != 0);
        };
        std::int32_t x = 0;
        // Each block starts at a multiple of eight, so pm[j] is the same entry as pm[x & 7]. A
        // width of 20 runs as two blocks, and columns 16 to 19 go through the tail loop.
        for (; x + 8 <= w; x += 8) {
          for (int j = 0; j < 8; ++j) one(x + j, pm[j]);
        }
        for (; x < w; ++x) one(x, pm[x & 7]);
      } else {
        for (std::int32_t x = 0; x < w; ++x) {
          const std::uint32_t tm = msk[x] ? ~0u : 0u;
          // A transparent pixel holds the list colour L, and swap is L XOR the background B, so
          // the XOR leaves B. With L 0x0000FF and B 0xFF0000, swap is 0xFF00FF and the result
          // 0xFF0000. Without a background B counts as 0 and the pixel turns black.
          put(x, y, src[x] ^ (swap & tm), tm != 0);
        }
      }
      continue;
    }
    for (std::int32_t x = 0; x < w; ++x) {
      std::uint32_t v = src[x];
      if (!masked) {
        // Without a mask the stored pixels go out unchanged; blend and overlay have no effect.
        put(x, y, v, false);
        continue;
      }
      const bool t = msk[x] != 0;
      const bool p = pat && pat[x & 7];
      bool m = t;
      if (maskAffects) {
        if (blend && fgNone && p) m = true;
        // Comes after the pattern test, so an opaque overlay pixel also closes the holes the blend
        // made. The result is transparent only where both layers are.
        if (overlay) m = m && omsk[x];
      }
      if (blend) {
        if (p) v = fgPx;
        if (t) v = bgPx;
      } else if (t) {
        v ^= swap;
      }
      if (overlay) {
        const bool ot = omsk[x] != 0;
        // Where the overlay is opaque, v is cleared and the XOR leaves the overlay's pixel. Where
        // it is transparent, its pixel holds the list colour, and the second XOR with that colour
        // cancels it, so v comes out unchanged.
        if (!ot) v = 0;
        v ^= osrc[x];
        if (ot) v ^= listColour;
      }
      put(x, y, v, m);
    }
  }
}

// Runs compose into plain memory for GetIcon and Merge. The rows are packed w wide, without the
// strip's stride.
Prepared prepare(List* l, std::int32_t i, std::int32_t w, std::int32_t h, kvp::COLORREF bg, kvp::COLORREF fg,
                 std::uint32_t style) {
  Prepared out;
  const Look k = look_of(l, bg, fg, style);
  out.image.resize(static_cast<std::size_t>(w) * h);
  out.mask.resize(static_cast<std::size_t>(w) * h, 0);
  compose(l, k, i, w, h, [&](std::int32_t x, std::int32_t y, std::uint32_t v, bool m) {
    out.image[static_cast<std::size_t>(y) * w + x] = v;
    out.mask[static_cast<std::size_t>(y) * w + x] = m ? 1 : 0;
  });
  out.opaque = k.opaque;
  out.maskOut = k.maskOut;
  return out;
}

// Makes a 32-bit bitmap that the caller must delete. px has to hold w * h pixels.
kvp::HBITMAP bitmap_of(const std::vector<std::uint32_t>& px, std::int32_t w, std::int32_t h) {
  kvp::HBITMAP b = gdi::create_bitmap(w, h, 1, 32, nullptr);
  gdi::BitmapInfo bi{};
  bi.bmiHeader.biSize = sizeof(gdi::BitmapInfoHeader);
  bi.bmiHeader.biWidth = w;
  // A negative height marks the rows as top-down, so px starts with the top row.
  bi.bmiHeader.biHeight = -h;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  gdi::set_dib_bits(nullptr, b, 0, static_cast<std::uint32_t>(h), px.data(), &bi, kvp::DIB_RGB_COLORS);
  return b;
}

// Expands mask bytes to pixels: white for transparent, black for opaque.
std::vector<std::uint32_t> mask_pixels(const std::vector<std::uint8_t>& m) {
  std::vector<std::uint32_t> out(m.size());
  for (std::size_t k = 0; k < m.size(); ++k) out[k] = m[k] ? 0xFFFFFFu : 0;
  return out;
}

// Draws through a temporary bitmap and DC made for each call. The drag functions use it; ordinary
// drawing goes through the list's own surfaces.
void blit(kvp::HDC dc, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
          const std::vector<std::uint32_t>& px, std::uint32_t rop) {
  kvp::HBITMAP b = bitmap_of(px, w, h);
  kvp::HDC mem = gdi::create_compatible_dc(dc);
  kvp::HGDIOBJ old = gdi::select_object(mem, b);
  gdi::bit_blt(dc, x, y, w, h, mem, 0, 0, rop);
  gdi::select_object(mem, old);
  gdi::delete_dc(mem);
  gdi::delete_object(b);
}

// The pixels of the list's own surface k (0 image, 1 mask), made at first
// use; null when it could not be made.
std::uint32_t* surface(List* l, int k) {
  if (!l->scratch[k]) {
    // A top-down 32-bit section: the composed pixels are written into it directly.
    gdi::BitmapInfo bi{};
    bi.bmiHeader.biSize = sizeof(gdi::BitmapInfoHeader);
    bi.bmiHeader.biWidth = l->cx;
    bi.bmiHeader.biHeight = -l->cy;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    l->scratch[k] = gdi::create_dib_section(nullptr, &bi, kvp::DIB_RGB_COLORS, &bits, nullptr, 0);
    // GDI owns this memory, which stays valid until free_scratch deletes the section.
    l->scratchBits[k] = static_cast<std::uint32_t*>(bits);
    l->scratchDc[k] = gdi::create_compatible_dc(nullptr);
    // Stays selected between draws, so a later draw only has to write pixels and blit.
    l->scratchOld[k] = gdi::select_object(l->scratchDc[k], l->scratch[k]);
  }
  return l->scratchBits[k];
}

// Row y & 7 of blend pattern k as masks of columns 0 to cx - 1.
const std::uint32_t* pattern_masks(List* l, int k, std::int32_t y) {
  if (l->patternWidth != l->cx || l->patternMasks.empty()) {
    l->patternWidth = l->cx;
    // Sixteen rows: two patterns of eight rows each.
    l->patternMasks.assign(static_cast<std::size_t>(16) * l->cx, 0);
    for (int p = 0; p < 2; ++p)
      for (int r = 0; r < 8; ++r)
        for (std::int32_t x = 0; x < l->cx; ++x)
          l->patternMasks[static_cast<std::size_t>(p * 8 + r) * l->cx + x] =
              g_patterns && g_patterns->bits[p][r][x & 7] ? ~0u : 0u;
  }
  // For pattern 1 and y 10 the row is 8 + 2 = 10, so the result points at 10 * cx.
  return l->patternMasks.data() + static_cast<std::size_t>(k * 8 + (y & 7)) * l->cx;
}

// A transparent draw of a masked image without an overlay, worked out on
// the destination's own pixels: each becomes what the mask's AND blit and
// the image's OR blit would leave, D AND mask OR image, in one pass.
struct Direct {
  // What direct_run needs for one draw. It lives on draw's stack and points to the list without
  // owning it.
  List* l;
  std::int32_t i;
  int pattern;  // -1: no blend
  // hides is all ones when the pattern's pixels are holes and zero when they take the foreground.
  std::uint32_t fgPx, bgPx, hides;
};

// Handles one run of n destination pixels, starting at column col and row row of the image. The
// __restrict pointers promise the compiler that destination, image and mask do not overlap.
void direct_run(void* context, std::uint32_t* __restrict d, std::int32_t col, std::int32_t row, std::int32_t n) {
  const Direct& k = *static_cast<const Direct*>(context);
  const std::uint32_t* __restrict src = &k.l->at(k.i, col, row);
  const std::uint8_t* __restrict msk = &k.l->mask_at(k.i, col, row);
  if (k.pattern < 0) {
    for (std::int32_t x = 0; x < n; ++x) {
      const std::uint32_t tm = msk[x] ? ~0u : 0u;
      // A transparent pixel keeps the destination's low 24 bits, so 0xFF123456 becomes 0x00123456;
      // an opaque one is replaced by the stored pixel.
      d[x] = (d[x] & 0xFFFFFFu & tm) | (src[x] & ~tm);
    }
    return;
  }
  const std::uint32_t* __restrict pm = pattern_masks(k.l, k.pattern, row) + col;
  const std::uint32_t fgPx = k.fgPx, bgPx = k.bgPx, hides = k.hides;
  for (std::int32_t x = 0; x < n; ++x) {
    const std::uint32_t tm = msk[x] ? ~0u : 0u;
    const std::uint32_t p = pm[x];
    std::uint32_t v = (src[x] & ~p) | (fgPx & p);
    v = (v & ~tm) | (bgPx & tm);
    // Marks the pixels where the destination survives, through the image's mask or through a blend
    // hole. The colour worked out for them is dropped in the next step.
    const std::uint32_t mm = tm | (p & hides);
    d[x] = (d[x] & 0xFFFFFFu & mm) | (v & ~mm);
  }
}

// Draws image i, composing its pixels straight into the list's surfaces:
// the image's (transparent pixels black where the draw is transparent) and
// the mask's (transparent pixels white), each only where the draw uses it.
void draw(List* l, std::int32_t i, kvp::HDC dc, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
          const Look& k) {
  if (l->masked() && !k.opaque && !k.maskOut && !k.hasOverlay) {
    // The composing rules of compose's masked rows, for a draw with no
    // background (the draw is transparent).
    Direct run{l, i, -1, 0, 0, 0};
    if (k.blend) {
      run.pattern = (k.style & ILD_BLEND25) ? 0 : 1;
      run.fgPx = k.fg != kNone ? px_of(k.fg) : 0;
      run.hides = k.fg == kNone ? ~0u : 0u;
    }
    // GDI queues drawing calls per thread. Without the flush, an earlier queued call could reach
    // the destination after the pixels are written directly.
    gdi::gdi_flush();
    // When the pixels cannot be lent, drawing goes on through the surfaces below, which leave the
    // same colours.
    if (gdi::lend_pixels(dc, x, y, w, h, &direct_run, &run)) return;
  }
  const bool wantMask = k.maskOut || !k.opaque;
  const bool wantImage = !k.maskOut;
  std::uint32_t* const maskBits = wantMask ? surface(l, 1) : nullptr;
  std::uint32_t* const imageBits = wantImage ? surface(l, 0) : nullptr;
  if (!maskBits && !imageBits) return;
  // A queued blit from an earlier draw may still have to read these surfaces, so it must finish
  // before they are overwritten.
  gdi::gdi_flush();
  const bool clearMasked = !k.opaque;
  const std::size_t cx = static_cast<std::size_t>(l->cx);
  // In a transparent draw the masked image pixels must be zero, because the image is ORed onto the
  // destination and zero changes nothing.
  const std::uint32_t clear = clearMasked ? ~0u : 0u;
  if (maskBits && imageBits) {
    compose(l, k, i, w, h, [&](std::int32_t col, std::int32_t row, std::uint32_t v, bool m) {
      // Subtracting true from zero gives all ones and false gives zero, which turns the flag into
      // a mask.
      const std::uint32_t mm = 0u - static_cast<std::uint32_t>(m);
      // Rows are cx apart even when w is smaller, since the surface has the size of a whole image.
      maskBits[row * cx + col] = 0xFFFFFFu & mm;
      imageBits[row * cx + col] = v & ~(mm & clear);
    });
  } else if (maskBits) {
    compose(l, k, i, w, h, [&](std::int32_t col, std::int32_t row, std::uint32_t, bool m) {
      maskBits[row * cx + col] = 0xFFFFFFu & (0u - static_cast<std::uint32_t>(m));
    });
  } else {
    compose(l, k, i, w, h, [&](std::int32_t col, std::int32_t row, std::uint32_t v, bool m) {
      imageBits[row * cx + col] = v & ~((0u - static_cast<std::uint32_t>(m)) & clear);
    });
  }
  if (k.maskOut) {
    // Over a background the mask is copied as a black and white picture; otherwise it only
    // blackens the destination where the image is opaque.
    if (maskBits) gdi::bit_blt(dc, x, y, w, h, l->scratchDc[1], 0, 0, k.opaque ? kvp::SRCCOPY : kvp::SRCAND);
  } else if (k.opaque) {
    if (imageBits) gdi::bit_blt(dc, x, y, w, h, l->scratchDc[0], 0, 0, kvp::SRCCOPY);
  } else {
    // The AND must come first: white keeps the destination and black clears room for the image,
    // which the OR then fills in. In the reverse order the AND would erase the image just drawn.
    if (maskBits) gdi::bit_blt(dc, x, y, w, h, l->scratchDc[1], 0, 0, kvp::SRCAND);
    if (imageBits) gdi::bit_blt(dc, x, y, w, h, l->scratchDc[0], 0, 0, kvp::SRCPAINT);
  }
}

void free_scratch(List* l) {
  for (int k = 0; k < 2; ++k) {
    if (!l->scratch[k]) continue;
    // The original bitmap goes back in first, as the section cannot be deleted while it is
    // selected.
    gdi::select_object(l->scratchDc[k], l->scratchOld[k]);
    gdi::delete_dc(l->scratchDc[k]);
    gdi::delete_object(l->scratch[k]);
    // A null handle makes surface create a new section, at the then current size, on the next
    // draw.
    l->scratch[k] = nullptr;
    l->scratchDc[k] = nullptr;
  }
}

// ---- Drag state -----------------------------------------------------------------------------

List* g_drag = nullptr;
// The drag list as it was begun, set aside once a cursor image has been merged in; null before
// that. It is a separate list from g_drag and has to be destroyed separately.
List* g_base = nullptr;

// Saves a screen rectangle pixel by pixel, converted to the pixel order of the strips so that it
// can go into a slot.
std::vector<std::uint32_t> grab(kvp::HDC dc, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
  std::vector<std::uint32_t> out(static_cast<std::size_t>(w) * h, 0);
  for (std::int32_t j = 0; j < h; ++j) {
    for (std::int32_t i = 0; i < w; ++i) out[static_cast<std::size_t>(j) * w + i] = px_of(gdi::get_pixel(dc, x + i, y + j));
  }
  return out;
}

// Writes the image strip only; the slot's mask bytes stay as they were.
void put_slot(List* l, std::int32_t slot, const std::vector<std::uint32_t>& px) {
  for (std::int32_t y = 0; y < l->cy; ++y)
    for (std::int32_t x = 0; x < l->cx; ++x) l->at(slot, x, y) = px[static_cast<std::size_t>(y) * l->cx + x];
}
std::vector<std::uint32_t> slot_pixels(List* l, std::int32_t slot) {
  std::vector<std::uint32_t> out(static_cast<std::size_t>(l->cx) * l->cy);
  for (std::int32_t y = 0; y < l->cy; ++y)
    for (std::int32_t x = 0; x < l->cx; ++x) out[static_cast<std::size_t>(y) * l->cx + x] = l->at(slot, x, y);
  return out;
}
// slot 1 := background AND mask 0 OR image 0.
std::vector<std::uint32_t> composed(List* l, const std::vector<std::uint32_t>& background) {
  std::vector<std::uint32_t> out = background;
  for (std::int32_t y = 0; y < l->cy; ++y) {
    for (std::int32_t x = 0; x < l->cx; ++x) {
      const std::size_t k = static_cast<std::size_t>(y) * l->cx + x;
      // Gives what an AND with the mask and an OR with the image would leave, but in one step:
      // transparent pixels keep the background, the others take slot 0.
      const bool t = l->masked() && l->mask_at(0, x, y);
      out[k] = t ? background[k] : l->at(0, x, y);
    }
  }
  return out;
}

// Callers must hand the DC back with release_dc on the same window.
kvp::HDC drag_dc(List* l) { return gdi::get_dc_ex(l->lock, nullptr, 0x403); }

}  // namespace

extern "C" {

HKVIMAGELIST KVImageList_Create(std::int32_t cx, std::int32_t cy, std::uint32_t flags, std::int32_t initial,
                                std::int32_t grow) {
  return make_list(cx, cy, flags, initial, grow);
}

std::int32_t KVImageList_Destroy(HKVIMAGELIST h) {
  List* l = list_of(h);
  // An unknown handle also reports success.
  if (!l) return 1;
  {
    std::lock_guard<std::mutex> g(g_lock);
    // The list leaves the set before its memory is freed, so a later call with the same handle is
    // turned away by list_of.
    live().erase(l);
    if (live().empty()) {
      delete g_patterns;  // the last list: the patterns go with it
      g_patterns = nullptr;
    }
  }
  if (l->imageBitmap) gdi::delete_object(l->imageBitmap);
  if (l->maskBitmap) gdi::delete_object(l->maskBitmap);
  free_scratch(l);
  l->magic = 0;
  delete l;
  return 1;
}

std::int32_t KVImageList_GetImageCount(HKVIMAGELIST h) {
  List* l = list_of(h);
  return l ? l->count : 0;
}

std::int32_t KVImageList_Add(HKVIMAGELIST h, kvp::HBITMAP image, kvp::HBITMAP mask) {
  List* l = list_of(h);
  if (!l) return -1;
  gdi::Pixels m;
  // A mask that cannot be read is treated like no mask, which makes the new images opaque.
  const bool hasMask = mask && read(mask, &m);
  return add(l, image, hasMask ? &m : nullptr);
}

std::int32_t KVImageList_AddMasked(HKVIMAGELIST h, kvp::HBITMAP image, kvp::COLORREF maskColor) {
  List* l = list_of(h);
  if (!l) return -1;
  if (!l->masked()) return add(l, image, nullptr);
  gdi::Pixels p;
  if (!read(image, &p)) return -1;
  gdi::Pixels m = p;
  // Builds the mask by exact match of the low 24 bits, so near shades stay opaque. A mask colour
  // of 0x000080FF matches the pixel 0xFF8000.
  for (std::uint32_t& v : m.px) v = (v & 0xFFFFFF) == px_of(maskColor) ? 0xFFFFFFu : 0;
  return add(l, image, &m);
}

std::int32_t KVImageList_Replace(HKVIMAGELIST h, std::int32_t i, kvp::HBITMAP image, kvp::HBITMAP mask) {
  List* l = list_of(h);
  if (!l || i < 0 || i >= l->count) return 0;
  gdi::Pixels m;
  const bool hasMask = mask && read(mask, &m);
  return replace(l, i, image, hasMask ? &m : nullptr);
}

std::int32_t KVImageList_ReplaceIcon(HKVIMAGELIST h, std::int32_t i, kvp::HICON icon) {
  List* l = list_of(h);
  if (!l || !icon) return -1;
  const std::int32_t sx = gdi::get_system_metrics(kvp::SM_CXICON), sy = gdi::get_system_metrics(kvp::SM_CYICON);
  // The icon is drawn once on white and once on black, and comparing the two shows where it let
  // the ground through. Both renderings must end up at the list's size to be compared pixel by
  // pixel.
  gdi::Pixels renders[2];
  for (int k = 0; k < 2; ++k) {
    kvp::HDC dc = gdi::create_compatible_dc(nullptr);
    kvp::HBITMAP b = gdi::create_bitmap(sx, sy, 1, 32, nullptr);
    kvp::HGDIOBJ old = gdi::select_object(dc, b);
    gdi::Rect all{0, 0, sx, sy};
    gdi::fill_rect(dc, &all, gdi::get_stock_object(k == 0 ? kvp::WHITE_BRUSH : kvp::BLACK_BRUSH));
    gdi::draw_icon(dc, 0, 0, icon);
    kvp::HBITMAP fit = b;
    if (sx != l->cx || sy != l->cy) {
      kvp::HDC dc2 = gdi::create_compatible_dc(nullptr);
      fit = gdi::create_bitmap(l->cx, l->cy, 1, 32, nullptr);
      kvp::HGDIOBJ old2 = gdi::select_object(dc2, fit);
      // This mode drops surplus rows and columns without averaging them, so no mixed colours arise
      // that would upset the comparison.
      gdi::set_stretch_blt_mode(dc2, kvp::COLORONCOLOR);
      gdi::stretch_blt(dc2, 0, 0, l->cx, l->cy, dc, 0, 0, sx, sy, kvp::SRCCOPY);
      gdi::select_object(dc2, old2);
      gdi::delete_dc(dc2);
    }
    // The bitmap is taken out of the DC before it is read and deleted, since GDI expects it not to
    // be selected for either.
    gdi::select_object(dc, old);
    gdi::delete_dc(dc);
    gdi::read_bitmap_pixels(fit, &renders[k]);
    if (fit != b) gdi::delete_object(fit);
    gdi::delete_object(b);
  }
  // White where the icon is transparent: the two renderings differ there.
  gdi::Pixels mask = renders[0];
  for (std::size_t k = 0; k < mask.px.size(); ++k) {
    // A transparent pixel is 0xFFFFFF on white and 0 on black, so the XOR is 0xFFFFFF. An opaque
    // pixel is equal in both and gives 0. A partly transparent one gives something between and
    // counts as opaque.
    mask.px[k] = ((renders[0].px[k] ^ renders[1].px[k]) & 0xFFFFFF) == 0xFFFFFF ? 0xFFFFFFu : 0;
  }
  // The rendering on black supplies the colours.
  kvp::HBITMAP black = bitmap_of(renders[1].px, l->cx, l->cy);
  std::int32_t result;
  if (i == -1) {
    result = add(l, black, &mask);
  } else {
    // Any index other than -1 must name an existing image; the result is that index, or -1 on
    // failure.
    result = i >= 0 && i < l->count && replace(l, i, black, &mask) ? i : -1;
  }
  gdi::delete_object(black);
  return result;
}

std::int32_t KVImageList_Remove(HKVIMAGELIST h, std::int32_t i) {
  List* l = list_of(h);
  if (!l) return 0;
  // Clears the list but keeps its capacity, so later images can be added without reallocating.
  if (i == -1) {
    l->count = 0;
    return 1;
  }
  if (i < 0 || i >= l->count) return 0;
  // Moves each later image down one slot, so their indexes drop by one. Going upward reads a slot
  // before it is overwritten.
  for (std::int32_t s = i; s + 1 < l->count; ++s) {
    for (std::int32_t y = 0; y < l->cy; ++y) {
      for (std::int32_t x = 0; x < l->cx; ++x) {
        l->at(s, x, y) = l->at(s + 1, x, y);
        if (l->masked()) l->mask_at(s, x, y) = l->mask_at(s + 1, x, y);
      }
    }
  }
  --l->count;
  return 1;
}

kvp::COLORREF KVImageList_SetBkColor(HKVIMAGELIST h, kvp::COLORREF color) {
  List* l = list_of(h);
  if (!l) return kNone;
  const kvp::COLORREF old = l->bk;
  // Must be set before the loop, because stored_background reads it.
  l->bk = color;
  if (l->masked()) {
    // Repaints the transparent pixels in the new colour, so that compose's XOR with the list
    // colour still cancels.
    for (std::int32_t s = 0; s < l->count; ++s)
      for (std::int32_t y = 0; y < l->cy; ++y)
        for (std::int32_t x = 0; x < l->cx; ++x)
          if (l->mask_at(s, x, y)) l->at(s, x, y) = l->stored_background();
  }
  return old;
}

kvp::COLORREF KVImageList_GetBkColor(HKVIMAGELIST h) {
  List* l = list_of(h);
  return l ? l->bk : kNone;
}

std::int32_t KVImageList_SetOverlayImage(HKVIMAGELIST h, std::int32_t i, std::int32_t overlay) {
  List* l = list_of(h);
  if (!l || i < 0 || i >= l->count || overlay < 1 || overlay > 4) return 0;
  l->overlays[overlay - 1] = i;
  return 1;
}

std::int32_t KVImageList_DrawEx(HKVIMAGELIST h, std::int32_t i, kvp::HDC dc, std::int32_t x, std::int32_t y,
                                std::int32_t width, std::int32_t height, kvp::COLORREF background,
                                kvp::COLORREF foreground, std::uint32_t style) {
  List* l = list_of(h);
  if (!l) return 0;
  // A bad index or a null DC draws nothing yet returns 1; only an unknown handle returns 0.
  if (i < 0 || i >= l->count || !dc) return 1;
  // Zero, negative and oversized values mean the full image. Smaller ones crop it from the top
  // left; nothing is stretched.
  if (width < 1 || width > l->cx) width = l->cx;
  if (height < 1 || height > l->cy) height = l->cy;
  draw(l, i, dc, x, y, width, height, look_of(l, background, foreground, style));
  return 1;
}

std::int32_t KVImageList_Draw(HKVIMAGELIST h, std::int32_t i, kvp::HDC dc, std::int32_t x, std::int32_t y,
                              std::uint32_t style) {
  return KVImageList_DrawEx(h, i, dc, x, y, 0, 0, CLR_DEFAULT, CLR_DEFAULT, style);
}

kvp::HICON KVImageList_GetIcon(HKVIMAGELIST h, std::int32_t i, std::uint32_t style) {
  List* l = list_of(h);
  if (!l || i < 0 || i >= l->count) return nullptr;
  const Prepared p = prepare(l, i, l->cx, l->cy, CLR_DEFAULT, CLR_DEFAULT, style);
  // In an icon's mask white leaves the screen and black shows the colour bitmap, so an opaque draw
  // gets an all-black mask.
  std::vector<std::uint32_t> andBits = p.opaque ? std::vector<std::uint32_t>(p.mask.size(), 0) : mask_pixels(p.mask);
  kvp::HBITMAP andBitmap = bitmap_of(andBits, l->cx, l->cy);
  kvp::HBITMAP colour = bitmap_of(p.maskOut ? mask_pixels(p.mask) : p.image, l->cx, l->cy);
  gdi::IconInfo info{};
  info.fIcon = true;
  info.hbmMask = andBitmap;
  info.hbmColor = colour;
  kvp::HICON icon = gdi::create_icon_indirect(&info);
  // Creating an icon copies both bitmaps, so they can be deleted here.
  gdi::delete_object(andBitmap);
  gdi::delete_object(colour);
  return icon;
}

HKVIMAGELIST KVImageList_LoadImage(kvp::HMODULE module, const char16_t* name, std::int32_t cx, std::int32_t grow,
                                   kvp::COLORREF maskColor, std::uint32_t type, std::uint32_t) {
  if (type == 0) {
    auto bitmap = gdi::load_bitmap(module, name);
    if (!bitmap) return nullptr;
    gdi::BitmapDesc d{};
    gdi::get_object(bitmap, sizeof d, &d);
    // A bitmap 64 wide with cx 16 gives room for four images. The list takes its image height from
    // the bitmap.
    const std::int32_t n = cx > 0 ? d.bmWidth / cx : 0;
    // CLR_NONE: an unmasked list; a colour: a list masked by that colour.
    List* l = make_list(cx, d.bmHeight, maskColor == kNone ? 0 : 0x19, n, grow);
    if (l) {
      if (maskColor == kNone) {
        KVImageList_Add(l, bitmap, nullptr);
      } else {
        KVImageList_AddMasked(l, bitmap, maskColor);
      }
    }
    // Also reached when the list could not be made; null is then returned.
    gdi::delete_object(bitmap);
    return l;
  }
  if (type == 1 || type == 2) {
    kvp::HICON icon = type == 1 ? gdi::load_icon(module, name) : gdi::load_cursor(module, name);
    if (!icon) return nullptr;
    const int sx = gdi::get_system_metrics(type == 1 ? kvp::SM_CXICON : kvp::SM_CXCURSOR);
    const int sy = gdi::get_system_metrics(type == 1 ? kvp::SM_CYICON : kvp::SM_CYCURSOR);
    // Keeps the system icon's proportions: cx 16 with a 32 by 32 metric gives height 16.
    List* l = make_list(cx, sx > 0 ? cx * sy / sx : cx, 0x19, 1, grow);
    // Index -1 appends, so the icon becomes image 0. The list holds only its pixels, which is why
    // the icon or cursor can be destroyed next.
    if (l) KVImageList_ReplaceIcon(l, -1, icon);
    if (type == 1) {
      gdi::destroy_icon(icon);
    } else {
      gdi::destroy_cursor(icon);
    }
    return l;
  }
  return nullptr;
}

HKVIMAGELIST KVImageList_Merge(HKVIMAGELIST h1, std::int32_t i1, HKVIMAGELIST h2, std::int32_t i2, std::int32_t dx,
                               std::int32_t dy) {
  List* a = list_of(h1);
  List* b = list_of(h2);
  if (!a || !b || a->magic != kMagic || b->magic != kMagic || i1 < 0 || i1 >= a->count || i2 < 0 || i2 >= b->count) {
    return nullptr;
  }
  // dx and dy place the second image relative to the first. A negative offset moves the first one
  // instead, so coordinates stay at or above 0: with dx -5 and both 16 wide, a starts at 5, b at
  // 0, and the width is 21.
  const std::int32_t ax = dx < 0 ? -dx : 0, bx = dx < 0 ? 0 : dx;
  const std::int32_t ay = dy < 0 ? -dy : 0, by = dy < 0 ? 0 : dy;
  const std::int32_t w = std::max(bx + b->cx, ax + a->cx), hgt = std::max(by + b->cy, ay + a->cy);
  List* m = make_list(w, hgt, 0x19, 1, 1);
  if (!m) return nullptr;
  m->count = 1;
  // Set before the fill below, which takes its colour from it.
  m->bk = a->bk;
  // The canvas starts out fully transparent, so the AND steps can only open pixels that an image
  // covers with opaque ones.
  std::fill(m->mask.begin(), m->mask.end(), 1);
  std::fill(m->image.begin(), m->image.end(), m->stored_background());
  const Prepared pa = prepare(a, i1, a->cx, a->cy, CLR_DEFAULT, CLR_DEFAULT, ILD_NORMAL);
  const Prepared pb = prepare(b, i2, b->cx, b->cy, CLR_DEFAULT, CLR_DEFAULT, ILD_TRANSPARENT);
  for (std::int32_t y = 0; y < a->cy; ++y) {
    for (std::int32_t x = 0; x < a->cx; ++x) {
      const std::size_t k = static_cast<std::size_t>(y) * a->cx + x;
      if (pa.opaque || !pa.mask[k]) m->at(0, ax + x, ay + y) = pa.image[k];
      // A pixel ends up transparent only when it is transparent in each image that covers it.
      m->mask_at(0, ax + x, ay + y) &= a->masked() ? a->mask_at(i1, x, y) : 0;
    }
  }
  for (std::int32_t y = 0; y < b->cy; ++y) {
    for (std::int32_t x = 0; x < b->cx; ++x) {
      const std::size_t k = static_cast<std::size_t>(y) * b->cx + x;
      // Written after a, so b lies on top. Its transparent pixels are skipped and leave a visible.
      if (!pb.mask[k] || pb.opaque) m->at(0, bx + x, by + y) = pb.image[k];
      m->mask_at(0, bx + x, by + y) &= b->masked() ? b->mask_at(i2, x, y) : 0;
    }
  }
  return m;
}

std::int32_t KVImageList_GetIconSize(HKVIMAGELIST h, std::int32_t* cx, std::int32_t* cy) {
  List* l = list_of(h);
  if (!l) return 0;
  if (cx) *cx = l->cx;
  if (cy) *cy = l->cy;
  return 1;
}

std::int32_t KVImageList_SetIconSize(HKVIMAGELIST h, std::int32_t cx, std::int32_t cy) {
  List* l = list_of(h);
  if (!l || cx <= 0 || cy <= 0 || cx > 4096 || cy > 4096) return 0;
  // The surfaces have the old image size, so they go and the next draw makes new ones.
  free_scratch(l);
  l->cx = cx;
  l->cy = cy;
  // Changing the size drops the images; the capacity stays and the strips are cleared to fit it.
  l->count = 0;
  l->image.assign(static_cast<std::size_t>(l->stride()) * cy, 0);
  if (l->masked()) l->mask.assign(static_cast<std::size_t>(l->stride()) * cy, 0);
  return 1;
}

std::int32_t KVImageList_GetImageInfo(HKVIMAGELIST h, std::int32_t i, KVImageInfo* info) {
  List* l = list_of(h);
  if (!l || !info) return 0;
  // The bitmaps belong to the list and are snapshots of the strips. Each call replaces them, so
  // handles from an earlier call stop being valid.
  if (l->imageBitmap) gdi::delete_object(l->imageBitmap);
  if (l->maskBitmap) gdi::delete_object(l->maskBitmap);
  l->imageBitmap = bitmap_of(l->image, l->stride(), l->cy);
  l->maskBitmap = l->masked() ? bitmap_of(mask_pixels(l->mask), l->stride(), l->cy) : nullptr;
  *info = KVImageInfo{};
  info->hbmImage = l->imageBitmap;
  info->hbmMask = l->maskBitmap;
  // Image 2 with cx 16 spans columns 32 to 48, the right edge excluded.
  info->rcImage = {i * l->cx, 0, (i + 1) * l->cx, l->cy};
  return 1;
}

// ---- Drag ---------------------------------------------------------------------------------------

std::int32_t KVImageList_BeginDrag(HKVIMAGELIST h, std::int32_t i, std::int32_t hotX, std::int32_t hotY) {
  List* l = list_of(h);
  if (!l || i < 0 || i >= l->count) return 0;
  // The drag gets its own four-slot list: slot 0 is the image, 1 the composed picture, and 2 and 3
  // take turns holding the saved background. It is given a mask even if the source has none.
  List* d = make_list(l->cx, l->cy, l->flags | ILC_MASK, 4, 1);
  if (!d) return 0;
  d->count = 4;
  for (std::int32_t y = 0; y < l->cy; ++y) {
    for (std::int32_t x = 0; x < l->cx; ++x) {
      d->at(0, x, y) = l->at(i, x, y);
      d->mask_at(0, x, y) = l->masked() ? l->mask_at(i, x, y) : 0;
    }
  }
  d->bk = kNone;
  d->hotX = hotX;
  d->hotY = hotY;
  // Only one drag exists at a time, so an earlier drag list is destroyed here.
  if (g_drag) KVImageList_Destroy(g_drag);
  g_drag = d;
  return 1;
}

std::int32_t KVImageList_DragShowNolock(std::int32_t show) {
  List* d = g_drag;
  if (!d || !d->lock) return 1;
  kvp::HDC dc = drag_dc(d);
  if (!dc) return 1;
  // The visible flag makes a repeated show or hide do nothing; a second show would otherwise save
  // the drag picture itself as background.
  if (show && !d->visible) {
    const auto background = grab(dc, d->x, d->y, d->cx, d->cy);
    put_slot(d, d->toggle ? 2 : 3, background);
    const auto picture = composed(d, background);
    put_slot(d, 1, picture);
    blit(dc, d->x, d->y, d->cx, d->cy, picture, kvp::SRCCOPY);
    d->visible = 1;
    // The flip makes the other slot the next to be written. With toggle 0 the background goes to
    // slot 3, toggle becomes 1, and the restoring code then reads slot 3.
    d->toggle = !d->toggle;
  } else if (!show && d->visible) {
    blit(dc, d->x, d->y, d->cx, d->cy, slot_pixels(d, d->toggle ? 3 : 2), kvp::SRCCOPY);
    d->visible = 0;
  }
  gdi::release_dc(d->lock, dc);
  return 1;
}

std::int32_t KVImageList_DragEnter(kvp::HWND lock, std::int32_t x, std::int32_t y) {
  List* d = g_drag;
  if (!d) return 0;
  // Stores the image's top left corner, not the pointer: x 100 with hotX 8 gives 92.
  d->x = x - d->hotX;
  d->y = y - d->hotY;
  // Must precede the show call, which does nothing without a window.
  d->lock = lock;
  if (!lock) return 0;
  KVImageList_DragShowNolock(1);
  return 1;
}

std::int32_t KVImageList_DragMove(std::int32_t x, std::int32_t y) {
  List* d = g_drag;
  if (!d || !d->visible || !d->lock) return 0;
  const std::int32_t nx = x - d->hotX, ny = y - d->hotY;
  if (nx == d->x && ny == d->y) return 0;
  kvp::HDC dc = drag_dc(d);
  if (!dc) return 0;
  // The old place gets its background back first, then the new one is saved.
  blit(dc, d->x, d->y, d->cx, d->cy, slot_pixels(d, d->toggle ? 3 : 2), kvp::SRCCOPY);
  // Saved only after the old place is restored. Where the two places overlap, it would otherwise
  // pick up the old drag picture.
  const auto background = grab(dc, nx, ny, d->cx, d->cy);
  put_slot(d, d->toggle ? 2 : 3, background);
  const auto picture = composed(d, background);
  put_slot(d, 1, picture);
  blit(dc, nx, ny, d->cx, d->cy, picture, kvp::SRCCOPY);
  d->x = nx;
  d->y = ny;
  d->toggle = !d->toggle;
  gdi::release_dc(d->lock, dc);
  return 1;
}

std::int32_t KVImageList_DragLeave(kvp::HWND) {
  List* d = g_drag;
  if (!d) return 0;
  // Hides while the window is still known, as the DC needed to restore the background comes from
  // it.
  KVImageList_DragShowNolock(0);
  d->lock = nullptr;
  return 1;
}

// Frees the drag lists without touching the screen; DragLeave is what puts the background back.
void KVImageList_EndDrag(void) {
  if (g_drag) KVImageList_Destroy(g_drag);
  if (g_base) KVImageList_Destroy(g_base);
  g_drag = g_base = nullptr;
}

std::int32_t KVImageList_SetDragCursorImage(HKVIMAGELIST h, std::int32_t i, std::int32_t dx, std::int32_t dy) {
  List* cursor = list_of(h);
  if (!cursor || i < 0 || i >= cursor->count || !g_drag) return 0;
  // Merging starts from the untouched image, so successive cursors replace one another and do not
  // pile up.
  List* base = g_base ? g_base : g_drag;
  List* merged = static_cast<List*>(KVImageList_Merge(base, 0, cursor, i, dx, dy));
  if (!merged) return 0;
  std::int32_t px = g_drag->x + g_drag->hotX, py = g_drag->y + g_drag->hotY;
  std::int32_t hx = base->hotX, hy = base->hotY;
  if (dx < 0) {
    // A negative offset made Merge shift the base image right, so the hot spot moves with it: hotX
    // 4 and dx -5 give 9.
    hx += -dx;
    px += dx;
  }
  if (dy < 0) {
    hy += -dy;
    py += dy;
  }
  kvp::HWND lock = g_drag->lock;
  // Restores the screen while the old list and its saved background still exist.
  if (lock) KVImageList_DragLeave(lock);
  // The drag image as begun is kept aside: every merge starts from it.
  List* keep = base;
  // Destroys an earlier merged list but spares the base.
  if (g_drag != keep) KVImageList_Destroy(g_drag);
  // BeginDrag destroys whatever g_drag points to, so it is cleared first to keep the base alive.
  g_drag = nullptr;
  g_base = nullptr;
  KVImageList_BeginDrag(merged, 0, hx, hy);
  g_base = keep;
  if (lock) KVImageList_DragEnter(lock, px, py);
  // BeginDrag copied the pixels into its own list, so the merged one is no longer needed.
  KVImageList_Destroy(merged);
  return 1;
}

HKVIMAGELIST KVImageList_GetDragImage(gdi::Point* position, gdi::Point* hotspot) {
  if (!g_drag) return nullptr;
  if (position) *position = {g_drag->x, g_drag->y};
  if (hotspot) *hotspot = {g_drag->hotX, g_drag->hotY};
  // Returns the drag list itself and not a copy. The handle stops being valid when the drag ends
  // or its image is replaced.
  return g_drag;
}

}  // extern "C"
