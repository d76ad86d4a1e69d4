#pragma once
// Resources compiled into the module that owns them: string tables (texts by
// id) and binary resources (by type and id). A module registers its tables
// when it is loaded; lookups name the module by its handle.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/export.h"
#include "platform/kernel/kernel.h"

namespace kvp::res {

struct StringEntry {
  std::uint32_t id;
  const char16_t* text;
};

struct BinaryEntry {
  std::uint32_t type;
  std::uint32_t id;
  const void* data;
  std::size_t size;
};

// A resource whose type or id is a name (a null name means the number).
struct NamedEntry {
  const char16_t* typeName;
  std::uint32_t type;
  const char16_t* idName;
  std::uint32_t id;
  const void* data;
  std::size_t size;
};

// Registers the tables of a module; the arrays must outlive the registration.
KVP_API void register_strings(HMODULE module, const StringEntry* entries, std::size_t count);
KVP_API void register_binaries(HMODULE module, const BinaryEntry* entries, std::size_t count);
KVP_API void unregister_module(HMODULE module);
// Forgets only the given tables of a module (either may be null).
KVP_API void unregister_tables(HMODULE module, const StringEntry* strings, const BinaryEntry* binaries);

// The text of string id, or an empty view with found = false.
KVP_API std::u16string_view find_string(HMODULE module, std::uint32_t id, bool* found = nullptr);

// Copies string id into buf (at most cap - 1 units and a terminator) and
// returns the number of units copied; 0 when the string does not exist.
KVP_API int load_string(HMODULE module, std::uint32_t id, char16_t* buf, int cap);

// A binary resource, or nullptr (and size 0).
KVP_API const void* find_binary(HMODULE module, std::uint32_t type, std::uint32_t id, std::size_t* size);

KVP_API void register_named(HMODULE module, const NamedEntry* entries, std::size_t count);
KVP_API void unregister_named(HMODULE module, const NamedEntry* entries);
// A resource by type and id, each a number (a pointer value below 0x10000,
// or a text "#12") or a name compared without regard to ASCII case.
KVP_API const void* find_resource(HMODULE module, const char16_t* type, const char16_t* id, std::size_t* size);
// The number a type or id stands for (false for a name).
KVP_API bool resource_number(const char16_t* nameOrNumber, std::uint32_t* out);
// Whether two names are the same without regard to ASCII case, as
// resource names and version keys are compared.
KVP_API bool same_name(std::u16string_view a, std::u16string_view b);

}  // namespace kvp::res

// Registers a module's tables at load time and forgets them at unload. Use at
// namespace scope, once per source file. The registration runs before the
// ordinary static objects of the module, so their constructors can load texts.
#define KVP_RESOURCE_TABLES(strings, nstrings, binaries, nbinaries)                      \
  namespace {                                                                            \
  struct KvpResourceRegistrar {                                                          \
    KvpResourceRegistrar() {                                                             \
      ::kvp::HMODULE m = ::kvp::kernel::module_of(reinterpret_cast<const void*>(this));  \
      ::kvp::res::register_strings(m, strings, nstrings);                                \
      ::kvp::res::register_binaries(m, binaries, nbinaries);                             \
    }                                                                                    \
    ~KvpResourceRegistrar() {                                                            \
      ::kvp::res::unregister_tables(::kvp::kernel::module_of(reinterpret_cast<const void*>(this)), strings, binaries); \
    }                                                                                    \
  } kvp_resource_registrar __attribute__((init_priority(1000)));                                                              \
  }

// Registers a module's table of named resources (kvrc's output uses it).
#define KVP_NAMED_RESOURCE_TABLE(entries, nentries)                                                 \
  namespace {                                                                                      \
  struct KvpNamedResourceRegistrar {                                                               \
    KvpNamedResourceRegistrar() {                                                                  \
      ::kvp::res::register_named(::kvp::kernel::module_of(reinterpret_cast<const void*>(this)), entries, nentries); \
    }                                                                                              \
    ~KvpNamedResourceRegistrar() {                                                                 \
      ::kvp::res::unregister_named(::kvp::kernel::module_of(reinterpret_cast<const void*>(this)), entries); \
    }                                                                                              \
  } kvp_named_resource_registrar __attribute__((init_priority(1000)));                            \
  }
