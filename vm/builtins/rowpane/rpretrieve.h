#pragma once
// The packers of the retrieval-argument block: the Rowpane's Retrieve and
// the data pipeline's Start build the block with them and free it after the
// engine call.
#include <cstdint>

#include "base/contracts/retrieveargs.h"
#include "vm/export.h"

struct ob_this;
struct OT_DATA_NODE;
class OB_OBJECT;

extern "C" {

// The engine type of a script type word: 2 number, 10 decimal, 14
// longlong (stored as 10), 1 text, 4 date, 5 time, 3 datetime, 0 none.
KVVM_API std::uint8_t fnrpEngineTypeOfValue(std::uint16_t type);
// A zeroed block of count entries (one block of the session's storage).
KVVM_API RPRetrieveArgs* fnrpAllocArgBlock(ob_this* s, std::uint16_t count);
// Frees the values of the first packed entries, then the block.
KVVM_API void fnrpFreeArgBlock(ob_this* s, RPRetrieveArgs* block, std::uint16_t packed);
// Entry index for one value (null or no record: a null pointer of its type).
KVVM_API void fnrpPackScalarArg(ob_this* s, RPRetrieveArgs* block, std::uint16_t index, const OT_DATA_NODE* value);
// Entry index for an array; *error 1 for elements of more than one engine
// type in an any array, or more elements than a list holds.
KVVM_API void fnrpPackArrayArg(ob_this* s, RPRetrieveArgs* block, std::uint16_t index, const OT_DATA_NODE* value,
                               std::int32_t* error);
// 1 when the object's class has a script for its retrieve-row event.
KVVM_API std::int32_t fnrpHasEventScript(ob_this* s, OB_OBJECT* object);

}  // extern "C"
