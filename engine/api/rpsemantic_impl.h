#pragma once
// What the semantic-functions table and the rich-text callbacks share.
#include <cstdint>

#include "base/contracts/rpinterfaces.h"

using kvrp::IKV_RP_ExternalFunctions;
using kvrp::IKV_RP_ExternalFunctionsVtbl;
using kvrp::IKV_RP_SemanticFunctions;
using kvrp::IKV_RP_SemanticFunctionsVtbl;

class RPRowpane;
struct RPInstance;


namespace rpsem {
using Res = std::intptr_t;
// The report object of an instance, none for none.
RPRowpane* report_of(RPInstance* instance);
// Word 0 of a window, none for what is not a window.
RPInstance* instance_of_window(void* window);
bool rich_text(const RPInstance* instance);
void put(Res* result, std::intptr_t value);
// -13 into the result, 0.
std::int32_t missing(Res* result);
// The message to the rich-text control instead of the engine: its answer,
// or (without a window) the result untouched, -1 when asked.
std::int32_t rt_send(RPInstance* instance, Res* result, std::uint32_t message, std::uintptr_t wParam,
                     std::intptr_t lParam, bool failWithoutWindow);
// The culture name (0 the semantic one, 1 the external second one) of the
// report and its nested reports.
std::int32_t set_culture(RPInstance* instance, const char16_t* culture, int which,
                         std::int32_t (*again)(RPInstance*, const char16_t*));
}  // namespace rpsem

