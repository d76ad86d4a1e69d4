#pragma once
// What control creation, colours, drawing objects and the drop-down grids
// need of other parts, as one table. Each entry's default and what it is
// (the real call, a weak reference to a part of kvvm, or a stand-in that
// writes "Internal Error: ... is not available" to the trace and fails)
// stand in the list below. Tests install recording tables
// (install_ctl_seams).
#include <cstdint>

#include "base/seams/seams.h"
#include "platform/gdi/types.h"
#include "platform/user/user.h"

struct ob_this;
struct CTLDATA;
class OB_OBJECT;

namespace kvvm::fn {

// A toolbar item as the toolbar manager paints it (the drop-down grids make
// temporary ones).
struct FN_TOOLITEM {
  std::uint16_t commandId;
  kvp::gdi::Rect rect;
  std::uint32_t state;      // bit 0 selected, bit 1 disabled, bit 6 hot
  kvp::HBITMAP picture;
  const char16_t* tip;
  const char16_t* text;
};

// X(entry, type, default, kind); the defaults are fnctlseams.cpp's.
#define KV_FN_CTL_SEAMS(X)                                                                                           \
  /* ---- Pictures and extents ---- */                                                                               \
  /* A picture added to a control's image list (list numbers: 40 list box, */                                        \
  /* 42 drop-down, 45 and 49 tree view, 54, 58 and 62 list view): the new */                                         \
  /* index, -1 when the picture cannot be loaded; a new list in *made. */                                            \
  X(image_list_add,                                                                                                  \
    std::int32_t(ob_this* session, OB_OBJECT* object, std::int32_t list, kvp::HWND window, const char16_t* name,     \
                 std::int32_t* width, std::int32_t* height, std::uint32_t* mask, void* current, void** made),        \
    d_image_list_add, KV_SEAM_REAL)                                                                                  \
  /* A drop-down's drop width and a list box's horizontal extent from the */                                         \
  /* widest item. */                                                                                                 \
  X(combo_drop_width, void(ob_this* session, CTLDATA* record),                                                       \
    d_combo_drop_width, KV_SEAM_WEAK(FN_ComboSetDropWidth, "the control built-ins are not in the program"))          \
  X(listbox_extent, void(ob_this* session, CTLDATA* record),                                                         \
    d_listbox_extent, KV_SEAM_WEAK(FN_ListBoxSetExtent, "the control built-ins are not in the program"))             \
  /* ---- Control objects ---- */                                                                                    \
  /* Makes the owner object of a picture, graph, OLE control, picture button, */                                     \
  /* picture hyperlink, animation or ink control. */                                                                 \
  X(owner_init, void(ob_this* session, CTLDATA* record), FN_OwnerInit, KV_SEAM_REAL)                                 \
  /* Binds a Rowpane control's or data store's events in the engine. */                                              \
  X(rp_bind_events, void(ob_this* session, CTLDATA* record),                                                         \
    d_rp_bind_events, KV_SEAM_WEAK(FN_RPBindEvents, "the Rowpane built-ins are not in the program"))                 \
  /* Creates a child object of a class in a field of its parent object. */                                           \
  X(instantiate_child, OB_OBJECT*(ob_this* session, OB_OBJECT* parent, std::uint32_t field, std::uint32_t classId),  \
    d_instantiate_child, KV_SEAM_REAL)                                                                               \
  /* The session's library list, ended by a null entry (freed with */                                               \
  /* free_library_list), null when none. */                                                                          \
  X(library_list, const char16_t**(ob_this* session, std::int32_t* count), d_library_list, KV_SEAM_REAL)             \
  X(free_library_list, void(ob_this* session, const char16_t** list), d_free_library_list, KV_SEAM_REAL)             \
  /* Attaches the window's menu to its creation data. By default nothing: */                                         \
  /* the creation handler builds the menu bar (WndSeams::attach_menu). */                                            \
  X(attach_menu, void(ob_this* session, void* creationData, OB_OBJECT* menu), d_attach_menu, KV_SEAM_REAL)           \
  /* Shows a container window with its opening effects. */                                                           \
  X(show_opened, void(ob_this* session, kvp::HWND window), FN_WndShow, KV_SEAM_REAL)                                 \
  /* The runtime procedure of a record's kind (a user object's by its object */                                      \
  /* type), null when it has none: the window keeps its own. */                                                      \
  X(kind_proc, kvp::WNDPROC(const CTLDATA* record), FN_CtlKindProc, KV_SEAM_REAL)                                    \
  /* The system class of an object (by default the object manager's answer). */                                      \
  X(object_class, std::uint32_t(ob_this* session, OB_OBJECT* object), d_object_class, KV_SEAM_REAL)                  \
  /* An external user object's style: the library named in the record */                                             \
  /* loaded and its class found, WS_CHILD added; false when the library or */                                        \
  /* the class is missing. */                                                                                        \
  X(external_style, bool(ob_this* session, CTLDATA* record, std::uint32_t* style),                                   \
    d_external_style, KV_SEAM_WEAK(FN_CustomControlLoad, "the user-object built-ins are not in the program"))        \
  /* ---- Visual extension objects ---- */                                                                           \
  /* The window class name that the native object of a visual extension */                                          \
  /* object gives its window, null when it gives none. */                                                            \
  X(ext_class_name, const char16_t*(ob_this* session, void* native), d_ext_class_name, KV_SEAM_REAL)                 \
  /* The window that the native object makes, null when it makes none (an */                                        \
  /* exception of the extension is reported once). */                                                                \
  X(ext_create_control,                                                                                              \
    kvp::HWND(ob_this* session, void* native, std::uint32_t exStyle, const char16_t* text, std::uint32_t style,      \
              std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, kvp::HWND parent,              \
              kvp::HINSTANCE instance),                                                                              \
    d_ext_create_control, KV_SEAM_WEAK(ObQsppCreateControl, "the extension runtime is not in the program"))          \
  /* Re-creates the window of a control whose attribute changed. */                                                  \
  X(recreate_ctl, std::int32_t(ob_this* session, CTLDATA* record), FN_FieldRecreateCtl, KV_SEAM_REAL)                \
  /* ---- The toolbar manager ---- */                                                                                \
  X(toolbar_set_dropdown, void(void* toolbar, kvp::HWND controller),                                                 \
    d_toolbar_set_dropdown, KV_SEAM_WEAK(FN_ToolBarSetDropDown, "the toolbar manager is not in the program"))        \
  /* Width in the low word, height in the high word. */                                                              \
  X(toolitem_extents, std::uint32_t(void* toolbar),                                                                  \
    d_toolitem_extents, KV_SEAM_WEAK(FN_ToolItemGetExtents, "the toolbar manager is not in the program"))            \
  X(toolbar_tips, kvp::HWND(void* toolbar),                                                                          \
    d_toolbar_tips, KV_SEAM_WEAK(FN_ToolBarTipsControl, "the toolbar manager is not in the program"))                \
  X(toolbar_paint_item, void(void* toolbar, kvp::HDC dc, const FN_TOOLITEM* item),                                   \
    d_toolbar_paint_item, KV_SEAM_WEAK(FN_ToolBarPaintItem, "the toolbar manager is not in the program"))            \
  X(toolitem_load, kvp::HBITMAP(void* toolbar, std::uint16_t commandId),                                             \
    d_toolitem_load, KV_SEAM_WEAK(FN_ToolItemLoad, "the toolbar manager is not in the program"))                     \
  X(toolitem_set_item,                                                                                               \
    void(void* toolbar, kvp::HWND notify, std::uint16_t itemId, std::uint16_t picked, const char16_t* tip,           \
         const char16_t* text),                                                                                      \
    d_toolitem_set_item, KV_SEAM_WEAK(FN_ToolItemSetItem, "the toolbar manager is not in the program"))              \
  /* The item's state, its state bits (0 for no item), its colour (0 for no */                                       \
  /* item) and a new colour, among the toolbars of the owner window. */                                              \
  X(toolitem_set_state, void(void* toolbar, kvp::HWND owner, std::uint16_t itemId, std::uint32_t state),             \
    d_toolitem_set_state, KV_SEAM_WEAK(FN_ToolItemSetState, "the toolbar manager is not in the program"))            \
  X(toolitem_get_state, std::uint32_t(void* toolbar, kvp::HWND owner, std::uint16_t commandId),                      \
    d_toolitem_get_state, KV_SEAM_WEAK(FN_ToolItemGetState, "the toolbar manager is not in the program"))            \
  X(toolitem_get_color, std::uint32_t(void* toolbar, kvp::HWND owner, std::uint16_t itemId),                         \
    d_toolitem_get_color, KV_SEAM_WEAK(FN_ToolItemGetColor, "the toolbar manager is not in the program"))            \
  X(toolitem_set_color, void(void* toolbar, kvp::HWND owner, std::uint16_t itemId, std::uint32_t color),             \
    d_toolitem_set_color, KV_SEAM_WEAK(FN_ToolItemSetColor, "the toolbar manager is not in the program"))

struct CtlSeams {
  KV_FN_CTL_SEAMS(KV_SEAM_MEMBER)
};

const CtlSeams& default_ctl_seams();
const CtlSeams& ctl_seams();
const CtlSeams* install_ctl_seams(const CtlSeams* table);  // null restores the defaults

}  // namespace kvvm::fn
