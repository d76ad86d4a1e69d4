/*
 * Runs the window built-ins on real windows while the calls they make through the seam tables are
 * written to a log. Setting up builds a task with a message object and installs the tables; tests
 * then make objects and windows, call a built-in, and compare the joined log or the message
 * object's fields. The seam functions capture nothing, so they reach the running fixture through
 * one static pointer, which has to be set before they are used. Names given to objects and windows
 * by address make the log readable. Tearing down removes windows first, then the tables, then the
 * pointer.
 */
#include "vm/builtins/windows/fnwin_testing.h"

#include <cstring>

#include "base/memory/kvstg.h"
#include "vm/objmgr/objapi.h"
#include "vm/values/ottools.h"
#include "vm/window/fnevents.h"
#include "vm/window/fnhelpbar.h"

namespace wintest {

namespace {

// A close request is logged and goes no further; the default handling would destroy the window,
// and the test could not look at it afterwards.
kvp::LRESULT test_proc(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  if (m == kvp::WM_CLOSE) {
    if (WinTest* t = WinTest::current()) t->log.push_back("WM_CLOSE " + t->name_of(FN_GetCtlData(w) ? FN_GetCtlData(w)->object : nullptr));
    return 0;
  }
  return kvp::usr::def_window_proc(w, m, wp, lp);
}

void ensure_class() {
  // The static makes this run once per process, since a class name can be registered only once.
  // The same structure is reused, with procedure and name changed each time.
  static const bool registered = [] {
    kvp::usr::WindowClass wc{};
    wc.proc = test_proc;
    wc.className = u"KvWinTest";
    kvp::usr::register_class(wc);
    wc.proc = kvp::usr::def_window_proc;
    wc.className = u"FNWND3120";
    kvp::usr::register_class(wc);
    wc.proc = FN_HelpWnd;
    wc.className = u"FNHELP120";
    kvp::usr::register_class(wc);
    return true;
  }();
  (void)registered;
}

// A null value and a value without text stay distinct: the first reads <null>, the second is
// empty.
std::string text_at(const OT_DATA_NODE& v) {
  if (ot_is_null(&v)) return "<null>";
  return fntest::narrow(ot_ptr<const char16_t>(&v) ? ot_ptr<const char16_t>(&v) : u"");
}

}  // namespace

// Returned by reference so that SetUp and TearDown can assign it.
WinTest*& WinTest::current() {
  static WinTest* t = nullptr;
  return t;
}

void WinTest::SetUp() {
  RpTest::SetUp();
  ensure_class();
  current() = this;
  // The task shares the session's storage, and calls that need a task or a message object find
  // both here.
  task_.storage = s_->storage;
  s_->windowState = &task_;
  message_ = &object(0x4124, 20);
  task_.messageObject = message_;
  names.push_back({message_, "message"});
  auto fnTable = fntest::recording_seams();
  // Units pass through unchanged, so a position of 5 in a call is also 5 in the window.
  fnTable.convert_units = [](std::int32_t v, std::int32_t) { return v; };
  fnSeams_ = std::make_unique<fntest::SeamScope>(fnTable);
  // Starting from the defaults leaves the entries not replaced below as they are.
  seams_ = kvvm::win::default_seams();
  seams_.create = [](ob_this*, const kvvm::sysfunc::Variable& place, const char16_t* className) -> OB_OBJECT* {
    WinTest* t = current();
    // Logged before the failure test, so that a refused creation shows up too.
    t->log.push_back("create " + (className ? fntest::narrow(className) : std::string("declared")));
    if (t->failCreate || !place.record) return nullptr;
    Receiver& made = t->object(t->createWord);
    // Field 22 carries the window kind the test chose in openKind.
    made.integer(22, static_cast<std::int16_t>(t->openKind));
    t->created.push_back(&made);
    t->names.push_back({&made, "made" + std::to_string(t->created.size())});
    *place.record = OT_DATA_NODE{ot_word(&made), OT_STORE_POINTER, place.record->type};
    return &made;
  };
  seams_.destroy = [](ob_this*, OB_OBJECT* o) {
    WinTest* t = current();
    t->log.push_back("destroy " + t->name_of(o));
    // The object is only marked; its memory stays with the fixture, so tests can still compare and
    // name it.
    static_cast<fntest::Object*>(o)->destroyed = true;
  };
  seams_.hold = [](ob_this*, OB_OBJECT* o, void** cell) {
    *cell = o;
    current()->log.push_back("hold " + current()->name_of(o));
  };
  seams_.drop = [](ob_this*, void** cell, std::uint32_t excluded) {
    current()->log.push_back("drop " + current()->name_of(*cell) + (excluded ? " past " + std::to_string(excluded) : ""));
    *cell = nullptr;
  };
  seams_.wnd_open = [](ob_this*, OB_OBJECT* o, kvp::HWND parent) -> std::int32_t {
    WinTest* t = current();
    std::string p = "none";
    // The parent is a window handle, found in the same name list as the objects; one that is not
    // listed reads none.
    for (const auto& [w, n] : t->names)
      if (w == parent) p = n;
    t->log.push_back("open " + t->name_of(o) + " parent " + p);
    // The failure comes after the log entry and before a window is made.
    if (t->failOpen) return -1;
    t->window(o, t->openKind, parent);
    return 1;
  };
  seams_.wnd_open_sheet = [](ob_this*, OB_OBJECT* o, kvp::HWND frame, std::int32_t pos, std::int32_t arrange) {
    WinTest* t = current();
    t->log.push_back("sheet " + t->name_of(o) + " at " + std::to_string(pos) + " arrange " + std::to_string(arrange) +
                     (frame ? "" : " no frame"));
    return t->failOpen ? -1 : 1;
  };
  seams_.stop_work_unit = [](ob_this*) { current()->log.push_back("work unit"); };
  seams_.trigger_all = [](kvp::HWND w, std::uint16_t token) {
    WinTest* t = current();
    CTLDATA* r = FN_GetCtlData(w);
    t->log.push_back(std::string(token == FN_EVT_constructor ? "constructor " : token == FN_EVT_destructor ? "destructor " : "event ") +
                     t->name_of(r ? r->object : nullptr));
  };
  kvvm::win::install_seams(&seams_);
}

void WinTest::TearDown() {
  // Going backwards takes children before the parents they were made under. Windows already closed
  // by the test or gone with their parent are skipped, and each record is detached while its
  // window still exists.
  for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
    if (!kvp::usr::is_window(*it)) continue;
    FN_WndDetach(s_, *it);
    kvp::usr::destroy_window(*it);
  }
  kvvm::win::install_seams(nullptr);
  fnSeams_.reset();
  s_->windowState = nullptr;
  current() = nullptr;
  RpTest::TearDown();
}

Receiver& WinTest::object(std::uint16_t classWord, std::uint32_t fields) {
  // Each object has its own allocation, so references handed out earlier stay valid when the list
  // grows.
  receivers_.push_back(std::make_unique<Receiver>(classWord, fields));
  return *receivers_.back();
}

kvp::HWND WinTest::window(OB_OBJECT* o, std::int32_t kind, kvp::HWND parent, std::uint32_t classId,
                          const char16_t* windowClass) {
  // A window with a parent is a child, one without is a top-level window; both are visible from
  // the start.
  const std::uint32_t style = parent ? kvp::WS_CHILD | kvp::WS_VISIBLE : kvp::WS_OVERLAPPEDWINDOW | kvp::WS_VISIBLE;
  kvp::HWND w = kvp::usr::create_window(0, windowClass, u"", style, 10, 10, 200, 150, parent, nullptr, nullptr, nullptr);
  made_.push_back(w);
  // The record comes from the session's storage because the code under test gives it back there
  // when it closes the window.
  auto* r = static_cast<CTLDATA*>(kvstg_alc(s_->storage, sizeof(CTLDATA), nullptr));
  *r = CTLDATA{};
  r->classId = classId;
  r->object = o;
  r->hwnd = w;
  r->style = style;
  if (classId == FN_CLASS_WINDOW) {
    auto* run = static_cast<FN_WINDOW_RUN*>(kvstg_alc(s_->storage, sizeof(FN_WINDOW_RUN), nullptr));
    *run = FN_WINDOW_RUN{};
    // The kind is kept in the run data, which only records of the window class get here.
    run->field[FN_WINRUN_KIND] = static_cast<std::uintptr_t>(kind);
    r->runData = run;
  }
  FN_CtlAttach(s_, r, parent);
  if (o) {
    bool named = false;
    // An object the test has named keeps its name; others are numbered by the length of the list.
    // The window is then listed under the object's name, as in "w window".
    for (const auto& [p, n] : names) named = named || p == o;
    if (!named) names.push_back({o, "object" + std::to_string(names.size())});
  }
  names.push_back({w, name_of(o) + " window"});
  return w;
}

std::string WinTest::parm_text() {
  OT_DATA_NODE v{};
  ob_get_field(s_, message_, FN_MSG_STRINGPARM, &v);
  return text_at(v);
}
std::string WinTest::parm_number() {
  OT_DATA_NODE v{};
  ob_get_field(s_, message_, FN_MSG_DOUBLEPARM, &v);
  if (ot_is_null(&v)) return "<null>";
  const auto* d = ot_ptr<const double>(&v);
  // The fraction is cut off, so 2.7 reads 2.
  return d ? std::to_string(static_cast<int>(*d)) : "<none>";
}
OB_OBJECT* WinTest::parm_object() {
  OT_DATA_NODE v{};
  ob_get_field(s_, message_, FN_MSG_OBJECTPARM, &v);
  return ot_is_null(&v) ? nullptr : ot_ptr<OB_OBJECT>(&v);
}
// True only if text, number and object are all null; one that is left over makes it false.
bool WinTest::parms_null() {
  OT_DATA_NODE a{}, b{}, c{};
  ob_get_field(s_, message_, FN_MSG_STRINGPARM, &a);
  ob_get_field(s_, message_, FN_MSG_DOUBLEPARM, &b);
  ob_get_field(s_, message_, FN_MSG_OBJECTPARM, &c);
  return ot_is_null(&a) && ot_is_null(&b) && ot_is_null(&c);
}

// The first entry for an address wins. Null reads none, and an address that was never named reads
// a question mark.
std::string WinTest::name_of(const void* o) const {
  if (!o) return "none";
  for (const auto& [p, n] : names)
    if (p == o) return n;
  return "?";
}

// Entries are joined with "; " in call order, so one comparison checks both what was called and in
// which order.
std::string WinTest::logged() const {
  std::string out;
  for (const std::string& l : log) out += (out.empty() ? "" : "; ") + l;
  return out;
}

}  // namespace wintest
