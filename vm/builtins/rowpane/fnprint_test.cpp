// The print-job built-ins on the PDF printer: lines, tab positions, the
// cursor, widths, job numbers that name no job, the printer built-ins and
// the print restriction.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "base/print/printers.h"
#include "base/print/testing/pdf_testing.h"
#include "platform/gdi/gdi.h"
#include "platform/print/spooler.h"
#include "platform/user/paint.h"
#include "platform/profile/profile.h"
#include "vm/builtins/rowpane/fnprint.h"
#include "vm/builtins/testing/rp_testing.h"
#include "vm/interp/rtcall_testing.h"
#include "vm/interp/rtengine.h"

namespace {

namespace fs = std::filesystem;
using namespace rptest;

// The last call to reach the installed print broadcast, and how many have come in since SetUp.
struct Broadcast {
  std::uint32_t classId = 0, message = 0;
  int count = 0;
};
// At namespace scope because PrintBroadcast is a plain function pointer: the lambda that fills
// this can capture nothing, the fixture included.
Broadcast g_broadcast;

// Gives each test a temporary directory with its own profile file, in which the one printer,
// Office, has job.pdf as its output. A test prints through the built-ins, closes the job and then
// reads that file back.
class PrintJobs : public RpTest {
 protected:
  void SetUp() override {
    RpTest::SetUp();
    // mkdtemp writes the chosen name over the six X's in place, so it needs a writable string, and
    // dir_ can be taken from it only afterwards.
    std::string tmpl = (fs::temp_directory_path() / "kvprintjobs-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    pdf_ = dir_ / "job.pdf";
    // Must come before the two writes below, which go to whichever profile file is set at the
    // time.
    kvp::profile::set_profile_file(pdf_testing::U16(dir_ / "win.ini"));
    // Driver and port, the port being the path of the PDF. The device entry puts the printer's
    // name in front: "Office,winspool,<path>".
    const std::u16string entry = u"winspool," + pdf_testing::U16(pdf_);
    kvp::profile::write_profile_string(u"devices", u"Office", entry.c_str());
    kvp::profile::write_profile_string(u"windows", u"device", (u"Office," + entry).c_str());
    PRP_SetPrinterAsIs(u"");
    PRP_SetDevMode(nullptr);
    kvp::print::clear_job_log();
    g_broadcast = {};
    previousBroadcast_ = kvvm::rp::install_print_broadcast(
        [](ob_this*, std::uint32_t c, std::uint32_t m, std::uintptr_t, std::intptr_t) {
          // The old count is read before the assignment, so the count adds up while class and
          // message are those of the latest call.
          g_broadcast = {c, m, g_broadcast.count + 1};
        });
  }
  void TearDown() override {
    kvvm::rp::install_print_broadcast(previousBroadcast_);
    kvp::profile::set_profile_file(u"");
    fs::remove_all(dir_);
    RpTest::TearDown();
  }
  // Starts a job and returns its number. The checks are EXPECTs, so after a failed open the test
  // still goes on with whatever number came back.
  std::int32_t open() {
    call(&fnPrintOpen, {str(u"Lines")});
    EXPECT_FALSE(is_null());
    EXPECT_GT(long_value(), 0);
    return long_value();
  }
  // For calls that must leave one non-null integer result. Calls that expect null, a string, a
  // pending exception or a receiver use call or call_on directly.
  std::int16_t run(fntest::Handler h, std::vector<OT_DATA_NODE> args) {
    EXPECT_EQ(call(h, std::move(args)), 1);
    EXPECT_FALSE(is_null());
    return int_value();
  }
  // The page's lines as laid out, blank ones left out.
  std::vector<std::string> lines() const {
    const pdf_testing::Printed printed = pdf_testing::ReadPdf(pdf_, false);
    std::vector<std::string> out;
    if (printed.texts.empty()) return out;
    std::string line;
    // The added newline flushes a last line that has none of its own. Leading blanks stay, since
    // the tests compare columns: "  abc  " becomes "  abc".
    for (char c : printed.texts[0] + "\n") {
      if (c != '\n') {
        if (c != '\f') line += c;
        continue;
      }
      while (!line.empty() && line.back() == ' ') line.pop_back();
      if (!line.empty()) out.push_back(line);
      line.clear();
    }
    return out;
  }

  fs::path dir_, pdf_;
  kvvm::rp::PrintBroadcast previousBroadcast_ = nullptr;
};

TEST_F(PrintJobs, LinesTabPositionsAndTheCursor) {
  const std::int32_t job = open();
  EXPECT_EQ(run(&fnPrint, {lng(job), str(u"abc")}), 1);
  EXPECT_EQ(run(&fnPrintX, {lng(job)}), 0) << "the line ended";
  const std::int16_t lineHeight = run(&fnPrintY, {lng(job)});
  EXPECT_GT(lineHeight, 0);
  // A tab position after the text keeps the line open: x moves to 2000 and y stays where it was.
  EXPECT_EQ(run(&fnPrint, {lng(job), str(u"def"), i16(2000)}), 1);
  EXPECT_EQ(run(&fnPrintX, {lng(job)}), 2000) << "the line goes on at the tab position";
  EXPECT_EQ(run(&fnPrintY, {lng(job)}), lineHeight);
  EXPECT_EQ(run(&fnPrint, {lng(job), str(u"ghi")}), 1);
  // A number before the text is where it starts, and with none after it the line ends.
  EXPECT_EQ(run(&fnPrint, {lng(job), i16(500), str(u"xyz")}), 1);
  EXPECT_EQ(run(&fnPrintX, {lng(job)}), 0);
  // Four Print calls but three ended lines, as def and ghi share one.
  EXPECT_EQ(run(&fnPrintY, {lng(job)}), 3 * lineHeight);
  // A width beyond what an integer result holds.
  EXPECT_EQ(run(&fnPrintWidth, {lng(job), str(std::u16string(5000, u'W').c_str())}), -1);
  EXPECT_GT(run(&fnPrintWidth, {lng(job), str(u"W")}), 0);
  EXPECT_EQ(run(&fnPrintClose, {lng(job)}), 1);
  EXPECT_EQ(run(&fnPrintClose, {lng(job)}), -1) << "the number names no job any more";

  const std::vector<std::string> printed = lines();
  ASSERT_EQ(printed.size(), 3u) << pdf_testing::ReadPdf(pdf_, false).texts.size();
  // Also fails when abc is missing: lines() keeps no blank line, so the left side is never npos.
  EXPECT_EQ(printed[0].find_first_not_of(' '), printed[0].find("abc"));
  const std::size_t def = printed[1].find("def"), ghi = printed[1].find("ghi");
  ASSERT_NE(def, std::string::npos);
  ASSERT_NE(ghi, std::string::npos) << "ghi follows on the line that def began";
  // def fills three columns, so this asks for at least four more between it and ghi.
  EXPECT_GT(ghi, def + 6) << printed[1];
  const std::size_t xyz = printed[2].find("xyz");
  ASSERT_NE(xyz, std::string::npos);
  EXPECT_GT(xyz, printed[0].find("abc")) << "it starts at x 500";
  EXPECT_LT(xyz, ghi);
}

// What each built-in answers for an unknown job differs: Print and PrintPage report 1, the cursor,
// width, font and text calls 0, closing, drawing and defining a font -1.
TEST_F(PrintJobs, ANumberThatNamesNoJob) {
  const OT_DATA_NODE none = lng(424242);
  struct Case {
    fntest::Handler handler;
    std::vector<OT_DATA_NODE> args;
    std::int16_t result;
  } cases[] = {
      {&fnPrintPage, {none}, 1},
      {&fnPrint, {none, str(u"abc")}, 1},
      {&fnPrintText, {none, str(u"abc"), i16(10), i16(10)}, 0},
      {&fnPrintX, {none}, 0},
      {&fnPrintY, {none}, 0},
      {&fnPrintSetFont, {none, i16(1)}, 0},
      {&fnPrintWidth, {none, str(u"abc")}, 0},
      {&fnPrintClose, {none}, -1},
      {&fnPrintLine, {none, i16(0), i16(0), i16(100), i16(100), i16(10)}, -1},
      {&fnPrintRect, {none, i16(0), i16(0), i16(100), i16(100), i16(10)}, -1},
      {&fnPrintDefineFont,
       {none, i16(1), str(u"Arial"), i16(12), i16(400), i16(0), i16(0), boolean(false), boolean(false)},
       -1},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.handler, c.args), c.result);
  // A raw memory handle is no job number either.
  const std::int32_t job = open();
  EXPECT_EQ(run(&fnPrintX, {lng(job + 1)}), 0);
  EXPECT_EQ(run(&fnPrintCancel, {lng(job)}), 1);
  // A count of 1 also shows that no call in the table above, PrintClose included, sent a
  // broadcast.
  EXPECT_EQ(g_broadcast.count, 1);
  EXPECT_EQ(g_broadcast.classId, 0x408Au) << "every Rowpane control of the task";
  EXPECT_EQ(g_broadcast.message, 1351u);
  EXPECT_EQ(run(&fnPrintCancel, {lng(job)}), -1);
  EXPECT_EQ(g_broadcast.count, 2) << "the controls hear it whatever the job";
  // A null job number gives a null result, not the 0 of an unknown one.
  call(&fnPrintX, {null(OT_LONG)});
  EXPECT_TRUE(is_null());
}

// A window painted in one colour (blue 0xC0, green 0x40, red 0x20).
kvp::LRESULT painted_proc(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  if (m != kvp::WM_PAINT) return kvp::usr::def_window_proc(w, m, wp, lp);
  kvp::usr::PaintStruct ps{};
  kvp::HDC dc = kvp::usr::begin_paint(w, &ps);
  // The colour value has blue in its high byte and red in its low one, the reverse of the order in
  // which ColourBox is given it below.
  kvp::HBRUSH b = kvp::gdi::create_solid_brush(0xC04020);
  kvp::gdi::fill_rect(dc, &ps.rcPaint, b);
  kvp::gdi::delete_object(b);
  kvp::usr::end_paint(w, &ps);
  return 0;
}

TEST_F(PrintJobs, AWindowPrintsItsImageAtItsClientSize) {
  // A function-local static registers the class once per process, so repeating the test does not
  // register the name again.
  static const bool registered = [] {
    kvp::usr::WindowClass wc{};
    wc.proc = painted_proc;
    wc.className = u"KvPrintJobWindow";
    return kvp::usr::register_class(wc) != 0;
  }();
  ASSERT_TRUE(registered);
  kvp::HWND w = kvp::usr::create_window(0, u"KvPrintJobWindow", u"", kvp::WS_POPUP | kvp::WS_VISIBLE, 40, 30, 200, 100,
                                        nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  windows_.push_back(w);
  Receiver window(0x4085);
  CTLDATA record{};
  record.hwnd = w;
  // The map holds addresses of locals of this test, which is why both entries are erased before it
  // ends.
  receiver_facts()[&window] = {nullptr, w, &record};
  Receiver bare(0x4085);
  receiver_facts()[&bare] = {};
  const std::int32_t job = open();
  // Both receivers get the same arguments, so the differing results come from the facts recorded
  // for them.
  call_on(bare, &fnPrint, {lng(job), i16(0), i16(0)});
  EXPECT_EQ(int_value(), -1) << "no control record";
  call_on(window, &fnPrint, {lng(job), i16(0), i16(0)});
  EXPECT_EQ(int_value(), 1);
  EXPECT_EQ(run(&fnPrintClose, {lng(job)}), 1);
  receiver_facts().erase(&window);
  receiver_facts().erase(&bare);
  // 200 x 100 pixels at 96 per inch, read at 72 per inch.
  const pdf_testing::Box box = pdf_testing::ColourBox(pdf_, 1, 0x20, 0x40, 0xC0);
  // 200 * 72 / 96 = 150 and 100 * 72 / 96 = 75, with two points of tolerance.
  EXPECT_NEAR(box.width(), 150, 2);
  EXPECT_NEAR(box.height(), 75, 2);
}

TEST_F(PrintJobs, ThePrinterBuiltins) {
  call(&fnSetPrinter, {null(OT_STRING)});
  EXPECT_FALSE(is_null());
  EXPECT_EQ(int_value(), -1);
  // Asked before any SetPrinter has succeeded, so the answer comes from the profile's device
  // entry.
  call(&fnGetPrinter, {});
  EXPECT_EQ(fntest::narrow(text()).substr(0, 7), "Office\t");
  call(&fnGetPrinters, {});
  EXPECT_NE(fntest::narrow(text()).find("Office\t"), std::string::npos);
  EXPECT_EQ(run(&fnSetPrinter, {str(u"Office")}), 1);
  EXPECT_EQ(run(&fnSetPrinter, {str(u"No Such Printer")}), -1);
  EXPECT_EQ(run(&fnPrintSetup, {}), -1) << "no active window of the task";
  EXPECT_EQ(run(&fnSetupPrinter, {}), -1);
}

TEST_F(PrintJobs, ThePrintRestrictionNamesTheFunctions) {
  rttest::FakeCalls objects;
  std::uint16_t word = 0x4101;
  for (const char16_t* name : {u"RuntimeError"}) {
    objects.classes[name] = word;
    objects.classNames[word] = name;
    objects.runtimeErrors.insert(word++);
  }
  rttest::calls() = &objects;
  // The handlers raise their error through these seams, so the fakes must be in place before the
  // first restricted call.
  const kvvm::rt::CallSeams* before = kvvm::rt::install_call_seams(&rttest::fake_call_seams());
  s_->secureModeFlags = 0x40;
  // The name is the one the message must carry, which need not match the handler's: fnSetupPrinter
  // reports SetupPrint.
  for (auto [handler, name] : {std::pair<fntest::Handler, std::u16string>{&fnGetPrinter, u"GetPrinter"},
                               {&fnSetupPrinter, u"SetupPrint"},
                               {&fnPrintOpen, u"PrintOpen"}}) {
    // No arguments are passed, not even to PrintOpen: the restriction alone decides, and the
    // handler returns 0 instead of 1.
    EXPECT_EQ(call(handler, {}), 0);
    EXPECT_TRUE(is_null() && type() == OT_ANY) << "no result is set";
    auto* e = static_cast<rttest::FakeObj*>(kvvm::rt::run_context(s_).pendingException);
    ASSERT_NE(e, nullptr);
    const OT_DATA_NODE& t = e->fields[RT_EXC_TEXT];
    // rfind from position 0 matches only at the start, so the rest of the message is left open.
    EXPECT_EQ(std::u16string(ot_ptr<const char16_t>(&t)).rfind(u"Function " + name + u" cannot be called", 0), 0u);
    for (auto& f : e->fields) ot_free_out_node(s_, &f.second);
    // Cleared so that the next round cannot pass on this round's exception.
    kvvm::rt::run_context(s_).pendingException = nullptr;
  }
  s_->secureModeFlags = 0x04;
  EXPECT_EQ(call(&fnGetPrinter, {}), 1) << "only the print restriction stops them";
  s_->secureModeFlags = 0;
  kvvm::rt::install_call_seams(before);
  // The fake objects are a local, so the global pointer to them must be dropped before the test
  // returns.
  rttest::calls() = nullptr;
}

}  // namespace
