// Attribute changes of transaction and pipeline objects: autocommit and
// DBParm reach the open connection, a pipeline's data object loads its
// definition.
#include <algorithm>
#include <string>

#include "base/dbi/dbi.h"
#include "base/services/services.h"
#include "vm/sql/rtdb.h"
#include "vm/window/fnattr.h"
#include "vm/window/fndispatch.h"
#include "vm/window/fnfield.h"
#include "vm/window/fnfldupd.h"
#include "vm/window/fnseams.h"

// The embedded-SQL runtime and the pipeline object, when they are linked.
extern "C" KVVM_API __attribute__((weak)) RTDB_TRANS_ENTRY* rtdb_find_trans_entry(ob_this* s, void* transaction,
                                                                                   std::int32_t report);
extern "C" KVVM_API __attribute__((weak)) std::int32_t rtdb_reset_autocommit(ob_this* s, RTDB_TRANS_ENTRY* entry,
                                                                              std::int32_t autocommit);
extern "C" KVVM_API __attribute__((weak)) std::int32_t FN_PipeLoadDefinition(ob_this* session,
                                                                              OB_OBJECT* pipeline);

using kvvm::fn::Attrs;

namespace {

constexpr std::uint32_t kAutocommit = 13, kDbParm = 14, kDataObject = 3;
constexpr std::int32_t kRequestBindMode = 223;
constexpr std::uint16_t kPipelineClass = 0x4095;

// The connection of a transaction; null (the status attributes set) when
// it is not connected.
RTDB_TRANS_ENTRY* connection(ob_this* s, OB_OBJECT* transaction) {
  if (!rtdb_find_trans_entry) {
    kvvm::fn::missing(s, u"the embedded-SQL runtime (rtdb_find_trans_entry)");
    return nullptr;
  }
  RTDB_TRANS_ENTRY* e = rtdb_find_trans_entry(s, transaction, 1);
  return e && e->request ? e : nullptr;
}

// Inside a transaction of a transaction server.
bool in_server_transaction() {
  KVContextService* server = KV_GetContextService(1);
  return server && server->Which() > 0 && KVROI_TxnServerIsInTxn() == 1;
}

void autocommit(ob_this* s, OB_OBJECT* transaction) {
  const Attrs a(s, transaction);
  const bool on = a.on(kAutocommit);
  RTDB_TRANS_ENTRY* e = connection(s, transaction);
  if (!e) return;
  const bool pooled = kvvm::fn::field_seams().conn_from_server(e->request) != 0;
  if (on && pooled && in_server_transaction()) {
    a.set16(kAutocommit, 0);
    return;
  }
  if (rtdb_reset_autocommit) rtdb_reset_autocommit(s, e, on ? 1 : 0);
}

void db_parm(ob_this* s, OB_OBJECT* transaction) {
  RTDB_TRANS_ENTRY* e = connection(s, transaction);
  if (!e) return;
  const char16_t* text = Attrs(s, transaction).text(kDbParm);
  DBI_NewDBParm(e->request, text ? text : u"");
  std::u16string lower(text ? text : u"");
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; });
  if (lower.find(u"disablebind") == std::u16string::npos) return;
  // The binding style the interface now answers is the one statements use.
  e->request->opCode = kRequestBindMode;
  e->markerStyle = static_cast<std::int32_t>(DBI_AttrInfo(e->request));
}

}  // namespace

void FN_FieldUpdateTransaction(ob_this* s, OB_OBJECT* object, std::uint32_t n) {
  if (!object) return;
  if (kvvm::fn::system_class(s, object) == kPipelineClass) {
    if (n != kDataObject) return;
    if (!FN_PipeLoadDefinition) return kvvm::fn::missing(s, u"the pipeline definition load (FN_PipeLoadDefinition)");
    FN_PipeLoadDefinition(s, object);
    return;
  }
  if (n == kAutocommit) {
    autocommit(s, object);
  } else if (n == kDbParm) {
    db_parm(s, object);
  }
}
