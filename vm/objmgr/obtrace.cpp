#include <mutex>

#include "platform/kernel/kernel.h"
#include "vm/objmgr/obinternal.h"

namespace kvvm::ob {

namespace {
std::mutex g_trace_lock;
}

TraceScope::TraceScope(ob_this* context, std::int32_t traceClass) {
  g_trace_lock.lock();
  locked_ = true;
  ShDbgContext* trace = context ? context->trace : nullptr;
  previous_ = sh_dbg_this();
  sh_dbg_set_this(trace);
  on_ = sh_dbg_query(trace, traceClass) != 0;
}

TraceScope::~TraceScope() {
  sh_dbg_set_this(previous_);
  if (locked_) g_trace_lock.unlock();
}

std::uint32_t current_thread() { return kvp::kernel::current_thread_id(); }

}  // namespace kvvm::ob
