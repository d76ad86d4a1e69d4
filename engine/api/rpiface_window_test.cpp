// The interface objects over report windows with their engine operations
// as shipped: the report control's own procedure under a host's subclass,
// a control object for the window that the rich-text control made, which
// keeps the host's option.
#include <gtest/gtest.h>

#include <string>

#include "engine/api/apiseams.h"
#include "engine/api/rptables.h"
#include "engine/api/window_fixture.h"
#include "engine/control/rpctrlwnd.h"
#include "engine/data/update/rprows.h"
#include "engine/definition/rpcompile.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/instance/rpctrlif.h"

namespace {

// A host's subclass of the report window that answers every private
// message itself.
kvp::LRESULT host_proc(kvp::HWND, std::uint32_t, kvp::WPARAM, kvp::LPARAM) { return -77; }

class InterfaceWindows : public ReportWindowTest {
 protected:
  void SetUp() override {
    ReportWindowTest::SetUp();
    rpApiResetSeams();
    semantic_ = CreateSemanticFunctions();
    external_ = CreateExternalFunctions();
    ASSERT_TRUE(semantic_ && external_);
  }
  void TearDown() override {
    semantic_->vtbl->Destroy(semantic_);
    external_->vtbl->Destroy(external_);
    ReportWindowTest::TearDown();
  }
  RPInstance* Report() {
    char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
    RPInstance* r = rpCompile(Def(u"table(column=(type=char(10) name=a dbname=\"a\"))\n").c_str(), error, nullptr, 0);
    EXPECT_NE(r, nullptr);
    made_.push_back(r);
    return r;
  }
  kvrp::IKV_RP_SemanticFunctions* semantic_ = nullptr;
  kvrp::IKV_RP_ExternalFunctions* external_ = nullptr;
};

TEST_F(InterfaceWindows, TheOriginalProcedureIsTheReportControlsOwn) {
  RPInstance* r = Report();
  auto window = static_cast<kvp::HWND>(rpCreateWindow(nullptr, u"", kvp::WS_CHILD, 0, 0, 300, 200, Parent(), 1,
                                                      nullptr, r));
  ASSERT_NE(window, nullptr);
  ASSERT_EQ(tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0), 1);
  ASSERT_EQ(tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0), 2);
  kvp::usr::set_window_long_ptr(window, kvp::GWLP_WNDPROC, reinterpret_cast<std::intptr_t>(&host_proc));
  ASSERT_EQ(kvp::usr::send_message(window, 1320, 0, 0), -77) << "the host's subclass answers the window";
  std::intptr_t result = -7;
  EXPECT_EQ(semantic_->vtbl->CallOriginalWindowProc(semantic_, r, 1320, 0, 0, &result), 1);
  EXPECT_EQ(result, 2) << "the report's row count, from the report's own procedure";
}

// Painting into a caller's context lays the report out for the rectangle's
// size while the control object paints, then gives the window its own size
// back; without a control object nothing is painted.
struct PaintSeen {
  kvp::HDC dc = nullptr;
  kvp::gdi::Rect rect{};
  std::int32_t width = 0, height = 0;
};
PaintSeen g_paint;
std::int32_t recording_painter(RPRowpane* report, kvp::HDC dc, const kvp::gdi::Rect* rect) {
  g_paint.dc = dc;
  if (rect) g_paint.rect = *rect;
  g_paint.width = report->instance->paintToWidth;
  g_paint.height = report->instance->paintToHeight;
  return 1;
}

TEST_F(InterfaceWindows, PaintingIntoAContextLaysTheReportOutForTheRectangle) {
  RPInstance* r = Report();
  auto window = static_cast<kvp::HWND>(rpCreateWindow(nullptr, u"", kvp::WS_CHILD, 0, 0, 100, 50, Parent(), 1,
                                                      nullptr, r));
  ASSERT_NE(window, nullptr);
  const RPWindowPainter previous = rpSetWindowPainter(&recording_painter);
  g_paint = PaintSeen{};
  auto* dc = reinterpret_cast<kvp::HDC>(std::intptr_t{0x1234});
  const std::int32_t rect[4] = {10, 20, 310, 220};
  EXPECT_EQ(external_->vtbl->PaintToDC(external_, r, dc, rect), 1);
  EXPECT_EQ(g_paint.dc, dc);
  EXPECT_EQ(g_paint.rect.left, 10);
  EXPECT_EQ(g_paint.rect.bottom, 220);
  EXPECT_EQ(g_paint.width, 300);
  EXPECT_EQ(g_paint.height, 200);
  EXPECT_EQ(r->paintToWidth, 0);
  EXPECT_EQ(r->paintToHeight, 0);
  g_paint = PaintSeen{};
  EXPECT_EQ(external_->vtbl->PaintToDC(external_, nullptr, dc, rect), 0);
  EXPECT_EQ(external_->vtbl->PaintToDC(external_, r, dc, nullptr), 0);
  EXPECT_EQ(g_paint.dc, nullptr);
  rpSetWindowPainter(previous);
}

TEST_F(InterfaceWindows, TheRichTextWindowGetsAControlObjectOfTheControlWindow) {
  RPInstance* r = Report();
  r->processing = RP_STYLE_RICHTEXT;
  kvp::HWND window = Parent();
  EXPECT_EQ(external_->vtbl->AttachRichTextWindow(external_, r, window), 1);
  ASSERT_NE(r->control, nullptr);
  EXPECT_EQ(r->window, window);
  // Bound to the window and the report.
  auto* control = static_cast<IRPRowpaneCtrl*>(r->control);
  EXPECT_EQ(static_cast<RPRowpaneCtrl*>(control)->window, window);
  EXPECT_EQ(static_cast<RPRowpaneCtrl*>(control)->report, r->report);
  // The host's option is the control object's to keep.
  EXPECT_EQ(external_->vtbl->SetCtrlOption(external_, r, 2), 1);
  EXPECT_EQ(static_cast<RPRowpaneCtrl*>(control)->childTrackMode, 2);
  if (!rpLiveContains(r)) {
    delete control;
    r->control = nullptr;
    r->window = nullptr;
    rpFree(r);
  }
}

}  // namespace
