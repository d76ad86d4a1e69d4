#pragma once
// For the engine's tests: a graph, or a bare canvas, in a storage context
// of its own, given back with the context.
#include "engine/graph/bgrgraph.h"

struct BGRTestGraph {
  kvstg_context* storage = kvstg_begin(0);
  BGRGraph* g = BGR_CreateGraph(7, storage, nullptr, 400, 300);
  ~BGRTestGraph() {
    BGR_DestroyGraph(g);
    kvstg_end(storage);
  }
  BGRGraph* operator->() const { return g; }
};

struct BGRTestCanvas {
  kvstg_context* storage = kvstg_begin(0);
  kvstg_pool* pool = kvstg_new_pool(storage);
  BGRCanvas* canvas = bgrNew<BGRCanvas>(owner());
  ~BGRTestCanvas() {
    bgrDelete(canvas);
    kvstg_end(storage);
  }
  BGROwner owner() const { return {storage, pool}; }
};
