// Procedures of buttons, statics, pictures, graphs, group boxes, bars,
// calendars, animations and the ink controls.
#include <string_view>

#include "platform/gdi/gdi.h"
#include "platform/gdi/windowdc.h"
#include "platform/user/controls/controls.h"
#include "platform/user/input.h"
#include "platform/user/paint.h"
#include "platform/user/timer.h"
#include "vm/window/fnactobj.h"
#include "vm/window/fnblocks.h"
#include "vm/window/fncolor.h"
#include "vm/window/fncreate.h"
#include "vm/window/fnctlproc.h"
#include "vm/window/fnctlwnd.h"
#include "vm/window/fndispatch.h"
#include "vm/window/fnevents.h"
#include "vm/window/fnevtseams.h"
#include "vm/window/fnfield.h"
#include "vm/window/fnhelpbar.h"
#include "vm/window/fnowner.h"
#include "vm/window/fnsync.h"
#include "vm/window/fnwindowwnd.h"
#include "vm/window/fnwndmgr.h"
#include "vm/window/fnwndopen.h"

namespace usr = kvp::usr;
namespace gdi = kvp::gdi;
using kvvm::fn::ctl_shape;
using kvvm::fn::evt_seams;

namespace {

// A bit tested in CTLDATA::backColor; when it is set, the control shows its parent's background
// instead of a colour of its own.
constexpr std::uint32_t kTransparent = 0x20000000u;
constexpr std::uintptr_t kAnimationTimer = 13;
// The id asked for in link_start. The id that set_timer returns is what gets stored, and link_stop
// compares ticks with the stored one.
constexpr std::uintptr_t kHyperlinkTimer = 20;

using Proc = kvp::LRESULT (*)(kvp::HWND, std::uint32_t, kvp::WPARAM, kvp::LPARAM);

// The run data seen as an array of pointer-sized slots whose meaning depends on the control's
// class. Null without a record or without run data, so callers test the result before indexing.
std::uintptr_t* run(CTLDATA* r) { return r ? static_cast<std::uintptr_t*>(r->runData) : nullptr; }

// "Common first": the common control handling, then the event path.
kvp::LRESULT common_first(Proc path, kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  // A nonzero answer means the common handling took the message: the event path is then skipped
  // and the window answers 0.
  if (FN_CtlCommonProc(w, m, wp, lp)) return 0;
  return path(w, m, wp, lp);
}

// False for a null record, so code behind a true result may use r without testing it again.
bool transparent(const CTLDATA* r) { return r && (r->backColor & kTransparent); }

// Asks for one WM_MOUSELEAVE. The request is used up when that message arrives, so every new hover
// has to make it again.
void track_leave(kvp::HWND w) {
  usr::TrackMouseEvent t{};
  t.cbSize = sizeof t;
  t.dwFlags = kvp::TME_LEAVE;
  t.hwndTrack = w;
  usr::track_mouse_event(&t);
}

void hover_start(CTLDATA* r, kvp::HWND w) {
  const auto& ev = evt_seams();
  // Only the first move of a hover gets past here; later moves would otherwise repaint the control
  // each time the mouse stirs.
  if (!r || !r->drawService || ev.draw_is_hovering(r->drawService)) return;
  ev.draw_hover(r->drawService, 1);
  usr::invalidate_rect(w, nullptr, false);
  track_leave(w);
}

// Brings the drawing service in line with the theme setting. A missing service is made, while an
// existing one is handed the message and stays the same object. Either is then dropped if themes
// are off, so afterwards a null drawService means the classic look.
void theme_change(CTLDATA* r, std::int32_t which, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  if (!r) return;
  const auto& ev = evt_seams();
  if (!r->drawService) {
    r->drawService = ev.draw_new(which, r->hwnd);
  } else {
    ev.draw_pre_message(r->drawService, m, wp, lp);
  }
  if (r->drawService && !ev.draw_themes_on(r->drawService)) {
    ev.draw_destroy(r->drawService);
    r->drawService = nullptr;
  }
}

// The parent's background behind the control painted into a memory bitmap
// of the control's client size; the caller owns the bitmap.
kvp::HBITMAP background_bitmap(kvp::HWND control, kvp::HDC like, kvp::HWND measured) {
  gdi::Rect area{};
  // Only the size comes from the measured window; the parent is still asked to paint the
  // background belonging to the control itself.
  usr::get_client_rect(measured ? measured : control, &area);
  kvp::HDC mem = gdi::create_compatible_dc(like);
  kvp::HBITMAP bitmap = gdi::create_compatible_bitmap(like, area.right, area.bottom);
  kvp::HGDIOBJ old = gdi::select_object(mem, bitmap);
  // Sent, not posted: the parent has finished painting into the memory context before the bitmap
  // is taken out of it.
  usr::send_message(usr::get_parent(control), FN_WM_PAINT_BACKGROUND, reinterpret_cast<kvp::WPARAM>(mem),
                    reinterpret_cast<kvp::LPARAM>(control));
  // The bitmap has to leave this context before it is returned, because GDI does not let a bitmap
  // be selected into two contexts at once or deleted while selected.
  gdi::select_object(mem, old);
  gdi::delete_dc(mem);
  return bitmap;
}

// A static text's or group box's transparent erase: the parent's background
// copied onto the control. True when painted.
bool erase_copy(CTLDATA* r, kvp::HWND w, kvp::HDC dc) {
  // False leaves the context untouched, and the caller goes on to the event path for the erase.
  if (!transparent(r) || !dc) return false;
  kvp::HBITMAP bitmap = background_bitmap(w, dc, nullptr);
  gdi::Rect area{};
  usr::get_client_rect(w, &area);
  kvp::HDC mem = gdi::create_compatible_dc(dc);
  kvp::HGDIOBJ old = gdi::select_object(mem, bitmap);
  gdi::bit_blt(dc, 0, 0, area.right, area.bottom, mem, 0, 0, kvp::SRCCOPY);
  // The old object goes back first; the bitmap could not be deleted while still selected.
  gdi::select_object(mem, old);
  gdi::delete_dc(mem);
  gdi::delete_object(bitmap);
  return true;
}

bool erase_by_layer(CTLDATA* r, kvp::HDC dc) {
  return r && FN_WndEraseBkgnd(static_cast<ob_this*>(r->task), r, dc) != 0;
}

// ---- The default look of command buttons ----

bool is_button(const CTLDATA* r) {
  return r && (r->classId == FN_CLASS_COMMANDBUTTON || r->classId == FN_CLASS_PICTUREBUTTON);
}
// Picture buttons always count as flat here, whatever their creation data says; a command button
// does so only with flatStyle set. FN_CommandButtonWnd looks at a picture button's own flatStyle
// separately.
bool flat(const CTLDATA* r) {
  if (!r) return false;
  if (r->classId == FN_CLASS_PICTUREBUTTON) return true;
  const auto* c = static_cast<const FN_BUTTON_CREATE*>(r->createData);
  return r->classId == FN_CLASS_COMMANDBUTTON && c && c->flatStyle;
}

// Turns the default look of one button on or off. It does not touch the parent's FN_WINRUN_DEFAULT
// slot, so callers that move the default have to update that themselves.
void set_look(kvp::HWND button, bool on) {
  CTLDATA* r = FN_GetCtlData(button);
  if (!r) return;
  if (r->object) ob_set_int_field(static_cast<ob_this*>(r->task), r->object, 26, on ? 1 : 0);
  // A flat command button matches neither branch: its object field changes and it repaints, but
  // its window style stays as it is.
  if (r->classId == FN_CLASS_COMMANDBUTTON && !flat(r)) {
    r->style = on ? (r->style | kvp::BS_DEFPUSHBUTTON) : (r->style & ~kvp::BS_DEFPUSHBUTTON);
    // Only the low byte, which holds the button type, is sent. With WS_CHILD and WS_VISIBLE alone
    // the style is 0x50000000; switching on makes it 0x50000001 and sends 1, switching off sends
    // 0.
    usr::send_message(button, kvp::BM_SETSTYLE, r->style & 0xFF, 1);
  } else if (r->classId == FN_CLASS_PICTUREBUTTON && r->createData) {
    static_cast<FN_PICBUTTON_CREATE*>(r->createData)->isDefault = on ? 1 : 0;
  }
  usr::invalidate_rect(button, nullptr, true);
  usr::update_window(button);
  // Posted, so the parent deals with it after the current message, when the button has already
  // been redrawn.
  usr::post_message(usr::get_parent(button), FN_WM_OVERLAP_CHANGED, 0, reinterpret_cast<kvp::LPARAM>(button));
}

// A slot of the parent window's run data, or null when the parent has no record or is not of the
// window class. Both focus functions below do nothing in that case.
std::uintptr_t* parent_field(kvp::HWND button, std::uint32_t f) {
  CTLDATA* pr = FN_GetCtlData(usr::get_parent(button));
  return pr && pr->classId == FN_CLASS_WINDOW ? kvvm::fn::win_field(pr, f) : nullptr;
}

// Moves the default look to the button gaining the focus. With OK declared and shown, focusing
// Cancel takes the look from OK, gives it to Cancel and records Cancel as current. A parent that
// declares no default is left alone.
void default_set_focus(kvp::HWND button) {
  std::uintptr_t* declared = parent_field(button, FN_WINRUN_INITIAL_DEFAULT);
  std::uintptr_t* current = parent_field(button, FN_WINRUN_DEFAULT);
  if (!declared || !*declared || !current) return;
  const auto shown = reinterpret_cast<kvp::HWND>(*current);
  if (shown != button) {
    // The recorded handle may belong to a window destroyed since, hence the check before its look
    // is changed.
    if (shown && usr::is_window(shown)) set_look(shown, false);
    set_look(button, true);
  }
  *current = reinterpret_cast<std::uintptr_t>(button);
}

// Gives the default look back to the declared button when the focus goes to a sibling that is not
// a button. With OK declared, going from Cancel to an edit field clears Cancel and marks OK again.
void default_kill_focus(kvp::HWND button, kvp::HWND receiving) {
  // Every window of the platform belongs to this process.
  if (!receiving || !usr::is_window(receiving) || !FN_GetCtlData(button)) return;
  std::uintptr_t* declared = parent_field(button, FN_WINRUN_INITIAL_DEFAULT);
  std::uintptr_t* current = parent_field(button, FN_WINRUN_DEFAULT);
  if (!declared || !*declared || !current) return;
  CTLDATA* other = FN_GetCtlData(receiving);
  // If the receiver is a button, its own WM_SETFOCUS moves the look through default_set_focus. A
  // receiver under another parent has no say in this parent's default.
  if (!other || usr::get_parent(receiving) != usr::get_parent(button) || is_button(other)) return;
  const auto def = reinterpret_cast<kvp::HWND>(*declared);
  // The declared button keeps its look when it loses the focus.
  if (def == button) return;
  set_look(button, false);
  if (usr::is_window(def)) set_look(def, true);
  *current = *declared;
}

// The palette of a picture realized: the number of entries changed.
kvp::LRESULT realize(CTLDATA* r, kvp::HWND w, std::uint32_t m) {
  kvp::HDC dc = gdi::get_dc(w);
  // The flag tells the two palette messages apart: true for WM_QUERYNEWPALETTE, false for
  // WM_PALETTECHANGED.
  const std::int32_t changed = evt_seams().picture_palette(r, dc, m == kvp::WM_QUERYNEWPALETTE);
  gdi::release_dc(w, dc);
  if (changed > 0) usr::invalidate_rect(w, nullptr, true);
  // A negative count is reported as 0, so a nonzero result always means entries changed and a
  // repaint was requested.
  return changed > 0 ? changed : 0;
}

// ---- Hyperlink micro-help ----

kvp::HWND help_frame(CTLDATA* r) {
  // Null unless the task's frame window is of the frame kind and has a help window; without one,
  // link_start shows no help and sets no timer.
  FnTaskState* task = r ? FN_WndGetRuntime(r->hwnd) : nullptr;
  CTLDATA* f = task ? FN_GetCtlData(task->frameWindow) : nullptr;
  if (!f || FN_WndKind(f) != FN_KIND_FRAME) return nullptr;
  std::uintptr_t* bar = kvvm::fn::win_field(f, FN_WINRUN_HELP_WINDOW);
  return bar && *bar ? f->hwnd : nullptr;
}
const char16_t* help_text(kvp::HWND frame) {
  // The frame must come from help_frame, which has already established that it has a record.
  std::uintptr_t* t = kvvm::fn::win_field(FN_GetCtlData(frame), FN_WINRUN_HELP_TEXT);
  return t ? reinterpret_cast<const char16_t*>(*t) : nullptr;
}
// Compares the characters, not the pointers. A null on either side is never equal, not even to
// another null.
bool same(const char16_t* a, const char16_t* b) { return a && b && std::u16string_view(a) == b; }

// The URL and timer fields of a hyperlink: static hyperlinks 0 and 1,
// picture hyperlinks 1 and 2; -1 for other classes.
int url_field(const CTLDATA* r) {
  // The number is the slot of the URL; the timer id sits in the slot after it, which is why the
  // link functions use f and f + 1.
  if (r && r->classId == FN_CLASS_STATICHYPERLINK) return 0;
  if (r && r->classId == FN_CLASS_PICTUREHYPERLINK) return 1;
  return -1;
}

// Runs on every mouse move over a hyperlink. Setting the same id on the same window replaces the
// running timer under the Win32 rules, so moves do not pile up timers.
void link_start(CTLDATA* r, kvp::HWND w) {
  const int f = url_field(r);
  std::uintptr_t* fields = run(r);
  kvp::HWND frame = help_frame(r);
  if (f < 0 || !fields || !frame || !fields[f]) return;
  const std::uintptr_t id = usr::set_timer(w, kHyperlinkTimer, 500, nullptr);
  // The help text is shown only once a timer exists, because its ticks are what later notice that
  // the mouse has gone.
  if (!id) return;
  fields[f + 1] = id;
  FN_WndSetMicroHelp(frame, reinterpret_cast<const char16_t*>(fields[f]));
}

// Polls on each tick: while the cursor is over the window the timer keeps running, and the first
// tick that finds it outside ends the help. Ticks of other timers are turned away by the id.
void link_stop(CTLDATA* r, kvp::HWND w, std::uintptr_t timer) {
  const int f = url_field(r);
  std::uintptr_t* fields = run(r);
  if (f < 0 || !fields || !fields[f + 1] || timer != fields[f + 1]) return;
  gdi::Point p{};
  usr::get_cursor_pos(&p);
  gdi::Rect area{};
  usr::get_window_rect(w, &area);
  // Right and bottom edges are exclusive: for a window from 10 to 70, x = 69 is inside and x = 70
  // is not.
  const bool inside = p.x >= area.left && p.x < area.right && p.y >= area.top && p.y < area.bottom;
  kvp::HWND frame = help_frame(r);
  if (inside || !frame) return;
  // Cleared only while the frame still shows this link's URL, so text set by something else in the
  // meantime survives.
  if (same(help_text(frame), reinterpret_cast<const char16_t*>(fields[f]))) FN_WndSetMicroHelp(frame, nullptr);
  usr::kill_timer(w, fields[f + 1]);
  fields[f + 1] = 0;
}

void link_destroy(CTLDATA* r, kvp::HWND w) {
  const int f = url_field(r);
  std::uintptr_t* fields = run(r);
  if (f < 0 || !fields || !fields[f + 1]) return;
  // Here the timer ends whatever the cursor position and even without a frame, since the window is
  // going away.
  usr::kill_timer(w, fields[f + 1]);
  kvp::HWND frame = help_frame(r);
  if (frame && same(help_text(frame), reinterpret_cast<const char16_t*>(fields[f]))) FN_WndSetMicroHelp(frame, nullptr);
  fields[f + 1] = 0;
}

// The steps of static texts and pictures shared by both procedures; true
// when the message was taken (the result in *out).
bool static_common(CTLDATA* r, kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp, kvp::LRESULT* out) {
  // 16 and 17 are the codes FN_CommandButtonWnd itself sends with FN_CtlNotifyCommand on gaining
  // and losing the focus.
  if (ctl_shape(w, m, wp, lp, 16, 17)) {
    *out = FN_CtlMsgToEvent(w, m, wp, lp);
    return true;
  }
  if (m == kvp::WM_MOUSEMOVE && url_field(r) >= 0) {
    link_start(r, w);
    // Showing the help does not consume the move; the caller carries on with its normal handling.
    return false;
  }
  if (m == kvp::WM_DESTROY) {
    link_destroy(r, w);
    *out = FN_CtlMsgToEvent(w, m, wp, lp);
    return true;
  }
  return false;
}

// The shape alone, then the event path; anything else common first.
kvp::LRESULT shaped(Proc path, kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp, std::uint32_t in,
                    std::uint32_t out) {
  if (ctl_shape(w, m, wp, lp, in, out)) return path(w, m, wp, lp);
  return common_first(path, w, m, wp, lp);
}

kvp::LRESULT calendar(Proc path, kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  // The two focus messages are kept from ctl_shape and go through the common handling at the end
  // instead.
  if (m != kvp::WM_SETFOCUS && m != kvp::WM_KILLFOCUS && ctl_shape(w, m, wp, lp, 0, 0)) return path(w, m, wp, lp);
  if (m == kvp::WM_LBUTTONDOWN || m == kvp::WM_LBUTTONDBLCLK) {
    usr::set_focus(w);
    const kvp::LRESULT result = path(w, m, wp, lp);
    // The reverse of common_first: the control sees the click first, and the common handling runs
    // only if the control answered 0.
    return result ? result : FN_CtlCommonProc(w, m, wp, lp);
  }
  return common_first(path, w, m, wp, lp);
}

// The two ink controls; the hosted control is the first child.
kvp::LRESULT ink(Proc path, bool edit, kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  kvp::HWND child = usr::get_window(w, kvp::GW_CHILD);
  switch (m) {
    case kvp::WM_MOVE:
    case kvp::WM_SIZE:
    case kvp::WM_SHOWWINDOW:
      // The result is not used: the event path runs for these three messages in either case.
      ctl_shape(w, m, wp, lp, 0, 0);
      return path(w, m, wp, lp);
    case kvp::WM_SETFOCUS:
      // wp is the window that lost the focus. When there is one, the focus is passed to the hosted
      // child and the notification below is skipped; only a null wp reaches it.
      if (wp) {
        if (child && usr::get_focus() != child) usr::set_focus(child);
        return 0;
      }
      FN_WndSetLastFocus(w);
      FN_CtlNotifyCommand(w, 514);
      return path(w, m, wp, lp);
    case kvp::WM_KILLFOCUS:
      // The focus going to the hosted child stays within the control, so no loss is reported.
      if (child && reinterpret_cast<kvp::HWND>(wp) == child) return 0;
      FN_CtlNotifyCommand(w, edit ? 312 : 17);
      return path(w, m, wp, lp);
    case kvp::WM_ERASEBKGND:
      if (edit) return 0;
      break;
    case kvp::WM_LBUTTONDOWN:
      if (edit) return FN_CtlCommonProc(w, m, wp, lp) ? path(w, m, wp, lp) : 1;
      break;
    default: break;
  }
  return common_first(path, w, m, wp, lp);
}

}  // namespace

void kvvm::fn::button_show_default(kvp::HWND button, bool on) { set_look(button, on); }

// Renews the brush and bitmap kept in two run-data slots, which own them: the previous pair is
// deleted before a new one is stored. Nothing changes for a control that is not transparent, or
// without run data or a context.
void kvvm::fn::ctl_transparent_brush(CTLDATA* r, kvp::HDC dc, std::uint32_t brushField, std::uint32_t bitmapField,
                                     kvp::HWND measured) {
  std::uintptr_t* fields = run(r);
  if (!transparent(r) || !fields || !dc) return;
  if (fields[bitmapField]) gdi::delete_object(reinterpret_cast<kvp::HGDIOBJ>(fields[bitmapField]));
  if (fields[brushField]) gdi::delete_object(reinterpret_cast<kvp::HGDIOBJ>(fields[brushField]));
  // Zeroed before the parent is asked to paint, so a message handled during that call cannot find
  // the deleted handles.
  fields[brushField] = fields[bitmapField] = 0;
  kvp::HBITMAP bitmap = background_bitmap(r->hwnd, dc, measured);
  fields[bitmapField] = reinterpret_cast<std::uintptr_t>(bitmap);
  fields[brushField] = reinterpret_cast<std::uintptr_t>(gdi::create_pattern_brush(bitmap));
}

extern "C" {

kvp::LRESULT FN_CheckBoxWnd(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  CTLDATA* r = FN_GetCtlData(w);
  const auto& ev = evt_seams();
  const bool radio = r && r->classId == FN_CLASS_RADIOBUTTON;
  if (ctl_shape(w, m, wp, lp, 16, 17)) {
    // A radio button that has moved may now belong to another group, so the groups of the whole
    // parent are worked out again.
    if (radio && m == kvp::WM_MOVE) ev.radio_groups_update(usr::get_parent(w));
    return FN_CtlMsgToEvent(w, m, wp, lp);
  }
  switch (m) {
    // Cases that end in break go straight to the event path, without the common handling.
    case kvp::WM_ENABLE:
    case kvp::BM_SETSTATE: break;
    case kvp::BM_SETCHECK: FN_CtlSyncCheck(w, radio ? 27 : 28, static_cast<std::int32_t>(wp)); break;
    case kvp::WM_ERASEBKGND:
      // Radio buttons keep the brush and bitmap in slots 4 and 5, check boxes in 0 and 1. The pair
      // is renewed at each erase, and the event path still follows.
      kvvm::fn::ctl_transparent_brush(r, reinterpret_cast<kvp::HDC>(wp), radio ? 4 : 0, radio ? 5 : 1);
      break;
    case kvp::WM_LBUTTONDOWN:
    case kvp::WM_LBUTTONUP:
      // The pressed state is set before the message moves on, so painting done while it is handled
      // already sees it.
      if (r && r->drawService) ev.draw_pressed(r->drawService, m == kvp::WM_LBUTTONDOWN);
      return common_first(FN_CtlMsgToEvent, w, m, wp, lp);
    case kvp::WM_MOUSEMOVE:
      hover_start(r, w);
      return common_first(FN_CtlMsgToEvent, w, m, wp, lp);
    case kvp::WM_MOUSELEAVE:
      if (r && r->drawService) {
        ev.draw_hover(r->drawService, 0);
        usr::invalidate_rect(w, nullptr, true);
      }
      return common_first(FN_CtlMsgToEvent, w, m, wp, lp);
    case kvp::WM_THEMECHANGED:
      theme_change(r, radio ? kvvm::fn::FN_DRAW_RADIO : kvvm::fn::FN_DRAW_CHECKBOX, m, wp, lp);
      break;
    default: return common_first(FN_CtlMsgToEvent, w, m, wp, lp);
  }
  return FN_CtlMsgToEvent(w, m, wp, lp);
}

// Differs from the check box procedure only when a button with an object gains the focus;
// everything else is passed on to FN_CheckBoxWnd.
kvp::LRESULT FN_RadioButtonWnd(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  CTLDATA* r = FN_GetCtlData(w);
  if (m == kvp::WM_SETFOCUS && r && r->object) {
    FN_CtlNotifyCommand(w, 16);
    auto* s = static_cast<ob_this*>(r->task);
    const bool unchecked = usr::send_message(w, kvp::BM_GETCHECK, 0, 0) == kvp::BST_UNCHECKED;
    if (unchecked && ob_get_int_field(s, r->object, 28) == 0) {
      // A radio button that is not automatic is not checked by the focus.
      usr::send_message(w, kvp::BM_SETCHECK, 1, 0);
      const kvp::LRESULT result = FN_CtlMsgToEvent(w, m, wp, lp);
      // Undoes the temporary check once the focus message is through. The button counts as checked
      // just while that message is handled, and the result returned is the one from that call.
      usr::send_message(w, kvp::BM_SETCHECK, 0, 0);
      return result;
    }
    return FN_CtlMsgToEvent(w, m, wp, lp);
  }
  return FN_CheckBoxWnd(w, m, wp, lp);
}

kvp::LRESULT FN_CommandButtonWnd(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  CTLDATA* r = FN_GetCtlData(w);
  const auto& ev = evt_seams();
  const bool picture = r && r->classId == FN_CLASS_PICTUREBUTTON;
  std::uintptr_t* fields = run(r);
  // True implies a record, so the flat branches use r directly. A picture button also needs its
  // run data, because its hover flag lives there.
  const bool isFlat = flat(r) && (!picture || fields);
  switch (m) {
    case kvp::WM_SETFOCUS:
      default_set_focus(w);
      FN_CtlNotifyCommand(w, 16);
      return FN_CtlMsgToEvent(w, m, wp, lp);
    case kvp::WM_KILLFOCUS:
      default_kill_focus(w, reinterpret_cast<kvp::HWND>(wp));
      FN_CtlNotifyCommand(w, 17);
      return FN_CtlMsgToEvent(w, m, wp, lp);
    case kvp::WM_LBUTTONDBLCLK:
      if (r && (r->style & 0xF) == kvp::BS_OWNERDRAW) {
        // The state is set and cleared again so that an owner-drawn button shows a press for the
        // second click as well.
        usr::send_message(w, kvp::BM_SETSTATE, 1, 0);
        usr::send_message(w, kvp::BM_SETSTATE, 0, 0);
      }
      return FN_CtlMsgToEvent(w, m, wp, lp);
    case kvp::WM_QUERYNEWPALETTE:
    case kvp::WM_PALETTECHANGED:
      if (!picture || (r->style & 0xF) != kvp::BS_OWNERDRAW) return FN_CtlMsgToEvent(w, m, wp, lp);
      // wp names the window that caused the palette change. Realizing again in answer to its own
      // change could go round without end.
      if (m == kvp::WM_PALETTECHANGED && reinterpret_cast<kvp::HWND>(wp) == w) return FN_CtlMsgToEvent(w, m, wp, lp);
      return realize(r, w, m);
    case kvp::WM_TIMER:
      if (picture && wp == kAnimationTimer) {
        ev.picture_animate(r);
        return 0;
      }
      return FN_CtlMsgToEvent(w, m, wp, lp);
    case kvp::WM_THEMECHANGED:
      if (isFlat) theme_change(r, kvvm::fn::FN_DRAW_PICBUTTON, m, wp, lp);
      return FN_CtlMsgToEvent(w, m, wp, lp);
    case kvp::WM_MOUSEMOVE:
      if (isFlat) {
        bool changed = false;
        if (r->drawService && !ev.draw_is_hovering(r->drawService)) {
          ev.draw_hover(r->drawService, 1);
          usr::invalidate_rect(w, nullptr, false);
          // Without a drawing service the hover flag is a run-data slot: 3 for picture buttons, 0
          // for command buttons.
          changed = true;
        } else if (!r->drawService && fields && !fields[picture ? 3 : 0]) {
          const auto* pc = static_cast<const FN_PICBUTTON_CREATE*>(r->createData);
          // Command buttons were found flat already; a picture button reacts to hovering only if
          // its creation data asks for the flat style.
          if (!picture || (pc && pc->flatStyle)) {
            fields[picture ? 3 : 0] = 1;
            usr::invalidate_rect(w, nullptr, true);
            changed = true;
          }
        }
        // Only a move that started a hover requests the leave message; moves during the hover
        // change nothing.
        if (changed) track_leave(w);
      }
      return common_first(FN_CtlMsgToEvent, w, m, wp, lp);
    case kvp::WM_MOUSELEAVE:
      if (!isFlat) return FN_CtlMsgToEvent(w, m, wp, lp);
      if (r->drawService) {
        ev.draw_hover(r->drawService, 0);
      } else if (fields) {
        fields[picture ? 3 : 0] = 0;
      }
      usr::invalidate_rect(w, nullptr, true);
      return 0;
    default: break;
  }
  return shaped(FN_CtlMsgToEvent, w, m, wp, lp, 16, 17);
}

kvp::LRESULT FN_StaticTextWnd(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  CTLDATA* r = FN_GetCtlData(w);
  kvp::LRESULT out = 0;
  if (static_common(r, w, m, wp, lp, &out)) return out;
  switch (m) {
    case kvp::WM_ENABLE: {
      const auto* c = r ? static_cast<const FN_STATIC_CREATE*>(r->createData) : nullptr;
      // wp is nonzero when the window is being enabled, so the extra repaint removes the disabled
      // look; disabling does not request one here.
      if (c && c->disabledLook && wp) usr::invalidate_rect(w, nullptr, true);
      return FN_CtlMsgToEvent(w, m, wp, lp);
    }
    case kvp::WM_SETTEXT:
      FN_CtlSyncText(w, reinterpret_cast<const char16_t*>(lp), 26);
      usr::invalidate_rect(w, nullptr, true);
      return FN_CtlMsgToEvent(w, m, wp, lp);
    case kvp::WM_GETTEXT:
      if (r && r->text) {
        // Without this test a wp of 0 would make wp - 1 below wrap round to a huge count.
        if (wp == 0 || !lp) return 0;
        const std::u16string_view text(r->text);
        // wp counts the terminator too. For "Hello" and wp = 4, n is min(5, 3) = 3: "Hel" is
        // copied, the null goes to index 3, and 3 is returned.
        const std::size_t n = std::min<std::size_t>(text.size(), wp - 1);
        auto* out16 = reinterpret_cast<char16_t*>(lp);
        text.copy(out16, n);
        out16[n] = 0;
        return static_cast<kvp::LRESULT>(n);
      }
      return FN_CtlMsgToEvent(w, m, wp, lp);
    case kvp::WM_GETTEXTLENGTH:
      if (r && r->text) return static_cast<kvp::LRESULT>(std::u16string_view(r->text).size());
      return FN_CtlMsgToEvent(w, m, wp, lp);
    case kvp::WM_ERASEBKGND: {
      const auto dc = reinterpret_cast<kvp::HDC>(wp);
      // A transparent control copies its parent's background, any other tries the layer's erase;
      // when the chosen one paints nothing, the event path gets the message.
      if (transparent(r) ? erase_copy(r, w, dc) : erase_by_layer(r, dc)) return 1;
      return FN_CtlMsgToEvent(w, m, wp, lp);
    }
    case kvp::WM_NCPAINT: {
      // The event path comes first, so that what FN_StaticTextNCPaint draws lands on top of it.
      const kvp::LRESULT result = FN_CtlMsgToEvent(w, m, wp, lp);
      if (r) FN_StaticTextNCPaint(r);
      return result;
    }
    case kvp::WM_TIMER:
      link_stop(r, w, wp);
      return FN_CtlMsgToEvent(w, m, wp, lp);
    default: break;
  }
  return common_first(FN_CtlMsgToEvent, w, m, wp, lp);
}

kvp::LRESULT FN_PictureWnd(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  CTLDATA* r = FN_GetCtlData(w);
  kvp::LRESULT out = 0;
  if (static_common(r, w, m, wp, lp, &out)) return out;
  switch (m) {
    case kvp::WM_TIMER:
      // The animation's ticks end here; any other timer may be the hyperlink's, which link_stop
      // recognises by its stored id.
      if (wp == kAnimationTimer) {
        evt_seams().picture_animate(r);
        return 0;
      }
      link_stop(r, w, wp);
      return FN_CtlMsgToEvent(w, m, wp, lp);
    case kvp::WM_QUERYNEWPALETTE:
    case kvp::WM_PALETTECHANGED:
      if (m == kvp::WM_PALETTECHANGED && reinterpret_cast<kvp::HWND>(wp) == w) return FN_CtlMsgToEvent(w, m, wp, lp);
      return r ? realize(r, w, m) : 0;
    default: break;
  }
  return common_first(FN_CtlMsgToEvent, w, m, wp, lp);
}

kvp::LRESULT FN_GraphWnd(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  CTLDATA* r = FN_GetCtlData(w);
  if (m == kvp::WM_ERASEBKGND) return 0;
  if (m == FN_WM_REPAINT && transparent(r)) {
    evt_seams().graph_back_color(r, 0);
    evt_seams().graph_back_color(r, r->backColor);
    return FN_CtlMsgToEvent(w, m, wp, lp);
  }
  return shaped(FN_CtlMsgToEvent, w, m, wp, lp, 16, 17);
}

kvp::LRESULT FN_GroupBoxWnd(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  CTLDATA* r = FN_GetCtlData(w);
  const kvp::WNDPROC native = FN_CtlNativeProc(FN_CLASS_GROUPBOX);
  // Sends a message along the event path with the group box's native procedure at its end; wp and
  // lp are those of the message being handled.
  auto path = [&](std::uint32_t msg) { return kvvm::fn::ctl_road(native, kvvm::fn::FN_SENT_NONE, w, msg, wp, lp); };
  switch (m) {
    case kvp::WM_MOVE:
    case kvp::WM_SIZE:
      ctl_shape(w, m, wp, lp, 0, 0);
      // Moving or resizing the box can change which radio buttons lie inside it, so the parent's
      // groups are worked out again.
      evt_seams().radio_groups_update(usr::get_parent(w));
      return path(m);
    case kvp::WM_SETFOCUS:
      evt_seams().group_box_focus_radio(w);
      return path(m);
    // Answered here with a repaint alone: neither the native procedure nor the event path sees the
    // message.
    case kvp::WM_ENABLE: usr::invalidate_rect(w, nullptr, true); return 1;
    case kvp::WM_ERASEBKGND: {
      const auto dc = reinterpret_cast<kvp::HDC>(wp);
      if (transparent(r) ? erase_copy(r, w, dc) : erase_by_layer(r, dc)) return 1;
      return path(m);
    }
    case kvp::WM_SHOWWINDOW:
    case kvp::WM_GETOBJECT: ctl_shape(w, m, wp, lp, 0, 0); return path(m);
    case kvp::WM_NCHITTEST: {
      const kvp::LRESULT hit = FN_CtlProcessMessage(native, w, m, wp, lp, FN_EVT_nchittest);
      // A transparent hit would pass the mouse on to the window beneath; reporting the client area
      // keeps the mouse messages with the group box.
      return hit == kvp::HTTRANSPARENT ? kvp::HTCLIENT : hit;
    }
    default: break;
  }
  if (FN_CtlCommonProc(w, m, wp, lp)) return 0;
  return path(m);
}

// Scroll bars and track bars hand shaped the codes 19 and 20, where most controls here use 16 and
// 17.
kvp::LRESULT FN_HScrollBarWnd(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  return shaped(FN_ScrollBarDefProc, w, m, wp, lp, 19, 20);
}
kvp::LRESULT FN_VScrollBarWnd(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  return shaped(FN_ScrollBarDefProc, w, m, wp, lp, 19, 20);
}
kvp::LRESULT FN_HTrackBarWnd(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  return shaped(FN_TrackBarDefProc, w, m, wp, lp, 19, 20);
}
kvp::LRESULT FN_VTrackBarWnd(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  return shaped(FN_TrackBarDefProc, w, m, wp, lp, 19, 20);
}
kvp::LRESULT FN_ProgressBarWnd(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  return shaped(FN_ProgressBarDefProc, w, m, wp, lp, 0, 0);
}
kvp::LRESULT FN_MonthCalendarWnd(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  return calendar(FN_MonthCalendarDefProc, w, m, wp, lp);
}
kvp::LRESULT FN_DatePickerWnd(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  return calendar(FN_DatePickerDefProc, w, m, wp, lp);
}

kvp::LRESULT FN_AnimationWnd(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  switch (m) {
    case kvp::WM_SETFOCUS: FN_WndSetLastFocus(w); break;
    case kvp::WM_COMMAND:
      // The high word of wp is the notification code: 0x00010005 gives 1 and sends 680, 0x00020005
      // gives 2 and sends 681. The message then continues as usual in both cases.
      if (((wp >> 16) & 0xFFFF) == 1) FN_CtlNotifyCommand(w, 680);
      if (((wp >> 16) & 0xFFFF) == 2) FN_CtlNotifyCommand(w, 681);
      return common_first(FN_AnimationDefProc, w, m, wp, lp);
    case kvp::WM_CTLCOLORMSGBOX:
    case kvp::WM_CTLCOLOREDIT:
    case kvp::WM_CTLCOLORLISTBOX:
    case kvp::WM_CTLCOLORBTN:
    case kvp::WM_CTLCOLORDLG:
    case kvp::WM_CTLCOLORSCROLLBAR:
    case kvp::WM_CTLCOLORSTATIC:
      // lp is the control asking for its colours, and its parent is the window consulted. Without
      // a brush, the default procedure decides.
      if (kvp::HBRUSH b = FN_CtlColorMessage(nullptr, usr::get_parent(reinterpret_cast<kvp::HWND>(lp)),
                                             reinterpret_cast<kvp::HDC>(wp), m))
        return reinterpret_cast<kvp::LRESULT>(b);
      return FN_AnimationDefProc(w, m, wp, lp);
    default: break;
  }
  return shaped(FN_AnimationDefProc, w, m, wp, lp, 16, 17);
}

kvp::LRESULT FN_InkEditWnd(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  return ink(FN_InkEditDefProc, true, w, m, wp, lp);
}
kvp::LRESULT FN_InkPictureWnd(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  return ink(FN_InkPictureDefProc, false, w, m, wp, lp);
}

}  // extern "C"
