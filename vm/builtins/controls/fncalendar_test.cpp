// Date pickers and month calendars.
#include "platform/gdi/snapshot.h"
#include "platform/gdi/windowdc.h"
#include "platform/user/driver.h"
#include "platform/user/paint.h"
#include "vm/builtins/controls/ctl_testing.h"
#include "vm/builtins/controls/fncalendar.h"
#include "vm/builtins/controls/fnctlframe.h"
#include "vm/window/fndispatch.h"
#include "vm/window/fnevents.h"
#include "vm/window/fnmsgmap.h"
#include "platform/user/input.h"
#include "base/containers/shlist.h"
#include <functional>

namespace {

using ctltest::Control;

// Builds a time from a full year and a fraction in microseconds, so 123000 means 123 ms. The
// stored year counts from 1900: a value built with 1999 reads back as 99.
SHTime day(int year, int month, int d, int h = 0, int m = 0, int s = 0, int micro = 0) {
  SHTime t{};
  shdtBuildTime(&t, year, month, d, h, m, s, micro);
  return t;
}

// The events the built-ins and the window layer raise, counted; an event
// may run a script of its own.
struct Events {
  // Counts the picker's value change as well as the calendar's date change, because the fixture
  // gives both events the same id.
  int datechanged = 0;
  int other = 0;
  // Runs inside the stubbed event, after the count has gone up, so a test can call a built-in
  // while the one that raised the event is still on the stack.
  std::function<void()> script;
};
// The stubs capture nothing, so they reach their state through this global. SetUp resets it, which
// keeps counts and scripts from leaking between tests.
Events g_events;

// Replaces the event dispatch with counting stubs and freezes the clock, so that tests can check
// exactly which calls and notifications raise an event.
class CalendarTest : public ctltest::CtlTest {
 protected:
  void SetUp() override {
    CtlTest::SetUp();
    g_events = Events{};
    seams_ = kvvm::fn::default_dispatch_seams();
    // Only these two tokens get id 30; every other token gets 0xFFFF.
    seams_.event_id = [](ob_this*, OB_OBJECT*, std::uint16_t token) -> std::uint16_t { return token == FN_EVT_mcdatechanged || token == FN_EVT_dtpvaluechanged ? 30 : 0xFFFF; };
    seams_.run_event = [](ob_this*, OB_OBJECT*, std::uint16_t, OT_DATA_NODE*, std::uint32_t) -> std::uint32_t {
      ++g_events.datechanged;
      if (g_events.script) g_events.script();
      return 1;
    };
    seams_.return_value = [](ob_this*) { return 0; };
    // The address of a member is installed, so TearDown has to put the previous table back before
    // the fixture goes away.
    old_ = kvvm::fn::install_dispatch_seams(&seams_);
    // Time moves only through advance_clock, so the 2 ms window between selections doesn't depend
    // on how fast the test runs.
    kvp::usr::driver::set_virtual_clock(true, 5000);
    mode_ = s_->mode;
    s_->mode = OB_MODE_RUNTIME;  // events run as in an application
  }
  void TearDown() override {
    kvp::usr::driver::set_virtual_clock(false, 0);
    s_->mode = mode_;
    kvvm::fn::install_dispatch_seams(old_);
    CtlTest::TearDown();
  }
  Control& calendar(std::int32_t width = 200, std::int32_t height = 200) {
    Control& o = control(FN_CLASS_MONTHCALENDAR, u"SysMonthCal32", kvp::MCS_DAYSTATE | kvp::MCS_MULTISELECT, width, height);
    CTLDATA* r = record_of(o);
    r->kind = 16;
    r->createData = kvstg_alc(s_->storage, sizeof(FN_MONTHCAL_CREATE), nullptr);
    *static_cast<FN_MONTHCAL_CREATE*>(r->createData) = FN_MONTHCAL_CREATE{};
    // The limit has to cover the ranges the tests select; the longest, 14 to 20 December, is 7
    // days.
    send(o, kvp::MCM_SETMAXSELCOUNT, 31);
    return o;
  }
  // The default style gives the picker a check box, which the test of an empty value needs. The
  // drop-down test passes 0 to do without it.
  Control& picker(std::int32_t todaySection = 1, std::uint32_t style = kvp::DTS_SHOWNONE) {
    Control& o = control(FN_CLASS_DATEPICKER, u"SysDateTimePick32", style, 150, 24);
    CTLDATA* r = record_of(o);
    r->kind = 17;
    auto* c = static_cast<FN_DATEPICKER_CREATE*>(kvstg_alc(s_->storage, sizeof(FN_DATEPICKER_CREATE), nullptr));
    *c = FN_DATEPICKER_CREATE{};
    c->todaySection = todaySection;
    c->todayCircle = 1;
    r->createData = c;
    return o;
  }
  // Valid for calendars only: the cast is unchecked, and a picker's createData holds a different
  // structure.
  FN_MONTHCAL_CREATE& attrs(Control& o) { return *static_cast<FN_MONTHCAL_CREATE*>(record_of(o)->createData); }
  OT_DATA_NODE date(const SHTime& t) { return time_value(OT_DATE, t); }
  // Reads an argument back after the call. The getters return dates through their arguments, so
  // tests pass a placeholder such as 2000-01-01 and look here for what replaced it.
  SHTime at(std::size_t i) { return *ot_ptr<const SHTime>(&args_[i]); }
  // Asks the control itself rather than a built-in, so a setter is checked against what the window
  // really holds. The first date is the start of the range, the second its end.
  std::pair<SHTime, SHTime> selection(Control& o) {
    kvp::SystemTime st[2]{};
    send(o, kvp::MCM_GETSELRANGE, 0, reinterpret_cast<kvp::LPARAM>(st));
    SHTime a{}, b{};
    FN_SystemTimeToDate(&st[0], &a);
    FN_SystemTimeToDate(&st[1], &b);
    return {a, b};
  }
  std::int32_t mode_ = 0;
  kvvm::fn::DispatchSeams seams_{};
  const kvvm::fn::DispatchSeams* old_ = nullptr;
};

bool same(const SHTime& a, const SHTime& b) { return shdtDiffDate(&a, &b) == 0; }

// Two selections within 2 ms raise datechanged once (both select); a call
// from the event changes nothing; the control's own notification of a
// method's selection fires nothing either, a user's does.
TEST_F(CalendarTest, SelectionRaisesDateChangedOnce) {
  Control& mc = calendar();
  EXPECT_EQ(int_on(mc, fnMCSetSelectedDate, {date(day(2026, 12, 10))}), 0);
  EXPECT_EQ(g_events.datechanged, 1);
  // The clock is now at 5001, 1 ms after the first selection: the date still moves to the 11th,
  // but no second event is raised.
  kvp::usr::driver::advance_clock(1);
  EXPECT_EQ(int_on(mc, fnMCSetSelectedDate, {date(day(2026, 12, 11))}), 0);
  EXPECT_EQ(g_events.datechanged, 1);
  EXPECT_TRUE(same(selection(mc).first, day(2026, 12, 11)));
  // At 5004 the window has passed, counted from either earlier selection, so the next one raises
  // an event again.
  kvp::usr::driver::advance_clock(3);
  std::int32_t inner = 99;
  g_events.script = [&] {
    inner = fnMCSetSelectedDate(s_, 0);  // the busy flag refuses before any argument is read
    // The built-in leaves its result in the session, so this replaces the C++ return value. Ending
    // at 0 instead of 99 also proves that the script ran.
    inner = int_value();
  };
  // The dates are given in reverse; the selection still comes out as 14 to 20 December.
  EXPECT_EQ(int_on(mc, fnMCSetSelectedRange, {date(day(2026, 12, 20)), date(day(2026, 12, 14))}), 0);
  EXPECT_EQ(g_events.datechanged, 2);
  EXPECT_EQ(inner, 0);
  // The script must go before the notifications below, since the one with a new date raises
  // another event and would run it again.
  g_events.script = nullptr;
  const auto [from, to] = selection(mc);
  EXPECT_TRUE(same(from, day(2026, 12, 14)));
  EXPECT_TRUE(same(to, day(2026, 12, 20)));

  // The control's own notification: the method's selection repeats, a new one fires.
  kvp::NmSelChange n{};
  n.nmhdr.hwndFrom = window_of(mc);
  n.nmhdr.code = kvp::MCN_SELCHANGE;
  FN_DateToSystemTime(&from, &n.stSelStart);
  FN_DateToSystemTime(&to, &n.stSelEnd);
  FN_CtlNotify(parent_, kvp::WM_NOTIFY, 0, reinterpret_cast<kvp::LPARAM>(&n));
  EXPECT_EQ(g_events.datechanged, 2);
  const SHTime other = day(2026, 12, 24);
  FN_DateToSystemTime(&other, &n.stSelStart);
  FN_DateToSystemTime(&other, &n.stSelEnd);
  FN_CtlNotify(parent_, kvp::WM_NOTIFY, 0, reinterpret_cast<kvp::LPARAM>(&n));
  EXPECT_EQ(g_events.datechanged, 3);
  EXPECT_EQ(int_on(mc, fnMCSetSelectedDate, {null(OT_DATE)}), -2);
  EXPECT_EQ(int_on(windowless(FN_CLASS_MONTHCALENDAR), fnMCSetSelectedDate, {date(day(2026, 1, 1))}), -3);
}

TEST_F(CalendarTest, SelectionAndLimitsReadBack) {
  Control& mc = calendar();
  ASSERT_EQ(int_on(mc, fnMCSetSelectedDate, {date(day(2026, 6, 2))}), 0);
  // A single selected day is not a range, so this getter gives -1 and the date getter succeeds.
  // Once 2 to 4 June is selected, the two swap roles.
  EXPECT_EQ(int_on(mc, fnMCGetSelectedRange, {date(day(2000, 1, 1)), date(day(2000, 1, 1))}), -1);
  EXPECT_EQ(int_on(mc, fnMCGetSelectedDate, {date(day(2000, 1, 1))}), 0);
  EXPECT_TRUE(same(at(0), day(2026, 6, 2)));
  ASSERT_EQ(int_on(mc, fnMCSetSelectedRange, {date(day(2026, 6, 2)), date(day(2026, 6, 4))}), 0);
  EXPECT_EQ(int_on(mc, fnMCGetSelectedDate, {date(day(2000, 1, 1))}), -1);
  EXPECT_EQ(int_on(mc, fnMCGetSelectedRange, {date(day(2000, 1, 1)), date(day(2000, 1, 1))}), 0);
  EXPECT_TRUE(same(at(1), day(2026, 6, 4)));

  EXPECT_EQ(int_on(mc, fnMCGetDateLimits, {date(day(2000, 1, 1)), date(day(2000, 1, 1))}), -1);
  // Limits given in reverse are accepted and read back with the earlier date first.
  EXPECT_EQ(int_on(mc, fnMCSetDateLimits, {date(day(2027, 3, 1)), date(day(2026, 1, 15))}), 0);
  EXPECT_EQ(int_on(mc, fnMCGetDateLimits, {date(day(2000, 1, 1)), date(day(2000, 1, 1))}), 0);
  EXPECT_TRUE(same(at(0), day(2026, 1, 15)));
  EXPECT_TRUE(same(at(1), day(2027, 3, 1)));
  EXPECT_EQ(int_on(mc, fnMCSetDateLimits, {null(OT_DATE), date(day(2026, 1, 15))}), -2);

  EXPECT_EQ(int_on(mc, fnMCSetToday, {date(day(2026, 6, 9))}), 0);
  on(mc, fnMCGetToday);
  EXPECT_TRUE(same(time_result(), day(2026, 6, 9)));
  EXPECT_GT(int_on(mc, fnMCGetDisplayRange, {date(day(2000, 1, 1)), date(day(2000, 1, 1)), i16(1)}), 0);
  EXPECT_TRUE(same(at(0), day(2026, 6, 1)));
}

// Bold days: a monthly day in every month survives a once-off clear of the
// same day; single days come and go; clearing empties everything.
TEST_F(CalendarTest, BoldDays) {
  Control& mc = calendar();
  EXPECT_EQ(int_on(mc, fnMCSetBoldDate, {date(day(2026, 12, 15)), boolean(true), i16(1)}), 0);
  // Without a repeat argument the call concerns the single day only, so the monthly 15th set above
  // stays bold.
  EXPECT_EQ(int_on(mc, fnMCSetBoldDate, {date(day(2026, 12, 15)), boolean(false)}), 0);
  EXPECT_EQ(int_on(mc, fnMCSetBoldDate, {date(day(2027, 2, 3)), boolean(true)}), 0);
  EXPECT_EQ(int_on(mc, fnMCSetBoldDate, {date(day(2026, 12, 25)), boolean(true), i16(2)}), 0);
  std::uint32_t* states = nullptr;
  // States cover whole months: though the start is the 20th, November's state still includes the
  // 15th. Four months run from November to February.
  const SHTime start = day(2026, 11, 20);
  FN_MonthCalDayState(record_of(mc), &start, 4, &states);
  ASSERT_NE(states, nullptr);
  // Day d is bit d - 1, so the 15th is bit 14, the 25th bit 24 and the 3rd bit 2.
  const std::uint32_t fifteenth = 1u << 14;
  EXPECT_EQ(states[0], fifteenth);                  // November
  EXPECT_EQ(states[1], fifteenth | (1u << 24));     // December: yearly 25th
  EXPECT_EQ(states[2], fifteenth);                  // January
  EXPECT_EQ(states[3], fifteenth | (1u << 2));      // February: the single day
  kvstg_fee(s_->storage, states);
  // Only the single day, 3 February, is in the list; the monthly and yearly days add no entry to
  // it.
  EXPECT_EQ(shlist_get_count(attrs(mc).boldDates), 1);
  EXPECT_EQ(int_on(mc, fnMCSetBoldDate, {date(day(2027, 2, 3)), boolean(false)}), 0);
  EXPECT_EQ(shlist_get_count(attrs(mc).boldDates), 0);
  EXPECT_EQ(int_on(mc, fnMCClearBoldDates), 0);
  EXPECT_EQ(attrs(mc).boldDates, nullptr);
  for (int m = 0; m < 12; ++m) EXPECT_EQ(attrs(mc).dayState[m], 0);
  EXPECT_EQ(int_on(mc, fnMCSetBoldDate, {null(OT_DATE), boolean(true)}), -1);
  EXPECT_EQ(FN_MonthCalRefreshDayState(s_, record_of(mc)), 0);
}

// The picker's value: none while its check box is cleared; a time alone
// keeps the date; the time drops milliseconds, the value keeps them.
TEST_F(CalendarTest, PickerValue) {
  Control& dtp = picker();
  kvp::usr::send_message(window_of(dtp), kvp::DTM_SETSYSTEMTIME, kvp::GDT_NONE, 0);
  EXPECT_EQ(int_on(dtp, fnDTPGetValue, {time_value(OT_DATETIME, day(1999, 1, 1))}), -1);
  EXPECT_EQ(at(0).year, 99);  // unchanged
  on(dtp, fnDTPGetDate);
  EXPECT_TRUE(is_null());

  EXPECT_EQ(int_on(dtp, fnDTPSetValue, {time_value(OT_DATETIME, day(2026, 3, 4, 10, 0, 0, 123000))}), 1);
  EXPECT_EQ(int_on(dtp, fnDTPGetValue, {time_value(OT_DATETIME, day(1999, 1, 1))}), 1);
  EXPECT_EQ(at(0).microseconds, 123000);
  on(dtp, fnDTPGetTime);
  EXPECT_EQ(type(), OT_TIME);
  EXPECT_EQ(time_result().microseconds, 0);
  EXPECT_EQ(time_result().hour, 10);

  // A null date with a time replaces only the time, so 4 March 2026 stays and 10:00 becomes
  // 12:34:56.
  EXPECT_EQ(int_on(dtp, fnDTPSetValue, {null(OT_DATE), time_value(OT_TIME, day(1900, 1, 1, 12, 34, 56))}), 1);
  on(dtp, fnDTPGetDate);
  EXPECT_TRUE(same(time_result(), day(2026, 3, 4)));
  on(dtp, fnDTPGetTime);
  EXPECT_EQ(time_result().minute, 34);
  EXPECT_EQ(dtp.at(kvvm::ctl::kPickerValue).type, OT_DATETIME);
  EXPECT_EQ(int_on(dtp, fnDTPGetValue, {date(day(1999, 1, 1)), time_value(OT_TIME, day(1999, 1, 1))}), 1);
  EXPECT_TRUE(same(at(0), day(2026, 3, 4)));
  EXPECT_EQ(at(1).hour, 12);
  // The time argument went in with year 99 and comes back with 71, so the getter rewrites its date
  // part too and doesn't leave the caller's.
  EXPECT_EQ(at(1).year, 71);
  EXPECT_EQ(int_on(dtp, fnDTPSetValue, {null(OT_DATE), null(OT_TIME)}), -2);
  EXPECT_EQ(int_on(windowless(FN_CLASS_DATEPICKER), fnDTPSetValue, {time_value(OT_DATETIME, day(2026, 1, 1))}), -1);

  EXPECT_EQ(int_on(dtp, fnDTPSetToday, {date(day(2026, 7, 1))}), 0);
  on(dtp, fnDTPGetToday);
  EXPECT_TRUE(same(time_result(), day(2026, 7, 1)));
  EXPECT_EQ(int_on(dtp, fnDTPSetToday, {null(OT_DATE)}), -1);
}

// A change notification that repeats the stored value fires no event.
TEST_F(CalendarTest, PickerChangeNotifications) {
  Control& dtp = picker();
  auto* c = static_cast<FN_DATEPICKER_CREATE*>(record_of(dtp)->createData);
  // Stored directly, not through the setter, so the value property is still unwritten and the
  // check below can tell whether the notification wrote it.
  c->value = day(2026, 5, 5, 8, 30, 0);
  kvp::NmDateTimeChange n{};
  n.nmhdr.hwndFrom = window_of(dtp);
  n.nmhdr.code = kvp::DTN_DATETIMECHANGE;
  n.dwFlags = kvp::GDT_VALID;
  FN_DateTimeToSystemTime(&c->value, &n.st);
  // The stored value has no milliseconds. A difference of 250 ms alone must still count as the
  // same value, while the change of hour below does not.
  n.st.wMilliseconds = 250;
  FN_CtlNotify(parent_, kvp::WM_NOTIFY, 0, reinterpret_cast<kvp::LPARAM>(&n));
  EXPECT_EQ(g_events.datechanged, 0);
  EXPECT_FALSE(dtp.written(kvvm::ctl::kPickerValue));
  n.st.wHour = 9;
  FN_CtlNotify(parent_, kvp::WM_NOTIFY, 0, reinterpret_cast<kvp::LPARAM>(&n));
  EXPECT_EQ(g_events.datechanged, 1);
  EXPECT_EQ(c->value.hour, 9);
  EXPECT_TRUE(dtp.written(kvvm::ctl::kPickerValue));
}

// Dropping down: the calendar follows the picker's settings; without the
// today section it has no today line and takes its smallest size.
TEST_F(CalendarTest, PickerDropDown) {
  for (std::int32_t todaySection : {0, 1}) {
    Control& dtp = picker(todaySection, 0);
    static_cast<std::uintptr_t*>(record_of(dtp)->runData)[4] = 0;  // no today of its own
    kvp::usr::send_message(window_of(dtp), kvp::WM_KEYDOWN, kvp::VK_F4, 0);
    on(dtp, fnDTPGetCalendar);
    // The handle comes back as a signed long; going through 32 unsigned bits keeps a high bit from
    // being sign-extended into the pointer.
    const auto calendar = reinterpret_cast<kvp::HWND>(static_cast<std::uintptr_t>(static_cast<std::uint32_t>(long_value())));
    ASSERT_NE(calendar, nullptr);
    EXPECT_EQ(FN_DatePickerDropDown(record_of(dtp)), 1);
    const auto style = static_cast<std::uint32_t>(kvp::usr::get_window_long(calendar, kvp::GWL_STYLE));
    EXPECT_EQ((style & kvp::MCS_NOTODAY) != 0, todaySection == 0);
    kvp::gdi::Rect need{}, now{};
    kvp::usr::send_message(calendar, kvp::MCM_GETMINREQRECT, 0, reinterpret_cast<kvp::LPARAM>(&need));
    kvp::usr::get_window_rect(calendar, &now);
    // The height must match the required minimum exactly, while the width may be larger.
    EXPECT_EQ(now.bottom - now.top, need.bottom - need.top);
    EXPECT_GE(now.right - now.left, need.right - need.left);
    // Escape goes to both windows, to end this drop-down before the next pass creates its own
    // picker.
    kvp::usr::send_message(window_of(dtp), kvp::WM_KEYDOWN, kvp::VK_ESCAPE, 0);
    kvp::usr::send_message(calendar, kvp::WM_KEYDOWN, kvp::VK_ESCAPE, 0);
  }
}

TEST_F(CalendarTest, ConversionsAndComparisons) {
  const SHTime a = day(2026, 2, 28, 23, 59, 58, 999999), b = day(2026, 3, 1);
  kvp::SystemTime st{};
  FN_DateTimeToSystemTime(&a, &st);
  // 999999 microseconds are cut to 999 ms; rounding would give 1000, which is outside the field's
  // range.
  EXPECT_EQ(st.wMilliseconds, 999);
  EXPECT_EQ(st.wMonth, 2);
  // Starts at 7 so that the 0 below shows the flag is written on success too.
  std::int32_t failed = 7;
  EXPECT_EQ(FN_CompareDateTime(&a, &b, &failed), -1);
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(FN_CompareDateTime(&b, &a, &failed), 1);
  EXPECT_EQ(FN_CompareDateTime(&a, &a, &failed), 0);
  // A missing time gives -1, the same as "earlier", so only the flag tells the two apart.
  EXPECT_EQ(FN_CompareDateTime(&a, nullptr, &failed), -1);
  EXPECT_EQ(failed, 1);
}

}  // namespace
