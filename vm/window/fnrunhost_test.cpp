// Runtime contexts for hosts over a recording object manager: the default
// application, each failing step undoing only what was done, the minimal
// form, shared runtimes and the object manager's tear-down seam.
#include "vm/window/fnrunhost.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// Checks session creation, tear-down and the hosted runs by replacing the host and run seam tables
// with fakes that append a step name to a shared log. The fixture installs both tables and opens
// one storage context, and each test then calls the public entries and compares the log, the
// session fields and the task state. A test picks the step that fails through failAt, and several
// tests also set the answers of the fakes. The log is cumulative, so a test clears it before the
// part it wants to compare exactly.
struct World {
  std::vector<std::string> log;
  std::u16string groupName;
  const char* failAt = "";  // the step that answers failure
  fntest::Object app{20};
  fntest::Object window{30};
  std::u16string openArgument;
  std::int32_t openResult = 1;
  std::int16_t typeAtOpen = -1;
  std::int32_t suspendedAtOpen = -1;
  std::u16string program = u"/opt/host/viewer";
  kvp::HWND windowHandle = nullptr;
  bool serverContext = false;  // the process runs under a transaction server
};
// The fakes capture nothing, so they reach the running test's data through this pointer. It is set
// before the tables are installed and cleared after they are removed.
World* g_world = nullptr;

// Compares text, not addresses. The empty default matches no step name, so nothing fails until a
// test sets failAt.
bool fails(const char* step) { return g_world->failAt == std::string(step); }

// Starts from the default table, so an entry not replaced here, such as system_library, still
// calls the real object manager.
kvvm::fn::HostSeams host_fake() {
  kvvm::fn::HostSeams t = kvvm::fn::default_host_seams();
  t.open_typedef = [](ob_this*, const char16_t*) -> std::int32_t {
    g_world->log.push_back("open_typedef");
    return fails("typedef") ? 0 : 1;
  };
  t.share_typedef = [](ob_this* s, ob_this* source) -> std::int32_t {
    g_world->log.push_back("share_typedef");
    // A failed share returns before the parent link is written, so the session is left as if
    // nothing had been shared.
    if (fails("typedef")) return 0;
    s->parent = source;
    return 1;
  };
  t.unshare_typedef = [](ob_this*) { g_world->log.push_back("unshare_typedef"); };
  t.application_group = [](ob_this*, const char16_t*, const char16_t* name) -> std::uint16_t {
    // The name is recorded before the failure check, so the tests can see which application was
    // asked for whatever the answer is.
    g_world->groupName = name;
    // 0xFFFF is the "no such group" answer. Group 3 is just a valid value that application_class
    // gets back.
    return fails("group") ? 0xFFFF : 3;
  };
  t.application_class = [](ob_this*, std::uint16_t group, const char16_t*) -> std::uint32_t {
    // The group goes into the low half of the handle: group 3 gives 0x80010003. Zero means there
    // is no class.
    return fails("class") ? 0 : (0x8001u << 16) | group;
  };
  t.link = [](ob_this*, std::uint16_t) -> std::int32_t {
    g_world->log.push_back("link");
    return fails("link") ? 0 : 1;
  };
  t.create_object = [](ob_this*, const char16_t*) -> OB_OBJECT* {
    g_world->log.push_back("create_object");
    // Every creation hands out the same window object, so a test that runs several cases must
    // reset its type and its destroyed flag itself.
    return fails("object") ? nullptr : &g_world->window;
  };
  t.set_global = [](ob_this*, const char16_t*, OB_OBJECT* o) {
    // A null object is logged under another name, so clearing the global can be told from setting
    // it.
    g_world->log.push_back(o ? "set_global" : "clear_global");
  };
  t.open_window = [](ob_this* s, OB_OBJECT* w, kvp::HWND) -> std::int32_t {
    g_world->log.push_back("open_window");
    // The type and the suspension are sampled while the window opens, because FN_RunWindow changes
    // the type just before this call and resumes events before it returns.
    g_world->typeAtOpen = ob_get_int_field(s, w, 22);
    g_world->suspendedAtOpen = kvvm::fn::task_state(s)->eventsSuspended;
    return g_world->openResult;
  };
  t.close_window = [](ob_this*, kvp::HWND) { g_world->log.push_back("close_window"); };
  t.inplace_deactivate = [](ob_this*, kvp::HWND) { g_world->log.push_back("inplace_deactivate"); };
  t.server_context = [] { return g_world->serverContext; };
  t.trigger_close = [](ob_this*, OB_OBJECT*) { g_world->log.push_back("close_event"); };
  t.object_window = [](ob_this*, OB_OBJECT*) -> kvp::HWND { return g_world->windowHandle; };
  t.program_path = []() { return g_world->program; };
  return t;
}

// Replaces the application object's life cycle and the process-wide clean-up, so the log shows
// when they would run without touching the real process manager or group loader.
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
  t.register_session_thread = [](ob_this*) { g_world->log.push_back("register_session_thread"); };
  t.destroy_shared_objects = [](ob_this*) { g_world->log.push_back("destroy_shared_objects"); };
  t.destroy_process_mgr = [] { g_world->log.push_back("destroy_process_mgr"); };
  t.delete_process_mgr = [] { g_world->log.push_back("delete_process_mgr"); };
  t.destroy_group_loader = [] { g_world->log.push_back("destroy_group_loader"); };
  t.run_open = [](ob_this*, OB_OBJECT*, std::uint32_t, const char16_t* commandLine) -> std::uint32_t {
    g_world->log.push_back("open_event");
    // A null command line is stored as "(none)", which lets a test tell it from the empty text
    // that FN_PluginStart passes.
    g_world->openArgument = commandLine ? commandLine : u"(none)";
    return 0;
  };
  t.run_close = [](ob_this*, OB_OBJECT*, std::uint32_t) { g_world->log.push_back("close_event"); };
  return t;
}

// Holds the tables as members, so the pointers given to the install calls stay valid until
// TearDown restores the defaults. The log and the storage context are new for each test.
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
  // The use count of the fixture's storage context. It is meaningful as a difference between two
  // readings, not as an absolute number.
  std::uint32_t in_use() {
    kvstg_stats st{};
    kvstg_stat(storage_, &st);
    return st.inUse;
  }
  // Makes a full runtime with a one-entry library list in the fixture's storage. A caller that
  // doesn't care about the ok flag gets a local one, since the entry is always given a valid
  // pointer here.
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
  // Starts at -1, which is neither success nor failure, so the check for 1 proves that the call
  // wrote it.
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
  // The exact list also proves what did not happen: no shared type group and no Open event during
  // creation.
  EXPECT_EQ(world_.log, (std::vector<std::string>{"open_typedef", "link", "create_app"}));
  EXPECT_EQ(FN_RuntimeDestroy(s), 1);
  EXPECT_EQ(world_.log.back(), "create_app") << "no Close event and no destruction of the application object";

  ob_this* named = create(u"orders");
  EXPECT_EQ(world_.groupName, u"orders");
  EXPECT_EQ(named->serverContext, 0);
  FN_RuntimeDestroy(named);

  // Under a transaction server the full runtime carries the server mark; a
  // minimal one is never asked.
  world_.serverContext = true;
  ob_this* served = create(u"orders");
  ASSERT_NE(served, nullptr);
  EXPECT_EQ(served->serverContext, 1);
  FN_RuntimeDestroy(served);
  const char16_t* list[] = {u"Q:\\app.kvd"};
  // The world still claims a transaction server here, so the 0 below comes from the minimal form
  // itself and not from the fake's answer.
  ob_this* minimal = FN_RuntimeCreateMinimum(nullptr, nullptr, list, 1, storage_, 0, nullptr, &ok);
  ASSERT_NE(minimal, nullptr);
  EXPECT_EQ(minimal->serverContext, 0);
  FN_RuntimeDestroyMinimum(minimal);
}

TEST_F(Host, EveryFailingStepGivesNoneAndGivesTheStorageBack) {
  // Two passes over five steps give ten failing creations, first with a type group of the
  // session's own and then with one shared from a parent.
  for (bool shared : {false, true}) {
    ob_this* parent = nullptr;
    if (shared) {
      // The first pass ends with failAt at "app", which would make the parent's own creation fail.
      world_.failAt = "";
      parent = create(u"parent");
      ASSERT_NE(parent, nullptr);
    }
    for (const char* step : {"typedef", "group", "class", "link", "app"}) {
      world_.failAt = step;
      world_.log.clear();
      // Read after the parent exists, because the parent lives in the same storage context and its
      // use must not count as a leak.
      const std::uint32_t before = in_use();
      std::int32_t ok = -1;
      EXPECT_EQ(create(u"orders", parent, &ok), nullptr) << step;
      EXPECT_EQ(ok, 0) << step;
      EXPECT_EQ(in_use(), before) << step << (shared ? " (shared)" : "") << ": the storage is back to its starting use";
      const bool unshared = std::find(world_.log.begin(), world_.log.end(), "unshare_typedef") != world_.log.end();
      // When the typedef step itself fails, nothing was shared yet, so there is nothing to let go.
      // A failure at group, class, link or app in the shared pass must undo the share.
      EXPECT_EQ(unshared, shared && std::string(step) != "typedef") << step << ": only a shared group is let go";
      if (shared) {
        EXPECT_EQ(rt_get_current_this(), parent) << step << ": the parent is the current task again";
      }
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
  // Goes through the object manager's own seam in place of FN_RuntimeDestroy, which shows that the
  // default entry leads to the same tear-down.
  kvvm::ob::default_seams().fn_runtime_destroy(child);
  EXPECT_EQ(world_.log, (std::vector<std::string>{"unshare_typedef"}));
  EXPECT_EQ(rt_get_current_this(), parent);

  std::int32_t ok = -1;
  const char16_t* list[] = {u"Q:\\app.kvd"};
  world_.log.clear();
  // Passes machine code 1 and a sharing parent: the first must show up as executableKind, and the
  // second lends its type group but not its trace context.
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

// ---- Child runtimes ----

TEST_F(Host, AChildRuntimeRunsTheParentsApplicationWithoutItsExtension) {
  ob_this* parent = create(u"app");
  ASSERT_NE(parent, nullptr);
  struct Case {
    const char16_t* parentName;
    std::u16string childApplication;
  };
  // Just the last extension is cut: "a.b.c" becomes "a.b", not "a". A name without a dot stays
  // whole, and a null name falls back to the default application.
  const Case cases[] = {{u"app.x", u"app"}, {u"a.b.c", u"a.b"}, {u"plain", u"plain"},
                        {nullptr, u"__kv_default_application"}};
  for (const Case& c : cases) {
    char16_t* old = parent->applName;
    // This string owns the buffer that applName points to during the call, so it has to outlive
    // FN_RuntimeCreateChild.
    std::u16string name = c.parentName ? c.parentName : u"";
    parent->applName = c.parentName ? name.data() : nullptr;
    world_.log.clear();
    ob_this* child = nullptr;
    ASSERT_EQ(FN_RuntimeCreateChild(parent, &child), kvp::S_OK);
    // The parent's own name goes back before any assertion that could leave the test, as the
    // parent must not keep a pointer into the local string.
    parent->applName = old;
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(world_.groupName, c.childApplication);
    EXPECT_EQ(child->parent, parent);
    EXPECT_EQ(child->trace, parent->trace);
    EXPECT_EQ(kvvm::fn::task_state(child)->hosted, 1);
    EXPECT_EQ(world_.log, (std::vector<std::string>{"share_typedef", "link", "create_app"}));
    EXPECT_NE(child->storage, storage_) << "a storage context of its own";
    FN_RuntimeDestroy(child);
    EXPECT_EQ(rt_get_current_this(), parent);
  }
  for (const char* step : {"group", "app"}) {
    world_.failAt = step;
    // A non-null start value, so the null check after the failure proves that the call cleared the
    // out pointer.
    ob_this* child = reinterpret_cast<ob_this*>(1);
    EXPECT_EQ(FN_RuntimeCreateChild(parent, &child), kvp::E_FAIL) << step;
    EXPECT_EQ(child, nullptr) << step;
    EXPECT_EQ(rt_get_current_this(), parent) << step;
  }
  world_.failAt = "";
  FN_RuntimeDestroy(parent);
}

// ---- Hosted runs ----

TEST_F(Host, RunWindowPreviewsAChildAsAPopupWithEventsSuspended) {
  ob_this* s = create(u"orders");
  ASSERT_NE(s, nullptr);
  FnTaskState* task = kvvm::fn::task_state(s);
  struct Case {
    std::int16_t type;
    std::int32_t suspend;
    std::int32_t opens;
    const char* failAt;
    std::int16_t typeAtOpen;
    std::int32_t result;
  };
  // The second number in a case is suspendEvents and the third is what open_window answers. In the
  // last row the link fails, so the window is never opened, typeAtOpen keeps its -1 and the result
  // is the link result 0.
  const Case cases[] = {{1, 1, 1, "", 2, 1},   // a child opens as a popup, no script runs
                        {3, 0, 1, "", 3, 1},   // a response window stays one
                        {1, 0, -1, "", 2, -1},  // not opened: the object goes
                        {1, 0, 1, "link", -1, 0}};
  for (const Case& c : cases) {
    // All cases share one window object, and the first turns its type from 1 into 2, so type and
    // destroyed flag are set again each time.
    world_.window.integer(22, c.type);
    world_.window.destroyed = false;
    world_.openResult = c.opens;
    world_.failAt = c.failAt;
    world_.typeAtOpen = -1;
    world_.log.clear();
    EXPECT_EQ(FN_RunWindow(s, nullptr, u"Q:\\app.kvd", u"orders", 0, u"w_main", c.suspend), c.result) << c.type;
    EXPECT_EQ(world_.typeAtOpen, c.typeAtOpen) << c.type;
    // Without an open there was no sample, and suspendedAtOpen would still hold the value of the
    // case before.
    if (c.typeAtOpen >= 0) {
      EXPECT_EQ(world_.suspendedAtOpen, c.suspend) << c.type;
    }
    // The object is destroyed by the run just when the open answered -1. After a successful
    // preview it is not destroyed through this path.
    EXPECT_EQ(world_.window.destroyed, c.opens == -1) << c.type;
    EXPECT_EQ(task->eventsSuspended, 0) << "the preview's end resumes events";
    const bool opened = std::find(world_.log.begin(), world_.log.end(), "open_event") != world_.log.end();
    const bool closed = std::find(world_.log.begin(), world_.log.end(), "close_event") != world_.log.end();
    EXPECT_FALSE(opened || closed) << "no Open or Close event in a preview";
    EXPECT_EQ(world_.log.back(), "destroy_process_mgr") << "the run ends in every case";
  }
  world_.failAt = "";
  FN_RuntimeDestroy(s);
}

TEST_F(Host, RunApplicationOpensRunsAndClosesAndSetsTheTaskUp) {
  ob_this* s = create(u"orders");
  ASSERT_NE(s, nullptr);
  // A recognisable handle planted before the run. The fake class answer differs from it, so
  // finding it again afterwards shows that it was saved and restored.
  s->currentClassHandle = 0x1234;
  world_.log.clear();
  // Any non-null address will do, as the test compares the handle and doesn't draw with it.
  auto* icon = reinterpret_cast<kvp::HICON>(&world_);
  EXPECT_EQ(FN_RunApplication(s, &world_, u"Q:\\app.kvd", u"orders", icon, nullptr, 1), 1);
  // The order matters: the session thread is registered before the application object exists, and
  // the shared objects go before the process manager.
  EXPECT_EQ(world_.log, (std::vector<std::string>{"link", "register_session_thread", "create_app", "open_event",
                                                  "close_event", "destroy_app", "destroy_shared_objects",
                                                  "destroy_process_mgr"}));
  FnTaskState* task = kvvm::fn::task_state(s);
  EXPECT_EQ(task->runFlags, 1);
  EXPECT_EQ(task->showCommand, -1);
  EXPECT_EQ(task->appIcon, icon);
  EXPECT_EQ(s->runOption, 0) << "bit 0 of the run flags set";
  EXPECT_EQ(s->currentClassHandle, 0x1234u) << "the class handle is put back";
  world_.failAt = "link";
  EXPECT_EQ(FN_RunApplication(s, nullptr, nullptr, u"orders", nullptr, nullptr, 0), 0);
  // The run option is written before the link is tried, so flags of 0 give 1 even though this run
  // fails.
  EXPECT_EQ(s->runOption, 1);
  world_.failAt = "";
  FN_RuntimeDestroy(s);
}

TEST_F(Host, TheLastPluginStopLetsTheLoaderAndTheProcessManagerGo) {
  const char16_t* list[] = {u"Q:\\app.kvd"};
  struct Plugin {
    kvstg_context* storage = nullptr;
    ob_this* session = nullptr;
    OB_OBJECT* object = nullptr;
    kvp::HWND window = nullptr;
  };
  // Passes no window class, so a start makes the runtime and fires Open but creates no window. The
  // size 200 by 100 is therefore not used.
  auto start = [&](Plugin& p, const char16_t* commandLine) {
    return FN_PluginStart(nullptr, u"orders", list, 1, nullptr, 200, 100, 0, nullptr, nullptr, nullptr, commandLine,
                          &p.storage, &p.session, &p.object, &p.window, nullptr);
  };
  // Filters the log down to the two process-wide releases, keeping their order, so the other steps
  // of a stop don't disturb the comparison.
  auto freed = [&] {
    std::vector<std::string> out;
    for (const std::string& e : world_.log) {
      if (e == "destroy_group_loader" || e == "delete_process_mgr") out.push_back(e);
    }
    return out;
  };
  // The counter belongs to the process and not to the fixture, so the test compares with its
  // starting value.
  const std::int32_t before = kvvm::fn::plugin_count();
  // Failed starts are not counted.
  world_.failAt = "group";
  Plugin failed;
  EXPECT_EQ(start(failed, nullptr), -2);
  EXPECT_EQ(failed.storage, nullptr);
  EXPECT_EQ(failed.session, nullptr);
  EXPECT_EQ(kvvm::fn::plugin_count(), before);
  world_.failAt = "";

  struct Case {
    std::u16string program;
    std::vector<std::string> atLast;
  };
  // The second program matches the development environment although its name is in lower case and
  // follows a path, so the group loader stays and just the process manager goes.
  const Case cases[] = {{u"/opt/host/viewer", {"destroy_group_loader", "delete_process_mgr"}},
                        {u"C:\\Tools\\kv120.exe", {"delete_process_mgr"}}};
  for (const Case& c : cases) {
    world_.program = c.program;
    Plugin first, second;
    ASSERT_EQ(start(first, u"/page=2"), 0);
    EXPECT_EQ(world_.openArgument, u"/page=2");
    EXPECT_TRUE(kvvm::fn::seams().running_as_plugin(first.session)) << "the session is marked as a plug-in";
    ASSERT_EQ(start(second, nullptr), 0);
    EXPECT_EQ(world_.openArgument, u"") << "no command line: an empty text";
    world_.log.clear();
    // The count falls from two to one above its start, so neither process-wide release may appear
    // yet.
    EXPECT_EQ(FN_PluginStop(&first.session, &first.storage, &first.object, &first.window), 0);
    EXPECT_EQ(first.session, nullptr);
    EXPECT_EQ(first.storage, nullptr);
    EXPECT_TRUE(freed().empty()) << "another plug-in still runs";
    EXPECT_EQ(std::count(world_.log.begin(), world_.log.end(), "close_event"), 1);
    world_.log.clear();
    EXPECT_EQ(FN_PluginStop(&second.session, &second.storage, &second.object, &second.window), 0);
    EXPECT_EQ(freed(), c.atLast);
    EXPECT_EQ(kvvm::fn::plugin_count(), before);
  }
}

}  // namespace
