// Start and stop of the window layer: the process-wide classes and atom,
// the per-run state, OLE by hosting kind, the test-automation registrar,
// the OLE-layer terminations and the data-store window setting.
#include "vm/window/fninit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "base/install/install.h"
#include "platform/file/file.h"
#include "platform/gdi/gdi.h"
#include "platform/registry/registry.h"
#include "platform/user/user.h"
#include "vm/window/fn_testing.h"
#include "vm/window/fnactobj.h"
#include "vm/window/fnfield.h"

namespace {

using fntest::calls;

// The tests loop over this list, so a start or stop that handles just part of the classes fails.
const char16_t* const kClassNames[] = {u"FNWND3120", u"FNWNS3120", u"FNUDO3120", u"FNHELP120"};

// The lookup goes through the window layer's own module handle. The filled record is thrown away;
// only whether the class was found matters.
bool class_registered(const char16_t* name) {
  kvp::usr::WindowClass wc{};
  return kvp::usr::get_class_info(kvvm::fn::module_handle(), name, &wc);
}

// A registry of this test alone.
class OwnRegistry {
 public:
  // mkdtemp writes the chosen name over the X's in place, so the template has to be a writable
  // array. The path is widened character by character, which is enough for its plain ASCII name.
  OwnRegistry() {
    char tmpl[] = "/tmp/fn_registry_XXXXXX";
    dir_ = ::mkdtemp(tmpl);
    kvp::reg::set_registry_folder(std::u16string(dir_.begin(), dir_.end()));
  }
  // The registry setting is replaced before the folder is deleted, so it does not go on naming a
  // folder that is gone.
  ~OwnRegistry() {
    kvp::reg::set_registry_folder(u"");
    std::filesystem::remove_all(dir_);
  }
  // Stores "EnableTestAPI" with the given bytes and type.
  void test_api(const void* data, std::uint32_t size, std::uint32_t type) {
    // A failed ASSERT returns from this helper alone; the calling test carries on.
    kvp::HKEY key = kvp::HKEY_NULL;
    ASSERT_EQ(kvp::reg::create_key(kvp::HKEY_CURRENT_USER, u"Software\\Halcyra\\Kyvanestrand\\12.0", 0,
                                   kvp::KEY_ALL_ACCESS, &key, nullptr),
              0);
    ASSERT_EQ(kvp::reg::set_value(key, u"EnableTestAPI", type, data, size), 0);
    kvp::reg::close_key(key);
  }

 private:
  std::string dir_;
};

// Members are built in the order they are declared and destroyed in reverse: the seams are in
// place before the registry folder is set, and that folder is dropped before the seams' scope
// ends.
class WindowLayerStart : public ::testing::Test {
 protected:
  fntest::SeamScope seams_{fntest::recording_seams()};
  OwnRegistry registry_;
};

TEST_F(WindowLayerStart, OnlyTheFirstStartRegistersAndOnlyTheLastStopRemoves) {
  fntest::Session a, b;
  ASSERT_EQ(kvvm::fn::start_count(), 0);
  FnTaskState* first = FN_Init(&a.s, a.s.storage, nullptr, 1);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(a.s.windowState, first);
  // Kept so that the later checks can tell that the second start uses the same atom and did not
  // make another.
  const kvp::ATOM atom = kvvm::fn::ctldata_atom();
  EXPECT_NE(atom, 0);
  EXPECT_EQ(kvp::usr::find_atom(u"CTLDATA"), atom);
  for (const char16_t* name : kClassNames) EXPECT_TRUE(class_registered(name));

  ASSERT_NE(FN_Init(&b.s, b.s.storage, nullptr, 1), nullptr);
  EXPECT_EQ(kvvm::fn::ctldata_atom(), atom);
  EXPECT_EQ(kvvm::fn::start_count(), 2);

  // The count falls from 2 to 1. The state of this run goes, but the atom and the classes must
  // stay because the second run still uses them.
  FN_Uninit(&a.s);
  EXPECT_EQ(a.s.windowState, nullptr);
  EXPECT_EQ(kvp::usr::find_atom(u"CTLDATA"), atom);
  for (const char16_t* name : kClassNames) EXPECT_TRUE(class_registered(name));

  // The count falls from 1 to 0, and only now may the atom and the classes disappear.
  FN_Uninit(&b.s);
  EXPECT_EQ(kvvm::fn::start_count(), 0);
  EXPECT_EQ(kvp::usr::find_atom(u"CTLDATA"), 0);
  for (const char16_t* name : kClassNames) EXPECT_FALSE(class_registered(name));
}

TEST_F(WindowLayerStart, TheClassesHaveTheirStylesExtraBytesAndBackgrounds) {
  fntest::Session a;
  ASSERT_NE(FN_Init(&a.s, a.s.storage, nullptr, 1), nullptr);
  struct Case {
    const char16_t* name;
    std::uint32_t style;
    std::int32_t extra;
    // Compared as a plain number: the class holds 6 or 16 in its brush field, not the handle of a
    // brush that was made.
    std::uintptr_t background;
  } const cases[] = {
      {u"FNWND3120", kvp::CS_GLOBALCLASS | kvp::CS_DBLCLKS, 8, 6},
      {u"FNWNS3120", kvp::CS_GLOBALCLASS | kvp::CS_DBLCLKS | kvp::CS_SAVEBITS, 8, 6},
      {u"FNUDO3120", kvp::CS_GLOBALCLASS | kvp::CS_DBLCLKS, 8, 6},
      {u"FNHELP120", kvp::CS_VREDRAW | kvp::CS_HREDRAW | kvp::CS_DBLCLKS, 0, 16},
  };
  for (const Case& c : cases) {
    kvp::usr::WindowClass wc{};
    ASSERT_TRUE(kvp::usr::get_class_info(kvvm::fn::module_handle(), c.name, &wc));
    // CS_GLOBALCLASS is masked out on both sides, so the test does not depend on whether the class
    // query reports that bit. The remaining style bits must match exactly.
    EXPECT_EQ(wc.style & ~kvp::CS_GLOBALCLASS, c.style & ~kvp::CS_GLOBALCLASS);
    EXPECT_EQ(wc.windowExtra, c.extra);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(wc.background), c.background);
    EXPECT_NE(wc.cursor, nullptr);
  }
  FN_Uninit(&a.s);
}

TEST_F(WindowLayerStart, AnExecutableRunMakesTheBrushAndEndsTheLookAHostedRunDoesNeither) {
  // The setting is on for both passes, so a difference in the registrar can come from the hosting
  // argument alone.
  const std::uint32_t on = 1;
  registry_.test_api(&on, sizeof on, kvp::REG_DWORD);
  for (std::int32_t hosted : {0, 1}) {
    SCOPED_TRACE(hosted);
    calls().clear();
    fntest::Session a;
    // The handle 0x1000 is made up. It is only compared, and must come back unchanged in the
    // state.
    FnTaskState* state = FN_Init(&a.s, a.s.storage, reinterpret_cast<kvp::HINSTANCE>(0x1000), hosted);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->showCommand, -1);
    EXPECT_EQ(state->hosted, hosted);
    EXPECT_EQ(state->exeInstance, reinterpret_cast<kvp::HINSTANCE>(0x1000));
    EXPECT_EQ(state->vmInstance, kvvm::fn::module_handle());
    EXPECT_EQ(state->storage, a.s.storage);
    EXPECT_EQ(state->ditherBrush != nullptr, hosted == 0);
    EXPECT_EQ(state->testApi != nullptr, hosted == 0);
    EXPECT_EQ(calls().count("TestApiStart"), hosted == 0 ? 1u : 0u);
    EXPECT_EQ(calls().count("KVC_Initialize"), 1u);
    FN_Uninit(&a.s);
    EXPECT_EQ(calls().count("TestApiStop"), hosted == 0 ? 1u : 0u);
    // The two counts differ in the hosted pass: KVC_Initialize is expected once for either kind of
    // run, KVC_Terminate only when hosted is 0.
    EXPECT_EQ(calls().count("KVC_Terminate"), hosted == 0 ? 1u : 0u);
  }
}

TEST_F(WindowLayerStart, TheHalftoneBrushIsACheckerboardOfSinglePixels) {
  fntest::Session a;
  FnTaskState* state = FN_Init(&a.s, a.s.storage, nullptr, 0);
  ASSERT_NE(state, nullptr);
  ASSERT_NE(state->ditherBrush, nullptr);
  kvp::HDC dc = kvp::gdi::create_compatible_dc(nullptr);
  kvp::HBITMAP bitmap = kvp::gdi::create_compatible_bitmap(dc, 4, 4);
  kvp::gdi::select_object(dc, bitmap);
  const kvp::gdi::Rect all{0, 0, 4, 4};
  kvp::gdi::fill_rect(dc, &all, state->ditherBrush);
  // Each pixel is compared with its right neighbour, and column 0 also with the pixel below. For y
  // = 0 that is (0,0) against (1,0), (1,0) against (2,0) and (0,0) against (0,1). The highest
  // coordinate read is 2, inside the 4 by 4 bitmap.
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 2; ++x) EXPECT_NE(kvp::gdi::get_pixel(dc, x, y), kvp::gdi::get_pixel(dc, x + 1, y));
    EXPECT_NE(kvp::gdi::get_pixel(dc, 0, y), kvp::gdi::get_pixel(dc, 0, y + 1));
  }
  // The device context goes first, because GDI does not delete a bitmap that is still selected
  // into one.
  kvp::gdi::delete_dc(dc);
  kvp::gdi::delete_object(bitmap);
  FN_Uninit(&a.s);
}

TEST_F(WindowLayerStart, OnlyContextKindOneSkipsOle) {
  const struct {
    std::int32_t kind;
    bool ole;
  } cases[] = {{-1, true}, {0, true}, {1, false}, {2, true}, {3, true}, {5, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    calls().clear();
    // Set before FN_Init, which decides about OLE during the start.
    calls().hostingKind = c.kind;
    fntest::Session a;
    ASSERT_NE(FN_Init(&a.s, a.s.storage, nullptr, 1), nullptr);
    FN_Uninit(&a.s);
    // Both counts are read after the stop, so they also show that the calls are paired: one and
    // one, or none at all for kind 1.
    EXPECT_EQ(calls().count("OleInitialize"), c.ole ? 1u : 0u);
    EXPECT_EQ(calls().count("OleUninitialize"), c.ole ? 1u : 0u);
  }
}

TEST_F(WindowLayerStart, TheRegistrarNeedsANonZeroFourByteNumber) {
  const std::uint32_t zero = 0, one = 1;
  // The value is 1 but eight bytes long, so it is non-zero and can be refused only for its size or
  // type.
  const std::uint64_t wide = 1;
  const struct {
    const char* name;
    const void* data;
    std::uint32_t size;
    std::uint32_t type;
    bool registrar;
  } cases[] = {
      {"missing", nullptr, 0, 0, false},
      {"zero", &zero, 4, kvp::REG_DWORD, false},
      {"eight bytes", &wide, 8, kvp::REG_QWORD, false},
      {"one", &one, 4, kvp::REG_DWORD, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one registry and nothing deletes the value between them. The "missing" case
    // therefore has to come first; the later ones overwrite what the case before stored.
    if (c.data) registry_.test_api(c.data, c.size, c.type);
    calls().clear();
    fntest::Session a;
    // Started as an executable run (hosted 0), since a hosted run gets no registrar whatever the
    // setting says.
    FnTaskState* state = FN_Init(&a.s, a.s.storage, nullptr, 0);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->testApi != nullptr, c.registrar);
    EXPECT_EQ(calls().count("TestApiStart"), c.registrar ? 1u : 0u);
    FN_Uninit(&a.s);
  }
}

TEST_F(WindowLayerStart, EveryOleLayerStartOfTheRunIsTerminated) {
  fntest::Session a;
  FnTaskState* state = FN_Init(&a.s, a.s.storage, nullptr, 1);
  ASSERT_NE(state, nullptr);
  // Stands in for three starts of the OLE layer during the run; the stop must answer with three
  // KVROI_Term calls.
  state->oleLayerStarts = 3;
  // The run also holds a block of file numbers at its stop, taken from the session's storage.
  state->fileNumbers = kvstg_alc(a.s.storage, 64, nullptr);
  state->fileNumberCount = 4;
  FN_Uninit(&a.s);
  EXPECT_EQ(calls().count("KVROI_Term"), 3u);
}

TEST_F(WindowLayerStart, AStartWithoutStorageFailsAndLeavesNothingStarted) {
  fntest::Session a;
  ob_this bare;
  // Each call lacks one thing: the first the storage, the second the session.
  EXPECT_EQ(FN_Init(&bare, nullptr, nullptr, 1), nullptr);
  EXPECT_EQ(FN_Init(nullptr, a.s.storage, nullptr, 1), nullptr);
  EXPECT_EQ(kvvm::fn::start_count(), 0);
  EXPECT_EQ(kvp::usr::find_atom(u"CTLDATA"), 0);
  EXPECT_FALSE(class_registered(u"FNWND3120"));
  // Its starter's stop changes nothing.
  FN_Uninit(&bare);
  // A stop that took one off the count without finding a state would show here as -1.
  EXPECT_EQ(kvvm::fn::start_count(), 0);
  EXPECT_EQ(calls().count("OleInitialize"), 0u);
}

TEST_F(WindowLayerStart, RunsStartedAndStoppedOnSeveralThreadsShareOneRegistration) {
  // This run keeps the count at 1 or more, so no start or stop on the threads is the first or the
  // last. The classes and the atom must therefore be there at each check.
  fntest::Session held;
  ASSERT_NE(FN_Init(&held.s, held.s.storage, nullptr, 1), nullptr);
  const kvp::ATOM atom = kvvm::fn::ctldata_atom();
  std::atomic<int> lost{0};
  std::vector<std::thread> threads;
  // Four threads with 200 runs make 800 starts and 800 stops. One lost update of the count would
  // leave it different from 1 after the joins.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        fntest::Session run;
        if (!FN_Init(&run.s, run.s.storage, nullptr, 1)) ++lost;
        if (!class_registered(u"FNWND3120") || kvp::usr::find_atom(u"CTLDATA") != atom) ++lost;
        FN_Uninit(&run.s);
      }
    });
  }
  // The threads must be finished before the count is read and before the held run stops.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(lost.load(), 0);
  EXPECT_EQ(kvvm::fn::start_count(), 1);
  EXPECT_TRUE(class_registered(u"FNWND3120"));
  FN_Uninit(&held.s);
  EXPECT_EQ(kvvm::fn::start_count(), 0);
  EXPECT_FALSE(class_registered(u"FNWND3120"));
}

// An ini file of this test alone: the one beside the program is shared with
// the other test programs of its folder, which ctest runs at the same time.
class OwnIni {
 public:
  OwnIni() {
    char tmpl[] = "/tmp/fn_ini_XXXXXX";
    dir_ = ::mkdtemp(tmpl);
    path_ = kvp::file::from_host_path(dir_ + "/kv.ini").value_or(u"");
    FDCC_New_INI_Installed(path_.c_str());
  }
  // The setting is replaced while path_ still exists, and before the folder with the file is
  // removed.
  ~OwnIni() {
    FDCC_New_INI_Installed(u"");
    std::filesystem::remove_all(dir_);
  }
  // False when the path could not be converted. A constructor cannot use ASSERT, so the test asks
  // here.
  bool ok() const { return !path_.empty(); }

 private:
  std::string dir_;
  std::u16string path_;
};

TEST(DataStoreBehavior, UseHwndIsOnlyYesInAnyCase) {
  fntest::SeamScope seams(fntest::recording_seams());
  OwnIni ini;
  ASSERT_TRUE(ini.ok());
  // A stored value decides alone, whatever the hosting kind. Without the key the kind decides: -1,
  // 0 and 4 give 1, while 1, 3 and 5 give 0.
  const struct {
    const char16_t* value;  // null: no key
    std::int32_t kind;
    std::int32_t flag;
  } cases[] = {
      {u"yes", -1, 1}, {u"YES", 2, 1}, {u"Y", -1, 0},    {u"TRUE", -1, 0}, {u"", -1, 0},
      {nullptr, -1, 1}, {nullptr, 0, 1}, {nullptr, 1, 0}, {nullptr, 3, 0}, {nullptr, 5, 0},
      {nullptr, 4, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.value ? "set" : "missing") << " kind " << c.kind);
    // A null value removes the key, so the value of the case before does not reach the "missing"
    // cases.
    ASSERT_EQ(OS_UtilPutProfStr(u"DataStore Behavior", u"UseHwnd", c.value), 1);
    // Reads the value back with the default "unset". If the file dropped empty values, this case
    // would silently test the missing key, which gives 1 for kind -1 instead of the expected 0.
    if (c.value && !*c.value) {
      char16_t check[10] = {};
      OS_UtilGetProfStr(u"DataStore Behavior", u"UseHwnd", u"unset", check, 10);
      ASSERT_EQ(std::u16string(check), u"") << "an empty value is kept as a value";
    }
    // The kind must be set before the read, which works out the flag; the getter is asked only
    // afterwards.
    calls().hostingKind = c.kind;
    FN_ReadDataStoreBehavior();
    EXPECT_EQ(FN_GetDataStoreHWNDUsage(), c.flag);
  }
  OS_UtilPutProfStr(u"DataStore Behavior", u"UseHwnd", nullptr);
}

}  // namespace

namespace {

// While the window layer runs, records are kept under the "CTLDATA" atom:
// the same property as the name, before and after the start.
TEST_F(WindowLayerStart, TheRecordPropertyIsTheSameByAtomAndByName) {
  fntest::Session a;
  kvp::usr::WindowClass wc{};
  wc.proc = kvp::usr::def_window_proc;
  wc.className = u"FnAtomTest";
  kvp::usr::register_class(wc);
  kvp::HWND before = kvp::usr::create_window(0, u"FnAtomTest", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  CTLDATA old{};
  kvp::usr::set_prop(before, u"CTLDATA", &old);  // set by name while stopped
  ASSERT_NE(FN_Init(&a.s, a.s.storage, nullptr, 1), nullptr);
  // The property was set by name while no atom existed, and the lookup must still find it while
  // the layer runs.
  EXPECT_EQ(FN_GetCtlData(before), &old);
  kvp::HWND w = kvp::usr::create_window(0, u"FnAtomTest", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  auto* r = static_cast<CTLDATA*>(kvstg_alc(a.s.storage, sizeof(CTLDATA), nullptr));
  *r = CTLDATA{};
  r->classId = FN_CLASS_WINDOW;
  r->hwnd = w;
  FN_CtlAttach(&a.s, r, nullptr);
  // Atom names ignore case, so the lower-case spelling must reach the same property.
  EXPECT_EQ(kvp::usr::get_prop(w, u"ctldata"), r) << "the name finds it";
  EXPECT_EQ(FN_GetCtlData(w), r);
  EXPECT_EQ(FN_WndDetach(&a.s, w), 1);
  EXPECT_EQ(kvp::usr::get_prop(w, u"CTLDATA"), nullptr) << "removed";
  FN_Uninit(&a.s);
  // The atom is gone after the stop, yet the record set before the start must still be found.
  EXPECT_EQ(FN_GetCtlData(before), &old) << "by name again";
  kvp::usr::destroy_window(w);
  // Destroyed before the test returns, because its property points to the local record "old".
  kvp::usr::destroy_window(before);
}

}  // namespace
