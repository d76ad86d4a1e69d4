/*
 * Drives a header window with messages and checks its answers, the notifications its parent
 * receives and the pixels it paints. A fixture creates the parent, whose handler logs each
 * WM_NOTIFY and answers from a table of vetoes; tests fill that table, send mouse messages and
 * compare the log with the expected order of codes. The log is shared state, so it is cleared once
 * a header has been created and before the messages under test. The abbreviation test calls the
 * text function directly instead, and the painting test puts its own handler in place of the
 * logging one.
 */
#include "base/controls/listview/header.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/controls/kvcontrols.h"
#include "platform/gdi/icons.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/text.h"
#include "platform/gdi/windowdc.h"
#include "platform/kernel/kernel.h"
#include "platform/ui/input.h"
#include "platform/user/input.h"
#include "platform/user/paint.h"
#include "platform/user/testing/testing.h"

namespace {

namespace gdi = kvp::gdi;
namespace usr = kvp::usr;

// The values are copied out during the notification, since the records that lParam points to
// belong to the sender and may be gone once it returns.
struct Note {
  std::uint32_t code;
  std::int32_t item;
  std::int32_t width;  // -1 without an item record
  std::int32_t button;
};

class Header : public kvp::testing::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    kvp::testing::register_test_class(u"HeaderParent", kvp::testing::handler_proc);
    parent_ = usr::create_window(0, u"HeaderParent", u"", kvp::WS_OVERLAPPED, 0, 0, 400, 100, nullptr, nullptr,
                                 nullptr, nullptr);
    // The handler keeps a pointer to the fixture, and it logs a notification before looking up its
    // veto, so a refused one still appears in codes().
    kvp::testing::set_window_handler(parent_, [this](kvp::HWND, std::uint32_t m, kvp::WPARAM,
                                                     kvp::LPARAM lp) -> std::optional<kvp::LRESULT> {
      if (m != kvp::WM_NOTIFY) return std::nullopt;
      const auto* h = reinterpret_cast<const kvp::NmHdr*>(lp);
      Note n{h->code, -1, -1, 0};
      // Notification codes are negative numbers stored unsigned, so the range is tested as signed.
      // Codes from -328 to -320 are read as the longer NmHeader; with a plain NmHdr that cast
      // would read past the end, so for other codes item and width stay -1.
      if (static_cast<std::int32_t>(h->code) <= -320 && static_cast<std::int32_t>(h->code) >= -328) {
        const auto* nm = reinterpret_cast<const kvp::NmHeader*>(lp);
        n.item = nm->iItem;
        n.button = nm->iButton;
        if (nm->pitem) n.width = nm->pitem->cxy;
      }
      notes_.push_back(n);
      const auto veto = vetoes_.find(h->code);
      return veto == vetoes_.end() ? 0 : veto->second;
    });
  }
  void TearDown() override {
    // The handler uses notes_ and vetoes_, so the window is destroyed while the fixture still
    // holds them; its child headers go with it.
    usr::destroy_window(parent_);
    WindowTest::TearDown();
  }
  // Adds the columns in the order given. With {50, 0, 40} items 0 to 2 end at x 50, 50 and 90.
  kvp::HWND make(std::uint32_t style, std::vector<std::int32_t> widths) {
    kvp::HWND h = usr::create_window(0, u"KVHeader32_100", u"", kvp::WS_CHILD | kvp::WS_VISIBLE | style, 0, 0, 300, 24,
                                     parent_, reinterpret_cast<kvp::HMENU>(5), nullptr, nullptr);
    for (std::int32_t w : widths) {
      kvp::HdItem it{};
      it.mask = kvp::HDI_WIDTH | kvp::HDI_TEXT;
      it.cxy = w;
      it.pszText = const_cast<char16_t*>(u"Column");
      usr::send_message(h, kvp::HDM_INSERTITEMW, 99, reinterpret_cast<kvp::LPARAM>(&it));
    }
    return h;
  }
  // Packs a client point as a mouse message does. x is cut to 16 bits so that a negative value
  // leaves y alone: (-20, 5) becomes 0x5FFEC.
  static kvp::LPARAM at(std::int32_t x, std::int32_t y) {
    return static_cast<kvp::LPARAM>((static_cast<std::uint32_t>(y) << 16) | static_cast<std::uint16_t>(x));
  }
  std::int32_t width_of(kvp::HWND h, std::int32_t i) {
    kvp::HdItem it{};
    it.mask = kvp::HDI_WIDTH;
    usr::send_message(h, kvp::HDM_GETITEMW, static_cast<kvp::WPARAM>(i), reinterpret_cast<kvp::LPARAM>(&it));
    return it.cxy;
  }
  std::vector<std::uint32_t> codes() const {
    std::vector<std::uint32_t> c;
    for (const Note& n : notes_) c.push_back(n.code);
    return c;
  }
  kvp::HWND parent_ = nullptr;
  std::vector<Note> notes_;
  // Answer by notification code; a nonzero value refuses the step that was announced.
  std::map<std::uint32_t, kvp::LRESULT> vetoes_;
};

TEST_F(Header, RegistrationItemsAndTheirFields) {
  usr::WindowClass wc{};
  ASSERT_TRUE(usr::get_class_info(nullptr, u"KVHeader32_100", &wc));
  EXPECT_EQ(wc.proc, &KVHeaderProc);
  EXPECT_EQ(wc.style, 0x4009u);

  kvp::HWND h = make(0, {});
  kvp::HdItem it{};
  it.mask = kvp::HDI_LPARAM;
  it.lParam = 7;
  EXPECT_EQ(usr::send_message(h, kvp::HDM_INSERTITEMW, 0, reinterpret_cast<kvp::LPARAM>(&it)), 0);
  EXPECT_EQ(width_of(h, 0), 10);  // no width given
  EXPECT_EQ(usr::send_message(h, kvp::HDM_INSERTITEMW, 40, reinterpret_cast<kvp::LPARAM>(&it)), 1);  // appended
  EXPECT_EQ(usr::send_message(h, kvp::HDM_INSERTITEMW, static_cast<kvp::WPARAM>(-1), reinterpret_cast<kvp::LPARAM>(&it)), -1);
  EXPECT_EQ(usr::send_message(h, kvp::HDM_GETITEMCOUNT, 0, 0), 2);

  kvp::HdItem text{};
  // Only the text is in the mask, so the lParam of 7 must survive this call; the loop below checks
  // it.
  text.mask = kvp::HDI_TEXT;
  text.pszText = const_cast<char16_t*>(u"Name");
  EXPECT_EQ(usr::send_message(h, kvp::HDM_SETITEMW, 1, reinterpret_cast<kvp::LPARAM>(&text)), 1);
  EXPECT_EQ(usr::send_message(h, kvp::HDM_SETITEMW, 2, reinterpret_cast<kvp::LPARAM>(&text)), 0);
  char16_t buf[8];
  // The size counts the terminator, so 3 leaves room for two characters and 1 for none.
  struct Copy {
    std::int32_t size;
    std::u16string want;
  } copies[] = {{8, u"Name"}, {3, u"Na"}, {1, u""}, {0, u"zzz"}, {-4, u"zzz"}};  // no room: nothing written
  for (const Copy& c : copies) {
    // An untouched buffer reads as "zzz", which tells a call that wrote nothing from one that
    // wrote an empty string.
    std::fill(buf, buf + 8, u'z');
    buf[3] = 0;
    kvp::HdItem out{};
    out.mask = kvp::HDI_TEXT | kvp::HDI_LPARAM;
    out.pszText = buf;
    out.cchTextMax = c.size;
    EXPECT_EQ(usr::send_message(h, kvp::HDM_GETITEMW, 1, reinterpret_cast<kvp::LPARAM>(&out)), 1);
    EXPECT_EQ(std::u16string(buf), c.want) << c.size;
    EXPECT_EQ(out.lParam, 7);
  }
  EXPECT_EQ(usr::send_message(h, kvp::HDM_DELETEITEM, 0, 0), 1);
  EXPECT_EQ(usr::send_message(h, kvp::HDM_DELETEITEM, 5, 0), 0);
  EXPECT_EQ(usr::send_message(h, kvp::HDM_GETITEMCOUNT, 0, 0), 1);

  // The layout asks for the font's height plus 4 and leaves the rectangle alone.
  gdi::Rect r{5, 6, 205, 106};
  usr::WindowPos pos{};
  kvp::HdLayout layout{&r, &pos};
  EXPECT_EQ(usr::send_message(h, kvp::HDM_LAYOUT, 0, reinterpret_cast<kvp::LPARAM>(&layout)), 1);
  kvp::HDC dc = gdi::get_dc(h);
  gdi::select_object(dc, reinterpret_cast<kvp::HGDIOBJ>(usr::send_message(h, kvp::WM_GETFONT, 0, 0)));
  gdi::TextMetric tm{};
  gdi::get_text_metrics(dc, &tm);
  gdi::release_dc(h, dc);
  EXPECT_EQ(pos.cy, tm.tmHeight + 4);
  EXPECT_EQ(pos.x, 5);
  EXPECT_EQ(pos.cx, 200);
  EXPECT_EQ(pos.flags, 0x14u);
  EXPECT_EQ(r.bottom, 106);
}

TEST_F(Header, HitTestsAndTheDividerCursors) {
  kvp::HWND h = make(0, {50, 0, 40});  // item 1 has no width: its divider opens right of x 50
  // Item 0 covers x 0 to 50, item 1 is empty at 50 and item 2 runs to 90. So 51 opens item 1, 60
  // is far enough away to be item 2, and 200 is inside the window but past the last item. The
  // point (300, 30) is outside on two sides and gets both flags.
  struct Case {
    std::int32_t x, y;
    std::uint32_t flags;
    std::int32_t item;
  } cases[] = {
      {10, 5, kvp::HHT_ONHEADER, 0},  {47, 5, kvp::HHT_ONDIVIDER, 0},  // 3 pixels left of the edge: the divider
      {51, 5, kvp::HHT_ONDIVOPEN, 1}, {60, 5, kvp::HHT_ONHEADER, 2},
      {200, 5, kvp::HHT_NOWHERE, -1}, {-1, 5, kvp::HHT_TOLEFT, -1},
      {300, 30, kvp::HHT_TORIGHT | kvp::HHT_BELOW, -1},
  };
  for (const Case& c : cases) {
    kvp::HdHitTestInfo info{{c.x, c.y}, 0, 0};
    EXPECT_EQ(usr::send_message(h, kvp::HDM_HITTEST, 0, reinterpret_cast<kvp::LPARAM>(&info)), c.item) << c.x;
    EXPECT_EQ(info.flags, c.flags) << c.x;
  }
  static const int anchor = 0;
  // The address of a static in this binary finds the module whose cursor resources are loaded; the
  // numeric resource ids travel in the name pointer.
  const kvp::HMODULE module = kvp::kernel::module_of(&anchor);
  const auto open = gdi::load_cursor(module, reinterpret_cast<const char16_t*>(std::uintptr_t{12001}));
  const auto divider = gdi::load_cursor(module, reinterpret_cast<const char16_t*>(std::uintptr_t{12000}));
  ASSERT_NE(open, nullptr);
  ASSERT_NE(divider, nullptr);
  usr::show_window(parent_, kvp::SW_SHOW);
  for (auto [x, want] : {std::pair{52, open}, std::pair{47, divider}}) {
    usr::Point p{x, 5};
    usr::client_to_screen(h, &p);
    // WM_SETCURSOR carries no coordinates, so the pointer itself has to be over the spot first, in
    // screen coordinates.
    kvp::testing::move_to(p.x, p.y);
    EXPECT_EQ(usr::send_message(h, kvp::WM_SETCURSOR, reinterpret_cast<kvp::WPARAM>(h), kvp::HTCLIENT), 1);
    EXPECT_EQ(kvp::usr::get_cursor(), want) << x;
  }
}

TEST_F(Header, TrackingDividersAndVetoes) {
  // Item 0 ends at x 50, so presses at 47 and 52 both grab its divider. The new width is the
  // pointer's x less the item's left edge: a release at 80 gives 80, not 50 + 33, and a release at
  // -20 stops at 0.
  struct Case {
    const char* label;
    std::uint32_t vetoed;  // a notification answered nonzero, or 0
    std::int32_t pressX, releaseX;
    std::int32_t width;    // item 0 afterwards
    std::vector<std::uint32_t> codes;
  } cases[] = {
      {"resize", 0, 47, 80, 80,
       {kvp::HDN_BEGINTRACKW, kvp::HDN_TRACKW, kvp::HDN_ENDTRACKW, kvp::HDN_ITEMCHANGINGW, kvp::HDN_ITEMCHANGEDW,
        kvp::NM_CLICK}},
      {"left of the item", 0, 52, -20, 0,
       {kvp::HDN_BEGINTRACKW, kvp::HDN_TRACKW, kvp::HDN_ENDTRACKW, kvp::HDN_ITEMCHANGINGW, kvp::HDN_ITEMCHANGEDW,
        kvp::NM_CLICK}},
      {"begin vetoed", kvp::HDN_BEGINTRACKW, 47, 80, 50, {kvp::HDN_BEGINTRACKW, kvp::NM_CLICK}},
      {"change vetoed", kvp::HDN_ITEMCHANGINGW, 47, 80, 50,
       {kvp::HDN_BEGINTRACKW, kvp::HDN_TRACKW, kvp::HDN_ENDTRACKW, kvp::HDN_ITEMCHANGINGW, kvp::NM_CLICK}},
  };
  for (const Case& c : cases) {
    kvp::HWND h = make(0, {50, 60});
    notes_.clear();
    vetoes_.clear();
    if (c.vetoed) vetoes_[c.vetoed] = 1;
    usr::send_message(h, kvp::WM_LBUTTONDOWN, kvp::MK_LBUTTON, at(c.pressX, 5));
    EXPECT_EQ(kvp::usr::get_capture() == h, c.vetoed != kvp::HDN_BEGINTRACKW) << c.label;
    usr::send_message(h, kvp::WM_MOUSEMOVE, kvp::MK_LBUTTON, at(c.releaseX, 5));
    usr::send_message(h, kvp::WM_LBUTTONUP, 0, at(c.releaseX, 5));
    EXPECT_EQ(codes(), c.codes) << c.label;
    EXPECT_EQ(width_of(h, 0), c.width) << c.label;
    EXPECT_EQ(notes_.front().item, 0) << c.label;  // 3 pixels left of item 0's edge tracks item 0
    // The case with the begin refused logs two codes and has no end-of-track note. In the others
    // note 2 is HDN_ENDTRACKW, which carries the proposed width: 80 even where the change is
    // refused and the item stays at 50.
    if (c.codes.size() > 2) {
      EXPECT_EQ(notes_[2].width, c.width == 50 ? 80 : c.width) << c.label;
    }
    usr::destroy_window(h);
  }
}

TEST_F(Header, CaptionPressesAndDoubleClicks) {
  // Without HDS_BUTTONS a caption press gives only NM_CLICK.
  kvp::HWND flat = make(0, {50, 60});
  notes_.clear();
  usr::send_message(flat, kvp::WM_LBUTTONDOWN, kvp::MK_LBUTTON, at(20, 5));
  usr::send_message(flat, kvp::WM_LBUTTONUP, 0, at(20, 5));
  EXPECT_EQ(codes(), (std::vector<std::uint32_t>{kvp::NM_CLICK}));

  kvp::HWND buttons = make(kvp::HDS_BUTTONS, {50, 60});
  notes_.clear();
  usr::send_message(buttons, kvp::WM_RBUTTONDOWN, kvp::MK_RBUTTON, at(70, 5));
  EXPECT_EQ(kvp::usr::get_capture(), buttons);
  usr::send_message(buttons, kvp::WM_RBUTTONUP, 0, at(250, 5));  // released elsewhere: still a click
  EXPECT_EQ(codes(), (std::vector<std::uint32_t>{kvp::HDN_ITEMCLICKW, kvp::NM_RCLICK}));
  EXPECT_EQ(notes_[0].item, 1);
  EXPECT_EQ(notes_[0].button, 1);
  notes_.clear();
  // x 48 is within the divider of item 0 and x 20 on its caption. Each double click sends the
  // general NM_DBLCLK first and then the code for the part that was hit.
  usr::send_message(buttons, kvp::WM_LBUTTONDBLCLK, 0, at(48, 5));
  usr::send_message(buttons, kvp::WM_LBUTTONDBLCLK, 0, at(20, 5));
  EXPECT_EQ(codes(), (std::vector<std::uint32_t>{kvp::NM_DBLCLK, kvp::HDN_DIVIDERDBLCLICKW, kvp::NM_DBLCLK,
                                                 kvp::HDN_ITEMDBLCLICKW}));
}

TEST_F(Header, CaptionsAreAbbreviatedToTheirWidth) {
  kvp::HWND h = make(0, {});
  kvp::HDC dc = gdi::get_dc(h);
  const std::u16string text = u"A rather long caption";
  gdi::Size whole{}, dots{};
  gdi::get_text_extent_point32(dc, text.c_str(), static_cast<int>(text.size()), &whole);
  gdi::get_text_extent_point32(dc, u"...", 3, &dots);
  struct Case {
    std::int32_t width;
  } cases[] = {{whole.cx}, {whole.cx - 1}, {whole.cx / 2}, {dots.cx + 2}, {1}};
  for (const Case& c : cases) {
    const std::u16string got = kvshared::listview::abbreviate(dc, text, c.width, 260);
    if (c.width >= whole.cx) {
      EXPECT_EQ(got, text);
      continue;
    }
    // A column too narrow for anything still yields one character and the dots, so the fit is
    // tested below only when more than one character was kept.
    ASSERT_GE(got.size(), 4u) << c.width;  // at least one character and "..."
    EXPECT_EQ(got.substr(got.size() - 3), u"...");
    const std::u16string kept = got.substr(0, got.size() - 3);
    EXPECT_EQ(text.compare(0, kept.size(), kept), 0);
    gdi::Size s{};
    gdi::get_text_extent_point32(dc, got.c_str(), static_cast<int>(got.size()), &s);
    if (kept.size() > 1) {
      EXPECT_LE(s.cx, c.width) << c.width;
    }
  }
  // With width to spare the limit of 4 decides: three characters and the terminator, and no dots.
  EXPECT_EQ(kvshared::listview::abbreviate(dc, u"abcdef", 1000, 4), u"abc");  // cut to the buffer
  gdi::release_dc(h, dc);
}

TEST_F(Header, PaintingCaptionsAndOwnerDrawnItems) {
  usr::show_window(parent_, kvp::SW_SHOW);
  kvp::HWND h = make(kvp::HDS_BUTTONS, {80, 80});
  kvp::HdItem owner{};
  owner.mask = kvp::HDI_FORMAT | kvp::HDI_LPARAM;
  owner.fmt = kvp::HDF_OWNERDRAW;
  owner.lParam = 42;
  usr::send_message(h, kvp::HDM_SETITEMW, 1, reinterpret_cast<kvp::LPARAM>(&owner));
  std::vector<kvp::DrawItemStruct> drawn;
  kvp::testing::set_window_handler(parent_, [&](kvp::HWND, std::uint32_t m, kvp::WPARAM,
                                                kvp::LPARAM lp) -> std::optional<kvp::LRESULT> {
    if (m == kvp::WM_DRAWITEM) drawn.push_back(*reinterpret_cast<const kvp::DrawItemStruct*>(lp));
    return std::nullopt;
  });
  usr::invalidate_rect(h, nullptr, true);
  // Painting happens inside this call, so the draw requests are complete when it returns.
  usr::update_window(h);
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0].CtlType, kvp::ODT_HEADER);
  EXPECT_EQ(drawn[0].itemID, 1u);
  EXPECT_EQ(drawn[0].itemData, 42u);
  EXPECT_EQ(drawn[0].rcItem.left, 80);
  // Item 0: a raised button face with its caption in the button-text colour.
  gdi::Pixels p;
  gdi::window_pixels(h, &p);
  int ink = 0;  // dark text pixels (the glyphs are smoothed)
  // The area scanned stays inside item 0, 80 by 24, and clear of its raised edges. A pixel counts
  // when its lowest two colour bytes are both under 80, which a light button face is not.
  for (int y = 2; y < 22; ++y)
    for (int x = 6; x < 74; ++x) ink += (p.at(x, y) & 0xFF) < 80 && ((p.at(x, y) >> 8) & 0xFF) < 80;
  EXPECT_GT(ink, 10);
}

}  // namespace
