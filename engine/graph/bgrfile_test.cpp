// A graph's data to and from files: rows of series, category and value
// imported from text, CSV and files chosen by extension, and the data
// saved as a table through the shared library's writers and read back.
#include "engine/graph/bgrfile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/graph/bgrtestgraph.h"
#include "engine/graph/bgroperations.h"
#include "platform/file/file.h"
#include "platform/ui/msgbox.h"
#include "platform/user/controls/controls.h"
#include "platform/user/dialog/dialog.h"
#include "platform/user/modal.h"
#include "base/contracts/values.h"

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

  // The clipboard is written without a file name.
  EXPECT_EQ(bgrSaveAs(g.g, nullptr, 15, 15, 2), 1);
}

// A save that fails part-way keeps the file it was to replace and leaves
// nothing beside it; one that succeeds replaces it, and a DIF file's title
// is the name it was saved as.
TEST(GraphSaveAs, AFailedSaveKeepsTheOldFileAndASuccessfulOneReplacesIt) {
  Graph g;
  g->CreateSeries(u"s1", 0);
  for (std::int32_t c = 1; c <= 3; ++c) {
    const double value = c;
    const OT_DATA_NODE v[2] = {{ot_word(u"c"), OT_STORE_POINTER, OT_STRING},
                               {ot_word(&value), OT_STORE_POINTER, OT_DOUBLE}};
    ASSERT_GE(bgrInsertItemScript(g.g, 1, 0, v, 2), 1);
  }
  const std::string folder = out_file("replaced");
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const struct {
    std::int32_t type;
    const char* file;
    std::string starts;  // the first bytes of a successful save
  } cases[] = {
      {2, "graph.txt", "s1\tc\t"},
      {3, "graph.csv", "s1,c,"},
      {4, "graph.slk", "ID;PKV\r\n"},
      {7, "graph.dif", "TABLE\r\n0,1\r\n\"" + folder + "/graph.dif\"\r\n"},
      {9, "graph.dbf", "\x03"},
      {11, "graph.xls", "\xD0\xCF\x11\xE0"},  // a compound file
  };
  const std::string old = "the old file's bytes\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = folder + "/" + c.file;
    { std::ofstream(path, std::ios::binary) << old; }
    // The first write moves half of its bytes, then the disk is full.
    kvp::file::set_io_hook([](kvp::HFILE, bool write, std::uint32_t n) -> std::optional<kvp::file::IoFault> {
      if (!write) return std::nullopt;
      return kvp::file::IoFault{n / 2, kvp::ERROR_DISK_FULL};
    });
    EXPECT_EQ(bgrSaveAs(g.g, wide(path).c_str(), c.type, 0, 2), -1);
    kvp::file::set_io_hook({});
    EXPECT_EQ(read_all(path), old);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()),
              &c - cases + 1);

    EXPECT_EQ(bgrSaveAs(g.g, wide(path).c_str(), c.type, 0, 2), 1);
    EXPECT_EQ(read_all(path).rfind(c.starts, 0), 0u) << read_all(path).substr(0, 40);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()),
              &c - cases + 1);
  }
  std::filesystem::remove_all(folder);
}

// What the Save Graph As dialog showed when it opened, and what a user
// then does in it: a type and an encoding by list position, the headings
// box clicked, a name typed and OK, or Cancel.
struct DialogUser {
  struct Choice {
    std::int32_t type = 1, encoding = 1;
    bool clickHeadings = false;
    std::u16string name;
    bool cancel = false;
  } choice;
  std::int32_t shownType = -1, shownEncoding = -1;
  bool shownHeadings = false, readOnlyShown = true;
  std::u16string caption;

  explicit DialogUser(Choice c) : choice(std::move(c)) {
    using namespace kvp;
    previous_ = usr::set_modal_responder(usr::ModalKind::CommonDialog, [this](usr::ModalKind, HWND w) {
      shownType = static_cast<std::int32_t>(usr::send_dlg_item_message(w, 1136, CB_GETCURSEL, 0, 0));
      shownEncoding = static_cast<std::int32_t>(usr::send_dlg_item_message(w, 2003, CB_GETCURSEL, 0, 0));
      shownHeadings = usr::is_dlg_button_checked(w, 2002) == BST_CHECKED;
      readOnlyShown = usr::is_window_visible(usr::get_dlg_item(w, 1040));
      caption = usr::get_window_text(w);
      if (choice.cancel) {
        usr::post_message(w, WM_COMMAND, make_wparam(IDCANCEL, BN_CLICKED), 0);
        return;
      }
      usr::send_dlg_item_message(w, 1136, CB_SETCURSEL, static_cast<WPARAM>(choice.type), 0);
      usr::send_message(w, WM_COMMAND, make_wparam(1136, CBN_SELCHANGE),
                        reinterpret_cast<LPARAM>(usr::get_dlg_item(w, 1136)));
      usr::send_dlg_item_message(w, 2003, CB_SETCURSEL, static_cast<WPARAM>(choice.encoding), 0);
      if (choice.clickHeadings) usr::send_dlg_item_message(w, 2002, BM_CLICK, 0, 0);
      usr::set_dlg_item_text(w, 1152, choice.name.c_str());
      usr::post_message(w, WM_COMMAND, make_wparam(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(usr::get_dlg_item(w, IDOK)));
    });
  }
  ~DialogUser() { kvp::usr::set_modal_responder(kvp::usr::ModalKind::CommonDialog, previous_); }
  kvp::usr::ModalResponder previous_;
};

// The dialog opens on Text and Unicode LE with the headings box as the
// request says; the chosen type follows the list's position (the two
// Excel12 forms give 16 and 17), the encoding its code, the headings the box.
TEST(SaveGraphAsDialog, TheChoiceOfTypeEncodingAndHeadingsGoesBackIntoTheRequest) {
  kvstg_context* storage = kvstg_begin(0);
  struct Case {
    std::int32_t position, encoding;
    bool headersIn, click;
    std::int32_t type, code, headersOut;
  } cases[] = {
      {2, 3, false, true, 3, 4, 1},   // CSV, UTF8, the box checked
      {11, 0, true, true, 12, 2, 0},  // XML, ANSI/DBCS, the box cleared
      {13, 2, true, false, 16, 9, 1},
      {14, 1, false, false, 17, 8, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    DialogUser user({c.position, c.encoding, c.click, wide(out_file("chosen.dat"))});
    BGRSaveRequest r{storage, nullptr, {}, 0, c.headersIn ? 1 : 0, 0};
    ASSERT_EQ(BGRSaveAsDialog(nullptr, &r, 1500, 1501), 0);
    EXPECT_EQ(user.shownType, 1) << "Text";
    EXPECT_EQ(user.shownEncoding, 1) << "Unicode LE";
    EXPECT_EQ(user.shownHeadings, c.headersIn);
    EXPECT_FALSE(user.readOnlyShown);
    EXPECT_EQ(user.caption, u"Save Graph Data As");
    EXPECT_EQ(r.type, c.type);
    EXPECT_EQ(r.encoding, c.code);
    EXPECT_EQ(r.headers, c.headersOut);
    EXPECT_EQ(std::u16string(r.file), wide(out_file("chosen.dat")));
  }
  // Cancel leaves the request as it was.
  DialogUser cancel({.name = {}, .cancel = true});
  BGRSaveRequest r{storage, nullptr, {u'x'}, 5, 1, 9};
  EXPECT_EQ(BGRSaveAsDialog(nullptr, &r, 1500, 1501), -1);
  EXPECT_EQ(std::u16string(r.file), u"x");
  EXPECT_EQ(r.type, 5);
  EXPECT_EQ(r.encoding, 9);
  EXPECT_EQ(BGRSaveAsDialog(nullptr, &r, 1500, 77), -5) << "no list string";
  EXPECT_EQ(BGRSaveAsDialog(nullptr, &r, 77, 1501), -4) << "no title string";
  kvstg_end(storage);
}

// A save without a file name asks for one, and saves as the dialog says;
// a cancelled dialog saves nothing.
TEST(SaveGraphAsDialog, ASaveWithoutANameWritesTheFileTheUserChose) {
  Graph g;
  g->CreateSeries(u"s1", 0);
  const double value = 5;
  const OT_DATA_NODE v[2] = {{ot_word(u"c1"), OT_STORE_POINTER, OT_STRING}, {ot_word(&value), OT_STORE_POINTER, OT_DOUBLE}};
  ASSERT_GE(bgrInsertItemScript(g.g, 1, 0, v, 2), 1);
  g->axes[BGR_AXIS_VALUE]->label->SetText(u"Sales");
  const std::string file = out_file("chosen.csv");
  std::remove(file.c_str());
  {
    DialogUser cancel({.name = {}, .cancel = true});
    EXPECT_EQ(bgrSaveAs(g.g, u"", 2, 2, 2), 1);
    EXPECT_FALSE(std::ifstream(file).good());
  }
  DialogUser user({2, 3, true, wide(file)});
  ASSERT_EQ(bgrSaveAs(g.g, nullptr, 2, 2, 2), 1);
  const std::string text = read_all(file);
  EXPECT_EQ(text.rfind("\xEF\xBB\xBF", 0), 0u) << "UTF-8 with its mark\n" << text;
  EXPECT_NE(text.find("Sales"), std::string::npos) << "the headings\n" << text;
  EXPECT_NE(text.find("s1,c1,5"), std::string::npos) << text;
}

}  // namespace
