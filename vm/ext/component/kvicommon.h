#pragma once
// What the objects of generated components share: the plain reference
// count with its deleting release, the hand-out of a new object with one
// reference, and the answer to a query from a list of tables.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <new>

#include "base/heap/kvheap_asan.h"
#include "vm/ext/component/kvi.h"

namespace kvvm::ext::kvi {

// The blocks of the objects that generated code makes and drops for every
// call (its values and arguments): a thread keeps the blocks of the objects
// of class T that it deleted, up to kKept, for the next it makes, and gives
// them back to the heap when it ends. A kept block stays poisoned for the
// address sanitizer, as a freed one would be.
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

// Counts are plain: an object is used by one thread at a time.
class Counted {
 protected:
  std::uint32_t hold() { return ++refs_; }
  template <typename Self>
  std::uint32_t drop(Self* self) {
    const std::uint32_t left = --refs_;
    if (left == 0) self->deleteThis();
    return left;
  }

 private:
  std::uint32_t refs_ = 0;
};

// The same, interlocked: for objects that cross threads.
class AtomicCounted {
 protected:
  std::uint32_t hold() { return refs_.fetch_add(1) + 1; }
  template <typename Self>
  std::uint32_t drop(Self* self) {
    const std::uint32_t left = refs_.fetch_sub(1) - 1;
    if (left == 0) self->deleteThis();
    return left;
  }

 private:
  std::atomic<std::uint32_t> refs_{0};
};

// The typed face of an object that a factory made (its status in made) and
// handed out as its record interface in *record: the query's answer; the
// record's reference is given up either way.
template <typename Face, typename Record>
KVIRESULT face_of(KVIRESULT made, Record** record, const KVIID& iid, Face** out) {
  if (made != KVI_OK || !*record) return KVI_FAIL;
  const KVIRESULT rc = (*record)->queryInterface(iid, reinterpret_cast<void**>(out));
  (*record)->release();
  return rc;
}

// Hands out a new object with one reference (null and KVI_FAIL for none).
template <typename Face, typename Object>
KVIRESULT hand_out(Object* made, Face** out) {
  if (!made) {
    *out = nullptr;
    return KVI_FAIL;
  }
  *out = static_cast<Face*>(made);
  made->addRef();
  return KVI_OK;
}

// Answers a query from (identifier, table) rows; the base identifier gives the first row.
struct Row {
  const KVIID* iid;
  IKVIUnknown* face;
};
inline KVIRESULT answer(const KVIID& iid, void** out, std::initializer_list<Row> rows) {
  if (!out) return KVI_FAIL;
  for (const Row& r : rows) {
    if (*r.iid == iid || (&r == rows.begin() && iid == IID_IKVIUnknown)) {
      r.face->addRef();
      *out = r.face;
      return KVI_OK;
    }
  }
  return KVI_FAIL;
}

// The session context of a session (null when it has none), with the
// session's runtime interface and its reference in *runtime.
ob_this* context_of(IKVISession* session, IKVISessionRuntime** runtime);
// CreateKVIValueRuntime for a caller that holds the session's runtime
// interface and context already (a value's copy, a call's result): the
// session is not asked for them again. The runtime gets a reference of the
// value's own.
KVIRESULT value_record(const OT_DATA_NODE* node, IKVISession* session, IKVISessionRuntime* runtime, ob_this* context,
                       IKVIValueRecord** out);
// What a value of this library answers besides its interfaces (its
// IKVIValue face, with a reference): the library's own calls know it by it.
inline constexpr KVIID IID_KVIOwnValue = {0x3C51E0A7, 0x5D2B, 0x4E8C, {0x9A, 0x61, 0x27, 0xB4, 0x0E, 0x93, 0xD5, 0x18}};
// The copy of a by-value argument: a value of this library's is copied
// holding its source, whose reference of the session keeps it for both, so
// that the copy takes no reference of the session of its own (which every
// thread's calls would share); another's value is copied by its own copy.
KVIRESULT argument_copy(IKVIValue* value, IKVIValue** out);
// A deep copy of a node into an empty one: the data, or the object with a
// reference registered for the target.
void deep_copy(ob_this* context, const OT_DATA_NODE* source, OT_DATA_NODE* target);

// Ends the parent runtimes that the sessions of CreateKVISession share
// (they live to the end of the process otherwise); no such session may be
// left.
void end_shared_runtimes();

}  // namespace kvvm::ext::kvi
