// The drop-down grids: layout and placement, the pick with its message
// order, the colour well's cells and notifications, the palette's items.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/install/install.h"
#include "base/settings/settings.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/snapshot.h"
#include "platform/gdi/text.h"
#include "platform/user/paint.h"
#include "platform/user/input.h"
#include "platform/user/sysparams.h"
#include "vm/window/fndropgrid.h"
#include "vm/window/fninit.h"

namespace {

using kvvm::fn::CtlSeams;

// Drives the drop-down button, colour well and palette through real windows and mouse messages,
// and checks the palette reader and the well's colour helpers directly. What the grids send to
// their owner window and call on the toolbar is recorded as text in one static record, which the
// fixture clears before each of its tests. A typical test creates a controller with a creation
// record, finds the popup by its class name, sends it clicks and compares the recorded text.
// Posted messages have to be pumped before a test checks that the windows are gone. Two tests also
// compare the painted popup with a stored picture.
struct Seen {
  std::vector<std::string> messages;  // to the window to notify, in order
  std::vector<std::string> toolbar;
  kvp::LRESULT hideTransparent = 0;
  std::uint32_t itemColor = 0;
};
// The record is static because the window procedure and the captureless lambdas of the toolbar
// table have no other way to reach the running test.
Seen& seen() {
  static Seen s;
  return s;
}

// Gives lower-case digits without prefix or padding, so command 102 is recorded as "66" and
// 0x04000000 as "4000000". The expected strings in the tests follow this form.
std::string hex(std::uintptr_t v) {
  char b[24];
  std::snprintf(b, sizeof b, "%lx", static_cast<unsigned long>(v));
  return b;
}

kvp::LRESULT notify_proc(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  switch (m) {
    case kvp::WM_MENUSELECT: seen().messages.push_back("menuselect " + hex(wp)); return 0;
    case kvp::WM_COMMAND: seen().messages.push_back("command " + hex(wp)); return 0;
    case kvp::WM_NOTIFY: {
      // The notification header is the structure's first member, so the code can be read through
      // this type for any notification; the colour is read only once the code is FN_WELL_PICKED.
      const auto* n = reinterpret_cast<const FN_WELL_NOTIFY*>(lp);
      const auto code = static_cast<std::int32_t>(n->header.code);
      // The well uses this return value to decide about its transparent cell: with 1 the cell is
      // hidden.
      if (code == FN_WELL_ASK_TRANSPARENT) return seen().hideTransparent;
      if (code == FN_WELL_PICKED) seen().messages.push_back("picked " + hex(n->color));
      return 0;
    }
    default: return kvp::usr::def_window_proc(w, m, wp, lp);
  }
}

CtlSeams toolbar_seams() {
  // Starting from the defaults keeps every entry that is not replaced below usable.
  CtlSeams t = kvvm::fn::default_ctl_seams();
  // The width is in the low word and the height in the high word: every item is 24 by 22 pixels.
  // The popup sizes and click positions in the tests rest on these numbers.
  t.toolitem_extents = [](void*) -> std::uint32_t { return 24u | (22u << 16); };
  // A window handle means a popup has opened, null that it has closed.
  t.toolbar_set_dropdown = [](void*, kvp::HWND w) { seen().toolbar.push_back(w ? "open" : "closed"); };
  // Items are painted as their text, a selected one framed.
  t.toolbar_paint_item = [](void*, kvp::HDC dc, const kvvm::fn::FN_TOOLITEM* item) {
    // The rectangle is copied because draw_text takes a pointer it may write through, and the item
    // is constant.
    kvp::gdi::Rect r = item->rect;
    if (item->text) kvp::gdi::draw_text(dc, item->text, -1, &r, kvp::DT_CENTER | kvp::DT_VCENTER | kvp::DT_SINGLELINE);
  };
  t.toolitem_set_item = [](void*, kvp::HWND, std::uint16_t, std::uint16_t picked, const char16_t*,
                           const char16_t*) { seen().toolbar.push_back("item " + std::to_string(picked)); };
  t.toolitem_set_state = [](void*, kvp::HWND, std::uint16_t, std::uint32_t state) {
    seen().toolbar.push_back("state " + std::to_string(state));
  };
  t.toolitem_get_color = [](void*, kvp::HWND, std::uint16_t) { return seen().itemColor; };
  t.toolitem_set_color = [](void*, kvp::HWND, std::uint16_t, std::uint32_t c) { seen().toolbar.push_back("color " + hex(c)); };
  return t;
}

class DropGrids : public ::testing::Test {
 protected:
  void SetUp() override {
    // Clears what an earlier test left in the static record.
    seen() = Seen{};
    table_ = toolbar_seams();
    // The recording table goes in before any window exists, so that the calls made during creation
    // are recorded too.
    kvvm::fn::install_ctl_seams(&table_);
    FN_ButtonDDRegister(kvvm::fn::module_handle());
    FN_WellRegister(kvvm::fn::module_handle());
    FN_PaletteRegister(kvvm::fn::module_handle());
    kvp::usr::WindowClass wc{};
    wc.proc = notify_proc;
    wc.className = u"FnGridOwner";
    kvp::usr::register_class(wc);
    owner_ = kvp::usr::create_window(0, u"FnGridOwner", u"", kvp::WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr,
                                     nullptr, nullptr);
  }
  void TearDown() override {
    kvp::usr::destroy_window(owner_);
    // Messages still queued after the owner is destroyed are handled while the recording table is
    // installed; the default seams come back after that.
    pump();
    kvvm::fn::install_ctl_seams(nullptr);
  }
  // Handles posted messages until the queue is empty, for all windows of the thread.
  static void pump() {
    kvp::usr::Message msg{};
    while (kvp::usr::peek_message(&msg, nullptr, 0, 0, kvp::PM_REMOVE)) kvp::usr::dispatch_message(&msg);
  }
  // Packs client coordinates as mouse messages carry them, x in the low word and y in the high
  // word: at(30, 10) is 0x000A001E. The 16-bit cast keeps a negative x from spilling into y.
  static kvp::LPARAM at(std::int32_t x, std::int32_t y) {
    return static_cast<kvp::LPARAM>((static_cast<std::uint32_t>(y) << 16) | static_cast<std::uint16_t>(x));
  }
  static kvp::gdi::Rect rect_of(kvp::HWND w) {
    kvp::gdi::Rect r{};
    kvp::usr::get_window_rect(w, &r);
    return r;
  }
  CtlSeams table_{};
  kvp::HWND owner_ = nullptr;
};

TEST_F(DropGrids, ADropDownButtonLaysOutItsItemsAndPicksOnRelease) {
  const std::uint16_t ids[7] = {101, 102, 103, 104, 105, 106, 107};
  // Seven items at three to a row need three rows. Direction 4 is none of left, up or right, so
  // the popup opens downwards.
  FN_BUTTONDD_CREATE create{7, 3, ids, nullptr, owner_, 50, nullptr, nullptr, {100, 100, 124, 122}, 4, nullptr};
  kvp::HWND controller = kvp::usr::create_window(0, u"ButtonDD32_100", u"", kvp::WS_CHILD | kvp::WS_VISIBLE, 0, 0, 0,
                                                 0, owner_, nullptr, nullptr, &create);
  ASSERT_NE(controller, nullptr);
  kvp::HWND popup = kvp::usr::find_window(u"KVButtonDDChild110", nullptr);
  ASSERT_NE(popup, nullptr);
  const kvp::gdi::Rect box = rect_of(popup);
  // Three columns of 24 plus 4 pixels of border make 76; three rows of 22 plus 4 make 70.
  EXPECT_EQ(box.right - box.left, 76);
  EXPECT_EQ(box.bottom - box.top, 70);
  EXPECT_EQ(box.left, 100);  // opening downwards under the item
  EXPECT_EQ(box.top, 122);
  EXPECT_EQ(seen().toolbar, std::vector<std::string>{"open"});

  // Press on the first item, drag to the second, release there.
  kvp::usr::send_message(popup, kvp::WM_LBUTTONDOWN, 1, at(10, 10));
  // The x position of 30 is past the first 24-pixel column, so the pointer is now over item 102.
  kvp::usr::send_message(popup, kvp::WM_MOUSEMOVE, 1, at(30, 10));
  kvp::usr::send_message(popup, kvp::WM_LBUTTONUP, 0, at(30, 10));
  pump();
  // The low word is the command id, so 0x65 and 0x66 are 101 and 102, and 0x8000 in the high word
  // marks a mouse selection. A high word of 0xFFFF with no id is the usual sign that a menu has
  // closed; it has to arrive before the command.
  const std::vector<std::string> want = {"menuselect 80000065", "menuselect 80000066", "menuselect ffff0000",
                                         "command 66"};
  EXPECT_EQ(seen().messages, want);
  EXPECT_FALSE(kvp::usr::is_window(controller));
  EXPECT_FALSE(kvp::usr::is_window(popup));
  EXPECT_EQ(seen().toolbar.back(), "closed");
}

TEST_F(DropGrids, ReleasingOutsideTheItemsOnlyCloses) {
  const std::uint16_t ids[2] = {201, 202};
  // Direction 3 opens to the right, so the popup's left edge meets the item's right edge at 30.
  FN_BUTTONDD_CREATE create{2, 2, ids, nullptr, owner_, 50, nullptr, nullptr, {10, 10, 30, 30}, 3, nullptr};
  kvp::HWND controller = kvp::usr::create_window(0, u"ButtonDD32_100", u"", kvp::WS_CHILD | kvp::WS_VISIBLE, 0, 0, 0,
                                                 0, owner_, nullptr, nullptr, &create);
  kvp::HWND popup = kvp::usr::find_window(u"KVButtonDDChild110", nullptr);
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(rect_of(popup).left, 30);  // opening to the right
  kvp::usr::send_message(popup, kvp::WM_LBUTTONDOWN, 1, at(10, 10));
  // Two items in one row make a popup of about 52 by 26 pixels, so this point is far outside it.
  kvp::usr::send_message(popup, kvp::WM_LBUTTONUP, 0, at(200, 200));
  pump();
  // Selection messages are allowed here, since the press did land on an item; only a command would
  // be wrong.
  for (const std::string& m : seen().messages) EXPECT_EQ(m.rfind("command", 0), std::string::npos) << m;
  EXPECT_FALSE(kvp::usr::is_window(controller));
}

TEST_F(DropGrids, TheWellReadsItsCustomColoursAndReportsColourValues) {
  // The custom colour has to be stored before the well is created, because the well reads it at
  // that time.
  OS_UtilPutProfStr(u"colors", u"color3", u"255");
  seen().hideTransparent = 1;
  seen().itemColor = 0x04000000;  // button face
  FN_WELL_CREATE create{0, nullptr, owner_, 60, {0, 0, 20, 20}, 4};
  kvp::HWND controller = kvp::usr::create_window(0, u"Well32_100", u"", kvp::WS_CHILD | kvp::WS_VISIBLE, 0, 0, 0, 0,
                                                 owner_, nullptr, nullptr, &create);
  // Removed before the first assertion, so that a failure there cannot leave the setting behind
  // for other tests.
  OS_UtilPutProfStr(u"colors", u"color3", nullptr);
  ASSERT_NE(controller, nullptr);
  // The colour was passed in as 0; creation fills it with the toolbar item's current colour.
  EXPECT_EQ(create.color, 0x04000000u);
  kvp::HWND popup = kvp::usr::find_window(u"KVWellChild110", nullptr);
  ASSERT_NE(popup, nullptr);
  const kvp::gdi::Rect box = rect_of(popup);
  // Ten columns leave nine gaps of 4 pixels and two margins of 4, together 44. The 66 cells need
  // seven rows, whose six gaps and two margins give the 32 in the height.
  const std::int32_t side = (box.right - box.left - 44) / 10;
  ASSERT_GT(side, 6);
  EXPECT_EQ(box.bottom - box.top, 7 * side + 32);
  // Gives the centre of a cell, counted row by row: cell 22 is in column 2 of row 2, both from
  // zero.
  auto cell = [&](int i) { return at(4 + (i % 10) * (side + 4) + side / 2, 4 + (i / 10) * (side + 4) + side / 2); };
  auto click = [&](int i) {
    kvp::usr::send_message(popup, kvp::WM_LBUTTONDOWN, 1, cell(i));
    kvp::usr::send_message(popup, kvp::WM_LBUTTONUP, 0, cell(i));
  };
  // The transparent cell (the last) is hidden: pressing there does nothing.
  click(65);
  EXPECT_TRUE(seen().messages.empty());
  // The third custom cell holds 255 with the custom bit.
  click(22);
  // 255 is 0xff, and the custom bit 0x01000000 makes it 10000ff. The list holds nothing else, so
  // the earlier click on the hidden cell left no trace and kept the popup open.
  EXPECT_EQ(seen().messages, std::vector<std::string>{"picked 10000ff"});
  // The pick was already reported without pumping, but the windows are checked only after the
  // queue has run.
  pump();
  EXPECT_FALSE(kvp::usr::is_window(controller));
}

TEST_F(DropGrids, PickingButtonFaceReportsItsColourValueNotItsRgb) {
  FN_WELL_CREATE create{0, nullptr, owner_, 60, {0, 0, 20, 20}, 4};
  kvp::HWND controller = kvp::usr::create_window(0, u"Well32_100", u"", kvp::WS_CHILD | kvp::WS_VISIBLE, 0, 0, 0, 0,
                                                 owner_, nullptr, nullptr, &create);
  ASSERT_NE(controller, nullptr);
  kvp::HWND popup = kvp::usr::find_window(u"KVWellChild110", nullptr);
  const kvp::gdi::Rect box = rect_of(popup);
  const std::int32_t side = (box.right - box.left - 44) / 10;
  // Cell 39 is the last column of the fourth row; two pixels in from its corner is enough to hit
  // it.
  const kvp::LPARAM face = at(4 + 9 * (side + 4) + 2, 4 + 3 * (side + 4) + 2);  // cell 39
  kvp::usr::send_message(popup, kvp::WM_LBUTTONDOWN, 1, face);
  kvp::usr::send_message(popup, kvp::WM_LBUTTONUP, 0, face);
  EXPECT_EQ(seen().messages, std::vector<std::string>{"picked 4000000"});
  // The toolbar item has to receive the same unresolved value as the owner, so that the choice
  // stays button face and does not become a fixed colour.
  EXPECT_EQ(seen().toolbar.back(), "color 4000000");
  pump();
}

TEST(WellCells, ColoursLabelsAndFont) {
  const std::uint32_t* c = kvvm::fn::well_colors();
  // Colour values hold blue in the high byte and red in the low one, so 0x800000 is a dark blue
  // and 0x00FFFF below is red plus green.
  EXPECT_EQ(c[12], 0x800000u);   // navy
  EXPECT_EQ(c[39], 0x04000000u); // button face
  EXPECT_EQ(c[65], 0x20FFFFFFu); // transparent
  EXPECT_EQ(c[64], 0x08000083u);
  EXPECT_FALSE(kvvm::fn::well_label_black(0x800000));  // navy: white label
  EXPECT_TRUE(kvvm::fn::well_label_black(0x00FFFF));   // yellow: black label
  // A negative font height asks GDI for the character height without internal leading, not the
  // cell height.
  EXPECT_EQ(kvvm::fn::well_font_height(96), -8);
}

// A settings object over a static store.
class Settings : public FN_PaletteSettings {
 public:
  explicit Settings(ISH_Registry* root) : root_(root) {}
  kvp::HRESULT QueryInterface(const kvp::IID&, void** out) override {
    *out = nullptr;
    return kvp::E_NOINTERFACE;
  }
  // The object lives on the test's stack, so the counts are fixed and Release never deletes it.
  std::uint32_t AddRef() override { return 1; }
  std::uint32_t Release() override { return 1; }
  kvp::HRESULT GetInterface(const kvp::IID& iid, void** out) override {
    if (iid != IID_FN_PaletteKey || !root_) return kvp::E_NOINTERFACE;
    // The key interface is handed out with a reference of its own, which the receiver has to
    // release; the test keeps its own reference.
    root_->AddRef();
    *out = root_;
    return 0;
  }

 private:
  ISH_Registry* root_;
};

// Holds the four strings of one callback, in the order palette_read_items passes them.
struct Item {
  std::u16string kind, first, id, label;
};
// Builds a store with the values under Palettes\Palette1, reads it back through a Settings object
// and returns the items in reading order.
std::vector<Item> read_palette(std::vector<std::pair<const char16_t*, const char16_t*>> values) {
  std::vector<KV_StaticRegistryEntry> table;
  table.push_back({KV_STATIC_KEY, u"", nullptr, nullptr, nullptr});
  table.push_back({KV_STATIC_KEY, u"Palettes", nullptr, nullptr, nullptr});
  table.push_back({KV_STATIC_KEY, u"Palette1", nullptr, nullptr, nullptr});
  for (auto& [name, text] : values) table.push_back({KV_STATIC_VALUE, name, text, nullptr, nullptr});
  // Closes the three keys opened above, innermost first; the table's own end marker follows
  // separately.
  for (int i = 0; i < 3; ++i) table.push_back({KV_STATIC_KEY_END, nullptr, nullptr, nullptr, nullptr});
  table.push_back({KV_STATIC_END, nullptr, nullptr, nullptr, nullptr});
  ISH_Registry* root = nullptr;
  EXPECT_EQ(KV_CreateStaticRegistry(table.data(), &root), 0);
  // If the store could not be created, root is null, the settings object refuses the key and the
  // result is an empty list.
  Settings settings(root);
  std::vector<Item> items;
  kvvm::fn::palette_read_items(&settings, &items,
                               [](void* p, const std::u16string& k, const std::u16string& f, const std::u16string& i,
                                  const std::u16string& l) {
                                 static_cast<std::vector<Item>*>(p)->push_back({k, f, i, l});
                                 // Returning true each time means that reading stops for the
                                 // palette's own reasons, never because an item was refused.
                                 return true;
                               });
  if (root) root->Release();
  return items;
}

TEST(PaletteItems, ReadUntilAMissingValueOrTheLastKind) {
  std::vector<Item> five = read_palette({{u"000", u"1,a,301,One"}, {u"001", u"1,b,302,Two"}, {u"002", u"1,c,303,Three"},
                                         {u"003", u"1,d,304,Four"}, {u"004", u"1,e,305,Five"}, {u"006", u"1,f,306,Six"}});
  // Value "005" is missing, so reading stops after "004" and never reaches "006".
  ASSERT_EQ(five.size(), 5u);
  EXPECT_EQ(five[2].id, u"303");
  EXPECT_EQ(five[4].label, u"Five");
  std::vector<Item> two = read_palette({{u"000", u"1,a,301,One"}, {u"001", u"2,x,y,z"}, {u"002", u"1,c,303,Three"}});
  // An item of kind 2 is the last one read, so "002" is ignored. Its text after the first comma is
  // kept whole as the first field, and the id and label become "0".
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[1].first, u"x,y,z");
  EXPECT_EQ(two[1].id, u"0");
  EXPECT_EQ(two[1].label, u"0");
}


// A palette store of five commands: two rows of four and one.
std::vector<KV_StaticRegistryEntry> five_commands() {
  return {{KV_STATIC_KEY, u"", nullptr, nullptr, nullptr},
          {KV_STATIC_KEY, u"Palettes", nullptr, nullptr, nullptr},
          {KV_STATIC_KEY, u"Palette1", nullptr, nullptr, nullptr},
          {KV_STATIC_VALUE, u"000", u"1,a,301,A", nullptr, nullptr},
          {KV_STATIC_VALUE, u"001", u"1,b,302,B", nullptr, nullptr},
          {KV_STATIC_VALUE, u"002", u"1,c,303,C", nullptr, nullptr},
          {KV_STATIC_VALUE, u"003", u"1,d,304,D", nullptr, nullptr},
          {KV_STATIC_VALUE, u"004", u"1,e,305,E", nullptr, nullptr},
          {KV_STATIC_KEY_END, nullptr, nullptr, nullptr, nullptr},
          {KV_STATIC_KEY_END, nullptr, nullptr, nullptr, nullptr},
          {KV_STATIC_KEY_END, nullptr, nullptr, nullptr, nullptr},
          {KV_STATIC_END, nullptr, nullptr, nullptr, nullptr}};
}

// Paints a top-level popup and compares it with its golden picture.
void expect_golden(kvp::HWND popup, const std::string& name) {
  // Invalidating and updating paints the popup at once, so the snapshot does not depend on queued
  // paint messages.
  kvp::usr::invalidate_rect(popup, nullptr, true);
  kvp::usr::update_window(popup);
  const std::string picture = std::string(KV_GRID_OUT) + "/" + name;
  // A failed assertion leaves only this helper; the calling test carries on.
  ASSERT_TRUE(kvp::gdi::snapshot_window_png(popup, picture));
  const std::string golden = std::string(KV_GRID_TESTDATA) + "/" + name;
  const std::string diff = "/usr/bin/python3 " KV_GOLDEN_DIFF " " + picture + " " + golden + " 8 0";
  // The comparison runs as a separate process, and exit status 0 means the pictures match.
  EXPECT_EQ(std::system(diff.c_str()), 0) << picture << " against " << golden;
}

TEST_F(DropGrids, ThePaletteShowsItsCommandsFourToARowAndPicksLikeAMenu) {
  std::vector<KV_StaticRegistryEntry> table = five_commands();
  ISH_Registry* root = nullptr;
  ASSERT_EQ(KV_CreateStaticRegistry(table.data(), &root), 0);
  Settings settings(root);
  FN_PALETTE_CREATE create{u"pal", nullptr, owner_, 70, {50, 50, 74, 72}, 4, &settings};
  kvp::HWND controller = kvp::usr::create_window(0, u"CPalette32_100", u"", kvp::WS_CHILD | kvp::WS_VISIBLE, 0, 0, 0,
                                                 0, owner_, nullptr, nullptr, &create);
  ASSERT_NE(controller, nullptr);
  kvp::HWND popup = kvp::usr::find_window(u"KVCPaletteChild110", nullptr);
  ASSERT_NE(popup, nullptr);
  const kvp::gdi::Rect box = rect_of(popup);
  // Four columns of 24 plus 4 make 100 pixels; five items need two rows, so the height is 48.
  EXPECT_EQ(box.right - box.left, 4 * 24 + 4);
  EXPECT_EQ(box.bottom - box.top, 2 + 2 * 22 + 2);
  expect_golden(popup, "palette_open.png");
  // The fifth item stands alone in the second row.
  kvp::usr::send_message(popup, kvp::WM_LBUTTONDOWN, 1, at(10, 30));
  kvp::usr::send_message(popup, kvp::WM_LBUTTONUP, 0, at(10, 30));
  pump();
  // Unlike the drop-down button, pressing here sends no selection message for the item, only the
  // closing one. 0x131 is 305, the fifth command.
  const std::vector<std::string> want = {"menuselect ffff0000", "command 131"};
  EXPECT_EQ(seen().messages, want);
  // The toolbar button takes over the picked command, recorded as the second toolbar call.
  EXPECT_EQ(seen().toolbar[1], "item 305");
  EXPECT_FALSE(kvp::usr::is_window(controller));
  // Gives up the test's own reference, after the popup that read from the store is gone.
  root->Release();
}

TEST_F(DropGrids, TheOpenWellLooksAsItsGoldenPicture) {
  // Set before creation, since the well asks for the item's colour while it is being created; the
  // matching cell then shows as selected in the picture.
  seen().itemColor = 0x000080;  // maroon: selected
  FN_WELL_CREATE create{0, nullptr, owner_, 60, {0, 0, 20, 20}, 4};
  kvp::HWND controller = kvp::usr::create_window(0, u"Well32_100", u"", kvp::WS_CHILD | kvp::WS_VISIBLE, 0, 0, 0, 0,
                                                 owner_, nullptr, nullptr, &create);
  ASSERT_NE(controller, nullptr);
  kvp::HWND popup = kvp::usr::find_window(u"KVWellChild110", nullptr);
  ASSERT_NE(popup, nullptr);
  expect_golden(popup, "well_open.png");
  // Nothing is picked in this test, so it has to close the well itself.
  kvp::usr::destroy_window(controller);
}
}  // namespace
