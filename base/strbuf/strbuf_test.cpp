/*
 * Checks how a string buffer behaves as its text in memory grows, as growth fails and as text
 * moves into a temporary spill file, then checks the byte-order flip routines. The buffer tests
 * force failures through two guard objects that set process-wide switches, so the scope of a guard
 * decides which appends can fail. What a buffer holds is read back with content, which gives the
 * spill file's text followed by the text in memory.
 */
#include "base/strbuf/strbuf.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "base/heap/kvheap.h"
#include "platform/file/file.h"

namespace {

using kvshared::strbuf::content;

std::string narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

// The bytes of a file named in Windows syntax.
std::string file_bytes(const char16_t* name) {
  const auto host = kvp::file::host_path(name);
  std::ifstream in(host.value_or(""), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool file_exists(const std::u16string& name) {
  return kvp::file::file_attributes(name) != kvp::INVALID_FILE_ATTRIBUTES;
}

// Memory growth fails while one of these lives.
struct NoMemory {
  // The switch does not count its users: when two guards overlap, the first one destroyed lets
  // memory grow again for both.
  NoMemory() { kvshared::strbuf::set_memory_failure(true); }
  ~NoMemory() { kvshared::strbuf::set_memory_failure(false); }
};

// Spill files cannot be created while one of these lives.
struct NoTempFolder {
  NoTempFolder() { kvp::file::set_temp_path(u"C:\\kv-no-such-folder\\deeper\\"); }
  ~NoTempFolder() { kvp::file::set_temp_path(std::nullopt); }
};

TEST(StringBuffer, GrowsByAQuarterAtLeast512) {
  sh_stringbuffer b{};
  const std::u16string ten(10, u'x');
  EXPECT_EQ(sh_stringbuffer_appendstring(&b, ten.c_str()), 10);
  EXPECT_EQ(b.capacity, 522u);
  EXPECT_EQ(b.text[10], 0);
  // 511 more still fit beside the terminator; one more than the room grows.
  const std::u16string fill(511, u'y');
  EXPECT_EQ(sh_stringbuffer_appendstring(&b, fill.c_str()), 521);
  EXPECT_EQ(b.capacity, 522u);
  EXPECT_EQ(sh_stringbuffer_appendstring(&b, u"z"), 522);
  // 521 characters and the terminator fill all 522 places. A quarter of 522 is 130, below 512, so
  // the minimum decides: 522 + 1 + 512 = 1035.
  EXPECT_EQ(b.capacity, 522u + 1 + 512);
  sh_stringbuffer_delete(&b);

  // 3500 of 4000 held, 1000 more: 4000 + 1000 + 1000.
  sh_stringbuffer c{};
  c.text = static_cast<char16_t*>(KvHeap_malloc(4000 * 2));
  c.capacity = 4000;
  c.length = 3500;
  for (std::uint32_t i = 0; i < 3500; ++i) c.text[i] = u'a';
  c.text[3500] = 0;
  const std::u16string thousand(1000, u'b');
  EXPECT_EQ(sh_stringbuffer_appendstring(&c, thousand.c_str()), 4500);
  EXPECT_EQ(c.capacity, 6000u);
  EXPECT_EQ(content(&c), std::u16string(3500, u'a') + thousand);
  sh_stringbuffer_reset(&c);
  EXPECT_EQ(c.text, nullptr);
  EXPECT_EQ(c.capacity, 0u);

  sh_stringbuffer d{};
  EXPECT_EQ(sh_stringbuffer_appendchar(&d, u'q'), 1);
  // A single character grows the buffer by a fixed 501, not by the quarter rule.
  EXPECT_EQ(d.capacity, 501u);
  EXPECT_EQ(d.length, 1u);
  EXPECT_EQ(d.text[0], u'q');
  EXPECT_EQ(d.text[1], 0);
  sh_stringbuffer_delete(&d);
}

TEST(StringBuffer, SpillsIntoATemporaryFileWhenMemoryFails) {
  sh_stringbuffer b{};
  sh_stringbuffer_appendstring(&b, u"abc\r\n");
  {
    NoMemory nomem;
    const std::u16string big(3000, u'd');
    // The result is 1, not a length: the five characters held and the 3000 new ones went to the
    // file, which leaves the memory text empty.
    EXPECT_EQ(sh_stringbuffer_appendstring(&b, big.c_str()), 1);
    EXPECT_EQ(b.text, nullptr);
    EXPECT_EQ(b.length, 0u);
    ASSERT_NE(b.spillFile, nullptr);
    // A character that finds no room goes the same way.
    EXPECT_EQ(sh_stringbuffer_appendchar(&b, u'\n'), 1);
  }
  // Copied because the reset clears spillFile, and the name is still needed to see that the file
  // is gone.
  const std::u16string name = b.spillFile;
  EXPECT_EQ(name.rfind(kvp::file::temp_path() + u"KV", 0), 0u) << narrow(name);
  const std::string bytes = file_bytes(b.spillFile);
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
  // Two bytes of mark, then two per character: 2 + 2 * 3006 = 6014. Extra bytes would show that a
  // line end had been translated.
  EXPECT_EQ(bytes.size(), 2 + 2 * (5 + 3000 + 1));
  // Memory is back: the file's text, then the memory text.
  EXPECT_EQ(sh_stringbuffer_appendstring(&b, u"tail"), 4);
  EXPECT_EQ(content(&b), u"abc\r\n" + std::u16string(3000, u'd') + u"\ntail");
  sh_stringbuffer_reset(&b);
  EXPECT_FALSE(file_exists(name));
  EXPECT_EQ(b.spillFile, nullptr);
}

TEST(StringBuffer, SpilledBufferAppendedToSpilledBuffer) {
  // Texts longer than one copying piece, with line ends that must stay.
  const std::u16string a1 = u"first\r" + std::u16string(70000, u'a') + u"\n";
  const std::u16string b1 = u"second\n" + std::u16string(90000, u'b') + u"\r\n";
  sh_stringbuffer a{}, b{};
  {
    NoMemory nomem;
    sh_stringbuffer_appendstring(&a, a1.c_str());
    sh_stringbuffer_appendstring(&b, b1.c_str());
  }
  ASSERT_NE(a.spillFile, nullptr);
  ASSERT_NE(b.spillFile, nullptr);
  sh_stringbuffer_appendstring(&a, u"-a-mem");
  sh_stringbuffer_appendstring(&b, u"-b-mem");
  EXPECT_NE(sh_stringbuffer_appendbuffer(&a, &b), 0);
  const std::u16string whole = a1 + u"-a-mem" + b1 + u"-b-mem";
  EXPECT_EQ(content(&a), whole);
  EXPECT_EQ(content(&b), b1 + u"-b-mem");
  // Appended to itself, the buffer doubles.
  EXPECT_NE(sh_stringbuffer_appendbuffer(&a, &a), 0);
  EXPECT_EQ(content(&a), whole + whole);

  // A buffer in memory appended to a spilled one.
  sh_stringbuffer m{};
  sh_stringbuffer_appendstring(&m, u"mem");
  EXPECT_NE(sh_stringbuffer_appendbuffer(&b, &m), 0);
  EXPECT_EQ(content(&b), b1 + u"-b-memmem");
  sh_stringbuffer_delete(&a);
  sh_stringbuffer_delete(&b);
  sh_stringbuffer_delete(&m);
}

TEST(StringBuffer, KeepsItsTextWhenMemoryAndFileBothFail) {
  sh_stringbuffer b{};
  const std::u16string held(600, u'h');
  // 600 characters in an empty buffer give a capacity of 600 + 512 = 1112. That leaves 512 places,
  // too few for the next 600, so the second append must grow.
  sh_stringbuffer_appendstring(&b, held.c_str());
  NoMemory nomem;
  NoTempFolder nofolder;
  const std::u16string more(600, u'm');
  bool thrown = false;
  try {
    sh_stringbuffer_appendstring(&b, more.c_str());
  } catch (int e) {
    thrown = e == -1;
  }
  EXPECT_TRUE(thrown);
  EXPECT_EQ(b.spillFile, nullptr);
  EXPECT_EQ(b.length, 600u);
  EXPECT_EQ(content(&b), held);
  sh_stringbuffer_delete(&b);
}

TEST(ByteOrder, Flips) {
  struct Case {
    void* (*flip)(void*, void*);
    std::size_t step;
    // The strings are built from literals, which end at the first zero byte, so the test data must
    // not contain one.
    std::string in, want;
  } cases[] = {
      {shFlipShort, 2, "\x01\x02", "\x02\x01"},
      {shFlipLong, 4, "\x01\x02\x03\x04", "\x04\x03\x02\x01"},
      {shFlipTimeT, 4, "\x01\x02\x03\x04", "\x04\x03\x02\x01"},
      {shFlipLonglong, 8, "\x01\x02\x03\x04\x05\x06\x07\x08", "\x08\x07\x06\x05\x04\x03\x02\x01"},
      {shFlipDouble, 8, "\x01\x02\x03\x04\x05\x06\x07\x08", "\x08\x07\x06\x05\x04\x03\x02\x01"},
      {shFlipSHDEC, 16, "ABCDEFGHIJKLMNOP", "BADCFEHGJILKNMPO"},
      {shFlipSHTime, 12, "ABCDEFGHIJKL", "DCBAFEGHIJKL"},
  };
  for (const Case& c : cases) {
    std::string data = c.in;
    EXPECT_EQ(c.flip(data.data(), nullptr), data.data() + c.step);
    EXPECT_EQ(data, c.want);
  }
  std::uint32_t longs[3] = {0x01020304, 0x05060708, 0x0A0B0C0D};
  shFlipDataLoop(longs, shFlipLong, 3, nullptr);
  EXPECT_EQ(longs[0], 0x04030201u);
  EXPECT_EQ(longs[2], 0x0D0C0B0Au);
  // The native loop leaves the values as the first loop left them; a second flip would bring back
  // 0x01020304.
  shFlipDataLoopNative(longs, shFlipLong, 3, nullptr);
  EXPECT_EQ(longs[0], 0x04030201u);
  shFlipDataLoop(nullptr, shFlipLong, 3, nullptr);
  EXPECT_EQ(shGetFlipDataNative(), nullptr);
  // The pointer is held without an object, so it goes back to null at the end to keep other tests
  // unaffected.
  shSetFlipDataNative(longs);
  EXPECT_EQ(shGetFlipDataNative(), longs);
  shSetFlipDataNative(nullptr);
}

}  // namespace
