#pragma once
// What the controls share: their state behind the first extra word,
// notifications to the parent, colours asked of the parent, and text
// measured in the control's font.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/gdi/gdi.h"
#include "platform/gdi/text.h"
#include "platform/gdi/windowdc.h"
#include "platform/ui/input.h"
#include "platform/user/controls/controls.h"
#include "platform/user/input.h"
#include "platform/user/paint.h"
#include "platform/user/user.h"

namespace kvp::usr::ctl {

constexpr std::int32_t kStateExtra = static_cast<std::int32_t>(sizeof(void*));

template <class T>
T* state_of(HWND w) {
  return reinterpret_cast<T*>(get_window_long_ptr(w, 0));
}

// Creates the state at WM_NCCREATE; the state for the message (null when
// there is none).
template <class T>
T* attach(HWND w, std::uint32_t msg) {
  T* s = state_of<T>(w);
  if (msg == WM_NCCREATE && !s) {
    s = new T;
    set_window_long_ptr(w, 0, reinterpret_cast<std::intptr_t>(s));
  }
  return s;
}
// Deletes it (at WM_NCDESTROY).
template <class T>
void detach(HWND w) {
  T* s = state_of<T>(w);
  set_window_long_ptr(w, 0, 0);
  delete s;
}

inline bool is_int_resource(const void* p) { return reinterpret_cast<std::uintptr_t>(p) < 0x10000; }

inline std::uint32_t style_of(HWND w) { return static_cast<std::uint32_t>(get_window_long(w, GWL_STYLE)); }

// WM_COMMAND to the parent.
inline void notify(HWND w, std::uint16_t code, HWND to = nullptr) {
  HWND p = to ? to : get_parent(w);
  if (!p) return;
  send_message(p, WM_COMMAND, make_wparam(static_cast<std::uint16_t>(get_dlg_ctrl_id(w)), code),
               reinterpret_cast<LPARAM>(w));
}

// The brush the parent gives for WM_CTLCOLOR* (the default when it gives none).
inline HBRUSH ctl_color(HWND w, HDC dc, std::uint32_t msg) {
  HWND p = get_parent(w);
  LRESULT r = p ? send_message(p, msg, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(w)) : 0;
  if (!r) r = def_window_proc(w, msg, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(w));
  return reinterpret_cast<HBRUSH>(r);
}

// Width and height of a text in a font (the system font for null).
inline Size measure(HFONT font, std::u16string_view text) {
  HDC dc = gdi::create_compatible_dc(nullptr);
  HGDIOBJ old = font ? gdi::select_object(dc, font) : nullptr;
  Size sz{0, 0};
  if (text.empty()) {
    gdi::TextMetric tm{};
    gdi::get_text_metrics(dc, &tm);
    sz.cy = tm.tmHeight;
  } else {
    gdi::get_text_extent_point32(dc, text.data(), static_cast<int>(text.size()), &sz);
  }
  if (old) gdi::select_object(dc, old);
  gdi::delete_dc(dc);
  return sz;
}
inline std::int32_t line_height(HFONT font) { return measure(font, u"").cy; }

}  // namespace kvp::usr::ctl
