#pragma once
// OLE initialisation of a thread.
#include <cstdint>

#include "platform/com/com.h"
#include "platform/export.h"

namespace kvp::usr {

// OLE initialisation of a thread enters its single-threaded apartment
// (platform/com/runtime.h) and is counted per thread: S_OK for the first call
// of a thread, S_FALSE for the further ones, RPC_E_CHANGED_MODE in a thread
// of the multi-threaded apartment; uninitialise lowers the count (never
// below 0) and leaves the apartment once.
KVP_API HRESULT ole_initialize();
KVP_API void ole_uninitialize();
KVP_API std::uint32_t ole_init_count();

}  // namespace kvp::usr
