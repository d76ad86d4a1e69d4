// The interface objects over report windows with their engine operations
// as shipped: the report control's own procedure under a host's subclass,
// a control object for the window that the rich-text control made, which
// keeps the host's option.
#include <gtest/gtest.h>

#include <string>

#include "engine/api/apiseams.h"
#include "engine/api/rpinterfaces.h"
#include "engine/api/window_fixture.h"
#include "engine/control/rpctrlwnd.h"
#include "engine/data/rpdatatable.h"
#include "engine/data/update/rprows.h"
#include "engine/definition/rpcompile.h"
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
