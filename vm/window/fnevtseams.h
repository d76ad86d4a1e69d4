#pragma once
// What the window procedures and control procedures need of parts that are
// not built yet, as one table. Every default writes "Internal Error: ... is
// not available" to the trace and does nothing (the common control handling
// and the keyboard navigation are the real ones of fnkeys.h, mnemonics and
// radio groups those of fnradio.h, drags those of fndrag.h, accessibility
// that of fnaccess.h); toolbars are activated, laid out and ended by the toolbar
// manager when it is linked (and left alone otherwise), their colours and
// floating pictures are left alone; OLE
// controls are neither activated nor reflected to; DDE messages go to the DDE built-ins' handlers where they
// are linked (and are reported missing otherwise); the themed drawing service
// is never made (themes count as off); pictures realize no palette and
// animate no frame; graphs keep their colour; tab controls select nothing.
// The in-place OLE object can only exist through the OLE layer: until that
// is built there is none, so the query and the deactivation answer that
// there is nothing to leave (1) without a report. Tests install recording
// tables (install_evt_seams).
#include <cstdint>

#include "platform/gdi/types.h"
#include "platform/user/user.h"

struct ob_this;
struct CTLDATA;
class CCTRL_DrawService;

namespace kvvm::fn {

// The draw services of the themed buttons.
enum : std::int32_t { FN_DRAW_CHECKBOX = 0, FN_DRAW_RADIO = 1, FN_DRAW_PICBUTTON = 2 };

struct EvtSeams {
  // ---- Common control handling, keys, radio groups, drags ----
  // The body of the common control handling: non-zero when it handled the
  // message.
  std::int32_t (*common_body)(kvp::HWND window, std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam);
  // Tab, Enter and Escape of a control: non-zero when handled.
  std::int32_t (*navigate_key)(kvp::HWND window, std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam);
  void (*radio_groups_update)(kvp::HWND parent);
  void (*group_box_focus_radio)(kvp::HWND groupBox);
  // 1 while a drag of the run is under way or the control drags itself.
  std::int32_t (*drag_auto)(kvp::HWND window);
  void (*drag_end)(kvp::HWND window);

  // ---- Accessibility ----
  void (*get_accessible)(kvp::HWND window, kvp::LPARAM objectId);
  kvp::LRESULT (*rowpane_accessible)(kvp::HWND window, kvp::WPARAM wParam, kvp::LPARAM objectId, std::int32_t child);

  // ---- Toolbars ----
  void (*toolbar_activate)(kvp::HWND window, std::int32_t active);
  void (*toolbar_layout)(kvp::HWND window);
  void (*toolbar_destroy)(kvp::HWND window);
  // The colours of a window's toolbars from a menu object, and the pictures
  // of a floating toolbar window repainted.
  void (*toolbar_colors)(kvp::HWND window, void* menuObject);
  void (*toolbar_repaint)(kvp::HWND toolbarWindow);

  // ---- OLE ----
  // 0 when the run's in-place object will not be left for this window.
  std::int32_t (*ole_inplace_query)(ob_this* session, kvp::HWND window);
  // Deactivates it: 0 on failure, 1 when it was deactivated.
  std::int32_t (*ole_inplace_deactivate)(ob_this* session, kvp::HWND window, kvp::HWND second, std::int32_t flags);
  void (*ole_inplace_resize)(kvp::HWND window);
  void (*ole_inplace_activate)(kvp::HWND window, std::int32_t active);
  // 1 when the screen point lies in the in-place active object.
  std::int32_t (*ole_inplace_hit)(ob_this* session, kvp::gdi::Point screen);
  // An OLE control's object activated (verb code), UI-activated, whether its
  // site takes the focus, messages reflected to it, its document closed, an
  // OLE drag started, and the site requests 6 to 9.
  void (*ole_activate)(CTLDATA* record, std::int32_t code);
  void (*ole_ui_activate)(CTLDATA* record);
  std::int32_t (*ole_ok_to_focus)(CTLDATA* record);
  void (*ole_reflect)(CTLDATA* record, std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam);
  void (*ole_doc_deactivate)(CTLDATA* record);
  void (*ole_drag)(CTLDATA* record);
  void (*ole_site_request)(CTLDATA* record, std::int32_t code);

  // ---- DDE, the Message object ----
  // The window's DDE service for WM_DDE_*: the message's result.
  kvp::LRESULT (*dde_message)(kvp::HWND window, std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam);
  // The string, double and object parameters of the Message object cleared.
  void (*message_clear_parms)(ob_this* session);

  // ---- Themed drawing of buttons ----
  CCTRL_DrawService* (*draw_new)(std::int32_t which, kvp::HWND window);
  void (*draw_destroy)(CCTRL_DrawService* service);
  void (*draw_hover)(CCTRL_DrawService* service, std::int32_t on);
  void (*draw_pressed)(CCTRL_DrawService* service, std::int32_t on);
  void (*draw_pre_message)(CCTRL_DrawService* service, std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam);
  std::int32_t (*draw_is_hovering)(CCTRL_DrawService* service);
  std::int32_t (*draw_themes_on)(CCTRL_DrawService* service);

  // ---- Pictures, graphs, tabs, the edit mask's module ----
  // The number of palette entries the record's picture changed, -1 without a
  // picture.
  std::int32_t (*picture_palette)(CTLDATA* record, kvp::HDC dc, std::int32_t foreground);
  void (*picture_animate)(CTLDATA* record);
  void (*graph_back_color)(CTLDATA* record, std::uint32_t color);
  void (*tab_select)(CTLDATA* record, std::int32_t index);

  // ---- Mnemonics, radio groups, OLE controls' keys ----
  // The mnemonic search for a character (sys: from WM_SYSCHAR): non-zero
  // when a control took it.
  std::int32_t (*mnemonic_key)(kvp::HWND window, kvp::WPARAM character, std::int32_t sys);
  // The next radio button of the button's group in an arrow's direction.
  kvp::HWND (*radio_next)(kvp::HWND button, std::int32_t key);
  // 1 when the OLE control takes Enter or Escape itself.
  std::int32_t (*ole_eats_key)(CTLDATA* record, std::int32_t key);
};

const EvtSeams& default_evt_seams();
const EvtSeams& evt_seams();
const EvtSeams* install_evt_seams(const EvtSeams* table);  // null restores the defaults

}  // namespace kvvm::fn
