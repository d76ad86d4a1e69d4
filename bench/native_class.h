#pragma once
// A session on a library holding one user class (a nonvisual object
// without script) whose instances are native objects of the caller's: the
// interpreter's call seams answer the class's name and make its instances
// with the caller's function, constructors and destructors run no script,
// and the session is registered on its thread with the library as its
// default application. For the benchmarks and hosts of calls between
// sessions and processes.
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/vm_library.h"
#include "vm/interp/rtcall.h"
#include "vm/objmgr/obclass.h"
#include "vm/objmgr/obinvoke.h"
#include "vm/objmgr/obobject.h"
#include "vm/objmgr/obprocmgr.h"

namespace kvbench {

class NativeClassSession {
 public:
  using Make = OB_OBJECT_BASE* (*)(ob_this* session);

  // The class `name` in the library lib over the system types in vm; the
  // other groups (script classes) go into the same library.
  NativeClassSession(const char16_t* vm, const char16_t* lib, const char16_t* name, Make make,
                     const std::vector<kvbuild::Group>& others = {}) {
    name_() = name;
    make_() = make;
    // Constructors and destructors (routines 0 and 1) have no script; the
    // other routines of the script classes, the system classes' built-ins
    // among them, run as the object manager runs them.
    lib_.seams.invoke_static = [](ob_this* c, OB_RUNTIME_CLASS* cls, OB_OBJECT* i, std::uint16_t routine,
                                  std::uint32_t n, OB_VALUE* args, OB_VALUE* result) {
      return routine <= 1 ? 0x00040C51 : kvvm::ob::invoke_routine(c, cls, i, routine, n, args, result);
    };
    // A session thread that ends its context (the deferred delete of a
    // session that ended) reads the installed seams until it clears its
    // slots: they are counted, so that the seams go only after the last.
    lib_.seams.rt_move_thread = [](ob_this* c) {
      ++threads_();
      kvvm::ob::default_seams().rt_move_thread(c);
    };
    lib_.seams.rt_clear_thread = [] {
      kvvm::ob::default_seams().rt_clear_thread();
      --threads_();
    };
    calls_ = kvvm::rt::call_seams();
    real_() = calls_;
    calls_.global_class = global_class;
    calls_.create_instance = create_instance;
    previous_ = kvvm::rt::install_call_seams(&calls_);
    kvbuild::Group g;
    g.name = name;
    g.object_type = kvbuild::kObjUserObject;
    g.add_class(name, u"nonvisualobject");
    if (!lib_.open(vm, lib, g, kvbuild::compiled_entry_name(name, kvbuild::kObjUserObject), others)) return;
    ob_set_default_appl(lib_.s, lib, u"app");
    ready_ = ob_register_session_thread(lib_.s) == 1;
  }
  // Ends the process's other sessions, then this one; the native objects go last.
  ~NativeClassSession() {
    if (lib_.s != nullptr) {
      ob_destroy_process_mgr();
      kvvm::ob::delete_process_mgr();
    }
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (threads_().load() > 0 && std::chrono::steady_clock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    lib_.close();
    kvvm::ob::install_seams(nullptr);
    kvvm::rt::install_call_seams(previous_);
    for (OB_OBJECT_BASE* o : made_()) delete o;  // the heap block of OB_OBJECT_BASE's own allocation
    made_().clear();
  }
  NativeClassSession(const NativeClassSession&) = delete;
  NativeClassSession& operator=(const NativeClassSession&) = delete;

  bool ready() const { return ready_; }
  ob_this* context() const { return lib_.s; }

 private:
  static constexpr std::uint16_t kWord = 0x4001;
  static std::u16string& name_() {
    static std::u16string n;
    return n;
  }
  static Make& make_() {
    static Make m = nullptr;
    return m;
  }
  static kvvm::rt::CallSeams& real_() {
    static kvvm::rt::CallSeams r{};
    return r;
  }
  static std::vector<OB_OBJECT_BASE*>& made_() {
    static std::vector<OB_OBJECT_BASE*> m;
    return m;
  }
  static std::atomic<int>& threads_() {
    static std::atomic<int> n{0};
    return n;
  }
  static std::mutex& lock_() {
    static std::mutex l;
    return l;
  }
  static bool global_class(ob_this* c, const char16_t* name, std::uint16_t* g, std::uint16_t* cw) {
    if (name_() != name) return real_().global_class(c, name, g, cw);
    *g = 0;
    *cw = kWord;
    return true;
  }
  static void* create_instance(ob_this* c, std::uint16_t g, std::uint16_t cw) {
    if (g != 0 || cw != kWord) return real_().create_instance(c, g, cw);
    OB_OBJECT_BASE* o = make_()(c);
    // Server sessions make theirs on their own threads.
    const std::lock_guard<std::mutex> hold(lock_());
    made_().push_back(o);
    return o;
  }

  LibrarySession lib_;
  kvvm::rt::CallSeams calls_{};
  const kvvm::rt::CallSeams* previous_ = nullptr;
  bool ready_ = false;
};

}  // namespace kvbench
