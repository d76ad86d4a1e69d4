// Menus of script windows: command ids (above the task's, never onto ids in
// use, none for separators and submenus), separators, default items, the
// renderer of a contemporary bar and its references, accelerators (fired
// through the window's menu messages), hiding and showing beside a
// maximised sheet's system menu, and the menu built-ins.
#include "vm/toolbars/tbmenu.h"
#include "vm/toolbars/tbdock.h"
#include "vm/toolbars/tbfrommenu.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "base/containers/shlist.h"
#include "base/render/menu/menurenderer.h"
#include "platform/user/input.h"
#include "platform/user/menu/menu.h"
#include "platform/user/sysparams.h"
#include "platform/user/testing/testing.h"
#include "vm/objmgr/objapi.h"
#include "vm/sysfunc/fn_testing.h"
#include "vm/window/fn_testing.h"
#include "vm/window/fnblocks.h"
#include "vm/window/fndispatch.h"
#include "vm/window/fnattr.h"
#include "vm/window/fninit.h"
#include "vm/window/fnmenu.h"
#include "vm/window/fnwndopen.h"
#include "vm/values/otargs.h"
#include "vm/values/otstate.h"
#include "platform/user/modal.h"

namespace {

namespace usr = kvp::usr;
using fntest::Object;
using kvp::HMENU;
using kvp::HWND;

// A tree of menu item objects: item(text) appends a child.
class Item : public Object {
 public:
  // An item starts visible (attribute 2) and enabled (attribute 4), with its caption in attribute
  // 3. Tests change single attributes before they build the bar.
  explicit Item(std::u16string text = u"") {
    this->text(3, std::move(text)).boolean(2, true).boolean(4, true);
  }
  // The child is kept by pointer, so it must outlive this item. Each call builds the whole
  // sub-item array anew from children_ and hangs it on attribute 8, where the menu code finds the
  // sub-items.
  Item& add(ob_this* s, Item& child) {
    children_.push_back(&child);
    OB_NARRAY* a = ob_narray_create_dynamic(s, nullptr, OB_NO_GROUP, 0x4000, sizeof(OT_DATA_NODE),
                                            OT_STORE_POINTER, 0, 0, nullptr);
    for (std::size_t i = 0; i < children_.size(); ++i) {
      *static_cast<OT_DATA_NODE*>(ob_narray_item(s, a, static_cast<std::uint32_t>(i), 1)) =
          OT_DATA_NODE{ot_word(children_[i]), OT_STORE_POINTER, 0x4000};
    }
    // The first add finds no earlier array; a later one frees its predecessor, so an item has at
    // most one array left for free_array.
    if (array_) ob_narray_free(s, array_);
    array_ = a;
    array(8, a);
    return *this;
  }
  // Freeing needs the session, so the fixtures call this in TearDown before the base class's
  // teardown instead of leaving it to a destructor.
  void free_array(ob_this* s) {
    if (array_) ob_narray_free(s, array_);
    array_ = nullptr;
  }

 private:
  std::vector<Item*> children_;
  OB_NARRAY* array_ = nullptr;
};

// Global because the run_event seam is a lambda without captures and has no fixture to write to.
// SetUp empties it, so clicks of one test do not count in the next.
struct Seen {
  std::vector<std::u16string> clicked;
} g_seen;

// Menu commands go through the same entry as those of a real script window; one that
// FN_WndMenuMessage does not take falls through to the default procedure.
kvp::LRESULT proc(HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  if (m == kvp::WM_COMMAND && FN_WndMenuMessage(w, m, wp, lp)) return 0;
  return usr::def_window_proc(w, m, wp, lp);
}

// Copies the task's records in list order, empty when the task has no menu list yet. The walk runs
// on the list's own cursor, so the copy lets a test call code that walks or changes the list while
// it loops.
std::vector<rtmen*> records(ob_this* s) {
  std::vector<rtmen*> out;
  shlist* list = kvvm::fn::task_state(s)->menuList;
  for (auto* r = list ? static_cast<rtmen*>(shlist_get_first(list)) : nullptr; r;
       r = static_cast<rtmen*>(shlist_get_next(list))) {
    out.push_back(r);
  }
  return out;
}

class MenuBuild : public fntest::TaskTest {
 protected:
  void SetUp() override {
    // The static registers the window class in the first test only; later tests reuse the stored
    // result.
    static const bool registered = register_class(u"TbMenuTest", proc);
    ASSERT_TRUE(registered);
    TaskTest::SetUp();
    g_seen = {};
    build_.menu_inherits = [](ob_this*, OB_OBJECT*) { return false; };
    build_.update_toolbar_items = [](ob_this*, rtmen*) {};
    // The table is installed by address, so build_ has to live until TearDown puts the defaults
    // back.
    kvvm::toolbars::install_menu_build_seams(&build_);
    dispatch_ = kvvm::fn::default_dispatch_seams();
    // Only the name "clicked" resolves to an event, number 30; other names answer FN_TOKEN_NONE,
    // so no other event reaches run_event by name.
    dispatch_.event_by_name = [](ob_this*, OB_OBJECT*, const char16_t* name, std::uint16_t* token) -> std::uint16_t {
      *token = FN_TOKEN_NONE;
      return std::u16string(name) == u"clicked" ? 30 : FN_TOKEN_NONE;
    };
    dispatch_.has_vtable_routine = [](ob_this*, OB_OBJECT*, std::uint16_t) { return true; };
    // Stands in for running the script: it notes the caption of the object whose event fired,
    // which lets a test check both which item was clicked and how often.
    dispatch_.run_event = [](ob_this* s, OB_OBJECT* o, std::uint16_t, OT_DATA_NODE*, std::uint32_t) -> std::uint32_t {
      g_seen.clicked.emplace_back(kvvm::fn::Attrs(s, o).text(3));
      return 0;
    };
    kvvm::fn::install_dispatch_seams(&dispatch_);
  }
  // The steps that use the session come before the base class's teardown. The seams are reset
  // last, so whatever the base teardown sets off still meets the test's versions.
  void TearDown() override {
    for (HWND w : windows_) FN_MenuFree(s_, w);
    for (HMENU m : bars_) usr::destroy_menu(m);
    for (Item& i : items_) i.free_array(s_);
    TaskTest::TearDown();
    kvvm::fn::install_dispatch_seams(nullptr);
    kvvm::toolbars::install_menu_build_seams(nullptr);
  }
  // The returned reference stays valid while more items are added, because a deque does not move
  // its elements on emplace_back. Item::add relies on that, as it stores addresses.
  Item& item(std::u16string text) { return items_.emplace_back(std::move(text)); }
  HWND window(std::int16_t kind = 0) {
    HWND w = make(u"TbMenuTest", nullptr, 0, 0);
    attach(FN_CLASS_WINDOW, &windowObject_, w, nullptr, kind);
    return w;
  }
  // The handle is kept for TearDown, since freeing the records of a window leaves the native menu
  // alive.
  HMENU bar(Item& menu, HWND owner) {
    HMENU b = FN_MenuBarCreate(s_, &menu, owner, 0);
    bars_.push_back(b);
    return b;
  }
  // File (Open, -, " -", Sub (Deep)), Edit
  Item& sample() {
    Item& root = item(u"");
    Item& file = item(u"&File");
    Item& sub = item(u"Sub");
    sub.add(s_, item(u"Deep"));
    // The separator counts as a position: Open is 0, "-" is 1, " -" is 2 and Sub is 3. The tests
    // rely on these numbers for native lookups by position and for Sub's id.
    file.add(s_, item(u"Open")).add(s_, item(u"-")).add(s_, item(u" -")).add(s_, sub);
    root.add(s_, file).add(s_, item(u"Edit"));
    return root;
  }
  // Finds the first record with this caption, so captions have to be unique among the records
  // alive at the time. Separators have a null text and are passed over; null means that no record
  // was made for the item.
  rtmen* find(const std::u16string& text) {
    for (rtmen* r : records(s_)) {
      if (r->text && r->text == text) return r;
    }
    return nullptr;
  }

  kvvm::toolbars::MenuBuildSeams build_{};
  kvvm::fn::DispatchSeams dispatch_{};
  Object windowObject_;
  std::deque<Item> items_;
  std::vector<HMENU> bars_;
};

TEST_F(MenuBuild, CommandIdsStartAboveTheTasksAndSkipSeparatorsAndSubmenus) {
  HWND w = window();
  Item& menu = sample();
  HMENU b = bar(menu, w);
  ASSERT_NE(b, nullptr);
  // Ids go to command items depth first: Open, " -", Deep, then Edit. File, Sub and the separator
  // use up none, so the four numbers are consecutive.
  EXPECT_EQ(find(u"Open")->id, 10001);
  EXPECT_EQ(find(u" -")->id, 10002) << "\" -\" is an ordinary item";
  EXPECT_EQ(find(u"Deep")->id, 10003);
  EXPECT_EQ(find(u"Edit")->id, 10004);
  EXPECT_EQ(find(u"Sub")->id, 3) << "an item with a submenu has its position as id";
  EXPECT_EQ(find(u"&File")->id, 0);
  // The separator: no text, no id, the separator bit, a native separator.
  rtmen* open = find(u"Open");
  // The separator has no caption to search for, so it is reached through its sibling link from
  // Open.
  rtmen* separator = open->nextSibling;
  ASSERT_NE(separator, nullptr);
  EXPECT_EQ(separator->text, nullptr);
  EXPECT_EQ(separator->id, 0);
  EXPECT_TRUE(separator->flags & kvp::MF_SEPARATOR);
  HMENU popup = usr::get_sub_menu(b, 0);
  EXPECT_EQ(usr::get_menu_state(popup, 1, kvp::MF_BYPOSITION) & kvp::MF_SEPARATOR, kvp::MF_SEPARATOR);
  EXPECT_EQ(usr::get_menu_item_count(popup), 4);
  EXPECT_EQ(open->menu, b) << "command items act on the bar";
  EXPECT_EQ(open->container, popup);
  EXPECT_EQ(find(u"Sub")->menu, popup) << "an item with a submenu acts on its containing menu";
  EXPECT_EQ(find(u"&File")->firstChild, open);
  EXPECT_EQ(open->parent, find(u"&File"));

  // A record 10007 of the task: the next build starts at 10008.
  rtmen* held = records(s_).back();
  // The restart goes by the highest id, not by the number of records: one record at 10007 leads to
  // 10008, although 10005 and 10006 are free.
  held->id = 10007;
  Item& again = item(u"");
  again.add(s_, item(u"Next"));
  bar(again, w);
  EXPECT_EQ(find(u"Next")->id, 10008);
}

TEST_F(MenuBuild, IdsPastTheLastOneSkipIdsInUseAndAnItemWithoutAFreeIdStaysOut) {
  HWND w = window();
  Item& first = item(u"");
  first.add(s_, item(u"A")).add(s_, item(u"B"));
  bar(first, w);
  // 65535 is the largest value a 16-bit id can hold, so the next build finds nothing above it and
  // has to search from the bottom, where B already holds 10001.
  find(u"A")->id = 65535;
  find(u"B")->id = 10001;
  Item& second = item(u"");
  second.add(s_, item(u"C")).add(s_, item(u"D"));
  bar(second, w);
  EXPECT_EQ(find(u"C")->id, 10002) << "past 65535: the lowest free id, not 10001 which is in use";
  EXPECT_EQ(find(u"D")->id, 10003);
  // Every id in use: the item is refused.
  for (std::uint32_t id = 10004; id < 65535; ++id) {
    // These records fill 10004 to 65534. With B, C and D on 10001 to 10003 and A on 65535, the
    // whole range is taken. They belong to w, so the FN_MenuFree call in TearDown covers them too.
    auto* r = static_cast<rtmen*>(kvstg_alc(storage_, sizeof(rtmen), nullptr));
    *r = rtmen{};
    r->owner = w;
    r->id = static_cast<std::uint16_t>(id);
    FN_MenuAttach(s_, r);
  }
  Item& third = item(u"");
  third.add(s_, item(u"E"));
  HMENU b = bar(third, w);
  EXPECT_EQ(find(u"E"), nullptr);
  // A count of 0 shows that the bar itself was still made; an invalid menu would answer -1.
  EXPECT_EQ(usr::get_menu_item_count(b), 0);
}

TEST_F(MenuBuild, OnlyTheFirstDefaultItemOfAMenuStaysDefault) {
  Item& root = item(u"");
  Item& file = item(u"File");
  Item& a = item(u"A");
  Item& b = item(u"B");
  // Both items ask to be the default through attribute 6, though a native menu can have only one.
  a.boolean(6, true);
  b.boolean(6, true);
  file.add(s_, a).add(s_, b);
  root.add(s_, file);
  HMENU m = bar(root, window());
  HMENU popup = usr::get_sub_menu(m, 0);
  EXPECT_EQ(usr::get_menu_state(popup, 0, kvp::MF_BYPOSITION) & kvp::MF_DEFAULT, kvp::MF_DEFAULT);
  EXPECT_EQ(usr::get_menu_state(popup, 1, kvp::MF_BYPOSITION) & kvp::MF_DEFAULT, 0u);
  // The record has to agree with the native item, so the refused default bit is missing from its
  // flags as well.
  EXPECT_EQ(find(u"B")->flags & kvp::MF_DEFAULT, 0);
}

TEST_F(MenuBuild, TheFirstItemDecidesTheRendererOfTheBar) {
  struct Case {
    std::int16_t first, later;
    bool rendered;
  } cases[] = {{0, 1, false}, {1, 0, true}, {1, 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    // A window per case keeps the records apart: FN_MenuFree at the end drops exactly this case's,
    // so find() cannot return an A or B of the case before.
    HWND w = window();
    Item& root = item(u"");
    Item& a = item(u"A");
    Item& b = item(u"B");
    // The invisible item gets a record but no native item. That is why the loop below looks at two
    // native items while the reference count includes three records.
    Item& hidden = item(u"C");
    hidden.boolean(2, false);
    a.integer(23, c.first);
    b.integer(23, c.later);
    root.add(s_, a).add(s_, b).add(s_, hidden);
    HMENU m = bar(root, w);
    usr::MenuItemInfo info{};
    info.cbSize = sizeof info;
    info.fMask = kvp::MIIM_FTYPE | kvp::MIIM_DATA;
    for (std::uint32_t i = 0; i < 2; ++i) {
      ASSERT_TRUE(usr::get_menu_item_info(m, i, true, &info));
      EXPECT_EQ((info.fType & kvp::MFT_OWNERDRAW) != 0, c.rendered);
      EXPECT_EQ(info.dwItemData != 0, c.rendered);
    }
    KVBaseMenuRenderer* renderer = find(u"A")->renderer;
    EXPECT_EQ(renderer != nullptr, c.rendered);
    if (renderer) {
      EXPECT_EQ(find(u"B")->renderer, renderer);
      EXPECT_EQ(find(u"C")->renderer, renderer);
      // AddRef returns the count with the new reference included, so one is taken off to get the
      // count before the call; the Release that follows undoes it.
      EXPECT_EQ(renderer->AddRef() - 1, 3 + 1) << "three records and the bar";
      renderer->Release();
    }
    FN_MenuFree(s_, w);  // every reference goes with the records
  }
}

TEST_F(MenuBuild, AcceleratorsForCommandItemsFireTheirClickedOnce) {
  HWND w = window();
  Item& root = item(u"");
  Item& file = item(u"File");
  Item& save = item(u"Save");
  save.integer(7, 0x100 | 0x400 | kvp::VK_F5);
  file.integer(7, 0x200 | 'F');  // an item with a submenu takes no key
  file.add(s_, save);
  root.add(s_, file);
  // Zeroed, because FN_WndAttachMenu fills in the bar, the record array and the count. There are
  // two records here, File and Save.
  FN_MENU_ATTACH creation{};
  ASSERT_NE(FN_WndAttachMenu(s_, &creation, &root), nullptr);
  bars_.push_back(creation.menuBar);
  ASSERT_EQ(creation.menuRecordCount, 2);
  // The bar is built before its window is known, so its records carry -1 as owner.
  // FN_MenuBuildAccel replaces it with w, which is also the window TearDown frees records by.
  EXPECT_EQ(creation.menuRecords[0]->owner, reinterpret_cast<HWND>(static_cast<std::intptr_t>(-1)));
  void* table = FN_MenuBuildAccel(s_, &creation, w);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(creation.menuRecords[0]->owner, w);
  usr::Accel entries[4] = {};
  ASSERT_EQ(usr::copy_accelerator_table(table, entries, 4), 1);
  // The sum is virtual key 1, no invert 2, Shift 4 and Control 8. The shortcut's low byte, 0x74,
  // is the key F5, and its two upper bits become the Shift and Control flags.
  EXPECT_EQ(entries[0].fVirt, 15);
  EXPECT_EQ(entries[0].key, 0x74);
  EXPECT_EQ(entries[0].cmd, find(u"Save")->id);
  FN_MenuFreeRecords(s_, &creation);
  EXPECT_EQ(creation.menuRecords, nullptr);

  // Ctrl+Shift+F5 pressed on the window.
  usr::set_focus(w);
  // The modifiers go down before F5 and come up after it, so both are held when the F5 message is
  // translated.
  for (std::int32_t k : {kvp::VK_CONTROL, kvp::VK_SHIFT, kvp::VK_F5}) kvp::testing::key_down(k);
  for (std::int32_t k : {kvp::VK_F5, kvp::VK_SHIFT, kvp::VK_CONTROL}) kvp::testing::key_up(k);
  std::size_t taken = 0;
  kvp::usr::Message msg{};
  while (usr::peek_message(&msg, nullptr, 0, 0, kvp::PM_REMOVE)) {
    // A translated key has already been turned into the window's menu command, so it must not be
    // dispatched as well. The messages of Ctrl and Shift alone match no entry and take the other
    // branch.
    if (usr::translate_accelerator(w, table, &msg)) {
      ++taken;
    } else {
      usr::dispatch_message(&msg);
    }
  }
  EXPECT_EQ(taken, 1u);
  EXPECT_EQ(g_seen.clicked, std::vector<std::u16string>{u"Save"});
  // The table belongs to the caller of FN_MenuBuildAccel; freeing the records or the window does
  // not cover it.
  usr::destroy_accelerator_table(table);

  Item& plain = item(u"");
  plain.add(s_, item(u"NoKey"));
  FN_MENU_ATTACH none{};
  bars_.push_back(FN_WndAttachMenu(s_, &none, &plain));
  EXPECT_EQ(FN_MenuBuildAccel(s_, &none, w), nullptr) << "no keys, no table";
  FN_MenuFreeRecords(s_, &none);
}

TEST_F(MenuBuild, HidingAndShowingABarItemKeepsAMaximisedSheetsSystemMenuFirst) {
  // A bar whose first place holds a system-menu item, as a maximised
  // sheet's does, shown by a sheet that is maximised.
  HWND w = window(5);
  usr::show_window(w, kvp::SW_MAXIMIZE);
  Item& root = item(u"");
  root.add(s_, item(u"File")).add(s_, item(u"Edit")).add(s_, item(u"Help"));
  HMENU m = bar(root, w);
  // Inserted natively after the build, so the records know nothing of it: File, Edit and Help now
  // stand at native places 1, 2 and 3 while their records still say 0, 1 and 2.
  usr::insert_menu(m, 0, kvp::MF_BYPOSITION | kvp::MF_STRING, 0xF000, u"");
  FN_MenuShowItem(s_, find(u"Edit"), 0);
  ASSERT_EQ(usr::get_menu_item_count(m), 3);
  EXPECT_EQ(usr::get_menu_item_id(m, 0), 0xF000u);
  // Record positions leave out the system-menu item: with Edit gone Help moves from 2 to 1, and -1
  // marks Edit as being in no menu.
  EXPECT_EQ(find(u"Help")->position, 1);
  EXPECT_EQ(find(u"Edit")->position, -1);
  FN_MenuShowItem(s_, find(u"Edit"), 1);
  ASSERT_EQ(usr::get_menu_item_count(m), 4);
  EXPECT_EQ(usr::get_menu_item_id(m, 0), 0xF000u);
  // Edit returns to record position 1, which is native place 2 behind the system-menu item. An
  // insertion that ignored the offset would land at place 1, before File.
  EXPECT_EQ(usr::get_menu_item_id(m, 2), find(u"Edit")->id);
  EXPECT_EQ(find(u"Help")->position, 2);
}

TEST_F(MenuBuild, EnablingAnItemFollowsTheNativeItemTheRecordAndTheObject) {
  HWND w = window();
  Item& menu = sample();
  HMENU b = bar(menu, w);
  rtmen* open = find(u"Open");
  EXPECT_EQ(FN_MenuEnableItem(s_, open, 1), 1);
  // A lookup by command also searches the popups below, so the bar handle reaches Open inside
  // File's popup.
  EXPECT_EQ(usr::get_menu_state(b, open->id, kvp::MF_BYCOMMAND) & kvp::MF_GRAYED, kvp::MF_GRAYED);
  EXPECT_EQ(open->enabled, 0);
  EXPECT_FALSE(find(u"Open")->object && kvvm::fn::Attrs(s_, open->object).on(4));
  EXPECT_EQ(FN_MenuEnableItem(s_, open->nextSibling, 1), 1) << "a separator is left alone";
  // Sub has no command id of its own, so its state is changed and read by position 3 in File's
  // popup.
  EXPECT_EQ(FN_MenuEnableItem(s_, find(u"Sub"), 1), 1);
  EXPECT_EQ(usr::get_menu_state(usr::get_sub_menu(b, 0), 3, kvp::MF_BYPOSITION) & kvp::MF_GRAYED, kvp::MF_GRAYED);
  // Hidden: the native call cannot reach it.
  FN_MenuShowItem(s_, open, 0);
  // Although the native call fails, the record still takes the new state, so the item can come
  // back enabled when it is shown again.
  EXPECT_EQ(FN_MenuEnableItem(s_, open, 0), -1);
  EXPECT_EQ(open->enabled, 1);
  // Hidden submenus are destroyed for the window.
  rtmen* sub = find(u"Sub");
  FN_MenuShowItem(s_, sub, 0);
  // The handle is copied first because it is checked after the destruction. Hiding Sub only
  // detached its popup, which until then was still a valid menu.
  HMENU submenu = sub->submenu;
  FN_MenuDestroyHidden(s_, w);
  EXPECT_FALSE(usr::is_menu(submenu));
}

// A toolbar built from a window's menu: a click on the button of a menu
// item reaches the window's menu messages and fires the item's Clicked
// once.
TEST_F(MenuBuild, AToolbarClickFiresTheMirroredMenuItemsClickedOnce) {
  kvp::testing::VirtualClock clock;
  HWND w = window();
  usr::set_window_pos(w, nullptr, 0, 0, 400, 300, kvp::SWP_NOZORDER);
  usr::show_window(w, kvp::SW_SHOW);
  windowObject_.boolean(33, true).integer(34, FN_TB_TOP);
  fn_toolthis* tb = FN_ToolBarInit(storage_, s_, w, 0);
  ASSERT_NE(tb, nullptr);
  *kvvm::fn::win_field(FN_GetCtlData(w), FN_WINRUN_TOOLBAR) = reinterpret_cast<std::uintptr_t>(tb);
  Item& root = item(u"");
  Item& file = item(u"File");
  Item& save = item(u"Save");
  save.boolean(11, true).text(12, u"Save!").integer(15, 1).text(14, u"Save,Saves");
  file.add(s_, save);
  root.add(s_, file);
  FN_MENU_ATTACH creation{};
  ASSERT_NE(FN_WndAttachMenu(s_, &creation, &root), nullptr);
  bars_.push_back(creation.menuBar);
  // Called to give the records their window. Save has no shortcut, so the table passed on to the
  // destroy call is null.
  usr::destroy_accelerator_table(FN_MenuBuildAccel(s_, &creation, w));
  // Reads the record array, so FN_MenuFreeRecords may come only after it.
  FN_ToolBarFromMenu(s_, w, creation.menuRecords, creation.menuRecordCount);
  FN_MenuFreeRecords(s_, &creation);
  const std::uint16_t group = kvvm::toolbars::window_slots(FN_GetCtlData(w))[0];
  ASSERT_NE(group, 0);
  kvp::HWND bar = FN_ToolGroupFind(tb, group);
  ASSERT_NE(bar, nullptr);
  FN_ToolBarSize(tb, 8 | 2);
  // The button carries the command id of the menu item it mirrors; this shared id is how a toolbar
  // click ends in the menu's own handling.
  fn_toolitem* button = FN_ToolGroupFindItem(kvvm::toolbars::tb_group(tb, group), find(u"Save")->id);
  ASSERT_NE(button, nullptr);
  kvp::testing::click(bar, button->x + 5, button->y + 5);
  kvp::testing::pump();
  EXPECT_EQ(g_seen.clicked, std::vector<std::u16string>{u"Save"});
  *kvvm::fn::win_field(FN_GetCtlData(w), FN_WINRUN_TOOLBAR) = 0;
  // The window's toolbar field is cleared first, so the window is not left with a pointer to the
  // toolbar freed here.
  FN_ToolBarUninit(tb);
}

// The toolbar context menu of a frame whose menu bar a contemporary
// renderer draws: its items are owner-drawn with records of a renderer of
// their own while it shows, plain again afterwards.
TEST_F(MenuBuild, TheToolbarContextMenuTakesTheLookOfARenderedMenuBar) {
  kvp::testing::VirtualClock clock;
  HWND w = window();
  usr::set_window_pos(w, nullptr, 0, 0, 400, 300, kvp::SWP_NOZORDER);
  usr::show_window(w, kvp::SW_SHOW);
  fn_toolthis* tb = FN_ToolBarInit(storage_, s_, w, 0);
  ASSERT_NE(tb, nullptr);
  ASSERT_NE(tb->task, nullptr);
  *kvvm::fn::win_field(FN_GetCtlData(w), FN_WINRUN_TOOLBAR) = reinterpret_cast<std::uintptr_t>(tb);
  Item& root = item(u"");
  Item& file = item(u"File");
  Item& open = item(u"Open");
  open.integer(23, 1);
  file.add(s_, open);
  root.add(s_, file);
  usr::set_menu(w, bar(root, w));
  // The library's menu 301 is not in this program: one of its shape.
  HMENU context = usr::create_menu();
  for (int k = 0; k < 2; ++k) {
    HMENU popup = usr::create_popup_menu();
    usr::append_menu(popup, kvp::MF_SEPARATOR, 0, nullptr);
    for (std::uint32_t id = 300; id <= 306; ++id) usr::append_menu(popup, kvp::MF_STRING, id, u"Item");
    usr::append_menu(context, kvp::MF_POPUP, reinterpret_cast<std::uintptr_t>(popup), u"Popup");
  }
  if (tb->contextMenu) usr::destroy_menu(tb->contextMenu);
  tb->contextMenu = context;
  fn_toolgroupinfo info{};
  info.kind = FN_TB_FRAMEBAR;
  info.owner = w;
  info.visible = 1;
  info.alignment = FN_TB_TOP;
  const std::uint16_t group = FN_ToolGroupCreate(tb, &info);
  FN_ToolItemAddBitmap(tb, group, 10, u"One", nullptr);
  FN_ToolBarSize(tb, 8 | 2);
  Object app;
  app.boolean(6, true);  // toolbarusercontrol
  state_.appObject = &app;
  HMENU shown = usr::get_sub_menu(context, 1);
  int drawn = 0, items = 0;
  // The popup runs a modal loop, so the click does not come back until a choice is made. What the
  // menu looks like while it shows can therefore be checked only in this responder, which then
  // chooses an item to end the loop.
  auto old = usr::set_modal_responder(usr::ModalKind::Menu, [&](usr::ModalKind, HWND) {
    items = usr::get_menu_item_count(shown);
    for (int i = 0; i < items; ++i) {
      usr::MenuItemInfo mi{};
      mi.cbSize = sizeof mi;
      mi.fMask = kvp::MIIM_FTYPE | kvp::MIIM_DATA;
      usr::get_menu_item_info(shown, static_cast<std::uint32_t>(i), true, &mi);
      rtmen* r = kvshared::menu::find_record(mi.dwItemData);
      if ((mi.fType & kvp::MFT_OWNERDRAW) && r && r->renderer) ++drawn;
    }
    usr::driver::menu_choose(305);
  });
  kvp::testing::click(FN_ToolGroupFind(tb, group), 5, 10, kvp::testing::Button::Right);
  kvp::testing::pump();
  // The responder captures locals of this test by reference and must not stay installed after it.
  usr::set_modal_responder(usr::ModalKind::Menu, old);
  // The popup was made with eight items, a separator and ids 300 to 306, so a larger count shows
  // that entries were added before it came up.
  EXPECT_GT(items, 8);
  EXPECT_EQ(drawn, items) << "every item drawn by the context menu's renderer";
  usr::MenuItemInfo after{};
  after.cbSize = sizeof after;
  after.fMask = kvp::MIIM_FTYPE | kvp::MIIM_DATA;
  // Place 1 is the first string item, since the separator takes place 0.
  usr::get_menu_item_info(shown, 1, true, &after);
  EXPECT_EQ(after.fType & kvp::MFT_OWNERDRAW, 0u);
  EXPECT_EQ(after.dwItemData, 0u);
  EXPECT_NE(FN_ToolBarTextMode(tb), 0) << "Show Text was chosen";
  // app is a local object, so the task must let go of it before the test returns.
  state_.appObject = nullptr;
  *kvvm::fn::win_field(FN_GetCtlData(w), FN_WINRUN_TOOLBAR) = 0;
  FN_ToolBarUninit(tb);
}

// PopMenu on a window that has a bar of its own: the chosen item's Clicked
// has run when PopMenu returns 1, and the window's records are the menu
// list again afterwards.
TEST_F(MenuBuild, PopMenuReturnsOnlyAfterTheChosenItemsClickedRan) {
  HWND w = window();
  usr::show_window(w, kvp::SW_SHOW);
  usr::set_active_window(w);
  state_.currentWindow = w;
  Item& own = item(u"");
  own.add(s_, item(u"Own"));
  bar(own, w);
  const std::vector<rtmen*> before = records(s_);
  const std::uint16_t ownId = find(u"Own")->id;
  Item& popup = item(u"Popup");
  Item& pick = item(u"Pick");
  popup.add(s_, item(u"Other")).add(s_, pick);
  std::uint16_t chosen = 0;
  auto old = usr::set_modal_responder(usr::ModalKind::Menu, [&](usr::ModalKind, HWND) {
    rtmen* r = FN_MenuFind(s_, &pick);
    // A failed assertion here leaves only the lambda. chosen then stays 0, which the check after
    // PopMenu reports.
    ASSERT_NE(r, nullptr);
    chosen = r->id;
    EXPECT_GT(chosen, ownId) << "ids continue above the window's";
    EXPECT_TRUE(usr::driver::menu_choose(r->id));
  });
  OT_DATA_NODE args[2] = {{10, 0x0500, OT_INTEGER}, {10, 0x0500, OT_INTEGER}};
  std::uint16_t groups[2] = {};
  ot_set_arglist(s_, args, groups);
  kvvm::ot::push_call_record(s_, &popup);
  EXPECT_EQ(fnPopMenu(s_, 2), 1);
  // Copied before anything else can run, so a Clicked that arrived through a later message would
  // not be counted.
  const std::vector<std::u16string> clickedAtReturn = g_seen.clicked;
  EXPECT_EQ(static_cast<std::int16_t>(kvvm::ot::return_slot(s_)->node.value), 1);
  kvvm::ot::pop_call_record(s_);
  usr::set_modal_responder(usr::ModalKind::Menu, old);
  EXPECT_NE(chosen, 0);
  EXPECT_EQ(clickedAtReturn, std::vector<std::u16string>{u"Pick"});
  // Compares the record pointers, so the list must hold the very same records in the same order,
  // not rebuilt ones.
  EXPECT_EQ(records(s_), before) << "the window's own list is restored";
  EXPECT_EQ(state_.popupList, nullptr);
}

// ---- Built-ins ----

class MenuBuiltins : public fntest::SysFuncTest {
 protected:
  void SetUp() override {
    SysFuncTest::SetUp();
    state_.storage = s_->storage;
    // The session points at a member of the fixture, so TearDown clears the pointer again, after
    // the last step that needs the task state.
    s_->windowState = &state_;
    build_.menu_inherits = [](ob_this*, OB_OBJECT*) { return false; };
    build_.update_toolbar_items = [](ob_this*, rtmen*) {};
    kvvm::toolbars::install_menu_build_seams(&build_);
  }
  void TearDown() override {
    FN_MenuFree(s_, owner_);
    for (HMENU m : bars_) usr::destroy_menu(m);
    for (Item& i : items_) i.free_array(s_);
    s_->windowState = nullptr;
    kvvm::toolbars::install_menu_build_seams(nullptr);
    SysFuncTest::TearDown();
  }
  Item& item(std::u16string text) { return items_.emplace_back(std::move(text)); }
  HMENU bar(Item& root) {
    HMENU b = FN_MenuBarCreate(s_, &root, owner_, 0);
    bars_.push_back(b);
    return b;
  }

  FnTaskState state_{};
  kvvm::toolbars::MenuBuildSeams build_{};
  // No window stands behind this number; it serves only as the owner by which FN_MenuFree finds
  // the records.
  HWND owner_ = reinterpret_cast<HWND>(static_cast<std::intptr_t>(0x1234));
  std::deque<Item> items_;
  std::vector<HMENU> bars_;
};

TEST_F(MenuBuiltins, CheckAndEnableAnswerMinusOneOrNullWithoutChange) {
  Item& root = item(u"");
  Item& shown = item(u"Shown");
  Item& hidden = item(u"Hidden");
  hidden.boolean(2, false);
  root.add(s_, shown).add(s_, hidden);
  HMENU b = bar(root);
  // call() gives the handler's own return value, while int_value() is the result the script sees;
  // the two are checked separately.
  EXPECT_EQ(call(fnCheck, {}, &shown), 1);
  EXPECT_EQ(int_value(), 1);
  EXPECT_TRUE(shown.int_at(5));
  EXPECT_EQ(usr::get_menu_state(b, 0, kvp::MF_BYPOSITION) & kvp::MF_CHECKED, kvp::MF_CHECKED);
  EXPECT_EQ(call(fnUnCheck, {}, &shown), 1);
  EXPECT_EQ(int_value(), 1);
  EXPECT_FALSE(shown.int_at(5));

  const struct {
    const char* what;
    fntest::Handler h;
    OB_OBJECT* receiver;
    std::int32_t want;  // 99: null
  } cases[] = {
      {"check on an invisible item", fnCheck, &hidden, -1},
      {"check without a receiver", fnCheck, nullptr, 99},
      {"enable without a record", fnEnable, nullptr, 99},
      {"disable a shown item", fnDisable, &shown, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    call(c.h, {}, c.receiver);
    if (c.want == 99) {
      EXPECT_TRUE(is_null());
    } else {
      EXPECT_EQ(int_value(), c.want);
    }
  }
  EXPECT_FALSE(hidden.int_at(5)) << "the invisible item's attribute is unchanged";
  // Never built into a menu, so it has no record. A receiver without one answers -1, while no
  // receiver at all answers null.
  Item& loose = item(u"Loose");
  call(fnEnable, {}, &loose);
  EXPECT_EQ(int_value(), -1) << "an object without a record";
}

TEST_F(MenuBuiltins, PopMenuRefusesNullsAndItemsWithoutSubItems) {
  Item& leaf = item(u"Leaf");
  call(fnPopMenu, {null(OT_INTEGER), i16(1)}, &leaf);
  EXPECT_TRUE(is_null());
  call(fnPopMenu, {i16(1), i16(1)}, nullptr);
  EXPECT_TRUE(is_null());
  call(fnPopMenu, {i16(1), i16(1)}, &leaf);
  // Exactly one error also shows that the two calls with a null raised none: nulls are dealt with
  // before the sub-items are looked at.
  EXPECT_EQ(errors(), std::vector<std::int32_t>{20502});
}

TEST_F(MenuBuiltins, GetMenuStringFollowsOnlyTheTasksRecords) {
  Item& plainRoot = item(u"");
  plainRoot.add(s_, item(u"Plain"));
  HMENU plain = bar(plainRoot);
  Item& root = item(u"");
  Item& first = item(u"Contemporary");
  first.integer(23, 1);
  root.add(s_, first).add(s_, item(u"Second"));
  HMENU rendered = bar(root);
  // A menu whose first item's data is not one of the task's records.
  HMENU foreign = usr::create_menu();
  bars_.push_back(foreign);
  // The record looks complete but is not in the task's list. Following the item data unchecked
  // would return "stray"; the expected answer is -1 with the buffer untouched.
  rtmen stray{};
  stray.text = const_cast<char16_t*>(u"stray");
  usr::MenuItemInfo info{};
  info.cbSize = sizeof info;
  info.fMask = kvp::MIIM_DATA | kvp::MIIM_STRING | kvp::MIIM_ID;
  info.dwItemData = reinterpret_cast<std::uintptr_t>(&stray);
  info.dwTypeData = const_cast<char16_t*>(u"x");
  usr::insert_menu_item(foreign, 0, true, &info);

  const struct {
    HMENU menu;
    std::int32_t position, most;
    std::int32_t want;
    std::u16string text;
  } cases[] = {
      {plain, 0, 20, -1, u"(kept)"},
      {foreign, 0, 20, -1, u"(kept)"},
      {rendered, 5, 20, -1, u"(kept)"},
      {rendered, 0, 20, 1, u"Contemporary"},
      {rendered, 1, 3, 1, u"Sec"},
  };
  for (const auto& c : cases) {
    // A script passes the handle as an unsigned 32-bit long, so it is narrowed here and the
    // built-in has to get the menu back from that value.
    const auto handle = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(c.menu));
    call(fnGetMenuString, {ulng(handle), i16(c.position), str(u"(kept)"), i16(c.most)});
    EXPECT_EQ(int_value(), c.want);
    // The third argument is the by-reference buffer: a failed call leaves "(kept)" in it, and a
    // limit of 3 cuts "Second" to "Sec".
    EXPECT_EQ(std::u16string(ot_ptr<const char16_t>(&args_[2])), c.text);
  }
}

}  // namespace
