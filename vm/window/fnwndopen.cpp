// Script windows from Open to their destruction.
#include "vm/window/fnwndopen.h"
#include "vm/window/fnhelper.h"

#include <algorithm>
#include <atomic>
#include <utility>
#include <vector>

#include "base/containers/shlist.h"
#include "base/install/install.h"
#include "base/libsession/libsession.h"
#include "base/memory/kvstg.h"
#include "base/render/menu/menurecords.h"
#include "base/render/menu/menurenderer.h"
#include "base/render/winutil.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/icons.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/windowdc.h"
#include "platform/kernel/kernel.h"
#include "platform/ui/help.h"
#include "platform/ui/input.h"
#include "platform/user/controls/controls.h"
#include "platform/user/input.h"
#include "platform/user/mdi/mdi.h"
#include "platform/user/menu/menu.h"
#include "platform/user/paint.h"
#include "platform/user/scroll.h"
#include "platform/user/sysparams.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obroutine.h"
#include "vm/window/fnactobj.h"
#include "vm/window/fncreate.h"
#include "vm/window/fnblocks.h"
#include "vm/window/fndispatch.h"
#include "vm/window/fnevents.h"
#include "vm/window/fnevtseams.h"
#include "vm/window/fnfield.h"
#include "vm/window/fnhelpbar.h"
#include "vm/window/fninit.h"
#include "vm/window/fnmenu.h"
#include "vm/window/fnmsgmap.h"
#include "vm/window/fnrun.h"
#include "vm/window/fnseams.h"
#include "vm/window/fntrig.h"
#include "vm/window/fnwndmenu.h"
#include "vm/window/fnwndmgr.h"
#include "vm/toolbars/tbdock.h"
#include "vm/toolbars/tbmenu.h"

// The menu builder (vm/toolbars), which the window layer's own tests may
// leave out.
extern "C" KVVM_API __attribute__((weak)) kvp::HMENU FN_WndAttachMenu(ob_this* s, FN_MENU_ATTACH* creation,
                                                                      OB_OBJECT* menu);
// A weak function that nothing defines has a null address. d_attach_menu tests FN_WndAttachMenu
// alone before it uses the three menu functions, so they have to be linked in together.
extern "C" KVVM_API __attribute__((weak)) void* FN_MenuBuildAccel(ob_this* s, FN_MENU_ATTACH* creation,
                                                                  kvp::HWND window);
extern "C" KVVM_API __attribute__((weak)) void FN_MenuFreeRecords(ob_this* s, FN_MENU_ATTACH* creation);
// The toolbar manager (vm/toolbars).
extern "C" KVVM_API __attribute__((weak)) fn_toolthis* FN_ToolBarInit(kvstg_context* storage, ob_this* task,
                                                                      kvp::HWND window, std::int32_t bottomReserve);
extern "C" KVVM_API __attribute__((weak)) void FN_ToolBarUninit(fn_toolthis* tb);
// The DDE built-ins (vm/builtins/services).
extern "C" KVVM_API __attribute__((weak)) void FN_DdeTerminateAll(kvp::HWND window);
extern "C" KVVM_API __attribute__((weak)) void FN_ToolBarSize(fn_toolthis* tb, std::uint32_t flags);
// d_toolbar_size and d_toolbar_uninit test their own function and then call this one without a
// test, so it has to come with them. It gives null for a window without a manager, which both take
// as nothing to do.
extern "C" KVVM_API __attribute__((weak)) fn_toolthis* FN_ToolBarFromWnd(kvp::HWND window);
extern "C" KVVM_API __attribute__((weak)) void FN_ToolBarFromMenu(ob_this* s, kvp::HWND window, rtmen** records,
                                                                std::int32_t count);
extern "C" KVVM_API __attribute__((weak)) void FN_ToolBarSetFlags(fn_toolthis* tb, std::uint16_t bits);
extern "C" KVVM_API __attribute__((weak)) void FN_ToolBarShowText(fn_toolthis* tb, std::int32_t show);
extern "C" KVVM_API __attribute__((weak)) void FN_ToolBarShowTips(fn_toolthis* tb, std::int32_t show);
extern "C" KVVM_API __attribute__((weak)) void FN_ToolBarCreateRenderer(ob_this* s, OB_OBJECT* menu, fn_toolthis* tb);
extern "C" KVVM_API __attribute__((weak)) void FN_ToolSetActivate(fn_toolthis* tb, kvp::HWND owner,
                                                                  std::int32_t isFrame);
extern "C" KVVM_API __attribute__((weak)) KVContempToolBar* FN_ToolBarMakeRenderer(ob_this* s, OB_OBJECT* menu,
                                                                                  fn_toolthis* tb);
extern "C" KVVM_API __attribute__((weak)) KVContempToolBar* FN_ToolBarSwapRenderer(fn_toolthis* tb,
                                                                                  KVContempToolBar* renderer);


// The tab pages of the window built-ins, which the window layer's own tests
// may leave out.
extern "C" KVVM_API __attribute__((weak)) void FN_TabResize(ob_this* s, CTLDATA* tab);

namespace {

using kvvm::fn::task_state;
using kvvm::fn::win_field;
using kvvm::fn::wnd_seams;
namespace usr = kvp::usr;
namespace gdi = kvp::gdi;

// Window object attributes.
constexpr std::uint32_t kAttrWindowState = 23;
constexpr std::uint32_t kAttrTransparency = 45;
constexpr std::uint32_t kAttrOpenAnimation = 46;
constexpr std::uint32_t kAttrAnimationTime = 48;
// The cancel attribute of command and picture buttons.
constexpr std::uint32_t kAttrCancel = 25;
// The application's toolbartext and toolbartips; the MDI client's bar height.
constexpr std::uint32_t kAppToolbarText = 1;
constexpr std::uint32_t kAppToolbarTips = 2;
constexpr std::uint32_t kClientBarHeight = 8;
// The conversion code for vertical distances; FN_WndSetScrollRanges passes 4 for the vertical bar
// and 3 for the horizontal one.
constexpr std::int32_t kToPixelsY = 4;

// These private numbers lie between WM_USER (0x400) and 0x7FFF, the range Windows leaves to window
// classes.
constexpr std::uint32_t kMsgFocusControl = 0x800;
// Reaches a tab control by one of two ways: queued by create_pages while the controls are made
// when FN_UseTabInitEvent is true, otherwise sent by send_tab_init once the window is open.
constexpr std::uint32_t kMsgTabInit = 0x809;
constexpr std::uint32_t kMsgSheetActivated = 0x80A;
constexpr std::uint32_t kMsgDeferredMenu = 0x80B;
constexpr std::int32_t kControlKindDrawing = 8;
constexpr std::uint32_t kTooltipAlwaysTip = 0x01;
constexpr std::uint32_t kRightToLeft = 0x7000;  // WS_EX_RIGHT, WS_EX_RTLREADING, WS_EX_LEFTSCROLLBAR

// Set by the first visible window that FN_WndShowAfterCreate handles on this thread. Later ones
// are raised but do not ask for the foreground again until reset_foreground_flag.
thread_local bool t_foregroundTaken = false;
// The creation block of the window FN_WndOpen is having created on this
// thread, taken by its creation handler.
thread_local FN_WND_CREATE_BLOCK* t_pendingBlock = nullptr;

// ---- Seams ----

// The menu bar of the window's menu object with its accelerator table.
kvp::HMENU d_attach_menu(ob_this* s, kvp::HWND window, CTLDATA* r, const FN_WND_CREATE_BLOCK* creator,
                         void** accel) {
  if (!FN_WndAttachMenu) {
    kvvm::fn::missing(s, u"the menu builder (FN_WndAttachMenu)");
    return nullptr;
  }
  // One attach record runs through three calls: the menu is built with it, then the accelerator
  // table, then its records are freed. The freeing also happens when no menu came out, and the
  // accelerators are skipped in that case.
  FN_MENU_ATTACH creation{};
  creation.exStyle = r ? r->exStyle : 0;
  if (creator) {
    creation.hostWindow = creator->hostWindow;
    creation.menuInfo = creator->menuInfo;
  }
  OB_OBJECT* menu = r && r->object ? FN_WndCheckMenuName(s, r->object) : nullptr;
  kvp::HMENU bar = FN_WndAttachMenu(s, &creation, menu);
  *accel = bar ? FN_MenuBuildAccel(s, &creation, window) : nullptr;
  FN_MenuFreeRecords(s, &creation);
  return bar;
}
// The toolbar manager of a main window (the window itself) or of an MDI
// frame (its client): a main window, and a frame with more controls than
// its client, keep the client in place and hear of layout changes.
void* d_toolbar_init(ob_this* s, kvp::HWND window, std::int32_t height, bool text, bool tips) {
  if (!FN_ToolBarInit) {
    kvvm::fn::missing(s, u"the toolbar manager (FN_ToolBarInit)");
    return nullptr;
  }
  FnTaskState* task = task_state(s);
  // The task's own storage is preferred; the session's serves when there is no task or the task
  // has none.
  fn_toolthis* tb = FN_ToolBarInit(task && task->storage ? task->storage : s->storage, s, window, height);
  if (!tb) return nullptr;
  const CTLDATA* own = FN_GetCtlData(window);
  const CTLDATA* frame = own;
  bool sizeEvents = true;
  if (own && own->classId == FN_CLASS_MDICLIENT) {
    frame = FN_GetCtlData(kvp::usr::get_parent(window));
    std::int32_t controls = 0;
    for (const CTLDATA* c = frame ? frame->firstChild : nullptr;
         c && c != reinterpret_cast<const CTLDATA*>(-1); c = c->nextSibling) {
      ++controls;
    }
    // A client that is its frame's one control gets no layout flag. A client and one more control
    // count 2 and set it, and so does a count of 0, when the frame has no record.
    sizeEvents = controls != 1;
  }
  if (sizeEvents) FN_ToolBarSetFlags(tb, 2);
  if (text) FN_ToolBarShowText(tb, 1);
  if (tips) FN_ToolBarShowTips(tb, 1);
  // The contemporary look when the window's menu asks for it.
  if (FN_ToolBarCreateRenderer && frame && frame->object) {
    if (OB_OBJECT* menu = FN_WndCheckMenuName(s, frame->object)) FN_ToolBarCreateRenderer(s, menu, tb);
  }
  return tb;
}
void d_toolbar_size(ob_this* s, kvp::HWND window, std::int32_t flags) {
  if (!FN_ToolBarSize) return kvvm::fn::missing(s, u"the toolbar manager (FN_ToolBarSize)");
  if (fn_toolthis* tb = FN_ToolBarFromWnd(window)) FN_ToolBarSize(tb, static_cast<std::uint32_t>(flags));
}
void d_toolbar_uninit(ob_this* s, kvp::HWND window) {
  if (!FN_ToolBarUninit) return kvvm::fn::missing(s, u"the toolbar manager (FN_ToolBarUninit)");
  if (fn_toolthis* tb = FN_ToolBarFromWnd(window)) FN_ToolBarUninit(tb);
}
void d_tab_resize(ob_this* s, CTLDATA* r) {
  if (!FN_TabResize) return kvvm::fn::missing(s, u"the tab control (FN_TabResize)");
  FN_TabResize(s, r);
}
void d_dde_terminate_all(ob_this* s, kvp::HWND window) {
  if (!FN_DdeTerminateAll) return kvvm::fn::missing(s, u"DDE (FN_DdeTerminateAll)");
  FN_DdeTerminateAll(window);
}
void d_stop_work_unit(ob_this* s) { LMI_StopRuntimeWorkUnit(s, 0); }

const kvvm::fn::WndSeams kDefaults = {KV_FN_WND_SEAMS(KV_SEAM_DEFAULT)};
// The table in force. The pointer is stored and the table is not copied, so an installed table
// must live until another one replaces it.
std::atomic<const kvvm::fn::WndSeams*> g_seams{&kDefaults};
KV_SEAM_REGISTER(g_seamRegistration, "kvvm::fn::WndSeams", KV_FN_WND_SEAMS, *g_seams.load(), kDefaults);

// ---- Helpers ----

FN_WINDOW_CREATE* create_of(CTLDATA* r) {
  return r && r->classId == FN_CLASS_WINDOW ? static_cast<FN_WINDOW_CREATE*>(r->createData) : nullptr;
}
// A record without a window creation block also gives 0, so 0 alone does not prove that a type was
// set.
std::int32_t window_type(CTLDATA* r) {
  const FN_WINDOW_CREATE* c = create_of(r);
  return c ? c->windowType : 0;
}
kvp::HWND hwnd_field(CTLDATA* r, std::uint32_t field) {
  const std::uintptr_t* f = win_field(r, field);
  return f ? reinterpret_cast<kvp::HWND>(*f) : nullptr;
}
// Does nothing when the record is null, is not a window or has lost its run-time data. Callers may
// therefore store without a test, unlike those that dereference win_field directly.
void set_field(CTLDATA* r, std::uint32_t field, std::uintptr_t value) {
  if (std::uintptr_t* f = win_field(r, field)) *f = value;
}
template <typename T>
void set_field(CTLDATA* r, std::uint32_t field, T* value) {
  set_field(r, field, reinterpret_cast<std::uintptr_t>(value));
}

// ---- The toolbar renderers of sheets ----
//
// A sheet whose menu gives toolbar items and asks for the contemporary look
// keeps its own renderer in its renderer property. While the sheet is the
// active one its renderer draws the frame's toolbars: the manager's and
// the sheet's change places, and change back when another sheet becomes
// active or the sheet goes.

KVContempToolBar* renderer_property(kvp::HWND sheet) {
  return static_cast<KVContempToolBar*>(usr::get_prop(sheet, FN_TOOLBAR_RENDERER_PROPERTY));
}
// One call both lends and takes back. With M in the manager and S in the sheet's property, the
// first exchange leaves S in the manager and M in the property, and the second puts both back. A
// manager that had no renderer leaves the sheet without the property.
void exchange_renderer(fn_toolthis* tb, kvp::HWND sheet) {
  KVContempToolBar* previous = FN_ToolBarSwapRenderer(tb, renderer_property(sheet));
  if (previous) {
    usr::set_prop(sheet, FN_TOOLBAR_RENDERER_PROPERTY, previous);
  } else {
    usr::remove_prop(sheet, FN_TOOLBAR_RENDERER_PROPERTY);
  }
}
// The frame's manager draws with the sheet's renderer (none: its own).
void lend_renderer(CTLDATA* frame, fn_toolthis* tb, kvp::HWND sheet) {
  // This field of the frame names the sheet whose renderer the manager holds now, or 0 while the
  // manager draws with its own.
  std::uintptr_t* lender = win_field(frame, FN_WINRUN_RENDERER_SHEET);
  if (!lender || !tb || !FN_ToolBarSwapRenderer) return;
  const auto current = reinterpret_cast<kvp::HWND>(*lender);
  if (current == sheet) return;
  // The old sheet must take its renderer back before the new one lends. If sheet B exchanged while
  // A's was in place, B's property would receive A's renderer and the manager's own would stay
  // with A.
  if (current) exchange_renderer(tb, current);  // the previous sheet has its own back
  *lender = 0;
  // A sheet without a renderer of its own lends nothing: the field stays 0 and the manager's own
  // renderer, just put back, draws for it.
  if (sheet && renderer_property(sheet)) {
    exchange_renderer(tb, sheet);
    *lender = reinterpret_cast<std::uintptr_t>(sheet);
  }
}
// A new sheet that owns toolbars gets the renderer its menu asks for.
void make_sheet_renderer(ob_this* session, kvp::HWND sheet, CTLDATA* r, fn_toolthis* tb) {
  if (!FN_ToolBarMakeRenderer || !tb || !r->object) return;
  bool owns = false;
  // One used tool group out of the four is enough. The direct dereference needs a window record
  // with run-time data.
  for (std::uint32_t i = 0; i < 4; ++i) owns = owns || *win_field(r, FN_WINRUN_TOOLGROUPS + i);
  if (!owns) return;
  if (KVContempToolBar* made = FN_ToolBarMakeRenderer(session, FN_WndCheckMenuName(session, r->object), tb))
    usr::set_prop(sheet, FN_TOOLBAR_RENDERER_PROPERTY, made);
}
// A sheet that goes gives the frame's manager its own renderer back and
// deletes the one it keeps.
void release_sheet_renderer(kvp::HWND sheet, CTLDATA* r) {
  // A sheet's parent is the MDI client and the client's parent is the frame. If the frame's record
  // is already gone, the lender field comes back null and no exchange is tried.
  CTLDATA* frame = FN_GetCtlData(usr::get_parent(usr::get_parent(sheet)));
  auto* tb = reinterpret_cast<fn_toolthis*>(*win_field(r, FN_WINRUN_TOOLBAR));
  const std::uintptr_t* lender = win_field(frame, FN_WINRUN_RENDERER_SHEET);
  // This has to come before the deletion below. While the sheet is lending, its property holds the
  // manager's renderer, and deleting that would leave the manager drawing with the renderer of a
  // sheet that is gone.
  if (tb && lender && *lender == reinterpret_cast<std::uintptr_t>(sheet)) lend_renderer(frame, tb, nullptr);
  if (KVContempToolBar* kept = renderer_property(sheet)) kept->DeleteObject();
  usr::remove_prop(sheet, FN_TOOLBAR_RENDERER_PROPERTY);
}

// A sibling list ends in null or in the pointer value -1, so a loop that tests for null alone
// would run into an invalid address.
bool chain_end(const CTLDATA* c) { return !c || c == reinterpret_cast<const CTLDATA*>(-1); }
bool is_button(const CTLDATA* c) {
  return c->classId == FN_CLASS_COMMANDBUTTON || c->classId == FN_CLASS_PICTUREBUTTON;
}
bool is_container(const CTLDATA* c) { return c->classId == FN_CLASS_TAB || c->classId == FN_CLASS_USEROBJECT; }

// Every control record under a window's record, in list order, containers
// before their children.
void collect(CTLDATA* first, std::vector<CTLDATA*>& out) {
  for (CTLDATA* c = first; !chain_end(c); c = c->nextSibling) {
    out.push_back(c);
    if (is_container(c)) collect(c->firstChild, out);
  }
}

// The tab controls among a window's controls get the private tab message.
void send_tab_init(CTLDATA* record) {
  std::vector<CTLDATA*> all;
  // The records are gathered before the first send, so a handler that relinks siblings does not
  // disturb the walk.
  collect(record->firstChild, all);
  for (CTLDATA* c : all) {
    if (c->classId == FN_CLASS_TAB && c->hwnd) usr::send_message(c->hwnd, kMsgTabInit, 0, 0);
  }
}

// Gives up a record whose open failed. A record in the window list belongs to the list and is left
// alone; otherwise ctl_free runs first and the record's own memory goes back to the session's
// storage, where the openers allocated it.
void free_unattached(ob_this* session, CTLDATA* record) {
  if (FN_WndListContains(session, record)) return;  // the window list owns it
  kvvm::fn::seams().ctl_free(session, record);
  kvstg_fee(session->storage, record);
}

// A remembered handle counts only while it is a live window and still in this session's window
// list, which guards against a handle left over from a window that has closed.
bool runtime_window_of_task(ob_this* session, kvp::HWND window) {
  return window && usr::is_window(window) && FN_WndIsListed(session, window);
}

// Opening a response window raises the count and remembers the frame; the
// count and frame come back on every way out.
class ResponseScope {
 public:
  ResponseScope(FnTaskState* task, bool response) : task_(response ? task : nullptr) {
    // A null task turns the whole object into a no-op, so FN_WndOpen can declare it for windows of
    // any type.
    if (!task_) return;
    // WM_CANCELMODE ends a menu, drag or other capture in progress, which would otherwise go on
    // holding the mouse while the response window is up.
    if (kvp::HWND focus = usr::get_focus()) usr::send_message(focus, kvp::WM_CANCELMODE, 0, 0);
    if (kvp::HWND capture = usr::get_capture()) usr::send_message(capture, kvp::WM_CANCELMODE, 0, 0);
    frame_ = task_->frameWindow;
    ++task_->responseCount;
  }
  ~ResponseScope() {
    if (!task_) return;
    // FN_WndDestroyed clears the task's frame window when the response window was it. The old
    // frame comes back only into that empty place, so a frame set in the meantime is kept.
    if (!task_->frameWindow) kvvm::fn::set_frame_window(task_, frame_);
    --task_->responseCount;
  }
  ResponseScope(const ResponseScope&) = delete;
  ResponseScope& operator=(const ResponseScope&) = delete;

 private:
  FnTaskState* task_;
  kvp::HWND frame_ = nullptr;
};

// The record of a window being opened stays allocated until the open
// returns, even when a script closes the window meanwhile.
class RecordHold {
 public:
  RecordHold(ob_this* session, CTLDATA* record) : session_(session), record_(record) {
    kvvm::fn::hold_window_record(record_);
  }
  ~RecordHold() { kvvm::fn::release_window_record(session_, record_); }
  RecordHold(const RecordHold&) = delete;
  RecordHold& operator=(const RecordHold&) = delete;
  // The window went while the record was held.
  bool closed() const { return kvvm::fn::window_record_detached(record_); }

 private:
  ob_this* session_;
  CTLDATA* record_;
};

// The controls' dialog ids, their cancel and default buttons.
struct PageState {
  // One PageState goes by reference through the nested calls of create_pages, so the id counter
  // and the single cancel and default button hold for the whole window and do not start again in
  // each tab or user object.
  std::int32_t nextId = FN_FIRST_CONTROL_ID;
  CTLDATA* window = nullptr;
  bool cancelSeen = false;
  bool defaultSeen = false;
  bool richTextSeen = false;
};

// Attaches the controls of one sibling list and goes down into tabs and user objects, with the
// container's window as the parent. The result counts drawing objects and nested controls too: a
// button and a tab that holds two edits give 4.
std::int32_t create_pages(ob_this* session, kvp::HWND parent, CTLDATA* first, PageState& st) {
  std::int32_t made = 0;
  for (CTLDATA* c = first; !chain_end(c); c = c->nextSibling) {
    if (c->kind == kControlKindDrawing || FN_CtlKindOfClass(c->classId, c->kind) == kControlKindDrawing) {
      // The handle is the parent's, so the rest of the loop is skipped: the id and procedure steps
      // would otherwise change the parent window.
      c->hwnd = parent;  // drawing objects paint on their parent
      FN_CtlAttach(session, c, parent);
      ++made;
      continue;
    }
    FN_CtlAttach(session, c, parent);
    ++made;
    if (is_button(c) && c->createData) {
      auto* b = static_cast<FN_BUTTON_CREATE*>(c->createData);  // picture buttons share the first two fields
      // The first cancel button wins and its window goes into the window's field. A later one
      // loses the flag in its creation block and in its script object, so both agree that it is
      // not the cancel button.
      if (b->cancel) {
        if (!st.cancelSeen) {
          st.cancelSeen = true;
          set_field(st.window, FN_WINRUN_CANCEL, c->hwnd);
        } else {
          b->cancel = 0;
          if (c->object) ob_set_int_field(session, c->object, kAttrCancel, 0);
        }
      }
      // The first default button wins and is stored twice: as the current default and as the
      // initial one.
      if (b->isDefault) {
        if (!st.defaultSeen) {
          st.defaultSeen = true;
          set_field(st.window, FN_WINRUN_DEFAULT, c->hwnd);
          set_field(st.window, FN_WINRUN_INITIAL_DEFAULT, c->hwnd);
        } else if (c->hwnd) {
          const auto style = static_cast<std::uint32_t>(usr::get_window_long(c->hwnd, kvp::GWL_STYLE));
          // The low four bits of a button's style are its type. A second default goes from
          // BS_DEFPUSHBUTTON (1) to BS_PUSHBUTTON (0), while other types, such as owner-drawn
          // buttons, keep theirs.
          if ((style & 0xF) == kvp::BS_DEFPUSHBUTTON)
            usr::set_window_long(c->hwnd, kvp::GWL_STYLE, static_cast<std::int32_t>((style & ~0xFu) | kvp::BS_PUSHBUTTON));
        }
      }
    }
    if (c->classId == FN_CLASS_RICHTEXTEDIT && !st.richTextSeen) st.richTextSeen = true;
    if (c->classId == FN_CLASS_TAB) {
      made += create_pages(session, c->hwnd, c->firstChild, st);
      // The tab is laid out after its children are attached, so the resize finds them.
      wnd_seams().tab_resize(session, c);
      if (FN_UseTabInitEvent() && c->hwnd) FN_SendMessageQueued(c->hwnd, kMsgTabInit, 0, 0);
    } else if (c->classId == FN_CLASS_USEROBJECT) {
      made += create_pages(session, c->hwnd, c->firstChild, st);
      // One of the runtime's own class scrolls through the runtime.
      if (c->hwnd && (c->style & (kvp::WS_HSCROLL | kvp::WS_VSCROLL)) &&
          usr::get_class_name(c->hwnd).starts_with(u"FNUDO"))
        FN_WndSetScrollRanges(session, c);
    }
    if (c->classId == FN_CLASS_ANIMATION && c->hwnd && c->createData) {
      const auto* a = static_cast<const FN_ANIMATION_CREATE*>(c->createData);
      // An empty or null name leaves the animation control without a clip.
      if (a->animationName && *a->animationName)
        usr::send_message(c->hwnd, kvp::ACM_OPENW, 0, reinterpret_cast<kvp::LPARAM>(a->animationName));
    }
    // A tab page keeps the id its tab gave it.
    if (c->hwnd && usr::get_dlg_ctrl_id(c->hwnd) != FN_MDI_CLIENT_ID) {
      // The MDI client keeps its reserved id because FN_WndOpenSheet and attach_window recognise
      // it by that. A result of 0 means that no id was free, and the control then keeps the one it
      // has.
      if (const std::int32_t id = FN_WndNextDialogId(parent, &st.nextId))
        usr::set_window_long(c->hwnd, kvp::GWL_ID, id);
    }
    // From here on the control's messages take the procedure of its kind.
    FN_CtlSubclass(session, c);
  }
  return made;
}

// The tab-order list of one container: its controls with windows, by tab
// order (stable), each container followed by its own.
void tab_order(CTLDATA* first, std::vector<CTLDATA*>& out) {
  std::vector<CTLDATA*> level;
  for (CTLDATA* c = first; !chain_end(c); c = c->nextSibling) {
    // Drawing objects carry their parent's handle, so they are left out; otherwise the parent
    // window would turn up in its own tab ring.
    if (c->hwnd && FN_CtlKindOfClass(c->classId, c->kind) != kControlKindDrawing) level.push_back(c);
  }
  std::stable_sort(level.begin(), level.end(), [](const CTLDATA* a, const CTLDATA* b) { return a->tabOrder < b->tabOrder; });
  for (CTLDATA* c : level) {
    out.push_back(c);
    // Tab orders are compared within one container only. A button at 10, a tab at 20 with edits at
    // 10 and 20, and a list at 30 come out as button, tab, edit, edit, list.
    if (is_container(c)) tab_order(c->firstChild, out);
  }
}

void toolbar_flags(ob_this* session, bool* text, bool* tips) {
  OB_OBJECT* app = task_state(session)->appObject;
  *text = app && ob_get_int_field(session, app, kAppToolbarText);
  *tips = app && ob_get_int_field(session, app, kAppToolbarTips);
}

void sheet_menu(ob_this* session, kvp::HWND window, CTLDATA* r, CTLDATA* frameRecord) {
  (void)session;
  // A sheet without its own menu takes over the frame's menu, accelerators and window submenu as
  // one set. These handles stay the frame's: FN_WndDestroyed compares the sheet's menu with the
  // frame's before it destroys anything.
  if (!hwnd_field(r, FN_WINRUN_MENU) && frameRecord) {
    set_field(r, FN_WINRUN_MENU, *win_field(frameRecord, FN_WINRUN_MENU));
    set_field(r, FN_WINRUN_ACCEL, *win_field(frameRecord, FN_WINRUN_ACCEL));
    set_field(r, FN_WINRUN_WINDOW_MENU, *win_field(frameRecord, FN_WINRUN_WINDOW_MENU));
  }
  (void)window;
}

kvp::HMENU window_submenu(kvp::HMENU menu, std::int32_t position) {
  const std::int32_t count = usr::get_menu_item_count(menu);
  if (count <= 0) return nullptr;
  // Positions count from 0, and one out of range falls back to the last item but one, or to the
  // sole item. With five items, -1 gives position 3 and 2 stays 2; with one item the result is
  // position 0.
  if (position < 0 || position >= count) position = count < 2 ? count - 1 : count - 2;
  return usr::get_sub_menu(menu, position);
}

// The menu, toolbar and "Window" submenu of a new window.
void menus_and_toolbar(ob_this* session, kvp::HWND window, CTLDATA* r, std::int32_t kind, const FN_WND_CREATE_BLOCK* b,
                       CTLDATA* frameRecord) {
  const auto& ws = wnd_seams();
  bool text = false, tips = false;
  toolbar_flags(session, &text, &tips);
  // A main window's manager is made here. A frame's was made earlier by FN_WndCreated around its
  // client, and a sheet shares the frame's through a copied pointer.
  if (kind == FN_KIND_MAIN) set_field(r, FN_WINRUN_TOOLBAR, ws.toolbar_init(session, window, 30, text, tips));
  if (kind == FN_KIND_SHEET && frameRecord) set_field(r, FN_WINRUN_TOOLBAR, *win_field(frameRecord, FN_WINRUN_TOOLBAR));
  const FN_WINDOW_CREATE* c = create_of(r);
  const bool named = c && c->menuName && *c->menuName;
  kvp::HMENU menu = nullptr;
  // A host's callback takes precedence over a menu named in the window. Its result goes into the
  // window-submenu field and the menu field stays as it was.
  if (b && b->menuCallback) {
    set_field(r, FN_WINRUN_WINDOW_MENU, b->menuCallback(session, window, b->menuData));
    ws.toolbar_size(session, window, 10);
  } else if (named) {
    void* accel = nullptr;
    menu = ws.attach_menu(session, window, r, b, &accel);
    if (menu) {
      if (r->exStyle & kRightToLeft) {
        usr::MenuItemInfo info{};
        info.cbSize = sizeof info;
        info.fMask = kvp::MIIM_FTYPE;
        // For a right-to-left window the type of the first item is read before the two flags are
        // added, so the flags it already has survive.
        if (usr::get_menu_item_info(menu, 0, true, &info)) {
          info.fType |= kvp::MFT_RIGHTJUSTIFY | kvp::MFT_RIGHTORDER;
          usr::set_menu_item_info(menu, 0, true, &info);
        }
      }
      set_field(r, FN_WINRUN_MENU, menu);
      if (kind != FN_KIND_SHEET) {
        // Marks the time during which the menu is being put on the window. sheet_activated looks
        // at this field of the frame and posts its message while it is set.
        set_field(r, FN_WINRUN_MENU_SETTING, 1);
        usr::set_menu(window, menu);
        set_field(r, FN_WINRUN_MENU_SETTING, std::uintptr_t{0});
        set_field(r, FN_WINRUN_ACCEL, accel);
        // The task's current table is what FN_WndDestroyed later compares with, so that it can
        // clear the pointer before the table is destroyed.
        task_state(session)->accelTable = accel;
      } else {
        // A sheet's menu is not put on the sheet itself. It stays in the record until
        // sheet_activated hands it to the MDI client, which shows it on the frame.
        set_field(r, FN_WINRUN_ACCEL, accel);
      }
    }
  }
  // Comes after the sheet's own menu was attached, since the frame's is borrowed only when the
  // menu field is still empty.
  if (kind == FN_KIND_SHEET) sheet_menu(session, window, r, frameRecord);
  if (menu && (kind == FN_KIND_MAIN || kind == FN_KIND_FRAME || kind == FN_KIND_SHEET)) {
    set_field(r, FN_WINRUN_WINDOW_MENU, window_submenu(menu, b ? b->windowMenuPosition : -1));
    // The toolbars the window's menu items name.
    FnTaskState* task = task_state(session);
    if (FN_ToolBarFromMenu && FN_ToolBarFromWnd && FN_ToolBarFromWnd(window) && task && task->menuList) {
      std::vector<rtmen*> records;
      // The task's list holds menu records of more than one window, so those owned by this window
      // are picked out, in list order.
      for (void* p = shlist_get_first(task->menuList); p; p = shlist_get_next(task->menuList)) {
        if (static_cast<rtmen*>(p)->owner == window) records.push_back(static_cast<rtmen*>(p));
      }
      FN_ToolBarFromMenu(session, window, records.data(), static_cast<std::int32_t>(records.size()));
    }
    ws.toolbar_size(session, window, 10);
    if (kind == FN_KIND_SHEET && FN_ToolBarFromWnd)
      make_sheet_renderer(session, window, r, FN_ToolBarFromWnd(window));
  }
}


// The MDI client among a frame's controls.
CTLDATA* mdi_client_of(CTLDATA* frame) {
  // Looks at the direct children alone; a null frame or one without a client gives null.
  for (CTLDATA* c = frame ? frame->firstChild : nullptr; !chain_end(c); c = c->nextSibling) {
    if (c->classId == FN_CLASS_MDICLIENT) return c;
  }
  return nullptr;
}

// The creation handler's work before the controls: sheet or not, attach,
// kind, frame window.
std::int32_t attach_window(ob_this* session, kvp::HWND window, CTLDATA* r, CTLDATA** frameRecord) {
  kvp::HWND parent = usr::get_parent(window);
  // What makes a sheet is its place: the parent carries the MDI client's dialog id. The window's
  // own type does not matter here, so a window of type main or popup under the client becomes a
  // sheet as well.
  const bool sheet = parent && usr::get_dlg_ctrl_id(parent) == FN_MDI_CLIENT_ID;
  *frameRecord = sheet ? FN_GetCtlData(usr::get_parent(parent)) : nullptr;
  // The handle must be in the record before FN_CtlAttach and the later steps, which work through
  // the record.
  r->hwnd = window;
  FN_CtlAttach(session, r, parent ? parent : usr::get_window(window, kvp::GW_OWNER));
  const std::int32_t type = window_type(r);
  // Types 4 and 5 are both frames. They differ in FN_WndCreated, where type 5 gets a help bar.
  const std::int32_t kind = sheet ? FN_KIND_SHEET : type == 4 || type == 5 ? FN_KIND_FRAME : type;
  set_field(r, FN_WINRUN_KIND, static_cast<std::uintptr_t>(kind));
  // A child window does not become the task's frame window; the others, sheets included, replace
  // the one before.
  if (kind != FN_KIND_CHILD) kvvm::fn::set_frame_window(task_state(session), window);
  return kind;
}

// A window's object attribute as a number.
std::int32_t int_attr(ob_this* session, CTLDATA* r, std::uint32_t i) {
  return r->object ? ob_get_int_field(session, r->object, i) : 0;
}

// The large icon of a minimised window, centred in its client area.
void draw_minimised_icon(kvp::HWND window, kvp::HDC dc) {
  CTLDATA* r = FN_GetCtlData(window);
  if (!r || !r->hIconLarge || !dc) return;
  gdi::Rect area{};
  usr::get_client_rect(window, &area);
  // The size starts at 32 by 32 and icon_size may replace it. In a client area 100 wide, a 32-wide
  // icon is drawn at (100 - 32) / 2 = 34.
  std::int32_t w = 32, h = 32;
  gdi::icon_size(r->hIconLarge, &w, &h, nullptr, nullptr);
  gdi::draw_icon(dc, (area.right - w) / 2, (area.bottom - h) / 2, r->hIconLarge);
}

// An activated window gives the focus back to the control that had it.
// Edit controls show their own focus; others are repainted.
void focus_on_activation(kvp::HWND window) {
  CTLDATA* r = FN_GetCtlData(window);
  kvp::HWND focus = hwnd_field(r, FN_WINRUN_FOCUS);
  // The remembered handle may be stale. It is ignored when it already has the focus, when the
  // window is gone, or when it is neither this window nor one of its descendants.
  if (!focus || focus == usr::get_focus() || !usr::is_window(focus) || (focus != window && !usr::is_child(window, focus)))
    return;
  usr::update_window(window);
  // A non-zero value in the window's first extra long means the focus is not set here and now; a
  // queued message carries the control to be focused later.
  if (usr::get_window_long(window, 0) == 0) {
    usr::set_focus(focus);
    // The match is on part of the name, so a class such as RichEdit20W counts as an edit control
    // too.
    if (usr::get_class_name(focus).find(u"Edit") == std::u16string::npos) usr::invalidate_rect(focus, nullptr, true);
  } else {
    FN_SendMessageQueued(window, kMsgFocusControl, reinterpret_cast<kvp::WPARAM>(focus), 0);
  }
}

// A sheet gaining activation: the frame shows its menu, told through the
// client, and hears of the change.
void sheet_activated(kvp::HWND sheet) {
  CTLDATA* r = FN_GetCtlData(sheet);
  if (!r || FN_WndKind(r) != FN_KIND_SHEET) return;
  kvp::HWND client = usr::get_parent(sheet);
  kvp::HWND frame = usr::get_parent(client);
  auto* session = static_cast<ob_this*>(r->task);
  // On a display of 8 bits per pixel the colours depend on the palette in use, so the frame is
  // asked to realise its own again.
  if (gdi::get_device_caps(nullptr, kvp::BITSPIXEL) == 8) usr::post_message(frame, kvp::WM_QUERYNEWPALETTE, 0, 0);
  CTLDATA* f = FN_GetCtlData(frame);
  if (kvp::HMENU menu = reinterpret_cast<kvp::HMENU>(*win_field(r, FN_WINRUN_MENU))) {
    // The message takes the frame's new menu in wParam and the submenu that lists the sheets in
    // lParam.
    usr::send_message(client, kvp::WM_MDISETMENU, reinterpret_cast<kvp::WPARAM>(menu),
                      static_cast<kvp::LPARAM>(*win_field(r, FN_WINRUN_WINDOW_MENU)));
  } else {
    usr::send_message(client, kvp::WM_MDIREFRESHMENU, 0, 0);
  }
  // While the frame is still inside set_menu, the notice is posted so that it is handled after
  // that call; at other times it is sent and handled at once.
  if (f && *win_field(f, FN_WINRUN_MENU_SETTING)) {
    usr::post_message(frame, kMsgSheetActivated, reinterpret_cast<kvp::WPARAM>(sheet), 0);
  } else {
    usr::send_message(frame, kMsgSheetActivated, reinterpret_cast<kvp::WPARAM>(sheet), 0);
  }
  // The sheet's renderer and toolbars become the current ones.
  if (FN_ToolBarFromWnd) {
    fn_toolthis* tb = FN_ToolBarFromWnd(sheet);
    // The renderer changes hands before the sheet's tool set is made current and the layout runs,
    // so both already work with the new look.
    lend_renderer(f, tb, sheet);
    if (tb && FN_ToolSetActivate) FN_ToolSetActivate(tb, sheet, 0);
  }
  wnd_seams().toolbar_size(session, sheet, 10);
}

// The scroll state of one bar (0 horizontal, 1 vertical) of a window (its
// run-time fields) or user object (its run-time fields 4 to 9), with the
// units per line and lines per page its creation block gives.
struct ScrollBar {
  // Position 30 of at most 200 is stored as 200 * 65536 + 30 = 13107230. Both halves have 16 bits,
  // which is why FN_WndSetScrollRanges limits the maximum to 0xFFFF.
  std::uintptr_t* packed;  // {position (low 16 bits), maximum (high 16 bits)}
  std::uintptr_t* line;    // pixels per line
  std::uintptr_t* page;    // pixels per page
  std::int32_t units, lines;
};
// Fills out with pointers straight into the record's run-time data, so they hold only as long as
// the record does. False for a record of another class or one without its blocks. For a user
// object the vertical bar uses fields 5, 7 and 9.
bool scroll_bar(CTLDATA* r, std::int32_t bar, ScrollBar* out) {
  if (const FN_WINDOW_CREATE* c = create_of(r); c && win_field(r, 0)) {
    *out = {win_field(r, bar ? FN_WINRUN_VSCROLL : FN_WINRUN_HSCROLL), win_field(r, bar ? FN_WINRUN_VLINE : FN_WINRUN_HLINE),
            win_field(r, bar ? FN_WINRUN_VPAGE : FN_WINRUN_HPAGE), bar ? c->unitsPerLine : c->unitsPerColumn,
            bar ? c->linesPerPage : c->columnsPerPage};
    return true;
  }
  if (r && r->classId == FN_CLASS_USEROBJECT && r->createData && r->runData) {
    const auto* c = static_cast<const FN_USEROBJ_CREATE*>(r->createData);
    auto* run = static_cast<FN_USEROBJ_RUN*>(r->runData);
    *out = {&run->field[4 + bar], &run->field[6 + bar], &run->field[8 + bar], bar ? c->unitsPerLine : c->unitsPerColumn,
            bar ? c->linesPerPage : c->columnsPerPage};
    return true;
  }
  return false;
}

}  // namespace

namespace kvvm::fn {

const WndSeams& default_wnd_seams() { return kDefaults; }
// The acquire load goes with the exchange in install_wnd_seams: a thread that sees a new table
// also sees its contents.
const WndSeams& wnd_seams() { return *g_seams.load(std::memory_order_acquire); }
// Null brings the defaults back. The previous table is returned so that the caller can install it
// again afterwards.
const WndSeams* install_wnd_seams(const WndSeams* table) { return g_seams.exchange(table ? table : &kDefaults); }

// Null unless the record is a window with run-time data. Code that dereferences the result at once
// must have established that first. The field has to be one of the FN_WINRUN indices.
std::uintptr_t* win_field(CTLDATA* record, std::uint32_t field) {
  if (!record || record->classId != FN_CLASS_WINDOW || !record->runData) return nullptr;
  return &static_cast<FN_WINDOW_RUN*>(record->runData)->field[field];
}

void reset_foreground_flag() { t_foregroundTaken = false; }

}  // namespace kvvm::fn

bool FN_UseTabInitEvent() {
  // The setting is read once per process, so the two ways of sending the tab message cannot be
  // mixed by a change made while the program runs.
  static const bool use = OS_UtilGetProfInt(u"kv", u"UseTabInitEvent", 0) != 0;
  return use;
}

std::int32_t FN_WndNextDialogId(kvp::HWND parent, std::int32_t* next) {
  // Tries each id from FN_FIRST_CONTROL_ID to 65535 at most once, starting at *next and wrapping
  // at the top: 65535 is followed by FN_FIRST_CONTROL_ID. The limit fits WM_COMMAND, which carries
  // the id in 16 bits. A result of 0 means that none was free.
  for (std::int32_t tries = 0; tries <= 65535 - FN_FIRST_CONTROL_ID; ++tries) {
    const std::int32_t id = *next;
    *next = id >= 65535 ? FN_FIRST_CONTROL_ID : id + 1;
    if (id == FN_MDI_CLIENT_ID) continue;
    // Ids are checked against this parent's children only, so ids in different containers may
    // repeat once the counter has wrapped.
    if (!parent || !usr::get_dlg_item(parent, id)) return id;
  }
  return 0;
}

extern "C" {

// Builds a record from the script object, picks a parent, creates the window and shows it. The
// result is 1 for success and -1 for a failure or a window closed during its creation. The actual
// setup runs inside ctl_create, when the new window calls FN_WndCreateSetup and that calls
// FN_WndCreated.
std::int32_t FN_WndOpen(ob_this* session, OB_OBJECT* object, kvp::HWND parent) {
  FnTaskState* task = task_state(session);
  if (!task || !object) return -1;
  auto* r = static_cast<CTLDATA*>(kvstg_alc(session->storage, sizeof(CTLDATA), nullptr));
  if (!r) return -1;
  *r = CTLDATA{};
  FN_FieldGetWN(session, object, r);
  const std::int32_t type = window_type(r);
  if (!parent) {
    // The task's frame window serves as the default parent only if it is still a listed, living
    // window.
    kvp::HWND frame = runtime_window_of_task(session, task->frameWindow) ? task->frameWindow : nullptr;
    if (type == FN_KIND_CHILD) {
      parent = frame ? frame : task->helperWindow;
      // A child window cannot exist without a parent, so the open fails here. A popup or response
      // window falls back to the active window instead.
      if (!parent) {
        free_unattached(session, r);
        return -1;
      }
    } else if (type == FN_KIND_POPUP || type == FN_KIND_RESPONSE) {
      parent = frame ? frame : task->helperWindow ? task->helperWindow : usr::get_active_window();
    } else {
      parent = task->helperWindow;
    }
  }
  const bool response = type == FN_KIND_RESPONSE;
  // Covers the rest of the function. Since FN_WndShowAfterCreate returns for a response window
  // after it has closed, the count stays raised for as long as that window is up.
  ResponseScope scope(task, response);
  if (kvvm::fn::seams().running_as_plugin(session)) {
    // A plugin has no place for top-level main windows or MDI frames, so they are refused. A child
    // is allowed but loses its caption and sizing border in favour of a plain one.
    if (type == 0 || type == 4 || type == 5) {
      free_unattached(session, r);
      return -1;
    }
    if (type == FN_KIND_CHILD) r->style = (r->style & ~(kvp::WS_CAPTION | kvp::WS_THICKFRAME)) | kvp::WS_BORDER;
  }
  r->task = session;
  FN_WND_CREATE_BLOCK block{r, nullptr, nullptr, -1, 0, 0, nullptr, 0};
  RecordHold hold(session, r);
  // The block lives on this stack and is handed over through the thread variable. The previous
  // value is kept and put back because a script that runs during a creation may open another
  // window.
  FN_WND_CREATE_BLOCK* outer = std::exchange(t_pendingBlock, &block);
  const std::int32_t made = wnd_seams().ctl_create(session, r, parent);
  t_pendingBlock = outer;
  // This test comes first: once the record has been detached, it must be neither read as an open
  // window nor freed here.
  if (hold.closed()) return -1;  // closed during its creation
  if (!made || !r->hwnd || !usr::is_window(r->hwnd)) {
    // block.attached tells who owns the record. FN_WndCreated sets it after attaching and clears
    // it again when the controls fail, so the record is freed here only in the unattached case.
    if (!block.attached) free_unattached(session, r);
    return -1;
  }
  FN_WndShowAfterCreate(session, r);  // a response window returns once it has closed
  return 1;
}

std::int32_t FN_WndOpenSheet(ob_this* session, OB_OBJECT* object, kvp::HWND frame, std::int32_t windowMenuPosition,
                             std::int32_t arrange) {
  FnTaskState* task = task_state(session);
  if (!task || !object || !frame) return -1;
  CTLDATA* given = FN_GetCtlData(frame);
  // A caller may name a sheet where a frame is expected; its frame is two levels up, past the MDI
  // client.
  if (given && FN_WndKind(given) == FN_KIND_SHEET) frame = usr::get_parent(usr::get_parent(frame));
  CTLDATA* frameRecord = FN_GetCtlData(frame);
  if (!frameRecord || FN_WndKind(frameRecord) != FN_KIND_FRAME) return -1;
  kvp::HWND client = usr::get_dlg_item(frame, FN_MDI_CLIENT_ID);
  if (!client) return -1;
  auto* r = static_cast<CTLDATA*>(kvstg_alc(session->storage, sizeof(CTLDATA), nullptr));
  if (!r) return -1;
  *r = CTLDATA{};
  FN_FieldGetWN(session, object, r);
  const std::int32_t type = window_type(r);
  if (type == 4 || type == 5) {
    free_unattached(session, r);
    return -1;
  }
  FN_WINDOW_CREATE* c = create_of(r);
  // An MDI child is a child window, which WS_POPUP contradicts. The extended style is also what
  // FN_WndCreateSetup looks for when it fetches the creation block.
  r->style &= ~kvp::WS_POPUP;
  r->exStyle |= kvp::WS_EX_MDICHILD;
  std::int32_t x = r->x, y = r->y, w = r->width, h = r->height;
  std::uint32_t style = r->style;
  // The state is written to the creation block and to the script object, so a script that reads
  // the attribute sees what was used.
  auto set_state = [&](std::int16_t state) {
    if (c) c->windowState = state;
    ob_set_int_field(session, object, kAttrWindowState, state);
  };
  // An arrange value of 0 leaves place and size to the MDI client, 1 fills the client's area, and
  // other values keep the window's own size and initial state.
  if (arrange == 0) {
    x = y = w = h = kvp::CW_USEDEFAULT;
    set_state(0);
  } else if (arrange == 1) {
    gdi::Rect area{};
    usr::get_client_rect(client, &area);
    x = area.left, y = area.top, w = area.right - area.left, h = area.bottom - area.top;
    set_state(0);
  } else {
    x = y = kvp::CW_USEDEFAULT;
    const bool menu = c && c->menuName && *c->menuName;
    wnd_seams().normalize_window_size(r->style, r->exStyle, &w, &h, menu ? 1 : 0, 0);
    if (c && c->windowState == 1) style |= kvp::WS_MINIMIZE;
    if (c && c->windowState == 2) style |= kvp::WS_MAXIMIZE;
    // The sheet's menu is shown on the frame, so the height counted for it is taken off again.
    // With a menu height of 20, a sheet of 300 becomes 280.
    if (menu) h -= gdi::get_system_metrics(kvp::SM_CYMENU);
  }
  const bool animated = int_attr(session, r, kAttrOpenAnimation) != 0;
  if (animated) {
    // An animated sheet is created hidden, since AnimateWindow has to reveal a window that is not
    // yet visible.
    style &= ~kvp::WS_VISIBLE;
  } else {
    style |= kvp::WS_VISIBLE;
  }
  r->task = session;
  FN_WND_CREATE_BLOCK block{r, nullptr, nullptr, windowMenuPosition, arrange == 0 || arrange == 1 ? 1 : 0, 0, nullptr, 0};
  RecordHold hold(session, r);
  const std::u16string title = r->text ? r->text : u"";
  // The MDI client passes this lParam on to the new sheet, so the block does not go through the
  // thread variable. WM_MDICREATE is sent and not posted, which keeps the block, the title and
  // this struct alive on the stack while it is handled.
  usr::MdiCreateStruct mcs{u"FNWND3120", title.c_str(), task->exeInstance, x, y, w, h,
                           style | kvp::WS_CLIPCHILDREN, reinterpret_cast<kvp::LPARAM>(&block)};
  auto sheet = reinterpret_cast<kvp::HWND>(usr::send_message(client, kvp::WM_MDICREATE, 0, reinterpret_cast<kvp::LPARAM>(&mcs)));
  if (hold.closed()) return -1;
  // The new window must also carry this very record; a live sheet with another record counts as a
  // failure.
  if (!sheet || !usr::is_window(sheet) || FN_GetCtlData(sheet) != r) {
    if (!block.attached) free_unattached(session, r);
    return -1;
  }
  const std::int32_t time = int_attr(session, r, kAttrAnimationTime);
  if (animated && time > 0) {
    usr::animate_window(sheet, static_cast<std::uint32_t>(time),
                        FN_WndAnimationFlags(int_attr(session, r, kAttrOpenAnimation), 1));
  }
  set_field(r, FN_WINRUN_COUNTED, 1);
  usr::set_window_long(sheet, kvp::GWL_EXSTYLE, static_cast<std::int32_t>(r->exStyle));
  // Windows keeps cached frame data, so an extended style set afterwards takes effect only with
  // SWP_FRAMECHANGED.
  usr::set_window_pos(sheet, nullptr, 0, 0, 0, 0,
                      kvp::SWP_NOMOVE | kvp::SWP_NOSIZE | kvp::SWP_NOZORDER | kvp::SWP_FRAMECHANGED);
  if (!FN_UseTabInitEvent()) send_tab_init(r);
  return 1;
}

// Runs while the window is being created. The order is fixed: attach the record, create the
// controls, give them ids and pages, build the tab ring, then make the toolbar manager and menus,
// which need the controls and the client. A result of 0 means failure.
std::int32_t FN_WndCreated(kvp::HWND window, FN_WND_CREATE_BLOCK* block) {
  CTLDATA* r = block ? block->record : nullptr;
  auto* session = r ? static_cast<ob_this*>(r->task) : nullptr;
  if (!session || !task_state(session)) return 0;
  const auto& ws = wnd_seams();
  CTLDATA* frameRecord = nullptr;
  // attach_window may replace the task's frame window, so the old one is noted here for the
  // failure path.
  const kvp::HWND previousFrame = task_state(session)->frameWindow;
  const std::int32_t kind = attach_window(session, window, r, &frameRecord);
  block->attached = 1;
  ws.ctl_res_create(session, r);
  CTLDATA* first = ws.ctl_create_all(session, r->object, window);
  // The pointer value -1 reports a failure, while null is a window without controls and is fine.
  if (first == reinterpret_cast<CTLDATA*>(-1)) {
    // The window goes; its record stays with the opener, which frees it.
    r->firstChild = nullptr;
    FN_CtlUnattach(session, r);
    block->attached = 0;
    if (task_state(session)->frameWindow == window) kvvm::fn::set_frame_window(task_state(session), previousFrame);
    return 0;
  }
  r->firstChild = first;
  if (first) {
    // The controls need their final windows before the ring is built, because FN_CtlBuildTabChain
    // links window handles.
    FN_TabCreatePages(session, window, r);
    set_field(r, FN_WINRUN_FOCUS, FN_CtlBuildTabChain(session, window));
    kvvm::fn::evt_seams().radio_groups_update(window);
  } else {
    // Without controls the window itself takes the focus, so these fields are not left empty.
    set_field(r, FN_WINRUN_FIRST_CONTROL, window);
    set_field(r, FN_WINRUN_FOCUS, window);
  }
  if (kind == FN_KIND_RESPONSE) {
    if (kvp::HMENU sys = usr::get_system_menu(window, false)) {
      for (std::uint32_t cmd : {kvp::SC_RESTORE, kvp::SC_SIZE, kvp::SC_MINIMIZE, kvp::SC_MAXIMIZE, kvp::SC_TASKLIST})
        usr::delete_menu(sys, cmd, kvp::MF_BYCOMMAND);
      // Position 2 goes before position 1; the other way round, removing 1 would move the later
      // entries up and 2 would name a different one.
      usr::delete_menu(sys, 2, kvp::MF_BYPOSITION);
      usr::delete_menu(sys, 1, kvp::MF_BYPOSITION);
    }
  }
  if (kind == FN_KIND_FRAME) {
    CTLDATA* client = mdi_client_of(r);
    if (client && client->hwnd) task_state(session)->mdiClient = client->hwnd;
    std::int32_t height = 0;
    // The height kept free at the bottom for the toolbar manager comes from the help bar in type
    // 5, and otherwise from the client object's bar height, converted to pixels.
    if (window_type(r) == 5) {
      height = FN_WndCreateMicroHelp(session, r, client ? client->object : nullptr);
      FN_HelpBarSize(session, window);
    } else if (client && client->object) {
      height = kvvm::fn::seams().convert_units(ob_get_int_field(session, client->object, kClientBarHeight), kToPixelsY);
    }
    bool text = false, tips = false;
    toolbar_flags(session, &text, &tips);
    set_field(r, FN_WINRUN_TOOLBAR, ws.toolbar_init(session, client ? client->hwnd : window, height, text, tips));
  }
  // Follows the frame's toolbar_init, because the toolbars named by menu items need a manager to
  // go into.
  menus_and_toolbar(session, window, r, kind, block, frameRecord);
  if (kind == FN_KIND_SHEET && block->arrangeOpen && create_of(r) && create_of(r)->center) shCenterWindow(window);
  return 1;
}

void FN_WndShowAfterCreate(ob_this* session, CTLDATA* r) {
  FnTaskState* task = task_state(session);
  if (!task || !r) return;
  kvp::HWND window = r->hwnd;
  const FN_WINDOW_CREATE* c = create_of(r);
  if (c && c->center) shCenterWindow(window);
  if ((r->style & kvp::WS_VISIBLE) && !t_foregroundTaken) {
    usr::set_foreground_window(window);
    t_foregroundTaken = true;
  }
  usr::bring_window_to_top(window);
  FN_WndShow(session, window);
  // A script may have closed the window as it was shown (its opener holds
  // the record).
  if (kvvm::fn::window_record_detached(r)) return;
  const std::int32_t kind = FN_WndKind(r);
  if (kind == FN_KIND_RESPONSE) {
    // Must be set before the loop starts: FN_WndDestroyed ends a loop only for a counted window,
    // so an unmarked response window would close without releasing its opener.
    set_field(r, FN_WINRUN_COUNTED, 1);
    if (!FN_UseTabInitEvent()) send_tab_init(r);
    wnd_seams().stop_work_unit(session);
    // The other windows are disabled for as long as the loop runs; FN_WndClose enables them again
    // when the response window closes.
    FN_WndModalDisable(window);
    // The nested loop runs other scripts, so the call state is saved around it. The push and the
    // pop have to stay paired.
    ob_push_call_state(session);
    wnd_seams().main_loop(session);  // the record is gone once the window has closed
    ob_pop_call_state(session);
    return;
  }
  // A child window outside a plugin ends here without being counted, so its destruction does not
  // end a message loop.
  if (kind == FN_KIND_CHILD && !kvvm::fn::seams().running_as_plugin(session)) {
    kvp::HWND focus = hwnd_field(r, FN_WINRUN_FOCUS);
    if (focus && usr::is_window(focus)) usr::set_focus(focus);
    return;
  }
  set_field(r, FN_WINRUN_COUNTED, 1);
  // A right-to-left window starts at the right end of its content, which is the bottom position of
  // the horizontal bar.
  if ((r->exStyle & kRightToLeft) && (r->style & kvp::WS_HSCROLL)) FN_WndScroll(session, window, 0, kvp::SB_BOTTOM, 0);
  if (!FN_UseTabInitEvent()) send_tab_init(r);
}

void FN_WndShow(ob_this* session, kvp::HWND window) {
  FnTaskState* task = task_state(session);
  CTLDATA* r = FN_GetCtlData(window);
  if (!task || !r || !(r->style & kvp::WS_VISIBLE)) return;
  std::int32_t command = kvp::SW_SHOW;
  // The count goes up at each visible show, so the show command given to the process affects the
  // first window only. A plain or default command there leaves the choice to the window's own
  // state.
  const bool first = task->windowsShown++ == 0;
  if (first && task->showCommand >= 0 && task->showCommand != kvp::SW_SHOWNORMAL &&
      task->showCommand != kvp::SW_SHOWDEFAULT) {
    command = task->showCommand;
  } else if (const FN_WINDOW_CREATE* c = create_of(r)) {
    if (c->windowState == 1) command = kvp::SW_SHOWMINIMIZED;
    if (c->windowState == 2) command = kvp::SW_SHOWMAXIMIZED;
  }
  bool animated = false;
  if (command == kvp::SW_SHOWNORMAL || command == kvp::SW_SHOWMINIMIZED || command == kvp::SW_SHOWMAXIMIZED ||
      command == kvp::SW_SHOW) {
    // Applied before the window is shown, so that it does not appear opaque first.
    FN_WndApplyTransparency(window, int_attr(session, r, kAttrTransparency));
    const std::int32_t style = int_attr(session, r, kAttrOpenAnimation);
    const std::int32_t time = int_attr(session, r, kAttrAnimationTime);
    if (style && time > 0) {
      gdi::Rect before{};
      usr::get_window_rect(window, &before);
      // The animation runs at the window's current size, so the window is first moved to the size
      // it will have when maximised: the parent's client area or the work area.
      if (command == kvp::SW_SHOWMAXIMIZED) {
        gdi::Rect area{};
        if (kvp::HWND parent = usr::get_parent(window)) {
          usr::get_client_rect(parent, &area);
        } else {
          usr::system_parameters_info(kvp::SPI_GETWORKAREA, 0, &area, 0);  // the maximised size
        }
        usr::move_window(window, area.left, area.top, area.right - area.left, area.bottom - area.top, false);
      }
      usr::animate_window(window, static_cast<std::uint32_t>(time), FN_WndAnimationFlags(style, 1));
      if (command == kvp::SW_SHOWMAXIMIZED) {
        // The move back to the old rectangle happens with drawing turned off. It is needed because
        // show_window takes the current rectangle as the one to return to when the window is
        // restored.
        usr::send_message(window, kvp::WM_SETREDRAW, 0, 0);
        kvp::HWND parent = usr::get_parent(window);
        gdi::Point origin{before.left, before.top};
        // The saved rectangle is in screen coordinates, while a window with a parent is moved in
        // the parent's client coordinates.
        if (parent) usr::screen_to_client(parent, &origin);
        usr::move_window(window, origin.x, origin.y, before.right - before.left, before.bottom - before.top, false);
        usr::send_message(window, kvp::WM_SETREDRAW, 1, 0);
      }
      animated = true;
    }
  }
  usr::show_window(window, command);
  usr::update_window(window);
  // After an animation the window and its children are erased and drawn again at once.
  if (animated) usr::redraw_window(window, nullptr, nullptr, kvp::RDW_INVALIDATE | kvp::RDW_ERASE | kvp::RDW_ALLCHILDREN | kvp::RDW_UPDATENOW);
}

std::int32_t FN_WndEraseBkgnd(ob_this*, CTLDATA* r, kvp::HDC dc) {
  // A result of 0 tells the caller that nothing was erased.
  if (!r || !r->hBackBrush || !r->hwnd) return 0;
  gdi::Rect area{};
  usr::get_client_rect(r->hwnd, &area);
  const auto& sm = kvvm::fn::seams();
  // A patterned brush of two colours takes them from the device context's background and text
  // colours, so both are set for the fill and put back after it.
  const kvp::COLORREF oldBk = gdi::set_bk_color(dc, sm.color_to_rgb(r->backColor));
  const kvp::COLORREF oldText = gdi::set_text_color(dc, sm.color_to_rgb(r->textColor));
  gdi::fill_rect(dc, &area, r->hBackBrush);
  gdi::set_bk_color(dc, oldBk);
  gdi::set_text_color(dc, oldText);
  return 1;
}

// Runs the close event, closes the windows that belong to this one and tidies focus and toolbars.
// It does not destroy the window itself; the memory and menus go in FN_WndDestroyed.
void FN_WndClose(kvp::HWND window) {
  CTLDATA* r = FN_GetCtlData(window);
  auto* session = r ? static_cast<ob_this*>(r->task) : nullptr;
  FnTaskState* task = task_state(session);
  if (!task) return;
  // The owner is looked up before any script runs, while the window surely exists. One that is
  // minimised, hidden or disabled is not to be brought forward at the end.
  kvp::HWND owner = usr::get_window(window, kvp::GW_OWNER);
  if (owner && (usr::is_iconic(owner) || !usr::is_window_visible(owner) || !usr::is_window_enabled(owner)))
    owner = nullptr;
  set_field(r, FN_WINRUN_CLOSING, 1);
  FN_TriggerWndEvent(window, 0, 0, FN_EVT_close);
  wnd_seams().dde_terminate_all(session, window);
  r = FN_GetCtlData(window);  // the Close event may have ended the window
  if (!r) return;
  const std::int32_t kind = FN_WndKind(r);
  std::int32_t count = 0;
  // The list is a copy that is freed below, so closing windows does not disturb the loop. Closing
  // one can end others, so each handle is tested again before use.
  kvp::HWND* windows = FN_WndListWindows(session, window, &count);
  for (std::int32_t i = 0; i < count; ++i) {
    if (windows[i] == window || !usr::is_window(windows[i])) continue;
    CTLDATA* child = FN_GetCtlData(windows[i]);
    FN_WndClose(windows[i]);
    // When a child window closes, the non-child windows under it are destroyed here as well. The
    // record is compared first, as the close event may already have ended that window.
    if (kind == FN_KIND_CHILD && child && FN_GetCtlData(windows[i]) == child && FN_WndKind(child) != FN_KIND_CHILD)
      usr::destroy_window(windows[i]);
  }
  if (windows) kvstg_fee(session->storage, windows);
  if (kvp::HWND tip = hwnd_field(r, FN_WINRUN_TOOLTIP)) {
    usr::destroy_window(tip);
    set_field(r, FN_WINRUN_TOOLTIP, std::uintptr_t{0});
  }
  kvvm::fn::evt_seams().drag_end(window);
  if (owner) usr::bring_window_to_top(owner);
  if (kind == FN_KIND_CHILD) {
    kvp::HWND focus = usr::get_focus();
    // If the focus lies inside the closing child, it moves to the first control of the task's
    // frame window; otherwise it would disappear with the child.
    if (focus && (focus == window || usr::is_child(window, focus))) {
      CTLDATA* frame = FN_GetCtlData(task->frameWindow);
      if (kvp::HWND first = hwnd_field(frame, FN_WINRUN_FIRST_CONTROL)) usr::set_focus(first);
    }
  } else if (kind == FN_KIND_RESPONSE) {
    // The others are enabled before this window is destroyed, so that Windows can activate one of
    // them and does not pass the activation to another program.
    FN_WndEnableOthers(session, window, 1);
  } else if (kind == FN_KIND_SHEET) {
    kvvm::fn::evt_seams().toolbar_destroy(window);  // its toolbars leave the frame's
  }
}

namespace {

// The sheets of a frame share its toolbar manager: when the frame's goes,
// none of them keeps it (their own destruction comes after the frame's).
void forget_shared_toolbar(FnTaskState* task, const CTLDATA* frame, std::uintptr_t tb) {
  shlist* l = task->windowList;
  if (!l || !tb) return;
  // Walking the list moves its current node, and a caller may be in the middle of its own walk, so
  // the position is saved and put back.
  shlist_node* saved = shlist_get_handle(l);
  for (void* p = shlist_get_first(l); p; p = shlist_get_next(l)) {
    auto* r = static_cast<CTLDATA*>(p);
    if (r != frame && r->classId == FN_CLASS_WINDOW && r->runData && *win_field(r, FN_WINRUN_TOOLBAR) == tb)
      set_field(r, FN_WINRUN_TOOLBAR, std::uintptr_t{0});
  }
  shlist_set_current(l, saved);
}

}  // namespace

// Takes apart what FN_WndCreated set up and detaches the record. The result tells whether this was
// the last window. The parts that read the record's fields come before FN_WndDetach, after which
// the record can no longer be used.
std::int32_t FN_WndDestroyed(kvp::HWND window) {
  CTLDATA* r = FN_GetCtlData(window);
  auto* session = r ? static_cast<ob_this*>(r->task) : FN_WndGetTaskContext(window);
  FnTaskState* task = task_state(session);
  if (!task) return 0;
  usr::Message m{};
  // Private messages still queued for this window are handled now, while its record exists.
  for (std::uint32_t msg : {kMsgDeferredMenu, kvp::WM_MDISETMENU, kMsgSheetActivated}) {
    while (usr::peek_message(&m, window, msg, msg, kvp::PM_REMOVE)) usr::dispatch_message(&m);
  }
  const std::int32_t kind = FN_WndKind(r);
  const bool counted = r && win_field(r, FN_WINRUN_COUNTED) && *win_field(r, FN_WINRUN_COUNTED);
  if (r && r->classId == FN_CLASS_WINDOW) {
    CTLDATA* frame = kind == FN_KIND_SHEET ? FN_GetCtlData(usr::get_parent(usr::get_parent(window))) : nullptr;
    auto menu = reinterpret_cast<kvp::HMENU>(*win_field(r, FN_WINRUN_MENU));
    // A sheet without its own menu has the frame's in this field, and destroying that would take
    // the menu from the frame. Menu and accelerators are borrowed together, so this one test
    // covers both.
    if (menu && (!frame || reinterpret_cast<kvp::HMENU>(*win_field(frame, FN_WINRUN_MENU)) != menu)) {
      // The menu is taken off the window first, because Windows destroys an attached menu along
      // with its window.
      if (usr::get_menu(window) == menu) usr::set_menu(window, nullptr);
      usr::destroy_menu(menu);
      auto accel = reinterpret_cast<kvp::HACCEL>(*win_field(r, FN_WINRUN_ACCEL));
      if (accel) {
        if (task->accelTable == accel) task->accelTable = nullptr;
        usr::destroy_accelerator_table(accel);
      }
    }
    set_field(r, FN_WINRUN_MENU, std::uintptr_t{0});
    set_field(r, FN_WINRUN_ACCEL, std::uintptr_t{0});
    // The sheet's entries of the window menu went with its menu.
    if (kind == FN_KIND_SHEET) FN_MdiMenuForgetSheet(session, window);
    FN_HelpBarDestroy(session, r);
    // Must run before the toolbar field is cleared below, since it finds the manager through that
    // field.
    if (kind == FN_KIND_SHEET) release_sheet_renderer(window, r);
    if (*win_field(r, FN_WINRUN_TOOLBAR) && kind != FN_KIND_SHEET) {
      // The sheets drop their shared pointer before the manager goes; their own destruction comes
      // later and would otherwise reach a manager that is gone.
      forget_shared_toolbar(task, r, *win_field(r, FN_WINRUN_TOOLBAR));
      wnd_seams().toolbar_uninit(session, window);
    }
    set_field(r, FN_WINRUN_TOOLBAR, std::uintptr_t{0});
  }
  if (r && r->ownsObject && r->object && !task->restartRequested) {
    OB_OBJECT* object = r->object;
    kvvm::fn::seams().destroy_object(session, object);
    // Destroying the script object may change the window's record, so it is fetched again.
    r = FN_GetCtlData(window);
  }
  if (task->frameWindow == window) kvvm::fn::set_frame_window(task, nullptr);
  if (task->mdiClient && usr::get_parent(task->mdiClient) == window) task->mdiClient = nullptr;
  const std::int32_t last = FN_WndDetach(session, window);
  // A response window ends its own nested loop and the last window ends the outer one too.
  // Uncounted windows end none, unless they are not marked because they never finished opening.
  if (task->loopDepth > 0 && counted && (last || kind == FN_KIND_RESPONSE)) {
    if (last) usr::win_help(window, nullptr, kvp::HELP_QUIT, 0);
    // The loop may be waiting for input; an empty message wakes it so that it sees the changed
    // counters.
    usr::post_thread_message(kvp::kernel::current_thread_id(), kvp::WM_NULL, 0, 0);
    ++task->pendingLoopExits;
    if (last) task->endLoop = 1;
  }
  return last;
}

kvp::HWND FN_CtlBuildTabChain(ob_this*, kvp::HWND window) {
  CTLDATA* r = FN_GetCtlData(window);
  if (!r) return window;
  std::vector<CTLDATA*> ring;
  tab_order(r->firstChild, ring);
  for (std::size_t i = 0; i < ring.size(); ++i) {
    // The links form a ring: for A, B and C, A's previous is C and C's next is A, and a single
    // control points to itself. Adding the size before subtracting 1 keeps the unsigned index from
    // wrapping at 0.
    ring[i]->hwndTabNext = ring[(i + 1) % ring.size()]->hwnd;
    ring[i]->hwndTabPrev = ring[(i + ring.size() - 1) % ring.size()]->hwnd;
  }
  kvp::HWND first = ring.empty() ? window : ring.front()->hwnd;
  set_field(r, FN_WINRUN_FIRST_CONTROL, first);
  return first;
}

// Climbs the native parents until a window with a record appears, then the records' parents up to
// the script window. What is stored is the handle given, which may be an inner window without a
// record, such as the edit part of a combo box.
void FN_WndSetLastFocus(kvp::HWND control) {
  kvp::HWND w = control;
  CTLDATA* r = nullptr;
  while (w && !(r = FN_GetCtlData(w))) w = usr::get_parent(w);
  if (!r) return;
  CTLDATA* owner = r->classId == FN_CLASS_WINDOW ? r : FN_GetCtlData(r->hwndParent);
  while (owner && owner->classId != FN_CLASS_WINDOW) owner = FN_GetCtlData(owner->hwndParent);
  set_field(owner, FN_WINRUN_FOCUS, control);
}

std::int32_t FN_TabCreatePages(ob_this* session, kvp::HWND window, CTLDATA* r) {
  if (!r) return 0;
  PageState st;
  st.window = r;
  return create_pages(session, window, r->firstChild, st);
}

kvp::HWND FN_CtlCreateTooltip(kvp::HWND window) {
  CTLDATA* r = FN_GetCtlData(window);
  // The window keeps one tooltip window for its controls. A stored handle whose window has gone is
  // not reused and a new one takes its place.
  if (kvp::HWND tip = hwnd_field(r, FN_WINRUN_TOOLTIP); tip && usr::is_window(tip)) return tip;
  kvp::HWND tip = usr::create_window(0, u"KVTooltips16_100", u"", kvp::WS_POPUP | kTooltipAlwaysTip, kvp::CW_USEDEFAULT,
                                     kvp::CW_USEDEFAULT, kvp::CW_USEDEFAULT, kvp::CW_USEDEFAULT, window, nullptr,
                                     kvvm::fn::module_handle(), nullptr);
  if (!tip) {
    kvvm::fn::missing(FN_WndGetTaskContext(window), u"the tooltip class \"KVTooltips16_100\"");
    return nullptr;
  }
  // Setting a maximum width also lets the tooltip break its text into several lines.
  usr::send_message(tip, kvp::TTM_SETMAXTIPWIDTH, 0, gdi::get_system_metrics(kvp::SM_CXFULLSCREEN));
  set_field(r, FN_WINRUN_TOOLTIP, tip);
  return tip;
}

void FN_WndScroll(ob_this*, kvp::HWND window, std::int32_t bar, std::int32_t code, std::int32_t thumb) {
  CTLDATA* r = FN_GetCtlData(window);
  ScrollBar sb{};
  if (!scroll_bar(r, bar, &sb)) return;
  const auto pos = static_cast<std::int32_t>(*sb.packed & 0xFFFF);
  const auto max = static_cast<std::int32_t>((*sb.packed >> 16) & 0xFFFF);
  const auto line = static_cast<std::int32_t>(*sb.line);
  const auto page = static_cast<std::int32_t>(*sb.page);
  std::int32_t delta = 0;
  switch (code) {
    case kvp::SB_LINEUP: delta = -line; break;
    case kvp::SB_LINEDOWN: delta = line; break;
    case kvp::SB_PAGEUP: delta = -page; break;
    case kvp::SB_PAGEDOWN: delta = page; break;
    case kvp::SB_THUMBPOSITION: delta = thumb - pos; break;
    case kvp::SB_TOP: delta = -pos; break;
    case kvp::SB_BOTTOM: delta = max - pos; break;
    // Other codes, such as the steady messages while the thumb is dragged, change nothing.
    default: return;
  }
  // The target is held within 0 and the maximum and turned back into a distance. At position 30, a
  // page up of 100 aims at -70, is held at 0 and gives -30, so the content moves down by 30.
  delta = std::clamp(pos + delta, 0, max) - pos;
  if (!delta) return;
  const std::int32_t dx = bar ? 0 : -delta, dy = bar ? -delta : 0;
  for (kvp::HWND c = usr::get_window(window, kvp::GW_CHILD); c; c = usr::get_window(c, kvp::GW_HWNDNEXT)) {
    // The help bar keeps its place while the other children move.
    if (c == hwnd_field(r, FN_WINRUN_HELP_WINDOW)) continue;
    gdi::Rect rc{};
    usr::get_window_rect(c, &rc);
    gdi::Point p{rc.left, rc.top};
    usr::screen_to_client(window, &p);
    usr::set_window_pos(c, nullptr, p.x + dx, p.y + dy, 0, 0, kvp::SWP_NOSIZE | kvp::SWP_NOZORDER | kvp::SWP_NOACTIVATE);
  }
  // The flags do not include SW_SCROLLCHILDREN, so this moves the painted content alone; the
  // children were moved one by one above.
  gdi::scroll_window_ex(window, dx, dy, nullptr, nullptr, nullptr, nullptr, kvp::SW_INVALIDATE | kvp::SW_ERASE);
  usr::set_scroll_pos(window, bar ? kvp::SB_VERT : kvp::SB_HORZ, pos + delta, true);
  usr::update_window(window);
  *sb.packed = (static_cast<std::uintptr_t>(max) << 16) | static_cast<std::uintptr_t>((pos + delta) & 0xFFFF);
}

// Works out both ranges from the content size and the present client size. With a width of 1000 in
// a client of 400 and no units given, the maximum is 600, a line is 400 / 100 = 4 and the default
// page of 10 lines is 40 pixels.
void FN_WndSetScrollRanges(ob_this*, CTLDATA* r) {
  if (!r || !r->hwnd) return;
  gdi::Rect client{};
  usr::get_client_rect(r->hwnd, &client);
  const auto& sm = kvvm::fn::seams();
  for (std::int32_t bar = 0; bar < 2; ++bar) {
    ScrollBar sb{};
    if (!(r->style & (bar ? kvp::WS_VSCROLL : kvp::WS_HSCROLL)) || !scroll_bar(r, bar, &sb)) continue;
    const std::int32_t clientSize = bar ? client.bottom : client.right;
    const std::int32_t contentSize = bar ? r->height : r->width;
    std::int32_t line = sb.units ? sm.convert_units(sb.units, bar ? 4 : 3) : clientSize / 100;
    // A client under 100 pixels would give a line of 0, and the line commands would then not move
    // at all.
    if (line <= 0) line = 1;
    const std::int32_t lines = sb.lines <= 0 || sb.lines > 100 ? 10 : sb.lines;
    const std::int32_t max = std::max(0, std::min(0xFFFF, contentSize - clientSize));
    *sb.line = static_cast<std::uintptr_t>(line);
    *sb.page = static_cast<std::uintptr_t>(lines * line);
    // When the range shrinks, the position is pulled in with it: at position 500, a new maximum of
    // 300 gives 300.
    const std::int32_t pos = std::min(static_cast<std::int32_t>(*sb.packed & 0xFFFF), max);
    *sb.packed = (static_cast<std::uintptr_t>(max) << 16) | static_cast<std::uintptr_t>(pos);
    usr::set_scroll_range(r->hwnd, bar ? kvp::SB_VERT : kvp::SB_HORZ, 0, max, false);
    usr::set_scroll_pos(r->hwnd, bar ? kvp::SB_VERT : kvp::SB_HORZ, pos, true);
  }
}

// Finds the creation block and runs the setup. The result is 1 when the window is ready, 0 when
// its setup failed and -1 for a window that has no block.
std::int32_t FN_WndCreateSetup(kvp::HWND window, kvp::LPARAM lParam) {
  const auto* cs = reinterpret_cast<const usr::CreateStruct*>(lParam);
  FN_WND_CREATE_BLOCK* block = nullptr;
  if (cs && cs->createParams && (static_cast<std::uint32_t>(cs->exStyle) & kvp::WS_EX_MDICHILD)) {
    // For an MDI child, Windows puts the MDI creation struct into createParams, and the block is
    // in that struct's lParam, where FN_WndOpenSheet stored it.
    block = reinterpret_cast<FN_WND_CREATE_BLOCK*>(static_cast<const usr::MdiCreateStruct*>(cs->createParams)->lParam);
  } else {
    // Taking the block also clears the variable, so the windows created during this one's setup do
    // not pick it up.
    block = std::exchange(t_pendingBlock, nullptr);
  }
  // A window made outside an open (by a host or a test) is a plain one.
  if (!block) return -1;
  return FN_WndCreated(window, block) ? 1 : 0;
}

void FN_WndRestoreFocus(kvp::HWND window) { focus_on_activation(window); }
void FN_WndMdiActivate(kvp::HWND sheet) { sheet_activated(sheet); }
void FN_WndPaintIcon(kvp::HWND window, kvp::HDC dc) { draw_minimised_icon(window, dc); }

}  // extern "C"
