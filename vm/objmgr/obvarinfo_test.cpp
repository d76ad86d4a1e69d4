// The debugger's variable information against a loaded group: the locals of
// a running routine (by-reference arguments showing what they designate),
// the shared and global variables of a group, single variables by name, the
// fields of a class, the object-reference fields of a class by ancestor, and
// watches set through the records.
#include "vm/objmgr/obvarinfo.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>
#include <string>

#include "vm/interp/rtdebug.h"
#include "vm/objmgr/ob_class_testing.h"
#include "vm/objmgr/obinvoke.h"
#include "vm/objmgr/obobject.h"
#include "vm/objmgr/obobjloc.h"
#include "vm/objmgr/obroutine.h"
#include "vm/objmgr/obtypedef.h"

namespace {

// The variable styles below are built from these bits. s_idle's 0x1C00 differs from 0x1D00 in bit
// 8 alone, the bit that marks a variable as in use. 0x0040 marks one reached through a global
// reference, and 0x0080 one whose value is the address of a reference packet.
constexpr std::uint16_t kLongVar = 0x1D00;   // in use, held in the record
constexpr std::uint16_t kGroupVar = 0x0200;  // the group-variable mark

// The defaults make a shared variable with value 0 and no declared access. In flags 0x50, bits 4-5
// and bits 6-7 each hold 1, so read and write access both come out as 1; 0x04 makes the variable a
// constant.
kvbuild::Variable var(const char16_t* name, const char16_t* type, std::uint16_t style, std::uint32_t value = 0,
                      bool global = false, std::uint16_t flags = 0) {
  kvbuild::Variable v;
  v.name = name;
  v.type = type;
  v.style = style;
  v.value = value;
  v.global = global;
  v.flags = flags;
  return v;
}

// Access 1 makes the field private, and instanceVar false leaves out the mark that the
// instance-field queries filter on. The value is the declared initial value, shown by class
// records and by new instances.
kvbuild::Field field(const char16_t* name, const char16_t* type, bool instanceVar = true, std::uint16_t access = 0,
                     std::uint32_t value = 0) {
  kvbuild::Field f;
  f.name = name;
  f.type = type;
  f.instance_var = instanceVar;
  f.access = access;
  f.value = value;
  return f;
}

// The application u_vars: an enumeration, classes u_base <- u_derived, u_holder <- u_sub
// with object-reference, enumerated and private fields, a routine "work"
// with locals, and group variables of every kind the queries tell apart.
kvbuild::Group vars_group() {
  kvbuild::Group g;
  g.name = u"u_vars";
  g.object_type = kvbuild::kObjApplication;
  // green has the value 5 but stands second in the list, so finding its name for a stored 5 takes
  // a lookup by value, not by position.
  g.add_enum(u"colors", {{u"red"}, {u"green", 5}, {u"blue"}});
  kvbuild::Class& own = g.add_class(u"u_vars", u"userobject");
  kvbuild::Routine work;
  work.name = u"work";
  kvbuild::Arg a0, a1;
  a0.name = u"a0";
  a0.type = u"long";
  a1.name = u"a1";
  a1.type = u"long";
  // Mode 1 makes a1 the by-reference argument; a0 keeps the default mode and is passed by value.
  a1.mode = 1;
  work.args = {a0, a1};
  kvbuild::Local n, hidden, viaGlobal;
  n.name = u"n";
  n.type = u"long";
  // A leading character 1 hides a name from the listings. The hex escape swallows all hex digits
  // that follow, so the next letter must not be one: 't' ends the escape here, whereas "\x01abc"
  // would be read as one large number.
  hidden.name = u"\x01tmp";
  hidden.type = u"long";
  viaGlobal.name = u"gref";
  viaGlobal.type = u"long";
  viaGlobal.style = kLongVar | 0x0040;
  // The arguments take places 0 and 1 of the routine's table, so n has index 2, which the test
  // checks. Putting a filtered local before n would shift that number.
  work.locals = {n, hidden, viaGlobal};
  work.assembly = "SM_RETURN\n";
  own.routines = {work};
  g.add_class(u"u_base", u"userobject");
  g.add_class(u"u_derived", u"u_base");
  kvbuild::Class& holder = g.add_class(u"u_holder", u"userobject");
  // Each field serves one distinction: a and b differ in class, d lacks the instance-variable
  // mark, num has a value to read back, p is private and tint is enumerated. The tests compare
  // whole name sets, so a field added here must be added there too.
  holder.fields = {field(u"a", u"u_derived"),       field(u"b", u"u_base"),
                   field(u"d", u"u_derived", false), field(u"num", u"long", true, 0, 4),
                   field(u"p", u"long", true, 1),    field(u"tint", u"colors", true, 0, 5)};
  // Index 5 is tint, the last entry of the list above; a field inserted before it would receive
  // this style instead.
  holder.fields[5].style = 0x0500 | kGroupVar;
  kvbuild::Routine getter;
  getter.name = u"get_num";
  getter.return_type = u"long";
  // The routine returns 77, a value that no field declared here holds, so a test that reads 77
  // knows the routine ran.
  getter.assembly = "SM_PUSH_CONST_LONG 77L\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n";
  holder.routines = {getter};
  kvbuild::Class& sub = g.add_class(u"u_sub", u"u_holder");
  sub.fields = {field(u"own", u"long", true, 1), field(u"shared_one", u"long", false)};
  // The place in this list is the index the records report: the group's own variable is 0 and
  // s_count is 1. Inserting an entry at the front breaks the index check in the test.
  g.variables = {
      var(u"u_vars", u"u_vars", 0x0D00 | kGroupVar, 0, true),  // the group's own object variable
      var(u"s_count", u"long", kLongVar | kGroupVar, 3, false, 0x50),
      var(u"s_idle", u"long", 0x1C00),  // not in use
      var(u"g_total", u"long", kLongVar | kGroupVar, 11, true, 0x50),
      var(u"\x01hid", u"long", kLongVar | kGroupVar, 1),
      var(u"s_color", u"colors", 0x0500 | kGroupVar, 5),
      var(u"s_ind", u"long", kLongVar | 0x0040),
      var(u"s_obj", u"u_derived", 0x0D00),
      var(u"s_base", u"u_base", 0x0D00),
      var(u"s_ref", u"long", kLongVar | kGroupVar | 0x0080),  // a packet, set by the test
      var(u"s_const", u"long", kLongVar | kGroupVar, 42, false, 0x04),
  };
  return g;
}

// A set drops order and duplicates, so these checks tell which names are present and nothing about
// their sequence. A record without a name shows up as <null> and fails the comparison instead of
// crashing the string constructor.
std::set<std::u16string> names_of(const OB_VAR_INFO* records, std::uint32_t n) {
  std::set<std::u16string> out;
  for (std::uint32_t i = 0; i < n; ++i) out.insert(records[i].name ? records[i].name : u"<null>");
  return out;
}

// Gives the first record with this name, or null. The pointer leads into the caller's array, so it
// must not be used once the array is freed.
const OB_VAR_INFO* named(const OB_VAR_INFO* records, std::uint32_t n, std::u16string_view name) {
  for (std::uint32_t i = 0; i < n; ++i) {
    if (records[i].name && records[i].name == name) return &records[i];
  }
  return nullptr;
}

// The tests read a watch hit from the return value of rt_dbg_check_watches, so these callbacks
// have nothing to do but answer 0.
std::int32_t no_stop(RT_BREAKPOINT*, std::uint32_t) { return 0; }
std::int32_t no_watch(RT_WATCHPOINT*, std::uint32_t) { return 0; }

class VarInfo : public obtest::ClassTest {
 protected:
  // The group must be loaded before g_ can be used, and debugging starts last, on a loaded group.
  // If an ASSERT fails here, GoogleTest skips the test body but still runs TearDown.
  void SetUp() override {
    ClassTest::SetUp();
    run_no_routines();
    start({vars_group()});
    ob_set_default_appl(s_, kLib, u"u_vars");  // where global declarations are searched first
    g_ = load(kvbuild::compiled_entry_name(u"u_vars", kvbuild::kObjApplication));
    ASSERT_NE(g_, nullptr);
    // The table is static because its address is handed over and debugging goes on after SetUp
    // returns.
    static const RT_DEBUG_CALLBACKS callbacks{no_stop, no_watch};
    ASSERT_EQ(rt_start_debug(s_, &callbacks, 0), 1);
  }
  void TearDown() override {
    // Debugging stops before the base fixture takes down what it set up, the reverse of the order
    // in SetUp.
    rt_stop_debug(s_);
    ClassTest::TearDown();
  }
  // Looks in the loaded group first and in the system group second: u_base is found in the former,
  // while userobject, which the group does not declare, comes from the latter.
  std::uint16_t ancestor(const char16_t* name) {
    const std::uint16_t own = word(g_, name);
    return own != OB_NO_CLASS ? own : word(system(), name);
  }
  std::uint32_t handle(const char16_t* name) { return ob_make_class_hndl(g_->groupId, word(g_, name)); }
  // Gives the variable's live record, so writing to it changes what later queries see. The slot
  // starts as null, so a lookup that writes nothing gives null.
  OT_DATA_NODE* shared(const char16_t* name) {
    OB_VALUE* slot = nullptr;
    ob_shared_var_reference(s_, g_, name, nullptr, nullptr, nullptr, &slot, nullptr);
    return slot;
  }
  // EXPECT is used because ASSERT returns without a value and does not compile in a function that
  // returns a pointer. Callers check for null and destroy the object themselves.
  OB_OBJECT* make(const char16_t* name) {
    OB_OBJECT_LOCAL* object = nullptr;
    EXPECT_EQ(OB_OBJECT_LOCAL::create(s_, g_, word(g_, name), nullptr, &object), 0);
    return object;
  }
  // Records go back to the session's storage, not to the C heap; inside the fixture this name
  // hides the library's free. Null is let through so that a test can go on after a failed EXPECT.
  void free(void* records) {
    if (records) kvstg_fee(s_->storage, records);
  }
  OB_GROUP_DATA* g_ = nullptr;
};

// Shared and global variables: which are listed by which flags, with
// private access forced on the listing and declared access by type; the
// group's own variable, hidden names and variables reached through a global
// reference are never listed; constants and enumerated values are shown.
TEST_F(VarInfo, SharedAndGlobalVariables) {
  struct Case {
    std::int32_t shared, global;
    std::set<std::u16string> names;
  };
  // The shared list lacks s_idle (bit 8 clear), the name with the leading character 1, and s_ind
  // (bit 0x0040). u_vars is declared global yet missing from the global list, being the group's
  // own variable.
  const Case cases[] = {
      {1, 0, {u"s_count", u"s_color", u"s_obj", u"s_base", u"s_ref", u"s_const"}},
      {0, 1, {u"g_total"}},
      {1, 1, {u"s_count", u"s_color", u"s_obj", u"s_base", u"s_ref", u"s_const", u"g_total"}},
  };
  for (const Case& k : cases) {
    // The count starts at 99 so that a call which leaves it alone can be told from one that writes
    // 0.
    std::uint32_t n = 99;
    OB_VAR_INFO* r = ob_get_shared_var_info(s_, g_->groupId, k.shared, k.global, &n);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(names_of(r, n), k.names) << k.shared << k.global;
    for (std::uint32_t i = 0; i < n; ++i) {
      EXPECT_EQ(r[i].access, 1u);
      EXPECT_EQ(r[i].readAccess, 1u);
      EXPECT_EQ(r[i].writeAccess, 1u);
      EXPECT_EQ(r[i].owner, kvvm::ob::group_vars(s_, g_));
      EXPECT_EQ(r[i].groupId, g_->groupId);
      EXPECT_FALSE(r[i].flags & OB_VINFO_FIELD);
    }
    free(r);
  }
  std::uint32_t n = 99;
  EXPECT_EQ(ob_get_shared_var_info(s_, g_->groupId, 0, 0, &n), nullptr);
  EXPECT_EQ(n, 0u);
  n = 99;
  EXPECT_EQ(ob_get_shared_var_info(s_, 0xFFFF, 1, 1, &n), nullptr);
  EXPECT_EQ(n, 99u) << "a missing group leaves the count alone";

  OB_VAR_INFO* r = ob_get_shared_var_info(s_, g_->groupId, 1, 1, &n);
  ASSERT_NE(r, nullptr);
  const OB_VAR_INFO* count = named(r, n, u"s_count");
  ASSERT_NE(count, nullptr);
  EXPECT_EQ(count->index, 1);
  EXPECT_EQ(count->type, OT_LONG);
  EXPECT_EQ(static_cast<std::int32_t>(count->value.value), 3);
  EXPECT_EQ(count->flags, OB_VINFO_WRITABLE | OB_VINFO_READABLE | OB_VINFO_INSTVAR);
  const OB_VAR_INFO* constant = named(r, n, u"s_const");
  ASSERT_NE(constant, nullptr);
  // Masking with both bits and comparing with one checks two things at once: the constant mark is
  // set and the writable mark is clear.
  EXPECT_EQ(constant->flags & (OB_VINFO_CONSTANT | OB_VINFO_WRITABLE), OB_VINFO_CONSTANT);
  EXPECT_EQ(static_cast<std::int32_t>(constant->value.value), 42);
  const OB_VAR_INFO* color = named(r, n, u"s_color");
  ASSERT_NE(color, nullptr);
  ASSERT_NE(color->enumItem, nullptr);
  EXPECT_EQ(std::u16string(color->enumItem), u"green");
  EXPECT_EQ(named(r, n, u"s_count")->enumItem, nullptr);
  free(r);

  // By type: declared access, no bit-8, hidden-name or own-name filter.
  r = ob_get_shared_vars_of_class(s_, g_->groupId, 1, 1, word(g_, u"u_base"), &n);
  ASSERT_NE(r, nullptr);
  // The class asked for counts along with its descendants: s_base is declared as u_base itself,
  // s_obj as u_derived below it. The field query ob_fetch_fields_of_class differs, as it takes
  // proper descendants alone.
  EXPECT_EQ(names_of(r, n), (std::set<std::u16string>{u"s_obj", u"s_base"}));
  free(r);
  r = ob_get_shared_vars_of_class(s_, g_->groupId, 1, 1, OT_LONG, &n);
  ASSERT_NE(r, nullptr);
  // s_ind is a long too but stays out, so the 0x0040 filter applies here as well. s_color is
  // missing because its declared type is colors, although its value is a number.
  EXPECT_EQ(names_of(r, n),
            (std::set<std::u16string>{u"s_count", u"s_idle", u"g_total", u"\x01hid", u"s_ref", u"s_const"}));
  EXPECT_EQ(named(r, n, u"g_total")->readAccess, 1u) << "flag bits 4-5";
  EXPECT_EQ(named(r, n, u"g_total")->writeAccess, 1u) << "flag bits 6-7";
  EXPECT_EQ(named(r, n, u"s_idle")->readAccess, 0u);
  free(r);
  r = ob_get_shared_vars_of_class(s_, g_->groupId, 1, 1, word(system(), u"userobject"), &n);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(names_of(r, n), (std::set<std::u16string>{u"u_vars", u"s_obj", u"s_base"})) << "a system ancestor";
  free(r);
  n = 99;
  EXPECT_EQ(ob_get_shared_vars_of_class(s_, 0xFFFF, 1, 1, OT_LONG, &n), nullptr);
  // Here a missing group sets the count to 0, whereas ob_get_shared_var_info above left it at 99;
  // the two calls do not share a rule.
  EXPECT_EQ(n, 0u);

  // By name: the group-variable mark decides; globals through the library list.
  OB_VAR_INFO* one = ob_named_shared_var_info(s_, g_->groupId, u"s_count");
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(one->readAccess, 1u) << "declared access";
  free(one);
  EXPECT_EQ(ob_named_shared_var_info(s_, g_->groupId, u"s_obj"), nullptr) << "no group-variable mark";
  EXPECT_EQ(ob_named_shared_var_info(s_, g_->groupId, u"nothing"), nullptr);
  one = ob_named_global_var_info(s_, u"g_total");
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(std::u16string(one->name), u"g_total");
  EXPECT_EQ(static_cast<std::int32_t>(one->value.value), 11);
  EXPECT_EQ(one->groupId, g_->groupId);
  free(one);
  EXPECT_EQ(ob_named_global_var_info(s_, u"s_count"), nullptr) << "not declared global";
}

// A variable holding a reference packet shows, and is watched at, the place
// the packet names: a value record, or a field of an instance.
TEST_F(VarInfo, ReferencePacketsLeadToThePlaceTheyName) {
  OT_DATA_NODE* target = shared(u"s_count");
  ASSERT_NE(target, nullptr);
  OT_DATA_NODE* ref = shared(u"s_ref");
  ASSERT_NE(ref, nullptr);
  // s_ref now holds the address of a packet that designates s_count, so both names lead to one
  // record and the 3 read below is s_count's value.
  ref->value = reinterpret_cast<std::uintptr_t>(ot_build_simple_refpak(s_, target, g_->groupId));

  OB_VAR_INFO* r = ob_named_shared_var_info(s_, g_->groupId, u"s_ref");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(static_cast<std::int32_t>(r->value.value), 3) << "the designated value";
  EXPECT_EQ(ob_var_info_value_ptr(s_, r), target);
  RT_WATCHPOINT* w = rt_create_watchpoint(s_, r, 0, 0, 7);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->variable, target);
  free(r);
  r = ob_named_shared_var_info(s_, g_->groupId, u"s_ref");
  EXPECT_EQ(ob_get_info_watchpoint(s_, r), w) << "found through the packet";
  free(r);
  r = ob_named_shared_var_info(s_, g_->groupId, u"s_count");
  EXPECT_EQ(ob_get_info_watchpoint(s_, r), w) << "the same place";
  free(r);
  // The watched value goes from 3 to 4, and the check returns the watch that saw the change.
  target->value = 4;
  EXPECT_EQ(rt_dbg_check_watches(s_), w);
  rt_delete_watchpoint(s_, w);

  // A packet naming a field of an instance.
  OB_OBJECT* holder = make(u"u_holder");
  ASSERT_NE(holder, nullptr);
  OB_VAR_INFO* num = ob_named_field_info(s_, holder, u"num");
  ASSERT_NE(num, nullptr);
  // This packet is filled in by hand and names an object and a field index instead of a value
  // record. The index is taken from the field's own record, so it does not depend on how many
  // fields are inherited.
  OB_REFPKT packet{};
  packet.kind = OB_REFPKT_FIELD;
  packet.groupId = g_->groupId;
  packet.type = OT_LONG;
  packet.target = holder;
  packet.fieldIndex = num->index;
  ref->value = reinterpret_cast<std::uintptr_t>(&packet);
  r = ob_named_shared_var_info(s_, g_->groupId, u"s_ref");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(static_cast<std::int32_t>(r->value.value), 4) << "the field's initial value";
  EXPECT_EQ(ob_var_info_value_ptr(s_, r), ob_get_field_data(s_, holder, num->index));
  free(r);
  free(num);
  packet.target = nullptr;
  r = ob_named_shared_var_info(s_, g_->groupId, u"s_ref");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(ob_var_info_value_ptr(s_, r), nullptr) << "a packet naming nothing";
  EXPECT_EQ(rt_create_watchpoint(s_, r, 0, 0, 8), nullptr);
  free(r);
  // s_ref is emptied before the packet on the stack goes out of scope; otherwise the group would
  // keep a dangling pointer into TearDown.
  ref->value = 0;
  static_cast<OB_OBJECT_LOCAL*>(holder)->destroy(0, 1);
}

// The locals of the running routine: arguments and locals in table order,
// without hidden names and locals reached through a global reference; a
// by-reference argument shows the caller's value and is watched there.
TEST_F(VarInfo, LocalsOfTheRunningRoutine) {
  std::uint32_t n = 99;
  EXPECT_EQ(ob_get_local_var_info(s_, &n), nullptr) << "no routine running";
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(ob_named_local_var_info(s_, u"n"), nullptr);

  const std::uint16_t w = word(g_, u"u_vars");
  OB_TYPE_DESCRIPTOR* d = kvvm::ob::type_descriptor(g_, w);
  ASSERT_NE(d, nullptr);
  std::uint16_t module = 0xFFFF;
  // Searches the routine numbers 0 to 63 by name; 0xFFFF means not found yet, and the loop ends
  // once it is replaced.
  for (std::uint16_t m = 0; m < 64 && module == 0xFFFF; ++m) {
    const char16_t* name = ob_get_module_name(d, m);
    if (name && std::u16string(name) == u"work") module = m;
  }
  ASSERT_NE(module, 0xFFFF);
  OT_DATA_NODE* target = shared(u"s_count");
  OB_REFPKT* packet = ot_build_simple_refpak(s_, target, g_->groupId);
  // a0 carries the value 9 itself. a1 carries a packet's address, marked by 0x0080, so its record
  // must show s_count's 3 and not the address.
  OB_VALUE args[2] = {{9, kLongVar, OT_LONG}, {reinterpret_cast<std::uintptr_t>(packet), 0x0080, OT_LONG}};
  ASSERT_EQ(ob_open_routine_inst(s_, g_, d, module, args, 2, 0), 1);

  OB_VAR_INFO* r = ob_get_local_var_info(s_, &n);
  ASSERT_NE(r, nullptr);
  // The table has five entries, two arguments and three locals; the hidden one and gref are
  // dropped, which leaves three.
  ASSERT_EQ(n, 3u);
  EXPECT_EQ(std::u16string(r[0].name), u"a0");
  EXPECT_EQ(std::u16string(r[1].name), u"a1");
  EXPECT_EQ(std::u16string(r[2].name), u"n");
  EXPECT_EQ(r[0].index, 0);
  EXPECT_EQ(r[2].index, 2);
  EXPECT_EQ(static_cast<std::int32_t>(r[0].value.value), 9);
  EXPECT_EQ(static_cast<std::int32_t>(r[1].value.value), 3) << "the caller's value";
  EXPECT_EQ(r[0].owner, &static_cast<OB_ROUTINE_ENTRY*>(s_->currentRoutine)->locals);
  EXPECT_EQ(r[0].groupId, g_->groupId);
  EXPECT_EQ(ob_var_info_value_ptr(s_, &r[1]), target);
  RT_WATCHPOINT* watch = rt_create_watchpoint(s_, &r[1], 0, 0, 5);
  ASSERT_NE(watch, nullptr);
  EXPECT_EQ(watch->variable, target);
  free(r);

  r = ob_named_local_var_info(s_, u"n");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->index, 2);
  free(r);
  EXPECT_EQ(ob_named_local_var_info(s_, u"gref"), nullptr) << "reached through a global reference";
  r = ob_named_local_var_info(s_, u"a1");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(ob_get_info_watchpoint(s_, r), watch);
  free(r);
  rt_delete_watchpoint(s_, watch);
  ob_close_routine_inst(s_);
}

// The fields of a class, described with their declared values: all of them,
// or the instance variables visible from the class; classes that are not
// plain classes give nothing.
TEST_F(VarInfo, FieldsOfAClass) {
  std::uint32_t n = 99;
  OB_VAR_INFO* r = ob_get_class_field_info(s_, handle(u"u_holder"), &n);
  ASSERT_NE(r, nullptr);
  // tag and visible are not declared by u_holder, so they are inherited. Nothing is filtered here:
  // p is private and d has no instance-variable mark, yet both are listed.
  EXPECT_EQ(names_of(r, n),
            (std::set<std::u16string>{u"tag", u"visible", u"a", u"b", u"d", u"num", u"p", u"tint"}));
  for (std::uint32_t i = 0; i < n; ++i) {
    EXPECT_EQ(r[i].index, i) << "numbered in list order";
    EXPECT_EQ(r[i].owner, nullptr);
    EXPECT_TRUE(r[i].flags & OB_VINFO_FIELD);
    EXPECT_EQ(r[i].groupId, g_->groupId);
  }
  EXPECT_TRUE(named(r, n, u"tag")->flags & OB_VINFO_INHERITED);
  EXPECT_FALSE(named(r, n, u"num")->flags & OB_VINFO_INHERITED);
  EXPECT_EQ(static_cast<std::int32_t>(named(r, n, u"num")->value.value), 4);
  EXPECT_EQ(named(r, n, u"p")->access, 1u);
  EXPECT_FALSE(named(r, n, u"d")->flags & OB_VINFO_INSTVAR);
  EXPECT_EQ(named(r, n, u"tint")->enumItem, nullptr) << "enumerated names only with an instance";
  free(r);

  r = ob_get_instance_field_info(s_, handle(u"u_sub"), &n);
  ASSERT_NE(r, nullptr);
  // own is private too, but u_sub declares it itself, so it stays, while u_holder's p is dropped.
  EXPECT_EQ(names_of(r, n), (std::set<std::u16string>{u"tag", u"visible", u"a", u"b", u"num", u"tint", u"own"}))
      << "an ancestor's private field and fields without the instance-variable mark are left out";
  free(r);

  const std::uint32_t notPlain[] = {handle(u"colors"), ob_make_class_hndl(g_->groupId, 0xBFFF),
                                    ob_make_class_hndl(0xFFFF, word(g_, u"u_holder")),
                                    ob_make_class_hndl(g_->groupId, OT_LONG)};
  for (std::uint32_t h : notPlain) {
    n = 99;
    EXPECT_EQ(ob_get_class_field_info(s_, h, &n), nullptr) << std::hex << h;
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(ob_get_instance_field_info(s_, h, &n), nullptr) << std::hex << h;
  }

  // With an instance, an enumerated field names its item.
  OB_OBJECT* holder = make(u"u_holder");
  ASSERT_NE(holder, nullptr);
  r = ob_named_field_info(s_, holder, u"tint");
  ASSERT_NE(r, nullptr);
  ASSERT_NE(r->enumItem, nullptr);
  EXPECT_EQ(std::u16string(r->enumItem), u"green");
  free(r);
  static_cast<OB_OBJECT_LOCAL*>(holder)->destroy(0, 1);
}

// An indirect field's value: its get routine's result, run on the instance;
// without a get routine a record of the declared type with value 0; a get
// routine that cannot be run gives none.
TEST_F(VarInfo, IndirectFieldValues) {
  OB_OBJECT* holder = make(u"u_holder");
  ASSERT_NE(holder, nullptr);
  // The record is filled in by hand because no class built here declares an indirect field; the
  // value has to come from getRoutine.
  OB_VAR_INFO record{};
  record.index = 0xFFFF;
  record.name = u"computed";
  record.type = OT_LONG;
  record.flags = OB_VINFO_INDIRECT;
  record.getRoutine = u"get_num";
  OT_DATA_NODE* v = ob_get_indirect_obdata(s_, holder, &record);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->type, OT_LONG);
  EXPECT_EQ(static_cast<std::int32_t>(v->value), 77);
  EXPECT_EQ(record.enumItem, nullptr);

  record.getRoutine = nullptr;
  v = ob_get_indirect_obdata(s_, holder, &record);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->type, OT_LONG);
  EXPECT_EQ(v->value, 0u);
  free(v);

  record.getRoutine = u"no_such_getter";
  EXPECT_EQ(ob_get_indirect_obdata(s_, holder, &record), nullptr);
  static_cast<OB_OBJECT_LOCAL*>(holder)->destroy(0, 1);
}

// Object-reference fields by a proper ancestor of their class, and by the
// instance-variable filter.
TEST_F(VarInfo, ObjectFieldsByAncestor) {
  struct Case {
    const char16_t* ancestor;
    std::int32_t filter;
    std::vector<std::u16string> names;
  };
  // a and d are declared as u_derived and b as u_base. Asking for u_base leaves b out, since a
  // class is not its own proper ancestor; for the same reason u_derived finds nothing. Filter 0
  // takes all, 1 the instance variables and 2 the others.
  const Case cases[] = {
      {u"u_base", 0, {u"a", u"d"}},
      {u"u_base", 1, {u"a"}},
      {u"u_base", 2, {u"d"}},
      {u"userobject", 0, {u"a", u"b", u"d"}},
      {u"u_derived", 0, {}},
  };
  for (const Case& k : cases) {
    // types starts with a real address, so the null expected for an empty result must have been
    // written by the call.
    std::uint16_t dummy = 0;
    std::uint16_t* types = &dummy;
    std::uint32_t n = 99;
    const char16_t** names =
        ob_fetch_fields_of_class(s_, handle(u"u_holder"), ancestor(k.ancestor), k.filter, &types, &n);
    std::vector<std::u16string> got;
    for (std::uint32_t i = 0; names && i < n; ++i) got.emplace_back(names[i]);
    EXPECT_EQ(got, k.names) << "case " << (&k - cases);
    if (k.names.empty()) {
      EXPECT_EQ(names, nullptr);
      EXPECT_EQ(types, nullptr);
      EXPECT_EQ(n, 0u);
      continue;
    }
    ASSERT_NE(types, nullptr);
    for (std::uint32_t i = 0; i < n; ++i) {
      EXPECT_EQ(types[i], word(g_, got[i] == u"b" ? u"u_base" : u"u_derived"));
    }
    free(names);
    free(types);
  }
  std::uint16_t* types = nullptr;
  std::uint32_t n = 0;
  const char16_t** names = ob_get_fields_of_class(s_, handle(u"u_holder"), word(g_, u"u_base"), &types, &n);
  EXPECT_EQ(n, 2u) << "all such fields";
  free(names);
  free(types);
}

}  // namespace
