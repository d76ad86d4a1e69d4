#pragma once
// The blocks of objects that a thread makes and drops all the time (a
// call's values and arguments, a call's message): a thread keeps the blocks
// of the objects of class T that it deleted, up to kKept, for the next it
// makes, and gives them back to the heap when it ends. A kept block stays
// poisoned for the address sanitizer, as a freed one would be. A class takes
// them by deriving from Recycled<itself> and making its objects with
// new (std::nothrow).
#include <cstddef>
#include <cstdint>
#include <new>

#include "base/heap/kvheap_asan.h"

namespace kvheap {

template <typename T>
class Recycled {
 public:
  static void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    Kept& k = kept();
    if (void* block = k.head; block && n == sizeof(T)) {
      KvHeap_unpoison(block, sizeof(T));
      k.head = *static_cast<void**>(block);
      --k.count;
      return block;
    }
    return ::operator new(n, std::nothrow);
  }
  static void operator delete(void* block, std::size_t n) noexcept {
    if (!block) return;
    Kept& k = kept();
    if (n != sizeof(T) || k.closed || k.count >= kKept) {
      ::operator delete(block);
      return;
    }
    *static_cast<void**>(block) = k.head;
    k.head = block;
    ++k.count;
    KvHeap_poison(block, sizeof(T));
  }
  // For a constructor that throws in a new-expression of the above.
  static void operator delete(void* block, const std::nothrow_t&) noexcept { ::operator delete(block); }

 private:
  static constexpr std::uint32_t kKept = 64;
  struct Kept {
    void* head = nullptr;
    std::uint32_t count = 0;
    bool closed = false;  // the thread is ending: blocks go straight back
  };
  // Gives the thread's blocks back when the thread ends.
  struct Closer {
    Kept* kept;
    ~Closer() {
      kept->closed = true;
      while (void* block = kept->head) {
        KvHeap_unpoison(block, sizeof(T));
        kept->head = *static_cast<void**>(block);
        ::operator delete(block);
      }
      kept->count = 0;
    }
  };
  static Kept& kept() {
    // Kept has no destructor: it can be read after Closer has run, by an
    // object that the thread's last destructors delete.
    static thread_local Kept k;
    static thread_local Closer closer{&k};
    (void)closer;
    return k;
  }
};

}  // namespace kvheap
