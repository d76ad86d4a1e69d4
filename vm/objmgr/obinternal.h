#pragma once
// Pieces shared by the object manager's sources: the trace lines of a
// context and small helpers.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "base/containers/shlist.h"
#include "base/logs/kvlog.h"
#include "base/trace/shdbg.h"
#include "platform/sync/sync.h"
#include "vm/objmgr/objapi.h"

namespace kvvm::ob {

// The object manager's message of that id with its one "%s" replaced by the
// argument.
std::u16string format_message(std::int32_t id, const char16_t* argument);

// The elements of a list in order (its nodes form a ring: walk by count).
inline std::vector<void*> list_elements(const shlist* list) {
  std::vector<void*> out;
  const shlist_node* n = list ? list->first : nullptr;
  for (std::int32_t i = 0; list && i < list->count && n; ++i, n = n->next) out.push_back(n->element);
  return out;
}

// Trace classes of these parts.
constexpr std::int32_t kTraceAlloc = 3;
constexpr std::int32_t kTraceQueue = 38;

// While no log manager holds a log, a check reads the registrations word
// and whether the thread still holds a log it found (which it then lets
// go), and looks nothing up. Else the registered "System Debug Log" is looked up
// again after every kChecksPerLookup checks of a thread, and at once when
// the registrations changed since the thread's last look-up; between
// look-ups the thread's count, the word its last look-up read and whether
// that look-up found the log are all a check reads (obtrace.cpp). They lie
// in one thread-local record, so that a check finds the thread's storage
// once.
constexpr std::uint32_t kChecksPerLookup = 64;
struct TraceChecks {
  std::uint32_t count = 0;
  bool logFound = false;
  std::uint64_t registrations = 0;  // the word read before the last look-up
  // Whether this check looks the log up; the registrations word in logs.
  bool look_up(std::uint64_t logs) { return count++ % kChecksPerLookup == 0 || logs != registrations; }
};
extern thread_local constinit TraceChecks t_traceChecks;
// How many threads hold a log they found (their logFound set): while none
// does, this thread's logFound is clear, known without its thread-local
// record (TraceScope::surely_quiet).
inline std::atomic<std::uint32_t> g_logHolders{0};

// Whether the registered "System Debug Log" exists, looked up now. An
// operation of many steps that finds none (a group read) sets the context's
// logQuiet for its lifetime: its steps then look only at the context's own
// trace, and a log registered meanwhile is seen from the next operation on.
bool debug_log_found();

// Makes the context's trace context current for one line and says whether the
// class is wanted. The process has one current trace context, so the lines of
// all sessions are written one at a time.
class TraceScope {
 public:
  // A session that does not trace, between look-ups that found no log, is
  // decided here.
  TraceScope(ob_this* context, std::int32_t traceClass) {
    const ShDbgContext* t = context ? context->trace : nullptr;
    if (t && t->active) {
      start(context, traceClass, LogCheck::kUncounted);
      return;
    }
    if (context && context->logQuiet) return;  // as quiet() says
    const std::uint64_t logs = kvshared::logs::registrations();
    TraceChecks& checks = t_traceChecks;
    if (!kvshared::logs::any_registered(logs)) {
      // No log to look up; one this thread still holds is let go.
      if (checks.logFound) [[unlikely]]
        debug_log_found();
      return;
    }
    const bool lookup = checks.look_up(logs);
    if (!lookup && !checks.logFound) return;
    start(context, traceClass, lookup ? LogCheck::kLookUp : LogCheck::kLastFound);
  }
  ~TraceScope() {
    if (locked_) finish();
  }
  TraceScope(const TraceScope&) = delete;
  TraceScope& operator=(const TraceScope&) = delete;
  explicit operator bool() const { return on_; }
  // Whether a scope would be off without a look: no trace of the session's
  // own on, and the operation under way found no debug log.
  static bool quiet(const ob_this* context) {
    if (!context || !context->logQuiet) return false;
    const ShDbgContext* t = context->trace;
    return !t || !t->active;
  }
  // Whether possible answers false now without counting a check or looking
  // the log up, known without the thread's record: the session does not
  // trace, and no log is registered nor held by any thread (or the
  // operation under way found none). Its answer may then be taken from
  // here; false says nothing (possible decides).
  static bool surely_quiet(const ob_this* context) {
    const ShDbgContext* t = context->trace;
    if (t && t->active) return false;
    if (context->logQuiet) return true;
    return !kvshared::logs::any_registered(kvshared::logs::registrations()) &&
           g_logHolders.load(std::memory_order_relaxed) == 0;
  }
  // Whether a scope could be on now, counted as one check as a scope counts
  // it: the session traces, or the debug log was found by the last look-up
  // (or by the one made here, when one is due).
  static bool possible(ob_this* context) {
    const ShDbgContext* t = context ? context->trace : nullptr;
    if (t && t->active) return true;
    if (context && context->logQuiet) return false;
    const std::uint64_t logs = kvshared::logs::registrations();
    TraceChecks& checks = t_traceChecks;
    if (!kvshared::logs::any_registered(logs)) return checks.logFound && debug_log_found();
    if (checks.look_up(logs)) return debug_log_found();
    return checks.logFound;
  }

 private:
  // How the debug log is had: counted and looked up here, or already
  // counted, looked up now or the one the last look-up found.
  enum class LogCheck { kUncounted, kLookUp, kLastFound };
  void start(ob_this* context, std::int32_t traceClass, LogCheck check);
  void finish();

  ShDbgContext* previous_ = nullptr;
  bool locked_ = false;
  bool on_ = false;
};

// The entering line of an operation now, its leaving line when the scope ends.
// Whether either may be written is decided once, on entering: an operation
// that began untraced writes neither line.
class TraceEnter {
 public:
  TraceEnter(ob_this* context, std::int32_t traceClass, const char16_t* name)
      : TraceEnter(context, traceClass, name, TraceScope::possible(context)) {}
  // With the check made already: possible is what TraceScope::possible
  // answered for this operation.
  TraceEnter(ob_this* context, std::int32_t traceClass, const char16_t* name, bool possible)
      : context_(context), class_(traceClass), name_(name), possible_(possible) {
    if (possible_) [[unlikely]]
      write_entering();
  }
  ~TraceEnter() {
    if (possible_) [[unlikely]]
      write_leaving();
  }
  TraceEnter(const TraceEnter&) = delete;
  TraceEnter& operator=(const TraceEnter&) = delete;
  // Whether the operation's lines may be written (its other lines follow it).
  bool possible() const { return possible_; }

 private:
  // The lines, apart from the check, so that an operation that writes none
  // makes only the check.
  [[gnu::noinline]] void write_entering() const;
  [[gnu::noinline]] void write_leaving() const;

  ob_this* context_;
  std::int32_t class_;
  const char16_t* name_;
  bool possible_;
};

// A pointer as the 32-bit number of a "%08X" trace field.
inline std::uint32_t trace_id(const void* p) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p));
}

// The calling thread's id, as the owner field holds it.
std::uint32_t current_thread();

// printf into a short ASCII text, widened (numbers of generated and dumped lines).
std::u16string ascii_format(const char* format, ...);

// Holds a critical section for a scope.
class SectionLock {
 public:
  explicit SectionLock(kvp::sync::CriticalSection& l) : l_(l) { l_.enter(); }
  ~SectionLock() { l_.leave(); }
  SectionLock(const SectionLock&) = delete;
  SectionLock& operator=(const SectionLock&) = delete;

 private:
  kvp::sync::CriticalSection& l_;
};

}  // namespace kvvm::ob

#define OB_CAT2_(a, b) a##b
#define OB_CAT_(a, b) OB_CAT2_(a, b)
#define OB_ENTER(context, traceClass, name) \
  ::kvvm::ob::TraceEnter OB_CAT_(ob_enter_, __LINE__)((context), (traceClass), (name))

#define OB_TRACE(context, traceClass, ...)                          \
  do {                                                              \
    ::kvvm::ob::TraceScope ob_trace_scope_((context), (traceClass)); \
    if (ob_trace_scope_) _sh_dbg_out((traceClass), __VA_ARGS__);    \
  } while (0)
