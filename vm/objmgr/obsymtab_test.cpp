#include "vm/objmgr/obsymtab.h"

#include <gtest/gtest.h>

#include <barrier>
#include <string>
#include <thread>
#include <vector>

#include "base/memory/kvstg.h"
#include "tools/libbuilder/records.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/ob_records_testing.h"

namespace {

using kvbuild::Bytes;
using kvbuild::ByteWriter;

class Symbols : public obtest::RecordTest {
 protected:
  void SetUp() override {
    RecordTest::SetUp();
    ASSERT_EQ(ob_looksym_init(c_, &block_, 11, 16, 50, nullptr), 1);
  }
  void TearDown() override {
    ob_looksym_free(c_, &block_);
    RecordTest::TearDown();
  }
  std::uint16_t declare(const char16_t* name, std::int32_t* status = nullptr) {
    std::int32_t s = -1;
    const std::uint16_t i = ob_looksym_declare(c_, &block_, name, &s);
    if (status) *status = s;
    return i;
  }
  OB_LOOKSYM block_{};
};

TEST_F(Symbols, StrictFlagRefusesAKnownName) {
  std::int32_t status = -1;
  EXPECT_EQ(declare(u"a", &status), 0);
  EXPECT_EQ(status, OB_SYM_OK);
  EXPECT_EQ(declare(u"a", &status), 0) << "a known name gives its entry";
  EXPECT_EQ(declare(u"A"), 1) << "names compare exactly";

  c_->strictDeclaration = 1;
  EXPECT_EQ(ob_sym_declare(c_, block_.symtab, u"a", &status), nullptr);
  EXPECT_EQ(status, OB_SYM_EXISTS);
  EXPECT_EQ(ob_var_declare(c_, &block_, u"a", 6, 0, 0x0D00, &status), OB_NO_INDEX);
  EXPECT_EQ(status, 2);

  EXPECT_EQ(ob_var_declare(c_, &block_, u"v", 6, 4, 0x0D00, &status), 2);
  EXPECT_EQ(status, 0);
  std::uint16_t type = 0, style = 0;
  EXPECT_EQ(ob_var_reference(c_, &block_, u"v", &type, &style), 2);
  EXPECT_EQ(type, 6);
  EXPECT_EQ(style, 0x0D00);
  EXPECT_EQ(block_.lookup->entries[2].flags, 4);
}

TEST_F(Symbols, DuplicatesAndTheSearchPosition) {
  std::int32_t status = -1;
  const std::uint16_t first = ob_looksym_dup_declare(c_, &block_, u"f", &status);
  declare(u"g");
  const std::uint16_t second = ob_looksym_dup_declare(c_, &block_, u"f", &status);
  EXPECT_NE(first, second);

  struct Case {
    std::int32_t mode;
    bool positioned;
  };
  for (const Case k : {Case{5, true}, Case{1, true}, Case{0, false}, Case{2, false}, Case{4, false}}) {
    block_.symtab->position = nullptr;
    c_->mode = k.mode;
    EXPECT_EQ(ob_looksym_reference(c_, &block_, u"f"), first) << "mode " << k.mode;
    EXPECT_EQ(ob_looksym_next_reference(c_, &block_, u"f"), k.positioned ? second : OB_NO_INDEX) << "mode " << k.mode;
  }
  // A search in mode 2 leaves the position of an earlier one where it was.
  c_->mode = 5;
  ob_looksym_reference(c_, &block_, u"f");
  c_->mode = 2;
  EXPECT_EQ(ob_looksym_reference(c_, &block_, u"g"), 1);
  c_->mode = 5;
  EXPECT_EQ(ob_looksym_next_reference(c_, &block_, u"f"), second);
  EXPECT_EQ(ob_looksym_next_reference(c_, &block_, u"f"), OB_NO_INDEX);

  // Deleting one duplicate by its index keeps the other.
  ob_looksym_delete_entry(c_, &block_, first);
  EXPECT_EQ(ob_looksym_reference(c_, &block_, u"f"), second);
}

TEST_F(Symbols, DeleteKeepsTheIndexAndRenameMovesTheName) {
  declare(u"a");
  declare(u"b");
  std::uint16_t* style = ob_looksym_delete(c_, &block_, 0);
  ASSERT_NE(style, nullptr);
  EXPECT_EQ(*style & OB_STYLE_INUSE, 0);
  EXPECT_EQ(ob_looksym_reference(c_, &block_, u"a"), OB_NO_INDEX);
  EXPECT_EQ(declare(u"c"), 2) << "the deleted index is not given again";
  EXPECT_EQ(block_.lookup->highWater, 3u);

  EXPECT_EQ(ob_looksym_rename(c_, &block_, u"zz", u"y"), OB_SYM_ABSENT);
  EXPECT_EQ(ob_looksym_rename(c_, &block_, u"b", u"bee"), OB_SYM_OK);
  EXPECT_EQ(ob_looksym_reference(c_, &block_, u"b"), OB_NO_INDEX);
  EXPECT_EQ(ob_looksym_reference(c_, &block_, u"bee"), 1);
  EXPECT_EQ(std::u16string(kvvm::ob::lookup_name(block_.lookup, 1)), u"bee");

  OB_LOOKUP_TABLE bare{};
  EXPECT_EQ(ob_lookup_rename(c_, &bare, u"a", u"b"), OB_SYM_ABSENT) << "no symbol table";
}

TEST_F(Symbols, AReadBlockBuildsItsSymbolTableOnceOnFirstSearch) {
  kvbuild::LookSym model = kvbuild::class_member_block();
  for (const char16_t* n : {u"alpha", u"beta", u"gamma"}) model.declare(n);
  model.entries[1].flags = 2;
  model.entries[1].type = 6;
  ByteWriter w;
  model.write(w);
  feed(w.data());

  OB_LOOKSYM read{};
  ASSERT_EQ(ob_looksym_read(c_, &read, nullptr), 0);
  EXPECT_EQ(read.symtab, nullptr);
  EXPECT_EQ(capture([&](ob_this* c) { return ob_looksym_write(c, &read); }), w.data()) << "written back as read";

  EXPECT_EQ(ob_looksym_reference(c_, &read, u"beta"), 1);
  OB_SYMTAB* built = read.symtab;
  ASSERT_NE(built, nullptr);
  EXPECT_EQ(ob_looksym_reference(c_, &read, u"gamma"), 2);
  EXPECT_EQ(read.symtab, built) << "not built again";
  std::int32_t status = -1;
  EXPECT_EQ(ob_looksym_declare(c_, &read, u"delta", &status), 3) << "a new name follows the stored ones";
  ob_looksym_free(c_, &read);

  // Cut anywhere, the block is refused.
  for (std::size_t cut = 0; cut < w.size(); cut += 3) {
    feed(Bytes(w.data().begin(), w.data().begin() + static_cast<std::ptrdiff_t>(cut)));
    OB_LOOKSYM part{};
    EXPECT_EQ(ob_looksym_read(c_, &part, nullptr), 1) << "cut at " << cut;
    ob_looksym_free(c_, &part);
  }
}

// A damaged word anywhere in a stored block: refused, or read and searched
// without a take or a name past the block (ASan).
TEST_F(Symbols, DamagedStoredBlocksAreRefusedOrReadSafely) {
  kvbuild::LookSym model = kvbuild::class_member_block();
  for (const char16_t* n : {u"alpha", u"beta", u"gamma"}) model.declare(n);
  ByteWriter w;
  model.write(w);
  const Bytes whole = w.data();
  for (std::size_t at = 0; at + 1 < whole.size(); ++at) {
    for (std::uint16_t damage : {std::uint16_t{0xFFFF}, std::uint16_t{0x7FFF}, std::uint16_t{0x0001}}) {
      Bytes b = whole;
      kvbuild::patch_word(b, at, damage);
      feed(b);
      OB_LOOKSYM part{};
      if (ob_looksym_read(c_, &part, nullptr) == 0) {
        (void)ob_looksym_reference(c_, &part, u"gamma");
        std::int32_t status = -1;
        (void)ob_looksym_declare(c_, &part, u"delta", &status);
      }
      ob_looksym_free(c_, &part);
    }
  }
}

TEST_F(Symbols, ATableHoldsAtMost3276Entries) {
  std::int32_t status = -1;
  for (int i = 0; i < 3276; ++i) {
    const std::string digits = std::to_string(i);
    const std::u16string name = u"n" + std::u16string(digits.begin(), digits.end());
    ASSERT_EQ(declare(name.c_str(), &status), i);
  }
  EXPECT_EQ(declare(u"over", &status), OB_NO_INDEX);
  EXPECT_EQ(status, OB_SYM_REFUSED);
  EXPECT_EQ(ob_looksym_reference(c_, &block_, u"over"), OB_NO_INDEX);
  EXPECT_EQ(declare(u"n7", &status), 7) << "known names are still found";
  const Bytes out = capture([&](ob_this* c) { return ob_lookup_write(c, block_.lookup); });
  ASSERT_GE(out.size(), 2u);
  EXPECT_EQ(kvbuild::get_u16(out, 0), 3276 * 20);
}

// The tables of a group that every session shares: sessions on threads of
// their own look names up in one table at once, each search moving the
// table's position, and each finds its own names.
TEST_F(Symbols, SessionsLookUpNamesInOneTableAtOnce) {
  constexpr int kNames = 40;
  constexpr int kSessions = 6;
  std::vector<std::u16string> names;
  std::vector<std::uint16_t> declared;
  for (int i = 0; i < kNames; ++i) {
    names.push_back(u"n" + std::u16string(1, static_cast<char16_t>(u'A' + i)));
    declared.push_back(declare(names.back().c_str()));
  }
  std::barrier start(kSessions);
  std::vector<int> wrong(kSessions, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kSessions; ++t) {
    threads.emplace_back([&, t] {
      kvstg_context* storage = kvstg_begin(0);
      ob_this* c = ob_mgr_init(nullptr, storage);
      start.arrive_and_wait();
      for (int round = 0; round < 2000; ++round) {
        const int i = (round * 7 + t) % kNames;
        if (ob_looksym_reference(c, &block_, names[i].c_str()) != declared[i]) ++wrong[t];
      }
      ob_mgr_terminate(c);
      kvstg_end(storage);
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kSessions; ++t) EXPECT_EQ(wrong[t], 0) << "session " << t;
}

}  // namespace
