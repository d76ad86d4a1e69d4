// DatePicker and MonthCalendar.
#include "vm/builtins/controls/fncalendar.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "base/containers/shlist.h"
#include "base/memory/kvstg.h"
#include "platform/clock/clock.h"
#include "platform/user/timer.h"
#include "vm/builtins/controls/fnctlframe.h"
#include "vm/objmgr/objapi.h"
#include "vm/window/fnattr.h"
#include "vm/window/fnblocks.h"
#include "vm/window/fndispatch.h"
#include "vm/window/fnevents.h"
#include "vm/window/fnfield.h"
#include "vm/window/fnowner.h"

using kvvm::ctl::Call;
using kvp::SystemTime;

namespace {

// ---- The records ----

// The month calendar's attribute record: the list of single bold days,
// twelve masks of repeating ones (January first), the stored selection.
struct Calendar {
  // The other three point into the block c points at, so they last as long as it does. A null c
  // means that there is no calendar to work on.
  FN_MONTHCAL_CREATE* c = nullptr;
  std::uint32_t* masks = nullptr;
  SHTime* selStart = nullptr;
  SHTime* selEnd = nullptr;
};
// calendar_of() finds the two stored times right behind the twelve masks, at indexes 12 and 15. A
// changed size of the area or of SHTime would break those casts.
static_assert(sizeof(FN_MONTHCAL_CREATE::dayState) == 12 * 4 + 2 * sizeof(SHTime));

// Leaves c null for a missing record, another class or a record without its block, so callers test
// c and need no other check.
Calendar calendar_of(CTLDATA* r) {
  Calendar k;
  if (!r || r->classId != FN_CLASS_MONTHCALENDAR || !r->createData) return k;
  k.c = static_cast<FN_MONTHCAL_CREATE*>(r->createData);
  k.masks = reinterpret_cast<std::uint32_t*>(k.c->dayState);
  k.selStart = reinterpret_cast<SHTime*>(&k.c->dayState[12]);
  k.selEnd = reinterpret_cast<SHTime*>(&k.c->dayState[15]);
  return k;
}
std::uintptr_t* run_of(CTLDATA* r) { return r ? static_cast<std::uintptr_t*>(r->runData) : nullptr; }
ob_this* task_of(CTLDATA* r) { return r ? static_cast<ob_this*>(r->task) : nullptr; }

enum : std::uint32_t { kTodayYear = FN_DTPRUN_TODAY_YEAR, kTodayMonth = FN_DTPRUN_TODAY_MONTH, kTodayDay = FN_DTPRUN_TODAY_DAY };

FN_DATEPICKER_CREATE* picker_of(CTLDATA* r) {
  return r && r->classId == FN_CLASS_DATEPICKER ? static_cast<FN_DATEPICKER_CREATE*>(r->createData) : nullptr;
}

bool same_day(const SHTime& a, const SHTime& b) { return shdtDiffDate(&a, &b) == 0; }

SHTime date_of(const SHTime& t) {
  SHTime d{};
  FN_DateOnly(&t, &d);
  return d;
}

// A date argument (the session's record); nothing for a null one.
bool date_arg(ob_this* s, SHTime* out) {
  // Takes the argument from the session even when it is null, so the next one is read from its own
  // place. out is then left alone.
  bool null = false;
  OT_DATA_NODE* r = kvvm::sysfunc::any_arg(s, &null);
  if (!r || null) return false;
  *out = kvvm::sysfunc::time_of(s, r);
  return true;
}

// The day states for the months from start: set on the control.
std::int32_t send_day_states(CTLDATA* r, const SystemTime& start, std::int32_t months, bool zero) {
  std::uint32_t* states = nullptr;
  SHTime from{};
  FN_SystemTimeToDate(&start, &from);
  if (zero) {
    states = static_cast<std::uint32_t*>(kvvm::fn::block(task_of(r), static_cast<std::uint32_t>(months) * 4));
  } else {
    FN_MonthCalDayState(r, &from, months, &states);
  }
  if (!states) return 0;
  const auto answer = kvp::usr::send_message(r->hwnd, kvp::MCM_SETDAYSTATE, static_cast<kvp::WPARAM>(months),
                                             reinterpret_cast<kvp::LPARAM>(states));
  // On both paths the block belongs to this function, which frees it once the message has
  // returned.
  kvstg_fee(task_of(r)->storage, states);
  return answer > 0 ? 1 : 0;
}

// The months that carry day states and the first day of them.
std::int32_t day_state_months(CTLDATA* r, SystemTime* first) {
  // GMR_DAYSTATE counts partly shown months as well, so the first day may lie in the month before
  // the one in full view.
  SystemTime range[2]{};
  const auto n = static_cast<std::int32_t>(
      kvp::usr::send_message(r->hwnd, kvp::MCM_GETMONTHRANGE, kvp::GMR_DAYSTATE, reinterpret_cast<kvp::LPARAM>(range)));
  *first = range[0];
  return n;
}

// Selection from a method: refused while one is at work; raises datechanged
// unless the window layer runs one, at most once within 2 milliseconds.
std::int32_t select_range(Call& c, bool range) {
  // Answers 0 when done or when a selection is already at work, -1 when the control refuses, -2
  // for a missing date and -3 without a calendar. Reversed ends are swapped, so the stored start
  // is never after the end.
  CTLDATA* r = c.record();
  std::uintptr_t* run = run_of(r);
  if (run && run[FN_MCRUN_BUSY]) return c.integer_result(0);
  SHTime from{}, to{};
  const bool haveFrom = date_arg(c.session(), &from);
  const bool haveTo = range ? date_arg(c.session(), &to) : haveFrom;
  if (!haveFrom || !haveTo) return c.integer_result(-2);
  const Calendar k = calendar_of(r);
  if (!k.c || !run) return c.integer_result(-3);
  from = date_of(from);
  to = range ? date_of(to) : from;
  // Done before storing: 9 March to 5 March becomes 5 to 9 March. The days are stored before the
  // message, so FN_MonthCalSelChange finds no change when the control reports the same range.
  if (shdtDiffDate(&to, &from) < 0) std::swap(from, to);
  *k.selStart = from;
  *k.selEnd = to;
  SystemTime st[2]{};
  FN_DateToSystemTime(&from, &st[0]);
  FN_DateToSystemTime(&to, &st[1]);
  if (!c.send(kvp::MCM_SETSELRANGE, 0, reinterpret_cast<kvp::LPARAM>(st))) return c.integer_result(-1);
  // Held during the event: a datechanged script that selects again gets 0 at once and does not
  // start the event anew.
  run[FN_MCRUN_BUSY] = 1;
  if (!run[FN_MCRUN_IN_EVENT]) {
    const std::uint32_t now = kvp::usr::get_tick_count();
    // 0 stands for no earlier event. The unsigned difference also holds across the counter's wrap:
    // from 0xFFFFFFFF to 1 is 2.
    const auto last = static_cast<std::uint32_t>(run[FN_MCRUN_TICK]);
    if (last == 0 || now - last > 2) FN_TriggerObjectEvent(c.session(), c.self(), 0, 0, FN_EVT_mcdatechanged);
    // Noted even when the event was held back, so the 2 milliseconds count from the last
    // selection. A tick of 0 is kept as 1, because 0 means none yet.
    run[FN_MCRUN_TICK] = now ? now : 1;
  }
  run[FN_MCRUN_BUSY] = 0;
  return c.integer_result(0);
}

// The picker's value as the control has it: GDT_VALID, GDT_NONE or GDT_ERROR.
std::int32_t picker_value(Call& c, SystemTime* st) {
  // Without a window the answer is GDT_ERROR, so callers handle a missing control and a failed
  // message alike.
  if (!c.record()) return static_cast<std::int32_t>(kvp::GDT_ERROR);
  return static_cast<std::int32_t>(c.send(kvp::DTM_GETSYSTEMTIME, 0, reinterpret_cast<kvp::LPARAM>(st)));
}

}  // namespace

extern "C" {

// ---- Conversions ----

void FN_DateTimeToSystemTime(const SHTime* in, SystemTime* out) {
  *out = SystemTime{};
  // SHTime counts years from 1900 and months from 0: 5 March 2024 is year 124, month 2, day 5.
  // Microseconds are cut to whole milliseconds, so 1999 becomes 1.
  out->wYear = static_cast<std::uint16_t>(in->year + 1900);
  out->wMonth = static_cast<std::uint16_t>(in->month + 1);
  out->wDay = in->day;
  out->wHour = in->hour;
  out->wMinute = in->minute;
  out->wSecond = in->second;
  out->wMilliseconds = static_cast<std::uint16_t>(in->microseconds / 1000);
}
void FN_DateToSystemTime(const SHTime* in, SystemTime* out) {
  const SHTime d = date_of(*in);
  FN_DateTimeToSystemTime(&d, out);
}
void FN_SystemTimeToDateTime(const SystemTime* in, SHTime* out) {
  *out = SHTime{};
  out->year = static_cast<std::int16_t>(in->wYear - 1900);
  // A month of 0, as in an empty SystemTime, stays 0 and does not wrap to 255.
  out->month = static_cast<std::uint8_t>(in->wMonth ? in->wMonth - 1 : 0);
  out->day = static_cast<std::uint8_t>(in->wDay);
  out->hour = static_cast<std::uint8_t>(in->wHour);
  out->minute = static_cast<std::uint8_t>(in->wMinute);
  out->second = static_cast<std::uint8_t>(in->wSecond);
  out->microseconds = in->wMilliseconds * 1000;
}
void FN_SystemTimeToDate(const SystemTime* in, SHTime* out) {
  FN_SystemTimeToDateTime(in, out);
  *out = date_of(*out);
}
// Clears out before it reads in, so the two must not be the same record. date_of() provides a
// separate one.
void FN_DateOnly(const SHTime* in, SHTime* out) {
  *out = SHTime{};
  out->year = in->year;
  out->month = in->month;
  out->day = in->day;
}
std::int32_t FN_SystemTimeSameDate(const SystemTime* a, const SystemTime* b) {
  return a && b && a->wYear == b->wYear && a->wMonth == b->wMonth && a->wDay == b->wDay ? 1 : 0;
}
// Compares through file times, so a date that cannot be converted fails. The answer is then -1,
// the same as for "earlier"; only failed tells them apart.
std::int32_t FN_CompareSystemTime(const SystemTime* a, const SystemTime* b, std::int32_t* failed) {
  kvp::FILETIME fa{}, fb{};
  const bool ok = a && b && kvp::clock::system_time_to_file_time(*a, &fa) && kvp::clock::system_time_to_file_time(*b, &fb);
  if (failed) *failed = ok ? 0 : 1;
  return ok ? kvp::clock::compare_file_time(fa, fb) : -1;
}
// Goes through SystemTime, so times that differ by less than a millisecond can compare equal.
std::int32_t FN_CompareDateTime(const SHTime* a, const SHTime* b, std::int32_t* failed) {
  if (!a || !b) {
    if (failed) *failed = 1;
    return -1;
  }
  SystemTime sa{}, sb{};
  FN_DateTimeToSystemTime(a, &sa);
  FN_DateTimeToSystemTime(b, &sb);
  return FN_CompareSystemTime(&sa, &sb, failed);
}

// ---- Bold days ----

void FN_MonthCalSetBoldDate(CTLDATA* r, const SHTime* date, std::int32_t on, std::int32_t repeat) {
  const Calendar k = calendar_of(r);
  ob_this* s = task_of(r);
  // Day 0 means no date; it would also make the shift below negative.
  if (!k.c || !date || !date->day) return;
  // Day 1 is bit 0 and day 31 is bit 30.
  const std::uint32_t bit = 1u << (date->day - 1);
  // 1 marks the day in every month, 2 in the date's own month. Both change the masks alone; other
  // values go to the list of single days.
  if (repeat == 1 || repeat == 2) {
    for (std::uint32_t m = 0; m < 12; ++m) {
      if (repeat == 2 && m != date->month) continue;
      k.masks[m] = on ? (k.masks[m] | bit) : (k.masks[m] & ~bit);
    }
    return;
  }
  if (!s) return;
  if (!k.c->boldDates) k.c->boldDates = shlist_new(s->storage, nullptr);
  if (!k.c->boldDates) return;
  SHTime* found = nullptr;
  // Stopping at the match leaves it as the list's current entry, which the removal below relies
  // on.
  for (void* e = shlist_get_first(k.c->boldDates); e; e = shlist_get_next(k.c->boldDates)) {
    if (same_day(*static_cast<SHTime*>(e), *date)) {
      found = static_cast<SHTime*>(e);
      break;
    }
  }
  // A day already listed is not added again, and clearing an unlisted day does nothing.
  if (on && !found) {
    auto* copy = kvvm::fn::block_of<SHTime>(s);
    if (!copy) return;
    *copy = date_of(*date);
    // Moves the current entry to the end, so that the new one is appended.
    shlist_get_last(k.c->boldDates);
    shlist_addafter(k.c->boldDates, copy);
  } else if (!on && found) {
    shlist_remove(k.c->boldDates);  // the current entry, the one found
    kvvm::fn::release(s, found);
  }
}

// Answers 1 in any case; failure shows as a null *out. The caller owns the block and frees it from
// the task's storage.
std::int32_t FN_MonthCalDayState(CTLDATA* r, const SHTime* start, std::int32_t months, std::uint32_t** out) {
  *out = nullptr;
  const Calendar k = calendar_of(r);
  ob_this* s = task_of(r);
  if (!k.c || !s || months <= 0) return 1;
  auto* states = static_cast<std::uint32_t*>(kvvm::fn::block(s, static_cast<std::uint32_t>(months) * 4));
  if (!states) return 1;
  // Masks go by calendar month: from November (10), the third entry is (10 + 2) % 12 = 0, January.
  for (std::int32_t i = 0; i < months; ++i) states[i] = k.masks[(start->month + i) % 12];
  if (k.c->boldDates) {
    for (void* e = shlist_get_first(k.c->boldDates); e; e = shlist_get_next(k.c->boldDates)) {
      const auto* d = static_cast<const SHTime*>(e);
      // The month index alone would let through a day of the first month that lies before start.
      if (shdtDiffDate(d, start) < 0) continue;
      // From November 2024 (124, 10), 15 January 2025 (125, 0) gives 12 * 1 - 10 = 2, the third
      // month, where bit 14 is set.
      const std::int32_t at = 12 * (d->year - start->year) + (d->month - start->month);
      if (at >= 0 && at < months && d->day) states[at] |= 1u << (d->day - 1);
    }
  }
  *out = states;
  return 1;
}

// ---- DatePicker ----

std::int32_t fnDTPGetToday(ob_this* s, std::uint32_t) {
  Call c(s);
  const std::uintptr_t* run = run_of(c.record());
  // Day 0 marks that no today was set; the result is then a null date.
  if (!run || !run[kTodayDay]) return c.null_result(OT_DATE);
  SHTime t{};
  t.year = static_cast<std::int16_t>(run[kTodayYear]);
  t.month = static_cast<std::uint8_t>(run[kTodayMonth]);
  t.day = static_cast<std::uint8_t>(run[kTodayDay]);
  kvvm::sysfunc::return_time(s, OT_DATE, t);
  return 1;
}

std::int32_t fnDTPSetToday(ob_this* s, std::uint32_t) {
  Call c(s);
  SHTime t{};
  const bool have = date_arg(s, &t);
  std::uintptr_t* run = run_of(c.record());
  if (!run || !have) return c.integer_result(-1);
  // Widened with its sign, so a year before 1900, which is negative here, comes back unchanged.
  // The calendar gets this date when it drops down, in FN_DatePickerDropDown.
  run[kTodayYear] = static_cast<std::uintptr_t>(static_cast<std::intptr_t>(t.year));
  run[kTodayMonth] = t.month;
  run[kTodayDay] = t.day;
  return c.integer_result(0);
}

std::int32_t fnDTPGetText(ob_this* s, std::uint32_t) {
  Call c(s);
  return c.text_result(kvvm::ctl::window_text(c.window()));
}

std::int32_t fnDTPGetValue(ob_this* s, std::uint32_t argc) {
  Call c(s);
  const kvvm::sysfunc::Variable first = c.variable();
  const kvvm::sysfunc::Variable second = argc > 1 ? c.variable() : kvvm::sysfunc::Variable{};
  SystemTime st{};
  const std::int32_t answer = picker_value(c, &st);
  // -1 means that the picker holds no date, -2 that it could not be read. The script's variables
  // are left alone in both cases.
  if (answer == static_cast<std::int32_t>(kvp::GDT_NONE)) return c.integer_result(-1);
  if (answer != static_cast<std::int32_t>(kvp::GDT_VALID)) return c.integer_result(-2);
  SHTime full{};
  FN_SystemTimeToDateTime(&st, &full);
  kvvm::ctl::assign_time(s, first, full);
  if (argc > 1) {
    SHTime time = full;
    // The time variable gets a fixed date, 3 December 1971, in place of the picker's.
    time.year = 71, time.month = 11, time.day = 3;
    kvvm::ctl::assign_time(s, second, time);
  }
  return c.integer_result(1);
}

std::int32_t fnDTPSetValue(ob_this* s, std::uint32_t argc) {
  Call c(s);
  FN_DATEPICKER_CREATE* p = picker_of(c.record());
  SHTime date{}, time{};
  const bool haveDate = date_arg(s, &date);
  const bool haveTime = argc > 1 && date_arg(s, &time);
  if (!p) return c.integer_result(-1);
  bool formed = false;
  SHTime value{};
  if (argc < 2) {
    formed = haveDate;
    value = date;
  } else if (haveDate || haveTime) {
    // With two arguments a null one keeps its half of the stored value: 5 March with a null time,
    // over a stored 14:30, gives 5 March 14:30. If both are null, nothing is sent.
    const SHTime& d = haveDate ? date : p->value;
    const SHTime& t = haveTime ? time : p->value;
    value = d;
    value.hour = t.hour, value.minute = t.minute, value.second = t.second, value.microseconds = t.microseconds;
    formed = true;
  }
  if (formed) {
    SystemTime st{};
    FN_DateTimeToSystemTime(&value, &st);
    // The stored value and the object's attribute change only after the control has accepted the
    // time.
    if (c.send(kvp::DTM_SETSYSTEMTIME, kvp::GDT_VALID, reinterpret_cast<kvp::LPARAM>(&st))) {
      p->value = value;
      kvvm::fn::Attrs(s, c.self()).set_time(kvvm::ctl::kPickerValue, value);
      return c.integer_result(1);
    }
  }
  SystemTime back{};
  // After a refusal the stored value is read back from the control, if it holds a valid one.
  if (picker_value(c, &back) == static_cast<std::int32_t>(kvp::GDT_VALID)) FN_SystemTimeToDateTime(&back, &p->value);
  return c.integer_result(-2);
}

std::int32_t fnDTPGetCalendar(ob_this* s, std::uint32_t) {
  Call c(s);
  // The script gets the handle as a long, its low 32 bits; window handles carry no more than that.
  // Without a record it is 0.
  const auto w = reinterpret_cast<std::uintptr_t>(c.record() ? reinterpret_cast<void*>(c.send(kvp::DTM_GETMONTHCAL)) : nullptr);
  return c.long_result(static_cast<std::int32_t>(static_cast<std::uint32_t>(w)));
}

std::int32_t fnDTPGetDate(ob_this* s, std::uint32_t) {
  Call c(s);
  SystemTime st{};
  // An unchecked picker and an unreadable one both give null here; fnDTPGetValue tells them apart.
  if (picker_value(c, &st) != static_cast<std::int32_t>(kvp::GDT_VALID)) return c.null_result(OT_DATE);
  SHTime d{};
  FN_SystemTimeToDate(&st, &d);
  kvvm::sysfunc::return_time(s, OT_DATE, d);
  return 1;
}

std::int32_t fnDTPGetTime(ob_this* s, std::uint32_t) {
  Call c(s);
  SystemTime st{};
  if (picker_value(c, &st) != static_cast<std::int32_t>(kvp::GDT_VALID)) return c.null_result(OT_TIME);
  SHTime t{};
  t.hour = static_cast<std::uint8_t>(st.wHour);
  t.minute = static_cast<std::uint8_t>(st.wMinute);
  t.second = static_cast<std::uint8_t>(st.wSecond);
  kvvm::sysfunc::return_time(s, OT_TIME, t);
  return 1;
}

// ---- MonthCalendar ----

std::int32_t fnMCClearBoldDates(ob_this* s, std::uint32_t) {
  Call c(s);
  CTLDATA* r = c.record();
  const Calendar k = calendar_of(r);
  if (!k.c) return c.integer_result(-1);
  SystemTime first{};
  // Asked before anything is cleared, so when the control gives no months the bold days are still
  // kept.
  const std::int32_t months = day_state_months(r, &first);
  if (months <= 0) return c.integer_result(-1);
  std::fill(k.masks, k.masks + 12, 0u);
  if (k.c->boldDates) {
    for (void* e = shlist_get_first(k.c->boldDates); e; e = shlist_get_next(k.c->boldDates)) kvvm::fn::release(s, e);
    shlist_delete(k.c->boldDates);
    // The next single bold day finds null and makes a new list.
    k.c->boldDates = nullptr;
  }
  return c.integer_result(send_day_states(r, first, months, true) ? 0 : -1);
}

std::int32_t fnMCGetDisplayRange(ob_this* s, std::uint32_t argc) {
  Call c(s);
  const kvvm::sysfunc::Variable from = c.variable();
  const kvvm::sysfunc::Variable to = c.variable();
  const std::int32_t state = argc > 2 ? c.integer() : 0;
  if (!calendar_of(c.record()).c) return c.integer_result(-1);
  SystemTime range[2]{};
  // State 1 asks for the months shown in full; other values, and a missing argument, include the
  // partly shown ones. The result is the number of months.
  const auto n = static_cast<std::int32_t>(c.send(kvp::MCM_GETMONTHRANGE, state == 1 ? kvp::GMR_VISIBLE : kvp::GMR_DAYSTATE,
                                                  reinterpret_cast<kvp::LPARAM>(range)));
  SHTime a{}, b{};
  FN_SystemTimeToDate(&range[0], &a);
  FN_SystemTimeToDate(&range[1], &b);
  kvvm::ctl::assign_time(s, from, a);
  kvvm::ctl::assign_time(s, to, b);
  return c.integer_result(n);
}

std::int32_t fnMCGetDateLimits(ob_this* s, std::uint32_t) {
  Call c(s);
  const kvvm::sysfunc::Variable lo = c.variable();
  const kvvm::sysfunc::Variable hi = c.variable();
  if (!calendar_of(c.record()).c) return c.integer_result(-2);
  SystemTime range[2]{};
  const auto flags = static_cast<std::uint32_t>(c.send(kvp::MCM_GETRANGE, 0, reinterpret_cast<kvp::LPARAM>(range)));
  SHTime a{}, b{};
  // A limit that is not set leaves its variable with an empty SHTime. The variables are assigned
  // even when neither limit is set and the result is -1.
  if (flags & kvp::GDTR_MIN) FN_SystemTimeToDate(&range[0], &a);
  if (flags & kvp::GDTR_MAX) FN_SystemTimeToDate(&range[1], &b);
  kvvm::ctl::assign_time(s, lo, a);
  kvvm::ctl::assign_time(s, hi, b);
  return c.integer_result(flags & (kvp::GDTR_MIN | kvp::GDTR_MAX) ? 0 : -1);
}

std::int32_t fnMCGetSelectedDate(ob_this* s, std::uint32_t) {
  Call c(s);
  const kvvm::sysfunc::Variable start = c.variable();
  SystemTime range[2]{};
  if (!calendar_of(c.record()).c || !c.send(kvp::MCM_GETSELRANGE, 0, reinterpret_cast<kvp::LPARAM>(range)))
    return c.integer_result(-2);
  SHTime a{};
  FN_SystemTimeToDate(&range[0], &a);
  kvvm::ctl::assign_time(s, start, a);
  // For 5 to 5 March the answer is 0, for 5 to 7 March -1, though the start is assigned either
  // way.
  return c.integer_result(FN_SystemTimeSameDate(&range[0], &range[1]) ? 0 : -1);
}

std::int32_t fnMCGetSelectedRange(ob_this* s, std::uint32_t) {
  Call c(s);
  const kvvm::sysfunc::Variable start = c.variable();
  const kvvm::sysfunc::Variable end = c.variable();
  SystemTime range[2]{};
  if (!calendar_of(c.record()).c || !c.send(kvp::MCM_GETSELRANGE, 0, reinterpret_cast<kvp::LPARAM>(range)))
    return c.integer_result(-2);
  SHTime a{}, b{};
  FN_SystemTimeToDate(&range[0], &a);
  FN_SystemTimeToDate(&range[1], &b);
  kvvm::ctl::assign_time(s, start, a);
  kvvm::ctl::assign_time(s, end, b);
  // The reverse of fnMCGetSelectedDate: a single day answers -1, a real range 0.
  return c.integer_result(FN_SystemTimeSameDate(&range[0], &range[1]) ? -1 : 0);
}

std::int32_t fnMCGetToday(ob_this* s, std::uint32_t) {
  Call c(s);
  SystemTime st{};
  if (!calendar_of(c.record()).c || !c.send(kvp::MCM_GETTODAY, 0, reinterpret_cast<kvp::LPARAM>(&st)))
    return c.null_result(OT_DATE);
  SHTime d{};
  FN_SystemTimeToDate(&st, &d);
  kvvm::sysfunc::return_time(s, OT_DATE, d);
  return 1;
}

std::int32_t fnMCSetBoldDate(ob_this* s, std::uint32_t argc) {
  Call c(s);
  SHTime date{};
  const bool have = date_arg(s, &date);
  const bool on = c.boolean();
  const std::int32_t repeat = argc > 2 ? c.integer() : 0;
  CTLDATA* r = c.record();
  if (!have || !calendar_of(r).c) return c.integer_result(-1);
  // Recorded first, then the states of the shown months are rebuilt from the record and sent. If
  // the control refuses them the answer is -1, but the day stays recorded.
  FN_MonthCalSetBoldDate(r, &date, on ? 1 : 0, repeat);
  SystemTime first{};
  const std::int32_t months = day_state_months(r, &first);
  return c.integer_result(months > 0 && send_day_states(r, first, months, false) ? 0 : -1);
}

std::int32_t fnMCSetDateLimits(ob_this* s, std::uint32_t) {
  Call c(s);
  SHTime lo{}, hi{};
  const bool haveLo = date_arg(s, &lo);
  const bool haveHi = date_arg(s, &hi);
  if (!haveLo || !haveHi) return c.integer_result(-2);
  if (!calendar_of(c.record()).c) return c.integer_result(-3);
  lo = date_of(lo);
  hi = date_of(hi);
  // Limits given in reverse are swapped, so the minimum is not after the maximum.
  if (shdtDiffDate(&hi, &lo) < 0) std::swap(lo, hi);
  SystemTime range[2]{};
  FN_DateToSystemTime(&lo, &range[0]);
  FN_DateToSystemTime(&hi, &range[1]);
  return c.integer_result(
      c.send(kvp::MCM_SETRANGE, kvp::GDTR_MIN | kvp::GDTR_MAX, reinterpret_cast<kvp::LPARAM>(range)) ? 0 : -1);
}

std::int32_t fnMCSetSelectedDate(ob_this* s, std::uint32_t) {
  Call c(s);
  return select_range(c, false);
}

std::int32_t fnMCSetSelectedRange(ob_this* s, std::uint32_t) {
  Call c(s);
  return select_range(c, true);
}

std::int32_t fnMCSetToday(ob_this* s, std::uint32_t) {
  Call c(s);
  SHTime d{};
  const bool have = date_arg(s, &d);
  if (!have || !calendar_of(c.record()).c) return c.integer_result(-1);
  SystemTime st{};
  FN_DateToSystemTime(&d, &st);
  c.send(kvp::MCM_SETTODAY, 0, reinterpret_cast<kvp::LPARAM>(&st));
  return c.integer_result(0);
}

// ---- For the window layer ----

void FN_MonthCalGetDayState(CTLDATA* r, kvp::NmDayState* n) {
  if (!n || !calendar_of(r).c) return;
  // The control reads the array after the notification: it stays until the
  // next one on this thread.
  thread_local std::vector<std::uint32_t> kept;
  SHTime start{};
  FN_SystemTimeToDate(&n->stStart, &start);
  std::uint32_t* states = nullptr;
  FN_MonthCalDayState(r, &start, n->cDayState, &states);
  if (!states) return;
  // Copied into the thread's vector so that the task's block can be freed here while the control
  // still has an array to read.
  kept.assign(states, states + n->cDayState);
  kvstg_fee(task_of(r)->storage, states);
  n->prgDayState = kept.data();
}

// Answers 1 when the days differ from the stored selection, which is then updated, and 0 for a
// repeat or a selection that select_range() has already stored.
std::int32_t FN_MonthCalSelChange(CTLDATA* r, const kvp::NmSelChange* n) {
  const Calendar k = calendar_of(r);
  if (!k.c || !n) return 0;
  SHTime from{}, to{};
  FN_SystemTimeToDate(&n->stSelStart, &from);
  FN_SystemTimeToDate(&n->stSelEnd, &to);
  if (same_day(from, *k.selStart) && same_day(to, *k.selEnd)) return 0;
  *k.selStart = from;
  *k.selEnd = to;
  return 1;
}

std::int32_t FN_MonthCalRefreshDayState(ob_this*, CTLDATA* r) {
  if (!calendar_of(r).c || !r->hwnd) return -1;
  SystemTime first{};
  const std::int32_t months = day_state_months(r, &first);
  if (months <= 0) return -1;
  return send_day_states(r, first, months, true) ? 0 : -1;
}

// Dresses the calendar that has just dropped down: the stored today, the styles of the picker's
// record, the first day of the week, then the size. It answers 1 even where there is nothing to
// do.
std::int32_t FN_DatePickerDropDown(CTLDATA* r) {
  const FN_DATEPICKER_CREATE* p = picker_of(r);
  if (!p || !r->hwnd) return 1;
  const auto calendar = reinterpret_cast<kvp::HWND>(kvp::usr::send_message(r->hwnd, kvp::DTM_GETMONTHCAL, 0, 0));
  if (!calendar) return 1;
  if (const std::uintptr_t* run = run_of(r); run && run[kTodayDay]) {
    SystemTime today{};
    // The signed step restores a negative year: a stored -1 becomes 1899.
    today.wYear = static_cast<std::uint16_t>(static_cast<std::intptr_t>(run[kTodayYear]) + 1900);
    today.wMonth = static_cast<std::uint16_t>(run[kTodayMonth] + 1);
    today.wDay = static_cast<std::uint16_t>(run[kTodayDay]);
    kvp::usr::send_message(calendar, kvp::MCM_SETTODAY, 0, reinterpret_cast<kvp::LPARAM>(&today));
  }
  auto style = static_cast<std::uint32_t>(kvp::usr::get_window_long(calendar, kvp::GWL_STYLE));
  // The two today styles hide something, so they are set when the record's value is 0; week
  // numbers are set when it is not.
  kvvm::fn::set_bits(style, kvp::MCS_NOTODAY, p->todaySection == 0);
  kvvm::fn::set_bits(style, kvp::MCS_NOTODAYCIRCLE, p->todayCircle == 0);
  kvvm::fn::set_bits(style, kvp::MCS_WEEKNUMBERS, p->weekNumbers != 0);
  kvp::usr::set_window_long(calendar, kvp::GWL_STYLE, static_cast<std::int32_t>(style));
  kvp::usr::send_message(calendar, kvp::MCM_SETFIRSTDAYOFWEEK, 0, p->firstDayOfWeek);
  kvp::gdi::Rect need{};
  // Asked after the styles are set, since week numbers and the today line change the space needed.
  // The width is the larger of the month's and the today line's, so that neither is cut off.
  kvp::usr::send_message(calendar, kvp::MCM_GETMINREQRECT, 0, reinterpret_cast<kvp::LPARAM>(&need));
  const auto todayWidth = static_cast<std::int32_t>(kvp::usr::send_message(calendar, kvp::MCM_GETMAXTODAYWIDTH, 0, 0));
  kvp::usr::set_window_pos(calendar, nullptr, 0, 0, std::max(need.right - need.left, todayWidth), need.bottom - need.top,
                           kvp::SWP_NOMOVE | kvp::SWP_NOZORDER | kvp::SWP_NOREDRAW);
  return 1;
}

std::int32_t FN_DatePickerCloseUp(CTLDATA*) { return 1; }

std::int32_t FN_DatePickerChanged(CTLDATA* r, const kvp::NmDateTimeChange* n) {
  FN_DATEPICKER_CREATE* p = picker_of(r);
  // Without a valid date (the check box cleared) the stored value stays and
  // the event goes on.
  if (!p || !n || n->dwFlags != kvp::GDT_VALID) return 1;
  SHTime t{};
  FN_SystemTimeToDateTime(&n->st, &t);
  // The comparison below is meant for whole seconds, so the control's milliseconds are dropped
  // first.
  t.microseconds = 0;
  // The same value again answers 0 and writes nothing.
  if (shdtDiffDate(&t, &p->value) == 0 && shdtDiffTime(&t, &p->value) == 0) return 0;
  p->value.year = t.year, p->value.month = t.month, p->value.day = t.day;
  p->value.hour = t.hour, p->value.minute = t.minute, p->value.second = t.second;
  // Keeps the object's attribute in step with the stored value, as fnDTPSetValue does.
  if (ob_this* s = task_of(r); s && r->object) kvvm::fn::Attrs(s, r->object).set_time(kvvm::ctl::kPickerValue, p->value);
  return 1;
}

}  // extern "C"
