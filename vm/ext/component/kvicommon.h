#pragma once
// What the objects of generated components share: the plain reference
// count with its deleting release, the hand-out of a new object with one
// reference, and the answer to a query from a list of tables.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <new>
#include <typeinfo>

#include "base/contracts/values.h"
#include "base/heap/kvheap_recycled.h"
#include "vm/ext/component/kvi.h"

namespace kvvm::ext::kvi {

// The blocks of the objects that generated code makes and drops for every
// call (its values and arguments) come from those their thread kept.
template <typename T>
using Recycled = kvheap::Recycled<T>;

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

// The object of this library's class T behind an interface pointer, or null
// for another's object: the library's own calls know their values,
// arguments and sessions by their class and read them in place, where a
// query for a private identity cost a call through the interface and a
// reference taken and given back, for every argument of every call. The
// class is told by the address of its type record, which this library alone
// makes for a class of its own, where a comparison of the records read one
// more word, the record's name, on every value, argument and session asked.
template <typename T, typename Face>
T* own_object(Face* face) {
  return face && &typeid(*face) == &typeid(T) ? static_cast<T*>(face) : nullptr;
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
// The same handed out as its IKVIValue face, as a call's result is.
KVIRESULT value_face(const OT_DATA_NODE* node, IKVISession* session, IKVISessionRuntime* runtime, ob_this* context,
                     IKVIValue** out);
// The copy of a by-value argument of another's value, by the value's own
// copy; *node: the copy's record when the copy is this library's value,
// else null.
KVIRESULT argument_copy(IKVIValue* value, IKVIValue** out, OT_DATA_NODE** node);
// The record of a value of this library's (no reference taken: the value
// must stay held); null for another's value.
OT_DATA_NODE* own_record(IKVIValue* value);
// What a member call reads of an argument of this library's, with no
// reference taken: its value (which the argument holds), that value's
// record when the value is this library's too (else null), and its mode.
struct PassedArgument {
  IKVIValue* value = nullptr;
  OT_DATA_NODE* node = nullptr;
  std::int32_t mode = 0;
};
// False for another's argument, which is asked through its interface.
bool passed_argument(IKVIArgument* argument, PassedArgument* out);
// A by-value argument of a value of this library's: the argument and its
// copy of the value made as one object (*out, with one reference; null when
// the copy could not be made). False for another's value, which is copied
// by its own copy.
bool copied_argument(IKVIValue* value, IKVIArgument** out);
// passed_argument of an argument that copied_argument made; false for any other.
bool copied_argument_passed(IKVIArgument* argument, PassedArgument* out);
// A node that holds an object of a class (or none): it gives up its
// reference to the object when it is set null.
inline bool class_typed(const OT_DATA_NODE& n) {
  return n.type >= 0x4000 && n.type < OT_NO_TYPE && ot_storage(&n) == OT_STORE_POINTER && !ot_is_refpkt(&n);
}
// A node whose data the call's frame took, holding no object: null, with
// nothing of its own left to free.
inline void empty_taken(OT_DATA_NODE* n) {
  n->value = 0;
  n->style = static_cast<std::uint16_t>(n->style | OT_STYLE_NULL);
}
// A by-value argument's value after the call's frame took its data: as its
// setNull(1), written in place (empty_taken) when own is its record (a value
// of this library's) and holds no object.
void null_after_call(IKVIValue* value, OT_DATA_NODE* own);
// A deep copy of a node into an empty one: the data, or the object with a
// reference registered for the target.
void deep_copy(ob_this* context, const OT_DATA_NODE* source, OT_DATA_NODE* target);

// Ends the parent runtimes that the sessions of CreateKVISession share
// (they live to the end of the process otherwise); no such session may be
// left.
void end_shared_runtimes();

}  // namespace kvvm::ext::kvi
