#pragma once
// Dynamic libraries.
//
// A library asked for as "NAME.dll" (the extension in any case, or no
// extension at all) is the shared object "libNAME.so"; a name that already
// ends in ".so" (or carries ".so." and a version) is taken as it stands. The
// file is matched without case inside a folder, so "KVCALC.DLL" finds
// "libkvcalc.so".
//
// A name without a folder is looked for, in this order, beside the module of
// the calling code and then along the loader's own search (the run paths and
// LD_LIBRARY_PATH); it is never taken from the current folder. A name with a
// folder ("\" or "/" in it) is loaded from that folder only; the folder is a
// Windows path (see platform/file/file.h), so "C:\opt\app\x.dll" is the host
// folder /opt/app when C: is the root.
//
// Module handles are load addresses (as kernel::module_of gives them); every
// load counts a reference that free_library releases.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/export.h"
#include "platform/kernel/kernel.h"

namespace kvp {
namespace dl {

// The host file names a library name stands for, most likely first ("a.dll"
// gives "liba.so"; "libz.dll" gives "liblibz.so", then "libz.so"). Empty for
// an empty name or one that ends in a separator.
KVP_API std::vector<std::string> host_names(std::u16string_view name);

// Loads a library by name, searching beside the module that holds caller
// (the calling code's address; null for the executable). Null when it is not
// found or cannot be loaded (last_error then tells why).
KVP_API HMODULE load_library_for(std::u16string_view name, const void* caller);
// The same, beside the module of the function that calls it.
KVP_API HMODULE load_library(std::u16string_view name);
// Loads a library only from the given host folder (matching without case).
KVP_API HMODULE load_library_in(std::string_view host_folder, std::u16string_view name);

// The address of an exported function or datum, null when missing. A null
// module means the executable and everything loaded with it. A name in the
// decorated form of the callee-pops convention ("_name@12") that the module
// does not export as it stands is found under its plain C name ("name").
KVP_API void* get_proc_address(HMODULE module, std::string_view name);
// Releases one reference taken by a load. False for a module that no load
// handed out (or one released as often as it was loaded).
KVP_API bool free_library(HMODULE module);

// The module of a library name when it is already loaded in the process
// (by any means), else null; never loads and takes no reference. The name is
// matched as a load would take it: its test double's file while one is set,
// otherwise a loaded object whose file name is one of host_names(name),
// without case.
KVP_API HMODULE loaded_module(std::u16string_view name);
KVP_API bool is_loaded(std::u16string_view name);

// The host path of a loaded module.
KVP_API std::string module_file(HMODULE module);

// The reason of the calling thread's last failed load or lookup.
KVP_API std::string last_error();

// Test doubles: while set, any load of the name (matched without case, and by
// its file name part only) loads the given host file instead of searching.
// nullopt removes the mapping.
KVP_API void set_library_double(std::u16string_view name, std::optional<std::string> host_file);
KVP_API void clear_library_doubles();

}  // namespace dl
}  // namespace kvp
