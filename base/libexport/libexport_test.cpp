// Export text (header, escapes, hexadecimal section) and source-control data.
#include "base/libexport/libexport.h"

#include <sys/resource.h>

#include "base/libfile/test_support.h"

namespace kvshared::libfile::testing {
namespace {

std::vector<std::u16string> lines_of(std::u16string_view text) {
  std::vector<std::u16string> out;
  std::size_t at = 0;
  while (at <= text.size()) {
    const std::size_t end = text.find(u"\r\n", at);
    if (end == std::u16string_view::npos) {
      out.emplace_back(text.substr(at));
      break;
    }
    out.emplace_back(text.substr(at, end - at));
    at = end + 2;
  }
  return out;
}

char16_t hex_digit(std::uint32_t v) { return u"0123456789ABCDEF"[v & 0xF]; }

char16_t name_check(std::u16string_view name) {
  std::uint32_t sum = 0;
  for (char16_t c : name) sum += c;
  return hex_digit(sum);
}

Bytes pattern(std::size_t n, std::uint8_t seed = 1) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 13);
  return b;
}

class ExportTest : public LibTest {
 protected:
  void SetUp() override {
    LibTest::SetUp();
    ASSERT_EQ(LMI_CreateLibrary(ctx, u"C:\\lib.kvl", nullptr), 0);
    lib = open("C:\\lib.kvl");
    ASSERT_NE(lib, nullptr);
  }
  void TearDown() override {
    if (lib) LMI_CloseLibrary(lib);
    LibTest::TearDown();
  }
  std::u16string hex(const std::string& name) {
    char16_t* text = nullptr;
    std::uint32_t length = 0;
    EXPECT_EQ(LMI_GetHexAsciiForEntry(lib, u16(name).c_str(), ctx, &text, &length), 0);
    return text ? std::u16string(text, length) : std::u16string();
  }
  std::int32_t import(const std::string& name, std::u16string_view text) {
    return LMI_EntryFromHexAscii(lib, u16(name).c_str(), text.data(), static_cast<std::uint32_t>(text.size()));
  }
  LmiLibrary* lib = nullptr;
};

// ---- Export header and escapes ------------------------------------------------------

TEST_F(ExportTest, TheHeaderNamesTheEntryAndItsEscapedComment) {
  struct Case {
    std::u16string name;
    std::u16string comment;
    std::u16string text;
  };
  const Case cases[] = {
      {u"w_main.srw", u"", u"$KVExportHeader$w_main.srw\r\n"},
      {u"w_main.srw", u"   ", u"$KVExportHeader$w_main.srw\r\n"},
      {u"w_main.srw", u"  a\tb~c\r\n ", u"$KVExportHeader$w_main.srw\r\n$KVExportComments$a~tb~~c\r\n"},
  };
  for (const Case& c : cases) {
    LmiEntryInfoExtended info{};
    c.comment.copy(info.comment, c.comment.size());
    info.name = c.name.c_str();
    char16_t buf[LMI_EXPORT_HEADER_CHARS];
    std::uint32_t length = 0;
    ASSERT_EQ(LMI_Build_Export_Header(ctx, info, buf, &length), 0);
    EXPECT_EQ(std::u16string(buf), c.text);
    EXPECT_EQ(length, c.text.size());
  }
}

TEST_F(ExportTest, TheLongestHeaderFitsTheDocumentedBuffer) {
  // A name past its maximum, and a full comment that doubles when escaped and
  // fills the record without a terminator.
  const std::u16string name(400, u'n');
  LmiEntryInfoExtended info{};
  std::fill(std::begin(info.comment), std::end(info.comment), u'~');
  info.name = name.c_str();
  std::vector<char16_t> buf(LMI_EXPORT_HEADER_CHARS + 16, u'#');
  std::uint32_t length = 0;
  ASSERT_EQ(LMI_Build_Export_Header(ctx, info, buf.data(), &length), 0);
  EXPECT_EQ(length, LMI_EXPORT_HEADER_CHARS - 1);
  const std::u16string text(buf.data());
  EXPECT_EQ(text, u"$KVExportHeader$" + std::u16string(259, u'n') + u"\r\n$KVExportComments$" +
                      std::u16string(510, u'~') + u"\r\n");
  EXPECT_EQ(std::u16string(buf.begin() + LMI_EXPORT_HEADER_CHARS, buf.end()), std::u16string(16, u'#'));
  EXPECT_EQ(LMI_Build_Export_Header(ctx, info, nullptr, &length), LMI_E_NOBUFFER);
}

TEST_F(ExportTest, SpecialCharactersEscapeAndComeBack) {
  struct Case {
    std::u16string_view plain;
    std::u16string_view escaped;
  };
  const Case cases[] = {
      {u"a\tb", u"a~tb"}, {u"~", u"~~"}, {u"x\r\ny", u"x~r~ny"}, {u"~t", u"~~t"}, {u"", u""}, {u"plain", u"plain"},
  };
  for (const Case& c : cases) {
    const std::u16string plain(c.plain);
    const char16_t* e = LMI_EncryptSpecialChars(ctx, plain.c_str());
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(std::u16string_view(e), c.escaped);
    EXPECT_EQ(std::u16string_view(LMI_DecryptSpecialChars(ctx, e)), c.plain);
  }
  // A "~" before anything else stays, with what follows it.
  EXPECT_EQ(std::u16string_view(LMI_DecryptSpecialChars(ctx, u"~x~")), u"~x~");
  EXPECT_EQ(LMI_EncryptSpecialChars(ctx, nullptr), nullptr);
}

// ---- Hexadecimal section --------------------------------------------------------------

TEST_F(ExportTest, TenBytesMakeOneLineOfThreeWords) {
  ASSERT_EQ(put(lib, "w_main.srw", pattern(10), u"with a comment"), 0);
  const std::vector<std::u16string> lines = lines_of(hex("W_MAIN.SRW"));
  ASSERT_EQ(lines.size(), 7u);
  const char16_t nc = name_check(u"w_main.srw");
  EXPECT_EQ(lines[0], u"");
  EXPECT_EQ(lines[1], u"Start of Kyvanestrand Binary Data Section : Do NOT Edit");
  EXPECT_EQ(lines[2], std::u16string(u"0") + nc + u" w_main.srw ");
  const Bytes b = pattern(10);
  const std::uint32_t w0 = get32(b.data()), w1 = get32(b.data() + 4), w2 = b[8] | (b[9] << 8);
  char words[25];
  std::snprintf(words, sizeof words, "%08x%08x%08x", w0, w1, w2);
  EXPECT_EQ(lines[3].size(), 3994u);
  EXPECT_EQ(lines[3].substr(0, 2), std::u16string(u"2") + hex_digit(w0 + w1 + w2));
  EXPECT_EQ(lines[3].substr(2, 24), u16(words));
  EXPECT_EQ(lines[3].substr(26), std::u16string(3968, u'0'));
  EXPECT_EQ(lines[4], std::u16string(u"1") + nc + u" w_main.srw 10");
  EXPECT_EQ(lines[5], u"End of Kyvanestrand Binary Data Section : No Source Expected After This Point");
  EXPECT_EQ(lines[6], u"");
  // Five bytes: two words, the second holding the last byte.
  ASSERT_EQ(put(lib, "five", pattern(5)), 0);
  const std::u16string five = lines_of(hex("five"))[3];
  char two[17];
  std::snprintf(two, sizeof two, "%08x%08x", get32(pattern(5).data()), pattern(5)[4]);
  EXPECT_EQ(five.substr(2, 16), u16(two));
  EXPECT_EQ(five.substr(18), std::u16string(3976, u'0'));
}

TEST_F(ExportTest, ExportThenImportGivesTheEntryBack) {
  for (std::size_t n : {0u, 1u, 1996u, 2000u, 10000u}) {
    const Bytes content = pattern(n, static_cast<std::uint8_t>(n));
    ASSERT_EQ(put(lib, "src", content, u"kept"), 0);
    const std::u16string text = hex("src");
    EXPECT_EQ(lines_of(text).size(), 6 + (n + 1995) / 1996) << n;
    ASSERT_EQ(import("dst", text), 0) << n;
    EXPECT_EQ(get(lib, "dst"), content) << n;
  }
  LmiEntryInfoExtended x{};
  ASSERT_EQ(LMI_EntryInfoExtended(lib, u"dst", &x), 0);
  EXPECT_EQ(std::u16string(x.comment), u"") << "an import writes no comment";
}

TEST_F(ExportTest, AnEndLineWithoutTheCountImportsWholeLines) {
  ASSERT_EQ(put(lib, "src", pattern(2000)), 0);
  std::u16string text = hex("src");
  const std::u16string count = u" src 2000\r\n";
  text.replace(text.find(count), count.size(), u" src \r\n");
  ASSERT_EQ(import("dst", text), 0);
  Bytes expected = pattern(2000);
  expected.resize(2 * 1996, 0);
  EXPECT_EQ(get(lib, "dst"), expected);
}

TEST_F(ExportTest, ADamagedSectionIsRefusedAndTheEntryKept) {
  ASSERT_EQ(put(lib, "src", pattern(3000)), 0);
  const std::u16string good = hex("src");
  ASSERT_EQ(put(lib, "dst", bytes_of("old content")), 0);
  const std::size_t data = good.find(u"\r\n2") + 2;
  auto changed = [&](std::size_t at, char16_t c) {
    std::u16string t = good;
    t[at] = t[at] == c ? u'1' : c;
    return t;
  };
  const std::size_t endLine = good.find(u"\r\n1") + 2;
  struct Case {
    const char* what;
    std::u16string text;
    std::int32_t rc;
  };
  const Case cases[] = {
      // The check digit sums the words' lowest digits.
      {"a data digit", changed(data + 2 + 8 * 12 + 7, u'7'), LMI_E_IO},
      {"a line's check digit", changed(data + 1, u'0'), LMI_E_IO},
      {"the name's check digit", changed(good.find(u"\r\n0") + 3, u'0'), LMI_E_IO},
      {"not hexadecimal", changed(data + 50, u'g'), LMI_E_IO},
      {"a line of another kind", changed(data, u'3'), LMI_E_IO},
      {"cut before the end line", good.substr(0, endLine), LMI_E_IO},
      {"a count beyond the data",
       [&] {
         std::u16string t = good;
         t.replace(t.find(u" src 3000"), 9, u" src 9000");
         return t;
       }(),
       LMI_E_IO},
      {"no start line", good.substr(40), LMI_E_NOBUFFER},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(import("dst", c.text), c.rc) << c.what;
    EXPECT_EQ(get(lib, "dst"), bytes_of("old content")) << c.what;
  }
  // Only the given length is read.
  EXPECT_EQ(LMI_EntryFromHexAscii(lib, u"dst", good.data(), 30), LMI_E_NOBUFFER);
}

TEST_F(ExportTest, TheSectionNeedsAReadableEntry) {
  char16_t* text = reinterpret_cast<char16_t*>(1);
  std::uint32_t length = 1;
  EXPECT_EQ(LMI_GetHexAsciiForEntry(lib, u"none", ctx, &text, &length), LMI_E_NOTFOUND);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(length, 0u);
  ASSERT_EQ(put(lib, "e", bytes_of("x")), 0);
  EXPECT_EQ(LMI_GetHexAsciiForEntry(lib, nullptr, ctx, &text, &length), LMI_E_BADARG);
  EXPECT_EQ(LMI_GetHexAsciiForEntry(nullptr, u"e", ctx, &text, &length), LMI_E_NOHANDLE);
  ASSERT_EQ(LMI_OpenEntry(lib, u"e", LMI_MODE_READ, nullptr), 0);
  EXPECT_EQ(LMI_GetHexAsciiForEntry(lib, u"e", ctx, &text, &length), LMI_E_BUSY);
  LMI_CloseEntry(lib);
  LMI_CloseLibrary(lib);
  lib = open("C:\\lib.kvl", LMI_MODE_WRITE);
  EXPECT_EQ(LMI_GetHexAsciiForEntry(lib, u"e", ctx, &text, &length), LMI_E_NOTREAD);
}

// ---- Source-control data -------------------------------------------------------------------

class SccTest : public ExportTest {
 protected:
  void SetUp() override {
    ExportTest::SetUp();
    LMI_CloseLibrary(lib);
    lib = nullptr;
  }
  Bytes raw() {
    LmiLibrary* l = open("C:\\lib.kvl", LMI_MODE_READ);
    LmiLibraryInfo info{};
    LMI_LibraryInformation(l, &info);
    Bytes b(info.sccLength);
    const std::int32_t rc = LMI_GetSCCDataBuffer(l, b.data());
    LMI_CloseLibrary(l);
    return rc == 0 ? b : Bytes{};
  }
  std::u16string version(const char16_t* name, std::int32_t* rc = nullptr) {
    char16_t v[LMI_VERSION_CHARS] = {u'?'};
    const std::int32_t r = LMI_GetEntryVersion(ctx, u"C:\\lib.kvl", name, v);
    if (rc) *rc = r;
    return v;
  }
  std::int32_t set(const char16_t* name, const char16_t* v) {
    return LMI_SetEntryVersion(ctx, u"C:\\lib.kvl", name, v);
  }
  static Bytes pairs(std::initializer_list<std::u16string_view> texts) {
    Bytes b = bytes_of("SCC*");
    for (std::u16string_view t : texts) {
      for (char16_t c : t) b.insert(b.end(), {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8)});
      b.insert(b.end(), {0, 0});
    }
    return b;
  }
  // Every block of the library is in use by the header, the tree or the
  // entries once the stream is gone: nothing was leaked.
  void expect_no_leak() {
    ASSERT_EQ(LMI_DeleteSccMetadata(ctx, u"C:\\lib.kvl"), 0);
    LmiLibrary* l = open("C:\\lib.kvl");
    expect_consistent(l);
    LMI_CloseLibrary(l);
    EXPECT_EQ(file("lib.kvl").size(), 4608u);
  }
};

TEST_F(SccTest, AFirstVersionMakesTheStreamAndASecondReplacesIt) {
  EXPECT_EQ(raw(), Bytes{});
  ASSERT_EQ(set(u"W_Main.srw", u"1.0"), 0);
  EXPECT_EQ(raw(), pairs({u"w_main.srw", u"1.0"}));
  ASSERT_EQ(set(u"other.srw", u"7"), 0);
  ASSERT_EQ(set(u"w_main.SRW", u"2.0"), 0);
  EXPECT_EQ(raw(), pairs({u"other.srw", u"7", u"w_main.srw", u"2.0"}));
  EXPECT_EQ(version(u"W_MAIN.srw"), u"2.0");
  EXPECT_EQ(LMI_DeleteEntryVersion(ctx, u"C:\\lib.kvl", u"W_MAIN.SRW"), 0);
  EXPECT_EQ(LMI_DeleteEntryVersion(ctx, u"C:\\lib.kvl", u"w_main.srw"), LMI_E_NOTFOUND);
  std::int32_t rc = 0;
  EXPECT_EQ(version(u"w_main.srw", &rc), u"");
  EXPECT_EQ(rc, LMI_E_NOTFOUND);
  EXPECT_EQ(raw(), pairs({u"other.srw", u"7"}));
  expect_no_leak();
}

TEST_F(SccTest, ListsAndListedChanges) {
  ASSERT_EQ(set(u"a", u"1"), 0);
  ASSERT_EQ(set(u"b", u"2"), 0);
  shlist* list = shlist_new(ctx, nullptr);
  ASSERT_EQ(LMI_ListSccMetadata(ctx, u"C:\\lib.kvl", list, 1), 0);
  ASSERT_EQ(shlist_get_count(list), 2);
  auto* first = static_cast<LmiSccItem*>(shlist_get_first(list));
  EXPECT_EQ(std::u16string(first->name), u"a");
  EXPECT_EQ(std::u16string(first->version), u"1");
  EXPECT_EQ(std::u16string(first->libraryPath), u"C:\\lib.kvl");
  shlist* plain = shlist_new(ctx, nullptr);
  ASSERT_EQ(LMI_ListSccMetadata(ctx, u"C:\\lib.kvl", plain, 0), 0);
  EXPECT_EQ(static_cast<LmiSccItem*>(shlist_get_first(plain))->libraryPath, nullptr);

  // Applied: the right library (any case), state 0 and the apply flag.
  char16_t lib1[] = u"c:\\LIB.kvl", other[] = u"C:\\other.kvl";
  char16_t n1[] = u"a", n2[] = u"b", n3[] = u"c", n4[] = u"d", v[] = u"9";
  LmiSccItem items[] = {
      {n1, lib1, 0, v, 0, 0, 0, LMI_SCC_APPLY},   // applied
      {n2, lib1, 0, v, 0, 0, 1, LMI_SCC_APPLY},   // state not 0
      {n3, lib1, 0, v, 0, 0, 0, 0},               // no flag
      {n4, other, 0, v, 0, 0, 0, LMI_SCC_APPLY},  // another library
  };
  shlist* changes = shlist_new(ctx, nullptr);
  for (LmiSccItem& i : items) shlist_insert(changes, &i);
  ASSERT_EQ(LMI_SetEntryVersionList(ctx, u"C:\\lib.kvl", changes), 0);
  EXPECT_EQ(raw(), pairs({u"b", u"2", u"a", u"9"}));
}

TEST_F(SccTest, AStreamOfAnotherKindIsNoneForReadersAndFreedByWriters) {
  const Bytes junk = pattern(1200);
  ASSERT_EQ(LMI_SetSCCDataBuffer(ctx, u"C:\\lib.kvl", junk.data(), static_cast<std::uint32_t>(junk.size())), 0);
  EXPECT_EQ(raw(), junk);
  std::int32_t rc = 0;
  version(u"a", &rc);
  EXPECT_EQ(rc, LMI_E_NOTFOUND);
  shlist* list = shlist_new(ctx, nullptr);
  EXPECT_EQ(LMI_ListSccMetadata(ctx, u"C:\\lib.kvl", list, 0), LMI_E_NOTFOUND);
  EXPECT_EQ(raw(), junk) << "readers leave the library as it is";
  ASSERT_EQ(set(u"a", u"1"), 0);
  EXPECT_EQ(raw(), pairs({u"a", u"1"}));
  expect_no_leak();
}

// The header claims more than the chain holds: a little more (a cut file)
// or a gigabyte (a damaged or hostile one). Readers and writers stop, and
// the stream is read as its bytes arrive, so the peak of the process's
// memory does not grow by the size claimed.
TEST_F(SccTest, AStreamThatReadsShortStopsReadersAndWriters) {
  ASSERT_EQ(set(u"a", u"1"), 0);
  const Bytes before = file("lib.kvl");
  for (const std::uint32_t claimed : {5000u, 0x40000000u}) {
    SCOPED_TRACE(claimed);
    Bytes damaged = before;
    put32(damaged.data() + 562, claimed);
    put_file("lib.kvl", damaged);
    rusage start{}, end{};
    getrusage(RUSAGE_SELF, &start);
    std::int32_t rc = 0;
    version(u"a", &rc);
    EXPECT_EQ(rc, LMI_E_IO);
    EXPECT_EQ(set(u"b", u"2"), LMI_E_IO);
    EXPECT_EQ(LMI_DeleteEntryVersion(ctx, u"C:\\lib.kvl", u"a"), LMI_E_IO);
    getrusage(RUSAGE_SELF, &end);
    EXPECT_LT(end.ru_maxrss - start.ru_maxrss, 64L * 1024);  // kilobytes
    EXPECT_EQ(file("lib.kvl"), damaged) << "nothing was rewritten";
    // The caller's buffer is not written: nothing of the claimed size is copied.
    LmiLibrary* l = open("C:\\lib.kvl", LMI_MODE_READ);
    Bytes small(16, 0xEE);
    EXPECT_EQ(LMI_GetSCCDataBuffer(l, small.data()), LMI_E_IO);
    EXPECT_EQ(small, Bytes(16, 0xEE));
    LMI_CloseLibrary(l);
  }
}

TEST_F(SccTest, VersionsAreCutToTheirBuffer) {
  const std::u16string longVersion(400, u'v');
  ASSERT_EQ(set(u"a", longVersion.c_str()), 0);
  char16_t v[LMI_VERSION_CHARS + 4];
  std::fill(std::begin(v), std::end(v), u'#');
  ASSERT_EQ(LMI_GetEntryVersion(ctx, u"C:\\lib.kvl", u"a", v), 0);
  EXPECT_EQ(std::u16string(v), std::u16string(LMI_VERSION_CHARS - 1, u'v'));
  EXPECT_EQ(v[LMI_VERSION_CHARS], u'#');
}

TEST_F(SccTest, TheRawBufferAndItsErrors) {
  LmiLibrary* l = open("C:\\lib.kvl", LMI_MODE_READ);
  Bytes b(16);
  EXPECT_EQ(LMI_GetSCCDataBuffer(l, b.data()), LMI_E_IO) << "no stream";
  EXPECT_EQ(LMI_GetSCCDataBuffer(l, nullptr), LMI_E_NOBUFFER);
  LMI_CloseLibrary(l);
  l = open("C:\\lib.kvl", LMI_MODE_READWRITE);
  EXPECT_EQ(LMI_GetSCCDataBuffer(l, b.data()), LMI_E_NOTREAD);
  LMI_CloseLibrary(l);
  EXPECT_EQ(LMI_GetSCCDataBuffer(nullptr, b.data()), LMI_E_NOHANDLE);
  EXPECT_EQ(LMI_SetSCCDataBuffer(ctx, u"C:\\lib.kvl", b.data(), 0), LMI_E_NOLENGTH);
  EXPECT_EQ(LMI_SetSCCDataBuffer(nullptr, u"C:\\lib.kvl", b.data(), 4), LMI_E_NOCONTEXT);
  EXPECT_EQ(LMI_SetSCCDataBuffer(ctx, u"C:\\none.kvl", b.data(), 4), LMI_E_IO);
  EXPECT_EQ(set(nullptr, u"1"), LMI_E_BADARG);
  EXPECT_EQ(LMI_DeleteSccMetadata(ctx, u"C:\\lib.kvl"), 0) << "nothing to delete";
}

}  // namespace
}  // namespace kvshared::libfile::testing
