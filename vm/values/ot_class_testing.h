/*
 * Builds one test group in memory, loads it as real classes and swaps in a call-seam table that
 * turns raised run-time errors into message ids in one shared list. The table starts from the
 * default seams and replaces the entries an error passes through: the exception class is looked
 * up, a dummy instance is handed out, and the number written to it is recorded instead of stored.
 * The fixture empties the list and installs the table before it starts the session, and puts the
 * former table back before the base class ends it. The small makers at the end build records that
 * own session data, for tests to pass as operands.
 */
#pragma once
// For the value layer's tests against loaded classes: a group with
// structures, a plain class, group variables (one of them global) and a
// routine with a by-reference argument; run-time errors are recorded by
// message id.
#include <gtest/gtest.h>

#include <vector>

#include "vm/interp/rtcall.h"
#include "vm/interp/rtevthnd.h"
#include "vm/objmgr/ob_class_testing.h"
#include "vm/objmgr/obcollect.h"
#include "vm/objmgr/obfield.h"
#include "vm/objmgr/obobjloc.h"
#include "vm/objmgr/obvalue.h"
#include "vm/values/otseams.h"

namespace ottest {

// The run-time errors raised, by message id.
inline std::vector<std::int32_t>& raised() {
  // A static inside an inline function is one list for the whole program, so errors from an
  // earlier test would still be here if SetUp did not clear them.
  static std::vector<std::int32_t> ids;
  return ids;
}

inline const kvvm::rt::CallSeams& recording_call_seams() {
  static const kvvm::rt::CallSeams table = [] {
    kvvm::rt::CallSeams t = kvvm::rt::default_call_seams();
    // Whatever name is asked for, the lookup succeeds with the same group and class, so that
    // raising an error needs no exception class in the loaded group.
    t.global_class = [](ob_this*, const char16_t*, std::uint16_t* g, std::uint16_t* w) {
      *g = 1;
      *w = 0x8001;
      return true;
    };
    // The exception objects are one token that is no instance.
    static int token = 0;
    // The token is static, so the lambda needs no capture and the pointer stays valid after this
    // initializer returns.
    t.create_instance = [](ob_this*, std::uint16_t, std::uint16_t) -> void* { return &token; };
    t.instance_class = [](ob_this* s, void* instance, std::uint16_t* g, std::uint16_t* w) {
      // The token is answered without asking the default seam, which would otherwise be given the
      // address of an int as an instance.
      return instance != &token && kvvm::rt::default_call_seams().instance_class(s, instance, g, w);
    };
    t.set_field = [](ob_this* s, void*, std::uint16_t index, const OT_DATA_NODE* v) {
      if (index == RT_EXC_NUMBER) {
        const auto n = static_cast<std::int32_t>(v->value);
        // Turns the exception's number back into a message id in two ranges: 1 gives 20501, 4499
        // gives 24999 and 4500 gives 29499.
        raised().push_back(n < 4500 ? n + 20500 : n + 24999);
      }
      OT_DATA_NODE copy = *v;
      // Nothing keeps the field's value here, so a string's text is freed at once; the copy is
      // there because the record comes in as const.
      if (copy.type == OT_STRING) ot_free_val_ptr(s, &copy);
    };
    return t;
  }();
  return table;
}

inline kvbuild::Group value_group() {
  using namespace kvbuild;
  Group g;
  g.name = u"u_v";
  g.object_type = kObjUserObject;
  // The reference points into the vector and holds only until the next field is added, so callers
  // use it within the same statement.
  auto field = [](Class& c, const char16_t* name, const char16_t* type) -> Field& {
    Field f;
    f.name = name;
    f.type = type;
    c.fields.push_back(f);
    return c.fields.back();
  };
  Class& v = g.add_class(u"u_v", u"userobject");
  Routine f;
  f.name = u"f";
  f.args = {Arg{u"a", u"long", 1, std::nullopt}};
  f.locals = {Local{u"lv", u"long", std::nullopt, 0, std::nullopt}};
  f.assembly = ".line 1\nSM_RETURN\n";
  v.routines.push_back(f);
  Class& n = g.add_class(u"u_n", u"userobject");
  n.autoinstantiate = true;
  field(n, u"x", u"integer");
  Class& st = g.add_class(u"u_s", u"userobject");
  st.autoinstantiate = true;
  field(st, u"i", u"integer");
  field(st, u"r", u"real");
  field(st, u"n", u"u_n").style = 0x0E04;  // a structure field (style bit 2)
  field(st, u"arr", u"integer").array = ArrayBounds{true, {{1, 2}}};
  Class& q = g.add_class(u"u_q", u"userobject");
  q.autoinstantiate = true;
  field(q, u"i", u"integer");
  field(q, u"l", u"long");
  field(q, u"c", u"char");
  field(q, u"d", u"double");
  Class& p = g.add_class(u"u_p", u"userobject");
  field(p, u"a", u"integer");
  field(p, u"b", u"string");
  // As with fields, the reference is good only until the next variable is added.
  auto var = [&](const char16_t* name, const char16_t* type, bool global) -> Variable& {
    Variable x;
    x.name = name;
    x.type = type;
    x.global = global;
    g.variables.push_back(x);
    return g.variables.back();
  };
  var(u"gv", u"long", false);
  var(u"garr", u"integer", false).array = ArrayBounds{true, {{1, 3}}};
  var(u"gobj", u"u_p", true);
  g.add_enum(u"e_color", {EnumItem(u"red"), EnumItem(u"green")});
  return g;
}

class ClassValueTest : public obtest::ClassTest {
 protected:
  void SetUp() override {
    ClassTest::SetUp();
    run_no_routines();
    raised().clear();
    // The table goes in before start and load, so that errors raised while the group loads are
    // recorded too.
    previousCalls_ = kvvm::rt::install_call_seams(&recording_call_seams());
    start({value_group()});
    g_ = load(kvbuild::compiled_entry_name(u"u_v", kvbuild::kObjUserObject));
    ASSERT_NE(g_, nullptr);
    s_->currentGroup = g_;
  }
  void TearDown() override {
    // The pending exception can be the static token, which is no object, so it is dropped before
    // the session is taken down. The session is null if starting it failed.
    if (s_) kvvm::rt::run_context(s_).pendingException = nullptr;
    kvvm::rt::install_call_seams(previousCalls_);
    ClassTest::TearDown();
  }
  // The errors raised so far, the pending exception they left dropped.
  std::vector<std::int32_t> errors() {
    std::vector<std::int32_t> e = raised();
    raised().clear();
    kvvm::rt::run_context(s_).pendingException = nullptr;
    return e;
  }
  OB_OBJECT* make(const char16_t* cls) {
    OB_OBJECT_LOCAL* out = nullptr;
    // EXPECT does not stop the test: after a failed create the caller gets whatever out holds, at
    // first null.
    EXPECT_EQ(OB_OBJECT_LOCAL::create(s_, g_, word(g_, cls), nullptr, &out), 0);
    return out;
  }
  // A field of an instance by name.
  std::uint32_t field(const char16_t* cls, const char16_t* name) {
    std::uint16_t type = 0, number = 0xFFFF;
    EXPECT_NE(ob_type_field_search(s_, g_, word(g_, cls), name, &type, &number), OB_NO_INDEX) << "no field " << std::string(name, name + std::char_traits<char16_t>::length(name));
    return number;
  }
  // A bounded array 1 to n of integers holding the values.
  void* ints(std::initializer_list<std::int16_t> values) {
    void* a = kvvm::ot::seams().array_create_static(s_, 1, static_cast<std::int32_t>(values.size()), 0x0500,
                                                    OT_INTEGER);
    std::uint32_t i = 0;
    for (std::int16_t v : values) {
      // The array's bounds run from 1, but its items are addressed from 0: for three values the
      // bounds are 1 to 3 and the items 0 to 2.
      OT_DATA_NODE* item = kvvm::ot::seams().array_item(s_, a, i++, false);
      *item = OT_DATA_NODE{static_cast<std::uint16_t>(v), 0x0500, OT_INTEGER};
    }
    return a;
  }
  // An unbounded array of any holding the records (their data passes to it).
  void* anys(std::initializer_list<OT_DATA_NODE> values) {
    void* a = kvvm::ot::seams().array_create_dynamic(s_, 0x0400, OT_ANY);
    std::uint32_t i = 0;
    // The array starts without items, so the item call passes true here, where ints, whose size is
    // fixed, passes false.
    for (const OT_DATA_NODE& v : values) *kvvm::ot::seams().array_item(s_, a, i++, true) = v;
    return a;
  }
  OT_DATA_NODE text(const char16_t* t) { return OT_DATA_NODE{ot_word(ob_dup_string(s_, t)), 0x0D00, OT_STRING}; }
  // Numbers in blocks of their own, as variables hold them.
  OT_DATA_NODE dbl(double d) {
    double* b = ob_alloc_double(s_);
    *b = d;
    return {ot_word(b), 0x0D00, OT_DOUBLE};
  }
  OT_DATA_NODE dec(const char16_t* text) {
    SHDEC* d = ob_alloc_dec(s_);
    shAsciiToDec(d, text);
    return {ot_word(d), 0x0D00, OT_DECIMAL};
  }
  OT_DATA_NODE ll(std::int64_t v) {
    auto* b = ob_alloc_longlong(s_);
    *b = v;
    return {ot_word(b), 0x0D00, OT_LONGLONG};
  }

  OB_GROUP_DATA* g_ = nullptr;
  const kvvm::rt::CallSeams* previousCalls_ = nullptr;
};

}  // namespace ottest
