// A transaction's autocommit and DBParm reaching its open connection, over
// the ODBC interface with SQLite.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "base/services/services.h"
#include "base/dbi/testing/odbc_setup.h"
#include "platform/file/testing/scratch_folder.h"
#include "vm/sql/rtdb.h"
#include "vm/window/fn_testing.h"
#include "vm/window/fnfldupd.h"

namespace {

using fntest::Object;

// A transaction server whose current object is inside a transaction.
class InTransaction : public KVTxnServerService {
 public:
  std::int32_t Which() override { return 1; }
  std::int32_t Reserved() override { return 0; }
  std::int32_t SetComplete() override { return 0; }
  std::int32_t SetAbort() override { return 0; }
  std::int32_t EnableCommit() override { return 0; }
  std::int32_t DisableCommit() override { return 0; }
  std::int32_t IsInTransaction() override { return 1; }
  std::int32_t IsTransactionDoomed() override { return 0; }
};

class TransactionFields : public fntest::TaskTest {
 protected:
  void SetUp() override {
    TaskTest::SetUp();
    // One name for the whole program: the driver manager reads ODBCSYSINI
    // once a process.
    static const std::filesystem::path folder = kvp::testing::make_scratch_folder("kvfldtxn.");
    ASSERT_FALSE(folder.empty());
    dir_ = folder;
    std::filesystem::create_directories(dir_);
    kvodb::testing::write_odbc_setup(dir_, "");
    seams_ = kvvm::fn::default_field_seams();
    kvvm::fn::install_field_seams(&seams_);
  }
  void TearDown() override {
    for (Object* t : connected_) rtdb_stop(s_, t);
    kvvm::fn::install_field_seams(nullptr);
    KV_SetContextService(1, nullptr);
    TaskTest::TearDown();
    std::filesystem::remove_all(dir_);
  }
  std::u16string parm(const std::string& extra = "") {
    const std::string p = "ConnectString='DRIVER={KvSQLite3};Database=" + (dir_ / "t.sqlite").string() + "'" + extra;
    return std::u16string(p.begin(), p.end());
  }
  Object& connect(bool autocommit) {
    Object& t = transaction();
    t.boolean(13, autocommit);
    rtdb_start(s_, &t);
    EXPECT_EQ(t.at(8).value, 0u) << "connected";
    connected_.push_back(&t);
    return t;
  }
  Object& transaction() {
    Object& t = objects_.emplace_back(16);
    t.text(1, u"ODBC").text(14, parm());
    return t;
  }
  RTDB_TRANS_ENTRY* entry(Object& t) { return rtdb_find_trans_entry(s_, &t, 0); }

  std::filesystem::path dir_;
  kvvm::fn::FieldSeams seams_{};
  std::deque<Object> objects_;
  std::vector<Object*> connected_;
};

TEST_F(TransactionFields, WithoutAConnectionOnlyTheStatusAttributesChange) {
  for (std::uint32_t n : {13u, 14u}) {
    Object& t = transaction();
    t.boolean(13, true);
    FN_FieldUpdateTransaction(s_, &t, n);
    EXPECT_EQ(static_cast<std::int32_t>(t.at(8).value), -1) << n;
    EXPECT_EQ(std::u16string(ot_ptr<char16_t>(&t.at(11))), u"Transaction not connected") << n;
    EXPECT_EQ(t.int_at(13), 1) << n;
  }
  // The status attributes themselves reach nothing.
  Object& t = transaction();
  for (std::uint32_t n : {8u, 9u, 10u, 11u, 2u}) FN_FieldUpdateTransaction(s_, &t, n);
  EXPECT_TRUE(t.writes.empty());
}

TEST_F(TransactionFields, AutocommitSwitchesTheConnectionUnlessAPooledServerTransactionHoldsIt) {
  Object& t = connect(false);
  ASSERT_NE(entry(t), nullptr);
  t.boolean(13, true);
  FN_FieldUpdateTransaction(s_, &t, 13);
  EXPECT_EQ(entry(t)->autocommit, 1);
  t.boolean(13, false);
  FN_FieldUpdateTransaction(s_, &t, 13);
  EXPECT_EQ(entry(t)->autocommit, 0);

  // Inside a server's transaction on a pooled connection: back to false.
  InTransaction server;
  KV_SetContextService(1, &server);
  seams_.conn_from_server = [](KvDbRequest*) { return 1; };
  t.boolean(13, true);
  FN_FieldUpdateTransaction(s_, &t, 13);
  EXPECT_EQ(t.int_at(13), 0);
  EXPECT_EQ(entry(t)->autocommit, 0);
  // A connection of its own is switched even there.
  seams_.conn_from_server = [](KvDbRequest*) { return 0; };
  t.boolean(13, true);
  FN_FieldUpdateTransaction(s_, &t, 13);
  EXPECT_EQ(entry(t)->autocommit, 1);
}

TEST_F(TransactionFields, DisableBindInAnyCaseReadsTheBindingStyleAgain) {
  Object& t = connect(true);
  ASSERT_NE(entry(t), nullptr);
  struct Case {
    std::string extra;
    bool reread;
  };
  for (const Case& c : {Case{";StaticBind=0", false}, Case{";DisableBind=1", true}, Case{";DISABLEBIND=1", true},
                        Case{";disableBind=1", true}}) {
    entry(t)->markerStyle = 99;
    t.text(14, parm(c.extra));
    FN_FieldUpdateTransaction(s_, &t, 14);
    EXPECT_EQ(entry(t)->markerStyle != 99, c.reread) << c.extra;
  }
}

}  // namespace
