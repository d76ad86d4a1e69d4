// One end of the distributed-object protocol in a process of its own, over
// the Winsock driver on 127.0.0.1:
//   dkv_host server [trace=OPTIONS]
//       listens on 127.0.0.1, port 0, with the trace options given, prints
//       "port N" and serves objects of the class "counter" in a session per
//       client until its input closes;
//   dkv_host client PORT [__NAME=VALUE | trace=OPTIONS]... STEP...
//       sets the connection's properties and trace options, connects to the
//       server on PORT, creates a "counter" there, runs the steps in order
//       and prints one line for each; exits 0 when every step ran, whatever
//       the steps answered.
// The steps: "add" (40 + 2), "incr" (a by-reference long 6), "boom" (a call
// that fails on the server), "hang" (a call that the server never
// answers), "destroy", "disconnect". A failed step prints its HRESULT and
// the connection's error number and text.
// The server's "counter" is a native object: its class comes from the
// session's library, its routines are those below. With KV_DKV_FOLDER set,
// the drive L: is that folder (for the trace options' log files) and the
// libraries are written into a folder of the process's own in it, which
// its owner removes (also after this process was killed); without it they
// go to a scratch folder that the process removes when it ends.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/heap/kvheap.h"
#include "bench/native_class.h"
#include "platform/file/file.h"
#include "platform/file/scratch_drive.h"
#include "platform/kernel/kernel.h"
#include "vm/dkv/dkvsess.h"
#include "vm/dkv/obconect.h"
#include "vm/dkv/remote/dkvconn.h"
#include "vm/dkv/remote/obobjrem.h"
#include "vm/objmgr/oblclses.h"
#include "vm/objmgr/obvalue.h"
#include "vm/values/otargs.h"

namespace {

constexpr const char16_t* kVm = u"G:\\vm.kvd";
constexpr const char16_t* kLib = u"G:\\counter.kvd";
constexpr std::int32_t kFail = static_cast<std::int32_t>(0x80004005u);

class Counter final : public OB_OBJECT_BASE {
 public:
  explicit Counter(ob_this* home) : home_(home) {}
  std::int32_t destroy(std::int32_t, std::int32_t) override {
    ob_reflist_clear();
    return 0;
  }
  std::int32_t invokeDynamic(OB_RUNTIME_CLASS*, std::int32_t, const char16_t* name, std::uint32_t count,
                             OT_DATA_NODE* args, OT_DATA_NODE* result) override {
    const std::u16string n = name;
    if (n == u"add" && count == 2) {
      *result = {args[0].value + args[1].value, 0x1D00, OT_LONG};
      return 0;
    }
    if (n == u"incr" && count == 1 && ot_is_refpkt(&args[0])) {
      // As a script routine's call does, the by-reference packet goes with the call.
      auto* packet = ot_ptr<OB_REFPKT>(&args[0]);
      static_cast<OT_DATA_NODE*>(packet->target)->value += 1;
      ot_free_refpak(home_, packet);
      return 0;
    }
    if (n == u"hang") {
      for (;;) ::pause();
    }
    return kFail;
  }

 private:
  ob_this* home_;
};

std::string narrow(const std::u16string& t) { return kvp::text::to_utf8(t); }
std::u16string wide(const std::string& t) { return kvp::text::from_utf8(t); }

// The ports of this process's listening TCP sockets on IPv4.
std::set<std::uint16_t> listening_ports() {
  std::set<std::uint16_t> ports;
  for (int fd = 0; fd < 4096; ++fd) {
    int accepting = 0;
    socklen_t size = sizeof accepting;
    if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &accepting, &size) != 0 || !accepting) continue;
    sockaddr_in address{};
    size = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0 && address.sin_family == AF_INET)
      ports.insert(ntohs(address.sin_port));
  }
  return ports;
}

// A session of this process on the library with the class "counter" and
// the transport's service manager with the session service.
class Host {
 public:
  Host() : session_(kVm, kLib, u"counter", [](ob_this* c) -> OB_OBJECT_BASE* { return new Counter(c); }) {
    if (!session_.ready()) return;
    smi_get_service_manager(&manager_);
    ready_ = manager_ != nullptr && kvvm::dkv::dkv_register_session_service(manager_) >= 0;
  }
  bool ready() const { return ready_; }
  ob_this* context() const { return session_.context(); }
  OB_LOCAL_SESSION* session() const { return ob_get_local_classes(session_.context()); }
  kvvm::smi::ServiceManager* manager() const { return manager_; }

 private:
  // The drive G: of the libraries, before the session that writes them.
  struct LibraryDrive {
    LibraryDrive() {
      const char* folder = std::getenv("KV_DKV_FOLDER");
      if (folder == nullptr) {
        scratch.emplace(u'G');
        return;
      }
      const std::string own = std::string(folder) + "/" + std::to_string(::getpid());
      ::mkdir(own.c_str(), 0700);
      kvp::file::set_drive_folder(u'G', own);
    }
    std::optional<kvp::testing::ScratchDrive> scratch;
  } drive_;
  kvbench::NativeClassSession session_;
  kvvm::smi::ServiceManager* manager_ = nullptr;
  bool ready_ = false;
};

int serve(const std::string& trace) {
  Host host;
  if (!host.ready()) return 2;
  kvvm::smi::Listener* listener = nullptr;
  host.manager()->CreateListener(&listener);
  listener->SetProperty(u"__DriverName", u"Winsock");
  listener->SetProperty(u"__Location", u"127.0.0.1");
  listener->SetProperty(u"__ApplicationName", u"0");  // a port of the system's choice
  if (!trace.empty()) listener->SetTraceOptions(wide(trace).c_str());
  const std::set<std::uint16_t> before = listening_ports();
  if (listener->StartListening() != 0) {
    std::printf("listen failed %s\n", narrow(listener->GetErrorText()).c_str());
    return 2;
  }
  std::uint16_t port = 0;
  for (std::uint16_t p : listening_ports())
    if (before.count(p) == 0) port = p;
  std::printf("port %u\n", port);
  std::fflush(stdout);
  // Serves until the input closes.
  char c = 0;
  while (::read(0, &c, 1) > 0) {
  }
  host.manager()->RemoveListener(listener);
  std::printf("stopped\n");
  return 0;
}

// A failed step: its HRESULT and the connection's error.
std::string failure(kvvm::dkv::DKV_ConnectionInterface* c, std::int32_t hr) {
  char head[64];
  std::snprintf(head, sizeof head, "failed %08X", static_cast<unsigned>(hr));
  std::string line = head;
  std::int32_t number = 0;
  const char16_t* text = nullptr;
  c->getErrorNumber(&number);
  c->getErrorText(&text);
  return line + " number " + std::to_string(number) + " text " + narrow(text != nullptr ? text : u"");
}

int run_client(const std::string& port, std::vector<std::string> steps) {
  Host host;
  if (!host.ready()) return 2;
  auto* connect = new kvvm::dkv::ConnectObject(host.session(), nullptr);
  connect->AddRef();
  connect->setProperty(u"__DriverName", u"Winsock");
  connect->setProperty(u"__Location", u"127.0.0.1");
  connect->setProperty(u"__ApplicationName", wide(port).c_str());
  while (!steps.empty() && steps.front().find('=') != std::string::npos) {
    const std::string setting = steps.front();
    steps.erase(steps.begin());
    const std::size_t at = setting.find('=');
    const std::u16string name = wide(setting.substr(0, at)), value = wide(setting.substr(at + 1));
    if (name == u"trace") {
      connect->setTraceOptions(value.c_str());
    } else {
      connect->setProperty(name.c_str(), value.c_str());
    }
  }
  kvvm::dkv::DKV_ConnectionInterface* c = kvvm::dkv::dkv_make_client_connection(host.session(), connect, nullptr);
  connect->Release();
  if (c == nullptr) return 2;
  c->AddRef();
  std::int32_t hr = c->connectToServer();
  std::printf("connect %s\n", hr == 0 ? "ok" : failure(c, hr).c_str());
  OB_OBJECT* object = nullptr;
  if (hr == 0) {
    hr = c->createInstance(u"counter", nullptr, &object, 0);
    std::printf("create %s\n", hr == 0 && object != nullptr ? "ok" : failure(c, hr).c_str());
  }
  for (const std::string& step : steps) {
    if (object == nullptr && step != "disconnect") break;
    std::fflush(stdout);
    OT_DATA_NODE result{};
    if (step == "add") {
      OT_DATA_NODE args[2] = {{40, 0x1D00, OT_LONG}, {2, 0x1D00, OT_LONG}};
      hr = object->invokeDynamic(nullptr, 0, u"add", 2, args, &result);
      std::printf("add %s\n", hr == 0 ? std::to_string(result.value).c_str() : failure(c, hr).c_str());
    } else if (step == "incr") {
      OT_DATA_NODE value{6, 0x1D00, OT_LONG};
      OT_DATA_NODE arg{ot_word(ot_build_simple_refpak(host.context(), &value, OB_NO_GROUP)), OT_STYLE_REFPKT, OT_LONG};
      hr = object->invokeDynamic(nullptr, 0, u"incr", 1, &arg, &result);
      ot_free_refpak(host.context(), ot_ptr<OB_REFPKT>(&arg));
      std::printf("incr %s\n", hr == 0 ? std::to_string(value.value).c_str() : failure(c, hr).c_str());
    } else if (step == "boom" || step == "hang") {
      hr = object->invokeDynamic(nullptr, 0, wide(step).c_str(), 0, nullptr, &result);
      std::printf("%s %s\n", step.c_str(), hr == 0 ? "ok" : failure(c, hr).c_str());
    } else if (step == "destroy") {
      hr = object->destroy(0, 1);
      object = nullptr;
      std::printf("destroy %s\n", hr == 0 ? "ok" : failure(c, hr).c_str());
    } else if (step == "disconnect") {
      hr = c->disconnectServer();
      object = nullptr;
      std::printf("disconnect %s\n", hr == 0 ? "ok" : failure(c, hr).c_str());
    } else {
      std::printf("%s unknown\n", step.c_str());
    }
  }
  c->close();
  c->Release();
  std::printf("done\n");
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  KvHeap_init();
  if (const char* folder = std::getenv("KV_DKV_FOLDER")) kvp::file::set_drive_folder(u'L', std::string(folder));
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (argc >= 2 && std::strcmp(argv[1], "server") == 0)
    return serve(argc >= 3 && std::strncmp(argv[2], "trace=", 6) == 0 ? argv[2] + 6 : "");
  if (argc >= 3 && std::strcmp(argv[1], "client") == 0) return run_client(argv[2], {argv + 3, argv + argc});
  std::fprintf(stderr, "usage: dkv_host server | dkv_host client PORT STEP...\n");
  return 2;
}
