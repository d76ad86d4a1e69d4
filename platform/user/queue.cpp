// Per-thread message queues, events and the waits over both.
#include <chrono>
#include <unordered_map>

#include "platform/clock/clock.h"
#include "platform/file/file.h"
#include "platform/user/internal.h"
#include "platform/user/wait.h"

namespace kvp::usr {

namespace detail {

namespace {

constexpr std::uint32_t kErrorInvalidHandle = 6;
constexpr std::uint32_t kErrorInvalidParameter = 87;

struct QueueRegistry {
  std::mutex m;
  std::unordered_map<std::uint32_t, std::shared_ptr<ThreadQueue>> queues;
};

QueueRegistry& registry() {
  static QueueRegistry* r = new QueueRegistry;  // outlives every thread's exit
  return *r;
}

// Keeps the calling thread's queue and drops it from the registry when the
// thread ends.
struct QueueHolder {
  std::shared_ptr<ThreadQueue> queue;

  ~QueueHolder() {
    if (!queue) return;
    QueueRegistry& r = registry();
    std::lock_guard<std::mutex> lock(r.m);
    r.queues.erase(queue->thread);
  }
};

thread_local QueueHolder t_queue;

}  // namespace

ThreadQueue& current_queue() {
  if (!t_queue.queue) {
    auto q = std::make_shared<ThreadQueue>();
    q->thread = kernel::current_thread_id();
    QueueRegistry& r = registry();
    std::lock_guard<std::mutex> lock(r.m);
    r.queues[q->thread] = q;
    t_queue.queue = std::move(q);
  }
  return *t_queue.queue;
}

std::shared_ptr<ThreadQueue> queue_of(std::uint32_t thread) {
  QueueRegistry& r = registry();
  std::lock_guard<std::mutex> lock(r.m);
  auto it = r.queues.find(thread);
  return it == r.queues.end() ? nullptr : it->second;
}

bool post_to_thread(std::uint32_t thread, const Message& message) {
  std::shared_ptr<ThreadQueue> q = queue_of(thread);
  if (!q) return false;
  {
    std::lock_guard<std::mutex> lock(q->m);
    q->posted.push_back(message);
  }
  q->waker.wake();
  return true;
}

void set_error(std::uint32_t error) { file::set_last_error(error); }

}  // namespace detail

using detail::ThreadQueue;

namespace {

Message make_message(HWND window, std::uint32_t message, WPARAM wParam, LPARAM lParam) {
  return Message{window, message, wParam, lParam, clock::tick_count(), Point{0, 0}};
}

bool in_range(std::uint32_t message, std::uint32_t first, std::uint32_t last) {
  return (first == 0 && last == 0) || (message >= first && message <= last);
}

const HWND kThreadMessagesOnly = reinterpret_cast<HWND>(static_cast<std::intptr_t>(-1));

bool window_matches(HWND filter, HWND window) {
  if (!filter) return true;
  if (filter == kThreadMessagesOnly) return window == nullptr;
  return filter == window;
}

// ---- Events ----------------------------------------------------------------

struct Event {
  std::mutex m;
  bool manual = false;
  bool signaled = false;
  std::vector<detail::Waker*> waiters;

  // Consumes the signal of an auto-reset event.
  bool try_take() {
    std::lock_guard<std::mutex> lock(m);
    if (!signaled) return false;
    if (!manual) signaled = false;
    return true;
  }
};

struct EventTable {
  std::mutex m;
  detail::HandleTable<Event> table;
};

EventTable& events() {
  static EventTable* t = new EventTable;
  return *t;
}

std::shared_ptr<Event> event_of(HANDLE handle) {
  EventTable& t = events();
  std::lock_guard<std::mutex> lock(t.m);
  return t.table.get(handle);
}

// The wait itself: any of the events, or input of the calling thread's queue
// when wakeMask is non-zero (the queue is only looked at then).
std::uint32_t wait_any(const std::vector<std::shared_ptr<Event>>& objects, std::uint32_t milliseconds,
                       std::uint32_t wakeMask) {
  ThreadQueue& q = detail::current_queue();
  detail::Waker& waker = q.waker;
  for (const auto& e : objects) {
    std::lock_guard<std::mutex> lock(e->m);
    e->waiters.push_back(&waker);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  std::uint32_t result = WAIT_TIMEOUT;
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(waker.m);
      waker.pending = false;
    }
    bool done = false;
    for (std::size_t i = 0; i < objects.size() && !done; ++i) {
      if (objects[i]->try_take()) {
        result = WAIT_OBJECT_0 + static_cast<std::uint32_t>(i);
        done = true;
      }
    }
    if (!done && wakeMask) {
      std::lock_guard<std::mutex> lock(q.m);
      if (q.status_locked(wakeMask)) {
        result = WAIT_OBJECT_0 + static_cast<std::uint32_t>(objects.size());
        done = true;
      }
    }
    if (done) break;
    std::unique_lock<std::mutex> lock(waker.m);
    if (milliseconds == INFINITE) {
      waker.cv.wait(lock, [&] { return waker.pending; });
    } else if (!waker.cv.wait_until(lock, deadline, [&] { return waker.pending; })) {
      result = WAIT_TIMEOUT;
      break;
    }
  }
  for (const auto& e : objects) {
    std::lock_guard<std::mutex> lock(e->m);
    auto& w = e->waiters;
    for (auto it = w.begin(); it != w.end(); ++it) {
      if (*it == &waker) {
        w.erase(it);
        break;
      }
    }
  }
  return result;
}

}  // namespace

HANDLE create_event(bool manualReset, bool initialState) {
  auto e = std::make_shared<Event>();
  e->manual = manualReset;
  e->signaled = initialState;
  EventTable& t = events();
  std::lock_guard<std::mutex> lock(t.m);
  return t.table.add(std::move(e));
}

bool set_event(HANDLE handle) {
  std::shared_ptr<Event> e = event_of(handle);
  if (!e) {
    detail::set_error(detail::kErrorInvalidHandle);
    return false;
  }
  std::vector<detail::Waker*> waiters;
  {
    std::lock_guard<std::mutex> lock(e->m);
    e->signaled = true;
    waiters = e->waiters;
  }
  // A waiter unregisters under e->m before it returns, and its waker lives as
  // long as its thread's queue, which outlasts the wait.
  for (detail::Waker* w : waiters) w->wake();
  return true;
}

bool reset_event(HANDLE handle) {
  std::shared_ptr<Event> e = event_of(handle);
  if (!e) {
    detail::set_error(detail::kErrorInvalidHandle);
    return false;
  }
  std::lock_guard<std::mutex> lock(e->m);
  e->signaled = false;
  return true;
}

bool close_handle(HANDLE handle) {
  EventTable& t = events();
  std::shared_ptr<Event> e;
  {
    std::lock_guard<std::mutex> lock(t.m);
    e = t.table.remove(handle);
  }
  if (!e) {
    detail::set_error(detail::kErrorInvalidHandle);
    return false;
  }
  return true;
}

std::uint32_t wait_for_single_object(HANDLE handle, std::uint32_t milliseconds) {
  return msg_wait_for_multiple_objects(1, &handle, false, milliseconds, 0);
}

std::uint32_t msg_wait_for_multiple_objects(std::uint32_t count, const HANDLE* handles, bool waitAll,
                                            std::uint32_t milliseconds, std::uint32_t wakeMask) {
  if (count > MAXIMUM_WAIT_OBJECTS || (count && !handles) || waitAll) {
    detail::set_error(detail::kErrorInvalidParameter);
    return WAIT_FAILED;
  }
  std::vector<std::shared_ptr<Event>> objects;
  objects.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    std::shared_ptr<Event> e = event_of(handles[i]);
    if (!e) {
      detail::set_error(detail::kErrorInvalidHandle);
      return WAIT_FAILED;
    }
    objects.push_back(std::move(e));
  }
  return wait_any(objects, milliseconds, wakeMask);
}

// ---- Queues ----------------------------------------------------------------

bool post_message(HWND window, std::uint32_t message, WPARAM wParam, LPARAM lParam) {
  if (!window) {
    ThreadQueue& q = detail::current_queue();
    return detail::post_to_thread(q.thread, make_message(nullptr, message, wParam, lParam));
  }
  const std::uint32_t thread = detail::window_thread(window);
  if (!thread) {
    detail::set_error(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  if (!detail::post_to_thread(thread, make_message(window, message, wParam, lParam))) {
    detail::set_error(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  return true;
}

bool post_thread_message(std::uint32_t threadId, std::uint32_t message, WPARAM wParam, LPARAM lParam) {
  if (!detail::post_to_thread(threadId, make_message(nullptr, message, wParam, lParam))) {
    detail::set_error(ERROR_INVALID_THREAD_ID);
    return false;
  }
  return true;
}

void post_quit_message(std::int32_t exitCode) {
  ThreadQueue& q = detail::current_queue();
  {
    std::lock_guard<std::mutex> lock(q.m);
    q.quit = true;
    q.quitCode = exitCode;
  }
  q.waker.wake();
}

bool peek_message(Message* out, HWND window, std::uint32_t first, std::uint32_t last, std::uint32_t flags) {
  ThreadQueue& q = detail::current_queue();
  std::lock_guard<std::mutex> lock(q.m);
  for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
    if (!window_matches(window, it->hwnd) || !in_range(it->message, first, last)) continue;
    if (out) *out = *it;
    if (flags & PM_REMOVE) q.posted.erase(it);
    return true;
  }
  if (q.quit && in_range(WM_QUIT, first, last)) {
    if (out) *out = make_message(nullptr, WM_QUIT, static_cast<WPARAM>(static_cast<std::intptr_t>(q.quitCode)), 0);
    if (flags & PM_REMOVE) q.quit = false;
    return true;
  }
  return false;
}

std::int32_t get_message(Message* out, HWND window, std::uint32_t first, std::uint32_t last) {
  ThreadQueue& q = detail::current_queue();
  Message m{};
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(q.waker.m);
      q.waker.pending = false;
    }
    if (peek_message(&m, window, first, last, PM_REMOVE)) break;
    // Sleeps until the next post, so messages outside the filter do not spin.
    std::unique_lock<std::mutex> lock(q.waker.m);
    q.waker.cv.wait(lock, [&] { return q.waker.pending; });
  }
  if (out) *out = m;
  return m.message == WM_QUIT ? 0 : 1;
}

bool translate_message(const Message*) { return false; }

std::uint32_t queue_status(std::uint32_t mask) {
  ThreadQueue& q = detail::current_queue();
  std::lock_guard<std::mutex> lock(q.m);
  return q.status_locked(mask);
}

}  // namespace kvp::usr
