#pragma once
// The UTF-16 formatter of kvshared: printf-style conversions into UTF-16 text.
//
// Conversions: %c (a UTF-16 unit), %C and %hc (an 8-bit character), %s (a
// UTF-16 text), %S and %hs (an 8-bit text; %ls and %ws are UTF-16), %d %i %u
// %o %x %X, %p (a pointer in upper-case hexadecimal, at least 8 digits), %%.
// Flags - + blank # 0, width and precision (either may be *). Sizes: h
// (16-bit), l (32-bit, as the window-text formatter reads it), ll and I64
// (64-bit), I32 (32-bit); with pointer_size, I alone is pointer-sized and %p
// shows every digit of a pointer. With floats, e E f F g G a A convert
// doubles. %n stores nothing (its pointer is skipped). A null text shows as "(null)". An unknown
// conversion goes to the hook, or is written as its character.
//
// The window-text form is the default: no floating-point conversions, at most
// 1023 units and a terminator (vformat_to with a buffer of 1024 units).
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kvshared::format {

enum class Size : std::uint8_t { none, h, l, ll, i32, i64, ptr };

// One parsed conversion.
struct Spec {
  bool left = false;   // -
  bool plus = false;   // +
  bool space = false;  // blank
  bool alt = false;    // #
  bool zero = false;   // 0
  std::int32_t width = 0;
  std::int32_t precision = -1;  // -1: none given
  Size size = Size::none;
  char16_t conversion = 0;
};

// A conversion the formatter does not know: append its text to out, taking
// its arguments from *args, and return true; false writes the conversion's
// character.
using ConversionHook = bool (*)(void* context, const Spec& spec, va_list* args, std::u16string& out);

struct Options {
  bool floats = false;
  bool pointer_size = false;
  ConversionHook hook = nullptr;
  void* hook_context = nullptr;
  // The conversion of 8-bit texts and characters; null widens each byte
  // (Latin-1).
  std::u16string (*narrow)(std::string_view bytes) = nullptr;
};

inline constexpr std::size_t kWindowTextUnits = 1024;

// Appends the formatted text to out and returns the units appended.
std::size_t vformat(std::u16string& out, const char16_t* format, va_list args, const Options& options = {});
std::size_t format(std::u16string& out, const char16_t* format, ...);

// Writes at most capacity - 1 units and a terminator; the units written.
std::size_t vformat_to(char16_t* destination, std::size_t capacity, const char16_t* format, va_list args,
                       const Options& options = {});

// Pads text to the spec's width (left or right, with blanks).
void pad(std::u16string& out, std::u16string_view text, const Spec& spec);

}  // namespace kvshared::format
