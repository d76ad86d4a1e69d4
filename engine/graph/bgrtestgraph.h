#pragma once
// For the engine's tests: a graph in a storage context of its own, given
// back with the context.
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
