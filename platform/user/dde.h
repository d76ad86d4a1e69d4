#pragma once
// What DDE conversations use beside window messages: global atoms shared by
// every process of the user, the packed lParams of the WM_DDE_ messages, and
// the marking of windows that speak 8-bit text.
//
// Global atoms live in a per-user table (a file in the bridge folder, see
// bridge.h) so that one name has one number in every process: names compare
// without ASCII case, each add raises the name's count and each delete lowers
// it; the atom goes when its count reaches 0. Integer atoms (values below
// MAXINTATOM) stand for themselves. Local atoms (user.h) are separate.
#include <cstdint>
#include <string>

#include "platform/export.h"
#include "platform/user/user.h"

namespace kvp::usr {

KVP_API ATOM global_add_atom(const char16_t* name);
KVP_API ATOM global_find_atom(const char16_t* name);
// False when the atom is not in the table.
KVP_API bool global_delete_atom(ATOM atom);
KVP_API std::u16string global_atom_name(ATOM atom);
// Atoms alive in the user's table (tests).
KVP_API std::uint32_t global_atom_count();

// Packed lParams: two 32-bit values in the two halves of the pointer-sized
// lParam (low, high), for every DDE message; nothing is allocated, so
// freeing is always safe.
KVP_API LPARAM pack_dde_lparam(std::uint32_t message, std::uintptr_t low, std::uintptr_t high);
KVP_API bool unpack_dde_lparam(std::uint32_t message, LPARAM lParam, std::uintptr_t* low, std::uintptr_t* high);
KVP_API bool free_dde_lparam(std::uint32_t message, LPARAM lParam);
KVP_API LPARAM reuse_dde_lparam(LPARAM lParam, std::uint32_t messageIn, std::uint32_t messageOut, std::uintptr_t low,
                                std::uintptr_t high);

// Registers a class whose windows take 8-bit text (is_window_unicode answers
// false for them); otherwise as register_class.
KVP_API ATOM register_ansi_class(const WindowClass& windowClass);
KVP_API bool is_window_unicode(HWND window);

}  // namespace kvp::usr
