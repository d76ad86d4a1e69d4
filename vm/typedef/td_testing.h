#pragma once
// For the tests of the compiled system classes: a session on the system
// type group built from the catalogue, with its classes bound to the dispatch
// table of this executable, and the run-time errors raised.
#include <gtest/gtest.h>

#include <vector>

#include "base/memory/kvstg.h"
#include "tools/libbuilder/library.h"
#include "tools/libbuilder/typedef_group.h"
#include "vm/interp/rtengine.h"
#include "vm/objmgr/ob_class_testing.h"
#include "vm/objmgr/obclass.h"
#include "vm/typedef/tdcatalog.h"
#include "vm/typedef/tddispatch.h"

namespace tdtest {

inline std::vector<std::int32_t>& errors() {
  static std::vector<std::int32_t> e;
  return e;
}

class SystemGroupTest : public obtest::ClassTest {
 protected:
  void SetUp() override {
    ClassTest::SetUp();
    errors().clear();
    seams_.rt_error = [](ob_this*, std::int32_t id, const char16_t*) { errors().push_back(id); };
    // The system-class library is no machine module: the table's export is
    // found in the code that loads it, this executable.
    write(kVm, {kvbuild::system_type_group()});
    s_ = open_session();
  }
  void TearDown() override {
    for (ob_this* o : others_) ob_mgr_terminate(o);
    ClassTest::TearDown();
  }
  ob_this* open_session() {
    ob_this* s = ob_mgr_init_ex(nullptr, storage_, kVm);
    EXPECT_EQ(ob_open_typedef_group(s, kVm, u"_typedef.grp", 0), 1);
    return s;
  }
  OB_RUNTIME_CLASS* runtime_class(std::uint16_t word) { return ob_get_runtime_class(s_, system(), word); }
  // Builds the groups over the system classes into the application library
  // and makes it the session's library list.
  void library(const std::vector<kvbuild::Group>& groups) {
    std::string error;
    {
      auto w = kvbuild::LibraryWriter::open(kLib, &error);
      ASSERT_TRUE(w) << error;
      for (const kvbuild::Group& g : groups) {
        auto built = kvbuild::build_group(g, kvbuild::BuildOptions{}, &error);
        ASSERT_TRUE(built) << error;
        ASSERT_EQ(w->write_group(*built), 0);
      }
    }
    const char16_t* list[] = {kLib};
    ob_set_liblist(s_, list, 1, 0);
  }
  bool pending() { return kvvm::rt::run_context(s_).pendingException != nullptr; }

  std::vector<ob_this*> others_;
};

}  // namespace tdtest
