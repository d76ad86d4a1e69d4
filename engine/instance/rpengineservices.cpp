#include "engine/instance/rpengineservices.h"

#include "base/seams/seams.h"
#include "engine/definition/rplive.h"
#include "engine/definition/rpservices.h"
#include "engine/expr/util/rplayout.h"
#include "engine/instance/rpserviceif.h"
#include "platform/user/paint.h"
#include "platform/user/user.h"

namespace {

IRPGridService* grid_of(const RPInstance* r) {
  return r && r->report ? dynamic_cast<IRPGridService*>(r->report->Service(RPServiceSlot::Service7)) : nullptr;
}

RPCrosstabRebuilder g_crosstabRebuilder = nullptr;
KV_SEAM_REGISTER_ONE(g_crosstabRebuilderRegistration, "rpSetCrosstabRebuilder", "crosstabRebuilder", g_crosstabRebuilder == nullptr,
                     KV_SEAM_STANDIN("none is installed"));

class LiveServices final : public RPEngineServices {
 public:
  bool RebuildCrosstab(RPInstance* crosstab) override {
    return g_crosstabRebuilder && crosstab && g_crosstabRebuilder(crosstab);
  }
  RPInstance* WindowInstance(void* window) override { return rpInstanceOfWindow(window); }
  // The grid column list follows what a Modify changed.
  bool ObjectListContainsVisible(RPInstance* r, RPObjectDef* definition) override {
    IRPGridService* grid = grid_of(r);
    return grid && grid->ColumnVisibilityChanged(definition) != 0;
  }
  // Objects that came or went are taken into the list by the request's
  // follow-up (RebuildGridColumnList), once the request is complete.
  void RebuildGridColumnList(RPInstance* r) override {
    if (IRPGridService* grid = grid_of(r)) grid->RebuildColumns();
  }
  void RefreshObjectList(RPInstance* r) override {
    if (IRPGridService* grid = grid_of(r)) grid->RefreshColumns();
  }
  void RefreshGrid(RPInstance* r) override { RefreshObjectList(r); }
  // A column whose edit style a request changed gets its editor anew.
  void RecreateEditor(RPInstance* r, RPObjectDef* column) override { rpColumnEditors().CreateEditor(r, column); }
  // Aggregates that joined the report are computed with its own: the
  // report-level ones when next read, the groups' at once with the group
  // data over the primary rows.
  void RecomputeAggregates(RPInstance* r) override {
    if (!r || !r->dataTable) return;
    r->stateFlags |= RP_STATE_AGGREGATES_PENDING;
    rpRebuildGroups(r, 0);
  }
  // The re-layout after a Modify that changed what the pages hold (print
  // preview, its zoom, sizes): the bands are laid out again, so that the
  // page table and page() and pagecount() follow, and the window is drawn
  // afresh. An instance with option bit 15 keeps its layout.
  void RunLayout(RPInstance* r) override {
    if (!r || !r->report || !rpLiveContains(r) || (r->optionFlags & (1u << 15))) return;
    if (r->processing != RP_STYLE_RICHTEXT) {
      r->report->RunLayout(0, 1);
      rpUpdateVisibleRows(r);
      r->report->UpdateScrollBars();
      rpUpdateVisibleRows(r);
    }
    auto* w = static_cast<kvp::HWND>(r->window);
    if (w && !(r->style & RP_CSTYLE_DATASTORE) && kvp::usr::is_window(w)) kvp::usr::invalidate_rect(w, nullptr, true);
  }
  // A label report's copies made again for the changed cells.
  void LabelRelayout(RPInstance* r) override {
    if (!r || !r->report) return;
    r->report->FreeStyleResources();
    r->report->SetupRowVisibility();
  }
};

LiveServices g_liveServices;

}  // namespace

void rpInstallLiveServices() { rpSetEngineServices(&g_liveServices); }

RPCrosstabRebuilder rpSetCrosstabRebuilder(RPCrosstabRebuilder rebuilder) {
  const RPCrosstabRebuilder previous = g_crosstabRebuilder;
  g_crosstabRebuilder = rebuilder;
  return previous;
}
