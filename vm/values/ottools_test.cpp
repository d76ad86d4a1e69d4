/*
 * Checks how typed value records (OT_DATA_NODE) are read, converted, given default data, copied,
 * compared, moved into a constant pool and freed. A record is a data word, a style and a type, and
 * the style tells whether the word is the number itself, a pointer to data or a reference into a
 * group's pool. The tests pass the fixture's session s_ to the functions and set up through
 * objects_ the classes and groups those functions see. One test swaps these fakes for the default
 * seams and puts them back at its end.
 */
#include "vm/values/ottools.h"

#include <gtest/gtest.h>

#include "vm/objmgr/obgroupio.h"
#include "vm/objmgr/obtypedef.h"
#include "vm/objmgr/obtypes.h"

#include <cmath>

#include "vm/values/ot_testing.h"

namespace ottest {
namespace {

class ValueRecords : public ValueTest {};

TEST_F(ValueRecords, ReadersFollowTheConversionRules) {
  OT_DATA_NODE l70000 = held(OT_LONG, 70000, 0x1D00);
  OT_DATA_NODE dneg = owned_double(-2.7);
  OT_DATA_NODE btrue = held(OT_BOOLEAN, 1);
  OT_DATA_NODE umax = held(OT_ULONG, 0xFFFFFFFFu, 0x1D00);
  OT_DATA_NODE nulld = owned_double(5.5);
  // The word still points at 5.5, so a reader that ignored the null flag would return 5.5 instead
  // of the 0.0 expected below.
  nulld.style |= OT_STYLE_NULL;
  OT_DATA_NODE big = owned_double(1e20);
  OT_DATA_NODE ineg = held(OT_INTEGER, 0xFFFF);
  OT_DATA_NODE dec = owned_decimal(u"-12.75");
  OT_DATA_NODE str = owned_string(u"12");

  EXPECT_EQ(ot_get_int_value(s_, &l70000), 70000);
  // The int reader hands back the full 70000; the cast to 16 bits is the caller's and leaves 70000
  // - 65536 = 4464.
  EXPECT_EQ(static_cast<std::int16_t>(ot_get_int_value(s_, &l70000)), 4464);
  // A double is cut toward zero, so -2.7 gives -2, whereas the decimal -12.75 further down is
  // rounded to -13.
  EXPECT_EQ(ot_get_int_value(s_, &dneg), -2);
  EXPECT_EQ(ot_get_int_value(s_, &btrue), 1);
  // The readers differ by source type: the int reader takes a boolean as 1, but for the long
  // reader it is an unconverted type and gives 0.
  EXPECT_EQ(ot_get_long_value(s_, &btrue), 0);
  EXPECT_EQ(ot_get_double_value(s_, &umax), 4294967295.0);
  // A float has 24 significant bits, so 4294967295 becomes the nearest one it can hold,
  // 4294967296; a double holds it exactly.
  EXPECT_EQ(ot_get_float_value(s_, &umax), 4294967296.0f);
  EXPECT_EQ(ot_get_double_value(s_, &nulld), 0.0);
  EXPECT_EQ(ot_get_long_value(s_, &big), 0);  // low bits of the out-of-range marker
  // INT64_MIN is 0x8000000000000000, and its low 32 bits are zero, which is why the long reader
  // gives 0 for the same record.
  EXPECT_EQ(ot_get_longlong_value(s_, &big), INT64_MIN);
  // The stored 0xFFFF is the integer -1. The ulong reader extends the sign to 32 bits, while the
  // uint reader keeps the 16 bits as they are.
  EXPECT_EQ(ot_get_ulong_value(s_, &ineg), 0xFFFFFFFFu);
  EXPECT_EQ(ot_get_uint_value(s_, &ineg), 0xFFFFu);
  // 70000 is 0x11170, and the byte reader keeps the lowest byte, 0x70.
  EXPECT_EQ(ot_get_byte_value(s_, &l70000), 0x70);
  EXPECT_EQ(ot_get_long_value(s_, &dec), -13);  // the decimal rules round
  EXPECT_EQ(ot_get_double_value(s_, &dec), -12.75);
  // Text is not parsed: "12" counts as an unconverted type and reads as 0.
  EXPECT_EQ(ot_get_int_value(s_, &str), 0);
  // An enumeration's value reads as the integer it holds (a built-in's
  // enumeration arguments); an object does not.
  const OT_DATA_NODE item{0xFFFE, 0x0502, 0x4003}, object{0x1000, 0x0D00, 0x4077};
  EXPECT_EQ(ot_get_int_value(s_, &item), -2);
  EXPECT_EQ(ot_get_long_value(s_, &item), -2);
  EXPECT_EQ(ot_get_uint_value(s_, &item), 0xFFFEu);
  EXPECT_EQ(ot_get_ulong_value(s_, &item), 0xFFFFFFFEu);
  EXPECT_EQ(ot_get_int_value(s_, &object), 0);
  EXPECT_EQ(ot_get_long_value(s_, &object), 0);

  // The decimal reader: null gives no block; an unconverted type a zero decimal.
  EXPECT_EQ(ot_get_dec_value(s_, &nulld), nullptr);
  // The block returned here belongs to the caller, so it goes back to the storage context once it
  // has been compared.
  SHDEC* z = ot_get_dec_value(s_, &str);
  ASSERT_NE(z, nullptr);
  SHDEC zero{};
  EXPECT_EQ(shCompareDec(z, &zero), 0);
  EXPECT_EQ(z->flags, 0);
  kvstg_fee(storage_, z);

  // A converter reads, then consumes the record's data.
  EXPECT_EQ(ot_convert_to_long(s_, &dneg), -2);
  EXPECT_EQ(dneg.value, 0u);
  // The converter has already consumed dneg, so it is not in this list. The null flag comes off
  // first because nulld still owns the double behind it.
  for (auto* r : {&nulld, &big, &dec, &str}) {
    r->style &= ~OT_STYLE_NULL;
    ot_free_val_ptr(s_, r);
  }
}

TEST_F(ValueRecords, ResultTypesAndCompatibility) {
  // Result type of arithmetic on two operand types. Two integers widen to a long, a decimal with a
  // real gives a real in either order, and a string or OT_ANY takes the other operand's type.
  struct Math {
    std::uint16_t a, b, result;
  } math[] = {
      {OT_INTEGER, OT_INTEGER, OT_LONG},   {OT_INTEGER, OT_UINT, OT_ULONG},     {OT_DECIMAL, OT_REAL, OT_REAL},
      {OT_REAL, OT_DECIMAL, OT_REAL},      {OT_LONGLONG, OT_DECIMAL, OT_DECIMAL}, {OT_STRING, OT_INTEGER, OT_INTEGER},
      {OT_ANY, OT_DOUBLE, OT_DOUBLE},      {OT_DOUBLE, OT_BYTE, OT_DOUBLE},     {OT_BYTE, OT_LONGLONG, OT_LONGLONG},
      {OT_LONGLONG, OT_ULONG, OT_LONGLONG}, {OT_UINT, OT_LONG, OT_ULONG},
  };
  for (const auto& m : math) EXPECT_EQ(ot_math_type_convert(m.a, m.b), m.result) << m.a << "," << m.b;

  objects_.ancestors[{0x8005, 0x8002}] = 2;  // class 0x8005 descends from 0x8002
  void* g = s_->currentGroup;
  // The first type and array flag describe the place, the second pair the value. Result 0 accepts
  // the value; the rows show 1 for arrays of unlike types, 2 for types that do not mix, and 3 for
  // a single value offered to an array. The distance is nonzero just where a descendant goes into
  // its ancestor's place.
  struct Check {
    std::uint16_t a;
    int arrayA;
    std::uint16_t b;
    int arrayB;
    int result;
    int distance;
  } checks[] = {
      {OT_CHARACTER, 1, OT_STRING, 0, 0, 0},  // character-array place, string value
      {OT_STRING, 0, OT_CHARACTER, 1, 0, 0},  // and the reverse
      {OT_INTEGER, 1, OT_INTEGER, 0, 3, 0},
      {0xC000, 0, OT_INTEGER, 0, 4, 0},
      {OT_INTEGER, 0, OT_DOUBLE, 0, 0, 0},
      {OT_BOOLEAN, 0, OT_INTEGER, 0, 2, 0},
      {OT_STRING, 0, OT_DATE, 0, 2, 0},
      {OT_INTEGER, 1, OT_STRING, 1, 1, 0},
      {OT_STRING, 1, OT_CHARACTER, 1, 0, 0},
      {OT_INTEGER, 1, OT_ANY, 0, 0, 0},
      {0x8002, 0, 0x8005, 0, 0, 2},  // an ancestor's place takes the descendant
      {0x8005, 0, 0x8002, 0, 2, 0},
  };
  for (const auto& c : checks) {
    // Starts at -1, which no row expects, so a call that leaves the distance unwritten fails the
    // test.
    std::int32_t distance = -1;
    EXPECT_EQ(ot_check_types(s_, g, c.a, c.arrayA, g, c.b, c.arrayB, &distance), c.result) << c.a << "," << c.b;
    EXPECT_EQ(distance, c.distance);
  }
  EXPECT_EQ(ob_is_same_type(s_, g, OT_INTEGER, g, OT_INTEGER), 1);
  EXPECT_EQ(ob_is_same_type(s_, g, OT_INTEGER, g, 0x8002), 0);
  EXPECT_EQ(ob_is_same_type(s_, g, 0x8002, g, 0x8002), 1);
}

TEST_F(ValueRecords, FreeingNeverTouchesStackDataAndAlwaysClearsTheWord) {
  make_stack(4);
  OT_DATA_NODE d = owned_double(1.5);
  // Pushing copies the double into the slot's own room, so d keeps its block and is still freed
  // separately below.
  ot_copy_stack_value(s_, &d, 3, 0);
  OT_EXPR_SLOT* a = slot(0);
  EXPECT_EQ(a->node.value, ot_word(a->room));
  EXPECT_EQ(a->node.style, 0x0D00);

  // A whole-slot copy re-aimed at its own room.
  ot_copy_stack_value(s_, &a->node, 3, 0);
  OT_EXPR_SLOT* b = slot(1);
  // The copied record arrives holding the address of slot 0's room. Had the push kept that word,
  // slot 1 would change or go stale along with slot 0.
  EXPECT_EQ(b->node.value, ot_word(b->room));
  double got;
  std::memcpy(&got, b->room, 8);
  EXPECT_EQ(got, 1.5);
  EXPECT_EQ(depth(), 2u);

  // Inline room and other stack addresses are never freed (ASan would report it).
  ot_free_val_ptr(s_, &a->node);
  EXPECT_EQ(a->node.value, 0u);
  // Aims the second slot at the room of the fourth, an address inside the stack but not its own,
  // which must not reach the allocator either.
  b->node.value = ot_word(slot(3)->room);
  ot_free_val_ptr(s_, &b->node);
  EXPECT_EQ(b->node.value, 0u);
  // Here the word is the number 7, not an address, so clearing it is the whole job.
  OT_DATA_NODE i = held(OT_INTEGER, 7);
  ot_free_val_ptr(s_, &i);
  EXPECT_EQ(i.value, 0u);
  ot_free_val_ptr(s_, &d);  // owned pool data is freed (LSan would report a leak)
  EXPECT_EQ(d.value, 0u);

  // Null pushes: zero data, null style.
  OT_DATA_NODE dec{0, 0x0D01, OT_DECIMAL};
  ot_copy_stack_value(s_, &dec, 3, 0);
  EXPECT_EQ(slot(2)->node.style, 0x0D01);
  // Even a null decimal leaves a usable one in the room, with the two fraction digits an
  // undeclared decimal gets.
  EXPECT_EQ(reinterpret_cast<SHDEC*>(slot(2)->room)->scale, 2);
  // A full stack refuses the push instead of writing past it.
  ot_copy_stack_value(s_, &dec, 3, 0);
  // The fifth push on four slots: the double, its copy and two null decimals came before. The
  // depth stays 4 and one internal error is recorded.
  ot_copy_stack_value(s_, &dec, 3, 0);
  EXPECT_EQ(depth(), 4u);
  EXPECT_EQ(objects_.internalErrors.size(), 1u);
}

TEST_F(ValueRecords, DeclaredRecordsGetTheirDefaultData) {
  struct Case {
    std::uint16_t type;
    std::uint16_t extraStyle;
    std::uint16_t style;
  } cases[] = {
      {OT_INTEGER, 0, 0x0400}, {OT_LONG, 0, 0x1C00}, {OT_REAL, 0, 0x0800}, {OT_STRING, 0, 0x0C00},
      {OT_DECIMAL, 0, 0x0C3E},
  };
  for (const auto& c : cases) {
    // The record starts with junk in its value and style, so the checks prove that both are
    // overwritten.
    OT_DATA_NODE r{123, 0xFFFF, 0};
    ot_init_class_data_node(s_, &r, c.type);
    EXPECT_EQ(r.style, c.style) << c.type;
    EXPECT_EQ(r.value, 0u);
  }

  // Decimal: two fraction digits when undeclared, the declared number otherwise.
  for (auto [field, scale] : {std::pair{31, 2}, std::pair{4, 4}}) {
    // The number of fraction digits sits in the style from bit 1 up. 31 << 1 is 0x3E, which gives
    // the 0x0C3E seen above for a decimal with nothing declared; 4 << 1 gives 0x0C08 and a scale
    // of 4.
    OT_DATA_NODE r{0, static_cast<std::uint16_t>(0x0C00 | (field << 1)), OT_DECIMAL};
    ot_instantiate_value(s_, &r, s_->currentGroup, s_->lvaluePool);
    ASSERT_NE(r.value, 0u);
    EXPECT_EQ(ot_ptr<SHDEC>(&r)->scale, scale);
    ot_free_val_ptr(s_, &r);
  }

  // A blob of declared length 10: ten zero bytes, then storage style 3.
  OT_DATA_NODE blob{10, 0x1C02, OT_BLOB};
  // On entry the word holds the declared length, 10; afterwards it holds a pointer to the new
  // blob, so the length has to be read from the blob itself.
  ot_instantiate_value(s_, &blob, s_->currentGroup, s_->lvaluePool);
  ASSERT_EQ(ot_storage(&blob), OT_STORE_POINTER);
  ASSERT_EQ(ot_blob_size(ot_ptr<void>(&blob)), 10u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(ot_blob_bytes(ot_ptr<void>(&blob))[i], 0);
  ot_free_val_ptr(s_, &blob);

  // Classes: enumeration, auto-instantiated object, unknown class.
  objects_.classes[0x8001] = {0x0002, 0};
  objects_.classes[0x8002] = {0, 0x0100};
  OT_DATA_NODE e{}, o{}, u{};
  ot_init_class_data_node(s_, &e, 0x8001);
  ot_init_class_data_node(s_, &o, 0x8002);
  ot_init_class_data_node(s_, &u, 0x8009);
  EXPECT_EQ(e.style, 0x0402);
  EXPECT_EQ(o.style, 0x0C04);
  EXPECT_EQ(u.style, 0x0C02);
  ot_instantiate_value(s_, &o, s_->currentGroup, s_->lvaluePool);
  ASSERT_NE(o.value, 0u);
  EXPECT_EQ(ot_ptr<FakeInstance>(&o)->refs, 1);
  ot_free_out_node(s_, &o);
  // The instance is reached through the fixture's list because o has just been released.
  EXPECT_EQ(objects_.instances[0]->refs, 0);
  // In the minimal runtime nothing is created.
  ob_set_mode(s_, OB_MODE_MINIMAL);
  // Same style and class as the record that got an instance above, so the mode alone makes the
  // difference.
  OT_DATA_NODE o2{0, 0x0C04, 0x8002};
  ot_instantiate_value(s_, &o2, s_->currentGroup, s_->lvaluePool);
  EXPECT_EQ(o2.value, 0u);

  // Obsolete storage style: an internal error.
  OT_DATA_NODE old{};
  ot_init_data_node(s_, &old, OT_INTEGER, 0x1800);
  ASSERT_EQ(objects_.internalErrors.size(), 1u);
  EXPECT_EQ(objects_.internalErrors[0], u"OBINST_STYLE obsolete now, In ot_init_data_node");
  // A style of 0 starts the value at 0xFFFF, unlike the declared types above, which start at 0.
  ot_init_data_node(s_, &old, OT_INTEGER, 0x0000);
  EXPECT_EQ(old.value, 0xFFFFu);
}

TEST_F(ValueRecords, ConstantsStaySharedUntilOwned) {
  FakeGroup* g = objects_.group(3);
  std::uint32_t ref = objects_.add_text(g, u"hello");
  OT_DATA_NODE r{ref, 0x1000, OT_STRING};
  const char16_t* text = static_cast<const char16_t*>(ot_get_valptr(s_, &r));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::u16string(text), u"hello");
  // The pointer lies inside the group's pool, at the reference with its group mark removed:
  // reading a constant copies nothing.
  EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(text), g->pool.data() + (ref & ~OT_CONST_GROUP_POOL));
  EXPECT_EQ(ot_storage(&r), OT_STORE_CONST);
  // Five letters and the terminator are six UTF-16 units of two bytes, 12 in all.
  EXPECT_EQ(ot_value_data_size(&r, s_, g), 12u);

  // The open routine's pool answers references without bit 31.
  std::uint32_t local = objects_.add_text(g, u"local", false);
  OT_DATA_NODE l{local, 0x1000, OT_STRING};
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(ot_get_valptr(s_, &l))), u"local");

  // Asking for an owned value copies the text out of the pool and turns the record itself into the
  // owner of that copy.
  char16_t* owned = static_cast<char16_t*>(ot_get_const_valptr(s_, g, &r));
  EXPECT_NE(reinterpret_cast<std::uint8_t*>(owned), g->pool.data() + (ref & ~OT_CONST_GROUP_POOL));
  EXPECT_EQ(std::u16string(owned), u"hello");
  EXPECT_EQ(ot_storage(&r), OT_STORE_POINTER);

  // Moved back into the pool: the data is freed, the record a reference again.
  std::int32_t ok = 0;
  ot_move_value_to_conpool(s_, &r, &ok);
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(ot_storage(&r), OT_STORE_CONST);
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(ot_get_valptr(s_, &r))), u"hello");
  objects_.poolFull = true;
  OT_DATA_NODE d = owned_double(2.0);
  // ok still holds 1 from the move before, so the 0 below was really written. After a refused move
  // the record keeps its data and must still be freed.
  ot_move_value_to_conpool(s_, &d, &ok);
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(ot_storage(&d), OT_STORE_POINTER);
  ot_free_val_ptr(s_, &d);
  objects_.poolFull = false;

  // A cursor of another group through an indirect constant; the copy names its group.
  FakeGroup* other = objects_.group(7);
  std::uint8_t cursor[OT_CURSOR_SIZE] = {1, 2, 3};
  std::uint32_t cref = objects_.add(other, cursor, sizeof cursor);
  OT_DATA_NODE c{cref, 0x1000, OT_CURSOR};
  ot_make_indirect_const(s_, &c, 7, &ok);
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(c.style, 0x1002);
  // Group 3 is passed in, yet the bytes come from group 7, which the indirect constant names. The
  // copy carries that group's number in its last four bytes and belongs to the caller.
  std::uint8_t* copy = static_cast<std::uint8_t*>(ot_get_const_valptr(s_, g, &c));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy[2], 3);
  std::uint32_t from;
  std::memcpy(&from, copy + OT_CURSOR_SIZE - 4, 4);
  EXPECT_EQ(from, 7u);
  kvstg_fee(storage_, copy);
}

TEST_F(ValueRecords, TheDefaultSeamsAreTheObjectManagers) {
  // Null selects the default table, so the calls below reach the object manager's own functions
  // and need a real group.
  kvvm::ot::install_seams(nullptr);
  OB_GROUP_DATA* g = ob_create_group_structure(s_, u"g");
  ASSERT_NE(g, nullptr);
  s_->currentGroup = g;
  // A constant moved into the group's own pool and read back from there.
  OT_DATA_NODE r = owned_string(u"hello");
  std::int32_t ok = 0;
  ot_move_value_to_conpool(s_, &r, &ok);
  ASSERT_EQ(ok, 1);
  EXPECT_EQ(ot_storage(&r), OT_STORE_CONST);
  const auto* text = static_cast<const char16_t*>(ot_get_valptr(s_, &r));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::u16string(text), u"hello");
  EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(text), g->pool->data + (r.value & ~OT_CONST_GROUP_POOL));
  // A class of the group: its flags, its name and its identity.
  std::int32_t status = 0;
  const std::uint16_t w = ob_type_declare(s_, g, u"c_auto", 2, OB_SLOT_CLASS, OB_NO_CLASS, OB_NO_CLASS, 1, &status);
  ASSERT_NE(w, OB_NO_CLASS);
  OT_DATA_NODE n{};
  ot_init_class_data_node(s_, &n, w);
  EXPECT_EQ(n.style, 0x0C00 | OT_STYLE_AUTOINST);
  EXPECT_EQ(std::u16string(ot_get_class_name(s_, g, w)), u"c_auto");
  EXPECT_EQ(ob_is_same_type(s_, g, w, g, w), 1);
  EXPECT_EQ(ob_is_same_type(s_, g, w, g, static_cast<std::uint16_t>(w + 1)), 0);
  // The session must let go of the group before it is deleted, or currentGroup would point at
  // freed memory.
  s_->currentGroup = nullptr;
  ob_del_group_structure(s_, g);
  // install_seams takes no session, so the table would outlast this test; the others rely on the
  // fakes.
  kvvm::ot::install_seams(&ottest::fake_seams());
}

TEST_F(ValueRecords, CopyingAndComparing) {
  objects_.classes[0x8002] = {0, 0x0100};
  OT_DATA_NODE a = owned_string(u"abc");
  // Plain assignment copies the word, so both records share one block until ot_copy_value gives b
  // its own. Without that, the loop at the end would free the block twice.
  OT_DATA_NODE b = a;
  ot_copy_value(s_, 3, &b, 1, 0, 1);
  EXPECT_NE(a.value, b.value);
  EXPECT_EQ(ot_compare_value_data(s_, &a, &b), 1);
  OT_DATA_NODE c = owned_string(u"abd");
  EXPECT_EQ(ot_compare_value_data(s_, &a, &c), 0);

  OT_DATA_NODE x = owned_double(1.0), nx{0, 0x0D01, OT_DOUBLE}, z = owned_double(0.0);
  EXPECT_EQ(ot_compare_value_data(s_, &nx, &z), 1);  // missing reads as zero
  EXPECT_EQ(ot_compare_value_data(s_, &x, &z), 0);
  OT_DATA_NODE nb1{0, 0x0C00, OT_BLOB}, nb2{0, 0x0C00, OT_BLOB};
  EXPECT_EQ(ot_compare_value_data(s_, &nb1, &nb2), 1);

  SHTime t1, t2;
  shdtBuildTime(&t1, 2024, 5, 6, 7, 8, 9, 100);
  shdtBuildTime(&t2, 2024, 5, 6, 7, 8, 9, 999);  // microseconds are not compared
  // Both records point at local variables, which is why they are left out of the freeing loop.
  OT_DATA_NODE d1{ot_word(&t1), 0x0C00, OT_DATETIME}, d2{ot_word(&t2), 0x0C00, OT_DATETIME};
  EXPECT_EQ(ot_compare_value_data(s_, &d1, &d2), 1);

  // An auto-instantiated object is copied and the copy referenced.
  OT_DATA_NODE o{0, 0x0C04, 0x8002};
  ot_instantiate_value(s_, &o, s_->currentGroup, nullptr);
  OT_DATA_NODE o2 = o;
  ot_copy_value(s_, 3, &o2, 1, 1, 1);
  // The assignment above made o2 name the same instance as o; the copy replaces it with a new one
  // and takes a reference on that.
  EXPECT_NE(o2.value, o.value);
  EXPECT_EQ(objects_.log.back(), "ref weak");

  for (auto* r : {&a, &b, &c, &x, &z}) ot_free_val_ptr(s_, r);
}

}  // namespace
}  // namespace ottest
