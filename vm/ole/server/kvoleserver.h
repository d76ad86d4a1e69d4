#pragma once
// The in-process automation server: outside COM clients create the
// runtime's automation session, or an object of a script class that an
// application registered as a COM class, through kvvm's class factory, and
// call script objects through IDispatch.
//
// A session (KVOLEKyvanestrandSession) owns one runtime of its own and the
// wrappers (KVOLEInBoundAutomationObject) of the script objects it hands
// out. Every object here belongs to the thread that made it and comes from
// the pool of that thread's OLE layer; each call from the client binds the
// session's context to the calling thread for its duration.
//
// Internal results are the layer's negative codes (texts in the layer's
// string table); towards COM callers they become HRESULTs.
#include <cstdint>
#include <string>

#include "platform/com/classobj.h"
#include "platform/com/dispatch.h"
#include "platform/com/runtime.h"
#include "platform/registry/registry.h"
#include "vm/dkv/remote/obcontext.h"
#include "vm/export.h"
#include "vm/interp/rtevthnd.h"
#include "vm/interp/rttask.h"
#include "vm/ole/auto/kvoleconv.h"
#include "vm/ole/kvoleappdata.h"
#include "vm/values/ottools.h"

struct kvstg_context;
class KVOLEKyvanestrandSession;
class KVOLEInBoundAutomationObject;

namespace kvvm::ole {

// The fixed classes of the server.
inline constexpr kvp::CLSID CLSID_KyvanestrandSession = {0xCCCC0001, 0xCCCC, 0x1000,
                                                         {0x80, 0x00, 0x08, 0x00, 0x09, 0xAC, 0x61, 0xA9}};
inline constexpr kvp::GUID LIBID_KyvanestrandAutomation = {0xCCCC0002, 0xCCCC, 0x1000,
                                                           {0x80, 0x00, 0x08, 0x00, 0x09, 0xAC, 0x61, 0xA9}};
inline constexpr kvp::IID IID_IKyvanestrandSession = {0xCCCC0004, 0xCCCC, 0x1000,
                                                      {0x80, 0x00, 0x08, 0x00, 0x09, 0xAC, 0x61, 0xA9}};
inline constexpr kvp::CLSID CLSID_KVOLEPropertyPage = {0xCCCC0010, 0xCCCC, 0x1000,
                                                       {0x80, 0x00, 0x08, 0x00, 0x09, 0xAC, 0x61, 0xA9}};
inline constexpr kvp::IID IID_IObjectControl = {0x51372AEC, 0xCAE7, 0x11CF,
                                                {0xBE, 0x81, 0x00, 0xAA, 0x00, 0xA2, 0xFA, 0x25}};

// Codes of the server.
inline constexpr std::int32_t kNoFactory = -6175;
inline constexpr std::int32_t kNoObjectList = -6249;
inline constexpr std::int32_t kRuntimeCreateFailed = -6251;
inline constexpr std::int32_t kNoAppName = -6252;
inline constexpr std::int32_t kNoLibraryList = -6253;
inline constexpr std::int32_t kCreateInstanceFailed = -6254;
inline constexpr std::int32_t kNoWrapper = -6255;
inline constexpr std::int32_t kNoSymbolTable = -6257;
inline constexpr std::int32_t kSymbolTableMissing = -6258;
inline constexpr std::int32_t kNoArrayVector = -6259;
inline constexpr std::int32_t kClsidText = -6260;
inline constexpr std::int32_t kNoRegistryKey = -6261;
inline constexpr std::int32_t kBadLibraryList = -6262;
inline constexpr std::int32_t kBadBinaryType = -6263;
inline constexpr std::int32_t kBadClassName = -6264;
inline constexpr std::int32_t kNoLibraryVector = -6265;
inline constexpr std::int32_t kNoLibraryCopy = -6266;
inline constexpr std::int32_t kNoLibraryText = -6267;
inline constexpr std::int32_t kNoRpcLibrary = -6269;
inline constexpr std::int32_t kNoRpcProcedures = -6270;
inline constexpr std::int32_t kUuidText = -6271;
inline constexpr std::int32_t kUuidCreate = -6272;
inline constexpr std::int32_t kNoWrapName = -6274;
inline constexpr std::int32_t kNoSessionStorage = -6275;
inline constexpr std::int32_t kRoutineCountFailed = -6276;
inline constexpr std::int32_t kRoutineInfoFailed = -6277;
inline constexpr std::int32_t kSymbolNotFound = -5998;

// Exception codes of the inbound calls (wCode 1000 + code, text 18000 + code).
inline constexpr std::int32_t kExcMemory = 1, kExcMethodFailed = 6, kExcNoMatch = 7, kExcConversion = 8;

// A script run-time error of a COM-hosted runtime turns the answer of the
// dispatch call in progress into this.
constexpr kvp::HRESULT script_error_result(std::int32_t code) {
  return static_cast<kvp::HRESULT>(0x80040000u | (0x200u + static_cast<std::uint32_t>(code & 0xFFF)));
}

// Binds a session context to the calling thread for a scope; the thread's
// slots are put back as they were (the caller may itself be inside a run).
class ThreadBinding {
 public:
  explicit ThreadBinding(ob_this* s);
  ~ThreadBinding();
  ThreadBinding(const ThreadBinding&) = delete;
  ThreadBinding& operator=(const ThreadBinding&) = delete;

 private:
  bool bound_ = false;
  kvvm::rt::TaskSlots saved_{};
};

// The error hook of COM-hosted runtimes: records the error in the thread's
// OLE data and publishes it as the thread's error information.
void SessionErrorHook(RT_ERROR_STRUCT* record, std::int32_t* showBox, std::int32_t* action);

// Two texts equal without regard to case (null equals nothing).
bool SameTextNoCase(const char16_t* a, const char16_t* b);
// Frees what a value converted from a VARIANT owns (objects keep theirs).
void FreeConvertedValue(ob_this* s, OT_DATA_NODE* node);

// The default value of a key's subkey as text (at most maxChars
// characters), or false when it cannot be read.
bool ReadDefaultValue(kvp::HKEY key, const char16_t* subkey, std::u16string* out, std::uint32_t maxChars = 512);

// The class name that the registry gives a registered script class
// (HKCR\CLSID\{id}\Kyvanestrand\ClassName): true when it names one.
bool GetRegisteredClassName(const kvp::CLSID& clsid, char16_t* buffer, std::uint32_t size);
// The server's counts of the calling thread (the layer started when it is
// not running): raise for a non-zero argument, lower (not below 0) for 0.
std::uint32_t LockServerCount(std::int32_t lock);
std::uint32_t CreatedObjectCount(std::int32_t created);

}  // namespace kvvm::ole

// ---- The component-activation companion of a wrapper ----

class IObjectControl : public kvp::IUnknown {
 public:
  virtual kvp::HRESULT Activate() = 0;
  virtual void Deactivate() = 0;
  virtual std::int32_t CanBePooled() = 0;

 protected:
  ~IObjectControl() = default;
};

class KVOLEObjectControl final : public IObjectControl {
 public:
  KVOLEObjectControl(KVOLEInBoundAutomationObject* owner, KVOLEAPPLICATIONDATA*, KVOLEKyvanestrandSession* session)
      : m_owner(owner), m_session(session) {}

  kvp::HRESULT QueryInterface(kvp::REFIID iid, void** out) override;
  std::uint32_t AddRef() override;
  std::uint32_t Release() override;
  kvp::HRESULT Activate() override;
  void Deactivate() override;
  std::int32_t CanBePooled() override;

  // The owner is going: later calls answer as without one.
  void Detach() { m_owner = nullptr; }

 private:
  // Fires event 1 (activate), 2 (deactivate) or 3 (can be pooled): its 16-bit answer, 0 without one.
  std::int16_t Fire(std::int32_t event);

  KVOLEInBoundAutomationObject* m_owner;
  KVOLEKyvanestrandSession* m_session;
  std::uint16_t m_eventIds[3] = {0xFFFF, 0xFFFF, 0xFFFF};
  std::int32_t m_lookedUp[3] = {};
};

// ---- The inbound automation object ----

// One member an outside caller reaches: a property from an instance
// variable (read and write entries apart) or a method from a function.
struct KVOLEMEMBER {
  std::int32_t property;
  std::int32_t method;
  std::int32_t indirect;
  std::int32_t constant;
  std::int32_t memberId;  // property: the variable's field number; method: the entry's position
  const char16_t* name;
  const char16_t* getRoutine;
  const char16_t* setRoutine;
};

class KVOLEInBoundAutomationObject final : public kvvm::ole::IKVInboundObject {
 public:
  kvp::HRESULT QueryInterface(kvp::REFIID iid, void** out) override;
  std::uint32_t AddRef() override;
  std::uint32_t Release() override;
  kvp::HRESULT GetTypeInfoCount(std::uint32_t* count) override;
  kvp::HRESULT GetTypeInfo(std::uint32_t index, kvp::LCID lcid, kvp::ITypeInfo** out) override;
  kvp::HRESULT GetIDsOfNames(kvp::REFIID iid, char16_t** names, std::uint32_t count, kvp::LCID lcid,
                             kvp::DISPID* ids) override;
  kvp::HRESULT Invoke(kvp::DISPID member, kvp::REFIID iid, kvp::LCID lcid, std::uint16_t flags,
                      kvp::DISPPARAMS* params, kvp::Variant* result, kvp::EXCEPINFO* exception,
                      std::uint32_t* argError) override;
  void Destroy(std::uint32_t flags) override;
  std::int32_t IsInSession(ob_this* s) override;
  OB_OBJECT* ScriptObject() override { return m_instance; }
  KVOLEKyvanestrandSession* Session() const { return m_session; }

  // A new instance of the named class in the session's runtime (started
  // first): 0 and the wrapper with a count of 0, or a negative code.
  static std::int32_t Create(KVOLEAPPLICATIONDATA* data, KVOLEKyvanestrandSession* session,
                             const char16_t* className, const kvp::CLSID& clsid, KVOLEInBoundAutomationObject** out);
  // A wrapper of an existing instance, with its first reference.
  static std::int32_t Create(KVOLEAPPLICATIONDATA* data, KVOLEKyvanestrandSession* session, const char16_t* name,
                             OB_OBJECT* instance, KVOLEInBoundAutomationObject** out);

  std::uint32_t RefCount() const { return m_refCount; }
  std::uint32_t MemberCount() const { return m_memberCount; }
  const KVOLEMEMBER* Members() const { return m_members; }
  std::int32_t BuildSymbolTable(kvp::LCID lcid);

 private:
  KVOLEInBoundAutomationObject(KVOLEAPPLICATIONDATA* data, KVOLEKyvanestrandSession* session);
  ~KVOLEInBoundAutomationObject() = default;
  void FreeTable();
  std::int32_t SymbolSearch(const char16_t* name, std::uint32_t* position);
  void Fill(kvp::EXCEPINFO* exception, std::int32_t code);
  // The steps of Invoke: true when the step completed.
  bool PropertyGet(const KVOLEMEMBER& e, std::uint16_t flags, kvp::DISPPARAMS* params, kvp::Variant* result,
                   std::uint32_t* argError, kvp::HRESULT* hr);
  bool PropertyPut(const KVOLEMEMBER& e, kvp::DISPPARAMS* params, kvp::EXCEPINFO* exception, kvp::HRESULT* hr);
  kvp::HRESULT Method(const KVOLEMEMBER& e, kvp::DISPPARAMS* params, kvp::Variant* result,
                      kvp::EXCEPINFO* exception);

  std::uint32_t m_refCount = 0;
  KVOLEKyvanestrandSession* m_session;
  KVOLEAPPLICATIONDATA* m_data;
  OB_OBJECT* m_instance = nullptr;
  kvp::ITypeInfo* m_typeInfo = nullptr;
  kvp::CLSID m_clsid{};
  SCPPSTRING m_className;
  KVOLEMEMBER* m_members = nullptr;
  std::uint32_t m_memberCount = 0;
  std::int32_t m_wrapped = 0;
  KVOLEObjectControl* m_objectControl = nullptr;
  std::int32_t* m_subscripts = nullptr;
  std::uint32_t m_maxDimensions = 0;
};

// ---- The automation session ----

class KVOLEKyvanestrandSession final : public kvp::IDispatch, public kvvm::ole::IKVInboundHost {
 public:
  kvp::HRESULT QueryInterface(kvp::REFIID iid, void** out) override;
  std::uint32_t AddRef() override;
  std::uint32_t Release() override;
  kvp::HRESULT GetTypeInfoCount(std::uint32_t* count) override;
  kvp::HRESULT GetTypeInfo(std::uint32_t index, kvp::LCID lcid, kvp::ITypeInfo** out) override;
  kvp::HRESULT GetIDsOfNames(kvp::REFIID iid, char16_t** names, std::uint32_t count, kvp::LCID lcid,
                             kvp::DISPID* ids) override;
  kvp::HRESULT Invoke(kvp::DISPID member, kvp::REFIID iid, kvp::LCID lcid, std::uint16_t flags,
                      kvp::DISPPARAMS* params, kvp::Variant* result, kvp::EXCEPINFO* exception,
                      std::uint32_t* argError) override;
  // The operations of the dispatch interface, in the order of its type
  // information; each answers S_OK and its result through the last pointer.
  virtual kvp::HRESULT AssignLibraryList(kvp::BSTR text, std::int32_t* out);
  virtual kvp::HRESULT ReadLibraryList(kvp::BSTR* out);
  virtual kvp::HRESULT AssignBinaryKind(std::int32_t flag, std::int32_t* out);
  virtual kvp::HRESULT ReadBinaryKind(std::int32_t* out);
  virtual kvp::HRESULT NewScriptObject(kvp::BSTR className, kvp::IDispatch** out);
  virtual kvp::HRESULT NewGuidText(kvp::BSTR* text, std::int32_t* out);
  virtual kvp::HRESULT WriteRegistrationFile(kvp::BSTR clsid, kvp::BSTR className, kvp::BSTR progId,
                                             std::int16_t major, std::int16_t minor, kvp::BSTR description,
                                             kvp::BSTR fileName, std::int32_t* out);
  virtual kvp::HRESULT BuildTypeLibrary(kvp::BSTR clsid, kvp::BSTR className, kvp::BSTR unused, std::int32_t locale,
                                        std::int16_t major, std::int16_t minor, kvp::BSTR description,
                                        std::int32_t helpContext, kvp::BSTR helpFile, kvp::BSTR libId,
                                        kvp::BSTR typeLibFile, kvp::BSTR registrationFile, std::int32_t* out);
  virtual kvp::HRESULT ReadVersionNumber(float* number, std::int32_t* out);
  virtual kvp::HRESULT ReadVersionParts(std::int32_t* major, std::int32_t* minor, std::int32_t* fix,
                                        std::int32_t* build, std::int32_t* flags, std::int32_t* out);

  std::int32_t WrapobInst(OB_OBJECT* instance, kvp::Variant* out) override;

  // 0 and the session as both outputs, n > 0 and entry n of the object list
  // as the object, or a negative code (nothing made).
  friend std::int32_t KVOLE_CreateSession(KVOLEAPPLICATIONDATA* data, const kvp::CLSID& clsid,
                                          KVOLEKyvanestrandSession** session, kvp::IUnknown** object);

  std::int32_t CreateObjectInstance(const kvp::CLSID& clsid);
  std::int32_t CreateObjectInstance(const char16_t* className, const kvp::CLSID& clsid);
  std::int32_t SetLibraryList(const char16_t* text);
  std::int32_t UpdateLibraryListMembers();
  std::int32_t StartRuntime();

  ob_this* Context() const { return m_context; }
  KVOLEAPPLICATIONDATA* Data() const { return m_data; }
  const char16_t* AppName() const { return m_appName.TextOrEmpty(); }
  const char16_t* LibraryListText() const { return m_libraryList.TextOrEmpty(); }
  std::uint32_t LibraryCount() const { return m_libraryCount; }
  const char16_t* LibraryEntry(std::uint32_t i) const { return i < m_libraryCount ? m_libraryVector[i] : nullptr; }
  std::int32_t BinaryKind() const { return m_binaryKind; }
  std::uint32_t RefCount() const { return m_refCount; }
  SCPPREFTABLE* Objects() const { return m_objects; }
  // The wrapper leaves the list (its storage is the caller's).
  bool RemoveObject(KVOLEInBoundAutomationObject* object);
  void SetFromFactory() { m_fromFactory = true; }

 private:
  explicit KVOLEKyvanestrandSession(KVOLEAPPLICATIONDATA* data);
  ~KVOLEKyvanestrandSession() = default;
  std::int32_t Construct(const kvp::CLSID& clsid);
  void Destroy();
  void Fill(std::int32_t code);

  KVOLEAPPLICATIONDATA* m_data;
  std::uint32_t m_refCount = 0;
  SCPPREFTABLE* m_objects = nullptr;
  kvp::ITypeInfo* m_typeInfo = nullptr;
  ob_this* m_context = nullptr;
  kvstg_context* m_storage = nullptr;
  SCPPSTRING m_appName;
  SCPPSTRING m_libraryList;
  std::uint32_t m_libraryCount = 0;
  char16_t** m_libraryVector = nullptr;
  char16_t* m_libraryCopy = nullptr;
  std::int32_t m_binaryKind = 0;
  kvp::EXCEPINFO* m_exception = nullptr;
  kvp::HRESULT m_override = 0;
  kvp::IUnknown* m_contextInterface = nullptr;
  bool m_fromFactory = false;
  bool m_layerHeld = false;
};

// Makes the session of a class id (see the friend declaration above).
std::int32_t KVOLE_CreateSession(KVOLEAPPLICATIONDATA* data, const kvp::CLSID& clsid,
                                 KVOLEKyvanestrandSession** session, kvp::IUnknown** object);

// The one error-information support object of the server.
kvp::ISupportErrorInfo* KVOLE_SupportErrorInfo();

// ---- Component context services ----

// The context-service factory a COM-hosted runtime's scripts ask first.
// It is installed as the runtime's context provider, so getcontextservice
// asks it before the runtime's default provider.
class KVOLEContextFactory final : public OB_CONTEXT_PROVIDER {
 public:
  kvp::HRESULT QueryInterface(kvp::REFIID iid, void** out) override;
  std::uint32_t AddRef() override;
  std::uint32_t Release() override;
  // A ContextKeyword or ContextInformation object for the name.
  virtual kvp::HRESULT CreateContextObject(ob_this* s, const char16_t* name, OB_OBJECT* caller, OB_OBJECT** out);
  kvp::HRESULT createService(ob_this* s, const char16_t* name, OB_OBJECT* receiver, OB_OBJECT** out) override {
    return CreateContextObject(s, name, receiver, out);
  }
  static KVOLEContextFactory* Make();
  // Made on the heap by Make; the last Release destroys it.
  ~KVOLEContextFactory() = default;

 private:
  KVOLEContextFactory() = default;
  std::uint32_t m_refCount = 0;
};

// What the ContextInformation object tells of the component host. The
// object's script methods read it through the host interface.
class KVOLEContextInformation final : public OB_CONTEXT_INFO_HOST {
 public:
  kvp::HRESULT QueryInterface(kvp::REFIID iid, void** out) override;
  std::uint32_t AddRef() override;
  std::uint32_t Release() override;
  virtual kvp::HRESULT GetName(ob_this* s, char16_t** out);
  virtual kvp::HRESULT GetShortName(ob_this* s, char16_t** out);
  virtual kvp::HRESULT GetCompanyName(ob_this* s, char16_t** out);
  virtual kvp::HRESULT GetVersionName(ob_this* s, char16_t** out);
  virtual kvp::HRESULT GetMajorVersion(ob_this* s, std::int32_t* out);
  virtual kvp::HRESULT GetMinorVersion(ob_this* s, std::int32_t* out);
  virtual kvp::HRESULT GetFixesVersion(ob_this* s, std::int32_t* out);
  virtual kvp::HRESULT GetHostObject(ob_this* s, OB_OBJECT** out);
  kvp::HRESULT name(ob_this* s, std::u16string* out) override { return Text(s, &KVOLEContextInformation::GetName, out); }
  kvp::HRESULT shortName(ob_this* s, std::u16string* out) override {
    return Text(s, &KVOLEContextInformation::GetShortName, out);
  }
  kvp::HRESULT companyName(ob_this* s, std::u16string* out) override {
    return Text(s, &KVOLEContextInformation::GetCompanyName, out);
  }
  kvp::HRESULT versionName(ob_this* s, std::u16string* out) override {
    return Text(s, &KVOLEContextInformation::GetVersionName, out);
  }
  kvp::HRESULT majorVersion(ob_this* s, std::int16_t* out) override {
    return Number(s, &KVOLEContextInformation::GetMajorVersion, out);
  }
  kvp::HRESULT minorVersion(ob_this* s, std::int16_t* out) override {
    return Number(s, &KVOLEContextInformation::GetMinorVersion, out);
  }
  kvp::HRESULT fixesVersion(ob_this* s, std::int16_t* out) override {
    return Number(s, &KVOLEContextInformation::GetFixesVersion, out);
  }
  kvp::HRESULT hostObject(ob_this* s, OB_OBJECT** out) override { return GetHostObject(s, out); }
  // With one reference; null when it cannot be allocated.
  static KVOLEContextInformation* Make(std::int32_t kind);
  // Made on the heap by Make; the last Release destroys it.
  ~KVOLEContextInformation() = default;

 private:
  explicit KVOLEContextInformation(std::int32_t kind) : m_kind(kind) {}
  kvp::HRESULT Text(ob_this* s, kvp::HRESULT (KVOLEContextInformation::*get)(ob_this*, char16_t**), std::u16string* out);
  kvp::HRESULT Number(ob_this* s, kvp::HRESULT (KVOLEContextInformation::*get)(ob_this*, std::int32_t*),
                      std::int16_t* out);
  std::uint32_t m_refCount = 0;
  std::int32_t m_kind;
};

// The kind the shared library's context service 1 reports (0 without one).
std::int32_t KVOLE_ComponentKind();

extern "C" {

// The COM server's entry points.
KVVM_API kvp::HRESULT DllGetClassObject(const kvp::CLSID& clsid, kvp::REFIID iid, void** out);
KVVM_API kvp::HRESULT DllCanUnloadNow(void);
// Writes the registry rows of the automation server (table 0) or of the
// report files (otherwise): 0, or -1 when a directory is missing or a key
// cannot be created.
KVVM_API std::int32_t KVROI_OLEUpdateRegistry(const char16_t* directory1, const char16_t* directory2,
                                              kvp::HMODULE module1, kvp::HMODULE module2, std::int32_t table);

KVVM_API std::int32_t KVOLE_CheckFuncConvertToBlob(ob_this* s, OB_OBJECT* instance, const char16_t* routine,
                                                   const kvp::Variant* args, std::uint32_t count,
                                                   std::int32_t* flags);
// Writes a by-reference argument back into the caller's VARIANT and frees
// the converted argument: 0.
KVVM_API std::int32_t KVOLE_CleanUpOLEToKVCallArgument(ob_this* s, kvp::Variant* variant, OT_DATA_NODE* node,
                                                      void* host);
// A new GUID, upper-case in braces: 0 or a code.
KVVM_API std::int32_t KVOLE_GenGUID(SCPPSTRING* out);

// Entry points for outside hosts.
KVVM_API kvp::HRESULT KVOLE_InvokeKVFunction(ob_this* s, OB_OBJECT* object, std::int32_t unused, std::int32_t flag,
                                             kvp::BSTR name, std::int32_t count, kvp::Variant* args,
                                             kvp::Variant* result);
KVVM_API std::int32_t KVOLE_InvokeKVTimer(ob_this* s, OB_OBJECT* object, std::int32_t unused,
                                          std::int32_t interval);
KVVM_API std::int32_t KVOLE_ObGlobalRefInLib(ob_this* s, const char16_t* library, const char16_t* const* names,
                                             std::int32_t count);
KVVM_API std::int32_t KVOLE_SetSecureMode(ob_this* s, std::int32_t on);
KVVM_API RT_ERROR_HOOK KVOLE_AccessErrCallBack(ob_this* s, RT_ERROR_HOOK hook, std::int32_t set);
KVVM_API kvp::HRESULT KVOLE_CreateHostObject(ob_this* s, OB_OBJECT** out, kvp::IDispatch* dispatch);
KVVM_API std::int32_t KVOLE_InitContextInfo(ob_this* s, std::int32_t unused, OB_OBJECT* object, std::int16_t value16,
                                            std::uint32_t value32);
KVVM_API kvp::HRESULT KVOLE_InitContextKeyword(ob_this* s, std::int32_t a, void* b, void* c);
KVVM_API kvp::HRESULT KVOLE_InitContextInet(ob_this* s, std::int32_t a, void* b, void* c);

}  // extern "C"
