#pragma once
// The window and drawing calls of the object tree: the control window's
// client area and split, repainting part of it, the rich-text control's
// requests, clip regions and measuring text. One object installed at run
// time; the base class makes the platform's calls against the instance's
// control window.
#include <cstdint>

#include "engine/definition/rprecords.h"
#include "platform/gdi/types.h"

struct RPFontRecord;

// The client area of the control window as painting sees it.
struct RPPaneGeometry {
  std::int32_t clientWidth;
  std::int32_t clientHeight;
  std::int32_t splitPosition;   // 0 when the window is not split
  std::int32_t verticalOrigin;  // added to band rectangles when useOrigin is set
  bool useOrigin;
};

class RPScreen {
 public:
  virtual ~RPScreen() = default;

  // The control window's client size and the scroller's split; no origin.
  virtual RPPaneGeometry PaneGeometry(RPInstance* instance);
  // Repaints a client rectangle of the control window (none: all of it).
  virtual void Invalidate(RPInstance* instance, const kvp::gdi::Rect* rect);
  // A request to the instance's control window (the rich-text control's
  // messages); 0 without a window.
  virtual std::intptr_t SendControl(RPInstance* instance, std::uint32_t message, std::uintptr_t wParam,
                                    std::intptr_t lParam);
  virtual void* CreateRectRegion(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);
  virtual void DeleteRegion(void* region);
  // The system's frame width in pixels.
  virtual std::int32_t FrameWidth();
  // The height in pixels that the text needs when it is broken into lines
  // of the width, in the font (none: the device's), with the text-format
  // flags. spacing is added to the measured height.
  virtual std::int32_t MeasureTextHeight(RPInstance* instance, const RPFontRecord* font, const char16_t* text,
                                         std::int32_t width, std::uint32_t format, std::int32_t spacing);
  // The width in pixels of the text on one line in the font.
  virtual std::int32_t MeasureTextWidth(RPInstance* instance, const RPFontRecord* font, const char16_t* text);
};

// Installs the screen (none restores the base) and answers the one it
// replaces (none for the base).
RPScreen* rpSetScreen(RPScreen* screen);
RPScreen& rpScreen();

// Requests of the rich-text control.
inline constexpr std::uint32_t RP_RTE_GETTEXT = 3048;
inline constexpr std::uint32_t RP_RTE_GETLENGTH = 3049;
inline constexpr std::uint32_t RP_RTE_SETTEXT = 3050;
inline constexpr std::uint32_t RP_RTE_HEADER = 3057;
inline constexpr std::uint32_t RP_RTE_FOOTER = 3058;
inline constexpr std::uint32_t RP_RTE_BODY = 3059;
inline constexpr std::uint32_t RP_RTE_SETTING = 3071;
inline constexpr std::uint32_t RP_RTE_SELECTALL = 3023;
inline constexpr std::uint32_t RP_RTE_PREPARE_REPLACE = 3001;
