#pragma once
// The automation dispatcher: what stands behind every script OLEObject.
// It connects to an outside automation server (by ProgID or class id
// text, to a running object, to an object bound from a file), looks names
// up and caches their DISPIDs per kind of call, and invokes methods and
// reads and writes properties with argument conversion, by-reference
// arguments, retries and the server's exceptions.
//
// A dispatcher lives on the thread of its session. It is used only there;
// a call into the server may pump messages, during which scripts may run,
// so every call holds an extra use count.
#include <cstdint>
#include <string>
#include <unordered_map>

#include "platform/com/dispatch.h"
#include "vm/export.h"
#include "vm/ole/auto/kvoleerr.h"
#include "vm/values/ottools.h"

class KVROICONTROL;
class OB_OBJECT;

namespace kvvm::ole {

// Codes of the dispatcher.
inline constexpr std::int32_t kNoDispatcher = -4072;
inline constexpr std::int32_t kNullBlock = -4074;
inline constexpr std::int32_t kNullListWindow = -4075;
inline constexpr std::int32_t kNotConnected = -4076;
inline constexpr std::int32_t kNullMethodName = -4077;
inline constexpr std::int32_t kBadMethodName = -4078;
inline constexpr std::int32_t kMethodFailed = -4079;
inline constexpr std::int32_t kBadParameter = -4080;
inline constexpr std::int32_t kNullSetName = -4081;
inline constexpr std::int32_t kBadSetName = -4082;
inline constexpr std::int32_t kSetFailed = -4083;
inline constexpr std::int32_t kNullGetName = -4085;
inline constexpr std::int32_t kBadGetName = -4086;
inline constexpr std::int32_t kGetFailed = -4087;
inline constexpr std::int32_t kNullArgs = -4097;
inline constexpr std::int32_t kAttachedToControl = -4102;
inline constexpr std::int32_t kNewClassNotFound = -4116;
inline constexpr std::int32_t kNoClassNames = -4127;
inline constexpr std::int32_t kNewCreateFailed = -4117;
inline constexpr std::int32_t kNewNoDispatch = -4118;
inline constexpr std::int32_t kOpenClassNotFound = -4119;
inline constexpr std::int32_t kOpenCreateFailed = -4120;
inline constexpr std::int32_t kOpenNoDispatch = -4121;
inline constexpr std::int32_t kNoActiveObject = -4122;
inline constexpr std::int32_t kBadFileName = -4123;
inline constexpr std::int32_t kCannotBind = -4124;
inline constexpr std::int32_t kNoPersistFile = -4125;
inline constexpr std::int32_t kNoBindContext = -6118;
inline constexpr std::int32_t kSetSubscripts = -4129;
inline constexpr std::int32_t kSetType = -4130;
inline constexpr std::int32_t kGetSubscripts = -4131;
inline constexpr std::int32_t kArgCount = -4132;
inline constexpr std::int32_t kArgType = -4133;
inline constexpr std::int32_t kNameCopy = -4147;
inline constexpr std::int32_t kNoRemote = -4164;
inline constexpr std::int32_t kNoHost = -4169;
inline constexpr std::int32_t kNotAllInterfaces = -4170;
inline constexpr std::int32_t kRemoteDenied = -4171;
inline constexpr std::int32_t kServerUnavailable = -4180;
inline constexpr std::int32_t kNoIDispatch = -4181;
inline constexpr std::int32_t kNotReference = -4182;
inline constexpr std::int32_t kNotOleObject = -4183;
inline constexpr std::int32_t kNoTxnContext = -4184;
inline constexpr std::int32_t kNotForClass = -4185;
inline constexpr std::int32_t kConstructFailed = -6094;
inline constexpr std::int32_t kDestructing = -6095;
inline constexpr std::int32_t kNoBinding = -6000;
inline constexpr std::int32_t kNoDispatchHere = -6101;
inline constexpr std::int32_t kNoTypeInfo = -6102;
inline constexpr std::int32_t kNoUnknown = -6111;
inline constexpr std::int32_t kNoNative = -6195;

// The field of an OLEObject that keeps its dispatcher.
inline constexpr std::uint32_t kDispatcherField = 1;
// The enumeration whose value makes a method call a statement.
inline constexpr std::uint16_t kCallTypeEnum = 0x412C;

// Call blocks of the script built-ins.
struct KVROI_ConnectInfo {
  const char16_t* className;
  const char16_t* fileName;
  const char16_t* hostName;
};
struct KVROI_CallInfo {
  ob_this* session;
  const char16_t* name;
  std::uint16_t argCount;
  OT_DATA_NODE* args;  // argCount records, in script order
};
// The list or combo box that ListBox fills with the server's members:
// kind 0 its methods, 2 its property reads and then its variables, any
// other kind every function (7 also the variables).
struct KVROI_ListBoxInfo {
  kvp::HWND window;
  std::int32_t combo;  // non-zero: a combo box
  std::int32_t kind;
};
struct KVROI_PropertyInfo {
  ob_this* session;
  OT_DATA_NODE* value;  // the value to store (SetProperty)
  const char16_t* name;
  std::uint16_t subscriptCount;
  const std::int32_t* subscripts;
};

// The method description read from the server's type information.
struct MethodDescription {
  kvp::VARTYPE returnType = kvp::VT_EMPTY;
  std::uint32_t paramCount = 0;
  struct Param {
    kvp::VARTYPE vt;        // the declared type; for VT_PTR the pointed type
    bool byRef;             // a pointer, VT_BYREF, or an out parameter
  };
  Param params[32]{};
};

}  // namespace kvvm::ole

class KVROIDISPATCHER {
 public:
  enum State : std::int32_t { kNotConstructed = 0, kDisconnected = 1, kReady = 2, kDestroying = 3 };

  KVROIDISPATCHER(ob_this* session, OB_OBJECT* owner);
  ~KVROIDISPATCHER();

  std::int32_t Disconnect();
  std::int32_t Assign(const KVROIDISPATCHER* other);
  std::int32_t AttachDispatch(kvp::IDispatch* dispatch);
  std::int32_t OpenNew(const kvvm::ole::KVROI_ConnectInfo* info);
  std::int32_t Open(const kvvm::ole::KVROI_ConnectInfo* info);
  std::int32_t OpenNewRemote(const kvvm::ole::KVROI_ConnectInfo* info);
  std::int32_t OpenRemote(const kvvm::ole::KVROI_ConnectInfo* info);
  std::int32_t CallMethod(kvvm::ole::KVROI_CallInfo* info);
  std::int32_t GetProperty(kvvm::ole::KVROI_PropertyInfo* info);
  std::int32_t SetProperty(kvvm::ole::KVROI_PropertyInfo* info);
  std::int32_t ListBox(const kvvm::ole::KVROI_ListBoxInfo* info);
  std::int32_t SetAutomationPointer(const OT_DATA_NODE* value);
  std::int32_t GetNativePointer(kvp::IUnknown** out);
  std::int32_t ReleaseNativePointer(kvp::IUnknown* pointer);
  void SetLocale(std::uint16_t language, std::uint16_t sortOrder) {
    m_locale = static_cast<std::uint32_t>(sortOrder) << 16 | language;
  }
  kvp::LCID GetLCID() const { return m_locale; }
  // 0 the script goes on, 1 an OLERuntimeError is pending, 2 retry.
  std::int32_t ReportAutomationError(std::int32_t messageId, const char16_t* name, bool wantsResult);

  void AddUse() { ++m_useCount; }
  // Drops one use; the dispatcher is destroyed with the last.
  static void Release(KVROIDISPATCHER* d);

  kvp::IDispatch* Dispatch() const { return m_dispatch; }
  State GetState() const { return m_state; }
  bool AttachedToControl() const { return m_site != nullptr; }
  void AttachToControl(KVROICONTROL* site) { m_site = site; }
  const kvvm::ole::ErrorNotify& Notify() const { return m_notify; }

  // Name caches: DISPID and, for methods, the description.
  struct CacheEntry {
    kvp::DISPID id;
    bool described;
    kvvm::ole::MethodDescription description;
  };
  using Cache = std::unordered_map<std::u16string, CacheEntry>;

 private:
  kvp::HRESULT GetIDsOfNamesWithFallback(const char16_t* name, kvp::DISPID* id);
  kvp::HRESULT LookupName(Cache& cache, const char16_t* name, bool wantDescription, const CacheEntry** out);
  std::int32_t Connected(kvp::IUnknown* unknown, std::int32_t noDispatch);
  void ClearExcepInfo();
  // The externalexception event of a DISP_E_EXCEPTION: its action.
  std::int16_t ExternalException(kvvm::ole::EventAnswer* answer);

  std::int32_t m_useCount = 1;
  KVROICONTROL* m_site = nullptr;
  kvvm::ole::ErrorNotify m_notify;
  State m_state = kNotConstructed;
  kvp::IUnknown* m_reserved = nullptr;
  kvp::IUnknown* m_unknown = nullptr;
  kvp::IDispatch* m_dispatch = nullptr;
  kvp::LCID m_locale = kvp::LOCALE_SYSTEM_DEFAULT;
  Cache m_methods, m_gets, m_puts;
  bool m_counted = false;  // this connection raised the thread's active-object count
};

namespace kvvm::ole {

// A dispatcher for a script object (null for none); -4004 without a layer.
std::int32_t CreateDispatcher(ob_this* s, OB_OBJECT* owner, KVROIDISPATCHER** out);
// The dispatcher kept by an OLEObject, or null.
KVROIDISPATCHER* dispatcher_of(ob_this* s, OB_OBJECT* object);
// The OLEObject keeps the dispatcher (by number); -4183 for another object.
std::int32_t keep_dispatcher(ob_this* s, OB_OBJECT* object, KVROIDISPATCHER* d);
// The dispatcher the OLEObject kept, which it forgets; null when none.
KVROIDISPATCHER* take_dispatcher(ob_this* s, OB_OBJECT* object);
// The IDispatch of an OLEObject (no reference added), or null.
kvp::IDispatch* dispatch_of_object(ob_this* s, OB_OBJECT* object);
// The record becomes an object of an incoming interface: a null object
// without one, else an OLEObject (the one it holds or a new one) attached
// to it.
std::int32_t object_from_dispatch(ob_this* s, kvp::IUnknown* unknown, bool isUnknown, OT_DATA_NODE* node);
// A new OLEObject of the system class (its create routine makes its
// dispatcher), or null.
OB_OBJECT* new_ole_object(ob_this* s);
// The class id of a class name: ProgID, braced id or "clsid:" and the id.
kvp::HRESULT resolve_class_name(const char16_t* name, kvp::CLSID* out);

// The integer result of a connect code for the scripts.
std::int16_t connect_result(std::int32_t code);

}  // namespace kvvm::ole

extern "C" {

KVVM_API std::uint32_t KVROI_DispatcherCreate(KVROIDISPATCHER** out);
KVVM_API std::uint32_t KVROI_DispatcherDestroy(KVROIDISPATCHER* d);
KVVM_API std::uint32_t KVROI_DispatcherAssign(KVROIDISPATCHER* d, kvp::IDispatch* dispatch);
KVVM_API std::uint32_t KVROI_DispatcherClear(KVROIDISPATCHER* d);
KVVM_API std::uint32_t KVROI_DispatcherOpenNew(KVROIDISPATCHER* d, const kvvm::ole::KVROI_ConnectInfo* info);
KVVM_API std::uint32_t KVROI_DispatcherOpen(KVROIDISPATCHER* d, const kvvm::ole::KVROI_ConnectInfo* info);
KVVM_API std::uint32_t KVROI_DispatcherOpenNewRemote(KVROIDISPATCHER* d, const kvvm::ole::KVROI_ConnectInfo* info);
KVVM_API std::uint32_t KVROI_DispatcherOpenRemote(KVROIDISPATCHER* d, const kvvm::ole::KVROI_ConnectInfo* info);
KVVM_API std::uint32_t KVROI_DispatcherCallMethod(KVROIDISPATCHER* d, kvvm::ole::KVROI_CallInfo* info);
KVVM_API std::uint32_t KVROI_DispatcherGetProperty(KVROIDISPATCHER* d, kvvm::ole::KVROI_PropertyInfo* info);
KVVM_API std::uint32_t KVROI_DispatcherSetProperty(KVROIDISPATCHER* d, kvvm::ole::KVROI_PropertyInfo* info);
// A new OLEObject of the session whose dispatcher calls the same server.
KVVM_API std::uint32_t KVROI_DispatcherCreateObInst(KVROIDISPATCHER* d, ob_this* s, OB_OBJECT** out);
// Fills the box with the server's members, one "name(type name, ...)" line each.
KVVM_API std::uint32_t KVROI_DispatcherListBox(KVROIDISPATCHER* d, const kvvm::ole::KVROI_ListBoxInfo* info);
// Fills the box with the current ProgIDs of the registered classes, each
// once, and selects the first (the first argument is not read).
KVVM_API std::uint32_t KVROI_DispatcherClassNameListBox(void* unused, kvp::HWND window, std::int32_t combo);

}  // extern "C"
