#pragma once
// The system events of the window runtime: their fixed numbers (event
// tokens), their "kvm_" names, the search by name, and the declarations of
// the events whose argument lists the table carries.
#include <cstdint>

#include "vm/export.h"

constexpr std::uint32_t FN_SYSEVT_COUNT = 692;

extern "C" {

KVVM_API std::int32_t FN_SysEvtCount();
// The name of an event number; the empty text for a number that names none.
KVVM_API const char16_t* FN_SysEvtName(std::uint32_t number);
// The name at a position of the name-sorted index.
KVVM_API const char16_t* FN_SysEvtNameSorted(std::uint32_t position);
// The number of the event of that name (case-insensitive), or -1.
KVVM_API std::int32_t FN_SysEvtSrch(const char16_t* name);
// With index -1: the argument count and the return type (long). With an
// index from 0: that argument's type code, passing (1 by reference) and
// name. 1, or 0 for an unknown event, an event whose declaration the table
// does not carry, or an index beyond its arguments.
KVVM_API std::int32_t FN_LookupEventDecl(std::uint32_t number, std::uint32_t* count, std::uint16_t* type,
                                         std::uint32_t* passing, const char16_t** name, std::int32_t index);

}  // extern "C"
