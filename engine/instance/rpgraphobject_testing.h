#pragma once
// For the engine's tests: a graph object whose engine graph is made on its
// first request and which keeps the instance's state at each drawing, and an object of the report's detail band that the
// definition layer has no class for yet, named and entered in the name table.
#include <cstdint>
#include <vector>

#include "base/memory/kvstg.h"
#include "base/strings/kvstgstr.h"
#include "engine/definition/rpobject.h"
#include "engine/instance/rpinstance.h"
#include "engine/instance/rpserviceif.h"

class RPTestGraphObject final : public RPGob, public IRPGraphObject {
 public:
  using RPGob::RPGob;
  std::int16_t Describe(RPRequestContext*, const char16_t*) override { return 1; }
  std::int16_t Modify(RPRequestContext*, const char16_t*) override { return 1; }
  void WriteSyntax(RPRequestContext*) override {}
  std::int32_t Accept(IRPVisitor*) override { return 0; }
  void* EngineGraph(RPRowpane*, bool create) override {
    if (create && !made) made = &graph;
    return made;
  }
  void DestroyGraphs(RPRowpane*, std::int32_t) override { made = nullptr; }
  std::int32_t PaintGraph(RPRowpane* report, kvp::HDC, const kvp::gdi::Rect* rect) override {
    paintedStates.push_back(report && report->instance ? report->instance->stateFlags : 0);
    if (rect) paintedArea = *rect;
    return rect ? rect->right : 0;
  }
  int graph = 0;
  void* made = nullptr;
  // The instance's state flags at each drawing, and the last area drawn.
  std::vector<std::uint32_t> paintedStates;
  kvp::gdi::Rect paintedArea{};
};

template <class T>
T* rpTestAddObject(RPInstance* r, std::int16_t kind, const char16_t* name) {
  auto* d = static_cast<RPObjectDef*>(kvstg_alc(r->storage, sizeof(RPObjectDef), r->pool));
  *d = RPObjectDef{};
  d->kind = kind;
  d->name = kvstg_strdup(r->storage, name, r->pool);
  d->band = r->detail;
  auto* o = new T(d);
  r->report->detail->AppendGob(o);
  r->report->AddObjectName(o);
  return o;
}
