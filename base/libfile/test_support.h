#pragma once
// For the library manager's tests: a scratch drive and storage context, file
// bytes, entry helpers, and a check that the directory tree and the free-list
// bits agree with the blocks really in use.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/libfile/library.h"
#include "base/libfile/lmi.h"
#include "base/memory/kvstg.h"
#include "platform/file/scratch_drive.h"
#include "platform/kernel/kernel.h"
#include "platform/ui/msgbox.h"

namespace kvshared::libfile::testing {

using Bytes = std::vector<std::uint8_t>;

inline std::u16string u16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

inline Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

class LibTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx = kvstg_begin(0);
    kvp::usr::clear_message_box_log();
  }
  void TearDown() override { kvstg_end(ctx); }

  std::string host(const std::string& relative) const { return drive.host() + "/" + relative; }

  Bytes file(const std::string& relative) const {
    std::ifstream in(host(relative), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  void put_file(const std::string& relative, const Bytes& content) const {
    drive.put(relative, std::string(content.begin(), content.end()));
  }

  LmiLibrary* open(const std::string& path, std::int32_t mode = LMI_MODE_READWRITE, std::uint32_t batch = 0) {
    return LMI_OpenLibrary(ctx, u16(path).c_str(), mode, batch);
  }

  // Writes a whole entry; the result of LMI_CloseEntry (or the first failure).
  std::int32_t put(LmiLibrary* lib, const std::string& name, const Bytes& content, const char16_t* comment = nullptr) {
    std::int32_t rc = LMI_OpenEntry(lib, u16(name).c_str(), LMI_MODE_WRITE, comment);
    if (rc != 0) return rc;
    if (!content.empty()) {
      rc = LMI_WriteEntry(lib, content.data(), static_cast<std::uint32_t>(content.size()));
      if (rc < 0) {
        LMI_CloseEntry(lib);
        return rc;
      }
    }
    return LMI_CloseEntry(lib);
  }

  // The content of an entry, read in pieces of the given size.
  Bytes get(LmiLibrary* lib, const std::string& name, std::int32_t* rc = nullptr, std::uint32_t piece = 777) {
    Bytes out;
    std::int32_t r = LMI_OpenEntry(lib, u16(name).c_str(), LMI_MODE_READ, nullptr);
    if (r == 0) {
      Bytes buf(piece);
      while ((r = LMI_ReadEntry(lib, buf.data(), piece)) > 0) out.insert(out.end(), buf.begin(), buf.begin() + r);
      LMI_CloseEntry(lib);
    }
    if (rc) *rc = r;
    return out;
  }

  // The record of an entry as stored in its node.
  RecordFields record(LmiLibrary* lib, const std::string& name) {
    std::uint32_t pos = 0;
    EXPECT_EQ(search(lib, u16(name), &pos), kFound) << name;
    return record_fields(lib->currentNode + pos);
  }

  kvp::testing::ScratchDrive drive;
  kvstg_context* ctx = nullptr;
};

// The tree's order rule, and the free-list bits against the blocks that the
// header, the free lists, the nodes and the data chains really use (each used
// once). Also that no free-list change is left unwritten.
inline void expect_consistent(LmiLibrary* lib) {
  std::vector<std::uint32_t> nodes;
  ASSERT_EQ(check_tree(lib, &nodes), 0);
  ASSERT_EQ(load_free_lists(lib), 0);
  EXPECT_EQ(lib->freDirty, 0);
  std::set<std::uint32_t> used;
  auto use = [&](std::uint32_t offset, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint32_t g = (offset - lib->start) / kBlock + i;
      EXPECT_TRUE(used.insert(g).second) << "block " << g << " used twice";
    }
  };
  use(lib->start, 3 + lib->nodeSize / kBlock);
  for (std::size_t k = 1; k < lib->freeLists.size(); ++k) use(lib->freeLists[k].offset, 1);
  for (std::uint32_t n : nodes) {
    if (n != lib->start + kRootOffset) use(n, lib->nodeSize / kBlock);
  }
  walk(lib, [&](const std::uint8_t* rec) {
    const RecordFields f = record_fields(rec);
    std::uint32_t at = f.first;
    for (std::uint32_t left = f.length; left > 0 && at != 0;) {
      use(at, 1);
      std::uint8_t block[kBlock];
      std::uint32_t got = 0;
      read_at(lib, at, block, kBlock, &got);
      EXPECT_TRUE(got == kBlock && magic_is(block, "DAT*"));
      const std::uint32_t n = get16(block + kDatUsed);
      EXPECT_EQ(n, std::min(left, kBlockData)) << "every block but the last is full";
      left -= std::min(left, n);
      at = get32(block + kDatNext);
      if (left == 0) {
        EXPECT_EQ(at, 0u);
      }
    }
    return true;
  });
  const std::uint32_t blocks = (lib->end - lib->start) / kBlock;
  const std::uint32_t covered = static_cast<std::uint32_t>(lib->freeLists.size()) * kBitsPerFreeList;
  ASSERT_GE(covered, blocks);
  std::uint32_t wrong = 0;
  for (std::uint32_t g = 0; g < covered; ++g) {
    const auto& f = lib->freeLists[g / kBitsPerFreeList];
    const std::uint32_t i = g % kBitsPerFreeList;
    const bool bit = (f.bytes[kFreBitmap + i / 8] & (0x80 >> (i % 8))) != 0;
    if (bit != (used.count(g) != 0) && wrong++ < 5) ADD_FAILURE() << "block " << g << " bit " << bit;
  }
  EXPECT_EQ(wrong, 0u);
  if (!used.empty()) {
    EXPECT_LT(*used.rbegin(), blocks);
  }
}

// Every entry name that a ".*" listing reports, in listing order.
inline std::vector<std::string> listed(LmiLibrary* lib, std::int32_t* rc = nullptr) {
  std::vector<std::string> names;
  const std::int32_t r = LMI_ListEntries(
      lib, u".*",
      [](LmiEntryInfo* info, void* arg) {
        std::u16string n(info->name);
        static_cast<std::vector<std::string>*>(arg)->push_back(std::string(n.begin(), n.end()));
        return 0;
      },
      &names);
  if (rc) *rc = r;
  return names;
}

}  // namespace kvshared::libfile::testing
