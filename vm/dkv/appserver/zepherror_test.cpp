// The error event of a script's connection object over the system type
// group: a failure of the application server reaches the event with its
// number and text, and the action the script chooses decides what the
// caller gets.
#include <gtest/gtest.h>

#include <string>

#include "tools/libbuilder/library.h"
#include "vm/dkv/appserver/zephconn.h"
#include "vm/dkv/remote/dkvconn.h"
#include "vm/ext/testing/kvni_testing.h"
#include "vm/interp/rtcall.h"
#include "vm/interp/rtengine.h"
#include "vm/objmgr/obclassdecl.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/oblclses.h"
#include "vm/objmgr/obvalue.h"
#include "vm/typedef/td_testing.h"

namespace {

using namespace kvvm::dkv;
using kvnitest::arg;

// An event body: stores the action (and for 3 the value 7) through the
// by-reference arguments and keeps the error's number in the field "seen".
std::string body(int action) {
  std::string code = "SM_PUSH_THIS\nSM_PUSH_CONST_REF gfield:\"n_conn.seen\"\nSM_DOT_LV 1\nSM_PUSH_LOCAL_VAR local:a0\n"
                     "SM_ASSIGN_LONG 2\n";
  code += "SM_PUSH_LOCAL_ARGREF_LV local:a5\nSM_PUSH_CONST_LONG " + std::to_string(action) + "L\nSM_ASSIGN_LONG 2\n";
  if (action == DKV_ACTION_SUBSTITUTE) code += "SM_PUSH_LOCAL_ARGREF_LV local:a6\nSM_PUSH_CONST_LONG 7L\nSM_ASSIGN_ANY 2 2\n";
  return code + "SM_PUSH_CONST_LONG 0L\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n";
}

class ConnectionErrorEvent : public tdtest::SystemGroupTest {
 protected:
  void Build(int action) {
    kvbuild::Group g;
    g.name = u"n_conn";
    g.object_type = kvbuild::kObjUserObject;
    kvbuild::Class& c = g.add_class(u"n_conn", u"connection");
    c.fields = {kvnitest::field(u"seen", u"long")};
    kvbuild::Routine e = kvnitest::routine(u"error",
                                           {arg(u"unsignedinteger"), arg(u"string"), arg(u"string"), arg(u"string"),
                                            arg(u"unsignedinteger"), arg(u"exceptionaction", 1), arg(u"any", 1)},
                                           u"long");
    e.event = true;
    e.assembly = body(action);
    c.routines = {e};
    library({g});
    void* made = nullptr;
    ASSERT_TRUE(rt_create_obinst(s_, u"n_conn", &made));
    script_ = made;
    ob_insert_inst_ref_dbg(s_, static_cast<OB_OBJECT*>(made), &script_, "zepherror_test", 1);
    auto* store = new ConnectObject(ob_get_local_classes(s_), nullptr);
    connection_ = static_cast<ZephConnection*>(zeph_make_connection(ob_get_local_classes(s_), store, Script()));
    connection_->AddRef();
  }
  void TearDown() override {
    // The object raised stands for the exception the test handed over.
    kvvm::rt::run_context(s_).pendingException = nullptr;
    if (connection_ != nullptr) connection_->Release();
    // The object goes as a script's destroy takes it: its destructor lets the
    // connect object its constructor made go.
    if (script_ != nullptr) {
      OB_OBJECT* script = Script();
      ob_clear_instance_ref(s_, &script_);
      ob_destroy_obinst(s_, script);
    }
    SystemGroupTest::TearDown();
  }
  OB_OBJECT* Script() { return static_cast<OB_OBJECT*>(script_); }
  // A client of the protocol for the script's connection object (one reference).
  DKV_ClientConnection* Client() {
    auto* store = new ConnectObject(ob_get_local_classes(s_), nullptr);
    DKV_ConnectionInterface* made = dkv_make_client_connection(ob_get_local_classes(s_), store, Script());
    made->AddRef();
    void* client = nullptr;
    EXPECT_EQ(made->QueryInterface(IID_DKV_CLIENT_CONNECTION, &client), 0);
    return static_cast<DKV_ClientConnection*>(client);
  }
  std::int32_t Seen() {
    OT_DATA_NODE v{};
    ob_get_field(s_, Script(), ob_get_first_user_field(s_, Script()), &v);
    return static_cast<std::int32_t>(v.value);
  }

  void* script_ = nullptr;
  ZephConnection* connection_ = nullptr;
};

TEST_F(ConnectionErrorEvent, IgnoringTheFailureNullsTheResultAndRaisesNothing) {
  Build(DKV_ACTION_IGNORE);
  OT_DATA_NODE result{5, 0x1D00, OT_LONG};
  std::int32_t retry = 0;
  EXPECT_EQ(connection_->handleException(20593, u"CORBA User Exception: x", &retry, &result, Script()), ZEPH_S_HANDLED);
  EXPECT_EQ(Seen(), 20593) << "the event got the error's number";
  EXPECT_TRUE(ot_is_null(&result));
  EXPECT_EQ(retry, 0);
  EXPECT_FALSE(pending());
}

TEST_F(ConnectionErrorEvent, RetryingAsksForTheCallAgain) {
  Build(DKV_ACTION_RETRY);
  std::int32_t retry = 0;
  EXPECT_EQ(connection_->handleException(20594, u"CORBA System Exception: x", &retry, nullptr, Script()), 0);
  EXPECT_EQ(retry, 1);
  EXPECT_FALSE(pending());
}

TEST_F(ConnectionErrorEvent, SubstitutingGivesTheCallTheEventsValue) {
  Build(DKV_ACTION_SUBSTITUTE);
  OT_DATA_NODE result{5, 0x1D00, OT_LONG};
  std::int32_t retry = 0;
  EXPECT_EQ(connection_->handleException(20593, u"x", &retry, &result, Script()), 0);
  EXPECT_FALSE(ot_is_null(&result));
  EXPECT_EQ(static_cast<std::int32_t>(result.value), 7);
  // Without a result to take the value, the failure counts as handled.
  EXPECT_EQ(connection_->handleException(20593, u"x", &retry, nullptr, Script()), ZEPH_S_HANDLED);
}

TEST_F(ConnectionErrorEvent, LeavingTheActionAloneLetsTheFailureStand) {
  Build(DKV_ACTION_FAIL);
  OT_DATA_NODE result{5, 0x1D00, OT_LONG};
  std::int32_t retry = 0;
  EXPECT_LT(connection_->handleException(20593, u"x", &retry, &result, Script()), 0);
  EXPECT_EQ(Seen(), 20593);
  EXPECT_TRUE(pending()) << "the exception object is raised in the script";
  EXPECT_EQ(result.value, 5u) << "with a script connection object the result is left as it was";
}

// The protocol's own client asks the same event before it raises.
TEST_F(ConnectionErrorEvent, TheProtocolsClientIgnoresAFailureItsEventIgnores) {
  Build(DKV_ACTION_IGNORE);
  DKV_ClientConnection* client = Client();
  OT_DATA_NODE value{5, 0x1D00, OT_LONG};
  std::int32_t retry = 0;
  EXPECT_EQ(client->handleError(kvp::E_FAIL, &retry, &value, 1), ZEPH_S_HANDLED);
  EXPECT_TRUE(ot_is_null(&value));
  EXPECT_FALSE(pending());
  client->Release();
}

TEST_F(ConnectionErrorEvent, TheProtocolsClientRaisesAFailureItsEventLeavesAlone) {
  Build(DKV_ACTION_FAIL);
  DKV_ClientConnection* client = Client();
  std::int32_t retry = 0;
  EXPECT_EQ(client->handleError(kvp::E_FAIL, &retry, nullptr, 0), kvp::E_FAIL);
  EXPECT_TRUE(pending()) << "raised although the caller did not ask";
  client->Release();
}

}  // namespace
