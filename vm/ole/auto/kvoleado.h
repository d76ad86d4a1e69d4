#pragma once
// Result sets and ADO recordsets: a result set that reads an ADO recordset
// through its automation interface, and a new disconnected recordset built
// from any result set (through the RDS data factory), for the adoresultset
// script class and for result sets passed to automation calls.
#include <cstdint>

#include "base/contracts/resultset.h"
#include "platform/com/dispatch.h"
#include "vm/export.h"

struct ob_this;
class OB_OBJECT;

inline constexpr kvp::IID IID_IKV_ADOResultSet = {0x1304CC7C, 0x3E8A, 0x11D2,
                                                  {0x97, 0xE3, 0x00, 0x60, 0xB0, 0x1B, 0x83, 0xCF}};

// The recordset side of a result set over an ADO recordset. Its CopyFrom
// (the result set's slot 13, Reserved12) takes an IKV_ResultSet and builds
// the new recordset from it.
class IKV_ADOResultSet : public IKV_ResultSet {
 public:
  // The recordset into *inout with a reference added, what *inout held
  // released (nothing happens when it is the same recordset).
  virtual kvp::HRESULT GetRecordset(kvp::IDispatch** inout) = 0;
  // Keeps the object's IDispatch as the recordset (null for none).
  virtual kvp::HRESULT SetRecordset(kvp::IUnknown* recordset) = 0;
  // The recordset's IDispatch with a reference added.
  virtual kvp::HRESULT GetRecordsetDispatch(kvp::IDispatch** out) = 0;

 protected:
  ~IKV_ADOResultSet() = default;
};

namespace kvvm::ole {

// ADO's field types by number, and the script's simple types of result sets.
std::uint16_t simple_type_of_ado(std::int32_t adoType);
std::int32_t ado_type_of_simple(std::uint16_t simpleType);
// Automation dates (days from 1899-12-30, the fraction the time of day also
// before that day) and Modified Julian Days.
double mjd_of_automation_date(double date);
double automation_date_of_mjd(double mjd);

}  // namespace kvvm::ole

extern "C" {

// A new sink with one reference over the recordset (null: none yet).
KVVM_API IKV_ADOResultSet* KVADO_NewRecordsetSink(kvp::IUnknown* recordset);
// A new disconnected recordset holding a copy of the result set: its
// IDispatch with the caller's reference, or the failing call's status.
KVVM_API kvp::HRESULT KVADO_RecordsetFromResultSet(IKV_ResultSet* set, kvp::IDispatch** out);
// A new ResultSet object of the session over the recordset (for hosts).
KVVM_API OB_OBJECT* KVADO_CreateResultSetFromDISPATCH(ob_this* session, kvp::IDispatch* recordset);
// The IDispatch an OLEObject automates (no reference added), and attaching
// one to its dispatcher: 0 or a status.
KVVM_API kvp::IDispatch* KVADO_OleObjectDispatch(ob_this* session, OB_OBJECT* object);
KVVM_API std::int32_t KVADO_AttachToOleObject(ob_this* session, OB_OBJECT* object, kvp::IDispatch* dispatch);

// The built-ins of adoresultset: setrecordset(oleobject),
// getrecordset(ref oleobject), setresultset(resultset); each an integer,
// 1 or -1.
KVVM_API std::int32_t KVADO_SetRecordSet(ob_this* s, std::uint32_t argCount);
KVVM_API std::int32_t KVADO_GetRecordSet(ob_this* s, std::uint32_t argCount);
KVVM_API std::int32_t KVADO_SetResultSet(ob_this* s, std::uint32_t argCount);

}  // extern "C"
