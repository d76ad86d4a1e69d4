// The call opcodes and the object, class and event calls behind them.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cstring>
#include <functional>
#include <string>

#include "base/decimal/shdec.h"
#include "vm/interp/rt_testing.h"
#include "vm/interp/rtdyncall.h"
#include "vm/interp/rthandlers.h"
#include "vm/objmgr/obobject.h"
#include "vm/objmgr/obtypedef.h"
#include "vm/values/otargs.h"
#include "vm/values/otstate.h"

namespace rttest {
namespace {

struct CallConstant {
  std::uint16_t routine;
  std::uint16_t classWord;
  std::uint32_t nameRef;
};

// An instance whose invokes are recorded; a synchronous call "runs" the
// callee by setting its result in a call record of its own.
class RecordingObject : public OB_OBJECT {
 public:
  ob_this* session = nullptr;
  std::function<void(ob_this*)> callee = [](ob_this*) {};
  std::vector<std::string> calls;
  std::int32_t answer = 0;
  std::int32_t foreign = 0;
  OB_RUNTIME_CLASS own{};

  std::int32_t getClassRef(OB_RUNTIME_CLASS** out) override {
    own.classWord = 7;
    *out = &own;
    return 0;
  }
  std::int32_t invokeStatic(OB_RUNTIME_CLASS* cls, std::uint16_t routine, std::uint32_t count, OT_DATA_NODE* args,
                            OT_DATA_NODE*) override {
    calls.push_back("static " + std::to_string(routine) + " args " + std::to_string(count) +
                    (args ? " block" : " stack") + (cls ? " class" : ""));
    run();
    return answer;
  }
  std::int32_t invokeDynamic(OB_RUNTIME_CLASS*, std::int32_t event, const char16_t* name, std::uint32_t count,
                             OT_DATA_NODE*, OT_DATA_NODE*) override {
    calls.push_back("dynamic " + narrow(name) + " args " + std::to_string(count) + (event ? " event" : ""));
    run();
    return answer;
  }
  std::int32_t invokeStaticAsync(OB_RUNTIME_CLASS*, std::uint16_t routine, std::uint32_t, OT_DATA_NODE*) override {
    calls.push_back("posted " + std::to_string(routine));
    return answer;
  }
  std::int32_t isForeign() override { return foreign; }

 private:
  static std::string narrow(const char16_t* t) {
    std::string s;
    for (; t && *t; ++t) s += static_cast<char>(*t);
    return s;
  }
  void run() {
    kvvm::ot::push_call_record(session, this);
    callee(session);
    kvvm::ot::pop_call_record(session);
  }
};

class CallOpcodes : public InterpTest {
 protected:
  void SetUp() override {
    InterpTest::SetUp();
    make_stack(16);
    kvvm::rt::run_context(s_).currClass = 3;
    object_.session = s_;
    const std::uint32_t name = objects_.add_text(objects_.group(3), u"of_area");
    const CallConstant k{5, 0xC000, name};
    constRef_ = objects_.add(objects_.group(3), &k, sizeof k);
  }
  OT_EXPR_SLOT* push(OT_DATA_NODE n) { return push_slot(n); }
  // obj.of_area(1, 2) with the opcode given.
  std::uint32_t dot_call(std::uint16_t opcode, std::uint16_t flags = 0, OB_OBJECT* target = nullptr) {
    s_->exprStackTop = s_->exprStackBase;
    push({ot_word(target ? target : &object_), 0x0D00, 0xC001});
    push({1, 0x1D00, OT_LONG});
    push({2, 0x1D00, OT_LONG});
    std::vector<std::uint16_t> ins{opcode, static_cast<std::uint16_t>(constRef_),
                                   static_cast<std::uint16_t>(constRef_ >> 16), 2, flags};
    return kvvm::rt::call_opcode(opcode, s_, ins.data(), s_, &result_);
  }
  RecordingObject object_;
  std::uint32_t constRef_ = 0;
  OT_EXPR_SLOT result_{};
};

TEST_F(CallOpcodes, ObjectCallOnNullRaisesAndCallsNothing) {
  s_->exprStackTop = s_->exprStackBase;
  push({0, 0x0D01, 0xC001});
  std::vector<std::uint16_t> ins{44, static_cast<std::uint16_t>(constRef_), static_cast<std::uint16_t>(constRef_ >> 16),
                                 0, 0};
  rt_.errorAnswer = 1;
  EXPECT_EQ(kvvm::rt::call_opcode(44, s_, ins.data(), s_, &result_), 0u);
  EXPECT_EQ(rt_.errors, std::vector<std::int32_t>{20502});
  EXPECT_TRUE(object_.calls.empty());
  EXPECT_EQ(depth(), 1u);  // operands stay for the pop opcode
}

TEST_F(CallOpcodes, CallFlagsChooseTheInvoke) {
  EXPECT_EQ(dot_call(44), 1u);
  EXPECT_EQ(dot_call(44, kvvm::rt::kCallDynamic), 1u);
  EXPECT_EQ(dot_call(44, kvvm::rt::kCallPosted), 1u);
  EXPECT_EQ(dot_call(44, kvvm::rt::kCallDynamic | kvvm::rt::kCallEvent), 1u);
  EXPECT_EQ(object_.calls, (std::vector<std::string>{"static 5 args 2 stack", "dynamic of_area args 2", "posted 5",
                                                     "dynamic of_area args 2 event"}));
  EXPECT_EQ(depth(), 3u);
  // An event the local object's class has no script for: the invoke answers
  // its success code, the caller goes on with a void result.
  object_.answer = 0x00040C51;
  result_ = {};
  EXPECT_EQ(dot_call(369, kvvm::rt::kCallEvent), 1u);
  EXPECT_EQ(result_.node.type, OT_VOID);
  EXPECT_TRUE(rt_.errors.empty());
  // A failing invoke has reported its own error: the opcode stops.
  object_.answer = static_cast<std::int32_t>(0x80004005u);
  EXPECT_EQ(dot_call(44), 0u);
  EXPECT_TRUE(rt_.errors.empty());
}

TEST_F(CallOpcodes, FailureCodesBecomeTheirErrors) {
  struct Case {
    std::int32_t code;
    bool search;
    std::int32_t message;
  };
  const Case cases[] = {
      {static_cast<std::int32_t>(0x80040C43u), false, 20584},
      {static_cast<std::int32_t>(0x80040C46u), false, 20583},
      {static_cast<std::int32_t>(0x80040C47u), false, 20585},
      {static_cast<std::int32_t>(0x80040C48u), false, 20586},
      {static_cast<std::int32_t>(0x80040C44u), false, 20521},
      {static_cast<std::int32_t>(0x80040C45u), false, 20521},
      {static_cast<std::int32_t>(0x80004005u), false, 20521},
      {0, false, 0},
      {0x00040C51, false, 0},
      {2, true, 20584},
      {5, true, 20585},
      {7, true, 20585},
      {9, true, 20585},
      {10, true, 20586},
      {1, true, 20521},
      {3, true, 20521},
      {0, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(c.search ? kvvm::rt::search_failure_message(c.code) : kvvm::rt::invoke_failure_message(c.code),
              c.message);
  }
}

// Whether an object call searches by name before the invoke: a remote object
// always; under the rebind check a class whose group is newer than the
// caller's references unless it is an ancestor of the caller whose own
// ancestors are no newer; any class with an ancestor in a newer group.
TEST(RebindDecision, SearchOnlyWhenTheCompiledIndexMayBeStale) {
  struct Case {
    bool remote, rebind, system, newer, ancestor, ancestorNewer;
    bool search;
  };
  const Case cases[] = {
      {false, false, false, true, false, true, false},  // no rebind check: local objects never search
      {true, false, false, false, false, false, true},  // remote objects always do
      {false, true, true, true, false, true, false},    // code of the system types group trusts its indexes
      {true, true, true, false, false, false, true},
      {false, true, false, true, false, false, true},   // a newer class that is not the caller's ancestor
      {false, true, false, true, true, false, false},   // the caller's ancestor, its ancestors no newer
      {false, true, false, true, true, true, true},     // the caller's ancestor with a newer ancestor
      {true, true, false, true, true, false, false},    // newer ancestor class: even a remote object uses the index
      {false, true, false, false, false, false, false}, // not newer, local
      {true, true, false, false, false, false, true},   // not newer, remote
      {false, true, false, false, false, true, true},   // not newer, but an ancestor is
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.remote << c.rebind << c.system << c.newer << c.ancestor << c.ancestorNewer);
    EXPECT_EQ(kvvm::rt::wants_search({c.remote, c.rebind, c.system, c.newer, c.ancestor, c.ancestorNewer}), c.search);
  }
}

// The callee's result, moved by each kind of opcode.
TEST_F(CallOpcodes, ResultIsMovedByTheOpcodesKind) {
  SHDEC dec{};
  shAsciiToDec(&dec, u"3.25");
  char16_t* text = nullptr;
  struct Case {
    const char* what;
    std::uint16_t opcode;
    std::function<void(ob_this*)> set;
    std::uint16_t style, type;
    bool inRoom;
  };
  const Case cases[] = {
      {"a string as a record", 44,
       [&](ob_this* c) {
         OT_DATA_NODE r = owned_string(u"area");
         text = ot_ptr<char16_t>(&r);
         ot_set_return_val(c, &r);
       },
       0x0D00, OT_STRING, false},
      {"a double by value", 333,
       [](ob_this* c) {
         const double d = 2.5;
         ot_set_return_double(c, &d, 0);
       },
       0x0D00, OT_DOUBLE, true},
      {"a null double", 333,
       [](ob_this* c) {
         const double d = 9.0;
         ot_set_return_double(c, &d, 1);
       },
       0x0D01, OT_DOUBLE, true},
      {"a long long", 539,
       [](ob_this* c) {
         const std::int64_t v = -5;
         ot_set_return_longlong(c, &v, 0);
       },
       0x0D00, OT_LONGLONG, true},
      {"a decimal", 334,
       [&](ob_this* c) { ot_set_return_dec(c, static_cast<SHDEC*>(kvvm::ot::dup_bytes(c, &dec, 16)), 0); }, 0x0D00,
       OT_DECIMAL, true},
      {"any: a decimal by its type", 369,
       [&](ob_this* c) { ot_set_return_dec(c, static_cast<SHDEC*>(kvvm::ot::dup_bytes(c, &dec, 16)), 0); }, 0x0D00,
       OT_DECIMAL, true},
      {"any: a long by its type", 369,
       [](ob_this* c) {
         const OT_DATA_NODE r = held(OT_LONG, 77, 0x1D00);
         ot_set_return_val(c, &r);
       },
       0x1D00, OT_LONG, false},
      {"any: no value set is void", 369, [](ob_this*) {}, 0x1D01, OT_VOID, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    object_.callee = c.set;
    result_ = {};
    ASSERT_EQ(dot_call(c.opcode), 1u);
    EXPECT_EQ(result_.node.style, c.style);
    EXPECT_EQ(result_.node.type, c.type);
    if (c.inRoom) {
      EXPECT_EQ(result_.node.value, ot_word(result_.room));
    }
    // The finished call no longer refers to the data.
    EXPECT_EQ(ot_get_call_result(s_, nullptr)->node.value, 0u);
  }
  // The decimal's 16 bytes lie in the result slot itself.
  object_.callee = cases[4].set;
  ASSERT_EQ(dot_call(334), 1u);
  SHDEC moved;
  std::memcpy(&moved, result_.room, 16);
  EXPECT_EQ(shCompareDec(&moved, &dec), 0);

  object_.callee = cases[0].set;
  ASSERT_EQ(dot_call(44), 1u);
  EXPECT_EQ(result_.node.value, ot_word(text));
  ot_free_val_ptr(s_, &result_.node);
}

TEST_F(CallOpcodes, LargestFiniteRealOrDoubleIsAnOverflow) {
  rt_.errorAnswer = 1;
  const float largestReal = std::bit_cast<float>(0x7F7FFFFFu);
  struct Case {
    const char* what;
    std::uint16_t opcode;
    std::function<void(ob_this*)> set;
    bool raises;
    bool written;
  };
  const Case cases[] = {
      {"real through the record opcode", 44,
       [&](ob_this* c) {
         const OT_DATA_NODE r = real(largestReal);
         ot_set_return_val(c, &r);
       },
       true, false},
      {"null largest real", 44,
       [&](ob_this* c) {
         OT_DATA_NODE r = real(largestReal);
         r.style |= 1;
         ot_set_return_val(c, &r);
       },
       false, true},
      {"double opcode", 333,
       [](ob_this* c) {
         const double d = DBL_MAX;
         ot_set_return_double(c, &d, 0);
       },
       true, false},
      {"any opcode with a double", 369,
       [](ob_this* c) {
         const double d = DBL_MAX;
         ot_set_return_double(c, &d, 0);
       },
       true, true},
      {"long long opcode checks nothing", 539,
       [](ob_this* c) {
         const std::int64_t v = 0x7F7FFFFF;
         ot_set_return_longlong(c, &v, 0);
       },
       false, true},
      {"a smaller double", 333,
       [](ob_this* c) {
         const double d = 1e308;
         ot_set_return_double(c, &d, 0);
       },
       false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rt_.errors.clear();
    object_.callee = c.set;
    result_ = {};
    EXPECT_EQ(dot_call(c.opcode), 1u);
    EXPECT_EQ(rt_.errors, c.raises ? std::vector<std::int32_t>{20525} : std::vector<std::int32_t>{});
    EXPECT_EQ(result_.node.style != 0, c.written);
  }
  rt_.errorAnswer = 0;
  object_.callee = cases[0].set;
  EXPECT_EQ(dot_call(44), 0u);
}

TEST_F(CallOpcodes, MinimalRuntimeRefusesAllButTheClassAndEventCalls) {
  ob_set_mode(s_, OB_MODE_MINIMAL);
  for (std::uint16_t op : {44, 333, 539, 334, 369}) EXPECT_EQ(dot_call(op), 0u) << op;
  EXPECT_TRUE(object_.calls.empty());
  // The class call goes on to the class (here one without a runtime class: 0, no error).
  OB_TYPE_DESCRIPTOR entry{};
  s_->exprStackTop = s_->exprStackBase;
  push({ot_word(&entry), 0x0D00, 3});
  std::vector<std::uint16_t> ins{445, 3, 0, 0};
  EXPECT_EQ(kvvm::rt::call_opcode(445, s_, ins.data(), s_, &result_), 0u);
  EXPECT_EQ(depth(), 0u);  // the class reference was popped
  EXPECT_TRUE(rt_.errors.empty());
}

}  // namespace
}  // namespace rttest
