#pragma once
// The help viewer of the older help format. No such viewer exists on this
// platform: every request is recorded (for tests) and answered with failure.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/export.h"

namespace kvp {

using HWND = void*;

// Commands of win_help.
constexpr std::uint32_t HELP_CONTEXT = 0x0001;
constexpr std::uint32_t HELP_QUIT = 0x0002;
constexpr std::uint32_t HELP_CONTENTS = 0x0003;
constexpr std::uint32_t HELP_PARTIALKEY = 0x0101;

namespace usr {

struct HelpRequest {
  HWND window;
  std::u16string file;
  std::uint32_t command;
  std::uintptr_t data;
  std::u16string text;  // HELP_PARTIALKEY: the keyword the data points to
};

// Always false: there is no viewer of this format here.
KVP_API bool win_help(HWND window, const char16_t* file, std::uint32_t command, std::uintptr_t data);
// The requests made so far on any thread, oldest first; and clearing them.
KVP_API std::vector<HelpRequest> win_help_log();
KVP_API void clear_win_help_log();

}  // namespace usr
}  // namespace kvp
