/*
 * Checks the life of an ob_this context from creation to teardown, and the calls that work on it:
 * mode changes, runs, held runtime sessions, the critical section, the stack of current groups,
 * growable arrays and GUIDs. Fakes write events to one shared log, and tests compare the whole
 * list or count an event, so the order of steps is tested as well as their effect. Because the log
 * is shared, a test clears it after its setup and just before the call it measures. Some tests
 * replace entries of seams_ to steer what the context calls. A test that makes a context also ends
 * it with ob_mgr_terminate.
 */
#include "vm/objmgr/objapi.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/containers/shgrwblk.h"
#include "base/libfile/lmi.h"
#include "base/libsession/libsession.h"
#include "base/memory/mempool.h"
#include "base/memory/records.h"
#include "platform/file/testing/scratch_folder.h"
#include "platform/sync/sync.h"
#include "vm/objmgr/ob_testing.h"

namespace {

using obtest::log;
using Events = std::vector<std::string>;

class Context : public obtest::ContextTest {};

// An interface object that logs its release.
class Installed final : public kvp::IUnknown {
 public:
  explicit Installed(std::string name) : name_(std::move(name)) {}
  kvp::HRESULT QueryInterface(kvp::REFIID, void**) override { return kvp::E_NOINTERFACE; }
  // Neither this nor Release keeps a count, and Release deletes nothing, so the object can live on
  // a test's stack. A second Release of the same object would show as an extra event in the
  // compared list.
  std::uint32_t AddRef() override { return 1; }
  std::uint32_t Release() override {
    log().add(name_ + " released");
    return 0;
  }

 private:
  std::string name_;
};

TEST_F(Context, CreationStoresTheInitialValues) {
  ob_this* c = make();
  ASSERT_NE(c, nullptr);
  // The whole list is compared, so an added, missing or reordered creation step fails here too.
  EXPECT_EQ(log().events(), (Events{"set_empty_liblist", "install_lookup_key", "reset_expr_stack"}))
      << "the library list, the key function and the cleared expression stack come last";

  EXPECT_EQ(c->owningContext, c);
  EXPECT_EQ(c->runContext, c);
  EXPECT_EQ(c->storage, storage_);
  EXPECT_EQ(ob_get_mode(c), OB_MODE_DEVELOPMENT);
  EXPECT_EQ(c->groupTableStep, 10u);
  EXPECT_EQ(c->ancestorCheck, 1);
  EXPECT_EQ(c->currentLineNo, 0xFFFFu);
  EXPECT_EQ(c->currentLocation, 0xFFFFu);
  EXPECT_EQ(c->applClassHandle, 0xC0000000u) << "group id 0, class word 0xC000";
  EXPECT_EQ(c->ownerThread, 0xFFFFFFFFu);
  EXPECT_EQ(c->collectionInterval, 500u);
  EXPECT_NE(c->requestQueue, nullptr);
  EXPECT_NE(c->companion, nullptr);
  EXPECT_NE(c->lock, nullptr);
  EXPECT_EQ(c->dispatchHandler, nullptr);
  ASSERT_NE(c->groupBlock, nullptr);
  EXPECT_EQ(c->groupBlock->step, 10u);
  EXPECT_EQ(c->groupBlock->elementSize, 2u);
  EXPECT_EQ(kvvm::ob::seams().rt_get_current_this(), c) << "the creating thread is bound";

  // The lvalue sub-pool: its name and 64 KiB pages.
  ASSERT_NE(c->lvaluePool, nullptr);
  EXPECT_NE(std::u16string(c->lvaluePool->name).find(u"lvalue_subpool"), std::u16string::npos);
  // The page size is read through a block taken from the sub-pool, because MemPoolInfo is asked
  // here about an address and not about a pool.
  void* block = kvstg_alc(storage_, 64, c->lvaluePool);
  MEM_POOL_INFO info{};
  ASSERT_TRUE(MemPoolInfo(nullptr, block, &info));
  EXPECT_EQ(info.pageSize, 65536u);
  kvstg_fee(storage_, block);

  void* out = nullptr;
  EXPECT_EQ(c->QueryInterface(kvp::IID_IUnknown, &out), kvp::S_OK);
  EXPECT_EQ(out, c);
  // out still holds c from the successful query, so the null check below proves that a refused
  // query overwrites it.
  const kvp::IID other{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  EXPECT_EQ(c->QueryInterface(other, &out), kvp::E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  ob_mgr_terminate(c);

  // The virtual machine's library name is kept as a copy.
  std::u16string name = u"kvvm.dll";
  c = ob_mgr_init_ex(nullptr, storage_, name.c_str());
  // The shorter text goes into the string's existing buffer. A context that had kept the caller's
  // pointer would now read "changed" instead of its own copy.
  name = u"changed";
  ASSERT_NE(c->vmLibraryName, nullptr);
  EXPECT_EQ(std::u16string(c->vmLibraryName), u"kvvm.dll");
  ob_mgr_terminate(c);
}

TEST_F(Context, TheLibraryManagerReachesTheSession) {
  ob_this* c = make();
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(LMI_StartRuntimeSession(c, 1), 0) << "the session's fields are reachable";
  EXPECT_NE(c->libraryRuntimeSession, nullptr);
  // The refused second start must leave the running session alone, which the successful stop on
  // the next step confirms.
  EXPECT_EQ(LMI_StartRuntimeSession(c, 1), LMI_E_IO) << "already started";
  EXPECT_EQ(LMI_StopRuntimeSession(c, 1), 0);
  EXPECT_EQ(c->libraryRuntimeSession, nullptr);
  // One left open ends with the session.
  ASSERT_EQ(LMI_StartRuntimeSession(c, 1), 0);
  ob_mgr_terminate(c);
}

TEST_F(Context, TeardownRunsItsStepsInOrder) {
  ob_this* c = make();
  // These live on the stack and must outlast ob_mgr_terminate, which calls Release on both. They
  // are released in the reverse of the order in which they are set here.
  Installed first("first interface"), second("second interface");
  c->firstInterface = &first;
  c->secondInterface = &second;
  int sessionObject = 0;
  c->sessionObject = &sessionObject;
  // An asynchronous request still queued is cancelled first, while the
  // classes of what it holds are loaded.
  auto* pending = new obtest::Request("pending", obtest::Request::kAsyncLocal);
  ASSERT_EQ(ob_add_request(c, pending), 0);
  // Drops the test's own reference. The queue still holds one, so the request is destroyed during
  // teardown, after its cancel, and not here where the log is about to be cleared.
  pending->Release();
  log().clear();

  ob_mgr_terminate(c);
  EXPECT_EQ(log().events(), (Events{"pending cancel", "pending destroyed", "free_liblist", "release_external_libraries",
                                    "release_group_loader locked", "free_group_table", "free_expr_stack",
                                    "second interface released", "first interface released", "reset_prototype_table",
                                    "session_context_ends"}));
  EXPECT_EQ(kvvm::ob::seams().rt_get_current_this(), nullptr) << "ending its own context clears the binding";
}

TEST_F(Context, EndingAnotherContextKeepsTheCallersBinding) {
  ob_this* mine = make();
  // Made on another thread, which is bound to it and not to mine.
  ob_this* other = nullptr;
  // The binding belongs to a thread: make() binds the new thread to its context and leaves this
  // one bound to mine. Joining at once means other is set before it is read.
  std::thread([&] { other = make(); }).join();
  ASSERT_EQ(kvvm::ob::seams().rt_get_current_this(), mine);

  ob_mgr_terminate(other);
  EXPECT_EQ(kvvm::ob::seams().rt_get_current_this(), mine);
  ob_mgr_terminate(mine);
  EXPECT_EQ(kvvm::ob::seams().rt_get_current_this(), nullptr);
}

// The table amounts to this rule: a real change drops the lists when it enters or leaves mode 3,
// or leaves mode 4. Entering mode 4 from 2 or 5 drops nothing, while 4 to 5 does, so the direction
// matters.
TEST_F(Context, ModeChangesDropTheCachedLibraryListsOnlyAcrossThreeAndOutOfFour) {
  struct Case {
    std::int32_t from, to;
    bool drops;
  } cases[] = {
      {3, 3, false}, {4, 4, false}, {2, 3, true},  {3, 2, true},  {3, 4, true},
      {2, 4, false}, {5, 4, false}, {4, 5, true},  {4, 3, true},  {5, 9, false},
  };
  ob_this* c = make();
  for (const Case& k : cases) {
    // The starting mode is written straight into the field, so reaching it cannot log a drop of
    // its own.
    c->mode = k.from;
    log().clear();
    EXPECT_EQ(ob_set_mode(c, k.to), k.from);
    EXPECT_EQ(ob_get_mode(c), k.to);
    EXPECT_EQ(log().count("close_liblist"), k.drops ? 1u : 0u) << k.from << " -> " << k.to;
  }
  ob_mgr_terminate(c);
}

// Each row gives the mode, switch, pending flag and new value, then the expected mode, switch,
// pending flag and number of drops. For example, {5, 1, 1, 1} moves to mode 4 and clears the
// pending flag, and the row after it returns to mode 5 with the flag set again. Switching off
// drops the lists even when the mode stays at 2, and twice when it starts from mode 3.
TEST_F(Context, RuntimeSwitchMovesTheMode) {
  struct Case {
    std::int32_t mode, switchOn, pending, value;
    std::int32_t mode2, switch2, pending2;
    std::size_t drops;
  } cases[] = {
      {5, 0, 0, 1, 0, 1, 0, 0},  // a run in the development environment
      {0, 1, 0, 0, 5, 0, 0, 1},  // and back
      {5, 1, 1, 1, 4, 1, 0, 0},  // a pending run
      {4, 1, 0, 0, 5, 0, 1, 1},  // out of mode 4 the run is pending again
      {2, 1, 0, 0, 2, 0, 0, 1},  // a runtime keeps its mode
      {3, 1, 0, 0, 5, 0, 0, 2},
      {2, 0, 0, 1, 2, 1, 0, 0},
  };
  ob_this* c = make();
  for (const Case& k : cases) {
    c->mode = k.mode;
    c->runtimeSwitch = k.switchOn;
    c->pendingRuntime = k.pending;
    log().clear();
    ob_set_runtime(c, k.value);
    EXPECT_EQ(c->mode, k.mode2) << "from mode " << k.mode;
    EXPECT_EQ(c->runtimeSwitch, k.switch2) << "from mode " << k.mode;
    EXPECT_EQ(c->pendingRuntime, k.pending2) << "from mode " << k.mode;
    EXPECT_EQ(log().count("close_liblist"), k.drops) << "from mode " << k.mode;
  }
  ob_mgr_terminate(c);
}

TEST_F(Context, BeginAndEndOfARun) {
  ob_this* c = make();
  int stackBase = 0;
  c->exprStackBase = &stackBase;
  // The top starts one element above the base, so the check after ob_begin_run can see it being
  // rewound.
  c->exprStackTop = &stackBase + 1;
  log().clear();
  ob_begin_run(c);
  EXPECT_EQ(c->exprStackTop, &stackBase);
  EXPECT_EQ(c->runtimeSwitch, 1);
  EXPECT_EQ(c->mode, OB_MODE_DEV_RUN);
  EXPECT_EQ(log().events(), (Events{"clear_unlocked_groups", "init_locked_groups"}));

  auto* pending = new obtest::Request("pending", obtest::Request::kAsyncRemote);
  ob_add_request(c, pending);
  pending->Release();
  int location = 0;
  c->currentStackLocation = &location;
  log().clear();
  ob_end_run(c);
  // The queued request is cancelled and destroyed before any group is touched, and the runtime
  // sessions stop before the library lists are closed.
  EXPECT_EQ(log().events(),
            (Events{"pending cancel", "pending destroyed", "grow_group_table", "reset_locked_groups",
                    "empty_debug_stack", "clear_unlocked_groups", "stop_runtime_sessions", "close_liblist",
                    "get_appl_info"}));
  EXPECT_EQ(c->currentStackLocation, nullptr);
  EXPECT_EQ(c->runtimeSwitch, 0);
  EXPECT_EQ(c->mode, OB_MODE_DEVELOPMENT);

  // A runtime neither clears its unlocked groups at the start nor refreshes
  // the application information at the end.
  c->mode = OB_MODE_RUNTIME;
  log().clear();
  ob_begin_run(c);
  ob_end_run(c);
  // The development run above logs this event both at its start and at its end. Here the pair of
  // calls may log it just once.
  EXPECT_EQ(log().count("clear_unlocked_groups"), 1u);
  EXPECT_EQ(log().count("get_appl_info"), 0u);
  // The base points to a local variable, so it is taken away before teardown reaches its step that
  // frees the expression stack.
  c->exprStackBase = nullptr;
  ob_mgr_terminate(c);
}

// How many of the process's open files are the file at path.
int open_handles_of(const std::filesystem::path& path) {
  int n = 0;
  std::error_code ec;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    std::error_code ignored;
    if (std::filesystem::read_symlink(fd.path(), ignored) == path) ++n;
  }
  return n;
}

TEST_F(Context, TheEndOfARunStopsTheRuntimeSessionsItHolds) {
  seams_.stop_runtime_sessions = ob_stop_runtime_sessions;  // the shipped entry
  const std::filesystem::path folder = kvp::testing::make_scratch_folder("kvholders.");
  ASSERT_FALSE(folder.empty());
  const std::filesystem::path file = folder / "held.kvd";
  ASSERT_EQ(LMI_CreateLibrary(storage_, file.u16string().c_str(), u""), 0);

  ob_this* run = make();
  ob_this* first = make();
  ob_this* second = make();
  // The second round shows that ending a run leaves nothing behind that would stop the same
  // contexts from being held again.
  for (int round = 0; round < 2; ++round) {
    ob_begin_run(run);
    EXPECT_EQ(run->runtimeSessionHolders, nullptr) << "a run starts with no holders, round " << round;
    ASSERT_EQ(ob_hold_runtime_session(run, first), 0);
    ASSERT_EQ(ob_hold_runtime_session(run, second), 0);
    EXPECT_NE(ob_hold_runtime_session(run, first), 0) << "a session is held once";
    EXPECT_NE(ob_hold_runtime_session(run, run), 0) << "a run does not hold its own session";
    LmiLibrary* library = LMI_OpenRuntimeLibrary(first, storage_, file.u16string().c_str());
    ASSERT_NE(library, nullptr);
    // The close gives up the caller's use of the library, yet one handle stays open until
    // ob_end_run stops the session.
    EXPECT_EQ(LMI_CloseLibrary(library), 0) << "the runtime session keeps it open";
    EXPECT_EQ(open_handles_of(file), 1);
    ob_end_run(run);
    EXPECT_EQ(first->libraryRuntimeSession, nullptr);
    EXPECT_EQ(second->libraryRuntimeSession, nullptr);
    EXPECT_EQ(run->runtimeSessionHolders, nullptr);
    EXPECT_EQ(first->runtimeSessionHolder, nullptr);
    EXPECT_EQ(open_handles_of(file), 0) << "the libraries opened in them are closed";
  }

  // A run without holders changes nothing of the others.
  ASSERT_EQ(LMI_StartRuntimeSession(first, 1), 0);
  ob_begin_run(run);
  ob_end_run(run);
  EXPECT_NE(first->libraryRuntimeSession, nullptr) << "a session the run does not hold keeps its own";
  EXPECT_EQ(LMI_StopRuntimeSession(first, 1), 0);

  // A held session that ends before the run leaves the list; a run ended by
  // its teardown stops what it holds.
  ob_begin_run(run);
  ASSERT_EQ(ob_hold_runtime_session(run, first), 0);
  ASSERT_EQ(ob_hold_runtime_session(run, second), 0);
  // first ends while run still lists it. Unless it takes itself off that list, ob_end_run would
  // reach a context that no longer exists.
  ob_mgr_terminate(first);
  ob_end_run(run);
  EXPECT_EQ(second->libraryRuntimeSession, nullptr);
  // Held after ob_end_run and with no new run begun, so the teardown of run is what has to stop
  // it.
  ASSERT_EQ(ob_hold_runtime_session(run, second), 0);
  ob_mgr_terminate(run);
  EXPECT_EQ(second->libraryRuntimeSession, nullptr);
  EXPECT_EQ(second->runtimeSessionHolder, nullptr);
  ob_mgr_terminate(second);
  std::filesystem::remove_all(folder);
}

TEST_F(Context, AChildsLockIsTheRootsAndMarksTheChild) {
  ob_this* root = make();
  ob_this* child = make();
  child->parent = root;

  // The call returns the context it was given, not the root whose section it entered.
  EXPECT_EQ(ob_enter_critical_section(child), child);
  EXPECT_EQ(child->stateFlags & OB_STATE_LOCKED, OB_STATE_LOCKED);
  EXPECT_EQ(root->stateFlags & OB_STATE_LOCKED, 0u);
  bool rootFree = true, childFree = true;
  // The probe runs on another thread because the section is re-entrant: try_enter on this thread
  // would succeed even while it is held. A probe that gets in leaves again, so no section stays
  // owned by a finished thread.
  std::thread([&] {
    rootFree = root->lock->try_enter();
    if (rootFree) root->lock->leave();
    childFree = child->lock->try_enter();
    if (childFree) child->lock->leave();
  }).join();
  EXPECT_FALSE(rootFree) << "the root's critical section is held";
  EXPECT_TRUE(childFree) << "the child's own lock is not used";

  // Two enters need two leaves. The flag is checked only after the second leave, when the section
  // is really given up.
  ob_enter_critical_section(child);  // re-entrant
  ob_leave_critical_section(child);
  ob_leave_critical_section(child);
  EXPECT_EQ(child->stateFlags & OB_STATE_LOCKED, 0u);
  std::thread([&] {
    rootFree = root->lock->try_enter();
    if (rootFree) root->lock->leave();
  }).join();
  EXPECT_TRUE(rootFree);
  // The child ends first, while its parent pointer still leads to a live context.
  ob_mgr_terminate(child);
  ob_mgr_terminate(root);
}

// Group data stand-ins: the id is the first 16-bit word.
struct FakeGroup {
  std::uint16_t id;
};
// Has the same id as the group a pushed below but a different address, so the test can tell a
// lookup by id from a saved pointer.
FakeGroup g_loaded{7};

TEST_F(Context, CurrentGroupStack) {
  seams_.group_id_of = [](void* g) { return static_cast<FakeGroup*>(g)->id; };
  seams_.group_data_of_id = [](ob_this*, std::uint16_t id) -> void* {
    log().add("search " + std::to_string(id));
    return id == 7 ? &g_loaded : nullptr;
  };
  ob_this* c = make();
  FakeGroup a{7}, b{8}, none{0xFFFF};

  ob_pop_curr_group(c, 1);
  EXPECT_EQ(c->currentGroup, nullptr) << "popping an empty stack leaves no group";

  ob_push_curr_group(c, &a);
  EXPECT_EQ(c->currentGroup, &a);
  EXPECT_EQ(c->groupStack.size(), 0u) << "nothing to save while no group is current";
  // a is current now, so its id 7 is saved before b takes its place.
  ob_push_curr_group(c, &b);
  EXPECT_EQ(c->currentGroup, &b);
  ASSERT_EQ(c->groupStack.size(), 1u);

  // A nonzero value set beforehand makes the reset to 0 by the pop visible.
  c->groupSearchResult = 6;
  log().clear();
  ob_pop_curr_group(c, 1);
  EXPECT_EQ(c->currentGroup, &g_loaded) << "the saved id is looked up";
  EXPECT_EQ(log().events(), (Events{"search 7"}));
  EXPECT_EQ(c->groupSearchResult, 0u);
  EXPECT_EQ(c->groupStack.size(), 0u);

  // A saved 0xFFFF leaves no group and is not looked up.
  c->currentGroup = &none;
  ob_push_curr_group(c, &b);
  log().clear();
  ob_pop_curr_group(c, 1);
  EXPECT_EQ(c->currentGroup, nullptr);
  EXPECT_TRUE(log().events().empty());
  ob_mgr_terminate(c);
}

// Nesting far deeper than the record holds, twice over (the second time on
// the grown block): every pop gives back the group current before its push.
FakeGroup g_deep[200];

TEST_F(Context, CurrentGroupStackNestsDeep) {
  // Each id equals its index, so the group expected after a pop can be named by the loop counter.
  for (std::uint16_t i = 0; i < 200; ++i) g_deep[i].id = i;
  seams_.group_id_of = [](void* g) { return static_cast<FakeGroup*>(g)->id; };
  seams_.group_data_of_id = [](ob_this*, std::uint16_t id) -> void* { return id < 200 ? &g_deep[id] : nullptr; };
  ob_this* c = make();
  for (int round = 0; round < 2; ++round) {
    for (auto& g : g_deep) ob_push_curr_group(c, &g);
    // The first push finds no current group and saves nothing, so 200 pushes leave 199 saved ids.
    // Group 199 is current and the first pop gives back group 198.
    ASSERT_EQ(c->groupStack.size(), 199u);
    for (int i = 198; i >= 0; --i) {
      ob_pop_curr_group(c, 1);
      ASSERT_EQ(c->currentGroup, &g_deep[i]) << "round " << round;
    }
    EXPECT_EQ(c->groupStack.size(), 0u);
    // One more pop on the empty stack removes the last current group, so the next round starts
    // from the same state as the first.
    ob_pop_curr_group(c, 1);
    EXPECT_EQ(c->currentGroup, nullptr);
  }
  ob_mgr_terminate(c);
}

TEST_F(Context, GrowableArray) {
  // The array must behave the same without a storage context and with one.
  for (kvstg_context* where : {static_cast<kvstg_context*>(nullptr), storage_}) {
    ob_ptrarray a;
    // The step is given as 0, and the first growth then allocates 15 elements.
    ob_ptrarray_init(&a, sizeof(std::uint64_t), 0, where);
    auto* first = static_cast<std::uint64_t*>(ob_ptrarray_grow(&a, 0));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(a.allocated, 15u);
    EXPECT_EQ(a.used, 1u);
    *first = 42;
    EXPECT_EQ(ob_ptrarray_grow(&a, 0), first) << "an index below the count is not grown";

    // Index 31 needs 32 elements. Two steps of 15 give 30, which is too few, so the array grows to
    // three steps, 45. The used count becomes index + 1, which is 32.
    auto* far = static_cast<std::uint64_t*>(ob_ptrarray_grow(&a, 31));
    ASSERT_NE(far, nullptr);
    EXPECT_EQ(a.allocated, 45u) << "grown by whole steps past the index";
    EXPECT_EQ(a.used, 32u);
    // The pointer is read again because growth may have moved the block, and first may no longer
    // point into it.
    auto* data = static_cast<std::uint64_t*>(a.data);
    EXPECT_EQ(data[0], 42u);
    for (int i = 1; i < 45; ++i) ASSERT_EQ(data[i], 0u) << "new elements are zero";

    // This index needs 2^31 elements of 8 bytes, or 2^34 bytes, which does not fit in 32 bits. The
    // failed call leaves the existing block and its count as they were.
    EXPECT_EQ(ob_ptrarray_grow(&a, 0x7FFFFFFFu), nullptr) << "a size past 32 bits fails instead of wrapping";
    EXPECT_EQ(a.allocated, 45u);
    ob_ptrarray_free(&a);
    EXPECT_EQ(a.data, nullptr);
  }
}

TEST_F(Context, GuidsAreRandomOrZero) {
  kvp::GUID a{}, b{};
  EXPECT_EQ(ob_new_guid(&a), 0);
  EXPECT_EQ(ob_new_guid(&b), 0);
  EXPECT_FALSE(a == b);

  seams_.random_bytes = [](void*, std::size_t) { return false; };
  kvp::GUID z{};
  // Filled with a nonzero pattern so that the zero result proves the failing call wrote the whole
  // GUID.
  std::memset(&z, 0xAB, sizeof z);
  EXPECT_EQ(ob_new_guid(&z), OB_E_FAIL);
  EXPECT_TRUE(z == kvp::GUID{});
  // A queue made now has the zero id as its first call id.
  ob_this* c = make();
  kvp::GUID id{};
  std::memset(&id, 1, sizeof id);
  ob_queue_new_request_id(c, &id);
  EXPECT_TRUE(id == kvp::GUID{});
  ob_mgr_terminate(c);
}

}  // namespace
