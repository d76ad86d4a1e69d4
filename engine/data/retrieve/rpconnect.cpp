#include "engine/data/retrieve/rpconnect.h"

#include <cstring>
#include <string>

#include "base/strings/kvstgstr.h"
#include "engine/data/retrieve/rpdataservices.h"
#include "engine/data/retrieve/rpfetch.h"
#include "engine/definition/rprecords.h"
#include "engine/definition/util/rpmessage.h"
#include "platform/ui/msgbox.h"

namespace {

constexpr std::int32_t kAttrOwnColumns = 275;
constexpr std::size_t kErrorTextUnits = 1024;
constexpr std::int16_t kCrosstabStyle = 4;

KvDbRequest* transaction_of(void** context) {
  return context ? static_cast<KvDbRequest*>(context[RP_CONNECT_TRANSACTION]) : nullptr;
}

std::u16string message_text(RPInstance* r, std::int32_t id, const char16_t* argument) {
  char16_t* text = argument ? rpLoadMessage(r->storage, nullptr, id, argument) : rpLoadMessage(r->storage, nullptr, id);
  std::u16string s = text ? text : u"";
  if (text) kvstg_fee(r->storage, text);
  return s;
}

void set_error_text(RPInstance* r, RPDataTable* t, const std::u16string& text) {
  if (t->lastDbMessage) kvstg_fee(r->storage, t->lastDbMessage);
  t->lastDbMessage = text.empty() ? nullptr : kvstg_strdup(r->storage, text.c_str(), r->pool);
}

// The failure of a connection: the owner's database-error notification,
// the box unless the owner suppresses it, the error cleared afterwards.
void report_failure(RPInstance* r, RPDataTable* t, std::int32_t messageId) {
  const std::u16string dbText = t->lastDbMessage ? t->lastDbMessage : u"";
  const std::u16string text =
      messageId == RP_MSG_CANNOT_CONNECT ? message_text(r, messageId, dbText.c_str()) : message_text(r, messageId, nullptr);
  const std::u16string title = message_text(r, RP_MSG_CONNECT_TITLE, nullptr);
  set_error_text(r, t, text);
  RPNotifyArgs args;
  args.word[1] = t->lastDbError;
  args.message = text;
  const std::int16_t answer = rpNotifyOwner(r, RP_NOTIFY_DB_ERROR, &args);
  if (rpInstanceLost(r)) return;
  if ((answer == 0 || answer == 2) && !(r->optionFlags & RP_OPTION_NOUSERPROMPT)) {
    rpDataServices().MessageBox(r, text.c_str(), r->messageTitle ? r->messageTitle : title.c_str(),
                                kvp::MB_TASKMODAL | kvp::MB_ICONEXCLAMATION | kvp::MB_OK);
    if (rpInstanceLost(r)) return;
  }
  t->lastDbError = 0;
  set_error_text(r, t, u"");
}

bool takes_part(const RPColumnInfo& c) {
  return !c.compute && c.type != RP_TYPE_BLOB && !(c.flags2 & RP_COLUMN_FREE);
}

// Length and interface type of a column's descriptor; false for a type the
// interface is not described with.
bool describe_column(const RPColumnInfo& c, KvDbColumnDesc* d) {
  switch (c.type) {
    case RP_TYPE_CHAR:
      d->length = c.itemLength;  // char(n) keeps n + 1
      d->type = KVDB_TYPE_CHAR;
      if (c.flags1 & RP_COLUMN_BINARYHEX) {
        d->binaryKind = KVDB_BINARY_HEX;
        d->binaryLength = (c.itemLength - 2) / 2;
      }
      return true;
    case RP_TYPE_NUMBER: d->length = 80; d->type = KVDB_TYPE_DOUBLE; return true;
    case RP_TYPE_DATETIME: d->length = 80; d->type = KVDB_TYPE_DATETIME; return true;
    case RP_TYPE_DATE: d->length = 80; d->type = KVDB_TYPE_DATE; return true;
    case RP_TYPE_TIME: d->length = 80; d->type = KVDB_TYPE_TIME; return true;
    case RP_TYPE_TIMESTAMP: d->length = 64; d->type = KVDB_TYPE_TIMESTAMP; return true;
    case RP_TYPE_DECIMAL: d->length = 160; d->type = KVDB_TYPE_DECIMAL; d->scale = c.decimals; return true;
    case RP_TYPE_REAL: d->length = 80; d->type = KVDB_TYPE_REAL; return true;
    case RP_TYPE_LONG: d->length = 80; d->type = KVDB_TYPE_LONG32; return true;
    case RP_TYPE_ULONG: d->length = 80; d->type = KVDB_TYPE_ULONG; return true;
    default: return false;
  }
}

void free_descriptors(shlist* list) {
  if (list) shlist_deleteFree(list);
}

}  // namespace

void** tblConnect(RPInstance* r, void** context) {
  if (!context) return nullptr;
  for (int i = 0; i < RP_CONNECT_WORDS; ++i) context[i] = nullptr;
  RPDataTable* t = r ? r->dataTable : nullptr;
  if (!t || (t->sourceKind != RP_SOURCE_SQL && t->sourceKind != RP_SOURCE_PROCEDURE &&
             t->sourceKind != RP_SOURCE_EXTERNAL))
    return nullptr;
  const RPConnectValues* v = t->tableObject ? &t->tableObject->connectValues : nullptr;
  std::int32_t messageId = RP_MSG_CANNOT_CONNECT;
  if (v && v->HasLogIn()) {
    context[RP_CONNECT_INSTANCE] = r;
    KvDbRequest* block = nullptr;
    DBI_LogIn(r->storage, v->Text(RPConnectValues::Vendor), v->Text(RPConnectValues::Server),
              v->Text(RPConnectValues::LogId), v->Text(RPConnectValues::LogPass), v->Text(RPConnectValues::DbParm), 0,
              &block);
    t->lastDbError = 0;
    if (block && block->status == 0) {
      DBI_Connect(block, v->Text(RPConnectValues::Database), v->Text(RPConnectValues::UserId),
                  v->Text(RPConnectValues::DbPass), nullptr);
    }
    if (block && block->status == 0) {
      context[RP_CONNECT_TRANSACTION] = block;
      return context;
    }
    if (block) {
      t->lastDbError = block->status;
      std::size_t n = 0;
      while (n < kErrorTextUnits && n < KVDB_MESSAGE_SIZE && block->message[n]) ++n;
      const std::u16string text(block->message, n);
      set_error_text(r, t, text);
      if (block->connected) {
        DBI_Disconnect(block);
      } else {
        DBI_TerminateSQL(block);
      }
    } else {
      t->lastDbError = -1;
    }
  } else {
    RPNotifyArgs args;
    rpNotifyOwner(r, RP_NOTIFY_CONNECT_VALUES, &args);
    if (rpInstanceLost(r)) return nullptr;
    if (t->transaction) {
      context[RP_CONNECT_INSTANCE] = r;
      context[RP_CONNECT_TRANSACTION] = t->transaction;
      return context;
    }
    t->lastDbError = -1;
    messageId = RP_MSG_NO_TRANSACTION;
  }
  for (int i = 0; i < RP_CONNECT_WORDS; ++i) context[i] = nullptr;
  report_failure(r, t, messageId);
  return nullptr;
}

std::int32_t tblDisconnect(void** context) {
  if (!context) return 1;
  if (auto* cursor = static_cast<KvDbRequest*>(context[RP_CONNECT_CURSOR])) {
    DBI_Cancel(cursor);
    DBI_Disconnect(cursor);
    context[RP_CONNECT_CURSOR] = nullptr;
  }
  if (KvDbRequest* block = transaction_of(context)) DBI_Disconnect(block);
  context[RP_CONNECT_TRANSACTION] = nullptr;
  return 1;
}

RPConnectionScope::RPConnectionScope(RPInstance* r) {
  RPDataTable* t = r ? r->dataTable : nullptr;
  if (!t) return;
  if (t->transaction) {
    words[RP_CONNECT_INSTANCE] = r;
    words[RP_CONNECT_TRANSACTION] = t->transaction;
  } else {
    own_ = tblConnect(r, words) != nullptr;
  }
}

RPConnectionScope::~RPConnectionScope() {
  if (own_) tblDisconnect(words);
}

std::int32_t tblStartTransaction(void** context) {
  KvDbRequest* b = transaction_of(context);
  if (!b) return 0;
  DBI_StartTran(b);
  return b->status == 0 ? 1 : 0;
}

std::int32_t tblCommit(void** context) {
  KvDbRequest* b = transaction_of(context);
  if (!b) return 0;
  DBI_Commit(b);
  return b->status == 0 ? 1 : 0;
}

std::int32_t tblRollback(void** context) {
  KvDbRequest* b = transaction_of(context);
  if (!b) return 0;
  DBI_RollBack(b);
  return b->status == 0 ? 1 : 0;
}

std::int32_t tblBinaryLiteral(KvDbRequest* block, const char16_t* hex, std::u16string& literal) {
  std::u16string out(std::char_traits<char16_t>::length(hex) + 10, u'\0');
  KvDbLiteralArgs args{hex, out.data(), static_cast<std::int32_t>(out.size())};
  block->opCode = KVDB_REQ_HEX_LITERAL;
  block->input1 = reinterpret_cast<std::intptr_t>(&args);
  block->status = 0;
  DBI_AttrInfo(block);
  block->input1 = 0;
  block->answer = 0;
  literal = out.c_str();
  return block->status;
}

std::int32_t tblExecuteSql(void** context, const char16_t* text) {
  KvDbRequest* b = transaction_of(context);
  if (!b || !text) return 0;
  DBI_Prepare(b, text, 1);
  if (b->status == 0) DBI_Execute(b, 1, nullptr);
  return b->status == 0 ? 1 : 0;
}

shlist* tblDescribeColumns(RPDataTable* t, std::int32_t first, std::int32_t end, kvstg_context* storage,
                           kvstg_pool* pool) {
  if (!t || !storage) return nullptr;
  shlist* list = shlist_new(storage, pool);
  if (!list) return nullptr;
  if (first < 1) first = 1;
  if (end > t->columnCount) end = t->columnCount;
  for (std::int32_t c = first; c < end; ++c) {
    const RPColumnInfo& col = t->columns[c];
    if (!takes_part(col)) continue;
    auto* d = static_cast<KvDbColumnDesc*>(kvstg_alc(storage, sizeof(KvDbColumnDesc), pool));
    if (!d) {
      free_descriptors(list);
      return nullptr;
    }
    std::memset(static_cast<void*>(d), 0, sizeof *d);
    d->indicatorSize = 4;
    const bool known = describe_column(col, d);
    shlist_insert(list, d);
    if (!known) {
      free_descriptors(list);
      return nullptr;
    }
  }
  return list;
}

std::int32_t tblDescribeResult(RPInstance* r, KvDbRequest* block, std::int32_t first, std::int32_t end,
                               std::int32_t useDefinition) {
  if (!block) return -1;
  shlist* columns = nullptr;
  if (r && r->dataTable && r->processing != kCrosstabStyle && useDefinition) {
    block->opCode = kAttrOwnColumns;
    const std::intptr_t own = DBI_AttrInfo(block);
    block->answer = 0;
    if (own) {
      DBI_CleanUpColumnList(block);
      shlist* list = tblDescribeColumns(r->dataTable, first, end, block->storage, block->pool);
      if (list && shlist_get_count(list) > 0) {
        block->columns = list;
        block->status = 0;
        return 0;
      }
      free_descriptors(list);
    }
  }
  DBI_Describe(block, 1, &columns);
  return block->status;
}
