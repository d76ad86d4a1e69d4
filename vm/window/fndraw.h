#pragma once
// Drawing objects: lines, ovals, rectangles and rounded rectangles of a
// window or user object. They have a control record but no window (their
// record's window is the container's); the container paints them, and
// moving, sizing, showing and hiding keep the record, the object's
// attributes and the screen in step.
#include <cstdint>

#include "base/seams/seams.h"
#include "base/render/ctldata.h"
#include "platform/gdi/types.h"
#include "platform/user/user.h"
#include "vm/export.h"

struct ob_this;

extern "C" {

// Paint one drawing object into the device context of its container (the
// second serves ovals, rectangles and rounded rectangles).
KVVM_API void FN_DrawLine(CTLDATA* record, kvp::HDC dc);
KVVM_API void FN_DrawRectangle(CTLDATA* record, kvp::HDC dc);

}  // extern "C"

// Paints the visible drawing objects of a container and refreshes its
// transparent pictures.
void FN_DrawObjectsPaint(kvp::HWND container, kvp::HDC dc);
// Moves every visible drawing object of a container by delta pixels.
void FN_DrawObjectsShift(kvp::HWND container, std::int32_t horizontal, std::int32_t delta);
void FN_DrawObjectShow(ob_this* session, CTLDATA* record, std::int32_t writeBack);
void FN_DrawObjectHide(ob_this* session, CTLDATA* record, std::int32_t writeBack);
// A line's begin point, the other kinds' position.
void FN_DrawObjectMove(ob_this* session, CTLDATA* record, std::int32_t x, std::int32_t y, std::int32_t writeBack);
// A line's end point, the other kinds' size.
void FN_DrawObjectResize(ob_this* session, CTLDATA* record, std::int32_t width, std::int32_t height,
                         std::int32_t writeBack);
void FN_DrawObjectInvalidate(const CTLDATA* record, bool erase);
// The area a drawing object covers in its container.
kvp::gdi::Rect FN_DrawObjectArea(const CTLDATA* record);

namespace kvvm::fn {

// The pen and brush makers the painters use (the platform's by default;
// tests watch them).
// X(entry, type, default, kind); the defaults are fndraw.cpp's.
#define KV_FN_DRAW_GDI(X)                                                                                            \
  X(create_pen, kvp::HPEN(std::uint32_t style, std::int32_t width, kvp::COLORREF color),                             \
    kvp::gdi::create_pen, KV_SEAM_REAL)                                                                              \
  X(create_hatch_brush, kvp::HBRUSH(std::uint32_t hatch, kvp::COLORREF color),                                       \
    kvp::gdi::create_hatch_brush, KV_SEAM_REAL)                                                                      \
  X(create_solid_brush, kvp::HBRUSH(kvp::COLORREF color), kvp::gdi::create_solid_brush, KV_SEAM_REAL)                \
  X(delete_object, bool(kvp::HGDIOBJ object), kvp::gdi::delete_object, KV_SEAM_REAL)

struct DrawGdi {
  KV_FN_DRAW_GDI(KV_SEAM_MEMBER)
};
const DrawGdi& draw_gdi();
const DrawGdi* install_draw_gdi(const DrawGdi* table);  // null restores the platform's

}  // namespace kvvm::fn
