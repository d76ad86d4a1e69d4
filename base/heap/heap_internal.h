#pragma once
// Internals of the heap: block layout, the size-class table, the process-wide
// state and the helpers the heap's source files share. Tests include it to
// check layout, classes and counters; nothing outside base/heap uses it.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "base/heap/kvheap.h"
#include "base/heap/kvheap_asan.h"

namespace kvheap {

// ---------------------------------------------------------------------------
// Under AddressSanitizer (kvheap_asan.h) a chunk's room not yet cut and the
// gap after each block cut from it are poisoned, and a released block until
// the heap hands it out again.

inline void poison(const void* p, std::size_t n) { KvHeap_poison(p, n); }
inline void unpoison(const void* p, std::size_t n) { KvHeap_unpoison(p, n); }
#if defined(KV_HEAP_ASAN)
#define KV_HEAP_POISON_RELEASED 1
inline void poison_released(const void* p, std::size_t n) { KvHeap_poison(p, n); }
#else
inline void poison_released(const void*, std::size_t) {}
#endif
constexpr std::uint32_t kBlockGap = kKvHeapBlockGap;
static_assert(kBlockGap % 8 == 0, "a gap is whole shadow granules");

// ---------------------------------------------------------------------------
// Spin lock: a 32-bit word taken by atomic exchange.

class SpinLock {
 public:
  void lock() {
    if (word_.exchange(1, std::memory_order_acquire) != 0) lock_contended();
  }
  void unlock() { word_.store(0, std::memory_order_release); }
  void clear() { word_.store(0, std::memory_order_relaxed); }

 private:
  void lock_contended();
  std::atomic<std::uint32_t> word_{0};
};

class Guard {
 public:
  explicit Guard(SpinLock& l) : lock_(l) { lock_.lock(); }
  ~Guard() { lock_.unlock(); }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;

 private:
  SpinLock& lock_;
};

// ---------------------------------------------------------------------------
// Block layout. From the lowest address: debug header (debug blocks), large
// header (large and debug blocks), child header (all but pool-carved blocks),
// basic header (every block), then the user data; a debug block is followed by
// its guard suffix. Words that hold an address are pointer-sized.

struct KvBuddyBlock;

constexpr std::uint32_t kSlotMask = 0xFFu;
constexpr std::uint32_t kClassShift = 8;
constexpr std::uint32_t kClassMask = 0xFF00u;
constexpr std::uint32_t kFlagLine = 1u << 26;
constexpr std::uint32_t kFlagInner = 1u << 27;
constexpr std::uint32_t kFlagChild = 1u << 28;
constexpr std::uint32_t kFlagLarge = 1u << 29;
constexpr std::uint32_t kFlagDebug = 1u << 30;
constexpr std::uint32_t kFlagPool = 1u << 31;
constexpr std::uint32_t kFreedMark = 0xFFBBFFBBu;

struct BasicHeader {
  std::uint32_t flags;
  std::uint32_t reserved;  // an inner block's size
  BasicHeader* owner;  // family root, the pool of a carved or inner block, or the next free block
};

struct ChildHeader {
  BasicHeader* prev;
  BasicHeader* next;
};

struct LargeHeader {
  KvBuddyBlock* buddy;  // null for a small debug block
  std::uint32_t currentSize;
  std::uint32_t maximumSize;
};

struct DebugHeader {
  std::uint32_t guardPrefix;  // serial number, repeated twice in the suffix
  std::uint32_t line;
  const char* type;
  const char* allocName;
  const char* freeName;
  const char* file;
  DebugHeader* prev;  // live debug blocks
  DebugHeader* next;
};

constexpr std::uint32_t kCarvedPrefix = sizeof(BasicHeader);
constexpr std::uint32_t kSmallPrefix = kCarvedPrefix + sizeof(ChildHeader);
constexpr std::uint32_t kLargePrefix = kSmallPrefix + sizeof(LargeHeader);
constexpr std::uint32_t kDebugPrefix = kLargePrefix + sizeof(DebugHeader);
constexpr std::uint32_t kGuardSuffix = 2 * sizeof(std::uint32_t);
// The largest header and guard overhead of a block: what a large block keeps
// free of its class size so that it can take either form.
constexpr std::uint32_t kMaxOverhead = kDebugPrefix + kGuardSuffix;
constexpr std::uint32_t kUserAlign = 8;

static_assert(kCarvedPrefix % kUserAlign == 0 && kSmallPrefix % kUserAlign == 0 && kLargePrefix % kUserAlign == 0 &&
              kDebugPrefix % kUserAlign == 0);

inline char* user_of(BasicHeader* b) { return reinterpret_cast<char*>(b) + sizeof(BasicHeader); }
inline BasicHeader* basic_of(const void* user) {
  return reinterpret_cast<BasicHeader*>(const_cast<char*>(static_cast<const char*>(user)) - kCarvedPrefix);
}
inline ChildHeader* child_of(const void* user) {
  return reinterpret_cast<ChildHeader*>(const_cast<char*>(static_cast<const char*>(user)) - kSmallPrefix);
}
inline LargeHeader* large_of(const void* user) {
  return reinterpret_cast<LargeHeader*>(const_cast<char*>(static_cast<const char*>(user)) - kLargePrefix);
}
inline DebugHeader* debug_of(const void* user) {
  return reinterpret_cast<DebugHeader*>(const_cast<char*>(static_cast<const char*>(user)) - kDebugPrefix);
}
inline char* user_of(DebugHeader* d) { return reinterpret_cast<char*>(d) + kDebugPrefix; }

inline std::uint32_t class_of_flags(std::uint32_t flags) { return (flags & kClassMask) >> kClassShift; }
// An inner block (kvheap_arena.h): a basic header inside a host block of an
// arena pool, its size in the reserved word; released, it marks itself only.
inline bool is_inner(std::uint32_t flags) { return flags != kFreedMark && (flags & kFlagInner); }
inline std::uint32_t round_up(std::uint32_t n, std::uint32_t to) { return (n + to - 1) / to * to; }

// ---------------------------------------------------------------------------
// Size classes.

constexpr std::uint32_t kMaxClasses = 64;
constexpr std::uint32_t kMaxSmallClasses = 31;  // a heap pool keeps 31 per-class slots
constexpr std::uint32_t kSlots = 32;
// The cells of a slot row and the lists of a thread cache: one for each
// class, then one for the line blocks of each small class.
constexpr std::uint32_t kCells = kMaxClasses + kMaxSmallClasses;
inline std::uint32_t line_cell(std::uint32_t c) { return kMaxClasses + c; }
// The cell of a small block's flags: its class's, or its class's line cell.
// The line flag shifted onto the line cells' offset: no branch on the
// release path of every block.
static_assert(kFlagLine >> 20 == kMaxClasses);
inline std::uint32_t cell_of_flags(std::uint32_t flags) {
  return ((flags & kClassMask) >> kClassShift) + ((flags >> 20) & kMaxClasses);
}
constexpr std::uint64_t kClassTableEnd = 2000000000u;
// Requests up to this size find their class in a table by 4-byte steps (every
// class boundary below two pages is a multiple of 4).
constexpr std::uint32_t kLookupLimit = 8192;

struct ClassTable {
  std::uint32_t count = 0;
  std::uint32_t size[kMaxClasses] = {};
  std::uint32_t pageSize = 0;
  std::uint32_t largeThreshold = 0;  // 2P: classes below are small
  std::uint32_t firstLarge = 0;      // index of the class of size 2P
  std::uint32_t splitLimit = 0;      // 5P: buddy blocks this large have children
  std::uint8_t lookup[kLookupLimit / 4 + 1] = {};

  std::uint32_t largest() const { return size[count - 1]; }
  bool small(std::uint32_t c) const { return c < firstLarge; }
  // Bytes of a class the user may have.
  std::uint32_t usable(std::uint32_t c) const { return small(c) ? size[c] : size[c] - kMaxOverhead; }
  // Smallest and largest request that falls in a class.
  std::uint32_t range_min(std::uint32_t c) const { return c == 0 ? 0 : usable(c - 1) + 1; }
  std::uint32_t range_max(std::uint32_t c) const { return usable(c); }
  // The class of a request, or count when no class is large enough.
  std::uint32_t class_of(std::uint64_t n) const {
    return n <= kLookupLimit ? lookup[(n + 3) / 4] : class_of_rule(n);
  }
  std::uint32_t class_of_rule(std::uint64_t n) const;
  // The smallest class at least n bytes large, or count.
  std::uint32_t class_holding(std::uint64_t n) const;
};

// Builds the table for a page size; false when the page size would give more
// small classes than a heap pool can keep.
bool build_class_table(std::uint32_t pageSize, ClassTable& table);

// Bytes a small block of class c takes in a chunk, headers and the gap
// after it included.
inline std::uint32_t small_step(const ClassTable& t, std::uint32_t c, bool debug) {
  return round_up(t.size[c] + (debug ? kMaxOverhead : kSmallPrefix), kUserAlign) + kBlockGap;
}
inline std::uint32_t carved_step(const ClassTable& t, std::uint32_t c) {
  return round_up(t.size[c] + kCarvedPrefix, kUserAlign) + kBlockGap;
}

// Line blocks (KvHeap_mallocLines): small blocks whose user data start a
// 64-byte cache line, their headers in the end of the line before, cut in
// whole lines from chunks of their own. The bytes between a block's end and
// the next block's header are padding, poisoned like a gap. A line block of
// class c lives in the lists of cell kMaxClasses + c (line_cell), apart
// from the class's other blocks, and carries kFlagLine.
constexpr std::uint32_t kLineSize = 64;
inline std::uint32_t line_step(const ClassTable& t, std::uint32_t c) {
  return round_up(t.size[c] + kSmallPrefix + kBlockGap, kLineSize);
}

// ---------------------------------------------------------------------------
// Buddy blocks, allocated with the C allocator, never from the heap itself.

struct KvBuddyBlock {
  std::uint32_t inUse;
  std::uint32_t size;
  std::uint32_t committed;
  std::uint32_t classIndex;
  char* start;
  KvBuddyBlock* buddy;
  KvBuddyBlock* parent;
  KvBuddyBlock* left;   // class one lower, at the block's start
  KvBuddyBlock* right;  // class two lower, after the left child
  KvBuddyBlock* prev;   // free list of the class
  KvBuddyBlock* next;
  bool listed;          // in the free list of its class
  KvBuddyBlock* nextRoot;  // every region's top blocks, so that each descriptor stays reachable
};

// ---------------------------------------------------------------------------
// Heap pools.

struct PoolBuffer {
  KvBuddyBlock* buddy;
  char* start;
  std::uint32_t used;
  std::uint32_t size;
  PoolBuffer* next;  // in whatever list holds the chunk
};

struct MemoryPool {
  std::atomic<std::uint32_t> held;
  std::uint32_t reserved;
  void* userValue;
  std::atomic<PoolBuffer*> retired;
  PoolBuffer* current[kMaxSmallClasses];
  BasicHeader* freeList[kMaxSmallClasses];
  // The length of each free list, how many of its blocks were released since
  // it was last put in order, and how many of those went ahead of a block
  // that lies above them (see order_run() in heap.cpp).
  std::uint32_t freeCount[kMaxSmallClasses];
  std::uint32_t unordered[kMaxSmallClasses];
  std::uint32_t scattered[kMaxSmallClasses];
  // Chunks made for each class so far (up to 255).
  std::uint8_t chunksMade[kMaxSmallClasses];
  SpinLock locks[kMaxSmallClasses];
  // An arena pool carves its small blocks from its first request on, every
  // class from one run of chunks (the current chunk first); released blocks
  // still go to the free list of their class.
  bool arena;
  SpinLock arenaLock;
  PoolBuffer* arenaChunks;
};

// ---------------------------------------------------------------------------
// Process-wide state.

constexpr std::uint32_t kModeDebug = 1;
constexpr std::uint32_t kModeCheck = 2;
constexpr std::uint32_t kModeTrace = 4;
constexpr std::uint32_t kModeFullPath = 16;
constexpr std::uint32_t kModeGuard = 32;

struct SlotCell {
  SpinLock lock;
  std::uint32_t normalFree = 0;
  std::uint32_t normalInUse = 0;
  std::uint32_t debugFree = 0;
  std::uint32_t debugInUse = 0;
  BasicHeader* normalList = nullptr;
  BasicHeader* debugList = nullptr;
  std::uint32_t normalUnordered = 0;  // blocks released to normalList since it was last put in order
};

struct alignas(64) SlotRow {
  SlotCell cell[kCells];
};

struct alignas(64) SlotEntry {
  std::atomic<std::uint32_t> thread{0};
  std::atomic<std::int32_t> stamp{0};
};

// A thread's cache of released small blocks of its slot: handed out again by
// that thread without the cell's lock. The cell still counts a cached block
// as in use; class_counts moves it to the free column. Written on every
// request of its thread, it has cache lines of its own.
struct alignas(64) ThreadCache {
  std::uint32_t slot = kSlots;  // the slot of every cached block; kSlots while none is held
  BasicHeader* list[kCells] = {};  // by cell (line blocks after the classes)
  std::atomic<std::uint32_t> count[kCells] = {};  // written by the owner only
  std::uint8_t limit[kCells] = {};                 // of each cell, set when the cache is made
  ThreadCache* prev = nullptr;
  ThreadCache* next = nullptr;
};

// The chunk a thread slot carves its small blocks from: each slot has its
// own, so that blocks of different threads share no cache line.
struct CarveChunk {
  char* start = nullptr;
  std::uint32_t used = 0;
  std::uint32_t size = 0;
  std::uint32_t cls = 0;
};

struct Heap {
  std::atomic<bool> initialized{false};
  SpinLock initLock;

  // Settings.
  std::uint64_t firstRegion = 0;
  std::uint64_t poolThreshold = 0;
  std::uint64_t memLowThreshold = 0;
  std::uint64_t memLowWarned = 0;
  std::uint32_t maxSlot = 0;
  std::uint32_t perThreadLimit = 0;  // highest class served from per-thread slots
  int allocInit = -1;
  int freeFill = -1;
  int printSizeIndex = -1;
  bool poolCheck = false;
  bool resetBuddy = false;
  std::atomic<std::uint32_t> mode{0};
  std::atomic<std::uint32_t> checkInterval{1};
  std::atomic<std::uint32_t> reportBytes{200};

  ClassTable classes;

  // Buddy system (buddy lock).
  SpinLock buddyLock;
  KvBuddyBlock* freeBuddies[kMaxClasses] = {};
  std::uint32_t freeBuddyCount[kMaxClasses] = {};
  KvBuddyBlock* roots = nullptr;
  // Released large blocks kept committed for the next request of their class
  // (newest first, chained through next), and their committed bytes.
  KvBuddyBlock* keptBlocks[kMaxClasses] = {};
  std::uint32_t keptCount[kMaxClasses] = {};
  std::uint64_t keptBytes = 0;
  std::uint64_t wasteBytes = 0;
  std::uint32_t wasteCount = 0;

  // Per class and thread slot.
  SlotRow slots[kSlots];
  SlotEntry slotTable[kSlots];
  std::int64_t stampOrigin = 0;  // steady-clock milliseconds when the heap started

  // The current small-block chunk of each thread slot, and the counts of
  // all chunks (chunk lock).
  alignas(64) SpinLock chunkLock;
  CarveChunk carveChunks[kSlots];
  CarveChunk lineChunks[kSlots];  // line blocks' chunks, cut in whole lines
  std::uint64_t chunkCount = 0;
  std::uint64_t unusedChunkBytes = 0;
  std::uint64_t carvedBytes = 0;

  // Statistics lock: reserved and committed bytes.
  SpinLock statsLock;
  std::uint64_t reservedBytes = 0;
  std::uint64_t committedBytes = 0;

  // Live debug blocks (debug-list lock, which also guards guard-suffix rewrites
  // and the permanent byte count).
  SpinLock debugLock;
  DebugHeader* live = nullptr;
  std::uint64_t permanentBytes = 0;
  std::atomic<std::uint32_t> nextSerial{0x12345678u};
  std::atomic<std::uint32_t> checkCounter{0};
  std::atomic<const void*> underReport{nullptr};

  SpinLock familyLocks[16];

  // Every thread's cache (cache lock).
  SpinLock cacheLock;
  ThreadCache* caches = nullptr;

  // Log.
  SpinLock logLock;
  std::FILE* logFile = nullptr;
  KvHeapLogCallback logCallback = nullptr;
  void (*dumpHook)(int) = nullptr;
  std::atomic<bool> lowMemoryDumpPending{false};
};

extern Heap g_heap;

void init_once();
inline void ensure_init() {
  if (!g_heap.initialized.load(std::memory_order_acquire)) init_once();
}
inline bool mode_on(std::uint32_t bit) { return (g_heap.mode.load(std::memory_order_relaxed) & bit) != 0; }

// Settings (heap_classes.cpp).
bool setting_true(const char* name);
bool setting_size(const char* name, std::uint64_t& value);
bool setting_int(const char* name, long long& value);

// Virtual memory and the buddy system (heap_buddy.cpp).
char* alloc_vm(std::uint64_t bytes);
bool commit_vm(void* address, std::uint32_t bytes);
void decommit_vm(void* address, std::uint32_t bytes);
void init_buddy_system(char* region, std::uint64_t bytes);
KvBuddyBlock* alloc_buddy_block(std::uint32_t c, bool acceptLarger);
// Gives a buddy block back; counted blocks lower the in-use count of their class.
void free_buddy_block(KvBuddyBlock* b, bool counted);
// Released large blocks of at least kKeepMinSize bytes are kept committed, up
// to kKeptBytesLimit committed bytes in all, so that the next request of their
// class takes its pages without committing and faulting them in again. Kept
// blocks go back to the buddy system before the heap reserves another region.
// Of each smaller large class (8 KB to 84 KB with 4 KB pages) the last
// kKeepSmallCount released blocks are kept too: a message buffer or a row
// made and released again and again would otherwise commit, fault in and
// decommit its pages each time, every decommit a flush of the other
// processors' address caches.
constexpr std::uint32_t kKeepMinSize = 128u * 1024;
constexpr std::uint32_t kKeepSmallCount = 8;
constexpr std::uint64_t kKeptBytesLimit = 32ull * 1024 * 1024;
// A kept block handed out for a request a little smaller than the last one
// keeps up to kKeptSurplus bytes of pages past it: blocks of one class taken
// in turn for sizes a few pages apart (a message's buffer, its value read
// out) would otherwise give those pages back and fault them in again at
// every request.
constexpr std::uint32_t kKeptSurplus = 64u * 1024;
// A kept block of class c with its pages (marked in use), or null.
KvBuddyBlock* take_kept_block(std::uint32_t c);
// The chunks of arena pools are as large as the smallest kept block: a pool
// read and released again and again takes the pages the last one left. A
// plain pool's chunks of a class grow to that size once it has taken
// kPlainChunksBeforeGrowth of them (see plain_chunk_class()).
constexpr std::uint32_t kArenaChunk = kKeepMinSize;
constexpr std::uint32_t kPlainChunksBeforeGrowth = 8;

// A pool chunk commits its pages ahead of its cuts in steps of at least this
// many bytes (see cut()).
constexpr std::uint32_t kPoolCommitStep = 64u * 1024;

// Gives back the block of a released large block or pool chunk (chunk): kept
// when it is large enough (a large block of a smaller class also while its
// class keeps fewer than kKeepSmallCount) and the bound has room, otherwise
// to the buddy system. Its class's in-use count is lowered.
void release_large_block(KvBuddyBlock* b, bool chunk);
// Decommits the kept blocks of kKeepMinSize or more (with smaller, every kept
// block) and gives them back to the buddy system; false when none was kept.
// The few blocks of each smaller class stay while the heap can reserve
// regions: released with the others they would leave a workload run again
// with more kept than the run before.
bool release_kept_blocks(bool smaller);

// Log, reports and checks (heap_report.cpp).
void log_line(const char* line);
void log_format(const char* format, ...) __attribute__((format(printf, 1, 2)));
void trace_block(const void* user, const char* text);
void exception(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A heap error about a block (or none): banner, message, failure report, end.
// Returns only for a report nested inside another report.
void error(const void* block, const char* format, ...) __attribute__((format(printf, 2, 3)));
void check_block(const void* user);
void check_all();
void lock_all();
void unlock_all();
void summary_dump(int mode);
void flush_low_memory_warning();

// Counters for tests: blocks and bytes of one class summed over all slots
// (blocks in thread caches counted free). The normal counts include the
// class's line blocks, which lineFree and lineInUse count again.
struct ClassCounts {
  std::uint32_t normalFree, normalInUse, debugFree, debugInUse, freeBuddies, lineFree, lineInUse;
};
ClassCounts class_counts(std::uint32_t c);
struct Totals {
  std::uint64_t carvedBytes, unusedChunkBytes, smallFreeBytes, smallInUseBytes, committedBytes, reservedBytes;
};
Totals totals();
// The flags word of a live block.
inline std::uint32_t flags_of(const void* user) { return basic_of(user)->flags; }

}  // namespace kvheap
