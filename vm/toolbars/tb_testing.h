#pragma once
// For the toolbar tests: a frame with its client window.
#include "vm/toolbars/tbmanager.h"

namespace tbtest {

// A 400 x 300 frame with a client window filling it, of the given classes.
inline void make_frame(const char16_t* frameClass, const char16_t* clientClass, kvp::HWND* frame, kvp::HWND* client) {
  *frame = kvp::usr::create_window(0, frameClass, u"", kvp::WS_POPUP | kvp::WS_VISIBLE, 0, 0, 400, 300, nullptr,
                                   nullptr, nullptr, nullptr);
  *client = kvp::usr::create_window(0, clientClass, u"", kvp::WS_CHILD | kvp::WS_VISIBLE, 0, 0, 400, 300, *frame,
                                    nullptr, nullptr, nullptr);
}

}  // namespace tbtest
