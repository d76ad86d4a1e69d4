#pragma once
// The five per-thread slots: the session that runs on the thread and four
// task slots, slot 0 holding the jump buffer of the innermost active run.
#include <cstdint>

#include "vm/export.h"
#include "vm/objmgr/objapi.h"

namespace kvvm::rt {

struct TaskSlots {
  ob_this* current = nullptr;
  void* task[4] = {nullptr, nullptr, nullptr, nullptr};
};

// The calling thread's slots. kvvm is opened after the program started, so
// they keep the default thread-local model: a run looks them up once.
inline TaskSlots& task_slots() {
  static thread_local TaskSlots slots;
  return slots;
}

}  // namespace kvvm::rt

extern "C" {

// kvvm's own module handle.
KVVM_API void* vmGetInstance();
KVVM_API ob_this* rt_get_current_this();
KVVM_API std::int32_t rt_set_current_this(ob_this* s);
KVVM_API std::int32_t rt_add_task(ob_this* s);
KVVM_API std::int32_t rt_move_thread(ob_this* s);
KVVM_API void rt_clear_thread();
KVVM_API std::int32_t rt_free_task();
KVVM_API void* rt_get_current_task_info(std::int32_t kind);
KVVM_API std::int32_t rt_set_current_task_info(std::int32_t kind, void* value);
KVVM_API std::int32_t rt_get_free_task_slot();
KVVM_API std::int32_t rt_is_running_exe();
// A forced collection for the session bound to the calling thread (none
// without one).
KVVM_API void rt_garbage_collection_hack();

}  // extern "C"
