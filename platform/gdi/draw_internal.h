#pragma once
// Geometry shared by the drawing sources: device-space figures, and their
// filling and stroking on raster, vector and recording DCs.
#include <vector>

#include "platform/gdi/internal.h"

namespace kvp::gdi::detail {

// Subpaths of device points. Fills take the points as pixel edges (a pixel
// is filled when its centre lies inside); pens take them as pixel centres.
struct Figure {
  std::vector<double> xy;
  std::vector<int> counts;
  std::vector<bool> closed;

  void begin() {
    counts.push_back(0);
    closed.push_back(false);
  }
  void add(double x, double y) {
    xy.push_back(x);
    xy.push_back(y);
    ++counts.back();
  }
  void close() { closed.back() = true; }
  bool empty() const { return xy.empty(); }
  // Bounds in whole device units (pixels touched by a pen of the width).
  Rect bounds(double penWidth) const;
};

// Fills with the brush through the DC's binary raster operation (rop2 0
// takes the DC's).
void fill_figure(DC& dc, const Figure& f, int fillMode, const Brush* brush, int rop2 = 0);
// Strokes with the pen (null: the DC's).
void stroke_figure(DC& dc, const Figure& f, const Pen* pen = nullptr);
// A pen's width in device pixels.
double pen_width(const DC& dc, const Pen& pen);
// Fills a device-space area (surface clip applied here).
void fill_device_area(DC& dc, const RectSet& area, const Brush& brush, int rop2);

void round_rect_points(double l, double t, double r, double b, double ew, double eh, std::vector<double>& xy);
void ellipse_polygon(double l, double t, double r, double b, std::vector<double>& xy);
Rect device_rect(const DC& dc, std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b);
RectSet device_area(const DC& dc);
int apply_clip(DC& dc, const RectSet* region, int mode);
std::shared_ptr<Bitmap> screen();
DeviceCaps screen_caps();
HDC new_dc(std::shared_ptr<DC> dc);

}  // namespace kvp::gdi::detail
