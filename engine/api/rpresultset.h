#pragma once
// Result sets: a table of typed values seen through IKV_ResultSet. The
// engine hands out one over a buffer of a report, writes definition syntax
// from any result set and builds a report from it with its rows copied in,
// and sends a buffer's rows to the application server's result-set stream.
#include <cstdint>

#include "base/contracts/resultset.h"
#include "engine/definition/rprecords.h"

// A result-set object over a buffer (0 primary, 1 delete, 2 filter) of the
// report, or of the report whose data it shares; one reference, 0. -5
// without a report or out argument, -1 when no object could be made.
std::int32_t rpGenerateResultSetObject(RPRowpane* report, std::uint16_t buffer, IKV_ResultSet** out);

// The definition syntax of a report over the result set's columns: a text
// on the shared heap (KvHeap_free), or none when the set fails to describe
// itself.
char16_t* rpSyntaxFromResultSet(IKV_ResultSet* set);

// A new window-less report from the result set, its rows copied in, in
// place of the old instance (whose report is destroyed): the last copy
// status (0), -4 for a column type that cannot be copied, -5 on a failure.
// A window is not supported here yet: -5.
std::int32_t rpCreateFromResultSet(void* window, RPInstance* instance, IKV_ResultSet* set, RPInstance** out);

// Sends the rows of a buffer (0 primary, 1 delete, 2 filter) to the
// application server's result-set stream through its dispatcher library
// (libzdispatch), decimals converted by its component-support library
// (libzcs): 0, -5 for a bad buffer code, -10 outside the server or without
// the decimal conversion, -11 a dispatcher function missing, -12 a call the
// dispatcher refused. The owner of shared data is sent first.
std::int32_t rpGenerateResultSet(RPRowpane* report, std::uint16_t buffer);

// A date-time as the application server takes it: the day counted from
// 1 January 1900 and the time of day in 1/300 seconds.
void rpServerDateTime(const SHTime& value, std::int32_t* day, std::uint32_t* time);
