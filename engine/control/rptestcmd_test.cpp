// The test command file on a report control window: Describe, Item and
// Save commands sent as private message 1362, their answers in the output
// file (read back by Python as a byte-order mark and UTF-16LE), and the
// save requests that reach the report's renderer.
#include "engine/control/rptestcmd.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/contracts/rpinterfaces.h"
#include "base/memory/kvstg.h"
#include "engine/api/window_fixture.h"
#include "engine/control/rpctrlwnd.h"
#include "engine/data/update/rprows.h"
#include "engine/definition/rprequest.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/instance/rpserviceif.h"
#include "platform/file/testing/scratch_folder.h"
#include "platform/kernel/kernel.h"
#include "platform/profile/profile.h"

namespace {

namespace usr = kvp::usr;
namespace fs = std::filesystem;

// Column 1 is text and column 2 a number; a_box is the object the Describe test asks about.
const std::u16string kReport =
    Def(u"table(column=(type=char(20) name=a dbname=\"t.a\") column=(type=number name=b dbname=\"t.b\") "
        u"retrieve=\"select a, b from t\")\n"
        u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"10\" width=\"40\" name=a_box)\n");

// The renderer records the save requests it is given.
struct Saved {
  std::u16string file;
  std::int32_t type;
  std::int32_t options;
};
// Stands in the report's renderer slot: each request is copied into a log owned by the test, and
// the fixed answer lets a test choose between a successful and a failing save.
class RecordingSaves : public IRPRenderService {
 public:
  explicit RecordingSaves(std::vector<Saved>* log, std::int32_t answer) : log_(log), answer_(answer) {}
  std::int32_t SaveAs(void* request) override {
    const auto* q = static_cast<const RPSaveAsBlock*>(request);
    log_->push_back({q->file, q->type, q->options});
    return answer_;
  }
  std::int32_t Import(std::int32_t, void*) override { return -1; }

 private:
  std::vector<Saved>* log_;
  std::int32_t answer_;
};

// Each test gets its own scratch folder for the command file, the answer and any expected text,
// plus a live report window with three rows, so commands take the same message path as those of a
// real tool.
class TestCommands : public ReportWindowTest {
 protected:
  void SetUp() override {
    ReportWindowTest::SetUp();
    dir_ = kvp::testing::make_scratch_folder("kvtestcmd-");
    ASSERT_FALSE(dir_.empty());
    // The command file lies in the folder of the system profile.
    kvp::profile::set_profile_file(kvp::text::from_utf8((dir_ / "win.ini").string()));
    ini_ = dir_ / "omqarpi.ini";
    out_ = dir_ / "answer.txt";
    char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
    r_ = rpCompile(kReport.c_str(), error, nullptr, 0);
    ASSERT_NE(r_, nullptr) << Ascii(error);
    window_ = static_cast<kvp::HWND>(rpCreateWindow(nullptr, u"", kvp::WS_CHILD, 0, 0, 200, 100, Parent(), 1, nullptr, r_));
    ASSERT_NE(window_, nullptr);
    made_.push_back(r_);
    for (const char16_t* a : {u"first", u"second", u"third"}) {
      const std::int32_t row = tblInsertRow(r_, 0, RP_BUFFER_PRIMARY, 0);
      // The insert returns a row counted from 1 and the setter counts from 0, hence row - 1.
      // Inserting at 0 appends, so "third" ends up as row 3.
      tblSetItemString(r_, row - 1, 1, a);
    }
  }
  void TearDown() override {
    kvp::profile::set_profile_file(u"");
    // The window and its report go before the folder that holds their files is removed.
    ReportWindowTest::TearDown();
    fs::remove_all(dir_);
  }
  // The command file: its text as lines, the output file added.
  void Commands(const std::string& text, bool output = true) {
    // The temporary stream is closed at the end of this statement, so the whole file is written
    // before a command is sent. The text must end with a newline, or the [Output] header would
    // join its last line.
    std::ofstream(ini_, std::ios::trunc) << text << (output ? "[Output]\nFilename=" + out_.string() + "\n" : "");
  }
  std::int32_t Send(std::int32_t command) {
    return static_cast<std::int32_t>(usr::send_message(window_, 1362, static_cast<kvp::WPARAM>(command), 0));
  }
  // Binary mode keeps the bytes as written; a file that is absent reads as an empty string.
  std::string Bytes() {
    std::ifstream in(out_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // Python reads the output: the mark FF FE, then UTF-16LE equal to the text.
  void ExpectPythonReads(const std::u16string& expected) {
    const fs::path want = dir_ / "expected.txt";
    // The expected text is stored as UTF-8 and decoded by Python, so the check does not depend on
    // the byte handling of the code under test.
    std::ofstream(want, std::ios::binary) << kvp::text::to_utf8(expected);
    const std::string command = "/usr/bin/python3 -c \"import sys; b=open(sys.argv[1],'rb').read(); "
                                "w=open(sys.argv[2],'rb').read().decode('utf-8'); "
                                "sys.exit(0 if b[:2]==b'\\xff\\xfe' and b[2:].decode('utf-16-le')==w else 1)\" '" +
                                out_.string() + "' '" + want.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << Bytes();
  }
  RPInstance* r_ = nullptr;
  kvp::HWND window_ = nullptr;
  fs::path dir_, ini_, out_;
};

TEST_F(TestCommands, DescribeAndItemAnswersAreWrittenAsUtf16WithAMark) {
  Commands("[Describe]\nCommand=a_box.name a_box.x\n");
  ASSERT_EQ(Send(1), 0);
  // The expected answer comes from the same request function, so this test proves the transport
  // through the files, not the content of Describe; the check for a non-empty text keeps two empty
  // answers from passing as equal.
  char16_t* describe = rpDescribeRequest(r_->report, u"a_box.name a_box.x");
  ASSERT_NE(describe, nullptr);
  const std::u16string expected(describe);
  kvstg_fee(r_->storage, describe);
  EXPECT_FALSE(expected.empty());
  ExpectPythonReads(expected);

  // The file is read afresh and the output made new.
  Commands("[Item]\nRow=3\nColumn=1\n");
  ASSERT_EQ(Send(2), 0);
  ExpectPythonReads(u"third");
  // Two bytes of mark and five characters of two bytes make 12: nothing of the longer Describe
  // answer is left, and no terminator is written.
  EXPECT_EQ(Bytes().size(), 2u + 2 * 5);

  // An unknown command and an empty Describe answer still write the mark.
  for (const char* text : {"[Describe]\nCommand=\" \"\n", "[Other]\n"}) {
    Commands(text);
    // The second character of the text picks the command: 'D' of [Describe] sends 1, anything else
    // sends 9, which no case handles. The quoted blank counts as a present Command, otherwise the
    // result would be -5.
    ASSERT_EQ(Send(text[1] == 'D' ? 1 : 9), 0) << text;
    EXPECT_EQ(Bytes(), std::string("\xFF\xFE", 2)) << text;
  }
}

TEST_F(TestCommands, MissingKeysAndFailingItemsAnswerTheirCodes) {
  // The result tells the stages apart: -5 for an absent item or request key, -1 for an absent file
  // name, and the engine's own code for an item it cannot deliver.
  struct Case {
    const char* text;
    bool output;
    std::int32_t command, result;
  } cases[] = {
      {"[Describe]\n", true, 1, -5},
      {"[Item]\nRow=1\n", true, 2, -5},
      {"[Item]\nColumn=1\n", true, 2, -5},
      {"[Save]\nType=1\n", true, 3, -1},
      {"[Item]\nRow=1\nColumn=1\n", false, 2, -1},
      {"[Item]\nRow=9\nColumn=1\n", true, 2, -1},  // the engine's code for a row that is not there
      {"[Item]\nRow=1\nColumn=7\n", true, 2, -2},
  };
  for (const Case& c : cases) {
    // Removed before each case, so the check below can only see a file made by this very command.
    fs::remove(out_);
    Commands(c.text, c.output);
    EXPECT_EQ(Send(c.command), c.result) << c.text;
    EXPECT_FALSE(fs::exists(out_)) << c.text;
  }
  // An output file that cannot be made.
  std::ofstream(ini_, std::ios::trunc) << "[Item]\nRow=1\nColumn=1\n[Output]\nFilename=" << (dir_ / "no" / "x").string()
                                       << "\n";
  // The folder "no" was never made, so opening the output fails although the item itself was read.
  EXPECT_EQ(Send(2), -1);
}

TEST_F(TestCommands, SavesGoToTheRendererWithTypeHeadersAndUnicode) {
  std::vector<Saved> saves;
  r_->report->services[static_cast<int>(RPServiceSlot::Renderer)] = new RecordingSaves(&saves, 1);
  const std::string file = (dir_ / "rows.txt").string();
  // The key holds the type less one: 1 with headings gives -(1 + 1) = -2, 2 without gives 3, and a
  // missing Type reads as 0 and gives 1.
  struct Case {
    const char* keys;
    std::int32_t type;
  } cases[] = {{"Type=0\n", 1}, {"Type=1\nHeadings=1\n", -2}, {"Type=2\nHeadings=0\n", 3}, {"", 1}};
  for (const Case& c : cases) {
    Commands("[Save]\nFilename=" + file + "\n" + c.keys);
    // The recorder answers 1, yet the command returns 0, the result of writing the answer file.
    EXPECT_EQ(Send(3), 0) << c.keys;
    EXPECT_EQ(Bytes(), std::string("\xFF\xFE", 2));
  }
  ASSERT_EQ(saves.size(), 4u);
  for (std::size_t i = 0; i < saves.size(); ++i) {
    EXPECT_EQ(saves[i].type, cases[i].type) << i;
    EXPECT_EQ(saves[i].options, 8);  // Unicode LE
    EXPECT_EQ(saves[i].file, kvp::text::from_utf8(file));
  }
  // The 8-bit form saves alike.
  EXPECT_EQ(rpTestSaveAs8Bit(window_, file.c_str(), 4, 1), 1);
  // 4 with headings gives -(4 + 1) = -5.
  EXPECT_EQ(saves.back().type, -5);
  EXPECT_EQ(rpTestSaveAs8Bit(window_, nullptr, 4, 1), -1);
  // The parent is a valid window but has no report instance, so the call ends before any save is
  // made.
  EXPECT_EQ(rpTestSaveAs8Bit(Parent(), file.c_str(), 4, 1), -1);

  // A failing save passes its result on and writes nothing.
  delete r_->report->services[static_cast<int>(RPServiceSlot::Renderer)];
  r_->report->services[static_cast<int>(RPServiceSlot::Renderer)] = new RecordingSaves(&saves, -9);
  // The successful saves above left an answer file, which would hide whether the failing one wrote
  // anything.
  fs::remove(out_);
  Commands("[Save]\nFilename=" + file + "\n");
  EXPECT_EQ(Send(3), -9);
  EXPECT_FALSE(fs::exists(out_));
}

TEST_F(TestCommands, WithoutARendererTheSaveFails) {
  Commands("[Save]\nFilename=" + (dir_ / "rows.txt").string() + "\n");
  // No recorder is installed here, and both file names are given, so the failure comes from the
  // save itself and not from a missing key.
  EXPECT_EQ(Send(3), -1);
  EXPECT_FALSE(fs::exists(out_));
}

TEST_F(TestCommands, TheItemTextIn8Bit) {
  // Row 2 is the second row inserted; the other three cases reach the blank through a zero row, a
  // zero column and a window without a report.
  struct Case {
    kvp::HWND window;
    std::int32_t row, column;
    const char* text;
  } cases[] = {{window_, 2, 1, "second"}, {window_, 0, 1, " "}, {window_, 1, 0, " "}, {Parent(), 1, 1, " "}};
  for (const Case& c : cases) {
    char* text = rpTestItemText8Bit(c.window, c.row, c.column);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, c.text);
    // The blank and the real text are both allocated with malloc, so one free() fits every case.
    std::free(text);
  }
}

}  // namespace
