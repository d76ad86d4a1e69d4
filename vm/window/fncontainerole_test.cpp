// The OLE custom control's window procedure over a real site around the
// registered test drawing: the focus, the drag, the container's requests
// and the keys the control takes reach the site.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "base/render/ctldata.h"
#include "base/services/testing/txn_server.h"
#include "platform/file/scratch_drive.h"
#include "platform/ole/olelink.h"
#include "platform/ole/oleobject.h"
#include "platform/ole/testing/testdrawing.h"
#include "platform/registry/registry.h"
#include "platform/user/controls/controls.h"
#include "platform/user/input.h"
#include "platform/user/user.h"
#include "vm/objmgr/objapi.h"
#include "vm/ole/kvroiapp.h"
#include "vm/ole/site/kvroisite.h"
#include "vm/ole/site/testing/fake_container.h"
#include "vm/sysfunc/fnexport.h"
#include "vm/window/fn_testing.h"
#include "vm/window/fnblocks.h"
#include "vm/window/fnctlwnd.h"
#include "vm/window/fnfield.h"
#include "vm/window/fnfldupd.h"
#include "vm/window/fnkeys.h"
#include "vm/window/fnowner.h"
#include "vm/window/fnrun.h"
#include "vm/window/fnrunhost.h"

namespace {

using namespace kvp;
using kvp::testing::test_drawing_log;
using kvvm::ole::testing::FakeContainer;

std::vector<std::uint32_t> g_parentKeys;
LRESULT doc_proc(HWND w, std::uint32_t m, WPARAM wp, LPARAM lp) {
  if (m == WM_KEYDOWN) g_parentKeys.push_back(static_cast<std::uint32_t>(wp));
  return usr::def_window_proc(w, m, wp, lp);
}

constexpr std::uint32_t kDragAuto = 12;

// A custom control of a script window: its record, its run block holding
// the site of the test drawing, a session with the window layer's state.
struct Control {
  Control(HWND doc, HWND window) : container(doc, window) {
    session.windowState = &task;
    record.classId = FN_CLASS_OLECUSTOMCONTROL;
    record.kind = 1;
    record.hwnd = window;
    record.task = &session;
    record.object = &object;
    record.runData = &run;
    record.createData = &create;
    usr::set_prop(window, u"CTLDATA", &record);
    KVROI_ControlCreateInfo info{};
    info.clientSite = &container;
    EXPECT_EQ(KVROI_ControlCreate(&info, &site), 0u);
    KVROI_InsertClassInfo request{};
    const std::u16string name = kvp::testing::kTestDrawingProgId;
    std::copy(name.begin(), name.end(), request.className);
    EXPECT_EQ(KVROI_ControlInsertClass(site, &request), 0u);
    run.field[FN_OLERUN_SITE] = reinterpret_cast<std::uintptr_t>(site);
  }
  ~Control() {
    usr::remove_prop(record.hwnd, u"CTLDATA");
    record.createData = record.runData = nullptr;
    if (site) KVROI_ControlDestroy(site);
  }
  std::size_t told(const std::string& what) const {
    std::size_t n = 0;
    for (const auto& t : container.told) n += t == what;
    return n;
  }
  ob_this session{};
  FnTaskState task{};
  FakeContainer container;
  CTLDATA record{};
  FN_OLE_RUN run{};
  FN_OLE_CREATE create{};
  fntest::Object object;
  KVROICONTROL* site = nullptr;
};

class OleCustomControl : public ::testing::Test {
 protected:
  void SetUp() override {
    drive_.use_for_registry();
    test_drawing_log() = {};
    g_parentKeys.clear();
  }
  void TearDown() override { reg::set_registry_folder(u""); }
  // Runs the body on a thread of its own (the layer starts its apartment)
  // with a document window and a control window inside it.
  void run(const std::function<void(Control&)>& body) {
    std::thread t([&] {
      ASSERT_EQ(KVROI_Init(), 0u);
      kvp::testing::register_test_drawing();
      static const bool registered = [] {
        usr::WindowClass wc{};
        wc.proc = doc_proc;
        wc.className = u"FnOleTestWindow";
        return usr::register_class(wc) != 0;
      }();
      EXPECT_TRUE(registered);
      HWND doc = usr::create_window(0, u"FnOleTestWindow", u"doc", WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr,
                                    nullptr, nullptr);
      HWND window = usr::create_window(0, u"FnOleTestWindow", u"", WS_CHILD | WS_VISIBLE, 10, 10, 96, 48, doc, nullptr,
                                       nullptr, nullptr);
      {
        Control control(doc, window);
        body(control);
      }
      usr::destroy_window(doc);
      kvp::testing::revoke_test_drawing();
      KVROI_Term();
    });
    t.join();
  }
  kvp::testing::ScratchDrive drive_;
};

TEST_F(OleCustomControl, TheFocusUIActivatesItOnceWhenItsSiteAllowsIt) {
  run([](Control& c) {
    std::int32_t ok = 0;
    ASSERT_EQ(KVROI_ControlGetOKToSetFocus(c.site, &ok), 0u);
    ASSERT_EQ(ok, 1);
    FN_OleControlWnd(c.record.hwnd, WM_SETFOCUS, 0, 0);
    EXPECT_EQ(c.told("OnUIActivate"), 1u);
  });
  // An object that acts like a label never takes it.
  test_drawing_log().extraMisc = OLEMISC_ACTSLIKELABEL;
  run([](Control& c) {
    FN_OleControlWnd(c.record.hwnd, WM_SETFOCUS, 0, 0);
    EXPECT_EQ(c.told("OnUIActivate"), 0u);
  });
}

// Enter and Escape go to the window (its default and cancel buttons) unless
// the control takes them itself.
TEST_F(OleCustomControl, EnterAndEscapeTakenByTheControlPressNoButton) {
  test_drawing_log().control = true;
  struct Case {
    std::uint32_t flags;
    std::vector<std::uint32_t> toWindow;  // what reached the window of Enter, then Escape
  };
  const std::uint32_t enter = static_cast<std::uint32_t>(VK_RETURN), escape = static_cast<std::uint32_t>(VK_ESCAPE);
  const Case cases[] = {{0, {enter, escape}}, {CTRLINFO_EATS_RETURN, {escape}}, {CTRLINFO_EATS_ESCAPE, {enter}}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.flags);
    test_drawing_log().controlFlags = k.flags;
    g_parentKeys.clear();
    run([](Control& c) {
      c.site->m_isOCX = 1;
      FN_CtlNavigateKey(c.record.hwnd, WM_KEYDOWN, VK_RETURN, 0);
      FN_CtlNavigateKey(c.record.hwnd, WM_KEYDOWN, VK_ESCAPE, 0);
    });
    EXPECT_EQ(g_parentKeys, k.toWindow);
  }
}

TEST_F(OleCustomControl, APressWithDragautoStartsTheSitesDrag) {
  run([](Control& c) {
    int asked = 0;
    ole::set_drag_responder([&](std::uint32_t) {
      ++asked;
      return ole::DragAnswer{};
    });
    FN_OleControlWnd(c.record.hwnd, WM_LBUTTONDOWN, 0, 0);
    EXPECT_EQ(asked, 0) << "dragauto off";
    c.object.boolean(kDragAuto, true);
    FN_OleControlWnd(c.record.hwnd, WM_LBUTTONDOWN, 0, 0);
    EXPECT_EQ(asked, 1);
    ole::set_drag_responder(nullptr);
  });
}

// The close of an ActiveX document takes its object out of in-place
// activity; a control shown otherwise keeps it.
TEST_F(OleCustomControl, TheCloseOfAnActiveXDocumentDeactivatesItsObject) {
  run([](Control& c) {
    const std::uint32_t close = usr::register_window_message(u"OCM_ActiveXDocClose");
    for (const std::int32_t display : {0, 2}) {
      ASSERT_EQ(KVROI_ControlUIActivate(c.site), 0u);
      c.container.told.clear();
      c.create.displayType = display;
      FN_OleControlWnd(c.record.hwnd, close, 0, 0);
      EXPECT_EQ(c.told("OnInPlaceDeactivate"), display == 2 ? 1u : 0u) << display;
    }
  });
}

// Requests 6 to 9 tell the container what the site tells it with the same
// code: a data change, a view change, a save and a new name.
TEST_F(OleCustomControl, TheSitesRequestsRunTheContainersOperationOfTheirCode) {
  run([](Control& c) {
    c.container.told.clear();
    for (LPARAM code = 5; code <= 10; ++code) FN_OleControlWnd(c.record.hwnd, 0x501, 0, code);
    EXPECT_EQ(c.container.told,
              (std::vector<std::string>{"OnNotify 6", "OnViewChange 7", "OnSave 8", "OnRename 9"}));
  });
}

// What the window layer and its exports ask of a custom control's site by
// default: a size change sets its resize flag (a move alone does not), the
// outside modules get its object's interface, and a host's stop takes it
// out of in-place activity.
TEST_F(OleCustomControl, TheWindowLayersDefaultsReachTheSite) {
  run([](Control& c) {
    c.object.longint(6, 10).longint(7, 10).longint(8, 200).longint(9, 100);
    FN_FieldUpdateGeometry(&c.session, &c.record, 6);
    EXPECT_EQ(c.site->m_resizeFlag, 1);
    c.site->m_resizeFlag = 0;
    c.object.longint(6, 40);
    FN_FieldUpdateGeometry(&c.session, &c.record, 6);
    EXPECT_EQ(c.site->m_resizeFlag, 0);

    void* unknown = nullptr;
    EXPECT_EQ(FNX_ObjectIUnknown(c.record.hwnd, &unknown), 1);
    ASSERT_NE(unknown, nullptr);
    void* same = nullptr;
    EXPECT_EQ(static_cast<IUnknown*>(unknown)->QueryInterface(IID_IUnknown, &same), S_OK);
    EXPECT_NE(same, nullptr);
    if (same) static_cast<IUnknown*>(same)->Release();
    static_cast<IUnknown*>(unknown)->Release();
    c.record.classId = FN_CLASS_COMMANDBUTTON;
    EXPECT_EQ(FNX_ObjectIUnknown(c.record.hwnd, &unknown), -1);
    c.record.classId = FN_CLASS_OLECUSTOMCONTROL;

    ASSERT_EQ(KVROI_ControlUIActivate(c.site), 0u);
    c.task.inPlaceControl = c.record.hwnd;
    c.container.told.clear();
    kvvm::fn::host_seams().inplace_deactivate(&c.session, usr::get_parent(c.record.hwnd));
    EXPECT_EQ(c.told("OnInPlaceDeactivate"), 1u);
    EXPECT_EQ(c.task.inPlaceControl, nullptr);
  });
}


// A host's runtime asks the OLE layer whether the process runs under a
// transaction server.
TEST(OleHostRuntime, TheServerContextIsTheOleLayersAnswer) {
  EXPECT_FALSE(kvvm::fn::default_host_seams().server_context());
  kvshared::testing::TxnServerOfKind server(KV_SERVER_COMPLUS);  // the platform's transaction server
  KV_SetContextService(1, &server);
  EXPECT_TRUE(kvvm::fn::default_host_seams().server_context());
  KV_SetContextService(1, nullptr);
}

// A notification from the object's own child (here a button's click) that
// reaches the control's window goes back to the object's in-place window as
// the message plus 0x2000, with its parameters; other messages stay.
std::vector<std::tuple<std::uint32_t, WPARAM, LPARAM>> g_inPlace;
LRESULT in_place_proc(HWND w, std::uint32_t m, WPARAM wp, LPARAM lp) {
  if (m >= 0x2000) g_inPlace.emplace_back(m, wp, lp);
  return usr::def_window_proc(w, m, wp, lp);
}

TEST_F(OleCustomControl, ItsChildrensNotificationsAreReflectedToTheInPlaceWindow) {
  run([](Control& c) {
    g_inPlace.clear();
    const WPARAM click = make_wparam(7, BN_CLICKED);
    FN_OleControlWnd(c.record.hwnd, WM_COMMAND, click, 0);  // no in-place window yet: nothing to reach
    ASSERT_EQ(KVROI_ControlUIActivate(c.site), 0u);
    HWND inPlace = nullptr;
    ASSERT_EQ(c.site->GetControlWindow(&inPlace), 0);
    usr::set_window_long_ptr(inPlace, GWL_WNDPROC, reinterpret_cast<std::intptr_t>(&in_place_proc));
    const LPARAM from = reinterpret_cast<LPARAM>(inPlace);
    FN_OleControlWnd(c.record.hwnd, WM_COMMAND, click, from);
    FN_OleControlWnd(c.record.hwnd, WM_CTLCOLORBTN, 3, from);
    FN_OleControlWnd(c.record.hwnd, WM_NULL, 4, from);  // not a notification
    using Seen = std::tuple<std::uint32_t, WPARAM, LPARAM>;
    EXPECT_EQ(g_inPlace, (std::vector<Seen>{{0x2111, click, from}, {WM_CTLCOLORBTN + 0x2000, 3, from}}));
  });
}

}  // namespace
