#pragma once
// The process manager: one per process. It knows the main session, the
// parameters from which further sessions of the application are made, and
// the list of those sessions; it makes sessions on request and ends them at
// the end of the application. Its lock also guards the creation of the
// process-wide timer manager.
//
// Sessions are the session objects of their contexts (oblclses.h), reached
// through SessionCalls, whose defaults are the real operations; tests install
// fakes to inject faults.
#include <cstdint>
#include <string>
#include <vector>

#include "base/seams/seams.h"
#include "platform/com/com.h"
#include "platform/sync/sync.h"
#include "vm/objmgr/objapi.h"

class OB_PROCESS_MGR {
 public:
  OB_PROCESS_MGR() = default;
  OB_PROCESS_MGR(const OB_PROCESS_MGR&) = delete;
  OB_PROCESS_MGR& operator=(const OB_PROCESS_MGR&) = delete;

  // Slots 0 to 7.
  virtual ~OB_PROCESS_MGR();
  virtual void setExecutableInstance(void* instance);
  // A new session with the registered parameters (the main session passed
  // on), referenced once for the caller and kept in the list.
  virtual kvp::HRESULT createSession(kvp::IUnknown** out);
  virtual kvp::HRESULT createSessionWith(void* instance, const char16_t* name, std::uint32_t libraryCount,
                                         const char16_t* const* libraries, std::int32_t executableKind,
                                         kvp::IUnknown** out);
  // The first node holding the session leaves the list; 0 also when none does.
  virtual kvp::HRESULT removeSession(kvp::IUnknown* session);
  // 0, or E_FAIL when a main session is registered and not shut down.
  virtual kvp::HRESULT registerMainSession(kvp::IUnknown* session);
  // Destroys the connections' objects of every session and of the main
  // session, then ends the sessions of the list one at a time outside the
  // lock, and clears the parameters.
  virtual kvp::HRESULT shutDown();
  virtual kvp::sync::CriticalSection* lock();

  // What was registered (tests and the sessions made from it).
  void* executableInstance() const { return instance_; }
  kvp::IUnknown* mainSession() const { return main_; }
  const std::u16string& applicationName() const { return name_; }
  const std::vector<std::u16string>& libraries() const { return libraries_; }
  std::int32_t executableKind() const { return kind_; }
  std::size_t sessionCount();

 private:
  struct Node {
    Node* next;
    Node* previous;
    kvp::IUnknown* session;
  };
  kvp::HRESULT make(void* instance, const std::u16string& name, const std::vector<std::u16string>& libraries,
                    std::int32_t kind, kvp::IUnknown* main, kvp::IUnknown** out);
  void append(kvp::IUnknown* session);
  Node* unlink(Node* n);

  void* instance_ = nullptr;
  kvp::IUnknown* main_ = nullptr;
  std::u16string name_;
  bool named_ = false;
  std::vector<std::u16string> libraries_;
  std::int32_t kind_ = 0;
  Node* head_ = nullptr;
  Node* tail_ = nullptr;
  kvp::sync::CriticalSection lock_;
};

extern "C" {

// The process manager, made on first use; always 0.
KVVM_API std::int32_t ob_get_process_mgr(OB_PROCESS_MGR** out);
// Shuts the process manager down; 0.
KVVM_API std::int32_t ob_destroy_process_mgr();
// The calling thread becomes the context's owner and the context's session
// object the main session: 1, or 0.
KVVM_API std::int32_t ob_register_session_thread(ob_this* context);

}  // extern "C"

namespace kvvm::ob {

// Deletes the published record (the window layer, after the shut-down),
// once no session is still leaving it.
void delete_process_mgr();
// The session leaves the published record's list; nothing when no record is
// published (the run's end deleted it): a session ending on its own thread
// after the shut-down has nothing left to leave.
void leave_process_mgr(kvp::IUnknown* session);

// What the process manager asks of session objects.
// X(entry, type, default, kind); the defaults are obprocmgr.cpp's.
#define KV_OB_SESSION_CALLS(X)                                                                                       \
  X(context_of, ob_this*(kvp::IUnknown* session), context_of, KV_SEAM_REAL)                                          \
  X(end, void(kvp::IUnknown* session), end, KV_SEAM_REAL)                                                            \
  X(destroy_connection_objects, void(kvp::IUnknown* session), destroy_connection_objects, KV_SEAM_REAL)              \
  /* Makes a session object and its runtime; *out referenced once. */                                                \
  X(make_session,                                                                                                    \
    kvp::HRESULT(void* instance, const char16_t* name, std::uint32_t libraryCount,                                   \
                 const char16_t* const* libraries, std::int32_t executableKind, kvp::IUnknown* mainSession,          \
                 kvp::IUnknown** out),                                                                               \
    new_session, KV_SEAM_REAL)                                                                                       \
  /* The context's session object, made when it has none (not referenced). */                                        \
  X(session_of_context, kvp::IUnknown*(ob_this* context), session_of, KV_SEAM_REAL)                                  \
  /* The running executable's module handle (the window layer's). */                                                 \
  X(executable_instance, void*(ob_this* context), exe_instance,                                                      \
    KV_SEAM_WEAK(FN_GetExeInstance, "the window layer is not in the program"))

struct SessionCalls {
  KV_OB_SESSION_CALLS(KV_SEAM_MEMBER)
};
const SessionCalls& default_session_calls();
const SessionCalls& session_calls();
const SessionCalls* install_session_calls(const SessionCalls* calls);

}  // namespace kvvm::ob
