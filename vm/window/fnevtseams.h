#pragma once
// What the window procedures and control procedures need of other parts,
// as one table. Each entry's default and what it is (the real call, a weak
// reference to a part of kvvm, or a stand-in that writes "Internal Error:
// ... is not available" to the trace and does nothing) stand in the list
// below. Without the window built-ins no Rowpane object can be in place, so
// the in-place query then answers 1, nothing to leave, without a report.
// Tests install recording tables (install_evt_seams).
#include <cstdint>

#include "base/seams/seams.h"
#include "platform/gdi/types.h"
#include "platform/user/user.h"

struct ob_this;
struct CTLDATA;
class CCTRL_DrawService;

// The OLE container's in-place deactivation (vm/ole/site), where it is
// linked.
__attribute__((weak)) std::int32_t FN_OleInPlaceDeactivate(ob_this* s, kvp::HWND window, std::int32_t noRetry,
                                                           kvp::LPARAM param);

namespace kvvm::fn {

// The draw services of the themed buttons.
enum : std::int32_t { FN_DRAW_CHECKBOX = 0, FN_DRAW_RADIO = 1, FN_DRAW_PICBUTTON = 2 };

// X(entry, type, default, kind); the defaults are fnevtseams.cpp's.
#define KV_FN_EVT_SEAMS(X)                                                                                           \
  /* ---- Common control handling, keys, radio groups, drags ---- */                                                 \
  /* The body of the common control handling: non-zero when it handled the */                                        \
  /* message. */                                                                                                     \
  X(common_body, std::int32_t(kvp::HWND window, std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam),      \
    FN_CtlCommonBody, KV_SEAM_REAL)                                                                                  \
  /* Tab, Enter and Escape of a control: non-zero when handled. */                                                   \
  X(navigate_key, std::int32_t(kvp::HWND window, std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam),     \
    FN_CtlNavigateKey, KV_SEAM_REAL)                                                                                 \
  X(radio_groups_update, void(kvp::HWND parent), FN_RadioBuildGroups, KV_SEAM_REAL)                                  \
  X(group_box_focus_radio, void(kvp::HWND groupBox), FN_RadioFocusGroup, KV_SEAM_REAL)                               \
  /* 1 while a drag of the run is under way or the control drags itself. */                                          \
  X(drag_auto, std::int32_t(kvp::HWND window), FN_DragIsAuto, KV_SEAM_REAL)                                          \
  X(drag_end, void(kvp::HWND window), drag_end, KV_SEAM_REAL)                                                        \
  /* ---- Accessibility ---- */                                                                                      \
  X(get_accessible, void(kvp::HWND window, kvp::LPARAM objectId), d_accessible, KV_SEAM_REAL)                        \
  /* ---- Visual extension objects ---- */                                                                           \
  /* The event number that the native object of a visual extension object */                                        \
  /* gives a message of its window, FN_TOKEN_NONE for none (an exception */                                          \
  /* of the extension is reported once). */                                                                          \
  X(ext_event_id,                                                                                                    \
    std::uint16_t(CTLDATA* record, void* native, kvp::HWND window, std::uint32_t message, kvp::WPARAM wParam,        \
                  kvp::LPARAM lParam),                                                                               \
    d_ext_event_id, KV_SEAM_WEAK(ObQsppGetEventID, "the extension runtime is not in the program"))                   \
  X(rowpane_accessible,                                                                                              \
    kvp::LRESULT(kvp::HWND window, kvp::WPARAM wParam, kvp::LPARAM objectId, std::int32_t child),                    \
    FN_RowpaneGetAccessible, KV_SEAM_REAL)                                                                           \
  /* ---- Toolbars ---- */                                                                                           \
  X(toolbar_activate, void(kvp::HWND window, std::int32_t active),                                                   \
    d_toolbar_activate, KV_SEAM_WEAK(FN_ToolBarFromWnd, "the toolbar manager is not in the program"))                \
  X(toolbar_layout, void(kvp::HWND window),                                                                          \
    d_toolbar_layout, KV_SEAM_WEAK(FN_ToolBarFromWnd, "the toolbar manager is not in the program"))                  \
  X(toolbar_destroy, void(kvp::HWND window),                                                                         \
    d_toolbar_destroy, KV_SEAM_WEAK(FN_ToolBarFromWnd, "the toolbar manager is not in the program"))                 \
  /* The colours of a window's toolbars from a menu object, and the pictures */                                      \
  /* of a floating toolbar window repainted. */                                                                      \
  X(toolbar_colors, void(kvp::HWND window, void* menuObject),                                                        \
    d_toolbar_colors, KV_SEAM_WEAK(FN_ToolBarApplyColors, "the toolbar manager is not in the program"))              \
  /* Nothing for a child that is not a bar of the toolbar manager. */                                                \
  X(toolbar_repaint, void(kvp::HWND toolbarWindow),                                                                  \
    d_toolbar, KV_SEAM_WEAK(FN_ToolBarSysColors, "the toolbar manager is not in the program"))                       \
  /* ---- OLE ---- */                                                                                                \
  /* 0 when the run's in-place object will not be left for this window (the */                                      \
  /* window built-ins' FN_OleInPlaceQuery, which hands the window on). */                                           \
  X(ole_inplace_query, std::int32_t(ob_this* session, kvp::HWND window),                                             \
    d_inplace_query, KV_SEAM_WEAK(FN_OleInPlaceQuery, "the window built-ins are not in the program"))                \
  /* Deactivates it: 0 on failure, 1 when it was deactivated. */                                                     \
  X(ole_inplace_deactivate, std::int32_t(ob_this* session, kvp::HWND window, kvp::HWND second, std::int32_t flags),  \
    d_inplace_deactivate, KV_SEAM_WEAK(FN_OleInPlaceDeactivate, "the OLE container is not in the program"))          \
  X(ole_inplace_resize, void(kvp::HWND window),                                                                      \
    d_inplace_resize, KV_SEAM_WEAK(FN_OleInPlaceResizeBorder, "the window built-ins are not in the program"))        \
  X(ole_inplace_activate, void(kvp::HWND window, std::int32_t active),                                               \
    d_inplace_activate, KV_SEAM_WEAK(FN_OleInPlaceWindowActivate, "the window built-ins are not in the program"))    \
  /* 1 when the screen point lies in the in-place active object. */                                                  \
  X(ole_inplace_hit, std::int32_t(ob_this* session, kvp::gdi::Point screen),                                         \
    d_inplace_hit, KV_SEAM_WEAK(FN_OleInPlacePointTest, "the OLE container is not in the program"))                  \
  /* An OLE control's object activated (verb code), UI-activated, whether its */                                     \
  /* site takes the focus, messages reflected to it, its document closed, an */                                      \
  /* OLE drag started, and the site requests 6 to 9. */                                                              \
  X(ole_activate, void(CTLDATA* record, std::int32_t code),                                                          \
    d_ole_activate, KV_SEAM_WEAK(FN_OleActivate, "the OLE container is not in the program"))                         \
  X(ole_ui_activate, void(CTLDATA* record),                                                                          \
    d_ole_ui_activate, KV_SEAM_WEAK(FN_OleUIActivate, "the OLE container is not in the program"))                    \
  X(ole_ok_to_focus, std::int32_t(CTLDATA* record),                                                                  \
    d_ole_focus, KV_SEAM_WEAK(KVROI_ControlGetOKToSetFocus, "the OLE container is not in the program"))              \
  X(ole_reflect, void(CTLDATA* record, std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam),               \
    d_ole_reflect, KV_SEAM_WEAK(KVROI_ControlReflectMessage, "the OLE container is not in the program"))                                    \
  X(ole_doc_deactivate, void(CTLDATA* record),                                                                       \
    d_ole_doc_deactivate, KV_SEAM_WEAK(KVROI_ControlInPlaceDeactivate, "the OLE container is not in the program"))   \
  X(ole_drag, void(CTLDATA* record),                                                                                 \
    d_ole_drag, KV_SEAM_WEAK(KVROI_ControlDoDragDrop, "the OLE container is not in the program"))                    \
  /* Requests 6 to 9: the container told of a data change (6), a view */                                             \
  /* change (7), a save (8) or a new name (9), as the site tells it. */                                              \
  X(ole_site_request, void(CTLDATA* record, std::int32_t code),                                                      \
    d_ole_code, KV_SEAM_WEAK(KVROI_ControlGetIROIControlSite, "the OLE container is not in the program"))            \
  /* ---- DDE, the Message object ---- */                                                                            \
  /* The window's DDE service for WM_DDE_*: the message's result. */                                                 \
  X(dde_message, kvp::LRESULT(kvp::HWND window, std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam),      \
    d_dde, KV_SEAM_WEAK(FN_DdeOnInitiate, "the DDE built-ins are not in the program"))                               \
  /* The string, double and object parameters of the Message object cleared. */                                      \
  X(message_clear_parms, void(ob_this* session),                                                                     \
    d_clear_parms, KV_SEAM_WEAK(FN_MessageClearParms, "the window built-ins are not in the program"))                \
  /* ---- Themed drawing of buttons ---- */                                                                          \
  /* A new drawing service of a kind for the window, null while controls are */                                      \
  /* not drawn themed; its release, hover and pressed states, messages, and */                                       \
  /* whether themes are in force. */                                                                                 \
  X(draw_new, CCTRL_DrawService*(std::int32_t which, kvp::HWND window), d_draw_new, KV_SEAM_REAL)                    \
  X(draw_destroy, void(CCTRL_DrawService* service), d_draw_destroy, KV_SEAM_REAL)                                    \
  X(draw_hover, void(CCTRL_DrawService* service, std::int32_t on), d_draw_hover, KV_SEAM_REAL)                       \
  X(draw_pressed, void(CCTRL_DrawService* service, std::int32_t on), d_draw_pressed, KV_SEAM_REAL)                   \
  X(draw_pre_message,                                                                                                \
    void(CCTRL_DrawService* service, std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam),                 \
    d_draw_pre, KV_SEAM_REAL)                                                                                        \
  X(draw_is_hovering, std::int32_t(CCTRL_DrawService* service), d_draw_is_hovering, KV_SEAM_REAL)                    \
  X(draw_themes_on, std::int32_t(CCTRL_DrawService* service), d_draw_themes_on, KV_SEAM_REAL)                        \
  /* ---- Pictures, graphs, tabs, the edit mask's module ---- */                                                     \
  /* The number of palette entries the record's picture changed, 0 without a */                                      \
  /* picture; and the next frame of its animated picture (FN_OwnerPicturePalette, */                                \
  /* FN_OwnerAnimationTick). */                                                                                      \
  X(picture_palette, std::int32_t(CTLDATA* record, kvp::HDC dc, std::int32_t foreground),                            \
    d_palette, KV_SEAM_REAL)                                                                                         \
  X(picture_animate, void(CTLDATA* record), d_animate, KV_SEAM_REAL)                                                 \
  /* The graph engine's background colour of a graph control (the engine's */                                       \
  /* entry, bound with the engine; nothing without a graph). */                                                      \
  X(graph_back_color, void(CTLDATA* record, std::uint32_t color), d_graph_color, KV_SEAM_REAL)                       \
  X(tab_select, void(CTLDATA* record, std::int32_t index),                                                           \
    d_tab_select, KV_SEAM_WEAK(FN_TabSetCurSel, "the window built-ins are not in the program"))                      \
  /* ---- Mnemonics, radio groups, OLE controls' keys ---- */                                                        \
  /* The mnemonic search for a character (sys: from WM_SYSCHAR): non-zero */                                         \
  /* when a control took it. */                                                                                      \
  X(mnemonic_key, std::int32_t(kvp::HWND window, kvp::WPARAM character, std::int32_t sys), mnemonic, KV_SEAM_REAL)   \
  /* The next radio button of the button's group in an arrow's direction. */                                         \
  X(radio_next, kvp::HWND(kvp::HWND button, std::int32_t key), radio_next, KV_SEAM_REAL)                             \
  /* 1 when the OLE control takes Enter or Escape itself. */                                                         \
  X(ole_eats_key, std::int32_t(CTLDATA* record, std::int32_t key),                                                   \
    d_ole_eats_key, KV_SEAM_WEAK(KVROI_ControlEatsReturn, "the OLE container is not in the program"))

struct EvtSeams {
  KV_FN_EVT_SEAMS(KV_SEAM_MEMBER)
};

const EvtSeams& default_evt_seams();
const EvtSeams& evt_seams();
const EvtSeams* install_evt_seams(const EvtSeams* table);  // null restores the defaults

}  // namespace kvvm::fn
