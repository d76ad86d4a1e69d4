/*
 * Drives the memory pools, arena pools, bulks and storage contexts through their exported calls
 * and checks contents, sizes, owners and return values. Workloads that must leave nothing behind
 * go through expect_heap_restored, which compares two HeapUse records that heap_use parses from
 * the heap's dump. The dump reaches the parser through a global, so heap_use must not run on two
 * threads at once. Tests on the Storage fixture share one context within a test, and what they
 * leave in it is released when TearDown ends it; the other tests open and close their own pools
 * and contexts.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/heap/kvheap.h"
#include "base/memory/arena.h"
#include "base/memory/kvstg.h"
#include "base/memory/mempool.h"
#include "base/memory/records.h"

#include "base/heap/kvheap_asan.h"
#if defined(KV_HEAP_ASAN)
#include <sanitizer/lsan_interface.h>
#define KV_HAVE_LSAN 1
#endif

namespace {

using kv::memory::pool_of;

// The size-class heap serves a 3-byte request as an 8-byte block; a heap that
// does not cannot show class behaviour.
bool heap_has_size_classes() {
  void* probe = KvHeap_malloc(3);
  bool classes = KvHeap_size(probe) == 8;
  KvHeap_free(probe);
  return classes;
}

// The heap's own accounting, read from its summary dump: blocks and bytes in
// use and bytes committed. Empty when the heap writes no summary.
struct HeapUse {
  unsigned long blocksInUse = 0;
  unsigned long bytesInUse = 0;
  unsigned long committed = 0;
  bool operator==(const HeapUse&) const = default;
};

// Set only while heap_use runs. The log callback gets nothing but the text, so the vector it fills
// has to be reached through a global.
std::vector<std::string>* g_logLines = nullptr;

// One call may carry several lines, so the text is split at newlines. A line delivered in two
// calls would become two entries and might then match no pattern in heap_use.
void collect_log_line(const char* line) {
  std::istringstream in(line);
  for (std::string part; std::getline(in, part);) g_logLines->push_back(part);
}

// Routes the heap's log into a local vector for one dump, then picks two rows out of it by their
// text. A change in the wording or the columns of the dump makes the result empty or wrong, so the
// two patterns below must follow it.
std::optional<HeapUse> heap_use() {
  std::vector<std::string> lines;
  g_logLines = &lines;
  KvHeap_log(nullptr, collect_log_line);
  KvHeap_dump(2);
  // The log is reset before g_logLines is cleared, because collect_log_line writes through that
  // pointer without a check.
  KvHeap_log(nullptr, nullptr);
  g_logLines = nullptr;
  HeapUse use;
  bool total = false, committed = false;
  for (const std::string& line : lines) {
    unsigned long n[6];
    // The row has to begin with six numbers; the second is read as the block count and the fifth
    // as the bytes in use. If several rows match, the last one counts.
    if (line.find("VM size:") != std::string::npos &&
        std::sscanf(line.c_str(), "%lu %lu %lu %lu %lu %lu", &n[0], &n[1], &n[2], &n[3], &n[4], &n[5]) == 6) {
      use.blocksInUse = n[1];
      use.bytesInUse = n[4];
      total = true;
    } else if (std::sscanf(line.c_str(), "committed bytes: %lu", &use.committed) == 1) {
      committed = true;
    }
  }
  // Half a summary counts as none, so that a caller leaves out its comparison instead of comparing
  // fields that were never filled.
  if (!total || !committed) return std::nullopt;
  return use;
}

// Blocks that nothing references any more, as the leak sanitizer sees them
// (blocks of a malloc-backed heap only).
void expect_no_unreachable_blocks() {
#ifdef KV_HAVE_LSAN
  // The recoverable form of the check returns after reporting leaks, so a leak fails this
  // expectation and the remaining tests still run.
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif
}

// Runs a workload twice, the first time to warm the heap's free lists and
// chunks, and checks that the second run leaves the heap as it found it.
template <typename Workload>
void expect_heap_restored(Workload workload) {
  workload();
  // Measured after the first run and not before it, since memory the heap keeps for reuse after
  // that run would otherwise look like a leak.
  std::optional<HeapUse> before = heap_use();
  workload();
  std::optional<HeapUse> after = heap_use();
  expect_no_unreachable_blocks();
  // A heap without a summary leaves only the leak check and the workload's own expectations to
  // judge the run.
  if (before && after) {
    EXPECT_EQ(after->blocksInUse, before->blocksInUse);
    EXPECT_EQ(after->bytesInUse, before->bytesInUse);
    EXPECT_EQ(after->committed, before->committed);
  }
}

// A failed query is recorded but does not stop the test; the caller still gets a record, which
// started out zeroed.
MEM_POOL_INFO info_of(MEM_POOL* pool) {
  MEM_POOL_INFO info{};
  EXPECT_EQ(MemPoolInfo(pool, nullptr, &info), 1u);
  return info;
}

// The conversion copies the text up to its terminator, so callers compare characters and not
// addresses, and the copy stays valid after the pool is renamed.
std::u16string name_of(kvstg_pool* pool) { return pool->name; }

// ---------------------------------------------------------------------------
// Memory pools

TEST(MemPool, FreshPoolSettingsSettersAndFixedBlock) {
  MEM_POOL* pool = MemPoolInit(0x1234);
  ASSERT_NE(pool, nullptr);
  MEM_POOL_INFO info = info_of(pool);
  EXPECT_EQ(info.self, pool);
  EXPECT_EQ(info.reserved, nullptr);
  EXPECT_EQ(info.fixedSize, 8);
  EXPECT_EQ(info.fastFlag, 0);
  EXPECT_EQ(info.pageSize, 0x2000u);
  EXPECT_EQ(info.sizeLimit, 0x40000u);
  EXPECT_EQ(info.marker, -2);
  EXPECT_EQ(info.flags, 0x1234u);
  EXPECT_EQ(info.spare, 0u);

  // MemAllocFS takes no size: the block gets the fixed size reported above, 8 for a fresh pool.
  void* fixed = MemAllocFS(pool);
  ASSERT_NE(fixed, nullptr);
  EXPECT_EQ(MemPoolBlockSize(fixed), 8u);
  MEM_POOL_INFO byBlock{};
  // With a null pool the owner is found from the block alone.
  EXPECT_EQ(MemPoolInfo(nullptr, fixed, &byBlock), 1u);
  EXPECT_EQ(byBlock.self, pool);
  EXPECT_GT(MemPoolBytes(pool), 0u);

  // These setters answer with the value they replace, so each second call proves what the first
  // one stored: 0x1000 is set here and comes back from the next line.
  EXPECT_EQ(MemPoolSetPageSize(pool, 0x1000), 0x2000u);
  EXPECT_EQ(MemPoolSetPageSize(pool, 0x3000), 0x1000u);
  EXPECT_EQ(MemPoolSetSizeLimit(pool, 5), 0x40000);
  EXPECT_EQ(MemPoolSetSizeLimit(pool, 6), 5);
  EXPECT_EQ(MemPoolSetFastFlag(pool, 1), 0);
  EXPECT_EQ(MemPoolSetFastFlag(pool, 0), 1);
  // This setter answers 1 and not the old size, so the change is checked through the next fixed
  // block.
  EXPECT_EQ(MemPoolSetFixedSize(pool, 24), 1u);
  EXPECT_EQ(MemPoolBlockSize(MemAllocFS(pool)), 24u);
  EXPECT_EQ(MemPoolLock(pool), 1u);
  EXPECT_EQ(MemPoolUnlock(pool), 1u);
  EXPECT_EQ(MemPoolWalk(pool, nullptr), 0u);
  EXPECT_EQ(MemPoolIsNull(pool), 0);
  EXPECT_EQ(MemPoolFree(pool), 1u);
}

TEST(MemPool, NullArgumentsAnswerWithoutTouchingMemory) {
  MEM_POOL_INFO info{};
  EXPECT_EQ(MemPoolFree(nullptr), 0u);
  EXPECT_EQ(MemAllocPtr(nullptr, 10, 0), nullptr);
  EXPECT_EQ(MemAllocFS(nullptr), nullptr);
  EXPECT_EQ(MemFreePtr(nullptr), 0u);
  EXPECT_EQ(MemReAllocPtr(nullptr, 10, 0), nullptr);
  EXPECT_EQ(MemPoolSetPageSize(nullptr, 1), 0u);
  EXPECT_EQ(MemPoolSetFixedSize(nullptr, 1), 0u);
  // Zero is a limit that pools really carry, as those of storage contexts do, so failure is told
  // by -1 here.
  EXPECT_EQ(MemPoolSetSizeLimit(nullptr, 1), -1);
  EXPECT_EQ(MemPoolSetFastFlag(nullptr, 1), 0);
  EXPECT_EQ(MemPoolLock(nullptr), 0u);
  EXPECT_EQ(MemPoolUnlock(nullptr), 0u);
  EXPECT_EQ(MemPoolInfo(nullptr, nullptr, &info), 0u);
  EXPECT_EQ(MemPoolBytes(nullptr), 0u);
  EXPECT_EQ(MemPoolWalk(nullptr, nullptr), 0u);
  // Three answers are possible in principle from the two seen here: a live pool gives 0, a null
  // one -1, so the result must not be used as a plain truth value.
  EXPECT_EQ(MemPoolIsNull(nullptr), -1);
}

TEST(MemPool, ZeroFlagClearsRecycledBytes) {
  MEM_POOL* pool = MemPoolInit(0);
  for (int round = 0; round < 3; ++round) {
    auto* block = static_cast<unsigned char*>(MemAllocPtr(pool, 100, MEM_ZEROINIT));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(block[i], 0) << "byte " << i;
    // The block is dirtied before it is released. If a later round gets the same memory back,
    // these bytes would show up unless the flag clears them.
    std::memset(block, 0xAB, 100);
    MemFreePtr(block);
  }
  MemPoolFree(pool);
}

TEST(MemPool, ReAllocThatMustNotMoveFailsAndKeepsTheBlock) {
  MEM_POOL* pool = MemPoolInit(0);
  auto* block = static_cast<char*>(MemAllocPtr(pool, 20, 0));
  std::memset(block, 'x', 20);
  // Growing from 20 to 1000 bytes needs another place, which the flag forbids. Null means only
  // that the resize failed: the block is still allocated, keeps its bytes and has to be freed by
  // the caller.
  EXPECT_EQ(MemReAllocPtr(block, 1000, MEM_NOMOVE), nullptr);
  KvHeap_check(block);
  EXPECT_EQ(std::string(block, 20), std::string(20, 'x'));
  EXPECT_EQ(pool_of(block), pool);
  EXPECT_EQ(MemFreePtr(block), 1u);
  MemPoolFree(pool);
}

TEST(MemPool, ReAllocOutsideTheClassMovesWithinThePool) {
  MEM_POOL* pool = MemPoolInit(0);
  auto* block = static_cast<char*>(MemAllocPtr(pool, 20, 0));
  std::memset(block, 'x', 20);
  // Without MEM_NOMOVE the bytes may go to a new block, so only the returned pointer may be used
  // from here on. The first 20 bytes are carried over and the flag clears the 980 added ones.
  auto* moved = static_cast<char*>(MemReAllocPtr(block, 1000, MEM_ZEROINIT));
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(std::string(moved, 20), std::string(20, 'x'));
  EXPECT_EQ(std::string(moved + 20, 980), std::string(980, '\0'));
  EXPECT_EQ(pool_of(moved), pool);
  // Shrinking may move the block as well, and it keeps only the bytes that still fit, here the
  // first 10 of the x run.
  auto* shrunk = static_cast<char*>(MemReAllocPtr(moved, 10, 0));
  ASSERT_NE(shrunk, nullptr);
  EXPECT_EQ(std::string(shrunk, 10), std::string(10, 'x'));
  EXPECT_EQ(pool_of(shrunk), pool);
  MemPoolFree(pool);  // releases the moved blocks with the pool
}

TEST(MemPool, ReAllocInsideTheClassResizesInPlace) {
  MEM_POOL* pool = MemPoolInit(0);
  auto* block = static_cast<char*>(MemAllocPtr(pool, 10000, 0));
  std::uint32_t size = 0, minSize = 0, maxSize = 0;
  // The heap reports the range of sizes the block can take where it stands. Equal bounds leave no
  // room to resize in place, so there is nothing to test then.
  KvHeap_sizeEx(block, &size, &minSize, &maxSize);
  if (minSize == maxSize) {
    MemPoolFree(pool);
    GTEST_SKIP() << "the heap keeps no class ranges";
  }
  std::memset(block, 'x', 10000);
  ASSERT_GT(maxSize, 10000u);
  // The top of the range must be reachable without a move. The bytes from 10000 up to maxSize are
  // new to the caller and have to come back cleared.
  EXPECT_EQ(MemReAllocPtr(block, maxSize, MEM_ZEROINIT | MEM_NOMOVE), block);
  EXPECT_EQ(KvHeap_size(block), maxSize);
  EXPECT_EQ(std::string(block, 10000), std::string(10000, 'x'));
  EXPECT_EQ(std::string(block + 10000, maxSize - 10000), std::string(maxSize - 10000, '\0'));
  // The bottom of the range belongs to it too, so the same address is expected again after
  // shrinking.
  EXPECT_EQ(MemReAllocPtr(block, minSize, MEM_NOMOVE), block);
  MemPoolFree(pool);
}

TEST(MemPool, FreeReleasesEveryBlockCarvedOrNot) {
  expect_heap_restored([] {
    MEM_POOL* pool = MemPoolInit(0);
    std::vector<void*> blocks;
    std::uint32_t requested = 0;
    // Past the pool threshold the heap pool carves small blocks itself.
    for (int i = 0; i < 500; ++i) {
      // Block 0 takes 20000 bytes, block 1 takes 24 + 1 * 200 = 224; the small sizes run from 24
      // to 824, so small and large blocks are mixed in one pool.
      std::uint32_t size = (i % 7 == 0) ? 20000 : 24 + (i % 5) * 200;
      blocks.push_back(MemAllocPtr(pool, size, 0));
      ASSERT_NE(blocks.back(), nullptr);
      requested += size;
    }
    // The pool may hold more than was asked for, through rounding and its own records, so the sum
    // of the requests is only a lower bound.
    EXPECT_GE(MemPoolBytes(pool), requested);
    // Indices 0, 3, 6 and so on are released. Block 1 is not among them and is still live for the
    // reallocation below; what remains is left to MemPoolFree.
    for (std::size_t i = 0; i < blocks.size(); i += 3) MemFreePtr(blocks[i]);
    blocks[1] = MemReAllocPtr(blocks[1], 50000, 0);
    ASSERT_NE(blocks[1], nullptr);
    EXPECT_EQ(MemPoolFree(pool), 1u);
  });
}

TEST(MemPool, AnArenaPoolsBlocksAreFreedAndReallocatedOneByOne) {
  expect_heap_restored([] {
    kvstg_context* context = kvstg_begin(0);
    kvstg_pool* pool = kvstg_new_arena_pool(context, 0x2000);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(MemPoolSetArena(pool->memPool), 1u);  // already one
    std::vector<char*> blocks;
    for (int i = 0; i < 600; ++i) {
      // The smallest size is 8, so the eight tag bytes written below fit every block. For example,
      // i = 70 gives 8 + 910 % 900 = 18 bytes.
      const std::uint32_t size = (i % 50 == 0) ? 20000 : 8 + (i * 13) % 900;
      auto* p = static_cast<char*>(kvstg_alc(context, size, pool));
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(pool_of(p), pool->memPool);
      std::memset(p, 'a' + i % 26, 8);
      blocks.push_back(p);
    }
    // The blocks fall into three sets: every third one from 0 is freed here, every third one from
    // 1 is reallocated below, and those from 2 are left for the pool's release.
    for (std::size_t i = 0; i < blocks.size(); i += 3) EXPECT_EQ(kvstg_fee(context, blocks[i]), 1u);
    for (std::size_t i = 1; i < blocks.size(); i += 3) {
      // A size of 3000 makes the small blocks grow and the 20000-byte ones shrink, such as block
      // 100, so an arena's blocks are moved in both directions.
      blocks[i] = static_cast<char*>(kvstg_realc(context, blocks[i], 3000, pool));
      ASSERT_NE(blocks[i], nullptr);
      EXPECT_EQ(blocks[i][0], static_cast<char>('a' + i % 26));
      EXPECT_EQ(pool_of(blocks[i]), pool->memPool);
    }
    EXPECT_EQ(kvstg_free_pool(context, pool), 1u);
    EXPECT_EQ(kvstg_end(context), 1u);
  });
}

TEST(MemPool, ABulkLaysItsBlocksOutInHostsOfAnArenaAndOrdinaryBlocksElsewhere) {
  expect_heap_restored([] {
    kvstg_context* context = kvstg_begin(0);
    // The same requests go to an arena pool and then to an ordinary one, and the results may
    // differ only in whether the blocks are inner ones.
    for (const bool arena : {true, false}) {
      kvstg_pool* pool = arena ? kvstg_new_arena_pool(context, 0x2000) : kvstg_new_pool_nofast(context);
      ASSERT_NE(pool, nullptr);
      kvstg_bulk bulk;
      kvstg_bulk_begin(&bulk, pool);
      // A size of zero is answered before any host is taken, so the bulk is still empty when the
      // loop starts.
      EXPECT_EQ(kvstg_bulk_alc(&bulk, context, 0), nullptr);
      // Past several hosts, with blocks between that take hosts of their own
      // and blocks too large to be inner ones.
      std::vector<std::pair<char*, std::uint32_t>> blocks;
      for (int i = 0; i < 3000; ++i) {
        // Index 7 asks for 4096 + 1 + 7 = 4104 bytes and gets a host of its own, index 9 asks for
        // more than such a host may hold, and the ordinary sizes lie between 1 and 300.
        const std::uint32_t size = i % 500 == 7   ? kKvstgBulkLargest + 1 + i
                                   : i % 500 == 9 ? kKvstgBulkOwnHostLargest + 1 + i
                                                  : 1 + (i * 37) % 300;
        auto* p = static_cast<char*>(kvstg_bulk_alc(&bulk, context, size));
        ASSERT_NE(p, nullptr);
        ASSERT_GE(kvstg_sz(context, p), size);
        EXPECT_EQ(pool_of(p), pool->memPool);
        // An inner block has its header directly in front of its bytes, and the flags there tell
        // how the block was made.
        const bool inner = reinterpret_cast<const KvHeapInnerHeader*>(p)[-1].flags == kKvHeapInnerFlags;
        EXPECT_EQ(inner, arena && size <= kKvstgBulkOwnHostLargest) << "block " << i << " of " << size << " bytes";
        std::memset(p, 'a' + i % 26, size);
        blocks.emplace_back(p, size);
      }
      if (arena) {
        // Neighbours in one host, where each block takes its header and its size.
        EXPECT_EQ(blocks[1].first - blocks[0].first, static_cast<std::ptrdiff_t>(KvHeap_innerStep(blocks[0].second)));
      }
      // Contents are compared only after all blocks were filled, so two blocks that overlap would
      // show up as a wrong letter in one of them.
      for (std::size_t i = 0; i < blocks.size(); ++i) {
        const std::string expected(blocks[i].second, static_cast<char>('a' + i % 26));
        ASSERT_EQ(std::string(blocks[i].first, blocks[i].second), expected) << "block " << i;
      }
      for (std::size_t i = 0; i < blocks.size(); i += 3) EXPECT_EQ(kvstg_fee(context, blocks[i].first), 1u);
      // The steps reach the special sizes too: block 9, too large for a host, was freed above, and
      // block 7, alone in its host, grows here from 4104 to 4604 bytes.
      for (std::size_t i = 1; i < blocks.size(); i += 3) {
        auto* grown = static_cast<char*>(kvstg_realc(context, blocks[i].first, blocks[i].second + 500, pool));
        ASSERT_NE(grown, nullptr);
        EXPECT_EQ(grown[0], static_cast<char>('a' + i % 26));
        EXPECT_EQ(pool_of(grown), pool->memPool);
      }
      // A bulk has no closing call. Its hosts go with the pool, so the bulk must not be used after
      // this line.
      EXPECT_EQ(kvstg_free_pool(context, pool), 1u);
    }
    EXPECT_EQ(kvstg_end(context), 1u);
  });
}

// ---------------------------------------------------------------------------
// Storage contexts

class Storage : public ::testing::Test {
 protected:
  void SetUp() override { ctx_ = kvstg_begin(0); ASSERT_NE(ctx_, nullptr); }
  void TearDown() override {
    // gtest calls TearDown after a failed SetUp as well, and the pointer is null then.
    if (ctx_) {
      EXPECT_EQ(kvstg_end(ctx_), 1u);
    }
  }
  kvstg_context* ctx_ = nullptr;
};

TEST_F(Storage, SmallRequestsWithoutPoolAreFixedBlocksOfTheDefaultPool) {
  kvstg_pool* pool = kvstg_new_pool(ctx_);
  EXPECT_EQ(kvstg_alc(ctx_, 0, nullptr), nullptr);
  EXPECT_EQ(kvstg_alc(ctx_, 0, pool), nullptr);

  // Without a pool, requests of up to 8 bytes are served by MemAllocFS, so 3 bytes come back as
  // the fixed 8.
  void* tiny = kvstg_alc(ctx_, 3, nullptr);
  ASSERT_NE(tiny, nullptr);
  EXPECT_EQ(kvstg_sz(ctx_, tiny), 8u);
  EXPECT_EQ(pool_of(tiny), ctx_->defaultPool);

  // Nine bytes are past the fixed size and take the sized route, still inside the default pool.
  void* larger = kvstg_alc(ctx_, 9, nullptr);
  EXPECT_GE(kvstg_sz(ctx_, larger), 9u);
  EXPECT_EQ(pool_of(larger), ctx_->defaultPool);

  void* inPool = kvstg_alc(ctx_, 3, pool);
  EXPECT_EQ(pool_of(inPool), pool->memPool);
  EXPECT_NE(pool->memPool, ctx_->defaultPool);
  // A sub-pool has no fixed-size route in kvstg_alc and passes the 3 on to the heap, so 8 can be
  // expected only where the heap rounds that way.
  if (heap_has_size_classes()) {
    EXPECT_EQ(kvstg_sz(ctx_, inPool), 8u);
  }
  EXPECT_EQ(kvstg_sz(ctx_, nullptr), 0u);
  EXPECT_EQ(kvstg_fee(ctx_, nullptr), 0u);
  EXPECT_EQ(kvstg_fee(nullptr, tiny), 1u);  // the context is not needed
}

TEST_F(Storage, SubPoolNames) {
  const std::u16string seventy = u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_=+*/!?";
  ASSERT_EQ(seventy.size(), 70u);
  kvstg_pool* pool = kvstg_new_pool(ctx_);
  EXPECT_EQ(name_of(ctx_->defaultNode), u"@SP@<default>");
  EXPECT_EQ(name_of(pool), u"@SP@<none>");
  EXPECT_EQ(name_of(kvstg_new_pool_nofast(ctx_)), u"@SP@<none>");
  EXPECT_EQ(name_of(kvstg_new_pool_with_size_nofast(ctx_, 0x800)), u"@SP@<none>");

  // The prefix, 59 characters of the name and the terminator fill the buffer: 4 + 59 + 1 = 64. A
  // name of 60 characters therefore loses its last one.
  struct Case {
    std::u16string name;
    std::u16string expected;
  } cases[] = {
      {seventy, u"@SP@" + seventy.substr(0, 59)},
      {seventy.substr(0, 60), u"@SP@" + seventy.substr(0, 59)},
      {seventy.substr(0, 59), u"@SP@" + seventy.substr(0, 59)},
      {u"abc", u"@SP@abc"},  // a shorter name after a long one
      {u"", u"@SP@"},
  };
  // The cases run in order on one pool. The short name checks that a new terminator cuts off the
  // long one still in the buffer.
  for (const Case& c : cases) {
    kvstg_set_pool_name(ctx_, pool, c.name.c_str());
    EXPECT_EQ(name_of(pool), c.expected) << "name of " << c.name.size() << " characters";
  }
  // A null pool stands for the context's default node.
  kvstg_set_pool_name(ctx_, nullptr, u"main");
  EXPECT_EQ(name_of(ctx_->defaultNode), u"@SP@main");
  // A null name changes nothing; the bare prefix seen here was left by the empty name of the last
  // case.
  kvstg_set_pool_name(ctx_, pool, nullptr);
  EXPECT_EQ(name_of(pool), u"@SP@");
}

TEST_F(Storage, FreeingTheDefaultPoolLeavesTheContextIntact) {
  auto* before = static_cast<char*>(kvstg_alc(ctx_, 100, nullptr));
  std::memset(before, 'a', 100);
  kvstg_pool* pool = kvstg_new_pool(ctx_);
  // The answer is non-zero although nothing is released: the checks below find the ring, the old
  // block and the name as they were.
  EXPECT_NE(kvstg_free_pool(ctx_, ctx_->defaultNode), 0u);
  EXPECT_NE(kvstg_free_pool(nullptr, ctx_->defaultNode), 0u);
  EXPECT_EQ(kvstg_free_pool(ctx_, nullptr), 0u);
  EXPECT_EQ(ctx_->defaultNode->next, pool);
  EXPECT_EQ(pool->next, ctx_->defaultNode);
  EXPECT_EQ(std::string(before, 100), std::string(100, 'a'));
  EXPECT_EQ(name_of(ctx_->defaultNode), u"@SP@<default>");
  EXPECT_NE(kvstg_alc(ctx_, 100, nullptr), nullptr);
}

TEST_F(Storage, FreePoolReleasesWhatIsLeftAndNothingTwice) {
  // Both runs use the fixture's open context, so the ring nodes taken from its default pool must
  // also be given back by the time the workload ends.
  expect_heap_restored([this] {
    // New nodes go in right behind the default one. The ring runs default, pool, keep, so freeing
    // pool takes a node out of the middle.
    kvstg_pool* keep = kvstg_new_pool(ctx_);
    kvstg_pool* pool = kvstg_new_pool(ctx_);
    void* released = kvstg_alc(ctx_, 40, pool);
    void* releasedLarge = kvstg_alc(ctx_, 20000, pool);
    kvstg_alc(ctx_, 40, pool);
    kvstg_alc(ctx_, 20000, pool);
    // One small and one large block are released by hand while an equal pair stays behind, so the
    // pool's release has to tell them apart.
    EXPECT_EQ(kvstg_fee(ctx_, released), 1u);
    EXPECT_EQ(kvstg_fee(ctx_, releasedLarge), 1u);
    EXPECT_EQ(kvstg_free_pool(ctx_, pool), 1u);
    // The ring is closed again around the remaining pools.
    EXPECT_EQ(ctx_->defaultNode->next, keep);
    EXPECT_EQ(keep->next, ctx_->defaultNode);
    EXPECT_EQ(ctx_->defaultNode->prev, keep);
    EXPECT_EQ(kvstg_free_pool(ctx_, keep), 1u);
    EXPECT_EQ(ctx_->defaultNode->next, ctx_->defaultNode);
    EXPECT_EQ(ctx_->defaultNode->prev, ctx_->defaultNode);
  });
}

TEST_F(Storage, ReallocationStaysInTheBlocksPool) {
  kvstg_pool* pool = kvstg_new_pool(ctx_);
  kvstg_pool* other = kvstg_new_pool(ctx_);
  // A null block turns the call into an allocation, and only then does the pool argument decide
  // where the bytes come from.
  auto* block = static_cast<char*>(kvstg_realc(ctx_, nullptr, 20, pool));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(pool_of(block), pool->memPool);
  EXPECT_GE(kvstg_sz(ctx_, block), 20u);
  std::memcpy(block, "0123456789abcdefghij", 20);

  // The pool argument is ignored for an existing block: it names another sub-pool here, yet the
  // block stays with its own.
  auto* grown = static_cast<char*>(kvstg_realc(ctx_, block, 5000, other));
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(std::string(grown, 20), "0123456789abcdefghij");
  EXPECT_EQ(pool_of(grown), pool->memPool);
  EXPECT_GE(kvstg_sz(ctx_, grown), 5000u);

  // Size zero releases the block and answers null, so this null is no failure and the old pointer
  // is dead.
  EXPECT_EQ(kvstg_realc(ctx_, grown, 0, pool), nullptr);
  auto* small = kvstg_realc(ctx_, nullptr, 5, nullptr);
  EXPECT_EQ(pool_of(small), ctx_->defaultPool);
  EXPECT_EQ(kvstg_realc(ctx_, nullptr, 0, pool), nullptr);
  // The pool's release must not meet the block released by size 0 again.
  EXPECT_EQ(kvstg_free_pool(ctx_, pool), 1u);
}

TEST(StorageLifetime, EndReleasesAContextWithManySubPools) {
  expect_heap_restored([] {
    kvstg_context* ctx = kvstg_begin(0x2000);
    ASSERT_NE(ctx, nullptr);
    const std::uint32_t sizes[] = {3, 8, 24, 200, 3000, 9000, 70000};
    for (int p = 0; p < 64; ++p) {
      kvstg_pool* pool = p % 2 ? kvstg_new_pool(ctx) : kvstg_new_pool_nofast(ctx);
      ASSERT_NE(pool, nullptr);
      kvstg_set_pool_name(ctx, pool, u"worker");
      // The 21 rounds go through the seven sizes three times, while the steps of five below vary
      // which of them are freed or resized.
      for (int i = 0; i < 21; ++i) {
        void* block = kvstg_alc(ctx, sizes[i % 7], pool);
        ASSERT_NE(block, nullptr);
        if (i % 5 == 0) kvstg_fee(ctx, block);
        if (i % 5 == 1) {
          // Blocks both grow and shrink: i = 1 goes from 8 to 3000 bytes and i = 6 from 70000 to
          // 24. The null pool does not move them to the default one.
          ASSERT_NE(kvstg_realc(ctx, block, sizes[(i + 3) % 7], nullptr), nullptr);
        }
      }
      // The sizes run from 1 to 64, so the first eight rounds get fixed blocks of the default pool
      // and the later ones sized blocks.
      kvstg_alc(ctx, 1 + p, nullptr);
    }
    EXPECT_GT(kvstg_stat(ctx, nullptr), 0u);
    EXPECT_EQ(kvstg_end(ctx), 1u);
  });
}

TEST_F(Storage, StatAddsTheBytesHeldByEveryPool) {
  kvstg_stats stats;
  // The record is filled with ones first, so a field that the call leaves unwritten cannot pass
  // for a zero.
  std::memset(&stats, 0xFF, sizeof stats);
  std::uint32_t before = kvstg_stat(ctx_, &stats);
  EXPECT_EQ(stats.held, before);
  EXPECT_GT(before, 0u);  // the context record and its ring live in the default pool
  kvstg_pool* pool = kvstg_new_pool(ctx_);
  kvstg_alc(ctx_, 1000, pool);
  kvstg_alc(ctx_, 3000, nullptr);
  std::uint32_t after = kvstg_stat(ctx_, &stats);
  EXPECT_GE(after, before + 4000);
  // The ring holds just these two pools, so their sum has to match exactly; the bound above is
  // loose because the new pool's records count as well.
  EXPECT_EQ(after, MemPoolBytes(ctx_->defaultPool) + MemPoolBytes(pool->memPool));
  EXPECT_EQ(stats.held, after);
  EXPECT_EQ(stats.total, after);
  EXPECT_EQ(stats.total2, after);
  // Only byte totals are gathered, so these counts keep the zero that the result starts with.
  EXPECT_EQ(stats.blocks, 0u);
  EXPECT_EQ(stats.inUse, 0u);
  EXPECT_EQ(stats.free, 0u);

  std::memset(&stats, 0xFF, sizeof stats);
  // A null context still overwrites the caller's record, here with zeros.
  EXPECT_EQ(kvstg_stat(nullptr, &stats), 0u);
  kvstg_stats zero{};
  EXPECT_EQ(std::memcmp(&stats, &zero, sizeof stats), 0);
}

TEST(StorageSettings, PoolsGetTheContextsSettings) {
  // Only the low 16 bits of a page size count, and zero in them selects 0x4000. So 0x12345 gives
  // 0x2345, while 0x10000 has nothing left and gets the default.
  struct Case {
    std::uint32_t pageSize;
    std::uint32_t expected;
  } cases[] = {{0, 0x4000}, {0x1000, 0x1000}, {0x12345, 0x2345}, {0x10000, 0x4000}};
  for (const Case& c : cases) {
    kvstg_context* ctx = kvstg_begin(c.pageSize);
    MEM_POOL_INFO info = info_of(ctx->defaultPool);
    EXPECT_EQ(info.pageSize, c.expected) << c.pageSize;
    EXPECT_EQ(info.fixedSize, 8);
    EXPECT_EQ(info.sizeLimit, 0u);
    EXPECT_EQ(info.flags, 0x8002u);
    EXPECT_EQ(info_of(kvstg_new_pool(ctx)->memPool).pageSize, c.expected);
    kvstg_end(ctx);
  }

  kvstg_context* ctx = kvstg_begin_nofast(0);
  kvstg_pool* plain = kvstg_new_pool(ctx);
  MEM_POOL_INFO info = info_of(plain->memPool);
  EXPECT_EQ(info.flags, 0x8000u);
  EXPECT_EQ(info.sizeLimit, 0u);
  EXPECT_EQ(info_of(kvstg_new_pool_with_size_nofast(ctx, 0x800)->memPool).pageSize, 0x800u);
  // With no low bits in the argument, the sub-pool takes the page size of its context, which is
  // 0x4000 after a begin with 0.
  EXPECT_EQ(info_of(kvstg_new_pool_with_size_nofast(ctx, 0x10000)->memPool).pageSize, 0x4000u);
  EXPECT_EQ(info_of(kvstg_new_pool_nofast(ctx)->memPool).fastFlag, 0);

  EXPECT_EQ(kvstg_set_poolpagesize(ctx, 0x1800), 1u);
  kvstg_pool* node = ctx->defaultNode;
  int pools = 0;
  do {
    EXPECT_EQ(info_of(node->memPool).pageSize, 0x1800u);
    node = node->next;
    ++pools;
  } while (node != ctx->defaultNode);
  // The default pool, the plain one and the three made inside the expectations above make five.
  EXPECT_EQ(pools, 5);
  // The new page size is also kept in the context, so it reaches sub-pools made later.
  EXPECT_EQ(info_of(kvstg_new_pool(ctx)->memPool).pageSize, 0x1800u);
  EXPECT_EQ(kvstg_set_poolpagesize(nullptr, 0x1800), 0u);
  kvstg_end(ctx);

  ctx = kvstg_begin_allocflags(0, 0x1234);
  // The flags argument has no effect: 0x1234 does not appear in the pool, which has the usual
  // flags.
  EXPECT_EQ(info_of(ctx->defaultPool).flags, 0x8002u);
  kvstg_end(ctx);
}

TEST(StorageMisc, GenerationCounterStartsAtTwo) {
  // The counter is one per process and is never reset, so these numbers hold only for the first
  // two calls made in it.
  EXPECT_EQ(kvstg_nextGeneration(), 2u);
  EXPECT_EQ(kvstg_nextGeneration(), 3u);
}

TEST_F(Storage, FastStrlenOfATextAloneInItsBlock) {
  auto* text = static_cast<char16_t*>(kvstg_alc(ctx_, 16, nullptr));
  // Positions are counted from the size the block really has, which may be more than the 16 bytes
  // asked for.
  const std::uint32_t n = kvstg_sz(ctx_, text) / 2;
  ASSERT_GE(n, 8u);
  // Length of the text written; the rest of the block holds no terminator.
  const std::uint32_t lengths[] = {0, 1, n - 3, n - 2, n - 1, 2, 3};
  for (std::uint32_t length : lengths) {
    // The whole block is rewritten in each round, or the terminator of the previous round could be
    // found instead of the new one.
    for (std::uint32_t i = 0; i < n; ++i) text[i] = u'x';
    text[length] = 0;
    EXPECT_EQ(kvstg_fast_strlen(text), length) << "of " << n;
  }
  for (std::uint32_t i = 0; i < n; ++i) text[i] = u'x';
  EXPECT_EQ(kvstg_fast_strlen(text), n);  // never reads past the block
  EXPECT_EQ(kvstg_fast_strlen(nullptr), 0u);
}

TEST(StorageMisc, DebugBuildEntryPointsDoNothing) {
  kvstg_context* ctx = kvstg_begin(0);
  EXPECT_EQ(kvstg_write_debug(ctx, 1, "text"), 1u);
  kvstg_dumpLeaks(ctx);
  kvstg_dumpHeap();
  EXPECT_EQ(kvstg_validate(ctx), 1u);
  // The calls from here on answer null or 0 for valid arguments too, so null from them says
  // nothing about memory running out.
  EXPECT_EQ(kvstg_dballoc(ctx, 10, nullptr, "f.c", 1), nullptr);
  EXPECT_EQ(kvstg_dbbegin(0, "f.c", 1), nullptr);
  EXPECT_EQ(kvstg_dbbegin_allocflags(0, 0, "f.c", 1), nullptr);
  EXPECT_EQ(kvstg_dbrealloc(ctx, nullptr, 10, nullptr, "f.c", 1), nullptr);
  EXPECT_EQ(kvstg_dbstrdup(ctx, u"x", nullptr, "f.c", 1), nullptr);
  EXPECT_EQ(kvstg_alloc_align(ctx, 10, 16, nullptr), nullptr);
  EXPECT_EQ(kvstg_realloc_align(ctx, nullptr, 10, 16, nullptr), nullptr);
  EXPECT_EQ(kvstg_get_pointer_subpool(ctx, nullptr), nullptr);
  EXPECT_EQ(kvstg_set_next_pool(ctx, nullptr), 0u);
  kvstg_end(ctx);
}

// Two contexts on two threads: each allocates in its own context and hands
// some blocks to the other thread, which checks and releases them.
TEST(StorageThreads, CrossThreadReleasesKeepBothContextsConsistent) {
  constexpr int kRounds = 3000;
  // Blocks on their way to the thread with the same index. The sender adds and the receiver takes
  // them under this lock.
  struct Inbox {
    std::mutex lock;
    std::vector<std::uint32_t*> blocks;
  } inbox[2];
  kvstg_context* ctx[2] = {kvstg_begin(0), kvstg_begin(0)};
  std::optional<HeapUse> before = heap_use();
  // Entry t of kept and badTags is touched only by thread t until both are joined, so neither
  // needs a lock.
  std::vector<std::uint32_t*> kept[2];
  int badTags[2] = {0, 0};

  auto worker = [&](int self) {
    int other = 1 - self;
    kvstg_pool* pool = kvstg_new_pool(ctx[self]);
    for (int i = 0; i < kRounds; ++i) {
      // The smallest size is 8, which just holds the two tag words written below. Every 97th block
      // is over 30000 bytes, so large ones cross threads too.
      std::uint32_t size = 8 + (i % 13) * 40 + (i % 97 == 0 ? 30000 : 0);
      auto* block = static_cast<std::uint32_t*>(kvstg_alc(ctx[self], size, i % 2 ? pool : nullptr));
      // A failed allocation is counted with the wrong tags, and the main thread checks the count
      // after the join.
      if (!block) {
        ++badTags[self];
        continue;
      }
      block[0] = 0xC0DE0000u + static_cast<std::uint32_t>(self);
      block[1] = static_cast<std::uint32_t>(i);
      if (i % 3 == 0) {
        std::lock_guard<std::mutex> g(inbox[other].lock);
        inbox[other].blocks.push_back(block);
      } else if (i % 3 == 1) {
        kvstg_fee(ctx[self], block);
      } else {
        kept[self].push_back(block);  // left for the end of the context
      }
      std::vector<std::uint32_t*> mine;
      {
        std::lock_guard<std::mutex> g(inbox[self].lock);
        // The inbox is emptied by a swap, so the lock is not held while the blocks are checked and
        // released, and the other thread can go on sending.
        mine.swap(inbox[self].blocks);
      }
      for (std::uint32_t* received : mine) {
        if (received[0] != 0xC0DE0000u + static_cast<std::uint32_t>(other)) ++badTags[self];
        // The block belongs to the other context. Passing this thread's own one makes no
        // difference, since kvstg_fee goes by the block alone.
        kvstg_fee(ctx[self], received);
      }
    }
  };
  std::thread a(worker, 0), b(worker, 1);
  a.join();
  b.join();
  EXPECT_EQ(badTags[0], 0);
  EXPECT_EQ(badTags[1], 0);
  for (int t = 0; t < 2; ++t) {
    for (std::uint32_t* block : kept[t]) EXPECT_EQ(block[0], 0xC0DE0000u + static_cast<std::uint32_t>(t));
  }
  KvHeap_checkAll();
  // Blocks still in an inbox belong to their context and go with it.
  EXPECT_EQ(kvstg_end(ctx[0]), 1u);
  EXPECT_EQ(kvstg_end(ctx[1]), 1u);
  std::optional<HeapUse> after = heap_use();
  expect_no_unreachable_blocks();
  if (before && after) {
    // The two context records and their rings were in use before.
    EXPECT_LE(after->blocksInUse, before->blocksInUse);
    EXPECT_LE(after->bytesInUse, before->bytesInUse);
  }
}

}  // namespace
