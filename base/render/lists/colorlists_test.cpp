// The colour, fill and line lists: their items, selection, custom colours and painting.
#include "base/render/lists/colorlists.h"

#include <gtest/gtest.h>

#include "base/install/install.h"
#include "platform/dl/dl.h"
#include "platform/file/scratch_drive.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/text.h"
#include "platform/gdi/windowdc.h"
#include "platform/registry/registry.h"
#include "platform/user/testing/testing.h"

namespace {

namespace usr = kvp::usr;
namespace gdi = kvp::gdi;

class ColorLists : public kvp::testing::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // The tests run side by side: each names its own ini folder in a
    // registry of its own.
    drive_.use_for_registry();
    drive_.mkdir("conf");
    drive_.put("conf/kv.ini", "[colors]\ncolor1=255\n");
    FDCC_Create_Registry_Entry(u"InitPath", u"C:\\conf\\");
    kvp::testing::register_test_class(u"ListsParent", kvp::testing::handler_proc);
    parent_ = usr::create_window(0, u"ListsParent", u"", kvp::WS_OVERLAPPED, 0, 0, 300, 300, nullptr, nullptr, nullptr,
                                 nullptr);
  }
  void TearDown() override {
    usr::destroy_window(parent_);
    FDCC_Create_Registry_Entry(u"InitPath", nullptr);
    kvp::reg::set_registry_folder(u"");
    WindowTest::TearDown();
  }
  kvp::HWND combo() {
    return usr::create_window(0, u"COMBOBOX", u"", kvp::WS_CHILD | kvp::CBS_DROPDOWNLIST | kvp::CBS_OWNERDRAWFIXED, 0, 0,
                              200, 200, parent_, reinterpret_cast<kvp::HMENU>(5), nullptr, nullptr);
  }
  static std::vector<std::uintptr_t> items(kvp::HWND c) {
    std::vector<std::uintptr_t> out;
    const auto n = usr::send_message(c, kvp::CB_GETCOUNT, 0, 0);
    for (kvp::LRESULT i = 0; i < n; ++i) {
      out.push_back(static_cast<std::uintptr_t>(usr::send_message(c, kvp::CB_GETITEMDATA, static_cast<kvp::WPARAM>(i), 0)));
    }
    return out;
  }
  kvp::testing::ScratchDrive drive_;
  kvp::HWND parent_ = nullptr;
};

TEST_F(ColorLists, CustomColoursComeFromAndGoToTheIniFile) {
  EXPECT_EQ(shGetCustomColor(0), 255u);         // read at the first use
  EXPECT_EQ(shGetCustomColor(1), 0xFFFFFFu);    // a missing key is white
  EXPECT_NE(shSetCustomColor(2, 0x123456), 0);
  EXPECT_EQ(shGetCustomColor(2), 0x123456u);
  EXPECT_NE(drive_.read("conf/kv.ini").find("color3=1193046"), std::string::npos);
  // Only the sixteen slots exist.
  for (const std::int32_t bad : {-1, 16}) {
    EXPECT_EQ(shSetCustomColor(bad, 0x111111), 0) << bad;
    EXPECT_EQ(shGetCustomColor(bad), 0u) << bad;
  }
  EXPECT_EQ(drive_.read("conf/kv.ini").find("color0="), std::string::npos);
  EXPECT_EQ(drive_.read("conf/kv.ini").find("color17="), std::string::npos);
}

TEST_F(ColorLists, ColourListsHoldTheTableAndSelectNormalisedValues) {
  shSetCustomColor(4, 0xABCDEF);
  kvp::HWND plain = combo(), withTransparent = combo();
  EXPECT_EQ(shInitColorCombo(nullptr, plain, 0x000080, 0), 8);  // "Maroon"
  EXPECT_EQ(items(plain).size(), 65u);
  shInitColorCombo(nullptr, withTransparent, 0x20FFFFFF, 1);
  const auto all = items(withTransparent);
  ASSERT_EQ(all.size(), 66u);
  EXPECT_EQ(all.back(), 0x20FFFFFFu);
  EXPECT_EQ(usr::send_message(withTransparent, kvp::CB_GETCURSEL, 0, 0), 65);
  EXPECT_EQ(all[20], 0x010000FFu);  // custom colour 1 from the ini file, with bit 24
  struct Case {
    std::uint32_t colour;
    kvp::LRESULT selected;
  } cases[] = {
      {0x40000005, 36},  // "Window Background", whatever the low bits
      {0x02000000, 37},
      {0x0800000D, 50},  // "Highlight"
      {0x08000005, -1},  // no entry for system colour 5
      {0x00ABCDEF, -1},  // a custom colour's RGB without bit 24
      {0x01ABCDEF, 24},
      {0x20000000, 65},  // transparent
  };
  for (const Case& c : cases) EXPECT_EQ(shSelectColorCombo(nullptr, withTransparent, c.colour), c.selected) << std::hex << c.colour;
}

TEST_F(ColorLists, FillAndLineListsHoldTheirValues) {
  kvp::HWND fill = combo(), lines = combo(), all = combo();
  EXPECT_EQ(shInitFillCombo(fill, 3), 3);
  EXPECT_EQ(items(fill), (std::vector<std::uintptr_t>{0, 1, 2, 3, 4, 5, 6}));
  shInitLineCombo(lines, 1, 0, 0);
  EXPECT_EQ(items(lines), (std::vector<std::uintptr_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(shInitLineCombo(all, 14, 1, 1), 14);
  EXPECT_EQ(items(all).size(), 15u);
  kvp::MeasureItemStruct m{};
  const std::int32_t height = shMeasureColorCombo(parent_, &m);
  EXPECT_EQ(static_cast<std::int32_t>(m.itemHeight), height);
  shMeasureLineCombo(parent_, &m);
  EXPECT_GE(static_cast<std::int32_t>(m.itemHeight), height);
}

// Paints one item of each list selected into a bitmap and reads its pixels.
TEST_F(ColorLists, SelectedItemsShowTheirColoursAndSwatchesComeFromKvvm) {
  kvp::dl::set_library_double(u"kvvm.dll", KV_VMCOLORS_STANDIN);
  kvp::HDC screen = gdi::get_dc(nullptr);
  kvp::HDC dc = gdi::create_compatible_dc(screen);
  kvp::HBITMAP bm = gdi::create_compatible_bitmap(screen, 120, 20);
  gdi::release_dc(nullptr, screen);
  gdi::select_object(dc, bm);
  kvp::HWND c = combo();
  kvp::DrawItemStruct d{};
  d.CtlType = 3;
  d.itemAction = kvp::ODA_DRAWENTIRE;
  d.itemState = kvp::ODS_SELECTED;
  d.hwndItem = c;
  d.hDC = dc;
  d.rcItem = {0, 0, 120, 20};
  const kvp::COLORREF highlight = gdi::get_sys_color(kvp::COLOR_HIGHLIGHT);
  struct Case {
    const char* list;
    void (*draw)(const kvp::DrawItemStruct*);
    std::uint32_t item, value;
    kvp::COLORREF corner;  // the item's outer pixel
  } cases[] = {
      {"colour", shDrawColorCombo, 1, 0xFFFFFF, highlight},
      {"fill", shDrawFillCombo, 3, 3, highlight},
      {"line", shDrawLineCombo, 2, 2, gdi::get_sys_color(kvp::COLOR_BTNSHADOW)},
  };
  for (const Case& k : cases) {
    d.itemID = k.item;
    d.itemData = k.value;
    k.draw(&d);
    EXPECT_EQ(gdi::get_pixel(dc, 0, 0), k.corner) << k.list;
  }
  // The swatch in kvvm's colour, looked up once for every item painted.
  d.itemID = 36;
  d.itemData = 0x40000000;
  shDrawColorCombo(&d);
  EXPECT_EQ(gdi::get_pixel(dc, 6, 10), 0x00FF00u);
  EXPECT_EQ(kvshared::lists::color_lookups(), 1);
  // Without kvvm the swatches are black.
  kvshared::lists::release_color_conversion();
  kvp::dl::set_library_double(u"kvvm.dll", std::string("/nonexistent/libkvvm.so"));
  shDrawColorCombo(&d);
  EXPECT_EQ(gdi::get_pixel(dc, 6, 10), 0u);
  EXPECT_EQ(kvshared::lists::color_lookups(), 2);
  kvshared::lists::release_color_conversion();
  kvp::dl::clear_library_doubles();
  // An empty list paints the whole colour item in the selection's colour.
  d.itemID = 0xFFFFFFFFu;
  shDrawColorCombo(&d);
  EXPECT_EQ(gdi::get_pixel(dc, 6, 10), highlight);
  shDrawColorCombo(nullptr);
  gdi::delete_dc(dc);
  gdi::delete_object(bm);
}

}  // namespace
