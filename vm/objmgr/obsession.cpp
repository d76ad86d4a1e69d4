// Sessions and the dispatch loop: one step, the loop, the wait for a reply,
// the single step used while other code waits, and the session thread.
#include "vm/objmgr/obsession.h"

#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

#include "base/heap/kvheap.h"
#include "platform/user/oleinit.h"
#include "platform/user/user.h"
#include "vm/objmgr/obinternal.h"
#include "vm/objmgr/obrequest.h"
#include "vm/objmgr/obseams.h"

using kvvm::ob::kTraceQueue;
using kvvm::ob::seams;
using kvvm::ob::trace_id;

namespace {

// Owner check of the loop and the wait: a recorded owner other than the caller
// is refused.
bool caller_may_run(ob_this* c) {
  ob_enter_critical_section(c);
  const std::uint32_t owner = c->ownerThread;
  ob_leave_critical_section(c);
  return owner == OB_NO_OWNER || owner == kvvm::ob::current_thread();
}

// Read once per loop: the flag changes only on the session thread itself,
// before and after it runs its loops.
bool own_thread(ob_this* c) {
  ob_enter_critical_section(c);
  const bool own = c->ownThread != 0;
  ob_leave_critical_section(c);
  return own;
}

// Executes a request on the session's own thread: a request that throws is
// aborted; one whose abort throws too is destroyed outright and fails.
kvp::HRESULT execute_guarded(ob_this* c, OB_REQUEST_QUEUE* q, OB_REQUEST* r, bool* destroyed) {
  const auto& report = seams().kv_handle_exception;
  try {
    const kvp::HRESULT result = r->execute(c);
    OB_TRACE(c, kTraceQueue, u"Queue(%08X) ExecutedRequest: (%08X) result(%08X)\n", trace_id(q), trace_id(r), result);
    return result;
  } catch (...) {
    report(nullptr, u"executeOneRequest 1");
  }
  OB_TRACE(c, kTraceQueue, u"Queue(%08X) Request Aborted: (%08X)\n", trace_id(q), trace_id(r));
  try {
    return r->abort(c);
  } catch (...) {
    report(nullptr, u"executeOneRequest 2");
  }
  OB_TRACE(c, kTraceQueue, u"Queue(%08X) ABORT Aborted: (%08X)\n", trace_id(q), trace_id(r));
  try {
    *destroyed = true;
    r->destroy(1);
  } catch (...) {
    report(nullptr, u"executeOneRequest 3");
  }
  return OB_E_FAIL;
}

std::int32_t one_step(ob_this* c, std::int32_t kind, bool processMessages, bool guarded, std::int32_t* moreWork,
                      std::int32_t* exitLoop) {
  OB_REQUEST_QUEUE* q = c->requestQueue;
  if (!q) {
    *moreWork = 0;
    return OB_E_FAIL;
  }
  std::int32_t result = OB_S_OK;
  std::int32_t processed = 0;

  // 1. The next request of the kind.
  OB_REQUEST* r = nullptr;
  const kvp::HRESULT next = q->nextRequest(kind, &r);
  if (kvp::FAILED(next)) {
    *exitLoop = 1;
    *moreWork = 0;
    OB_TRACE(c, kTraceQueue, u"Queue(%08X) NextRequest Failed: (%08X)\n", trace_id(q), next);
    r = nullptr;
  } else if (r) {
    // 2. Execute it, with its call id current while it runs.
    processed = 1;
    const bool synchronous = r->isSynchronous() != 0;
    kvp::GUID saved{};
    if (synchronous) {
      q->getCurrentCallId(&saved);
      kvp::GUID id{};
      r->getCallId(&id);
      q->setCurrentCallId(id);
    }
    bool destroyed = false;
    if (guarded) {
      result = execute_guarded(c, q, r, &destroyed);
    } else {
      result = r->execute(c);
      OB_TRACE(c, kTraceQueue, u"Queue(%08X) ExecutedRequest: (%08X) result(%08X)\n", trace_id(q), trace_id(r), result);
    }
    if (!destroyed) r->Release();
    if (synchronous) q->setCurrentCallId(saved);
    if (c->callLevel == 0) seams().run_garbage_collection(c, 0);
  } else if (!*exitLoop && kind != OB_KIND_NESTED && processMessages) {
    // 3. One message, or the idle processing.
    if (ob_windows_dispatch_handler* h = c->dispatchHandler) {
      const kvp::HRESULT hr = h->processMessage(&processed, exitLoop);
      if (kvp::SUCCEEDED(hr) && !*exitLoop && !processed) h->idle();
    }
    if (!processed) result = OB_S_IDLE;
  }

  // 5. The session object may ask the loop to end.
  if (c->sessionObject && seams().session_wants_release(c)) *exitLoop = 1;

  // 6. More work?
  if (*exitLoop) {
    *moreWork = q->hasRequests(kind);
  } else {
    *moreWork = (q->hasRequests(kind) && processed) ? 1 : 0;
  }
  return result;
}

// The handler over the platform's queue of the calling thread.
class BasicDispatchHandler final : public ob_windows_dispatch_handler {
 public:
  static void* operator new(std::size_t size) noexcept { return KvHeap_malloc(static_cast<std::uint32_t>(size)); }
  static void operator delete(void* block) { KvHeap_free(block); }

  void destroy(std::uint32_t flags) override {
    if (flags & 1) delete this;
  }
  void attach(ob_this*) override {}
  kvp::HRESULT processMessage(std::int32_t* processed, std::int32_t* exitLoop) override {
    kvp::usr::Message m{};
    if (!kvp::usr::peek_message(&m, nullptr, 0, 0, kvp::PM_REMOVE)) return kvp::S_OK;
    if (processed) *processed = 1;
    if (m.message == kvp::WM_QUIT) {
      if (exitLoop) *exitLoop = 1;
      return kvp::S_OK;
    }
    kvp::usr::translate_message(&m);
    kvp::usr::dispatch_message(&m);
    return kvp::S_OK;
  }
  void idle() override {}

 private:
  ~BasicDispatchHandler() = default;
};

// ---- The session thread --------------------------------------------------------

// Hands the new thread's id to the activating thread, which records it as the
// owner before it lets the thread take the lock.
struct StartLatch {
  std::mutex m;
  std::condition_variable cv;
  std::uint32_t thread = 0;
};

void session_thread(ob_this* c, StartLatch* latch) {
  // A copy: what the thread calls after it has let the session go must not
  // depend on anything another thread may free by then.
  const kvvm::ob::Seams s = seams();
  {
    // Notified under its lock: the activating thread, and the latch with it,
    // goes only once this thread has let go of it.
    std::lock_guard<std::mutex> lock(latch->m);
    latch->thread = kvvm::ob::current_thread();
    latch->cv.notify_one();
  }

  bool ended = false;  // the queue has been told; the context may be gone
  OB_REQUEST_QUEUE* q = nullptr;
  try {
    OB_TRACE(c, kTraceQueue, u"Activating Session: obthis(%08X)\n", trace_id(c));
    ob_enter_critical_section(c);
    if (c->ownerThread == OB_NO_OWNER) c->ownerThread = kvvm::ob::current_thread();
    kvp::usr::ole_initialize();
    c->ownThread = 1;
    s.rt_move_thread(c);
    q = c->requestQueue;
    ob_leave_critical_section(c);

    do {
      s.fn_run_message_loop(c);
    } while (q && !q->isShuttingDown());

    // Everything this thread does with the context comes before the queue is
    // told: from then on the deactivating thread, or this thread's deferred
    // delete, may destroy it.
    ob_enter_critical_section(c);
    c->ownerThread = OB_NO_OWNER;
    c->ownThread = 0;
    const bool deferred = c->deferredDelete != 0;
    ob_leave_critical_section(c);
    OB_TRACE(c, kTraceQueue, u"Dectivating Session: obthis(%08X)\n", trace_id(c));
    if (deferred) OB_TRACE(c, kTraceQueue, u"Deferred Delete of session: obthis(%08X)\n", trace_id(c));
    ended = true;
    if (q) q->threadHasEnded();
    if (deferred) s.fn_runtime_destroy(c);
  } catch (...) {
    s.kv_handle_exception(nullptr, u"ob_start_of_seperate_thread");
    // A thread that leaves by a crash still lets a waiting deactivation go.
    if (!ended) {
      try {
        ob_enter_critical_section(c);
        c->ownerThread = OB_NO_OWNER;
        c->ownThread = 0;
        ob_leave_critical_section(c);
        if (q) q->threadHasEnded();
      } catch (...) {
      }
    }
  }
  s.rt_clear_thread();
  kvp::usr::ole_uninitialize();
}

}  // namespace

ob_windows_dispatch_handler* ob_basic_dispatch_handler_create() { return new BasicDispatchHandler; }

extern "C" {

ob_windows_dispatch_handler* ob_set_windows_dispatch_handler(ob_this* c, ob_windows_dispatch_handler* handler) {
  if (!c) return nullptr;
  ob_windows_dispatch_handler* old = c->dispatchHandler;
  if (old) old->attach(nullptr);
  c->dispatchHandler = handler;
  if (handler) handler->attach(c);
  return old;
}

std::int32_t ob_run_dispatch_loop(ob_this* c, std::int32_t localOnly, std::int32_t exitOnIdle) {
  if (!c || !caller_may_run(c)) return OB_E_FAIL;
  OB_REQUEST_QUEUE* q = c->requestQueue;
  if (!q) return OB_E_FAIL;
  OB_TRACE(c, kTraceQueue, u"Queue(%08X) ob_run_dispatch_loop: \n", trace_id(q));
  const std::int32_t oldMark = q->setLoopRunning(1);
  const std::int32_t kind = localOnly ? OB_KIND_LOCAL : OB_KIND_ALL;
  const bool guarded = own_thread(c);
  std::int32_t exitLoop = 0, moreWork = 1, waitResult = 1, result = OB_S_OK;
  for (;;) {
    if (!moreWork) {
      if (exitLoop || exitOnIdle) break;
      waitResult = q->wait(kind);
      if (!waitResult) break;
    }
    result = one_step(c, kind, true, guarded, &moreWork, &exitLoop);
    if (result < 0) break;
  }
  OB_TRACE(c, kTraceQueue,
           u"Queue(%08X) exiting ob_run_dispatch_loop: bExitLoop(%d), bExitOnIdle(%d), bWaitResult(%d) result(%08X)\n",
           trace_id(q), exitLoop, exitOnIdle, waitResult, result);
  q->setLoopRunning(oldMark);
  return result;
}

std::int32_t ob_wait_for_reply(ob_this* c, OB_REQUEST** reply) {
  if (!c || !caller_may_run(c)) return OB_E_FAIL;
  OB_REQUEST_QUEUE* q = c->requestQueue;
  if (!q) return OB_E_FAIL;
  OB_TRACE(c, kTraceQueue, u"Queue(%08X) ob_wait_for_reply: \n", trace_id(q));
  OB_REQUEST* got = nullptr;
  const bool guarded = own_thread(c);
  std::int32_t exitLoop = 0, moreWork = 1, waitResult = 1, result = OB_S_OK;
  for (;;) {
    if (!moreWork) {
      if (exitLoop) {
        result = OB_E_NO_REPLY;
        break;
      }
      waitResult = q->wait(OB_KIND_NESTED);
      if (!waitResult) {
        result = OB_E_NO_REPLY;
        break;
      }
    }
    if (q->replyReady()) {
      result = q->getReply(&got) == OB_S_OK ? OB_S_OK : OB_E_NO_REPLY;
      break;
    }
    result = one_step(c, OB_KIND_NESTED, false, guarded, &moreWork, &exitLoop);
    if (result < 0) break;
  }
  OB_TRACE(c, kTraceQueue,
           u"Queue(%08X) exiting ob_wait_for_reply: reply(%08X) bExitLoop(%d), bWaitResult(%d) result(%08X)\n",
           trace_id(q), trace_id(got), exitLoop, waitResult, result);
  if (reply) {
    *reply = got;
  } else if (got) {
    got->Release();
  }
  return result;
}

std::int32_t ob_execute_single_message(ob_this* c, std::int32_t localOnly, std::int32_t processMessages,
                                       std::int32_t* moreWork) {
  if (!c) return OB_E_FAIL;
  std::int32_t more = 0, exitLoop = 0;
  const std::int32_t result =
      one_step(c, localOnly ? OB_KIND_LOCAL : OB_KIND_ALL, processMessages != 0, own_thread(c), &more, &exitLoop);
  if (moreWork) *moreWork = more;
  return result;
}

std::int32_t ob_activate_session(ob_this* c) {
  if (!c) return OB_E_FAIL;
  ob_enter_critical_section(c);
  ob_leave_critical_section(c);
  ob_enter_critical_section(c);
  if (c->ownerThread != OB_NO_OWNER) {
    ob_leave_critical_section(c);
    return OB_E_FAIL;
  }
  StartLatch latch;
  try {
    std::thread(session_thread, c, &latch).detach();
  } catch (...) {
    ob_leave_critical_section(c);
    return OB_E_FAIL;
  }
  {
    std::unique_lock<std::mutex> lock(latch.m);
    latch.cv.wait(lock, [&] { return latch.thread != 0; });
  }
  c->ownerThread = latch.thread;
  ob_leave_critical_section(c);
  return OB_S_OK;
}

std::int32_t ob_deactivate_session(ob_this* c, std::int32_t deferredDelete) {
  if (!c || !c->requestQueue) return OB_E_FAIL;
  ob_enter_critical_section(c);
  c->deferredDelete = deferredDelete;
  ob_leave_critical_section(c);
  return c->requestQueue->shutDown();
}

std::int32_t ob_queue_cancel_waits(ob_this* c) {
  if (c && c->requestQueue) c->requestQueue->cancelAllWaits();
  return OB_S_OK;
}

}  // extern "C"
