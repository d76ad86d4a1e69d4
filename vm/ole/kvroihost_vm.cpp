// The OLE layer's runtimes as kvvm's window layer makes them.
#include "vm/ole/kvroihost.h"
#include "vm/window/fninit.h"
#include "vm/window/fnrunhost.h"
#include "vm/window/fntask.h"

namespace kvvm::ole::host {

kvp::HMODULE module() { return kvvm::fn::module_handle(); }

ob_this* create_runtime(kvp::HMODULE module, kvstg_context* storage, std::int32_t kind) {
  std::int32_t ok = 0;
  // The status written to ok is not looked at; the returned pointer alone tells the caller whether
  // a runtime was made.
  return FN_RuntimeCreate(module, nullptr, nullptr, 0, storage, kind, nullptr, &ok);
}

void destroy_runtime(ob_this* session) { FN_RuntimeDestroy(session); }

void count_layer_start(ob_this* session) {
  // A null session or one without task state is skipped, so that start goes uncounted.
  if (FnTaskState* task = session ? kvvm::fn::task_state(session) : nullptr) ++task->oleLayerStarts;
}

}  // namespace kvvm::ole::host
