/*
 * Runs the group loader against real library files: a test writes small libraries, gives a session
 * a library list, loads groups by name or id and then checks the session's table, the loader's
 * references and the result codes. Sessions with matching lists share one loader, and with it
 * group ids and group data, while each session keeps its own group table. The global count of
 * group reads shows whether a call went to the library or was answered from memory, so tests take
 * it just before the step they measure. The list has to be set before groups are declared or
 * loaded from it.
 */
#include "vm/objmgr/obloader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "vm/objmgr/ob_corpus_testing.h"
#include "vm/objmgr/ob_records_testing.h"
#include "vm/objmgr/obgroupio.h"
#include "vm/objmgr/obseams.h"
#include "vm/objmgr/obtypes.h"
#include "vm/objmgr/obvalue.h"

namespace {

using kvbuild::Bytes;

// Fixture for the loader tests. The main session c_, the storage and the seams come from the base
// fixture; sessions made through session() share that storage and are kept in others_, so that
// TearDown can end them before the base is torn down.
class Loader : public obtest::RecordTest {
 protected:
  static constexpr const char16_t* kOther = u"Q:\\other.kvd";
  void SetUp() override {
    // The base runs first, since the assignments below replace entries in the seams it provides;
    // installing them comes last, once the real functions are in place.
    obtest::RecordTest::SetUp();
    // The real group table and loader behind the recording seams.
    seams_.release_group_loader = kvvm::ob::loader_release;
    seams_.free_group_table = kvvm::ob::loader_free_table;
    seams_.grow_group_table = kvvm::ob::loader_grow_table;
    seams_.close_liblist = kvvm::ob::loader_close_liblist;
    // Freeing a library list does nothing under this fixture; closing one goes through the real
    // loader function above.
    seams_.free_liblist = [](ob_this*) {};
    kvvm::ob::install_seams(&seams_);
  }
  void TearDown() override {
    // A test that ends one of these sessions itself must also take it out of others_, or it would
    // be terminated twice.
    for (ob_this* s : others_) ob_mgr_terminate(s);
    obtest::RecordTest::TearDown();
  }
  ob_this* session(std::initializer_list<const char16_t*> libs) {
    // The new session has no parent and a library list of its own; whether it shares c_'s loader
    // depends on the list passed in.
    ob_this* s = ob_mgr_init(nullptr, storage_);
    others_.push_back(s);
    std::vector<const char16_t*> names(libs);
    ob_set_liblist(s, names.data(), static_cast<std::uint32_t>(names.size()), 0);
    return s;
  }
  void set_list(ob_this* s, std::initializer_list<const char16_t*> libs) {
    std::vector<const char16_t*> names(libs);
    ob_set_liblist(s, names.data(), static_cast<std::uint32_t>(names.size()), 0);
  }
  // A library of user objects u0 ... u(n-1).
  void library_of(const char16_t* path, int n, int kindOneAt = -1, const std::string& prefix = "u") {
    // The default kindOneAt of -1 matches no index, so all groups keep the model's flags. A fatal
    // assertion in here returns from this helper alone; the calling test carries on.
    std::string error;
    auto w = kvbuild::LibraryWriter::open(path, &error);
    ASSERT_TRUE(w) << error;
    for (int i = 0; i < n; ++i) {
      kvbuild::Group g = obtest::one_class_model();
      const std::string name = prefix + std::to_string(i);
      g.name = std::u16string(name.begin(), name.end());
      // The class takes the group's name, so that a test can look up class u0 in group u0.
      g.classes[0].name = g.name;
      // The kind sits in the flags from bit 2 up, so 1 << 2 makes this a kind-1 group.
      if (i == kindOneAt) g.flags = 1 << 2;
      std::string e;
      auto b = kvbuild::build_group(g, {}, &e);
      ASSERT_TRUE(b) << e;
      ASSERT_EQ(w->write_group(*b), 0);
    }
  }
  // Reads the table pointer anew at each call, so a table that has grown is picked up. There is no
  // range check: id must be below the session's groupTableSize.
  OB_GROUP_ENTRY& entry(ob_this* s, std::uint16_t id) { return static_cast<OB_GROUP_ENTRY*>(s->groupTable)[id]; }
  std::vector<ob_this*> others_;
};

TEST_F(Loader, TheFastPathAndTheLoadStates) {
  // Groups u0 to u2, with u2 as the kind-1 group used further down.
  library_of(kLibrary, 3, 2);
  set_list(c_, {kLibrary});
  const std::uint32_t reads = kvvm::ob::group_reads();
  const std::uint16_t id = ob_group_declare(c_, kLibrary, u"u0", 0x4080);
  ASSERT_NE(id, 0xFFFF);
  // Declaring a group that exists in the library already reads it, which is the one read counted
  // here; the searches after it add none.
  EXPECT_EQ(kvvm::ob::group_reads(), reads + 1);
  OB_GROUP_DATA* g = ob_group_data(c_, id);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(ob_group_data_srch(c_, id), g) << "state 3: no loader";
  EXPECT_EQ(kvvm::ob::group_reads(), reads + 1);

  // Global symbols only (mode 8): the next search reads the whole group.
  c_->mode = 8;
  const std::uint16_t partial = ob_group_declare(c_, kLibrary, u"u1", 0x4080);
  ASSERT_NE(partial, 0xFFFF);
  EXPECT_EQ(entry(c_, partial).ref->loadState, 1u);
  // The mode goes back before the search, so the read that completes the partial group is not
  // itself limited to global symbols.
  c_->mode = 5;
  OB_GROUP_DATA* full = ob_group_data(c_, partial);
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(full->fullyLoaded, 1u);
  EXPECT_EQ(entry(c_, partial).ref->loadState, 3u);

  // A kind-1 group (state 2): the inline test takes it, a direct call reads it again.
  c_->mode = 3;
  const std::uint16_t one = ob_group_declare(c_, kLibrary, u"u2", 0x4080);
  ASSERT_NE(one, 0xFFFF);
  EXPECT_EQ(entry(c_, one).ref->loadState, 2u);
  // Counted after the declaration, so the next checks see just the searches: none for
  // ob_group_data, one for the direct call.
  const std::uint32_t before = kvvm::ob::group_reads();
  EXPECT_NE(ob_group_data(c_, one), nullptr);
  EXPECT_EQ(kvvm::ob::group_reads(), before);
  EXPECT_NE(ob_group_data_srch(c_, one), nullptr);
  EXPECT_EQ(kvvm::ob::group_reads(), before + 1);
  c_->mode = 5;

  // A group of a library off the list adds an implicit record.
  library_of(kOther, 1);
  // The last argument of 1 allows a library that is not on the list to be added; the other tests
  // pass 0 for libraries the loader knows.
  OB_GROUP_DATA* off = ob_loader_load_group(c_, kOther, u"u0.udo", OB_LOCK_UNLOCKED, 1);
  ASSERT_NE(off, nullptr);
  EXPECT_EQ(entry(c_, off->groupId).library->kind, OB_LIB_IMPLICIT);
  std::uint32_t count = 0;
  char16_t** names = ob_get_liblist(c_, &count);
  ASSERT_EQ(count, 1u) << "neither the pseudo-library nor implicit records";
  EXPECT_EQ(std::u16string(names[0]), kLibrary);
  // The caller owns the returned array and gives it back in one call, after the names have been
  // compared.
  ob_free_memory(c_, names);
}

TEST_F(Loader, SessionsOfOneListShareTheLoader) {
  // Thirteen groups are more than one table step of 10, so the other session's table has to reach
  // past its first step in a single search.
  library_of(kLibrary, 13);
  library_of(kOther, 1);
  set_list(c_, {kLibrary, kOther});
  ob_this* twin = session({u"q:\\T.KVD", u"Q:\\OTHER.kvd"});
  ob_this* swapped = session({kOther, kLibrary});
  EXPECT_EQ(kvvm::ob::session_loader(twin), kvvm::ob::session_loader(c_)) << "lists that differ only in case";
  EXPECT_NE(kvvm::ob::session_loader(swapped), kvvm::ob::session_loader(c_)) << "another order";

  std::vector<std::uint16_t> ids;
  for (int i = 0; i < 13; ++i) {
    const std::string n = "u" + std::to_string(i);
    ids.push_back(ob_group_declare(c_, kLibrary, std::u16string(n.begin(), n.end()).c_str(), 0x4080));
  }
  const std::uint16_t last = ids.back();
  const std::uint32_t reads = kvvm::ob::group_reads();
  // Declaring through c_ leaves the twin's table empty; the twin gets a table on its first search
  // for an id the loader knows.
  EXPECT_EQ(twin->groupTableSize, 0u);
  OB_GROUP_DATA* shared = ob_group_data(twin, last);
  EXPECT_EQ(shared, ob_group_data(c_, last)) << "one group data for both";
  EXPECT_EQ(kvvm::ob::group_reads(), reads) << "read once for the loader";
  // The first table holds at least one step, or as many entries as the id needs: a last id of 12
  // gives 13 entries, a last id of 4 would give 10.
  EXPECT_EQ(twin->groupTableSize, std::max<std::uint32_t>(last + 1u, 10u));
  EXPECT_EQ(ob_group_declare(twin, kLibrary, u"u3", 0x4080), ids[3]) << "the same ids";

  // Takes the group out of c_ alone. The twin still refers to the shared data, so the data must
  // stay loaded.
  ob_remove_group_entry(c_, static_cast<OB_GROUP_ENTRY*>(c_->groupTable), last);
  ASSERT_NE(ob_group_data(twin, last), nullptr) << "kept for the other session";
  EXPECT_EQ(ob_group_data(twin, last)->fullyLoaded, 1u);

  // A known id just beyond the other session's table grows it by a whole step.
  const std::uint32_t size = twin->groupTableSize;
  const std::uint16_t next = ob_group_declare(c_, kOther, u"u0", 0x4080);
  ASSERT_NE(next, 0xFFFF);
  ASSERT_GE(next, size);
  // The bound keeps the two growth rules apart. With a size of 13 and an id of 13, a whole step
  // gives 23 and id + 1 would give 14; at next + 1 == size + 10 both would give the same size.
  ASSERT_LT(next + 1u, size + 10u);
  EXPECT_NE(ob_group_data(twin, next), nullptr);
  EXPECT_EQ(twin->groupTableSize, size + 10u) << "count + step, not id + 1";
}

TEST_F(Loader, TwoThreadsLoadingOneGroupReadItOnce) {
  library_of(kLibrary, 1);
  set_list(c_, {kLibrary});
  // Each thread works through its own session. What they share is the loader, because the lists
  // are equal, so the single read has to be ensured there.
  ob_this* twin = session({kLibrary});
  const std::uint32_t reads = kvvm::ob::group_reads();
  // Each thread writes its own slot, and the slots are read after both joins, so the array needs
  // no lock.
  OB_GROUP_DATA* got[2] = {};
  std::thread a([&] { got[0] = ob_loader_load_group(c_, kLibrary, u"u0.udo", OB_LOCK_UNLOCKED, 0); });
  std::thread b([&] { got[1] = ob_loader_load_group(twin, kLibrary, u"u0.udo", OB_LOCK_UNLOCKED, 0); });
  a.join();
  b.join();
  EXPECT_EQ(kvvm::ob::group_reads(), reads + 1);
  EXPECT_NE(got[0], nullptr);
  EXPECT_EQ(got[0], got[1]);
}

// A session binding a loaded group (the library object's lock, then the
// session tree's) races a child session of the same tree ending (the tree's
// lock, then the library object's): one lock order, so neither waits forever.
TEST_F(Loader, BindingAndAChildsEndRaceWithoutDeadlock) {
  library_of(kLibrary, 1);
  set_list(c_, {kLibrary});
  // Loaded once up front, so that the threads start with a group that is already in memory.
  ASSERT_NE(ob_loader_load_group(c_, kLibrary, u"u0.udo", OB_LOCK_UNLOCKED, 0), nullptr);
  constexpr int kRounds = 300;
  std::atomic<int> bound{0}, ended{0};
  std::thread binder([&] {
    for (int i = 0; i < kRounds; ++i) {
      OB_GROUP_DATA* g = ob_loader_load_group(c_, kLibrary, u"u0.udo", OB_LOCK_UNLOCKED, 0);
      // A failed load is not counted, so it shows up as bound falling short of kRounds after the
      // join.
      if (!g) continue;
      ++bound;
      // Removing the entry makes the next round bind the group to the session again; with the
      // entry left in place, later rounds would not repeat the step that is being raced.
      ob_remove_group_entry(c_, static_cast<OB_GROUP_ENTRY*>(c_->groupTable), g->groupId);
    }
  });
  std::thread ender([&] {
    for (int i = 0; i < kRounds; ++i) {
      // The child gets a storage context of its own for the round. The session is terminated
      // before that context ends, as it was created on it.
      kvstg_context* own = kvstg_begin(0);
      ob_this* child = ob_mgr_init(nullptr, own);
      // Set before the list and the load, so that both already run with the child in c_'s tree.
      // The child is not put in others_; the loop ends it.
      child->parent = c_;
      set_list(child, {kLibrary});
      if (ob_loader_load_group(child, kLibrary, u"u0.udo", OB_LOCK_UNLOCKED, 0)) ++ended;
      ob_mgr_terminate(child);
      kvstg_end(own);
    }
  });
  // A deadlock ends the suite through the fixture's watchdog.
  binder.join();
  ender.join();
  // Both counts must be complete: finishing without a deadlock is not enough if loads failed on
  // the way.
  EXPECT_EQ(bound.load(), kRounds);
  EXPECT_EQ(ended.load(), kRounds);
  ASSERT_NE(ob_loader_load_group(c_, kLibrary, u"u0.udo", OB_LOCK_UNLOCKED, 0), nullptr) << "the group stays loadable";
}

TEST_F(Loader, MissingAndOldGroups) {
  library_of(kLibrary, 1);
  set_list(c_, {kLibrary});
  // The library has no entry of this name, and the declaration still succeeds by making an empty
  // group in memory, with search result 0.
  const std::uint16_t made = ob_group_declare(c_, kLibrary, u"fresh", 0x4078);
  ASSERT_NE(made, 0xFFFF);
  EXPECT_EQ(c_->groupSearchResult, 0u);
  OB_GROUP_DATA* g = ob_group_data(c_, made);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->version, 0x00030145u);
  EXPECT_EQ(std::u16string(ob_get_group_name(c_, made)), u"fresh");

  // A reference, unlike a declaration, does not make a missing group: it returns 0xFFFF, the value
  // for no id, and leaves 6 as the search result.
  EXPECT_EQ(ob_group_reference(c_, kLibrary, u"none", 0x4078), 0xFFFF);
  EXPECT_EQ(c_->groupSearchResult, 6u);
  const std::uint16_t next = ob_group_declare(c_, kLibrary, u"after", 0x4078);
  EXPECT_EQ(next, made + 1) << "the id of the missing group was given back";

  Bytes old = obtest::built(obtest::one_class_model());
  // Without its format marker the entry is found but refused, which gives result 14 rather than
  // the 6 of a missing name.
  kvbuild::clear_format_marker(old);
  put_entry(u"old.udo", old);
  const std::uint32_t reads = kvvm::ob::group_reads();
  EXPECT_EQ(ob_loader_load_group(c_, kLibrary, u"old.udo", OB_LOCK_UNLOCKED, 0), nullptr);
  EXPECT_EQ(c_->groupSearchResult, 14u);
  const std::uint16_t known = ob_find_group_id(c_, kLibrary, u"old.udo");
  ASSERT_NE(known, 0xFFFF) << "known, not loaded";
  // The failed load leaves an entry with an id but no reference, so code that has a valid id must
  // still expect null data.
  EXPECT_EQ(entry(c_, known).ref, nullptr);
  EXPECT_EQ(ob_group_data(c_, known), nullptr);
  // One read from the failed load and one from the search by id just above: the failure is not
  // remembered.
  EXPECT_EQ(kvvm::ob::group_reads(), reads + 2) << "read again next time";
  EXPECT_EQ(ob_load_group_source(c_, known), 0) << "a group that cannot be loaded reads no source";
  EXPECT_EQ(c_->groupSearchResult, 14u);
  // The group made in memory counts as loaded, so the call succeeds even though the library holds
  // no entry for it.
  EXPECT_EQ(ob_load_group_source(c_, made), 1);
  EXPECT_EQ(ob_load_group_source(c_, 0xFFFF), 0);
}

TEST_F(Loader, LibraryLists) {
  library_of(kLibrary, 2);
  library_of(kOther, 1);
  set_list(c_, {kLibrary, kOther});
  const std::uint16_t a = ob_group_declare(c_, kLibrary, u"u0", 0x4080);
  const std::uint16_t b = ob_group_declare(c_, kOther, u"u0", 0x4080);
  GroupLoader* first = kvvm::ob::session_loader(c_);
  OB_GROUP_DATA* ga = ob_group_data(c_, a);

  // Setting an equal list again still builds a new loader, so loader pointers do not survive the
  // call, while group ids and data do.
  set_list(c_, {kLibrary, kOther});
  EXPECT_NE(kvvm::ob::session_loader(c_), first) << "a new loader";
  EXPECT_EQ(ob_group_data(c_, a), ga) << "the group kept under its id";
  EXPECT_EQ(ob_find_group_id(c_, kOther, u"u0.udo"), b);

  const char16_t* without[] = {kLibrary};
  // Set by hand to stand for live instances. Validation only answers whether the new list is
  // acceptable; the entry of the other library is still there afterwards, until the list is really
  // set.
  entry(c_, b).instancesPresent = 1;
  EXPECT_EQ(ob_validate_liblist(c_, without, 1), -2) << "a dropped library still has instances";
  entry(c_, b).instancesPresent = 0;
  EXPECT_EQ(ob_validate_liblist(c_, without, 1), 1);
  set_list(c_, {kLibrary});
  EXPECT_EQ(ob_find_group_id(c_, kOther, u"u0.udo"), 0xFFFF) << "dropped with its library";
  EXPECT_NE(ob_group_data(c_, a), nullptr);

  // The suffix is added without looking for one that is there already, so app.apl becomes
  // app.apl.apl. Callers pass the bare name.
  EXPECT_EQ(std::u16string(ob_set_default_appl(c_, kLibrary, u"app.apl")), u"app.apl.apl");
}

// The type definitions opened from a library that the next list leaves out:
// the session moves to another loader and the group goes with it, under its
// id, until the session ends.
TEST_F(Loader, TheTypeDefinitionsOutliveAListWithoutTheirLibrary) {
  // Two shapes of first list are tried: the types library alone, and the types library followed by
  // one that stays. In both, the next list leaves the types library out.
  static constexpr const char16_t* kTypes = u"Q:\\types.kvd";
  {
    std::string error;
    auto w = kvbuild::LibraryWriter::open(kTypes, &error);
    ASSERT_TRUE(w) << error;
    auto b = kvbuild::build_group(kvbuild::system_type_group(), {}, &error);
    ASSERT_TRUE(b) << error;
    ASSERT_EQ(w->write_group(*b), 0);
  }
  library_of(kLibrary, 1);
  library_of(kOther, 1);
  const std::vector<std::vector<const char16_t*>> firstLists = {{kTypes}, {kTypes, kLibrary}};
  for (const auto& firstList : firstLists) {
    SCOPED_TRACE(firstList.size());
    ob_this* s = ob_mgr_init(nullptr, storage_);
    // Called directly, because the set_list helper takes an initializer_list and these names come
    // from a vector.
    ob_set_liblist(s, firstList.data(), static_cast<std::uint32_t>(firstList.size()), 0);
    ASSERT_EQ(ob_open_typedef_group(s, kTypes, u"_typedef.grp", 0), 1);
    auto* types = static_cast<OB_GROUP_DATA*>(s->systemGroup);
    const std::uint16_t id = s->systemGroupId;
    GroupLoader* first = kvvm::ob::session_loader(s);

    // From here on the list no longer names the types library, so the group can be reached only if
    // the move to the new loader carried it along.
    set_list(s, {kLibrary});
    ASSERT_NE(kvvm::ob::session_loader(s), first);
    EXPECT_EQ(s->systemGroupId, id);
    EXPECT_EQ(ob_group_data(s, id), types) << "the same group, through the session's loader";
    // An ordinary load must still work beside the carried group, without disturbing the id that
    // group holds.
    EXPECT_NE(ob_loader_load_group(s, kLibrary, u"u0.udo", OB_LOCK_UNLOCKED, 0), nullptr);
    set_list(s, {kLibrary, kOther});
    EXPECT_EQ(ob_group_data(s, id), types) << "and on the list after";
    // Ended inside the loop, so the second list starts with a fresh session; it was never added to
    // others_.
    ob_mgr_terminate(s);
  }
}

TEST_F(Loader, AnImplicitLibraryWithALockedGroupStays) {
  library_of(kLibrary, 1);
  library_of(kOther, 2);
  set_list(c_, {kLibrary});
  // Both groups come from a library off the list and differ in their lock state; the locked one is
  // what should keep the implicit record alive.
  OB_GROUP_DATA* locked = ob_loader_load_group(c_, kOther, u"u0.udo", OB_LOCK_LOCKED, 1);
  OB_GROUP_DATA* loose = ob_loader_load_group(c_, kOther, u"u1.udo", OB_LOCK_UNLOCKED, 1);
  ASSERT_NE(locked, nullptr);
  ASSERT_NE(loose, nullptr);
  const std::uint16_t id = locked->groupId;
  OB_LIBREC* record = ob_find_librec(c_, kOther, static_cast<shlist*>(c_->libraryList));
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->kind, OB_LIB_IMPLICIT);

  set_list(c_, {kLibrary});
  // Looked up again, since setting the list may have replaced the records and the earlier pointer
  // must not be used.
  record = ob_find_librec(c_, kOther, static_cast<shlist*>(c_->libraryList));
  ASSERT_NE(record, nullptr) << "kept for its locked group";
  EXPECT_EQ(record->kind, OB_LIB_IMPLICIT);
  EXPECT_EQ(ob_group_data(c_, id), locked);
  // The new loader knows the library: a group of it loads without adding it.
  EXPECT_NE(ob_loader_load_group(c_, kOther, u"u1.udo", OB_LOCK_UNLOCKED, 0), nullptr);
  std::uint32_t count = 0;
  char16_t** names = ob_get_liblist(c_, &count);
  EXPECT_EQ(count, 1u) << "implicit libraries are not listed";
  ob_free_memory(c_, names);
}

TEST_F(Loader, MovingRestoringAndWorkingGroups) {
  library_of(kLibrary, 2);
  // A count of 0 writes no groups, so kOther holds no u0 that could clash with the one moved
  // there.
  library_of(kOther, 0);
  set_list(c_, {kLibrary, kOther});
  const std::uint16_t id = ob_group_declare(c_, kLibrary, u"u0", 0x4080);
  ASSERT_NE(id, 0xFFFF);
  // The move changes the library of the entry and keeps its id, so ids held elsewhere stay valid.
  EXPECT_EQ(ob_move_group(c_, id, kOther), 1);
  EXPECT_EQ(std::u16string(ob_get_group_lib(c_, id)), kOther);
  EXPECT_EQ(ob_find_group_id(c_, kOther, u"u0.udo"), id);
  // The result is 1 here as well, although nothing moves; the library of the group has to be asked
  // for to learn whether the move took place.
  EXPECT_EQ(ob_move_group(c_, id, u"Q:\\offlist.kvd"), 1);
  EXPECT_EQ(std::u16string(ob_get_group_lib(c_, id)), kOther) << "not on the list: nothing changes";

  const std::uint16_t w = ob_group_declare(c_, kLibrary, u"u1", 0x4080);
  OB_GROUP_DATA* held = ob_group_data(c_, w);
  // Saving takes the data out of the entry and parks it in workingGroup, which leaves the entry
  // without a reference until something restores or reloads it.
  ob_save_working_group(c_, w);
  EXPECT_EQ(c_->workingGroup, held);
  EXPECT_EQ(entry(c_, w).ref, nullptr);
  const std::uint32_t reads = kvvm::ob::group_reads();
  ob_restore_working_group(c_);
  EXPECT_EQ(c_->workingGroup, nullptr);
  EXPECT_EQ(ob_group_data(c_, w), held) << "the working group back in place of a fresh read";
  // One read is still made between the restore and the search, yet the search returns the parked
  // data and not the copy just read.
  EXPECT_EQ(kvvm::ob::group_reads(), reads + 1);

  // This drops the loaded data, so changes in memory are lost and the next search takes the group
  // from the library.
  ob_restore_group(c_, w);
  EXPECT_EQ(entry(c_, w).ref, nullptr);
  EXPECT_NE(ob_group_data(c_, w), nullptr) << "read again on the next use";
  ob_save_working_group(c_, w);
  // Deleting clears the parked group instead of putting it back in its entry.
  ob_delete_working_group(c_);
  EXPECT_EQ(c_->workingGroup, nullptr);
}

TEST_F(Loader, PresetAndDroppedGroups) {
  static constexpr const char16_t* kVm = u"Q:\\vm.kvd";
  library_of(kLibrary, 4);
  library_of(kVm, 1, -1, "_s");
  // The third argument names the library that serves as the pseudo-library, where system names
  // such as _s0 are looked for.
  ob_this* s = ob_mgr_init_ex(nullptr, storage_, kVm);
  others_.push_back(s);
  set_list(s, {kLibrary});
  // Names follow each other with a zero between them, and the literal's own terminator ends the
  // last. The count is passed separately, and the position in the list becomes the id: u1 is 0,
  // _s0 is 1, u0 is 2.
  static constexpr char16_t kNames[] = u"u1.udo\0_s0.udo\0u0.udo";
  ASSERT_EQ(ob_loader_preset_groups(s, kNames, 3), 0);
  // A preset table is exactly as long as the list; the step of 10 matters when it grows later.
  ASSERT_EQ(s->groupTableSize, 3u);
  EXPECT_EQ(s->groupTableStep, 10u);
  for (std::uint16_t id = 0; id < 3; ++id) EXPECT_EQ(entry(s, id).lockState, OB_LOCK_UNLOCKED);
  EXPECT_EQ(entry(s, 0).library, nullptr) << "found on first load";
  ASSERT_NE(entry(s, 1).library, nullptr);
  EXPECT_EQ(std::u16string(entry(s, 1).library->name), kVm) << "a system name: the pseudo-library";

  // Each entry loads under the id the list gave it.
  const std::pair<std::uint16_t, std::u16string> loads[] = {{0, u"u1"}, {1, u"_s0"}, {2, u"u0"}};
  for (const auto& [id, name] : loads) {
    ASSERT_NE(ob_group_data(s, id), nullptr) << id;
    EXPECT_EQ(std::u16string(ob_get_group_name(s, id)), name);
  }
  EXPECT_EQ(std::u16string(ob_get_group_lib(s, 0)), kLibrary);
  // Another session of the loader finds them under the same ids.
  ob_this* twin = ob_mgr_init_ex(nullptr, storage_, kVm);
  others_.push_back(twin);
  set_list(twin, {kLibrary});
  // The answer is 2, the position of u0 in the preset list, although this session never saw that
  // list.
  EXPECT_EQ(ob_group_declare(twin, kLibrary, u"u0", 0x4080), 2);
  ob_mgr_terminate(twin);
  // Taken out because it has just been terminated; TearDown would otherwise end it a second time.
  others_.pop_back();

  // Dropping keeps the given id and the locked groups; ids go on after the largest kept.
  entry(s, 2).lockState = OB_LOCK_LOCKED;
  // Keeps id 0 because it is named and id 2 because it is locked, and drops id 1. The next new id
  // is 3: the gap at 1 is not filled.
  ASSERT_EQ(ob_loader_drop_groups(s, 0, 0, 1), 0);
  EXPECT_EQ(entry(s, 1).name, nullptr);
  EXPECT_EQ(ob_find_group_id(s, kVm, u"_s0.udo"), 0xFFFF);
  EXPECT_NE(ob_group_data(s, 0), nullptr);
  EXPECT_NE(ob_group_data(s, 2), nullptr);
  EXPECT_EQ(ob_group_declare(s, kLibrary, u"u3", 0x4080), 3);
  // Without the locked flag everything goes, and ids start again at 0.
  ASSERT_EQ(ob_loader_drop_groups(s, 0, 0xFFFF, 0), 0);
  for (std::uint16_t id = 0; id < 4; ++id) EXPECT_EQ(entry(s, id).ref, nullptr) << id;
  EXPECT_EQ(ob_group_declare(s, kLibrary, u"u2", 0x4080), 0);
}

// A session that still holds a group reads its entry name after another
// session of the loader dropped or preset the groups (the loader's name of
// the group is given back then), and after a rename.
TEST_F(Loader, AHeldGroupKeepsItsEntryNameWhenTheLoaderLetsItGo) {
  library_of(kLibrary, 3);
  set_list(c_, {kLibrary});
  ob_this* twin = session({kLibrary});
  const std::uint16_t id = ob_group_declare(c_, kLibrary, u"u0", 0x4080);
  ASSERT_NE(id, 0xFFFF);
  OB_GROUP_DATA* held = ob_group_data(twin, id);
  ASSERT_EQ(held, ob_group_data(c_, id));
  // Copies the text before freeing it, and turns a null result into an empty string, so a missing
  // name fails the comparison instead of crashing the test.
  const auto qualified = [&](OB_GROUP_DATA* g) {
    char16_t* text = ob_get_qualified_name_with_namespace(twin, g, u"ns");
    std::u16string out = text ? text : u"";
    ob_free_memory(twin, text);
    return out;
  };
  ASSERT_EQ(qualified(held), u"ns::u0.udo");

  // Dropped through c_, while the twin still holds the group. The twin's reference stays but loses
  // its name, so the qualified name has to come from the group's own entryName.
  ASSERT_EQ(ob_loader_drop_groups(c_, 0, 0xFFFF, 0), 0);
  EXPECT_EQ(entry(twin, id).ref->name, nullptr) << "the loader gave its name back";
  EXPECT_EQ(std::u16string(held->entryName), u"u0.udo");
  EXPECT_EQ(qualified(held), u"ns::u0.udo");

  // Preset lists reset the references too; the next group is held through them.
  const std::uint16_t next = ob_group_declare(twin, kLibrary, u"u1", 0x4080);
  ASSERT_NE(next, 0xFFFF);
  OB_GROUP_DATA* second = ob_group_data(twin, next);
  ASSERT_NE(second, nullptr);
  // The same name twice: the preset accepts a repeated name and still returns 0.
  static constexpr char16_t kNames[] = u"u2.udo\0u2.udo";
  ASSERT_EQ(ob_loader_preset_groups(c_, kNames, 2), 0);
  EXPECT_EQ(qualified(second), u"ns::u1.udo");

  // A rename gives the group its new entry name, extension kept.
  const std::uint16_t renamed = ob_group_declare(c_, kLibrary, u"u2", 0x4080);
  ASSERT_NE(renamed, 0xFFFF);
  OB_GROUP_DATA* g = ob_group_data(c_, renamed);
  // The new name is passed without an extension; .udo is carried over from the old entry name, and
  // both the group and the loader's reference must show the result.
  ASSERT_EQ(ob_rename_group(c_, renamed, u"n_new"), 1);
  EXPECT_EQ(std::u16string(g->entryName), u"n_new.udo");
  EXPECT_EQ(std::u16string(entry(c_, renamed).ref->name), u"n_new.udo");
}

TEST_F(Loader, PeekingOpeningAndTouching) {
  library_of(kLibrary, 2);
  set_list(c_, {kLibrary});
  OB_GROUP_DATA* peeked = ob_peek_group_by_name(c_, kLibrary, u"u1.udo");
  ASSERT_NE(peeked, nullptr);
  EXPECT_EQ(peeked->fullyLoaded, 0u) << "global symbols only";
  // Peeking has also registered the group, so it has an id although it is only partly loaded.
  const std::uint16_t id = ob_find_group_id(c_, kLibrary, u"u1.udo");
  ASSERT_NE(id, 0xFFFF);
  OB_GROUP_DATA* full = ob_group_data(c_, id);
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(full->fullyLoaded, 1u) << "read in full on the next search";
  EXPECT_EQ(ob_group_data_by_name(c_, kLibrary, u"u1.udo"), full);
  // The library does contain u0, but this lookup neither reads nor registers anything, so a group
  // not yet known gives null.
  EXPECT_EQ(ob_group_data_by_name(c_, kLibrary, u"u0.udo"), nullptr) << "no entry yet";

  ob_open_group_id(c_, id);
  EXPECT_EQ(c_->currentGroup, full);
  ob_close_group(c_);
  EXPECT_EQ(c_->currentGroup, nullptr);
  // The same stamp goes into the group data and into the session's entry, and is returned to the
  // caller.
  const std::uint32_t now = ob_touch_group(c_, full);
  EXPECT_EQ(full->changeTime, now);
  EXPECT_EQ(entry(c_, id).timeStamp, now);
}

}  // namespace

namespace {

// Adds nothing to Loader; it gives the tests on deleting, copying, saving and dropping groups a
// suite name of their own with the same setup.
class Lifecycle : public Loader {};

TEST_F(Lifecycle, DeleteRenameSaveAndReplace) {
  library_of(kLibrary, 3);
  library_of(kOther, 0);
  set_list(c_, {kLibrary, kOther});
  const std::uint16_t a = ob_group_declare(c_, kLibrary, u"u0", 0x4080);
  const std::uint16_t b = ob_group_declare(c_, kLibrary, u"u1", 0x4080);
  const std::uint16_t d = ob_group_declare(c_, kLibrary, u"u2", 0x4080);
  ASSERT_NE(a, 0xFFFF);
  ASSERT_NE(b, 0xFFFF);
  ASSERT_NE(d, 0xFFFF);

  // A group made in memory only is found by a reference without library.
  const std::uint16_t fresh = ob_group_declare(c_, kLibrary, u"fresh", 0x4078);
  EXPECT_EQ(ob_group_reference(c_, nullptr, u"fresh", 0x4078), fresh);

  // Renaming onto another group's name takes that group's entry away.
  EXPECT_EQ(ob_rename_group(c_, a, u"u1"), 1);
  EXPECT_EQ(ob_find_group_id(c_, kLibrary, u"u1.udo"), a);
  EXPECT_EQ(std::u16string(ob_get_group_name(c_, a)), u"u1");

  // Deleting the entries keeps the loaded group usable.
  ob_delete_group(c_, d);
  EXPECT_FALSE(kvbuild::read_library_entry(kLibrary, u"u2.udo").has_value());
  // The library entry is gone, so the data must come from memory; a reload from the library would
  // find nothing.
  EXPECT_NE(ob_group_data(c_, d), nullptr);

  // Saving into another library registers the group there first.
  OB_GROUP_DATA* g = ob_group_data(c_, fresh);
  EXPECT_EQ(ob_group_save(c_, fresh, kOther, nullptr), 1);
  // Lookups take the full entry name. A group declared with 0x4078 is stored with .fun, while
  // those declared with 0x4080 have .udo.
  const std::uint16_t moved = ob_find_group_id(c_, kOther, u"fresh.fun");
  ASSERT_NE(moved, 0xFFFF);
  EXPECT_EQ(ob_group_data(c_, moved), g);
  EXPECT_TRUE(kvbuild::read_library_entry(kOther, u"fresh.fun").has_value());

  // A replaced group: both sessions see the new data; the old goes later.
  ob_this* twin = session({kLibrary, kOther});
  // The twin has to hold the old data before the swap; otherwise it would simply pick up the new
  // data on its first search and prove nothing.
  ASSERT_NE(ob_group_data(twin, d), nullptr);
  OB_GROUP_DATA* replacement = ob_create_group_structure(c_, u"u2");
  ob_replace_group(c_, d, replacement);
  EXPECT_EQ(ob_group_data(c_, d), replacement);
  EXPECT_EQ(ob_group_data(twin, d), replacement);
}

TEST_F(Lifecycle, CopiesAndInstanceLists) {
  library_of(kLibrary, 1);
  library_of(kOther, 0);
  set_list(c_, {kLibrary, kOther});
  const std::uint16_t a = ob_group_declare(c_, kLibrary, u"u0", 0x4080);
  ASSERT_NE(a, 0xFFFF);
  OB_GROUP_DATA* old = ob_group_data(c_, a);
  // Changed in memory only, so finding kind 3 in the copy shows that it is made from the loaded
  // group and not from the library entry.
  old->flags = static_cast<std::uint16_t>(old->flags | (3 << 2));

  const std::uint16_t copy = ob_copy_group(c_, a, u"twin", kOther);
  ASSERT_NE(copy, 0xFFFF);
  EXPECT_NE(copy, a);
  EXPECT_EQ(ob_find_group_id(c_, kOther, u"twin.udo"), copy) << "the old entry's suffix";
  OB_GROUP_DATA* g = ob_group_data(c_, copy);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(std::u16string(ob_get_group_name(c_, copy)), u"twin");
  EXPECT_EQ(ob_group_kind(g->flags), 3);
  EXPECT_EQ(g->version, old->version);
  EXPECT_NE(ob_type_reference(c_, g, u"u0"), OB_NO_CLASS) << "the class declared in the copy";
  EXPECT_EQ(entry(c_, copy).lockState, OB_LOCK_UNLOCKED);
  EXPECT_EQ(entry(c_, copy).ref->loadState, 3u);
  EXPECT_EQ(c_->currentGroup, nullptr);
  EXPECT_EQ(ob_copy_group(c_, 0xFFFF, u"x", kOther), 0xFFFF);

  // Instance lists: nothing until instances are present; free-chain links are skipped.
  EXPECT_EQ(ob_get_group_instlist_as_shlist(c_, a), nullptr);
  EXPECT_EQ(ob_get_group_instlist_as_shlist(c_, 0xFFFF), nullptr);
  int one = 0, two = 0;
  sh_grwblk* slots = entry(c_, a).instanceSlots;
  ASSERT_NE(slots, nullptr);
  // Slot 1 stays null and slot 2 is overwritten below with the address of slot 1, a pointer into
  // the block itself. Such a link and the null are both passed over, which leaves &one and &two.
  void* values[] = {&one, nullptr, nullptr, &two};
  for (void* v : values) sh_add_to_grwblk(c_->storage, slots, &v, c_->groupPool);
  void* link = static_cast<std::uint8_t*>(slots->data) + sizeof(void*);
  std::memcpy(static_cast<std::uint8_t*>(slots->data) + 2 * sizeof(void*), &link, sizeof link);
  // The flag decides whether the slots are looked at; without it the call would still return null,
  // as it did above with no instances present.
  entry(c_, a).instancesPresent = 1;
  shlist* list = ob_get_group_instlist_as_shlist(c_, a);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(shlist_get_count(list), 2);
  EXPECT_EQ(shlist_get_first(list), &one);
  EXPECT_EQ(shlist_get_next(list), &two);
  // The list belongs to the caller and goes back through its own delete function.
  ob_delete_instlist_shlist(c_, list);
}

}  // namespace

TEST_F(Lifecycle, ApplicationWindowFlagCopiesByNameAndDroppedLists) {
  library_of(kLibrary, 2);
  library_of(kOther, 0);
  set_list(c_, {kLibrary, kOther});
  EXPECT_EQ(ob_load_appl_group(c_), 0) << "no default application";
  ob_set_default_appl(c_, kLibrary, u"missing");
  EXPECT_EQ(ob_load_appl_group(c_), 0);

  // Copying by name touches the library files only.
  EXPECT_EQ(ob_copy_group_with_name(c_, u"u0.udo", kLibrary, kOther), 0) << "no source entry went with it";
  EXPECT_TRUE(kvbuild::read_library_entry(kOther, u"u0.udo").has_value());
  EXPECT_TRUE(kvbuild::read_library_entry(kLibrary, u"u0.udo").has_value());
  EXPECT_EQ(ob_find_group_id(c_, kOther, u"u0.udo"), 0xFFFF);
  // The move by name also works on the files, but takes the source entry away.
  ob_move_group_with_name(c_, u"u1.udo", kLibrary, kOther);
  EXPECT_FALSE(kvbuild::read_library_entry(kLibrary, u"u1.udo").has_value());

  // A window's flag bit 1 follows the window flag of its save.
  const std::uint16_t w = ob_group_declare(c_, kLibrary, u"w_one", 0x4085);
  ASSERT_NE(w, 0xFFFF);
  OB_GROUP_DATA* g = ob_group_data(c_, w);
  ASSERT_NE(g, nullptr);
  // Set by hand, so that the save treats the group as a window whatever type the declaration left
  // in it.
  g->objectType = 0x4085;
  EXPECT_EQ(ob_group_save_win(c_, w, kLibrary, nullptr, 1), 1);
  EXPECT_EQ(g->flags & 2, 2);
  EXPECT_EQ(ob_group_save_win(c_, w, kLibrary, nullptr, 0), 1);
  EXPECT_EQ(g->flags & 2, 0);

  // The typedef group is closed like any current group.
  ob_open_group_id(c_, w);
  EXPECT_EQ(c_->currentGroup, g);
  ob_close_typedef_group(c_);
  EXPECT_NE(c_->currentGroup, g);

  // Dropping the list takes its groups out of the session.
  const std::uint16_t u0 = ob_group_declare(c_, kLibrary, u"u0", 0x4080);
  ASSERT_NE(ob_group_data(c_, u0), nullptr);
  // The table itself stays, so the entry can still be inspected: its reference and its name are
  // both cleared.
  ob_drop_liblist(c_, static_cast<shlist*>(c_->libraryList), static_cast<OB_GROUP_ENTRY*>(c_->groupTable));
  EXPECT_EQ(c_->libraryList, nullptr);
  EXPECT_EQ(entry(c_, u0).ref, nullptr);
  EXPECT_EQ(entry(c_, u0).name, nullptr);
}
