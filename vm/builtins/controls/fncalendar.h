#pragma once
// Date pickers and month calendars: their built-ins, the conversions between
// the system's date-time record and the platform's SYSTEMTIME, the month
// calendar's bold days, and the operations the window layer calls for the
// notifications of both controls.
#include <cstdint>

#include "base/datetime/shtime.h"
#include "base/render/ctldata.h"
#include "platform/user/controls/controls.h"
#include "vm/export.h"

struct ob_this;

#define KV_CAL_BUILTIN(name) KVVM_API std::int32_t name(ob_this* session, std::uint32_t argCount);

extern "C" {

// DatePicker.
KV_CAL_BUILTIN(fnDTPGetToday)
KV_CAL_BUILTIN(fnDTPSetToday)
KV_CAL_BUILTIN(fnDTPGetText)
KV_CAL_BUILTIN(fnDTPGetValue)
KV_CAL_BUILTIN(fnDTPSetValue)
KV_CAL_BUILTIN(fnDTPGetCalendar)
KV_CAL_BUILTIN(fnDTPGetDate)
KV_CAL_BUILTIN(fnDTPGetTime)
// MonthCalendar.
KV_CAL_BUILTIN(fnMCClearBoldDates)
KV_CAL_BUILTIN(fnMCGetDisplayRange)
KV_CAL_BUILTIN(fnMCGetDateLimits)
KV_CAL_BUILTIN(fnMCGetSelectedDate)
KV_CAL_BUILTIN(fnMCGetSelectedRange)
KV_CAL_BUILTIN(fnMCGetToday)
KV_CAL_BUILTIN(fnMCSetBoldDate)
KV_CAL_BUILTIN(fnMCSetDateLimits)
KV_CAL_BUILTIN(fnMCSetSelectedDate)
KV_CAL_BUILTIN(fnMCSetSelectedRange)
KV_CAL_BUILTIN(fnMCSetToday)

// ---- Conversions ----
KVVM_API void FN_DateTimeToSystemTime(const SHTime* in, kvp::SystemTime* out);
KVVM_API void FN_DateToSystemTime(const SHTime* in, kvp::SystemTime* out);  // the time of day 0
KVVM_API void FN_SystemTimeToDateTime(const kvp::SystemTime* in, SHTime* out);
KVVM_API void FN_SystemTimeToDate(const kvp::SystemTime* in, SHTime* out);  // time and microseconds 0
KVVM_API void FN_DateOnly(const SHTime* in, SHTime* out);
KVVM_API std::int32_t FN_SystemTimeSameDate(const kvp::SystemTime* a, const kvp::SystemTime* b);
// -1, 0 or 1; -1 with *failed 1 when either is missing or not a valid time.
KVVM_API std::int32_t FN_CompareSystemTime(const kvp::SystemTime* a, const kvp::SystemTime* b, std::int32_t* failed);
KVVM_API std::int32_t FN_CompareDateTime(const SHTime* a, const SHTime* b, std::int32_t* failed);

// ---- The month calendar's bold days ----
// repeat: 0 once, 1 monthly, 2 yearly.
KVVM_API void FN_MonthCalSetBoldDate(CTLDATA* record, const SHTime* date, std::int32_t on, std::int32_t repeat);
// n day states of the months from start's on (blocks of the task session's
// storage, freed by the caller with kvstg_fee): 1.
KVVM_API std::int32_t FN_MonthCalDayState(CTLDATA* record, const SHTime* start, std::int32_t months,
                                          std::uint32_t** out);

// ---- For the window layer ----
KVVM_API void FN_MonthCalGetDayState(CTLDATA* record, kvp::NmDayState* notification);
// 1 when the selection differs from the stored one (which then follows), 0 when it is the same.
KVVM_API std::int32_t FN_MonthCalSelChange(CTLDATA* record, const kvp::NmSelChange* notification);
KVVM_API std::int32_t FN_MonthCalRefreshDayState(ob_this* task, CTLDATA* record);
KVVM_API std::int32_t FN_DatePickerDropDown(CTLDATA* record);
KVVM_API std::int32_t FN_DatePickerCloseUp(CTLDATA* record);
// 1 to go on with the change event, 0 to suppress it.
KVVM_API std::int32_t FN_DatePickerChanged(CTLDATA* record, const kvp::NmDateTimeChange* notification);

}  // extern "C"

#undef KV_CAL_BUILTIN
