#pragma once
// The 8-bit form of a path in the ANSI code page, with "?" for every
// character that the code page cannot hold.
#include <string>
#include <string_view>

namespace kvshared::files {

std::string ansi_path(std::u16string_view text);

}  // namespace kvshared::files
