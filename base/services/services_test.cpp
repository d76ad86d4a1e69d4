/*
 * Checks the service table and its KVROI_ wrappers by putting recording doubles into the numbered
 * slots and comparing what the wrappers return and pass on. The doubles give distinct answers, so
 * a result shows which operation was reached, and the log and cache doubles keep copies of the
 * texts they receive. The table is shared by the whole process, so a scope object swaps each
 * double in and puts the previous service back. The kind remembered for the object context and the
 * normal-server flag are process-wide too: one test sets the kind back at its end, the other runs
 * in a child process.
 */
#include "base/services/services.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/dl/dl.h"

namespace {

// A transaction server whose kind the test chooses.
class KindServer final : public KVTxnServerService {
 public:
  explicit KindServer(std::int32_t kind) : kind_(kind) {}
  std::int32_t Which() override { return kind_; }
  std::int32_t Reserved() override { return 0; }
  // The answers 11 to 15 differ from each other and from the 0 of an empty slot, so a wrapper that
  // called a neighbouring operation would show. DisableCommit's 14, for example, is expected for
  // each kind of server.
  std::int32_t SetComplete() override { return 11; }
  std::int32_t SetAbort() override { return 12; }
  std::int32_t EnableCommit() override { return 13; }
  std::int32_t DisableCommit() override { return 14; }
  std::int32_t IsInTransaction() override { return 15; }
  std::int32_t IsTransactionDoomed() override { return 0; }

 private:
  std::int32_t kind_;
};

// Keeps a copy of each text, since the pointer need not stay valid after the call, and answers 5,
// which neither the default log (0) nor an empty slot (0) gives.
class RecordingLog final : public KVServerLogService {
 public:
  std::int32_t Which() override { return 1; }
  std::int32_t Reserved() override { return 0; }
  std::int32_t WriteLog(const char16_t* text) override {
    texts.emplace_back(text);
    return 5;
  }
  std::vector<std::u16string> texts;
};

using Text = std::optional<std::string>;
// Keeps a null text apart from an empty one. The wrappers treat the two differently, and a plain
// std::string could not hold the difference.
Text text_of(const char* t) { return t ? Text(t) : std::nullopt; }

// A connection cache that keeps the texts it was given.
class RecordingCache final : public KVConnectionCacheService {
 public:
  std::int32_t Which() override { return 0; }
  std::int32_t Reserved() override { return 0; }
  std::int32_t GetCacheByName(const char* name, std::int32_t number) override {
    // Each call replaces the whole list, so seen describes the latest call alone and has as many
    // entries as that method records.
    seen = {text_of(name)};
    return number;
  }
  std::int32_t GetCacheByUser(const char* a, const char* b, const char* c, const char* d, std::int32_t) override {
    seen = {text_of(a), text_of(b), text_of(c), text_of(d)};
    return 4;
  }
  std::int32_t GetConnection(std::int32_t n1, const char* a, const char* b, const char* c, const char* d,
                             std::int32_t n2, std::int32_t n3, std::int32_t n4) override {
    seen = {text_of(a), text_of(b), text_of(c), text_of(d)};
    // The sum proves that all four numbers arrive: 1, 2, 3 and 4 give 10.
    return n1 + n2 + n3 + n4;
  }
  // Records the first text, which shows the encoding, and the fourth, which chooses it; the middle
  // two are left out, so expectations list two entries.
  std::int32_t GetConnectionForce(std::int32_t, const char* a, const char*, const char*, const char* d,
                                  std::int32_t, std::int32_t, std::int32_t) override {
    seen = {text_of(a), text_of(d)};
    return 6;
  }
  std::int32_t GetProxyConnection(std::int32_t, const char* a, const char*, const char*, const char* d,
                                  std::int32_t, std::int32_t, const char* e) override {
    seen = {text_of(a), text_of(d), text_of(e)};
    return 7;
  }
  std::int32_t ReleaseConnection(std::int32_t, const char* a, const char*, const char*, const char* d,
                                 std::int32_t, std::int32_t) override {
    seen = {text_of(a), text_of(d)};
    return 8;
  }
  // Answers 1 for number 7 alone, so a test picks by the number whether the cache claims the
  // connection or the question goes on to service 4.
  std::int32_t IsServerConnection(void*, std::int32_t number) override { return number == 7 ? 1 : 0; }
  std::vector<Text> seen;
};

class ServerConnections final : public KVServerConnectionService {
 public:
  std::int32_t Which() override { return 0; }
  std::int32_t Reserved() override { return 0; }
  std::int32_t Slot3() override { return 0; }
  std::int32_t Slot4() override { return 0; }
  std::int32_t Slot5() override { return 0; }
  std::int32_t IsServerConnection(void* connection, std::int32_t number) override {
    // Adding 40 makes the answer unlike anything the cache double gives: number 2 comes back as
    // 42.
    return connection ? 40 + number : 0;
  }
};

// Installs a service for the length of a scope.
class Installed {
 public:
  // The swap happens while previous_ is initialized, so the slot is changed as soon as the object
  // exists. Declare the service before its Installed: locals are destroyed in reverse order, so
  // the slot is restored before the service dies, and nested installs on one number unwind
  // correctly.
  Installed(std::int32_t number, KVContextService* service)
      : number_(number), previous_(KV_SetContextService(number, service)) {}
  ~Installed() { KV_SetContextService(number_, previous_); }

 private:
  std::int32_t number_;
  KVContextService* previous_;
};

TEST(ContextServices, DefaultsAnswerOutsideAnyServer) {
  EXPECT_EQ(KVROI_TxnServerWhich(), 0);
  EXPECT_EQ(KVROI_IsInServer(), 0);
  // The default service answers 1 here, whereas an empty slot answers 0; the two states are not
  // interchangeable.
  EXPECT_EQ(KVROI_TxnServerIsTxnDoomed(), 1);
  EXPECT_EQ(KVROI_TxnServerIsInTxn(), 0);
  EXPECT_EQ(KVROI_TxnServerSetComplete(), 0);
  EXPECT_EQ(KVROI_TxnServerGetConnection(1, u"a", u"b", u"c", u"d", 2, 3, 4), 1001);
  EXPECT_EQ(KVROI_TxnServerGetCachebyName(u"x", 1), 1001);
  EXPECT_EQ(KVROI_TxnServerReleaseConnection(1, u"a", u"b", u"c", u"d", 2, 3), 1001);
  EXPECT_EQ(KVROI_ZephranWriteLog(u"A", u"B"), 0);
  // The table hands out the common base, so the cast relies on slot 2 holding a
  // KVTxnSecurityService; nothing checks that at run time.
  auto* security = static_cast<KVTxnSecurityService*>(KV_GetContextService(2));
  ASSERT_NE(security, nullptr);
  EXPECT_EQ(security->ImpersonateClient(), -1);
  EXPECT_EQ(security->CreateInstance(nullptr, nullptr, u"c"), 57);

  // Numbers outside 1 to 5.
  KindServer other(1);
  KVContextService* before = KV_GetContextService(1);
  EXPECT_EQ(KV_SetContextService(6, &other), nullptr);
  EXPECT_EQ(KV_SetContextService(0, &other), nullptr);
  // The two refused calls must leave the neighbouring slot 1 untouched as well as returning null.
  EXPECT_EQ(KV_GetContextService(1), before);
  EXPECT_EQ(KV_GetContextService(0), nullptr);
  EXPECT_EQ(KV_GetContextService(6), nullptr);
}

TEST(ContextServices, KindsOfServer) {
  struct Case {
    // Kind 5 stands for a value outside the known kinds: it is passed through by Which, yet counts
    // as no server in the three questions.
    std::int32_t kind, native, java, inServer;
  } cases[] = {{1, 1, 1, 1}, {2, 1, 0, 1}, {3, 0, 1, 1}, {5, 0, 0, 0}, {0, 0, 0, 0}};
  for (const Case& c : cases) {
    KindServer server(c.kind);
    Installed s(1, &server);
    EXPECT_EQ(KVROI_TxnServerWhich(), c.kind);
    EXPECT_EQ(KVROI_IsTxnServerNativeSupported(), c.native) << c.kind;
    EXPECT_EQ(KVROI_IsJavaVMHostByServer(), c.java) << c.kind;
    EXPECT_EQ(KVROI_IsInServer(), c.inServer) << c.kind;
    EXPECT_EQ(KVROI_TxnServerDisableCommit(), 14);
  }
  {
    Installed none(1, nullptr);
    EXPECT_EQ(KVROI_TxnServerWhich(), 0);
    EXPECT_EQ(KVROI_TxnServerIsTxnDoomed(), 0);  // a null slot answers 0
  }
}

TEST(ContextServices, ObjectContextFollowsTheKindFoundOut) {
  // Starts as its own address, which is non-null, so the later check proves that the failing call
  // itself stored null.
  void* out = &out;
  EXPECT_EQ(KVROI_TxnServerObjectContext(&out), kvp::E_FAIL);  // nothing found out yet
  EXPECT_EQ(out, nullptr);

  KindServer appServer(1);
  Installed s(1, &appServer);
  out = &out;
  // Installing a server does not change the remembered kind; KVROI_TxnServerFigureOutWhich has to
  // run after the install for the object context to follow it.
  EXPECT_EQ(KVROI_TxnServerObjectContext(&out), kvp::E_FAIL);  // still the kind kept before
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(KVROI_TxnServerFigureOutWhich(), 1);
  EXPECT_EQ(KVROI_TxnServerObjectContext(&out), kvp::E_FAIL);  // the dispatcher is not loaded
  EXPECT_EQ(kvp::dl::loaded_module(u"libzdispatch.dll"), nullptr);  // and it was not loaded for it

  // Makes the module name resolve to the test's double, which is then loaded explicitly, because
  // the object context call looks for a module already loaded.
  kvp::dl::set_library_double(u"libzdispatch.dll", std::string(KV_OBJCTX_DOUBLE));
  kvp::HMODULE dispatcher = kvp::dl::load_library(u"libzdispatch.dll");
  ASSERT_NE(dispatcher, nullptr);
  EXPECT_EQ(KVROI_TxnServerObjectContext(&out), kvp::S_FALSE);  // the module's own answer
  EXPECT_NE(out, nullptr);

  KindServer complus(2);
  Installed c(1, &complus);
  KVROI_TxnServerFigureOutWhich();
  // The dispatcher is still loaded at this point, so the failure shows that kind 2 does not use
  // kind 1's module.
  EXPECT_EQ(KVROI_TxnServerObjectContext(&out), kvp::E_FAIL);  // neither of its modules is loaded
  kvp::dl::free_library(dispatcher);
  kvp::dl::set_library_double(u"libzdispatch.dll", std::nullopt);
  // An empty slot answers 0, so asking again sets the remembered kind back to 0 for later tests.
  // The two Installed objects then put back appServer and finally the service that was there
  // first.
  KV_SetContextService(1, nullptr);
  KVROI_TxnServerFigureOutWhich();
}

// The flag stays set for the life of the process: checked in a child.
TEST(ContextServicesDeathTest, RunningInANormalServer) {
  // Both answers are 0 before the call, so before is 0; afterwards both are 1 and the exit code is
  // 1 * 2 + 1 * 3 = 5. Any early 1 would add 100 or 10 and change the code.
  EXPECT_EXIT(
      {
        const int before = KVROI_GetRunningInNormalServer() * 100 + KVROI_IsInServer() * 10;
        KVROI_SetRunningInNormalServer();
        std::exit(before + KVROI_GetRunningInNormalServer() * 2 + KVROI_IsInServer() * 3);
      },
      ::testing::ExitedWithCode(5), "");  // with the default services
}

TEST(ContextServices, ServerLogGetsBothTextsWithASpace) {
  RecordingLog log;
  Installed s(3, &log);
  EXPECT_EQ(KVROI_ZephranWriteLog(u"A", u"B"), 5);
  EXPECT_EQ(KVROI_ZephranWriteLog(u"only", nullptr), 5);
  // A null second text counts as empty, but the separating space stays.
  EXPECT_EQ(log.texts, (std::vector<std::u16string>{u"A B", u"only "}));
}

TEST(ContextServices, TextsReachTheCacheIn8BitOrUtf8Form) {
  RecordingCache cache;
  Installed s(5, &cache);
  EXPECT_EQ(KVROI_TxnServerGetCachebyName(u"na\u00efve", 9), 9);
  EXPECT_EQ(cache.seen, (std::vector<Text>{"na\xefve"}));  // the ANSI code page
  KVROI_TxnServerGetCachebyNameEx(u"na\u00efve", 9, 1);
  EXPECT_EQ(cache.seen, (std::vector<Text>{"na\xc3\xafve"}));
  KVROI_TxnServerGetCachebyName(nullptr, 9);
  EXPECT_EQ(cache.seen, (std::vector<Text>{std::nullopt}));

  EXPECT_EQ(KVROI_TxnServerGetCachebyUser(u"u", nullptr, u"", u"\u00e9", 1), 4);
  EXPECT_EQ(cache.seen, (std::vector<Text>{"u", std::nullopt, "", "\xe9"}));

  // The connection functions switch to UTF-8 for the Unicode drivers, and an
  // empty text then becomes null.
  EXPECT_EQ(KVROI_TxnServerGetConnection(1, u"\u00e9", u"", nullptr, u"odbcU", 2, 3, 4), 10);
  // The driver name is matched without regard to case but passed on as written.
  EXPECT_EQ(cache.seen, (std::vector<Text>{"\xc3\xa9", std::nullopt, std::nullopt, "odbcU"}));
  KVROI_TxnServerGetConnection(1, u"\u00e9", u"", nullptr, u"ODBC", 2, 3, 4);
  // "ODBC" lacks the final U, so the texts stay 8-bit and the empty one stays empty instead of
  // becoming null.
  EXPECT_EQ(cache.seen, (std::vector<Text>{"\xe9", "", std::nullopt, "ODBC"}));
  EXPECT_EQ(KVROI_TxnServerGetConnectionForce(1, u"\u00e9", u"", u"", u"OCI_9U", 2, 3, 4), 6);
  EXPECT_EQ(cache.seen, (std::vector<Text>{"\xc3\xa9", "OCI_9U"}));
  EXPECT_EQ(KVROI_TxnServerReleaseConnection(1, u"\u00e9", u"", u"", u"oci_9u", 2, 3), 8);
  EXPECT_EQ(cache.seen, (std::vector<Text>{"\xc3\xa9", "oci_9u"}));
  // The proxy connection takes UTF-8 for "ODBCU" only.
  EXPECT_EQ(KVROI_TxnServerGetProxyConnection(1, u"\u00e9", u"", u"", u"OCI_9U", 2, 3, u"p"), 7);
  EXPECT_EQ(cache.seen, (std::vector<Text>{"\xe9", "OCI_9U", "p"}));
  KVROI_TxnServerGetProxyConnection(1, u"\u00e9", u"", u"", u"ODBCU", 2, 3, u"");
  EXPECT_EQ(cache.seen, (std::vector<Text>{"\xc3\xa9", "ODBCU", std::nullopt}));
}

TEST(ContextServices, ConnectionTestAsksTheCacheThenTheServerConnections) {
  int connection = 0;
  using kvshared::services::connection_test;
  // The default cache does not answer 1, so the result is 0; with an empty cache slot the same
  // number would give 1, as below.
  EXPECT_EQ(connection_test(&connection, 1), 0);  // the defaults
  RecordingCache cache;
  ServerConnections connections;
  Installed c(5, &cache), s(4, &connections);
  EXPECT_EQ(connection_test(&connection, 7), 1);   // the cache says 1
  EXPECT_EQ(connection_test(&connection, 2), 42);  // else the server connections answer
  {
    Installed noCache(5, nullptr);
    EXPECT_EQ(connection_test(&connection, 1), 1);  // the number itself stands for the cache
    // The number 3 stands in for the cache's answer, is not 1, and so the question goes on: 40 + 3
    // = 43.
    EXPECT_EQ(connection_test(&connection, 3), 43);
    Installed none(4, nullptr);
    EXPECT_EQ(connection_test(&connection, 3), 0);
  }
}

}  // namespace
