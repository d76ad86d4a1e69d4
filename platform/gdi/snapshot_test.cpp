// PNG snapshots and golden comparisons.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "platform/file/testing/scratch_folder.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/snapshot.h"
#include "platform/gdi/test_support.h"
#include "platform/gdi/text.h"

using namespace kvp;
using namespace kvp::gdi;
using namespace kvp::gdi::test_support;

namespace {

std::string testdata() { return KV_GDI_TESTDATA; }

void scene(HDC dc) {
  HGDIOBJ b = select_object(dc, get_stock_object(LTGRAY_BRUSH));
  round_rect(dc, 4, 4, 116, 56, 12, 12);
  select_object(dc, b);
  HFONT f = create_font(-16, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"Times New Roman");
  HGDIOBJ o = select_object(dc, f);
  set_bk_mode(dc, TRANSPARENT);
  set_text_color(dc, rgb(0, 0, 128));
  Rect r{4, 4, 116, 56};
  draw_text(dc, u"Golden", -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  select_object(dc, o);
  delete_object(f);
}

}  // namespace

TEST(GdiSnapshot, GoldenPictureWithTolerance) {
  Canvas c(120, 60);
  scene(c.dc());
  // Font rasterisers of other versions may move some edge pixels a little.
  const CompareResult r = compare_golden(c.pixels(), testdata() + "/golden_scene.png", 64, 60);
  EXPECT_TRUE(r.match) << r.message;
}

TEST(GdiSnapshot, DifferencesLeaveADiffImageAndDumpsAreKept) {
  // A folder of its own: a leftover one would hold the images this test checks for.
  const std::string dump = kvp::testing::make_scratch_folder("kvp_dump_").string();
  ASSERT_FALSE(dump.empty());
  setenv("KV_DUMP_PNG", dump.c_str(), 1);
  Canvas a(20, 10), b(20, 10);
  set_pixel_v(b.dc(), 3, 3, rgb(250, 0, 0));
  set_pixel_v(b.dc(), 4, 3, rgb(250, 250, 240));  // within the tolerance
  CompareResult r = compare_pixels(b.pixels(), a.pixels(), 20, 0, "two");
  unsetenv("KV_DUMP_PNG");
  EXPECT_FALSE(r.match);
  EXPECT_EQ(r.differing, 1);
  EXPECT_EQ(r.maxDelta, 255);
  EXPECT_EQ(r.diffPath, dump + "/two.diff.png");
  Pixels diff, kept;
  ASSERT_TRUE(load_png(r.diffPath, &diff));
  EXPECT_EQ(diff.at(3, 3), 0xFF0000u);
  EXPECT_NE(diff.at(4, 3), 0xFF0000u);
  ASSERT_TRUE(load_png(dump + "/two.png", &kept));
  EXPECT_EQ(kept.at(3, 3), 0xFA0000u);
  EXPECT_TRUE(compare_pixels(b.pixels(), a.pixels(), 20, 1, "two").match);  // one pixel allowed
  EXPECT_FALSE(compare_pixels(Canvas(5, 5).pixels(), a.pixels(), 0, 0, "sizes").match);
  ASSERT_EQ(std::system(("rm -rf " + dump).c_str()), 0);
  // A snapshot of a DC is a PNG of its pixels.
  const std::string png = dump + ".png";
  ASSERT_TRUE(snapshot_png(b.dc(), png));
  Pixels back;
  ASSERT_TRUE(load_png(png, &back));
  EXPECT_TRUE(same_pixels(back, b.pixels()));
  std::remove(png.c_str());
  // Bytes that are no PNG are refused.
  const std::uint8_t junk[] = {0x89, 'P', 'N', 'G', 1, 2, 3, 4, 5, 6};
  EXPECT_FALSE(decode_png(junk, sizeof junk, &back));
}
