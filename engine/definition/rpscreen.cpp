#include "engine/definition/rpscreen.h"

#include <string>

#include "base/seams/seams.h"
#include "engine/definition/rpfixedscreen.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/text.h"
#include "platform/user/paint.h"
#include "platform/user/user.h"

namespace {

RPScreen g_base;
RPScreen* g_installed = nullptr;
// The base makes the platform's calls against the instance's control window.
KV_SEAM_REGISTER_ONE(g_screenRegistration, "rpSetScreen", "screen", g_installed == nullptr,
                     KV_SEAM_REAL);

kvp::HWND window_of(const RPInstance* r) { return r ? static_cast<kvp::HWND>(r->window) : nullptr; }

}  // namespace

RPPaneGeometry RPScreen::PaneGeometry(RPInstance* r) {
  RPPaneGeometry g{};
  kvp::gdi::Rect client{};
  if (r && (r->optionFlags & RP_OPTION_NESTED_SCOPE)) {
    // A nested report's hidden window has no size: its client is the area
    // its painter gave it.
    g.clientWidth = r->paintClientWidth;
    g.clientHeight = r->paintClientHeight;
  } else if (kvp::HWND w = window_of(r); w && kvp::usr::get_client_rect(w, &client)) {
    g.clientWidth = client.right - client.left;
    g.clientHeight = client.bottom - client.top;
  }
  if (r) g.splitPosition = r->scroll.split;
  return g;
}

void RPScreen::Invalidate(RPInstance* r, const kvp::gdi::Rect* rect) {
  if (kvp::HWND w = window_of(r)) kvp::usr::invalidate_rect(w, rect, true);
}

std::intptr_t RPScreen::SendControl(RPInstance* r, std::uint32_t message, std::uintptr_t wParam,
                                    std::intptr_t lParam) {
  kvp::HWND w = window_of(r);
  return w ? static_cast<std::intptr_t>(kvp::usr::send_message(w, message, wParam, lParam)) : 0;
}

void* RPScreen::CreateRectRegion(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) {
  return kvp::gdi::create_rect_rgn(left, top, right, bottom);
}

void RPScreen::DeleteRegion(void* region) {
  if (region) kvp::gdi::delete_object(region);
}

std::int32_t RPScreen::FrameWidth() { return kvp::gdi::get_system_metrics(kvp::SM_CXFRAME); }

std::int32_t RPScreen::MeasureTextHeight(RPInstance*, const RPFontRecord*, const char16_t* text, std::int32_t width,
                                         std::uint32_t format, std::int32_t spacing) {
  if (!text || !*text) return 0;
  kvp::HDC dc = kvp::gdi::create_compatible_dc(nullptr);
  if (!dc) return 0;
  kvp::gdi::Rect rect{0, 0, width, 0};
  const int n = static_cast<int>(std::char_traits<char16_t>::length(text));
  kvp::gdi::draw_text(dc, text, n, &rect, format | kvp::DT_CALCRECT);
  kvp::gdi::delete_dc(dc);
  return rect.bottom - rect.top + spacing;
}

std::int32_t RPScreen::MeasureTextWidth(RPInstance*, const RPFontRecord*, const char16_t* text) {
  if (!text || !*text) return 0;
  kvp::HDC dc = kvp::gdi::create_compatible_dc(nullptr);
  if (!dc) return 0;
  kvp::gdi::Rect rect{0, 0, 0, 0};
  const int n = static_cast<int>(std::char_traits<char16_t>::length(text));
  kvp::gdi::draw_text(dc, text, n, &rect, kvp::DT_SINGLELINE | kvp::DT_CALCRECT);
  kvp::gdi::delete_dc(dc);
  return rect.right - rect.left;
}

RPScreen* rpSetScreen(RPScreen* screen) {
  RPScreen* previous = g_installed;
  g_installed = screen;
  return previous;
}

RPScreen& rpScreen() { return g_installed ? *g_installed : g_base; }

RPFixedClientScreen::RPFixedClientScreen(RPInstance* r, std::int32_t width, std::int32_t height)
    : instance_(r), width_(width), height_(height), next_(&rpScreen()), previous_(rpSetScreen(this)) {}

RPFixedClientScreen::~RPFixedClientScreen() { rpSetScreen(previous_); }

RPPaneGeometry RPFixedClientScreen::PaneGeometry(RPInstance* r) {
  if (r != instance_) return next_->PaneGeometry(r);
  return RPPaneGeometry{width_, height_, 0, 0, false};
}

void RPFixedClientScreen::Invalidate(RPInstance* r, const kvp::gdi::Rect* rect) {
  if (r != instance_) next_->Invalidate(r, rect);
}

std::intptr_t RPFixedClientScreen::SendControl(RPInstance* r, std::uint32_t m, std::uintptr_t w, std::intptr_t l) {
  return next_->SendControl(r, m, w, l);
}

void* RPFixedClientScreen::CreateRectRegion(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) {
  return next_->CreateRectRegion(a, b, c, d);
}

void RPFixedClientScreen::DeleteRegion(void* region) { next_->DeleteRegion(region); }

std::int32_t RPFixedClientScreen::FrameWidth() { return next_->FrameWidth(); }

std::int32_t RPFixedClientScreen::MeasureTextHeight(RPInstance* r, const RPFontRecord* f, const char16_t* t,
                                                    std::int32_t w, std::uint32_t format, std::int32_t spacing) {
  return next_->MeasureTextHeight(r, f, t, w, format, spacing);
}

std::int32_t RPFixedClientScreen::MeasureTextWidth(RPInstance* r, const RPFontRecord* f, const char16_t* t) {
  return next_->MeasureTextWidth(r, f, t);
}
