#pragma once
// The host program of the process and the product it decides, for the
// install and profile functions.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/kernel/kernel.h"

namespace kvshared::install {

// The host program, by the first of "kv120.exe", "qv120.exe", "vz120.exe",
// "rp120.exe", "eclipse.exe", "javaw.exe", "rizazi.exe" that is loaded (the
// main program counts under its name with or without ".exe"). *shortName
// gets "kv", "qv" (also for "vz120.exe"), "rp" (also for "rizazi.exe") or
// "zeridurivuzi" (for both Java hosts); "kv" when none is loaded. The
// module of the program found, or null.
kvp::HMODULE host_program_name(std::u16string* shortName);
// The product name of a short name from the string table (ids 29 to 31),
// or nullopt when none matches.
std::optional<std::u16string> product_name_of(std::u16string_view shortName);
// 0 in the maker's own tools and the Java hosts, 1 in any other program.
std::int32_t host_uses_shared_ini();
// The module's full file name up to and with its last separator.
std::u16string module_folder(kvp::HMODULE module);

// The short name, the product name ("" when none matches) and the host
// program's folder (without its trailing '\').
std::u16string host_short_name();
std::u16string host_product_name();
std::u16string host_folder();

// ---- For tests -------------------------------------------------------------

// Stands in for the process's executable path (a Windows path); nullopt
// restores it.
void set_executable_path(std::optional<std::u16string> path);
// Forgets the product key and the ini path kept for the process.
void reset_process_values();

}  // namespace kvshared::install
