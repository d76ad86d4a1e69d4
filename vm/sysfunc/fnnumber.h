#pragma once
// The global numeric functions: absolute value, sign, rounding, integer
// parts, remainders, extremes, logarithms and powers, trigonometry,
// factorial, halves of a long, and the script's random numbers (drawn from
// the value layer's one generator, ot_rand and ot_randomize). Handlers
// (session, argument count) -> 1 of the global-functions class; a null
// argument gives a null result. Mod by zero raises 20501, Sqrt, Log and
// LogTen of a value outside their domain 20505, ArcSin and ArcCos 20607; the
// handler then answers what the error call answered.
#include <cstdint>

#include "vm/export.h"

struct ob_this;

#define KV_NUMERIC_FUNCTIONS(X)                                                                                \
  X(fnAbs) X(fnCeiling) X(fnSign) X(fnInt) X(fnMax) X(fnMin) X(fnMod) X(fnRound) X(fnTruncate) X(fnSqrt)      \
  X(fnLog) X(fnLogTen) X(fnExp) X(fnPi) X(fnSin) X(fnCos) X(fnTan) X(fnArcSin) X(fnArcCos) X(fnArcTan)         \
  X(fnFact) X(fnIntHigh) X(fnIntLow) X(fnRand) X(fnRandomize)

extern "C" {
#define KV_DECLARE_HANDLER(name) KVVM_API std::int32_t name(ob_this* s, std::uint32_t argCount);
KV_NUMERIC_FUNCTIONS(KV_DECLARE_HANDLER)
#undef KV_DECLARE_HANDLER
}  // extern "C"
