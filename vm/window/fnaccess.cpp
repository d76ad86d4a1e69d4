// Accessibility of the runtime's controls: the property server that
// annotates a native control's standard object, the Rowpane control's own
// object from the engine, and the error boxes.
#include "vm/window/fnaccess.h"

#include <atomic>
#include <cwchar>

#include "base/context/context.h"
#include "base/install/install.h"
#include "base/paths/pathhelp.h"
#include "base/render/ctldata.h"
#include "platform/acc/acc.h"
#include "platform/com/classobj.h"
#include "platform/kernel/kernel.h"
#include "platform/res/resources.h"
#include "platform/ui/msgbox.h"
#include "vm/objmgr/objapi.h"
#include "vm/window/fnactobj.h"
#include "vm/window/fnfield.h"
#include "vm/window/fninit.h"
#include "vm/window/fntask.h"

namespace {

// The engine's accessible object of a Rowpane control, as far as the window
// layer uses it: the first operation after those of IAccessible gives the
// child of the current row and column (S_FALSE when there is none; the
// child is lent, no reference added).
inline constexpr kvp::IID IID_IKV_RP_Accessible = {
    0x402E343C, 0x9E36, 0x47F6, {0x8A, 0x34, 0xE9, 0x45, 0xF4, 0x0C, 0x55, 0x59}};
class IKV_RP_Accessible : public kvp::IAccessible {
 public:
  virtual kvp::HRESULT GetFocusChild(kvp::IAccessible** child) = 0;

 protected:
  ~IKV_RP_Accessible() = default;
};

// -1 until read from the ini file; 0 switches the Rowpane's object off.
std::atomic<std::int32_t> g_rowpaneSetting{-1};

constexpr std::uint32_t kBoxMask = 0x1F;

// The box once per run for each text.
void error_box(FnTaskState* state, std::uint32_t text) {
  const std::uint32_t bit = 1u << ((text - KV_STR_ACC_TITLE) & kBoxMask);
  if (state) {
    if (state->accessibleBoxes & bit) return;
    state->accessibleBoxes |= bit;
  }
  FN_AccessibleErrorBox(KV_STR_ACC_TITLE, text);
}

// The run's service, made on first use: null (after the box) when it cannot
// be had.
ISH_AccessibleService* service_of(kvp::HWND window, FnTaskState** stateOut) {
  *stateOut = nullptr;
  ob_this* session = FN_WndGetTaskContextEx(window);
  FnTaskState* state = session ? kvvm::fn::task_state(session) : nullptr;
  if (!state) return nullptr;
  *stateOut = state;
  if (!state->accessibleService) {
    ISH_AccessibleService* made = nullptr;
    const kvp::HRESULT hr = KV_CreateAccessibleService(&made);
    if (hr < 0 || !made) {
      error_box(state, hr == kvp::E_OUTOFMEMORY ? KV_STR_ACC_MEMORY : KV_STR_ACC_SERVICE);
      return nullptr;
    }
    state->accessibleService = made;
  }
  return static_cast<ISH_AccessibleService*>(state->accessibleService);
}

std::int32_t rowpane_setting() {
  std::int32_t v = g_rowpaneSetting.load(std::memory_order_acquire);
  if (v != -1) return v;
  char16_t text[2] = {};
  OS_UtilGetProfStr(u"Row Pane", u"ACCESSIBILITY", u"1", text, 2);
  v = (text[0] >= u'0' && text[0] <= u'9') ? text[0] - u'0' : 0;  // _wtoi of at most one character
  g_rowpaneSetting.store(v, std::memory_order_release);
  return v;
}

}  // namespace

namespace kvvm::fn {
void accessible_setting_reset() { g_rowpaneSetting.store(-1, std::memory_order_release); }
}  // namespace kvvm::fn

void FN_AccessibleServiceRelease(FnTaskState* state) {
  if (!state || !state->accessibleService) return;
  static_cast<ISH_AccessibleService*>(state->accessibleService)->Release();
  state->accessibleService = nullptr;
}

extern "C" {

void FN_AccessibleErrorBox(std::uint32_t title, std::uint32_t text) {
  kvp::HMODULE shared = kvp::kernel::module_of(reinterpret_cast<const void*>(&KV_CreateAccessibleService));
  char16_t titleText[251] = {};
  char16_t bodyText[251] = {};
  kvp::res::load_string(shared, title, titleText, 251);
  kvp::res::load_string(shared, text, bodyText, 251);
  kvp::usr::message_box(nullptr, bodyText, titleText, kvp::MB_ICONHAND | kvp::MB_TASKMODAL);
}

std::int32_t FN_CtlGetAccessible(kvp::HWND window, kvp::LPARAM objectId) {
  if (objectId != kvp::OBJID_CLIENT) return 0;
  CTLDATA* record = FN_GetCtlData(window);
  if (!record) return 0;
  FnTaskState* state = nullptr;
  ISH_AccessibleService* service = service_of(window, &state);
  if (!service || record->accessibleMade == 1) return 0;

  kvp::IAccPropServices* services = nullptr;
  const kvp::HRESULT made = kvp::com::co_create_instance(
      kvp::CLSID_AccPropServices, nullptr,
      kvp::CLSCTX_INPROC_SERVER | kvp::CLSCTX_LOCAL_SERVER | kvp::CLSCTX_REMOTE_SERVER, kvp::IID_IAccPropServices,
      reinterpret_cast<void**>(&services));
  if (made < 0 || !services) {
    if (service->GetClientValue() == 0) {
      error_box(state, KV_STR_ACC_PROPSERVICES);
      service->SetClientValue(static_cast<std::uint32_t>(kvp::E_FAIL));
    }
    return 0;
  }

  kvp::IAccPropServer* server = nullptr;
  const kvp::HRESULT hr = service->CreateAccPropServer(reinterpret_cast<std::intptr_t>(services),
                                                       reinterpret_cast<std::intptr_t>(&server));
  if (hr < 0 || !server) {
    if (hr == kvp::E_HANDLE) error_box(state, KV_STR_ACC_LIBRARY);
    else if (hr == kvp::E_POINTER) error_box(state, KV_STR_ACC_PROPSERVER);
    else if (hr == kvp::E_OUTOFMEMORY) error_box(state, KV_STR_ACC_MEMORY);
    if (server) server->Release();
    services->Release();
    return 0;
  }
  const kvp::GUID properties[] = {kvp::PROPID_ACC_NAME, kvp::PROPID_ACC_DESCRIPTION,
                                  kvp::PROPID_ACC_ROLE, kvp::PROPID_ACC_KEYBOARDSHORTCUT};
  services->SetHwndPropServer(window, static_cast<std::uint32_t>(kvp::OBJID_CLIENT), kvp::CHILDID_SELF, properties,
                              4, server, kvp::ANNO_THIS);
  server->Release();
  services->Release();
  record->accessibleMade = 1;
  return 0;
}

kvp::LRESULT FN_RowpaneGetAccessible(kvp::HWND window, kvp::WPARAM wParam, kvp::LPARAM, std::int32_t child) {
  if (rowpane_setting() == 0) return 0;
  FnTaskState* state = nullptr;
  ISH_AccessibleService* service = service_of(window, &state);
  if (!service) return 0;
  CTLDATA* record = FN_GetCtlData(window);
  if (!record || record->classId != FN_CLASS_ROWPANE) return 0;

  auto* held = static_cast<kvp::IUnknown*>(record->accessible);
  const kvp::HRESULT hr = service->CreateRowpaneAccessible(window, &held);
  record->accessible = held;
  if (hr < 0 || !held) {
    if (hr == kvp::E_HANDLE) error_box(state, KV_STR_ACC_LIBRARY);
    else if (hr == kvp::E_POINTER) error_box(state, KV_STR_ACC_ROWPANE);
    else if (hr == kvp::E_OUTOFMEMORY) error_box(state, KV_STR_ACC_MEMORY);
    return 0;
  }
  if (child == 0) return KV_LresultFromObject(kvp::IID_IAccessible, wParam, held);

  IKV_RP_Accessible* rowpane = nullptr;
  if (held->QueryInterface(IID_IKV_RP_Accessible, reinterpret_cast<void**>(&rowpane)) != kvp::S_OK || !rowpane)
    return 0;
  kvp::IAccessible* focused = nullptr;
  const kvp::HRESULT got = rowpane->GetFocusChild(&focused);
  rowpane->Release();
  if (got != kvp::S_OK || !focused) return 0;
  // The child is the object's (no reference of ours).
  return KV_LresultFromObject(kvp::IID_IAccessible, wParam, focused);
}

}  // extern "C"
