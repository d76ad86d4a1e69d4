#include "base/controls/tabcontrol/tabcontrol.h"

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

namespace usr = kvp::usr;
namespace gdi = kvp::gdi;

class TabControl : public kvp::testing::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    usr::WindowClass wc{};
    for (auto [name, reg] : {std::pair{u"KVTabControl32_100", &kvshared::tabcontrol::KVTabControl_Register},
                             std::pair{u"KVTooltips16_100", &kvshared::tooltip::KVTooltip_Register}}) {
      if (!usr::get_class_info(nullptr, name, &wc)) {
        ASSERT_TRUE(reg());
      }
    }
    kvp::testing::register_test_class(u"TabParent", kvp::testing::handler_proc);
    parent_ = usr::create_window(0, u"TabParent", u"", kvp::WS_OVERLAPPED | kvp::WS_VISIBLE, 0, 0, 500, 500, nullptr,
                                 nullptr, nullptr, nullptr);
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
    usr::destroy_window(parent_);
    WindowTest::TearDown();
  }
  kvp::HWND make(std::uint32_t style, std::int32_t width = 304, std::int32_t height = 200, std::uint32_t options = 0) {
    kvp::HWND w = usr::create_window(0, u"KVTabControl32_100", u"", kvp::WS_CHILD | kvp::WS_VISIBLE | style, 0, 0,
                                     width, height, parent_, reinterpret_cast<kvp::HMENU>(3), nullptr, nullptr);
    if (w && options) usr::send_message(w, KVTCM_SETOPTIONS, 0, static_cast<kvp::LPARAM>(options));
    return w;
  }
  kvp::LRESULT send(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, const void* lp = nullptr) {
    return usr::send_message(w, m, wp, reinterpret_cast<kvp::LPARAM>(lp));
  }
  void add_text(kvp::HWND w, const char16_t* text, std::int32_t at = -1) {
    KVTabItemInfo it{};
    it.mask = TCIF_TEXT;
    it.pszText = const_cast<char16_t*>(text);
    send(w, TCM_INSERTITEMW, at < 0 ? static_cast<kvp::WPARAM>(send(w, TCM_GETITEMCOUNT, 0)) : at, &it);
  }
  // A tab showing only a picture of the given width: its length is the width + 12.
  void add_picture(kvp::HWND w, std::int32_t width, std::int32_t height = 10) {
    kvp::HDC screen = gdi::get_dc(nullptr);
    kvp::HBITMAP b = gdi::create_compatible_bitmap(screen, width, height);
    gdi::release_dc(nullptr, screen);
    bitmaps_.push_back(b);
    KVTabItemInfo it{};
    it.mask = KVTCIF_PICTURE;
    it.picture = b;
    send(w, TCM_INSERTITEMW, static_cast<kvp::WPARAM>(send(w, TCM_GETITEMCOUNT, 0)), &it);
  }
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

std::vector<kvp::COLORREF> pixels(kvp::HWND w, const gdi::Rect& r, bool transposed) {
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
