// The calling thread's chain of window-procedure hooks.
#include "platform/user/hooks.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/kernel/kernel.h"

namespace kvp::usr {
namespace {

struct Hook {
  HOOKPROC proc;
};

// Newest first. A hook removed while the chain runs stays allocated until
// the thread's next installation or removal finds the chain idle.
thread_local std::vector<std::shared_ptr<Hook>> t_chain;

}  // namespace

HHOOK set_windows_hook_ex(std::int32_t id, HOOKPROC proc, void*, std::uint32_t thread) {
  if (id != WH_CALLWNDPROC || !proc || (thread != 0 && thread != kernel::current_thread_id())) return nullptr;
  auto hook = std::make_shared<Hook>(Hook{proc});
  t_chain.insert(t_chain.begin(), hook);
  return hook.get();
}

bool unhook_windows_hook_ex(HHOOK hook) {
  auto at = std::find_if(t_chain.begin(), t_chain.end(), [&](const auto& h) { return h.get() == hook; });
  if (at == t_chain.end()) return false;
  t_chain.erase(at);
  return true;
}

LRESULT call_next_hook_ex(HHOOK hook, std::int32_t code, WPARAM wParam, LPARAM lParam) {
  // A copy: hooks may remove themselves while the chain runs.
  const std::vector<std::shared_ptr<Hook>> chain = t_chain;
  auto at = std::find_if(chain.begin(), chain.end(), [&](const auto& h) { return h.get() == hook; });
  if (at == chain.end() || ++at == chain.end()) return 0;
  return (*at)->proc(code, wParam, lParam);
}

namespace detail {

bool has_call_hooks() { return !t_chain.empty(); }

bool run_call_hooks(HWND window, std::uint32_t message, WPARAM wParam, LPARAM lParam) {
  if (t_chain.empty()) return false;
  const std::shared_ptr<Hook> first = t_chain.front();
  CwpStruct record{lParam, wParam, message, window};
  first->proc(HC_ACTION, 1, reinterpret_cast<LPARAM>(&record));
  return true;
}

}  // namespace detail
}  // namespace kvp::usr
