// Library files under failing disks, damaged trees, competing writers,
// planted libraries, and libraries embedded in executables.
#include <gtest/gtest.h>

#include <unistd.h>

#include <deque>
#include <functional>

#include "base/libfile/test_support.h"
#include "base/os/os.h"
#include "platform/file/file.h"

namespace kvshared::libfile::testing {
namespace {

using kvp::file::IoFault;

// Answers the retry boxes from a script and fails the I/O of one file handle
// as told; both are removed again at the end.
class Faults {
 public:
  explicit Faults(std::deque<int> answers) : answers_(std::move(answers)) {
    kvp::usr::clear_message_box_log();
    kvp::usr::set_message_box_responder([this](const kvp::usr::MessageBoxRecord&) {
      if (answers_.empty()) return kvp::IDCANCEL;
      const int a = answers_.front();
      answers_.pop_front();
      return a;
    });
  }
  ~Faults() {
    kvp::file::set_io_hook({});
    kvp::usr::set_message_box_responder({});
  }
  // The next `count` reads (write = false) or writes of file get fault.
  void fail(kvp::HFILE file, bool write, int count, IoFault fault) {
    // The platform copies the hook for each call: the count lives outside.
    auto left = std::make_shared<int>(count);
    kvp::file::set_io_hook([=](kvp::HFILE f, bool w, std::uint32_t) -> std::optional<IoFault> {
      if (f != file || w != write || *left == 0) return std::nullopt;
      --*left;
      return fault;
    });
  }
  static std::vector<std::u16string> texts() {
    std::vector<std::u16string> t;
    for (const auto& r : kvp::usr::message_box_log()) {
      EXPECT_EQ(r.caption, u"Library Manager");
      EXPECT_EQ(r.flags & 0xF, kvp::MB_RETRYCANCEL);
      EXPECT_EQ(r.flags & 0xF0, kvp::MB_ICONHAND);
      t.push_back(r.text);
    }
    return t;
  }

 private:
  std::deque<int> answers_;
};

const std::u16string kDiskError = u"Fatal disk error. Retry?";
const std::u16string kNoSpace = u"Out of space on disk. Retry?";

class Disk : public LibTest {
 protected:
  void SetUp() override {
    LibTest::SetUp();
    ASSERT_EQ(LMI_CreateLibrary(ctx, u"d.kvl", nullptr), 0);
    lib = open("d.kvl");
    ASSERT_NE(lib, nullptr);
    ASSERT_EQ(put(lib, "entry", bytes_of("old content"), u"kept"), 0);
  }
  void TearDown() override {
    if (lib) {
      EXPECT_EQ(LMI_CloseLibrary(lib), 0);
    }
    LibTest::TearDown();
  }
  // The first node below the root whose bytes, read into *node, are wanted:
  // its offset, or 0 when there is none.
  std::uint32_t node_below_root(std::vector<std::uint8_t>* node,
                                const std::function<bool(const std::uint8_t*)>& wanted) {
    std::vector<std::uint32_t> nodes;
    EXPECT_EQ(check_tree(lib, &nodes), 0);
    node->resize(lib->nodeSize);
    for (std::uint32_t n : nodes) {
      std::uint32_t got = 0;
      if (n == lib->start + kRootOffset) continue;
      EXPECT_EQ(read_at(lib, n, node->data(), lib->nodeSize, &got), 0);
      if (wanted(node->data())) return n;
    }
    return 0;
  }

  LmiLibrary* lib = nullptr;
};

TEST_F(Disk, AFailedReadIsOfferedForRetryAndCancelGivesMinus3) {
  const std::uint32_t beeps = kvp::usr::beep_count();
  {
    Faults f({kvp::IDRETRY, kvp::IDCANCEL});
    f.fail(lib->file, false, 5, IoFault{0, kvp::ERROR_GEN_FAILURE});
    ASSERT_EQ(LMI_OpenEntry(lib, u"entry", LMI_MODE_READ, nullptr), -3);  // the comment is read at once
    EXPECT_EQ(Faults::texts(), (std::vector<std::u16string>{kDiskError, kDiskError}));
  }
  EXPECT_EQ(kvp::usr::beep_count(), beeps + 2);
  {
    Faults f({kvp::IDRETRY});
    f.fail(lib->file, false, 1, IoFault{0, kvp::ERROR_GEN_FAILURE});
    EXPECT_EQ(get(lib, "entry"), bytes_of("old content"));  // the retry succeeds
    EXPECT_EQ(Faults::texts().size(), 1u);
  }
  // Unattended, the box's default answer is Cancel.
  kvp::file::set_io_hook([h = lib->file](kvp::HFILE f, bool w, std::uint32_t) -> std::optional<IoFault> {
    return f == h && !w ? std::optional<IoFault>(IoFault{0, kvp::ERROR_GEN_FAILURE}) : std::nullopt;
  });
  EXPECT_EQ(LMI_OpenEntry(lib, u"entry", LMI_MODE_READ, nullptr), -3);
  kvp::file::set_io_hook({});
}

TEST_F(Disk, AShortWriteIsCutBackAndRetriedOrGivesMinus17) {
  const Bytes data(3000, 0x42);
  auto write = [&](const char16_t* name) {
    if (LMI_OpenEntry(lib, name, LMI_MODE_WRITE, nullptr) != 0) return -99;
    return LMI_WriteEntry(lib, data.data(), static_cast<std::uint32_t>(data.size()));  // stays in the batch
  };
  {
    Faults f({kvp::IDRETRY});
    ASSERT_EQ(write(u"grown"), 3000);
    f.fail(lib->file, true, 1, IoFault{100, kvp::ERROR_DISK_FULL});
    ASSERT_EQ(LMI_CloseEntry(lib), 0);
    EXPECT_EQ(Faults::texts(), std::vector<std::u16string>{kNoSpace});
  }
  EXPECT_EQ(get(lib, "grown"), data);
  expect_consistent(lib);
  const std::size_t size = file("d.kvl").size();
  EXPECT_EQ(size, lib->end);  // nothing of the short write was left behind
  {
    Faults f({kvp::IDCANCEL});
    ASSERT_EQ(write(u"more"), 3000);
    f.fail(lib->file, true, 1, IoFault{100, kvp::ERROR_DISK_FULL});
    EXPECT_EQ(LMI_CloseEntry(lib), -17);
    EXPECT_EQ(Faults::texts(), std::vector<std::u16string>{kNoSpace});
  }
  // The new entry stays empty and no block of the failed write stays in use.
  EXPECT_EQ(LMI_EntryExists(lib, u"more"), 0);
  EXPECT_TRUE(get(lib, "more").empty());
  expect_consistent(lib);
}

TEST_F(Disk, AFailedRewriteKeepsTheOldContent) {
  const Bytes data(40000, 0x17);
  struct Case {
    IoFault fault;
    std::int32_t rc;
  } cases[] = {{{0, kvp::ERROR_GEN_FAILURE}, -3}, {{10, kvp::ERROR_DISK_FULL}, -17}};
  for (const Case& k : cases) {
    Faults f({});
    ASSERT_EQ(LMI_OpenEntry(lib, u"entry", LMI_MODE_WRITE, u"replaced"), 0);
    f.fail(lib->file, true, 1000, k.fault);
    std::int32_t rc = LMI_WriteEntry(lib, data.data(), static_cast<std::uint32_t>(data.size()));
    EXPECT_EQ(rc, k.rc);
    EXPECT_EQ(LMI_WriteEntry(lib, data.data(), 1), k.rc);  // the entry stays failed
    kvp::file::set_io_hook({});
    EXPECT_EQ(LMI_CloseEntry(lib), k.rc);
    EXPECT_EQ(get(lib, "entry"), bytes_of("old content"));
    LmiEntryInfoExtended x{};
    ASSERT_EQ(LMI_EntryInfoExtended(lib, u"entry", &x), 0);
    EXPECT_EQ(std::u16string(x.comment), u"kept");
    expect_consistent(lib);
  }
  // A rewrite whose last batch fails at close.
  {
    Faults f({});
    ASSERT_EQ(LMI_OpenEntry(lib, u"entry", LMI_MODE_WRITE, nullptr), 0);
    ASSERT_EQ(LMI_WriteEntry(lib, data.data(), 100), 100);
    f.fail(lib->file, true, 1000, IoFault{0, kvp::ERROR_GEN_FAILURE});
    EXPECT_EQ(LMI_CloseEntry(lib), -3);
  }
  EXPECT_EQ(get(lib, "entry"), bytes_of("old content"));
  // And a copy whose destination cannot be written leaves the destination.
  ASSERT_EQ(LMI_CloseLibrary(lib), 0);
  lib = nullptr;
  ASSERT_EQ(LMI_CreateLibrary(ctx, u"src.kvl", nullptr), 0);
  LmiLibrary* src = open("src.kvl");
  ASSERT_EQ(put(src, "entry", data), 0);
  ASSERT_EQ(LMI_CloseLibrary(src), 0);
  {
    Faults f({});
    kvp::file::set_io_hook([](kvp::HFILE, bool w, std::uint32_t n) -> std::optional<IoFault> {
      // Only the destination is written; its data goes in runs of blocks.
      return w && n > 4096 ? std::optional<IoFault>(IoFault{0, kvp::ERROR_GEN_FAILURE}) : std::nullopt;
    });
    EXPECT_EQ(LMI_CopyEntry(ctx, u"entry", nullptr, u"src.kvl", u"d.kvl"), -3);
  }
  lib = open("d.kvl");
  EXPECT_EQ(get(lib, "entry"), bytes_of("old content"));
  expect_consistent(lib);
}

TEST_F(Disk, AnUnreadableNodeEndsOnlyItsBranchOfTheListing) {
  std::vector<std::string> all{"entry"};
  for (int i = 0; i < 200; ++i) {
    all.push_back("name-" + std::to_string(i * 37 % 200 + 1000) + std::string(30, 'q'));
    ASSERT_EQ(put(lib, all.back(), {}), 0);
  }
  // A node without children loses its magic.
  std::vector<std::uint8_t> node;
  const auto leaf = [](const std::uint8_t* n) { return get32(n + kNodLeft) == 0 && get32(n + kNodRight) == 0; };
  const std::uint32_t victim = node_below_root(&node, leaf);
  ASSERT_NE(victim, 0u);
  std::set<std::string> lost;
  for (std::uint32_t p = kNodeHeader, i = 0; i < get16(node.data() + kNodCount); ++i) {
    const std::u16string n = record_name(node.data() + p);
    lost.insert(std::string(n.begin(), n.end()));
    p += kRecordHeader + get16(node.data() + p + kEntNameBytes);
  }
  ASSERT_FALSE(lost.empty());
  node[0] = 'X';
  ASSERT_EQ(write_at(lib, victim, node.data(), lib->nodeSize), 0);

  std::int32_t rc = 0;
  std::vector<std::string> names = listed(lib, &rc);
  EXPECT_EQ(rc, -18);
  std::set<std::string> want(all.begin(), all.end());
  for (const auto& n : lost) want.erase(n);
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), want);
  EXPECT_EQ(names.size(), want.size());
  EXPECT_EQ(LMI_EntryExists(lib, u16(*lost.begin()).c_str()), -18);
}

TEST_F(Disk, WritersHaveTheLibraryToThemselves) {
  int waits = 0;
  set_open_retry_wait([&] { ++waits; });
  EXPECT_EQ(open("d.kvl", LMI_MODE_READWRITE), nullptr);
  EXPECT_EQ(open("d.kvl", LMI_MODE_WRITE), nullptr);
  EXPECT_EQ(waits, 2);
  LmiLibrary* reader = open("d.kvl", LMI_MODE_READ);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(get(reader, "entry"), bytes_of("old content"));
  EXPECT_EQ(LMI_CloseLibrary(reader), 0);
  // The writer leaves during the wait: the second attempt succeeds.
  set_open_retry_wait([&] {
    ++waits;
    EXPECT_EQ(LMI_CloseLibrary(lib), 0);
    lib = nullptr;
  });
  lib = open("d.kvl", LMI_MODE_WRITE);
  EXPECT_NE(lib, nullptr);
  EXPECT_EQ(waits, 3);
  set_open_retry_wait({});
}

TEST_F(Disk, AReaderSeesWhatAWriterAddedBeyondTheEndItOpenedAt) {
  for (int i = 0; i < 120; ++i) ASSERT_EQ(put(lib, "name-" + std::to_string(1000 + i) + std::string(40, 'p'), {}), 0);
  ASSERT_NE(get32(lib->header + kRootOffset + kNodRight), 0u);
  LmiLibrary* reader = open("d.kvl", LMI_MODE_READ);
  ASSERT_NE(reader, nullptr);
  const Bytes big(20000, 0x61);
  ASSERT_EQ(put(lib, "name-2000" + std::string(40, 'p'), big), 0);  // in the root's right subtree
  EXPECT_EQ(get(reader, "name-2000" + std::string(40, 'p')), big);
  EXPECT_EQ(LMI_CloseLibrary(reader), 0);
}

// What a reader learnt of a node it looked in stands only while the node's
// bytes in the file are unchanged: a writer's changes, a name stored twice, a
// damaged node and a file cut short all show in its next look-ups.
TEST_F(Disk, AReaderSeesEveryLaterChangeToTheNodesItLookedIn) {
  std::vector<std::string> names;
  for (int i = 0; i < 200; ++i) {
    names.push_back("name-" + std::to_string(i * 37 % 200 + 1000) + std::string(30, 'q'));
    ASSERT_EQ(put(lib, names.back(), bytes_of("one")), 0);
  }
  LmiLibrary* reader = open("d.kvl", LMI_MODE_READ);
  ASSERT_NE(reader, nullptr);
  auto size_or_code = [&](const std::string& name) {
    LmiEntryInfo info{};
    const std::int32_t rc = LMI_EntryInformation(reader, u16(name).c_str(), &info);
    return rc == 0 ? static_cast<std::int32_t>(info.size) : rc;
  };
  for (const auto& n : names) EXPECT_EQ(size_or_code(n), 3) << n;
  for (const char* missing : {"a", "name-1000", "name-1100r", "name-1199qr", "zz"})
    EXPECT_EQ(size_or_code(missing), LMI_E_NOTFOUND) << missing;

  // A node below the root with three records or more.
  std::vector<std::uint8_t> node;
  const std::uint32_t victim = node_below_root(&node, [](const std::uint8_t* n) { return get16(n + kNodCount) >= 3; });
  ASSERT_NE(victim, 0u);
  std::uint32_t got = 0;
  std::vector<std::uint32_t> at;
  for (std::uint32_t p = kNodeHeader, i = 0; i < 3; ++i, p += kRecordHeader + get16(node.data() + p + kEntNameBytes))
    at.push_back(p);
  auto name_at = [&](std::uint32_t p) {
    const std::u16string n = record_name(node.data() + p);
    return std::string(n.begin(), n.end());
  };
  const std::string first = name_at(at[0]), second = name_at(at[1]), third = name_at(at[2]);
  ASSERT_EQ(size_or_code(first), 3);
  ASSERT_NE(reader->currentNodeOffset, reader->start + kRootOffset);

  ASSERT_EQ(put(lib, first, bytes_of("a longer content")), 0);
  ASSERT_EQ(LMI_DeleteEntry(lib, u16(third).c_str()), 0);
  EXPECT_EQ(size_or_code(first), 16);
  EXPECT_EQ(size_or_code(third), LMI_E_NOTFOUND);
  EXPECT_EQ(size_or_code(second), 3);

  // The second record takes the first one's name: the first in the node wins.
  ASSERT_EQ(read_at(lib, victim, node.data(), lib->nodeSize, &got), 0);
  std::memcpy(node.data() + at[1] + kEntName, node.data() + at[0] + kEntName, 2 * first.size());
  ASSERT_EQ(write_at(lib, victim, node.data(), lib->nodeSize), 0);
  EXPECT_EQ(size_or_code(first), 16);

  node[0] = 'X';
  ASSERT_EQ(write_at(lib, victim, node.data(), lib->nodeSize), 0);
  EXPECT_EQ(size_or_code(first), LMI_E_DAMAGED);
  node[0] = 'N';
  ASSERT_EQ(write_at(lib, victim, node.data(), lib->nodeSize), 0);
  EXPECT_EQ(size_or_code(first), 16);

  // Cut short before the node: the node is gone, the root read at open stays.
  EXPECT_EQ(LMI_CloseLibrary(lib), 0);
  lib = nullptr;
  ASSERT_EQ(::truncate(host("d.kvl").c_str(), victim), 0);
  EXPECT_EQ(size_or_code(first), LMI_E_DAMAGED);
  const std::u16string inRoot = record_name(reader->header + kRootOffset + kNodeHeader);
  EXPECT_GE(size_or_code(std::string(inRoot.begin(), inRoot.end())), 0);
  EXPECT_EQ(LMI_CloseLibrary(reader), 0);
}

TEST_F(Disk, ABareNameIsLookedForBesideTheApplicationFirst) {
  ASSERT_EQ(LMI_CloseLibrary(lib), 0);
  lib = nullptr;
  drive.mkdir("app");
  drive.mkdir("work");
  ASSERT_EQ(LMI_CreateLibrary(ctx, u"C:\\app\\shared.kvl", nullptr), 0);
  ASSERT_EQ(LMI_CreateLibrary(ctx, u"C:\\work\\shared.kvl", nullptr), 0);
  LmiLibrary* app = open("C:\\app\\shared.kvl");
  ASSERT_EQ(put(app, "genuine", {}), 0);
  ASSERT_EQ(LMI_CloseLibrary(app), 0);
  LmiLibrary* planted = open("C:\\work\\shared.kvl");
  ASSERT_EQ(put(planted, "planted", {}), 0);
  ASSERT_EQ(LMI_CloseLibrary(planted), 0);

  kvp::file::set_application_folder(u"C:\\app");
  ASSERT_TRUE(kvp::file::set_current_directory(u"C:\\work"));
  LmiLibrary* found = open("SHARED.KVL", LMI_MODE_READ);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(LMI_EntryExists(found, u"genuine"), 0);
  EXPECT_EQ(LMI_CloseLibrary(found), 0);
  EXPECT_EQ(LMI_FindEntry(ctx, u"planted", u"shared.kvl"), -3);
  EXPECT_EQ(LMI_FindEntry(ctx, u"planted", u".\\shared.kvl"), 0);  // asked for by its folder
  kvp::file::set_application_folder(std::nullopt);
}

// ---- Libraries inside executables ----------------------------------------------------

class Embedded : public LibTest {
 protected:
  // app.exe: 1000 stub bytes, zeros to 1024, a library with entry "a", and
  // the trailer. (Block references include the library's start, so the
  // library goes in empty and gets its entry in place.)
  void SetUp() override {
    LibTest::SetUp();
    ASSERT_EQ(LMI_CreateLibrary(ctx, u"inner.kvd", nullptr), 0);
    Bytes exe(1000, 'S');
    exe.resize(1024, 0);
    const Bytes body = file("inner.kvd");
    exe.insert(exe.end(), body.begin(), body.end());
    Bytes trailer(512, 0);
    std::memcpy(trailer.data(), "TRL*", 4);
    put32(trailer.data() + 4, 1024);
    exe.insert(exe.end(), trailer.begin(), trailer.end());
    put_file("app.exe", exe);
    LmiLibrary* lib = open("app.exe");
    ASSERT_NE(lib, nullptr);
    ASSERT_EQ(put(lib, "a", bytes_of("inside")), 0);
    ASSERT_EQ(LMI_CloseLibrary(lib), 0);
    original = file("app.exe");
    ASSERT_EQ(original.size(), 1024u + 4608 + 512 + 512);
  }

  // The trailers at block positions of the library, relative to its start.
  std::vector<std::size_t> trailers(const Bytes& b) {
    std::vector<std::size_t> at;
    for (std::size_t p = 1024; p + 512 <= b.size(); p += 512) {
      if (std::memcmp(&b[p], "TRL*", 4) == 0) at.push_back(p);
    }
    return at;
  }

  Bytes original;
};

TEST_F(Embedded, TheTrailerLeadsToTheLibrary) {
  LmiLibrary* lib = open("app.exe", LMI_MODE_READ);
  ASSERT_NE(lib, nullptr);
  EXPECT_EQ(lib->start, 1024u);
  EXPECT_EQ(get(lib, "a"), bytes_of("inside"));
  EXPECT_EQ(LMI_CloseLibrary(lib), 0);
  EXPECT_EQ(file("app.exe"), original);
  EXPECT_EQ(LMI_GetKVLBinaryType(ctx, u"app.exe"), 0);
  // An executable without a trailer holds its library after the launcher
  // stub, which this build does not embed yet.
  put_file("plain.exe", file("inner.kvd"));
  EXPECT_EQ(kvshared::os::process_values().stubSize, 0u);
  lib = open("plain.exe", LMI_MODE_READ);
  ASSERT_NE(lib, nullptr);
  EXPECT_EQ(lib->start, 0u);
  EXPECT_EQ(LMI_CloseLibrary(lib), 0);
}

TEST_F(Embedded, WritingKeepsOneTrailerAfterTheLastBlock) {
  LmiLibrary* lib = open("app.exe", LMI_MODE_READWRITE);
  ASSERT_NE(lib, nullptr);
  EXPECT_EQ(file("app.exe"), original);  // opening cuts nothing
  ASSERT_EQ(put(lib, "b", Bytes(5000, 0x33)), 0);
  // The writer has not closed the library, and still it can be found.
  Bytes now = file("app.exe");
  EXPECT_EQ(trailers(now), std::vector<std::size_t>{now.size() - 512});
  EXPECT_EQ(get32(&now[now.size() - 512 + 4]), 1024u);
  LmiLibrary* reader = open("app.exe", LMI_MODE_READ);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(get(reader, "b"), Bytes(5000, 0x33));
  EXPECT_EQ(LMI_CloseLibrary(reader), 0);

  ASSERT_EQ(LMI_DeleteEntry(lib, u"b"), 0);
  ASSERT_EQ(LMI_CloseLibrary(lib), 0);
  now = file("app.exe");
  EXPECT_EQ(trailers(now), std::vector<std::size_t>{now.size() - 512});
  EXPECT_EQ(now.size(), original.size());  // back to the old end after compaction
  lib = open("app.exe", LMI_MODE_READ);
  ASSERT_NE(lib, nullptr);
  EXPECT_EQ(get(lib, "a"), bytes_of("inside"));
  EXPECT_EQ(LMI_EntryExists(lib, u"b"), -12);
  EXPECT_EQ(LMI_CloseLibrary(lib), 0);
  EXPECT_EQ(file("app.exe"), original);
}

}  // namespace
}  // namespace kvshared::libfile::testing
