// Run-time sessions: the library table, the entry cache and the search
// through the virtual machine's library list (a stand-in library).
#include "base/libsession/libsession.h"

#include "base/install/host.h"
#include "base/libexe/lmidouble.h"
#include "base/libfile/test_support.h"
#include "base/locale/test_settings.h"
#include "platform/dl/dl.h"

namespace kvshared::libfile::testing {
namespace {

// The session context as the library manager sees it through its accessors.
struct TestSession {
  // The runtime library allocates its tables from this storage, so it has to outlive the runtime
  // session.
  kvstg_context* storage;
  // Null while no runtime session is started. LMI_StartRuntimeSession fills this field and
  // LMI_StopRuntimeSession clears it, both through the address that kAccess hands out.
  LmiRuntimeSession* runtime;
};

// The second accessor returns the address of the field, not its value, because starting and
// stopping a session write to it. The last accessor is left null, so session_resource_file returns
// null for these sessions.
const LmiSessionAccess kAccess{
    [](ob_this* s) { return reinterpret_cast<TestSession*>(s)->storage; },
    [](ob_this* s) { return &reinterpret_cast<TestSession*>(s)->runtime; },
    nullptr,
};

// Each test gets three libraries on the test drive, of which a and b are listed and c is not. No
// runtime session is started here, so each test decides when to start one.
class SessionTest : public LibTest {
 protected:
  void SetUp() override {
    LibTest::SetUp();
    lmidouble_reset();
    kvp::dl::set_library_double(u"kvvm", KV_LMI_DOUBLE);
    LMI_SetSessionAccess(&kAccess);
    kvshared::install::reset_process_values();
    kvshared::install::set_executable_path(u"C:\\app\\app.exe");
    // The search mode is kept for the whole process once read. Without this call, a mode read by
    // an earlier test would carry over.
    kvshared::libsession::forget_search_mode();
    sessionStorage = kvstg_begin(0);
    session = TestSession{sessionStorage, nullptr};
    for (const char* lib : {"a", "b", "c"}) {
      const std::u16string path = u"C:\\" + u16(lib) + u".kvd";
      ASSERT_EQ(LMI_CreateLibrary(ctx, path.c_str(), nullptr), 0);
    }
    write("a", "both", "both in a");
    write("b", "both", "both in b");
    write("b", "x", "x in b");
    write("c", "x", "x in c");
    // c holds a second "x" but stays unlisted, so "x in c" can turn up only after a test changes
    // the list.
    set_list({"C:\\a.kvd", "C:\\b.kvd"});
  }
  void TearDown() override {
    // Stopping gives the library list back and frees into sessionStorage, so it must come before
    // both the listsOut check and kvstg_end.
    if (session.runtime) LMI_StopRuntimeSession(s(), 1);
    EXPECT_EQ(lmidouble_state()->listsOut, 0) << "every list handed out was given back";
    kvstg_end(sessionStorage);
    LMI_SetSessionAccess(nullptr);
    kvshared::install::set_executable_path(std::nullopt);
    kvshared::install::reset_process_values();
    kvp::dl::set_library_double(u"kvvm", std::nullopt);
    LibTest::TearDown();
  }

  // The library passes this pointer on without looking inside; the accessors in kAccess cast it
  // back to a TestSession.
  ob_this* s() { return reinterpret_cast<ob_this*>(&session); }

  // Opens a handle of its own, apart from the one the session caches, so to the session this is
  // another writer changing the file.
  void write(const std::string& lib, const std::string& entry, const std::string& content) {
    LmiLibrary* l = open("C:\\" + lib + ".kvd");
    ASSERT_NE(l, nullptr);
    ASSERT_EQ(put(l, entry, bytes_of(content)), 0);
    LMI_CloseLibrary(l);
  }
  void set_list(const std::vector<std::string>& paths) {
    LmiDoubleState* d = lmidouble_state();
    d->pathCount = static_cast<std::int32_t>(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
      const std::u16string p = u16(paths[i]);
      // Clearing the whole slot first ends the path with a null and removes the tail of a longer
      // path set earlier.
      std::fill(std::begin(d->paths[i]), std::end(d->paths[i]), u'\0');
      std::copy(p.begin(), p.end(), d->paths[i]);
    }
  }
  // The content of the entry as found by the search ("" when not found).
  std::string find(const std::string& name, LmiLibrary** found = nullptr) {
    LmiLibrary* lib = LMI_SearchForRuntimeLibrary(s(), ctx, u16(name).c_str(), LMI_MODE_READ, nullptr);
    // With a runtime session the handle stays in the library table after the close below, so tests
    // may still compare it and read its fields.
    if (found) *found = lib;
    if (!lib) return "";
    char buf[64] = {};
    const std::int32_t n = LMI_ReadEntry(lib, buf, sizeof buf);
    LMI_CloseLibrary(lib);
    return std::string(buf, n > 0 ? n : 0);
  }

  kvstg_context* sessionStorage = nullptr;
  TestSession session{};
};

TEST_F(SessionTest, StartAndStopOnlyOnceEach) {
  EXPECT_EQ(LMI_StartRuntimeSession(nullptr, 1), LMI_E_NOSESSION);
  EXPECT_EQ(LMI_StartRuntimeSession(s(), 0), LMI_E_NOSESSION);
  // The session is known here but has no runtime session yet, which gives LMI_E_IO rather than
  // LMI_E_NOSESSION.
  EXPECT_EQ(LMI_StartRuntimeWorkUnit(s(), 1), LMI_E_IO);
  EXPECT_EQ(LMI_StopRuntimeSession(s(), 1), LMI_E_IO);
  ASSERT_EQ(LMI_StartRuntimeSession(s(), 1), 0);
  ASSERT_NE(session.runtime, nullptr);
  EXPECT_EQ(session.runtime->libraryList, nullptr) << "the list is fetched on first use";
  EXPECT_EQ(LMI_StartRuntimeSession(s(), 1), LMI_E_IO);
  EXPECT_EQ(LMI_StartRuntimeWorkUnit(s(), 1), 0);
  EXPECT_EQ(find("x"), "x in b");
  EXPECT_EQ(LMI_StopRuntimeWorkUnit(s(), 1), 0);
  // A zero flag is refused before anything is released, so the stop that follows still finds a
  // running session.
  EXPECT_EQ(LMI_StopRuntimeSession(s(), 0), LMI_E_NOSESSION);
  EXPECT_EQ(LMI_StopRuntimeSession(s(), 1), 0);
  EXPECT_EQ(session.runtime, nullptr);
  // The one list fetched by find("x") was kept by the session and given back once, when it
  // stopped.
  EXPECT_EQ(lmidouble_state()->freeCalls, 1);
  // Without the accessors there is no session to speak of.
  LMI_SetSessionAccess(nullptr);
  EXPECT_EQ(LMI_StartRuntimeSession(s(), 1), LMI_E_NOSESSION);
  LMI_SetSessionAccess(&kAccess);
}

TEST_F(SessionTest, EntriesAreFoundInListOrderAndTheirLibrariesStayOpen) {
  ASSERT_EQ(LMI_StartRuntimeSession(s(), 1), 0);
  LmiLibrary *first = nullptr, *again = nullptr;
  // Names are folded before the lookup, so "BOTH" and the later "both" share one cache item. Both
  // libraries hold the entry; a comes first in the list.
  EXPECT_EQ(find("BOTH", &first), "both in a");
  EXPECT_EQ(find("x"), "x in b");
  EXPECT_EQ(find("both", &again), "both in a");
  EXPECT_EQ(first, again) << "one cached handle per library";
  EXPECT_EQ(first->cached, 1);
  EXPECT_EQ(lmidouble_state()->liblistCalls, 1);
  // Looking for "x" opened a, which lacks it, and then b. Both stay in the table.
  EXPECT_EQ(session.runtime->libraryTable->count, 2);
  // The search opens the entry in the mode asked for.
  EXPECT_EQ(LMI_SearchForRuntimeLibrary(s(), ctx, u"x", LMI_MODE_WRITE, nullptr), nullptr);
  LMI_StopRuntimeSession(s(), 1);
  EXPECT_EQ(LM_RuntimeHashKey(nullptr), nullptr);
}

TEST_F(SessionTest, AMissingEntryIsSearchedOnceUntilItIsMadeSearchable) {
  ASSERT_EQ(LMI_StartRuntimeSession(s(), 1), 0);
  // The failed search stores "late" with an empty path, and writing the entry to b does not touch
  // that item.
  EXPECT_EQ(find("late"), "");
  write("b", "late", "late in b");
  EXPECT_EQ(find("late"), "") << "remembered as missing";
  LMI_CheckForEntrySearchable(s(), u"LATE");
  EXPECT_EQ(find("late"), "late in b");
  // An entry that is found is not forgotten by the check.
  LMI_CheckForEntrySearchable(s(), u"late");
  write("a", "late", "late in a");
  // a now holds the entry and comes first in the list, but the cached path still leads to b.
  EXPECT_EQ(find("late"), "late in b");
}

TEST_F(SessionTest, TheSearchModeDecidesWhetherACachedLibraryMustStillBeListed) {
  struct Case {
    const char* ini;
    const char* afterTheListChanged;
  };
  const Case cases[] = {
      {"", "x in b"},                         // mode 0: the cached library
      {"[kv]\nLibSearchMode=1\n", "x in c"},  // mode 1: b left the list, so the list is searched again
  };
  for (const Case& c : cases) {
    drive.put("app/kv.ini", c.ini);
    // The setting is read once and then kept, so the new kv.ini takes effect only after this call.
    kvshared::libsession::forget_search_mode();
    set_list({"C:\\a.kvd", "C:\\b.kvd"});
    ASSERT_EQ(LMI_StartRuntimeSession(s(), 1), 0);
    EXPECT_EQ(find("x"), "x in b");
    // The upper-case spelling shows that the mode 1 check compares folded paths: a still counts as
    // listed.
    set_list({"C:\\A.KVD", "C:\\c.kvd"});
    LMI_SynchronizeLibraryList(s());
    EXPECT_EQ(session.runtime->libraryCount, 2);
    // In mode 1 the cached path of b matches neither listed path, so its item is dropped and the
    // search tries a, then c.
    EXPECT_EQ(find("x"), c.afterTheListChanged) << c.ini;
    EXPECT_EQ(find("both"), "both in a") << "a is still listed";
    ASSERT_EQ(LMI_StopRuntimeSession(s(), 1), 0);
  }
}

TEST_F(SessionTest, AfterAWorkUnitCachedLibrariesReopenAndSeeOtherWriters) {
  ASSERT_EQ(LMI_StartRuntimeSession(s(), 1), 0);
  LmiLibrary* a = LMI_OpenRuntimeLibrary(s(), ctx, u"C:\\a.kvd");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(LMI_CloseLibrary(a), 0);
  EXPECT_EQ(LMI_StopRuntimeWorkUnit(s(), 1), 0);
  EXPECT_EQ(a->file, kvp::INVALID_HANDLE_VALUE);
  // Another writer adds entries while the file is closed.
  for (int i = 0; i < 150; ++i) write("a", "new" + std::to_string(i), "new " + std::to_string(i));
  // The other spelling folds to the same table key, so the same handle comes back with its file
  // reopened and its header read again.
  EXPECT_EQ(LMI_OpenRuntimeLibrary(s(), ctx, u"c:\\A.kvd"), a);
  EXPECT_NE(a->file, kvp::INVALID_HANDLE_VALUE);
  EXPECT_EQ(get(a, "new149"), bytes_of("new 149"));
  EXPECT_EQ(LMI_CloseLibrary(a), 0);
  // And while it is open.
  write("a", "newest", "newest");
  EXPECT_EQ(find("newest"), "newest");
  // A cached library whose file went away gives nothing.
  EXPECT_EQ(find("both"), "both in a");
  EXPECT_EQ(LMI_StopRuntimeWorkUnit(s(), 1), 0);
  ASSERT_TRUE(kvp::file::delete_file(u"C:\\a.kvd"));
  EXPECT_EQ(LMI_OpenRuntimeLibrary(s(), ctx, u"C:\\a.kvd"), nullptr);
  // The entry cache still names a. When a does not open, the search ends there, although b is
  // listed and holds "both" too.
  EXPECT_EQ(find("both"), "") << "the library that holds it does not open";
}

TEST_F(SessionTest, ARemovedLibraryIsClosedAndOpenedAnewWhenAskedAgain) {
  ASSERT_EQ(LMI_StartRuntimeSession(s(), 1), 0);
  EXPECT_EQ(find("x"), "x in b");
  ASSERT_EQ(session.runtime->libraryTable->count, 2);
  LMI_RemoveLibraryHashEntry(s(), u"b.kvd");  // found along the search path: C:\ is the current folder
  EXPECT_EQ(session.runtime->libraryTable->count, 1);
  LMI_RemoveLibraryHashEntry(s(), u"C:\\none.kvd");
  EXPECT_EQ(session.runtime->libraryTable->count, 1);
  // The entry cache still maps "x" to b, so b is opened again directly and the count returns to 2.
  EXPECT_EQ(find("x"), "x in b");
  EXPECT_EQ(session.runtime->libraryTable->count, 2);
}

TEST_F(SessionTest, WithoutARunTimeSessionTheListIsFetchedAndGivenBackEachTime) {
  EXPECT_EQ(find("x"), "x in b");
  EXPECT_EQ(find("x"), "x in b");
  // With no runtime session there is nowhere to keep the list, so two searches mean two fetches
  // and two returns.
  EXPECT_EQ(lmidouble_state()->liblistCalls, 2);
  EXPECT_EQ(lmidouble_state()->freeCalls, 2);
  EXPECT_EQ(lmidouble_state()->lastSession, s());
  LmiLibrary* plain = LMI_OpenRuntimeLibrary(nullptr, ctx, u"C:\\a.kvd");
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->cached, 0);
  EXPECT_EQ(LMI_CloseLibrary(plain), 0);
  // Without the virtual machine's exports the list is empty.
  kvp::dl::set_library_double(u"kvvm", "/nonexistent/libkvvm.so");
  EXPECT_EQ(find("x"), "");
  ASSERT_EQ(LMI_StartRuntimeSession(s(), 1), 0);
  EXPECT_EQ(find("x"), "");
  // The fetch calls nothing when the exports cannot be had, which leaves a null list and a count
  // of 0.
  EXPECT_EQ(session.runtime->libraryCount, 0);
  LMI_StopRuntimeSession(s(), 1);
  EXPECT_EQ(LMI_SearchForRuntimeLibrary(s(), ctx, nullptr, LMI_MODE_READ, nullptr), nullptr);
}

}  // namespace
}  // namespace kvshared::libfile::testing
