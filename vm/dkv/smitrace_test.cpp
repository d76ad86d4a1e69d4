// The transport's trace: options, the log file's lines and dumps, and what a
// connection writes to it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/file/file.h"
#include "vm/dkv/smi.h"

using namespace kvvm::smi;

namespace {

// A scratch folder with one log file.
class TraceLog : public ::testing::Test {
 protected:
  void SetUp() override {
    // An array and not a pointer to a literal, because mkdtemp writes the name it chose over the
    // X's.
    char pattern[] = "/tmp/kvsmitraceXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    host_ = folder_ + "/trace.log";
    // The trace opens files by the platform layer's names, while the test reads and removes the
    // same file by its host path; both forms are kept.
    name_ = kvp::file::from_host_path(host_).value_or(u"");
    trace_ = Trace::Create();
    trace_->AddRef();
  }
  void TearDown() override {
    // The trace goes first, as its destructor closes the log; the file must be gone before rmdir,
    // which takes only an empty folder.
    trace_->Release();
    std::remove(host_.c_str());
    rmdir(folder_.c_str());
  }
  // "Log='<the file>'" after the given items.
  std::u16string Options(const std::u16string& items) { return items + u",Log='" + name_ + u"'"; }
  // The file's bytes as UTF-16, low byte first.
  std::u16string Logged() {
    // Opened anew on each call, so it shows what has been written so far while the trace still
    // holds its log open.
    std::ifstream in(host_, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::u16string text;
    // Takes whole pairs only; an odd last byte would be left out.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
      text += static_cast<char16_t>(static_cast<std::uint8_t>(bytes[i]) | static_cast<std::uint8_t>(bytes[i + 1]) << 8);
    return text;
  }

  std::string folder_, host_;
  std::u16string name_;
  Trace* trace_ = nullptr;
};

TEST_F(TraceLog, OptionsEnableClassesByNameAndStopAtTheFirstFault) {
  struct Case {
    const char16_t* options;
    HRESULT result;
    std::uint32_t on;   // every bit of it enabled
    std::uint32_t off;  // none of it enabled
  };
  // The faults differ in kind: "Memory=1,SmiCalls" lacks its "=", "Memory=1 SmiCalls=1" has no
  // comma after the first item, and the last two rows break the quoting rules for class numbers
  // and file names.
  const Case cases[] = {
      {u"SmiCalls=1", 0, TRACE_SMICALLS, ~TRACE_SMICALLS},
      {u"smicalls=1, refcount=7", 0, TRACE_SMICALLS | TRACE_REFCOUNT, TRACE_PROPERTIES},
      {u"SmiCalls=0", 0, 0, TRACE_ANY},
      {u"All=1", 0, 0xFFF8FFFFu, TRACE_CONSOLE},
      {u"Level=1", 0, 0x1001Eu, TRACE_SMICALLS},
      {u"Unknown=3,Memory=1", 0, TRACE_MEMORY, TRACE_SMICALLS},
      // Faults keep what came before them.
      {u"Memory=1,SmiCalls", kvp::E_FAIL, TRACE_MEMORY, TRACE_SMICALLS},
      {u"Memory=1 SmiCalls=1", kvp::E_FAIL, TRACE_MEMORY, TRACE_SMICALLS},
      {u"Memory='1'", kvp::E_FAIL, 0, TRACE_ANY},
      {u"Log=file.txt", kvp::E_FAIL, 0, TRACE_ANY},
  };
  // One trace serves all the rows, so each row also checks that SetOptions drops the classes of
  // the row before.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.options, c.options + std::char_traits<char16_t>::length(c.options)));
    EXPECT_EQ(trace_->SetOptions(c.options), c.result);
    EXPECT_EQ(std::u16string(trace_->GetOptions()), c.options);
    // Tests each bit by itself, since one call with the whole mask would not show which bit is
    // missing. The shift out of bit 31 gives 0 and ends the loop.
    for (std::uint32_t bit = 1; bit != 0; bit <<= 1) {
      if ((c.on & bit) != 0) {
        EXPECT_TRUE(trace_->IsEnabled(bit)) << bit;
      }
    }
    // Bits named in both masks count as on.
    EXPECT_FALSE(trace_->IsEnabled(c.off & ~c.on));
  }
}

TEST_F(TraceLog, LinesAndDumpsGoToTheLogFileIndented) {
  {
    // Text from before, to show that setting the options empties an existing file.
    std::ofstream old(host_);
    old << "left over";
  }
  ASSERT_EQ(trace_->SetOptions(Options(u"SmiCalls=1").c_str()), 0);
  EXPECT_EQ(Logged(), u"");  // emptied when the options are set

  trace_->TraceMessage(TRACE_SMICALLS, 26316, {reinterpret_cast<const void*>(0x1234abcd), u"...", 0u});
  // RefCount is not among the options, so this line must be absent from the log.
  trace_->TraceMessage(TRACE_REFCOUNT, 26316, {u"not written", 0u});
  // Two levels put four spaces before each of the next two lines.
  trace_->Indent(TRACE_SMICALLS);
  trace_->Indent(TRACE_SMICALLS);
  trace_->TraceText(TRACE_SMICALLS, u"%s=%d %08X\r\n", {u"n", -5, 0xBEEFu});
  // No message has this number, so the fallback line with the id is expected.
  trace_->TraceMessage(TRACE_ANY, 29999);
  // Back to level 0 before the dump, whose rows are then expected without indentation.
  trace_->Outdent(TRACE_SMICALLS);
  trace_->Outdent(TRACE_SMICALLS);
  // Twenty bytes make one full row and one short one. Only letters and digits are shown as
  // themselves; 0x00, 0xff and the blank all become dots.
  const unsigned char data[20] = {'A', 'b', '9', 0x00, 0xff, ' ', 'z', 'Z', '0', 1, 2, 3, 4, 5, 6, 7, 'q', 'r', 0x10, 0x80};
  trace_->HexDump(TRACE_SMICALLS, data, sizeof data);

  const std::u16string log = Logged();
  const std::u16string expected = std::u16string(u"SMI08 Connection(1234ABCD): Disconnect: ... (00000000)\r\n") +
                                  u"    n=-5 0000BEEF\r\n" +
                                  u"    ************* Could not find trace message (29999) *****************\n";
  ASSERT_EQ(log.substr(0, expected.size()), expected);
  const std::u16string dump = log.substr(expected.size());
  // The address of the data changes from run to run, so the dump is compared at its start and its
  // end, leaving the address out.
  EXPECT_EQ(dump.find(u"\r\nHexdump 0x"), 0u);
  const std::u16string rows =
      u" for 20 bytes\r\n"
      u"Ab9...zZ0....... 41 62 39 00 ff 20 7a 5a 30 01 02 03 04 05 06 07\r\n"
      u"qr..             71 72 10 80\r\n";
  ASSERT_GE(dump.size(), rows.size());
  EXPECT_EQ(dump.substr(dump.size() - rows.size()), rows);
}

TEST_F(TraceLog, AConnectionTracesItsCallsAndPropertiesButNoPassword) {
  ServiceManager* m = ServiceManager::CreateDetached();
  Connection* c = nullptr;
  ASSERT_EQ(m->CreateConnection(&c), 0);
  // Set before the properties, so that the calls below are already traced.
  ASSERT_EQ(c->SetTraceOptions(Options(u"SmiCalls=1,SmiProperties=1,RefCount=1").c_str()), 0);
  c->SetProperty(u"__DriverName", u"Local");
  c->SetProperty(u"__Password", u"hunter2");
  c->SetProperty(u"__UserId", u"ada");
  ASSERT_EQ(c->Connect(), 0);
  EXPECT_EQ(c->Disconnect(), 0);
  // The second connect must fail, to bring the error line and the FAILED line into the log.
  c->SetProperty(u"__DriverName", u"NoSuchDriver");
  EXPECT_EQ(c->Connect(), SMI_E_DRIVERNAME);
  c->Release();
  m->Release();

  // Read after the releases, because the Release line of the connection is among those looked for.
  const std::u16string log = Logged();
  // The value must not occur anywhere in the log; the property itself is still listed, with an
  // empty value.
  EXPECT_EQ(log.find(u"hunter2"), std::u16string::npos);
  for (const char16_t* line :
       {u"SMI      Property: __Password=''\r\n", u"SMI      Property: __UserId='ada'\r\n",
        u"): Connect: computerName(), serviceName(), driverName(Local). ... (00000000)\r\n",
        u"): Connect: computerName(), serviceName(), driverName(Local). SUCCEEDED (00000000)\r\n",
        u"): Disconnect: SUCCEEDED (00000000)\r\n", u"): ERROR OCCURRED: ",
        u"driverName(NoSuchDriver). FAILED (80042131)\r\n", u"SMI   Release SMI_CONNECTION("})
    EXPECT_NE(log.find(line), std::u16string::npos) << std::string(line, line + std::char_traits<char16_t>::length(line));
}

}  // namespace
