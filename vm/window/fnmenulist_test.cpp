// The task's menu lists: records of one menu on two windows, command ids
// (and their end at 65535), a window's records freed with the native items
// given their texts back, and the menu messages of a window turned into the
// clicked and selected events with their micro-help.
#include "vm/window/fnmenu.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "base/containers/shlist.h"
#include "base/memory/kvstg.h"
#include "platform/user/menu/menu.h"
#include "platform/user/user.h"
#include "vm/objmgr/objapi.h"
#include "vm/window/fn_testing.h"
#include "vm/window/fnactobj.h"
#include "vm/window/fnblocks.h"
#include "vm/window/fndispatch.h"
#include "vm/window/fnfield.h"

namespace {

using kvp::HMENU;
using kvp::HWND;

// Drives the task's menu list against native menus and windows, with the layers around it replaced
// by lambdas that only record. The fixture hands out windows, popup menus and menu records and
// installs the menu and dispatch seams; the lambdas write into the global g_seen, which the tests
// compare with what they expect. Records enter the list through add and leave it through
// FN_MenuFree, which has to run while the seams are installed and the native menus still exist.
struct Seen {
  std::vector<std::pair<OB_OBJECT*, std::u16string>> fired;
  std::vector<std::u16string> microHelp;  // "(none)" for no text
  std::vector<rtmen*> freed;
  int hiddenSubmenus = 0;
} g_seen;

kvp::LRESULT proc(HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  return kvp::usr::def_window_proc(w, m, wp, lp);
}

class MenuLists : public fntest::TaskTest {
 protected:
  void SetUp() override {
    // SetUp runs for each test, but the static keeps the window class registered once per process.
    static const bool registered = register_class(u"FnMenuListTest", proc);
    ASSERT_TRUE(registered);
    TaskTest::SetUp();
    // g_seen is global, so what an earlier test recorded would otherwise count in this one.
    g_seen = {};
    menus_.destroy_hidden_submenus = [](ob_this*, HWND) { ++g_seen.hiddenSubmenus; };
    // Only notes the pointer: the record's storage belongs to records_, so a test can still read a
    // record after the list has let go of it.
    menus_.record_free = [](ob_this*, rtmen* r) { g_seen.freed.push_back(r); };
    menus_.set_micro_help = [](HWND, const char16_t* text) -> std::int32_t {
      // A null text is stored as a word of its own, which keeps clearing the micro-help apart from
      // showing an empty string.
      g_seen.microHelp.emplace_back(text ? text : u"(none)");
      return 1;
    };
    kvvm::fn::install_menu_seams(&menus_);
    // Events by name: "clicked" is 30, "selected" 31; every one has a script.
    dispatch_ = kvvm::fn::default_dispatch_seams();
    // The name is answered as an event id in the return value while the token stays FN_TOKEN_NONE;
    // run_event below turns the same ids, 30 and 31, back into names.
    dispatch_.event_by_name = [](ob_this*, OB_OBJECT*, const char16_t* name, std::uint16_t* token) -> std::uint16_t {
      *token = FN_TOKEN_NONE;
      const std::u16string n(name);
      return n == u"clicked" ? 30 : n == u"selected" ? 31 : FN_TOKEN_NONE;
    };
    dispatch_.has_vtable_routine = [](ob_this*, OB_OBJECT*, std::uint16_t) { return true; };
    dispatch_.run_event = [](ob_this*, OB_OBJECT* o, std::uint16_t id, OT_DATA_NODE*, std::uint32_t) -> std::uint32_t {
      g_seen.fired.emplace_back(o, id == 30 ? u"clicked" : id == 31 ? u"selected" : u"?");
      return 0;
    };
    kvvm::fn::install_dispatch_seams(&dispatch_);
  }
  void TearDown() override {
    // Freeing records writes to their native items and calls the seams, so it comes before the
    // menus are destroyed and the seams are taken out.
    for (HWND w : windows_) FN_MenuFree(s_, w);
    TaskTest::TearDown();
    for (HMENU m : natives_) kvp::usr::destroy_menu(m);
    kvvm::fn::install_dispatch_seams(nullptr);
    kvvm::fn::install_menu_seams(nullptr);
  }
  HWND window(std::int16_t kind) {
    HWND w = make(u"FnMenuListTest", nullptr, 0, 0);
    attach(FN_CLASS_WINDOW, &windowObject_, w, nullptr, kind);
    return w;
  }
  HMENU native() {
    HMENU m = kvp::usr::create_popup_menu();
    natives_.push_back(m);
    return m;
  }
  // The caller's type lands in flags, and position starts at -1, so a test that needs the native
  // item or a place on the bar sets it itself.
  rtmen* record(HWND owner, std::uint16_t id, OB_OBJECT* object, std::uint16_t type = 0) {
    rtmen& r = records_.emplace_back();
    r = rtmen{};
    r.owner = owner;
    r.id = id;
    r.flags = type;
    r.object = object;
    r.enabled = 1;
    r.position = -1;
    return &r;
  }
  rtmen* add(rtmen* r) {
    FN_MenuAttach(s_, r);
    return r;
  }

  fntest::Object windowObject_;
  // Menu objects outlive the records that the teardown frees.
  fntest::Object menu_, other_, open_, save_, fileMenu_, editMenu_;
  // Installed by address, so both seam structures have to stay in place until TearDown installs
  // null instead.
  kvvm::fn::MenuSeams menus_{};
  kvvm::fn::DispatchSeams dispatch_{};
  // A deque because the list keeps pointers to the records: adding at the end leaves the earlier
  // elements where they are, which a growing vector would not.
  std::deque<rtmen> records_;
  std::vector<HMENU> natives_;
};

TEST_F(MenuLists, OneMenuOnTwoWindowsHasTwoRecordsThatAWalkReaches) {
  fntest::Object &menu = menu_, &other = other_;
  HWND a = window(0), b = window(0);
  rtmen* first = add(record(a, 10001, &menu));
  add(record(a, 10002, &other));
  rtmen* second = add(record(b, 10003, &menu));
  EXPECT_EQ(FN_MenuFind(s_, &menu), first);
  // Enable and Disable walk every record of the menu: both windows' items.
  EXPECT_EQ(FN_MenuFindNext(s_, &menu, 1), first);
  // A last argument of 1 starts the walk over and 0 goes on from the record answered before. The
  // record of the other menu, attached between the two, is passed over.
  EXPECT_EQ(FN_MenuFindNext(s_, &menu, 0), second);
  EXPECT_EQ(FN_MenuFindNext(s_, &menu, 0), nullptr);
  EXPECT_EQ(FN_MenuFindNext(s_, &menu, 0), nullptr) << "the walk stays ended";
  EXPECT_EQ(FN_MenuFindNext(s_, &menu, 1), first);
  std::int32_t count = 0;
  rtmen** mine = FN_MenuCollect(s_, a, 0, &count);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(mine[0], first);
  // The collected array belongs to the caller and goes back to the task's storage; the records it
  // points to stay in the list.
  kvstg_fee(storage_, mine);
  // The search by id takes no window: 10003 is found although it belongs to the second one.
  EXPECT_EQ(FN_MenuFindItemById(s_, 10003), second);
  EXPECT_EQ(FN_MenuFindItemById(s_, 10009), nullptr);
}

TEST_F(MenuLists, CommandIdsStartAbove10000AndReuseAFreeOneAtTheEnd) {
  EXPECT_EQ(FN_MenuNextCommandId(s_), 10001u) << "a task without menus";
  HWND w = window(0);
  add(record(w, 10001, nullptr));
  add(record(w, 10005, nullptr));
  add(record(w, 3, nullptr, kvp::MF_POPUP));
  // The highest id in use, 10005, plus one; the gap at 10002 is not taken yet, and the popup's id
  // 3 plays no part.
  EXPECT_EQ(FN_MenuNextCommandId(s_), 10006u);
  add(record(w, 65535, nullptr));
  // After 65535 a 16-bit id has no successor, so the lowest gap is used: 10001 is taken and 10002
  // is free.
  EXPECT_EQ(FN_MenuNextCommandId(s_), 10002u) << "no wrap onto 0 or onto an id in use";
  // Fills 10002 to 65534 except 10005, which is attached already; with 10001 and 65535 no id above
  // 10000 is left.
  for (std::uint32_t id = 10002; id < 65535; ++id) {
    if (id != 10005) add(record(w, static_cast<std::uint16_t>(id), nullptr));
  }
  EXPECT_EQ(FN_MenuNextCommandId(s_), 0u) << "every id in use: refused";
}

TEST_F(MenuLists, FreeingAWindowsRecordsGivesTheNativeItemsTheirTexts) {
  fntest::Object& menu = menu_;
  HWND w = window(0), keep = window(0);
  HMENU m = native();
  rtmen* r = record(w, 10001, &menu);
  std::u16string text = u"&Open";
  r->text = text.data();
  r->menu = m;
  r->position = 0;
  kvp::usr::MenuItemInfo info{};
  info.cbSize = sizeof(info);
  info.fMask = kvp::MIIM_TYPE | kvp::MIIM_DATA | kvp::MIIM_ID;
  // An owner-drawn item carries the record's address in its item data instead of a text, so it
  // must not keep that address once the record is freed.
  info.fType = kvp::MFT_OWNERDRAW;
  info.wID = 10001;
  info.dwItemData = reinterpret_cast<std::uintptr_t>(r);
  ASSERT_TRUE(kvp::usr::insert_menu_item(m, 0, true, &info));
  add(r);
  // Shares the menu object but sits on another window, so it has to survive the first FN_MenuFree
  // and keeps the list from becoming empty.
  rtmen* other = add(record(keep, 10002, &menu));
  FN_MenuFree(s_, w);
  EXPECT_EQ(g_seen.hiddenSubmenus, 1);
  ASSERT_EQ(g_seen.freed.size(), 1u);
  EXPECT_EQ(g_seen.freed[0], r);
  EXPECT_EQ(r->object, nullptr) << "its reference released";
  // Cleared so that the checks below see what the native item holds now and not the values it was
  // inserted with.
  info = {};
  info.cbSize = sizeof(info);
  info.fMask = kvp::MIIM_TYPE | kvp::MIIM_DATA;
  std::array<char16_t, 16> buffer{};
  info.dwTypeData = buffer.data();
  info.cch = buffer.size();
  ASSERT_TRUE(kvp::usr::get_menu_item_info(m, 0, true, &info));
  EXPECT_EQ(info.dwItemData, 0u);
  EXPECT_EQ(info.fType & kvp::MFT_OWNERDRAW, 0u);
  EXPECT_EQ(std::u16string(buffer.data()), u"&Open");
  EXPECT_EQ(FN_MenuFind(s_, &menu), other);
  // The last record gone, the list goes too.
  FN_MenuFree(s_, keep);
  EXPECT_EQ(state_.menuList, nullptr);
  // The shipped layer frees a window's menus through this release.
  EXPECT_EQ(kvvm::fn::default_seams().menu_free, &FN_MenuFree);
}

TEST_F(MenuLists, MenuMessagesFireTheEventsOfEnabledItems) {
  fntest::Object &open = open_, &save = save_;
  // Field 10 supplies the micro-help that the selection below is expected to show.
  open.text(10, u"Opens a file");
  HWND w = window(0);
  rtmen* openItem = add(record(w, 10001, &open));
  rtmen* saveItem = add(record(w, 10002, &save));
  // Set after attaching, which works because the list holds this very record and not a copy.
  saveItem->enabled = 0;
  const auto command = [&](std::uint16_t id) { return FN_WndMenuMessage(w, kvp::WM_COMMAND, id, 0); };
  EXPECT_EQ(command(10001), 1);
  ASSERT_EQ(g_seen.fired.size(), 1u);
  EXPECT_EQ(g_seen.fired[0], (std::pair<OB_OBJECT*, std::u16string>{&open, u"clicked"}));
  EXPECT_EQ(command(10002), 0) << "a disabled item leaves the command to the window";
  EXPECT_EQ(command(10077), 0);
  EXPECT_EQ(g_seen.fired.size(), 1u);
  // Selecting shows the item's micro-help and fires selected; the menu
  // closing clears it and fires nothing.
  EXPECT_EQ(FN_WndMenuMessage(w, kvp::WM_MENUSELECT, 10001, 0), 1);
  EXPECT_EQ(g_seen.fired.back().second, u"selected");
  // A high word of 0xFFFF together with a null menu handle is how WM_MENUSELECT reports that the
  // menu was closed.
  EXPECT_EQ(FN_WndMenuMessage(w, kvp::WM_MENUSELECT, 0xFFFF0000u, 0), 0);
  // The low word names the enabled first item, yet the separator flag in the high word wins: no
  // event, and the micro-help is cleared again.
  EXPECT_EQ(FN_WndMenuMessage(w, kvp::WM_MENUSELECT, (kvp::MF_SEPARATOR << 16) | 10001, 0), 0);
  EXPECT_EQ(g_seen.microHelp, (std::vector<std::u16string>{u"Opens a file", u"(none)", u"(none)"}));
  EXPECT_EQ(g_seen.fired.size(), 2u);
  (void)openItem;
}

TEST_F(MenuLists, AMaximisedSheetsSystemMenuShiftsTheBarPositions) {
  fntest::Object &fileMenu = fileMenu_, &editMenu = editMenu_;
  HWND sheet = window(5);
  HMENU file = native(), edit = native();
  for (HMENU m : {file, edit}) kvp::usr::append_menu(m, kvp::MF_STRING, 1, u"item");  // items without record data
  rtmen* f = record(sheet, 0, &fileMenu, kvp::MF_POPUP);
  f->submenu = file;
  f->position = 0;
  rtmen* e = record(sheet, 1, &editMenu, kvp::MF_POPUP);
  e->submenu = edit;
  e->position = 1;
  add(f);
  add(e);
  const auto open = [&](HMENU popup, std::int32_t position) {
    // WM_INITMENUPOPUP brings the popup's handle in the word parameter and its place on the bar in
    // the long one; both have to fit a record.
    return FN_WndMenuMessage(sheet, kvp::WM_INITMENUPOPUP, reinterpret_cast<kvp::WPARAM>(popup), position);
  };
  EXPECT_EQ(open(edit, 1), 1);
  EXPECT_EQ(g_seen.fired.back().first, &editMenu);
  // Maximised, the sheet's system menu takes place 0 of the bar, so record positions 0 and 1 are
  // found at places 1 and 2.
  kvp::usr::show_window(sheet, kvp::SW_MAXIMIZE);
  ASSERT_TRUE(kvp::usr::is_zoomed(sheet));
  EXPECT_EQ(open(edit, 2), 1) << "the second menu sits one place further on the bar";
  EXPECT_EQ(g_seen.fired.back().first, &editMenu);
  EXPECT_EQ(g_seen.fired.back().second, u"clicked");
  // Place 1 now stands for record position 0, the file menu, so the edit popup does not match
  // there.
  EXPECT_EQ(open(edit, 1), 0);
  // The mark of a running menu event must be back at 0 after events that fired as well as after
  // the refused one.
  EXPECT_EQ(state_.menuEventRunning, 0);
}

}  // namespace
