#pragma once
// The trace writer: one trace file per session, driven by the trace
// built-ins or by a host through these exports. Results are errorreturn
// values (vm/trace/trfile.h).
#include <cstdint>

#include "vm/export.h"
#include "vm/objmgr/objapi.h"

extern "C" {

// Opens the file (created or truncated) and writes its header: 9 when a
// trace is open, 5 when the file cannot be made or the header not written
// (the trace then stays open), else 1. The mask starts with user events.
KVVM_API std::int32_t ob_open_trace(ob_this* s, const char16_t* fileName, std::uint32_t timerKind);
// Ends a begun span, writes the group and library tables, completes the
// header and closes the file: 8 without a trace, 4 when the stream failed, else 1.
KVVM_API std::int32_t ob_close_trace(ob_this* s);
KVVM_API std::int32_t ob_begin_trace(ob_this* s, const char16_t* label);
KVVM_API std::int32_t ob_end_trace(ob_this* s);
// A kind outside 0 to 31 has no bit in the mask: 14, the mask unchanged.
KVVM_API std::int32_t ob_enable_event_trace(ob_this* s, std::int32_t kind);
KVVM_API std::int32_t ob_disable_event_trace(ob_this* s, std::int32_t kind);
// One record: kind, category, then the payload as 32-bit values (kinds 1 to
// 6), a 32-bit value and a zero-terminated UTF-16 text (kinds 7 and 8), the
// label text (kind 9, category 1). Callers test the begun flag and the mask.
KVVM_API std::int32_t _ob_trace_event(ob_this* s, std::int32_t kind, std::int32_t category, ...);
// The text dump of a finished trace file.
KVVM_API std::int32_t ob_dump_trace(ob_this* s, const char16_t* traceFile, const char16_t* dumpFile);

}  // extern "C"
