// Toolbars built from menus: default titles by window kind and bar index,
// order with ties by command id, spaces that re-sorting never multiplies,
// drop-down items shown with their first child as the current choice, a
// bar index out of range set back, the context menu's texts, a click
// that gives the mirrored menu item's command once, and the refused 101st
// toolbar.
#include "vm/toolbars/tbfrommenu.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "base/containers/shlist.h"
#include "platform/user/menu/menu.h"
#include "platform/user/paint.h"
#include "platform/user/testing/testing.h"
#include "platform/user/user.h"
#include "vm/toolbars/tbdock.h"
#include "vm/toolbars/tbpaint.h"
#include "vm/window/fn_testing.h"
#include "vm/window/fnattr.h"
#include "vm/window/fnwndopen.h"

namespace {

namespace usr = kvp::usr;
using kvp::HWND;

// Command values the frame has received. The vector outlives each test, so SetUp empties it before
// the next one runs.
std::vector<kvp::WPARAM> g_commands;
// Only commands with a zero high word are kept. Toolbar notifications carry their code there, with
// the toolbar id in the low word, and would otherwise be counted as menu commands.
kvp::LRESULT frame_proc(HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  if (m == kvp::WM_COMMAND && (wp >> 16) == 0) g_commands.push_back(wp);
  return usr::def_window_proc(w, m, wp, lp);
}

// Menu item attributes.
enum : std::uint32_t {
  kEnabled = 4, kItemVisible = 11, kItemName = 12, kItemDownName = 13, kItemText = 14, kBarIndex = 15, kOrder = 16,
  kSpace = 17, kDropDown = 49, kCurrentItem = 51
};

// A test calls window() first, since item() stamps window_ on its records, then item() for each
// menu item, and build() last, which mirrors the records listed by then.
class FromMenu : public fntest::TaskTest {
 protected:
  void SetUp() override {
    // The static registers the window class once per process, although SetUp runs before each
    // test.
    static const bool registered = register_class(u"TbMenuFrame", frame_proc);
    ASSERT_TRUE(registered);
    TaskTest::SetUp();
    g_commands.clear();
    seams_ = kvvm::toolbars::default_toolbar_seams();
    // The seams are installed by address, so seams_ has to stay in place until TearDown installs
    // null.
    kvvm::toolbars::install_toolbar_seams(&seams_);
    state_.menuList = shlist_new(storage_, nullptr);
    state_.appObject = &app_;
  }
  void TearDown() override {
    // tb_ is still null when a test never called window(). The manager goes first, while the menu
    // list and the installed seams still exist.
    if (tb_) FN_ToolBarUninit(tb_);
    shlist_delete(state_.menuList);
    state_.menuList = nullptr;
    state_.appObject = nullptr;
    kvvm::toolbars::install_toolbar_seams(nullptr);
    TaskTest::TearDown();
  }
  void window(std::int16_t kind) {
    window_ = make(u"TbMenuFrame", nullptr, 0, 0);
    usr::set_window_pos(window_, nullptr, 0, 0, 400, 300, kvp::SWP_NOZORDER);
    object_.boolean(33, true).integer(34, FN_TB_TOP);
    record_ = attach(FN_CLASS_WINDOW, &object_, window_, nullptr, kind);
    tb_ = FN_ToolBarInit(storage_, s_, window_, 0);
    *kvvm::fn::win_field(record_, FN_WINRUN_TOOLBAR) = reinterpret_cast<std::uintptr_t>(tb_);
  }
  // A menu item with a picture name for bar index bar, in the task's list.
  rtmen* item(std::uint16_t id, std::int16_t bar = 1, bool cascade = false) {
    objects_.push_back(cascade ? std::make_unique<fntest::Typed>(0x40B0) : std::make_unique<fntest::Object>());
    fntest::Object& o = *objects_.back();
    o.boolean(kEnabled, true).boolean(kItemVisible, true).integer(kBarIndex, bar).text(kItemText, u"Label,Tip");
    if (!cascade) o.text(kItemName, u"Open!");
    // A deque keeps references to its elements valid when it grows at the end; the menu list and
    // the tests hold pointers to these records.
    records_.push_back(rtmen{});
    rtmen& r = records_.back();
    r.owner = window_;
    r.id = id;
    r.object = &o;
    r.visible = 1;
    r.enabled = 1;
    // The list inserts after its cursor, so the cursor goes to the end first; the records then
    // stand in the order the test made them.
    shlist_get_last(state_.menuList);
    shlist_addafter(state_.menuList, &r);
    return &r;
  }
  fntest::Object& object_of(rtmen* r) { return *static_cast<fntest::Object*>(r->object); }
  void build() {
    std::vector<rtmen*> all = kvvm::toolbars::window_records(s_, window_);
    FN_ToolBarFromMenu(s_, window_, all.data(), static_cast<std::int32_t>(all.size()));
  }
  // Bar indexes count from 1 and slots from 0, so bar index 3 is slot(2). A slot holds a toolbar
  // id, not a pointer, and 0 stands for an empty slot.
  fn_toolgroup* slot(int i) {
    const std::uint16_t id = kvvm::toolbars::window_slots(record_)[i];
    return id ? kvvm::toolbars::tb_group(tb_, id) : nullptr;
  }
  // The ids come in toolbar order, and spaces show up among them as 0xFFFF.
  std::vector<std::uint16_t> ids(fn_toolgroup* g) {
    std::vector<std::uint16_t> out;
    kvvm::toolbars::each_item(g, [&](fn_toolitem* i) { out.push_back(i->id); });
    return out;
  }

  kvvm::toolbars::ToolbarSeams seams_{};
  fntest::Object app_, object_;
  std::deque<std::unique_ptr<fntest::Object>> objects_;
  std::deque<rtmen> records_;
  HWND window_ = nullptr;
  CTLDATA* record_ = nullptr;
  fn_toolthis* tb_ = nullptr;
};

TEST_F(FromMenu, DefaultTitlesNameFrameBarsByIndexAndSheetBars) {
  window(FN_KIND_FRAME);
  item(10001, 1);
  item(10002, 2);
  item(10003, 17);  // no toolbar for a bar index beyond 16
  build();
  ASSERT_NE(slot(0), nullptr);
  ASSERT_NE(slot(1), nullptr);
  EXPECT_EQ(std::u16string(slot(0)->pos->caption), u"FrameBar");
  EXPECT_EQ(std::u16string(slot(1)->pos->caption), u"FrameBar2");
  EXPECT_EQ(slot(0)->kind, FN_TB_FRAMEBAR);
  // Index 17 reduced by 16 would land here, so the exact list also shows that item 10003 was not
  // wrapped into the first toolbar.
  EXPECT_EQ(ids(slot(0)), std::vector<std::uint16_t>{10001});
  for (int i = 2; i < 16; ++i) EXPECT_EQ(slot(i), nullptr) << i;
}

TEST_F(FromMenu, AWindowThatIsNoFrameGetsASheetBar) {
  window(FN_KIND_MAIN);
  item(10001, 1);
  build();
  ASSERT_NE(slot(0), nullptr);
  EXPECT_EQ(std::u16string(slot(0)->pos->caption), u"SheetBar");
  EXPECT_EQ(slot(0)->kind, FN_TB_SHEETBAR);
}

TEST_F(FromMenu, EqualOrdersFollowTheCommandIdsAndSpacesNeverMultiply) {
  window(FN_KIND_MAIN);
  object_of(item(10005)).integer(kOrder, 2);
  rtmen* spaced = item(10003);
  object_of(spaced).integer(kOrder, 1).integer(kSpace, 2);
  object_of(item(10001)).integer(kOrder, 2);
  build();
  // Order 1 puts 10003 first, with its two spaces before it; 10001 and 10005 share order 2, so the
  // lower id goes first although it was added last.
  const std::vector<std::uint16_t> sorted{0xFFFF, 0xFFFF, 10003, 10001, 10005};
  EXPECT_EQ(ids(slot(0)), sorted);
  FN_ToolbarSortItems(tb_, slot(0), 0);
  EXPECT_EQ(ids(slot(0)), sorted) << "sorting again adds no spaces";
  // Order 3 now exceeds the 2 of the others, so 10003 goes to the end and takes its two spaces
  // along.
  object_of(spaced).integer(kOrder, 3);
  FN_ToolItemSyncMenu(s_, spaced, kOrder);
  EXPECT_EQ(ids(slot(0)), (std::vector<std::uint16_t>{10001, 10005, 0xFFFF, 0xFFFF, 10003}));
}

TEST_F(FromMenu, ADropDownItemShowsWithItsFirstChildWhenDropDownTurnsTrue) {
  window(FN_KIND_MAIN);
  rtmen* cascade = item(10010, 1, true);
  rtmen* first = item(10011);
  rtmen* second = item(10012);
  // The child array holds the menu objects, not their records, and ends with a null entry.
  OB_OBJECT* children[] = {first->object, second->object, nullptr};
  cascade->items = children;
  build();
  fn_toolitem* d = FN_ToolGroupFindItem(slot(0), 10010);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->kind, 2);
  EXPECT_EQ(d->visible, 0) << "dropdown false";
  object_of(cascade).boolean(kDropDown, true);
  FN_ToolItemSyncMenu(s_, cascade, kDropDown);
  EXPECT_EQ(d->visible, 1);
  ASSERT_NE(d->current, nullptr);
  EXPECT_EQ(d->currentId, 10011);
  EXPECT_EQ(d->current->parent, d);
  EXPECT_EQ(FN_ToolGroupFindItem(slot(0), 10012)->parent, d);
  // Turning the attribute off undoes the links as well: the current choice is cleared and the
  // children no longer have a parent.
  object_of(cascade).boolean(kDropDown, false);
  FN_ToolItemSyncMenu(s_, cascade, kDropDown);
  EXPECT_EQ(d->visible, 0);
  EXPECT_EQ(d->current, nullptr);
  EXPECT_EQ(FN_ToolGroupFindItem(slot(0), 10011)->parent, nullptr);
}

TEST_F(FromMenu, ABarIndexBeyondSixteenIsSetBack) {
  window(FN_KIND_MAIN);
  rtmen* r = item(10001, 1);
  build();
  object_of(r).integer(kBarIndex, 17);
  // 17 is beyond the sixteen slots, so the sync writes the item's present index, 1, back into the
  // attribute and leaves the item where it is.
  FN_ToolItemSyncMenu(s_, r, kBarIndex);
  EXPECT_EQ(object_of(r).int_at(kBarIndex), 1);
  EXPECT_EQ(ids(slot(0)), std::vector<std::uint16_t>{10001});
  object_of(r).integer(kBarIndex, 3);
  // Index 3 is in range: the item moves to slot 2, and slot 0, having lost its only item, is
  // cleared.
  FN_ToolItemSyncMenu(s_, r, kBarIndex);
  ASSERT_NE(slot(2), nullptr);
  EXPECT_EQ(ids(slot(2)), std::vector<std::uint16_t>{10001});
  EXPECT_EQ(slot(0), nullptr) << "the emptied toolbar goes with its slot";
}

TEST_F(FromMenu, ADownPictureThatCannotBeLoadedClearsItsName) {
  window(FN_KIND_MAIN);
  rtmen* r = item(10001);
  object_of(r).text(kItemDownName, u"no such picture.bmp");
  build();
  fn_toolitem* i = FN_ToolGroupFindItem(slot(0), 10001);
  ASSERT_NE(i, nullptr);
  EXPECT_EQ(i->pictureDown, nullptr);
  EXPECT_EQ(std::u16string(kvvm::fn::Attrs(s_, r->object).text(kItemDownName)), u"");
}

TEST_F(FromMenu, PopMenuTextReplacesOnlyAsManyContextItemsAsItHasTexts) {
  window(FN_KIND_MAIN);
  kvp::HMENU popup = usr::create_popup_menu();
  const char16_t* defaults[] = {u"&Left", u"&Top", u"&Right", u"&Bottom", u"&Floating", u"Show Te&xt", u"Show &Kyvtips"};
  for (int k = 0; k < 7; ++k) usr::append_menu(popup, kvp::MF_STRING, 300 + k, defaults[k]);
  // Two texts meet seven items: 300 and 301 change, while 302 to 306 keep their defaults.
  app_.text(5, u"A,B");
  FN_ToolBarMenuTexts(tb_, popup);
  auto text = [&](std::uint32_t id) {
    char16_t t[32] = {};
    usr::get_menu_string(popup, id, t, 32, kvp::MF_BYCOMMAND);
    return std::u16string(t);
  };
  EXPECT_EQ(text(300), u"A");
  EXPECT_EQ(text(301), u"B");
  EXPECT_EQ(text(302), u"&Right");
  EXPECT_EQ(text(306), u"Show &Kyvtips");
  EXPECT_EQ(std::u16string(kvvm::fn::Attrs(s_, &app_).text(5)), u"A,B") << "the attribute is left as it was";
  usr::destroy_menu(popup);
}

TEST_F(FromMenu, AClickGivesTheMirroredMenuItemsCommandOnce) {
  window(FN_KIND_MAIN);
  item(10001);
  build();
  fn_toolgroup* g = slot(0);
  ASSERT_NE(g, nullptr);
  ASSERT_NE(g->window, nullptr);
  kvp::testing::VirtualClock clock;
  usr::show_window(window_, kvp::SW_SHOW);
  FN_ToolBarSize(tb_, 8 | 2);
  usr::update_window(g->window);
  fn_toolitem* i = FN_ToolGroupFindItem(g, 10001);
  kvp::testing::click(g->window, i->x + 5, i->y + 5);
  kvp::testing::pump();
  // Comparing the whole vector catches a missing command as well as one that arrives twice.
  EXPECT_EQ(g_commands, std::vector<kvp::WPARAM>{10001});
}

TEST_F(FromMenu, AToolbarBeyondTheHundredthIsRefused) {
  window(FN_KIND_MAIN);
  fn_toolgroupinfo info{};
  info.kind = FN_TB_FRAMEBAR;
  info.owner = nullptr;
  // The zeroed info gives all these toolbars index 0, so they share one position; the limit counts
  // toolbars, not positions.
  for (int n = 0; n < 100; ++n) ASSERT_NE(FN_ToolGroupCreate(tb_, &info), 0) << n;
  EXPECT_EQ(FN_ToolGroupCreate(tb_, &info), 0);
  EXPECT_EQ(shlist_get_count(tb_->groups), 100);
}

}  // namespace
