// Drawing objects compiled, written, described and modified over the real
// expression engine; the rotated text box and point rotation.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "engine/definition/objects/request_fixture.h"
#include "engine/definition/objects/rpdrawgob.h"
#include "engine/definition/roundtrip_fixture.h"
#include "engine/definition/rpcompile.h"
#include "engine/definition/rprotbox.h"
#include "engine/definition/table/rpdatatable.h"
#include "platform/ui/msgbox.h"

namespace {

// Narrows UTF-16 for comparing and printing. Each code unit from 128 up becomes "?", so the result
// has as many characters as the source has units.
std::string Text(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out += c < 128 ? static_cast<char>(c) : '?';
  return out;
}

// Puts the given statements behind a fixed heading and compiles the whole. The heading supplies
// one long column named a, which is why expressions in the tests may refer to a.
struct Shapes : objtest::CompiledReport {
  explicit Shapes(const std::u16string& statements)
      : CompiledReport(u"release 12;\nrowpane(units=1)\ntable(column=(type=long name=a dbname=\"t.a\"))\n" +
                           statements,
                       true) {}
  // Reads through the compiled report, so call it only after the test has asserted that the
  // compile succeeded.
  RPGob* Find(const char16_t* name) const { return r->report->FindObjectByName(name); }
  // Gives "!" when the object is missing or refuses the path. This stays distinct from "?", the
  // answer for an attribute that is unset or holds an expression.
  std::string Describe(const char16_t* name, const char16_t* path) const {
    objtest::Req q(r);
    RPGob* g = Find(name);
    return g && g->Describe(&q.req, path) == 0 ? Text(q.Answer()) : "!";
  }
  // Adds the "=" in front, so callers pass only the value, with its quotes when it is an
  // expression string. A missing object gives 1, so an answer of 0 also proves that the name was
  // found.
  std::int16_t Modify(const char16_t* name, const char16_t* path, const std::u16string& value) const {
    objtest::Req q(r, u"=" + value);
    RPGob* g = Find(name);
    return g ? g->Modify(&q.req, path) : 1;
  }
};

class Drawings : public ::testing::Test {
 protected:
  // The message box log outlives a single test, so it is emptied first to keep entries of an
  // earlier test out.
  void SetUp() override { kvp::usr::clear_message_box_log(); }
};

// A box needs x, y, width and height, and a line all four end values. Corner radii are optional,
// even one without the other. The type and attributes names can be described but not given in a
// statement, and a group the kind lacks, such as a font on a rectangle, fails the compile.
TEST_F(Drawings, EachKindNeedsItsGeometry) {
  struct Case {
    const char16_t* statement;
    bool compiles;
  } cases[] = {
      {u"rectangle(band=detail x=\"10\" y=\"10\" width=\"100\" height=\"5\" name=r)", true},
      {u"rectangle(band=detail x=\"10\" y=\"10\" width=\"100\")", false},
      {u"ellipse(band=detail x=\"1\" y=\"1\" width=\"1\" height=\"1\")", true},
      {u"oval(band=detail x=\"1\" y=\"1\" width=\"1\" height=\"1\")", true},
      {u"roundrectangle(band=detail x=\"1\" y=\"1\" width=\"1\" height=\"1\" ellipsewidth=\"4\")", true},
      {u"line(band=detail x1=\"1\" y1=\"1\" x2=\"9\" y2=\"9\")", true},
      {u"line(band=detail x1=\"1\" y1=\"1\" x2=\"9\")", false},
      {u"groupbox(band=detail x=\"1\" y=\"1\" height=\"1\" text=\"t\")", false},
      {u"groupbox(band=detail x=\"1\" y=\"1\" height=\"1\" width=\"4\" text=\"t\")", true},
      {u"rectangle(band=detail x=\"1\" y=\"1\" width=\"1\" height=\"1\" type=\"r\")", false},
      {u"line(band=detail x1=\"1\" y1=\"1\" x2=\"9\" y2=\"9\" attributes=\"1\")", false},
      {u"rectangle(band=detail x=\"1\" y=\"1\" width=\"1\" height=\"1\" font.face=\"Arial\")", false},
      {u"line(band=detail x1=\"1\" y1=\"1\" x2=\"9\" y2=\"9\" brush.color=\"1\")", false},
  };
  for (const Case& c : cases) {
    // Each statement gets a report of its own, so a failing one can't affect the next.
    Shapes s(c.statement);
    EXPECT_EQ(static_cast<bool>(s), c.compiles) << Text(c.statement) << " " << Text(s.error);
  }
}

TEST_F(Drawings, LineGeometryFromItsEnds) {
  // Both ends run backwards, from lower right to upper left, so an answer that took x1 and y1 as
  // the corner would be wrong in both directions.
  Shapes s(u"line(band=detail x1=\"100\" y1=\"50\" x2=\"20\" y2=\"10\" name=l pen.width=\"3\")");
  ASSERT_TRUE(s) << Text(s.error);
  RPGob* line = s.Find(u"l");
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->GetX(s.r), 20);
  EXPECT_EQ(line->GetY(s.r), 10);
  // 100 - 20 = 80, plus 1 because both end pixels belong to the line. The height is 50 - 10 + 1 =
  // 41 in the same way.
  EXPECT_EQ(line->GetWidth(s.r), 81);
  EXPECT_EQ(line->GetHeight(s.r), 41);
  std::int32_t box[4];
  line->GetXAndWidth(s.r, box);
  EXPECT_EQ(box[0], 20);
  EXPECT_EQ(box[1], 10);
  // The larger x, not the width of 81, and next to it the plain difference of the y values, 40
  // instead of 41.
  EXPECT_EQ(box[2], 100);
  EXPECT_EQ(box[3], 40);
  EXPECT_EQ(line->DefinitionSize(), 212u);
  // Describe gives the end as it was written, not the sorted left edge.
  EXPECT_EQ(s.Describe(u"l", u"x2"), "20");
  EXPECT_EQ(s.Describe(u"l", u"pen.width"), "3");
  EXPECT_EQ(s.Describe(u"l", u"type"), "line");
  // A new end widens the report.
  EXPECT_EQ(s.Modify(u"l", u"x2", u"\"900\""), 0);
  // The end at 900 now lies furthest right. The check is a lower bound, as the report may be wider
  // than the line's end.
  EXPECT_GE(s.r->reportWidth, 900);
}

TEST_F(Drawings, OvalIsAnEllipseAndClassesAnswerTheirOwnAttributes) {
  // Each object sets only some of the optional attributes, so the cases below can tell a set
  // value, an unset one ("?") and a name the class doesn't know ("!") apart.
  Shapes s(u"oval(band=detail x=\"1\" y=\"2\" width=\"30\" height=\"40\" name=o brush.hatch=\"6\" pen.color=\"255\")\n"
           u"roundrectangle(band=detail x=\"1\" y=\"2\" width=\"30\" height=\"40\" name=rr ellipseheight=\"7\")\n"
           u"rectangle(band=detail x=\"1\" y=\"2\" width=\"30\" height=\"40\" name=r hidesnaked=1)");
  ASSERT_TRUE(s) << Text(s.error);
  struct Case {
    const char16_t* name;
    const char16_t* path;
    std::string answer;
  } cases[] = {
      {u"o", u"type", "ellipse"},  {u"o", u"brush.hatch", "6"}, {u"o", u"pen.color", "255"}, {u"o", u"x", "1"},
      {u"rr", u"type", "roundrectangle"}, {u"rr", u"ellipseheight", "7"}, {u"rr", u"ellipsewidth", "?"},
      {u"r", u"hidesnaked", "1"}, {u"r", u"brush.color", "?"}, {u"r", u"font.face", "!"}, {u"r", u"nosuch", "!"},
  };
  for (const Case& c : cases) EXPECT_EQ(s.Describe(c.name, c.path), c.answer) << Text(c.path);
  // The list is separated by tabs. With a tab added at both ends, the first and last names can
  // also be searched as whole words.
  const std::string attributes = "\t" + s.Describe(u"r", u"attributes") + "\t";
  // The attribute answers when asked for by name, as the case above shows, but the list leaves it
  // out.
  EXPECT_EQ(attributes.find("\thidesnaked\t"), std::string::npos);
  EXPECT_NE(attributes.find("\tbrush.hatch\t"), std::string::npos);
  EXPECT_NE(attributes.find("\tpen.width\t"), std::string::npos);
  // These three identify the object and can't be changed after the compile.
  for (const char16_t* fixed : {u"name", u"band", u"type"}) EXPECT_NE(s.Modify(u"r", fixed, u"x"), 0);
  // The statement gave no ellipsewidth, so Modify has to create the value here rather than replace
  // one.
  EXPECT_EQ(s.Modify(u"rr", u"ellipsewidth", u"\"9\""), 0);
  EXPECT_EQ(s.Describe(u"rr", u"ellipsewidth"), "9");
  EXPECT_EQ(s.Modify(u"o", u"brush.color", u"\"65280\""), 0);
  EXPECT_EQ(s.Describe(u"o", u"brush.color"), "65280");

  const std::string written = Text(roundtrip::Write(s.r));
  // The oval statement leaves no trace of its spelling: the object is written under the name of
  // its kind.
  EXPECT_NE(written.find("ellipse(name=o "), std::string::npos) << written;
  EXPECT_EQ(written.find("oval("), std::string::npos);
  // Pen and brush come before the tooltip and background of a box.
  EXPECT_LT(written.find("pen.color"), written.find("x=\"1\"", written.find("ellipse(")));
}

TEST_F(Drawings, PenAndBrushGroupsParseDescribeAndWriteTheirOwnKeywords) {
  // Keywords are found regardless of case; a value that is an expression
  // describes as "?".
  Shapes s(u"rectangle(band=detail x=\"1\" y=\"2\" width=\"30\" height=\"40\" name=r Pen.Style=\"2\" "
           u"PEN.WIDTH=\"4\" pen.Color=\"255\" Brush.Hatch=\"3\" brush.color=\"0~tif(a > 1, 255, 0)\")\n"
           u"line(band=detail x1=\"1\" y1=\"2\" x2=\"30\" y2=\"40\" name=l pen.width=\"4\")");
  ASSERT_TRUE(s) << Text(s.error);
  struct Case {
    const char16_t* path;
    std::string answer;
  } cases[] = {{u"pen.style", "2"}, {u"pen.width", "4"}, {u"PEN.COLOR", "255"}, {u"brush.hatch", "3"},
               {u"brush.color", "?"}, {u"pen.colour", "!"}};
  for (const Case& c : cases) EXPECT_EQ(s.Describe(u"r", c.path), c.answer) << Text(c.path);

  // Own syntax in the groups' order, read back to the same values.
  const std::string written = Text(roundtrip::Write(s.r));
  // The later searches start at this position, so nothing in the heading can match by chance.
  const std::size_t at = written.find("rectangle(");
  ASSERT_NE(at, std::string::npos) << written;
  const std::size_t style = written.find("pen.style=\"2\"", at), width = written.find("pen.width=\"4\"", at),
                    color = written.find("pen.color=\"255\"", at), hatch = written.find("brush.hatch=\"3\"", at),
                    fill = written.find("brush.color=\"0\tif(", at);
  EXPECT_TRUE(style < width && width < color) << written;
  // A failed search gives npos, the largest value, which would satisfy hatch < fill by itself. The
  // second condition rules that out.
  EXPECT_TRUE(hatch < fill && fill != std::string::npos) << written;
  // The drawing statements as written compile to the same statements.
  const std::size_t end = written.find('\n', written.find("line(", at));
  // Cuts out the rectangle and the line, without the newline, because Shapes adds its own heading.
  // Passing the whole text would repeat it.
  const std::string statements = written.substr(at, end - at);
  // Widening character by character is enough here, since the statements hold ASCII only. The
  // expression's "~t" was written as a real tab, and the compiler must accept that form as well.
  Shapes again(std::u16string(statements.begin(), statements.end()));
  ASSERT_TRUE(again) << Text(again.error) << "\n" << statements;
  const std::string rewritten = Text(roundtrip::Write(again.r));
  // Compares everything from the rectangle to the end of the text, so whatever follows the drawing
  // statements must also come out the same.
  EXPECT_EQ(rewritten.substr(rewritten.find("rectangle(")), written.substr(at)) << rewritten;

  // A width change asks for the whole window to be painted again (the old,
  // wider outline leaves no trace); a bad value changes nothing.
  objtest::Req width4(s.r, u"=\"1\"");
  // Goes to the object directly instead of through the helper, whose request is gone when it
  // returns: the repaint mark has to be read from the request afterwards.
  ASSERT_EQ(s.Find(u"l")->Modify(&width4.req, u"pen.width"), 0);
  EXPECT_EQ(width4.req.followUp.repaint, 1);
  EXPECT_EQ(s.Describe(u"l", u"pen.width"), "1");
  EXPECT_NE(s.Modify(u"l", u"pen.width", u"\"1 +\""), 0);
  // The incomplete expression was refused before the old value was given up, so 1 is still there.
  EXPECT_EQ(s.Describe(u"l", u"pen.width"), "1");
  // Not a pen keyword: the line has no such attribute.
  EXPECT_NE(s.Modify(u"l", u"pen.colour", u"\"255\""), 0);

  // Not a keyword of either group: the compile fails on it instead of
  // taking it as a pen colour.
  Shapes wrong(u"rectangle(band=detail x=\"1\" y=\"2\" width=\"30\" height=\"40\" pen.colour=\"255\")");
  EXPECT_FALSE(wrong);
}

TEST_F(Drawings, GroupBoxFollowsItsFontAfterAFontModify) {
  Shapes s(u"groupbox(band=detail x=\"1\" y=\"1\" height=\"10\" width=\"40\" text=\"A\" name=g1 font.face=\"Arial\")\n"
           u"groupbox(band=detail x=\"1\" y=\"1\" height=\"10\" width=\"40\" text=\"B\" name=g2 font.face=\"Arial\" "
           u"border=\"2\" accessiblerole=3 righttoleft=1)");
  ASSERT_TRUE(s) << Text(s.error);
  // The records are opened here because sharing shows only in the pointers. Describe would give
  // the same answer for two equal but separate fonts.
  auto* g1 = static_cast<RPGroupBoxDef*>(s.Find(u"g1")->definition);
  auto* g2 = static_cast<RPGroupBoxDef*>(s.Find(u"g2")->definition);
  ASSERT_EQ(g1->font, g2->font);  // equal fonts share one record
  EXPECT_EQ(s.Modify(u"g2", u"font.face", u"\"Tahoma\""), 0);
  // The change must move g2 to another font record. Changing the shared record in place would turn
  // g1 to Tahoma too, which the next checks exclude.
  EXPECT_NE(g1->font, g2->font);
  EXPECT_EQ(s.Describe(u"g2", u"font.face"), "Tahoma");
  EXPECT_EQ(s.Describe(u"g1", u"font.face"), "Arial");
  EXPECT_EQ(s.Describe(u"g2", u"righttoleft"), "1");
  // Text that is not a number is answered with success, yet the role keeps its 3. The return value
  // alone doesn't show that a role was taken.
  EXPECT_EQ(s.Modify(u"g2", u"accessiblerole", u"many"), 0);
  EXPECT_EQ(s.Describe(u"g2", u"accessiblerole"), "3");
  // The statement gave border="2", but a group box answers 0 to this call regardless.
  EXPECT_EQ(s.Find(u"g2")->GetBorder(s.r), 0);
}

TEST_F(Drawings, FixturesWithDrawingsRoundTrip) {
  roundtrip::TableWriterOverride tableWriter;
  for (const char* name : {"freeform_groups", "label"}) {
    SCOPED_TRACE(name);
    const std::u16string built = roundtrip::PreparedDefinition(name);
    ASSERT_FALSE(built.empty());
    char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
    RPInstance* first = rpCompile(built.c_str(), error, nullptr, 0);
    ASSERT_NE(first, nullptr) << Text(error);
    const std::u16string w1 = roundtrip::Write(first);
    RPInstance* second = rpCompile(w1.c_str(), error, nullptr, 0);
    ASSERT_NE(second, nullptr) << Text(error) << "\n" << Text(w1);
    // Compares the first written text with the second, not with the fixture, whose spelling and
    // order may differ from the writer's. Once written, a definition must no longer change.
    EXPECT_EQ(Text(w1), Text(roundtrip::Write(second)));
    for (RPInstance* r : {first, second}) {
      // These instances come straight from rpCompile with no fixture to release them. The storage
      // ends last, after the steps that still use the report and its tables.
      delete r->report;
      rpDestroyTableBuffers(r);
      kvstg_end(r->storage);
    }
  }
}

TEST_F(Drawings, FontOrientationIsWrittenWhenItTurnsTheText) {
  Shapes s(u"groupbox(band=detail x=\"1\" y=\"1\" height=\"10\" width=\"40\" text=\"A\" name=g1 "
           u"font.orientation=\"900\")\n"
           u"groupbox(band=detail x=\"1\" y=\"1\" height=\"10\" width=\"40\" text=\"B\" name=g2 "
           u"font.orientation=\"0\" font.face=\"Arial\")");
  ASSERT_TRUE(s) << Text(s.error);
  const std::string written = Text(roundtrip::Write(s.r));
  EXPECT_NE(written.find("font.orientation=\"900\""), std::string::npos) << written;
  // The zero was given explicitly in the statement and is still left out on writing.
  EXPECT_EQ(written.find("font.orientation=\"0\""), std::string::npos) << written;
}

// ---------------------------------------------------------------- turning

TEST(Turning, PointsTurnClockwiseOnTheScreen) {
  // Worked from the formula: the angle from asin, the turn in radians, the
  // new point truncated toward zero; centre (100, 50).
  struct Case {
    RPPoint point;
    double degrees;
    // The cut applies to the offset from the centre, not to the final point. (70, 80) lies at
    // (-30, 30); turned by 30 degrees that is about (-40.98, 10.98), cut to (-40, 10), which gives
    // (60, 60). Cutting the sum 59.02 would give 59. By 180 degrees the x offset comes out just
    // under 30 and is cut to 29, hence 129.
    RPPoint turned;
  } cases[] = {
      {{110, 50}, 0, {110, 50}},  {{110, 50}, 90, {100, 60}}, {{110, 50}, 180, {90, 50}},
      {{110, 50}, 270, {100, 40}}, {{110, 50}, 30, {108, 54}}, {{110, 50}, 450, {100, 60}},
      {{100, 60}, 90, {90, 50}},   {{70, 80}, 30, {60, 60}},   {{70, 80}, 180, {129, 20}},
      {{100, 50}, 90, {100, 50}},  // the centre itself
  };
  for (const Case& c : cases) {
    // The point is turned in place, so a copy is passed and the original stays available for the
    // failure message.
    RPPoint p = c.point;
    rpRotatePoint(&p, RPPoint{100, 50}, c.degrees);
    EXPECT_EQ(p.x, c.turned.x) << c.point.x << "," << c.point.y << " by " << c.degrees;
    EXPECT_EQ(p.y, c.turned.y) << c.point.x << "," << c.point.y << " by " << c.degrees;
  }
}

TEST(Turning, BoxHoldsTheTurnedText) {
  struct Case {
    double angle;
    std::uint32_t flags;
    // The box after the layout. At 90 degrees a text 100 wide reaches 50 above and below its
    // pivot: at the top edge (y = 0) that gives -50 to 50, in the middle (y = 10) -40 to 60. Left
    // and right stay as they were.
    kvp::gdi::Rect box;
    // The text's rectangle measured from the top of the new box: with the box at -50, the old 0 to
    // 20 becomes 50 to 70, and with the box at -40 it becomes 40 to 60.
    kvp::gdi::Rect place;
  } cases[] = {
      {0, RP_TEXT_CENTER | RP_TEXT_TOP, {0, 0, 100, 20}, {0, 0, 100, 20}},
      {90, RP_TEXT_CENTER | RP_TEXT_TOP, {0, -50, 100, 50}, {0, 50, 100, 70}},
      {90, RP_TEXT_LEFT | RP_TEXT_TOP, {0, 0, 100, 20}, {0, 0, 100, 20}},  // no pivot: as unturned
      {90, RP_TEXT_CENTER | RP_TEXT_MIDDLE, {0, -40, 100, 60}, {0, 40, 100, 60}},
  };
  for (const Case& c : cases) {
    RPRotatedTextBox b;
    // The same member is input and output: it holds the unturned rectangle now and the enlarged
    // one after Layout, so it has to be set anew for each case, together with the alignment and
    // angle.
    b.box = kvp::gdi::Rect{0, 0, 100, 20};
    b.alignment = c.flags;
    b.angle = c.angle;
    b.Layout();
    // As arrays, the four edges are compared in one check and printed together when it fails.
    EXPECT_EQ((std::array<int, 4>{b.box.left, b.box.top, b.box.right, b.box.bottom}),
              (std::array<int, 4>{c.box.left, c.box.top, c.box.right, c.box.bottom}))
        << c.angle << " " << c.flags;
    EXPECT_EQ((std::array<int, 4>{b.textPlace.left, b.textPlace.top, b.textPlace.right, b.textPlace.bottom}),
              (std::array<int, 4>{c.place.left, c.place.top, c.place.right, c.place.bottom}))
        << c.angle << " " << c.flags;
  }
}

}  // namespace
