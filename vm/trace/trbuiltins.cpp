// The trace built-ins of the global functions: traceopen, traceclose,
// tracebegin, traceend, traceenableactivity, tracedisableactivity,
// traceuser, traceerror and tracedump. Each answers 1 to the interpreter and
// gives its errorreturn value as the result; a null argument gives a null
// result and does nothing.
#include <cstdint>
#include <initializer_list>
#include <optional>

#include "vm/trace/trargs.h"
#include "vm/trace/trfile.h"
#include "vm/trace/trhook.h"
#include "vm/trace/trwriter.h"

namespace kvvm::trace {

namespace {

// Tested by gate() before anything else in each built-in, so no arguments are read once this bit
// is set.
constexpr std::uint32_t kTraceRefused = 1u << 2;  // the session's flags: the executable refuses tracing
// The errorreturn value given when tracing is refused; the result enumeration in trfile.h has no
// name for it.
constexpr std::int32_t kRefusedResult = 24;
// The sets of activities that actprofile and acttrace name.
constexpr std::int32_t kActProfile = 200, kActTrace = 201;

// The common gate: tracing refused, or another argument count.
std::optional<std::int32_t> gate(ob_this* s, std::uint32_t count, std::uint32_t wanted) {
  // An engaged optional means the result is already set and the caller must return at once. The
  // value inside is the 1 that result() answers to the interpreter, not the error code. Refusal is
  // tested before the argument count, so a refused session gets kRefusedResult even for a wrong
  // call.
  if (s->flags & kTraceRefused) return result(s, kRefusedResult);
  if (count != wanted) return result(s, kTraceGeneralError);
  return std::nullopt;
}

// Enables or disables the activity (or one of the two sets).
std::int32_t change_activity(ob_this* s, std::int32_t a, bool enable) {
  // Both sets and the single-activity case go through this one call, so enabling and disabling
  // follow the same rules.
  auto change = [s, enable](std::int32_t kind) {
    return enable ? ob_enable_event_trace(s, kind) : ob_disable_event_trace(s, kind);
  };
  // The profile set may be changed only between opening the trace file and beginning the trace:
  // without an open trace, or with tracing already active, no activity is touched. Neither set
  // includes kActLine, which has to be named on its own.
  if (a == kActProfile) {
    if (!s->profilingTrace) return kFileNotOpenError;
    if (s->tracingActive) return kTraceStartedError;
    std::int32_t r = kSuccess;
    for (std::int32_t kind : {kActEsql, kActRoutine, kActGarbageCollect, kActObjectCreate, kActObjectDestroy})
      r = change(kind);
    return r;
  }
  // This set is the profile set plus user and error events, and has no open or started test of its
  // own. It stops at the first failure and returns that code; kinds changed before it stay
  // changed. If kActUser fails, for example, the ESQL, routine and garbage collection changes
  // remain in effect.
  if (a == kActTrace) {
    std::int32_t r = kSuccess;
    for (std::int32_t kind : {kActEsql, kActRoutine, kActGarbageCollect, kActUser, kActError, kActObjectCreate,
                              kActObjectDestroy}) {
      r = change(kind);
      if (r != kSuccess) break;
    }
    return r;
  }
  // Any other number is passed on unchecked, so ob_enable_event_trace or ob_disable_event_trace
  // decides its result.
  return change(a);
}

// Shared body of the user and error events. The number is fetched before the text because each
// fetch takes the next argument, and both are fetched before either is tested for null. An event
// whose kind is not wanted gives kTraceGeneralError and records nothing.
std::int32_t event(ob_this* s, std::uint32_t count, std::int32_t kind) {
  if (auto g = gate(s, count, 2)) return *g;
  const std::optional<std::int32_t> value = number_arg(s);
  const std::optional<const char16_t*> text = text_arg(s);
  if (!value || !text) return null_result(s);
  if (!wants(s, static_cast<std::uint32_t>(kind))) return result(s, kTraceGeneralError);
  return result(s, kv_trace_record(s, kind, kAtomic, nullptr, 0, *value, *text));
}

// Writes a routine record that belongs to no real routine, to bracket the traced span. It has
// three words because kPayloadWords gives kActRoutine three, and the second equals kPseudoGroup.
// Nothing is written when routine records are not wanted.
void pseudo_routine(ob_this* s, std::int32_t category) {
  if (!wants(s, kActRoutine)) return;
  const std::uint32_t words[3] = {0xFFFFFFFFu, 0xFFFF, 0};
  kv_trace_record(s, kActRoutine, category, words, 3, 0, nullptr);
}

}  // namespace

}  // namespace kvvm::trace

using namespace kvvm::trace;

extern "C" {

KVVM_API std::int32_t FN_OpenTrace(ob_this* s, std::uint32_t count) {
  // The arguments are the file name, then the timer kind; the fetches below must keep that order.
  if (auto g = gate(s, count, 2)) return *g;
  const std::optional<const char16_t*> name = text_arg(s);
  const std::optional<std::int32_t> timer = number_arg(s);
  if (!name || !timer) return null_result(s);
  return result(s, ob_open_trace(s, *name, static_cast<std::uint32_t>(*timer)));
}

KVVM_API std::int32_t FN_CloseTrace(ob_this* s, std::uint32_t count) {
  if (auto g = gate(s, count, 0)) return *g;
  return result(s, ob_close_trace(s));
}

KVVM_API std::int32_t FN_BeginTrace(ob_this* s, std::uint32_t count) {
  if (auto g = gate(s, count, 1)) return *g;
  // A null label is taken as an empty text here, so unlike the other built-ins with arguments this
  // one still goes ahead.
  const char16_t* label = text_arg(s).value_or(u"");
  const std::int32_t r = ob_begin_trace(s, label);
  // The entry record is written only once the trace has begun; the begin result itself is what the
  // script gets.
  if (r == kSuccess) pseudo_routine(s, kEntry);
  return result(s, r);
}

KVVM_API std::int32_t FN_EndTrace(ob_this* s, std::uint32_t count) {
  if (auto g = gate(s, count, 0)) return *g;
  // A missing trace file takes precedence over a trace that was not started: with neither, the
  // result is kFileNotOpenError.
  if (!s->tracingActive || !s->profilingTrace) {
    return result(s, s->profilingTrace ? kTraceNotStartedError : kFileNotOpenError);
  }
  // The exit record has to come before ob_end_trace so that it lies inside the span and pairs with
  // the entry record from FN_BeginTrace.
  pseudo_routine(s, kExit);
  return result(s, ob_end_trace(s));
}

KVVM_API std::int32_t FN_EnableEventTrace(ob_this* s, std::uint32_t count) {
  if (auto g = gate(s, count, 1)) return *g;
  const std::optional<std::int32_t> a = number_arg(s);
  if (!a) return null_result(s);
  return result(s, change_activity(s, *a, true));
}

KVVM_API std::int32_t FN_DisableEventTrace(ob_this* s, std::uint32_t count) {
  if (auto g = gate(s, count, 1)) return *g;
  const std::optional<std::int32_t> a = number_arg(s);
  if (!a) return null_result(s);
  return result(s, change_activity(s, *a, false));
}

KVVM_API std::int32_t FN_TraceUserEvent(ob_this* s, std::uint32_t count) { return event(s, count, kActUser); }

KVVM_API std::int32_t FN_TraceErrorEvent(ob_this* s, std::uint32_t count) { return event(s, count, kActError); }

KVVM_API std::int32_t FN_DumpTrace(ob_this* s, std::uint32_t count) {
  // No open trace is needed; ob_dump_trace in fact turns the call down while this session has one
  // open.
  if (auto g = gate(s, count, 2)) return *g;
  const std::optional<const char16_t*> trace = text_arg(s);
  const std::optional<const char16_t*> dump = text_arg(s);
  if (!trace || !dump) return null_result(s);
  return result(s, ob_dump_trace(s, *trace, *dump));
}

}  // extern "C"
