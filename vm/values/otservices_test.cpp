// The small services of the value layer: storage statistics built-ins, the
// release of a method invocation's argument array, class-handle comparison.
#include "vm/values/otservices.h"

#include "vm/interp/rtengine.h"
#include "vm/values/otarray.h"
#include "vm/values/otargs.h"
#include "vm/values/otstate.h"
#include "vm/values/ot_class_testing.h"

namespace ottest {
namespace {

class ValueServices : public ClassValueTest {
 protected:
  // Calls a built-in with its arguments; the long it returned.
  std::int64_t builtin(std::int32_t (*f)(ob_this*, std::int32_t), OT_DATA_NODE* args, std::int32_t n) {
    kvvm::ot::push_call_record(s_, nullptr);
    ot_set_arglist(s_, args, nullptr);
    EXPECT_EQ(f(s_, n), 1);
    OT_EXPR_SLOT* slot = kvvm::ot::return_slot(s_);
    EXPECT_EQ(slot->node.type, OT_LONG);
    EXPECT_EQ(slot->node.style, 0x1D00);
    const std::int64_t v = static_cast<std::int32_t>(slot->node.value);
    kvvm::ot::pop_call_record(s_);
    ot_set_arglist(s_, nullptr, nullptr);
    return v;
  }
};

TEST_F(ValueServices, StorageStatisticsAndDiagnostics) {
  OT_DATA_NODE total{0, 0x1C00, OT_LONG}, used{0, 0x1C00, OT_LONG}, unused{0, 0x1C00, OT_LONG};
  OT_DATA_NODE args[3];
  for (int i = 0; i < 3; ++i) {
    OT_DATA_NODE* target = i == 0 ? &total : i == 1 ? &used : &unused;
    args[i] = {ot_word(ot_build_simple_refpak(s_, target, 0xFFFF)), OT_STYLE_REFPKT, OT_LONG};
  }
  const std::int64_t answer = builtin(ot_system_memory, args, 3);
  kvstg_stats st{};
  kvstg_stat(s_->storage, &st);
  EXPECT_GT(answer, 0);
  EXPECT_EQ(static_cast<std::uint32_t>(total.value), static_cast<std::uint32_t>(answer));
  // What the three figures measure is the storage layer's.
  EXPECT_EQ(static_cast<std::uint32_t>(used.value), st.inUse);
  EXPECT_EQ(static_cast<std::uint32_t>(unused.value), st.free);
  for (auto& a : args) ot_free_refpak(s_, ot_ptr<OB_REFPKT>(&a));
  const std::int64_t first = builtin(ot_mem_dbg_nextGeneration, nullptr, 0);
  EXPECT_EQ(builtin(ot_mem_dbg_nextGeneration, nullptr, 0), first + 1);
  OT_DATA_NODE any{12345, 0x1D00, OT_LONG};
  EXPECT_EQ(builtin(ot_mem_dbg_dumpLeaks, &any, 1), 0);
  EXPECT_EQ(builtin(ot_mem_dbg_dumpHeap, nullptr, 0), 0);
  EXPECT_TRUE(errors().empty());
}

TEST_F(ValueServices, InvocationArgumentsAreReleasedByPassMode) {
  // Item 1 a packet of a by-reference argument, 2 a text whose data goes, 3 a
  // text that stays with its owner.
  OT_DATA_NODE target{7, 0x1C00, OT_LONG};
  char16_t* kept = ob_dup_string(s_, u"kept");
  void* a = anys({{ot_word(ot_build_simple_refpak(s_, &target, 0xFFFF)), OT_STYLE_REFPKT, OT_LONG},
                  text(u"freed"),
                  {ot_word(kept), 0x0D00, OT_STRING}});
  const std::uint16_t modes[3] = {2, 3, 0};
  void* word = a;
  EXPECT_EQ(ot_free_inv_meth_args(s_, &word, modes), 1);
  EXPECT_EQ(word, nullptr);
  EXPECT_EQ(std::u16string(kept), u"kept");
  ob_free_value(s_, kept);
  // Without a list only the array goes; the opcode clears the slot's word.
  kept = ob_dup_string(s_, u"kept");
  OT_EXPR_SLOT stack[2]{};
  stack[0].node = {ot_word(anys({{ot_word(kept), 0x0D00, OT_STRING}})), 0x2D00, OT_ANY};
  s_->exprStackBase = stack;
  s_->exprStackTop = stack + 1;
  s_->exprStackSize = 2;
  const std::uint16_t ins[] = {459, 1, 0xFFFF, 0};
  OT_EXPR_SLOT result{};
  EXPECT_EQ(kvvm::rt::call_opcode(459, s_, ins, s_, &result), 1u);
  EXPECT_EQ(stack[0].node.value, 0u);
  EXPECT_EQ(s_->exprStackTop, static_cast<void*>(stack + 1));
  EXPECT_EQ(std::u16string(kept), u"kept");
  ob_free_value(s_, kept);
  // A null array raises "Null object reference" and keeps the word.
  EXPECT_EQ(kvvm::rt::call_opcode(459, s_, ins, s_, &result), 1u) << "the error call's answer";
  EXPECT_EQ(errors(), std::vector<std::int32_t>{20502});
  s_->exprStackBase = s_->exprStackTop = nullptr;
  s_->exprStackSize = 0;
}

TEST_F(ValueServices, ClassHandlesCompare) {
  const std::uint16_t id = g_->groupId;
  const std::uint32_t v = ot_class_hndl(id, word(g_, u"u_v")), p = ot_class_hndl(id, word(g_, u"u_p"));
  EXPECT_EQ(ot_class_compare(s_, v, v), 1u);
  EXPECT_EQ(ot_class_compare(s_, v, p), 0u);
  EXPECT_EQ(ot_class_compare(s_, v, ot_class_hndl(0xFFFF, word(g_, u"u_v"))), 0u) << "no group";
}

}  // namespace
}  // namespace ottest
