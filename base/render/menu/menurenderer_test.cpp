// Menu renderers: settings, pictures, the picture column, measuring and the
// title strip, read back from memory DCs; popup subclassing in a real menu loop.
#include "base/render/menu/menurenderer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "platform/gdi/gdi.h"
#include "platform/gdi/icons.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/test_support.h"
#include "platform/user/menu/menu.h"
#include "platform/user/modal.h"
#include "platform/user/testing/testing.h"

namespace {

namespace gp = kvp::gdiplus;
namespace gdi = kvp::gdi;
using kvp::gdi::test_support::Canvas;

// Opens the protected services for the tests.
class Renderer : public KVContempMenuRenderer {
 public:
  using KVBaseMenuRenderer::DrawTextWithTab;
  using KVBaseMenuRenderer::GetContrastColor;
  using KVBaseMenuRenderer::Init;
  using KVContempMenuRenderer::DrawTitleBar;
  // Writes the protected record pointer directly, so that Column can call DrawBitmap without going
  // through OnMeasureItem or OnDrawItem first.
  void SetCurrent(rtmen* item) { m_current = item; }
  kvp::HWND Popup() const { return m_popup; }
};

// Returns a new picture that the caller owns; the tests hand it straight to the AddBitmap overload
// that takes it over. A creation failure is reported by the EXPECT but does not stop the test, so
// the result can then be null.
gp::GpImage* solid(std::int32_t w, std::int32_t h, gp::ARGB colour) {
  std::vector<gp::ARGB> px(static_cast<std::size_t>(w) * h, colour);
  gp::GpImage* img = nullptr;
  EXPECT_EQ(gp::image_from_argb(w, h, px.data(), &img), gp::Ok);
  return img;
}

// Columns holding non-white pixels in [from, to).
int ink_columns(const Canvas& c, int from, int to) {
  const gdi::Pixels p = c.pixels();
  int n = 0;
  for (int x = from; x < to; ++x) {
    for (int y = 0; y < c.height(); ++y) {
      // Pixels::at gives 0xRRGGBB, the reverse byte order of a COLORREF. White reads the same in
      // both, so no conversion is needed here, unlike in Column::find.
      if (p.at(x, y) != 0xFFFFFF) {
        ++n;
        // One inked pixel is enough: leaving the inner loop here counts a column once, however
        // tall the glyph in it is.
        break;
      }
    }
  }
  return n;
}

TEST(MenuRenderer, ColoursFlagsAndReferences) {
  // Held by a bare pointer because the last Release deletes the object; a smart pointer would
  // delete it a second time.
  auto* r = new Renderer;
  r->SetTextColor(0x00FF0000u);
  EXPECT_EQ(r->GetTextColor(), 0x00FF0000u);
  r->SetHighlightColor(0x123456u, 0);
  EXPECT_EQ(r->GetHighlightColor(), 0x123456u);
  EXPECT_EQ(r->GetHighlightTransparent(), 0);
  r->SetShowBitmaps(1);
  EXPECT_EQ(r->GetStyleFlags() & 1u, 1u);
  r->SetShowBitmaps(0);
  EXPECT_EQ(r->GetStyleFlags() & 1u, 0u);
  r->SetShowTitleBar(1);
  // The exact comparison works because the pictures bit was cleared just above. Bit 0 follows
  // SetShowBitmaps and bit 1 follows SetShowTitleBar, so 2 means the title bar alone.
  EXPECT_EQ(r->GetStyleFlags(), 2u);
  EXPECT_EQ(r->GetBitmapBKColor(), 0xDCDCDCu);
  EXPECT_EQ(r->GetHighlightAlpha(), 60);
  EXPECT_EQ(std::u16string(r->GetFontFamiy()), u"Tahoma");
  // A new renderer starts at zero references, not one, so the first AddRef gives 1 and each
  // Release must match an AddRef.
  EXPECT_EQ(r->AddRef(), 1);
  EXPECT_EQ(r->AddRef(), 2);
  EXPECT_EQ(r->Release(), 1);
  EXPECT_EQ(r->Release(), 0);  // destroyed here; the sanitizer build catches a leak or a double free
}

TEST(MenuRenderer, DrawingStartsOnceForAllRenderers) {
  // The count is static and shared by the whole process, so a renderer leaked by an earlier test
  // would make the counts below wrong; the test stops here in that case.
  ASSERT_EQ(KVBaseMenuRenderer::m_nRefCount, 0);
  auto a = std::make_unique<Renderer>();
  const std::uintptr_t token = KVBaseMenuRenderer::m_gdiplusToken;
  EXPECT_NE(token, 0u);
  auto b = std::make_unique<Renderer>();
  EXPECT_EQ(KVBaseMenuRenderer::m_gdiplusToken, token);
  EXPECT_EQ(KVBaseMenuRenderer::m_nRefCount, 2);
  // The renderer that started the drawing library goes first. The token must outlive it, because
  // it belongs to the count and not to the first object: 2 drops to 1 here and the token is
  // cleared only at 0.
  a.reset();
  EXPECT_EQ(KVBaseMenuRenderer::m_gdiplusToken, token);
  b.reset();
  EXPECT_EQ(KVBaseMenuRenderer::m_nRefCount, 0);
  EXPECT_EQ(KVBaseMenuRenderer::m_gdiplusToken, 0u);
}

TEST(MenuRenderer, ContrastColour) {
  Renderer r;
  KVColorHelper highlight(0xFF3060C0u);
  highlight.SetLum(0.3);
  const KVColorHelper black(0xFF000000u);
  EXPECT_EQ(r.GetContrastColor(black, highlight), 0xFFFFFFFFu);
  // The highlight keeps its dark colour and becomes translucent. At alpha 150 the black text is
  // kept, although the same colour at full alpha called for white.
  highlight.SetAlpha(150);
  EXPECT_EQ(r.GetContrastColor(black, highlight), 0xFF000000u);
  // Far enough apart: the text colour stays.
  highlight.SetAlpha(255);
  highlight.SetLum(0.9);
  EXPECT_EQ(r.GetContrastColor(black, highlight), 0xFF000000u);
}

TEST(MenuRenderer, TabTextPutsTheShortcutAtTheFarEdge) {
  // Both reading directions run the same text through the same rectangle; the format's
  // right-to-left flag is the sole difference, and it must swap the sides of label and shortcut.
  for (const bool rtl : {false, true}) {
    Canvas c(300, 20);
    Renderer r;
    gp::GpGraphics* g = nullptr;
    ASSERT_EQ(gp::create_from_hdc(c.dc(), &g), gp::Ok);
    gp::GpFont* font = nullptr;
    gp::create_font(u"Tahoma", 8, 0, &font);
    gp::GpStringFormat* format = nullptr;
    gp::create_string_format(gp::StringFormatFlagsNoWrap | (rtl ? gp::StringFormatFlagsDirectionRightToLeft : 0),
                             &format);
    gp::GpBrush* black = nullptr;
    gp::create_solid_fill(0xFF000000u, &black);
    gp::RectF rect{0, 0, 300, 20};
    r.DrawTextWithTab(g, font, format, u"WWWWWWWW\tii", &rect, black);
    // The wide label takes one side, the narrow shortcut the other, edge to edge.
    const int leftInk = ink_columns(c, 0, 100), rightInk = ink_columns(c, 200, 300);
    // Eight W's cover far more columns than two i's, so the factor of three tells which part lies
    // on which side without depending on exact glyph widths.
    if (rtl) {
      EXPECT_GT(rightInk, leftInk * 3) << "label at the right";
    } else {
      EXPECT_GT(leftInk, rightInk * 3) << "label at the left";
    }
    EXPECT_GT(ink_columns(c, 0, 4), 0);
    EXPECT_GT(ink_columns(c, 292, 300), 0);
    // An empty middle shows that label and shortcut were placed separately and that nothing was
    // drawn for the tab itself.
    EXPECT_EQ(ink_columns(c, 120, 180), 0);
    gp::delete_brush(black);
    gp::delete_string_format(format);
    gp::delete_font(font);
    gp::delete_graphics(g);
  }
}

TEST(MenuPictures, FirstPictureUnderAnIdStays) {
  Renderer r;
  EXPECT_TRUE(r.AddBitmap(solid(32, 32, 0xFF102030u), 7));
  EXPECT_EQ(r.IsCurrImageLarger16X16(), 0) << "the core alone does not look at the size";
  Canvas small(16, 16);
  // A second picture under id 7 reports the first one's size and is not taken.
  EXPECT_TRUE(r.AddBitmap(small.bitmap(), nullptr, 7, static_cast<kvp::COLORREF>(-1)));
  EXPECT_EQ(gp::image_width(r.GetBitmap(7)), 32);
  EXPECT_EQ(gp::image_pixel(r.GetBitmap(7), 0, 0), 0xFF102030u);
  // For an id already in use the result no longer means "stored": it tells whether the picture
  // held there is larger than 16 x 16. Id 7 holds 32 x 32 and gave true; id 8 gives true when
  // first filled and false the second time.
  EXPECT_TRUE(r.AddBitmap(small.bitmap(), nullptr, 8, static_cast<kvp::COLORREF>(-1)));
  EXPECT_FALSE(r.AddBitmap(small.bitmap(), nullptr, 8, static_cast<kvp::COLORREF>(-1))) << "16x16 is not larger";
  EXPECT_FALSE(r.AddBitmap(static_cast<KVBaseMenuRenderer::Bitmap*>(nullptr), 9));
  // Ids are pointer-sized: a record address is a key of its own.
  const std::uintptr_t address = std::uintptr_t{0x7F0000001234};
  EXPECT_TRUE(r.AddBitmap(solid(4, 4, 0xFF000000u), address));
  // Looks the address up by its low 32 bits, 0x1234. Finding a picture there would mean that the
  // key had been cut to 32 bits, and two records could then share one entry.
  EXPECT_EQ(r.GetBitmap(address & 0xFFFFFFFFu), nullptr);
  EXPECT_TRUE(r.RemoveBitmap(8));
  // Removal answers true once; the second call finds nothing under the id and answers false.
  EXPECT_FALSE(r.RemoveBitmap(8));
  EXPECT_EQ(r.GetShadowBitmap(8), nullptr);
}

TEST(MenuPictures, LargeIconSetsTheLargerFlag) {
  Renderer r;
  Canvas colour(32, 32);
  kvp::HBITMAP mask = gdi::create_bitmap(32, 32, 1, 1, nullptr);
  kvp::gdi::IconInfo info{true, 0, 0, mask, colour.bitmap()};
  kvp::HICON icon = gdi::create_icon_indirect(&info);
  ASSERT_NE(icon, nullptr);
  EXPECT_TRUE(r.AddBitmap(icon, 1));
  // The two flags differ in lifetime: IsLargerBitmap stays set once a large picture has been
  // added, while IsCurrImageLarger16X16 follows the picture added last, as the 16 x 16 one below
  // shows.
  EXPECT_EQ(r.IsLargerBitmap(), 1);
  EXPECT_EQ(r.IsCurrImageLarger16X16(), 1);
  Canvas small(16, 16);
  r.AddBitmap(small.bitmap(), nullptr, 2, static_cast<kvp::COLORREF>(-1));
  EXPECT_EQ(r.IsCurrImageLarger16X16(), 0);
  EXPECT_EQ(r.IsLargerBitmap(), 1) << "a smaller picture does not clear it";
  gdi::destroy_icon(icon);
  gdi::delete_object(mask);
}

TEST(MenuPictures, ShadowAndDisabledLooks) {
  const gp::ARGB transparent = 0xFFC0C0C0u;
  // Grey levels 240, 100, 140, a transparent pixel and a key-coloured one.
  const gp::ARGB px[5] = {0xFFF0F0F0u, 0xFF646464u, 0xFF8C8C8Cu, transparent, 0xFF0000FFu};
  gp::GpImage* picture = nullptr;
  ASSERT_EQ(gp::image_from_argb(5, 1, px, &picture), gp::Ok);
  // The key is a COLORREF, while the pixels are ARGB. Blue is therefore 0xFF0000 here but
  // 0xFF0000FF in the array, and the conversion between the two orders is part of what the last
  // pixel tests.
  const std::int32_t key = static_cast<std::int32_t>(kvp::rgb(0, 0, 255));
  // Mode "2" must give the same greys as no mode at all. The variable belongs to the process and
  // is changed between calls, so MakeDisabledBitmap has to read it on each call; a value cached
  // from the first pass would fail the embossed check further down.
  for (const char* mode : {static_cast<const char*>(nullptr), "2"}) {
    if (mode) {
      setenv("KVTOOLBARDISABLEMODE", mode, 1);
    } else {
      unsetenv("KVTOOLBARDISABLEMODE");
    }
    gp::GpImage* grey = KVBaseMenuRenderer::MakeDisabledBitmap(picture, transparent, key);
    // Grey levels 240, 100 and 140 become 220, 128 and 160. The transparent and the key-coloured
    // pixel must come through unchanged, or they would no longer match when the picture is drawn
    // with those colours left out.
    const gp::ARGB want[5] = {0xFFDCDCDCu, 0xFF808080u, 0xFFA0A0A0u, transparent, 0xFF0000FFu};
    for (int x = 0; x < 5; ++x) EXPECT_EQ(gp::image_pixel(grey, x, 0), want[x]) << x;
    gp::dispose_image(grey);
  }
  gp::GpImage* shadow = KVBaseMenuRenderer::MakeShadowBitmap(picture, transparent, key);
  // The shadow is a flat silhouette: each of the three greys becomes the same colour whatever its
  // brightness, and the last two pixels again stay as they were.
  const gp::ARGB shadowWant[5] = {0xFF84829Cu, 0xFF84829Cu, 0xFF84829Cu, transparent, 0xFF0000FFu};
  for (int x = 0; x < 5; ++x) EXPECT_EQ(gp::image_pixel(shadow, x, 0), shadowWant[x]) << x;
  gp::dispose_image(shadow);
  // Embossed: background pixels become transparent with alpha 0.
  setenv("KVTOOLBARDISABLEMODE", "1", 1);
  gp::GpImage* embossed = KVBaseMenuRenderer::MakeDisabledBitmap(picture, transparent, key);
  EXPECT_EQ(gp::image_pixel(embossed, 3, 0) >> 24, 0u);
  // The shadow copy lies one pixel up and left: (0, 0) shows the highlight copy,
  // and only the shadow's row 1 onwards would show in a taller picture.
  EXPECT_EQ(gp::image_pixel(embossed, 0, 0), gp::argb_of(gdi::get_sys_color(kvp::COLOR_BTNHIGHLIGHT)));
  gp::dispose_image(embossed);
  unsetenv("KVTOOLBARDISABLEMODE");
  gp::dispose_image(picture);
}

// ---- The picture column ----------------------------------------------------------------------

// A renderer drawing pictures into a 28 x 22 column: gradient off, plain
// white background, no highlight fill, so pictures and lines read cleanly.
struct Column {
  Renderer r;
  // Large enough for the default column at (10, 10), which ends at (38, 32), with room left to see
  // anything drawn outside it.
  Canvas c{60, 40};
  rtmen item{};
  Column() {
    r.SetShowBitmaps(1);
    r.SetBitmapBKColor(0xFFFFFFu, 0);
    r.SetHighlightTransparent(1);
    // With alpha 0 the highlight fill of a selected item leaves no trace, so exact colour
    // comparisons on the picture hold. Tests that need a fill raise the alpha again.
    r.SetHighlightAlpha(0);
    r.SetHighlightPenColor(0x00FF00u);  // borders in green
    // -1 is the value for no key colour. The 0 left by the empty initialiser would be a valid
    // COLORREF, black.
    item.pictureTransparent = -1;
    // The renderer keeps the address, not a copy, so later changes to item, such as the owner set
    // in the right-to-left case, are seen by the next draw.
    r.SetCurrent(&item);
  }
  void draw(std::uint32_t id, int x, int y, std::uint32_t state, KVBaseMenuRenderer::BitmapEffect effect,
            int w = 28, int h = 22) {
    gdi::Rect col{x, y, x + w, y + h};
    r.DrawBitmap(c.dc(), id, &col, 0, state, effect);
  }
  // The top-left pixel of a colour, or (-1, -1).
  std::pair<int, int> find(kvp::COLORREF colour) const {
    const gdi::Pixels p = c.pixels();
    // Turns the COLORREF into the 0xRRGGBB order of Pixels::at: rgb(255, 0, 0) is 0x0000FF as a
    // COLORREF and becomes 0xFF0000 here.
    const std::uint32_t want = (static_cast<std::uint32_t>(kvp::get_r(colour)) << 16) | (kvp::get_g(colour) << 8) | kvp::get_b(colour);
    // Rows are searched from the top and each from the left, so for a solid rectangle the first
    // match is its top-left corner.
    for (int y = 0; y < c.height(); ++y) {
      for (int x = 0; x < c.width(); ++x) {
        if (p.at(x, y) == want) return {x, y};
      }
    }
    return {-1, -1};
  }
};

class MenuWindows : public kvp::testing::WindowTest {};

TEST_F(MenuWindows, PicturePlacesAndEffects) {
  struct Case {
    const char* what;
    std::uint32_t state;
    KVBaseMenuRenderer::BitmapEffect effect;
    bool rtl;
    int px, py;         // the picture's top-left, relative to the column
    int sx, sy;         // the shadow's, or -1
  };
  // All places derive from the plain one at (6, 4). Raising leaves the shadow there and moves the
  // picture 2 up and 2 left, to (4, 2); right-to-left it moves 2 right instead, to (8, 2).
  // Pressing moves it 2 down and 2 right, to (8, 6).
  const Case cases[] = {
      {"plain", 0, KVBaseMenuRenderer::EffectNone, false, 6, 4, -1, -1},
      {"raised with shadow", kvp::ODS_SELECTED, KVBaseMenuRenderer::EffectRaisedShadow, false, 4, 2, 6, 4},
      {"raised right-to-left", kvp::ODS_SELECTED, KVBaseMenuRenderer::EffectRaisedShadow, true, 8, 2, 6, 4},
      {"pressed", kvp::ODS_SELECTED, KVBaseMenuRenderer::EffectPressed, false, 8, 6, -1, -1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Column t;
    kvp::HWND owner = nullptr;
    if (k.rtl) {
      // The direction comes from the item's owner window, so a window with WS_EX_RIGHT is what
      // turns this case round; the other cases leave the owner null.
      owner = kvp::usr::create_window(kvp::WS_EX_RIGHT, u"static", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                      nullptr);
      ASSERT_NE(owner, nullptr);
      t.item.owner = owner;
    }
    ASSERT_TRUE(t.r.AddBitmap(solid(16, 16, 0xFFFF0000u), 5));
    t.draw(5, 10, 10, k.state, k.effect);
    const auto red = t.find(kvp::rgb(255, 0, 0));
    EXPECT_EQ(red.first, 10 + k.px);
    EXPECT_EQ(red.second, 10 + k.py);
    const kvp::COLORREF shadow = kvp::rgb(0x84, 0x82, 0x9C);
    if (k.sx < 0) {
      EXPECT_EQ(t.find(shadow).first, -1);
    } else {
      // The picture covers the shadow's top-left; its bottom-right corner shows.
      EXPECT_EQ(t.c.at(10 + k.sx + 15, 10 + k.sy + 15), shadow);
      // Together with the line above this fixes the shadow's size. With the shadow at (6, 4) in a
      // column at (10, 10), its last pixel is (31, 29), and (32, 30) must already be something
      // else.
      EXPECT_NE(t.c.at(10 + k.sx + 16, 10 + k.sy + 16), shadow);
    }
    if (owner) kvp::usr::destroy_window(owner);
  }
}

TEST(MenuColumn, GrayedUsesTheDisabledPictureWithoutHighlight) {
  Column t;
  t.r.SetHighlightDisabledItems(0);
  // Replaces Column's alpha of 0 by full opacity, so a highlight drawn by mistake would appear as
  // pure red and be found.
  t.r.SetHighlightAlpha(255);
  t.r.SetHighlightColor(0x0000FFu, 1);  // a red highlight would show
  ASSERT_TRUE(t.r.AddBitmap(solid(16, 16, 0xFF646464u), 5));
  t.draw(5, 0, 0, kvp::ODS_SELECTED | 0x0002u, KVBaseMenuRenderer::EffectRaisedShadow);
  // Grey level 100 turns into 128, as in ShadowAndDisabledLooks with the mode unset.
  EXPECT_EQ(t.c.at(6, 4), kvp::rgb(128, 128, 128)) << "disabled picture, not moved";
  EXPECT_EQ(t.find(kvp::rgb(255, 0, 0)).first, -1) << "no highlight";
  EXPECT_EQ(t.find(kvp::rgb(0, 255, 0)).first, -1) << "no border";
}

TEST(MenuColumn, CheckBoxSideFollowsTheColumn) {
  // m = min(w1, h1); s = m + 2 * ((22 - m) / 2); a plain renderer outlines (bx, by)-(bx + s, by + s).
  struct Case {
    int w, h, s;
  };
  // For 28 x 22 the smaller inner side is 21 and (22 - 21) / 2 is 0, giving 21. For 24 x 24 it is
  // 23, and (22 - 23) / 2 also truncates to 0, giving 23; rounding down instead would give 21.
  for (const Case k : {Case{28, 22, 21}, Case{24, 24, 23}}) {
    Column t;
    t.r.SetShowBitmaps(0);
    t.draw(1, 0, 0, kvp::ODS_CHECKED, KVBaseMenuRenderer::EffectNone, k.w, k.h);
    // The box is centred in the column less one pixel: (27 - 21) / 2 = 3 and (21 - 21) / 2 = 0 in
    // the first case, 0 and 0 in the second.
    const int bx = (k.w - 1 - k.s) / 2, by = (k.h - 1 - k.s) / 2;
    EXPECT_EQ(t.c.at(bx, by), kvp::rgb(0, 255, 0)) << k.w;
    // The outline includes its far corner: in the first case (24, 21) is green and (25, 21) is
    // not.
    EXPECT_EQ(t.c.at(bx + k.s, by + k.s), kvp::rgb(0, 255, 0)) << k.w;
    EXPECT_NE(t.c.at(bx + k.s + 1, by + k.s), kvp::rgb(0, 255, 0)) << k.w;
  }
}

// ---- Measuring and the title strip ----------------------------------------------------------

TEST(ContempMenu, MeasuresSeparatorsAndItems) {
  for (const bool ide : {false, true}) {
    Renderer r;
    r.SetIDEMenu(ide);
    rtmen sep{};
    sep.flags = 0x800;
    kvp::MeasureItemStruct m{};
    r.OnMeasureItem(&sep, &m);
    EXPECT_EQ(m.itemHeight, ide ? 3u : 4u);
    // Measuring a separator also counts it. The title strip's height depends on this count, which
    // the next test sets by hand instead.
    EXPECT_EQ(r.GetSeperatorNumber(), 1);
  }
  Renderer r;
  r.SetShowBitmaps(1);
  r.SetShowTitleBar(1);
  char16_t text[] = u"Open";
  rtmen item{};
  item.text = text;
  kvp::MeasureItemStruct m{};
  r.OnMeasureItem(&item, &m);
  // The text's own width, measured the same way.
  gp::GpFont* font = nullptr;
  gp::create_font(u"Tahoma", 8, 0, &font);
  gp::GpStringFormat* format = nullptr;
  gp::create_string_format(gp::StringFormatFlagsNoWrap, &format);
  // Measuring needs a device context but draws nothing, so the canvas can be tiny.
  Canvas c(4, 4);
  gp::GpGraphics* g = nullptr;
  gp::create_from_hdc(c.dc(), &g);
  gp::RectF size{};
  gp::measure_string(g, text, -1, font, gp::RectF{0, 0, 0, 0}, format, &size);
  // The text width is cut to whole pixels before the additions, so rounding it instead could be
  // one off. The 32 is the default title bar width, present because the title bar is switched on.
  EXPECT_EQ(m.itemWidth, static_cast<std::uint32_t>(static_cast<int>(size.width) + 32 + 28 + 28));
  // The 28 is a lower limit applied before 4 is taken off: text up to 28 high gives 24, and taller
  // text gives its own height less 4.
  EXPECT_EQ(m.itemHeight, static_cast<std::uint32_t>(std::max(static_cast<int>(size.height), 28) - 4));
  gp::delete_graphics(g);
  gp::delete_string_format(format);
  gp::delete_font(font);
}

TEST(ContempMenu, TitleStripCoversTheMenuAndContrasts) {
  kvp::HMENU menu = kvp::usr::create_popup_menu();
  for (int i = 0; i < 5; ++i) kvp::usr::append_menu(menu, kvp::MF_STRING, 100 + i, u"x");
  for (const bool dark : {true, false}) {
    Renderer r;
    // No menu loop is running, so there is no popup to subclass, but the renderer still learns the
    // menu whose five items the strip has to span.
    r.Init(menu, 0);
    r.SetSeperatorNumber(1);
    r.SetShowTitleBar(1);
    r.SetTitleBarText(u"TITLE");
    r.SetTitleBarColor(dark ? 0x400000u : 0xF0F0F0u, 0);
    Canvas c(32, 20);
    gdi::Rect slot{0, 0, 32, 20};
    r.DrawTitleBar(c.dc(), 100, &slot, 0, 0);
    ASSERT_NE(r.GetTitleStrip(), nullptr);
    // The slot height is multiplied over the whole menu, then reduced for the separator: 100 - 16
    // = 84.
    EXPECT_EQ(gp::image_height(r.GetTitleStrip()), 84);  // 20 x 5 - 16 x 1
    EXPECT_EQ(gp::image_width(r.GetTitleStrip()), 32);
    // The text sits at the strip's bottom; its pixels are white on dark, black on light.
    const gp::GpImage* strip = r.GetTitleStrip();
    int bright = 0, darkInk = 0, top = 0;
    for (int y = 0; y < 84; ++y) {
      for (int x = 0; x < 32; ++x) {
        const gp::ARGB p = gp::image_pixel(strip, x, y);
        // The lowest channel above 200 means a near-white pixel, the highest below 60 a near-black
        // one. The dark title colour has a channel of 64, so its background counts as neither; the
        // light one is 240 throughout and counts as bright, which is why that case checks the dark
        // ink alone.
        const std::uint32_t lo = std::min({(p >> 16) & 0xFFu, (p >> 8) & 0xFFu, p & 0xFFu});
        const std::uint32_t hi = std::max({(p >> 16) & 0xFFu, (p >> 8) & 0xFFu, p & 0xFFu});
        bright += lo > 200;
        darkInk += hi < 60;
        // Counts text pixels, in the colour expected for the case, within the strip's top 20 rows.
        if (y < 20 && (dark ? lo > 200 : hi < 60)) ++top;
      }
    }
    if (dark) {
      EXPECT_GT(bright, 10) << "white text";
    } else {
      EXPECT_GT(darkInk, 10) << "black text";
    }
    EXPECT_EQ(top, 0) << "the text reads upwards from the bottom";
  }
  kvp::usr::destroy_menu(menu);
}

// ---- Popup subclassing ----------------------------------------------------------------------

TEST_F(MenuWindows, SubclassesTheTrackedPopupUntilItCloses) {
  // Outside a menu loop there is no popup window.
  {
    Renderer idle;
    kvp::HMENU m = kvp::usr::create_popup_menu();
    EXPECT_EQ(idle.Init(m, 0), 0);
    kvp::usr::destroy_menu(m);
  }
  ASSERT_NE(kvp::testing::register_test_class(u"Menu Renderer Owner", kvp::testing::handler_proc), 0);
  kvp::HWND w = kvp::usr::create_window(0, u"Menu Renderer Owner", u"", kvp::WS_OVERLAPPEDWINDOW | kvp::WS_VISIBLE,
                                        0, 0, 300, 200, nullptr, nullptr, nullptr, nullptr);
  kvp::HMENU m = kvp::usr::create_popup_menu();
  kvp::usr::append_menu(m, kvp::MF_STRING, 1, u"One");
  Renderer r;
  // Init answers 0 or 1, so a -1 left at the end shows that the handler never received
  // WM_INITMENUPOPUP.
  std::int32_t subclassed = -1;
  kvp::HWND popup = nullptr;
  bool propDuringLoop = false;
  // The handler captures the test's locals by reference, so the window is destroyed before they go
  // out of scope.
  kvp::testing::set_window_handler(w, [&](kvp::HWND, std::uint32_t msg, kvp::WPARAM, kvp::LPARAM)
                                          -> std::optional<kvp::LRESULT> {
    if (msg == kvp::WM_INITMENUPOPUP) {
      // Init is called from inside the menu loop, when the popup window exists; the call before
      // the loop, in the block above, finds none and answers 0.
      subclassed = r.Init(m, 0);
      popup = r.Popup();
      // Has to be read here: track_popup_menu returns after the popup is gone, and the property
      // that ties the window to its renderer can no longer be looked up then.
      propDuringLoop = popup && kvp::usr::get_prop(popup, u"MRThis") == &r;
    }
    // Returning no value lets the message go on to its normal handling after the test has looked
    // at it.
    return std::nullopt;
  });
  {
    kvp::testing::ScopedResponder responder(kvp::usr::ModalKind::Menu, [](kvp::usr::ModalKind, kvp::HWND) {});
    kvp::usr::track_popup_menu(m, kvp::TPM_RETURNCMD, 10, 10, 0, w, nullptr);
  }
  EXPECT_EQ(subclassed, 1);
  EXPECT_NE(popup, nullptr);
  EXPECT_TRUE(propDuringLoop);
  EXPECT_FALSE(kvp::usr::is_window(popup)) << "the popup closed with the loop";
  kvp::usr::destroy_menu(m);
  kvp::usr::destroy_window(w);
}

}  // namespace

namespace {

TEST(MenuColumn, CheckFrameOfASelectedPictureHoldsTwiceTheAlphaAt255) {
  Column t;
  t.r.SetHighlightAlpha(200);  // twice is 400: held at 255, not wrapped round to 144
  t.r.SetHotlightColor(0x0000FFu);
  ASSERT_TRUE(t.r.AddBitmap(solid(16, 16, 0xFF00FF00u), 5));
  t.draw(5, 10, 10, kvp::ODS_SELECTED | kvp::ODS_CHECKED, KVBaseMenuRenderer::EffectNone);
  // The point (21, 19) lies inside the green picture, which starts at (16, 14). Full alpha gives
  // pure red there; a value wrapped to 144 would let green show through, at about (144, 111, 0).
  EXPECT_EQ(t.c.at(10 + 6 + 5, 10 + 4 + 5), kvp::rgb(255, 0, 0)) << "the frame's fill covers the picture";
}

}  // namespace
