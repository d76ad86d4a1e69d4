#pragma once
// What the window layer needs of other parts, as one table of functions.
// Tests install recording tables. Each entry's default and what it is (the
// real call, a weak reference to a part of kvvm, or a stand-in that writes
// "Internal Error: ... is not available" to the trace and fails) stand in
// the list below.
#include <cstdint>

#include "base/seams/seams.h"
#include "platform/com/com.h"
#include "platform/gdi/types.h"
#include "platform/user/user.h"

struct ob_this;
struct CTLDATA;
struct OT_DATA_NODE;
class KVContempMenuRenderer;
class OB_OBJECT;

namespace kvvm::fn {

// X(entry, type, default, kind); the defaults are fnseams.cpp's.
#define KV_FN_SEAMS(X)                                                                                               \
  /* ---- Hosting and OLE ---- */                                                                                    \
  /* The context kind of context service 1, or -1 when there is no service. */                                       \
  X(hosting_kind, std::int32_t(), d_hosting_kind, KV_SEAM_REAL)                                                      \
  X(ole_initialize, kvp::HRESULT(), kvp::usr::ole_initialize, KV_SEAM_REAL)                                          \
  X(ole_uninitialize, void(), kvp::usr::ole_uninitialize, KV_SEAM_REAL)                                              \
  /* Terminates the OLE layer once (one start of it made for a control). */                                          \
  X(kvroi_term, void(), d_kvroi_term, KV_SEAM_WEAK(KVROI_Term, "the OLE container is not in the program"))           \
  /* ---- Custom controls: the three-dimensional look ---- */                                                        \
  X(kvc_initialize, std::int32_t(kvp::HINSTANCE instance), KVC_Initialize, KV_SEAM_REAL)                             \
  X(kvc_terminate, void(), KVC_Terminate, KV_SEAM_REAL)                                                              \
  X(kvc_style, std::uint32_t(std::uint32_t style, std::int32_t border), KVC_Style, KV_SEAM_REAL)                     \
  X(kvc_style_ex, std::uint32_t(std::uint32_t exStyle, std::int32_t border), KVC_StyleEx, KV_SEAM_REAL)              \
  /* ---- The test-automation registrar ---- */                                                                      \
  /* Registers the class objects: the registrar, or null. */                                                         \
  X(test_api_start, void*(ob_this* session, kvp::HINSTANCE instance),                                                \
    d_test_api_start, KV_SEAM_WEAK(test_registrar_create, "the test-automation objects are not in the program"))     \
  X(test_api_stop, void(ob_this* session, void* registrar),                                                          \
    d_test_api_stop, KV_SEAM_WEAK(test_registrar_destroy, "the test-automation objects are not in the program"))     \
  /* ---- Window procedures of the four window classes ---- */                                                       \
  X(window_proc, kvp::WNDPROC, FN_WindowWnd, KV_SEAM_REAL)                                                           \
  X(user_custom_proc, kvp::WNDPROC, FN_UserCustomWnd, KV_SEAM_REAL)                                                  \
  X(help_proc, kvp::WNDPROC, FN_HelpWnd, KV_SEAM_REAL)                                                               \
  /* ---- Units and colours ---- */                                                                                  \
  /* value converted by mode (1 pixels to layout units horizontally, 2 */                                            \
  /* vertically, 3 layout units to pixels horizontally, 4 vertically). */                                            \
  X(convert_units, std::int32_t(std::int32_t value, std::int32_t mode), FN_ConvertUnits, KV_SEAM_REAL)               \
  /* A colour value of the runtime as an RGB value. */                                                               \
  X(color_to_rgb, std::uint32_t(std::uint32_t color), FN_ColorToRGB, KV_SEAM_REAL)                                   \
  /* ---- Menu pictures ---- */                                                                                      \
  X(new_menu_renderer, KVContempMenuRenderer*(), d_new_menu_renderer, KV_SEAM_REAL)                                  \
  /* Stock picture ids by name ("...!"), 0 when none. */                                                             \
  X(res_get_bitmap_id, std::uint32_t(const char16_t* name), d_bitmap_id, KV_SEAM_REAL)                               \
  X(res_get_icon_id, std::uint32_t(const char16_t* name), d_icon_id, KV_SEAM_REAL)                                   \
  /* The task's resource list: an icon or bitmap by name (null when none), */                                        \
  /* and the release of what it gave. */                                                                             \
  X(res_list_add_icon, kvp::HICON(ob_this* session, const char16_t* name), d_res_list_add_icon, KV_SEAM_REAL)        \
  X(res_create_bitmap, kvp::HBITMAP(ob_this* session, const char16_t* name), d_res_create_bitmap, KV_SEAM_REAL)      \
  X(res_destroy, void(ob_this* session, void* handle), d_res_destroy, KV_SEAM_REAL)                                  \
  /* A picture's background colour (a COLORREF). */                                                                  \
  X(background_color, kvp::COLORREF(kvp::HBITMAP bitmap), d_background_color, KV_SEAM_REAL)                          \
  /* The bytes of an icon file from the library list (or the file system): */                                        \
  /* a block of the session's storage context, freed by the caller, or null. */                                      \
  X(load_icon_file, void*(ob_this* session, const char16_t** libraries, const char16_t* name, std::int32_t* size),   \
    d_load_icon_file, KV_SEAM_REAL)                                                                                  \
  /* The screen's bits per pixel. */                                                                                 \
  X(screen_bits_per_pixel, std::int32_t(), d_screen_bits_per_pixel, KV_SEAM_REAL)                                    \
  /* ---- Objects ---- */                                                                                            \
  /* Bit 1 of the flag byte of an object's class (0 without a class). */                                            \
  X(class_flag, std::uint32_t(ob_this* session, OB_OBJECT* object), d_class_flag, KV_SEAM_REAL)                     \
  /* ---- Control records and the window list ---- */                                                                \
  /* Frees the menus of a window (its menu item and popup records). */                                               \
  X(menu_free, void(ob_this* session, kvp::HWND window), FN_MenuFree, KV_SEAM_REAL)                                  \
  /* Frees what a control record holds (its resources and its blocks). */                                            \
  X(ctl_free, void(ob_this* session, CTLDATA* record), FN_CtlFree, KV_SEAM_REAL)                                     \
  /* Frees a window record's DDE hot-link and server lists with their entries. */                                    \
  X(dde_free, void(ob_this* session, CTLDATA* record),                                                               \
    d_dde_free, KV_SEAM_WEAK(FN_DdeFreeLists, "the DDE built-ins are not in the program"))                           \
  /* The value record of the global variable of that name: false when none. */                                       \
  X(global_var_value, bool(ob_this* session, const char16_t* name, OT_DATA_NODE* out),                               \
    d_global_var_value, KV_SEAM_REAL)                                                                                \
  /* Hands a message to the engine instance of a data store without a window. */                                     \
  X(datastore_message,                                                                                               \
    void(ob_this* session, CTLDATA* record, std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam),          \
    d_datastore_message, KV_SEAM_WEAK(fnrpDataStoreMessage, "the Rowpane built-ins are not in the program"))         \
  /* Destroys an object the runtime created for a control (its destructor runs). */                                  \
  X(destroy_object, void(ob_this* session, OB_OBJECT* object),                                                       \
    d_destroy_object, KV_SEAM_REAL)                                                                                  \
  /* True when the runtime runs as a plug-in inside a host's window. */                                              \
  X(running_as_plugin, bool(ob_this* session), d_running_as_plugin, KV_SEAM_REAL)                                    \
  /* ---- The toolbar manager ---- */                                                                                \
  /* The toolbar state of a window (FN_ToolBarFromWnd), null when it has */                                          \
  /* none; whether its toolbars are being laid out anew; the left and top */                                         \
  /* offsets in pixels of the toolbars docked in a window */                                                         \
  /* (FN_ToolBarGetOffsets). */                                                                                      \
  X(toolbar_from_window, void*(ob_this* session, kvp::HWND window),                                                  \
    d_toolbar_from_window, KV_SEAM_WEAK(FN_ToolBarFromWnd, "the toolbar manager is not in the program"))             \
  X(toolbar_relayout, bool(void* state), d_toolbar_relayout, KV_SEAM_REAL)                                           \
  X(toolbar_offsets, void(void* state, kvp::HWND window, std::int32_t* left, std::int32_t* top),                     \
    d_toolbar_offsets, KV_SEAM_WEAK(FN_ToolBarGetOffsets, "the toolbar manager is not in the program"))

struct Seams {
  KV_FN_SEAMS(KV_SEAM_MEMBER)
};

const Seams& default_seams();
const Seams& seams();
const Seams* install_seams(const Seams* table);  // null restores the defaults

// Writes "Internal Error: <what> is not available" to the session's trace.
void missing(ob_this* session, const char16_t* what);

}  // namespace kvvm::fn
