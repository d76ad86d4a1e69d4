// Per-thread message queues and the wait for an object or input.
#include <chrono>
#include <unordered_map>

#include "platform/clock/clock.h"
#include "platform/file/file.h"
#include "platform/user/internal.h"
#include "platform/user/wait.h"

namespace kvp::usr {

namespace detail {

namespace {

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
    sync::enable_wake();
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
  sync::wake_thread(thread);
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

}  // namespace

std::uint32_t msg_wait_for_multiple_objects(std::uint32_t count, const HANDLE* handles, bool waitAll,
                                            std::uint32_t milliseconds, std::uint32_t wakeMask) {
  if (!wakeMask) return sync::wait_for_multiple_objects(count, handles, waitAll, milliseconds);
  ThreadQueue& q = detail::current_queue();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    if (count) {
      const std::uint32_t r = sync::wait_for_multiple_objects(count, handles, waitAll, 0);
      if (r != WAIT_TIMEOUT) return r;
    }
    {
      std::lock_guard<std::mutex> lock(q.m);
      if (q.status_locked(wakeMask)) return WAIT_OBJECT_0 + count;
    }
    std::uint32_t remaining = INFINITE;
    if (milliseconds != INFINITE) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      remaining = left.count() > 0 ? static_cast<std::uint32_t>(left.count()) : 0;
    }
    const std::uint32_t r = sync::wait_for_multiple_objects_or_wake(count, handles, waitAll, remaining);
    // A wake: look at the queue again (the message may have gone already).
    if (r != WAIT_OBJECT_0 + count) return r;
    if (remaining == 0) {
      std::lock_guard<std::mutex> lock(q.m);
      return q.status_locked(wakeMask) ? WAIT_OBJECT_0 + count : WAIT_TIMEOUT;
    }
  }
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
  sync::wake_thread(q.thread);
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
  detail::current_queue();
  Message m{};
  // Each post raises the wake flag, so messages outside the filter do not spin.
  while (!peek_message(&m, window, first, last, PM_REMOVE)) sync::wait_for_multiple_objects_or_wake(0, nullptr, false, INFINITE);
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
