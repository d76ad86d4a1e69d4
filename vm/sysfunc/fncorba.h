#pragma once
// The CORBA system exceptions of the ORB library's language mapping, the
// wrappers of the ORB and of plain object references, the mapping's
// allocator, the client stub of the transaction service's current, and the
// CORBACurrent script object over them.
//
// Every ORB call's non-zero status is thrown as an exception of these
// classes and caught inside this machine: no exception reaches a script or
// leaves the library.
#include <cstdint>
#include <string>

#include "base/seams/seams.h"
#include "vm/export.h"
#include "vm/sysfunc/fnorb.h"

struct ob_this;
class OB_OBJECT;

// ---- Exceptions ----
class CORBA_Exception {
 public:
  CORBA_Exception() = default;
  CORBA_Exception(const char* name, std::int32_t code) : name_(name ? name : ""), code_(code) {}
  CORBA_Exception(const CORBA_Exception&) = default;
  CORBA_Exception& operator=(const CORBA_Exception&) = default;
  virtual ~CORBA_Exception() = default;
  virtual void _raise() const {}
  const char* name() const { return name_; }
  std::int32_t code() const { return code_; }

 private:
  const char* name_ = "";
  std::int32_t code_ = 0;
};

class CORBA_SystemException : public CORBA_Exception {
 public:
  CORBA_SystemException(const char* name, std::int32_t code) : CORBA_Exception(name, code) {}
  std::int32_t minor() const { return minor_; }
  std::int32_t completed() const { return completed_; }  // 0 yes, 1 no, 2 maybe

 private:
  std::int32_t minor_ = 0;
  std::int32_t completed_ = 1;
};

class CORBA_UserException : public CORBA_Exception {
 public:
  using CORBA_Exception::CORBA_Exception;
};

// One class per system exception: "CORBA::" and its name, the status
// number as the code, minor code 0, completed no.
#define KV_CORBA_SYSTEM_EXCEPTIONS(X)                                                                                \
  X(BAD_CONTEXT, 2) X(BAD_INV_ORDER, 3) X(BAD_PARAM, 4) X(BAD_OPERATION, 5) X(BAD_TYPECODE, 6)                       \
  X(COMM_FAILURE, 7) X(DATA_CONVERSION, 8) X(FREE_MEM, 9) X(IMP_LIMIT, 10) X(INTERNAL, 11) X(INTF_REPOS, 12)         \
  X(INV_FLAG, 13) X(INV_IDENT, 14) X(INV_OBJREF, 15) X(INVALID_TRANSACTION, 16) X(INITIALIZE, 17)                    \
  X(MARSHAL, 18) X(NO_IMPLEMENT, 19) X(NO_MEMORY, 20) X(NO_RESOURCES, 21) X(NO_RESPONSE, 22)                         \
  X(NO_PERMISSION, 23) X(OBJ_ADAPTER, 24) X(OBJECT_NOT_EXIST, 25) X(PERSIST_STORE, 26)                               \
  X(TRANSACTION_REQUIRED, 27) X(TRANSACTION_ROLLEDBACK, 28) X(TRANSIENT, 29) X(UNKNOWN, 30)

#define KV_CORBA_DECLARE(NAME, CODE)                                               \
  class CORBA_##NAME : public CORBA_SystemException {                              \
   public:                                                                         \
    CORBA_##NAME() : CORBA_SystemException("CORBA::" #NAME, CODE) {}               \
    void _raise() const override { throw *this; }                                  \
  };
KV_CORBA_SYSTEM_EXCEPTIONS(KV_CORBA_DECLARE)
#undef KV_CORBA_DECLARE

// The user exceptions of the transaction service's current.
#define KV_COSTX_USER_EXCEPTIONS(X)                                                                                  \
  X(NoTransaction) X(HeuristicRollback) X(HeuristicMixed) X(HeuristicHazard) X(HeuristicCommit) X(InvalidControl)
#define KV_COSTX_DECLARE(NAME)                                                              \
  class CosTransactions_##NAME : public CORBA_UserException {                               \
   public:                                                                                  \
    CosTransactions_##NAME() : CORBA_UserException("CosTransactions::" #NAME, 0) {}         \
    static constexpr const char* kRepositoryId = "IDL:omg.org/CosTransactions/" #NAME ":1.0"; \
  };
KV_COSTX_USER_EXCEPTIONS(KV_COSTX_DECLARE)
#undef KV_COSTX_DECLARE

extern "C" {

// Returns for status 0; throws the system exception of any other status
// (CORBA_UNKNOWN, code 30, for 1 and for 30 and above).
KVVM_API void fnCORBARaiseException(std::int32_t status);

// CORBACurrent (class 0x410B): create and destroy, then methods 23 to 34.
KVVM_API std::int32_t fnCORBACurrentCreate(ob_this* s, std::uint32_t argCount);
KVVM_API std::int32_t fnCORBACurrentDestroy(ob_this* s, std::uint32_t argCount);
// Init(), Init(url) or Init(connection): 0 done; -1 bad argument or failed
// query (the built-in then returns 0 for a bad argument), -2 no server, -3
// no ORB, -4 no "TransactionCurrent", -5 not a transaction current.
KVVM_API std::int32_t fnCORBACurrentInit(ob_this* s, std::uint32_t argCount);
KVVM_API std::int32_t fnCORBACurrentBeginTransaction(ob_this* s, std::uint32_t argCount);
KVVM_API std::int32_t fnCORBACurrentCommitTransaction(ob_this* s, std::uint32_t argCount);
KVVM_API std::int32_t fnCORBACurrentRollbackTransaction(ob_this* s, std::uint32_t argCount);
KVVM_API std::int32_t fnCORBACurrentRollbackOnly(ob_this* s, std::uint32_t argCount);
KVVM_API std::int32_t fnCORBACurrentGetStatus(ob_this* s, std::uint32_t argCount);
KVVM_API std::int32_t fnCORBACurrentGetTransactionName(ob_this* s, std::uint32_t argCount);
KVVM_API std::int32_t fnCORBACurrentSetTimeout(ob_this* s, std::uint32_t argCount);
// The suspended transaction's control as a token of the process-wide table
// (fntoken.h); ResumeTransaction takes back only such a token.
KVVM_API std::int32_t fnCORBACurrentSuspendTransaction(ob_this* s, std::uint32_t argCount);
KVVM_API std::int32_t fnCORBACurrentResumeTransaction(ob_this* s, std::uint32_t argCount);

}  // extern "C"

namespace kvvm::sysfunc {

// Fields of CORBACurrent: the integer before the handle, and the handle (a
// token of the holder of the transaction current, 0 for none).
enum : std::uint32_t { kCorbaReserved = 0, kCorbaHandle = 1 };

// The ORB library's entries, bound by name on first use; null (an ORB call
// then fails with CORBA::INITIALIZE) while the library or an entry is not
// there. A later call tries again.
const OrbEntries* orb_entries();
// Forgets the bound entries and releases the library (for tests).
void unbind_orb();

// A plain object reference of the ORB, deleted with its wrapper.
class CORBA_ObjectRef {
 public:
  explicit CORBA_ObjectRef(void* reference) : ref_(reference) {}
  CORBA_ObjectRef(const CORBA_ObjectRef&) = delete;
  CORBA_ObjectRef& operator=(const CORBA_ObjectRef&) = delete;
  virtual ~CORBA_ObjectRef();
  void* get() const { return ref_; }
  void* take() {
    void* r = ref_;
    ref_ = nullptr;
    return r;
  }

 private:
  void* ref_;
};

// The ORB made from command-line style options; released with the wrapper.
class CORBA_ORB {
 public:
  CORBA_ORB(std::int32_t argc, char** argv);
  CORBA_ORB(const CORBA_ORB&) = delete;
  CORBA_ORB& operator=(const CORBA_ORB&) = delete;
  ~CORBA_ORB();
  void* handle() const { return orb_; }

 private:
  void* orb_ = nullptr;
};

// ZephORB_string_to_object with its status raised; the reference (possibly
// null) in a new wrapper.
CORBA_ObjectRef* fnCORBAStringToObject(CORBA_ORB& orb, const char* text);
// The mapping's allocator: ZephMemory__alloc under the "CORBA_Object*" tag;
// CORBA_NO_MEMORY when it gives nothing.
void* corba_alloc(std::size_t bytes);

// The client stub of CosTransactions::Current: each operation raises the
// call's status and the user exception the operation named.
class CosTransactions_Current {
 public:
  static constexpr const char* kRepositoryId = "IDL:omg.org/CosTransactions/Current:1.0";
  // Narrows a reference; null when it is not a transaction current.
  static CosTransactions_Current* narrow(const CORBA_ObjectRef& reference);
  CosTransactions_Current(const CosTransactions_Current&) = delete;
  CosTransactions_Current& operator=(const CosTransactions_Current&) = delete;
  ~CosTransactions_Current();

  void begin();
  void commit(bool reportHeuristics);
  void rollback();
  void rollback_only();
  std::int32_t get_status();
  std::string get_transaction_name();
  void set_timeout(std::uint32_t seconds);
  void* suspend();
  void resume(void* control);

 private:
  explicit CosTransactions_Current(void* reference) : ref_(reference) {}
  void call(ZephRequest& request);
  void* ref_;
};

// How CORBACurrent reaches a Connection object's native connection object.
// The defaults report the missing neighbour in the trace and fail.
// X(entry, type, default, kind); the defaults are fncorba.cpp's.
#define KV_CORBA_SEAMS(X)                                                                                            \
  /* The connection's driver kind into *kind; negative on failure. */                                                \
  X(connection_kind, std::int32_t(ob_this* s, OB_OBJECT* connection, std::int32_t* kind),                            \
    d_connection_kind,                                                                                               \
    KV_SEAM_WEAK(kvvm::dkv::connection_driver_kind, "the remote-object layer is not in the program"))                \
  /* A property of the connection by name into *text; negative on failure. */                                        \
  X(connection_property,                                                                                             \
    std::int32_t(ob_this* s, OB_OBJECT* connection, const char16_t* name, std::u16string* text),                     \
    d_connection_property,                                                                                           \
    KV_SEAM_WEAK(kvvm::dkv::connection_property_text, "the remote-object layer is not in the program"))

struct CorbaSeams {
  KV_CORBA_SEAMS(KV_SEAM_MEMBER)
};
const CorbaSeams* install_corba_seams(const CorbaSeams* table);  // null restores the defaults

}  // namespace kvvm::sysfunc
