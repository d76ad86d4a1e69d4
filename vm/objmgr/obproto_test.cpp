/*
 * Checks how prototypes are declared in a class, stored with it and written out as signature text.
 * The fixture builds a group with one class; declare puts prototypes into a work table, and
 * ob_type_process_protos then builds the class's records from that table. The tests read the
 * outcome from the class definition's counters, the prototype array and the names pool. Adding or
 * deleting a prototype later is tested with the work table emptied first, so the result has to
 * come from the class's stored records.
 */
#include "vm/objmgr/obproto.h"

#include <gtest/gtest.h>

#include <string>

#include "vm/objmgr/ob_records_testing.h"
#include "vm/objmgr/obgroupio.h"
#include "vm/objmgr/obtypes.h"
#include "vm/objmgr/obvalue.h"

namespace {

class Prototypes : public obtest::RecordTest {
 protected:
  void SetUp() override {
    // The base fixture goes first because it provides the session c_ that the later calls use. The
    // work table's reset takes no session or group, so entries of an earlier test would otherwise
    // still be there.
    RecordTest::SetUp();
    ob_reset_proto_work_table();
    g_ = ob_create_group_structure(c_, u"grp");
    std::int32_t status = -1;
    class_ = ob_type_declare(c_, g_, u"u_obj", 2, OB_SLOT_CLASS, OB_NO_CLASS, OB_NO_CLASS, 0, &status);
    section_ = static_cast<OB_TYPEDEF*>(g_->typeSection);
  }
  void TearDown() override {
    ob_reset_proto_work_table();
    ob_del_group_structure(c_, g_);
    RecordTest::TearDown();
  }
  // The declaration keeps the name and args pointers as given, so the argument array must live
  // until declare has run.
  OB_PROTO_DECL decl(const char16_t* name, bool event = false, const OB_PROTO_ARG* args = nullptr,
                     std::uint16_t count = 0) {
    OB_PROTO_DECL d{};
    d.name = name;
    d.event = event;
    d.args = args;
    d.argCount = count;
    d.moduleId = 0xFFFF;
    return d;
  }
  std::uint16_t declare(const OB_PROTO_DECL& d, std::int32_t* status) {
    return ob_type_proto_decl(c_, g_, class_, &d, status);
  }
  // An array definition in the names pool: bounds per dimension, or none.
  std::uint32_t array_def(std::vector<std::pair<std::int32_t, std::int32_t>> dims, bool bounded = true) {
    std::vector<std::uint8_t> b(4 + 8 * dims.size());
    // The first word holds the number of dimensions, with 0x4000 added when bounds are given. One
    // dimension of 1 to 10 makes 12 bytes: 0x4001 at 0, then 1 at 4 and 10 at 8.
    kvvm::ob::put16(b.data(), static_cast<std::uint16_t>(dims.size() | (bounded ? 0x4000 : 0)));
    for (std::size_t i = 0; i < dims.size(); ++i) {
      kvvm::ob::put32(&b[4 + 8 * i], static_cast<std::uint32_t>(dims[i].first));
      kvvm::ob::put32(&b[8 + 8 * i], static_cast<std::uint32_t>(dims[i].second));
    }
    return ob_add_const_data(c_, section_->names, b.data(), OB_CONST_ARRAY_DEF, 1, static_cast<std::uint32_t>(b.size()));
  }
  std::uint32_t name(const char16_t* text) { return kvvm::ob::conpool_add_text(c_, section_->names, text); }
  std::u16string signature(std::uint16_t ret, const std::vector<OB_PROTO_ARG>& args) {
    char16_t* s = ob_build_signature(c_, g_, ret, args.data(), static_cast<std::uint16_t>(args.size()));
    std::u16string out = s ? s : u"";
    ob_free_memory(c_, s);
    return out;
  }
  OB_GROUP_DATA* g_ = nullptr;
  std::uint16_t class_ = OB_NO_CLASS;
  OB_TYPEDEF* section_ = nullptr;
};

TEST_F(Prototypes, EqualDeclarationsAndEvents) {
  // The initializers are name, array definition, type and flags; bit 0 of the flags marks an array
  // and the next two bits hold the passing mode.
  const OB_PROTO_ARG one[] = {{0xFFFF, 0, 1, 0}};
  std::int32_t status = -1;
  const std::uint16_t f = declare(decl(u"calc", false, one, 1), &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(declare(decl(u"CALC", false, one, 1), &status), f);
  EXPECT_EQ(status, 1) << "the same declaration again";
  const std::uint16_t e = declare(decl(u"calc", true, one, 1), &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(e, f) << "a function and an event of one name";
  EXPECT_EQ(std::u16string(kvvm::ob::conpool_text(section_->names, kvvm::ob::proto_work_record(e)->name)), u"+calc");

  // An argument named with "[" compares as an array.
  const OB_PROTO_ARG named[] = {{name(u"a[]"), 0, 1, 0}};
  const OB_PROTO_ARG array[] = {{0xFFFF, array_def({}, false), 1, 1}};
  const std::uint16_t g = declare(decl(u"g", false, named, 1), &status);
  EXPECT_EQ(declare(decl(u"g", false, array, 1), &status), g);
  EXPECT_EQ(status, 1);

  ob_type_process_protos(c_, g_, class_);
  OB_TYPE_DESCRIPTOR* d = kvvm::ob::type_descriptor(g_, class_);
  ASSERT_NE(d, nullptr);
  // The three are calc, +calc and g; CALC and the second form of g were answered with existing
  // indexes and added nothing.
  EXPECT_EQ(d->classDef->w[OB_CDEF_PROTOS], 3);
  EXPECT_EQ(d->classDef->w[OB_CDEF_FUNCTIONS], 2);
  EXPECT_EQ(d->classDef->w[OB_CDEF_EVENTS], 1);
  EXPECT_EQ(d->protoElements[2].proto, &d->protos[2]);
}

TEST_F(Prototypes, AddingAndDeletingReprocessTheClass) {
  std::int32_t status = -1;
  declare(decl(u"a"), &status);
  declare(decl(u"b", true), &status);
  ob_type_process_protos(c_, g_, class_);
  ob_reset_proto_work_table();
  OB_TYPE_DESCRIPTOR* d = kvvm::ob::type_descriptor(g_, class_);
  const OB_PROTO_DECL third = decl(u"c");
  const OB_PROTO_DECL again = decl(u"a");
  EXPECT_EQ(ob_type_proto_add(c_, g_, class_, &third, &status), 2);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(d->classDef->w[OB_CDEF_PROTOS], 3);
  EXPECT_EQ(ob_type_proto_add(c_, g_, class_, &again, &status), 0) << "already there";
  EXPECT_EQ(status, 1);
  // Deleting index 0 removes "a", so "+b" moves from 1 to 0 and "c" from 2 to 1. Indexes held from
  // before a deletion are therefore stale.
  EXPECT_EQ(ob_type_proto_delete(c_, g_, class_, 0), 1);
  ASSERT_EQ(d->classDef->w[OB_CDEF_PROTOS], 2);
  EXPECT_EQ(std::u16string(kvvm::ob::conpool_text(section_->names, d->protos[0].name)), u"+b");
  EXPECT_EQ(d->classDef->w[OB_CDEF_EVENTS], 1);
  EXPECT_EQ(ob_type_proto_delete(c_, g_, class_, 5), 0);
}

TEST_F(Prototypes, SignatureTexts) {
  const struct {
    const char* what;
    std::uint16_t ret;
    std::vector<OB_PROTO_ARG> args;
    std::u16string text;
  } cases[] = {
      {"none", 0, {}, u"Q"},
      {"1 to 10", 2, {{0xFFFF, array_def({{1, 10}}), 1, 1}}, u"LI[10]"},
      {"0 to 9 by reference", 0, {{0xFFFF, array_def({{0, 9}}), 6, 1 | (OB_PASS_REF << 1)}}, u"QRS[0TO9]"},
      {"two dimensions", 0, {{0xFFFF, array_def({{1, 3}, {-2, 4}}), 4, 1}}, u"QD[3,-2TO4]"},
      {"unbounded", 0, {{0xFFFF, array_def({}, false), 11, 1}}, u"QO[]"},
      {"variable list", 6, {{0xFFFF, 0, 8, OB_PASS_VARLIST << 1}}, u"SV"},
      {"read-only", 0, {{0xFFFF, 0, 20, OB_PASS_READONLY << 1}}, u"QXK"},
      {"a class", 0, {{0xFFFF, 0, class_, 0}}, u"QCu_obj."},
  };
  // The return type's letter comes first, then the arguments. A lower bound of 1 is left out, so 1
  // to 10 gives [10] while 0 to 9 gives [0TO9].
  for (const auto& k : cases) EXPECT_EQ(signature(k.ret, k.args), k.text) << k.what;
}

TEST_F(Prototypes, ARefusedPoolDeclaresNothing) {
  OB_CONPOOL* names = section_->names;
  // The true size is put back at the end, since TearDown deletes the group that owns this pool.
  const std::uint32_t used = names->dataUsed;
  names->dataUsed = 0x7FFFFFFEu;  // no room for another text
  std::int32_t status = -1;
  EXPECT_EQ(declare(decl(u"h"), &status), 0xFFFF);
  EXPECT_EQ(status, 2);
  EXPECT_EQ(kvvm::ob::proto_work_count(), 0u);
  names->dataUsed = used;
}

}  // namespace
