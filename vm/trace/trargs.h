#pragma once
// What the trace built-ins and the handlers of the trace classes share:
// their errorreturn results and their arguments.
#include <cstdint>
#include <optional>

#include "vm/values/otargs.h"

namespace kvvm::trace {

inline constexpr std::uint16_t kErrorReturnType = 0x40C9;

// An errorreturn result; the 1 a handler answers.
inline std::int32_t result(ob_this* s, std::int32_t value) {
  const OT_DATA_NODE r{static_cast<std::uintptr_t>(static_cast<std::uint16_t>(value)), 0x0502, kErrorReturnType};
  ot_set_return_val(s, &r);
  return 1;
}

inline std::int32_t null_result(ob_this* s, std::uint16_t type = kErrorReturnType) {
  const OT_DATA_NODE r{0, static_cast<std::uint16_t>(type == kErrorReturnType ? 0x0503 : 0x1D01), type};
  ot_set_return_val(s, &r);
  return 1;
}

// The next argument: a text, or none when it is null.
inline std::optional<const char16_t*> text_arg(ob_this* s) {
  std::int32_t isNull = 0;
  auto* t = static_cast<const char16_t*>(ot_get_valptr_arg(s, &isNull));
  if (isNull) return std::nullopt;
  return t ? t : u"";
}

// The next argument as a 32-bit number (long or enumerated value), or none when it is null.
inline std::optional<std::int32_t> number_arg(ob_this* s) {
  const OT_DATA_NODE* a = ot_get_next_evaled_arg(s);
  if (!a || (a->style & 1)) return std::nullopt;
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a->value));
}

}  // namespace kvvm::trace
