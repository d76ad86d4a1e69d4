#pragma once
// The engine's interface objects made and their operation tables
// (base/contracts/rpinterfaces.h holds the interfaces).
#include <cstdint>

#include "base/contracts/rpinterfaces.h"
#include "engine/export.h"

// The factory: a new object from the shared heap (none when out of memory);
// the caller destroys it through operation 0.
KVPANE_EXTERN_C kvrp::IKV_RP_SemanticFunctions* CreateSemanticFunctions();
// The engine's table itself.
const kvrp::IKV_RP_SemanticFunctionsVtbl& rpSemanticTable();

KVPANE_EXTERN_C kvrp::IKV_RP_ExternalFunctions* CreateExternalFunctions();
const kvrp::IKV_RP_ExternalFunctionsVtbl& rpExternalTable();

// The creator: a new object into *out (from the shared heap), 1; none and
// 0 when out of memory. The second build exports it as
// RP_CreateGraphFunctions.
std::int32_t rpCreateGraphFunctions(kvrp::IKV_RP_GraphFunctions** out);
const kvrp::IKV_RP_GraphFunctionsVtbl& rpGraphTable();
