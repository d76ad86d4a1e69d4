/*
 * Plays both sides of a built-in call: it installs argument blocks and reads them with the
 * getters, then pushes call records, sets results and reads them back after the pop. Records are
 * written with literal style words, so the expected null bits and storage kinds are visible.
 * Ownership is part of what is tested, so the tests free what a getter or a result hands to them.
 */
#include "vm/values/otargs.h"

#include <vector>

#include <gtest/gtest.h>

#include "vm/values/ot_testing.h"

namespace ottest {
namespace {

class BuiltinInterface : public ValueTest {
 protected:
  // The base must be set up first, since the stack is made for its session. Eight slots are enough
  // for these tests.
  void SetUp() override {
    ValueTest::SetUp();
    make_stack(8);
  }
};

// Walks one block of seven arguments from front to back. Each step depends on the cursor left by
// the step before, so the order of the calls is part of the test.
TEST_F(BuiltinInterface, GettersReadInOrderAndConsume) {
  OT_DATA_NODE args[7] = {
      held(OT_INTEGER, 5),
      owned_double(-2.7),
      held(OT_LONG, 9, 0x1D01),  // null
      held(OT_CHARACTER, u'z'),
      {0, 0x2D00, OT_CHARACTER},
      {0, 0x2DC0, OT_CHARACTER},
      {0, 0x0D01, OT_DECIMAL},
  };
  // Arguments 4 and 5 become the character arrays hey and ro; the second is marked read-only so
  // that the two freeing rules can be compared.
  for (int i : {4, 5}) {
    args[i].value = 0;
    ot_create_chararray_from_string(s_, i == 4 ? u"hey" : u"ro", &args[i]);
    if (i == 5) args[i].style |= OT_STYLE_READONLY;
  }
  // Converting argument 5 overwrites its word with the string's address, so the array's address is
  // saved here for the later check and the free.
  void* readOnlyArray = ot_ptr<void>(&args[5]);
  std::uint16_t groups[7] = {1, 2, 3, 4, 5, 6, 7};
  ot_set_arglist(s_, args, groups);
  std::int32_t isNull = -1;
  EXPECT_EQ(ot_get_intarg(s_, &isNull), 5);
  EXPECT_EQ(isNull, 0);
  EXPECT_EQ(ot_get_intarg(s_, &isNull), -2);  // a double converts, and its word is cleared
  EXPECT_EQ(args[1].value, 0u);
  // The null long still yields its stored 9; just the flag says null.
  EXPECT_EQ(ot_get_longarg(s_, &isNull), 9);
  EXPECT_EQ(isNull, 1);
  EXPECT_EQ(s_->argNext, 3u);

  OT_DATA_NODE* c = ot_get_next_evaled_arg(s_);
  EXPECT_EQ(c->type, OT_STRING);
  EXPECT_EQ(c->style, 0x0D00);
  EXPECT_EQ(std::u16string(ot_ptr<char16_t>(c)), u"z");
  OT_DATA_NODE* arr = ot_get_next_evaled_arg(s_);  // the array is freed (ASan checks it)
  EXPECT_EQ(std::u16string(ot_ptr<char16_t>(arr)), u"hey");
  std::uint16_t* group = nullptr;
  OT_DATA_NODE* ro = ot_get_next_evaled_arg(s_);  // read-only: the array stays
  EXPECT_EQ(std::u16string(ot_ptr<char16_t>(ro)), u"ro");
  // Two elements are still there, so the conversion did not free the read-only array. The test
  // then frees it itself.
  EXPECT_EQ(kvvm::ot::seams().array_count(s_, readOnlyArray), 2u);
  kvvm::ot::seams().array_free(s_, readOnlyArray);

  SHDEC* d = ot_get_decarg(s_, &isNull);  // a null decimal: nothing made, the record untouched
  EXPECT_EQ(d, nullptr);
  EXPECT_EQ(isNull, 1);
  EXPECT_EQ(args[6].style, 0x0D01);

  ot_set_arglist(s_, args, groups);
  // Jumps to the fourth argument, whose group word is 4. If the index were read after the cursor
  // moved, this would give 5.
  s_->argNext = 3;
  ot_get_next_lvalue_arg(s_, &group);
  EXPECT_EQ(*group, 4);
  // The three converted records now own the strings made for them.
  for (int i : {3, 4, 5}) ot_free_val_ptr(s_, &args[i]);

  // No block installed: null and zero.
  ot_set_arglist(s_, nullptr, nullptr);
  // Starts at 1 so that the 0.0 below must have been written by the getter.
  double dv = 1;
  EXPECT_EQ(*ot_get_doublearg(s_, &dv, &isNull), 0.0);
  EXPECT_EQ(isNull, 1);
  EXPECT_EQ(ot_get_valptr_arg(s_, &isNull), nullptr);
}

// Each row runs one setter inside its own call record and checks what it leaves in the slot,
// including whether the group id was touched.
TEST_F(BuiltinInterface, ReturnSlotTable) {
  // Supplies the group whose id 3 the null row expects.
  objects_.group(3);
  struct Case {
    const char* name;
    std::function<void()> set;
    std::uint16_t style, type;
    bool inlineValue;
    std::uint16_t groupId;
  };
  Case cases[] = {
      {"double", [&] { double v = 2.5; ot_set_return_double(s_, &v, 0); }, 0x0D00, OT_DOUBLE, true, 0xAAAA},
      {"null double", [&] { ot_set_return_double(s_, nullptr, 0); }, 0x0D01, OT_DOUBLE, false, 0xAAAA},
      {"longlong", [&] { std::int64_t v = 7; ot_set_return_longlong(s_, &v, 0); }, 0x0D00, OT_LONGLONG, true, 0xAAAA},
      {"decimal", [&] { OT_DATA_NODE r = owned_decimal(u"1.5"); ot_set_return_dec(s_, ot_ptr<SHDEC>(&r), 0); },
       0x0D00, OT_DECIMAL, true, 0xAAAA},
      {"null decimal", [&] { ot_set_return_dec(s_, nullptr, 1); }, 0x0D01, OT_DECIMAL, false, 0xAAAA},
      {"double record", [&] { OT_DATA_NODE r = owned_double(4.0); ot_set_return_val(s_, &r); }, 0x0D00, OT_DOUBLE,
       true, 0xFFFF},
      {"null", [&] { ot_set_return_null(s_, OT_STRING); }, 0x1D01, OT_STRING, false, 3},
  };
  for (auto& c : cases) {
    kvvm::ot::push_call_record(s_, nullptr);
    OT_EXPR_SLOT* slot = kvvm::ot::return_slot(s_);
    // A new call record starts out as a null any, so a setter has to change both words itself.
    EXPECT_EQ(slot->node.style, 0x1D01);
    EXPECT_EQ(slot->node.type, OT_ANY);
    // A marker for the group id. The typed setters leave it, the record setter replaces it with
    // 0xFFFF for a simple type, and the null setter writes 3.
    slot->groupId = 0xAAAA;
    c.set();
    EXPECT_EQ(slot->node.style, c.style) << c.name;
    EXPECT_EQ(slot->node.type, c.type) << c.name;
    // An inline value must point at the slot's own room; the null rows must have a zero word.
    EXPECT_EQ(slot->node.value, c.inlineValue ? ot_word(slot->room) : 0u) << c.name;
    EXPECT_EQ(slot->groupId, c.groupId) << c.name;
    kvvm::ot::pop_call_record(s_);
    std::uint16_t gid;
    // After the pop the finished call's slot is the one the reader hands back. Reading it also
    // clears the mark before the next row.
    EXPECT_EQ(ot_get_call_result(s_, &gid), slot);
  }

  // A string is taken over, not copied.
  kvvm::ot::push_call_record(s_, nullptr);
  OT_DATA_NODE str = owned_string(u"mine");
  ot_set_return_val(s_, &str);
  EXPECT_EQ(kvvm::ot::return_slot(s_)->node.value, str.value);
  kvvm::ot::pop_call_record(s_);
  OT_EXPR_SLOT* result = ot_get_call_result(s_, nullptr);
  // The result belongs to whoever receives it, here the test.
  ot_free_val_ptr(s_, &result->node);

  // No return value: void on both reads.
  kvvm::ot::push_call_record(s_, nullptr);
  ot_no_return_val(s_);
  kvvm::ot::pop_call_record(s_);
  // Read twice to show that void is stable and that reading does not bring back an older value.
  EXPECT_EQ(ot_get_call_result(s_, nullptr)->node.type, OT_VOID);
  EXPECT_EQ(ot_get_call_result(s_, nullptr)->node.type, OT_VOID);
  EXPECT_EQ(kvvm::ot::state(s_).returnSet, 0u);

  // Typed result readers copy from the inline room; with no call, zero.
  kvvm::ot::push_call_record(s_, nullptr);
  double v = 6.25;
  ot_set_return_double(s_, &v, 0);
  kvvm::ot::pop_call_record(s_);
  double got = 0;
  ot_get_call_result_double(s_, &got, nullptr);
  EXPECT_EQ(got, 6.25);
  // Stands for a session in which no call has finished. The decimal reader must then still fill
  // its output, with scale 2, and report no group.
  kvvm::ot::state(s_).callResult = nullptr;
  SHDEC dz;
  std::uint16_t gid = 0;
  EXPECT_EQ(ot_get_call_result_dec(s_, &dz, &gid), nullptr);
  EXPECT_EQ(dz.scale, 2);
  EXPECT_EQ(gid, 0xFFFF);
}

// Nested calls: each pop gives back the caller's return slot and instance,
// the outermost none; records made once are used again in place, and a
// deeper call than before makes its record below the ones that stand.
TEST_F(BuiltinInterface, NestedCallRecordsGiveBackTheCallersSlot) {
  int a = 0, b = 0, c = 0;
  s_->currentInstance = nullptr;
  std::vector<OT_EXPR_SLOT*> slots;
  // The first round goes two calls deep and makes the records. The second goes three deep and must
  // find the same two slots again before it adds a third.
  for (int round = 0; round < 2; ++round) {
    kvvm::ot::push_call_record(s_, &a);
    OT_EXPR_SLOT* outer = kvvm::ot::return_slot(s_);
    kvvm::ot::push_call_record(s_, &b);
    OT_EXPR_SLOT* middle = kvvm::ot::return_slot(s_);
    // In the first round there is no third call, so inner is the same slot as middle.
    if (round == 1) kvvm::ot::push_call_record(s_, &c);
    OT_EXPR_SLOT* inner = kvvm::ot::return_slot(s_);
    if (round == 0) {
      slots = {outer, middle};
    } else {
      EXPECT_EQ(outer, slots[0]);
      EXPECT_EQ(middle, slots[1]);
      EXPECT_NE(inner, middle);
      EXPECT_EQ(s_->currentInstance, &c);
      // Drops the third call, so both rounds run the same checks from here on.
      kvvm::ot::pop_call_record(s_);
      EXPECT_EQ(kvvm::ot::state(s_).callResult, inner);
      EXPECT_EQ(kvvm::ot::return_slot(s_), middle);
    }
    EXPECT_EQ(s_->currentInstance, &b);
    kvvm::ot::pop_call_record(s_);
    EXPECT_EQ(kvvm::ot::state(s_).callResult, middle);
    EXPECT_EQ(kvvm::ot::return_slot(s_), outer);
    EXPECT_EQ(s_->currentInstance, &a);
    kvvm::ot::pop_call_record(s_);
    EXPECT_EQ(kvvm::ot::state(s_).callResult, outer);
    EXPECT_EQ(kvvm::ot::return_slot(s_), nullptr);
    EXPECT_EQ(s_->currentInstance, nullptr);
  }
  // A pop with no call in progress changes nothing.
  kvvm::ot::pop_call_record(s_);
  // An extra pop must not take the depth below zero.
  EXPECT_EQ(kvvm::ot::return_slot(s_), nullptr);
  EXPECT_EQ(kvvm::ot::state(s_).depth, 0u);
}

TEST_F(BuiltinInterface, StoreReturnFromASlotCopiesInlineData) {
  kvvm::ot::push_call_record(s_, nullptr);
  OT_DATA_NODE d = owned_double(3.5);
  // Puts the double into stack slot 0 under group 3, so the source and the return slot are
  // different slots.
  ot_copy_stack_value(s_, &d, 3, 0);
  ot_set_return_from_slot(s_, slot(0), 3);
  OT_EXPR_SLOT* r = kvvm::ot::return_slot(s_);
  // The word must lead to the return slot's own room; pointing at slot 0 would break as soon as
  // that slot was used again.
  EXPECT_EQ(r->node.value, ot_word(r->room));
  double got;
  std::memcpy(&got, r->room, 8);
  EXPECT_EQ(got, 3.5);
  EXPECT_EQ(r->groupId, 3);
  kvvm::ot::pop_call_record(s_);
  ot_free_val_ptr(s_, &d);
}

TEST_F(BuiltinInterface, TypeServices) {
  struct Case {
    const char16_t* name;
    int type;
  } cases[] = {{u"Integer", 1}, {u"int", 1},      {u"vartype", 8},   {u"void", -1},  {u"\u0001void", 0},
               {u"ULONG", 10},  {u"character", 18}, {u"basictype", -1}, {u"zzz", -1}, {u"any", 8}};
  // The message shows the first three units of the name, so a new row needs a name of at least
  // three.
  for (const auto& c : cases) EXPECT_EQ(ot_type_srch(c.name), c.type) << std::string(c.name, c.name + 3);
  EXPECT_EQ(std::u16string(ot_get_class_name(s_, nullptr, OT_ULONG)), u"unsignedlong");
  EXPECT_EQ(ot_type_attr(OT_STRING), 3);
  EXPECT_EQ(ot_type_attr(0x8001), 2);
  EXPECT_EQ(ot_type_attr(0xC000), 0);
  // An enumeration value, an object and an array: the first is expected at location 0, the other
  // two at 1.
  OT_DATA_NODE e{1, 0x0402, 0x8001}, o{0, 0x0C00, 0x8002}, a{0, 0x2C00, OT_INTEGER};
  EXPECT_EQ(ot_type_loc(s_, &e), 0);
  EXPECT_EQ(ot_type_loc(s_, &o), 1);
  EXPECT_EQ(ot_type_loc(s_, &a), 1);

  void* buf = ot_extarg_buffer_grow(s_, nullptr, 10, nullptr);
  ASSERT_NE(buf, nullptr);
  std::memset(buf, 1, 10);
  buf = ot_extarg_buffer_grow(s_, buf, 100, nullptr);
  // Byte 9 is the last one written before growing, so the old content must have moved along with
  // the buffer.
  EXPECT_EQ(static_cast<std::uint8_t*>(buf)[9], 1);
  ot_extarg_buffer_free(s_, buf);
}

}  // namespace
}  // namespace ottest
