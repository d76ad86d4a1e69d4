#pragma once
// Shared objects: a script creates an instance of a class in a session of
// its own (made by the process manager, with its own thread), registers it
// under a name, and every session of the application reaches it through a
// remote instance that forwards its calls to that session.
//
// The registry belongs to the root of a tree of contexts: 31 buckets keyed
// by the exact name, in a storage context of its own, guarded by its own
// lock. An entry is alive while its client record still holds the instance;
// an entry found dead is dropped by the next lookup or directory. Entries
// are destroyed outside the lock, and their release runs in the shared
// session's thread.
//
// The built-ins give the script a value of the enumeration "errorreturn":
// 1 success, 19 not registered, 20 registered already, 22 the instance or
// its remote could not be made, 23 no session could be made.
#include <cstdint>

#include "base/seams/seams.h"
#include "platform/com/com.h"
#include "platform/sync/sync.h"
#include "vm/export.h"
#include "vm/objmgr/objapi.h"

class OB_LOCAL_SESSION;
class OB_OBJECT;
class OB_SESSION_CLIENT;
class OB_SESSION_CONNECTION;
struct shhash;

constexpr std::int32_t OB_E_NO_SHARED_SESSION = static_cast<std::int32_t>(0x80040C65u);
constexpr std::int32_t OB_E_NO_SHARED_INSTANCE = static_cast<std::int32_t>(0x80040C66u);
constexpr std::int32_t OB_E_SHARED_NAME_TAKEN = static_cast<std::int32_t>(0x80040C67u);
constexpr std::int32_t OB_E_REPEAT_REQUEST = static_cast<std::int32_t>(0x80040C60u);

// Values of the enumeration "errorreturn" (type word 0x40C9).
enum : std::int16_t {
  OB_SHARED_SUCCESS = 1,
  OB_SHARED_NOT_EXISTS = 19,
  OB_SHARED_EXISTS = 20,
  OB_SHARED_CREATE_INSTANCE = 22,
  OB_SHARED_CREATE_SESSION = 23,
};
constexpr std::uint16_t OB_ERRORRETURN_TYPE = 0x40C9;

struct OB_SHARED_ENTRY {
  OB_LOCAL_SESSION* session;  // the shared object's own session, referenced
  std::uint32_t clientKey;
  char16_t* className;        // heap copies
  char16_t* name;             // the key
  OB_SESSION_CLIENT* client;  // the instance's record in that session
};

struct OB_SHARED_REGISTRY {
  shhash* table;
  kvstg_context* storage;
  kvp::sync::CriticalSection lock;
};

extern "C" {

// Built-in handlers: register (class name, name), get (name, reference to an
// object variable), unregister (name), directory (reference to a string
// array of names, and optionally one of class names). Each returns 1 and
// sets its "errorreturn" value; in the library builder's mode it does nothing.
KVVM_API std::int32_t ob_SharedObjectRegister(ob_this* context, std::uint32_t argCount);
KVVM_API std::int32_t ob_SharedObjectGet(ob_this* context, std::uint32_t argCount);
KVVM_API std::int32_t ob_SharedObjectUnregister(ob_this* context, std::uint32_t argCount);
KVVM_API std::int32_t ob_SharedObjectDirectory(ob_this* context, std::uint32_t argCount);

// Destroys the registry of a root context (the end of an application run).
KVVM_API void ob_destroy_shared_objects(ob_this* context);

// The registry's key function: the entry's name.
KVVM_API void* obSharedObjectKeyFunc(void* entry);

}  // extern "C"

namespace kvvm::ob {

// The remote instance of the distributed-object service: made in the
// calling session, bound to the connection and the client key, it forwards
// its calls to that client's instance. Until that service exists the default
// makes none (an error result and a trace line).
// X(entry, type, default, kind); the defaults are obshared.cpp's.
#define KV_OB_SHARED_CALLS(X)                                                                                        \
  X(create_remote,                                                                                                   \
    kvp::HRESULT(OB_LOCAL_SESSION* caller, OB_SESSION_CONNECTION* connection, std::uint32_t clientKey,               \
                 const char16_t* className, std::int32_t a, std::int32_t b, OB_OBJECT** out),                        \
    remote, KV_SEAM_WEAK(ob_inproc_make_remote, "the remote-object layer is not in the program"))

struct SharedCalls {
  KV_OB_SHARED_CALLS(KV_SEAM_MEMBER)
};
const SharedCalls& default_shared_calls();
const SharedCalls& shared_calls();
const SharedCalls* install_shared_calls(const SharedCalls* calls);

// The registry of the context's root (made when asked and missing), and the
// number of its entries (tests).
OB_SHARED_REGISTRY* shared_registry(ob_this* context, bool make);
std::uint32_t shared_object_count(ob_this* context);

}  // namespace kvvm::ob
