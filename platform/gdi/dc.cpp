// Device contexts: creation, the screen, state, mapping modes and the world
// transform, clipping, device capabilities, display lists.
#include <algorithm>
#include <cmath>
#include <mutex>

#include "platform/gdi/batch.h"
#include "platform/gdi/devcaps.h"
#include "platform/gdi/dib_internal.h"
#include "platform/gdi/internal.h"
#include "platform/gdi/metafile_internal.h"
#include "platform/gdi/vector_internal.h"
#include "platform/gdi/windowdc.h"

namespace kvp::gdi {
namespace detail {

// Implements the calls made on an HDC: dc_of turns the handle into a DC, and the call then reads
// or changes the drawing state in its st member. Many setters first hand the request to
// recorder(), when that yields a Recorder, and to the text log, so playback sees the caller's own
// arguments. transform() joins the world, page and base mappings, and the point, clip and
// visibility calls use it to go between logical and device units. Clip regions are kept relative
// to the DC's origin, while drawable() answers in bitmap coordinates. Display settings and the
// screen bitmap are shared by all threads under one mutex.
DC::DC() : Object(OBJ_DC) {}

// The back pointer is cleared only if it still names this DC, so a bitmap whose selectedIn refers
// to another DC keeps that link.
DC::~DC() {
  if (bitmap && bitmap->selectedIn == this) bitmap->selectedIn = nullptr;
}

// Applies this matrix first and o second, so order matters. A scale by 2 followed by a shift of 10
// takes x = 3 to 16; the shift followed by the scale takes it to 26.
Matrix Matrix::then(const Matrix& o) const {
  Matrix r;
  r.a = o.a * a + o.c * b;
  r.b = o.b * a + o.d * b;
  r.c = o.a * c + o.c * d;
  r.d = o.b * c + o.d * d;
  r.e = o.a * e + o.c * f + o.e;
  r.f = o.b * e + o.d * f + o.f;
  return r;
}

// Returns false and leaves out untouched when the determinant is zero, infinite or NaN. out must
// be a different object from this one, since its fields are written while a to f are still being
// read.
bool Matrix::invert(Matrix& out) const {
  const double det = a * d - b * c;
  if (det == 0 || !std::isfinite(det)) return false;
  out.a = d / det;
  out.b = -b / det;
  out.c = -c / det;
  out.d = a / det;
  // The inverse shift is the old shift sent through the inverted linear part and negated. With a =
  // d = 2 and e = 10, det is 4 and out.e is -5, so 16 maps back to 8 - 5 = 3.
  out.e = (c * f - d * e) / det;
  out.f = (b * e - a * f) / det;
  return true;
}

// Maps logical to device units in a fixed order: world transform, then window to viewport, then
// st.base. The DC's origin is not included; code that needs bitmap positions adds it afterwards.
Matrix DC::transform() const {
  Matrix w;
  w.a = st.world.eM11;
  w.b = st.world.eM12;
  w.c = st.world.eM21;
  w.d = st.world.eM22;
  w.e = st.world.eDx;
  w.f = st.world.eDy;
  Matrix page;
  // The cast keeps the fraction that integer division would drop, and a zero window extent falls
  // back to a scale of 1 instead of dividing by zero.
  const double sx = st.winExt.cx ? static_cast<double>(st.vpExt.cx) / st.winExt.cx : 1.0;
  const double sy = st.winExt.cy ? static_cast<double>(st.vpExt.cy) / st.winExt.cy : 1.0;
  page.a = sx;
  page.d = sy;
  // Places the window origin exactly on the viewport origin. With winOrg 100, scale 2 and vpOrg 10
  // the shift is -190, so logical 100 lands on 200 - 190 = 10.
  page.e = st.vpOrg.x - st.winOrg.x * sx;
  page.f = st.vpOrg.y - st.winOrg.y * sy;
  return w.then(page).then(st.base);
}

// Intersects the bitmap's bounds with the visible area, the clip and the meta region, each one
// only if present. The result is in bitmap coordinates, and is empty for a DC that is not raster
// or has no bitmap.
RectSet DC::drawable() const {
  if (!raster() || !bitmap) return RectSet();
  RectSet area(Rect{0, 0, bitmap->width, bitmap->height});
  if (visible) area = area.intersect(*visible);
  if (st.clip) {
    // The clip is relative to the DC's origin, so a copy is shifted into bitmap coordinates.
    // Shifting the stored region itself would move the clip on every call.
    RectSet c = *st.clip;
    c.offset(origin.x, origin.y);
    area = area.intersect(c);
  }
  if (st.metaRgn) {
    RectSet m = *st.metaRgn;
    m.offset(origin.x, origin.y);
    area = area.intersect(m);
  }
  return area;
}

namespace {

std::mutex& screen_lock() {
  static std::mutex m;
  return m;
}
// Hands out a reference to shared data, so callers hold screen_lock() for as long as they use it.
DisplaySettings& settings() {
  static DisplaySettings s;
  return s;
}
// The holder is allocated once and never deleted, so no static destructor releases the screen
// bitmap at exit. Access needs screen_lock() as well.
std::shared_ptr<Bitmap>& screen_bitmap() {
  static auto* b = new std::shared_ptr<Bitmap>();
  return *b;
}

}  // namespace

// Copies the settings under the lock and computes from the copy, so all values come from one
// consistent set even if another thread changes the display meanwhile.
DeviceCaps screen_caps() {
  DisplaySettings s;
  {
    std::lock_guard<std::mutex> g(screen_lock());
    s = settings();
  }
  DeviceCaps c;
  c.technology = DT_RASDISPLAY;
  c.horzRes = s.width;
  c.vertRes = s.height;
  c.bitsPixel = s.bitsPixel;
  c.logPixelsX = c.logPixelsY = s.dpi;
  // Converts pixels to millimetres through inches: 1920 pixels at 96 dpi are 20 inches, or 508 mm.
  // The division relies on a non-zero dpi, which set_display_settings keeps at 24 or more.
  c.horzSize = static_cast<int>(std::lround(s.width * 25.4 / s.dpi));
  c.vertSize = static_cast<int>(std::lround(s.height * 25.4 / s.dpi));
  // Up to 8 bits the count is a power of two, such as 256 for 8. Deeper displays report -1, which
  // also keeps the shift from reaching 32 bits.
  c.numColors = s.bitsPixel > 8 ? -1 : (1 << s.bitsPixel);
  c.sizePalette = s.bitsPixel > 8 ? 0 : (1 << s.bitsPixel);
  return c;
}

// Creates the bitmap on first use and replaces it when the configured size has changed. DCs made
// earlier hold their own shared pointer, so they stay on the old bitmap. A change of depth or dpi
// alone does not replace it.
std::shared_ptr<Bitmap> screen() {
  std::lock_guard<std::mutex> g(screen_lock());
  std::shared_ptr<Bitmap>& b = screen_bitmap();
  // Reads settings() directly because display_settings() would lock the same non-recursive mutex
  // again and deadlock.
  if (!b || b->width != settings().width || b->height != settings().height) {
    b = make_bitmap(settings().width, settings().height, false);
  }
  return b;
}

// Resets the whole state, then selects the stock objects. Each selection is a pair, the handle and
// the object it resolves to, and the two must be changed together to stay in step.
void init_state(DC& dc) {
  dc.st = DcState();
  dc.st.penHandle = stock(BLACK_PEN);
  dc.st.pen = get<Pen>(dc.st.penHandle, OBJ_PEN);
  dc.st.brushHandle = stock(WHITE_BRUSH);
  dc.st.brush = get<Brush>(dc.st.brushHandle, OBJ_BRUSH);
  dc.st.fontHandle = stock(SYSTEM_FONT);
  dc.st.font = get<Font>(dc.st.fontHandle, OBJ_FONT);
  dc.st.paletteHandle = stock(DEFAULT_PALETTE);
  dc.st.palette = get<Palette>(dc.st.paletteHandle, OBJ_PAL);
}

// Fills in the state before the handle exists, so no one can reach a DC without its default
// objects. Only st is reset; the kind, caps and bitmap set by the caller survive.
HDC new_dc(std::shared_ptr<DC> dc) {
  init_state(*dc);
  return add_object(std::move(dc));
}

}  // namespace detail

using namespace detail;

// ---- Creation --------------------------------------------------------------------------------

void set_display_settings(const DisplaySettings& s) {
  // Only the stored settings change here. The bitmap is replaced at the next screen() call, and
  // existing DCs keep the caps they copied when they were created.
  std::lock_guard<std::mutex> g(screen_lock());
  DisplaySettings v = s;
  v.width = std::clamp(v.width, 1, 16384);
  v.height = std::clamp(v.height, 1, 16384);
  v.dpi = std::clamp(v.dpi, 24, 2400);
  // Any depth outside the list becomes 32, so 15 or 0 is accepted and stored as 32 rather than
  // refused.
  if (v.bitsPixel != 1 && v.bitsPixel != 4 && v.bitsPixel != 8 && v.bitsPixel != 16 && v.bitsPixel != 24) v.bitsPixel = 32;
  settings() = v;
}

DisplaySettings display_settings() {
  std::lock_guard<std::mutex> g(screen_lock());
  return settings();
}

// Gives a memory DC the caps of the source DC, or those of the screen when the handle is null. A
// non-null handle that does not resolve fails the call.
HDC create_compatible_dc(HDC hdc) {
  DeviceCaps caps = screen_caps();
  if (hdc) {
    auto src = dc_of(hdc);
    if (!src) return nullptr;
    caps = src->caps;
    // Caps that describe a metafile are swapped for the screen's, so the memory DC reports a
    // raster device.
    if (caps.technology == DT_METAFILE) caps = screen_caps();
  }
  auto dc = std::make_shared<DC>();
  dc->kind = DcKind::Memory;
  dc->caps = caps;
  // The DC starts on the stock bitmap and does not claim it through selectedIn, so the destructor
  // leaves that bitmap's link alone.
  dc->bitmapHandle = stock_bitmap();
  dc->bitmap = get<Bitmap>(dc->bitmapHandle, OBJ_BITMAP);
  return new_dc(dc);
}

namespace {
// Compares the whole string, ignoring ASCII case. A shorter or longer name differs at the latest
// where one of the two strings ends, so the index never passes either terminator: "disp" fails at
// i = 4 and "DISPLAY1" at i = 7.
bool is_display(const char16_t* s) {
  if (!s) return false;
  const char16_t* want = u"DISPLAY";
  for (int i = 0;; ++i) {
    char16_t c = s[i];
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    if (c != want[i]) return false;
    if (!c) return true;
  }
}
}  // namespace

HDC create_dc(const char16_t* driver, const char16_t* device, const char16_t*, const void*) {
  // The device name counts only when the driver is null; any other driver fails even if the device
  // is "DISPLAY".
  if (!is_display(driver) && !(driver == nullptr && is_display(device))) {
    set_error(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto dc = std::make_shared<DC>();
  dc->kind = DcKind::Display;
  dc->caps = screen_caps();
  dc->bitmap = screen();
  compose_screen(*dc->bitmap);
  return new_dc(dc);
}

// Builds an ordinary display DC and then changes its kind, so the name checks, caps and bitmap
// match those of create_dc. On failure the null handle and the error set there pass through.
HDC create_ic(const char16_t* driver, const char16_t* device, const char16_t* output, const void* devMode) {
  HDC h = create_dc(driver, device, output, devMode);
  if (auto dc = dc_of(h)) dc->kind = DcKind::Info;
  return h;
}

// A window DC is handed to release_window_dc, which decides the result, and its handle is not
// removed here. A vector DC is closed while its handle is still registered; the local shared
// pointer keeps the object alive until the function returns.
bool delete_dc(HDC hdc) {
  auto dc = dc_of(hdc);
  if (!dc) return false;
  if (dc->kind == DcKind::Window) return release_window_dc(hdc);
  if (dc->kind == DcKind::Vector) vector_close(*dc);
  remove_object(hdc);
  return true;
}

// The limit is kept per thread and starts at 20, and zero selects 20 again. Setting 5 and then 0
// on a new thread returns 20 and then 5.
std::uint32_t gdi_set_batch_limit(std::uint32_t limit) {
  thread_local std::uint32_t current = 20;
  const std::uint32_t previous = current;
  current = limit ? limit : 20;
  return previous;
}

// Pushes a copy of st and returns the new depth, which is also the level that restore_dc accepts
// for this copy. Fields outside st, such as the bitmap, origin and logging flag, are not saved.
int save_dc(HDC hdc) {
  auto dc = dc_of(hdc);
  if (!dc) return 0;
  if (Recorder* r = recorder(*dc)) record_simple(*r, 33 /* EMR_SAVEDC */);
  dc->saved.push_back(dc->st);
  if (dc->logging) log_call(*dc, "SaveDC");
  return static_cast<int>(dc->saved.size());
}

bool restore_dc(HDC hdc, int level) {
  auto dc = dc_of(hdc);
  if (!dc) return false;
  const int n = static_cast<int>(dc->saved.size());
  // Negative levels count back from the newest entry. With three saved states, -1 gives 3 and -3
  // gives 1, while -4 gives 0 and is refused.
  const int target = level < 0 ? n + level + 1 : level;
  if (level == 0 || target < 1 || target > n) {
    set_error(ERROR_INVALID_PARAMETER);
    return false;
  }
  // The record holds the relative form, which stays right when playback starts on a DC that
  // already has saved states. Level 1 of 3 is written as 1 - 3 - 1 = -3.
  if (Recorder* r = recorder(*dc)) record_i32(*r, 34 /* EMR_RESTOREDC */, level < 0 ? level : target - n - 1);
  dc->st = dc->saved[static_cast<std::size_t>(target - 1)];
  // Drops the restored entry and all newer ones, so a level can be restored once. The copy above
  // has to come first, because this removes its source.
  dc->saved.resize(static_cast<std::size_t>(target - 1));
  if (dc->logging) log_call(*dc, "RestoreDC %d", level);
  return true;
}

// Answers from the caps copied into the DC, not from the current display settings. An unknown
// index gives 0, the same value as an invalid handle.
int get_device_caps(HDC hdc, int index) {
  auto dc = dc_of(hdc);
  if (!dc) return 0;
  // An override wins over every value below, including the fixed ones.
  if (int v = 0; detail::device_caps_override(hdc, index, &v)) return v;
  const DeviceCaps& c = dc->caps;
  const bool printer = c.technology == DT_RASPRINTER;
  switch (index) {
    case DRIVERVERSION: return 0x4000;
    // The kind is checked first, so a metafile DC reports itself as one even when its caps
    // describe another device.
    case TECHNOLOGY: return dc->kind == DcKind::Metafile ? DT_METAFILE : c.technology;
    case HORZSIZE: return c.horzSize;
    case VERTSIZE: return c.vertSize;
    case HORZRES: return c.horzRes;
    case VERTRES: return c.vertRes;
    case BITSPIXEL: return c.bitsPixel;
    case PLANES: return c.planes;
    case NUMBRUSHES:
    case NUMPENS: return -1;
    case NUMMARKERS: return 0;
    case NUMFONTS: return 0;
    case NUMCOLORS: return c.numColors;
    case PDEVICESIZE: return 0;
    case CURVECAPS: return 0xFF;
    case LINECAPS: return 0xFE;
    case POLYGONALCAPS: return 0xFF;
    case TEXTCAPS: return 0x7807;
    case CLIPCAPS: return 1;
    case RASTERCAPS: {
      int r = RC_BITBLT | RC_BITMAP64 | RC_DI_BITMAP | RC_DIBTODEV | RC_STRETCHBLT | RC_STRETCHDIB;
      // Palette support is tied to a depth of 8 bits or less. NUMRESERVED and COLORRES use the
      // same test and must stay in line with it.
      if (c.bitsPixel <= 8) r |= RC_PALETTE;
      if (printer) r |= RC_BANDING | RC_SCALING;
      return r;
    }
    case ASPECTX:
    case ASPECTY: return 36;
    // The diagonal of the two values above: 36 times the square root of 2 is about 50.9, rounded
    // to 51.
    case ASPECTXY: return 51;
    case LOGPIXELSX: return c.logPixelsX;
    case LOGPIXELSY: return c.logPixelsY;
    case SIZEPALETTE: return c.sizePalette;
    case NUMRESERVED: return c.bitsPixel <= 8 ? 20 : 0;
    case COLORRES: return c.bitsPixel <= 8 ? 18 : 24;
    // Page size and offsets are reported for printers only; other devices get 0. The refresh rate
    // and desktop size below work the other way round.
    case PHYSICALWIDTH: return printer ? c.physicalWidth : 0;
    case PHYSICALHEIGHT: return printer ? c.physicalHeight : 0;
    case PHYSICALOFFSETX: return printer ? c.offsetX : 0;
    case PHYSICALOFFSETY: return printer ? c.offsetY : 0;
    case SCALINGFACTORX:
    case SCALINGFACTORY: return 0;
    case VREFRESH: return printer ? 0 : 60;
    case DESKTOPHORZRES: return printer ? 0 : c.horzRes;
    case DESKTOPVERTRES: return printer ? 0 : c.vertRes;
    case BLTALIGNMENT: return 0;
    case SHADEBLENDCAPS: return SB_CONST_ALPHA | SB_PIXEL_ALPHA;
    default: return 0;
  }
}

// ---- Simple state ------------------------------------------------------------------------------

namespace {
// Runs f on the DC while a local shared pointer keeps it alive, or returns error if the handle
// does not resolve. T is deduced from error alone, so that argument fixes the return type and f's
// result is converted to it.
template <class T, class F>
T swap_state(HDC hdc, T error, F&& f) {
  auto dc = dc_of(hdc);
  if (!dc) return error;
  return f(*dc);
}
}  // namespace

// Records and logs the new colour, then stores it and returns the old one. The value is not
// checked, so CLR_INVALID is the sign of a bad handle.
COLORREF set_text_color(HDC hdc, COLORREF color) {
  return swap_state(hdc, CLR_INVALID, [&](DC& dc) {
    if (Recorder* r = recorder(dc)) record_u32(*r, 24 /* EMR_SETTEXTCOLOR */, color);
    if (dc.logging) log_call(dc, "SetTextColor %06X", color);
    return std::exchange(dc.st.textColor, color);
  });
}
COLORREF get_text_color(HDC hdc) { return swap_state(hdc, CLR_INVALID, [](DC& dc) { return dc.st.textColor; }); }
COLORREF set_bk_color(HDC hdc, COLORREF color) {
  return swap_state(hdc, CLR_INVALID, [&](DC& dc) {
    if (Recorder* r = recorder(dc)) record_u32(*r, 25 /* EMR_SETBKCOLOR */, color);
    if (dc.logging) log_call(dc, "SetBkColor %06X", color);
    return std::exchange(dc.st.bkColor, color);
  });
}
COLORREF get_bk_color(HDC hdc) { return swap_state(hdc, CLR_INVALID, [](DC& dc) { return dc.st.bkColor; }); }
int set_bk_mode(HDC hdc, int mode) {
  // The mode is checked before the handle and before anything is recorded, so a bad value leaves
  // no trace. Zero can signal failure because it is not among the accepted modes.
  if (mode != TRANSPARENT && mode != OPAQUE && mode != NEWTRANSPARENT) return 0;
  return swap_state(hdc, 0, [&](DC& dc) {
    if (Recorder* r = recorder(dc)) record_u32(*r, 18 /* EMR_SETBKMODE */, static_cast<std::uint32_t>(mode));
    if (dc.logging) log_call(dc, "SetBkMode %d", mode);
    return std::exchange(dc.st.bkMode, mode);
  });
}
int get_bk_mode(HDC hdc) { return swap_state(hdc, 0, [](DC& dc) { return dc.st.bkMode; }); }
int set_rop2(HDC hdc, int rop2) {
  if (rop2 < R2_BLACK || rop2 > R2_WHITE) return 0;
  return swap_state(hdc, 0, [&](DC& dc) {
    if (Recorder* r = recorder(dc)) record_u32(*r, 20 /* EMR_SETROP2 */, static_cast<std::uint32_t>(rop2));
    if (dc.logging) log_call(dc, "SetROP2 %d", rop2);
    return std::exchange(dc.st.rop2, rop2);
  });
}
int get_rop2(HDC hdc) { return swap_state(hdc, 0, [](DC& dc) { return dc.st.rop2; }); }
int set_poly_fill_mode(HDC hdc, int mode) {
  if (mode != ALTERNATE && mode != WINDING) return 0;
  return swap_state(hdc, 0, [&](DC& dc) {
    if (Recorder* r = recorder(dc)) record_u32(*r, 19 /* EMR_SETPOLYFILLMODE */, static_cast<std::uint32_t>(mode));
    return std::exchange(dc.st.polyFillMode, mode);
  });
}
int get_poly_fill_mode(HDC hdc) { return swap_state(hdc, 0, [](DC& dc) { return dc.st.polyFillMode; }); }
int set_stretch_blt_mode(HDC hdc, int mode) {
  if (mode < BLACKONWHITE || mode > HALFTONE) return 0;
  return swap_state(hdc, 0, [&](DC& dc) {
    if (Recorder* r = recorder(dc)) record_u32(*r, 21 /* EMR_SETSTRETCHBLTMODE */, static_cast<std::uint32_t>(mode));
    return std::exchange(dc.st.stretchMode, mode);
  });
}
int get_stretch_blt_mode(HDC hdc) { return swap_state(hdc, 0, [](DC& dc) { return dc.st.stretchMode; }); }
// Takes any combination of flags. Failure is GDI_ERROR rather than 0, because 0 is itself a valid
// alignment (left and top).
std::uint32_t set_text_align(HDC hdc, std::uint32_t align) {
  return swap_state(hdc, GDI_ERROR, [&](DC& dc) {
    if (Recorder* r = recorder(dc)) record_u32(*r, 22 /* EMR_SETTEXTALIGN */, align);
    if (dc.logging) log_call(dc, "SetTextAlign %u", align);
    return std::exchange(dc.st.textAlign, align);
  });
}
std::uint32_t get_text_align(HDC hdc) { return swap_state(hdc, GDI_ERROR, [](DC& dc) { return dc.st.textAlign; }); }
// Unlike the text and background colours, the DC brush and pen colours are neither recorded nor
// logged.
COLORREF set_dc_brush_color(HDC hdc, COLORREF color) {
  return swap_state(hdc, CLR_INVALID, [&](DC& dc) { return std::exchange(dc.st.dcBrushColor, color); });
}
COLORREF get_dc_brush_color(HDC hdc) { return swap_state(hdc, CLR_INVALID, [](DC& dc) { return dc.st.dcBrushColor; }); }
COLORREF set_dc_pen_color(HDC hdc, COLORREF color) {
  return swap_state(hdc, CLR_INVALID, [&](DC& dc) { return std::exchange(dc.st.dcPenColor, color); });
}
COLORREF get_dc_pen_color(HDC hdc) { return swap_state(hdc, CLR_INVALID, [](DC& dc) { return dc.st.dcPenColor; }); }
int set_arc_direction(HDC hdc, int direction) {
  if (direction != AD_CLOCKWISE && direction != AD_COUNTERCLOCKWISE) return 0;
  return swap_state(hdc, 0, [&](DC& dc) {
    if (Recorder* r = recorder(dc)) record_u32(*r, 57 /* EMR_SETARCDIRECTION */, static_cast<std::uint32_t>(direction));
    return std::exchange(dc.st.arcDirection, direction);
  });
}
int get_arc_direction(HDC hdc) { return swap_state(hdc, 0, [](DC& dc) { return dc.st.arcDirection; }); }
std::uint32_t set_layout(HDC hdc, std::uint32_t layout) {
  return swap_state(hdc, GDI_ERROR, [&](DC& dc) { return std::exchange(dc.st.layout, layout); });
}
std::uint32_t get_layout(HDC hdc) { return swap_state(hdc, GDI_ERROR, [](DC& dc) { return dc.st.layout; }); }
std::uint32_t set_mapper_flags(HDC hdc, std::uint32_t flags) {
  return swap_state(hdc, GDI_ERROR, [&](DC& dc) {
    if (Recorder* r = recorder(dc)) record_u32(*r, 16 /* EMR_SETMAPPERFLAGS */, flags);
    return std::exchange(dc.st.mapperFlags, flags);
  });
}

// ---- Mapping ------------------------------------------------------------------------------------

namespace {

// Makes one logical unit cover the same physical length on both axes by shrinking the viewport
// extent of the axis with the larger scale; the window extents stay as they are. At 96 dpi on both
// axes, window 100 x 100 with viewport 300 x 200 becomes viewport 200 x 200. Does nothing in other
// modes or when an extent is zero.
void fix_isotropic(DC& dc) {
  DcState& s = dc.st;
  if (s.mapMode != MM_ISOTROPIC || !s.winExt.cx || !s.winExt.cy || !s.vpExt.cx || !s.vpExt.cy) return;
  // The smaller scale wins; signs are kept.
  const double xs = static_cast<double>(dc.caps.logPixelsX);
  const double ys = static_cast<double>(dc.caps.logPixelsY);
  // Dividing by the dpi compares physical sizes, so a device with different horizontal and
  // vertical resolution still gets square units.
  const double mx = std::abs(static_cast<double>(s.vpExt.cx) / s.winExt.cx) / xs;
  const double my = std::abs(static_cast<double>(s.vpExt.cy) / s.winExt.cy) / ys;
  if (mx > my) {
    const double v = std::abs(static_cast<double>(s.winExt.cx)) * my * xs;
    // v is a magnitude, so the sign is put back here and an axis that was flipped stays flipped.
    s.vpExt.cx = static_cast<std::int32_t>(std::lround(s.vpExt.cx < 0 ? -v : v));
  } else if (my > mx) {
    const double v = std::abs(static_cast<double>(s.winExt.cy)) * mx * ys;
    s.vpExt.cy = static_cast<std::int32_t>(std::lround(s.vpExt.cy < 0 ? -v : v));
  }
  // Rounding can bring a small extent down to 0. That would make the scale 0 and the transform
  // impossible to invert, so dp_to_lp and get_clip_box would fail.
  if (s.vpExt.cx == 0) s.vpExt.cx = 1;
  if (s.vpExt.cy == 0) s.vpExt.cy = 1;
}

}  // namespace

// Returns the previous mode, or 0 on failure. The metric modes set both extents from the device's
// dpi, MM_TEXT sets them to 1, and the two free modes mostly keep what was there. Origins are not
// touched.
int set_map_mode(HDC hdc, int mode) {
  auto dc = dc_of(hdc);
  if (!dc || mode < MM_TEXT || mode > MM_ANISOTROPIC) return 0;
  if (Recorder* r = recorder(*dc)) record_u32(*r, 17 /* EMR_SETMAPMODE */, static_cast<std::uint32_t>(mode));
  if (dc->logging) log_call(*dc, "SetMapMode %d", mode);
  DcState& s = dc->st;
  const int old = s.mapMode;
  s.mapMode = mode;
  int perInch = 0;
  switch (mode) {
    case MM_TEXT:
      s.winExt = {1, 1};
      s.vpExt = {1, 1};
      return old;
    // perInch is the number of logical units in an inch: tenths of a millimetre give 254, twips
    // 1440.
    case MM_LOMETRIC: perInch = 254; break;
    case MM_HIMETRIC: perInch = 2540; break;
    case MM_LOENGLISH: perInch = 100; break;
    case MM_HIENGLISH: perInch = 1000; break;
    case MM_TWIPS: perInch = 1440; break;
    case MM_ISOTROPIC:
    case MM_ANISOTROPIC:
      if (old >= MM_LOMETRIC && old <= MM_TWIPS) return old;  // keeps the extents of the metric mode
      if (old == MM_TEXT) {
        s.winExt = {1, 1};
        s.vpExt = {1, 1};
      }
      fix_isotropic(*dc);
      return old;
  }
  s.winExt = {perInch, perInch};
  // The negative height makes y grow upwards. In MM_LOENGLISH at 96 dpi, the point (100, 100) maps
  // to (96, -96) when all origins are zero.
  s.vpExt = {dc->caps.logPixelsX, -dc->caps.logPixelsY};
  return old;
}

int get_map_mode(HDC hdc) {
  auto dc = dc_of(hdc);
  return dc ? dc->st.mapMode : 0;
}

bool set_window_org_ex(HDC hdc, std::int32_t x, std::int32_t y, Point* old) {
  auto dc = dc_of(hdc);
  if (!dc) return false;
  if (Recorder* r = recorder(*dc)) record_pair(*r, 10 /* EMR_SETWINDOWORGEX */, x, y);
  if (old) *old = dc->st.winOrg;
  dc->st.winOrg = {x, y};
  return true;
}
bool get_window_org_ex(HDC hdc, Point* out) {
  auto dc = dc_of(hdc);
  if (!dc || !out) return false;
  *out = dc->st.winOrg;
  return true;
}
// Has an effect only in the two free mapping modes. The old extent is stored in every case with a
// valid handle, even when the call then changes nothing or fails.
bool set_window_ext_ex(HDC hdc, std::int32_t x, std::int32_t y, Size* old) {
  auto dc = dc_of(hdc);
  if (!dc) return false;
  if (old) *old = dc->st.winExt;
  // In the fixed modes the request is ignored but counts as success, and it is not recorded.
  if (dc->st.mapMode != MM_ISOTROPIC && dc->st.mapMode != MM_ANISOTROPIC) return true;
  if (x == 0 || y == 0) return false;
  if (Recorder* r = recorder(*dc)) record_pair(*r, 9 /* EMR_SETWINDOWEXTEX */, x, y);
  dc->st.winExt = {x, y};
  // In MM_ISOTROPIC this can shrink the viewport extent, and the size first asked for is not kept.
  // Callers therefore get the best fit by setting the window extent before the viewport extent.
  fix_isotropic(*dc);
  return true;
}
bool get_window_ext_ex(HDC hdc, Size* out) {
  auto dc = dc_of(hdc);
  if (!dc || !out) return false;
  *out = dc->st.winExt;
  return true;
}
bool set_viewport_org_ex(HDC hdc, std::int32_t x, std::int32_t y, Point* old) {
  auto dc = dc_of(hdc);
  if (!dc) return false;
  if (Recorder* r = recorder(*dc)) record_pair(*r, 12 /* EMR_SETVIEWPORTORGEX */, x, y);
  if (old) *old = dc->st.vpOrg;
  dc->st.vpOrg = {x, y};
  return true;
}
bool get_viewport_org_ex(HDC hdc, Point* out) {
  auto dc = dc_of(hdc);
  if (!dc || !out) return false;
  *out = dc->st.vpOrg;
  return true;
}
bool set_viewport_ext_ex(HDC hdc, std::int32_t x, std::int32_t y, Size* old) {
  auto dc = dc_of(hdc);
  if (!dc) return false;
  if (old) *old = dc->st.vpExt;
  if (dc->st.mapMode != MM_ISOTROPIC && dc->st.mapMode != MM_ANISOTROPIC) return true;
  if (x == 0 || y == 0) return false;
  if (Recorder* r = recorder(*dc)) record_pair(*r, 11 /* EMR_SETVIEWPORTEXTEX */, x, y);
  dc->st.vpExt = {x, y};
  // The extent just stored may be reduced here, so get_viewport_ext_ex can return less than was
  // passed in. The record above holds the caller's values.
  fix_isotropic(*dc);
  return true;
}
bool get_viewport_ext_ex(HDC hdc, Size* out) {
  auto dc = dc_of(hdc);
  if (!dc || !out) return false;
  *out = dc->st.vpExt;
  return true;
}
// Stores the old origin itself and passes null on, then sets the absolute sum. A recording
// therefore contains an ordinary window origin record, not an offset.
bool offset_window_org_ex(HDC hdc, std::int32_t dx, std::int32_t dy, Point* old) {
  auto dc = dc_of(hdc);
  if (!dc) return false;
  if (old) *old = dc->st.winOrg;
  return set_window_org_ex(hdc, dc->st.winOrg.x + dx, dc->st.winOrg.y + dy, nullptr);
}
bool offset_viewport_org_ex(HDC hdc, std::int32_t dx, std::int32_t dy, Point* old) {
  auto dc = dc_of(hdc);
  if (!dc) return false;
  if (old) *old = dc->st.vpOrg;
  return set_viewport_org_ex(hdc, dc->st.vpOrg.x + dx, dc->st.vpOrg.y + dy, nullptr);
}
// Multiplies in 64 bits before dividing, so the product cannot overflow, and the quotient is cut
// towards zero: 100 * 1 / 3 is 33. If a free mode ends up with 0, as 1 * 1 / 2 does,
// set_window_ext_ex refuses it and the extent stays.
bool scale_window_ext_ex(HDC hdc, std::int32_t xNum, std::int32_t xDenom, std::int32_t yNum, std::int32_t yDenom,
                         Size* old) {
  auto dc = dc_of(hdc);
  if (!dc || !xDenom || !yDenom) return false;
  if (old) *old = dc->st.winExt;
  return set_window_ext_ex(hdc, static_cast<std::int32_t>(static_cast<std::int64_t>(dc->st.winExt.cx) * xNum / xDenom),
                           static_cast<std::int32_t>(static_cast<std::int64_t>(dc->st.winExt.cy) * yNum / yDenom), nullptr);
}
// Scales the extent as currently stored, which in MM_ISOTROPIC may already have been reduced, and
// the result is fitted again.
bool scale_viewport_ext_ex(HDC hdc, std::int32_t xNum, std::int32_t xDenom, std::int32_t yNum, std::int32_t yDenom,
                           Size* old) {
  auto dc = dc_of(hdc);
  if (!dc || !xDenom || !yDenom) return false;
  if (old) *old = dc->st.vpExt;
  return set_viewport_ext_ex(hdc, static_cast<std::int32_t>(static_cast<std::int64_t>(dc->st.vpExt.cx) * xNum / xDenom),
                             static_cast<std::int32_t>(static_cast<std::int64_t>(dc->st.vpExt.cy) * yNum / yDenom),
                             nullptr);
}

int set_graphics_mode(HDC hdc, int mode) {
  auto dc = dc_of(hdc);
  if (!dc || (mode != GM_COMPATIBLE && mode != GM_ADVANCED)) return 0;
  const int old = dc->st.graphicsMode;
  // Going back to compatible mode is refused unless the world transform is exactly the identity.
  // Together with the mode checks in the two world setters, this keeps a non-identity transform
  // out of compatible mode.
  if (mode == GM_COMPATIBLE) {
    const XForm& w = dc->st.world;
    if (w.eM11 != 1 || w.eM12 != 0 || w.eM21 != 0 || w.eM22 != 1 || w.eDx != 0 || w.eDy != 0) return 0;
  }
  dc->st.graphicsMode = mode;
  return old;
}
int get_graphics_mode(HDC hdc) {
  auto dc = dc_of(hdc);
  return dc ? dc->st.graphicsMode : 0;
}

bool set_world_transform(HDC hdc, const XForm* xform) {
  auto dc = dc_of(hdc);
  if (!dc || !xform || dc->st.graphicsMode != GM_ADVANCED) return false;
  // A zero determinant would flatten the plane to a line or point, and mapping back to logical
  // units would be impossible.
  if (xform->eM11 * xform->eM22 - xform->eM12 * xform->eM21 == 0) return false;
  if (Recorder* r = recorder(*dc)) record_xform(*r, 35 /* EMR_SETWORLDTRANSFORM */, *xform, 0);
  dc->st.world = *xform;
  return true;
}

bool modify_world_transform(HDC hdc, const XForm* xform, std::uint32_t mode) {
  auto dc = dc_of(hdc);
  if (!dc || dc->st.graphicsMode != GM_ADVANCED) return false;
  XForm& w = dc->st.world;
  // The identity mode ignores xform, so this comes before the null check and a null pointer is
  // accepted here.
  if (mode == MWT_IDENTITY) {
    if (Recorder* r = recorder(*dc)) record_xform(*r, 36, XForm{1, 0, 0, 1, 0, 0}, mode);
    w = XForm{1, 0, 0, 1, 0, 0};
    return true;
  }
  if (!xform || (mode != MWT_LEFTMULTIPLY && mode != MWT_RIGHTMULTIPLY)) return false;
  if (Recorder* r = recorder(*dc)) record_xform(*r, 36 /* EMR_MODIFYWORLDTRANSFORM */, *xform, mode);
  // Left puts xform before the current world transform, right puts it after. With a world scale of
  // 2 and an xform shift of 10, left gives a shift of 20 and right gives 10.
  const XForm& a = mode == MWT_LEFTMULTIPLY ? *xform : w;
  const XForm b = mode == MWT_LEFTMULTIPLY ? w : *xform;
  const XForm aa = a;
  XForm r;
  r.eM11 = aa.eM11 * b.eM11 + aa.eM12 * b.eM21;
  r.eM12 = aa.eM11 * b.eM12 + aa.eM12 * b.eM22;
  r.eM21 = aa.eM21 * b.eM11 + aa.eM22 * b.eM21;
  r.eM22 = aa.eM21 * b.eM12 + aa.eM22 * b.eM22;
  r.eDx = aa.eDx * b.eM11 + aa.eDy * b.eM21 + b.eDx;
  r.eDy = aa.eDx * b.eM12 + aa.eDy * b.eM22 + b.eDy;
  w = r;
  return true;
}

bool get_world_transform(HDC hdc, XForm* out) {
  auto dc = dc_of(hdc);
  if (!dc || !out) return false;
  *out = dc->st.world;
  return true;
}

// Converts the points in place, rounding halves away from zero. The results are relative to the
// DC's origin, not to the bitmap. A null array is accepted when count is zero or less.
bool lp_to_dp(HDC hdc, Point* points, int count) {
  auto dc = dc_of(hdc);
  if (!dc || (count > 0 && !points)) return false;
  const Matrix m = dc->transform();
  for (int i = 0; i < count; ++i) {
    double x, y;
    m.map(points[i].x, points[i].y, x, y);
    points[i] = {static_cast<std::int32_t>(std::lround(x)), static_cast<std::int32_t>(std::lround(y))};
  }
  return true;
}

bool dp_to_lp(HDC hdc, Point* points, int count) {
  auto dc = dc_of(hdc);
  if (!dc || (count > 0 && !points)) return false;
  Matrix inv;
  // Checked before the loop, so a transform without an inverse fails the call with no point
  // changed.
  if (!dc->transform().invert(inv)) return false;
  for (int i = 0; i < count; ++i) {
    double x, y;
    inv.map(points[i].x, points[i].y, x, y);
    points[i] = {static_cast<std::int32_t>(std::lround(x)), static_cast<std::int32_t>(std::lround(y))};
  }
  return true;
}

// The position is stored in logical units, so a later mapping change alters where it falls on the
// device. It is part of st and returns with restore_dc.
bool move_to_ex(HDC hdc, std::int32_t x, std::int32_t y, Point* old) {
  auto dc = dc_of(hdc);
  if (!dc) return false;
  if (Recorder* r = recorder(*dc)) record_pair(*r, 27 /* EMR_MOVETOEX */, x, y);
  if (dc->logging) log_call(*dc, "MoveTo %d %d", x, y);
  if (old) *old = dc->st.cur;
  dc->st.cur = {x, y};
  return true;
}

bool get_current_position_ex(HDC hdc, Point* out) {
  auto dc = dc_of(hdc);
  if (!dc || !out) return false;
  *out = dc->st.cur;
  return true;
}

bool set_brush_org_ex(HDC hdc, std::int32_t x, std::int32_t y, Point* old) {
  auto dc = dc_of(hdc);
  if (!dc) return false;
  if (Recorder* r = recorder(*dc)) record_pair(*r, 13 /* EMR_SETBRUSHORGEX */, x, y);
  if (old) *old = dc->st.brushOrg;
  dc->st.brushOrg = {x, y};
  return true;
}

bool get_brush_org_ex(HDC hdc, Point* out) {
  auto dc = dc_of(hdc);
  if (!dc || !out) return false;
  *out = dc->st.brushOrg;
  return true;
}

// ---- Clipping ---------------------------------------------------------------------------------------

namespace detail {

// The device area of the DC (for ops against a missing clipping region).
RectSet device_area(const DC& dc) {
  if (dc.raster() && dc.bitmap) {
    // The bitmap's bounds as seen from the DC's origin: a bitmap 100 wide with origin.x = 30 spans
    // -30 to 70. This matches the coordinates of the clip.
    Rect r{-dc.origin.x, -dc.origin.y, dc.bitmap->width - dc.origin.x, dc.bitmap->height - dc.origin.y};
    return RectSet(r);
  }
  // Without a bitmap to bound it, the area is a very large square. Its edges at 2^27 are well
  // inside the 32-bit range, which leaves room to shift it.
  return RectSet(Rect{-(1 << 27), -(1 << 27), 1 << 27, 1 << 27});
}

// The region must already be in device units relative to the DC's origin. A null region with
// RGN_COPY removes the clip; with any other mode it is an error and the clip stays. Having no clip
// is reported as SIMPLEREGION.
int apply_clip(DC& dc, const RectSet* region, int mode) {
  std::optional<RectSet>& clip = dc.st.clip;
  if (mode == RGN_COPY) {
    if (region) {
      clip = *region;
    } else {
      clip.reset();
    }
  } else {
    if (!region) return ERROR_REGION;
    // No clip means everything is allowed, but combining needs a concrete region to start from.
    // Excluding a 10 x 10 corner from an unclipped 100 x 100 bitmap therefore leaves the rest of
    // that bitmap as the clip.
    const RectSet current = clip ? *clip : device_area(dc);
    clip = RectSet::combine(current, *region, mode);
  }
  if (!clip) return SIMPLEREGION;
  return clip->complexity();
}

// The device rectangle of a logical one (its bounding box when rotated).
Rect device_rect(const DC& dc, std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b) {
  // All four corners are mapped because any of them can be the extreme one after rotation. A 10 x
  // 10 square at the origin turned by 45 degrees spans x from -7 to 7 and y from 0 to 14. Taking
  // the minimum and maximum also keeps left <= right when an axis is flipped.
  const Matrix m = dc.transform();
  double xs[4], ys[4];
  m.map(l, t, xs[0], ys[0]);
  m.map(r, t, xs[1], ys[1]);
  m.map(r, b, xs[2], ys[2]);
  m.map(l, b, xs[3], ys[3]);
  const double x0 = *std::min_element(xs, xs + 4), x1 = *std::max_element(xs, xs + 4);
  const double y0 = *std::min_element(ys, ys + 4), y1 = *std::max_element(ys, ys + 4);
  return {clamp_i32(std::round(x0)), clamp_i32(std::round(y0)), clamp_i32(std::round(x1)), clamp_i32(std::round(y1))};
}

}  // namespace detail

int select_clip_rgn(HDC hdc, HRGN region) { return ext_select_clip_rgn(hdc, region, RGN_COPY); }

int ext_select_clip_rgn(HDC hdc, HRGN region, int mode) {
  auto dc = dc_of(hdc);
  if (!dc || mode < RGN_AND || mode > RGN_COPY) return ERROR_REGION;
  std::shared_ptr<Region> r;
  // A null handle means no region and goes on to apply_clip, while a handle that does not resolve
  // fails before anything is recorded.
  if (region) {
    r = get<Region>(region, OBJ_REGION);
    if (!r) return ERROR_REGION;
  }
  if (Recorder* rec = recorder(*dc)) record_clip_region(*rec, r ? &r->set : nullptr, mode);
  if (dc->logging) log_call(*dc, "SelectClipRgn %d", mode);
  // The region is used as device units without going through the transform, unlike the rectangle
  // calls below.
  return apply_clip(*dc, r ? &r->set : nullptr, mode);
}

int intersect_clip_rect(HDC hdc, std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) {
  auto dc = dc_of(hdc);
  if (!dc) return ERROR_REGION;
  // The record keeps the logical rectangle, so playback converts it with the transform in force
  // there. Only the live clip uses the device rectangle computed below.
  if (Recorder* rec = recorder(*dc)) record_rect(*rec, 30 /* EMR_INTERSECTCLIPRECT */, {left, top, right, bottom}, false);
  if (dc->logging) log_call(*dc, "IntersectClipRect %d %d %d %d", left, top, right, bottom);
  RectSet s(device_rect(*dc, left, top, right, bottom));
  return apply_clip(*dc, &s, RGN_AND);
}

int exclude_clip_rect(HDC hdc, std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) {
  auto dc = dc_of(hdc);
  if (!dc) return ERROR_REGION;
  if (Recorder* rec = recorder(*dc)) record_rect(*rec, 29 /* EMR_EXCLUDECLIPRECT */, {left, top, right, bottom}, false);
  if (dc->logging) log_call(*dc, "ExcludeClipRect %d %d %d %d", left, top, right, bottom);
  // Under rotation this is the bounding box, so the area excluded is larger than the rotated
  // rectangle itself.
  RectSet s(device_rect(*dc, left, top, right, bottom));
  return apply_clip(*dc, &s, RGN_DIFF);
}

// With no clip there is nothing to move and the result is SIMPLEREGION, though the call has been
// recorded by then.
int offset_clip_rgn(HDC hdc, std::int32_t dx, std::int32_t dy) {
  auto dc = dc_of(hdc);
  if (!dc) return ERROR_REGION;
  if (Recorder* rec = recorder(*dc)) record_pair(*rec, 26 /* EMR_OFFSETCLIPRGN */, dx, dy);
  if (!dc->st.clip) return SIMPLEREGION;
  const Matrix m = dc->transform();
  // A distance is scaled but not shifted, so the transform's translation is left out: dx = 5 at
  // scale 2 moves the clip by 10.
  dc->st.clip->offset(clamp_i32(std::round(dx * m.a)), clamp_i32(std::round(dy * m.d)));
  return dc->st.clip->complexity();
}

int get_clip_box(HDC hdc, Rect* out) {
  auto dc = dc_of(hdc);
  if (!dc || !out) return ERROR_REGION;
  // A raster DC answers with everything that limits drawing, others with the clip alone or,
  // lacking one, the whole page from the caps.
  RectSet area = dc->raster() ? dc->drawable() : (dc->st.clip ? *dc->st.clip : RectSet(Rect{0, 0, dc->caps.horzRes, dc->caps.vertRes}));
  // drawable() is in bitmap coordinates, so the origin is taken off again before the transform is
  // inverted.
  if (dc->raster()) area.offset(-dc->origin.x, -dc->origin.y);
  const Rect b = area.bounds();
  Matrix inv;
  if (!dc->transform().invert(inv)) return ERROR_REGION;
  double x0, y0, x1, y1;
  // Two opposite corners are mapped back and then sorted, because a negative extent, as in the
  // metric modes, swaps top and bottom.
  inv.map(b.left, b.top, x0, y0);
  inv.map(b.right, b.bottom, x1, y1);
  *out = {static_cast<std::int32_t>(std::lround(std::min(x0, x1))), static_cast<std::int32_t>(std::lround(std::min(y0, y1))),
          static_cast<std::int32_t>(std::lround(std::max(x0, x1))), static_cast<std::int32_t>(std::lround(std::max(y0, y1)))};
  return area.complexity();
}

// Returns 1 when a clip was copied, 0 when there is none, in which case the region keeps its
// content, and -1 for a bad handle. The meta region and visible area are not part of the answer.
int get_clip_rgn(HDC hdc, HRGN region) {
  auto dc = dc_of(hdc);
  auto r = get<Region>(region, OBJ_REGION);
  if (!dc || !r) return -1;
  if (!dc->st.clip) return 0;
  r->set = *dc->st.clip;
  return 1;
}

// Moves the clip into the meta region, intersecting it with one already there, and clears the
// clip. What can be drawn stays the same at first, but later clip calls can no longer reach
// outside the meta region. restore_dc brings back the earlier pair.
int set_meta_rgn(HDC hdc) {
  auto dc = dc_of(hdc);
  if (!dc) return ERROR_REGION;
  if (Recorder* rec = recorder(*dc)) record_simple(*rec, 28 /* EMR_SETMETARGN */);
  if (dc->st.clip) {
    dc->st.metaRgn = dc->st.metaRgn ? dc->st.metaRgn->intersect(*dc->st.clip) : *dc->st.clip;
    dc->st.clip.reset();
  }
  return dc->st.metaRgn ? dc->st.metaRgn->complexity() : SIMPLEREGION;
}

bool pt_visible(HDC hdc, std::int32_t x, std::int32_t y) {
  auto dc = dc_of(hdc);
  if (!dc) return false;
  double dx, dy;
  dc->transform().map(x, y, dx, dy);
  const auto px = static_cast<std::int32_t>(std::lround(dx)), py = static_cast<std::int32_t>(std::lround(dy));
  // Without a raster surface only the clip decides, and it is already relative to the origin. For
  // raster DCs the origin is added next, since drawable() uses bitmap coordinates.
  if (!dc->raster()) return !dc->st.clip || dc->st.clip->contains(px, py);
  return dc->drawable().contains(px + dc->origin.x, py + dc->origin.y);
}

// Tests the bounding box of the mapped rectangle, and any overlap with the drawable area is
// enough.
bool rect_visible(HDC hdc, const Rect* rect) {
  auto dc = dc_of(hdc);
  if (!dc || !rect) return false;
  Rect d = device_rect(*dc, rect->left, rect->top, rect->right, rect->bottom);
  if (!dc->raster()) return !dc->st.clip || dc->st.clip->intersects(d);
  d.left += dc->origin.x;
  d.right += dc->origin.x;
  d.top += dc->origin.y;
  d.bottom += dc->origin.y;
  return dc->drawable().intersects(d);
}

// ---- Display lists and pixels ----------------------------------------------------------------------

bool set_display_list(HDC hdc, bool on) {
  auto dc = dc_of(hdc);
  if (!dc) return false;
  // Switching the log off keeps the entries collected so far; clear_display_list removes them.
  dc->logging = on;
  return true;
}

// An invalid handle and a DC with an empty log both give an empty list.
std::vector<std::string> display_list(HDC hdc) {
  auto dc = dc_of(hdc);
  return dc ? dc->log : std::vector<std::string>();
}

void clear_display_list(HDC hdc) {
  if (auto dc = dc_of(hdc)) dc->log.clear();
}

namespace {
// Copies the part of area that lies inside the bitmap. The output starts at the trimmed corner:
// for an area from x = -10 to 50, column 0 is bitmap column 0 and the width is 50. An area fully
// outside gives an empty result and still returns true.
bool copy_pixels(Bitmap& b, Rect area, Pixels* out) {
  // This shared pointer refers to b without owning it, so the caller must keep the bitmap alive
  // for the whole copy.
  SurfaceUse use(std::shared_ptr<Bitmap>(std::shared_ptr<Bitmap>(), &b), false);
  area.left = std::max(area.left, 0);
  area.top = std::max(area.top, 0);
  area.right = std::min(area.right, b.width);
  area.bottom = std::min(area.bottom, b.height);
  out->width = std::max(0, area.right - area.left);
  out->height = std::max(0, area.bottom - area.top);
  out->px.assign(static_cast<std::size_t>(out->width) * out->height, 0);
  for (std::int32_t y = 0; y < out->height; ++y) {
    // The stride counts 32-bit pixels, not bytes, because it is added to a pixel pointer. The wide
    // cast keeps the row offset from overflowing an int.
    const std::uint32_t* row = b.px + static_cast<std::ptrdiff_t>(y + area.top) * b.stride + area.left;
    // Keeps the low 24 bits and drops the top byte, so 0xFF102030 is returned as 0x102030.
    for (std::int32_t x = 0; x < out->width; ++x) out->px[static_cast<std::size_t>(y) * out->width + x] = row[x] & 0xFFFFFF;
  }
  return true;
}
}  // namespace

bool read_pixels(HDC hdc, Pixels* out) {
  auto dc = dc_of(hdc);
  if (!dc || !out || !dc->raster() || !dc->bitmap) return false;
  if (dc->kind == DcKind::Window) {
    // A window DC shares a bitmap that may hold more than the window, so the read is narrowed to
    // the visible bounds. A window_dc_area with a positive width takes precedence.
    Rect area = dc->visible ? dc->visible->bounds() : Rect{0, 0, dc->bitmap->width, dc->bitmap->height};
    const Rect full = window_dc_area(*dc);
    if (full.right > full.left) area = full;
    return copy_pixels(*dc->bitmap, area, out);
  }
  return copy_pixels(*dc->bitmap, Rect{0, 0, dc->bitmap->width, dc->bitmap->height}, out);
}

bool read_bitmap_pixels(HBITMAP bitmap, Pixels* out) {
  auto b = get<Bitmap>(bitmap, OBJ_BITMAP);
  if (!b || !out) return false;
  // copy_pixels opens a second SurfaceUse on the same bitmap while this one is live, so the two
  // must be able to nest.
  SurfaceUse use(b, false);
  return copy_pixels(*b, Rect{0, 0, b->width, b->height}, out);
}

}  // namespace kvp::gdi
