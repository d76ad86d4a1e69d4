#include "engine/data/update/rpwsupdater.h"

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "engine/data/retrieve/rpdataservices.h"
#include "engine/data/retrieve/rpfetch.h"
#include "engine/data/retrieve/rpwebservice.h"
#include "engine/data/update/rpargument.h"
#include "engine/data/update/rpsqlupdater.h"
#include "engine/definition/objects/rpgobvalues.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/expr/rpattr.h"
#include "platform/com/runtime.h"

namespace {

// The runtime's method objects by operation.
constexpr std::int32_t kKindOf[3] = {3, 1, 2};  // delete, insert, update
constexpr const char16_t* kOperationText[3] = {u"Delete", u"Insert", u"Update"};

bool has_definition(const RPMethod* m) {
  return m && m->type == RP_METHOD_WS && m->webService && m->webService->methodDefinition &&
         m->webService->methodDefinition[0];
}

// A whole number (NaN: 0) as an integer of type T; beyond T's range the
// nearest value T holds, where the conversion has no defined result.
template <class T>
T saturated(double v) {
  if (std::isnan(v)) return 0;
  if (v <= static_cast<double>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
  if (v >= static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
  return static_cast<T>(v);
}

}  // namespace

RPWebServiceUpdater::RPWebServiceUpdater(RPInstance* r, RPDataTable* t, RPWSRuntime* runtime)
    : r_(r), t_(t), runtime_(runtime) {}

std::int32_t RPWebServiceUpdater::Run(std::int32_t keepFlags) {
  inserted = updated = deleted = 0;
  written_.clear();
  if (RPDataBuffer* d = t_->deleteBuffer; d && d->rowCount > 0 && DeletePass(d) != 0) return -17;
  if (WritePass(t_->primaryBuffer) != 0) return -17;
  if (RPDataBuffer* f = t_->filterBuffer; f && f->rowCount > 0 && WritePass(f) != 0) return -17;
  if (!keepFlags && !rpDataServices().ResetUpdate(r_)) tblResetUpdate(r_);
  RPNotifyArgs end;
  end.word[1] = inserted;
  end.word[2] = updated;
  end.word[3] = deleted;
  rpNotifyOwner(r_, RP_NOTIFY_UPDATE_END, &end);
  if (rpInstanceLost(r_)) return -1;  // the driver leaves the report alone
  return 0;
}

std::int32_t RPWebServiceUpdater::DeletePass(RPDataBuffer* b) {
  const RPMethod* m = t_->methods ? t_->methods->method[RP_METHOD_DELETE] : nullptr;
  if (!m || m->type != RP_METHOD_WS) return 0;
  RPWSEngine* e = nullptr;
  bool prepared = false;
  for (std::int32_t i = 0; b && i < b->rowCount; ++i) {
    if (b->IsNew(i)) continue;  // never reached the service
    if (!prepared) {
      bool failed = false;
      e = PrepareMethod(kKindOf[RP_METHOD_DELETE], m, b, &failed);
      if (failed) return -17;
      prepared = true;
    }
    if (!e) return 0;  // no method object: nothing is deleted
    if (const std::int32_t result = DeleteRow(b, i, e); result != 0) {
      Report(u"Delete", i + 1, b, m->webService, e);
      return result;
    }
    ++deleted;
    MarkWritten(b, i);
  }
  return 0;
}

std::int32_t RPWebServiceUpdater::WritePass(RPDataBuffer* b) {
  const RPMethod* methods[3] = {};
  for (int op = 0; t_->methods && op < 3; ++op) methods[op] = t_->methods->method[op];
  RPWSEngine* engines[3] = {};
  bool prepared[3] = {};
  for (std::int32_t i = 0; b && i < b->rowCount; ++i) {
    std::int32_t op;
    if (b->IsNew(i)) {
      op = RP_METHOD_INSERT;  // sent whether or not it was changed
    } else if (b->IsModified(i)) {
      op = RP_METHOD_UPDATE;
    } else {
      continue;
    }
    if (!has_definition(methods[op])) continue;
    if (!prepared[op]) {
      bool failed = false;
      engines[op] = PrepareMethod(kKindOf[op], methods[op], b, &failed);
      if (failed) return -17;
      prepared[op] = true;
    }
    if (!engines[op]) continue;
    const std::int32_t result = CallRow(op, b, i, engines[op]);
    if (result != 0) {
      Report(kOperationText[op], i + 1, b, methods[op]->webService, engines[op]);
      return result;
    }
    ++(op == RP_METHOD_INSERT ? inserted : updated);
    MarkWritten(b, i);
  }
  return 0;
}

RPWSEngine* RPWebServiceUpdater::PrepareMethod(std::int32_t kind, const RPMethod* m, RPDataBuffer* b, bool* failed) {
  *failed = false;
  RPWSEngine* e = runtime_ ? runtime_->GetEngine(kind) : nullptr;
  if (!e) return nullptr;
  const RPWebService* ws = m ? m->webService : nullptr;
  std::int32_t result = ws ? e->Connect(ws) : -1;
  if (result == 0) result = e->SetMethod(ws->methodDefinition);
  if (result == 0) {
    if (const RPWSEngine* retrieval = runtime_->GetEngine(0)) e->CopySettings(*retrieval);
    result = e->ApplyConnection();
  }
  if (result == 0) return e;
  Report(u"Connect", 0, b, ws ? ws : t_->webService, e);
  *failed = true;
  return nullptr;
}

std::int32_t RPWebServiceUpdater::CallRow(std::int32_t op, RPDataBuffer* b, std::int32_t row, RPWSEngine* e) {
  const RPMethod* m = t_->methods ? t_->methods->method[op] : nullptr;
  if (!e || !m) return 0;
  SetParameters(m, b, row, e);
  const std::int32_t result = e->Invoke();
  if (result != 0) return result;
  CopyResults(m, b, row, e);
  return 0;
}

std::int32_t RPWebServiceUpdater::DeleteRow(RPDataBuffer* b, std::int32_t row, RPWSEngine* e) {
  return CallRow(RP_METHOD_DELETE, b, row, e);
}
std::int32_t RPWebServiceUpdater::InsertRow(RPDataBuffer* b, std::int32_t row, RPWSEngine* e) {
  return CallRow(RP_METHOD_INSERT, b, row, e);
}
std::int32_t RPWebServiceUpdater::UpdateRow(RPDataBuffer* b, std::int32_t row, RPWSEngine* e) {
  return CallRow(RP_METHOD_UPDATE, b, row, e);
}

void RPWebServiceUpdater::SetParameters(const RPMethod* m, RPDataBuffer* b, std::int32_t row, RPWSEngine* e) {
  const RPArgMappingList* args = m->arguments;
  const char16_t* inputs = m->webService ? m->webService->inputParms : nullptr;
  for (std::uint16_t i = 0; args && i < args->count; ++i) {
    const RPArgMapping& a = args->entries[i];
    if (a.direction == RP_ARG_OUT) continue;
    const std::u16string_view name(a.parameter ? a.parameter : u"");
    const std::int32_t p = rpWSFindParamIndex(name, inputs);
    const std::int32_t type = rpWSFindParamType(name, inputs);
    if (a.kind == RP_ARG_COLUMN) {
      if (!t_->IsValidColumn(a.column)) continue;
      bool copy = false;
      const bool original = a.version == RP_ARG_ORIG && b->HasOriginal(row, a.column);
      void* v = b->GetItemValue(row, a.column, original, &copy);
      if (v) SetParameterFromValue(e, p, t_->columns[a.column].type, type, v);  // a null leaves it unset
      if (copy) b->FreeItemCopy(row, a.column, v);
    } else if (a.kind == RP_ARG_EXPRESSION) {
      SetParameterFromExpression(e, p, type, a.expression, b, row);
    } else if (a.kind == RP_ARG_COMPUTE) {
      if (RPAttrValue* x = rpGobComputeExpression(rpFindComputeField(r_, a.name)))
        SetParameterFromExpression(e, p, type, x, b, row);
    }
  }
}

void RPWebServiceUpdater::SetParameterFromValue(RPWSEngine* e, std::int32_t p, std::uint8_t columnType,
                                                std::int32_t wsType, const void* v) {
  switch (columnType) {
    case RP_TYPE_CHAR: e->Call(RP_WS_SLOT_PARAM_TEXT, p, static_cast<const char16_t*>(v)); break;
    case RP_TYPE_NUMBER: e->Call(RP_WS_SLOT_PARAM_DOUBLE, p, *static_cast<const double*>(v)); break;
    case RP_TYPE_DATETIME:
    case RP_TYPE_DATE:
    case RP_TYPE_TIME:
      e->Call(RP_WS_SLOT_PARAM_DATETIME, p, rpWSDateTimeText(static_cast<const SHTime*>(v)).c_str());
      break;
    case RP_TYPE_DECIMAL: {
      const std::u16string text = rpWSDecimalText(static_cast<const SHDEC*>(v));
      if (wsType == 6) e->Call(RP_WS_SLOT_PARAM_I64, p, rpWSTextToInt64(text));
      else if (wsType == 7) e->Call(RP_WS_SLOT_PARAM_U64, p, rpWSTextToUInt64(text));
      else if (wsType == 13) e->Call(RP_WS_SLOT_PARAM_DECIMAL, p, text.c_str());
      break;
    }
    case RP_TYPE_REAL: e->Call(RP_WS_SLOT_PARAM_FLOAT, p, *static_cast<const float*>(v)); break;
    case RP_TYPE_LONG: {
      const std::int32_t n = *static_cast<const std::int32_t*>(v);
      if (wsType == 1) e->Call(RP_WS_SLOT_PARAM_I8, p, static_cast<std::int8_t>(n));
      else if (wsType == 2) e->Call(RP_WS_SLOT_PARAM_I16, p, static_cast<std::int16_t>(n));
      else if (wsType == 4) e->Call(RP_WS_SLOT_PARAM_I32, p, n);
      else if (wsType == 12) e->Call(RP_WS_SLOT_PARAM_BOOL, p, static_cast<std::uint8_t>(n == 1 ? 1 : 0));
      break;
    }
    case RP_TYPE_ULONG: {
      const std::uint32_t n = *static_cast<const std::uint32_t*>(v);
      if (wsType == 0) e->Call(RP_WS_SLOT_PARAM_U8, p, static_cast<std::uint8_t>(n));
      else if (wsType == 3) e->Call(RP_WS_SLOT_PARAM_U16, p, static_cast<std::uint16_t>(n));
      else if (wsType == 5) e->Call(RP_WS_SLOT_PARAM_U32, p, n);
      break;
    }
    default: break;
  }
}

void RPWebServiceUpdater::SetParameterFromExpression(RPWSEngine* e, std::int32_t p, std::int32_t wsType,
                                                     RPAttrValue* x, RPDataBuffer* b, std::int32_t row) {
  if (!x) return;
  const RPEvaluationRow at(r_, b, row);
  const auto number = [&] { return std::trunc(rpEvalDoubleAttr(r_, x)); };
  const auto text = [&] {
    char16_t* t = rpExprValueText(r_, x);
    std::u16string out(t ? t : u"");
    if (t) kvstg_fee(r_->storage, t);
    return out;
  };
  switch (wsType) {
    // The bytes and unsigned types keep the low bits of the whole number.
    case 0: e->Call(RP_WS_SLOT_PARAM_U8, p, static_cast<std::uint8_t>(saturated<std::int64_t>(number()))); break;
    case 1: e->Call(RP_WS_SLOT_PARAM_I8, p, static_cast<std::int8_t>(saturated<std::int64_t>(number()))); break;
    case 2: e->Call(RP_WS_SLOT_PARAM_I16, p, saturated<std::int16_t>(number())); break;
    case 3: e->Call(RP_WS_SLOT_PARAM_U16, p, static_cast<std::uint16_t>(saturated<std::int64_t>(number()))); break;
    case 4: e->Call(RP_WS_SLOT_PARAM_I32, p, saturated<std::int32_t>(number())); break;
    case 5: e->Call(RP_WS_SLOT_PARAM_U32, p, static_cast<std::uint32_t>(saturated<std::int64_t>(number()))); break;
    case 6: e->Call(RP_WS_SLOT_PARAM_I64, p, rpWSTextToInt64(text())); break;
    case 7: e->Call(RP_WS_SLOT_PARAM_U64, p, rpWSTextToUInt64(text())); break;
    case 8: e->Call(RP_WS_SLOT_PARAM_FLOAT, p, static_cast<float>(rpEvalDoubleAttr(r_, x))); break;
    case 9: e->Call(RP_WS_SLOT_PARAM_DOUBLE, p, rpEvalDoubleAttr(r_, x)); break;
    case 10:
    case 11: e->Call(RP_WS_SLOT_PARAM_TEXT, p, rpEvalStringAttr(r_, x)); break;
    case 12: e->Call(RP_WS_SLOT_PARAM_BOOL, p, static_cast<std::uint8_t>(rpEvalDoubleAttr(r_, x) == 1.0 ? 1 : 0)); break;
    case 13: e->Call(RP_WS_SLOT_PARAM_DECIMAL, p, text().c_str()); break;
    case 15: {
      SHTime t{};
      rpEvalDateTimeAttr(&t, r_, x);
      e->Call(RP_WS_SLOT_PARAM_DATETIME, p, rpWSDateTimeText(&t).c_str());
      break;
    }
    default: break;
  }
}

void RPWebServiceUpdater::CopyResults(const RPMethod* m, RPDataBuffer* b, std::int32_t row, RPWSEngine* e) {
  const RPArgMappingList* args = m->arguments;
  const char16_t* inputs = m->webService ? m->webService->inputParms : nullptr;
  for (std::uint16_t i = 0; args && i < args->count; ++i) {
    const RPArgMapping& a = args->entries[i];
    if (a.kind != RP_ARG_COLUMN || (a.direction != RP_ARG_OUT && a.direction != RP_ARG_INOUT) ||
        !t_->IsValidColumn(a.column))
      continue;
    const std::int32_t p = rpWSFindParamIndex(a.parameter ? a.parameter : u"", inputs);
    kvp::Variant value{};
    e->Call(RP_WS_SLOT_PARAM_VALUE, &value, p);
    void* item = rpWSVariantToItem(r_, &value, t_->columns[a.column].type);
    kvp::com::variant_clear(&value);
    // The row's status stays as it is.
    b->FreeItem(row, a.column);
    b->StoreItem(row, a.column, item);
    b->BumpChangeCount(row);
  }
}

void RPWebServiceUpdater::MarkWritten(RPDataBuffer* b, std::int32_t row) {
  b->SetWritten(row, true);
  written_.emplace_back(b, b->Row(row));
}

void RPWebServiceUpdater::SettleWritten() {
  for (const auto& [b, row] : written_) {
    std::int32_t i = 0;
    while (i < b->rowCount && b->Row(i) != row) ++i;
    if (i == b->rowCount) continue;
    b->FreeOriginals(i);
    if (b != t_->deleteBuffer) {
      b->Header(i)->status = RP_ROW_WRITTEN;
      continue;
    }
    // Deleted at the service: the row leaves the delete buffer.
    for (std::int32_t c = 1; c < t_->columnCount; ++c) b->FreeItem(i, c);
    t_->FreeRowData(row);
    kvstg_fee(r_->storage, row);
    b->RemoveRowAt(i);
  }
  written_.clear();
}

void RPWebServiceUpdater::Report(const char16_t* operation, std::int32_t row, RPDataBuffer* b,
                                 const RPWebService* service, const RPWSEngine* e) {
  SettleWritten();
  rpNotifyWsError(r_, operation, row, service, e ? e->lastError.c_str() : u"", b ? b->Name() : nullptr);
  rpInstanceLost(r_);  // remembered for the driver, which then leaves the report alone
}

std::int32_t rpWSUpdate(RPInstance* r, std::int32_t keepFlags) {
  RPDataTable* t = r ? r->dataTable : nullptr;
  if (!t) return -17;
  // A table that retrieves otherwise gets a runtime for this update.
  std::unique_ptr<RPWSRuntime> own;
  RPWSRuntime* runtime = rpWSTableRuntime(r);
  if (!runtime) {
    own = std::make_unique<RPWSRuntime>(r);
    runtime = own.get();
  }
  for (std::int32_t kind : {2, 1, 3}) {
    RPWSEngine* e = runtime->GetEngine(kind);
    if (!e) e = runtime->NewEngine(kind);
    if (e) e->EnsureEngine();  // a failure shows when the method is prepared
  }
  RPWebServiceUpdater updater(r, t, runtime);
  return updater.Run(keepFlags);
}
