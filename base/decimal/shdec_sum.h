#pragma once
// The sum of two records worked out by aligning both whole magnitudes on
// wide words, without the shortcut that shAddDec takes for scales up to 30.
// Tests hold the two against each other; nothing else calls it.
#include "base/decimal/shdec.h"

namespace kvdec {

void add_by_alignment(SHDEC* out, const SHDEC& a, const SHDEC& b);

}  // namespace kvdec
