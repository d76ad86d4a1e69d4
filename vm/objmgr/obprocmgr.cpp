// The process manager: its record, published once, the main session's
// registration, the sessions it makes and their end.
#include "vm/objmgr/obprocmgr.h"

#include <atomic>
#include <new>
#include <thread>

#include "platform/kernel/kernel.h"
#include "vm/objmgr/obinternal.h"
#include "vm/objmgr/oblclses.h"
#include "vm/objmgr/obloader.h"
#include "vm/objmgr/obvalue.h"

// The window layer (vm/window), above the object manager.
extern "C" KVVM_API __attribute__((weak)) kvp::HMODULE FN_GetExeInstance(ob_this* session);

namespace kvvm::ob {
namespace {

constexpr std::int32_t kTraceSessions = 38;

// Set by the compare-exchange in ob_get_process_mgr and emptied by delete_process_mgr. Null means
// that no record is published, and the next request makes a new one.
std::atomic<OB_PROCESS_MGR*> g_manager{nullptr};
// Sessions leaving the record now: its deletion waits for them.
std::atomic<int> g_leaving{0};

// The session objects of this library.
OB_LOCAL_SESSION* local(kvp::IUnknown* s) { return static_cast<OB_LOCAL_SESSION*>(s); }
ob_this* context_of(kvp::IUnknown* s) { return s ? local(s)->context() : nullptr; }
void end(kvp::IUnknown* s) {
  if (s) local(s)->end();
}
void destroy_connection_objects(kvp::IUnknown* s) {
  if (s) local(s)->destroyConnectionObjects();
}
// Fills *out on failure too, with null unless make_session set it, so the caller has to look at
// both the result and the pointer.
kvp::HRESULT new_session(void* instance, const char16_t* name, std::uint32_t count, const char16_t* const* libraries,
                         std::int32_t kind, kvp::IUnknown* main, kvp::IUnknown** out) {
  OB_LOCAL_SESSION* made = nullptr;
  const kvp::HRESULT hr = make_session(instance, name, count, libraries, kind, local(main), &made);
  if (out) *out = made;
  return hr;
}
kvp::IUnknown* session_of(ob_this* c) { return ob_get_local_classes(c); }
// The executable's module handle, which the window layer keeps for the
// context's run; none where the window layer is not in the program.
void* exe_instance(ob_this* c) { return FN_GetExeInstance ? FN_GetExeInstance(c) : nullptr; }

constexpr SessionCalls kDefaults = {KV_OB_SESSION_CALLS(KV_SEAM_DEFAULT)};
std::atomic<const SessionCalls*> g_calls{&kDefaults};
KV_SEAM_REGISTER(g_seamRegistration, "kvvm::ob::SessionCalls", KV_OB_SESSION_CALLS, *g_calls.load(), kDefaults);

using Lock = SectionLock;

}  // namespace

const SessionCalls& default_session_calls() { return kDefaults; }
const SessionCalls& session_calls() { return *g_calls.load(std::memory_order_acquire); }
// Returns the table that was in force. Null puts the defaults back, so the pointer is never null
// and session_calls can follow it unchecked.
const SessionCalls* install_session_calls(const SessionCalls* calls) {
  return g_calls.exchange(calls ? calls : &kDefaults, std::memory_order_acq_rel);
}

void delete_process_mgr() {
  // Taken from view first: a session that found the record counted itself
  // before it looked, so the count seen after this is its own.
  OB_PROCESS_MGR* m = g_manager.exchange(nullptr);
  while (g_leaving.load() != 0) std::this_thread::yield();
  delete m;
}

void leave_process_mgr(kvp::IUnknown* session) {
  // The count goes up before the load and comes down after the call. These operations and those in
  // delete_process_mgr are sequentially consistent: either this load sees null, or the deleter
  // sees the count and waits. Weaker orders could let both sides miss each other.
  g_leaving.fetch_add(1);
  if (OB_PROCESS_MGR* m = g_manager.load()) m->removeSession(session);
  g_leaving.fetch_sub(1);
}

}  // namespace kvvm::ob

using namespace kvvm::ob;

// Takes no lock, so nobody may still be using the record. Sessions left in the list are released
// but not ended; ending them is the work of shutDown. The main session's reference outlives
// shutDown and is given up here.
OB_PROCESS_MGR::~OB_PROCESS_MGR() {
  if (main_) main_->Release();
  for (Node* n = head_; n;) {
    Node* next = n->next;
    if (n->session) n->session->Release();
    delete n;
    n = next;
  }
}

void OB_PROCESS_MGR::setExecutableInstance(void* instance) {
  Lock l(lock_);
  instance_ = instance;
}

// Runs with lock_ held by the caller. The name pointers are borrowed from the vector for the
// length of the call. A new session arrives with one reference and append adds the list's, so a
// caller with out gets the first and the list keeps the second.
kvp::HRESULT OB_PROCESS_MGR::make(void* instance, const std::u16string& name,
                                  const std::vector<std::u16string>& libraries, std::int32_t kind,
                                  kvp::IUnknown* main, kvp::IUnknown** out) {
  if (out) *out = nullptr;
  std::vector<const char16_t*> names;
  for (const auto& n : libraries) names.push_back(n.c_str());
  kvp::IUnknown* made = nullptr;
  const kvp::HRESULT hr = session_calls().make_session(instance, name.c_str(), static_cast<std::uint32_t>(names.size()),
                                                       names.empty() ? nullptr : names.data(), kind, main, &made);
  // Success without an object becomes E_FAIL; a positive result code passes through to the caller.
  if (hr < 0 || !made) return hr < 0 ? hr : kvp::E_FAIL;
  append(made);
  if (out) {
    *out = made;
  } else {
    // Nobody takes the creator's reference, so only the list's remains.
    made->Release();
  }
  return hr;
}

kvp::HRESULT OB_PROCESS_MGR::createSession(kvp::IUnknown** out) {
  Lock l(lock_);
  return make(instance_, name_, libraries_, kind_, main_, out);
}

kvp::HRESULT OB_PROCESS_MGR::createSessionWith(void* instance, const char16_t* name, std::uint32_t count,
                                               const char16_t* const* libraries, std::int32_t kind,
                                               kvp::IUnknown** out) {
  std::vector<std::u16string> names;
  // The names are copied before the lock is taken. A null array gives no libraries whatever the
  // count says, and a null element becomes an empty name.
  for (std::uint32_t i = 0; libraries && i < count; ++i) names.emplace_back(libraries[i] ? libraries[i] : u"");
  Lock l(lock_);
  return make(instance, name ? name : u"", names, kind, nullptr, out);
}

void OB_PROCESS_MGR::append(kvp::IUnknown* session) {
  session->AddRef();
  auto* n = new Node{nullptr, tail_, session};
  if (tail_) {
    tail_->next = n;
  } else {
    head_ = n;
  }
  tail_ = n;
}

// Only mends the links. The node and the reference it holds pass to the caller, which must delete
// the one and release the other. For a lone node both head_ and tail_ become null.
OB_PROCESS_MGR::Node* OB_PROCESS_MGR::unlink(Node* n) {
  if (n->previous) {
    n->previous->next = n->next;
  } else {
    head_ = n->next;
  }
  if (n->next) {
    n->next->previous = n->previous;
  } else {
    tail_ = n->previous;
  }
  return n;
}

kvp::HRESULT OB_PROCESS_MGR::removeSession(kvp::IUnknown* session) {
  kvp::IUnknown* held = nullptr;
  {
    Lock l(lock_);
    for (Node* n = head_; n; n = n->next) {
      if (n->session == session) {
        held = unlink(n)->session;
        delete n;
        break;
      }
    }
  }
  // Released after the lock is dropped, because a last release may run the session's own teardown.
  // The argument is only compared by address, so a session that is not in the list is left
  // untouched.
  if (held) held->Release();
  return 0;
}

kvp::HRESULT OB_PROCESS_MGR::registerMainSession(kvp::IUnknown* session) {
  if (!session) return kvp::E_FAIL;
  Lock l(lock_);
  // Refused before any reference is taken, so a second registration leaves the record as it was.
  if (named_) return kvp::E_FAIL;
  // The new reference comes before the old one is dropped, which keeps a session alive when it is
  // registered again after a shut-down.
  session->AddRef();
  if (main_) main_->Release();  // the one of an earlier run
  main_ = session;
  ob_this* c = session_calls().context_of(session);
  name_.clear();
  libraries_.clear();
  if (c) {
    name_ = c->applName ? c->applName : u"";
    // Drops the last extension only: "my.app.apl" gives "my.app", and a name without a dot stays
    // whole.
    if (const std::size_t dot = name_.rfind(u'.'); dot != std::u16string::npos) name_.resize(dot);
    std::uint32_t count = 0;
    if (char16_t** list = ob_get_liblist(c, &count)) {
      for (std::uint32_t i = 0; i < count; ++i) libraries_.emplace_back(list[i] ? list[i] : u"");
      kvstg_fee(c->storage, list);
    }
    kind_ = c->executableKind;
  }
  named_ = true;
  instance_ = session_calls().executable_instance(c);
  return 0;
}

kvp::HRESULT OB_PROCESS_MGR::shutDown() {
  // The copies hold their own references, since a session may leave the list while the lock is
  // free.
  std::vector<kvp::IUnknown*> copy;
  kvp::IUnknown* main = nullptr;
  {
    Lock l(lock_);
    for (Node* n = head_; n; n = n->next) {
      n->session->AddRef();
      copy.push_back(n->session);
    }
    main = main_;
    if (main) main->AddRef();
  }
  for (kvp::IUnknown* s : copy) {
    session_calls().destroy_connection_objects(s);
    s->Release();
  }
  if (main) {
    session_calls().destroy_connection_objects(main);
    main->Release();
  }
  // One at a time, outside the lock: an ending session may remove itself.
  for (;;) {
    kvp::IUnknown* s = nullptr;
    {
      Lock l(lock_);
      if (!head_) break;
      // Unlinked before it is ended, so a removeSession call from the session finds nothing and
      // the list's reference is released once. The head is fetched afresh on each turn because the
      // list may have changed meanwhile.
      Node* n = unlink(head_);
      s = n->session;
      delete n;
    }
    session_calls().end(s);
    s->Release();
  }
  Lock l(lock_);
  name_.clear();
  // Opens the way for another registration. main_ is kept and stays referenced until that
  // registration or the destructor.
  named_ = false;
  instance_ = nullptr;
  libraries_.clear();
  kind_ = 0;
  return 0;
}

kvp::sync::CriticalSection* OB_PROCESS_MGR::lock() { return &lock_; }

std::size_t OB_PROCESS_MGR::sessionCount() {
  Lock l(lock_);
  std::size_t n = 0;
  for (Node* i = head_; i; i = i->next) ++n;
  return n;
}

extern "C" {

std::int32_t ob_get_process_mgr(OB_PROCESS_MGR** out) {
  OB_PROCESS_MGR* m = g_manager.load(std::memory_order_acquire);
  if (!m) {
    auto* made = new (std::nothrow) OB_PROCESS_MGR;
    OB_PROCESS_MGR* expected = nullptr;
    // On a lost race expected receives the winner's pointer. If the allocation failed it is still
    // null, so *out can be null although the result is 0.
    if (made && g_manager.compare_exchange_strong(expected, made, std::memory_order_acq_rel)) {
      m = made;
    } else {
      delete made;  // another thread published first
      m = expected;
    }
  }
  if (out) *out = m;
  return 0;
}

std::int32_t ob_destroy_process_mgr() {
  // The record stays published and usable after this; delete_process_mgr removes it.
  if (OB_PROCESS_MGR* m = g_manager.load(std::memory_order_acquire)) m->shutDown();
  return 0;
}

std::int32_t ob_register_session_thread(ob_this* c) {
  if (!c) return 0;
  OB_ENTER(c, kTraceSessions, u"ob_register_session_thread");
  ob_enter_critical_section(c);
  // Ownership changes even when the registration below is refused.
  c->ownerThread = current_thread();
  ob_leave_critical_section(c);
  OB_PROCESS_MGR* m = nullptr;
  ob_get_process_mgr(&m);
  if (!m) return 0;
  kvp::IUnknown* session = session_calls().session_of_context(c);
  if (!session) return 0;
  // Turns the result code round: 0 from the manager is 1 here.
  return m->registerMainSession(session) == 0 ? 1 : 0;
}

}  // extern "C"
