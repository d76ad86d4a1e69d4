#include "base/textfile/textfile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/kernel/kernel.h"

namespace fs = std::filesystem;

namespace {

std::string narrow(std::u16string_view s) { return kvp::text::to_utf8(s); }

// A scratch folder with files written and read by host path, opened by
// Windows path.
class TextFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kvtextXXXXXX";
    dir_ = ::mkdtemp(tmpl);
    ctx_ = kvstg_begin(0);
  }
  void TearDown() override {
    for (kvp::HFILE h : open_) kvp::file::close_handle(h);
    kvstg_end(ctx_);
    fs::remove_all(dir_);
  }

  std::string host(const char* name) const { return (dir_ / name).string(); }
  std::u16string windows(const char* name) const { return kvp::text::from_utf8("C:" + host(name)); }

  void put(const char* name, const std::string& bytes) {
    std::ofstream(host(name), std::ios::binary) << bytes;
  }
  std::string get(const char* name) const {
    std::ifstream in(host(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  kvp::HFILE open(const char* name, bool write = false) {
    const kvp::HFILE h = kvp::file::create_file(
        windows(name), write ? kvp::GENERIC_READ | kvp::GENERIC_WRITE : kvp::GENERIC_READ,
        kvp::FILE_SHARE_READ | kvp::FILE_SHARE_WRITE, write ? kvp::CREATE_ALWAYS : kvp::OPEN_EXISTING,
        kvp::FILE_ATTRIBUTE_NORMAL);
    EXPECT_NE(h, kvp::INVALID_HANDLE_VALUE) << name;
    open_.push_back(h);
    return h;
  }

  // Every chunk of a file read count at a time, and the flags found.
  std::vector<std::u16string> chunks(const char* name, std::int32_t count, OS_TEXT_FLAGS* flags,
                                     bool older = false, std::int32_t option = 0) {
    const kvp::HFILE h = open(name);
    auto* buf = static_cast<char16_t*>(kvstg_alc(ctx_, static_cast<std::uint32_t>(count) * 2, nullptr));
    std::vector<std::u16string> out;
    for (int guard = 0; guard < 100000; ++guard) {
      const std::int32_t n = older ? osTextFileRead(ctx_, nullptr, h, &buf, count, 1, flags, option)
                                   : osTextFileRead32(ctx_, nullptr, h, &buf, count, 1, flags, option);
      EXPECT_GE(n, 0);
      if (n <= 0) break;
      out.emplace_back(buf, static_cast<std::size_t>(n));
    }
    kvstg_fee(ctx_, buf);
    return out;
  }
  std::u16string read_all(const char* name, std::int32_t count, OS_TEXT_FLAGS* flags, bool older = false,
                          std::int32_t option = 0) {
    std::u16string all;
    for (const std::u16string& c : chunks(name, count, flags, older, option)) all += c;
    return all;
  }

  // Writes text to a new file; the written count.
  std::int32_t write(const char* name, std::u16string_view text, OS_TEXT_FLAGS flags, std::int32_t mode = 1,
                     std::int32_t* result = nullptr) {
    const kvp::HFILE h = open(name, true);
    std::int32_t written = -1;
    const std::int32_t r =
        osTextFileWrite32(ctx_, h, text.data(), static_cast<std::int32_t>(text.size()), &written, mode, flags);
    if (result) *result = r;
    return written;
  }

  // The file, less its first skip bytes, decoded by iconv into UTF-8.
  std::string iconv(const char* name, const char* from, std::size_t skip) {
    put("iconv-in", get(name).substr(skip));
    const std::string cmd = "iconv -f " + std::string(from) + " -t UTF-8 '" + host("iconv-in") + "'";
    FILE* p = ::popen(cmd.c_str(), "r");
    std::string out;
    char b[4096];
    std::size_t n;
    while (p && (n = std::fread(b, 1, sizeof b, p)) > 0) out.append(b, n);
    const int rc = p ? ::pclose(p) : -1;
    EXPECT_EQ(rc, 0) << cmd;
    return out;
  }

  fs::path dir_;
  kvstg_context* ctx_ = nullptr;
  std::vector<kvp::HFILE> open_;
};

TEST_F(TextFile, DetectsTheFormFromTheFirstBytes) {
  struct Case {
    std::string bytes;
    OS_TEXT_FLAGS want;
    std::u16string text;
  } cases[] = {
      {std::string("\xFF\xFE" "a\0", 4), 0x008, u"a"},
      {std::string("\xFE\xFF\0a", 4), 0x009, u"a"},
      {"\xEF\xBB\xBF" "a\xC3\xA9", 0x004, u"aé"},
      {"\xEF\xBBx", 0x002, u"ï»x"},
      {"U8$kvexportheader$x\xC3\xA9", 0x010, u"$kvexportheader$xé"},
      {"HA$KVExportHeader$caf$$HEX1$$e900$$ENDHEX$$", 0x020, u"$KVExportHeader$café"},
      {"HAx", 0x002, u"HAx"},
      {"U8", 0x002, u"U8"},
      {std::string("\0a\0b", 4), 0x003, u"ab"},  // big-endian UTF-16 without a mark
      {"plain \xE9", 0x002, u"plain é"},
      {"", 0x002, u""},
  };
  for (const Case& c : cases) {
    put("f", c.bytes);
    OS_TEXT_FLAGS flags = 0;
    EXPECT_EQ(narrow(read_all("f", 64, &flags)), narrow(c.text)) << c.bytes;
    EXPECT_EQ(flags, c.want) << c.bytes;
  }
  // The older reader takes "U8" alone and knows no "HA".
  put("f", "U8abc");
  OS_TEXT_FLAGS flags = 0;
  EXPECT_EQ(read_all("f", 64, &flags, true), u"abc");
  EXPECT_EQ(flags, 0x010u);
  put("f", "HA$kvexportheader$x");
  EXPECT_EQ(read_all("f", 64, &flags, true), u"HA$kvexportheader$x");
  EXPECT_EQ(flags, 0x002u);
  // 0x100 survives the detection.
  put("f", "a\nb");
  flags = OS_TEXT_KEEP_LINEENDS;
  EXPECT_EQ(read_all("f", 64, &flags), u"a\nb");
  EXPECT_EQ(flags, 0x102u);
}

TEST_F(TextFile, WrittenFilesDecodeWithIconvAndReadBack) {
  const std::u16string text = u"héllo wörld € \U0001D11E\r\nline\n\uFEFF\uFFFE.";
  const std::string utf8 = narrow(text);
  struct Case {
    OS_TEXT_FLAGS flags;
    std::string mark;
    const char* iconv_name;
    std::int32_t count;  // units or bytes
  } cases[] = {
      {0x008, "\xFF\xFE", "UTF-16LE", static_cast<std::int32_t>(text.size())},
      {0x009, "\xFE\xFF", "UTF-16BE", static_cast<std::int32_t>(text.size())},
      {0x000, "\xFF\xFE", "UTF-16LE", static_cast<std::int32_t>(text.size())},
      {0x004, "\xEF\xBB\xBF", "UTF-8", static_cast<std::int32_t>(utf8.size())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.iconv_name);
    EXPECT_EQ(write("w", text, c.flags), c.count);
    ASSERT_EQ(get("w").substr(0, c.mark.size()), c.mark);
    EXPECT_EQ(iconv("w", c.iconv_name, c.mark.size()), utf8);
    OS_TEXT_FLAGS flags = OS_TEXT_KEEP_LINEENDS;
    EXPECT_EQ(read_all("w", 7, &flags), text);  // small chunks: pairs and sequences cut
    EXPECT_EQ(flags & ~OS_TEXT_KEEP_LINEENDS, c.flags ? c.flags : 0x008);
  }
  // Every unit of big-endian text is swapped, FEFF and FFFE included.
  write("be", u"\uFEFF\uFFFE", 0x009);
  EXPECT_EQ(get("be"), "\xFE\xFF\xFE\xFF\xFF\xFE");

  // An empty text writes the mark alone and counts nothing.
  EXPECT_EQ(write("e", u"", 0x009), 0);
  EXPECT_EQ(get("e"), "\xFE\xFF");
}

TEST_F(TextFile, EightBitOutputWritesAQuestionMarkForMissingCharacters) {
  std::int32_t ok = 0;
  EXPECT_EQ(write("a", u"a\u0100b\U0001D11Ec\u00E9", 0x002, 1, &ok), 6);
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(get("a"), "a?b?c\xE9");
  // Line-end modes: 2 drops LFs, 3 drops CRs, 4 is refused.
  EXPECT_EQ(write("a", u"x\r\ny\n", 0x002, 2, &ok), 3);
  EXPECT_EQ(get("a"), "x\ry");
  EXPECT_EQ(write("a", u"x\r\ny\r", 0x002, 3, &ok), 3);
  EXPECT_EQ(get("a"), "x\ny");
  write("a", u"x", 0x002, 4, &ok);
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(get("a"), "");
}

TEST_F(TextFile, HexEscapes) {
  EXPECT_EQ(write("h", u"café", 0x020), 25);
  EXPECT_EQ(get("h"), "HAcaf$$HEX1$$e900$$ENDHEX$$");
  OS_TEXT_FLAGS flags = OS_TEXT_HEXASCII;  // no header: the caller names the form
  put("h2", "caf$$HEX1$$e900$$ENDHEX$$");
  const kvp::HFILE h = open("h2");
  kvp::file::set_file_pointer(h, 1, kvp::FILE_BEGIN);
  auto* buf = static_cast<char16_t*>(kvstg_alc(ctx_, 128, nullptr));
  EXPECT_EQ(osTextFileRead32(ctx_, nullptr, h, &buf, 64, 1, &flags, 0), 3);
  EXPECT_EQ(std::u16string(buf, 3), u"afé");

  struct Case {
    std::u16string text;
    std::string escaped;
  } cases[] = {
      {u"plain", "plain"},
      {u"é word", "$$HEX2$$e9002000$$ENDHEX$$word"},       // the blank joins the run
      {u"é\t \r\nü.", "$$HEX6$$e900090020000d000a00fc00$$ENDHEX$$."},  // a line end between two
      {u"é\r\nx", "$$HEX1$$e900$$ENDHEX$$\r\nx"},          // ... but not before ASCII
      {u"\u20AC\U0001D11E", "$$HEX3$$ac2034d81edd$$ENDHEX$$"},
  };
  for (const Case& c : cases) {
    std::int32_t bytes = 0;
    const char* e = HexAscii_Encrypt(c.text.data(), static_cast<std::int32_t>(c.text.size()), &bytes, ctx_);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(std::string(e, static_cast<std::size_t>(bytes)), c.escaped);
    std::int32_t units = 0, rest = -1;
    const char16_t* d = HexAscii_Decrypt(e, bytes, &units, &rest, ctx_);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(std::u16string(d, static_cast<std::size_t>(units)), c.text);
    EXPECT_EQ(rest, 0);
  }
  std::int32_t bytes = -1;
  EXPECT_EQ(HexAscii_Encrypt(u"", 0, &bytes, ctx_), nullptr);
  EXPECT_EQ(bytes, 0);

  // Cut-off escapes are left over; broken ones are plain text.
  struct Cut {
    std::string in;
    std::u16string text;
    std::int32_t rest;
  } cuts[] = {
      {"ab$$HEX1$$e9", u"ab", 10},
      {"ab$$HE", u"ab", 4},
      {"ab$", u"ab", 1},
      {"ab$$HEX3$$e900$$ENDHEX$$xx", u"ab", 24},  // announced longer than what is there
      {"a$$HEXz$$e900$$ENDHEX$$b", u"a$$HEXz$$e900$$ENDHEX$$b", 0},
      {"a$b", u"a$b", 0},
  };
  for (const Cut& c : cuts) {
    std::int32_t units = 0, rest = -1;
    const char16_t* d = HexAscii_Decrypt(c.in.data(), static_cast<std::int32_t>(c.in.size()), &units, &rest, ctx_);
    ASSERT_NE(d, nullptr) << c.in;
    EXPECT_EQ(std::u16string(d, static_cast<std::size_t>(units)), c.text) << c.in;
    EXPECT_EQ(rest, c.rest) << c.in;
  }
}

TEST_F(TextFile, ChunkEndingInsideAnEscape) {
  put("h", "HA$kvexportheader$ab$$HEX1$$e900$$ENDHEX$$cd");
  const kvp::HFILE h = open("h");
  auto* buf = static_cast<char16_t*>(kvstg_alc(ctx_, 64, nullptr));
  OS_TEXT_FLAGS flags = 0;
  EXPECT_EQ(osTextFileRead32(ctx_, nullptr, h, &buf, 20, 1, &flags, 0), 18);
  EXPECT_EQ(std::u16string(buf, 18), u"$kvexportheader$ab");
  EXPECT_EQ(flags, 0x020u);
  // The next chunk starts at the escape; it is longer than one chunk, so the
  // read takes more.
  EXPECT_EQ(kvp::file::set_file_pointer(h, 0, kvp::FILE_CURRENT), 20);
  const std::int32_t n = osTextFileRead32(ctx_, nullptr, h, &buf, 20, 1, &flags, 0);
  EXPECT_EQ(std::u16string(buf, static_cast<std::size_t>(n)), u"écd");
  EXPECT_EQ(osTextFileRead32(ctx_, nullptr, h, &buf, 20, 1, &flags, 0), 0);
}

TEST_F(TextFile, LineEndsAcrossChunks) {
  // A CR LF pair cut by the chunk stays one line break; lone ends become CR LF.
  const std::string eight = "ab\r\ncd\re\nf\r";
  const std::u16string want = u"ab\r\ncd\r\ne\r\nf\r\n";
  put("8", eight);
  std::u16string le = u"\uFEFF";
  for (char c : eight) le.push_back(static_cast<unsigned char>(c));
  put("16", std::string(reinterpret_cast<const char*>(le.data()), le.size() * 2));
  put("u8", "\xEF\xBB\xBF" + eight);
  for (const char* name : {"8", "16", "u8"}) {
    for (std::int32_t count : {1, 2, 3, 4, 64}) {
      OS_TEXT_FLAGS flags = 0;
      EXPECT_EQ(narrow(read_all(name, count, &flags)), narrow(want)) << name << " by " << count;
    }
  }
  // The older reader: lone LFs always, lone CRs only with its option.
  OS_TEXT_FLAGS flags = 0;
  EXPECT_EQ(narrow(read_all("8", 3, &flags, true, 0)), narrow(u"ab\r\ncd\re\r\nf\r"));
  EXPECT_EQ(narrow(read_all("8", 3, &flags, true, 1)), narrow(want));
}

TEST_F(TextFile, ChunksOfEightBitAndUtf8Text) {
  // Without the blank option a zero byte ends the chunk, and the next read
  // goes on after it; with it the zero is a blank.
  put("z", std::string("ab\0cd", 5));
  OS_TEXT_FLAGS flags = 0;
  const auto parts = chunks("z", 64, &flags);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0], u"ab");
  EXPECT_EQ(parts[1], u"cd");
  EXPECT_EQ(read_all("z", 64, &flags, false, 1), u"ab cd");
  EXPECT_EQ(read_all("z", 64, &flags, true), std::u16string(u"ab\0cd", 5));

  // A UTF-8 character cut by the chunk comes whole with the next one.
  put("u", "\xEF\xBB\xBF" "a\xE2\x82\xAC\xF0\x9D\x84\x9E" "b");
  const auto u = chunks("u", 2, &flags);
  std::u16string all;
  for (const auto& c : u) all += c;
  EXPECT_EQ(all, u"a€\U0001D11Eb");
  EXPECT_EQ(u.front(), u"a");

  // Malformed UTF-8 becomes U+FFFD; a sequence cut by the end is dropped.
  put("bad", "\xEF\xBB\xBF" "a\xFF" "b\xE2\x82");
  EXPECT_EQ(read_all("bad", 64, &flags), u"a\uFFFDb");
}

// UTF-8 read in one chunk: ASCII runs around other characters, each
// sequence whole or malformed where it stands, and at the very end.
TEST_F(TextFile, Utf8SequencesDecodeWhereTheyStand) {
  struct Case {
    const char* bytes;
    std::u16string want;
  } cases[] = {
      {"abcdefghij\xC3\xA9klmnopqrstu\xE4\xB8\x80vw", u"abcdefghij\u00E9klmnopqrstu\u4E00vw"},
      {"\xE0\x9F\x80x", u"\uFFFD\uFFFD\uFFFDx"},  // below the least three-byte character
      {"\xE0\xA0\x80x", u"\u0800x"},
      {"\xC0\x80y", u"\uFFFD\uFFFDy"},             // an overlong form
      {"\xED\xA0\x80z", u"\xD800z"},                // a surrogate written as one stays a unit
      {"\xE2\x82\x41", u"\uFFFDA"},                 // cut short by an ASCII byte
      {"\xF0\x9F\x98\x80.", u"\U0001F600."},
      {"q\xE2\x82\xAC", u"q\u20AC"},
      {"\xC3\xA9", u"\u00E9"},
      {"\x80\xBF" "abcdefgh\xC3", u"\uFFFD\uFFFDabcdefgh"},  // a lead byte alone at the end is dropped
      {"a\nb\rc\r\nd", u"a\r\nb\r\nc\r\nd"},
  };
  for (const Case& c : cases) {
    put("seq", std::string("\xEF\xBB\xBF") + c.bytes);
    OS_TEXT_FLAGS flags = 0;
    EXPECT_EQ(read_all("seq", 4096, &flags), c.want) << c.bytes;
  }
}

TEST_F(TextFile, LineEndConversionsAgreeWithTheirCount) {
  struct Case {
    std::u16string in;
    std::int32_t type, remove, lone;
    std::u16string want;
  } cases[] = {
      {u"a\nb\r\nc\rd\r", 1, 0, 1, u"a\r\nb\r\nc\r\nd\r\n"},
      {u"a\nb\r\nc\rd\r", 1, 0, 0, u"a\r\nb\r\nc\rd\r"},
      {u"\n\n", 0, 0, 0, u"\r\n\r\n"},
      {u"a\nb\r\nc", 2, 1, 0, u"ab\rc"},
      {u"a\nb\r\nc", 3, 1, 0, u"a\nb\nc"},
      {u"a\nb\r\nc", 3, 0, 0, u"a\nb\r\nc"},
  };
  for (const Case& c : cases) {
    const std::int32_t n = static_cast<std::int32_t>(c.in.size());
    const std::int32_t len = osConvTextLen(c.in.data(), n, c.remove, c.type, c.lone);
    std::u16string out(static_cast<std::size_t>(len) + 4, u'#');
    EXPECT_EQ(osConvText(c.in.data(), n, out.data(), len, c.remove, c.type, c.lone), 1);
    EXPECT_EQ(narrow(out), narrow(c.want + u"####")) << narrow(c.in) << " type " << c.type << " lone " << c.lone;
  }
  char16_t d[4];
  EXPECT_EQ(osConvText(u"x", 1, d, 4, 0, 7, 0), 0);
  // The destination bounds the conversion.
  char16_t small[3] = {u'#', u'#', u'#'};
  EXPECT_EQ(osConvText(u"\n\n", 2, small, 2, 0, 1, 0), 1);
  EXPECT_EQ(std::u16string(small, 3), u"\r\n#");
}

TEST_F(TextFile, ZeroKeepingConversions) {
  const char bytes[] = {'a', 0, '\xE9', 0};
  char16_t units[8] = {};
  EXPECT_EQ(kvstg_ansitostr_with_zero(nullptr, bytes, 4), 4);
  EXPECT_EQ(kvstg_ansitostr_with_zero(units, bytes, 4), 4);
  EXPECT_EQ(std::u16string(units, 4), std::u16string(u"a\0é\0", 4));
  char back[8] = {};
  EXPECT_EQ(kvstg_strtoansi_with_zero(back, units, 4), 4);
  EXPECT_EQ(std::string(back, 4), std::string(bytes, 4));
  EXPECT_EQ(kvstg_strtoansi_with_zero(nullptr, u"a\u0100", 2), -1);
  EXPECT_EQ(kvstg_ansitostr_with_zero(nullptr, nullptr, 3), -1);
  EXPECT_EQ(kvstg_strtoansi_with_zero(nullptr, nullptr, 3), -1);
}

TEST_F(TextFile, OlderWriter) {
  const kvp::HFILE h = open("o", true);
  std::int32_t written = 0;
  EXPECT_EQ(osTextFileWrite(ctx_, h, u"a\r\nb", 4, &written, 2, 0), h);
  EXPECT_EQ(written, 3);
  EXPECT_EQ(get("o"), std::string("\xFF\xFE" "a\0\r\0b\0", 8));
  const kvp::HFILE u = open("u", true);
  EXPECT_EQ(osTextFileWrite(ctx_, u, u"é", 1, &written, 1, OS_TEXT_UTF8_U8), u);
  EXPECT_EQ(get("u"), "U8\xC3\xA9");
  EXPECT_EQ(osTextFileWrite(ctx_, u, u"x", 1, &written, 5, 0), -1);
}

TEST_F(TextFile, ModesAndBadArguments) {
  put("f", "abc");
  const kvp::HFILE h = open("f");
  auto* buf = static_cast<char16_t*>(kvstg_alc(ctx_, 64, nullptr));
  OS_TEXT_FLAGS flags = 0;
  EXPECT_EQ(osTextFileRead32(ctx_, nullptr, h, &buf, 16, 2, &flags, 0), 0);
  EXPECT_EQ(kvp::file::set_file_pointer(h, 0, kvp::FILE_CURRENT), 0);  // nothing was read
  EXPECT_EQ(osTextFileRead32(ctx_, nullptr, h, &buf, 16, 0, &flags, 0), 3);
  // A handle that is not open fails.
  EXPECT_EQ(osTextFileRead32(ctx_, nullptr, 12345, &buf, 16, 1, &flags, 0), -1);
  std::int32_t written = 0;
  EXPECT_EQ(osTextFileWrite32(ctx_, 12345, u"x", 1, &written, 1, 0), 0);
}

}  // namespace
