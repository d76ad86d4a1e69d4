#pragma once
// What the objects of generated components share: the plain reference
// count with its deleting release, the hand-out of a new object with one
// reference, and the answer to a query from a list of tables.
#include <atomic>
#include <initializer_list>

#include "vm/ext/component/kvi.h"

namespace kvvm::ext::kvi {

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
// A deep copy of a node into an empty one: the data, or the object with a
// reference registered for the target.
void deep_copy(ob_this* context, const OT_DATA_NODE* source, OT_DATA_NODE* target);

// Ends the parent runtimes that the sessions of CreateKVISession share
// (they live to the end of the process otherwise); no such session may be
// left.
void end_shared_runtimes();

}  // namespace kvvm::ext::kvi
