#pragma once
// The maps from window messages, messages that scripts send to controls and
// control notifications to system events (fnevents.h), selected by the
// control-kind code of the control record (0 to 19, FN_CtlKindOfClass).
// Every lookup answers FN_SYSEVT_NONE (0xFFFF) for a key its map does not
// hold, and for a kind or message outside the maps.
#include <cstdint>

#include "vm/export.h"
#include "vm/window/fnevents.h"

extern "C" {

// A window message below 1024.
KVVM_API std::uint16_t FN_SysEvtFromMsg(std::uint32_t message);

}  // extern "C"

// WM_USER + 0 to + 74: kvm_custom01 to kvm_custom75.
std::uint16_t FN_SysEvtFromCustom(std::uint32_t message);
// A message that a script sends to a control of a kind: buttons (1), Rowpane
// controls and data stores (2), drop-down lists (3), edit controls (4) and
// list boxes (5) have such maps.
std::uint16_t FN_SysEvtFromSent(std::int32_t kind, std::uint32_t message);
// The notification code of a WM_COMMAND (the high word of its word
// parameter, taken as signed) from a control of a kind. The button map comes
// first for kinds 9, 15, 17, 18 and 19; a user object's map (kind 7) is
// the one used when its native-extension class maps nothing.
std::uint16_t FN_SysEvtFromCommand(std::int32_t kind, std::int32_t code);
// The code of a WM_NOTIFY header from a control of a kind.
std::uint16_t FN_SysEvtFromNotify(std::int32_t kind, std::int32_t code);
