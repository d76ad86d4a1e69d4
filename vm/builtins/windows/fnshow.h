#pragma once
// The window built-ins: opening and closing windows and sheets with the
// Message object's parameters, the MDI functions and ChangeMenu, geometry,
// visibility and focus of windows and controls, toolbars, the work space
// and MicroHelp, and the frame side of in-place OLE objects. The tab pages
// (fntab.h) and the user objects opened at run time (fnuser.h) share the
// seams declared here.
//
// Every handler runs on the task's thread; failures are results (-1, null
// or an empty reference), never script errors, except the 20502 of a bad
// parent or frame and of a menu that cannot be made.
#include <cstddef>
#include <cstdint>

#include "base/seams/seams.h"
#include "base/render/ctldata.h"
#include "base/contracts/olestate.h"
#include "platform/gdi/types.h"
#include "platform/user/user.h"
#include "vm/export.h"
#include "vm/ole/site/kvroimenu.h"
#include "vm/sysfunc/fnsysfunc.h"

struct ob_this;
struct rtmen;
class OB_OBJECT;

// Attributes of the Message object that windows hand each other.
enum : std::uint32_t { FN_MSG_STRINGPARM = 7, FN_MSG_DOUBLEPARM = 8, FN_MSG_OBJECTPARM = 9 };

// A menu-bar item that takes part in OLE menu merging, as the engine's
// in-place frame record holds it: the OLE layer's menu entry (the menu
// handle at its native size, the low byte of its menu state, its text of
// at most 63 characters and the terminator, its merge option).
using FN_OLE_MENU_GROUP = KVROI_MenuEntry;

// The engine's in-place frame record of a Rowpane (its RPOleState, read
// through external function 31), named as the runtime fills it: the window
// lent to the active object, the menu-merge groups and whether a host form
// exists (the frame mode).
struct FN_RP_INPLACE_FRAME {
  void* instance;
  kvp::HWND reportWindow;
  kvp::HWND hostForm;
  void* activeObject;
  void* activeControl;
  std::int32_t groupCount;
  FN_OLE_MENU_GROUP* groups;
  std::int16_t hostFormExists;
  std::uint8_t reserved[14];
};
static_assert(offsetof(FN_RP_INPLACE_FRAME, hostForm) == RP_OLESTATE_INPLACE_WINDOW &&
              offsetof(FN_RP_INPLACE_FRAME, groupCount) == RP_OLESTATE_MENU_COUNT &&
              offsetof(FN_RP_INPLACE_FRAME, groups) == RP_OLESTATE_MENU_ENTRIES &&
              offsetof(FN_RP_INPLACE_FRAME, hostFormExists) == RP_OLESTATE_FRAME_MODE &&
              sizeof(FN_RP_INPLACE_FRAME) == sizeof(RPOleState));

namespace kvvm::win {

// A toolbar group of a window as Seams::toolbar_group reads it.
struct ToolbarGroup {
  std::uint16_t id;
  std::int32_t visible;
  std::int32_t alignment;  // 0 to 4
  const char16_t* title;
  std::int32_t row, offset;  // 0-based
  kvp::gdi::Rect floating;   // pixels
  kvp::HWND floatWindow;
};

// What the window built-ins need of the object manager, the window layer
// and the OLE layers. The defaults are the real operations; tests install
// recording tables to see them and to make them fail.
// X(entry, type, default, kind); the defaults are fnshow.cpp's.
#define KV_WIN_SEAMS(X)                                                                                              \
  /* ---- Instances ---- */                                                                                          \
  /* A new instance in the variable's place: of the named class when a name */                                       \
  /* is given, else of the variable's declared class; null when none was made. */                                    \
  X(create, OB_OBJECT*(ob_this* s, const kvvm::sysfunc::Variable& place, const char16_t* className),                 \
    d_create, KV_SEAM_REAL)                                                                                          \
  X(destroy, void(ob_this* s, OB_OBJECT* object), d_destroy, KV_SEAM_REAL)                                           \
  /* A reference held in cell while an open runs, and its drop; excluded is */                                       \
  /* the number of expression-stack slots on top that the in-use test of the */                                      \
  /* drop disregards (0 for none). */                                                                                \
  X(hold, void(ob_this* s, OB_OBJECT* object, void** cell), d_hold, KV_SEAM_REAL)                                    \
  X(drop, void(ob_this* s, void** cell, std::uint32_t excluded), d_drop, KV_SEAM_REAL)                               \
  /* The system class of an instance's class, whether it descends from a */                                          \
  /* system class, and the name of its class (null when it cannot be had). */                                        \
  X(system_class, std::uint32_t(ob_this* s, OB_OBJECT* object), d_system_class, KV_SEAM_REAL)                        \
  X(descends, bool(ob_this* s, OB_OBJECT* object, std::uint32_t classWord), d_descends, KV_SEAM_REAL)                \
  X(class_name, const char16_t*(ob_this* s, OB_OBJECT* object), d_class_name, KV_SEAM_REAL)                          \
  /* ---- The window layer ---- */                                                                                   \
  X(wnd_open, std::int32_t(ob_this* s, OB_OBJECT* window, kvp::HWND parent), FN_WndOpen, KV_SEAM_REAL)               \
  X(wnd_open_sheet,                                                                                                  \
    std::int32_t(ob_this* s, OB_OBJECT* window, kvp::HWND frame, std::int32_t position, std::int32_t arrange),       \
    FN_WndOpenSheet, KV_SEAM_REAL)                                                                                   \
  X(stop_work_unit, void(ob_this* s), d_stop_work_unit, KV_SEAM_REAL)                                                \
  X(ctl_create, std::int32_t(ob_this* s, CTLDATA* record, kvp::HWND parent), FN_CtlCreate, KV_SEAM_REAL)             \
  X(ctl_create_all, CTLDATA*(ob_this* s, OB_OBJECT* container, kvp::HWND parent), FN_CtlCreateAll, KV_SEAM_REAL)     \
  X(trigger_all, void(kvp::HWND window, std::uint16_t token), FN_TriggerEventAll, KV_SEAM_REAL)                      \
  /* ---- Menus ---- */                                                                                              \
  /* The native menu bar of a menu object for the window, with its */                                                \
  /* accelerator table (null when none); null when no bar could be made. */                                          \
  X(build_menu, kvp::HMENU(ob_this* s, kvp::HWND window, CTLDATA* record, OB_OBJECT* menu, void** accel),            \
    d_build_menu, KV_SEAM_REAL)                                                                                      \
  /* The toolbars a window builds from its menu: its old groups removed and */                                       \
  /* new ones made from the menu object. */                                                                          \
  X(menu_toolbars, void(ob_this* s, CTLDATA* window, OB_OBJECT* menu), d_menu_toolbars, KV_SEAM_REAL)                \
  /* ---- Images ---- */                                                                                             \
  /* An image from script bytes (osImageCreateMemory), null when they do not */                                      \
  /* decode. */                                                                                                      \
  X(image_from_bytes,                                                                                                \
    void*(ob_this* s, const void* bytes, std::uint32_t count, kvp::HDC dc, std::int32_t width, std::int32_t height,  \
          std::uint32_t flags),                                                                                      \
    d_image_from_bytes, KV_SEAM_REAL)                                                                                \
  X(image_free, void(void* image), d_image_free, KV_SEAM_REAL)                                                       \
  X(image_size, void(void* image, std::int32_t* width, std::int32_t* height), d_image_size, KV_SEAM_REAL)            \
  /* ---- Toolbar groups of a window (slots 0 to 15) ---- */                                                         \
  /* 0 unless the window has a toolbar record and a group in the slot; else */                                       \
  /* the group's id, and its state when asked. */                                                                    \
  X(toolbar_group, std::int32_t(ob_this* s, CTLDATA* window, std::int32_t slot, ToolbarGroup* out),                  \
    d_toolbar_group, KV_SEAM_REAL)                                                                                   \
  X(group_show, void(ob_this* s, CTLDATA* window, std::uint16_t id, std::int32_t visible),                           \
    d_group_show, KV_SEAM_REAL)                                                                                      \
  X(group_move, void(ob_this* s, CTLDATA* window, std::uint16_t id, std::int32_t alignment),                         \
    d_group_move, KV_SEAM_REAL)                                                                                      \
  X(group_caption, void(ob_this* s, CTLDATA* window, std::uint16_t id, const char16_t* title),                       \
    d_group_caption, KV_SEAM_REAL)                                                                                   \
  X(group_row,                                                                                                       \
    void(ob_this* s, CTLDATA* window, std::uint16_t id, std::int32_t row, std::int32_t offset, std::int32_t insert), \
    d_group_row, KV_SEAM_REAL)                                                                                       \
  X(group_float, void(ob_this* s, CTLDATA* window, std::uint16_t id, const kvp::gdi::Rect& pixels),                  \
    d_group_float, KV_SEAM_REAL)                                                                                     \
  /* The docked-toolbar extent of a frame at a side (0 left, 1 top, 2 right, */                                      \
  /* 3 bottom); -1 when the window has no docked toolbars. */                                                        \
  X(toolbar_extent, std::int32_t(ob_this* s, CTLDATA* window, std::int32_t side), d_toolbar_extent, KV_SEAM_REAL)    \
  /* Hides (0) or shows (1) every toolbar of a window. */                                                            \
  X(toolbar_show_all, void(ob_this* s, kvp::HWND window, std::int32_t show), d_toolbar_show_all, KV_SEAM_REAL)       \
  /* ---- In-place OLE objects ---- */                                                                               \
  /* The engine's side of a Rowpane whose OLE object is active in place. */                                          \
  X(rp_ip_resize, void(kvp::HWND rowpane), d_rp_ip_resize, KV_SEAM_REAL)                                             \
  X(rp_ip_activate, void(kvp::HWND rowpane, std::int32_t active), d_rp_ip_activate, KV_SEAM_REAL)                    \
  X(rp_ip_deactivate, std::int32_t(kvp::HWND rowpane, std::int32_t flag, std::uintptr_t windowOrMessage),           \
    d_rp_ip_deactivate, KV_SEAM_REAL)                                                                                \
  X(rp_ip_info, void*(kvp::HWND rowpane), d_rp_ip_info, KV_SEAM_REAL)                                                \
  /* The OLE container layer's side of an OLE control. */                                                            \
  X(ole_site, void*(ob_this* s, CTLDATA* control), d_ole_site, KV_SEAM_REAL)                                         \
  X(ole_resize_border, void(void* site, std::int32_t frame, const kvp::gdi::Rect& client),                           \
    d_ole_resize_border, KV_SEAM_REAL)                                                                               \
  X(ole_window_activated, void(void* site, std::int32_t frame, std::int32_t active),                                 \
    d_ole_window_activated, KV_SEAM_REAL)                                                                            \
  X(ole_invisible, bool(void* site), d_ole_invisible, KV_SEAM_REAL)                                                  \
  X(ole_resize_flag, void(void* site), d_ole_resize_flag, KV_SEAM_REAL)                                              \
  /* The menu-merge items of a window's menu bar: their count, and their */                                          \
  /* descriptors written into the array (as many as count). */                                                       \
  X(merge_count, std::int32_t(ob_this* s, kvp::HWND window), d_merge_count, KV_SEAM_REAL)                            \
  X(merge_items, void(ob_this* s, kvp::HWND window, FN_OLE_MENU_GROUP* descriptors, std::int32_t count),             \
    d_merge_items, KV_SEAM_REAL)

struct Seams {
  using Group = ToolbarGroup;
  KV_WIN_SEAMS(KV_SEAM_MEMBER)
};

const Seams& default_seams();
const Seams& seams();
const Seams* install_seams(const Seams* table);  // null restores the defaults

// The receiver of the call and its record; the task state of the session.
OB_OBJECT* receiver(ob_this* s);
CTLDATA* record_of(ob_this* s, OB_OBJECT* object);

// The Message object's parameters from a value: a string gives the text, a
// number the double, any other value the object; all three null for a null
// value. Used by every opening function with a parameter.
struct Parm {
  bool null = true;
  const char16_t* text = u"";
  double number = 0.0;
  OB_OBJECT* object = nullptr;
};
Parm read_parm(ob_this* s, const OT_DATA_NODE* value);
void set_parms(ob_this* s, const Parm& p);

// The window variable of the opening functions: its argument and the
// instance its place holds (none when empty).
struct Place {
  kvvm::sysfunc::Variable var;
  bool null = false;
  OB_OBJECT* held = nullptr;
};
Place read_place(ob_this* s);
// True when the place still holds the instance.
bool still_holds(const Place& p, OB_OBJECT* object);

}  // namespace kvvm::win

extern "C" {

// The Message object's string, double and object parameters reset: the
// empty text, 0.0 and no object. Nothing without a Message object.
KVVM_API void FN_MessageClearParms(ob_this* s);
// Shows (SW_SHOW) or hides (SW_HIDE) a window or control: 1 or -1.
KVVM_API std::int32_t FN_CtlShowHide(ob_this* s, CTLDATA* record, std::int32_t command);
// Replaces a window's menu by the menu object's (script flag 1 from
// ChangeMenu, 0 from showing or hiding an item; position 0-based, -1 when
// not given): 1, or -1 when no menu bar could be made.
KVVM_API std::int32_t FN_WndReplaceMenu(ob_this* s, CTLDATA* record, OB_OBJECT* menu, std::int32_t scriptFlag,
                                        std::int32_t position);
// Shows or hides a menu item by rebuilding its window's menu: 1 or -1.
KVVM_API std::int32_t FN_MenuShowHide(ob_this* s, rtmen* item, std::int32_t visible);
// The MDI client's sheets arranged (0 tile, 1 layer, 2 cascade, 3 icons,
// 4 tile horizontally; other values tile).
KVVM_API void FN_WndArrangeSheets(kvp::HWND client, std::int32_t arrangement);

// The in-place frame operations of the window procedures and the OLE site.
KVVM_API void FN_OleInPlaceResizeBorder(ob_this* s, std::int32_t frame);
KVVM_API void FN_OleSetInPlaceWindow(ob_this* s, kvp::HWND control, std::int32_t active);
KVVM_API void FN_OleInPlaceWindowActivate(ob_this* s, kvp::HWND window, std::int32_t frame, std::int32_t active);
// 1 when no Rowpane's object is in place or the engine let it go; 0 when it
// stays (the engine retries later with the same value). The window whose
// action waits (a window being closed), a message, or 0, handed on whole.
KVVM_API std::int32_t FN_OleInPlaceQuery(ob_this* s, std::uintptr_t windowOrMessage);
// The engine's notifications about a Rowpane's in-place object.
KVVM_API void FN_RPOleInPlaceActivate(kvp::HWND rowpane);
KVVM_API void FN_RPOleInPlaceDeactivate(kvp::HWND rowpane);
KVVM_API void FN_RPOleMenuGroupCount(kvp::HWND rowpane);
KVVM_API void FN_RPOleMenuGroups(kvp::HWND rowpane);
KVVM_API void FN_RPOleHostFrame(kvp::HWND rowpane);

#define KV_WINDOW_HANDLERS(X)                                                                                        \
  X(fnOpenWnd) X(fnOpenWithParm) X(fnOpenSheet) X(fnOpenSheetWithParm) X(fnCloseWnd) X(fnCloseWithReturn)            \
  X(fnArrangeSheets) X(fnChangeMenu) X(fnGetActiveSheet) X(fnGetFirstSheet) X(fnGetNextSheet) X(fnParentWindow)      \
  X(fnShow) X(fnHide) X(fnMove) X(fnResize) X(fnSetFocus) X(fnSetPosition) X(fnSetRedraw) X(fnPointerX)              \
  X(fnPointerY) X(fnGetFocus) X(fnHandle) X(fnDraw) X(fnSetPicture) X(fnGetToolbar) X(fnGetToolbarFixedPos)          \
  X(fnGetToolbarFloatPos) X(fnSetToolbar) X(fnSetToolbarFixedPos) X(fnSetToolbarFloatPos) X(fnWorkSpaceHeight)       \
  X(fnWorkSpaceWidth) X(fnWorkSpaceX) X(fnWorkSpaceY) X(fnSetMicroHelp)
#define KV_DECLARE_WINDOW_HANDLER(name) KVVM_API std::int32_t name(ob_this* s, std::uint32_t argCount);
KV_WINDOW_HANDLERS(KV_DECLARE_WINDOW_HANDLER)

}  // extern "C"
