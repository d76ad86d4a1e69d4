// The OLE container as the engine's second build has it: no virtual
// machine, so no window layer, object manager or scripts. Nothing asked of
// them is done, and each answer says so: no runtime, no reference of a
// script object, no field, no script event and no dispatcher.
#include "vm/interp/rtcall.h"
#include "vm/ole/auto/kvoledisp.h"
#include "vm/ole/kvroihost.h"
#include "vm/ole/site/kvroicontrol.h"
#include "vm/ole/site/kvroievents.h"

namespace kvvm::ole::host {

kvp::HMODULE module() { return nullptr; }
ob_this* create_runtime(kvp::HMODULE, kvstg_context*, std::int32_t) { return nullptr; }
void destroy_runtime(ob_this*) {}
void count_layer_start(ob_this*) {}

bool hold_object(ob_this*, OB_OBJECT*, OB_OBJECT**) { return false; }
void let_go_object(ob_this*, OB_OBJECT** slot) {
  if (slot) *slot = nullptr;
}
kvp::HWND object_window(ob_this*, OB_OBJECT*) { return nullptr; }
const char16_t* object_class_name(ob_this*, OB_OBJECT*) { return nullptr; }
bool object_long_field(ob_this*, OB_OBJECT*, std::int32_t, std::int32_t*) { return false; }
bool set_object_long_field(ob_this*, OB_OBJECT*, std::int32_t, std::int32_t) { return false; }

}  // namespace kvvm::ole::host

namespace kvvm::ole {

namespace {
std::uint16_t d_find_event(ob_this*, OB_OBJECT*, const char16_t*, const ScriptParam*, std::uint32_t) {
  return kNoRoutine;
}
bool d_describe(ob_this*, OB_OBJECT*, std::uint16_t, std::vector<ScriptParam>*) { return false; }
std::uint32_t d_run(ob_this*, OB_OBJECT*, std::uint16_t, OT_DATA_NODE*, std::uint32_t, kvp::Variant*) {
  return RT_CALL_NOTHING;
}
}  // namespace

const ControlScripts& default_control_scripts() {
  static const ControlScripts table{KV_OLE_CONTROL_SCRIPTS(KV_SEAM_DEFAULT)};
  return table;
}

bool event_param_type(const kvp::TYPEDESC&, ScriptParam*) { return false; }

}  // namespace kvvm::ole

// A control's events and notifications have no script to reach: the event
// is not handled and a change is not refused.
kvp::HRESULT KVROICONTROL::FireEvent(kvp::DISPID, kvp::DISPPARAMS*, kvp::Variant*, kvp::EXCEPINFO*) {
  return kvp::DISP_E_MEMBERNOTFOUND;
}
kvp::HRESULT KVROICONTROL::FireErrorEvent(kvp::DISPID, kvp::DISPPARAMS*) { return kvp::DISP_E_MEMBERNOTFOUND; }
std::int32_t KVROICONTROL::PropertyChanged(kvp::DISPID) { return 0; }
std::int32_t KVROICONTROL::PropertyRequestEdit(kvp::DISPID) { return 0; }

// No dispatcher can be made for a script object.
std::int32_t KVROICONTROL::CreateDispatcher() { return kvvm::ole::kNoDispatcher; }
std::int32_t KVROICONTROL::UpdateDispatcher() { return kvvm::ole::kNoDispatcher; }
std::int32_t KVROICONTROL::GetDispatchObInst(ob_this*, OB_OBJECT** out) {
  if (out) *out = nullptr;
  return kvvm::ole::kNoDispatcher;
}
void KVROICONTROL::ReleaseDispatcher() {}
void KVROICONTROL::DisconnectDispatcher() {}
