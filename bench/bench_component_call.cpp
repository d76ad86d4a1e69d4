// A generated component's member call: invokeByName of a function with three
// long arguments through the instance object (the thread bound to the
// session, the call lock, the argument and value objects, the result
// wrapped as a value object) against rtRoutineExec of the same routine on
// the same object with the argument nodes in hand, in the same run; and
// against the floor of such a call, which lies at about three times the
// routine's run (2.83 to 3.14 in seven runs on the 15-core machine of the
// goals, as the machine's load moved the routine more than the floor), so
// that the line against rtRoutineExec is out of reach of any way of making
// the call that keeps what it must do.
//
// The floor is the call's own work as generated code makes it, each step
// the cheapest way there is, around the routine run directly:
// - seven value objects made and dropped: the three values that the
//   generated code makes, the copies that its three by-value arguments hold
//   (a by-value argument owns a copy of its value, which it may outlive and
//   whose data the routine's frame takes), and the call's result, handed
//   out as an object of its own. Each has its interface table and a plain
//   count, its block comes from those its thread kept (the cheapest block
//   there is) and goes back there, and its last release frees it;
// - each of the seven holds its session with a reference, and a session's
//   count is interlocked since sessions are handed between threads: fourteen
//   interlocked steps, about 60 ns, more than the routine's own run. None
//   can be left out: a by-value argument may outlive its source and either
//   may be dropped on another thread, so the copy cannot borrow its source's
//   hold; the values are made before the call and the result is handed out,
//   so none can borrow the call's; and a count that its own thread steps
//   plainly cannot tell, when another thread drops the last reference,
//   whether the session has ended, without a fence on every plain step (as
//   dear as the interlocked one) or without leaving the session's end to the
//   thread that made the reference, which may never run again. A value made
//   by its factory takes its reference in place; a copy and the result take
//   theirs, and every value gives its own back, through the session's
//   interface, as the library's values do;
// - the calls that generated code makes, which cross into the library and
//   are never inlined: the factories of the three values and the three
//   arguments, a write into each value, the call itself, the result's read
//   and the seven releases, each but the factories through its interface
//   table; in the call, the name's text;
// - the checks each of those makes, at their cheapest: a session, value or
//   argument known to be the library's own by the address of its type record
//   and read in place, a value's declared type for its write and its read,
//   the table of members built, the member found by its name, the routine
//   kept for the types of the arguments, a reference packet resolved (none
//   here), the session's pending error before the call, an error signalled
//   during it;
// - the values as plain node copies (a number lies in its record): each
//   copy's node from its source, the routine's argument nodes from the
//   copies, the result's node from the routine's return value, and each
//   copy's node emptied after the call, as the routine's frame took its
//   data;
// - the session bound to the calling thread and the instance's lock held
//   for the call, with the instance listed as the thread's running call.
#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <typeinfo>

#include "base/heap/kvheap.h"
#include "base/heap/kvheap_recycled.h"
#include "bench/add3_calls.h"
#include "bench/ratio_reporter.h"
#include "bench/vm_library.h"
#include "vm/ext/component/kvi.h"
#include "vm/ext/component/kvi_testing.h"
#include "vm/interp/rtcall.h"
#include "vm/interp/rtengine.h"
#include "vm/interp/rttask.h"
#include "vm/objmgr/obinvoke.h"
#include "vm/values/otrecord.h"
#include "vm/values/ottools.h"

// The floor's objects: interfaces whose calls go through their tables, as
// generated code's do, and the cheapest objects behind them, told by the
// address of their type record, as the library tells its own.
namespace floor_call {

class Session {
 public:
  virtual std::uint32_t addRef() = 0;
  virtual std::uint32_t release() = 0;

 protected:
  ~Session() = default;
};
class Value {
 public:
  virtual std::int32_t setLong(std::int32_t v) = 0;
  virtual std::int32_t getLong(std::int32_t* out) = 0;
  virtual std::uint32_t release() = 0;

 protected:
  ~Value() = default;
};
class Name {
 public:
  virtual const char16_t* getText() = 0;

 protected:
  ~Name() = default;
};
class Instance {
 public:
  // The result (null for none) of the member named, with the by-value arguments.
  virtual Value* invoke(Name* name, Value* const* arguments, int count) = 0;

 protected:
  ~Instance() = default;
};

template <typename T, typename Face>
T* own(Face* face) {
  return &typeid(*face) == &typeid(T) ? static_cast<T*>(face) : nullptr;
}

// A session's count, interlocked, and its context; the world holds it, so
// it never ends here.
class CountedSession final : public Session {
 public:
  [[gnu::noinline]] std::uint32_t addRef() override { return refs_.fetch_add(1) + 1; }
  [[gnu::noinline]] std::uint32_t release() override { return refs_.fetch_sub(1) - 1; }
  ob_this* context = nullptr;

 private:
  std::atomic<std::uint32_t> refs_{1};
};

// A value: its interface table, a plain count, its node, its session held;
// its block from those its thread kept.
class FloorValue final : public Value, public kvheap::Recycled<FloorValue> {
 public:
  // The session's reference is taken by the maker.
  FloorValue(Session* session, ob_this* context, OT_DATA_NODE node)
      : session_(session), context_(context), node_(node) {}
  [[gnu::noinline]] std::int32_t setLong(std::int32_t v) override {
    // The value keeps its declared type.
    if (ot_is_array(&node_) || (node_.type != OT_LONG && node_.type != OT_ANY)) return -1;
    node_ = OT_DATA_NODE{static_cast<std::uint32_t>(v), 0x1D00, OT_LONG};
    return 0;
  }
  [[gnu::noinline]] std::int32_t getLong(std::int32_t* out) override {
    if (!out || ot_is_array(&node_)) return -1;
    if (ot_is_null(&node_)) {
      *out = 0x7FFFFFFF;
      return 0;
    }
    if (node_.type != OT_LONG) return -1;
    *out = static_cast<std::int32_t>(node_.value);
    return 0;
  }
  [[gnu::noinline]] std::uint32_t release() override {
    const std::uint32_t left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  OT_DATA_NODE& node() { return node_; }
  Session* session() const { return session_; }
  ob_this* context() const { return context_; }

 private:
  ~FloorValue() {
    // A number holds no data of its own to free.
    if (node_.value && !ot_is_null(&node_) && (ot_is_array(&node_) || ot_storage(&node_) == OT_STORE_POINTER)) {
      node_.value = 0;
    }
    session_->release();
  }
  Session* session_;
  ob_this* context_;
  OT_DATA_NODE node_;
  std::uint32_t refs_ = 1;
};

// A copy of a node into a new value of the session, which takes its
// reference through the session's interface: a number in its record is
// the record (the only kind the floor's values hold).
inline Value* copied(Session* session, ob_this* context, const OT_DATA_NODE& node) {
  if (ot_is_refpkt(&node) || ot_is_array(&node) || !ot_is_simple(node.type) || kvvm::ot::out_of_record(&node)) {
    return nullptr;
  }
  session->addRef();
  auto* made = new (std::nothrow) FloorValue(session, context, OT_DATA_NODE{0, 0x0D01, OT_ANY});
  made->node() = node;
  return made;
}

// The factory of a value: the session known by its class and read in
// place, its reference taken, the node of the type code.
[[gnu::noinline]] Value* make_value(Session* session, std::int32_t code) {
  static constexpr std::uint16_t kTypes[] = {OT_ANY, OT_LONG};
  CountedSession* held = own<CountedSession>(session);
  if (!held || !held->context || code < 0 || code > 1) return nullptr;
  held->addRef();
  return new (std::nothrow) FloorValue(session, held->context, OT_DATA_NODE{0, 0x1D01, kTypes[code]});
}
// The factory of a by-value argument: the value known by its class, its copy.
[[gnu::noinline]] Value* make_argument(Value* value) {
  FloorValue* source = own<FloorValue>(value);
  return source ? copied(source->session(), source->context(), source->node()) : nullptr;
}

class FixedName final : public Name {
 public:
  [[gnu::noinline]] const char16_t* getText() override { return u"add3"; }
};

bool same(const char16_t* a, const char16_t* b) {
  while (*a != 0 && *a == *b) {
    ++a;
    ++b;
  }
  return *a == *b;
}

// The instance: the member found by name, the session bound, the lock held,
// the instance listed, each argument known by its class and its node
// copied, the routine kept for the arguments' types, the result copied into
// a new value, the arguments' values emptied.
class FloorInstance final : public Instance {
 public:
  FloorInstance(Session* session, ob_this* context, void* object, std::uint16_t routine)
      : session_(session), context_(context), object_(object), routine_(routine) {}
  [[gnu::noinline]] Value* invoke(Name* name, Value* const* arguments, int count) override {
    const kvvm::rt::TaskSlots saved = kvvm::rt::task_slots();
    rt_move_thread(context_);
    Value* made = nullptr;
    {
      std::lock_guard<std::recursive_mutex> locked(lock_);
      const char16_t* text = built_ ? name->getText() : nullptr;
      if (text && same(text, u"add3") && count == 3) made = call(arguments);
    }
    kvvm::rt::task_slots() = saved;
    return made;
  }

 private:
  Value* call(Value* const* arguments) {
    OT_DATA_NODE nodes[3];
    FloorValue* copies[3];
    for (int i = 0; i < 3; ++i) {
      copies[i] = own<FloorValue>(arguments[i]);
      if (!copies[i]) return nullptr;
      nodes[i] = copies[i]->node();
      if (static_cast<std::uint32_t>(nodes[i].type | (nodes[i].style << 16)) != kinds_[i]) return nullptr;
    }
    FloorInstance*& running = running_call();
    FloorInstance* const older = running;
    running = this;
    void* const pendingBefore = kvvm::rt::run_context(context_).pendingException;
    Value* made = nullptr;
    if (rtRoutineExec(context_, RT_CALL_TARGET{0, object_, 0, 0}, nodes, 3, routine_, 0, 1) == RT_CALL_RAN) {
      if (OT_DATA_NODE* value = rtReturnValGet(context_)) {
        Session* held = session_;
        benchmark::DoNotOptimize(held);
        made = copied(held, context_, *value);
        rtReturnValFree(context_);
      }
    } else if (kvvm::rt::run_context(context_).pendingException != pendingBefore) {
      made = nullptr;
    }
    if (signalled_) made = nullptr;
    running = older;
    for (FloorValue* c : copies) {
      c->node().value = 0;
      c->node().style |= OT_STYLE_NULL;
    }
    return made;
  }
  static FloorInstance*& running_call() {
    static thread_local FloorInstance* newest = nullptr;
    return newest;
  }

  Session* session_;
  ob_this* context_;
  void* object_;
  std::uint16_t routine_;
  std::uint32_t kinds_[3] = {OT_LONG | (0x1D00u << 16), OT_LONG | (0x1D00u << 16), OT_LONG | (0x1D00u << 16)};
  bool built_ = true;
  bool signalled_ = false;
  std::recursive_mutex lock_;
};

}  // namespace floor_call

namespace {

constexpr const char16_t* kVm = u"G:\\vm.kvd";
constexpr const char16_t* kLib = u"G:\\comp.kvd";

using kvitest::Ref;

// A session on a library with u_comp, one object of it, and that object as
// a generated component's instance of a session over the runtime.
struct World {
  World() {
    // The class's create and destroy events have nothing to run here.
    lib.seams.invoke_static = [](ob_this* c, OB_RUNTIME_CLASS* cls, OB_OBJECT* i, std::uint16_t routine,
                                 std::uint32_t n, OB_VALUE* args, OB_VALUE* result) {
      return routine <= 1 ? 0x00040C51 : kvvm::ob::invoke_routine(c, cls, i, routine, n, args, result);
    };
    if (!lib.open(kVm, kLib, kvbench::add3_group(u"u_comp"), kvbuild::compiled_entry_name(u"u_comp", kvbuild::kObjUserObject))) {
      return;
    }
    s = lib.s;
    if (!rt_create_obinst(s, u"u_comp", &object) || !object) return;
    OT_DATA_NODE probe[3] = {{1, 0x1C00, OT_LONG}, {2, 0x1C00, OT_LONG}, {3, 0x1C00, OT_LONG}};
    if (!rtRoutineSearch(s, target(), u"add3", probe, 3, 0, &routine)) return;
    Ref<IKVISessionRuntime> runtime;
    if (CreateKVISessionRuntime(s, runtime.out()) != KVI_OK) return;
    if (runtime->createInstance(static_cast<OB_OBJECT*>(object), instance.out()) != KVI_OK) return;
    if (CreateKVIString(u"add3", name.out()) != KVI_OK) return;
    if (instance->getSession(&session) != KVI_OK || !session) return;
    floorSession.context = s;
    floorInstance = std::make_unique<floor_call::FloorInstance>(session_face, s, object, routine);
    instance_face = floorInstance.get();
    ready = true;
  }
  ~World() {
    // The component's objects go before their runtime.
    if (session) session->release();
    auto drop = [](auto& held) {
      if (held.p) held.p->release();
      held.p = nullptr;
    };
    drop(name);
    drop(instance);
    lib.close();
    kvvm::ob::install_seams(nullptr);
  }
  RT_CALL_TARGET target() const { return RT_CALL_TARGET{0, object, 0, 0}; }

  // Through the instance object, as generated code calls it: three new
  // values and by-value arguments, the call, the result read: the sum, or -1.
  std::int32_t through_instance() {
    Ref<IKVIValue> values[3];
    Ref<IKVIArgument> arguments[3];
    for (int i = 0; i < 3; ++i) {
      if (CreateKVIValue(KVI_TYPE_LONG, session, values[i].out()) != KVI_OK || values[i]->setLong(i + 1) != KVI_OK ||
          CreateKVIArgument(values[i].p, 1, arguments[i].out()) != KVI_OK) {
        return -1;
      }
    }
    IKVIArgument* args[] = {arguments[0].p, arguments[1].p, arguments[2].p};
    Ref<IKVIValue> result;
    Ref<IKVIException> failure;
    std::int32_t failed = -1;
    std::int32_t sum = -1;
    if (instance->invokeByName(name.p, args, 3, result.out(), failure.out(), &failed) == KVI_OK && result.p) {
      result->getLong(&sum);
    }
    return sum;
  }
  // The routine run directly: the sum, or -1.
  std::int32_t direct() { return kvbench::exec_add3(s, object, routine); }
  // The floor of the call (see the top of the file), as generated code
  // makes it: the sum, or -1.
  std::int32_t floor() {
    using floor_call::Value;
    floor_call::Session* held = session_face;
    floor_call::Instance* callee = instance_face;
    benchmark::DoNotOptimize(held);
    benchmark::DoNotOptimize(callee);
    Value* values[3] = {};
    Value* arguments[3] = {};
    std::int32_t sum = -1;
    bool made = true;
    for (int i = 0; i < 3 && made; ++i) {
      values[i] = floor_call::make_value(held, 1);
      if (values[i] && values[i]->setLong(i + 1) == 0) arguments[i] = floor_call::make_argument(values[i]);
      made = arguments[i] != nullptr;
    }
    Value* result = made ? callee->invoke(name_face, arguments, 3) : nullptr;
    if (result) result->getLong(&sum);
    for (Value* v : values) {
      if (v) v->release();
    }
    for (Value* a : arguments) {
      if (a) a->release();
    }
    if (result) result->release();
    return sum;
  }

  kvbench::LibrarySession lib;
  ob_this* s = nullptr;
  void* object = nullptr;
  std::uint16_t routine = 0xFFFF;
  Ref<IKVIInstance> instance;
  Ref<IKVIString> name;
  IKVISession* session = nullptr;
  bool ready = false;
  floor_call::CountedSession floorSession;
  floor_call::Session* session_face = &floorSession;
  floor_call::FixedName floorName;
  floor_call::Name* name_face = &floorName;
  std::unique_ptr<floor_call::FloorInstance> floorInstance;
  floor_call::Instance* instance_face = nullptr;
};

template <typename Call>
void run_calls(benchmark::State& state, Call call) {
  kvbench::run_add3_calls<World>(state, call, "the component's class did not load");
}

void BM_Component_InvokeByName(benchmark::State& state) {
  run_calls(state, [](World& w) { return w.through_instance(); });
}
void BM_Component_RoutineExec(benchmark::State& state) {
  run_calls(state, [](World& w) { return w.direct(); });
}
void BM_Component_Floor(benchmark::State& state) {
  run_calls(state, [](World& w) { return w.floor(); });
}

BENCHMARK(BM_Component_InvokeByName)->Repetitions(kvbench::kRepetitions)->ReportAggregatesOnly(true);
BENCHMARK(BM_Component_RoutineExec)->Repetitions(kvbench::kRepetitions)->ReportAggregatesOnly(true);
BENCHMARK(BM_Component_Floor)->Repetitions(kvbench::kRepetitions)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  KvHeap_init();
  kvbench::RatioReporter reporter;
  reporter.run_interleaved(&argc, argv);
  reporter.ratio_line("invokeByName with 3 arguments / rtRoutineExec of the same routine", "BM_Component_InvokeByName",
                      "BM_Component_RoutineExec", 3);
  reporter.ratio_line("invokeByName with 3 arguments / its floor: seven value objects, fourteen interlocked steps, the routine run bound and locked",
                      "BM_Component_InvokeByName", "BM_Component_Floor", 2);
  return reporter.exit_code();
}
