// What the graph engine asks of the virtual machine about the receiver of a
// graph built-in: its window, whether it is a Rowpane, the graph of a graph
// control and whether that graph is a scatter graph. Each reads the
// object's control record.
#include <cstring>

#include "base/render/ctldata.h"
#include "vm/builtins/rowpane/rpframe.h"
#include "vm/window/fnactobj.h"
#include "vm/window/fnblocks.h"
#include "vm/window/fnowner.h"

namespace {

constexpr std::int32_t kScatter = 13;

}  // namespace

extern "C" {

kvp::HWND GR_GetHandle(ob_this* s, OB_OBJECT* object) {
  const CTLDATA* r = FN_GetCtlDataFromObject(s, object);
  return r ? r->hwnd : nullptr;
}

std::int32_t GR_IsRowpane(ob_this* s, OB_OBJECT* object) {
  const CTLDATA* r = FN_GetCtlDataFromObject(s, object);
  return r && (r->classId == kvvm::rp::kClassRowpane || r->classId == kvvm::rp::kClassDataStore) ? 1 : 0;
}

// The two readers below take the kind-specific blocks as a graph control's
// whatever the control's kind: the engine asks them only of receivers that
// are no Rowpane.
void* GR_GetPGraph(ob_this* s, OB_OBJECT* object) {
  const CTLDATA* r = FN_GetCtlDataFromObject(s, object);
  const auto* run = r ? static_cast<const FN_GRAPH_RUN*>(r->runData) : nullptr;
  return run ? reinterpret_cast<void*>(run->field[FN_GRAPHRUN_GRAPH]) : nullptr;
}

std::int32_t GR_IsGraphTypeScatter(ob_this* s, OB_OBJECT* object) {
  const CTLDATA* r = FN_GetCtlDataFromObject(s, object);
  const auto* created = r ? static_cast<const FN_GRAPH_CREATE*>(r->createData) : nullptr;
  return created && created->graphType == kScatter ? 1 : 0;
}

}  // extern "C"
