// appserver-harness: the application server's side of one hosted component
// in a process of its own, for the tests of calls from an independent ORB.
//
//   appserver-harness LIBRARY LOG IOR
//
// Loads kvvm (libkvvm.so beside this program) as the server does, installs
// the server's log (context service 3, its lines appended to LOG) and a
// transaction whose aborts are recorded there too (context service 1, the
// line "SetAbort"), and names one component, "shop/comp", whose repository
// properties (through the repository library's stand-in, beside kvvm) give
// its application "shop", its class n_comp and its library LIBRARY. One
// instance of it is made and initialised; the platform ORB's loopback
// server (127.0.0.1, a port of the system's choice) then serves it under
// the repository id "IDL:Shop/Comp:1.0", every request dispatched to the
// instance with the request's operation as its member name. The reference
// (IIOP 1.2, UTF-8 texts) is written to IOR once the server listens. The
// program runs until it is ended (SIGTERM or SIGINT), then gives the
// instance its last dispatch.
//
// Exit status 0 after it was ended, 2 on bad usage, 3 when kvvm or the
// stand-in cannot be loaded, 4 when the component or its instance cannot be
// made, 5 when the server cannot listen.
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#include "base/services/services.h"
#include "platform/file/file.h"
#include "platform/kernel/kernel.h"
#include "platform/orb/orb.h"
#include "vm/ext/zeph/zephhost.h"

namespace {

constexpr std::int32_t kFirstCall = 1;
constexpr std::int32_t kLastCall = 16;
constexpr std::int32_t kNotInitialised = 25;
constexpr const char* kRepositoryId = "IDL:Shop/Comp:1.0";
constexpr const char* kKey = "comp";

using SetContextService = KVContextService* (*)(std::int32_t, KVContextService*);
using NewComponent = ZephComponentRecord* (*)(const char16_t*);
using HeapFree = void (*)(void*);
using StandinSet = void (*)(const char16_t*, const char16_t* const*, std::uint32_t);

// The log file, one line per write.
class LogFile {
 public:
  explicit LogFile(const std::string& path) : file_(std::fopen(path.c_str(), "a")) {}
  ~LogFile() {
    if (file_ != nullptr) std::fclose(file_);
  }
  bool open() const { return file_ != nullptr; }
  void Write(const std::string& text) {
    const std::lock_guard<std::mutex> hold(lock_);
    std::fputs(text.c_str(), file_);
    if (text.empty() || text.back() != '\n') std::fputc('\n', file_);
    std::fflush(file_);
  }

 private:
  std::FILE* file_;
  std::mutex lock_;
};

class ServerLog final : public KVServerLogService {
 public:
  explicit ServerLog(LogFile* file) : file_(file) {}
  std::int32_t Which() override { return 1; }
  std::int32_t Reserved() override { return 0; }
  std::int32_t WriteLog(const char16_t* text) override {
    file_->Write(kvp::text::to_utf8(text != nullptr ? text : u""));
    return 0;
  }

 private:
  LogFile* file_;
};

class Transaction final : public KVTxnServerService {
 public:
  explicit Transaction(LogFile* file) : file_(file) {}
  std::int32_t Which() override { return 1; }
  std::int32_t Reserved() override { return 0; }
  std::int32_t SetComplete() override { return 0; }
  std::int32_t SetAbort() override {
    file_->Write("SetAbort");
    return 0;
  }
  std::int32_t EnableCommit() override { return 0; }
  std::int32_t DisableCommit() override { return 0; }
  std::int32_t IsInTransaction() override { return 1; }
  std::int32_t IsTransactionDoomed() override { return 0; }

 private:
  LogFile* file_;
};

// The folder of this program, with its separator.
std::string own_folder() {
  const std::string self = kvp::text::to_utf8(
      kvp::kernel::module_path(kvp::kernel::module_of(reinterpret_cast<const void*>(&own_folder))));
  return self.substr(0, self.rfind('/') + 1);
}

bool write_reference(const std::string& path, const std::string& ior) {
  const std::string part = path + ".part";
  std::FILE* f = std::fopen(part.c_str(), "w");
  if (f == nullptr) return false;
  std::fprintf(f, "%s\n", ior.c_str());
  std::fclose(f);
  return std::rename(part.c_str(), path.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: appserver-harness LIBRARY LOG IOR\n");
    return 2;
  }
  // Ended by a signal, which the main thread waits for.
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, SIGTERM);
  sigaddset(&ending, SIGINT);
  pthread_sigmask(SIG_BLOCK, &ending, nullptr);

  const std::string folder = own_folder();
  void* vm = ::dlopen((folder + "libkvvm.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  void* standin = ::dlopen((folder + "libkvzeph120.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  if (vm == nullptr || standin == nullptr) {
    std::fprintf(stderr, "appserver-harness: %s\n", ::dlerror());
    return 3;
  }
  auto heapInit = reinterpret_cast<void (*)()>(::dlsym(vm, "KvHeap_init"));
  auto setService = reinterpret_cast<SetContextService>(::dlsym(vm, "KV_SetContextService"));
  auto newComponent = reinterpret_cast<NewComponent>(::dlsym(vm, "new_ZephComponent"));
  auto heapFree = reinterpret_cast<HeapFree>(::dlsym(vm, "KvHeap_free"));
  auto setRepository = reinterpret_cast<StandinSet>(::dlsym(standin, "kvzeph120_standin_set"));
  if (setService == nullptr || newComponent == nullptr || heapFree == nullptr || setRepository == nullptr) {
    std::fprintf(stderr, "appserver-harness: an entry of kvvm or of the stand-in is missing\n");
    return 3;
  }
  if (heapInit != nullptr) heapInit();

  LogFile log(argv[2]);
  if (!log.open()) {
    std::fprintf(stderr, "appserver-harness: cannot write %s\n", argv[2]);
    return 2;
  }
  ServerLog serverLog(&log);
  Transaction transaction(&log);
  setService(3, &serverLog);
  setService(1, &transaction);

  const std::u16string library = kvp::file::from_host_path(argv[1]).value_or(u"");
  const char16_t* properties[] = {u"com.halcyra.zephran.component.kv.appname",     u"shop",
                                  u"com.halcyra.zephran.component.kv.class",       u"n_comp",
                                  u"com.halcyra.zephran.component.kv.librarylist", library.c_str()};
  setRepository(u"shop/comp", properties, 3);
  ZephComponentRecord* component = newComponent(u"shop/comp");
  ZephInstanceRecord* instance = component != nullptr ? component->createInstance(component) : nullptr;
  if (instance == nullptr) {
    std::fprintf(stderr, "appserver-harness: the component could not be made (see the log)\n");
    return 4;
  }
  // The first dispatch initialises the instance: its session and object.
  kvp::orb::Stream* control = kvp::orb::new_buffer_stream(nullptr, 0);
  ZephRequest8 first{nullptr, "$activate"};
  instance->dispatch(instance, control, &first, kFirstCall);
  const bool initialised = control->errorCode() != kNotInitialised;
  control->Release();
  if (!initialised) {
    std::fprintf(stderr, "appserver-harness: the instance could not be initialised (see the log)\n");
    return 4;
  }

  // The server's worker threads take turns with the instance.
  std::mutex turn;
  kvp::orb::Server server(
      [&](const std::string& key, const std::string& operation, kvp::orb::Stream* stream) {
        if (key != kKey) {
          stream->setErrorCode(kvp::orb::OBJECT_NOT_EXIST);
          return;
        }
        const std::lock_guard<std::mutex> hold(turn);
        ZephRequest8 request{nullptr, operation.c_str()};
        instance->dispatch(instance, stream, &request, 0);
      },
      [](const std::string& key, const std::string& id) {
        return key == kKey && (id == kRepositoryId || id == "IDL:omg.org/CORBA/Object:1.0");
      });
  if (!server.start()) {
    std::fprintf(stderr, "appserver-harness: the server cannot listen\n");
    return 5;
  }
  kvp::orb::ObjectRef* reference = server.reference(kRepositoryId, kKey);
  char* ior = kvp::orb::object_to_string(nullptr, nullptr, reference);
  const bool written = ior != nullptr && write_reference(argv[3], ior);
  kvp::orb::memory_free(ior, 1);
  kvp::orb::delete_object_ref(reference);
  if (!written) {
    std::fprintf(stderr, "appserver-harness: cannot write %s\n", argv[3]);
    return 2;
  }

  int signal = 0;
  sigwait(&ending, &signal);
  server.stop();
  ZephRequest8 last{nullptr, "$destroy"};
  control = kvp::orb::new_buffer_stream(nullptr, 0);
  instance->dispatch(instance, control, &last, kLastCall);
  control->Release();
  component->component->release();
  heapFree(component);
  setService(1, nullptr);
  setService(3, nullptr);
  return 0;
}
