// The instance object of generated components: one script object of a
// component session, its public instance variables read and written and its
// public functions called, by name or by member id. Each call binds the
// session context to the calling thread and runs under the instance's lock.
#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "vm/ext/component/kvi.h"
#include "vm/ext/component/kvicommon.h"
#include "platform/com/runtime.h"
#include "vm/interp/rtevthnd.h"
#include "vm/interp/rtcall.h"
#include "vm/interp/rtengine.h"
#include "vm/interp/rttask.h"
#include "vm/objmgr/obclass.h"
#include "vm/objmgr/obclassdecl.h"
#include "vm/objmgr/obcollect.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obobject.h"
#include "vm/objmgr/obvarinfo.h"
#include "vm/values/ottools.h"

namespace {

using kvvm::ext::kvi::answer;
using kvvm::ext::kvi::context_of;
using kvvm::ext::kvi::deep_copy;

constexpr std::uint16_t kResultSetClasses[] = {0x40A1, 0x410A};

struct Member {
  const char16_t* name = nullptr;  // the object manager's text
  bool property = false;
  bool method = false;
  bool indirect = false;
  bool constant = false;
  std::int32_t id = 0;  // position + 1
  const char16_t* readRoutine = nullptr;
  const char16_t* writeRoutine = nullptr;
};

bool same(const char16_t* a, const char16_t* b) {
  if (!a || !b) return false;
  while (*a != 0 && *a == *b) {
    ++a;
    ++b;
  }
  return *a == *b;
}

// Binds the session context to the calling thread for one operation.
class Bound {
 public:
  explicit Bound(ob_this* context) : saved_(kvvm::rt::task_slots()) { rt_move_thread(context); }
  ~Bound() { kvvm::rt::task_slots() = saved_; }
  Bound(const Bound&) = delete;
  Bound& operator=(const Bound&) = delete;

 private:
  kvvm::rt::TaskSlots saved_;
};

using Locked = std::lock_guard<std::recursive_mutex>;

// Hands out an exception with the text (when there is a place for it) and answers KVI_FAIL.
KVIRESULT fail_with(IKVIException** place, const char16_t* text) {
  if (place) {
    IKVIString* message = nullptr;
    if (CreateKVIString(text, &message) == KVI_OK) {
      CreateKVIException(message, place);
      message->release();
    }
  }
  return KVI_FAIL;
}

class InstanceObject;

// The instance whose member call or property routine runs in a session
// context, newest first: where a run-time error of the call is recorded. A
// call runs its routine on the calling thread, which its error hook is
// called on, so each thread lists the calls it runs, each entry in its
// call's frame: listing one takes no lock and allocates nothing, and calls
// end in the order opposite to their start, so the newest entry is the one
// that goes.
struct Running {
  ob_this* context;
  InstanceObject* instance;
  Running* older;
};
Running*& running() {
  static thread_local Running* newest = nullptr;
  return newest;
}
// The thread's newest call of the context, or null.
Running* newest(ob_this* context) {
  for (Running* r = running(); r; r = r->older) {
    if (r->context == context) return r;
  }
  return nullptr;
}

class Registered {
 public:
  Registered(ob_this* context, InstanceObject* instance) : entry_{context, instance, nullptr} {
    Running*& head = running();
    entry_.older = head;
    head = &entry_;
  }
  ~Registered() { running() = entry_.older; }
  Registered(const Registered&) = delete;
  Registered& operator=(const Registered&) = delete;

 private:
  Running entry_;
};

// Publishes a signalled error as the calling thread's error information.
void report_error(const std::u16string& message, std::int16_t number) {
  kvp::ICreateErrorInfo* info = nullptr;
  if (kvp::FAILED(kvp::com::create_error_info(&info)) || !info) return;
  std::u16string text = message.empty() ? std::u16string(u"Unknown Signaled By Component") : message;
  const std::string digits = std::to_string(number);
  text += u" : " + std::u16string(digits.begin(), digits.end()) + u" :";
  if (text.size() > 255) text.resize(255);
  info->SetDescription(text.c_str());
  info->SetSource(u"Kyvanestrand Generated Component");
  info->SetGUID(kvp::IID_IUnknown);
  kvp::IErrorInfo* published = nullptr;
  if (kvp::SUCCEEDED(info->QueryInterface(kvp::IID_IErrorInfo, reinterpret_cast<void**>(&published))) && published) {
    kvp::com::set_error_info(0, published);
    published->Release();
  }
  info->Release();
}

// The per-argument records of one call: in place for a few arguments, on
// the heap beyond them (a call then allocates nothing for its arguments).
// The records are reached through one pointer, to the room in place or to
// the heap's, so that a read asks nothing of where they lie.
template <typename T>
class Scratch {
 public:
  static constexpr std::size_t kInPlace = 8;
  Scratch() = default;
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  // Room for n records; std::bad_alloc when the heap has none.
  void reserve(std::size_t n) {
    if (n <= capacity_) return;
    std::unique_ptr<T[]> more(new T[n]);
    std::copy(data_, data_ + size_, more.get());
    spill_ = std::move(more);
    data_ = spill_.get();
    capacity_ = n;
  }
  void assign(std::size_t n, const T& value) {
    reserve(n);
    size_ = n;
    std::fill(data_, data_ + n, value);
  }
  void push_back(const T& value) {
    if (size_ == capacity_) reserve(2 * capacity_);
    data_[size_++] = value;
  }
  void clear() { size_ = 0; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T* data() { return data_; }
  const T* data() const { return data_; }
  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }

 private:
  // Written before they are read (assign and push_back): a call does not
  // clear the room of arguments it does not have.
  T local_[kInPlace];
  std::unique_ptr<T[]> spill_;
  T* data_ = local_;
  std::size_t size_ = 0;
  std::size_t capacity_ = kInPlace;
};

class InstanceObject final : public IKVIInstance, public IKVIInstanceRecord, kvvm::ext::kvi::AtomicCounted {
 public:
  // Arguments of a call whose nodes lie in its frame when all of them are
  // by-value ones of this library's.
  static constexpr std::int32_t kPlainArguments = 8;
  // What the error hook records while a call of this instance runs.
  void signal(const char16_t* text, std::int16_t number) {
    signalled_ = true;
    message_ = text ? text : u"";
    number_ = number;
  }

  InstanceObject(ob_this* context, IKVISession* session, IKVISessionRuntime* runtime, OB_OBJECT* object,
                 IKVIString* className)
      : context_(context), session_(session), runtime_(runtime), className_(className) {
    session_->addRef();
    if (className_) className_->addRef();
    object_ = object;
    ob_insert_instance_ref(context_, object_, reinterpret_cast<void**>(&object_));
    if (OB_RUNTIME_CLASS* cls = ob_get_obinst_class_ref(object_)) {
      for (std::uint16_t word : kResultSetClasses) {
        if (cls->classWord != word) continue;
        OT_DATA_NODE* held = ob_get_field_data(context_, object_, 1);
        if (held && held->value && !ot_is_null(held)) ot_ptr<IKVIUnknown>(held)->addRef();
      }
    }
  }

  KVIRESULT queryInterface(const KVIID& iid, void** out) override {
    return answer(iid, out, {{&IID_IKVIInstance, static_cast<IKVIInstance*>(this)},
                             {&IID_IKVIInstanceRecord, static_cast<IKVIInstanceRecord*>(this)}});
  }
  std::uint32_t addRef() override { return hold(); }
  std::uint32_t release() override { return drop(this); }
  void deleteThis() override { delete this; }

  KVIRESULT belongsTo(ob_this* context, std::int32_t* out) override {
    if (!out || !context_) return KVI_FAIL;
    *out = context == context_ ? 1 : 0;
    return KVI_OK;
  }
  KVIRESULT getInstance(OB_OBJECT** out) override {
    if (!out) return KVI_FAIL;
    *out = object_;
    return KVI_OK;
  }

  KVIRESULT getPropertyByName(IKVIString* name, IKVIValue** out) override {
    if (!out) return KVI_FAIL;
    Bound bound(context_);
    Locked locked(callLock_);
    const Member* m = by_name(name);
    return m ? get_property(*m, out) : KVI_FAIL;
  }
  KVIRESULT setPropertyByName(IKVIString* name, IKVIValue* value) override {
    Bound bound(context_);
    Locked locked(callLock_);
    const Member* m = by_name(name);
    return m ? set_property(*m, value) : KVI_FAIL;
  }
  KVIRESULT getPropertyById(std::int32_t id, IKVIValue** out) override {
    if (!out) return KVI_FAIL;
    Bound bound(context_);
    Locked locked(callLock_);
    const Member* m = by_id(id);
    return m ? get_property(*m, out) : KVI_FAIL;
  }
  KVIRESULT setPropertyById(std::int32_t id, IKVIValue* value) override {
    Bound bound(context_);
    Locked locked(callLock_);
    const Member* m = by_id(id);
    return m ? set_property(*m, value) : KVI_FAIL;
  }
  KVIRESULT beginCall() override {
    Locked locked(callLock_);
    ++context_->callLevel;
    return KVI_OK;
  }
  KVIRESULT endCall() override {
    Locked locked(callLock_);
    leave_level();
    return KVI_OK;
  }
  KVIRESULT invokeByName(IKVIString* name, IKVIArgument** arguments, std::int32_t count, IKVIValue** result,
                         IKVIException** exception, std::int32_t* failedArgument) override {
    Bound bound(context_);
    Locked locked(callLock_);
    if (!build()) return fail_with(exception, u"Build symbol table failed");
    const char16_t* text = nullptr;
    if (!name || name->getText(&text) != KVI_OK || !text) return fail_with(exception, u"Badly formed member name value");
    const Member* m = find_name(text);
    if (!m) return fail_with(exception, u"No method for member name");
    return member_call(*m, arguments, count, result, exception, failedArgument);
  }
  KVIRESULT invokeById(std::int32_t id, IKVIArgument** arguments, std::int32_t count, IKVIValue** result,
                       IKVIException** exception, std::int32_t* failedArgument) override {
    Bound bound(context_);
    Locked locked(callLock_);
    if (!build()) return fail_with(exception, u"Build symbol table failed");
    const Member* m = find_id(id);
    if (!m) return fail_with(exception, u"No method for the member id");
    return member_call(*m, arguments, count, result, exception, failedArgument);
  }
  // Every name is looked up; an unknown one fails the whole query.
  KVIRESULT getMemberIds(IKVIString** names, std::int32_t count, std::int32_t* ids) override {
    if (!names || !ids || count < 1) return KVI_FAIL;
    Locked locked(callLock_);
    if (!build()) return KVI_FAIL;
    std::vector<std::int32_t> found;
    for (std::int32_t i = 0; i < count; ++i) {
      const char16_t* text = nullptr;
      if (!names[i] || names[i]->getText(&text) != KVI_OK || !text) return KVI_FAIL;
      const Member* m = find_name(text);
      if (!m) return KVI_FAIL;
      found.push_back(m->id);
    }
    std::copy(found.begin(), found.end(), ids);
    return KVI_OK;
  }
  KVIRESULT getSession(IKVISession** out) override {
    if (!out) return KVI_FAIL;
    *out = session_;
    if (session_) session_->addRef();
    return KVI_OK;
  }
  KVIRESULT unnamed13(void** out) override {
    if (out) *out = nullptr;
    return KVI_OK;
  }
  KVIRESULT getContext(IKVIContext** out) override {
    if (!out || !session_) return KVI_FAIL;
    return session_->getContext(out);
  }
  KVIRESULT copy(IKVIInstance** out) override {
    if (!out) return KVI_FAIL;
    *out = nullptr;
    IKVIInstanceRecord* record = nullptr;
    return kvvm::ext::kvi::face_of(CreateKVIInstanceRuntime(object_, session_, &record), &record, IID_IKVIInstance, out);
  }

 private:
  ~InstanceObject() {
    if (object_) ob_clear_instance_ref(context_, reinterpret_cast<void**>(&object_));
    if (className_) className_->release();
    runtime_->release();
    session_->release();
  }

  // The member table, built on first need under the call lock: false when
  // it cannot be built.
  bool build() {
    if (built_) return true;
    members_.clear();
    std::uint32_t variables = 0;
    OB_VAR_INFO* fields = ob_get_obinst_field_info(context_, object_, &variables, 0);
    if (!fields) variables = 0;
    RT_CALL_TARGET target{0, object_, 0, 0};
    std::uint16_t routines = 0, functions = 0, events = 0;
    if (!rtRoutineCount(context_, target, &routines, &functions, &events)) {
      if (fields) kvstg_fee(context_->storage, fields);
      return false;
    }
    const std::uint32_t capacity = functions + variables;
    const std::uint16_t firstOwn = ob_get_first_user_field(context_, object_);
    std::uint32_t counter = variables;
    for (std::uint32_t k = 0; k < variables && capacity; ++k) {
      const OB_VAR_INFO& v = fields[k];
      const bool indirect = (v.flags & OB_VINFO_INDIRECT) != 0;
      std::uint32_t position = v.index;
      if (indirect) position = counter--;
      if (position == 0xFFFF || k < firstOwn) continue;
      if (position >= capacity) break;
      if (v.access != 0 || (v.readAccess != 0 && v.writeAccess != 0)) continue;
      if (members_.size() <= position) members_.resize(position + 1);
      Member& e = members_[position];
      e.name = v.name;
      e.property = true;
      e.indirect = indirect;
      e.constant = (v.flags & OB_VINFO_CONSTANT) != 0;
      e.id = static_cast<std::int32_t>(position + 1);
      if (indirect) {
        e.readRoutine = v.getRoutine;
        e.writeRoutine = v.setRoutine;
      }
    }
    if (fields) kvstg_fee(context_->storage, fields);
    for (std::uint16_t i = 0; i < routines && capacity; ++i) {
      RT_CALL_INFO info{};
      if (!rtRoutineInfo(context_, target, i, &info)) continue;
      if (!info.isEvent && info.declarationFlags == 0 && info.name && info.name[0]) {
        Member* e = const_cast<Member*>(find_name(info.name));
        if (!e) {
          members_.push_back(Member{});
          e = &members_.back();
          e->name = info.name;
          e->id = static_cast<std::int32_t>(members_.size());
        }
        e->method = true;
      }
      rtFreeInfo(context_, &info);
    }
    built_ = true;
    return true;
  }
  // A member by name; the one found last is tried first, as a member is
  // mostly called again.
  const Member* find_name(const char16_t* text) {
    if (lastFound_ < members_.size() && same(members_[lastFound_].name, text)) return &members_[lastFound_];
    for (std::size_t i = 0; i < members_.size(); ++i) {
      if (members_[i].id && same(members_[i].name, text)) {
        lastFound_ = i;
        return &members_[i];
      }
    }
    return nullptr;
  }
  const Member* find_id(std::int32_t id) const {
    for (const Member& m : members_) {
      if (id && m.id == id) return &m;
    }
    return nullptr;
  }
  const Member* by_name(IKVIString* name) {
    const char16_t* text = nullptr;
    if (!build() || !name || name->getText(&text) != KVI_OK || !text) return nullptr;
    const Member* m = find_name(text);
    return m && m->property ? m : nullptr;
  }
  const Member* by_id(std::int32_t id) {
    if (!build()) return nullptr;
    const Member* m = find_id(id);
    return m && m->property ? m : nullptr;
  }

  // A call that found no function to run raised its error in the session;
  // the caller hears of it through the call's exception, and the session's
  // next calls run as if it had not been made.
  void drop_raised(void* pendingBefore) {
    auto& run = kvvm::rt::run_context(context_);
    if (run.pendingException == nullptr || run.pendingException == pendingBefore) return;
    auto* raised = static_cast<OB_OBJECT*>(run.pendingException);
    run.pendingException = pendingBefore;
    ob_destroy_obinst(context_, raised);
  }

  // Reports and clears an error signalled during the call: true when there was one.
  bool take_signalled() {
    if (!signalled_) return false;
    report_error(message_, number_);
    signalled_ = false;
    message_.clear();
    number_ = 0;
    return true;
  }

  void leave_level() {
    if (context_->callLevel > 0 && --context_->callLevel == 0) rt_hit_level_0(context_);
  }

  // Runs a routine of the object by name (the call lock held): its status.
  std::uint32_t run(const char16_t* routine, OT_DATA_NODE* args, std::uint32_t count) {
    Registered registered(context_, this);
    RT_CALL_TARGET target{0, object_, 0, 0};
    return rtRoutineExecByName(context_, routine, target, args, count, 0, 1);
  }

  KVIRESULT get_property(const Member& m, IKVIValue** out) {
    OT_DATA_NODE* value = nullptr;
    bool returned = false;
    if (!m.indirect) {
      value = ob_get_field_data(context_, object_, static_cast<std::uint32_t>(m.id - 1));
    } else if (m.readRoutine) {
      ++context_->callLevel;
      if (run(m.readRoutine, nullptr, 0) == RT_CALL_RAN) {
        value = rtReturnValGet(context_);
        returned = true;
      }
      if (take_signalled()) value = nullptr;
      leave_level();
    }
    KVIRESULT rc = KVI_FAIL;
    if (value) {
      IKVIValueRecord* record = nullptr;
      if (kvvm::ext::kvi::value_record(value, session_, runtime_, context_, &record) == KVI_OK && record) {
        rc = record->queryInterface(IID_IKVIValue, reinterpret_cast<void**>(out));
        record->release();
      }
    }
    if (returned) rtReturnValFree(context_);
    return rc;
  }

  KVIRESULT set_property(const Member& m, IKVIValue* value) {
    OT_DATA_NODE* source = node_of(value);
    if (!source) return KVI_FAIL;
    if (m.indirect && !m.writeRoutine) return KVI_OK;
    OT_DATA_NODE copy{};
    deep_copy(context_, source, &copy);
    if (!m.indirect) {
      // The object takes the copy over.
      return object_->setField(static_cast<std::uint32_t>(m.id - 1), &copy) >= 0 ? KVI_OK : KVI_FAIL;
    }
    ++context_->callLevel;
    const std::uint32_t ran = run(m.writeRoutine, &copy, 1);
    const bool signalled = take_signalled();
    leave_level();
    // A routine that ran owns its arguments.
    if (ran != RT_CALL_RAN) ot_free_out_node(context_, &copy);
    return ran == RT_CALL_RAN && !signalled ? KVI_OK : KVI_FAIL;
  }

  static OT_DATA_NODE* node_of(IKVIValue* value) {
    if (!value) return nullptr;
    IKVIValueRecord* record = nullptr;
    if (value->queryInterface(IID_IKVIValueRecord, reinterpret_cast<void**>(&record)) != KVI_OK || !record) {
      return nullptr;
    }
    OT_DATA_NODE* node = nullptr;
    if (record->getRecord(&node) != KVI_OK) node = nullptr;
    record->release();
    return node;
  }

  KVIRESULT member_call(const Member& m, IKVIArgument** arguments, std::int32_t count, IKVIValue** result,
                        IKVIException** exception, std::int32_t* failedArgument) {
    if (!m.method) return KVI_FAIL;
    if (count < 0 || (count > 0 && !arguments)) return fail_with(exception, u"Argument conversion failed");
    if (count <= kPlainArguments) {
      // The call of generated code: every argument a by-value one of this
      // library's, whose value (its copy) holds no object. Its node is the
      // routine's argument as it stands, and the value is emptied in place
      // after a call that reached the routine's frame.
      OT_DATA_NODE nodes[kPlainArguments];
      OT_DATA_NODE* owns[kPlainArguments];
      std::int32_t plain = 0;
      for (; plain < count; ++plain) {
        kvvm::ext::kvi::PassedArgument passed;
        if (!kvvm::ext::kvi::copied_argument_passed(arguments[plain], &passed) || !passed.node ||
            kvvm::ext::kvi::class_typed(*passed.node)) {
          break;
        }
        nodes[plain] = *passed.node;
        owns[plain] = passed.node;
      }
      if (plain == count) {
        std::uint32_t status = 0;
        const KVIRESULT rc = run_member(m, count > 0 ? nodes : nullptr, static_cast<std::uint32_t>(count), result,
                                        exception, &status);
        if (status != RT_CALL_REFUSED) {
          for (std::int32_t i = 0; i < count; ++i) kvvm::ext::kvi::empty_taken(owns[i]);
        }
        return rc;
      }
    }
    Scratch<OT_DATA_NODE> nodes;
    // Set null after the call; held with a reference when the argument
    // handed it out, else borrowed from an argument of this library's.
    struct ByValue {
      IKVIValue* value;
      bool held;
      OT_DATA_NODE* own;  // the value's record when it is this library's value
      void release() const {
        if (held) value->release();
      }
    };
    Scratch<ByValue> byValue;
    Scratch<std::uint8_t> isRef;  // 1 for a by-reference argument
    try {
      nodes.assign(static_cast<std::size_t>(count), OT_DATA_NODE{0, 0, OT_ANY});
      byValue.reserve(static_cast<std::size_t>(count));
      isRef.reserve(static_cast<std::size_t>(count));
    } catch (const std::bad_alloc&) {
      return fail_with(exception, u"Memory allocation failure");
    }
    auto undo = [&](bool ran) {
      for (std::size_t i = 0; i < isRef.size(); ++i) {
        // A routine that ran freed the reference packets with its frame.
        if (isRef[i] && !ran && nodes[i].value) rtReferenceArgFree(context_, &nodes[i]);
      }
      for (const ByValue& v : byValue) {
        kvvm::ext::kvi::null_after_call(v.value, v.own);
        v.release();
      }
    };
    for (std::int32_t i = 0; i < count; ++i) {
      IKVIValue* value = nullptr;
      std::int32_t mode = 0;
      OT_DATA_NODE* node = nullptr;
      // An argument and value of this library's are read in place, without
      // references; any other through its interfaces.
      kvvm::ext::kvi::PassedArgument passed;
      const bool borrowed = kvvm::ext::kvi::passed_argument(arguments[i], &passed) && passed.node;
      bool ok = false;
      if (borrowed) {
        value = passed.value;
        node = passed.node;
        mode = passed.mode;
        ok = true;
      } else {
        if (arguments[i] && arguments[i]->getValue(&value) == KVI_OK && value) node = node_of(value);
        ok = node && arguments[i]->getMode(&mode) == KVI_OK;
      }
      const ByValue entry{value, !borrowed, borrowed ? node : nullptr};
      if (ok && mode == 0) {
        RT_REFERENCE_SOURCE source{nullptr, node};
        ok = rtReferenceArgCreate(context_, &nodes[static_cast<std::size_t>(i)], &source) != 0;
        isRef.push_back(ok);
        if (value) entry.release();
      } else if (ok) {
        // The routine's frame takes the data; the value gives it up afterwards.
        nodes[static_cast<std::size_t>(i)] = *node;
        isRef.push_back(false);
        byValue.push_back(entry);
      } else if (value) {
        entry.release();
      }
      if (!ok) {
        if (failedArgument) *failedArgument = i;
        nodes[static_cast<std::size_t>(i)] = OT_DATA_NODE{0, 0, OT_ANY};
        // Nothing ran: by-value copies still belong to their values.
        for (const ByValue& v : byValue) v.release();
        byValue.clear();
        undo(false);
        return fail_with(exception, u"Argument conversion failed");
      }
    }
    std::uint32_t status = 0;
    const KVIRESULT rc = run_member(m, nodes.empty() ? nullptr : nodes.data(), static_cast<std::uint32_t>(count),
                                    result, exception, &status);
    // A refused call never reached a frame: its by-value nodes stay with their values.
    if (status == RT_CALL_REFUSED) {
      for (const ByValue& v : byValue) v.release();
      byValue.clear();
    }
    undo(status != RT_CALL_REFUSED);
    return rc;
  }

  // Runs the member's routine with the argument nodes, hands out its result
  // and reports its failure: the call's answer, and the routine's status in
  // *status.
  KVIRESULT run_member(const Member& m, OT_DATA_NODE* args, std::uint32_t n, IKVIValue** result,
                       IKVIException** exception, std::uint32_t* status) {
    void* const pendingBefore = kvvm::rt::run_context(context_).pendingException;
    {
      Registered registered(context_, this);
      const ResolvedRoutine* r = resolved_routine(m, args, n);
      // A member without a routine for these arguments fails as the search by name does.
      *status = r ? rtRoutineExec(context_, r->target, args, n, r->routine, 0, 1)
                  : rtRoutineExecByName(context_, m.name, RT_CALL_TARGET{0, object_, 0, 0}, args, n, 0, 1);
    }
    KVIRESULT rc = KVI_OK;
    if (*status == RT_CALL_RAN) {
      OT_DATA_NODE* value = rtReturnValGet(context_);
      if (value && result) kvvm::ext::kvi::value_face(value, session_, runtime_, context_, result);
      if (value) rtReturnValFree(context_);
    } else if (*status == RT_CALL_NOTHING || *status == RT_CALL_REFUSED) {
      rc = fail_with(exception, u"No matching method");
      drop_raised(pendingBefore);
    } else {
      rc = fail_with(exception, u"Unexpected error executing method");
    }
    if (take_signalled()) rc = KVI_FAIL;
    return rc;
  }

  // The routine a member's call runs depends on the member and on the types
  // and kinds of its arguments: the search by name is made once for each
  // such call and its routine kept for the instance's object, whose class
  // stays. A call with an argument of another than a simple type (an
  // object's class may choose the routine) is searched every time.
  struct CallKey {
    const Member* member = nullptr;
    std::vector<std::uint32_t> arguments;  // type and style of each
    bool operator<(const CallKey& other) const {
      return member != other.member ? member < other.member : arguments < other.arguments;
    }
  };
  struct ResolvedRoutine {
    RT_CALL_TARGET target{};
    std::uint16_t routine = 0xFFFF;
  };
  // The routine of the call, searched for on the first call of its kind;
  // null when it is searched for every time or none matches.
  const ResolvedRoutine* resolved_routine(const Member& m, const OT_DATA_NODE* nodes, std::size_t count) {
    // A member is mostly called again as it was last.
    if (last_ != routines_.end() && last_->first.member == &m && last_->first.arguments.size() == count &&
        std::equal(nodes, nodes + count, last_->first.arguments.begin(),
                   [](const OT_DATA_NODE& n, std::uint32_t word) { return word_of(n) == word; }))
      return &last_->second;
    CallKey key;
    if (!call_key(m, nodes, count, &key)) return nullptr;
    auto found = routines_.find(key);
    if (found == routines_.end()) {
      ResolvedRoutine r;
      if (!rt_routine_srch_target(context_, m.name, RT_CALL_TARGET{0, object_, 0, 0},
                                  count == 0 ? nullptr : const_cast<OT_DATA_NODE*>(nodes),
                                  static_cast<std::uint32_t>(count), 0, &r.target, &r.routine))
        return nullptr;
      found = routines_.emplace(std::move(key), r).first;
    }
    last_ = found;
    return &found->second;
  }
  static std::uint32_t word_of(const OT_DATA_NODE& n) {
    return static_cast<std::uint32_t>(n.type) | (static_cast<std::uint32_t>(n.style) << 16);
  }
  static bool call_key(const Member& m, const OT_DATA_NODE* nodes, std::size_t count, CallKey* key) {
    key->member = &m;
    key->arguments.clear();
    key->arguments.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      if (!ot_is_simple(nodes[i].type)) return false;
      key->arguments.push_back(word_of(nodes[i]));
    }
    return true;
  }

  ob_this* context_;
  IKVISession* session_;
  IKVISessionRuntime* runtime_;
  IKVIString* className_;
  OB_OBJECT* object_ = nullptr;  // held with an instance reference
  std::map<CallKey, ResolvedRoutine> routines_;
  std::map<CallKey, ResolvedRoutine>::iterator last_ = routines_.end();
  std::vector<Member> members_;
  std::size_t lastFound_ = SIZE_MAX;  // of find_name
  bool built_ = false;
  bool signalled_ = false;
  std::u16string message_;
  std::int16_t number_ = 0;
  // Held for the whole of each operation that reaches the virtual machine,
  // so that the table, the session's call level and its return value are
  // one caller's at a time; a routine may call back into its own instance.
  std::recursive_mutex callLock_;
};

// The object manager's copy of the runtime instance, wrapped.
KVIRESULT wrap(OB_OBJECT* object, IKVISession* session, IKVIString* className, InstanceObject** out) {
  *out = nullptr;
  if (!object) return KVI_FAIL;
  IKVISessionRuntime* runtime = nullptr;
  ob_this* context = context_of(session, &runtime);
  if (!context) return KVI_FAIL;
  auto* made = new (std::nothrow) InstanceObject(context, session, runtime, object, className);
  if (!made) {
    runtime->release();
    return KVI_FAIL;
  }
  made->addRef();
  *out = made;
  return KVI_OK;
}

}  // namespace

extern "C" {

void signalComponentError(RT_ERROR_STRUCT* record, std::int32_t* result, std::int32_t* action) {
  if (result) *result = 0;
  if (action) *action = 1;
  if (!record || !record->session) return;
  Running* call = newest(record->session);
  if (!call) return;
  call->instance->signal(record->text, record->number);
}

KVIRESULT CreateKVIInstanceByID(OB_OBJECT* object, IKVISession* session, IKVIInstance** out) {
  if (!out) return KVI_FAIL;
  InstanceObject* made = nullptr;
  const KVIRESULT rc = wrap(object, session, nullptr, &made);
  *out = made;
  return rc;
}

KVIRESULT CreateKVIInstanceRuntime(OB_OBJECT* object, IKVISession* session, IKVIInstanceRecord** out) {
  if (!out) return KVI_FAIL;
  InstanceObject* made = nullptr;
  const KVIRESULT rc = wrap(object, session, nullptr, &made);
  *out = made;
  return rc;
}

KVIRESULT CreateKVIInstanceByName(IKVIString* className, IKVISession* session, IKVIInstance** out) {
  if (!out) return KVI_FAIL;
  *out = nullptr;
  const char16_t* name = nullptr;
  if (!className || !session || className->getText(&name) != KVI_OK || !name) return KVI_FAIL;
  IKVISessionRuntime* runtime = nullptr;
  ob_this* context = context_of(session, &runtime);
  if (!context) return KVI_FAIL;
  runtime->release();
  void* object = nullptr;
  {
    Bound bound(context);
    if (!rt_create_obinst(context, name, &object) || !object) return KVI_FAIL;
  }
  InstanceObject* made = nullptr;
  const KVIRESULT rc = wrap(static_cast<OB_OBJECT*>(object), session, className, &made);
  *out = made;
  return rc;
}

}  // extern "C"
