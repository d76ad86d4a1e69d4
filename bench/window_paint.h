#pragma once
// A report window painted straight into its device context: the report's
// visit over the whole client area, without the window's double buffer.
#include "engine/control/rppaint.h"
#include "engine/definition/rpobject.h"
#include "engine/instance/rpinstance.h"
#include "platform/gdi/windowdc.h"
#include "platform/user/paint.h"
#include "platform/user/user.h"

namespace kvbench {

inline bool PaintWindowDirect(RPInstance* r, kvp::HWND window) {
  kvp::HDC dc = kvp::gdi::get_dc(window);
  if (!dc) return false;
  kvp::usr::PaintStruct ps{};
  ps.hdc = dc;
  kvp::usr::get_client_rect(window, &ps.rcPaint);
  kvp::HRGN region = kvp::gdi::create_rect_rgn_indirect(&ps.rcPaint);
  RPPaintContext c;
  c.dc = dc;
  c.paint = &ps;
  c.paintClip = region;
  const std::int32_t ok = r->report->PaintWithContext(&c);
  kvp::gdi::delete_object(region);
  kvp::gdi::release_dc(window, dc);
  return ok != 0;
}

}  // namespace kvbench
