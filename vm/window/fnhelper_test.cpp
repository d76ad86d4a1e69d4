// The accessors of a task's window-layer state: what they answer with only
// a data store, with a runtime window, for menu selections and without the
// window layer.
#include "vm/window/fnhelper.h"

#include <gtest/gtest.h>

#include "platform/user/menu/menu.h"
#include "vm/window/fn_testing.h"
#include "vm/window/fnblocks.h"
#include "vm/window/fnfield.h"
#include "vm/window/fnwndopen.h"

namespace {

kvp::LRESULT plain_proc(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  return kvp::usr::def_window_proc(w, m, wp, lp);
}

class Accessors : public fntest::TaskTest {
 protected:
  // The base SetUp runs first because the tests below rely on the session and state it prepares. A
  // failed class registration stops the test here, before any window is made from the class.
  void SetUp() override {
    TaskTest::SetUp();
    ASSERT_TRUE(registered());
  }
  static bool registered() {
    // The static initialiser registers the class once per process, although SetUp runs again for
    // each test.
    static const bool ok = register_class(u"FnHelperTest", plain_proc);
    return ok;
  }
};

TEST_F(Accessors, TheFrameOnlyWhileAWindowOtherThanADataStoreIsOpen) {
  kvp::HWND frame = make(u"FnHelperTest", nullptr, 0, 0);
  state_.frameWindow = frame;
  kvp::HWND store = make(u"FnHelperTest", nullptr, 0, 0);
  // The frame is already stored in the state at this point, so the null answer below comes from
  // what is open and not from a missing frame.
  attach(FN_CLASS_DATASTORE, nullptr, store, nullptr);
  EXPECT_EQ(FN_RtActiveWnd(s_), nullptr) << "only a data store is open";
  EXPECT_EQ(FN_RtHandle(s_, store), 1);
  // The frame exists as a window but has not been attached yet, so it does not count as one of the
  // task's windows.
  EXPECT_EQ(FN_RtHandle(s_, frame), 0);

  CTLDATA* r = attach(FN_CLASS_WINDOW, nullptr, frame, nullptr);
  EXPECT_EQ(FN_RtActiveWnd(s_), frame);
  auto* run = static_cast<FN_WINDOW_RUN*>(r->runData);
  kvp::HMENU menu = kvp::usr::create_menu();
  // Only the address matters here: it serves as a recognisable accelerator table and nothing reads
  // its content.
  static int table;
  run->field[FN_WINRUN_MENU] = reinterpret_cast<std::uintptr_t>(menu);
  run->field[FN_WINRUN_ACCEL] = reinterpret_cast<std::uintptr_t>(&table);
  EXPECT_EQ(FN_RtWndMenu(frame), menu);
  EXPECT_EQ(FN_RtWndAccel(frame), &table);
  EXPECT_EQ(FN_RtWndMenu(store), nullptr) << "not a runtime window of class window";
  EXPECT_EQ(FN_RtWndAccel(store), nullptr);
  EXPECT_EQ(FN_RtWndProp(frame, 2), &state_);
  kvp::usr::destroy_menu(menu);

  // Menu selections that name no item with micro-help.
  struct Case {
    kvp::WPARAM wParam;
    const char* what;
  };
  // WM_MENUSELECT carries the item in the low word and the flags in the high word. The separator
  // case is therefore 0x08000005: flag 0x800 on item 5. The third case has the same item without
  // flags, so it gets as far as looking for a record.
  const Case cases[] = {{0xFFFF0000u, "the menu closed"},
                        {(0x800u << 16) | 5u, "a separator"},
                        {5u, "an item without a record"}};
  for (const Case& c : cases) EXPECT_EQ(FN_RtWndMenuSelect(frame, c.wParam, nullptr), nullptr) << c.what;
  EXPECT_EQ(FN_RtWndMenuSelect(nullptr, 5u, nullptr), nullptr) << "no task";
}

TEST_F(Accessors, StateFieldsAndASessionWithoutTheWindowLayer) {
  state_.appActive = 1;
  state_.responseCount = 2;
  static fntest::Object app{10};
  state_.appObject = &app;
  state_.exeInstance = reinterpret_cast<kvp::HMODULE>(&app);
  FN_RtSuspend(s_, 1);
  EXPECT_EQ(state_.eventsSuspended, 1);
  EXPECT_EQ(FN_RtSuspended(s_), 1);
  EXPECT_EQ(FN_RtActive(s_), 1);
  EXPECT_EQ(FN_RtRespCnt(s_), 2);
  EXPECT_EQ(FN_GetApplicationObInst(s_), &app);
  EXPECT_EQ(FN_GetExeInstance(s_), reinterpret_cast<kvp::HMODULE>(&app));
  kvp::HWND helper = make(u"FnHelperTest", nullptr, 0, 0);
  EXPECT_EQ(FN_RunSetHelperWindow(s_, helper), helper);
  EXPECT_EQ(state_.helperWindow, helper);

  s_->windowState = nullptr;
  // Without a state this call has nowhere to store the flag and must simply return.
  FN_RtSuspend(s_, 1);
  EXPECT_EQ(FN_RtActive(s_), 0);
  EXPECT_EQ(FN_RtActiveWnd(s_), nullptr);
  EXPECT_EQ(FN_GetApplicationObInst(s_), nullptr);
  s_->windowState = &state_;

  auto* module = reinterpret_cast<kvp::HMODULE>(&app);
  // The real module goes in first; with none remembered, the null call would have nothing to
  // overwrite and the check would prove little.
  FN_RTCRPSetInstHandle(module);
  FN_RTCRPSetInstHandle(nullptr);
  EXPECT_EQ(kvvm::fn::rich_text_module(), module) << "a null module changes nothing";
}

}  // namespace
