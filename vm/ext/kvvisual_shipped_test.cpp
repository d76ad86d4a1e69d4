// A user object of a visual extension class on a window, with the window
// layer and the test extension library (libkvni_sample.so) both real: the
// native object makes the control's window of its own class and names the
// event of every message; an extension that throws leaves the control
// without window, or the message without event, and is reported once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dl/dl.h"
#include "platform/gdi/gdi.h"
#include "platform/user/user.h"
#include "vm/ext/kvsession.h"
#include "vm/ext/testing/kvni_testing.h"
#include "vm/objmgr/obcollect.h"
#include "vm/objmgr/objapi.h"
#include "vm/typedef/td_testing.h"
#include "vm/window/fnactobj.h"
#include "vm/window/fncreate.h"
#include "vm/window/fnctlwnd.h"
#include "vm/window/fnfield.h"
#include "vm/window/fninit.h"

namespace {

using kvvm::ext::CKV_Session;

// The native constructor (routine 0, which creation runs) or destructor
// (routine 1).
kvbuild::Routine native_event(const char16_t* name, std::uint16_t number) {
  kvbuild::Routine r = kvnitest::native(name, {}, u"", u"kvni_sample.dll", true);
  r.number = number;
  return r;
}

// u_gauge: made by the extension library, its event ue_check (number 5)
// adds 1 to the shared variable "checks", and its event of the window
// layer's own left-button event number (356) adds 100, which only the
// window layer's table of messages would raise.
kvbuild::Group gauge_group() {
  kvbuild::Group g;
  g.name = u"u_gauge";
  g.object_type = kvbuild::kObjUserObject;
  kvbuild::Class& c = g.add_class(u"u_gauge", u"userobject");
  kvbuild::Routine check = kvnitest::routine(u"ue_check", {}, u"long");
  check.event = true;
  check.event_id = 5;
  check.assembly =
      "SM_PUSH_SHARED_VAR_LV shared:checks\nSM_PUSH_SHARED_VAR shared:checks\nSM_PUSH_CONST_LONG 1L\n"
      "SM_ADD_LONG\nSM_ASSIGN_LONG 0\nSM_PUSH_CONST_LONG 0L\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n";
  kvbuild::Routine down = kvnitest::routine(
      u"ue_down", {kvnitest::arg(u"ulong"), kvnitest::arg(u"integer"), kvnitest::arg(u"integer")}, u"long");
  down.event = true;
  down.event_id = 356;
  down.assembly =
      "SM_PUSH_SHARED_VAR_LV shared:checks\nSM_PUSH_SHARED_VAR shared:checks\nSM_PUSH_CONST_LONG 100L\n"
      "SM_ADD_LONG\nSM_ASSIGN_LONG 0\nSM_PUSH_CONST_LONG 0L\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n";
  c.routines = {native_event(u"constructor", 0), native_event(u"destructor", 1), check, down};
  kvbuild::Variable checks;
  checks.name = u"checks";
  checks.type = u"long";
  g.variables.push_back(checks);
  return g;
}

class VisualExtension : public tdtest::SystemGroupTest {
 protected:
  void SetUp() override {
    SystemGroupTest::SetUp();
    skip_creation_events(false);  // the constructor makes the native object
    reported().clear();
    seams_.kv_handle_exception = [](kvp::ExceptionPointers*, const char16_t* place) { reported().push_back(place); };
    library({gauge_group()});
    sample_ = kvp::dl::load_library(u"kvni_sample.dll");
    ASSERT_NE(sample_, nullptr);
    task_ = FN_Init(s_, storage_, nullptr, 2);
    ASSERT_NE(task_, nullptr);
    task_->appActive = 1;
    session_ = kvext_session_of(s_);
    ASSERT_NE(session_, nullptr);
    group_ = session_->FindGroup(u"u_gauge", kvbuild::kObjUserObject);
    ASSERT_NE(group_, nullptr);
    gauge_ = session_->FindClass(group_, u"u_gauge");
    ASSERT_NE(gauge_, nullptr);
    checks_ = session_->FindSharedVar(group_, u"checks");
    session_->PushLocalFrame();
    // The run's message object, which events fill.
    KVClass message = session_->FindClass(session_->GetSystemGroup(), u"message");
    ASSERT_NE(message, nullptr);
    task_->messageObject = session_->NewObject(message);
    ASSERT_NE(task_->messageObject, nullptr);
    window_ = kvp::usr::create_window(0, u"static", u"", kvp::WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr, nullptr,
                                      nullptr);
    ASSERT_NE(window_, nullptr);
  }
  void TearDown() override {
    for (CTLDATA* r : records_) {
      FN_CtlUnattach(s_, r);
      if (r->hwnd) kvp::usr::destroy_window(r->hwnd);
      r->hwnd = nullptr;
      FN_CtlFree(s_, r);
    }
    if (window_) kvp::usr::destroy_window(window_);
    if (task_) task_->messageObject = nullptr;
    if (session_) session_->PopLocalFrame();
    // The gauges go, and their destructors end their native objects.
    if (s_) ob_run_garbage_collection(s_, 1);
    if (task_) FN_Uninit(s_);
    if (s_) kvext_end_session(s_);
    if (sample_) kvp::dl::free_library(sample_);
    SystemGroupTest::TearDown();
  }
  static std::vector<std::u16string>& reported() {
    static std::vector<std::u16string> r;
    return r;
  }
  // A gauge of that text at 10, 20, its record filled from its attributes
  // (with a right-to-left layout when asked), its control made on the
  // window, attached and subclassed as the window's creation handler does:
  // FN_CtlCreate's answer.
  std::int32_t place(const char16_t* text, CTLDATA** out, bool rightToLeft = false) {
    KVObject o = session_->NewObject(gauge_);
    EXPECT_NE(o, nullptr);
    if (!o) return -1;
    EXPECT_NE(ob_get_underlying_object(s_, o), nullptr) << "the constructor made the native object";
    const std::pair<const char16_t*, std::int16_t> geometry[] = {{u"x", 10}, {u"y", 20}, {u"width", 120}, {u"height", 40}};
    for (const auto& [name, value] : geometry) session_->SetIntField(o, session_->FindField(gauge_, name), value);
    session_->SetTextField(o, session_->FindField(gauge_, u"text"), text);
    auto* r = static_cast<CTLDATA*>(kvstg_alc(storage_, sizeof(CTLDATA), nullptr));
    *r = CTLDATA{};
    EXPECT_EQ(FN_FieldGetRecord(s_, o, FN_CLASS_USEROBJECT, r), 1);
    if (rightToLeft) r->exStyle |= kvp::WS_EX_LAYOUTRTL;
    records_.push_back(r);
    const std::int32_t made = FN_CtlCreate(s_, r, window_);
    FN_CtlAttach(s_, r, window_);
    FN_CtlSubclass(s_, r);
    *out = r;
    return made;
  }
  std::int32_t checks() {
    KVBool isNull = 0;
    return session_->GetLongSharedVar(group_, checks_, &isNull);
  }

  kvp::HMODULE sample_ = nullptr;
  FnTaskState* task_ = nullptr;
  CKV_Session* session_ = nullptr;
  KVGroup group_ = nullptr;
  KVClass gauge_ = nullptr;
  std::uint16_t checks_ = 0xFFFF;
  kvp::HWND window_ = nullptr;
  std::vector<CTLDATA*> records_;
};

TEST_F(VisualExtension, TheNativeObjectMakesTheWindowAndNamesTheEventOfEachMessage) {
  CTLDATA* r = nullptr;
  ASSERT_EQ(place(u"ok", &r), 1);
  ASSERT_NE(r->hwnd, nullptr);
  EXPECT_EQ(kvp::usr::get_class_name(r->hwnd), u"kvgauge");
  EXPECT_EQ(std::u16string(r->className), u"kvgauge");
  EXPECT_EQ(kvp::usr::get_parent(r->hwnd), window_);
  kvp::gdi::Rect rc{};
  ASSERT_TRUE(kvp::usr::get_window_rect(r->hwnd, &rc));
  EXPECT_EQ(rc.right - rc.left, r->width);
  EXPECT_EQ(rc.bottom - rc.top, r->height);
  EXPECT_GT(r->width, 0);
  EXPECT_EQ(reinterpret_cast<kvp::WNDPROC>(kvp::usr::get_window_long_ptr(r->hwnd, kvp::GWL_WNDPROC)),
            FN_UserExternalWnd);
  EXPECT_NE(r->prevWndProc, nullptr) << "the window's own procedure is kept in the record";

  // Messages: a left click raises event 5 once, a key none, and a message
  // the extension throws on none, with one report.
  EXPECT_EQ(checks(), 0);
  struct Case {
    const char* what;
    std::uint32_t message;
    std::int32_t checks;
    std::vector<std::u16string> reports;
  } cases[] = {{"left click", kvp::WM_LBUTTONDOWN, 1, {}},
               {"key", kvp::WM_KEYDOWN, 1, {}},
               {"throwing", 0xDEAD, 1, {u"ObQsppGetEventID"}}};
  for (const Case& c : cases) {
    kvp::usr::send_message(r->hwnd, c.message, 0, 0);
    EXPECT_EQ(checks(), c.checks) << c.what;
    EXPECT_EQ(reported(), c.reports) << c.what;
  }
}

// The native object is asked for a window of the record's layout
// direction, which other kinds only get after their window is made.
TEST_F(VisualExtension, TheNativeObjectIsAskedForTheRightToLeftLayout) {
  auto asked = reinterpret_cast<std::uint32_t (*)()>(kvp::dl::get_proc_address(sample_, "kvni_sample_gauge_ex_style"));
  ASSERT_NE(asked, nullptr);
  for (const bool rightToLeft : {false, true}) {
    CTLDATA* r = nullptr;
    ASSERT_EQ(place(u"ok", &r, rightToLeft), 1);
    EXPECT_EQ((asked() & kvp::WS_EX_LAYOUTRTL) != 0, rightToLeft);
  }
}

TEST_F(VisualExtension, AnExtensionThatMakesNoWindowLeavesTheControlWithoutOne) {
  CTLDATA* r = nullptr;
  EXPECT_EQ(place(u"boom", &r), 1) << "the window holding it still opens";
  EXPECT_EQ(r->hwnd, nullptr);
  EXPECT_EQ(reported(), std::vector<std::u16string>{u"ObQsppCreateControl"});
  // Its neighbours are made as before.
  CTLDATA* next = nullptr;
  ASSERT_EQ(place(u"ok", &next), 1);
  EXPECT_NE(next->hwnd, nullptr);
}

}  // namespace
