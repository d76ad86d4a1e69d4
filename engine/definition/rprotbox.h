#pragma once
// Turning points about a centre, and the box that holds a text rectangle
// once it is turned by its font's escapement angle: the off-screen context
// of a translucent text covers that box.
#include <cstdint>

#include "base/fill/osfill.h"
#include "platform/gdi/types.h"

struct RPPoint {
  std::int32_t x;
  std::int32_t y;
};

// Turns the point about the centre by the angle in degrees (y grows
// downward, so a positive angle turns clockwise on the screen); the
// results are truncated toward zero.
void rpRotatePoint(RPPoint* point, RPPoint centre, double degrees);

// Alignment flags the box reads (the others are text-format bits it only
// carries).
inline constexpr std::uint32_t RP_TEXT_LEFT = 0x80;
inline constexpr std::uint32_t RP_TEXT_CENTER = 0x40;
inline constexpr std::uint32_t RP_TEXT_RIGHT = 0x100;
inline constexpr std::uint32_t RP_TEXT_TOP = 0x800;
inline constexpr std::uint32_t RP_TEXT_MIDDLE = 0x400;
inline constexpr std::uint32_t RP_TEXT_BOTTOM = 0x200;

struct RPRotatedTextBox {
  kvp::gdi::Rect textPlace{};  // the text rectangle in the box's coordinates
  kvp::gdi::Rect box{};        // device coordinates; on input the text rectangle
  kvp::HDC target{};
  // Off-screen drawing state of the fill layer.
  kvp::HDC memoryDC{};
  kvp::HGDIOBJ oldFont{};
  std::uintptr_t token = 0;
  OS_FILL_GRAPHICS* graphics = nullptr;
  kvp::HGDIOBJ oldBitmap{};
  kvp::HBITMAP bitmap{};
  kvp::COLORREF background = 0;
  std::int16_t translucency = 0;
  double angle = 0;
  std::uint32_t alignment = 0;

  // Keeps the inputs, lays the box out and asks the fill layer for the
  // off-screen context over it. Answers the record.
  RPRotatedTextBox* Init(kvp::HDC hdc, const kvp::gdi::Rect& text, std::int16_t translucency, std::uint32_t alignment,
                         double angle);
  // The box and the text place from the text rectangle in box, the
  // alignment and the angle.
  void Layout();
};
