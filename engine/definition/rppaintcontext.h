#pragma once
// The drawing state of one paint pass and the cached drawing objects it
// holds: the report window's painter fills it, and the definition's objects,
// the editors and the metafile writer draw through it.
#include <cstdint>

#include "platform/gdi/types.h"

class RPBand;
namespace kvp::usr { struct PaintStruct; }

// Cache entries (the instance's pool; never unlinked).
struct RPFontEntry {
  RPFontEntry* next;
  std::int32_t refs;
  kvp::HFONT screen, printer, measure;
  kvp::gdi::LogFont logFont;
  std::int16_t lineHeight;
  std::int16_t charExtra;
};
struct RPBrushEntry {
  RPBrushEntry* next;
  std::int32_t refs;
  std::uint32_t color;
  std::int16_t hatch;
  kvp::HBRUSH brush;
};
struct RPPenEntry {
  RPPenEntry* next;
  std::int32_t refs;
  std::int16_t style;
  std::int16_t width;
  std::uint32_t color;
  kvp::HPEN pen;
};

// The drawing state of one paint pass.
struct RPPaintContext {
  std::int32_t backColor = -1;      // as last given to SetBkColor
  RPBrushEntry* brush = nullptr;
  RPFontEntry* font = nullptr;
  RPPenEntry* pen = nullptr;
  RPBand* band = nullptr;
  std::int32_t textColor = -1;      // unresolved
  kvp::HRGN bandClip = nullptr;
  kvp::HDC dc = nullptr;
  std::int32_t bandTop = 0;
  char16_t* textBuffer = nullptr;
  kvp::HRGN paintClip = nullptr;    // the update region of the pass
  std::int16_t backMode = -1;       // 1 transparent, 0 opaque
  std::int16_t rightPane = 0;
  kvp::HDC referenceDC = nullptr;
  // The window's paint record (none for a paint into a given device
  // context), the copy of its paint rectangle the report visit makes, and
  // the capacity of the text buffer in characters.
  const kvp::usr::PaintStruct* paint = nullptr;
  kvp::gdi::Rect paintRect{};
  std::int32_t textCapacity = 0;
  // The printer draws filled rectangles by escape (DRAWPATTERNRECT), which
  // the print job asks once per job; grid lines on its pages go that way.
  bool patternRects = false;
};
