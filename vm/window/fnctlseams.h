#pragma once
// What control creation, colours, drawing objects and the drop-down grids
// need of other parts, as one table. The pictures of image lists and the
// owner objects default to the real code (FN_ResImageListAdd, FN_OwnerInit),
// the kinds' procedures to FN_CtlKindProc, the object classes to the
// object manager, the Rowpane event binding to FN_RPBindEvents (where the
// Rowpane built-ins are linked), re-creation to FN_FieldRecreateCtl, and the drop-downs' toolbar operations (but painting and
// stock pictures) to the toolbar manager (vm/toolbars, where linked); every other
// default stands
// for a part not built yet and writes "Internal Error: ... is not
// available" to the trace and fails: no extent, no child
// object, no library list, no menu, no external
// library, no toolbar answer. Tests install recording tables
// (install_ctl_seams).
#include <cstdint>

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

struct CtlSeams {
  // ---- Pictures and extents ----
  // A picture added to a control's image list (list numbers: 40 list box,
  // 42 drop-down, 45 and 49 tree view, 54, 58 and 62 list view): the new
  // index, -1 when the picture cannot be loaded; a new list in *made.
  std::int32_t (*image_list_add)(ob_this* session, OB_OBJECT* object, std::int32_t list, kvp::HWND window,
                                 const char16_t* name, std::int32_t* width, std::int32_t* height,
                                 std::uint32_t* mask, void* current, void** made);
  // A drop-down's drop width and a list box's horizontal extent from the
  // widest item.
  void (*combo_drop_width)(ob_this* session, CTLDATA* record);
  void (*listbox_extent)(ob_this* session, CTLDATA* record);

  // ---- Control objects ----
  // Makes the owner object of a picture, graph, OLE control, picture button,
  // picture hyperlink, animation or ink control.
  void (*owner_init)(ob_this* session, CTLDATA* record);
  // Binds a Rowpane control's or data store's events in the engine.
  void (*rp_bind_events)(ob_this* session, CTLDATA* record);
  // Creates a child object of a class in a field of its parent object.
  OB_OBJECT* (*instantiate_child)(ob_this* session, OB_OBJECT* parent, std::uint32_t field, std::uint32_t classId);
  // The session's library list (freed with free_library_list), null when none.
  const char16_t** (*library_list)(ob_this* session, std::int32_t* count);
  void (*free_library_list)(ob_this* session, const char16_t** list);
  // Attaches the window's menu to its creation data. By default nothing:
  // the creation handler builds the menu bar (WndSeams::attach_menu).
  void (*attach_menu)(ob_this* session, void* creationData, OB_OBJECT* menu);
  // Shows a container window with its opening effects.
  void (*show_opened)(ob_this* session, kvp::HWND window);
  // The runtime procedure of a record's kind (a user object's by its object
  // type), null when it has none: the window keeps its own.
  kvp::WNDPROC (*kind_proc)(const CTLDATA* record);
  // The system class of an object (by default the object manager's answer).
  std::uint32_t (*object_class)(ob_this* session, OB_OBJECT* object);
  // An external user object's style: the library named in the record
  // loaded and its class found, WS_CHILD added; false when the library or
  // the class is missing.
  bool (*external_style)(ob_this* session, CTLDATA* record, std::uint32_t* style);
  // Re-creates the window of a control whose attribute changed.
  std::int32_t (*recreate_ctl)(ob_this* session, CTLDATA* record);

  // ---- The toolbar manager ----
  void (*toolbar_set_dropdown)(void* toolbar, kvp::HWND controller);
  // Width in the low word, height in the high word.
  std::uint32_t (*toolitem_extents)(void* toolbar);
  kvp::HWND (*toolbar_tips)(void* toolbar);
  void (*toolbar_paint_item)(void* toolbar, kvp::HDC dc, const FN_TOOLITEM* item);
  kvp::HBITMAP (*toolitem_load)(void* toolbar, std::uint16_t commandId);
  void (*toolitem_set_item)(void* toolbar, kvp::HWND notify, std::uint16_t itemId, std::uint16_t picked,
                            const char16_t* tip, const char16_t* text);
  // The item's state, its state bits (0 for no item), its colour (0 for no
  // item) and a new colour, among the toolbars of the owner window.
  void (*toolitem_set_state)(void* toolbar, kvp::HWND owner, std::uint16_t itemId, std::uint32_t state);
  std::uint32_t (*toolitem_get_state)(void* toolbar, kvp::HWND owner, std::uint16_t commandId);
  std::uint32_t (*toolitem_get_color)(void* toolbar, kvp::HWND owner, std::uint16_t itemId);
  void (*toolitem_set_color)(void* toolbar, kvp::HWND owner, std::uint16_t itemId, std::uint32_t color);
};

const CtlSeams& default_ctl_seams();
const CtlSeams& ctl_seams();
const CtlSeams* install_ctl_seams(const CtlSeams* table);  // null restores the defaults

}  // namespace kvvm::fn
