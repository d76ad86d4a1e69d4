/*
 * Declares the handlers behind script calls on progress bars, animations and track bars: they take
 * their arguments from the session, leave their result there and act on the native control of the
 * current object.
 */
#pragma once
// The built-ins of progress bars, animations and track bars.
#include <cstdint>

#include "vm/export.h"

struct ob_this;

extern "C" {
KVVM_API std::int32_t fnPRSetRange(ob_this* session, std::uint32_t argCount);
KVVM_API std::int32_t fnPRStepIt(ob_this* session, std::uint32_t argCount);
KVVM_API std::int32_t fnPROffsetPos(ob_this* session, std::uint32_t argCount);
KVVM_API std::int32_t fnPlayAnimation(ob_this* session, std::uint32_t argCount);
KVVM_API std::int32_t fnSeekAnimation(ob_this* session, std::uint32_t argCount);
KVVM_API std::int32_t fnStopAnimation(ob_this* session, std::uint32_t argCount);
KVVM_API std::int32_t fnTRSetSelectionRange(ob_this* session, std::uint32_t argCount);
}
