#pragma once
// Shared pieces of the window manager's sources: the handle tables, the
// per-thread message queue.
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/user/user.h"

namespace kvp::usr::detail {

// Objects by 32-bit handle: (slot + 1) << 16 | generation, the generation
// 1..0xFFFF and bumped when a slot is reused. The caller locks.
template <class T>
class HandleTable {
 public:
  static constexpr std::uint32_t kMaxSlots = 0x7FFF;

  std::uint32_t add(std::shared_ptr<T> object) {
    std::uint32_t slot;
    if (!free_.empty()) {
      slot = free_.back();
      free_.pop_back();
    } else {
      if (slots_.size() >= kMaxSlots) return 0;
      slot = static_cast<std::uint32_t>(slots_.size());
      slots_.push_back({});
    }
    Slot& s = slots_[slot];
    s.generation = static_cast<std::uint16_t>(s.generation == 0xFFFF ? 1 : s.generation + 1);
    s.object = std::move(object);
    return ((slot + 1) << 16) | s.generation;
  }

  std::shared_ptr<T> get(std::uint32_t value) const {
    const Slot* s = find(value);
    return s ? s->object : nullptr;
  }

  std::shared_ptr<T> remove(std::uint32_t value) {
    Slot* s = const_cast<Slot*>(find(value));
    if (!s) return nullptr;
    std::shared_ptr<T> object = std::move(s->object);
    s->object.reset();
    free_.push_back((value >> 16) - 1);
    return object;
  }

  template <class F>
  void for_each(F&& f) const {
    for (std::size_t i = 0; i < slots_.size(); ++i) {
      if (slots_[i].object) f(static_cast<std::uint32_t>(((i + 1) << 16) | slots_[i].generation), *slots_[i].object);
    }
  }

 private:
  struct Slot {
    std::shared_ptr<T> object;
    std::uint16_t generation = 0;
  };

  const Slot* find(std::uint32_t value) const {
    const std::uint32_t slot = value >> 16;
    if (slot == 0 || slot > slots_.size()) return nullptr;
    const Slot& s = slots_[slot - 1];
    if (!s.object || s.generation != (value & 0xFFFF)) return nullptr;
    return &s;
  }

  std::vector<Slot> slots_;
  std::vector<std::uint32_t> free_;
};

inline std::uint32_t handle_value(const void* handle) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(handle));
}
inline void* handle_pointer(std::uint32_t value) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(value)); }

// The message queue of one thread.
struct ThreadQueue {
  std::uint32_t thread = 0;
  std::mutex m;
  std::deque<Message> posted;
  bool quit = false;
  std::int32_t quitCode = 0;

  // QS_ bits present, restricted to mask. Called with m held.
  std::uint32_t status_locked(std::uint32_t mask) const {
    const std::uint32_t post = QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
    return (!posted.empty() || quit) ? (mask & post) : 0;
  }
};

// The calling thread's queue, made on first use (the thread's wake flag of
// the waitables is enabled then, so that posts end its waits).
ThreadQueue& current_queue();
// The queue of a thread, or null when it has none (yet or any more).
std::shared_ptr<ThreadQueue> queue_of(std::uint32_t thread);
// Appends a message to a thread's queue and raises the thread's wake flag.
bool post_to_thread(std::uint32_t thread, const Message& message);

// The window's thread, 0 for a stale handle (used by post_message).
std::uint32_t window_thread(HWND window);

void set_error(std::uint32_t error);

}  // namespace kvp::usr::detail
