// Event records with a stand-in object manager: triggered and posted events
// by name and by value, the tab variants over the pages, the refusals, the
// text parameter as a token, the deferred send and the deferred routine
// call's targets.
#include "vm/window/fntrig.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/memory/kvstg.h"
#include "platform/kernel/kernel.h"
#include "platform/user/user.h"
#include "vm/objmgr/objapi.h"
#include "vm/values/otargs.h"
#include "vm/values/otstate.h"
#include "vm/objmgr/obloader.h"
#include "vm/objmgr/obrequest.h"
#include "vm/objmgr/obsession.h"
#include "vm/window/fn_testing.h"
#include "vm/window/fnactobj.h"
#include "vm/window/fndispatch.h"
#include "vm/window/fnevents.h"
#include "vm/window/fnfield.h"
#include "vm/window/fnrun.h"
#include "vm/window/fntoken.h"

namespace {

// Drives the event record functions through a session made by ob_mgr_init, with the dispatch seams
// replaced so that class events come from a map and a run is merely noted. Each test builds
// records, triggers or posts them, calls drain where the work waits in the request queue, and then
// compares what ran. The fixture, the seams and the test bodies share one Script, reached through
// g_script. Several tests end on the target's entry count, which shows whether the records gave
// back their references.
struct Script {
  std::map<std::u16string, std::uint16_t> events;  // lower-case name -> class event
  std::vector<std::pair<OB_OBJECT*, std::uint16_t>> ran;
  std::function<void(ob_this*)> body;
};
// The seam lambdas capture nothing, so they reach the running fixture's script through this
// pointer. SetUp must set it before an event is looked up or run.
Script* g_script = nullptr;

kvvm::fn::DispatchSeams stand_in() {
  kvvm::fn::DispatchSeams t = kvvm::fn::default_dispatch_seams();
  // The search is exact and the keys are lower case. A test that passes UE_Go and finds ue_go
  // therefore shows that the name was lowered before it came here.
  t.event_by_name = [](ob_this*, OB_OBJECT*, const char16_t* name, std::uint16_t* token) -> std::uint16_t {
    const auto it = g_script->events.find(name);
    if (token) *token = FN_TOKEN_NONE;  // user events
    // FN_TOKEN_NONE is also the answer for an unknown name, so no entry in the map may use that
    // number as its class event.
    return it == g_script->events.end() ? FN_TOKEN_NONE : it->second;
  };
  // The run is noted before the body is called, so a body can read ran.back() to learn which event
  // it is in. The result 0 is what TriggerEvent turns into 1.
  t.run_event = [](ob_this* s, OB_OBJECT* o, std::uint16_t id, OT_DATA_NODE*, std::uint32_t) -> std::uint32_t {
    g_script->ran.emplace_back(o, id);
    if (g_script->body) g_script->body(s);
    return 0;
  };
  return t;
}

OT_DATA_NODE text(const char16_t* t) { return {ot_word(t), OT_STORE_POINTER, OT_STRING}; }
// A negative number is stored as its 32-bit pattern, so -1 becomes 0xFFFFFFFF.
OT_DATA_NODE number(std::int32_t v) { return {static_cast<std::uint32_t>(v), OT_STORE_LONG, OT_LONG}; }

kvp::LRESULT proc(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  return kvp::usr::def_window_proc(w, m, wp, lp);
}

// SetUp builds storage, then session, then window state, then seams, and TearDown takes them apart
// in the opposite order. The window state and the seam table are members because the session and
// the dispatcher are given their addresses.
class Events : public ::testing::Test {
 protected:
  void SetUp() override {
    // A window class name can be registered once per process, so the result is kept in a static
    // for the tests that follow.
    static const bool registered = [] {
      kvp::usr::WindowClass wc{};
      wc.proc = proc;
      wc.className = u"FnTrigTest";
      return kvp::usr::register_class(wc) != 0;
    }();
    ASSERT_TRUE(registered);
    storage_ = kvstg_begin(0);
    s_ = ob_mgr_init(nullptr, storage_);
    ASSERT_NE(s_, nullptr);
    ob_set_mode(s_, OB_MODE_RUNTIME);
    state_ = {};
    s_->windowState = &state_;
    state_.messageObject = &message_;
    g_script = &script_;
    table_ = stand_in();
    kvvm::fn::install_dispatch_seams(&table_);
  }
  void TearDown() override {
    for (kvp::HWND w : windows_) {
      // Detached while the handle is still valid, then destroyed.
      FN_WndDetach(s_, w);
      kvp::usr::destroy_window(w);
    }
    kvvm::fn::install_dispatch_seams(nullptr);
    // The state is a member of the fixture, so the session is parted from it before it is
    // terminated.
    s_->windowState = nullptr;
    ob_mgr_terminate(s_);
    kvstg_end(storage_);
    ob_destroy_group_loader_registry();
  }
  kvp::HWND window(kvp::HWND parent) {
    kvp::HWND w = kvp::usr::create_window(0, u"FnTrigTest", u"", parent ? kvp::WS_CHILD : 0, 0, 0, 10, 10, parent,
                                          nullptr, nullptr, nullptr);
    windows_.push_back(w);
    return w;
  }
  // Allocates the record from the session's storage and clears it before filling it in. Links
  // between siblings are left to the test that needs them.
  CTLDATA* attach(std::uint32_t classId, OB_OBJECT* o, kvp::HWND w, kvp::HWND parent) {
    auto* r = static_cast<CTLDATA*>(kvstg_alc(s_->storage, sizeof(CTLDATA), nullptr));
    *r = CTLDATA{};
    r->classId = classId;
    r->object = o;
    r->hwnd = w;
    return FN_CtlAttach(s_, r, parent);
  }
  FnEventRecord* record(OB_OBJECT* target, const char16_t* name) {
    const OT_DATA_NODE event = text(name);
    return FN_EventRecordMake(s_, target, &event, nullptr, nullptr);
  }
  // Runs what waits in the session's request queue. Until this is called, a posted event has not
  // reached the script.
  void drain() { ob_run_dispatch_loop(s_, 1, 1); }

  kvstg_context* storage_ = nullptr;
  ob_this* s_ = nullptr;
  FnTaskState state_{};
  // SetUp makes message_ the session's message object; the text parameter test reads the word and
  // long parameters back from it.
  fntest::Object target_{30}, message_{10}, pages_[3];
  Script script_;
  kvvm::fn::DispatchSeams table_{};
  std::vector<kvp::HWND> windows_;
};

TEST_F(Events, TriggeredByNameInAnyCaseOrRefused) {
  script_.events = {{u"ue_go", 40}};
  EXPECT_EQ(FN_TriggerEventRecord(record(&target_, u"UE_Go")), 1);
  ASSERT_EQ(script_.ran.size(), 1u);
  EXPECT_EQ(script_.ran[0].second, 40);
  // An unknown name gives -1 from the trigger and false from the post, and in both cases the
  // record is consumed.
  EXPECT_EQ(FN_TriggerEventRecord(record(&target_, u"ue_none")), -1);
  EXPECT_FALSE(FN_PostEventRecord(record(&target_, u"ue_none")));
  const OT_DATA_NODE nullEvent{0, OT_STYLE_NULL, OT_STRING};
  EXPECT_EQ(FN_EventRecordMake(s_, &target_, &nullEvent, nullptr, nullptr), nullptr) << "a null event";
  EXPECT_EQ(record(nullptr, u"ue_go"), nullptr) << "no receiver";
  // By value: the TrigEvent table comes from the catalogue; without it none is found.
  const OT_DATA_NODE value = number(3);
  EXPECT_EQ(FN_TriggerEventRecord(FN_EventRecordMake(s_, &target_, &value, nullptr, nullptr)), -1);
  // The previous lookup is kept and put back below, so the replacement does not reach later tests.
  // It knows one value: 3 gives class event 19.
  auto old = kvvm::fn::install_trig_event_lookup(
      [](ob_this*, OB_OBJECT*, std::uint32_t v, std::uint16_t* token) -> std::uint16_t {
        *token = FN_TOKEN_NONE;
        return v == 3 ? 19 : 0xFFFF;
      });
  EXPECT_EQ(FN_TriggerEventRecord(FN_EventRecordMake(s_, &target_, &value, nullptr, nullptr)), 1);
  EXPECT_EQ(script_.ran.back().second, 19);
  kvvm::fn::install_trig_event_lookup(old);
  // Modes in which TriggerEvent does nothing.
  s_->mode = OB_MODE_DEVELOPMENT;
  // Events 40 and 19 have run by now; the list is emptied so that the check after the next call
  // speaks for the mode alone.
  script_.ran.clear();
  EXPECT_EQ(FN_TriggerEventRecord(record(&target_, u"ue_go")), 0);
  EXPECT_TRUE(script_.ran.empty());
  s_->mode = OB_MODE_RUNTIME;
  // Suspended events: refused (not "ran"), and the record is freed.
  state_.eventsSuspended = 1;
  // The event is resolved first, so that the refusal can come from the suspension and not from an
  // unknown name.
  FnEventRecord* r = record(&target_, u"ue_go");
  ASSERT_TRUE(FN_EventRecordResolve(r));
  EXPECT_EQ(fnHandleTriggerEventMsg(r), FN_TRIGGER_REFUSED);
  // Through TriggerEvent the same refusal is a result other than 0 and so becomes -1.
  EXPECT_EQ(FN_TriggerEventRecord(record(&target_, u"ue_go")), -1);
  EXPECT_TRUE(script_.ran.empty());
  EXPECT_EQ(fnHandleTriggerEventMsg(nullptr), FN_TRIGGER_REFUSED);
  EXPECT_EQ(target_.entryCount(), 0) << "every record let its target go";
}

TEST_F(Events, APostedEventRunsAfterThePostingScript) {
  script_.events = {{u"ue_first", 1}, {u"ue_later", 2}};
  std::vector<std::uint16_t> order;
  // Event 1 notes itself, posts event 2 and then notes 99. If the post ran its event at once, 2
  // would stand before 99; it appears after the drain instead.
  script_.body = [&](ob_this*) {
    order.push_back(script_.ran.back().second);
    if (script_.ran.back().second == 1) {
      EXPECT_TRUE(FN_PostEventRecord(record(&target_, u"ue_later")));
      order.push_back(99);  // the posting script goes on
    }
  };
  EXPECT_EQ(FN_TriggerEventRecord(record(&target_, u"ue_first")), 1);
  EXPECT_EQ(order, (std::vector<std::uint16_t>{1, 99}));
  drain();
  EXPECT_EQ(order, (std::vector<std::uint16_t>{1, 99, 2}));
  EXPECT_EQ(target_.entryCount(), 0);
}

TEST_F(Events, TabEventsReachEveryPage) {
  script_.events = {{u"ue_page", 5}};
  kvp::HWND tw = window(nullptr);
  CTLDATA* tab = attach(FN_CLASS_TAB, &target_, tw, nullptr);
  CTLDATA* previous = nullptr;
  // The pages are chained by hand: page 0 is the tab's first child, and each further page is the
  // next sibling of the one before. The tab functions reach the pages in this order.
  for (auto& page : pages_) {
    CTLDATA* r = attach(FN_CLASS_USEROBJECT, &page, window(tw), tw);
    (previous ? previous->nextSibling : tab->firstChild) = r;
    previous = r;
  }
  const OT_DATA_NODE name = text(u"ue_page");
  EXPECT_TRUE(FN_TabPostEventRecord(FN_EventRecordMake(s_, &target_, &name, nullptr, nullptr)));
  EXPECT_TRUE(script_.ran.empty()) << "queued, not run";
  drain();
  ASSERT_EQ(script_.ran.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(script_.ran[i].first, &pages_[i]);
  EXPECT_EQ(FN_TabTriggerEventRecord(FN_EventRecordMake(s_, &target_, &name, nullptr, nullptr)), 1);
  // The trigger needs no drain: its three runs add to the three posted ones at once, 3 + 3 = 6.
  EXPECT_EQ(script_.ran.size(), 6u);
  const OT_DATA_NODE none = text(u"ue_none");
  EXPECT_EQ(FN_TabTriggerEventRecord(FN_EventRecordMake(s_, &target_, &none, nullptr, nullptr)), -1);
  for (auto& page : pages_) EXPECT_EQ(page.entryCount(), 1) << "only the record's reference";
}

TEST_F(Events, ARefusedPostFreesItsRecord) {
  script_.events = {{u"ue_go", 40}};
  // The name is known to the script, so the post gets past resolving and fails at the closed
  // queue, with the record already in a request.
  s_->requestQueue->shutDown();
  EXPECT_FALSE(FN_PostEventRecord(record(&target_, u"ue_go")));
  EXPECT_EQ(target_.entryCount(), 0) << "the record went with the request (ASan sees the rest)";
}

TEST_F(Events, ATextParameterReachesTheScriptAsAToken) {
  script_.events = {{u"ue_text", 7}};
  std::u16string seen;
  // The long parameter is read inside the event and resolved as a 32-bit token, since the message
  // object's field carries a token in place of a pointer. The text is copied out for the check
  // after the event.
  script_.body = [&](ob_this* s) {
    const auto token = static_cast<std::uint32_t>(ob_get_long_field(s, &message_, FN_MSG_LONGPARM));
    const auto* p = static_cast<const char16_t*>(FN_TokenResolve(token));
    seen = p ? p : u"<none>";
  };
  const OT_DATA_NODE name = text(u"ue_text"), word = number(4), words = text(u"some words");
  EXPECT_EQ(FN_TriggerEventRecord(FN_EventRecordMake(s_, &target_, &name, &word, &words)), 1);
  EXPECT_EQ(seen, u"some words");
  // The word parameter can still be read from the message object after the event has ended.
  EXPECT_EQ(ob_get_long_field(s_, &message_, FN_MSG_WORDPARM), 4);
}

TEST_F(Events, DeferredSendsAndRoutineCallsFindTheirTargets) {
  kvp::HWND mine = window(nullptr);
  attach(FN_CLASS_WINDOW, &target_, mine, nullptr);
  // No control record is attached to this window, so a deferred send to it is posted as an
  // ordinary message.
  kvp::HWND foreign = window(nullptr);
  EXPECT_NE(FN_SendMessageQueued(mine, kvp::WM_USER + 5, 1, 2), 0);
  kvp::usr::Message m{};
  EXPECT_FALSE(kvp::usr::peek_message(&m, mine, 0, 0, kvp::PM_NOREMOVE)) << "queued to the session, not posted";
  EXPECT_NE(FN_SendMessageQueued(foreign, kvp::WM_USER + 6, 1, 2), 0);
  ASSERT_TRUE(kvp::usr::peek_message(&m, foreign, 0, 0, kvp::PM_REMOVE));
  EXPECT_EQ(m.message, kvp::WM_USER + 6u);
  // Clears the send that was queued for the first window before the posted routine calls are
  // looked at.
  drain();
  // The routine call: the object's window, a control's parent, the frame, the thread.
  fntest::Object button{30};
  attach(FN_CLASS_COMMANDBUTTON, &button, window(mine), mine);
  fntest::Object loose{30};
  struct Case {
    OB_OBJECT* object;
    kvp::HWND frame;
    kvp::HWND expected;
  };
  kvp::HWND frame = window(nullptr);
  // A window gets the call itself, the button passes it to its parent, and an object without a
  // window falls back to the frame. With no frame either, the message goes to the thread and its
  // window is null.
  for (const Case& c : {Case{&target_, nullptr, mine}, Case{&button, nullptr, mine}, Case{&loose, frame, frame},
                        Case{&loose, nullptr, nullptr}}) {
    state_.frameWindow = c.frame;
    ASSERT_EQ(FN_PostedRoutine(s_, c.object, 0), 1);
    // A null filter also finds thread messages, and removing each one leaves the queue empty for
    // the next case.
    ASSERT_TRUE(kvp::usr::peek_message(&m, nullptr, 0, 0, kvp::PM_REMOVE));
    EXPECT_EQ(m.message, FN_WM_POSTED_ROUTINE);
    EXPECT_EQ(m.hwnd, c.expected);
  }
  // The button is a local of this test and its control record points to it, so the records are
  // detached here, before TearDown, which runs after the locals are gone.
  for (kvp::HWND w : windows_) FN_WndDetach(s_, w);
  EXPECT_EQ(FN_PostedRoutine(nullptr, &loose, 0), 0);
}

// The built-ins as a script calls them: receiver, arguments, result.
TEST_F(Events, TheBuiltInsTakeTheirArgumentsAndSetTheirResults) {
  script_.events = {{u"ue_go", 40}};
  struct Case {
    std::int32_t (*handler)(ob_this*, std::uint32_t);
    std::vector<OT_DATA_NODE> args;
    bool null;
    std::int32_t value;
  };
  const OT_DATA_NODE go = text(u"UE_GO"), none = text(u"ue_none"), four = number(4);
  const OT_DATA_NODE nullText{0, OT_STYLE_NULL, OT_STRING};
  // Of these, the first runs an event at once and the fifth queues one; the others are refused or
  // yield null. That makes the two runs counted after the drain.
  const Case cases[] = {
      {fnTriggerEvent, {go}, false, 1},
      {fnTriggerEvent, {none}, false, -1},
      {fnTriggerEvent, {go, four, nullText}, true, 0},
      {fnTriggerEvent, {nullText}, true, 0},
      {fnPostEvent, {go, four, four}, false, 1},
      {fnPostEvent, {none}, false, 0},
  };
  for (const Case& c : cases) {
    // The argument list takes writable nodes, so each case works on a copy.
    std::vector<OT_DATA_NODE> args = c.args;
    std::vector<std::uint16_t> groups(args.size(), 0);
    ot_set_arglist(s_, args.data(), groups.data());
    kvvm::ot::push_call_record(s_, &target_);  // the receiver
    // The 1 checked here is the built-in's own return; the value the script sees is in the return
    // slot.
    ASSERT_EQ(c.handler(s_, static_cast<std::uint32_t>(args.size())), 1);
    const OT_EXPR_SLOT* result = kvvm::ot::return_slot(s_);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(ot_is_null(&result->node), c.null);
    if (!c.null) {
      // The low 16 bits are read as a signed number, so 0xFFFF compares as -1.
      EXPECT_EQ(static_cast<std::int16_t>(result->node.value & 0xFFFF), c.value);
    }
    kvvm::ot::pop_call_record(s_);
  }
  drain();
  EXPECT_EQ(script_.ran.size(), 2u) << "the trigger and the post";
}

// The window procedure below captures nothing, so it stores its keys here. The list lives as long
// as the process and is cleared before use.
std::vector<std::uint32_t>& keys_seen() {
  static std::vector<std::uint32_t> k;
  return k;
}

TEST_F(Events, TheEditMasksAutoSkipQueuesATabPress) {
  static const bool registered = [] {
    kvp::usr::WindowClass wc{};
    wc.proc = [](kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) -> kvp::LRESULT {
      // Packs message and key into one number: key down (0x100) with key 9 gives 0x10009, key up
      // (0x101) gives 0x10109.
      if (m == kvp::WM_KEYDOWN || m == kvp::WM_KEYUP) keys_seen().push_back(m << 8 | static_cast<std::uint32_t>(wp));
      return kvp::usr::def_window_proc(w, m, wp, lp);
    };
    wc.className = u"FnMaskTest";
    return kvp::usr::register_class(wc) != 0;
  }();
  ASSERT_TRUE(registered);
  kvp::HWND w = window(nullptr);
  attach(FN_CLASS_WINDOW, &target_, w, nullptr);
  kvp::HWND mw = kvp::usr::create_window(0, u"FnMaskTest", u"", kvp::WS_CHILD, 0, 0, 10, 10, w, nullptr, nullptr, nullptr);
  // Put at the front so that TearDown detaches and destroys the child before its parent.
  windows_.insert(windows_.begin(), mw);
  attach(FN_CLASS_EDITMASK, &pages_[0], mw, w);
  keys_seen().clear();
  // The notification code sits in the high word of the first parameter and the control's handle is
  // the second, as WM_COMMAND lays them out.
  FN_CtlCommand(w, kvp::WM_COMMAND, 2307u << 16, reinterpret_cast<kvp::LPARAM>(mw));
  EXPECT_TRUE(keys_seen().empty()) << "queued";
  drain();
  EXPECT_EQ(keys_seen(), (std::vector<std::uint32_t>{kvp::WM_KEYDOWN << 8 | 9u, kvp::WM_KEYUP << 8 | 9u}));
}

}  // namespace
