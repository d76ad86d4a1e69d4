/*
 * Implements a function table through which a host opens, uses and closes database connections,
 * each call being passed on to the DBI layer. Connect creates a storage context, logs in and
 * connects within it, and hands out the request block as the handle that the later calls take.
 * Disconnect settles the open work, closes the connection and ends that context, so the block must
 * not be used afterwards. The outcome of a request stays in the block's status, which the Get
 * functions read, while the return values mostly tell whether the arguments could be used. The
 * object itself holds no connection state.
 */
#include "engine/hostbuild/rptransfuncs.h"

#include <cstring>

#include "base/heap/kvheap.h"
#include "base/memory/kvstg.h"

namespace {

const char16_t* text_or_empty(const char16_t* text) { return text ? text : u""; }

// Copies a text into a buffer of `capacity` units, cut and terminated.
void copy_cut(char16_t* to, std::size_t capacity, const char16_t* from) {
  // One unit is kept for the terminator, which is written even for a null source, so capacity must
  // be at least 1. With capacity 4, "abcdef" becomes "abc" and its terminator.
  std::size_t n = 0;
  if (from)
    while (n + 1 < capacity && from[n]) {
      to[n] = from[n];
      ++n;
    }
  to[n] = u'\0';
}

void clear_status(RPTransactionInfo* info) {
  info->dbCode = 0;
  info->sqlCode = 0;
  info->status3 = 0;
  info->message[0] = u'\0';
  info->returnData[0] = u'\0';
}

// The block's result code, SQL code and message, as a failed request left them.
void copy_status(RPTransactionInfo* info, const KvDbRequest* block) {
  info->dbCode = block->status;
  info->sqlCode = block->sqlCode;
  info->status3 = 0;
  copy_cut(info->message, KVDB_MESSAGE_SIZE, block->message);
}

std::int32_t Destroy(IRP_TransactionFunctions* self) {
  if (self) KvHeap_free(self);
  return 1;
}

// Returning 1 does not mean connected: 0 is kept for a null info, and a failed attempt is seen by
// the null block. When no context or no request could be made, dbCode stays 0 as well, so the
// block is what to test.
std::int32_t Connect(IRP_TransactionFunctions*, RPTransactionInfo* info, KvDbRequest** out) {
  if (out) *out = nullptr;
  if (!info) return 0;
  clear_status(info);
  kvstg_context* context = kvstg_begin(0);
  if (!context) return 1;
  KvDbRequest* request = nullptr;
  DBI_LogIn(context, text_or_empty(info->dbms), text_or_empty(info->servername), text_or_empty(info->logid),
            text_or_empty(info->logpass), text_or_empty(info->dbparm), 0, &request);
  if (!request) {
    kvstg_end(context);
    return 1;
  }
  if (request->status != KVDB_OK) {
    // The message lives in the block, so it is copied before the block is terminated. The context
    // is ended last.
    copy_status(info, request);
    DBI_TerminateSQL(request);
    kvstg_end(context);
    return 1;
  }
  DBI_Connect(request, text_or_empty(info->database), text_or_empty(info->userid), text_or_empty(info->dbpass),
              text_or_empty(info->lock));
  if (request->status != KVDB_OK) {
    copy_status(info, request);
    // The native handle tells how far the connect came: with one there is a connection to close,
    // without one only the log-in has to be undone.
    if (request->nativeHandle) {
      DBI_Disconnect(request);
    } else {
      DBI_TerminateSQL(request);
    }
    kvstg_end(context);
    return 1;
  }
  request->opCode = KVDB_REQ_FILL_USER;
  DBI_AttrInfo(request);
  copy_cut(info->returnData, RP_TRANS_RETURN_DATA_SIZE, request->returnData);
  if (out) {
    *out = request;
  } else {
    // Nowhere to hand the connection: it is closed rather than lost.
    DBI_Disconnect(request);
    kvstg_end(context);
  }
  return 1;
}

std::int32_t Disconnect(IRP_TransactionFunctions*, KvDbRequest* block, RPTransactionInfo* info) {
  if (info) clear_status(info);
  if (!block) return 0;
  // Read now because the block is not to be touched after DBI_Disconnect, yet the context has to
  // be ended after it.
  kvstg_context* context = block->storage;
  // With componentOutcome set, the transaction's outcome is decided elsewhere and neither a commit
  // nor a rollback is sent.
  if (!block->componentOutcome) {
    if (block->commitOnDisconnect) {
      DBI_Commit(block);
    } else {
      DBI_RollBack(block);
    }
    if (block->status != KVDB_OK) {
      // The host learns why its last work was not kept before the block goes.
      if (info) copy_status(info, block);
      // Passes the failed status to the router as the argument of the usability request, then
      // clears it again. The status was copied to info first, since this request runs on the same
      // block.
      block->errorCodeArg = block->status;
      block->opCode = KVDB_REQ_CONN_USABLE;
      if (block->router) block->router(block);
      block->errorCodeArg = 0;
    }
  }
  DBI_SQLCacheStatistics(block, 1);
  // The last point at which the block's return data can be read, as the next call gives the block
  // up.
  if (info) copy_cut(info->returnData, RP_TRANS_RETURN_DATA_SIZE, block->returnData);
  DBI_Disconnect(block);
  kvstg_end(context);
  return 1;
}

std::int32_t Commit(IRP_TransactionFunctions*, KvDbRequest* block) {
  if (!block) return 0;
  DBI_Commit(block);
  return 1;
}

std::int32_t Rollback(IRP_TransactionFunctions*, KvDbRequest* block) {
  if (!block) return 0;
  DBI_RollBack(block);
  return 1;
}

std::int32_t StartTransaction(IRP_TransactionFunctions*, KvDbRequest* block) {
  if (!block) return 0;
  DBI_StartTran(block);
  return 1;
}

std::int32_t AttrInfo(IRP_TransactionFunctions*, KvDbRequest* block, std::int32_t argument) {
  if (!block) return 0;
  // The request code and argument belong to whatever the block was doing, so they are saved and
  // put back around this request.
  const std::int32_t opCode = block->opCode;
  const std::int32_t attr = block->attrArgument;
  block->attrArgument = argument;
  block->opCode = KVDB_REQ_ATTRIBUTE;
  DBI_AttrInfo(block);
  block->opCode = opCode;
  block->attrArgument = attr;
  return 1;
}

std::int32_t GetDBHandle(IRP_TransactionFunctions*, KvDbRequest* block, std::int16_t kind, void** out) {
  if (out) *out = nullptr;
  if (!block || !out) return 0;
  void* handle = nullptr;
  DBI_DBHandle(block, kind, &handle);
  *out = handle;
  return 1;
}

std::int32_t FreeBlock(IRP_TransactionFunctions*, KvDbRequest* block, void* memory) {
  // Null memory is tested before the block, so freeing nothing succeeds even without a connection.
  if (!memory) return 1;
  if (!block) return 0;
  kvstg_fee(block->storage, memory);
  return 1;
}

std::int32_t GetErrorCode(IRP_TransactionFunctions*, KvDbRequest* block, std::int32_t* out) {
  if (!block || !out) return 0;
  *out = block->status;
  // Asking for the code also has an effect: after a failure it zeroes the block's answer.
  if (block->status != KVDB_OK) block->answer = 0;
  return 1;
}

std::int32_t GetSQLCode(IRP_TransactionFunctions*, KvDbRequest* block, std::int32_t* out) {
  if (out) *out = 0;
  if (!block || !out) return 0;
  if (block->status == KVDB_OK) *out = block->sqlCode;
  return 1;
}

std::int32_t GetConnected(IRP_TransactionFunctions*, KvDbRequest* block, void** out) {
  if (out) *out = nullptr;
  if (!block || !out) return 0;
  if (block->status == KVDB_OK) *out = block;
  return 1;
}

std::int32_t GetRowCount(IRP_TransactionFunctions*, KvDbRequest* block, std::int32_t* out) {
  if (out) *out = 0;
  if (!block || !out) return 0;
  if (block->status == KVDB_OK) DBI_Rows(block, out);
  return 1;
}

std::int32_t GetReturnData(IRP_TransactionFunctions*, KvDbRequest* block, const char16_t** out) {
  if (out) *out = nullptr;
  if (!block || !out) return 0;
  *out = block->returnData;
  return 1;
}

// The entries are matched to the slots by position. Commit, Rollback and StartTransaction share a
// signature, so swapping them would still compile.
constexpr IRP_TransactionFunctionsVtbl kTable = {
    Destroy,     Connect,   Disconnect,   Commit,     Rollback,     StartTransaction, AttrInfo,
    GetDBHandle, FreeBlock, GetErrorCode, GetSQLCode, GetConnected, GetRowCount,      GetReturnData,
};

}  // namespace

KVPANE_EXTERN_C std::int32_t RP_CreateTransactionFunctions(IRP_TransactionFunctions** out) {
  if (!out) return 0;
  // Comes from the same heap that Destroy frees to; the two must change together.
  auto* object = static_cast<IRP_TransactionFunctions*>(KvHeap_malloc(sizeof(IRP_TransactionFunctions)));
  *out = object;
  if (!object) return 0;
  object->vtbl = &kTable;
  return 1;
}
