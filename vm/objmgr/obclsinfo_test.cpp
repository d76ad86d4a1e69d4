// The class, prototype and array information of the development
// environment against loaded groups: class handles by name (in one library,
// nested classes by their qualified name), events, prototypes with their
// arguments and the inherited flag, signatures of overloads, global
// functions of one library, and bounds texts of arrays.
#include "vm/objmgr/obclsinfo.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "vm/objmgr/ob_class_testing.h"
#include "vm/objmgr/obarray.h"
#include "vm/objmgr/obgroupsave.h"
#include "vm/objmgr/obsearch.h"
#include "vm/window/fnevents.h"

namespace {

constexpr const char16_t* kOther = u"Q:\\other.kvd";

kvbuild::Routine routine(const char16_t* name, std::vector<kvbuild::Arg> args, bool event = false) {
  kvbuild::Routine r;
  r.name = name;
  r.args = std::move(args);
  r.event = event;
  r.event_id = 0xFFFF;
  if (!event) r.return_type = u"long";
  r.assembly = event ? "SM_RETURN\n" : "SM_PUSH_CONST_LONG 0L\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n";
  return r;
}

kvbuild::Arg arg(const char16_t* name, const char16_t* type, std::uint8_t mode = 0) {
  kvbuild::Arg a;
  a.name = name;
  a.type = type;
  a.mode = mode;
  return a;
}

// u_base: f(long), f(string), f(ref long a[0 to 10]) and the event ue_go;
// u_child inherits them and declares g.
kvbuild::Group base_group() {
  kvbuild::Group g = obtest::user_group(u"u_base");
  kvbuild::Arg grid = arg(u"grid", u"long", 1);
  grid.array = kvbuild::ArrayBounds{true, {{0, 10}}};
  g.classes[0].routines = {routine(u"f", {arg(u"n", u"long")}), routine(u"f", {arg(u"s", u"string")}),
                           routine(u"f", {grid, arg(u"k", u"integer", 3)}), routine(u"ue_go", {}, true)};
  kvbuild::Field table;
  table.name = u"table";
  table.type = u"long";
  table.array = kvbuild::ArrayBounds{true, {{1, 3}, {2, 4}}};
  g.classes[0].fields = {table};
  kvbuild::Class& child = g.add_class(u"u_child", u"u_base");
  child.routines = {routine(u"g", {})};
  return g;
}

kvbuild::Group window_group() {
  kvbuild::Group g;
  g.name = u"w_main";
  g.object_type = kvbuild::kObjWindow;
  g.add_class(u"w_main", u"window");
  g.add_class(u"cb_ok", u"userobject", u"w_main");
  return g;
}

kvbuild::Group function_group(const char16_t* name) {
  kvbuild::Group g;
  g.name = name;
  g.object_type = kvbuild::kObjFunction;
  kvbuild::Class& c = g.add_class(name, u"function_object");
  kvbuild::Routine r = routine(name, {});
  r.global_function = true;
  c.routines.push_back(r);
  return g;
}

// The application a_app declares a script function, an external function
// and a system external function.
kvbuild::Group app_group() {
  kvbuild::Group g = obtest::user_group(u"a_app");
  g.object_type = kvbuild::kObjApplication;
  auto external = [](const char16_t* name, std::uint8_t kind) {
    kvbuild::Routine r = routine(name, {});
    r.kind = kind;
    r.library = u"ext.dll";
    r.has_routine = false;
    r.assembly.clear();
    return r;
  };
  g.classes[0].routines = {routine(u"plain", {}), external(u"ext_fn", 2), external(u"sys_fn", 5)};
  return g;
}

class ClassInfo : public obtest::ClassTest {
 protected:
  void SetUp() override {
    ClassTest::SetUp();
    write(kOther, {function_group(u"f_other")});
    // u_lost descends from a class of a group the library does not hold.
    start({base_group(), window_group(), function_group(u"f_calc"), obtest::user_group(u"u_lost", u"u_gone"),
           app_group()});
    g_ = load(u"u_base.udo");
    ASSERT_NE(g_, nullptr);
  }
  ob_class_hndl handle(const char16_t* name) { return ob_make_class_hndl(g_->groupId, word(g_, name)); }
  // The vtable id of the n-th routine of a class of u_base.
  std::uint16_t vtable_id(const char16_t* cls, std::size_t n) {
    for (const kvbuild::ClassLayout& l : built_[u"u_base"].classes) {
      if (l.name == cls) return l.vtable_ids.at(n);
    }
    ADD_FAILURE() << "no class";
    return 0xFFFF;
  }
  void free(const void* block) {
    if (block) kvstg_fee(s_->storage, const_cast<void*>(block));
  }
  OB_GROUP_DATA* g_ = nullptr;
};

// A nested class is found by its qualified name in one library; a class
// only in another library, or of another object type, is not found there.
TEST_F(ClassInfo, ClassesInOneLibrary) {
  std::uint16_t id = 0;
  ob_class_hndl h = ob_global_reference_in_lib(s_, u"w_main`cb_ok", kLib, &id, kvbuild::kObjWindow);
  ASSERT_NE(ob_class_hndl_class(h), OB_NO_CLASS);
  EXPECT_EQ(id, ob_class_hndl_group(h));
  EXPECT_EQ(std::u16string(ob_get_group_name(s_, id)), u"w_main");
  OB_GROUP_DATA* w = ob_group_data(s_, id);
  EXPECT_EQ(ob_class_hndl_class(h), word(w, u"cb_ok"));
  h = ob_global_reference_in_lib(s_, u"w_main", kLib, &id, kvbuild::kObjWindow);
  EXPECT_EQ(ob_class_hndl_class(h), word(w, u"w_main"));
  EXPECT_EQ(ob_class_hndl_class(ob_global_reference_in_lib(s_, u"w_main", kLib, &id, kvbuild::kObjUserObject)),
            OB_NO_CLASS);
  EXPECT_EQ(id, OB_NO_GROUP);
  EXPECT_EQ(ob_class_hndl_class(ob_global_reference_in_lib(s_, u"f_other", kLib, &id, kvbuild::kObjFunction)),
            OB_NO_CLASS);
  EXPECT_NE(ob_class_hndl_class(ob_global_reference_in_lib(s_, u"f_other", kOther, &id, kvbuild::kObjFunction)),
            OB_NO_CLASS);

  // Through the library list, and by ancestor.
  h = ob_global_reference(s_, u"u_base", &id);
  EXPECT_EQ(h, handle(u"u_base"));
  EXPECT_EQ(ob_global_reference_of_class(s_, u"u_base", &id, word(system(), u"userobject")), h);
  EXPECT_EQ(ob_class_hndl_class(ob_global_reference_of_class(s_, u"u_base", &id, word(system(), u"window"))),
            OB_NO_CLASS);
  EXPECT_EQ(ob_get_system_class(s_, handle(u"u_child")), word(system(), u"userobject"));
  EXPECT_EQ(ob_get_system_class(s_, ob_make_class_hndl(g_->groupId, 2)), 2) << "a simple type is its own";

  // The save path reaches the real look-ups.
  EXPECT_EQ(kvvm::ob::default_save_seams().global_reference_in_lib, &ob_global_reference_in_lib);
  EXPECT_EQ(kvvm::ob::default_save_seams().get_orphaned_classes, &ob_get_orphaned_classes);
}

// Global functions: through the list, or in one named library only.
TEST_F(ClassInfo, FunctionsOfOneLibrary) {
  std::uint16_t pair[2] = {0, 0};
  const std::uint16_t calc = ob_get_global_func_index(s_, u"f_calc", pair);
  EXPECT_NE(calc, 0xFFFF);
  EXPECT_NE(pair[1], OB_NO_CLASS);
  EXPECT_EQ(std::u16string(ob_get_group_name(s_, pair[0])), u"f_calc");
  EXPECT_EQ(ob_get_global_func_index(s_, u"f_other", pair), 0xFFFF) << "not in the list";
  EXPECT_EQ(pair[1], OB_NO_CLASS);

  struct Case {
    const char16_t* name;
    const char16_t* library;
    bool found;
  };
  const Case cases[] = {{u"f_other", kOther, true}, {u"f_other", kLib, false}, {u"f_calc", kOther, false},
                        {u"f_calc", kLib, true},    {nullptr, kLib, false}};
  for (const Case& k : cases) {
    pair[1] = 0;
    const std::uint16_t v = ob_get_func_index_in_lib(s_, k.name, k.library, pair);
    EXPECT_EQ(v != 0xFFFF, k.found) << "case " << (&k - cases);
    EXPECT_EQ(pair[1] != OB_NO_CLASS, k.found) << "case " << (&k - cases);
  }
  std::uint32_t n = 0;
  char16_t** names = ob_get_global_func_names_in_lib(s_, kOther, &n);
  ASSERT_EQ(n, 1u);
  EXPECT_EQ(std::u16string(names[0]), u"f_other");
  free(names);

  // The application's external functions, and the library of one.
  EXPECT_EQ(ob_get_dll_func_names(s_, &n), nullptr) << "no application";
  EXPECT_EQ(n, 0u);
  ob_set_default_appl(s_, kLib, u"a_app");
  const char16_t** dll = ob_get_dll_func_names(s_, &n);
  ASSERT_NE(dll, nullptr);
  ASSERT_EQ(n, 2u);
  EXPECT_EQ(std::u16string(dll[0]), u"ext_fn");
  EXPECT_EQ(std::u16string(dll[1]), u"sys_fn");
  free(dll);
  OB_GROUP_DATA* app = load(u"a_app.apl");
  ASSERT_NE(app, nullptr);
  std::uint16_t ext = 0xFFFF;
  for (const kvbuild::ClassLayout& l : built_[u"a_app"].classes) {
    if (l.name == u"a_app") ext = l.vtable_ids.at(1);
  }
  std::uint32_t count = 0, access = 0, obsolete = 0, event = 0, inherited = 0;
  const char16_t *name = nullptr, *returnType = nullptr, *library = nullptr;
  std::uint16_t eventId = 0;
  ob_get_proto_info(s_, ob_make_class_hndl(app->groupId, word(app, u"a_app")), ext, &count, &name, &returnType,
                    &access, &library, &obsolete, &eventId, &event, &inherited);
  ASSERT_NE(library, nullptr);
  EXPECT_EQ(std::u16string(library), u"ext.dll");
}

// Events with their system event names; prototypes with their arguments,
// the inherited flag and the signatures of overloads.
TEST_F(ClassInfo, EventsAndPrototypes) {
  std::uint32_t n = 0;
  OB_EVENT_INFO* events = ob_get_class_event_info(s_, handle(u"u_child"), &n);
  ASSERT_NE(events, nullptr);
  std::vector<std::u16string> names, systemNames;
  for (std::uint32_t i = 0; i < n; ++i) {
    names.emplace_back(events[i].name);
    ASSERT_NE(events[i].systemEvent, nullptr);
    systemNames.emplace_back(events[i].systemEvent);
  }
  EXPECT_EQ(names, (std::vector<std::u16string>{u"constructor", u"destructor", u"ue_go"}));
  EXPECT_EQ(systemNames[0], FN_SysEvtName(1));
  EXPECT_EQ(systemNames[2], u"") << "no system event id";
  EXPECT_EQ(events[2].classWord, word(g_, u"u_base"));
  EXPECT_EQ(events[2].vtableId, vtable_id(u"u_base", 3));
  free(events);
  n = 7;
  EXPECT_EQ(ob_get_class_event_info(s_, ob_make_class_hndl(g_->groupId, 2), &n), nullptr);
  EXPECT_EQ(n, 7u);

  // An inherited overload with an array argument and a read-only one.
  std::uint32_t count = 0, access = 9, obsolete = 9, event = 9, inherited = 9;
  const char16_t *name = nullptr, *returnType = nullptr, *library = u"x";
  std::uint16_t eventId = 0;
  OB_ARG_INFO* args = ob_get_proto_info(s_, handle(u"u_child"), vtable_id(u"u_base", 2), &count, &name, &returnType,
                                        &access, &library, &obsolete, &eventId, &event, &inherited);
  ASSERT_NE(args, nullptr);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(std::u16string(name), u"f");
  EXPECT_EQ(std::u16string(returnType), u"long");
  EXPECT_EQ(library, nullptr);
  EXPECT_EQ(inherited, 1u);
  EXPECT_EQ(event, 0u);
  EXPECT_EQ(std::u16string(args[0].name), u"grid");
  EXPECT_EQ(args[0].mode, 1u);
  EXPECT_EQ(args[0].isArray, 1u);
  ASSERT_NE(args[0].bounds, nullptr);
  EXPECT_EQ(std::u16string(args[0].bounds), u"[0 TO 10]");
  EXPECT_EQ(std::u16string(args[1].typeName), u"integer");
  EXPECT_EQ(args[1].mode, 3u);
  EXPECT_EQ(args[1].bounds, nullptr);
  free(args[0].bounds);
  free(args);
  ob_get_proto_info(s_, handle(u"u_base"), vtable_id(u"u_base", 2), &count, &name, &returnType, &access, &library,
                    &obsolete, &eventId, &event, &inherited);
  EXPECT_EQ(inherited, 0u) << "declared in the class asked about";
  args = ob_get_proto_info(s_, handle(u"u_child"), vtable_id(u"u_base", 3), &count, &name, &returnType, &access,
                           &library, &obsolete, &eventId, &event, &inherited);
  EXPECT_EQ(args, nullptr) << "no arguments";
  EXPECT_EQ(std::u16string(name), u"ue_go") << "the event's name without its +";
  EXPECT_EQ(event, 1u);
  EXPECT_EQ(eventId, 0xFFFF);

  const std::u16string signatures[] = {ob_get_method_signature(s_, handle(u"u_child"), vtable_id(u"u_base", 0)),
                                       ob_get_method_signature(s_, handle(u"u_child"), vtable_id(u"u_base", 1))};
  EXPECT_EQ(signatures[0], u"LL");
  EXPECT_EQ(signatures[1], u"LS");
  EXPECT_EQ(ob_get_method_signature(s_, handle(u"u_child"), 0x7777), nullptr);
  EXPECT_EQ(ob_was_event_prototype_changed(s_, handle(u"u_child"), vtable_id(u"u_base", 3)), 0);
}

// Bounds texts of array values and of an array field described by class;
// a dynamic array counts its items.
TEST_F(ClassInfo, ArrayBounds) {
  struct Case {
    std::vector<std::int32_t> bounds;
    const char16_t* text;
  };
  const Case cases[] = {{{1, 10}, u"[10]"}, {{0, 10}, u"[0 TO 10]"}, {{1, 3, 2, 4}, u"[3, 2 TO 4]"}};
  for (const Case& k : cases) {
    const auto dims = static_cast<std::uint16_t>(k.bounds.size() / 2);
    OB_NARRAY* a = ob_narray_create_static(s_, nullptr, 12, OB_NO_GROUP, OT_LONG, 4, dims, k.bounds.data(), 0x1C00,
                                           0, 0, nullptr);
    ASSERT_NE(a, nullptr);
    const OT_DATA_NODE value{reinterpret_cast<std::uintptr_t>(a), static_cast<std::uint16_t>(0x0C00 | OT_STYLE_ARRAY),
                             OT_LONG};
    char16_t* text = ob_get_array_bounds_string(s_, nullptr, &value);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::u16string(text), k.text);
    free(text);
    OB_ARRAY_INFO* info = ob_get_array_info(s_, &value);
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(info->dims, dims);
    EXPECT_EQ(info->bounds[dims - 1].lower, static_cast<std::uint32_t>(k.bounds[2 * dims - 2]));
    EXPECT_EQ(info->bounds[dims - 1].upper, static_cast<std::uint32_t>(k.bounds[2 * dims - 1]));
    free(info);
    ob_narray_free(s_, a);
  }
  OB_NARRAY* dynamic = ob_narray_create_dynamic(s_, nullptr, OB_NO_GROUP, OT_LONG, 4, 0x1C00, 0, 0, nullptr);
  ASSERT_NE(dynamic, nullptr);
  ASSERT_NE(ob_narray_item(s_, dynamic, 6, 1), nullptr);
  const OT_DATA_NODE value{reinterpret_cast<std::uintptr_t>(dynamic), static_cast<std::uint16_t>(0x0C00 | OT_STYLE_ARRAY),
                           OT_LONG};
  OB_ARRAY_INFO* info = ob_get_array_info(s_, &value);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->dims, 1u);
  EXPECT_EQ(info->bounds[0].upper, 7u);
  EXPECT_EQ(info->bounds[0].lower, 1u);
  EXPECT_EQ(s_->lastArray, dynamic);
  free(info);
  char16_t* text = ob_get_array_bounds_string(s_, nullptr, &value);
  EXPECT_EQ(std::u16string(text), u"[]");
  free(text);
  ob_narray_free(s_, dynamic);
  const OT_DATA_NODE plain{5, 0x1C00, OT_LONG};
  EXPECT_EQ(ob_get_array_bounds_string(s_, nullptr, &plain), nullptr);

  std::uint32_t n = 0;
  OB_VAR_INFO* fields = ob_get_class_field_info(s_, handle(u"u_base"), &n);
  const OB_VAR_INFO* table = nullptr;
  for (std::uint32_t i = 0; i < n; ++i) {
    if (std::u16string(fields[i].name) == u"table") table = &fields[i];
  }
  ASSERT_NE(table, nullptr);
  text = ob_get_array_bounds_string_from_field_info(s_, table);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::u16string(text), u"[3, 2 TO 4]");
  free(text);
  free(fields);
}

// Classes of a group by ancestor, its enumerations, and instances' classes.
TEST_F(ClassInfo, ClassesOfAGroup) {
  std::uint32_t n = 0;
  OB_CLASS_NAME_ENTRY* list = ob_get_classes_within_group(s_, g_->groupId, word(g_, u"u_base"), &n);
  ASSERT_NE(list, nullptr);
  std::set<std::u16string> names;
  for (std::uint32_t i = 0; i < n; ++i) names.insert(list[i].name);
  EXPECT_EQ(names, (std::set<std::u16string>{u"u_base", u"u_child"}));
  free(list);
  list = ob_get_classes_within_group(s_, g_->groupId, word(system(), u"window"), &n);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(ob_get_enums_within_group(s_, g_->groupId, &n), nullptr);
  EXPECT_EQ(ob_get_orphaned_classes(s_, g_->groupId, &n), nullptr) << "every ancestor resolves";
  EXPECT_EQ(n, 0u);
  OB_GROUP_DATA* lost = load(u"u_lost.udo");
  ASSERT_NE(lost, nullptr);
  ob_class_hndl* orphans = ob_get_orphaned_classes(s_, lost->groupId, &n);
  ASSERT_NE(orphans, nullptr);
  ASSERT_EQ(n, 1u);
  EXPECT_EQ(orphans[0], ob_make_class_hndl(lost->groupId, word(lost, u"u_lost")));
  free(orphans);

  const OT_DATA_NODE object{1, 0x0D00, word(g_, u"u_base")}, none{0, 0x0D00, word(g_, u"u_base")},
      number{1, 0x1C00, OT_LONG};
  EXPECT_EQ(ob_is_a_typedef(s_, &object), 1);
  EXPECT_EQ(ob_is_a_typedef(s_, &none), 0);
  EXPECT_EQ(ob_is_a_typedef(s_, &number), 0);
}

}  // namespace
