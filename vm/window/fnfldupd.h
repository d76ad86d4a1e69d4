#pragma once
// A script's write to an attribute of an object of the window layer reaches
// the native object through one entry, FN_FieldUpdate: the object's system
// class selects how its target is found (its control record, its menu
// record, the graph that owns it, or the object itself) and which handler
// applies the change. The handler reads the new value from the object.
#include <cstdint>
#include <string>

#include "base/seams/seams.h"
#include "base/render/ctldata.h"
#include "base/render/menu/menurecords.h"
#include "vm/export.h"

struct ob_this;
struct KvDbRequest;
class OB_OBJECT;

extern "C" {

// The changed attribute of object reaches its native object: 1 always. The
// item index is not used (an element of an array is FN_FieldItemUpdate).
KVVM_API std::int32_t FN_FieldUpdate(ob_this* session, OB_OBJECT* object, std::uint32_t attribute,
                                     std::uint32_t item);
// One element of an array attribute was written: 1 always. The handler of a
// list box or a multi-line edit re-reads the whole array.
KVVM_API std::int32_t FN_FieldItemUpdate(ob_this* session, OB_OBJECT* object, std::uint32_t attribute,
                                         std::uint32_t item);

}  // extern "C"

// 1 for the style attributes of a menu (applied when the menu is built
// again), 0 for every other number.
std::int32_t FN_FieldUpdateIsMenuStyle(std::uint32_t attribute);
// Raises an accessibility event for the record's window (OBJID_WINDOW,
// CHILDID_SELF); nothing without a record or a window.
void FN_FieldNotifyAccess(CTLDATA* record, std::uint32_t event);

namespace kvvm::fn {

enum class GraphEntry : int;

// What an OLE control's container site is told.
enum class FieldOle : std::uint8_t {
  InvisibleAtRuntime,
  Verb,
  DisplayName,
  DisplayType,
  ContentsAllowed,
  LinkUpdateOptions,
  SizeMode,
  AttributeChanged,
};

// How the target of a class's handler is found.
enum class FieldLookup : std::uint8_t { Control, Menu, GraphPart, Object };

using FieldCtlHandler = void (*)(ob_this* session, CTLDATA* record, std::uint32_t attribute);
using FieldMenuHandler = void (*)(ob_this* session, rtmen* record, std::uint32_t attribute);
using FieldGraphPartHandler = void (*)(ob_this* session, CTLDATA* graph, std::uint32_t slot);
using FieldObjectHandler = void (*)(ob_this* session, OB_OBJECT* object, std::uint32_t attribute);

// The handlers, one per family of classes, the lookup of a graph's
// sub-objects and what the handlers need of others. Tests install
// recording tables. Every handler defaults to its family's own
// (FN_FieldUpdateControl for the classes of the shared tables), the graph
// lookup to FN_GraphFindSubObject, the edit mask's calls to the control's
// own, the graph setters to the engine's functions; a default that stands
// for a part not built yet writes "Internal Error: ... is not available" to
// the trace and changes nothing.
// X(entry, type, default, kind); the defaults are fnfldupd.cpp's.
#define KV_FN_FIELD_SEAMS(X)                                                                                         \
  X(userObject, FieldCtlHandler, FN_FieldUpdateUserObject, KV_SEAM_REAL) /* user objects */                          \
  X(window, FieldCtlHandler, FN_FieldUpdateWindow, KV_SEAM_REAL) /* windows */                                       \
  X(rowpane, FieldCtlHandler, FN_FieldUpdateRowpane, KV_SEAM_REAL) /* row panes and data stores */                   \
  X(picture, FieldCtlHandler,                                                                                        \
    FN_FieldUpdateControl, KV_SEAM_REAL) /* pictures, picture hyperlinks, picture buttons */                         \
  X(button, FieldCtlHandler, FN_FieldUpdateControl, KV_SEAM_REAL) /* check boxes, command buttons, group boxes */    \
  X(list, FieldCtlHandler,                                                                                           \
    FN_FieldUpdateControl, KV_SEAM_REAL) /* list boxes, drop-down lists, multi-line edits, edit masks */             \
  X(graph, FieldCtlHandler, FN_FieldUpdateGraph, KV_SEAM_REAL) /* graphs */                                          \
  X(range, FieldCtlHandler, FN_FieldUpdateControl, KV_SEAM_REAL) /* progress bars, scroll bars, track bars */        \
  X(text, FieldCtlHandler,                                                                                           \
    FN_FieldUpdateControl, KV_SEAM_REAL) /* static texts, radio buttons, single-line and rich text edits, shapes */  \
  X(special, FieldCtlHandler, FN_FieldUpdateControl, KV_SEAM_REAL) /* lines, month calendars, animations */          \
  X(listView, FieldCtlHandler, FN_FieldUpdateListView, KV_SEAM_REAL) /* list views */                                \
  X(mdiClient, FieldCtlHandler, FN_FieldUpdateMdiClient, KV_SEAM_REAL) /* the MDI client */                          \
  X(ole, FieldCtlHandler, FN_FieldUpdateOle, KV_SEAM_REAL) /* OLE controls */                                        \
  X(tab, FieldCtlHandler, FN_FieldUpdateTab, KV_SEAM_REAL) /* tabs */                                                \
  X(treeView, FieldCtlHandler, FN_FieldUpdateTreeView, KV_SEAM_REAL) /* tree views */                                \
  X(ink, FieldCtlHandler, FN_FieldUpdateInk, KV_SEAM_REAL) /* ink edits and ink pictures */                          \
  X(datePicker, FieldCtlHandler, FN_FieldUpdateDatePicker, KV_SEAM_REAL) /* date pickers */                          \
  X(menu, FieldMenuHandler, FN_FieldUpdateMenu, KV_SEAM_REAL) /* menus and cascading menus */                        \
  X(dispAttr, FieldGraphPartHandler, FN_FieldUpdateGraphDispAttr, KV_SEAM_REAL) /* a graph's display attributes */   \
  X(axis, FieldGraphPartHandler, FN_FieldUpdateGraphAxis, KV_SEAM_REAL) /* a graph's axes */                         \
  X(application, FieldObjectHandler, FN_FieldUpdateApplication, KV_SEAM_REAL) /* the application object */           \
  X(transaction, FieldObjectHandler, FN_FieldUpdateTransaction, KV_SEAM_REAL) /* transactions and pipelines */       \
  /* The graph whose runtime data keeps object among its twelve sub-objects, */                                      \
  /* with the slot (0 to 11); null for none. */                                                                      \
  X(graph_find_sub_object, CTLDATA*(ob_this* session, OB_OBJECT* object, std::uint32_t* slot),                       \
    FN_GraphFindSubObject, KV_SEAM_REAL)                                                                             \
  /* The name of the object's attribute number, null past its attributes. */                                         \
  X(field_name, const char16_t*(ob_this* session, OB_OBJECT* object, std::uint32_t number),                          \
    d_field_name, KV_SEAM_REAL)                                                                                      \
  /* The Rowpane engine told a control's new style word (through the bound */                                        \
  /* engine; without one it traces). */                                                                              \
  X(rp_ctrl_command, void(ob_this* session, kvp::HWND window, std::uint32_t style), d_rp_ctrl_command, KV_SEAM_REAL)  \
  /* An OLE custom control's site told that its size changed. */                                                     \
  X(ole_set_resize_flag, void(ob_this* session, CTLDATA* record, std::int32_t flag),                                 \
    d_ole_set_resize_flag, KV_SEAM_WEAK(KVROI_ControlSetResizeFlag, "the OLE container is not in the program"))      \
  /* The edit mask's spin and drop-down calendar (by default the control's own). */                                  \
  X(edit_create_spin, void(kvp::HWND window), KVE_CreateSpin, KV_SEAM_REAL)                                          \
  X(edit_destroy_spin, void(kvp::HWND window), KVE_DestroySpin, KV_SEAM_REAL)                                        \
  X(edit_set_spin,                                                                                                   \
    void(kvp::HWND window, std::int32_t increment, const char16_t* range, const char16_t* codes,                     \
         std::uint32_t options),                                                                                     \
    KVE_SetSpin, KV_SEAM_REAL)                                                                                       \
  X(edit_create_calendar, void(kvp::HWND window), KVE_CreateBuddy, KV_SEAM_REAL)                                     \
  X(edit_destroy_calendar, void(kvp::HWND window), KVE_DestroyBuddy, KV_SEAM_REAL)                                   \
  X(edit_set_drop_align, void(kvp::HWND window, std::int32_t align), KVE_SetDropAlign, KV_SEAM_REAL)                 \
  X(edit_set_calendar_color, void(kvp::HWND window, std::uint32_t color, std::int32_t index),                        \
    KVE_SetCalendarColor, KV_SEAM_REAL)                                                                              \
  X(edit_set_autoskip, void(kvp::HWND window, std::int32_t flag), KVE_SetAutoskip, KV_SEAM_REAL)                     \
  /* A window's own toolbars through the toolbar manager's frame state and */                                        \
  /* group slots: shown or hidden (the docked bars laid out again), docked */                                        \
  /* at a side or floating, moved to a rectangle of layout units. The title */                                       \
  /* of the floating toolbar windows of a frame (sheet: the sheets' title). */                                       \
  /* The toolbar manager's functions when linked; else they trace. */                                                \
  X(window_toolbar_show, void(ob_this* session, CTLDATA* window, bool show),                                         \
    d_window_toolbar_show, KV_SEAM_WEAK(FN_ToolBarWindowShow, "the toolbar manager is not in the program"))          \
  X(window_toolbar_align, void(ob_this* session, CTLDATA* window, std::int32_t alignment),                           \
    d_window_toolbar_align, KV_SEAM_WEAK(FN_ToolBarWindowAlign, "the toolbar manager is not in the program"))        \
  X(window_toolbar_move, void(ob_this* session, CTLDATA* window, const kvp::gdi::Rect* place),                       \
    d_window_toolbar_move, KV_SEAM_WEAK(FN_ToolBarWindowMove, "the toolbar manager is not in the program"))          \
  X(toolbar_float_title, void(ob_this* session, fn_toolthis* tb, const char16_t* title, bool sheet),                 \
    d_toolbar_float_title, KV_SEAM_WEAK(FN_ToolBarSetFloatTitle, "the toolbar manager is not in the program"))       \
  /* Whether a connection came from a transaction server's pool (by default */                                       \
  /* the database interface's answer). */                                                                            \
  X(conn_from_server, std::int32_t(KvDbRequest* block), DBI_IsConnFromServer, KV_SEAM_REAL)                          \
  /* A menu item's toolbar button updated for one of its attributes */                                               \
  /* (FN_ToolBarUpdateMenuItem when linked; else it traces). */                                                      \
  X(toolbar_menu_item, void(ob_this* session, rtmen* record, std::uint32_t attribute),                               \
    d_toolbar_menu_item, KV_SEAM_WEAK(FN_ToolBarUpdateMenuItem, "the toolbar manager is not in the program"))        \
  /* An OLE control's container site (the first field of its run-time */                                             \
  /* block): asked whether its ActiveX control is invisible at run time (1), */                                      \
  /* given a verb, a display name (value: the text), an embedded object's */                                         \
  /* setting, or told that an ambient attribute (value: its number) changed. */                                      \
  /* The default asks the OLE container's site (it traces and answers 0 */                                           \
  /* where the container is not linked). */                                                                          \
  X(ole_site, std::int32_t(ob_this* session, void* site, FieldOle operation, std::intptr_t value),                   \
    d_ole_site, KV_SEAM_WEAK(KVROI_ControlAttributeChanged, "the OLE container is not in the program"))              \
  /* A graph function of the engine for the graph: the value (a number, or */                                        \
  /* an axis or part code with a record in data, or a title in data). */                                             \
  X(graph_set, void(void* graph, GraphEntry entry, std::intptr_t value, const void* data),                           \
    d_graph_set, KV_SEAM_WHEN(engine_bound(), "the report engine is not bound"))

struct FieldSeams {
  KV_FN_FIELD_SEAMS(KV_SEAM_MEMBER)
};

struct FieldDispatchEntry {
  std::uint16_t classId;
  FieldLookup lookup;
  // The family's handler in a seam table (one member is set, by lookup).
  FieldCtlHandler FieldSeams::*ctl;
  FieldGraphPartHandler FieldSeams::*graphPart;
  FieldObjectHandler FieldSeams::*object;
};

// The entry of a system class (low 16 bits of classId), or null.
const FieldDispatchEntry* field_dispatch_entry(std::uint32_t classId);

const FieldSeams& default_field_seams();
const FieldSeams& field_seams();
const FieldSeams* install_field_seams(const FieldSeams* table);  // null restores the defaults

}  // namespace kvvm::fn

// ---- The appliers that the class handlers share ----
// Each reads the new value of attribute number from the record's object,
// keeps it in the record and changes the native window.
void FN_FieldUpdateVisible(ob_this* session, CTLDATA* record, std::uint32_t number);
// x, y, width and height from the number of x.
void FN_FieldUpdateGeometry(ob_this* session, CTLDATA* record, std::uint32_t number);
void FN_FieldUpdateBringToTop(ob_this* session, CTLDATA* record, std::uint32_t number);
void FN_FieldUpdateTabOrder(ob_this* session, CTLDATA* record, std::uint32_t number);
void FN_FieldUpdateEnabled(ob_this* session, CTLDATA* record, std::uint32_t number);
void FN_FieldUpdatePointer(ob_this* session, CTLDATA* record, std::uint32_t number);
void FN_FieldUpdateText(ob_this* session, CTLDATA* record, std::uint32_t number);
void FN_FieldUpdateTextColor(ob_this* session, CTLDATA* record, std::uint32_t number);
void FN_FieldUpdateColor(ob_this* session, CTLDATA* record, std::uint32_t number);
void FN_FieldUpdateFont(ob_this* session, CTLDATA* record);
// The border code from a border flag (0: none), a sizing flag (0: none) and borderstyle.
void FN_FieldUpdateBorder(ob_this* session, CTLDATA* record, std::uint32_t borderFlag, std::uint32_t sizingFlag,
                          std::uint32_t borderStyle);
void FN_FieldUpdateLimit(ob_this* session, CTLDATA* record, std::uint32_t number);
void FN_FieldUpdateCheck(ob_this* session, CTLDATA* record, std::uint32_t number, bool thirdState);
// The button's cancel attribute: the cancel button of its parent window.
void FN_FieldUpdateCancel(ob_this* session, kvp::HWND button);
// The default attribute (26): the default button of the parent window.
void FN_FieldUpdateDefault(ob_this* session, CTLDATA* record);
// The record refilled and its style words given to the window in place.
void FN_FieldUpdateStyle(ob_this* session, CTLDATA* record);
// A Rowpane control's icon from its icon name.
void FN_FieldUpdateIcon(ob_this* session, CTLDATA* record);
// The drag icon; while a drag runs its cursor is made anew.
void FN_FieldUpdateDragIcon(ob_this* session, CTLDATA* record, std::uint32_t number);
// The children of a window, in z-order, whose background follows it.
void FN_FieldRepaintTransparentChildren(kvp::HWND window);
// A date picker's drop-down calendar font (its height in points); the
// second first falls back to the default character set when the face has
// none of the described one.
void FN_FieldUpdateCalendarFont(CTLDATA* record, const kvp::gdi::LogFont* font);
void FN_FieldCheckCalendarFont(CTLDATA* record, const kvp::gdi::LogFont* font);
void FN_FieldUpdateStyleBits(ob_this* session, CTLDATA* record, std::uint32_t bits, std::uint32_t mask);
void FN_FieldUpdateExStyleBits(ob_this* session, CTLDATA* record, std::uint32_t bits, std::uint32_t mask);
// Run-time error 26 for an attribute that cannot change after creation; the
// value stays in the object.
void FN_FieldAssignNotSupported(ob_this* session, OB_OBJECT* object, std::uint32_t number);
// "class.attribute" (the class name alone past the class's attributes), at
// most 255 characters each part.
std::u16string FN_FieldQualifiedName(ob_this* session, OB_OBJECT* object, std::uint32_t number);

// ---- Re-creation under the same record ----
// The control gets a new window made from its object's attributes: 1, or 0
// when none could be made (the control then stays as it was).
// MultiLineEdit and EditMask records go to FN_FieldRecreateEdit.
std::int32_t FN_FieldRecreateCtl(ob_this* session, CTLDATA* record);
std::int32_t FN_FieldRecreateEdit(ob_this* session, CTLDATA* record);
// The items of the old record's list or combo box, with their item data,
// into the new window (the selection is not copied).
void FN_FieldCopyListItems(ob_this* session, CTLDATA* old, kvp::HWND made);
// Every sheet of the MDI frame that remembered old as its focus control
// remembers made.
void FN_FieldReplaceSheetFocus(ob_this* session, kvp::HWND old, kvp::HWND made);

// ---- The class handlers ----
// The handler of the record's class, from its table of attribute numbers
// (buttons, group boxes, range controls, edits, lists, drop-downs, text
// controls, pictures, animations, month calendars and drawing objects):
// nothing for a number the class does not list.
void FN_FieldUpdateControl(ob_this* session, CTLDATA* record, std::uint32_t number);
// A month calendar with autosize on fitted to its minimum size.
void FN_FieldCalendarAutoSize(ob_this* session, CTLDATA* record);
// Windows, user objects (a tab page's attributes reach its tab), the MDI
// client and the application object (its toolbar settings and DDE time-out).
void FN_FieldUpdateWindow(ob_this* session, CTLDATA* record, std::uint32_t number);
void FN_FieldUpdateUserObject(ob_this* session, CTLDATA* record, std::uint32_t number);
void FN_FieldUpdateMdiClient(ob_this* session, CTLDATA* record, std::uint32_t number);
void FN_FieldUpdateApplication(ob_this* session, OB_OBJECT* object, std::uint32_t number);
// Transactions (autocommit and DBParm reach the connection) and pipelines
// (the data object loads the definition).
void FN_FieldUpdateTransaction(ob_this* session, OB_OBJECT* object, std::uint32_t number);
// Rowpane controls and data stores; graphs, their axes (by slot) and
// their display-attribute parts (by slot).
void FN_FieldUpdateRowpane(ob_this* session, CTLDATA* record, std::uint32_t number);
void FN_FieldUpdateGraph(ob_this* session, CTLDATA* record, std::uint32_t number);
void FN_FieldUpdateGraphAxis(ob_this* session, CTLDATA* graph, std::uint32_t slot);
void FN_FieldUpdateGraphDispAttr(ob_this* session, CTLDATA* graph, std::uint32_t slot);
// OLE controls (the site follows) and ink controls (the wrapper follows
// when it exists).
void FN_FieldUpdateOle(ob_this* session, CTLDATA* record, std::uint32_t number);
void FN_FieldUpdateInk(ob_this* session, CTLDATA* record, std::uint32_t number);
// The control's tool in its parent's tooltip: updated, added, or deleted
// for an empty text.
void FN_FieldUpdateTipText(CTLDATA* record, const char16_t* text);
// Menu items: the native menu, the renderer and the toolbar button.
void FN_FieldUpdateMenu(ob_this* session, rtmen* record, std::uint32_t number);
// Tab controls (own flags sent with the set-style message, pages fitted),
// list views, tree views and date pickers.
void FN_FieldUpdateTab(ob_this* session, CTLDATA* record, std::uint32_t number);
void FN_FieldUpdateListView(ob_this* session, CTLDATA* record, std::uint32_t number);
void FN_FieldUpdateTreeView(ob_this* session, CTLDATA* record, std::uint32_t number);
void FN_FieldUpdateDatePicker(ob_this* session, CTLDATA* record, std::uint32_t number);
// The graph whose runtime data keeps object among its twelve sub-objects,
// with the slot; null for none.
CTLDATA* FN_GraphFindSubObject(ob_this* session, OB_OBJECT* object, std::uint32_t* slot);
