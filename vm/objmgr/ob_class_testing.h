#pragma once
// For the tests of classes across groups: a system type group with fields
// and prototypes, a library of user groups built against it, and a session
// whose library list holds that library.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tools/libbuilder/group.h"
#include "tools/libbuilder/library.h"
#include "tools/libbuilder/typedef_group.h"
#include "vm/objmgr/ob_records_testing.h"
#include "vm/objmgr/obclass.h"
#include "vm/objmgr/obinvoke.h"
#include "vm/objmgr/obloader.h"
#include "vm/objmgr/obtypes.h"

namespace obtest {

// The standard system classes, the root and userobject with fields, the
// root with a function and two events; the user object and the levels
// above it without fields or methods of their own.
inline const kvbuild::SystemCatalog& test_catalog() {
  static const kvbuild::SystemCatalog catalog = [] {
    kvbuild::SystemCatalog c = kvbuild::SystemCatalog::standard();
    for (kvbuild::SystemClass& k : c.classes) {
      if (k.word == 0x4077) {
        k.fields = {{u"tag", kvbuild::kTypeString}};
        k.prototypes = {{u"classname", false, 0, {}, kvbuild::kTypeString},
                        {u"constructor", true, 1, {}, 0},
                        {u"destructor", true, 2, {}, 0}};
      }
      if (k.word == 0x4080) k.fields = {{u"visible", kvbuild::kTypeBoolean}};
      // The levels between the root and the user object add nothing here.
      if (k.word == 0x407B || k.word == 0x407C || k.word == 0x407D || k.word == 0x4080) {
        if (k.word != 0x4080) k.fields.clear();
        k.prototypes.clear();
      }
    }
    return c;
  }();
  return catalog;
}

// Built against the test catalogue; the code may name the classes and
// global functions of the neighbours (groups built before).
inline kvbuild::BuiltGroup build_with_catalog(
    const kvbuild::Group& g, std::vector<std::pair<const kvbuild::Group*, const kvbuild::BuiltGroup*>> neighbours = {}) {
  std::string error;
  kvbuild::BuildOptions options;
  options.catalog = &test_catalog();
  options.neighbours = std::move(neighbours);
  auto b = kvbuild::build_group(g, options, &error);
  EXPECT_TRUE(b) << error;
  return b ? *b : kvbuild::BuiltGroup{};
}

class ClassTest : public RecordTest {
 protected:
  static constexpr const char16_t* kVm = u"Q:\\vm.kvd";
  static constexpr const char16_t* kLib = u"Q:\\app.kvd";

  void SetUp() override {
    RecordTest::SetUp();
    seams_.release_group_loader = kvvm::ob::loader_release;
    seams_.free_group_table = kvvm::ob::loader_free_table;
    seams_.free_liblist = [](ob_this*) {};
    kvvm::ob::install_seams(&seams_);
  }
  void TearDown() override {
    if (s_) ob_mgr_terminate(s_);
    RecordTest::TearDown();
  }
  // Instances run no routines (creation's events have nothing to run) and
  // the object manager's errors (the method tables of the system classes,
  // which these tests do not bind) raise nothing.
  void run_no_routines() {
    seams_.invoke_static = [](ob_this*, OB_RUNTIME_CLASS*, OB_OBJECT*, std::uint16_t, std::uint32_t, OB_VALUE*,
                              OB_VALUE*) { return std::int32_t{0x00040C51}; };
    seams_.rt_error = [](ob_this*, std::int32_t, const char16_t*) {};
  }
  // Writes the groups into the application library and starts the session
  // on it with the system type group loaded.
  void start(const std::vector<kvbuild::Group>& groups) {
    write(kVm, {kvbuild::system_type_group(test_catalog())});
    write(kLib, groups);
    s_ = ob_mgr_init_ex(nullptr, storage_, kVm);
    const char16_t* list[] = {kLib};
    ob_set_liblist(s_, list, 1, 0);
    ASSERT_EQ(ob_open_typedef_group(s_, kVm, u"_typedef.grp", 0), 1);
  }
  // Each group's code may name what the groups before it declare.
  void write(const char16_t* path, const std::vector<kvbuild::Group>& groups) {
    std::string error;
    auto w = kvbuild::LibraryWriter::open(path, &error);
    ASSERT_TRUE(w) << error;
    std::vector<std::pair<const kvbuild::Group*, const kvbuild::BuiltGroup*>> neighbours;
    for (const auto& g : groups) {
      kvbuild::BuiltGroup& b = built_[g.name] = build_with_catalog(g, neighbours);
      ASSERT_EQ(w->write_group(b), 0);
      neighbours.emplace_back(&g, &b);
    }
  }
  OB_GROUP_DATA* load(const std::u16string& entry) {
    OB_GROUP_DATA* g = ob_loader_load_group(s_, kLib, entry.c_str(), OB_LOCK_UNLOCKED, 0);
    EXPECT_NE(g, nullptr) << std::string(entry.begin(), entry.end());
    return g;
  }
  OB_GROUP_DATA* system() { return static_cast<OB_GROUP_DATA*>(s_->systemGroup); }
  std::uint16_t word(OB_GROUP_DATA* g, const char16_t* name) { return ob_type_reference(s_, g, name); }
  std::size_t link_errors() {
    shlist* l = ob_get_link_error_list(s_);
    return l ? static_cast<std::size_t>(shlist_get_count(l)) : 0;
  }

  // While skipped, the constructor and destructor events of the objects
  // made and destroyed (routines 0 and 1) have nothing to run, as the test
  // catalogue's root class has no code for them; otherwise the object
  // manager's own static invoke is in force, as the interpreter's kept
  // object calls need.
  void skip_creation_events(bool skip) {
    seams_.invoke_static = skip ? [](ob_this* c, OB_RUNTIME_CLASS* cls, OB_OBJECT* i, std::uint16_t routine,
                                     std::uint32_t n, OB_VALUE* args, OB_VALUE* result) {
      return routine <= 1 ? 0x00040C51 : kvvm::ob::invoke_routine(c, cls, i, routine, n, args, result);
    } : kvvm::ob::invoke_routine;
  }

  ob_this* s_ = nullptr;
  std::map<std::u16string, kvbuild::BuiltGroup> built_;
};

// A user object group of one class with a system ancestor.
inline kvbuild::Group user_group(const char16_t* name, const char16_t* ancestor = u"userobject") {
  kvbuild::Group g;
  g.name = name;
  g.object_type = kvbuild::kObjUserObject;
  g.add_class(name, ancestor);
  return g;
}

// A structure: an autoinstantiated nonvisual object with the fields given
// as {name, type}.
inline kvbuild::Group structure_group(const char16_t* name,
                                      const std::vector<std::pair<std::u16string, std::u16string>>& fields) {
  kvbuild::Group g = user_group(name, u"nonvisualobject");
  g.classes[0].autoinstantiate = true;
  for (const auto& [fieldName, type] : fields) {
    kvbuild::Field f;
    f.name = fieldName;
    f.type = type;
    g.classes[0].fields.push_back(f);
  }
  return g;
}

}  // namespace obtest
