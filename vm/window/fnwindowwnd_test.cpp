// The common event road and the runtime window procedure: the message maps
// against the event table's names, the road with kvm_other, processed and a
// busy layer, and the window procedure's behaviours by message, with a
// stand-in object manager that scripts the events a test names.
#include "vm/window/fnwindowwnd.h"
#include "vm/window/fnkeys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/containers/shlist.h"
#include "base/render/menu/menurecords.h"
#include "base/render/menu/menurenderer.h"
#include "base/controls/treeview/treeview.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/snapshot.h"
#include "platform/gdi/windowdc.h"
#include "platform/user/paint.h"
#include "platform/kernel/kernel.h"
#include "platform/user/input.h"
#include "platform/user/mdi/mdi.h"
#include "platform/user/menu/menu.h"
#include "platform/user/timer.h"
#include "vm/window/fn_testing.h"
#include "platform/ui/msgbox.h"
#include "platform/user/controls/controls.h"
#include "vm/window/fncreate.h"
#include "vm/window/fnctlproc.h"
#include "vm/window/fnctlseams.h"
#include "vm/window/fnctlwnd.h"
#include "vm/window/fndispatch.h"
#include "vm/window/fnevents.h"
#include "vm/window/fnevtseams.h"
#include "vm/window/fnmsgmap.h"
#include "vm/window/fnradio.h"
#include "vm/objmgr/obsession.h"
#include "vm/window/fnrun.h"
#include "vm/window/fnwndmenu.h"
#include "vm/window/fnwndopen.h"

namespace {

using namespace kvp;
namespace gdi = kvp::gdi;
using kvvm::fn::FN_SENT_BUTTON;
using kvvm::fn::FN_SENT_COMBO;
using kvvm::fn::FN_SENT_EDIT;
using kvvm::fn::FN_SENT_LISTBOX;

// Names a token for the logs and expectations below. A table name such as "kvm_move" becomes
// "move"; a token without a name gives an empty string, and FN_TOKEN_NONE gives "none". Each
// character is narrowed to a byte, so it suits ASCII names.
std::string name_of(std::uint16_t token) {
  if (token == FN_TOKEN_NONE) return "none";
  std::string out;
  for (const char16_t* p = FN_SysEvtName(token); p && *p; ++p) out += static_cast<char>(*p);
  // The prefix is cut only where it stands at the front, so a name without it comes through whole.
  return out.starts_with("kvm_") ? out.substr(4) : out;
}

// ---- Maps ----

TEST(Maps, EachMappedMessageCarriesTheEventItsWindowsNameGives) {
  // Each row holds only a Windows name and its number. The expected event name is derived from the
  // Windows name in the loop below, so a new message needs one row here and a change to the count
  // of mapped messages.
  const struct {
    const char16_t* name;
    std::uint32_t message;
  } messages[] = {
    {u"WM_MOVE", 0x003}, {u"WM_SIZE", 0x005}, {u"WM_ACTIVATE", 0x006}, {u"WM_SETFOCUS", 0x007},
    {u"WM_KILLFOCUS", 0x008}, {u"WM_ENABLE", 0x00a}, {u"WM_SETREDRAW", 0x00b}, {u"WM_SETTEXT", 0x00c},
    {u"WM_GETTEXT", 0x00d}, {u"WM_GETTEXTLENGTH", 0x00e}, {u"WM_PAINT", 0x00f}, {u"WM_CLOSE", 0x010},
    {u"WM_QUERYENDSESSION", 0x011}, {u"WM_QUIT", 0x012}, {u"WM_QUERYOPEN", 0x013}, {u"WM_ERASEBKGND", 0x014},
    {u"WM_SYSCOLORCHANGE", 0x015}, {u"WM_ENDSESSION", 0x016}, {u"WM_SYSTEMERROR", 0x017}, {u"WM_SHOWWINDOW", 0x018},
    {u"WM_CTLCOLOR", 0x019}, {u"WM_WININICHANGE", 0x01a}, {u"WM_DEVMODECHANGE", 0x01b}, {u"WM_ACTIVATEAPP", 0x01c},
    {u"WM_FONTCHANGE", 0x01d}, {u"WM_TIMECHANGE", 0x01e}, {u"WM_CANCELMODE", 0x01f}, {u"WM_SETCURSOR", 0x020},
    {u"WM_MOUSEACTIVATE", 0x021}, {u"WM_CHILDACTIVATE", 0x022}, {u"WM_QUEUESYNC", 0x023}, {u"WM_GETMINMAXINFO", 0x024},
    {u"WM_ICONERASEBKGND", 0x027}, {u"WM_NEXTDLGCTL", 0x028}, {u"WM_SPOOLERSTATUS", 0x02a}, {u"WM_DRAWITEM", 0x02b},
    {u"WM_MEASUREITEM", 0x02c}, {u"WM_DELETEITEM", 0x02d}, {u"WM_VKEYTOITEM", 0x02e}, {u"WM_CHARTOITEM", 0x02f},
    {u"WM_SETFONT", 0x030}, {u"WM_GETFONT", 0x031}, {u"WM_QUERYDRAGICON", 0x037}, {u"WM_COMPAREITEM", 0x039},
    {u"WM_COMPACTING", 0x041}, {u"WM_COMMNOTIFY", 0x044}, {u"WM_WINDOWPOSCHANGING", 0x046}, {u"WM_WINDOWPOSCHANGED", 0x047},
    {u"WM_NOTIFY", 0x04e}, {u"WM_CONTEXTMENU", 0x07b}, {u"WM_NCCREATE", 0x081}, {u"WM_NCDESTROY", 0x082},
    {u"WM_NCCALCSIZE", 0x083}, {u"WM_NCHITTEST", 0x084}, {u"WM_NCPAINT", 0x085}, {u"WM_NCACTIVATE", 0x086},
    {u"WM_GETDLGCODE", 0x087}, {u"WM_NCMOUSEMOVE", 0x0a0}, {u"WM_NCLBUTTONDOWN", 0x0a1}, {u"WM_NCLBUTTONUP", 0x0a2},
    {u"WM_NCLBUTTONDBLCLK", 0x0a3}, {u"WM_NCRBUTTONDOWN", 0x0a4}, {u"WM_NCRBUTTONUP", 0x0a5}, {u"WM_NCRBUTTONDBLCLK", 0x0a6},
    {u"WM_NCMBUTTONDOWN", 0x0a7}, {u"WM_NCMBUTTONUP", 0x0a8}, {u"WM_NCMBUTTONDBLCLK", 0x0a9}, {u"WM_KEYDOWN", 0x100},
    {u"WM_KEYUP", 0x101}, {u"WM_CHAR", 0x102}, {u"WM_DEADCHAR", 0x103}, {u"WM_SYSKEYDOWN", 0x104},
    {u"WM_SYSKEYUP", 0x105}, {u"WM_SYSCHAR", 0x106}, {u"WM_SYSDEADCHAR", 0x107}, {u"WM_INITDIALOG", 0x110},
    {u"WM_COMMAND", 0x111}, {u"WM_SYSCOMMAND", 0x112}, {u"WM_TIMER", 0x113}, {u"WM_HSCROLL", 0x114},
    {u"WM_VSCROLL", 0x115}, {u"WM_INITMENU", 0x116}, {u"WM_INITMENUPOPUP", 0x117}, {u"WM_MENUSELECT", 0x11f},
    {u"WM_MENUCHAR", 0x120}, {u"WM_ENTERIDLE", 0x121}, {u"WM_MOUSEMOVE", 0x200}, {u"WM_LBUTTONDOWN", 0x201},
    {u"WM_LBUTTONUP", 0x202}, {u"WM_LBUTTONDBLCLK", 0x203}, {u"WM_RBUTTONDOWN", 0x204}, {u"WM_RBUTTONUP", 0x205},
    {u"WM_RBUTTONDBLCLK", 0x206}, {u"WM_MBUTTONDOWN", 0x207}, {u"WM_MBUTTONUP", 0x208}, {u"WM_MBUTTONDBLCLK", 0x209},
    {u"WM_PARENTNOTIFY", 0x210}, {u"WM_MDICREATE", 0x220}, {u"WM_MDIDESTROY", 0x221}, {u"WM_MDIACTIVATE", 0x222},
    {u"WM_MDIRESTORE", 0x223}, {u"WM_MDINEXT", 0x224}, {u"WM_MDIMAXIMIZE", 0x225}, {u"WM_MDITILE", 0x226},
    {u"WM_MDICASCADE", 0x227}, {u"WM_MDIICONARRANGE", 0x228}, {u"WM_MDIGETACTIVE", 0x229}, {u"WM_MDISETMENU", 0x230},
    {u"WM_DROPFILES", 0x233}, {u"WM_CUT", 0x300}, {u"WM_COPY", 0x301}, {u"WM_PASTE", 0x302},
    {u"WM_CLEAR", 0x303}, {u"WM_UNDO", 0x304}, {u"WM_RENDERFORMAT", 0x305}, {u"WM_RENDERALLFORMATS", 0x306},
    {u"WM_DESTROYCLIPBOARD", 0x307}, {u"WM_DRAWCLIPBOARD", 0x308}, {u"WM_PAINTCLIPBOARD", 0x309}, {u"WM_VSCROLLCLIPBOARD", 0x30a},
    {u"WM_SIZECLIPBOARD", 0x30b}, {u"WM_ASKCBFORMATNAME", 0x30c}, {u"WM_CHANGECBCHAIN", 0x30d}, {u"WM_HSCROLLCLIPBOARD", 0x30e},
    {u"WM_QUERYNEWPALETTE", 0x30f}, {u"WM_PALETTEISCHANGING", 0x310}, {u"WM_PALETTECHANGED", 0x311}, {u"WM_RCRESULT", 0x381},
    {u"WM_HOOKRCRESULT", 0x382}, {u"WM_GLOBALRCCHANGE", 0x383}, {u"WM_SKB", 0x384}, {u"WM_HEDITCTL", 0x385},
    {u"MM_JOY1MOVE", 0x3a0}, {u"MM_JOY2MOVE", 0x3a1}, {u"MM_JOY1ZMOVE", 0x3a2}, {u"MM_JOY2ZMOVE", 0x3a3},
    {u"MM_JOY1BUTTONDOWN", 0x3b5}, {u"MM_JOY2BUTTONDOWN", 0x3b6}, {u"MM_JOY1BUTTONUP", 0x3b7}, {u"MM_JOY2BUTTONUP", 0x3b8},
    {u"MM_MCINOTIFY", 0x3b9}, {u"MM_WOM_OPEN", 0x3bb}, {u"MM_WOM_CLOSE", 0x3bc}, {u"MM_WOM_DONE", 0x3bd},
    {u"MM_WIM_OPEN", 0x3be}, {u"MM_WIM_CLOSE", 0x3bf}, {u"MM_WIM_DATA", 0x3c0}, {u"MM_MIM_OPEN", 0x3c1},
    {u"MM_MIM_CLOSE", 0x3c2}, {u"MM_MIM_DATA", 0x3c3}, {u"MM_MIM_LONGDATA", 0x3c4}, {u"MM_MIM_ERROR", 0x3c5},
    {u"MM_MIM_LONGERROR", 0x3c6}, {u"MM_MOM_OPEN", 0x3c7}, {u"MM_MOM_CLOSE", 0x3c8}, {u"MM_MOM_DONE", 0x3c9},
    {u"WM_DDE_INITIATE", 0x3e0}, {u"WM_DDE_TERMINATE", 0x3e1}, {u"WM_DDE_ADVISE", 0x3e2}, {u"WM_DDE_UNADVISE", 0x3e3},
    {u"WM_DDE_ACK", 0x3e4}, {u"WM_DDE_DATA", 0x3e5}, {u"WM_DDE_REQUEST", 0x3e6}, {u"WM_DDE_POKE", 0x3e7},
    {u"WM_DDE_EXECUTE", 0x3e8},
  };
  // Collects the numbers of the rows, so that the second loop can look for mapped messages that
  // the table lacks.
  std::set<std::uint32_t> listed;
  for (const auto& m : messages) {
    // "WM_" dropped, "MM_" kept as "mm", underscores dropped, lower case.
    std::u16string n = m.name;
    // WM_DDE_ACK becomes "kvm_ddeack" and MM_JOY1MOVE "kvm_mmjoy1move": the multimedia prefix
    // stays because without it nothing would tell those names from window messages.
    if (n.starts_with(u"WM_")) n = n.substr(3);
    std::string expected = "kvm_";
    for (char16_t c : n) {
      // Adding 32 turns an ASCII capital into its small letter; digits, as in MM_JOY1MOVE, are
      // copied unchanged.
      if (c != u'_') expected += static_cast<char>(c >= u'A' && c <= u'Z' ? c + 32 : c);
    }
    // name_of cuts the prefix off, so it is put back before comparing. A message without an event
    // would read "kvm_none" and fail.
    EXPECT_EQ("kvm_" + name_of(FN_SysEvtFromMsg(m.message)), expected) << std::hex << m.message;
    // The way back: searching the table for the name must yield the very token that the message
    // maps to, so the two tables cannot drift apart.
    EXPECT_EQ(FN_SysEvtSrch(std::u16string(expected.begin(), expected.end()).c_str()),
              static_cast<std::int32_t>(FN_SysEvtFromMsg(m.message)))
        << expected;
    listed.insert(m.message);
  }
  // Counts in the other direction. The loop above shows that each row is mapped; this one shows
  // that nothing else is.
  std::uint32_t mapped = 0;
  for (std::uint32_t m = 0; m < 1024; ++m) {
    if (FN_SysEvtFromMsg(m) == FN_TOKEN_NONE) continue;
    ++mapped;
    EXPECT_TRUE(listed.count(m)) << std::hex << m;
  }
  // 41 rows of four and one of a single entry make 165. Together with the lookup in the loop it
  // fixes the map to exactly the table's messages.
  EXPECT_EQ(mapped, 165u);
  // The map ends below WM_USER (0x400, 1024). Numbers from there on mean different things to
  // different control classes and take the class maps of the next test.
  EXPECT_EQ(FN_SysEvtFromMsg(1024), FN_TOKEN_NONE);
}

// The same number above WM_USER means something else to a combo box, a list box, an edit or a
// button, so ctl_token is given the map of the class. The cases sit at the edges of the maps: the
// list box has nothing at +0, the edit nothing at +7 but an event at +8, and the button's last is
// 0x404. A message below WM_USER, such as 0x005, gets its common event whatever the class.
TEST(Maps, MessagesScriptsSendUseTheMapOfTheirClass) {
  const struct {
    std::int32_t map;
    std::uint32_t message;
    std::string event;
  } cases[] = {
      {FN_SENT_COMBO, 0x400 + 13, "cbselectstring"}, {FN_SENT_LISTBOX, 0x400 + 1, "lbaddstring"},
      {FN_SENT_LISTBOX, 0x400, "none"},             {FN_SENT_EDIT, 0x400 + 7, "none"},
      {FN_SENT_EDIT, 0x400 + 8, "emgetmodify"},     {FN_SENT_BUTTON, 0x404, "bmsetstyle"},
      {FN_SENT_BUTTON, 0x405, "none"},              {kvvm::fn::FN_SENT_NONE, 0x400, "none"},
      {FN_SENT_COMBO, 0x005, "size"},
  };
  for (const auto& c : cases) EXPECT_EQ(name_of(kvvm::fn::ctl_token(c.message, c.map)), c.event) << std::hex << c.message;
  // Custom events are numbered from 01, so 0x400 + n is event n + 1: +3 gives custom04, +74 gives
  // custom75, and +75 is past the last.
  EXPECT_EQ(name_of(FN_SysEvtFromCustom(0x400 + 3)), "custom04");
  EXPECT_EQ(name_of(FN_SysEvtFromCustom(0x400 + 74)), "custom75");
  EXPECT_EQ(name_of(FN_SysEvtFromCustom(0x400 + 75)), "none");
}

// ---- The stand-in object manager ----

struct Script {
  std::set<std::uint16_t> scripted;           // tokens whose events the class has
  // The value an event's script returns, by token; a token that is not listed returns 0.
  std::map<std::uint16_t, std::int32_t> returns;
  // Events whose script also sets the processed flag of the message object.
  std::set<std::uint16_t> setsProcessed;
  std::vector<std::string> log;               // events run, by name
  // The result of the event that ran last. run_event stores it and the return_value entry hands it
  // out, so the two must be called in that order.
  std::int32_t returned = 0;
};
// The entries of the replaced tables are lambdas without captures, so they reach the running test
// through these two pointers. Procs::SetUp points them at its own members before any event can
// fire.
Script* g_script = nullptr;
OB_OBJECT* g_message = nullptr;

// Starts from the default table and replaces just the lookup, the run and the result of an event,
// so the rest of the dispatch under test is the real one.
kvvm::fn::DispatchSeams stand_in() {
  kvvm::fn::DispatchSeams t = kvvm::fn::default_dispatch_seams();
  // The token itself serves as the event id, which lets run_event name the event from its id
  // without a second table. FN_TOKEN_NONE tells the caller that the class has no such event.
  t.event_id = [](ob_this*, OB_OBJECT*, std::uint16_t token) -> std::uint16_t {
    return g_script->scripted.count(token) ? token : FN_TOKEN_NONE;
  };
  t.run_event = [](ob_this* s, OB_OBJECT*, std::uint16_t id, OT_DATA_NODE*, std::uint32_t) -> std::uint32_t {
    // Logged before anything else, so the log shows the order in which events were started.
    g_script->log.push_back(name_of(id));
    const auto it = g_script->returns.find(id);
    g_script->returned = it == g_script->returns.end() ? 0 : it->second;
    // Does what a script does when it sets processed: the flag goes into the message object, where
    // the road looks for it after the event.
    if (g_script->setsProcessed.count(id) && g_message) ob_set_int_field(s, g_message, FN_MSG_PROCESSED, 1);
    return 0;
  };
  t.return_value = [](ob_this*) { return g_script->returned; };
  return t;
}

// The messages that reached native_proc, in order, over all windows of the recording class. The
// list is static because a window procedure has no fixture to write to; SetUp empties it for each
// test.
std::vector<std::uint32_t>& native() {
  static std::vector<std::uint32_t> calls;
  return calls;
}
// WM_COMMAND codes, WM_KEYDOWN keys and WM_PRINT flags that windows of the
// recording classes received, in order.
std::vector<std::string>& heard() {
  static std::vector<std::string> h;
  return h;
}
LRESULT engine_answer = 1;  // what a stand-in engine window answers WM_QUERYENDSESSION
// Stands for the native control behind the runtime's procedures. What shows up here has been
// passed on by the runtime or sent by the platform; after noting it the message takes the default
// handling.
LRESULT native_proc(HWND w, std::uint32_t m, WPARAM wp, LPARAM lp) {
  native().push_back(m);
  // The high word of WM_COMMAND's wParam is the notification code; the control's id in the low
  // word is left out.
  if (m == WM_COMMAND) heard().push_back("command " + std::to_string(wp >> 16));
  if (m == WM_KEYDOWN) heard().push_back("key " + std::to_string(wp));
  // With several siblings painting, the id tells which one was asked, and lParam carries the print
  // flags.
  if (m == WM_PRINT) heard().push_back("print " + std::to_string(usr::get_dlg_ctrl_id(w)) + " " + std::to_string(lp));
  // Only a window whose first extra slot is non-zero plays an engine window. The others fall
  // through to the default answer, so one refusing control can be set among many neutral ones.
  if (m == WM_QUERYENDSESSION && usr::get_window_long_ptr(w, 0)) return engine_answer;
  return usr::def_window_proc(w, m, wp, lp);
}

// The common control handling and the other missing parts, recorded.
std::vector<std::string>& seen() {
  static std::vector<std::string> s;
  return s;
}
// Returning 0 from common_body and navigate_key means "not handled", so the messages of the Procs
// tests go on as if no common control handling existed. The Keys fixture puts the real functions
// back.
kvvm::fn::EvtSeams recording_evt() {
  kvvm::fn::EvtSeams t = kvvm::fn::default_evt_seams();
  t.common_body = [](HWND, std::uint32_t m, WPARAM, LPARAM) -> std::int32_t {
    seen().push_back("common " + std::to_string(m));
    return 0;
  };
  t.toolbar_layout = [](HWND) { seen().push_back("toolbar layout"); };
  t.toolbar_activate = [](HWND, std::int32_t a) { seen().push_back("toolbar active " + std::to_string(a)); };
  t.ole_inplace_resize = [](HWND) { seen().push_back("ole resize"); };
  t.navigate_key = [](HWND, std::uint32_t, WPARAM, LPARAM) -> std::int32_t { return 0; };
  t.drag_end = [](HWND) {};
  t.get_accessible = [](HWND, LPARAM) {};
  return t;
}

class Procs : public fntest::TaskTest {
 protected:
  void SetUp() override {
    // The base comes first because it provides the session s_ and the state that the following
    // lines use.
    TaskTest::SetUp();
    ob_set_mode(s_, OB_MODE_RUNTIME);
    g_script = &script_;
    g_message = &message_;
    dispatch_ = stand_in();
    // The table is installed by address, and so is evt_ below. A test may therefore change an
    // entry of evt_ afterwards and the runtime uses the new one at once.
    kvvm::fn::install_dispatch_seams(&dispatch_);
    evt_ = recording_evt();
    kvvm::fn::install_evt_seams(&evt_);
    // The road writes the message number into this object and reads its processed field, and
    // run_event sets the same object through g_message.
    state_.messageObject = &message_;
    // A window class can be registered only once under its name in a process, while SetUp runs for
    // every test; the static initializer runs the first time only and keeps the result.
    static const bool registered = [] {
      usr::WindowClass wc{};
      wc.proc = native_proc;
      wc.className = u"FnEvtNative";
      // Room for one pointer-sized value at offset 0, the slot that native_proc reads for
      // WM_QUERYENDSESSION.
      wc.windowExtra = 8;
      return usr::register_class(wc) != 0 && register_class(u"FNWNEVT", FN_WindowWnd);
    }();
    ASSERT_TRUE(registered);
    // These lists outlive a test, so what the previous one left must go before the new one
    // records.
    native().clear();
    seen().clear();
    heard().clear();
    engine_answer = 1;
  }
  void TearDown() override {
    TaskTest::TearDown();
    kvvm::fn::install_evt_seams(nullptr);
    kvvm::fn::install_dispatch_seams(nullptr);
    // The settings are cached for the whole process; without this a setting read in one test would
    // hold in the next.
    kvvm::fn::reset_window_proc_settings();
  }
  // A runtime window of a kind (a top-level window; WS_ styles added).
  HWND window(std::int16_t kind, std::uint32_t style = 0) {
    HWND w = usr::create_window(0, u"FNWNEVT", u"", WS_OVERLAPPEDWINDOW | style, 0, 0, 200, 150, nullptr, nullptr,
                                nullptr, nullptr);
    windows_.push_back(w);
    // Held by pointer so that an object keeps its address when the vector grows; the control
    // record stores that address.
    objects_.emplace_back(std::make_unique<fntest::Object>());
    // The record is attached after the window exists, so the messages that creation itself sends
    // find no record. A test that needs WM_CREATE with a record sends it again.
    attach(FN_CLASS_WINDOW, objects_.back().get(), w, nullptr, kind);
    return w;
  }
  fntest::Object& object_of(HWND w) { return *static_cast<fntest::Object*>(FN_GetCtlData(w)->object); }
  // A reference into the window's run-time block, so a test can both set up a field and read what
  // the procedure stored. f is one of the FN_WINRUN_ numbers.
  std::uintptr_t& run(HWND w, std::uint32_t f) { return *kvvm::fn::win_field(FN_GetCtlData(w), f); }
  // A control of a class with a recording native procedure.
  HWND control(HWND parent, std::uint32_t classId, std::int32_t x = 0, std::int32_t y = 0, std::int32_t id = 0) {
    // The window keeps its native procedure, so messages sent to it are recorded directly. Use
    // subclassed() to have the runtime's control procedure in front.
    HWND c = make(u"FnEvtNative", parent, x, y, id);
    objects_.emplace_back(std::make_unique<fntest::Object>());
    attach(classId, objects_.back().get(), c, parent);
    // Drops the messages of the creation, and with them whatever the test had recorded before;
    // take expectations on earlier messages before making another control.
    native().clear();
    return c;
  }
  // A control of a native class with the runtime's procedure of its kind in
  // front, with a creation block and a run-time block of n fields.
  template <class Create = int>
  HWND subclassed(HWND parent, std::uint32_t classId, const char16_t* nativeClass = u"FnEvtNative",
                  std::uint32_t style = 0, Create* create = nullptr, std::size_t runFields = 12) {
    // The order matters: window, record, creation block, run-time block and style first,
    // FN_CtlSubclass last, because from then on the runtime's procedure gets the messages and
    // expects a filled record.
    HWND c = usr::create_window(0, nativeClass, u"", WS_CHILD | WS_VISIBLE | style, 0, 0, 60, 40, parent, nullptr,
                                nullptr, nullptr);
    windows_.push_back(c);
    objects_.emplace_back(std::make_unique<fntest::Object>());
    CTLDATA* r = attach(classId, objects_.back().get(), c, parent);
    // The record frees its blocks to the session's storage.
    if (create) {
      // The bytes are copied, so the caller's structure may be a local, but it must be plain data
      // without a destructor of its own.
      void* block = kvstg_alc(s_->storage, sizeof(Create), nullptr);
      std::memcpy(block, create, sizeof(Create));
      r->createData = block;
    }
    auto* fields = static_cast<std::uintptr_t*>(kvstg_alc(s_->storage, runFields * sizeof(std::uintptr_t), nullptr));
    // Zeroed by hand, since the tests read these fields as flags that start at 0.
    std::fill(fields, fields + runFields, std::uintptr_t{0});
    r->runData = fields;
    last_run_ = fields;
    r->style = style;
    // Puts the runtime's procedure for the record's class in front of the native one, which goes
    // on receiving what the runtime passes along.
    FN_CtlSubclass(s_, r);
    native().clear();
    return c;
  }
  // The run-time block of the control that subclassed() made last. The next call moves it to
  // another control, so read it before that.
  std::uintptr_t* last_run_ = nullptr;

  Script script_;
  fntest::Object message_{10};
  kvvm::fn::DispatchSeams dispatch_{};
  kvvm::fn::EvtSeams evt_{};
  std::vector<std::unique_ptr<fntest::Object>> objects_;
};

// ---- The road ----

TEST_F(Procs, TheRoadRunsKvmOtherForAnUnscriptedMessageAndPassesOnUnlessHandled) {
  HWND w = window(FN_KIND_MAIN);
  HWND c = control(w, FN_CLASS_CHECKBOX);
  // Only the catch-all event is scripted, so WM_MOVE finds no event of its own and the road falls
  // back to it.
  script_.scripted = {FN_EVT_other};
  // A class scripting only kvm_other sees WM_MOVE there, as message 3.
  kvvm::fn::ctl_road(native_proc, FN_SENT_BUTTON, c, WM_MOVE, 0, 0);
  EXPECT_EQ(script_.log, std::vector<std::string>{"other"});
  EXPECT_EQ(message_.int_at(FN_MSG_NUMBER), 3);
  EXPECT_EQ(native(), std::vector<std::uint32_t>{WM_MOVE});  // 0 and no processed: passed on

  // The rule in three rows: a message goes on to the native procedure only if the event returned 0
  // and left processed unset. A return of 5 is itself the answer; with processed set, 0 is the
  // final answer too.
  const struct {
    std::int32_t returns;
    bool processed;
    LRESULT result;
    bool passedOn;
  } cases[] = {{0, false, 0, true}, {5, false, 5, false}, {0, true, 0, false}};
  // Now the message has its own event and the catch-all is gone, so what follows shows the same
  // choice for a mapped event.
  script_.scripted = {FN_EVT_move};
  for (const auto& k : cases) {
    native().clear();
    script_.returns[FN_EVT_move] = k.returns;
    script_.setsProcessed = k.processed ? std::set<std::uint16_t>{FN_EVT_move} : std::set<std::uint16_t>{};
    EXPECT_EQ(kvvm::fn::ctl_road(native_proc, FN_SENT_BUTTON, c, WM_MOVE, 0, 0), k.result) << k.returns;
    EXPECT_EQ(native().size(), k.passedOn ? 1u : 0u) << k.returns;
  }
}

// While eventsSuspended is non-zero the runtime is busy, and starting a script would enter it
// again. The message must then go straight to the native procedure, as if the class had no events.
TEST_F(Procs, ABusyLayerRunsNoEventAndNoCommonHandling) {
  HWND w = window(FN_KIND_MAIN);
  HWND c = control(w, FN_CLASS_CHECKBOX);
  script_.scripted = {FN_EVT_move, FN_EVT_other};
  // A value that would show in the result if the event ran after all; the expected 0 is the native
  // answer.
  script_.returns[FN_EVT_move] = 5;
  state_.eventsSuspended = 1;
  EXPECT_EQ(kvvm::fn::ctl_road(native_proc, FN_SENT_BUTTON, c, WM_MOVE, 0, 0), 0);
  EXPECT_EQ(FN_CtlCommonProc(c, WM_LBUTTONDOWN, 0, 0), 0);
  EXPECT_TRUE(script_.log.empty());
  EXPECT_EQ(native(), std::vector<std::uint32_t>{WM_MOVE});
  EXPECT_TRUE(seen().empty());
  // The same call with the layer free does reach the common handling, which shows that the flag
  // held it back above and nothing else. 513 is WM_LBUTTONDOWN, 0x201.
  state_.eventsSuspended = 0;
  FN_CtlCommonProc(c, WM_LBUTTONDOWN, 0, 0);
  EXPECT_EQ(seen(), std::vector<std::string>{"common 513"});
}

// ---- The window procedure ----

TEST_F(Procs, NonClientDeactivationInFavourOfADisabledWindowKeepsTheCaptionByKindAndSetting) {
  HWND disabled = make(u"FnEvtNative", nullptr, 0, 0);
  usr::enable_window(disabled, false);
  // The settings file lies beside the program and is named after it: the full path of the
  // executable with ".ini" added.
  const std::u16string ini = [] {
    std::u16string p = kvp::kernel::executable_path();
    return p + u".ini";
  }();
  // Without a setting the kind decides: main and frame windows answer 1, pop-up and child windows
  // 0. With one, the setting decides: the same pop-up kind answers 1 for "1" and 0 for "0".
  const struct {
    std::int16_t kind;
    const char* setting;  // KV_ACTIVATE_WND, or null for none
    LRESULT result;
  } cases[] = {{FN_KIND_POPUP, nullptr, 0}, {FN_KIND_CHILD, nullptr, 0}, {FN_KIND_MAIN, nullptr, 1},
               {FN_KIND_FRAME, nullptr, 1}, {FN_KIND_POPUP, "1", 1},     {FN_KIND_POPUP, "0", 0}};
  const std::string path = kvp::text::to_utf8(ini);
  for (const auto& k : cases) {
    // The setting is kept once it has been read, so it must be forgotten before the next window's
    // WM_CREATE or each case would see the first one's value.
    kvvm::fn::reset_window_proc_settings();
    std::remove(path.c_str());
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // on disk before WM_CREATE reads it.
    if (k.setting) std::ofstream(path) << "[KVWnd]\nKV_ACTIVATE_WND=" << k.setting << "\n";
    HWND w = window(k.kind);
    usr::send_message(w, WM_CREATE, 0, 0);  // the setting is read at the first creation
    // wParam 0 announces the deactivation and lParam names the window being activated, here one
    // that is disabled.
    EXPECT_EQ(usr::send_message(w, WM_NCACTIVATE, 0, reinterpret_cast<LPARAM>(disabled)), k.result)
        << k.kind << " " << (k.setting ? k.setting : "-");
  }
  // The last case leaves a file, which would otherwise steer later tests and runs.
  std::remove(path.c_str());
}

// Enter goes from the window to the button stored in FN_WINRUN_DEFAULT. The press replaces neither
// the script's keydown event, which runs both times, nor the rule that Ctrl+Enter presses nothing.
TEST_F(Procs, EnterPressesTheDefaultButtonOnlyWithoutCtrl) {
  // Only a visible button is pressed, and a child counts as visible only if its parent is shown as
  // well.
  HWND w = window(FN_KIND_MAIN, WS_VISIBLE);
  HWND button = control(w, FN_CLASS_COMMANDBUTTON);
  usr::show_window(button, SW_SHOW);
  native().clear();
  run(w, FN_WINRUN_DEFAULT) = reinterpret_cast<std::uintptr_t>(button);
  script_.scripted = {FN_EVT_keydown};
  EXPECT_EQ(usr::send_message(w, WM_KEYDOWN, VK_RETURN, 0), 1);
  EXPECT_EQ(native(), std::vector<std::uint32_t>{WM_KEYDOWN});
  native().clear();
  std::uint8_t keys[256] = {};
  usr::get_keyboard_state(keys);
  // The high bit of an entry means that the key is down.
  keys[VK_CONTROL] = 0x80;
  usr::set_keyboard_state(keys);
  EXPECT_EQ(usr::send_message(w, WM_KEYDOWN, VK_RETURN, 0), 0);
  // The keyboard state belongs to the thread and not to the test, so the key is released again.
  keys[VK_CONTROL] = 0;
  usr::set_keyboard_state(keys);
  EXPECT_TRUE(native().empty());
  EXPECT_EQ(script_.log, (std::vector<std::string>{"keydown", "keydown"}));
}

// Windows repeats WM_MOUSEMOVE without any movement. Scripts still get such a message, but it must
// not postpone the idle event, so the input tick changes only on a real move or with a button
// held.
TEST_F(Procs, AnUnchangedMousePositionFiresMouseMoveButIsNoInput) {
  HWND w = window(FN_KIND_MAIN);
  script_.scripted = {FN_EVT_mousemove};
  // The tick is stored only while the idle timer is active.
  state_.idleTimerOn = 1;
  usr::send_message(w, WM_MOUSEMOVE, 0, make_lparam(5, 6));
  // A value no real tick is expected to have: it stays if the message is not taken for input and
  // is overwritten if it is.
  state_.lastInputTick = 7;
  usr::send_message(w, WM_MOUSEMOVE, 0, make_lparam(5, 6));
  EXPECT_EQ(state_.lastInputTick, 7u);
  usr::send_message(w, WM_MOUSEMOVE, MK_LBUTTON, make_lparam(5, 6));  // a held button counts
  EXPECT_NE(state_.lastInputTick, 7u);
  // All three messages fired the event, including the one that was not counted as input.
  EXPECT_EQ(script_.log.size(), 3u);
}

TEST_F(Procs, SizingStoresTheWindowStateAndLaysOutUnlessMinimized) {
  HWND w = window(FN_KIND_MAIN);
  // Any non-zero value says that the window has a toolbar. The recording entry for the layout does
  // not follow it, so no real toolbar record is needed.
  run(w, FN_WINRUN_TOOLBAR) = 1;
  script_.scripted = {FN_EVT_size};
  // Field 23 of the window object follows the size type: 1 minimized, 2 maximized, 0 restored. A
  // minimized window has no useful client area, so its toolbars are not laid out, yet the size
  // event still runs.
  const struct {
    std::uint32_t type;
    std::int16_t state;
    std::size_t layouts;
  } cases[] = {{SIZE_MINIMIZED, 1, 0}, {SIZE_MAXIMIZED, 2, 1}, {SIZE_RESTORED, 0, 1}};
  for (const auto& k : cases) {
    seen().clear();
    script_.log.clear();
    EXPECT_EQ(usr::send_message(w, WM_SIZE, k.type, make_lparam(100, 80)), 0);
    EXPECT_EQ(object_of(w).int_at(23), k.state);
    EXPECT_EQ(std::count(seen().begin(), seen().end(), "toolbar layout"), static_cast<long>(k.layouts));
    EXPECT_EQ(script_.log, std::vector<std::string>{"size"});
  }
  // Holds the event back for sizing that the script should not hear of.
  run(w, FN_WINRUN_NO_RESIZE_EVENT) = 1;
  script_.log.clear();
  usr::send_message(w, WM_SIZE, SIZE_RESTORED, make_lparam(100, 80));
  EXPECT_TRUE(script_.log.empty());
}

// The renderer draws the items itself, so Windows finds no mnemonic in them and asks with
// WM_MENUCHAR. The answer has MNC_EXECUTE in the high word and the item's position in the low
// word.
TEST_F(Procs, MenuMnemonicsStopAtTheFirstItemWithoutARecord) {
  HWND w = window(FN_KIND_MAIN);
  HMENU menu = usr::create_popup_menu();
  // Not a usable object: the search needs only to see that the pointer is set. Nothing in this
  // test may draw the menu.
  KVBaseMenuRenderer* renderer = reinterpret_cast<KVBaseMenuRenderer*>(1);
  char16_t open[] = u"&Open", save[] = u"&Save", exit[] = u"E&xit";
  rtmen a{}, c{};
  a.text = open;
  a.renderer = renderer;
  c.text = exit;
  c.renderer = renderer;
  rtmen b{};
  b.text = save;  // no renderer: the search ends here
  for (rtmen* item : {&a, &b, &c}) {
    usr::append_menu(menu, MF_STRING, 1, item->text);
    usr::MenuItemInfo info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_DATA;
    info.dwItemData = reinterpret_cast<std::uintptr_t>(item);
    // The three items share the id 1, so the record is set by position; the item just appended is
    // at count - 1.
    usr::set_menu_item_info(menu, static_cast<std::uint32_t>(usr::get_menu_item_count(menu) - 1), true, &info);
  }
  const LPARAM m = reinterpret_cast<LPARAM>(menu);
  EXPECT_EQ(usr::send_message(w, WM_MENUCHAR, u'o', m), (MNC_EXECUTE << 16) | 0);
  // The letter is compared without regard to case, since the text has a capital "O" and both forms
  // must match.
  EXPECT_EQ(usr::send_message(w, WM_MENUCHAR, u'O', m), (MNC_EXECUTE << 16) | 0);
  // "E&xit" at position 2 would match, but the walk ends at position 1, whose record has no
  // renderer. A high word of 0 leaves the key to the menu's own handling.
  EXPECT_EQ(usr::send_message(w, WM_MENUCHAR, u'x', m) >> 16, 0);  // after the item without record
  usr::destroy_menu(menu);
}

// An answer of 0 from the script means that the item was not drawn. The window procedure then
// tries the menu renderer and, if that does not draw either, hands the message to the common road,
// which runs the event again.
TEST_F(Procs, DrawItemRunsItsEventTwiceWhenNeitherScriptNorMenuDrewIt) {
  HWND w = window(FN_KIND_MAIN);
  script_.scripted = {FN_EVT_drawitem};
  usr::send_message(w, WM_DRAWITEM, 0, 0);
  EXPECT_EQ(script_.log, (std::vector<std::string>{"drawitem", "drawitem"}));
  script_.log.clear();
  script_.returns[FN_EVT_drawitem] = 1;
  EXPECT_EQ(usr::send_message(w, WM_DRAWITEM, 0, 0), 1);
  EXPECT_EQ(script_.log, std::vector<std::string>{"drawitem"});
  // An item of the menu renderer is drawn by it: the event runs once.
  script_.log.clear();
  // The script declines again, but now there is a record with a renderer, so the message is
  // answered with 1 before it can reach the road.
  script_.returns[FN_EVT_drawitem] = 0;
  KVContempMenuRenderer renderer;
  char16_t text[] = u"Open";
  rtmen item{};
  item.text = text;
  item.renderer = &renderer;
  item.owner = w;
  kvp::HDC dc = gdi::create_compatible_dc(nullptr);
  // The bitmap has the size of the item's rectangle, 80 by 20, so all of the drawing falls inside
  // it.
  kvp::HBITMAP bitmap = gdi::create_compatible_bitmap(dc, 80, 20);
  kvp::HGDIOBJ old = gdi::select_object(dc, bitmap);
  // An owner-drawn menu item has its rtmen record in the item data, which is how the window
  // procedure finds the renderer.
  DrawItemStruct di{ODT_MENU, 0, 1, ODA_DRAWENTIRE, 0, nullptr, dc, gdi::Rect{0, 0, 80, 20},
                    reinterpret_cast<std::uintptr_t>(&item)};
  EXPECT_EQ(usr::send_message(w, WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&di)), 1);
  EXPECT_EQ(script_.log, std::vector<std::string>{"drawitem"});
  // A bitmap must not be deleted while a device context has it selected, so the former one goes
  // back first.
  gdi::select_object(dc, old);
  gdi::delete_object(bitmap);
  gdi::delete_dc(dc);
}

// Closing can itself lead to another WM_CLOSE, from a script or the system. While
// FN_WINRUN_CLOSING is set the message is swallowed, so neither the query nor the close event runs
// twice and the window is not destroyed under the first close.
TEST_F(Procs, CloseWhileClosingAnswersZeroAndFiresNothing) {
  HWND w = window(FN_KIND_MAIN);
  script_.scripted = {FN_EVT_close, FN_EVT_closequery, FN_EVT_other};
  run(w, FN_WINRUN_CLOSING) = 1;
  EXPECT_EQ(usr::send_message(w, WM_CLOSE, 0, 0), 0);
  EXPECT_TRUE(script_.log.empty());
  EXPECT_TRUE(usr::is_window(w));
}

// Closing can be stopped in two places: by the closequery script returning 1 and by an engine
// window answering 0 to WM_QUERYENDSESSION. Note the opposite senses: 1 from the script refuses, 1
// from the engine agrees.
TEST_F(Procs, TheCloseSequenceAsksTheDescendantsTheScriptAndTheDataControlsInOrder) {
  const struct {
    std::int32_t queryReturns;  // the closequery script's return value
    LRESULT engine;             // the Rowpane inside the user object answers
    bool closes;
  } cases[] = {{0, 1, true}, {1, 1, false}, {0, 0, false}};
  for (const auto& k : cases) {
    HWND w = window(FN_KIND_MAIN);
    // The Rowpane sits two user objects deep, so the engines must be searched for through nested
    // containers and not only among the window's direct children.
    HWND user = control(w, FN_CLASS_USEROBJECT);
    HWND inner = control(user, FN_CLASS_USEROBJECT);
    HWND rp = control(inner, FN_CLASS_ROWPANE);
    usr::set_window_long_ptr(rp, 0, 1);  // the engine window holds an instance
    engine_answer = k.engine;
    script_.log.clear();
    script_.scripted = {FN_EVT_close, FN_EVT_closequery};
    script_.returns[FN_EVT_closequery] = k.queryReturns;
    // Building the controls sent messages of its own; cleared so that the first entry is the first
    // message of the close.
    native().clear();
    // A completed close answers 0, a refused one 1.
    EXPECT_EQ(usr::send_message(w, WM_CLOSE, 0, 0), k.closes ? 0 : 1) << k.queryReturns << k.engine;
    EXPECT_EQ(usr::is_window(w), !k.closes);
    // The query runs in each of the three cases, the close event only when nobody refused. In the
    // third case the script agrees and the engine refuses, so close must not have run.
    std::vector<std::string> expected{"closequery"};
    if (k.closes) expected.push_back("close");
    EXPECT_EQ(script_.log, expected);
    // The registered document-close message reached the descendants first.
    ASSERT_FALSE(native().empty());
    // The number of a registered message is not fixed, but registering the same name again returns
    // the same number, so it is looked up here.
    EXPECT_EQ(native().front(), usr::register_window_message(u"OCM_ActiveXDocClose"));
    if (!k.closes) {
      // A refused window lives on until the teardown. With the slot cleared the engine no longer
      // refuses, and with CLOSING set a further WM_CLOSE is answered without running events.
      usr::set_window_long_ptr(rp, 0, 0);
      run(w, FN_WINRUN_CLOSING) = 1;
    }
  }
}

// A transparent control has no background of its own: it has the window paint itself and the
// siblings lying under it into the control's device context. Painting starts with the lowest
// sibling so that the higher ones cover it.
TEST_F(Procs, TheBackgroundBehindAControlPaintsTheSiblingsBeneathItBottomUp) {
  HWND w = window(FN_KIND_MAIN);
  // Children go to the bottom as they are made: the target is on top.
  HWND target = control(w, FN_CLASS_STATICTEXT, 0, 0, 1);
  control(w, FN_CLASS_STATICTEXT, 5, 5, 2);
  HWND clear = control(w, FN_CLASS_STATICTEXT, 10, 10, 3);
  control(w, FN_CLASS_STATICTEXT, 300, 300, 4);  // elsewhere: not painted
  // Gives this sibling the transparent background colour, which changes the flags it is asked to
  // print with.
  FN_GetCtlData(clear)->backColor = 0x20000000u;
  for (HWND c : {target, clear}) usr::show_window(c, SW_SHOW);
  kvp::HDC dc = gdi::get_dc(w);
  // wParam is the device context to paint into, lParam the control whose background is wanted.
  usr::send_message(w, FN_WM_PAINT_BACKGROUND, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(target));
  gdi::release_dc(w, dc);
  const std::uint32_t all = PRF_CHECKVISIBLE | PRF_NONCLIENT | PRF_CLIENT | PRF_CHILDREN | PRF_OWNED;
  // Sibling 3 lies lowest and prints first. Being transparent it is not asked to erase, since that
  // would wipe out what is already painted; sibling 2 is opaque and gets PRF_ERASEBKGND. The
  // target and the distant sibling 4 do not appear.
  EXPECT_EQ(heard(), (std::vector<std::string>{"print 3 " + std::to_string(all),
                                               "print 2 " + std::to_string(all | PRF_ERASEBKGND)}));
}

// ---- Controls: buttons, statics, bars ----

TEST_F(Procs, ButtonsAndStaticsKeepTheirAttributesAndAnswerThemselves) {
  HWND w = window(FN_KIND_MAIN);
  HWND box = subclassed(w, FN_CLASS_CHECKBOX);
  auto& o = *static_cast<fntest::Object*>(FN_GetCtlData(box)->object);
  // Field 28 takes the check value itself, and field 31 tells whether it is the third state. The
  // value 2 gives 2 and 1; going on to 1 must also set field 31 back to 0.
  for (const auto& [check, third] : {std::pair{2, 1}, std::pair{1, 0}}) {
    usr::send_message(box, BM_SETCHECK, check, 0);
    EXPECT_EQ(o.int_at(28), check);
    EXPECT_EQ(o.int_at(31), third);
  }
  // A static text with a text of its own answers from it.
  HWND text = subclassed(w, FN_CLASS_STATICTEXT);
  char16_t hello[] = u"Hello";
  FN_GetCtlData(text)->text = hello;
  char16_t buffer[3] = {u'x', u'x', u'x'};
  // The size counts the terminating zero, so a buffer of 3 holds two characters and the answer is
  // 2, not the full length.
  EXPECT_EQ(usr::send_message(text, WM_GETTEXT, 3, reinterpret_cast<LPARAM>(buffer)), 2);
  EXPECT_EQ(std::u16string(buffer), u"He");
  // With a size of 0 there is no room even for the terminator: nothing is written and the answer
  // is 0.
  EXPECT_EQ(usr::send_message(text, WM_GETTEXT, 0, reinterpret_cast<LPARAM>(buffer)), 0);
  EXPECT_EQ(usr::send_message(text, WM_GETTEXTLENGTH, 0, 0), 5);
  // The native control never saw the text messages; the answers came from the record's text, which
  // the native window does not hold.
  EXPECT_TRUE(native().empty());
  // The mouse leaving a flat button ends its hover look, with no event.
  FN_BUTTON_CREATE flat{0, 0, 1};
  HWND button = subclassed(w, FN_CLASS_COMMANDBUTTON, u"FnEvtNative", 0, &flat);
  // Both events are scripted, so one fired by the leave message would show in the log.
  script_.scripted = {FN_EVT_other, FN_EVT_mousemove};
  usr::send_message(button, WM_MOUSEMOVE, 0, 0);
  // Field 0 of the button's run-time block is the hover mark: set by the first mouse move over a
  // flat button, cleared by WM_MOUSELEAVE.
  EXPECT_EQ(last_run_[0], 1u);
  script_.log.clear();
  EXPECT_EQ(usr::send_message(button, WM_MOUSELEAVE, 0, 0), 0);
  EXPECT_EQ(last_run_[0], 0u);
  EXPECT_TRUE(script_.log.empty());
  // A group box answers hit tests as client area.
  HWND group = subclassed(w, FN_CLASS_GROUPBOX);
  script_.scripted = {FN_EVT_nchittest};
  // The script's answer would let clicks fall through the box to the window behind it; the
  // procedure answers HTCLIENT all the same.
  script_.returns[FN_EVT_nchittest] = HTTRANSPARENT;
  EXPECT_EQ(usr::send_message(group, WM_NCHITTEST, 0, 0), HTCLIENT);
}

// The whole way from a sent message to its event, where the Maps tests check only the lookup. A
// number outside the map of the control's class must arrive as kvm_other and not as the event
// another class has for it.
TEST_F(Procs, MessagesScriptsSendReachTheEventOfTheirClassOrOnlyKvmOther) {
  HWND w = window(FN_KIND_MAIN);
  const struct {
    std::uint32_t classId;
    const char16_t* nativeClass;
    std::uint32_t message;
    std::string event;
  } cases[] = {
      {FN_CLASS_DROPDOWNLISTBOX, u"FnEvtNative", WM_USER + 13, "cbselectstring"},
      {FN_CLASS_LISTBOX, u"FnEvtNative", WM_USER + 1, "lbaddstring"},
      {FN_CLASS_SINGLELINEEDIT, u"FnEvtNative", WM_USER + 7, "other"},
      {FN_CLASS_CHECKBOX, u"FnEvtNative", 0x405, "other"},
      {FN_CLASS_CHECKBOX, u"FnEvtNative", WM_USER + 1, "bmsetcheck"},
  };
  for (const auto& k : cases) {
    HWND c = subclassed(w, k.classId, k.nativeClass);
    // The events of all the classes are scripted at once, so a message looked up in the wrong map
    // would log a wrong name instead of nothing.
    script_.scripted = {FN_EVT_other, FN_EVT_cbselectstring, FN_EVT_lbaddstring, FN_EVT_bmsetcheck};
    script_.log.clear();
    usr::send_message(c, k.message, 0, 0);
    EXPECT_EQ(script_.log, std::vector<std::string>{k.event}) << std::hex << k.message;
  }
  // A custom user object: WM_USER + 3 is kvm_custom04, + 75 only kvm_other.
  HWND user = make(u"FnEvtNative", w, 0, 0);
  // Has its native procedure and no runtime procedure in front, so FN_UserCustomWnd is called
  // directly.
  objects_.emplace_back(std::make_unique<fntest::Object>());
  attach(FN_CLASS_USEROBJECT, objects_.back().get(), user, w);
  script_.scripted = {FN_EVT_other, FN_EVT_custom04};
  // The custom range has 75 events: WM_USER + 3 is the fourth, and WM_USER + 75 lies just behind
  // the last.
  for (const auto& [message, event] : {std::pair{WM_USER + 3, "custom04"}, std::pair{WM_USER + 75, "other"}}) {
    script_.log.clear();
    FN_UserCustomWnd(user, message, 0, 0);
    EXPECT_EQ(script_.log, std::vector<std::string>{event});
  }
}

// ---- Controls: edits, lists, tabs ----

TEST_F(Procs, EditKeysNotifyOnceKeepDisplayOnlyTextAndLeaveEnterToTheDefaultButton) {
  HWND w = window(FN_KIND_MAIN, WS_VISIBLE);
  HWND parent = make(u"FnEvtNative", w, 0, 0);  // hears the notifications
  usr::show_window(parent, SW_SHOW);
  HWND edit = subclassed(parent, FN_CLASS_SINGLELINEEDIT, u"Edit");
  // Changes the text, so there is something to report when Enter is pressed.
  usr::send_message(edit, WM_CHAR, u'a', 0);
  heard().clear();
  usr::send_message(edit, WM_KEYDOWN, VK_RETURN, 0);
  usr::send_message(edit, WM_KEYDOWN, VK_RETURN, 0);
  // The first Enter reports the change to the parent. The second finds no new change and must stay
  // silent, or the script would handle the same entry twice.
  EXPECT_EQ(heard(), std::vector<std::string>{"command 1548"});

  // The second member makes the edit display-only. The native window here is the recording class,
  // so a key that gets past the runtime shows in native().
  FN_SLE_CREATE readOnly{0, 1};
  HWND shown = subclassed(parent, FN_CLASS_SINGLELINEEDIT, u"FnEvtNative", 0, &readOnly);
  const std::uint32_t beeps = usr::beep_count();
  EXPECT_EQ(usr::send_message(shown, WM_CHAR, u'x', 0), 0);
  // A rejected character is answered with exactly one beep.
  EXPECT_EQ(usr::beep_count(), beeps + 1);
  // These keys would alter the text without producing a character that WM_CHAR could reject, so
  // they are stopped at the key-down.
  for (std::int32_t key : {VK_BACK, VK_DELETE, VK_INSERT}) usr::send_message(shown, WM_KEYDOWN, key, 0);
  EXPECT_TRUE(native().empty());
  std::uint8_t keys[256] = {};
  usr::get_keyboard_state(keys);
  keys[VK_CONTROL] = 0x80;
  usr::set_keyboard_state(keys);
  usr::send_message(shown, WM_KEYDOWN, VK_INSERT, 0);  // Ctrl+Insert copies
  keys[VK_CONTROL] = 0;
  usr::set_keyboard_state(keys);
  EXPECT_EQ(native(), std::vector<std::uint32_t>{WM_KEYDOWN});

  // A multi-line edit: Enter presses the usable default button unless the
  // edit ignores it.
  HWND button = control(w, FN_CLASS_COMMANDBUTTON);
  // The default button counts only if it can be used, so it is shown before it is entered in the
  // window's block.
  usr::show_window(button, SW_SHOW);
  run(w, FN_WINRUN_DEFAULT) = reinterpret_cast<std::uintptr_t>(button);
  for (std::int32_t ignore : {0, 1}) {
    FN_MLE_CREATE m{0, nullptr, 0, ignore};
    // A real multi-line edit, so that an Enter the runtime lets through leaves a line break that
    // can be measured.
    HWND mle = subclassed(parent, FN_CLASS_MULTILINEEDIT, u"Edit", ES_MULTILINE, &m);
    std::int32_t navigated = 0;
    // The replaced entry cannot capture the local counter, so it goes through this static pointer,
    // set anew in each round.
    static std::int32_t* counter = nullptr;
    counter = &navigated;
    evt_.navigate_key = [](HWND, std::uint32_t, WPARAM, LPARAM) -> std::int32_t {
      ++*counter;
      return 0;
    };
    // A keyboard sends both the key-down and the character. The pair must navigate once, and the
    // character must not slip a line break into the text after the key was used for the button.
    usr::send_message(mle, WM_KEYDOWN, VK_RETURN, 0);
    usr::send_message(mle, WM_CHAR, VK_RETURN, 0);
    EXPECT_EQ(navigated, ignore ? 0 : 1) << ignore;
    // With the fourth member 0, Enter belongs to the default button and the text stays empty; with
    // 1 it belongs to the edit and starts a new line.
    EXPECT_EQ(usr::get_window_text_length(mle) > 0, ignore == 1) << ignore;
  }
}

// Measuring every item is costly, so adding items only marks the extent as out of date, and the
// next paint measures once.
TEST_F(Procs, ListsRecomputeTheExtentOnceAndDropDownsStoreTheSelectedText) {
  HWND w = window(FN_KIND_MAIN);
  static std::int32_t extents = 0;
  extents = 0;
  // This table is a local and is installed by address, so it has to be uninstalled before the test
  // returns.
  kvvm::fn::CtlSeams table = kvvm::fn::default_ctl_seams();
  table.listbox_extent = [](ob_this*, CTLDATA*) { ++extents; };
  kvvm::fn::install_ctl_seams(&table);
  HWND list = subclassed(w, FN_CLASS_LISTBOX, u"ListBox", WS_HSCROLL);
  for (const char16_t* item : {u"one", u"two", u"three"})
    usr::send_message(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
  usr::send_message(list, WM_PAINT, 0, 0);
  usr::send_message(list, WM_PAINT, 0, 0);
  // Three items and two paints, one measurement: the items share it, and the second paint finds
  // nothing changed.
  EXPECT_EQ(extents, 1);
  kvvm::fn::install_ctl_seams(nullptr);

  HWND combo = subclassed(w, FN_CLASS_DROPDOWNLISTBOX, u"ComboBox", CBS_DROPDOWNLIST);
  for (const char16_t* item : {u"red", u"green", u"blue", u"white"})
    usr::send_message(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
  auto& o = *static_cast<fntest::Object*>(FN_GetCtlData(combo)->object);
  // Field 27 holds the selected text; an unset string reads as empty so that the comparison is
  // valid from the start.
  auto text = [&] { return std::u16string(ot_ptr<char16_t>(&o.at(27)) ? ot_ptr<char16_t>(&o.at(27)) : u""); };
  usr::send_message(combo, CB_SETCURSEL, 3, 0);
  EXPECT_EQ(text(), u"white");
  // Taking the selection away leaves the stored text as it was: the attribute keeps "white"
  // although no item is selected.
  usr::send_message(combo, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
  EXPECT_EQ(text(), u"white");
}

// A tab page's key can reach the tab control although another window has the focus. The tab must
// not page then, so the key goes to its parent.
TEST_F(Procs, AKeyToATabWithoutTheFocusGoesToItsParent) {
  HWND w = window(FN_KIND_MAIN);
  HWND parent = make(u"FnEvtNative", w, 0, 0);
  HWND tab = subclassed(parent, FN_CLASS_TAB);
  heard().clear();
  usr::send_message(tab, WM_KEYDOWN, VK_RIGHT, 0);
  EXPECT_EQ(heard(), std::vector<std::string>{"key " + std::to_string(VK_RIGHT)});
}

// ---- Controls: Rowpane controls, OLE controls, the MDI client ----

TEST_F(Procs, ARowpaneHidesOnCloseWithoutAScriptAndIsNotActivatedWithoutATabOrder) {
  HWND w = window(FN_KIND_MAIN, WS_VISIBLE);
  HWND rp = subclassed(w, FN_CLASS_ROWPANE);
  auto& o = *static_cast<fntest::Object*>(FN_GetCtlData(rp)->object);
  // Field 2 is the visible attribute, which has to follow when the control hides.
  o.boolean(2, true);
  script_.scripted = {FN_EVT_syscommand};
  // A non-zero answer from the script ends the matter, so the runtime's own handling of the close
  // is skipped and the control stays visible.
  script_.returns[FN_EVT_syscommand] = 1;  // a script that handles the close
  usr::send_message(rp, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_TRUE(usr::is_window_visible(rp));
  script_.scripted.clear();
  // Without a script, SC_CLOSE hides the control instead of destroying it, so it can be shown
  // again, and the attribute is set to false along with it.
  EXPECT_EQ(usr::send_message(rp, WM_SYSCOMMAND, SC_CLOSE, 0), 0);
  EXPECT_FALSE(usr::is_window_visible(rp));
  EXPECT_TRUE(usr::is_window(rp));
  EXPECT_EQ(o.int_at(2), 0);
  // A control without a tab order cannot take the focus, so clicking it must not activate it
  // either. With a tab order of 10 the usual answer applies.
  EXPECT_EQ(usr::send_message(rp, WM_MOUSEACTIVATE, 0, 0), MA_NOACTIVATE);
  FN_GetCtlData(rp)->tabOrder = 10;
  EXPECT_NE(usr::send_message(rp, WM_MOUSEACTIVATE, 0, 0), MA_NOACTIVATE);
}

// The activation member decides which message starts the object: 1 a double click, 2 getting the
// focus or a button press, and 0 none of those tried here, which leaves it to the script.
TEST_F(Procs, OleControlsActivateByTheirActivationMode) {
  HWND w = window(FN_KIND_MAIN);
  // The lambda below captures nothing, so it reaches the test's list through this static pointer.
  static std::vector<std::string>* log = nullptr;
  std::vector<std::string> activations;
  log = &activations;
  evt_.ole_activate = [](CTLDATA*, std::int32_t code) { log->push_back("activate " + std::to_string(code)); };
  const struct {
    std::int32_t activation;
    std::uint32_t message;
    bool activates;
  } cases[] = {{1, WM_LBUTTONDBLCLK, true}, {1, WM_LBUTTONDOWN, false}, {1, WM_SETFOCUS, false},
               {2, WM_SETFOCUS, true},      {2, WM_LBUTTONDOWN, true},  {0, WM_LBUTTONDBLCLK, false}};
  for (const auto& k : cases) {
    FN_OLE_CREATE create{};
    create.activation = k.activation;
    HWND ole = subclassed(w, FN_CLASS_OLECONTROL, u"FnEvtNative", 0, &create);
    // Creating and subclassing come first; only activations caused by the message itself are
    // counted.
    activations.clear();
    usr::send_message(ole, k.message, 0, 0);
    EXPECT_EQ(activations.size(), k.activates ? 1u : 0u) << k.activation << " " << k.message;
  }
}

// The MDI client's own procedure, recorded in front of the platform's.
kvp::WNDPROC g_mdiNative = nullptr;
// Notes only WM_MDIDESTROY and passes everything on, so the client works as usual while the test
// can tell whether the runtime used the client's own destroy.
LRESULT mdi_recorder(HWND w, std::uint32_t m, WPARAM wp, LPARAM lp) {
  if (m == WM_MDIDESTROY) heard().push_back("client destroys");
  return usr::call_window_proc(g_mdiNative, w, m, wp, lp);
}

// The runtime has to destroy a sheet that was never shown by itself, and leaves the others to the
// MDI client. Both ways end with the window gone; they differ only in whether the client's own
// procedure saw WM_MDIDESTROY.
TEST_F(Procs, AnActiveSheetNeverShownClosesWithoutTheClientsDestroy) {
  HWND frame = window(FN_KIND_FRAME);
  usr::ClientCreateStruct ccs{nullptr, 100};
  HWND client = usr::create_window(0, u"MDIClient", u"", WS_CHILD | WS_VISIBLE, 0, 0, 100, 100, frame,
                                   reinterpret_cast<HMENU>(std::intptr_t{FN_MDI_CLIENT_ID}), nullptr, &ccs);
  windows_.push_back(client);
  // Read before the recorder takes its place; the other way round the recorder would call itself
  // without end.
  g_mdiNative = reinterpret_cast<kvp::WNDPROC>(usr::get_window_long_ptr(client, GWL_WNDPROC));
  usr::set_window_long_ptr(client, GWL_WNDPROC, reinterpret_cast<std::intptr_t>(mdi_recorder));
  objects_.emplace_back(std::make_unique<fntest::Object>());
  CTLDATA* cr = attach(FN_CLASS_MDICLIENT, objects_.back().get(), client, frame);
  // Subclassed last, so the runtime's procedure stands in front of the recorder and the recorder
  // hears only what the runtime lets through to the client.
  FN_CtlSubclass(s_, cr);
  for (bool shown : {false, true}) {
    usr::MdiCreateStruct mcs{u"FnEvtNative", u"sheet", nullptr, 0, 0, 50, 50, shown ? WS_VISIBLE : 0u, 0};
    auto sheet = reinterpret_cast<HWND>(usr::send_message(client, WM_MDICREATE, 0, reinterpret_cast<LPARAM>(&mcs)));
    ASSERT_NE(sheet, nullptr);
    objects_.emplace_back(std::make_unique<fntest::Object>());
    attach(FN_CLASS_WINDOW, objects_.back().get(), sheet, client, FN_KIND_SHEET);
    // Marks whether the sheet has been shown and counted, the state that separates the two ways of
    // closing.
    run(sheet, FN_WINRUN_COUNTED) = shown ? 1 : 0;
    // The sheet must be the active one for the special case to apply.
    usr::send_message(client, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(sheet), 0);
    heard().clear();
    usr::send_message(client, WM_MDIDESTROY, reinterpret_cast<WPARAM>(sheet), 0);
    EXPECT_FALSE(usr::is_window(sheet)) << shown;
    EXPECT_EQ(heard(), shown ? std::vector<std::string>{"client destroys"} : std::vector<std::string>{}) << shown;
  }
}

// The end of an edit mask must not unload a module just because the window's instance handle names
// one that differs from the parent's. The common handling still sees WM_NCDESTROY exactly once.
TEST_F(Procs, AnEditMaskFreesNothingOfItsOwnAtTheEnd) {
  HWND w = window(FN_KIND_MAIN);
  HWND mask = subclassed(w, FN_CLASS_EDITMASK);
  // The edit's instance handle is the module of this program, not its
  // parent's: still nothing of it is freed.
  auto self = reinterpret_cast<std::intptr_t>(kvp::kernel::module_of(reinterpret_cast<const void*>(&native_proc)));
  usr::set_window_long_ptr(mask, GWL_HINSTANCE, self);
  seen().clear();
  usr::destroy_window(mask);
  EXPECT_EQ(std::count(seen().begin(), seen().end(), "common " + std::to_string(WM_NCDESTROY)), 1);
  // If the module had been released, its handle would no longer lead to a path.
  EXPECT_FALSE(kvp::kernel::module_path(reinterpret_cast<kvp::HMODULE>(self)).empty());
}

// A transparent tree view shows its parent's background where it would show
// the window colour, and its items over it.
TEST_F(Procs, ATransparentTreeViewPaintsOverItsParentsBackground) {
  // A pop-up without caption or border, so the snapshot holds nothing but the client area and the
  // tree.
  HWND w = usr::create_window(0, u"FNWNEVT", u"", WS_POPUP | WS_VISIBLE, 0, 0, 160, 120, nullptr, nullptr, nullptr,
                              nullptr);
  windows_.push_back(w);
  objects_.emplace_back(std::make_unique<fntest::Object>());
  CTLDATA* wr = attach(FN_CLASS_WINDOW, objects_.back().get(), w, nullptr, FN_KIND_POPUP);
  // A hatch shows not only that the background comes through but also that it is aligned: painted
  // from a wrong origin, its lines would break at the edge of the tree.
  wr->hBackBrush = gdi::create_hatch_brush(kvp::HS_DIAGCROSS, 0x0080C0);
  wr->backColor = 0xFFFFFF;
  HWND tree = subclassed(w, FN_CLASS_TREEVIEW, u"KVTreeView32_100");
  usr::move_window(tree, 20, 15, 120, 90, false);
  FN_GetCtlData(tree)->backColor = 0x20000000u;
  for (const char16_t* name : {u"Alpha", u"Beta", u"Gamma"}) {
    TVINSERTSTRUCTW item{};
    item.hParent = TVI_ROOT;
    item.hInsertAfter = TVI_LAST;
    item.item.mask = TVIF_TEXT;
    item.item.pszText = const_cast<char16_t*>(name);
    usr::send_message(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
  }
  // RDW_UPDATENOW paints before the call returns, children included, so the snapshot sees the
  // finished window without running a message loop.
  usr::redraw_window(w, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  const std::string picture = std::string(KV_WINDOW_OUT) + "/treeview_transparent.png";
  ASSERT_TRUE(gdi::snapshot_window_png(w, picture));
  const std::string golden = std::string(KV_WINDOW_TESTDATA) + "/treeview_transparent.png";
  const std::string diff = "/usr/bin/python3 " KV_GOLDEN_DIFF " " + picture + " " + golden + " 8 0";
  // The comparison script reports by its exit status, 0 for a match. The failure text names both
  // pictures so they can be opened side by side.
  EXPECT_EQ(std::system(diff.c_str()), 0) << picture << " against " << golden;
  // The test made the brush and deletes it; the record's field is then cleared so that the
  // teardown finds no deleted handle.
  gdi::delete_object(wr->hBackBrush);
  wr->hBackBrush = nullptr;
}

// ---- Menus of the renderer ----

void set_record(HMENU menu, std::uint32_t position, rtmen* record, bool ownerDrawn = false) {
  usr::MenuItemInfo info{};
  info.cbSize = sizeof info;
  info.fMask = MIIM_DATA | (ownerDrawn ? MIIM_FTYPE : 0);
  info.fType = ownerDrawn ? MFT_OWNERDRAW : 0;
  info.dwItemData = reinterpret_cast<std::uintptr_t>(record);
  // Works by position. The item type is written only when ownerDrawn asks for it, because the mask
  // names the fields that count; otherwise the type stays as it was.
  usr::set_menu_item_info(menu, position, true, &info);
}
// The record kept in an item's data, or null for an item without one, as the structure starts
// zeroed. The item type is stored too if the caller wants it.
rtmen* record_of(HMENU menu, std::uint32_t position, std::uint32_t* type = nullptr) {
  usr::MenuItemInfo info{};
  info.cbSize = sizeof info;
  info.fMask = MIIM_DATA | MIIM_FTYPE;
  usr::get_menu_item_info(menu, position, true, &info);
  if (type) *type = info.fType;
  return reinterpret_cast<rtmen*>(info.dwItemData);
}

// The colours are set on a menu object, but the renderers do the drawing, one per menu level.
// Applying them must therefore go down into the submenus and carry each attribute to the renderer
// of that level.
TEST_F(Procs, ContemporaryMenusTakeTheColoursOfTheirMenuObjects) {
  HWND w = window(FN_KIND_MAIN);
  HMENU bar = usr::create_menu();
  HMENU file = usr::create_popup_menu();
  usr::append_menu(bar, MF_POPUP, reinterpret_cast<std::uintptr_t>(file), u"File");
  usr::append_menu(file, MF_STRING, 11, u"Open");
  KVContempMenuRenderer top, sub;
  fntest::Object colours;
  // Fields 24, 25 and 26 are the text, text background and highlight colours; 36 and 37 are the
  // title bar and bitmap background. Five different values, so a mixed-up pair would be noticed.
  colours.longint(24, 0x102030).longint(25, 0x405060).longint(26, 0x708090).longint(36, 0x0000FF).longint(37, 0x00FF00);
  rtmen barItem{}, fileItem{};
  barItem.renderer = &top;
  barItem.object = &colours;
  fileItem.renderer = &sub;
  fileItem.object = &colours;
  set_record(bar, 0, &barItem);
  set_record(file, 0, &fileItem);
  // Called for the bar alone; the popup's renderer gets its colours only because the call follows
  // the submenu.
  FN_MenuApplyColors(w, bar, 1);
  for (KVContempMenuRenderer* r : {&top, &sub}) {
    EXPECT_EQ(r->GetTextColor(), 0x102030u);
    EXPECT_EQ(r->GetTextBKColor(), 0x405060u);
    EXPECT_EQ(r->GetHighlightColor(), 0x708090u);
    EXPECT_EQ(r->GetTitleBarColor(), 0x0000FFu);
    EXPECT_EQ(r->GetBitmapBKColor(), 0x00FF00u);
  }
  // Only the top level gets the menu bar's brush.
  ASSERT_NE(top.GetMenuBarBrush(), nullptr);
  // The brush paints the bar of the window, which a submenu does not have.
  EXPECT_EQ(sub.GetMenuBarBrush(), nullptr);
  usr::MenuInfo info{};
  info.cbSize = sizeof info;
  info.fMask = MIM_BACKGROUND;
  usr::get_menu_info(bar, &info);
  // The menu and the renderer share one brush handle, so it has one owner and is to be deleted
  // once.
  EXPECT_EQ(info.hbrBack, top.GetMenuBarBrush());
  // The test deletes the shared brush and takes it out of the renderer, which must not go on
  // holding a deleted handle.
  gdi::delete_object(top.GetMenuBarBrush());
  top.SetMenuBarBrush(nullptr);
  // Destroying a menu also destroys the submenus attached to it, so file needs no call of its own.
  usr::destroy_menu(bar);
}

// The MDI client adds its own items to the sheet's menu, and they come without a record. The
// refresh adopts them: it gives each a record and the renderer of the menu, keeps the records in
// adoptedMenuItems, and frees them once no item uses them. The test follows one record of each
// sort from adoption to its release.
TEST_F(Procs, TheMdiClientsItemsAreDrawnByTheRendererAndRefreshedWithoutLosingThoseInUse) {
  HWND frame = window(FN_KIND_FRAME);
  HWND client = make(u"FnEvtNative", frame, 0, 0);
  HWND sheet = make(u"FnEvtNative", client, 0, 0);
  HMENU bar = usr::create_menu();
  usr::append_menu(bar, MF_STRING, 1, u"&File");
  usr::append_menu(bar, MF_STRING, 5, u"&Tile");
  usr::append_menu(bar, MF_SEPARATOR, 0, nullptr);
  KVContempMenuRenderer renderer;
  rtmen file{};
  file.renderer = &renderer;
  file.owner = sheet;
  // The one item that already has a record; the refresh takes the renderer from it and leaves the
  // item itself alone.
  set_record(bar, 0, &file, true);  // the renderer's own item
  usr::set_menu(frame, bar);
  // The refresh is normally started by this timer. The test sets it, as the runtime would, but
  // calls the function directly instead of waiting.
  usr::set_timer(sheet, FN_MDI_MENU_TIMER, 50, nullptr);
  FN_MdiMenuRefresh(sheet);
  std::uint32_t type = 0;
  rtmen* tile = record_of(bar, 1, &type);
  ASSERT_NE(tile, nullptr);
  EXPECT_TRUE(type & MFT_OWNERDRAW);
  // The record carries the text, because an owner-drawn item is drawn from its record and not from
  // the menu.
  EXPECT_EQ(std::u16string(tile->text), u"&Tile");
  EXPECT_EQ(tile->id, 5);
  EXPECT_EQ(tile->renderer, &renderer);
  rtmen* separator = record_of(bar, 2);
  ASSERT_NE(separator, nullptr);
  // A separator has no command, so its record gets 2048 as id. That is the same value as the flag
  // 0x800, which is MF_SEPARATOR.
  EXPECT_EQ(separator->id, 2048);
  EXPECT_EQ(separator->flags, 0x800);
  EXPECT_EQ(separator->text, nullptr);
  // The client drops the separator; the next refresh frees its record and
  // keeps the one the "Tile" item still draws with.
  usr::delete_menu(bar, 2, MF_BYPOSITION);
  usr::set_timer(sheet, FN_MDI_MENU_TIMER, 50, nullptr);
  FN_MdiMenuRefresh(sheet);
  // The sheet's own record and the adopted one are both the same objects as before: the refresh
  // must not adopt an item a second time.
  EXPECT_EQ(record_of(bar, 0), &file);
  EXPECT_EQ(record_of(bar, 1), tile);
  EXPECT_EQ(std::u16string(tile->text), u"&Tile");
  std::int32_t listed = 0;
  // The list keeps its own place for the walk, since get_next is given only the list. Such walks
  // must not be nested.
  for (void* e = shlist_get_first(state_.adoptedMenuItems); e; e = shlist_get_next(state_.adoptedMenuItems)) ++listed;
  // Only "Tile" is left. The separator's record was freed with its item, and the "File" record was
  // never in the list, since the test owns it.
  EXPECT_EQ(listed, 1);
  // When the sheet goes its records leave the list, but for one that the
  // frame's menu still draws with; that goes once the menu has gone.
  auto count = [&] {
    std::int32_t n = 0;
    for (void* e = shlist_get_first(state_.adoptedMenuItems); e; e = shlist_get_next(state_.adoptedMenuItems)) ++n;
    return n;
  };
  // The frame's menu still shows "Tile" and would draw from freed memory if the record went now,
  // so it stays in the list although its sheet is being forgotten.
  FN_MdiMenuForgetSheet(s_, sheet);
  EXPECT_EQ(count(), 1);
  usr::set_menu(frame, nullptr);
  usr::destroy_menu(bar);
  // With the menu gone nothing points to the record any more, and the second call releases it.
  FN_MdiMenuForgetSheet(s_, sheet);
  EXPECT_EQ(count(), 0);
}

// A click in the window leaves the in-place OLE object unless it refuses; a
// click over a control inside that object leaves it active.
TEST_F(Procs, AClickLeavesTheInPlaceObjectThatLetsGo) {
  HWND w = window(FN_KIND_MAIN);
  HWND c = control(w, FN_CLASS_OLECONTROL, 10, 10);
  usr::show_window(c, SW_SHOW);
  // Static because the replaced entries capture nothing; the loops change them between messages.
  static std::int32_t allows = 1, inside = 0;
  static std::vector<HWND> left;
  left.clear();
  evt_.ole_inplace_query = [](ob_this*, HWND) { return allows; };
  evt_.ole_inplace_hit = [](ob_this*, gdi::Point) { return inside; };
  // Notes the window each deactivation was asked for and reports success.
  evt_.ole_inplace_deactivate = [](ob_this*, HWND window, HWND, std::int32_t) -> std::int32_t {
    left.push_back(window);
    return 1;
  };
  for (std::int32_t a : {1, 0}) {
    allows = a;
    left.clear();
    // The point lies outside the control at (10, 10), so the click arrives at the window itself.
    // The object is asked first, and when it answers 0 it stays active.
    usr::send_message(w, WM_LBUTTONDOWN, 0, make_lparam(150, 100));
    EXPECT_EQ(left.size(), a ? 1u : 0u) << a;
  }
  for (std::int32_t in : {0, 1}) {
    inside = in;
    left.clear();
    // A click on a child reaches the window only as WM_PARENTNOTIFY. Here the question is whether
    // the point lies inside the active object. The value of allows is still 0 from the loop above,
    // so on this path that answer does not hold the deactivation back.
    usr::send_message(w, WM_PARENTNOTIFY, WM_LBUTTONDOWN, make_lparam(15, 15));
    EXPECT_EQ(left.size(), in ? 0u : 1u) << in;
  }
  left.clear();
  // The notification names a point over no control, so nothing is deactivated.
  usr::send_message(w, WM_PARENTNOTIFY, WM_LBUTTONDOWN, make_lparam(150, 100));  // over no control
  EXPECT_TRUE(left.empty());
}

// A frame without toolbars gives its MDI client the whole client area on
// a resize, and nothing while minimized.
TEST_F(Procs, AFrameLaysItsClientOutUnlessMinimized) {
  HWND frame = window(FN_KIND_FRAME);
  // The frame knows its client by this id, so an ordinary recording window can stand in for a real
  // MDI client.
  HWND client = make(u"FnEvtNative", frame, 0, 0, FN_MDI_CLIENT_ID);
  gdi::Rect area{};
  usr::get_client_rect(frame, &area);
  usr::send_message(frame, WM_SIZE, SIZE_MINIMIZED, 0);
  gdi::Rect placed{};
  usr::get_client_rect(client, &placed);
  // Still the width it was made with: minimizing must not shrink the client to an empty area.
  EXPECT_EQ(placed.right, 40);
  usr::send_message(frame, WM_SIZE, SIZE_RESTORED, make_lparam(area.right, area.bottom));
  usr::get_client_rect(client, &placed);
  // Without toolbars there is nothing to subtract, so the client takes the width and the height of
  // the frame's client area.
  EXPECT_EQ(placed.right, area.right);
  EXPECT_EQ(placed.bottom, area.bottom);
}

// A click in a window or its MDI client closes the open drop-down of the
// window's toolbar.
TEST_F(Procs, AClickClosesTheToolbarsOpenDropDown) {
  for (std::int16_t kind : {FN_KIND_MAIN, FN_KIND_FRAME}) {
    HWND w = window(kind);
    HWND popup = make(u"FnEvtNative", nullptr, 0, 0);
    fn_toolthis tb{};
    tb.dropDownWnd = popup;
    // The window's toolbar field points to a record on the stack, so it has to be cleared before
    // the round ends.
    run(w, FN_WINRUN_TOOLBAR) = reinterpret_cast<std::uintptr_t>(&tb);
    // In a main window the click arrives at the window itself. In a frame the client covers the
    // area, so the click arrives there and the client's procedure must find the toolbar through
    // its frame.
    HWND target = w;
    if (kind == FN_KIND_FRAME) {
      target = make(u"FnEvtNative", w, 0, 0);
      objects_.emplace_back(std::make_unique<fntest::Object>());
      attach(FN_CLASS_MDICLIENT, objects_.back().get(), target, w);
    }
    native().clear();
    if (kind == FN_KIND_FRAME) {
      // The client was attached but not subclassed, so the runtime's procedure for it is called
      // directly.
      FN_MDIClientWnd(target, WM_NCLBUTTONDOWN, 0, 0);
    } else {
      usr::send_message(w, WM_RBUTTONDOWN, 0, 0);
    }
    // Exactly one WM_CLOSE, and the handle is then dropped from the record, so a second click does
    // not close the same window again.
    EXPECT_EQ(std::count(native().begin(), native().end(), WM_CLOSE), 1) << kind;
    EXPECT_EQ(tb.dropDownWnd, nullptr);
    run(w, FN_WINRUN_TOOLBAR) = 0;
  }
}

// ---- The common control handling and keyboard navigation ----

// The tabs of the stand-in tab control: selectable or not, the current one
// and the item queries it answered.
struct FakeTabs {
  std::vector<bool> selectable;
  std::int32_t current = 0;
  std::int32_t queries = 0;
  std::vector<std::int32_t> selected{};
};
// One set of tabs for the process, shared by the window procedure, the tab_select entry and the
// tests. A test assigns a new FakeTabs to start with both counters empty.
FakeTabs& tabs() {
  static FakeTabs t;
  return t;
}
// Answers the three questions that paging asks a tab control: how many tabs there are, which one
// is current, and the state of one of them. Other messages take the default handling.
LRESULT tab_proc(HWND w, std::uint32_t m, WPARAM wp, LPARAM lp) {
  FakeTabs& t = tabs();
  if (m == 0x1304) return static_cast<LRESULT>(t.selectable.size());
  if (m == 0x130B) return t.current;
  if (m == 0x133C) {
    ++t.queries;
    auto* item = reinterpret_cast<std::uint32_t*>(lp);  // mask, then state
    // The state comes back in the second word: visible for every tab, with the disabled bit added
    // for one that must be skipped. An index outside the list throws, so a wrong step does not go
    // unnoticed.
    item[1] = kvvm::fn::FN_TCIF_VISIBLE | (t.selectable.at(wp) ? 0u : kvvm::fn::FN_TCIF_DISABLED);
    return 1;
  }
  return usr::def_window_proc(w, m, wp, lp);
}

// Procs with the real keyboard handling: FN_CtlCommonProc now does the navigation, while mnemonics
// and tab selection are only noted. The tests mostly call it directly and read its answer, 1 when
// the key was taken.
class Keys : public Procs {
 protected:
  void SetUp() override {
    Procs::SetUp();
    // The real common handling and navigation; mnemonics, radio groups and
    // the tab selection recorded.
    evt_.common_body = kvvm::fn::default_evt_seams().common_body;
    evt_.navigate_key = kvvm::fn::default_evt_seams().navigate_key;
    // Takes only a small "a", so a test chooses by the letter whether the search succeeds. The log
    // tells Alt combinations from plain characters.
    evt_.mnemonic_key = [](HWND, WPARAM c, std::int32_t sys) -> std::int32_t {
      seen().push_back(std::string(sys ? "syschar " : "char ") + static_cast<char>(c));
      return c == 'a' ? 1 : 0;
    };
    // Notes the choice without changing the current tab, so each case starts from the state it
    // sets.
    evt_.tab_select = [](CTLDATA*, std::int32_t i) { tabs().selected.push_back(i); };
    static const bool registered = [] {
      usr::WindowClass wc{};
      wc.proc = tab_proc;
      wc.className = u"FnTabFake";
      return usr::register_class(wc) != 0;
    }();
    ASSERT_TRUE(registered);
    tabs() = FakeTabs{};
  }
  void TearDown() override {
    // Releases the keys a test held down, as the keyboard state would carry over to the next test.
    hold(0, 0);
    Procs::TearDown();
  }
  // Replaces the whole keyboard state: the named keys are down and all others up. A 0 stands for
  // no key, so hold(0, 0) releases everything.
  static void hold(std::int32_t a, std::int32_t b) {
    std::uint8_t keys[256] = {};
    if (a) keys[a] = 0x80;
    if (b) keys[b] = 0x80;
    usr::set_keyboard_state(keys);
  }
  // Links the tab order both ways in the records. The first control gets no predecessor, and the
  // last one's successor is not touched, which in a new record leaves the chain open at its end.
  static void chain(std::initializer_list<HWND> order) {
    HWND prev = nullptr;
    for (HWND c : order) {
      FN_GetCtlData(c)->hwndTabPrev = prev;
      if (prev) FN_GetCtlData(prev)->hwndTabNext = c;
      prev = c;
    }
  }
};

// Forward, the end of the chain leads back to the window's first control: from c to a. Backward
// there is no wrap in this case: Shift+Tab on a, which has no predecessor, stays on a. The key
// counts as handled even when the focus cannot move, so it never gets into the text.
TEST_F(Keys, TabFollowsTheChainWrapsToTheFirstAndIsHandledWithoutTabStops) {
  HWND w = window(FN_KIND_MAIN);
  HWND a = control(w, FN_CLASS_SINGLELINEEDIT);
  HWND b = control(w, FN_CLASS_COMMANDBUTTON);
  HWND c = control(w, FN_CLASS_SINGLELINEEDIT);
  chain({a, b, c});
  run(w, FN_WINRUN_FIRST_CONTROL) = reinterpret_cast<std::uintptr_t>(a);
  const struct {
    HWND from;
    std::int32_t shift;
    HWND to;
  } cases[] = {{a, 0, b}, {c, 0, a}, {b, VK_SHIFT, a}, {a, VK_SHIFT, a}};
  for (const auto& k : cases) {
    usr::set_focus(k.from);
    // The focus is set before the key is held, so the change of focus itself happens with no
    // modifier down.
    hold(k.shift, 0);
    EXPECT_EQ(FN_CtlCommonProc(k.from, WM_KEYDOWN, VK_TAB, 0), 1);
    EXPECT_EQ(usr::get_focus(), k.to);
  }
  hold(0, 0);
  // No chain and no first control: nothing moves, the key is still taken.
  run(w, FN_WINRUN_FIRST_CONTROL) = 0;
  // This control is in no chain, and the window has no first control to fall back on.
  HWND lone = control(w, FN_CLASS_SINGLELINEEDIT);
  usr::set_focus(lone);
  EXPECT_EQ(FN_CtlCommonProc(lone, WM_KEYDOWN, VK_TAB, 0), 1);
  EXPECT_EQ(usr::get_focus(), lone);
}

// A Rowpane reached by Tab has to know that before it gets the focus, so that it can choose its
// starting position; told afterwards, it would already have taken its old one.
TEST_F(Keys, ARowpaneReachedByTabIsToldBeforeItTakesTheFocus) {
  HWND w = window(FN_KIND_MAIN);
  HWND a = control(w, FN_CLASS_SINGLELINEEDIT);
  HWND rp = control(w, FN_CLASS_ROWPANE);
  chain({a, rp});
  usr::set_focus(a);
  native().clear();
  EXPECT_EQ(FN_CtlCommonProc(a, WM_KEYDOWN, VK_TAB, 0), 1);
  EXPECT_EQ(usr::get_focus(), rp);
  // Guards the access by index that follows: at least the notice and one more message must have
  // come.
  ASSERT_GE(native().size(), 2u);
  EXPECT_EQ(native()[0], kvvm::fn::FN_MSG_ROWPANE_TAB_IN);
  EXPECT_NE(std::find(native().begin(), native().end(), WM_SETFOCUS), native().end());
}

// After Alt+letter Windows also sends SC_KEYMENU, which would open the menu or beep although a
// control took the letter. The successful search leaves a mark that swallows the next SC_KEYMENU
// and is used up by it. A failed search leaves none, so the menu gets its chance.
TEST_F(Keys, ATakenMnemonicSwallowsTheFollowingMenuKeyAndAltAloneReachesTheMenu) {
  HWND w = window(FN_KIND_MAIN);
  HWND a = control(w, FN_CLASS_SINGLELINEEDIT);
  EXPECT_EQ(FN_CtlCommonProc(a, WM_SYSCHAR, 'a', 0), 1);
  EXPECT_EQ(FN_CtlCommonProc(a, WM_SYSCOMMAND, SC_KEYMENU, 0), 1);
  EXPECT_EQ(FN_CtlCommonProc(a, WM_SYSCOMMAND, SC_KEYMENU, 0), 0) << "only the one that followed";
  EXPECT_EQ(FN_CtlCommonProc(a, WM_SYSCHAR, 'z', 0), 0);
  EXPECT_EQ(FN_CtlCommonProc(a, WM_SYSCOMMAND, SC_KEYMENU, 0), 0);
  // Alt alone: the key-down clears what an earlier search left.
  FN_CtlCommonProc(a, WM_SYSCHAR, 'a', 0);
  // Without this reset the mark left by "a" would swallow the later press of Alt alone, and the
  // menu could not be reached.
  FN_CtlCommonProc(a, WM_SYSKEYDOWN, VK_MENU, 0);
  EXPECT_EQ(FN_CtlCommonProc(a, WM_SYSCOMMAND, SC_KEYMENU, 0), 0);
  EXPECT_EQ(FN_CtlCommonProc(a, WM_CHAR, 'a', 0), 1);
  // Alt characters and plain ones go through the same search; only the flag differs.
  EXPECT_EQ(seen(), (std::vector<std::string>{"syschar a", "syschar z", "syschar a", "char a"}));
}

// The answer says whether a button was pressed. A disabled default button gives 0, so the control
// can still use Enter itself.
TEST_F(Keys, EnterReachesTheWindowAndPressesOnlyAnEnabledDefaultButton) {
  HWND w = window(FN_KIND_MAIN);
  usr::show_window(w, SW_SHOW);
  HWND edit = control(w, FN_CLASS_SINGLELINEEDIT);
  HWND button = control(w, FN_CLASS_COMMANDBUTTON);
  usr::show_window(button, SW_SHOW);
  run(w, FN_WINRUN_DEFAULT) = reinterpret_cast<std::uintptr_t>(button);
  for (bool enabled : {false, true}) {
    usr::enable_window(button, enabled);
    native().clear();
    EXPECT_EQ(FN_CtlCommonProc(edit, WM_KEYDOWN, VK_RETURN, 0), enabled ? 1 : 0) << enabled;
    // The edit is not sent a message here, as its handler is called directly, so a WM_KEYDOWN in
    // the list can only be the one passed to the button.
    const bool pressed = std::find(native().begin(), native().end(), WM_KEYDOWN) != native().end();
    EXPECT_EQ(pressed, enabled) << enabled;
  }
}

// The key starts at a control inside the tab, so the tab is found through the parents. The steps
// go round the tabs, query each one and stop at the first that can be selected. Example: from tab
// 3 of four backwards with 1 and 2 disabled, the queries are 2, 1 and 0, and 0 is selected.
TEST_F(Keys, CtrlTabStepsToTheNextSelectableTabAndGivesUpAfterOneRound) {
  HWND w = window(FN_KIND_MAIN);
  HWND tab = make(u"FnTabFake", w, 0, 0);
  objects_.emplace_back(std::make_unique<fntest::Object>());
  attach(FN_CLASS_TAB, objects_.back().get(), tab, w);
  // Its parent is the tab control, as with a control lying on a page.
  HWND inside = control(tab, FN_CLASS_SINGLELINEEDIT);
  const struct {
    std::vector<bool> selectable;
    std::int32_t current;
    std::int32_t shift;
    std::vector<std::int32_t> selected;
    std::int32_t queries;
  } cases[] = {
      {{true, true, false, true}, 0, VK_SHIFT, {3}, 1},        // first tab, backwards: the last
      {{true, false, false, true}, 3, VK_SHIFT, {0}, 3},       // skips the disabled ones
      {{true, true, true}, 2, 0, {0}, 1},                      // wraps forward
      {{false, false, false}, 0, 0, {}, 4},                    // none: count + 1 tries
  };
  for (const auto& k : cases) {
    tabs() = FakeTabs{k.selectable, k.current};
    hold(VK_CONTROL, k.shift);
    // Taken even when no tab could be selected, so Ctrl+Tab does not go on to other handling.
    EXPECT_EQ(FN_CtlCommonProc(inside, WM_KEYDOWN, VK_TAB, 0), 1);
    EXPECT_EQ(tabs().selected, k.selected);
    // The query count proves that the search ends. With three disabled tabs and current 0 it asks
    // 1, 2, 0 and 1, then gives up.
    EXPECT_EQ(tabs().queries, k.queries);
  }
  // A single tab is no paging: the key goes on to the window.
  tabs() = FakeTabs{{true}, 0};
  hold(VK_CONTROL, 0);
  EXPECT_EQ(FN_TabCycleKey(FN_GetCtlData(inside)), 0);
}

// A transparent text shows what lies under it, so it must be painted again when that moves. The
// moved control tells the window with 0x80D, and the window posts 0x80E to the overlapping
// controls above it.
TEST_F(Keys, ATransparentStaticTextRepaintsWhenASiblingUnderItMoves) {
  HWND w = window(FN_KIND_MAIN);
  usr::show_window(w, SW_SHOW);
  HWND under = subclassed(w, FN_CLASS_STATICTEXT, u"FnEvtNative");
  HWND over = subclassed(w, FN_CLASS_STATICTEXT, u"FnEvtNative");
  HWND opaque = subclassed(w, FN_CLASS_STATICTEXT, u"FnEvtNative");
  FN_GetCtlData(over)->backColor = 0x20000000u;
  // Raised one after the other, so the order from the top is over, opaque, under. Both lie above
  // the control that moves, and only the background colour tells them apart.
  usr::set_window_pos(opaque, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOREDRAW);
  usr::set_window_pos(over, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOREDRAW);
  usr::update_window(w);
  for (HWND c : {under, over, opaque}) usr::validate_rect(c, nullptr);
  // SWP_NOREDRAW keeps the platform from repainting by itself, so a repaint can come only from the
  // runtime.
  usr::set_window_pos(under, nullptr, 5, 5, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOREDRAW);
  // Clears once more whatever the move itself may have invalidated; an update area found later
  // comes from the messages dispatched below.
  for (HWND c : {over, opaque}) usr::validate_rect(c, nullptr);
  usr::Message msg{};
  while (usr::peek_message(&msg, nullptr, FN_WM_OVERLAP_CHANGED, FN_WM_REPAINT, PM_REMOVE)) usr::dispatch_message(&msg);
  // The loop above takes the range from 0x80D to 0x80E, so it also fetches the second message,
  // which is posted while the first is dispatched.
  gdi::Rect r{};
  EXPECT_TRUE(usr::get_update_rect(over, &r, false)) << "0x80D then 0x80E";
  EXPECT_FALSE(usr::get_update_rect(opaque, &r, false)) << "not transparent";
}


// ---- Accelerators, "&" letters and radio groups ----

class Radios : public Keys {
 protected:
  void SetUp() override {
    Keys::SetUp();
    // The search for accelerators and "&" letters is the real one in these tests.
    evt_.mnemonic_key = kvvm::fn::default_evt_seams().mnemonic_key;
    w_ = window(FN_KIND_MAIN);
  }
  void TearDown() override {
    // put() linked the child lists by hand, so they are undone before the base takes the windows
    // and records apart. A parent can be listed several times, and clearing it again does no harm.
    for (CTLDATA* p : parents_) p->firstChild = nullptr;
    Keys::TearDown();
  }
  // A shown control placed in the parent and linked last among the parent
  // record's children.
  HWND put(HWND parent, std::uint32_t classId, std::int32_t x, std::int32_t y, std::int32_t cx = 30,
           std::int32_t cy = 20, const char16_t* nativeClass = u"FnEvtNative", std::uint32_t style = 0) {
    HWND c = subclassed(parent, classId, nativeClass, style);
    CTLDATA* r = FN_GetCtlData(c);
    // The record and the window get the same place, so code reading either one sees the same
    // layout.
    r->x = x;
    r->y = y;
    usr::move_window(c, x, y, cx, cy, false);
    CTLDATA* p = FN_GetCtlData(parent);
    // Walks to the last link, which is firstChild itself while the list is empty, so the first
    // child needs no case of its own. The order of the calls to put() is thus the order of the
    // children.
    CTLDATA** link = &p->firstChild;
    while (*link) link = &(*link)->nextSibling;
    *link = r;
    parents_.push_back(p);
    return c;
  }
  // A field of the control's run-time block by its number; for radio buttons this is where the
  // grouping stores the box and the first and last id.
  static std::intptr_t group(HWND c, std::int32_t field) {
    return static_cast<const std::intptr_t*>(FN_GetCtlData(c)->runData)[field];
  }
  static std::int32_t id(HWND c) { return usr::get_dlg_ctrl_id(c); }
  HWND w_ = nullptr;
  std::vector<CTLDATA*> parents_;
};

// A button belongs to the box around it whose left edge is nearest. Button a at x 20 lies in both
// boxes, and the inner one at 10 wins over the outer at 0. Buttons c and d lie right of the inner
// box and get the outer; e and f start at y 105, below both, and form a group without a box.
TEST_F(Radios, NestedBoxesTakeTheClosestLeftEdgeAndButtonsOutsideEveryBoxAreNumberedLast) {
  using namespace kvvm::fn;
  HWND outer = put(w_, FN_CLASS_GROUPBOX, 0, 0, 190, 100);
  HWND inner = put(w_, FN_CLASS_GROUPBOX, 10, 10, 80, 80);
  HWND a = put(w_, FN_CLASS_RADIOBUTTON, 20, 50);
  HWND b = put(w_, FN_CLASS_RADIOBUTTON, 20, 20);
  HWND c = put(w_, FN_CLASS_RADIOBUTTON, 110, 20);
  HWND d = put(w_, FN_CLASS_RADIOBUTTON, 100, 60);
  HWND e = put(w_, FN_CLASS_RADIOBUTTON, 60, 105);
  HWND f = put(w_, FN_CLASS_RADIOBUTTON, 10, 105);
  FN_RadioBuildGroups(w_);
  for (HWND r : {a, b}) EXPECT_EQ(group(r, FN_RADIORUN_GROUPBOX), reinterpret_cast<std::intptr_t>(inner));
  for (HWND r : {c, d}) EXPECT_EQ(group(r, FN_RADIORUN_GROUPBOX), reinterpret_cast<std::intptr_t>(outer));
  for (HWND r : {e, f}) EXPECT_EQ(group(r, FN_RADIORUN_GROUPBOX), 0);
  // Within a group by column, then from the top; the groups by their box.
  EXPECT_EQ(id(a), id(b) + 1);
  EXPECT_EQ(id(c), id(d) + 1);
  // Which of the two boxes is numbered first is left open, so the test asks only that the groups
  // start at 1 and 3, two buttons each.
  EXPECT_EQ(std::set<std::int32_t>({id(b), id(d)}), (std::set<std::int32_t>{1, 3}));
  for (HWND r : {a, b}) {
    // Each button knows the first and last id of its group. That works because the ids of a group
    // follow one another without a gap, and it is what stepping with the arrows relies on.
    EXPECT_EQ(group(r, FN_RADIORUN_FIRST), id(b));
    EXPECT_EQ(group(r, FN_RADIORUN_LAST), id(a));
  }
  // The ids 1 to 4 belong to the boxes, so the buttons outside begin at 5, again ordered from the
  // left: f at x 10, then e at x 60.
  EXPECT_EQ(id(f), 5);
  EXPECT_EQ(id(e), 6);
  for (HWND r : {e, f}) {
    EXPECT_EQ(group(r, FN_RADIORUN_FIRST), 5);
    EXPECT_EQ(group(r, FN_RADIORUN_LAST), 6);
  }
  // A button moved out of the inner box is regrouped by its own procedure.
  usr::move_window(a, 120, 70, 30, 20, false);
  // The new place lies in the outer box only. FN_RadioBuildGroups is not called again; the move
  // alone has to bring the group up to date.
  EXPECT_EQ(group(a, FN_RADIORUN_GROUPBOX), reinterpret_cast<std::intptr_t>(outer));
}

// The arrows move only within the group's range of ids and pass over disabled and hidden buttons.
// The second box keeps the lone button out of the first group.
TEST_F(Radios, ArrowsStepThroughTheUsableButtonsOfTheGroupAndWrap) {
  put(w_, FN_CLASS_GROUPBOX, 0, 0, 100, 140);
  HWND a = put(w_, FN_CLASS_RADIOBUTTON, 10, 10);
  HWND b = put(w_, FN_CLASS_RADIOBUTTON, 10, 40);
  HWND c = put(w_, FN_CLASS_RADIOBUTTON, 10, 70);
  HWND d = put(w_, FN_CLASS_RADIOBUTTON, 10, 100);
  put(w_, FN_CLASS_GROUPBOX, 110, 0, 80, 60);
  HWND lone = put(w_, FN_CLASS_RADIOBUTTON, 120, 10);
  FN_RadioBuildGroups(w_);
  usr::enable_window(b, false);
  const struct {
    HWND from;
    std::int32_t key;
    bool hideD;
    HWND to;
  } cases[] = {
      {d, VK_DOWN, false, a},    // the last wraps to the first
      {a, VK_DOWN, false, c},    // a disabled button is skipped
      {a, VK_UP, false, d},      // backwards from the first: the last
      {c, VK_RIGHT, true, a},    // a hidden button is skipped, then wrap
      {a, VK_LEFT, true, c},
      {lone, VK_DOWN, false, lone},  // a group of one keeps the focus
  };
  for (const auto& k : cases) {
    // SW_SHOWNA shows the button without activating it; the focus is set only after this, so
    // hiding or showing cannot disturb the case.
    usr::show_window(d, k.hideD ? SW_HIDE : SW_SHOWNA);
    usr::set_focus(k.from);
    FN_CtlCommonProc(k.from, WM_KEYDOWN, static_cast<WPARAM>(k.key), 0);
    // The focus is the whole result. For the lone button the step comes back to where it started.
    EXPECT_EQ(usr::get_focus(), k.to) << id(k.from) << " key " << k.key;
  }
}

TEST_F(Radios, AClickedAutomaticButtonClearsOnlyTheAutomaticButtonsOfItsGroup) {
  using namespace kvvm::fn;
  const std::uint32_t autoStyle = WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON;
  put(w_, FN_CLASS_GROUPBOX, 0, 0, 100, 140);
  HWND a = put(w_, FN_CLASS_RADIOBUTTON, 10, 10);
  HWND b = put(w_, FN_CLASS_RADIOBUTTON, 10, 40);
  HWND manual = put(w_, FN_CLASS_RADIOBUTTON, 10, 70);
  put(w_, FN_CLASS_GROUPBOX, 110, 0, 80, 60);
  HWND other = put(w_, FN_CLASS_RADIOBUTTON, 120, 10);
  // These three become automatic, by field 28 of the object and by the style in the record. The
  // button called manual is left out although it lies in the same box.
  for (HWND r : {a, b, other}) {
    object_of(r).boolean(28, true);
    FN_GetCtlData(r)->style = autoStyle;
  }
  FN_RadioBuildGroups(w_);
  // The runtime checks automatic buttons, so the native style is the plain one.
  EXPECT_EQ(usr::get_window_long(a, GWL_STYLE) & 0xF, static_cast<std::int32_t>(BS_RADIOBUTTON));
  // Everything is checked at first, so each button that ends up clear was cleared by the click on
  // b.
  for (HWND r : {a, b, manual, other}) usr::send_message(r, BM_SETCHECK, 1, 0);
  EXPECT_EQ(FN_RadioCheckGroup(FN_GetCtlData(b), 0), 0) << "a clear checks nothing";
  // BN_CLICKED is 0 in the high word, so wParam is simply the id. This is the step the runtime
  // takes before it runs the clicked event, so the script already finds the group in its new
  // state.
  FN_CtlBeforeNotifyEvent(s_, FN_GetCtlData(b), static_cast<WPARAM>(id(b)), 0);  // BN_CLICKED
  EXPECT_EQ(object_of(a).int_at(27), 0);
  EXPECT_EQ(object_of(b).int_at(27), 1);
  EXPECT_EQ(object_of(manual).int_at(27), 1) << "not automatic";
  EXPECT_EQ(object_of(other).int_at(27), 1) << "another group";
}

// A letter is searched for through the window's children and on into user objects and tab pages,
// first as an accelerator, else as the letter after the first "&" of the text. What happens then
// depends on the control: an edit takes the focus, a check box or button is also pressed, and a
// group box passes the focus to its checked radio button.
TEST_F(Radios, KeysReachControlsByAcceleratorOrFirstAmpersandInsideUserObjectsAndTabPages) {
  HWND edit = put(w_, FN_CLASS_SINGLELINEEDIT, 0, 0);
  // Stored small and typed as a capital below, while inUo has a capital and is typed small; the
  // comparison has to ignore case both ways.
  FN_GetCtlData(edit)->accelerator = 'k';
  HWND check = put(w_, FN_CLASS_CHECKBOX, 40, 0);
  char16_t checkText[] = u"&Check";
  FN_GetCtlData(check)->text = checkText;
  HWND button = put(w_, FN_CLASS_COMMANDBUTTON, 80, 0);
  // The search takes the first "&" and the character after it. In this text that is the second
  // "&", so the key "&" finds the button and "q" does not, although the text shows the Q
  // underlined.
  char16_t buttonText[] = u"Save && &Quit";
  FN_GetCtlData(button)->text = buttonText;
  HWND box = put(w_, FN_CLASS_GROUPBOX, 0, 30, 100, 80);
  char16_t boxText[] = u"&Group";
  FN_GetCtlData(box)->text = boxText;
  // Real native buttons, since the group box has to find the one whose check state is set.
  HWND first = put(w_, FN_CLASS_RADIOBUTTON, 10, 40, 30, 20, u"Button", BS_RADIOBUTTON);
  HWND checked = put(w_, FN_CLASS_RADIOBUTTON, 10, 70, 30, 20, u"Button", BS_RADIOBUTTON);
  HWND uo = put(w_, FN_CLASS_USEROBJECT, 110, 30, 80, 40);
  HWND inUo = put(uo, FN_CLASS_SINGLELINEEDIT, 0, 0);
  FN_GetCtlData(inUo)->accelerator = 'U';
  HWND tab = put(w_, FN_CLASS_TAB, 110, 80, 80, 60);
  // The page is itself a user object inside the tab, so reaching its button takes two levels.
  HWND page = put(tab, FN_CLASS_USEROBJECT, 0, 0, 80, 60);
  HWND onPage = put(page, FN_CLASS_COMMANDBUTTON, 0, 0);
  char16_t pageText[] = u"&Tabbed";
  FN_GetCtlData(onPage)->text = pageText;
  FN_RadioBuildGroups(w_);
  usr::send_message(checked, BM_SETCHECK, 1, 0);
  // The "g" case depends on this check, so the test stops here if it did not take.
  ASSERT_EQ(usr::send_message(checked, BM_GETCHECK, 0, 0), static_cast<LRESULT>(BST_CHECKED));
  const struct {
    WPARAM key;
    std::int32_t taken;
    HWND focus;
    bool pressed;  // a space press queued to the control
  } cases[] = {
      {'K', 1, edit, false},      // accelerators compare without case
      {'c', 1, check, true},      // a check box is focused and toggled
      {'q', 0, edit, false},      // "&&": the first "&" marks the second
      {'&', 1, button, true},
      {'g', 1, checked, false},   // a group box hands the focus to its checked button
      {'u', 1, inUo, false},      // inside a user object
      {'t', 1, onPage, true},     // on a tab page
      {' ', 0, edit, false},
  };
  for (const auto& k : cases) {
    // Each round starts from the edit, so a key that is not taken leaves the focus on it.
    usr::set_focus(edit);
    heard().clear();
    EXPECT_EQ(FN_CtlCommonProc(edit, WM_CHAR, k.key, 0), k.taken) << static_cast<char>(k.key);
    EXPECT_EQ(usr::get_focus(), k.focus) << static_cast<char>(k.key);
    // The press is queued to the control and not sent, so the queue is run before looking for it.
    // "key 32" is the space bar, VK_SPACE.
    ob_run_dispatch_loop(s_, 1, 1);
    const bool pressed = std::find(heard().begin(), heard().end(), "key 32") != heard().end();
    EXPECT_EQ(pressed, k.pressed) << static_cast<char>(k.key);
  }
  // A disabled control is passed over.
  usr::enable_window(check, false);
  // "c" found the check box a moment ago; disabled, it no longer matches, and no other control has
  // that letter.
  EXPECT_EQ(FN_CtlMnemonicSearch(w_, 'c'), 0);
  // Stepping up from the lower button of the box leads to the upper one, so the groups are still
  // intact after the searches.
  EXPECT_EQ(first, FN_RadioNextInGroup(w_, VK_UP, FN_GetCtlData(checked)));
}

}  // namespace
