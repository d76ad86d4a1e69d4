/*
 * Checks the image-list exports by drawing into in-memory surfaces and reading the pixels back.
 * picture() makes the source bitmaps, with magenta as the key colour that AddMasked turns
 * transparent. Canvas serves where a few colours matter, while Section exposes the raw 32-bit
 * words so that two ways of drawing can be compared exactly. The drag test runs on a window
 * fixture because DragEnter takes a window.
 */
#include "base/controls/imagelist/imagelist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/gdi/syscolor.h"
#include "platform/gdi/test_support.h"
#include "platform/gdi/windowdc.h"
#include "platform/user/testing/testing.h"

namespace {

namespace gdi = kvp::gdi;
using kvp::gdi::test_support::Canvas;

constexpr kvp::COLORREF kRed = kvp::rgb(255, 0, 0);
constexpr kvp::COLORREF kBlue = kvp::rgb(0, 0, 255);
constexpr kvp::COLORREF kGreen = kvp::rgb(0, 255, 0);
constexpr kvp::COLORREF kMagenta = kvp::rgb(255, 0, 255);

// A bitmap w x h in one colour, with the left half of its first image in
// the key colour (the part a mask makes transparent).
kvp::HBITMAP picture(int w, int h, kvp::COLORREF colour, int keyColumns = 0, kvp::COLORREF key = kMagenta) {
  // The bitmap starts without initial bits, so the loops below have to write each pixel. With
  // keyColumns 4 and width 8, columns 0 to 3 get the key and 4 to 7 the colour.
  kvp::HBITMAP b = gdi::create_bitmap(w, h, 1, 32, nullptr);
  kvp::HDC dc = gdi::create_compatible_dc(nullptr);
  kvp::HGDIOBJ old = gdi::select_object(dc, b);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) gdi::set_pixel_v(dc, x, y, x < keyColumns ? key : colour);
  // A bitmap can be selected into one DC at a time, so it is taken out before the DC goes and the
  // caller can select it elsewhere. The caller owns the result.
  gdi::select_object(dc, old);
  gdi::delete_dc(dc);
  return b;
}

TEST(ImageList, AddingGrowingAndRemoving) {
  // No initial room and no growth step are asked for, so the adds below depend on the list growing
  // by itself.
  HKVIMAGELIST l = KVImageList_Create(8, 8, ILC_MASK, 0, 0);
  ASSERT_NE(l, nullptr);
  kvp::HBITMAP wide = picture(20, 8, kRed);  // 2.5 images
  // The return value is the index of the first image added; the half image left over (20 - 2 * 8 =
  // 4 columns) is dropped.
  EXPECT_EQ(KVImageList_Add(l, wide, nullptr), 0);
  EXPECT_EQ(KVImageList_GetImageCount(l), 2);
  EXPECT_EQ(KVImageList_Add(l, picture(8, 8, kBlue), nullptr), 2);  // grows by at least 1
  EXPECT_EQ(KVImageList_GetImageCount(l), 3);
  EXPECT_EQ(KVImageList_Remove(l, 5), 0);
  EXPECT_EQ(KVImageList_Remove(l, 0), 1);
  Canvas c(8, 8);
  // The list was red, red, blue. With image 0 gone, blue has moved from index 2 to index 1.
  KVImageList_Draw(l, 1, c.dc(), 0, 0, ILD_NORMAL);
  EXPECT_EQ(c.at(4, 4), kBlue);  // the later image moved left
  EXPECT_EQ(KVImageList_Remove(l, -1), 1);
  EXPECT_EQ(KVImageList_GetImageCount(l), 0);
  // An emptied list stays usable: numbering starts at 0 again and the image size is kept.
  EXPECT_EQ(KVImageList_Add(l, wide, nullptr), 0);
  std::int32_t cx = 0, cy = 0;
  KVImageList_GetIconSize(l, &cx, &cy);
  EXPECT_EQ(cx, 8);
  KVImageList_Destroy(l);
  gdi::delete_object(wide);
  // A destroyed or unknown handle is refused.
  EXPECT_EQ(KVImageList_GetImageCount(l), 0);
  // The address of a local variable is a non-null pointer that was not handed out as a list, so
  // the check cannot rest on null alone.
  int stranger = 0;
  EXPECT_EQ(KVImageList_Add(&stranger, wide, nullptr), -1);
  EXPECT_EQ(KVImageList_Merge(&stranger, 0, &stranger, 0, 0, 0), nullptr);
}

TEST(ImageList, TransparencyBackgroundAndSizes) {
  // The image has its key colour in columns 0 to 3, so the probe at x = 1 lies in the transparent
  // half and the one at x = 6 in the opaque half.
  HKVIMAGELIST l = KVImageList_Create(8, 8, ILC_MASK, 1, 1);
  ASSERT_EQ(KVImageList_AddMasked(l, picture(8, 8, kRed, 4), kMagenta), 0);
  struct Case {
    kvp::COLORREF listBk;
    std::uint32_t style;
    kvp::COLORREF left;  // what the transparent half shows over white
  } cases[] = {
      {CLR_NONE, ILD_NORMAL, kvp::rgb(255, 255, 255)},  // no background: see-through
      {kGreen, ILD_NORMAL, kGreen},                       // painted with the list's colour
      {kGreen, ILD_TRANSPARENT, kvp::rgb(255, 255, 255)},
      {kBlue, ILD_NORMAL, kBlue},                         // SetBkColor recolours stored pixels
  };
  for (const Case& k : cases) {
    // The cases share one list, so the background carries over from case to case until it is set
    // again. The order matters: the last case leaves kBlue, which the call after the loop expects
    // back as the previous colour.
    KVImageList_SetBkColor(l, k.listBk);
    Canvas c(16, 8);
    KVImageList_Draw(l, 0, c.dc(), 0, 0, k.style);
    EXPECT_EQ(c.at(1, 1), k.left) << k.style;
    EXPECT_EQ(c.at(6, 1), kRed);
  }
  EXPECT_EQ(KVImageList_SetBkColor(l, CLR_NONE), kBlue);
  // Width 0 draws cx; a larger width draws cx.
  for (int width : {0, 50}) {
    // The surface is wider than the image so that column 8 shows whether a width of 50 was cut
    // back to 8.
    Canvas c(16, 8);
    KVImageList_DrawEx(l, 0, c.dc(), 0, 0, width, 0, CLR_DEFAULT, CLR_DEFAULT, ILD_NORMAL);
    EXPECT_EQ(c.at(7, 0), kRed);
    EXPECT_EQ(c.at(8, 0), kvp::rgb(255, 255, 255));
  }
  KVImageList_Destroy(l);
}

TEST(ImageList, BlendPatternsAndOverlays) {
  HKVIMAGELIST l = KVImageList_Create(8, 8, ILC_MASK, 2, 1);
  // The picture has no key columns, so it is wholly opaque and the blend pattern alone decides
  // which pixels change.
  KVImageList_AddMasked(l, picture(8, 8, kRed), kMagenta);
  const kvp::COLORREF hi = gdi::get_sys_color(kvp::COLOR_HIGHLIGHT);
  for (std::uint32_t style : {ILD_BLEND25, ILD_BLEND50}) {
    Canvas c(8, 8);
    KVImageList_Draw(l, 0, c.dc(), 0, 0, style);
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        // For ILD_BLEND25 the highlight takes three pixels of four: in row 0 columns 0 and 4 stay
        // red, in row 1 columns 2 and 6. For ILD_BLEND50 it is a chequerboard that starts with the
        // highlight at (0, 0).
        const int p = x & 7;
        const bool set = style == ILD_BLEND25 ? ((y & 1) == 0 ? !(p == 0 || p == 4) : !(p == 2 || p == 6))
                                              : ((x + y) & 1) == 0;
        EXPECT_EQ(c.at(x, y), set ? hi : kRed) << style << " " << x << "," << y;
      }
    }
  }
  // An overlay: its opaque pixels over the image.
  KVImageList_AddMasked(l, picture(8, 8, kBlue, 6), kMagenta);  // columns 6 and 7 blue
  // Image 1 becomes overlay 1. The next two calls fail for different reasons: overlay number 5 is
  // above 4, and image 4 does not exist in a list of two.
  EXPECT_EQ(KVImageList_SetOverlayImage(l, 1, 1), 1);
  EXPECT_EQ(KVImageList_SetOverlayImage(l, 1, 5), 0);
  EXPECT_EQ(KVImageList_SetOverlayImage(l, 4, 1), 0);
  Canvas c(8, 8);
  KVImageList_Draw(l, 0, c.dc(), 0, 0, kv_index_to_overlay_mask(1));
  EXPECT_EQ(c.at(2, 2), kRed);
  EXPECT_EQ(c.at(7, 2), kBlue);
  // Overlay numbers above 4 mean no overlay.
  Canvas d(8, 8);
  KVImageList_Draw(l, 0, d.dc(), 0, 0, kv_index_to_overlay_mask(9));
  EXPECT_EQ(d.at(7, 2), kRed);
  KVImageList_Destroy(l);
}

// A 32-bit section whose words the test sets and reads, alpha byte too.
struct Section {
  Section(int w, int h) : w(w), h(h) {
    gdi::BitmapInfo bi{};
    bi.bmiHeader.biSize = sizeof(gdi::BitmapInfoHeader);
    bi.bmiHeader.biWidth = w;
    // A negative height makes the rows run from the top down, so bits[y * w + x] is the pixel at
    // (x, y).
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* p = nullptr;
    // The bitmap owns the memory returned through p, so bits is valid until the destructor deletes
    // the bitmap.
    bitmap = gdi::create_dib_section(nullptr, &bi, kvp::DIB_RGB_COLORS, &p, nullptr, 0);
    bits = static_cast<std::uint32_t*>(p);
    dc = gdi::create_compatible_dc(nullptr);
    old = gdi::select_object(dc, bitmap);
    // Gives varied colours under a constant alpha of 0x80, the same for two sections of one size:
    // word 0 is 0x80000000 and word 1 is 0x809E3779. The product wraps modulo 2^32, and >> binds
    // before |, so the shift leaves the alpha byte alone.
    for (int k = 0; k < w * h; ++k) bits[k] = 0x80000000u | static_cast<std::uint32_t>(k * 2654435761u) >> 8;
  }
  ~Section() {
    gdi::select_object(dc, old);
    gdi::delete_dc(dc);
    gdi::delete_object(bitmap);
  }
  int w, h;
  kvp::HBITMAP bitmap = nullptr;
  kvp::HDC dc = nullptr;
  kvp::HGDIOBJ old = nullptr;
  std::uint32_t* bits = nullptr;
};

// A transparent draw works its pixels out on the destination in one pass
// where it can; a DC that keeps a display list is drawn by the mask's and
// the image's blits. Both leave the same words, through a clip that splits
// the rows, at an offset origin and across the surface's edge.
TEST(ImageList, TransparentDrawsLeaveWhatTheBlitsLeave) {
  constexpr int kW = 13, kH = 9;
  HKVIMAGELIST l = KVImageList_Create(kW, kH, ILC_MASK, 1, 1);
  {
    kvp::HBITMAP b = gdi::create_bitmap(kW, kH, 1, 32, nullptr);
    kvp::HDC dc = gdi::create_compatible_dc(nullptr);
    kvp::HGDIOBJ old = gdi::select_object(dc, b);
    // The keyed pixels form diagonals: (0, 0) and (1, 1) are keyed, (1, 0) is rgb(19, 0, 200).
    // Transparent and opaque pixels thus alternate in short runs.
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        gdi::set_pixel_v(dc, x, y, (x * 3 + y) % 4 == 0 ? kMagenta : kvp::rgb(x * 19, y * 27, 200 - x * y));
    gdi::select_object(dc, old);
    gdi::delete_dc(dc);
    ASSERT_EQ(KVImageList_AddMasked(l, b, kMagenta), 0);
    gdi::delete_object(b);
  }
  struct Case {
    std::uint32_t style;
    kvp::COLORREF fg;
  } cases[] = {
      {ILD_TRANSPARENT, CLR_DEFAULT}, {ILD_NORMAL, CLR_DEFAULT},     {ILD_BLEND25, CLR_DEFAULT},
      {ILD_BLEND50, CLR_DEFAULT},     {ILD_BLEND50, CLR_NONE},       {ILD_BLEND25, kvp::rgb(1, 2, 3)},
      {ILD_BLEND50 | ILD_TRANSPARENT, kGreen},
  };
  for (const Case& k : cases) {
    // With the origin at (3, 2) the image lands at device (5, 5), across the hole in the clip; at
    // (-2, 14), over the left edge; and at (33, -2), over the top and right edges.
    for (const gdi::Point at : {gdi::Point{2, 3}, gdi::Point{-5, 12}, gdi::Point{30, -4}}) {
      Section lent(40, 24), blitted(40, 24);
      for (Section* s : {&lent, &blitted}) {
        kvp::HRGN clip = gdi::create_rect_rgn(0, 0, 40, 24);
        kvp::HRGN hole = gdi::create_rect_rgn(8, 0, 11, 24);
        // Removes columns 8 to 10, which cuts a row of the image into two spans. The region is in
        // device units, so the origin set afterwards does not move it.
        gdi::combine_rgn(clip, clip, hole, kvp::RGN_DIFF);
        gdi::select_clip_rgn(s->dc, clip);
        gdi::delete_object(clip);
        gdi::delete_object(hole);
        gdi::set_viewport_org_ex(s->dc, 3, 2, nullptr);
      }
      gdi::set_display_list(blitted.dc, true);
      EXPECT_EQ(KVImageList_DrawEx(l, 0, lent.dc, at.x, at.y, 0, 0, CLR_DEFAULT, k.fg, k.style), 1);
      EXPECT_EQ(KVImageList_DrawEx(l, 0, blitted.dc, at.x, at.y, 0, 0, CLR_DEFAULT, k.fg, k.style), 1);
      const auto log = gdi::display_list(blitted.dc);
      // Exactly two log entries that begin with BitBlt prove the second draw took the blit route;
      // without this check both draws might go the same way and the comparison would show nothing.
      EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& e) { return e.rfind("BitBlt", 0) == 0; }),
                2);
      // Compares the whole surface, so stray writes outside the image or a changed alpha byte fail
      // too.
      for (int p = 0; p < 40 * 24; ++p) {
        ASSERT_EQ(lent.bits[p], blitted.bits[p])
            << "style " << k.style << " at " << at.x << "," << at.y << " pixel " << p % 40 << "," << p / 40;
      }
    }
  }
  KVImageList_Destroy(l);
}

TEST(ImageList, MergePlacesTheImagesByTheOffsets) {
  HKVIMAGELIST a = KVImageList_Create(4, 4, ILC_MASK, 1, 1);
  HKVIMAGELIST b = KVImageList_Create(4, 4, ILC_MASK, 1, 1);
  KVImageList_AddMasked(a, picture(4, 4, kRed), kMagenta);
  KVImageList_AddMasked(b, picture(4, 4, kBlue), kMagenta);
  // At offset -3 the second image would start left of the first, so both shift right by 3: the
  // second covers columns 0 to 3, the first 3 to 6, and the width is 4 + 3 = 7.
  HKVIMAGELIST m = KVImageList_Merge(a, 0, b, 0, -3, 0);
  ASSERT_NE(m, nullptr);
  std::int32_t cx = 0, cy = 0;
  KVImageList_GetIconSize(m, &cx, &cy);
  EXPECT_EQ(cx, 7);
  EXPECT_EQ(cy, 4);
  Canvas c(8, 4);
  KVImageList_Draw(m, 0, c.dc(), 0, 0, ILD_TRANSPARENT);
  EXPECT_EQ(c.at(0, 0), kBlue);  // the second image at 0, drawn over
  EXPECT_EQ(c.at(6, 0), kRed);   // the first image at 3
  EXPECT_EQ(c.at(7, 0), kvp::rgb(255, 255, 255));
  EXPECT_EQ(KVImageList_Merge(a, 1, b, 0, 0, 0), nullptr);
  for (auto l : {a, b, m}) KVImageList_Destroy(l);
}

class ImageDrag : public kvp::testing::WindowTest {};

TEST_F(ImageDrag, CursorImagesMergeWithTheBegunImageAndStillMovesDrawNothing) {
  kvp::testing::register_test_class(u"DragTest", kvp::testing::handler_proc);
  kvp::HWND w = kvp::usr::create_window(0, u"DragTest", u"", kvp::WS_OVERLAPPED | kvp::WS_VISIBLE, 0, 0, 200, 200,
                                        nullptr, nullptr, nullptr, nullptr);
  HKVIMAGELIST l = KVImageList_Create(10, 10, ILC_MASK, 1, 1);
  KVImageList_AddMasked(l, picture(10, 10, kRed), kMagenta);
  HKVIMAGELIST cursor = KVImageList_Create(6, 6, ILC_MASK, 1, 1);
  KVImageList_AddMasked(cursor, picture(6, 6, kBlue), kMagenta);
  ASSERT_EQ(KVImageList_BeginDrag(l, 0, 2, 2), 1);
  EXPECT_EQ(KVImageList_SetDragCursorImage(cursor, 0, 8, 8), 1);
  gdi::Point pos{}, hot{};
  HKVIMAGELIST drag = KVImageList_GetDragImage(&pos, &hot);
  std::int32_t cx = 0, cy = 0;
  KVImageList_GetIconSize(drag, &cx, &cy);
  // The cursor image is 6 wide at offset 8, so it ends at 14, past the 10 of the dragged image.
  EXPECT_EQ(cx, 14);
  EXPECT_EQ(KVImageList_SetDragCursorImage(cursor, 0, 8, 8), 1);
  drag = KVImageList_GetDragImage(&pos, &hot);
  KVImageList_GetIconSize(drag, &cx, &cy);
  EXPECT_EQ(cx, 14);  // merged with the image as begun, not with the earlier merge
  EXPECT_EQ(hot.x, 2);
  // Entering at (50, 50) sets the position that the first move repeats.
  ASSERT_EQ(KVImageList_DragEnter(w, 50, 50), 1);
  EXPECT_EQ(KVImageList_DragMove(50, 50), 0);  // unchanged: nothing drawn
  EXPECT_EQ(KVImageList_DragMove(60, 50), 1);
  EXPECT_EQ(KVImageList_DragLeave(w), 1);
  KVImageList_EndDrag();
  // Ending the drag drops its image, so there is nothing left to return or to merge a cursor into.
  EXPECT_EQ(KVImageList_GetDragImage(&pos, &hot), nullptr);
  EXPECT_EQ(KVImageList_SetDragCursorImage(cursor, 0, 0, 0), 0);
  KVImageList_Destroy(l);
  KVImageList_Destroy(cursor);
  kvp::usr::destroy_window(w);
}

}  // namespace
