#pragma once
// Test fixture of the exports over report windows: the library entry once
// per suite, a fresh window system per test, owner windows of a test class,
// and the reports of the instances a test completed destroyed after it.
#include <gtest/gtest.h>

#include <vector>

#include "engine/definition/compile_fixture.h"
#include "engine/instance/rpinstance.h"
#include "engine/definition/rplive.h"
#include "platform/user/testing/testing.h"
#include "platform/user/user.h"

class ReportWindowTest : public CompileTest {
 protected:
  static void SetUpTestSuite() { rpLibraryEntry(reinterpret_cast<void*>(0x1000), RP_MODULE_ATTACH); }
  static void TearDownTestSuite() { rpLibraryEntry(reinterpret_cast<void*>(0x1000), RP_MODULE_DETACH); }
  void SetUp() override {
    CompileTest::SetUp();
    kvp::testing::reset_all();
    rpSetDataStoreHWndBehavior(1);
  }
  void TearDown() override {
    DestroyReports();
    kvp::testing::reset_all();
    CompileTest::TearDown();
  }
  // The reports of the completed instances still alive, destroyed now; for a
  // test whose own tear-down must follow them.
  void DestroyReports() {
    for (RPInstance* r : made_)
      if (rpLiveContains(r) && r->report) r->report->Destroy();
    made_.clear();
  }
  // A new top-level window of the test class, to own report windows.
  kvp::HWND Parent() {
    kvp::testing::register_test_class(u"kvapiowner", kvp::testing::handler_proc);
    return kvp::usr::create_window(0, u"kvapiowner", u"", kvp::WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr, nullptr,
                                   nullptr, nullptr);
  }
  std::vector<RPInstance*> made_;  // completed: their reports are destroyed after the test
};
