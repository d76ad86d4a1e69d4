// appserver-harness: the application server's side of hosted components in
// a process of its own, for the tests of calls from an independent ORB and
// of the connection a hosted component makes inside its server.
//
//   appserver-harness [--password TEXT] LIBRARY LOG IOR
//
// Loads kvvm (libkvvm.so beside this program) as the server does, installs
// the server's log (context service 3, its lines appended to LOG), a
// transaction whose aborts are recorded there too (context service 1, the
// line "SetAbort") and the security service of the application server
// (context service 2, server kind 1). Three components of LIBRARY are named
// through the repository library's stand-in (beside kvvm): "shop/comp"
// (class n_comp), "Bank/Clerk" (n_clerk) and "Bank/Teller" (n_teller), each
// of the application of its package. One instance each of shop/comp and
// Bank/Clerk is made and initialised; the platform ORB's loopback server
// (127.0.0.1, a port of the system's choice) serves them under
// "IDL:Shop/Comp:1.0" and "IDL:Bank/Clerk:1.0", every request dispatched to
// the instance with the request's operation as its member name.
//
// The server is the process's own ("iiop://0:0") and serves the session
// manager there (the empty key, and "manager"): createSession(user,
// password) opens a session for the user "clerk" with the password
// "counter" and refuses any other (NO_PERMISSION); a session's lookup(name)
// gives the home of the component of that name (compared without case, as
// the names a script builds from its class names are in lower case), nil
// for another. A home is the component's factory
// ("IDL:SessionManager/Factory:1.0"), whose create() makes, initialises and
// serves a new instance of its component, and its home interface
// ("IDL:Package/NameHome:1.0", without case), whose made() answers how many
// instances it made. Each instance takes its requests one at a time; others
// run meanwhile, so a component's call of another waits for nothing but it.
//
// The dispatcher library (appserver-dispatch/libzdispatch.so beside this
// program, loaded here as the server loads it) gives the calling client's credentials to the
// connection made inside the server: "clerk" and "counter", or the password
// --password names.
//
// The references of shop/comp and Bank/Clerk (IIOP 1.2, UTF-8 texts) are
// written to IOR, a line each, once the server listens. The program runs
// until it is ended (SIGTERM or SIGINT), then gives every instance its last
// dispatch.
//
// Exit status 0 after it was ended, 2 on bad usage, 3 when kvvm, the
// stand-in or the dispatcher library cannot be loaded, 4 when a component or
// an instance cannot be made, 5 when the server cannot listen.
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "base/services/services.h"
#include "platform/file/file.h"
#include "platform/kernel/kernel.h"
#include "platform/orb/orb.h"
#include "vm/ext/zeph/zephhost.h"

namespace {

constexpr std::int32_t kFirstCall = 1;
constexpr std::int32_t kLastCall = 16;
constexpr std::int32_t kNotInitialised = 25;
constexpr std::int32_t kNoPermission = 23;
constexpr std::int32_t kBadOperation = 5;
constexpr const char* kObjectId = "IDL:omg.org/CORBA/Object:1.0";
constexpr const char* kManagerId = "IDL:SessionManager/Manager:1.0";
constexpr const char* kSessionId = "IDL:SessionManager/Session:1.0";
constexpr const char* kFactoryId = "IDL:SessionManager/Factory:1.0";
constexpr const char* kUser = "clerk";
constexpr const char* kPassword = "counter";

using SetContextService = KVContextService* (*)(std::int32_t, KVContextService*);
using NewComponent = ZephComponentRecord* (*)(const char16_t*);
using HeapFree = void (*)(void*);
using StandinSet = void (*)(const char16_t*, const char16_t* const*, std::uint32_t);
using DispatcherSet = void (*)(const char*, const char*);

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

// The application server's security service: the server kind, and no roles.
// Its instance operations are not asked in this server kind (the built-ins
// create and look up through the connection inside the server).
class Security final : public KVTxnSecurityService {
 public:
  std::int32_t Which() override { return KV_SERVER_APPSERVER; }
  std::int32_t Reserved() override { return 0; }
  std::int32_t IsCallerInRole(const char16_t*) override { return 0; }
  std::int32_t ImpersonateClient() override { return -1; }
  std::int32_t RevertToSelf() override { return -1; }
  std::int32_t IsImpersonating() override { return 0; }
  std::int32_t IsSecurityEnabled() override { return 0; }
  std::int32_t CreateInstance(void*, void*, const char16_t*) override { return -1; }
  std::int32_t Lookup(void*, void*, const char16_t*) override { return -1; }
};

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string read_text(kvp::orb::Stream* s) {
  char* text = nullptr;
  std::uint32_t length = 0;
  if (s->readString(&text, &length) != 0 || text == nullptr) return {};
  std::string out(text, length);
  kvp::orb::memory_free(text, 1);
  return out;
}

// A component of the server: its repository name and its record.
struct Component {
  std::string name;
  std::string type;  // the repository id of its instances
  ZephComponentRecord* record = nullptr;
  std::int32_t made = 0;  // instances its factory made
};

// One served instance. Its requests take turns; the instance's last
// dispatch frees its record.
struct Instance {
  Component* component = nullptr;
  ZephInstanceRecord* record = nullptr;
  std::mutex turn;
};

// Makes an instance of the component and gives it its first dispatch; null
// when either fails.
ZephInstanceRecord* new_instance(Component* component) {
  ZephInstanceRecord* record = component->record->createInstance(component->record);
  if (record == nullptr) return nullptr;
  kvp::orb::Stream* control = kvp::orb::new_buffer_stream(nullptr, 0);
  ZephRequest8 first{nullptr, "$activate"};
  record->dispatch(record, control, &first, kFirstCall);
  const bool initialised = control->errorCode() != kNotInitialised;
  control->Release();
  if (initialised) return record;
  ZephRequest8 last{nullptr, "$destroy"};
  control = kvp::orb::new_buffer_stream(nullptr, 0);
  record->dispatch(record, control, &last, kLastCall);
  control->Release();
  return nullptr;
}

// What the server serves: the session manager, its sessions, the homes of
// the components and their instances, each under a key of its own.
class AppServer {
 public:
  explicit AppServer(LogFile* log) : log_(log) {}
  AppServer(const AppServer&) = delete;
  AppServer& operator=(const AppServer&) = delete;
  ~AppServer() {
    for (auto& [key, instance] : instances_) {
      ZephRequest8 last{nullptr, "$destroy"};
      kvp::orb::Stream* control = kvp::orb::new_buffer_stream(nullptr, 0);
      instance->record->dispatch(instance->record, control, &last, kLastCall);
      control->Release();
    }
  }

  void add(Component* component) { components_.push_back(component); }
  void setServer(kvp::orb::Server* server) { server_ = server; }
  // Serves an instance under the key.
  void serve(const std::string& key, Component* component, ZephInstanceRecord* record) {
    auto instance = std::make_unique<Instance>();
    instance->component = component;
    instance->record = record;
    const std::lock_guard<std::mutex> hold(lock_);
    instances_[key] = std::move(instance);
  }
  void handle(const std::string& key, const std::string& operation, kvp::orb::Stream* stream) {
    if (key.empty() || key == "manager") return manager(operation, stream);
    if (key.starts_with("session:")) return session(key, operation, stream);
    if (key.starts_with("home:")) return home(key.substr(5), operation, stream);
    Instance* instance = nullptr;
    {
      const std::lock_guard<std::mutex> hold(lock_);
      const auto it = instances_.find(key);
      if (it != instances_.end()) instance = it->second.get();
    }
    if (instance == nullptr) {
      stream->setErrorCode(kvp::orb::OBJECT_NOT_EXIST);
      return;
    }
    const std::lock_guard<std::mutex> hold(instance->turn);
    ZephRequest8 request{nullptr, operation.c_str()};
    instance->record->dispatch(instance->record, stream, &request, 0);
  }

  bool is_a(const std::string& key, const std::string& id) {
    if (id == kObjectId) return known(key);
    if (key.empty() || key == "manager") return id == kManagerId;
    if (key.starts_with("session:")) return id == kSessionId && known(key);
    if (key.starts_with("home:")) {
      const Component* c = find(key.substr(5));
      return c != nullptr && (id == kFactoryId || lower(id) == lower("IDL:" + c->name + "Home:1.0"));
    }
    const std::lock_guard<std::mutex> hold(lock_);
    const auto it = instances_.find(key);
    return it != instances_.end() && id == it->second->component->type;
  }

 private:
  bool known(const std::string& key) {
    if (key.empty() || key == "manager") return true;
    if (key.starts_with("home:")) return find(key.substr(5)) != nullptr;
    const std::lock_guard<std::mutex> hold(lock_);
    return sessions_.contains(key) || instances_.contains(key);
  }
  Component* find(const std::string& name) {
    for (Component* c : components_)
      if (lower(c->name) == lower(name)) return c;
    return nullptr;
  }
  void reply(kvp::orb::Stream* stream, const char* type, const std::string& key) {
    kvp::orb::ObjectRef* r = key.empty() ? nullptr : server_->reference(type, key);
    stream->writeObjectRef(r);
    if (r != nullptr) kvp::orb::delete_object_ref(r);
  }

  void manager(const std::string& operation, kvp::orb::Stream* stream) {
    if (operation != "createSession") {
      stream->setErrorCode(kBadOperation);
      return;
    }
    const std::string user = read_text(stream), password = read_text(stream);
    if (user != kUser || password != kPassword) {
      log_->Write("createSession " + user + " refused");
      stream->setErrorCode(kNoPermission);
      return;
    }
    std::string key;
    {
      const std::lock_guard<std::mutex> hold(lock_);
      key = "session:" + std::to_string(++sessionCount_);
      sessions_.insert(key);
    }
    log_->Write("createSession " + user);
    reply(stream, kSessionId, key);
  }

  void session(const std::string& key, const std::string& operation, kvp::orb::Stream* stream) {
    if (!known(key)) {
      stream->setErrorCode(kvp::orb::OBJECT_NOT_EXIST);
      return;
    }
    if (operation != "lookup") {
      stream->setErrorCode(kBadOperation);
      return;
    }
    const std::string name = read_text(stream);
    const Component* c = find(name);
    log_->Write("lookup " + name + (c != nullptr ? "" : " unknown"));
    reply(stream, kObjectId, c != nullptr ? "home:" + c->name : std::string());
  }

  void home(const std::string& name, const std::string& operation, kvp::orb::Stream* stream) {
    Component* c = find(name);
    if (c == nullptr) {
      stream->setErrorCode(kvp::orb::OBJECT_NOT_EXIST);
      return;
    }
    if (operation == "create") {
      ZephInstanceRecord* record = new_instance(c);
      if (record == nullptr) {
        stream->setErrorCode(kvp::orb::OBJECT_NOT_EXIST);
        return;
      }
      std::string key;
      {
        const std::lock_guard<std::mutex> hold(lock_);
        key = "inst:" + std::to_string(++instanceCount_);
        ++c->made;
      }
      serve(key, c, record);
      reply(stream, c->type.c_str(), key);
    } else if (operation.starts_with("made")) {
      const std::lock_guard<std::mutex> hold(lock_);
      stream->writeLong(c->made);
    } else {
      stream->setErrorCode(kBadOperation);
    }
  }

  LogFile* log_;
  kvp::orb::Server* server_ = nullptr;
  std::vector<Component*> components_;
  std::mutex lock_;
  std::map<std::string, std::unique_ptr<Instance>> instances_;
  std::set<std::string> sessions_;
  std::uint32_t sessionCount_ = 0;
  std::uint32_t instanceCount_ = 0;
};

// The folder of this program, with its separator.
std::string own_folder() {
  const std::string self = kvp::text::to_utf8(
      kvp::kernel::module_path(kvp::kernel::module_of(reinterpret_cast<const void*>(&own_folder))));
  return self.substr(0, self.rfind('/') + 1);
}

bool write_references(const std::string& path, const std::vector<std::string>& iors) {
  const std::string part = path + ".part";
  std::FILE* f = std::fopen(part.c_str(), "w");
  if (f == nullptr) return false;
  for (const std::string& ior : iors) std::fprintf(f, "%s\n", ior.c_str());
  std::fclose(f);
  return std::rename(part.c_str(), path.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string password = kPassword;
  int first = 1;
  if (argc == 6 && std::string_view(argv[1]) == "--password") {
    password = argv[2];
    first = 3;
  }
  if (argc - first != 3) {
    std::fprintf(stderr, "usage: appserver-harness [--password TEXT] LIBRARY LOG IOR\n");
    return 2;
  }
  const char* libraryArg = argv[first];
  const char* logArg = argv[first + 1];
  const char* iorArg = argv[first + 2];
  // Ended by a signal, which the main thread waits for.
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, SIGTERM);
  sigaddset(&ending, SIGINT);
  pthread_sigmask(SIG_BLOCK, &ending, nullptr);

  const std::string folder = own_folder();
  void* vm = ::dlopen((folder + "libkvvm.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  void* standin = ::dlopen((folder + "libkvzeph120.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  void* dispatcher = ::dlopen((folder + "appserver-dispatch/libzdispatch.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  if (vm == nullptr || standin == nullptr || dispatcher == nullptr) {
    std::fprintf(stderr, "appserver-harness: %s\n", ::dlerror());
    return 3;
  }
  auto heapInit = reinterpret_cast<void (*)()>(::dlsym(vm, "KvHeap_init"));
  auto setService = reinterpret_cast<SetContextService>(::dlsym(vm, "KV_SetContextService"));
  auto newComponent = reinterpret_cast<NewComponent>(::dlsym(vm, "new_ZephComponent"));
  auto heapFree = reinterpret_cast<HeapFree>(::dlsym(vm, "KvHeap_free"));
  auto setRepository = reinterpret_cast<StandinSet>(::dlsym(standin, "kvzeph120_standin_set"));
  auto setCredentials = reinterpret_cast<DispatcherSet>(::dlsym(dispatcher, "zdispatch_set_credentials"));
  if (setService == nullptr || newComponent == nullptr || heapFree == nullptr || setRepository == nullptr ||
      setCredentials == nullptr) {
    std::fprintf(stderr, "appserver-harness: an entry of kvvm, the stand-in or the dispatcher is missing\n");
    return 3;
  }
  if (heapInit != nullptr) heapInit();
  setCredentials(kUser, password.c_str());

  LogFile log(logArg);
  if (!log.open()) {
    std::fprintf(stderr, "appserver-harness: cannot write %s\n", logArg);
    return 2;
  }
  ServerLog serverLog(&log);
  Transaction transaction(&log);
  Security security;
  setService(3, &serverLog);
  setService(1, &transaction);
  setService(2, &security);

  const std::u16string library = kvp::file::from_host_path(libraryArg).value_or(u"");
  Component comp{"shop/comp", "IDL:Shop/Comp:1.0"}, clerk{"Bank/Clerk", "IDL:Bank/Clerk:1.0"},
      teller{"Bank/Teller", "IDL:Bank/Teller:1.0"};
  for (auto [component, application, cls] : {std::tuple{&comp, u"shop", u"n_comp"},
                                             std::tuple{&clerk, u"Bank", u"n_clerk"},
                                             std::tuple{&teller, u"Bank", u"n_teller"}}) {
    const std::u16string name = kvp::text::from_utf8(component->name);
    const char16_t* properties[] = {u"com.halcyra.zephran.component.kv.appname",     application,
                                    u"com.halcyra.zephran.component.kv.class",       cls,
                                    u"com.halcyra.zephran.component.kv.librarylist", library.c_str(),
                                    u"com.halcyra.zephran.component.name",           name.c_str()};
    setRepository(name.c_str(), properties, 4);
    component->record = newComponent(name.c_str());
    if (component->record == nullptr) {
      std::fprintf(stderr, "appserver-harness: the component %s could not be made (see the log)\n",
                   component->name.c_str());
      return 4;
    }
  }
  int status = 0;
  {
    AppServer app(&log);
    for (Component* c : {&comp, &clerk, &teller}) app.add(c);
    for (auto [key, c] : {std::pair{"comp", &comp}, std::pair{"clerk", &clerk}}) {
      ZephInstanceRecord* record = new_instance(c);
      if (record == nullptr) {
        std::fprintf(stderr, "appserver-harness: an instance of %s could not be initialised (see the log)\n",
                     c->name.c_str());
        status = 4;
        break;
      }
      app.serve(key, c, record);
    }
    // The server's worker threads call the instances.
    kvp::orb::Server server([&](const std::string& key, const std::string& operation,
                                kvp::orb::Stream* stream) { app.handle(key, operation, stream); },
                            [&](const std::string& key, const std::string& id) { return app.is_a(key, id); });
    app.setServer(&server);
    if (status == 0 && (!server.start() || !server.becomeOwnServer())) {
      std::fprintf(stderr, "appserver-harness: the server cannot listen\n");
      status = 5;
    }
    if (status == 0) {
      std::vector<std::string> iors;
      for (auto [c, key] : {std::pair{&comp, "comp"}, std::pair{&clerk, "clerk"}}) {
        kvp::orb::ObjectRef* reference = server.reference(c->type.c_str(), key);
        char* ior = kvp::orb::object_to_string(nullptr, nullptr, reference);
        if (ior != nullptr) iors.emplace_back(ior);
        kvp::orb::memory_free(ior, 1);
        kvp::orb::delete_object_ref(reference);
      }
      if (iors.size() != 2 || !write_references(iorArg, iors)) {
        std::fprintf(stderr, "appserver-harness: cannot write %s\n", iorArg);
        status = 2;
      }
    }
    if (status == 0) {
      int signal = 0;
      sigwait(&ending, &signal);
    }
    server.stop();
  }
  for (Component* c : {&comp, &clerk, &teller}) {
    c->record->component->release();
    heapFree(c->record);
  }
  setService(2, nullptr);
  setService(1, nullptr);
  setService(3, nullptr);
  return status;
}
