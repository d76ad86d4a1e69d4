// The common controls: progress bar, track bar, date-time picker, month
// calendar, tooltips (with their delays on the window manager's clock) and
// the animation control, which keeps its state only (a clip never opens).
// Also the registration of every control class.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/user/controls/control_util.h"
#include "platform/user/controls/internal.h"
#include "platform/user/timer.h"

namespace kvp::usr {

namespace {
// Read when a tip is about to be armed or shown, so setting it blocks later tips but leaves one
// already showing until it pops. It is atomic so that one thread may set it while another reads
// it.
std::atomic<bool> g_tooltipsHidden{false};
}

void set_tooltips_hidden(bool hidden) { g_tooltipsHidden = hidden; }
bool tooltips_hidden() { return g_tooltipsHidden; }

namespace ctl {

namespace {

// ---- Progress bar -------------------------------------------------------------------------
struct Progress {
  // The position is kept within lo..hi by setpos; a fresh bar runs from 0 to 100 and PBM_STEPIT
  // moves it by 10.
  std::int32_t lo = 0, hi = 100, pos = 0, step = 10;
};

LRESULT progress_proc(HWND w, std::uint32_t msg, WPARAM wp, LPARAM lp) {
  Progress* p = attach<Progress>(w, msg);
  if (!p) return def_window_proc(w, msg, wp, lp);
  // Clamps, stores, repaints and returns the position held before. The parameter has 64 bits so
  // that the sum made for PBM_DELTAPOS cannot overflow before it is clamped: at 95 of 0..100 a
  // delta of 20 gives 115, stored as 100, and 95 is returned. The std::max keeps the upper bound
  // from falling below the lower one, which std::clamp does not permit.
  auto setpos = [&](std::int64_t v) {
    std::int32_t old = p->pos;
    p->pos = static_cast<std::int32_t>(std::clamp<std::int64_t>(v, p->lo, std::max(p->lo, p->hi)));
    invalidate_rect(w, nullptr, true);
    return old;
  };
  switch (msg) {
    case WM_NCDESTROY: detach<Progress>(w); return def_window_proc(w, msg, wp, lp);
    case PBM_SETRANGE: {
      LRESULT old = make_lparam(p->lo, p->hi);
      // The low word is the new minimum and the high word the new maximum, so 0x00C80032 sets
      // 50..200.
      p->lo = loword(static_cast<std::uintptr_t>(lp));
      p->hi = hiword(static_cast<std::uintptr_t>(lp));
      // Setting the old position again pulls it into the new range and repaints: a bar at 80 whose
      // range becomes 0..50 ends up at 50.
      setpos(p->pos);
      return old;
    }
    case PBM_SETRANGE32: {
      LRESULT old = make_lparam(p->lo, p->hi);
      p->lo = static_cast<std::int32_t>(wp);
      p->hi = static_cast<std::int32_t>(lp);
      setpos(p->pos);
      return old;
    }
    case PBM_GETRANGE: return wp ? p->lo : p->hi;
    case PBM_SETPOS: return setpos(static_cast<std::int32_t>(wp));
    // The cast to a signed 32-bit value lets wParam carry a negative delta, which moves the bar
    // back.
    case PBM_DELTAPOS: return setpos(static_cast<std::int64_t>(p->pos) + static_cast<std::int32_t>(wp));
    case PBM_SETSTEP: {
      std::int32_t old = p->step;
      p->step = static_cast<std::int32_t>(wp);
      return old;
    }
    case PBM_STEPIT: {
      std::int32_t old = p->pos;
      std::int64_t next = static_cast<std::int64_t>(p->pos) + p->step;
      // With 0..100, position 95 and step 10 the sum is 105, which becomes 0 + 5 % 100 = 5. A sum
      // of exactly 100 is not above the maximum and stays, so the bar can be seen full. The
      // std::max(1, ...) prevents a division by zero when both ends of the range are equal.
      if (next > p->hi) next = p->lo + (next - p->hi) % std::max(1, p->hi - p->lo);  // wraps round
      p->pos = static_cast<std::int32_t>(next);
      invalidate_rect(w, nullptr, true);
      return old;
    }
    case PBM_GETPOS: return p->pos;
    default: return def_window_proc(w, msg, wp, lp);
  }
}

// ---- Track bar -----------------------------------------------------------------------------
struct Track {
  // page and line are the distances the Page and arrow keys move the thumb; pos is clamped again
  // whenever an end of the range changes.
  std::int32_t lo = 0, hi = 100, pos = 0, page = 20, line = 1;
  // Stored and handed back as given; neither the range nor the position limits these two.
  std::int32_t selStart = 0, selEnd = 0;  // the selection range (TBS_ENABLESELRANGE)
};

LRESULT trackbar_proc(HWND w, std::uint32_t msg, WPARAM wp, LPARAM lp) {
  Track* t = attach<Track>(w, msg);
  if (!t) return def_window_proc(w, msg, wp, lp);
  // Takes 64 bits so that pos plus or minus a line or page cannot overflow first, and uses
  // std::max so that a maximum below the minimum still gives std::clamp ordered bounds.
  auto clampPos = [&](std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, t->lo, std::max(t->lo, t->hi)));
  };
  // Carries out a key's move: the new position is stored before the parent is told, so a parent
  // that answers with TBM_GETPOS reads the new value. The repaint depends on a real change, but
  // both messages go out even when the thumb already stands at its limit.
  auto move = [&](std::int64_t v, std::uint32_t code) {
    std::int32_t n = clampPos(v);
    if (n != t->pos) {
      t->pos = n;
      invalidate_rect(w, nullptr, true);
    }
    std::uint32_t m = (style_of(w) & 0x2 /*TBS_VERT*/) ? WM_VSCROLL : WM_HSCROLL;
    send_message(get_parent(w), m, make_wparam(static_cast<std::uint16_t>(code), 0), reinterpret_cast<LPARAM>(w));
    // Each key press counts as a complete movement, so the end of tracking follows its scroll code
    // at once.
    send_message(get_parent(w), m, make_wparam(static_cast<std::uint16_t>(TB_ENDTRACK), 0), reinterpret_cast<LPARAM>(w));
  };
  switch (msg) {
    case WM_NCDESTROY: detach<Track>(w); return def_window_proc(w, msg, wp, lp);
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    case TBM_GETPOS: return t->pos;
    case TBM_SETSEL:
      // The halves are sign-extended, so a low word of 0xFFFB is stored as -5.
      t->selStart = static_cast<std::int16_t>(loword(static_cast<std::uintptr_t>(lp)));
      t->selEnd = static_cast<std::int16_t>(hiword(static_cast<std::uintptr_t>(lp)));
      if (wp) invalidate_rect(w, nullptr, true);
      return 0;
    case TBM_GETSELSTART: return t->selStart;
    case TBM_GETSELEND: return t->selEnd;
    case TBM_GETRANGEMIN: return t->lo;
    case TBM_GETRANGEMAX: return t->hi;
    case TBM_SETPOS:
      // A position set by the program is clamped but not reported to the parent; the scroll
      // messages come from move, which the keys use. A nonzero wParam asks for the repaint.
      t->pos = clampPos(static_cast<std::int32_t>(lp));
      if (wp) invalidate_rect(w, nullptr, true);
      return 0;
    case TBM_SETRANGE:
      t->lo = loword(static_cast<std::uintptr_t>(lp));
      t->hi = hiword(static_cast<std::uintptr_t>(lp));
      t->pos = clampPos(t->pos);
      return 0;
    // Raising the minimum above the thumb drags the thumb along: at 10, a new minimum of 20 puts
    // it at 20. Lowering the maximum works the same way from the other end.
    case TBM_SETRANGEMIN: t->lo = static_cast<std::int32_t>(lp); t->pos = clampPos(t->pos); return 0;
    case TBM_SETRANGEMAX: t->hi = static_cast<std::int32_t>(lp); t->pos = clampPos(t->pos); return 0;
    case TBM_SETPAGESIZE: { std::int32_t o = t->page; t->page = static_cast<std::int32_t>(lp); return o; }
    case TBM_GETPAGESIZE: return t->page;
    case TBM_SETLINESIZE: { std::int32_t o = t->line; t->line = static_cast<std::int32_t>(lp); return o; }
    case TBM_GETLINESIZE: return t->line;
    case WM_KEYDOWN:
      switch (static_cast<std::int32_t>(wp)) {
        // Left and up go towards the minimum, right and down towards the maximum, in vertical bars
        // too. With the default page of 20, Page Down at 50 gives 70, and at 90 it stops at 100.
        case VK_LEFT: case VK_UP: move(static_cast<std::int64_t>(t->pos) - t->line, TB_LINEUP); break;
        case VK_RIGHT: case VK_DOWN: move(static_cast<std::int64_t>(t->pos) + t->line, TB_LINEDOWN); break;
        case VK_PRIOR: move(static_cast<std::int64_t>(t->pos) - t->page, TB_PAGEUP); break;
        case VK_NEXT: move(static_cast<std::int64_t>(t->pos) + t->page, TB_PAGEDOWN); break;
        case VK_HOME: move(t->lo, TB_TOP); break;
        case VK_END: move(t->hi, TB_BOTTOM); break;
        default: break;
      }
      return 0;
    default: return def_window_proc(w, msg, wp, lp);
  }
}

// ---- Date-time picker and month calendar ---------------------------------------------------
struct DateTime {
  // This one state serves both window classes: in a picker it is the chosen date and time, in a
  // calendar the first selected day.
  SystemTime value{};
  bool none = false;
  SystemTime range[2]{};
  // Tells which of the two range entries is in force: GDTR_MIN for the first, GDTR_MAX for the
  // second. An entry without its flag means nothing.
  std::uint32_t rangeFlags = 0;
  std::u16string format;
  // dropped and picker link the two windows both ways: the picker's state holds the calendar's
  // handle, and the calendar's state holds the picker's. A calendar created on its own has a null
  // picker, which is how the code tells the two uses apart.
  HWND dropped = nullptr;  // a picker's open month calendar
  SystemTime original{};   // the picker's value when it opened
  HWND picker = nullptr;   // a dropped calendar's picker
  // A month calendar: the selection runs from value to selEnd.
  SystemTime selEnd{};
  SystemTime today{};
  std::int32_t firstDay = 6;  // 0 Monday ... 6 Sunday
  // Counted in days with both ends included, and applied by MCM_SETSELRANGE.
  std::int32_t maxSel = 7;
  // Kept for the program to set and read back; painting and paging do not consult it.
  std::int32_t monthDelta = 0;
  std::int32_t shownYear = 0, shownMonth = 0;  // the first month shown in full
  // One 32-bit mask a month, where bit 0 is day 1. Because the list begins a month early, the
  // first month shown uses entry 1, the next entry 2. An empty list means no bold days.
  std::vector<std::uint32_t> dayStates;         // from the month before the first shown on
  // Indexed by the MCSC_ constants. A COLORREF has blue in its high byte and red in its low byte,
  // so 0x800000 is a dark blue. A picker keeps these for the calendar it will drop down.
  COLORREF colors[6] = {0xFFFFFF, 0x000000, 0x800000, 0xFFFFFF, 0xFFFFFF, 0x808080};
  // Null stands for the default GUI font when the calendar paints.
  HFONT font = nullptr;
};

// Checks the ranges of the date and time fields but not wDayOfWeek, so code that needs the weekday
// computes it with set_days. The month must be checked before it indexes the table of month
// lengths. By the leap rule 29 February is accepted in 2000 and 2024 but not in 1900.
bool valid_date(const SystemTime& t) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (t.wYear < 1601 || t.wYear > 30827 || t.wMonth < 1 || t.wMonth > 12 || t.wDay < 1) return false;
  int d = days[t.wMonth - 1];
  bool leap = (t.wYear % 4 == 0 && t.wYear % 100 != 0) || t.wYear % 400 == 0;
  if (t.wMonth == 2 && leap) d = 29;
  return t.wDay <= d && t.wHour < 24 && t.wMinute < 60 && t.wSecond < 60 && t.wMilliseconds < 1000;
}

// Days since 1970-01-01 of a civil date, and back.
std::int64_t days_of(const SystemTime& t) {
  // Years are counted from March, so January and February belong to the year before and the leap
  // day comes last, where it shifts no other month.
  const std::int64_t m = t.wMonth, y = t.wYear - (m <= 2 ? 1 : 0);
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  // The day within that March-based year. (153 * k + 2) / 5 gives the days before the k-th month
  // after March: 0 for March, 31 for April, 61 for May.
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + t.wDay - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // A 400-year era has 146097 days, and 719468 days lie between 1 March of year 0 and 1970-01-01.
  // For 2024-03-01 the era is 5, its year 24 and doe 8766, so the result is 730485 + 8766 - 719468
  // = 19783.
  return era * 146097 + doe - 719468;
}
// Inverse of days_of. It writes year, month, day and weekday and leaves the time of day in t
// alone, which lets a caller move a date without losing its hours.
void set_days(SystemTime& t, std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  // Taking out the leap days first makes the division by 365 exact at year ends. For 19783 doe is
  // 8766, of which 6 leap days go, and 8760 / 365 = 24, so the year is 2024.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  t.wYear = static_cast<std::uint16_t>(yoe + era * 400 + (month <= 2 ? 1 : 0));
  t.wMonth = static_cast<std::uint16_t>(month);
  t.wDay = static_cast<std::uint16_t>(day);
  // 0 is Sunday. Day 0, 1970-01-01, gives 11 % 7 = 4, a Thursday, and day 19783 gives (1 + 11) % 7
  // = 5, a Friday. Adding 11 keeps the sum positive for days before 1970, where the remainder can
  // be as low as -6.
  t.wDayOfWeek = static_cast<std::uint16_t>(((z - 719468) % 7 + 11) % 7);
}

// Sends a WM_NOTIFY from the picker to its parent. A null value, as for dropping down and closing
// up, leaves the date fields zero. The structure lives on the stack, which is enough because
// send_message returns only after the parent has handled it.
void notify_picker(HWND picker, std::uint32_t code, const SystemTime* value) {
  HWND parent = get_parent(picker);
  if (!parent) return;
  NmDateTimeChange n{};
  n.nmhdr.hwndFrom = picker;
  n.nmhdr.idFrom = static_cast<std::uintptr_t>(get_dlg_ctrl_id(picker));
  n.nmhdr.code = code;
  if (value) {
    n.dwFlags = GDT_VALID;
    n.st = *value;
  }
  send_message(parent, WM_NOTIFY, n.nmhdr.idFrom, reinterpret_cast<LPARAM>(&n));
}

// Declared ahead because the closing and key code uses it before its definition.
DateTime* picker_state(HWND w);

// The dropped calendar closes: the picker forgets it and tells its parent.
void close_up(HWND picker) {
  DateTime* p = picker_state(picker);
  if (!p || !p->dropped) return;
  HWND calendar = p->dropped;
  // The link is cleared before the window is destroyed, so a second call made during the
  // destruction finds nothing open and returns, and DTN_CLOSEUP goes out once.
  p->dropped = nullptr;
  destroy_window(calendar);
  notify_picker(picker, DTN_CLOSEUP, nullptr);
}

// Keys of a dropped calendar: the arrows move the selection by a day or a
// week (the picker follows and reports the change), Return picks, Escape
// puts the picker's first value back and closes.
LRESULT calendar_key(HWND w, DateTime* d, std::int32_t key) {
  // The picker's state is changed directly along with the calendar's, so without a picker there is
  // nothing to do.
  DateTime* p = picker_state(d->picker);
  if (!p) return 0;
  std::int64_t delta = 0;
  switch (key) {
    case VK_LEFT: delta = -1; break;
    case VK_RIGHT: delta = 1; break;
    case VK_UP: delta = -7; break;
    case VK_DOWN: delta = 7; break;
    case VK_RETURN: close_up(d->picker); return 0;
    case VK_ESCAPE: {
      HWND picker = d->picker;
      // Days are compared rather than whole times, so Escape reports a change only if the arrows
      // really moved the date. The report comes before close_up, which destroys the calendar whose
      // state d is.
      if (days_of(p->value) != days_of(p->original)) {
        p->value = p->original;
        notify_picker(picker, DTN_DATETIMECHANGE, &p->value);
      }
      close_up(picker);
      return 0;
    }
    default: return 0;
  }
  // Going through day numbers carries over month and year ends: Down on 2024-02-26 gives
  // 2024-03-04.
  set_days(d->value, days_of(d->value) + delta);
  // Copied field by field so that the picker keeps its own hours, minutes and seconds.
  p->value.wYear = d->value.wYear, p->value.wMonth = d->value.wMonth, p->value.wDay = d->value.wDay;
  p->value.wDayOfWeek = d->value.wDayOfWeek;
  // Moving the selection gives a date to a picker that had none.
  p->none = false;
  invalidate_rect(w, nullptr, true);
  notify_picker(d->picker, DTN_DATETIMECHANGE, &p->value);
  return 0;
}

LRESULT datetime_proc(HWND w, std::uint32_t msg, WPARAM wp, LPARAM lp) {
  DateTime* d = attach<DateTime>(w, msg);
  if (!d) return def_window_proc(w, msg, wp, lp);
  // calendar_proc passes on what it does not handle itself, so this procedure runs for both
  // classes and must know which one it serves.
  bool calendar = fold_case(get_class_name(w)) == u"sysmonthcal32";
  switch (msg) {
    // The attach above has already made the state when this message arrives; the value starts as
    // the current local time.
    case WM_NCCREATE: d->value = kvp::clock::local_time(); return def_window_proc(w, msg, wp, lp);
    case WM_NCDESTROY: detach<DateTime>(w); return def_window_proc(w, msg, wp, lp);
    // A picker that goes away takes its open calendar with it. The handle is cleared first, as in
    // close_up, but no DTN_CLOSEUP is sent.
    case WM_DESTROY:
      if (d->dropped) {
        HWND calendar = d->dropped;
        d->dropped = nullptr;
        destroy_window(calendar);
      }
      return def_window_proc(w, msg, wp, lp);
    case WM_KEYDOWN:
      // Arrow, Return and Escape keys act in a calendar dropped by a picker; one that stands alone
      // swallows its keys.
      if (calendar) return d->picker ? calendar_key(w, d, static_cast<std::int32_t>(wp)) : 0;
      if (static_cast<std::int32_t>(wp) == VK_F4 && !d->dropped) {
        // Drops the month calendar down below the picker, owned by it.
        Rect r{};
        get_window_rect(w, &r);
        HWND month = create_window(0, u"SysMonthCal32", u"", WS_POPUP | WS_VISIBLE, r.left, r.bottom, 180, 160, w,
                                   nullptr, nullptr, nullptr);
        // On failure nothing has been recorded yet, so the picker still counts as closed and F4
        // can be tried again.
        if (!month) return 1;
        // Creation has run calendar_proc, which set this state up with the current date; the
        // picker's value and colours now replace those defaults.
        DateTime* m = picker_state(month);
        m->picker = w;
        m->value = d->value;
        std::copy(std::begin(d->colors), std::end(d->colors), std::begin(m->colors));
        // The handle and the original value are stored before the parent hears of it, so a
        // DTN_DROPDOWN handler can already get the calendar through DTM_GETMONTHCAL.
        d->dropped = month;
        d->original = d->value;
        notify_picker(w, DTN_DROPDOWN, nullptr);
      }
      return 0;
    case DTM_GETSYSTEMTIME:  // also MCM_GETCURSEL
      if (!lp) return calendar ? 0 : static_cast<LRESULT>(static_cast<std::int32_t>(GDT_ERROR));
      // An empty picker answers GDT_NONE and leaves the caller's structure untouched.
      if (!calendar && d->none) return GDT_NONE;
      *reinterpret_cast<SystemTime*>(lp) = d->value;
      return calendar ? 1 : GDT_VALID;
    case DTM_SETSYSTEMTIME: {  // also MCM_SETCURSEL, whose time is in lParam
      if (calendar) {
        auto* t = reinterpret_cast<const SystemTime*>(lp);
        if (!t || !valid_date(*t)) return 0;
        d->value = *t;
        invalidate_rect(w, nullptr, true);
        return 1;
      }
      if (wp == GDT_NONE) {
        // No date is allowed only in a picker with DTS_SHOWNONE. The old value stays stored behind
        // the flag.
        if (!(style_of(w) & DTS_SHOWNONE)) return 0;
        d->none = true;
        invalidate_rect(w, nullptr, true);
        return 1;
      }
      auto* t = reinterpret_cast<const SystemTime*>(lp);
      // A refused value leaves the picker as it was. One that is accepted is not reported to the
      // parent, since notifications are sent for the user's keys.
      if (wp != GDT_VALID || !t || !valid_date(*t)) return 0;
      d->value = *t;
      d->none = false;
      invalidate_rect(w, nullptr, true);
      return 1;
    }
    case DTM_GETRANGE:
      // lParam points to two entries, minimum then maximum; the returned flags tell which of them
      // count.
      if (auto* out = reinterpret_cast<SystemTime*>(lp)) {
        out[0] = d->range[0];
        out[1] = d->range[1];
      }
      return d->rangeFlags;
    case DTM_SETRANGE:
      if (auto* in = reinterpret_cast<const SystemTime*>(lp)) {
        // The flags are replaced as a whole, so a bound not named in this call is no longer in
        // force, although its old entry stays in the array.
        d->rangeFlags = static_cast<std::uint32_t>(wp) & (GDTR_MIN | GDTR_MAX);
        if (wp & GDTR_MIN) d->range[0] = in[0];
        if (wp & GDTR_MAX) d->range[1] = in[1];
      }
      return 1;
    case DTM_SETFORMATW:
      // The text is copied into the control's own string, so the caller's buffer need not outlive
      // the call. Null clears the format.
      d->format = lp ? reinterpret_cast<const char16_t*>(lp) : u"";
      invalidate_rect(w, nullptr, true);
      return 1;
    case DTM_GETMONTHCAL: return calendar ? 0 : reinterpret_cast<LRESULT>(d->dropped);
    // The colours of the month calendar the picker drops down.
    case DTM_SETMCCOLOR: {
      // wParam indexes the colour array and is unsigned, so this one comparison covers both ends.
      // A new colour reaches the next calendar to be dropped, because F4 copies the array.
      if (calendar || wp > MCSC_TRAILINGTEXT) return static_cast<LRESULT>(-1);
      const COLORREF old = d->colors[wp];
      d->colors[wp] = static_cast<COLORREF>(lp);
      return old;
    }
    case DTM_GETMCCOLOR: return calendar || wp > MCSC_TRAILINGTEXT ? static_cast<LRESULT>(-1) : d->colors[wp];
    case DTM_SETMCFONT:
    case DTM_GETMCFONT: return 0;
    // Asks a dialog to leave the arrow and character keys to the control rather than use them for
    // navigation.
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    default: return def_window_proc(w, msg, wp, lp);
  }
}

DateTime* picker_state(HWND w) { return w ? state_of<DateTime>(w) : nullptr; }

// ---- Month calendar --------------------------------------------------------------------------
// Months shown side by side and one under another as the window fits them,
// each a title, a line of weekday names and six weeks; the today line below.
// Days of the day states are bold, the selection is filled, today circled.

std::int64_t month_index(std::int32_t year, std::int32_t month) { return static_cast<std::int64_t>(year) * 12 + month - 1; }
// Months are handled as one running number, year * 12 + month - 1, so stepping over a year end is
// plain addition: December 2023 is 24287 and 24288 is January 2024. The set_days call leaves the
// date as it is but fills in the weekday, which column_of needs.
SystemTime first_of(std::int64_t index) {
  SystemTime t{};
  t.wYear = static_cast<std::uint16_t>(index / 12);
  t.wMonth = static_cast<std::uint16_t>(index % 12 + 1);
  t.wDay = 1;
  set_days(t, days_of(t));
  return t;
}
// The distance between two firsts, so leap years need no case of their own.
std::int32_t month_days(std::int64_t index) {
  return static_cast<std::int32_t>(days_of(first_of(index + 1)) - days_of(first_of(index)));
}
// Drops the time of day and works out the weekday anew, whatever the caller put in wDayOfWeek.
SystemTime date_only(const SystemTime& t) {
  SystemTime d{};
  d.wYear = t.wYear, d.wMonth = t.wMonth, d.wDay = t.wDay;
  set_days(d, days_of(d));
  return d;
}

// All sizes are in pixels. Painting, hit testing and the count of shown months share this layout,
// so a click lands on the day that was drawn there.
struct CalendarLayout {
  std::int32_t cellW, cellH, titleH, monthW, monthH, todayH, weekW;
  std::int32_t columns, rows;
};

CalendarLayout layout_of(HWND w, const DateTime& d) {
  CalendarLayout l{};
  const std::int32_t line = line_height(d.font);
  // Wide enough for two digits of the current font, plus 10 pixels of space.
  l.cellW = measure(d.font, u"00").cx + 10;
  l.cellH = line + 4;
  l.titleH = line + 8;
  l.weekW = (style_of(w) & MCS_WEEKNUMBERS) ? l.cellW : 0;
  l.monthW = l.weekW + 7 * l.cellW + 8;
  // Seven lines of cells: the weekday names and six weeks. Six are needed because a 31-day month
  // that starts in the last column takes 6 + 31 = 37 places, more than five weeks hold.
  l.monthH = l.titleH + l.cellH * 7 + 6;
  l.todayH = (style_of(w) & MCS_NOTODAY) ? 0 : l.cellH + 4;
  Rect rc{};
  get_client_rect(w, &rc);
  // At least one month is laid out however small the window is. A client width of 400 with months
  // 180 wide gives 2 columns.
  l.columns = std::clamp<std::int32_t>((rc.right - rc.left) / std::max(1, l.monthW), 1, 12);
  // Caps the total at twelve months: with 5 columns there can be at most 12 / 5 = 2 rows.
  l.rows = std::clamp<std::int32_t>((rc.bottom - rc.top - l.todayH) / std::max(1, l.monthH), 1, 12 / l.columns);
  return l;
}

std::int32_t shown_months(HWND w, const DateTime& d) {
  const CalendarLayout l = layout_of(w, d);
  return l.columns * l.rows;
}
std::int64_t first_shown(const DateTime& d) { return month_index(d.shownYear, d.shownMonth); }

void show_month_of(HWND w, DateTime& d, const SystemTime& t) {
  const std::int64_t at = month_index(t.wYear, t.wMonth);
  const std::int32_t n = shown_months(w, d);
  // A month already in view leaves the view and its day states alone. A shownYear of 0 means that
  // no month has been chosen yet.
  if (d.shownYear && at >= first_shown(d) && at < first_shown(d) + n) return;
  d.shownYear = t.wYear;
  d.shownMonth = t.wMonth;
  // The old masks belong to the months shown before and would mark the wrong days.
  d.dayStates.clear();
  if (style_of(w) & MCS_DAYSTATE) {
    // Asks the parent for the bold days of the months now shown.
    HWND parent = get_parent(w);
    NmDayState n{};
    n.nmhdr.hwndFrom = w;
    n.nmhdr.idFrom = static_cast<std::uintptr_t>(get_dlg_ctrl_id(w));
    n.nmhdr.code = MCN_GETDAYSTATE;
    // The request covers one month before and one after those shown. With March and April in view
    // it starts at 1 February and asks for 4 masks.
    n.stStart = first_of(first_shown(d) - 1);
    n.cDayState = shown_months(w, d) + 2;
    if (parent) send_message(parent, WM_NOTIFY, n.nmhdr.idFrom, reinterpret_cast<LPARAM>(&n));
    // The pointer stays null unless the parent supplied masks. They are copied at once, since the
    // array belongs to the parent.
    if (n.prgDayState) d.dayStates.assign(n.prgDayState, n.prgDayState + n.cDayState);
  }
}

void notify_selection(HWND w, const DateTime& d, std::uint32_t code) {
  HWND parent = get_parent(w);
  if (!parent) return;
  NmSelChange n{};
  n.nmhdr.hwndFrom = w;
  n.nmhdr.idFrom = static_cast<std::uintptr_t>(get_dlg_ctrl_id(w));
  n.nmhdr.code = code;
  n.stSelStart = d.value;
  // Without multiple selection the range is a single day, so both ends are the same.
  n.stSelEnd = (style_of(w) & MCS_MULTISELECT) ? d.selEnd : d.value;
  send_message(parent, WM_NOTIFY, n.nmhdr.idFrom, reinterpret_cast<LPARAM>(&n));
}

// Both limits are inclusive and whole days are compared, so the time of day plays no part. A limit
// whose flag is not set does not apply.
bool within_limits(const DateTime& d, const SystemTime& t) {
  if ((d.rangeFlags & GDTR_MIN) && days_of(t) < days_of(d.range[0])) return false;
  if ((d.rangeFlags & GDTR_MAX) && days_of(t) > days_of(d.range[1])) return false;
  return true;
}

// Used both to draw the today line and to measure it for MCM_GETMAXTODAYWIDTH, so the two agree.
// The text is plain ASCII, which can be widened one character at a time.
std::u16string today_text(const DateTime& d) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "Today: %u/%u/%u", d.today.wMonth, d.today.wDay, d.today.wYear);
  return std::u16string(buf, buf + std::char_traits<char>::length(buf));
}

// The weekday column (0 first column) of a date.
std::int32_t column_of(const DateTime& d, const SystemTime& t) {
  // Turns the SystemTime weekday, 0 for Sunday, into the Monday-based count of firstDay. With
  // weeks starting on Sunday (6), a Friday is 4 here and falls in column (4 - 6 + 7) % 7 = 5.
  const std::int32_t monday0 = (t.wDayOfWeek + 6) % 7;  // 0 Monday
  return (monday0 - d.firstDay + 7) % 7;
}

void paint_calendar(HWND w, DateTime& d) {
  PaintStruct ps{};
  HDC dc = begin_paint(w, &ps);
  if (!dc) return;
  Rect rc{};
  get_client_rect(w, &rc);
  const CalendarLayout l = layout_of(w, d);
  HBRUSH back = gdi::create_solid_brush(d.colors[MCSC_BACKGROUND]);
  gdi::fill_rect(dc, &rc, back);
  gdi::delete_object(back);
  HFONT plain = d.font ? d.font : reinterpret_cast<HFONT>(gdi::get_stock_object(DEFAULT_GUI_FONT));
  gdi::LogFont lf{};
  gdi::get_object(plain, sizeof lf, &lf);
  // The bold face is the plain font with its weight replaced, so size and family match.
  lf.lfWeight = 700;
  HFONT bold = gdi::create_font_indirect(&lf);
  HGDIOBJ oldFont = gdi::select_object(dc, plain);
  // Mode 1 is transparent, so text leaves the fill of a selected cell visible behind it.
  gdi::set_bk_mode(dc, 1);
  static const char16_t* const kMonths[] = {u"January", u"February", u"March",     u"April",   u"May",      u"June",
                                            u"July",    u"August",   u"September", u"October", u"November", u"December"};
  static const char16_t* const kDays[] = {u"Mo", u"Tu", u"We", u"Th", u"Fr", u"Sa", u"Su"};
  // The selection becomes two inclusive day numbers, which lets a range that crosses months be
  // tested with two comparisons per day.
  const std::int64_t selFrom = days_of(d.value);
  const std::int64_t selTo = (style_of(w) & MCS_MULTISELECT) ? days_of(d.selEnd) : selFrom;
  const std::int64_t today = days_of(d.today);
  for (std::int32_t m = 0; m < l.columns * l.rows; ++m) {
    const std::int64_t index = first_shown(d) + m;
    // The margin of 4 pixels and the offsets of the grid below are used again in day_at and must
    // change together with it.
    const std::int32_t x0 = (m % l.columns) * l.monthW + 4, y0 = (m / l.columns) * l.monthH;
    Rect title{x0, y0 + 2, x0 + l.monthW - 8, y0 + l.titleH};
    HBRUSH tb = gdi::create_solid_brush(d.colors[MCSC_TITLEBK]);
    gdi::fill_rect(dc, &title, tb);
    gdi::delete_object(tb);
    const SystemTime first = first_of(index);
    std::u16string caption = kMonths[first.wMonth - 1];
    caption += u" ";
    for (char ch : std::to_string(first.wYear)) caption += static_cast<char16_t>(ch);
    gdi::set_text_color(dc, d.colors[MCSC_TITLETEXT]);
    gdi::draw_text(dc, caption.c_str(), static_cast<int>(caption.size()), &title, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    const std::int32_t gridX = x0 + l.weekW, gridY = y0 + l.titleH + 2;
    Rect monthBox{gridX, gridY, gridX + 7 * l.cellW, gridY + 7 * l.cellH};
    HBRUSH mb = gdi::create_solid_brush(d.colors[MCSC_MONTHBK]);
    gdi::fill_rect(dc, &monthBox, mb);
    gdi::delete_object(mb);
    gdi::set_text_color(dc, d.colors[MCSC_TEXT]);
    for (std::int32_t c = 0; c < 7; ++c) {
      Rect cell{gridX + c * l.cellW, gridY, gridX + (c + 1) * l.cellW, gridY + l.cellH};
      // The names start with Monday and are rotated: with firstDay 6, column 0 takes entry 6, Su,
      // and column 1 takes 7 % 7 = 0, Mo.
      const char16_t* dn = kDays[(c + d.firstDay) % 7];
      gdi::draw_text(dc, dn, 2, &cell, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    const std::size_t stateAt = static_cast<std::size_t>(m + 1);
    // Months beyond the end of the list get a mask of 0, hence no bold days.
    const std::uint32_t bolds = stateAt < d.dayStates.size() ? d.dayStates[stateAt] : 0;
    const std::int32_t lead = column_of(d, first);
    for (std::int32_t day = 1; day <= month_days(index); ++day) {
      // Counts places from the top left of the grid. In March 2024 with Sunday first, lead is 5,
      // so day 10 is in place 14: week row 2, column 0. One more row is added below for the
      // weekday names.
      const std::int32_t slot = lead + day - 1;
      Rect cell{gridX + (slot % 7) * l.cellW, gridY + (slot / 7 + 1) * l.cellH, gridX + (slot % 7 + 1) * l.cellW,
                gridY + (slot / 7 + 2) * l.cellH};
      const std::int64_t at = days_of(first) + day - 1;
      const bool selected = at >= selFrom && at <= selTo;
      if (selected) {
        HBRUSH sb = gdi::create_solid_brush(0xD77800);
        gdi::fill_rect(dc, &cell, sb);
        gdi::delete_object(sb);
      }
      gdi::set_text_color(dc, selected ? 0xFFFFFF : d.colors[MCSC_TEXT]);
      // Bit day - 1 of the mask picks the bold font for this one number; the plain font is
      // selected again afterwards.
      gdi::select_object(dc, (bolds >> (day - 1)) & 1 ? bold : plain);
      std::u16string digits;
      for (char ch : std::to_string(day)) digits += static_cast<char16_t>(ch);
      gdi::draw_text(dc, digits.c_str(), static_cast<int>(digits.size()), &cell, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
      gdi::select_object(dc, plain);
      // Drawn after the fill and the number, so the frame stays visible on a selected day.
      if (at == today && !(style_of(w) & MCS_NOTODAYCIRCLE)) {
        HBRUSH red = gdi::create_solid_brush(0x0000FF);
        gdi::frame_rect(dc, &cell, red);
        gdi::delete_object(red);
      }
    }
  }
  if (l.todayH) {
    const std::u16string t = today_text(d);
    Rect line{8, l.rows * l.monthH + 2, rc.right - 4, l.rows * l.monthH + l.todayH};
    gdi::set_text_color(dc, d.colors[MCSC_TEXT]);
    gdi::select_object(dc, bold);
    gdi::draw_text(dc, t.c_str(), static_cast<int>(t.size()), &line, DT_VCENTER | DT_SINGLELINE);
  }
  // The bold font must no longer be selected in the device context when it is deleted, so the old
  // font goes back first.
  gdi::select_object(dc, oldFont);
  gdi::delete_object(bold);
  end_paint(w, &ps);
}

// The day under a client point, false outside every month's days.
bool day_at(HWND w, const DateTime& d, std::int32_t x, std::int32_t y, SystemTime* out) {
  const CalendarLayout l = layout_of(w, d);
  const std::int32_t col = (x - 4) / l.monthW, row = y / l.monthH;
  // The left margin needs its own test, because division rounds towards zero and would count x = 2
  // as column 0.
  if (x < 4 || col >= l.columns || row >= l.rows) return false;
  const std::int64_t index = first_shown(d) + row * l.columns + col;
  // Coordinates relative to the first week row, below the title and the weekday names; points
  // above it come out negative and are refused.
  const std::int32_t gx = x - (col * l.monthW + 4 + l.weekW), gy = y - (row * l.monthH + l.titleH + 2) - l.cellH;
  if (gx < 0 || gy < 0 || gx >= 7 * l.cellW || gy >= 6 * l.cellH) return false;
  const SystemTime first = first_of(index);
  // Reverses the painting: place 14 in a month that starts in column 5 is day 14 - 5 + 1 = 10.
  // Places before the first or after the last day fall outside the month and are no hit.
  const std::int32_t day = (gy / l.cellH) * 7 + gx / l.cellW - column_of(d, first) + 1;
  if (day < 1 || day > month_days(index)) return false;
  SystemTime t = first;
  set_days(t, days_of(first) + day - 1);
  *out = t;
  return true;
}

LRESULT calendar_proc(HWND w, std::uint32_t msg, WPARAM wp, LPARAM lp) {
  // On WM_NCCREATE the state does not exist yet. datetime_proc attaches it, so it must run before
  // the fields below can be set.
  DateTime* d = msg == WM_NCCREATE ? nullptr : picker_state(w);
  if (msg == WM_NCCREATE) {
    const LRESULT r = datetime_proc(w, msg, wp, lp);
    if ((d = picker_state(w))) {
      // The calendar holds bare dates. The selection, the today mark and the first month shown
      // start from the same day.
      d->value = date_only(d->value);
      d->selEnd = d->value;
      d->today = d->value;
      d->shownYear = d->value.wYear;
      d->shownMonth = d->value.wMonth;
    }
    return r;
  }
  if (!d) return datetime_proc(w, msg, wp, lp);
  const bool multi = (style_of(w) & MCS_MULTISELECT) != 0;
  switch (msg) {
    case WM_PAINT: paint_calendar(w, *d); return 0;
    // paint_calendar fills the whole client area itself, so a separate erase would add only
    // flicker.
    case WM_ERASEBKGND: return 1;
    case WM_SETFONT: d->font = reinterpret_cast<HFONT>(wp); if (lp) invalidate_rect(w, nullptr, true); return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(d->font);
    case WM_LBUTTONDOWN: {
      SystemTime t{};
      // The halves of lParam are signed client coordinates. Clicks in a calendar dropped by a
      // picker, and clicks that hit no day, go on to datetime_proc.
      if (d->picker || !day_at(w, *d, static_cast<std::int16_t>(lp & 0xFFFF), static_cast<std::int16_t>((lp >> 16) & 0xFFFF), &t))
        return datetime_proc(w, msg, wp, lp);
      if (!within_limits(*d, t)) return 0;
      d->value = d->selEnd = t;
      invalidate_rect(w, nullptr, true);
      // A click sends both codes: the selection changed, and the user chose it. The messages that
      // set a selection send at most the first.
      notify_selection(w, *d, MCN_SELCHANGE);
      notify_selection(w, *d, MCN_SELECT);
      return 0;
    }
    case MCM_SETCURSEL: {
      if (multi) return 0;
      auto* t = reinterpret_cast<const SystemTime*>(lp);
      // A missing, malformed or out-of-range date is refused before anything changes.
      if (!t || !valid_date(*t) || !within_limits(*d, *t)) return 0;
      d->value = d->selEnd = date_only(*t);
      show_month_of(w, *d, d->value);
      invalidate_rect(w, nullptr, true);
      // A dropped calendar stays silent here; its key moves are reported by the picker as
      // DTN_DATETIMECHANGE.
      if (!d->picker) notify_selection(w, *d, MCN_SELCHANGE);
      return 1;
    }
    case MCM_GETCURSEL:
      if (multi || !lp) return 0;
      *reinterpret_cast<SystemTime*>(lp) = d->value;
      return 1;
    case MCM_GETMAXSELCOUNT: return d->maxSel;
    case MCM_SETMAXSELCOUNT:
      if (!multi || static_cast<std::int32_t>(wp) < 1) return 0;
      d->maxSel = static_cast<std::int32_t>(wp);
      return 1;
    case MCM_GETSELRANGE: {
      auto* out = reinterpret_cast<SystemTime*>(lp);
      if (!multi || !out) return 0;
      out[0] = d->value;
      out[1] = d->selEnd;
      return 1;
    }
    case MCM_SETSELRANGE: {
      auto* in = reinterpret_cast<const SystemTime*>(lp);
      if (!multi || !in || !valid_date(in[0]) || !valid_date(in[1])) return 0;
      const SystemTime from = date_only(in[0]), to = date_only(in[1]);
      // Both ends count: 1 to 7 March is 7 days and fits the default limit, 1 to 8 March does not.
      // A range that runs backwards is refused too.
      if (days_of(to) < days_of(from) || days_of(to) - days_of(from) + 1 > d->maxSel) return 0;
      if (!within_limits(*d, from) || !within_limits(*d, to)) return 0;
      d->value = from;
      d->selEnd = to;
      show_month_of(w, *d, from);
      invalidate_rect(w, nullptr, true);
      notify_selection(w, *d, MCN_SELCHANGE);
      return 1;
    }
    case MCM_GETMONTHRANGE: {
      const std::int32_t n = shown_months(w, *d);
      const bool states = wp == GMR_DAYSTATE;
      // GMR_DAYSTATE adds the month before and the month after. With March 2024 alone in view,
      // from is February and count is 3.
      const std::int64_t from = first_shown(*d) - (states ? 1 : 0), count = n + (states ? 2 : 0);
      if (auto* out = reinterpret_cast<SystemTime*>(lp)) {
        out[0] = first_of(from);
        out[1] = first_of(from + count);
        // Going back one day from the first of the following month gives the last day covered, in
        // that example 30 April.
        set_days(out[1], days_of(out[1]) - 1);
      }
      return static_cast<LRESULT>(count);
    }
    case MCM_SETDAYSTATE: {
      const auto* states = reinterpret_cast<const std::uint32_t*>(lp);
      const auto count = static_cast<std::int32_t>(wp);
      if (!states || count <= 0) return 0;
      // The masks are copied and replace the old list. The first must belong to the month before
      // the first one shown, as in MCN_GETDAYSTATE.
      d->dayStates.assign(states, states + count);
      invalidate_rect(w, nullptr, true);
      return 1;
    }
    case MCM_GETMINREQRECT: {
      auto* out = reinterpret_cast<Rect*>(lp);
      if (!out) return 0;
      const CalendarLayout l = layout_of(w, *d);
      *out = Rect{0, 0, l.monthW, l.monthH + l.todayH};
      return 1;
    }
    case MCM_SETCOLOR: {
      if (wp > MCSC_TRAILINGTEXT) return static_cast<LRESULT>(-1);
      const COLORREF old = d->colors[wp];
      d->colors[wp] = static_cast<COLORREF>(lp);
      invalidate_rect(w, nullptr, true);
      return old;
    }
    case MCM_GETCOLOR: return wp > MCSC_TRAILINGTEXT ? static_cast<LRESULT>(-1) : d->colors[wp];
    case MCM_SETTODAY:
      // Null goes back to the clock's current date. The stored day changes only through this
      // message once the calendar exists.
      d->today = lp ? date_only(*reinterpret_cast<const SystemTime*>(lp)) : date_only(kvp::clock::local_time());
      invalidate_rect(w, nullptr, true);
      return 0;
    case MCM_GETTODAY:
      if (!lp) return 0;
      *reinterpret_cast<SystemTime*>(lp) = d->today;
      return 1;
    case MCM_SETFIRSTDAYOFWEEK: {
      const std::int32_t old = d->firstDay;
      // A value outside 0 to 6 is ignored, and the current first day is returned either way.
      if (lp >= 0 && lp <= 6) d->firstDay = static_cast<std::int32_t>(lp);
      invalidate_rect(w, nullptr, true);
      return old;
    }
    case MCM_GETFIRSTDAYOFWEEK: return d->firstDay;
    case MCM_GETRANGE:
      if (auto* out = reinterpret_cast<SystemTime*>(lp)) {
        out[0] = d->range[0];
        out[1] = d->range[1];
      }
      return d->rangeFlags;
    case MCM_SETRANGE: {
      auto* in = reinterpret_cast<const SystemTime*>(lp);
      if (!in) return 0;
      const std::uint32_t flags = static_cast<std::uint32_t>(wp) & (GDTR_MIN | GDTR_MAX);
      // Every check comes before the first assignment, so a refused call leaves the old limits
      // whole. Flags of 0 pass them all and lift both limits.
      if ((flags & GDTR_MIN) && !valid_date(in[0])) return 0;
      if ((flags & GDTR_MAX) && !valid_date(in[1])) return 0;
      if (flags == (GDTR_MIN | GDTR_MAX) && days_of(in[1]) < days_of(in[0])) return 0;
      d->rangeFlags = flags;
      if (flags & GDTR_MIN) d->range[0] = date_only(in[0]);
      if (flags & GDTR_MAX) d->range[1] = date_only(in[1]);
      return 1;
    }
    case MCM_GETMONTHDELTA: return d->monthDelta;
    case MCM_SETMONTHDELTA: {
      const std::int32_t old = d->monthDelta;
      d->monthDelta = static_cast<std::int32_t>(wp);
      return old;
    }
    case MCM_GETMAXTODAYWIDTH: return measure(d->font, today_text(*d)).cx + 16;
    default: return datetime_proc(w, msg, wp, lp);
  }
}

// ---- Tooltips -------------------------------------------------------------------------------
struct Tool {
  // A tool is identified by hwnd and id together. With TTF_IDISHWND the id is itself a window
  // handle and the rectangle is not used for hit testing.
  std::uint32_t flags = 0;
  HWND hwnd = nullptr;
  std::uintptr_t id = 0;
  Rect rect{};
  std::u16string text;
  // Set when the text is to be asked from hwnd each time it is needed.
  bool callback = false;
  LPARAM lParam = 0;
};

struct Tooltip {
  std::vector<Tool> tools;
  bool active = true;
  // Milliseconds: the wait before a first tip, how long a tip stays, and the shorter wait when the
  // mouse goes from one tool to another while a tip is showing.
  std::uint32_t initial = 500, autopop = 5000, reshow = 100;
  std::int32_t maxWidth = -1;
  // An index into tools, -1 for none, so removing a tool has to adjust it.
  std::int32_t over = -1;  // the tool under the mouse
  bool showing = false;
  std::u16string shownText;
};

constexpr std::uintptr_t kShowTimer = 1;
constexpr std::uintptr_t kPopTimer = 2;
// The marker for text on request. It is not an address, so it must be ruled out before lpszText is
// read as a string.
char16_t* const kTextCallback = reinterpret_cast<char16_t*>(static_cast<std::intptr_t>(-1));

std::int32_t find_tool(Tooltip& t, HWND hwnd, std::uintptr_t id) {
  for (std::size_t i = 0; i < t.tools.size(); ++i)
    if (t.tools[i].hwnd == hwnd && t.tools[i].id == id) return static_cast<std::int32_t>(i);
  return -1;
}

std::u16string tool_text(HWND w, Tool& tool) {
  if (!tool.callback) return tool.text;
  struct {
    NmHdr hdr;
    char16_t* lpszText;
    char16_t szText[80];
    HINSTANCE hinst;
    std::uint32_t uFlags;
    LPARAM lParam;
  } info{};
  info.hdr = NmHdr{w, tool.id, TTN_GETDISPINFOW};
  info.uFlags = tool.flags;
  info.lParam = tool.lParam;
  send_message(tool.hwnd, WM_NOTIFY, tool.id, reinterpret_cast<LPARAM>(&info));
  // The receiver may point lpszText at its own text or fill szText. A null, marker or resource
  // value in lpszText falls through to the buffer, which is empty if nothing was written.
  if (info.lpszText && info.lpszText != kTextCallback && !is_int_resource(info.lpszText)) return info.lpszText;
  // Ends the text even if the receiver filled all 80 units.
  info.szText[79] = 0;
  return info.szText;
}

// The timers are stopped before the early return, so this also cancels a tip that is waiting but
// not yet shown. TTN_POP goes to the tool in t.over, so callers must pop first and change over
// afterwards.
void pop(HWND w, Tooltip& t) {
  kill_timer(w, kShowTimer);
  kill_timer(w, kPopTimer);
  if (!t.showing) return;
  t.showing = false;
  show_window(w, SW_HIDE);
  if (t.over >= 0 && t.over < static_cast<std::int32_t>(t.tools.size())) {
    Tool& tool = t.tools[static_cast<std::size_t>(t.over)];
    NmHdr h{w, tool.id, TTN_POP};
    send_message(tool.hwnd, WM_NOTIFY, h.idFrom, reinterpret_cast<LPARAM>(&h));
  }
}

void relay(HWND w, Tooltip& t, const Message& m) {
  if (m.message != WM_MOUSEMOVE) {
    if (m.message == WM_LBUTTONDOWN || m.message == WM_RBUTTONDOWN || m.message == WM_MBUTTONDOWN ||
        m.message == WM_MOUSELEAVE) {
      pop(w, t);
      // Forgetting the tool makes the next move over it count as a fresh entry and start the delay
      // again.
      t.over = -1;
    }
    return;
  }
  std::int32_t hit = -1;
  Point pt{get_x_lparam(m.lParam), get_y_lparam(m.lParam)};
  // Stops at the first match, so of two overlapping tools the one added earlier wins. Rectangles
  // exclude their right and bottom edges.
  for (std::size_t i = 0; i < t.tools.size() && hit < 0; ++i) {
    Tool& tool = t.tools[i];
    if (tool.flags & TTF_IDISHWND) {
      if (reinterpret_cast<HWND>(tool.id) == m.hwnd) hit = static_cast<std::int32_t>(i);
    } else if (tool.hwnd == m.hwnd && pt.x >= tool.rect.left && pt.x < tool.rect.right && pt.y >= tool.rect.top &&
               pt.y < tool.rect.bottom) {
      hit = static_cast<std::int32_t>(i);
    }
  }
  // Moves within one tool neither restart the delay nor bring back a tip that has timed out; the
  // mouse has to leave the tool first.
  if (hit == t.over) return;
  // Must be read before pop, which clears the flag. With the defaults, crossing from a showing tip
  // to another tool waits 100 ms instead of 500.
  bool wasShowing = t.showing;
  pop(w, t);
  t.over = hit;
  if (hit >= 0 && t.active && !tooltips_hidden()) set_timer(w, kShowTimer, wasShowing ? t.reshow : t.initial, nullptr);
}

LRESULT tooltip_proc(HWND w, std::uint32_t msg, WPARAM wp, LPARAM lp) {
  Tooltip* t = attach<Tooltip>(w, msg);
  if (!t) return def_window_proc(w, msg, wp, lp);
  auto toolFrom = [](LPARAM l) { return reinterpret_cast<const ToolInfo*>(l); };
  switch (msg) {
    case WM_NCDESTROY: detach<Tooltip>(w); return def_window_proc(w, msg, wp, lp);
    // Lets the mouse reach the window under the tip, so the tip does not get in the way of the
    // tool it describes.
    case WM_NCHITTEST: return HTTRANSPARENT;
    case TTM_ACTIVATE:
      t->active = wp != 0;
      if (!t->active) pop(w, *t);
      return 0;
    case TTM_ADDTOOLW: {
      const ToolInfo* ti = toolFrom(lp);
      if (!ti) return 0;
      Tool tool;
      tool.flags = ti->uFlags;
      tool.hwnd = ti->hwnd;
      tool.id = ti->uId;
      tool.rect = ti->rect;
      tool.lParam = ti->lParam;
      // The marker is tested first; a resource id leaves the text empty.
      if (ti->lpszText == kTextCallback) tool.callback = true;
      else if (ti->lpszText && !is_int_resource(ti->lpszText)) tool.text = ti->lpszText;
      std::int32_t at = find_tool(*t, tool.hwnd, tool.id);
      // Adding the same window and id again replaces the entry in place, so find_tool never has
      // two to choose from.
      if (at >= 0) t->tools[static_cast<std::size_t>(at)] = tool;
      else t->tools.push_back(tool);
      return 1;
    }
    case TTM_DELTOOLW: {
      const ToolInfo* ti = toolFrom(lp);
      if (!ti) return 0;
      std::int32_t at = find_tool(*t, ti->hwnd, ti->uId);
      if (at >= 0) {
        if (at == t->over) {
          // Done while the index still names the tool, so that its window gets TTN_POP.
          pop(w, *t);
          t->over = -1;
        } else if (at < t->over) {
          // Entries behind the removed one move down by one: with over at 3, deleting tool 1 makes
          // it 2.
          --t->over;
        }
        t->tools.erase(t->tools.begin() + at);
      }
      return 0;
    }
    case TTM_NEWTOOLRECTW:
    case TTM_SETTOOLINFOW:
    case TTM_UPDATETIPTEXTW: {
      const ToolInfo* ti = toolFrom(lp);
      if (!ti) return 0;
      std::int32_t at = find_tool(*t, ti->hwnd, ti->uId);
      if (at < 0) return 0;
      Tool& tool = t->tools[static_cast<std::size_t>(at)];
      // The three messages share this path: TTM_NEWTOOLRECTW changes the rectangle,
      // TTM_UPDATETIPTEXTW the text, and TTM_SETTOOLINFOW both and the flags.
      if (msg != TTM_UPDATETIPTEXTW) tool.rect = ti->rect;
      if (msg != TTM_NEWTOOLRECTW) {
        tool.callback = ti->lpszText == kTextCallback;
        tool.text = (!tool.callback && ti->lpszText && !is_int_resource(ti->lpszText)) ? ti->lpszText : u"";
        // A tip on screen takes the new text at once instead of at its next showing.
        if (at == t->over && t->showing) t->shownText = tool_text(w, tool);
      }
      if (msg == TTM_SETTOOLINFOW) tool.flags = ti->uFlags;
      return 0;
    }
    case TTM_GETTOOLINFOW:
    case TTM_GETTEXTW: {
      auto* ti = reinterpret_cast<ToolInfo*>(lp);
      if (!ti) return 0;
      std::int32_t at = find_tool(*t, ti->hwnd, ti->uId);
      if (at < 0) return 0;
      Tool& tool = t->tools[static_cast<std::size_t>(at)];
      if (msg == TTM_GETTOOLINFOW) {
        ti->uFlags = tool.flags;
        ti->rect = tool.rect;
        ti->lParam = tool.lParam;
      }
      // Text is returned only into a real buffer, and a tool whose text comes on request leaves
      // that buffer untouched.
      if (ti->lpszText && ti->lpszText != kTextCallback && !is_int_resource(ti->lpszText) && !tool.callback) {
        // The caller's buffer holds 80 units.
        std::size_t n = std::min<std::size_t>(tool.text.size(), 79);
        std::copy_n(tool.text.data(), n, ti->lpszText);
        ti->lpszText[n] = 0;
      }
      return 1;
    }
    case TTM_GETTOOLCOUNT: return static_cast<LRESULT>(t->tools.size());
    case TTM_SETDELAYTIME: {
      std::int32_t v = static_cast<std::int16_t>(loword(static_cast<std::uintptr_t>(lp)));
      // The delay is a signed 16-bit value, and a negative one stands for 500 ms.
      std::uint32_t ms = v < 0 ? 500u : static_cast<std::uint32_t>(v);
      switch (static_cast<std::uint32_t>(wp)) {
        // Derives all three from one value: 500 gives 500, 5000 and 100, the values a new tooltip
        // starts with, so -1 restores them.
        case TTDT_AUTOMATIC: t->initial = ms; t->autopop = ms * 10; t->reshow = ms / 5; break;
        case TTDT_INITIAL: t->initial = ms; break;
        case TTDT_AUTOPOP: t->autopop = ms; break;
        case TTDT_RESHOW: t->reshow = ms; break;
        default: break;
      }
      return 0;
    }
    case TTM_GETDELAYTIME:
      switch (static_cast<std::uint32_t>(wp)) {
        case TTDT_AUTOPOP: return t->autopop;
        case TTDT_RESHOW: return t->reshow;
        default: return t->initial;
      }
    case TTM_SETMAXTIPWIDTH: {
      std::int32_t o = t->maxWidth;
      t->maxWidth = static_cast<std::int32_t>(lp);
      return o;
    }
    case TTM_GETMAXTIPWIDTH: return t->maxWidth;
    case TTM_RELAYEVENT:
      if (auto* m = reinterpret_cast<const Message*>(lp)) relay(w, *t, *m);
      return 0;
    case TTM_POP: pop(w, *t); return 0;
    case TTM_UPDATE: return 0;
    // The program shows the tip itself: no delay, no time limit, and the active flag is not
    // consulted. A zero wParam or an unknown tool takes it down.
    case TTM_TRACKACTIVATE: {
      const ToolInfo* ti = toolFrom(lp);
      std::int32_t at = ti ? find_tool(*t, ti->hwnd, ti->uId) : -1;
      if (wp && at >= 0 && !tooltips_hidden()) {
        t->over = at;
        t->showing = true;
        t->shownText = tool_text(w, t->tools[static_cast<std::size_t>(at)]);
        // Shown without activation, so the keyboard focus stays where it is.
        show_window(w, SW_SHOWNOACTIVATE);
      } else {
        pop(w, *t);
      }
      return 0;
    }
    case TTM_TRACKPOSITION:
      set_window_pos(w, nullptr, get_x_lparam(lp), get_y_lparam(lp), 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    case WM_TIMER:
      if (wp == kShowTimer) {
        // Window timers repeat, so this one is stopped on its first tick.
        kill_timer(w, kShowTimer);
        // Checked again because the tool may have been removed or tips turned off since the timer
        // was set.
        if (t->over >= 0 && t->over < static_cast<std::int32_t>(t->tools.size()) && t->active && !tooltips_hidden()) {
          Tool& tool = t->tools[static_cast<std::size_t>(t->over)];
          t->shownText = tool_text(w, tool);
          t->showing = true;
          // The text is ready and showing is set before TTN_SHOW, and the window appears after it,
          // so the tool's owner can still place the tip while it is hidden.
          NmHdr h{w, tool.id, TTN_SHOW};
          send_message(tool.hwnd, WM_NOTIFY, tool.id, reinterpret_cast<LPARAM>(&h));
          show_window(w, SW_SHOWNOACTIVATE);
          set_timer(w, kPopTimer, t->autopop, nullptr);
        }
      } else if (wp == kPopTimer) {
        pop(w, *t);
      }
      return 0;
    default: return def_window_proc(w, msg, wp, lp);
  }
}

// ---- Animation ---------------------------------------------------------------------------
struct Animate {
  // Starts false and stays false, since ACM_PLAY does not set it.
  bool playing = false;
};

LRESULT animate_proc(HWND w, std::uint32_t msg, WPARAM wp, LPARAM lp) {
  Animate* a = attach<Animate>(w, msg);
  if (!a) return def_window_proc(w, msg, wp, lp);
  switch (msg) {
    case WM_NCDESTROY: detach<Animate>(w); return def_window_proc(w, msg, wp, lp);
    case ACM_OPENW: a->playing = false; return 0;  // no clip can be opened here
    case ACM_PLAY: return 0;
    case ACM_STOP: a->playing = false; return 1;
    case ACM_ISPLAYING: return a->playing ? 1 : 0;
    default: return def_window_proc(w, msg, wp, lp);
  }
}

void add_class(const char16_t* name, WNDPROC proc, std::uint32_t style, std::intptr_t background) {
  WindowClass existing{};
  // A name already registered is left as it is, so running the registration twice does no harm.
  if (get_class_info(nullptr, name, &existing)) return;
  WindowClass wc{};
  // CS_GLOBALCLASS makes the class available to all modules of the process.
  wc.style = style | CS_GLOBALCLASS;
  wc.proc = proc;
  wc.windowExtra = kStateExtra;
  wc.background = reinterpret_cast<void*>(background);
  wc.className = name;
  register_class(wc);
}

// A class background may be a system colour index plus one instead of a brush; the added one keeps
// index 0 distinct from no background.
constexpr std::intptr_t kBtnFace = 15 + 1, kWindow = 5 + 1, kInfoBk = 24 + 1;

}  // namespace

void register_common_controls() {
  add_class(u"msctls_progress32", progress_proc, CS_HREDRAW | CS_VREDRAW, kBtnFace);
  add_class(u"msctls_trackbar32", trackbar_proc, 0, kBtnFace);
  add_class(u"SysDateTimePick32", datetime_proc, 0, kWindow);
  add_class(u"SysMonthCal32", calendar_proc, 0, kWindow);
  add_class(u"tooltips_class32", tooltip_proc, CS_SAVEBITS, kInfoBk);
  add_class(u"SysAnimate32", animate_proc, 0, kBtnFace);
}

}  // namespace ctl

void register_control_classes() {
  using namespace ctl;
  // These classes pass 0 and so have no class background brush.
  add_class(u"Edit", edit_window_proc(), CS_DBLCLKS | CS_PARENTDC, 0);
  add_class(u"Static", static_window_proc(), CS_DBLCLKS | CS_PARENTDC, 0);
  add_class(u"Button", button_window_proc(), CS_DBLCLKS | CS_PARENTDC | CS_HREDRAW | CS_VREDRAW, 0);
  add_class(u"ListBox", listbox_window_proc(), CS_DBLCLKS | CS_PARENTDC, 0);
  // The list of a combo box runs the list box's own procedure; its styles differ because it pops
  // up over other windows.
  add_class(u"ComboLBox", listbox_window_proc(), CS_DBLCLKS | CS_SAVEBITS, 0);
  add_class(u"ComboBox", combo_window_proc(), CS_DBLCLKS | CS_PARENTDC | CS_HREDRAW | CS_VREDRAW, 0);
  add_class(u"ScrollBar", scrollbar_window_proc(), CS_DBLCLKS | CS_PARENTDC | CS_HREDRAW | CS_VREDRAW, 0);
  register_common_controls();
}

bool get_combo_box_info(HWND combo, ComboBoxInfo* info) {
  // A null info returns false without sending anything, and a window that does not answer 1 counts
  // as failure.
  return info && send_message(combo, CB_GETCOMBOBOXINFO, 0, reinterpret_cast<LPARAM>(info)) == 1;
}

bool tooltip_showing(HWND tooltip, std::u16string* text) {
  // The class is checked before the state is read, because another control's state would be taken
  // for a Tooltip.
  if (ctl::fold_case(get_class_name(tooltip)) != u"tooltips_class32") return false;
  auto* t = ctl::state_of<ctl::Tooltip>(tooltip);
  if (!t) return false;
  // The caller's string is emptied when no tip is showing, so it never keeps an old text.
  if (text) *text = t->showing ? t->shownText : u"";
  return t->showing;
}

namespace {
struct Registrar {
  // Runs during static initialisation, before main, so the classes exist without an explicit call.
  // What register_control_classes calls must therefore work that early.
  Registrar() { register_control_classes(); }
} g_registrar;
}  // namespace

}  // namespace kvp::usr
