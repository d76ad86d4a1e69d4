// The drawn parts: the shapes each kind builds, and a box and a slice in
// three dimensions painted and compared with a reference drawn from the
// same vertices projected here.
#include "engine/graph/bgrparts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/graph/bgrtestgraph.h"
#include "platform/gdi/snapshot.h"
#include "platform/gdi/test_support.h"

namespace {

std::vector<BGRShape*> Shapes(BGRPartObject* part) {
  std::vector<BGRShape*> out;
  for (BGRShape* s = part->shapes; s; s = s->nextInPart) out.push_back(s);
  return out;
}

TEST(GraphParts, BarsSlicesAndRibbons) {
  BGRTestGraph g;  // a column graph
  BGRCanvas* canvas = g->canvas;
  auto* bar = bgrNew<BGRBarPart>(g->Owner(), canvas, g.g);
  bar->x = 10;
  bar->y = 50;
  bar->width = 20;
  bar->height = 40;
  bar->depth = 7;
  bar->objects3D = true;
  bar->objectDepth = 10;
  ASSERT_EQ(bar->Build(false), 0);
  std::vector<BGRShape*> s = Shapes(bar);
  ASSERT_EQ(s.size(), 3u);
  auto* top = static_cast<BGRPolygonShape*>(s[1]);
  EXPECT_EQ(top->points[1].x, 13);  // k = trunc(sqrt(50)) / 2 = 3
  EXPECT_EQ(top->points[1].y, 47);
  EXPECT_EQ(s[1]->depth, 9);  // columns: the top behind the side
  EXPECT_EQ(s[2]->depth, 8);
  EXPECT_EQ(s[2]->colorSelector, 2);
  ASSERT_EQ(bar->Build(false), 0);  // a new build replaces the shapes
  EXPECT_EQ(Shapes(bar).size(), 3u);

  auto* slice = bgrNew<BGRPieSlicePart>(g->Owner(), canvas, g.g);
  slice->cx = 100;
  slice->cy = 100;
  slice->radius = 50;
  slice->startAngle = 1.0;
  slice->endAngle = 1.001;
  EXPECT_EQ(slice->Build(false), -1);  // no arc step
  EXPECT_EQ(slice->shapes, nullptr);
  // One step (2.5 to 7.5 pixels of arc) keeps its start and its end.
  slice->endAngle = 1.1;
  ASSERT_EQ(slice->Build(false), 0);
  auto* wedge = static_cast<BGRPolygonShape*>(slice->shapes);
  ASSERT_EQ(wedge->count, 4);
  EXPECT_TRUE(wedge->points[0].x != wedge->points[1].x || wedge->points[0].y != wedge->points[1].y);
  EXPECT_EQ(wedge->points[2].x, 100);
  EXPECT_EQ(wedge->points[3].x, wedge->points[0].x);
  // A right angle: an arc step every 5 pixels (16 points) and the centre.
  slice->startAngle = 0;
  slice->endAngle = M_PI / 2;
  ASSERT_EQ(slice->Build(false), 0);
  EXPECT_EQ(static_cast<BGRPolygonShape*>(slice->shapes)->count, 18);
  EXPECT_EQ(static_cast<BGRPolygonShape*>(slice->shapes)->points[0].x, 51);  // 100 - trunc(50 - 0.5)

  auto* ribbon = bgrNew<BGRRibbonPart>(g->Owner(), canvas, g.g);
  ribbon->x0 = 0;
  ribbon->y0 = 10;
  ribbon->x1 = 50;
  ribbon->y1 = 40;
  ribbon->thickness = 8;
  ASSERT_EQ(ribbon->Build(false), 0);
  EXPECT_EQ(ribbon->shapes->colorSelector, 2);  // falling
  ribbon->y1 = 0;
  ASSERT_EQ(ribbon->Build(false), 0);
  EXPECT_EQ(ribbon->shapes->colorSelector, 0);  // rising
  bgrDelete(bar);
  bgrDelete(slice);
  bgrDelete(ribbon);
  EXPECT_EQ(canvas->shapes, nullptr);
}

TEST(GraphParts, BoxesAreSolidsOfSixFaces) {
  for (std::int32_t depth : {BGR_NO_DEPTH, 10}) {
    SCOPED_TRACE(depth);
    BGRTestGraph g;
    auto* box = bgrNew<BGRBoxPart>(g->Owner(), g->canvas, g.g);
    box->x = 20;
    box->y = 80;
    box->width = 30;
    box->height = 40;
    box->boxDepth = 10;
    box->depth = depth;
    ASSERT_EQ(box->Build(false), 0);
    std::vector<BGRShape*> s = Shapes(box);
    ASSERT_EQ(s.size(), 7u);
    EXPECT_EQ(s[0]->Type(), BGR_SHAPE_SOLID);
    EXPECT_EQ(s[0]->depth, BGR_NO_DEPTH);
    const std::int32_t offsets[6] = {0, 5, 3, 2, 1, 4};
    const std::int32_t selectors[6] = {0, 2, 0, 2, 0, 1};
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(s[i + 1]->Type(), BGR_SHAPE_FACE);
      EXPECT_EQ(s[i + 1]->depth, depth == BGR_NO_DEPTH ? BGR_NO_DEPTH : depth + offsets[i]) << i;
      EXPECT_EQ(s[i + 1]->colorSelector, selectors[i]) << i;
      EXPECT_EQ(static_cast<BGRFace*>(s[i + 1])->outline->Count(), 5) << i;
    }
    // The front face runs round the front corners at z 0.
    auto* front = static_cast<BGRFace*>(s[1]);
    for (int i = 1; i <= 5; ++i) EXPECT_EQ(static_cast<BGRVertex*>(front->outline->Get(i))->z, 0);
    bgrDelete(box);
    EXPECT_EQ(g->canvas->shapes, nullptr);
  }
}

// The canvas keeps its parts: state 3 builds them all again, state 4 ends
// them; a hit code of 51 names the owning element's code.
TEST(GraphParts, TheCanvasRebuildsAndEndsItsParts) {
  BGRTestGraph g;
  ASSERT_EQ(g->CreateSeries(u"s", 0), 1);
  auto* swatch = bgrNew<BGRSwatchPart>(g->Owner(), g->canvas, g->Series(1));
  swatch->width = swatch->height = 10;
  auto* leader = bgrNew<BGRLeader3DPart>(g->Owner(), g->canvas, g->axes[BGR_AXIS_VALUE]);
  leader->from = {0, 0};
  leader->to = {40, 40, 0};
  EXPECT_EQ(g->canvas->parts->Count(), 2);
  EXPECT_EQ(swatch->shapes, nullptr);
  EXPECT_EQ(bgrpaint::Run(g->canvas, bgrpaint::kRebuild, nullptr, nullptr), 0);
  ASSERT_NE(swatch->shapes, nullptr);
  ASSERT_NE(leader->shapes, nullptr);
  EXPECT_EQ(leader->shapes->Type(), BGR_SHAPE_LEADER);
  EXPECT_EQ(swatch->HitCode(0), 1);   // the series
  EXPECT_EQ(leader->HitCode(1), 11);  // the value axis
  leader->hitCodes[0] = 3;
  EXPECT_EQ(leader->HitCode(0), 3);
  BGRPartObject* hit = nullptr;
  EXPECT_EQ(bgrpaint::HitTest(g->canvas, 5, 5, &hit), 0);
  EXPECT_EQ(hit, swatch);
  EXPECT_EQ(bgrpaint::Run(g->canvas, bgrpaint::kClear, nullptr, nullptr), 1);
  EXPECT_EQ(g->canvas->parts, nullptr);
  EXPECT_EQ(g->Series(1)->dependants, nullptr);
}

// A marker paints its symbol in the style's colour, the picture around it
// untouched.
TEST(GraphParts, MarkersPaintTheirSymbol) {
  BGRTestGraph g;
  ASSERT_EQ(g->CreateSeries(u"s", 0), 1);
  BGRSymbolBitmap* box = g->canvas->Symbol(u"BGRSOLBX");
  BGRSymbolBitmap* plus = g->canvas->Symbol(u"BGRSOLPL");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->width, 9);
  auto* set = bgrNew<BGRColorSet>(g->Owner(), g->canvas, 0x0000C0, 0xFFFFFF, 0x7F7F7F, 0);
  auto* marker = bgrNew<BGRMarkerPart>(g->Owner(), g->canvas, g->Series(1));
  marker->style = set;
  marker->x = 20;
  marker->y = 20;
  marker->width = marker->height = 18;
  marker->symbol = plus;
  ASSERT_EQ(marker->Build(false), 0);
  auto* square = bgrNew<BGRMarkerPart>(g->Owner(), g->canvas, g->Series(1));
  square->style = set;
  square->x = 60;
  square->y = 20;
  square->width = square->height = 9;
  square->symbol = box;
  ASSERT_EQ(square->Build(false), 0);
  kvp::gdi::test_support::Canvas picture(100, 40);
  bgrpaint::Run(g->canvas, bgrpaint::kOrder, picture.dc(), picture.dc());
  const kvp::gdi::Pixels p = picture.pixels();
  EXPECT_EQ(p.at(20, 20), 0xC00000u);  // the plus's middle (pixels read as RGB)
  EXPECT_EQ(p.at(13, 13), 0xFFFFFFu);  // its corner stays white
  EXPECT_EQ(p.at(57, 17), 0xC00000u);  // the box is solid
  EXPECT_EQ(p.at(50, 20), 0xFFFFFFu);
  BGRPartObject* hit = nullptr;
  EXPECT_EQ(bgrpaint::HitTest(g->canvas, 62, 22, &hit), 0);
  EXPECT_EQ(hit, square);
  box->Release();
  plus->Release();
  bgrDelete(marker);
  bgrDelete(square);
  bgrDelete(set);
}

// A part built with repaint goes into the paint lists and is painted at
// once.
TEST(GraphParts, ARepaintPlacesAndPaintsOnePart) {
  BGRTestGraph g;
  kvp::gdi::test_support::Canvas picture(40, 40);
  g->canvas->attrDc = g->canvas->drawDc = picture.dc();
  auto* set = bgrNew<BGRColorSet>(g->Owner(), g->canvas, 0x000000, 0xFFFFFF, 0x7F7F7F, 0);
  auto* swatch = bgrNew<BGRSwatchPart>(g->Owner(), g->canvas, g.g);
  swatch->style = set;
  swatch->x = swatch->y = 5;
  swatch->width = swatch->height = 20;
  ASSERT_EQ(swatch->Build(true), 0);
  EXPECT_EQ(picture.pixels().at(15, 15), 0x000000u);
  ASSERT_NE(g->canvas->flatList, nullptr);
  ASSERT_EQ(swatch->Build(true), 0);  // again: one paint node, not two
  EXPECT_EQ(g->canvas->flatList->next, nullptr);
  g->canvas->attrDc = g->canvas->drawDc = nullptr;
  bgrDelete(swatch);
  bgrDelete(set);
}

std::int32_t Inked(const kvp::gdi::Pixels& p, std::int32_t x0, std::int32_t x1) {
  std::int32_t n = 0;
  for (std::int32_t y = 0; y < p.height; ++y)
    for (std::int32_t x = x0; x < x1; ++x) n += p.at(x, y) != 0xFFFFFFu;
  return n;
}

// Texts are drawn in their rectangle with their display attributes, and
// only inside a clip polygon when they have one.
TEST(GraphParts, TextsInTheirRectangleAndClip) {
  BGRTestGraph g;
  BGRDisplayAttr* attr = g->title->Attributes();
  attr->font.lfHeight = 18;
  attr->horizontalAlignment = 1;
  BGRStringValue text(g->Owner(), attr, u"WWWWWWWW");
  auto* shape = bgrNew<BGRTextShape>(g->Owner(), g->canvas, nullptr, &text, 0, 0, 160, 30, 1);
  kvp::gdi::test_support::Canvas whole(160, 30);
  g->canvas->attrDc = whole.dc();
  shape->ComputeExtent();
  shape->Draw(whole.dc(), whole.dc());
  const kvp::gdi::Pixels all = whole.pixels();
  EXPECT_GT(Inked(all, 0, 80), 0);
  EXPECT_GT(Inked(all, 80, 160), 0);
  const kvp::gdi::Point left[] = {{0, 0}, {80, 0}, {80, 30}, {0, 30}};
  ASSERT_EQ(shape->SetClip(left, 4), 0);
  kvp::gdi::test_support::Canvas clipped(160, 30);
  shape->ComputeExtent();
  shape->Draw(clipped.dc(), clipped.dc());
  const kvp::gdi::Pixels half = clipped.pixels();
  EXPECT_GT(Inked(half, 0, 80), 0);
  EXPECT_EQ(Inked(half, 80, 160), 0);
  EXPECT_TRUE(shape->HitTest(40, 15));
  EXPECT_FALSE(shape->HitTest(120, 15));
  // Without a size the text is measured.
  auto* measured = bgrNew<BGRTextShape>(g->Owner(), g->canvas, nullptr, &text, 5, 5, -1, -1, 0);
  measured->ComputeExtent();
  EXPECT_GT(measured->width, 0);
  EXPECT_EQ(measured->extent.minX, 5);
  g->canvas->attrDc = nullptr;
  bgrDelete(shape);
  bgrDelete(measured);
}

// An axis's lines are hit as the axis; in 3D graphs they are 3D lines.
TEST(GraphParts, AxisLines) {
  BGRTestGraph g;
  BGRAxis* value = bgrAxis(g.g, BGR_AXIS_VALUE);
  auto* flat = static_cast<BGRDrawnPart*>(value->MakeLinePart({10, 10, 0}, {10, 90, 0}, BGR_NO_DEPTH, 0, 0));
  ASSERT_NE(flat, nullptr);
  EXPECT_EQ(flat->Kind(), 4);
  EXPECT_EQ(flat->HitCode(0), 11);
  ASSERT_EQ(g->SetGraphType(7), 0);
  auto* deep = static_cast<BGRDrawnPart*>(value->MakeLinePart({10, 10, 0}, {10, 90, 20}, 3, 0, 2));
  ASSERT_NE(deep, nullptr);
  EXPECT_EQ(deep->Kind(), 12);
  EXPECT_EQ(deep->depth, 3);
  EXPECT_EQ(bgrpaint::Run(g->canvas, bgrpaint::kRebuild, nullptr, nullptr), 0);
  EXPECT_NE(deep->shapes, nullptr);
  EXPECT_EQ(BGR_DumpStorage(nullptr, 0), -1);
}

// A 3D area: the outline closed, a front face and one side face per edge,
// shaded by the direction of the edge.
TEST(GraphParts, AreasInThreeDimensions) {
  BGRTestCanvas c;
  auto* area = bgrNew<BGRArea3DPart>(c.owner(), c.canvas, nullptr);
  const kvp::gdi::Point p[] = {{0, 100}, {50, 50}, {100, 80}, {100, 100}};
  ASSERT_EQ(area->SetOutline(p, 4), 0);
  EXPECT_EQ(area->count, 5);
  area->thickness = 10;
  area->depth = 4;
  ASSERT_EQ(area->Build(false), 0);
  std::vector<BGRShape*> s = Shapes(area);
  ASSERT_EQ(s.size(), 6u);  // solid, front, four sides
  EXPECT_EQ(s[1]->depth, 4);
  EXPECT_EQ(s[2]->depth, 5);
  // First edge runs up: an edge going down is shaded, one going left is the background.
  EXPECT_EQ(s[2]->colorSelector, 0);
  EXPECT_EQ(s[3]->colorSelector, 2);
  EXPECT_EQ(s[4]->colorSelector, 2);
  EXPECT_EQ(s[5]->colorSelector, 1);
  EXPECT_EQ(static_cast<BGRFace*>(s[2])->outline->Count(), 5);
  bgrDelete(area);
}

// ---------------------------------------------------------------- pictures

constexpr std::uint32_t kColor = 0x0000C0, kBk = 0x00C000, kShade = 0xC00000;

BGRViewInputs View() {
  BGRViewInputs in;
  in.plotWidth = 200;
  in.plotHeight = 200;
  in.depth = 40;
  in.centreX = 100;
  in.centreY = 100;
  in.elevation = 20;
  in.rotation = -20;
  in.perspective = 2;
  return in;
}

// The projection written out: centre, flip y, scale, turn about x by the
// negated elevation and about y by the rotation, divide by the perspective.
kvp::gdi::Point Projected(const BGRViewInputs& in, double s, double X, double Y, double Z) {
  const double pi = 3.141592;
  const double e = -in.elevation * pi / 180, r = in.rotation * pi / 180;
  double x = s * (X - in.centreX), y = -s * (Y - in.centreY), z = s * (Z - in.depth / 2);
  const double y2 = y * std::cos(e) - z * std::sin(e), z2 = y * std::sin(e) + z * std::cos(e);
  const double x3 = x * std::cos(r) - z2 * std::sin(r), z3 = x * std::sin(r) + z2 * std::cos(r);
  const double p = in.perspective ? in.perspective * 0.04 : 1.0;
  const double w = 2 * ((z3 + in.depth / 2) / (2 * in.depth)) * p + 1;
  const double f = w < 1 ? 1.0 : 1 / w;
  return {static_cast<std::int32_t>(static_cast<std::int16_t>(static_cast<std::int32_t>(x3 * f + in.centreX + 0.5))),
          static_cast<std::int32_t>(static_cast<std::int16_t>(static_cast<std::int32_t>(-y2 * f + in.centreY + 0.5)))};
}

// Fills the faces that look at the viewer (the signed area of the outline
// as the screen shows it, y downwards).
void FillFrontFaces(kvp::HDC dc, const std::vector<std::vector<kvp::gdi::Point>>& faces,
                    const std::vector<std::uint32_t>& colors) {
  kvp::HPEN pen = kvp::gdi::create_pen(0, 0, kColor);
  kvp::HGDIOBJ oldPen = kvp::gdi::select_object(dc, pen);
  for (std::size_t i = 0; i < faces.size(); ++i) {
    const std::vector<kvp::gdi::Point>& f = faces[i];
    long long c = 0;
    for (std::size_t j = 0; j + 1 < f.size(); ++j) c += static_cast<long long>(f[j].y + f[j + 1].y) * (f[j + 1].x - f[j].x);
    if (c > 0) continue;
    kvp::HBRUSH brush = kvp::gdi::create_solid_brush(colors[i]);
    kvp::HGDIOBJ old = kvp::gdi::select_object(dc, brush);
    kvp::gdi::polygon(dc, f.data(), static_cast<int>(f.size()));
    kvp::gdi::select_object(dc, old);
    kvp::gdi::delete_object(brush);
  }
  kvp::gdi::select_object(dc, oldPen);
  kvp::gdi::delete_object(pen);
}

void Compare(BGRCanvas* canvas, const std::vector<std::vector<kvp::gdi::Point>>& faces,
             const std::vector<std::uint32_t>& colors, const char* name) {
  kvp::gdi::test_support::Canvas actual(200, 200), expected(200, 200);
  bgrpaint::Run(canvas, bgrpaint::kOrder, actual.dc(), actual.dc());
  FillFrontFaces(expected.dc(), faces, colors);
  const kvp::gdi::Pixels a = actual.pixels();
  EXPECT_NE(a.at(100, 100), 0xFFFFFFu) << "something was painted";
  const kvp::gdi::CompareResult r = kvp::gdi::compare_pixels(a, expected.pixels(), 8, 200, name);
  EXPECT_TRUE(r.match) << r.message << " (" << r.differing << " pixels differ)";
}

TEST(GraphParts, ABoxInThreeDimensionsAsPainted) {
  BGRTestCanvas c;
  const BGRViewInputs in = View();
  c.canvas->view.Build(in);
  ASSERT_EQ(c.canvas->view.Scale(), 0.8);
  auto* set = bgrNew<BGRColorSet>(c.owner(), c.canvas, kColor, kBk, kShade, 0);
  auto* box = bgrNew<BGRBoxPart>(c.owner(), c.canvas, nullptr);
  box->style = set;
  box->x = 60;
  box->y = 140;
  box->width = 80;
  box->height = 80;
  box->boxDepth = 40;
  box->depth = 1;
  ASSERT_EQ(box->Build(false), 0);
  const double s = 0.8;
  const auto P = [&](double x, double y, double z) { return Projected(in, s, x, y, z); };
  const kvp::gdi::Point A = P(60, 140, 0), B = P(60, 60, 0), C = P(140, 60, 0), D = P(140, 140, 0);
  const kvp::gdi::Point E = P(60, 140, 40), F = P(60, 60, 40), G = P(140, 60, 40), H = P(140, 140, 40);
  // Each face as its outline runs (front, back, left, right, top, bottom).
  const std::vector<std::vector<kvp::gdi::Point>> faces = {
      {A, B, C, D, A}, {H, G, F, E, H}, {E, F, B, A, E}, {G, H, D, C, G}, {F, G, C, B, F}, {D, H, E, A, D}};
  Compare(c.canvas, faces, {kColor, kShade, kColor, kShade, kColor, kBk}, "graph_box3d");
  bgrDelete(box);
  bgrDelete(set);
}

TEST(GraphParts, ASliceInThreeDimensionsAsPainted) {
  BGRTestCanvas c;
  BGRViewInputs in = View();
  in.notPie = false;
  in.elevation = 40;
  in.rotation = 0;
  c.canvas->notPie = false;
  c.canvas->view.Build(in);
  auto* set = bgrNew<BGRColorSet>(c.owner(), c.canvas, kColor, kBk, kShade, 0);
  auto* slice = bgrNew<BGRPieSlice3DPart>(c.owner(), c.canvas, nullptr);
  slice->style = set;
  slice->cx = 100;
  slice->cy = 100;
  slice->radius = 80;
  slice->z = 0;
  slice->thickness = 20;
  slice->startAngle = M_PI;
  slice->endAngle = 2 * M_PI;
  slice->depth = 1;
  ASSERT_EQ(slice->Build(false), 0);
  const auto P = [&](double x, double y, double z) { return Projected(in, 0.8, x, y, z); };
  const std::vector<kvp::gdi::Point> arc = bgrArcPoints(100, 100, 80, M_PI, 2 * M_PI);
  // In the canvas's order: the curved side (the part's depth + 1), the
  // top sector, then the radial sides (no depth of their own).
  std::vector<std::vector<kvp::gdi::Point>> faces;
  std::vector<std::uint32_t> colors;
  for (std::size_t i = 0; i + 1 < arc.size(); ++i) {
    const kvp::gdi::Point t0 = P(arc[i].x, arc[i].y, 0), t1 = P(arc[i + 1].x, arc[i + 1].y, 0);
    const kvp::gdi::Point b0 = P(arc[i].x, arc[i].y, 20), b1 = P(arc[i + 1].x, arc[i + 1].y, 20);
    faces.push_back({t0, t1, b0, t0});
    faces.push_back({b0, t1, b1, b0});
    colors.push_back(kShade);
    colors.push_back(kShade);
  }
  std::vector<kvp::gdi::Point> sector = {P(100, 100, 0)};
  for (const kvp::gdi::Point& a : arc) sector.push_back(P(a.x, a.y, 0));
  sector.push_back(P(100, 100, 0));
  faces.push_back(sector);
  colors.push_back(kColor);
  const kvp::gdi::Point c0 = P(100, 100, 0), c1 = P(100, 100, 20);
  const kvp::gdi::Point first0 = P(arc.front().x, arc.front().y, 0), first1 = P(arc.front().x, arc.front().y, 20);
  const kvp::gdi::Point last0 = P(arc.back().x, arc.back().y, 0), last1 = P(arc.back().x, arc.back().y, 20);
  faces.push_back({c0, c1, first1, first0, c0});
  faces.push_back({c0, last0, last1, c1, c0});
  colors.push_back(kShade);
  colors.push_back(kShade);
  Compare(c.canvas, faces, colors, "graph_slice3d");
  bgrDelete(slice);
  bgrDelete(set);
}

}  // namespace
