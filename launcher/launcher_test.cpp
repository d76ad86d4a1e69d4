// The launcher's command line, and an application built from the stub in
// kvshared's resources that runs against a stand-in virtual machine.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/libexe/libexe.h"
#include "base/libexe/lmidouble.h"
#include "base/libfile/lmi.h"
#include "launcher/cmdline.h"
#include "platform/dl/dl.h"
#include "platform/file/scratch_drive.h"
#include "platform/kernel/run_testing.h"

namespace {

using kvlauncher::argument_text;

TEST(LauncherCommandLine, ArgumentTextStartsBehindTheProgramName) {
  struct Case {
    std::u16string_view line;
    std::u16string_view arguments;
  };
  const Case cases[] = {
      {u"\"C:\\Prog\\app.exe\"", u""},
      {u"\"C:\\Prog\\app.exe\" /x", u"/x"},
      {u"C:\\Prog\\app.exe", u""},
      {u"C:\\Prog\\app.exe  x", u" x"},
      {u"\"C:\\Prog\\app.exe\" ", u""},
      {u"\"C:\\My Prog\\app.exe\" /x \"a b\"", u"/x \"a b\""},  // passed as it stands
      {u"C:\\Prog\\app.exe /x", u"/x"},
      {u"\"C:\\Prog\\app.exe /x", u""},  // the quote is never closed: no argument text
      {u"", u""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(argument_text(c.line), c.arguments) << std::string(c.line.begin(), c.line.end());
  }
}

TEST(LauncherCommandLine, ArgumentsAreJoinedAsTheSplitterReadsThemBack) {
  struct Case {
    std::vector<const char*> argv;
    std::u16string_view line;
  };
  const Case cases[] = {
      {{"/opt/app/app.exe", "/x"}, u"/opt/app/app.exe /x"},
      {{"/opt/my app/app.exe"}, u"\"/opt/my app/app.exe\""},
      {{"app", "a b", ""}, u"app \"a b\" \"\""},
      {{"app", "say \"hi\"", "tail\\"}, u"app \"say \\\"hi\\\"\" tail\\"},
      {{"app", "a\\\\\"b", "c d\\"}, u"app \"a\\\\\\\\\\\"b\" \"c d\\\\\""},
      {{"a\"p p"}, u"\"ap p\""},  // a program name keeps no quotation mark
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kvlauncher::join_command_line(static_cast<int>(c.argv.size()), c.argv.data()), c.line);
  }
}

TEST(LauncherCommandLine, Utf8BecomesUtf16) {
  EXPECT_EQ(kvlauncher::from_utf8("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), u"a\u00E9\u20AC\U0001F600");
  // Malformed: a lone continuation byte, an overlong form, a cut sequence.
  EXPECT_EQ(kvlauncher::from_utf8("\x80z\xC0\xAFz\xE2\x82"), u"\uFFFDz\uFFFD\uFFFDz\uFFFD");
}

// Builds app.exe from the stub with an entry "exitcode", puts the stand-in
// virtual machine beside it and runs it.
class LauncherRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx = kvstg_begin(0);
    lmidouble_reset();
    kvp::dl::set_library_double(u"kvcmp120", KV_LMI_DOUBLE);
  }
  void TearDown() override {
    kvp::dl::set_library_double(u"kvcmp120", std::nullopt);
    kvstg_end(ctx);
  }

  void build(const std::string& code) {
    ob_executable_description d{0, u"C:\\app.exe", nullptr};
    LmiLibrary* lib = LMI_CreateExecutable(ctx, &d, 0, nullptr);
    ASSERT_NE(lib, nullptr);
    ASSERT_EQ(LMI_OpenEntry(lib, u"exitcode", 3, nullptr), 0);
    ASSERT_EQ(LMI_WriteEntry(lib, code.data(), static_cast<std::uint32_t>(code.size())),
              static_cast<std::int32_t>(code.size()));
    ASSERT_EQ(LMI_CloseEntry(lib), 0);
    ASSERT_EQ(LMI_CloseExecutable(lib), 0);
    std::filesystem::copy_file(KV_VM_DOUBLE, drive.host() + "/libkvvm.so");
  }

  // The exit status of the run, or -1.
  int run(std::vector<std::string> args) {
    return kvp::testing::run_program(drive.host() + "/app.exe", std::move(args),
                                     {"KV_LAUNCH_REPORT=" + drive.host() + "/report.txt"});
  }

  // The exit status of the run, its standard error in err.txt.
  int run_keeping_errors(std::vector<std::string> args) {
    std::vector<std::string> shell{"-c", "exec \"$0\" \"$@\" 2>'" + drive.host() + "/err.txt'",
                                   drive.host() + "/app.exe"};
    shell.insert(shell.end(), args.begin(), args.end());
    return kvp::testing::run_program("/bin/sh", std::move(shell), {"KV_LAUNCH_REPORT=" + drive.host() + "/report.txt"});
  }

  kvp::testing::ScratchDrive drive;
  kvstg_context* ctx = nullptr;
};

TEST_F(LauncherRun, TheVirtualMachineRunsTheApplicationAndItsResultIsTheExitCode) {
  build("298");
  // 298 ends as its low eight bits.
  EXPECT_EQ(run({"/x", "a b"}), 298 & 0xFF);
  const std::string report = drive.read("report.txt");
  EXPECT_NE(report.find("arguments=/x \"a b\"\n"), std::string::npos) << report;
  EXPECT_NE(report.find("previous=null\n"), std::string::npos) << report;
  EXPECT_NE(report.find("show=10 icon=1000 kind=0\n"), std::string::npos) << report;
  EXPECT_NE(report.find("app.exe\n"), std::string::npos) << report;
  EXPECT_NE(report.find("library=open\nentry=298\n"), std::string::npos) << report;
}

TEST_F(LauncherRun, AProgramWithoutTheVirtualMachineBesideItFailsToStart) {
  build("0");
  std::filesystem::remove(drive.host() + "/libkvvm.so");
  EXPECT_EQ(run({"/x"}), 127);
  EXPECT_FALSE(drive.exists("report.txt"));
}

TEST_F(LauncherRun, AVirtualMachineBesideItThatDoesNotLoadIsTheReasonGiven) {
  // A damaged file beside the program, none along the loader's search: the
  // message names the one beside and the loader's word on it, not a search
  // that found nothing.
  build("0");
  std::filesystem::remove(drive.host() + "/libkvvm.so");
  std::ofstream(drive.host() + "/libkvvm.so") << "not a shared object";
  EXPECT_EQ(run_keeping_errors({"/x"}), 127);
  EXPECT_FALSE(drive.exists("report.txt"));
  const std::string errors = drive.read("err.txt");
  EXPECT_NE(errors.find("kvvm.dll could not be loaded: " + drive.host() + "/libkvvm.so"), std::string::npos)
      << errors;
}

}  // namespace
