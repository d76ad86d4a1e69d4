#pragma once
// A session of the virtual machine over a storage context of its own, for
// the benchmarks of the run loop and of calls.
#include "base/memory/kvstg.h"
#include "vm/objmgr/objapi.h"

namespace kvbench {

struct VmSession {
  kvstg_context* storage = kvstg_begin(0);
  ob_this* s = ob_mgr_init(nullptr, storage);
  VmSession() = default;
  VmSession(const VmSession&) = delete;
  VmSession& operator=(const VmSession&) = delete;
  ~VmSession() {
    ob_mgr_terminate(s);
    kvstg_end(storage);
  }
};

}  // namespace kvbench
