#pragma once
// OLE strings (BSTR) and movable global memory with lock counts.
//
// A BSTR points at UTF-16 text preceded by a 32-bit byte length and followed
// by a terminator; it may hold embedded zeros. Null is the empty BSTR.
#include <cstddef>
#include <cstdint>

#include "platform/export.h"

namespace kvp {

using BSTR = char16_t*;
using HGLOBAL = void*;

// Global memory flags.
constexpr std::uint32_t GMEM_FIXED = 0x0000;
constexpr std::uint32_t GMEM_MOVEABLE = 0x0002;
constexpr std::uint32_t GMEM_NOCOMPACT = 0x0010;
constexpr std::uint32_t GMEM_NODISCARD = 0x0020;
constexpr std::uint32_t GMEM_ZEROINIT = 0x0040;
constexpr std::uint32_t GMEM_MODIFY = 0x0080;
constexpr std::uint32_t GMEM_DISCARDABLE = 0x0100;
constexpr std::uint32_t GMEM_NOT_BANKED = 0x1000;
constexpr std::uint32_t GMEM_SHARE = 0x2000;
constexpr std::uint32_t GMEM_DDESHARE = 0x2000;
constexpr std::uint32_t GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;
constexpr std::uint32_t GPTR = GMEM_FIXED | GMEM_ZEROINIT;
// Returned by global_flags.
constexpr std::uint32_t GMEM_DISCARDED = 0x4000;
constexpr std::uint32_t GMEM_LOCKCOUNT = 0x00FF;
constexpr std::uint32_t GMEM_INVALID_HANDLE = 0x8000;

namespace ole {

KVP_API BSTR sys_alloc_string(const char16_t* text);
// len characters from text (uninitialised content when text is null).
KVP_API BSTR sys_alloc_string_len(const char16_t* text, std::uint32_t len);
KVP_API BSTR sys_alloc_string_byte_len(const char* bytes, std::uint32_t len);
KVP_API bool sys_realloc_string(BSTR* target, const char16_t* text);
KVP_API bool sys_realloc_string_len(BSTR* target, const char16_t* text, std::uint32_t len);
KVP_API void sys_free_string(BSTR text);
KVP_API std::uint32_t sys_string_len(BSTR text);
KVP_API std::uint32_t sys_string_byte_len(BSTR text);

}  // namespace ole

namespace gmem {

// A fixed block's handle is its address; a movable block's handle is a table
// value that global_lock turns into an address. Null on failure.
KVP_API HGLOBAL global_alloc(std::uint32_t flags, std::size_t bytes);
// Raises the lock count of a movable block; the block's address or null.
KVP_API void* global_lock(HGLOBAL handle);
// Lowers the lock count; true while the block stays locked.
KVP_API bool global_unlock(HGLOBAL handle);
// Null on success, the handle when it is not a live block.
KVP_API HGLOBAL global_free(HGLOBAL handle);
KVP_API HGLOBAL global_realloc(HGLOBAL handle, std::size_t bytes, std::uint32_t flags);
KVP_API std::size_t global_size(HGLOBAL handle);
// The lock count in the low byte with the GMEM_ flags, GMEM_INVALID_HANDLE for
// a handle that is not a live block.
KVP_API std::uint32_t global_flags(HGLOBAL handle);
// The handle of the block at the given address.
KVP_API HGLOBAL global_handle(const void* address);
// Blocks alive in this process (tests).
KVP_API std::size_t global_block_count();

}  // namespace gmem

}  // namespace kvp
