// Choosing routines by name and argument types, the status precedence of the
// searches, the method searches of component callers, and global against
// system functions.
#include "vm/objmgr/obmatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text/text.h"
#include "vm/objmgr/ob_class_testing.h"
#include "vm/objmgr/obobjloc.h"
#include "vm/objmgr/obproto.h"
#include "vm/objmgr/obprotosrch.h"
#include "vm/objmgr/obconst.h"
#include "vm/objmgr/obseams.h"
#include "vm/objmgr/obvalue.h"
#include "vm/values/ottools.h"

namespace {

using kvbuild::Arg;
using kvbuild::ArrayBounds;
using kvbuild::Routine;

// Builds a class full of overloads and a few global and system functions, loads them through a
// real session, and checks which routine each search picks and which status it leaves. The helpers
// describe arguments and routines, match_group lists the overloads, and the Matching fixture
// writes the libraries and loads the class. Tests name a routine by its index in that list, and
// vtable_id turns the index into the slot that the searches report. Most tests go through the
// public searches; the tie test also calls the matcher directly, and the precedence test needs no
// session at all.
Arg arg(const char16_t* type, std::uint8_t mode = 0) {
  Arg a;
  a.name = u"a";
  a.type = type;
  a.mode = mode;
  return a;
}

Routine fn(const char16_t* name, std::vector<Arg> args, std::uint8_t access = 0) {
  Routine r;
  r.name = name;
  r.args = std::move(args);
  // Names the arguments a0, a1 and so on, replacing the one arg gave them. One digit is added, so
  // this holds for up to ten arguments.
  for (std::size_t i = 0; i < r.args.size(); ++i) r.args[i].name = std::u16string(u"a") + static_cast<char16_t>(u'0' + i);
  r.access = access;
  // The body only returns, since these routines are searched for and not run.
  r.assembly = "SM_RETURN\n";
  return r;
}

// Classes u_b <- u_c <- u_d <- u_e, and u_m with the overloads under test.
kvbuild::Group match_group() {
  kvbuild::Group g;
  g.name = u"u_m";
  g.object_type = kvbuild::kObjUserObject;
  kvbuild::Class& m = g.add_class(u"u_m", u"userobject");
  // The four classes form one chain, so distances can be read off: from u_d, u_c is 1 up, u_b is 2
  // up, and u_e is one step down.
  g.add_class(u"u_b", u"userobject");
  g.add_class(u"u_c", u"u_b");
  g.add_class(u"u_d", u"u_c");
  g.add_class(u"u_e", u"u_d");
  // An integer array by reference with declared bounds 1 to 3, for the bound and span cases.
  Arg bounded = arg(u"integer", 1);
  bounded.array = ArrayBounds{true, {{1, 3}}};
  // The order is part of the tests, which name routines by position: f1 is 0 and 1, f2 is 2 and 3,
  // f3 is 4 and 5, and so on to fi at 25. A routine put in the middle shifts every later index, so
  // new ones belong at the end.
  m.routines = {
      fn(u"f1", {arg(u"long")}), fn(u"f1", {arg(u"double")}),
      fn(u"f2", {arg(u"integer"), arg(u"double")}), fn(u"f2", {arg(u"long"), arg(u"integer")}),
      fn(u"f3", {arg(u"integer")}), fn(u"f3", {arg(u"string")}),
      fn(u"f4", {arg(u"string"), arg(u"any", 2)}), fn(u"f4", {arg(u"string"), arg(u"string"), arg(u"string")}),
      fn(u"f5", {arg(u"string"), arg(u"any", 2)}),
      fn(u"g1", {arg(u"u_c")}), fn(u"g1", {arg(u"u_b")}),
      fn(u"g2", {arg(u"u_d")}), fn(u"g2", {arg(u"u_c")}),
      fn(u"g3", {arg(u"u_e")}), fn(u"g3", {arg(u"any")}),
      fn(u"g4", {arg(u"u_e")}), fn(u"g4", {arg(u"u_b")}),
      fn(u"r1", {arg(u"integer", 1)}),
      fn(u"r3", {arg(u"u_e", 1)}),
      fn(u"b1", {bounded}),
      fn(u"n1", {arg(u"integer")}), fn(u"n1", {arg(u"long")}),
      fn(u"p1", {arg(u"integer")}, 1),
      fn(u"s1", {arg(u"string")}), fn(u"s1", {arg(u"character")}),
      fn(u"fi", {arg(u"integer")}),
  };
  return g;
}

// A global function group of one function.
kvbuild::Group function_group(const char16_t* name, std::vector<Arg> args) {
  kvbuild::Group g;
  g.name = name;
  g.object_type = kvbuild::kObjFunction;
  // The group, its class and its routine all carry the function's name.
  kvbuild::Class& k = g.add_class(name, u"function_object");
  Routine r = fn(name, std::move(args));
  r.global_function = true;
  r.return_type = u"integer";
  r.assembly = "SM_PUSH_CONST_INT 1\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n";
  k.routines.push_back(r);
  return g;
}

// The test catalogue with system functions.
const kvbuild::SystemCatalog& catalog_with_functions() {
  // Built once and shared by the tests. Only the class with this word gets new prototypes; the
  // rest stays as in the common test catalogue. gf and h take a string here while the global
  // functions of those names take integers, so the argument type shows which side answered.
  static const kvbuild::SystemCatalog catalog = [] {
    kvbuild::SystemCatalog c = obtest::test_catalog();
    for (kvbuild::SystemClass& k : c.classes) {
      if (k.word == 0x40D0) {
        k.prototypes = {{u"gf", false, 0, {OT_STRING}, OT_LONG},
                        {u"h", false, 0, {OT_STRING}, OT_LONG},
                        {u"sysonly", false, 0, {OT_INTEGER}, OT_LONG}};
      }
    }
    return c;
  }();
  return catalog;
}

struct Wanted {
  const char16_t* name;
  int routine;  // index among u_m's routines, -1 none
};

class Matching : public obtest::ClassTest {
 protected:
  void SetUp() override {
    ClassTest::SetUp();
    // Static calls end in this stub, which runs nothing and returns one fixed code.
    seams_.invoke_static = [](ob_this*, OB_RUNTIME_CLASS*, OB_OBJECT*, std::uint16_t, std::uint32_t, OB_VALUE*,
                              OB_VALUE*) { return 0x00040C51; };
    // Both libraries are written before the session starts, since everything after this line works
    // on them.
    write(kVm, {kvbuild::system_type_group(catalog_with_functions())});
    write(kLib, {match_group(), function_group(u"gf", {arg(u"integer")}), function_group(u"gf2", {arg(u"integer"), arg(u"integer")}),
                 function_group(u"h", {arg(u"integer"), arg(u"integer")})});
    s_ = ob_mgr_init_ex(nullptr, storage_, kVm);
    const char16_t* list[] = {kLib};
    ob_set_liblist(s_, list, 1, 0);
    ASSERT_EQ(ob_open_typedef_group(s_, kVm, u"_typedef.grp", 0), 1);
    g_ = load(kvbuild::compiled_entry_name(u"u_m", kvbuild::kObjUserObject));
    // An assertion, because every test dereferences g_ through desc.
    ASSERT_NE(g_, nullptr);
    m_ = word(g_, u"u_m");
  }
  // The vtable id of u_m's routine of that index.
  std::uint16_t vtable_id(int routine) {
    // A routine's position in the list need not be its vtable slot, so the slot is taken from the
    // layout recorded when the class was built. An index past the end throws from at(), and 0xFFFF
    // comes back when the class is not in the layout.
    for (const kvbuild::ClassLayout& l : built_[u"u_m"].classes) {
      if (l.name == u"u_m") return l.vtable_ids.at(static_cast<std::size_t>(routine));
    }
    return 0xFFFF;
  }
  OB_ARG_DESC desc(std::uint16_t type, std::uint16_t flags = 0, std::uint32_t dims = 0,
                   const std::int32_t* bounds = nullptr) {
    // The group id goes along because a class word has a meaning only within a group; cls takes
    // its words from the same one.
    return OB_ARG_DESC{type, g_->groupId, flags, dims, bounds};
  }
  std::uint16_t cls(const char16_t* name) { return word(g_, name); }

  OB_GROUP_DATA* g_ = nullptr;
  std::uint16_t m_ = OB_NO_CLASS;
};

// One table of calls: the routine chosen (or none) and the status left.
TEST_F(Matching, RanksChooseTheRoutine) {
  const std::int32_t one3[] = {1, 3}, zero2[] = {0, 2};
  struct Case {
    const char* what;
    const char16_t* name;
    std::vector<OB_ARG_DESC> args;
    int routine;  // index among u_m's routines, -1 none
    std::int32_t status;
    std::int32_t access = 0;
    std::int32_t bound = 1;
  };
  // Each row gives the call, the expected index and the status, then access and bound mode where
  // they differ from 0 and 1. For g4 with a u_d, the parameter u_e ranks 32001 and u_b ranks 2, so
  // index 16 wins. For r1 with a long, the rank is 6 but a reference needs 0, hence status 7. The
  // private p1 is refused with access 3 and found with access 1.
  const Case cases[] = {
      {"long (2) beats double (5) for an integer", u"f1", {desc(OT_INTEGER)}, 0, 0},
      {"the first position decides", u"f2", {desc(OT_INTEGER), desc(OT_INTEGER)}, 2, 0},
      {"an exact list beats a variable list", u"f4", {desc(OT_STRING), desc(OT_STRING), desc(OT_STRING)}, 7, 0},
      {"a variable list takes the rest", u"f5", {desc(OT_STRING), desc(OT_STRING), desc(OT_LONG)}, 8, 0},
      {"a variable list may take nothing", u"f5", {desc(OT_STRING)}, 8, 0},
      {"the parent (1) beats the grandparent (2)", u"g1", {desc(cls(u"u_d"))}, 9, 0},
      {"the class itself (0) beats the parent", u"g2", {desc(cls(u"u_d"))}, 11, 0},
      {"a descendant (32001) beats any", u"g3", {desc(cls(u"u_d"))}, 13, 0},
      {"an ancestor beats a descendant", u"g4", {desc(cls(u"u_d"))}, 16, 0},
      {"by reference needs the same type", u"r1", {desc(OT_LONG, OB_ARG_ASSIGNABLE)}, -1, 7},
      {"by reference needs a place", u"r1", {desc(OT_INTEGER)}, -1, 5},
      {"by reference refuses a descendant class", u"r3", {desc(cls(u"u_d"), OB_ARG_ASSIGNABLE)}, -1, 9},
      {"by reference takes the same type", u"r1", {desc(OT_INTEGER, OB_ARG_ASSIGNABLE)}, 17, 0},
      {"equal bounds", u"b1", {desc(OT_INTEGER, OB_ARG_ASSIGNABLE | OB_ARG_ARRAY, 1, one3)}, 19, 0},
      {"other bounds", u"b1", {desc(OT_INTEGER, OB_ARG_ASSIGNABLE | OB_ARG_ARRAY, 1, zero2)}, -1, 3},
      {"equal spans in span mode", u"b1", {desc(OT_INTEGER, OB_ARG_ASSIGNABLE | OB_ARG_ARRAY, 1, zero2)}, 19, 0, 0, 0},
      {"integer exact over long", u"n1", {desc(OT_INTEGER)}, 20, 0},
      {"unsignedlong: long (1) over integer (6)", u"n1", {desc(OT_ULONG)}, 21, 0},
      {"character: character (0) over string (1)", u"s1", {desc(OT_CHARACTER)}, 24, 0},
      {"an array is never a scalar", u"n1", {desc(OT_INTEGER, OB_ARG_ARRAY)}, -1, 3},
      {"too many arguments", u"f1", {desc(OT_INTEGER), desc(OT_INTEGER)}, -1, 2},
      {"no routine of that name", u"zz", {desc(OT_INTEGER)}, -1, 1},
      {"private from another class", u"p1", {desc(OT_INTEGER)}, -1, 4, 3},
      {"private from the class itself", u"p1", {desc(OT_INTEGER)}, 22, 0, 1},
      {"a qualified name", u"u_m::f1", {desc(OT_INTEGER)}, 0, 0},
      {"no fit at all", u"f1", {desc(OT_BOOLEAN)}, -1, 3},
  };
  // The second pass is answered from the choices the first one kept.
  for (const char* pass : {"first", "again"}) {
    for (const Case& k : cases) {
      // Fresh copies for each call, because the search takes both by address and the checks below
      // compare them with the class asked for.
      OB_GROUP_DATA* g = g_;
      std::uint16_t w = m_;
      // No search status is -1, so a search that leaves it unset fails the comparison.
      std::int32_t status = -1;
      std::uint16_t pi = 0, vi = 0;
      OB_PROTO_ELEMENT* e = ob_type_proto_search(s_, &g, &w, k.name, 0, k.access, k.args.data(),
                                                 static_cast<std::uint16_t>(k.args.size()), &status, &pi, &vi, k.bound);
      EXPECT_EQ(status, k.status) << k.what << " " << pass;
      if (k.routine < 0) {
        EXPECT_EQ(e, nullptr) << k.what << " " << pass;
      } else {
        ASSERT_NE(e, nullptr) << k.what << " " << pass;
        EXPECT_EQ(vi, vtable_id(k.routine)) << k.what << " " << pass;
        // The prototype index must lead to the same element as the returned pointer, counted in
        // the table of the class that the search reported.
        EXPECT_EQ(pi, e - kvvm::ob::type_descriptor(g, w)->protoElements) << k.what << " " << pass;
        EXPECT_EQ(g, g_) << k.what << " " << pass;
        EXPECT_EQ(w, m_) << k.what << " " << pass;
      }
    }
  }
}

// A choice once made is made again after the class's routines change, and
// after the collation that compares the names changes.
TEST_F(Matching, AChoiceFollowsChangedRoutinesAndCollation) {
  // Returns the first parameter's type of the chosen routine, or 0xFFFF when none was found. The
  // type is compared and not the slot, because deleting a routine moves the slots.
  auto first_type = [&](const char16_t* name, std::uint16_t type, std::int32_t* status) -> std::uint16_t {
    OB_GROUP_DATA* g = g_;
    std::uint16_t w = m_, pi = 0, vi = 0;
    const OB_ARG_DESC a = desc(type);
    OB_PROTO_ELEMENT* e = ob_type_proto_search(s_, &g, &w, name, 0, 0, &a, 1, status, &pi, &vi, 1);
    OB_PROTO_ARG p{};
    return e && kvvm::ob::proto_arg(g, *e->proto, 0, &p) ? p.type : 0xFFFF;
  };
  std::int32_t status = -1;
  // The second round repeats the same calls, so that a choice is already kept when the class
  // changes below.
  for (int pass = 0; pass < 2; ++pass) {
    ASSERT_EQ(first_type(u"f1", OT_INTEGER, &status), OT_LONG);
    ASSERT_EQ(first_type(u"g1", cls(u"u_d"), &status), cls(u"u_c"));
  }
  // f1(long) leaves the class: the integer goes to f1(double), and the
  // routines after it move to other vtable slots.
  OB_GROUP_DATA* g = g_;
  std::uint16_t w = m_, pi = 0, vi = 0;
  const OB_ARG_DESC longArg = desc(OT_LONG);
  // Run for the prototype index pi, which the deletion needs. A long fits f1(long) with rank 0, so
  // that overload is the one removed.
  ASSERT_NE(ob_type_proto_search(s_, &g, &w, u"f1", 0, 0, &longArg, 1, &status, &pi, &vi, 1), nullptr);
  ASSERT_EQ(ob_type_proto_delete(s_, g_, m_, pi), 1);
  // An integer ranked 2 for long and 5 for double; with long gone, double is the only fit.
  EXPECT_EQ(first_type(u"f1", OT_INTEGER, &status), OT_DOUBLE);
  EXPECT_EQ(status, 0);
  // g1 itself did not change but stood behind the deleted routine, so a kept slot number would now
  // lead to the wrong one.
  EXPECT_EQ(first_type(u"g1", cls(u"u_d"), &status), cls(u"u_c"));

  // "FI" is "fi" without case, but not in Turkish, where I is the capital of
  // the dotless i.
  kvp::text::set_user_locale("en_US.UTF-8");
  EXPECT_EQ(first_type(u"FI", OT_INTEGER, &status), OT_INTEGER);
  // Asked twice, so that the locale change below meets a choice already made.
  EXPECT_EQ(first_type(u"FI", OT_INTEGER, &status), OT_INTEGER);
  kvp::text::set_user_locale("tr_TR.UTF-8");
  // A kept answer from the other locale would still find fi here; the right result is no routine
  // and status 1.
  EXPECT_EQ(first_type(u"FI", OT_INTEGER, &status), 0xFFFF);
  EXPECT_EQ(status, 1);
  kvp::text::set_user_locale("en_US.UTF-8");
  EXPECT_EQ(first_type(u"FI", OT_INTEGER, &status), OT_INTEGER);
  kvp::text::set_user_locale(nullptr);
}

// A tie keeps the first slot and leaves status 10; the search still succeeds.
TEST_F(Matching, ATieKeepsTheFirstSlot) {
  OB_MATCH_CALL* call = ob_new_match_call(s_, u"f3", 0, 0);
  // An argument of type any ranks OB_RANK_ANY against both the integer and the string overload, so
  // the second can only equal the first.
  ASSERT_EQ(ob_add_match_arg(s_, call, g_, OT_ANY, 0, 0, 0, nullptr), 0);
  std::int32_t status = -1;
  // The matcher frees the call, so the test does not, and the next part has to make a new one.
  EXPECT_EQ(ob_match_function(s_, call, g_, kvvm::ob::type_descriptor(g_, m_), &status, 1), vtable_id(4));
  EXPECT_EQ(status, 10);

  OB_GROUP_DATA* g = g_;
  std::uint16_t w = m_;
  const OB_ARG_DESC any = desc(OT_ANY);
  std::uint16_t pi = 0, vi = 0;
  EXPECT_NE(ob_type_proto_search(s_, &g, &w, u"f3", 0, 0, &any, 1, &status, &pi, &vi, 1), nullptr);
  // The same tie through the search gives status 0, where the matcher alone left 10.
  EXPECT_EQ(status, 0);
  EXPECT_EQ(vi, vtable_id(4));

  // An argument whose class cannot be resolved ends the search before any matching.
  call = ob_new_match_call(s_, u"f1", 0, 0);
  // 0xC123 has 3 in its top two bits, which is neither a simple type nor a class, so the argument
  // is appended with status 3 and the matcher stops before it looks at a slot.
  EXPECT_EQ(ob_add_match_arg(s_, call, g_, 0xC123, 0, 0, 0, nullptr), 3);
  EXPECT_EQ(ob_match_function(s_, call, g_, kvvm::ob::type_descriptor(g_, m_), &status, 1), -1);
  EXPECT_EQ(status, 3);
}

// Every cell of the precedence table: where a new status replaces an earlier one.
TEST(SearchStatus, PrecedenceTable) {
  // The row is the new status, the column the earlier one, and 1 means that the new one replaces
  // it. Row 0 is all zeros, so success never overwrites a failure; row 1 has a single 1, so "no
  // routine of that name" replaces only 0.
  const char* rows[11] = {
      "00000000000", "10000000000", "11000000000", "11100001010", "11110001010", "11111001010",
      "11111101111", "11100000000", "11111101010", "11100000000", "11111101110",
  };
  for (int n = 0; n <= 10; ++n) {
    for (int e = 0; e <= 10; ++e) {
      const std::int32_t expected = rows[n][e] == '1' ? n : e;
      EXPECT_EQ(ob_proto_error_upgrade(n, e), expected) << "new " << n << " earlier " << e;
    }
  }
}

// Component callers: by name (overloads are ambiguous) and by signature text.
TEST_F(Matching, MethodSearchesByNameAndSignature) {
  OB_OBJECT_LOCAL* instance = nullptr;
  ASSERT_EQ(OB_OBJECT_LOCAL::create(s_, g_, m_, nullptr, &instance), 0);
  OB_GROUP_DATA* g = nullptr;
  // Starts as a pointer that is not null, so the check below proves that the search cleared it.
  OB_PROTO_ELEMENT* e = reinterpret_cast<OB_PROTO_ELEMENT*>(1);
  // The name differs in case from f1 and still finds both overloads, which makes it ambiguous.
  EXPECT_EQ(ob_method_srch_by_name(s_, instance, u"F1", &g, &e, 0), static_cast<std::int32_t>(0x80040C44u));
  EXPECT_EQ(e, nullptr) << "an overloaded name gives no element";
  EXPECT_EQ(ob_method_srch_by_name(s_, instance, u"missing", &g, &e, 0), static_cast<std::int32_t>(0x80040C41u));
  EXPECT_EQ(ob_method_srch_by_name(s_, instance, u"r1", &g, &e, 0), 0);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(g, g_);
  // The last argument 1 leaves private routines out, and p1 then gives the same code as a name
  // that does not exist.
  EXPECT_EQ(ob_method_srch_by_name(s_, instance, u"p1", &g, &e, 1), static_cast<std::int32_t>(0x80040C41u))
      << "public only";

  // The signature of f1's second overload finds that one.
  const auto* s = static_cast<const OB_TYPEDEF*>(g_->typeSection);
  OB_GROUP_DATA* pg = g_;
  std::uint16_t pw = m_;
  // The signature is read from the loaded prototype, so the test does not depend on how signatures
  // are spelled.
  OB_PROTO_ELEMENT* second = ob_get_prototype(s_, &pg, &pw, vtable_id(1));
  ASSERT_NE(second, nullptr);
  const std::u16string sig = kvvm::ob::conpool_text(s->signatures, second->proto->signature);
  std::uint16_t vi = 0;
  std::int32_t status = -1;
  EXPECT_EQ(ob_method_srch_by_signature(s_, g_, m_, u"f1", sig.c_str(), &vi, &g, &e, &status, 0), 0);
  EXPECT_EQ(vi, vtable_id(1));
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ob_method_srch_by_signature(s_, g_, m_, u"f1", u"no such signature", &vi, &g, &e, &status, 0), OB_E_FAIL);
  EXPECT_EQ(status, 3);

  // From source texts over the class's own prototypes.
  const char16_t* typeTexts[] = {u"double"};
  const std::uint16_t modes[] = {0};
  const std::int32_t arrays[] = {0};
  std::uint16_t pi = 0;
  EXPECT_EQ(ob_find_routine(s_, ob_make_class_hndl(g_->groupId, m_), 0, u"f1", nullptr, 1, modes, typeTexts, arrays,
                            &status, &pi, &vi),
            1);
  EXPECT_EQ(vi, vtable_id(1));
  const char16_t* none[] = {u"boolean"};
  EXPECT_EQ(ob_find_routine(s_, ob_make_class_hndl(g_->groupId, m_), 0, u"f1", nullptr, 1, modes, none, arrays,
                            &status, &pi, &vi),
            0);
  // A failed search resets the slot, which still held the result of the search before.
  EXPECT_EQ(vi, 0xFFFF);

  std::uint32_t matches = 0, argc = 0;
  std::int32_t event = -1, variable = -1;
  std::uint16_t* types = nullptr;
  EXPECT_EQ(ob_lookup_routine_by_name(s_, instance, u"f5", &vi, &matches, &event, &argc, &types, &variable), 0);
  EXPECT_EQ(matches, 1u);
  // The variable list counts as one argument here, next to the string.
  EXPECT_EQ(argc, 2u);
  EXPECT_EQ(variable, 1);
  ASSERT_NE(types, nullptr);
  EXPECT_EQ(types[0], OT_STRING);
  EXPECT_EQ(types[1], 0) << "the variable list's slot";
  // The type array was allocated for the caller, who gives it back through the session.
  ob_free_memory(s_, types);
  instance->destroy(0, 1);
}

// Global functions come before system functions; failures combine by precedence.
TEST_F(Matching, GlobalFunctionsBeforeSystemFunctions) {
  struct Case {
    const char16_t* name;
    std::vector<std::uint16_t> types;
    std::int32_t status;
    std::int32_t kind;  // -1 none
  };
  // The combined statuses follow the precedence table: for gf2 the earlier 2 meets a new 1, and
  // row 1 has a 0 in column 2, so 2 stays. A 3 after a 2 does replace it, as row 3 shows.
  const Case cases[] = {
      {u"gf", {OT_INTEGER}, 0, OB_FUNC_GLOBAL},
      {u"gf", {OT_STRING}, 0, OB_FUNC_SYSTEM},  // the global one takes an integer
      {u"sysonly", {OT_INTEGER}, 0, OB_FUNC_SYSTEM},
      {u"gf2", {OT_INTEGER}, 2, -1},       // wrong count, not replaced by the system's "no routine"
      {u"h", {OT_DATE}, 3, -1},            // wrong count replaced by the system's type mismatch
      {u"nothing", {OT_INTEGER}, 1, -1},
  };
  for (const Case& k : cases) {
    std::uint16_t ret = 0;
    std::int32_t status = -1;
    OB_FUNCCALL_INFO* info =
        ob_func_search(s_, k.name, k.types.data(), static_cast<std::uint32_t>(k.types.size()), &ret, &status);
    // Copies the name character by character for the messages, which is enough for these ASCII
    // names.
    const std::string what(k.name, k.name + std::char_traits<char16_t>::length(k.name));
    EXPECT_EQ(status, k.status) << what;
    if (k.kind < 0) {
      EXPECT_EQ(info, nullptr) << what;
      continue;
    }
    ASSERT_NE(info, nullptr) << what;
    EXPECT_EQ(info->kind, static_cast<std::uint32_t>(k.kind)) << what;
    EXPECT_EQ(std::u16string(info->name), k.name);
    EXPECT_EQ(info->argCount, k.types.size());
    // A successful search hands over the info block, so each found case releases its own.
    ob_del_funccall_info(s_, info);
  }
}

}  // namespace
