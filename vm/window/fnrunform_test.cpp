// A host's form run: the window of the block's class becomes a sheet of the
// host's MDI client in the place of the host's window, which is restored
// first when it is maximised.
#include <gtest/gtest.h>

#include <string>

#include "platform/user/mdi/mdi.h"
#include "platform/user/menu/menu.h"
#include "platform/user/user.h"
#include "vm/objmgr/obarray.h"
#include "vm/window/fnactobj.h"
#include "vm/window/fnrunhost.h"
#include "vm/window/fnwnd_testing.h"
#include "vm/window/fnwndopen.h"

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

// What the menu builder was handed for the form's menu.
struct MenuAttached {
  int calls = 0;
  HWND host = nullptr;
  std::uintptr_t info = 0;
} g_attached;

TEST_F(RunForm, TheFormKeepsTheHostsWindowInformationAndItsMenuIsMadeForTheHost) {
  ASSERT_EQ(FN_WndOpenSheet(s_, &window_object(0), frame_, -1, 2), 1);
  HWND host = usr::get_window(client_, GW_CHILD);
  ASSERT_NE(host, nullptr);
  // The form's menu: a bar with one item, "File".
  fntest::Object bar, file;
  file.text(3, u"File").boolean(2, true).boolean(4, true);
  OB_NARRAY* items = ob_narray_create_dynamic(s_, nullptr, OB_NO_GROUP, 0x4000, sizeof(OT_DATA_NODE), OT_STORE_POINTER,
                                              0, 0, nullptr);
  *static_cast<OT_DATA_NODE*>(ob_narray_item(s_, items, 0, 1)) = OT_DATA_NODE{ot_word(&file), OT_STORE_POINTER, 0x4000};
  bar.text(3, u"").boolean(2, true).boolean(4, true).array(8, items);
  g_form->text(13, u"m_form").object(14, &bar);

  // The shipped menu builder behind a recording one.
  kvvm::fn::WndSeams recording = kvvm::fn::wnd_seams();
  recording.attach_menu = [](ob_this* s, HWND w, CTLDATA* r, const FN_WND_CREATE_BLOCK* creator, void** accel) {
    ++g_attached.calls;
    g_attached.host = creator ? creator->hostWindow : nullptr;
    g_attached.info = creator ? creator->menuInfo : 0;
    return kvvm::fn::default_wnd_seams().attach_menu(s, w, r, creator, accel);
  };
  const kvvm::fn::WndSeams* fixture = kvvm::fn::install_wnd_seams(&recording);
  g_attached = {};

  FN_FORM_RUN_BLOCK block{};
  block.hostWindow = host;
  block.frameWindow = frame_;
  block.mdiClient = client_;
  block.windowInfo = 0x1234;
  block.menuInfo = 0x5678;
  block.windowClass = u"w_form";
  ASSERT_EQ(FN_RunForm(s_, &block), 1);
  CTLDATA* r = FN_GetCtlDataFromObject(s_, g_form);
  ASSERT_NE(r, nullptr);
  own(r->hwnd);
  EXPECT_EQ(*kvvm::fn::win_field(r, FN_WINRUN_HOST_INFO), 0x1234u);
  EXPECT_EQ(g_attached.calls, 1);
  EXPECT_EQ(g_attached.host, host);
  EXPECT_EQ(g_attached.info, 0x5678u);
  HMENU shown = usr::get_menu(frame_);
  ASSERT_NE(shown, nullptr) << "the frame shows the form's menu";
  char16_t text[16] = {};
  usr::get_menu_string(shown, 0, text, 16, MF_BYPOSITION);
  EXPECT_EQ(std::u16string(text), u"File");

  // A form without a menu attaches none.
  usr::destroy_window(r->hwnd);
  g_form->text(13, u"").object(14, nullptr);
  g_attached = {};
  block.windowInfo = 7;
  ASSERT_EQ(FN_RunForm(s_, &block), 1);
  r = FN_GetCtlDataFromObject(s_, g_form);
  ASSERT_NE(r, nullptr);
  own(r->hwnd);
  EXPECT_EQ(g_attached.calls, 0);
  EXPECT_EQ(*kvvm::fn::win_field(r, FN_WINRUN_HOST_INFO), 7u);

  // Without an MDI client nothing is made.
  block.mdiClient = nullptr;
  EXPECT_EQ(FN_RunForm(s_, &block), 0);
  kvvm::fn::install_wnd_seams(fixture);
  ob_narray_free(s_, items);
}

}  // namespace
