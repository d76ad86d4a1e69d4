#pragma once
// For the toolbar tests: docking as the bar windows will, one docked bar per
// side at the frame's corner, a child of the frame made when the side has
// none; a frame with its client window.
#include "vm/toolbars/tbmanager.h"

namespace tbtest {

inline void dock(fn_toolthis* tb, fn_toolgroup* g, bool enter) {
  if (!enter) {
    g->window = nullptr;
    return;
  }
  kvp::HWND side = FN_ToolBarFindSide(tb, g->pos->alignment);
  if (!side) {
    side = kvp::usr::create_window(0, u"FNFIXEDBAR120", u"", kvp::WS_CHILD | kvp::WS_VISIBLE, 0, 0, 10, 10,
                                   tb->frameWnd, nullptr, nullptr, nullptr);
    kvp::usr::set_window_long_ptr(side, kvp::GWL_USERDATA, reinterpret_cast<std::intptr_t>(tb));
  }
  g->window = side;
}

// A 400 x 300 frame with a client window filling it, of the given classes.
inline void make_frame(const char16_t* frameClass, const char16_t* clientClass, kvp::HWND* frame, kvp::HWND* client) {
  *frame = kvp::usr::create_window(0, frameClass, u"", kvp::WS_POPUP | kvp::WS_VISIBLE, 0, 0, 400, 300, nullptr,
                                   nullptr, nullptr, nullptr);
  *client = kvp::usr::create_window(0, clientClass, u"", kvp::WS_CHILD | kvp::WS_VISIBLE, 0, 0, 400, 300, *frame,
                                    nullptr, nullptr, nullptr);
}

}  // namespace tbtest
