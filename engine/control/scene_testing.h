#pragma once
// Test helpers: the free-form report of drawn objects (a rectangle, an
// ellipse and a round rectangle filled solid, a cross-hatched rectangle, a
// line, a group box, a picture and a button, 640 x 480 pixels) and its
// reference drawn with cairo from the definition's coordinates. The screen
// paint and the printed page are both compared with it.
#include <cairo.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/gdi/snapshot.h"

namespace scene_testing {

constexpr int kWidth = 640, kHeight = 480;

// The definition (tests/fixtures/definitions/drawn_objects.krs); its
// picture "blue.png" is found in the current folder.
inline std::u16string Definition(const std::string& fixtures) {
  std::u16string text;
  if (std::FILE* f = std::fopen((fixtures + "/drawn_objects.krs").c_str(), "rb")) {
    for (int ch; (ch = std::fgetc(f)) != EOF;) text += static_cast<char16_t>(ch);
    std::fclose(f);
  }
  return text;
}

// The picture: 40 x 40 of pure blue, as PNG bytes.
inline std::string BluePng() {
  kvp::gdi::Pixels p;
  p.width = p.height = 40;
  p.px.assign(40 * 40, 0x0000FF);
  std::vector<std::uint8_t> bytes;
  kvp::gdi::encode_png(p, &bytes);
  return std::string(bytes.begin(), bytes.end());
}

// The reference: the solid fills with their one-pixel outlines along the
// edges, the outline of the hatched rectangle, the line and the picture.
inline kvp::gdi::Pixels Reference() {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  constexpr double kPi = 3.14159265358979;
  auto colour = [&](std::uint32_t bgr) {
    cairo_set_source_rgb(cr, (bgr & 0xFF) / 255.0, ((bgr >> 8) & 0xFF) / 255.0, ((bgr >> 16) & 0xFF) / 255.0);
  };
  auto outline = [&]() {
    colour(0);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
  };
  auto fill = [&](std::uint32_t bgr) {
    colour(bgr);
    cairo_fill_preserve(cr);
    outline();
  };
  cairo_rectangle(cr, 20.5, 20.5, 99, 59);
  fill(0x0000FF);
  cairo_save(cr);
  cairo_translate(cr, 200, 50);
  cairo_scale(cr, 50, 30);
  cairo_arc(cr, 0, 0, 1, 0, 2 * kPi);
  cairo_restore(cr);
  fill(0x00FF00);
  const double l = 280.5, t = 20.5, w = 99, h = 59, rr = 10;
  cairo_new_sub_path(cr);
  cairo_arc(cr, l + w - rr, t + rr, rr, -kPi / 2, 0);
  cairo_arc(cr, l + w - rr, t + h - rr, rr, 0, kPi / 2);
  cairo_arc(cr, l + rr, t + h - rr, rr, kPi / 2, kPi);
  cairo_arc(cr, l + rr, t + rr, rr, kPi, 3 * kPi / 2);
  cairo_close_path(cr);
  fill(0xFF0000);
  cairo_rectangle(cr, 410.5, 20.5, 99, 59);
  outline();
  cairo_move_to(cr, 20, 120.5);
  cairo_line_to(cr, 600, 120.5);
  outline();
  cairo_rectangle(cr, 300, 150, 40, 40);
  colour(0xFF0000);
  cairo_fill(cr);
  cairo_surface_flush(surface);
  kvp::gdi::Pixels p;
  p.width = kWidth;
  p.height = kHeight;
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)  // cairo's and the platform's pixels are both 0x00RRGGBB
      p.px.push_back(reinterpret_cast<const std::uint32_t*>(data + y * stride)[x] & 0xFFFFFF);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return p;
}

// The picture against the reference, but for what the reference does not
// draw (the hatch's lines, the group box with its caption, the button),
// which Probe checks. Anti-aliased and rasterised edges of the curves
// differ a little. With `slack` 1 a pixel also matches the reference's
// pixels next to it: a printed page's edges, a printer pixel wide, fall
// on either side of a screen pixel's border.
inline kvp::gdi::CompareResult CompareWithReference(const kvp::gdi::Pixels& picture, const std::string& name,
                                                    int slack = 0) {
  kvp::gdi::Pixels actual = picture;
  const kvp::gdi::Pixels expected = Reference();
  if (actual.width != kWidth || actual.height != kHeight) return {false, 0, 0, {}, "the picture is not 640 x 480"};
  for (const kvp::gdi::Rect& m : {kvp::gdi::Rect{411, 21, 509, 79}, kvp::gdi::Rect{15, 145, 225, 255},
                                  kvp::gdi::Rect{395, 145, 505, 185}})
    for (int y = m.top; y < m.bottom; ++y)
      for (int x = m.left; x < m.right; ++x) {
        const std::size_t at = static_cast<std::size_t>(y) * kWidth + x;
        actual.px[at] = expected.px[at];
      }
  constexpr int kTolerance = 96;
  constexpr std::int64_t kAllowed = 700;
  if (slack == 0) return kvp::gdi::compare_pixels(actual, expected, kTolerance, kAllowed, name);
  const auto near = [](std::uint32_t a, std::uint32_t b) {
    for (int shift = 0; shift < 24; shift += 8) {
      const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
      if (d > kTolerance || d < -kTolerance) return false;
    }
    return true;
  };
  kvp::gdi::CompareResult out;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      bool matched = false;
      for (int dy = -slack; dy <= slack && !matched; ++dy)
        for (int dx = -slack; dx <= slack && !matched; ++dx) {
          const int ex = x + dx, ey = y + dy;
          matched = ex >= 0 && ey >= 0 && ex < kWidth && ey < kHeight && near(actual.at(x, y), expected.at(ex, ey));
        }
      if (!matched) ++out.differing;
    }
  out.match = out.differing <= kAllowed;
  out.message = name + ": " + std::to_string(out.differing) + " pixels differ beyond a pixel's reach";
  return out;
}

// What the reference leaves out, by probes (empty: all found): the hatch's
// ink and gaps, the group box's bottom frame line, ink of its caption and
// of the button's text.
inline std::string Probe(const kvp::gdi::Pixels& p) {
  const auto dark = [&](int x, int y) { return (p.at(x, y) & 0xFF) < 96 && ((p.at(x, y) >> 8) & 0xFF) < 96; };
  std::string missing;
  bool ink = false, gap = false;
  for (int y = 25; y < 75; ++y) {
    ink = ink || dark(455, y);
    gap = gap || !dark(455, y);  // on paper the gaps between a printer's fine lines are grey
  }
  if (!ink || !gap) missing += " hatch";
  bool bottom = false;
  for (int y = 248; y <= 252; ++y) bottom = bottom || dark(120, y);
  if (!bottom) missing += " frame";
  auto inked = [&](int left, int top, int right, int bottomY) {
    for (int y = top; y < bottomY; ++y)
      for (int x = left; x < right; ++x)
        if (dark(x, y)) return true;
    return false;
  };
  if (!inked(20, 150, 220, 168)) missing += " caption";
  if (!inked(402, 152, 498, 178)) missing += " button text";
  return missing;
}

}  // namespace scene_testing
