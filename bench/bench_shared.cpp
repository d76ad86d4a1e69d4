// Timers and shared objects, each beside what it stands for:
// - the tick of a timing instance's timer against the period it asked for:
//   the mean interval between events over a run of ticks;
// - a call of a shared object (the request through the connection to its
//   session, its client found by key, the instance invoked there, the reply
//   waited for) against the plain request and reply between two sessions
//   that bench_requests measures.
// The goals are beside the ratio lines in main.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string_view>

#include "base/heap/kvheap.h"
#include "base/memory/kvstg.h"
#include "bench/ratio_reporter.h"
#include "bench/session_requests.h"
#include "platform/kernel/kernel.h"
#include "platform/user/user.h"
#include "vm/interp/rtcall.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/oblclses.h"
#include "vm/objmgr/obloader.h"
#include "vm/objmgr/obobject.h"
#include "vm/objmgr/obprocmgr.h"
#include "vm/objmgr/obrequest.h"
#include "vm/objmgr/obsession.h"
#include "vm/objmgr/obshared.h"
#include "vm/objmgr/obtimer.h"
#include "vm/objmgr/obvalue.h"
#include "vm/values/otargs.h"
#include "vm/values/otstate.h"

namespace {

using kvbench::Call;
using kvbench::Reply;

// ---- Timers -------------------------------------------------------------------

// A timing instance: its two fields, and its timer event counted.
class Timing final : public OB_OBJECT_BASE {
 public:
  std::int32_t getFieldCount(std::uint32_t* out) override {
    *out = 3;
    return 0;
  }
  std::int32_t getField(std::uint32_t index, OT_DATA_NODE* out) override {
    *out = index < 3 ? fields[index] : OT_DATA_NODE{};
    return index < 3 ? 0 : OB_E_FAIL;
  }
  std::int32_t setField(std::uint32_t index, const OT_DATA_NODE* value) override {
    if (index >= 3) return OB_E_FAIL;
    fields[index] = *value;
    if (value->type == OT_DOUBLE) fields[index].value = 0;  // the block stays the pool's
    return 0;
  }
  std::int32_t invokeStatic(OB_RUNTIME_CLASS*, std::uint16_t, std::uint32_t, OT_DATA_NODE*, OT_DATA_NODE*) override {
    ++ticks;
    return 0;
  }
  OT_DATA_NODE fields[3] = {{0, 0x0D01, OT_STRING}, {0, 0x0500, OT_BOOLEAN}, {0, 0x0D01, OT_DOUBLE}};
  int ticks = 0;
};

std::int16_t call_with(ob_this* c, std::int32_t (*h)(ob_this*, std::uint32_t), OB_OBJECT* self,
                       std::vector<OT_DATA_NODE> args) {
  ot_set_arglist(c, args.empty() ? nullptr : args.data(), nullptr);
  kvvm::ot::push_call_record(c, self);
  h(c, static_cast<std::uint32_t>(args.size()));
  const OT_DATA_NODE r = kvvm::ot::return_slot(c)->node;
  kvvm::ot::pop_call_record(c);
  return static_cast<std::int16_t>(r.value);
}

constexpr int kTicks = 10;
double g_tickSeconds = 0;
double g_periodSeconds = 0;

void BM_TimerTick(benchmark::State& state) {
  kvstg_context* storage = kvstg_begin(0);
  ob_this* c = ob_mgr_init(nullptr, storage);
  const double seconds = static_cast<double>(state.range(0)) / 1000.0;
  double total = 0;
  for (auto _ : state) {
    Timing t;
    double interval = seconds;
    const OT_DATA_NODE arg{ot_word(ob_dup_double(c, &interval)), 0x0D00, OT_DOUBLE};
    if (call_with(c, timer_Start, &t, {arg}) != 1) {
      state.SkipWithError("the timer did not start");
      break;
    }
    const auto start = std::chrono::steady_clock::now();
    while (t.ticks < kTicks) {
      kvp::usr::Message m{};
      if (kvp::usr::get_message(&m, nullptr, 0, 0) <= 0) break;
      kvp::usr::dispatch_message(&m);
    }
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / kTicks;
    call_with(c, timer_Stop, &t, {});
  }
  g_tickSeconds = state.iterations() ? total / static_cast<double>(state.iterations()) : 0;
  g_periodSeconds = seconds;
  ob_mgr_terminate(c);
  kvstg_end(storage);
}

// ---- Shared objects -----------------------------------------------------------

class Counter final : public OB_OBJECT_BASE {
 public:
  std::int32_t invokeStatic(OB_RUNTIME_CLASS*, std::uint16_t, std::uint32_t, OT_DATA_NODE*,
                            OT_DATA_NODE* result) override {
    if (result) *result = {++calls, 0x1D00, OT_LONG};
    return 0;
  }
  std::uintptr_t calls = 0;
};
Counter* g_counter = nullptr;

// The script's class "counter"; no other name is a class here (an error's
// exception object is then no counter).
bool counter_class(ob_this*, const char16_t* name, std::uint16_t* g, std::uint16_t* cw) {
  if (std::u16string_view(name ? name : u"") != u"counter") return false;
  *g = 0;
  *cw = 0x4001;
  return true;
}
void* make_counter(ob_this*, std::uint16_t, std::uint16_t) { return static_cast<OB_OBJECT*>(g_counter = new Counter); }


// The call a remote instance makes of its client's instance.
class SharedCall final : public OB_REQUEST {
 public:
  SharedCall(OB_LOCAL_SESSION* caller, OB_LOCAL_SESSION* owner, std::uint32_t key)
      : caller_(caller), owner_(owner), key_(key) {}
  kvp::HRESULT execute(ob_this*) override {
    OB_SESSION_CLIENT* client = nullptr;
    if (owner_->findClient(key_, &client) >= 0 && client) {
      if (OB_OBJECT* i = client->instance()) i->invokeStatic(nullptr, 21, 0, nullptr, &result);
      client->Release();
    }
    auto* reply = new Reply(getSequenceNumber());
    caller_->addRequest(reply);
    reply->Release();
    return 0;
  }
  std::int32_t isSynchronous() override { return 1; }
  std::int32_t isLocal() override { return 0; }
  std::int32_t isReply() override { return 0; }
  OT_DATA_NODE result{};

 private:
  OB_LOCAL_SESSION* caller_;
  OB_LOCAL_SESSION* owner_;
  std::uint32_t key_;
};

struct Remote {
  OB_LOCAL_SESSION* caller = nullptr;
  OB_SESSION_CONNECTION* connection = nullptr;
  std::uint32_t key = 0;
};
Remote g_remote;

kvp::HRESULT make_remote(OB_LOCAL_SESSION* caller, OB_SESSION_CONNECTION* connection, std::uint32_t key,
                         const char16_t*, std::int32_t, std::int32_t, OB_OBJECT** out) {
  g_remote = {caller, connection, key};
  connection->AddRef();
  static Counter handle;  // what the script's variable holds
  *out = &handle;
  return 0;
}

void BM_SharedObjectCall(benchmark::State& state) {
  kvvm::rt::CallSeams calls = kvvm::rt::call_seams();
  calls.global_class = counter_class;
  calls.create_instance = make_counter;
  const kvvm::rt::CallSeams* previous = kvvm::rt::install_call_seams(&calls);
  static const kvvm::ob::SharedCalls remote{make_remote};
  kvvm::ob::install_shared_calls(&remote);

  kvstg_context* storage = kvstg_begin(0);
  ob_this* c = ob_mgr_init(nullptr, storage);
  ob_set_default_appl(c, u"Q:\\app.kvd", u"app");
  ob_register_session_thread(c);
  OT_DATA_NODE var{0, 0x0D01, OT_ANY};
  const OT_DATA_NODE ref{ot_word(ot_build_simple_refpak(c, &var, OB_NO_GROUP)), OT_STYLE_REFPKT, OT_ANY};
  auto text = [&](const char16_t* t) { return OT_DATA_NODE{ot_word(ob_dup_string(c, t)), 0x0D00, OT_STRING}; };
  const bool ready = call_with(c, ob_SharedObjectRegister, nullptr, {text(u"counter"), text(u"svc")}) == 1 &&
                     call_with(c, ob_SharedObjectGet, nullptr, {text(u"svc"), ref}) == 1 && g_remote.connection;
  if (!ready) state.SkipWithError("no shared object");
  kvp::GUID callId{};
  ob_queue_new_request_id(c, &callId);
  for (auto _ : state) {
    if (!ready) break;
    auto* r = new SharedCall(g_remote.caller, g_remote.connection->otherSession(), g_remote.key);
    r->setCallId(callId);
    g_remote.caller->expectReply(r->getSequenceNumber());
    g_remote.connection->addRequest(r);
    OB_REQUEST* reply = nullptr;
    if (g_remote.caller->waitForReply(&reply) != 0 || !reply) state.SkipWithError("no reply");
    if (reply) reply->Release();
    r->Release();
  }
  state.SetItemsProcessed(state.iterations());

  if (g_remote.connection) g_remote.connection->Release();
  g_remote = {};
  ob_destroy_shared_objects(c);
  ob_destroy_process_mgr();
  kvvm::ob::delete_process_mgr();
  ob_mgr_terminate(c);
  kvstg_end(storage);
  kvvm::ob::install_shared_calls(nullptr);
  kvvm::rt::install_call_seams(previous);
}


void BM_RoundTrip_Sessions(benchmark::State& state) {
  kvstg_context* storage = kvstg_begin(0);
  ob_this* mine = ob_mgr_init(nullptr, storage);
  ob_this* other = ob_mgr_init(nullptr, storage);
  ob_enter_critical_section(mine);
  mine->ownerThread = kvp::kernel::current_thread_id();
  ob_leave_critical_section(mine);
  ob_activate_session(other);
  kvp::GUID callId{};
  ob_queue_new_request_id(mine, &callId);
  for (auto _ : state) {
    auto* call = new Call(mine);
    call->setCallId(callId);
    ob_queue_send_request(mine, call->getSequenceNumber());
    ob_add_request(other, call);
    call->Release();
    OB_REQUEST* reply = nullptr;
    if (ob_wait_for_reply(mine, &reply) != 0 || !reply) state.SkipWithError("no reply");
    if (reply) reply->Release();
  }
  state.SetItemsProcessed(state.iterations());
  ob_deactivate_session(other, 0);
  ob_mgr_terminate(other);
  ob_mgr_terminate(mine);
  kvstg_end(storage);
}

BENCHMARK(BM_TimerTick)->Arg(20)->Iterations(3)->UseRealTime();
BENCHMARK(BM_SharedObjectCall)->UseRealTime()->Repetitions(kvbench::kRepetitions);
BENCHMARK(BM_RoundTrip_Sessions)->UseRealTime()->Repetitions(kvbench::kRepetitions);

}  // namespace

int main(int argc, char** argv) {
  KvHeap_init();
  kvbench::RatioReporter reporter;
  reporter.run_interleaved(&argc, argv);
  std::printf("\n");
  // Goal: a tick cannot come before its period; what it may add is the wake-up
  // of this thread from its wait for the message, a scheduler's slice on a busy
  // machine: a tenth of the 20 ms period.
  reporter.ratio_line("timer tick / the period it asked for", kvbench::RatioReporter::Pair{g_tickSeconds, g_periodSeconds},
                      1.1);
  // Goal: the call is the request and reply of two sessions with the client's
  // lookup by key and the instance's call in between: half as much again.
  reporter.ratio_line("shared object call / request and reply between sessions", "BM_SharedObjectCall",
                      "BM_RoundTrip_Sessions", 1.5);
  return reporter.exit_code();
}
