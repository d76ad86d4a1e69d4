#pragma once
// The layout of compiled numeric masks: walking sections and items.
#include "base/format/shformat.h"

namespace kvshared::format {

// Advances over n units, stopping at the terminator.
inline const char16_t* advance(const char16_t* p, int n) {
  while (n-- > 0 && *p) ++p;
  return p;
}

// The separator list that follows code 5 (and 19) in masks compiled with
// separator positions: its unit count.
inline int positions_length(const char16_t* p) { return *p <= 1 ? (*p ? 1 : 0) : *p + 1; }

// The unit after the item at p (never past the terminator).
inline const char16_t* next_item(const char16_t* p, bool positions) {
  const char16_t u = *p;
  if (!u) return p;
  ++p;
  switch (u) {
    case SHFMT_NUM_INT_GROUPED:
    case SHFMT_NUM_SCI_INT_GROUPED:
      if (positions) p = advance(p, positions_length(p));
      return advance(p, 2);
    case SHFMT_NUM_INT:
    case SHFMT_NUM_FRACTION:
    case SHFMT_NUM_SCI_INT:
    case SHFMT_NUM_SCI_FRACTION:
    case SHFMT_NUM_EXPONENT:
    case SHFMT_NUM_TEXT_RUN:
      return advance(p, 2);
    case SHFMT_NUM_COLOR:
      while (*p && *p != SHFMT_NUM_COLOR_END) ++p;
      return advance(p, 1);
    default:
      return p;
  }
}

// The "0" and "#" placeholder counts of an item with counts (p at its code).
struct Counts {
  int zeros;
  int hashes;
  const char16_t* list;  // separator list, or null
};

inline Counts item_counts(const char16_t* p, bool positions) {
  Counts c{0, 0, nullptr};
  const char16_t u = *p++;
  if (positions && (u == SHFMT_NUM_INT_GROUPED || u == SHFMT_NUM_SCI_INT_GROUPED)) {
    if (*p > 1) c.list = p;
    p = advance(p, positions_length(p));
  }
  if (*p) c.zeros = *p++ - 1;
  if (*p) c.hashes = *p - 1;
  if (c.zeros < 0) c.zeros = 0;
  if (c.hashes < 0) c.hashes = 0;
  return c;
}

}  // namespace kvshared::format
