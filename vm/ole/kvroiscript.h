#pragma once
// The getters of OLEStorage's `documentname` and OLEStream's `name`: the
// name a storage was last opened or saved as (empty when it is not open),
// and the name of a stream's last Open (empty when it was never opened).
#include <cstdint>

#include "vm/export.h"

struct ob_this;

extern "C" {
KVVM_API std::int32_t KVROI_StoragesysGetDocName(ob_this* s, std::uint32_t argCount);
KVVM_API std::int32_t KVROI_StreamsysGetName(ob_this* s, std::uint32_t argCount);
}
