#pragma once
// What automation asks of the thread's OLE layer: whether the thread has
// one (starting it on demand), the count of connected servers that keeps
// the library loaded, the automation time-out that the message filter
// reads, and whether the runtime is hosted as a server without a user
// interface. The defaults are the thread's OLE layer; tests install others
// to inject faults.
#include <cstdint>

#include "base/seams/seams.h"

namespace kvvm::ole {

inline constexpr std::int32_t kLayerNotStarted = -4004;
inline constexpr std::uint32_t kDefaultAutomationTimeout = 300000;

// X(entry, type, default, kind); the defaults are kvoleauto_layer.cpp's.
#define KV_OLE_LAYER_OPS(X)                                                                                          \
  /* 0 when the calling thread has its layer (started when it had none), */                                          \
  /* else the packed failure. */                                                                                     \
  X(start, std::uint32_t(), d_start, KV_SEAM_REAL)                                                                   \
  X(ready, bool(), d_ready, KV_SEAM_REAL)                                                                            \
  /* 0, or a negative code when the thread has no layer. */                                                          \
  X(active_up, std::int32_t(), d_active_up, KV_SEAM_REAL)                                                            \
  X(active_down, void(), d_active_down, KV_SEAM_REAL)                                                                \
  X(timeout, std::uint32_t(), d_timeout, KV_SEAM_REAL)                                                               \
  X(set_timeout, void(std::uint32_t milliseconds), d_set_timeout, KV_SEAM_REAL)                                      \
  X(server_context, bool(), d_server_context, KV_SEAM_REAL)

struct LayerOps {
  KV_OLE_LAYER_OPS(KV_SEAM_MEMBER)
};

const LayerOps& default_layer_ops();
const LayerOps& layer();
// Installs the operations (null restores the defaults); returns the previous ones.
const LayerOps* install_layer_ops(const LayerOps* ops);

}  // namespace kvvm::ole
