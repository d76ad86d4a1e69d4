// The built-ins of adoresultset: a result set over an ADO recordset that an
// OLEObject automates, and back. They reach the bridge (kvoleado.cpp) by
// weak reference; without it every one answers -1.
#include "vm/ole/auto/kvoleado.h"
#include "vm/objmgr/obobjloc.h"
#include "vm/objmgr/objapi.h"
#include "vm/sysfunc/fnsysfunc.h"
#include "vm/values/otargs.h"

extern "C" {
KVVM_API __attribute__((weak)) IKV_ADOResultSet* KVADO_NewRecordsetSink(kvp::IUnknown*);
KVVM_API __attribute__((weak)) kvp::IDispatch* KVADO_OleObjectDispatch(ob_this*, OB_OBJECT*);
KVVM_API __attribute__((weak)) std::int32_t KVADO_AttachToOleObject(ob_this*, OB_OBJECT*, kvp::IDispatch*);
}

namespace {

using namespace kvvm::sysfunc;

constexpr std::uint32_t kHandleField = 1;

OB_OBJECT* receiver(ob_this* s) { return static_cast<OB_OBJECT*>(s->currentInstance); }

// The next argument as an object, null for an empty reference.
OB_OBJECT* object_arg(ob_this* s) {
  void* o = nullptr;
  std::int32_t null = 0;
  ot_get_obinstarg(s, &o, &null);
  return null ? nullptr : static_cast<OB_OBJECT*>(o);
}

// The result set object's own result set (no reference added), or null.
IKV_ResultSet* held(ob_this* s, OB_OBJECT* o) {
  return o ? static_cast<IKV_ResultSet*>(ob_get_ptr_field(s, o, kHandleField)) : nullptr;
}

// The object keeps the new result set (its one reference) in place of the
// one it held, which it releases. The record is emptied in place first: a
// field write would free the old pointer as the field's own data.
void keep(ob_this* s, OB_OBJECT* o, IKV_ResultSet* set) {
  if (IKV_ResultSet* old = held(s, o)) {
    if (OT_DATA_NODE* place = ob_instance_lv(s, o, kHandleField)) *place = OT_DATA_NODE{0, 0x0C01, 0};
    old->Release();
  }
  ob_set_ptr_field(s, o, kHandleField, set);
}

IKV_ADOResultSet* new_sink() { return KVADO_NewRecordsetSink ? KVADO_NewRecordsetSink(nullptr) : nullptr; }

}  // namespace

extern "C" {

std::int32_t KVADO_SetRecordSet(ob_this* s, std::uint32_t) {
  OB_OBJECT* recordset = object_arg(s);
  OB_OBJECT* self = receiver(s);
  if (!self) return 0;
  if (!recordset) return int_result(s, -1);
  IKV_ADOResultSet* sink = new_sink();
  if (!sink) return int_result(s, -1);
  keep(s, self, sink);
  kvp::IDispatch* dispatch = KVADO_OleObjectDispatch ? KVADO_OleObjectDispatch(s, recordset) : nullptr;
  if (!dispatch || kvp::FAILED(sink->SetRecordset(dispatch))) return int_result(s, -1);
  return int_result(s, 1);
}

std::int32_t KVADO_GetRecordSet(ob_this* s, std::uint32_t) {
  const Variable v = variable_arg(s);
  OB_OBJECT* self = receiver(s);
  if (!self) return 0;
  const bool holdsObject = v.record && !ot_is_null(v.record) && v.record->value;
  OB_OBJECT* target = holdsObject ? reinterpret_cast<OB_OBJECT*>(v.record->value) : nullptr;
  IKV_ADOResultSet* ado = nullptr;
  if (IKV_ResultSet* set = held(s, self))
    set->QueryInterface(IID_IKV_ADOResultSet, reinterpret_cast<void**>(&ado));
  kvp::IDispatch* recordset = nullptr;
  if (ado) {
    ado->GetRecordsetDispatch(&recordset);
    ado->Release();
  }
  std::int32_t result = -1;
  if (target && recordset && KVADO_AttachToOleObject && KVADO_AttachToOleObject(s, target, recordset) == 0) result = 1;
  if (recordset) recordset->Release();
  return int_result(s, result);
}

std::int32_t KVADO_SetResultSet(ob_this* s, std::uint32_t) {
  OB_OBJECT* source = object_arg(s);
  OB_OBJECT* self = receiver(s);
  if (!self) return 0;
  if (!source) return int_result(s, -1);
  IKV_ADOResultSet* sink = new_sink();
  if (!sink) return int_result(s, -1);
  const kvp::HRESULT hr = sink->Reserved12(held(s, source));
  keep(s, self, sink);
  return int_result(s, kvp::SUCCEEDED(hr) ? 1 : -1);
}

}  // extern "C"
