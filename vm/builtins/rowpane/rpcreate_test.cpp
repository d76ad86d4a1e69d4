// Create, the replacement of a control's window and instance, the event
// masks, and DataStoreDestroy, with the window layer's steps recorded.
#include <gtest/gtest.h>

#include "platform/user/input.h"
#include "platform/user/menu/menu.h"
#include "vm/builtins/rowpane/rpcreate.h"
#include "vm/builtins/rowpane/rphandlers.h"
#include "vm/builtins/testing/rp_testing.h"
#include "vm/window/fndispatch.h"

namespace {

using namespace rptest;
using kvvm::rp::Engine;

// Runs the creation built-ins with a ReplaceSteps table that writes each step's name into one log,
// so a test can compare the whole order with a list of strings. Suffixes such as " old" or " after
// events" record the state a step found, which proves ordering against actions outside the table.
// Engine handles are plain numbers made here, and the recording engine reports them in decimal:
// 0x5150 appears as 20816. The fixture installs the table before a test and restores the previous
// one after it.
Engine handle(std::uintptr_t v) { return reinterpret_cast<Engine>(v); }

// What the recorded steps saw, in order.
struct StepLog {
  std::vector<std::string> steps;
  // The window the control started with; the steps compare against it to tell old from new. Null
  // in tests without a control.
  kvp::HWND old = nullptr;
  RecordingEngine* engine = nullptr;
  // A style the refill step puts into the record; 0 leaves the style alone.
  std::uint32_t refillStyle = 0;
  // What instantiate_child returns; null means that no child is made.
  Receiver* child = nullptr;
};
// The recording lambdas capture nothing, so they cannot reach the fixture and share this one log
// instead.
StepLog& steps_log() {
  static StepLog l;
  return l;
}
void note(std::string step) { steps_log().steps.push_back(std::move(step)); }

kvvm::rp::ReplaceSteps recording_steps() {
  // Starting from the table in force means that a step added to it later keeps its current
  // behaviour until it is replaced here.
  kvvm::rp::ReplaceSteps t = kvvm::rp::replace_steps();
  t.refill = [](ob_this*, CTLDATA* r) -> std::int32_t {
    if (steps_log().refillStyle) r->style = steps_log().refillStyle;
    note("refill");
    return 1;
  };
  t.release = [](ob_this*, CTLDATA*) { note("release"); };
  // " old" appears only if the record still names the old window, that is, before the copy is
  // written over it.
  t.unsubclass = [](ob_this*, CTLDATA* r) {
    note(std::string("unsubclass") + (r->hwnd == steps_log().old ? " old" : ""));
  };
  // A windowless store has a null window before and after, so its step reads plain "subclass".
  t.subclass = [](ob_this*, CTLDATA* r) {
    note(std::string("subclass") + (r->hwnd != steps_log().old ? " new" : ""));
  };
  t.build_tab_chain = [](ob_this*, kvp::HWND) {
    note(std::string("tab chain") + (kvp::usr::is_window(steps_log().old) ? "" : ", old destroyed"));
  };
  t.set_last_focus = [](kvp::HWND w) { note(std::string("last focus") + (kvp::usr::get_focus() == w ? " new" : "")); };
  // The class is logged in decimal, 0x40A0 as 16544. " after events" shows that the event masks
  // had been set before the child was made.
  t.instantiate_child = [](ob_this*, OB_OBJECT*, std::uint32_t field, std::uint32_t classId) -> OB_OBJECT* {
    note("child " + std::to_string(field) + " " + std::to_string(classId) +
         (steps_log().engine->count("SetEventFlags") ? " after events" : ""));
    return steps_log().child;
  };
  t.destroy_object = [](ob_this*, OB_OBJECT*) { note("destroy reference"); };
  // Data stores are windowless in these tests, whatever the process-wide switch says.
  t.data_store_windows = []() { return false; };
  // Forgets the record for its receiver but does not free it, so a test that allocated one has to
  // release it.
  t.free_control = [](ob_this*, CTLDATA* r) {
    note("free control");
    for (auto& [object, facts] : receiver_facts()) {
      if (facts.record == r) facts = Facts{};
    }
  };
  return t;
}

class Creation : public RpTest {
 protected:
  void SetUp() override {
    RpTest::SetUp();
    steps_log() = StepLog{};
    steps_log().engine = &engine_;
    // A member, since only its address is installed and it has to live until TearDown.
    table_ = recording_steps();
    previousSteps_ = kvvm::rp::install_replace_steps(&table_);
  }
  void TearDown() override {
    kvvm::rp::install_replace_steps(previousSteps_);
    for (kvp::HWND w : made_)
      if (kvp::usr::is_window(w)) kvp::usr::destroy_window(w);
    RpTest::TearDown();
  }
  // A Rowpane control whose record names its window.
  Receiver& control(CTLDATA* record) {
    Receiver& rp = rowpane(handle(0x2000));
    *record = CTLDATA{};
    record->classId = kvvm::rp::kClassRowpane;
    record->object = &rp;
    record->hwnd = receiver_facts()[&rp].window;
    record->className = const_cast<char16_t*>(u"KvRpTestPane");
    record->width = 40;
    record->height = 20;
    receiver_facts()[&rp].record = record;
    // Taken before the test acts, so that the steps can recognise this window.
    steps_log().old = record->hwnd;
    return rp;
  }
  kvvm::rp::ReplaceSteps table_{};
  const kvvm::rp::ReplaceSteps* previousSteps_ = nullptr;
  std::vector<kvp::HWND> made_;
};

TEST_F(Creation, CreateReplacesTheWindowInOrder) {
  CTLDATA record;
  Receiver& rp = control(&record);
  Receiver reference(0x40A0, 4);
  rp.object(30, &reference);
  Receiver newReference(0x40A0, 4);
  steps_log().child = &newReference;
  // Any neighbour makes the replacement rebuild the tab chain; the control's own window will do.
  record.hwndTabNext = record.hwnd;
  // Without the focus on the old window the "last focus" step would not run.
  kvp::usr::set_focus(record.hwnd);
  call_on(rp, &fnrpCreate, {str(u"release 12;\ntable(...)")});
  EXPECT_EQ(int_value(), 1);
  EXPECT_EQ(engine_.last("Compile")->args[0], "release 12;\ntable(...)");
  kvp::HWND made = record.hwnd;
  // Listed before the checks, so TearDown destroys it even if one of them ends the test.
  made_.push_back(made);
  ASSERT_NE(made, nullptr);
  EXPECT_NE(made, steps_log().old);
  EXPECT_FALSE(kvp::usr::is_window(steps_log().old));
  // The old reference goes first and the old window before the tab chain is rebuilt. The single
  // "release" is for the old record; the copy's contents live on in it.
  EXPECT_EQ(steps_log().steps,
            (std::vector<std::string>{"refill", "destroy reference", "unsubclass old", "release", "tab chain, old destroyed",
                                      "child 30 16544 after events", "last focus new", "subclass new"}));
  EXPECT_EQ(kvp::usr::get_prop(made, u"CTLDATA"), &record);
  EXPECT_EQ(ob_get_ulong_field(s_, &rp, 0), static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(made)));
  EXPECT_EQ(receiver_facts()[&rp].engine, engine_.madeInstance) << "the object drives the new instance";
  EXPECT_EQ(ob_get_ptr_field(s_, &newReference, 1), engine_.objectStorage);
  EXPECT_EQ(kvp::usr::get_focus(), made);
  EXPECT_EQ(engine_.count("SetNotifyFunc"), 0u) << "a control, not a data store";
}

TEST_F(Creation, BadSyntaxFillsTheErrorReferenceAndKeepsTheControl) {
  CTLDATA record;
  Receiver& rp = control(&record);
  // No instance from the compile is what makes Create take the error path.
  engine_.madeInstance = nullptr;
  engine_.compileError = u"Line 1: Expecting table";
  call_on(rp, &fnrpCreate, {str(u"nonsense"), str(u"before")});
  EXPECT_EQ(int_value(), -1);
  EXPECT_EQ(fntest::narrow(ot_ptr<const char16_t>(&args_[1])), "Line 1: Expecting table");
  EXPECT_EQ(record.hwnd, steps_log().old);
  // Not even "refill" ran: the replacement is not entered after a failed compile.
  EXPECT_TRUE(steps_log().steps.empty());
  // Good syntax leaves the reference as it was.
  engine_.madeInstance = handle(0x5150);
  call_on(rp, &fnrpCreate, {str(u"release 12;"), str(u"unchanged")});
  made_.push_back(record.hwnd);
  EXPECT_EQ(int_value(), 1);
  EXPECT_EQ(fntest::narrow(ot_ptr<const char16_t>(&args_[1])), "unchanged");
  // No record: nothing happens.
  Receiver& bare = datastore();
  engine_.calls.clear();
  call_on(bare, &fnrpCreate, {str(u"release 12;")});
  EXPECT_EQ(int_value(), -1);
  EXPECT_TRUE(engine_.calls.empty());
  call_on(rp, &fnrpCreate, {null(OT_STRING)});
  EXPECT_TRUE(is_null());
}

TEST_F(Creation, ACaptionWithBoxesButNoSystemMenuGetsAGreyClose) {
  CTLDATA record;
  Receiver& rp = control(&record);
  // Caption and minimize box without a system menu, the combination for which the replacement adds
  // WS_SYSMENU and disables close.
  steps_log().refillStyle = kvp::WS_CAPTION | kvp::WS_MINIMIZEBOX;
  FN_RPRecreateControl(s_, &record, handle(0x5151));
  made_.push_back(record.hwnd);
  ASSERT_NE(record.hwnd, nullptr);
  const EngineCall* c = engine_.last("CreateWindowEx");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(std::stoul(c->args[3]), kvp::WS_CAPTION | kvp::WS_MINIMIZEBOX | kvp::WS_SYSMENU);
  const kvp::HMENU menu = kvp::usr::get_system_menu(record.hwnd, false);
  ASSERT_NE(menu, nullptr);
  EXPECT_NE(kvp::usr::get_menu_state(menu, kvp::SC_CLOSE, kvp::MF_BYCOMMAND) & kvp::MF_GRAYED, 0u);
  (void)rp;
  // A window that cannot be made leaves the control as it was.
  kvp::HWND kept = record.hwnd;
  // The engine now returns no window, so the replacement stops after the refill.
  engine_.makeWindows = false;
  steps_log().steps.clear();
  FN_RPRecreateControl(s_, &record, handle(0x5152));
  EXPECT_EQ(record.hwnd, kept);
  EXPECT_TRUE(kvp::usr::is_window(kept));
  EXPECT_EQ(steps_log().steps, (std::vector<std::string>{"refill", "release"})) << "only the copy is released";
}

TEST_F(Creation, TheMasksAskOnlyForScriptedEvents) {
  // A class with a script for the retrieve-row event alone.
  kvvm::fn::DispatchSeams d = kvvm::fn::dispatch_seams();
  // Any value other than FN_TOKEN_NONE counts as a script, 7 is arbitrary. Token 212 is bit 1 of
  // the first word, hence 80000082 below.
  d.event_id = [](ob_this*, OB_OBJECT*, std::uint16_t token) -> std::uint16_t {
    return token == 212 ? 7 : FN_TOKEN_NONE;
  };
  const kvvm::fn::DispatchSeams* before = kvvm::fn::install_dispatch_seams(&d);
  Receiver o(kvvm::rp::kClassDataStore);
  CTLDATA record{};
  record.object = &o;
  FN_RPBindEvents(s_, &record, handle(0x5150));
  EXPECT_EQ(engine_.last("SetEventFlags")->args, (std::vector<std::string>{"0", "20816", "80000082 0C000000"}));
  // The installed table is this variable itself, so a change to it works without installing it
  // again.
  d.event_id = [](ob_this*, OB_OBJECT*, std::uint16_t) -> std::uint16_t { return FN_TOKEN_NONE; };
  FN_RPBindEvents(s_, &record, handle(0x5150));
  EXPECT_EQ(engine_.last("SetEventFlags")->args[2], "80000080 0C000000") << "no row-by-row notifications";
  d.event_id = [](ob_this*, OB_OBJECT*, std::uint16_t) -> std::uint16_t { return 1; };
  FN_RPBindEvents(s_, &record, handle(0x5150));
  // With a script for every event the 49 table bits join the fixed ones: the first word is full,
  // the second has bits 31 to 11.
  EXPECT_EQ(engine_.last("SetEventFlags")->args[2], "FFFFFFFF FFFFF800");
  kvvm::fn::install_dispatch_seams(before);
}

TEST_F(Creation, AWindowlessDataStoreTakesTheEnginesNewInstance) {
  Receiver& ds = datastore(handle(0x1000));
  CTLDATA record{};
  record.classId = kvvm::rp::kClassDataStore;
  record.object = &ds;
  receiver_facts()[&ds].record = &record;
  Receiver reference(0x40A0, 4);
  ds.object(2, &reference);
  steps_log().child = &reference;
  // No window is given and none is made, which a data store accepts; the same call on a control
  // below is refused.
  FN_RowpaneChange(s_, &ds, nullptr, handle(0x6000));
  EXPECT_EQ(receiver_facts()[&ds].engine, handle(0x6000));
  EXPECT_EQ(engine_.last("DestroyInstance")->args[0], std::to_string(0x1000)) << "the old instance is gone";
  EXPECT_EQ(engine_.count("SetNotifyFunc"), 1u);
  // No "unsubclass", as there was no old window. The old instance is destroyed by its own call
  // instead.
  EXPECT_EQ(steps_log().steps, (std::vector<std::string>{"refill", "destroy reference", "release",
                                                         "child 2 16544 after events", "subclass"}));
  // A control the engine gave no window stays as it is.
  CTLDATA controlRecord;
  Receiver& rp = control(&controlRecord);
  steps_log().steps.clear();
  FN_RowpaneChange(s_, &rp, nullptr, handle(0x6001));
  EXPECT_EQ(controlRecord.hwnd, steps_log().old);
  EXPECT_EQ(steps_log().steps, (std::vector<std::string>{"refill", "release"}));
}

TEST_F(Creation, CreateFromAResultSet) {
  Receiver& ds = datastore(handle(0x1000));
  Receiver reference(0x40A0, 4);
  steps_log().child = &reference;
  Receiver set(0x40A1, 4);
  // Field 1 is where the built-in looks for the native result set; 0x77 comes back as 119 in the
  // engine's arguments.
  set.longint(1, 0x77);
  engine_.madeInstance = handle(0x7000);
  call_on(ds, &fnCreateRPFromRS, {object_value(&set)});
  EXPECT_EQ(int_value(), 1);
  EXPECT_EQ(engine_.last("CreateFromResultSet")->args, (std::vector<std::string>{"0", "4096", "119"}));
  EXPECT_EQ(receiver_facts()[&ds].engine, handle(0x7000));
  // The store had no reference in field 2, so nothing is destroyed first. The missing " after
  // events" shows that this path does not bind events.
  EXPECT_EQ(steps_log().steps, (std::vector<std::string>{"child 2 16544"}));
  engine_.answers["CreateFromResultSet"] = -4;
  call_on(ds, &fnCreateRPFromRS, {object_value(&set)});
  EXPECT_EQ(int_value(), -4) << "the engine's negative result";
  // A result set object without a native set.
  Receiver empty(0x40A1, 4);
  // Cleared so that the check proves the engine was not reached without a native set.
  engine_.calls.clear();
  call_on(ds, &fnCreateRPFromRS, {object_value(&empty)});
  EXPECT_EQ(int_value(), -1);
  EXPECT_TRUE(engine_.calls.empty());
  call_on(ds, &fnCreateRPFromRS, {OT_DATA_NODE{0, 0x0C01, 0x4000}});
  EXPECT_TRUE(is_null());
}

TEST_F(Creation, DataStoreDestroyTwice) {
  Receiver& ds = datastore(handle(0x1000));
  // Allocated in the session's storage like a real store's record, because the destroy path hands
  // it to free_control.
  auto* record = static_cast<CTLDATA*>(kvstg_alc(s_->storage, sizeof(CTLDATA), nullptr));
  *record = CTLDATA{};
  record->classId = kvvm::rp::kClassDataStore;
  receiver_facts()[&ds].record = record;
  call_on(ds, &fnDataStoreDestroy);
  EXPECT_EQ(int_value(), 1);
  EXPECT_EQ(engine_.last("DestroyInstance")->args[0], std::to_string(0x1000));
  // record->object is null here and so differs from the receiver, which is why no reference is
  // destroyed.
  EXPECT_EQ(steps_log().steps, (std::vector<std::string>{"free control"}));
  // The recorded free_control only notes the step, so the memory is still the test's to free.
  kvstg_fee(s_->storage, record);
  engine_.calls.clear();
  call_on(ds, &fnDataStoreDestroy);
  EXPECT_EQ(int_value(), -1) << "neither window nor record";
  EXPECT_TRUE(engine_.calls.empty());
}

}  // namespace
