// Dynamic SQL over a staging area: PREPARE and EXECUTE with host values.
#include "vm/sql/rtdbhost.h"
#include "vm/sql/rtdbseams.h"
#include "vm/values/ottools.h"

namespace {

// Fields of class dynamicstagingarea.
constexpr std::uint16_t kStagingText = 1;
constexpr std::uint16_t kStagingCount = 2;
constexpr std::uint16_t kStagingTransaction = 3;

}  // namespace

using namespace kvvm::sql;

extern "C" {

std::int32_t rtdb_prepare(ob_this* s, void* staging, const char16_t* text, void* transaction) {
  if (!staging) {
    seams().raise(s, RTDB_MSG_NULL_OBJECT, nullptr);
    return 1;
  }
  RTDB_TRANS_ENTRY* e = statement_entry(s, transaction);
  if (!e) return 1;
  const char16_t* sql = text ? text : e->defaultText;
  const std::int32_t count = count_placeholders(sql, e->quoteStyle, nullptr);
  seams().set_int(s, staging, kStagingCount, static_cast<std::int16_t>(count));
  seams().set_text(s, staging, kStagingText, sql);
  seams().set_object(s, staging, kStagingTransaction, transaction);
  rtdb_set_sql_status(s, transaction, 0, 0, 0, RTDB_MSG_EMPTY, nullptr);
  return 1;
}

std::int32_t rtdb_executedyn(ob_this* s, std::uint32_t, std::uint32_t count, const OT_DATA_NODE* inputs,
                             void* staging) {
  if (!staging) {
    seams().raise(s, RTDB_MSG_NULL_OBJECT, nullptr);
    return 1;
  }
  void* transaction = seams().get_object(s, staging, kStagingTransaction);
  if (!transaction) {
    seams().raise(s, RTDB_MSG_NOT_PREPARED, nullptr);
    return 1;
  }
  RTDB_TRANS_ENTRY* e = statement_entry(s, transaction);
  if (!e) return 1;
  const std::u16string text = text_field(s, staging, kStagingText);
  char16_t* substituted = nullptr;
  if (count) {
    std::vector<std::uint16_t> positions;
    if (count_placeholders(text.c_str(), e->quoteStyle, &positions) != static_cast<std::int32_t>(count)) {
      rtdb_set_sql_status(s, transaction, KVDB_SQL_ERROR, 0, 0, RTDB_MSG_MISMATCH, text.c_str());
      return 1;
    }
    substituted = rtdb_substitute_host_args(s, e->request, text.c_str(), positions.data(), inputs, count, 0,
                                            e->markerStyle, e);
    if (!substituted) return 1;
  }
  rtdb_exec_sql(s, e->request, nullptr, transaction, substituted ? substituted : text.c_str(), 1, e);
  DBI_Cancel(e->request);
  if (substituted) kvstg_fee(s->storage, substituted);
  return 1;
}

}  // extern "C"
