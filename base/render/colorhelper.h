#pragma once
// KVColorHelper: one colour of the menu and toolbar renderers, kept as a
// 32-bit ARGB value (the layout of the drawing layer's colour type), with
// conversions to and from COLORREF and a hue/saturation/luminance view.
// The three doubles are a cache recomputed from the colour at every read or
// write of one of them; the colour is the only state.
#include <cstdint>

#include "base/export.h"

// The drawing layer's 32-bit colour: alpha 24-31, red 16-23, green 8-15, blue 0-7.
struct KVGpColor {
  std::uint32_t Argb;
};

class KVSHARED_API KVColorHelper {
 public:
  KVColorHelper();  // opaque black
  KVColorHelper(std::uint8_t a, std::uint8_t r, std::uint8_t g, std::uint8_t b);
  explicit KVColorHelper(std::uint32_t argb);
  KVColorHelper(std::uint8_t r, std::uint8_t g, std::uint8_t b);  // opaque
  KVColorHelper(const KVColorHelper& other);
  ~KVColorHelper();

  KVColorHelper& operator=(const KVColorHelper& other);
  KVColorHelper& operator=(const KVGpColor& color);
  bool operator==(const KVGpColor& color) const;

  const KVGpColor& GetColor() const;
  std::uint32_t GetValue() const;
  void SetValue(std::uint32_t argb);
  void SetValue(std::uint8_t alpha, std::uint32_t colorref);
  void SetFromCOLORREF(std::uint32_t colorref);
  std::uint32_t ToCOLORREF() const;

  std::uint8_t GetA() const;
  std::uint8_t GetAlpha() const;
  std::uint8_t GetR() const;
  std::uint8_t GetG() const;
  std::uint8_t GetB() const;
  void SetAlpha(std::uint8_t a);

  int GetAverage() const;
  // Dark when the three channels add up to at most 400, light from 700.
  int IsDarkColor() const;
  int IsLightColor() const;

  double GetHue();
  double GetSat();
  double GetLum();
  void SetHue(double hue);
  void SetSat(double saturation);
  void SetLum(double luminance);

 protected:
  void CalcHSL();
  void CalcRGB();
  std::uint8_t ToRGB1(double m1, double m2, double h);

  double m_dHue;
  double m_dSat;
  double m_dLum;
  KVGpColor m_color;
};
