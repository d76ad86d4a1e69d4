// Library files: the directory tree under insertions, rewrites, renames and
// deletions.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "base/libfile/test_support.h"

namespace kvshared::libfile::testing {
namespace {

// An empty library of the old form: 1024-byte nodes, data from 2560.
Bytes empty_small_node_library() {
  // Five 512-byte blocks: header in 0 and 1, free list in 2, root node in 3 and 4. The zero fill
  // supplies the high bytes of the UTF-16 text and leaves the root with no records and no
  // children.
  Bytes b(2560, 0);
  const char* product = "Kyvanestrand";
  std::memcpy(b.data(), "HDR*", 4);
  // Writes the low byte of each UTF-16 unit, hence the step of two.
  for (int i = 0; i < 12; ++i) b[4 + 2 * i] = static_cast<std::uint8_t>(product[i]);
  for (int i = 0; i < 4; ++i) b[32 + 2 * i] = static_cast<std::uint8_t>("0100"[i]);
  std::memcpy(b.data() + 1024, "FRE*", 4);
  // The bitmap runs from the high bit down, so 0xF8 (11111000) marks the first five blocks as
  // used.
  b[1024 + kFreBitmap] = 0xF8;  // blocks 0 to 4
  std::memcpy(b.data() + 1536, "NOD*", 4);
  // Low byte first: 0x03E0 is 992, the 1024-byte node less its 32-byte header.
  b[1536 + kNodFree] = 0xE0;  // 992
  b[1536 + kNodFree + 1] = 0x03;
  return b;
}

// Holds one open library for the node tests. A derived SetUp must call make after TreeTest::SetUp,
// because make needs the storage context.
class TreeTest : public LibTest {
 protected:
  void make(bool smallNodes) {
    if (smallNodes) {
      put_file("t.kvl", empty_small_node_library());
    } else {
      ASSERT_EQ(LMI_CreateLibrary(ctx, u"t.kvl", nullptr), 0);
    }
    lib = open("t.kvl", LMI_MODE_READWRITE, 1024);
    ASSERT_NE(lib, nullptr);
  }
  // The library is closed before the base class ends the storage context it was opened with.
  void TearDown() override {
    if (lib) {
      EXPECT_EQ(LMI_CloseLibrary(lib), 0);
    }
    LibTest::TearDown();
  }

  // Returns the names of one node alone, without its children.
  std::vector<std::u16string> names_in(std::uint32_t offset) {
    std::vector<std::uint8_t> node(lib->nodeSize);
    // The root is taken from the handle's header buffer, while other nodes are read from the file.
    if (offset == lib->start + kRootOffset) {
      std::copy_n(lib->header + kRootOffset, lib->nodeSize, node.begin());
    } else {
      std::uint32_t got = 0;
      EXPECT_EQ(read_at(lib, offset, node.data(), lib->nodeSize, &got), 0);
    }
    std::vector<std::u16string> names;
    std::uint32_t p = kNodeHeader;
    for (std::uint32_t i = 0; i < get16(node.data() + kNodCount); ++i) {
      names.push_back(record_name(node.data() + p));
      // Records vary in length: each is a fixed header followed by its name bytes.
      p += kRecordHeader + get16(node.data() + p + kEntNameBytes);
    }
    // Sorted so that a test does not depend on the record order inside the node.
    std::sort(names.begin(), names.end());
    return names;
  }

  // Null whenever no library is open; a test that closes the library itself must reset it, or
  // TearDown closes it a second time.
  LmiLibrary* lib = nullptr;
};

class FullRoot : public TreeTest {
 protected:
  void SetUp() override {
    TreeTest::SetUp();
    make(false);
  }
};

class Tree : public TreeTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    TreeTest::SetUp();
    make(GetParam());
  }
};

// The size holds for four-digit numbers: 20 characters and a terminator take 42 bytes after a
// 28-byte record header. Equal digit counts also make name order follow number order.
std::string numbered(int n) { return "entry-" + std::to_string(n) + "-of-a-tree"; }  // 70-byte records

TEST_F(FullRoot, AChildlessRootGivesItsSmallestNamesToANewLeftChild) {
  // 43 records of 70 bytes fill the root to 30 free bytes.
  for (int i = 0; i < 43; ++i) ASSERT_EQ(put(lib, numbered(1000 + 10 * i), {}), 0);
  // 3072 - 32 leaves 3040 bytes for records, and 43 * 70 = 3010 of them are taken.
  ASSERT_EQ(get16(lib->header + kRootOffset + kNodFree), 30);
  // 70 bytes do not fit into 30, so 1000, the smallest name, moves down together with the new one.
  ASSERT_EQ(put(lib, numbered(1005), {}), 0);
  const std::uint32_t left = get32(lib->header + kRootOffset + kNodLeft);
  ASSERT_NE(left, 0u);
  EXPECT_EQ(get32(lib->header + kRootOffset + kNodRight), 0u);
  EXPECT_EQ(names_in(left), (std::vector<std::u16string>{u16(numbered(1000)), u16(numbered(1005))}));
  EXPECT_EQ(names_in(lib->start + kRootOffset).size(), 42u);
  // A name above the moved ones stays in the root once there is room.
  ASSERT_EQ(put(lib, numbered(1425), {}), 0);
  // The move left 100 bytes free in the root; 1425 sorts above its largest name, 1420, and takes
  // 70 of them.
  EXPECT_EQ(names_in(lib->start + kRootOffset).size(), 43u);
  expect_consistent(lib);
  EXPECT_EQ(listed(lib).size(), 45u);
}

TEST_P(Tree, ANewNodeTooSmallForTheNameGetsAChildOfItsOwn) {
  // Three records of a third of a node each; the new one, between the second
  // and the third, fits neither the root nor the new left child.
  const std::uint32_t cap = lib->emptyNodeFree;
  // Rounded down to even, as names are UTF-16. With 3040 free bytes s is 1012 and three records
  // leave 4; with 992 s is 330 and they leave 2.
  const std::uint32_t s = cap / 3 / 2 * 2;
  // Two bytes more than a node has left after two records of size s: 1018 against 1016, or 334
  // against 332.
  const std::uint32_t r = cap - 2 * s + 2;
  auto name = [](char first, std::uint32_t recordSize) {
    return std::string(1, first) + std::string((recordSize - kRecordHeader) / 2 - 2, 'x');
  };
  for (char c : {'a', 'b', 'd'}) ASSERT_EQ(put(lib, name(c, s), bytes_of(std::string(1, c))), 0);
  ASSERT_EQ(put(lib, name('c', r), bytes_of("c")), 0);
  expect_consistent(lib);
  const std::uint32_t left = get32(lib->header + kRootOffset + kNodLeft);
  ASSERT_NE(left, 0u);
  EXPECT_EQ(names_in(left), (std::vector<std::u16string>{u16(name('a', s)), u16(name('b', s))}));
  std::uint8_t node[3072];
  std::uint32_t got = 0;
  ASSERT_EQ(read_at(lib, left, node, lib->nodeSize, &got), 0);
  // The third name sorts after both names in the left child, so its own node hangs on that child's
  // right side.
  EXPECT_EQ(names_in(get32(node + kNodRight)), std::vector<std::u16string>{u16(name('c', r))});
  for (char c : {'a', 'b', 'c', 'd'}) EXPECT_EQ(get(lib, name(c, c == 'c' ? r : s)), bytes_of(std::string(1, c)));
}

struct Stored {
  Bytes content;
  std::u16string comment;
};

TEST_P(Tree, RandomChangesKeepEveryEntryAndEveryBlockAccountedFor) {
  // A fixed seed, so that a failing step can be reached again.
  std::mt19937 rng(20240506);
  auto pick = [&](std::uint32_t n) { return static_cast<std::uint32_t>(rng() % n); };
  // A pool of names of mixed lengths; calls use them in random case.
  std::vector<std::string> pool;
  for (int i = 0; i < 360; ++i) {
    // 7919 shares no factor with 1000, so the 360 numbers all differ, and with them the names.
    std::string n = "obj" + std::to_string(i * 7919 % 1000);
    n += std::string(pick(70), static_cast<char>('a' + i % 26));
    pool.push_back(n + (i % 3 ? ".srw" : ".srr"));
  }
  // The pool is lower case, as the library folds names; the model can therefore use pool names as
  // keys while the calls pass mixed case.
  auto spelled = [&](const std::string& n) {
    std::string s = n;
    for (char& c : s) {
      if (c >= 'a' && c <= 'z' && pick(2)) c = static_cast<char>(c - 'a' + 'A');
    }
    return u16(s);
  };
  std::map<std::u16string, Stored> model;
  auto random_existing = [&]() {
    // Needs a non-empty model, since pick(0) would divide by zero.
    auto it = model.begin();
    std::advance(it, pick(static_cast<std::uint32_t>(model.size())));
    return it->first;
  };
  auto reopen = [&]() {
    ASSERT_EQ(LMI_CloseLibrary(lib), 0);
    lib = open("t.kvl", LMI_MODE_READWRITE, 1024);
    ASSERT_NE(lib, nullptr);
  };

  const int kSteps = 2400;
  for (int step = 0; step < kSteps; ++step) {
    SCOPED_TRACE(step);
    // Growth, then a mixed phase, then shrinking to nothing.
    const std::uint32_t deleteShare = step < 800 ? 15 : step < 1600 ? 40 : 75;
    // In the growth phase, for example, 0 to 14 deletes, 15 to 20 renames and the rest writes; an
    // empty model always gets a write.
    const std::uint32_t roll = pick(100);
    std::u16string touched;
    if (!model.empty() && roll < deleteShare) {
      touched = random_existing();
      ASSERT_EQ(LMI_DeleteEntry(lib, spelled(std::string(touched.begin(), touched.end())).c_str()), 0);
      model.erase(touched);
      touched.clear();
    } else if (!model.empty() && roll < deleteShare + 6) {
      const std::u16string from = random_existing();
      const std::string& to = pool[pick(static_cast<std::uint32_t>(pool.size()))];
      // LMI_MoveEntry opens the library by path, which the exclusive read-write handle would
      // block.
      ASSERT_EQ(LMI_CloseLibrary(lib), 0);
      lib = nullptr;
      ASSERT_EQ(LMI_MoveEntry(ctx, spelled(std::string(from.begin(), from.end())).c_str(), spelled(to).c_str(),
                              u"t.kvl", nullptr),
                0);
      lib = open("t.kvl", LMI_MODE_READWRITE, 1024);
      ASSERT_NE(lib, nullptr);
      // Copied before the erase, so that a move onto the same name keeps the entry; an existing
      // destination is replaced.
      Stored moved = model[from];
      model.erase(from);
      touched = u16(to);
      model[touched] = moved;
    } else {
      const std::string& name = pool[pick(static_cast<std::uint32_t>(pool.size()))];
      touched = u16(name);
      Bytes content(pick(10) == 0 ? pick(3000) : pick(600));
      for (auto& b : content) b = static_cast<std::uint8_t>(rng());
      std::u16string comment;
      const bool withComment = pick(3) == 0;
      if (withComment) comment = u16("note " + std::to_string(pick(100000)));
      ASSERT_EQ(put(lib, std::string(name.begin(), name.end()), content, withComment ? comment.c_str() : nullptr),
                0);
      Stored& s = model[touched];
      s.content = content;
      // Rewriting with a null comment keeps the comment already stored, so the model changes it
      // only when one was passed.
      if (withComment) s.comment = comment;
    }
    if (pick(50) == 0) reopen();

    std::vector<std::string> names = listed(lib);
    std::sort(names.begin(), names.end());
    std::vector<std::string> want;
    for (const auto& [n, s] : model) want.emplace_back(n.begin(), n.end());
    ASSERT_EQ(names, want);
    for (const auto& [n, s] : model) {
      LmiEntryInfo info{};
      ASSERT_EQ(LMI_EntryInformation(lib, n.c_str(), &info), 0);
      ASSERT_EQ(info.size, s.content.size());
    }
    expect_consistent(lib);
    // A fatal failure inside expect_consistent returns only from that helper, so the test has to
    // stop here itself.
    if (HasFatalFailure()) return;
    // Reading everything back is left to each 200th step; other steps read only the entry just
    // written or moved.
    const bool all = step % 200 == 199;
    for (const auto& [n, s] : model) {
      if (!all && n != touched) continue;
      ASSERT_EQ(get(lib, std::string(n.begin(), n.end())), s.content);
      LmiEntryInfoExtended x{};
      ASSERT_EQ(LMI_EntryInfoExtended(lib, n.c_str(), &x), 0);
      ASSERT_EQ(std::u16string(x.comment), s.comment);
    }
  }
  EXPECT_TRUE(model.empty() || model.size() < 20);
  while (!model.empty()) {
    ASSERT_EQ(LMI_DeleteEntry(lib, model.begin()->first.c_str()), 0);
    model.erase(model.begin());
  }
  ASSERT_EQ(LMI_CloseLibrary(lib), 0);
  lib = nullptr;
  // Emptied, the file must shrink back to header, one free-list block and root: 1536 + 1024 or
  // 1536 + 3072 bytes.
  EXPECT_EQ(file("t.kvl").size(), GetParam() ? 2560u : 4608u);
}

INSTANTIATE_TEST_SUITE_P(NodeSizes, Tree, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Nodes1024" : "Nodes3072"; });

}  // namespace
}  // namespace kvshared::libfile::testing
