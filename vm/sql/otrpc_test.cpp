// Database procedure calls over the scripted interface library.
#include <cstring>

#include "vm/interp/rtcall.h"
#include "vm/objmgr/obobject.h"
#include "vm/sql/otrpc.h"
#include "vm/sql/rtdb_scripted_router.h"
#include "vm/sql/rtdb_testing.h"
#include "vm/values/otseams.h"
#include "vm/values/otstate.h"

namespace rtdbtest {
namespace {

OT_RPC_ARG_DESC arg(std::uint16_t type, std::int32_t mode, std::int32_t digits = 31) {
  OT_RPC_ARG_DESC d{};
  d.type = type;
  d.flags = ot_rpc_arg_flags(mode, digits);
  return d;
}

std::vector<OT_RPC_PARM*> parms_of(KvDbRequest* b) {
  auto* a = reinterpret_cast<KvDbRpcArgs*>(b->input1);
  std::vector<OT_RPC_PARM*> out;
  for (void* e = shlist_get_first(a->parms); e; e = shlist_get_next(a->parms)) out.push_back(static_cast<OT_RPC_PARM*>(e));
  return out;
}

class RpcTest : public SqlTest {
 protected:
  void SetUp() override {
    SqlTest::SetUp();
    kvscr_script.answers[KVDB_REQ_RPC_CAPS] = 1;
    t_ = connected();
    kvvm::ot::push_call_record(s_, nullptr);
  }
  void TearDown() override {
    kvvm::ot::pop_call_record(s_);
    SqlTest::TearDown();
  }
  OT_DATA_NODE decimal(const char16_t* text) {
    SHDEC d{};
    shAsciiToDec(&d, text);
    return {ot_word(kvvm::ot::dup_bytes(s_, &d, sizeof d)), 0x0D00, OT_DECIMAL};
  }
  OT_DATA_NODE packet(OT_DATA_NODE* place) {
    return {ot_word(ot_build_simple_refpak(s_, place, OB_NO_GROUP)), OT_STYLE_REFPKT, place->type};
  }
  FakeTrans* t_ = nullptr;
};

// The last call's parameters, as the interface saw them.
std::u16string g_sent;
std::int32_t g_sentFlags = 0;

TEST_F(RpcTest, ByReferenceDecimalIsWrittenBackAndTheResultReturned) {
  kvscr_script.hook = [](KvDbRequest* b) {
    if (b->opCode != KVDB_REQ_RPC_CALL) return;
    auto* a = reinterpret_cast<KvDbRpcArgs*>(b->input1);
    std::vector<OT_RPC_PARM*> p = parms_of(b);
    ASSERT_EQ(p.size(), 3u);
    g_sent = static_cast<const char16_t*>(p[0]->value);
    g_sentFlags = p[0]->type * 100 + p[0]->decimalText * 10 + p[1]->byRef;
    const char16_t out[] = u"99.25";
    std::memcpy(p[1]->value, out, sizeof out);
    p[2]->nullInd = -1;  // the procedure sets the text to null
    EXPECT_EQ(a->returnType, KVDB_TYPE_LONG);
    const std::int32_t result = 42;
    std::memcpy(*a->returnBuffer, &result, 4);
  };
  OT_DATA_NODE args[3];
  args[0] = decimal(u"12");  // no fraction digits of its own, two declared
  OT_DATA_NODE var = decimal(u"1.5");
  var.style |= OT_STYLE_FIELD;  // a variable without declared fraction digits
  args[1] = packet(&var);
  OT_DATA_NODE text{ot_word(kvvm::ot::dup_string(s_, u"in")), 0x0D00, OT_STRING};
  args[2] = packet(&text);
  const OT_RPC_ARG_DESC descs[] = {arg(OT_DECIMAL, 0, 2), arg(OT_DECIMAL, 1), arg(OT_STRING, 1)};
  const OT_RPC_ROUTINE r{OT_LONG, 3, descs};
  EXPECT_EQ(ot_run_rpcfunccall(s_, t_, nullptr, 0, u"f", args, 3, &r, u"proc"), 1);
  EXPECT_EQ(codes(), (std::vector<std::int32_t>{KVDB_REQ_RPC_CAPS, 250, KVDB_REQ_RPC_CALL}));
  EXPECT_EQ(g_sent, u"12.00");
  EXPECT_EQ(g_sentFlags, KVDB_TYPE_TEXT * 100 + 10 + 1);
  char16_t back[SHDEC_TEXT_SIZE];
  shDecToAscii(back, ot_ptr<SHDEC>(&var));
  EXPECT_EQ(std::u16string(back), u"99.25");
  EXPECT_TRUE(ot_is_null(&text));
  OT_EXPR_SLOT* ret = kvvm::ot::return_slot(s_);
  EXPECT_EQ(static_cast<std::int32_t>(ret->node.value), 42);
  EXPECT_EQ(ret->node.style, 0x1D00);
  EXPECT_EQ(t_->sqlcode(), 0);
  ot_free_out_node(s_, &var);
  ot_free_out_node(s_, &text);
  for (OT_DATA_NODE* a : {&args[1], &args[2]}) kvvm::ot::free_block(s_, ot_ptr<void>(a));
}

TEST_F(RpcTest, APreviewThatAnswersNonZeroStopsTheCall) {
  t_->previewAnswer = 1;
  const OT_RPC_ROUTINE r{OT_VOID, 0, nullptr};
  EXPECT_EQ(ot_run_rpcfunccall(s_, t_, nullptr, 0, u"f", nullptr, 0, &r, u"proc"), 1);
  EXPECT_EQ(codes(), (std::vector<std::int32_t>{KVDB_REQ_RPC_CAPS, 250}));
  EXPECT_EQ(t_->sqlcode(), -1);
  EXPECT_EQ(t_->sqldbcode(), -2);
  EXPECT_EQ(t_->text(RTDB_F_SQLERRTEXT), u"The SQL command is stopped by SQLPreview event.");
  ASSERT_FALSE(fake().events.empty());
  EXPECT_EQ(fake().events.back().kind, RTDB_EVENT_SQLPREVIEW);
  EXPECT_EQ(fake().events.back().code, 6);
  EXPECT_EQ(fake().events.back().text, u"RPCEXECUTE proc");
}

TEST_F(RpcTest, RefusedCallsRaiseAndBindNothing) {
  const OT_RPC_ROUTINE r{OT_VOID, 0, nullptr};
  FakeTrans* other = trans();
  EXPECT_EQ(ot_run_rpcfunccall(s_, other, nullptr, 0, u"f", nullptr, 0, &r, nullptr), 0);
  kvscr_script.answers[KVDB_REQ_RPC_CAPS] = 0;
  EXPECT_EQ(ot_run_rpcfunccall(s_, t_, nullptr, 0, u"f", nullptr, 0, &r, nullptr), 0);
  kvscr_script.answers[KVDB_REQ_RPC_CAPS] = 1;
  // Arrays need the interface's support.
  OT_DATA_NODE array{0, OT_STYLE_ARRAY, OT_LONG};
  const OT_RPC_ARG_DESC d[] = {arg(OT_LONG, 0)};
  const OT_RPC_ROUTINE withArray{OT_VOID, 1, d};
  EXPECT_EQ(ot_run_rpcfunccall(s_, t_, nullptr, 0, u"f", &array, 1, &withArray, nullptr), 0);
  EXPECT_EQ(fake().errors, (std::vector<std::int32_t>{RTDB_MSG_NOT_CONNECTED, RTDB_MSG_NO_RPC, RTDB_MSG_NO_ARRAYS}));
  EXPECT_EQ(other->text(RTDB_F_SQLERRTEXT), u"Transaction not connected");
  for (std::int32_t c : codes()) EXPECT_NE(c, KVDB_REQ_RPC_CALL);
}

TEST_F(RpcTest, AReturnedTextOrBlobIsReadWithinItsBuffer) {
  kvscr_script.hook = [](KvDbRequest* b) {
    if (b->opCode != KVDB_REQ_RPC_CALL) return;
    auto* a = reinterpret_cast<KvDbRpcArgs*>(b->input1);
    if (a->returnType == KVDB_TYPE_BLOB) {
      // A length word far past the buffer.
      const std::uint32_t n = 1000000;
      std::memcpy(*a->returnBuffer, &n, 4);
      return;
    }
    // The whole buffer, no terminator: the text ends with the buffer.
    auto* out = static_cast<char16_t*>(*a->returnBuffer);
    for (std::int32_t i = 0; i < a->returnSize / 2; ++i) out[i] = u'x';
  };
  const OT_RPC_ROUTINE text{OT_STRING, 0, nullptr};
  EXPECT_EQ(ot_run_rpcfunccall(s_, t_, nullptr, 0, u"f", nullptr, 0, &text, nullptr), 1);
  OT_EXPR_SLOT* ret = kvvm::ot::return_slot(s_);
  EXPECT_EQ(std::char_traits<char16_t>::length(ot_ptr<char16_t>(&ret->node)), 32767u);
  ot_free_out_node(s_, &ret->node);
  const OT_RPC_ROUTINE blob{OT_BLOB, 0, nullptr};
  EXPECT_EQ(ot_run_rpcfunccall(s_, t_, nullptr, 0, u"f", nullptr, 0, &blob, nullptr), 1);
  std::uint32_t n = 0;
  std::memcpy(&n, ot_ptr<void>(&ret->node), 4);
  EXPECT_EQ(n, 32796u);
  ot_free_out_node(s_, &ret->node);
}

TEST_F(RpcTest, TheCallDoorRunsProcedureRoutinesHere) {
  // Without a routine description the call still reaches the procedure
  // call, which finds the object unconnected.
  FakeTrans* other = trans();
  EXPECT_EQ(kvvm::rt::default_call_seams().rpc_call(s_, other, 3, 0, 1, nullptr, 0), 0);
  EXPECT_EQ(fake().errors, std::vector<std::int32_t>{RTDB_MSG_NOT_CONNECTED});
}

}  // namespace
}  // namespace rtdbtest
