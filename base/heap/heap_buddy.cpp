// Reserved regions, committed pages and the buddy system over them.
#include <cinttypes>
#include <cstdlib>
#include <cstring>

#include "base/heap/heap_internal.h"
#include "platform/kernel/kernel.h"

namespace kvheap {

namespace {

// Address space is reserved in regions, cut into blocks of the large size classes, and tracked by
// descriptors that live apart from the pages they describe. A request takes a free block of its
// class, splits a larger one, or falls back on kept blocks and then a new region; a release
// decommits the pages and merges free buddies back upward. Free lists, kept lists and the inUse
// and listed marks change under buddyLock, byte totals under statsLock. Blocks are decommitted
// before buddyLock is taken, so a kernel call does not hold up other threads' requests.
constexpr std::uint64_t kMinRegion = 64 * 1024;

bool tracing() { return mode_on(kModeTrace); }

void push_free(KvBuddyBlock* b) {
  Heap& h = g_heap;
  KvBuddyBlock*& head = h.freeBuddies[b->classIndex];
  b->prev = nullptr;
  b->next = head;
  if (head) head->prev = b;
  head = b;
  b->listed = true;
  ++h.freeBuddyCount[b->classIndex];
}

// A null prev means b heads the list of its classIndex, so calling this on an unlisted block would
// overwrite that head. Both links are cleared because next also chains kept blocks.
void unlink_free(KvBuddyBlock* b) {
  Heap& h = g_heap;
  if (b->prev)
    b->prev->next = b->next;
  else
    h.freeBuddies[b->classIndex] = b->next;
  if (b->next) b->next->prev = b->prev;
  b->prev = b->next = nullptr;
  b->listed = false;
  --h.freeBuddyCount[b->classIndex];
}

void delete_tree(KvBuddyBlock* b) {
  if (!b) return;
  delete_tree(b->left);
  delete_tree(b->right);
  std::free(b);
}

// A descriptor and, for a block of the split limit or more, its children:
// the left child one class lower at the block's start, the right child two
// classes lower after it.
KvBuddyBlock* new_buddy_block(char* start, std::uint32_t c, KvBuddyBlock* parent) {
  const ClassTable& t = g_heap.classes;
  auto* b = static_cast<KvBuddyBlock*>(std::calloc(1, sizeof(KvBuddyBlock)));
  if (!b) return nullptr;
  b->size = t.size[c];
  b->classIndex = c;
  b->start = start;
  b->parent = parent;
  if (tracing()) log_format("%p  newBuddyBlock (size %" PRIu32 ")", static_cast<void*>(start), b->size);
  // 5P is the smallest size that splits evenly: with 4 KB pages 20480 gives 12288 + 8192. A 3P
  // block stays whole, since the two classes below it, 2P and 1.5P, add up to more than 3P.
  if (b->size >= t.splitLimit) {
    b->left = new_buddy_block(start, c - 1, b);
    // A failed left child leaves right null too, so the one test below catches either failure and
    // frees the partial tree.
    b->right = b->left ? new_buddy_block(start + t.size[c - 1], c - 2, b) : nullptr;
    if (!b->right) {
      delete_tree(b);
      return nullptr;
    }
    // Only siblings are linked. A region's top block keeps the null buddy from calloc, which is
    // what ends merging in return_block().
    b->left->buddy = b->right;
    b->right->buddy = b->left;
  }
  return b;
}

// Hands a block out of the buddy lock: it must be in use and out of every list.
KvBuddyBlock* hand_out(KvBuddyBlock* b) {
  if (!b->inUse) error(nullptr, "newBuddyBlock(%p) - block is not marked as in use", static_cast<void*>(b));
  if (b->listed) error(nullptr, "newBuddyBlock(%p) - block is still in free list", static_cast<void*>(b));
  if (tracing()) log_format("%p  allocBuddyBlock (size %" PRIu32 ")", static_cast<void*>(b->start), b->size);
  unpoison(b->start, b->size);
  return b;
}

void consider_low_memory() {
  Heap& h = g_heap;
  if (!h.memLowThreshold) return;
  const kvp::kernel::AddressSpace space = kvp::kernel::address_space();
  bool warn = false;
  {
    Guard g(h.statsLock);
    // Each warning lowers the bar for the next: with a threshold of 100 MB and a last warning at
    // 80 MB, 90 MB stays silent and 70 MB warns again.
    if (space.available < h.memLowThreshold && space.available < h.memLowWarned) {
      h.memLowWarned = space.available;
      warn = true;
    }
  }
  if (!warn) return;
  log_line("KV HEAP WARNING: Available virtual memory at low level");
  log_format("Total Virtual Memory = %" PRIu64 " bytes", space.total);
  log_format("Available Virtual Memory = %" PRIu64 " bytes", space.available);
  // The summary and the hook follow once this thread holds no heap lock.
  h.lowMemoryDumpPending.store(true, std::memory_order_release);
}

}  // namespace

char* alloc_vm(std::uint64_t bytes) {
  Heap& h = g_heap;
  consider_low_memory();
  auto* p = static_cast<char*>(kvp::kernel::vm_reserve(bytes));
  if (!p) {
    exception("allocVM(%" PRIu64 ") failed", bytes);
    return nullptr;
  }
  // Reserved space is committed page by page as blocks need it.
  {
    Guard g(h.statsLock);
    h.reservedBytes += bytes;
  }
  if (tracing()) log_format("%p  allocVM(%" PRIu64 ")", static_cast<void*>(p), bytes);
  return p;
}

bool commit_vm(void* address, std::uint32_t bytes) {
  Heap& h = g_heap;
  if (!kvp::kernel::vm_commit(address, bytes)) {
    exception("commitVM(%" PRIu32 ") failed", bytes);
    return false;
  }
  {
    Guard g(h.statsLock);
    h.committedBytes += bytes;
  }
  if (tracing()) log_format("%p  commitVM(%" PRIu32 ")", address, bytes);
  return true;
}

void decommit_vm(void* address, std::uint32_t bytes) {
  Heap& h = g_heap;
  if (!kvp::kernel::vm_decommit(address, bytes)) error(nullptr, "VirtualFree(MEM_DECOMMIT) Failed");
  {
    Guard g(h.statsLock);
    h.committedBytes -= bytes;
  }
  if (tracing()) log_format("%p  decommitVM(%" PRIu32 ")", address, bytes);
}

void init_buddy_system(char* region, std::uint64_t bytes) {
  Heap& h = g_heap;
  const ClassTable& t = h.classes;
  Guard g(h.buddyLock);
  if (tracing()) log_format("%p  initBuddySystem (heap size %" PRIu64 ")", static_cast<void*>(region), bytes);
  std::uint64_t offset = 0;
  for (;;) {
    const std::uint64_t rest = bytes - offset;
    // Cuts the largest class that fits, again and again. With 4 KB pages a 65536-byte region
    // yields 53248, then 12288; the rest is then 0, class 0 holds 1 byte, and the loop ends. A
    // tail smaller than 2P is counted as waste.
    std::uint32_t c = t.class_holding(rest + 1);  // first class larger than the rest
    if (c == 0 || c - 1 < t.firstLarge) break;
    --c;
    KvBuddyBlock* b = new_buddy_block(region + offset, c, nullptr);
    if (!b) {
      exception("newBuddyBlock failed (size %" PRIu32 ")", t.size[c]);
      return;
    }
    b->nextRoot = h.roots;
    h.roots = b;
    push_free(b);
    offset += t.size[c];
  }
  if (bytes > offset) {
    h.wasteBytes += bytes - offset;
    ++h.wasteCount;
  }
}

// Returns a block marked in use, or null when no region can be reserved even after every kept
// block was given back. The outer loop searches afresh after each refill, since another thread may
// take the new blocks first.
KvBuddyBlock* alloc_buddy_block(std::uint32_t c, bool acceptLarger) {
  Heap& h = g_heap;
  const ClassTable& t = h.classes;
  for (;;) {
    {
      Guard g(h.buddyLock);
      for (bool again = true; again;) {
        again = false;
        if (KvBuddyBlock* b = h.freeBuddies[c]) {
          unlink_free(b);
          b->inUse = 1;
          return hand_out(b);
        }
        for (std::uint32_t k = c + 1; k < t.count; ++k) {
          KvBuddyBlock* b = h.freeBuddies[k];
          if (!b) continue;
          if (b->left) {
            unlink_free(b);
            // A split parent stays marked in use and unlisted, so its own buddy cannot merge with
            // it until both halves have come back.
            b->inUse = 1;
            push_free(b->left);
            push_free(b->right);
            if (tracing())
              log_format("%p  buddy split (size %" PRIu32 " -> %" PRIu32 ":%" PRIu32 " @ %p:%p)",
                         static_cast<void*>(b->start), b->size, b->left->size, b->right->size,
                         static_cast<void*>(b->left->start), static_cast<void*>(b->right->start));
            // The halves may still be too large, so the search restarts. For a 2P request with
            // only an 8P block free, the first split gives 5P and 3P, the second turns 5P into 3P
            // and 2P, and the 2P block is taken.
            again = true;
            break;
          }
          // Reached only for a block without children, such as 3P when 2P was asked for. Without
          // acceptLarger it is passed over and the scan goes on to larger classes that can split.
          if (acceptLarger) {
            unlink_free(b);
            b->inUse = 1;
            return hand_out(b);
          }
        }
      }
    }
    // Blocks kept committed may be what the request needs once merged; the
    // few of each smaller class only when no region can be reserved.
    if (release_kept_blocks(false)) continue;
    // A region of at least one whole block of class c guarantees that the cut yields a block that
    // can serve the request.
    const std::uint64_t bytes = t.size[c] < kMinRegion ? kMinRegion : t.size[c];
    char* region = alloc_vm(bytes);
    if (!region) {
      if (release_kept_blocks(true)) continue;
      return nullptr;
    }
    init_buddy_system(region, bytes);
  }
}

namespace {

// Fills (when asked), decommits and poisons a released block's pages.
void decommit_block(KvBuddyBlock* b) {
  Heap& h = g_heap;
  // The fill must come before the decommit, while the pages can still be written.
  if (h.resetBuddy && b->committed) {
    unpoison(b->start, b->committed);  // the gaps and uncut room of a chunk too
    std::memset(b->start, 0xEE, b->committed);
  }
  if (b->committed) decommit_vm(b->start, b->committed);
  b->committed = 0;
  poison_released(b->start, b->size);
}

// Marks a block free and merges it with its free buddies; the buddy lock is held.
void return_block(KvBuddyBlock* b) {
  if (!b->inUse) {
    error(nullptr, "freeBuddyBlock(%p) - block was not in use", static_cast<void*>(b));
    return;
  }
  if (tracing()) log_format("%p  freeBuddyBlock (size %" PRIu32 ")", static_cast<void*>(b->start), b->size);
  b->inUse = 0;
  // Kept blocks still carry inUse, so they never merge. Freeing 2P beside a free 3P gives 5P,
  // which joins a free 8P to give 13P, and so on up to the region's top block.
  while (b->buddy && !b->buddy->inUse && b->buddy->listed) {
    KvBuddyBlock* parent = b->parent;
    unlink_free(b->buddy);
    if (tracing())
      log_format("%p  buddy merge (size %" PRIu32 " <- %" PRIu32 ":%" PRIu32 " @ %p:%p)",
                 static_cast<void*>(parent->start), parent->size, parent->left->size, parent->right->size,
                 static_cast<void*>(parent->left->start), static_cast<void*>(parent->right->start));
    b = parent;
    b->inUse = 0;
  }
  push_free(b);
}

}  // namespace

bool release_kept_blocks(bool smaller) {
  Heap& h = g_heap;
  KvBuddyBlock* chains[kMaxClasses] = {};
  {
    Guard g(h.buddyLock);
    bool any = false;
    for (std::uint32_t c = 0; c < kMaxClasses; ++c) {
      if (!smaller && h.classes.size[c] < kKeepMinSize) continue;
      // Whole chains are detached under the lock, so from here on this thread alone holds these
      // blocks and can decommit them unlocked.
      chains[c] = h.keptBlocks[c];
      any = any || chains[c];
      for (KvBuddyBlock* b = chains[c]; b; b = b->next) h.keptBytes -= b->committed;
      h.keptBlocks[c] = nullptr;
      h.keptCount[c] = 0;
    }
    if (!any) return false;
  }
  for (KvBuddyBlock* b : chains) {
    while (b) {
      // next is read first because push_free() reuses the field for the free list.
      KvBuddyBlock* next = b->next;
      b->next = nullptr;
      decommit_block(b);
      Guard g(h.buddyLock);
      return_block(b);
      b = next;
    }
  }
  return true;
}

void free_buddy_block(KvBuddyBlock* b, bool counted) {
  Heap& h = g_heap;
  if (counted) {
    // Large blocks are counted in slot 0, whichever thread releases them.
    SlotCell& cell = h.slots[0].cell[b->classIndex];
    Guard g(cell.lock);
    --cell.normalInUse;
  }
  decommit_block(b);
  Guard g(h.buddyLock);
  return_block(b);
}

// The block never lost its inUse mark and keeps its committed pages, along with whatever its last
// user left in them.
KvBuddyBlock* take_kept_block(std::uint32_t c) {
  Heap& h = g_heap;
  Guard g(h.buddyLock);
  KvBuddyBlock* b = h.keptBlocks[c];
  if (!b) return nullptr;
  h.keptBlocks[c] = b->next;
  b->next = nullptr;
  --h.keptCount[c];
  h.keptBytes -= b->committed;
  return hand_out(b);
}

void release_large_block(KvBuddyBlock* b, bool chunk) {
  Heap& h = g_heap;
  {
    SlotCell& cell = h.slots[0].cell[b->classIndex];
    Guard g(cell.lock);
    --cell.normalInUse;
  }
  // Filled or traced releases show every step, as before.
  if (!h.resetBuddy && !tracing()) {
    Guard g(h.buddyLock);
    // A block not in use falls through to return_block(), which reports it. With 4 KB pages a
    // 139264-byte block is kept whenever the byte bound allows; an 86016-byte one only if it is no
    // chunk and its class keeps fewer than eight.
    if (b->inUse && h.keptBytes + b->committed <= kKeptBytesLimit &&
        (b->size >= kKeepMinSize || (!chunk && h.keptCount[b->classIndex] < kKeepSmallCount))) {
      poison_released(b->start, b->size);
      b->next = h.keptBlocks[b->classIndex];
      h.keptBlocks[b->classIndex] = b;
      ++h.keptCount[b->classIndex];
      h.keptBytes += b->committed;
      return;
    }
  }
  // Passes false because the in-use count was already lowered above.
  free_buddy_block(b, false);
}

}  // namespace kvheap
