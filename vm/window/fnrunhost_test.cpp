// Runtime contexts for hosts over a recording object manager: the default
// application, each failing step undoing only what was done, the minimal
// form, shared runtimes and the object manager's tear-down seam.
#include "vm/window/fnrunhost.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/memory/kvstg.h"
#include "vm/interp/rttask.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obseams.h"
#include "vm/window/fn_testing.h"
#include "vm/window/fninit.h"
#include "vm/window/fnrun.h"
#include "vm/window/fntask.h"

namespace {

struct World {
  std::vector<std::string> log;
  std::u16string groupName;
  const char* failAt = "";  // the step that answers failure
  fntest::Object app{20};
};
World* g_world = nullptr;

bool fails(const char* step) { return g_world->failAt == std::string(step); }

kvvm::fn::HostSeams host_fake() {
  kvvm::fn::HostSeams t = kvvm::fn::default_host_seams();
  t.open_typedef = [](ob_this*, const char16_t*) -> std::int32_t {
    g_world->log.push_back("open_typedef");
    return fails("typedef") ? 0 : 1;
  };
  t.share_typedef = [](ob_this* s, ob_this* source) -> std::int32_t {
    g_world->log.push_back("share_typedef");
    if (fails("typedef")) return 0;
    s->parent = source;
    return 1;
  };
  t.unshare_typedef = [](ob_this*) { g_world->log.push_back("unshare_typedef"); };
  t.application_group = [](ob_this*, const char16_t* name) -> std::uint16_t {
    g_world->groupName = name;
    return fails("group") ? 0xFFFF : 3;
  };
  t.application_class = [](ob_this*, std::uint16_t group, const char16_t*) -> std::uint32_t {
    return fails("class") ? 0 : (0x8001u << 16) | group;
  };
  t.link = [](ob_this*, std::uint16_t) -> std::int32_t {
    g_world->log.push_back("link");
    return fails("link") ? 0 : 1;
  };
  return t;
}

kvvm::fn::RunSeams run_fake() {
  kvvm::fn::RunSeams t = kvvm::fn::default_run_seams();
  t.create_app = [](ob_this*, std::uint32_t) -> OB_OBJECT* {
    g_world->log.push_back("create_app");
    return fails("app") ? nullptr : &g_world->app;
  };
  t.destroy_app = [](ob_this*, OB_OBJECT*) { g_world->log.push_back("destroy_app"); };
  t.set_app_global = [](ob_this*, OB_OBJECT*, OB_OBJECT*) { return true; };
  t.message_object = [](ob_this*) -> OB_OBJECT* { return nullptr; };
  t.library_names = [](ob_this*) -> char16_t** { return nullptr; };
  return t;
}

class Host : public ::testing::Test {
 protected:
  void SetUp() override {
    g_world = &world_;
    host_ = host_fake();
    run_ = run_fake();
    kvvm::fn::install_host_seams(&host_);
    kvvm::fn::install_run_seams(&run_);
    storage_ = kvstg_begin(0);
  }
  void TearDown() override {
    kvvm::fn::install_host_seams(nullptr);
    kvvm::fn::install_run_seams(nullptr);
    kvstg_end(storage_);
    g_world = nullptr;
  }
  std::uint32_t in_use() {
    kvstg_stats st{};
    kvstg_stat(storage_, &st);
    return st.inUse;
  }
  ob_this* create(const char16_t* name, ob_this* sharing = nullptr, std::int32_t* ok = nullptr) {
    const char16_t* list[] = {u"Q:\\app.kvd"};
    std::int32_t dummy = -1;
    return FN_RuntimeCreate(nullptr, name, list, 1, storage_, 0, sharing, ok ? ok : &dummy);
  }
  World world_;
  kvvm::fn::HostSeams host_{};
  kvvm::fn::RunSeams run_{};
  kvstg_context* storage_ = nullptr;
};

TEST_F(Host, FullRuntimeWithTheDefaultApplication) {
  std::int32_t ok = -1;
  ob_this* s = create(nullptr, nullptr, &ok);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(world_.groupName, u"__kv_default_application");
  EXPECT_EQ(ob_get_mode(s), OB_MODE_RUNTIME);
  FnTaskState* task = kvvm::fn::task_state(s);
  ASSERT_NE(task, nullptr) << "the full form has the window layer";
  EXPECT_EQ(task->appActive, 1);
  EXPECT_EQ(task->appObject, &world_.app);
  EXPECT_EQ(world_.log, (std::vector<std::string>{"open_typedef", "link", "create_app"}));
  EXPECT_EQ(FN_RuntimeDestroy(s), 1);
  EXPECT_EQ(world_.log.back(), "create_app") << "no Close event and no destruction of the application object";

  ob_this* named = create(u"orders");
  EXPECT_EQ(world_.groupName, u"orders");
  FN_RuntimeDestroy(named);
}

TEST_F(Host, EveryFailingStepGivesNoneAndGivesTheStorageBack) {
  for (bool shared : {false, true}) {
    ob_this* parent = nullptr;
    if (shared) {
      world_.failAt = "";
      parent = create(u"parent");
      ASSERT_NE(parent, nullptr);
    }
    for (const char* step : {"typedef", "group", "class", "link", "app"}) {
      world_.failAt = step;
      world_.log.clear();
      const std::uint32_t before = in_use();
      std::int32_t ok = -1;
      EXPECT_EQ(create(u"orders", parent, &ok), nullptr) << step;
      EXPECT_EQ(ok, 0) << step;
      EXPECT_EQ(in_use(), before) << step << (shared ? " (shared)" : "") << ": the storage is back to its starting use";
      const bool unshared = std::find(world_.log.begin(), world_.log.end(), "unshare_typedef") != world_.log.end();
      EXPECT_EQ(unshared, shared && std::string(step) != "typedef") << step << ": only a shared group is let go";
      if (shared) EXPECT_EQ(rt_get_current_this(), parent) << step << ": the parent is the current task again";
    }
    if (parent) FN_RuntimeDestroy(parent);
  }
  std::int32_t ok = -1;
  EXPECT_EQ(FN_RuntimeCreate(nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr, &ok), nullptr);
  EXPECT_EQ(ok, 0) << "no storage context";
}

TEST_F(Host, SharedAndMinimalRuntimes) {
  ob_this* parent = create(u"parent");
  ASSERT_NE(parent, nullptr);
  world_.log.clear();
  ob_this* child = create(u"child", parent);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(child->trace, parent->trace) << "the sharing runtime's trace context";
  EXPECT_EQ(child->parent, parent);
  EXPECT_EQ(world_.log.front(), "share_typedef");
  // The object manager's tear-down of a session is this layer's.
  world_.log.clear();
  kvvm::ob::default_seams().fn_runtime_destroy(child);
  EXPECT_EQ(world_.log, (std::vector<std::string>{"unshare_typedef"}));
  EXPECT_EQ(rt_get_current_this(), parent);

  std::int32_t ok = -1;
  const char16_t* list[] = {u"Q:\\app.kvd"};
  world_.log.clear();
  ob_this* minimal = FN_RuntimeCreateMinimum(nullptr, nullptr, list, 1, storage_, 1, parent, &ok);
  ASSERT_NE(minimal, nullptr);
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(ob_get_mode(minimal), OB_MODE_MINIMAL);
  EXPECT_EQ(kvvm::fn::task_state(minimal), nullptr) << "no window layer";
  EXPECT_NE(minimal->trace, parent->trace) << "always a trace context of its own";
  EXPECT_EQ(minimal->executableKind, 1);
  EXPECT_EQ(world_.log, (std::vector<std::string>{"share_typedef", "link"})) << "no application object";
  EXPECT_EQ(FN_RuntimeDestroyMinimum(minimal), 1);
  EXPECT_EQ(rt_get_current_this(), parent);
  FN_RuntimeDestroy(parent);
}

}  // namespace
