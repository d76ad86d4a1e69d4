#pragma once
// A screen that answers a fixed client size for one instance.
#include <cstdint>

#include "engine/definition/rpscreen.h"

// While it lives, one instance's client area is a fixed size (the printable
// part of a page, a picture being drawn) and that instance is not
// repainted; every other instance keeps the answers of the screen it
// replaces.
class RPFixedClientScreen : public RPScreen {
 public:
  RPFixedClientScreen(RPInstance* instance, std::int32_t width, std::int32_t height);
  ~RPFixedClientScreen() override;
  RPFixedClientScreen(const RPFixedClientScreen&) = delete;
  RPFixedClientScreen& operator=(const RPFixedClientScreen&) = delete;

  RPPaneGeometry PaneGeometry(RPInstance* instance) override;
  void Invalidate(RPInstance* instance, const kvp::gdi::Rect* rect) override;
  std::intptr_t SendControl(RPInstance* instance, std::uint32_t message, std::uintptr_t wParam,
                            std::intptr_t lParam) override;
  void* CreateRectRegion(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) override;
  void DeleteRegion(void* region) override;
  std::int32_t FrameWidth() override;
  std::int32_t MeasureTextHeight(RPInstance* instance, const RPFontRecord* font, const char16_t* text,
                                 std::int32_t width, std::uint32_t format, std::int32_t spacing) override;
  std::int32_t MeasureTextWidth(RPInstance* instance, const RPFontRecord* font, const char16_t* text) override;

 private:
  RPInstance* instance_;
  std::int32_t width_, height_;
  RPScreen* next_;
  RPScreen* previous_;
};
