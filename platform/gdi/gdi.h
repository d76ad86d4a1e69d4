#pragma once
// Device contexts and drawing over cairo. Objects (pens, brushes, fonts,
// bitmaps, regions, palettes) and device contexts are handles from one
// process-wide table: 32-bit values with generation bits, never 0; a handle
// whose object has gone fails with ERROR_INVALID_HANDLE.
//
// Raster drawing follows the platform's pixel rules with antialiasing off:
// fills leave out the right and bottom edges, lines their last pixel; every
// pixel goes through the DC's binary raster operation (or the ternary one of
// a blit) under the clipping region. Device contexts are memory DCs over a
// selected bitmap, the screen's "DISPLAY" DC, window DCs (windowdc.h), vector
// DCs on PDF or PostScript surfaces (vector.h) and recording DCs that write
// enhanced-metafile records (metafile.h).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/export.h"
#include "platform/gdi/types.h"

namespace kvp::gdi {

class RectSet;

// ---- Objects -------------------------------------------------------------------------

KVP_API HGDIOBJ get_stock_object(int index);
KVP_API HPEN create_pen(std::uint32_t style, std::int32_t width, COLORREF color);
KVP_API HPEN create_pen_indirect(const LogPen* pen);
// Geometric or cosmetic pens with end caps, joins and user styles; only the
// brush's colour is used for drawing.
KVP_API HPEN ext_create_pen(std::uint32_t style, std::uint32_t width, const LogBrush* brush, std::uint32_t count,
                            const std::uint32_t* styles);
KVP_API HBRUSH create_solid_brush(COLORREF color);
KVP_API HBRUSH create_hatch_brush(std::uint32_t hatch, COLORREF color);
// The brush keeps its own copy of the bitmap; a monochrome one draws in the
// DC's text (0 bits) and background (1 bits) colours.
KVP_API HBRUSH create_pattern_brush(HBITMAP bitmap);
// A packed DIB: header, colour table, bits.
KVP_API HBRUSH create_dib_pattern_brush_pt(const void* packedDib, std::uint32_t usage);
KVP_API HBRUSH create_brush_indirect(const LogBrush* brush);

// OBJ_PEN ... OBJ_ENHMETAFILE, 0 for a handle that is not a GDI object.
KVP_API std::uint32_t get_object_type(HGDIOBJ object);
// Writes the object's record (LogPen, ExtLogPen, LogBrush, LogFont, BitmapDesc
// or DibSection, a palette's entry count as uint16) and returns its size; with
// a null buffer only the size. 0 on failure.
KVP_API int get_object(HGDIOBJ object, int size, void* out);
// Stock objects are never deleted (true all the same); an object selected
// into a DC is not deleted (false).
KVP_API bool delete_object(HGDIOBJ object);
// Returns the previous object of that kind; for a region the region's
// complexity (as an integer cast) after it became the clipping region.
KVP_API HGDIOBJ select_object(HDC hdc, HGDIOBJ object);
KVP_API HGDIOBJ get_current_object(HDC hdc, std::uint32_t type);

// ---- Bitmaps ---------------------------------------------------------------------------

// planes x bitsPerPixel of 1 makes a monochrome bitmap, anything else a 32-bit
// one. bits (may be null) are rows of the given depth padded to 16 bits.
KVP_API HBITMAP create_bitmap(std::int32_t width, std::int32_t height, std::uint32_t planes, std::uint32_t bitsPerPixel,
                              const void* bits);
// Of the DC's format: monochrome when a monochrome bitmap is selected into a
// memory DC (the default one-pixel bitmap included), else 32-bit colour.
KVP_API HBITMAP create_compatible_bitmap(HDC hdc, std::int32_t width, std::int32_t height);
KVP_API HBITMAP create_discardable_bitmap(HDC hdc, std::int32_t width, std::int32_t height);
// 1, 4, 8, 16, 24 or 32 bits, rows bottom first for a positive height and
// top first for a negative one. *bits receives the pixel memory, which the
// caller may write; drawing on the section changes it.
KVP_API HBITMAP create_dib_section(HDC hdc, const BitmapInfo* info, std::uint32_t usage, void** bits, void* section,
                                   std::uint32_t offset);
KVP_API HBITMAP create_di_bitmap(HDC hdc, const BitmapInfoHeader* header, std::uint32_t init, const void* bits,
                                 const BitmapInfo* info, std::uint32_t usage);
KVP_API std::int32_t get_bitmap_bits(HBITMAP bitmap, std::int32_t size, void* bits);
KVP_API std::int32_t set_bitmap_bits(HBITMAP bitmap, std::uint32_t size, const void* bits);
// Lines copied, 0 on failure. With bits null the header is completed (size,
// image size, colour table) from the bitmap.
KVP_API int get_dib_bits(HDC hdc, HBITMAP bitmap, std::uint32_t start, std::uint32_t lines, void* bits,
                         BitmapInfo* info, std::uint32_t usage);
KVP_API int set_dib_bits(HDC hdc, HBITMAP bitmap, std::uint32_t start, std::uint32_t lines, const void* bits,
                         const BitmapInfo* info, std::uint32_t usage);
KVP_API int set_dib_bits_to_device(HDC hdc, std::int32_t xDest, std::int32_t yDest, std::uint32_t width,
                                   std::uint32_t height, std::int32_t xSrc, std::int32_t ySrc, std::uint32_t startScan,
                                   std::uint32_t lines, const void* bits, const BitmapInfo* info, std::uint32_t usage);
KVP_API int stretch_dib_bits(HDC hdc, std::int32_t xDest, std::int32_t yDest, std::int32_t destWidth,
                             std::int32_t destHeight, std::int32_t xSrc, std::int32_t ySrc, std::int32_t srcWidth,
                             std::int32_t srcHeight, const void* bits, const BitmapInfo* info, std::uint32_t usage,
                             std::uint32_t rop);
KVP_API std::uint32_t get_dib_color_table(HDC hdc, std::uint32_t start, std::uint32_t count, RgbQuad* colors);
KVP_API std::uint32_t set_dib_color_table(HDC hdc, std::uint32_t start, std::uint32_t count, const RgbQuad* colors);
KVP_API bool set_bitmap_dimension_ex(HBITMAP bitmap, std::int32_t width, std::int32_t height, Size* old);
KVP_API bool get_bitmap_dimension_ex(HBITMAP bitmap, Size* out);

// Checked reading of outside bytes: a packed DIB (header, table, bits) or a
// .bmp file. Null when a count or size does not fit the bytes.
KVP_API HBITMAP create_bitmap_from_packed_dib(const void* bytes, std::size_t size, bool dibSection);
KVP_API HBITMAP create_bitmap_from_bmp_file(const void* bytes, std::size_t size, bool dibSection);
// The size of a packed DIB's header and colour table, 0 when it does not fit.
KVP_API std::size_t packed_dib_header_size(const void* bytes, std::size_t size);

// ---- Regions ------------------------------------------------------------------------------

KVP_API HRGN create_rect_rgn(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);
KVP_API HRGN create_rect_rgn_indirect(const Rect* rect);
KVP_API HRGN create_elliptic_rgn(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);
KVP_API HRGN create_elliptic_rgn_indirect(const Rect* rect);
KVP_API HRGN create_round_rect_rgn(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
                                   std::int32_t width, std::int32_t height);
KVP_API HRGN create_polygon_rgn(const Point* points, int count, int fillMode);
KVP_API HRGN create_poly_polygon_rgn(const Point* points, const int* counts, int polygons, int fillMode);
// A region over a rectangle set (the window layer's areas).
KVP_API HRGN create_region_from_set(const RectSet& set);
// The region's area, false for a handle that is not a region.
KVP_API bool region_set(HRGN region, RectSet* out);
KVP_API bool set_region_set(HRGN region, const RectSet& set);
// Into dest (which exists): NULLREGION, SIMPLEREGION, COMPLEXREGION or ERROR_REGION.
KVP_API int combine_rgn(HRGN dest, HRGN src1, HRGN src2, int mode);
KVP_API int offset_rgn(HRGN region, std::int32_t dx, std::int32_t dy);
KVP_API int get_rgn_box(HRGN region, Rect* out);
KVP_API bool set_rect_rgn(HRGN region, std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);
KVP_API bool pt_in_region(HRGN region, std::int32_t x, std::int32_t y);
KVP_API bool rect_in_region(HRGN region, const Rect* rect);
KVP_API bool equal_rgn(HRGN a, HRGN b);
// The region's rectangles (banded, top to bottom).
KVP_API std::vector<Rect> region_rects(HRGN region);

// ---- Palettes (a true-colour device) -------------------------------------------------------

KVP_API HPALETTE create_palette(const LogPalette* palette);
KVP_API HPALETTE create_halftone_palette(HDC hdc);
KVP_API HPALETTE select_palette(HDC hdc, HPALETTE palette, bool forceBackground);
// Entries mapped into the system palette: always 0 on a true-colour device.
KVP_API std::uint32_t realize_palette(HDC hdc);
KVP_API std::uint32_t get_palette_entries(HPALETTE palette, std::uint32_t start, std::uint32_t count,
                                          PaletteEntry* out);
KVP_API std::uint32_t set_palette_entries(HPALETTE palette, std::uint32_t start, std::uint32_t count,
                                          const PaletteEntry* entries);
KVP_API std::uint32_t get_nearest_palette_index(HPALETTE palette, COLORREF color);
// The device's nearest colour: the colour itself on a true-colour DC, black or
// white on a monochrome bitmap.
KVP_API COLORREF get_nearest_color(HDC hdc, COLORREF color);
// 0 on a true-colour device, which has no system palette.
KVP_API std::uint32_t get_system_palette_entries(HDC hdc, std::uint32_t start, std::uint32_t count, PaletteEntry* out);

// ---- Device contexts ----------------------------------------------------------------------

// A memory DC with a one-pixel monochrome bitmap, compatible with hdc (the
// screen when null): it takes that device's capabilities.
KVP_API HDC create_compatible_dc(HDC hdc);
// "DISPLAY" gives the composed screen. Other drivers fail here (printers come
// from the spooler over vector DCs).
KVP_API HDC create_dc(const char16_t* driver, const char16_t* device, const char16_t* output, const void* devMode);
KVP_API HDC create_ic(const char16_t* driver, const char16_t* device, const char16_t* output, const void* devMode);
KVP_API bool delete_dc(HDC hdc);
// The saved level (1, 2, ...), 0 on failure.
KVP_API int save_dc(HDC hdc);
// A negative level counts back from the last save.
KVP_API bool restore_dc(HDC hdc, int level);
KVP_API int get_device_caps(HDC hdc, int index);
// Flushes pending drawing: the drawing is never deferred here.
KVP_API bool gdi_flush();

// The headless screen: its size, depth (what BITSPIXEL answers) and
// resolution. Tests change it; 1280 x 1024, 32 bits, 96 dpi by default.
struct DisplaySettings {
  std::int32_t width = 1280;
  std::int32_t height = 1024;
  std::int32_t bitsPixel = 32;
  std::int32_t dpi = 96;
};
KVP_API void set_display_settings(const DisplaySettings& settings);
KVP_API DisplaySettings display_settings();

// ---- State ------------------------------------------------------------------------------------

KVP_API COLORREF set_text_color(HDC hdc, COLORREF color);
KVP_API COLORREF get_text_color(HDC hdc);
KVP_API COLORREF set_bk_color(HDC hdc, COLORREF color);
KVP_API COLORREF get_bk_color(HDC hdc);
KVP_API int set_bk_mode(HDC hdc, int mode);
KVP_API int get_bk_mode(HDC hdc);
KVP_API int set_rop2(HDC hdc, int rop2);
KVP_API int get_rop2(HDC hdc);
KVP_API int set_poly_fill_mode(HDC hdc, int mode);
KVP_API int get_poly_fill_mode(HDC hdc);
KVP_API int set_stretch_blt_mode(HDC hdc, int mode);
KVP_API int get_stretch_blt_mode(HDC hdc);
KVP_API std::uint32_t set_text_align(HDC hdc, std::uint32_t align);
KVP_API std::uint32_t get_text_align(HDC hdc);
KVP_API COLORREF set_dc_brush_color(HDC hdc, COLORREF color);
KVP_API COLORREF get_dc_brush_color(HDC hdc);
KVP_API COLORREF set_dc_pen_color(HDC hdc, COLORREF color);
KVP_API COLORREF get_dc_pen_color(HDC hdc);
KVP_API int set_arc_direction(HDC hdc, int direction);
KVP_API int get_arc_direction(HDC hdc);
KVP_API std::uint32_t set_layout(HDC hdc, std::uint32_t layout);
KVP_API std::uint32_t get_layout(HDC hdc);
KVP_API std::uint32_t set_mapper_flags(HDC hdc, std::uint32_t flags);

KVP_API int set_map_mode(HDC hdc, int mode);
KVP_API int get_map_mode(HDC hdc);
KVP_API bool set_window_org_ex(HDC hdc, std::int32_t x, std::int32_t y, Point* old);
KVP_API bool get_window_org_ex(HDC hdc, Point* out);
KVP_API bool set_window_ext_ex(HDC hdc, std::int32_t x, std::int32_t y, Size* old);
KVP_API bool get_window_ext_ex(HDC hdc, Size* out);
KVP_API bool set_viewport_org_ex(HDC hdc, std::int32_t x, std::int32_t y, Point* old);
KVP_API bool get_viewport_org_ex(HDC hdc, Point* out);
KVP_API bool set_viewport_ext_ex(HDC hdc, std::int32_t x, std::int32_t y, Size* old);
KVP_API bool get_viewport_ext_ex(HDC hdc, Size* out);
KVP_API bool offset_window_org_ex(HDC hdc, std::int32_t dx, std::int32_t dy, Point* old);
KVP_API bool offset_viewport_org_ex(HDC hdc, std::int32_t dx, std::int32_t dy, Point* old);
KVP_API bool scale_window_ext_ex(HDC hdc, std::int32_t xNum, std::int32_t xDenom, std::int32_t yNum,
                                 std::int32_t yDenom, Size* old);
KVP_API bool scale_viewport_ext_ex(HDC hdc, std::int32_t xNum, std::int32_t xDenom, std::int32_t yNum,
                                   std::int32_t yDenom, Size* old);
KVP_API int set_graphics_mode(HDC hdc, int mode);
KVP_API int get_graphics_mode(HDC hdc);
// The world transform needs GM_ADVANCED.
KVP_API bool set_world_transform(HDC hdc, const XForm* xform);
KVP_API bool modify_world_transform(HDC hdc, const XForm* xform, std::uint32_t mode);
KVP_API bool get_world_transform(HDC hdc, XForm* out);
KVP_API bool lp_to_dp(HDC hdc, Point* points, int count);
KVP_API bool dp_to_lp(HDC hdc, Point* points, int count);

KVP_API bool move_to_ex(HDC hdc, std::int32_t x, std::int32_t y, Point* old);
KVP_API bool get_current_position_ex(HDC hdc, Point* out);
KVP_API bool set_brush_org_ex(HDC hdc, std::int32_t x, std::int32_t y, Point* old);
KVP_API bool get_brush_org_ex(HDC hdc, Point* out);

// ---- Clipping ------------------------------------------------------------------------------------

// Region coordinates are device units. A null region removes the clipping
// (RGN_COPY). Results: the new clipping's complexity or ERROR_REGION.
KVP_API int select_clip_rgn(HDC hdc, HRGN region);
KVP_API int ext_select_clip_rgn(HDC hdc, HRGN region, int mode);
// Logical coordinates.
KVP_API int intersect_clip_rect(HDC hdc, std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);
KVP_API int exclude_clip_rect(HDC hdc, std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);
KVP_API int offset_clip_rgn(HDC hdc, std::int32_t dx, std::int32_t dy);
// The bounds of what may be drawn, in logical units.
KVP_API int get_clip_box(HDC hdc, Rect* out);
// 1 and the clipping region copied into region, 0 when the DC has none, -1 on error.
KVP_API int get_clip_rgn(HDC hdc, HRGN region);
KVP_API int set_meta_rgn(HDC hdc);
KVP_API bool pt_visible(HDC hdc, std::int32_t x, std::int32_t y);
KVP_API bool rect_visible(HDC hdc, const Rect* rect);

// ---- Drawing --------------------------------------------------------------------------------------

KVP_API COLORREF set_pixel(HDC hdc, std::int32_t x, std::int32_t y, COLORREF color);
KVP_API bool set_pixel_v(HDC hdc, std::int32_t x, std::int32_t y, COLORREF color);
// CLR_INVALID outside the surface or the clipping.
KVP_API COLORREF get_pixel(HDC hdc, std::int32_t x, std::int32_t y);
KVP_API bool line_to(HDC hdc, std::int32_t x, std::int32_t y);
KVP_API bool polyline(HDC hdc, const Point* points, int count);
KVP_API bool polyline_to(HDC hdc, const Point* points, int count);
KVP_API bool poly_polyline(HDC hdc, const Point* points, const std::uint32_t* counts, std::uint32_t polylines);
KVP_API bool polygon(HDC hdc, const Point* points, int count);
KVP_API bool poly_polygon(HDC hdc, const Point* points, const int* counts, int polygons);
KVP_API bool poly_bezier(HDC hdc, const Point* points, std::uint32_t count);
KVP_API bool poly_bezier_to(HDC hdc, const Point* points, std::uint32_t count);
KVP_API bool rectangle(HDC hdc, std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);
KVP_API bool round_rect(HDC hdc, std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
                        std::int32_t width, std::int32_t height);
KVP_API bool ellipse(HDC hdc, std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);
KVP_API bool arc(HDC hdc, std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
                 std::int32_t xStart, std::int32_t yStart, std::int32_t xEnd, std::int32_t yEnd);
KVP_API bool pie(HDC hdc, std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
                 std::int32_t xStart, std::int32_t yStart, std::int32_t xEnd, std::int32_t yEnd);
KVP_API bool chord(HDC hdc, std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
                   std::int32_t xStart, std::int32_t yStart, std::int32_t xEnd, std::int32_t yEnd);
// Fills without the pen and the binary raster operation (always a copy).
KVP_API int fill_rect(HDC hdc, const Rect* rect, HBRUSH brush);
KVP_API int frame_rect(HDC hdc, const Rect* rect, HBRUSH brush);
KVP_API bool invert_rect(HDC hdc, const Rect* rect);
// Dotted frame drawn by exclusive or: drawing it twice restores the pixels.
KVP_API bool draw_focus_rect(HDC hdc, const Rect* rect);
KVP_API bool fill_rgn(HDC hdc, HRGN region, HBRUSH brush);
KVP_API bool frame_rgn(HDC hdc, HRGN region, HBRUSH brush, std::int32_t width, std::int32_t height);
KVP_API bool invert_rgn(HDC hdc, HRGN region);
KVP_API bool paint_rgn(HDC hdc, HRGN region);
// The platform's edge drawing (EDGE_ and BF_ flags); adjusts rect with BF_ADJUST.
KVP_API bool draw_edge(HDC hdc, Rect* rect, std::uint32_t edge, std::uint32_t flags);

constexpr std::uint32_t BDR_RAISEDOUTER = 0x0001;
constexpr std::uint32_t BDR_SUNKENOUTER = 0x0002;
constexpr std::uint32_t BDR_RAISEDINNER = 0x0004;
constexpr std::uint32_t BDR_SUNKENINNER = 0x0008;
constexpr std::uint32_t EDGE_RAISED = BDR_RAISEDOUTER | BDR_RAISEDINNER;
constexpr std::uint32_t EDGE_SUNKEN = BDR_SUNKENOUTER | BDR_SUNKENINNER;
constexpr std::uint32_t EDGE_ETCHED = BDR_SUNKENOUTER | BDR_RAISEDINNER;
constexpr std::uint32_t EDGE_BUMP = BDR_RAISEDOUTER | BDR_SUNKENINNER;
constexpr std::uint32_t BF_LEFT = 0x0001;
constexpr std::uint32_t BF_TOP = 0x0002;
constexpr std::uint32_t BF_RIGHT = 0x0004;
constexpr std::uint32_t BF_BOTTOM = 0x0008;
constexpr std::uint32_t BF_RECT = 0x000F;
constexpr std::uint32_t BF_MIDDLE = 0x0800;
constexpr std::uint32_t BF_SOFT = 0x1000;
constexpr std::uint32_t BF_ADJUST = 0x2000;
constexpr std::uint32_t BF_FLAT = 0x4000;
constexpr std::uint32_t BF_MONO = 0x8000;

// ---- Blits -------------------------------------------------------------------------------------------

// Ternary raster operations by their index byte; the source is converted
// between monochrome and colour by the text and background colours.
KVP_API bool pat_blt(HDC hdc, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, std::uint32_t rop);
KVP_API bool bit_blt(HDC hdc, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, HDC src,
                     std::int32_t xSrc, std::int32_t ySrc, std::uint32_t rop);
KVP_API bool stretch_blt(HDC hdc, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, HDC src,
                         std::int32_t xSrc, std::int32_t ySrc, std::int32_t srcWidth, std::int32_t srcHeight,
                         std::uint32_t rop);
// Lends the surface pixels a w x h blit at (x, y) would change to fn, one
// visible run at a time: fn(context, pixels, column, row, count), the
// column and row counted from the blit's top-left corner. For a caller that
// works out a blit's result itself in one pass. Only a colour raster DC
// drawn at one device pixel a unit, neither recording nor keeping a display
// list, on a 32-bit surface, lends its pixels: false when hdc does not
// (draw by blits then).
using PixelRun = void (*)(void* context, std::uint32_t* pixels, std::int32_t column, std::int32_t row,
                          std::int32_t count);
KVP_API bool lend_pixels(HDC hdc, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                         PixelRun fn, void* context);
// Copies the source but the pixels of the transparent colour.
KVP_API bool transparent_blt(HDC hdc, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, HDC src,
                             std::int32_t xSrc, std::int32_t ySrc, std::int32_t srcWidth, std::int32_t srcHeight,
                             std::uint32_t transparent);
// Premultiplied source-over with a constant alpha and, with AC_SRC_ALPHA, the
// source's own alpha.
KVP_API bool alpha_blend(HDC hdc, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, HDC src,
                         std::int32_t xSrc, std::int32_t ySrc, std::int32_t srcWidth, std::int32_t srcHeight,
                         BlendFunction blend);
// Scrolls a rectangle of the DC by (dx, dy) within the clip rectangle; the
// area left uncovered goes to update (a region, may be null) and updateRect.
KVP_API bool scroll_dc(HDC hdc, std::int32_t dx, std::int32_t dy, const Rect* scroll, const Rect* clip, HRGN update,
                       Rect* updateRect);

// ---- Tests: display lists -----------------------------------------------------------------------------

// While on, every drawing and state call on the DC appends one line
// ("Rectangle 1 1 5 5") to the DC's display list.
KVP_API bool set_display_list(HDC hdc, bool on);
KVP_API std::vector<std::string> display_list(HDC hdc);
KVP_API void clear_display_list(HDC hdc);

// A copy of the DC's surface (raster DCs) as 32-bit pixels 0x00RRGGBB, top
// row first: the visible part of a window DC, the selected bitmap of a memory
// DC, the screen of a display DC.
struct Pixels {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint32_t> px;
  std::uint32_t at(std::int32_t x, std::int32_t y) const { return px[static_cast<std::size_t>(y) * width + x] & 0xFFFFFF; }
};
KVP_API bool read_pixels(HDC hdc, Pixels* out);
// The pixels of a bitmap.
KVP_API bool read_bitmap_pixels(HBITMAP bitmap, Pixels* out);

}  // namespace kvp::gdi
