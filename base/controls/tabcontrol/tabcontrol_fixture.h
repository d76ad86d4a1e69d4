/*
 * Each test gets a fresh visible parent whose handler stores notification codes in notes_ and
 * counts background requests in backgrounds_. Tests create controls with make, fill them with
 * add_text or add_picture, and check the outcome through rect, count and pixels. All controls of a
 * test share the one parent, so their notifications land mixed in the same list. A test sets
 * refuse_ before an action to choose the answer to TCN_SELCHANGING.
 */
#pragma once
// For tests: a parent window that records the tab control's notifications
// and answers its background requests, and helpers to make tab controls,
// add tabs and read their pixels.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "base/controls/tabcontrol/tabcontrol.h"
#include "base/controls/tooltip/tooltip.h"
#include "platform/gdi/windowdc.h"
#include "platform/user/testing/testing.h"

namespace kvshared::tabcontrol::testing {

namespace usr = kvp::usr;
namespace gdi = kvp::gdi;

class TabControl : public kvp::testing::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    usr::WindowClass wc{};
    for (auto [name, reg] : {std::pair{u"KVTabControl32_100", &kvshared::tabcontrol::KVTabControl_Register},
                             std::pair{u"KVTooltips16_100", &kvshared::tooltip::KVTooltip_Register}}) {
      // Registers a class only if it is not known yet, as an earlier test in the same process may
      // have left it registered.
      if (!usr::get_class_info(nullptr, name, &wc)) {
        ASSERT_TRUE(reg());
      }
    }
    kvp::testing::register_test_class(u"TabParent", kvp::testing::handler_proc);
    parent_ = usr::create_window(0, u"TabParent", u"", kvp::WS_OVERLAPPED | kvp::WS_VISIBLE, 0, 0, 500, 500, nullptr,
                                 nullptr, nullptr, nullptr);
    // Installed after the parent exists but before any control does, so notifications from a
    // control's creation are caught too. It captures this, so the parent must not outlive the
    // fixture.
    kvp::testing::set_window_handler(parent_, [this](kvp::HWND, std::uint32_t m, kvp::WPARAM,
                                                     kvp::LPARAM lp) -> std::optional<kvp::LRESULT> {
      if (m == KVTC_PAINTPARENTBACKGROUND) {
        ++backgrounds_;
        return 0;
      }
      if (m != kvp::WM_NOTIFY) return std::nullopt;
      const auto* h = reinterpret_cast<const kvp::NmHdr*>(lp);
      notes_.push_back(h->code);
      if (h->code == TCN_SELCHANGING) return refuse_;
      return 0;
    });
  }
  void TearDown() override {
    for (kvp::HBITMAP b : bitmaps_) gdi::delete_object(b);
    // Destroying the parent also destroys its child controls, so tests need not destroy what make
    // returned.
    usr::destroy_window(parent_);
    WindowTest::TearDown();
  }
  // The default width of 304 leaves 300 for a row of tabs, the figure the layout test counts with.
  kvp::HWND make(std::uint32_t style, std::int32_t width = 304, std::int32_t height = 200, std::uint32_t options = 0) {
    kvp::HWND w = usr::create_window(0, u"KVTabControl32_100", u"", kvp::WS_CHILD | kvp::WS_VISIBLE | style, 0, 0,
                                     width, height, parent_, reinterpret_cast<kvp::HMENU>(3), nullptr, nullptr);
    // Options follow in a message because their high bits would clash with WS_ bits in the style.
    // TCS_ bits may be given here too, as in KVTCO_TOPBOTTOM | TCS_MULTILINE.
    if (w && options) usr::send_message(w, KVTCM_SETOPTIONS, 0, static_cast<kvp::LPARAM>(options));
    return w;
  }
  // Some messages take a number in lParam; tests cast it to a pointer to pass it through lp.
  kvp::LRESULT send(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, const void* lp = nullptr) {
    return usr::send_message(w, m, wp, reinterpret_cast<kvp::LPARAM>(lp));
  }
  void add_text(kvp::HWND w, const char16_t* text, std::int32_t at = -1) {
    KVTabItemInfo it{};
    it.mask = TCIF_TEXT;
    it.pszText = const_cast<char16_t*>(text);
    // A negative position appends, because the current count is the index just past the last tab.
    send(w, TCM_INSERTITEMW, at < 0 ? static_cast<kvp::WPARAM>(send(w, TCM_GETITEMCOUNT, 0)) : at, &it);
  }
  // A tab showing only a picture of the given width: its length is the width + 12.
  void add_picture(kvp::HWND w, std::int32_t width, std::int32_t height = 10) {
    kvp::HDC screen = gdi::get_dc(nullptr);
    kvp::HBITMAP b = gdi::create_compatible_bitmap(screen, width, height);
    gdi::release_dc(nullptr, screen);
    // Kept so that TearDown can delete it; the tab record carries just the handle.
    bitmaps_.push_back(b);
    KVTabItemInfo it{};
    it.mask = KVTCIF_PICTURE;
    it.picture = b;
    send(w, TCM_INSERTITEMW, static_cast<kvp::WPARAM>(send(w, TCM_GETITEMCOUNT, 0)), &it);
  }
  // Gives the final layout, stretching included: pictures 38, 48 and 59 wide make tabs of 50, 60
  // and 71, which fill a 300 row as 89, 99 and 112.
  gdi::Rect rect(kvp::HWND w, int i) {
    gdi::Rect r{};
    send(w, TCM_GETITEMRECT, static_cast<kvp::WPARAM>(i), &r);
    return r;
  }
  std::size_t count(std::uint32_t code) const {
    std::size_t n = 0;
    for (std::uint32_t c : notes_) n += c == code;
    return n;
  }
  kvp::HWND parent_ = nullptr;
  std::vector<std::uint32_t> notes_;
  kvp::LRESULT refuse_ = 0;
  int backgrounds_ = 0;
  std::vector<kvp::HBITMAP> bitmaps_;
};

// The window's pixels in the rectangle, row by row, or column by column.
inline std::vector<kvp::COLORREF> pixels(kvp::HWND w, const gdi::Rect& r, bool transposed) {
  std::vector<kvp::COLORREF> out;
  kvp::HDC dc = gdi::get_dc(w);
  if (!transposed) {
    for (std::int32_t y = r.top; y < r.bottom; ++y)
      for (std::int32_t x = r.left; x < r.right; ++x) out.push_back(gdi::get_pixel(dc, x, y));
  } else {
    for (std::int32_t x = r.left; x < r.right; ++x)
      for (std::int32_t y = r.top; y < r.bottom; ++y) out.push_back(gdi::get_pixel(dc, x, y));
  }
  gdi::release_dc(w, dc);
  return out;
}

}  // namespace kvshared::tabcontrol::testing
