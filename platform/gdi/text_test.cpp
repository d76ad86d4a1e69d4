// Fonts, metrics, extents, text output and the line breaker of draw_text.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/gdi/test_support.h"
#include "platform/gdi/text.h"
#include "platform/kernel/kernel.h"

using namespace kvp;
using namespace kvp::gdi;
using namespace kvp::gdi::test_support;

namespace {

// A font selected into a DC for the life of the object.
class WithFont {
 public:
  // The members are initialised in declaration order: dc_, then font_, then old_. The font
  // therefore exists before select_object puts it into the DC and hands back the handle kept in
  // old_. Reordering the fields would select an uninitialised handle.
  WithFont(HDC dc, std::int32_t height, const char16_t* face, std::int32_t weight = FW_NORMAL, std::int32_t escapement = 0,
           std::uint32_t quality = DEFAULT_QUALITY)
      : dc_(dc), font_(create_font(height, 0, escapement, 0, weight, 0, 0, 0, DEFAULT_CHARSET, 0, 0, quality, 0, face)),
        old_(select_object(dc, font_)) {}
  // The former font goes back into the DC first, so the font being deleted is no longer selected.
  // The DC must outlive this object, so tests declare the Canvas before the WithFont. Two objects
  // on one DC unwind in reverse order, each restoring what it found.
  ~WithFont() {
    select_object(dc_, old_);
    delete_object(font_);
  }

 private:
  HDC dc_;
  HFONT font_;
  HGDIOBJ old_;
};

// The texts draw_text put out, from the display list.
std::vector<std::string> drawn_texts(HDC dc) {
  std::vector<std::string> out;
  for (const std::string& line : display_list(dc)) {
    const std::size_t q = line.find('"');
    // Takes what lies between the first quote and the last character of the line, which is the
    // closing quote. With the first quote at index 15 of a 19-character line, substr(16, 2) yields
    // the two characters of the text. Entries for other calls, and those without a quote, are
    // passed over.
    if (line.rfind("ExtTextOut", 0) == 0 && q != std::string::npos) out.push_back(line.substr(q + 1, line.size() - q - 2));
  }
  return out;
}

// The width depends on the DC's state at the moment of the call: the selected font and any
// character extra. Expectations built from it must be computed while the same font is still
// selected. The count of -1 stops at the terminator.
int extent(HDC dc, const char16_t* s) {
  Size sz{};
  get_text_extent_point32(dc, s, -1, &sz);
  return sz.cx;
}

}  // namespace

TEST(GdiText, FaceNamesMapToTheInstalledFaces) {
  struct Case {
    const char16_t* face;
    const char16_t* want;
  };
  const Case cases[] = {{u"Arial", u"Liberation Sans"},          {u"Helv", u"Liberation Sans"},
                        {u"MS Sans Serif", u"Liberation Sans"},  {u"Tahoma", u"Liberation Sans"},
                        {u"MS Shell Dlg", u"Liberation Sans"},   {u"arial", u"Liberation Sans"},
                        {u"Times New Roman", u"Liberation Serif"}, {u"Courier New", u"Liberation Mono"},
                        {u"Lucida Console", u"Liberation Mono"}, {u"Comic Sans MS", u"DejaVu Sans"},
                        {u"Wingdings", u"DejaVu Sans"}};
  for (const Case& c : cases) {
    // Zero-filling matters here: the copy below writes the name without a terminator, and the
    // zeros behind it end the string.
    LogFont lf{};
    std::u16string face(c.face);
    std::copy(face.begin(), face.end(), lf.lfFaceName);
    EXPECT_EQ(resolved_face(lf), c.want) << kvp::text::to_utf8(c.face);
  }
}

TEST(GdiText, MetricsOfLiberationSans) {
  // Recorded from the installed Liberation Sans (OS/2 and hhea tables).
  struct Case {
    std::int32_t height;
    TextMetric want;
  };
  // The expected metrics start at zero and get seven fields filled in. The loop compares those
  // seven, so the remaining fields of want carry no expectation.
  Case cases[2] = {};
  // A negative height asks for the em size, which is the cell less its internal leading: 13 - 2 =
  // 11 here, and 15 - 2 = 13 in the second case. The cell is also ascent plus descent, 10 + 3 and
  // 12 + 3.
  cases[0].height = -11;
  cases[0].want.tmHeight = 13;
  cases[0].want.tmAscent = 10;
  cases[0].want.tmDescent = 3;
  cases[0].want.tmInternalLeading = 2;
  cases[0].want.tmExternalLeading = 0;
  cases[0].want.tmAveCharWidth = 6;
  cases[0].want.tmMaxCharWidth = 15;
  cases[1].height = -13;
  cases[1].want.tmHeight = 15;
  cases[1].want.tmAscent = 12;
  cases[1].want.tmDescent = 3;
  cases[1].want.tmInternalLeading = 2;
  cases[1].want.tmExternalLeading = 0;
  cases[1].want.tmAveCharWidth = 8;
  cases[1].want.tmMaxCharWidth = 17;
  for (const Case& c : cases) {
    Canvas canvas(4, 4);
    WithFont f(canvas.dc(), c.height, u"Arial");
    TextMetric tm{};
    ASSERT_TRUE(get_text_metrics(canvas.dc(), &tm));
    EXPECT_EQ(tm.tmHeight, c.want.tmHeight) << c.height;
    EXPECT_EQ(tm.tmAscent, c.want.tmAscent) << c.height;
    EXPECT_EQ(tm.tmDescent, c.want.tmDescent) << c.height;
    EXPECT_EQ(tm.tmInternalLeading, c.want.tmInternalLeading) << c.height;
    EXPECT_EQ(tm.tmExternalLeading, c.want.tmExternalLeading) << c.height;
    EXPECT_EQ(tm.tmAveCharWidth, c.want.tmAveCharWidth) << c.height;
    EXPECT_EQ(tm.tmMaxCharWidth, c.want.tmMaxCharWidth) << c.height;
    // The high four bits hold the family and the low four the TMPF flags, so the mask must come
    // before the comparison with FF_SWISS.
    EXPECT_EQ(tm.tmPitchAndFamily & 0xF0, FF_SWISS);
    EXPECT_TRUE(tm.tmPitchAndFamily & TMPF_TRUETYPE);
    EXPECT_TRUE(tm.tmPitchAndFamily & TMPF_FIXED_PITCH);  // set means variable pitch
  }
  // A positive height is the cell height.
  Canvas canvas(4, 4);
  // 15 is the cell height that an em of 13 gave above, so this asks for the same size from the
  // other side.
  WithFont f(canvas.dc(), 15, u"Arial");
  TextMetric tm{};
  get_text_metrics(canvas.dc(), &tm);
  EXPECT_EQ(tm.tmHeight, 15);
  // Courier New is fixed pitch.
  WithFont m(canvas.dc(), -13, u"Courier New");
  get_text_metrics(canvas.dc(), &tm);
  EXPECT_FALSE(tm.tmPitchAndFamily & TMPF_FIXED_PITCH);
  // The narrowest and widest letters give equal widths only when the advance is the same for both,
  // which checks the pitch by measurement as well as by flag.
  EXPECT_EQ(extent(canvas.dc(), u"iiii"), extent(canvas.dc(), u"WWWW"));
}

TEST(GdiText, ExtentsAddUpAndFitCounts) {
  Canvas c(4, 4);
  WithFont f(c.dc(), -13, u"Arial");
  EXPECT_EQ(extent(c.dc(), u"AVAV"), 2 * extent(c.dc(), u"AV"));  // no kerning
  EXPECT_EQ(extent(c.dc(), u"AV"), extent(c.dc(), u"A") + extent(c.dc(), u"V"));
  EXPECT_EQ(extent(c.dc(), u"To"), extent(c.dc(), u"T") + extent(c.dc(), u"o"));
  EXPECT_EQ(extent(c.dc(), u"fi"), extent(c.dc(), u"f") + extent(c.dc(), u"i"));  // nor ligatures
  EXPECT_EQ(extent(c.dc(), u"Hello"), extent(c.dc(), u"He") + extent(c.dc(), u"llo"));
  int dx[5] = {};
  int fit = 0;
  Size sz{};
  // The limit is exactly the width of "Hel", so a fit of 3 shows that a character ending right on
  // the limit still counts as fitting.
  ASSERT_TRUE(get_text_extent_ex_point(c.dc(), u"Hello", 5, extent(c.dc(), u"Hel"), &fit, dx, &sz));
  EXPECT_EQ(fit, 3);
  // dx holds running totals, not single advances: dx[2] is the width of the first three characters
  // and dx[4] that of all five.
  EXPECT_EQ(dx[2], extent(c.dc(), u"Hel"));
  EXPECT_EQ(dx[4], sz.cx);
  set_text_character_extra(c.dc(), 2);
  // The extra is added after each character, the last included: 5 * 2 = 10.
  EXPECT_EQ(extent(c.dc(), u"Hello"), sz.cx + 10);
  // The extra stays on the DC until changed, and would widen the extent that the character width
  // is compared with below.
  set_text_character_extra(c.dc(), 0);
  std::int32_t widths[2] = {};
  // Both ends of the range are included, so 'H' to 'I' fills two entries and the array must have
  // room for last - first + 1.
  ASSERT_TRUE(get_char_width32(c.dc(), 'H', 'I', widths));
  EXPECT_EQ(widths[0], extent(c.dc(), u"H"));
}

// Measuring a text again gives what measuring it first gave, font by font
// (size, weight, width, underline, a symbol font), also after more texts and
// more fonts than are kept measured.
TEST(GdiText, ATextMeasuresAlikeEveryTime) {
  Canvas c(4, 4);
  struct Spec {
    std::int32_t height, width, weight;
    std::uint32_t underline;
    const char16_t* face;
  } specs[] = {
      {-13, 0, FW_NORMAL, 0, u"Arial"}, {-13, 14, FW_NORMAL, 0, u"Arial"}, {-13, 0, FW_BOLD, 0, u"Arial"},
      {-13, 0, FW_NORMAL, 1, u"Arial"}, {-20, 0, FW_NORMAL, 0, u"Arial"}, {-13, 0, FW_NORMAL, 0, u"Wingdings"},
  };
  const std::u16string texts[] = {u"Hello world", u"MMMM", u"row 17", std::u16string(1, char16_t{0xF0FC}) + u"x"};
  // Fonts are created afresh on each pass, so equal results must come from equal font attributes
  // and not from reusing a handle. Results are stored font by font, four texts to a font: text t
  // of font s is at s * 4 + t, 24 entries in all.
  const auto measure_all = [&] {
    std::vector<std::int32_t> out;
    for (const Spec& sp : specs) {
      HFONT font = create_font(sp.height, sp.width, 0, 0, sp.weight, 0, sp.underline, 0, DEFAULT_CHARSET, 0, 0, 0, 0,
                               sp.face);
      HGDIOBJ old = select_object(c.dc(), font);
      for (const std::u16string& t : texts) out.push_back(extent(c.dc(), t.c_str()));
      // The old font is selected again before the delete, for the same reason as in WithFont.
      select_object(c.dc(), old);
      delete_object(font);
    }
    return out;
  };
  const std::vector<std::int32_t> first = measure_all();
  EXPECT_EQ(measure_all(), first);
  // The variants of one text differ where their fonts do.
  EXPECT_NE(first[1], first[4 + 1]) << "the width";
  // Index 8 is the first text in the third font, the bold one. Index 17 below is "MMMM" in the
  // fifth font, height -20, set against the same text at -13.
  EXPECT_NE(first[0], first[8]) << "the weight";
  EXPECT_NE(first[1], first[16 + 1]) << "the size";
  {
    WithFont f(c.dc(), -13, u"Arial");
    // The last character runs from U+0100 to U+06DB without repeating, so these are 1500 different
    // texts even though the letter before it cycles through 26.
    for (int k = 0; k < 1500; ++k) extent(c.dc(), (u"text " + std::u16string(1, static_cast<char16_t>(u'A' + k % 26)) +
                                                   std::u16string(1, static_cast<char16_t>(0x100 + k)))
                                                      .c_str());
  }
  // 82 sizes, 8 to 89, each a different font measuring the same text.
  for (int size = 8; size < 90; ++size) {
    WithFont f(c.dc(), -size, u"Arial");
    extent(c.dc(), u"Hello world");
  }
  // A third pass after the flood of texts and fonts: whether a result was kept or had to be
  // measured anew, it must match the first pass.
  EXPECT_EQ(measure_all(), first);
}

TEST(GdiText, AWidthStretchesTheGlyphs) {
  Canvas c(200, 30);
  int natural = 0, ave = 0;
  {
    WithFont f(c.dc(), -13, u"Arial");
    natural = extent(c.dc(), u"MMMMMMMM");
    TextMetric tm{};
    get_text_metrics(c.dc(), &tm);
    ave = tm.tmAveCharWidth;
  }
  // The width argument is an average character width, so twice the natural average asks for a
  // horizontal scale of two while the height stays at that of -13.
  HFONT wide = create_font(-13, 2 * ave, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"Arial");
  HGDIOBJ old = select_object(c.dc(), wide);
  TextMetric tm{};
  get_text_metrics(c.dc(), &tm);
  EXPECT_EQ(tm.tmAveCharWidth, 2 * ave);
  EXPECT_EQ(tm.tmHeight, 15);
  // Advances are whole pixels, so the stretched advance of an M may differ from twice the natural
  // one by rounding. The tolerance allows one pixel for each of the eight letters.
  EXPECT_NEAR(extent(c.dc(), u"MMMMMMMM"), 2 * natural, 8);
  // The drawn glyphs reach as far as the extent says.
  set_bk_mode(c.dc(), TRANSPARENT);
  text_out(c.dc(), 0, 0, u"MMMMMMMM", 8);
  const int w = extent(c.dc(), u"MMMMMMMM");
  bool inkNearEnd = false;
  // With a transparent background, glyph ink is what changes pixels. The column is taken three
  // pixels inside the end because an M leaves a little blank space after its last stem, and the
  // loop covers the 15 rows of the cell.
  for (int y = 0; y < 15; ++y) inkNearEnd |= c.at(w - 3, y) != kWhite;
  EXPECT_TRUE(inkNearEnd);
  select_object(c.dc(), old);
  delete_object(wide);
  // The largest height with a far larger width still draws, and leaves no
  // font behind (the leak checker looks).
  HFONT huge = create_font(-60000, 65280, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"Arial");
  // The earlier font was deselected above, so old again receives the DC's original font and can be
  // reused for the restore.
  old = select_object(c.dc(), huge);
  EXPECT_TRUE(text_out(c.dc(), -100, -100, u"M", 1));
  select_object(c.dc(), old);
  delete_object(huge);
}

TEST(GdiText, TextOutDrawsInTheTextColourOverTheCell) {
  Canvas c(60, 30);
  // Antialiasing is off so that a cell pixel is either pure text colour or pure background. The
  // exact pixel counts below depend on that.
  WithFont f(c.dc(), -13, u"Arial", FW_NORMAL, 0, NONANTIALIASED_QUALITY);
  set_text_color(c.dc(), rgb(255, 0, 0));
  set_bk_color(c.dc(), rgb(0, 0, 255));
  set_bk_mode(c.dc(), OPAQUE);
  ASSERT_TRUE(text_out(c.dc(), 5, 5, u"Hi", 2));
  const int w = extent(c.dc(), u"Hi");
  EXPECT_EQ(c.at(5, 5), rgb(0, 0, 255));  // the cell's corner takes the background
  // The cell is half open: it covers x from 5 to 5 + w - 1 and y from 5 to 19, so column 5 + w and
  // row 20 are the first ones untouched.
  EXPECT_EQ(c.at(5 + w, 5), kWhite);      // and stops at the extent
  EXPECT_EQ(c.at(5, 5 + 15), kWhite);
  EXPECT_GT(c.count(rgb(255, 0, 0)), 20);  // glyph pixels in the text colour, unblended
  // Red and blue together must fill the cell exactly, w by 15. A blended pixel, or ink outside the
  // cell, would upset the sum.
  EXPECT_EQ(c.count(rgb(255, 0, 0)) + c.count(rgb(0, 0, 255)), w * 15);
  // Transparent text leaves the background alone.
  Canvas t(60, 30);
  WithFont f2(t.dc(), -13, u"Arial");
  set_bk_mode(t.dc(), TRANSPARENT);
  text_out(t.dc(), 5, 5, u"Hi", 2);
  EXPECT_EQ(t.at(5, 5), kWhite);
  // Right-aligned on the baseline: the cell ends at the reference point and
  // its top is the ascent above the baseline.
  Canvas r(60, 30);
  WithFont f3(r.dc(), -13, u"Arial");
  set_text_align(r.dc(), TA_RIGHT | TA_BASELINE);
  set_bk_color(r.dc(), rgb(0, 0, 255));
  text_out(r.dc(), 50, 20, u"Hi", 2);
  // With the baseline at 20 and an ascent of 12 the cell's top row is 8, so row 7 stays white.
  // Horizontally it covers 50 - w to 49, the reference x itself being outside.
  EXPECT_EQ(r.at(49, 8), rgb(0, 0, 255));
  EXPECT_EQ(r.at(50, 8), kWhite);
  EXPECT_EQ(r.at(50 - w, 8), rgb(0, 0, 255));
  EXPECT_EQ(r.at(50 - w - 1, 8), kWhite);
  EXPECT_EQ(r.at(49, 7), kWhite);
}

TEST(GdiText, EscapementTurnsTheLine) {
  Canvas c(60, 80);
  // Escapement is in tenths of a degree, hence 900.
  WithFont f(c.dc(), -13, u"Arial", FW_NORMAL, 900);  // 90 degrees: reads bottom to top
  set_bk_mode(c.dc(), TRANSPARENT);
  text_out(c.dc(), 10, 70, u"Hello", 5);
  Pixels p = c.pixels();
  // The bounds start outside the 60 by 80 canvas, so the first ink pixel replaces all four.
  int minX = 99, maxX = -1, minY = 99, maxY = -1;
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 60; ++x)
      if (p.at(x, y) != 0xFFFFFF) {
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
      }
  // Five letters in a row are much longer than one line is high, so turned text must have ink
  // clearly taller than wide. It starts at y 70 and runs upward, which bounds maxY.
  EXPECT_GT(maxY - minY, 2 * (maxX - minX));
  EXPECT_LE(maxY, 70);
  EXPECT_GE(minX, 10);  // TA_TOP: the cell lies right of the reference point
}

// Left-to-right text in a right-to-left reading keeps its order, so both
// readings draw the same pixels: one path shapes the line without a layout,
// the other through it.
TEST(GdiText, LeftToRightTextDrawsAlikeInEitherReading) {
  struct Case {
    const char16_t* face;
    std::int32_t height, weight;
    std::uint32_t quality;
    const char16_t* text;
  };
  const Case cases[] = {
      {u"Arial", -13, FW_NORMAL, DEFAULT_QUALITY, u"Wo To fi 12.50"},
      {u"Times New Roman", -17, FW_BOLD, DEFAULT_QUALITY, u"AVATAR office"},
      {u"Arial", -15, FW_NORMAL, NONANTIALIASED_QUALITY, u"Hello world"},
      // A glyph from the fallback face makes runs of their own.
      {u"Arial", -14, FW_NORMAL, DEFAULT_QUALITY, u"a\u2713b\u00e9c\u2713d"},
  };
  for (const Case& k : cases) {
    Canvas a(120, 30), b(120, 30);
    Rect cell{0, 0, 100, 22};
    for (Canvas* c : {&a, &b}) {
      WithFont f(c->dc(), k.height, k.face, k.weight, 0, k.quality);
      set_bk_color(c->dc(), rgb(230, 240, 255));
      const std::u16string t(k.text);
      // The reading flag on the second canvas is the one difference between the two calls. With a
      // null dx the advances come from the font.
      ext_text_out(c->dc(), 2, 2, ETO_OPAQUE | ETO_CLIPPED | (c == &b ? ETO_RTLREADING : 0), &cell, t.data(),
                   static_cast<std::uint32_t>(t.size()), nullptr);
    }
    EXPECT_TRUE(same_pixels(a.pixels(), b.pixels())) << "case " << (&k - cases);
    // The filled cell has 100 * 22 = 2200 pixels, and more than 30 of them must have lost the
    // background colour. Otherwise two canvases without glyphs would compare equal and pass.
    EXPECT_LT(a.count(rgb(230, 240, 255)), 100 * 22 - 30);  // ink was drawn
  }
}

TEST(GdiText, WingdingsSymbolsComeFromDejaVu) {
  Canvas a(30, 30), b(30, 30);
  {
    WithFont f(a.dc(), -16, u"Wingdings");
    text_out(a.dc(), 2, 2, u"\u00FC", 1);
  }
  {
    WithFont f(b.dc(), -16, u"DejaVu Sans");
    text_out(b.dc(), 2, 2, u"\u2714", 1);
  }
  // Same height, same origin and the same glyph reached by two routes: Wingdings code 0xFC and the
  // check mark U+2714 asked for directly.
  EXPECT_TRUE(same_pixels(a.pixels(), b.pixels()));
  // The canvas has 30 * 30 = 900 pixels, so one pixel that is not white makes the sum positive and
  // rules out a match of two blank canvases.
  EXPECT_GT(a.count(kBlack) + (900 - a.count(kWhite)), 0);
}

TEST(GdiText, ExtTextOutOpaqueRectangleAndClipping) {
  Canvas c(60, 30);
  WithFont f(c.dc(), -13, u"Arial");
  set_bk_color(c.dc(), rgb(0, 255, 0));
  Rect r{10, 5, 30, 20};
  // The fixed advances put the letters at x 12, 22 and 32, whatever their natural widths.
  std::int32_t dx[3] = {10, 10, 10};
  ASSERT_TRUE(ext_text_out(c.dc(), 12, 6, ETO_OPAQUE | ETO_CLIPPED, &r, u"WWW", 3, dx));
  // This corner lies left of and above the text origin (12, 6), so its colour comes from the
  // opaque rectangle, not from the text cell. The right and bottom edges are exclusive: (29, 19)
  // is the last pixel filled.
  EXPECT_EQ(c.at(10, 5), rgb(0, 255, 0));
  EXPECT_EQ(c.at(29, 19), rgb(0, 255, 0));
  EXPECT_EQ(c.at(30, 10), kWhite);  // the third W at x 32 is clipped away
  for (int x = 30; x < 60; ++x) EXPECT_EQ(c.at(x, 12), kWhite) << x;
}

TEST(GdiText, DrawTextLayout) {
  struct Case {
    const char* name;
    const char16_t* text;
    std::uint32_t format;
    const char16_t* fits;  // the rectangle is just wide enough for this
    std::vector<std::string> lines;
  };
  // The lines are what reaches the output call, after breaks, prefixes and dropped spaces. For ten
  // m's in a rectangle three wide, the word breaks as 3 + 3 + 3 + 1. For "one tw", "one two" is
  // too wide, so "two" moves to a line of its own.
  const Case cases[] = {
      {"wrap", u"one two three", DT_WORDBREAK, u"one two", {"one two", "three"}},
      {"wrap keeps words whole", u"one two three", DT_WORDBREAK, u"one tw", {"one", "two", "three"}},
      {"spaces at a break go", u"one   two", DT_WORDBREAK, u"one", {"one", "two"}},
      {"hard breaks", u"a\r\nb\nc", 0, u"abcdef", {"a", "b", "c"}},
      {"blank line", u"a\n\nb", DT_WORDBREAK, u"abcdef", {"a", "b"}},
      {"single line ignores breaks", u"a\nb", DT_SINGLELINE, u"abcdef", {"ab"}},
      {"over-long word broken", u"mmmmmmmmmm", DT_WORDBREAK, u"mmm", {"mmm", "mmm", "mmm", "m"}},
      {"prefix", u"&File", 0, u"File", {"File"}},
      {"double ampersand", u"A&&B", 0, u"A&B", {"A&B"}},
      {"no prefix", u"A&&B", DT_NOPREFIX, u"A&&B", {"A&&B"}},
  };
  for (const Case& k : cases) {
    Canvas c(400, 100);
    WithFont f(c.dc(), -13, u"Arial");
    // Recording must be on before draw_text runs. A new canvas per case keeps the texts of earlier
    // cases out of the list.
    set_display_list(c.dc(), true);
    // One spare pixel beyond the measured text keeps the case off the exact boundary.
    Rect r{0, 0, extent(c.dc(), k.fits) + 1, 100};
    // Used for the blank line case, where the height cannot be had from the drawn texts: "a\n\nb"
    // draws two texts but has two breaks, so it takes 3 * 15 = 45.
    const int lines = static_cast<int>(std::count(k.text, k.text + std::char_traits<char16_t>::length(k.text), u'\n'));
    const int height = draw_text(c.dc(), k.text, -1, &r, k.format);
    EXPECT_EQ(drawn_texts(c.dc()), k.lines) << k.name;
    if (std::string(k.name) != "blank line") EXPECT_EQ(height, static_cast<int>(15 * k.lines.size())) << k.name;
    else EXPECT_EQ(height, 15 * (lines + 1)) << k.name;
  }
}

TEST(GdiText, DrawTextEllipsisPrefixAndPlacement) {
  Canvas c(400, 100);
  WithFont f(c.dc(), -13, u"Arial");
  set_display_list(c.dc(), true);
  Rect r{0, 0, 60, 20};
  draw_text(c.dc(), u"a rather long line of text", -1, &r, DT_SINGLELINE | DT_END_ELLIPSIS);
  std::vector<std::string> t = drawn_texts(c.dc());
  ASSERT_EQ(t.size(), 1u);
  // The next line subtracts 3 from an unsigned size, which would wrap around for a shorter text
  // and make substr throw.
  ASSERT_GE(t[0].size(), 3u);
  EXPECT_EQ(t[0].substr(t[0].size() - 3), "...");
  EXPECT_LE(extent(c.dc(), kvp::text::from_utf8(t[0]).c_str()), 60);
  // DT_VCENTER centres a single line and answers the bottom of the text.
  Rect v{0, 0, 200, 55};
  // The top is (55 - 15) / 2 = 20 and the text 15 high, so the answer is 35, an offset from the
  // rectangle's top and not the text height.
  EXPECT_EQ(draw_text(c.dc(), u"x", -1, &v, DT_SINGLELINE | DT_VCENTER), 20 + 15);
  // Right alignment ends the line at the right edge.
  clear_display_list(c.dc());
  Rect rr{0, 0, 200, 20};
  draw_text(c.dc(), u"abc", -1, &rr, DT_RIGHT);
  const std::string call = display_list(c.dc()).at(0);
  // rfind with position 0 tests for a prefix. The space after the y keeps a longer number that
  // begins with 0 from matching.
  EXPECT_EQ(call.rfind("ExtTextOut " + std::to_string(200 - extent(c.dc(), u"abc")) + " 0 ", 0), 0u) << call;
  // The underlined prefix is drawn under its letter.
  Canvas u(100, 30);
  WithFont f2(u.dc(), -13, u"Arial");
  Rect ur{0, 0, 100, 30};
  draw_text(u.dc(), u"&File", -1, &ur, 0);
  const int fw = extent(u.dc(), u"F");
  EXPECT_EQ(u.at(1, 13), kBlack);  // ascent 12, one below the baseline
  // This lies under the "i", so the underline must stop with the F and not run along the word.
  EXPECT_EQ(u.at(fw + 2, 13), kWhite);
  Canvas h(100, 30);
  WithFont f3(h.dc(), -13, u"Arial");
  // The ampersand is still taken as a prefix, but the underline is left out, so the pixel that was
  // black above stays white.
  draw_text(h.dc(), u"&File", -1, &ur, DT_HIDEPREFIX);
  EXPECT_EQ(h.at(1, 13), kWhite);
}

TEST(GdiText, DrawTextCalcRect) {
  Canvas c(400, 100);
  WithFont f(c.dc(), -13, u"Arial");
  set_display_list(c.dc(), true);
  // The rectangle starts with no height and more width than needed. Measuring pulls right in to
  // the text, 10 plus its width, and sets bottom to 10 + 15 = 25.
  Rect one{10, 10, 300, 10};
  EXPECT_EQ(draw_text(c.dc(), u"Hello", -1, &one, DT_CALCRECT | DT_SINGLELINE), 15);
  EXPECT_EQ(one.right, 10 + extent(c.dc(), u"Hello"));
  EXPECT_EQ(one.bottom, 25);
  const int w = extent(c.dc(), u"one two");
  Rect three{0, 0, w + 2, 0};
  // With word breaking the given width is the limit for wrapping, and the height grows to three
  // lines, 3 * 15.
  EXPECT_EQ(draw_text(c.dc(), u"one two three four five", -1, &three, DT_CALCRECT | DT_WORDBREAK), 45);
  EXPECT_EQ(three.bottom, 45);
  EXPECT_LE(three.right, w + 2);
  EXPECT_TRUE(drawn_texts(c.dc()).empty());  // measuring draws nothing
  // Tabs expand to stops of eight average widths.
  TextMetric tm{};
  get_text_metrics(c.dc(), &tm);
  Rect tab{0, 0, 400, 0};
  draw_text(c.dc(), u"a\tb", -1, &tab, DT_CALCRECT | DT_EXPANDTABS | DT_SINGLELINE);
  // The width of "a" does not enter: the tab moves on to the first stop, and "b" starts there.
  // With the average width of 8 at this size, the stop is at 64.
  EXPECT_EQ(tab.right, 8 * tm.tmAveCharWidth + extent(c.dc(), u"b"));
}

TEST(GdiText, FontEnumeration) {
  Canvas c(4, 4);
  struct Seen {
    std::vector<std::u16string> faces;
    std::vector<std::uint32_t> types;
  } seen;
  // The procedure is a plain function pointer, so the lambda cannot capture. The collector travels
  // as an integer through lParam and is cast back inside. Returning 1 lets the enumeration go on.
  auto proc = [](const LogFont* lf, const TextMetric*, std::uint32_t type, std::intptr_t p) -> int {
    auto* s = reinterpret_cast<Seen*>(p);
    s->faces.emplace_back(lf->lfFaceName);
    s->types.push_back(type);
    return 1;
  };
  LogFont want{};
  want.lfCharSet = DEFAULT_CHARSET;
  std::u16string arial = u"Arial";
  std::copy(arial.begin(), arial.end(), want.lfFaceName);
  EXPECT_EQ(enum_font_families_ex(c.dc(), &want, proc, reinterpret_cast<std::intptr_t>(&seen), 0), 1);
  ASSERT_FALSE(seen.faces.empty());
  // The face is reported under the name asked for, not as the Liberation Sans it maps to. The
  // search with an empty name below lists the families by their own names.
  EXPECT_EQ(seen.faces[0], u"Arial");
  EXPECT_EQ(seen.types[0], TRUETYPE_FONTTYPE);
  // The procedure appends, so the collector is emptied before each further enumeration.
  seen = {};
  LogFont all{};
  all.lfCharSet = DEFAULT_CHARSET;
  enum_font_families_ex(c.dc(), &all, proc, reinterpret_cast<std::intptr_t>(&seen), 0);
  EXPECT_NE(std::find(seen.faces.begin(), seen.faces.end(), u"Liberation Sans"), seen.faces.end());
  seen = {};
  LogFont none{};
  none.lfCharSet = DEFAULT_CHARSET;
  std::u16string missing = u"No Such Face";
  std::copy(missing.begin(), missing.end(), none.lfFaceName);
  // Here the 1 is the default answer for an empty enumeration, not one from the procedure. The
  // empty list on the next line tells the two apart.
  EXPECT_EQ(enum_font_families_ex(c.dc(), &none, proc, reinterpret_cast<std::intptr_t>(&seen), 0), 1);
  EXPECT_TRUE(seen.faces.empty());
}
