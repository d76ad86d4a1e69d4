// The heap: size classes served from per-thread slots and carved chunks below
// two pages, buddy blocks above, families, heap pools and the debug form.
#include "base/heap/kvheap.h"

#include <dlfcn.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <new>
#include <strings.h>

#include "base/heap/heap_internal.h"
#include "base/heap/kvheap_arena.h"
#include "base/heap/kvheap_lines.h"
#include "platform/kernel/kernel.h"

namespace kvheap {

// Constant-initialised: usable from any other static constructor.
constinit Heap g_heap;

namespace {

const KvHeapAllocInfo kMallocInfo{"void*", "malloc", "free", "skvheap", 0};
const KvHeapAllocInfo kCallocInfo{"void*", "calloc", "free", "skvheap", 0};
const KvHeapAllocInfo kReallocInfo{"void*", "realloc", "free", "skvheap", 0};
const KvHeapAllocInfo kPoolInfo{"MemoryPool", "allocPool", "free", "skvheap", 617};
const KvHeapAllocInfo kPoolBufferInfo{"PoolBuffer", "alloc", "free", "skvheap", 619};

constexpr std::uint64_t kDefaultFirstRegion = 0x1F8000;
constexpr std::uint64_t kDefaultPoolThreshold = 0x40000;
constexpr std::uint32_t kMaxHost = 0x10000;
// The inner header of kvheap_arena.h is the basic header.
static_assert(sizeof(KvHeapInnerHeader) == sizeof(BasicHeader) && offsetof(KvHeapInnerHeader, size) ==
              offsetof(BasicHeader, reserved) && offsetof(KvHeapInnerHeader, poolHeader) == offsetof(BasicHeader, owner));
static_assert(kKvHeapInnerFlags == kFlagInner && KvHeap_innerStep(1) == kCarvedPrefix + kUserAlign + kBlockGap);

bool freed(const BasicHeader* b) { return b->flags == kFreedMark; }
bool is_pool(const BasicHeader* b) { return !freed(b) && (b->flags & kFlagPool); }
MemoryPool* pool_record(BasicHeader* b) { return reinterpret_cast<MemoryPool*>(user_of(b)); }

SpinLock& family_lock(BasicHeader* root) {
  const auto address = reinterpret_cast<std::uintptr_t>(child_of(user_of(root)));
  return g_heap.familyLocks[(address / 16) % 16];
}

// ---------------------------------------------------------------------------
// Initialisation.

// Milliseconds of the steady clock.
std::int64_t steady_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void read_settings_and_start() {
  Heap& h = g_heap;
  h.stampOrigin = steady_ms();

  if (const char* name = kvp::kernel::get_env8("KV_HEAP_LOGFILENAME")) {
    const char* overwrite = kvp::kernel::get_env8("KV_HEAP_LOGFILE_OVERWRITE");
    const bool truncate = !overwrite || overwrite[0] == 't' || overwrite[0] == 'T';
    h.logFile = std::fopen(name, truncate ? "w" : "a");
  }
  if (!setting_size("KV_MEMLOW_WARNING_THRESHOLD", h.memLowThreshold)) h.memLowThreshold = 0;
  h.memLowWarned = ~0ull;

  // The optional heap-dump hook of an application server's libraries, when
  // the host has already loaded them.
  for (const char* lib : {"libzcc.so", "libzutils.so"}) {
    if (void* handle = ::dlopen(lib, RTLD_LAZY | RTLD_NOLOAD)) {
      if (void* fn = ::dlsym(handle, "HcyHeap_dump")) {
        h.dumpHook = reinterpret_cast<void (*)(int)>(fn);
        break;
      }
      ::dlclose(handle);
    }
  }

  if (!setting_size("KV_POOL_THRESHOLD", h.poolThreshold)) h.poolThreshold = kDefaultPoolThreshold;

  std::uint32_t mode = kModeGuard;
  if (setting_true("KV_HEAP_DEBUG")) mode |= kModeDebug;
  if (setting_true("KV_HEAP_CHECK")) mode |= kModeCheck;
  if (setting_true("KV_HEAP_TRACE")) mode |= kModeTrace;
  if (setting_true("KV_HEAP_SHOW_FULL_PATH")) mode |= kModeFullPath;
  if (kvp::kernel::get_env8("KV_HEAP_CHECK_GUARD_SUFFIX") && !setting_true("KV_HEAP_CHECK_GUARD_SUFFIX"))
    mode &= ~kModeGuard;
  h.mode.store(mode, std::memory_order_relaxed);

  if (!setting_size("KV_HEAP_SIZE", h.firstRegion) || h.firstRegion == 0) h.firstRegion = kDefaultFirstRegion;

  const std::uint32_t processors = kvp::kernel::processor_count();
  long long v = 0;
  long long maxSlot = processors > 0 ? processors - 1 : 0;
  if (setting_int("KV_HEAP_MP_MAX_SLOT", v)) maxSlot = v;
  if (maxSlot < 0) maxSlot = 0;
  if (maxSlot > kSlots - 1) maxSlot = kSlots - 1;
  h.maxSlot = static_cast<std::uint32_t>(maxSlot);

  if (!build_class_table(kvp::kernel::page_size(), h.classes))
    error(nullptr, "init: page size %" PRIu32 " gives more than %" PRIu32 " small size classes",
          kvp::kernel::page_size(), kMaxSmallClasses);
  const ClassTable& t = h.classes;

  h.perThreadLimit = t.firstLarge - 1;
  if (setting_int("KV_HEAP_MP_MAX_SIZE", v) && v >= 0 && v <= 0xFFFFFFFFll) {
    const std::uint32_t c = t.class_of(static_cast<std::uint64_t>(v));
    if (c < h.perThreadLimit) h.perThreadLimit = c;
  }

  if (char* region = alloc_vm(h.firstRegion)) init_buddy_system(region, h.firstRegion);

  if (setting_int("KV_HEAP_ALLOC_INIT", v) && v >= 0 && v <= 255) h.allocInit = static_cast<int>(v);
  if (setting_int("KV_HEAP_FREE_FILL", v) && v >= 0 && v <= 255) h.freeFill = static_cast<int>(v);
  if (setting_int("KV_HEAP_CHECK_INTERVAL", v) && v > 0 && v <= 0xFFFFFFFFll)
    h.checkInterval.store(static_cast<std::uint32_t>(v), std::memory_order_relaxed);
  if (setting_int("KV_HEAP_PRINT_SIZEINDEX", v) && v >= 0 && v < t.count) h.printSizeIndex = static_cast<int>(v);
  h.poolCheck = setting_true("KV_HEAP_POOL_CHECK");
  if (const char* reset = kvp::kernel::get_env8("KV_HEAP_RESET_BUDDY"))
    h.resetBuddy = ::strcasecmp(reset, "true") == 0 || ::strcasecmp(reset, "t") == 0;
}

// ---------------------------------------------------------------------------
// Thread slots: a thread keeps the slot that names it; a new thread takes the
// least recently used one. The table is read and written without a lock. A
// thread refreshes its stamp when it takes a slot and then on every 64th
// request. The stamp is the time of use, in milliseconds of the steady clock
// since the heap started (from 1, restarting at 1 instead of reaching 0 or
// below): reading the clock writes nothing that other threads read, where a
// shared use counter's cache line would move between the processors of all
// busy threads at their refreshes.

constexpr std::uint32_t kStampRefresh = 64;

thread_local std::uint32_t t_thread __attribute__((tls_model("initial-exec"))) = 0;
thread_local std::uint32_t t_slotHint __attribute__((tls_model("initial-exec"))) = 0;
thread_local std::uint32_t t_untilRefresh __attribute__((tls_model("initial-exec"))) = 0;

std::int32_t next_stamp() {
  const std::int64_t ms = steady_ms() - g_heap.stampOrigin;
  return static_cast<std::int32_t>((ms < 0 ? 0 : ms) % 0x7FFFFFFF) + 1;
}

// Inlined into small_alloc (as cache_take), whose two forms each keep their
// own copy: a call costs the short path of every allocation a tenth more.
[[gnu::always_inline]] inline std::uint32_t thread_slot(std::uint32_t c) {
  Heap& h = g_heap;
  if (c > h.perThreadLimit || h.maxSlot == 0) return 0;
  if (!t_thread) t_thread = kvp::kernel::current_thread_id();
  const std::uint32_t me = t_thread;

  std::uint32_t hint = t_slotHint;
  if (hint <= h.maxSlot && h.slotTable[hint].thread.load(std::memory_order_relaxed) == me) {
    if (--t_untilRefresh == 0 || t_untilRefresh > kStampRefresh) {
      t_untilRefresh = kStampRefresh;
      h.slotTable[hint].stamp.store(next_stamp(), std::memory_order_relaxed);
    }
    return hint;
  }
  const std::int32_t stamp = next_stamp();
  hint = kSlots;
  for (std::uint32_t i = 0; i <= h.maxSlot; ++i) {
    if (h.slotTable[i].thread.load(std::memory_order_relaxed) == me) {
      hint = i;
      break;
    }
  }
  if (hint == kSlots) {
    hint = 0;
    std::int32_t oldest = h.slotTable[0].stamp.load(std::memory_order_relaxed);
    for (std::uint32_t i = 1; i <= h.maxSlot; ++i) {
      const std::int32_t s = h.slotTable[i].stamp.load(std::memory_order_relaxed);
      if (s < oldest) {
        oldest = s;
        hint = i;
      }
    }
    h.slotTable[hint].thread.store(me, std::memory_order_relaxed);
  }
  h.slotTable[hint].stamp.store(stamp, std::memory_order_relaxed);
  t_slotHint = hint;
  t_untilRefresh = kStampRefresh;
  return hint;
}

// ---------------------------------------------------------------------------
// Thread caches. A thread keeps up to cache_limit released blocks of each
// class that its own slot serves; they go back to their cells when the
// thread's slot changes and when the thread ends.

thread_local ThreadCache* t_cache __attribute__((tls_model("initial-exec"))) = nullptr;
thread_local bool t_cacheEnded __attribute__((tls_model("initial-exec"))) = false;

std::uint32_t cache_limit(std::uint32_t c) {
  const std::uint32_t n = 4 + 32768 / g_heap.classes.size[c];
  return n < 64 ? n : 64;
}

// Classes served from per-thread slots, while there is more than one slot.
bool cacheable(std::uint32_t c) { return c <= g_heap.perThreadLimit && g_heap.maxSlot > 0; }

void flush_cache(ThreadCache* tc) {
  Heap& h = g_heap;
  if (tc->slot >= kSlots) return;
  for (std::uint32_t c = 0; c < kCells; ++c) {
    BasicHeader* first = tc->list[c];
    if (!first) continue;
    BasicHeader* last = first;
    while (last->owner) last = last->owner;
    const std::uint32_t n = tc->count[c].load(std::memory_order_relaxed);
    SlotCell& cell = h.slots[tc->slot].cell[c];
    Guard g(cell.lock);
    last->owner = cell.normalList;
    cell.normalList = first;
    cell.normalFree += n;
    cell.normalInUse -= n;
    cell.normalUnordered += n;
    tc->list[c] = nullptr;
    tc->count[c].store(0, std::memory_order_relaxed);
  }
  tc->slot = kSlots;
}

struct CacheOwner {
  ~CacheOwner() {
    ThreadCache* tc = t_cache;
    t_cacheEnded = true;
    if (!tc) return;
    t_cache = nullptr;
    flush_cache(tc);
    Heap& h = g_heap;
    {
      Guard g(h.cacheLock);
      (tc->prev ? tc->prev->next : h.caches) = tc->next;
      if (tc->next) tc->next->prev = tc->prev;
    }
    tc->~ThreadCache();
    std::free(tc);
  }
};
thread_local CacheOwner t_cacheOwner;

// The calling thread's cache, made on first use; null once the thread is
// ending or when no memory is left for it.
ThreadCache* thread_cache() {
  if (ThreadCache* tc = t_cache) return tc;
  if (t_cacheEnded) return nullptr;
  void* raw = std::aligned_alloc(alignof(ThreadCache), sizeof(ThreadCache));
  if (!raw) return nullptr;
  std::memset(raw, 0, sizeof(ThreadCache));
  auto* tc = new (raw) ThreadCache{};
  for (std::uint32_t c = 0; c < g_heap.classes.count && c < kMaxClasses; ++c) tc->limit[c] = cache_limit(c);
  for (std::uint32_t c = 0; c < g_heap.classes.firstLarge; ++c) tc->limit[line_cell(c)] = cache_limit(c);
  static_cast<void>(&t_cacheOwner);  // its end gives the blocks back
  Heap& h = g_heap;
  {
    Guard g(h.cacheLock);
    tc->next = h.caches;
    if (h.caches) h.caches->prev = tc;
    h.caches = tc;
  }
  t_cache = tc;
  return tc;
}

// A free list hands out its newest block first. After many releases in a
// row (a collection's sweep, the end of a session's objects) that order has
// nothing to do with where the blocks lie, and blocks asked for one after
// another land pages apart. So a list whose run of blocks released since it
// was last put in order reaches kOrderRun puts that run in address order
// before it serves the next request: the blocks that follow come back
// ascending, as from a fresh chunk. A run at least half as long as the list
// puts the whole list in order, so that runs released one after another (a
// sweep's, then the rest's) do not come back one run after the other. A
// block is ordered about once for each time it is released (a table sort's
// share, taken on the next request); a list that serves about as many
// requests as it takes releases never gathers a run.
constexpr std::uint32_t kOrderRun = 128;
// A pool's run is put in order only when at least one in this many of its
// releases went ahead of a block lying above it.
constexpr std::uint32_t kScatteredShare = 16;

// How many blocks at the head of a free list of the given length to put in
// order for a run of the given length.
inline std::uint32_t order_extent(std::uint32_t run, std::uint32_t length) {
  return run >= length / 2 ? std::max(run, length) : run;
}

// Puts n blocks (more than kSortedByCompare) in ascending address order,
// using scratch (room for n) and count (room for kDigitValues). The blocks of
// one list all have one size, so their addresses differ only above the
// alignment bits they share and lie mostly within a few chunks: a least
// significant digit radix sort of the offsets from the lowest block, two or
// three passes for a run within some megabytes, takes linear time where a
// comparison sort of a sweep's 100,000 blocks was a fifth of the work that
// asked for them again.
constexpr std::uint32_t kSortedByCompare = 2 * kOrderRun;
constexpr unsigned kDigitBits = 11;
constexpr std::uint32_t kDigitValues = 1u << kDigitBits;

BasicHeader** radix_order(BasicHeader** v, BasicHeader** scratch, std::uint32_t* count, std::uint32_t n,
                          std::uintptr_t low, std::uintptr_t high, std::uintptr_t varying) {
  const unsigned shift = static_cast<unsigned>(std::countr_zero(varying));
  const std::uintptr_t span = (high - low) >> shift;
  const unsigned width = static_cast<unsigned>(std::bit_width(span));
  for (unsigned at = 0; at < width; at += kDigitBits) {
    std::fill(count, count + kDigitValues, 0u);
    auto digit = [&](const BasicHeader* b) {
      return static_cast<std::uint32_t>(((reinterpret_cast<std::uintptr_t>(b) - low) >> shift >> at) &
                                        (kDigitValues - 1));
    };
    for (std::uint32_t i = 0; i < n; ++i) ++count[digit(v[i])];
    std::uint32_t sum = 0;
    for (std::uint32_t d = 0; d < kDigitValues; ++d) {
      const std::uint32_t c = count[d];
      count[d] = sum;
      sum += c;
    }
    for (std::uint32_t i = 0; i < n; ++i) scratch[count[digit(v[i])]++] = v[i];
    std::swap(v, scratch);
  }
  return v;
}

// Puts the first k blocks of a free list (at most its length) in address
// order ahead of the rest; returns the new head. A run already in order, or
// in reverse order (blocks released in the order they were handed out), is
// only linked again. A run too long for the stack that finds no memory for
// its table stays as it is.
BasicHeader* order_run(BasicHeader* head, std::uint32_t k) {
  BasicHeader* local[kSortedByCompare];
  BasicHeader** v = local;
  BasicHeader** scratch = nullptr;
  std::uint32_t* count = nullptr;
  void* table = nullptr;
  if (k > std::size(local)) {
    table = std::malloc(std::size_t{k} * 2 * sizeof(BasicHeader*) + kDigitValues * sizeof(std::uint32_t));
    if (!table) return head;
    v = static_cast<BasicHeader**>(table);
    scratch = v + k;
    count = reinterpret_cast<std::uint32_t*>(scratch + k);
  }
  std::uint32_t n = 0;
  BasicHeader* rest = head;
  std::uintptr_t low = UINTPTR_MAX, high = 0, varying = 0;
  bool ascending = true, descending = true;
  for (; rest && n < k; rest = rest->owner) {
    const auto a = reinterpret_cast<std::uintptr_t>(rest);
    if (n) {
      const auto before = reinterpret_cast<std::uintptr_t>(v[n - 1]);
      ascending = ascending && before < a;
      descending = descending && before > a;
      varying |= a ^ before;
    }
    low = std::min(low, a);
    high = std::max(high, a);
    v[n++] = rest;
  }
  if (n > 1 && !ascending) {
    BasicHeader** sorted = v;
    if (descending)
      std::reverse(v, v + n);
    else if (n <= kSortedByCompare)
      std::sort(v, v + n, std::less<BasicHeader*>{});
    else
      sorted = radix_order(v, scratch, count, n, low, high, varying);
    for (std::uint32_t i = 0; i + 1 < n; ++i) sorted[i]->owner = sorted[i + 1];
    sorted[n - 1]->owner = rest;
    head = sorted[0];
  }
  std::free(table);
  return head;
}

// Moves the first k blocks of a free list (k at least 1 and at most its
// length) to the front of another; returns the rest of the first list.
BasicHeader* move_blocks(BasicHeader* from, std::uint32_t k, BasicHeader*& to) {
  BasicHeader* last = from;
  for (std::uint32_t i = 1; i < k; ++i) last = last->owner;
  BasicHeader* rest = last->owner;
  last->owner = to;
  to = from;
  return rest;
}

// Keeps a released block of class c and cell x (c, or its line cell) of the
// thread's own slot; false when the block must go back to its cell. A full
// cache first gives half of the cell's blocks back, under one lock.
bool cache_release(BasicHeader* b, std::uint32_t c, std::uint32_t x, std::uint32_t slot) {
  Heap& h = g_heap;
  if (!cacheable(c) || slot != t_slotHint || h.slotTable[slot].thread.load(std::memory_order_relaxed) != t_thread ||
      !t_thread)
    return false;
  ThreadCache* tc = thread_cache();
  if (!tc || (tc->slot != slot && tc->slot != kSlots)) return false;
  std::uint32_t n = tc->count[x].load(std::memory_order_relaxed);
  if (n >= tc->limit[x]) {
    const std::uint32_t k = n / 2;
    SlotCell& cell = h.slots[slot].cell[x];
    Guard g(cell.lock);
    tc->list[x] = move_blocks(tc->list[x], k, cell.normalList);
    cell.normalFree += k;
    cell.normalInUse -= k;
    cell.normalUnordered += k;
    n -= k;
    tc->count[x].store(n, std::memory_order_relaxed);
  }
  tc->slot = slot;
  poison_released(user_of(b), h.classes.size[c]);
  b->flags = kFreedMark;
  b->owner = tc->list[x];
  tc->list[x] = b;
  tc->count[x].store(n + 1, std::memory_order_relaxed);
  return true;
}

// A cached block of cell c for the thread's slot, or null.
[[gnu::always_inline]] inline BasicHeader* cache_take(std::uint32_t c, std::uint32_t slot) {
  ThreadCache* tc = t_cache;
  if (!tc || tc->slot == kSlots) return nullptr;
  if (tc->slot != slot) {
    flush_cache(tc);  // the thread serves another slot now
    return nullptr;
  }
  BasicHeader* b = tc->list[c];
  if (!b) return nullptr;
  tc->list[c] = b->owner;
  tc->count[c].store(tc->count[c].load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
  return b;
}

// ---------------------------------------------------------------------------
// Small blocks.

// Cuts a block of class c from the current chunk of a thread slot, starting
// a new chunk when it is used up. Carved blocks never go back to the buddy
// system.
// A line block (never a debug one) comes from the slot's line chunk, whose
// blocks all step in whole lines from the first, whose user data start the
// chunk's first line boundary past a header. The bytes before that header
// stay with the chunk's unused bytes (a chunk holds at least 100 blocks).
template <bool kLine>
char* carve(std::uint32_t c, std::uint32_t slot, bool debug) {
  Heap& h = g_heap;
  const ClassTable& t = h.classes;
  const std::uint32_t need = kLine ? line_step(t, c) : small_step(t, c, debug);
  CarveChunk& k = kLine ? h.lineChunks[slot] : h.carveChunks[slot];
  Guard g(h.chunkLock);
  if (!k.start || k.size - k.used < need) {
    const std::uint64_t target = 100ull * need;
    if (k.size < target) {
      std::uint32_t cls = t.class_of(target);
      if (cls < t.firstLarge) cls = t.firstLarge;
      k.cls = cls;
    }
    KvBuddyBlock* b = alloc_buddy_block(k.cls, true);
    if (!b) return nullptr;
    k.cls = b->classIndex;
    if (!commit_vm(b->start, b->size)) {
      free_buddy_block(b, false);
      return nullptr;
    }
    b->committed = b->size;
    k.start = b->start;
    k.used = 0;
    k.size = b->size;
    ++h.chunkCount;
    h.unusedChunkBytes += b->size;
    poison(k.start, k.size);
    if (kLine)
      k.used = static_cast<std::uint32_t>(
          (kLineSize - (reinterpret_cast<std::uintptr_t>(k.start) + kSmallPrefix) % kLineSize) % kLineSize);
  }
  char* p = k.start + k.used;
  unpoison(p, kLine ? kSmallPrefix + t.size[c] : need - kBlockGap);
  k.used += need;
  h.unusedChunkBytes -= need;
  h.carvedBytes += need;
  return p;
}

// A line block (kLine) is never a debug one.
template <bool kLine>
[[gnu::always_inline]] inline char* small_alloc(std::uint32_t c, std::uint32_t size, bool debug) {
  Heap& h = g_heap;
  const std::uint32_t x = kLine ? line_cell(c) : c;
  const std::uint32_t slot = thread_slot(c);
  SlotCell& cell = h.slots[slot].cell[x];
  const bool cached = !debug && cacheable(c);
  BasicHeader* b = cached ? cache_take(x, slot) : nullptr;
  if (!b) {
    // An empty cache takes a few more of the cell's blocks with this one.
    ThreadCache* tc = cached ? thread_cache() : nullptr;
    Guard g(cell.lock);
    BasicHeader*& list = debug ? cell.debugList : cell.normalList;
    if (!debug && cell.normalUnordered >= kOrderRun) {
      list = order_run(list, order_extent(cell.normalUnordered, cell.normalFree));
      cell.normalUnordered = 0;
    }
    if ((b = list)) {
      list = b->owner;
      if (debug) {
        --cell.debugFree;
        ++cell.debugInUse;
      } else {
        --cell.normalFree;
        ++cell.normalInUse;
        if (cell.normalUnordered) --cell.normalUnordered;
      }
      if (tc && list && (tc->slot == slot || tc->slot == kSlots)) {
        const std::uint32_t k = tc->limit[x] / 2u;
        std::uint32_t have = 0;
        for (const BasicHeader* p = list; p && have < k; p = p->owner) ++have;
        tc->slot = slot;
        list = move_blocks(list, have, tc->list[x]);
        cell.normalUnordered -= std::min(cell.normalUnordered, have);
        cell.normalFree -= have;
        cell.normalInUse += have;
        tc->count[x].store(tc->count[x].load(std::memory_order_relaxed) + have, std::memory_order_relaxed);
      }
    }
  }
  if (!b) {
    char* raw = carve<kLine>(c, slot, debug);
    if (!raw) return nullptr;
    b = reinterpret_cast<BasicHeader*>(raw + (debug ? kDebugPrefix : kSmallPrefix) - kCarvedPrefix);
    Guard g(cell.lock);
    ++(debug ? cell.debugInUse : cell.normalInUse);
  }
  char* user = user_of(b);
  unpoison(user, h.classes.size[c]);
  b->flags = slot | (c << kClassShift) | kFlagChild | (debug ? kFlagDebug | kFlagLarge : 0) | (kLine ? kFlagLine : 0);
  b->reserved = 0;
  b->owner = nullptr;
  *child_of(user) = ChildHeader{nullptr, nullptr};
  if (debug) *large_of(user) = LargeHeader{nullptr, size, h.classes.size[c]};
  return user;
}

// ---------------------------------------------------------------------------
// Large blocks: a buddy block of the exact class, committed as far as needed.

char* large_alloc(std::uint32_t c, std::uint32_t size, bool debug) {
  Heap& h = g_heap;
  const ClassTable& t = h.classes;
  KvBuddyBlock* bb = take_kept_block(c);
  if (!bb) bb = alloc_buddy_block(c, false);
  if (!bb) return nullptr;
  const std::uint32_t commit = round_up(size + kMaxOverhead, t.pageSize);
  if (commit > bb->committed) {
    if (!commit_vm(bb->start + bb->committed, commit - bb->committed)) {
      free_buddy_block(bb, false);
      return nullptr;
    }
    bb->committed = commit;
  } else if (commit + kKeptSurplus < bb->committed) {
    decommit_vm(bb->start + commit, bb->committed - commit);
    bb->committed = commit;
  }
  {
    SlotCell& cell = h.slots[0].cell[c];
    Guard g(cell.lock);
    ++cell.normalInUse;
  }
  char* user = bb->start + (debug ? kDebugPrefix : kLargePrefix);
  BasicHeader* b = basic_of(user);
  b->flags = (c << kClassShift) | kFlagChild | kFlagLarge | (debug ? kFlagDebug : 0);
  b->reserved = 0;
  b->owner = nullptr;
  *child_of(user) = ChildHeader{nullptr, nullptr};
  *large_of(user) = LargeHeader{bb, size, t.size[c] - kMaxOverhead};
  return user;
}

void write_suffix(char* user, std::uint32_t size, std::uint32_t serial) {
  const std::uint32_t words[2] = {serial, serial};
  std::memcpy(user + size, words, sizeof words);
}

// ---------------------------------------------------------------------------
// Families.

// A pool's byte count changes only under the family lock of the pool's block,
// so a plain read and write of it suffice; readers may see it a change late.
void add_held(MemoryPool* pool, std::uint32_t bytes) {
  pool->held.store(pool->held.load(std::memory_order_relaxed) + bytes, std::memory_order_relaxed);
}

// Links a block into the chain of its root, directly after the parent.
void link_member(BasicHeader* child, BasicHeader* parent, BasicHeader* root) {
  const std::uint32_t c = class_of_flags(child->flags);
  Guard g(family_lock(root));
  ChildHeader* cc = child_of(user_of(child));
  ChildHeader* pc = child_of(user_of(parent));
  cc->prev = parent;
  cc->next = pc->next;
  if (pc->next) child_of(user_of(pc->next))->prev = child;
  pc->next = child;
  child->owner = root;
  if (is_pool(root)) add_held(pool_record(root), g_heap.classes.size[c]);
}

// Takes a member out of its root's chain; the caller holds the family lock.
void unlink_member_locked(BasicHeader* m) {
  ChildHeader* mc = child_of(user_of(m));
  BasicHeader* root = m->owner;
  if (mc->prev) child_of(user_of(mc->prev))->next = mc->next;
  if (mc->next) child_of(user_of(mc->next))->prev = mc->prev;
  mc->prev = mc->next = nullptr;
  m->owner = nullptr;
  if (is_pool(root)) add_held(pool_record(root), 0u - g_heap.classes.size[class_of_flags(m->flags)]);
}

void adopt(void* child, void* parent) {
  if (!child) return error(nullptr, "adopt: child is NULL");
  if (!parent) return error(nullptr, "adopt: parent is NULL");
  BasicHeader* cb = basic_of(child);
  BasicHeader* pb = basic_of(parent);
  if (freed(cb)) return error(child, "adopt: child block was previously freed");
  if (freed(pb)) return error(parent, "adopt: parent block was previously freed");
  BasicHeader* root = pb->owner ? pb->owner : pb;
  if (cb->flags & kFlagDebug) check_block(child);
  if (root->flags & kFlagDebug) check_block(user_of(root));
  if (cb->owner) return error(child, "adopt: child block was already adopted");
  if (!(cb->flags & kFlagChild)) return error(child, "adopt: child block does not have child header");
  if (!(pb->flags & kFlagChild)) return error(parent, "adopt: parent block does not have child header");
  // A root adopted by its own member (or a block by itself) would close the chain into a ring.
  if (root == cb) return error(child, "adopt: child block is the family root of the parent");

  // The child's own family joins the parent's.
  for (;;) {
    BasicHeader* m = nullptr;
    {
      Guard g(family_lock(cb));
      if ((m = child_of(child)->next)) unlink_member_locked(m);
    }
    if (!m) break;
    adopt(user_of(m), parent);
  }
  if (mode_on(kModeTrace)) {
    trace_block(child, "adopt:child");
    trace_block(parent, "adopt:parent");
  }
  link_member(cb, pb, root);
}

// Adopts a block alloc_block has just made: it has no owner and no members
// of its own, and the parent was checked there, so only the family root's
// check and the link are left.
void adopt_new(void* child, void* parent) {
  BasicHeader* cb = basic_of(child);
  BasicHeader* pb = basic_of(parent);
  if (!(pb->flags & kFlagChild)) return error(parent, "adopt: parent block does not have child header");
  BasicHeader* root = pb->owner ? pb->owner : pb;
  if (cb->flags & kFlagDebug) check_block(child);
  if (root->flags & kFlagDebug) check_block(user_of(root));
  if (mode_on(kModeTrace)) {
    trace_block(child, "adopt:child");
    trace_block(parent, "adopt:parent");
  }
  link_member(cb, pb, root);
}

void release(void* user);

// Releases every member of a root's chain, in chain order.
void release_members(BasicHeader* root) {
  ChildHeader* rc = child_of(user_of(root));
  // Most blocks have no members; their release takes no family lock. Adopting
  // into a block while it is released is a misuse in any case.
  if (!rc->next) return;
  for (;;) {
    BasicHeader* m;
    {
      Guard g(family_lock(root));
      m = rc->next;
      if (m && g_heap.poolCheck && freed(m)) {
        // A stale member: drop it from the chain without touching it again.
        ChildHeader* mc = child_of(user_of(m));
        rc->next = mc->next;
        if (mc->next) child_of(user_of(mc->next))->prev = root;
        continue;
      }
    }
    if (!m) return;
    release(user_of(m));
  }
}

// ---------------------------------------------------------------------------
// Release.

void release(void* user) {
  Heap& h = g_heap;
  const ClassTable& t = h.classes;
  BasicHeader* b = basic_of(user);
  const std::uint32_t flags = b->flags;
  if (flags == kFreedMark) return error(user, "free: block was previously freed");
  if (flags & kFlagInner) {
    // Its bytes stay in the host until the pool goes.
    if (mode_on(kModeTrace)) trace_block(user, "free");
    poison_released(user, b->reserved);
    b->flags = kFreedMark;
    return;
  }
  const std::uint32_t c = class_of_flags(flags);
  if (c >= t.count) return error(user, "free: bad block prefix");

  if (flags & kFlagDebug) {
    check_block(user);
    LargeHeader* lh = large_of(user);
    if (mode_on(kModeDebug) && h.freeFill >= 0) std::memset(user, h.freeFill, lh->currentSize);
    DebugHeader* d = debug_of(user);
    {
      Guard g(h.debugLock);
      if (d->prev)
        d->prev->next = d->next;
      else
        h.live = d->next;
      if (d->next) d->next->prev = d->prev;
      d->prev = d->next = nullptr;
    }
    if (mode_on(kModeDebug) && static_cast<int>(c) == h.printSizeIndex) log_format("%s%p", "f", user);
  }
  if (mode_on(kModeTrace)) trace_block(user, "free");

  if (!(flags & kFlagChild)) {
    // Carved by a heap pool: back to the pool's list for the class.
    BasicHeader* owner = b->owner;
    if (!owner || !is_pool(owner) || c >= kMaxSmallClasses || !t.small(c))
      return error(user, "free: block has no child header, parent is not memory pool");
    MemoryPool* pool = pool_record(owner);
    poison_released(user, t.size[c]);
    Guard g(pool->arena ? pool->arenaLock : pool->locks[c]);
    b->flags = kFreedMark;
    b->owner = pool->freeList[c];
    pool->scattered[c] += b < b->owner;
    pool->freeList[c] = b;
    ++pool->freeCount[c];
    ++pool->unordered[c];
    return;
  }

  if (BasicHeader* root = b->owner) {
    Guard g(family_lock(root));
    unlink_member_locked(b);
  } else {
    release_members(b);
  }

  if (t.small(c)) {
    const bool debug = flags & kFlagDebug;
    const std::uint32_t x = cell_of_flags(flags);
    if (!debug && cache_release(b, c, x, flags & kSlotMask)) return;
    SlotCell& cell = h.slots[flags & kSlotMask].cell[x];
    Guard g(cell.lock);
    BasicHeader*& list = debug ? cell.debugList : cell.normalList;
    poison_released(user, t.size[c]);
    b->flags = kFreedMark;
    b->owner = list;
    list = b;
    if (debug) {
      ++cell.debugFree;
      --cell.debugInUse;
    } else {
      ++cell.normalFree;
      --cell.normalInUse;
      ++cell.normalUnordered;
    }
    return;
  }
  KvBuddyBlock* bb = (flags & kFlagLarge) ? large_of(user)->buddy : nullptr;
  if (!bb) return error(user, "free: missing large header");
  b->flags = kFreedMark;
  release_large_block(bb, false);
}

// ---------------------------------------------------------------------------
// Allocation.

// kLine: a line block, outside debug mode.
template <bool kLine = false>
void* alloc_block(std::uint32_t size, const KvHeapAllocInfo* info, void* parent) {
  Heap& h = g_heap;
  const ClassTable& t = h.classes;
  if (parent) {
    if (freed(basic_of(parent))) {
      error(parent, "alloc: parent was already freed");
      return nullptr;
    }
    if (basic_of(parent)->flags & kFlagDebug) check_block(parent);
  }
  if (std::uint64_t{size} + kMaxOverhead > t.largest()) {
    exception("alloc(%" PRIu32 ") failed: buddy system maximum size = %" PRIu32, size, t.largest());
    return nullptr;
  }
  const std::uint32_t c = t.class_of(size);
  const bool debug = mode_on(kModeDebug);
  char* user = !t.small(c)          ? large_alloc(c, size, debug)
               : kLine && !debug ? small_alloc<true>(c, size, false)
                                 : small_alloc<false>(c, size, debug);
  if (!user) {
    exception("%s(type %s, size %" PRIu32 ") failed", info && info->allocName ? info->allocName : "alloc",
              info && info->type ? info->type : "void*", size);
    summary_dump(2);
    return nullptr;
  }
  if (debug) {
    DebugHeader* d = debug_of(user);
    *d = DebugHeader{};
    d->guardPrefix = h.nextSerial.fetch_add(1, std::memory_order_relaxed);
    if (info) {
      d->type = info->type;
      d->allocName = info->allocName;
      d->freeName = info->freeName;
      d->file = info->file;
      d->line = info->line;
    }
    write_suffix(user, size, d->guardPrefix);
    {
      Guard g(h.debugLock);
      d->next = h.live;
      if (h.live) h.live->prev = d;
      h.live = d;
    }
    if (h.allocInit >= 0) std::memset(user, h.allocInit, size);
  }
  if (mode_on(kModeTrace)) trace_block(user, "alloc");
  if (parent) adopt_new(user, parent);
  if (debug && static_cast<int>(c) == h.printSizeIndex) log_format("%s%p", "a", user);
  return user;
}

// A new chunk of class cls (or larger) for a heap pool, its pages committed
// as blocks are cut; the caller links it in. A chunk as large as a kept
// block takes one with its pages when there is one.
PoolBuffer* new_chunk(MemoryPool* pool, std::uint32_t cls) {
  Heap& h = g_heap;
  auto* chunk = static_cast<PoolBuffer*>(alloc_block(sizeof(PoolBuffer), &kPoolBufferInfo, nullptr));
  if (!chunk) return nullptr;
  KvBuddyBlock* bb = h.classes.size[cls] >= kKeepMinSize ? take_kept_block(cls) : nullptr;
  if (!bb) bb = alloc_buddy_block(cls, true);
  if (!bb) {
    release(chunk);
    return nullptr;
  }
  {
    SlotCell& cell = h.slots[0].cell[bb->classIndex];
    Guard cg(cell.lock);
    ++cell.normalInUse;
  }
  *chunk = PoolBuffer{bb, bb->start, 0, bb->size, nullptr};
  poison(bb->start, bb->size);
  {
    Guard fg(family_lock(basic_of(pool)));
    add_held(pool, bb->size);
  }
  return chunk;
}

// Cuts step bytes from a chunk that has them, committing the pages; all but
// the gap at their end are the caller's to use. A chunk
// commits ahead of its cuts, at least kPoolCommitStep bytes or as much again
// as it has, up to its size, so that a chunk filled by small cuts costs a few
// commits instead of one a page.
BasicHeader* cut(PoolBuffer* chunk, std::uint32_t step) {
  KvBuddyBlock* bb = chunk->buddy;
  if (chunk->used + step > bb->committed) {
    const std::uint32_t page = g_heap.classes.pageSize;
    const std::uint32_t ahead = round_up(bb->committed + std::max(kPoolCommitStep, bb->committed), page);
    const std::uint32_t needed = std::min(bb->size, std::max(round_up(chunk->used + step, page), ahead));
    if (!commit_vm(bb->start + bb->committed, needed - bb->committed)) return nullptr;
    bb->committed = needed;
  }
  auto* b = reinterpret_cast<BasicHeader*>(chunk->start + chunk->used);
  unpoison(b, step - kBlockGap);
  chunk->used += step;
  return b;
}

// Cuts a block of step bytes from an arena pool's current chunk; a chunk too
// full for it gives way to a new one. The caller holds the arena's lock.
BasicHeader* arena_cut(MemoryPool* pool, std::uint32_t step) {
  const ClassTable& t = g_heap.classes;
  PoolBuffer* chunk = pool->arenaChunks;
  if (!chunk || chunk->size - chunk->used < step) {
    std::uint32_t cls = t.class_holding(step > kArenaChunk ? step : kArenaChunk);
    if (cls < t.firstLarge) cls = t.firstLarge;
    PoolBuffer* fresh = new_chunk(pool, cls);
    if (!fresh) return nullptr;
    fresh->next = chunk;
    pool->arenaChunks = chunk = fresh;
  }
  return cut(chunk, step);
}

// The class of a plain pool's next chunk for class c. The first chunks
// hold about ten blocks each; once a pool has taken kPlainChunksBeforeGrowth
// of them for a class, each further one is a class larger, up to the size of
// an arena's chunk. A pool that takes many blocks of a class takes few chunks
// for them, and its largest ones keep their pages for the next pool when it
// is released; a small pool keeps small chunks. The caller holds the pool's
// lock for the class.
std::uint32_t plain_chunk_class(MemoryPool* pool, std::uint32_t c, std::uint32_t step) {
  const ClassTable& t = g_heap.classes;
  const std::uint32_t first = std::max(t.class_holding(10ull * step), t.firstLarge);
  const std::uint32_t largest = std::max(first, t.class_holding(kArenaChunk));
  const std::uint32_t made = pool->chunksMade[c];
  if (made < 255) pool->chunksMade[c] = static_cast<std::uint8_t>(made + 1);
  const std::uint32_t grown = made < kPlainChunksBeforeGrowth ? 0 : made + 1 - kPlainChunksBeforeGrowth;
  return std::min(first + grown, largest);
}

// Carves a block of class c from a heap pool's own chunks; the caller holds
// nothing, the pool's lock for the class is taken here.
void* pool_carve(void* poolUser, std::uint32_t c) {
  const ClassTable& t = g_heap.classes;
  MemoryPool* pool = static_cast<MemoryPool*>(poolUser);
  const std::uint32_t step = carved_step(t, c);
  // An arena's one lock guards its free lists and its chunks.
  Guard g(pool->arena ? pool->arenaLock : pool->locks[c]);
  BasicHeader* b = pool->freeList[c];
  if (b && pool->unordered[c] >= kOrderRun) {
    // A run released in the order its blocks were handed out (a table's
    // rows) lies in the list as a few descending stretches, one for each
    // chunk, and comes back as it lies: walking it to order it would cost
    // more than the order gains.
    if (pool->scattered[c] >= pool->unordered[c] / kScatteredShare)
      b = order_run(b, order_extent(pool->unordered[c], pool->freeCount[c]));
    pool->unordered[c] = 0;
    pool->scattered[c] = 0;
  }
  if (b) {
    pool->freeList[c] = b->owner;
    if (pool->freeCount[c]) --pool->freeCount[c];
    if (pool->unordered[c]) --pool->unordered[c];
  } else if (pool->arena) {
    if (!(b = arena_cut(pool, step))) return nullptr;
  } else {
    PoolBuffer* chunk = pool->current[c];
    if (!chunk) {
      if (!(chunk = new_chunk(pool, plain_chunk_class(pool, c, step)))) return nullptr;
      pool->current[c] = chunk;
    }
    if (!(b = cut(chunk, step))) return nullptr;
    const std::uint32_t rest = chunk->size - chunk->used;
    if (rest < step) {
      // The chunk leaves the class: the rest serves a smaller class, or the
      // chunk retires.
      pool->current[c] = chunk->next;
      std::uint32_t d = c;
      while (d > 0 && !(carved_step(t, d - 1) < rest)) --d;
      if (d > 0) {
        Guard dg(pool->locks[d - 1]);
        chunk->next = pool->current[d - 1];
        pool->current[d - 1] = chunk;
      } else {
        chunk->next = pool->retired.load(std::memory_order_relaxed);
        while (!pool->retired.compare_exchange_weak(chunk->next, chunk, std::memory_order_release,
                                                    std::memory_order_relaxed)) {
        }
      }
    }
  }
  b->flags = c << kClassShift;
  b->reserved = 0;
  b->owner = basic_of(poolUser);
  unpoison(user_of(b), t.size[c]);
  return user_of(b);
}

// Gives a pool's chunks back; those as large as a kept block (an arena's
// and a plain pool's grown ones) are kept with their pages while the heap's
// bound for kept blocks has room.
void release_chunks(PoolBuffer* chunk) {
  while (chunk) {
    PoolBuffer* next = chunk->next;
    release_large_block(chunk->buddy, true);
    release(chunk);
    chunk = next;
  }
}

std::uint32_t block_size(void* user) {
  const std::uint32_t flags = basic_of(user)->flags;
  if (is_inner(flags)) return basic_of(user)->reserved;
  const std::uint32_t c = class_of_flags(flags);
  if ((flags & kFlagDebug) || !g_heap.classes.small(c)) return large_of(user)->currentSize;
  return g_heap.classes.size[c];
}

// Records the new size of a large or debug block that its class holds: the
// pages a large block has committed, the size, and a debug block's guard
// suffix. False when the pages could not be committed.
bool record_size(void* block, std::uint32_t flags, std::uint32_t newSize) {
  Heap& h = g_heap;
  const ClassTable& t = h.classes;
  LargeHeader* lh = large_of(block);
  if (!t.small(class_of_flags(flags))) {
    KvBuddyBlock* bb = lh->buddy;
    const std::uint32_t committed = round_up(newSize + kMaxOverhead, t.pageSize);
    if (committed > bb->committed) {
      if (!commit_vm(bb->start + bb->committed, committed - bb->committed)) return false;
    } else if (committed < bb->committed) {
      decommit_vm(bb->start + committed, bb->committed - committed);
    }
    bb->committed = committed;
  }
  if (flags & kFlagDebug) {
    Guard g(h.debugLock);
    lh->currentSize = newSize;
    write_suffix(static_cast<char*>(block), newSize, debug_of(block)->guardPrefix);
  } else {
    lh->currentSize = newSize;
  }
  return true;
}

// Entry of every public operation: initialise, and in check mode check all
// debug blocks first.
void enter_checked() {
  ensure_init();
  if (mode_on(kModeCheck)) check_all();
}

// The common case of an allocation and a release, tried before the full
// path: no debug, check or trace mode, a small block without parent or
// family, and the calling thread's cache serving the slot the thread still
// holds. Each does exactly what the full path would do in that case; any
// other case answers null or false and takes the full path.
bool plain_mode() {
  return (g_heap.mode.load(std::memory_order_relaxed) & (kModeDebug | kModeCheck | kModeTrace)) == 0;
}

template <bool kLine>
char* cached_alloc(std::uint32_t size) {
  Heap& h = g_heap;
  ThreadCache* tc = t_cache;
  if (!tc || size > kLookupLimit || !plain_mode()) return nullptr;
  const std::uint32_t c = h.classes.lookup[(size + 3) / 4];
  const std::uint32_t slot = t_slotHint;
  if (c > h.perThreadLimit || tc->slot != slot || slot > h.maxSlot ||
      h.slotTable[slot].thread.load(std::memory_order_relaxed) != t_thread)
    return nullptr;
  const std::uint32_t x = kLine ? line_cell(c) : c;
  BasicHeader* b = tc->list[x];
  if (!b) return nullptr;
  // The request that refreshes the thread's stamp takes the full path, whose
  // thread_slot does it; this one then needs no call.
  const std::uint32_t until = t_untilRefresh;
  if (until <= 1 || until > kStampRefresh) return nullptr;
  t_untilRefresh = until - 1;
  tc->list[x] = b->owner;
  tc->count[x].store(tc->count[x].load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
  char* user = user_of(b);
  unpoison(user, h.classes.size[c]);
  b->flags = slot | (c << kClassShift) | kFlagChild | (kLine ? kFlagLine : 0);
  b->reserved = 0;
  b->owner = nullptr;
  *child_of(user) = ChildHeader{nullptr, nullptr};
  return user;
}

bool cached_release(void* user) {
  Heap& h = g_heap;
  ThreadCache* tc = t_cache;
  if (!tc || !plain_mode()) return false;
  BasicHeader* b = basic_of(user);
  const std::uint32_t flags = b->flags;
  // A released block's mark has every one of these bits set.
  if ((flags & (kFlagChild | kFlagLarge | kFlagDebug | kFlagPool)) != kFlagChild) return false;
  const std::uint32_t c = class_of_flags(flags);
  const std::uint32_t slot = flags & kSlotMask;
  if (c > h.perThreadLimit || b->owner || child_of(user)->next || tc->slot != slot || slot != t_slotHint ||
      !t_thread || h.slotTable[slot].thread.load(std::memory_order_relaxed) != t_thread)
    return false;
  const std::uint32_t x = cell_of_flags(flags);
  const std::uint32_t n = tc->count[x].load(std::memory_order_relaxed);
  if (n >= tc->limit[x]) return false;  // the full path gives half of them back first
  poison_released(user, h.classes.size[c]);
  b->flags = kFreedMark;
  b->owner = tc->list[x];
  tc->list[x] = b;
  tc->count[x].store(n + 1, std::memory_order_relaxed);
  return true;
}

// Exit of the allocating operations: a low-memory warning raised while heap
// locks were held gets its summary and hook call here.
[[gnu::noinline]] void* flushed(void* result) {
  flush_low_memory_warning();
  return result;
}

void* leave(void* result) {
  return g_heap.lowMemoryDumpPending.load(std::memory_order_relaxed) ? flushed(result) : result;
}

// KvHeap_resizeInPlace in every case.
[[gnu::noinline]] void* resize_in_place(void* block, std::uint32_t newSize, std::uint32_t* oldSize) {
  if (oldSize) *oldSize = 0;
  if (!block) return nullptr;
  enter_checked();
  const ClassTable& t = g_heap.classes;
  const std::uint32_t flags = basic_of(block)->flags;
  if (flags == kFreedMark) {
    error(block, "resizeInPlace: block was previously freed");
    return nullptr;
  }
  const std::uint32_t c = class_of_flags(flags);
  if (!(flags & (kFlagLarge | kFlagInner))) {
    // A small block: its size is its class's, and nothing is recorded.
    if (oldSize) *oldSize = t.size[c];
    return newSize >= t.range_min(c) && newSize <= t.size[c] ? block : nullptr;
  }
  if (is_inner(flags)) {
    const std::uint32_t room = basic_of(block)->reserved;
    if (oldSize) *oldSize = room;
    return newSize <= room ? block : nullptr;
  }
  if (oldSize) *oldSize = large_of(block)->currentSize;
  if (newSize < t.range_min(c) || newSize > t.range_max(c)) return nullptr;
  return leave(record_size(block, flags, newSize) ? block : nullptr);
}

// The full paths of an allocation and a release, kept out of the public
// functions so that their short paths save no registers.
[[gnu::noinline]] void* full_alloc(std::uint32_t size, const KvHeapAllocInfo* info, void* parent) {
  enter_checked();
  return leave(alloc_block(size, info, parent));
}
[[gnu::noinline]] void* full_alloc_lines(std::uint32_t size) {
  enter_checked();
  return leave(alloc_block<true>(size, &kMallocInfo, nullptr));
}

[[gnu::noinline]] void full_free(void* block) {
  enter_checked();
  release(block);
}

}  // namespace

void init_once() {
  Heap& h = g_heap;
  Guard g(h.initLock);
  if (h.initialized.load(std::memory_order_relaxed)) return;
  read_settings_and_start();
  h.initialized.store(true, std::memory_order_release);
}

}  // namespace kvheap

using namespace kvheap;

extern "C" {

void KvHeap_init(void) { ensure_init(); }

void* KvHeap_alloc(std::uint32_t size, const KvHeapAllocInfo* info, void* parent) {
  if (!parent) {
    if (char* user = cached_alloc<false>(size)) return leave(user);
  }
  return full_alloc(size, info, parent);
}

void* KvHeap__alloc(std::uint32_t size, const char* type, const char* allocName, const char* freeName,
                    const char* file, std::uint32_t line, void* parent) {
  const KvHeapAllocInfo info{type, allocName, freeName, file, line};
  return KvHeap_alloc(size, &info, parent);
}

void* KvHeap_malloc(std::uint32_t size) { return KvHeap_alloc(size, &kMallocInfo, nullptr); }

void* KvHeap_mallocLines(std::uint32_t size) {
  if (char* user = cached_alloc<true>(size)) return leave(user);
  return full_alloc_lines(size);
}

void* KvHeap_calloc(std::uint32_t count, std::uint32_t size) {
  const std::uint64_t total = std::uint64_t{count} * size;
  if (total > 0xFFFFFFFFu) {
    ensure_init();
    return nullptr;
  }
  void* p = KvHeap_alloc(static_cast<std::uint32_t>(total), &kCallocInfo, nullptr);
  if (p) std::memset(p, 0, total);
  return p;
}

void KvHeap_free(void* block) {
  if (!block || cached_release(block)) return;
  full_free(block);
}

void KvHeap_adopt(void* child, void* parent) {
  enter_checked();
  adopt(child, parent);
}

void* KvHeap_parent(void* block) {
  if (!block) return nullptr;
  enter_checked();
  BasicHeader* b = basic_of(block);
  if (freed(b)) {
    error(block, "parent: block was previously freed");
    return nullptr;
  }
  return b->owner ? user_of(b->owner) : nullptr;
}

void KvHeap_freeIfParent(void* block) {
  if (!block) return;
  enter_checked();
  if (!basic_of(block)->owner) release(block);
}

std::uint32_t KvHeap_size(void* block) {
  if (!block) return 0;
  enter_checked();
  if (block != g_heap.underReport.load(std::memory_order_relaxed) && freed(basic_of(block))) {
    error(block, "size: block was previously freed");
    return 0;
  }
  return block_size(block);
}

void KvHeap_sizeEx(void* block, std::uint32_t* size, std::uint32_t* minSize, std::uint32_t* maxSize) {
  std::uint32_t s = 0, lo = 0, hi = 0;
  if (block) {
    s = KvHeap_size(block);
    const std::uint32_t flags = basic_of(block)->flags;
    const std::uint32_t c = class_of_flags(flags);
    // An inner block keeps its place for any size it holds.
    lo = is_inner(flags) ? 0 : g_heap.classes.range_min(c);
    hi = is_inner(flags) ? s : g_heap.classes.range_max(c);
  }
  if (size) *size = s;
  if (minSize) *minSize = lo;
  if (maxSize) *maxSize = hi;
}

void* KvHeap_resize(void* block, std::uint32_t oldSize, std::uint32_t newSize, std::uint32_t minSize,
                    std::uint32_t maxSize) {
  (void)oldSize;
  enter_checked();
  if (!block) {
    error(nullptr, "resize: block is NULL");
    return nullptr;
  }
  Heap& h = g_heap;
  const ClassTable& t = h.classes;
  BasicHeader* b = basic_of(block);
  if (freed(b)) {
    error(block, "resize: block was previously freed");
    return nullptr;
  }
  const std::uint32_t c = class_of_flags(b->flags);
  if (newSize < minSize) {
    error(block, "resize: new size is less than minimum size");
    return nullptr;
  }
  if (b->flags & kFlagInner) {
    if (newSize <= maxSize && newSize <= b->reserved) return block;
    error(block, "resize: new size is greater than maximum size");
    return nullptr;
  }
  // The block's own class bounds the size whatever the caller passes.
  if (newSize > maxSize || newSize > t.range_max(c)) {
    error(block, "resize: new size is greater than maximum size");
    return nullptr;
  }
  if (!(b->flags & kFlagLarge)) return block;
  return leave(record_size(block, b->flags, newSize) ? block : nullptr);
}

void* KvHeap_resizeInPlace(void* block, std::uint32_t newSize, std::uint32_t* oldSize) {
  // A small block outside check mode, the common case: its size is its
  // class's and nothing is recorded. A released block's mark has the large
  // flag set and takes the full path, which reports it.
  static_assert((kFreedMark & kFlagLarge) != 0);
  if (block && g_heap.initialized.load(std::memory_order_acquire) && !mode_on(kModeCheck)) {
    const std::uint32_t flags = basic_of(block)->flags;
    if (!(flags & (kFlagLarge | kFlagInner))) {
      const ClassTable& t = g_heap.classes;
      const std::uint32_t c = class_of_flags(flags);
      if (oldSize) *oldSize = t.size[c];
      return newSize <= t.size[c] && (c == 0 || newSize > t.size[c - 1]) ? block : nullptr;
    }
  }
  return resize_in_place(block, newSize, oldSize);
}

void* KvHeap_realloc(void* block, std::uint32_t size) {
  if (!block) return KvHeap_alloc(size, &kReallocInfo, nullptr);
  std::uint32_t current = 0, lo = 0, hi = 0;
  KvHeap_sizeEx(block, &current, &lo, &hi);
  if (size >= lo && size <= hi) return KvHeap_resize(block, current, size, lo, hi);
  void* moved = KvHeap_alloc(size, &kReallocInfo, KvHeap_parent(block));
  if (!moved) return nullptr;
  std::memcpy(moved, block, current < size ? current : size);
  KvHeap_free(block);
  return moved;
}

void* KvHeap_allocPool(void* userValue) {
  enter_checked();
  void* user = alloc_block(sizeof(MemoryPool), &kPoolInfo, nullptr);
  if (!user) return leave(nullptr);
  auto* pool = new (user) MemoryPool{};
  pool->userValue = userValue;
  basic_of(user)->flags |= kFlagPool;
  return leave(user);
}

void* KvHeap_allocFromPool(std::uint32_t size, const KvHeapAllocInfo* info, void* pool) {
  enter_checked();
  if (!pool) {
    error(nullptr, "allocFromPool: pool is NULL");
    return nullptr;
  }
  Heap& h = g_heap;
  const ClassTable& t = h.classes;
  BasicHeader* pb = basic_of(pool);
  if (freed(pb)) {
    error(pool, "allocFromPool: pool was previously freed");
    return nullptr;
  }
  if (!is_pool(pb)) {
    error(pool, "allocFromPool: block is not a memory pool");
    return nullptr;
  }
  if (size > t.largest()) {
    exception("allocPerm(%" PRIu32 ") failed: buddy system maximum size = %" PRIu32, size, t.largest());
    return nullptr;
  }
  const std::uint32_t c = t.class_of(size);
  auto* record = static_cast<MemoryPool*>(pool);
  if (!mode_on(kModeDebug) && t.small(c) &&
      (record->arena || record->held.load(std::memory_order_relaxed) >= h.poolThreshold)) {
    void* user = pool_carve(pool, c);
    if (!user) {
      exception("allocFromPool %s(type %s, size %" PRIu32 ") failed",
                info && info->allocName ? info->allocName : "alloc", info && info->type ? info->type : "void*",
                size);
      summary_dump(2);
      return leave(nullptr);
    }
    if (mode_on(kModeTrace)) trace_block(user, "allocFromPool");
    return leave(user);
  }
  return leave(alloc_block(size, info, pool));
}

void KvHeap_freePool(void* pool) {
  enter_checked();
  if (!pool) return error(nullptr, "freePool: pool is NULL");
  BasicHeader* pb = basic_of(pool);
  if (freed(pb)) return error(pool, "free: block was previously freed");
  if (!is_pool(pb)) return error(pool, "freePool: block is not a memory pool");
  auto* record = static_cast<MemoryPool*>(pool);
  for (std::uint32_t c = 0; c < kMaxSmallClasses; ++c) {
    PoolBuffer* chunk = record->current[c];
    record->current[c] = nullptr;
    record->freeList[c] = nullptr;
    record->unordered[c] = 0;
    record->scattered[c] = 0;
    record->freeCount[c] = 0;
    release_chunks(chunk);
  }
  release_chunks(record->retired.exchange(nullptr));
  release_chunks(record->arenaChunks);
  record->arenaChunks = nullptr;
  release(pool);
}

std::uint32_t KvHeap_setPoolArena(void* pool) {
  enter_checked();
  if (!pool) {
    error(nullptr, "setPoolArena: pool is NULL");
    return 0;
  }
  BasicHeader* pb = basic_of(pool);
  if (freed(pb) || !is_pool(pb)) {
    error(pool, freed(pb) ? "setPoolArena: pool was previously freed" : "setPoolArena: block is not a memory pool");
    return 0;
  }
  auto* record = static_cast<MemoryPool*>(pool);
  // The locks of the free lists change with the form: only a pool that has
  // carved nothing yet may take it.
  if (record->retired.load(std::memory_order_relaxed)) return 0;
  for (PoolBuffer* chunk : record->current) {
    if (chunk) return 0;
  }
  record->arena = true;
  return 1;
}

void* KvHeap_allocHost(std::uint32_t bytes, void* pool) {
  enter_checked();
  BasicHeader* pb = pool ? basic_of(pool) : nullptr;
  if (!pb || freed(pb) || !is_pool(pb)) {
    error(pool, !pb ? "allocHost: pool is NULL" : freed(pb) ? "allocHost: pool was previously freed"
                                                           : "allocHost: block is not a memory pool");
    return nullptr;
  }
  auto* record = static_cast<MemoryPool*>(pool);
  if (!record->arena || mode_on(kModeDebug) || bytes == 0 || bytes > kMaxHost) return nullptr;
  const std::uint32_t size = round_up(bytes, kUserAlign);
  BasicHeader* b = nullptr;
  {
    Guard g(record->arenaLock);
    b = arena_cut(record, kCarvedPrefix + size + kBlockGap);
  }
  if (!b) {
    exception("allocHost(size %" PRIu32 ") failed", bytes);
    summary_dump(2);
    return leave(nullptr);
  }
  // The host is an inner block of its chunk: sized, and released with the pool.
  b->flags = kFlagInner;
  b->reserved = size;
  b->owner = pb;
  poison(user_of(b), size);  // until its inner blocks are placed
  if (mode_on(kModeTrace)) trace_block(user_of(b), "allocHost");
  return leave(user_of(b));
}

std::uint32_t KvHeap_poolSize(void* pool) {
  ensure_init();
  if (!pool) {
    error(nullptr, "poolSize: pool is NULL");
    return 0;
  }
  return static_cast<MemoryPool*>(pool)->held.load(std::memory_order_relaxed);
}

void* KvHeap_userData(void* pool) {
  ensure_init();
  if (!pool) {
    error(nullptr, "userData: pool is NULL");
    return nullptr;
  }
  return static_cast<MemoryPool*>(pool)->userValue;
}

std::uint64_t KvHeap_totalSizeVM(void) {
  ensure_init();
  Guard g(g_heap.statsLock);
  return g_heap.reservedBytes;
}

std::uint32_t KvHeap_checkOn(void) {
  ensure_init();
  g_heap.mode.fetch_or(kModeCheck);
  return kModeCheck;
}
std::uint32_t KvHeap_checkOff(void) {
  ensure_init();
  g_heap.mode.fetch_and(~kModeCheck);
  return kModeCheck;
}
std::uint32_t KvHeap_debugOn(void) {
  ensure_init();
  g_heap.mode.fetch_or(kModeDebug);
  return kModeDebug;
}
std::uint32_t KvHeap_debugOff(void) {
  ensure_init();
  g_heap.mode.fetch_and(~kModeDebug);
  return kModeDebug;
}
std::uint32_t KvHeap_traceOn(void) {
  ensure_init();
  g_heap.mode.fetch_or(kModeTrace);
  return kModeTrace;
}
std::uint32_t KvHeap_traceOff(void) {
  ensure_init();
  g_heap.mode.fetch_and(~kModeTrace);
  return kModeTrace;
}
std::uint32_t KvHeap_setCheckInterval(std::uint32_t n) {
  ensure_init();
  g_heap.checkInterval.store(n, std::memory_order_relaxed);
  return n;
}
std::uint32_t KvHeap_showFullPath(std::uint32_t flag) {
  ensure_init();
  if (flag)
    g_heap.mode.fetch_or(kModeFullPath);
  else
    g_heap.mode.fetch_and(~kModeFullPath);
  return flag;
}
std::uint32_t KvHeap_showBufferMaximumBytes(std::uint32_t n) {
  ensure_init();
  g_heap.reportBytes.store(n, std::memory_order_relaxed);
  return n;
}

}  // extern "C"
