// Opening script windows: the parent by window type, the foreground and the
// start's show command, dialog ids, cancel and default buttons and the tab
// chain; response windows and their loops; MDI sheets by arrange mode;
// closing. Control creation is a recording stand-in (fnwnd_testing.h).
#include "vm/window/fnctlseams.h"
#include "vm/window/fnctlwnd.h"
#include "vm/window/fnwndopen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/windowdc.h"
#include "platform/user/controls/controls.h"
#include "platform/user/scroll.h"
#include "platform/user/input.h"
#include "platform/user/timer.h"
#include "vm/window/fnactobj.h"
#include "vm/window/fncreate.h"
#include "vm/window/fndrag.h"
#include "vm/window/fndropgrid.h"
#include "vm/window/fnevtseams.h"
#include "vm/window/fntoken.h"
#include "vm/window/fnrun.h"
#include "vm/window/fnseams.h"
#include "vm/window/fnwnd_testing.h"
#include "base/containers/shlist.h"
#include "base/render/menu/menurenderer.h"
#include "vm/toolbars/tbdock.h"
#include "vm/toolbars/tbfrommenu.h"
#include "vm/toolbars/tbmanager.h"

namespace {

using namespace kvp;

// The events a test's dispatch hears of.
std::vector<std::string>* g_events = nullptr;

class Opening : public fntest::WindowTest {
 protected:
  HWND open(fntest::Object& o, std::int32_t* result = nullptr) {
    const std::size_t before = opened.size();
    const std::int32_t r = FN_WndOpen(s_, &o, nullptr);
    if (result) *result = r;
    return opened.size() > before ? opened.back() : nullptr;
  }
  std::uintptr_t field(HWND w, std::uint32_t f) { return *kvvm::fn::win_field(FN_GetCtlData(w), f); }
};

TEST_F(Opening, TheParentFollowsTheWindowTypeAndAChildNeedsAFrameOrHelper) {
  HWND frame = make(u"KVTESTCTL", nullptr, 0, 0);
  attach(FN_CLASS_WINDOW, &plain_object(), frame, nullptr, 0);  // a runtime window of the task
  HWND stranger = make(u"KVTESTCTL", nullptr, 0, 0);         // a window the task does not list
  HWND helper = make(u"KVTESTCTL", nullptr, 0, 0);
  HWND active = usr::get_active_window();
  enum Parent { kNone, kFrame, kHelper, kActive };
  const struct {
    std::int16_t type;
    HWND frameWindow, helperWindow;
    Parent expected;  // kNone with result -1 for a child: nothing created
    std::int32_t result;
  } cases[] = {
      {1, frame, helper, kFrame, 1},        {1, nullptr, helper, kHelper, 1}, {1, stranger, helper, kHelper, 1},
      {1, nullptr, nullptr, kNone, -1},     {1, stranger, nullptr, kNone, -1},
      {2, frame, helper, kFrame, 1},        {2, nullptr, helper, kHelper, 1}, {2, nullptr, nullptr, kActive, 1},
      {0, frame, helper, kHelper, 1},       {0, frame, nullptr, kNone, 1},    {4, frame, helper, kHelper, 1},
      {5, frame, nullptr, kNone, 1},
  };
  for (const auto& c : cases) {
    state_.frameWindow = c.frameWindow;
    state_.helperWindow = c.helperWindow;
    created.clear();
    fntest::Object& o = window_object(c.type);
    std::int32_t result = 0;
    HWND w = open(o, &result);
    EXPECT_EQ(result, c.result) << c.type;
    if (c.result < 0) {
      EXPECT_TRUE(created.empty()) << c.type;
      continue;
    }
    ASSERT_EQ(created.size(), 1u) << c.type;
    const HWND want[] = {nullptr, frame, helper, active};
    EXPECT_EQ(created[0], want[c.expected]) << "type " << c.type;
    ASSERT_NE(w, nullptr);
    const std::int32_t kind = c.type == 4 || c.type == 5 ? static_cast<std::int32_t>(FN_KIND_FRAME) : c.type;
    EXPECT_EQ(FN_WndKind(FN_GetCtlData(w)), kind) << c.type;
    // Every kind but a child becomes the frame window.
    EXPECT_EQ(state_.frameWindow == w, c.type != 1) << c.type;
    usr::destroy_window(w);
    EXPECT_EQ(FN_GetCtlData(w), nullptr);
  }
}

TEST_F(Opening, OnlyTheThreadsFirstVisibleWindowIsBroughtToTheForeground) {
  fntest::Object& hidden = window_object(0);
  hidden.boolean(2, false);
  open(hidden);  // not shown: takes nothing
  EXPECT_EQ(usr::get_foreground_window(), nullptr);
  HWND first = open(window_object(0));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(usr::get_foreground_window(), first);
  HWND other = make(u"KVTESTCTL", nullptr, 0, 0);
  usr::show_window(other, SW_SHOW);
  usr::set_foreground_window(other);
  // A later window shown minimised activates nothing, so it shows whether
  // it was brought forward: it was not.
  fntest::Object& later = window_object(0);
  later.integer(23, 1);
  HWND second = open(later);
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(usr::is_iconic(second));
  EXPECT_EQ(usr::get_foreground_window(), other);
}

TEST_F(Opening, TheStartsShowCommandIsTheFirstWindowsOnly) {
  state_.showCommand = SW_SHOWMINIMIZED;
  HWND first = open(window_object(0));
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(usr::is_iconic(first));
  HWND second = open(window_object(0));
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(usr::is_window_visible(second));
  EXPECT_FALSE(usr::is_iconic(second));
  // Without a start command windowstate decides: 2 maximises.
  fntest::Object& big = window_object(0);
  big.integer(23, 2);
  EXPECT_TRUE(usr::is_zoomed(open(big)));
}

TEST_F(Opening, DialogIdsCancelAndDefaultButtonsAndTheTabChainRing) {
  using fntest::ControlSpec;
  fntest::Object& o = window_object(0, {
      ControlSpec{FN_CLASS_COMMANDBUTTON, 3, 1, 0},
      ControlSpec{FN_CLASS_COMMANDBUTTON, 1, 1, 1},
      ControlSpec{FN_CLASS_STATICTEXT, 2},
      ControlSpec{FN_CLASS_LINE, 9},
      ControlSpec{FN_CLASS_COMMANDBUTTON, 4, 0, 1},
      ControlSpec{FN_CLASS_TAB, 5, 0, 0, {ControlSpec{FN_CLASS_STATICTEXT, 2}, ControlSpec{FN_CLASS_STATICTEXT, 1}}},
  });
  HWND w = open(o);
  ASSERT_NE(w, nullptr);
  std::vector<CTLDATA*> c;
  for (CTLDATA* r = FN_GetCtlData(w)->firstChild; r; r = r->nextSibling) c.push_back(r);
  ASSERT_EQ(c.size(), 6u);
  CTLDATA* tabA = c[5]->firstChild;
  CTLDATA* tabB = tabA->nextSibling;
  // Ids in creation order from 1000; the line has no window of its own.
  EXPECT_EQ(usr::get_dlg_ctrl_id(c[0]->hwnd), 1000);
  EXPECT_EQ(usr::get_dlg_ctrl_id(c[1]->hwnd), 1001);
  EXPECT_EQ(usr::get_dlg_ctrl_id(c[2]->hwnd), 1002);
  EXPECT_EQ(c[3]->hwnd, w);
  EXPECT_EQ(usr::get_dlg_ctrl_id(c[4]->hwnd), 1003);
  EXPECT_EQ(usr::get_dlg_ctrl_id(tabA->hwnd), 1004);
  EXPECT_EQ(usr::get_dlg_ctrl_id(tabB->hwnd), 1005);
  EXPECT_EQ(usr::get_dlg_ctrl_id(c[5]->hwnd), 1006);
  // The first cancel button wins; the later one loses cancel.
  EXPECT_EQ(field(w, FN_WINRUN_CANCEL), reinterpret_cast<std::uintptr_t>(c[0]->hwnd));
  EXPECT_EQ(static_cast<FN_BUTTON_CREATE*>(c[1]->createData)->cancel, 0);
  EXPECT_EQ(static_cast<fntest::Object*>(c[1]->object)->int_at(25), 0);
  EXPECT_EQ(static_cast<fntest::Object*>(c[0]->object)->int_at(25), 1);
  // The first default button wins; the later one loses the default style.
  EXPECT_EQ(field(w, FN_WINRUN_DEFAULT), reinterpret_cast<std::uintptr_t>(c[1]->hwnd));
  EXPECT_EQ(usr::get_window_long(c[4]->hwnd, GWL_STYLE) & 0xF, 0);
  // The ring by tab order, through the tab's own controls, wrapping.
  const std::vector<CTLDATA*> ring = {c[1], c[2], c[0], c[4], c[5], tabB, tabA};
  for (std::size_t i = 0; i < ring.size(); ++i) {
    EXPECT_EQ(ring[i]->hwndTabNext, ring[(i + 1) % ring.size()]->hwnd) << i;
    EXPECT_EQ(ring[(i + 1) % ring.size()]->hwndTabPrev, ring[i]->hwnd) << i;
  }
  EXPECT_EQ(field(w, FN_WINRUN_FIRST_CONTROL), reinterpret_cast<std::uintptr_t>(c[1]->hwnd));
  EXPECT_EQ(field(w, FN_WINRUN_FOCUS), reinterpret_cast<std::uintptr_t>(c[1]->hwnd));
  // A window without controls is its own first control.
  HWND bare = open(window_object(0));
  EXPECT_EQ(field(bare, FN_WINRUN_FIRST_CONTROL), reinterpret_cast<std::uintptr_t>(bare));
}

TEST_F(Opening, DialogIdsPassIdsInUseAndTheClientsAndWrapAtTheTop) {
  HWND parent = make(u"KVTESTCTL", nullptr, 0, 0);
  for (std::int32_t id : {1000, 1001, 1999, 65534}) make(u"KVTESTCTL", parent, 0, 0, id);
  const struct {
    std::int32_t next, id, after;
  } cases[] = {{1000, 1002, 1003}, {1999, 2001, 2002}, {65534, 65535, 1000}, {65535, 65535, 1000}};
  for (const auto& c : cases) {
    std::int32_t next = c.next;
    EXPECT_EQ(FN_WndNextDialogId(parent, &next), c.id) << c.next;
    EXPECT_EQ(next, c.after) << c.next;
  }
  make(u"KVTESTCTL", parent, 0, 0, 65535);
  std::int32_t next = 65534;
  EXPECT_EQ(FN_WndNextDialogId(parent, &next), 1002);  // past the top onto the first free id
}

// ---- Response windows ----------------------------------------------------------------------------

// Messages to the opener window: open a response window, check the windows
// inside its loop, close them.
constexpr std::uint32_t kOpen = WM_USER + 1, kInside = WM_USER + 2;
class Response : public Opening {
 protected:
  void SetUp() override {
    Opening::SetUp();
    register_class(u"KVTESTOPENER", opener_proc);
    opener_ = make(u"KVTESTOPENER", nullptr, 0, 0);
    usr::set_timer(opener_, 1, 5000, nullptr);  // a loop that never ends shows as a timeout
  }
  static LRESULT opener_proc(HWND w, std::uint32_t m, WPARAM wp, LPARAM lp) {
    auto* t = static_cast<Response*>(current());
    if (m == WM_TIMER) {
      t->log.push_back("timeout");
      usr::post_quit_message(0);
      return 0;
    }
    if (m == kOpen) {
      t->response_ = nullptr;
      const std::int32_t r = FN_WndOpen(t->s_, t->responseObject_, nullptr);
      t->log.push_back("returned " + std::to_string(r) + " depth " + std::to_string(t->state_.loopDepth) +
                       " responses " + std::to_string(t->state_.responseCount));
      if (t->afterOpen) t->afterOpen();
      return 0;
    }
    if (m == kInside && t->inside) {
      t->inside();
      return 0;
    }
    return usr::def_window_proc(w, m, wp, lp);
  }
  bool enabled(HWND w) { return usr::is_window_enabled(w); }

  HWND opener_ = nullptr;
  HWND response_ = nullptr;
  fntest::Object* responseObject_ = nullptr;
  std::function<void()> inside, afterOpen;
};

TEST_F(Response, TheOpenerWaitsOneLoopLevelEndsAndTheOthersAreEnabledAgain) {
  HWND main = open(window_object(0));
  fntest::Object& off = window_object(2);
  off.boolean(10, false);  // disabled by the script
  HWND popup = open(off);
  ASSERT_FALSE(enabled(popup));
  log.clear();
  responseObject_ = &window_object(3);
  inLoop = [&](ob_this*) {
    response_ = state_.frameWindow;
    usr::post_message(opener_, kInside, 0, 0);
  };
  inside = [&] {
    log.push_back(std::string("inside: main ") + (enabled(main) ? "on" : "off") + ", popup " +
                  (enabled(popup) ? "on" : "off") + ", responses " + std::to_string(state_.responseCount));
    usr::post_message(response_, WM_CLOSE, 0, 0);
  };
  afterOpen = [&] {
    log.push_back(std::string("after: response ") + (usr::is_window(response_) ? "open" : "gone") + ", main " +
                  (enabled(main) ? "on" : "off") + ", popup " + (enabled(popup) ? "on" : "off") + ", frame is popup " +
                  (state_.frameWindow == popup ? "yes" : "no"));
    usr::post_message(popup, WM_CLOSE, 0, 0);
    usr::post_message(main, WM_CLOSE, 0, 0);
  };
  usr::post_message(opener_, kOpen, 0, 0);
  FN_MainLoop(s_);
  EXPECT_EQ(log, (std::vector<std::string>{
                     "loop at depth 1",
                     "inside: main off, popup off, responses 1",
                     "kvm_close", "dde terminate",
                     "returned 1 depth 1 responses 0",
                     "after: response gone, main on, popup off, frame is popup yes",
                     "kvm_close", "dde terminate", "kvm_close", "dde terminate",
                 }));
  EXPECT_FALSE(usr::is_window(main));
  EXPECT_EQ(state_.loopDepth, 0);
  EXPECT_EQ(state_.pendingLoopExits, 0);
}

TEST_F(Response, ClosingTheLastWindowFromTheNestedLoopEndsTheMainLoop) {
  HWND main = open(window_object(0));
  log.clear();
  responseObject_ = &window_object(3);
  inLoop = [&](ob_this*) {
    usr::post_message(main, WM_CLOSE, 0, 0);
    usr::post_message(state_.frameWindow, WM_CLOSE, 0, 0);
  };
  usr::post_message(opener_, kOpen, 0, 0);
  FN_MainLoop(s_);
  // The main window closes the response window it owns first; both loops
  // end, the outer one without another message.
  EXPECT_EQ(log, (std::vector<std::string>{"loop at depth 1", "kvm_close", "dde terminate", "kvm_close",
                                           "dde terminate", "returned 1 depth 1 responses 0"}));
  EXPECT_FALSE(usr::is_window(main));
  EXPECT_EQ(state_.loopDepth, 0);
  EXPECT_EQ(state_.pendingLoopExits, 0);
}

// A response window that its script closes as it is shown (in its
// Activate event) runs no loop of its own: the opener goes on at once.
OB_OBJECT* g_closeOnActivate = nullptr;
TEST_F(Response, AWindowClosedAsItIsShownRunsNoLoop) {
  HWND main = open(window_object(0));
  g_events = &log;
  kvvm::fn::DispatchSeams closing = kvvm::fn::dispatch_seams();
  closing.event_id = [](ob_this*, OB_OBJECT* o, std::uint16_t token) -> std::uint16_t {
    if (token == FN_EVT_close) g_events->push_back("kvm_close");
    if (token == FN_EVT_activate && o == g_closeOnActivate) {
      auto w = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(static_cast<fntest::Object*>(o)->at(0).value));
      if (usr::is_window(w)) usr::send_message(w, WM_CLOSE, 0, 0);
    }
    return FN_TOKEN_NONE;
  };
  const kvvm::fn::DispatchSeams* fixture = kvvm::fn::install_dispatch_seams(&closing);
  responseObject_ = &window_object(3);
  g_closeOnActivate = responseObject_;
  log.clear();
  afterOpen = [&] { usr::post_message(main, WM_CLOSE, 0, 0); };
  usr::post_message(opener_, kOpen, 0, 0);
  FN_MainLoop(s_);
  kvvm::fn::install_dispatch_seams(fixture);
  g_closeOnActivate = nullptr;
  EXPECT_EQ(log, (std::vector<std::string>{"kvm_close", "dde terminate", "returned 1 depth 1 responses 0",
                                           "kvm_close", "dde terminate"}));
  EXPECT_EQ(state_.loopDepth, 0);
}

TEST_F(Response, TheCountAndTheFrameComeBackWhenTheOpenFails) {
  HWND main = open(window_object(0));
  failCreation = true;
  EXPECT_EQ(FN_WndOpen(s_, &window_object(3), nullptr), -1);
  EXPECT_EQ(state_.responseCount, 0);
  EXPECT_EQ(state_.frameWindow, main);
}

// ---- Sheets --------------------------------------------------------------------------------------

std::vector<usr::MdiCreateStruct>& sheet_requests() {
  static std::vector<usr::MdiCreateStruct> seen;
  return seen;
}
WNDPROC& client_proc() {
  static WNDPROC proc = nullptr;
  return proc;
}
LRESULT recording_client(HWND w, std::uint32_t m, WPARAM wp, LPARAM lp) {
  if (m == WM_MDICREATE) sheet_requests().push_back(*reinterpret_cast<const usr::MdiCreateStruct*>(lp));
  return usr::call_window_proc(client_proc(), w, m, wp, lp);
}

class Sheets : public Opening {
 protected:
  void SetUp() override {
    Opening::SetUp();
    frame_ = open(window_object(5, {fntest::ControlSpec{FN_CLASS_MDICLIENT}}));
    ASSERT_NE(frame_, nullptr);
    client_ = usr::get_dlg_item(frame_, FN_MDI_CLIENT_ID);
    ASSERT_NE(client_, nullptr);
    usr::set_window_pos(frame_, nullptr, 0, 0, 500, 400, SWP_NOZORDER);
    usr::set_window_pos(client_, nullptr, 0, 0, 480, 300, SWP_NOZORDER);
    client_proc() = reinterpret_cast<WNDPROC>(
        usr::set_window_long_ptr(client_, GWLP_WNDPROC, reinterpret_cast<std::intptr_t>(&recording_client)));
    sheet_requests().clear();
  }
  HWND sheet() { return usr::get_window(client_, GW_CHILD); }
  HWND frame_ = nullptr, client_ = nullptr;
};

TEST_F(Sheets, PlacedByArrangeModeInsideTheFramesClient) {
  // The frame of type mdihelp has its micro-help bar, whose height the
  // toolbar manager was made with.
  CTLDATA* frame = FN_GetCtlData(frame_);
  const auto barHeight = *kvvm::fn::win_field(frame, FN_WINRUN_HELP_HEIGHT);
  EXPECT_GT(barHeight, 0u);
  EXPECT_EQ(log.back(), "toolbar " + std::to_string(barHeight));
  EXPECT_EQ(state_.mdiClient, client_);

  // Layered: the client's whole client area.
  fntest::Object& layered = window_object(0);
  layered.integer(23, 2);
  ASSERT_EQ(FN_WndOpenSheet(s_, &layered, frame_, -1, 1), 1);
  ASSERT_EQ(sheet_requests().size(), 1u);
  HWND s1 = sheet();
  ASSERT_NE(s1, nullptr);
  EXPECT_EQ(FN_WndKind(FN_GetCtlData(s1)), FN_KIND_SHEET);
  EXPECT_EQ(layered.int_at(23), 0);
  gdi::Rect area{}, rc{};
  usr::get_client_rect(client_, &area);
  usr::get_window_rect(s1, &rc);
  gdi::Point p{rc.left, rc.top};
  usr::screen_to_client(client_, &p);
  EXPECT_EQ(p.x, area.left);
  EXPECT_EQ(p.y, area.top);
  EXPECT_EQ(rc.right - rc.left, area.right - area.left);
  EXPECT_EQ(rc.bottom - rc.top, area.bottom - area.top);
  // A sheet's micro-help goes to the frame's bar.
  EXPECT_EQ(FN_WndSetMicroHelp(s1, u"On a sheet"), 1);

  // Cascaded: every value the system's default, windowstate normal.
  fntest::Object& cascaded = window_object(0);
  cascaded.integer(23, 1);
  ASSERT_EQ(FN_WndOpenSheet(s_, &cascaded, s1, -1, 0), 1);  // a sheet stands for its frame
  const usr::MdiCreateStruct& c = sheet_requests().back();
  EXPECT_EQ(c.x, CW_USEDEFAULT);
  EXPECT_EQ(c.y, CW_USEDEFAULT);
  EXPECT_EQ(c.cx, CW_USEDEFAULT);
  EXPECT_EQ(c.cy, CW_USEDEFAULT);
  EXPECT_EQ(cascaded.int_at(23), 0);
  EXPECT_TRUE(c.style & WS_VISIBLE);
  EXPECT_EQ(std::u16string(c.szClass), u"FNWND3120");

  // Original: its own size normalised for its style, less the menu bar's
  // height when it has a menu.
  fntest::Object& original = window_object(0);
  original.text(13, u"m_sheet").boolean(11, true).boolean(20, true);  // caption and thick frame
  ASSERT_EQ(FN_WndOpenSheet(s_, &original, frame_, -1, 2), 1);
  const usr::MdiCreateStruct& o = sheet_requests().back();
  const CTLDATA* r = FN_GetCtlData(reinterpret_cast<HWND>(static_cast<std::uintptr_t>(original.at(0).value)));
  ASSERT_NE(r, nullptr);
  std::int32_t w = 200, h = 150;
  FN_NormalizeWindowSize(r->style, r->exStyle, &w, &h, 1, 0);
  EXPECT_LT(h, 150);
  EXPECT_EQ(o.x, CW_USEDEFAULT);
  EXPECT_EQ(o.cx, w);
  EXPECT_EQ(o.cy, h - gdi::get_system_metrics(SM_CYMENU));
}

// With the real toolbar manager: the sheet that becomes active has its
// toolbars made the current set, the other sheet's leave it.
TEST_F(Opening, AnActivatedSheetsToolbarsBecomeTheCurrentSet) {
  kvvm::fn::WndSeams real = kvvm::fn::wnd_seams();
  real.toolbar_init = kvvm::fn::default_wnd_seams().toolbar_init;
  const kvvm::fn::WndSeams* fixture = kvvm::fn::install_wnd_seams(&real);
  HWND frame = open(window_object(4, {fntest::ControlSpec{FN_CLASS_MDICLIENT}}));
  ASSERT_NE(frame, nullptr);
  fn_toolthis* tb = FN_ToolBarFromWnd(frame);
  ASSERT_NE(tb, nullptr);
  EXPECT_EQ(tb->frameWnd, frame);
  HWND client = usr::get_dlg_item(frame, FN_MDI_CLIENT_ID);
  EXPECT_EQ(tb->clientWnd, client);
  fntest::Object& a = window_object(0);
  fntest::Object& b = window_object(0);
  ASSERT_EQ(FN_WndOpenSheet(s_, &a, frame, -1, 1), 1);
  ASSERT_EQ(FN_WndOpenSheet(s_, &b, frame, -1, 1), 1);
  auto sheet_of = [](fntest::Object& o) { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(o.at(0).value)); };
  HWND sa = sheet_of(a), sb = sheet_of(b);
  auto toolbar = [&](HWND owner) {
    fn_toolgroupinfo info{};
    info.kind = FN_TB_SHEETBAR;
    info.owner = owner;
    info.alignment = FN_TB_TOP;
    return kvvm::toolbars::tb_group(tb, FN_ToolGroupCreate(tb, &info));
  };
  fn_toolgroup* ga = toolbar(sa);
  fn_toolgroup* gb = toolbar(sb);
  usr::send_message(client, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(sa), 0);
  EXPECT_TRUE(ga->active);
  EXPECT_FALSE(gb->active);
  usr::send_message(client, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(sb), 0);
  EXPECT_FALSE(ga->active);
  EXPECT_TRUE(gb->active);
  kvvm::fn::install_wnd_seams(fixture);
}

// With the real toolbar manager: an MDI frame whose toolbars draw with a
// contemporary renderer, and sheets whose menu (a bar of two menus) asks
// for that look and gives them a toolbar or none.
bool g_sheetToolbar = false;
class SheetToolbars : public Opening {
 protected:
  void SetUp() override {
    Opening::SetUp();
    real_ = kvvm::fn::wnd_seams();
    real_.toolbar_init = kvvm::fn::default_wnd_seams().toolbar_init;
    real_.attach_menu = [](ob_this*, HWND window, CTLDATA* r, const FN_WND_CREATE_BLOCK*, void** accel) -> HMENU {
      *accel = nullptr;
      HMENU bar = usr::create_menu();
      usr::append_menu(bar, MF_POPUP, reinterpret_cast<std::uintptr_t>(usr::create_popup_menu()), u"File");
      usr::append_menu(bar, MF_POPUP, reinterpret_cast<std::uintptr_t>(usr::create_popup_menu()), u"Window");
      if (g_sheetToolbar) FN_ToolGroupCreateForMenu(FN_ToolBarFromWnd(window), r, 0);
      return bar;
    };
    fixture_ = kvvm::fn::install_wnd_seams(&real_);
    frame_ = open(window_object(4, {fntest::ControlSpec{FN_CLASS_MDICLIENT}}));
    ASSERT_NE(frame_, nullptr);
    client_ = usr::get_dlg_item(frame_, FN_MDI_CLIENT_ID);
    tb_ = FN_ToolBarFromWnd(frame_);
    ASSERT_NE(tb_, nullptr);
    contemporary_.integer(42, 1);  // toolbarstyle
    FN_ToolBarCreateRenderer(s_, &contemporary_, tb_);
    ASSERT_NE(tb_->renderer, nullptr);
  }
  void TearDown() override {
    if (usr::is_window(frame_)) usr::destroy_window(frame_);
    kvvm::fn::install_wnd_seams(fixture_);
    Opening::TearDown();
  }
  HWND sheet(bool toolbar) {
    fntest::Object& o = window_object(0);
    o.text(13, u"m_sheet").object(14, &contemporary_);
    g_sheetToolbar = toolbar;
    EXPECT_EQ(FN_WndOpenSheet(s_, &o, frame_, -1, 1), 1);
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(o.at(0).value));
  }
  static KVContempToolBar* kept(HWND w) {
    return static_cast<KVContempToolBar*>(usr::get_prop(w, FN_TOOLBAR_RENDERER_PROPERTY));
  }
  void activate(HWND w) { usr::send_message(client_, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(w), 0); }

  HWND frame_ = nullptr, client_ = nullptr;
  fn_toolthis* tb_ = nullptr;
  fntest::Object contemporary_;

 private:
  kvvm::fn::WndSeams real_{};
  const kvvm::fn::WndSeams* fixture_ = nullptr;
};

// A sheet whose menu gives toolbar items keeps a renderer of its own, which
// draws the frame's toolbars while the sheet is active; the frame's own
// comes back when a sheet without one is activated, and a sheet that goes
// gives back what it held (the leak check sees every renderer deleted once).
TEST_F(SheetToolbars, ASheetsRendererDrawsWhileTheSheetIsActive) {
  KVContempToolBar* own = tb_->renderer;
  HWND a = sheet(true), b = sheet(true), c = sheet(false);
  KVContempToolBar* ra = kept(a);
  KVContempToolBar* rb = kept(b);
  ASSERT_NE(ra, nullptr);
  ASSERT_NE(rb, nullptr);
  EXPECT_NE(ra, rb);
  EXPECT_EQ(kept(c), nullptr) << "no toolbar items, no renderer";
  activate(a);
  EXPECT_EQ(tb_->renderer, ra);
  EXPECT_EQ(kept(a), own);
  activate(b);
  EXPECT_EQ(tb_->renderer, rb);
  EXPECT_EQ(kept(a), ra);
  EXPECT_EQ(kept(b), own);
  activate(c);
  EXPECT_EQ(tb_->renderer, own);
  EXPECT_EQ(kept(b), rb);
  activate(b);
  usr::send_message(client_, WM_MDIDESTROY, reinterpret_cast<WPARAM>(b), 0);
  ASSERT_FALSE(usr::is_window(b));
  // The frame's toolbars draw with its own renderer or with that of the
  // sheet activated next, never with the one that went.
  if (tb_->renderer == own) {
    EXPECT_EQ(kept(a), ra);
  } else {
    EXPECT_EQ(tb_->renderer, ra);
    EXPECT_EQ(kept(a), own);
  }
}

// A sheet's entries leave the frame: its toolbars as it closes (its window
// is still there), its records of the window menu's items when it goes.
TEST_F(SheetToolbars, ASheetsEntriesLeaveTheFrameAsItClosesAndGoes) {
  HWND a = sheet(true);
  const std::uint16_t id = kvvm::toolbars::window_slots(FN_GetCtlData(a))[0];
  ASSERT_NE(kvvm::toolbars::tb_group(tb_, id), nullptr);
  EXPECT_EQ(kvvm::toolbars::tb_group(tb_, id)->owner, a);
  FN_WndClose(a);
  EXPECT_TRUE(usr::is_window(a));
  EXPECT_EQ(kvvm::toolbars::tb_group(tb_, id), nullptr);
  // A record the window layer made for an item the client added to the
  // sheet's menu.
  auto* entry = static_cast<rtmen*>(kvstg_alc(s_->storage, sizeof(rtmen), nullptr));
  *entry = rtmen{};
  entry->owner = a;
  if (!state_.adoptedMenuItems) state_.adoptedMenuItems = shlist_new(s_->storage, nullptr);
  ASSERT_TRUE(shlist_addafter(state_.adoptedMenuItems, entry));
  usr::send_message(client_, WM_MDIDESTROY, reinterpret_cast<WPARAM>(a), 0);
  ASSERT_FALSE(usr::is_window(a));
  EXPECT_EQ(shlist_get_count(state_.adoptedMenuItems), 0);
}

TEST_F(Sheets, RefusedOutsideAnMdiFrameAndForFrameTypes) {
  HWND plain = open(window_object(0));
  EXPECT_EQ(FN_WndOpenSheet(s_, &window_object(0), plain, -1, 0), -1);
  EXPECT_EQ(FN_WndOpenSheet(s_, &window_object(4), frame_, -1, 0), -1);
  EXPECT_EQ(FN_WndOpenSheet(s_, &window_object(5), frame_, -1, 0), -1);
  EXPECT_TRUE(sheet_requests().empty());
}

// ---- Closing -------------------------------------------------------------------------------------

TEST_F(Opening, ClosingFiresCloseEndsDdeAndClosesTheChildWindowsToo) {
  HWND main = open(window_object(0));
  HWND child = open(window_object(1));
  ASSERT_EQ(usr::get_parent(child), main);
  log.clear();
  usr::send_message(main, WM_CLOSE, 0, 0);
  EXPECT_EQ(log, (std::vector<std::string>{"kvm_close", "dde terminate", "kvm_close", "dde terminate"}));
  EXPECT_FALSE(usr::is_window(main));
  EXPECT_FALSE(usr::is_window(child));
  EXPECT_EQ(FN_WndCountOpen(s_), 0);
}

// A drag under way when a window closes ends with it: the dragged control
// no longer holds the mouse, though its window is still there.
TEST_F(Opening, ClosingAWindowEndsTheDragUnderWay) {
  HWND w = open(window_object(0, {fntest::ControlSpec{FN_CLASS_STATICTEXT}}));
  ASSERT_NE(w, nullptr);
  HWND control = FN_GetCtlData(w)->firstChild->hwnd;
  ASSERT_EQ(FN_DragBegin(control, 0), 1);
  ASSERT_EQ(usr::get_capture(), control);
  FN_WndClose(w);
  EXPECT_TRUE(usr::is_window(control));
  EXPECT_EQ(usr::get_capture(), nullptr);
  FN_DragCancel(control);  // the test's controls do not hear of the lost capture
}

TEST_F(Opening, ControlsThatCannotBeMadeEndTheWindowAndTheOpen) {
  HWND before = open(window_object(0));
  failControls = true;
  const std::size_t made = opened.size();
  EXPECT_EQ(FN_WndOpen(s_, &window_object(0), nullptr), -1);
  EXPECT_EQ(opened.size(), made);                 // no window came out of the creation
  EXPECT_EQ(FN_WndCountOpen(s_), 1);              // and its record is gone with it
  EXPECT_EQ(state_.frameWindow, before);          // the refused window was the frame for a moment
  EXPECT_TRUE(usr::is_window(before));
}

// A script that closes its window inside the window's Open event: the
// window is gone before its creation returns, the open fails as for any
// window that does not exist afterwards, and nothing of it is used again
// (the sanitizer build shows a use of the freed record). A response window
// closed so runs no loop.
TEST_F(Opening, AWindowClosedByItsOwnOpenEventEndsTheOpen) {
  HWND before = open(window_object(0));
  ASSERT_NE(before, nullptr);
  g_events = &log;
  kvvm::fn::DispatchSeams closing = kvvm::fn::dispatch_seams();
  closing.event_id = [](ob_this*, OB_OBJECT* o, std::uint16_t token) -> std::uint16_t {
    if (token == FN_EVT_close) g_events->push_back("kvm_close");
    if (token == FN_EVT_open) {
      g_events->push_back("kvm_open");
      auto w = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(static_cast<fntest::Object*>(o)->at(0).value));
      if (usr::is_window(w)) usr::send_message(w, WM_CLOSE, 0, 0);
    }
    return FN_TOKEN_NONE;
  };
  const kvvm::fn::DispatchSeams* fixture = kvvm::fn::install_dispatch_seams(&closing);
  for (std::int16_t type : {0, 2, 3}) {
    log.clear();
    const std::size_t made = opened.size();
    std::int32_t result = 0;
    open(window_object(type), &result);
    EXPECT_EQ(result, -1) << type;
    EXPECT_EQ(opened.size(), made) << type;
    EXPECT_EQ(FN_WndCountOpen(s_), 1) << type;
    EXPECT_EQ(state_.responseCount, 0) << type;
    std::erase_if(log, [](const std::string& e) { return e.starts_with("toolbar"); });
    EXPECT_EQ(log, (std::vector<std::string>{"kvm_open", "kvm_close", "dde terminate"})) << type;
  }
  kvvm::fn::install_dispatch_seams(fixture);
  EXPECT_TRUE(usr::is_window(before));
}

TEST_F(Opening, OneTooltipPerWindowOwnedByIt) {
  // The class is registered when the shared library loads.
  HWND w = open(window_object(0));
  HWND tip = FN_CtlCreateTooltip(w);
  ASSERT_NE(tip, nullptr);
  EXPECT_EQ(usr::get_class_name(tip), u"KVTooltips16_100");
  EXPECT_EQ(usr::get_window(tip, GW_OWNER), w);
  EXPECT_EQ(FN_CtlCreateTooltip(w), tip);
  EXPECT_EQ(usr::send_message(tip, TTM_GETMAXTIPWIDTH, 0, 0), gdi::get_system_metrics(SM_CXFULLSCREEN));
  usr::send_message(w, WM_CLOSE, 0, 0);  // closing the window destroys its tooltip
  EXPECT_FALSE(usr::is_window(tip));
}

TEST_F(Opening, ScrollCodesMoveTheChildrenWithinTheRange) {
  fntest::Object& o = window_object(0, {fntest::ControlSpec{FN_CLASS_STATICTEXT}});
  o.boolean(19, true).integer(28, 7).integer(29, 3).integer(9, 100);  // vertical bar, 7 per line, 3 lines a page
  HWND w = open(o);
  CTLDATA* r = FN_GetCtlData(w);
  r->height = 400;  // the content is taller than the window
  FN_WndSetScrollRanges(s_, r);
  gdi::Rect client{};
  usr::get_client_rect(w, &client);
  const std::int32_t max = 400 - client.bottom;
  ASSERT_GT(max, 30);
  HWND child = r->firstChild->hwnd;
  auto child_y = [&] {
    gdi::Rect rc{};
    usr::get_window_rect(child, &rc);
    gdi::Point p{rc.left, rc.top};
    usr::screen_to_client(w, &p);
    return p.y;
  };
  const struct {
    std::uint32_t code;
    std::int32_t thumb, position;
  } cases[] = {{SB_LINEDOWN, 0, 7},          {SB_PAGEDOWN, 0, 28}, {SB_LINEUP, 0, 21}, {SB_THUMBPOSITION, 30, 30},
               {SB_BOTTOM, 0, max},          {SB_LINEDOWN, 0, max}, {SB_TOP, 0, 0},   {SB_LINEUP, 0, 0}};
  for (const auto& c : cases) {
    usr::send_message(w, WM_VSCROLL, c.code | (static_cast<std::uint32_t>(c.thumb) << 16), 0);
    EXPECT_EQ(usr::get_scroll_pos(w, SB_VERT), c.position) << c.code;
    EXPECT_EQ(child_y(), -c.position) << c.code;
    EXPECT_EQ(*kvvm::fn::win_field(r, FN_WINRUN_VSCROLL), (static_cast<std::uintptr_t>(max) << 16) | c.position);
  }
}

TEST_F(Opening, OnlyAWindowWithABrushErasesItsBackground) {
  HWND w = open(window_object(0));
  CTLDATA* r = FN_GetCtlData(w);
  HDC dc = gdi::create_compatible_dc(nullptr);
  HBITMAP bm = gdi::create_bitmap(200, 150, 1, 32, nullptr);
  HGDIOBJ old = gdi::select_object(dc, bm);
  EXPECT_EQ(FN_WndEraseBkgnd(s_, r, dc), 0);
  r->hBackBrush = gdi::create_solid_brush(0x00FF00);
  EXPECT_EQ(FN_WndEraseBkgnd(s_, r, dc), 1);
  EXPECT_EQ(gdi::get_pixel(dc, 3, 3), 0x00FF00u);
  gdi::select_object(dc, old);
  gdi::delete_object(bm);
  gdi::delete_dc(dc);
  gdi::delete_object(r->hBackBrush);
  r->hBackBrush = nullptr;
}

// Opening subclasses every control with the procedure of its kind, the
// native one kept once: the tab then hears the window's set-up message and
// shows its selectedtab page, and a click's SelectionChanged hears that page
// as the one it left.
TEST_F(Opening, ControlsTakeTheirKindsProcedureAndATabShowsItsSelectedPage) {
  using fntest::ControlSpec;
  static std::vector<std::vector<std::int16_t>> heard;  // the SelectionChanged arguments
  heard.clear();
  static kvvm::fn::DispatchSeams dispatch = kvvm::fn::default_dispatch_seams();
  dispatch.event_id = [](ob_this*, OB_OBJECT*, std::uint16_t token) -> std::uint16_t {
    return token == FN_EVT_tcnselchanged ? 42 : FN_TOKEN_NONE;
  };
  dispatch.run_event = [](ob_this*, OB_OBJECT*, std::uint16_t, OT_DATA_NODE* args, std::uint32_t count) -> std::uint32_t {
    std::vector<std::int16_t> values;
    for (std::uint32_t i = 0; i < count; ++i) values.push_back(static_cast<std::int16_t>(args[i].value & 0xFFFF));
    heard.push_back(values);
    return 0;
  };
  dispatch.return_value = [](ob_this*) { return 0; };
  kvvm::fn::install_dispatch_seams(&dispatch);
  // The built-in's selection as the tab control's own, without notices.
  static kvvm::fn::EvtSeams evt = kvvm::fn::default_evt_seams();
  evt.tab_select = [](CTLDATA* r, std::int32_t index) { usr::send_message(r->hwnd, TCM_SETCURSEL, index, 0); };
  kvvm::fn::install_evt_seams(&evt);
  ControlSpec tab{FN_CLASS_TAB, 2, 0, 0, {ControlSpec{FN_CLASS_USEROBJECT, 1}, ControlSpec{FN_CLASS_USEROBJECT, 2}}};
  tab.windowClass = u"KVTabControl32_100";
  tab.selectedTab = 2;
  HWND w = open(window_object(0, {ControlSpec{FN_CLASS_COMMANDBUTTON, 1}, tab}));
  ASSERT_NE(w, nullptr);
  CTLDATA* button = FN_GetCtlData(w)->firstChild;
  CTLDATA* t = button->nextSibling;
  EXPECT_EQ(reinterpret_cast<WNDPROC>(usr::get_window_long_ptr(button->hwnd, GWL_WNDPROC)), &FN_CommandButtonWnd);
  EXPECT_EQ(reinterpret_cast<WNDPROC>(usr::get_window_long_ptr(t->hwnd, GWL_WNDPROC)), &FN_TabControlWnd);
  // Subclassing again keeps the native procedure, not the runtime's own.
  const WNDPROC native = FN_CtlNativeProc(FN_CLASS_TAB);
  ASSERT_NE(native, nullptr);
  EXPECT_NE(native, &FN_TabControlWnd);
  EXPECT_EQ(FN_CtlSubclass(s_, t), nullptr);
  EXPECT_EQ(FN_CtlNativeProc(FN_CLASS_TAB), native);
  EXPECT_EQ(usr::send_message(t->hwnd, TCM_GETCURSEL, 0, 0), 1) << "the selectedtab page";
  gdi::Rect first{};
  ASSERT_TRUE(usr::send_message(t->hwnd, TCM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&first)));
  const auto x = static_cast<std::uint16_t>((first.left + first.right) / 2);
  const auto y = static_cast<std::uint16_t>((first.top + first.bottom) / 2);
  usr::send_message(t->hwnd, WM_LBUTTONDOWN, MK_LBUTTON, static_cast<LPARAM>(x | (y << 16)));
  usr::send_message(t->hwnd, WM_LBUTTONUP, 0, static_cast<LPARAM>(x | (y << 16)));
  EXPECT_EQ(heard, (std::vector<std::vector<std::int16_t>>{{2, 1}})) << "from the second page to the first";
  usr::destroy_window(w);
  kvvm::fn::install_evt_seams(nullptr);
}

TEST(WindowSeams, TheShippedDefaultsAreTheRealProcedures) {
  EXPECT_EQ(kvvm::fn::default_seams().window_proc, &FN_WindowWnd);
  EXPECT_EQ(kvvm::fn::default_seams().help_proc, &FN_HelpWnd);
  EXPECT_EQ(kvvm::fn::default_seams().user_custom_proc, &FN_UserCustomWnd);
  EXPECT_EQ(kvvm::fn::default_ctl_seams().kind_proc, &FN_CtlKindProc);
  const kvvm::fn::WndSeams& d = kvvm::fn::default_wnd_seams();
  EXPECT_EQ(d.main_loop, &FN_MainLoop);
  EXPECT_EQ(d.ctl_create, &FN_CtlCreate);
  EXPECT_EQ(d.ctl_create_all, &FN_CtlCreateAll);
  EXPECT_EQ(d.ctl_res_create, &FN_CtlResCreate);
  EXPECT_EQ(d.normalize_window_size, &FN_NormalizeWindowSize);
  const kvvm::fn::OwnClassSeams& own = kvvm::fn::default_own_class_seams();
  EXPECT_EQ(own.register_well, &FN_WellRegister);
  EXPECT_EQ(own.register_palette, &FN_PaletteRegister);
  EXPECT_EQ(own.register_dropdown, &FN_ButtonDDRegister);
}

}  // namespace
