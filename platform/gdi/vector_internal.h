#pragma once
// The vector side: DCs on cairo PDF and PostScript surfaces.
#include "platform/gdi/internal.h"

namespace kvp::gdi::detail {

// Ends an open document (the file is complete afterwards).
void vector_close(DC& dc);

}  // namespace kvp::gdi::detail
