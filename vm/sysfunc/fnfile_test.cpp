// The file functions: file numbers, opening with modes and encodings, marks
// hidden from positions, the functions by name, line and block reads at
// their limits, writes in every encoding and mode (against Python's codecs),
// and the refusal of secure mode.
#include "vm/sysfunc/fnfile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "platform/file/scratch_drive.h"
#include "vm/interp/rtcall_testing.h"
#include "vm/objmgr/obobject.h"
#include "vm/sysfunc/fn_testing.h"
#include "vm/sysfunc/fnfolder.h"
#include "vm/sysfunc/fnlibrary.h"
#include "vm/sysfunc/fnsysfunc.h"
#include "vm/values/ottools.h"
#include "vm/window/fnrun.h"
#include "vm/window/fntask.h"

namespace {

using fntest::narrow;
namespace file = kvp::file;

constexpr std::int32_t kLine = 0, kStream = 1, kText = 2, kRead = 0, kWrite = 1, kReplace = 1, kAppend = 0,
                       kShared = 3;

class Files : public fntest::SysFuncTest {
 protected:
  void SetUp() override {
    SysFuncTest::SetUp();
    task_ = FnTaskState{};
    task_.storage = s_->storage;
    s_->windowState = &task_;
    handles_ = file::open_handle_count();
  }
  void TearDown() override {
    FN_FileCloseAll(s_);
    EXPECT_EQ(task_.fileList, nullptr);
    EXPECT_EQ(file::open_handle_count(), handles_);
    if (task_.fileNumbers) kvstg_fee(s_->storage, task_.fileNumbers);
    s_->windowState = nullptr;
    SysFuncTest::TearDown();
  }

  // FileOpen with the arguments given (name first).
  std::int32_t open(const char16_t* name, std::vector<std::int32_t> rest = {}) {
    std::vector<OT_DATA_NODE> args{str(name)};
    for (std::int32_t v : rest) args.push_back(i16(v));
    call(fnFileOpen, args);
    return is_null() ? -999 : int_value();
  }
  std::int32_t close(std::int32_t f) {
    call(fnFileClose, {i16(f)});
    return int_value();
  }
  std::int64_t native_position(std::int32_t f) { return file::set_file_pointer(FN_FileGetHandle(s_, f), 0, 1); }

  // FileRead or FileReadEx into a string variable: the result and the text.
  std::pair<std::int32_t, std::u16string> read_line(std::int32_t f, bool extended = false) {
    std::vector<OT_DATA_NODE> args{i16(f), str(u"<unchanged>")};
    call(extended ? fnFileReadEx : fnFileRead, args);
    const std::int32_t r = extended ? long_value() : int_value();
    return {r, ot_ptr<const char16_t>(&args_[1])};
  }
  std::int32_t write(std::int32_t f, OT_DATA_NODE data, bool extended = false) {
    call(extended ? fnFileWriteEx : fnFileWrite, {i16(f), data});
    return extended ? long_value() : int_value();
  }

  kvp::testing::ScratchDrive drive_;
  FnTaskState task_{};
  std::uint32_t handles_ = 0;
};

TEST_F(Files, NumbersAreTheLowestFreeOnesAndTheTableGrows) {
  drive_.put("a.txt", "x");
  EXPECT_EQ(open(u"a.txt"), 1);
  EXPECT_EQ(close(1), 1);
  EXPECT_EQ(open(u"a.txt", {kLine, kRead, kShared}), 1);
  // An exclusive open shuts others out.
  EXPECT_EQ(open(u"a.txt"), -1);
  std::vector<std::int32_t> numbers{1};
  for (int i = 0; i < 32; ++i) numbers.push_back(open(u"a.txt", {kLine, kRead, kShared}));
  EXPECT_EQ(numbers[32], 33);
  EXPECT_EQ(task_.fileNumberCount, 64u);
  EXPECT_EQ(close(7), 1);
  EXPECT_EQ(close(7), -1);
  EXPECT_EQ(FN_FileGetHandle(s_, 7), kvp::INVALID_HANDLE_VALUE);
  EXPECT_EQ(open(u"a.txt", {kLine, kRead, kShared}), 7);
  EXPECT_NE(FN_FileGetHandle(s_, 33), kvp::INVALID_HANDLE_VALUE);
  // A failed open leaves no number behind.
  EXPECT_EQ(open(u"missing.txt"), -1);
  EXPECT_EQ(open(u"a.txt", {kLine, kRead, kShared}), 34);
  // The run's teardown closes what is left.
  kvvm::fn::default_run_seams().close_files(s_);
  EXPECT_EQ(task_.fileList, nullptr);
  EXPECT_EQ(file::open_handle_count(), handles_);
  EXPECT_EQ(open(u"a.txt", {kLine, kRead, kShared}), 1);
}

TEST_F(Files, OpeningFollowsModesAccessAndEncodings) {
  drive_.put("le.txt", std::string("\xFF\xFE" "a\0", 4));
  EXPECT_EQ(open(u"le.txt", {kLine, kRead, 0, 0, 2}), -1);  // not UTF-8
  const std::int32_t f = open(u"le.txt");
  ASSERT_EQ(f, 1);
  EXPECT_EQ(read_line(f), std::make_pair(2, std::u16string(u"a")));
  close(f);

  EXPECT_EQ(open(u"missing.txt"), -1);
  EXPECT_EQ(open(u"new.txt", {kLine, kWrite, 2, kReplace, 2}), 1);
  EXPECT_EQ(open(u"stream.txt", {kStream, kWrite, 2, kReplace, 2}), 2);
  FN_FileCloseAll(s_);
  EXPECT_EQ(drive_.read("new.txt"), "\xEF\xBB\xBF");
  EXPECT_EQ(drive_.read("stream.txt"), "");

  // Append goes after the content; an empty file gets its mark with the first text.
  drive_.put("log.txt", "old");
  std::int32_t g = open(u"log.txt", {kLine, kWrite, 0, kAppend});
  EXPECT_EQ(write(g, str(u"new")), 3);
  drive_.put("empty.txt", "");
  const std::int32_t h = open(u"empty.txt", {kLine, kWrite, 0, kAppend, 1});
  EXPECT_EQ(write(h, str(u"n")), 2);
  FN_FileCloseAll(s_);
  EXPECT_EQ(drive_.read("log.txt"), "oldnew\r\n");
  EXPECT_EQ(drive_.read("empty.txt"), std::string("\xFF\xFEn\0\r\0\n\0", 8));

  struct Refused {
    std::vector<std::int32_t> args;
  } refused[] = {{{3}}, {{0, 2}}, {{0, 0, 4}}, {{0, 0, 0, 2}}, {{0, 1, 0, 1, 4}}, {{0, 1, 0, 1, -1}}};
  for (const Refused& r : refused) EXPECT_EQ(open(u"other.txt", r.args), -1) << r.args.size();
  EXPECT_FALSE(drive_.exists("other.txt"));
  call(fnFileOpen, {str(u"x.txt"), i16(0), null(OT_INTEGER)});
  EXPECT_TRUE(is_null());
  call(fnFileOpen, {null(OT_STRING)});
  EXPECT_TRUE(is_null());
}

// A pipe is written as a stream: an open to append reads nothing of it (its
// reader's bytes stay for the reader) and writes where the pipe is.
TEST_F(Files, APipeOpensToAppendWithoutBeingRead) {
  const std::string fifo = drive_.host() + "/p.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const int writer = ::open(fifo.c_str(), O_WRONLY);
  ASSERT_EQ(::write(writer, "theirs", 6), 6);
  const std::int32_t f = open(u"p.fifo", {kStream, kWrite, kShared, kAppend, 0});
  ASSERT_EQ(f, 1);
  EXPECT_EQ(write(f, str(u"mine\n")), 5);
  EXPECT_EQ(close(f), 1);
  char got[32] = {};
  EXPECT_EQ(::read(reader, got, sizeof got), 11);
  EXPECT_EQ(std::string(got, 11), "theirsmine\n");
  ::close(writer);
  ::close(reader);
}

// The name of a file is resolved once: the detection and the open see the
// same file even when a namesake lies along the search path.
TEST_F(Files, DetectionAndOpenUseOneResolvedPath) {
  drive_.put("bin/same.txt", "\xFE\xFF");
  drive_.put("work/same.txt", "plain");
  file::set_application_folder(drive_.root() + u"bin");
  file::set_current_directory(drive_.root() + u"work");
  call(fnFileEncoding, {str(u"same.txt")});
  EXPECT_EQ(int_value(), 3);  // the search finds the program's folder first
  const std::int32_t f = open(u"same.txt");
  ASSERT_EQ(f, 1);
  EXPECT_EQ(read_line(f), std::make_pair(5, std::u16string(u"plain")));
  file::set_application_folder(std::nullopt);
}

TEST_F(Files, SeeksHideTheMarkOutsideStreamMode) {
  drive_.put("le.txt", std::string("\xFF\xFE" "a\0b\0", 6));
  const std::int32_t line = open(u"le.txt", {kLine, kRead, kShared});
  const std::int32_t stream = open(u"le.txt", {kStream, kRead, kShared});
  call(fnFileSeek, {i16(line), lng(0), i16(0)});
  EXPECT_EQ(long_value(), 0);
  EXPECT_EQ(native_position(line), 2);
  call(fnFileSeek, {i16(stream), lng(0), i16(0)});
  EXPECT_EQ(long_value(), 0);
  EXPECT_EQ(native_position(stream), 0);
  call(fnFileSeek64, {i16(line), ll(-2), i16(2)});
  EXPECT_EQ(longlong_value(), 2);
  EXPECT_EQ(native_position(line), 4);
  call(fnFileSeek, {i16(line), lng(2)});
  EXPECT_EQ(long_value(), 2);
  // Failed moves are results, not positions.
  call(fnFileSeek, {i16(stream), lng(-5), i16(0)});
  EXPECT_EQ(long_value(), -1);
  call(fnFileSeek, {i16(stream), lng(0), i16(3)});
  EXPECT_EQ(long_value(), -1);
  call(fnFileSeek, {i16(9), lng(0)});
  EXPECT_EQ(long_value(), -1);
  call(fnFileSeek, {i16(line), null(OT_LONG)});
  EXPECT_TRUE(is_null());
}

TEST_F(Files, FunctionsByName) {
  struct Case {
    const char* name;
    std::string bytes;
    std::int32_t encoding;
  } cases[] = {{"be2", "\xFE\xFF", 3}, {"le2", "\xFF\xFE", 1}, {"one", "\xFF", 0}, {"empty", "", 0},
               {"utf8", "\xEF\xBB\xBFx", 2}, {"utf8short", "\xEF\xBB", 0}, {"le", "\xFF\xFEx\0", 1},
               {"ansi", "abc", 0}};
  for (const Case& c : cases) {
    drive_.put(c.name, c.bytes);
    const std::u16string name(c.name, c.name + std::strlen(c.name));
    call(fnFileEncoding, {str(name.c_str())});
    EXPECT_EQ(int_value(), c.encoding) << c.name;
    call(fnFileLength, {str(name.c_str())});
    EXPECT_EQ(long_value(), static_cast<std::int32_t>(c.bytes.size())) << c.name;
  }
  call(fnFileEncoding, {str(u"missing")});
  EXPECT_TRUE(is_null());
  call(fnFileLength64, {str(u"ansi")});
  EXPECT_EQ(longlong_value(), 3);
  call(fnFileLength, {str(u"missing")});
  EXPECT_EQ(long_value(), -1);

  // A bare name is found along PATH.
  drive_.put("tools/onpath.exe", "x");
  const char* oldPath = std::getenv("PATH");
  const std::string saved = oldPath ? oldPath : "";
  ::setenv("PATH", (drive_.host() + "/tools").c_str(), 1);
  call(fnFileExists, {str(u"onpath.exe")});
  EXPECT_EQ(result_.node.value, 1u);
  ::setenv("PATH", saved.c_str(), 1);
  call(fnFileExists, {str(u"nothere")});
  EXPECT_EQ(result_.node.value, 0u);

  call(fnFileCopy, {str(u"ansi"), str(u"utf8")});
  EXPECT_EQ(int_value(), -2);
  EXPECT_EQ(drive_.read("utf8"), "\xEF\xBB\xBFx");
  call(fnFileCopy, {str(u"ansi"), str(u"utf8"), boolean(true)});
  EXPECT_EQ(int_value(), 1);
  EXPECT_EQ(drive_.read("utf8"), "abc");
  call(fnFileCopy, {str(u"missing"), str(u"x")});
  EXPECT_EQ(int_value(), -1);
  call(fnFileMove, {str(u"ansi"), str(u"moved")});
  EXPECT_EQ(int_value(), 1);
  EXPECT_EQ(drive_.read("moved"), "abc");
  call(fnFileMove, {str(u"moved"), str(u"nofolder\\x")});
  EXPECT_EQ(int_value(), -2);
  call(fnFileDelete, {str(u"moved")});
  EXPECT_EQ(result_.node.value, 1u);
  EXPECT_FALSE(drive_.exists("moved"));
  call(fnFileDelete, {str(u"moved")});
  EXPECT_EQ(result_.node.value, 0u);
  call(fnFileCopy, {str(u"a"), str(u"b"), null(OT_BOOLEAN)});
  EXPECT_TRUE(is_null());
}

// Lines are read ahead, and still a write through another number is seen
// by the next read.
TEST_F(Files, LineReadsSeeWhatAnotherNumberWrote) {
  drive_.put("both.txt", "a\r\nb\r\n");
  const std::int32_t reader = open(u"both.txt", {kLine, kRead, kShared});
  EXPECT_EQ(read_line(reader, true), std::make_pair(1, std::u16string(u"a")));
  const std::int32_t writer = open(u"both.txt", {kLine, kWrite, kShared, kReplace});
  ASSERT_GT(writer, 0);
  EXPECT_GT(write(writer, str(u"x")), 0);
  EXPECT_GT(write(writer, str(u"yz")), 0);
  EXPECT_EQ(read_line(reader, true), std::make_pair(2, std::u16string(u"yz")));
  EXPECT_EQ(read_line(reader, true).first, -100);
  close(writer);
  close(reader);
}

TEST_F(Files, LineReadsAtTheirLimits) {
  drive_.put("u8.txt", "\xEF\xBB\xBF" "a\r\nb");
  std::int32_t f = open(u"u8.txt");
  EXPECT_EQ(read_line(f), std::make_pair(1, std::u16string(u"a")));
  EXPECT_EQ(read_line(f), std::make_pair(1, std::u16string(u"b")));
  EXPECT_EQ(read_line(f), std::make_pair(-100, std::u16string(u"<unchanged>")));
  close(f);

  drive_.put("e.txt", "\xEF\xBB\xBF\xC3\xA9\r\nnext");
  f = open(u"e.txt");
  EXPECT_EQ(read_line(f), std::make_pair(2, std::u16string(u"\u00e9")));
  EXPECT_EQ(read_line(f).second, u"next");
  close(f);

  // A CR as the 32,765th character, its LF after it: one line of 32,764.
  drive_.put("cr.txt", std::string(32764, 'c') + "\r\nz");
  f = open(u"cr.txt");
  auto [n, text] = read_line(f);
  EXPECT_EQ(n, 32764);
  EXPECT_EQ(text.size(), 32764u);
  EXPECT_EQ(read_line(f).second, u"z");
  close(f);

  // 40,000 characters: 32,765 first, the rest next.
  drive_.put("long.txt", std::string(40000, 'q') + "\r\nz");
  f = open(u"long.txt");
  EXPECT_EQ(read_line(f).first, 32765);
  auto [rest, restText] = read_line(f);
  EXPECT_EQ(rest, 7235);
  EXPECT_EQ(restText, std::u16string(7235, u'q'));
  EXPECT_EQ(read_line(f).second, u"z");
  close(f);

  // FileReadEx takes a long line whole, and assigns "" at the end.
  drive_.put("ex.txt", std::string(5000, 'w') + "\n");
  f = open(u"ex.txt");
  EXPECT_EQ(read_line(f, true), std::make_pair(5000, std::u16string(5000, u'w')));
  EXPECT_EQ(read_line(f, true), std::make_pair(-100, std::u16string()));
  close(f);

  // A 0 unit in a UTF-16 file ends a line and is passed: reading ends.
  drive_.put("zero.txt", std::string("\xFF\xFE" "a\0\0\0b\0", 8));
  f = open(u"zero.txt");
  EXPECT_EQ(read_line(f, true), std::make_pair(2, std::u16string(u"a")));
  EXPECT_EQ(read_line(f, true), std::make_pair(2, std::u16string(u"b")));
  EXPECT_EQ(read_line(f, true).first, -100);
  close(f);

  // An odd last byte of a UTF-16 file ends the reading too.
  drive_.put("odd.txt", std::string("\xFF\xFE" "a\0b", 5));
  for (bool extended : {false, true}) {
    f = open(u"odd.txt");
    EXPECT_EQ(read_line(f, extended).second, u"a");
    EXPECT_EQ(read_line(f, extended).first, -100);
    close(f);
  }
}

// Line reads keep their bytes read ahead (64 KB) and their place in the file
// between calls. Lines of 11 units cross the edge of what was read ahead at
// every place of a line (its CR or LF last, its start first), in one-byte and
// UTF-16 files; seeks and the native handle find the place the reads left.
TEST_F(Files, LineReadsAcrossWhatWasReadAheadKeepTheirPlace) {
  constexpr int kLines = 6000;
  auto number = [](int i) {
    std::string n = std::to_string(i);
    return std::string(9 - n.size(), '0') + n;
  };
  for (const bool utf16 : {false, true}) {
    const std::int64_t unit = utf16 ? 2 : 1, mark = utf16 ? 2 : 0;
    for (int shift = 0; shift < 11; ++shift) {
      // CR LF pairs, lone CRs and lone LFs (after a pad, for 11 units a line)
      std::string text = std::string(static_cast<std::size_t>(shift), 'y') + "\n";
      for (int i = 0; i < kLines; ++i) text += number(i) + (i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "-\r" : "-\n");
      std::string bytes = utf16 ? std::string("\xFF\xFE") : std::string();
      for (char c : text) bytes += utf16 ? std::string{c, '\0'} : std::string(1, c);
      bytes += utf16 ? std::string("e\0n\0d\0", 6) : std::string("end");
      drive_.put("edges.txt", bytes);
      for (const bool extended : {false, true}) {
        const std::int32_t f = open(u"edges.txt", {kLine, kRead, kShared});
        ASSERT_GT(f, 0);
        EXPECT_EQ(read_line(f, extended).second, std::u16string(static_cast<std::size_t>(shift), u'y'));
        for (int i = 0; i < kLines; ++i) {
          const std::string want = number(i) + (i % 3 == 0 ? "" : "-");
          const auto [n, got] = read_line(f, i % 2 == 0 ? extended : !extended);
          ASSERT_EQ(got, std::u16string(want.begin(), want.end())) << utf16 << " " << shift << " " << i;
          ASSERT_EQ(n, static_cast<std::int32_t>(want.size()) * unit);
          if (i == kLines / 2) {
            // The place after this line: by a seek, by the native handle, and
            // a seek back reads the line again.
            const std::int64_t after = (shift + 1 + 11 * (i + 1)) * unit;
            call(fnFileSeek, {i16(f), lng(0), i16(1)});
            EXPECT_EQ(long_value(), after);
            EXPECT_EQ(native_position(f), after + mark);
            call(fnFileSeek, {i16(f), lng(static_cast<std::int32_t>(-11 * unit)), i16(1)});
            EXPECT_EQ(read_line(f, extended).second, std::u16string(want.begin(), want.end()));
          }
        }
        EXPECT_EQ(read_line(f, extended).second, u"end");
        EXPECT_EQ(read_line(f, extended).first, -100);
        close(f);
      }
    }
  }
}

// A variable read into line after line takes each text whole, whether it is
// shorter or longer than the one it held, empty or long; so does a variable
// reached through a reference. (A new text goes into the variable's own block
// where its room allows.)
TEST_F(Files, EachLineReadReplacesTheVariablesTextWhateverItsLength) {
  const std::vector<std::string> lines = {"abcde", "xyz", std::string(40, 'x'), "", std::string(2000, 'w'), "abcd", "é"};
  std::string file;
  for (const std::string& l : lines) file += l + "\r\n";
  drive_.put("lengths.txt", "\xEF\xBB\xBF" + file);
  auto want = [&](std::size_t i) { return i + 1 == lines.size() ? std::u16string(u"é") : std::u16string(lines[i].begin(), lines[i].end()); };

  const std::int32_t f = open(u"lengths.txt", {kLine, kRead, kShared});
  ASSERT_GT(f, 0);
  OT_DATA_NODE variable = str(u"<before>");
  const void* first = nullptr;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    call(fnFileReadEx, {i16(f), variable});
    variable = args_[1];
    ASSERT_EQ(long_value(), static_cast<std::int32_t>(lines[i].size())) << i;
    EXPECT_EQ(std::u16string(ot_ptr<const char16_t>(&variable)), want(i)) << i;
    if (i == 0) first = ot_ptr<const void>(&variable);
    if (i == 1) { EXPECT_EQ(ot_ptr<const void>(&variable), first) << "a shorter text keeps the block"; }
  }
  call(fnFileReadEx, {i16(f), variable});
  variable = args_[1];
  EXPECT_EQ(long_value(), -100);
  EXPECT_EQ(std::u16string(ot_ptr<const char16_t>(&variable)), u"");
  close(f);
  ot_free_val_ptr(s_, &variable);

  // Through a reference to the variable's place.
  const std::int32_t g = open(u"lengths.txt", {kLine, kRead, kShared});
  OT_DATA_NODE place = str(u"<before>");
  OB_REFPKT* packet = ot_build_simple_refpak(s_, &place, OB_NO_GROUP);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    call(fnFileReadEx, {i16(g), {ot_word(packet), OT_STYLE_REFPKT, OT_STRING}});
    EXPECT_EQ(std::u16string(ot_ptr<const char16_t>(&place)), want(i)) << i;
  }
  close(g);
  ot_free_refpak(s_, packet);
  ot_free_val_ptr(s_, &place);

  // A text taken from the variable's own goes back into it whole.
  OT_DATA_NODE own = str(u"abcdefgh");
  const std::u16string_view tail(ot_ptr<const char16_t>(&own) + 2, 6);
  ASSERT_TRUE(kvvm::sysfunc::assign_text(s_, {&own, &own}, tail));
  EXPECT_EQ(std::u16string(ot_ptr<const char16_t>(&own)), u"cdefgh");
  ot_free_val_ptr(s_, &own);
}

TEST_F(Files, BlockReadsKeepCharactersWhole) {
  // 32,765 bytes of UTF-16: the block is an even count, the odd byte stays.
  std::string le("\xFF\xFE", 2);
  for (int i = 0; i < 16400; ++i) le += std::string("x\0", 2);
  drive_.put("le.bin", le);
  std::int32_t f = open(u"le.bin", {kStream});
  std::vector<OT_DATA_NODE> args{i16(f), str(u"")};
  call(fnFileRead, args);
  EXPECT_EQ(int_value(), 32764 - 2);
  EXPECT_EQ(std::u16string(ot_ptr<const char16_t>(&args_[1])), std::u16string(16381, u'x'));
  EXPECT_EQ(native_position(f), 32764);
  close(f);

  // A UTF-8 sequence cut by the block edge comes whole with the next read.
  drive_.put("u8.bin", "\xEF\xBB\xBF" + std::string(32761, 'a') + "\xC3\xA9");
  f = open(u"u8.bin", {kStream});
  call(fnFileRead, {i16(f), str(u"")});
  EXPECT_EQ(int_value(), 32761);
  call(fnFileRead, {i16(f), str(u"")});
  EXPECT_EQ(int_value(), 2);
  EXPECT_EQ(std::u16string(ot_ptr<const char16_t>(&args_[1])), u"\u00e9");
  close(f);

  // Blobs take the bytes as they are; lengths cut them.
  drive_.put("raw.bin", "\xEF\xBB\xBFxyz");
  f = open(u"raw.bin", {kStream});
  call(fnFileReadEx, {i16(f), blob(""), ulng(4)});
  EXPECT_EQ(long_value(), 4);
  call(fnFileRead, {i16(f), blob("")});
  EXPECT_EQ(int_value(), 2);
  call(fnFileRead, {i16(f), blob("")});
  EXPECT_EQ(int_value(), -100);
  close(f);
  f = open(u"raw.bin", {kText});
  std::vector<OT_DATA_NODE> textArgs{i16(f), str(u"")};
  call(fnFileReadEx, textArgs);
  EXPECT_EQ(long_value(), 3);
  EXPECT_EQ(std::u16string(ot_ptr<const char16_t>(&args_[1])), u"xyz");
  call(fnFileReadEx, {i16(f), str(u"")});
  EXPECT_EQ(long_value(), -100);

  // Refused combinations.
  const std::int32_t line = open(u"raw.bin");
  call(fnFileRead, {i16(f), str(u"")});  // text mode
  EXPECT_EQ(int_value(), -1);
  call(fnFileRead, {i16(line), blob("")});
  EXPECT_EQ(int_value(), -1);
  call(fnFileReadEx, {i16(line), blob("")});
  EXPECT_EQ(long_value(), -1);
  call(fnFileReadEx, {i16(f), blob(""), ulng(0x80000000u)});
  EXPECT_EQ(long_value(), -1);
  call(fnFileWrite, {i16(line), str(u"x")});  // opened for reading
  EXPECT_EQ(int_value(), -1);
  call(fnFileRead, {null(OT_INTEGER), str(u"")});
  EXPECT_TRUE(is_null());
}

TEST_F(Files, WritesAtTheirLimits) {
  std::int32_t f = open(u"be.txt", {kLine, kWrite, 0, kReplace, 3});
  EXPECT_EQ(write(f, str(u"ab")), 4);
  close(f);
  EXPECT_EQ(drive_.read("be.txt"), std::string("\xFE\xFF\0a\0b\0\r\0\n", 10));

  const std::u16string big(40000, u'k');
  f = open(u"big.txt", {kStream, kWrite, 0, kReplace});
  EXPECT_EQ(write(f, str(big.c_str())), 32765);
  EXPECT_EQ(write(f, blob(std::string(40000, 'b'))), 32765);
  close(f);
  EXPECT_EQ(drive_.read("big.txt").size(), 65530u);
  f = open(u"big.txt", {kText, kWrite, 0, kReplace});
  EXPECT_EQ(write(f, str(big.c_str()), true), 40000);
  close(f);
  EXPECT_EQ(drive_.read("big.txt"), std::string(40000, 'k'));

  f = open(u"blob.bin", {kStream, kWrite, 0, kReplace});
  call(fnFileWriteEx, {i16(f), blob("0123456789"), ulng(4)});
  EXPECT_EQ(long_value(), 4);
  EXPECT_EQ(write(f, str(u"")), 0);
  EXPECT_EQ(write(f, str(u"s"), true), -1);  // a string in stream mode
  close(f);
  EXPECT_EQ(drive_.read("blob.bin"), "0123");

  f = open(u"line.txt", {kLine, kWrite, 0, kReplace});
  EXPECT_EQ(write(f, blob("x")), -1);
  EXPECT_EQ(write(f, str(u"\u65e5")), -1);  // no form in the ANSI code page
  close(f);
  f = open(u"line.txt", {kText, kWrite, 0, kReplace});
  EXPECT_EQ(write(f, str(u"x")), -1);  // FileWrite refuses text mode
  call(fnFileWrite, {i16(f), null(OT_STRING)});
  EXPECT_TRUE(is_null());
}

// Reads a length-prefixed list of UTF-16LE texts.
std::vector<std::u16string> unpack(const std::string& bytes) {
  std::vector<std::u16string> out;
  for (std::size_t at = 0; at + 4 <= bytes.size();) {
    std::uint32_t n = 0;
    std::memcpy(&n, bytes.data() + at, 4);
    at += 4;
    std::u16string t(n, u'\0');
    std::memcpy(t.data(), bytes.data() + at, n * 2);
    at += n * 2;
    out.push_back(std::move(t));
  }
  return out;
}

int python(const std::string& command, const std::string& folder) {
  const std::string line = "/usr/bin/python3 " FN_CODECS_SCRIPT " " + command + " " + folder;
  return std::system(line.c_str());
}

TEST_F(Files, WritesEqualPythonsCodecsInEveryEncodingAndMode) {
  ASSERT_EQ(python("texts", drive_.host()), 0);
  for (std::int32_t e = 0; e < 4; ++e) {
    const std::vector<std::u16string> texts = unpack(drive_.read("texts" + std::to_string(e) + ".bin"));
    ASSERT_FALSE(texts.empty());
    for (auto [mode, modeName] : {std::pair{kLine, "line"}, {kStream, "stream"}, {kText, "text"}}) {
      const std::string name = "out_" + std::to_string(e) + "_" + modeName + ".bin";
      const std::u16string wide(name.begin(), name.end());
      const std::int32_t f = open(wide.c_str(), {mode, kWrite, 0, kReplace, e});
      ASSERT_GT(f, 0) << name;
      for (const std::u16string& t : texts) EXPECT_GE(write(f, str(t.c_str()), mode != kStream), 0) << name;
      close(f);
    }
  }
  EXPECT_EQ(python("check", drive_.host()), 0);
}

TEST_F(Files, PythonWrittenLinesReadBackAsSplitlinesGivesThem) {
  ASSERT_EQ(python("lines", drive_.host()), 0);
  for (std::int32_t e = 0; e < 4; ++e) {
    const std::vector<std::u16string> want = unpack(drive_.read("in_" + std::to_string(e) + ".lines"));
    const std::string name = "in_" + std::to_string(e) + ".txt";
    const std::u16string wide(name.begin(), name.end());
    for (bool extended : {false, true}) {
      const std::int32_t f = open(wide.c_str());
      ASSERT_GT(f, 0);
      std::vector<std::u16string> got;
      for (;;) {
        auto [n, text] = read_line(f, extended);
        if (n < 0) break;
        got.push_back(text);
      }
      close(f);
      ASSERT_EQ(got.size(), want.size()) << name << (extended ? " FileReadEx" : " FileRead");
      for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], want[i]) << name << " line " << i;
    }
  }
}

// Secure mode refuses every file, folder and library-list function with its own name.
class FilesSecured : public fntest::SecuredTest {};

TEST_F(FilesSecured, EveryFunctionIsRefusedWithItsName) {
  s_->secureModeFlags = 1;
  struct Case {
    fntest::Handler h;
    const char16_t* name;
    std::int32_t answer;
  } cases[] = {{fnFileOpen, u"FileOpen", -1},     {fnFileClose, u"FileClose", -1},  {fnFileSeek, u"FileSeek", 0},
               {fnFileSeek64, u"FileSeek", 0},    {fnFileLength, u"FileLength", 0}, {fnFileLength64, u"FileLength", 0},
               {fnFileExists, u"FileExists", 0},  {fnFileDelete, u"FileDelete", 0}, {fnFileEncoding, u"FileEncoding", 0},
               {fnFileCopy, u"FileCopy", -1},     {fnFileMove, u"FileMove", -1},    {fnFileRead, u"FileRead", -1},
               {fnFileReadEx, u"FileRead", 0},    {fnFileWrite, u"FileWrite", -1},  {fnFileWriteEx, u"FileWrite", -1},
               {fnGetCurrentDirectory, u"GetCurrentDirectory", -1}, {fnDirectoryExists, u"DirectoryExists", -1},
               {fnChangeDirectory, u"ChangeDirectory", -1}, {fnCreateDirectory, u"CreateDirectory", -1},
               {fnRemoveDirectory, u"RemoveDirectory", -1}, {fnGetFolder, u"GetFolder", -1},
               {fnGetFileOpenName, u"GetFileOpenName", -1}, {fnGetFileSaveName, u"GetFileSaveName", -1},
               {fnSetLibraryList, u"SetLibraryList", 0},    {fnAddToLibraryList, u"AddToLibraryList ", 0},
               {fnLibraryCreate, u"LibraryCreate", 0},      {fnLibraryDelete, u"LibraryDelete", 0},
               {fnLibraryExport, u"LibraryExport", 0},      {fnLibraryDirectory, u"LibraryDirectory", 0},
               {fnLibraryDirectoryEx, u"LibraryDirectory", 0}, {fnLibraryImport, u"LibraryImport", 0},
               {fnListAnsiLibraryEntries, u"LibraryDirectory", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(narrow(c.name));
    expect_refused(c.h, c.name, c.answer);
  }
}

}  // namespace
