// Engine binding, control creation and teardown, control colours and
// drawing objects, against the window layer's own code with recording
// stand-ins for the parts it calls that are not built.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/dl/dl.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/windowdc.h"
#include "platform/user/controls/controls.h"
#include "platform/user/input.h"
#include "platform/user/menu/menu.h"
#include "platform/user/paint.h"
#include "platform/user/sysparams.h"
#include "vm/builtins/testing/rp_engine_fake.h"
#include "vm/objmgr/ob_fields_testing.h"
#include "vm/objmgr/obloader.h"
#include "vm/objmgr/obobjloc.h"
#include "vm/window/fn_testing.h"
#include "vm/window/fncolor.h"
#include "vm/window/fnattr.h"
#include "vm/window/fnctlseams.h"
#include "vm/window/fncreate.h"
#include "vm/window/fnctlwnd.h"
#include "vm/window/fndispatch.h"
#include "vm/window/fndraw.h"
#include "vm/window/fnengine.h"
#include "vm/window/fnevents.h"
#include "vm/window/fnfldupd.h"
#include "vm/window/fnowner.h"
#include "vm/window/fnwndmgr.h"
#include "vm/window/fnres.h"
#include "vm/window/fninit.h"
#include "vm/window/fnwindowwnd.h"

namespace {

using fntest::Object;
using kvvm::fn::CtlSeams;

// What the recording control seams saw, and what they answer.
struct CtlLog {
  std::vector<std::string> events;
  std::map<OB_OBJECT*, std::uint32_t> classes;
  std::vector<kvp::HGDIOBJ> made;
  std::size_t count(const std::string& e) const {
    std::size_t n = 0;
    for (const auto& x : events) n += x == e;
    return n;
  }
};
CtlLog& log() {
  static CtlLog l;
  return l;
}

CtlSeams recording_ctl_seams() {
  CtlSeams t = kvvm::fn::default_ctl_seams();
  t.rp_bind_events = [](ob_this*, CTLDATA*) { log().events.push_back("bind events"); };
  t.instantiate_child = [](ob_this*, OB_OBJECT*, std::uint32_t field, std::uint32_t classId) -> OB_OBJECT* {
    log().events.push_back("child " + std::to_string(field) + " " + std::to_string(classId));
    static Object child;
    return &child;
  };
  t.library_list = [](ob_this*, std::int32_t* count) -> const char16_t** {
    static const char16_t* list[] = {u"app.kvl", u"more.kvl"};
    *count = 2;
    return list;
  };
  t.free_library_list = [](ob_this*, const char16_t**) {};
  t.show_opened = [](ob_this*, kvp::HWND) { log().events.push_back("show"); };
  t.object_class = [](ob_this*, OB_OBJECT* o) -> std::uint32_t {
    auto it = log().classes.find(o);
    return it == log().classes.end() ? 0 : it->second;
  };
  return t;
}

class Controls : public fntest::TaskTest {
 protected:
  void SetUp() override {
    TaskTest::SetUp();
    log() = CtlLog{};
    table_ = recording_ctl_seams();
    kvvm::fn::install_ctl_seams(&table_);
    register_class(u"FnCtlTestParent", kvp::usr::def_window_proc);
    parent_ = make(u"FnCtlTestParent", nullptr, 0, 0);
  }
  void TearDown() override {
    // What the records hold goes back to the task's resource list.
    for (CTLDATA* r : records_) FN_CtlResFree(s_, r);
    kvvm::fn::install_ctl_seams(nullptr);
    kvp::dl::clear_library_doubles();
    TaskTest::TearDown();
  }
  // A pooled record of a kind, as the attribute readers would leave it.
  CTLDATA* record(std::uint32_t classId, const char16_t* className, std::uint32_t style = kvp::WS_CHILD) {
    auto* r = static_cast<CTLDATA*>(kvstg_alc(s_->storage, sizeof(CTLDATA), nullptr));
    *r = CTLDATA{};
    r->classId = classId;
    r->style = style;
    r->className = className ? kvvm::fn::copy_text(s_, className) : nullptr;
    r->width = 50;
    r->height = 20;
    r->font.lfHeight = -1;
    records_.push_back(r);
    return r;
  }
  // A control array of objects (null entries for null elements).
  OB_NARRAY* controls(std::initializer_list<OB_OBJECT*> objects) {
    OB_NARRAY* a = ob_narray_create_dynamic(s_, nullptr, OB_NO_GROUP, OT_ANY, sizeof(OT_DATA_NODE), OT_STORE_POINTER,
                                            0, 0, nullptr);
    std::uint32_t i = 0;
    for (OB_OBJECT* o : objects) {
      *static_cast<OT_DATA_NODE*>(ob_narray_item(s_, a, i++, 1)) =
          o ? OT_DATA_NODE{ot_word(o), OT_STORE_POINTER, 0x4000} : OT_DATA_NODE{0, OT_STYLE_NULL, 0x4000};
    }
    arrays_.push_back(a);
    return a;
  }
  std::uint32_t blocks() {
    kvstg_stats st{};
    kvstg_stat(s_->storage, &st);
    return st.blocks;
  }
  void TearDownArrays() {
    for (OB_NARRAY* a : arrays_) ob_narray_free(s_, a);
    arrays_.clear();
  }

  CtlSeams table_{};
  kvp::HWND parent_ = nullptr;
  std::vector<OB_NARRAY*> arrays_;
  std::vector<CTLDATA*> records_;
};

// ---- Engine binding -----------------------------------------------------------------------------

int standin_count(const char* name) {
  kvp::HMODULE m = kvp::dl::loaded_module(kvvm::fn::kEngineLibrary);
  auto* v = m ? static_cast<int*>(kvp::dl::get_proc_address(m, name)) : nullptr;
  return v ? *v : -1;
}

TEST_F(Controls, TheEngineIsBoundOnceForManyControlsAndOnlyWhenWhole) {
  // Absent: nothing bound, a Rowpane control is not made.
  kvp::dl::set_library_double(kvvm::fn::kEngineLibrary, std::string("/nonexistent/libkvpane.so"));
  FN_EngineLoad();
  EXPECT_FALSE(kvvm::fn::engine_bound());
  CTLDATA* rp = record(FN_CLASS_ROWPANE, u"FnCtlTestParent");
  EXPECT_EQ(FN_CtlCreate(s_, rp, parent_), 0);
  EXPECT_EQ(rp->hwnd, nullptr);

  // A library without one factory: not bound, and released again.
  kvp::dl::set_library_double(kvvm::fn::kEngineLibrary, std::string(KV_ENGINE_STANDIN_NOSEM));
  FN_EngineLoad();
  EXPECT_FALSE(kvvm::fn::engine_bound());
  EXPECT_EQ(kvvm::fn::engine_external(), nullptr);
  EXPECT_FALSE(kvp::dl::is_loaded(kvvm::fn::kEngineLibrary));
  CTLDATA* graph = record(FN_CLASS_GRAPH, u"FnCtlTestParent");
  EXPECT_EQ(FN_CtlCreate(s_, record(FN_CLASS_DATASTORE, u"FnCtlTestParent"), nullptr), 0);

  // Present: bound at the next creation, with one call of each factory and
  // one setting of the data-store window behaviour for many creations.
  kvp::dl::set_library_double(kvvm::fn::kEngineLibrary, std::string(KV_ENGINE_STANDIN));
  EXPECT_EQ(FN_CtlCreate(s_, graph, parent_), 1);
  ASSERT_TRUE(kvvm::fn::engine_bound());
  for (int i = 0; i < 3; ++i) FN_CtlCreate(s_, record(FN_CLASS_GRAPH, u"FnCtlTestParent"), parent_);
  FN_EngineLoad();
  EXPECT_EQ(standin_count("standin_external_made"), 1);
  EXPECT_EQ(standin_count("standin_semantic_made"), 1);
  auto* engine = static_cast<rptest::RecordingEngine*>(kvvm::fn::engine_external());
  EXPECT_EQ(engine->count("SetDataStoreHWndBehavior"), 1u);
  EXPECT_NE(kvvm::fn::engine_semantic(), nullptr);
  EXPECT_NE(kvvm::fn::engine_graph_entry(kvvm::fn::GraphEntry::SetBkColor), nullptr);
  EXPECT_EQ(kvvm::fn::engine_graph_entry(kvvm::fn::GraphEntry::ShowGraph), nullptr);

  FN_EngineUnload();
  EXPECT_FALSE(kvvm::fn::engine_bound());
  EXPECT_FALSE(kvp::dl::is_loaded(kvvm::fn::kEngineLibrary));
  FN_EngineUnload();  // unbound: nothing to do
  EXPECT_FALSE(kvvm::fn::engine_bound());
  kvvm::rp::IKV_RP_ExternalFunctions* none = kvvm::fn::engine_external();
  EXPECT_EQ(none, nullptr);
  TearDownArrays();
}

TEST(EngineBinding, DetachWithoutBindingDoesNothing) {
  // The stand-in, which leaves the process when let go: the shipped engine
  // an earlier test bound stays mapped after its release.
  kvp::dl::set_library_double(kvvm::fn::kEngineLibrary, std::string(KV_ENGINE_STANDIN));
  ASSERT_FALSE(kvvm::fn::engine_bound());
  ASSERT_FALSE(kvp::dl::is_loaded(kvvm::fn::kEngineLibrary));
  FN_EngineUnload();
  EXPECT_FALSE(kvvm::fn::engine_bound());
  EXPECT_FALSE(kvp::dl::is_loaded(kvvm::fn::kEngineLibrary)) << "nothing was loaded";
  kvp::dl::set_library_double(kvvm::fn::kEngineLibrary, std::nullopt);
}

// ---- The Rowpane road ---------------------------------------------------------------------------

class RowpaneRoad : public Controls {
 protected:
  void SetUp() override {
    Controls::SetUp();
    kvp::dl::set_library_double(kvvm::fn::kEngineLibrary, std::string(KV_ENGINE_STANDIN));
    FN_EngineLoad();
    ASSERT_TRUE(kvvm::fn::engine_bound());
    engine_ = static_cast<rptest::RecordingEngine*>(kvvm::fn::engine_external());
    engine_->calls.clear();
    state_.appActive = 1;
  }
  void TearDown() override {
    FN_EngineUnload();
    Controls::TearDown();
  }
  std::vector<std::string> ops() const {
    std::vector<std::string> out;
    for (const auto& c : engine_->calls) out.push_back(c.op);
    return out;
  }
  CTLDATA* rowpane(std::uint32_t classId, const char16_t* name, OB_OBJECT* o) {
    CTLDATA* r = record(classId, u"FnCtlTestParent");
    auto* c = static_cast<FN_RP_CREATE*>(kvstg_alc(s_->storage, sizeof(FN_RP_CREATE), nullptr));
    *c = FN_RP_CREATE{name, 7, nullptr, nullptr};
    r->createData = c;
    r->object = o;
    return r;
  }
  rptest::RecordingEngine* engine_ = nullptr;
};

TEST_F(RowpaneRoad, TheDataObjectNameChoosesHowTheInstanceIsMade) {
  struct Case {
    const char16_t* name;
    std::vector<std::string> ops;
  };
  const Case cases[] = {
      {u"c:\\reports\\emp.ZqR",
       {"LoadFile", "CreateWindowEx", "CreateObjectStorage", "LoadData", "SetCtrlOption"}},
      {u"d_emp", {"LoadLibrary", "CreateWindowEx", "CreateObjectStorage", "SetCtrlOption"}},
      {u"emp.txt", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)).size());
    engine_->calls.clear();
    log().events.clear();
    Object o;
    CTLDATA* r = rowpane(FN_CLASS_ROWPANE, c.name, &o);
    EXPECT_EQ(FN_CtlCreate(s_, r, parent_), 1);
    EXPECT_EQ(ops(), c.ops);
    EXPECT_NE(r->hwnd, nullptr);  // an empty control of its class when no instance results
    if (!c.ops.empty()) {
      EXPECT_EQ(engine_->last("SetCtrlOption")->args[1], "7");
      EXPECT_EQ(log().count("child 30 16544"), 1u);
      EXPECT_EQ(log().count("bind events"), 1u);
    }
  }
  EXPECT_EQ(engine_->calls.size(), 0u);
  const rptest::EngineCall* lib = nullptr;
  engine_->calls.clear();
  Object o;
  FN_CtlCreate(s_, rowpane(FN_CLASS_ROWPANE, u"d_emp", &o), parent_);
  lib = engine_->last("LoadLibrary");
  ASSERT_NE(lib, nullptr);
  EXPECT_EQ(lib->args[0], "2");
  EXPECT_EQ(lib->args[1], "d_emp");
  EXPECT_EQ(lib->args[3], "app.kvl");
}

// Without a recording table the list is the session's, as the object
// manager keeps it, ended by a null entry, and goes back to the session's
// storage after the load.
TEST_F(RowpaneRoad, ANameWithoutAFullStopLoadsFromTheSessionsLibraryList) {
  table_.library_list = kvvm::fn::default_ctl_seams().library_list;
  table_.free_library_list = kvvm::fn::default_ctl_seams().free_library_list;
  std::int32_t count = -1;
  EXPECT_EQ(table_.library_list(s_, &count), nullptr) << "no list yet";
  EXPECT_EQ(count, 0);
  const char16_t* names[] = {u"Q:\\orders.kvl", u"Q:\\shared.kvl"};
  ob_set_liblist(s_, names, 2, 0);
  const char16_t** list = table_.library_list(s_, &count);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(std::u16string(list[1]), names[1]);
  EXPECT_EQ(list[2], nullptr);
  table_.free_library_list(s_, list);

  Object o;
  EXPECT_EQ(FN_CtlCreate(s_, rowpane(FN_CLASS_ROWPANE, u"d_orders", &o), parent_), 1);
  const rptest::EngineCall* lib = engine_->last("LoadLibrary");
  ASSERT_NE(lib, nullptr);
  EXPECT_EQ(lib->args, (std::vector<std::string>{"2", "d_orders", lib->args[2], "Q:\\orders.kvl", "Q:\\shared.kvl"}));
}

// The same over the shipped engine's graph: a transparent graph control's
// repaint leaves the graph with the control's background colour, an opaque
// one leaves the graph's own.
TEST_F(Controls, TheShippedEnginesGraphTakesTheBackgroundOfATransparentGraphControl) {
  kvp::dl::set_library_double(kvvm::fn::kEngineLibrary, std::string(KV_ENGINE_LIBRARY));
  FN_EngineLoad();
  struct Unbind {
    ~Unbind() { FN_EngineUnload(); }
  } unbind;
  ASSERT_TRUE(kvvm::fn::engine_bound());
  kvp::HMODULE engine = kvp::dl::loaded_module(kvvm::fn::kEngineLibrary);
  using Create = void* (*)(std::intptr_t, kvstg_context*, void*, std::int32_t, std::int32_t);
  const auto create = reinterpret_cast<Create>(kvp::dl::get_proc_address(engine, "BGR_CreateGraph"));
  const auto destroy = reinterpret_cast<std::int32_t (*)(void*)>(kvp::dl::get_proc_address(engine, "BGR_DestroyGraph"));
  const auto set_bk =
      reinterpret_cast<std::int32_t (*)(void*, std::uint32_t)>(kvp::dl::get_proc_address(engine, "BGR_SetBkColor"));
  const auto bk = reinterpret_cast<std::uint32_t (*)(void*)>(kvp::dl::get_proc_address(engine, "BGR_GetBkColor"));
  ASSERT_TRUE(create && destroy && set_bk && bk);
  Object o;
  kvp::HWND w = make(u"FnCtlTestParent", parent_, 0, 0);
  CTLDATA* r = attach(FN_CLASS_GRAPH, &o, w, parent_);
  void* graph = create(0, s_->storage, w, 200, 100);
  ASSERT_NE(graph, nullptr);
  FN_RUN_BLOCK<4> run{};
  run.field[FN_GRAPHRUN_GRAPH] = reinterpret_cast<std::uintptr_t>(graph);
  r->runData = &run;
  constexpr std::uint32_t kOwn = 0x00123456u, kGreen = 0x00FF00u;
  for (const bool transparent : {true, false}) {
    SCOPED_TRACE(transparent);
    ASSERT_EQ(set_bk(graph, kOwn), 0);
    r->backColor = kGreen | (transparent ? 0x20000000u : 0u);
    FN_GraphWnd(w, FN_WM_REPAINT, 0, 0);
    EXPECT_EQ(bk(graph), transparent ? r->backColor : kOwn);
  }
  r->runData = nullptr;
  destroy(graph);
  FN_WndDetach(s_, w);
  kvp::usr::destroy_window(w);
  windows_.pop_back();
}

// A graph control repainted with a transparent background gives the
// engine's graph the colour 0 and then its own; an opaque one gives none.
TEST_F(RowpaneRoad, ATransparentGraphSetsTheEnginesBackgroundColourTwice) {
  kvp::HMODULE engine = kvp::dl::loaded_module(kvvm::fn::kEngineLibrary);
  const auto clear = reinterpret_cast<void (*)()>(kvp::dl::get_proc_address(engine, "standin_bk_clear"));
  const auto count = reinterpret_cast<int (*)()>(kvp::dl::get_proc_address(engine, "standin_bk_count"));
  const auto colour = reinterpret_cast<std::uint32_t (*)(int)>(kvp::dl::get_proc_address(engine, "standin_bk_colour"));
  const auto graph = reinterpret_cast<void* (*)(int)>(kvp::dl::get_proc_address(engine, "standin_bk_graph"));
  ASSERT_TRUE(clear && count && colour && graph);
  int engineGraph = 0;
  FN_RUN_BLOCK<4> run{};
  run.field[FN_GRAPHRUN_GRAPH] = reinterpret_cast<std::uintptr_t>(&engineGraph);
  Object o;
  kvp::HWND w = make(u"FnCtlTestParent", parent_, 0, 0);
  CTLDATA* r = attach(FN_CLASS_GRAPH, &o, w, parent_);
  r->runData = &run;
  constexpr std::uint32_t kGreen = 0x00FF00u;
  for (const bool transparent : {true, false}) {
    SCOPED_TRACE(transparent);
    clear();
    r->backColor = kGreen | (transparent ? 0x20000000u : 0u);
    FN_GraphWnd(w, FN_WM_REPAINT, 0, 0);
    if (!transparent) {
      EXPECT_EQ(count(), 0);
      continue;
    }
    ASSERT_EQ(count(), 2);
    EXPECT_EQ(colour(0), 0u);
    EXPECT_EQ(colour(1), r->backColor);
    EXPECT_EQ(graph(0), &engineGraph);
    EXPECT_EQ(graph(1), &engineGraph);
  }
  r->runData = nullptr;
  FN_WndDetach(s_, w);
  kvp::usr::destroy_window(w);
  windows_.pop_back();
}

TEST_F(RowpaneRoad, AWindowlessDataStoreRegistersItsNotificationFunction) {
  // A server context: data stores get no window.
  fntest::SeamScope scope(fntest::recording_seams());
  fntest::calls().hostingKind = 2;
  FN_ReadDataStoreBehavior();
  ASSERT_EQ(FN_GetDataStoreHWNDUsage(), 0);
  Object o;
  CTLDATA* r = rowpane(FN_CLASS_DATASTORE, u"d_dept", &o);
  engine_->makeWindows = false;
  EXPECT_EQ(FN_CtlCreate(s_, r, nullptr), 1);
  EXPECT_EQ(r->hwnd, nullptr);
  EXPECT_EQ(log().count("child 2 16544"), 1u);
  // The notification function is the Rowpane built-ins'; without them
  // linked the registration is reported missing instead of made.
  EXPECT_EQ(engine_->count("SetNotifyFunc"), 0u);
  EXPECT_EQ(engine_->count("SetCtrlOption"), 0u);
  EXPECT_EQ(engine_->count("CreateObjectStorage"), 1u);
}

// A Rowpane object that keeps its engine instance as its underlying object,
// and sees which attributes the window layer writes.
class EngineObject : public ob_testing::FieldRecords<OB_OBJECT_LOCAL> {
 public:
  EngineObject() : FieldRecords(40) {}
  EngineObject& flag(std::uint32_t i, bool on) {
    at(i) = OT_DATA_NODE{on ? 1u : 0u, OT_STORE_SHORT, OT_BOOLEAN};
    return *this;
  }
  EngineObject& text(std::uint32_t i, const char16_t* t) {
    at(i) = OT_DATA_NODE{ot_word(t), OT_STORE_POINTER, OT_STRING};
    return *this;
  }
  EngineObject& object(std::uint32_t i, OB_OBJECT* o) {
    at(i) = OT_DATA_NODE{ot_word(o), OT_STORE_POINTER, 0x4000};
    return *this;
  }
  std::int32_t setField(std::uint32_t i, const OT_DATA_NODE* v) override {
    writes.push_back(i);
    return FieldRecords::setField(i, v);
  }
  std::vector<std::uint32_t> writes;
};

// A window attribute of a Rowpane control is applied in place: a box
// without a control menu gets a system menu whose Close is greyed, split
// scrolling drops the native vertical scroll bar.
TEST_F(RowpaneRoad, ItsWindowAttributesChangeTheStyleInPlace) {
  EngineObject o;
  o.flag(2, true).flag(14, true).flag(15, true).text(17, u"d_emp").flag(23, true);
  CTLDATA* r = rowpane(FN_CLASS_ROWPANE, u"d_emp", &o);
  ASSERT_EQ(FN_CtlCreate(s_, r, parent_), 1);
  const kvp::HWND w = r->hwnd;
  ASSERT_NE(w, nullptr);
  o.flag(21, true);
  FN_FieldUpdateRowpane(s_, r, 21);
  EXPECT_EQ(r->hwnd, w) << "no new window";
  const auto style = [&] { return static_cast<std::uint32_t>(kvp::usr::get_window_long(w, kvp::GWL_STYLE)); };
  EXPECT_NE(style() & kvp::WS_MAXIMIZEBOX, 0u);
  EXPECT_NE(style() & kvp::WS_SYSMENU, 0u);
  kvp::HMENU menu = kvp::usr::get_system_menu(w, false);
  ASSERT_NE(menu, nullptr);
  EXPECT_NE(kvp::usr::get_menu_state(menu, kvp::SC_CLOSE, kvp::MF_BYCOMMAND) & kvp::MF_GRAYED, 0u);
  ASSERT_NE(style() & kvp::WS_VSCROLL, 0u);
  o.flag(27, true);
  FN_FieldUpdateRowpane(s_, r, 27);
  EXPECT_EQ(style() & kvp::WS_VSCROLL, 0u);
  EXPECT_NE(style() & 0x1u, 0u);
  // The toolbar activation goes to the engine's instance.
  engine_->calls.clear();
  o.at(18) = OT_DATA_NODE{1, OT_STORE_SHORT, OT_INTEGER};
  FN_FieldUpdateRowpane(s_, r, 18);
  ASSERT_NE(engine_->last("SetCtrlOption"), nullptr);
  EXPECT_EQ(engine_->last("SetCtrlOption")->args[1], "1");
  FN_CtlFree(s_, r);
  kvp::usr::destroy_window(w);
}

// A new data object of a data store without a window: a new engine
// instance, the old one destroyed, and the old instance's object with it.
TEST_F(RowpaneRoad, ADataStoresNewDataObjectReplacesItsInstance) {
  fntest::SeamScope scope(fntest::recording_seams());
  fntest::calls().hostingKind = 2;
  FN_ReadDataStoreBehavior();
  ASSERT_EQ(FN_GetDataStoreHWNDUsage(), 0);
  engine_->makeWindows = false;
  EngineObject o;
  Object old;
  o.text(1, u"d_dept").object(2, &old);
  CTLDATA* r = rowpane(FN_CLASS_DATASTORE, u"d_dept", &o);
  ASSERT_EQ(FN_CtlCreate(s_, r, nullptr), 1);
  const auto first = engine_->madeInstance;
  ASSERT_EQ(ob_get_underlying_object(s_, &o), first);
  engine_->madeInstance = reinterpret_cast<kvvm::rp::Engine>(std::uintptr_t{0x6160});
  engine_->calls.clear();
  o.text(1, u"d_other");
  FN_FieldUpdateRowpane(s_, r, 1);
  EXPECT_EQ(ob_get_underlying_object(s_, &o), engine_->madeInstance);
  ASSERT_EQ(engine_->count("DestroyInstance"), 1u);
  EXPECT_EQ(engine_->last("DestroyInstance")->args[0], std::to_string(reinterpret_cast<std::uintptr_t>(first)));
  EXPECT_TRUE(old.destroyed);
  EXPECT_EQ(std::count(o.writes.begin(), o.writes.end(), 0u), 0) << "a data store's attribute 0 is its proxy name";
  EXPECT_EQ(r->hwnd, nullptr);
  FN_CtlFree(s_, r);
}

// ---- Creation -----------------------------------------------------------------------------------

TEST_F(Controls, ContainersCreateTheirControlsOrFailWhole) {
  Object window, line, oval, rect, edit, button;
  log().classes = {{&window, FN_CLASS_WINDOW}, {&line, FN_CLASS_LINE}, {&oval, FN_CLASS_OVAL},
                   {&rect, FN_CLASS_RECTANGLE}, {&edit, FN_CLASS_SINGLELINEEDIT}, {&button, FN_CLASS_COMMANDBUTTON}};

  // Drawing objects get no window and creation goes on after them.
  window.array(24, controls({&line, &oval, &rect, &edit}));
  CTLDATA* first = FN_CtlCreateAll(s_, &window, parent_);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(first, FN_CTL_FAILED);
  int n = 0;
  for (CTLDATA* r = first; r; r = r->nextSibling, ++n) {
    if (n < 3) { EXPECT_EQ(r->hwnd, nullptr) << n; }
  }
  EXPECT_EQ(n, 4);
  EXPECT_NE(first->nextSibling->nextSibling->nextSibling->hwnd, nullptr);
  FN_CtlFreeAll(s_, first);

  // Only null elements: nothing.
  Object empty;
  log().classes[&empty] = FN_CLASS_WINDOW;
  empty.array(24, controls({nullptr, nullptr}));
  EXPECT_EQ(FN_CtlCreateAll(s_, &empty, parent_), nullptr);

  // The third of five cannot be made (a Rowpane control without an engine):
  // everything made by the call is freed and the answer is -1.
  Object third;
  log().classes[&third] = FN_CLASS_ROWPANE;
  kvp::dl::set_library_double(kvvm::fn::kEngineLibrary, std::string("/nonexistent/libkvpane.so"));
  Object five;
  log().classes[&five] = FN_CLASS_WINDOW;
  five.array(24, controls({&edit, &button, &third, &edit, &button}));
  const std::uint32_t before = blocks();
  EXPECT_EQ(FN_CtlCreateAll(s_, &five, parent_), FN_CTL_FAILED);
  EXPECT_EQ(blocks(), before);
  TearDownArrays();
}

// The controls of a window made under a parent while the application is
// not running show the parent as the window runtime shows a window; a
// running application shows it itself.
TEST_F(Controls, ControlsMadeUnderAParentShowItWithItsOpeningEffects) {
  table_.show_opened = kvvm::fn::default_ctl_seams().show_opened;
  state_.showCommand = -1;  // as the start leaves it
  for (const std::int16_t active : {0, 1}) {
    SCOPED_TRACE(active);
    state_.appActive = active;
    Object window, edit;
    window.integer(46, 1).integer(48, 10);  // opening animation and its time
    log().classes = {{&window, FN_CLASS_WINDOW}, {&edit, FN_CLASS_SINGLELINEEDIT}};
    window.array(24, controls({&edit}));
    kvp::HWND shown = make(u"FnCtlTestParent", nullptr, 0, 0);
    attach(FN_CLASS_WINDOW, &window, shown, nullptr)->style |= kvp::WS_VISIBLE;
    kvp::usr::clear_animate_log();
    CTLDATA* first = FN_CtlCreateAll(s_, &window, shown);
    ASSERT_NE(first, FN_CTL_FAILED);
    EXPECT_EQ(kvp::usr::is_window_visible(shown), active == 0);
    // The window runtime opens it with its animation, once.
    std::vector<kvp::usr::AnimateRecord> opened;
    if (active == 0) opened.push_back({shown, 10, FN_WndAnimationFlags(1, 1)});
    EXPECT_EQ(kvp::usr::animate_log(), opened);
    FN_CtlFreeAll(s_, first);
    FN_WndDetach(s_, shown);
    kvp::usr::destroy_window(shown);
    windows_.pop_back();
    TearDownArrays();
  }
}

TEST_F(Controls, WindowsAreMadeAtTheSizeTheirClientAreaAsks) {
  register_class(u"FnCtlTestWindow", kvp::usr::def_window_proc);
  kvp::gdi::set_system_metric(kvp::SM_CXFRAME, 4);
  kvp::gdi::set_system_metric(kvp::SM_CYFRAME, 4);
  kvp::gdi::set_system_metric(kvp::SM_CYCAPTION, 26);
  kvp::gdi::set_system_metric(kvp::SM_CYMENU, 20);
  FN_WINDOW_CREATE create{};
  create.menuName = u"m_main";
  CTLDATA* r = record(FN_CLASS_WINDOW, u"FnCtlTestWindow", kvp::WS_THICKFRAME | kvp::WS_CAPTION | kvp::WS_VISIBLE);
  r->width = 400;
  r->height = 300;
  r->createData = &create;
  ASSERT_EQ(FN_CtlCreate(s_, r, nullptr), 1);
  windows_.push_back(r->hwnd);
  kvp::gdi::Rect box{};
  kvp::usr::get_window_rect(r->hwnd, &box);
  EXPECT_EQ(box.right - box.left, 400);
  EXPECT_EQ(box.bottom - box.top, 309);
  EXPECT_FALSE(kvp::usr::is_window_visible(r->hwnd));

  // The nominal sizes on their own, both ways.
  std::int32_t w = 400, h = 300;
  FN_NormalizeWindowSize(kvp::WS_CAPTION | kvp::WS_VSCROLL | kvp::WS_HSCROLL, kvp::WS_EX_TOOLWINDOW | kvp::WS_EX_CLIENTEDGE,
                         &w, &h, 0, 0);
  // A caption has a border of its own (2), a tool window's caption is 15.
  EXPECT_EQ(w, 400 - 2 - 16 - 4);
  EXPECT_EQ(h, 300 - 2 - 15 - 16 - 4);
  FN_NormalizeWindowSize(kvp::WS_BORDER, 0, &w, &h, 1, 1);
  EXPECT_EQ(w, 400 - 16 - 4);
  EXPECT_EQ(h, 300 - 15 - 16 - 4 + 19);
  r->createData = nullptr;
}

TEST_F(Controls, AResponseWindowHasNoThickFrameButAModalOne) {
  register_class(u"FnCtlTestWindow", kvp::usr::def_window_proc);
  FN_WINDOW_CREATE create{};
  create.windowType = 3;
  CTLDATA* r = record(FN_CLASS_WINDOW, u"FnCtlTestWindow",
                      kvp::WS_THICKFRAME | kvp::WS_CAPTION | kvp::WS_MINIMIZEBOX | kvp::WS_VSCROLL);
  r->createData = &create;
  ASSERT_EQ(FN_CtlCreate(s_, r, nullptr), 1);
  windows_.push_back(r->hwnd);
  const auto style = static_cast<std::uint32_t>(kvp::usr::get_window_long(r->hwnd, kvp::GWL_STYLE));
  const auto ex = static_cast<std::uint32_t>(kvp::usr::get_window_long(r->hwnd, kvp::GWL_EXSTYLE));
  EXPECT_EQ(style & (kvp::WS_THICKFRAME | kvp::WS_MINIMIZEBOX | kvp::WS_VSCROLL), 0u);
  EXPECT_NE(ex & kvp::WS_EX_DLGMODALFRAME, 0u);
  EXPECT_EQ(r->style & kvp::WS_THICKFRAME, kvp::WS_THICKFRAME);  // the record keeps its own
  r->createData = nullptr;
}

TEST_F(Controls, ADatePickerKeepsTodayInItsRunBlock) {
  kvp::clock::set_fixed_time(1767225600 + 86400 * 40);  // 2026-02-10 UTC
  const kvp::SYSTEMTIME now = kvp::clock::local_time();
  CTLDATA* r = record(FN_CLASS_DATEPICKER, u"FnCtlTestParent", kvp::WS_CHILD | kvp::WS_BORDER);
  FN_RUN_BLOCK<5> run{};
  r->runData = &run;
  EXPECT_EQ(FN_CtlCreate(s_, r, parent_), 1);
  kvp::clock::clear_fixed_time();
  EXPECT_EQ(run.field[2], static_cast<std::uintptr_t>(now.wYear - 1900));
  EXPECT_EQ(run.field[3], static_cast<std::uintptr_t>(now.wMonth - 1));
  EXPECT_EQ(run.field[4], now.wDay);
  EXPECT_EQ(static_cast<std::uint32_t>(kvp::usr::get_window_long(r->hwnd, kvp::GWL_STYLE)) & kvp::WS_BORDER, 0u);
  r->runData = nullptr;
}

TEST_F(Controls, SetUpStepsHandTheRecordsValuesToTheWindow) {
  // A check box both checked and third state ends indeterminate; a
  // single-line edit stored disabled is disabled after creation.
  FN_CHECKBOX_CREATE check{1, 1};
  CTLDATA* box = record(FN_CLASS_CHECKBOX, u"button", kvp::WS_CHILD | kvp::BS_AUTO3STATE);
  box->createData = &check;
  ASSERT_EQ(FN_CtlCreate(s_, box, parent_), 1);
  EXPECT_EQ(kvp::usr::send_message(box->hwnd, kvp::BM_GETCHECK, 0, 0), kvp::BST_INDETERMINATE);
  FN_SLE_CREATE sle{12, 0};
  CTLDATA* edit = record(FN_CLASS_SINGLELINEEDIT, u"edit", kvp::WS_CHILD | kvp::WS_DISABLED);
  edit->createData = &sle;
  ASSERT_EQ(FN_CtlCreate(s_, edit, parent_), 1);
  EXPECT_FALSE(kvp::usr::is_window_enabled(edit->hwnd));
  // A picture gets its owner object: the picture record in its run block.
  auto* pc = static_cast<FN_PICTURE_CREATE*>(kvstg_alc(s_->storage, sizeof(FN_PICTURE_CREATE), nullptr));
  *pc = FN_PICTURE_CREATE{};
  pc->pictureName = kvvm::fn::copy_text(s_, u"Exit!");
  CTLDATA* picture = record(FN_CLASS_PICTURE, u"static");
  picture->createData = pc;
  picture->runData = kvstg_alc(s_->storage, sizeof(FN_RUN_BLOCK<4>), nullptr);
  *static_cast<FN_RUN_BLOCK<4>*>(picture->runData) = FN_RUN_BLOCK<4>{};
  ASSERT_EQ(FN_CtlCreate(s_, picture, parent_), 1);
  EXPECT_NE(static_cast<FN_RUN_BLOCK<4>*>(picture->runData)->field[FN_PICTURERUN_PICTURE], 0u);
  FN_CtlFree(s_, picture);
  box->createData = edit->createData = nullptr;
}

// ---- Colours ------------------------------------------------------------------------------------

TEST_F(Controls, ControlColoursByKindAndBackground) {
  kvvm::fn::Seams seams = kvvm::fn::default_seams();
  fntest::SeamScope scope(seams);
  kvp::HDC dc = kvp::gdi::create_compatible_dc(nullptr);
  kvp::HWND childWindow = make(u"FnCtlTestParent", parent_, 30, 40);
  kvp::gdi::Point origin{0, 0};
  kvp::usr::client_to_screen(childWindow, &origin);
  kvp::HBRUSH blue = kvp::gdi::create_solid_brush(0xFF0000);
  kvp::HBRUSH parentBrush = kvp::gdi::create_solid_brush(0x00FF00);
  const auto null_brush = static_cast<kvp::HBRUSH>(kvp::gdi::get_stock_object(kvp::NULL_BRUSH));

  struct Case {
    std::uint32_t classId;
    std::uint32_t back;
    bool enabled;
    kvp::HBRUSH brush;  // kept in the record
    kvp::HBRUSH want;
    int mode;           // background mode afterwards
    kvp::COLORREF bk;   // background colour afterwards (CLR_INVALID: not checked)
    bool textSet;
  };
  const Case cases[] = {
      {FN_CLASS_SINGLELINEEDIT, 0xFF0000, true, blue, blue, kvp::OPAQUE, 0xFF0000, true},
      {FN_CLASS_STATICTEXT, 0x20000000, true, nullptr, null_brush, kvp::TRANSPARENT, kvp::CLR_INVALID, true},
      {FN_CLASS_SINGLELINEEDIT, 0xFF0000, false, blue, nullptr, kvp::OPAQUE, 0xFFFFFF, true},
      {FN_CLASS_HSCROLLBAR, 0xFF0000, true, blue, nullptr, kvp::OPAQUE, 0xFFFFFF, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.classId);
    kvp::gdi::set_bk_mode(dc, kvp::OPAQUE);
    kvp::gdi::set_bk_color(dc, 0xFFFFFF);
    kvp::gdi::set_text_color(dc, 0x123456);
    kvp::gdi::set_brush_org_ex(dc, 0, 0, nullptr);
    CTLDATA* r = record(c.classId, u"FnCtlTestParent");
    r->hwnd = childWindow;
    r->backColor = c.back;
    r->textColor = 0x0000FF;
    r->hBackBrush = c.brush;
    kvp::usr::enable_window(childWindow, c.enabled);
    EXPECT_EQ(FN_CtlColor(s_, r, dc), c.want);
    EXPECT_EQ(kvp::gdi::get_bk_mode(dc), c.mode);
    if (c.bk != kvp::CLR_INVALID) { EXPECT_EQ(kvp::gdi::get_bk_color(dc), c.bk); }
    EXPECT_EQ(kvp::gdi::get_text_color(dc), c.textSet ? 0x0000FFu : 0x123456u);
    if (c.want == blue) {
      kvp::gdi::Point org{};
      kvp::gdi::get_brush_org_ex(dc, &org);
      EXPECT_EQ(org.x, origin.x);
      EXPECT_EQ(org.y, origin.y);
    }
  }
  kvp::usr::enable_window(childWindow, true);

  // A command button answers with its parent's brush and leaves its text
  // colour to the platform.
  CTLDATA* owner = attach(FN_CLASS_USEROBJECT, nullptr, parent_, nullptr);
  owner->hBackBrush = parentBrush;
  owner->backColor = 0x00FF00;
  kvp::HWND buttonWindow = make(u"FnCtlTestParent", parent_, 0, 0);
  CTLDATA* button = attach(FN_CLASS_COMMANDBUTTON, nullptr, buttonWindow, parent_);
  button->backColor = 0x0000FF;
  button->textColor = 0x0000FF;
  kvp::gdi::set_text_color(dc, 0x123456);
  EXPECT_EQ(FN_CtlColorMessage(nullptr, buttonWindow, dc, kvp::WM_CTLCOLORBTN), parentBrush);
  EXPECT_EQ(kvp::gdi::get_bk_color(dc), 0x00FF00u);
  EXPECT_EQ(kvp::gdi::get_text_color(dc), 0x123456u);
  EXPECT_EQ(button->hBackBrush, nullptr);
  EXPECT_EQ(button->backColor, 0x0000FFu);
  owner->hBackBrush = nullptr;
  kvp::gdi::delete_object(blue);
  kvp::gdi::delete_object(parentBrush);
  kvp::gdi::delete_dc(dc);
}

// ---- Drawing objects ----------------------------------------------------------------------------

struct GdiLog {
  std::vector<std::string> events;
};
GdiLog& gdi_log() {
  static GdiLog l;
  return l;
}
const kvvm::fn::DrawGdi kSpy = {
    [](std::uint32_t style, std::int32_t width, kvp::COLORREF color) {
      gdi_log().events.push_back("pen " + std::to_string(style) + " " + std::to_string(width) + " " +
                                 std::to_string(color));
      return kvp::gdi::create_pen(style, width, color);
    },
    [](std::uint32_t hatch, kvp::COLORREF color) {
      gdi_log().events.push_back("hatch " + std::to_string(hatch) + " " + std::to_string(color));
      return kvp::gdi::create_hatch_brush(hatch, color);
    },
    [](kvp::COLORREF color) {
      gdi_log().events.push_back("solid " + std::to_string(color));
      return kvp::gdi::create_solid_brush(color);
    },
    [](kvp::HGDIOBJ o) {
      gdi_log().events.push_back("delete");
      return kvp::gdi::delete_object(o);
    },
};

// The areas a container was painted in, in order.
std::vector<kvp::gdi::Rect>& painted() {
  static std::vector<kvp::gdi::Rect> p;
  return p;
}
kvp::LRESULT painting_proc(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  if (m != kvp::WM_PAINT) return kvp::usr::def_window_proc(w, m, wp, lp);
  kvp::usr::PaintStruct ps{};
  kvp::usr::begin_paint(w, &ps);
  painted().push_back(ps.rcPaint);
  kvp::usr::end_paint(w, &ps);
  return 0;
}

class DrawingObjects : public Controls {
 protected:
  void SetUp() override {
    Controls::SetUp();
    gdi_log().events.clear();
    kvvm::fn::install_draw_gdi(&kSpy);
    seams_ = fntest::recording_seams();
    seams_.convert_units = [](std::int32_t v, std::int32_t mode) { return v * 10 + mode; };
    seams_.toolbar_from_window = [](ob_this*, kvp::HWND) -> void* {
      static int state;
      return &state;
    };
    seams_.toolbar_offsets = [](void*, kvp::HWND, std::int32_t* left, std::int32_t* top) {
      *left = 30;
      *top = 0;
    };
    scope_ = std::make_unique<fntest::SeamScope>(seams_);
    register_class(u"FnCtlTestPaint", painting_proc);
    parent_ = make(u"FnCtlTestPaint", nullptr, 0, 0);
    painted().clear();
    kvp::usr::move_window(parent_, 0, 0, 300, 200, false);
    kvp::usr::show_window(parent_, kvp::SW_SHOW);
    container_ = attach(FN_CLASS_WINDOW, nullptr, parent_, nullptr);
  }
  void TearDown() override {
    scope_.reset();
    kvvm::fn::install_draw_gdi(nullptr);
    Controls::TearDown();
  }
  CTLDATA* shape(std::uint32_t classId, FN_DRAWOBJ_CREATE* a, std::int32_t x, std::int32_t y, std::int32_t w,
                 std::int32_t h) {
    CTLDATA* r = record(classId, nullptr, kvp::WS_VISIBLE);
    r->createData = a;
    r->hwnd = parent_;
    r->x = x;
    r->y = y;
    r->width = w;
    r->height = h;
    return r;
  }
  kvp::gdi::Rect update() {
    kvp::gdi::Rect u{};
    kvp::usr::get_update_rect(parent_, &u, false);
    kvp::usr::validate_rect(parent_, nullptr);
    return u;
  }
  kvvm::fn::Seams seams_{};
  std::unique_ptr<fntest::SeamScope> scope_;
  CTLDATA* container_ = nullptr;
};

TEST_F(DrawingObjects, PensAndBrushesByStyleColourAndPattern) {
  kvp::HDC dc = kvp::gdi::get_dc(parent_);
  struct Case {
    std::uint32_t classId;
    FN_DRAWOBJ_CREATE a;
    std::vector<std::string> want;
  };
  const std::string red = std::to_string(0x0000FF), black = "0";
  const Case cases[] = {
      // 3-pixel dashes are drawn solid inside the frame; 1 pixel keeps them.
      {FN_CLASS_LINE, {3, kvp::PS_DASH, 0, 0, 0, 0, 0}, {"pen 6 3 0", "delete"}},
      {FN_CLASS_LINE, {1, kvp::PS_DASH, 0, 0, 0, 0, 0}, {"pen 1 1 0", "delete"}},
      // Transparent line and fill: the stock null pen and brush, nothing deleted.
      {FN_CLASS_RECTANGLE, {1, 0, 0x20000000, 0x20000000, 0, 0, 0}, {}},
      // Pattern 3 in red: a hatch of style 2 in the line colour.
      {FN_CLASS_RECTANGLE, {1, 0, 0, 0x0000FF, 3, 0, 0}, {"pen 0 1 0", "hatch 2 0", "delete", "delete"}},
      {FN_CLASS_OVAL, {1, 0, 0x20000000, 0x0000FF, 0, 0, 0}, {"solid " + red, "delete"}},
  };
  for (const Case& c : cases) {
    gdi_log().events.clear();
    FN_DRAWOBJ_CREATE a = c.a;
    CTLDATA* r = shape(c.classId, &a, 10, 10, 40, 20);
    if (c.classId == FN_CLASS_LINE) FN_DrawLine(r, dc);
    else FN_DrawRectangle(r, dc);
    EXPECT_EQ(gdi_log().events, c.want) << c.classId << " " << a.lineThickness;
    if (a.fillPattern) {
      EXPECT_EQ(kvp::gdi::get_bk_mode(dc), kvp::OPAQUE);
      EXPECT_EQ(kvp::gdi::get_bk_color(dc), 0x0000FFu);
    }
  }
  (void)black;
  kvp::gdi::release_dc(parent_, dc);
}

TEST_F(DrawingObjects, ADockedToolbarShiftsWhatIsPainted) {
  kvp::HDC dc = kvp::gdi::get_dc(parent_);
  FN_DRAWOBJ_CREATE a{1, 0, 0x000000, 0x000000, 0, 0, 0};
  CTLDATA* r = shape(FN_CLASS_RECTANGLE, &a, 0, 0, 10, 10);
  kvp::gdi::Rect fill{0, 0, 60, 20};
  kvp::HBRUSH white = kvp::gdi::create_solid_brush(0xFFFFFF);
  kvp::gdi::fill_rect(dc, &fill, white);
  FN_DrawRectangle(r, dc);
  EXPECT_EQ(kvp::gdi::get_pixel(dc, 32, 5), 0u);          // inside the moved rectangle
  EXPECT_EQ(kvp::gdi::get_pixel(dc, 5, 5), 0xFFFFFFu);    // where it stood without the toolbar
  kvp::gdi::delete_object(white);
  kvp::gdi::release_dc(parent_, dc);
}

TEST_F(DrawingObjects, MovingRepaintsOldAndNewAreasAndWritesBack) {
  update();
  Object o;
  FN_DRAWOBJ_CREATE a{4, 0, 0, 0, 0, 0, 0};
  CTLDATA* line = shape(FN_CLASS_LINE, &a, 100, 10, 10, 50);
  line->object = &o;
  FN_DrawObjectInvalidate(line, false);
  kvp::gdi::Rect u = update();
  EXPECT_EQ(u.left, 8);
  EXPECT_EQ(u.top, 8);
  EXPECT_EQ(u.right, 102);
  EXPECT_EQ(u.bottom, 52);

  // A line moves its begin point; the object's fields 6 and 7 take layout
  // units; the container repaints the old and the new area at once.
  painted().clear();
  FN_DrawObjectMove(s_, line, 20, 10, 1);
  EXPECT_EQ(line->x, 20);
  EXPECT_EQ(o.int_at(6), 201);
  EXPECT_EQ(o.int_at(7), 102);
  ASSERT_EQ(painted().size(), 1u);
  EXPECT_EQ(painted()[0].left, 8);
  EXPECT_EQ(painted()[0].right, 102);

  // A rectangle moved to its own place writes nothing and repaints nothing.
  Object ro;
  FN_DRAWOBJ_CREATE b{1, 0, 0, 0, 0, 0, 0};
  CTLDATA* rect = shape(FN_CLASS_RECTANGLE, &b, 5, 6, 20, 10);
  rect->object = &ro;
  painted().clear();
  FN_DrawObjectMove(s_, rect, 5, 6, 1);
  EXPECT_TRUE(ro.writes.empty());
  EXPECT_TRUE(painted().empty());

  // Hiding clears the flag and the object's field 2 and repaints the area;
  // showing brings it back in the same place.
  FN_DrawObjectHide(s_, rect, 1);
  EXPECT_EQ(rect->style & kvp::WS_VISIBLE, 0u);
  EXPECT_EQ(ro.int_at(2), 0);
  ASSERT_EQ(painted().size(), 1u);
  EXPECT_EQ(painted()[0].right, 25);
  FN_DrawObjectShow(s_, rect, 1);
  EXPECT_EQ(ro.int_at(2), 1);
  EXPECT_EQ(rect->x, 5);
  EXPECT_NE(rect->style & kvp::WS_VISIBLE, 0u);
}

}  // namespace

namespace {

kvp::LRESULT runtime_proc(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  return kvp::usr::def_window_proc(w, m, wp, lp);
}

TEST_F(Controls, SubclassingKeepsTheNativeProcedureWhereTheKindSays) {
  table_.kind_proc = [](const CTLDATA*) -> kvp::WNDPROC { return runtime_proc; };
  CTLDATA* edit = record(FN_CLASS_SINGLELINEEDIT, u"edit");
  CTLDATA* rp = record(FN_CLASS_ROWPANE, u"FnCtlTestParent");
  CTLDATA* mdi = record(FN_CLASS_MDICLIENT, u"FnCtlTestParent");
  for (CTLDATA* r : {edit, rp, mdi}) {
    r->hwnd = make(r->className, parent_, 0, 0);
    // The procedure replaced is the one in front after the three-dimensional look.
    const kvp::WNDPROC native = FN_CtlSubclass(s_, r);
    ASSERT_NE(native, nullptr);
    EXPECT_NE(native, runtime_proc);
    EXPECT_EQ(reinterpret_cast<kvp::WNDPROC>(kvp::usr::get_window_long_ptr(r->hwnd, kvp::GWL_WNDPROC)), runtime_proc);
    FN_CtlUnsubclass(s_, r);
    // The MDI client keeps the runtime's procedure for good.
    EXPECT_EQ(reinterpret_cast<kvp::WNDPROC>(kvp::usr::get_window_long_ptr(r->hwnd, kvp::GWL_WNDPROC)),
              r == mdi ? runtime_proc : native);
  }
  EXPECT_NE(rp->prevWndProc, nullptr);  // the Rowpane control keeps it in its record
  EXPECT_EQ(edit->prevWndProc, nullptr);
  // The shipped table puts the runtime's procedure of the kind in front.
  table_.kind_proc = kvvm::fn::default_ctl_seams().kind_proc;
  CTLDATA* box = record(FN_CLASS_LISTBOX, u"listbox");
  box->hwnd = make(u"listbox", parent_, 0, 0);
  EXPECT_NE(FN_CtlSubclass(s_, box), nullptr);
  EXPECT_EQ(reinterpret_cast<kvp::WNDPROC>(kvp::usr::get_window_long_ptr(box->hwnd, kvp::GWL_WNDPROC)), &FN_ListBoxWnd);
  FN_CtlUnsubclass(s_, box);
  // A drop-down list box's edit and list take procedures of their own, and
  // get their native ones back with the box's; typing still reaches the
  // edit through the runtime's procedure.
  for (const std::uint32_t kind : {kvp::CBS_DROPDOWN, kvp::CBS_DROPDOWNLIST}) {
    SCOPED_TRACE(kind);
    CTLDATA* combo = record(FN_CLASS_DROPDOWNLISTBOX, u"combobox");
    combo->hwnd = kvp::usr::create_window(0, u"combobox", nullptr, kvp::WS_CHILD | kind, 0, 0, 100, 120, parent_,
                                          nullptr, nullptr, nullptr);
    kvp::ComboBoxInfo parts{};
    parts.cbSize = sizeof parts;
    ASSERT_TRUE(kvp::usr::get_combo_box_info(combo->hwnd, &parts));
    EXPECT_EQ(parts.hwndItem != nullptr, kind == kvp::CBS_DROPDOWN);
    ASSERT_NE(parts.hwndList, nullptr);
    auto proc_of = [](kvp::HWND w) {
      return reinterpret_cast<kvp::WNDPROC>(kvp::usr::get_window_long_ptr(w, kvp::GWL_WNDPROC));
    };
    const kvp::WNDPROC nativeList = proc_of(parts.hwndList);
    const kvp::WNDPROC nativeEdit = parts.hwndItem ? proc_of(parts.hwndItem) : nullptr;
    EXPECT_NE(FN_CtlSubclass(s_, combo), nullptr);
    EXPECT_EQ(proc_of(combo->hwnd), &FN_DropDownMainWnd);
    EXPECT_EQ(proc_of(parts.hwndList), &FN_DropDownListWnd);
    // The list acts for the box, though the drop-down list's popup has the
    // window as its parent.
    EXPECT_EQ(kvvm::fn::combo_of_list(parts.hwndList), combo->hwnd);
    if (parts.hwndItem) {
      EXPECT_EQ(proc_of(parts.hwndItem), &FN_DropDownEditWnd);
      kvp::usr::send_message(parts.hwndItem, kvp::WM_CHAR, u'a', 0);
      EXPECT_EQ(kvp::usr::get_window_text(combo->hwnd), u"a");
    }
    FN_CtlUnsubclass(s_, combo);
    EXPECT_EQ(proc_of(parts.hwndList), nativeList);
    EXPECT_EQ(kvp::usr::get_prop(parts.hwndList, u"KvDropDownBox"), nullptr);
    if (parts.hwndItem) EXPECT_EQ(proc_of(parts.hwndItem), nativeEdit);
    kvp::usr::destroy_window(combo->hwnd);
    combo->hwnd = nullptr;
  }
  // Without a runtime procedure for the kind the window keeps its own.
  table_.kind_proc = [](const CTLDATA*) -> kvp::WNDPROC { return nullptr; };
  CTLDATA* other = record(FN_CLASS_LISTBOX, u"listbox");
  other->hwnd = make(u"listbox", parent_, 0, 0);
  EXPECT_EQ(FN_CtlSubclass(s_, other), nullptr);
}

}  // namespace

namespace {

TEST_F(Controls, SetUpStepsKeepTheLimitsAndItemDataTheKindsAsk) {
  // Multi-line edits: the limit as an unsigned 16-bit value, at most 32768.
  for (const auto& [limit, want] : {std::pair{0, 0}, std::pair{40000, 32768}, std::pair{100, 100}}) {
    FN_MLE_CREATE mle{limit, nullptr, 0, 0};
    CTLDATA* r = record(FN_CLASS_MULTILINEEDIT, u"edit", kvp::WS_CHILD | kvp::ES_MULTILINE);
    r->createData = &mle;
    r->text = const_cast<char16_t*>(u"after creation");
    ASSERT_EQ(FN_CtlCreate(s_, r, parent_), 1);
    EXPECT_EQ(kvp::usr::send_message(r->hwnd, kvp::EM_GETLIMITTEXT, 0, 0), want == 0 ? 0x7FFFFFFF : want) << limit;
    EXPECT_EQ(kvp::usr::get_window_text(r->hwnd), u"after creation");
    r->createData = nullptr;
  }
  // List boxes: item data while the picture indices last.
  const char16_t* items[] = {u"a", u"b", u"c", u"d", nullptr};
  std::int32_t pictures[] = {3, 5, 32767, 2};
  FN_LISTBOX_CREATE lb{};
  lb.items = items;
  lb.itemPictureIndex = pictures;
  CTLDATA* list = record(FN_CLASS_LISTBOX, u"listbox");
  list->createData = &lb;
  ASSERT_EQ(FN_CtlCreate(s_, list, parent_), 1);
  const kvp::LRESULT data[] = {3, 5, 0, 0};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(kvp::usr::send_message(list->hwnd, kvp::LB_GETITEMDATA, i, 0), data[i]) << i;
  // Track bars: sizes that are 0 are not sent.
  FN_TRACKBAR_CREATE tb{0, 100, 0, 0, 10, 0, 0, 0, 0};
  CTLDATA* track = record(FN_CLASS_HTRACKBAR, u"msctls_trackbar32");
  track->createData = &tb;
  ASSERT_EQ(FN_CtlCreate(s_, track, parent_), 1);
  const kvp::LRESULT line = kvp::usr::send_message(track->hwnd, kvp::TBM_GETLINESIZE, 0, 0);
  EXPECT_EQ(kvp::usr::send_message(track->hwnd, kvp::TBM_GETPAGESIZE, 0, 0), 10);
  kvp::HWND plain = make(u"msctls_trackbar32", parent_, 0, 0);
  EXPECT_EQ(line, kvp::usr::send_message(plain, kvp::TBM_GETLINESIZE, 0, 0));  // the control's own default
  list->createData = track->createData = nullptr;
}

TEST_F(Controls, ADatePickerKeepsItsValueInsideItsRange) {
  auto& dp = *static_cast<FN_DATEPICKER_CREATE*>(kvstg_alc(s_->storage, sizeof(FN_DATEPICKER_CREATE), nullptr));
  dp = FN_DATEPICKER_CREATE{};
  dp.minDate = SHTime{0, -200, 4, 1, 0, 0, 0};  // 1700-05-01
  dp.maxDate = SHTime{0, 120, 11, 31, 0, 0, 0};  // 2020-12-31
  dp.value = SHTime{0, -250, 0, 1, 0, 0, 0};     // 1650: before the minimum
  dp.format = 1;
  dp.calendarFont.lfHeight = 8;
  CTLDATA* r = record(FN_CLASS_DATEPICKER, u"SysDateTimePick32");
  auto& run = *static_cast<FN_RUN_BLOCK<5>*>(kvstg_alc(s_->storage, sizeof(FN_RUN_BLOCK<5>), nullptr));
  run = FN_RUN_BLOCK<5>{};
  r->createData = &dp;
  r->runData = &run;
  ASSERT_EQ(FN_CtlCreate(s_, r, parent_), 1);
  EXPECT_EQ(dp.minDate.year, -100);  // raised to 1800-01-01
  EXPECT_EQ(dp.minDate.month, 0);
  EXPECT_EQ(dp.minDate.day, 1);
  EXPECT_EQ(dp.value.year, -100);    // the value became the minimum
  kvp::SYSTEMTIME shown{};
  kvp::usr::send_message(r->hwnd, kvp::DTM_GETSYSTEMTIME, 0, reinterpret_cast<kvp::LPARAM>(&shown));
  EXPECT_EQ(shown.wYear, 1800);
  kvp::SYSTEMTIME range[2] = {};
  EXPECT_EQ(kvp::usr::send_message(r->hwnd, kvp::DTM_GETRANGE, 0, reinterpret_cast<kvp::LPARAM>(range)),
            static_cast<kvp::LRESULT>(kvp::GDTR_MIN | kvp::GDTR_MAX));
  EXPECT_EQ(range[0].wYear, 1800);
  EXPECT_EQ(range[1].wYear, 2020);
  EXPECT_NE(run.field[0], 0u);  // the calendar font, deleted with the record's blocks
  FN_CtlFree(s_, r);
  EXPECT_EQ(r->runData, nullptr);
}

}  // namespace

namespace {

TEST_F(Controls, AnExternalUserObjectWithoutItsLibraryIsAGrayRectangle) {
  auto* c = static_cast<FN_USEROBJ_CREATE*>(kvstg_alc(s_->storage, sizeof(FN_USEROBJ_CREATE), nullptr));
  *c = FN_USEROBJ_CREATE{};
  c->objectType = 1;
  CTLDATA* r = record(FN_CLASS_USEROBJECT, nullptr, kvp::WS_CHILD | kvp::WS_VISIBLE | kvp::WS_TABSTOP);
  r->className = kvvm::fn::copy_text(s_, u"NoSuchClass");
  r->createData = c;
  ASSERT_EQ(FN_CtlCreate(s_, r, parent_), 1);
  EXPECT_EQ(kvp::usr::get_class_name(r->hwnd), u"Static");  // the class as registered
  EXPECT_EQ(static_cast<std::uint32_t>(kvp::usr::get_window_long(r->hwnd, kvp::GWL_STYLE)), 0x44800006u | kvp::WS_VISIBLE);
  FN_CtlFree(s_, r);
}

}  // namespace

namespace {

TEST_F(Controls, PicturesGoToTheImageListsWithTheStockPictureForAMissingOne) {
  table_.image_list_add = [](ob_this*, OB_OBJECT*, std::int32_t list, kvp::HWND, const char16_t* name, std::int32_t*,
                             std::int32_t*, std::uint32_t*, void*, void** made) -> std::int32_t {
    static int listToken;
    *made = &listToken;
    std::string n;
    for (const char16_t* p = name; *p; ++p) n += static_cast<char>(*p);
    log().events.push_back(std::to_string(list) + " " + n);
    return n == "missing" ? -1 : 0;
  };
  const char16_t* names[] = {u"first", u"missing", nullptr};
  auto* dd = static_cast<FN_DROPDOWN_CREATE*>(kvstg_alc(s_->storage, sizeof(FN_DROPDOWN_CREATE), nullptr));
  *dd = FN_DROPDOWN_CREATE{};
  dd->pictureNames = names;
  dd->pictureHeight = 30;
  CTLDATA* combo = record(FN_CLASS_DROPDOWNPICTURELISTBOX, u"combobox", kvp::WS_CHILD | kvp::CBS_DROPDOWNLIST);
  combo->createData = dd;
  combo->runData = kvstg_alc(s_->storage, sizeof(FN_RUN_BLOCK<8>), nullptr);
  *static_cast<FN_RUN_BLOCK<8>*>(combo->runData) = FN_RUN_BLOCK<8>{};
  ASSERT_EQ(FN_CtlCreate(s_, combo, parent_), 1);
  auto pictures = [] {
    std::vector<std::string> out;
    for (const std::string& e : log().events) {
      if (e.rfind("brush", 0) != 0) out.push_back(e);
    }
    return out;
  };
  EXPECT_EQ(pictures(), (std::vector<std::string>{"42 first", "42 missing", "42 NotFound!"}));
  EXPECT_EQ(static_cast<FN_RUN_BLOCK<8>*>(combo->runData)->field[2], 30u);

  // Three state pictures of a tree view: four images, the first twice.
  log().events.clear();
  const char16_t* states[] = {u"a", u"b", u"c", nullptr};
  auto* tv = static_cast<FN_TREEVIEW_CREATE*>(kvstg_alc(s_->storage, sizeof(FN_TREEVIEW_CREATE), nullptr));
  *tv = FN_TREEVIEW_CREATE{};
  tv->statePictureNames = states;
  tv->indent = 5;
  CTLDATA* tree = record(FN_CLASS_TREEVIEW, u"FnCtlTestParent");
  tree->createData = tv;
  ASSERT_EQ(FN_CtlCreate(s_, tree, parent_), 1);
  EXPECT_EQ(pictures(), (std::vector<std::string>{"49 a", "49 a", "49 b", "49 c"}));
  // The name lists are the test's own: the records do not free them.
  combo->createData = tree->createData = nullptr;
}

}  // namespace

namespace {

TEST_F(Controls, ResourcesComeFromTheTasksListAndGoBackToIt) {
  // Two edits of one colour and font share one brush and one font.
  CTLDATA* a = record(FN_CLASS_SINGLELINEEDIT, u"edit");
  CTLDATA* b = record(FN_CLASS_SINGLELINEEDIT, u"edit");
  for (CTLDATA* r : {a, b}) {
    r->backColor = 0x00FF00;
    r->font = kvp::gdi::LogFont{};
    r->font.lfHeight = -12;
    ASSERT_EQ(FN_CtlCreate(s_, r, parent_), 1);
  }
  ASSERT_NE(a->hBackBrush, nullptr);
  EXPECT_EQ(a->hBackBrush, b->hBackBrush);
  ASSERT_NE(a->hFont, nullptr);
  EXPECT_EQ(a->hFont, b->hFont);
  EXPECT_EQ(reinterpret_cast<kvp::HFONT>(kvp::usr::send_message(a->hwnd, kvp::WM_GETFONT, 0, 0)), a->hFont);
  kvp::HBRUSH shared = a->hBackBrush;
  FN_CtlResFree(s_, a);
  EXPECT_EQ(a->hBackBrush, nullptr);
  EXPECT_EQ(kvp::gdi::get_object_type(shared), kvp::OBJ_BRUSH);  // still held by the second
  FN_CtlResFree(s_, b);
  // A static text with a pattern gets a hatch of its text colour.
  auto* st = static_cast<FN_STATIC_CREATE*>(kvstg_alc(s_->storage, sizeof(FN_STATIC_CREATE), nullptr));
  *st = FN_STATIC_CREATE{};
  st->fillPattern = 3;
  CTLDATA* text = record(FN_CLASS_STATICTEXT, u"static");
  text->createData = st;
  text->textColor = 0x0000FF;
  ASSERT_EQ(FN_CtlCreate(s_, text, parent_), 1);
  kvp::gdi::LogBrush lb{};
  ASSERT_GT(kvp::gdi::get_object(text->hBackBrush, sizeof lb, &lb), 0);
  EXPECT_EQ(lb.lbStyle, kvp::BS_HATCHED);
  EXPECT_EQ(lb.lbHatch, 2u);
  EXPECT_EQ(lb.lbColor, 0x0000FFu);
  FN_CtlFree(s_, text);
}

}  // namespace

namespace {

// ---- The shipped engine's notifications ------------------------------------------------------------

// What the Rowpane control's events saw and answered.
struct RowEvents {
  std::vector<std::vector<std::int32_t>> args;  // the long arguments of each run
  std::int32_t answer = 0;
  // An answer the event's script gives through the engine itself (as its
  // SetActionCode does), besides its return value.
  std::int32_t actionCode = 0;
  kvp::HWND window = nullptr;
  kvvm::rp::Engine engine = nullptr;
};
RowEvents& row_events() {
  static RowEvents e;
  return e;
}

kvp::LRESULT command_parent_proc(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  if (m == kvp::WM_COMMAND) return FN_CtlCommand(w, m, wp, lp);
  return kvp::usr::def_window_proc(w, m, wp, lp);
}

// A Rowpane control made by the window layer over the shipped engine: its
// row-focus change reaches the control's event with the current and the
// new row from the engine's block, and the event's answer of 1 keeps the
// engine's row where it was, while 0 lets it move. The answers go back
// through the window layer's own SetRC, which a return of 0 does not call.
TEST_F(Controls, TheShippedEnginesRowChangeTakesItsArgumentsAndAnswerThroughTheEvent) {
  kvp::dl::set_library_double(kvvm::fn::kEngineLibrary, std::string(KV_ENGINE_LIBRARY));
  struct Unbind {
    ~Unbind() { FN_EngineUnload(); }
  } unbind;
  kvvm::fn::DispatchSeams events = kvvm::fn::default_dispatch_seams();
  events.event_id = [](ob_this*, OB_OBJECT*, std::uint16_t token) -> std::uint16_t {
    return token == FN_EVT_rpnrowchanging ? 5 : FN_TOKEN_NONE;
  };
  events.run_event = [](ob_this*, OB_OBJECT*, std::uint16_t, OT_DATA_NODE* args, std::uint32_t count) -> std::uint32_t {
    std::vector<std::int32_t> seen;
    for (std::uint32_t i = 0; i < count; ++i) seen.push_back(static_cast<std::int32_t>(args[i].value));
    row_events().args.push_back(seen);
    if (RowEvents& e = row_events(); e.actionCode)
      kvvm::fn::engine_external()->SetRC(e.window, e.engine, e.actionCode);
    return 0;
  };
  events.return_value = [](ob_this*) { return row_events().answer; };
  kvvm::fn::install_dispatch_seams(&events);
  struct Restore {
    ~Restore() { kvvm::fn::install_dispatch_seams(nullptr); }
  } restore;
  row_events() = RowEvents{};
  ob_set_mode(s_, OB_MODE_RUNTIME);  // events run only at run time

  register_class(u"FnCtlCommandParent", command_parent_proc);
  kvp::HWND parent = make(u"FnCtlCommandParent", nullptr, 0, 0);
  Object control;
  FN_RP_CREATE create{nullptr, 0, nullptr,
                      u"release 12;\ntable(column=(type=char(20) name=name dbname=\"t.name\"))\n"};
  CTLDATA* r = record(FN_CLASS_ROWPANE, u"static");
  r->object = &control;
  r->kind = 2;  // the Rowpane control's kind, as its attribute reader sets it
  r->createData = &create;
  r->width = 200;
  r->height = 100;
  ASSERT_EQ(FN_CtlCreate(s_, r, parent), 1);
  ASSERT_NE(r->hwnd, nullptr);
  ASSERT_EQ(FN_CtlAttach(s_, r, parent), r);
  kvvm::rp::IKV_RP_ExternalFunctions* ext = kvvm::fn::engine_external();
  kvvm::rp::IKV_RP_SemanticFunctions* sem = kvvm::fn::engine_semantic();
  ASSERT_NE(ext, nullptr);
  const auto program = reinterpret_cast<RPInstance* (*)(void*)>(
      kvp::dl::get_proc_address(kvp::dl::loaded_module(kvvm::fn::kEngineLibrary), "rpGetProgram"));
  ASSERT_NE(program, nullptr);
  kvvm::rp::Engine e = program(r->hwnd);
  ASSERT_NE(e, nullptr);
  ext->SetEventFlags(r->hwnd, nullptr, ~0u, ~0u);
  for (int i = 0; i < 3; ++i) {
    std::int32_t code = 0;
    sem->InsertRow(e, 0, &code);
  }
  std::int32_t code = 0;
  sem->SetRow(e, 1, &code);
  row_events() = RowEvents{};

  row_events().answer = 1;
  sem->SetRow(e, 3, &code);
  std::int32_t row = 0;
  sem->GetRow(e, &row);
  EXPECT_EQ(row, 1) << "an answer of 1 keeps the row";
  ASSERT_EQ(row_events().args.size(), 1u);
  EXPECT_EQ(row_events().args[0], (std::vector<std::int32_t>{1, 3}));

  row_events().answer = 0;
  sem->SetRow(e, 2, &code);
  sem->GetRow(e, &row);
  EXPECT_EQ(row, 2) << "an answer of 0 lets it move";
  ASSERT_EQ(row_events().args.size(), 2u);
  EXPECT_EQ(row_events().args[1], (std::vector<std::int32_t>{1, 2}));

  // A return of 0 gives the engine no answer at all, so the one the script
  // set through the engine stands.
  row_events().window = r->hwnd;
  row_events().engine = e;
  row_events().actionCode = 1;
  sem->SetRow(e, 3, &code);
  sem->GetRow(e, &row);
  EXPECT_EQ(row, 2) << "the script's action code keeps the row";
  ASSERT_EQ(row_events().args.size(), 3u);
  row_events() = RowEvents{};

  const kvp::HWND window = r->hwnd;
  r->createData = nullptr;
  records_.erase(std::find(records_.begin(), records_.end(), r));  // the detach frees the record
  FN_WndDetach(s_, window);
  kvp::usr::destroy_window(window);
}

}  // namespace
