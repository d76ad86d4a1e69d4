#pragma once
// Script components hosted in the application server. The server loads kvvm,
// names a component (new_ZephComponent), asks for instances of it
// (ZephComponent_createInstance) and drives every instance through one
// dispatcher (ZephInstance_dispatch) from its worker threads. A component is
// filled from the server's repository, read through the maker's support
// library kvzeph120; each instance has a script session of its own with one
// instance of the component class, and every method call, property access
// and lifecycle event runs as a call request in that session. How a call
// ended goes back in the status word of the server's request stream.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <atomic>
#include <functional>
#include <map>
#include "base/memory/kvstg.h"
#include "platform/com/com.h"
#include "platform/sync/sync.h"
#include "vm/dkv/remote/obcall.h"
#include "vm/ext/component/obptrlist.h"
#include "vm/export.h"
#include "vm/ext/zeph/zephstream.h"
#include "vm/objmgr/objapi.h"

class OB_OBJECT;
class OB_LOCAL_SESSION;
class OB_CONTEXT_PROVIDER;
class OB_CONTEXT_KEYWORD_HOST;
struct OB_RUNTIME_CLASS;

namespace kvvm::zeph {

// Status words of the request stream.
enum : std::int32_t {
  kStatusOk = 0,
  kStatusScriptFailed = 1,
  kStatusNoMember = 5,
  kStatusFatal = 11,
  kStatusNotRead = 18,
  kStatusNotInitialised = 25,
  kStatusNoMethodForCode = 100,
};

// The repository properties of a component.
inline constexpr const char16_t* kPropAppName = u"com.halcyra.zephran.component.kv.appname";
inline constexpr const char16_t* kPropClass = u"com.halcyra.zephran.component.kv.class";
inline constexpr const char16_t* kPropLibraryList = u"com.halcyra.zephran.component.kv.librarylist";
inline constexpr const char16_t* kPropMachineCode = u"com.halcyra.zephran.component.kv.machinecode";
inline constexpr const char16_t* kPropCookie = u"com.halcyra.zephran.component.kv.cookie";
inline constexpr const char16_t* kPropLiveEdit = u"com.halcyra.zephran.component.kv.live_edit";
inline constexpr const char16_t* kPropDebug = u"com.halcyra.zephran.component.kv.debug";

// Dispatch codes of the server.
enum : std::int32_t { kCodeFirst = 1, kCodeLast = 16 };

// A member descriptor: one method, property or event of a component.
struct MemberArg {
  void* arrayDef = nullptr;  // owned array definition, or none
  std::uint16_t style = 0;
  std::uint16_t classWord = 0;
};
struct MemberDescriptor {
  char16_t* name = nullptr;  // heap copy (events have none)
  std::size_t nameLength = 0;
  std::uint16_t routine = 0xFFFF;
  std::uint32_t argCount = 0;
  MemberArg* args = nullptr;
  std::uint16_t returnType = 0;
  std::uint16_t field = 0xFFFF;
  std::uint16_t group = 0;
};

class CKV_Object;

class CKV_Component {
 public:
  CKV_Component();
  CKV_Component(const CKV_Component&) = delete;
  CKV_Component& operator=(const CKV_Component&) = delete;

  // 0 when loaded, 1 when the repository read failed.
  virtual std::int32_t load(const char16_t* componentName);
  virtual CKV_Object* create();
  virtual void release();
  virtual ~CKV_Component();

  const char16_t* className() const { return className_; }
  const char16_t* applicationName() const { return applicationName_; }
  std::uint32_t libraryCount() const { return static_cast<std::uint32_t>(libraries_.size()); }
  const char16_t* const* libraries() const { return libraries_.data(); }
  bool machineCode() const { return machineCode_; }
  bool liveEdit() const { return liveEdit_; }
  bool debug() const { return debug_; }
  const char16_t* packageName() const { return packageName_ ? packageName_ : u""; }
  const char16_t* componentName() const { return componentName_ ? componentName_ : u""; }
  void lock() { lock_.enter(); }
  void unlock() { lock_.leave(); }

  // The value of the first repository property of that name (case ignored).
  const char16_t* property(const char16_t* name) const;
  kvstg_context* storage() const { return storage_; }

  // Member lookups (under the lock). Null with *hr set on failure.
  MemberDescriptor* findMethod(const char16_t* name, ob_this* session, OB_OBJECT* instance, kvp::HRESULT* hr);
  MemberDescriptor* findProperty(const char16_t* name, ob_this* session, OB_OBJECT* instance, kvp::HRESULT* hr);
  // Codes 666 activate, 777 deactivate, 888 canbepooled.
  MemberDescriptor* eventDescriptor(std::int32_t code, ob_this* session, OB_RUNTIME_CLASS* cls, kvp::HRESULT* hr);

  // Inner steps run under the guard.
  std::int32_t readRepository(const char16_t* componentName);
  CKV_Object* makeObject();

 private:
  void drop_methods();
  void drop_properties();
  void free_properties();

  const char16_t* applicationName_ = nullptr;  // into the property list
  std::vector<char16_t*> libraries_;           // heap copies
  const char16_t* className_ = nullptr;        // into the property list
  // The descriptor caches, by the exact name the server sent (found by a view of it).
  using MemberMap = std::map<std::u16string, MemberDescriptor*, std::less<>>;
  MemberMap* methods_ = nullptr;
  MemberMap* properties_ = nullptr;
  struct Property {
    char16_t* name;
    char16_t* value;
  };
  Property* propertyList_ = nullptr;
  std::uint32_t propertyCount_ = 0;
  MemberDescriptor* events_[3] = {nullptr, nullptr, nullptr};
  bool machineCode_ = false;
  bool liveEdit_ = false;
  bool debug_ = false;
  char16_t* componentName_ = nullptr;
  char16_t* packageName_ = nullptr;
  kvstg_context* storage_ = nullptr;
  kvp::sync::CriticalSection lock_;
  void* library_ = nullptr;  // kvzeph120, open while loaded
};

class CKV_ComponentKeywords;

// What the host asks of the call message that reads a call from the
// server's stream and writes its reply there (the server side's
// marshalling object).
class ZephServerCall : public ObCallMessage {
 public:
  virtual void setGroup(std::uint16_t group) = 0;
  virtual void expectResult() = 0;
  // Reads the call of that kind (1 invoke, 2 set, 3 get) for the instance;
  // name is the member's, as the server named it.
  virtual kvp::HRESULT readRequest(std::int32_t kind, kvp::IUnknown* instanceInterface, std::u16string_view name,
                                   OB_OBJECT* instance) = 0;
  // While it runs the call is its session's current application-server
  // call: the session's run-time errors are reported on its stream, and the
  // routine's return type (a class word of the group, or a simple type)
  // says whether result sets may stand for the result.
  virtual void enterSession(std::uint16_t returnGroup, std::uint16_t returnType) {
    (void)returnGroup;
    (void)returnType;
  }
  virtual void leaveSession() {}
  // An instance keeps the call of its last request for the next one: this
  // makes a call that has answered ready for a call on the stream, as the
  // maker would make it, and answers whether it did. A call that another
  // still holds, or that cannot be emptied of its last call, answers false
  // and the host makes a new one (the default).
  virtual bool reuse(ZephStream* stream) {
    (void)stream;
    return false;
  }

 protected:
  ~ZephServerCall() = default;
};

// Makes the marshalling object of one call on the stream (one reference),
// or null. The default makes the distributed-object layer's when it is
// linked, else none.
using ServerCallMaker = ZephServerCall* (*)(kvp::IUnknown* componentContext, ob_this* session,
                                            kvp::IUnknown* instanceInterface, ZephStream* stream);
ServerCallMaker install_server_call_maker(ServerCallMaker maker);

// The component context of a hosted instance: its session and package
// name, and the list of what calls register with it (cleared at the end).
class ZephComponentContext final : public kvp::IUnknown {
 public:
  ZephComponentContext(ob_this* session, const char16_t* packageName)
      : session_(session), package_(packageName ? packageName : u"") {}
  kvp::HRESULT QueryInterface(kvp::REFIID iid, void** out) override;
  std::uint32_t AddRef() override { return ++refs_; }
  std::uint32_t Release() override;
  ob_this* session() const { return session_; }
  const std::u16string& packageName() const { return package_; }
  ObPtrDList& items() { return items_; }

 private:
  ~ZephComponentContext() { items_.clear(); }
  ob_this* session_;
  std::u16string package_;
  ObPtrDList items_;
  std::atomic<std::uint32_t> refs_{1};
};

class CKV_Object {
 public:
  explicit CKV_Object(CKV_Component* component) : component_(component) {}
  CKV_Object(const CKV_Object&) = delete;
  CKV_Object& operator=(const CKV_Object&) = delete;

  virtual void invoke(ZephStream* stream, const char16_t* name);
  virtual void activate(ZephStream* stream);
  virtual void deactivate(ZephStream* stream);
  virtual std::int32_t canReuse(ZephStream* stream);
  // Deletes the object.
  virtual void destroy(ZephStream* stream);
  virtual kvp::HRESULT Initialize();
  virtual std::int32_t enter();
  virtual void leave();

  void setCode(std::int32_t code) { code_ = code; }
  ob_this* session() const { return context_; }
  OB_OBJECT* instance() const { return instance_; }
  CKV_Component* component() const { return component_; }

  // Inner steps of the events and calls, run under the guard.
  std::int32_t doActivate(ZephStream* stream, bool activating);
  std::int32_t doCanReuse(ZephStream* stream);
  std::int32_t doInvoke(ZephStream* stream);
  std::int32_t doDestroy(ZephStream* stream);

  const char16_t* memberName() const { return member_; }

 private:
  virtual ~CKV_Object() = default;
  void debugNotify();
  void debugNotifyEvent(std::int32_t flag);
  bool bindDebug();
  kvp::HRESULT runCall(ZephStream* stream, std::int32_t kind, std::u16string_view name, MemberDescriptor* d);
  // The call of a request on the stream: the kept one made ready, else a new
  // one of the maker (one reference), or null.
  ZephServerCall* takeCall(ZephStream* stream);
  // Keeps the call (the caller's reference) for the next request.
  void keepCall(ZephServerCall* call);
  void dropKeptCall();
  MemberDescriptor* event(std::int32_t code, kvp::HRESULT* hr);
  std::int32_t callEvent(MemberDescriptor* d, OT_DATA_NODE* result);

  std::int32_t code_ = 0;
  CKV_Component* component_;
  kvp::IUnknown* sessionObject_ = nullptr;
  ob_this* context_ = nullptr;
  kvp::IUnknown* componentContext_ = nullptr;
  OB_RUNTIME_CLASS* class_ = nullptr;
  OB_OBJECT* instance_ = nullptr;
  kvp::IUnknown* instanceInterface_ = nullptr;
  void* debugLibrary_ = nullptr;
  void* debugNotify_ = nullptr;
  void* debugNotifyEvent_ = nullptr;
  CKV_ComponentKeywords* keywords_ = nullptr;
  const char16_t* member_ = nullptr;
  void* threadData_ = nullptr;
  // The call of the last request, kept for the next one (one reference),
  // with the maker that made it; none while a call runs.
  ZephServerCall* keptCall_ = nullptr;
  ServerCallMaker keptMaker_ = nullptr;
  // The method this object called last, found again without the
  // component's lock; none is kept for a component that edits live, whose
  // descriptors go at each look-up.
  MemberDescriptor* lastMethod_ = nullptr;
};

// ---- Failure policy and the server log ----

// Process-wide settings, read once.
struct Settings {
  bool rollbackOnRuntimeError = true;
  std::int32_t fatalPolicy = 2;  // 0 continue, 1 restart, 2 shutdown
};
const Settings& settings();
// The log switch ("ZEPH_LOGFILE" present when kvvm was loaded).
bool log_switch();
// Tests: read the environment again (settings and switch).
void reset_settings_for_testing();

// Marks the server's transaction aborted when rollback is on.
void runtime_error_rollback();
// Aborts the transaction and applies the fatal policy (may end the process).
// After a fault signal "continue" ends the process as "restart" does.
void fatal_policy(bool signalled = false);

// The guarded operations.
enum class Op { Load, Create, Activate, Deactivate, CanReuse, Invoke, Destroy, Initialize };
// Runs op(object, stream) inside the guard; the answer is the inner result
// (for an exception: -99). member names the call in the invoke messages.
std::int32_t guarded(Op op, std::int32_t (*inner)(void*, ZephStream*), void* object, ZephStream* stream,
                     CKV_Component* component, const char16_t* member);

// One line to the server's log (UTF-16, printf-style with %s for UTF-16).
void log_line(const char16_t* format, ...);

// The keyword provider of an instance's session: a host provider of context
// services that answers "Keyword" with a ContextKeyword object, whose
// keywords are the component's repository properties.
CKV_ComponentKeywords* new_component_keywords(CKV_Component* component, ob_this* session);
void release_component_keywords(CKV_ComponentKeywords* keywords);

OB_CONTEXT_KEYWORD_HOST* keyword_host_of(CKV_ComponentKeywords* keywords);
OB_CONTEXT_PROVIDER* provider_of(CKV_ComponentKeywords* keywords);

}  // namespace kvvm::zeph

namespace kvvm::zeph {
void free_descriptor(MemberDescriptor* d);
// The text after a method name's first "__" as the signature it encodes.
std::u16string decode_signature(std::u16string_view text);
}  // namespace kvvm::zeph

// The records the server keeps; it always calls the function in the first
// word with the record itself.
struct ZephInstanceRecord;
struct ZephComponentRecord {
  ZephInstanceRecord* (*createInstance)(ZephComponentRecord* record);
  kvvm::zeph::CKV_Component* component;
};
// A request of the server: its second word is the member name (UTF-8).
struct ZephRequest8 {
  void* reserved;
  const char* member;
};
struct ZephInstanceRecord {
  void (*dispatch)(ZephInstanceRecord* record, ZephStream* stream, ZephRequest8* request, std::int32_t code);
  kvvm::zeph::CKV_Object* object;
};

extern "C" {
KVVM_API kvvm::zeph::CKV_Component* new_KV_Component();
KVVM_API ZephComponentRecord* new_ZephComponent(const char16_t* componentName);
KVVM_API ZephInstanceRecord* ZephComponent_createInstance(ZephComponentRecord* record);
KVVM_API void ZephInstance_dispatch(ZephInstanceRecord* record, ZephStream* stream, ZephRequest8* request,
                                    std::int32_t code);
KVVM_API void KVZephLog(const char16_t* format, ...);
}
