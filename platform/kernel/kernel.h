#pragma once
// Kernel services: address space, system facts, threads, environment, modules.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/export.h"

namespace kvp {

// A module handle is the load address of a shared object (or of the executable).
using HMODULE = void*;

namespace kernel {

// Reserved address space. A reservation is inaccessible until committed.
KVP_API void* vm_reserve(std::size_t bytes);
KVP_API bool vm_commit(void* address, std::size_t bytes);
KVP_API bool vm_decommit(void* address, std::size_t bytes);
KVP_API bool vm_release(void* address, std::size_t bytes);

KVP_API std::uint32_t page_size();
KVP_API std::uint32_t processor_count();

struct AddressSpace {
  std::uint64_t total;      // the user address space the process may use
  std::uint64_t available;  // what is not yet mapped
};
KVP_API AddressSpace address_space();

KVP_API std::uint32_t current_thread_id();
// Calls hook(thread id) when a thread that has used the platform layer ends,
// after its own code and before its thread-local state goes; the per-thread
// tables of callers (apartments, script sessions) are dropped there. Hooks
// stay for the life of the process; adding one twice adds it once.
KVP_API void add_thread_exit_hook(void (*hook)(std::uint32_t thread));
KVP_API std::uint32_t current_process_id();
KVP_API void yield_thread();
KVP_API void sleep_ms(std::uint32_t ms);

// Environment, in UTF-16 and in its own 8-bit form.
KVP_API std::optional<std::u16string> get_env(std::u16string_view name);
KVP_API bool set_env(std::u16string_view name, std::optional<std::u16string_view> value);
KVP_API const char* get_env8(const char* name);

// The module that holds the given address (a function or datum of it), and its path.
KVP_API HMODULE module_of(const void* address);
KVP_API std::u16string module_path(HMODULE module);
// The executable's own path.
KVP_API std::u16string executable_path();

// The system version word: major version in the low byte, minor version in
// the next, the build in the high word; the top bit is set on systems outside
// the NT family. set_version makes get_version answer a given word (tests);
// 0 gives the system's own back.
KVP_API std::uint32_t get_version();
KVP_API void set_version(std::uint32_t version);

// GetSystemDefaultLCID: the system's locale identifier (0x409 here);
// set_system_default_lcid makes it answer another one (tests; 0 gives the
// system's own back).
KVP_API std::uint32_t get_system_default_lcid();
KVP_API void set_system_default_lcid(std::uint32_t lcid);

// GetComputerNameW and GetUserNameW: the host's name and the login name of
// the process's user; none when the system has none or when it needs more
// than capacity - 1 characters.
KVP_API std::optional<std::u16string> computer_name(std::size_t capacity);
KVP_API std::optional<std::u16string> user_name(std::size_t capacity);

// True while a debugger is attached to the process.
KVP_API bool debugger_present();
// Breaks into an attached debugger; without one it does nothing.
KVP_API void debug_break();

}  // namespace kernel

namespace text {
// UTF-8 <-> UTF-16 with replacement of malformed input (U+FFFD).
KVP_API std::u16string from_utf8(std::string_view s);
KVP_API std::string to_utf8(std::u16string_view s);
}  // namespace text

}  // namespace kvp
