#pragma once
// Test helpers of the graph definition page: its preview's picture against
// the graph shown into a memory context of the control's size, and the
// user's pick in the graph type list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/gdi/snapshot.h"
#include "platform/gdi/test_support.h"
#include "platform/gdi/windowdc.h"
#include "platform/user/controls/controls.h"
#include "platform/user/paint.h"
#include "platform/user/user.h"

// The preview control painted afresh and its picture compared (tolerance
// 0) with what show draws into a memory context of the control's client
// size (width, height), which must be a picture, not a blank control.
// Answers the drawn picture.
inline kvp::gdi::Pixels bgrExpectPreviewShows(
    kvp::HWND preview, const std::function<std::int32_t(kvp::HDC, std::int32_t, std::int32_t)>& show,
    const std::string& name) {
  SCOPED_TRACE(name);
  kvp::usr::Rect client{};
  kvp::usr::get_client_rect(preview, &client);
  EXPECT_GT(client.right, 0);
  EXPECT_GT(client.bottom, 0);
  kvp::usr::invalidate_rect(preview, nullptr, false);
  kvp::usr::update_window(preview);
  kvp::gdi::Pixels shown;
  EXPECT_TRUE(kvp::gdi::window_pixels(preview, &shown));
  kvp::gdi::test_support::Canvas canvas(std::max(client.right, 1), std::max(client.bottom, 1));
  EXPECT_EQ(show(canvas.dc(), client.right, client.bottom), 0);
  const kvp::gdi::Pixels drawn = canvas.pixels();
  const auto result = kvp::gdi::compare_pixels(shown, drawn, 0, 0, name);
  EXPECT_TRUE(result.match) << result.message;
  const auto blank = std::count(drawn.px.begin(), drawn.px.end(), 0xFFFFFFu);
  EXPECT_LT(blank, static_cast<std::ptrdiff_t>(drawn.px.size() * 9 / 10));
  return drawn;
}

// What the type list (1557) tells its page when the user picks the entry
// at the position.
inline void bgrPickGraphType(kvp::HWND page, std::int32_t position) {
  kvp::NmListView pick{};
  pick.hdr = {kvp::usr::get_dlg_item(page, 1557), 1557, kvp::LVN_ITEMCHANGED};
  pick.iItem = position;
  pick.uNewState = kvp::LVIS_SELECTED;
  pick.uChanged = kvp::LVIF_STATE;
  kvp::usr::send_message(page, kvp::WM_NOTIFY, 1557, reinterpret_cast<kvp::LPARAM>(&pick));
}
