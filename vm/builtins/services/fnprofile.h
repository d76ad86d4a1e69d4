#pragma once
// The global functions of initialisation files and the registry:
// ProfileInt, ProfileString and SetProfileString on files found along the
// search path (never created), and RegistryGet, RegistrySet,
// RegistryDelete, RegistryKeys and RegistryValues on keys named with their
// root ("HKEY_LOCAL_MACHINE\Software\..."). All are refused in a secured
// session (run-time error 20569); every other failure is a result: -1, or
// the default of a profile read, with reference variables left unchanged.
#include <cstdint>
#include <string_view>

#include "platform/registry/registry.h"
#include "vm/export.h"

struct ob_this;

#define KV_PROFILE_FUNCTIONS(X)                                                                                \
  X(fnProfileInt) X(fnProfileString) X(fnSetProfileString) X(fnRegistryGet) X(fnRegistryGet2) X(fnRegistrySet) \
  X(fnRegistrySet2) X(fnRegistryDelete) X(fnRegistryKeys) X(fnRegistryValues)

extern "C" {
#define KV_DECLARE_HANDLER(name) KVVM_API std::int32_t name(ob_this* s, std::uint32_t argCount);
KV_PROFILE_FUNCTIONS(KV_DECLARE_HANDLER)
#undef KV_DECLARE_HANDLER
}  // extern "C"

namespace kvvm::services {

// The root of a key path and where its subkey begins: the text before the
// first backslash is compared, over its own length and without case, with
// the root names in their order, so a prefix selects the first name it
// begins ("HKEY_CURRENT" the current user, "" the classes root). False when
// no name matches.
bool split_registry_key(std::u16string_view path, kvp::HKEY* root, std::u16string_view* subkey);

}  // namespace kvvm::services
