// The object table, stock objects, pens, brushes, regions and palettes, and
// selecting and deleting objects.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "platform/file/file.h"
#include "platform/gdi/devcaps.h"
#include "platform/gdi/internal.h"
#include "platform/gdi/metafile_internal.h"
#include "platform/gdi/text.h"

namespace kvp::gdi {
namespace detail {

namespace {

// Handles are ((slot + 1) << 8) | generation, the generation 1..255.
struct Table {
  // One place in the table. The generation outlives the object, so when a slot is used again its
  // new handle differs from the one before.
  struct Slot {
    std::shared_ptr<Object> object;
    // 0 means never used. add_object moves it on before handing out a handle, so a live handle has
    // a nonzero low byte.
    std::uint8_t generation = 0;
  };
  // Guards both vectors. It is held only for the lookup or change itself, not while an object is
  // being used.
  std::mutex m;
  std::vector<Slot> slots;
  // Zero-based indices of emptied slots; the one freed last is reused first.
  std::vector<std::uint32_t> free;
};

Table& table() {
  static Table* t = new Table();  // lives until exit: objects may be released late
  return *t;
}

// Handles are numbers dressed as pointers and fit in 32 bits, so nothing is lost here; they must
// not be dereferenced.
std::uint32_t value_of(const void* h) { return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(h)); }
void* handle_of(std::uint32_t v) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(v)); }

}  // namespace

void set_error(std::uint32_t error) { kvp::file::set_last_error(error); }

// Stores the object and returns its new handle, or null with the error set when the table is full.
// The table's reference keeps the object alive until remove_object.
HGDIOBJ add_object(std::shared_ptr<Object> object) {
  Table& t = table();
  std::lock_guard<std::mutex> g(t.m);
  std::uint32_t slot;
  if (!t.free.empty()) {
    slot = t.free.back();
    t.free.pop_back();
  } else {
    // The limit keeps slot + 1 within the 24 bits above the generation, so the shift below cannot
    // overflow.
    if (t.slots.size() >= 0xFFFFFE) {
      set_error(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    slot = static_cast<std::uint32_t>(t.slots.size());
    t.slots.emplace_back();
  }
  Table::Slot& s = t.slots[slot];
  // Goes from 255 back to 1, leaving out 0.
  s.generation = static_cast<std::uint8_t>(s.generation == 0xFF ? 1 : s.generation + 1);
  s.object = std::move(object);
  // The first object gets slot 0 and generation 1, so 0x101; once it is deleted, the next object
  // in that slot gets 0x102 and 0x101 no longer resolves.
  return handle_of(((slot + 1) << 8) | s.generation);
}

// Returns a shared reference, so the object stays valid for the caller even if another thread
// removes it meanwhile. Sets no error; callers choose their own.
std::shared_ptr<Object> get_object_ptr(HGDIOBJ handle) {
  const std::uint32_t v = value_of(handle);
  const std::uint32_t slot = v >> 8;
  Table& t = table();
  std::lock_guard<std::mutex> g(t.m);
  // A null handle gives slot 0, which is why slots are counted from 1 in handles.
  if (slot == 0 || slot > t.slots.size()) return nullptr;
  const Table::Slot& s = t.slots[slot - 1];
  // The generation check turns away a handle kept from before the slot was reused.
  if (!s.object || s.generation != (v & 0xFF)) return nullptr;
  return s.object;
}

// Takes the object out of the table and frees its slot. Other holders, such as a DC with the pen
// selected, keep the object itself alive. Handing the reference back also means a last release
// runs its destructor after the lock is gone.
std::shared_ptr<Object> remove_object(HGDIOBJ handle) {
  const std::uint32_t v = value_of(handle);
  const std::uint32_t slot = v >> 8;
  Table& t = table();
  std::lock_guard<std::mutex> g(t.m);
  if (slot == 0 || slot > t.slots.size()) return nullptr;
  Table::Slot& s = t.slots[slot - 1];
  if (!s.object || s.generation != (v & 0xFF)) return nullptr;
  std::shared_ptr<Object> o = std::move(s.object);
  s.object.reset();
  t.free.push_back(slot - 1);
  return o;
}

// Turns a handle into a DC, or sets ERROR_INVALID_HANDLE and returns null. The type check is what
// makes the static cast valid, so a new DC type has to be added here.
std::shared_ptr<DC> dc_of(HDC hdc) {
  std::shared_ptr<Object> o = get_object_ptr(hdc);
  if (!o || (o->type != OBJ_DC && o->type != OBJ_MEMDC && o->type != OBJ_ENHMETADC)) {
    set_error(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return std::static_pointer_cast<DC>(o);
}

// Adds one printf-formatted line to the DC's log. Text past 511 characters is cut off. It does not
// look at the logging flag; callers test that first.
void log_call(DC& dc, const char* format, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  dc.log.emplace_back(buf);
}

namespace {

// Handles indexed by the stock object constants. An index without an object stays null, which
// get_stock_object reports as an error. The bitmap is apart because it has no index.
struct Stock {
  HGDIOBJ handles[20] = {};
  HGDIOBJ bitmap = nullptr;
};

// Builds the object only; the caller registers it, either as a stock object or as an ordinary
// brush.
std::shared_ptr<Brush> solid(COLORREF c) {
  auto b = std::make_shared<Brush>();
  b->style = BS_SOLID;
  b->color = c;
  return b;
}

std::shared_ptr<Pen> pen_of(std::uint32_t style, COLORREF c) {
  auto p = std::make_shared<Pen>();
  p->style = style;
  p->color = c;
  return p;
}

std::shared_ptr<Font> font_of(std::int32_t height, std::int32_t weight, const char16_t* face, std::uint8_t pitch) {
  auto f = std::make_shared<Font>();
  f->lf.lfHeight = height;
  f->lf.lfWeight = weight;
  f->lf.lfPitchAndFamily = pitch;
  // Stops one short of the array's end, so a long name cannot overwrite the last unit, kept for
  // the terminator.
  for (int i = 0; face[i] && i < LF_FACESIZE - 1; ++i) f->lf.lfFaceName[i] = face[i];
  return f;
}

// Sets the flag before the object gets a handle, so nobody can reach it unmarked. The flag makes
// delete_object a no-op, makes set_palette_entries refuse, and lets a bitmap be selected into
// several DCs.
HGDIOBJ add_stock(std::shared_ptr<Object> o) {
  o->stock = true;
  return add_object(std::move(o));
}

// Builds the set on first use; the language makes that initialisation happen once even with
// several threads. The handles then stay the same for the life of the process.
Stock& stocks() {
  static Stock* s = [] {
    auto* st = new Stock();
    st->handles[WHITE_BRUSH] = add_stock(solid(rgb(255, 255, 255)));
    st->handles[LTGRAY_BRUSH] = add_stock(solid(rgb(192, 192, 192)));
    st->handles[GRAY_BRUSH] = add_stock(solid(rgb(128, 128, 128)));
    st->handles[DKGRAY_BRUSH] = add_stock(solid(rgb(64, 64, 64)));
    st->handles[BLACK_BRUSH] = add_stock(solid(rgb(0, 0, 0)));
    auto hollow = std::make_shared<Brush>();
    hollow->style = BS_NULL;
    st->handles[NULL_BRUSH] = add_stock(hollow);
    st->handles[WHITE_PEN] = add_stock(pen_of(PS_SOLID, rgb(255, 255, 255)));
    st->handles[BLACK_PEN] = add_stock(pen_of(PS_SOLID, 0));
    st->handles[NULL_PEN] = add_stock(pen_of(PS_NULL, 0));
    st->handles[OEM_FIXED_FONT] = add_stock(font_of(12, 400, u"Terminal", 0x31));
    st->handles[ANSI_FIXED_FONT] = add_stock(font_of(12, 400, u"Courier", 0x31));
    st->handles[ANSI_VAR_FONT] = add_stock(font_of(12, 400, u"MS Sans Serif", 0x22));
    st->handles[SYSTEM_FONT] = add_stock(font_of(16, 700, u"System", 0x22));
    st->handles[DEVICE_DEFAULT_FONT] = add_stock(font_of(16, 700, u"System", 0x22));
    auto pal = std::make_shared<Palette>();
    static const std::uint8_t kDefault[20][3] = {
        {0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0},   {0, 0, 128},
        {128, 0, 128},   {0, 128, 128},   {192, 192, 192}, {192, 220, 192}, {166, 202, 240},
        {255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},     {0, 255, 0},
        {255, 255, 0},   {0, 0, 255},     {255, 0, 255},   {0, 255, 255},   {255, 255, 255}};
    // Order matters: a palette index colour names an entry by its position in this list.
    for (const auto& e : kDefault) pal->entries.push_back({e[0], e[1], e[2], 0});
    st->handles[DEFAULT_PALETTE] = add_stock(pal);
    st->handles[SYSTEM_FIXED_FONT] = add_stock(font_of(16, 400, u"Fixedsys", 0x31));
    st->handles[DEFAULT_GUI_FONT] = add_stock(font_of(-11, 400, u"MS Shell Dlg", 0));
    auto dcb = solid(rgb(255, 255, 255));
    // Marks the brush whose colour comes from the DC: brush_paint then uses the DC's dcBrushColor
    // and ignores the white stored here.
    dcb->dcBrush = true;
    st->handles[DC_BRUSH] = add_stock(dcb);
    auto dcp = pen_of(PS_SOLID, 0);
    dcp->dcPen = true;
    st->handles[DC_PEN] = add_stock(dcp);
    auto bm = make_bitmap(1, 1, true);
    st->bitmap = add_stock(bm);
    return st;
  }();
  return *s;
}

}  // namespace

// Returns null without touching the last error, so internal callers can probe an index;
// get_stock_object adds the error.
HGDIOBJ stock(int index) {
  if (index < 0 || index >= 20) return nullptr;
  return stocks().handles[index];
}

HGDIOBJ stock_bitmap() { return stocks().bitmap; }

// Turns any COLORREF into plain RGB. With the default palette, 0x01000003 picks entry 3, which is
// (128, 128, 0). An index past the palette's end, or a DC without a palette, gives black.
COLORREF resolve_color(const DC& dc, COLORREF c) {
  if ((c & 0xFF000000u) == 0x01000000u) {  // PALETTEINDEX
    const std::uint32_t i = c & 0xFFFF;
    const Palette* p = dc.st.palette.get();
    if (p && i < p->entries.size()) return rgb(p->entries[i].peRed, p->entries[i].peGreen, p->entries[i].peBlue);
    return 0;
  }
  // Other high bytes are dropped, so a palette-relative RGB value is taken as the RGB it carries.
  return c & 0xFFFFFF;
}

}  // namespace detail

using namespace detail;

// ---- Pens and brushes ----------------------------------------------------------------

HGDIOBJ get_stock_object(int index) {
  HGDIOBJ h = stock(index);
  if (!h) set_error(ERROR_INVALID_PARAMETER);
  return h;
}

// Makes a simple pen. The mask drops everything but the line style, and styles above
// PS_INSIDEFRAME are refused because they belong to ext_create_pen.
HPEN create_pen(std::uint32_t style, std::int32_t width, COLORREF color) {
  auto p = std::make_shared<Pen>();
  const std::uint32_t kind = style & PS_STYLE_MASK;
  if (kind > PS_INSIDEFRAME) {
    set_error(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  p->style = kind;
  // A negative width counts by its size, so -3 gives a pen 3 wide.
  p->width = std::abs(width);
  // Styled pens wider than one pixel draw solid.
  if (p->width > 1 && kind >= PS_DASH && kind <= PS_DASHDOTDOT) p->style = PS_SOLID;
  p->color = color;
  return add_object(p);
}

// Only the x part of the width point is used.
HPEN create_pen_indirect(const LogPen* pen) {
  if (!pen) {
    set_error(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return create_pen(pen->lopnStyle, pen->lopnWidth.x, pen->lopnColor);
}

// Makes an extended pen from a style word that also holds the type bits. Of the brush, only its
// colour and whether it is null are kept.
HPEN ext_create_pen(std::uint32_t style, std::uint32_t width, const LogBrush* brush, std::uint32_t count,
                    const std::uint32_t* styles) {
  const std::uint32_t kind = style & PS_STYLE_MASK;
  const bool geometric = (style & PS_TYPE_MASK) == PS_GEOMETRIC;
  // A cosmetic pen must be 1 wide, PS_ALTERNATE must be cosmetic, and a user style needs 1 to 16
  // lengths while any other style must come with none. So a geometric solid pen with count 2
  // fails.
  if (!brush || kind > PS_ALTERNATE || (!geometric && width != 1) || (kind == PS_ALTERNATE && geometric) ||
      (kind == PS_USERSTYLE && (count == 0 || count > 16 || !styles)) || (kind != PS_USERSTYLE && count != 0)) {
    set_error(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto p = std::make_shared<Pen>();
  p->style = style;
  // Clamped while still unsigned, so a huge width cannot turn negative in the signed field.
  p->width = static_cast<std::int32_t>(std::min<std::uint32_t>(width, 0x7FFF));
  p->color = brush->lbStyle == BS_NULL ? 0 : brush->lbColor;
  // A null brush makes the pen draw nothing; the type, cap and join bits stay so that get_object
  // still returns them.
  if (brush->lbStyle == BS_NULL) p->style = (style & ~PS_STYLE_MASK) | PS_NULL;
  // Makes get_object_type answer OBJ_EXTPEN and get_object fill the longer ExtLogPen.
  p->extended = true;
  if (kind == PS_USERSTYLE) p->user.assign(styles, styles + count);
  return add_object(p);
}

HBRUSH create_solid_brush(COLORREF color) { return add_object(solid(color)); }

HBRUSH create_hatch_brush(std::uint32_t hatch, COLORREF color) {
  if (hatch > HS_DIAGCROSS) {
    set_error(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto b = std::make_shared<Brush>();
  b->style = BS_HATCHED;
  b->hatch = hatch;
  b->color = color;
  return add_object(b);
}

// Copies the bitmap's pixels, so drawing on the source or deleting it later does not change the
// brush.
HBRUSH create_pattern_brush(HBITMAP bitmap) {
  auto src = get<Bitmap>(bitmap, OBJ_BITMAP);
  if (!src || src->width <= 0 || src->height <= 0) {
    set_error(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  SurfaceUse use(src, false);
  // A 1-bit source gives a monochrome pattern even when its mono flag is off; brush_paint then
  // colours it from the DC.
  auto copy = make_bitmap(src->width, src->height, src->mono || src->bits_pixel() == 1);
  for (std::int32_t y = 0; y < src->height; ++y) {
    for (std::int32_t x = 0; x < src->width; ++x) {
      // The two bitmaps may have different strides, so each has its own offset. The cast makes the
      // multiplication pointer-sized, out of reach of 32-bit overflow.
      std::uint32_t p = src->px[static_cast<std::ptrdiff_t>(y) * src->stride + x];
      copy->px[static_cast<std::ptrdiff_t>(y) * copy->stride + x] = copy->mono ? mono_of(p) : p;
    }
  }
  auto b = std::make_shared<Brush>();
  b->style = BS_PATTERN;
  b->pattern = copy;
  return add_object(b);
}

// lbHatch changes meaning with the style: a hatch number, a bitmap handle, or a pointer to a
// packed DIB. A wrong style therefore misreads the field.
HBRUSH create_brush_indirect(const LogBrush* brush) {
  if (!brush) {
    set_error(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  switch (brush->lbStyle) {
    case BS_SOLID: return create_solid_brush(brush->lbColor);
    // Hands out the shared stock brush instead of a new one; a caller may still pass it to
    // delete_object, which leaves stock objects alone.
    case BS_NULL: return stock(NULL_BRUSH);
    case BS_HATCHED: return create_hatch_brush(static_cast<std::uint32_t>(brush->lbHatch), brush->lbColor);
    case BS_PATTERN: return create_pattern_brush(reinterpret_cast<HBITMAP>(brush->lbHatch));
    case BS_DIBPATTERNPT:
      // For this style the low 16 bits of lbColor say how the DIB's colour table is to be read,
      // not a colour.
      return create_dib_pattern_brush_pt(reinterpret_cast<const void*>(brush->lbHatch), brush->lbColor & 0xFFFF);
    default: set_error(ERROR_INVALID_PARAMETER); return nullptr;
  }
}

namespace detail {

// Translates a brush into what the fill code needs, with colours resolved against the DC as it is
// now. False means there is nothing to paint with: a null brush, an unknown style or a missing
// pattern.
bool brush_paint(const DC& dc, const Brush& brush, Paint& out) {
  out = Paint();
  // The pattern is anchored to the DC's brush origin shifted by the DC's own origin, not to the
  // shape, so neighbouring fills line up.
  out.orgX = dc.st.brushOrg.x + dc.origin.x;
  out.orgY = dc.st.brushOrg.y + dc.origin.y;
  switch (brush.style) {
    case BS_SOLID:
      out.type = Paint::Solid;
      out.color = to_pixel(resolve_color(dc, brush.dcBrush ? dc.st.dcBrushColor : brush.color));
      return true;
    case BS_HATCHED: {
      out.type = Paint::Hatch;
      // One byte for each row of the 8 x 8 cell, with 0x80 the leftmost pixel. HS_CROSS gives
      // seven rows of 0x80 and a last row of 0xFF; HS_FDIAGONAL runs from 0x80 in row 0 down to
      // 0x01 in row 7.
      std::uint8_t rows[8] = {};
      for (int i = 0; i < 8; ++i) {
        std::uint8_t r = 0;
        switch (brush.hatch) {
          case HS_HORIZONTAL: r = i == 7 ? 0xFF : 0; break;
          case HS_VERTICAL: r = 0x80; break;
          case HS_FDIAGONAL: r = static_cast<std::uint8_t>(0x80 >> i); break;
          case HS_BDIAGONAL: r = static_cast<std::uint8_t>(0x01 << i); break;
          case HS_CROSS: r = i == 7 ? 0xFF : 0x80; break;
          case HS_DIAGCROSS: r = static_cast<std::uint8_t>((0x80 >> i) | (0x01 << i)); break;
          default: break;
        }
        rows[i] = r;
      }
      std::memcpy(out.rows, rows, 8);
      out.fg = to_pixel(resolve_color(dc, brush.color));
      out.bg = to_pixel(resolve_color(dc, dc.st.bkColor));
      // In transparent mode the gaps between hatch lines keep what is already there.
      out.bgSkip = dc.st.bkMode == TRANSPARENT;
      return true;
    }
    case BS_PATTERN:
    case BS_DIBPATTERN:
    case BS_DIBPATTERNPT: {
      if (!brush.pattern) return false;
      const Bitmap& p = *brush.pattern;
      if (p.mono) {
        // A monochrome pattern takes the DC's colours: 0 text, 1 background.
        // It is expanded into the hatch form when it is 8 x 8 or smaller.
        if (p.width <= 8 && p.height <= 8 && 8 % p.width == 0 && 8 % p.height == 0) {
          out.type = Paint::Hatch;
          for (int y = 0; y < 8; ++y) {
            std::uint8_t r = 0;
            for (int x = 0; x < 8; ++x) {
              // Pixel value 0 sets the bit, since 0 stands for the text colour, which becomes fg
              // below. The modulo repeats a smaller pattern: one 4 wide fills bits for x 0 to 3
              // and again for 4 to 7. A width of 3 would not repeat evenly in 8 and is kept out by
              // the condition above.
              if (p.px[(y % p.height) * p.stride + (x % p.width)] == 0) r |= static_cast<std::uint8_t>(0x80 >> x);
            }
            out.rows[y] = r;
          }
          out.fg = to_pixel(resolve_color(dc, dc.st.textColor));
          out.bg = to_pixel(resolve_color(dc, dc.st.bkColor));
          // Unlike hatches, monochrome patterns paint their background whatever the background
          // mode.
          out.bgSkip = false;
          return true;
        }
      }
      out.type = Paint::Image;
      out.img = p.px;
      out.iw = p.width;
      out.ih = p.height;
      out.istride = p.stride;
      return true;
    }
    default: return false;
  }
}

}  // namespace detail

// ---- Regions ---------------------------------------------------------------------------------

namespace {

// Each call registers a new object, so the caller owns the handle it gets.
HRGN new_region(RectSet set) {
  auto r = std::make_shared<Region>();
  r->set = std::move(set);
  return add_object(r);
}

// Puts the edges in order, so corners may come in any order: (50, 40, 5, 5) becomes (5, 5, 50,
// 40).
Rect normalized(std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b) {
  if (l > r) std::swap(l, r);
  if (t > b) std::swap(t, b);
  return {l, t, r, b};
}

// Points of an ellipse or rounded corner outline inscribed in the box, for
// the region and fill scan converters (device pixel edges).
void ellipse_points(double l, double t, double r, double b, std::vector<double>& xy) {
  const double cx = (l + r) / 2, cy = (t + b) / 2, rx = (r - l) / 2, ry = (b - t) / 2;
  // More points for larger outlines: a 100 x 60 box has radii 50 and 30 and gets 120. The lower
  // bound keeps tiny ellipses round, the upper one bounds the work.
  const int n = static_cast<int>(std::clamp((rx + ry) * 1.5, 16.0, 4096.0));
  for (int i = 0; i < n; ++i) {
    const double a = 2 * M_PI * i / n;
    xy.push_back(cx + rx * std::cos(a));
    xy.push_back(cy + ry * std::sin(a));
  }
}

}  // namespace

namespace detail {
// Appends a rounded rectangle's outline as x, y pairs. ew and eh are the full width and height of
// the corner ellipse, cut down to the box: a 100 x 40 box with 60 x 60 corners uses 60 x 40, so
// radii 30 and 20. The box must already be in order.
void round_rect_points(double l, double t, double r, double b, double ew, double eh, std::vector<double>& xy) {
  ew = std::min(std::abs(ew), r - l);
  eh = std::min(std::abs(eh), b - t);
  const double rx = ew / 2, ry = eh / 2;
  // Without a radius in either direction there is no curve, and four square corners are enough.
  if (rx <= 0 || ry <= 0) {
    xy.insert(xy.end(), {l, t, r, t, r, b, l, b});
    return;
  }
  // Steps for each quarter turn: radii 30 and 20 give 37, so 38 points, as both ends are included.
  const int n = static_cast<int>(std::clamp((rx + ry) * 0.75, 4.0, 1024.0));
  auto corner = [&](double cx, double cy, double a0) {
    for (int i = 0; i <= n; ++i) {
      const double a = a0 + (M_PI / 2) * i / n;
      xy.push_back(cx + rx * std::cos(a));
      xy.push_back(cy + ry * std::sin(a));
    }
  };
  // The corners go clockwise from the top right, each starting at the angle where the last one
  // ended. In another order the joining edges would cross and the fill would come out wrong.
  corner(r - rx, t + ry, -M_PI / 2);
  corner(r - rx, b - ry, 0);
  corner(l + rx, b - ry, M_PI / 2);
  corner(l + rx, t + ry, M_PI);
}
// Gives the file-local ellipse_points external linkage.
void ellipse_polygon(double l, double t, double r, double b, std::vector<double>& xy) { ellipse_points(l, t, r, b, xy); }
}  // namespace detail

HRGN create_rect_rgn(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) {
  return new_region(RectSet(normalized(left, top, right, bottom)));
}

HRGN create_rect_rgn_indirect(const Rect* rect) {
  if (!rect) {
    set_error(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return create_rect_rgn(rect->left, rect->top, rect->right, rect->bottom);
}

// Approximates the ellipse by a polygon and scan converts that.
HRGN create_elliptic_rgn(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) {
  const Rect r = normalized(left, top, right, bottom);
  // A box without width or height gives a valid handle to an empty region, not a failure.
  if (r.right - r.left < 1 || r.bottom - r.top < 1) return new_region(RectSet());
  std::vector<double> xy;
  ellipse_points(r.left, r.top, r.right, r.bottom, xy);
  // xy holds two numbers for each point.
  const int n = static_cast<int>(xy.size() / 2);
  return new_region(RectSet::from_polygons(xy.data(), &n, 1, ALTERNATE));
}

HRGN create_elliptic_rgn_indirect(const Rect* rect) {
  if (!rect) {
    set_error(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return create_elliptic_rgn(rect->left, rect->top, rect->right, rect->bottom);
}

// The signs of width and height do not matter, as round_rect_points takes their absolute values.
HRGN create_round_rect_rgn(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
                           std::int32_t width, std::int32_t height) {
  const Rect r = normalized(left, top, right, bottom);
  std::vector<double> xy;
  round_rect_points(r.left, r.top, r.right, r.bottom, width, height, xy);
  const int n = static_cast<int>(xy.size() / 2);
  return new_region(RectSet::from_polygons(xy.data(), &n, 1, ALTERNATE));
}

HRGN create_polygon_rgn(const Point* points, int count, int fillMode) {
  return create_poly_polygon_rgn(points, &count, 1, fillMode);
}

// The polygons' points follow one another in a single array: with counts {3, 4}, the second
// polygon starts at points[3].
HRGN create_poly_polygon_rgn(const Point* points, const int* counts, int polygons, int fillMode) {
  if (!points || !counts || polygons <= 0 || (fillMode != ALTERNATE && fillMode != WINDING)) {
    set_error(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::vector<double> xy;
  std::vector<int> cs;
  std::size_t k = 0;
  for (int p = 0; p < polygons; ++p) {
    // Checked before this polygon's points are read; nothing has been registered yet, so returning
    // here leaves no object behind.
    if (counts[p] < 0) {
      set_error(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    for (int i = 0; i < counts[p]; ++i, ++k) {
      xy.push_back(points[k].x);
      xy.push_back(points[k].y);
    }
    cs.push_back(counts[p]);
  }
  return new_region(RectSet::from_polygons(xy.data(), cs.data(), cs.size(), fillMode));
}

HRGN create_region_from_set(const RectSet& set) { return new_region(set); }

// out may be null to test only whether the handle is a region.
bool region_set(HRGN region, RectSet* out) {
  auto r = get<Region>(region, OBJ_REGION);
  if (!r) {
    set_error(ERROR_INVALID_HANDLE);
    return false;
  }
  if (out) *out = r->set;
  return true;
}

// Replaces the contents in place, so every holder of the region sees the new set.
bool set_region_set(HRGN region, const RectSet& set) {
  auto r = get<Region>(region, OBJ_REGION);
  if (!r) {
    set_error(ERROR_INVALID_HANDLE);
    return false;
  }
  r->set = set;
  return true;
}

// dest must already be a region; its old contents are replaced. The result is complete before it
// is assigned, so dest may also be one of the sources. Returns the complexity of the result.
int combine_rgn(HRGN dest, HRGN src1, HRGN src2, int mode) {
  auto d = get<Region>(dest, OBJ_REGION);
  auto a = get<Region>(src1, OBJ_REGION);
  // RGN_COPY does not use src2, so src1 stands in for it and a null src2 passes the check below.
  auto b = mode == RGN_COPY ? a : get<Region>(src2, OBJ_REGION);
  if (!d || !a || !b || mode < RGN_AND || mode > RGN_COPY) {
    set_error(ERROR_INVALID_PARAMETER);
    return ERROR_REGION;
  }
  d->set = RectSet::combine(a->set, b->set, mode);
  return d->set.complexity();
}

// Moves the region in place. A bad handle shows only in the return value; the last error is left
// alone.
int offset_rgn(HRGN region, std::int32_t dx, std::int32_t dy) {
  auto r = get<Region>(region, OBJ_REGION);
  if (!r) return ERROR_REGION;
  r->set.offset(dx, dy);
  return r->set.complexity();
}

int get_rgn_box(HRGN region, Rect* out) {
  auto r = get<Region>(region, OBJ_REGION);
  if (!r || !out) return ERROR_REGION;
  *out = r->set.bounds();
  return r->set.complexity();
}

bool set_rect_rgn(HRGN region, std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) {
  auto r = get<Region>(region, OBJ_REGION);
  if (!r) return false;
  r->set = RectSet(normalized(left, top, right, bottom));
  return true;
}

bool pt_in_region(HRGN region, std::int32_t x, std::int32_t y) {
  auto r = get<Region>(region, OBJ_REGION);
  return r && r->set.contains(x, y);
}

// Accepts a rectangle with swapped edges, like the creating calls.
bool rect_in_region(HRGN region, const Rect* rect) {
  auto r = get<Region>(region, OBJ_REGION);
  if (!r || !rect) return false;
  return r->set.intersects(normalized(rect->left, rect->top, rect->right, rect->bottom));
}

// Compares the covered sets, not the handles. Two invalid handles do not count as equal.
bool equal_rgn(HRGN a, HRGN b) {
  auto x = get<Region>(a, OBJ_REGION);
  auto y = get<Region>(b, OBJ_REGION);
  return x && y && x->set == y->set;
}

// An empty list can mean an empty region or a bad handle.
std::vector<Rect> region_rects(HRGN region) {
  auto r = get<Region>(region, OBJ_REGION);
  return r ? r->set.rects() : std::vector<Rect>();
}

// ---- Palettes ------------------------------------------------------------------------------

HPALETTE create_palette(const LogPalette* palette) {
  if (!palette || palette->palNumEntries == 0) {
    set_error(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto p = std::make_shared<Palette>();
  // The entries follow the header in memory, so the caller must supply as many as palNumEntries
  // says.
  p->entries.assign(palette->palPalEntry, palette->palPalEntry + palette->palNumEntries);
  return add_object(p);
}

// The DC is ignored; the palette is the same for every device.
HPALETTE create_halftone_palette(HDC) {
  auto p = std::make_shared<Palette>();
  // A 6 x 6 x 6 cube and a grey ramp.
  for (int r = 0; r < 6; ++r) {
    for (int g = 0; g < 6; ++g) {
      for (int b = 0; b < 6; ++b) {
        // Steps of 51 take each channel from 0 to 255 in six levels. The colour for levels r, g, b
        // is at index 36 * r + 6 * g + b.
        p->entries.push_back({static_cast<std::uint8_t>(r * 51), static_cast<std::uint8_t>(g * 51),
                              static_cast<std::uint8_t>(b * 51), 0});
      }
    }
  }
  // 40 greys bring the 216 cube colours to 256. They run from 6 to 248, leaving out black and
  // white, which the cube already has.
  for (int i = 1; i <= 40; ++i) {
    const auto v = static_cast<std::uint8_t>(i * 255 / 41);
    p->entries.push_back({v, v, v, 0});
  }
  return add_object(p);
}

// Returns the previous palette so the caller can put it back. The flag for background selection is
// ignored. The DC keeps its own reference, so the palette survives deletion of its handle.
HPALETTE select_palette(HDC hdc, HPALETTE palette, bool) {
  auto dc = dc_of(hdc);
  auto p = get<Palette>(palette, OBJ_PAL);
  if (!dc || !p) {
    set_error(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  HPALETTE old = dc->st.paletteHandle;
  if (Recorder* r = recorder(*dc)) record_select_palette(*r, palette, *p);
  dc->st.palette = p;
  dc->st.paletteHandle = palette;
  if (dc->logging) log_call(*dc, "SelectPalette");
  return old;
}

std::uint32_t realize_palette(HDC hdc) {
  auto dc = dc_of(hdc);
  if (!dc) return GDI_ERROR;
  if (Recorder* r = recorder(*dc)) record_simple(*r, 52 /* EMR_REALIZEPALETTE */);
  return detail::realized_entries(hdc);
}

// A null out asks for the number of entries. Otherwise copies what exists from start on: with 20
// entries, start 18 and count 5 copy 2.
std::uint32_t get_palette_entries(HPALETTE palette, std::uint32_t start, std::uint32_t count, PaletteEntry* out) {
  auto p = get<Palette>(palette, OBJ_PAL);
  if (!p) return 0;
  const auto n = static_cast<std::uint32_t>(p->entries.size());
  if (!out) return n;
  if (start >= n) return 0;
  const std::uint32_t k = std::min(count, n - start);
  std::copy_n(p->entries.begin() + start, k, out);
  return k;
}

// Changes the palette in place, so DCs that have it selected resolve index colours with the new
// entries at once. Stock palettes are shared and refused.
std::uint32_t set_palette_entries(HPALETTE palette, std::uint32_t start, std::uint32_t count,
                                  const PaletteEntry* entries) {
  auto p = get<Palette>(palette, OBJ_PAL);
  if (!p || !entries || p->stock) return 0;
  const auto n = static_cast<std::uint32_t>(p->entries.size());
  if (start >= n) return 0;
  // start is below n here, so the subtraction cannot wrap.
  const std::uint32_t k = std::min(count, n - start);
  std::copy_n(entries, k, p->entries.begin() + start);
  return k;
}

// Finds the entry with the smallest squared RGB distance; 0xFFFFFFFF means a bad handle or an
// empty palette.
std::uint32_t get_nearest_palette_index(HPALETTE palette, COLORREF color) {
  auto p = get<Palette>(palette, OBJ_PAL);
  if (!p || p->entries.empty()) return 0xFFFFFFFFu;
  std::uint32_t best = 0;
  std::int64_t bestD = INT64_MAX;
  for (std::uint32_t i = 0; i < p->entries.size(); ++i) {
    const auto& e = p->entries[i];
    const std::int64_t dr = e.peRed - get_r(color), dg = e.peGreen - get_g(color), db = e.peBlue - get_b(color);
    const std::int64_t d = dr * dr + dg * dg + db * db;
    // The strict comparison keeps the lowest index when entries are equally near.
    if (d < bestD) {
      bestD = d;
      best = i;
    }
  }
  return best;
}

COLORREF get_nearest_color(HDC hdc, COLORREF color) {
  auto dc = dc_of(hdc);
  if (!dc) return CLR_INVALID;
  const COLORREF c = resolve_color(*dc, color);
  // A monochrome memory DC can hold only two values, so the colour goes through the same reduction
  // as a pixel.
  if (dc->kind == DcKind::Memory && dc->bitmap && dc->bitmap->mono) return to_colorref(mono_of(to_pixel(c)));
  return c;
}

std::uint32_t get_system_palette_entries(HDC hdc, std::uint32_t, std::uint32_t, PaletteEntry*) {
  // Called only for its effect on the last error when the handle is bad; no system palette entries
  // are reported either way.
  dc_of(hdc);
  return 0;
}

// ---- Generic object calls ----------------------------------------------------------------------

std::uint32_t get_object_type(HGDIOBJ object) {
  std::shared_ptr<Object> o = get_object_ptr(object);
  // Icons share the table but are not reported as GDI objects.
  if (!o || o->type == OBJ_ICON) {
    set_error(ERROR_INVALID_HANDLE);
    return 0;
  }
  if (o->type == OBJ_PEN && static_cast<Pen*>(o.get())->extended) return OBJ_EXTPEN;
  // A DC stored under the general type is told apart by its kind, so callers can distinguish
  // memory and recording DCs.
  if (o->type == OBJ_DC) {
    const DC& dc = static_cast<const DC&>(*o);
    if (dc.kind == DcKind::Memory) return OBJ_MEMDC;
    if (dc.kind == DcKind::Metafile) return OBJ_ENHMETADC;
  }
  return o->type;
}

namespace {
// Shared copying rule of get_object: a null out returns the size needed, a short buffer gets the
// first size bytes, and a size of 0 or less copies nothing and returns 0.
template <class T>
int put(const T& value, int size, void* out) {
  if (!out) return static_cast<int>(sizeof(T));
  if (size < static_cast<int>(sizeof(T))) {
    if (size <= 0) return 0;
    std::memcpy(out, &value, static_cast<std::size_t>(size));
    return size;
  }
  std::memcpy(out, &value, sizeof(T));
  return static_cast<int>(sizeof(T));
}
}  // namespace

// Fills the description that fits the object's type and returns the bytes written, or the size
// needed when out is null.
int get_object(HGDIOBJ object, int size, void* out) {
  std::shared_ptr<Object> o = get_object_ptr(object);
  if (!o) {
    set_error(ERROR_INVALID_HANDLE);
    return 0;
  }
  switch (o->type) {
    case OBJ_PEN: {
      const Pen& p = static_cast<const Pen&>(*o);
      if (p.extended) {
        ExtLogPen e{};
        e.elpPenStyle = p.style;
        e.elpWidth = static_cast<std::uint32_t>(p.width);
        // The pen does not store its brush style, only whether it draws, so any other brush reads
        // back as solid.
        e.elpBrushStyle = p.kind() == PS_NULL ? BS_NULL : BS_SOLID;
        e.elpColor = p.color;
        e.elpNumEntries = static_cast<std::uint32_t>(p.user.size());
        // Bounded by the array in ExtLogPen; ext_create_pen accepts no more than 16 either.
        for (std::size_t i = 0; i < p.user.size() && i < 16; ++i) e.elpStyleEntry[i] = p.user[i];
        return put(e, size, out);
      }
      LogPen lp{p.style, {p.width, 0}, p.color};
      return put(lp, size, out);
    }
    case OBJ_BRUSH: {
      const Brush& b = static_cast<const Brush&>(*o);
      LogBrush lb{b.style, b.color, b.hatch};
      return put(lb, size, out);
    }
    case OBJ_FONT: return put(static_cast<const Font&>(*o).lf, size, out);
    case OBJ_PAL: {
      // For a palette only the number of entries is returned; get_palette_entries gives the
      // colours.
      const auto n = static_cast<std::uint16_t>(static_cast<const Palette&>(*o).entries.size());
      return put(n, size, out);
    }
    case OBJ_BITMAP: {
      const Bitmap& b = static_cast<const Bitmap&>(*o);
      BitmapDesc d{};
      d.bmWidth = b.width;
      d.bmHeight = b.height;
      d.bmPlanes = 1;
      d.bmBitsPixel = b.bits_pixel();
      if (b.dib) {
        d.bmWidthBytes = b.rowBytes;
        d.bmBits = b.bits;
      } else {
        // Rows are reported padded to 16 bits: 10 pixels at 1 bit need 2 bytes, 3 pixels at 24
        // bits need 10.
        d.bmWidthBytes = ((b.width * d.bmBitsPixel + 15) / 16) * 2;
      }
      // The longer structure is given only when the buffer has room for it. A size query with null
      // out therefore gets the size of BitmapDesc, also for a DIB section.
      if (b.dib && out && size >= static_cast<int>(sizeof(DibSection))) {
        DibSection ds{};
        ds.dsBm = d;
        ds.dsBmih = b.bih;
        ds.dsBmih.biSizeImage = static_cast<std::uint32_t>(b.rowBytes) * static_cast<std::uint32_t>(b.height);
        std::memcpy(ds.dsBitfields, b.masks, sizeof ds.dsBitfields);
        return put(ds, size, out);
      }
      return put(d, size, out);
    }
    default: set_error(ERROR_INVALID_HANDLE); return 0;
  }
}

// Gives up the handle. A pen, brush, font or palette may still be selected: the DC's own reference
// keeps it working there. DCs, icons and metafiles are refused here.
bool delete_object(HGDIOBJ object) {
  std::shared_ptr<Object> o = get_object_ptr(object);
  if (!o || o->type == OBJ_DC || o->type == OBJ_ICON || o->type == OBJ_ENHMETAFILE) {
    set_error(ERROR_INVALID_HANDLE);
    return false;
  }
  // Reports success without removing anything, so code may delete whatever handle it was given.
  if (o->stock) return true;
  // A bitmap still selected into a memory DC is kept; the caller has to select another one first.
  // The last error is not set.
  if (o->type == OBJ_BITMAP && static_cast<Bitmap*>(o.get())->selectedIn) return false;
  // Done while the handle still resolves, before its slot can be given to another object.
  recorders_forget(object);
  remove_object(object);
  return true;
}

// Dispatches on the object's type and returns the handle it replaces, so callers can restore it.
// Regions are the exception, see below. On a recording DC, pens, brushes and fonts are also
// written to the metafile.
HGDIOBJ select_object(HDC hdc, HGDIOBJ object) {
  auto dc = dc_of(hdc);
  std::shared_ptr<Object> o = get_object_ptr(object);
  if (!dc || !o) {
    set_error(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  Recorder* rec = recorder(*dc);
  switch (o->type) {
    case OBJ_PEN: {
      HGDIOBJ old = dc->st.penHandle;
      if (rec) record_select(*rec, object, *o);
      // The DC holds the object itself besides its handle, so drawing does not depend on the
      // handle staying valid.
      dc->st.pen = std::static_pointer_cast<Pen>(o);
      dc->st.penHandle = object;
      if (dc->logging) log_call(*dc, "SelectObject pen");
      return old;
    }
    case OBJ_BRUSH: {
      HGDIOBJ old = dc->st.brushHandle;
      if (rec) record_select(*rec, object, *o);
      dc->st.brush = std::static_pointer_cast<Brush>(o);
      dc->st.brushHandle = object;
      if (dc->logging) log_call(*dc, "SelectObject brush");
      return old;
    }
    case OBJ_FONT: {
      HGDIOBJ old = dc->st.fontHandle;
      if (rec) record_select(*rec, object, *o);
      dc->st.font = std::static_pointer_cast<Font>(o);
      dc->st.fontHandle = object;
      if (dc->logging) log_call(*dc, "SelectObject font");
      return old;
    }
    case OBJ_BITMAP: {
      // Only a memory DC draws into a bitmap that can be exchanged.
      if (dc->kind != DcKind::Memory) {
        set_error(ERROR_INVALID_PARAMETER);
        return nullptr;
      }
      auto b = std::static_pointer_cast<Bitmap>(o);
      // A bitmap belongs to one DC at a time; selecting it again into the same DC is allowed.
      if (b->selectedIn && b->selectedIn != dc.get()) {
        set_error(ERROR_INVALID_PARAMETER);
        return nullptr;
      }
      HGDIOBJ old = dc->bitmapHandle;
      // Cleared before the new bitmap is marked. When both are the same bitmap, the opposite order
      // would leave it selected but unmarked, and delete_object would let it go.
      if (dc->bitmap) dc->bitmap->selectedIn = nullptr;
      dc->bitmap = b;
      dc->bitmapHandle = object;
      // The stock bitmap stays unmarked because many DCs can have it at the same time.
      if (!b->stock) b->selectedIn = dc.get();
      if (dc->logging) log_call(*dc, "SelectObject bitmap %dx%d", b->width, b->height);
      return old;
    }
    case OBJ_REGION: {
      // A region becomes the clip region, and the result is its complexity code cast to a handle,
      // not an object to select back.
      const int k = select_clip_rgn(hdc, object);
      return reinterpret_cast<HGDIOBJ>(static_cast<std::intptr_t>(k));
    }
    default: set_error(ERROR_INVALID_PARAMETER); return nullptr;
  }
}

HGDIOBJ get_current_object(HDC hdc, std::uint32_t type) {
  auto dc = dc_of(hdc);
  if (!dc) return nullptr;
  switch (type) {
    case OBJ_PEN:
    // Simple and extended pens share one place in the DC, so either type returns the current pen.
    case OBJ_EXTPEN: return dc->st.penHandle;
    case OBJ_BRUSH: return dc->st.brushHandle;
    case OBJ_FONT: return dc->st.fontHandle;
    case OBJ_PAL: return dc->st.paletteHandle;
    case OBJ_BITMAP: return dc->bitmapHandle;
    default: return nullptr;
  }
}

// No calls are queued here, so there is nothing to wait for.
bool gdi_flush() { return true; }

}  // namespace kvp::gdi
