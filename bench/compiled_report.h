#pragma once
// A report compiled for a benchmark case, freed with its table buffers and
// storage when the case ends.
#include "engine/definition/rpobject.h"
#include "engine/definition/table/rpdatatable.h"

namespace kvbench {

struct CompiledReport {
  RPInstance* r = nullptr;
  CompiledReport() = default;
  CompiledReport(const CompiledReport&) = delete;
  CompiledReport& operator=(const CompiledReport&) = delete;
  ~CompiledReport() {
    if (!r) return;
    delete r->report;
    rpDestroyTableBuffers(r);
    kvstg_end(r->storage);
  }
};

}  // namespace kvbench
