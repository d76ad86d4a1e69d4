// The flat line chart: polylines through the drawn points, null items
// breaking or bridging the line, markers, the single-category point.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/graph/bgrcanvas.h"
#include "engine/graph/bgrparts.h"
#include "engine/graph/bgrtestgraph.h"
#include "platform/profile/profile.h"

namespace {

// Sets the areas by hand instead of calling ComputeLayout, so the expected pixels can be worked
// out: the data area is 300 by 200 at 50, 40, and a range of 0 to 10 makes one unit 20 pixels
// high.
struct Line {
  BGRTestGraph g;
  explicit Line(const std::vector<double>& values) {
    g->SetGraphType(11);
    g->CreateSeries(u"A", 0);
    for (std::size_t i = 0; i < values.size(); ++i)
      bgrInsertNumber(g.g, 1, 0, values[i], std::u16string(1, u'1' + i).c_str());
    // Without a symbol the items would get no markers to count.
    g->Series(1)->SetSymbol(2);
    g->layout.Set(9, 50, 40, 300, 200);
    g->layout.Set(6, 50, 240, 300, 20);
    g->axes[BGR_AXIS_VALUE]->minVal = 0;
    g->axes[BGR_AXIS_VALUE]->maxVal = 10;
  }
  // The tests ask for kind 1, the markers, and kind 19, the polylines.
  std::vector<BGRDrawnPart*> Kind(std::int32_t kind) {
    std::vector<BGRDrawnPart*> out;
    for (std::int32_t i = 1; g->canvas->parts && i <= g->canvas->parts->Count(); ++i) {
      auto* p = static_cast<BGRDrawnPart*>(g->canvas->parts->Get(i));
      if (p->Kind() == kind) out.push_back(p);
    }
    return out;
  }
};

TEST(FlatLine, ANullItemBreaksTheLineOnlyWithPlotOptionZero) {
  for (std::int32_t option : {0, 1}) {
    Line l({1, 0, 3});
    // The 0 in the middle is only a placeholder; this makes the second item null.
    bgrMakeItemNull(l.g.g, 1, 2);
    l.g->nullData = option;
    ASSERT_EQ(l.g->LayoutLines(false), 0);
    EXPECT_EQ(l.Kind(1).size(), 2u) << "a marker on each drawn point";
    const std::vector<BGRDrawnPart*> lines = l.Kind(19);
    if (option == 0) {
      // The null leaves two runs of one point each, and neither makes a line.
      EXPECT_TRUE(lines.empty());
    } else {
      ASSERT_EQ(lines.size(), 1u);
      auto* p = static_cast<BGRPolylinePart*>(lines[0]);
      ASSERT_EQ(p->count, 2);
      // Three categories are 150 apart, so the first lies at 50 and the third at 350. The value 1
      // lies 20 above the bottom edge at 240.
      EXPECT_EQ(p->points[0].x, 50);
      EXPECT_EQ(p->points[1].x, 350) << "the line bridges the null to the third point";
      EXPECT_EQ(p->points[0].y, 240 - 20);
      EXPECT_EQ(p->HitCode(0), 1);
    }
  }
}

TEST(FlatLine, ThePointsOfOneRunMakeOnePolylineAndOneCategoryOnlyAMarker) {
  {
    Line l({1, 2, 3, 4});
    ASSERT_EQ(l.g->LayoutLines(false), 0);
    const std::vector<BGRDrawnPart*> lines = l.Kind(19);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(static_cast<BGRPolylinePart*>(lines[0])->count, 4);
    // Four categories are 100 apart: 50 + 2 * 100.
    EXPECT_EQ(static_cast<BGRPolylinePart*>(lines[0])->points[2].x, 250);
    EXPECT_EQ(l.g->LayoutLines(true), 0) << "no overlay series: nothing more";
    EXPECT_EQ(l.Kind(19).size(), 1u);
  }
  Line l({5});
  ASSERT_EQ(l.g->LayoutLines(false), 0);
  EXPECT_TRUE(l.Kind(19).empty());
  const std::vector<BGRDrawnPart*> markers = l.Kind(1);
  ASSERT_EQ(markers.size(), 1u);
  auto* m = static_cast<BGRMarkerPart*>(markers[0]);
  // Adding back half the width undoes the marker's own centring, whatever its size.
  EXPECT_EQ(m->x + m->width / 2, 50 + 300 / 2) << "centred";
  BGRTestGraph empty;
  EXPECT_EQ(empty->LayoutLines(false), 1);
}

TEST(FlatLine, TheProfilesOverlayLineWidthWidensTheSegments) {
  // mkstemp writes the name it chose into this array, so it cannot be a constant.
  char path[] = "/tmp/graph_line_profile_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  // The profile file is a setting of the whole process. It is put back before the second graph,
  // which therefore shows the width without the entry.
  const std::u16string before = kvp::profile::profile_file();
  kvp::profile::set_profile_file(std::u16string(path, path + std::strlen(path)));
  ASSERT_TRUE(kvp::profile::write_profile_string(u"row pane", u"OverlayLineWidth", u"3"));
  std::int32_t widened = 0, plain = 0;
  {
    Line l({1, 2});
    ASSERT_EQ(l.g->LayoutLines(false), 0);
    ASSERT_EQ(l.Kind(19).size(), 1u);
    widened = static_cast<BGRPolylinePart*>(l.Kind(19)[0])->lineType;
  }
  kvp::profile::set_profile_file(before);
  std::remove(path);
  {
    Line l({1, 2});
    ASSERT_EQ(l.g->LayoutLines(false), 0);
    plain = static_cast<BGRPolylinePart*>(l.Kind(19)[0])->lineType;
  }
  EXPECT_NE(widened, plain);
  // The low byte is the plain line type; building it again with a width of 3 must give what the
  // profile entry gave.
  EXPECT_EQ(widened, bgrLineType(plain & 0xFF, 3));
}

}  // namespace
