// The functions of an object as receiver, reached through the dispatch
// table: the parent, the action code of an event (the Rowpane engine's
// return code or the Message object) and a transaction's database handle.
#include "vm/sysfunc/fnobject.h"

#include <gtest/gtest.h>

#include "base/dbi/dbi.h"
#include "vm/builtins/testing/rp_testing.h"
#include "vm/sql/rtdb.h"
#include "vm/typedef/tdcatalog.h"
#include "vm/window/fnrun.h"
#include "vm/window/fntask.h"
#include "vm/window/fntoken.h"

namespace {

using rptest::Receiver;

// Holds the task state that fnSetActionCode looks up. Both of its object pointers start out null,
// so a test begins without a Message object until it sets them.
class ObjectFunctions : public rptest::RpTest {
 protected:
  void SetUp() override {
    RpTest::SetUp();
    task_.storage = s_->storage;
    s_->windowState = &task_;
  }
  void TearDown() override {
    // The session must not keep a pointer to a member of the fixture once the fixture is gone.
    s_->windowState = nullptr;
    RpTest::TearDown();
  }
  FnTaskState task_{};
};

// An object whose parent the test chooses.
class Child : public Receiver {
 public:
  Child(OB_OBJECT* parent) : Receiver(0x8001), parent_(parent) {}
  std::int32_t getParent(OB_OBJECT** out) override {
    *out = parent_;
    return 0;
  }

 private:
  OB_OBJECT* parent_;
};

TEST_F(ObjectFunctions, GetParentIsTypedAsTheRootClass) {
  Receiver owner(0x4085);
  Child child(&owner);
  // The child's own class is 0x8001, yet the function is taken from the table of the root class
  // 0x4077.
  call_on(child, dispatch(0x4077, kvvm::td::kRootGetParent));
  EXPECT_EQ(ot_ptr<OB_OBJECT>(&result_.node), &owner);
  // The owner is of class 0x4085, but the result carries the declared type kClassRootObject, not
  // the parent's own class.
  EXPECT_EQ(type(), 0x4077);
  Child orphan(nullptr);
  call_on(orphan, dispatch(0x4077, kvvm::td::kRootGetParent));
  EXPECT_TRUE(is_null());
}

TEST_F(ObjectFunctions, SetActionCodeGoesToTheEngineOrTheMessageObject) {
  const fntest::Handler setActionCode = dispatch(0x407D, 29);
  ASSERT_EQ(setActionCode, &fnSetActionCode);
  auto engine = reinterpret_cast<kvvm::rp::Engine>(std::uintptr_t{0x2000});
  Receiver& pane = rowpane(engine);
  call_on(pane, setActionCode, {lng(2)});
  EXPECT_EQ(int_value(), 1);
  const rptest::EngineCall* rc = engine_.last("SetRC");
  ASSERT_NE(rc, nullptr);
  const kvp::HWND window = rptest::receiver_facts()[&pane].window;
  // The engine double records its arguments as text: the pane's window, the engine 0x2000 as
  // "8192", and the code 2.
  EXPECT_EQ(rc->args, (std::vector<std::string>{std::to_string(reinterpret_cast<std::uintptr_t>(window)),
                                                std::to_string(0x2000), "2"}));

  // Any other object: the Message object takes it, when there is one.
  Receiver button(0x409D);
  // task_.appObject and task_.messageObject are still null, so the code has nowhere to go and the
  // answer is -1.
  call_on(button, setActionCode, {lng(5)});
  EXPECT_EQ(int_value(), -1);
  fntest::Object app(2), message(10);
  task_.appObject = &app;
  task_.messageObject = &message;
  call_on(button, setActionCode, {lng(5)});
  EXPECT_EQ(int_value(), 1);
  EXPECT_EQ(message.int_at(FN_MSG_PROCESSED), 1);
  OT_DATA_NODE v{};
  message.getField(FN_MSG_RETURNVALUE, &v);
  EXPECT_EQ(static_cast<std::int32_t>(v.value), 5);
  // The count is still the one from the pane: the button's calls never reached the engine.
  EXPECT_EQ(engine_.count("SetRC"), 1u);
  // A null code gives a null result even though a Message object is now present.
  call_on(button, setActionCode, {null(OT_LONG)});
  EXPECT_TRUE(is_null());
}

TEST_F(ObjectFunctions, DBHandleIsATokenOfTheConnectionsHandle) {
  const fntest::Handler dbHandle = dispatch(0x4084, 23);
  ASSERT_EQ(dbHandle, &fnDBHandle);
  Receiver trans(0x4084);
  call_on(trans, dispatch(0x4084, 22));
  EXPECT_EQ(long_value(), 0) << "not connected";
  EXPECT_EQ(type(), OT_LONG);

  KvDbRequest block{};
  int native = 0;
  // Kind 0 is to answer this pointer, while KVDB_HANDLE_BLOCK below answers the request block
  // itself, so the two kinds resolve to different addresses.
  block.nativeHandle = &native;
  rtdb_set_transaction(s_, &trans, &block, 1);
  call_on(trans, dbHandle, {u16(0)});
  const std::uint32_t token = static_cast<std::uint32_t>(long_value());
  EXPECT_NE(token, 0u);
  EXPECT_EQ(FN_TokenResolve(token), &native);
  // The second call finds the handle in the map of handle_token and adds no new token.
  call_on(trans, dbHandle, {u16(0)});
  EXPECT_EQ(static_cast<std::uint32_t>(long_value()), token) << "one token per handle";
  call_on(trans, dbHandle, {u16(KVDB_HANDLE_BLOCK)});
  EXPECT_EQ(FN_TokenResolve(static_cast<std::uint32_t>(long_value())), &block);
  call_on(trans, dbHandle, {null(OT_UINT)});
  EXPECT_TRUE(is_null());
  // The block is a local of this test, so the transaction gives it up before it goes out of scope.
  rtdb_set_transaction(s_, &trans, nullptr, 1);
}

TEST(ObjectItems, NamesDropTheirUnderscores) {
  EXPECT_EQ(kvvm::sysfunc::object_item_name(u"function_object"), u"functionobject");
  EXPECT_EQ(kvvm::sysfunc::object_item_name(u"window"), u"window");
}

}  // namespace
