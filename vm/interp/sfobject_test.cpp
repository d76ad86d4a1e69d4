// The copy opcodes and the discard of an expression's value.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/decimal/shdec.h"
#include "vm/interp/rt_testing.h"
#include "vm/interp/rthandlers.h"
#include "vm/objmgr/obobject.h"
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
  std::int32_t destroy(std::int32_t, std::int32_t) override { return 0; }
  std::int32_t getField(std::uint32_t index, OT_DATA_NODE* out) override {
    if (index >= fields.size()) return -1;
    *out = fields[index];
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

TEST(ObjectOpcodeTable, CreationAndByValueFieldOpcodesAreBuilt) {
  for (std::uint16_t op : {45, 365, 456, 321, 542, 322, 390}) EXPECT_NE(kvvm::rt::opcode_handler(op), &kvvm::rt::sm_not_built) << op;
}

}  // namespace
}  // namespace rttest
