// The default link to the thread's OLE layer: no layer.
#include "vm/ole/auto/kvoleauto_layer.h"

namespace kvvm::ole {
namespace {

std::uint32_t d_start() { return static_cast<std::uint32_t>(kLayerNotStarted) << 16 | 0xFFF7u; }
bool d_ready() { return false; }
std::int32_t d_active_up() { return kLayerNotStarted; }
void d_active_down() {}
std::uint32_t d_timeout() { return kDefaultAutomationTimeout; }
void d_set_timeout(std::uint32_t) {}
bool d_server_context() { return false; }

constexpr LayerOps kDefaults{d_start, d_ready, d_active_up, d_active_down, d_timeout, d_set_timeout, d_server_context};
const LayerOps* g_ops = &kDefaults;

}  // namespace

const LayerOps& default_layer_ops() { return kDefaults; }
const LayerOps& layer() { return *g_ops; }
const LayerOps* install_layer_ops(const LayerOps* ops) {
  const LayerOps* old = g_ops;
  g_ops = ops ? ops : &kDefaults;
  return old;
}

}  // namespace kvvm::ole
