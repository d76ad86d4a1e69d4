// Text files with byte-order marks: the encodings are recognised from the
// bytes, lines end in CR, LF or CR LF, and writers put the right bytes out.
#include "richtext/textfile/rtctextfile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

// Checks the reader and the writer against literal bytes as well as against each other. Each test
// works in its own temporary folder: raw bytes go in through an ordinary stream and come out
// through CTextFileRead, or text goes in through CTextFileWrite and the file is then compared byte
// for byte. Writers stand in an inner block, because the tests rely on their destruction to put
// the buffered bytes on disk before the file is opened again. Most tests run a table of cases,
// with a trace that names the failing row.
class TextFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to a
    // literal.
    char dir[] = "/tmp/rtctextXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    folder_ = dir;
  }
  void TearDown() override { std::system(("rm -rf " + folder_).c_str()); }

  // The unnamed stream is destroyed at the end of its statement, so the bytes are on disk before
  // the name is returned.
  std::u16string file(const std::string& bytes) {
    const std::string host = folder_ + "/f" + std::to_string(++count_);
    std::ofstream(host, std::ios::binary) << bytes;
    return *kvp::file::from_host_path(host);
  }
  // Gives a name only; the file does not exist until a writer makes it.
  std::u16string fresh() { return *kvp::file::from_host_path(folder_ + "/w" + std::to_string(++count_)); }
  // Reads around CTextFileRead so that the mark stays in the result. An empty file gives an empty
  // string.
  std::string bytes_of(const std::u16string& name) {
    std::ifstream in(*kvp::file::host_path(name), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::string folder_;
  int count_ = 0;
};

TEST_F(TextFiles, TheMarkChoosesTheEncoding) {
  struct Case {
    // Rows with a NUL byte pass an explicit length, since a plain literal would end at the first
    // NUL.
    std::string bytes;
    std::int32_t encoding;
    std::u16string text;
  } cases[] = {
      {"\xEF\xBB" "A", 0, u"\u00ef\u00bbA"},  // a broken mark is 8-bit text from the first byte
      {std::string("\xFF\xFE" "a\0", 4), 2, u"a"},
      {std::string("\xFE\xFF\0a\0\xE9", 6), 1, u"a\u00e9"},
      {"\xEF\xBB\xBF" "x\xC3\xA9\xE2\x82\xAC", 3, u"x\u00e9\u20ac"},
      {"\xEF\xBB\xBF" "\xF0\x9F\x98\x80", 3, u"\U0001F600"},
      {"", 0, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoding);
    CTextFileRead r(file(c.bytes));
    ASSERT_TRUE(r.IsOpen());
    EXPECT_EQ(r.GetEncoding(), c.encoding);
    std::u16string all;
    ASSERT_TRUE(r.Read(all, u"|"));
    // Only the broken mark takes this branch: what EF and BB become depends on the code page, so
    // its text column is not compared. The empty file also has encoding 0 but goes on to the exact
    // check.
    if (c.encoding == 0 && !c.bytes.empty()) {
      // 8-bit text goes through the system's code page
      EXPECT_EQ(all.back(), u'A');
    } else {
      EXPECT_EQ(all, c.text);
    }
  }
}

TEST_F(TextFiles, LineBreaksAndSeparators) {
  struct Case {
    std::string bytes;
    std::string joined;
  } cases[] = {
      {"x\r\ny\r\n", "x|y|"},
      {"x\n\ny", "x||y"},
      {"x\n\ry", "x||y"},  // LF CR ends two lines
      {"x\ry", "x|y"},
      {std::string("a\0b", 3), "a b"},  // a NUL inside an 8-bit line becomes a space
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.joined);
    CTextFileRead r(file(c.bytes));
    std::string all;
    // A separator stands for each line end, not between lines: a final CR LF leaves a trailing
    // "|", and a last line without an end adds none.
    ASSERT_TRUE(r.Read(all, "|"));
    EXPECT_EQ(all, c.joined);
  }
  // Longer than four 1024-byte buffers, so one line has to survive several refills.
  std::string longLine(5000, 'q');
  CTextFileRead r(file(longLine + "\r\nz"));
  std::string line;
  ASSERT_TRUE(r.ReadLine(line));
  EXPECT_EQ(line, longLine);
  // A last line without a line end still counts as a line; only the call after it returns false.
  ASSERT_TRUE(r.ReadLine(line));
  EXPECT_EQ(line, "z");
  EXPECT_FALSE(r.ReadLine(line));
}

TEST_F(TextFiles, WritersPutTheMarkAndTheUnits) {
  struct Case {
    std::int32_t encoding;
    std::string bytes;
  } cases[] = {
      {3, "\xEF\xBB\xBF\xC3\xA9"},
      {1, std::string("\xFE\xFF\0\xE9", 4)},
      {2, std::string("\xFF\xFE\xE9\0", 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoding);
    const std::u16string name = fresh();
    {
      CTextFileWrite w(name, c.encoding);
      ASSERT_TRUE(w.IsOpen());
      w.Write(std::u16string(u"\u00e9"));
    }
    EXPECT_EQ(bytes_of(name), c.bytes);
    CTextFileRead back(name);
    std::u16string text;
    ASSERT_TRUE(back.Read(text, u"\r\n"));
    EXPECT_EQ(text, u"\u00e9");
  }
  // 2,000 characters pass the 1024-byte buffer more than once
  const std::u16string name = fresh();
  {
    CTextFileWrite w(name, 3);
    w.Write(std::u16string(2000, u'\u00e9'));
  }
  // The 3-byte mark plus 2,000 characters of two bytes each (C3 A9) makes 4,003 bytes.
  EXPECT_EQ(bytes_of(name).size(), 3u + 4000u);
}

TEST_F(TextFiles, Utf8BeyondTheFirstPlane) {
  // written whole, as four bytes, and read back as the pair
  const std::u16string name = fresh();
  {
    CTextFileWrite w(name, 3);
    w.Write(std::u16string(u"a\U0001F600b"));
  }
  EXPECT_EQ(bytes_of(name), "\xEF\xBB\xBF" "a\xF0\x9F\x98\x80" "b");
  {
    CTextFileRead r(name);
    std::u16string text;
    ASSERT_TRUE(r.Read(text, u"|"));
    // U+1F600 less 0x10000 is 0xF600: its upper ten bits, 0x3D, give D83D and its lower ten,
    // 0x200, give DE00.
    EXPECT_EQ(text, (std::u16string{0x61, 0xD83D, 0xDE00, 0x62}));
  }

  struct Case {
    const char* what;
    std::string bytes;  // after the mark
    // A sequence that is valid so far but cut becomes one U+FFFD, and reading resumes at the byte
    // that broke it, so a CR LF there still ends the line. Bytes that cannot start or continue a
    // sequence count one by one: F4 90 80 80 would be 0x110000, so it gives four.
    std::u16string text;
  } cases[] = {
      {"cut at the end", "a\xF0\x9F", {0x61, 0xFFFD}},
      {"cut before a character", "\xF0\x9F" "b", {0xFFFD, 0x62}},
      {"cut before a line end", "\xE2\x82\r\nz", {0xFFFD, u'|', 0x7A}},
      {"lone continuation", "a\x80" "b", {0x61, 0xFFFD, 0x62}},
      {"two lone continuations", "\xBF\x80", {0xFFFD, 0xFFFD}},
      {"overlong", "\xC0\xAF", {0xFFFD, 0xFFFD}},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
      {"no lead byte", "\xFF" "a", {0xFFFD, 0x61}},
      {"last character", "\xF4\x8F\xBF\xBF", {0xDBFF, 0xDFFF}},
      {"halves of an older writer", "\xED\xA0\xBD\xED\xB8\x80", {0xD83D, 0xDE00}},
      {"pair then line end", "\xF0\x9F\x98\x80\nx", {0xD83D, 0xDE00, u'|', 0x78}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CTextFileRead r(file("\xEF\xBB\xBF" + c.bytes));
    std::u16string text;
    ASSERT_TRUE(r.Read(text, u"|"));
    EXPECT_EQ(text, c.text);
  }

  // a pair across the 1024-byte buffer's end
  CTextFileRead r(file("\xEF\xBB\xBF" + std::string(1022, 'a') + "\xF0\x9F\x98\x80"));
  std::u16string text;
  ASSERT_TRUE(r.Read(text, u"|"));
  EXPECT_EQ(text, std::u16string(1022, u'a') + u"\U0001F600");
}

TEST_F(TextFiles, Utf8WriterKeepsPairsAndReplacesLoneHalves) {
  struct Case {
    const char* what;
    // Each string is one Write call, so a first half at the end of one must wait for the next
    // call, or for the close, before it is known to be alone.
    std::vector<std::u16string> writes;
    std::string bytes;  // after the mark
  } cases[] = {
      {"pair split between writes", {{0xD83D}, {0xDE00, u'b'}}, "\xF0\x9F\x98\x80" "b"},
      {"first half alone", {{0xD83D, u'b'}}, "\xEF\xBF\xBD" "b"},
      {"second half alone", {{u'a', 0xDE00}}, "a\xEF\xBF\xBD"},
      {"first half at the close", {{u'a', 0xD83D}}, "a\xEF\xBF\xBD"},
      {"two first halves", {{0xD83D, 0xD83D, 0xDE00}}, "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::u16string name = fresh();
    {
      CTextFileWrite w(name, 3);
      for (const std::u16string& t : c.writes) w.Write(t);
    }
    EXPECT_EQ(bytes_of(name), "\xEF\xBB\xBF" + c.bytes);
  }

  // UTF-16 files keep the pair as it is, both ways
  for (std::int32_t encoding : {1, 2}) {
    SCOPED_TRACE(encoding);
    const std::u16string name = fresh();
    {
      CTextFileWrite w(name, encoding);
      w.Write(std::u16string(u"\U0001F600"));
    }
    // The encoding swaps the bytes within each unit, never the order of the halves: D83D comes
    // first in both files.
    EXPECT_EQ(bytes_of(name), encoding == 1 ? std::string("\xFE\xFF\xD8\x3D\xDE\x00", 6)
                                            : std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6));
    CTextFileRead r(name);
    std::u16string text;
    ASSERT_TRUE(r.Read(text, u"|"));
    EXPECT_EQ(text, u"\U0001F600");
  }
}

TEST_F(TextFiles, MissingFilesFailWithoutRaising) {
  CTextFileRead r(*kvp::file::from_host_path(folder_ + "/none"));
  EXPECT_FALSE(r.IsOpen());
  std::u16string text;
  // A file that did not open differs from an empty one, for which Read succeeds with empty text.
  EXPECT_FALSE(r.ReadLine(text));
  EXPECT_FALSE(r.Read(text, u"|"));

  // a writer whose file was not made keeps its buffer and drops it at Close,
  // and raises once the buffer overflows
  CTextFileWrite w(*kvp::file::from_host_path(folder_ + "/no/such/folder/f"), 3);
  EXPECT_FALSE(w.IsOpen());
  // Exactly fills the buffer. A 3-byte mark counted in it would already overflow here.
  w.Write(std::string(1024, 'a'));
  // Called explicitly because an exception leaving the destructor would end the program instead of
  // failing the check.
  EXPECT_NO_THROW(w.Close());
  CTextFileWrite w2(*kvp::file::from_host_path(folder_ + "/no/such/folder/f"), 3);
  // One byte more than fits forces a write to the file that was never opened.
  EXPECT_THROW(w2.Write(std::string(1025, 'a')), CTextFileException);
}

}  // namespace
