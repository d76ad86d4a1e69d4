// Small services of the value layer: random numbers, storage statistics and
// diagnostics, class-handle comparison.
#include "vm/values/otservices.h"

#include <atomic>

#include "base/memory/kvstg.h"
#include "vm/interp/rtevthnd.h"
#include "vm/objmgr/obobject.h"
#include "vm/values/otargs.h"
#include "vm/values/otarray.h"
#include "vm/values/otassign.h"
#include "vm/values/otseams.h"

namespace {

// One generator for the process, as the C library's is: a linear
// congruential step whose bits 16 to 30 are the 15-bit value drawn. It is
// ours, so that nothing else in the process moves the script's sequence.
std::atomic<std::uint32_t> g_state{1};

std::uint32_t draw() {
  std::uint32_t old = g_state.load(std::memory_order_relaxed), next;
  do {
    next = old * 1103515245u + 12345u;
  } while (!g_state.compare_exchange_weak(old, next, std::memory_order_relaxed));
  return (next >> 16) & 0x7FFF;
}

void return_long(ob_this* s, std::uint32_t value) {
  const OT_DATA_NODE r{value, 0x1D00, OT_LONG};
  ot_set_return_val(s, &r);
}

}  // namespace

extern "C" {

void ot_randomize(ob_this*, std::uint32_t seed) { g_state.store(seed, std::memory_order_relaxed); }

std::int32_t ot_rand(ob_this*, std::int32_t n) {
  if (n < 1) return 0;
  return static_cast<std::int32_t>(draw() % static_cast<std::uint32_t>(n)) + 1;
}

std::int32_t ot_system_memory(ob_this* s, std::int32_t) {
  void* places[3];
  for (void*& p : places) {
    OT_DATA_NODE* r = ot_get_next_lvalue_arg(s, nullptr);
    p = r && ot_is_refpkt(r) ? ot_ptr<void>(r) : nullptr;
  }
  kvstg_stats st{};
  kvstg_stat(s->storage, &st);
  const std::uint32_t values[3] = {st.total, st.inUse, st.free};
  for (int i = 0; i < 3; ++i)
    if (places[i]) ot_assign_ref_long(s, places[i], static_cast<std::int32_t>(values[i]), 0);
  return_long(s, st.total);
  return 1;
}

std::int32_t ot_mem_dbg_nextGeneration(ob_this* s, std::int32_t) {
  return_long(s, kvstg_nextGeneration());
  return 1;
}

std::int32_t ot_mem_dbg_dumpLeaks(ob_this* s, std::int32_t) {
  // The argument names a storage context in the debugging build's terms; a
  // number from a script is never taken for an address, so the session's own
  // storage is the one reported.
  std::int32_t null = 0;
  ot_get_simple_longarg(s, &null);
  kvstg_dumpLeaks(s->storage);
  return_long(s, 0);
  return 1;
}

std::int32_t ot_mem_dbg_dumpHeap(ob_this* s, std::int32_t) {
  kvstg_dumpHeap();
  return_long(s, 0);
  return 1;
}

std::uint32_t ot_class_compare(ob_this* s, std::uint32_t a, std::uint32_t b) {
  auto group = [s](std::uint32_t h) { return kvvm::ot::seams().group_data(s, static_cast<std::uint16_t>(h & 0xFFFF)); };
  return ob_is_same_type(s, group(a), static_cast<std::uint16_t>(a >> 16), group(b), static_cast<std::uint16_t>(b >> 16))
             ? 1u
             : 0u;
}

std::int32_t ot_free_inv_meth_args(ob_this* s, void** array, const std::uint16_t* modes) {
  void* a = array ? *array : nullptr;
  if (!a) return rt_error(s, 20502);
  if (modes) {
    const std::uint32_t n = ot_array_num_items(s, a);
    for (std::uint32_t i = 0; i < n; ++i) {
      OT_DATA_NODE* item = ot_array_index(s, a, i);
      if (!item) continue;
      if (modes[i] == 2 && item->value) {
        ot_free_refpak(s, ot_ptr<OB_REFPKT>(item));
        item->value = 0;
      } else if (modes[i] == 3) {
        ot_free_out_node(s, item);
      }
    }
  }
  // What the items held is released above or stays with its owners.
  ot_array_set_free_data(s, a, 0);
  ot_free_array_value(s, a);
  *array = nullptr;
  return 1;
}

std::int32_t ot_SetExternalEventHandler(ob_this*, void*) { return 1; }

}  // extern "C"
