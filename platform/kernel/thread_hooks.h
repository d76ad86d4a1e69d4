#pragma once
// Hooks of ending threads (added with kernel::add_thread_exit_hook): a
// library that can be unloaded takes its hooks out again before it goes.
#include <cstdint>

#include "platform/export.h"

namespace kvp::kernel {

KVP_API void remove_thread_exit_hook(void (*hook)(std::uint32_t thread));

}  // namespace kvp::kernel
