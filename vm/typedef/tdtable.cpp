// The export that hands out the dispatch table of the system-class group,
// and the engine-bound handlers' binding and call.
#include <atomic>

#include "base/containers/shgrwblk.h"
#include "vm/interp/rtengine.h"
#include "vm/interp/rtevthnd.h"
#include "vm/objmgr/obloader.h"
#include "vm/objmgr/obseams.h"
#include "vm/typedef/tddispatch.h"

namespace kvvm::td {

namespace {

std::atomic<std::int32_t> g_index{-1};

void* default_lookup(ob_this* s, const char16_t* library, const char* exportName) {
  return kvvm::ob::seams().ot_get_dll_funcptr_by_name(s, library, exportName);
}
std::atomic<TdLookup> g_lookup{default_lookup};

ob_this* root_of(ob_this* s) {
  ob_this* r = s;
  for (int depth = 0; r->parent && depth < 1024; ++depth) r = r->parent;
  return r;
}

std::string narrow(const char16_t* text) {
  std::string out;
  for (const char16_t* p = text; p && *p; ++p) out += static_cast<char>(*p < 0x80 ? *p : '?');
  return out;
}

}  // namespace

std::int32_t td_system_group_index() { return g_index.load(std::memory_order_acquire); }

TdLookup td_install_lookup(TdLookup lookup) { return g_lookup.exchange(lookup ? lookup : default_lookup); }

void* td_system_group_data(ob_this* s) {
  ob_this* root = root_of(s);
  const std::int32_t index = td_system_group_index();
  s->groupSearchResult = 0;
  sh_grwblk* map = root->groupBlock;
  if (index < 0 || !map || !map->data || static_cast<std::uint32_t>(index) >= map->count) return nullptr;
  const std::uint16_t id = static_cast<const std::uint16_t*>(map->data)[index];
  if (id == 0xFFFF) return nullptr;
  if (id < s->groupTableSize) {
    const OB_GROUP_ENTRY& e = static_cast<const OB_GROUP_ENTRY*>(s->groupTable)[id];
    if (e.ref && e.ref->data && e.ref->loadState != 1) return e.ref->data;
  }
  return ob_group_data_srch(s, id);
}

std::int32_t td_engine_call(ob_this* s, std::uint32_t argc, OT_DLL_BINDING& b) {
  s->callLevel++;
  void* group = td_system_group_data(s);
  void* saved = s->currentGroup;
  s->currentGroup = group;
  OB_NATIVE_HANDLER entry = b.cell.load(std::memory_order_acquire);
  if (!entry) {
    entry = reinterpret_cast<OB_NATIVE_HANDLER>(
        g_lookup.load(std::memory_order_acquire)(s, b.library, narrow(b.exportName).c_str()));
    b.cell.store(entry, std::memory_order_release);
  }
  if (entry) {
    const std::int32_t answer = entry(s, argc);
    if (s->haltFlag == 0) {
      s->currentGroup = saved;
      s->callLevel--;
      return answer;
    }
  }
  if (!kvvm::rt::run_context(s).pendingException) kvvm::ob::seams().rt_error(s, 25015, nullptr);
  s->currentGroup = saved;
  s->callLevel--;
  return 0;
}

}  // namespace kvvm::td

using namespace kvvm::td;

extern "C" void getVtableInfo__typedef(ob_this* s, std::uint32_t groupId, OB_VTABLE_INFO* out) {
  if (s) ob_enter_critical_section(s);
  // Taken once in the process, whichever session tree asks first (the
  // session locks of two trees do not exclude each other).
  static const std::int32_t taken = [s] {
    const std::int32_t index = ob_group_get_next_index(s);
    g_index.store(index, std::memory_order_release);
    return index;
  }();
  const std::int32_t index = taken;
  if (s) {
    ob_this* r = root_of(s);
    const auto id = static_cast<std::uint16_t>(groupId);
    if (r->groupBlock) sh_set_grwblk_item(r->storage, r->groupBlock, index, &id, r->groupPool);
    ob_leave_critical_section(s);
  }
  if (!out) return;
  out->functions = kDispatchEntries;
  out->descriptors = kDispatchClasses;
  out->groupIndex = static_cast<std::uint32_t>(index);
}
