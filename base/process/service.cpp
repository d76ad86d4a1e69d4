// KV_RunAsNTService.
#include <mutex>

#include "base/process/kvprocess.h"
#include "platform/sync/service.h"

namespace {

std::once_flag g_computed;
std::int32_t g_answer = 0;

}  // namespace

// Computed once: a caller that asks while another thread computes waits for
// that answer. The storage context is not needed here.
extern "C" std::int32_t KV_RunAsNTService(kvstg_context*) {
  std::call_once(g_computed, [] { g_answer = kvp::service::started_as_service() ? 1 : 0; });
  return g_answer;
}
