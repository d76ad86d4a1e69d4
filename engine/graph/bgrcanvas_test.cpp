// The canvas's paint order, its states and hit test, and the shapes'
// extents, hit tests and drawing.
#include "engine/graph/bgrcanvas.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/graph/bgrtestgraph.h"
#include "platform/gdi/gdi.h"

namespace {

using Canvas = BGRTestCanvas;

std::vector<std::string> painted;

// A flat or depth-sorted square that logs its paints.
class Square : public BGRPolygonShape {
 public:
  Square(BGROwner o, BGRCanvas* c, BGRPartObject* p, std::string name, std::int32_t x, std::int32_t y,
         std::int32_t depth, bool sorted = false)
      : BGRPolygonShape(o, c, p, Points(x, y).data(), 4), name(std::move(name)), sorted(sorted) {
    this->depth = depth;
  }
  static std::vector<kvp::gdi::Point> Points(std::int32_t x, std::int32_t y) {
    return {{x, y}, {x + 10, y}, {x + 10, y + 10}, {x, y + 10}};
  }
  std::int32_t Draw(kvp::HDC, kvp::HDC) override {
    painted.push_back(name);
    return 0;
  }
  bool DepthSorted() const override { return sorted; }
  std::string name;
  bool sorted;
};

TEST(GraphCanvas, PaintOrderByDepth) {
  Canvas c;
  painted.clear();
  bgrNew<Square>(c.owner(), c.canvas, nullptr, "plain 1", 0, 0, BGR_NO_DEPTH);
  bgrNew<Square>(c.owner(), c.canvas, nullptr, "depth 5", 0, 0, 5);
  bgrNew<Square>(c.owner(), c.canvas, nullptr, "plain 2", 0, 0, BGR_NO_DEPTH);
  bgrNew<Square>(c.owner(), c.canvas, nullptr, "depth 10", 0, 0, 10);
  bgrNew<Square>(c.owner(), c.canvas, nullptr, "sorted 1", 0, 0, 1, true);
  bgrNew<Square>(c.owner(), c.canvas, nullptr, "sorted 7", 0, 0, 7, true);
  EXPECT_EQ(bgrpaint::Run(c.canvas, bgrpaint::kOrder, nullptr, nullptr), 0);
  EXPECT_EQ(c.canvas->state, bgrpaint::kIdle);
  // The depth-sorted list first, then the flat list in descending depth,
  // the shapes without a depth after them in the order they were made.
  const std::vector<std::string> order = {"sorted 7", "sorted 1", "depth 10", "depth 5", "plain 1", "plain 2"};
  EXPECT_EQ(painted, order);
  painted.clear();
  EXPECT_EQ(bgrpaint::Run(c.canvas, bgrpaint::kKeep, nullptr, nullptr), 0);  // idle: nothing
  EXPECT_TRUE(painted.empty());
  EXPECT_EQ(bgrpaint::Run(c.canvas, bgrpaint::kClear, nullptr, nullptr), 1);
  EXPECT_EQ(c.canvas->shapes, nullptr);
  EXPECT_EQ(c.canvas->flatList, nullptr);
  EXPECT_EQ(c.canvas->depthList, nullptr);
}

TEST(GraphCanvas, HitTestsFindTheShapeOnTop) {
  Canvas c;
  BGRPartObject* bar = bgrNew<BGRPartObject>(c.owner());
  BGRPartObject* text = bgrNew<BGRPartObject>(c.owner());
  bgrNew<Square>(c.owner(), c.canvas, bar, "bar", 0, 0, 5, true);
  bgrNew<Square>(c.owner(), c.canvas, text, "text", 2, 2, BGR_NO_DEPTH);
  painted.clear();
  bgrpaint::Run(c.canvas, bgrpaint::kOrder, nullptr, nullptr);
  BGRPartObject* hit = nullptr;
  EXPECT_EQ(bgrpaint::HitTest(c.canvas, 5, 5, &hit), 0);
  EXPECT_EQ(hit, text);  // the flat list is searched first
  EXPECT_EQ(bgrpaint::HitTest(c.canvas, 1, 1, &hit), 0);
  EXPECT_EQ(hit, bar);
  EXPECT_EQ(bgrpaint::HitTest(c.canvas, 50, 50, &hit), -1);
  EXPECT_EQ(hit, nullptr);
  // Destroying a part takes its shapes out of the lists.
  bgrDelete(text);
  EXPECT_EQ(bgrpaint::HitTest(c.canvas, 5, 5, &hit), 0);
  EXPECT_EQ(hit, bar);
  bgrDelete(bar);
  EXPECT_EQ(c.canvas->shapes, nullptr);
}

TEST(GraphCanvas, SegmentsAndPolylines) {
  const kvp::gdi::Point a{0, 0}, b{100, 50};
  EXPECT_TRUE(bgrHitsSegment(50, 25, a, b));
  EXPECT_TRUE(bgrHitsSegment(50, 27, a, b));
  EXPECT_FALSE(bgrHitsSegment(50, 28, a, b));
  EXPECT_FALSE(bgrHitsSegment(103, 51, a, b));  // beyond the widened box
  const kvp::gdi::Point top{10, 0}, bottom{10, 40};
  EXPECT_TRUE(bgrHitsSegment(12, 20, top, bottom));  // vertical: anywhere in the box
  EXPECT_TRUE(bgrHitsSegment(8, -2, top, bottom));
  EXPECT_FALSE(bgrHitsSegment(13, 20, top, bottom));

  Canvas c;
  const kvp::gdi::Point zig[] = {{0, 0}, {20, 20}, {40, 0}};
  auto* line = bgrNew<BGRPolylineShape>(c.owner(), c.canvas, nullptr, zig, 3, bgrLineType(5, 3));
  EXPECT_EQ(line->lineType, 5);  // no width on an invisible line
  line->ComputeExtent();
  EXPECT_EQ(line->extent.minX, 0);
  EXPECT_EQ(line->extent.maxY, 20);
  EXPECT_EQ(line->extent.minZ, -1);
  EXPECT_TRUE(line->HitTest(30, 10));   // on a segment
  EXPECT_TRUE(line->HitTest(20, 5));    // inside the region of its points
  EXPECT_FALSE(line->HitTest(20, 25));

  // A hidden shape leaves the context as it was.
  kvp::HDC dc = kvp::gdi::create_compatible_dc(nullptr);
  auto* set = bgrNew<BGRColorSet>(c.owner(), c.canvas, 0x0000FF, 0xFFFFFF, 0x7F7F7F, 0);
  auto* square = bgrNew<BGRPolygonShape>(c.owner(), c.canvas, nullptr, Square::Points(0, 0).data(), 4);
  square->style = set;
  square->hidden = true;
  const kvp::HGDIOBJ brush = kvp::gdi::get_current_object(dc, kvp::OBJ_BRUSH);
  const kvp::HGDIOBJ pen = kvp::gdi::get_current_object(dc, kvp::OBJ_PEN);
  EXPECT_EQ(square->Draw(dc, dc), 0);
  EXPECT_EQ(kvp::gdi::get_current_object(dc, kvp::OBJ_BRUSH), brush);
  EXPECT_EQ(kvp::gdi::get_current_object(dc, kvp::OBJ_PEN), pen);
  bgrDelete(square);
  bgrDelete(set);
  kvp::gdi::delete_dc(dc);
}

// A face walked from four edges; seen from its back it is neither ordered
// nor hit.
TEST(GraphCanvas, BackFacesAreNeitherPaintedNorHit) {
  for (bool reversed : {false, true}) {
    SCOPED_TRACE(reversed);
    Canvas c;
    BGRViewInputs in;
    in.plotWidth = in.plotHeight = 200;
    in.depth = 40;
    in.centreX = in.centreY = 100;
    c.canvas->view.Build(in);
    BGRPartObject* part = bgrNew<BGRPartObject>(c.owner());
    BGRVertex* v[4] = {bgrpaint::MakeVertex(c.canvas, 50, 50, 0), bgrpaint::MakeVertex(c.canvas, 150, 50, 0),
                       bgrpaint::MakeVertex(c.canvas, 150, 150, 0), bgrpaint::MakeVertex(c.canvas, 50, 150, 0)};
    auto* face = bgrNew<BGRFace>(c.owner(), c.canvas, part);
    for (int i = 0; i < 4; ++i) {
      const int a = reversed ? (4 - i) % 4 : i, b = reversed ? (3 - i) % 4 : (i + 1) % 4;
      face->AddEdge(bgrNew<BGREdge>(c.owner(), v[a], v[b], true));
    }
    EXPECT_EQ(v[0]->count, 3);  // the canvas's and two edges'
    bgrpaint::Run(c.canvas, bgrpaint::kOrder, nullptr, nullptr);
    BGRPartObject* hit = nullptr;
    const bool front = !face->TurnedAway();
    EXPECT_EQ(front, c.canvas->depthList != nullptr);
    EXPECT_EQ(bgrpaint::HitTest(c.canvas, 100, 100, &hit), front ? 0 : -1);
    EXPECT_EQ(face->extent.count, 5);  // the closed outline
    if (!reversed) {
      EXPECT_TRUE(front);
    }
    if (reversed) {
      EXPECT_FALSE(front);
    }
    bgrDelete(part);
    EXPECT_EQ(v[0]->count, 1);
  }
}

// A shape of a given depth range, flat or depth-sorted, that logs its paints.
class Slab : public BGRPolygonShape {
 public:
  Slab(BGROwner o, BGRCanvas* c, std::string name, std::int32_t depth, std::int32_t minZ, std::int32_t maxZ,
       bool sorted)
      : BGRPolygonShape(o, c, nullptr, Square::Points(0, 0).data(), 4),
        name(std::move(name)),
        minZ(minZ),
        maxZ(maxZ),
        sorted(sorted) {
    this->depth = depth;
  }
  void ComputeExtent() override {
    BGRPolygonShape::ComputeExtent();
    extent.minZ = minZ;
    extent.maxZ = maxZ;
  }
  std::int32_t Draw(kvp::HDC, kvp::HDC) override {
    painted.push_back(name);
    return 0;
  }
  bool DepthSorted() const override { return sorted; }
  std::string name;
  std::int32_t minZ, maxZ;
  bool sorted;
};

// The paint order as placing the shapes one at a time gives it: those with a
// depth first, each before the first shape of its list that it paints before.
std::vector<std::string> placed_one_at_a_time(const std::vector<Slab*>& shapes, bool notPie) {
  const auto has = [](const Slab* s) { return s->depth != BGR_NO_DEPTH; };
  const auto paints_before = [&](const Slab* a, const Slab* b) {
    if (!a->sorted) return has(a) && b->depth < a->depth;
    if (has(a) && has(b) && a->depth != b->depth) return a->depth > b->depth;
    if (notPie) return a->maxZ > b->maxZ || (a->maxZ == b->maxZ && a->minZ > b->minZ);
    return a->minZ > b->minZ || (a->minZ == b->minZ && a->maxZ >= b->maxZ);
  };
  std::vector<const Slab*> lists[2];
  for (bool withDepth : {true, false})
    for (const Slab* s : shapes) {
      if (has(s) != withDepth) continue;
      std::vector<const Slab*>& list = lists[s->sorted ? 0 : 1];
      auto at = list.begin();
      while (at != list.end() && !paints_before(s, *at)) ++at;
      list.insert(at, s);
    }
  std::vector<std::string> names;
  for (const auto& list : lists)
    for (const Slab* s : list) names.push_back(s->name);
  return names;
}

// Shapes with and without a depth in one depth list, where the order is no
// plain sort: "b" has no depth, so it goes by its extent ahead of "a", and so
// ahead of "c", which its extent alone would paint after, but whose depth
// paints it after "a".
TEST(GraphCanvas, DepthListOrderOfMixedDepths) {
  struct Case {
    bool notPie;
    std::vector<std::string> order;
  };
  for (const Case& k : {Case{true, {"b", "a", "c", "d", "e"}}, Case{false, {"b", "e", "d", "a", "c"}}}) {
    SCOPED_TRACE(k.notPie);
    Canvas c;
    c.canvas->notPie = k.notPie;
    bgrNew<Slab>(c.owner(), c.canvas, "a", 5, 0, 0, true);
    bgrNew<Slab>(c.owner(), c.canvas, "b", BGR_NO_DEPTH, 10, 10, true);
    bgrNew<Slab>(c.owner(), c.canvas, "c", 3, 20, 20, true);
    // Alike by extent: made earlier paints first in a graph that is no pie,
    // made later in a pie.
    bgrNew<Slab>(c.owner(), c.canvas, "d", BGR_NO_DEPTH, 0, 0, true);
    bgrNew<Slab>(c.owner(), c.canvas, "e", BGR_NO_DEPTH, 0, 0, true);
    painted.clear();
    bgrpaint::Run(c.canvas, bgrpaint::kOrder, nullptr, nullptr);
    EXPECT_EQ(painted, k.order);
  }
}

// Random sets of flat and depth-sorted shapes, with and without depths and
// many alike, painted in the order that placing them one at a time gives.
TEST(GraphCanvas, PaintListsKeepTheOrderOfPlacingOneAtATime) {
  std::mt19937 random(2027);
  for (int round = 0; round < 400; ++round) {
    const bool notPie = round % 2 == 0;
    Canvas c;
    c.canvas->notPie = notPie;
    std::vector<Slab*> shapes;
    const int count = 1 + static_cast<int>(random() % 14);
    for (int i = 0; i < count; ++i) {
      const std::int32_t depth = random() % 3 == 0 ? BGR_NO_DEPTH : static_cast<std::int32_t>(random() % 3);
      const std::int32_t minZ = static_cast<std::int32_t>(random() % 4);
      const std::int32_t maxZ = minZ + static_cast<std::int32_t>(random() % 3);
      shapes.push_back(
          bgrNew<Slab>(c.owner(), c.canvas, std::to_string(i), depth, minZ, maxZ, random() % 4 != 0));
    }
    painted.clear();
    bgrpaint::Run(c.canvas, bgrpaint::kOrder, nullptr, nullptr);
    ASSERT_EQ(painted, placed_one_at_a_time(shapes, notPie)) << "round " << round;
  }
}

}  // namespace
