// The runtime of a hosted component over a parent runtime, with the window
// layer's object-manager steps recorded instead of run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/memory/kvstg.h"
#include "vm/dkv/appserver/zephserve.h"
#include "vm/objmgr/objapi.h"
#include "vm/window/fn_testing.h"
#include "vm/window/fnrun.h"
#include "vm/window/fnrunhost.h"

namespace {

std::vector<std::string>* g_log = nullptr;
fntest::Object* g_app = nullptr;

kvvm::fn::HostSeams host_fake() {
  kvvm::fn::HostSeams t = kvvm::fn::default_host_seams();
  t.open_typedef = [](ob_this*, const char16_t*) -> std::int32_t { return 1; };
  t.share_typedef = [](ob_this* s, ob_this* source) -> std::int32_t {
    g_log->push_back("share_typedef");
    s->parent = source;
    return 1;
  };
  t.unshare_typedef = [](ob_this*) {};
  t.application_group = [](ob_this*, const char16_t*, const char16_t*) -> std::uint16_t { return 3; };
  t.application_class = [](ob_this*, std::uint16_t group, const char16_t*) -> std::uint32_t {
    return (0x8001u << 16) | group;
  };
  t.link = [](ob_this*, std::uint16_t) -> std::int32_t { return 1; };
  t.program_path = []() { return std::u16string(u"/opt/server/zephran"); };
  return t;
}

kvvm::fn::RunSeams run_fake() {
  kvvm::fn::RunSeams t = kvvm::fn::default_run_seams();
  t.create_app = [](ob_this*, std::uint32_t) -> OB_OBJECT* { return g_app; };
  t.destroy_app = [](ob_this*, OB_OBJECT*) {};
  t.set_app_global = [](ob_this*, OB_OBJECT*, OB_OBJECT*) { return true; };
  t.message_object = [](ob_this*) -> OB_OBJECT* { return nullptr; };
  t.library_names = [](ob_this*) -> char16_t** { return nullptr; };
  t.register_session_thread = [](ob_this*) {};
  t.destroy_shared_objects = [](ob_this*) {};
  t.destroy_process_mgr = [] {};
  t.delete_process_mgr = [] {};
  t.destroy_group_loader = [] {};
  return t;
}

TEST(HostedRuntime, AComponentsRuntimeIsAChildOfTheParentRuntime) {
  std::vector<std::string> log;
  fntest::Object app{20};
  g_log = &log;
  g_app = &app;
  const kvvm::fn::HostSeams host = host_fake();
  const kvvm::fn::RunSeams run = run_fake();
  kvvm::fn::install_host_seams(&host);
  kvvm::fn::install_run_seams(&run);
  kvstg_context* storage = kvstg_begin(0);
  const char16_t* list[] = {u"Q:\\shop.kvd"};
  std::int32_t ok = 0;
  ob_this* parent = FN_RuntimeCreate(nullptr, u"shop", list, 1, storage, 0, nullptr, &ok);
  ASSERT_NE(parent, nullptr);

  ob_this* made = reinterpret_cast<ob_this*>(1);
  EXPECT_EQ(ob_zeph_runtime_create(nullptr, &made), kvp::E_FAIL);
  EXPECT_EQ(made, nullptr);

  log.clear();
  ASSERT_EQ(ob_zeph_runtime_create(parent, &made), 0);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->parent, parent) << "the parent's type definitions are shared";
  EXPECT_EQ(made->trace, parent->trace);
  EXPECT_NE(made->storage, parent->storage) << "a storage context of its own";
  EXPECT_EQ(log, (std::vector<std::string>{"share_typedef"}));
  FN_RuntimeDestroy(made);
  FN_RuntimeDestroy(parent);
  kvstg_end(storage);
  kvvm::fn::install_host_seams(nullptr);
  kvvm::fn::install_run_seams(nullptr);
  g_log = nullptr;
  g_app = nullptr;
}

}  // namespace
