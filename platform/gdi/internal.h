#pragma once
// Shared pieces of the drawing layer's sources: the object table, the object
// records, device contexts and their state, and the pixel machinery.
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/kernel/errors.h"
#include "platform/kernel/kernel.h"
#include "platform/gdi/rectset.h"

// Hot pixel loops are compiled twice, for AVX2 and plain x86-64, and chosen at
// load time. The loader runs the choosers while it relocates the library, so
// a build whose choosers would call out compiles the loops once: the
// thread-sanitizer build (its runtime is not up yet) and a build with the
// fuzzer's coverage hooks (their entries are not bound yet).
#if defined(__has_feature)
#if __has_feature(coverage_sanitizer)
#define KVP_COVERAGE_HOOKS 1
#endif
#endif
#if defined(KV_TSAN) || defined(KVP_COVERAGE_HOOKS)
#define KVP_PIXEL_CLONES
#else
#define KVP_PIXEL_CLONES __attribute__((target_clones("avx2", "default")))
#endif

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace kvp::gdi::detail {

// Internal object kinds beyond the OBJ_ numbers.
constexpr std::uint32_t OBJ_ICON = 100;

struct Object {
  explicit Object(std::uint32_t t) : type(t) {}
  virtual ~Object() = default;
  std::uint32_t type;
  bool stock = false;
};

// Device coordinates are kept within +-2^30 when they become integers.
inline std::int32_t clamp_i32(double v) {
  if (!(v > -1073741824.0)) return -1073741824;
  if (v > 1073741824.0) return 1073741824;
  return static_cast<std::int32_t>(v);
}

// ---- Pixels ------------------------------------------------------------------
// Pixels are 32-bit words 0xAARRGGBB (the top byte is kept but not drawn).
inline std::uint32_t to_pixel(COLORREF c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }
inline COLORREF to_colorref(std::uint32_t p) { return ((p >> 16) & 0xFF) | (p & 0xFF00) | ((p & 0xFF) << 16); }
inline std::uint32_t mono_of(std::uint32_t p) {
  const std::uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
  return (r * 30 + g * 59 + b * 11) >= 128 * 100 ? 0xFFFFFFu : 0u;
}

// A bitmap: the pixels drawing works on are always 32-bit, top row first.
// A DIB section of another depth or row order keeps a copy that is brought in
// from its bits before a drawing call and written back after it.
struct Bitmap : Object {
  Bitmap() : Object(OBJ_BITMAP) {}
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool mono = false;           // 1-bit device bitmap (pixels are 0 or 0xFFFFFF)
  std::uint32_t* px = nullptr;  // width x height pixels, stride in pixels
  std::int32_t stride = 0;
  std::vector<std::uint32_t> own;

  // DIB sections.
  bool dib = false;
  bool direct = false;  // px points into bits (32 bpp, top row first)
  BitmapInfoHeader bih{};
  std::vector<RgbQuad> colors;
  std::uint32_t masks[3] = {0, 0, 0};
  std::uint8_t* bits = nullptr;
  std::vector<std::uint8_t> ownBits;
  bool topDown = false;
  std::int32_t rowBytes = 0;

  Size dimension{0, 0};
  void* selectedIn = nullptr;  // the DC that holds it

  std::uint16_t bits_pixel() const { return dib ? bih.biBitCount : (mono ? 1 : 32); }
  void allocate(std::int32_t w, std::int32_t h, bool isMono);
  // DIB sections: bits -> pixels, pixels -> bits.
  void sync_in();
  void sync_out();
};

struct Pen : Object {
  Pen() : Object(OBJ_PEN) {}
  std::uint32_t style = PS_SOLID;  // full style word
  std::int32_t width = 0;
  COLORREF color = 0;
  bool dcPen = false;
  bool extended = false;
  std::vector<std::uint32_t> user;  // PS_USERSTYLE entries
  std::uint32_t kind() const { return style & PS_STYLE_MASK; }
};

struct Brush : Object {
  Brush() : Object(OBJ_BRUSH) {}
  std::uint32_t style = BS_SOLID;
  COLORREF color = 0;
  std::uint32_t hatch = 0;
  std::shared_ptr<Bitmap> pattern;  // a private copy
  bool dcBrush = false;
};

struct Region : Object {
  Region() : Object(OBJ_REGION) {}
  RectSet set;
};

struct Palette : Object {
  Palette() : Object(OBJ_PAL) {}
  std::vector<PaletteEntry> entries;
};

struct FontFace;  // text.cpp

struct Font : Object {
  Font() : Object(OBJ_FONT) {}
  LogFont lf{};
};

struct Icon : Object {
  Icon() : Object(OBJ_ICON) {}
  bool isIcon = true;
  std::uint32_t hotX = 0, hotY = 0;
  std::int32_t width = 0, height = 0;
  std::shared_ptr<Bitmap> color;  // null for a monochrome icon (mask holds both halves)
  std::shared_ptr<Bitmap> mask;
  bool alpha = false;  // colour pixels carry alpha
  bool shared = false;  // stock images, never destroyed
};

struct EnhMetaFile : Object {
  EnhMetaFile() : Object(OBJ_ENHMETAFILE) {}
  std::vector<std::uint8_t> bytes;
};

// ---- Device contexts -----------------------------------------------------------

enum class DcKind { Memory, Display, Window, Vector, Metafile, Info };

struct Matrix {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;  // x' = a x + c y + e, y' = b x + d y + f
  void map(double x, double y, double& ox, double& oy) const {
    ox = a * x + c * y + e;
    oy = b * x + d * y + f;
  }
  Matrix then(const Matrix& o) const;  // o after this
  bool invert(Matrix& out) const;
  bool axis_aligned() const { return b == 0 && c == 0; }
};

struct DeviceCaps {
  int technology = DT_RASDISPLAY;
  int horzRes = 1280, vertRes = 1024;
  int bitsPixel = 32, planes = 1;
  int logPixelsX = 96, logPixelsY = 96;
  int physicalWidth = 0, physicalHeight = 0, offsetX = 0, offsetY = 0;
  int horzSize = 0, vertSize = 0;  // mm
  int numColors = -1, sizePalette = 0;
};

struct DcState {
  std::shared_ptr<Pen> pen;
  std::shared_ptr<Brush> brush;
  std::shared_ptr<Font> font;
  std::shared_ptr<Palette> palette;
  HGDIOBJ penHandle = nullptr, brushHandle = nullptr, fontHandle = nullptr, paletteHandle = nullptr;
  COLORREF textColor = 0, bkColor = 0xFFFFFF;
  COLORREF dcBrushColor = 0xFFFFFF, dcPenColor = 0;
  int bkMode = OPAQUE;
  int rop2 = R2_COPYPEN;
  int polyFillMode = ALTERNATE;
  int stretchMode = BLACKONWHITE;
  std::uint32_t textAlign = 0;
  int mapMode = MM_TEXT;
  Point winOrg{0, 0}, vpOrg{0, 0};
  Size winExt{1, 1}, vpExt{1, 1};
  XForm world{1, 0, 0, 1, 0, 0};
  int graphicsMode = GM_COMPATIBLE;
  Point cur{0, 0};
  Point brushOrg{0, 0};
  std::optional<RectSet> clip;     // device coordinates
  std::optional<RectSet> metaRgn;  // device coordinates
  int charExtra = 0;
  int breakExtra = 0, breakCount = 0;
  int arcDirection = AD_COUNTERCLOCKWISE;
  std::uint32_t layout = 0;
  std::uint32_t mapperFlags = 0;
  Matrix base;  // below the page mapping (metafile playback)
};

struct VectorTarget;  // vector.cpp
struct Recorder;      // metafile.cpp

struct DC : Object {
  DC();
  ~DC() override;
  DcKind kind = DcKind::Memory;
  DcState st;
  std::vector<DcState> saved;
  std::shared_ptr<Bitmap> bitmap;  // the surface drawn on (raster kinds)
  HBITMAP bitmapHandle = nullptr;
  Point origin{0, 0};              // device (0, 0) on the surface
  std::optional<RectSet> visible;  // surface coordinates
  DeviceCaps caps;
  std::shared_ptr<VectorTarget> vec;
  std::shared_ptr<Recorder> rec;
  HWND hwnd = nullptr;
  std::uint32_t windowFlags = 0;
  bool logging = false;
  std::vector<std::string> log;
  std::uint32_t boundsFlags = 0;

  bool raster() const { return kind == DcKind::Memory || kind == DcKind::Display || kind == DcKind::Window; }
  Matrix transform() const;  // logical -> device
  // The area that may be drawn, in surface coordinates (raster kinds).
  RectSet drawable() const;
};

// ---- The object table -------------------------------------------------------------

HGDIOBJ add_object(std::shared_ptr<Object> object);
std::shared_ptr<Object> get_object_ptr(HGDIOBJ handle);
std::shared_ptr<Object> remove_object(HGDIOBJ handle);

template <class T>
std::shared_ptr<T> get(HGDIOBJ handle, std::uint32_t type) {
  std::shared_ptr<Object> o = get_object_ptr(handle);
  if (!o || o->type != type) return nullptr;
  return std::static_pointer_cast<T>(o);
}
std::shared_ptr<DC> dc_of(HDC hdc);  // any DC kind
HGDIOBJ stock(int index);

void set_error(std::uint32_t error);

// ---- Pixel machinery (raster.cpp) ---------------------------------------------------

struct Raster {
  std::uint32_t* px;
  std::int32_t stride;
  std::int32_t w, h;
  bool mono;
};

// What a fill or a pen puts down at a pixel.
struct Paint {
  enum Type { Solid, Hatch, Image } type = Solid;
  std::uint32_t color = 0;     // Solid
  std::uint8_t rows[8] = {};   // Hatch: bit (7 - x) of row y set = foreground
  std::uint32_t fg = 0, bg = 0;
  bool bgSkip = false;
  const std::uint32_t* img = nullptr;  // Image, tiled
  std::int32_t iw = 0, ih = 0, istride = 0;
  std::int32_t orgX = 0, orgY = 0;  // surface position of the pattern's (0, 0)

  bool at(std::int32_t x, std::int32_t y, std::uint32_t& out) const {
    switch (type) {
      case Solid:
        out = color;
        return true;
      case Hatch: {
        const std::int32_t px = ((x - orgX) % 8 + 8) % 8, py = ((y - orgY) % 8 + 8) % 8;
        if (rows[py] & (0x80 >> px)) {
          out = fg;
          return true;
        }
        out = bg;
        return !bgSkip;
      }
      case Image: {
        const std::int32_t px = ((x - orgX) % iw + iw) % iw, py = ((y - orgY) % ih + ih) % ih;
        out = img[py * istride + px];
        return true;
      }
    }
    return false;
  }
};

inline std::uint32_t rop2_apply(int rop2, std::uint32_t p, std::uint32_t d) {
  switch (rop2) {
    case R2_COPYPEN: return p;
    case R2_NOP: return d;
    case R2_XORPEN: return p ^ d;
    case R2_NOTXORPEN: return ~(p ^ d);
    case R2_NOT: return ~d;
    case R2_BLACK: return 0;
    case R2_WHITE: return 0xFFFFFFFFu;
    case R2_MASKPEN: return p & d;
    case R2_MERGEPEN: return p | d;
    default: break;
  }
  // The code less one is the truth table over (pen, destination).
  const int k = rop2 - 1;
  std::uint32_t r = 0;
  if (k & 1) r |= ~p & ~d;
  if (k & 2) r |= ~p & d;
  if (k & 4) r |= p & ~d;
  if (k & 8) r |= p & d;
  return r;
}

inline std::uint32_t rop3_apply(std::uint8_t code, std::uint32_t p, std::uint32_t s, std::uint32_t d) {
  switch (code) {
    case 0x00: return 0;
    case 0xFF: return 0xFFFFFFFFu;
    case 0xCC: return s;
    case 0xF0: return p;
    case 0xAA: return d;
    case 0x55: return ~d;
    case 0x33: return ~s;
    case 0x0F: return ~p;
    case 0x88: return s & d;
    case 0xEE: return s | d;
    case 0x66: return s ^ d;
    case 0x5A: return p ^ d;
    case 0xC0: return p & s;
    case 0x44: return s & ~d;
    case 0x22: return ~s & d;
    case 0xBB: return ~s | d;
    case 0x11: return ~(s | d);
    case 0xB8: return (p & ~s) | (s & d);
    case 0xE2: return (d & ~s) | (p & s);
    default: break;
  }
  // Bit (P << 2 | S << 1 | D) of the index byte gives the result.
  std::uint32_t r = 0;
  for (int m = 0; m < 8; ++m) {
    if (!((code >> m) & 1)) continue;
    r |= ((m & 4) ? p : ~p) & ((m & 2) ? s : ~s) & ((m & 1) ? d : ~d);
  }
  return r;
}


// Area fills and masks, clipped to `clip` (surface coordinates).
void fill_area(const Raster& r, const RectSet& area, const Paint& paint, int rop2);
void plot(const Raster& r, const RectSet& clip, std::int32_t x, std::int32_t y, std::uint32_t color, int rop2);
void composite_mask(const Raster& r, const std::uint8_t* mask, std::int32_t mstride, const Rect& box,
                    const RectSet& clip, const Paint& paint, int rop2);
// The same for a solid colour copied on a colour surface.
void composite_mask_solid(const Raster& r, const std::uint8_t* mask, std::int32_t mstride, const Rect& box,
                          const RectSet& clip, std::uint32_t color);

// ---- Shared helpers between sources -------------------------------------------------------

// Holds a DC's surface for a drawing call: brings a DIB section in and writes
// it back at the end.
class SurfaceUse {
 public:
  SurfaceUse(const std::shared_ptr<Bitmap>& b, bool write) : b_(b), write_(write) {
    if (b_ && b_->dib && !b_->direct) b_->sync_in();
  }
  ~SurfaceUse() {
    if (b_ && write_ && b_->dib && !b_->direct) b_->sync_out();
  }
  SurfaceUse(const SurfaceUse&) = delete;
  SurfaceUse& operator=(const SurfaceUse&) = delete;

 private:
  std::shared_ptr<Bitmap> b_;
  bool write_;
};

Raster raster_of(const Bitmap& b);
COLORREF resolve_color(const DC& dc, COLORREF c);
// The paint of a brush on a DC (pattern origin at the brush origin).
bool brush_paint(const DC& dc, const Brush& brush, Paint& out);
std::shared_ptr<Bitmap> make_bitmap(std::int32_t w, std::int32_t h, bool mono);

// Logging of the display list.
void log_call(DC& dc, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Vector targets (vector.cpp).
void vector_fill_polygons(DC& dc, const std::vector<double>& xy, const std::vector<int>& counts, int fillMode,
                          const Brush& brush);
void vector_stroke(DC& dc, const std::vector<double>& xy, const std::vector<int>& counts,
                   const std::vector<bool>& closed, const Pen& pen);
void vector_image(DC& dc, const Rect& dst, const std::uint32_t* px, std::int32_t stride, std::int32_t w,
                  std::int32_t h, const std::uint8_t* alpha);
cairo_t* vector_cairo(DC& dc);  // with the device transform and clip set; null when no page is open
void vector_release(DC& dc, cairo_t* cr);

// Recording (metafile.cpp): the recorder of a recording DC, else null (the
// drawing calls then record instead of drawing).
Recorder* recorder(DC& dc);

// Windows (windowdc.cpp).
void compose_screen(Bitmap& screen);
bool release_window_dc(HDC hdc);
// The area of the surface a window DC shows (its window or client rectangle).
Rect window_dc_area(const DC& dc);

}  // namespace kvp::gdi::detail
