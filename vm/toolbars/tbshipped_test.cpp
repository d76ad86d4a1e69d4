// The menus and the toolbar manager as libkvvm.so ships them: the entries
// are the library's, and the window layer's menu lists free the records of
// a built menu bar through the menu builder (its renderer goes with them).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "base/memory/kvstg.h"
#include "base/render/menu/menurenderer.h"
#include "platform/user/menu/menu.h"
#include "platform/user/user.h"
#include "vm/objmgr/objapi.h"
#include "base/containers/shlist.h"
#include "vm/toolbars/tbfloat.h"
#include "vm/toolbars/tbmanager.h"
#include "vm/toolbars/tbmenu.h"
#include "vm/toolbars/tbpaint.h"
#include "platform/user/driver.h"
#include "platform/user/modal.h"
#include "platform/user/testing/testing.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/syscolor.h"
#include "vm/window/fn_testing.h"
#include "vm/window/fnmenu.h"
#include "vm/window/fntask.h"

namespace {

// dlsym finds the name among the loaded modules and dladdr tells which module holds that address.
// A copy linked into the test program would report the program's own path and fail. A name that is
// not found gives a null address, which dladdr refuses, so the assertion names it.
TEST(ShippedToolbars, TheEntriesComeFromTheLibrary) {
  for (const char* name :
       {"FN_MenuBarCreate", "FN_WndAttachMenu", "FN_MenuBuildAccel", "FN_MenuRecordFree", "FN_MenuShowItem",
        "FN_MenuEnableItem", "FN_MenuDestroyHidden", "fnCheck", "fnUnCheck", "fnEnable", "fnDisable", "fnPopMenu",
        "fnGetMenuString", "FN_ToolBarInit", "FN_ToolBarUninit", "FN_ToolBarSizeRect", "FN_ToolSetActivate",
        "FN_ToolGroupCreate", "FN_ToolItemAddBitmap", "FN_ToolItemSetState", "FN_ToolBarInitMenu",
        "FN_FloatBarCreate", "FN_ToolBarFloatWnd", "FN_ToolDragBegin", "FN_ToolDragDrop", "FN_ToolGroupDock",
        "FN_ToolBarLayoutBar", "FN_ToolBarLayout", "FN_ToolBarNotify", "FN_ToolBarAdjustFrame", "FN_ToolBarPaint",
        "FN_ToolBarPaintItem", "FN_ToolBarFixedWnd", "FN_ToolBarMouse", "FN_ToolBarFromMenu", "FN_ToolItemSyncMenu",
        "FN_ToolbarSortItems", "FN_ToolBarGetInfo"}) {
    Dl_info info{};
    ASSERT_NE(::dladdr(::dlsym(RTLD_DEFAULT, name), &info), 0) << name;
    EXPECT_NE(std::string(info.dli_fname).find("libkvvm.so"), std::string::npos) << name;
  }
}

TEST(ShippedToolbars, TheMenuListsFreeABarsRecordsThroughTheMenuBuilder) {
  kvstg_context* storage = kvstg_begin(0);
  ob_this* s = ob_mgr_init(nullptr, storage);
  ASSERT_NE(s, nullptr);
  // The window layer's state lives on the test's stack and is lent to the manager. It has to be
  // detached again before the manager is terminated.
  FnTaskState state{};
  state.storage = storage;
  s->windowState = &state;
  kvp::usr::WindowClass wc{};
  wc.proc = kvp::usr::def_window_proc;
  wc.className = u"TbShippedOwner";
  kvp::usr::register_class(wc);
  kvp::HWND owner = kvp::usr::create_window(0, u"TbShippedOwner", u"", 0, 0, 0, 40, 30, nullptr, nullptr, nullptr,
                                            nullptr);
  fntest::Object root, item;
  item.text(3, u"Item").boolean(2, true).boolean(4, true).integer(23, 1);
  // The menu's children are an array of object pointers; the first entry is made to point at item
  // and the array is hung on root. Both objects must outlive the bar, since its records are looked
  // up by object.
  OB_NARRAY* items = ob_narray_create_dynamic(s, nullptr, OB_NO_GROUP, 0x4000, sizeof(OT_DATA_NODE),
                                              OT_STORE_POINTER, 0, 0, nullptr);
  *static_cast<OT_DATA_NODE*>(ob_narray_item(s, items, 0, 1)) = OT_DATA_NODE{ot_word(&item), OT_STORE_POINTER, 0x4000};
  root.array(8, items);
  kvp::HMENU bar = FN_MenuBarCreate(s, &root, owner, 0);
  ASSERT_NE(bar, nullptr);
  rtmen* record = FN_MenuFind(s, &item);
  ASSERT_NE(record, nullptr);
  // The address is kept for a question after the records are gone. From then on it may dangle, so
  // the test passes it to renderer_alive and never follows it.
  KVBaseMenuRenderer* renderer = record->renderer;
  ASSERT_NE(renderer, nullptr);
  EXPECT_TRUE(kvshared::menu::renderer_alive(renderer));
  // Frees the records belonging to this owner window. The menu handle itself remains and is
  // destroyed separately below.
  FN_MenuFree(s, owner);
  EXPECT_EQ(FN_MenuFind(s, &item), nullptr);
  EXPECT_FALSE(kvshared::menu::renderer_alive(renderer)) << "the records' and the bar's references are released";
  kvp::usr::destroy_menu(bar);
  kvp::usr::destroy_window(owner);
  ob_narray_free(s, items);
  // The state is about to go out of scope, so the manager must not find it while it terminates.
  s->windowState = nullptr;
  ob_mgr_terminate(s);
  kvstg_end(storage);
}

// A toolbar made to float gets the library's floating window, whose
// procedure marks the caption strip where a press starts a drag.
TEST(ShippedToolbars, AToolbarMadeToFloatGetsTheLibrarysFloatingWindow) {
  kvstg_context* storage = kvstg_begin(0);
  kvp::usr::WindowClass wc{};
  wc.proc = kvp::usr::def_window_proc;
  wc.className = u"TbShippedFrame";
  kvp::usr::register_class(wc);
  kvp::HWND frame = kvp::usr::create_window(0, u"TbShippedFrame", u"", kvp::WS_POPUP | kvp::WS_VISIBLE, 0, 0, 400, 300,
                                            nullptr, nullptr, nullptr, nullptr);
  // The client window fills the frame. The manager is set up on the client, while the toolbar
  // names the frame as its owner.
  kvp::HWND client = kvp::usr::create_window(0, u"TbShippedFrame", u"", kvp::WS_CHILD | kvp::WS_VISIBLE, 0, 0, 400,
                                             300, frame, nullptr, nullptr, nullptr);
  fn_toolthis* tb = FN_ToolBarInit(storage, nullptr, client, 0);
  ASSERT_NE(tb, nullptr);
  fn_toolgroupinfo info{};
  info.kind = FN_TB_FRAMEBAR;
  info.owner = frame;
  info.visible = 1;
  info.alignment = FN_TB_TOP;
  const std::uint16_t id = FN_ToolGroupCreate(tb, &info);
  FN_ToolItemAddBitmap(tb, id, 10, u"One", nullptr);
  FN_ToolItemAddBitmap(tb, id, 11, u"Two", nullptr);
  // The manager has a single toolbar, so the first entry of its list is the one just made.
  auto* g = static_cast<fn_toolgroup*>(shlist_get_first(tb->groups));
  ASSERT_NE(g, nullptr);
  // A visible toolbar starts in the frame's bar of its side.
  ASSERT_NE(g->window, nullptr);
  EXPECT_EQ(kvp::usr::get_class_name(g->window), u"FNFIXEDBAR120");
  // The toolbar keeps its record when it moves; what changes is the window it sits in, which is
  // why g->window is read again afterwards.
  FN_ToolGroupMove(tb, id, FN_TB_FLOAT);
  ASSERT_NE(g->window, nullptr);
  EXPECT_EQ(kvp::usr::get_class_name(g->window), u"FNFLOATBAR120");
  EXPECT_TRUE(kvp::usr::is_window_visible(g->window));
  kvp::gdi::Rect wr{};
  kvp::usr::get_window_rect(g->window, &wr);
  // The point is taken from the window's rectangle in screen coordinates, as WM_NCHITTEST expects:
  // halfway across, and 4 below the top edge plus the frame metric less the border metric.
  const std::int32_t y = wr.top + tb->frameMetric - tb->borderMetric + 4, x = (wr.left + wr.right) / 2;
  // The position travels in lParam with y in the high word and x in the low one.
  EXPECT_EQ(kvp::usr::send_message(g->window, kvp::WM_NCHITTEST, 0, static_cast<kvp::LPARAM>((y << 16) | x)),
            kvvm::toolbars::FN_HT_FLOATSTRIP);
  // The manager is ended while its windows still exist; destroying the frame then takes the child
  // window with it.
  FN_ToolBarUninit(tb);
  kvp::usr::destroy_window(frame);
  kvstg_end(storage);
}

// A frame window of its own class with a toolbar manager, and one toolbar
// docked at the top.
struct Frame {
  // Storage comes first because the manager is given it, and the window next because the manager
  // is attached to it. Each test passes a class name of its own.
  explicit Frame(const char16_t* className) {
    storage = kvstg_begin(0);
    kvp::usr::WindowClass wc{};
    wc.proc = kvp::usr::def_window_proc;
    wc.className = className;
    kvp::usr::register_class(wc);
    window = kvp::usr::create_window(0, className, u"", kvp::WS_POPUP | kvp::WS_VISIBLE, 0, 0, 400, 300, nullptr,
                                     nullptr, nullptr, nullptr);
    tb = FN_ToolBarInit(storage, nullptr, window, 0);
  }
  // Undoes the constructor in reverse, so the manager still has its window and its storage while
  // it ends. A manager that was never made is skipped.
  ~Frame() {
    if (tb) FN_ToolBarUninit(tb);
    kvp::usr::destroy_window(window);
    kvstg_end(storage);
  }
  // Returns the new toolbar's id, not a pointer. The caption may be left null for tests that never
  // look at the toolbar's name.
  std::uint16_t top_toolbar(const char16_t* caption = nullptr) {
    fn_toolgroupinfo info{};
    info.kind = FN_TB_FRAMEBAR;
    info.owner = window;
    info.visible = 1;
    info.alignment = FN_TB_TOP;
    info.caption = caption;
    return FN_ToolGroupCreate(tb, &info);
  }
  kvstg_context* storage = nullptr;
  kvp::HWND window = nullptr;
  fn_toolthis* tb = nullptr;
};

// A toolbar shown in a frame gets the library's docked bar, which lays out
// its items: the manager's defaults reach the docked layout.
TEST(ShippedToolbars, AShownToolbarIsDockedAndLaidOutByTheLibrary) {
  Frame f(u"TbShippedDock");
  ASSERT_NE(f.tb, nullptr);
  const std::uint16_t id = f.top_toolbar();
  fn_toolitem* item = FN_ToolItemAddBitmap(f.tb, id, 10, u"One", nullptr);
  ASSERT_NE(item, nullptr);
  // The lookup goes from the toolbar's id to the window of the bar it sits in.
  kvp::HWND bar = FN_ToolGroupFind(f.tb, id);
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(kvp::usr::get_class_name(bar), u"FNFIXEDBAR120");
  // Item positions and sizes are results of the layout, so it is run before they are compared.
  FN_ToolBarSize(f.tb, 8 | 2);
  EXPECT_EQ(item->x, 10) << "after the grab bar";
  EXPECT_EQ(item->width, 23);
}

// A stock picture drawn as a button comes from the library's resources;
// the menu painter's manager makes its window the bar of every toolbar.
TEST(ShippedToolbars, StockButtonsAndTheMenuPaintersManager) {
  kvstg_context* storage = kvstg_begin(0);
  kvp::usr::WindowClass wc{};
  wc.proc = kvp::usr::def_window_proc;
  wc.className = u"TbShippedPainter";
  // The extra bytes give room for one pointer at offset 0, where the manager keeps its list of
  // toolbars.
  wc.windowExtra = 8;
  kvp::usr::register_class(wc);
  kvp::HWND window = kvp::usr::create_window(0, u"TbShippedPainter", u"", kvp::WS_POPUP, 0, 0, 200, 60, nullptr,
                                             nullptr, nullptr, nullptr);
  fn_toolthis* tb = FN_ToolBarInitForMenuPainter(window, storage);
  ASSERT_NE(tb, nullptr);
  EXPECT_EQ(tb->frameWnd, nullptr);
  EXPECT_EQ(tb->notifyWnd, window);
  EXPECT_EQ(kvp::usr::get_window_long_ptr(window, kvp::GWL_USERDATA), reinterpret_cast<std::intptr_t>(tb));
  // Two pointers are kept with the window: the manager in the user data and the toolbar list in
  // the extra bytes.
  EXPECT_EQ(kvp::usr::get_window_long_ptr(window, 0), reinterpret_cast<std::intptr_t>(tb->groups));
  EXPECT_NE(tb->task, nullptr);
  // Text mode is turned on so that drawing a stock picture has to leave it for a while. The height
  // noted next tells whether the mode was really put back.
  FN_ToolBarShowText(tb, 1);
  const std::int32_t textHeight = tb->buttonHeight;
  // Despite its name this is a memory DC. The drawing goes to the 40 by 40 canvas selected into
  // it.
  kvp::HDC screen = kvp::gdi::create_compatible_dc(nullptr);
  kvp::HBITMAP canvas = kvp::gdi::create_bitmap(40, 40, 1, 32, nullptr);
  void* old = kvp::gdi::select_object(screen, canvas);
  FN_ToolItemDrawStock(tb, screen, 0, 0, u"Save!");
  EXPECT_EQ(tb->buttonHeight, textHeight) << "text mode is back after the call";
  const kvp::COLORREF face = kvp::gdi::get_sys_color(kvp::COLOR_BTNFACE);
  int coloured = 0;
  // Looks at the 16 by 16 square from 3 to 18 in both directions, where the picture lies inside a
  // button drawn at 0, 0.
  for (int x = 3; x < 19; ++x) {
    for (int y = 3; y < 19; ++y) coloured += kvp::gdi::get_pixel(screen, x, y) != face;
  }
  EXPECT_GT(coloured, 0) << "the stock picture of Save!";
  kvp::gdi::select_object(screen, old);
  kvp::gdi::delete_object(canvas);
  kvp::gdi::delete_dc(screen);
  FN_ToolBarUninit(tb);
  // Ending the manager must clear the slot, because the window lives on and would otherwise keep a
  // pointer to a freed list.
  EXPECT_EQ(kvp::usr::get_window_long_ptr(window, 0), 0);
  kvp::usr::destroy_window(window);
  kvstg_end(storage);
}

// A right click on a bar opens the library's context menu; "&Left" moves
// the toolbar to the left side.
TEST(ShippedToolbars, TheContextMenuMovesAToolbar) {
  // Declared before the frame, the clock is destroyed after it, so it is still there while the
  // toolbars and windows are taken down.
  kvp::testing::VirtualClock clock;
  Frame f(u"TbShippedContext");
  fn_toolthis* tb = f.tb;
  ASSERT_NE(tb, nullptr);
  ASSERT_NE(tb->contextMenu, nullptr) << "menu 301 of the library";
  // The caption is what makes this toolbar's entry recognisable at the head of the menu.
  const std::uint16_t id = f.top_toolbar(u"Tools");
  FN_ToolItemAddBitmap(tb, id, 10, u"One", nullptr);
  FN_ToolBarSize(tb, 8 | 2);
  kvp::HWND bar = FN_ToolGroupFind(tb, id);
  ASSERT_NE(bar, nullptr);
  std::u16string first;
  // The responder runs while the menu is being shown. That is the one time the toolbar's entry is
  // in it, so the text is read here and the choice made from here.
  auto old = kvp::usr::set_modal_responder(kvp::usr::ModalKind::Menu, [&](kvp::usr::ModalKind, kvp::HWND) {
    char16_t text[32] = {};
    // Submenu 1 is the one used for a manager without the customising flag, and position 0 is
    // where the toolbars are inserted.
    kvp::usr::get_menu_string(kvp::usr::get_sub_menu(tb->contextMenu, 1), 0, text, 32, kvp::MF_BYPOSITION);
    first = text;
    EXPECT_TRUE(kvp::usr::driver::menu_choose(300));
  });
  // At x 5 the click falls before the first item, on the grab bar.
  kvp::testing::click(bar, 5, 10, kvp::testing::Button::Right);
  // The choice comes back to the bar as a command message, so the toolbar has not moved before the
  // queue is pumped.
  kvp::testing::pump();
  // The responder refers to local variables of this test and must not stay installed after it.
  kvp::usr::set_modal_responder(kvp::usr::ModalKind::Menu, old);
  EXPECT_EQ(first, u"Tools") << "the active toolbars head the menu";
  char16_t after[32] = {};
  kvp::usr::get_menu_string(kvp::usr::get_sub_menu(tb->contextMenu, 1), 0, after, 32, kvp::MF_BYPOSITION);
  EXPECT_NE(std::u16string(after), u"Tools") << "and are taken out again";
  fn_toolgroupinfo now{};
  FN_ToolGroupInfo(tb, id, &now);
  // Command 300 stands for side 300 - 300 = 0, which is the left one.
  EXPECT_EQ(now.alignment, FN_TB_LEFT);
}

}  // namespace
