// Library files: the container, its header and blocks, and the entries.
#include "base/libfile/lmi.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include "base/libfile/test_support.h"
#include "platform/clock/clock.h"

namespace kvshared::libfile::testing {
namespace {

// Bytes from a hex text ("48 44 52 2a").
Bytes hex(const std::string& text) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < text.size();) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    out.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    i += 2;
  }
  return out;
}

void patch(Bytes* b, std::size_t at, const Bytes& with) { std::copy(with.begin(), with.end(), b->begin() + at); }

class Container : public LibTest {};

TEST_F(Container, NewLibraryIsTheFixedHeaderFreeListAndEmptyRoot) {
  kvp::clock::set_fixed_time(0x5F5E1000);
  ASSERT_EQ(LMI_CreateLibrary(ctx, u"New", u"Hi"), 0);
  kvp::clock::clear_fixed_time();
  Bytes want(4608, 0);
  patch(&want, 0, hex("48 44 52 2a"));                                                          // HDR*
  patch(&want, 4, hex("4b 00 79 00 76 00 61 00 6e 00 65 00 73 00 74 00 72 00 61 00 6e 00 64 00"));  // product
  patch(&want, 32, hex("30 00 36 00 30 00 30 00"));                                             // "0600"
  patch(&want, 40, hex("00 10 5e 5f"));                                                          // created
  patch(&want, 44, hex("01 00"));                                                                // source
  patch(&want, 46, hex("48 00 69 00"));                                                          // "Hi"
  patch(&want, 1024, hex("46 52 45 2a 00 00 00 00 ff 80"));                                      // FRE*, bits 0-8
  patch(&want, 1536, hex("4e 4f 44 2a 00 00 00 00 00 00 00 00 00 00 00 00 e0 0b"));              // NOD*, 3040 free
  EXPECT_EQ(file("new.kvl"), want);
}

TEST_F(Container, CreateTakesTheTypeFromTheExtension) {
  struct Case {
    const char16_t* path;
    std::int32_t rc;
    const char* file;
    std::uint16_t type;
  } cases[] = {
      {u"a", 0, "a.kvl", 1},        {u"B.KVD", 0, "b.kvd", 2},  {u"c.tmp", 0, "c.tmp", 3},
      {u"d.txt", -10, nullptr, 0},  {u"e.", -10, nullptr, 0},   {u"a.kvl", -2, "a.kvl", 1},
      {u"Sub\\Deep\\f.kvd", 0, "sub/deep/f.kvd", 2},             {u"g<h.kvl", -10, nullptr, 0},
      {u"", -10, nullptr, 0},
  };
  for (const Case& k : cases) {
    std::u16string p(k.path);
    SCOPED_TRACE(std::string(p.begin(), p.end()));
    EXPECT_EQ(LMI_CreateLibrary(ctx, k.path, nullptr), k.rc);
    if (!k.file) continue;
    const Bytes b = file(k.file);
    ASSERT_EQ(b.size(), 4608u);
    EXPECT_EQ(b[44], k.type);
  }
  EXPECT_EQ(LMI_CreateLibrary(nullptr, u"x", nullptr), -19);
  EXPECT_EQ(LMI_GetLibraryType(ctx, u"b.kvd"), 2);
  EXPECT_EQ(LMI_GetLibraryType(ctx, u"missing.kvl"), 0);
  EXPECT_EQ(LMI_ChangeLibraryType(ctx, u"b.kvd", 3), 3);
  EXPECT_EQ(file("b.kvd")[44], 3);
  EXPECT_EQ(LMI_GetLibraryType(ctx, u"b.kvd"), 3);
  EXPECT_EQ(LMI_GetKVLBinaryType(ctx, u"B.kvd"), 0);
  EXPECT_EQ(LMI_DeleteLibrary(ctx, u"b.kvd"), 0);
  EXPECT_FALSE(drive.exists("b.kvd"));
  EXPECT_EQ(LMI_DeleteLibrary(ctx, u"b.kvd"), -3);
}

TEST_F(Container, OnlyThisProductsUtf16HeaderOpens) {
  ASSERT_EQ(LMI_CreateLibrary(ctx, u"good.kvl", nullptr), 0);
  Bytes other = file("good.kvl");
  patch(&other, 4, hex("4c 00"));  // "Lyvanestrand"
  put_file("other.kvl", other);
  Bytes eightBit = file("good.kvl");
  patch(&eightBit, 4, Bytes{'K', 'y', 'v', 'a', 'n', 'e', 's', 't', 'r', 'a', 'n', 'd', 0, 0});
  put_file("old.kvl", eightBit);
  const Bytes good = file("good.kvl");
  put_file("short.kvl", Bytes(good.begin(), good.begin() + 2000));

  LmiLibrary* lib = open("good.kvl", LMI_MODE_READ);
  ASSERT_NE(lib, nullptr);
  EXPECT_EQ(LMI_CloseLibrary(lib), 0);
  EXPECT_EQ(open("other.kvl"), nullptr);
  EXPECT_EQ(open("old.kvl"), nullptr);
  EXPECT_EQ(open("short.kvl"), nullptr);
  EXPECT_EQ(open("missing.kvl"), nullptr);
  EXPECT_EQ(open("good.kvl", 4), nullptr);
  EXPECT_EQ(open("good.kvl", LMI_MODE_READ, 511), nullptr);
  EXPECT_EQ(LMI_GetKVLBinaryType(ctx, u"old.kvl"), 1);
  EXPECT_EQ(LMI_GetKVLBinaryType(ctx, u"other.kvl"), -1);
  EXPECT_EQ(LMI_GetKVLBinaryType(ctx, u"missing.kvl"), -1);
}

// A library of the old form with 1024-byte nodes: header, free list, root in
// blocks 3 and 4 holding "x", and x's data block at 2560.
Bytes version_0100_fixture() {
  Bytes b(3072, 0);
  patch(&b, 0, hex("48 44 52 2a 4b 00 79 00 76 00 61 00 6e 00 65 00 73 00 74 00 72 00 61 00 6e 00 64 00"));
  patch(&b, 32, hex("30 00 31 00 30 00 30 00 00 00 00 00 02 00"));
  patch(&b, 1024, hex("46 52 45 2a 00 00 00 00 fc"));  // blocks 0 to 5 in use
  // Root: one record of 32 bytes ("x"), 960 bytes free.
  patch(&b, 1536, hex("4e 4f 44 2a 00 00 00 00 00 00 00 00 00 00 00 00 c0 03 3c 00 01 00 3c 00"));
  patch(&b, 1568, hex("45 4e 54 2a 30 00 36 00 30 00 30 00 00 0a 00 00 03 00 00 00 10 00 00 00 00 00 04 00 78 00 00 00"));
  patch(&b, 2560, hex("44 41 54 2a 00 00 00 00 03 00 61 62 63"));
  return b;
}

TEST_F(Container, OldVersionsHaveSmallNodes) {
  put_file("v1.kvl", version_0100_fixture());
  LmiLibrary* lib = open("v1.kvl");
  ASSERT_NE(lib, nullptr);
  EXPECT_EQ(lib->nodeSize, 1024u);
  EXPECT_EQ(lib->firstDataPos, 2560u);
  EXPECT_EQ(get(lib, "x"), bytes_of("abc"));
  // Enough entries to need further nodes: all of two blocks, after 2560.
  for (int i = 0; i < 60; ++i) ASSERT_EQ(put(lib, "entry-number-" + std::to_string(i), bytes_of("v")), 0);
  expect_consistent(lib);
  std::vector<std::uint32_t> nodes;
  ASSERT_EQ(check_tree(lib, &nodes), 0);
  EXPECT_GT(nodes.size(), 2u);
  for (std::uint32_t n : nodes) EXPECT_TRUE(n == 1536 || (n >= 2560 && n % 512 == 0));
  EXPECT_EQ(LMI_CloseLibrary(lib), 0);
}

TEST_F(Container, LibraryInformationAndComment) {
  kvp::clock::set_fixed_time(1000);
  ASSERT_EQ(LMI_CreateLibrary(ctx, u"i.kvl", u"first"), 0);
  kvp::clock::clear_fixed_time();
  LmiLibrary* lib = open("i.kvl", LMI_MODE_WRITE);
  ASSERT_NE(lib, nullptr);
  LmiLibraryInfo info{};
  ASSERT_EQ(LMI_LibraryInformation(lib, &info), 0);
  EXPECT_EQ(info.creationTime, 1000);
  EXPECT_EQ(std::u16string(info.comment), u"first");
  EXPECT_EQ(LMI_ModifyLibrary(lib, &info), 0);  // its own comment, read from the header itself
  const std::u16string longer(300, u'c');
  LmiLibraryInfo change{0, 0, longer.c_str()};
  EXPECT_EQ(LMI_ModifyLibrary(lib, &change), 0);
  EXPECT_EQ(LMI_LibraryInformation(lib, nullptr), -7);
  EXPECT_EQ(LMI_CloseLibrary(lib), 0);
  lib = open("i.kvl", LMI_MODE_READWRITE);
  ASSERT_NE(lib, nullptr);
  LMI_LibraryInformation(lib, &info);
  EXPECT_EQ(std::u16string(info.comment), longer.substr(0, 255));
  EXPECT_EQ(LMI_ModifyLibrary(lib, &change), -15);  // only in mode 3
  EXPECT_EQ(LMI_CloseLibrary(lib), 0);
  EXPECT_EQ(LMI_CloseLibrary(nullptr), -6);
}

class Entries : public LibTest {
 protected:
  void SetUp() override {
    LibTest::SetUp();
    ASSERT_EQ(LMI_CreateLibrary(ctx, u"e.kvl", nullptr), 0);
    lib = open("e.kvl");
    ASSERT_NE(lib, nullptr);
  }
  void TearDown() override {
    if (lib) {
      EXPECT_EQ(LMI_CloseLibrary(lib), 0);
    }
    LibTest::TearDown();
  }
  LmiLibrary* lib = nullptr;
};

TEST_F(Entries, DataGoesIntoChainsOfFullBlocks) {
  ASSERT_EQ(put(lib, "empty", {}), 0);
  const RecordFields e = record(lib, "empty");
  EXPECT_EQ(e.first, 0u);
  EXPECT_EQ(e.length, 0u);
  std::int32_t rc = 1;
  EXPECT_TRUE(get(lib, "empty", &rc).empty());
  EXPECT_EQ(rc, 0);

  Bytes data(1000);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
  ASSERT_EQ(put(lib, "thousand", data), 0);
  const RecordFields t = record(lib, "thousand");
  EXPECT_EQ(t.length, 1000u);
  const Bytes f = file("e.kvl");
  ASSERT_GE(f.size(), t.first + 512u);
  EXPECT_EQ(Bytes(f.begin() + t.first, f.begin() + t.first + 4), bytes_of("DAT*"));
  EXPECT_EQ(get16(&f[t.first + kDatUsed]), 502);
  const std::uint32_t second = get32(&f[t.first + kDatNext]);
  EXPECT_EQ(get16(&f[second + kDatUsed]), 498);
  EXPECT_EQ(get32(&f[second + kDatNext]), 0u);
  EXPECT_EQ(get(lib, "thousand", nullptr, 1), data);
  EXPECT_EQ(get(lib, "thousand", nullptr, 100000), data);
  expect_consistent(lib);
}

TEST_F(Entries, NamesIgnoreAsciiCaseAndCommentsSurviveRewrites) {
  ASSERT_EQ(put(lib, "W_Main.SRW", bytes_of("one"), u"  the main window \t"), 0);
  ASSERT_EQ(put(lib, "w_main.srw", bytes_of("two")), 0);  // no comment: the old one stays
  EXPECT_EQ(listed(lib), std::vector<std::string>{"w_main.srw"});
  EXPECT_EQ(get(lib, "W_MAIN.srw"), bytes_of("two"));
  LmiEntryInfoExtended x{};
  ASSERT_EQ(LMI_EntryInfoExtended(lib, u"w_MAIN.srw", &x), 0);
  EXPECT_EQ(std::u16string(x.comment), u"the main window");
  EXPECT_EQ(x.size, 3u);
  EXPECT_EQ(std::u16string(x.name), u"w_main.srw");
  EXPECT_EQ(record(lib, "w_main.srw").length, 3u + 2 * 15);
  // Names outside A to Z are kept as they are.
  ASSERT_EQ(LMI_OpenEntry(lib, u"Ärger", LMI_MODE_WRITE, nullptr), 0);
  ASSERT_EQ(LMI_CloseEntry(lib), 0);
  EXPECT_EQ(LMI_EntryExists(lib, u"Ärger"), 0);
  EXPECT_EQ(LMI_EntryExists(lib, u"ärger"), -12);
}

TEST_F(Entries, CommentsAreCutTo255Characters) {
  const std::u16string c300(300, u'k');
  ASSERT_EQ(put(lib, "long", bytes_of("content"), c300.c_str()), 0);
  EXPECT_EQ(record(lib, "long").commentLength, 255);
  LmiEntryInfoExtended x{};
  ASSERT_EQ(LMI_EntryInfoExtended(lib, u"long", &x), 0);
  EXPECT_EQ(std::u16string(x.comment), c300.substr(0, 255));
  EXPECT_EQ(x.size, 7u);

  // A stored comment of 300 characters: the first 255 are read, the rest is
  // passed over, and the size is the length less all 600 comment bytes.
  Bytes stored(600, 0);
  for (std::size_t i = 0; i < 300; ++i) stored[2 * i] = static_cast<std::uint8_t>('a' + i % 26);
  const Bytes content = bytes_of("the content");
  stored.insert(stored.end(), content.begin(), content.end());
  ASSERT_EQ(put(lib, "stored", stored), 0);
  std::uint32_t pos = 0;
  ASSERT_EQ(search(lib, u"stored", &pos), kFound);
  RecordFields f = record_fields(lib->currentNode + pos);
  f.commentLength = 300;
  set_record_fields(lib->currentNode + pos, f);
  ASSERT_EQ(write_current_node(lib), 0);

  EXPECT_EQ(get(lib, "stored"), content);
  ASSERT_EQ(LMI_EntryInfoExtended(lib, u"stored", &x), 0);
  EXPECT_EQ(std::u16string(x.comment).size(), 255u);
  EXPECT_EQ(x.comment[254], u'a' + 254 % 26);
  EXPECT_EQ(x.size, content.size());
  LmiEntryInfo info{};
  ASSERT_EQ(LMI_OpenEntry(lib, u"stored", LMI_MODE_READ, nullptr), 0);
  ASSERT_EQ(LMI_EntryInformation(lib, u"STORED", &info), 0);
  EXPECT_EQ(info.size, content.size());
  EXPECT_EQ(LMI_CloseEntry(lib), 0);
}

TEST_F(Entries, OneOpenEntryPerHandleAndModesAreEnforced) {
  ASSERT_EQ(put(lib, "a", bytes_of("x")), 0);
  ASSERT_EQ(LMI_OpenEntry(lib, u"a", LMI_MODE_READ, nullptr), 0);
  LmiEntryInfo info{};
  EXPECT_EQ(LMI_OpenEntry(lib, u"a", LMI_MODE_READ, nullptr), -16);
  EXPECT_EQ(LMI_EntryExists(lib, u"a"), -16);
  EXPECT_EQ(LMI_EntryInformation(lib, u"b", &info), -16);
  EXPECT_EQ(LMI_DeleteEntry(lib, u"a"), -16);
  EXPECT_EQ(listed(lib).size(), 0u);
  std::uint8_t byte = 0;
  EXPECT_EQ(LMI_WriteEntry(lib, &byte, 1), -15);
  EXPECT_EQ(LMI_ReadEntry(lib, &byte, 0), -5);
  EXPECT_EQ(LMI_ReadEntry(lib, nullptr, 1), -4);
  EXPECT_EQ(LMI_CloseEntry(lib), 0);
  EXPECT_EQ(LMI_CloseEntry(lib), -13);
  EXPECT_EQ(LMI_ReadEntry(lib, &byte, 1), -14);
  EXPECT_EQ(LMI_OpenEntry(lib, u"a", 2, nullptr), -9);
  EXPECT_EQ(LMI_OpenEntry(lib, u"missing", LMI_MODE_READ, nullptr), -12);
  EXPECT_EQ(LMI_OpenEntry(lib, u"", LMI_MODE_READ, nullptr), -10);
  EXPECT_EQ(LMI_OpenEntry(lib, std::u16string(1600, u'n').c_str(), LMI_MODE_WRITE, nullptr), -10);
  EXPECT_EQ(LMI_OpenEntry(nullptr, u"a", LMI_MODE_READ, nullptr), -6);
  EXPECT_EQ(LMI_CloseLibrary(lib), 0);

  lib = open("e.kvl", LMI_MODE_READ);
  EXPECT_EQ(LMI_OpenEntry(lib, u"a", LMI_MODE_WRITE, nullptr), -15);
  EXPECT_EQ(LMI_DeleteEntry(lib, u"a"), -15);
  EXPECT_EQ(LMI_CloseLibrary(lib), 0);
  lib = open("e.kvl", LMI_MODE_WRITE);
  EXPECT_EQ(LMI_OpenEntry(lib, u"a", LMI_MODE_READ, nullptr), -14);
  EXPECT_EQ(LMI_ModifyEntry(lib, u"a", u"c"), -14);
  EXPECT_EQ(put(lib, "b", bytes_of("y")), 0);
}

TEST_F(Entries, ModifyEntryReplacesTheCommentAndKeepsTheContent) {
  ASSERT_EQ(put(lib, "m", bytes_of("payload"), u"old"), 0);
  EXPECT_EQ(LMI_ModifyEntry(lib, u"M", u" new one "), 0);
  LmiEntryInfoExtended x{};
  ASSERT_EQ(LMI_EntryInfoExtended(lib, u"m", &x), 0);
  EXPECT_EQ(std::u16string(x.comment), u"new one");
  EXPECT_EQ(get(lib, "m"), bytes_of("payload"));
  EXPECT_EQ(LMI_ModifyEntry(lib, u"m", u""), 0);  // empty: the comment stays
  ASSERT_EQ(LMI_EntryInfoExtended(lib, u"m", &x), 0);
  EXPECT_EQ(std::u16string(x.comment), u"new one");
  EXPECT_EQ(LMI_ModifyEntry(lib, u"gone", u"c"), -12);
  EXPECT_EQ(LMI_ModifyEntry(lib, u"m", nullptr), -7);
  expect_consistent(lib);
}

TEST_F(Entries, DeletingTheLastEntriesShortensTheFileAtClose) {
  const Bytes big(3000, 0x5A);
  ASSERT_EQ(put(lib, "keep", bytes_of("k")), 0);
  ASSERT_EQ(put(lib, "big1", big), 0);
  ASSERT_EQ(put(lib, "big2", big), 0);
  const std::uint32_t keepBlock = record(lib, "keep").first;
  EXPECT_EQ(LMI_DeleteEntry(lib, u"big1"), 0);
  EXPECT_EQ(LMI_DeleteEntry(lib, u"BIG2"), 0);
  EXPECT_EQ(LMI_DeleteEntry(lib, u"big2"), -12);
  expect_consistent(lib);
  ASSERT_EQ(LMI_CloseLibrary(lib), 0);
  lib = nullptr;
  EXPECT_EQ(file("e.kvl").size(), keepBlock + 512u);
}

TEST_F(Entries, ASecondFreeListFollowsBlock4031) {
  Bytes big(4100 * 502);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i % 251);
  ASSERT_EQ(put(lib, "huge", big), 0);
  const Bytes f = file("e.kvl");
  const std::uint32_t second = get32(&f[1024 + kFreNext]);
  EXPECT_EQ(second, 4032u * 512);
  EXPECT_EQ(Bytes(f.begin() + second, f.begin() + second + 4), bytes_of("FRE*"));
  EXPECT_TRUE(f[second + kFreBitmap] & 0x80);  // its first bit: itself
  expect_consistent(lib);
  EXPECT_EQ(get(lib, "huge", nullptr, 65536), big);
  EXPECT_EQ(LMI_DeleteEntry(lib, u"huge"), 0);
  ASSERT_EQ(LMI_CloseLibrary(lib), 0);
  lib = nullptr;
  // Everything past the root went, the second free list with it.
  const Bytes after = file("e.kvl");
  EXPECT_EQ(after.size(), 4608u);
  EXPECT_EQ(get32(&after[1024 + kFreNext]), 0u);
}

TEST_F(Entries, CopiesMovesAndRenames) {
  ASSERT_EQ(LMI_CreateLibrary(ctx, u"other.kvl", nullptr), 0);
  kvp::clock::set_fixed_time(5000);
  ASSERT_EQ(put(lib, "src", bytes_of("source data"), u"from src"), 0);
  kvp::clock::clear_fixed_time();
  ASSERT_EQ(LMI_CloseLibrary(lib), 0);
  lib = nullptr;

  EXPECT_EQ(LMI_CopyEntry(ctx, u"src", u"src", u"e.kvl", nullptr), -10);
  EXPECT_EQ(LMI_CopyEntry(ctx, u"src", nullptr, u"e.kvl", u"E.KVL"), -10);
  EXPECT_EQ(LMI_CopyEntry(ctx, u"src", nullptr, u"e.kvl", nullptr), -10);
  EXPECT_EQ(LMI_CopyEntry(nullptr, u"src", u"x", u"e.kvl", nullptr), -19);
  EXPECT_EQ(LMI_CopyEntry(ctx, u"nope", u"x", u"e.kvl", nullptr), -12);
  EXPECT_EQ(LMI_CopyEntry(ctx, u"src", u"x", u"missing.kvl", nullptr), -3);

  EXPECT_EQ(LMI_CopyEntry(ctx, u"src", u"copy", u"e.kvl", nullptr), 0);
  EXPECT_EQ(LMI_CopyEntry(ctx, u"SRC", nullptr, u"e.kvl", u"other.kvl"), 0);
  lib = open("other.kvl");
  LmiEntryInfoExtended x{};
  ASSERT_EQ(LMI_EntryInfoExtended(lib, u"src", &x), 0);
  EXPECT_EQ(x.time, 5000);
  EXPECT_EQ(std::u16string(x.comment), u"from src");
  EXPECT_EQ(get(lib, "src"), bytes_of("source data"));
  // A copy onto an existing entry replaces it; without a source comment the
  // destination keeps its own.
  ASSERT_EQ(put(lib, "dest", bytes_of("old"), u"dest comment"), 0);
  ASSERT_EQ(put(lib, "plain", bytes_of("no comment here")), 0);
  ASSERT_EQ(LMI_CloseLibrary(lib), 0);
  EXPECT_EQ(LMI_CopyEntry(ctx, u"plain", u"dest", u"other.kvl", nullptr), 0);
  EXPECT_EQ(LMI_MoveEntry(ctx, u"copy", nullptr, u"e.kvl", u"other.kvl"), 0);
  EXPECT_EQ(LMI_MoveEntry(ctx, u"plain", u"renamed", u"other.kvl", nullptr), 0);
  EXPECT_EQ(LMI_MoveEntry(ctx, u"renamed", u"src", u"other.kvl", nullptr), 0);  // onto an existing entry

  lib = open("other.kvl");
  ASSERT_EQ(LMI_EntryInfoExtended(lib, u"dest", &x), 0);
  EXPECT_EQ(std::u16string(x.comment), u"dest comment");
  EXPECT_EQ(get(lib, "dest"), bytes_of("no comment here"));
  EXPECT_EQ(get(lib, "copy"), bytes_of("source data"));
  ASSERT_EQ(LMI_EntryInfoExtended(lib, u"src", &x), 0);
  EXPECT_EQ(x.time, 5000);  // the existing record keeps its time
  EXPECT_EQ(get(lib, "src"), bytes_of("no comment here"));
  EXPECT_EQ(LMI_EntryExists(lib, u"plain"), -12);
  EXPECT_EQ(LMI_EntryExists(lib, u"renamed"), -12);
  expect_consistent(lib);
  ASSERT_EQ(LMI_CloseLibrary(lib), 0);
  lib = open("e.kvl");
  EXPECT_EQ(LMI_EntryExists(lib, u"copy"), -12);
  EXPECT_EQ(LMI_EntryExists(lib, u"src"), 0);
  EXPECT_EQ(LMI_FindEntry(ctx, u"src", u"other.kvl"), 0);
  EXPECT_EQ(LMI_FindEntry(ctx, u"gone", u"other.kvl"), -3);
  EXPECT_EQ(LMI_FindEntry(ctx, u"src", u"missing.kvl"), -6);
}

TEST_F(Entries, SequentialCopyFindsNamesOutOfTreeOrder) {
  // Enough names for a right child under the root; then one name in that
  // child is changed so that it breaks the order rule.
  for (int i = 0; i < 120; ++i) ASSERT_EQ(put(lib, "name-" + std::to_string(1000 + i) + std::string(40, 'p'), {}), 0);
  const std::uint32_t left = get32(lib->header + kRootOffset + kNodRight);
  ASSERT_NE(left, 0u);
  std::vector<std::uint8_t> node(lib->nodeSize);
  std::uint32_t got = 0;
  ASSERT_EQ(read_at(lib, left, node.data(), lib->nodeSize, &got), 0);
  const std::u16string old = record_name(node.data() + kNodeHeader);
  std::u16string moved = old;
  moved[0] = u'a';
  put_text(node.data() + kNodeHeader + kEntName, moved);
  ASSERT_EQ(write_at(lib, left, node.data(), lib->nodeSize), 0);
  ASSERT_EQ(LMI_CloseLibrary(lib), 0);
  lib = nullptr;
  const std::string name(moved.begin(), moved.end());
  EXPECT_EQ(LMI_CopyEntry(ctx, u16(name).c_str(), u"found", u"e.kvl", nullptr), -12);
  EXPECT_EQ(LMI_CopyEntrySequential(ctx, u16(name).c_str(), u"found", u"e.kvl", nullptr), 0);
}

TEST_F(Entries, ListingsMatchPatternsAndFeedTheReadyMadeCallbacks) {
  kvp::clock::set_fixed_time(1715000000);  // 2024-05-06 12:53:20 UTC
  ASSERT_EQ(put(lib, "d_orders.srr", Bytes(10, 1), u"note"), 0);
  ASSERT_EQ(put(lib, "f_calc.srf", Bytes(3, 1)), 0);
  ASSERT_EQ(put(lib, "p_run.srp", {}), 0);
  ASSERT_EQ(put(lib, "plain", {}), 0);
  kvp::clock::clear_fixed_time();

  std::int32_t flag = 0;
  EXPECT_EQ(LMI_ListEntryExists(lib, u"\\.srr$", &flag), 0);
  EXPECT_EQ(flag, 1);
  flag = 0;
  EXPECT_EQ(LMI_ListEntryExists(lib, u"\\.srx$", &flag), 0);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(LMI_ListEntryExists(lib, u"[", &flag), -8);
  EXPECT_EQ(LMI_ListEntryExists(lib, nullptr, &flag), -8);

  LmiNameCollector collector{ctx, shlist_new(ctx, nullptr)};
  EXPECT_EQ(LMI_ListEntries(lib, u"^[DF]_", LMI_AppendExecutableList, &collector), 0);
  std::set<std::u16string> names;
  for (void* p = shlist_get_first(collector.names); p; p = shlist_get_next(collector.names)) {
    names.insert(static_cast<const char16_t*>(p));
  }
  EXPECT_EQ(names, (std::set<std::u16string>{u"d_orders.srr", u"f_calc.srf"}));

  struct Window : ListBoxWindow {
    std::vector<std::u16string> lines;
    std::intptr_t send(kvp::HWND w, std::uint32_t message, std::uintptr_t, std::u16string_view text) override {
      EXPECT_EQ(w, reinterpret_cast<kvp::HWND>(0x1234));
      EXPECT_EQ(message, LB_ADDSTRING);
      lines.emplace_back(text);
      return static_cast<std::intptr_t>(lines.size() - 1);
    }
  } window;
  set_list_box_window(&window);
  kvp::kernel::set_env(u"TZ", u"UTC0");
  LmiListLineInfo line{u"yyyy-mm-dd", u"hh:mm", reinterpret_cast<kvp::HWND>(0x1234)};
  EXPECT_EQ(LMI_ListEntriesExtended(lib, u"\\.sr", LMI_GetLibEntryListInfo, &line), 0);
  kvp::kernel::set_env(u"TZ", std::nullopt);
  set_list_box_window(nullptr);
  std::set<std::u16string> lines(window.lines.begin(), window.lines.end());
  EXPECT_EQ(lines, (std::set<std::u16string>{u"sd_orders.srr (x) (10) 2024-05-06 12:53 note",
                                             u"sf_calc.srf (x) (3) 2024-05-06 12:53 ",
                                             u"pp_run.srp (x) (0) 2024-05-06 12:53 "}));
}

// A record whose length claims more data blocks than the library's data area
// holds (a damaged or hostile file) is reported as damaged by the lookups, so
// that no caller allocates for the claimed size; ModifyEntry, which reads the
// content whole, refuses it without allocating it. The other entries read as
// before.
TEST_F(Entries, ARecordClaimingMoreThanTheFileHoldsIsDamaged) {
  Bytes data(3000);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 13);
  ASSERT_EQ(put(lib, "sound", data), 0);
  ASSERT_EQ(put(lib, "hurt", bytes_of("payload"), u"c"), 0);
  ASSERT_EQ(LMI_CloseLibrary(lib), 0);
  lib = nullptr;
  LmiLibrary* r = open("e.kvl", LMI_MODE_READ);
  ASSERT_NE(r, nullptr);
  const std::uint32_t capacity = (r->end - r->start - r->firstDataPos) / kBlock * kBlockData;
  ASSERT_EQ(LMI_CloseLibrary(r), 0);
  for (const std::uint32_t claim : {capacity + 1, 0x10000000u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
    SCOPED_TRACE(claim);
    LmiLibrary* w = open("e.kvl");
    ASSERT_NE(w, nullptr);
    std::uint32_t pos = 0;
    ASSERT_EQ(search(w, u"hurt", &pos), kFound);
    RecordFields f = record_fields(w->currentNode + pos);
    f.length = claim;
    set_record_fields(w->currentNode + pos, f);
    ASSERT_EQ(write_current_node(w), 0);
    ASSERT_EQ(LMI_CloseLibrary(w), 0);

    r = open("e.kvl", LMI_MODE_READ);
    ASSERT_NE(r, nullptr);
    LmiEntryInfo info{};
    EXPECT_EQ(LMI_EntryInformation(r, u"hurt", &info), LMI_E_DAMAGED);
    LmiEntryInfoExtended x{};
    EXPECT_EQ(LMI_EntryInfoExtended(r, u"hurt", &x), LMI_E_DAMAGED);
    ASSERT_EQ(LMI_OpenEntry(r, u"hurt", LMI_MODE_READ, nullptr), 0);
    EXPECT_EQ(LMI_EntryInformation(r, u"hurt", &info), LMI_E_DAMAGED);  // the open entry's record
    EXPECT_EQ(LMI_CloseEntry(r), 0);
    ASSERT_EQ(LMI_EntryInformation(r, u"sound", &info), 0);
    EXPECT_EQ(info.size, 3000u);
    EXPECT_EQ(get(r, "sound"), data);
    ASSERT_EQ(LMI_CloseLibrary(r), 0);

    w = open("e.kvl");
    ASSERT_NE(w, nullptr);
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    EXPECT_EQ(LMI_ModifyEntry(w, u"hurt", u"new"), LMI_E_DAMAGED);
    getrusage(RUSAGE_SELF, &after);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64L * 1024);  // kilobytes
    EXPECT_EQ(LMI_EntryInformation(w, u"sound", &info), 0);
    EXPECT_EQ(LMI_ModifyEntry(w, u"sound", u"kept"), 0);
    EXPECT_EQ(get(w, "sound"), data);
    ASSERT_EQ(LMI_CloseLibrary(w), 0);
  }
}

}  // namespace
}  // namespace kvshared::libfile::testing
