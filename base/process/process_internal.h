#pragma once
// Pieces of the process services that tests reach directly.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sync/guard.h"

namespace kvshared::process {

// The arguments of a command line by the Windows rules: blanks and tabs part
// arguments outside quotes; 2n backslashes before a quote give n and the
// quote opens or closes a quoted part, 2n + 1 give n and a literal quote; ""
// inside a quoted part is a literal quote; other backslashes are literal. The
// first argument ends at its closing quote or first blank, backslashes
// literal.
std::vector<std::u16string> split_command_line(std::u16string_view line);

// The host path of the program to run: a name with a folder part is taken
// against the current folder; a bare name is looked for in the absolute
// folders of PATH only. nullopt when there is no executable file.
std::optional<std::string> find_program(std::u16string_view name);

// The type text of an exception record in messages.
std::u16string exception_type_text(const kvp::ExceptionRecord* record);

}  // namespace kvshared::process
