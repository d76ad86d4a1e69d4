#include "base/controls/tabcontrol/tabcontrol.h"
#include "base/controls/tabcontrol/tabcontrol_fixture.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/controls/imagelist/imagelist.h"
#include "base/controls/tooltip/tooltip.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/windowdc.h"
#include "platform/user/input.h"
#include "platform/user/paint.h"
#include "platform/user/testing/testing.h"

namespace {

using kvshared::tabcontrol::testing::pixels;
using kvshared::tabcontrol::testing::TabControl;
namespace usr = kvp::usr;
namespace gdi = kvp::gdi;


TEST_F(TabControl, OptionsSelectionAndItems) {
  kvp::HWND t = make(0);
  ASSERT_NE(t, nullptr);
  // The low bits go into the style, whose high bits stay.
  send(t, KVTCM_SETOPTIONS, 0, reinterpret_cast<const void*>(static_cast<std::uintptr_t>(KVTCO_BOTTOM | TCS_MULTILINE)));
  const auto style = static_cast<std::uint32_t>(usr::get_window_long(t, kvp::GWL_STYLE));
  EXPECT_EQ(style & 0xFFFFu, TCS_MULTILINE);
  EXPECT_EQ(style & 0xFFFF0000u, kvp::WS_CHILD | kvp::WS_VISIBLE);
  for (const char16_t* s : {u"one", u"two", u"three"}) add_text(t, s);

  EXPECT_EQ(send(t, TCM_SETCURSEL, 0), -1);
  notes_.clear();
  EXPECT_EQ(send(t, TCM_SETCURSEL, 0), 0);  // already selected: nothing happens
  EXPECT_TRUE(notes_.empty());
  add_text(t, u"zero", 0);
  EXPECT_EQ(send(t, TCM_GETCURSEL, 0), 1);  // the selection moved up with its tab
  EXPECT_EQ(send(t, TCM_SETCURFOCUS, 2), 1);
  EXPECT_EQ(send(t, TCM_GETCURFOCUS, 0), 2);
  EXPECT_EQ(send(t, TCM_GETCURSEL, 0), 2);
  EXPECT_EQ(send(t, TCM_SETCURSEL, static_cast<kvp::WPARAM>(-1)), 2);
  EXPECT_EQ(send(t, TCM_GETCURSEL, 0), -1);
  EXPECT_EQ(send(t, TCM_SETCURSEL, 9), -1);

  EXPECT_EQ(send(t, TCM_SETITEMSIZE, 0, reinterpret_cast<const void*>(std::uintptr_t{0x00140030})), 0);
  EXPECT_EQ(send(t, TCM_SETITEMSIZE, 0, reinterpret_cast<const void*>(std::uintptr_t{0x00100020})), 0x00140030);

  // A capacity of 0 or less copies nothing; a short one copies what fits.
  char16_t buf[4] = {u'x', u'x', u'x', u'x'};
  KVTabItemInfo get{};
  get.mask = TCIF_TEXT;
  get.pszText = buf;
  get.cchTextMax = 0;
  EXPECT_EQ(send(t, TCM_GETITEMW, 1, &get), 1);
  EXPECT_EQ(buf[0], u'x');
  get.cchTextMax = -5;
  EXPECT_EQ(send(t, TCM_GETITEMW, 1, &get), 1);
  EXPECT_EQ(buf[0], u'x');
  get.cchTextMax = 3;
  EXPECT_EQ(send(t, TCM_GETITEMW, 1, &get), 1);
  EXPECT_EQ(std::u16string(buf), u"on");
  EXPECT_EQ(send(t, TCM_GETITEMW, 7, &get), 0);
  EXPECT_EQ(send(t, TCM_GETITEMW, 1, nullptr), 0);
}

TEST_F(TabControl, KeyboardAndClicksRespectRefusalsAndDisabledTabs) {
  kvp::HWND t = make(0);
  for (const char16_t* s : {u"a", u"b", u"c"}) add_text(t, s);
  KVTabItemInfo off{};
  off.mask = KVTCIF_DISABLED;
  off.disabled = 1;
  send(t, TCM_SETITEMW, 0, &off);
  usr::send_message(t, kvp::WM_KEYDOWN, kvp::VK_LEFT, 0);
  EXPECT_EQ(send(t, TCM_GETCURSEL, 0), -1);  // Left without a selection: nothing
  usr::send_message(t, kvp::WM_KEYDOWN, kvp::VK_RIGHT, 0);
  EXPECT_EQ(send(t, TCM_GETCURSEL, 0), 1);  // the first enabled tab
  struct Case {
    kvp::LRESULT answer;
    std::int32_t expected;
  } cases[] = {{1, 1}, {2, 2}};  // only exactly 1 refuses
  for (const Case& c : cases) {
    refuse_ = c.answer;
    usr::send_message(t, kvp::WM_KEYDOWN, kvp::VK_RIGHT, 0);
    EXPECT_EQ(send(t, TCM_GETCURSEL, 0), c.expected) << c.answer;
  }
  refuse_ = 0;
  notes_.clear();
  const gdi::Rect r0 = rect(t, 0);
  const kvp::LPARAM at = ((r0.top + 3) << 16) | (r0.left + 5);
  usr::send_message(t, kvp::WM_LBUTTONDOWN, kvp::MK_LBUTTON, at);
  usr::send_message(t, kvp::WM_LBUTTONUP, 0, at);
  EXPECT_EQ(send(t, TCM_GETCURSEL, 0), 2);
  EXPECT_EQ(count(TCN_SELCHANGING), 0u);
  EXPECT_NE(usr::get_focus(), t);
  EXPECT_EQ(count(kvp::NM_CLICK), 1u);
  EXPECT_EQ(count(TCN_KEYDOWN), 0u);
}

TEST_F(TabControl, TipsOptionAloneCreatesTheTooltip) {
  kvp::HWND plain = make(0);
  EXPECT_EQ(send(plain, TCM_GETTOOLTIPS, 0), 0);
  kvp::HWND tips = make(0, 304, 200, KVTCO_TIPS);
  EXPECT_NE(send(tips, TCM_GETTOOLTIPS, 0), 0);
}

TEST_F(TabControl, LayoutRowsAndStretching) {
  // One row of 50, 60 and 71 at L = 300: each gets 39 more and the last the rest.
  kvp::HWND one = make(0);
  for (int w : {38, 48, 59}) add_picture(one, w);
  std::vector<std::int32_t> lengths;
  for (int i = 0; i < 3; ++i) lengths.push_back(rect(one, i).right - rect(one, i).left);
  EXPECT_EQ(lengths, (std::vector<std::int32_t>{89, 99, 112}));
  EXPECT_EQ(rect(one, 0).left, 2);

  // Ragged: a first tab longer than L starts row 1.
  kvp::HWND ragged = make(TCS_MULTILINE | TCS_RAGGEDRIGHT);
  add_picture(ragged, 320);
  EXPECT_EQ(send(ragged, TCM_GETROWCOUNT, 0), 2);

  // Seven tabs of 90 need three rows, spread 3, 3, 1; the selected row lies next to the page.
  kvp::HWND seven = make(TCS_MULTILINE);
  for (int i = 0; i < 7; ++i) add_picture(seven, 78);
  ASSERT_EQ(send(seven, TCM_GETROWCOUNT, 0), 3);
  std::map<std::int32_t, int> perRow;
  for (int i = 0; i < 7; ++i) ++perRow[rect(seven, i).top];
  std::vector<int> sizes;
  for (auto& [top, n] : perRow) sizes.push_back(n);
  std::sort(sizes.begin(), sizes.end());
  EXPECT_EQ(sizes, (std::vector<int>{1, 3, 3}));
  send(seven, TCM_SETCURSEL, 0);
  const std::int32_t inner = rect(seven, 0).top;
  const std::int32_t outerBefore = rect(seven, 6).top;
  EXPECT_LT(outerBefore, inner);
  send(seven, TCM_SETCURSEL, 6);
  EXPECT_EQ(rect(seven, 6).top, inner);  // the outer row moved next to the page
  EXPECT_LT(rect(seven, 0).top, inner);
}

TEST_F(TabControl, TransparentBackgroundAsksTheParentAtEveryPaint) {
  kvp::HWND t = make(0);
  add_text(t, u"a");
  send(t, KVTCM_SETBKCOLOR, 0, reinterpret_cast<const void*>(std::uintptr_t{KVTC_TRANSPARENT}));
  for (int i = 1; i <= 2; ++i) {
    usr::invalidate_rect(t, nullptr, true);
    usr::update_window(t);
    EXPECT_EQ(backgrounds_, i);
  }
}


TEST_F(TabControl, LeftTabsAreTheTopTabsTransposed) {
  kvp::HWND top = make(0, 200, 200);
  kvp::HWND left = make(0, 200, 200, KVTCO_LEFT);
  usr::set_window_pos(left, nullptr, 250, 0, 0, 0, kvp::SWP_NOSIZE | kvp::SWP_NOZORDER);  // apart: the two share a surface
  for (kvp::HWND w : {top, left}) {
    const KVTabItemInfo empty{};  // tabs without content
    send(w, TCM_INSERTITEMW, 0, &empty);
    send(w, TCM_INSERTITEMW, 1, &empty);
    send(w, TCM_SETCURSEL, 1);
    usr::invalidate_rect(w, nullptr, true);
    usr::update_window(w);
  }
  // The strip with both tabs and the page edge under them.
  const gdi::Rect t{0, 0, 196, 20}, l{0, 0, 20, 196};
  const auto a = pixels(top, t, false), b = pixels(left, l, true);
  ASSERT_EQ(a.size(), b.size());
  int shown = 0;
  for (std::size_t i = 0; i < a.size() && shown < 10; ++i) {
    if (a[i] != b[i]) {
      ADD_FAILURE() << "frame x " << i % 196 << " y " << i / 196 << ": " << std::hex << a[i] << " vs " << b[i];
      ++shown;
    }
  }
}

TEST_F(TabControl, DisabledImageIsGrey) {
  kvp::HWND t = make(0);
  HKVIMAGELIST list = KVImageList_Create(4, 4, 0x18, 1, 0);  // ILC_COLOR24
  kvp::HDC screen = gdi::get_dc(nullptr);
  kvp::HBITMAP b = gdi::create_compatible_bitmap(screen, 4, 4);
  kvp::HDC mem = gdi::create_compatible_dc(screen);
  gdi::release_dc(nullptr, screen);
  kvp::HGDIOBJ old = gdi::select_object(mem, b);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) gdi::set_pixel(mem, x, y, 0x204080);  // r 0x80, g 0x40, b 0x20
  gdi::select_object(mem, old);
  gdi::delete_dc(mem);
  ASSERT_EQ(KVImageList_Add(list, b, nullptr), 0);
  gdi::delete_object(b);
  send(t, TCM_SETIMAGELIST, 0, list);  // the control owns it now
  KVTabItemInfo it{};
  it.mask = TCIF_IMAGE | KVTCIF_DISABLED;
  it.iImage = 0;
  it.disabled = 1;
  send(t, TCM_INSERTITEMW, 0, &it);
  usr::invalidate_rect(t, nullptr, true);
  usr::update_window(t);
  const gdi::Rect r = rect(t, 0);
  const std::int32_t cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
  kvp::HDC dc = gdi::get_dc(t);
  const kvp::COLORREF c = gdi::get_pixel(dc, cx, cy);
  gdi::release_dc(t, dc);
  const std::uint32_t grey = (38 * 0x80 + 75 * 0x40 + 15 * 0x20) / 128;
  EXPECT_EQ(c, grey | (grey << 8) | (grey << 16));
}

}  // namespace

namespace {

TEST_F(TabControl, DisabledBitmapIsEmbossed) {
  kvp::HWND t = make(0);
  // Button face with a black 2 x 2 square at (2, 2).
  const kvp::COLORREF face = gdi::get_sys_color(kvp::COLOR_BTNFACE);
  kvp::HDC screen = gdi::get_dc(nullptr);
  kvp::HBITMAP b = gdi::create_compatible_bitmap(screen, 6, 6);
  kvp::HDC mem = gdi::create_compatible_dc(screen);
  gdi::release_dc(nullptr, screen);
  kvp::HGDIOBJ old = gdi::select_object(mem, b);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) gdi::set_pixel(mem, x, y, x >= 2 && x < 4 && y >= 2 && y < 4 ? 0 : face);
  gdi::select_object(mem, old);
  gdi::delete_dc(mem);
  bitmaps_.push_back(b);
  KVTabItemInfo it{};
  it.mask = KVTCIF_PICTURE | KVTCIF_DISABLED;
  it.picture = b;
  it.disabled = 1;
  send(t, TCM_INSERTITEMW, 0, &it);
  usr::invalidate_rect(t, nullptr, true);
  usr::update_window(t);
  // The lighter and darker companions of the tab colour.
  const auto up = [](std::uint32_t v) { return v > 190 ? 255u : v + 64; };
  const auto down = [](std::uint32_t v) { return v <= 64 ? 0u : v - 64; };
  const kvp::COLORREF light = kvp::rgb(up(kvp::get_r(face)), up(kvp::get_g(face)), up(kvp::get_b(face)));
  const kvp::COLORREF dark = kvp::rgb(down(kvp::get_r(face)), down(kvp::get_g(face)), down(kvp::get_b(face)));
  const gdi::Rect r = rect(t, 0);
  kvp::HDC dc = gdi::get_dc(t);
  int x0 = 1 << 20, y0 = 1 << 20, x1 = -1, y1 = -1, black = 0;
  // Inside the tab's outline.
  for (int y = r.top + 4; y < r.bottom - 2; ++y) {
    for (int x = r.left + 4; x < r.right - 4; ++x) {
      const kvp::COLORREF c = gdi::get_pixel(dc, x, y);
      black += c == 0;
      if (c != dark) continue;
      x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
  }
  EXPECT_EQ(black, 0) << "the picture itself is not drawn";
  EXPECT_EQ(x1 - x0, 1) << "the square, in the darker colour";
  EXPECT_EQ(y1 - y0, 1);
  EXPECT_EQ(gdi::get_pixel(dc, x1 + 1, y1 + 1), light) << "and one pixel right and down in the lighter one";
  EXPECT_EQ(gdi::get_pixel(dc, x0 - 1, y0), face) << "button face stays the tab's";
  gdi::release_dc(t, dc);
}

}  // namespace

namespace {

TEST_F(TabControl, SecondSideTabsAreBottomTabs) {
  kvp::HWND bottom = make(0, 200, 120, KVTCO_BOTTOM);
  kvp::HWND both = make(0, 200, 120, KVTCO_TOPBOTTOM);
  usr::set_window_pos(both, nullptr, 250, 0, 0, 0, kvp::SWP_NOSIZE | kvp::SWP_NOZORDER);
  for (kvp::HWND w : {bottom, both}) {
    add_text(w, u"first");
    add_text(w, u"second");
    send(w, TCM_SETCURSEL, 0);  // the second tab goes to the second side of the two-sided control
    usr::invalidate_rect(w, nullptr, true);
    usr::update_window(w);
  }
  const gdi::Rect a = rect(bottom, 1), b = rect(both, 1);
  ASSERT_EQ(a.left, b.left);
  ASSERT_EQ(a.top, b.top);
  ASSERT_EQ(a.bottom, b.bottom);
  // Clear of the selected tab's growth, which only the bottom control has beside it.
  const gdi::Rect area{a.left + 3, a.top - 2, a.right, a.bottom};
  EXPECT_EQ(pixels(bottom, area, false), pixels(both, area, false));
}

}  // namespace

namespace {

TEST_F(TabControl, TwoSidedRowsGetTheirBands) {
  // Six 92-pixel tabs in three rows of two; the selected row 1 stays on the
  // first side with row 0 outside it, row 2 goes to the second side.
  kvp::HWND t = make(0, 200, 200, KVTCO_TOPBOTTOM | TCS_MULTILINE);
  for (int i = 0; i < 6; ++i) add_picture(t, 80);
  send(t, TCM_SETCURSEL, 2);
  ASSERT_EQ(send(t, TCM_GETROWCOUNT, 0), 3);
  usr::invalidate_rect(t, nullptr, true);
  usr::update_window(t);
  const kvp::COLORREF back = gdi::get_sys_color(kvp::COLOR_BTNFACE);
  kvp::HDC dc = gdi::get_dc(t);
  // T = 18: row 0's band starts at 20 on the first side, row 2's ends at 180 on the second.
  EXPECT_NE(gdi::get_pixel(dc, 50, 20), back) << "the band's outer line above row 0";
  EXPECT_NE(gdi::get_pixel(dc, 50, 179), back) << "the band's outer line below row 2";
  gdi::release_dc(t, dc);
}

}  // namespace
