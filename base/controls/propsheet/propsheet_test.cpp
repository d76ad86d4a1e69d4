// The property sheet and wizard: records, layout, buttons, page
// notifications, the change filter and the sheet's keyboard.
#include "base/controls/propsheet/propsheet.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "base/controls/tabcontrol/tabcontrol.h"
#include "platform/ui/msgbox.h"
#include "platform/user/input.h"
#include "platform/user/testing/testing.h"

namespace {

namespace usr = kvp::usr;
namespace gdi = kvp::gdi;

// One notification as a page received it; page is the number from the page's record, not its
// present tab index.
struct Seen {
  std::int32_t page;
  std::uint32_t code;
  kvp::LPARAM lParam;
};
// Global because a page procedure is a plain function pointer with no room for the fixture; SetUp
// empties both containers so that no test sees another's entries.
std::vector<Seen> g_seen;
std::map<std::pair<std::int32_t, std::uint32_t>, kvp::LRESULT> g_answers;  // (page, code) → answer

// Every page: its number in lParam of its structure, its notifications recorded and answered.
std::intptr_t page_proc(kvp::HWND w, std::uint32_t m, kvp::WPARAM, kvp::LPARAM lp) {
  if (m == kvp::WM_INITDIALOG) {
    // The sheet passes the page's own record with WM_INITDIALOG, so the number put into its lParam
    // can be kept in the window for later notifications.
    const auto* psp = reinterpret_cast<const PROPSHEETPAGEW*>(lp);
    usr::set_window_long_ptr(w, kvp::DWLP_USER, psp->lParam);
    return 1;
  }
  if (m != kvp::WM_NOTIFY) return 0;
  const auto* n = reinterpret_cast<const PSHNOTIFY*>(lp);
  const auto page = static_cast<std::int32_t>(usr::get_window_long_ptr(w, kvp::DWLP_USER));
  g_seen.push_back({page, n->hdr.code, n->lParam});
  const auto a = g_answers.find({page, n->hdr.code});
  // A dialog procedure's return value only says that the message was handled, so the real answer
  // goes into DWLP_MSGRESULT. It is written each time, with 0 (agree) as the default, so that an
  // earlier answer cannot linger.
  usr::set_window_long_ptr(w, kvp::DWLP_MSGRESULT, a == g_answers.end() ? 0 : a->second);
  return 1;
}

// A page template of the given size with a few controls.
std::vector<std::uint8_t> page_template(std::int16_t cx, std::int16_t cy, const char16_t* title) {
  usr::DialogTemplate t;
  // DS_SETFONT makes the template carry its point size and face. The font sets the dialog base
  // units, and so the pixel size that cx and cy come to.
  t.style = kvp::WS_CHILD | kvp::DS_SETFONT;
  t.cx = cx;
  t.cy = cy;
  t.title = title;
  t.pointSize = 8;
  t.face = u"Tahoma";
  // Builds one 60 by 10 control at the given height; sizes and positions are in dialog units.
  const auto control = [](const char16_t* cls, const char16_t* text, std::uint32_t id, std::uint32_t style, std::int16_t y) {
    usr::DialogItemTemplate i;
    i.style = kvp::WS_CHILD | kvp::WS_VISIBLE | style;
    i.x = 5;
    i.y = y;
    i.cx = 60;
    i.cy = 10;
    i.id = id;
    i.className.name = cls;
    i.title.name = text;
    return i;
  };
  // The static must come directly before the edit: its mnemonic passes the focus on to the next
  // control, which the keyboard test relies on.
  t.items.push_back(control(u"Static", u"&Name:", 100, 0, 5));
  t.items.push_back(control(u"Edit", u"", 101, kvp::WS_TABSTOP | kvp::WS_BORDER, 17));
  // WS_GROUP on the first radio button alone puts all three into one group. It is also the page's
  // last tab stop, since the two after it lack WS_TABSTOP.
  t.items.push_back(control(u"Button", u"One", 102, 9 /* auto radio */ | kvp::WS_GROUP | kvp::WS_TABSTOP, 30));
  t.items.push_back(control(u"Button", u"Two", 103, 9, 42));
  t.items.push_back(control(u"Button", u"Three", 104, 9, 54));
  return usr::build_dialog_template(t);
}

class PropSheet : public kvp::testing::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    g_seen.clear();
    g_answers.clear();
    kvp::testing::register_test_class(u"SheetOwner", kvp::testing::handler_proc);
    owner_ = usr::create_window(0, u"SheetOwner", u"", kvp::WS_OVERLAPPED | kvp::WS_VISIBLE, 0, 0, 300, 200, nullptr,
                                nullptr, nullptr, nullptr);
  }
  void TearDown() override {
    // Tests that press OK or Cancel have already closed the sheet, so the handle is checked first.
    // The owner goes last because the sheet belongs to it.
    if (sheet_ && usr::is_window(sheet_)) usr::destroy_window(sheet_);
    usr::destroy_window(owner_);
    WindowTest::TearDown();
  }
  // Pages sized (cx, cy) each; flags on every page.
  void pages(const std::vector<std::pair<std::int16_t, std::int16_t>>& sizes, std::uint32_t flags = 0) {
    templates_.clear();
    psp_.clear();
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      const std::u16string title = u"Page " + std::u16string(1, static_cast<char16_t>(u'A' + i));
      titles_.push_back(title);
      templates_.push_back(page_template(sizes[i].first, sizes[i].second, titles_.back().c_str()));
    }
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      // pResource points into templates_, so the bytes stay valid until the next call of pages().
      // A test destroys its old sheet before it calls pages() again.
      PROPSHEETPAGEW p{};
      p.dwSize = sizeof p;
      p.dwFlags = PSP_DLGINDIRECT | flags;
      p.pResource = templates_[i].data();
      p.pfnDlgProc = page_proc;
      // The number stays with the page when others are removed, which lets current_page() tell the
      // pages apart after their indexes have shifted.
      p.lParam = static_cast<kvp::LPARAM>(i);
      psp_.push_back(p);
    }
  }
  // The result points into psp_ and copies nothing: a record changed after this call is still seen
  // by KVPropertySheet, but another call of pages() leaves the pointer stale.
  PROPSHEETHEADERW header(std::uint32_t flags) {
    PROPSHEETHEADERW h{};
    h.dwSize = sizeof h;
    h.dwFlags = PSH_PROPSHEETPAGE | flags;
    h.hwndParent = owner_;
    h.pszCaption = u"Things";
    h.nPages = static_cast<std::uint32_t>(psp_.size());
    h.ppsp = psp_.data();
    return h;
  }
  // Keeps the window in sheet_, where psm(), rect_of() and TearDown find it.
  kvp::HWND modeless(std::uint32_t flags) {
    PROPSHEETHEADERW h = header(flags | PSH_MODELESS);
    sheet_ = reinterpret_cast<kvp::HWND>(KVPropertySheet(&h));
    return sheet_;
  }
  // The sheet is a dialog, so its answer is read from DWLP_MSGRESULT after the send. This needs a
  // sheet that still exists afterwards, so presses that may close it are sent directly as
  // WM_COMMAND.
  kvp::LRESULT psm(std::uint32_t m, kvp::WPARAM wp = 0, kvp::LPARAM lp = 0) {
    usr::send_message(sheet_, m, wp, lp);
    return usr::get_window_long_ptr(sheet_, kvp::DWLP_MSGRESULT);
  }
  kvp::HWND current() { return reinterpret_cast<kvp::HWND>(psm(PSM_GETCURRENTPAGEHWND)); }
  // Gives the number from the page's record, or -1 when the sheet has no current page.
  std::int32_t current_page() {
    kvp::HWND w = current();
    return w ? static_cast<std::int32_t>(usr::get_window_long_ptr(w, kvp::DWLP_USER)) : -1;
  }
  // Screen coordinates, so comparing them between two sheets relies on both opening at the same
  // place.
  gdi::Rect rect_of(std::int32_t id) {
    gdi::Rect r{};
    usr::get_window_rect(usr::get_dlg_item(sheet_, id), &r);
    return r;
  }
  // Counts over all pages since g_seen was last cleared.
  std::int32_t count(std::uint32_t code) const {
    std::int32_t n = 0;
    for (const Seen& s : g_seen) n += s.code == code;
    return n;
  }
  kvp::HWND owner_ = nullptr, sheet_ = nullptr;
  std::vector<std::u16string> titles_;
  std::vector<std::vector<std::uint8_t>> templates_;
  std::vector<PROPSHEETPAGEW> psp_;
};

TEST_F(PropSheet, RecordsOfAnotherSizeAreRefused) {
  pages({{100, 50}});
  PROPSHEETHEADERW h = header(0);
  // Four bytes too many: the size must match exactly, so a larger record is refused like a smaller
  // one.
  h.dwSize = sizeof h + 4;
  EXPECT_EQ(KVPropertySheet(&h), -1);
  // A refused call must leave nothing behind, neither a popup over the owner nor an owner that is
  // still disabled.
  EXPECT_EQ(usr::get_window(owner_, kvp::GW_ENABLEDPOPUP), nullptr);
  EXPECT_TRUE(usr::is_window_enabled(owner_));
  PROPSHEETPAGEW p = psp_[0];
  p.dwSize = 40;
  EXPECT_EQ(KVCreatePropertySheetPage(&p), nullptr);
  HPROPSHEETPAGE page = KVCreatePropertySheetPage(&psp_[0]);
  ASSERT_NE(page, nullptr);
  // This page was never handed to a sheet, so the test has to destroy it itself.
  EXPECT_EQ(KVDestroyPropertySheetPage(page), 1);
}

// Dialog base units of 8-point Tahoma (Liberation Sans at 11 pixels, as the
// font mapping gives it) measured by an independent reader, Python's PIL: the
// mean width of the 52 letters, rounded, and ascent plus descent.
bool pil_dialog_units(std::int32_t* cx, std::int32_t* cy) {
  // The script rounds the mean width with whole numbers only: a total of 300 pixels gives 300 //
  // 26 = 11, plus 1 is 12, halved is 6, and 300 / 52 is about 5.8.
  const char* cmd =
      "/usr/bin/python3 -c \"import subprocess; from PIL import ImageFont; "
      "p=subprocess.run(['fc-match','-f','%{file}','Liberation Sans'],capture_output=True,text=True).stdout; "
      "f=ImageFont.truetype(p, 11); a,d=f.getmetrics(); "
      "w=f.getbbox('ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz')[2]; print((w//26+1)//2, a+d)\"";
  FILE* f = popen(cmd, "r");
  if (!f) return false;
  // The scan result is kept first because pclose must run even if nothing was read; a failing
  // interpreter shows up in its exit status.
  const bool ok = std::fscanf(f, "%d %d", cx, cy) == 2;
  return pclose(f) == 0 && ok;
}

TEST_F(PropSheet, ThePageAreaIsTheLargestTemplateWithTheSheetsMinimum) {
  std::int32_t ux = 0, uy = 0;
  ASSERT_TRUE(pil_dialog_units(&ux, &uy));
  // Expected page area in dialog units. The widest template is 180, so the widths 212 and 276 are
  // the sheet's and the wizard's minimum, while the height 130 comes from the tallest template.
  struct Case {
    std::uint32_t flags;
    std::int32_t cx, cy;
  } cases[] = {{0, 212, 130}, {PSH_WIZARD, 276, 130}};
  for (const Case& c : cases) {
    // No single page is both widest and tallest, so the height of 130 has to be found across all
    // pages and not taken from the first.
    pages({{180, 100}, {150, 130}, {180, 100}, {150, 130}, {180, 100}, {150, 130}});
    ASSERT_NE(modeless(c.flags), nullptr);
    gdi::Rect page{};
    usr::get_client_rect(current(), &page);
    // Horizontal units are quarters and vertical units eighths of the base unit, rounded to the
    // nearest pixel. With base units of 6 by 13, 212 by 130 becomes 1274 / 4 = 318 by 1694 / 8 =
    // 211.
    EXPECT_EQ(page.right, (c.cx * ux + 2) / 4) << c.flags;
    EXPECT_EQ(page.bottom, (c.cy * uy + 4) / 8) << c.flags;
    // The platform's own conversion agrees.
    gdi::Rect want{0, 0, c.cx, c.cy};
    usr::map_dialog_rect(sheet_, &want);
    EXPECT_EQ(page.right, want.right) << c.flags;
    EXPECT_EQ(page.bottom, want.bottom) << c.flags;
    // The sheet has to go before the next round, where pages() replaces the template memory it was
    // made from.
    usr::destroy_window(sheet_);
  }
}

TEST_F(PropSheet, ButtonsMoveIntoTheSlotsOfRemovedOnes) {
  // Where each button stood in the template: OK, Cancel, Apply, Help left to right.
  pages({{100, 50}}, PSP_HASHELP);
  ASSERT_NE(modeless(0), nullptr);
  // With Help asked for by the pages all four buttons exist, which gives the left edge of every
  // slot.
  const std::int32_t slot[4] = {rect_of(kPsOk).left, rect_of(kPsCancel).left, rect_of(kPsApply).left, rect_of(kPsHelp).left};
  usr::destroy_window(sheet_);
  pages({{100, 50}});
  ASSERT_NE(modeless(0), nullptr);
  EXPECT_EQ(usr::get_dlg_item(sheet_, kPsHelp), nullptr);
  // The row stays aligned to the right: with Help gone the other three each move one slot over,
  // and slot 0 is left empty.
  EXPECT_EQ(rect_of(kPsOk).left, slot[1]);
  EXPECT_EQ(rect_of(kPsCancel).left, slot[2]);
  EXPECT_EQ(rect_of(kPsApply).left, slot[3]);
  usr::destroy_window(sheet_);
  ASSERT_NE(modeless(PSH_NOAPPLYNOW), nullptr);
  EXPECT_EQ(usr::get_dlg_item(sheet_, kPsApply), nullptr);
  // With Apply gone too, the two remaining buttons take the last two slots.
  EXPECT_EQ(rect_of(kPsOk).left, slot[2]);
  EXPECT_EQ(rect_of(kPsCancel).left, slot[3]);
}

TEST_F(PropSheet, KillActiveRefusalKeepsTheTabAndTheSheet) {
  pages({{100, 50}, {100, 50}, {100, 50}});
  ASSERT_NE(modeless(0), nullptr);
  EXPECT_EQ(current_page(), 0);
  EXPECT_EQ(count(PSN_SETACTIVE), 1);
  // A nonzero answer to PSN_KILLACTIVE means the page will not let go.
  g_answers[{0, PSN_KILLACTIVE}] = 1;
  EXPECT_EQ(psm(PSM_SETCURSEL, 2), 1);  // refused
  EXPECT_EQ(current_page(), 0);
  kvp::HWND tabs = reinterpret_cast<kvp::HWND>(psm(PSM_GETTABCONTROL));
  // The tab control must not run ahead of the page: after a refusal its selection still has to be
  // the old tab.
  EXPECT_EQ(usr::send_message(tabs, TCM_GETCURSEL, 0, 0), 0);
  // OK asks the current page to let go before anything is applied, so the refusal keeps the sheet
  // open and no page gets PSN_APPLY.
  usr::send_message(sheet_, kvp::WM_COMMAND, kPsOk, 0);
  EXPECT_TRUE(usr::is_window(sheet_));
  EXPECT_EQ(count(PSN_APPLY), 0);
  g_answers.clear();
  EXPECT_EQ(psm(PSM_SETCURSEL, 2), 0);
  EXPECT_EQ(current_page(), 2);
  // Removing the current first page makes the former second current at index 0.
  psm(PSM_SETCURSEL, 0);
  psm(PSM_REMOVEPAGE, 0);
  // The page's own number is 1, although its tab index is now 0.
  EXPECT_EQ(current_page(), 1);
  EXPECT_EQ(usr::send_message(tabs, TCM_GETCURSEL, 0, 0), 0);
  // OK applies every created page and closes.
  g_seen.clear();
  usr::send_message(sheet_, kvp::WM_COMMAND, kPsOk, 0);
  EXPECT_FALSE(usr::is_window(sheet_));
  // Three pages less the removed one leaves two. Both have been shown, so both exist and are told.
  EXPECT_EQ(count(PSN_APPLY), 2);
  for (const Seen& s : g_seen) {
    if (s.code == PSN_APPLY) {
      // The value 1 tells a page that the sheet is closing through OK, not just applying.
      EXPECT_EQ(s.lParam, 1);
    }
  }
}

TEST_F(PropSheet, CancelToCloseTurnsCancelIntoClose) {
  pages({{100, 50}});
  ASSERT_NE(modeless(0), nullptr);
  psm(PSM_CANCELTOCLOSE);
  EXPECT_EQ(usr::get_window_text(usr::get_dlg_item(sheet_, kPsCancel)), u"Close");
  // The button keeps its id under the new text, and pressing it still sends PSN_RESET to the page.
  usr::send_message(sheet_, kvp::WM_COMMAND, kPsCancel, 0);
  EXPECT_FALSE(usr::is_window(sheet_));
  ASSERT_EQ(count(PSN_RESET), 1);
  for (const Seen& s : g_seen) {
    if (s.code == PSN_RESET) {
      EXPECT_EQ(s.lParam, 0);
    }
  }
  // A wizard disables Cancel, and Escape then only beeps.
  g_seen.clear();
  ASSERT_NE(modeless(PSH_WIZARD), nullptr);
  psm(PSM_CANCELTOCLOSE);
  EXPECT_FALSE(usr::is_window_enabled(usr::get_dlg_item(sheet_, kPsCancel)));
  // The key is addressed to the page, as it would be with the focus there, and reaches the sheet
  // through PSM_ISDIALOGMESSAGE.
  usr::Message esc{current(), kvp::WM_KEYDOWN, kvp::VK_ESCAPE, 0, 0, {}};
  EXPECT_EQ(psm(PSM_ISDIALOGMESSAGE, 0, reinterpret_cast<kvp::LPARAM>(&esc)), 1);
  // Runs whatever the key may have posted, so that a delayed close would show in the checks below.
  kvp::testing::pump();
  EXPECT_TRUE(usr::is_window(sheet_));
  EXPECT_EQ(count(PSN_RESET), 0);
}

TEST_F(PropSheet, TheChangeFilterCountsUserChangesOnly) {
  pages({{100, 50}});
  ASSERT_NE(modeless(0), nullptr);
  kvp::HWND page = current();
  // Makes a child of the page, because the filter is given the page and a control on it.
  // Visibility is left to the caller, as it is one of the things tested.
  const auto make = [&](const char16_t* cls, std::uint32_t style) {
    return usr::create_window(0, cls, u"", kvp::WS_CHILD | style, 0, 0, 20, 10, page, nullptr, nullptr, nullptr);
  };
  // The rows below need a control of this class: its codes 256 and 2316 count as changes, while 1
  // does not.
  kvp::testing::register_test_class(u"kvrp120", kvp::testing::handler_proc);
  // Button style 3 is an automatic check box and 0 a push button. The hidden control is the same
  // check box without WS_VISIBLE, so only its visibility can make the filter answer differently.
  kvp::HWND check = make(u"Button", kvp::WS_VISIBLE | 3), push = make(u"Button", kvp::WS_VISIBLE),
            hidden = make(u"Button", 3), rowpane = make(u"kvrp120", kvp::WS_VISIBLE), edit = make(u"Edit", kvp::WS_VISIBLE);
  // For buttons code 0 is a click; for the edit 0x300 is EN_CHANGE and 0x100 EN_SETFOCUS. A click
  // counts on the visible check box but not on the push button.
  struct Case {
    kvp::HWND control;
    std::uint16_t code;
    std::int32_t change;
  } cases[] = {{check, 0, 1}, {push, 0, 0}, {hidden, 0, 0}, {rowpane, 256, 1}, {rowpane, 2316, 1},
               {rowpane, 1, 0},   {edit, 0x300, 1}, {edit, 0x100, 0}};
  kvp::HWND apply = usr::get_dlg_item(sheet_, kPsApply);
  EXPECT_EQ(KVPropSheet_IsApplyEnabled(page), 0);
  for (const Case& c : cases) {
    // WM_COMMAND carries the notification code in the high word of wParam and the control's id in
    // the low one, so 0x300 is passed as 0x3000000. The control's window goes in lParam.
    EXPECT_EQ(KVPropSheet_ChangeFilter(page, kvp::WM_COMMAND, static_cast<kvp::WPARAM>(c.code) << 16,
                                       reinterpret_cast<kvp::LPARAM>(c.control)),
              c.change)
        << c.code;
  }
  // Nothing here sent PSM_CHANGED, so Apply was enabled by the filter itself.
  EXPECT_TRUE(usr::is_window_enabled(apply));
  EXPECT_EQ(KVPropSheet_IsApplyEnabled(page), 1);
  // Takes back the mark of this page; no other page has changed, so Apply is disabled again.
  psm(PSM_UNCHANGED, reinterpret_cast<kvp::WPARAM>(page));
  EXPECT_FALSE(usr::is_window_enabled(apply));
  EXPECT_EQ(KVPropSheet_IsApplyEnabled(owner_), 1);  // no parent
  EXPECT_EQ(KVPropSheet_PagesCreated(page), 1);
}

TEST_F(PropSheet, AModelessSheetOutlivesItsCallAndAModalOneReturnsItsResult) {
  pages({{100, 50}, {100, 50}});
  ASSERT_NE(modeless(0), nullptr);
  kvp::testing::pump();
  EXPECT_TRUE(usr::is_window(sheet_));
  psm(PSM_SETCURSEL, 1);
  EXPECT_EQ(current_page(), 1);
  usr::destroy_window(sheet_);
  // Cleared because the rest of the test runs a modal sheet, whose window never reaches sheet_.
  sheet_ = nullptr;
  // A modal sheet: the first page asks for a restart and presses OK.
  g_answers[{0, PSN_SETACTIVE}] = 0;
  PROPSHEETHEADERW h = header(0);
  // The header already points at psp_, so changing the record in place is enough. The lambda
  // captures nothing, as a DLGPROC requires, and ends in page_proc so that recording and answers
  // go on as usual.
  psp_[0].pfnDlgProc = [](kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) -> std::intptr_t {
    const std::uint32_t code = m == kvp::WM_NOTIFY ? reinterpret_cast<const PSHNOTIFY*>(lp)->hdr.code : 0;
    if (code == PSN_APPLY) {
      // The sheet's owner must still be disabled while the pages apply; it is enabled again by the
      // time the call returns.
      EXPECT_FALSE(usr::is_window_enabled(usr::get_window(usr::get_parent(w), kvp::GW_OWNER)));
    }
    if (code == PSN_SETACTIVE) {
      usr::send_message(usr::get_parent(w), PSM_RESTARTWINDOWS, 0, 0);
      // Posted and not sent, because the page is still being activated; the modal loop picks the
      // press up once that is done.
      usr::post_message(usr::get_parent(w), kvp::WM_COMMAND, kPsOk, 0);
    }
    return page_proc(w, m, wp, lp);
  };
  // The result 2 reports the restart the page asked for, which has to survive until OK closes the
  // sheet.
  EXPECT_EQ(KVPropertySheet(&h), 2);
  EXPECT_TRUE(usr::is_window_enabled(owner_));
}

// Nobody answers a modal sheet headless: once its owner's idle (or, without
// an owner, the empty queue) brings nothing to do, it ends as cancelled, its
// pages told, and its owner enabled again.
TEST_F(PropSheet, AModalSheetThatNobodyAnswersEndsAsCancelled) {
  for (const bool withOwner : {true, false}) {
    pages({{100, 50}, {100, 50}});
    g_seen.clear();
    PROPSHEETHEADERW h = header(0);
    // Without an owner there is no window to disable or to receive idle messages, so the sheet has
    // to end by the other route.
    if (!withOwner) h.hwndParent = nullptr;
    EXPECT_EQ(KVPropertySheet(&h), 0) << withOwner;
    EXPECT_EQ(count(PSN_RESET), 1) << withOwner;  // the one page made
    EXPECT_EQ(count(PSN_APPLY), 0) << withOwner;
    EXPECT_TRUE(usr::is_window_enabled(owner_));
    std::int32_t sheets = 0;
    // Looks for top-level windows other than the owner, as a modal call hands out no window to
    // check; returning true keeps the enumeration going.
    usr::enum_windows([&](kvp::HWND w) {
      sheets += w != owner_;
      return true;
    });
    EXPECT_EQ(sheets, 0) << withOwner;
  }
}

TEST_F(PropSheet, TheKeyboardWalksTheSheetAndThePageAsOne) {
  pages({{100, 70}, {100, 70}, {100, 70}, {100, 70}});
  ASSERT_NE(modeless(0), nullptr);
  // Offers a key to the sheet as a message loop would before dispatching it; 1 means the sheet has
  // used it up.
  const auto key = [&](kvp::HWND to, std::uint32_t m, std::int32_t vk) {
    usr::Message msg{to, m, static_cast<kvp::WPARAM>(vk), 0, 0, {}};
    return psm(PSM_ISDIALOGMESSAGE, 0, reinterpret_cast<kvp::LPARAM>(&msg));
  };
  // Ctrl+Tab skips hidden and disabled pages, wrapping round.
  psm(KVPSM_HIDEPAGE, 1);
  // With page 1 hidden and page 2 disabled, only 0 and 3 can still be reached.
  psm(KVPSM_DISABLEPAGE, 2);
  kvp::HWND tabs = reinterpret_cast<kvp::HWND>(psm(PSM_GETTABCONTROL));
  // The message built by key() holds no modifiers, so Ctrl has to be really down, and the pump
  // lets the key state take effect first.
  kvp::testing::key_down(kvp::VK_CONTROL);
  kvp::testing::pump();
  EXPECT_EQ(key(tabs, kvp::WM_KEYDOWN, kvp::VK_TAB), 1);
  // From 0 the step passes over 1 and 2 to 3; the next one runs off the end and comes back to 0.
  EXPECT_EQ(current_page(), 3);
  key(tabs, kvp::WM_KEYUP, kvp::VK_TAB);
  EXPECT_EQ(key(tabs, kvp::WM_KEYDOWN, kvp::VK_TAB), 1);
  EXPECT_EQ(current_page(), 0);
  kvp::testing::key_up(kvp::VK_CONTROL);
  kvp::testing::pump();
  // Alt+N: the static "&Name:" gives the focus to the edit after it.
  kvp::HWND page = current();
  // A lower-case n has to match the capital in "&Name:", so the mnemonic ignores case.
  EXPECT_EQ(key(page, kvp::WM_SYSCHAR, u'n'), 1);
  EXPECT_EQ(usr::get_focus(), usr::get_dlg_item(page, 101));
  // Tab from the page's last tab stop goes back into the sheet, and on into the page.
  usr::set_focus(usr::get_dlg_item(page, 102));
  // The first radio button is the page's last tab stop, so Tab has nowhere further to go inside
  // the page.
  key(usr::get_dlg_item(page, 102), kvp::WM_KEYDOWN, kvp::VK_TAB);
  EXPECT_EQ(usr::get_parent(usr::get_focus()), sheet_);
  // Arrows move the check inside the radio group and wrap round.
  kvp::HWND one = usr::get_dlg_item(page, 102), three = usr::get_dlg_item(page, 104);
  usr::set_focus(three);
  // Down on the last button of the group has to wrap to the first and not leave the group.
  key(three, kvp::WM_KEYDOWN, kvp::VK_DOWN);
  EXPECT_EQ(usr::get_focus(), one);
  // An arrow key moves the check along with the focus, not the focus alone.
  EXPECT_EQ(usr::send_message(one, kvp::BM_GETCHECK, 0, 0), 1);
  // The checked button must be a tab stop, or Tab would pass the whole group by.
  EXPECT_NE(usr::get_window_long(one, kvp::GWL_STYLE) & static_cast<std::int32_t>(kvp::WS_TABSTOP), 0);
}

}  // namespace
