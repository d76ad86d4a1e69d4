#pragma once
// OLE initialisation of a thread.
#include <cstdint>

#include "platform/com/com.h"
#include "platform/export.h"

namespace kvp::usr {

// OLE initialisation is a count per thread and does nothing else: S_OK for the
// first call of a thread, S_FALSE for the further ones; uninitialise lowers
// the count (never below 0).
KVP_API HRESULT ole_initialize();
KVP_API void ole_uninitialize();
KVP_API std::uint32_t ole_init_count();

}  // namespace kvp::usr
