#pragma once
// The global string functions: measuring, cutting, searching, replacing,
// filling, trimming, case, patterns, character codes, reversing and the
// right-to-left tests. Each is a handler (session, argument count) -> 1 of
// the global-functions class, reached through the dispatch table; a null
// argument gives a null result (a null removeAll counts as false).
//
// The plain functions count UTF-16 units; the W functions are their plain
// namesakes; the A functions count the bytes of the text's multibyte form in
// the C runtime locale's code page, and give an empty text (LenA -1, PosA -1
// without a start, 0 with one) when the text has no such form.
#include <cstdint>

#include "vm/export.h"

struct ob_this;

#define KV_STRING_FUNCTIONS(X)                                                                                  \
  X(fnAsc) X(fnAscA) X(fnChar) X(fnCharA) X(fnFill) X(fnFillW) X(fnFillA) X(fnLastPos) X(fnLeft) X(fnLeftW)   \
  X(fnLeftA) X(fnLeftTrim) X(fnLeftTrimW) X(fnLen) X(fnLenW) X(fnLenA) X(fnLower) X(fnUpper) X(fnMatch)        \
  X(fnMatchW) X(fnMid) X(fnMidW) X(fnMidA) X(fnPos) X(fnPosW) X(fnPosA) X(fnReplace) X(fnReplaceW)             \
  X(fnReplaceA) X(fnReverse) X(fnRight) X(fnRightW) X(fnRightA) X(fnRightTrim) X(fnRightTrimW) X(fnSpace)      \
  X(fnTrim) X(fnTrimW) X(fnWordCap) X(fnIsArabic) X(fnIsHebrew) X(fnIsAllArabic) X(fnIsAllHebrew)              \
  X(fnIsArabicAndNumbers) X(fnIsHebrewAndNumbers) X(fnAnyArabic) X(fnAnyHebrew)

extern "C" {
#define KV_DECLARE_HANDLER(name) KVVM_API std::int32_t name(ob_this* s, std::uint32_t argCount);
KV_STRING_FUNCTIONS(KV_DECLARE_HANDLER)
#undef KV_DECLARE_HANDLER
}  // extern "C"
