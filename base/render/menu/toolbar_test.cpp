// Toolbar renderers: settings, the picture stores, drawing a stored picture,
// the contemporary look's bars, edges, grab bars, highlights and labels, and
// the pictures of the window layer's items, read back from memory DCs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/render/menu/menurenderer.h"
#include "platform/file/scratch_drive.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/test_support.h"

namespace {

namespace gp = kvp::gdiplus;
namespace gdi = kvp::gdi;
using kvp::gdi::test_support::Canvas;
using Effect = KVBaseMenuRenderer::BitmapEffect;

// Gives the tests access to parts of the renderer that are otherwise reached only through whole
// items: drawing one picture, choosing the current item and filling a single store.
class Toolbar : public KVContempToolBar {
 public:
  using KVBToolbarRenderer::DrawBitmap;
  // The DrawBitmap overload that takes a bitmap handle works on the current item, so a test
  // calling it directly has to set one first.
  void SetCurrent(fn_toolitem* item) { m_current = item; }
  // Bypasses AddBitmap, which would also derive the shadow and disabled versions, to produce an id
  // known to the normal store alone.
  bool InsertNormalOnly(gp::GpImage* picture, std::uintptr_t id) { return Insert(m_normal, id, picture); }
};

// The width is widened before the multiplication so that the product is computed in size_t. A
// failed creation is reported but does not stop the test.
gp::GpImage* solid(std::int32_t w, std::int32_t h, gp::ARGB colour) {
  std::vector<gp::ARGB> px(static_cast<std::size_t>(w) * h, colour);
  gp::GpImage* img = nullptr;
  EXPECT_EQ(gp::image_from_argb(w, h, px.data(), &img), gp::Ok);
  return img;
}

// The bounding box of the pixels of one colour: left, top, width, height.
struct Box {
  // The defaults, -1 for the corner and 0 for the size, stand for a colour that was not found.
  int x = -1, y = -1, w = 0, h = 0;
};
// The extents start inverted, so the first match sets all four and x1 stays -1 if there is none.
// Both ends are inclusive: matches in columns 3 to 12 give a width of 12 - 3 + 1 = 10. The
// comparison is exact, so blended pixels do not count, and gaps inside the box go unnoticed.
Box box_of(const Canvas& c, kvp::COLORREF colour) {
  int x0 = c.width(), y0 = c.height(), x1 = -1, y1 = -1;
  for (int y = 0; y < c.height(); ++y) {
    for (int x = 0; x < c.width(); ++x) {
      if (c.at(x, y) != colour) continue;
      x0 = std::min(x0, x);
      y0 = std::min(y0, y);
      x1 = std::max(x1, x);
      y1 = std::max(y1, y);
    }
  }
  if (x1 < 0) return {};
  return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

double lum_of(kvp::COLORREF c) {
  KVColorHelper h;
  h.SetFromCOLORREF(c);
  return h.GetLum();
}

const kvp::COLORREF kRed = kvp::rgb(255, 0, 0);

TEST(ToolbarRenderer, DefaultsSettingsAndLifetime) {
  // Made with new because the last Release destroys it. It starts without references: the AddRef
  // near the end returns 1.
  auto* t = new Toolbar;
  EXPECT_EQ(t->GetBKColor(), gdi::get_sys_color(kvp::COLOR_BTNFACE));
  EXPECT_EQ(t->GetHighlightAlpha(), 60);
  EXPECT_EQ(t->GetGrabBarWidth(), 3);
  EXPECT_EQ(t->GetSeparatorWidth(), 1);
  EXPECT_EQ(std::u16string(t->GetFontFamiy()), u"Tahoma");
  EXPECT_EQ(t->GetPointSize(), 8.0f);
  EXPECT_EQ(t->Init(), 1);
  t->SetBKColor(0x00FF8040u, 1);
  EXPECT_EQ(t->GetGradientBackground(), 1);
  t->SetBKColor(0x00FF8040u, 0);
  EXPECT_EQ(t->GetGradientBackground(), 0) << "the second argument switches the gradient";
  EXPECT_EQ(t->GetBKColor(), 0x00FF8040u);
  t->SetHighlightColor(0x123456u, 0);
  EXPECT_EQ(t->GetHighlightTransparent(), 0);
  EXPECT_TRUE(t->AddItemInfo(3, u"Open,Opens a file"));
  // The id is taken already and the text is null; the call must fail and leave the first text in
  // place.
  EXPECT_FALSE(t->AddItemInfo(3, nullptr));
  ASSERT_NE(t->GetItemInfo(3), nullptr);
  EXPECT_EQ(t->GetItemInfo(3)->text, u"Open,Opens a file");
  EXPECT_TRUE(t->DeleteItemInfo(3));
  EXPECT_FALSE(t->DeleteItemInfo(3));
  EXPECT_EQ(t->AddRef(), 1);
  // This count and the GDI+ token are static and shared by all renderers. The test therefore
  // relies on no other renderer being alive, and may read them after the object is gone.
  EXPECT_EQ(KVBToolbarRenderer::m_nRefCount, 1);
  EXPECT_EQ(t->Release(), 0);  // destroyed here
  EXPECT_EQ(KVBToolbarRenderer::m_nRefCount, 0);
  EXPECT_EQ(KVBToolbarRenderer::m_gdiplusToken, 0u);
}

TEST(ToolbarRenderer, PictureStoresKeepTheFirstPicture) {
  Toolbar t;
  EXPECT_TRUE(t.AddBitmap(solid(16, 16, 0xFF102030u), 1));
  EXPECT_NE(t.GetShadowBitmap(1), nullptr);
  EXPECT_NE(t.GetDisabledBitmap(1), nullptr);
  EXPECT_FALSE(t.AddBitmap(solid(8, 8, 0xFF000000u), 1)) << "a taken id stores nothing";
  Canvas other(8, 8);
  // Unlike the image overload above, this one returns true for a taken id, so its result does not
  // say whether anything was stored. The width does: 16 is the first picture, 8 would be this one.
  EXPECT_TRUE(t.AddBitmap(other.bitmap(), nullptr, 1, static_cast<kvp::COLORREF>(-1)));
  EXPECT_EQ(gp::image_width(t.GetBitmap(1)), 16) << "the first picture stays";
  // Translucent parts are composited onto the key colour.
  EXPECT_TRUE(t.AddBitmap(solid(2, 2, 0x00000000u), 2));
  // With alpha 0 nothing of the picture's own colour remains, so the stored pixel is the key
  // colour C0C0C0, fully opaque.
  EXPECT_EQ(gp::image_pixel(t.GetBitmap(2), 0, 0), 0xFFC0C0C0u);
  EXPECT_TRUE(t.RemoveBitmap(1));
  EXPECT_EQ(t.GetBitmap(1), nullptr);
  // A normal picture whose derived versions were never made.
  ASSERT_TRUE(t.InsertNormalOnly(solid(4, 4, 0xFF000000u), 5));
  // False here means that not every version was found, not that nothing was removed.
  EXPECT_FALSE(t.RemoveBitmap(5));
  EXPECT_EQ(t.GetBitmap(5), nullptr) << "although the normal picture is gone";
  // Pressed pictures have a store of their own, so id 6 needs no normal picture.
  EXPECT_TRUE(t.AddDownBitmap(solid(4, 4, 0xFF00FF00u), 6));
  EXPECT_EQ(gp::image_pixel(t.GetDownBitmap(6), 0, 0), 0xFF00FF00u) << "pressed pictures stay as given";
}

TEST(ToolbarRenderer, StoredPictureIsCentredAndMovedByItsEffect) {
  struct Case {
    const char* what;
    std::uint32_t state;
    Effect effect;
    Box red;
  };
  // The width of 20 is limited to 16 and the height is centred: (16 - 10) / 2 = 3. Pressed moves
  // the picture by 2 right and down, to (2, 5), where the canvas edge leaves 14 columns. Raised
  // moves it by 2 left and up: it starts at -2, so columns 0 to 13 remain visible, from y = 1.
  const Case cases[] = {
      {"20x10 into 16x16", 0, Effect::EffectNone, {0, 3, 16, 10}},
      {"hot and pushed", KVBToolbarRenderer::kHot, Effect::EffectPressed, {2, 5, 14, 10}},
      {"hot and raised", KVBToolbarRenderer::kHot, Effect::EffectRaised, {0, 1, 14, 10}},
      {"effects only when hot", 0, Effect::EffectRaised, {0, 3, 16, 10}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Toolbar t;
    ASSERT_TRUE(t.AddBitmap(solid(20, 10, 0xFFFF0000u), 9));
    Canvas c(16, 16);
    gdi::Rect r{0, 0, 16, 16};
    t.DrawBitmap(c.dc(), std::uintptr_t{9}, &r, k.state, k.effect);
    const Box b = box_of(c, kRed);
    // Compared side by side so that a failure names the side that is off.
    EXPECT_EQ(b.x, k.red.x);
    EXPECT_EQ(b.y, k.red.y);
    EXPECT_EQ(b.w, k.red.w);
    EXPECT_EQ(b.h, k.red.h);
  }
}

TEST(ContempToolBar, BackgroundsRunFromWhiteToTheBarColour) {
  const kvp::COLORREF bk = kvp::rgb(0, 0, 200);
  struct Case {
    int w, h, plain;
    int nx, ny, fx, fy;  // a near pixel (white) and a far one (the bar colour)
  };
  // The gradient runs across the shorter side: the 30 x 100 bar goes from left to right, the 100 x
  // 30 bar from top to bottom. The two samples lie on the first and last pixel of that direction.
  for (const Case k : {Case{30, 100, 0, 0, 50, 29, 50}, Case{100, 30, 0, 50, 0, 50, 29}}) {
    Toolbar t;
    t.SetBKColor(bk, 1);
    Canvas c(k.w, k.h);
    gdi::Rect r{0, 0, k.w, k.h};
    t.DrawBackground(c.dc(), &r, k.plain);
    EXPECT_EQ(c.at(k.nx, k.ny), kvp::rgb(255, 255, 255)) << k.w;
    EXPECT_EQ(c.at(k.fx, k.fy), bk) << k.w;
  }
  Toolbar t;
  t.SetBKColor(bk, 1);
  Canvas c(30, 100);
  gdi::Rect r{0, 0, 30, 100};
  // The last argument overrides the gradient that SetBKColor switched on.
  t.DrawBackground(c.dc(), &r, 1);
  EXPECT_EQ(box_of(c, bk).w, 30) << "a floating bar is flat";
  EXPECT_EQ(box_of(c, bk).h, 100);
}

TEST(ContempToolBar, EdgesTakeLighterAndDarkerCompanions) {
  struct Case {
    double lum, light, dark;
  };
  // In the middle of the range the companions lie 0.1 above and below the background. Near either
  // end both lie on the same side: 0.95 gives 0.8 and 0.85, and 0.05 gives 0.15 and 0.2, so
  // "light" is not always the lighter of the two.
  for (const Case k : {Case{0.95, 0.8, 0.85}, Case{0.5, 0.6, 0.4}, Case{0.05, 0.15, 0.2}}) {
    KVColorHelper bk(0xFF4080C0u);
    bk.SetLum(k.lum);
    Toolbar t;
    t.SetBKColor(bk.ToCOLORREF(), 0);
    Canvas c(40, 20);
    gdi::Rect r{0, 0, 40, 20};
    t.DrawEdges(c.dc(), &r, 0);  // h = 18: the dark bottom line is at y = 18
    // (0, 5) lies on the left edge and (10, 0) on the top edge; both take the light colour. The
    // tolerance absorbs the rounding of the colour to 8 bits per channel.
    EXPECT_NEAR(lum_of(c.at(0, 5)), k.light, 0.01) << k.lum;
    EXPECT_NEAR(lum_of(c.at(10, 0)), k.light, 0.01) << k.lum;
    EXPECT_NEAR(lum_of(c.at(10, 18)), k.dark, 0.01) << k.lum;
  }
}

TEST(ContempToolBar, GrabBarDotsAndSeparators) {
  const kvp::COLORREF dark = kvp::rgb(0x82, 0x82, 0x82);
  {
    Toolbar t;
    Canvas c(20, 6);
    gdi::Rect r{0, 0, 20, 6};
    t.DrawGrabBar(c.dc(), &r, 1);
    std::vector<int> at;
    for (int x = 0; x < 20; ++x) {
      // Records a position only where a dark run begins, so a dot several pixels wide counts once.
      // Subtracting 2 removes the margin before the first dot: starts at 2, 8 and 14 become 0, 6
      // and 12.
      if (c.at(x, 0) == dark && (x == 0 || c.at(x - 1, 0) != dark)) at.push_back(x - 2);
    }
    EXPECT_EQ(at, (std::vector<int>{0, 6, 12}));
    EXPECT_EQ(c.at(5, 3), kvp::rgb(255, 255, 255)) << "the white square lies one pixel down and right";
  }
  {
    Toolbar t;
    Canvas c(6, 20);
    gdi::Rect r{0, 0, 6, 20};
    t.DrawGrabBar(c.dc(), &r, 0);
    std::vector<int> at;
    for (int y = 0; y < 20; ++y) {
      // The same search down column 1. The dots start at 2, 7, 12 and 17, a step of 5 where the
      // horizontal bar has 6.
      if (c.at(1, y) == dark && (y == 0 || c.at(1, y - 1) != dark)) at.push_back(y - 2);
    }
    EXPECT_EQ(at, (std::vector<int>{0, 5, 10, 15}));
  }
  Toolbar t;
  t.SetSeparatorWidth(2);
  Canvas c(20, 10);
  gdi::Rect r{0, 0, 20, 10};
  t.DrawSeparator(c.dc(), &r, 1);
  const Box b = box_of(c, dark);
  // The line is inset by 3 at both ends, 20 - 3 - 3 = 14, and its thickness is the separator width
  // set above.
  EXPECT_EQ(b.x, 3);
  EXPECT_EQ(b.w, 14);
  EXPECT_EQ(b.h, 2);
}

TEST(ContempToolBar, HighlightsByState) {
  // All colours differ, so each sampled pixel tells which setting was used; `none` is the
  // untouched white canvas.
  const kvp::COLORREF highlight = kvp::rgb(200, 0, 0), hotlight = kvp::rgb(0, 200, 0), check = kvp::rgb(0, 0, 200),
                      pen = kvp::rgb(10, 20, 30), none = kvp::rgb(255, 255, 255);
  struct Case {
    const char* what;
    std::uint32_t state;
    bool ide, disabledToo;
    kvp::COLORREF fill, border;
  };
  // Pressed wins over hot, since both bits together give the highlight colour and hot alone the
  // hotlight colour. A checked item has its own colour except on the IDE's bar. A disabled item is
  // treated like any other only when disabled items may be highlighted; otherwise nothing is
  // drawn.
  const Case cases[] = {
      {"pressed and hot", KVBToolbarRenderer::kPressed | KVBToolbarRenderer::kHot, false, true, highlight, pen},
      {"hot", KVBToolbarRenderer::kHot, false, true, hotlight, pen},
      {"checked", KVBToolbarRenderer::kChecked, false, true, check, pen},
      {"checked on the IDE's bar", KVBToolbarRenderer::kChecked, true, true, highlight, pen},
      {"disabled, not highlighted", KVBToolbarRenderer::kHot | KVBToolbarRenderer::kDisabled, false, false, none, none},
      {"disabled, highlighted", KVBToolbarRenderer::kHot | KVBToolbarRenderer::kDisabled, false, true, hotlight, pen},
      {"plain", 0, false, true, none, none},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Toolbar t;
    t.SetHighlightColor(highlight, 0);  // opaque fills read cleanly
    t.SetHotlightColor(hotlight);
    t.SetCheckBKColor(check);
    t.SetHighlightPenColor(pen);
    t.SetIDEToolBar(k.ide);
    t.SetHighlightDisabledItems(k.disabledToo);
    Canvas c(20, 20);
    gdi::Rect r{0, 0, 20, 20};
    t.DrawHighlight(c.dc(), &r, k.state);
    EXPECT_EQ(c.at(10, 10), k.fill);
    // The highlight is inset by one pixel: in a 20 x 20 item it starts at (1, 1) with a width and
    // height of 18, so its far corner is 1 + 18 = 19 and (0, 0) stays untouched.
    EXPECT_EQ(c.at(1, 1), k.border);
    EXPECT_EQ(c.at(19, 19), k.border) << "(x + w, y + h) of the inner rectangle";
    EXPECT_EQ(c.at(0, 0), none);
  }
}

TEST(ContempToolBar, LabelsStopAtTheTip) {
  // Uses a fresh toolbar and canvas for each label, so two results differ only through the text
  // and the item's rectangle.
  auto draw = [](const char16_t* text, int left = 0, int right = 80) {
    Toolbar t;
    auto c = std::make_unique<Canvas>(80, 16);
    gdi::Rect r{left, 0, right, 16};
    t.DrawToolBarItemText(c->dc(), &r, 0, text);
    return c;
  };
  // Turns the canvas into one character per pixel, row by row, so whole pictures can be compared
  // as strings. Every pixel that is not pure white counts as ink, smoothed edges included.
  auto ink = [](const Canvas& c) {
    std::string s;
    for (int y = 0; y < c.height(); ++y)
      for (int x = 0; x < c.width(); ++x) s += c.at(x, y) == kvp::rgb(255, 255, 255) ? '.' : '#';
    return s;
  };
  const std::string label = ink(*draw(u"Open"));
  // Needed before the comparison below, because two blank canvases would be equal as well.
  EXPECT_NE(label.find('#'), std::string::npos);
  EXPECT_EQ(ink(*draw(u"Open,Opens a file")), label) << "the tip is not shown";
  // The same first word continued without a comma draws more, which shows that it is the comma
  // that ends the label.
  EXPECT_NE(ink(*draw(u"Open a file")), label);
  // Too wide for its item: cut with an ellipsis, inside the item.
  const std::string cut = ink(*draw(u"Open every file of the folder", 20, 60));
  int outside = 0;
  for (int y = 0; y < 16; ++y) {
    // The item covers columns 20 to 59; the pixel at (x, y) is character y * 80 + x of the string.
    for (int x = 0; x < 80; ++x) outside += (x < 20 || x >= 60) && cut[static_cast<std::size_t>(y) * 80 + x] == '#';
  }
  EXPECT_EQ(outside, 0);
  EXPECT_NE(cut.find('#'), std::string::npos);
}

// ---- Pictures of the window layer's items ---------------------------------------------------

// A 16 x 16 icon file of 32 bits: opaque blue, with a half-transparent red
// left column.
std::string translucent_icon() {
  std::string f;
  // Both helpers append the bytes in the machine's own order. The icon format is little-endian, so
  // this relies on a little-endian platform.
  auto u16 = [&](std::uint16_t v) { f.append(reinterpret_cast<const char*>(&v), 2); };
  auto u32 = [&](std::uint32_t v) { f.append(reinterpret_cast<const char*>(&v), 4); };
  // The colour data takes 1024 bytes. A mask row needs 16 bits, but rows are padded to 4 bytes, so
  // the mask takes 16 * 4 = 64.
  const std::uint32_t pixels = 16 * 16 * 4, mask = 16 * 4;
  u16(0), u16(1), u16(1);
  // Appended as single characters: a string literal "\0" would count as empty and add nothing.
  f += '\x10', f += '\x10', f += '\0', f += '\0';
  // The image takes 40 + 1024 + 64 = 1128 bytes and starts at offset 22, after the 6-byte file
  // header and one 16-byte directory entry.
  u16(1), u16(32), u32(40 + pixels + mask), u32(22);
  // The height is 32, twice the icon's, because the bitmap header counts the colour rows and the
  // mask rows together.
  u32(40), u32(16), u32(32), u16(1), u16(32), u32(0), u32(pixels + mask), u32(0), u32(0), u32(0), u32(0);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) u32(x == 0 ? 0x80FF0000u : 0xFF0000FFu);
  }
  // An all-zero mask hides no pixel, so transparency comes from the alpha values alone.
  f.append(mask, '\0');
  return f;
}

TEST(ToolbarPictures, IconTranslucencyFollowsTheScreenDepth) {
  kvp::testing::ScratchDrive drive;
  drive.put("edge.ico", translucent_icon());
  // The display settings outlast the test's objects and are put back at the end. The loop uses
  // only EXPECTs, so a failed check cannot leave the test before that.
  const gdi::DisplaySettings saved = gdi::display_settings();
  for (const int bits : {32, 16}) {
    SCOPED_TRACE(bits);
    gdi::DisplaySettings s = saved;
    s.bitsPixel = bits;
    gdi::set_display_settings(s);
    // A new toolbar and item for each depth, so the icon is loaded under the current settings and
    // not taken from a store.
    Toolbar t;
    fn_toolitem item{};
    std::u16string name = drive.root() + u"edge.ico";
    // Copies the terminator too: (size + 1) characters of 2 bytes each. The path has to fit the
    // record's name field.
    std::memcpy(item.normalPicture.name, name.c_str(), (name.size() + 1) * 2);
    item.normalPicture.nameGiven = 1;
    Canvas c(20, 21);
    c.clear(kvp::rgb(255, 255, 255));
    gdi::Rect r{0, 1, 20, 21};  // drawn one pixel higher: 0..20
    t.DrawToolBarItem(c.dc(), &r, &item, 0, 0, 0, 16);
    EXPECT_EQ(item.normalPicture.stored, 1);
    // The picture is centred at (3, 3); its left column is the red edge.
    EXPECT_EQ(c.at(4, 8), kvp::rgb(0, 0, 255));
    const kvp::COLORREF edge = c.at(3, 8);
    // At 32 bits the checks only bound the edge: neither pure red nor white, with a clear share of
    // red. The exact blend is not fixed by them.
    if (bits == 32) {
      EXPECT_NE(edge, kRed) << "translucent";
      EXPECT_GT(kvp::get_r(edge), 100);
      EXPECT_NE(edge, kvp::rgb(255, 255, 255));
    } else {
      EXPECT_EQ(edge, kRed) << "opaque";
    }
  }
  gdi::set_display_settings(saved);
}

TEST(ToolbarPictures, GeometryAndReloading) {
  struct Case {
    int size, rect;
    bool labels;
    Box drawn;
  };
  // In the first case the picture starts at 1 instead of 0, and the canvas edge leaves 15 of its
  // 16 pixels. In the other two the drawn size is 16 whether the bitmap is larger, 24, or smaller,
  // 10, the latter being enlarged because labels are shown.
  const Case cases[] = {
      {16, 16, false, {1, 1, 15, 15}},
      {24, 30, false, {9, 8, 16, 16}},
      {10, 30, true, {8, 8, 16, 16}},  // with labels: (H - 2) = 28 is cut to 16, moved by 6 (+1 across)
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.size);
    Toolbar t;
    t.SetShowTextLabels(k.labels);
    // A new item for each case has no stored picture, so every bitmap is really loaded.
    fn_toolitem item{};
    t.SetCurrent(&item);
    Canvas picture(k.size, k.size);
    picture.clear(kRed);
    Canvas c(k.rect, k.rect);
    gdi::Rect r{0, 0, k.rect, k.rect};
    t.DrawBitmap(c.dc(), 0, &r, 0, picture.bitmap(), 0, Effect::EffectNone);
    const Box b = box_of(c, kRed);
    EXPECT_EQ(b.x, k.drawn.x);
    EXPECT_EQ(b.y, k.drawn.y);
    EXPECT_EQ(b.w, k.drawn.w);
    EXPECT_EQ(b.h, k.drawn.h);
  }
  // Once stored, the picture is drawn from the store until the window layer
  // says it changed; the key colour (button face) stays transparent.
  Toolbar t;
  fn_toolitem item{};
  t.SetCurrent(&item);
  Canvas red(8, 8), green(8, 8);
  red.clear(kRed);
  green.clear(kvp::rgb(0, 255, 0));
  const kvp::COLORREF face = gdi::get_sys_color(kvp::COLOR_BTNFACE);
  // Puts the key colour into the picture's first pixel only, so one corner is left out and the
  // rest is drawn.
  gdi::set_pixel(red.dc(), 0, 0, face);
  Canvas c(16, 16);
  gdi::Rect r{0, 0, 16, 16};
  // Clears the canvas first, so that nothing of an earlier paint can pass for the current one.
  auto paint = [&](kvp::HBITMAP handle) {
    c.clear(kvp::rgb(255, 255, 255));
    t.DrawBitmap(c.dc(), 0, &r, 0, handle, 0, Effect::EffectNone);
  };
  // An 8-pixel picture in 16 starts at (16 - 8) / 2 + 1 = 5. (5, 5) is thus the keyed corner and
  // (6, 6) the first ordinary pixel on the diagonal.
  paint(red.bitmap());  // drawn at (5, 5)
  EXPECT_EQ(c.at(6, 6), kRed);
  EXPECT_EQ(c.at(5, 5), kvp::rgb(255, 255, 255)) << "the key colour is not drawn";
  paint(green.bitmap());
  EXPECT_EQ(c.at(6, 6), kRed) << "from the store";
  // Clearing this flag is how the window layer reports a change; a different handle alone, as just
  // seen, is ignored.
  item.normalPicture.stored = 0;
  paint(green.bitmap());
  EXPECT_EQ(c.at(6, 6), kvp::rgb(0, 255, 0)) << "loaded again";
  // Loading an item's picture also derives its disabled version, stored under the same address.
  EXPECT_NE(t.GetDisabledBitmap(reinterpret_cast<std::uintptr_t>(&item)), nullptr);
  EXPECT_EQ(t.GetBitmap(std::uintptr_t{0}), nullptr) << "keyed by the record's address, not the command id";
}

TEST(ToolbarPictures, DropDownItemsShowTheChosenItemAndAnArrow) {
  Toolbar t;
  Canvas red(8, 8);
  red.clear(kRed);
  fn_toolitem chosen{};
  chosen.picture = red.bitmap();
  fn_toolitem item{};
  // An item of this kind has no picture of its own here; what it shows comes from the item that
  // `current` points to.
  item.kind = 2;
  item.current = &chosen;
  Canvas c(24, 24);
  gdi::Rect r{0, 1, 24, 23};  // drawn one pixel higher: 0..22
  t.DrawToolBarItem(c.dc(), &r, &item, 0, 12, 0, 16);
  EXPECT_EQ(c.at(10, 10), kRed) << "the chosen item's picture";
  // Stored under the chosen item's address, not under that of the drop-down that displays it.
  EXPECT_NE(t.GetBitmap(reinterpret_cast<std::uintptr_t>(&chosen)), nullptr);
  // A narrow item on a horizontal bar: the arrow at the bottom right edge.
  EXPECT_EQ(c.at(19, 19), kvp::rgb(0, 0, 0));
  EXPECT_EQ(c.at(23, 19), kvp::rgb(0, 0, 0));
  // The arrow points down: its upper row spans columns 19 to 23, and in the row below the middle
  // column, 21, is still black.
  EXPECT_EQ(c.at(21, 20), kvp::rgb(0, 0, 0));
}

}  // namespace
