// Describe, Modify, shared rows, the crosstab dialog and SyntaxFromSQL.
#include <gtest/gtest.h>

#include "vm/builtins/rowpane/rphandlers.h"
#include "vm/builtins/testing/rp_testing.h"

namespace {

using namespace rptest;
using fntest::narrow;

class Definition : public RpTest {};

TEST_F(Definition, EngineTextsAreCopiedWholeAndHandedBack) {
  Receiver& ds = datastore();
  call_on(ds, &fnrpDescribe, {str(u"rowpane.table.select")});
  EXPECT_FALSE(is_null());
  EXPECT_EQ(narrow(text()), "") << "no answer";
  // 64,000 bytes and more: the whole answer.
  engine_.describeAnswer = std::u16string(40000, u'x') + u"end";
  call_on(ds, &fnrpDescribe, {str(u"big")});
  EXPECT_EQ(text().size(), 40003u);
  EXPECT_EQ(narrow(text().substr(40000)), "end");
  EXPECT_TRUE(engine_.handedOut.empty()) << "the engine's block went back";
  engine_.calls.clear();
  call_on(ds, &fnrpDescribe, {null(OT_STRING)});
  EXPECT_TRUE(is_null());
  EXPECT_TRUE(engine_.calls.empty());

  call_on(ds, &fnrpModify, {str(u"t_1.x=10")});
  EXPECT_EQ(narrow(text()), "") << "success";
  engine_.modifyError = u"Line 1 Column 1: incorrect syntax.";
  call_on(ds, &fnrpModify, {str(u"t_1.=")});
  EXPECT_EQ(narrow(text()), "Line 1 Column 1: incorrect syntax.");
  EXPECT_TRUE(engine_.handedOut.empty());
  Receiver& gone = datastore(nullptr);
  call_on(gone, &fnrpDescribe, {str(u"x")});
  EXPECT_FALSE(is_null());
  EXPECT_EQ(narrow(text()), "");
}

TEST_F(Definition, SharedRowsAndTheCrosstabDialog) {
  Receiver& rp = rowpane(reinterpret_cast<kvvm::rp::Engine>(0x31));
  Receiver& ds = datastore(reinterpret_cast<kvvm::rp::Engine>(0x32));
  call_on(rp, &fnrpShareData, {object_value(&ds)});
  EXPECT_EQ(int_value(), 1);
  EXPECT_EQ(engine_.last("ShareData")->args, (std::vector<std::string>{"49", "50"}));
  engine_.answers["ShareData"] = 2;
  call_on(rp, &fnrpShareData, {object_value(&ds)});
  EXPECT_EQ(int_value(), -1) << "only 0 is success";
  engine_.calls.clear();
  // A variable that holds no object.
  call_on(rp, &fnrpShareData, {OT_DATA_NODE{0, 0x0C00, 0x4000}});
  EXPECT_EQ(int_value(), -1);
  ASSERT_FALSE(errors().empty());
  EXPECT_EQ(errors()[0], 20502);
  EXPECT_TRUE(engine_.calls.empty());
  call_on(ds, &fnrpShareDataOff);
  EXPECT_EQ(int_value(), 1);
  call_on(rp, &fnrpCrosstabDialog);
  EXPECT_EQ(int_value(), 1);
  call_on(ds, &fnrpCrosstabDialog);
  EXPECT_EQ(int_value(), -1) << "no window";
}

TEST_F(Definition, TheCultureFormat) {
  Receiver& ds = datastore();
  call_on(ds, &fnrpSetCultureFormat, {str(u"de-DE")});
  EXPECT_EQ(int_value(), 1);
  EXPECT_EQ(engine_.last("SetCultureFormat")->args[0], "de-DE");
  engine_.answers["SetCultureFormat"] = 0;
  call_on(ds, &fnrpSetCultureFormat, {str(u"xx")});
  EXPECT_EQ(int_value(), 0);
  engine_.calls.clear();
  call_on(ds, &fnrpSetCultureFormat, {null(OT_STRING)});
  EXPECT_TRUE(is_null());
  EXPECT_TRUE(engine_.calls.empty());
  Receiver& gone = datastore(nullptr);
  call_on(gone, &fnrpSetCultureFormat, {str(u"de-DE")});
  EXPECT_EQ(int_value(), 0);
}

TEST_F(Definition, SyntaxFromSQLOverAnUnconnectedTransaction) {
  Receiver transaction(0x4084, 16);
  transaction.longint(8, 0).longint(9, 0).longint(10, 0);
  call(&fnrpSyntaxFromSQL, {str(u"select id from emp"), str(u"style(type=grid)"), str(u"before")}, &transaction);
  EXPECT_FALSE(is_null());
  EXPECT_EQ(narrow(text()), "");
  EXPECT_EQ(narrow(ot_ptr<const char16_t>(&args_[2])), "Transaction not connected");
  EXPECT_TRUE(engine_.calls.empty());
  call(&fnrpSyntaxFromSQL, {null(OT_STRING), str(u"style(type=grid)"), str(u"")}, &transaction);
  EXPECT_TRUE(is_null());
}

}  // namespace
