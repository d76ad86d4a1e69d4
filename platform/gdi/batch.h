#pragma once
// The batching of drawing calls (GdiSetBatchLimit).
#include <cstdint>

#include "platform/export.h"

namespace kvp::gdi {

// The number of drawing calls the calling thread batches before they reach
// the surface (0 asks for the default of 20): the previous limit. Drawing
// here is never deferred, so only the number is kept.
KVP_API std::uint32_t gdi_set_batch_limit(std::uint32_t limit);

}  // namespace kvp::gdi
