#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "base/process/kvprocess.h"
#include "base/process/process_internal.h"
#include "platform/file/file.h"
#include "platform/kernel/kernel.h"

namespace {

using kvshared::process::split_command_line;

TEST(Process, CommandLineSplitsByWindowsRules) {
  using V = std::vector<std::u16string>;
  struct Case {
    const char16_t* line;
    V args;
  } cases[] = {
      {u"prog a b", {u"prog", u"a", u"b"}},
      {u"  prog \t a  ", {u"prog", u"a"}},
      {u"\"C:\\Program Files\\x.exe\" -y", {u"C:\\Program Files\\x.exe", u"-y"}},
      {u"p \"a b\" c", {u"p", u"a b", u"c"}},
      {u"p a\\\\b", {u"p", u"a\\\\b"}},              // backslashes without a quote are literal
      {u"p a\\\"b", {u"p", u"a\"b"}},                // 2n+1 backslashes: n and a literal quote
      {u"p \"a\\\\\" b", {u"p", u"a\\", u"b"}},      // 2n backslashes: n, and the quote closes
      {u"p \"a\"\"b\"", {u"p", u"a\"b"}},            // "" inside quotes
      {u"p a\"b c\"d", {u"p", u"ab cd"}},            // quotes inside an argument
      {u"p \"\"", {u"p", u""}},                      // an empty argument
      {u"C:\\dir\\prog.exe x", {u"C:\\dir\\prog.exe", u"x"}},  // the program keeps its backslashes
      {u"", {}},
  };
  for (const auto& c : cases) {
    const V got = split_command_line(c.line);
    EXPECT_EQ(got, c.args) << std::string(c.line, c.line + std::char_traits<char16_t>::length(c.line));
  }
}

// A folder of its own under the temporary folder, removed afterwards.
class Spawn : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kvspawnXXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    host_ = tmpl;
    auto w = kvp::file::from_host_path(host_);
    ASSERT_TRUE(w.has_value());
    folder_ = *w;
    const char* p = std::getenv("PATH");
    path_ = p ? p : "";
  }
  void TearDown() override {
    ::setenv("PATH", path_.c_str(), 1);
    if (!cwd_.empty()) kvp::file::set_current_directory(cwd_);
    std::string cmd = "rm -rf '" + host_ + "'";
    (void)std::system(cmd.c_str());
  }
  std::u16string win(const char* leaf) { return folder_ + u"\\" + kvp::text::from_utf8(leaf); }
  std::string host(const char* leaf) { return host_ + "/" + leaf; }
  std::string read(const char* leaf) {
    std::ifstream f(host(leaf), std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  void write(const char* leaf, const std::string& text, bool executable = false) {
    std::ofstream(host(leaf), std::ios::binary) << text;
    if (executable) ::chmod(host(leaf).c_str(), 0755);
  }
  void enter_folder() {
    cwd_ = kvp::file::current_directory();
    ASSERT_TRUE(kvp::file::set_current_directory(folder_));
  }

  std::string host_;
  std::u16string folder_;
  std::string path_;
  std::u16string cwd_;
};

std::int32_t spawn(const char16_t* line, std::uint32_t* code, bool wait, const std::u16string& out = {},
                   const std::u16string& err = {}, bool keep = false, const std::u16string& in = {},
                   const std::u16string& folder = {}, kvp::HANDLE* process = nullptr, std::uint32_t* pid = nullptr) {
  auto opt = [](const std::u16string& s) { return s.empty() ? nullptr : s.c_str(); };
  return KV_SpawnProcess(nullptr, line, code, 1, wait ? 1 : 0, opt(folder), opt(in), opt(out), opt(err), keep ? 1 : 0,
                         0, process, pid);
}

TEST_F(Spawn, ExitCodeWithAndWithoutWaiting) {
  std::uint32_t code = 99;
  ASSERT_EQ(spawn(u"sh -c \"exit 3\"", &code, true), 1);
  EXPECT_EQ(code, 3u);

  code = 99;
  kvp::HANDLE h = 0;
  std::uint32_t pid = 0;
  ASSERT_EQ(spawn(u"sh -c \"exit 3\"", &code, false, {}, {}, false, {}, {}, &h, &pid), 1);
  EXPECT_EQ(code, 0u);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(kvp::sync::process_id_of(h), pid);
  ASSERT_EQ(kvp::sync::wait_for_single_object(h, 20000), kvp::WAIT_OBJECT_0);
  kvp::sync::get_exit_code_process(h, &code);
  EXPECT_EQ(code, 3u);
  kvp::sync::close_handle(h);

  code = 99;
  EXPECT_EQ(spawn(u"kv-no-such-program-here", &code, true), 0);
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(spawn(u"", &code, true), 0);
}

TEST_F(Spawn, OutputAndErrorNamedAlikeShareOneFile) {
  std::uint32_t code = 0;
  const std::u16string out = win("both.txt");
  ASSERT_EQ(spawn(u"sh -c \"echo one; echo two 1>&2; echo three; echo four 1>&2\"", &code, true, out, out), 1);
  EXPECT_EQ(read("both.txt"), "one\ntwo\nthree\nfour\n");
  // Separate names get a file each.
  ASSERT_EQ(spawn(u"sh -c \"echo out; echo err 1>&2\"", &code, true, win("o.txt"), win("e.txt")), 1);
  EXPECT_EQ(read("o.txt"), "out\n");
  EXPECT_EQ(read("e.txt"), "err\n");
  EXPECT_EQ(kvp::file::open_handle_count(), 0u);
}

TEST_F(Spawn, KeptOutputIsAppendedToAndOtherwiseMadeAnew) {
  struct Case {
    bool keep;
    const char* expected;
  } cases[] = {{true, "an older and longer content\nnew\n"}, {false, "new\n"}};
  for (const auto& c : cases) {
    write("kept.txt", "an older and longer content\n");
    std::uint32_t code = 0;
    ASSERT_EQ(spawn(u"sh -c \"echo new\"", &code, true, win("kept.txt"), {}, c.keep), 1);
    EXPECT_EQ(read("kept.txt"), c.expected) << c.keep;
  }
}

TEST_F(Spawn, InputFileAndCurrentFolder) {
  write("in.txt", "5\n");
  std::uint32_t code = 0;
  ASSERT_EQ(spawn(u"sh -c \"read x; pwd; exit $x\"", &code, true, win("out.txt"), {}, false, win("in.txt"), folder_),
            1);
  EXPECT_EQ(code, 5u);
  char real[4096];
  ASSERT_NE(::realpath(host_.c_str(), real), nullptr);
  EXPECT_EQ(read("out.txt"), std::string(real) + "\n");
  // A folder that does not exist starts nothing.
  EXPECT_EQ(spawn(u"sh -c \"exit 0\"", &code, true, {}, {}, false, {}, win("missing")), 0);
}

TEST_F(Spawn, BareNamesAreLookedForInPathOnly) {
  write("kvplanted", "#!/bin/sh\nexit 9\n", true);
  enter_folder();
  // Empty and relative entries of PATH do not name the current folder.
  ::setenv("PATH", (path_ + "::.:").c_str(), 1);
  std::uint32_t code = 0;
  EXPECT_EQ(spawn(u"kvplanted", &code, true), 0);
  EXPECT_EQ(KV_SpawnProcess(u"kvplanted", u"kvplanted", &code, 1, 1, nullptr, nullptr, nullptr, nullptr, 0, 0,
                            nullptr, nullptr),
            0);
  // Named with its folder it runs.
  ASSERT_EQ(spawn(u".\\kvplanted", &code, true), 1);
  EXPECT_EQ(code, 9u);
  // Found through an absolute folder of PATH.
  ::setenv("PATH", (path_ + ":" + host_).c_str(), 1);
  ASSERT_EQ(spawn(u"kvplanted", &code, true), 1);
  EXPECT_EQ(code, 9u);
  // The application name wins over the command line's first word.
  const std::u16string app = win("kvplanted");
  ASSERT_EQ(KV_SpawnProcess(app.c_str(), u"whatever arg", &code, 1, 1, nullptr, nullptr, nullptr, nullptr, 0, 0,
                            nullptr, nullptr),
            1);
  EXPECT_EQ(code, 9u);
}

}  // namespace
