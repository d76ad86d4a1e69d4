// The shipped library resolves classes, builds vtables and makes the value
// layer's arrays with the object manager's own code.
#include <gtest/gtest.h>

#include "base/memory/kvstg.h"
#include "vm/objmgr/obarray.h"
#include "vm/objmgr/obgroupio.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obprocmgr.h"
#include "vm/objmgr/obproto.h"
#include "vm/objmgr/obtypes.h"
#include "vm/values/ottools.h"

namespace {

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
  OB_GROUP_DATA* g = g_;
  EXPECT_EQ(ob_get_class_entry(c_, &g, inherited), ob_get_class_entry(c_, &g, secondary))
      << "resolved to the secondary class";
}

TEST_F(Shipped, DeclaredPrototypesGetVtableSlots) {
  const std::uint16_t w = klass(u"k");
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
  EXPECT_EQ(ob_destroy_process_mgr(), 0);
}

}  // namespace
