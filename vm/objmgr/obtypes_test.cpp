/*
 * Runs the type, enumeration and routine-list calls against a small group built anew for each
 * test. A typical test declares types by name, keeps the class words it gets back and asks the
 * lookup and ancestry calls about them. Others write a group or a routine list to bytes, feed
 * those bytes back as the entry to be read and compare the two forms. The context, storage and
 * entry bytes come from the record fixture, and tests that need a system type group install one in
 * the context, which teardown clears again.
 */
#include "vm/objmgr/obtypes.h"

#include <gtest/gtest.h>

#include <string>

#include "vm/objmgr/ob_corpus_testing.h"
#include "vm/objmgr/ob_records_testing.h"
#include "vm/objmgr/obentryio.h"
#include "vm/objmgr/obgroupio.h"
#include "vm/objmgr/obroutine.h"

namespace {

using kvbuild::Bytes;

// Owns the group under test and, when a test loads one, the system type group. Both must stay
// valid until TearDown, which deletes them through these pointers.
class Types : public obtest::RecordTest {
 protected:
  void SetUp() override {
    RecordTest::SetUp();
    g_ = ob_create_group_structure(c_, u"grp");
    ASSERT_NE(g_, nullptr);
    // The call takes no context, so pending items are not tied to one: items left by an earlier
    // test could otherwise end up in this test's enumeration.
    ob_enum_reset_pending();
  }
  void TearDown() override {
    ob_del_group_structure(c_, g_);
    // system_ is set only by load_system_group. A test that makes g_ itself the system type group
    // leaves it null, so that group is deleted once.
    if (system_) ob_del_group_structure(c_, system_);
    c_->systemGroup = nullptr;
    RecordTest::TearDown();
  }
  // Declares with kind 2, a class of the group itself, and returns its class word. The status
  // starts at -1, so a call that never sets it fails the check as well.
  std::uint16_t declare(const char16_t* name, std::uint16_t ancestor = OB_NO_CLASS, std::uint16_t within = OB_NO_CLASS,
                        std::int32_t autoinst = 0, std::uint16_t slotKind = OB_SLOT_CLASS) {
    std::int32_t status = -1;
    const std::uint16_t w = ob_type_declare(c_, g_, name, 2, slotKind, ancestor, within, autoinst, &status);
    EXPECT_EQ(status, 0);
    return w;
  }
  // Goes through the group at each call instead of keeping a pointer, so the tests see the table
  // as it stands after the latest declaration.
  OB_TYPE_TABLE* table() { return static_cast<OB_TYPEDEF*>(g_->typeSection)->table; }
  // The system type group read from the builder's entry.
  void load_system_group() {
    feed(obtest::built(kvbuild::system_type_group()));
    std::uint32_t result = 99;
    system_ = ob_group_read(c_, &result, u"_typedef.grp", kLibrary, 0);
    ASSERT_NE(system_, nullptr) << result;
    // Id 0 marks the group as the system type group. It is set by hand here, as is the context's
    // pointer, before any class word of kind 1 is resolved.
    system_->groupId = 0;
    c_->systemGroup = system_;
  }
  OB_GROUP_DATA* g_ = nullptr;
  OB_GROUP_DATA* system_ = nullptr;
};

// Descriptors point into the slot and definition arrays, so growing those arrays must aim the
// pointers again. The capacity goes from 0 to 10 with the first class and stands at 30 after 25
// classes, so the arrays have grown under existing descriptors.
TEST_F(Types, DescriptorsGrowByStepsAndStayAimed) {
  EXPECT_EQ(table()->slotCapacity, 0);
  std::vector<std::uint16_t> words;
  for (int i = 0; i < 25; ++i) {
    const std::string n = "c" + std::to_string(i);
    const std::u16string name(n.begin(), n.end());
    // Each class takes the one before it as ancestor, which makes one chain of 25 classes, c0 at
    // its top.
    words.push_back(declare(name.c_str(), i ? words.back() : OB_NO_CLASS));
    if (i == 0) {
      EXPECT_EQ(table()->slotCapacity, 10);
    }
  }
  EXPECT_EQ(table()->slotCapacity, 30);
  for (std::uint32_t i = 0; i < table()->used; ++i) {
    const OB_TYPE_DESCRIPTOR& d = table()->descriptors[i];
    // Slots match descriptors index by index, so the exact address is checked. For the definitions
    // only the bounds of the current array are checked, which a pointer into an outgrown array
    // would miss.
    EXPECT_EQ(d.slot, &table()->slots[i]) << i;
    EXPECT_GE(d.classDef, table()->defs) << i;
    EXPECT_LT(d.classDef, table()->defs + table()->defCapacity) << i;
    EXPECT_EQ(d.slot->classWord, words[i]);
  }
  EXPECT_EQ(declare(u"c3"), words[3]) << "one name twice: the same class";
  EXPECT_EQ(table()->used, 25u) << "and its descriptor";
  EXPECT_EQ(ob_type_reference(c_, g_, u"c7"), words[7]);
  EXPECT_EQ(ob_get_class_entry(c_, &g_, words[7]), &table()->descriptors[7]);
  EXPECT_EQ(ob_type_reference(c_, g_, u"nosuch"), OB_NO_CLASS);
}

// An indirect entry has a name and a number in the class table but no descriptor. Lookup by name
// therefore finds it, while the descriptor lookup, the iteration and the list of types pass it
// over.
TEST_F(Types, IndirectEntriesNestingAndIteration) {
  const std::uint16_t w = declare(u"w_main");
  const std::uint16_t cb = declare(u"cb_ok", OB_NO_CLASS, w);
  std::int32_t status = -1;
  const std::uint16_t ind = ob_indirect_type_declare(c_, g_, u"u_other", 4, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ind & 0x8000, 0x8000);
  EXPECT_EQ(ob_indirect_type_declare(c_, g_, u"u_other", 4, &status), ind) << "found again";
  EXPECT_EQ(ob_type_reference(c_, g_, u"u_other"), ind) << "number | 0x8000, no descriptor";
  EXPECT_EQ(ob_is_class_indirect(c_, g_, ind), 1);
  EXPECT_EQ(ob_get_class_entry(c_, &g_, ind), nullptr) << "not resolved within the group";

  EXPECT_EQ(ob_get_nested_class(c_, g_, w), OB_NO_CLASS);
  EXPECT_EQ(ob_get_nested_class(c_, g_, cb), w);

  // ob_get_next_type is given no group: it goes on from where ob_get_first_type started, and only
  // another call of that one begins again.
  std::uint16_t word = 0, kind = 9;
  ASSERT_NE(ob_get_first_type(c_, g_, &word, &kind), nullptr);
  EXPECT_EQ(word, w);
  EXPECT_EQ(std::u16string(ob_get_next_type(c_, &word, &kind)), u"cb_ok");
  EXPECT_EQ(ob_get_next_type(c_, &word, &kind), nullptr) << "the indirect entry has no descriptor";
  EXPECT_EQ(ob_get_next_type(c_, &word, &kind), nullptr) << "and it stays at the end";
  EXPECT_NE(ob_get_first_type(c_, g_, &word, &kind), nullptr) << "until it starts again";

  std::uint32_t count = 0;
  EXPECT_NE(ob_list_group_types(c_, g_, &count), nullptr);
  EXPECT_EQ(count, 2u);
  // Renaming keeps the class word, so cb still names the class for the deletion that follows.
  EXPECT_EQ(ob_rename_class_entry(c_, g_, cb, u"cb_cancel"), 1);
  EXPECT_EQ(ob_type_reference(c_, g_, u"cb_cancel"), cb);
  ob_type_delete(c_, g_, cb);
  EXPECT_EQ(ob_type_reference(c_, g_, u"cb_cancel"), OB_NO_CLASS);
}

TEST_F(Types, Ancestry) {
  const std::uint16_t base = declare(u"base");
  const std::uint16_t mid = declare(u"mid", base);
  const std::uint16_t leaf = declare(u"leaf", mid);
  const std::uint16_t other = declare(u"other");
  const std::uint16_t a1 = declare(u"a1", OB_NO_CLASS, OB_NO_CLASS, 1);
  const std::uint16_t a2 = declare(u"a2", a1);  // inherits autoinstantiate
  std::int32_t r = 0;
  // Columns: the two classes, then the results of ob_is_an_ancestor, of its exclusive form and of
  // ob_find_type_ancestor. The first two ask whether c2 lies above c1, and only the inclusive one
  // accepts c1 itself. The last gives 2 when c2 is above c1, as for leaf and base, 1 for the same
  // class or the reverse order, and 0 for unrelated classes. Autoinstantiate turns the sign: a2
  // and a1 give -2.
  struct Case {
    std::uint16_t c1, c2;
    std::int32_t ancestor, excl, find;
  } cases[] = {
      {leaf, leaf, 1, 0, 1}, {leaf, base, 1, 1, 2}, {base, leaf, 0, 0, 1},
      {leaf, other, 0, 0, 0}, {a1, a2, 0, 0, -1}, {a2, a1, 1, 1, -2},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(ob_is_an_ancestor(c_, g_, k.c1, g_, k.c2, &r), k.ancestor) << k.c1 << " " << k.c2;
    EXPECT_EQ(r, 1);
    EXPECT_EQ(ob_is_an_ancestor_excl(c_, g_, k.c1, g_, k.c2, &r), k.excl) << k.c1 << " " << k.c2;
    EXPECT_EQ(ob_find_type_ancestor(c_, g_, k.c1, g_, k.c2), k.find) << k.c1 << " " << k.c2;
  }
  // The second group is passed by address and may be moved by the call, so a copy is handed over
  // and g_ keeps the group that TearDown deletes.
  OB_GROUP_DATA* g2 = g_;
  EXPECT_EQ(ob_find_common_ancestor(c_, g_, leaf, &g2, declare(u"sib", mid)), mid);
  EXPECT_EQ(ob_find_common_ancestor(c_, g_, leaf, &g2, other), OB_NO_CLASS);
  EXPECT_EQ(ob_is_assignable_class(c_, g_, other, g_, other), 1);
}

// Items are stored sorted by name, not in declaration order, and each value must move with its
// name.
TEST_F(Types, EnumerationsSortTheirItems) {
  std::int32_t status = -1;
  const std::uint16_t color = ob_type_declare(c_, g_, u"color", 2, OB_SLOT_ENUM, OB_NO_CLASS, OB_NO_CLASS, 0, &status);
  // With the explicit flag 0 the value argument is not used: the items count up from 0, so red is
  // 0, green 1 and blue 2, although 0 is passed for each. "none" sets the flag and gets its own
  // -1.
  for (const char16_t* item : {u"red", u"green", u"blue"}) EXPECT_EQ(ob_enum_entry_decl(c_, g_, color, item, 0, 0), 1);
  EXPECT_EQ(ob_enum_entry_decl(c_, g_, color, u"none", 1, -1), 1);
  // Until this call the items are only pending; it gives them to the enumeration, so the queries
  // come after it.
  ob_enum_decl_process(c_, g_, color);

  std::uint32_t n = 0;
  OB_ENUM_ITEM_INFO* info = ob_get_type_enum_info(c_, g_, color, &n);
  ASSERT_EQ(n, 4u);
  const char16_t* names[] = {u"blue", u"green", u"none", u"red"};
  const std::int32_t values[] = {2, 1, -1, 0};
  for (std::uint32_t i = 0; i < n; ++i) {
    EXPECT_EQ(std::u16string(info[i].name), names[i]);
    EXPECT_EQ(info[i].value, values[i]);
  }
  std::int32_t value = 0;
  std::uint16_t type = 0, id = 0;
  // The item is looked up by name alone; the call reports the enumeration it belongs to as well as
  // the value.
  EXPECT_EQ(ob_enum_reference(c_, g_, u"none", &value, &type, &id), 1);
  EXPECT_EQ(value, -1);
  EXPECT_EQ(type, color);
  EXPECT_EQ(ob_is_type_enum(c_, g_, color), 1);
  EXPECT_EQ(ob_is_type_enum(c_, g_, 6), 0) << "a simple type";
  EXPECT_EQ(std::u16string(ob_get_enum_item_name(c_, g_, color, 1)), u"green");
  EXPECT_EQ(ob_get_enum_item_name(c_, g_, color, 7), nullptr);

  // Written and read back, the items keep their order and values.
  const Bytes written = capture([&](ob_this* c) { return ob_group_write(c, g_); });
  feed(written);
  std::uint32_t result = 99;
  OB_GROUP_DATA* back = ob_group_read(c_, &result, u"grp.fun", kLibrary, 0xFFFF);
  ASSERT_NE(back, nullptr) << result;
  // The class word from before writing is valid in the group read back. From here info refers to
  // that group's items, so the group is deleted only after the checks.
  info = ob_get_type_enum_info(c_, back, color, &n);
  ASSERT_EQ(n, 4u);
  EXPECT_EQ(std::u16string(info[0].name), u"blue");
  EXPECT_EQ(info[2].value, -1);
  ob_del_group_structure(c_, back);

  EXPECT_EQ(ob_enum_reference(c_, g_, u"nosuch", &value, &type, &id), 0);
}

TEST_F(Types, EnumerationItemsOfTheSystemTypeGroup) {
  // An enumeration in a group taken as the system type group.
  std::int32_t status = -1;
  // The enumeration is declared in g_ while it is still an ordinary group; only afterwards does g_
  // take id 0 and become the context's system type group.
  const std::uint16_t e = ob_type_declare(c_, g_, u"alignment", 2, OB_SLOT_ENUM, OB_NO_CLASS, OB_NO_CLASS, 0, &status);
  ob_enum_entry_decl(c_, g_, e, u"left", 0, 0);
  ob_enum_decl_process(c_, g_, e);
  g_->groupId = 0;
  c_->systemGroup = g_;
  OB_GROUP_DATA* user = ob_create_group_structure(c_, u"user");
  user->groupId = 5;
  // The outputs start at values other than the expected 0, so a call that leaves them alone fails
  // the test.
  std::int32_t value = 9;
  std::uint16_t type = 0, id = 77;
  EXPECT_EQ(ob_enum_reference(c_, user, u"left", &value, &type, &id), 1);
  EXPECT_EQ(id, 0) << "found in the system type group, with its id";
  EXPECT_EQ(value, 0);
  ob_del_group_structure(c_, user);
}

TEST_F(Types, SystemClassesResolveInTheSystemTypeGroup) {
  load_system_group();
  const std::uint16_t w = declare(u"w_main", 0x4085);
  // The walk moves the group pointer to the system type group. With g_ itself passed, TearDown
  // would delete that group twice and never the test's own.
  OB_GROUP_DATA* g = g_;
  EXPECT_EQ(ob_get_ancestor_system_class(c_, &g, w), 0x4085);
  EXPECT_EQ(g, system_);
  std::int32_t r = 0;
  EXPECT_EQ(ob_is_an_ancestor(c_, g_, w, system_, 0x4085, &r), 1);
}

TEST_F(Types, IndirectAttributeTablesAreFoundThroughAncestors) {
  const std::uint16_t base = declare(u"base");
  const std::uint16_t leaf = declare(u"leaf", base);
  // The table is taken from the group's own sub-pool. The class keeps this very block, not a copy,
  // as the search below returns the same pointer.
  auto* table = static_cast<OB_INDATTR_REC*>(kvstg_alc(storage_, 2 * sizeof(OB_INDATTR_REC), g_->subPool));
  ob_type_decl_indattr_funcs(c_, g_, base, table, 2);
  OB_GROUP_DATA* g = g_;
  std::uint16_t w = leaf, count = 0;
  EXPECT_EQ(ob_type_indattr_search(c_, &g, &w, &count), table);
  EXPECT_EQ(w, base) << "the class word becomes the ancestor's";
  EXPECT_EQ(count, 2);
  // The search has replaced w with base, so it is set anew. This class has neither a table nor an
  // ancestor, and the result is null.
  w = declare(u"alone");
  EXPECT_EQ(ob_type_indattr_search(c_, &g, &w, &count), nullptr);
  std::int32_t failed = -1;
  EXPECT_EQ(ob_count_class_protos(c_, g_, leaf, &failed), 0u);
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(ob_build_typedef_tables(c_, g_), 1);
}

TEST_F(Types, RoutineLists) {
  OB_ROUTLIST* l = ob_init_routlist(c_, 8, g_->subPool);
  EXPECT_EQ(ob_reserve_routines(c_, l, 3, g_->subPool), 0u);
  // Set by hand: one of three slots counts as used, so a request for two fits exactly. The result
  // 1 is the index of the first free slot.
  l->inUse = 1;  // two free slots
  EXPECT_EQ(ob_reserve_routines(c_, l, 2, g_->subPool), 1u) << "exactly the free slots";
  EXPECT_EQ(l->slots, 3) << "the size stays";
  ob_del_routlist(c_, l);

  l = ob_init_routlist(c_, 8, g_->subPool);
  EXPECT_EQ(capture([&](ob_this* c) { return ob_routlist_write(c, l); }), (Bytes{0, 0})) << "count 0: one word";
  const std::uint16_t id = ob_add_routine(c_, l, 1, 7, g_->subPool);
  // A routine word is the index with 0x8000 added, so the first routine gets 0x8000.
  EXPECT_EQ(id, 0x8000);
  ob_add_routine(c_, l, 0, 8, g_->subPool);
  // Deleting empties the slot but does not close the gap; the second routine keeps index 1, and
  // the list is still written with count 2.
  ob_del_routine(c_, &l->entries[0]);
  const Bytes out = capture([&](ob_this* c) { return ob_routlist_write(c, l); });
  ASSERT_GE(out.size(), 10u);
  EXPECT_EQ(kvbuild::get_u16(out, 0), 2);
  EXPECT_EQ(kvbuild::get_u16(out, 2), 0) << "a free slot writes in-use 0";
  // The count takes bytes 0-1 and the free slot's record bytes 2-5, with no body after it, so the
  // next record's in-use word is at 6.
  EXPECT_EQ(kvbuild::get_u16(out, 6), 1);
  feed(out);
  OB_ROUTLIST* back = ob_routlist_read(c_, 8, g_->subPool);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->entries[0].pcode, nullptr) << "a routine not in use has no body";
  EXPECT_NE(back->entries[1].pcode, nullptr);
  // The reader must stop exactly where the writer did, since in a group more data follows the
  // list.
  EXPECT_EQ(c_->entryCursor, out.size());
  std::int32_t f = 0;
  ob_del_routlist(c_, back);
  ob_del_routlist(c_, l);
  EXPECT_EQ(ob_fetch_routine(nullptr, 0x8001, &f), nullptr);
  EXPECT_EQ(f, 1);
}

// Read with its group, a routine keeps its stored bytes until first use: it
// is written back from them, decoded from a copy of them (the entry may be
// gone), and fails the read where decoding it would. One whose decoded form
// writes other bytes is decoded at once.
TEST_F(Types, RoutinesReadWithTheirGroupAreDecodedOnFirstUse) {
  // Both helpers append the low part first: 0x10007 becomes 07 00 01 00.
  auto u16 = [](Bytes& b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  auto u32 = [&](Bytes& b, std::uint32_t v) {
    u16(b, static_cast<std::uint16_t>(v));
    u16(b, static_cast<std::uint16_t>(v >> 16));
  };
  // One routine in use: p-code head, code and lines, the locals (header, pool
  // with one text, lookup table) and the constant pool.
  auto list = [&](std::uint16_t codeSize, std::uint16_t lineCount, std::uint16_t lookupSize) {
    Bytes b;
    u16(b, 1);
    u16(b, 1);
    u16(b, 0);
    u16(b, codeSize);
    u16(b, lineCount);
    // The p-code head ends with the stack depth, checked below as maxStack.
    u16(b, 3);
    for (std::uint16_t i = 0; i < codeSize / 2; ++i) u16(b, static_cast<std::uint16_t>(0x100 + i));
    // Lines follow only when there is code, so list(0, 2, 20) announces two lines and stores none.
    for (std::uint16_t i = 0; codeSize && i < lineCount; ++i) u32(b, 0x10000u * i + 7);
    u16(b, 8);
    u16(b, 16);
    u16(b, 100);
    // Four bytes of pool data: one letter and its terminator, two bytes each.
    u32(b, 4);
    u32(b, 0);
    u16(b, u'a');
    u16(b, 0);
    u16(b, lookupSize);
    for (std::uint16_t i = 0; i < lookupSize; ++i) b.push_back(static_cast<std::uint8_t>(i == 16 ? 0x00 : i));
    u32(b, 2);
    u32(b, 0);
    u16(b, 0);
    return b;
  };
  struct Case {
    const char* what;
    Bytes bytes;
    bool kept;
  };
  // A routine is kept undecoded only when writing its decoded form would give the same bytes. The
  // last two cases break that rule, one by a line count without lines, the other by a lookup size
  // of 21.
  const Case cases[] = {
      {"code and lines", list(6, 2, 20), true},
      {"no code, no lines", list(0, 0, 0), true},
      {"lines stored without code", list(0, 2, 20), false},
      {"a table size of no whole entry", list(4, 1, 21), false},
  };
  auto read = [&](const Bytes& bytes, bool withGroup) {
    feed(bytes);
    if (!withGroup) return ob_routlist_read(c_, 8, g_->subPool);
    // The scope lasts until the list has been read and returned; it alone makes the difference
    // between the two ways of reading.
    kvvm::ob::GroupReadScope reading(c_, g_->subPool, false);
    return ob_routlist_read(c_, 8, g_->subPool);
  };
  auto written = [&](OB_ROUTLIST* l) { return capture([&](ob_this* c) { return ob_routlist_write(c, l); }); };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    OB_ROUTLIST* eager = read(k.bytes, false);
    ASSERT_NE(eager, nullptr);
    // The reference is what the decoded routine writes, not the input, because the two differ for
    // the cases that are not kept.
    const Bytes expected = written(eager);
    OB_ROUTLIST* lazy = read(k.bytes, true);
    ASSERT_NE(lazy, nullptr);
    EXPECT_EQ(c_->entryCursor, k.bytes.size());
    EXPECT_EQ(kvvm::ob::routine_undecoded(lazy->entries[0]), k.kept);
    EXPECT_EQ(written(lazy), expected) << "written from the stored bytes";
    feed(Bytes(k.bytes.size(), 0xEE));  // the entry the routine was read from is gone
    // routine_at decodes the routine if that is still to be done. Taking lazy->entries[0]
    // directly, as above, leaves it undecoded.
    OB_ROUTINE_ENTRY* e = kvvm::ob::routine_at(lazy, 0);
    ASSERT_NE(e, nullptr);
    EXPECT_FALSE(kvvm::ob::routine_undecoded(*e));
    const OB_ROUTINE_ENTRY& d = eager->entries[0];
    ASSERT_NE(e->pcode, nullptr);
    ASSERT_EQ(e->pcode->codeSize, d.pcode->codeSize);
    for (std::uint32_t i = 0; i < d.pcode->codeSize / 2u; ++i) EXPECT_EQ(e->pcode->code[i], d.pcode->code[i]);
    EXPECT_EQ(e->pcode->linesUsed, d.pcode->linesUsed);
    EXPECT_EQ(e->pcode->maxStack, 3);
    ASSERT_NE(e->locals.lookup, nullptr);
    EXPECT_EQ(e->locals.lookup->highWater, d.locals.lookup->highWater);
    // In low-byte-first order the 16-bit letter is 61 00, which reads as the one-byte string "a".
    EXPECT_STREQ(reinterpret_cast<const char*>(e->locals.pool->data), "a");
    ASSERT_NE(e->pool, nullptr);
    EXPECT_EQ(e->pool->dataUsed, 2u);
    EXPECT_EQ(written(lazy), expected) << "written from the decoded records";
    ob_del_routlist(c_, lazy);
    ob_del_routlist(c_, eager);
    // Each shorter prefix must fail during the read itself, although decoding is put off: a
    // truncated entry may not surface only at first use.
    for (std::size_t cut = 0; cut < k.bytes.size(); ++cut) {
      const Bytes part(k.bytes.begin(), k.bytes.begin() + static_cast<std::ptrdiff_t>(cut));
      EXPECT_EQ(read(part, true), nullptr) << "cut at " << cut;
    }
  }
}

#ifndef NDEBUG
// A reader that takes a routine without decoding it stops a debug build.
TEST_F(Types, AnUndecodedRoutineHandedOnStopsADebugBuild) {
  // The same layout as list(0, 0, 0) but with both pools empty: 6 bytes of count and record, 6 of
  // p-code head, 16 of locals and 8 of constant pool make 36.
  Bytes bytes(36, 0);  // count, record, empty p-code, locals and pool
  bytes[0] = bytes[2] = 1;
  bytes[12] = 8;
  bytes[14] = 16;
  bytes[16] = 100;
  feed(bytes);
  OB_ROUTLIST* l = nullptr;
  {
    kvvm::ob::GroupReadScope reading(c_, g_->subPool, false);
    l = ob_routlist_read(c_, 8, g_->subPool);
  }
  ASSERT_NE(l, nullptr);
  ASSERT_TRUE(kvvm::ob::routine_undecoded(l->entries[0]));
  // The death test runs the call in a child process, so the list is still intact here and has to
  // be deleted.
  EXPECT_DEATH(ob_copy_routine(c_, g_, &l->entries[0], g_->subPool), "routine_undecoded");
  ob_del_routlist(c_, l);
}
#endif

}  // namespace
