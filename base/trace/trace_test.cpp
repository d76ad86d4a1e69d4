/*
 * Exercises the trace functions through the files and streams they write, with a scratch drive
 * standing for T:, and also reads the context's fields directly. The fixture makes a new context
 * whose output is run.dbg; a test then sets classes, switches tracing on, sends lines and reads
 * the log back through iconv. _sh_dbg_out takes no context and works on the current one, which
 * sh_dbg_init, enable and sh_dbg_set_this change. Log lines are UTF-16LE and end in "\r\n".
 */
#include "base/trace/shdbg.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "base/memory/kvstg.h"
#include "platform/file/file.h"
#include "platform/file/scratch_drive.h"

namespace {

using kvp::testing::ScratchDrive;

// A file of the drive decoded by iconv from UTF-16LE to UTF-8.
std::string iconv_read(const ScratchDrive& d, const std::string& name) {
  const std::string cmd = "iconv -f UTF-16LE -t UTF-8 '" + d.host() + "/" + name + "'";
  std::string out;
  if (std::FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[512];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    // This is the exit status of iconv, so a missing file or invalid UTF-16 fails the test instead
    // of passing as an empty log.
    EXPECT_EQ(::pclose(p), 0) << cmd;
  }
  return out;
}

// Points a standard stream at a file for the life of the object.
class Redirect {
 public:
  Redirect(int fd, const std::string& path) : fd_(fd) {
    // Text still buffered by stdio belongs to the old target, so it has to leave before the
    // descriptor changes.
    std::fflush(nullptr);
    saved_ = ::dup(fd);
    const int f = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(f, fd);
    ::close(f);
  }
  ~Redirect() {
    // Flushed while the descriptor still points at the file; after the dup2 the text would land in
    // the restored stream.
    std::fflush(nullptr);
    ::dup2(saved_, fd_);
    ::close(saved_);
  }

 private:
  int fd_;
  int saved_;
};

// drive_ is built before SetUp and destroyed after TearDown, so T: exists for the whole life of
// the context. storage_ must outlast ctx_, which is created from it.
class Trace : public ::testing::Test {
 protected:
  void SetUp() override {
    storage_ = kvstg_begin(0);
    ctx_ = sh_dbg_init(storage_);
    ASSERT_NE(ctx_, nullptr);
    sh_dbg_outfile(ctx_, u"T:\\run.dbg");
  }
  void TearDown() override {
    sh_dbg_term(ctx_);
    kvstg_end(storage_);
  }
  // Tracing on with the given classes.
  void enable(std::initializer_list<std::int32_t> classes) {
    // A failing ASSERT_EQ returns from enable alone: tracing is then not switched on, while the
    // calling test runs on.
    for (std::int32_t c : classes) ASSERT_EQ(sh_dbg_set(ctx_, c), 1);
    sh_dbg_on(ctx_);
  }
  std::string log() const { return iconv_read(drive_, "run.dbg"); }

  ScratchDrive drive_{u'T'};
  kvstg_context* storage_ = nullptr;
  ShDbgContext* ctx_ = nullptr;
};

TEST_F(Trace, LineHasClassHeaderThenIndentationThenText) {
  enable({30});
  sh_dbg_start_indent(ctx_);
  sh_dbg_start_indent(ctx_);
  EXPECT_EQ(_sh_dbg_out(30, u"value %d of %s\n", 7, u"n\u00e9"), 1);
  // The header "(30)" is padded with eight spaces to twelve columns, and two indentation levels of
  // two spaces add the other four.
  EXPECT_EQ(log(), "(30)" + std::string(8, ' ') + std::string(4, ' ') + "value 7 of n\u00e9\r\n");

  // No byte-order mark: the file starts with the header's "(".
  const std::string raw = drive_.read("run.dbg");
  ASSERT_GE(raw.size(), 2u);
  EXPECT_EQ(raw.substr(0, 2), std::string("(\0", 2));

  // Header and indentation switched off: the text alone.
  std::remove((drive_.host() + "/run.dbg").c_str());
  EXPECT_EQ(sh_dbg_header(ctx_, 0), 0);
  EXPECT_EQ(sh_dbg_indent(ctx_, 0), 0);
  EXPECT_EQ(sh_dbg_is_hdr_on(ctx_), 0);
  _sh_dbg_out(30, u"bare\r\n");
  EXPECT_EQ(log(), "bare\r\n");
}

TEST_F(Trace, NothingIsWrittenUntilAClassIsSetAndTracingIsOn) {
  sh_dbg_on(ctx_);
  // The result is 1 even though nothing is written: a filtered line counts as success.
  EXPECT_EQ(_sh_dbg_out(0, u"always?\n"), 1);
  EXPECT_EQ(sh_dbg_query(ctx_, 0), 0);
  EXPECT_FALSE(drive_.exists("run.dbg"));

  // A class set while tracing is off writes nothing either.
  sh_dbg_off(ctx_);
  ASSERT_EQ(sh_dbg_set(ctx_, 0), 1);
  _sh_dbg_out(0, u"off\n");
  EXPECT_FALSE(drive_.exists("run.dbg"));

  sh_dbg_on(ctx_);
  EXPECT_EQ(sh_dbg_query(ctx_, 0), 1);
  EXPECT_EQ(sh_dbg_query(ctx_, 30), 0);
  _sh_dbg_out(30, u"not wanted\n");
  _sh_dbg_out(0, u"zero\n");
  EXPECT_EQ(log(), "(0)         zero\r\n");
}

TEST_F(Trace, ClassList) {
  sh_dbg_on(ctx_);
  // Class 1 is console echo, not a class.
  EXPECT_EQ(sh_dbg_set(ctx_, 1), 1);
  EXPECT_EQ(ctx_->console, 1);
  EXPECT_EQ(ctx_->count, 0);
  EXPECT_EQ(ctx_->active, 0);
  EXPECT_EQ(sh_dbg_del(ctx_, 1), 0);
  EXPECT_EQ(ctx_->console, 0);

  // Classes 100 down to 51, then one more.
  for (std::int32_t c = 100; c > 50; --c) ASSERT_EQ(sh_dbg_set(ctx_, c), 1) << c;
  EXPECT_EQ(ctx_->count, 50);
  EXPECT_EQ(ctx_->active, 1);
  // Fifty classes fill the list, so a new one is refused with 0, while a class already present
  // still reports 1 and adds nothing.
  EXPECT_EQ(sh_dbg_set(ctx_, 7), 0);
  EXPECT_EQ(sh_dbg_set(ctx_, 70), 1);  // already there
  EXPECT_EQ(ctx_->count, 50);
  // Added in falling order but kept rising: index 0 holds 51 and index 49 holds 100.
  for (std::int32_t i = 0; i < 50; ++i) ASSERT_EQ(ctx_->classes[i], 51 + i);
  EXPECT_EQ(sh_dbg_query(ctx_, 7), 0);
  EXPECT_EQ(sh_dbg_query(ctx_, 0), 1);  // class 0 is always on while active

  EXPECT_EQ(sh_dbg_del(ctx_, 7), 0);
  EXPECT_EQ(sh_dbg_del(ctx_, 0), 1);
  EXPECT_EQ(sh_dbg_del(ctx_, 70), 1);
  EXPECT_EQ(ctx_->count, 49);
  EXPECT_EQ(sh_dbg_set(ctx_, -1), 1);
  EXPECT_EQ(ctx_->classes[0], -1);
  for (std::int32_t c = -1; c <= 100; ++c) sh_dbg_del(ctx_, c);
  EXPECT_EQ(ctx_->count, 0);
  EXPECT_EQ(ctx_->active, 0);
}

TEST_F(Trace, Conversions) {
  enable({5});
  sh_dbg_header(ctx_, 0);
  sh_dbg_indent(ctx_, 0);
  int anchor = 0;
  char pointer[32];
  // The %p conversion is expected as upper-case hexadecimal without "0x", filled with zeros to
  // eight digits; a longer address is printed in full.
  std::snprintf(pointer, sizeof pointer, "%lX", reinterpret_cast<unsigned long>(&anchor));
  _sh_dbg_out(5, u"100%% done\n");
  _sh_dbg_out(5, u"%5.2f|%d\n", 3.14159, 42);
  _sh_dbg_out(5, u"%e %g %d\n", 1500.0, 0.25, -3);
  _sh_dbg_out(5, u"%s=%x %I64d\n", u"k", 255u, static_cast<long long>(1) << 40);
  _sh_dbg_out(5, u"%p\n", &anchor);
  // "%I" alone stands for the current indentation and works with the indentation switch off:
  // twelve spaces at depth 0, fourteen after one level.
  _sh_dbg_out(5, u"[%I]\n");
  sh_dbg_start_indent(ctx_);
  _sh_dbg_out(5, u"[%I]\n");
  _sh_dbg_out(5, u"kept\r\n");
  EXPECT_EQ(log(), "100% done\r\n"
                   " 3.14|42\r\n"
                   "1.500000e+03 0.25 -3\r\n"
                   "k=ff 1099511627776\r\n" +
                       std::string(8 > std::string(pointer).size() ? 8 - std::string(pointer).size() : 0, '0') +
                       pointer + "\r\n[" + std::string(12, ' ') + "]\r\n[" + std::string(14, ' ') +
                       "]\r\nkept\r\n");
}

TEST_F(Trace, EnterAndLeaveAlign) {
  enable({30});
  EXPECT_EQ(sh_dbg_enter(ctx_, 30, u"f"), 1);
  EXPECT_EQ(ctx_->depth, 1);
  _sh_dbg_out(30, u"body\n");
  sh_dbg_enter(ctx_, 31, u"not traced");  // a class not set changes no depth
  EXPECT_EQ(ctx_->depth, 1);
  EXPECT_EQ(sh_dbg_leave(ctx_, 30, u"f"), 1);
  EXPECT_EQ(ctx_->depth, 0);
  const std::string pad(8, ' ');
  // Entering is written before the depth rises and Leaving after it falls, so both share a column
  // and only the body moves by two.
  EXPECT_EQ(log(), "(30)" + pad + "Entering f\r\n(30)" + pad + "  body\r\n(30)" + pad + "Leaving f\r\n");
}

TEST_F(Trace, StandardOutputIsNeverClosed) {
  const std::string captured = drive_.host() + "/stdout.txt";
  {
    Redirect r(1, captured);
    sh_dbg_outfile(ctx_, u"stdout");
    // Naming "stdout" counts as open at once, and neither close below brings the count down.
    EXPECT_EQ(ctx_->openCount, 1);
    enable({30});
    EXPECT_EQ(_sh_dbg_out(30, u"one\n"), 1);
    sh_dbg_close(ctx_);
    sh_dbg_close(ctx_);
    EXPECT_EQ(ctx_->openCount, 1);
    EXPECT_EQ(_sh_dbg_out(30, u"two\n"), 1);
    // F_GETFD gives -1 for a closed descriptor, so this shows that sh_dbg_close left descriptor 1
    // open.
    EXPECT_NE(::fcntl(1, F_GETFD), -1);
  }
  EXPECT_NE(::fcntl(1, F_GETFD), -1);
  EXPECT_EQ(iconv_read(drive_, "stdout.txt"), "(30)        one\r\n(30)        two\r\n");
}

TEST_F(Trace, FirstLineTruncatesLaterLinesAppendAndRecreate) {
  drive_.put("run.dbg", "stale content from an earlier run");
  enable({30});
  _sh_dbg_out(30, u"a\n");
  _sh_dbg_out(30, u"b\n");
  EXPECT_EQ(log(), "(30)        a\r\n(30)        b\r\n");
  // Without sh_dbg_open the file is not held between lines, so a deleted log comes back holding
  // the next line only.
  std::remove((drive_.host() + "/run.dbg").c_str());
  _sh_dbg_out(30, u"c\n");
  EXPECT_EQ(log(), "(30)        c\r\n");
}

TEST_F(Trace, HeldOpenOutputIsReopenedAfterEachLineWithClassMinusOne) {
  const std::uint32_t handles = kvp::file::open_handle_count();
  enable({30, -1});
  ASSERT_EQ(sh_dbg_open(ctx_), 1);
  _sh_dbg_out(30, u"a\n");
  EXPECT_EQ(ctx_->openCount, 1);
  // Deleted behind the trace: the line after goes to the old file, and the
  // reopen that follows it makes a new one.
  std::remove((drive_.host() + "/run.dbg").c_str());
  _sh_dbg_out(30, u"lost\n");
  EXPECT_TRUE(drive_.exists("run.dbg"));
  _sh_dbg_out(30, u"b\n");
  EXPECT_EQ(log(), "(30)        b\r\n");
  sh_dbg_close(ctx_);
  EXPECT_EQ(ctx_->openCount, 0);
  EXPECT_EQ(kvp::file::open_handle_count(), handles);
}

TEST_F(Trace, OutputThatCannotBeOpenedGivesZero) {
  enable({30});
  sh_dbg_outfile(ctx_, u"T:\\missing\\run.dbg");
  EXPECT_EQ(_sh_dbg_out(30, u"x\n"), 0);
  EXPECT_EQ(sh_dbg_open(ctx_), 0);
  sh_dbg_outfile(ctx_, nullptr);
  EXPECT_EQ(_sh_dbg_out(30, u"x\n"), 0);
  // A class nobody wants is no failure.
  EXPECT_EQ(_sh_dbg_out(31, u"x\n"), 1);
}

TEST_F(Trace, ConsoleEchoGoesToStandardError) {
  const std::string captured = drive_.host() + "/stderr.txt";
  {
    Redirect r(2, captured);
    enable({30, 1});
    _sh_dbg_out(30, u"echo \u00e9\n");
  }
  // Read without iconv: the echo on standard error is UTF-8, while the log gets the same line in
  // UTF-16LE.
  EXPECT_EQ(drive_.read("stderr.txt"), "(30)        echo \u00e9\r\n");
  EXPECT_EQ(log(), "(30)        echo \u00e9\r\n");
}

TEST_F(Trace, ReadInputTakesThePathFromTheFirstLine) {
  drive_.put("short.txt", "T:\\x.dbg\n");
  drive_.put("input.txt", "T:\\from_input.dbg trailing words to pass forty bytes\nsecond line\n");
  EXPECT_EQ(sh_dbg_read_input(ctx_, u"T:\\missing.txt"), 0);
  // A file this short is accepted with 1 but changes neither the path nor the on switch.
  EXPECT_EQ(sh_dbg_read_input(ctx_, u"T:\\short.txt"), 1);
  EXPECT_EQ(std::u16string(ctx_->path), u"T:\\run.dbg");
  EXPECT_EQ(ctx_->on, 0);
  EXPECT_EQ(sh_dbg_read_input(ctx_, u"T:\\input.txt"), 1);
  // The path ends at the first space, and reading it also switches tracing on.
  EXPECT_EQ(std::u16string(ctx_->path), u"T:\\from_input.dbg");
  EXPECT_EQ(ctx_->on, 1);
}

TEST_F(Trace, ContextsSwitch) {
  ShDbgContext* other = sh_dbg_init(storage_);
  EXPECT_EQ(sh_dbg_this(), other);
  sh_dbg_outfile(other, u"T:\\other.dbg");
  sh_dbg_set(other, 30);
  sh_dbg_on(other);
  enable({30});  // makes ctx_ current
  _sh_dbg_out(30, u"first\n");
  sh_dbg_set_this(other);
  _sh_dbg_out(30, u"second\n");
  EXPECT_EQ(log(), "(30)        first\r\n");
  EXPECT_EQ(iconv_read(drive_, "other.dbg"), "(30)        second\r\n");
  // Ending the current context leaves none current rather than going back to ctx_.
  sh_dbg_term(other);
  EXPECT_EQ(sh_dbg_this(), nullptr);
  sh_dbg_set_this(ctx_);
}

}  // namespace
