// Picture records of windows and of the screen, over the headless screen.
#include <gtest/gtest.h>

#include <vector>

#include "base/fill/osfill.h"
#include "base/memory/kvstg.h"
#include "platform/gdi/gdi.h"
#include "platform/user/paint.h"
#include "platform/user/testing/testing.h"

using namespace kvp;
using kvp::testing::handler_proc;
using kvp::testing::set_window_handler;

namespace {

class Snapshot : public kvp::testing::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    saved_ = gdi::display_settings();
    gdi::DisplaySettings s;
    s.width = 1024;
    s.height = 768;
    gdi::set_display_settings(s);
    ASSERT_NE(kvp::testing::register_test_class(u"Test Snapshot", handler_proc), 0);
    context_ = kvstg_begin(4096);
    parms_.context = context_;
    parms_.flags = OSIMG_NATURAL_SIZE;
    parms_.colour = 0x123456;
    parms_.width = 11;
    parms_.height = 12;
    parms_.valueA = 13;
    parms_.valueB = 14;
  }
  void TearDown() override {
    for (OS_IMAGE* i : made_) {
      if (i->bitmap) gdi::delete_object(i->bitmap);
      if (i->palette) gdi::delete_object(i->palette);
    }
    kvstg_end(context_);
    gdi::set_display_settings(saved_);
    WindowTest::TearDown();
  }
  // A popup that paints its client area in one colour.
  HWND window(usr::Rect r, COLORREF colour, std::uint32_t style = WS_POPUP | WS_VISIBLE) {
    HWND w = usr::create_window(0, u"Test Snapshot", u"", style, r.left, r.top, r.right - r.left, r.bottom - r.top,
                                nullptr, nullptr, nullptr, nullptr);
    set_window_handler(w, [colour](HWND self, std::uint32_t m, WPARAM, LPARAM) -> std::optional<LRESULT> {
      if (m != WM_PAINT) return std::nullopt;
      usr::PaintStruct ps{};
      HDC dc = usr::begin_paint(self, &ps);
      HBRUSH b = gdi::create_solid_brush(colour);
      gdi::fill_rect(dc, &ps.rcPaint, b);
      gdi::delete_object(b);
      usr::end_paint(self, &ps);
      return 0;
    });
    return w;
  }
  OS_IMAGE* take(HWND w) {
    OS_IMAGE* i = osImageCreateWindow(&parms_, w);
    if (i) made_.push_back(i);
    return i;
  }

  gdi::DisplaySettings saved_;
  kvstg_context* context_ = nullptr;
  OS_IMAGE_PARMS parms_{};
  std::vector<OS_IMAGE*> made_;
};

TEST_F(Snapshot, TheWholeScreen) {
  OS_IMAGE* i = take(nullptr);
  ASSERT_NE(i, nullptr);
  ASSERT_NE(i->bitmap, nullptr);
  gdi::BitmapDesc d{};
  gdi::get_object(i->bitmap, sizeof d, &d);
  EXPECT_EQ(d.bmWidth, 1024);
  EXPECT_EQ(d.bmHeight, 768);
  EXPECT_EQ(i->naturalWidth, 1024);
  EXPECT_EQ(i->naturalHeight, 768);
  // A true-colour screen: a 24-bit copy, no colour table, no palette.
  EXPECT_EQ(i->palette, nullptr);
  ASSERT_NE(i->header, nullptr);
  EXPECT_EQ(i->header->biBitCount, 24);
  EXPECT_EQ(i->header->biClrUsed, 0u);
  EXPECT_EQ(i->header->biSizeImage, 1024u * 3 * 768);
  ASSERT_NE(i->bits, nullptr);
  // The values of the block.
  EXPECT_EQ(i->context, context_);
  EXPECT_EQ(i->flags, OSIMG_NATURAL_SIZE);
  EXPECT_EQ(i->colour, 0x123456u);
  EXPECT_EQ(i->width, 11);
  EXPECT_EQ(i->height, 12);
  EXPECT_EQ(i->valueA, 13);
  EXPECT_EQ(i->valueB, 14);
  EXPECT_EQ(i->kind, OSIMG_KIND_BITMAP);
  EXPECT_EQ(osImageCreateWindow(nullptr, nullptr), nullptr);
}

TEST_F(Snapshot, AWindowIsCutToTheScreenAndKeepsItsOwnPixels) {
  HWND w = window({-50, 20, 150, 120}, 0x0000FF);
  // A window over it on the screen does not show in its picture.
  HWND over = window({0, 40, 60, 80}, 0xFF0000);
  kvp::testing::pump();
  ASSERT_NE(over, nullptr);
  OS_IMAGE* i = take(w);
  ASSERT_NE(i, nullptr);
  ASSERT_NE(i->bitmap, nullptr);
  gdi::Pixels px;
  gdi::read_bitmap_pixels(i->bitmap, &px);
  EXPECT_EQ(px.width, 150);
  EXPECT_EQ(px.height, 100);
  EXPECT_EQ(i->naturalWidth, 150);
  EXPECT_EQ(px.at(0, 0), 0xFF0000u);  // red, as 0x00RRGGBB
  EXPECT_EQ(px.at(20, 40), 0xFF0000u);
  EXPECT_EQ(px.at(149, 99), 0xFF0000u);
  // The copy's bottom row first, blue green red.
  ASSERT_NE(i->bits, nullptr);
  EXPECT_EQ(i->bits[0], 0);
  EXPECT_EQ(i->bits[2], 0xFF);
}

TEST_F(Snapshot, NothingOfAWindowThatIsNotShown) {
  struct Case {
    usr::Rect r;
    std::uint32_t style;
  };
  for (const Case& c : {Case{{10, 10, 100, 100}, WS_POPUP}, Case{{-300, 10, -100, 100}, WS_POPUP | WS_VISIBLE},
                        Case{{2000, 10, 2100, 100}, WS_POPUP | WS_VISIBLE}}) {
    HWND w = window(c.r, 0x0000FF, c.style);
    kvp::testing::pump();
    OS_IMAGE* i = take(w);
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(i->bitmap, nullptr);
    EXPECT_EQ(i->palette, nullptr);
    EXPECT_EQ(i->header, nullptr);
    EXPECT_EQ(i->bits, nullptr);
    EXPECT_EQ(i->naturalWidth, 0);
    EXPECT_EQ(i->naturalHeight, 0);
    EXPECT_EQ(i->valueB, 14);
    usr::destroy_window(w);
  }
}

}  // namespace
