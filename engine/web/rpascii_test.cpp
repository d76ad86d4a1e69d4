// The plain-text layout: a report saved as text lines of quoted fields, its
// columns built from the objects' places, through the report's renderer as
// the engine's interfaces reach it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "engine/api/apiseams.h"
#include "engine/api/rpflat.h"
#include "engine/data/update/rprows.h"
#include "engine/saveas/saveas_fixture.h"
#include "engine/web/rpasciilayout.h"

namespace {

// Pixels: a header of two rows (A and C, then a text centred over the first
// column's right edge), a detail band of two columns with a gap between
// them and two objects that take no column (hidden, no width), a summary
// text over the gap and a footer of two texts that share the first column.
const std::u16string kLayout =
    u"rowpane(units=1)\n"
    u"table(column=(type=char(20) name=a dbname=\"t.a\") column=(type=char(20) name=b dbname=\"t.b\") "
    u"column=(type=char(20) name=c dbname=\"t.c\"))\n"
    u"header(height=40) detail(height=20) summary(height=20) footer(height=20)\n"
    u"text(band=header x=\"0\" y=\"0\" height=\"16\" width=\"96\" text=\"A\" name=a_t)\n"
    u"text(band=header x=\"192\" y=\"0\" height=\"16\" width=\"96\" text=\"C\" name=c_t)\n"
    u"text(band=header x=\"48\" y=\"20\" height=\"16\" width=\"96\" text=\"Mid\" name=mid_t)\n"
    u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"16\" width=\"96\" name=a)\n"
    u"column(band=detail id=2 x=\"96\" y=\"0\" height=\"16\" width=\"96\" visible=\"0\" name=b)\n"
    u"compute(band=detail x=\"120\" y=\"0\" height=\"16\" width=\"0\" expression=\"'none'\" name=nothing)\n"
    u"column(band=detail id=3 x=\"192\" y=\"0\" height=\"16\" width=\"96\" name=c)\n"
    u"text(band=summary x=\"96\" y=\"0\" height=\"16\" width=\"96\" text=\"B\" name=b_t)\n"
    u"text(band=footer x=\"0\" y=\"0\" height=\"16\" width=\"48\" text=\"L\" name=l_t)\n"
    u"text(band=footer x=\"48\" y=\"0\" height=\"16\" width=\"48\" text=\"R\" name=r_t)\n";

class PlainText : public SaveAsReportTest {
 protected:
  RPInstance* Report() {
    RPInstance* r = Store(Def(kLayout));
    if (!r) return nullptr;
    const char16_t* rows[][3] = {{u"p\r\nq", u"hidden", u"z1"}, {u"x2", u"hidden", u"z2"}};
    for (const auto& row : rows) {
      const std::int32_t n = tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0);
      EXPECT_GT(n, 0);
      for (int c = 0; c < 3; ++c) tblSetItemString(r, n - 1, c + 1, row[c]);
    }
    return r;
  }
  std::u16string Path(const char* name) const { return kvp::text::from_utf8(std::string("C:\\") + name); }
};

TEST_F(PlainText, BandsBecomeLinesOfQuotedFieldsInTheColumnsOfTheirObjects) {
  RPInstance* r = Report();
  ASSERT_NE(r, nullptr);
  struct Case {
    const char* file;
    const char16_t *separator, *quote, *lineEnd;
    std::int32_t keepLineBreaks;
    std::string text;
  } cases[] = {
      // Outer bands write their gaps as empty fields, detail rows do not; a
      // line break in a field becomes a blank.
      {"quoted.txt", u",", u"\"", u"\n", 0,
       "\"A\",\"\",\"C\",\n"
       "\"Mid\",\"\",\"\",\n"
       "\"p q\",\"z1\",\n"
       "\"x2\",\"z2\",\n"
       "\"\",\"B\",\n"
       "\"L\",\"R\",\n"},
      {"kept.txt", u"\t", nullptr, u"\r\n", 1,
       "A\t\tC\t\r\n"
       "Mid\t\t\t\r\n"
       "p\r\nq\tz1\t\r\n"
       "x2\tz2\t\r\n"
       "\tB\t\r\n"
       "L\tR\t\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(rpSaveAsFormattedText(r, Path(c.file).c_str(), c.separator, c.quote, c.lineEnd, c.keepLineBreaks, 2), 1);
    EXPECT_EQ(Read(c.file), c.text);
  }
}

TEST_F(PlainText, TheReportsInterfacesWriteThroughItsRendererInTheirEncodings) {
  RPInstance* r = Report();
  ASSERT_NE(r, nullptr);
  // 8-bit text from the flat export, UTF-8 with its mark from the semantic
  // interface's seam.
  EXPECT_EQ(rpFlatRenderer().saveAsAscii(r->report, Path("ascii.txt").c_str(), u",", u"'", u"\n", 0), 1);
  EXPECT_EQ(Read("ascii.txt").substr(0, 12), "'A','','C',\n");
  EXPECT_EQ(rpApiSeams().SaveAsFormattedText(r->report, Path("utf8.txt").c_str(), 4, u",", u"'", u"\n", 0), 1);
  EXPECT_EQ(Read("utf8.txt").substr(0, 15), "\xEF\xBB\xBF'A','','C',\n");
  // A file that cannot be made is a failure and leaves nothing behind.
  EXPECT_EQ(rpApiSeams().SaveAsFormattedText(r->report, Path("missing\\folder\\x.txt").c_str(), 2, u",", u"'",
                                             u"\n", 0),
            -1);
  EXPECT_FALSE(Exists("missing/folder/x.txt"));
}


// A field holding the quote text has it doubled, so that a reader of
// quoted fields reads every field back as it was, whatever it holds.
TEST_F(PlainText, AQuoteInAFieldIsDoubledAndTheFileReadsBackFieldForField) {
  RPInstance* r = Store(Def(kLayout));
  ASSERT_NE(r, nullptr);
  const char16_t* rows[][3] = {{u"</script><script>window.__pw=1</script>", u"", u"\"><img src=x onerror=window.__pw=1>"},
                               {u"javascript:window.__pw=1", u"", u"say \"hi\", \"\"ok"}};
  for (const auto& row : rows) {
    const std::int32_t n = tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0);
    ASSERT_GT(n, 0);
    for (int c = 0; c < 3; ++c) tblSetItemString(r, n - 1, c + 1, row[c]);
  }
  ASSERT_EQ(rpSaveAsFormattedText(r, Path("fields.csv").c_str(), u",", u"\"", u"\n", 0, 2), 1);
  std::string out;
  const std::string command = "/usr/bin/python3 -c \"import csv, json, sys; "
                              "print(json.dumps(list(csv.reader(open(sys.argv[1], newline='')))))\" " +
                              drive_.host() + "/fields.csv";
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char line[4096];
    while (std::fgets(line, sizeof line, p)) out += line;
    EXPECT_EQ(::pclose(p), 0);
  }
  // Each line ends in a separator: an empty last field.
  EXPECT_EQ(out,
            "[[\"A\", \"\", \"C\", \"\"], [\"Mid\", \"\", \"\", \"\"], "
            "[\"</script><script>window.__pw=1</script>\", \"\\\"><img src=x onerror=window.__pw=1>\", \"\"], "
            "[\"javascript:window.__pw=1\", \"say \\\"hi\\\", \\\"\\\"ok\", \"\"], "
            "[\"\", \"B\", \"\"], [\"L\", \"R\", \"\"]]\n")
      << Read("fields.csv");
}

}  // namespace
