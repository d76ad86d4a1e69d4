// A host's form run: the window of the block's class becomes a sheet of the
// host's MDI client in the place of the host's window, which is restored
// first when it is maximised.
#include <gtest/gtest.h>

#include "platform/user/mdi/mdi.h"
#include "platform/user/user.h"
#include "vm/window/fnactobj.h"
#include "vm/window/fnrunhost.h"
#include "vm/window/fnwnd_testing.h"

namespace {

using namespace kvp;

fntest::Object* g_form = nullptr;

class RunForm : public fntest::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    ASSERT_EQ(FN_WndOpen(s_, &window_object(5, {fntest::ControlSpec{FN_CLASS_MDICLIENT, 0, 0, 0, {}}}), nullptr), 1);
    frame_ = opened.front();
    client_ = usr::get_dlg_item(frame_, FN_MDI_CLIENT_ID);
    ASSERT_NE(client_, nullptr);
    usr::set_window_pos(frame_, nullptr, 0, 0, 600, 500, SWP_NOZORDER);
    usr::set_window_pos(client_, nullptr, 0, 0, 580, 400, SWP_NOZORDER);
    g_form = &window_object(0);
    host_ = kvvm::fn::default_host_seams();
    host_.create_object = [](ob_this*, const char16_t*) -> OB_OBJECT* { return g_form; };
    kvvm::fn::install_host_seams(&host_);
  }
  void TearDown() override {
    kvvm::fn::install_host_seams(nullptr);
    g_form = nullptr;
    WindowTest::TearDown();
  }
  // The client-relative rectangle of a sheet.
  gdi::Rect place(HWND w) {
    gdi::Rect rc{};
    usr::get_window_rect(w, &rc);
    gdi::Point p{rc.left, rc.top};
    usr::screen_to_client(client_, &p);
    return gdi::Rect{p.x, p.y, p.x + rc.right - rc.left, p.y + rc.bottom - rc.top};
  }

  HWND frame_ = nullptr, client_ = nullptr;
  kvvm::fn::HostSeams host_{};
};

TEST_F(RunForm, AMaximisedHostIsRestoredAndTheFormTakesItsRestoredPlace) {
  ASSERT_EQ(FN_WndOpenSheet(s_, &window_object(0), frame_, -1, 2), 1);
  HWND host = usr::get_window(client_, GW_CHILD);
  ASSERT_NE(host, nullptr);
  usr::set_window_pos(host, nullptr, 20, 30, 150, 100, SWP_NOZORDER);
  const gdi::Rect restored = place(host);
  usr::send_message(client_, WM_MDIMAXIMIZE, reinterpret_cast<WPARAM>(host), 0);
  ASSERT_TRUE(usr::is_zoomed(host));

  FN_FORM_RUN_BLOCK block{};
  block.hostWindow = host;
  block.frameWindow = frame_;
  block.mdiClient = client_;
  block.windowClass = u"w_form";
  ASSERT_EQ(FN_RunForm(s_, &block), 1);
  EXPECT_FALSE(usr::is_zoomed(host)) << "restored first";
  CTLDATA* r = FN_GetCtlDataFromObject(s_, g_form);
  ASSERT_NE(r, nullptr);
  HWND form = r->hwnd;
  EXPECT_NE(form, host);
  EXPECT_EQ(usr::get_parent(form), client_) << "a sheet of the host's client";
  const gdi::Rect got = place(form);
  EXPECT_EQ(got.left, restored.left);
  EXPECT_EQ(got.top, restored.top);
  EXPECT_EQ(got.right - got.left, restored.right - restored.left);
  EXPECT_EQ(got.bottom - got.top, restored.bottom - restored.top);
  EXPECT_EQ(state_.hostForm, host);
  EXPECT_EQ(state_.mdiClient, client_);
  own(form);

  block.windowClass = nullptr;
  EXPECT_EQ(FN_RunForm(s_, &block), 0) << "no window class";
}

}  // namespace
