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
// Transaction binding.
KV_RP_HANDLER(fnSetTransObject);
KV_RP_HANDLER(fnSetTrans);
KV_RP_HANDLER(fnGetTrans);
KV_RP_HANDLER(fnResetTransObject);
KV_RP_HANDLER(fnSetWSObject);
KV_RP_HANDLER(fnDBCancel);
KV_RP_HANDLER(fnDBErrorCode);
KV_RP_HANDLER(fnDBErrorMessage);
}  // extern "C"

#undef KV_RP_HANDLER
