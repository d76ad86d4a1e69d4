#pragma once
// The transaction-function interface of kvpanex: database connections for a
// host without the virtual machine. The host logs in and connects through
// the database interface layer, receives the connection's request block as
// its transaction handle, runs commit, rollback and start of a transaction
// on it, asks about the last request and disconnects.
//
// The interface is a table of operations that take the object first; the
// factory returns 1 and the object, or 0 and null; operation 0 destroys it.
// The object holds nothing but its table: one object serves any number of
// connections, and destroying it leaves them alone.
#include <cstdint>

#include "base/dbi/dbi.h"
#include "engine/export.h"

// Capacity of the info's return-data text in UTF-16 units, its terminator
// included: longer return data is cut.
inline constexpr std::uint32_t RP_TRANS_RETURN_DATA_SIZE = 1024;

// The host's connection record. The nine texts are the log-in and connect
// values (null stands for an empty text); the status fields are written.
struct RPTransactionInfo {
  const char16_t* dbms;        // the vendor, which names the interface library
  const char16_t* database;
  const char16_t* logid;
  const char16_t* logpass;
  const char16_t* servername;
  const char16_t* userid;
  const char16_t* dbpass;
  const char16_t* lock;
  const char16_t* dbparm;      // database parameters
  std::uint8_t reserved;       // not read here
  std::int32_t dbCode;         // the block's result code after a failed connect
  std::int32_t sqlCode;        // and its SQL code (0, 100 or -1)
  std::int32_t status3;        // always 0
  char16_t message[KVDB_MESSAGE_SIZE];
  char16_t returnData[RP_TRANS_RETURN_DATA_SIZE];
};

struct IRP_TransactionFunctions;

// The operations in slot order. `block` is the host's transaction handle;
// every operation but Destroy, Connect and FreeBlock answers 0 for a null
// block and 1 otherwise.
struct IRP_TransactionFunctionsVtbl {
  std::int32_t (*Destroy)(IRP_TransactionFunctions* self);
  std::int32_t (*Connect)(IRP_TransactionFunctions* self, RPTransactionInfo* info, KvDbRequest** block);
  std::int32_t (*Disconnect)(IRP_TransactionFunctions* self, KvDbRequest* block, RPTransactionInfo* info);
  std::int32_t (*Commit)(IRP_TransactionFunctions* self, KvDbRequest* block);
  std::int32_t (*Rollback)(IRP_TransactionFunctions* self, KvDbRequest* block);
  std::int32_t (*StartTransaction)(IRP_TransactionFunctions* self, KvDbRequest* block);
  std::int32_t (*AttrInfo)(IRP_TransactionFunctions* self, KvDbRequest* block, std::int32_t argument);
  std::int32_t (*GetDBHandle)(IRP_TransactionFunctions* self, KvDbRequest* block, std::int16_t kind, void** out);
  std::int32_t (*FreeBlock)(IRP_TransactionFunctions* self, KvDbRequest* block, void* memory);
  std::int32_t (*GetErrorCode)(IRP_TransactionFunctions* self, KvDbRequest* block, std::int32_t* out);
  std::int32_t (*GetSQLCode)(IRP_TransactionFunctions* self, KvDbRequest* block, std::int32_t* out);
  std::int32_t (*GetConnected)(IRP_TransactionFunctions* self, KvDbRequest* block, void** out);
  std::int32_t (*GetRowCount)(IRP_TransactionFunctions* self, KvDbRequest* block, std::int32_t* out);
  std::int32_t (*GetReturnData)(IRP_TransactionFunctions* self, KvDbRequest* block, const char16_t** out);
};

struct IRP_TransactionFunctions {
  const IRP_TransactionFunctionsVtbl* vtbl;
};

// A new object from the shared heap: 1, or 0 with *out null when memory ran out.
KVPANE_EXTERN_C std::int32_t RP_CreateTransactionFunctions(IRP_TransactionFunctions** out);
