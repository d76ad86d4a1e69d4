#include "engine/definition/rprotbox.h"

#include <algorithm>
#include <cmath>

void rpRotatePoint(RPPoint* point, RPPoint centre, double degrees) {
  if (!point || (point->x == centre.x && point->y == centre.y)) return;
  constexpr double kPi = 3.1415926535;
  constexpr double kTwoPi = 6.283185307;
  const std::int32_t dx = point->x - centre.x;
  const std::int32_t dy = point->y - centre.y;
  const double r = std::sqrt(static_cast<double>(dx * dx + dy * dy));
  double a = std::asin(dy / r);
  if (point->x < centre.x) a = kPi - a;
  if (a < 0) a += kTwoPi;
  a += std::fmod(degrees, 360.0) * 0.017453292519444445;
  if (a > kTwoPi) a -= kTwoPi;
  point->x = centre.x + static_cast<std::int32_t>(r * std::cos(a));
  point->y = centre.y + static_cast<std::int32_t>(r * std::sin(a));
}

void RPRotatedTextBox::Layout() {
  const kvp::gdi::Rect text = box;
  auto unturned = [&]() { textPlace = kvp::gdi::Rect{0, 0, text.right - text.left, text.bottom - text.top}; };
  if (angle == 0) return unturned();
  const std::int32_t midX = (text.left + text.right) / 2, midY = (text.top + text.bottom) / 2;
  RPPoint pivot;
  if ((alignment & RP_TEXT_CENTER) && (alignment & RP_TEXT_TOP)) {
    pivot = {midX, text.top};
  } else if ((alignment & RP_TEXT_RIGHT) && (alignment & RP_TEXT_TOP)) {
    pivot = {text.right, text.top};
  } else if ((alignment & RP_TEXT_CENTER) && (alignment & RP_TEXT_MIDDLE)) {
    pivot = {midX, midY};
  } else if ((alignment & RP_TEXT_LEFT) && (alignment & RP_TEXT_BOTTOM)) {
    pivot = {text.left, text.bottom};
  } else {
    return unturned();
  }
  RPPoint corners[4] = {{text.left, text.top}, {text.right, text.top}, {text.right, text.bottom}, {text.left, text.bottom}};
  kvp::gdi::Rect out = text;
  for (RPPoint& p : corners) {
    rpRotatePoint(&p, pivot, angle);
    out.left = std::min(out.left, p.x);
    out.top = std::min(out.top, p.y);
    out.right = std::max(out.right, p.x);
    out.bottom = std::max(out.bottom, p.y);
  }
  box = out;
  textPlace = kvp::gdi::Rect{text.left - out.left, text.top - out.top, text.right - out.left, text.bottom - out.top};
}

RPRotatedTextBox* RPRotatedTextBox::Init(kvp::HDC hdc, const kvp::gdi::Rect& text, std::int16_t value,
                                         std::uint32_t flags, double degrees) {
  target = hdc;
  box = text;
  translucency = value;
  alignment = flags;
  angle = degrees;
  Layout();
  kvp::gdi::Rect drawing{};
  osFillGetTextTranslucentHDC(hdc, &token, &graphics, &oldBitmap, &bitmap, &memoryDC, &box, &drawing, &oldFont,
                              &background);
  return this;
}
