// A graph drawn by the outside 3D chart library: whether the library may
// be used (checked before every draw), the chart it keeps for the graph,
// showing it and asking it for the part under a point.
#include <cmath>

#include "engine/graph/bgr3d.h"
#include "engine/graph/bgrcanvas.h"
#include "engine/graph/bgrgraph.h"
#include "platform/dl/dl.h"

namespace {

constexpr double kDegrees = 0.01745328888888889;  // 3.141592 / 180
constexpr std::int32_t kType3DPie = 14;

struct Box {
  std::int32_t x, y, w, h;
};

// Where the chart is shown: the plot area less margins for a 3D pie, the
// data area (shorter without series) otherwise. The hit test leaves out
// the rules for wide graphs.
Box chart_box(const BGRGraph* g, bool wideRules) {
  const BGRLayout& l = g->layout;
  if (g->type == kType3DPie) {
    const std::int32_t x = l.x[2], y = l.y[2], w = l.w[2], h = l.h[2];
    const auto mh = static_cast<std::int32_t>(0.05 * h);
    if (wideRules && w >= 2000) {
      const auto m = static_cast<std::int32_t>(0.2 * w);
      return {x + m / 2, y + mh, w - m, h - mh};
    }
    const auto m = static_cast<std::int32_t>(0.05 * w);
    return {x + m, y + mh, w - m, h - mh};
  }
  Box b{l.x[9], l.y[9], l.w[9], l.h[9]};
  if (g->SeriesCount() == 0) b.h = static_cast<std::int32_t>(0.8 * b.h);
  if (wideRules && b.w >= 2000) b.h = static_cast<std::int32_t>(0.8 * b.h);
  return b;
}

void set_view(const BGRGraph* g) {
  bgr3dLibrary().setView(g->chart3d, static_cast<float>(-g->elevation * kDegrees),
                         static_cast<float>(-g->rotation * kDegrees), static_cast<float>(g->perspective));
}

// The helper library's installer, run once while a report engine that
// offers it is loaded.
void run_installer(BGRGraph* g) {
  kvp::HMODULE helper = kvp::dl::load_library(u"kvD3DHLPR120.dll");
  if (!helper) return;
  auto install = reinterpret_cast<void (*)()>(kvp::dl::get_proc_address(helper, "KVD3DHLPR_DirectXDoInstall"));
  g->Touch();
  if (install) install();
  kvp::dl::free_library(helper);
}

}  // namespace

void BGRGraph::Drop3D() { BGR3DDropChart(this); }

void BGR3DDropChart(BGRGraph* g) {
  if (!g || !g->chart3d) return;
  if (auto destroy = bgr3dLibrary().destroyChart) destroy(g->chart3d);
  g->chart3d = 0;
}

void BGR3DCheckAvailable(BGRGraph* g) {
  BGR3DLibrary& l = bgr3dLibrary();
  if (!g || !g->threeD || !g->new3D || l.state == 4) return;
  switch (l.state) {
    case 1:
    case 2: g->new3D = 0; return;
    case 3:
      g->new3D = 0;
      g->Touch();
      return;
    default: break;
  }
  BGR3DLoadLibrary();
  if (!l.module) {
    if (kvp::dl::is_loaded(u"kvrpp120.dll")) {
      l.state = 3;
      run_installer(g);
    }
    BGR3DLoadLibrary();
    if (!l.module) {
      g->new3D = 0;
      l.state = 1;
      return;
    }
  }
  if (l.session) {
    l.state = 4;
    return;
  }
  l.state = 2;
  g->new3D = 0;
}

std::int32_t BGR3DIsActive(const BGRGraph* g) {
  if (!g || !g->new3D || !g->threeD) return 0;
  switch (g->baseKind) {
    case BGR_KIND_AREA:
    case BGR_KIND_BAR:
    case BGR_KIND_COLUMN:
    case BGR_KIND_LINE:
    case BGR_KIND_PIE: return 1;
    default: return 0;
  }
}

void BGR3DShowChart(BGRGraph* g) {
  const BGR3DLibrary& l = bgr3dLibrary();
  if (!g || !g->chart3d || !l.setView || !l.setBkColor || !l.showChart) return;
  const Box b = chart_box(g, true);
  set_view(g);
  l.setBkColor(g->chart3d, g->style ? g->GetColor(BGR_BKCOLOR) : 0);
  l.showChart(g->chart3d, g->canvas ? g->canvas->drawDc : nullptr, b.x, b.y, b.w, b.h);
}

std::int32_t BGR3DGetClickedObject(BGRGraph* g, std::int32_t x, std::int32_t y, std::int32_t* code,
                                   std::int32_t* series, std::int32_t* item) {
  const BGR3DLibrary& l = bgr3dLibrary();
  if (!g || !g->chart3d || !l.getClickedObject || !l.setView) return 0;
  const Box b = chart_box(g, false);
  set_view(g);
  std::int32_t s = -1, i = -1;
  const std::int32_t part = l.getClickedObject(g->chart3d, x, y, b.x, b.y, b.w, b.h, &s, &i);
  if (code) *code = part;
  if (s >= 0) {
    if (series) *series = s;
    if (item) *item = i;
  }
  return 0;
}

void BGR3DResetDirectXInstaller() {
  if (bgr3dLibrary().state == 1) bgr3dLibrary().state = 0;
}
