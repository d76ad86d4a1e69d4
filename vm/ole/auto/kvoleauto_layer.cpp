// The link to the thread's OLE layer: its OLE data object.
#include "vm/ole/auto/kvoleauto_layer.h"

#include "vm/ole/kvoleappdata.h"
#include "vm/ole/kvroiapp.h"

namespace kvvm::ole {
namespace {

// Each operation looks up the calling thread's application data anew, so a layer that is started
// or ended between calls is seen at once. Callers reach the operations through one table pointer
// shared by the whole process, which begins at the defaults.
KVOLEAPPLICATIONDATA* data() { return KVOLEAPPLICATIONDATA::Current(); }

bool d_ready() { return data() != nullptr; }
std::uint32_t d_start() {
  if (d_ready()) return 0;
  const std::uint32_t status = KVROI_Init();
  // The start's own status goes back unchanged; the packed -4004 below, 0xF05CFFF7 with -9 in its
  // low word, covers a start that succeeds but yields no data.
  if (status) return status;
  // A layer that could not be made leaves the thread without one.
  return d_ready() ? 0 : static_cast<std::uint32_t>(kLayerNotStarted) << 16 | 0xFFF7u;
}
std::int32_t d_active_up() { return active_count_up() == 0 ? 0 : kLayerNotStarted; }
void d_active_down() { active_count_down(); }
std::uint32_t d_timeout() {
  const KVOLEAPPLICATIONDATA* d = data();
  return d ? d->m_automationTimeout : kDefaultAutomationTimeout;
}
void d_set_timeout(std::uint32_t milliseconds) {
  if (KVOLEAPPLICATIONDATA* d = data()) d->m_automationTimeout = milliseconds;
}
bool d_server_context() { return KVROI_IsServerContext() != 0; }

constexpr LayerOps kDefaults = {KV_OLE_LAYER_OPS(KV_SEAM_DEFAULT)};
const LayerOps* g_ops = &kDefaults;
KV_SEAM_REGISTER(g_seamRegistration, "kvvm::ole::LayerOps", KV_OLE_LAYER_OPS, *g_ops, kDefaults);

}  // namespace

const LayerOps& default_layer_ops() { return kDefaults; }
const LayerOps& layer() { return *g_ops; }
const LayerOps* install_layer_ops(const LayerOps* ops) {
  const LayerOps* old = g_ops;
  // Null becomes the defaults here, so layer() can dereference the pointer unchecked.
  g_ops = ops ? ops : &kDefaults;
  return old;
}

}  // namespace kvvm::ole
