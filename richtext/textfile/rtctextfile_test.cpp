// Text files with byte-order marks: the encodings are recognised from the
// bytes, lines end in CR, LF or CR LF, and writers put the right bytes out.
#include "richtext/textfile/rtctextfile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

class TextFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/rtctextXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    folder_ = dir;
  }
  void TearDown() override { std::system(("rm -rf " + folder_).c_str()); }

  std::u16string file(const std::string& bytes) {
    const std::string host = folder_ + "/f" + std::to_string(++count_);
    std::ofstream(host, std::ios::binary) << bytes;
    return *kvp::file::from_host_path(host);
  }
  std::u16string fresh() { return *kvp::file::from_host_path(folder_ + "/w" + std::to_string(++count_)); }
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
    std::string bytes;
    std::int32_t encoding;
    std::u16string text;
  } cases[] = {
      {"\xEF\xBB" "A", 0, u"\u00ef\u00bbA"},  // a broken mark is 8-bit text from the first byte
      {std::string("\xFF\xFE" "a\0", 4), 2, u"a"},
      {std::string("\xFE\xFF\0a\0\xE9", 6), 1, u"a\u00e9"},
      {"\xEF\xBB\xBF" "x\xC3\xA9\xE2\x82\xAC", 3, u"x\u00e9\u20ac"},
      {"\xEF\xBB\xBF" "\xF0\x9F\x98\x80", 3, u"\ufffd\ufffd\ufffd\ufffd"},  // four-byte sequences are not kept
      {"", 0, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoding);
    CTextFileRead r(file(c.bytes));
    ASSERT_TRUE(r.IsOpen());
    EXPECT_EQ(r.GetEncoding(), c.encoding);
    std::u16string all;
    ASSERT_TRUE(r.Read(all, u"|"));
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
    ASSERT_TRUE(r.Read(all, "|"));
    EXPECT_EQ(all, c.joined);
  }
  std::string longLine(5000, 'q');
  CTextFileRead r(file(longLine + "\r\nz"));
  std::string line;
  ASSERT_TRUE(r.ReadLine(line));
  EXPECT_EQ(line, longLine);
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
  EXPECT_EQ(bytes_of(name).size(), 3u + 4000u);
}

TEST_F(TextFiles, MissingFilesFailWithoutRaising) {
  CTextFileRead r(*kvp::file::from_host_path(folder_ + "/none"));
  EXPECT_FALSE(r.IsOpen());
  std::u16string text;
  EXPECT_FALSE(r.ReadLine(text));
  EXPECT_FALSE(r.Read(text, u"|"));

  // a writer whose file was not made keeps its buffer and drops it at Close,
  // and raises once the buffer overflows
  CTextFileWrite w(*kvp::file::from_host_path(folder_ + "/no/such/folder/f"), 3);
  EXPECT_FALSE(w.IsOpen());
  w.Write(std::string(1024, 'a'));
  EXPECT_NO_THROW(w.Close());
  CTextFileWrite w2(*kvp::file::from_host_path(folder_ + "/no/such/folder/f"), 3);
  EXPECT_THROW(w2.Write(std::string(1025, 'a')), CTextFileException);
}

}  // namespace
