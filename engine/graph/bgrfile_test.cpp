// A graph's data to and from files: rows of series, category and value
// imported from text, CSV and files chosen by extension, and the data
// saved as a table through the shared library's writers and read back.
#include "engine/graph/bgrfile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "engine/graph/bgrtestgraph.h"
#include "engine/hostbuild/bgrseams.h"
#include "vm/values/ottools.h"

namespace {

using Graph = BGRTestGraph;

std::u16string text_of(BGRValue* v) {
  const char16_t* t = nullptr;
  return v && v->GetText(&t) == 0 && t ? std::u16string(t) : u"";
}

std::string out_file(const std::string& name) { return std::string(KV_GRAPH_OUT) + "/" + name; }
std::u16string wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }
std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

BGRImportRequest request(const char16_t* source, std::int16_t flags, std::int32_t first = 1, std::int32_t last = -1,
                         std::int16_t column = -1) {
  return BGRImportRequest{source, flags, first, last, column, -1, -1};
}

TEST(GraphImport, RowsBecomeItemsOfTheirSeries) {
  Graph g;
  ASSERT_EQ(g->CreateSeries(u"existing", 0), 1);
  BGRImportRequest r = request(u"north\tQ1\t10\r\nnorth\tQ2\t20\r\nsouth\tQ1\t5\r\n", 0x0102);
  ASSERT_EQ(bgrImport(g.g, &r), 3);
  EXPECT_EQ(r.engine1, 3) << "the end column";
  EXPECT_EQ(r.engine2, 1) << "the destination column";
  ASSERT_EQ(g->SeriesCount(), 3);
  EXPECT_EQ(std::u16string(g->Series(2)->Name()), u"north") << "a new series goes to the end";
  EXPECT_EQ(std::u16string(g->Series(3)->Name()), u"south");
  EXPECT_EQ(g->categories->Count(), 2);
  EXPECT_EQ(bgrItemNumber(g.g, 2, 2, 1), 20.0);
  EXPECT_EQ(bgrItemNumber(g.g, 3, 1, 1), 5.0);
  EXPECT_EQ(text_of(g->categories->Get(1)), u"Q1");

  // Rows 2 to 2 only, from the second column: the first is skipped.
  Graph part;
  BGRImportRequest rows = request(u"x\ta\tc1\t1\r\nx\tb\tc2\t2\r\nx\tc\tc3\t3\r\n", 0x0102, 2, 2, 2);
  ASSERT_EQ(bgrImport(part.g, &rows), 1);
  EXPECT_EQ(rows.engine1, 4);
  ASSERT_EQ(part->SeriesCount(), 1);
  EXPECT_EQ(std::u16string(part->Series(1)->Name()), u"b");
  EXPECT_EQ(bgrItemNumber(part.g, 1, 1, 1), 2.0);
}

TEST(GraphImport, TheFormatAndTheFailures) {
  const std::string csv = out_file("graph_import.CSV");
  std::ofstream(csv, std::ios::binary) << "east,Q3,7\r\n";
  const std::u16string csvName = wide(csv), datName = wide(out_file("graph_import.dat"));
  struct Case {
    const char* what;
    const char16_t* source;
    std::int16_t flags;
    bool scatter;
    std::int32_t result;
  } cases[] = {
      {"a CSV text", u"a,Q1,1\r\nb,Q1,2\r\n", 0x0802, false, 2},
      {"an XML text", u"<rows><r><s>a</s><c>Q1</c><v>1</v></r><r><s>b</s><c>Q1</c><v>2</v></r></rows>", 0x0402, false, 2},
      {"an XML text that does not parse", u"<rows><r><s>a</s>", 0x0402, false, -11},
      {"a CSV file by its upper-case extension", csvName.c_str(), 0x0004, false, 1},
      {"another extension", datName.c_str(), 0x0004, false, -8},
      {"an import type not supported", u"a\tQ1\t1", 0x0080, false, -3},
      {"a value that is no number", u"a\tQ1\tmany", 0x0102, false, -2},
      {"a text category in a scatter graph", u"a\tQ1\t1", 0x0102, true, -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Graph g;
    if (c.scatter) {
      ASSERT_GE(g->SetGraphType(13), 0);
    }
    BGRImportRequest r = request(c.source, c.flags);
    EXPECT_EQ(bgrImport(g.g, &r), c.result);
  }
  // The graph operations in force import through the same code.
  Graph g;
  BGRImportRequest r = request(u"a\tQ1\t4", 0x0102);
  EXPECT_EQ(kvengine::bgr::ops().Import(g.g, &r), 1);
}

TEST(GraphSaveAs, OneRowPerItemThatIsNotNull) {
  Graph g;
  for (const char16_t* s : {u"s1", u"s2", u"s3"}) g->CreateSeries(s, 0);
  for (std::int32_t s = 1; s <= 3; ++s)
    for (std::int32_t c = 1; c <= 5; ++c) {
      const std::u16string category = u"c" + std::u16string(1, static_cast<char16_t>(u'0' + c));
      const double value = 10.0 * s + c;
      const OT_DATA_NODE v[2] = {{ot_word(category.c_str()), OT_STORE_POINTER, OT_STRING},
                                 {ot_word(&value), OT_STORE_POINTER, OT_DOUBLE}};
      ASSERT_GE(bgrInsertItemScript(g.g, s, 0, v, 2), 1);
    }
  g->axes[BGR_AXIS_SERIES]->label->SetText(u"Region");
  g->axes[BGR_AXIS_CATEGORY]->label->SetText(u"Quarter");
  g->axes[BGR_AXIS_VALUE]->label->SetText(u"Sales");

  const std::string all = out_file("graph_save.csv");
  const std::u16string allName = wide(all);
  ASSERT_EQ(bgrSaveAs(g.g, allName.c_str(), 3, static_cast<std::int16_t>(0x8003), 4), 1);
  std::string text = read_all(all);
  std::size_t lines = 0;
  for (char ch : text) lines += ch == '\n';
  EXPECT_EQ(lines, 16u) << "the headings and 15 rows\n" << text;
  EXPECT_EQ(text.rfind("\xEF\xBB\xBFRegion,Quarter,Sales\r\n", 0), 0u) << "UTF-8 with its mark\n" << text;
  EXPECT_NE(text.find("s2,c4,24"), std::string::npos) << text;

  // A null item is left out; without headings there is no first line.
  ASSERT_EQ(bgrMakeItemNull(g.g, 1, 2), 0);
  ASSERT_EQ(bgrSaveAs(g.g, allName.c_str(), 3, 3, 4), 1);
  text = read_all(all);
  lines = 0;
  for (char ch : text) lines += ch == '\n';
  EXPECT_EQ(lines, 14u) << text;
  EXPECT_EQ(text.find("Region"), std::string::npos);
  EXPECT_EQ(text.find("s1,c2,"), std::string::npos);

  // Without a file name only the clipboard is written.
  EXPECT_EQ(bgrSaveAs(g.g, u"", 2, 2, 2), -1);
  EXPECT_EQ(bgrSaveAs(g.g, nullptr, 15, 15, 2), 1);
}

}  // namespace
