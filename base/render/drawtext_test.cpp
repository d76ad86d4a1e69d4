/*
 * Checks line breaking and drawing at two levels. The breaker runs alone with a measure of ten
 * pixels a character, which makes its results exact. The drawing functions run on a memory canvas,
 * where the tests read back either the display list, for positions and strings, or the pixels, for
 * justification and rotation. The wrap-up and escapement settings are shared by the whole process,
 * so the tests set them before drawing.
 */
#include "base/render/drawtext.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/render/fonts.h"
#include "platform/gdi/test_support.h"
#include "platform/text/text.h"

namespace {

namespace gdi = kvp::gdi;
using kvp::gdi::test_support::Canvas;
using kvshared::render::next_text_line;
using kvshared::render::TextLine;

// Every character 10 pixels wide.
std::int32_t ten_each(const char16_t*, std::int32_t count) { return 10 * count; }

// Drives next_text_line as a caller must, feeding next and hard of one line into the following
// call. The guard ends the loop after 100 lines, so a breaker that stopped advancing would fail
// the comparison instead of hanging.
std::vector<std::u16string> break_all(std::u16string_view text, std::int32_t width) {
  std::vector<std::u16string> out;
  std::size_t pos = 0;
  bool first = true, hard = false;
  for (int guard = 0; pos < text.size() && guard < 100; ++guard) {
    TextLine l = next_text_line(text, pos, first, hard, width, 0, ten_each);
    first = false;
    out.push_back(l.blank ? u"<blank>" : std::u16string(text.substr(l.start, l.end - l.start)));
    if (l.next >= text.size() && !l.hard) break;
    pos = l.next;
    hard = l.hard;
  }
  return out;
}

// Widths follow from the character count. For the row with "ab" and two ideographs at 45, the
// segments measure 20, 40 and 50, so the second ideograph moves to the next line.
TEST(TextLines, BreakingTable) {
  struct Case {
    const char16_t* text;
    std::int32_t width;
    std::vector<std::u16string> lines;
  } cases[] = {
      {u"aaa bbb ccc", 75, {u"aaa bbb", u"ccc"}},
      {u"aaa bbb ccc", 200, {u"aaa bbb ccc"}},
      {u"abcdefgh ij", 30, {u"abcdefgh", u"ij"}},  // a first word too wide is taken whole
      {u"\u6f22\u5b57\u6f22\u5b57\u6f22", 25, {u"\u6f22\u5b57", u"\u6f22\u5b57", u"\u6f22"}},
      {u"ab \u6f22\u5b57", 45, {u"ab \u6f22", u"\u5b57"}},
      {u"ab\r\n\r\ncd", 100, {u"ab", u"<blank>", u"cd"}},
      {u"aa\u3000bb", 25, {u"aa\u3000", u"bb"}},  // a wide space is a break opportunity
      {u"a   b", 25, {u"a", u"b"}},  // blanks at a soft break are skipped
  };
  for (const Case& c : cases) {
    EXPECT_EQ(break_all(c.text, c.width), c.lines) << kvp::text::to_utf8(c.text) << " / " << c.width;
  }
}

struct Call {
  int x, y;
  std::string text;
};

std::vector<Call> text_calls(kvp::HDC dc) {
  std::vector<Call> out;
  for (const std::string& line : gdi::display_list(dc)) {
    if (line.rfind("ExtTextOut ", 0) != 0) continue;
    Call c{};
    char buf[256] = {};
    unsigned opts = 0;
    // Three conversions are enough: for an empty string the text part matches nothing and buf
    // stays empty. A text is read up to its first quotation mark, at most 255 characters.
    if (std::sscanf(line.c_str(), "ExtTextOut %d %d %u \"%255[^\"]\"", &c.x, &c.y, &opts, buf) >= 3) c.text = buf;
    out.push_back(c);
  }
  return out;
}

class DrawText : public ::testing::Test {
 protected:
  void SetUp() override {
    // Fixes both settings, so a kv.ini on the machine cannot change the results.
    kvshared::render::set_text_modes(0, 0);
    gdi::LogFont lf{};
    lf.lfHeight = -16;
    const std::u16string face = u"Arial";
    std::copy(face.begin(), face.end(), lf.lfFaceName);
    font_ = shCreateFontIndirect(&lf);
    old_ = gdi::select_object(canvas_.dc(), font_);
    gdi::set_bk_mode(canvas_.dc(), kvp::TRANSPARENT);
  }
  void TearDown() override {
    // The font must leave the DC before it is deleted, as GDI does not delete a selected font.
    gdi::select_object(canvas_.dc(), old_);
    gdi::delete_object(font_);
  }
  std::int32_t width_of(const char16_t* s) {
    gdi::Size z{};
    gdi::get_text_extent_point32(canvas_.dc(), s, -1, &z);
    return z.cx;
  }
  // The rightmost non-white column within rows [top, bottom).
  int right_ink(int top, int bottom) {
    gdi::Pixels p = canvas_.pixels();
    int right = -1;
    for (int y = top; y < bottom; ++y)
      for (int x = 0; x < p.width; ++x)
        if (p.at(x, y) != 0xFFFFFF) right = std::max(right, x);
    return right;
  }
  Canvas canvas_{400, 300};
  kvp::HFONT font_ = nullptr;
  kvp::HGDIOBJ old_ = nullptr;
};

TEST_F(DrawText, ThreeWordsInTwoLinesAndJustification) {
  // Four pixels of slack: "alpha beta" fits, a third word does not.
  const std::int32_t w = width_of(u"alpha beta") + 4;
  gdi::Rect r{10, 10, 10 + w, 290};
  gdi::set_display_list(canvas_.dc(), true);
  const std::int32_t h = shWinDrawText(canvas_.dc(), u"alpha beta gamma", -1, &r, 0, nullptr, nullptr, 0, 0);
  auto calls = text_calls(canvas_.dc());
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].text, "alpha beta");
  EXPECT_EQ(calls[1].text, "gamma");
  EXPECT_EQ(calls[0].x, 10);
  EXPECT_GT(calls[1].y, calls[0].y);
  EXPECT_EQ(h, 2 * (calls[1].y - calls[0].y));
  const int plainRight = right_ink(10, calls[1].y);

  // Measuring only draws nothing and answers the same height.
  gdi::clear_display_list(canvas_.dc());
  EXPECT_EQ(shWinDrawText(canvas_.dc(), u"alpha beta gamma", -1, &r, SHWDT_MEASURE, nullptr, nullptr, 0, 0), h);
  EXPECT_TRUE(text_calls(canvas_.dc()).empty());
  gdi::set_display_list(canvas_.dc(), false);

  // Justified, the first line reaches the right edge; the last line is not stretched.
  canvas_.clear(kvp::gdi::test_support::kWhite);
  shWinDrawText(canvas_.dc(), u"alpha beta gamma", -1, &r, SHWDT_JUSTIFY, nullptr, nullptr, 0, 0);
  // The four spare pixels all go into the one space of the first line, so its ink must move right
  // by more than two.
  EXPECT_GT(right_ink(10, calls[1].y), plainRight + 2);
  EXPECT_LE(right_ink(10, calls[1].y), r.right);

  // Right alignment.
  gdi::set_display_list(canvas_.dc(), true);
  gdi::clear_display_list(canvas_.dc());
  shWinDrawText(canvas_.dc(), u"alpha beta gamma", -1, &r, SHWDT_RIGHT, nullptr, nullptr, 0, 0);
  calls = text_calls(canvas_.dc());
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].x, r.right - width_of(u"gamma"));
}

TEST_F(DrawText, LineStepsAndFractions) {
  std::u16string text;
  for (int i = 0; i < 12; ++i) text += u"x\n";
  gdi::Rect r{0, 0, 300, -1};  // a negative bottom: no limit
  gdi::TextMetric tm{};
  gdi::get_text_metrics(canvas_.dc(), &tm);
  gdi::set_display_list(canvas_.dc(), true);
  shWinDrawText(canvas_.dc(), text.c_str(), -1, &r, 0, nullptr, nullptr, 0, 0.25);
  auto calls = text_calls(canvas_.dc());
  ASSERT_EQ(calls.size(), 12u);
  const int base = tm.tmHeight + tm.tmExternalLeading;
  for (std::size_t k = 1; k < calls.size(); ++k) {
    // Line k (from 1) got its extra pixel when k is 2, 6 or 10.
    const int step = calls[k].y - calls[k - 1].y;
    EXPECT_EQ(step, base + (k == 2 || k == 6 || k == 10 ? 1 : 0)) << k;
  }
  // A fixed step of (tmHeight - tmInternalLeading) * 1.2 + 0.5.
  gdi::clear_display_list(canvas_.dc());
  shWinDrawText(canvas_.dc(), u"a\nb", -1, &r, SHWDT_FIXEDSTEP, nullptr, nullptr, 0, 0);
  calls = text_calls(canvas_.dc());
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].y - calls[0].y, static_cast<int>((tm.tmHeight - tm.tmInternalLeading) * 1.2 + 0.5));
  // Lines below the bottom are neither drawn nor counted.
  gdi::clear_display_list(canvas_.dc());
  gdi::Rect small{0, 0, 300, base + 1};
  // The second line starts at base, one pixel above the bottom, and is drawn; the third would
  // start at 2 * base and is left out.
  EXPECT_EQ(shWinDrawText(canvas_.dc(), u"a\nb\nc", -1, &small, 0, nullptr, nullptr, 0, 0), 2 * base);
  EXPECT_EQ(text_calls(canvas_.dc()).size(), 2u);
}

TEST_F(DrawText, WrapUpModeCutsWordsAndEndsWhenNothingFits) {
  kvshared::render::set_text_modes(1, 0);
  gdi::set_display_list(canvas_.dc(), true);
  // One pixel more than "abc" keeps a fourth character out, so the rows are "abc", "def" and "gh".
  gdi::Rect r{0, 0, width_of(u"abc") + 1, 300};
  shWinDrawText(canvas_.dc(), u"abcdefgh", -1, &r, 0, nullptr, nullptr, 0, 0);
  auto calls = text_calls(canvas_.dc());
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].text, "abc");
  EXPECT_EQ(calls[2].text, "gh");
  // A rectangle one pixel wide still gets one character per row.
  gdi::clear_display_list(canvas_.dc());
  gdi::Rect narrow{0, 0, 1, 1000};
  shWinDrawText(canvas_.dc(), u"abcd", -1, &narrow, SHWDT_NOBOTTOM, nullptr, nullptr, 0, 0);
  EXPECT_EQ(text_calls(canvas_.dc()).size(), 4u);
  // The setting outlives the fixture, so it is put back for tests that follow.
  kvshared::render::set_text_modes(0, 0);
}

// The lines of a rotated text: 3900 tenths of a degree place them as 300 do.
TEST(RotatedText, EscapementModuloAFullTurn) {
  kvshared::render::set_text_modes(0, 0);
  gdi::Pixels images[2];
  const std::int32_t escapements[2] = {3900, 300};
  for (int i = 0; i < 2; ++i) {
    Canvas c(300, 300);
    gdi::LogFont lf{};
    lf.lfHeight = -14;
    lf.lfEscapement = escapements[i];
    const std::u16string face = u"Arial";
    std::copy(face.begin(), face.end(), lf.lfFaceName);
    kvp::HFONT f = shCreateFontIndirect(&lf);
    kvp::HGDIOBJ old = gdi::select_object(c.dc(), f);
    gdi::Rect r{60, 100, 260, 200};
    gdi::TextMetric tm{};
    gdi::get_text_metrics(c.dc(), &tm);
    // The flags put anchor and centre at the rectangle's top left corner. The text has one line
    // feed and would need only 2 slots, so the height of 100 decides the answer.
    EXPECT_EQ(shDrawText(c.dc(), u"first line\nsecond line", &r, &lf, 2 | 0x80 | 0x800, c.dc()), 100 / tm.tmHeight + 1);
    images[i] = c.pixels();
    // Selecting the old font back returns the one in use, which is then free to be deleted.
    gdi::delete_object(gdi::select_object(c.dc(), old));
  }
  int differing = 0, ink = 0;
  for (std::size_t k = 0; k < images[0].px.size(); ++k) {
    // Antialiasing may differ in the last bits of the angle: compare with a tolerance.
    const std::uint32_t a = images[0].px[k], b = images[1].px[k];
    int worst = 0;
    for (int sh = 0; sh < 24; sh += 8) worst = std::max(worst, std::abs(int((a >> sh) & 0xFF) - int((b >> sh) & 0xFF)));
    // A pixel counts as different when its worst colour channel is off by more than 96.
    differing += worst > 96;
    ink += (images[1].px[k] & 0xFFFFFF) != 0xFFFFFF;
  }
  // Guards against two blank pictures passing as equal; the next check allows differences in up to
  // a twentieth of the inked pixels.
  EXPECT_GT(ink, 100);
  EXPECT_LE(differing, ink / 20);
  EXPECT_EQ(shDrawText(nullptr, u"", nullptr, nullptr, 0, nullptr), 1);
}

}  // namespace
