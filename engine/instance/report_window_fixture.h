/*
 * Opens compiled reports as child windows of a recording owner, so that tests can drive scrolling,
 * layout and painting and check what comes out. The services are global and are installed once per
 * suite; SetUp then resets the window system and makes a new owner for each test. Open compiles
 * the text, creates the control, fills in rows and runs the layout, in that order. Notifications
 * reach the owner as WM_COMMAND and are kept in codes, slot0 and slot1.
 */
#pragma once
// Test fixture: report control windows of compiled definitions in an owner
// window that records the notifications, with the paint service, the page
// layout and the scroller installed; rows laid out and the bars set.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "engine/control/rpctrlwnd.h"
#include "engine/control/rpgridlines.h"
#include "engine/control/rppagelayout.h"
#include "engine/control/rppaint.h"
#include "engine/data/update/rprows.h"
#include "engine/definition/compile_fixture.h"
#include "engine/definition/rplive.h"
#include "engine/definition/rpservices.h"
#include "engine/expr/util/rplayout.h"
#include "engine/instance/rpengineservices.h"
#include "engine/instance/rpinstance.h"
#include "engine/instance/rpscroller.h"
#include "platform/gdi/snapshot.h"
#include "platform/user/paint.h"
#include "platform/user/testing/testing.h"
#include "platform/user/user.h"

namespace window_fixture {

namespace usr = kvp::usr;
namespace gdi = kvp::gdi;
using gdi::Rect;
using kvp::HWND;

// The digits and the minus sign are ASCII, so widening unit by unit is enough.
inline std::u16string Num(std::int64_t n) {
  const std::string s = std::to_string(n);
  return std::u16string(s.begin(), s.end());
}

// What the scroller invalidated, in order (none: the whole control).
class RecordingPainter : public RPScrollPainter {
 public:
  // The painter installs itself for its own lifetime and puts the previous one back, so nested
  // recorders must end in reverse order.
  RecordingPainter() : previous_(rpSetScrollPainter(this)) {}
  ~RecordingPainter() override { rpSetScrollPainter(previous_); }
  void Invalidate(RPInstance* r, const Rect* rect, bool erase) override {
    // The rectangle is copied, so the entry outlives the caller's; the call is then passed on to
    // the base painter.
    rects.push_back(rect ? std::optional<Rect>(*rect) : std::nullopt);
    RPScrollPainter::Invalidate(r, rect, erase);
  }
  std::vector<std::optional<Rect>> rects;

 private:
  RPScrollPainter* previous_;
};

class ReportWindowTest : public CompileTest {
 protected:
  static void SetUpTestSuite() {
    rpLibraryEntry(reinterpret_cast<void*>(0x1000), RP_MODULE_ATTACH);
    rpInstallPaintService();
    rpInstallScroller();
    rpInstallLayout();
    rpInstallGridLines();
    rpInstallLiveServices();
  }
  static void TearDownTestSuite() {
    // The hooks are cleared before the library detaches, so nothing installed here is left for the
    // next suite.
    rpSetWindowPainter(nullptr);
    rpSetGridPainter(nullptr);
    rpSetEngineServices(nullptr);
    rpSetLayoutRunner(nullptr);
    rpObjectHooks().createService = nullptr;
    rpLibraryEntry(reinterpret_cast<void*>(0x1000), RP_MODULE_DETACH);
  }
  void SetUp() override {
    CompileTest::SetUp();
    kvp::testing::reset_all();
    kvp::testing::register_test_class(u"kvscrollowner", kvp::testing::handler_proc);
    parent_ = usr::create_window(0, u"kvscrollowner", u"", kvp::WS_OVERLAPPEDWINDOW | kvp::WS_VISIBLE, 0, 0, 600, 500, nullptr, nullptr,
                                 nullptr, nullptr);
    // The handler captures the fixture, so TearDown has to destroy the window and reset the
    // handlers while the fixture still exists.
    kvp::testing::set_window_handler(parent_, [this](HWND, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM)
                                                  -> std::optional<kvp::LRESULT> {
      if (m != kvp::WM_COMMAND) return std::nullopt;
      // The notification code is the high word: a wParam of 0x08000001 is code 2048 from control
      // 1, the id that Open gives.
      const auto code = static_cast<std::int32_t>((wp >> 16) & 0xFFFF);
      codes.push_back(code);
      // During a test's first Open instance_ is still null, so those notifications enter codes
      // only; the same index in codes and slot0 need not mean the same notification.
      if (instance_) slot0.push_back(instance_->notifyArgs[0]);
      if (instance_) slot1.push_back(instance_->notifyArgs[1]);
      return 0;
    });
  }
  void TearDown() override {
    // A test may have destroyed the owner itself.
    if (parent_ && usr::is_window(parent_)) usr::destroy_window(parent_);
    kvp::testing::reset_all();
    CompileTest::TearDown();
  }
  // A control window of the report with rows, laid out, its bars set.
  RPInstance* Open(const std::u16string& text, int rows, std::uint32_t style = kvp::WS_VSCROLL | kvp::WS_HSCROLL,
                   int width = 200, int height = 300) {
    char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
    RPInstance* r = rpCompile(text.c_str(), error, nullptr, 0);
    EXPECT_NE(r, nullptr) << Ascii(error);
    if (!r) return nullptr;
    window_ = static_cast<HWND>(rpCreateWindow(nullptr, u"", kvp::WS_CHILD | kvp::WS_VISIBLE | style, 0, 0, width,
                                               height, parent_, 1, nullptr, r));
    EXPECT_NE(window_, nullptr);
    for (int i = 0; i < rows; ++i) {
      // Each insert must append: it answers the new row's number from 1, while the setters below
      // take the row from 0.
      EXPECT_EQ(tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0), i + 1);
      tblSetItemString(r, i, 1, (u"row " + Num(i + 1)).c_str());
      tblSetItemString(r, i, 2, u"b");
    }
    Relayout(r);
    instance_ = r;
    return r;
  }
  // Also for use after a test has changed rows or sizes; the bars are set last, after layout and
  // visible rows.
  void Relayout(RPInstance* r) {
    rpRunLayout(r->report, 0, 1);
    rpUpdateVisibleRows(r);
    r->report->UpdateScrollBars();
  }
  // Null when the installed service is not an RPScroller.
  RPScroller* Scroller(RPInstance* r) { return dynamic_cast<RPScroller*>(rpScrollerService(r->report)); }
  // The report's pixels as the window shows them after its pending paint.
  gdi::Pixels Shown(bool update = true) {
    // With update false the snapshot is taken without first forcing the paint.
    if (update) usr::update_window(window_);
    // One file per process: ctest runs the tests of this fixture side by side.
    const std::string path = ::testing::TempDir() + "scroll_shown_" + std::to_string(::getpid()) + ".png";
    EXPECT_TRUE(gdi::snapshot_window_png(window_, path));
    gdi::Pixels p;
    EXPECT_TRUE(gdi::load_png(path, &p));
    std::remove(path.c_str());
    return p;
  }

  HWND parent_ = nullptr;
  HWND window_ = nullptr;
  RPInstance* instance_ = nullptr;
  std::vector<std::int32_t> codes;
  std::vector<std::intptr_t> slot0, slot1;
};

}  // namespace window_fixture
