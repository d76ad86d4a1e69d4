// Toolbox pictures: this library's bitmaps as picture blocks, the per-user
// registry cache, and bitmaps made to fit a place.
#include "vm/ole/ctl/kvroitoolbox.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/heap/kvheap.h"
#include "platform/file/scratch_drive.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/windowdc.h"
#include "platform/registry/registry.h"
#include "platform/user/controls/controls.h"
#include "platform/user/user.h"
#include "vm/ole/ctl/kvoleclsenum.h"
#include "vm/ole/ctl/ctl_testing.h"

namespace {

using namespace kvp;

// Checks the picture blocks, their registry cache, the fitting of bitmaps and the filling and
// drawing of the control list. The helpers read a block's byte count, a bitmap's size and single
// pixels, and build a tiny 4-bit picture whose colours are known in advance. The fixture gives the
// tests a registry on a scratch drive, where the cache and the class entries are written. Bitmaps
// and heap blocks handed out by the functions under test are released by the tests themselves.
std::uint32_t block_size(const void* block) {
  std::uint32_t n = 0;
  std::memcpy(&n, block, 4);
  return n;
}

gdi::BitmapDesc size_of(HBITMAP b) {
  gdi::BitmapDesc d{};
  gdi::get_object(b, sizeof d, &d);
  return d;
}

// A bitmap can be read only through a device context, so it is selected into a temporary one and
// taken out again, which lets the caller delete it afterwards.
COLORREF pixel(HBITMAP b, int x, int y) {
  HDC screen = gdi::get_dc(nullptr);
  HDC dc = gdi::create_compatible_dc(screen);
  HGDIOBJ old = gdi::select_object(dc, b);
  const COLORREF c = gdi::get_pixel(dc, x, y);
  gdi::select_object(dc, old);
  gdi::delete_dc(dc);
  gdi::release_dc(nullptr, screen);
  return c;
}

// A 4-bit picture of 2 x 2 pixels: palette entry 3 is red and is the first
// pixel's, entry 5 green.
std::vector<std::uint8_t> four_bit_block() {
  gdi::BitmapInfoHeader h{sizeof(gdi::BitmapInfoHeader), 2, 2, 1, 4, 0, 0, 0, 0, 0, 0};
  // 40 header bytes, 16 colour entries of 4 bytes, and 2 rows padded to 4 bytes each: 40 + 64 + 8
  // = 112.
  std::vector<std::uint8_t> dib(sizeof h + 16 * 4 + 8, 0);
  std::memcpy(dib.data(), &h, sizeof h);
  // A colour entry is stored as blue, green, red, reserved, so offset 2 is red and offset 1 is
  // green.
  dib[sizeof h + 3 * 4 + 2] = 0xFF;  // entry 3: red
  dib[sizeof h + 5 * 4 + 1] = 0xFF;  // entry 5: green
  std::uint8_t* bits = dib.data() + sizeof h + 64;
  // A positive height stores the bottom row first, so these bits appear at y = 1, and the high
  // half of the byte is the left pixel.
  bits[0] = 0x35;  // bottom row: entry 3, entry 5
  bits[4] = 0x55;
  std::vector<std::uint8_t> block(4 + dib.size());
  const auto n = static_cast<std::uint32_t>(dib.size());
  std::memcpy(block.data(), &n, 4);
  std::memcpy(block.data() + 4, dib.data(), dib.size());
  return block;
}

class ToolboxPictures : public ::testing::Test {
 protected:
  void SetUp() override {
    drive_.use_for_registry();
  }
  // The registry folder is set again while drive_ still exists, because the fixture's members are
  // destroyed only after TearDown.
  void TearDown() override { reg::set_registry_folder(u""); }
  kvp::testing::ScratchDrive drive_;
};

TEST_F(ToolboxPictures, AMissingResourceGivesTheDefaultPictureAndTheCacheKeepsIt) {
  void* fallback = KVROI_GetBitmapInfo(1, nullptr);
  void* own = KVROI_GetBitmapInfo(KVROI_DEFAULT_CONTROL_PICTURE, nullptr);
  ASSERT_NE(own, nullptr);
  ASSERT_NE(fallback, nullptr);
  // Header, no colour table at 24 bits, 15 rows of 48 bytes.
  EXPECT_EQ(block_size(own), 40u + 15 * 48);
  EXPECT_EQ(std::memcmp(own, fallback, 4 + block_size(own)), 0);

  const char16_t* clsid = u"{00000000-0000-0000-0000-0000000000C1}";
  EXPECT_EQ(KVROI_GetBMPInfoFromRegistry(clsid), nullptr);
  ASSERT_EQ(KVROI_SaveBMPInfoToRegistry(clsid, own), 0);
  void* cached = KVROI_GetBMPInfoFromRegistry(clsid);
  ASSERT_NE(cached, nullptr);
  // The count is compared as well: saving drops it and reading rebuilds it from the header, so all
  // 4 + 760 bytes have to agree.
  EXPECT_EQ(std::memcmp(own, cached, 4 + block_size(own)), 0);
  // A toolbox entry naming a file that is not loaded gets the default picture.
  HBITMAP loaded = nullptr;
  gdi::Rect place{};
  void* entry = KVROI_LoadToolboxEntry(u"C:\\controls\\other.ocx, 7", &loaded, &place);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(std::memcmp(own, entry, 4 + block_size(own)), 0);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(place.right, 16);
  EXPECT_EQ(place.bottom, 15);
  gdi::delete_object(loaded);
  for (void* b : {fallback, own, cached, entry}) KvHeap_free(b);
}

TEST_F(ToolboxPictures, APictureTakesTheBackgroundAndFitsItsPlace) {
  const std::vector<std::uint8_t> block = four_bit_block();
  gdi::Rect place{};
  HBITMAP same = KVROI_MakeToolboxPicture(block.data(), &place, 0x00FF0000);
  ASSERT_NE(same, nullptr);
  EXPECT_EQ(place.right, 2) << "an empty place receives the picture's size";
  // As a COLORREF 0x00FF0000 is blue. The replaced entry 3 is the bottom left pixel, at (0, 1);
  // its neighbour uses entry 5 and stays green.
  EXPECT_EQ(pixel(same, 0, 1), 0x00FF0000u) << "the first pixel's colour became the background";
  EXPECT_EQ(pixel(same, 1, 1), 0x0000FF00u);
  gdi::delete_object(same);

  gdi::Rect larger{0, 0, 6, 6};
  HBITMAP centred = KVROI_MakeToolboxPicture(block.data(), &larger, 0x00FF0000);
  ASSERT_NE(centred, nullptr);
  EXPECT_EQ(size_of(centred).bmWidth, 6);
  EXPECT_EQ(pixel(centred, 0, 0), 0x00C0C0C0u) << "a smaller picture sits on light grey";
  // The 2 x 2 picture starts at (2, 2), so (3, 3) is its bottom right pixel, of entry 5, and (0,
  // 0) lies in the margin.
  EXPECT_EQ(pixel(centred, 3, 3), 0x0000FF00u);
  gdi::delete_object(centred);

  gdi::Rect smaller{0, 0, 1, 1};
  HBITMAP stretched = KVROI_MakeToolboxPicture(block.data(), &smaller, 0x00FF0000);
  ASSERT_NE(stretched, nullptr);
  EXPECT_EQ(size_of(stretched).bmWidth, 1);
  gdi::delete_object(stretched);

  std::vector<std::uint8_t> cut(block.begin(), block.end() - 4);
  // The count is lowered together with the bytes, to 108, while the header still calls for 112;
  // packed_size then gives 0 and no bitmap is made.
  const auto n = static_cast<std::uint32_t>(cut.size() - 4);
  std::memcpy(cut.data(), &n, 4);
  EXPECT_EQ(KVROI_MakeToolboxPicture(cut.data(), nullptr, 0), nullptr) << "pixels missing";
}

TEST_F(ToolboxPictures, TheControlListHoldsEachNameOnceWithItsPicture) {
  drive_.put("control.dll", "x");
  const auto value = kvvm::ole::testing::set_class_value;
  const std::u16string first = u"CLSID\\{00000000-0000-0000-0000-0000000000D1}";
  const std::u16string twin = u"CLSID\\{00000000-0000-0000-0000-0000000000D2}";
  for (const std::u16string& key : {first, twin}) {
    value(key, u"Grid Control");
    value(key + u"\\Control", u"");
    value(key + u"\\InProcServer32", u"C:\\control.dll");
  }
  // The first class alone has a toolbox entry, so the entry in the item's text also tells which of
  // the two was listed.
  value(first + u"\\ToolboxBitmap32", u"C:\\control.dll, 3");
  HWND list = usr::create_window(0, u"ListBox", u"", 0, 0, 0, 200, 100, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(list, nullptr);
  KVOLE_EnumContext context{};
  context.list = list;
  context.consumer = KVROI_ControlAddToListBox;
  EXPECT_EQ(KVOLE_EnumClassesByClsid(&context, 0, nullptr, nullptr, KVOLE_GROUP_CONTROLS), 15 + 3)
      << "the default picture's height and 3";
  ASSERT_EQ(usr::send_message(list, LB_GETCOUNT, 0, 0), 1) << "a second control of the same name is left out";
  char16_t text[256] = {};
  usr::send_message(list, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(text));
  EXPECT_EQ(std::u16string(text),
            u"Grid Control\t{00000000-0000-0000-0000-0000000000D1}\tC:\\control.dll\tC:\\control.dll, 3");
  auto picture = reinterpret_cast<HBITMAP>(usr::send_message(list, LB_GETITEMDATA, 0, 0));
  ASSERT_NE(picture, nullptr);
  // The list does not own the bitmaps in its item data, so the picture is deleted before the list
  // is filled again.
  gdi::delete_object(picture);
  // The loaded picture was kept: the next filling takes it from the cache.
  void* cached = KVROI_GetBMPInfoFromRegistry(u"{00000000-0000-0000-0000-0000000000D1}");
  ASSERT_NE(cached, nullptr);
  KvHeap_free(cached);
  // The empty last field expected below needs an item added anew: for a name still listed the
  // consumer returns 0 at once, and the old text with its entry would remain.
  KVOLE_EnumClassesByClsid(&context, 0, nullptr, nullptr, KVOLE_GROUP_CONTROLS);
  usr::send_message(list, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(text));
  EXPECT_EQ(std::u16string(text).substr(std::u16string(text).rfind(u'\t')), u"\t") << "no toolbox entry read";
  picture = reinterpret_cast<HBITMAP>(usr::send_message(list, LB_GETITEMDATA, 0, 0));
  EXPECT_NE(picture, nullptr);
  if (picture) gdi::delete_object(picture);
  usr::destroy_window(list);
}

TEST_F(ToolboxPictures, AnItemShowsItsPictureAndItsNameInTheSelectionsColours) {
  HWND list = usr::create_window(0, u"ListBox", u"", 0, 0, 0, 200, 100, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(list, nullptr);
  usr::send_message(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"Grid\t{00000000-0000-0000-0000-0000000000D1}"));
  const std::vector<std::uint8_t> block = four_bit_block();
  // The 2 x 2 picture is centred in 16 x 15 at (7, 6), so the pixel tested near the corner is grey
  // margin and not picture.
  gdi::Rect place{0, 0, 16, 15};
  HBITMAP picture = KVROI_MakeToolboxPicture(block.data(), &place, 0x00FF0000);
  HDC screen = gdi::get_dc(nullptr);
  HDC dc = gdi::create_compatible_dc(screen);
  HBITMAP canvas = gdi::create_compatible_bitmap(screen, 120, 20);
  HGDIOBJ old = gdi::select_object(dc, canvas);
  DrawItemStruct item{};
  item.hwndItem = list;
  item.hDC = dc;
  item.rcItem = {0, 0, 120, 20};
  item.itemData = reinterpret_cast<std::uintptr_t>(picture);
  item.itemState = ODS_SELECTED;
  KVROI_ProcessDrawOCXList(nullptr, &item);
  // The last pixel of the item rectangle lies far from name and picture, so it shows the
  // background fill alone.
  EXPECT_EQ(gdi::get_pixel(dc, 119, 19), gdi::get_sys_color(COLOR_HIGHLIGHT)) << "the selection's colour";
  EXPECT_EQ(gdi::get_pixel(dc, 2 + 1, 2 + 1), 0x00C0C0C0u) << "the picture at 2, 2";
  const LRESULT extent = usr::send_message(list, LB_GETHORIZONTALEXTENT, 0, 0);
  EXPECT_GT(extent, 23) << "room for the picture and the name";
  item.itemState = 0;
  KVROI_ProcessDrawOCXList(nullptr, &item);
  EXPECT_EQ(gdi::get_pixel(dc, 119, 19), gdi::get_sys_color(COLOR_WINDOW));
  // The same name in the same font needs the same width, which is not above the stored extent, so
  // nothing is set.
  EXPECT_EQ(usr::send_message(list, LB_GETHORIZONTALEXTENT, 0, 0), extent) << "it only grows";
  gdi::select_object(dc, old);
  gdi::delete_object(canvas);
  gdi::delete_dc(dc);
  gdi::release_dc(nullptr, screen);
  gdi::delete_object(picture);
  usr::destroy_window(list);
}

}  // namespace
