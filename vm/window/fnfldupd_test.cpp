/*
 * Drives FN_FieldUpdate and FN_FieldItemUpdate against recording handlers and checks which handler
 * receives an attribute change, with which target and number, and which accessibility events
 * follow. The handlers append to one process-wide call list, which SetUp empties together with the
 * event log. The fixture installs its own handler table by pointer, so a test may still replace an
 * entry after SetUp, and TearDown puts the previous table back. For controls and menus a test
 * first attaches a record pointing at the object, because the update finds its target through that
 * record.
 */
#include "vm/window/fnfldupd.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "base/containers/shlist.h"
#include "base/memory/kvstg.h"
#include "platform/user/user.h"
#include "platform/user/winevent.h"
#include "vm/objmgr/obseams.h"
#include "vm/objmgr/obtypedef.h"
#include "vm/window/fn_testing.h"
#include "vm/window/fnfield.h"
#include "vm/window/fninit.h"
#include "vm/window/fntask.h"

namespace {

using kvvm::fn::FieldLookup;
using kvvm::fn::FieldSeams;

// Compared member by member, so an expectation on the whole vector fixes the order, the number of
// calls and the arguments at once.
struct Call {
  std::string handler;
  void* target;
  std::uint32_t number;
  std::size_t eventsBefore;  // accessibility events already raised when the handler ran
  bool operator==(const Call&) const = default;
};
// The handlers are plain functions without a context argument for the test, so they need a list
// with static storage to report to.
std::vector<Call>& calls() {
  static std::vector<Call> c;
  return c;
}
template <const char* Name>
void on_ctl(ob_this*, CTLDATA* r, std::uint32_t n) {
  // The log size is taken on entry: 0 here with one event in the log afterwards shows that the
  // event came after the handler.
  calls().push_back({Name, r, n, kvp::usr::win_event_log().size()});
}
// Named arrays with static storage, because a string literal cannot be a template argument and
// on_ctl takes its name as one.
constexpr char kButton[] = "button", kList[] = "list", kText[] = "text", kRange[] = "range", kSpecial[] = "special",
               kPicture[] = "picture", kOther[] = "other", kMenu[] = "menu", kAxis[] = "axis", kDisp[] = "dispattr",
               kApp[] = "application", kTrans[] = "transaction";

// What the recording graph_find_sub_object returns. A captureless lambda cannot reach the fixture,
// hence a global; null stands for a sub-object without a graph.
CTLDATA* g_graph = nullptr;

FieldSeams recording() {
  // Starts from the default table, so a seam that is not replaced below keeps its real function.
  FieldSeams t = kvvm::fn::default_field_seams();
  t.button = on_ctl<kButton>;
  t.list = on_ctl<kList>;
  t.text = on_ctl<kText>;
  t.range = on_ctl<kRange>;
  t.special = on_ctl<kSpecial>;
  t.picture = on_ctl<kPicture>;
  // These families share one name, so a recorded "other" shows that one of them ran but not which.
  for (auto m : {&FieldSeams::userObject, &FieldSeams::window, &FieldSeams::rowpane, &FieldSeams::graph,
                 &FieldSeams::listView, &FieldSeams::mdiClient, &FieldSeams::ole, &FieldSeams::tab,
                 &FieldSeams::treeView, &FieldSeams::ink, &FieldSeams::datePicker}) {
    t.*m = on_ctl<kOther>;
  }
  // From here on the lambdas record a constant 0 for eventsBefore, so their entries say nothing
  // about the order of events.
  t.menu = [](ob_this*, rtmen* m, std::uint32_t n) { calls().push_back({kMenu, m, n, 0}); };
  t.axis = [](ob_this*, CTLDATA* g, std::uint32_t slot) { calls().push_back({kAxis, g, slot, 0}); };
  t.dispAttr = [](ob_this*, CTLDATA* g, std::uint32_t slot) { calls().push_back({kDisp, g, slot, 0}); };
  t.application = [](ob_this*, OB_OBJECT* o, std::uint32_t n) { calls().push_back({kApp, o, n, 0}); };
  t.transaction = [](ob_this*, OB_OBJECT* o, std::uint32_t n) { calls().push_back({kTrans, o, n, 0}); };
  // Slot 7 differs from the attribute numbers the tests pass, which makes it visible that the
  // handler gets the slot and not the number.
  t.graph_find_sub_object = [](ob_this*, OB_OBJECT*, std::uint32_t* slot) {
    *slot = 7;
    return g_graph;
  };
  return t;
}

using fntest::Typed;

class FieldUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    // The static initializer registers the class once per process; later tests reuse the stored
    // result and assert it again.
    static const bool registered = [] {
      kvp::usr::WindowClass wc{};
      wc.proc = kvp::usr::def_window_proc;
      wc.className = u"FnFieldUpdateTest";
      return kvp::usr::register_class(wc) != 0;
    }();
    ASSERT_TRUE(registered);
    s_.s.windowState = &state_;
    // With appActive at 0 the update returns before it reaches a handler, so the tests need it
    // set.
    state_.appActive = 1;
    table_ = recording();
    previous_ = kvvm::fn::install_field_seams(&table_);
    calls().clear();
    kvp::usr::clear_win_event_log();
  }
  void TearDown() override {
    // The installed table is a member of this fixture, so the previous one has to be back before
    // the fixture is destroyed.
    kvvm::fn::install_field_seams(previous_);
    for (kvp::HWND w : windows_) kvp::usr::destroy_window(w);
    if (state_.windowList) shlist_delete(state_.windowList);
    if (state_.menuList) shlist_delete(state_.menuList);
    g_graph = nullptr;
  }
  // A control of the class with a window, attached to the session.
  CTLDATA* control(std::uint32_t classId, OB_OBJECT* object, bool withWindow = true) {
    // The record comes from the session's storage and is cleared before use, so fields that a test
    // does not set are zero or null.
    auto* r = static_cast<CTLDATA*>(kvstg_alc(s_.s.storage, sizeof(CTLDATA), nullptr));
    *r = CTLDATA{};
    r->classId = classId;
    r->object = object;
    // Without a window hwnd stays null, the case in which the handler runs but no accessibility
    // event is raised.
    if (withWindow) {
      r->hwnd = kvp::usr::create_window(0, u"FnFieldUpdateTest", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                        nullptr);
      windows_.push_back(r->hwnd);
    }
    return FN_CtlAttach(&s_.s, r, nullptr);
  }
  std::int32_t update(OB_OBJECT* o, std::uint32_t n) { return FN_FieldUpdate(&s_.s, o, n, 0); }

  fntest::Session s_;
  FnTaskState state_{};
  FieldSeams table_{};
  const FieldSeams* previous_ = nullptr;
  std::vector<kvp::HWND> windows_;
};

TEST_F(FieldUpdate, EveryWindowClassHasItsLookupAndOthersNone) {
  struct Case {
    std::uint16_t id;
    FieldLookup lookup;
  };
  const Case handled[] = {
      {0x407F, FieldLookup::GraphPart}, {0x4080, FieldLookup::Control}, {0x4081, FieldLookup::Object},
      {0x4082, FieldLookup::GraphPart}, {0x4084, FieldLookup::Object},  {0x4085, FieldLookup::Control},
      {0x408A, FieldLookup::Control},   {0x408B, FieldLookup::Control}, {0x4095, FieldLookup::Object},
      {0x40AF, FieldLookup::Menu},      {0x40B0, FieldLookup::Menu},    {0x413A, FieldLookup::Control},
  };
  for (const Case& c : handled) {
    const auto* e = kvvm::fn::field_dispatch_entry(c.id);
    ASSERT_NE(e, nullptr) << std::hex << c.id;
    EXPECT_EQ(e->lookup, c.lookup) << std::hex << c.id;
  }
  // Every control class that the attribute readers fill has a control-record entry.
  for (std::uint32_t id = 0x409C; id <= 0x413A; ++id) {
    const auto* e = kvvm::fn::field_dispatch_entry(id);
    // Numbers without a control kind are skipped, and so are the two menu classes, which are
    // looked up as menus and not as controls.
    if (FN_CtlKindOfClass(id, -1) < 0 || id == FN_CLASS_MENU || id == FN_CLASS_MENU + 1) continue;
    ASSERT_NE(e, nullptr) << std::hex << id;
    EXPECT_EQ(e->lookup, FieldLookup::Control) << std::hex << id;
    EXPECT_NE(e->ctl, nullptr) << std::hex << id;
  }
  // List-view and tree-view items, OLE objects without a window, unknown numbers.
  for (std::uint32_t id : {0x40ACu, 0x40BFu, 0x40B5u, 0x4083u, 0x4000u, 0x4140u}) {
    EXPECT_EQ(kvvm::fn::field_dispatch_entry(id), nullptr) << std::hex << id;
  }
}

TEST_F(FieldUpdate, ClassesReachTheirFamilysHandler) {
  struct Case {
    std::uint16_t id;
    const char* handler;
  };
  const Case cases[] = {
      {FN_CLASS_COMMANDBUTTON, kButton}, {FN_CLASS_CHECKBOX, kButton},     {FN_CLASS_GROUPBOX, kButton},
      {FN_CLASS_LISTBOX, kList},         {FN_CLASS_EDITMASK, kList},       {FN_CLASS_DROPDOWNPICTURELISTBOX, kList},
      {FN_CLASS_MULTILINEEDIT, kList},   {FN_CLASS_SINGLELINEEDIT, kText}, {FN_CLASS_RICHTEXTEDIT, kText},
      {FN_CLASS_OVAL, kText},            {FN_CLASS_STATICHYPERLINK, kText}, {FN_CLASS_VPROGRESSBAR, kRange},
      {FN_CLASS_HTRACKBAR, kRange},      {FN_CLASS_LINE, kSpecial},        {FN_CLASS_MONTHCALENDAR, kSpecial},
      {FN_CLASS_ANIMATION, kSpecial},    {FN_CLASS_PICTUREBUTTON, kPicture}, {FN_CLASS_PICTUREHYPERLINK, kPicture},
      {FN_CLASS_TREEVIEW, kOther},       {FN_CLASS_WINDOW, kOther},
  };
  // A deque does not move its elements when it grows at the end, so records attached in earlier
  // rounds still point at valid objects.
  std::deque<Typed> objects;  // each its own address
  for (const Case& c : cases) {
    calls().clear();
    Typed& o = objects.emplace_back(c.id);
    CTLDATA* r = control(c.id, &o);
    EXPECT_EQ(update(&o, 17), 1);
    EXPECT_EQ(calls(), (std::vector<Call>{{c.handler, r, 17, 0}})) << std::hex << c.id;
  }
}

TEST_F(FieldUpdate, AccessibleNameAndDescriptionRaiseOneEventAfterTheHandler) {
  Typed box(FN_CLASS_CHECKBOX);
  CTLDATA* r = control(FN_CLASS_CHECKBOX, &box);
  for (std::uint32_t n : {1u, 5u, 6u}) update(&box, n);  // tag, accessiblerole, x
  EXPECT_TRUE(kvp::usr::win_event_log().empty());

  update(&box, 3);
  // The 0 is the number of events logged when the handler ran, while the next check finds one
  // event: handler first, event second.
  ASSERT_EQ(calls().back(), (Call{kButton, r, 3, 0}));
  EXPECT_EQ(kvp::usr::win_event_log(),
            (std::vector<kvp::usr::WinEvent>{{kvp::EVENT_OBJECT_NAMECHANGE, r->hwnd, kvp::OBJID_WINDOW, 0}}));
  kvp::usr::clear_win_event_log();
  update(&box, 4);
  EXPECT_EQ(kvp::usr::win_event_log(),
            (std::vector<kvp::usr::WinEvent>{{kvp::EVENT_OBJECT_DESCRIPTIONCHANGE, r->hwnd, kvp::OBJID_WINDOW, 0}}));

  // No window, no event; the handler still runs.
  kvp::usr::clear_win_event_log();
  Typed bare(FN_CLASS_CHECKBOX);
  CTLDATA* rb = control(FN_CLASS_CHECKBOX, &bare, false);
  update(&bare, 3);
  EXPECT_EQ(calls().back(), (Call{kButton, rb, 3, 0}));
  EXPECT_TRUE(kvp::usr::win_event_log().empty());
}

TEST_F(FieldUpdate, GraphPartsGetTheGraphAndSlotWithoutAnEvent) {
  Typed graphObject(FN_CLASS_GRAPH);
  g_graph = control(FN_CLASS_GRAPH, &graphObject);
  Typed axis(0x4082), disp(0x407F);
  // The handler's last argument is the slot: attribute 3 of the axis and 9 of the other object
  // both arrive as 7, with the graph's record as target.
  update(&axis, 3);  // maximumvalue: number 3 of its class
  update(&disp, 9);
  EXPECT_EQ(calls(), (std::vector<Call>{{kAxis, g_graph, 7, 0}, {kDisp, g_graph, 7, 0}}));
  EXPECT_TRUE(kvp::usr::win_event_log().empty());

  calls().clear();
  g_graph = nullptr;  // a sub-object of no graph
  update(&axis, 3);
  EXPECT_TRUE(calls().empty());
}

// The graph that owns a sub-object is found among the task's graphs by the
// sub-objects its runtime data keeps.
TEST_F(FieldUpdate, AGraphsAxisIsFoundInItsRuntimeData) {
  // Takes effect without a second install, because the installed pointer refers to this very
  // table.
  table_.graph_find_sub_object = FN_GraphFindSubObject;
  Typed plain(0x4085), axis(0x4082), stray(0x4082);
  control(0x4085, &plain);
  Typed graphObject(0x40A4);
  CTLDATA* graph = control(0x40A4, &graphObject);
  FN_GRAPH_RUN run{};
  // Slot k is kept at field[1 + k], so an object at index 6 must be reported as slot 5.
  run.field[1 + 5] = reinterpret_cast<std::uintptr_t>(&axis);  // the category axis
  graph->runData = &run;
  // Preset to a value the search should replace, so the 5 below must have come from the call.
  std::uint32_t slot = 99;
  EXPECT_EQ(FN_GraphFindSubObject(&s_.s, &axis, &slot), graph);
  EXPECT_EQ(slot, 5u);
  EXPECT_EQ(update(&axis, 3), 1);
  // The stray axis is in no graph's runtime data: the update still returns 1 and adds no call.
  EXPECT_EQ(update(&stray, 3), 1);
  EXPECT_EQ(calls(), (std::vector<Call>{{kAxis, graph, 5, 0}}));
  // The record outlives this local run data, so the pointer is dropped before the test body ends.
  graph->runData = nullptr;
}

TEST_F(FieldUpdate, MenuStyleAttributesNeverReachTheMenuHandler) {
  Typed menu(FN_CLASS_MENU);
  rtmen record{};
  record.object = &menu;
  state_.menuList = shlist_new(s_.s.storage, nullptr);
  // The update finds a menu's record through this list by its object; a menu object missing from
  // it gets no call.
  shlist_insert(state_.menuList, &record);
  std::vector<std::uint32_t> reached;
  for (std::uint32_t n = 0; n < 60; ++n) {
    calls().clear();
    update(&menu, n);
    // Ties the predicate to the behaviour in both directions: a style number makes no call,
    // another number makes exactly one.
    EXPECT_EQ(FN_FieldUpdateIsMenuStyle(n) == 0, calls().size() == 1) << n;
  }
  // The two lists meet at the borders, such as 22 and 23, 28 and 29, 34 to 36, 39 to 41 and 45 to
  // 49, so a range shifted by one is caught.
  for (std::uint32_t n : {23u, 28u, 32u, 34u, 36u, 39u, 41u, 45u, 47u, 48u}) EXPECT_EQ(FN_FieldUpdateIsMenuStyle(n), 1);
  for (std::uint32_t n : {3u, 22u, 29u, 31u, 35u, 40u, 46u, 49u}) EXPECT_EQ(FN_FieldUpdateIsMenuStyle(n), 0);
  calls().clear();
  update(&menu, 3);
  EXPECT_EQ(calls(), (std::vector<Call>{{kMenu, &record, 3, 0}}));

  // A menu without a record.
  calls().clear();
  Typed other(FN_CLASS_MENU);
  update(&other, 3);
  EXPECT_TRUE(calls().empty());
}

TEST_F(FieldUpdate, NoOpsReturnOne) {
  Typed item(0x40AC);  // a list-view item
  Typed box(FN_CLASS_CHECKBOX);
  Typed uncreated(FN_CLASS_COMMANDBUTTON);
  Typed app(FN_CLASS_APPLICATION);
  control(FN_CLASS_CHECKBOX, &box);
  EXPECT_EQ(update(&item, 3), 1);
  EXPECT_EQ(update(&uncreated, 3), 1);
  EXPECT_EQ(update(nullptr, 3), 1);
  EXPECT_TRUE(calls().empty());

  // Both objects would reach a handler in an active application, so the missing calls are due to
  // this flag alone.
  state_.appActive = 0;
  EXPECT_EQ(update(&box, 3), 1);
  EXPECT_EQ(update(&app, 2), 1);
  EXPECT_TRUE(calls().empty());
  EXPECT_TRUE(kvp::usr::win_event_log().empty());
  state_.appActive = 1;
  update(&app, 2);
  // The application handler receives the object itself; no control record was attached for it.
  EXPECT_EQ(calls(), (std::vector<Call>{{kApp, &app, 2, 0}}));
}

TEST_F(FieldUpdate, AnElementOfAnArrayReachesOnlyListBoxesAndMultiLineEdits) {
  Typed list(FN_CLASS_LISTBOX), plist(FN_CLASS_PICTURELISTBOX), mle(FN_CLASS_MULTILINEEDIT),
      ddlb(FN_CLASS_DROPDOWNLISTBOX), uncreated(FN_CLASS_LISTBOX);
  CTLDATA* rl = control(FN_CLASS_LISTBOX, &list);
  CTLDATA* rp = control(FN_CLASS_PICTURELISTBOX, &plist);
  CTLDATA* rm = control(FN_CLASS_MULTILINEEDIT, &mle);
  control(FN_CLASS_DROPDOWNLISTBOX, &ddlb);
  for (OB_OBJECT* o : std::initializer_list<OB_OBJECT*>{&list, &plist, &mle, &ddlb, &uncreated}) {
    EXPECT_EQ(FN_FieldItemUpdate(&s_.s, o, 32, 3), 1);
  }
  // The handler gets the attribute number 32, not the element index 3. The drop-down list box has
  // a record and is still passed over; the last list box has none.
  EXPECT_EQ(calls(), (std::vector<Call>{{kList, rl, 32, 0}, {kList, rp, 32, 0}, {kList, rm, 32, 0}}));
}

TEST_F(FieldUpdate, FieldPacketsOfTheObjectManagerCallTheWindowLayer) {
  Typed box(FN_CLASS_CHECKBOX);
  CTLDATA* r = control(FN_CLASS_CHECKBOX, &box);
  // The object manager's default seams must lead to the same dispatch, so the recording table sees
  // their calls as well.
  const kvvm::ob::Seams& d = kvvm::ob::default_seams();
  d.fn_field_update(&s_.s, &box, 6, 0);
  Typed list(FN_CLASS_LISTBOX);
  CTLDATA* rl = control(FN_CLASS_LISTBOX, &list);
  d.fn_field_item_update(&s_.s, &list, 32, 2);
  EXPECT_EQ(calls(), (std::vector<Call>{{kButton, r, 6, 0}, {kList, rl, 32, 0}}));
}

}  // namespace
