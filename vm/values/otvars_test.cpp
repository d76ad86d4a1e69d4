// Script variables read and written by native code: locals (through a
// by-reference argument), group variables, instance fields, array items and
// global object variables.
#include <gtest/gtest.h>

#include "vm/objmgr/obroutine.h"
#include "vm/objmgr/obsymtab.h"
#include "vm/objmgr/obtypedef.h"
#include "vm/values/ot_class_testing.h"
#include "vm/values/otarray.h"
#include "vm/values/otassign.h"

namespace ottest {
namespace {

// Adds two helpers to the compiled test classes: one finds a group variable's reference by name,
// the other opens a routine so that locals exist to read and write.
class Variables : public ClassValueTest {
 protected:
  std::uint16_t shared(const char16_t* name) {
    return ob_shared_var_reference(s_, g_, name, nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  // Opens u_v.f with its argument.
  void open_f(OB_VALUE* arg) {
    const std::uint16_t v = word(g_, u"u_v");
    OB_TYPE_DESCRIPTOR* d = kvvm::ob::type_descriptor(g_, v);
    ASSERT_TRUE(d && d->protoVtable);
    std::uint16_t module = 0xFFFF;
    // Looks for the entry that u_v itself defines: entries of another class word, or without a
    // routine, are passed over. 0xFFFF stands for not found, and with several matches the last one
    // wins.
    for (std::uint16_t n = 0; n < d->classDef->w[OB_CDEF_VTABLE]; ++n) {
      const OB_VTABLE_ENTRY& e = d->protoVtable[n];
      if (e.classWord == v && e.routineId != 0xFFFF) module = d->protoElements[e.protoIndex].proto->moduleId;
    }
    ASSERT_NE(module, 0xFFFF);
    ASSERT_EQ(ob_open_routine_inst(s_, g_, d, module, arg, 1, 0), 1);
  }
};

TEST_F(Variables, LocalsWriteThroughByReferenceArguments) {
  OT_DATA_NODE five{5, 0x0500, OT_INTEGER};
  EXPECT_EQ(ot_set_local_var(s_, 0, &five), 0) << "no routine is running";
  EXPECT_EQ(ot_set_local_array_item(s_, 0, 1, &five), 0);

  OT_DATA_NODE callers{1, 0x1C00, OT_LONG};
  OB_REFPKT* packet = ot_build_simple_refpak(s_, &callers, OB_NO_GROUP);
  // The argument's word is the packet, not the number. The REFPKT style says so, and the type is
  // that of the variable the packet names.
  OB_VALUE arg{ot_word(packet), static_cast<std::uint16_t>(0x1C00 | OT_STYLE_REFPKT), OT_LONG};
  open_f(&arg);
  // Local 0 is the argument, and reading it follows the packet to the caller's own record, so the
  // addresses are equal.
  EXPECT_EQ(ot_get_local_var(s_, g_->groupId, 0), &callers);
  EXPECT_EQ(ot_set_local_var(s_, 0, &five), 1);
  EXPECT_EQ(callers.value, 5u) << "the caller's variable changed";
  EXPECT_EQ(callers.type, OT_LONG);
  OT_DATA_NODE seven{7, 0x0500, OT_INTEGER};
  // Local 1 is reached without a packet, so the write stays inside the running routine.
  EXPECT_EQ(ot_set_local_var(s_, 1, &seven), 1);
  EXPECT_EQ(ot_get_long_value(s_, ot_get_local_var(s_, g_->groupId, 1)), 7);
  // The routine closes before the packet is freed, because its argument still refers to the packet
  // while it is open.
  ob_close_routine_inst(s_);
  ot_free_refpak(s_, packet);
}

TEST_F(Variables, GroupVariablesFieldsAndItems) {
  OT_DATA_NODE five{5, 0x0500, OT_INTEGER};
  EXPECT_EQ(ot_set_shared_var(s_, OB_NO_GROUP, shared(u"gv"), &five), 0);
  ASSERT_EQ(ot_set_shared_var(s_, g_->groupId, shared(u"gv"), &five), 1);
  const OT_DATA_NODE* gv = ot_get_shared_var(s_, g_->groupId, shared(u"gv"));
  ASSERT_NE(gv, nullptr);
  EXPECT_EQ(gv->type, OT_LONG);
  EXPECT_EQ(ot_get_long_value(s_, gv), 5);

  // The group array's first item is item number 1.
  OT_DATA_NODE* garr = ot_get_shared_var(s_, g_->groupId, shared(u"garr"));
  ASSERT_NE(garr, nullptr);
  // The array is created here if the group has none yet; the ARRAY style bit marks the word as an
  // array.
  if (!garr->value) {
    garr->value = ot_word(kvvm::ot::seams().array_create_static(s_, 1, 3, 0x0500, OT_INTEGER));
    garr->style |= OT_STYLE_ARRAY;
  }
  OT_DATA_NODE nine{9, 0x0500, OT_INTEGER};
  EXPECT_EQ(ot_set_shared_array_item(s_, g_->groupId, shared(u"garr"), 1, &nine), 1);
  // Setting counts items from 1 while ot_array_index counts from 0, so item 1 is found at index 0.
  // The mask keeps the 16 bits of an integer.
  EXPECT_EQ(ot_array_index(s_, ot_ptr<void>(garr), 0)->value & 0xFFFF, 9u);

  // An integer into a long field is stored as a long.
  OB_OBJECT* p = make(u"u_p");
  const std::uint32_t a = field(u"u_p", u"a");
  EXPECT_EQ(ot_set_obinst_var(s_, nullptr, a, &five), 0);
  // 0x12345 needs more than 16 bits and the field is an integer, so storing it keeps the low half,
  // 0x2345.
  OT_DATA_NODE big{0x12345, 0x1D00, OT_LONG};
  EXPECT_EQ(ot_set_obinst_var(s_, p, a, &big), 1);
  OT_DATA_NODE f{};
  p->getField(a, &f);
  EXPECT_EQ(f.type, OT_INTEGER);
  EXPECT_EQ(f.value & 0xFFFF, 0x2345u) << "converted to the field's type";

  // A global object variable (the application's) takes the instance as a holder.
  const std::u16string entry = kvbuild::compiled_entry_name(u"u_v", kvbuild::kObjUserObject);
  // Library and entry name tell the session which application it runs; the global variable is then
  // looked up by name in that application, and an unknown name returns 0.
  s_->applLibrary = kvvm::ob::ob_pool_dup_wstring(s_, kLib, nullptr);
  s_->applName = kvvm::ob::ob_pool_dup_wstring(s_, entry.c_str(), nullptr);
  EXPECT_EQ(ot_assign_global_var_obinst(s_, u"nosuch", p), 0);
  EXPECT_EQ(ot_assign_global_var_obinst(s_, u"gobj", p), 1);
  const OT_DATA_NODE* gobj = ot_get_shared_var(s_, g_->groupId, shared(u"gobj"));
  ASSERT_NE(gobj, nullptr);
  EXPECT_EQ(gobj->value, ot_word(p));
  EXPECT_EQ(p->strongCount(), 1);
  EXPECT_EQ(ot_assign_global_var_obinst(s_, u"gobj", p), 1);
  EXPECT_EQ(p->entryCount(), 1) << "the same instance again keeps one reference";
  // Assigning null empties the variable and drops its reference, so p must not be used after this.
  ASSERT_EQ(ot_assign_global_var_obinst(s_, u"gobj", nullptr), 1);
  EXPECT_EQ(gobj->value, 0u);
  // Its last holder let it go: the instance is collected.
}

}  // namespace
}  // namespace ottest

namespace ottest {
namespace {

// The assignment opcodes through a packet naming an instance's field: the
// field changes, and a temporary packet goes with the reference it held.
TEST_F(Variables, AssignmentOpcodesThroughFieldPackets) {
  // The expression stack is a local array lent to the session, so the session's pointers are
  // cleared again before the test returns.
  OT_EXPR_SLOT stack[4] = {};
  s_->exprStackBase = stack;
  s_->exprStackSize = 4;
  s_->exprStackTop = stack;
  OB_OBJECT* p = make(u"u_p");
  ASSERT_NE(p, nullptr);
  const std::uint32_t a = field(u"u_p", u"a");
  OT_DATA_NODE holder{0, 0x0C00, word(g_, u"u_p")};
  // The holder keeps one reference for the whole loop. Without it, releasing a packet would drop
  // the last one and p could not be read afterwards.
  ot_assign_lvalue_obinst(s_, &holder, p, 0);
  ASSERT_EQ(p->entryCount(), 1);
  for (std::uint16_t mode : {1, 2}) {
    OB_REFPKT* packet = ot_build_field_refpak(s_, g_->groupId, p, a, 0, 0);
    ASSERT_NE(packet, nullptr);
    EXPECT_EQ(p->entryCount(), 2) << "the packet holds the instance";
    stack[0].node = {ot_word(packet), 0x0480, OT_INTEGER};
    stack[0].flags = OT_SLOT_LVALUE;
    // The value depends on the mode, 41 and then 42, so the second pass cannot succeed on what the
    // first one stored.
    stack[1].node = {static_cast<std::uint16_t>(40 + mode), 0x0500, OT_INTEGER};
    s_->exprStackTop = stack + 2;
    // The code words are the opcode and its mode operand. Below them on the stack lie the packet
    // as the place and the new value; the call pops both.
    const std::uint16_t assign[] = {128, mode};
    OT_EXPR_SLOT result{};
    EXPECT_EQ(kvvm::rt::call_opcode(128, s_, assign, s_, &result), 1u);
    EXPECT_EQ(s_->exprStackTop, static_cast<void*>(stack));
    OT_DATA_NODE f{};
    p->getField(a, &f);
    EXPECT_EQ(f.value & 0xFFFF, 40u + mode);
    // Mode 2 releases the packet and its reference, taking the count from 2 to 1. Mode 1 leaves
    // the packet alone, so the test frees it and the next pass starts from 1 again.
    EXPECT_EQ(p->entryCount(), mode == 2 ? 1 : 2) << "mode " << mode;
    if (mode == 1) ot_free_refpak(s_, packet);
  }
  ot_free_out_node(s_, &holder);
  s_->exprStackBase = s_->exprStackTop = nullptr;
  s_->exprStackSize = 0;
}

}  // namespace
}  // namespace ottest
