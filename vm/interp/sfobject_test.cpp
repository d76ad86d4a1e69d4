// The copy opcodes and the discard of an expression's value.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/decimal/shdec.h"
#include "vm/interp/rt_testing.h"
#include "vm/interp/rthandlers.h"
#include "vm/objmgr/obobject.h"
#include "vm/objmgr/obtypedef.h"
#include "vm/values/otarray.h"

namespace rttest {
namespace {

class ObjectOpcodes : public InterpTest {
 protected:
  void SetUp() override {
    InterpTest::SetUp();
    make_stack(16);
  }
  OT_EXPR_SLOT* push(OT_DATA_NODE n) { return push_slot(n); }
  OT_EXPR_SLOT* push_room(std::uint16_t type, const void* data, std::uint32_t size, bool null = false) {
    OT_EXPR_SLOT* t = push({0, static_cast<std::uint16_t>(null ? 0x0D01 : 0x0D00), type});
    std::memcpy(t->room, data, size);
    t->node.value = ot_word(t->room);
    return t;
  }
  std::uint32_t call(std::vector<std::uint16_t> words) {
    return kvvm::rt::call_opcode(words[0], s_, words.data(), s_, &result_);
  }
  OT_EXPR_SLOT result_{};
};

TEST(ObjectOpcodeTable, CopyDiscardAndEmbeddedOpcodesAreBuilt) {
  for (std::uint16_t op : {20, 300, 301, 302, 303, 304, 305, 306, 307, 308, 309, 310, 311, 312, 313, 314, 318, 364,
                           461, 462, 463, 518, 524, 541})
    EXPECT_NE(kvvm::rt::opcode_handler(op), &kvvm::rt::sm_not_built) << op;
}

// Every copy of a value with data gives the slot a block of its own with the
// same bytes, owned (style 0x0D00) and of the opcode's type.
TEST_F(ObjectOpcodes, CopiesGiveTheSlotItsOwnData) {
  const double d = 2.5;
  const std::int64_t ll = -7;
  SHDEC dec{};
  shAsciiToDec(&dec, u"12.34");
  SHTime when{};
  when.year = 126;
  when.day = 29;
  struct Case {
    std::uint16_t op;
    std::uint16_t type;
    bool inRoom;
    const void* data;
    std::uint32_t size;
  };
  const Case cases[] = {
      {302, OT_DOUBLE, true, &d, 8},         {518, OT_LONGLONG, true, &ll, 8},   {303, OT_DECIMAL, true, &dec, 16},
      {308, OT_DOUBLE, true, &d, 8},         {524, OT_LONGLONG, true, &ll, 8},   {309, OT_DECIMAL, true, &dec, 16},
      {318, OT_DOUBLE, true, &d, 8},         {541, OT_LONGLONG, true, &ll, 8},   {364, OT_DECIMAL, true, &dec, 16},
      {304, OT_DATE, false, &when, 12},      {311, OT_TIME, false, &when, 12},   {312, OT_DATETIME, false, &when, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    s_->exprStackTop = s_->exprStackBase;
    OT_EXPR_SLOT* t = c.inRoom ? push_room(c.type, c.data, c.size)
                               : push({ot_word(c.data), 0x0D00, c.type});
    push({1, 0x0500, OT_INTEGER});  // the copy names the slot below the top
    ASSERT_EQ(call({c.op, 2}), 1u);
    EXPECT_NE(t->node.value, ot_word(c.inRoom ? static_cast<const void*>(t->room) : c.data));
    EXPECT_EQ(std::memcmp(ot_ptr<void>(&t->node), c.data, c.size), 0);
    EXPECT_EQ(t->node.style, 0x0D00);
    EXPECT_EQ(t->node.type, c.type);
    EXPECT_EQ(depth(), 2u);
  }
}

TEST_F(ObjectOpcodes, ConstantStringIsCopiedOutOfThePool) {
  const std::uint32_t ref = objects_.add_text(objects_.group(3), u"literal");
  OT_EXPR_SLOT* t = push({ref, 0x1000, OT_STRING});
  ASSERT_EQ(call({307, 1}), 1u);
  EXPECT_EQ(t->node.style, 0x0D00);
  EXPECT_EQ(std::u16string(ot_ptr<char16_t>(&t->node)), u"literal");
  ot_ptr<char16_t>(&t->node)[0] = u'L';  // the copy is the slot's own
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(kvvm::ot::seams().get_const(s_, s_->currentGroup, ref))),
            u"literal");
}

TEST_F(ObjectOpcodes, LvalueCopiesLeaveNullAndDatalessValuesAlone) {
  char16_t text[] = u"abc";
  const double d = 1.0;
  struct Case {
    std::uint16_t op;
    OT_DATA_NODE node;
  };
  const Case cases[] = {
      {313, {ot_word(text), 0x0D01, OT_STRING}},  // null string
      {313, {0, 0x0D00, OT_STRING}},              // string without data
      {314, {0, 0x0D00, OT_BLOB}},
      {310, {0, 0x0D00, OT_DATE}},
      {308, {ot_word(&d), 0x0D01, OT_DOUBLE}},
      {461, {ot_word(text), 0x0D01, OT_STRING}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    s_->exprStackTop = s_->exprStackBase;
    OT_EXPR_SLOT* t = push(c.node);
    ASSERT_EQ(call({c.op, 1}), 1u);
    EXPECT_EQ(t->node.value, c.node.value);
    EXPECT_EQ(t->node.style, c.node.style);
  }
}

TEST_F(ObjectOpcodes, BlobAndAnyStringAreDuplicated) {
  const std::uint8_t bytes[] = {3, 0, 0, 0, 'x', 'y', 'z'};
  OT_EXPR_SLOT* b = push({ot_word(bytes), 0x0D00, OT_BLOB});
  char16_t text[] = u"any";
  OT_EXPR_SLOT* a = push({ot_word(text), 0x0D00, OT_STRING});
  ASSERT_EQ(call({314, 2}), 1u);
  ASSERT_EQ(call({461, 1}), 1u);
  EXPECT_NE(b->node.value, ot_word(bytes));
  EXPECT_EQ(std::memcmp(ot_ptr<void>(&b->node), bytes, sizeof bytes), 0);
  EXPECT_EQ(b->node.type, OT_BLOB);
  EXPECT_NE(a->node.value, ot_word(text));
  EXPECT_EQ(std::u16string(ot_ptr<char16_t>(&a->node)), u"any");
}

TEST_F(ObjectOpcodes, ArrayAndStructureInstancesAreReplacedByCopies) {
  void* array = kvvm::ot::seams().array_create_static(s_, 1, 2, 0x0500, OT_INTEGER);
  ot_array_index(s_, array, 1)->value = 42;
  OT_EXPR_SLOT* arr = push({ot_word(array), 0x2D00, OT_INTEGER});
  ottest::FakeInstance original;
  OT_EXPR_SLOT* st = push({ot_word(&original), 0x0D00, 0xC001});
  OT_EXPR_SLOT* none = push({0, 0x0D01, 0xC001});
  ASSERT_EQ(call({300, 3}), 1u);
  ASSERT_EQ(call({301, 2}), 1u);
  ASSERT_EQ(call({301, 1}), 1u);
  EXPECT_NE(arr->node.value, ot_word(array));
  EXPECT_EQ(ot_array_index(s_, ot_ptr<void>(&arr->node), 1)->value, 42u);
  EXPECT_EQ(static_cast<ottest::FakeInstance*>(ot_ptr<void>(&st->node))->copyOf, 1);
  EXPECT_EQ(none->node.value, 0u);
  EXPECT_EQ(objects_.log, std::vector<std::string>{"copy instance"});
  ot_free_array_value(s_, ot_ptr<void>(&arr->node));
  ot_free_array_value(s_, array);
}

TEST_F(ObjectOpcodes, DiscardFreesOnlyDataOutsideTheSlot) {
  const std::uint32_t ref = objects_.add_text(objects_.group(3), u"kept");
  push({ref, 0x1000, OT_STRING});
  const double d = 4.0;
  push_room(OT_DOUBLE, &d, 8);
  OT_DATA_NODE owned = owned_string(u"owned");
  push(owned);
  ASSERT_EQ(call({20}), 1u);
  ASSERT_EQ(call({20}), 1u);
  ASSERT_EQ(call({20}), 1u);
  EXPECT_EQ(depth(), 0u);
  EXPECT_EQ(slot(2)->node.value, 0u);  // the owned text was released
  EXPECT_EQ(slot(1)->node.value, ot_word(slot(1)->room));
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(kvvm::ot::seams().get_const(s_, s_->currentGroup, ref))),
            u"kept");
}

TEST_F(ObjectOpcodes, CreateUsingANullOrUnknownNamePushesANullObject) {
  rt_.errorAnswer = 1;
  push({0, 0x0D01, OT_STRING});
  EXPECT_EQ(call({456, 0}), 1u);
  EXPECT_EQ(rt_.errors, std::vector<std::int32_t>{20502});
  ASSERT_EQ(depth(), 1u);
  EXPECT_EQ(top()->node.value, 0u);
  EXPECT_TRUE(ot_is_null(&top()->node));
  EXPECT_EQ(top()->groupId, 0xFFFF);

  rt_.errorAnswer = 0;
  s_->exprStackTop = s_->exprStackBase;
  push({0, 0x0D01, OT_STRING});
  EXPECT_EQ(call({456, 0}), 0u);

  // A name that names no class: the object manager reports it, the opcode stops
  // with a null object in place of the name.
  s_->exprStackTop = s_->exprStackBase;
  push(owned_string(u"w_nosuchclass"));
  EXPECT_EQ(call({456, 1}), 0u);
  ASSERT_EQ(depth(), 1u);
  EXPECT_EQ(top()->node.value, 0u);
  EXPECT_TRUE(ot_is_null(&top()->node));
  EXPECT_EQ(top()->groupId, 0xFFFF);
}

// An object whose fields are records of a table; references are counted.
class FieldObject : public OB_OBJECT {
 public:
  std::vector<OT_DATA_NODE> fields;
  int destroyed = 0;
  OB_RUNTIME_CLASS own{};
  std::int32_t destroy(std::int32_t, std::int32_t) override {
    ++destroyed;
    return 0;
  }
  std::int32_t getField(std::uint32_t index, OT_DATA_NODE* out) override {
    if (index >= fields.size()) return -1;
    *out = fields[index];
    return 0;
  }
  std::int32_t getFieldPtr(std::uint32_t index, OT_DATA_NODE** out) override {
    if (index >= fields.size()) return -1;
    *out = &fields[index];
    return 0;
  }
  // The class's instance image declares the fields as they are now.
  std::int32_t getClassRef(OB_RUNTIME_CLASS** out) override {
    own.image = fields.data();
    own.imageCount = static_cast<std::uint32_t>(fields.size());
    *out = &own;
    return 0;
  }
};

TEST_F(ObjectOpcodes, FieldsAreReadByValue) {
  rt_.errorAnswer = 1;
  FieldObject object;
  const double d = 6.5;
  const std::int64_t ll = 1234567890123LL;
  SHDEC dec{};
  shAsciiToDec(&dec, u"-1.5");
  char16_t text[] = u"field";
  object.fields = {{ot_word(&d), 0x0D00, OT_DOUBLE}, {ot_word(&ll), 0x0D00, OT_LONGLONG},
                   {ot_word(&dec), 0x0D00, OT_DECIMAL}, {ot_word(text), 0x0D00, OT_STRING},
                   {0, 0x0D01, OT_DOUBLE}};
  auto field_ref = [&](std::uint16_t index) {
    struct {
      std::uint32_t name;
      std::uint16_t index;
    } k{0xFFFF, index};
    return objects_.add(objects_.group(3), &k, sizeof k);
  };
  struct Case {
    std::uint16_t op, index;
    std::uint16_t style, type;
    const void* data;
    std::uint32_t size;
  };
  const Case cases[] = {
      {321, 0, 0x0D00, OT_DOUBLE, &d, 8},       {542, 1, 0x0D00, OT_LONGLONG, &ll, 8},
      {322, 2, 0x0D00, OT_DECIMAL, &dec, 16},   {321, 4, 0x0D01, OT_DOUBLE, nullptr, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    s_->exprStackTop = s_->exprStackBase;
    push({ot_word(&object), 0x0D00, 0xC001});
    push({field_ref(c.index), 0x1000, OT_LONG});
    ASSERT_EQ(call({c.op, 0}), 1u);
    ASSERT_EQ(depth(), 1u);
    EXPECT_EQ(top()->node.style, c.style);
    EXPECT_EQ(top()->node.type, c.type);
    EXPECT_EQ(top()->node.value, ot_word(top()->room));
    const std::uint8_t zero[16] = {};
    EXPECT_EQ(std::memcmp(top()->room, c.data ? c.data : zero, c.size), 0);
  }
  // The any member pushes an owned copy of a text.
  s_->exprStackTop = s_->exprStackBase;
  push({ot_word(&object), 0x0D00, 0xC001});
  push({field_ref(3), 0x1000, OT_LONG});
  ASSERT_EQ(call({390, 0}), 1u);
  EXPECT_NE(top()->node.value, ot_word(text));
  EXPECT_EQ(std::u16string(ot_ptr<char16_t>(&top()->node)), u"field");
  ot_free_val_ptr(s_, &top()->node);
  // The temporary reference of the read is gone again.
  EXPECT_EQ(object.entryCount(), 0);

  // A null object: 20502 and a null value of the member's type in its place.
  s_->exprStackTop = s_->exprStackBase;
  push({0, 0x0D01, 0xC001});
  push({field_ref(2), 0x1000, OT_LONG});
  EXPECT_EQ(call({322, 0}), 1u);
  EXPECT_EQ(rt_.errors, std::vector<std::int32_t>{20502});
  ASSERT_EQ(depth(), 1u);
  EXPECT_EQ(top()->node.style, 0x0D01);
  EXPECT_EQ(top()->node.type, OT_DECIMAL);
  EXPECT_EQ(reinterpret_cast<SHDEC*>(top()->room)->scale, 2);
}

class FieldReads : public ObjectOpcodes {
 protected:
  std::uint32_t field_ref(std::uint16_t index, std::uint32_t name = 0xFFFF) {
    struct {
      std::uint32_t name;
      std::uint16_t index;
    } k{name, index};
    return objects_.add(objects_.group(3), &k, sizeof k);
  }
  // object.field with the opcode given (the index on top for the item reference).
  std::uint32_t read(std::uint16_t op, OB_OBJECT* object, std::uint32_t ref, std::uint16_t operand = 0) {
    push({ot_word(object), static_cast<std::uint16_t>(object ? 0x0D00 : 0x0D01), 0xC001});
    push({ref, 0x1000, OT_LONG});
    return op == 464 ? call({op}) : call({op, operand});
  }
};

// The plain read shares the field's record. An object that only the read
// refers to (a function's returned object) stays alive with its data until
// the next such read; an object held elsewhere is not taken.
TEST_F(FieldReads, PlainReadKeepsATemporaryObjectAlive) {
  OT_DATA_NODE text = owned_string(u"kept");
  FieldObject temporary, held;
  temporary.fields = {text};
  held.fields = {text};
  ASSERT_EQ(read(39, &temporary, field_ref(0)), 1u);
  ASSERT_EQ(depth(), 1u);
  EXPECT_EQ(top()->node.value, text.value);
  EXPECT_EQ(top()->node.style, text.style);
  EXPECT_EQ(temporary.destroyed, 0);
  EXPECT_EQ(temporary.entryCount(), 1);  // the field owner's

  void* variable = &held;
  ob_insert_instance_ref(s_, &held, &variable);
  s_->exprStackTop = s_->exprStackBase;
  ASSERT_EQ(read(39, &held, field_ref(0)), 1u);
  EXPECT_EQ(temporary.destroyed, 1);  // let go when the next read replaced it
  EXPECT_EQ(held.entryCount(), 1);    // the variable's only
  EXPECT_EQ(held.destroyed, 0);

  // Two temporaries in one expression: the first value is still on the
  // stack when the second is read, so its object stays.
  FieldObject first, second;
  first.fields = {text};
  second.fields = {text};
  s_->exprStackTop = s_->exprStackBase;
  ASSERT_EQ(read(39, &first, field_ref(0)), 1u);
  ASSERT_EQ(read(39, &second, field_ref(0)), 1u);
  EXPECT_EQ(depth(), 2u);
  EXPECT_EQ(first.destroyed, 0);
  EXPECT_EQ(second.destroyed, 0);

  // A value that does not own its data keeps nothing alive; the values above
  // the place it goes to are gone, and their objects with them.
  FieldObject number;
  number.fields = {{7, 0x1D00, OT_LONG}};
  s_->exprStackTop = s_->exprStackBase;
  ASSERT_EQ(read(39, &number, field_ref(0)), 1u);
  EXPECT_EQ(number.destroyed, 1);
  EXPECT_EQ(first.destroyed, 1);
  EXPECT_EQ(second.destroyed, 1);
  EXPECT_EQ(top()->node.value, 7u);
  ob_clear_instance_ref(s_, &variable);
  ot_free_out_node(s_, &text);
}

// After a null object or an unresolvable field the run may go on (the
// exception pending): each member leaves its placeholder, so the stack is as
// deep as after a read; the item reference pushes nothing for a null index.
TEST_F(FieldReads, PlaceholdersKeepTheStackDepth) {
  rt_.errorAnswer = 1;
  FieldObject object;
  object.fields = {{1, 0x1D00, OT_LONG}};
  struct Case {
    std::uint16_t op, operand;
    bool index;
    std::uint32_t depth;
  };
  const Case cases[] = {{39, 0, false, 1}, {390, 0, false, 1}, {290, 1, false, 1}, {290, 2, false, 1},
                        {464, 0, true, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    rt_.errors.clear();
    s_->exprStackTop = s_->exprStackBase;
    push({0, 0x0D01, 0xC001});
    push({field_ref(0), 0x1000, OT_LONG});
    if (c.index) push({0, 0x1D00, OT_LONG});
    EXPECT_EQ(c.index ? call({c.op}) : call({c.op, c.operand}), 1u);
    EXPECT_EQ(rt_.errors, std::vector<std::int32_t>{20502});
    ASSERT_EQ(depth(), c.depth);
    EXPECT_TRUE(ot_is_null(&top()->node));
    EXPECT_EQ(top()->groupId, 0xFFFF);
    if (c.op == 290 || c.op == 464) {
      EXPECT_EQ(top()->flags & OT_SLOT_LVALUE, OT_SLOT_LVALUE);
      EXPECT_EQ(top()->node.value, ot_word(&top()->node));
    }
  }
  // A null index: 20503 and nothing pushed.
  rt_.errors.clear();
  s_->exprStackTop = s_->exprStackBase;
  push({ot_word(&object), 0x0D00, 0xC001});
  push({field_ref(0), 0x1000, OT_LONG});
  push({0, 0x1D01, OT_LONG});
  EXPECT_EQ(call({464}), 1u);
  EXPECT_EQ(rt_.errors, std::vector<std::int32_t>{20503});
  EXPECT_EQ(depth(), 0u);
  EXPECT_EQ(object.entryCount(), 0);
  // Told to stop, the handler answers 0.
  rt_.errorAnswer = 0;
  s_->exprStackTop = s_->exprStackBase;
  EXPECT_EQ(read(39, nullptr, field_ref(0)), 0u);
}

// The reference members: a packet to the field (notifying the window layer
// for kind 2), nothing for kind 0, a packet to an item of an array field that
// grows an unbounded array.
TEST_F(FieldReads, ReferencesToFieldsAndItems) {
  FieldObject object;
  void* array = ot_array_create_unbounded(s_, ot_class_hndl(0xFFFF, OT_LONG), 0);
  object.fields = {{5, 0x1D00, OT_LONG}, {ot_word(array), 0x2C00, OT_LONG}};
  ASSERT_EQ(read(290, &object, field_ref(0), 0), 1u);
  EXPECT_EQ(depth(), 0u);  // operands dropped, nothing pushed
  for (std::uint16_t kind : {1, 2, 7}) {
    SCOPED_TRACE(kind);
    s_->exprStackTop = s_->exprStackBase;
    ASSERT_EQ(read(290, &object, field_ref(0), kind), 1u);
    ASSERT_EQ(depth(), 1u);
    const auto* p = ot_ptr<OB_REFPKT>(&top()->node);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->kind, OB_REFPKT_FIELD);
    EXPECT_EQ(p->target, &object);
    EXPECT_EQ(p->fieldIndex, 0u);
    EXPECT_EQ(p->notifier != nullptr, kind == 2);
    EXPECT_EQ(top()->node.style & OT_STYLE_REFKIND, OT_STYLE_REFPKT);
    EXPECT_EQ(top()->flags, OT_SLOT_LVALUE | OT_SLOT_OWNS_PACKET);
    ot_free_refpak(s_, ot_ptr<OB_REFPKT>(&top()->node));
  }
  s_->exprStackTop = s_->exprStackBase;
  push({ot_word(&object), 0x0D00, 0xC001});
  push({field_ref(1), 0x1000, OT_LONG});
  push({4, 0x1D00, OT_LONG});
  ASSERT_EQ(call({464}), 1u);
  ASSERT_EQ(depth(), 1u);
  const auto* p = ot_ptr<OB_REFPKT>(&top()->node);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->kind, OB_REFPKT_FIELD_ITEM);
  EXPECT_EQ(p->itemIndex, 4u);
  EXPECT_NE(p->notifier, nullptr);
  EXPECT_GE(ot_array_num_items(s_, ot_ptr<void>(&object.fields[1])), 5u);
  ot_free_refpak(s_, ot_ptr<OB_REFPKT>(&top()->node));
  EXPECT_EQ(object.entryCount(), 0);
  ot_free_array_value(s_, ot_ptr<void>(&object.fields[1]));
}

// Without the rebind check the compiled index is used even when the
// constant still names the field.
TEST_F(FieldReads, CompiledIndexWithoutTheRebindCheck) {
  kvvm::rt::set_rebind_check(s_, false);
  FieldObject object;
  object.fields = {{1, 0x1D00, OT_LONG}, {2, 0x1D00, OT_LONG}};
  const std::uint32_t name = objects_.add_text(objects_.group(3), u"second");
  ASSERT_EQ(read(39, &object, field_ref(1, name)), 1u);
  EXPECT_EQ(top()->node.value, 2u);
}

TEST(ObjectOpcodeTable, CreationAndFieldOpcodesAreBuilt) {
  for (std::uint16_t op : {45, 365, 456, 39, 321, 542, 322, 390, 290, 464}) EXPECT_NE(kvvm::rt::opcode_handler(op), &kvvm::rt::sm_not_built) << op;
}

}  // namespace
}  // namespace rttest
