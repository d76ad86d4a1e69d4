// One end of the distributed-object protocol in a process of its own, over
// the Winsock driver on 127.0.0.1:
//   dkv_host server [trace=OPTIONS]
//       listens on 127.0.0.1, port 0, with the trace options given, prints
//       "port N" and serves objects of the class "counter" in a session per
//       client until its input closes; for each line of input it prints
//       "stats sessions N threads T heap B blocks K" (its connections,
//       threads, the bytes the process's allocator holds and the bytes of
//       the run-time heap's blocks in use);
//   dkv_host appserver LIBRARY [trace=OPTIONS]
//       the same, but the process runs the script application "dkvserver"
//       of the library (server_app.kvdecl) as a host of the runtime: each
//       client's session is a session of that application, whose
//       connectionbegin and connectionend events run there;
//   dkv_host load PORT CONNECTIONS CALLS
//       the connections at once, each with a "counter" and its calls
//       (run_load below); prints "load ok" and the figures, or the fault;
//   dkv_host client PORT [__NAME=VALUE | trace=OPTIONS]... STEP...
//       sets the connection's properties and trace options, connects to the
//       server on PORT, creates a "counter" there, runs the steps in order
//       and prints one line for each; exits 0 when every step ran, whatever
//       the steps answered.
// The steps: "add" (40 + 2), "incr" (a by-reference long 6), "boom" (a call
// that fails on the server), "vault" (a call whose script raises an error
// of its own on the server of "appserver"), "hang" (a call that the server never
// answers), "nosuch" (the creation of a class the server does not have),
// "pump" (the session runs what was queued for it until the error event
// ran, at most 10 seconds), "back" (a "counter" of the client passed to the
// server's "relay", which calls its "twice" back while the client waits),
// "home" (a "counter" of the client that the server's "echo" hands back),
// "zephinfo" (getserverinfo on a connection whose driver is the
// application server's "Zephran"),
// "said" (the text and the null arguments the error event last got), "hold"
// (connected until a line of input comes), "info" (getserverinfo
// through the script's connection object, which needs event=ACTION;
// server_info below), "quit" (the same with the object's event "quit", which asks for the
// disconnect while the call is under way), "errquit" (the same, but the
// event makes a creation of "nosuch", whose error event asks for the
// disconnect through the connection object's built-in), "errnow" (that
// creation outside any call), "destroy", "disconnect". A failed step prints
// its HRESULT and the connection's error number and text. With the setting
// event=ACTION the connection object is a script's whose error event
// chooses that exceptionaction value (a retry only twice); each run of
// the event prints "event N number X".
// The server's "counter" is a native object: its class comes from the
// session's library, its routines are those below. With KV_DKV_FOLDER set,
// the drive L: is that folder (for the trace options' log files) and the
// libraries are written into a folder of the process's own in it, which
// its owner removes (also after this process was killed); without it they
// go to a scratch folder that the process removes when it ends.
#include <arpa/inet.h>
#include <dirent.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/datetime/shtime.h"
#include "base/heap/kvheap.h"
#include "base/memory/kvstg.h"
#include "bench/native_class.h"
#include "platform/file/file.h"
#include "platform/file/scratch_drive.h"
#include "platform/kernel/kernel.h"
#include "vm/dkv/dkvsess.h"
#include "vm/dkv/obconect.h"
#include "vm/dkv/remote/dkvconn.h"
#include "vm/dkv/remote/obobjrem.h"
#include "vm/ext/testing/kvni_testing.h"
#include "vm/interp/rtcall.h"
#include "vm/interp/rtengine.h"
#include "vm/objmgr/obarray.h"
#include "vm/objmgr/obclass.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obsession.h"
#include "vm/objmgr/obclassdecl.h"
#include "vm/objmgr/obclsinfo.h"
#include "vm/objmgr/oblclses.h"
#include "vm/objmgr/obprocmgr.h"
#include "vm/objmgr/obvalue.h"
#include "vm/objmgr/obobject.h"
#include "vm/values/otargs.h"
#include "vm/values/otstate.h"
#include "vm/window/fnrunhost.h"

extern "C" std::int32_t DKVGetConnectionInfo(ob_this* s, std::uint32_t argc);

namespace {

constexpr const char16_t* kVm = u"G:\\vm.kvd";
constexpr const char16_t* kLib = u"G:\\counter.kvd";
constexpr std::int32_t kFail = static_cast<std::int32_t>(0x80004005u);

// What the client's object does in its event "quit" (null elsewhere).
std::function<std::int32_t()> g_quit;

class Counter final : public OB_OBJECT_BASE {
 public:
  explicit Counter(ob_this* home) : home_(home) {}
  // The class of the library, so that the object can be passed to the
  // other process and called back there.
  std::int32_t getClassRef(OB_RUNTIME_CLASS** out) override {
    *out = nullptr;
    ob_get_local_classes(home_)->runtimeClassOf(u"counter", out);
    return *out != nullptr ? 0 : kFail;
  }
  std::int32_t getClassName(const char16_t** out) override {
    *out = u"counter";
    return 0;
  }
  std::int32_t destroy(std::int32_t, std::int32_t) override {
    ob_reflist_clear();
    return 0;
  }
  std::int32_t invokeDynamic(OB_RUNTIME_CLASS*, std::int32_t event, const char16_t* name, std::uint32_t count,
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
    if (n == u"relay" && (count == 1 || count == 2) && args[0].value != 0) {
      // On the server: a call back into the caller's object, during the
      // caller's own call; with a number, its function "twice" of it,
      // without, its event "quit".
      auto* back = ot_ptr<OB_OBJECT>(&args[0]);
      OT_DATA_NODE answer{};
      std::int32_t hr = 0;
      if (count == 2) {
        OT_DATA_NODE number = args[1];
        hr = back->invokeDynamic(nullptr, 0, u"twice", 1, &number, &answer);
      } else {
        hr = back->invokeDynamic(nullptr, 1, u"quit", 0, nullptr, &answer);
      }
      if (hr < 0) return hr;
      *result = {answer.value + 1, 0x1D00, OT_LONG};
      return 0;
    }
    if (n == u"echo" && count == 1) {
      // The object given, handed back.
      *result = args[0];
      return 0;
    }
    if (n == u"twice" && event == 0 && count == 1) {
      *result = {args[0].value * 2, 0x1D00, OT_LONG};
      return 0;
    }
    if (n == u"quit" && event == 1 && count == 0 && g_quit) {
      // On the client: its event, run while its call to the server waits.
      *result = {static_cast<std::uintptr_t>(g_quit()), 0x1D00, OT_LONG};
      return 0;
    }
    return kFail;
  }

 private:
  ob_this* home_;
};

// The script's connection object of the client: its error event keeps the
// error's number in "seen", the action it was given in "given", counts its
// runs in "calls" and chooses the
// action in "plan" (an exceptionaction value), a retry only until its third
// run; it gives the long 7 back for a substitute.
kvbuild::Group connection_group() {
  using kvnitest::arg;
  const std::string self = "SM_PUSH_THIS\nSM_PUSH_CONST_REF gfield:\"n_conn.";
  const auto get = [&](const char* f) { return self + f + "\"\nSM_DOT 0\n"; };
  const auto set = [&](const char* f) { return self + f + "\"\nSM_DOT_LV 1\n"; };
  std::string code = set("seen") + "SM_PUSH_LOCAL_VAR local:a0\nSM_ASSIGN_LONG 2\n";
  // The action the event was given, before it chooses one.
  code += set("given") + "SM_PUSH_LOCAL_ARGREF local:a5\nSM_ASSIGN_LONG 2\n";
  // The error's text in "said"; in "nulls" a bit for each null argument of
  // the three after it (1, 2, 4) and of the returned value (8).
  code += set("said") + "SM_PUSH_LOCAL_VAR local:a1\nSM_COPY_LVALUE_STRING 1\nSM_ASSIGN_STRING 2\n";
  code += set("nulls") + "SM_PUSH_CONST_LONG 0L\nSM_ASSIGN_LONG 2\n";
  const std::pair<const char*, const char*> nullable[] = {{"SM_PUSH_LOCAL_VAR local:a2", "1L"},
                                                          {"SM_PUSH_LOCAL_VAR local:a3", "2L"},
                                                          {"SM_PUSH_LOCAL_VAR local:a4", "4L"},
                                                          {"SM_PUSH_LOCAL_ARGREF local:a6", "8L"}};
  for (const auto& [push, bit] : nullable) {
    const std::string past = std::string("past") + bit;
    code += std::string(push) + "\nSM_PUSH_FUNC_CLASS vt:\"systemfunctions.isnull\" class:systemfunctions\n";
    code += "SM_CLASS_CALL vt:\"systemfunctions.isnull\" 1 0\nSM_POP_N_TIMES 1\nSM_JUMPFALSE " + past + "\n";
    code +=
        set("nulls") + get("nulls") + "SM_PUSH_CONST_LONG " + bit + "\nSM_ADD_LONG\nSM_ASSIGN_LONG 2\n" + past + ":\n";
  }
  code += set("calls") + get("calls") + "SM_PUSH_CONST_LONG 1L\nSM_ADD_LONG\nSM_ASSIGN_LONG 2\n";
  // With "quit" set it asks for the disconnect and keeps the answer in "asked".
  code += get("quit") + "SM_PUSH_CONST_LONG 0L\nSM_EQ_LONG\nSM_JUMPTRUE stay\n";
  code += set("asked") + "SM_PUSH_THIS\nSM_DOTFUNCCALL gcall:\"n_conn.disconnectserver\" 0 0\nSM_POP_N_TIMES 1\n";
  code += "SM_ASSIGN_LONG 2\nstay:\n";
  // The by-reference action is assigned once: its packet goes with the assignment.
  code += get("plan") + "SM_PUSH_CONST_LONG 2L\nSM_EQ_LONG\nSM_JUMPFALSE plain\n";
  code += get("calls") + "SM_PUSH_CONST_LONG 3L\nSM_LT_LONG\nSM_JUMPTRUE plain\n";
  code += "SM_PUSH_LOCAL_ARGREF_LV local:a5\nSM_PUSH_CONST_LONG 0L\nSM_ASSIGN_LONG 2\nSM_JUMP value\n";
  code += "plain:\nSM_PUSH_LOCAL_ARGREF_LV local:a5\n" + get("plan") + "SM_ASSIGN_LONG 2\n";
  code += "value:\nSM_PUSH_LOCAL_ARGREF_LV local:a6\nSM_PUSH_CONST_LONG 7L\nSM_ASSIGN_ANY 2 2\n";
  code += "SM_PUSH_CONST_LONG 0L\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n";
  kvbuild::Group g;
  g.name = u"n_conn";
  g.object_type = kvbuild::kObjUserObject;
  kvbuild::Class& c = g.add_class(u"n_conn", u"connection");
  c.fields = {kvnitest::field(u"seen", u"long"), kvnitest::field(u"calls", u"long"),
              kvnitest::field(u"plan", u"long"), kvnitest::field(u"quit", u"long"),
              kvnitest::field(u"asked", u"long"), kvnitest::field(u"said", u"string"),
              kvnitest::field(u"nulls", u"long"), kvnitest::field(u"given", u"long")};
  kvbuild::Routine e = kvnitest::routine(u"error",
                                         {arg(u"unsignedinteger"), arg(u"string"), arg(u"string"), arg(u"string"),
                                          arg(u"unsignedinteger"), arg(u"exceptionaction", 1), arg(u"any", 1)},
                                         u"long");
  e.event = true;
  e.assembly = code;
  c.routines = {e};
  return g;
}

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

// The threads of this process.
int thread_count() {
  int count = 0;
  if (DIR* d = ::opendir("/proc/self/task")) {
    while (const dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') ++count;
    ::closedir(d);
  }
  return count;
}

}  // namespace

// The sanitizers' allocator answers for the heap when it is in the program.
extern "C" [[gnu::weak]] std::size_t __sanitizer_get_current_allocated_bytes();

namespace {

// The bytes the process's allocator holds for its callers.
std::size_t heap_in_use() {
  if (__sanitizer_get_current_allocated_bytes != nullptr) return __sanitizer_get_current_allocated_bytes();
  return ::mallinfo2().uordblks;
}

// The in-use bytes of the run-time heap's summary: its blocks in use, large
// and small. The records the heap keeps of its address regions are not among
// them: they come from the process's allocator and stay for the process's
// life with the region they describe.
std::uint64_t g_summary_in_use = 0;

void read_summary_total(const char* line) {
  // The total row: blocks free, in use, in all, then their bytes, then "VM size: N".
  if (std::strstr(line, " VM size: ") == nullptr) return;
  unsigned long long free = 0, used = 0, all = 0, freeBytes = 0, usedBytes = 0;
  if (std::sscanf(line, "%llu %llu %llu %llu %llu", &free, &used, &all, &freeBytes, &usedBytes) == 5)
    g_summary_in_use = usedBytes;
}

std::uint64_t heap_blocks_in_use() {
  g_summary_in_use = 0;
  KvHeap_log(nullptr, read_summary_total);
  KvHeap_dump(2);
  KvHeap_log(nullptr, nullptr);
  return g_summary_in_use;
}

// A session of this process on the library with the class "counter" and
// the transport's service manager with the session service.
class Host {
 public:
  Host()
      : session_(
            kVm, kLib, u"counter", [](ob_this* c) -> OB_OBJECT_BASE* { return new Counter(c); },
            {connection_group()}) {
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

// Listens on 127.0.0.1 (a port of the system's choice), prints it and
// serves until the input closes; each line of input asks for the figures.
int listen_and_serve(kvvm::smi::ServiceManager* manager, const std::string& trace) {
  kvvm::smi::Listener* listener = nullptr;
  manager->CreateListener(&listener);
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
  // Serves until the input closes; each line of input asks for the figures.
  char c = 0;
  while (::read(0, &c, 1) > 0) {
    if (c != '\n') continue;
    std::printf("stats sessions %d threads %d heap %llu blocks %llu\n", listener->GetConnectionCount(),
                thread_count(), static_cast<unsigned long long>(heap_in_use()),
                static_cast<unsigned long long>(heap_blocks_in_use()));
  }
  manager->RemoveListener(listener);
  std::printf("stopped\n");
  return 0;
}

int serve(const std::string& trace) {
  Host host;
  if (!host.ready()) return 2;
  return listen_and_serve(host.manager(), trace);
}

// The server as a host of the runtime runs it: the script application of
// the library is the process's main session (a runtime of the window layer
// with its application object, registered with the process manager on this
// thread), and every session that the listener makes for a client is a
// session of the same application.
int serve_application(const std::string& library, const std::string& trace) {
  kvstg_context* storage = kvstg_begin(0);
  if (storage == nullptr) return 2;
  const std::u16string path = wide(library);
  const char16_t* list[] = {path.c_str()};
  std::int32_t ok = 0;
  ob_this* s = FN_RuntimeCreate(nullptr, u"dkvserver", list, 1, storage, 0, nullptr, &ok);
  if (s == nullptr || ok == 0) {
    std::printf("no runtime for %s\n", library.c_str());
    kvstg_end(storage);
    return 2;
  }
  kvvm::smi::ServiceManager* manager = nullptr;
  smi_get_service_manager(&manager);
  int rc = 2;
  if (ob_register_session_thread(s) == 1 && manager != nullptr && kvvm::dkv::dkv_register_session_service(manager) >= 0)
    rc = listen_and_serve(manager, trace);
  ob_destroy_process_mgr();
  kvvm::ob::delete_process_mgr();
  FN_RuntimeDestroy(s);
  kvstg_end(storage);
  return rc;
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

// A server's error raised here, taken as a script's catch takes it.
void catch_raised(ob_this* s) {
  kvvm::rt::RunContext& run = kvvm::rt::run_context(s);
  if (auto* raised = static_cast<OB_OBJECT*>(run.pendingException)) {
    run.pendingException = nullptr;
    ob_destroy_obinst(s, raised);
  }
}

// The script's connection object: its fields and what its error event did.
class ScriptConnection {
 public:
  ScriptConnection(ob_this* c, std::int32_t plan) : c_(c) {
    void* made = nullptr;
    if (rt_create_obinst(c, u"n_conn", &made) == 0 || made == nullptr) return;
    instance_ = made;
    ob_insert_inst_ref_dbg(c, instance(), &instance_, "dkv_host", 1);
    SetField(2, plan);
  }
  ~ScriptConnection() {
    if (instance_ != nullptr) ob_clear_instance_ref(c_, &instance_);
  }
  OB_OBJECT* instance() const { return static_cast<OB_OBJECT*>(instance_); }
  std::int32_t Field(std::uint32_t which) const {
    OT_DATA_NODE v{};
    ob_get_field(c_, instance(), ob_get_first_user_field(c_, instance()) + which, &v);
    return static_cast<std::int32_t>(v.value);
  }
  void SetField(std::uint32_t which, std::int32_t to) {
    OT_DATA_NODE value{static_cast<std::uint32_t>(to), 0x1D00, OT_LONG};
    ob_set_field(c_, instance(), ob_get_first_user_field(c_, instance()) + which, &value);
  }
  std::string Text(std::uint32_t which) const {
    OT_DATA_NODE v{};
    ob_get_field(c_, instance(), ob_get_first_user_field(c_, instance()) + which, &v);
    return ot_is_null(&v) || v.value == 0 ? std::string("<null>") : narrow(ot_ptr<char16_t>(&v));
  }
  std::int32_t calls() const { return instance_ != nullptr ? Field(1) : 0; }
  // With a connection the event asks it for the disconnect (its built-ins
  // reach the connection through the object's native field 1); with none
  // it no longer asks.
  void AskDisconnect(kvvm::dkv::DKV_ConnectionInterface* connection) {
    SetField(3, connection != nullptr ? 1 : 0);
    ob_set_ptr_field(c_, instance(), 1, connection);
  }
  // "event N number X" once for each new run of the event.
  void Report() {
    if (instance_ == nullptr || calls() == reported_) return;
    reported_ = calls();
    std::printf("event %d number %d\n", reported_, Field(0));
  }

 private:
  ob_this* c_;
  void* instance_ = nullptr;
  std::int32_t reported_ = 0;
};

// getserverinfo through the script connection object's built-in, into an
// unbounded array of connectioninfo whose third item holds the client id
// "kept": "info N" for the result, a line for each of the first three
// items ("record K location L userid U clientid C connectuserid I
// connectstring S callcount N busy B timesinorder T").
void server_info(ob_this* s, OB_OBJECT* script, kvvm::dkv::DKV_ConnectionInterface* c) {
  std::uint16_t group = 0;
  const ob_class_hndl info = ob_global_reference(s, u"connectioninfo", &group);
  OB_NARRAY* array =
      ob_narray_create_dynamic(s, s->lvaluePool, ob_class_hndl_group(info), ob_class_hndl_class(info),
                               sizeof(OT_DATA_NODE), OT_STORE_POINTER, 0, 1, ob_array_item_init_callback);
  OB_OBJECT* third = ob_create_obinst(s, info);
  if (array == nullptr || third == nullptr) {
    std::printf("info no connectioninfo\n");
    return;
  }
  auto* item = static_cast<OT_DATA_NODE*>(ob_narray_item(s, array, 2, 1));
  *item = {ot_word(third), OT_STORE_POINTER, ob_class_hndl_class(info)};
  char16_t* kept = ob_dup_string(s, u"kept");
  const OT_DATA_NODE keptId{ot_word(kept), 0x0D00, OT_STRING};
  ob_set_field(s, third, 2, &keptId);

  OT_DATA_NODE variable{ot_word(array), 0x2D00, ob_class_hndl_class(info)};
  OB_REFPKT* packet = ot_build_simple_refpak(s, &variable, ob_class_hndl_group(info));
  OT_DATA_NODE args[1] = {
      {ot_word(packet), static_cast<std::uint16_t>(OT_STYLE_REFPKT | 0x2C00), ob_class_hndl_class(info)}};
  void* before = ob_get_ptr_field(s, script, 1);
  ob_set_ptr_field(s, script, 1, c);
  ot_set_arglist(s, args, nullptr);
  kvvm::ot::push_call_record(s, script);
  DKVGetConnectionInfo(s, 1);
  const OT_DATA_NODE result = kvvm::ot::return_slot(s)->node;
  kvvm::ot::pop_call_record(s);
  ob_set_ptr_field(s, script, 1, before);
  std::printf("info %d\n", static_cast<std::int32_t>(result.value));
  for (std::uint32_t k = 1; k <= 3; ++k) {
    auto* node = static_cast<OT_DATA_NODE*>(ob_narray_item(s, array, k - 1, 0));
    OB_OBJECT* r = node != nullptr && !ot_is_null(node) ? ot_ptr<OB_OBJECT>(node) : nullptr;
    if (r == nullptr) {
      std::printf("record %u none\n", k);
      continue;
    }
    const auto text = [&](std::uint32_t f) {
      OT_DATA_NODE v{};
      ob_get_field(s, r, f, &v);
      return ot_is_null(&v) || v.value == 0 ? std::string("<null>") : narrow(ot_ptr<char16_t>(&v));
    };
    const auto number = [&](std::uint32_t f) {
      OT_DATA_NODE v{};
      ob_get_field(s, r, f, &v);
      return ot_is_null(&v) ? -1 : static_cast<std::int32_t>(v.value);
    };
    const auto time = [&](std::uint32_t f) -> std::int64_t {
      OT_DATA_NODE v{};
      ob_get_field(s, r, f, &v);
      if (ot_is_null(&v) || v.value == 0) return -1;
      const SHTime& t = *ot_ptr<SHTime>(&v);
      return ((((static_cast<std::int64_t>(t.year) * 12 + t.month) * 31 + t.day) * 24 + t.hour) * 60 + t.minute) * 60 +
             t.second;
    };
    std::printf("record %u location %s userid %s clientid %s connectuserid %s connectstring %s callcount %d busy %d "
                "timesinorder %d\n",
                k, text(0).c_str(), text(1).c_str(), text(2).c_str(), text(7).c_str(), text(8).c_str(), number(5),
                number(6), time(3) >= 0 && time(3) <= time(4) ? 1 : 0);
  }
  ob_narray_free(s, array);
}

int run_client(const std::string& port, std::vector<std::string> steps) {
  Host host;
  if (!host.ready()) return 2;
  ob_this* s = host.context();
  auto* connect = new kvvm::dkv::ConnectObject(host.session(), nullptr);
  connect->AddRef();
  connect->setProperty(u"__DriverName", u"Winsock");
  connect->setProperty(u"__Location", u"127.0.0.1");
  connect->setProperty(u"__ApplicationName", wide(port).c_str());
  std::optional<ScriptConnection> script;
  while (!steps.empty() && steps.front().find('=') != std::string::npos) {
    const std::string setting = steps.front();
    steps.erase(steps.begin());
    const std::size_t at = setting.find('=');
    const std::u16string name = wide(setting.substr(0, at)), value = wide(setting.substr(at + 1));
    if (name == u"trace") {
      connect->setTraceOptions(value.c_str());
    } else if (name == u"event") {
      script.emplace(s, std::atoi(setting.c_str() + at + 1));
      if (script->instance() == nullptr) return 2;
    } else {
      connect->setProperty(name.c_str(), value.c_str());
    }
  }
  kvvm::dkv::DKV_ConnectionInterface* c =
      kvvm::dkv::dkv_make_client_connection(host.session(), connect, script ? script->instance() : nullptr);
  connect->Release();
  if (c == nullptr) return 2;
  c->AddRef();
  const auto report = [&] {
    if (script) script->Report();
  };
  std::int32_t hr = c->connectToServer();
  std::printf("connect %s\n", hr == 0 ? "ok" : failure(c, hr).c_str());
  report();
  // The remote object as a script's variable holds it: cleared when the
  // object goes with its connection.
  void* held = nullptr;
  const auto object = [&] { return static_cast<OB_OBJECT*>(held); };
  if (hr == 0) {
    OB_OBJECT* made = nullptr;
    hr = c->createInstance(u"counter", nullptr, &made, 0);
    held = made;
    if (made != nullptr) ob_insert_inst_ref_dbg(s, made, &held, "dkv_host", 1);
    std::printf("create %s\n", hr == 0 && made != nullptr ? "ok" : failure(c, hr).c_str());
    report();
  }
  for (const std::string& step : steps) {
    std::fflush(stdout);
    OT_DATA_NODE result{};
    if (step == "nosuch") {
      // A class the server does not have, through the error event.
      OB_OBJECT* made = nullptr;
      hr = c->createInstance(u"nosuch", nullptr, &made, 0);
      std::printf("nosuch %s\n", hr == 0x00042134 && made == nullptr ? "handled"
                                 : hr == 0                          ? "ok"
                                                                    : failure(c, hr).c_str());
      if (made != nullptr) ob_destroy_obinst(s, made);
    } else if (step == "errnow") {
      // A failed request whose error event asks for the disconnect: no
      // call is under way, so it runs inside the event.
      if (!script) {
        std::printf("%s no error event\n", step.c_str());
        continue;
      }
      script->AskDisconnect(c);
      OB_OBJECT* none = nullptr;
      hr = c->createInstance(u"nosuch", nullptr, &none, 0);
      script->AskDisconnect(nullptr);
      std::int32_t connected = 0;
      c->isConnected(&connected);
      std::printf("errnow %08X asked %d then connected %d\n", static_cast<unsigned>(hr), script->Field(4), connected);
    } else if (step == "pump") {
      // The session's thread back in its loop: the requests queued for it
      // run, until the error event ran or 10 seconds passed.
      const std::int32_t before = script ? script->calls() : 0;
      for (int i = 0; i < 1000 && (!script || script->calls() == before); ++i) {
        ob_run_dispatch_loop(s, 0, 1);
        if (script && script->calls() != before) break;
        ::usleep(10000);
      }
      std::int32_t connected = 0;
      c->isConnected(&connected);
      std::printf("pump %s\n", connected != 0 ? "connected" : "disconnected");
    } else if (step == "disconnect") {
      hr = c->disconnectServer();
      std::printf("disconnect %s\n", hr == 0 ? "ok" : failure(c, hr).c_str());
    } else if (step == "said") {
      // What the error event's last run was given besides the number.
      if (script)
        std::printf("said text %s nulls %d action %d\n", script->Text(5).c_str(), script->Field(6), script->Field(7));
      else
        std::printf("said no connection object\n");
    } else if (step == "hold") {
      // Connected until a line arrives on the input (or it closes).
      std::printf("holding\n");
      std::fflush(stdout);
      char line[64];
      if (std::fgets(line, sizeof line, stdin) == nullptr) line[0] = 0;
      std::printf("held\n");
    } else if (step == "info") {
      if (!script) {
        std::printf("%s no connection object\n", step.c_str());
        continue;
      }
      // The server's session is busy until it has finished the previous
      // call's end of level, which it does after that call's reply went out:
      // the listing waits a moment so that it sees this client at rest.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      server_info(s, script->instance(), c);
    } else if (step == "zephinfo") {
      // getserverinfo on a connection of the application server's driver.
      if (!script) {
        std::printf("%s no connection object\n", step.c_str());
        continue;
      }
      auto* other = new kvvm::dkv::ConnectObject(host.session(), nullptr);
      other->AddRef();
      other->setProperty(u"__DriverName", u"Zephran");
      other->setProperty(u"__Location", u"127.0.0.1:1");
      server_info(s, script->instance(), other);
      other->Release();
    } else if (object() == nullptr) {
      std::printf("%s no object\n", step.c_str());
    } else if (step == "add") {
      OT_DATA_NODE args[2] = {{40, 0x1D00, OT_LONG}, {2, 0x1D00, OT_LONG}};
      hr = object()->invokeDynamic(nullptr, 0, u"add", 2, args, &result);
      std::printf("add %s\n", hr == 0 ? std::to_string(result.value).c_str() : failure(c, hr).c_str());
    } else if (step == "incr") {
      OT_DATA_NODE value{6, 0x1D00, OT_LONG};
      OT_DATA_NODE arg{ot_word(ot_build_simple_refpak(s, &value, OB_NO_GROUP)), OT_STYLE_REFPKT, OT_LONG};
      hr = object()->invokeDynamic(nullptr, 0, u"incr", 1, &arg, &result);
      ot_free_refpak(s, ot_ptr<OB_REFPKT>(&arg));
      std::printf("incr %s\n", hr == 0 ? std::to_string(value.value).c_str() : failure(c, hr).c_str());
    } else if (step == "boom" || step == "hang" || step == "vault") {
      hr = object()->invokeDynamic(nullptr, 0, wide(step).c_str(), 0, nullptr, &result);
      catch_raised(s);
      std::printf("%s %s\n", step.c_str(), hr == 0 ? "ok" : failure(c, hr).c_str());
    } else if (step == "home") {
      // An object of this session that the server hands back is itself again.
      void* made = nullptr;
      if (rt_create_obinst(s, u"counter", &made) == 0 || made == nullptr) {
        std::printf("%s no own object\n", step.c_str());
        continue;
      }
      auto* own = static_cast<OB_OBJECT*>(made);
      OT_DATA_NODE arg{ot_word(own), 0x0D00, ob_class_hndl_class(ob_get_obinst_class_hndl(s, own))};
      ob_insert_inst_ref_dbg(s, own, reinterpret_cast<void**>(&arg.value), "dkv_host", 1);
      hr = object()->invokeDynamic(nullptr, 0, u"echo", 1, &arg, &result);
      std::printf("home %s\n", hr != 0                                      ? failure(c, hr).c_str()
                                : result.value == ot_word(own)               ? "itself"
                                : OB_OBJECT_REMOTE::of(ot_ptr<OB_OBJECT>(&result)) ? "remote"
                                                                             : "other");
      ob_destroy_obinst(s, own);
    } else if (step == "back" || step == "quit" || step == "errquit") {
      // An object of this session passed to the server, which calls it
      // back while this call waits: its function "twice" (back), or its
      // event "quit", which asks for the disconnect (quit) or makes a
      // request that fails, whose error event asks for it (errquit).
      const bool inEvent = step == "errquit";
      if (inEvent && !script) {
        std::printf("%s no error event\n", step.c_str());
        continue;
      }
      void* made = nullptr;
      if (rt_create_obinst(s, u"counter", &made) == 0 || made == nullptr) {
        std::printf("%s no own object\n", step.c_str());
        continue;
      }
      auto* own = static_cast<OB_OBJECT*>(made);
      OT_DATA_NODE args[2] = {{ot_word(own), 0x0D00, ob_class_hndl_class(ob_get_obinst_class_hndl(s, own))},
                              {20, 0x1D00, OT_LONG}};
      ob_insert_inst_ref_dbg(s, own, reinterpret_cast<void**>(&args[0].value), "dkv_host", 1);
      std::string during;
      if (inEvent) script->AskDisconnect(c);
      g_quit = [&] {
        std::int32_t asked = 0;
        if (inEvent) {
          OB_OBJECT* none = nullptr;
          const std::int32_t failed = c->createInstance(u"nosuch", nullptr, &none, 0);
          char code[16];
          std::snprintf(code, sizeof code, "%08X", static_cast<unsigned>(failed));
          during = std::string(" nosuch ") + code;
          asked = script->Field(4);
        } else {
          asked = c->disconnectServer();
        }
        std::int32_t connected = 0;
        c->isConnected(&connected);
        during += " asked " + std::to_string(asked) + " connected " + std::to_string(connected);
        return 5;
      };
      hr = object()->invokeDynamic(nullptr, 0, u"relay", step == "back" ? 2 : 1, args, &result);
      g_quit = nullptr;
      if (inEvent) script->AskDisconnect(nullptr);
      std::int32_t connected = 0;
      c->isConnected(&connected);
      std::printf("%s %s%s then connected %d\n", step.c_str(),
                  hr == 0 ? std::to_string(result.value).c_str() : failure(c, hr).c_str(), during.c_str(), connected);
      ob_destroy_obinst(s, own);
    } else if (step == "destroy") {
      // The object's end clears its holders.
      hr = object()->destroy(0, 1);
      if (held != nullptr) ob_clear_instance_ref(s, &held);
      std::printf("destroy %s\n", hr == 0 ? "ok" : failure(c, hr).c_str());
    } else {
      std::printf("%s unknown\n", step.c_str());
    }
    report();
  }
  if (held != nullptr) ob_clear_instance_ref(s, &held);
  c->close();
  c->Release();
  std::printf("done\n");
  std::fflush(stdout);
  return 0;
}

// Connections at once from this process, each through its own script
// connection object whose error event ignores: a "counter" created, calls
// round the connections (each result checked), a by-reference long, a
// server's error, a creation the event ignores, a posted call, the object
// destroyed and the connection ended. Prints "load ok" with the figures, or
// "load FAIL" and the first fault.
int run_load(const std::string& port, int connections, int calls) {
  Host host;
  if (!host.ready()) return 2;
  ob_this* s = host.context();
  struct Link {
    std::optional<ScriptConnection> script;
    kvvm::dkv::DKV_ConnectionInterface* c = nullptr;
    void* object = nullptr;
    OB_OBJECT* remote() const { return static_cast<OB_OBJECT*>(object); }
  };
  std::vector<Link> links(static_cast<std::size_t>(connections));
  std::string fault;
  // The fault with the connection's error and the last error its event saw.
  const auto fail = [&](const std::string& what, Link& l, std::int32_t hr) {
    if (fault.empty())
      fault = what + " " + failure(l.c, hr) + " event saw " + std::to_string(l.script ? l.script->Field(0) : 0);
  };
  for (Link& l : links) {
    auto* connect = new kvvm::dkv::ConnectObject(host.session(), nullptr);
    connect->AddRef();
    connect->setProperty(u"__DriverName", u"Winsock");
    connect->setProperty(u"__Location", u"127.0.0.1");
    connect->setProperty(u"__ApplicationName", wide(port).c_str());
    l.script.emplace(s, 1);
    l.c = kvvm::dkv::dkv_make_client_connection(host.session(), connect, l.script->instance());
    connect->Release();
    if (l.c == nullptr) return 2;
    l.c->AddRef();
    std::int32_t hr = l.c->connectToServer();
    OB_OBJECT* made = nullptr;
    if (hr == 0) hr = l.c->createInstance(u"counter", nullptr, &made, 0);
    l.object = made;
    if (made != nullptr) ob_insert_inst_ref_dbg(s, made, &l.object, "dkv_host", 1);
    if (hr != 0 || made == nullptr) fail("create", l, hr);
  }
  using Clock = std::chrono::steady_clock;
  std::vector<double> latencies;
  latencies.reserve(static_cast<std::size_t>(connections) * static_cast<std::size_t>(calls));
  const auto start = Clock::now();
  for (int r = 0; r < calls && fault.empty(); ++r) {
    for (int i = 0; i < connections && fault.empty(); ++i) {
      Link& l = links[static_cast<std::size_t>(i)];
      OT_DATA_NODE args[2] = {{static_cast<std::uintptr_t>(r), 0x1D00, OT_LONG},
                              {static_cast<std::uintptr_t>(i), 0x1D00, OT_LONG}};
      OT_DATA_NODE result{};
      const auto before = Clock::now();
      const std::int32_t hr = l.remote()->invokeDynamic(nullptr, 0, u"add", 2, args, &result);
      latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - before).count());
      if (hr != 0 || result.value != static_cast<std::uintptr_t>(r + i)) fail("add " + std::to_string(r), l, hr);
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  for (Link& l : links) {
    if (!fault.empty()) break;
    OT_DATA_NODE value{6, 0x1D00, OT_LONG}, result{};
    OT_DATA_NODE arg{ot_word(ot_build_simple_refpak(s, &value, OB_NO_GROUP)), OT_STYLE_REFPKT, OT_LONG};
    std::int32_t hr = l.remote()->invokeDynamic(nullptr, 0, u"incr", 1, &arg, &result);
    ot_free_refpak(s, ot_ptr<OB_REFPKT>(&arg));
    if (hr != 0 || value.value != 7) fail("incr", l, hr);
    hr = l.remote()->invokeDynamic(nullptr, 0, u"boom", 0, nullptr, &result);
    catch_raised(s);
    std::int32_t number = 0;
    l.c->getErrorNumber(&number);
    if (hr >= 0 || number != 35) fail("boom", l, hr);
    OB_OBJECT* none = nullptr;
    hr = l.c->createInstance(u"nosuch", nullptr, &none, 0);
    if (hr != 0x00042134 || none != nullptr || l.script->calls() != 1) fail("nosuch", l, hr);
    OT_DATA_NODE posted[2] = {{1, 0x1D00, OT_LONG}, {2, 0x1D00, OT_LONG}};
    hr = l.remote()->invokeDynamicAsync(nullptr, 0, u"add", 2, posted);
    if (hr != 0) fail("posted", l, hr);
    // The next answer is the next call's own.
    OT_DATA_NODE args[2] = {{20, 0x1D00, OT_LONG}, {22, 0x1D00, OT_LONG}};
    hr = l.remote()->invokeDynamic(nullptr, 0, u"add", 2, args, &result);
    if (hr != 0 || result.value != 42) fail("add after posted", l, hr);
    hr = l.remote()->destroy(0, 1);
    if (hr != 0 || l.object != nullptr) fail("destroy", l, hr);
    hr = l.c->disconnectServer();
    if (hr != 0) fail("disconnect", l, hr);
  }
  for (Link& l : links) {
    if (l.object != nullptr) ob_clear_instance_ref(s, &l.object);
    l.c->close();
    l.c->Release();
    l.script.reset();
  }
  if (!fault.empty()) {
    std::printf("load FAIL %s\n", fault.c_str());
    return 0;
  }
  std::sort(latencies.begin(), latencies.end());
  const auto at = [&](double q) { return latencies[static_cast<std::size_t>(q * (latencies.size() - 1))]; };
  std::printf("load ok calls %zu calls/s %.0f p50 %.0f us p99 %.0f us\n", latencies.size(),
              static_cast<double>(latencies.size()) / seconds, at(0.5), at(0.99));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  KvHeap_init();
  if (const char* folder = std::getenv("KV_DKV_FOLDER")) kvp::file::set_drive_folder(u'L', std::string(folder));
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (argc >= 2 && std::strcmp(argv[1], "server") == 0)
    return serve(argc >= 3 && std::strncmp(argv[2], "trace=", 6) == 0 ? argv[2] + 6 : "");
  if (argc >= 3 && std::strcmp(argv[1], "appserver") == 0)
    return serve_application(argv[2], argc >= 4 && std::strncmp(argv[3], "trace=", 6) == 0 ? argv[3] + 6 : "");
  if (argc >= 3 && std::strcmp(argv[1], "client") == 0) return run_client(argv[2], {argv + 3, argv + argc});
  if (argc == 5 && std::strcmp(argv[1], "load") == 0) return run_load(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
  std::fprintf(stderr, "usage: dkv_host server | dkv_host client PORT STEP...\n");
  return 2;
}
