#pragma once
// What automation asks of the thread's OLE layer: whether the thread has
// one (starting it on demand), the count of connected servers that keeps
// the library loaded, the automation time-out that the message filter
// reads, and whether the runtime is hosted as a server without a user
// interface. The defaults are the thread's OLE layer; tests install others
// to inject faults.
#include <cstdint>

namespace kvvm::ole {

inline constexpr std::int32_t kLayerNotStarted = -4004;
inline constexpr std::uint32_t kDefaultAutomationTimeout = 300000;

struct LayerOps {
  // 0 when the calling thread has its layer (started when it had none),
  // else the packed failure.
  std::uint32_t (*start)();
  bool (*ready)();
  // 0, or a negative code when the thread has no layer.
  std::int32_t (*active_up)();
  void (*active_down)();
  std::uint32_t (*timeout)();
  void (*set_timeout)(std::uint32_t milliseconds);
  bool (*server_context)();
};

const LayerOps& default_layer_ops();
const LayerOps& layer();
// Installs the operations (null restores the defaults); returns the previous ones.
const LayerOps* install_layer_ops(const LayerOps* ops);

}  // namespace kvvm::ole
