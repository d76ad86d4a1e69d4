#pragma once
// Which values keep their data outside their record (ot_type_loc's answer),
// readable in line by the loops that ask it of every value of a table.
#include <cstdint>

#include "vm/values/ottools.h"

namespace kvvm::ot {

inline bool out_of_record(const OT_DATA_NODE* r) {
  constexpr std::uint8_t kOutOfRecord[OT_SIMPLE_COUNT] = {0, 0, 0, 0, 1, 1, 1, 0, 0, 0, 0,
                                                          1, 1, 1, 1, 1, 1, 0, 0, 0, 1, 0};
  if (ot_is_array(r)) return true;
  if (r->type >= 0xC000) return false;
  if (ot_is_simple(r->type)) return r->type < OT_SIMPLE_COUNT && kOutOfRecord[r->type];
  return (r->style & OT_STYLE_ENUM) == 0;
}

// Whether ot_materialize_value has anything to make of the value: a
// constant of the pool, or data outside the record.
inline bool materializes(const OT_DATA_NODE* r) { return ot_storage(r) == OT_STORE_CONST || out_of_record(r); }

}  // namespace kvvm::ot
