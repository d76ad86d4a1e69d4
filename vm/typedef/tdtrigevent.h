#pragma once
// What the window layer reads of the catalogue, made into the generated
// dispatch table's source: the TrigEvent table, one record per event that
// scripts can fire by value, and the type numbers of the system types.
#include <cstdint>

#include "vm/export.h"

struct TdTrigEvent {
  std::uint16_t classWord;  // the system class
  std::uint16_t value;      // the trigevent value
  std::uint16_t token;      // the event's system event, 0xFFFF for none
  const char16_t* name;     // the event's name in the class
};

extern "C" {
// The records and their count; searched from the start, the first record
// of a class and value is the one.
KVVM_API const TdTrigEvent* td_trig_events(std::uint32_t* count);
// The type number of the system class or enumeration of that name (any
// case), 0 for none.
KVVM_API std::uint16_t td_system_type(const char16_t* name);
}
