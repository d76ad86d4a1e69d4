#pragma once
// The handlers of the Rowpane control, the data store and the Rowpane
// child, as the dispatch table binds them (one handler serves every
// overload and all three classes).
#include <cstdint>

#include "vm/export.h"

struct ob_this;

#define KV_RP_HANDLER(name) KVVM_API std::int32_t name(ob_this* s, std::uint32_t argc)

extern "C" {
// Retrieve and Update.
KV_RP_HANDLER(fnRetrieve);
KV_RP_HANDLER(fnUpdate);
KV_RP_HANDLER(fnrpGetUpdateStatus);
KV_RP_HANDLER(fnrpResetUpdate);
KV_RP_HANDLER(fnReselectRow);
}  // extern "C"

#undef KV_RP_HANDLER
