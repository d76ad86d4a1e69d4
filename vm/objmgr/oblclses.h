#pragma once
// The session object of a context: the face a session shows to other
// sessions and to the services that work across sessions. It makes objects
// in its session, takes requests, waits for replies, keeps client records of
// the instances other sessions use and the connections to other sessions.
// A session object that made its context's runtime owns it and ends it when
// it ends (through the session thread when the session was activated).
//
// Every context has at most one, made by ob_get_local_classes and kept in
// the context. Reference counts are interlocked; each object's lock guards
// its lists and its state.
#include <atomic>
#include <cstdint>

#include "base/seams/seams.h"
#include "platform/com/com.h"
#include "platform/sync/sync.h"
#include "vm/export.h"
#include "vm/objmgr/objapi.h"

class OB_OBJECT;
class OB_REQUEST;
struct OB_RUNTIME_CLASS;
class OB_LOCAL_SESSION;

// The session interface; the in-process call object's interface; the
// interface an object made through a connection gives to be kept there.
inline constexpr kvp::IID IID_OB_SESSION = {0x0643C2D3, 0xBF4A, 0x11D1, {0x97, 0xB1, 0x00, 0x80, 0x5F, 0x8A, 0x48, 0x32}};
inline constexpr kvp::IID IID_OB_INPROC_CALL = {0x80202300, 0xBF38, 0x11D1, {0x97, 0xB1, 0x00, 0x80, 0x5F, 0x8A, 0x48, 0x32}};
inline constexpr kvp::IID IID_OB_CONNECTED_OBJECT = {0x0643C2D2, 0xBF4A, 0x11D1, {0x97, 0xB1, 0x00, 0x80, 0x5F, 0x8A, 0x48, 0x32}};

constexpr std::int32_t OB_E_NO_CLIENT = static_cast<std::int32_t>(0x80040C49u);

// What an object made through a connection answers for
// IID_OB_CONNECTED_OBJECT: its destroy operation (slot 3).
class OB_CONNECTED_OBJECT : public kvp::IUnknown {
 public:
  virtual kvp::HRESULT destroy(std::int32_t a, std::int32_t b) = 0;

 protected:
  ~OB_CONNECTED_OBJECT() = default;
};

// A list node: next, previous and value, on the heap.
struct OB_SESSION_NODE {
  OB_SESSION_NODE* next;
  OB_SESSION_NODE* previous;
  void* value;
};
struct OB_SESSION_LIST {
  OB_SESSION_NODE* head = nullptr;
  OB_SESSION_NODE* tail = nullptr;
};

// The client record of an instance that other sessions use.
class OB_SESSION_CLIENT : public kvp::IUnknown {
 public:
  OB_SESSION_CLIENT(OB_LOCAL_SESSION* session, OB_OBJECT* instance);
  OB_SESSION_CLIENT(const OB_SESSION_CLIENT&) = delete;
  OB_SESSION_CLIENT& operator=(const OB_SESSION_CLIENT&) = delete;

  kvp::HRESULT QueryInterface(kvp::REFIID iid, void** out) override;  // 0: E_NOINTERFACE
  std::uint32_t AddRef() override;                                     // 1
  // 2: at 0 the record leaves the session's client list, releases the
  // session, drops its reference of the instance and is freed.
  std::uint32_t Release() override;
  virtual std::uint32_t key();                       // 3
  virtual void setKey(std::uint32_t key);            // 4
  virtual OB_OBJECT* instance();                     // 5: none once destroyed
  virtual kvp::HRESULT destroyInstance();            // 6

  // A reference for a finder under the session's lock, unless the record is
  // already on its way out (its count reached 0).
  bool addRefIfAlive();

  static void* operator new(std::size_t size) noexcept;
  static void operator delete(void* block);

 protected:
  virtual ~OB_SESSION_CLIENT();

 private:
  std::atomic<std::int32_t> refs_{0};
  std::uint32_t key_;
  OB_LOCAL_SESSION* session_;
  void* instance_ = nullptr;  // a strong entry of the instance's reference list
};

// A connection of one session to another.
class OB_SESSION_CONNECTION : public kvp::IUnknown {
 public:
  // Both sessions referenced; the other session is told by a register
  // request (see connect()).
  OB_SESSION_CONNECTION(OB_LOCAL_SESSION* owner, OB_LOCAL_SESSION* other);
  OB_SESSION_CONNECTION(const OB_SESSION_CONNECTION&) = delete;
  OB_SESSION_CONNECTION& operator=(const OB_SESSION_CONNECTION&) = delete;

  kvp::HRESULT QueryInterface(kvp::REFIID iid, void** out) override;  // 0: the other session's answer
  std::uint32_t AddRef() override;                                     // 1
  std::uint32_t Release() override;                                    // 2: at 0 disconnect, then destroy
  virtual void destroy(std::uint32_t flags);                           // 3
  virtual OB_SESSION_CONNECTION* self();                               // 4
  virtual std::int32_t busy();                                         // 5: the other session's
  virtual kvp::HRESULT disconnect();                                   // 6
  virtual kvp::HRESULT createObject(const char16_t* className, OB_OBJECT** out);  // 7
  virtual kvp::HRESULT addRequest(OB_REQUEST* request);                // 8
  virtual kvp::HRESULT nothing();                                      // 9
  virtual kvp::HRESULT addObject(kvp::IUnknown* object);               // 10
  virtual kvp::HRESULT removeObject(kvp::IUnknown* object);            // 11
  virtual kvp::HRESULT destroyObjects();                               // 12
  virtual void reserved();                                             // 13
  virtual OB_LOCAL_SESSION* otherSession();                            // 14

  // Tells the other session of the connection (a register request).
  void connect();
  std::size_t objectCount();

  static void* operator new(std::size_t size) noexcept;
  static void operator delete(void* block);

 protected:
  virtual ~OB_SESSION_CONNECTION();

 private:
  OB_LOCAL_SESSION* owner_;
  OB_LOCAL_SESSION* other_;
  std::atomic<std::int32_t> refs_{0};
  OB_SESSION_LIST objects_;
  kvp::sync::CriticalSection lock_;
};

// States of a session object.
enum : std::int32_t { OB_SESSION_ACTIVE = 0, OB_SESSION_ENDING = 1, OB_SESSION_RELEASE_ASKED = 2 };

class OB_LOCAL_SESSION : public kvp::IUnknown {
 public:
  // Made for a context (or none, until a runtime is created for it): becomes
  // the context's session object and makes its call object.
  explicit OB_LOCAL_SESSION(ob_this* context);
  OB_LOCAL_SESSION(const OB_LOCAL_SESSION&) = delete;
  OB_LOCAL_SESSION& operator=(const OB_LOCAL_SESSION&) = delete;

  kvp::HRESULT QueryInterface(kvp::REFIID iid, void** out) override;  // 0
  std::uint32_t AddRef() override;                                     // 1
  std::uint32_t Release() override;                                    // 2: at 0, end
  virtual void destroy(std::uint32_t flags);                           // 3
  virtual OB_LOCAL_SESSION* self();                                    // 4
  virtual std::int32_t busy();                                         // 5
  virtual kvp::HRESULT end();                                          // 6: always 0
  // 7: 0 with the instance, or the creation's failure with none.
  virtual kvp::HRESULT createObject(const char16_t* className, OB_OBJECT** out);
  virtual kvp::HRESULT addRequest(OB_REQUEST* request);                // 8
  virtual kvp::HRESULT nothing();                                      // 9
  virtual kvp::HRESULT nothing1(void*);                                // 10
  virtual kvp::HRESULT nothing2(void*);                                // 11
  virtual kvp::HRESULT destroyConnectionObjects();                     // 12
  virtual ob_this* context();                                          // 13
  virtual kvp::HRESULT activate();                                     // 14
  virtual void contextEnds();                                          // 15
  virtual kvp::HRESULT findClient(std::uint32_t key, OB_SESSION_CLIENT** out);  // 16
  virtual kvp::HRESULT clientOf(OB_OBJECT* instance, OB_SESSION_CLIENT** out);  // 17
  virtual kvp::HRESULT removeClient(OB_SESSION_CLIENT* client);                 // 18
  virtual kvp::HRESULT expectReply(std::uint32_t sequenceNumber);               // 19
  virtual kvp::HRESULT waitForReply(OB_REQUEST** reply);                        // 20
  virtual kvp::HRESULT cancelWaits();                                           // 21
  virtual kvp::HRESULT connectionTo(kvp::IUnknown* target, OB_SESSION_CONNECTION** out);  // 22
  virtual kvp::HRESULT removeConnection(OB_SESSION_CONNECTION* connection);               // 23
  virtual kvp::HRESULT addConnectedSession(OB_LOCAL_SESSION* session);                    // 24
  virtual kvp::HRESULT removeConnectedSession(OB_LOCAL_SESSION* session);                 // 25
  virtual std::int32_t state();                                                           // 26
  virtual kvp::HRESULT runtimeClassOf(const char16_t* name, OB_RUNTIME_CLASS** out);       // 27

  // The runtime made for this object (ob_local_classes_create_runtime): the
  // context, now owned, and the storage context it lives in.
  void adoptRuntime(ob_this* context, kvstg_context* storage);
  std::int32_t references() const { return refs_.load(); }
  std::int32_t activated() const { return activated_; }
  std::size_t clientCount();
  std::size_t connectionCount();
  std::size_t connectedSessionCount();
  kvp::IUnknown* callObject() const { return callObject_; }
  // The client list, for ob_session_find_client and ob_session_add_client
  // (under the object's lock).
  OB_SESSION_LIST* clientList() { return &clients_; }

  static void* operator new(std::size_t size) noexcept;
  static void operator delete(void* block);

 protected:
  virtual ~OB_LOCAL_SESSION();

 private:
  // Ends with the lock held; leaves it.
  void end_locked();

  std::atomic<std::int32_t> refs_{0};
  ob_this* context_;
  std::int32_t ownsContext_ = 0;
  std::int32_t activated_ = 0;
  std::int32_t state_ = OB_SESSION_ACTIVE;
  bool contextEnded_ = false;  // the context ended, or an object without one was ended
  kvstg_context* storage_ = nullptr;
  OB_SESSION_LIST clients_;
  OB_SESSION_LIST connections_;
  OB_SESSION_LIST connected_;
  kvp::IUnknown* callObject_ = nullptr;
  kvp::sync::CriticalSection lock_;
};

extern "C" {

// The context's session object, made when it has none (not referenced).
KVVM_API OB_LOCAL_SESSION* ob_get_local_classes(ob_this* context);

// Makes the runtime and context of a new session object and binds them to
// it: an HRESULT.
KVVM_API kvp::HRESULT ob_local_classes_create_runtime(OB_LOCAL_SESSION* session, void* instance,
                                                      const char16_t* applicationName, std::uint32_t libraryCount,
                                                      const char16_t* const* libraries, std::int32_t executableKind,
                                                      OB_LOCAL_SESSION* follow);

// The client record of an instance in the session's list, or none; appends a record.
KVVM_API OB_SESSION_CLIENT* ob_session_find_client(OB_LOCAL_SESSION* session, OB_OBJECT* instance);
KVVM_API void ob_session_add_client(OB_LOCAL_SESSION* session, OB_SESSION_CLIENT* client);

}  // extern "C"

namespace kvvm::ob {

// A new session object with a runtime of its own, referenced once: 0, or the
// runtime creation's failure with none.
kvp::HRESULT make_session(void* instance, const char16_t* name, std::uint32_t libraryCount,
                          const char16_t* const* libraries, std::int32_t executableKind, OB_LOCAL_SESSION* follow,
                          OB_LOCAL_SESSION** out);

// What the session object asks of its neighbours: the in-process call object
// of a session (none until the distributed-object service exists), the
// runtime of a new session, the class named by a global reference, and the
// native-extension session objects freed before a runtime is destroyed.
// X(entry, type, default, kind); the defaults are oblclses.cpp's.
#define KV_OB_LOCAL_SESSION_CALLS(X)                                                                                 \
  X(make_call_object, kvp::IUnknown*(OB_LOCAL_SESSION* session), call_object, KV_SEAM_REAL)                          \
  X(create_runtime,                                                                                                  \
    kvp::HRESULT(OB_LOCAL_SESSION* session, void* instance, const char16_t* name, std::uint32_t libraryCount,        \
                 const char16_t* const* libraries, std::int32_t executableKind, OB_LOCAL_SESSION* follow),           \
    child_runtime, KV_SEAM_REAL)                                                                                     \
  /* {group id, class word} of a global name; class word 0xC000 when none. */                                        \
  X(global_reference,                                                                                                \
    void(ob_this* context, const char16_t* name, std::uint16_t* groupId, std::uint16_t* classWord),                  \
    global_reference, KV_SEAM_REAL)                                                                                  \
  X(free_native_sessions, void(ob_this* context),                                                                    \
    end_native_sessions, KV_SEAM_WEAK(kvext_end_session, "the native-extension layer is not in the program"))

struct LocalSessionCalls {
  KV_OB_LOCAL_SESSION_CALLS(KV_SEAM_MEMBER)
};
const LocalSessionCalls& default_local_session_calls();
const LocalSessionCalls& local_session_calls();
const LocalSessionCalls* install_local_session_calls(const LocalSessionCalls* calls);

}  // namespace kvvm::ob
