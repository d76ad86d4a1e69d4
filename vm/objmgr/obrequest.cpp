// The request base and the request queue of a session.
#include "vm/objmgr/obrequest.h"

#include <cstring>
#include <mutex>
#include <new>
#include <shared_mutex>

#include "base/containers/shlist.h"
#include "base/containers/shsort.h"
#include "base/heap/kvheap.h"
#include "platform/file/file.h"
#include "platform/kernel/kernel.h"
#include "platform/user/msgtext.h"
#include "platform/user/user.h"
#include "platform/sync/sync.h"
#include "platform/user/wait.h"
#include "vm/objmgr/obinternal.h"
#include "vm/objmgr/obsession.h"

using kvvm::ob::kTraceQueue;
using kvvm::ob::trace_id;

// ---- OB_REQUEST --------------------------------------------------------------

// The call id lives in the request until slot 4 gives it a block of its own
// on the heap, which goes with the request.
OB_REQUEST::OB_REQUEST() : sequenceNumber_(sh_get_next_sequence_number()), callId_(&ownCallId_) {}

OB_REQUEST::~OB_REQUEST() {
  if (callId_ && callId_ != &ownCallId_) KvHeap_free(callId_);
}

void* OB_REQUEST::operator new(std::size_t size) noexcept { return KvHeap_malloc(static_cast<std::uint32_t>(size)); }
void OB_REQUEST::operator delete(void* block) { KvHeap_free(block); }

kvp::HRESULT OB_REQUEST::QueryInterface(kvp::REFIID, void** out) {
  if (out) *out = nullptr;
  return kvp::E_NOINTERFACE;
}

std::uint32_t OB_REQUEST::AddRef() { return static_cast<std::uint32_t>(refs_.fetch_add(1) + 1); }

std::uint32_t OB_REQUEST::Release() {
  // The last reference is its holder's alone: nobody can take another at
  // the same time, so it goes without an interlocked decrement.
  if (refs_.load(std::memory_order_acquire) == 1) {
    destroy(1);
    return 0;
  }
  const std::int32_t left = refs_.fetch_sub(1) - 1;
  if (left == 0) destroy(1);
  return static_cast<std::uint32_t>(left);
}

void OB_REQUEST::destroy(std::uint32_t flags) {
  if (flags & 1) {
    delete this;
  } else {
    this->~OB_REQUEST();
  }
}

void OB_REQUEST::replaceCallId(const kvp::GUID& id) {
  auto* block = static_cast<kvp::GUID*>(KvHeap_malloc(sizeof(kvp::GUID)));
  if (!block) return;
  *block = id;
  if (callId_ && callId_ != &ownCallId_) KvHeap_free(callId_);
  callId_ = block;
}

void OB_REQUEST::setCallId(const kvp::GUID& id) {
  if (callId_) {
    *callId_ = id;
  } else {
    replaceCallId(id);
  }
}

void OB_REQUEST::getCallId(kvp::GUID* out) {
  if (!out) return;
  if (callId_) {
    *out = *callId_;
  } else {
    std::memset(out, 0, sizeof *out);
  }
}

void OB_REQUEST::setSequenceNumber(std::uint32_t sequenceNumber) { sequenceNumber_ = sequenceNumber; }
std::uint32_t OB_REQUEST::getSequenceNumber() { return sequenceNumber_; }
kvp::HRESULT OB_REQUEST::abort(ob_this*) { return OB_E_FAIL; }
void OB_REQUEST::cancel(ob_this*) {}
void OB_REQUEST::notifyLocalAsync(ob_this*) {}

// ---- The queue ---------------------------------------------------------------

namespace {

// The queue's lock, re-entrant for its owning thread.
using Lock = std::lock_guard<std::recursive_mutex>;

constexpr std::uint32_t kWakeMask = 0x1FF;  // QS_KEY .. QS_ALLPOSTMESSAGE

bool owned_by_caller(ob_this* context) {
  ob_enter_critical_section(context);
  const std::uint32_t owner = context->ownerThread;
  ob_leave_critical_section(context);
  return owner == OB_NO_OWNER || owner == kvvm::ob::current_thread();
}

void* take_first(shlist* list) {
  if (!list || list->count == 0) return nullptr;
  shlist_get_first(list);
  return shlist_remove(list);
}

std::int32_t count_of(shlist* list) { return list ? list->count : 0; }

// The system's text of an error, for the failed-wait lines.
std::u16string error_text(std::uint32_t error) {
  char16_t buffer[512];
  const std::uint32_t n = kvp::usr::format_message(kvp::FORMAT_MESSAGE_FROM_SYSTEM | kvp::FORMAT_MESSAGE_IGNORE_INSERTS,
                                                   error, 0, buffer, 512);
  return std::u16string(buffer, n);
}

class RequestQueue;

// The notify window class, registered once per process with its message.
std::once_flag g_notify_once;
std::uint32_t g_notify_message = 0;
bool g_notify_class = false;

kvp::LRESULT notify_proc(kvp::HWND window, std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam);

void register_notify_class() {
  std::call_once(g_notify_once, [] {
    kvp::usr::WindowClass wc{};
    wc.style = kvp::CS_HREDRAW | kvp::CS_VREDRAW;
    wc.proc = notify_proc;
    wc.windowExtra = sizeof(void*);  // the queue
    wc.instance = kvp::kernel::module_of(reinterpret_cast<const void*>(&register_notify_class));
    wc.className = kObNotifyClassName;
    g_notify_class = kvp::usr::register_class(wc) != 0;
    g_notify_message = kvp::usr::register_window_message(kObNotifyMessageName);
  });
}

class RequestQueue final : public OB_REQUEST_QUEUE {
 public:
  static void* operator new(std::size_t size) noexcept { return KvHeap_malloc(static_cast<std::uint32_t>(size)); }
  static void operator delete(void* block) { KvHeap_free(block); }

  explicit RequestQueue(ob_this* context) : context_(context) {
    ob_ptrarray_init(&replies_, sizeof(ob_wait_entry), 15, nullptr);
    Lock lock(lock_);
    if (ob_new_guid(&queueId_) != OB_S_OK) std::memset(&queueId_, 0, sizeof queueId_);
    currentCallId_ = queueId_;
    nested_ = shlist_new(context->storage, context->groupPool);
    sync_ = shlist_new(context->storage, context->groupPool);
    localAsync_ = shlist_new(context->storage, context->groupPool);
    remoteAsync_ = shlist_new(context->storage, context->groupPool);
    requestEvent_ = kvp::sync::create_event(false, false);
  }

  void destroy() override {
    {
      Lock lock(lock_);
      closed_ = 1;
    }
    cancelAllRequests();
    for (shlist* list : {nested_, sync_, localAsync_, remoteAsync_}) {
      if (list) shlist_delete(list);
    }
    if (requestEvent_) kvp::sync::close_handle(requestEvent_);
    if (notifyWindow_) {
      // A notify message still on its way finds no queue. Another thread
      // than the window's asks the window to close itself.
      kvp::usr::set_window_long_ptr(notifyWindow_, 0, 0);
      if (!kvp::usr::destroy_window(notifyWindow_)) kvp::usr::post_message(notifyWindow_, kvp::WM_CLOSE, 0, 0);
    }
    // Replies that no wait took any more.
    for (std::uint32_t i = 0; i < replies_.used; ++i) {
      auto* e = static_cast<ob_wait_entry*>(replies_.data) + i;
      if (e->reply) e->reply->Release();
    }
    ob_ptrarray_free(&replies_);
    delete this;
  }

  void setCurrentCallId(const kvp::GUID& id) override {
    Lock lock(lock_);
    currentCallId_ = id;
  }

  void getCurrentCallId(kvp::GUID* out) override {
    if (!out) return;
    Lock lock(lock_);
    *out = currentCallId_;
  }

  std::int32_t hasRequests(std::int32_t kind) override {
    Lock lock(lock_);
    return has_locked(kind);
  }

  std::int32_t busy() override {
    if (hasRequests(OB_KIND_ALL)) return 1;
    ob_enter_critical_section(context_);
    const bool calling = context_->callLevel != 0;
    ob_leave_critical_section(context_);
    return calling ? 1 : 0;
  }

  std::int32_t isShuttingDown() override {
    Lock lock(lock_);
    return shutdownStarted_;
  }

  std::int32_t wait(std::int32_t kind) override {
    if (kind != OB_KIND_NESTED && kvp::usr::peek_message(nullptr, nullptr, 0, 0, kvp::PM_NOREMOVE)) {
      Lock lock(lock_);
      return shutdownStarted_ && !has_locked(kind) ? 0 : 1;
    }
    kvp::HANDLE event;
    {
      Lock lock(lock_);
      if (has_locked(kind)) return 1;
      if (shutdownStarted_) return 0;
      // A reply, or a cancellation, that came since the waiter last looked
      // (the event is set only while someone waits on it, below).
      if (kind == OB_KIND_NESTED && top_ready_locked()) return 1;
      event = requestEvent_;
      waiting_ = 1;
    }
    std::uint32_t result;
    if (kind == OB_KIND_NESTED) {
      result = kvp::sync::wait_for_single_object(event, kvp::INFINITE);
    } else {
      result = kvp::usr::msg_wait_for_multiple_objects(1, &event, false, kvp::INFINITE, kWakeMask);
    }
    const std::uint32_t error = kvp::file::last_error();
    {
      Lock lock(lock_);
      waiting_ = 0;
    }
    if (result != kvp::WAIT_FAILED) return 1;
    if (kind == OB_KIND_NESTED) {
      OB_TRACE(context_, kTraceQueue, u"WaitForSingleObject WAIT_FAILED - GetLastError() returned: %d, %s", error,
               error_text(error).c_str());
    } else {
      OB_TRACE(context_, kTraceQueue, u"MsgWaitForMultipleObjects WAIT_FAILED - GetLastError() returned: %d, %s",
               error, error_text(error).c_str());
    }
    return 0;
  }

  kvp::HRESULT addRequest(OB_REQUEST* r) override {
    bool runNow = false;
    const kvp::HRESULT result = link(r, &runNow);
    return runNow ? r->execute(context_) : result;
  }

  // Queues the request, or says that the calling thread runs it now. With
  // wakeAfter the request event is set once the queue's lock is let go, so
  // that the woken loop does not find the lock still held: only for a
  // caller that keeps the queue alive meanwhile (request_queues_lock).
  kvp::HRESULT link(OB_REQUEST* r, bool* runNow, bool wakeAfter = false) {
    if (!r) return OB_E_FAIL;
    // Once the request is linked and the queue signalled, the session's
    // thread may run it and end the context with this queue: nothing of
    // either is touched after the lock is let go. The trace line is written
    // under the lock for that reason.
    const char16_t* line = nullptr;
    std::uint32_t seq = 0;
    kvp::HRESULT result = OB_S_OK;
    // The list node is made before the lock is taken, so that the lock is
    // held only to link it.
    const bool reply = r->isReply() != 0;
    shlist_node* node = reply ? nullptr : new_node(r);
    kvstg_context* const storage = context_->storage;
    kvp::HANDLE wake = 0;
    {
      Lock lock(lock_);
      if (closed_) {
        line = u"Queue(%08X) Ignoring Request: (%08X)\n";
        result = OB_E_FAIL;
      } else if (reply) {
        seq = r->getSequenceNumber();
        line = u"Queue(%08X) Got Reply: (%08X) sequenceNo(%ld)\n";
        result = OB_E_NO_WAIT_ENTRY;
        for (std::uint32_t i = waits_; i-- > 0;) {
          ob_wait_entry* e = entry(i);
          if (e->sequenceNumber != seq) continue;
          r->AddRef();
          // A second reply for one wait replaces the first.
          if (e->reply) e->reply->Release();
          e->reply = r;
          e->cancelled = 0;
          result = OB_S_OK;
          break;
        }
      } else {
        ++requestsAdded_;
        if (r->isSynchronous()) {
          kvp::GUID id{};
          r->getCallId(&id);
          if (id == currentCallId_) {
            result = append(nested_, r, &node);
            line = u"Queue(%08X) Add NESTED Request: (%08X)\n";
          } else {
            if (owned_by_caller(context_)) {
              *runNow = true;
            } else {
              result = append(sync_, r, &node);
            }
            line = u"Queue(%08X) Add SYNC Request: (%08X)\n";
          }
        } else if (r->isLocal()) {
          result = append(localAsync_, r, &node);
          line = u"Queue(%08X) Add Local ASYNC Request: (%08X)\n";
        } else {
          result = append(remoteAsync_, r, &node);
          line = u"Queue(%08X) Add Remote ASYNC Request: (%08X)\n";
        }
      }
      OB_TRACE(context_, kTraceQueue, line, trace_id(this), trace_id(r), seq);
      if (!closed_) wake = signal(wakeAfter);
    }
    if (wake) kvp::sync::set_event(wake);
    if (node) kvstg_fee(storage, node);  // not linked: the request runs nowhere
    return result;
  }

  void notifyLocalAsyncRequests() override {
    Lock lock(lock_);
    if (!count_of(localAsync_) && !count_of(nested_)) return;
    for (shlist_node* n = localAsync_->first; n; n = n == localAsync_->last ? nullptr : n->next) {
      static_cast<OB_REQUEST*>(n->element)->notifyLocalAsync(context_);
    }
  }

  kvp::HRESULT nextRequest(std::int32_t kind, OB_REQUEST** out) override {
    if (!out) return OB_S_OK;
    *out = nullptr;
    const char16_t* line = nullptr;
    OB_REQUEST* r = nullptr;
    {
      Lock lock(lock_);
      if ((r = static_cast<OB_REQUEST*>(take_first(nested_)))) {
        line = u"Queue(%08X) Returning NESTED request: (%08X)\n";
      } else if (kind == OB_KIND_NESTED) {
        return OB_S_OK;
      } else if (kind != OB_KIND_LOCAL && (r = static_cast<OB_REQUEST*>(take_first(sync_)))) {
        line = u"Queue(%08X) Returning SYNC request: (%08X)\n";
      } else if ((r = static_cast<OB_REQUEST*>(take_first(localAsync_)))) {
        line = u"Queue(%08X) Returning Local ASYNC request: (%08X)\n";
      } else if (kind != OB_KIND_LOCAL && (r = static_cast<OB_REQUEST*>(take_first(remoteAsync_)))) {
        line = u"Queue(%08X) Returning Remote ASYNC request: (%08X)\n";
      }
    }
    if (r) OB_TRACE(context_, kTraceQueue, line, trace_id(this), trace_id(r));
    *out = r;
    return OB_S_OK;
  }

  kvp::HRESULT expectReply(std::uint32_t sequenceNumber) override {
    Lock lock(lock_);
    auto* e = static_cast<ob_wait_entry*>(ob_ptrarray_grow(&replies_, waits_));
    if (!e) return kvp::E_OUTOFMEMORY;
    *e = ob_wait_entry{sequenceNumber, nullptr, 0};
    ++waits_;
    return OB_S_OK;
  }

  std::int32_t replyReady() override {
    Lock lock(lock_);
    return top_ready_locked() ? 1 : 0;
  }

  kvp::HRESULT getReply(OB_REQUEST** out) override {
    Lock lock(lock_);
    if (!waits_) return OB_E_FAIL;
    ob_wait_entry* top = entry(waits_ - 1);
    if (!top->reply && !top->cancelled) return OB_E_FAIL;
    --waits_;
    const kvp::HRESULT result = top->cancelled ? OB_E_NO_REPLY : OB_S_OK;
    if (out) {
      *out = top->reply;
    } else if (top->reply) {
      top->reply->Release();
    }
    *top = ob_wait_entry{0, nullptr, 0};
    return result;
  }

  kvp::HRESULT shutDown() override {
    const bool owner = owned_by_caller(context_);
    kvp::HANDLE event;
    {
      Lock lock(lock_);
      OB_TRACE(context_, kTraceQueue, u"Queue(%08X) Shutting Down...\n", trace_id(this));
      closed_ = 1;
      if (shutdownStarted_) return OB_E_FAIL;
      shutdownEvent_ = kvp::sync::create_event(false, false);
      shutdownStarted_ = 1;
      event = shutdownEvent_;
      // Signalled under the lock: once it is released, the session thread may
      // end and its runtime (this queue with it) be destroyed.
      signal();
    }
    if (!owner) kvp::sync::wait_for_single_object(event, kvp::INFINITE);
    kvp::sync::close_handle(event);
    return OB_S_OK;
  }

  std::int32_t threadHasEnded() override {
    kvp::HANDLE event;
    {
      Lock lock(lock_);
      event = shutdownEvent_;
    }
    if (!event) return 0;
    if (!kvp::sync::set_event(event)) return static_cast<std::int32_t>(kvp::file::last_error());
    return 1;
  }

  void cancelAllRequests() override {
    for (;;) {
      OB_REQUEST* r = nullptr;
      nextRequest(OB_KIND_ALL, &r);
      if (!r) break;
      OB_TRACE(context_, kTraceQueue, u"Queue(%08X) Cancel Request: (%08X)\n", trace_id(this), trace_id(r));
      r->cancel(context_);
      r->Release();
    }
  }

  void cancelAllWaits() override {
    {
      Lock lock(lock_);
      for (std::uint32_t i = 0; i < waits_; ++i) entry(i)->cancelled = 1;
    }
    signal();
  }

  std::int32_t setLoopRunning(std::int32_t running) override {
    Lock lock(lock_);
    const std::int32_t old = loopRunning_;
    loopRunning_ = running;
    return old;
  }

  void serveNotify() override {
    if (!owned_by_caller(context_)) return;
    ob_run_dispatch_loop(context_, 0, 1);
    Lock lock(lock_);
    notifyPosted_ = 0;
  }

  void useNotifyWindow(std::int32_t flag) override {
    if (!flag || !owned_by_caller(context_)) return;
    register_notify_class();
    if (!g_notify_class) return;
    Lock lock(lock_);
    if (notifyWindow_) return;
    notifyWindow_ = kvp::usr::create_window(0, kObNotifyClassName, kObNotifyWindowTitle, kvp::WS_OVERLAPPEDWINDOW,
                                            kvp::CW_USEDEFAULT, kvp::CW_USEDEFAULT, 0, 0, nullptr, nullptr,
                                            kvp::kernel::module_of(reinterpret_cast<const void*>(&notify_proc)), this);
  }

 private:
  ~RequestQueue() = default;

  ob_wait_entry* entry(std::uint32_t i) { return static_cast<ob_wait_entry*>(replies_.data) + i; }

  bool top_ready_locked() {
    if (!waits_) return false;
    const ob_wait_entry* top = entry(waits_ - 1);
    return top->reply || top->cancelled;
  }

  std::int32_t has_locked(std::int32_t kind) {
    switch (kind) {
      case OB_KIND_ALL:
        return count_of(nested_) + count_of(sync_) + count_of(localAsync_) + count_of(remoteAsync_) > 0;
      case OB_KIND_LOCAL:
        return count_of(localAsync_) + count_of(nested_) > 0;
      case OB_KIND_NESTED:
        return count_of(nested_) > 0;
      default:
        return 0;
    }
  }

  shlist_node* new_node(OB_REQUEST* r) {
    auto* node =
        static_cast<shlist_node*>(kvstg_alc(context_->storage, sizeof(shlist_node), context_->groupPool));
    if (node) *node = shlist_node{nullptr, nullptr, r};
    return node;
  }

  // Links the node made for the request at the end of a list (the node is
  // then the list's).
  kvp::HRESULT append(shlist* list, OB_REQUEST* r, shlist_node** node) {
    if (!list || !*node) return kvp::E_OUTOFMEMORY;
    list->current = list->last;
    const std::int32_t linked = shlist_putafter(list, *node);
    *node = nullptr;  // linked, or released by the list
    if (!linked) return kvp::E_OUTOFMEMORY;
    r->AddRef();
    return OB_S_OK;
  }

  // Wakes the session's loop; with the loop not running, a queue that has a
  // notify window posts it one notify message until that is served. The
  // request event is set only while the loop waits on it: otherwise the loop
  // finds the work when it looks before its next wait (under this lock).
  // With deferred, the event is not set here but answered, for the caller
  // to set once it has let go of the lock.
  kvp::HANDLE signal(bool deferred = false) {
    Lock lock(lock_);
    kvp::HANDLE wake = 0;
    if (requestEvent_ && waiting_) {
      if (deferred) {
        wake = requestEvent_;
      } else {
        kvp::sync::set_event(requestEvent_);
      }
    }
    if (!loopRunning_ && !notifyPosted_ && notifyWindow_) {
      if (kvp::usr::post_message(notifyWindow_, g_notify_message, 0, 0)) notifyPosted_ = 1;
    }
    return wake;
  }

  ob_this* context_;
  std::uint32_t requestsAdded_ = 0;
  shlist* nested_ = nullptr;
  shlist* sync_ = nullptr;
  shlist* localAsync_ = nullptr;
  shlist* remoteAsync_ = nullptr;
  kvp::GUID queueId_{};
  kvp::GUID currentCallId_{};
  std::int32_t shutdownStarted_ = 0;
  std::int32_t closed_ = 0;
  kvp::HANDLE shutdownEvent_ = 0;
  kvp::HANDLE requestEvent_ = 0;
  ob_ptrarray replies_{};
  std::uint32_t waits_ = 0;
  std::int32_t loopRunning_ = 0;
  kvp::HWND notifyWindow_ = nullptr;
  std::int32_t notifyPosted_ = 0;
  std::int32_t waiting_ = 0;  // the loop waits on the request event
  std::recursive_mutex lock_;
};

kvp::LRESULT notify_proc(kvp::HWND window, std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam) {
  if (message == kvp::WM_CREATE) {
    const auto* cs = reinterpret_cast<const kvp::usr::CreateStruct*>(lParam);
    kvp::usr::set_window_long_ptr(window, 0, reinterpret_cast<std::intptr_t>(cs ? cs->createParams : nullptr));
    return 0;
  }
  if (message == g_notify_message && g_notify_message) {
    if (auto* q = reinterpret_cast<OB_REQUEST_QUEUE*>(kvp::usr::get_window_long_ptr(window, 0))) q->serveNotify();
    return 0;
  }
  return kvp::usr::def_window_proc(window, message, wParam, lParam);
}

}  // namespace

OB_REQUEST_QUEUE* ob_request_queue_create(ob_this* context) {
  if (!context) return nullptr;
  return new RequestQueue(context);
}

namespace kvvm::ob {

std::shared_mutex& request_queues_lock() {
  static std::shared_mutex lock;
  return lock;
}

kvp::HRESULT link_request(ob_this* context, OB_REQUEST* request, bool* runNow) {
  *runNow = false;
  if (!context || !context->requestQueue) return OB_E_FAIL;
  return static_cast<RequestQueue*>(context->requestQueue)->link(request, runNow, true);
}

}  // namespace kvvm::ob

extern "C" {

std::int32_t ob_add_request(ob_this* context, OB_REQUEST* request) {
  if (!context || !context->requestQueue) return OB_E_FAIL;
  return context->requestQueue->addRequest(request);
}

std::int32_t ob_queue_send_request(ob_this* context, std::uint32_t sequenceNumber) {
  if (context && context->requestQueue) context->requestQueue->expectReply(sequenceNumber);
  return OB_S_OK;
}

std::int32_t ob_queue_new_request_id(ob_this* context, kvp::GUID* out) {
  if (context && context->requestQueue) context->requestQueue->getCurrentCallId(out);
  return OB_S_OK;
}

std::int32_t ob_set_external_message_loop(ob_this* context, std::int32_t flag) {
  if (context && context->requestQueue) context->requestQueue->useNotifyWindow(flag);
  return OB_S_OK;
}

}  // extern "C"
