#pragma once
// What the launcher's tests and the library's detach reach below its exports.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/user/user.h"

namespace kvodb::sync {

// The client's command line from the seven arguments (null where null) and
// the launcher window; none when it would exceed 4,095 characters. Values of
// the named options are quoted by the splitting rules of the spawn when they
// hold a blank or a quotation mark, so that no value can add options.
std::optional<std::u16string> command_line(const char16_t* const arguments[7], kvp::HWND launcher);

// The library the binding loads ("kvvm.dll"); tests name a stand-in.
void set_vm_library(const char16_t* name);
// Whether the binding found all four entry points (binding on first use).
bool vm_bound();
// Frees the binding (process detach, after the ODBC environment).
void release_binding();

}  // namespace kvodb::sync
