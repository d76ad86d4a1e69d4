// Per-thread message queues: sending within and across threads, posting,
// peeking, getting, dispatching, and the wait for an object or input.
#include <algorithm>
#include <chrono>

#include "platform/file/file.h"
#include "platform/gdi/windowdc.h"
#include "platform/user/hooks.h"
#include "platform/user/internal.h"
#include "platform/user/testinput.h"
#include "platform/user/wait.h"

namespace kvp::usr {

namespace detail {

namespace {

// Set once the thread's queue has gone at its end: what runs after that (other
// thread-local clean-ups) gets a closed queue that takes nothing.
[[gnu::tls_model("initial-exec")]] thread_local bool t_queue_gone = false;

// Keeps the calling thread's queue; when the thread ends the queue closes:
// messages sent to it answer 0, its windows and timers go.
struct QueueHolder {
  std::shared_ptr<ThreadQueue> queue;

  ~QueueHolder() {
    t_queue_gone = true;
    if (!queue) return;
    State& s = state();
    std::vector<std::uint32_t> senders, tops;
    {
      Lock lock;
      queue->closed = true;
      for (auto& rec : queue->sent) {
        rec->result = 0;
        rec->done = true;
        if (rec->sender) senders.push_back(rec->sender);
      }
      queue->sent.clear();
      drop_thread_windows(*queue, &tops);
      input_forget_thread(queue->thread);
      queue->timers.clear();
      s.queues.erase(queue->thread);
    }
    for (std::uint32_t t : senders) wake(t);
    for (std::uint32_t t : tops) gdi::release_window_surface(hp(t));
  }
};

[[gnu::tls_model("initial-exec")]] thread_local QueueHolder t_queue;

ThreadQueue& closed_queue() {
  static auto* q = [] {
    auto* c = new ThreadQueue;
    c->closed = true;
    return c;
  }();
  return *q;
}

std::shared_ptr<driver::CallHook>& hook_slot() {
  static auto* h = new std::shared_ptr<driver::CallHook>();
  return *h;
}

}  // namespace

void set_error(std::uint32_t error) { file::set_last_error(error); }

ThreadQueue& current_queue() {
  if (t_queue_gone) {
    // The dummy is shared by ending threads: keep it empty.
    ThreadQueue& c = closed_queue();
    c.posted.clear();
    c.input.clear();
    c.timers.clear();
    c.sent.clear();
    c.quit = false;
    return c;
  }
  if (!t_queue.queue) {
    auto q = std::make_shared<ThreadQueue>();
    q->thread = self_thread();
    sync::enable_wake();
    Lock lock;
    state().queues[q->thread] = q;
    t_queue.queue = std::move(q);
  }
  return *t_queue.queue;
}

ThreadQueue* queue_of(std::uint32_t thread) {
  auto& qs = state().queues;
  auto it = qs.find(thread);
  return it == qs.end() ? nullptr : it->second.get();
}

void wake(std::uint32_t thread) { sync::wake_thread(thread); }

Message make_message(HWND window, std::uint32_t message, WPARAM wParam, LPARAM lParam) {
  return Message{window, message, wParam, lParam, get_tick_count(), state().cursor};
}

bool post_locked(std::uint32_t thread, const Message& message) {
  ThreadQueue* q = queue_of(thread);
  if (!q || q->closed) return false;
  q->posted.push_back(message);
  ++q->changeCount;
  return true;
}

namespace {

// What calling a window's procedure needs, read under the lock.
struct ProcCall {
  std::shared_ptr<driver::CallHook> hook;  // held only when one is set
  WNDPROC proc = nullptr;
  std::uint32_t thread = 0;
};

// False for a window that is gone, the desktop, or another thread's.
bool proc_call_locked(HWND window, ProcCall& out) {
  const Window* w = win(window);
  if (!w || w->desktop) return false;
  out.thread = self_thread();
  if (w->thread != out.thread) return false;
  out.proc = w->proc;
  if (const auto& hook = hook_slot()) out.hook = hook;
  return true;
}

LRESULT call_found(HWND window, std::uint32_t message, WPARAM wParam, LPARAM lParam, bool posted, ProcCall& c);

}  // namespace

LRESULT call_proc(HWND window, std::uint32_t message, WPARAM wParam, LPARAM lParam, bool posted) {
  ProcCall c;
  {
    Lock lock;
    if (!proc_call_locked(window, c)) return 0;
  }
  return call_found(window, message, wParam, lParam, posted, c);
}

namespace {

LRESULT call_found(HWND window, std::uint32_t message, WPARAM wParam, LPARAM lParam, bool posted, ProcCall& c) {
  const std::shared_ptr<driver::CallHook>& hook = c.hook;
  WNDPROC proc = c.proc;
  const std::uint32_t thread = c.thread;
  check_unlocked();
  if (hook && *hook) (*hook)(driver::CallRecord{window, message, wParam, lParam, thread, posted});
  // The thread's hooks see sent messages and may change the procedure.
  if (!posted && run_call_hooks(window, message, wParam, lParam)) {
    // A handle names one window for good (a gone window's handle stays
    // stale), so the window is found again to see whether it still lives.
    Lock lock;
    const Window* w = win(window);
    if (!w) return 0;
    proc = w->proc;
  }
  return proc ? proc(window, message, wParam, lParam) : 0;
}

}  // namespace

bool serve_one_sent() {
  std::shared_ptr<SentMessage> rec;
  {
    Lock lock;
    ThreadQueue& q = current_queue();
    if (q.sent.empty()) return false;
    rec = q.sent.front();
    q.sent.pop_front();
    q.receiving.push_back(rec);
  }
  const std::uint32_t outerPid = incoming_bridge_pid();
  incoming_bridge_pid() = rec->bridgePid;
  const LRESULT r = call_proc(hp(rec->window), rec->message, rec->wParam, rec->lParam);
  incoming_bridge_pid() = outerPid;
  std::uint32_t sender = 0;
  {
    Lock lock;
    ThreadQueue& q = current_queue();
    auto& rs = q.receiving;
    rs.erase(std::remove(rs.begin(), rs.end(), rec), rs.end());
    if (!rec->done) {
      rec->result = r;
      rec->done = true;
      sender = rec->sender;
    }
  }
  if (sender) wake(sender);
  return true;
}

std::shared_ptr<driver::CallHook> exchange_hook(std::shared_ptr<driver::CallHook> hook) {
  Lock lock;
  std::swap(hook_slot(), hook);
  return hook;
}

}  // namespace detail

using namespace detail;

namespace {

bool in_range(std::uint32_t message, std::uint32_t first, std::uint32_t last) {
  return (first == 0 && last == 0) || (message >= first && message <= last);
}

const HWND kThreadMessagesOnly = reinterpret_cast<HWND>(static_cast<std::intptr_t>(-1));

bool window_matches(HWND filter, HWND window) {
  if (!filter) return true;
  if (filter == kThreadMessagesOnly) return window == nullptr;
  return filter == window;
}

bool due(const Timer& t, std::uint32_t now) { return static_cast<std::int32_t>(now - t.due) >= 0; }

// QS_ bits of a queue (lock held).
std::uint32_t status_locked(ThreadQueue& q) {
  std::uint32_t bits = 0;
  if (!q.sent.empty()) bits |= QS_SENDMESSAGE;
  if (!q.posted.empty() || q.quit) bits |= QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
  for (const InputMessage& in : q.input) {
    const std::uint32_t m = in.msg.message;
    if (m >= WM_KEYFIRST && m <= WM_KEYLAST) {
      bits |= QS_KEY;
    } else if (m == WM_MOUSEMOVE || m == WM_NCMOUSEMOVE) {
      bits |= QS_MOUSEMOVE;
    } else {
      bits |= QS_MOUSEBUTTON;
    }
  }
  for (std::uint32_t h : q.windows) {
    Window* w = win(h);
    if (w && needs_paint(*w)) {
      bits |= QS_PAINT;
      break;
    }
  }
  const std::uint32_t now = get_tick_count();
  for (const Timer& t : q.timers) {
    if (due(t, now)) {
      bits |= QS_TIMER;
      break;
    }
  }
  return bits;
}

// Milliseconds until the next timer of the queue is due (INFINITE for none,
// or while the virtual clock runs, which only advance_clock moves).
std::uint32_t next_timer_wait(ThreadQueue& q) {
  if (driver::virtual_clock_on()) return INFINITE;
  std::uint32_t best = INFINITE;
  const std::uint32_t now = get_tick_count();
  for (const Timer& t : q.timers) {
    const std::int32_t left = static_cast<std::int32_t>(t.due - now);
    best = std::min<std::uint32_t>(best, left <= 0 ? 0 : static_cast<std::uint32_t>(left));
  }
  std::uint32_t repeat = 0;
  if (input_next_due(&repeat)) {
    const std::int32_t left = static_cast<std::int32_t>(repeat - now);
    best = std::min<std::uint32_t>(best, left <= 0 ? 0 : static_cast<std::uint32_t>(left));
  }
  return best;
}

// Waits for the wake flag of the calling thread, at most until its next timer.
void wait_for_arrival(std::uint32_t limit) {
  std::uint32_t ms;
  {
    Lock lock;
    ms = std::min(limit, next_timer_wait(current_queue()));
  }
  sync::wait_for_multiple_objects_or_wake(0, nullptr, false, ms);
}

LRESULT send_to(HWND window, std::uint32_t message, WPARAM wParam, LPARAM lParam, std::uint32_t milliseconds,
                bool* timedOut);

std::vector<std::uint32_t> broadcast_targets() {
  std::vector<std::uint32_t> out;
  Lock lock;
  for (std::uint32_t h : desktop().children) {
    Window* w = win(h);
    if (w && !w->messageOnly && !w->destroying) out.push_back(h);
  }
  return out;
}

// Puts a sent message on the queue of the window's thread when the window
// is another thread's of this process and that thread's queue is open (lock
// held): the record the sender waits on, or null.
std::shared_ptr<SentMessage> queue_sent_locked(const Window& w, std::uint32_t message, WPARAM wParam, LPARAM lParam) {
  ThreadQueue* tq = queue_of(w.thread);
  if (!tq || tq->closed) return nullptr;
  current_queue();  // so that the target can send back to us while we wait
  auto rec = std::make_shared<SentMessage>();
  rec->window = w.self;
  rec->message = message;
  rec->wParam = wParam;
  rec->lParam = lParam;
  rec->sender = self_thread();
  rec->bridgePid = outgoing_bridge_pid();
  tq->sent.push_back(rec);
  ++tq->changeCount;
  return rec;
}

// Sends and waits at most milliseconds for the answer (INFINITE: no limit).
LRESULT send_to(HWND window, std::uint32_t message, WPARAM wParam, LPARAM lParam, std::uint32_t milliseconds,
                bool* timedOut) {
  if (timedOut) *timedOut = false;
  std::shared_ptr<SentMessage> rec;
  std::uint32_t target = 0;
  if (!bridge_proxy(window)) {
    // A window of this thread: its procedure is found and called under one
    // look-up; another thread's is queued under the same look-up (the
    // bridge takes only windows that are not this process's). Anything
    // else goes the whole way below.
    ProcCall c;
    bool found = false;
    {
      Lock lock;
      found = proc_call_locked(window, c);
      if (!found) {
        const Window* w = win(window);
        if (w && !w->desktop && w->thread != self_thread()) {
          rec = queue_sent_locked(*w, message, wParam, lParam);
          target = w->thread;
        }
      }
    }
    if (found) return call_found(window, message, wParam, lParam, false, c);
  }
  if (!rec) {
    LRESULT bridged = 0;
    bool ok = false;
    if (bridge_send(window, message, wParam, lParam, milliseconds, &bridged, &ok)) {
      if (!ok && timedOut && file::last_error() == ERROR_TIMEOUT) *timedOut = true;
      return bridged;
    }
    Lock lock;
    Window* w = win(window);
    if (!w) {
      set_error(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    if (w->desktop) return 0;
    if (w->thread == self_thread()) {
      lock.unlock();
      return call_proc(window, message, wParam, lParam);
    }
    rec = queue_sent_locked(*w, message, wParam, lParam);
    if (!rec) return 0;
    target = w->thread;
  }
  wake(target);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    // The answer is looked at without the lock, which the target's thread
    // may still hold on its way back to its wait.
    if (rec->done.load(std::memory_order_acquire)) return rec->result;
    if (serve_one_sent()) continue;
    std::uint32_t ms = INFINITE;
    if (milliseconds != INFINITE) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        Lock lock;
        if (rec->done) return rec->result;
        rec->abandoned = true;
        rec->sender = 0;
        if (timedOut) *timedOut = true;
        return 0;
      }
      ms = static_cast<std::uint32_t>(left.count());
    }
    sync::wait_for_multiple_objects_or_wake(0, nullptr, false, ms);
  }
}

}  // namespace

// ---- Sending -------------------------------------------------------------------

LRESULT send_message(HWND window, std::uint32_t message, WPARAM wParam, LPARAM lParam) {
  // (HWND)-1 broadcasts as HWND_BROADCAST does (DDE initiates use it).
  if (window == HWND_BROADCAST || window == reinterpret_cast<HWND>(std::intptr_t{-1})) {
    for (std::uint32_t h : broadcast_targets()) send_to(hp(h), message, wParam, lParam, INFINITE, nullptr);
    bridge_broadcast(message, wParam, lParam);
    return 0;
  }
  return send_to(window, message, wParam, lParam, INFINITE, nullptr);
}

bool send_message_timeout(HWND window, std::uint32_t message, WPARAM wParam, LPARAM lParam, std::uint32_t,
                          std::uint32_t milliseconds, LRESULT* result) {
  if (window == HWND_BROADCAST) {
    for (std::uint32_t h : broadcast_targets()) send_to(hp(h), message, wParam, lParam, milliseconds, nullptr);
    if (result) *result = 0;
    return true;
  }
  {
    LRESULT bridged = 0;
    bool ok = false;
    if (bridge_send(window, message, wParam, lParam, milliseconds, &bridged, &ok)) {
      if (ok && result) *result = bridged;
      return ok;
    }
  }
  if (!is_window(window)) {
    set_error(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  bool timedOut = false;
  const LRESULT r = send_to(window, message, wParam, lParam, milliseconds, &timedOut);
  if (timedOut) {
    set_error(ERROR_TIMEOUT);
    return false;
  }
  if (result) *result = r;
  return true;
}

bool send_notify_message(HWND window, std::uint32_t message, WPARAM wParam, LPARAM lParam) {
  if (window == HWND_BROADCAST) {
    for (std::uint32_t h : broadcast_targets()) send_notify_message(hp(h), message, wParam, lParam);
    return true;
  }
  std::uint32_t target;
  {
    Lock lock;
    Window* w = win(window);
    if (!w || w->desktop) {
      set_error(ERROR_INVALID_WINDOW_HANDLE);
      return false;
    }
    if (w->thread == self_thread()) {
      lock.unlock();
      call_proc(window, message, wParam, lParam);
      return true;
    }
    ThreadQueue* tq = queue_of(w->thread);
    if (!tq || tq->closed) return false;
    auto rec = std::make_shared<SentMessage>();
    rec->window = w->self;
    rec->message = message;
    rec->wParam = wParam;
    rec->lParam = lParam;
    tq->sent.push_back(rec);
    ++tq->changeCount;
    target = w->thread;
  }
  wake(target);
  return true;
}

bool sends_only_to(HWND window, WNDPROC proc) {
  if (!proc || has_call_hooks()) return false;
  Lock lock;
  Window* w = win(window);
  if (!w || w->dead || w->desktop || w->thread != self_thread() || w->proc != proc) return false;
  const std::shared_ptr<driver::CallHook>& hook = hook_slot();
  return !(hook && *hook);
}

bool in_send_message() {
  Lock lock;
  return !current_queue().receiving.empty();
}

bool reply_message(LRESULT result) {
  std::uint32_t sender = 0;
  {
    Lock lock;
    ThreadQueue& q = current_queue();
    if (q.receiving.empty() || q.receiving.back()->done) return false;
    auto& rec = q.receiving.back();
    rec->result = result;
    rec->done = true;
    sender = rec->sender;
  }
  if (sender) wake(sender);
  return true;
}

// ---- Posting ------------------------------------------------------------------

bool post_message(HWND window, std::uint32_t message, WPARAM wParam, LPARAM lParam) {
  if (window == HWND_BROADCAST) {
    for (std::uint32_t h : broadcast_targets()) post_message(hp(h), message, wParam, lParam);
    return true;
  }
  if (window) {
    bool ok = false;
    if (bridge_post(window, message, wParam, lParam, &ok)) return ok;
  }
  std::uint32_t thread;
  {
    Lock lock;
    if (!window) {
      thread = current_queue().thread;
    } else {
      Window* w = win(window);
      if (!w || w->desktop) {
        set_error(ERROR_INVALID_WINDOW_HANDLE);
        return false;
      }
      thread = w->thread;
    }
    if (!post_locked(thread, make_message(window, message, wParam, lParam))) {
      set_error(ERROR_INVALID_WINDOW_HANDLE);
      return false;
    }
  }
  // A thread posting to itself is not waiting; its waits look at the queue first.
  if (thread != self_thread()) wake(thread);
  return true;
}

bool post_thread_message(std::uint32_t threadId, std::uint32_t message, WPARAM wParam, LPARAM lParam) {
  {
    Lock lock;
    if (!post_locked(threadId, make_message(nullptr, message, wParam, lParam))) {
      set_error(ERROR_INVALID_THREAD_ID);
      return false;
    }
  }
  wake(threadId);
  return true;
}

void post_quit_message(std::int32_t exitCode) {
  std::uint32_t thread;
  {
    Lock lock;
    ThreadQueue& q = current_queue();
    q.quit = true;
    q.quitCode = exitCode;
    ++q.changeCount;
    thread = q.thread;
  }
  wake(thread);
}

// ---- Taking messages ----------------------------------------------------------------

bool peek_message(Message* out, HWND window, std::uint32_t first, std::uint32_t last, std::uint32_t flags) {
  const bool remove = (flags & PM_REMOVE) != 0;
  for (;;) {
    Message m{};
    bool got = false;
    bool isInput = false;
    std::uint32_t seen = 0;
    {
      Lock lock;
      ThreadQueue& q = current_queue();
      seen = q.changeCount;
      if (!q.sent.empty()) {
        lock.unlock();
        serve_one_sent();
        continue;
      }
      for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
        if (!window_matches(window, it->hwnd) || !in_range(it->message, first, last)) continue;
        m = *it;
        if (remove) {
          if (it == q.posted.begin()) {
            q.posted.pop_front();
          } else {
            q.posted.erase(it);
          }
        }
        got = true;
        break;
      }
      if (!got && q.quit) {
        m = make_message(nullptr, WM_QUIT, static_cast<WPARAM>(static_cast<std::intptr_t>(q.quitCode)), 0);
        if (remove) q.quit = false;
        got = true;
      }
      if (!got) {
        for (auto it = q.input.begin(); it != q.input.end(); ++it) {
          if (!window_matches(window, it->msg.hwnd) || !in_range(it->msg.message, first, last)) continue;
          m = it->msg;
          if (remove) {
            q.keys = it->keys;
            q.input.erase(it);
          }
          got = true;
          isInput = true;
          break;
        }
      }
      if (!got && in_range(WM_PAINT, first, last)) {
        for (std::uint32_t h : q.windows) {
          Window* w = win(h);
          if (w && needs_paint(*w) && window_matches(window, hp(h))) {
            m = make_message(hp(h), WM_PAINT, 0, 0);
            got = true;
            break;
          }
        }
      }
      if (got && remove) {
        q.lastTime = m.time;
        q.lastPos = m.pt;
      }
    }
    if (got) {
      if (isInput && remove && !input_filter(m)) continue;
      if (out) *out = m;
      return true;
    }
    input_tick();
    {
      Lock lock;
      ThreadQueue& q = current_queue();
      // Look again only when something arrived meanwhile: messages that the
      // filter passes over stay where they are.
      if (!q.sent.empty() || q.changeCount != seen) continue;
      if (in_range(WM_TIMER, first, last)) {
        const std::uint32_t now = get_tick_count();
        for (Timer& t : q.timers) {
          if (!due(t, now) || !window_matches(window, hp(t.window))) continue;
          m = make_message(hp(t.window), WM_TIMER, t.id, reinterpret_cast<LPARAM>(t.proc));
          if (remove) {
            t.due = now + t.period;
            q.lastTime = m.time;
            q.lastPos = m.pt;
          }
          if (out) *out = m;
          return true;
        }
      }
    }
    // An idle queue replays the next record of the test input channel.
    if (replay_test_input()) continue;
    return false;
  }
}

std::int32_t get_message(Message* out, HWND window, std::uint32_t first, std::uint32_t last) {
  if (window && window != kThreadMessagesOnly) {
    Lock lock;
    Window* w = win(window);
    if (!w || w->thread != self_thread()) {
      set_error(ERROR_INVALID_WINDOW_HANDLE);
      return -1;
    }
  }
  Message m{};
  while (!peek_message(&m, window, first, last, PM_REMOVE)) wait_for_arrival(INFINITE);
  if (out) *out = m;
  return m.message == WM_QUIT ? 0 : 1;
}

bool wait_message() {
  std::uint32_t seen;
  {
    Lock lock;
    seen = current_queue().changeCount;
  }
  for (;;) {
    {
      Lock lock;
      ThreadQueue& q = current_queue();
      if (q.changeCount != seen || !q.sent.empty() || (status_locked(q) & (QS_TIMER | QS_PAINT))) return true;
    }
    wait_for_arrival(INFINITE);
  }
}

LRESULT dispatch_message(const Message* message) {
  if (!message) return 0;
  if (message->message == WM_TIMER && message->lParam) {
    TIMERPROC proc = nullptr;
    {
      Lock lock;
      ThreadQueue& q = current_queue();
      for (const Timer& t : q.timers) {
        if (t.window == hv(message->hwnd) && t.id == message->wParam &&
            reinterpret_cast<LPARAM>(t.proc) == message->lParam) {
          proc = t.proc;
          break;
        }
      }
    }
    // Only the procedure of a live timer is called; a WM_TIMER posted with
    // any other lParam goes to the window as it is.
    if (proc) {
      check_unlocked();
      proc(message->hwnd, WM_TIMER, message->wParam, get_tick_count());
      return 0;
    }
  }
  if (!message->hwnd) return 0;
  return call_proc(message->hwnd, message->message, message->wParam, message->lParam, true);
}

std::uint32_t queue_status(std::uint32_t mask) {
  Lock lock;
  return status_locked(current_queue()) & mask;
}

std::uint32_t get_queue_status(std::uint32_t mask) {
  const std::uint32_t bits = queue_status(mask);
  return (bits << 16) | bits;
}

std::uint32_t get_message_time() {
  Lock lock;
  return current_queue().lastTime;
}

std::uint32_t get_message_pos() {
  Lock lock;
  const Point p = current_queue().lastPos;
  return (static_cast<std::uint32_t>(p.x) & 0xFFFF) | (static_cast<std::uint32_t>(p.y) << 16);
}

// ---- The wait for objects or input --------------------------------------------------

std::uint32_t msg_wait_for_multiple_objects(std::uint32_t count, const HANDLE* handles, bool waitAll,
                                            std::uint32_t milliseconds, std::uint32_t wakeMask) {
  if (!wakeMask) return sync::wait_for_multiple_objects(count, handles, waitAll, milliseconds);
  {
    Lock lock;
    current_queue();
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    if (count) {
      const std::uint32_t r = sync::wait_for_multiple_objects(count, handles, waitAll, 0);
      if (r != WAIT_TIMEOUT) return r;
    }
    std::uint32_t timerWait = INFINITE;
    {
      Lock lock;
      ThreadQueue& q = current_queue();
      if (status_locked(q) & wakeMask) return WAIT_OBJECT_0 + count;
      if (wakeMask & QS_TIMER) timerWait = next_timer_wait(q);
    }
    std::uint32_t remaining = INFINITE;
    if (milliseconds != INFINITE) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      remaining = left.count() > 0 ? static_cast<std::uint32_t>(left.count()) : 0;
    }
    const std::uint32_t wait = std::min(remaining, timerWait);
    const std::uint32_t r = sync::wait_for_multiple_objects_or_wake(count, handles, waitAll, wait);
    if (r == WAIT_TIMEOUT && wait == remaining) {
      Lock lock;
      return (status_locked(current_queue()) & wakeMask) ? WAIT_OBJECT_0 + count : WAIT_TIMEOUT;
    }
    // A wake or a timer coming due: look at the queue again (the message may
    // have gone already).
    if (r != WAIT_OBJECT_0 + count && r != WAIT_TIMEOUT) return r;
  }
}

}  // namespace kvp::usr
