#pragma once
// The system events of the window runtime: their fixed numbers (event
// tokens), their "kvm_" names, the search by name, the argument shape by
// which the runtime builds an event's arguments from a message, and every
// event's declaration. One table (fnevents.inc) holds them all; the message
// and notification maps (fnmsgmap.h) name its events.
#include <cstdint>

#include "vm/export.h"

constexpr std::uint32_t FN_SYSEVT_COUNT = 692;
// No event.
constexpr std::uint16_t FN_SYSEVT_NONE = 0xFFFF;

// The event numbers by name: FN_EVT_activate is 0.
enum FnSysEvent : std::uint16_t {
#define KV_EVENT(number, word, shape, args) FN_EVT_##word = number,
#define KV_UNUSED(number)
#include "vm/window/fnevents.inc"
#undef KV_EVENT
#undef KV_UNUSED
};

extern "C" {

KVVM_API std::int32_t FN_SysEvtCount();
// The name of an event number; the empty text for a number that names none.
KVVM_API const char16_t* FN_SysEvtName(std::uint32_t number);
// The name at a position of the name-sorted index; the empty text beyond it.
KVVM_API const char16_t* FN_SysEvtNameSorted(std::uint32_t position);
// The number of the event of that name (case-insensitive), or -1.
KVVM_API std::int32_t FN_SysEvtSrch(const char16_t* name);
// With index -1: the argument count and the return type (long). With an
// index from 0: that argument's type code, passing (1 by reference) and
// name. 1; 0 for a number that names no event, an index beyond the event's
// arguments, or an argument of a system type whose number is not known.
KVVM_API std::int32_t FN_LookupEventDecl(std::uint32_t number, std::uint32_t* count, std::uint16_t* type,
                                         std::uint32_t* passing, const char16_t** name, std::int32_t index);

}  // extern "C"

// The argument shape (0 to 49) of an event number; 0 for no event.
std::uint32_t FN_SysEvtShape(std::uint32_t number);

namespace kvvm::fn {

// The type numbers of the system types that event arguments use
// (dragobject, rpobject, keycode, rpbuffer, sqlpreviewfunction,
// sqlpreviewtype, dbnotification, sqlfunction), looked up by class name in
// the catalogue of system classes: 0 when it has none of that name, and
// declarations with such arguments are not given out. The default asks the
// catalogue through kvvm's generated table (none where that is not linked).
using SystemTypeLookup = std::uint16_t (*)(const char16_t* name);
SystemTypeLookup install_system_type_lookup(SystemTypeLookup lookup);  // null restores the default

}  // namespace kvvm::fn
