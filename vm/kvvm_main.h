#pragma once
// The run entries of an application executable: the launcher calls
// FN_RunExecutable with its module handle and the text after the program
// name; hosts may call FN_RunExecutableEx with the same values as a block.
#include <cstdint>
#include <string_view>

#include "vm/export.h"
#include "vm/window/fninit.h"

// The start parameter block (pointer-sized where it holds a pointer).
struct FN_START_BLOCK {
  void* instance;              // module handle of the application's executable
  void* previousInstance;
  const char16_t* arguments;   // the command line after the program name
  std::int32_t showCommand;
  std::int32_t iconId;         // resource id of the application icon (1000)
  std::int32_t executableKind; // 0 byte code, 1 machine code
};

extern "C" {

// The application's exit code; 0 when it cannot run.
KVVM_API std::int32_t FN_RunExecutable(void* instance, void* previousInstance, const char16_t* arguments,
                                       std::int32_t showCommand, std::int32_t iconId, std::int32_t executableKind);
KVVM_API std::int32_t FN_RunExecutableEx(const FN_START_BLOCK* block);

}  // extern "C"

namespace kvvm {

// The trace switches of a command line: "/KVDEBUG" (or "-KVDEBUG") turns the
// trace on and ends the scan; "/DEBUG=" (or "-DEBUG=") turns it on with the
// decimal level that follows (the character after the digits is passed
// over). Switches are matched without case over their whole length.
struct TraceSwitches {
  bool on = false;
  std::uint32_t level = 0;
};

inline TraceSwitches scan_trace_switches(std::u16string_view text) {
  auto upper = [](char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; };
  auto at = [&](std::size_t pos, std::u16string_view word) {
    if (text.size() - pos < word.size()) return false;
    if (text[pos] != u'/' && text[pos] != u'-') return false;
    for (std::size_t i = 1; i < word.size(); ++i) {
      if (upper(text[pos + i]) != word[i]) return false;
    }
    return true;
  };
  TraceSwitches out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (at(pos, u"/KVDEBUG")) {
      out.on = true;
      break;
    }
    if (at(pos, u"/DEBUG=")) {
      out.on = true;
      pos += 7;
      while (pos < text.size() && text[pos] >= u'0' && text[pos] <= u'9') {
        const std::uint32_t digit = text[pos] - u'0';
        // A level too large for 32 bits stays at the largest.
        out.level = out.level > (0xFFFFFFFFu - digit) / 10 ? 0xFFFFFFFFu : out.level * 10 + digit;
        ++pos;
      }
      ++pos;
      continue;
    }
    ++pos;
  }
  return out;
}

}  // namespace kvvm
