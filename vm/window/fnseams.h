#pragma once
// What the window layer needs of other parts, as one table of functions.
// Tests install recording tables; the defaults call the real code where it
// exists: the context service, OLE initialisation of the thread, the
// three-dimensional look and its border styles, the contemporary menu
// renderer, the conversion of layout units (FN_ConvertUnits), the colour
// values of the runtime, the image reader and the icon-file loader.
//
// running_as_plugin defaults to the plug-in mark of the session (bit 0 of
// its host flags, set by FN_PluginStart).
// kvroi_term defaults to the OLE layer's KVROI_Term (vm/ole; where it is
// not linked the trace says so).
// test_api_start and test_api_stop default to the test-automation registrar
// (vm/window/fntestapi; where it is not linked none is made and the trace
// says so).
// Seams that still stand for work not built, and what each default does
// meanwhile (a trace line "Internal Error: ..." and a failure):
//   class_flag                      the class flags of an object: 0.
//   dde_free                        the DDE lists: the DDE built-ins free them
//                                   with their entries; without them the
//                                   nodes are freed, the entries are not
//                                   (reported).
//   destroy_object                  the object destruction of the object
//                                   manager: the object's own destroy slot.
// The toolbar seams default to the toolbar manager's FN_ToolBarFromWnd and
// FN_ToolBarGetOffsets (vm/toolbars; where it is not linked no window has
// toolbars) and to its layingOut flag.
// window_proc defaults to the runtime window procedure FN_WindowWnd,
// user_custom_proc to the custom user objects' FN_UserCustomWnd, help_proc to
// the micro-help bar's FN_HelpWnd.
// The resource seams default to the task's resource list and the stock
// tables (vm/window/fnres), background_color to the shared library's
// shGetBackgroundColor; ctl_free defaults to control teardown's FN_CtlFree
// (its resources given back, then the attribute readers' record), menu_free
// to the menu lists' FN_MenuFree;
// global_var_value to the object manager's ob_get_global_var_data;
// datastore_message to the Rowpane built-ins' fnrpDataStoreMessage (where
// they are not linked, the message is dropped and reported).
#include <cstdint>

#include "platform/com/com.h"
#include "platform/gdi/types.h"
#include "platform/user/user.h"

struct ob_this;
struct CTLDATA;
struct OT_DATA_NODE;
class KVContempMenuRenderer;
class OB_OBJECT;

namespace kvvm::fn {

struct Seams {
  // ---- Hosting and OLE ----
  // The context kind of context service 1, or -1 when there is no service.
  std::int32_t (*hosting_kind)();
  kvp::HRESULT (*ole_initialize)();
  void (*ole_uninitialize)();
  // Terminates the OLE layer once (one start of it made for a control).
  void (*kvroi_term)();

  // ---- Custom controls: the three-dimensional look ----
  std::int32_t (*kvc_initialize)(kvp::HINSTANCE instance);
  void (*kvc_terminate)();
  std::uint32_t (*kvc_style)(std::uint32_t style, std::int32_t border);
  std::uint32_t (*kvc_style_ex)(std::uint32_t exStyle, std::int32_t border);

  // ---- The test-automation registrar ----
  // Registers the class objects: the registrar, or null.
  void* (*test_api_start)(ob_this* session, kvp::HINSTANCE instance);
  void (*test_api_stop)(ob_this* session, void* registrar);

  // ---- Window procedures of the four window classes ----
  kvp::WNDPROC window_proc;
  kvp::WNDPROC user_custom_proc;
  kvp::WNDPROC help_proc;

  // ---- Units and colours ----
  // value converted by mode (1 pixels to layout units horizontally, 2
  // vertically, 3 layout units to pixels horizontally, 4 vertically).
  std::int32_t (*convert_units)(std::int32_t value, std::int32_t mode);
  // A colour value of the runtime as an RGB value.
  std::uint32_t (*color_to_rgb)(std::uint32_t color);

  // ---- Menu pictures ----
  KVContempMenuRenderer* (*new_menu_renderer)();
  // Stock picture ids by name ("...!"), 0 when none.
  std::uint32_t (*res_get_bitmap_id)(const char16_t* name);
  std::uint32_t (*res_get_icon_id)(const char16_t* name);
  // The task's resource list: an icon or bitmap by name (null when none),
  // and the release of what it gave.
  kvp::HICON (*res_list_add_icon)(ob_this* session, const char16_t* name);
  kvp::HBITMAP (*res_create_bitmap)(ob_this* session, const char16_t* name);
  void (*res_destroy)(ob_this* session, void* handle);
  // A picture's background colour (a COLORREF).
  kvp::COLORREF (*background_color)(kvp::HBITMAP bitmap);
  // The bytes of an icon file from the library list (or the file system):
  // a block of the session's storage context, freed by the caller, or null.
  void* (*load_icon_file)(ob_this* session, const char16_t** libraries, const char16_t* name, std::int32_t* size);
  // The screen's bits per pixel.
  std::int32_t (*screen_bits_per_pixel)();

  // ---- Objects ----
  // Bit 1 of the flag byte of an object's class.
  std::uint32_t (*class_flag)(ob_this* session, OB_OBJECT* object);

  // ---- Control records and the window list ----
  // Frees the menus of a window (its menu item and popup records).
  void (*menu_free)(ob_this* session, kvp::HWND window);
  // Frees what a control record holds (its resources and its blocks).
  void (*ctl_free)(ob_this* session, CTLDATA* record);
  // Frees a window record's DDE hot-link and server lists with their entries.
  void (*dde_free)(ob_this* session, CTLDATA* record);
  // The value record of the global variable of that name: false when none.
  bool (*global_var_value)(ob_this* session, const char16_t* name, OT_DATA_NODE* out);
  // Hands a message to the engine instance of a data store without a window.
  void (*datastore_message)(ob_this* session, CTLDATA* record, std::uint32_t message, kvp::WPARAM wParam,
                            kvp::LPARAM lParam);
  // Destroys an object the runtime created for a control (its destructor runs).
  void (*destroy_object)(ob_this* session, OB_OBJECT* object);
  // True when the runtime runs as a plug-in inside a host's window.
  bool (*running_as_plugin)(ob_this* session);

  // ---- The toolbar manager ----
  // The toolbar state of a window (FN_ToolBarFromWnd), null when it has
  // none; whether its toolbars are being laid out anew; the left and top
  // offsets in pixels of the toolbars docked in a window
  // (FN_ToolBarGetOffsets).
  void* (*toolbar_from_window)(ob_this* session, kvp::HWND window);
  bool (*toolbar_relayout)(void* state);
  void (*toolbar_offsets)(void* state, kvp::HWND window, std::int32_t* left, std::int32_t* top);
};

const Seams& default_seams();
const Seams& seams();
const Seams* install_seams(const Seams* table);  // null restores the defaults

// Writes "Internal Error: <what> is not available" to the session's trace.
void missing(ob_this* session, const char16_t* what);

}  // namespace kvvm::fn
