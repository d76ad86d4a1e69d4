#include <algorithm>
#include <mutex>

#include "base/logs/kvlog.h"
#include "base/values/values.h"
#include "platform/kernel/kernel.h"
#include "vm/objmgr/obinternal.h"

namespace kvvm::ob {

namespace {

// The trace module has one current context for the process: the lines of all
// sessions are written one at a time under this lock.
std::mutex g_trace_lock;

bool context_wants(const ShDbgContext* t, std::int32_t traceClass) {
  if (!t || !t->active) return false;
  if (traceClass == SH_DBG_ALWAYS) return true;
  if (!t->classes || t->count <= 0) return false;
  return std::binary_search(t->classes, t->classes + t->count, traceClass);
}

// The registered "System Debug Log", looked up again after every
// kChecksPerLookup checks and once the registrations changed, so that
// operations called in a tight loop do not search the log manager each time
// (a log registered meanwhile is seen by the next check). Each thread keeps
// its own reference.
thread_local IKV_Log* t_log = nullptr;

// This thread's logFound, counted in g_logHolders.
void set_log_found(bool found) {
  if (t_traceChecks.logFound == found) return;
  t_traceChecks.logFound = found;
  if (found) {
    g_logHolders.fetch_add(1, std::memory_order_relaxed);
  } else {
    g_logHolders.fetch_sub(1, std::memory_order_relaxed);
  }
}

struct CachedLog {
  IKV_Log* log = nullptr;
  ~CachedLog() {
    t_log = nullptr;
    set_log_found(false);
    if (log) log->Release();
  }
};

IKV_Log* looked_up_log() {
  static ISH_String* const name = [] {
    ISH_String* s = nullptr;
    return CreateString(kSystemDebugLogName, &s) >= 0 ? s : nullptr;
  }();
  thread_local CachedLog cache;
  t_log = nullptr;
  set_log_found(false);
  // Read before the look-up: a change made meanwhile is looked up again.
  t_traceChecks.registrations = kvshared::logs::registrations();
  if (cache.log) cache.log->Release();
  cache.log = nullptr;
  IKV_LogManager* manager = nullptr;
  if (name && GetGlobalLM(&manager) >= 0 && manager) {
    IKV_Log* log = nullptr;
    if (manager->GetLog(name, &log) >= 0) cache.log = log;
  }
  t_log = cache.log;
  set_log_found(t_log != nullptr);
  return cache.log;
}

// Whether the registered "System Debug Log" wants the class.
bool log_wants(std::int32_t traceClass, bool lookUp) {
  IKV_Log* log = lookUp ? looked_up_log() : t_log;
  std::int32_t enabled = 0;
  return log && log->IsClassEnabled(traceClass, &enabled) >= 0 && enabled;
}

}  // namespace

bool debug_log_found() { return looked_up_log() != nullptr; }

thread_local constinit TraceChecks t_traceChecks;

void TraceScope::start(ob_this* context, std::int32_t traceClass, LogCheck check) {
  // Decided without the lock, so that sessions that do not trace never wait
  // for each other here.
  ShDbgContext* trace = context ? context->trace : nullptr;
  if (!context_wants(trace, traceClass)) {
    bool lookUp = check == LogCheck::kLookUp;
    if (check == LogCheck::kUncounted) {
      const std::uint64_t logs = kvshared::logs::registrations();
      if (!kvshared::logs::any_registered(logs)) {
        if (t_traceChecks.logFound) debug_log_found();  // lets go of the log this thread held
        return;
      }
      lookUp = t_traceChecks.look_up(logs);
    }
    if (!log_wants(traceClass, lookUp)) return;
  }
  g_trace_lock.lock();
  locked_ = true;
  previous_ = sh_dbg_this();
  sh_dbg_set_this(trace);
  on_ = true;
}

void TraceScope::finish() {
  sh_dbg_set_this(previous_);
  g_trace_lock.unlock();
}

void TraceEnter::write_entering() const {
  TraceScope scope(context_, class_);
  if (scope) sh_dbg_enter(context_->trace, class_, name_);
}

void TraceEnter::write_leaving() const {
  TraceScope scope(context_, class_);
  if (scope) sh_dbg_leave(context_->trace, class_, name_);
}

std::uint32_t current_thread() {
  thread_local const std::uint32_t id = kvp::kernel::current_thread_id();
  return id;
}

}  // namespace kvvm::ob
