#pragma once
// Context services: five process-wide service objects through which the
// runtime reaches a hosting server (transaction server, security and
// instances, server log, server connections, connection cache), and the
// KVROI_ wrappers of the calls used most.
//
// Until a host installs its own, each number holds a default service that
// answers as a process outside any server: no server, not in a transaction,
// no cache. The table holds plain pointers: whoever installs a service keeps
// it alive while it is installed and takes back the one the call returns.
// Services are installed while no other thread uses the table.
#include <cstdint>

#include "base/export.h"
#include "platform/com/com.h"

// Kinds of server answered by Which of service 1.
inline constexpr std::int32_t KV_SERVER_NONE = 0;
inline constexpr std::int32_t KV_SERVER_APPSERVER = 1;  // the application server with its own dispatcher
inline constexpr std::int32_t KV_SERVER_COMPLUS = 2;
inline constexpr std::int32_t KV_SERVER_JAVAHOST = 3;  // a server hosting a Java virtual machine

// The common base: two operations of every service, then the destructor.
class KVContextService {
 public:
  virtual std::int32_t Which() = 0;
  virtual std::int32_t Reserved() = 0;
  virtual ~KVContextService() = default;
};

// Service 1: the transaction server.
class KVTxnServerService : public KVContextService {
 public:
  virtual std::int32_t SetComplete() = 0;
  virtual std::int32_t SetAbort() = 0;
  virtual std::int32_t EnableCommit() = 0;
  virtual std::int32_t DisableCommit() = 0;
  virtual std::int32_t IsInTransaction() = 0;
  virtual std::int32_t IsTransactionDoomed() = 0;
};

// Service 2: transaction security and instances (caller role, impersonation,
// security, instance creation), called by the virtual machine's
// transaction-service functions. Which answers the server kind: 0 none,
// 1 the application server, 2 the platform's transaction server.
class KVTxnSecurityService : public KVContextService {
 public:
  virtual std::int32_t IsCallerInRole(const char16_t* role) = 0;
  virtual std::int32_t ImpersonateClient() = 0;
  virtual std::int32_t RevertToSelf() = 0;
  virtual std::int32_t IsImpersonating() = 0;
  virtual std::int32_t IsSecurityEnabled() = 0;
  // The session, an empty instance value, the component name.
  virtual std::int32_t CreateInstance(void* session, void* instance, const char16_t* component) = 0;
  // The session, an empty instance value, the class name.
  virtual std::int32_t Lookup(void* session, void* instance, const char16_t* className) = 0;
};

// Service 3: the server log.
class KVServerLogService : public KVContextService {
 public:
  virtual std::int32_t WriteLog(const char16_t* text) = 0;
};

// Service 4: server connections.
class KVServerConnectionService : public KVContextService {
 public:
  virtual std::int32_t Slot3() = 0;
  virtual std::int32_t Slot4() = 0;
  virtual std::int32_t Slot5() = 0;
  // Whether the connection comes from the server.
  virtual std::int32_t IsServerConnection(void* connection, std::int32_t number) = 0;
};

// Service 5: the connection cache. Texts are 8-bit (or UTF-8 where the
// wrappers say so) and may be null.
class KVConnectionCacheService : public KVContextService {
 public:
  virtual std::int32_t GetCacheByName(const char* name, std::int32_t number) = 0;
  virtual std::int32_t GetCacheByUser(const char* text1, const char* text2, const char* text3, const char* text4,
                                      std::int32_t number) = 0;
  virtual std::int32_t GetConnection(std::int32_t number1, const char* text1, const char* text2, const char* text3,
                                     const char* text4, std::int32_t number2, std::int32_t number3,
                                     std::int32_t number4) = 0;
  virtual std::int32_t GetConnectionForce(std::int32_t number1, const char* text1, const char* text2,
                                          const char* text3, const char* text4, std::int32_t number2,
                                          std::int32_t number3, std::int32_t number4) = 0;
  virtual std::int32_t GetProxyConnection(std::int32_t number1, const char* text1, const char* text2,
                                          const char* text3, const char* text4, std::int32_t number2,
                                          std::int32_t number3, const char* text5) = 0;
  virtual std::int32_t ReleaseConnection(std::int32_t number1, const char* text1, const char* text2,
                                         const char* text3, const char* text4, std::int32_t number2,
                                         std::int32_t number3) = 0;
  // Whether the connection is in a server transaction.
  virtual std::int32_t IsServerConnection(void* connection, std::int32_t number) = 0;
};

extern "C" {

// For numbers 1 to 5 stores the service (null allowed) and returns the one it
// replaces; for any other number changes nothing and returns null.
KVSHARED_API KVContextService* KV_SetContextService(std::int32_t number, KVContextService* service);
// The service of numbers 1 to 5, else null.
KVSHARED_API KVContextService* KV_GetContextService(std::int32_t number);

// Each wrapper returns 0 when its service number holds null.
KVSHARED_API std::int32_t KVROI_TxnServerWhich(void);
// Which, also kept as the kind that KVROI_TxnServerObjectContext goes by.
KVSHARED_API std::int32_t KVROI_TxnServerFigureOutWhich(void);
// 1 when service 1 answers kind 1 or 2.
KVSHARED_API std::int32_t KVROI_IsTxnServerNativeSupported(void);
// 1 when service 1 answers kind 1 or 3.
KVSHARED_API std::int32_t KVROI_IsJavaVMHostByServer(void);
// 1 when service 1 answers kind 1, 2 or 3, or the runtime runs in a server
// that is not a transaction server.
KVSHARED_API std::int32_t KVROI_IsInServer(void);
KVSHARED_API std::int32_t KVROI_SetRunningInNormalServer(void);
KVSHARED_API std::int32_t KVROI_GetRunningInNormalServer(void);
KVSHARED_API std::int32_t KVROI_TxnServerSetComplete(void);
KVSHARED_API std::int32_t KVROI_TxnServerSetAbort(void);
KVSHARED_API std::int32_t KVROI_TxnServerEnableCommit(void);
KVSHARED_API std::int32_t KVROI_TxnServerDisableCommit(void);
KVSHARED_API std::int32_t KVROI_TxnServerIsInTxn(void);
KVSHARED_API std::int32_t KVROI_TxnServerIsTxnDoomed(void);
// Stores null, then by the kind kept by KVROI_TxnServerFigureOutWhich calls
// "GetObjectContext" of the server's module when that module is already
// loaded (never loading it); E_FAIL otherwise.
KVSHARED_API kvp::HRESULT KVROI_TxnServerObjectContext(void** out);
// WriteLog of service 3 with "text1 text2".
KVSHARED_API std::int32_t KVROI_ZephranWriteLog(const char16_t* text1, const char16_t* text2);
KVSHARED_API std::int32_t KVROI_TxnServerGetCachebyName(const char16_t* name, std::int32_t number);
KVSHARED_API std::int32_t KVROI_TxnServerGetCachebyNameEx(const char16_t* name, std::int32_t number,
                                                          std::int32_t utf8);
KVSHARED_API std::int32_t KVROI_TxnServerGetCachebyUser(const char16_t* text1, const char16_t* text2,
                                                        const char16_t* text3, const char16_t* text4,
                                                        std::int32_t number);
// The connection functions pass their texts in UTF-8 when text4 is "OCI_9U"
// or "ODBCU" (any case), else in 8-bit form.
KVSHARED_API std::int32_t KVROI_TxnServerGetConnection(std::int32_t number1, const char16_t* text1,
                                                       const char16_t* text2, const char16_t* text3,
                                                       const char16_t* text4, std::int32_t number2,
                                                       std::int32_t number3, std::int32_t number4);
KVSHARED_API std::int32_t KVROI_TxnServerGetConnectionForce(std::int32_t number1, const char16_t* text1,
                                                            const char16_t* text2, const char16_t* text3,
                                                            const char16_t* text4, std::int32_t number2,
                                                            std::int32_t number3, std::int32_t number4);
// UTF-8 only when text4 is "ODBCU".
KVSHARED_API std::int32_t KVROI_TxnServerGetProxyConnection(std::int32_t number1, const char16_t* text1,
                                                            const char16_t* text2, const char16_t* text3,
                                                            const char16_t* text4, std::int32_t number2,
                                                            std::int32_t number3, const char16_t* text5);
KVSHARED_API std::int32_t KVROI_TxnServerReleaseConnection(std::int32_t number1, const char16_t* text1,
                                                           const char16_t* text2, const char16_t* text3,
                                                           const char16_t* text4, std::int32_t number2,
                                                           std::int32_t number3);

}  // extern "C"

namespace kvshared::services {

// The connection test of the database interface layer: 1 when the connection
// cache answers 1 (without a connection cache its answer is the number
// itself), else the server connections' answer (0 without that service).
std::int32_t connection_test(void* connection, std::int32_t number);

}  // namespace kvshared::services
