// The context service table, its default services and the KVROI_ wrappers.
#include "base/services/services.h"

#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>

#include "base/heap/kvheap.h"
#include "base/strings/kvtext.h"
#include "base/utf8/kvutf8.h"
#include "platform/dl/dl.h"

namespace {

// ---- Default services: the answers of a process outside any server ---------

class DefaultTxnServer final : public KVTxnServerService {
 public:
  std::int32_t Which() override { return 0; }
  std::int32_t Reserved() override { return 0; }
  std::int32_t SetComplete() override { return 0; }
  std::int32_t SetAbort() override { return 0; }
  std::int32_t EnableCommit() override { return 0; }
  std::int32_t DisableCommit() override { return 0; }
  std::int32_t IsInTransaction() override { return 0; }
  std::int32_t IsTransactionDoomed() override { return 1; }
};

class DefaultTxnSecurity final : public KVTxnSecurityService {
 public:
  std::int32_t Which() override { return 0; }
  std::int32_t Reserved() override { return 0; }
  std::int32_t IsCallerInRole(const char16_t*) override { return 0; }
  std::int32_t ImpersonateClient() override { return -1; }
  std::int32_t RevertToSelf() override { return -1; }
  std::int32_t IsImpersonating() override { return 0; }
  std::int32_t IsSecurityEnabled() override { return 0; }
  std::int32_t CreateInstance(void*, void*, const char16_t*) override { return 57; }
  std::int32_t Lookup(void*, void*, const char16_t*) override { return -1; }
};

class DefaultServerLog final : public KVServerLogService {
 public:
  std::int32_t Which() override { return 0; }
  std::int32_t Reserved() override { return 0; }
  std::int32_t WriteLog(const char16_t*) override { return 0; }
};

class DefaultServerConnections final : public KVServerConnectionService {
 public:
  std::int32_t Which() override { return 0; }
  std::int32_t Reserved() override { return 0; }
  std::int32_t Slot3() override { return 0; }
  std::int32_t Slot4() override { return 0; }
  std::int32_t Slot5() override { return 0; }
  std::int32_t IsServerConnection(void*, std::int32_t) override { return 0; }
};

class DefaultConnectionCache final : public KVConnectionCacheService {
 public:
  std::int32_t Which() override { return 0; }
  std::int32_t Reserved() override { return 0; }
  std::int32_t GetCacheByName(const char*, std::int32_t) override { return 1001; }
  std::int32_t GetCacheByUser(const char*, const char*, const char*, const char*, std::int32_t) override {
    return 1001;
  }
  std::int32_t GetConnection(std::int32_t, const char*, const char*, const char*, const char*, std::int32_t,
                             std::int32_t, std::int32_t) override {
    return 1001;
  }
  std::int32_t GetConnectionForce(std::int32_t, const char*, const char*, const char*, const char*, std::int32_t,
                                  std::int32_t, std::int32_t) override {
    return 1001;
  }
  std::int32_t GetProxyConnection(std::int32_t, const char*, const char*, const char*, const char*, std::int32_t,
                                  std::int32_t, const char*) override {
    return 1001;
  }
  std::int32_t ReleaseConnection(std::int32_t, const char*, const char*, const char*, const char*, std::int32_t,
                                 std::int32_t) override {
    return 1001;
  }
  std::int32_t IsServerConnection(void*, std::int32_t) override { return 0; }
};

DefaultTxnServer g_defaultTxnServer;
DefaultTxnSecurity g_defaultTxnSecurity;
DefaultServerLog g_defaultServerLog;
DefaultServerConnections g_defaultServerConnections;
DefaultConnectionCache g_defaultConnectionCache;

KVContextService* g_services[5] = {&g_defaultTxnServer, &g_defaultTxnSecurity, &g_defaultServerLog,
                                   &g_defaultServerConnections, &g_defaultConnectionCache};

std::int32_t g_cachedKind = 0;
std::int32_t g_runningInNormalServer = 0;

KVTxnServerService* txn_server() { return static_cast<KVTxnServerService*>(g_services[0]); }
KVServerLogService* server_log() { return static_cast<KVServerLogService*>(g_services[2]); }
KVServerConnectionService* server_connections() { return static_cast<KVServerConnectionService*>(g_services[3]); }
KVConnectionCacheService* connection_cache() { return static_cast<KVConnectionCacheService*>(g_services[4]); }

// A text handed to the connection cache: a heap block in 8-bit form or in
// UTF-8, released at the end of the call.
class Text8 {
 public:
  Text8(const char16_t* text, bool utf8) {
    if (!text) return;
    if (utf8) {
      if (!*text) return;  // an empty text is passed as null in UTF-8 form
      std::size_t n = 0;
      while (text[n]) ++n;
      if (n > (0xFFFFFFFFu - 3) / 3) return;
      block_ = static_cast<char*>(KvHeap_malloc(static_cast<std::uint32_t>(3 * n + 3)));
      if (block_) kvstg_UCS2toUTF8(block_, text, 0);
      return;
    }
    std::optional<std::string> ansi = kvshared::text::to_ansi(text);
    if (!ansi || ansi->size() >= 0xFFFFFFFFu) return;
    block_ = static_cast<char*>(KvHeap_malloc(static_cast<std::uint32_t>(ansi->size() + 1)));
    if (block_) std::memcpy(block_, ansi->c_str(), ansi->size() + 1);
  }
  Text8(const Text8&) = delete;
  Text8& operator=(const Text8&) = delete;
  ~Text8() { KvHeap_free(block_); }
  const char* get() const { return block_; }

 private:
  char* block_ = nullptr;
};

bool equals_nocase(const char16_t* text, const char* ascii) {
  if (!text) return false;
  for (; *ascii; ++text, ++ascii) {
    char16_t c = *text;
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    if (c != static_cast<unsigned char>(*ascii)) return false;
  }
  return *text == 0;
}

bool unicode_driver(const char16_t* text4) { return equals_nocase(text4, "OCI_9U") || equals_nocase(text4, "ODBCU"); }

bool kind_is(std::int32_t kind, std::initializer_list<std::int32_t> kinds) {
  for (std::int32_t k : kinds)
    if (kind == k) return true;
  return false;
}

}  // namespace

namespace kvshared::services {

std::int32_t connection_test(void* connection, std::int32_t number) {
  KVConnectionCacheService* cache = connection_cache();
  const std::int32_t answer = cache ? cache->IsServerConnection(connection, number) : number;
  if (answer == 1) return 1;
  KVServerConnectionService* connections = server_connections();
  return connections ? connections->IsServerConnection(connection, number) : 0;
}

}  // namespace kvshared::services

extern "C" {

KVContextService* KV_SetContextService(std::int32_t number, KVContextService* service) {
  if (number < 1 || number > 5) return nullptr;
  KVContextService* previous = g_services[number - 1];
  g_services[number - 1] = service;
  return previous;
}

KVContextService* KV_GetContextService(std::int32_t number) {
  return number >= 1 && number <= 5 ? g_services[number - 1] : nullptr;
}

std::int32_t KVROI_TxnServerWhich(void) { return txn_server() ? txn_server()->Which() : 0; }

std::int32_t KVROI_TxnServerFigureOutWhich(void) {
  g_cachedKind = KVROI_TxnServerWhich();
  return g_cachedKind;
}

std::int32_t KVROI_IsTxnServerNativeSupported(void) {
  return kind_is(KVROI_TxnServerWhich(), {KV_SERVER_APPSERVER, KV_SERVER_COMPLUS}) ? 1 : 0;
}

std::int32_t KVROI_IsJavaVMHostByServer(void) {
  return kind_is(KVROI_TxnServerWhich(), {KV_SERVER_APPSERVER, KV_SERVER_JAVAHOST}) ? 1 : 0;
}

std::int32_t KVROI_IsInServer(void) {
  if (kind_is(KVROI_TxnServerWhich(), {KV_SERVER_APPSERVER, KV_SERVER_COMPLUS, KV_SERVER_JAVAHOST})) return 1;
  return g_runningInNormalServer ? 1 : 0;
}

std::int32_t KVROI_SetRunningInNormalServer(void) {
  g_runningInNormalServer = 1;
  return 1;
}

std::int32_t KVROI_GetRunningInNormalServer(void) { return g_runningInNormalServer; }

std::int32_t KVROI_TxnServerSetComplete(void) { return txn_server() ? txn_server()->SetComplete() : 0; }
std::int32_t KVROI_TxnServerSetAbort(void) { return txn_server() ? txn_server()->SetAbort() : 0; }
std::int32_t KVROI_TxnServerEnableCommit(void) { return txn_server() ? txn_server()->EnableCommit() : 0; }
std::int32_t KVROI_TxnServerDisableCommit(void) { return txn_server() ? txn_server()->DisableCommit() : 0; }
std::int32_t KVROI_TxnServerIsInTxn(void) { return txn_server() ? txn_server()->IsInTransaction() : 0; }
std::int32_t KVROI_TxnServerIsTxnDoomed(void) { return txn_server() ? txn_server()->IsTransactionDoomed() : 0; }

kvp::HRESULT KVROI_TxnServerObjectContext(void** out) {
  if (!out) return kvp::E_POINTER;
  *out = nullptr;
  kvp::HMODULE module = nullptr;
  if (g_cachedKind == KV_SERVER_COMPLUS) {
    module = kvp::dl::loaded_module(u"mtxex.dll");
    if (!module) module = kvp::dl::loaded_module(u"comsvcs.dll");
  } else if (g_cachedKind == KV_SERVER_APPSERVER) {
    module = kvp::dl::loaded_module(u"libzdispatch.dll");
  }
  if (!module) return kvp::E_FAIL;
  using GetObjectContext = kvp::HRESULT (*)(void**);
  auto get = reinterpret_cast<GetObjectContext>(kvp::dl::get_proc_address(module, "GetObjectContext"));
  return get ? get(out) : kvp::E_FAIL;
}

std::int32_t KVROI_ZephranWriteLog(const char16_t* text1, const char16_t* text2) {
  KVServerLogService* log = server_log();
  if (!log) return 0;
  std::u16string text = text1 ? text1 : u"";
  text += u' ';
  text += text2 ? text2 : u"";
  if (text.size() >= 0x7FFFFFFFu) return 0;
  auto* copy = static_cast<char16_t*>(KvHeap_malloc(static_cast<std::uint32_t>((text.size() + 1) * 2)));
  if (!copy) return 0;
  std::memcpy(copy, text.c_str(), (text.size() + 1) * 2);
  const std::int32_t result = log->WriteLog(copy);
  KvHeap_free(copy);
  return result;
}

std::int32_t KVROI_TxnServerGetCachebyName(const char16_t* name, std::int32_t number) {
  return KVROI_TxnServerGetCachebyNameEx(name, number, 0);
}

std::int32_t KVROI_TxnServerGetCachebyNameEx(const char16_t* name, std::int32_t number, std::int32_t utf8) {
  KVConnectionCacheService* cache = connection_cache();
  if (!cache) return 0;
  Text8 t(name, utf8 != 0);
  return cache->GetCacheByName(t.get(), number);
}

std::int32_t KVROI_TxnServerGetCachebyUser(const char16_t* text1, const char16_t* text2, const char16_t* text3,
                                           const char16_t* text4, std::int32_t number) {
  KVConnectionCacheService* cache = connection_cache();
  if (!cache) return 0;
  Text8 t1(text1, false), t2(text2, false), t3(text3, false), t4(text4, false);
  return cache->GetCacheByUser(t1.get(), t2.get(), t3.get(), t4.get(), number);
}

std::int32_t KVROI_TxnServerGetConnection(std::int32_t number1, const char16_t* text1, const char16_t* text2,
                                          const char16_t* text3, const char16_t* text4, std::int32_t number2,
                                          std::int32_t number3, std::int32_t number4) {
  KVConnectionCacheService* cache = connection_cache();
  if (!cache) return 0;
  const bool utf8 = unicode_driver(text4);
  Text8 t1(text1, utf8), t2(text2, utf8), t3(text3, utf8), t4(text4, utf8);
  return cache->GetConnection(number1, t1.get(), t2.get(), t3.get(), t4.get(), number2, number3, number4);
}

std::int32_t KVROI_TxnServerGetConnectionForce(std::int32_t number1, const char16_t* text1, const char16_t* text2,
                                               const char16_t* text3, const char16_t* text4, std::int32_t number2,
                                               std::int32_t number3, std::int32_t number4) {
  KVConnectionCacheService* cache = connection_cache();
  if (!cache) return 0;
  const bool utf8 = unicode_driver(text4);
  Text8 t1(text1, utf8), t2(text2, utf8), t3(text3, utf8), t4(text4, utf8);
  return cache->GetConnectionForce(number1, t1.get(), t2.get(), t3.get(), t4.get(), number2, number3, number4);
}

std::int32_t KVROI_TxnServerGetProxyConnection(std::int32_t number1, const char16_t* text1, const char16_t* text2,
                                               const char16_t* text3, const char16_t* text4, std::int32_t number2,
                                               std::int32_t number3, const char16_t* text5) {
  KVConnectionCacheService* cache = connection_cache();
  if (!cache) return 0;
  const bool utf8 = equals_nocase(text4, "ODBCU");
  Text8 t1(text1, utf8), t2(text2, utf8), t3(text3, utf8), t4(text4, utf8), t5(text5, utf8);
  return cache->GetProxyConnection(number1, t1.get(), t2.get(), t3.get(), t4.get(), number2, number3, t5.get());
}

std::int32_t KVROI_TxnServerReleaseConnection(std::int32_t number1, const char16_t* text1, const char16_t* text2,
                                              const char16_t* text3, const char16_t* text4, std::int32_t number2,
                                              std::int32_t number3) {
  KVConnectionCacheService* cache = connection_cache();
  if (!cache) return 0;
  const bool utf8 = unicode_driver(text4);
  Text8 t1(text1, utf8), t2(text2, utf8), t3(text3, utf8), t4(text4, utf8);
  return cache->ReleaseConnection(number1, t1.get(), t2.get(), t3.get(), t4.get(), number2, number3);
}

}  // extern "C"
