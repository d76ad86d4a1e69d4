#pragma once
// Calls that byte code makes through an object, through a class reference
// and of the current object's events by index: the class and routine are
// found, the object manager's invoke runs the call, and its failure codes
// become run-time errors. The result is read afterwards with the call-result
// getters.
#include <cstdint>

#include "vm/export.h"
#include "vm/objmgr/objapi.h"

namespace kvvm::rt {

// Call flags of the object calls.
constexpr std::uint16_t kCallPosted = 0x1;
constexpr std::uint16_t kCallDynamic = 0x2;
constexpr std::uint16_t kCallEvent = 0x4;

// The message id of an invoke's failure code (HRESULT) and of a routine
// search's failure code.
std::int32_t invoke_failure_message(std::int32_t code);
std::int32_t search_failure_message(std::int32_t code);

}  // namespace kvvm::rt

extern "C" {

// 1 when the call was made (or a missing event skipped), 0 when it failed.
// The object is the slot beneath the count argument slots; nothing is popped.
KVVM_API std::int32_t ot_process_dotfunccall(ob_this* s, std::uint32_t constRef, std::uint16_t count,
                                             std::uint16_t flags);
KVVM_API std::int32_t ot_process_classcall(ob_this* s, std::uint16_t groupId, void* classRef, std::uint16_t type,
                                           std::uint16_t routine, std::uint16_t count, std::uint16_t flags);
KVVM_API std::int32_t ot_process_eventcall(ob_this* s, std::uint16_t routine, std::uint16_t count,
                                           std::uint16_t classWord);

}  // extern "C"
