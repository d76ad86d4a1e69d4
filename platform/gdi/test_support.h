#pragma once
// Helpers of the drawing tests: a white 32-bit memory DC and pixel access.
#include <gtest/gtest.h>

#include <string>

#include "platform/gdi/gdi.h"
#include "platform/gdi/icons.h"

namespace kvp::gdi::test_support {

constexpr COLORREF kWhite = rgb(255, 255, 255);
constexpr COLORREF kBlack = rgb(0, 0, 0);

// A memory DC with a w x h colour bitmap, filled white.
class Canvas {
 public:
  Canvas(int w, int h, bool mono = false) : w_(w), h_(h) {
    dc_ = create_compatible_dc(nullptr);
    bitmap_ = mono ? create_bitmap(w, h, 1, 1, nullptr) : create_bitmap(w, h, 1, 32, nullptr);
    old_ = select_object(dc_, bitmap_);
    clear(kWhite);
  }
  ~Canvas() {
    select_object(dc_, old_);
    delete_object(bitmap_);
    delete_dc(dc_);
  }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  HDC dc() const { return dc_; }
  HBITMAP bitmap() const { return bitmap_; }
  int width() const { return w_; }
  int height() const { return h_; }

  void clear(COLORREF c) {
    HBRUSH b = create_solid_brush(c);
    Rect r{0, 0, w_, h_};
    fill_rect(dc_, &r, b);
    delete_object(b);
  }
  // The pixel at device (x, y), ignoring clipping and mapping.
  COLORREF at(int x, int y) const {
    Pixels p;
    read_pixels(dc_, &p);
    const std::uint32_t v = p.at(x, y);
    return rgb(static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v));
  }
  Pixels pixels() const {
    Pixels p;
    read_pixels(dc_, &p);
    return p;
  }
  // One row as a text: '#' for black, '.' for white, '?' otherwise.
  std::string row(int y) const {
    Pixels p = pixels();
    std::string s;
    for (int x = 0; x < w_; ++x) {
      const std::uint32_t v = p.at(x, y);
      s.push_back(v == 0 ? '#' : v == 0xFFFFFF ? '.' : '?');
    }
    return s;
  }
  std::string column(int x) const {
    Pixels p = pixels();
    std::string s;
    for (int y = 0; y < h_; ++y) {
      const std::uint32_t v = p.at(x, y);
      s.push_back(v == 0 ? '#' : v == 0xFFFFFF ? '.' : '?');
    }
    return s;
  }
  int count(COLORREF c) const {
    Pixels p = pixels();
    const std::uint32_t want = (static_cast<std::uint32_t>(get_r(c)) << 16) | (get_g(c) << 8) | get_b(c);
    int n = 0;
    for (std::uint32_t v : p.px) n += (v & 0xFFFFFF) == want;
    return n;
  }

 private:
  int w_, h_;
  HDC dc_;
  HBITMAP bitmap_;
  HGDIOBJ old_;
};

inline bool same_pixels(const Pixels& a, const Pixels& b) {
  if (a.width != b.width || a.height != b.height) return false;
  for (std::size_t i = 0; i < a.px.size(); ++i) {
    if ((a.px[i] & 0xFFFFFF) != (b.px[i] & 0xFFFFFF)) return false;
  }
  return true;
}

// The pixels of an icon drawn at size x size on white.
inline Pixels icon_pixels(HICON icon, int size = 32) {
  Canvas c(size, size);
  draw_icon_ex(c.dc(), 0, 0, icon, size, size, 0, nullptr, DI_NORMAL);
  return c.pixels();
}

// A background with many different colours, for operations that must be undone.
inline void paint_noise(Canvas& c) {
  for (int y = 0; y < c.height(); ++y) {
    for (int x = 0; x < c.width(); ++x) {
      set_pixel_v(c.dc(), x, y, rgb(static_cast<std::uint8_t>(x * 37 + y * 11), static_cast<std::uint8_t>(y * 53 + 7),
                                    static_cast<std::uint8_t>((x ^ y) * 29)));
    }
  }
}

}  // namespace kvp::gdi::test_support
