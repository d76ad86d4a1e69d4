// The viewport3d attribute group: the statement, Describe and Modify with
// the repaints they ask for, the written syntax and the binary form.
#include "engine/styles/rpviewport3d.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/binary/rpbin.h"
#include "engine/definition/util/rpunits.h"
#include "engine/definition/compile_fixture.h"
#include "engine/definition/objects/object_fixture.h"
#include "engine/expr/rpeval.h"

namespace {

// Compiles small reports and drives their viewport part directly, with a fresh request for each
// call so that answers do not mix.
class Viewport3D : public CompileTest {
 protected:
  void SetUp() override {
    CompileTest::SetUp();
    // Runs before each test, so the install is repeated within one process and relies on its check
    // for an earlier one.
    rpInstallViewport3D();
  }
  static std::u16string Report(const std::u16string& viewport) {
    return Def(u"rowpane(units=1)\ntable(column=(type=char(10) name=a dbname=\"a\"))\n" + viewport);
  }
  static RPObject* Part(RPInstance* r) { return r->report->Part(RPReportPart::Viewport); }
  // The text answered; the return code goes to result only when the caller passes a place for it.
  static std::string Describe(RPInstance* r, const char16_t* name, std::int16_t* result = nullptr) {
    objtest::Req q(r);
    const std::int16_t answer = Part(r)->Describe(&q.req, name);
    if (result) *result = answer;
    return Ascii(q.Answer());
  }
  static std::int16_t Modify(RPInstance* r, const char16_t* name, const std::u16string& value) {
    // Modify expects the "=" in front of the value, so it is added here and the tests pass the
    // bare value.
    objtest::Req q(r, u"=" + value);
    return Part(r)->Modify(&q.req, name);
  }
  static std::string Written(RPInstance* r) {
    objtest::Req q(r);
    Part(r)->WriteSyntax(&q.req);
    return Ascii(q.Answer());
  }
};

TEST_F(Viewport3D, TheKeywordTableIsInSearchOrder) { EXPECT_TRUE(rpKeywordTableIsSorted(rpViewport3DKeywords, 25)); }

TEST_F(Viewport3D, AReportWithoutTheGroupGetsItsDefaultsAtTheFirstModify) {
  Compiled c(Report(u""));
  ASSERT_TRUE(c) << Ascii(c.error);
  ASSERT_NE(Part(c.r), nullptr);
  // No record exists yet, so the number has no answer and nothing is written, while the page width
  // still falls back to 1000.
  EXPECT_EQ(Describe(c.r, u"camera.distance"), "?");
  EXPECT_EQ(Written(c.r), "");
  EXPECT_EQ(rpViewport3DPageWidth(c.r), 1000);
  // This call makes the record, which is why the page sizes also appear in the written text below
  // although only the camera was set.
  EXPECT_EQ(Modify(c.r, u"camera.distance", u"700"), 1);
  EXPECT_EQ(Describe(c.r, u"camera.distance"), "700");
  const std::string written = Written(c.r);
  for (const char* part : {"viewport3d(camera.distance=700 ", "pages.width=1000 ", "pages.height=1000 "})
    EXPECT_NE(written.find(part), std::string::npos) << written;
}

TEST_F(Viewport3D, TheStatementReadsNumbersAndExpressionsAndRefusesTheFocalPage) {
  // Covers a negative number in parentheses and an expression in quotes beside plain numbers.
  Compiled c(Report(u"viewport3d(camera.distance=(-5) pages.width=800 rotation.x=\"15\" quality=2)"));
  ASSERT_TRUE(c) << Ascii(c.error);
  EXPECT_EQ(Describe(c.r, u"camera.distance"), "-5");
  EXPECT_EQ(Describe(c.r, u"rotation.x"), "15");
  EXPECT_EQ(Describe(c.r, u"translation.z"), "?");
  EXPECT_EQ(rpViewport3DPageWidth(c.r), 800);
  // The written group reads back as written.
  const std::string written = Written(c.r);
  EXPECT_EQ(written.find("translation.z"), std::string::npos);
  EXPECT_EQ(written.substr(written.size() - 4), "\r\n) ");
  // Compiling the written text and writing it again must give the same text, which checks the
  // names, the separators and the closing parenthesis together.
  Compiled again(Report(std::u16string(written.begin(), written.end())));
  ASSERT_TRUE(again) << written;
  EXPECT_EQ(Written(again.r), written);
  // Three separate refusals: a name in the table that the statement does not take, a name outside
  // the table, and a missing "=".
  for (const char16_t* bad : {u"viewport3d(pages.focal.page=2)", u"viewport3d(camera.zoom=2)",
                              u"viewport3d(camera.distance 2)"}) {
    Compiled refused(Report(bad));
    EXPECT_FALSE(refused) << Ascii(bad);
  }
}

TEST_F(Viewport3D, ModifyRepaintsAsTheAttributeAsks) {
  objtest::FakeScreen screen;
  Compiled c(Report(u"viewport3d(quality=1)"));
  ASSERT_TRUE(c) << Ascii(c.error);
  const struct {
    const char16_t* name;
    const char16_t* value;
    bool repainted;
  } cases[] = {
      {u"animation.duration", u"300", false}, {u"current.page.on.click", u"1", false}, {u"rotation.x", u"\"30\"", true},
      {u"pages.width", u"640", true},         {u"refresh.on.mouseover", u"1", true},   {u"pages.focal.page", u"2", true},
  };
  for (const auto& k : cases) {
    // Emptied for each case, so a repaint counts only for the attribute that caused it.
    screen.invalidated.clear();
    EXPECT_EQ(Modify(c.r, k.name, k.value), 1) << Ascii(k.name);
    EXPECT_EQ(!screen.invalidated.empty(), k.repainted) << Ascii(k.name);
  }
  // The focal page can be read back from the part but is left out of the written group, whose
  // statement would refuse it.
  EXPECT_EQ(Describe(c.r, u"pages.focal.page"), "2");
  EXPECT_EQ(Written(c.r).find("focal.page"), std::string::npos);
  // A number that does not parse is refused and the earlier 1 survives.
  EXPECT_EQ(Modify(c.r, u"quality", u"x"), 0);
  EXPECT_EQ(Describe(c.r, u"quality"), "1");
  std::int16_t result = 0;
  Describe(c.r, u"camera.zoom", &result);
  // The return type is signed, so -1 is compared as its unsigned 16-bit pattern.
  EXPECT_EQ(static_cast<std::uint16_t>(result), 0xFFFF);
  EXPECT_EQ(static_cast<std::uint16_t>(Modify(c.r, u"camera.zoom", u"1")), 0xFFFF);
}

// The expression language's viewport functions read the sizes and the
// page state that the page view keeps on the report's viewport part.
TEST_F(Viewport3D, TheViewportFunctionsReadThePageAndWindowSizes) {
  objtest::FakeScreen screen;
  Compiled c(Report(u"viewport3d(pages.width=800 pages.height=450)"));
  ASSERT_TRUE(c) << Ascii(c.error);
  RPEvalServices& s = rpEvalServices();
  // Page sizes come back as stored, in report units; the window sizes below start as pixels (800
  // by 600 from the fake screen) and are converted.
  EXPECT_EQ(s.PageView(c.r, 345), 800);
  EXPECT_EQ(s.PageView(c.r, 346), 450);
  EXPECT_EQ(s.PageView(c.r, 343), rpPixelsToUnitsX(c.r, 800));
  EXPECT_EQ(s.PageView(c.r, 344), rpPixelsToUnitsY(c.r, 600));
  RPViewport3D* part = rpViewport3DPart(c.r->report);
  ASSERT_NE(part, nullptr);
  // Set by hand, since no page view runs here to fill them in.
  part->pageCount = 3;
  part->currentPage = 2;
  part->pageUnderMouse = 1;
  EXPECT_EQ(s.PageView(c.r, 340), 3);
  EXPECT_EQ(s.PageView(c.r, 341), 2);
  EXPECT_EQ(s.PageView(c.r, 342), 1);
  // Without a viewport3d group there is no record, and the default page width is answered.
  Compiled plain(Report(u""));
  EXPECT_EQ(s.PageView(plain.r, 345), 1000);
}

TEST_F(Viewport3D, TheBinaryFormKeepsTheRecord) {
  Compiled c(Report(u"viewport3d(camera.elevation=30 orthogonal=1 transparency=\"40\")"));
  ASSERT_TRUE(c) << Ascii(c.error);
  const std::vector<std::uint8_t> image = rpBinSaveToImage(c.r);
  RPInstance* loaded = rpBinLoadFromImage(image.data(), image.size());
  ASSERT_NE(loaded, nullptr);
  // Comparing the written texts checks the numbers and the expression in one step, without
  // reaching into the record.
  EXPECT_EQ(Written(loaded), Written(c.r));
  rpBinFreeInstance(loaded);
}

}  // namespace
