#include "engine/graph/bgrseams.h"

#include "base/trace/shdbg.h"

namespace kvgraph {
namespace {

void trace_missing(const char16_t* operation) { _sh_dbg_out(0, u"report item interface not available: %s", operation); }

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#define KV_GRAPH_ITEM_MISSING(name, params, args, failure) \
  std::int32_t missing_##name params {                     \
    trace_missing(u## #name);                                     \
    return failure;                                        \
  }
KV_GRAPH_ITEM_OPERATIONS(KV_GRAPH_ITEM_MISSING)
#undef KV_GRAPH_ITEM_MISSING
#pragma GCC diagnostic pop

#define KV_GRAPH_ITEM_ENTRY(name, params, args, failure) missing_##name,
const ItemOperations kMissing = {KV_GRAPH_ITEM_OPERATIONS(KV_GRAPH_ITEM_ENTRY)};
#undef KV_GRAPH_ITEM_ENTRY

const ItemOperations* gCurrent = &kMissing;

}  // namespace

const ItemOperations& items() { return *gCurrent; }

const ItemOperations* install_items(const ItemOperations* table) {
  const ItemOperations* previous = gCurrent;
  gCurrent = table ? table : &kMissing;
  return previous;
}

const ItemOperations& missing_items() { return kMissing; }

}  // namespace kvgraph
