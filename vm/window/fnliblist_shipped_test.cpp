// A Rowpane control's report from the session's library list, its style
// word at run time, and a graph control's description, with the shipped
// libraries and the real engine behind "kvpane.dll" for the whole program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/contracts/bgr_records.h"
#include "base/libfile/lmi.h"
#include "base/memory/kvstg.h"
#include "engine/definition/rprecords.h"
#include "platform/dl/dl.h"
#include "platform/user/user.h"
#include "vm/builtins/rowpane/rpengine.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obloader.h"
#include "vm/window/fn_testing.h"
#include "vm/window/fnactobj.h"
#include "vm/window/fnblocks.h"
#include "vm/window/fncreate.h"
#include "vm/window/fnfield.h"
#include "vm/window/fnfldupd.h"
#include "vm/window/fninit.h"
#include "vm/window/fnowner.h"

namespace {

class RealEngine : public ::testing::Environment {
 public:
  void SetUp() override { kvp::dl::set_library_double(u"kvpane.dll", std::string(KV_ENGINE_LIBRARY)); }
  void TearDown() override { kvp::dl::clear_library_doubles(); }
};
const bool kEngine = (::testing::AddGlobalTestEnvironment(new RealEngine), true);

// Each test's session, its window layer and the engine library, opened
// before the test and closed after it.
class ShippedLibraryList : public ::testing::Test {
 protected:
  void SetUp() override {
    storage = kvstg_begin(0);
    session = ob_mgr_init(nullptr, storage);
    ASSERT_NE(session, nullptr);
    state = FN_Init(session, storage, nullptr, 2);
    ASSERT_NE(state, nullptr);
    engine = kvp::dl::load_library(u"kvpane.dll");
    ASSERT_NE(engine, nullptr);
  }
  void TearDown() override {
    if (state) FN_Uninit(session);
    if (session) ob_mgr_terminate(session);
    kvstg_end(storage);
    if (engine) kvp::dl::free_library(engine);
  }
  kvstg_context* storage = nullptr;
  ob_this* session = nullptr;
  FnTaskState* state = nullptr;
  kvp::HMODULE engine = nullptr;
};

// The session's library list reaches the engine itself: a Rowpane control
// named after an entry that the engine saved in a library of the list gets
// that entry's report; an unknown name leaves an empty control.
TEST_F(ShippedLibraryList, ARowpaneControlTakesItsReportFromTheSessionsLibraryList) {
  char folder[] = "/tmp/kvliblistXXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string file = std::string(folder) + "/orders.kvl";
  const std::u16string library(file.begin(), file.end());
  auto factory = reinterpret_cast<kvvm::rp::IKV_RP_ExternalFunctions* (*)()>(
      kvp::dl::get_proc_address(engine, "CreateExternalFunctions"));
  ASSERT_NE(factory, nullptr);
  kvvm::rp::IKV_RP_ExternalFunctions* ext = factory();
  auto semanticFactory = reinterpret_cast<kvvm::rp::IKV_RP_SemanticFunctions* (*)()>(
      kvp::dl::get_proc_address(engine, "CreateSemanticFunctions"));
  ASSERT_NE(semanticFactory, nullptr);
  kvvm::rp::IKV_RP_SemanticFunctions* semantic = semanticFactory();
  const auto program = reinterpret_cast<RPInstance* (*)(void*)>(kvp::dl::get_proc_address(engine, "rpGetProgram"));
  ASSERT_NE(program, nullptr);
  ASSERT_EQ(LMI_CreateLibrary(storage, library.c_str(), u""), LMI_OK);
  kvvm::rp::Engine compiled = nullptr;
  char16_t error[256] = {};
  ext->Compile(u"release 12;\ntable(column=(type=char(20) name=city dbname=\"t.city\") "
               u"column=(type=number name=people dbname=\"t.people\"))\n",
               error, session, 0, &compiled);
  ASSERT_NE(compiled, nullptr) << std::string(error, error + std::char_traits<char16_t>::length(error));
  ASSERT_EQ(ext->vtbl->SaveLibrary(ext, static_cast<RPInstance*>(compiled), library.c_str(), u"d_orders"), 1);
  ext->vtbl->Free(ext, static_cast<RPInstance*>(compiled));
  const char16_t* list[] = {library.c_str()};
  ob_set_liblist(session, list, 1, 0);

  kvp::usr::WindowClass wc{};
  wc.proc = kvp::usr::def_window_proc;
  wc.className = u"FnLibListParent";
  kvp::usr::register_class(wc);
  kvp::HWND parent = kvp::usr::create_window(0, u"FnLibListParent", u"", 0, 0, 0, 200, 100, nullptr, nullptr,
                                             nullptr, nullptr);
  for (const char16_t* name : {u"d_orders", u"d_missing"}) {
    const bool known = name[2] == u'o';
    SCOPED_TRACE(known);
    fntest::Object control;
    FN_RP_CREATE create{name, 0, nullptr, nullptr};
    auto* r = static_cast<CTLDATA*>(kvstg_alc(storage, sizeof(CTLDATA), nullptr));
    *r = CTLDATA{};
    r->classId = FN_CLASS_ROWPANE;
    r->style = kvp::WS_CHILD;
    r->object = &control;
    r->createData = &create;
    r->className = const_cast<char16_t*>(u"static");
    r->width = 100;
    r->height = 50;
    r->font.lfHeight = -1;
    EXPECT_EQ(FN_CtlCreate(session, r, parent), 1);
    EXPECT_NE(r->hwnd, nullptr);
    RPInstance* report = r->hwnd ? program(r->hwnd) : nullptr;
    EXPECT_EQ(report != nullptr, known);
    if (report) {
      char16_t* syntax = nullptr;
      semantic->Describe(report, u"rowpane.syntax", &syntax);
      ASSERT_NE(syntax, nullptr);
      const std::u16string text(syntax);
      EXPECT_NE(text.find(u"name=city"), std::u16string::npos);
      EXPECT_NE(text.find(u"name=people"), std::u16string::npos);
      ext->FreeMem(report, syntax);
    }
    if (r->hwnd) kvp::usr::destroy_window(r->hwnd);
    r->createData = nullptr;
    r->object = nullptr;
  }
  kvp::usr::destroy_window(parent);
  semantic->Destroy();
  ext->Destroy();
  std::filesystem::remove_all(folder);
}

// A Rowpane control's border and vertical scroll bar changed at run time
// reach the engine's control as the window's new style word: the record is
// read from the control's object as the window layer reads it, so that the
// style refresh frees only what the layer made.
TEST_F(ShippedLibraryList, ARowpaneControlsNewStyleWordReachesTheEngine) {
  const auto program = reinterpret_cast<RPInstance* (*)(void*)>(kvp::dl::get_proc_address(engine, "rpGetProgram"));
  ASSERT_NE(program, nullptr);
  kvp::usr::WindowClass wc{};
  wc.proc = kvp::usr::def_window_proc;
  wc.className = u"FnStyleParent";
  kvp::usr::register_class(wc);
  kvp::HWND parent =
      kvp::usr::create_window(0, u"FnStyleParent", u"", 0, 0, 0, 200, 100, nullptr, nullptr, nullptr, nullptr);
  // Visible, enabled, with a border of style 1 and no scroll bars.
  fntest::Typed control(FN_CLASS_ROWPANE);
  control.boolean(2, true).boolean(14, true).boolean(25, true).integer(29, 1);
  auto* r = static_cast<CTLDATA*>(kvstg_alc(storage, sizeof(CTLDATA), nullptr));
  *r = CTLDATA{};
  r->classId = FN_CLASS_ROWPANE;
  r->object = &control;
  ASSERT_EQ(FN_FieldGetRP(session, r), 1);
  ASSERT_NE(r->createData, nullptr);
  static_cast<FN_RP_CREATE*>(r->createData)->syntax =
      u"release 12;\ntable(column=(type=char(20) name=city dbname=\"t.city\"))\n";
  r->font.lfHeight = -1;
  EXPECT_EQ(FN_CtlCreate(session, r, parent), 1);
  RPInstance* report = r->hwnd ? program(r->hwnd) : nullptr;
  EXPECT_NE(report, nullptr);
  if (report) {
    // Attributes reach their controls while the application runs (the
    // control was made before, without the script objects a running
    // application binds to it).
    state->appActive = 1;
    EXPECT_EQ(FN_CtlAttach(session, r, parent), r);
    control.longint(0, static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(r->hwnd)));
    EXPECT_EQ(report->style & kvp::WS_VSCROLL, 0u);
    control.boolean(25, false).boolean(23, true);
    FN_FieldUpdate(session, &control, 25, 0);
    FN_FieldUpdate(session, &control, 23, 0);
    EXPECT_EQ(r->style & (kvp::WS_VSCROLL | kvp::WS_BORDER), kvp::WS_VSCROLL);
    EXPECT_EQ(report->style, r->style) << "the engine holds the window's new style word";
  }
  if (r->hwnd) kvp::usr::destroy_window(r->hwnd);
  FN_CtlFree(session, r);
  kvp::usr::destroy_window(parent);
}

// A graph control's description, read from its script objects, reaches the
// real graph engine as the engine's own records: the value axis and the
// display attributes of its values read back from the graph as they were
// set.
TEST_F(ShippedLibraryList, AGraphsAxisReachesTheRealGraphEngineAsItWasRead) {
  using GetAxis = std::int32_t (*)(void*, std::int32_t, BGRAxisBlock*);
  const auto get_axis = reinterpret_cast<GetAxis>(kvp::dl::get_proc_address(engine, "BGR_GetAxisValues"));
  ASSERT_NE(get_axis, nullptr);

  fntest::Object values, axis, graph;
  values.text(5, u"Arial").longint(8, 0x0000FF).integer(11, 2);
  axis.text(0, u"Sales").real(2, 10).real(3, 250).integer(5, 5).integer(10, 1).object(19, &values).integer(21, 2)
      .integer(23, 3);
  graph.integer(17, 6).integer(23, 40).object(32, &axis);
  auto* r = static_cast<CTLDATA*>(kvstg_alc(storage, sizeof(CTLDATA), nullptr));
  *r = CTLDATA{};
  ASSERT_EQ(FN_FieldGetCtl(session, &graph, FN_CLASS_GRAPH, r), 1);
  ASSERT_NE(r->createData, nullptr);
  ASSERT_NE(r->runData, nullptr);
  r->hwnd = kvp::usr::create_window(0, u"static", u"", 0, 0, 0, 200, 120, nullptr, nullptr, nullptr, nullptr);
  r->width = 200;
  r->height = 120;
  FN_OwnerInit(session, r);
  auto* run = static_cast<FN_GRAPH_RUN*>(r->runData);
  void* made = reinterpret_cast<void*>(run->field[FN_GRAPHRUN_GRAPH]);
  ASSERT_NE(made, nullptr) << "the engine made the graph";
  BGRAxisBlock seen{};
  ASSERT_EQ(get_axis(made, 2, &seen), 0);
  ASSERT_NE(seen.label, nullptr);
  EXPECT_EQ(std::u16string(seen.label), u"Sales");
  const double limits[] = {seen.minVal, seen.maxVal};
  EXPECT_EQ(limits[0], 10);
  EXPECT_EQ(limits[1], 250);
  const std::int32_t words[] = {seen.majorDivs, seen.primaryLine, seen.dataType, seen.labelEveryN,
                                seen.values.alignment, static_cast<std::int32_t>(seen.values.color)};
  EXPECT_EQ(std::vector<std::int32_t>(std::begin(words), std::end(words)),
            (std::vector<std::int32_t>{5, 1, 2, 3, 2, 0x0000FF}));
  EXPECT_EQ(std::u16string(seen.values.font.lfFaceName), u"Arial");
  FN_OwnerFree(session, r);
  EXPECT_EQ(run->field[FN_GRAPHRUN_GRAPH], 0u);
  kvp::usr::destroy_window(r->hwnd);
}

}  // namespace
