// Display attributes of graph texts: the caller's record, measuring
// multi-line and rotated texts, placing and fitting them, the text state of
// a drawing context, and the profile's face name.
#include "engine/graph/bgrdisplay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/gdi/gdi.h"
#include "platform/profile/profile.h"

namespace {

struct Texts {
  kvstg_context* storage = kvstg_begin(0);
  kvstg_pool* pool = kvstg_new_pool(storage);
  BGRCanvas* canvas = bgrNew<BGRCanvas>(owner());
  BGRDisplayAttr* attr = bgrNew<BGRDisplayAttr>(owner());
  kvp::HDC dc = kvp::gdi::create_compatible_dc(nullptr);
  Texts() {
    attr->font.lfHeight = 20;
    attr->SetStyle(canvas, 0x000080, BGR_TRANSPARENT, 0x7F7F7F, 0);
  }
  ~Texts() {
    kvp::gdi::delete_dc(dc);
    bgrDelete(attr);
    canvas->Destroy(0);
    kvstg_end(storage);
  }
  BGROwner owner() const { return {storage, pool}; }
};

std::u16string S(const char16_t* s) { return s ? s : u"(null)"; }

TEST(GraphTexts, LinesAndRotationsAreMeasured) {
  Texts t;
  const std::int32_t line = t.attr->LineHeight(t.dc, t.dc);
  ASSERT_GT(line, 0);
  std::int32_t w1 = 0, h1 = 0, w2 = 0, h2 = 0;
  ASSERT_EQ(t.attr->MeasureText(t.dc, t.dc, u"Sales", &w1, &h1), 0);
  ASSERT_EQ(t.attr->MeasureText(t.dc, t.dc, u"Sales~nby year", &w2, &h2), 0);
  EXPECT_EQ(h1, line);
  EXPECT_EQ(h2, 2 * line);  // one ~n: two line heights
  EXPECT_GT(w2, w1);        // the wider line counts
  std::int32_t w = 7, h = 7;
  EXPECT_EQ(t.attr->MeasureText(t.dc, t.dc, u"", &w, &h), 1);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);

  // 900 and -2700 swap the sides; 450 measures the rotated box.
  for (std::int32_t e : {900, -2700}) {
    t.attr->font.lfEscapement = e;
    ASSERT_EQ(t.attr->MeasureRotated(t.dc, t.dc, u"Sales", &w, &h), 0);
    EXPECT_EQ(w, h1);
    EXPECT_EQ(h, w1);
    EXPECT_EQ(t.attr->font.lfOutPrecision, 7);
  }
  t.attr->font.lfEscapement = 450;
  ASSERT_EQ(t.attr->MeasureRotated(t.dc, t.dc, u"Sales", &w, &h), 0);
  const double c = std::cos(M_PI / 4);
  const auto part = [](double v) { return static_cast<std::int32_t>(v + 0.5); };
  EXPECT_NEAR(w, part(c * w1) + part(c * h1), 1);
  EXPECT_NEAR(h, part(c * w1) + part(c * h1), 1);
  t.attr->font.lfEscapement = 0;
  ASSERT_EQ(t.attr->MeasureRotated(t.dc, t.dc, u"Sales", &w, &h), 0);
  EXPECT_EQ(w, w1);
  EXPECT_EQ(t.attr->font.lfOutPrecision, 0);
}

TEST(GraphTexts, MeasuringDuringAPaintFollowsEveryFontChange) {
  Texts t;
  const auto measure = [&](std::int32_t height) {
    t.attr->font.lfHeight = height;
    std::int32_t w = 0, h = 0;
    EXPECT_EQ(t.attr->MeasureText(t.dc, t.dc, u"Sales~nfigures", &w, &h), 0);
    return std::pair{w, h};
  };
  const auto small = measure(-10), large = measure(-30);
  ASSERT_LT(small.first, large.first);
  bgrBeginMeasuring();
  EXPECT_EQ(measure(-10), small);
  EXPECT_EQ(measure(-10), small) << "the kept widths";
  EXPECT_EQ(measure(-30), large) << "another font is measured again";
  EXPECT_EQ(measure(-10), small);
  bgrEndMeasuring();
  EXPECT_EQ(measure(-30), large);
}

TEST(GraphTexts, PlacingFittingAndCutting) {
  Texts t;
  std::int32_t w = 0, h = 0;
  ASSERT_EQ(t.attr->MeasureText(t.dc, t.dc, u"Sales", &w, &h), 0);
  // Centred in a box at (10, 20) of 200 x 40: the centre, drawn from the
  // bottom, half a text below it.
  t.attr->horizontalAlignment = 1;
  std::int32_t x = 10, y = 20;
  ASSERT_EQ(t.attr->PlaceText(t.dc, t.dc, u"Sales", 200, 40, &x, &y), 0);
  EXPECT_EQ(x, 110);
  EXPECT_EQ(y, 20 + 20 + 1 + h / 2);
  EXPECT_EQ(t.attr->PlaceText(t.dc, t.dc, u"", 200, 40, &x, &y), 1);

  // A second line lies one line height lower.
  x = 0, y = 0;
  ASSERT_EQ(t.attr->LineOffset(t.dc, t.dc, 2, &x, &y), 0);
  EXPECT_EQ(y, t.attr->LineHeight(t.dc, t.dc));
  EXPECT_EQ(t.attr->LineOffset(t.dc, t.dc, 0, &x, &y), -1);

  // An autosized two-line text in a box of 0.4 its size keeps more than
  // half its height (the factor is taken twice); a fixed font is left alone.
  ASSERT_EQ(t.attr->MeasureText(t.dc, t.dc, u"Sales~nSales", &w, &h), 0);
  ASSERT_EQ(t.attr->FitFontToBox(t.dc, t.dc, u"Sales~nSales", w * 2 / 5, h * 2 / 5), 0);
  EXPECT_GT(t.attr->font.lfHeight, 10);
  EXPECT_LT(t.attr->font.lfHeight, 20);
  EXPECT_EQ(t.attr->FitFontToBox(t.dc, t.dc, u"x", 0, 10), -2);
  t.attr->autosize = 0;
  EXPECT_EQ(t.attr->FitFontToBox(t.dc, t.dc, u"x", 10, 10), -1);

  // Cutting keeps the decoded characters of the first line that fit.
  t.attr->font.lfHeight = 20;
  char16_t text[] = u"S~h41les~nmore";
  std::int32_t one = 0;
  t.attr->MeasureText(t.dc, t.dc, u"SAl", &one, &h);
  ASSERT_EQ(t.attr->TruncateToFit(t.dc, t.dc, 0, 0, 0, 0, one, 40, text), 0);
  EXPECT_EQ(S(text), u"SAl");
  char16_t all[] = u"SAles~nmore";
  ASSERT_EQ(t.attr->TruncateToFit(t.dc, t.dc, 0, 0, 0, 0, 1000, 40, all), 0);
  EXPECT_EQ(S(all), u"SAles");
  EXPECT_EQ(t.attr->TruncateToFit(t.dc, t.dc, 0, 0, 0, 0, 10, 10, nullptr), -1);
  // At 45 degrees through the centre of a square: corner to corner.
  EXPECT_EQ(BGRDisplayAttr::RotatedSpan(M_PI / 4, 50, 50, 100, 100), 140);
}

TEST(GraphTexts, BeginAndEndTextRestoreTheContext) {
  Texts t;
  const std::uint32_t align = kvp::gdi::get_text_align(t.dc);
  const int mode = kvp::gdi::get_bk_mode(t.dc);
  t.attr->horizontalAlignment = 2;
  ASSERT_EQ(t.attr->BeginText(t.dc, t.dc, 88, 88), 0);
  EXPECT_EQ(kvp::gdi::get_text_align(t.dc), kvp::TA_RIGHT | kvp::TA_BOTTOM);
  EXPECT_EQ(kvp::gdi::get_bk_mode(t.dc), kvp::TRANSPARENT);  // transparent background
  EXPECT_EQ(kvp::gdi::get_text_color(t.dc), 0x000080u);
  t.attr->EndText(t.dc, t.dc);
  EXPECT_EQ(kvp::gdi::get_text_align(t.dc), align);
  EXPECT_EQ(kvp::gdi::get_bk_mode(t.dc), mode);
  // The colour override wins over the style's colour.
  t.attr->textColor = 0x00FF00;
  ASSERT_EQ(t.attr->BeginText(t.dc, t.dc, 1, 2), 0);
  EXPECT_EQ(kvp::gdi::get_text_color(t.dc), 0x00FF00u);
  EXPECT_EQ(kvp::gdi::get_text_align(t.dc), kvp::TA_CENTER | kvp::TA_BASELINE);
  EXPECT_EQ(t.attr->EndText(t.dc, t.dc), 0);
  EXPECT_EQ(t.attr->EndText(t.dc, t.dc), 1);
}

TEST(GraphTexts, TheCallersRecordRoundTrips) {
  Texts t;
  ASSERT_EQ(t.attr->SetFormat(u"#,##0.00", 2), 0);
  t.attr->SetExpression(u"value * 2");
  BGRDisplayAttrBlock b{};
  ASSERT_EQ(t.attr->GetBlock(&b), 0);
  EXPECT_EQ(b.font.lfHeight, 0);  // autosized
  EXPECT_EQ(S(b.format), u"#,##0.00");
  EXPECT_EQ(S(b.expression), u"value * 2");
  EXPECT_EQ(b.color, 0x000080u);
  EXPECT_EQ(b.bkColor, BGR_TRANSPARENT);

  // Applied to an attribute that borrows its style: it takes its own copy
  // before colours and fill change; alignment 7 reads as left.
  auto* borrowing = bgrNew<BGRDisplayAttr>(t.owner(), *t.attr, t.attr->style);
  ASSERT_FALSE(borrowing->ownsStyle);
  b.alignment = 7;
  b.autosize = 0;
  b.font.lfHeight = 33;
  b.color = 0x0000FF;
  b.fill = 3;
  b.format = u"0.0";
  b.expression = u"value";
  ASSERT_EQ(borrowing->SetBlock(&b, 2), 0);
  EXPECT_EQ(borrowing->horizontalAlignment, 0);
  EXPECT_EQ(borrowing->font.lfHeight, 33);
  EXPECT_EQ(S(borrowing->Format()), u"0.0");
  EXPECT_EQ(S(borrowing->Expression()), u"value");
  EXPECT_EQ(borrowing->GetColor(BGR_COLOR), 0x0000FFu);
  EXPECT_EQ(borrowing->style->fill, 3);
  EXPECT_EQ(t.attr->GetColor(BGR_COLOR), 0x000080u);
  EXPECT_EQ(t.attr->style->fill, 0);
  b.alignment = 2;
  ASSERT_EQ(borrowing->SetBlock(&b, 2), 0);
  EXPECT_EQ(borrowing->horizontalAlignment, 2);
  EXPECT_EQ(borrowing->SetBlock(nullptr, 2), -1);
  bgrDelete(borrowing);
}

TEST(GraphTexts, TheProfileNamesTheDefaultFace) {
  char path[] = "/tmp/graph_profile_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  const std::u16string before = kvp::profile::profile_file();
  kvp::profile::set_profile_file(std::u16string(path, path + std::strlen(path)));
  ASSERT_TRUE(kvp::profile::write_profile_string(u"Graph", u"FontName", u"DejaVu Sans"));
  bgrResetTextDefaults();
  EXPECT_EQ(S(bgrDefaultFont().lfFaceName), u"DejaVu Sans");
  kvp::profile::set_profile_file(before);
  std::remove(path);
  bgrResetTextDefaults();
  EXPECT_EQ(S(bgrDefaultFont().lfFaceName), u"Tahoma");
  EXPECT_EQ(S(bgrDefaultFormat()), u"[General]");
}

}  // namespace
