// Synchronous calls of an object of a server session through the remote
// object of a client connection, in the same run as what they stand for:
//   over the Loopback driver against the direct call of the same routine on
//   an object of the calling session (what the protocol adds to a call:
//   the request written and read, the server session's thread, the reply);
//   over the Winsock driver on 127.0.0.1 against a raw TCP round trip of a
//   64-byte framed body (what the protocol adds to the wire);
//   over the Loopback driver against a token handed round a ring of four
//   threads (a call passes four threads in turn: the server end's receiving
//   thread, the server session's thread, the client end's receiving thread
//   and the caller; what the protocol adds to those hand-offs).
// The server's object is a native one of class "svc" whose "twice" doubles
// a long; every answer is checked.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/heap/kvheap.h"
#include "bench/handoff_ring.h"
#include "bench/ratio_reporter.h"
#include "bench/raw_echo.h"
#include "bench/native_class.h"
#include "bench/twice_calls.h"
#include "platform/file/scratch_drive.h"
#include "vm/dkv/dkvsess.h"
#include "vm/dkv/obconect.h"
#include "vm/dkv/remote/dkvconn.h"
#include "vm/dkv/remote/obobjrem.h"
#include "vm/objmgr/obcollect.h"
#include "vm/objmgr/oblclses.h"
#include "vm/objmgr/obvalue.h"

namespace {

constexpr const char16_t* kVm = u"G:\\vm.kvd";
constexpr const char16_t* kLib = u"G:\\svc.kvd";

class Service final : public OB_OBJECT_BASE {
 public:
  std::int32_t destroy(std::int32_t, std::int32_t) override {
    ob_reflist_clear();
    return 0;
  }
  std::int32_t invokeDynamic(OB_RUNTIME_CLASS*, std::int32_t, const char16_t* name, std::uint32_t count,
                             OT_DATA_NODE* args, OT_DATA_NODE* result) override {
    if (std::u16string(name) == u"twice" && count == 1) {
      *result = {args[0].value * 2, 0x1D00, OT_LONG};
      return 0;
    }
    return static_cast<std::int32_t>(0x80004005u);
  }
};

// A session on a library with the class "svc", a listener of the driver on
// 127.0.0.1 with the session service, a client connection of the session
// to it and the remote object of an "svc" made in the server's session;
// and an object of the same class here.
struct World {
  explicit World(const char16_t* driver)
      : session(kVm, kLib, u"svc", [](ob_this*) -> OB_OBJECT_BASE* { return new Service; }) {
    if (!session.ready()) return;
    ob_this* s = session.context();
    OB_LOCAL_SESSION* here = ob_get_local_classes(s);
    smi_get_service_manager(&manager);
    if (manager == nullptr || kvvm::dkv::dkv_register_session_service(manager) < 0) return;
    manager->CreateListener(&listener);
    listener->SetProperty(u"__DriverName", driver);
    listener->SetProperty(u"__Location", u"127.0.0.1");
    std::u16string port;
    const bool listening = kvbench::start_on_free_port([&](std::uint16_t free) {
                             const std::string text = std::to_string(free);
                             port.assign(text.begin(), text.end());
                             listener->SetProperty(u"__ApplicationName", port.c_str());
                             return listener->StartListening() == 0;
                           }) != 0;
    if (!listening) return;
    auto* connect = new kvvm::dkv::ConnectObject(here, nullptr);
    connect->AddRef();
    connect->setProperty(u"__DriverName", driver);
    connect->setProperty(u"__Location", u"127.0.0.1");
    connect->setProperty(u"__ApplicationName", port.c_str());
    client = kvvm::dkv::dkv_make_client_connection(here, connect, nullptr);
    connect->Release();
    if (client == nullptr) return;
    client->AddRef();
    if (client->connectToServer() != 0) return;
    OB_OBJECT* made = nullptr;
    if (client->createInstance(u"svc", nullptr, &made, 0) != 0) return;
    remote = OB_OBJECT_REMOTE::of(made);
    ready = remote != nullptr;
  }
  ~World() {
    if (remote != nullptr) remote->destroy(0, 1);
    if (client != nullptr) {
      client->close();
      client->Release();
    }
    if (listener != nullptr) manager->RemoveListener(listener);
  }

  kvp::testing::ScratchDrive drive{u'G'};
  kvbench::NativeClassSession session;
  kvvm::smi::ServiceManager* manager = nullptr;
  kvvm::smi::Listener* listener = nullptr;
  kvvm::dkv::DKV_ConnectionInterface* client = nullptr;
  OB_OBJECT_REMOTE* remote = nullptr;
  Service local;
  bool ready = false;
};

template <typename Call>
void calls_of(benchmark::State& state, const char16_t* driver, Call call) {
  World world(driver);
  if (!world.ready) return state.SkipWithError("no remote object");
  kvbench::time_twice_calls(state, world, call);
}

std::int32_t remote_twice(World& w, OT_DATA_NODE* arg, OT_DATA_NODE* result) {
  return w.remote->invokeDynamic(nullptr, 0, u"twice", 1, arg, result);
}

void register_all() {
  struct Run {
    const char* name;
    void (*run)(benchmark::State&);
  } runs[] = {
      {"dkv/call/loopback", [](benchmark::State& s) { calls_of(s, u"Loopback", remote_twice); }},
      {"base/call/direct",
       [](benchmark::State& s) {
         calls_of(s, u"Loopback", [](World& w, OT_DATA_NODE* arg, OT_DATA_NODE* result) {
           return ob_invoke_dynamic(&w.local, nullptr, 0, u"twice", 1, arg, result);
         });
       }},
      {"dkv/call/winsock", [](benchmark::State& s) { calls_of(s, u"Winsock", remote_twice); }},
      {"base/roundtrip/raw", [](benchmark::State& s) { kvbench::raw_echo_runs(s, 64); }},
      {"base/handoffs/ring4", kvbench::handoff_ring<4>},
  };
  for (const Run& r : runs) {
    benchmark::RegisterBenchmark(r.name, r.run)
        ->Repetitions(kvbench::kRepetitions)
        ->ReportAggregatesOnly(true)
        ->UseRealTime()
        ->Iterations(2000)
        ->Unit(benchmark::kMicrosecond);
  }
}

}  // namespace

int main(int argc, char** argv) {
  KvHeap_init();
  register_all();
  kvbench::RatioReporter reporter;
  reporter.run_interleaved(&argc, argv);
  const double loopback = reporter.seconds_prefix("dkv/call/loopback/");
  const double winsock = reporter.seconds_prefix("dkv/call/winsock/");
  if (loopback > 0 && winsock > 0)
    std::printf("\nsynchronous remote calls per second: Loopback %.0f, Winsock %.0f\n", 1.0 / loopback, 1.0 / winsock);
  reporter.ratio_line("a synchronous remote call over Loopback / the same routine called in the session",
                      "dkv/call/loopback/", "base/call/direct/", 1000);
  reporter.ratio_line("a synchronous remote call over Winsock / a raw TCP round trip of 64 bytes", "dkv/call/winsock/",
                      "base/roundtrip/raw/", 4);
  reporter.ratio_line("a synchronous remote call over Loopback / a token handed round four threads",
                      "dkv/call/loopback/", "base/handoffs/ring4/", 2);
  return reporter.exit_code();
}
