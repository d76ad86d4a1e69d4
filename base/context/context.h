#pragma once
// Small services for the window layer, the engine and hosts:
// - the accessibility service, which binds the accessibility library
//   "kvacc120.dll" and the engine "kvpane.dll" on first use and forwards two
//   factory calls to them;
// - contexts: reference-counted containers of services keyed by GUID, nested
//   so that a service not found in a context is looked for in its parent;
// - the current user, whether it has administrator rights, and the prompt
//   before an operation that needs them;
// - the debug value viewer, which does nothing in this build.
#include <cstdint>

#include "base/export.h"
#include "platform/com/com.h"
#include "platform/ui/msgbox.h"

inline constexpr kvp::IID IID_ISH_AccessibleService = {
    0x142B9442, 0xEDCD, 0x4017, {0x84, 0x51, 0x32, 0x1D, 0x22, 0xC2, 0x3D, 0xBC}};
inline constexpr kvp::IID IID_ISH_Context = {
    0x8C501851, 0xA8CB, 0x11D1, {0xBB, 0x2D, 0x00, 0x00, 0x86, 0x09, 0x5D, 0xDA}};

// Binding results of the accessibility service: E_HANDLE when the library
// cannot be loaded, E_POINTER when it lacks the export, E_FAIL on every later
// call of a service whose binding failed once.
class ISH_AccessibleService : public kvp::IUnknown {
 public:
  // The accessibility library's "KV_CreateAccPropServer" with both arguments
  // passed through (pointer-sized: the window layer passes the property
  // services and the address that receives the server).
  virtual kvp::HRESULT CreateAccPropServer(std::intptr_t first, std::intptr_t second) = 0;
  // The engine's "KV_CreateRowpaneAccessible" with both arguments.
  virtual kvp::HRESULT CreateRowpaneAccessible(kvp::HWND window, kvp::IUnknown** accessible) = 0;
  // A value kept for the service's users; the service does not read it.
  virtual kvp::HRESULT SetClientValue(std::uint32_t value) = 0;
  virtual std::uint32_t GetClientValue() = 0;

 protected:
  ~ISH_AccessibleService() = default;
};

// What a context asks of its members: the first operation after the three of
// IUnknown is told that the context closes.
class ISH_ContextMember : public kvp::IUnknown {
 public:
  virtual kvp::HRESULT ContextClosed() = 0;

 protected:
  ~ISH_ContextMember() = default;
};

// Services registered in a context hold one reference each. The service
// table and the member list are not locked by the context: callers that share
// a context between threads bracket their calls with Lock and Unlock.
class ISH_Context : public kvp::IUnknown {
 public:
  // The object registered here (a reference added), else the parent's answer,
  // else null and E_FAIL.
  virtual kvp::HRESULT QueryService(const kvp::GUID& id, kvp::IUnknown** out) = 0;
  // Registers the object (not null), releasing one registered before.
  virtual kvp::HRESULT ProfferService(const kvp::GUID& id, kvp::IUnknown* service) = 0;
  // E_FAIL when nothing is registered under the GUID.
  virtual kvp::HRESULT RevokeService(const kvp::GUID& id) = 0;
  // Tells each member, in the order added, that the context closes, then
  // releases every registered service. The members stay listed.
  virtual kvp::HRESULT Close() = 0;
  // Members must be ISH_ContextMember objects; a reference is held.
  virtual kvp::HRESULT AddMember(kvp::IUnknown* member) = 0;
  virtual kvp::HRESULT RemoveMember(kvp::IUnknown* member) = 0;
  virtual kvp::HRESULT Lock() = 0;
  virtual kvp::HRESULT Unlock() = 0;
  // The parent with a reference added; E_FAIL (null stored) without one.
  virtual kvp::HRESULT GetParent(ISH_Context** out) = 0;

 protected:
  ~ISH_Context() = default;
};

// Texts of kvshared's string table used by the credentials prompt.
inline constexpr std::uint32_t KV_STR_ELEVATION_NEEDED = 781;
inline constexpr std::uint32_t KV_STR_OPERATION_ERROR = 782;
// Texts of kvshared's string table for the window layer's accessibility
// errors: the title of every box, then the texts.
inline constexpr std::uint32_t KV_STR_ACC_TITLE = 1200;
inline constexpr std::uint32_t KV_STR_ACC_SERVICE = 1201;
inline constexpr std::uint32_t KV_STR_ACC_LIBRARY = 1202;
inline constexpr std::uint32_t KV_STR_ACC_ROWPANE = 1204;
inline constexpr std::uint32_t KV_STR_ACC_PROPSERVER = 1205;
inline constexpr std::uint32_t KV_STR_ACC_MEMORY = 1206;
inline constexpr std::uint32_t KV_STR_ACC_PROPSERVICES = 1207;

extern "C" {

KVSHARED_API kvp::HRESULT KV_CreateAccessibleService(ISH_AccessibleService** out);

KVSHARED_API kvp::HRESULT KV_CreateContext(ISH_Context** out);
// A context whose parent is the given one (a reference is held on it).
KVSHARED_API kvp::HRESULT KV_CreateNestedContext(ISH_Context* parent, ISH_Context** out);

// The name of the process's effective user (at most 256 characters; the
// user number when the user has no name), in a heap block that the caller
// frees with KvHeap_free; null when no block can be had.
KVSHARED_API char16_t* KV_GetCurrentUser(void);
// 1 when the process runs with the rights of the super-user, else 0.
KVSHARED_API std::int32_t KV_IsUserAdmin(void);
// S_OK at once when the process already has administrator rights. Otherwise
// the box "Operation Error" (strings 781 and 782) and E_FAIL: there is no
// credential dialog here, and credentials checked by a dialog would not give
// the process the rights it lacks.
KVSHARED_API kvp::HRESULT KV_PromptForCredentials(std::int32_t prompt, const char16_t* caption,
                                                  const char16_t* message, const char16_t* userName,
                                                  void* reserved);

// The debug value viewer: exported, doing nothing.
KVSHARED_API void DBGVW_AddINT(const char16_t* name, std::int32_t value);
KVSHARED_API void DBGVW_AddLPTSTR(const char16_t* name, const char16_t* text);
KVSHARED_API void DBGVW_Remove(const char16_t* name);
KVSHARED_API void DBGVW_Show(kvp::HWND owner);
// A dialog procedure that handles no message: 0.
KVSHARED_API std::intptr_t DBGVW_DlgProc(kvp::HWND dialog, std::uint32_t message, std::uintptr_t wParam,
                                         std::intptr_t lParam);

}  // extern "C"
