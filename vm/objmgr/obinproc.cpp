// The in-process call description: its setters, prepare by kind, the
// round trip of by-reference arguments and the conversions of enumerated
// and simple values between the storage of two sessions.
#include "vm/objmgr/obinproc.h"

#include <cstring>

#include "base/heap/kvheap.h"
#include "base/strings/kvstgstr.h"
#include "vm/objmgr/obclass.h"
#include "vm/objmgr/obclassdecl.h"
#include "vm/objmgr/obinternal.h"
#include "vm/objmgr/oblclses.h"
#include "vm/objmgr/obobject.h"
#include "vm/objmgr/obvalue.h"
#include "vm/values/otassign.h"

// The distributed-object service's transfers of arrays and objects and its
// error records (vm/dkv/remote/obinprcm).
extern "C" const kvvm::ob::InprocCalls* ob_inproc_transfer_calls() __attribute__((weak));

namespace kvvm::ob {
namespace {

constexpr std::uint32_t kRecordStep = 15;
// The standard E_NOTIMPL code. Cast to the signed HRESULT it is negative, so the hr >= 0 tests
// here take it as a failure.
constexpr kvp::HRESULT kNotImplemented = static_cast<kvp::HRESULT>(0x80004001u);

// A missing session and a session without a context both come out as null, so callers test one
// pointer for the two cases.
ob_this* context_of(OB_LOCAL_SESSION* s) { return s ? s->context() : nullptr; }

// The reference kind is a field of several bits within the style, so it is masked out and compared
// whole, not tested as one flag.
bool is_byref(const OT_DATA_NODE* r) { return (r->style & OT_STYLE_REFKIND) == OT_STYLE_REFPKT; }

// Reports the attempt on the session's trace and answers a failure, which ends the conversion loop
// that asked for the transfer.
kvp::HRESULT not_here(OB_LOCAL_SESSION* s, const char16_t* what) {
  OB_TRACE(context_of(s), 0, u"Internal Error: %s of in-process calls are not available\n", what);
  return OB_E_FAIL;
}

// Key 0 means no client: setTarget stores it, and prepare then refuses the destroy and release
// kinds.
std::uint32_t no_client_key(OB_OBJECT*) { return 0; }
// With no copy made, fail() keeps a null error record, and getResult answers OB_E_FAIL without
// raising anything.
void* no_error_copy(ob_this* c, const void*) {
  OB_TRACE(c, 0, u"Internal Error: run-time error records of in-process calls are not available\n");
  return nullptr;
}
void no_error_free(ob_this*, void*) {}
kvp::HRESULT no_raise(ob_this* c, const void*) {
  OB_TRACE(c, 0, u"Internal Error: run-time errors of in-process calls cannot be raised\n");
  return OB_E_FAIL;
}

constexpr InprocCalls kDefaults = {KV_OB_INPROC_CALLS(KV_SEAM_DEFAULT)};
// Null: the default table.
std::atomic<const InprocCalls*> g_calls{nullptr};
KV_SEAM_REGISTER(g_seamRegistration, "kvvm::ob::InprocCalls", KV_OB_INPROC_CALLS, g_calls.load() ? *g_calls.load() : default_inproc_calls(), kDefaults);

// The place a reference packet names, in the session that made it.
OT_DATA_NODE* place_of(ob_this* c, const OB_REFPKT* p) {
  // A null packet or an unknown kind names no place. convertByRef turns that null into a failure
  // of the argument.
  if (!p) return nullptr;
  switch (p->kind) {
    case OB_REFPKT_PLACE: return static_cast<OT_DATA_NODE*>(p->target);
    case OB_REFPKT_FIELD: return ot_get_field_lv(c, p->target, p->fieldIndex);
    case OB_REFPKT_FIELD_ITEM: return ot_get_field_item_lv(c, p->target, p->fieldIndex, p->itemIndex);
    default: return nullptr;
  }
}

// The first steps of a value's conversion: the destination lets go of what
// it owns in the receiving session and becomes a copy of the source; false
// when a session has no context.
bool start_copy(OB_LOCAL_SESSION* from, const OT_DATA_NODE* source, OB_LOCAL_SESSION* to, OT_DATA_NODE* destination,
                ob_this** s, ob_this** t) {
  *s = context_of(from);
  *t = context_of(to);
  // Tested before the destination is touched, so a refused copy leaves it as it was.
  if (!*s || !*t) return false;
  // Freeing has to come before the assignment: afterwards the destination holds the source's
  // pointer, and the free would hit the sending session's block. The assignment is shallow, so the
  // converters replace any pointer value with a block of the receiving session.
  ot_free_val_ptr(*t, destination);
  *destination = *source;
  return true;
}

// A block of the session's storage (the pool given, or its default one).
void* block(ob_this* c, std::uint32_t size, kvstg_pool* pool) { return kvstg_alc(c->storage, size, pool); }

}  // namespace

// Where the distributed-object service is linked, its table is the default.
const InprocCalls& default_inproc_calls() { return ob_inproc_transfer_calls ? *ob_inproc_transfer_calls() : kDefaults; }
// An installed table wins over the default. The acquire load pairs with the exchange in
// install_inproc_calls, so a reader that sees the new pointer also sees the table filled in before
// it was installed.
const InprocCalls& inproc_calls() {
  const InprocCalls* installed = g_calls.load(std::memory_order_acquire);
  return installed ? *installed : default_inproc_calls();
}
// Installing null goes back to the default table. The answer is never null: when nothing was
// installed it is the default table, so a caller can keep it and install it again later.
const InprocCalls* install_inproc_calls(const InprocCalls* calls) {
  const InprocCalls* previous = g_calls.exchange(calls, std::memory_order_acq_rel);
  return previous ? previous : &default_inproc_calls();
}

// The order of the tests matters. A by-reference node comes first because its type describes the
// value behind it, which convertByRef sends through the table again by itself. Arrays come before
// the type tests because their element type may be simple. What is left and not simple is taken as
// enumerated.
kvp::HRESULT dispatch_convert(OB_INPROC_CALL_INFO* call, OB_LOCAL_SESSION* from, const OT_DATA_NODE* source,
                              OB_LOCAL_SESSION* to, OT_DATA_NODE* destination) {
  if (is_byref(source)) return call->convertByRef(from, source, to, destination);
  if (ot_is_array(source)) return not_here(from, u"arrays");
  if (transfers_as_object(source)) return not_here(from, u"object references");
  if (!ot_is_simple(source->type)) return OB_INPROC_CALL_INFO::convertEnum(from, source, to, destination);
  return OB_INPROC_CALL_INFO::convertSimple(from, source, to, destination);
}

// Mirrors the order of dispatch_convert. Simple values need no step here, because convertSimple
// already placed their copy in the receiving session's storage. Only the enumerated branch fills
// groupId; the others leave the caller's value as it was.
kvp::HRESULT dispatch_reverse(OB_INPROC_CALL_INFO* call, OB_LOCAL_SESSION* other, OB_LOCAL_SESSION* receiving,
                              OT_DATA_NODE* record, std::int32_t, std::uint16_t* groupId) {
  if (is_byref(record)) return call->reverseByRef(other, receiving, record);
  if (ot_is_array(record)) return not_here(receiving, u"arrays");
  if (transfers_as_object(record)) return not_here(receiving, u"object references");
  if (!ot_is_simple(record->type)) return OB_INPROC_CALL_INFO::reverseEnum(other, receiving, record, groupId);
  return 0;
}

}  // namespace kvvm::ob

using kvvm::ob::inproc_calls;

// Being noexcept, a null from the heap makes the new expression yield null without running the
// constructor, so creators must test the pointer.
void* OB_INPROC_CALL_INFO::operator new(std::size_t size) noexcept {
  return KvHeap_malloc(static_cast<std::uint32_t>(size));
}
void OB_INPROC_CALL_INFO::operator delete(void* block) { KvHeap_free(block); }

// Holds a reference on each session given until destroy(), so both outlive the call description.
// Either may be null; the methods test for that when they need a context.
OB_INPROC_CALL_INFO::OB_INPROC_CALL_INFO(OB_LOCAL_SESSION* calling, OB_LOCAL_SESSION* target)
    : target_(target), calling_(calling) {
  ob_ptrarray_init(&byRefs_, sizeof(OB_INPROC_BYREF*), kvvm::ob::kRecordStep, nullptr);
  if (calling_) calling_->AddRef();
  if (target_) target_->AddRef();
}

// Does no clean-up of its own: references, error record and name are let go in destroy(), which
// then runs this destructor. An object ended any other way would keep them.
OB_INPROC_CALL_INFO::~OB_INPROC_CALL_INFO() = default;

// Answers no interface at all, whatever is asked for, and clears the out pointer first.
kvp::HRESULT OB_INPROC_CALL_INFO::QueryInterface(kvp::REFIID, void** out) {
  if (out) *out = nullptr;
  return kvp::E_NOINTERFACE;
}

std::uint32_t OB_INPROC_CALL_INFO::AddRef() { return static_cast<std::uint32_t>(refs_.fetch_add(1) + 1); }

// The result is 0 whatever count remains, so it cannot tell a caller whether the object still
// exists. fetch_sub gives the count before the subtraction: with one reference left, 1 - 1 is 0
// and the object is destroyed.
std::uint32_t OB_INPROC_CALL_INFO::Release() {
  if (refs_.fetch_sub(1) - 1 == 0) destroy(1);
  return 0;
}

// The error record is freed first because that needs the calling session's context, and the
// reference keeping that session is dropped right after. Bit 0 of flags also frees the object's
// own block; without it only the destructor runs and the memory stays with the caller.
void OB_INPROC_CALL_INFO::destroy(std::uint32_t flags) {
  if (errorRecord_) inproc_calls().free_error(kvvm::ob::context_of(calling_), errorRecord_);
  errorRecord_ = nullptr;
  if (calling_) calling_->Release();
  if (target_) target_->Release();
  ob_ptrarray_free(&byRefs_);
  // Nothing reads the name once the call is over.
  KvHeap_free(routineName_);
  routineName_ = nullptr;
  this->~OB_INPROC_CALL_INFO();
  if (flags & 1) operator delete(this);
}

std::uint32_t OB_INPROC_CALL_INFO::setSequenceNumber(std::uint32_t number) { return sequenceNumber_ = number; }
std::uint32_t OB_INPROC_CALL_INFO::getSequenceNumber() { return sequenceNumber_; }

// Takes any number; an unknown kind is refused only by prepare().
kvp::HRESULT OB_INPROC_CALL_INFO::setKind(std::int32_t kind) {
  kind_ = kind;
  return 0;
}

// Keeps the instance's client key, not the instance. A null instance gives key 0, which prepare()
// refuses for the destroy and release kinds only.
kvp::HRESULT OB_INPROC_CALL_INFO::setTarget(OB_OBJECT* remoteInstance) {
  targetKey_ = remoteInstance ? inproc_calls().client_key_of(remoteInstance) : 0;
  return 0;
}

// A routine is named either by number or by name: setting the number drops an earlier name, so
// getRoutineName then gives null.
kvp::HRESULT OB_INPROC_CALL_INFO::setRoutineNumber(std::uint16_t number, std::int32_t replyWanted) {
  routineNumber_ = number;
  KvHeap_free(routineName_);
  routineName_ = nullptr;
  replyWanted_ = replyWanted;
  return 0;
}

// Keeps a heap copy, so the caller's string may go away. The number becomes 0xFFFF, telling
// readers that the name counts.
kvp::HRESULT OB_INPROC_CALL_INFO::setRoutineName(const char16_t* name, std::int32_t replyWanted) {
  KvHeap_free(routineName_);
  routineName_ = name ? kvstg_strdup_malloc(name) : nullptr;
  routineNumber_ = 0xFFFF;
  replyWanted_ = replyWanted;
  return 0;
}

kvp::HRESULT OB_INPROC_CALL_INFO::setFieldNumber(std::uint16_t number) {
  fieldNumber_ = number;
  return 0;
}

// Keeps the pointer, not a copy. The array must stay valid beyond prepare(): by-reference records
// point at its nodes, and takeResults reads the caller's packets through them.
kvp::HRESULT OB_INPROC_CALL_INFO::setArguments(std::uint16_t count, OT_DATA_NODE* arguments) {
  argumentCount_ = count;
  arguments_ = arguments;
  return 0;
}

// Builds the array the target will receive, allocated in the calling session's storage, while the
// values in it are made for the target session. Conversion stops at the first failure.
kvp::HRESULT OB_INPROC_CALL_INFO::convert_arguments(std::uint16_t count) {
  ob_this* c = kvvm::ob::context_of(calling_);
  if (!c || !arguments_) return OB_E_FAIL;
  // Preparing again replaces the array of the earlier preparation.
  if (converted_) kvstg_fee(c->storage, converted_);
  converted_ = static_cast<OT_DATA_NODE*>(kvvm::ob::block(c, count * sizeof(OT_DATA_NODE), c->compilePool));
  if (!converted_) return kvp::E_OUTOFMEMORY;
  // The converters first free what a destination holds, so the nodes must start out zeroed and not
  // as leftover memory. Entries after a failed one also stay zero.
  std::memset(converted_, 0, count * sizeof(OT_DATA_NODE));
  kvp::HRESULT hr = 0;
  for (std::uint16_t i = 0; i < count && hr >= 0; ++i) {
    // Goes through the table and not straight to dispatch_convert, so an installed table sees each
    // argument.
    hr = inproc_calls().convert_value(this, calling_, &arguments_[i], target_, &converted_[i]);
  }
  return hr;
}

// Checks what the kind needs and converts the arguments. Most getters of the target side refuse
// until this has succeeded.
kvp::HRESULT OB_INPROC_CALL_INFO::prepare() {
  kvp::HRESULT hr = 0;
  switch (kind_) {
    case OB_INPROC_INVOKE:
      // A call without arguments may have a null argument array, which convert_arguments would
      // reject, so it is not asked.
      if (argumentCount_ == 0) {
        converted_ = nullptr;
      } else {
        hr = convert_arguments(argumentCount_);
      }
      break;
    case OB_INPROC_SET_FIELD:
      // 0xFFFF stands for no field chosen. Setting a field takes exactly one argument, the new
      // value; two arguments fail here before any conversion.
      if (fieldNumber_ == 0xFFFF || argumentCount_ != 1 || !arguments_) return OB_E_FAIL;
      hr = convert_arguments(1);
      break;
    case OB_INPROC_GET_FIELD:
      if (fieldNumber_ == 0xFFFF || argumentCount_ != 0) return OB_E_FAIL;
      break;
    case OB_INPROC_DESTROY:
    case OB_INPROC_RELEASE:
      if (targetKey_ == 0) return OB_E_FAIL;
      break;
    default: return OB_E_FAIL;
  }
  // Any non-negative result counts as success, not just 0.
  prepared_ = hr >= 0 ? 1 : 0;
  return hr;
}

// Ends the target side of each by-reference argument. The records themselves stay in byRefs_,
// since takeResults still needs the written-back values and frees them.
kvp::HRESULT OB_INPROC_CALL_INFO::finish_byrefs(bool writeBack) {
  ob_this* t = kvvm::ob::context_of(target_);
  kvp::HRESULT hr = 0;
  for (std::uint32_t i = 0; i < byRefs_.used; ++i) {
    auto* r = static_cast<OB_INPROC_BYREF**>(byRefs_.data)[i];
    if (!r) continue;
    // After a failure the remaining values are no longer converted, but the loop goes on to
    // release them. With three records and the second failing, the third is not written back, yet
    // all three lose their target value. The conversion reads targetValue, so it must precede the
    // free below.
    if (writeBack && hr >= 0) {
      hr = inproc_calls().convert_value(this, target_, &r->targetValue, calling_, &r->writtenBack);
    }
    if (t) {
      ot_free_out_node(t, &r->targetValue);
      // Arguments handed to the routine have their packets let go by its call.
      if (r->targetPacket && !argumentsTaken_) kvstg_fee(t->storage, r->targetPacket);
    }
    // Cleared so that a second pass over the same record finds nothing to free again.
    r->targetValue = {};
    r->targetPacket = nullptr;
  }
  return hr;
}

// Called with the routine's result, which belongs to the target session. Without a wanted reply
// nothing is converted and completed_ stays unset, so takeResults refuses.
kvp::HRESULT OB_INPROC_CALL_INFO::complete(OT_DATA_NODE* result, std::int32_t freeResult) {
  ob_this* t = kvvm::ob::context_of(target_);
  if (!replyWanted_) {
    if (result && freeResult && t) ot_free_out_node(t, result);
    return 0;
  }
  kvp::HRESULT hr = 0;
  if (result) {
    // Converted before it is freed, because the conversion reads the target's value.
    hr = inproc_calls().convert_value(this, target_, result, calling_, &result_);
    if (freeResult && t) ot_free_out_node(t, result);
  }
  // Runs even when the result failed, then without writing back, so the target's values are still
  // released. The first failure is the one returned.
  const kvp::HRESULT back = finish_byrefs(hr >= 0);
  if (hr >= 0) hr = back;
  completed_ = 1;
  return hr;
}

// Records the callee's error in place of a result. By-reference values are released without being
// written back. completed_ is still set when a reply is wanted, so that takeResults can free the
// records. The 0 means the failure was noted, not that the call succeeded.
kvp::HRESULT OB_INPROC_CALL_INFO::fail(const void* errorRecord) {
  if (errorRecord) errorRecord_ = inproc_calls().copy_error(kvvm::ob::context_of(target_), errorRecord);
  failed_ = 1;
  finish_byrefs(false);
  if (replyWanted_) completed_ = 1;
  return 0;
}

kvp::HRESULT OB_INPROC_CALL_INFO::notImplemented(void*) { return kvvm::ob::kNotImplemented; }

// The calling side's last step, to be run after complete() or fail() and before getResult(). It
// finishes the result and hands written-back values to the caller's variables.
kvp::HRESULT OB_INPROC_CALL_INFO::takeResults(void*, void*) {
  if (!completed_) return OB_E_FAIL;
  ob_this* c = kvvm::ob::context_of(calling_);
  if (!c) return OB_E_FAIL;
  kvp::HRESULT hr = 0;
  if (!resultTaken_) {
    hr = inproc_calls().reverse_value(this, target_, calling_, &result_, 0, nullptr);
    // Set whether or not the reversal worked, because reversing is not repeatable: an enumerated
    // result goes from a block's address to its item number, and a second pass would read item 3
    // as an address.
    resultTaken_ = 1;
  }
  auto** slots = static_cast<OB_INPROC_BYREF**>(byRefs_.data);
  for (std::uint32_t i = 0; i < byRefs_.used; ++i) {
    OB_INPROC_BYREF* r = slots[i];
    if (!r) continue;
    // A failed call wrote nothing back: the caller's variables keep their values.
    if (!failed_ && hr >= 0) hr = inproc_calls().reverse_value(this, target_, calling_, &r->writtenBack, 0, nullptr);
    // callerArgument is the caller's own argument node, whose value is still its reference packet;
    // the assignment through that packet changes the variable.
    if (!failed_ && hr >= 0 && r->callerArgument) {
      auto* packet = reinterpret_cast<OB_REFPKT*>(r->callerArgument->value);
      if (packet) ot_assign_ref_any(c, packet, &r->writtenBack, packet->type);
    }
    // The record came from the calling session's storage in convertByRef and goes back there, also
    // after an error. The emptied slot makes a repeated call skip it.
    kvstg_fee(c->storage, r);
    slots[i] = nullptr;
  }
  return hr;
}

// Drops two references for each client found, so repeating the call drops two more. The returned
// code is that of the look-up.
kvp::HRESULT OB_INPROC_CALL_INFO::releaseTarget() {
  OB_SESSION_CLIENT* client = nullptr;
  const kvp::HRESULT hr = getTargetClient(&client);
  if (client) {
    client->Release();
    client->Release();
  }
  return hr;
}

// The out pointer is cleared before any test, which lets releaseTarget decide by the pointer
// alone.
kvp::HRESULT OB_INPROC_CALL_INFO::getTargetClient(OB_SESSION_CLIENT** out) {
  if (out) *out = nullptr;
  if (!prepared_ || !target_) return OB_E_FAIL;
  return target_->findClient(targetKey_, out);
}

// Gives 0xFFFF when the routine was set by name; the name is then the one to use.
kvp::HRESULT OB_INPROC_CALL_INFO::getRoutineNumber(std::uint16_t* number, std::int32_t* replyWanted) {
  if (!prepared_) return OB_E_FAIL;
  if (number) *number = routineNumber_;
  if (replyWanted) *replyWanted = replyWanted_;
  return 0;
}

// The string is lent: it is the object's own copy and ends with the next setRoutineNumber,
// setRoutineName or destroy().
kvp::HRESULT OB_INPROC_CALL_INFO::getRoutineName(const char16_t** name, std::int32_t* replyWanted) {
  if (!prepared_) return OB_E_FAIL;
  if (name) *name = routineName_;
  if (replyWanted) *replyWanted = replyWanted_;
  return 0;
}

kvp::HRESULT OB_INPROC_CALL_INFO::getFieldNumber(std::uint16_t* out) {
  if (!prepared_) return OB_E_FAIL;
  if (out) *out = fieldNumber_;
  return 0;
}

kvp::HRESULT OB_INPROC_CALL_INFO::getTargetName(const char16_t** out) {
  if (out) *out = u"<unknown>";
  return 0;
}

kvp::HRESULT OB_INPROC_CALL_INFO::getArgumentCount(std::uint16_t* out) {
  if (!prepared_) return OB_E_FAIL;
  if (out) *out = argumentCount_;
  return 0;
}

// The first call turns the converted arguments into values of the target session, in place; later
// calls only hand out the same array. The array stays the call's own.
kvp::HRESULT OB_INPROC_CALL_INFO::getArguments(OT_DATA_NODE** out) {
  if (out) *out = nullptr;
  if (!prepared_) return OB_E_FAIL;
  kvp::HRESULT hr = 0;
  if (!argumentsTaken_ && converted_) {
    for (std::uint16_t i = 0; i < argumentCount_ && hr >= 0; ++i) {
      hr = inproc_calls().reverse_value(this, calling_, target_, &converted_[i], 1, nullptr);
    }
  }
  // Set even after a failure, since entries already reversed must not be reversed twice. It also
  // tells finish_byrefs that the packets are no longer its to free.
  argumentsTaken_ = 1;
  if (out) *out = converted_;
  return hr;
}

kvp::HRESULT OB_INPROC_CALL_INFO::getResult(OT_DATA_NODE* out) {
  if (failed_) {
    // The callee's error is raised once, in the calling session.
    if (out) *out = {};
    // Covers a failure noted without a record, and a second request after the error has been
    // raised and its record freed.
    if (!errorRecord_) return OB_E_FAIL;
    ob_this* c = kvvm::ob::context_of(calling_);
    const kvp::HRESULT hr = inproc_calls().raise_error(c, errorRecord_);
    inproc_calls().free_error(c, errorRecord_);
    errorRecord_ = nullptr;
    return hr;
  }
  // The result becomes a value of the calling session only in takeResults, so asking earlier
  // fails.
  if (!resultTaken_) return OB_E_FAIL;
  // Copies the node alone: a pointer value in out names the same block as result_.
  if (out) *out = result_;
  return 0;
}

// ---- Conversions -------------------------------------------------------------------------

kvp::HRESULT OB_INPROC_CALL_INFO::convertByRef(OB_LOCAL_SESSION* from, const OT_DATA_NODE* source,
                                               OB_LOCAL_SESSION* to, OT_DATA_NODE* destination) {
  ob_this* s = kvvm::ob::context_of(from);
  ob_this* c = kvvm::ob::context_of(calling_);
  ob_this* t = kvvm::ob::context_of(to);
  if (!s || !c || !t) return OB_E_FAIL;
  // The record is the calling side's: its storage, its compile sub-pool.
  auto* r = static_cast<OB_INPROC_BYREF*>(kvvm::ob::block(c, sizeof(OB_INPROC_BYREF), c->compilePool));
  if (!r) return kvp::E_OUTOFMEMORY;
  *r = {const_cast<OT_DATA_NODE*>(source), {}, {}, nullptr};
  // The value of a by-reference node is the address of its packet. What the packet names is read
  // now, so the routine works on a converted copy and not on the caller's variable.
  const OT_DATA_NODE* place = kvvm::ob::place_of(s, reinterpret_cast<const OB_REFPKT*>(source->value));
  kvp::HRESULT hr = place ? inproc_calls().convert_value(this, from, place, to, &r->targetValue) : OB_E_FAIL;
  // Growing at index used yields the next slot. It is asked for only after the conversion worked,
  // so a failed argument leaves no empty entry in the list.
  void** slot = hr >= 0 ? static_cast<void**>(ob_ptrarray_grow(&byRefs_, byRefs_.used)) : nullptr;
  if (hr >= 0 && !slot) hr = kvp::E_OUTOFMEMORY;
  if (hr < 0) {
    // The failure is the call's: nothing of it stays behind.
    ot_free_out_node(t, &r->targetValue);
    kvstg_fee(c->storage, r);
    return hr;
  }
  *slot = r;
  *destination = *source;
  // The node keeps the source's by-reference style but now carries the record. dispatch_reverse
  // recognises the style and reverseByRef reads the record back from the value.
  destination->value = ot_word(r);
  return 0;
}

kvp::HRESULT OB_INPROC_CALL_INFO::reverseByRef(OB_LOCAL_SESSION* other, OB_LOCAL_SESSION* receiving,
                                               OT_DATA_NODE* record) {
  ob_this* rc = kvvm::ob::context_of(receiving);
  auto* r = reinterpret_cast<OB_INPROC_BYREF*>(record->value);
  if (!rc || !r) return OB_E_FAIL;
  std::uint16_t groupId = 0;
  // The value must be in the target session's form before a packet is built over it. For an
  // enumerated type this also yields the group that the packet needs; otherwise groupId stays 0.
  const kvp::HRESULT hr = inproc_calls().reverse_value(this, other, receiving, &r->targetValue, 1, &groupId);
  if (hr != 0) return hr;
  OB_REFPKT* packet = ot_build_simple_refpak(rc, &r->targetValue, groupId);
  if (!packet) return kvp::E_OUTOFMEMORY;
  // From here the node leads to the packet and no longer to the record, which is reached through
  // byRefs_ alone.
  record->value = ot_word(packet);
  record->style = OT_STYLE_REFPKT;
  // Remembered so finish_byrefs can free the packet if the arguments were not handed over.
  r->targetPacket = packet;
  return 0;
}

// Sends an enumerated value by its type's name, because the receiving session finds the type by
// name and gets a type number of its own in reverseEnum. The block carrying name and item lives in
// the receiving session until then.
kvp::HRESULT OB_INPROC_CALL_INFO::convertEnum(OB_LOCAL_SESSION* from, const OT_DATA_NODE* source,
                                              OB_LOCAL_SESSION* to, OT_DATA_NODE* destination) {
  ob_this* s = nullptr;
  ob_this* t = nullptr;
  if (!kvvm::ob::start_copy(from, source, to, destination, &s, &t)) return OB_E_FAIL;
  // start_copy already copied the null node; it gets no block, and reverseEnum tests for null
  // before it looks for one.
  if (ot_is_null(source)) return 0;
  const char16_t* name = ob_class_name(s, ob_make_class_hndl(s->systemGroupId, source->type));
  if (!name) return OB_E_FAIL;
  auto* e = static_cast<OB_INPROC_ENUM*>(kvvm::ob::block(t, sizeof(OB_INPROC_ENUM), t->compilePool));
  if (!e) return kvp::E_OUTOFMEMORY;
  // Should the name not be copied, reverseEnum finds no type and fails there.
  e->typeName = kvvm::ob::ob_pool_dup_wstring(t, name, t->compilePool);
  e->item = static_cast<std::uint16_t>(source->value & 0xFFFF);
  destination->value = ot_word(e);
  return 0;
}

// Looks the type name up in the receiving session and puts the item back as the value: a block
// with item 3 becomes a node of the local type with value 3.
kvp::HRESULT OB_INPROC_CALL_INFO::reverseEnum(OB_LOCAL_SESSION*, OB_LOCAL_SESSION* receiving, OT_DATA_NODE* record,
                                              std::uint16_t* groupId) {
  ob_this* rc = kvvm::ob::context_of(receiving);
  if (!rc) return OB_E_FAIL;
  if (ot_is_null(record)) {
    record->type = OB_NO_CLASS;
    record->style = 0x0503;
    return 0;
  }
  auto* e = reinterpret_cast<OB_INPROC_ENUM*>(record->value);
  if (!e) return OB_E_FAIL;
  std::uint16_t group = OB_NO_GROUP, word = OB_NO_CLASS;
  if (e->typeName) kvvm::ob::local_session_calls().global_reference(rc, e->typeName, &group, &word);
  // Read out before the block holding it is freed.
  const std::uint16_t item = e->item;
  if (e->typeName) kvstg_fee(rc->storage, e->typeName);
  kvstg_fee(rc->storage, e);
  // Cleared before the failure return below, so that an unresolved type does not leave the node
  // with the freed block's address.
  record->value = 0;
  if (word == OB_NO_CLASS) return OB_E_FAIL;
  record->type = word;
  record->value = item;
  record->style = 0x0502;
  if (groupId) *groupId = group;
  return 0;
}

// Copies a value that needs storage into a block of the receiving session; smaller types are
// complete once start_copy has copied the node.
kvp::HRESULT OB_INPROC_CALL_INFO::convertSimple(OB_LOCAL_SESSION* from, const OT_DATA_NODE* source,
                                                OB_LOCAL_SESSION* to, OT_DATA_NODE* destination) {
  ob_this* s = nullptr;
  ob_this* t = nullptr;
  if (!kvvm::ob::start_copy(from, source, to, destination, &s, &t)) return OB_E_FAIL;
  if (ot_is_null(source)) return 0;
  std::uint32_t size = 0;
  switch (source->type) {
    case OT_DOUBLE:
    case OT_LONGLONG: size = 8; break;
    case OT_DECIMAL: size = 16; break;
    case OT_DATE:
    case OT_TIME:
    case OT_DATETIME: size = 12; break;
    case OT_STRING:
    case OT_BLOB: break;
    default: return 0;  // the value word carries the value
  }
  // A blob's value is the address of its data directly; the other types are resolved in the
  // session that owns the source.
  const void* data = source->type == OT_BLOB ? reinterpret_cast<const void*>(source->value) : ot_get_valptr(s, source);
  void* copy = nullptr;
  // A value without data arrives as null, and the sender's address is not left in the node.
  if (!data) {
    destination->value = 0;
    destination->style |= OT_STYLE_NULL;
    return 0;
  }
  if (source->type == OT_STRING) {
    copy = kvvm::ob::ob_pool_dup_wstring(t, static_cast<const char16_t*>(data), nullptr);
  } else if (source->type == OT_BLOB) {
    const std::uint32_t length = ot_blob_size(data);
    // Four bytes of length, the data and one more byte: a blob of 10 bytes takes a block of 15. An
    // empty blob still gets its 5, so it arrives as empty and not as null.
    copy = kvvm::ob::block(t, length + 5, nullptr);
    if (copy) {
      std::memcpy(copy, data, 4);
      if (length) kvstg_huge_memcpy(ot_blob_bytes(copy), ot_blob_bytes(data), length);
    }
  } else {
    copy = kvvm::ob::block(t, size, nullptr);
    if (copy) std::memcpy(copy, data, size);
  }
  if (!copy) return kvp::E_OUTOFMEMORY;
  destination->value = ot_word(copy);
  // The copy is a block of the receiving session, whatever held the source.
  destination->style = static_cast<std::uint16_t>((destination->style & ~OT_STYLE_STORAGE) | OT_STORE_POINTER);
  return 0;
}
