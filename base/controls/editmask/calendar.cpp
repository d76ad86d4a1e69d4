// The drop-down calendar of date and date-time masks: a button window at
// the right of the edit and a hidden host window that parents the system's
// date-time picker, whose month calendar shows and picks the date.
#include <algorithm>

#include "base/controls/editmask/masks.h"
#include "base/controls/editmask/spin.h"
#include "base/render/drawservice.h"
#include "platform/gdi/syscolor.h"
#include "platform/user/controls/controls.h"
#include "platform/user/input.h"
#include "platform/user/paint.h"

namespace kvshared::editmask {

namespace usr = kvp::usr;
namespace gdi = kvp::gdi;

std::int32_t button_width();
void paint_button_half(kvp::HDC dc, const gdi::Rect& r, bool pressed, std::int32_t direction);

constexpr std::uint16_t EMN_CALENDARCLOSEUP = 0x905;
constexpr const char16_t* kBuddyProperty = u"BuddyThis";

namespace {

constexpr std::uint32_t MCSC_TEXT = 1, MCSC_TITLEBK = 2, MCSC_TITLETEXT = 3, MCSC_MONTHBK = 4, MCSC_TRAILINGTEXT = 5;
constexpr std::uint32_t DTS_RIGHTALIGN = 0x20;

// The window property is the only link from a window back to its DropCalendar. Once it is removed
// this gives null, and both window procedures then fall back to the default handling.
DropCalendar* buddy_of(kvp::HWND w) { return static_cast<DropCalendar*>(usr::get_prop(w, kBuddyProperty)); }
bool date_type(EMC* c) { return c && (c->maskType == EMC_TYPE_DATE || c->maskType == EMC_TYPE_DATETIME); }

// Replaces the procedure of the static button window. Mouse, paint and theme messages go on to the
// DropCalendar found through the property.
kvp::LRESULT button_proc(kvp::HWND w, std::uint32_t msg, kvp::WPARAM wp, kvp::LPARAM lp) {
  DropCalendar* d = buddy_of(w);
  if (!d) return usr::def_window_proc(w, msg, wp, lp);
  switch (msg) {
    case kvp::WM_LBUTTONDOWN:
      d->open();
      return 0;
    case kvp::WM_PAINT: {
      usr::PaintStruct ps{};
      kvp::HDC dc = usr::begin_paint(w, &ps);
      if (dc) d->Paint(dc, nullptr, 1);
      // Called even when no device context came back, so that the update region is validated and
      // WM_PAINT does not come again for it.
      usr::end_paint(w, &ps);
      return 0;
    }
    case kvp::WM_MOUSEMOVE:
    case kvp::WM_MOUSELEAVE:
      d->mouse(msg, lp);
      return 0;
    case KV_WM_THEMECHANGED:
      d->theme_changed(msg, wp, lp);
      return 0;
    case kvp::WM_SETREDRAW:
      if (wp) usr::show_window(w, kvp::SW_HIDE);
      return 0;
    case kvp::WM_DESTROY:
      // Destroy puts the old procedure back and removes the property while the window handle is
      // still valid, and takes the picker and host down too.
      d->Destroy();
      return usr::def_window_proc(w, msg, wp, lp);
    default:
      return usr::def_window_proc(w, msg, wp, lp);
  }
}

// The date-time picker sends its notifications to its parent, which is the host window, so the
// host needs a procedure of its own to hand them to host_notify.
kvp::LRESULT host_proc(kvp::HWND w, std::uint32_t msg, kvp::WPARAM wp, kvp::LPARAM lp) {
  DropCalendar* d = buddy_of(w);
  if (!d) return usr::def_window_proc(w, msg, wp, lp);
  switch (msg) {
    case kvp::WM_NOTIFY:
      return d->host_notify(reinterpret_cast<const kvp::NmHdr*>(lp), lp);
    case kvp::WM_DESTROY:
      // Unhooks the host when it is destroyed from outside, for example along with the edit.
      // Destroy unhooks it beforehand and so does not come through here.
      if (d->hostProc) usr::set_window_long_ptr(w, kvp::GWLP_WNDPROC, reinterpret_cast<std::intptr_t>(d->hostProc));
      usr::remove_prop(w, kBuddyProperty);
      return usr::def_window_proc(w, msg, wp, lp);
    default:
      return usr::def_window_proc(w, msg, wp, lp);
  }
}

kvp::SYSTEMTIME system_time_of(const SHTime& t) {
  kvp::SYSTEMTIME s{};
  shdtBuildSystemTimeFromSHTime(&s, &t);
  return s;
}

}  // namespace

DropCalendar::DropCalendar(EMC* c) : c_(c), frame_(kvp::rgb(128, 128, 128)) {}

// Unhooks a button window that is still alive, because button_proc would otherwise follow the
// property to a deleted object.
DropCalendar::~DropCalendar() {
  if (button_ && usr::is_window(button_)) {
    if (buttonProc) usr::set_window_long_ptr(button_, kvp::GWLP_WNDPROC, reinterpret_cast<std::intptr_t>(buttonProc));
    usr::remove_prop(button_, kBuddyProperty);
  }
  delete themed_;
}

// Gives 0 when there is no control, when a button exists already, when the parent is not a window
// or when the button can't be made, and 1 otherwise. All windows start with size zero; position
// gives them their place.
std::int32_t DropCalendar::Create(kvp::HWND parent, std::uint32_t style, std::uint32_t exStyle, void* param) {
  if (!c_ || button_ || !usr::is_window(parent)) return 0;
  button_ = usr::create_window(exStyle, u"static", u"", style, 0, 0, 0, 0, parent, nullptr, nullptr, param);
  if (!button_) return 0;
  // The property is set before the procedure is swapped, so the first message that reaches
  // button_proc already finds its object.
  usr::set_prop(button_, kBuddyProperty, this);
  buttonProc = reinterpret_cast<kvp::WNDPROC>(
      usr::set_window_long_ptr(button_, kvp::GWLP_WNDPROC, reinterpret_cast<std::intptr_t>(&button_proc)));
  // The style has no WS_VISIBLE, so the host stays hidden and merely serves as parent and anchor
  // for the picker.
  host_ = usr::create_window(0, u"static", u"", kvp::WS_CHILD, 0, 0, 0, 0, parent, nullptr, nullptr, nullptr);
  if (host_) {
    usr::set_prop(host_, kBuddyProperty, this);
    hostProc = reinterpret_cast<kvp::WNDPROC>(
        usr::set_window_long_ptr(host_, kvp::GWLP_WNDPROC, reinterpret_cast<std::intptr_t>(&host_proc)));
    cancelled_ = 0;
  }
  themed_ = new CCTRL_DrawService_DropdownArrow(button_);
  // From here on a null themed_ means plain drawing: Paint and mouse test the pointer instead of
  // asking about themes again.
  if (KVXPThemeHelp::IsXpThemeSupported() != 1) {
    delete themed_;
    themed_ = nullptr;
  }
  return 1;
}

// Unhooks the button but leaves its window to the caller, as this also runs inside the button's
// own WM_DESTROY. The picker goes before the host, its parent. The cleared handles and pointers
// let a second call pass without repeating the work.
void DropCalendar::Destroy() {
  if (button_ && usr::is_window(button_)) {
    if (buttonProc) usr::set_window_long_ptr(button_, kvp::GWLP_WNDPROC, reinterpret_cast<std::intptr_t>(buttonProc));
    usr::remove_prop(button_, kBuddyProperty);
  }
  buttonProc = nullptr;
  if (picker_ && usr::is_window(picker_)) usr::destroy_window(picker_);
  picker_ = nullptr;
  if (host_ && usr::is_window(host_)) {
    // With the old procedure and no property in place, destroying the host does not come back into
    // host_proc.
    if (hostProc) usr::set_window_long_ptr(host_, kvp::GWLP_WNDPROC, reinterpret_cast<std::intptr_t>(hostProc));
    usr::remove_prop(host_, kBuddyProperty);
    usr::destroy_window(host_);
  }
  host_ = nullptr;
  delete themed_;
  themed_ = nullptr;
}

// The button takes the given rectangle. The host becomes a strip of height 0 along the bottom of
// the edit's client area, as wide as the edit, so the calendar drops from just below the text.
void DropCalendar::position(const gdi::Rect& r) {
  if (button_) usr::move_window(button_, r.left, r.top, r.right - r.left, r.bottom - r.top, true);
  if (host_ && c_->edit) {
    gdi::Rect cr{};
    usr::get_client_rect(c_->edit, &cr);
    usr::move_window(host_, cr.left, cr.bottom, cr.right - cr.left, 0, false);
  }
}

// Builds a new picker for each drop and returns 1 once its calendar is asked to open. The date to
// show is not set here but in host_notify, when the picker reports the drop-down.
std::int32_t DropCalendar::open() {
  if (!c_ || !button_) return 0;
  if (c_->edit) usr::set_focus(c_->edit);
  if (picker_ && usr::is_window(picker_)) usr::destroy_window(picker_);
  gdi::Rect hr{};
  if (host_) usr::get_client_rect(host_, &hr);
  const std::uint32_t style = kvp::WS_CHILD | (c_->dropAlign ? DTS_RIGHTALIGN : 0);
  picker_ = usr::create_window(0, u"SysDateTimePick32", u"", style, 0, 0, hr.right, hr.bottom, host_, nullptr, nullptr,
                               nullptr);
  if (!picker_) return 0;
  // Pairs each entry of calendarColors with its part of the calendar. The order of the table
  // matters: calendarColors[1] is the title text and calendarColors[4] the title background.
  const std::uint32_t which[5] = {MCSC_TEXT, MCSC_TITLETEXT, MCSC_TRAILINGTEXT, MCSC_MONTHBK, MCSC_TITLEBK};
  for (int i = 0; i < 5; ++i) usr::send_message(picker_, kvp::DTM_SETMCCOLOR, which[i], c_->calendarColors[i]);
  // Both flags are set before the key is sent, since the picker's notifications can arrive within
  // that call. Clearing changed_ makes a close-up without a pick leave the mask alone.
  dropped_ = 1;
  changed_ = 0;
  // F4 is the key with which the picker opens its calendar. A nonzero result is taken as a
  // failure, and dropped_ is cleared so that the button is not painted as pressed.
  if (usr::send_message(picker_, kvp::WM_KEYDOWN, kvp::VK_F4, 0x40000001) != 0) {
    dropped_ = 0;
    usr::invalidate_rect(button_, nullptr, true);
    return 0;
  }
  usr::invalidate_rect(button_, nullptr, true);
  return 1;
}

// Follows one drop through three notifications: the drop-down loads the mask's value into saved_,
// each date change updates saved_ only, and the close-up writes it to the mask. The mask therefore
// keeps its old value while the calendar is open.
kvp::LRESULT DropCalendar::host_notify(const kvp::NmHdr* h, kvp::LPARAM lp) {
  if (!h || !c_) return 0;
  MaskBase* m = c_->mask;
  if (h->code == kvp::DTN_DROPDOWN) {
    const auto month = reinterpret_cast<kvp::HWND>(usr::send_message(picker_, kvp::DTM_GETMONTHCAL, 0, 0));
    if (month) usr::set_focus(month);
    if (picker_ && m) {
      const auto* v = static_cast<const SHTime*>(m->GetValue(c_));
      if (v && v->year != SHTIME_NO_DATE) {
        saved_ = *v;
        noValue_ = 0;
        kvp::SYSTEMTIME st = system_time_of(*v);
        if (month) usr::send_message(month, kvp::MCM_SETCURSEL, 0, reinterpret_cast<kvp::LPARAM>(&st));
      } else {
        noValue_ = 1;
      }
    }
    return 0;
  }
  if (h->code == kvp::DTN_DATETIMECHANGE) {
    const auto* change = reinterpret_cast<const kvp::NmDateTimeChange*>(lp);
    if (c_->displayOnly || change->dwFlags != kvp::GDT_VALID) return 0;
    // A change that arrives while Escape is held marks the drop as cancelled, and the close-up
    // then writes nothing. The next change notification sets the flag anew.
    cancelled_ = (usr::get_key_state(kvp::VK_ESCAPE) & 0x8000) != 0 ? 1 : 0;
    if (cancelled_) return 0;
    // SHTime counts years from 1900 and months from 0, while SYSTEMTIME uses the full year and
    // months from 1: 15 March 2024 becomes year 124, month 2, day 15.
    const auto year = static_cast<std::int16_t>(change->st.wYear - 1900);
    const auto month = static_cast<std::uint8_t>(change->st.wMonth - 1);
    const auto day = static_cast<std::uint8_t>(change->st.wDay);
    if (!noValue_) {
      // A notification that repeats the date already held returns before changed_ is set, so
      // choosing the current date again writes nothing.
      if (saved_.year == year && saved_.month == month && saved_.day == day) return 0;
      saved_.year = year, saved_.month = month, saved_.day = day;
    } else {
      saved_ = SHTime{};
      saved_.year = year, saved_.month = month, saved_.day = day;
    }
    changed_ = 1;
    return 0;
  }
  if (h->code == kvp::DTN_CLOSEUP) {
    if (m && changed_ && !cancelled_) {
      const auto* v = static_cast<const SHTime*>(m->GetValue(c_));
      // The calendar picks only a date, so the time is read from the mask once more and carried
      // over, to its microseconds.
      if (v && v->hour != SHTIME_NO_TIME && !noValue_) {
        saved_.hour = v->hour, saved_.minute = v->minute, saved_.second = v->second;
        saved_.microseconds = v->microseconds;
      }
      // The value is stored and marked as modified before the parent hears of it, so a handler
      // that reads the control gets the new date. The command carries the code in the high word
      // and the control's id in the low one: id 7 gives 0x09050007.
      m->SetData(c_, &saved_);
      mark_modified(c_);
      const kvp::WPARAM cmd =
          (static_cast<kvp::WPARAM>(EMN_CALENDARCLOSEUP) << 16) | (static_cast<kvp::WPARAM>(c_->id) & 0xFFFF);
      if (c_->parent) usr::send_message(c_->parent, kvp::WM_COMMAND, cmd, reinterpret_cast<kvp::LPARAM>(c_->edit));
      if (c_->edit) usr::set_focus(c_->edit);
      notify(c_, kvp::EN_CHANGE);
    }
    // Runs for each close-up, also a cancelled or unchanged one, so the button does not stay
    // pressed and the focus returns to the edit.
    dropped_ = 0;
    if (button_) usr::invalidate_rect(button_, nullptr, true);
    if (c_->edit) usr::set_focus(c_->edit);
    return 0;
  }
  return 0;
}

void DropCalendar::Paint(kvp::HDC dc, const gdi::Rect* rect, std::int32_t pressed) {
  gdi::Rect r{};
  if (rect) {
    r = *rect;
  } else if (button_) {
    usr::get_client_rect(button_, &r);
  }
  if (themed_) {
    themed_->SetButtonRect(r);
    const bool disabled = c_->edit && !usr::is_window_enabled(c_->edit);
    // The first match wins: a disabled edit gives 4 even while dropped, an open calendar gives 3
    // even under the mouse, then hovering gives 2 and the rest 1.
    const int state = disabled ? 4 : dropped_ ? 3 : themed_->IsMouseHovering() ? 2 : 1;
    themed_->DrawArrowButton(dc, state, themed_->GetButtonRect());
    return;
  }
  if (background_) {
    kvp::HBRUSH b = gdi::create_solid_brush(background_);
    // Fills two pixels beyond the left edge of the button as well; a background_ of 0 skips the
    // fill.
    const gdi::Rect wide{r.left - 2, r.top, r.right, r.bottom};
    gdi::fill_rect(dc, &wide, b);
    gdi::delete_object(b);
  }
  paint_button_half(dc, r, dropped_ && pressed, 0);
}

// Repaints only when the hover state changes, not on each move. The leave request is made again
// with each move because the system drops it once it has sent WM_MOUSELEAVE.
void DropCalendar::mouse(std::uint32_t msg, kvp::LPARAM) {
  if (!themed_) return;
  if (msg == kvp::WM_MOUSELEAVE) {
    themed_->SetMouseHover(0);
    usr::invalidate_rect(button_, nullptr, false);
    return;
  }
  if (!themed_->IsMouseHovering()) {
    themed_->SetMouseHover(1);
    usr::invalidate_rect(button_, nullptr, false);
  }
  usr::TrackMouseEvent t{sizeof(usr::TrackMouseEvent), kvp::TME_LEAVE, button_, 0};
  usr::track_mouse_event(&t);
}

void DropCalendar::theme_changed(std::uint32_t msg, kvp::WPARAM wp, kvp::LPARAM lp) {
  // The helper is made even when themes were off so far, so that it can take in the message; it is
  // kept only if themes are supported now.
  if (!themed_) themed_ = new CCTRL_DrawService_DropdownArrow(button_);
  themed_->PreMessageProcess(msg, wp, lp);
  if (KVXPThemeHelp::IsXpThemeSupported() != 1) {
    delete themed_;
    themed_ = nullptr;
  }
}

// Gives null for a null control, a missing mask or a mask type without a date, which lets the
// functions below call it without checks of their own.
DropCalendar* calendar_of(EMC* c) {
  return c && c->mask && date_type(c) ? static_cast<DropCalendar*>(c->mask->calendar) : nullptr;
}

// Does nothing if the mask has a calendar already. The object hangs on the mask and is freed by
// destroy_calendar.
void create_calendar(EMC* c) {
  if (!c || !c->mask || !date_type(c) || c->mask->calendar) return;
  auto* d = new DropCalendar(c);
  c->mask->calendar = d;
  if (c->edit) {
    d->Create(c->edit, kvp::WS_CHILD | kvp::WS_VISIBLE, 0, nullptr);
    place_calendar(c);
  }
}

void destroy_calendar(EMC* c) {
  DropCalendar* d = calendar_of(c);
  if (!d) return;
  // The handle is read while the object lives. Destroy then unhooks the button, so destroying the
  // window does not reach button_proc, and the object is deleted last.
  const kvp::HWND b = d->button();
  d->Destroy();
  if (b && usr::is_window(b)) usr::destroy_window(b);
  c->mask->calendar = nullptr;
  delete d;
}

void place_calendar(EMC* c) {
  DropCalendar* d = calendar_of(c);
  if (!d || !c->edit) return;
  gdi::Rect cr{};
  usr::get_client_rect(c->edit, &cr);
  // The button covers the rightmost button_width() pixels: with a client width of 200 and a button
  // of 16 it spans 184 to 200.
  cr.left = cr.right - button_width();
  d->position(cr);
}

// Opens the calendar from the keyboard and selects the mask's date in it, or a default date when
// the mask has none.
void calendar_key(EMC* c) {
  DropCalendar* d = calendar_of(c);
  if (!d) return;
  const auto* v = c->mask ? static_cast<const SHTime*>(c->mask->GetValue(c)) : nullptr;
  SHTime shown{};
  if (v && v->year != SHTIME_NO_DATE) {
    shown = *v;
  } else {
    d->set_no_value(1);
  }
  if (!d->open()) return;
  SHTime date{};
  // A mask can hold day 0 for a cleared field, but SYSTEMTIME has no such day, so the day is
  // raised to 1.
  date.year = shown.year, date.month = shown.month, date.day = std::max<std::uint8_t>(shown.day, 1);
  kvp::SYSTEMTIME st = system_time_of(date);
  // The month calendar exists only while the picker is dropped, so it can be asked for only after
  // open has succeeded.
  const auto month = reinterpret_cast<kvp::HWND>(usr::send_message(d->picker(), kvp::DTM_GETMONTHCAL, 0, 0));
  if (month) usr::send_message(month, kvp::MCM_SETCURSEL, 0, reinterpret_cast<kvp::LPARAM>(&st));
}

}  // namespace kvshared::editmask
