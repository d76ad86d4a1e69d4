#pragma once
// The painting part of the platform's second drawing interface: a graphics
// object on a DC with a world transform, brushes (solid, linear gradient,
// path gradient, texture), paths, image attributes (colour matrix, colour
// key) and drawing an image from a source into a destination rectangle.
//
// Coordinates are the DC's logical pixels. Shapes are filled without
// antialiasing (a pixel is covered when its centre is inside); every covered
// pixel takes the brush's colour at its centre, and the result is blended
// onto the DC by premultiplied source-over through the DC's clipping. Images
// are sampled at the nearest pixel.
#include <cstdint>

#include "platform/export.h"
#include "platform/gdi/gpimage.h"
#include "platform/gdi/types.h"

namespace kvp::gdiplus {

enum Unit : int { UnitWorld = 0, UnitDisplay = 1, UnitPixel = 2 };
enum WrapMode : int {
  WrapModeTile = 0,
  WrapModeTileFlipX = 1,
  WrapModeTileFlipY = 2,
  WrapModeTileFlipXY = 3,
  WrapModeClamp = 4,
};
enum LinearGradientMode : int {
  LinearGradientModeHorizontal = 0,
  LinearGradientModeVertical = 1,
  LinearGradientModeForwardDiagonal = 2,
  LinearGradientModeBackwardDiagonal = 3,
};
enum MatrixOrder : int { MatrixOrderPrepend = 0, MatrixOrderAppend = 1 };

struct PointF {
  float x, y;
};
struct RectF {
  float x, y, width, height;
};
// Applied to a row (red, green, blue, alpha, 1) of channels from 0 to 1.
struct ColorMatrix {
  float m[5][5];
};

struct GpImage;
struct GpGraphics;
struct GpBrush;
struct GpPath;
struct GpImageAttributes;

// ---- Images ------------------------------------------------------------------------

// The pixels of a device bitmap, opaque (its alpha bytes are not looked at);
// a palette is not used.
KVP_API Status image_from_hbitmap(HBITMAP bitmap, HPALETTE palette, GpImage** out);
// A copy of a decoded picture.
KVP_API Status image_from_bitmap(const GpBitmap* bitmap, GpImage** out);
// Pixels given top row first.
KVP_API Status image_from_argb(std::int32_t width, std::int32_t height, const ARGB* pixels, GpImage** out);
KVP_API void dispose_image(GpImage* image);
KVP_API std::int32_t image_width(const GpImage* image);
KVP_API std::int32_t image_height(const GpImage* image);
KVP_API ARGB image_pixel(const GpImage* image, std::int32_t x, std::int32_t y);

// ---- Graphics ----------------------------------------------------------------------

KVP_API Status create_from_hdc(HDC hdc, GpGraphics** out);
// A transparent image of that size, and a graphics object drawing into an
// image (source-over on its pixels).
KVP_API Status create_image(std::int32_t width, std::int32_t height, GpImage** out);
KVP_API Status create_from_image(GpImage* image, GpGraphics** out);
KVP_API void delete_graphics(GpGraphics* graphics);
// Only pixels are drawn in; other units are accepted and kept.
KVP_API Status set_page_unit(GpGraphics* graphics, Unit unit);
KVP_API Status translate_world_transform(GpGraphics* graphics, float dx, float dy, MatrixOrder order);
// Degrees, clockwise on the screen.
KVP_API Status rotate_world_transform(GpGraphics* graphics, float angle, MatrixOrder order);
KVP_API Status reset_world_transform(GpGraphics* graphics);
// Maps a point by the world transform.
KVP_API Status transform_point(const GpGraphics* graphics, PointF* point);

// ---- Brushes -----------------------------------------------------------------------

KVP_API Status create_solid_fill(ARGB color, GpBrush** out);
// From the rectangle's left (or top) edge in the first colour to its right
// (or bottom) edge in the second; the diagonals are angles 45 and 135 scaled
// to the rectangle.
KVP_API Status create_line_brush_from_rect(const RectF& rect, ARGB color1, ARGB color2, LinearGradientMode mode,
                                           WrapMode wrap, GpBrush** out);
// At an angle (degrees clockwise): the rectangle's corners lie on the first
// and last colour. Scalable: the angle holds in the rectangle stretched to a
// square.
KVP_API Status create_line_brush_from_rect_with_angle(const RectF& rect, ARGB color1, ARGB color2, float angle,
                                                      bool scalable, WrapMode wrap, GpBrush** out);
KVP_API Status create_line_brush(const PointF& from, const PointF& to, ARGB color1, ARGB color2, WrapMode wrap,
                                 GpBrush** out);
// Linear brushes tile (WrapModeTile) or mirror (the flips); clamping is refused.
KVP_API Status set_line_wrap_mode(GpBrush* brush, WrapMode wrap);
// The share of the second colour (path gradients: of the centre colour) at
// positions from 0 to 1; the first position is 0 and the last 1.
KVP_API Status set_blend(GpBrush* brush, const float* factors, const float* positions, std::int32_t count);
// Over the path's first figure: the centre colour at its centroid, the
// surround colour on its edge, positions running from the edge (0) to the
// centre (1); nothing outside it.
KVP_API Status create_path_gradient_from_path(const GpPath* path, GpBrush** out);
KVP_API Status set_path_gradient_center_color(GpBrush* brush, ARGB color);
KVP_API Status set_path_gradient_surround_color(GpBrush* brush, ARGB color);
// Tiles of the source rectangle of the image, seen through the attributes
// (may be null), from the page origin.
KVP_API Status create_texture(const GpImage* image, const GpImageAttributes* attributes, const RectF& source,
                              GpBrush** out);
KVP_API Status set_texture_wrap_mode(GpBrush* brush, WrapMode wrap);
KVP_API Status scale_texture_transform(GpBrush* brush, float sx, float sy, MatrixOrder order);
KVP_API void delete_brush(GpBrush* brush);

// ---- Paths -------------------------------------------------------------------------------

KVP_API Status create_path(GpPath** out);
KVP_API void delete_path(GpPath* path);
// A closed cardinal spline through the points (tension 0.5).
KVP_API Status add_path_closed_curve(GpPath* path, const PointF* points, std::int32_t count);
KVP_API Status add_path_ellipse(GpPath* path, const RectF& rect);
KVP_API Status add_path_rectangle(GpPath* path, const RectF& rect);

// ---- Filling -----------------------------------------------------------------------------

KVP_API Status fill_rectangle(GpGraphics* graphics, const GpBrush* brush, const RectF& rect);
KVP_API Status fill_ellipse(GpGraphics* graphics, const GpBrush* brush, const RectF& rect);
KVP_API Status fill_path(GpGraphics* graphics, const GpBrush* brush, const GpPath* path);

// ---- Image attributes and drawing images ---------------------------------------------------

KVP_API Status create_image_attributes(GpImageAttributes** out);
KVP_API void dispose_image_attributes(GpImageAttributes* attributes);
KVP_API Status set_color_matrix(GpImageAttributes* attributes, const ColorMatrix* matrix);
// Pixels whose red, green and blue lie between low and high each become
// transparent (alpha is not looked at).
KVP_API Status set_color_keys(GpImageAttributes* attributes, ARGB low, ARGB high);
// The source rectangle (pixels) into the destination rectangle.
KVP_API Status draw_image_rect_rect(GpGraphics* graphics, const GpImage* image, const RectF& dest, const RectF& source,
                                    Unit sourceUnit, const GpImageAttributes* attributes);

// ---- Text ----------------------------------------------------------------------------------

struct GpFont;
struct GpStringFormat;

enum FontStyle : int { FontStyleRegular = 0, FontStyleBold = 1, FontStyleItalic = 2, FontStyleUnderline = 4,
                       FontStyleStrikeout = 8 };
enum StringAlignment : int { StringAlignmentNear = 0, StringAlignmentCenter = 1, StringAlignmentFar = 2 };
enum StringFormatFlags : int {
  StringFormatFlagsDirectionRightToLeft = 0x0001,
  StringFormatFlagsNoWrap = 0x1000,
  StringFormatFlagsNoClip = 0x4000,
};
enum HotkeyPrefix : int { HotkeyPrefixNone = 0, HotkeyPrefixShow = 1, HotkeyPrefixHide = 2 };

// A font of the family at a size in points (96 pixels an inch); a family the
// font set does not hold is drawn in the font set's substitute. An empty
// family or a size of 0 or less gives InvalidParameter.
KVP_API Status create_font(const char16_t* family, float points, int style, GpFont** out);
KVP_API void delete_font(GpFont* font);
KVP_API Status create_string_format(int flags, GpStringFormat** out);
KVP_API void delete_string_format(GpStringFormat* format);
KVP_API Status set_string_format_align(GpStringFormat* format, StringAlignment align);
KVP_API Status set_string_format_line_align(GpStringFormat* format, StringAlignment align);
KVP_API Status set_string_format_hotkey_prefix(GpStringFormat* format, HotkeyPrefix prefix);
KVP_API Status set_string_format_flags(GpStringFormat* format, int flags);
KVP_API int string_format_flags(const GpStringFormat* format);

// The size of a text on one line (the text is never wrapped); a hot-key
// prefix "&" (shown or hidden) takes no room and "&&" counts as one "&".
// bounds gets the layout rectangle's origin, placed by the format's
// alignments when the layout has a size, and the text's size.
KVP_API Status measure_string(const GpGraphics* graphics, const char16_t* text, std::int32_t length,
                              const GpFont* font, const RectF& layout, const GpStringFormat* format, RectF* bounds);
// Draws the text placed as measure_string places it, in the brush's colour
// at its centre, through the world transform; right-to-left text keeps its
// characters in order and swaps near and far. Without NoClip the text is cut
// to the layout rectangle. A shown prefix underlines the next character.
KVP_API Status draw_string(GpGraphics* graphics, const char16_t* text, std::int32_t length, const GpFont* font,
                           const RectF& layout, const GpStringFormat* format, const GpBrush* brush);

// ---- Pens, lines, blends and image access -------------------------------------------------

struct GpPen;
KVP_API Status create_pen(ARGB color, float width, GpPen** out);
KVP_API void delete_pen(GpPen* pen);
// The pixels from (x1, y1) to (x2, y2), both ends included.
KVP_API Status draw_line(GpGraphics* graphics, const GpPen* pen, float x1, float y1, float x2, float y2);
// The outline of (x, y) to (x + width, y + height), corners included.
KVP_API Status draw_rectangle(GpGraphics* graphics, const GpPen* pen, const RectF& rect);
// A bell-shaped blend: the second colour's share rises along a normal curve
// to the scale at the focus and falls back to 0 after it.
KVP_API Status set_blend_bell_shape(GpBrush* brush, float focus, float scale);
// Pixels exactly equal to an old colour are drawn as its new colour (before
// the colour key and matrix); a new table replaces the previous one.
struct ColorRemap {
  ARGB oldColor;
  ARGB newColor;
};
KVP_API Status set_remap_table(GpImageAttributes* attributes, const ColorRemap* map, std::int32_t count);
KVP_API Status clone_image(const GpImage* image, GpImage** out);
KVP_API Status set_image_pixel(GpImage* image, std::int32_t x, std::int32_t y, ARGB color);
// The icon's colour bitmap: its own alpha when it has any, else opaque with
// the mask's set pixels transparent.
KVP_API Status image_from_hicon(HICON icon, GpImage** out);

}  // namespace kvp::gdiplus
