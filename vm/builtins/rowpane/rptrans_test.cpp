// The transaction binding: connected and unconnected transactions, the
// Rowpane's own settings there and back, the web-service record, the
// database error.
#include <gtest/gtest.h>

#include "vm/builtins/rowpane/rphandlers.h"
#include "vm/builtins/testing/rp_testing.h"
#include "base/dbi/dbi.h"
#include "vm/sql/rtdb.h"

namespace {

using namespace rptest;
using fntest::narrow;

class Trans : public RpTest {
 protected:
  // A transaction object: class 0x4084 with its fifteen fields.
  Receiver& transaction() {
    owned_.push_back(std::make_unique<Receiver>(0x4084, 16));
    Receiver& t = *owned_.back();
    t.longint(8, 0).longint(9, 0).longint(10, 0);
    return t;
  }
  std::u16string field_text(Receiver& o, std::uint32_t f) {
    const auto* t = ot_ptr<const char16_t>(&o.at(f));
    return t && !ot_is_null(&o.at(f)) ? std::u16string(t) : std::u16string(u"<none>");
  }
  std::vector<std::unique_ptr<Receiver>> owned_;
};

TEST_F(Trans, AnUnconnectedTransactionIsReportedInIt) {
  Receiver& ds = datastore();
  Receiver& t = transaction();
  EXPECT_EQ(call_on(ds, &fnSetTransObject, {object_value(&t)}), 1);
  EXPECT_EQ(int_value(), -1);
  EXPECT_EQ(engine_.count("SetTransObject"), 0u);
  EXPECT_EQ(t.at(8).value, static_cast<std::uint32_t>(-1)) << "sqlcode";
  EXPECT_EQ(narrow(field_text(t, 11)), "Transaction not connected");
}

TEST_F(Trans, AConnectedTransactionHandsItsRequestBlockToTheEngine) {
  Receiver& ds = datastore();
  Receiver& t = transaction();
  auto request = std::make_unique<KvDbRequest>();
  ASSERT_EQ(rtdb_set_transaction(s_, &t, request.get(), 1), 1);
  call_on(ds, &fnSetTransObject, {object_value(&t)});
  EXPECT_EQ(int_value(), 1);
  ASSERT_EQ(engine_.count("SetTransObject"), 1u);
  EXPECT_EQ(engine_.last("SetTransObject")->args[1], std::to_string(reinterpret_cast<std::uintptr_t>(request.get())));
  engine_.answers["SetTransObject"] = -1;
  call_on(ds, &fnSetTransObject, {object_value(&t)});
  EXPECT_EQ(int_value(), -1);
  rtdb_set_transaction(s_, &t, nullptr, 1);
}

TEST_F(Trans, ANullTransactionRaisesNullObjectReference) {
  Receiver& ds = datastore();
  call_on(ds, &fnSetTransObject, {object_value(nullptr)});
  ASSERT_FALSE(errors().empty());
  EXPECT_EQ(errors()[0], 20502);
  EXPECT_TRUE(engine_.calls.empty());
}

TEST_F(Trans, GetTransGivesBackWhatSetTransSet) {
  Receiver& ds = datastore();
  Receiver& from = transaction();
  from.text(1, u"ODBC").text(2, u"orders").text(3, u"ann").text(4, u"dbpw").text(5, u"log").text(6, u"logpw")
      .text(7, u"srv").text(14, u"ConnectString='DSN=x'");
  call_on(ds, &fnSetTrans, {object_value(&from)});
  EXPECT_EQ(int_value(), 1);
  const EngineCall& c = *engine_.last("SetTrans");
  EXPECT_EQ(c.args, (std::vector<std::string>{"orders", "ODBC", "dbpw", "log", "logpw", "srv", "ann",
                                              "ConnectString='DSN=x'"}))
      << "database, dbms, dbpass, logid, logpass, servername, userid, dbparm";

  Receiver& to = transaction();
  call_on(ds, &fnGetTrans, {object_value(&to)});
  EXPECT_EQ(int_value(), 1);
  for (std::uint32_t f : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 14u}) EXPECT_EQ(field_text(to, f), field_text(from, f)) << f;
}

TEST_F(Trans, GetTransOfNeverSetSettingsWritesNothing) {
  Receiver& ds = datastore();
  Receiver& to = transaction();
  call_on(ds, &fnGetTrans, {object_value(&to)});
  EXPECT_EQ(int_value(), 1);
  EXPECT_TRUE(to.writes.empty());
  EXPECT_EQ(engine_.count("GetTrans"), 0u);
  Receiver& gone = datastore(nullptr);
  call_on(gone, &fnGetTrans, {object_value(&to)});
  EXPECT_EQ(int_value(), -1);
}

TEST_F(Trans, SetWSObjectSendsTheReservedFieldsAsZero) {
  Receiver& ds = datastore();
  Receiver conn(0x4077, 16);
  conn.text(1, u"http://svc").integer(2, 1).text(5, u"bob").integer(9, 8080).longint(12, 99).longint(13, 98)
      .longint(14, 30).longint(15, 97);
  call_on(ds, &fnSetWSObject, {object_value(&conn)});
  EXPECT_EQ(int_value(), 1);
  const auto& r = engine_.lastWs;
  EXPECT_EQ(narrow(r.endpoint), "http://svc");
  EXPECT_EQ(r.useWindowsIntegratedAuthentication, 1);
  EXPECT_EQ(narrow(r.userName), "bob");
  EXPECT_EQ(r.proxyServerPort, 8080);
  EXPECT_EQ(r.timeout, 30);
  EXPECT_EQ(r.reserved1, 0);
  EXPECT_EQ(r.reserved2, 0);
  EXPECT_EQ(r.reserved4, 0);
}

TEST_F(Trans, TheDatabaseError) {
  Receiver& rp = rowpane();
  call_on(rp, &fnDBErrorMessage);
  EXPECT_EQ(narrow(text()), "") << "no error so far";
  call_on(rp, &fnDBErrorCode);
  EXPECT_EQ(long_value(), 0);
  engine_.dbError = u"table not found";
  engine_.answers["GetDBError"] = 1017;
  call_on(rp, &fnDBErrorMessage);
  EXPECT_EQ(narrow(text()), "table not found");
  call_on(rp, &fnDBErrorCode);
  EXPECT_EQ(long_value(), 1017);
  EXPECT_EQ(engine_.last("GetDBError")->args[0], "1") << "a one-unit buffer";
  Receiver& gone = datastore(nullptr);
  call_on(gone, &fnDBErrorMessage);
  EXPECT_EQ(narrow(text()), "");
  EXPECT_FALSE(is_null());
}

TEST_F(Trans, TheSettersRefuseInASecuredSession) {
  Receiver& ds = datastore();
  Receiver& t = transaction();
  s_->secureModeFlags = 0x04;
  for (fntest::Handler h : {&fnSetTransObject, &fnSetTrans, &fnSetWSObject, &fnResetTransObject}) {
    EXPECT_EQ(call_on(ds, h, {object_value(&t)}), 0);
  }
  s_->secureModeFlags = 0;
  EXPECT_TRUE(engine_.calls.empty());
}

TEST_F(Trans, ResetAndCancel) {
  Receiver& ds = datastore();
  engine_.answers["DBCancel"] = -9;
  call_on(ds, &fnDBCancel);
  EXPECT_EQ(int_value(), -1);
  call_on(ds, &fnResetTransObject);
  EXPECT_EQ(int_value(), 1);
  Receiver& gone = datastore(nullptr);
  call_on(gone, &fnResetTransObject);
  EXPECT_EQ(int_value(), -1);
}

}  // namespace
