// Object refresh of the kinds that hold something of their own (graphs, OLE
// objects, table blobs), over objects made by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/definition/objects/rpgraphdef.h"
#include "engine/definition/util/rpinstservices.h"
#include "engine/expr/rpattr.h"
#include "engine/expr/rprefresh.h"
#include "engine/expr/util/gob_fixture.h"
#include "engine/expr/util/rpgeometry.h"
#include "engine/expr/util/rplayout.h"

namespace {

using kvp::gdi::Point;
using kvp::gdi::Rect;

// Records what refreshing tells the layers around it; graphs fill the
// client area when asked to.
struct RecordingServices : RPInstanceServices {
  RecordingServices() : previous(rpSetInstanceServices(this)) {}
  ~RecordingServices() override { rpSetInstanceServices(previous); }
  void ObjectRefreshed(RPInstance*, RPObjectDef* o) override { calls.push_back("refreshed " + Name(o)); }
  void DiscardEmbedded(RPInstance*, RPObjectDef* o) override { calls.push_back("discard " + Name(o)); }
  void TableBlobRow(RPInstance*, RPObjectDef* o, std::int32_t row) override {
    calls.push_back("row " + std::to_string(row) + " " + Name(o));
  }
  bool GraphFillsClient(RPInstance*, const RPObjectDef*) override { return graphFills; }
  static std::string Name(const RPObjectDef* o) { return std::to_string(o->kind); }
  RPInstanceServices* previous;
  std::vector<std::string> calls;
  bool graphFills = false;
};

std::vector<std::string> Rects(const std::vector<Rect>& rects) {
  std::vector<std::string> out;
  for (const Rect& r : rects)
    out.push_back(std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
                  std::to_string(r.bottom));
  return out;
}

TEST(Refresh, EmbeddedObjectsAreRemadeAndTheirOwnAreasRepainted) {
  Gobs g(6);
  RPInstance* r = g.r();
  r->window = reinterpret_cast<void*>(1);
  g.t.table.firstPageRow = 1;
  g.t.table.lastPageRow = 2;
  auto* blob = g.Add<RPTableBlobDef>(g.detail(), RP_GOB_TABLEBLOB, 10, 0, 50, 20);
  auto* ink = g.Add<RPInkPicDef>(g.detail(), RP_GOB_INKPIC, 100, 5, 30, 10);
  auto* nested = g.Add<RPReportDef>(g.detail(), RP_GOB_REPORT, 200, 0, 80, 20);
  RPGraphDef graph{};
  RPOleDef ole{};
  graph.kind = RP_GOB_GRAPH;
  graph.band = g.detail();
  ole.kind = RP_GOB_OLE;
  ole.band = g.detail();
  RecordingServices services;

  // A table blob: told about each row before its area in the row is taken.
  rpEvalObjectAttributes(r, blob, -1, 1);
  EXPECT_EQ(services.calls, (std::vector<std::string>{"refreshed 8", "row 1 8", "row 2 8", "row 3 8"}));
  EXPECT_EQ(Rects(g.screen.rects), (std::vector<std::string>{"10,20,60,40", "10,40,60,60", "10,60,60,80"}));
  // Ink pictures and nested reports repaint their own boxes.
  g.screen.rects.clear();
  rpEvalObjectAttributes(r, ink, 2, 1);
  rpEvalObjectAttributes(r, nested, 2, 1);
  EXPECT_EQ(Rects(g.screen.rects), (std::vector<std::string>{"100,45,130,55", "200,40,280,60"}));
  // Graphs and OLE objects give up what they made, to make it again at the
  // next paint; a graph that fills the client area repaints all of it.
  services.calls.clear();
  g.screen.rects.clear();
  services.graphFills = true;
  rpEvalObjectAttributes(r, &graph, 2, 1);
  rpEvalObjectAttributes(r, &ole, 2, 1);
  EXPECT_EQ(services.calls, (std::vector<std::string>{"refreshed 9", "discard 9", "refreshed 12", "discard 12"}));
  ASSERT_EQ(g.screen.rects.size(), 2u);
  EXPECT_EQ(Rects({g.screen.rects[0]}), std::vector<std::string>{"0,0,400,300"});
  g.detail()->firstObject = nullptr;
}

TEST(Refresh, EveryComputedFieldIsRefreshedForEveryRow) {
  Gobs g(3);
  RPInstance* r = g.r();
  r->window = reinterpret_cast<void*>(1);
  g.Add<RPComputeDef>(g.detail(), RP_GOB_COMPUTE, 0, 0, 10, 20);
  g.Text(g.detail(), 20, 0, 10, 20);
  g.Add<RPComputeDef>(g.detail(), RP_GOB_COMPUTE, 40, 0, 10, 20);
  rpEvalAllComputes(r);
  EXPECT_EQ(Rects(g.screen.rects), (std::vector<std::string>{"0,0,10,20", "0,20,10,40", "0,40,10,60", "40,0,50,20",
                                                             "40,20,50,40", "40,40,50,60"}));
  g.detail()->firstObject = nullptr;
}

TEST(Refresh, TheDisplayObjectsOfComputedColumnsAreRefreshedForTheRow) {
  Gobs g(3);
  RPInstance* r = g.r();
  r->window = reinterpret_cast<void*>(1);
  // Columns 1 and 2 of three are data columns; 3 is computed, with a text and
  // a display object, and 2 has a display object but is not computed.
  g.t.cols.resize(4);
  g.t.table.columns = g.t.cols.data();
  g.t.table.columnCount = 4;
  g.t.table.computedCount = 1;
  RPColumnDef* data = g.Column(g.detail(), 0, 0, 10, 20);
  RPColumnDef* computed = g.Column(g.detail(), 20, 0, 10, 20);
  char16_t text[] = u"a * 2";
  g.t.cols[2].object = data;
  g.t.cols[3].object = computed;
  g.t.cols[3].compute = text;
  rpEvalComputedColumns(r, 1);
  EXPECT_EQ(Rects(g.screen.rects), std::vector<std::string>{"20,20,30,40"});
  g.t.cols[3].compute = nullptr;  // no compute text: nothing
  g.screen.rects.clear();
  rpEvalComputedColumns(r, 1);
  EXPECT_TRUE(g.screen.rects.empty());
  g.t.table.columnCount = 2;
  g.t.table.computedCount = 0;
  g.detail()->firstObject = nullptr;
}

TEST(Refresh, TableBlobsAndInkPicturesAreFoundWhereTheyShow) {
  Gobs g(4);
  RPInstance* r = g.r();
  auto* blob = g.Add<RPTableBlobDef>(g.detail(), RP_GOB_TABLEBLOB, 10, 0, 50, 20);
  auto* ink = g.Add<RPInkPicDef>(g.detail(), RP_GOB_INKPIC, 100, 0, 30, 20);
  r->evaluationRow = 1;
  EXPECT_EQ(rpFindObjectInBand(r, g.detail()->firstObject, Point{20, 25}, nullptr), blob);
  EXPECT_EQ(rpFindObjectInBand(r, g.detail()->firstObject, Point{110, 25}, nullptr), ink);
  EXPECT_EQ(rpFindObjectInBand(r, g.detail()->firstObject, Point{80, 25}, nullptr), nullptr);
  g.t.table.firstPageRow = 0;
  g.t.table.lastPageRow = 3;
  Rect rc{};
  ASSERT_EQ(rpGetItemRect(r, &rc, 2, ink, 0), 1);
  EXPECT_EQ(Rects({rc}), std::vector<std::string>{"100,40,130,60"});
  g.detail()->firstObject = nullptr;
}

}  // namespace
