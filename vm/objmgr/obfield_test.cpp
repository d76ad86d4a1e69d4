/*
 * Declares classes, fields and event prototypes in object groups and checks the numbers, instance
 * images, information lists and tables built from them. Tests on the first fixture fill one fresh
 * group by hand, call a build or lookup function, and compare the descriptor with worked values;
 * the image has to be built again after a change before it is read. Tests on the second fixture
 * load groups from a library, whose vtables must be there after the load, and one of them rebuilds
 * the tables and compares the written bytes with the builder's. A test without a fixture drives an
 * environment setting.
 */
#include "vm/objmgr/obfield.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <vector>

#include "vm/objmgr/ob_class_testing.h"
#include "vm/objmgr/ob_corpus_testing.h"
#include "vm/objmgr/obconst.h"
#include "vm/objmgr/obgroupio.h"
#include "vm/objmgr/obproto.h"
#include "vm/objmgr/obtypes.h"
#include "vm/values/otseams.h"

namespace {

using kvbuild::Bytes;
using kvvm::ob::type_descriptor;

// Type words of the built-in types as the field calls take them; the same values come back in the
// type of an image record.
constexpr std::uint16_t kInteger = 1, kLong = 2, kString = 6;
constexpr std::uint16_t kField = 0x0300;  // in use, instance variable, stored in the record

class Fields : public obtest::RecordTest {
 protected:
  void SetUp() override {
    RecordTest::SetUp();
    g_ = ob_create_group_structure(c_, u"grp");
    ASSERT_NE(g_, nullptr);
  }
  void TearDown() override {
    // The group goes first because deleting it still takes the context c_, which comes from the
    // base fixture.
    ob_del_group_structure(c_, g_);
    RecordTest::TearDown();
  }
  // Declares a plain class and returns its class word. The status is dropped, so a failed
  // declaration shows up only in the checks that use the word.
  std::uint16_t klass(const char16_t* name, std::uint16_t ancestor = OB_NO_CLASS) {
    std::int32_t status = -1;
    return ob_type_declare(c_, g_, name, 2, OB_SLOT_CLASS, ancestor, OB_NO_CLASS, 0, &status);
  }
  // Declares a field and writes its initial value straight into the field's own record, without
  // ob_set_field_init_value. The result is the entry's index in the class's own table, not its
  // field number: the two differ as soon as an ancestor has storage fields. For a text, value is
  // the pointer as an integer.
  std::uint16_t field(std::uint16_t w, const char16_t* name, std::uint16_t type, std::uintptr_t value,
                      std::uint16_t flags = 0, std::uint16_t style = kField) {
    std::int32_t already = 0, status = 0;
    const std::uint16_t i = ob_type_field_decl(c_, g_, w, name, style, flags, type, nullptr, &already, &status);
    // A refused declaration has no entry, so there is no record to write to.
    if (i != OB_NO_INDEX) ob_get_field_init_value(c_, g_, w, i)->value = value;
    return i;
  }
  OB_GROUP_DATA* g_ = nullptr;
};

TEST_F(Fields, NumberingRedeclarationAndTheImage) {
  const std::uint16_t base = klass(u"base");
  field(base, u"a", kInteger, 10);
  field(base, u"b", kLong, 20);
  field(base, u"k", kInteger, 1, OB_FIELD_CONSTANT);
  // Together with k this gives the ancestor two entries without storage, which later numbers must
  // skip.
  field(base, u"ind", kInteger, 0, OB_FIELD_INDIRECT);
  const std::uint16_t leaf = klass(u"leaf", base);
  field(leaf, u"c", kInteger, 30);
  // Same name, type and style as the ancestor's b, so it is accepted, but it brings only a new
  // value: 21 replaces 20 in the ancestor's record 1 and the leaf gains no record for it.
  const std::uint16_t redeclared = field(leaf, u"b", kLong, 21);
  ASSERT_NE(redeclared, OB_NO_INDEX);
  EXPECT_EQ(kvvm::ob::lookup_entry(type_descriptor(g_, leaf)->fields.lookup, redeclared)->flags & OB_FIELD_REDECLARED,
            OB_FIELD_REDECLARED);

  ASSERT_EQ(ob_build_instance_image(c_, g_, leaf), 0);
  OB_TYPE_DESCRIPTOR* d = type_descriptor(g_, leaf);
  // Ancestor first, then the class: a is record 0, b is record 1, c is record 2. The leaf's own b
  // adds nothing, and neither do k and ind.
  ASSERT_EQ(d->classDef->w[OB_CDEF_N8], 3);
  const std::uintptr_t values[] = {10, 21, 30};
  const std::uint16_t types[] = {kInteger, kLong, kInteger};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(d->image[i].value, values[i]) << i;
    EXPECT_EQ(d->image[i].type, types[i]) << i;
  }
  std::uint16_t type = 0, number = 0;
  // The return value is the index in the leaf's own table, 0 for its first field, while number
  // counts storage through the ancestors: 2 + 0 = 2.
  EXPECT_EQ(ob_type_field_search(c_, g_, leaf, u"c", &type, &number), 0);
  EXPECT_EQ(number, 2) << "after the ancestor's two storage fields";
  EXPECT_EQ(ob_type_field_search(c_, g_, leaf, u"b", &type, &number), OB_NO_INDEX) << "its storage is the ancestor's";
  EXPECT_EQ(ob_type_field_search(c_, g_, base, u"b", &type, &number), 1);
  EXPECT_EQ(number, 1);

  ASSERT_EQ(ob_build_instance_image(c_, g_, base), 0);
  EXPECT_EQ(type_descriptor(g_, base)->classDef->w[OB_CDEF_N8], 2) << "constants and indirect fields have no record";
  std::uint32_t n = 0;
  std::int32_t status = -1;
  // With 0 as the last argument the list holds constants and indirect fields too, in order of
  // declaration, so k is at 2 and ind at 3. The later call with 1 asks for the image's view and
  // gets the three storage fields only.
  OB_FIELD_INFO* info = ob_get_type_field_info(c_, g_, base, &n, &status, 0);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(n, 4u) << "but they are listed";
  // Masking with both flags checks two things at once: constant is set and writable is not.
  EXPECT_EQ(info[2].flags & (OB_FINFO_CONSTANT | OB_FINFO_WRITABLE), OB_FINFO_CONSTANT);
  EXPECT_EQ(info[3].flags & OB_FINFO_INDIRECT, OB_FINFO_INDIRECT);
  ob_free_type_field_info(c_, info);
  info = ob_get_type_field_info(c_, g_, leaf, &n, &status, 1);
  ASSERT_EQ(n, 3u);
  EXPECT_EQ(info[1].declaringClass, leaf) << "the redeclaration names its class";
  EXPECT_EQ(info[1].flags & OB_FINFO_INHERITED, 0u);
  EXPECT_EQ(info[0].flags & OB_FINFO_INHERITED, OB_FINFO_INHERITED);
  ob_free_type_field_info(c_, info);
}

// Each rebuild of an image holds the fields as they are then: their values
// written in place, fields declared, redeclared or deleted in the class or
// its ancestor, another class built in between, and a text of its own.
TEST_F(Fields, ARebuiltImageFollowsTheFieldsAsTheyAreNow) {
  const std::uint16_t base = klass(u"base");
  const std::uint16_t a = field(base, u"a", kInteger, 10);
  field(base, u"b", kLong, 20);
  const std::uint16_t leaf = klass(u"leaf", base);
  field(leaf, u"c", kInteger, 30);
  // 0x0F00 already contains the instance-variable bit. Bits 10-12 give storage style 3, a value
  // held by pointer.
  const std::uint16_t s = field(leaf, u"s", kString, 0, 0, 0x0F00 | OB_STYLE_INSTVAR);
  ob_get_field_init_value(c_, g_, leaf, s)->value = reinterpret_cast<std::uintptr_t>(kvvm::ot::dup_string(c_, u"hi"));
  std::uint16_t redeclared = OB_NO_INDEX;
  // The steps build on each other: a step starts from the fields the earlier ones left, so they
  // cannot be reordered without working out the values again. For instance, d added to the
  // ancestor lands before the leaf's c, which moves from record 2 to record 3.
  struct Step {
    const char* what;
    std::function<void()> change;
    std::vector<std::uintptr_t> values;  // the leaf's numbers, the text left out
  } steps[] = {
      {"built first", [] {}, {10, 20, 30}},
      {"built again", [] {}, {10, 20, 30}},
      {"a value written in place", [&] { ob_get_field_init_value(c_, g_, base, a)->value = 11; }, {11, 20, 30}},
      {"another class built between", [&] { ASSERT_EQ(ob_build_instance_image(c_, g_, base), 0); }, {11, 20, 30}},
      {"the ancestor rebuilt after a value written in place",
       [&] {
         // The ancestor's image is rebuilt here before the leaf's. The leaf must still pick up 12,
         // and the ancestor's untouched record must keep 20.
         ob_get_field_init_value(c_, g_, base, a)->value = 12;
         ASSERT_EQ(ob_build_instance_image(c_, g_, base), 0);
         EXPECT_EQ(type_descriptor(g_, base)->image[0].value, 12u);
         EXPECT_EQ(type_descriptor(g_, base)->image[1].value, 20u);
       },
       {12, 20, 30}},
      {"a field of the ancestor", [&] { field(base, u"d", kInteger, 40); }, {12, 20, 40, 30}},
      {"a redeclaration", [&] { redeclared = field(leaf, u"b", kLong, 21); }, {12, 21, 40, 30}},
      {"its value set", [&] { ob_set_field_init_value(c_, g_, leaf, redeclared, reinterpret_cast<void*>(22)); },
       {12, 22, 40, 30}},
      {"a field deleted", [&] { ob_type_field_delete(c_, g_, leaf, u"c"); }, {12, 22, 40}},
  };
  // Null for the first step, where the comparison with the previous text therefore holds by
  // itself.
  const char16_t* previous = nullptr;
  for (Step& k : steps) {
    k.change();
    ASSERT_EQ(ob_build_instance_image(c_, g_, leaf), 0) << k.what;
    const OB_TYPE_DESCRIPTOR* d = type_descriptor(g_, leaf);
    // One more than the listed numbers, for the text s. After c is deleted that makes 3 + 1 = 4
    // records.
    ASSERT_EQ(d->classDef->w[OB_CDEF_N8], k.values.size() + 1) << k.what;
    for (std::size_t i = 0; i < k.values.size(); ++i) EXPECT_EQ(d->image[i].value, k.values[i]) << k.what << " " << i;
    // The text is the leaf's last field.
    const OB_VALUE& text = d->image[d->classDef->w[OB_CDEF_N8] - 1];
    ASSERT_EQ(text.type, kString) << k.what;
    const auto* copy = reinterpret_cast<const char16_t*>(text.value);
    ASSERT_NE(copy, nullptr) << k.what;
    EXPECT_EQ(std::u16string(copy), u"hi") << k.what;
    // The image must hold a copy, not the field's pointer; otherwise releasing the image's values
    // would take the text away from the field.
    EXPECT_NE(copy, reinterpret_cast<const char16_t*>(ob_get_field_init_value(c_, g_, leaf, s)->value)) << k.what;
    EXPECT_NE(copy, previous) << k.what << ": each image has a text of its own";
    previous = copy;
  }
}

TEST_F(Fields, RedeclarationsThatConflictAreRefused) {
  const std::uint16_t base = klass(u"base");
  field(base, u"a", kInteger, 0);
  field(base, u"plain", kInteger, 0, 0, 0x0100);  // not an instance variable
  const std::uint16_t leaf = klass(u"leaf", base);
  field(leaf, u"own", kInteger, 0);
  // The order of the cases matters little except for plain: its refused declaration must come
  // before the accepted one, which adds the name to the leaf.
  struct Case {
    const char* what;
    const char16_t* name;
    std::uint16_t type, style;
    bool declared;
  } cases[] = {
      {"another type", u"a", kLong, kField, false},
      {"an array over a scalar", u"a", kInteger, kField | OB_STYLE_ARRAY, false},
      {"an instance variable over a plain field", u"plain", kInteger, kField, false},
      {"the same declaration", u"plain", kInteger, 0x0100, true},
      {"a name the class has", u"own", kInteger, kField, false},
  };
  for (const Case& k : cases) {
    std::int32_t already = -1, status = -1;
    const std::uint16_t i = ob_type_field_decl(c_, g_, leaf, k.name, k.style, 0, k.type, nullptr, &already, &status);
    EXPECT_EQ(i != OB_NO_INDEX, k.declared) << k.what;
  }
  std::int32_t already = 0, status = 0;
  // Declares own once more to read the already-declared answer, which the loop above does not
  // check.
  ob_type_field_decl(c_, g_, leaf, u"own", kField, 0, kInteger, nullptr, &already, &status);
  EXPECT_EQ(already, 1) << "the entry carries the instance-variable mark";
}

TEST_F(Fields, LookupThroughAncestorsChecksAccess) {
  const std::uint16_t base = klass(u"base");
  field(base, u"a", kInteger, 0);
  // 0x4000 sets the access code in bits 14-15 to 1.
  field(base, u"secret", kInteger, 0, 0, kField | 0x4000);  // private
  const std::uint16_t leaf = klass(u"leaf", base);
  field(leaf, u"mine", kInteger, 0, 0, kField | 0x4000);
  // A missing field and a forbidden one both give no number; only the status tells them apart, 0
  // against 3. The leaf's mine has number 2, after the ancestor's a and secret: a private field
  // still takes its place in the numbering.
  struct Case {
    const char* what;
    std::uint16_t cls;
    const char16_t* name;
    std::uint16_t number;
    std::int32_t status;
  } cases[] = {
      {"an ancestor's public field", leaf, u"a", 0, 0},
      {"an ancestor's private field", leaf, u"secret", OB_NO_INDEX, 3},
      {"the class's own private field", leaf, u"mine", 2, 0},
      {"no such field", leaf, u"nosuch", OB_NO_INDEX, 0},
  };
  for (const Case& k : cases) {
    // The group and class are passed by address and may be changed to the declaring ones, so a new
    // pass starts from fresh copies.
    OB_GROUP_DATA* g = g_;
    std::uint16_t w = k.cls, type = 0, flags = 0;
    std::int32_t isArray = 0, status = -1;
    EXPECT_EQ(ob_type_field_ref(c_, &g, &w, k.name, g_, leaf, &type, &isArray, &flags, &status), k.number) << k.what;
    EXPECT_EQ(status, k.status) << k.what;
  }
  // The same lookup at the lower level, where the class word moves from leaf to base and depth
  // counts the one step up. Null is passed for the results not wanted here.
  OB_GROUP_DATA* g = g_;
  std::uint16_t w = leaf, symbol = 0;
  std::int32_t depth = 0, status = -1;
  OB_VALUE* value = nullptr;
  EXPECT_EQ(ob_field_lookup(c_, g_, &g, &w, u"a", 1, &depth, nullptr, nullptr, nullptr, nullptr, &value, &symbol,
                            &status),
            0);
  EXPECT_EQ(w, base) << "the declaring class";
  EXPECT_EQ(depth, 1);
  ASSERT_NE(value, nullptr);
}

TEST_F(Fields, ConstantsFromFieldsSurviveAWriteAndRead) {
  const std::uint16_t w = klass(u"holder");
  const std::uint16_t i = field(w, u"s", kString, 0, 0, 0x0F00 | OB_STYLE_INSTVAR);  // in use, held by pointer
  ob_get_field_init_value(c_, g_, w, i)->value = reinterpret_cast<std::uintptr_t>(kvvm::ot::dup_string(c_, u"hello"));
  // From here on the record's value is no longer a text pointer but an index for ob_get_const,
  // which is why the check after the reading goes through the constant pool.
  ob_convert_fields_to_const(c_, g_, w);
  const OB_VALUE* v = ob_get_field_init_value(c_, g_, w, i);
  EXPECT_EQ((v->style >> 10) & 7, 4) << "held in the group's constant pool";
  ASSERT_EQ(ob_build_instance_image(c_, g_, w), 0);

  // Write, read, write again: equal bytes show that the reading lost nothing the writer stores.
  // The class word and field index from before the write are used unchanged in the group read
  // back.
  const Bytes first = capture([&](ob_this* c) { return ob_group_write(c, g_); });
  feed(first);
  std::uint32_t result = 99;
  OB_GROUP_DATA* back = ob_group_read(c_, &result, u"grp.fun", kLibrary, 0xFFFF);
  ASSERT_NE(back, nullptr) << result;
  const Bytes second = capture([&](ob_this* c) { return ob_group_write(c, back); });
  EXPECT_EQ(first, second);
  const OB_VALUE* r = ob_get_field_init_value(c_, back, w, i);
  ASSERT_NE(r, nullptr);
  const auto* text = static_cast<const char16_t*>(ob_get_const(c_, back, static_cast<std::uint32_t>(r->value)));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::u16string(text), u"hello");
  // The group read back is a second structure; TearDown deletes only g_.
  ob_del_group_structure(c_, back);
}

TEST_F(Fields, EventTableIsSortedWithOneEntryPerEvent) {
  const std::uint16_t w = klass(u"events");
  // Prototypes are collected in a work table that is not tied to this group, so it is emptied
  // before the declarations and again at the end, to leave nothing for other tests.
  ob_reset_proto_work_table();
  struct Ev {
    const char16_t* name;
    std::uint16_t id;
  } events[] = {{u"late", 9}, {u"early", 3}, {u"again", 3}, {u"first", 1}};
  // Routine ids are handed out in declaration order: late 0x8000, early 0x8001, again 0x8002,
  // first 0x8003.
  std::uint16_t routine = 0x8000;
  for (const Ev& e : events) {
    OB_PROTO_DECL decl{};
    decl.name = e.name;
    decl.event = 1;
    decl.moduleId = 0xFFFF;
    decl.eventId = e.id;
    decl.local = 1;
    std::int32_t status = -1;
    const std::uint16_t index = ob_type_proto_decl(c_, g_, w, &decl, &status);
    ASSERT_EQ(status, 0);
    // The index returned by the declaration is the only link to the prototype here, as the call
    // names neither group nor class.
    ob_update_proto_rout_id(c_, index, routine++);
  }
  ob_type_process_protos(c_, g_, w);
  OB_TYPE_DESCRIPTOR* d = type_descriptor(g_, w);
  // Four events with the ids 9, 3, 3, 1 leave three entries, sorted 1, 3, 9. The vtable and the
  // event count below still have four, since a repeated id drops only the table entry.
  ASSERT_EQ(d->classDef->w[OB_CDEF_N4], 3);
  EXPECT_EQ(d->events[0].eventId, 1);
  EXPECT_EQ(d->events[1].eventId, 3);
  EXPECT_EQ(d->events[2].eventId, 9);
  // early is the second declaration, index 1; again, at index 2, would show as 2 if the later one
  // won.
  EXPECT_EQ(d->events[1].routine, 1) << "the first event of the id keeps it";
  EXPECT_EQ(d->classDef->w[OB_CDEF_VTABLE], 4);
  EXPECT_EQ(d->classDef->w[OB_CDEF_EVENTS], 4);
  EXPECT_EQ(d->classDef->w[OB_CDEF_N6], 4) << "own vtable records made with the vtable";
  ob_reset_proto_work_table();
}

TEST(FieldSettings, UndeclaredRoutineWarning) {
  const char* saved = std::getenv("KV_WARNING_FOR_NODECLARATION");
  // Copied because setenv and unsetenv may invalidate the text getenv returned. After this, saved
  // serves only to tell whether the variable was set.
  const std::string keep = saved ? saved : "";
  struct Case {
    const char* value;
    // Only the forms of no, false and 0 turn the warning off; unset and empty both leave it on.
    bool on;
  } cases[] = {{nullptr, true}, {"No", false}, {"n", false}, {"FALSE", false}, {"f", false},
               {"0", false},    {"yes", true}, {"1", true},   {"", true}};
  for (const Case& k : cases) {
    if (k.value) {
      setenv("KV_WARNING_FOR_NODECLARATION", k.value, 1);
    } else {
      unsetenv("KV_WARNING_FOR_NODECLARATION");
    }
    // The variable changes between passes in one process, so the setting must be read on every
    // call and not kept from the first.
    EXPECT_EQ(kvvm::ob::nodeclaration_warning(), k.on) << (k.value ? k.value : "unset");
  }
  if (saved) {
    setenv("KV_WARNING_FOR_NODECLARATION", keep.c_str(), 1);
  } else {
    unsetenv("KV_WARNING_FOR_NODECLARATION");
  }
}

// Groups loaded with their ancestors: the image, the vtable and the event
// table are built from the fields and prototypes, and equal what the
// builder wrote.
class BuiltClasses : public obtest::ClassTest {
 protected:
  // Writes a group into a library entry and returns the entry's bytes as read back from the
  // library. The checks are EXPECT because ASSERT needs a function returning void. An unreadable
  // entry gives empty bytes, so the caller's comparison fails.
  Bytes write_back(OB_GROUP_DATA* g) {
    put_entry(u"out.grp", Bytes{0});
    EXPECT_EQ(ob_open_lib_for_write(s_, kLibrary), 0u);
    EXPECT_EQ(ob_open_entry_for_write(s_, u"out.grp", nullptr), 0u);
    EXPECT_EQ(ob_group_write(s_, g), 0u);
    // Entry before library, and both before the reading, which opens the library file by its path.
    ob_close_entry(s_);
    ob_close_lib(s_);
    auto bytes = kvbuild::read_library_entry(kLibrary, u"out.grp");
    return bytes ? *bytes : Bytes{};
  }
};

kvbuild::Group image_group() {
  kvbuild::Group g = obtest::user_group(u"u_img");
  kvbuild::Class& c = g.classes[0];
  kvbuild::Field count;
  count.name = u"count";
  count.type = u"integer";
  count.value = 5;
  // Starts as a copy of count, so name, type and value all have to be replaced. 70000 does not fit
  // in 16 bits: a cut value would be 4464.
  kvbuild::Field big = count;
  big.name = u"big";
  big.type = u"long";
  big.value = 70000;
  kvbuild::Field title;
  title.name = u"title";
  title.type = u"string";
  title.text = u"hi";
  c.fields = {count, big, title};
  kvbuild::Routine ctor;
  ctor.name = u"constructor";
  ctor.event = true;
  ctor.assembly = "SM_RETURN";
  c.routines = {ctor};
  return g;
}

// The window model without its inherited secondary class, whose primary no
// library holds (resolving it would mark its global symbol unresolved).
kvbuild::Group window_group() {
  kvbuild::Group g = obtest::window_model();
  // The list and the references to it in the order go together; a reference left behind would name
  // an entry that is gone.
  g.inherited.clear();
  std::erase_if(g.order, [](const kvbuild::Group::TypeRef& r) { return r.kind == kvbuild::Group::TypeRef::kInherited; });
  return g;
}

TEST_F(BuiltClasses, ImageVtableAndEventsEqualTheBuiltEntry) {
  start({image_group(), window_group()});
  for (const char16_t* entry : {u"u_img.udo", u"w_main.win"}) {
    OB_GROUP_DATA* g = load(entry);
    ASSERT_NE(g, nullptr);
    // The text before the dot, u_img for u_img.udo, is the key under which the built group is
    // kept.
    const std::u16string name(entry, std::u16string(entry).find(u'.'));
    const kvbuild::BuiltGroup& b = built_.at(name);
    // Every class has its vtable from the stored records.
    auto* s = static_cast<OB_TYPEDEF*>(g->typeSection);
    for (std::uint32_t i = 0; i < s->table->used; ++i) {
      const OB_TYPE_DESCRIPTOR& d = s->table->descriptors[i];
      // Slots of other kinds are passed over; the vtable is expected of plain classes only.
      if (kvvm::ob::slot_kind(d.slot->word) != OB_SLOT_CLASS) continue;
      EXPECT_NE(d.protoVtable, nullptr) << std::string(name.begin(), name.end()) << " slot " << i;
    }
    // Built again from the fields and prototypes, the group writes what the builder wrote.
    ob_build_typedef_tables(s_, g);
    EXPECT_EQ(obtest::hex(write_back(g)), obtest::hex(b.compiled)) << std::string(name.begin(), name.end());
  }
  OB_GROUP_DATA* img = ob_group_data(s_, ob_find_group_id(s_, kLib, u"u_img.udo"));
  const OB_TYPE_DESCRIPTOR* d = type_descriptor(img, word(img, u"u_img"));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->classDef->w[OB_CDEF_N8], 5) << "tag, visible, count, big, title";
  // Two inherited fields, tag and visible, come first, so count is number 2 and 2 + 3 makes the
  // five records above.
  EXPECT_EQ(d->classDef->w[OB_CDEF_FIRST_USER_FIELD], 2) << "the system classes' fields";
  EXPECT_EQ(d->protoVtable[1].classWord, word(img, u"u_img")) << "the constructor overrides the root's slot";
  EXPECT_EQ(d->protoVtable[0].groupId, system()->groupId) << "classname stays the root's";
}

TEST_F(BuiltClasses, AnOverridingFunctionKeepsTheAncestorSlot) {
  // The full model serves here, inherited class included, since this test only loads the group and
  // neither rebuilds nor writes it.
  start({obtest::window_model()});
  OB_GROUP_DATA* g = load(u"w_main.win");
  ASSERT_NE(g, nullptr);
  const OB_TYPE_DESCRIPTOR* main = type_descriptor(g, word(g, u"w_main"));
  const OB_TYPE_DESCRIPTOR* child = type_descriptor(g, word(g, u"w_child"));
  ASSERT_TRUE(main && child && main->protoVtable && child->protoVtable);
  // Finds a function by name among the class's own prototypes and returns its vtable number, or -1
  // when the class has none of that name.
  auto slot_of = [&](const OB_TYPE_DESCRIPTOR* d, const char16_t* name) -> int {
    auto* s = static_cast<OB_TYPEDEF*>(g->typeSection);
    for (std::uint32_t i = 0; i < d->classDef->w[OB_CDEF_PROTOS]; ++i) {
      const OB_PROTOTYPE& p = *d->protoElements[i].proto;
      if (std::u16string(kvvm::ob::conpool_text(s->names, p.name)) == name) return p.vtableId;
    }
    return -1;
  };
  const int calc = slot_of(main, u"calc");
  // calc indexes both vtables below, so the test stops here if the function was not found.
  ASSERT_GE(calc, 0);
  EXPECT_EQ(slot_of(child, u"calc"), calc);
  EXPECT_EQ(child->protoVtable[calc].classWord, word(g, u"w_child"));
  EXPECT_EQ(main->protoVtable[calc].classWord, word(g, u"w_main"));
  // Also fails when g is missing, as -1 is not greater than calc.
  EXPECT_GT(slot_of(child, u"g"), calc) << "a new function takes a new number";
}

}  // namespace
