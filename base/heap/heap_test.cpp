#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "base/heap/heap_internal.h"
#include "base/heap/kvheap.h"
#include "base/heap/kvheap_arena.h"
#include "base/heap/kvheap_lines.h"
#include "platform/kernel/kernel.h"

namespace {

using namespace kvheap;

constexpr std::uint32_t kPage = 4096;

ClassTable table4k() {
  ClassTable t;
  EXPECT_TRUE(build_class_table(kPage, t));
  return t;
}

std::uint32_t cls(const void* p) { return class_of_flags(flags_of(p)); }
bool is_freed(const void* p) { return flags_of(p) == kFreedMark; }

// Log lines captured through the log callback.
std::vector<std::string>* g_lines = nullptr;
void capture_line(const char* line) {
  if (g_lines) g_lines->push_back(line);
}

struct LogCapture {
  std::vector<std::string> lines;
  LogCapture() {
    g_lines = &lines;
    KvHeap_log(nullptr, capture_line);
  }
  ~LogCapture() {
    KvHeap_log(nullptr, nullptr);
    g_lines = nullptr;
  }
  bool has(const std::string& text) const {
    for (const auto& l : lines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
};

std::string hex_address(const void* p) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%p", p);
  return buf;
}

// A body run in a fresh process, where the heap initialises from the
// environment the body sets first. It returns an empty text on success.
using ChildBody = std::function<std::string()>;
[[noreturn]] void run_child(const ChildBody& body) {
  const std::string failure = body();
  if (!failure.empty()) {
    std::fputs(failure.c_str(), stderr);
    std::fflush(stderr);
    ::_exit(1);
  }
  ::_exit(0);
}
#define EXPECT_CHILD_OK(...) EXPECT_EXIT(run_child(__VA_ARGS__), ::testing::ExitedWithCode(0), "")
#define CHILD_CHECK(cond)                                                           \
  do {                                                                              \
    if (!(cond)) return std::string("line ") + std::to_string(__LINE__) + ": " #cond; \
  } while (0)

class HeapDeath : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// ---------------------------------------------------------------------------
// Size classes.

TEST(HeapClasses, TableForFourKilobytePages) {
  const ClassTable t = table4k();
  ASSERT_EQ(t.count, 47u);
  const std::uint32_t small[] = {8,   12,  16,  24,   32,   48,   64,   96,   128,  192,
                                 256, 384, 512, 768, 1024, 1536, 2048, 3072, 4096, 6144};
  for (std::uint32_t c = 0; c < 20; ++c) EXPECT_EQ(t.size[c], small[c]) << c;
  EXPECT_EQ(t.size[20], 8192u);
  EXPECT_EQ(t.size[21], 12288u);
  EXPECT_EQ(t.size[22], 20480u);
  EXPECT_EQ(t.size[23], 32768u);
  EXPECT_EQ(t.size[24], 53248u);
  EXPECT_EQ(t.size[46], 2106281984u);
  EXPECT_EQ(t.largest(), 2106281984u);
  EXPECT_EQ(t.firstLarge, 20u);
  EXPECT_EQ(t.largeThreshold, 2 * kPage);
  EXPECT_EQ(t.splitLimit, 5 * kPage);
  for (std::uint32_t c = 22; c < t.count; ++c) EXPECT_EQ(t.size[c], t.size[c - 1] + t.size[c - 2]) << c;
}

TEST(HeapClasses, PageSizesThatGiveTooManySmallClassesAreRefused) {
  ClassTable t;
  EXPECT_TRUE(build_class_table(64 * 1024, t));
  EXPECT_LE(t.firstLarge, kMaxSmallClasses);
  EXPECT_FALSE(build_class_table(1u << 20, t));
  EXPECT_FALSE(build_class_table(3000, t));  // not a power of two
}

TEST(HeapClasses, ClassOfRequest) {
  const ClassTable t = table4k();
  const std::uint32_t edge = 2 * kPage - kMaxOverhead;  // first request that needs the overhead added
  const struct {
    std::uint64_t request;
    std::uint32_t cls;
  } cases[] = {
      {0, 0},         {1, 0},         {8, 0},         {9, 1},          {12, 1},          {13, 2},
      {6143, 19},     {6144, 19},     {6145, 20},     {edge - 1, 20},  {edge, 20},       {edge + 1, 21},
      {12288 - kMaxOverhead, 21},     {12288 - kMaxOverhead + 1, 22},  {2106281984u - kMaxOverhead, 46},
  };
  for (const auto& c : cases) EXPECT_EQ(t.class_of(c.request), c.cls) << c.request;
  EXPECT_EQ(t.class_of(2106281984u - kMaxOverhead + 1), t.count);
  // Every request up to three pages against the rule written out.
  for (std::uint64_t n = 0; n <= 3 * kPage; ++n) {
    const std::uint64_t need = n + kMaxOverhead < 2 * kPage ? n : n + kMaxOverhead;
    std::uint32_t c = 0;
    while (t.size[c] < need) ++c;
    ASSERT_EQ(t.class_of(n), c) << n;
  }
}

TEST(HeapClasses, LiveBlocksLandInTheirClassWithTheirPrefix) {
  if (kvp::kernel::page_size() != kPage) GTEST_SKIP() << "class figures assume 4096-byte pages";
  const std::uint32_t edge = 2 * kPage - kMaxOverhead;
  const struct {
    std::uint32_t request;
    std::uint32_t cls;
    bool large;
  } cases[] = {{0, 0, false}, {6144, 19, false}, {6145, 20, true}, {edge - 1, 20, true}, {edge, 20, true},
               {edge + 1, 21, true}};
  for (const auto& c : cases) {
    void* p = KvHeap_malloc(c.request);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(cls(p), c.cls) << c.request;
    EXPECT_EQ((flags_of(p) & kFlagLarge) != 0, c.large) << c.request;
    EXPECT_EQ(flags_of(p) & (kFlagChild | kFlagDebug | kFlagPool), kFlagChild) << c.request;
    if (c.large) {
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % kPage, kLargePrefix) << c.request;
    }
    KvHeap_free(p);
  }
}

TEST(HeapClasses, SizeAndRangeOfBlocks) {
  if (kvp::kernel::page_size() != kPage) GTEST_SKIP() << "class figures assume 4096-byte pages";
  const struct {
    std::uint32_t request, size, min, max;
  } cases[] = {
      {5, 8, 0, 8},
      {100, 128, 97, 128},
      {7000, 7000, 6145, 8192 - kMaxOverhead},
      {9000, 9000, 8192 - kMaxOverhead + 1, 12288 - kMaxOverhead},
  };
  for (const auto& c : cases) {
    void* p = KvHeap_malloc(c.request);
    std::uint32_t size = 0, lo = 0, hi = 0;
    KvHeap_sizeEx(p, &size, &lo, &hi);
    EXPECT_EQ(size, c.size) << c.request;
    EXPECT_EQ(KvHeap_size(p), c.size) << c.request;
    EXPECT_EQ(lo, c.min) << c.request;
    EXPECT_EQ(hi, c.max) << c.request;
    KvHeap_free(p);
  }
  std::uint32_t size = 1, lo = 1, hi = 1;
  KvHeap_sizeEx(nullptr, &size, &lo, &hi);
  EXPECT_EQ(size + lo + hi, 0u);
}

TEST(HeapClasses, RequestsBeyondTheLargestClassFailWithAnException) {
  KvHeap_init();
  const std::uint32_t largest = g_heap.classes.largest();
  LogCapture log;
  EXPECT_EQ(KvHeap_malloc(largest - kMaxOverhead + 1), nullptr);
  EXPECT_TRUE(log.has("KV Heap Manager Exception:"));
  EXPECT_TRUE(log.has("alloc(" + std::to_string(largest - kMaxOverhead + 1) +
                      ") failed: buddy system maximum size = " + std::to_string(largest)));
  void* pool = KvHeap_allocPool(nullptr);
  EXPECT_EQ(KvHeap_allocFromPool(largest + 1, nullptr, pool), nullptr);
  EXPECT_TRUE(log.has("allocPerm(" + std::to_string(largest + 1) + ") failed: buddy system maximum size = " +
                      std::to_string(largest)));
  KvHeap_freePool(pool);
  EXPECT_EQ(KvHeap_calloc(0x10000, 0x10000), nullptr);  // product does not fit 32 bits
}

// ---------------------------------------------------------------------------
// Blocks.

// Every block is 8-aligned and owns all of its capacity: filled to the last
// byte, no block disturbs another, in either form.
TEST(HeapBlocks, BlocksAreAlignedAndDisjoint) {
  std::mt19937 rng(7);
  for (bool debug : {false, true}) {
    if (debug) KvHeap_debugOn();
    std::vector<std::pair<unsigned char*, std::uint32_t>> blocks;
    for (int i = 0; i < 600; ++i) {
      const std::uint32_t n = i % 50 == 0 ? 9000 + rng() % 30000 : rng() % 6145;
      auto* p = static_cast<unsigned char*>(KvHeap_malloc(n));
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 8, 0u) << n;
      const std::uint32_t cap = KvHeap_size(p);
      ASSERT_GE(cap, n);
      std::memset(p, i & 0xFF, cap);
      blocks.emplace_back(p, cap);
    }
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      auto [p, cap] = blocks[i];
      for (std::uint32_t k = 0; k < cap; ++k)
        if (p[k] != (i & 0xFF)) FAIL() << "block " << i << " byte " << k << " overwritten";
      KvHeap_check(p);
      KvHeap_free(p);
    }
    if (debug) KvHeap_debugOff();
  }
}

TEST(HeapBlocks, ReleasedSmallBlocksAreReusedFromTheirList) {
  void* a = KvHeap_malloc(40);
  KvHeap_free(a);
  EXPECT_TRUE(is_freed(a));
  void* b = KvHeap_malloc(33);  // same class, same thread
  EXPECT_EQ(a, b);
  KvHeap_free(b);
}

TEST(HeapBlocks, CallocZeroesAndReallocKeepsOrMoves) {
  auto* z = static_cast<unsigned char*>(KvHeap_calloc(10, 30));
  for (int i = 0; i < 300; ++i) ASSERT_EQ(z[i], 0);
  KvHeap_free(z);

  auto* p = static_cast<char*>(KvHeap_malloc(100));
  std::memcpy(p, "family", 7);
  EXPECT_EQ(KvHeap_realloc(p, 128), p);
  EXPECT_EQ(KvHeap_realloc(p, 97), p);
  auto* q = static_cast<char*>(KvHeap_realloc(p, 129));
  ASSERT_NE(q, p);
  EXPECT_STREQ(q, "family");
  EXPECT_TRUE(is_freed(p));
  EXPECT_EQ(cls(q), 9u);

  // A moved block stays in its family.
  void* root = KvHeap_malloc(16);
  KvHeap_adopt(q, root);
  void* r = KvHeap_realloc(q, 5000);
  EXPECT_EQ(KvHeap_parent(r), root);
  KvHeap_free(root);
  EXPECT_TRUE(is_freed(r));

  void* n = KvHeap_realloc(nullptr, 10);
  EXPECT_EQ(cls(n), 1u);
  KvHeap_free(n);
}

TEST(HeapBlocks, LargeBlocksCommitAsTheyGrowAndShrink) {
  if (kvp::kernel::page_size() != kPage) GTEST_SKIP() << "class figures assume 4096-byte pages";
  const std::uint32_t small = 33000, large = 50000;  // both in class 24 (13 pages)
  auto* p = static_cast<char*>(KvHeap_malloc(small));
  ASSERT_EQ(cls(p), 24u);
  std::memset(p, 'x', small);
  const std::uint64_t before = totals().committedBytes;
  EXPECT_EQ(KvHeap_realloc(p, large), p);
  EXPECT_EQ(totals().committedBytes - before,
            round_up(large + kMaxOverhead, kPage) - round_up(small + kMaxOverhead, kPage));
  EXPECT_EQ(KvHeap_size(p), large);
  std::memset(p + small, 'y', large - small);
  EXPECT_EQ(KvHeap_realloc(p, small), p);
  EXPECT_EQ(totals().committedBytes, before);
  EXPECT_EQ(p[small - 1], 'x');
  const std::uint32_t inUse = class_counts(24).normalInUse;
  KvHeap_free(p);
  EXPECT_EQ(class_counts(24).normalInUse, inUse - 1);
}

// A released block of a large class below 128 KB keeps its pages for the next
// request of its class, the last few of each class; past them the pages go.
TEST(HeapBlocks, ReleasedSmallerLargeBlocksKeepTheirPagesForTheNextRequest) {
  if (kvp::kernel::page_size() != kPage) GTEST_SKIP() << "class figures assume 4096-byte pages";
  const std::uint32_t size = 33000;  // class 24 (13 pages)
  const std::uint64_t pages = round_up(size + kMaxOverhead, kPage);
  auto* p = static_cast<char*>(KvHeap_malloc(size));
  ASSERT_EQ(cls(p), 24u);
  const std::uint64_t held = totals().committedBytes;
  KvHeap_free(p);
  EXPECT_EQ(totals().committedBytes, held);
  auto* q = static_cast<char*>(KvHeap_malloc(size));
  EXPECT_EQ(q, p);
  EXPECT_EQ(totals().committedBytes, held);
  KvHeap_free(q);

  std::vector<void*> blocks;
  for (std::uint32_t i = 0; i < kKeepSmallCount + 4; ++i) blocks.push_back(KvHeap_malloc(size));
  const std::uint64_t all = totals().committedBytes;
  for (void* b : blocks) KvHeap_free(b);
  EXPECT_EQ(all - totals().committedBytes, 4 * pages);
}

TEST(HeapBlocks, DebugBlocksRecordTheirSourceAndKeepGuards) {
  KvHeap_debugOn();
  auto* p = static_cast<char*>(KvHeap__alloc(20, "Widget", "makeWidget", "dropWidget", "/src/ui\\widget.c", 42, nullptr));
  KvHeap_debugOff();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(flags_of(p) & (kFlagDebug | kFlagLarge | kFlagChild), kFlagDebug | kFlagLarge | kFlagChild);
  const DebugHeader* d = debug_of(p);
  EXPECT_STREQ(d->type, "Widget");
  EXPECT_EQ(d->line, 42u);
  std::uint32_t suffix[2];
  std::memcpy(suffix, p + 20, sizeof suffix);
  EXPECT_EQ(suffix[0], d->guardPrefix);
  EXPECT_EQ(suffix[1], d->guardPrefix);
  EXPECT_EQ(KvHeap_size(p), 20u);

  // Resizing within the class moves the guard suffix.
  EXPECT_EQ(KvHeap_realloc(p, 24), p);
  std::memcpy(suffix, p + 24, sizeof suffix);
  EXPECT_EQ(suffix[0], d->guardPrefix);
  KvHeap_check(p);

  LogCapture log;
  KvHeap_dump(0);  // live debug blocks are listed
  EXPECT_TRUE(log.has(hex_address(p) + "  parent Widget (size 24, file widget.c, line 42)"));
  KvHeap_traceOn();
  KvHeap_free(p);
  KvHeap_traceOff();
  EXPECT_TRUE(log.has(hex_address(p) + "  dropWidget Widget (size 24, file widget.c, line 42)"));
}

// A resize in place answers the block for any size its class holds and
// records that size as a resize does (a large block's pages, a debug block's
// guard); past its class, either way, it answers null and the block is as it
// was.
TEST(HeapBlocks, AResizeInPlaceRecordsWhatAResizeRecordsAndNeverMovesTheBlock) {
  if (kvp::kernel::page_size() != kPage) GTEST_SKIP() << "class figures assume 4096-byte pages";
  const struct {
    const char* form;
    bool debug, checking;
    std::uint32_t request;
  } forms[] = {{"small", false, false, 100},      {"small, check mode", false, true, 100},
               {"large", false, false, 33000},    {"small debug", true, false, 20},
               {"large debug", true, false, 9000}, {"large debug, check mode", true, true, 9000}};
  for (const auto& f : forms) {
    if (f.debug) KvHeap_debugOn();
    auto* p = static_cast<char*>(KvHeap_malloc(f.request));
    if (f.debug) KvHeap_debugOff();
    ASSERT_NE(p, nullptr) << f.form;
    const std::uint32_t flags = flags_of(p);
    std::uint32_t size = 0, lo = 0, hi = 0;
    KvHeap_sizeEx(p, &size, &lo, &hi);
    std::memset(p, 'k', size);
    for (const std::uint32_t n : {hi, lo, (lo + hi) / 2, hi + 1, lo == 0 ? hi + 2 : lo - 1, f.request}) {
      const bool holds = n >= lo && n <= hi;
      const std::uint32_t sizeBefore = KvHeap_size(p);
      const std::uint64_t committedBefore = totals().committedBytes;
      std::uint32_t old = 1;
      if (f.checking) KvHeap_checkOn();
      EXPECT_EQ(KvHeap_resizeInPlace(p, n, &old), holds ? p : nullptr) << f.form << " " << n;
      if (f.checking) KvHeap_checkOff();
      EXPECT_EQ(old, sizeBefore) << f.form << " " << n;
      EXPECT_EQ(flags_of(p), flags) << f.form << " " << n;
      const std::uint32_t now = KvHeap_size(p);
      EXPECT_EQ(now, !holds ? sizeBefore : f.debug || !g_heap.classes.small(cls(p)) ? n : size) << f.form << " " << n;
      if (!g_heap.classes.small(cls(p))) {
        EXPECT_EQ(totals().committedBytes - committedBefore + round_up(sizeBefore + kMaxOverhead, kPage),
                  round_up(now + kMaxOverhead, kPage))
            << f.form << " " << n; }
      if (f.debug) {
        std::uint32_t suffix[2];
        std::memcpy(suffix, p + now, sizeof suffix);
        EXPECT_EQ(suffix[0], debug_of(p)->guardPrefix) << f.form << " " << n;
        EXPECT_EQ(suffix[1], debug_of(p)->guardPrefix) << f.form << " " << n;
        KvHeap_check(p);
      }
      EXPECT_EQ(p[0], 'k') << f.form << " " << n;
      EXPECT_EQ(p[std::min(now, sizeBefore) - 1], 'k') << f.form << " " << n;
      if (now > sizeBefore) std::memset(p + sizeBefore, 'k', now - sizeBefore);
    }
    KvHeap_free(p);
  }
  std::uint32_t old = 1;
  EXPECT_EQ(KvHeap_resizeInPlace(nullptr, 8, &old), nullptr);
  EXPECT_EQ(old, 0u);
}

// ---------------------------------------------------------------------------
// Families.

TEST(HeapFamilies, ReleasingTheRootReleasesEveryMember) {
  void* root = KvHeap_malloc(24);
  void* a = KvHeap_malloc(24);
  void* b = KvHeap_malloc(3000);
  void* c = KvHeap_malloc(100);
  void* big = KvHeap_malloc(40000);
  KvHeap_adopt(a, root);
  KvHeap_adopt(b, a);     // through a member
  KvHeap_adopt(c, b);
  KvHeap_alloc(8, nullptr, c);  // adopted at allocation
  KvHeap_adopt(big, root);
  for (void* m : {a, b, c, big}) EXPECT_EQ(KvHeap_parent(m), root);
  EXPECT_EQ(KvHeap_parent(root), nullptr);

  const std::uint32_t bigClass = cls(big);
  const std::uint32_t bigInUse = class_counts(bigClass).normalInUse;
  KvHeap_free(root);
  for (void* m : {root, a, b, c}) EXPECT_TRUE(is_freed(m));
  EXPECT_EQ(class_counts(bigClass).normalInUse, bigInUse - 1);
}

TEST(HeapFamilies, ReleasingAMemberTakesItOutOfTheChain) {
  void* root = KvHeap_malloc(16);
  void* a = KvHeap_malloc(16);
  void* b = KvHeap_malloc(16);
  KvHeap_adopt(a, root);
  KvHeap_adopt(b, root);
  KvHeap_free(a);  // out of the chain: the root's release must not meet it again
  EXPECT_EQ(child_of(root)->next, basic_of(b));
  EXPECT_EQ(child_of(b)->prev, basic_of(root));
  void* reuse = KvHeap_malloc(16);  // a's block comes back as a new, unrelated block
  EXPECT_EQ(reuse, a);
  KvHeap_free(root);
  EXPECT_TRUE(is_freed(b));
  EXPECT_FALSE(is_freed(reuse));
  EXPECT_EQ(KvHeap_parent(reuse), nullptr);
  KvHeap_free(reuse);
}

TEST(HeapFamilies, AnAdoptedRootBringsItsMembers) {
  void* top = KvHeap_malloc(8);
  void* sub = KvHeap_malloc(8);
  void* m1 = KvHeap_malloc(8);
  void* m2 = KvHeap_malloc(8);
  KvHeap_adopt(m1, sub);
  KvHeap_adopt(m2, sub);
  KvHeap_adopt(sub, top);
  for (void* m : {sub, m1, m2}) EXPECT_EQ(KvHeap_parent(m), top);
  KvHeap_freeIfParent(m1);  // a member: kept
  EXPECT_FALSE(is_freed(m1));
  KvHeap_freeIfParent(top);
  for (void* m : {top, sub, m1, m2}) EXPECT_TRUE(is_freed(m));
}

// ---------------------------------------------------------------------------
// Heap pools.

TEST(HeapPools, BelowTheThresholdBlocksAreAdoptedAboveItCarved) {
  KvHeap_init();
  ASSERT_GE(g_heap.poolThreshold, 1u);
  const ClassTable& t = g_heap.classes;
  int tag = 0;
  void* pool = KvHeap_allocPool(&tag);
  EXPECT_EQ(KvHeap_userData(pool), &tag);
  EXPECT_EQ(KvHeap_poolSize(pool), 0u);

  void* ordinary = KvHeap_allocFromPool(20, nullptr, pool);
  EXPECT_EQ(flags_of(ordinary) & kFlagChild, kFlagChild);
  EXPECT_EQ(KvHeap_parent(ordinary), pool);
  EXPECT_EQ(KvHeap_poolSize(pool), 24u);
  KvHeap_free(ordinary);
  EXPECT_EQ(KvHeap_poolSize(pool), 0u);
  // A block adopted after its allocation counts the same way.
  void* later = KvHeap_malloc(100);
  KvHeap_adopt(later, pool);
  EXPECT_EQ(KvHeap_poolSize(pool), 128u);
  KvHeap_free(later);
  EXPECT_EQ(KvHeap_poolSize(pool), 0u);

  // One large member takes the pool over the threshold.
  void* big = KvHeap_allocFromPool(static_cast<std::uint32_t>(g_heap.poolThreshold), nullptr, pool);
  const std::uint32_t held = KvHeap_poolSize(pool);
  EXPECT_EQ(held, t.size[cls(big)]);

  auto* c1 = static_cast<char*>(KvHeap_allocFromPool(20, nullptr, pool));
  auto* c2 = static_cast<char*>(KvHeap_allocFromPool(24, nullptr, pool));
  EXPECT_EQ(flags_of(c1), 3u << kClassShift);  // class only: no child header
  EXPECT_EQ(c2 - c1, static_cast<std::ptrdiff_t>(round_up(24 + kCarvedPrefix, 8) + kBlockGap));
  EXPECT_EQ(KvHeap_parent(c1), pool);
  EXPECT_EQ(KvHeap_size(c1), 24u);
  EXPECT_GT(KvHeap_poolSize(pool), held);  // the chunk counts as held
  std::memset(c1, 1, 24);
  std::memset(c2, 2, 24);
  EXPECT_EQ(c1[23], 1);

  KvHeap_free(c1);
  EXPECT_TRUE(is_freed(c1));
  EXPECT_EQ(KvHeap_allocFromPool(17, nullptr, pool), c1);  // the pool's own list first

  // Enough blocks of one class to use up several chunks.
  for (int i = 0; i < 3000; ++i) ASSERT_NE(KvHeap_allocFromPool(1000, nullptr, pool), nullptr);
  void* late = KvHeap_allocFromPool(7000, nullptr, pool);
  EXPECT_EQ(cls(late), 20u);  // large classes are never carved
  EXPECT_EQ(KvHeap_parent(late), pool);
  EXPECT_EQ(flags_of(late) & kFlagChild, kFlagChild);
  KvHeap_freePool(pool);
  EXPECT_TRUE(is_freed(pool));
}

TEST(HeapPools, ReleasingAPoolGivesBackEveryBlockAndChunk) {
  KvHeap_init();
  const ClassTable& t = g_heap.classes;
  std::vector<std::uint32_t> inUse(t.count);
  for (std::uint32_t c = 0; c < t.count; ++c) inUse[c] = class_counts(c).normalInUse + class_counts(c).debugInUse;
  void* pool = KvHeap_allocPool(nullptr);
  KvHeap_allocFromPool(static_cast<std::uint32_t>(g_heap.poolThreshold), nullptr, pool);
  // Carved blocks of many classes, chunks passing their rest to smaller
  // classes: no two blocks overlap.
  std::vector<std::pair<unsigned char*, std::uint32_t>> blocks;
  for (int i = 0; i < 1500; ++i) {
    const std::uint32_t n = 8 + (i * 37) % 6000;
    auto* p = static_cast<unsigned char*>(KvHeap_allocFromPool(n, nullptr, pool));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(flags_of(p) & kFlagChild, 0u);
    std::memset(p, i & 0xFF, n);
    blocks.emplace_back(p, n);
  }
  for (std::size_t i = 0; i < blocks.size(); ++i)
    for (std::uint32_t k = 0; k < blocks[i].second; ++k)
      if (blocks[i].first[k] != (i & 0xFF)) FAIL() << "carved block " << i << " overwritten at " << k;
  KvHeap_free(blocks[7].first);
  KvHeap_freePool(pool);

  // Chunks are buddy blocks counted in use for their class: all are back.
  for (std::uint32_t c = 0; c < t.count; ++c)
    EXPECT_EQ(class_counts(c).normalInUse + class_counts(c).debugInUse, inUse[c]) << "class " << c;
}

// Blocks released many at a time in a scattered order come back in address
// order, from a pool's free list and from a thread slot's; a few released
// blocks still come back newest first.
TEST(HeapPools, ManyReleasedBlocksComeBackInAddressOrder) {
  KvHeap_init();
  std::mt19937 rng(11);
  auto ascending_steps = [](const std::vector<char*>& v) {
    std::size_t up = 0;
    for (std::size_t i = 1; i < v.size(); ++i) up += v[i] > v[i - 1];
    return up;
  };

  void* pool = KvHeap_allocPool(nullptr);
  KvHeap_allocFromPool(static_cast<std::uint32_t>(g_heap.poolThreshold), nullptr, pool);
  std::vector<char*> blocks;
  for (int i = 0; i < 600; ++i) blocks.push_back(static_cast<char*>(KvHeap_allocFromPool(200, nullptr, pool)));
  std::vector<char*> sorted = blocks;
  std::sort(sorted.begin(), sorted.end());
  // Two runs, the second one after a request: the whole list comes back in
  // order, not one run after the other.
  std::shuffle(blocks.begin(), blocks.end(), rng);
  for (int i = 0; i < 300; ++i) KvHeap_free(blocks[i]);
  char* between = static_cast<char*>(KvHeap_allocFromPool(200, nullptr, pool));
  for (int i = 300; i < 600; ++i) KvHeap_free(blocks[i]);
  KvHeap_free(between);
  std::vector<char*> again;
  for (int i = 0; i < 600; ++i) {
    again.push_back(static_cast<char*>(KvHeap_allocFromPool(200, nullptr, pool)));
    std::memset(again.back(), i & 0xFF, 200);
  }
  EXPECT_EQ(again, sorted);
  KvHeap_free(again[5]);
  KvHeap_free(again[9]);
  EXPECT_EQ(KvHeap_allocFromPool(200, nullptr, pool), again[9]);
  EXPECT_EQ(KvHeap_allocFromPool(200, nullptr, pool), again[5]);
  KvHeap_freePool(pool);

  // Ordinary blocks: those the thread's cache keeps come back newest first,
  // the rest from the slot's list in order.
  std::vector<char*> plain;
  for (int i = 0; i < 2000; ++i) plain.push_back(static_cast<char*>(KvHeap_malloc(1500)));
  std::shuffle(plain.begin(), plain.end(), rng);
  for (char* p : plain) KvHeap_free(p);
  std::vector<char*> reused;
  for (int i = 0; i < 2000; ++i) {
    reused.push_back(static_cast<char*>(KvHeap_malloc(1500)));
    std::memset(reused.back(), 1, 1500);
  }
  EXPECT_GE(ascending_steps(reused), 1900u);
  for (char* p : reused) KvHeap_free(p);
}

// A pool's run released scattered comes back in address order: within one
// chunk, over many chunks (addresses some megabytes apart), and one just long
// enough to be ordered. A run released in the order it was handed out comes
// back as it lies, newest first (each chunk's blocks descending, with no walk
// of the list), and one released the other way round ascending.
TEST(HeapPools, ARunComesBackInAddressOrderWhateverOrderItWasReleasedIn) {
  KvHeap_init();
  enum class Released { AsHandedOut, Reversed, Scattered };
  const struct {
    int blocks;
    std::uint32_t size;
    Released order;
  } cases[] = {
      {600, 200, Released::AsHandedOut}, {600, 200, Released::Reversed},  {20000, 200, Released::Scattered},
      {3000, 1000, Released::Scattered}, {130, 96, Released::Scattered},   {20000, 48, Released::AsHandedOut},
  };
  std::mt19937 rng(5);
  for (const auto& k : cases) {
    void* pool = KvHeap_allocPool(nullptr);
    KvHeap_allocFromPool(static_cast<std::uint32_t>(g_heap.poolThreshold), nullptr, pool);
    std::vector<char*> blocks;
    for (int i = 0; i < k.blocks; ++i) blocks.push_back(static_cast<char*>(KvHeap_allocFromPool(k.size, nullptr, pool)));
    std::vector<char*> sorted = blocks;
    std::sort(sorted.begin(), sorted.end());
    if (k.order == Released::Reversed) std::reverse(blocks.begin(), blocks.end());
    if (k.order == Released::Scattered) std::shuffle(blocks.begin(), blocks.end(), rng);
    for (char* b : blocks) KvHeap_free(b);
    std::vector<char*> again;
    for (int i = 0; i < k.blocks; ++i) {
      again.push_back(static_cast<char*>(KvHeap_allocFromPool(k.size, nullptr, pool)));
      std::memset(again.back(), i & 0xFF, k.size);
    }
    // Released as handed out: newest first, the reverse of the releases.
    std::vector<char*> expected = sorted;
    if (k.order == Released::AsHandedOut) expected.assign(blocks.rbegin(), blocks.rend());
    EXPECT_TRUE(again == expected) << k.blocks << " blocks of " << k.size << ", order " << static_cast<int>(k.order);
    KvHeap_freePool(pool);
  }
}

TEST(HeapPools, AnArenaCarvesEveryClassFromOneChunkAndItsNextOneTakesThePagesBack) {
  KvHeap_init();
  const ClassTable& t = g_heap.classes;
  std::vector<std::uint32_t> inUse(t.count);
  for (std::uint32_t c = 0; c < t.count; ++c) inUse[c] = class_counts(c).normalInUse;

  // A pool past the threshold has carved: it keeps its form.
  void* plain = KvHeap_allocPool(nullptr);
  KvHeap_allocFromPool(static_cast<std::uint32_t>(g_heap.poolThreshold), nullptr, plain);
  KvHeap_allocFromPool(20, nullptr, plain);
  EXPECT_EQ(KvHeap_setPoolArena(plain), 0u);
  KvHeap_freePool(plain);

  char* first = nullptr;
  for (int round = 0; round < 2; ++round) {
    void* pool = KvHeap_allocPool(nullptr);
    ASSERT_EQ(KvHeap_setPoolArena(pool), 1u);
    // From the first request on, blocks of every class follow each other.
    auto* a = static_cast<char*>(KvHeap_allocFromPool(20, nullptr, pool));
    auto* b = static_cast<char*>(KvHeap_allocFromPool(300, nullptr, pool));
    auto* c = static_cast<char*>(KvHeap_allocFromPool(8, nullptr, pool));
    for (char* p : {a, b, c}) {
      EXPECT_EQ(flags_of(p) & (kFlagChild | kFlagLarge), 0u);
      EXPECT_EQ(KvHeap_parent(p), pool);
    }
    EXPECT_EQ(b - a, static_cast<std::ptrdiff_t>(carved_step(t, cls(a))));
    EXPECT_EQ(c - b, static_cast<std::ptrdiff_t>(carved_step(t, cls(b))));
    EXPECT_EQ(KvHeap_poolSize(pool), t.size[t.class_holding(kArenaChunk)]);
    // The second arena's chunk is the first one's, kept with its pages.
    if (round == 0) first = a;
    else EXPECT_EQ(a, first);

    // Blocks go one by one: freed to their class, grown in place or moved.
    std::memset(b, 'b', 300);
    KvHeap_free(a);
    EXPECT_TRUE(is_freed(a));
    EXPECT_EQ(KvHeap_allocFromPool(17, nullptr, pool), a);
    EXPECT_EQ(KvHeap_realloc(c, 6), c);
    auto* moved = static_cast<char*>(KvHeap_realloc(b, 5000));
    ASSERT_NE(moved, nullptr);
    EXPECT_NE(moved, b);
    EXPECT_EQ(std::string(moved, 300), std::string(300, 'b'));
    EXPECT_EQ(KvHeap_parent(moved), pool);
    EXPECT_EQ(KvHeap_allocFromPool(290, nullptr, pool), b);

    // Past one chunk, and a block too large to carve.
    std::vector<std::pair<unsigned char*, std::uint32_t>> blocks;
    for (int i = 0; i < 400; ++i) {
      const std::uint32_t n = 8 + (i * 37) % 3000;
      auto* p = static_cast<unsigned char*>(KvHeap_allocFromPool(n, nullptr, pool));
      ASSERT_NE(p, nullptr);
      std::memset(p, i & 0xFF, n);
      blocks.emplace_back(p, n);
    }
    for (std::size_t i = 0; i < blocks.size(); ++i)
      for (std::uint32_t k = 0; k < blocks[i].second; ++k)
        if (blocks[i].first[k] != (i & 0xFF)) FAIL() << "carved block " << i << " overwritten at " << k;
    EXPECT_GT(KvHeap_poolSize(pool), t.size[t.class_holding(kArenaChunk)]);
    void* large = KvHeap_allocFromPool(20000, nullptr, pool);
    EXPECT_EQ(flags_of(large) & kFlagChild, kFlagChild);
    EXPECT_EQ(KvHeap_parent(large), pool);
    KvHeap_freePool(pool);
  }
  for (std::uint32_t c = 0; c < t.count; ++c) EXPECT_EQ(class_counts(c).normalInUse, inUse[c]) << "class " << c;
}

// ---------------------------------------------------------------------------
// Threads.

TEST(HeapThreads, ConcurrentThreadsGetTheirOwnSlots) {
  if (kvp::kernel::processor_count() < 2) GTEST_SKIP() << "one slot only";
  void* mine = KvHeap_malloc(48);
  void* theirs = nullptr;
  std::thread([&] { theirs = KvHeap_malloc(48); }).join();
  EXPECT_NE(flags_of(mine) & kSlotMask, flags_of(theirs) & kSlotMask);
  KvHeap_free(theirs);  // released on another thread than the one that made it
  KvHeap_free(mine);
}

// A thread keeps a few released blocks of its own slot for itself, giving
// half back to the cell whenever it holds its limit: they count as free, the
// last released comes back first, and they go back to their cell when the
// thread ends.
TEST(HeapThreads, BlocksKeptByAThreadCountAsFreeAndGoBackWhenItEnds) {
  if (kvp::kernel::processor_count() < 2) GTEST_SKIP() << "one slot only";
  KvHeap_init();
  const std::uint32_t c = g_heap.classes.class_of(40);
  const ClassCounts before = class_counts(c);
  constexpr int kBlocks = 300;  // more than a thread keeps of the class
  std::thread([&] {
    std::vector<void*> blocks;
    for (int i = 0; i < kBlocks; ++i) blocks.push_back(KvHeap_malloc(40));
    EXPECT_EQ(class_counts(c).normalInUse, before.normalInUse + kBlocks);
    for (void* p : blocks) KvHeap_free(p);
    for (void* p : blocks) EXPECT_TRUE(is_freed(p));
    const ClassCounts idle = class_counts(c);
    EXPECT_EQ(idle.normalInUse, before.normalInUse);
    EXPECT_EQ(idle.normalFree + idle.normalInUse, before.normalFree + before.normalInUse + kBlocks);
    void* again = KvHeap_malloc(40);
    EXPECT_EQ(again, blocks.back());  // the last one released comes back first
    KvHeap_free(again);
  }).join();
  const ClassCounts after = class_counts(c);
  EXPECT_EQ(after.normalInUse, before.normalInUse);
  EXPECT_EQ(after.normalFree, before.normalFree + kBlocks);
}

// However many blocks of a class a thread releases, it keeps at most its
// limit of them (never more than 64); the rest go back to the cell's list.
TEST(HeapThreads, AThreadKeepsNoMoreThanItsLimitOfAClass) {
  if (kvp::kernel::processor_count() < 2) GTEST_SKIP() << "one slot only";
  KvHeap_init();
  const std::uint32_t c = g_heap.classes.class_of(40);
  // Free blocks kept by threads: counted free, but in no cell's list.
  const auto kept = [c] {
    std::uint64_t inCells = 0;
    for (const SlotRow& row : g_heap.slots) inCells += row.cell[c].normalFree;
    return class_counts(c).normalFree - inCells;
  };
  const std::uint64_t keptBefore = kept();
  std::thread([&] {
    std::vector<void*> blocks;
    for (int i = 0; i < 1000; ++i) blocks.push_back(KvHeap_malloc(40));
    for (void* p : blocks) KvHeap_free(p);
    EXPECT_LE(kept() - keptBefore, 64u);
  }).join();
  EXPECT_EQ(kept(), keptBefore);
}

// Each thread slot carves its small blocks from a chunk of its own: two
// threads that take blocks in turn get blocks that share no cache line,
// headers included, so that neither thread's writes slow the other down.
TEST_F(HeapDeath, BlocksOfTwoThreadsShareNoCacheLine) {
  if (kvp::kernel::processor_count() < 2) GTEST_SKIP() << "one slot only";
  EXPECT_CHILD_OK([]() -> std::string {
    KvHeap_init();
    std::atomic<int> turn{0};
    std::vector<char*> blocks[2];
    auto work = [&](int me) {
      for (int i = 0; i < 40; ++i) {
        while (turn.load() % 2 != me) std::this_thread::yield();
        blocks[me].push_back(static_cast<char*>(KvHeap_malloc(24)));
        turn.fetch_add(1);
      }
    };
    std::thread a(work, 0), b(work, 1);
    a.join();
    b.join();
    CHILD_CHECK((flags_of(blocks[0][0]) & kSlotMask) != (flags_of(blocks[1][0]) & kSlotMask));
    auto lines = [](const char* user) {
      const auto first = reinterpret_cast<std::uintptr_t>(user - kSmallPrefix) / 64;
      const auto last = (reinterpret_cast<std::uintptr_t>(user) + 24 - 1) / 64;
      return std::make_pair(first, last);
    };
    for (const char* p : blocks[0])
      for (const char* q : blocks[1]) {
        const auto [p0, p1] = lines(p);
        const auto [q0, q1] = lines(q);
        CHILD_CHECK(p1 < q0 || q1 < p0);
      }
    return {};
  });
}

// Line blocks start their user data on cache lines, whatever their class and
// however often they are released and taken again, on the thread that made
// them or another; they never mix with the class's other blocks, count as
// blocks of their class and keep the byte totals whole. A request of two
// pages or more, a move by realloc and debug mode give ordinary blocks.
TEST(HeapThreads, LineBlocksStartTheirLinesThroughReleaseAndReuseAndKeepApartFromTheirClass) {
  KvHeap_init();
  const ClassTable& t = g_heap.classes;
  const auto on_line = [](const void* p) {
    return reinterpret_cast<std::uintptr_t>(p) % kLineSize == 0;
  };
  const std::uint32_t sizes[] = {8, 40, 104, 128, 200, 1000, 6000};
  std::vector<std::uint32_t> lineInUse(t.count);
  for (std::uint32_t c = 0; c < t.count; ++c) lineInUse[c] = class_counts(c).lineInUse;
  std::vector<char*> lined, plain;
  std::atomic<int> bad{0};
  auto make = [&](std::vector<char*>& into, bool lines, int rounds) {
    for (int i = 0; i < rounds; ++i)
      for (std::uint32_t n : sizes) {
        auto* p = static_cast<char*>(lines ? KvHeap_mallocLines(n) : KvHeap_malloc(n));
        const bool isLine = (flags_of(p) & kFlagLine) != 0;
        if (isLine != lines || (lines && !on_line(p)) || KvHeap_size(p) != t.size[t.class_of(n)]) ++bad;
        std::memset(p, lines ? 0x5A : 0xA5, KvHeap_size(p));
        into.push_back(p);
      }
  };
  make(lined, true, 150);
  make(plain, false, 150);
  EXPECT_EQ(bad.load(), 0);
  std::vector<std::uint32_t> made(t.count);
  for (std::uint32_t n : sizes) made[t.class_of(n)] += 150;
  for (std::uint32_t c = 0; c < t.count; ++c)
    EXPECT_EQ(class_counts(c).lineInUse, lineInUse[c] + made[c]) << "class " << c;
  std::vector<char*> all(lined);
  all.insert(all.end(), plain.begin(), plain.end());
  std::sort(all.begin(), all.end());
  for (std::size_t i = 0; i + 1 < all.size(); ++i)
    EXPECT_LE(all[i] + KvHeap_size(all[i]), all[i + 1] - kSmallPrefix) << "blocks overlap";
  for (char* p : lined) bad += p[0] != 0x5A || p[KvHeap_size(p) - 1] != 0x5A;
  EXPECT_EQ(bad.load(), 0);

  // Half of each kind released here, the rest on another thread; then both
  // threads take blocks of both kinds again.
  const std::size_t half = lined.size() / 2;
  for (std::size_t i = 0; i < half; ++i) {
    KvHeap_free(lined[i]);
    KvHeap_free(plain[i]);
  }
  std::thread([&] {
    for (std::size_t i = half; i < lined.size(); ++i) {
      KvHeap_free(lined[i]);
      KvHeap_free(plain[i]);
    }
    std::vector<char*> l2, p2;
    make(l2, true, 200);
    make(p2, false, 200);
    for (char* p : l2) KvHeap_free(p);
    for (char* p : p2) KvHeap_free(p);
  }).join();
  lined.clear();
  plain.clear();
  make(lined, true, 200);
  make(plain, false, 200);
  EXPECT_EQ(bad.load(), 0);
  for (char* p : lined) KvHeap_free(p);
  for (char* p : plain) KvHeap_free(p);
  for (std::uint32_t c = 0; c < t.count; ++c) EXPECT_EQ(class_counts(c).lineInUse, lineInUse[c]) << "class " << c;
  const Totals sums = totals();
  EXPECT_EQ(sums.smallFreeBytes + sums.smallInUseBytes, sums.carvedBytes);

  // A line block is adopted and released with its family as any block; a
  // realloc within its class keeps it, one beyond moves it to an ordinary
  // block; a request of two pages is an ordinary large block.
  auto* parent = static_cast<char*>(KvHeap_malloc(64));
  auto* member = static_cast<char*>(KvHeap_mallocLines(104));
  KvHeap_adopt(member, parent);
  EXPECT_EQ(KvHeap_parent(member), parent);
  KvHeap_free(parent);
  EXPECT_TRUE(is_freed(member));
  auto* p = static_cast<char*>(KvHeap_mallocLines(104));
  std::memset(p, 3, 104);
  EXPECT_EQ(KvHeap_realloc(p, 120), p);
  auto* moved = static_cast<char*>(KvHeap_realloc(p, 300));
  EXPECT_NE(moved, p);
  EXPECT_EQ(flags_of(moved) & kFlagLine, 0u);
  EXPECT_EQ(moved[103], 3);
  KvHeap_free(moved);
  void* large = KvHeap_mallocLines(2 * kPage);
  EXPECT_EQ(flags_of(large) & (kFlagLine | kFlagLarge), kFlagLarge);
  KvHeap_free(large);
}

TEST_F(HeapDeath, DebugModeGivesOrdinaryDebugBlocksForLineRequests) {
  EXPECT_CHILD_OK([]() -> std::string {
    ::setenv("KV_HEAP_DEBUG", "true", 1);
    KvHeap_init();
    void* p = KvHeap_mallocLines(104);
    CHILD_CHECK(p && (flags_of(p) & (kFlagDebug | kFlagLine)) == kFlagDebug);
    KvHeap_free(p);
    CHILD_CHECK(is_freed(p));
    return {};
  });
}

// Blocks made on one thread and released on another, by several threads at
// once, leave the counters consistent.
TEST(HeapThreads, CrossThreadReleaseKeepsCountersConsistent) {
  KvHeap_init();
  const ClassTable& t = g_heap.classes;
  std::vector<std::uint32_t> inUse(t.count);
  for (std::uint32_t c = 0; c < t.count; ++c) inUse[c] = class_counts(c).normalInUse + class_counts(c).debugInUse;

  constexpr int kThreads = 8, kRounds = 4000;
  std::mutex lock;
  std::vector<std::pair<unsigned char*, unsigned char>> handoff;
  std::atomic<int> bad{0};
  auto work = [&](int id) {
    std::mt19937 rng(id);
    std::vector<std::pair<unsigned char*, unsigned char>> own;
    for (int i = 0; i < kRounds; ++i) {
      const std::uint32_t n = i % 97 == 0 ? 10000 + rng() % 20000 : 8 + rng() % 6137;
      auto* p = static_cast<unsigned char*>(KvHeap_malloc(n));
      if (!p) {
        ++bad;
        continue;
      }
      const auto mark = static_cast<unsigned char>(rng());
      std::memset(p, mark, n);
      if (rng() % 2) {
        std::lock_guard<std::mutex> g(lock);
        handoff.emplace_back(p, mark);
      } else {
        own.emplace_back(p, mark);
      }
      if (own.size() > 64 || (i % 3 == 0)) {
        std::pair<unsigned char*, unsigned char> victim{nullptr, 0};
        {
          std::lock_guard<std::mutex> g(lock);
          if (!handoff.empty()) {
            victim = handoff.back();
            handoff.pop_back();
          }
        }
        if (!victim.first && !own.empty()) {
          victim = own.back();
          own.pop_back();
        }
        if (victim.first) {
          if (victim.first[0] != victim.second) ++bad;
          KvHeap_free(victim.first);
        }
      }
    }
    for (auto& [p, m] : own) {
      if (p[0] != m) ++bad;
      KvHeap_free(p);
    }
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) threads.emplace_back(work, i);
  for (auto& th : threads) th.join();
  for (auto& [p, m] : handoff) {
    if (p[0] != m) ++bad;
    KvHeap_free(p);
  }
  EXPECT_EQ(bad.load(), 0);
  for (std::uint32_t c = 0; c < t.count; ++c)
    EXPECT_EQ(class_counts(c).normalInUse + class_counts(c).debugInUse, inUse[c]) << "class " << c;
  const Totals sums = totals();
  EXPECT_EQ(sums.smallFreeBytes + sums.smallInUseBytes, sums.carvedBytes);
}

TEST(HeapPools, InnerBlocksOfAHostAreBlocksOfTheArenaUntilThePoolGoes) {
  KvHeap_init();
  const ClassTable& t = g_heap.classes;
  std::vector<std::uint32_t> inUse(t.count);
  for (std::uint32_t c = 0; c < t.count; ++c) inUse[c] = class_counts(c).normalInUse;

  void* plain = KvHeap_allocPool(nullptr);
  EXPECT_EQ(KvHeap_allocHost(4096, plain), nullptr) << "only an arena gives hosts";
  KvHeap_freePool(plain);

  void* pool = KvHeap_allocPool(nullptr);
  ASSERT_EQ(KvHeap_setPoolArena(pool), 1u);
  EXPECT_EQ(KvHeap_allocHost(0x10001, pool), nullptr);
  KvHeap_debugOn();
  EXPECT_EQ(KvHeap_allocHost(1000, pool), nullptr) << "debug mode tracks every block";
  KvHeap_debugOff();
  auto* host = static_cast<char*>(KvHeap_allocHost(1000, pool));
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(KvHeap_size(host), 1000u);
  EXPECT_EQ(KvHeap_parent(host), pool);
  // An ordinary block of the arena follows the host in the chunk.
  auto* after = static_cast<char*>(KvHeap_allocFromPool(16, nullptr, pool));
  EXPECT_EQ(after, host + 1000 + kBlockGap + kCarvedPrefix);

  struct Case {
    std::uint32_t size;
    std::uint32_t reported;
  } const cases[] = {{1, 8}, {8, 8}, {13, 16}, {300, 304}};
  std::vector<char*> blocks;
  char* at = host;
  for (const Case& c : cases) {
    auto* b = static_cast<char*>(KvHeap_placeInner(at, c.size, pool));
    EXPECT_EQ(b, at + kCarvedPrefix);
    at += KvHeap_innerStep(c.size);
    EXPECT_EQ(KvHeap_size(b), c.reported) << c.size;
    EXPECT_EQ(KvHeap_parent(b), pool) << c.size;
    std::memset(b, 'a' + static_cast<int>(blocks.size()), c.reported);
    blocks.push_back(b);
  }
  ASSERT_LE(at, host + 1000);
  // Each block's bytes stay its own; a smaller size keeps its place, a
  // larger one moves it into a block of the pool with its bytes.
  for (std::size_t i = 0; i < blocks.size(); ++i)
    EXPECT_EQ(std::string(blocks[i], cases[i].reported), std::string(cases[i].reported, 'a' + static_cast<int>(i)));
  std::uint32_t room = 0;
  EXPECT_EQ(KvHeap_resizeInPlace(blocks[2], 16, &room), blocks[2]);
  EXPECT_EQ(room, 16u);
  EXPECT_EQ(KvHeap_resizeInPlace(blocks[2], 17, &room), nullptr);
  EXPECT_EQ(KvHeap_size(blocks[2]), 16u);
  EXPECT_EQ(KvHeap_realloc(blocks[3], 200), blocks[3]);
  EXPECT_EQ(KvHeap_realloc(blocks[3], 304), blocks[3]);
  auto* moved = static_cast<char*>(KvHeap_realloc(blocks[3], 305));
  ASSERT_NE(moved, nullptr);
  EXPECT_NE(moved, blocks[3]);
  EXPECT_EQ(std::string(moved, 304), std::string(304, 'd'));
  EXPECT_EQ(KvHeap_parent(moved), pool);
  EXPECT_TRUE(is_freed(blocks[3]));
  EXPECT_EQ(std::string(blocks[2], 16), std::string(16, 'c')) << "the move leaves its neighbours";
  KvHeap_free(blocks[0]);
  EXPECT_TRUE(is_freed(blocks[0]));
  EXPECT_EQ(std::string(blocks[1], 8), std::string(8, 'b'));
  // The released bytes are not handed out again: the next block is new.
  auto* next = static_cast<char*>(KvHeap_allocFromPool(8, nullptr, pool));
  EXPECT_NE(next, blocks[0]);
  KvHeap_freePool(pool);
  for (std::uint32_t c = 0; c < t.count; ++c) EXPECT_EQ(class_counts(c).normalInUse, inUse[c]) << "class " << c;
}

// ---------------------------------------------------------------------------
// Misuse ends the process.

TEST_F(HeapDeath, MisuseIsAFatalHeapError) {
  const struct {
    const char* name;
    void (*misuse)();
    const char* message;
  } cases[] = {
      {"double free",
       [] {
         void* p = KvHeap_malloc(10);
         KvHeap_free(p);
         KvHeap_free(p);
       },
       "KV Heap Manager Error:\nfree: block was previously freed\n.*Block Header \\(Freed block\\).*"
       "Now checking all other heap blocks.*Please set environment variable KV_HEAP_DEBUG=true and re-test."},
      {"adopt freed child",
       [] {
         void* p = KvHeap_malloc(10);
         void* q = KvHeap_malloc(10);
         KvHeap_free(p);
         KvHeap_adopt(p, q);
       },
       "KV Heap Manager Error:\nadopt: child block was previously freed"},
      {"adopt twice",
       [] {
         void* p = KvHeap_malloc(10);
         KvHeap_adopt(p, KvHeap_malloc(10));
         KvHeap_adopt(p, KvHeap_malloc(10));
       },
       "adopt: child block was already adopted"},
      {"adopt a root into its own family",
       [] {
         void* root = KvHeap_malloc(10);
         void* m = KvHeap_malloc(10);
         KvHeap_adopt(m, root);
         KvHeap_adopt(root, m);
       },
       "adopt: child block is the family root of the parent"},
      {"alloc under freed parent",
       [] {
         void* p = KvHeap_malloc(10);
         KvHeap_free(p);
         KvHeap_alloc(8, nullptr, p);
       },
       "alloc: parent was already freed"},
      {"free an inner block twice",
       [] {
         void* pool = KvHeap_allocPool(nullptr);
         KvHeap_setPoolArena(pool);
         void* p = KvHeap_placeInner(KvHeap_allocHost(64, pool), 10, pool);
         KvHeap_free(p);
         KvHeap_free(p);
       },
       "KV Heap Manager Error:\nfree: block was previously freed"},
      {"grow an inner block in place",
       [] {
         void* pool = KvHeap_allocPool(nullptr);
         KvHeap_setPoolArena(pool);
         void* p = KvHeap_placeInner(KvHeap_allocHost(64, pool), 10, pool);
         KvHeap_resize(p, 16, 17, 0, 1000);
       },
       "resize: new size is greater than maximum size"},
      {"null pool", [] { KvHeap_allocFromPool(8, nullptr, nullptr); }, "KV Heap Manager Error:\nallocFromPool: pool is NULL"},
      {"free null pool", [] { KvHeap_freePool(nullptr); }, "freePool: pool is NULL"},
      {"carve from a released pool",
       [] {
         void* pool = KvHeap_allocPool(nullptr);
         KvHeap_freePool(pool);
         KvHeap_allocFromPool(8, nullptr, pool);
       },
       "allocFromPool: pool was previously freed"},
      {"plain block as pool", [] { KvHeap_allocFromPool(8, nullptr, KvHeap_malloc(700)); },
       "allocFromPool: block is not a memory pool"},
      {"release a pool twice",
       [] {
         void* pool = KvHeap_allocPool(nullptr);
         KvHeap_freePool(pool);
         KvHeap_freePool(pool);
       },
       "free: block was previously freed"},
      {"size of null pool", [] { KvHeap_poolSize(nullptr); }, "poolSize: pool is NULL"},
      {"resize beyond the class",
       [] {
         void* p = KvHeap_malloc(100);
         KvHeap_resize(p, 128, 129, 0, 1000);
       },
       "resize: new size is greater than maximum size"},
      {"resize a released block in place",
       [] {
         void* p = KvHeap_malloc(100);
         KvHeap_free(p);
         KvHeap_resizeInPlace(p, 100, nullptr);
       },
       "KV Heap Manager Error:\nresizeInPlace: block was previously freed"},
      {"resize below the minimum",
       [] {
         void* p = KvHeap_malloc(100);
         KvHeap_resize(p, 128, 90, 97, 128);
       },
       "resize: new size is less than minimum size"},
      {"guard overwritten",
       [] {
         KvHeap_debugOn();
         auto* p = static_cast<char*>(KvHeap__alloc(10, "Rec", "mk", "rm", "dir/heap_user.c", 7, nullptr));
         p[10] ^= 0x5A;  // one byte past the block
         KvHeap_check(p);
       },
       "check: invalid guard suffix \\(address: 0x[0-9a-f]+\\).*Block Header \\(Debug\\).*Guard Suffix.*"
       "Please check usage of heap blocks allocated at:.* file: heap_user.c\n line: 7"},
      {"guard found by check mode at the next allocation",
       [] {
         KvHeap_debugOn();
         auto* p = static_cast<char*>(KvHeap_malloc(4));
         p[4] ^= 1;
         KvHeap_checkOn();
         KvHeap_malloc(8);
       },
       "check: invalid guard suffix.*Please check usage of heap blocks allocated at:.* file: skvheap"},
  };
  for (const auto& c : cases) EXPECT_DEATH(c.misuse(), c.message) << c.name;
}

// ---------------------------------------------------------------------------
// Settings, dumps and the log, each in a fresh process.

TEST_F(HeapDeath, SummaryDumpCountsAKnownSequence) {
  EXPECT_CHILD_OK([]() -> std::string {
    if (kvp::kernel::page_size() != kPage) return {};
    ::unsetenv("KV_HEAP_SIZE");
    ::unsetenv("KV_HEAP_DEBUG");
    LogCapture log;
    void* a = KvHeap_malloc(8);
    void* b = KvHeap_malloc(8);
    void* c = KvHeap_malloc(8);
    KvHeap_free(b);
    void* d = KvHeap_malloc(100);
    CHILD_CHECK(a && c && d);
    log.lines.clear();
    KvHeap_dump(2);

    const std::uint64_t s0 = round_up(8 + kSmallPrefix, 8) + kBlockGap;
    const std::uint64_t s8 = round_up(128 + kSmallPrefix, 8) + kBlockGap;
    const std::uint64_t chunk = 12288;  // the first region's 3-page block, taken whole
    const std::uint64_t unused = chunk - 3 * s0 - s8;
    char buf[256];
    std::vector<std::string> want;
    auto line = [&](const char* fmt, auto... args) {
      std::snprintf(buf, sizeof buf, fmt, args...);
      want.emplace_back(buf);
    };
    const char* row = "%-8llu %-8llu %-8llu %-10llu %-10llu %-10llu %s";
    using ull = unsigned long long;
    auto range = [](std::uint32_t c, ull lo, ull hi) {
      char r[64];
      std::snprintf(r, sizeof r, "%02u | %llu..%llu", c, lo, hi);
      return std::string(r);
    };
    want.emplace_back(79, '_');
    want.emplace_back("KV Heap Summary:");
    want.emplace_back("#blocks  #blocks  #blocks  #bytes     #bytes     #bytes     size index | range");
    want.emplace_back("free     in use   total    free       in use     total");
    const std::string rule = "________ ________ ________ __________ __________ __________ ___________________\n";
    want.push_back(rule);
    line(row, 1ull, 2ull, 3ull, ull(s0), ull(2 * s0), ull(3 * s0), range(0, 0, 8).c_str());
    line(row, 0ull, 1ull, 1ull, 0ull, ull(s8), ull(s8), range(8, 97, 128).c_str());
    line(row, 1ull, 0ull, 1ull, 139264ull, 0ull, 139264ull, range(26, 86016 - kMaxOverhead + 1, 139264 - kMaxOverhead).c_str());
    line(row, 1ull, 0ull, 1ull, 364544ull, 0ull, 364544ull, range(28, 225280 - kMaxOverhead + 1, 364544 - kMaxOverhead).c_str());
    line(row, 1ull, 0ull, 1ull, 1544192ull, 0ull, 1544192ull,
         range(31, 954368 - kMaxOverhead + 1, 1544192 - kMaxOverhead).c_str());
    line(row, 1ull, 0ull, 1ull, ull(unused), 0ull, ull(unused), "unused small blocks");
    line(row, 1ull, 0ull, 1ull, 4096ull, 0ull, 4096ull, "buddy system waste");
    want.push_back(rule);
    const ull freeBytes = s0 + 139264 + 364544 + 1544192 + unused + 4096, usedBytes = 2 * s0 + s8;
    std::snprintf(buf, sizeof buf, "%-8llu %-8llu %-8llu %-10llu %-10llu %-10llu VM size: %llu", 6ull, 3ull, 9ull,
                  freeBytes, usedBytes, freeBytes + usedBytes, 2064384ull);
    want.emplace_back(buf);
    want.emplace_back(79, '_');
    line("committed bytes: %llu (total)", ull(chunk));
    line("in small blocks: %llu (unused), %llu (free), %llu (in use)", ull(unused), ull(s0), ull(usedBytes));
    want.emplace_back("in large blocks: 0 (in use)");
    want.emplace_back("permanent bytes: 0");
    CHILD_CHECK(freeBytes + usedBytes == 2064384ull);
    if (log.lines != want) {
      std::string diff = "dump differs:\n";
      for (std::size_t i = 0; i < std::max(want.size(), log.lines.size()); ++i) {
        diff += "want: " + (i < want.size() ? want[i] : "") + "\n";
        diff += "got:  " + (i < log.lines.size() ? log.lines[i] : "") + "\n";
      }
      return diff;
    }
    return {};
  });
}

// A pool's chunks commit their pages ahead of the cuts, not a page at a time:
// every cut block is writable, no chunk commits past its own block, and
// releasing the pool gives the pages back.
TEST_F(HeapDeath, PoolChunksCommitAheadOfTheirCuts) {
  EXPECT_CHILD_OK([]() -> std::string {
    ::setenv("KV_HEAP_RESET_BUDDY", "t", 1);  // no block keeps its pages when released
    KvHeap_init();
    void* pool = KvHeap_allocPool(nullptr);
    KvHeap_allocFromPool(static_cast<std::uint32_t>(g_heap.poolThreshold), nullptr, pool);
    const std::uint64_t before = totals().committedBytes;
    const std::uint32_t heldBefore = KvHeap_poolSize(pool);
    const int count = 120;
    int commits = 0;
    for (int i = 0; i < count; ++i) {
      const std::uint64_t was = totals().committedBytes;
      auto* p = static_cast<char*>(KvHeap_allocFromPool(6000, nullptr, pool));
      CHILD_CHECK(p != nullptr);
      std::memset(p, 'x', 6000);
      if (totals().committedBytes != was) ++commits;
    }
    // A page at a time, nearly every 6000-byte cut would commit.
    if (commits * 4 > count) return "commits for " + std::to_string(count) + " cuts: " + std::to_string(commits);
    // Never past the chunks' own blocks; all of it goes with the pool.
    const std::uint64_t full = totals().committedBytes;
    const std::uint32_t held = KvHeap_poolSize(pool) - heldBefore;
    CHILD_CHECK(full - before <= held);
    KvHeap_freePool(pool);
    CHILD_CHECK(full - totals().committedBytes >= full - before);
    return {};
  });
}

// A plain pool that takes many blocks of one class takes a few small chunks
// for them, then chunks a class larger each time, up to an arena chunk's
// size, instead of one small chunk after another; every block stays writable
// and apart from the others. Released, the large chunks keep their pages, and
// the next pool that fills the same way cuts from them without committing.
TEST_F(HeapDeath, APlainPoolsChunksGrowAndTheNextPoolTakesTheirPages) {
  EXPECT_CHILD_OK([]() -> std::string {
    ::unsetenv("KV_HEAP_RESET_BUDDY");
    KvHeap_init();
    const ClassTable& t = g_heap.classes;
    const std::uint32_t largest = t.size[t.class_holding(kArenaChunk)];
    const std::uint32_t first = std::max(t.class_holding(10ull * carved_step(t, t.class_of(100))), t.firstLarge);
    for (int round = 0; round < 2; ++round) {
      void* pool = KvHeap_allocPool(nullptr);
      KvHeap_allocFromPool(static_cast<std::uint32_t>(g_heap.poolThreshold), nullptr, pool);
      std::vector<std::uint32_t> chunks;  // the size of each new chunk, in order
      std::uint64_t committedInLargest = 0;  // committed by cuts from the largest chunks
      std::vector<char*> blocks;
      for (int i = 0; i < 6000; ++i) {  // about 860 KB of cuts
        const std::uint32_t held = KvHeap_poolSize(pool);
        const std::uint64_t committed = totals().committedBytes;
        auto* p = static_cast<char*>(KvHeap_allocFromPool(100, nullptr, pool));
        CHILD_CHECK(p != nullptr);
        std::memset(p, 'a' + i % 26, 100);
        blocks.push_back(p);
        if (KvHeap_poolSize(pool) != held) chunks.push_back(KvHeap_poolSize(pool) - held);
        if (chunks.back() == largest) committedInLargest += totals().committedBytes - committed;
      }
      for (std::size_t i = 0; i < blocks.size(); ++i)
        CHILD_CHECK(std::string(blocks[i], 100) == std::string(100, static_cast<char>('a' + i % 26)));
      // The first chunks hold about ten blocks (the buddy system may hand out
      // the next class instead); the later ones grow to an arena chunk's size.
      CHILD_CHECK(chunks.size() > kPlainChunksBeforeGrowth);
      for (std::uint32_t i = 0; i < kPlainChunksBeforeGrowth; ++i) CHILD_CHECK(chunks[i] <= t.size[first + 1]);
      CHILD_CHECK(chunks.back() == largest);
      for (std::uint32_t size : chunks) CHILD_CHECK(size <= largest);
      CHILD_CHECK(chunks.size() <= 24);  // chunks of the first size would take about 100
      if (round == 0)
        CHILD_CHECK(committedInLargest >= largest);
      else if (kBlockGap == 0)
        CHILD_CHECK(committedInLargest == 0);  // the first pool's, with their pages
      else  // with the sanitizer's gaps the chunks leave the class in another order, and
            // the first pool's partly filled last one may come first: its rest is
            // committed again, never more
        CHILD_CHECK(committedInLargest < largest);
      KvHeap_freePool(pool);
    }
    return {};
  });
}

// Released blocks of 128 KB or more keep their pages for the next request of
// their class, up to a bound; a request the free lists cannot serve gives them
// back to the buddy system before another region is reserved.
TEST_F(HeapDeath, ReleasedLargeBlocksKeepTheirPagesWithinABound) {
  EXPECT_CHILD_OK([]() -> std::string {
    if (kvp::kernel::page_size() != kPage) return {};
    ::unsetenv("KV_HEAP_SIZE");
    ::unsetenv("KV_HEAP_RESET_BUDDY");
    auto* p = static_cast<char*>(KvHeap_malloc(600000));  // class 30 (954368)
    CHILD_CHECK(p && cls(p) == 30u);
    std::memset(p, 'x', 600000);
    const std::uint64_t committed = totals().committedBytes;
    const std::uint32_t freeBefore = class_counts(30).freeBuddies;
    KvHeap_free(p);
    CHILD_CHECK(totals().committedBytes == committed);
    CHILD_CHECK(class_counts(30).freeBuddies == freeBefore + 1);
    CHILD_CHECK(class_counts(30).normalInUse == 0);
    auto* q = static_cast<char*>(KvHeap_malloc(700000));
    CHILD_CHECK(q == p);
    CHILD_CHECK(totals().committedBytes - committed ==
                round_up(700000 + kMaxOverhead, kPage) - round_up(600000 + kMaxOverhead, kPage));
    std::memset(q, 'y', 700000);
    CHILD_CHECK(KvHeap_realloc(q, 590000) == q);  // still class 30: surplus pages go
    CHILD_CHECK(totals().committedBytes == committed - round_up(600000 + kMaxOverhead, kPage) +
                                               round_up(590000 + kMaxOverhead, kPage));
    KvHeap_free(q);

    // Taken again for a few pages less, the block keeps its pages (taken in
    // turn for sizes a few pages apart, it would fault them in each time);
    // for much less, the rest go back.
    const auto committed_for = [](std::uint32_t size) { return round_up(size + kMaxOverhead, kPage); };
    void* wide = KvHeap_malloc(700000);
    CHILD_CHECK(wide == p);
    KvHeap_free(wide);
    const std::uint64_t keptWide = totals().committedBytes;
    void* narrower = KvHeap_malloc(690000);
    CHILD_CHECK(narrower == p);
    CHILD_CHECK(totals().committedBytes == keptWide);
    std::memset(narrower, 'z', 690000);
    KvHeap_free(narrower);
    void* narrow = KvHeap_malloc(600000);
    CHILD_CHECK(narrow == p);
    CHILD_CHECK(totals().committedBytes == keptWide - committed_for(700000) + committed_for(600000));
    KvHeap_free(narrow);

    // Past the bound released blocks are decommitted as before.
    const std::uint64_t base = totals().committedBytes;
    std::vector<void*> blocks;
    for (int i = 0; i < 12; ++i) blocks.push_back(KvHeap_malloc(4u << 20));
    for (void* b : blocks) CHILD_CHECK(b != nullptr);
    for (void* b : blocks) KvHeap_free(b);
    const std::uint64_t kept = totals().committedBytes - base;
    CHILD_CHECK(kept >= (kKeptBytesLimit / 2) && kept <= kKeptBytesLimit);
    return {};
  });
  EXPECT_CHILD_OK([]() -> std::string {
    if (kvp::kernel::page_size() != kPage) return {};
    ::unsetenv("KV_HEAP_SIZE");
    ::unsetenv("KV_HEAP_RESET_BUDDY");
    // The first region's class-31 block, kept when released, is split for a
    // class-30 request instead of a new region being reserved.
    void* whole = KvHeap_malloc(1544192 - kMaxOverhead);
    CHILD_CHECK(whole && cls(whole) == 31u);
    const std::uint64_t reserved = totals().reservedBytes;
    KvHeap_free(whole);
    void* left = KvHeap_malloc(954368 - kMaxOverhead);
    CHILD_CHECK(left == whole);
    CHILD_CHECK(totals().reservedBytes == reserved);
    KvHeap_free(left);
    return {};
  });
  EXPECT_CHILD_OK([]() -> std::string {
    if (kvp::kernel::page_size() != kPage) return {};
    ::setenv("KV_HEAP_RESET_BUDDY", "t", 1);  // filled blocks are never kept
    KvHeap_init();
    void* p = KvHeap_malloc(600000);
    const std::uint64_t committed = totals().committedBytes;
    KvHeap_free(p);
    CHILD_CHECK(totals().committedBytes == committed - round_up(600000 + kMaxOverhead, kPage));
    return {};
  });
}

TEST_F(HeapDeath, SingleSlotSharedByAllThreads) {
  EXPECT_CHILD_OK([]() -> std::string {
    ::setenv("KV_HEAP_MP_MAX_SLOT", "0", 1);
    std::vector<void*> blocks(6);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < blocks.size(); ++i) threads.emplace_back([&, i] { blocks[i] = KvHeap_malloc(64); });
    for (auto& th : threads) th.join();
    for (void* b : blocks) CHILD_CHECK(b && (flags_of(b) & kSlotMask) == 0);
    for (void* b : blocks) KvHeap_free(b);
    return {};
  });
}

TEST_F(HeapDeath, SettingsShapeTheHeap) {
  EXPECT_CHILD_OK([]() -> std::string {
    ::setenv("KV_HEAP_SIZE", "1m", 1);
    ::setenv("KV_POOL_THRESHOLD", "1K", 1);
    ::setenv("KV_HEAP_DEBUG", "True", 1);
    ::setenv("KV_HEAP_ALLOC_INIT", "165", 1);
    ::setenv("KV_HEAP_MP_MAX_SIZE", "100", 1);
    KvHeap_init();
    CHILD_CHECK(KvHeap_totalSizeVM() == (1u << 20));
    CHILD_CHECK(g_heap.poolThreshold == 1024);
    CHILD_CHECK(g_heap.perThreadLimit == 8);  // the class of 100 bytes
    auto* p = static_cast<unsigned char*>(KvHeap_malloc(30));
    CHILD_CHECK(flags_of(p) & kFlagDebug);
    for (int i = 0; i < 30; ++i) CHILD_CHECK(p[i] == 165);
    KvHeap_free(p);
    return {};
  });
  EXPECT_CHILD_OK([]() -> std::string {
    ::setenv("KV_HEAP_SIZE", "12x", 1);  // not a size: the default
    ::setenv("KV_POOL_THRESHOLD", "0", 1);
    ::setenv("KV_HEAP_MP_MAX_SLOT", "99", 1);
    KvHeap_init();
    CHILD_CHECK(KvHeap_totalSizeVM() == 0x1F8000);
    CHILD_CHECK(g_heap.maxSlot == 31);
    void* pool = KvHeap_allocPool(nullptr);
    void* carved = KvHeap_allocFromPool(8, nullptr, pool);  // carved from the start
    CHILD_CHECK(!(flags_of(carved) & kFlagChild));
    KvHeap_freePool(pool);
    return {};
  });
}

TEST_F(HeapDeath, DebugSettingsFillAndLog) {
  EXPECT_CHILD_OK([]() -> std::string {
    ::setenv("KV_HEAP_DEBUG", "t", 1);
    ::setenv("KV_HEAP_FREE_FILL", "238", 1);
    ::setenv("KV_HEAP_PRINT_SIZEINDEX", "2", 1);  // 16-byte blocks
    LogCapture log;
    auto* p = static_cast<unsigned char*>(KvHeap_malloc(16));
    auto* q = static_cast<unsigned char*>(KvHeap_malloc(40));
    CHILD_CHECK(log.has("a" + hex_address(p)));
    CHILD_CHECK(!log.has("a" + hex_address(q)));
    std::memset(p, 1, 16);
    KvHeap_free(p);
    CHILD_CHECK(log.has("f" + hex_address(p)));
    unpoison(p, 16);  // the fill is read here on purpose
    for (int i = 0; i < 16; ++i) CHILD_CHECK(p[i] == 238);
    KvHeap_free(q);
    return {};
  });
}

TEST_F(HeapDeath, CheckIntervalSpacesFullChecks) {
  EXPECT_DEATH(
      {
        ::setenv("KV_HEAP_DEBUG", "t", 1);
        ::setenv("KV_HEAP_CHECK_INTERVAL", "3", 1);
        auto* q = static_cast<unsigned char*>(KvHeap_malloc(40));
        q[40] ^= 0x5A;
        KvHeap_checkAll();
        KvHeap_checkAll();
        std::fputs("two checks passed\n", stderr);
        KvHeap_checkAll();
      },
      "two checks passed\n.*check: invalid guard suffix");
}

TEST_F(HeapDeath, LowMemoryWarningGoesToTheLogFile) {
  const std::string path = ::testing::TempDir() + "kvheap_log_" + std::to_string(::getpid()) + ".txt";
  EXPECT_CHILD_OK([path]() -> std::string {
    ::setenv("KV_HEAP_LOGFILENAME", path.c_str(), 1);
    ::setenv("KV_MEMLOW_WARNING_THRESHOLD", "999999999999999", 1);  // above any address space
    KvHeap_free(KvHeap_malloc(10));
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    const std::string log = text.str();
    CHILD_CHECK(log.find("KV HEAP WARNING: Available virtual memory at low level\nTotal Virtual Memory = ") !=
                std::string::npos);
    CHILD_CHECK(log.find("Available Virtual Memory = ") != std::string::npos);
    CHILD_CHECK(log.find("KV Heap Summary:") != std::string::npos);
    return {};
  });
  std::remove(path.c_str());
}

TEST_F(HeapDeath, TraceModeLogsVirtualMemoryAndBlocks) {
  EXPECT_CHILD_OK([]() -> std::string {
    ::setenv("KV_HEAP_TRACE", "t", 1);
    LogCapture log;  // installed after the first region: that part of the trace is dropped
    void* p = KvHeap_malloc(8);
    CHILD_CHECK(log.has("  allocBuddyBlock (size 12288)"));
    CHILD_CHECK(log.has("  commitVM(12288)"));
    CHILD_CHECK(log.has(hex_address(p) + "  alloc (size 8)"));
    void* big = KvHeap_malloc(80000);  // class 25: a class-26 block is split
    CHILD_CHECK(log.has("  buddy split (size "));
    KvHeap_free(big);
    CHILD_CHECK(log.has("  decommitVM("));
    CHILD_CHECK(log.has("  buddy merge (size "));
    CHILD_CHECK(log.has(hex_address(p) + "  free (size 8)") == false);
    KvHeap_free(p);
    CHILD_CHECK(log.has(hex_address(p) + "  free (size 8)"));
    return {};
  });
}

// Under AddressSanitizer a read or write past the end of a block, into the
// gap after it or into a chunk's room not yet cut, is reported (and a use of
// a released block where released blocks are poisoned): for the blocks of
// thread slots, those a pool cuts from its own chunks, and an arena's hosts
// and inner blocks.
TEST_F(HeapDeath, SanitizerReportsUsesPastABlockAndAfterItsRelease) {
#if !defined(KV_HEAP_ASAN)
  GTEST_SKIP() << "a build without AddressSanitizer poisons nothing";
#else
  const ClassTable& t = (KvHeap_init(), g_heap.classes);
  const std::uint32_t c24 = t.class_of(24);
  const auto arena = [] {
    void* pool = KvHeap_allocPool(nullptr);
    KvHeap_setPoolArena(pool);
    return pool;
  };
  struct Case {
    const char* name;
    void (*misuse)();
  };
  static std::uint32_t s_end;  // a block's size: its first byte past the end
  s_end = t.size[c24];
  const Case cases[] = {
      {"a byte past a block of a thread slot",
       [] { static_cast<volatile char*>(KvHeap_malloc(24))[s_end] = 1; }},
#if defined(KV_HEAP_POISON_RELEASED)
      {"a read of a released block",
       [] {
         auto* p = static_cast<volatile char*>(KvHeap_malloc(24));
         KvHeap_free(const_cast<char*>(p));
         static_cast<void>(p[0]);
       }},
#endif
      {"a byte past a line block, in the padding to the next line",
       [] { static_cast<volatile char*>(KvHeap_mallocLines(24))[s_end] = 1; }},
      {"a byte past a block a pool cut from its chunk",
       [] {
         void* pool = KvHeap_allocPool(nullptr);
         KvHeap_setPoolArena(pool);
         static_cast<volatile char*>(KvHeap_allocFromPool(24, nullptr, pool))[s_end] = 1;
       }},
      {"a byte past an inner block",
       [] {
         void* pool = KvHeap_allocPool(nullptr);
         KvHeap_setPoolArena(pool);
         char* host = static_cast<char*>(KvHeap_allocHost(1000, pool));
         auto* b = static_cast<volatile char*>(KvHeap_placeInner(host, 13, pool));
         b[16] = 1;
       }},
      {"a byte of a host's room where no inner block was placed",
       [] {
         void* pool = KvHeap_allocPool(nullptr);
         KvHeap_setPoolArena(pool);
         auto* host = static_cast<volatile char*>(KvHeap_allocHost(1000, pool));
         host[500] = 1;
       }},
  };
  for (const Case& c : cases) EXPECT_DEATH(c.misuse(), "use-after-poison") << c.name;

  // The bytes a block's size gives stay the caller's, in every form.
  void* pool = arena();
  auto* small = static_cast<char*>(KvHeap_malloc(24));
  auto* lined = static_cast<char*>(KvHeap_mallocLines(24));
  auto* carved = static_cast<char*>(KvHeap_allocFromPool(24, nullptr, pool));
  auto* host = static_cast<char*>(KvHeap_allocHost(1000, pool));
  auto* inner = static_cast<char*>(KvHeap_placeInner(host, 13, pool));
  for (char* p : {small, lined, carved, inner}) std::memset(p, 7, KvHeap_size(p));
  KvHeap_free(small);
  KvHeap_free(lined);
  KvHeap_freePool(pool);
#endif
}

}  // namespace
