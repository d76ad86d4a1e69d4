#pragma once
// The screen renderer of a report: the active renderer while the report is
// drawn on the control window (not while printing or saving). The column,
// computed-field and text painters hand it their text; it draws it fully
// (broken into lines by the shared text drawer, within a clip region and
// measured on a second device context when one is given), simply (one
// DrawText call) or rotated by the font's escapement, and it repaints or
// updates the control window. A window-less data store has nothing to
// repaint.
#include <cstdint>

#include "platform/gdi/types.h"

struct RPInstance;

class RPScreenRenderer {
 public:
  explicit RPScreenRenderer(RPInstance* instance) : instance(instance) {}
  virtual ~RPScreenRenderer() = default;

  // Operation 0: the text in lines from the top of the rectangle; the
  // height used. The transparency and the second value are the object's
  // text-rendering values (the screen draws the text solid); factor adds
  // that much of a pixel to each line.
  virtual std::int32_t DrawTextFull(kvp::HDC dc, const char16_t* text, std::int32_t count, kvp::gdi::Rect* rect,
                                    std::uint32_t format, std::int32_t transparency, std::int32_t second,
                                    kvp::HRGN clip, kvp::HDC measure, double width, double factor);
  // Operation 1: one DrawText call with the format; its answer.
  virtual std::int32_t DrawTextSimple(kvp::HDC dc, const char16_t* text, std::int32_t count, kvp::gdi::Rect* rect,
                                      std::uint32_t format, std::int32_t transparency, std::int32_t second);
  // Operation 2: the text turned by the logical font's escapement.
  virtual std::int32_t DrawTextRotated(kvp::HDC dc, const char16_t* text, std::int32_t count, kvp::gdi::Rect* rect,
                                       std::uint32_t format, std::int32_t transparency, std::int32_t second,
                                       const kvp::gdi::LogFont* font);
  // Operation 5: a client rectangle (none: all of it) repainted.
  virtual void Invalidate(kvp::HWND window, const kvp::gdi::Rect* rect, bool erase);
  // Operation 7: the window's pending paint done at once.
  virtual void Update(kvp::HWND window);

  RPInstance* instance;

 private:
  bool IsDataStore() const;
};
