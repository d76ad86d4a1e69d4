// The XSLT builder of XML-web pages: pages walked into a style sheet and a
// data document that xsltproc turns back into the page, the row selection
// and sort of the root template, and the builder's name, row and brace
// helpers.
#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <regex>
#include <string>

#include "base/heap/kvheap.h"
#include "engine/web/rpwalker.h"
#include "engine/xhtml/rpxhtmlnodes.h"
#include "engine/xhtml/rpxsltbuilder.h"
#include "platform/file/scratch_drive.h"

namespace {

// Characters beyond ASCII become '?', so two texts that differ in such characters alone compare as
// equal. The tests keep their markup to ASCII.
std::string Narrow(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}
// Widens byte by byte without decoding UTF-8, so the text passed in has to be plain ASCII.
std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

std::string Text(RPXML* doc) {
  RPStringRef s;
  EXPECT_GE(doc->SaveToString(0, nullptr, &s), 0);
  return Narrow(s.Str());
}

// A text as the XML library reads and writes it back (the reader keeps
// attributes in an order of its own).
std::string Canon(const std::string& text) {
  RPXML d;
  // A text that does not parse comes back marked instead of empty, so the failed comparison prints
  // the markup that could not be read.
  if (d.LoadString(Wide(text).c_str()) < 0) return "unreadable: " + text;
  return Text(&d);
}

// A page document read from its text.
struct Page {
  // The check is an EXPECT because the ASSERT macros of GoogleTest cannot be used in a
  // constructor. A page that fails to load therefore still reaches the test body, which then fails
  // further on.
  explicit Page(const std::string& xhtml) { EXPECT_GE(doc.LoadString(Wide(xhtml).c_str()), 0) << xhtml; }
  RPNodePtr Node() {
    RPNodePtr n;
    doc.GetDocumentNode(&n);
    return n;
  }
  RPXML doc;
};

// The object name "rp" has to match the "rp_" prefix in the markup of the tests. The sheet address
// turns up in the data's processing instruction but does not steer the transform, since xsltproc
// is given the sheet's path explicitly.
RPXSLTPage Grid(std::int32_t rows) {
  RPXSLTPage p;
  p.objectName = u"rp";
  p.styleSheetAddress = u"p.xsl";
  p.rowCount = rows;
  return p;
}

// The builder's documents run through xsltproc: the transformed page
// without its XML declaration.
std::string Transform(RPXSLTBuilder& b) {
  // The builder saves to drive C, and the same files are found on the host under drive.host(). The
  // drive is declared first so that it lives until xsltproc has read both files.
  kvp::testing::ScratchDrive drive;
  EXPECT_EQ(b.SaveStyleSheet(u"C:\\p.xsl"), kvp::S_OK);
  EXPECT_EQ(b.SaveData(u"C:\\p.xml"), kvp::S_OK);
  // Error output is folded into the result, so a warning from xsltproc, or a message that it
  // cannot be run, becomes part of the page and makes the comparison fail.
  const std::string command = "xsltproc " + drive.host() + "/p.xsl " + drive.host() + "/p.xml 2>&1";
  std::string out;
  if (FILE* f = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) out.append(buffer, n);
    ::pclose(f);
  }
  // The declaration ends at the first line break. If there were none, find would give npos, npos +
  // 1 wraps to 0, and erase(0, 0) would remove nothing.
  if (out.rfind("<?xml", 0) == 0) out.erase(0, out.find('\n') + 1);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Takes a page the whole way round: walk it into sheet and data, transform them, then normalise
// the result. The expected text must go through Canon as well, or a mere difference in attribute
// order would fail the test.
std::string Walked(RPXSLTBuilder& b, const std::string& xhtml) {
  Page page(xhtml);
  EXPECT_GE(b.Walk(page.Node().get()), 0);
  return Canon(Transform(b));
}

// ---------------------------------------------------------------- whole pages

TEST(XsltPage, AGridPageComesBackFromItsDataAndStyleSheet) {
  // The rows differ in every value, so a value taken from the wrong row shows up. The braces in
  // "{x}.gif" must come through literally; XSLT would evaluate a single-braced part of an
  // attribute as an expression, here as the child element x.
  const std::string page =
      "<div id=\"rp\" class=\"rp_page\">"
      "<div id=\"rp_header\"><div id=\"rp_title\">Name</div></div>"
      "<div class=\"rp_detail_0\" id=\"rp_detail_0\" __kvband=\"detail\" row=\"0\">"
      "<div class=\"rp_name_0\">Ann</div><input type=\"text\" name=\"age_0\" value=\"31\" tabindex=\"1\"/>"
      "<textarea name=\"memo_0\">hi</textarea><img class=\"rp_pic_0\" src=\"{x}.gif\"/></div>"
      "<div class=\"rp_detail_1\" id=\"rp_detail_1\" __kvband=\"detail\" row=\"1\">"
      "<div class=\"rp_name_1\">Bob &amp; Co</div><input type=\"text\" name=\"age_1\" value=\"42\" tabindex=\"2\"/>"
      "<textarea name=\"memo_1\">yo</textarea><img class=\"rp_pic_1\" src=\"y.gif\"/></div>"
      "</div>";
  RPXSLTBuilder b(Grid(2));
  // The markup that belongs to no object goes into the detail template,
  // before the detail's apply, from the first row only.
  EXPECT_EQ(Walked(b, page),
            Canon("<div id=\"rp\" class=\"rp_page\">"
            "<div id=\"rp_header\"><div id=\"rp_title\">Name</div></div>"
            "<div class=\"rp_detail_0\" id=\"rp_detail_0\"><img class=\"rp_pic_0\" src=\"{x}.gif\"/>"
            "<div class=\"rp_name_0\">Ann</div><input type=\"text\" name=\"age_0\" value=\"31\" tabindex=\"1\"/>"
            "<textarea name=\"memo_0\">hi</textarea></div>"
            "<div class=\"rp_detail_1\" id=\"rp_detail_1\"><img class=\"rp_pic_1\" src=\"{x}.gif\"/>"
            "<div class=\"rp_name_1\">Bob &amp; Co</div><input type=\"text\" name=\"age_1\" value=\"42\" tabindex=\"2\"/>"
            "<textarea name=\"memo_1\">yo</textarea></div>"
            "</div>"));
  // The data holds values under names freed of their row number: rp_name_0 and rp_name_1 both
  // become rp_name, and the row moves to the detail's row attribute. One detail template can then
  // serve both rows.
  EXPECT_EQ(Text(b.Data()),
            "<?xml-stylesheet type=\"text/xsl\" href=\"p.xsl\"?>\n<webRP><band_header><rp_title>Name</rp_title></band_header>"
            "<detail row=\"0\"><rp_name>Ann</rp_name><age>31</age><memo>hi</memo></detail>"
            "<detail row=\"1\"><rp_name>Bob &amp; Co</rp_name><age>42</age><memo>yo</memo></detail></webRP>");
  EXPECT_EQ(b.FirstRowWritten(), 0);
  EXPECT_EQ(b.LastRowWritten(), 1);
  std::u16string fragment;
  // The return value 1 is a success code other than S_OK. It tells a page without a foreground
  // layer apart from one whose fragment was written, and the string stays empty.
  EXPECT_EQ(b.GetFragmentText(&fragment), 1);  // no foreground layer
  EXPECT_TRUE(fragment.empty());
}

TEST(XsltPage, TheRootAppliesSelectThePagesRowsAndSortThemByRow) {
  struct Case {
    // With paging 2 the last row is first + pageSize * perDetail - 1, so first 10, size 5 and two
    // rows per detail give 10 + 10 - 1 = 19. With page size 0 the row count takes over: 7 rows
    // give 0 to 6. With paging 0 there is no row condition at all.
    std::int32_t paging, pageSize, perDetail, first;
    std::string applies;
  } cases[] = {
      {0, 5, 1, 0,
       "<xsl:apply-templates select=\"*[not(self::detail)]\"/><xsl:apply-templates select=\"detail\">"
       "<xsl:sort select=\"@row\" data-type=\"number\"/></xsl:apply-templates>"},
      {2, 5, 1, 0,
       "<xsl:apply-templates select=\"band_header\"/><xsl:apply-templates "
       "select=\"*[not(self::band_header or self::band_footer)][@row &gt;= 0 and @row &lt;= 4]\">"
       "<xsl:sort select=\"@row\" data-type=\"number\"/></xsl:apply-templates>"
       "<xsl:apply-templates select=\"band_footer\"/>"},
      {2, 5, 2, 10, "[@row &gt;= 10 and @row &lt;= 19]"},
      {2, 0, 1, 0, "[@row &gt;= 0 and @row &lt;= 6]"},
  };
  for (const Case& c : cases) {
    RPXSLTPage p = Grid(7);
    p.pagingMethod = c.paging, p.pageSize = c.pageSize, p.rowsPerDetail = c.perDetail, p.firstRowOfPage = c.first;
    RPXSLTBuilder b(p);
    // A lone header is enough here. The selections come from the page settings, so they name
    // detail rows and a footer although the walked page has neither.
    Page page("<div id=\"rp\"><div id=\"rp_header\"><div id=\"rp_t\">x</div></div></div>");
    ASSERT_GE(b.Walk(page.Node().get()), 0);
    // This is a substring search, which lets the last two cases give the row condition alone while
    // the first two spell out the whole sequence of applies.
    EXPECT_NE(Text(b.StyleSheet()).find(c.applies), std::string::npos) << Text(b.StyleSheet());
  }
}

TEST(XsltPage, ControlsShowTheirRowsValuesStatesAndTabOrder) {
  auto row = [](int n, const std::string& ok, const std::string& flag, int pick, const std::string& options) {
    const std::string r = std::to_string(n);
    // Row 0 gets tab index 0 and row 1 gets 10. An index fixed in the sheet from the first row
    // would show up as a wrong number in the second.
    const std::string tab = std::to_string(n * 10);
    return "<div class=\"rp_detail_" + r + "\" __kvband=\"detail\" row=\"" + r + "\">" +
           "<div id=\"ok_" + r + "\"><input type=\"checkbox\" name=\"ok_" + r + "\" value=\"" + ok + "\"" +
           (ok == "Y" ? " checked=\"checked\"" : "") + " tabindex=\"" + tab + "\"/></div>" +
           "<span id=\"flag_" + r + "\"><input type=\"checkbox\" name=\"flag_" + r + "\" value=\"" + flag + "\"/></span>" +
           "<div class=\"pick_" + r + "\"><input type=\"radio\" name=\"pick_" + r + "\" value=\"A\"" +
           (pick == 0 ? " checked=\"checked\"" : "") + "/>A<input type=\"radio\" name=\"pick_" + r +
           "\" value=\"it's\"" + (pick == 1 ? " checked=\"checked\"" : "") + "/>B</div>" +
           "<select name=\"kind_" + r + "\" tabindex=\"" + tab + "\">" + options + "</select></div>";
  };
  const std::string page =
      "<div id=\"rp\">" +
      row(0, "Y", "N", 0, "<option value=\"a\" selected=\"selected\">Alpha</option><option value=\"b\">Beta</option>") +
      row(1, "N", "", 1,
          "<option value=\"z\" selected=\"selected\" notinoption=\"true\">z</option><option value=\"a\">Alpha</option>"
          "<option value=\"b\">Beta</option>") +
      "</div>";
  RPXSLTBuilder b(Grid(2));
  // A box unchecked on the page shows checked for every other text, the
  // empty one too; a value that is not in the code table is shown by the
  // list's fallback option; every row keeps its tab index.
  auto expected = [](int n, const std::string& ok, bool okChecked, const std::string& flag, bool flagChecked,
                     int pick, const std::string& options) {
    // Mirrors the input row but takes the checked states as separate arguments, because the
    // transform derives them from the value: the empty flag of row 1 goes in unchecked and comes
    // out checked.
    const std::string r = std::to_string(n);
    const std::string tab = std::to_string(n * 10);
    return "<div class=\"rp_detail_" + r + "\"><div id=\"ok_" + r + "\"><input type=\"checkbox\" name=\"ok_" + r +
           "\" value=\"" + ok + "\" tabindex=\"" + tab + "\"" + (okChecked ? " checked=\"checked\"" : "") + "/></div>" +
           "<span id=\"flag_" + r + "\"><input type=\"checkbox\" name=\"flag_" + r + "\" value=\"" + flag + "\"" +
           (flagChecked ? " checked=\"checked\"" : "") + "/></span>" + "<div class=\"pick_" + r +
           "\"><input type=\"radio\" name=\"pick_" + r + "\" value=\"A\"" + (pick == 0 ? " checked=\"checked\"" : "") +
           "/>A<input type=\"radio\" name=\"pick_" + r + "\" value=\"it's\"" + (pick == 1 ? " checked=\"checked\"" : "") +
           "/>B</div>" + "<select name=\"kind_" + r + "\" tabindex=\"" + tab + "\">" + options + "</select></div>";
  };
  EXPECT_EQ(Walked(b, page),
            Canon("<div id=\"rp\">" +
                expected(0, "Y", true, "N", false, 0,
                         "<option value=\"a\" selected=\"selected\">Alpha</option><option value=\"b\">Beta</option>") +
                expected(1, "N", false, "", true, 1,
                         "<option value=\"a\">Alpha</option><option value=\"b\">Beta</option>"
                         "<option value=\"z\" selected=\"selected\">z</option>") +
                "</div>"));
  // The value z is missing from the code table, so its data element carries the notinoption
  // marker. The sheet uses it to add an option after the regular ones, which is why z moves from
  // first place on the page to last in the result.
  EXPECT_NE(Text(b.Data()).find("<detail row=\"1\"><ok>N</ok><flag/><pick>it's</pick><kind notinoption=\"true\">z</kind>"),
            std::string::npos)
      << Text(b.Data());
  const std::string sheet = Text(b.StyleSheet());
  // A value with an apostrophe cannot stand in a single-quoted XPath literal, so the builder uses
  // double quotes, which are saved as &quot; inside the attribute.
  EXPECT_NE(sheet.find("<xsl:if test=\"text()=&quot;it's&quot;\">"), std::string::npos) << sheet;
  // The string() call matters for the empty flag of row 1. It turns the missing text node into "",
  // which differs from 'N', so the box is checked. A bare text()!='N' would compare an empty node
  // set, and that is false in XPath.
  EXPECT_NE(sheet.find("<xsl:if test=\"string(text())!='N'\">"), std::string::npos) << sheet;
}

// No button is checked, so the walk finds no value for the group. It still has to write an empty
// pick element, since without a data element no template would run and the buttons would vanish
// from the page.
TEST(XsltPage, ARadioGroupWhoseValueIsNoneOfItsButtonsStillHasItsDataAndTemplate) {
  RPXSLTBuilder b(Grid(1));
  const std::string page =
      "<div id=\"rp\"><div class=\"rp_detail_0\" __kvband=\"detail\" row=\"0\"><div class=\"pick_0\">"
      "<input type=\"radio\" name=\"pick_0\" value=\"A\"/>A<input type=\"radio\" name=\"pick_0\" value=\"B\"/>"
      "<span>B</span></div></div></div>";
  // The expected page is the input with its two walk markers cut out: everything before "
  // __kvband", then everything after ' row="0"', which is 8 characters long.
  EXPECT_EQ(Walked(b, page), Canon(page.substr(0, page.find(" __kvband")) + page.substr(page.find(" row=\"0\"") + 8)));
  EXPECT_NE(Text(b.Data()).find("<detail row=\"0\"><pick/></detail>"), std::string::npos) << Text(b.Data());
}

TEST(XsltPage, LinksAndMarkupValuesComeFromTheData) {
  // The link value 12 stands in the middle of its address and 7 at the end of the other, so the
  // address is split once with a remainder and once without. The b element inside the image is
  // dropped on the way.
  const std::string page =
      "<div id=\"rp\"><div id=\"rp_header\">"
      "<div id=\"rp_link\"><a name=\"lnk\" href=\"show?id=12&amp;x=1\">12</a><img src=\"i.gif\"><b>k</b></img></div>"
      "<div id=\"rp_end\"><a name=\"end\" href=\"show?id=7\">7</a></div>"
      "<div id=\"rp_note\" valueishtml=\"1\"><b>bold</b> text</div>"
      "</div></div>";
  RPXSLTBuilder b(Grid(0));
  EXPECT_EQ(Walked(b, page),
            Canon("<div id=\"rp\"><div id=\"rp_header\">"
            "<div id=\"rp_link\"><a name=\"lnk\" href=\"show?id=12&amp;x=1\">12</a><img src=\"i.gif\"/></div>"
            "<div id=\"rp_end\"><a name=\"end\" href=\"show?id=7\">7</a></div>"
            "<div id=\"rp_note\"><b>bold</b> text</div>"
            "</div></div>"));
  // The note is marked as markup, so its b element enters the data as a node and not as escaped
  // text, and the transform can copy it back whole.
  EXPECT_NE(Text(b.Data()).find("<lnk>12</lnk><end>7</end><rp_note><b>bold</b> text</rp_note>"), std::string::npos)
      << Text(b.Data());
  // The 12 in the address equals the link's text, so the sheet replaces it with the data value and
  // keeps the parts around it fixed. Another row with the value 7 would then get show?id=7&x=1
  // from the same template.
  EXPECT_NE(Text(b.StyleSheet()).find("<xsl:attribute name=\"href\">show?id=<xsl:value-of select=\"text()\"/>&amp;x=1"
                                      "</xsl:attribute>"),
            std::string::npos);
}

// The page as the browser is to show it: without the walk's markers.
std::string Plain(const std::string& page) {
  // Each marker goes together with the blank before it, so ' row="0"' leaves no gap. The pattern
  // ends a value at the next double quote.
  return std::regex_replace(page, std::regex(" (row|__kvband|valueishtml)=\"[^\"]*\""), "");
}

// Pages whose sheets once failed to compile or collided: addresses with
// quotes and braces, the row slots of an N-up detail, links without a
// name. Each sheet compiles without a warning and gives the page back.
TEST(XsltPage, HostileAddressesNUpSlotsAndUnnamedLinksGiveThePageBack) {
  // Both kinds of quote in one address rule out a simple XPath literal, and the unbalanced braces
  // would break an attribute value template if they were written as they stand.
  const std::u16string hostile = u"ic'o\"n}{x.bmp";
  // Builds one detail that holds several report rows side by side. The detail is named after its
  // first row, while each slot's cells carry their own row number: detail(2, 2, "Cy", "Di") gives
  // rp_n_2 with Cy and rp_n_3 with Di, both under row 2.
  auto detail = [](int first, int perDetail, const std::string& a, const std::string& b) {
    std::string d = "<div class=\"rp_detail_" + std::to_string(first) + "\" __kvband=\"detail\" row=\"" +
                    std::to_string(first) + "\">";
    for (int k = 0; k < perDetail; ++k) {
      const std::string n = std::to_string(first + k);
      d += "<div class=\"rp_n_" + n + "\">" + (k ? b : a) + "</div><div class=\"rp_q_" + n + "\">" + n + "</div>";
    }
    return d + "</div>";
  };
  // The image sources refer to the sheet's variables. These braces must stay single so that the
  // transform fills in the address; the braces inside the inserted address are not evaluated
  // again.
  const std::string iconImages =
      "<div id=\"rp\"><div id=\"rp_groupheader1_0\" class=\"rp_band_1\" row=\"0\">"
      "<img id=\"rp_plusicon1_0\" src=\"{$plusicon}\"/><img id=\"rp_minusicon1_0\" src=\"{$minusicon}\"/>"
      "<div id=\"rp_g1_0\">East</div></div></div>";
  struct Case {
    const char* name;
    // The row count may leave the last detail short: 5 rows at 3 per detail put rows 0 to 2 in the
    // first detail and rows 3 and 4 in the second.
    std::int32_t processing, perDetail, rows;
    std::string page, shown;  // shown: what the transform gives, when not the plain page
  } cases[] = {
      // A tree's group header shows one of its two icons, by the named
      // template it calls.
      {"tree icons with quotes and braces", 8, 1, 1, iconImages,
       "<div id=\"rp\"><div class=\"rp_band_1\" id=\"rp_groupheader1_0\">"
       "<img id=\"rp_plusicon1_0\" src=\"ic'o&quot;n}{x.bmp\"/><div id=\"rp_g1_0\">East</div></div></div>"},
      {"two-up detail", 1, 2, 4,
       "<div id=\"rp\">" + detail(0, 2, "Ann", "Bob") + detail(2, 2, "Cy", "Di") + "</div>", ""},
      {"three-up detail, last one short", 1, 3, 5,
       "<div id=\"rp\">" + detail(0, 3, "Ann", "Bob") + detail(3, 2, "Cy", "Di") + "</div>", ""},
      {"links without a name", 1, 1, 2,
       "<div id=\"rp\"><div id=\"rp_header\"><div id=\"rp_home\"><a href=\"home.htm\">Home</a></div></div>"
       "<div class=\"rp_detail_0\" __kvband=\"detail\" row=\"0\"><div class=\"rp_l_0\"><a href=\"s?id=12&amp;k=1\">12</a>"
       "</div></div><div class=\"rp_detail_1\" __kvband=\"detail\" row=\"1\"><div class=\"rp_l_1\">"
       "<a href=\"s?id=7&amp;k=1\">7</a></div></div></div>",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RPXSLTPage p = Grid(c.rows);
    p.processing = c.processing;
    p.rowsPerDetail = c.perDetail;
    // Both icons get the same address, so in the tree case it is the image's id, rp_plusicon1_0,
    // that shows which of the two was chosen.
    p.plusIcon = p.minusIcon = hostile;
    p.styleSheetAddress = u"s\"he'et}.xsl?a=1&b=2";
    RPXSLTBuilder b(p);
    EXPECT_EQ(Walked(b, c.page), Canon(c.shown.empty() ? Plain(c.page) : c.shown)) << Text(b.StyleSheet());
    // The data's instruction still names the sheet, read back whole.
    const std::string data = Text(b.Data());
    // Searching backwards from position 0 makes this a test for a prefix. Inside the instruction
    // the double quote and the ampersand are written as entities, while the apostrophe and the
    // brace can stand as they are.
    EXPECT_EQ(data.rfind("<?xml-stylesheet type=\"text/xsl\" href=\"s&quot;he'et}.xsl?a=1&amp;b=2\"?>", 0), 0u) << data;
  }
}

TEST(XsltPage, TheForegroundLayerGoesToTheFragmentWithItsRowsResolved) {
  RPXSLTBuilder b(Grid(1));
  Page page(
      "<div id=\"rp\"><div id=\"rp_header\"><div id=\"rp_t\">x</div></div>"
      "<div id=\"rp_foreground\" class=\"fg\" row=\"5\"><div id=\"f_{@row+2}\" row=\"3\" title=\"{../@row+0}\">F</div></div>"
      "</div>");
  ASSERT_GE(b.Walk(page.Node().get()), 0);
  std::u16string fragment;
  ASSERT_EQ(b.GetFragmentText(&fragment), kvp::S_OK);
  // Both references use the row of the inner element, 3: the id becomes 3 + 2 = 5 and the title 3
  // + 0 = 3. The enclosing layer's row 5 is not used, even for the reference that starts with
  // "../". The row attributes themselves are removed.
  EXPECT_EQ(Narrow(fragment), Canon("<div id=\"rp_foreground\" class=\"fg\"><div id=\"f_5\" title=\"3\">F</div></div>"));
}

TEST(XsltPage, ATreePageNestsItsGroupsAndCollectsTheToggleIconsOfALevel) {
  // Writes the group headers and the detail of one row as siblings, the way a page lists them. Any
  // nesting in the data must therefore come from the walk.
  auto group = [](int row, const std::string& east, const std::string& ann, const std::string& value) {
    const std::string r = std::to_string(row);
    return "<div id=\"rp_groupheader1_" + r + "\" class=\"rp_band_1\" row=\"" + r + "\">" +
           "<img id=\"rp_plus1_" + r + "\" src=\"p.bmp\"/><img id=\"rp_minus1_" + r + "\" src=\"m.bmp\"/>" +
           "<img id=\"rp_clpsdicon1_" + r + "\" src=\"c.bmp\"/><img id=\"rp_expdicon1_" + r + "\" src=\"e.bmp\"/>" +
           "<div id=\"rp_g1_" + r + "\">" + east + "</div></div>" +
           "<div id=\"rp_groupheader2_" + r + "\" class=\"rp_band_2\" row=\"" + r + "\"><div id=\"rp_g2_" + r + "\">" +
           ann + "</div></div>" + "<div id=\"rp_detail_" + r + "\" class=\"rp_detail_" + r +
           "\" __kvband=\"detail\" row=\"" + r + "\"><div id=\"rp_v_" + r + "\">" + value + "</div></div>";
  };
  RPXSLTPage p = Grid(2);
  p.processing = 8;
  RPXSLTBuilder b(p);
  Page page("<div id=\"rp\">" + group(0, "East", "Ann", "5") + group(1, "West", "Bob", "7") + "</div>");
  ASSERT_GE(b.Walk(page.Node().get()), 0);
  // Each detail lies inside its level 2 group, which lies inside its level 1 group. The objects
  // get short names in the order they are first met, c1 to c3, and the second group reuses them
  // instead of counting on.
  EXPECT_EQ(Text(b.Data()),
            "<?xml-stylesheet type=\"text/xsl\" href=\"p.xsl\"?>\n<webRP>"
            "<band_1_1 row=\"0\"><c1>East</c1><band_2_2 row=\"0\"><c2>Ann</c2><detail row=\"0\"><c3>5</c3></detail>"
            "</band_2_2></band_1_1><band_1_1 row=\"1\"><c1>West</c1><band_2_2 row=\"1\"><c2>Bob</c2><detail row=\"1\">"
            "<c3>7</c3></detail></band_2_2></band_1_1></webRP>");
  const std::string sheet = Text(b.StyleSheet());
  // (The page's reader keeps attributes in name order.) The first row's
  // icons go to the named templates of level 1, placed
  // before the first group header's template, which calls one of them.
  EXPECT_NE(sheet.find("<xsl:template name=\"plus1\"><img id=\"rp_plus1_{@row}\" src=\"p.bmp\"/>"
                       "<img id=\"rp_clpsdicon1_{@row}\" src=\"c.bmp\"/></xsl:template>"
                       "<xsl:template name=\"minu1\"><img id=\"rp_minus1_{@row}\" src=\"m.bmp\"/>"
                       "<img id=\"rp_expdicon1_{@row}\" src=\"e.bmp\"/></xsl:template>"
                       "<xsl:template match=\"band_1_1\"><div class=\"rp_band_1\" id=\"rp_groupheader1_0\">"
                       "<xsl:call-template name=\"plus1\"/>"
                       "<xsl:apply-templates select=\"*[not(starts-with(name(),'band') or self::detail)]\"/>"),
            std::string::npos)
      << sheet;
  // The icons of the second row must not reach the sheet. The named templates write the row as
  // {@row}, so the first row's images already serve every group of the level.
  EXPECT_EQ(sheet.find("rp_plus1_1"), std::string::npos);
  EXPECT_NE(sheet.find("<xsl:template match=\"detail\"><xsl:variable name=\"pagerow\" select=\"@row\"/>"
                       "<div class=\"rp_detail_{@row}\" id=\"rp_detail_{@row}\">"),
            std::string::npos)
      << sheet;
}

// ---------------------------------------------------------------- documents and helpers

TEST(XsltBuilder, TheHeadsOfTheStyleSheetAndTheData) {
  RPXSLTPage p = Grid(0);
  p.processing = 8;
  p.minusIcon = u"m.bmp";
  p.plusIcon = u"p.bmp";
  RPXSLTBuilder tree(p);
  // The addresses stand in quotes inside select because select holds an expression; without them
  // m.bmp would be read as an element name. Without the tree setting, as below, neither variable
  // is written.
  EXPECT_EQ(Text(tree.StyleSheet()),
            "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
            "<xsl:variable name=\"minusicon\" select=\"'m.bmp'\"/><xsl:variable name=\"plusicon\" select=\"'p.bmp'\"/>"
            "</xsl:stylesheet>");
  p.processing = 1;
  p.olderDialect = 1;
  p.dataRootName = u"orders";
  RPXSLTBuilder old(p);
  EXPECT_EQ(Text(old.StyleSheet()),
            "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/TR/WD-xsl\"/>");
  EXPECT_EQ(Text(old.Data()), "<?xml-stylesheet type=\"text/xsl\" href=\"p.xsl\"?>\n<orders/>");
}

TEST(XsltBuilder, NumberedNamesShortNamesAndLiterals) {
  RPXSLTPage p = Grid(0);
  // Two rows per detail make 0 and 1 the slot numbers that count as in range, so total_0 and a_1
  // pass while emp_name_12 and a_7b do not.
  p.rowsPerDetail = 2;
  RPXSLTBuilder b(p);
  struct Case {
    std::u16string text;
    // The name is split at its last underscore, so emp_name_12 gives emp_name and 12. Text after
    // the digits is ignored, as in a_7b, but 00 does not count as a number. The prefix is filled
    // in even when no number follows, and is empty when there is no underscore.
    std::int32_t numbered;
    std::u16string prefix;
    std::int32_t number;
    bool inRange;
  } cases[] = {
      {u"emp_name_12", 1, u"emp_name", 12, false}, {u"total_0", 1, u"total", 0, true}, {u"a_1", 1, u"a", 1, true},
      {u"a_7b", 1, u"a", 7, false},                {u"a_00", 0, u"a", 0, false},       {u"a_x", 0, u"a", 0, false},
      {u"abc", 0, u"", 0, false},
  };
  for (const Case& c : cases) {
    std::u16string prefix;
    // Starts as true so that the cases expecting false prove that the parser writes the flag, also
    // when it finds no number.
    bool inRange = true;
    EXPECT_EQ(b.ParseNumberedName(c.text, &prefix, &inRange), c.numbered) << Narrow(c.text);
    EXPECT_EQ(Narrow(prefix), Narrow(c.prefix)) << Narrow(c.text);
    EXPECT_EQ(inRange, c.inRange) << Narrow(c.text);
    if (c.numbered) {
      EXPECT_EQ(b.NameNumber(), c.number) << Narrow(c.text);
    }
  }
  EXPECT_EQ(Narrow(b.GetShortElementName(u"x")), "c1");
  EXPECT_EQ(Narrow(b.GetShortElementName(u"y")), "c2");
  EXPECT_EQ(Narrow(b.GetShortElementName(u"z")), "c3");
  // Asking again for a known name returns its first number and uses up no new one; the data and
  // the sheet depend on that to agree on a name.
  EXPECT_EQ(Narrow(b.GetShortElementName(u"x")), "c1");
  EXPECT_EQ(Narrow(RPXSLTBuilder::Literal(u"ab")), "'ab'");
  EXPECT_EQ(Narrow(RPXSLTBuilder::Literal(u"it's")), "\"it's\"");
  // XPath 1.0 has no escape for quotes inside a literal. Text with both kinds is cut at the
  // apostrophe, and the apostrophe is passed to concat as a double-quoted piece of its own.
  EXPECT_EQ(Narrow(RPXSLTBuilder::Literal(u"say \"it's\"")), "concat('say \"it',\"'\",'s\"')");
}

TEST(XsltBuilder, RowOffsetsAndBraces) {
  RPXSLTBuilder b(Grid(0));
  Page page(
      "<r h=\"{emp.itemClicked({../@row+0},-1);}\"><e row=\"5\" a=\"x_{@row+2}\" b=\"{../@row+0}\" c=\"{x}.{y}\""
      " d=\"{$pagerow}\" f=\"a{x}\" g=\"{../@row+1}{@row+1}{@row+2}\"/>"
      "<e a=\"{@row+3}\"/></r>");
  RPNodePtr root;
  page.doc.GetRootElement(&root);
  RPNodePtr first = rpXMLFirstChild(root.get()), second = rpXMLNextSibling(first.get());
  // The element's own row 5 goes into the offsets: a becomes 5 + 2 = 7 and b becomes 5 + 0 = 5.
  // The second element has no row and counts as 0, so its a becomes 3. The row attribute is used
  // up by this step.
  ASSERT_EQ(b.ResolveRowOffsets(first.get()), kvp::S_OK);
  EXPECT_EQ(Narrow(b.RowText()), "5");
  ASSERT_EQ(b.ResolveRowOffsets(second.get()), kvp::S_OK);
  EXPECT_EQ(Narrow(b.RowText()), "0");
  // Braces are written as they stand, but for the data references in them,
  // which the transformation fills in (an event's row among them).
  ASSERT_EQ(b.EscapeBraces(root.get(), true), kvp::S_OK);
  // In h the outer braces are doubled and the inner row reference stays single, so for row 5 the
  // transform writes {emp.itemClicked(5,-1);}. The one call on the root also covers the elements
  // below it.
  EXPECT_EQ(Text(&page.doc),
            Canon("<r h=\"{{emp.itemClicked({../@row+0},-1);}}\"><e a=\"x_7\" b=\"5\" c=\"{{x}}.{{y}}\" d=\"{$pagerow}\""
                  " f=\"a{x}\" g=\"{../@row+1}6{@row+2}\"/><e a=\"3\"/></r>"));

}

TEST(XsltBuilder, TheLastPageIsPaddedAndTheLastDetailSplit) {
  struct Pad {
    std::int32_t pageSize, first, last, added;
  } pads[] = {{10, 20, 24, 5}, {10, 0, 4, 0}, {0, 20, 24, 0}};
  for (const Pad& c : pads) {
    RPXSLTPage p = Grid(25);
    p.pageSize = c.pageSize;
    RPXSLTBuilder b(p);
    // Sets the range a walk would have recorded, so that padding can be tested without a page.
    // Rows 20 to 24 fill 5 of 10 places and 5 are added; rows 0 to 4 of the 25 get none, nor does
    // page size 0.
    b.SetRowsWritten(c.first, c.last);
    ASSERT_EQ(b.PadLastPage(), kvp::S_OK);
    std::string expected = "<webRP>";
    // The added details repeat the last row's number. They sort next to that row and still meet a
    // row condition that ends at it.
    for (int i = 0; i < c.added; ++i) expected += "<detail row=\"" + std::to_string(c.last) + "\"/>";
    expected += c.added ? "</webRP>" : "";
    EXPECT_NE(Text(b.Data()).find(c.added ? expected : "<webRP/>"), std::string::npos) << Text(b.Data());
  }

  // The second slot's cells may be numbered 1 or 2 on input; after the split both come out with
  // the suffix 1.
  for (const char* lastSlot : {"1", "2"}) {
    RPXSLTPage p = Grid(3);
    p.rowsPerDetail = 2;
    RPXSLTBuilder b(p);
    const std::string k = lastSlot;
    Page data("<webRP><detail row=\"0\"><x_0>a</x_0><y_0>b</y_0><x_" + k + ">c</x_" + k + "><y_" + k + ">d</y_" + k +
              "><t gob=\"text\">T</t></detail><band_footer/></webRP>");
    RPNodePtr root, dataRoot;
    data.doc.GetRootElement(&root);
    b.Data()->GetRootElement(&dataRoot);
    for (RPNodePtr c = rpXMLFirstChild(root.get()); c; c = rpXMLNextSibling(c.get())) {
      RPNodePtr copy;
      // A node belongs to the document it was read into, so it is copied into the builder's data
      // document before being appended. The loop goes on along the untouched originals.
      ASSERT_GE(rpXhtmlCopy(b.Data(), c.get(), true, &copy), 0);
      rpXMLAppendChild(dataRoot.get(), copy.get());
    }
    ASSERT_EQ(b.SplitLastDetail(), kvp::S_OK);
    // The second slot moves to a detail of its own with row -1, placed right after the first and
    // before the footer. The cells numbered 0 and the unnumbered text stay where they were.
    EXPECT_NE(Text(b.Data()).find("<webRP><detail row=\"0\"><x_0>a</x_0><y_0>b</y_0><t gob=\"text\">T</t></detail>"
                                  "<detail row=\"-1\"><x_1>c</x_1><y_1>d</y_1></detail><band_footer/></webRP>"),
              std::string::npos)
        << Text(b.Data());
  }
}

TEST(PointerLists, NodesAreLinkedRemovedAndClearedUpToANullValue) {
  int a = 1, b = 2, c = 3;
  RPPtrList list;
  RPPtrList::Node* nb = list.AddTail(&b);
  RPPtrList::Node* na = list.AddHead(&a);
  // A null right neighbour means the end of the list, so the new node also has to become the tail.
  RPPtrList::Node* nc = list.InsertBetween(nb, nullptr, &c);
  ASSERT_EQ(list.Count(), 3);
  RPPtrListCursor cursor(&list);
  EXPECT_EQ(cursor.First(), &a);
  EXPECT_EQ(cursor.Next(), &b);
  EXPECT_EQ(cursor.Next(), &c);
  EXPECT_EQ(cursor.Next(), nullptr);
  EXPECT_EQ(cursor.Next(), nullptr);  // the cursor stays past the end
  // The removals take the head, then the tail, then the sole node left, so each way of updating
  // the two end pointers is covered. Unlinking null does nothing.
  list.Unlink(na);
  EXPECT_EQ(list.head, nb);
  list.Unlink(nc);
  EXPECT_EQ(list.tail, nb);
  list.Unlink(nb);
  EXPECT_EQ(list.head, nullptr);
  EXPECT_EQ(list.tail, nullptr);
  list.Unlink(nullptr);

  // Clearing stops right after a node whose value is null.
  list.AddTail(&a);
  list.AddTail(nullptr);
  list.AddTail(&b);
  list.AddTail(&c);
  list.Clear();
  // The nodes of a and of the null are gone, and b and c remain. The node of b is now the head, so
  // its link back must have been reset. With no null left, the next Clear empties the list.
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.head->value, &b);
  EXPECT_EQ(list.head->previous, nullptr);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
}

// The heap's count of blocks in use, read from the total line of its summary
// dump ("free  in-use  total ... VM size: n"); -1 when there is none. List
// nodes come from this heap, whose regions the leak sanitizer does not scan,
// so a lost node shows here only.
std::string* g_heapSummary = nullptr;
// The heap's log callback takes nothing but the line, so the destination has to be a global. The
// line break added here lets the reader below find where a line starts.
void KeepHeapLine(const char* line) { g_heapSummary->append(line).push_back('\n'); }
long HeapBlocksInUse() {
  std::string summary;
  g_heapSummary = &summary;
  KvHeap_log(nullptr, KeepHeapLine);
  KvHeap_dump(2);
  // The callback is removed before the pointer is reset and the local string goes away; a line
  // logged later would otherwise be written through a dead pointer.
  KvHeap_log(nullptr, nullptr);
  g_heapSummary = nullptr;
  const std::size_t total = summary.rfind(" VM size: ");
  if (total == std::string::npos) return -1;
  // Finds the start of the total line. If it is the first line, rfind gives npos and adding 1
  // wraps to 0, the start of the text.
  const std::size_t start = summary.rfind('\n', total) + 1;
  unsigned long free = 0, used = 0;
  return std::sscanf(summary.c_str() + start, "%lu %lu", &free, &used) == 2 ? static_cast<long>(used) : -1;
}

TEST(PointerLists, TheListsEndFreesTheNodesThatClearingLeaves) {
  int a = 1, b = 2, c = 3;
  struct Case {
    const char* name;
    std::initializer_list<void*> values;
    bool clearFirst;
    int leftByClear;  // nodes after one Clear
  };
  const Case cases[] = {
      {"null in the middle, destroyed", {&a, nullptr, &b, &c}, false, 2},
      {"null in the middle, cleared and destroyed", {&a, nullptr, &b, &c}, true, 2},
      {"null first", {nullptr, &a}, true, 1},
      {"two nulls", {&a, nullptr, &b, nullptr, &c}, true, 3},
      {"no null", {&a, &b}, true, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Counted before the list exists and compared after the inner block has destroyed it. The
    // difference is then exactly what the list failed to give back.
    const long before = HeapBlocksInUse();
    ASSERT_GE(before, 0);
    {
      RPPtrList list;
      for (void* v : k.values) ASSERT_NE(list.AddTail(v), nullptr);
      // A null value is a value like any other to counting and walking.
      EXPECT_EQ(list.Count(), static_cast<std::int32_t>(k.values.size()));
      RPPtrListCursor cursor(&list);
      int walked = cursor.First() == *k.values.begin() ? 1 : 0;
      // Steps by the expected values and not until null, because Next returns null both for a
      // stored null and past the end.
      for (auto v = k.values.begin() + 1; v != k.values.end(); ++v) walked += cursor.Next() == *v ? 1 : 0;
      EXPECT_EQ(walked, static_cast<int>(k.values.size()));
      EXPECT_EQ(cursor.Next(), nullptr);
      if (k.clearFirst) {
        list.Clear();
        EXPECT_EQ(list.Count(), k.leftByClear);
        EXPECT_EQ(list.Empty(), k.leftByClear == 0);
        if (list.head) { EXPECT_EQ(list.head->previous, nullptr); }
      }
    }
    // The destructor must free whatever Clear left behind. In the case with two nulls that is
    // three nodes, one of them again holding null, so a single further Clear would not be enough.
    EXPECT_EQ(HeapBlocksInUse(), before);
  }
}

}  // namespace
