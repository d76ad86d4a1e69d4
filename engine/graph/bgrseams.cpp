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

namespace {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#define KV_GRAPH_ANCHOR_MISSING(name, result, params, args, failure)                 \
  result missing_anchor_##name params {                                              \
    _sh_dbg_out(0, u"expression anchor interface not available: %s", u## #name);    \
    return failure;                                                                   \
  }
KV_GRAPH_ANCHOR_OPERATIONS(KV_GRAPH_ANCHOR_MISSING)
#undef KV_GRAPH_ANCHOR_MISSING
#pragma GCC diagnostic pop

#define KV_GRAPH_ANCHOR_ENTRY(name, result, params, args, failure) missing_anchor_##name,
const AnchorOperations kMissingAnchors = {KV_GRAPH_ANCHOR_OPERATIONS(KV_GRAPH_ANCHOR_ENTRY)};
#undef KV_GRAPH_ANCHOR_ENTRY

const AnchorOperations* gAnchors = &kMissingAnchors;

}  // namespace

const AnchorOperations& anchors() { return *gAnchors; }

const AnchorOperations* install_anchors(const AnchorOperations* table) {
  const AnchorOperations* previous = gAnchors;
  gAnchors = table ? table : &kMissingAnchors;
  return previous;
}

const AnchorOperations& missing_anchors() { return kMissingAnchors; }

}  // namespace kvgraph
