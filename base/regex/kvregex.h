#pragma once
// A small regular-expression facility: literals, ".", classes "[...]" and
// "[^...]" with ranges, the anchors "^" and "$", and "*", "+", "?" on single
// items; "\" takes the next character literally. No alternation, no groups.
//
// shregExprCmpl compiles a pattern into a caller-owned program of 16-bit
// units; shregExprMatch counts the matches of a program in a text. Neither
// keeps state, so both may run on several threads at once.
#include <cstdint>

#include "base/export.h"

// Program units.
enum : std::uint16_t {
  SHREG_LITERAL = 1,  // 1, c
  SHREG_BEGIN = 2,    // ^
  SHREG_END = 3,      // $
  SHREG_ANY = 4,      // .
  SHREG_CLASS = 5,    // 5, n, body (n - 1 units)
  SHREG_NCLASS = 6,   // 6, n, body
  SHREG_STAR = 7,     // 7, item, 11
  SHREG_PLUS = 8,     // 8, item, 11
  SHREG_QUEST = 9,    // 9, item, 11
  SHREG_RANGE = 10,   // in a class body: 10, first, last
  SHREG_STOP = 11,    // end of the program or of a repeated item
};

// Results of shregExprCmpl.
enum : std::int32_t {
  SHREG_OK = 0,
  SHREG_E_SPACE = 1,     // the program buffer is too small
  SHREG_E_CLASS = 2,     // "[" without "]", or "\" ending a class
  SHREG_E_BIGCLASS = 3,  // a class body of 255 units or more
  SHREG_E_REPEAT = 5,    // "*", "+" or "?" with nothing to repeat
};

extern "C" {

// capacity: units available in program; a program needs its items and 2.
KVSHARED_API std::int32_t shregExprCmpl(std::uint16_t* program, const char16_t* pattern, std::int32_t capacity);
// The number of matches found in a left-to-right scan of text.
KVSHARED_API std::int32_t shregExprMatch(const char16_t* text, const std::uint16_t* program);

// Wide forms kept for callers that bind them; they do nothing.
KVSHARED_API std::int32_t shregExprCmplW(std::uint16_t* program, const char16_t* pattern, std::int32_t capacity);
KVSHARED_API std::int32_t shregExprMatchW(const char16_t* text, const std::uint16_t* program);

}  // extern "C"
