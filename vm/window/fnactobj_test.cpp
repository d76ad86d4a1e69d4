// Control records and the window list: attaching, the lookups, detaching a
// destroyed window (with and without its own record, and while a
// destructor changes the list), enabling around a response window and
// closing every window; the request base and the call-level guard.
#include "vm/window/fnactobj.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "base/memory/kvstg.h"
#include "platform/user/input.h"
#include "platform/user/user.h"
#include "vm/interp/rtcall.h"
#include "vm/interp/rtengine.h"
#include "vm/values/otargs.h"
#include "vm/window/fn_testing.h"
#include "vm/window/fnblocks.h"
#include "vm/window/fnfield.h"
#include "vm/window/fninit.h"
#include "vm/window/fnrequest.h"

namespace {

// Reached through a function because both the plain window procedure and the tests need it, and
// the procedure has no fixture to go through. It outlives a single test, so SetUp has to clear it,
// or closes from an earlier test would show up in the next.
std::vector<kvp::HWND>& closed() {
  static std::vector<kvp::HWND> c;
  return c;
}

// Swallows WM_CLOSE after noting the window: returning 0 without the default processing keeps the
// window alive, so a test can still read its record after a close request and the order of
// requests stays in closed().
kvp::LRESULT proc(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  if (m == kvp::WM_CLOSE) {
    closed().push_back(w);
    return 0;
  }
  return kvp::usr::def_window_proc(w, m, wp, lp);
}

// Gives each test a session whose window state is a fresh FnTaskState, plus helpers that make
// native windows and unattached records. Nothing is listed until a test calls FN_CtlAttach. Script
// objects are locals of the tests, so a test has to take its records off them before it returns.
class Records : public ::testing::Test {
 public:
  void SetUp() override {
    // SetUp runs once per test, but a class name can be registered only once in the process. The
    // static keeps the first result, and every later test checks that same result.
    static const bool registered = [] {
      kvp::usr::WindowClass wc{};
      wc.proc = proc;
      wc.className = u"FnRecordsTest";
      return kvp::usr::register_class(wc) != 0;
    }();
    ASSERT_TRUE(registered);
    // An empty state means no window list; the first attach of the test creates it. The session
    // must point at the state before that, since the list is kept there.
    state_ = {};
    s_.s.windowState = &state_;
    closed().clear();
  }
  void TearDown() override {
    // Parents are stored ahead of the children made from them, so a child's handle may already be
    // gone when its turn comes.
    for (kvp::HWND w : windows_) kvp::usr::destroy_window(w);
    // The list is still there only when a test leaves a record on it, as the data store in the
    // first test. When the last window is detached the list is deleted and the pointer nulled, so
    // the check prevents a second deletion.
    if (state_.windowList) shlist_delete(state_.windowList);
  }
  kvp::HWND window(kvp::HWND parent = nullptr) {
    kvp::HWND w = kvp::usr::create_window(0, u"FnRecordsTest", u"", parent ? kvp::WS_CHILD : 0, 0, 0, 10, 10,
                                          parent, nullptr, nullptr, nullptr);
    windows_.push_back(w);
    return w;
  }
  // A record of the session's storage, as control creation makes one.
  CTLDATA* record(std::uint32_t classId, OB_OBJECT* object, kvp::HWND hwnd, std::int32_t kind = -1) {
    auto* r = static_cast<CTLDATA*>(kvstg_alc(s_.s.storage, sizeof(CTLDATA), nullptr));
    *r = CTLDATA{};
    r->classId = classId;
    r->object = object;
    r->hwnd = hwnd;
    // With the default of -1 the record gets no run-time block, as for controls. Kind 0 is a real
    // kind (a main window) and still gets one, which FN_WndCloseAll needs in order to mark the
    // window as closed by the runtime.
    if (kind >= 0) {
      auto* run = static_cast<FN_WINDOW_RUN*>(kvstg_alc(s_.s.storage, sizeof(FN_WINDOW_RUN), nullptr));
      *run = FN_WINDOW_RUN{};
      run->field[FN_WINRUN_KIND] = static_cast<std::uintptr_t>(kind);
      r->runData = run;
    }
    return r;
  }
  fntest::Session s_;
  FnTaskState state_{};
  std::vector<kvp::HWND> windows_;
};

TEST_F(Records, AttachSetsKindParentTaskAndProperty) {
  fntest::Object win, button, store, line;
  kvp::HWND w = window();
  kvp::HWND b = window(w);
  CTLDATA* rw = FN_CtlAttach(&s_.s, record(FN_CLASS_WINDOW, &win, w, 0), nullptr);
  CTLDATA* rb = FN_CtlAttach(&s_.s, record(FN_CLASS_COMMANDBUTTON, &button, b), w);
  CTLDATA* rs = FN_CtlAttach(&s_.s, record(FN_CLASS_DATASTORE, &store, nullptr), nullptr);
  CTLDATA* rl = FN_CtlAttach(&s_.s, record(FN_CLASS_LINE, &line, w), w);  // drawn on its parent's window
  ASSERT_NE(state_.windowList, nullptr);
  // All four records share one list, including the data store, which has no window, and the line,
  // which borrows its parent's.
  EXPECT_EQ(shlist_get_count(state_.windowList), 4);
  EXPECT_EQ(rb->kind, 1);
  EXPECT_EQ(rs->kind, 2);
  EXPECT_EQ(rb->hwndParent, w);
  EXPECT_EQ(rb->task, &s_.s);
  EXPECT_EQ(FN_GetCtlData(b), rb);
  EXPECT_EQ(FN_GetCtlData(w), rw) << "the drawing object set no property on the window it names";
  EXPECT_EQ(FN_WndGetTaskContext(b), &s_.s);
  EXPECT_EQ(FN_WndGetRuntime(b), &state_);
  EXPECT_EQ(FN_GetWndInfo(b, 2), &state_);
  EXPECT_EQ(FN_GetWndInfo(b, 4), rb);
  EXPECT_EQ(FN_GetWndInfo(b, 5), nullptr);
  EXPECT_EQ(FN_GetCtlData(nullptr), nullptr);
  // Attribute 0 holds 32 bits while a handle is pointer-sized, so the expected value is cut to its
  // low 32 bits in the same way.
  EXPECT_EQ(ob_get_ulong_field(&s_.s, &button, 0), static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(b)));
  EXPECT_FALSE(store.written(0)) << "a data store's __hwnd is left alone";
  EXPECT_EQ(button.strongCount(), 1);
  EXPECT_EQ(store.entryCount(), 1);
  EXPECT_EQ(store.strongCount(), 0) << "a data store stays collectable";
  // A data store without a window is found through the list.
  EXPECT_EQ(FN_GetCtlDataFromObject(&s_.s, &store), rs);
  EXPECT_EQ(FN_GetCtlDataFromObject(&s_.s, &button), rb);
  // The handle alone can't answer this lookup: the line's record names w, and the property on w
  // leads to the window's record rw. The object itself has to be compared.
  EXPECT_EQ(FN_GetCtlDataFromObject(&s_.s, &line), rl);
  EXPECT_EQ(FN_GetCtlDataFromObject(&s_.s, nullptr), nullptr);
  // Four records less the data store gives 3: controls count here as well as windows.
  EXPECT_EQ(FN_WndCountOpen(&s_.s), 3);
  EXPECT_EQ(FN_WndCountChildren(&s_.s, w), 3) << "the window, its button and its line";
  EXPECT_EQ(FN_WndListFind(&s_.s, b), rb);
  EXPECT_EQ(FN_WndIsListed(&s_.s, window()), 0);
  fntest::Object other;
  EXPECT_EQ(FN_GetCtlDataFromObject(&s_.s, &other), nullptr);
  // Detaching the only window takes its controls with it; the data store
  // stays and the list with it.
  EXPECT_EQ(FN_WndDetach(&s_.s, w), 1);
  EXPECT_EQ(FN_GetCtlData(w), nullptr);
  EXPECT_EQ(button.entryCount(), 0);
  EXPECT_EQ(shlist_get_count(state_.windowList), 1);
  EXPECT_EQ(FN_WndListContains(&s_.s, rs), rs);
  // The record stays listed until TearDown, but store is a local that dies before that, so its
  // reference is taken off here. The address passed is that of the record's own object field, the
  // place the reference was entered for.
  rs->object->ob_reflist_remove(reinterpret_cast<void**>(&rs->object));
}

TEST_F(Records, TheLastDetachDeletesTheListAndTheNextAttachMakesOne) {
  fntest::Object a, b;
  kvp::HWND wa = window(), wb = window();
  FN_CtlAttach(&s_.s, record(FN_CLASS_WINDOW, &a, wa, 0), nullptr);
  FN_CtlAttach(&s_.s, record(FN_CLASS_WINDOW, &b, wb, 0), nullptr);
  // Another window is still listed, so the answer is 0; the next call takes the last one, answers
  // 1 and nulls the list pointer.
  EXPECT_EQ(FN_WndDetach(&s_.s, wa), 0);
  EXPECT_EQ(FN_WndDetach(&s_.s, wb), 1);
  EXPECT_EQ(state_.windowList, nullptr);
  // Detaching drops the record, not the native window, so wa still exists and can be attached
  // again with a new record.
  FN_CtlAttach(&s_.s, record(FN_CLASS_WINDOW, &a, wa, 0), nullptr);
  ASSERT_NE(state_.windowList, nullptr);
  EXPECT_EQ(FN_WndDetach(&s_.s, wa), 1);
}

// A window destroyed before the runtime attached it has no record: its
// controls are detached all the same and nothing is read through a null.
TEST_F(Records, DetachToleratesAWindowWithoutRecord) {
  fntest::Object c;
  kvp::HWND w = window();
  kvp::HWND cw = window(w);
  // Only the edit gets a record. It is reached because it names w as its parent, although w itself
  // was never attached.
  FN_CtlAttach(&s_.s, record(FN_CLASS_SINGLELINEEDIT, &c, cw), w);
  EXPECT_EQ(FN_WndDetach(&s_.s, w), 1);
  EXPECT_EQ(state_.windowList, nullptr);
  EXPECT_EQ(FN_WndDetach(&s_.s, w), 1) << "no list at all";
}

// The records of a tab's page and of the page's control name the tab and
// the page as their parents: detaching the window takes them too, so the
// window was the last one (a run whose last window holds a tab ends).
// Another window's control stays.
TEST_F(Records, DetachTakesTheControlsOfPagesWithinTheWindow) {
  fntest::Object win, tab, page, list, other, button;
  // Each window lies inside the one before: w holds t, t holds p, p holds l. Only the tab names w
  // as its direct parent, so comparing parents one level deep would leave the page and the list
  // view listed.
  kvp::HWND w = window();
  kvp::HWND t = window(w);
  kvp::HWND p = window(t);
  kvp::HWND l = window(p);
  kvp::HWND o = window();
  FN_CtlAttach(&s_.s, record(FN_CLASS_WINDOW, &win, w, 0), nullptr);
  FN_CtlAttach(&s_.s, record(FN_CLASS_TAB, &tab, t), w);
  FN_CtlAttach(&s_.s, record(FN_CLASS_USEROBJECT, &page, p), t);
  FN_CtlAttach(&s_.s, record(FN_CLASS_LISTVIEW, &list, l), p);
  FN_CtlAttach(&s_.s, record(FN_CLASS_WINDOW, &other, o, 0), nullptr);
  CTLDATA* rb = FN_CtlAttach(&s_.s, record(FN_CLASS_COMMANDBUTTON, &button, window(o)), o);
  EXPECT_EQ(FN_WndDetach(&s_.s, w), 0) << "the other window is open";
  // Six records were attached; the window, tab, page and list view go, which leaves the other
  // window and its button.
  EXPECT_EQ(shlist_get_count(state_.windowList), 2);
  EXPECT_EQ(FN_WndListContains(&s_.s, rb), rb);
  EXPECT_EQ(page.entryCount() + list.entryCount(), 0);
  EXPECT_EQ(FN_WndDetach(&s_.s, o), 1);
  EXPECT_EQ(state_.windowList, nullptr);
}

// An owned object's destructor detaches a sibling record (and frees it):
// the walk must not touch the freed record (ASan).
TEST_F(Records, DetachWalksASnapshotWhileDestructorsChangeTheList) {
  // The overridden destroy belongs to a local struct and can't capture the test's variables, so it
  // reads them from statics. They are assigned on each run instead of being initialised once, as a
  // repeated run has a new fixture.
  static Records* self;
  self = this;
  static kvp::HWND victimWindow;
  struct Owned : fntest::Object {
    std::int32_t destroy(std::int32_t, std::int32_t) override {
      // Notes the call and frees nothing, because owned is a local of the test. The nested detach
      // then runs while the detach of w is still walking its records.
      destroyed = true;
      // The destructor closes another window, whose controls go with it.
      FN_WndDetach(&self->s_.s, victimWindow);
      return 0;
    }
  };
  Owned owned;
  fntest::Object win, other, sibling;
  kvp::HWND w = window();
  victimWindow = window();
  FN_CtlAttach(&s_.s, record(FN_CLASS_WINDOW, &win, w, 0), nullptr);
  CTLDATA* ro = record(FN_CLASS_USEROBJECT, &owned, window(w));
  // This flag makes the detach destroy the script object as well as drop the reference to it;
  // without it the destructor would never run and the list would not change during the walk.
  ro->ownsObject = 1;
  FN_CtlAttach(&s_.s, ro, w);
  FN_CtlAttach(&s_.s, record(FN_CLASS_WINDOW, &other, victimWindow, 0), nullptr);
  // Listed after the owned object and detached by its destructor; its parent
  // is the window being detached too, so the walk would reach it.
  CTLDATA* rs = record(FN_CLASS_STATICTEXT, &sibling, window(victimWindow));
  FN_CtlAttach(&s_.s, rs, victimWindow);
  // Overwritten after the attach, so the record claims w as its parent while its native window is
  // still a child of victimWindow. The outer detach and the nested one therefore both have a
  // reason to take it.
  rs->hwndParent = w;  // as seen by both walks
  // The nested detach has already removed the other window and the sibling, so nothing is left
  // when the outer one finishes and it answers 1.
  EXPECT_EQ(FN_WndDetach(&s_.s, w), 1);
  EXPECT_TRUE(owned.destroyed);
  EXPECT_EQ(state_.windowList, nullptr);
}

// A control's own window is destroyed after its parent's WM_DESTROY, which
// detached the control's record: the control's WM_DESTROY and WM_NCDESTROY
// still find the record whole, and it is given back once the window is gone.
TEST_F(Records, AControlsOwnDestroyMessagesStillFindItsRecord) {
  // Static because the window procedure below is a lambda without captures. Each entry pairs the
  // message with whether the record was found intact; the clear keeps a repeated run from adding
  // to old entries.
  static std::vector<std::pair<std::uint32_t, bool>> seen;
  seen.clear();
  static const bool registered = [] {
    kvp::usr::WindowClass wc{};
    wc.proc = [](kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) -> kvp::LRESULT {
      if (m == kvp::WM_DESTROY || m == kvp::WM_NCDESTROY) {
        const CTLDATA* r = FN_GetCtlData(w);
        seen.emplace_back(m, r && r->hwnd == w && r->classId == FN_CLASS_SINGLELINEEDIT);
      }
      return kvp::usr::def_window_proc(w, m, wp, lp);
    };
    wc.className = u"FnRecordsChildTest";
    return kvp::usr::register_class(wc) != 0;
  }();
  ASSERT_TRUE(registered);
  fntest::Object win, edit;
  kvp::HWND w = window();
  // Made directly rather than through window(), as it needs the class whose procedure records the
  // messages. It is not in windows_ and goes when its parent w is destroyed.
  kvp::HWND c = kvp::usr::create_window(0, u"FnRecordsChildTest", u"", kvp::WS_CHILD, 0, 0, 5, 5, w, nullptr,
                                        nullptr, nullptr);
  FN_CtlAttach(&s_.s, record(FN_CLASS_WINDOW, &win, w, 0), nullptr);
  FN_CtlAttach(&s_.s, record(FN_CLASS_SINGLELINEEDIT, &edit, c), w);
  // Called by hand ahead of destroy_window, in the place where the parent's WM_DESTROY would do
  // it. The edit's record leaves the list here, but its window lives on until w is destroyed.
  EXPECT_EQ(FN_WndDetach(&s_.s, w), 1);
  EXPECT_EQ(edit.entryCount(), 0) << "the object's reference goes with the detach";
  ASSERT_NE(state_.detachedRecords, nullptr);
  FN_WndFreeDetached(&s_.s, 0);
  EXPECT_NE(state_.detachedRecords, nullptr) << "kept while its window lives";
  kvp::usr::destroy_window(w);
  // An exact match: each message arrives once, in this order, and both times the record still has
  // its window and class.
  EXPECT_EQ(seen, (std::vector<std::pair<std::uint32_t, bool>>{{kvp::WM_DESTROY, true}, {kvp::WM_NCDESTROY, true}}));
  FN_WndFreeDetached(&s_.s, 0);
  EXPECT_EQ(state_.detachedRecords, nullptr);
}

TEST_F(Records, EnablingOthersKeepsAScriptDisabledWindowDisabled) {
  fntest::Object response, a, b, sheet;
  // Attribute 10 is the enabled state the script asked for, kept apart from the native window's
  // state. Enabling the others again consults it, which is how wa comes back and wb does not.
  a.boolean(10, true);
  b.boolean(10, false);  // the script disabled it
  sheet.boolean(10, true);
  kvp::HWND wr = window(), wa = window(), wb = window(), ws = window();
  FN_CtlAttach(&s_.s, record(FN_CLASS_WINDOW, &response, wr, 3), nullptr);
  FN_CtlAttach(&s_.s, record(FN_CLASS_WINDOW, &a, wa, 0), nullptr);
  FN_CtlAttach(&s_.s, record(FN_CLASS_WINDOW, &b, wb, 2), nullptr);
  FN_CtlAttach(&s_.s, record(FN_CLASS_WINDOW, &sheet, ws, 5), nullptr);
  // A new window starts enabled, so the native state is brought in line with b's attribute before
  // the response window takes over.
  kvp::usr::enable_window(wb, false);
  // Takes no session, so it has to find the task through the record bound to wr; the windows must
  // be attached first.
  FN_WndModalDisable(wr);
  EXPECT_FALSE(kvp::usr::is_window_enabled(wa));
  EXPECT_TRUE(kvp::usr::is_window_enabled(ws)) << "sheets follow their frame";
  EXPECT_TRUE(kvp::usr::is_window_enabled(wr));
  FN_WndEnableOthers(&s_.s, wr, 1);
  EXPECT_TRUE(kvp::usr::is_window_enabled(wa));
  EXPECT_FALSE(kvp::usr::is_window_enabled(wb));
  FN_WndModalDisable(wa);  // not a response window: nothing
  EXPECT_TRUE(kvp::usr::is_window_enabled(wa));
  // Drops the records' references to the four script objects while these locals still exist.
  for (kvp::HWND w : {wr, wa, wb, ws}) FN_WndDetach(&s_.s, w);
}

TEST_F(Records, CloseAllClosesTheNewestFirstAndListsByKind) {
  fntest::Object a, b, c;
  kvp::HWND wa = window(), wb = window(), wc = window();
  FN_CtlAttach(&s_.s, record(FN_CLASS_WINDOW, &a, wa, 0), nullptr);
  FN_CtlAttach(&s_.s, record(FN_CLASS_WINDOW, &b, wb, 2), nullptr);
  FN_CtlAttach(&s_.s, record(FN_CLASS_WINDOW, &c, wc, 2), nullptr);
  std::int32_t n = 0;
  kvp::HWND* popups = FN_WndListByKind(&s_.s, 2, &n);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(popups[0], wb);
  EXPECT_EQ(popups[1], wc);
  kvstg_fee(s_.s.storage, popups);
  // n still holds 2 from the call above, so the 0 checked next shows that the count is written for
  // an empty result too.
  EXPECT_EQ(FN_WndListByKind(&s_.s, 3, &n), nullptr);
  EXPECT_EQ(n, 0);
  // Set beforehand so that the 0 checked after the call proves that closing cleared it.
  state_.appActive = 1;
  FN_WndCloseAll(&s_.s, 1);
  // Attached as wa, wb, wc and asked to close in reverse. Since the procedure swallows the
  // request, all three stay listed and wa's record can still be read below.
  EXPECT_EQ(closed(), (std::vector<kvp::HWND>{wc, wb, wa}));
  EXPECT_EQ(state_.appActive, 0);
  EXPECT_EQ(state_.eventsSuspended, 1);
  EXPECT_NE(s_.s.stateFlags & OB_STATE_TERMINATING, 0u);
  EXPECT_EQ(static_cast<FN_WINDOW_RUN*>(FN_GetCtlData(wa)->runData)->field[FN_WINRUN_CLOSED_BY_RUNTIME], 1u);
  for (kvp::HWND w : {wa, wb, wc}) FN_WndDetach(&s_.s, w);
}

TEST_F(Records, InformationListsSkipNullVariables) {
  struct Named : fntest::Object {
    const char16_t* name;
    explicit Named(const char16_t* n) : name(n) {}
    std::int32_t getClassName(const char16_t** out) override {
      *out = name;
      return 0;
    }
  };
  Named shown(u"w_shown"), hidden(u"w_hidden");
  shown.text(13, u"m_main");
  fntest::SeamScope scope(fntest::recording_seams());
  scope.table().global_var_value = [](ob_this*, const char16_t* name, OT_DATA_NODE* out) {
    const std::u16string n = name;
    *out = OT_DATA_NODE{n == u"w_hidden" ? 0u : 0x1234u, n == u"w_hidden" ? std::uint16_t{OT_STYLE_NULL} : std::uint16_t{OT_STORE_POINTER}, 0x4085};
    return n != u"m_none";
  };
  kvp::HWND ws = window(), wh = window();
  FN_CtlAttach(&s_.s, record(FN_CLASS_WINDOW, &shown, ws, 0), nullptr);
  FN_CtlAttach(&s_.s, record(FN_CLASS_WINDOW, &hidden, wh, 0), nullptr);
  std::int32_t n = 0;
  FN_WNDINFO* info = FN_WndInfoList(&s_.s, &n);
  // Two windows are attached, but the value for w_hidden has the null style, so only w_shown is
  // reported.
  ASSERT_EQ(n, 1);
  EXPECT_EQ(std::u16string(info[0].name), u"w_shown");
  EXPECT_EQ(info[0].classId, 0x4085);
  EXPECT_EQ(info[0].value.value, 0x1234u);
  kvstg_fee(s_.s.storage, info);
  info = FN_WndMenuInfoList(&s_.s, &n);
  ASSERT_EQ(n, 1);
  EXPECT_EQ(std::u16string(info[0].name), u"m_main");
  // The lambda puts 0x4085 into the value for m_main as well, so 0x40AF can't have been copied
  // from there: the menu list sets it itself.
  EXPECT_EQ(info[0].classId, 0x40AF);
  kvstg_fee(s_.s.storage, info);
  for (kvp::HWND w : {ws, wh}) FN_WndDetach(&s_.s, w);
}

// ---- The request base ----

struct Counted : KvInterfaceBase {
  static std::atomic<int>& destroyed() {
    static std::atomic<int> n{0};
    return n;
  }
  void destroy(std::uint32_t flags) override {
    // The counter is static and atomic: it outlasts the object that the base call disposes of, and
    // either thread may be the one to get here.
    destroyed()++;
    KvInterfaceBase::destroy(flags);
  }
  kvp::HRESULT execute(ob_this*) override { return 0; }
  std::int32_t isSynchronous() override { return 0; }
  std::int32_t isLocal() override { return 1; }
  std::int32_t isReply() override { return 0; }
};

TEST(RequestBase, TwoThreadsReleasingLastDestroyOnce) {
  // The race depends on timing, so one round proves little; it is repeated, and the assertion
  // stops at the first round that goes wrong.
  for (int round = 0; round < 200; ++round) {
    Counted::destroyed() = 0;
    auto* r = new Counted;
    EXPECT_EQ(r->AddRef(), 1u) << "the count starts at 0";
    r->AddRef();
    // Holds both threads in a spin until each can release at nearly the same moment. It is
    // captured by reference, so both must be joined before it goes out of scope, and before the
    // count is read.
    std::atomic<bool> go{false};
    auto release = [&] {
      while (!go) {
      }
      r->Release();
    };
    std::thread a(release), b(release);
    go = true;
    a.join();
    b.join();
    ASSERT_EQ(Counted::destroyed(), 1);
  }
}

TEST(RequestBase, IdentifierFromText) {
  auto* r = new Counted;
  r->AddRef();
  kvp::GUID id{};
  r->getCallId(&id);
  EXPECT_EQ(id, kvp::GUID{}) << "zero-filled at construction";
  EXPECT_TRUE(r->setIdFromText(u"{12345678-9ABC-DEF0-1122-334455667788}"));
  r->getCallId(&id);
  EXPECT_EQ(id.Data1, 0x12345678u);
  // Text that does not parse answers false and must leave the earlier identifier whole, not
  // cleared or half written.
  EXPECT_FALSE(r->setIdFromText(u"not an id"));
  r->getCallId(&id);
  EXPECT_EQ(id.Data1, 0x12345678u) << "kept";
  r->Release();
}

// ---- The call-level guard ----

int& collections() {
  static int n = 0;
  return n;
}

// Puts a counter in place of garbage collection, so a test can tell when leaving a call level
// triggers one. The other call seams keep their defaults.
class Guard : public ::testing::Test {
 protected:
  void SetUp() override {
    table_ = kvvm::rt::default_call_seams();
    table_.collect_garbage = [](ob_this*, std::int32_t) { ++collections(); };
    // The address of a fixture member is installed, so TearDown has to take it out again before
    // the fixture is gone.
    kvvm::rt::install_call_seams(&table_);
    collections() = 0;
  }
  void TearDown() override {
    kvvm::rt::install_call_seams(nullptr);
    ot_free_expr_stack(&s_.s);
  }
  kvvm::rt::CallSeams table_;
  fntest::Session s_;
};

TEST_F(Guard, LevelZeroAndTheInnermostLoopMark) {
  {
    FnCallLevelGuard g(&s_.s);
    EXPECT_EQ(s_.s.callLevel, 1);
  }
  EXPECT_EQ(s_.s.callLevel, 0);
  EXPECT_EQ(collections(), 1) << "reaching 0";
  {
    FnCallLevelGuard g(&s_.s);
    // The guard's exit must neither bring the level down to -1 nor collect a second time.
    s_.s.callLevel = 0;  // something already left the level
  }
  EXPECT_EQ(s_.s.callLevel, 0);
  EXPECT_EQ(collections(), 1) << "leaving at level 0 runs nothing";
  s_.s.callLevel = 2;
  kvvm::rt::run_context(&s_.s).levelStack.push_back(2);  // a nested loop marked level 2
  {
    // From level 2 the guards raise it to 3 and then 4. Leaving the inner one gives 3, which is
    // not the mark; leaving the outer one gives 2, which is, so exactly one more collection runs.
    FnCallLevelGuard g(&s_.s);
    FnCallLevelGuard inner(&s_.s);
  }
  EXPECT_EQ(s_.s.callLevel, 2);
  EXPECT_EQ(collections(), 2) << "the inner guard reaches 3, not the mark; the outer reaches the mark";
  kvvm::rt::run_context(&s_.s).levelStack.clear();
  s_.s.callLevel = 0;
}

}  // namespace
