/*
 * Forwards text and repaint requests to the shared text drawers and the window functions, keeping
 * no state besides the instance. The text methods answer 0 when a needed argument is null; the
 * repaint methods do nothing for a null window or a data store.
 */
#include "engine/control/rprender.h"

#include "base/render/drawtext.h"
#include "engine/definition/rplive.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/text.h"
#include "platform/user/paint.h"

namespace gdi = kvp::gdi;

bool RPScreenRenderer::IsDataStore() const { return instance && (instance->style & RP_CSTYLE_DATASTORE); }

std::int32_t RPScreenRenderer::DrawTextFull(kvp::HDC dc, const char16_t* text, std::int32_t count, gdi::Rect* rect,
                                            std::uint32_t format, std::int32_t, std::int32_t, kvp::HRGN clip,
                                            kvp::HDC measure, double width, double factor) {
  if (!dc || !text || !rect) return 0;
  // The text drawer takes its own flags: alignment and justification as
  // DrawText has them, the fixed line step for the internal-leading rule.
  std::uint32_t flags = format & (SHWDT_CENTER | SHWDT_RIGHT | SHWDT_JUSTIFY);
  if (format & 0x200u) flags |= SHWDT_FIXEDSTEP;
  // The width counts only together with a measuring context; without one the drawer gets 0.
  return shWinDrawText(dc, text, count, rect, flags, clip, measure, measure ? width : 0.0, factor);
}

std::int32_t RPScreenRenderer::DrawTextSimple(kvp::HDC dc, const char16_t* text, std::int32_t count, gdi::Rect* rect,
                                              std::uint32_t format, std::int32_t, std::int32_t) {
  if (!dc || !text || !rect) return 0;
  return gdi::draw_text(dc, text, count, rect, format);
}

std::int32_t RPScreenRenderer::DrawTextRotated(kvp::HDC dc, const char16_t* text, std::int32_t, gdi::Rect* rect,
                                               std::uint32_t format, std::int32_t, std::int32_t,
                                               const gdi::LogFont* font) {
  if (!dc || !text || !rect || !font) return 0;
  // The drawer takes a font it may write to, so it gets a copy and the caller's stays unchanged.
  gdi::LogFont copy = *font;
  return shDrawText(dc, text, rect, &copy, format, dc);
}

void RPScreenRenderer::Invalidate(kvp::HWND window, const gdi::Rect* rect, bool erase) {
  if (!window || IsDataStore()) return;
  kvp::usr::invalidate_rect(window, rect, erase);
}

void RPScreenRenderer::Update(kvp::HWND window) {
  if (!window || IsDataStore()) return;
  kvp::usr::update_window(window);
}
