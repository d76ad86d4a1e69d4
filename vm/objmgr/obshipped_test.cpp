// The shipped library resolves classes, builds vtables and makes the value
// layer's arrays with the object manager's own code.
#include <gtest/gtest.h>

#include <barrier>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/memory/kvstg.h"
#include "vm/objmgr/obarray.h"
#include "vm/objmgr/obgroupio.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obprocmgr.h"
#include "vm/objmgr/obproto.h"
#include "vm/objmgr/obtypedef.h"
#include "vm/objmgr/obtypes.h"
#include "vm/values/ottools.h"

namespace {

// Exercises the object manager on real storage, through the same calls the rest of the program
// makes. The fixture builds a storage context, an object manager context and one group, each
// resting on the one before, and frees them in the opposite order. The tests declare classes and
// prototypes in that group, make an array, and register the context as the main session. The
// threaded test at the end builds its own contexts instead, and a barrier steers which sessions
// end while others are in the middle of their declarations.
class Shipped : public ::testing::Test {
 protected:
  void SetUp() override {
    storage_ = kvstg_begin(0);
    c_ = ob_mgr_init(nullptr, storage_);
    g_ = ob_create_group_structure(c_, u"grp");
  }
  void TearDown() override {
    ob_del_group_structure(c_, g_);
    ob_mgr_terminate(c_);
    kvstg_end(storage_);
  }
  // Declares a class without an ancestor. The status is dropped, so a failed declaration shows
  // only in the checks that use the class word.
  std::uint16_t klass(const char16_t* name) {
    std::int32_t status = -1;
    return ob_type_declare(c_, g_, name, 2, OB_SLOT_CLASS, OB_NO_CLASS, OB_NO_CLASS, 0, &status);
  }
  kvstg_context* storage_ = nullptr;
  ob_this* c_ = nullptr;
  OB_GROUP_DATA* g_ = nullptr;
};

TEST_F(Shipped, InheritedSecondaryClassesResolve) {
  const std::uint16_t primary = klass(u"p");
  const std::uint16_t secondary = klass(u"s");
  std::int32_t status = -1;
  const std::uint16_t inherited = ob_inherited_type_declare(c_, g_, u"p`s", 2, secondary, primary, &status);
  ASSERT_EQ(status, 0);
  // A copy, because the lookup takes the group by address and may change it to the group where the
  // class was found.
  OB_GROUP_DATA* g = g_;
  EXPECT_EQ(ob_get_class_entry(c_, &g, inherited), ob_get_class_entry(c_, &g, secondary))
      << "resolved to the secondary class";
}

TEST_F(Shipped, DeclaredPrototypesGetVtableSlots) {
  const std::uint16_t w = klass(u"k");
  // The work table is reached without a context, so declarations left by an earlier test would
  // otherwise count here; the reset at the end does the same for the next test.
  ob_reset_proto_work_table();
  OB_PROTO_DECL decl{};
  decl.name = u"f";
  decl.moduleId = 0xFFFF;
  decl.local = 1;
  std::int32_t status = -1;
  ob_type_proto_add(c_, g_, w, &decl, &status);
  ASSERT_EQ(status, 0);
  OB_GROUP_DATA* g = g_;
  OB_TYPE_DESCRIPTOR* d = ob_get_class_entry(c_, &g, w);
  ASSERT_NE(d, nullptr);
  ASSERT_NE(d->protoVtable, nullptr);
  EXPECT_EQ(d->classDef->w[OB_CDEF_VTABLE], 1);
  // The only prototype gets the first slot, so its id is 0 and the table's size is 1.
  EXPECT_EQ(d->protoElements[0].proto->vtableId, 0);
  ob_reset_proto_work_table();
}

TEST_F(Shipped, ValueArraysAreNativeArrays) {
  OT_DATA_NODE out{};
  ot_create_chararray_from_string(c_, u"abc", &out);
  auto* a = reinterpret_cast<OB_NARRAY*>(out.value);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->kind, OB_NARRAY_UNBOUNDED);
  EXPECT_EQ(ob_narray_count(c_, a), 3u);
  ot_free_out_node(c_, &out);
}

TEST_F(Shipped, TheContextsOwnSessionObjectRegistersAsTheMainSession) {
  EXPECT_EQ(ob_register_session_thread(c_), 1);
  ASSERT_NE(c_->sessionObject, nullptr);
  OB_PROCESS_MGR* m = nullptr;
  ob_get_process_mgr(&m);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(static_cast<void*>(m->mainSession()), c_->sessionObject);
  // The fixture does not destroy the process manager, so the test that brought it up has to.
  EXPECT_EQ(ob_destroy_process_mgr(), 0);
}

// Sessions on their own threads, as a server runs them: while some declare a
// class's prototypes, other sessions end at once on other threads; each class
// then gets exactly the prototypes its own session declared, and the
// declaring sessions end at once too.
TEST(SessionThreads, DeclarationsSurviveSessionsEndingOnOtherThreads) {
  constexpr int kDeclaring = 4;
  constexpr int kEnding = 4;
  // Each of the eight threads must arrive exactly three times; a thread that leaves out one
  // meeting blocks the others for good.
  std::barrier meet(kDeclaring + kEnding);
  // Groups come from the process's group storage: they are made and freed
  // one at a time.
  std::mutex groups;
  // Each thread writes only its own element, and the vector is not resized, so no lock is needed;
  // the values are read after the joins.
  std::vector<int> made(kDeclaring, -1);
  std::vector<std::thread> threads;
  for (int i = 0; i < kDeclaring; ++i) {
    threads.emplace_back([&, i] {
      kvstg_context* storage = kvstg_begin(0);
      ob_this* c = ob_mgr_init(nullptr, storage);
      OB_GROUP_DATA* g = nullptr;
      std::uint16_t w = OB_NO_CLASS;
      std::int32_t status = -1;
      {
        const std::lock_guard hold(groups);
        g = ob_create_group_structure(c, u"grp");
        w = ob_type_declare(c, g, u"k", 2, OB_SLOT_CLASS, OB_NO_CLASS, OB_NO_CLASS, 0, &status);
      }
      ob_reset_proto_work_table();
      std::vector<std::u16string> names;
      // Session i declares i + 1 names: session 2 has fa, fb and fc. The list is complete before
      // the first c_str() is taken, because growing the vector would move the strings and leave
      // those pointers dangling.
      for (int n = 0; n <= i; ++n) names.push_back(u"f" + std::u16string(1, static_cast<char16_t>(u'a' + n)));
      for (const std::u16string& name : names) {
        OB_PROTO_DECL decl{};
        decl.name = name.c_str();
        decl.moduleId = 0xFFFF;
        ob_type_proto_decl(c, g, w, &decl, &status);
      }
      // First meeting: all declarations are made but not yet processed. The ending sessions
      // terminate between this meeting and the second.
      meet.arrive_and_wait();  // the other sessions end now
      meet.arrive_and_wait();
      {
        const std::lock_guard hold(groups);
        ob_type_process_protos(c, g, w);
        OB_GROUP_DATA* where = g;
        OB_TYPE_DESCRIPTOR* d = ob_get_class_entry(c, &where, w);
        made[i] = d && d->classDef ? d->classDef->w[OB_CDEF_PROTOS] : -1;
        ob_del_group_structure(c, g);
      }
      // Third meeting: from here the declaring sessions terminate at the same time.
      meet.arrive_and_wait();
      ob_mgr_terminate(c);
      kvstg_end(storage);
    });
  }
  for (int i = 0; i < kEnding; ++i) {
    threads.emplace_back([&] {
      kvstg_context* storage = kvstg_begin(0);
      ob_this* c = ob_mgr_init(nullptr, storage);
      meet.arrive_and_wait();
      ob_mgr_terminate(c);
      kvstg_end(storage);
      meet.arrive_and_wait();
      meet.arrive_and_wait();
    });
  }
  for (std::thread& t : threads) t.join();
  // A lost or foreign declaration would change the count, as the sessions expect 1, 2, 3 and 4.
  for (int i = 0; i < kDeclaring; ++i) EXPECT_EQ(made[i], i + 1) << "the class of session " << i;
}

}  // namespace
