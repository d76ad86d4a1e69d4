/*
 * Holds a colour as one 32-bit ARGB value and converts it to and from COLORREF and hue, saturation
 * and luminance. The packed value is the only lasting state: HSL getters and setters first
 * recompute the HSL fields from it, and the setters then change one field and pack the result
 * again. Hue is in degrees, while saturation and luminance run from 0 to 1.
 */
#include "base/render/colorhelper.h"

#include <algorithm>

namespace {
// Each byte is widened to unsigned before its shift; promoted to signed int instead, an alpha of
// 0x80 or more would reach the sign bit.
std::uint32_t argb_of(std::uint8_t a, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return (std::uint32_t{a} << 24) | (std::uint32_t{r} << 16) | (std::uint32_t{g} << 8) | b;
}
}  // namespace

KVColorHelper::KVColorHelper() : m_color{0xFF000000u} {}
KVColorHelper::KVColorHelper(std::uint8_t a, std::uint8_t r, std::uint8_t g, std::uint8_t b)
    : m_color{argb_of(a, r, g, b)} {}
KVColorHelper::KVColorHelper(std::uint32_t argb) : m_color{argb} {}
KVColorHelper::KVColorHelper(std::uint8_t r, std::uint8_t g, std::uint8_t b) : m_color{argb_of(0xFF, r, g, b)} {}
KVColorHelper::KVColorHelper(const KVColorHelper& other) : m_color(other.m_color) {}
KVColorHelper::~KVColorHelper() = default;

KVColorHelper& KVColorHelper::operator=(const KVColorHelper& other) {
  m_color = other.m_color;
  return *this;
}
KVColorHelper& KVColorHelper::operator=(const KVGpColor& color) {
  m_color = color;
  return *this;
}
bool KVColorHelper::operator==(const KVGpColor& color) const { return m_color.Argb == color.Argb; }

const KVGpColor& KVColorHelper::GetColor() const { return m_color; }
std::uint32_t KVColorHelper::GetValue() const { return m_color.Argb; }
void KVColorHelper::SetValue(std::uint32_t argb) { m_color.Argb = argb; }
// COLORREF has red in its low byte, the reverse of ARGB: alpha 0xFF with 0x00112233 gives
// 0xFF332211. The top byte of colorref is ignored.
void KVColorHelper::SetValue(std::uint8_t alpha, std::uint32_t colorref) {
  m_color.Argb = argb_of(alpha, colorref & 0xFF, (colorref >> 8) & 0xFF, (colorref >> 16) & 0xFF);
}
void KVColorHelper::SetFromCOLORREF(std::uint32_t colorref) { SetValue(0xFF, colorref); }
std::uint32_t KVColorHelper::ToCOLORREF() const {
  return std::uint32_t{GetR()} | (std::uint32_t{GetG()} << 8) | (std::uint32_t{GetB()} << 16);
}

std::uint8_t KVColorHelper::GetA() const { return static_cast<std::uint8_t>(m_color.Argb >> 24); }
std::uint8_t KVColorHelper::GetAlpha() const { return GetA(); }
std::uint8_t KVColorHelper::GetR() const { return static_cast<std::uint8_t>(m_color.Argb >> 16); }
std::uint8_t KVColorHelper::GetG() const { return static_cast<std::uint8_t>(m_color.Argb >> 8); }
std::uint8_t KVColorHelper::GetB() const { return static_cast<std::uint8_t>(m_color.Argb); }
void KVColorHelper::SetAlpha(std::uint8_t a) { m_color.Argb = (m_color.Argb & 0x00FFFFFFu) | (std::uint32_t{a} << 24); }

int KVColorHelper::GetAverage() const { return (GetR() + GetG() + GetB()) / 3; }
// Sums from 401 to 699 are neither dark nor light, so the two tests are not opposites.
int KVColorHelper::IsDarkColor() const { return GetR() + GetG() + GetB() <= 400 ? 1 : 0; }
int KVColorHelper::IsLightColor() const { return GetR() + GetG() + GetB() >= 700 ? 1 : 0; }

double KVColorHelper::GetHue() {
  CalcHSL();
  return m_dHue;
}
double KVColorHelper::GetSat() {
  CalcHSL();
  return m_dSat;
}
double KVColorHelper::GetLum() {
  CalcHSL();
  return m_dLum;
}
// CalcHSL must run first to refresh the other two components, and it would overwrite the new hue
// if it ran later. On a grey the saturation is 0, so the new hue has no effect and is not
// remembered.
void KVColorHelper::SetHue(double hue) {
  CalcHSL();
  m_dHue = hue;
  CalcRGB();
}
void KVColorHelper::SetSat(double saturation) {
  CalcHSL();
  m_dSat = saturation;
  CalcRGB();
}
void KVColorHelper::SetLum(double luminance) {
  CalcHSL();
  m_dLum = luminance;
  CalcRGB();
}

void KVColorHelper::CalcHSL() {
  const double r = GetR(), g = GetG(), b = GetB();
  const double mx = std::max({r, g, b});
  const double mn = std::min({r, g, b});
  // The factor is 1/510, which scales the sum of two bytes to 0..1.
  m_dLum = (mx + mn) * 0.00196078431372549;
  // Greys get hue 0 by convention; returning here also keeps the divisions below from having a
  // zero divisor.
  if (mx == mn) {
    m_dHue = 0;
    m_dSat = 0;
    return;
  }
  const double delta = mx - mn;
  m_dSat = m_dLum <= 0.5 ? delta / (mx + mn) : delta / (510 - (mx + mn));
  const double dR = (mx - r) / delta, dG = (mx - g) / delta, dB = (mx - b) / delta;
  // When two channels tie for the maximum, the later assignment wins. Yellow (255, 255, 0) first
  // gets 420, then 60 from the green line, the same angle. Pure red stays at 360, not 0.
  if (r == mx) m_dHue = (6 + dB - dG) * 60;
  if (g == mx) m_dHue = (2 + dR - dB) * 60;
  if (b == mx) m_dHue = (4 + dG - dR) * 60;
  if (m_dHue > 360) m_dHue -= 360;
}

void KVColorHelper::CalcRGB() {
  std::uint8_t r, g, b;
  if (m_dSat == 0) {
    r = g = b = static_cast<std::uint8_t>(static_cast<int>(m_dLum * 255));
  } else {
    // m2 and m1 are the highest and lowest channel levels. Luminance 0.5 and saturation 0.5 give
    // 0.75 and 0.25; with hue 120 the result is (63, 191, 63), as fractions are cut off.
    const double m2 = m_dLum <= 0.5 ? m_dLum * (1 + m_dSat) : m_dLum + m_dSat * (1 - m_dLum);
    const double m1 = 2 * m_dLum - m2;
    r = ToRGB1(m1, m2, m_dHue + 120);
    g = ToRGB1(m1, m2, m_dHue);
    b = ToRGB1(m1, m2, m_dHue - 120);
  }
  // GetA still reads the old value here, so alpha survives the change.
  m_color.Argb = argb_of(GetA(), r, g, b);
}

// Maps an angle to a channel level: rising over 0..60, m2 up to 180, falling until 240, then m1. A
// single turn of correction is enough for hues of 0 to 360, since the caller shifts them by at
// most 120.
std::uint8_t KVColorHelper::ToRGB1(double m1, double m2, double h) {
  if (h > 360) {
    h -= 360;
  } else if (h < 0) {
    h += 360;
  }
  double v;
  if (h < 60) {
    v = m1 + (m2 - m1) * h * 0.016666666666666666;
  } else if (h < 180) {
    v = m2;
  } else if (h < 240) {
    v = m1 + (m2 - m1) * (240 - h) * 0.016666666666666666;
  } else {
    v = m1;
  }
  return static_cast<std::uint8_t>(static_cast<int>(v * 255) & 0xFF);
}
