// Graphs drawn by the outside 3D chart library, over its stand-in (which
// logs every call): whether the library may be used, the chart built once
// and shown at every draw, dropped by changes, the chart frame's geometry,
// the axes' ticks and titles, the pie's labels, and the hit test.
#include "engine/graph/bgr3d.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/graph/bgrapi.h"
#include "engine/graph/bgrcanvas.h"
#include "engine/graph/bgrdraw_fixture.h"
#include "engine/graph/bgrtestgraph.h"
#include "platform/dl/dl.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/windowdc.h"

namespace {

namespace gdi = kvp::gdi;
using Lines = std::vector<std::string>;

constexpr std::int32_t k3DColumn = 7, k3DPie = 14;

// An anchor row whose every compute reads back the value last written into
// it (numbers as %g), so that a label shows which tick or item it is for.
struct EchoRow {
  static inline std::u16string last;
  static std::int32_t GetString(kvgraph::ReportHandle, std::int32_t, std::int16_t, char16_t* buffer,
                                std::int32_t size) {
    const std::u16string t = last.substr(0, size - 1);
    std::copy(t.begin(), t.end(), buffer);
    buffer[t.size()] = 0;
    return 0;
  }
  static std::int32_t SetString(kvgraph::ReportHandle, std::int32_t, std::int16_t, const char16_t* text) {
    last = text ? text : u"";
    return 1;
  }
  static std::int32_t SetDouble(kvgraph::ReportHandle, std::int32_t, std::int16_t, const double* value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", *value);
    last.assign(text, text + std::char_traits<char>::length(text));
    return 1;
  }
  static kvgraph::ItemOperations Table() {
    kvgraph::ItemOperations t = BGRTestRow::Table();
    last.clear();
    t.rpGetItemString = GetString;
    t.rpSetItemString = SetString;
    t.rpSetItemDouble = SetDouble;
    return t;
  }
};

class Chart3D : public BGRDrawTest {
 protected:
  void SetUp() override {
    BGRDrawTest::SetUp();
    bgr3dResetLibrary();
    UseFake(KV_D3D_FAKE);
  }
  void TearDown() override {
    BGRDrawTest::TearDown();
    bgr3dResetLibrary();
    if (fake_) kvp::dl::free_library(fake_);
    kvp::dl::set_library_double(u"kvD3DCHART120.dll", std::nullopt);
  }
  void UseFake(const char* file) {
    kvp::dl::set_library_double(u"kvD3DCHART120.dll", std::string(file));
    if (!fake_) fake_ = kvp::dl::load_library(u"kvD3DCHART120.dll");
    log_ = reinterpret_cast<const char* (*)()>(kvp::dl::get_proc_address(fake_, "kvd3d_fake_log"));
    clear_ = reinterpret_cast<void (*)()>(kvp::dl::get_proc_address(fake_, "kvd3d_fake_clear"));
    refuse_ = reinterpret_cast<void (*)(std::int32_t)>(kvp::dl::get_proc_address(fake_, "kvd3d_fake_refuse_session"));
    ASSERT_TRUE(log_ && clear_ && refuse_);
    clear_();
    refuse_(0);
  }
  Lines Log() const {
    Lines out;
    std::istringstream in(log_());
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  Lines Calls(const std::string& name) const {
    Lines out;
    for (const std::string& l : Log())
      if (l.rfind(name, 0) == 0) out.push_back(l);
    return out;
  }
  // A graph of the type with one series per list of values, drawing with
  // the library.
  void Make(BGRTestGraph& g, std::int32_t type, const std::vector<std::vector<double>>& series) {
    ASSERT_EQ(BGR_SetGraphType(g.g, type), 0);
    for (std::size_t s = 0; s < series.size(); ++s) {
      g->CreateSeries(std::u16string(1, u'A' + s).c_str(), 0);
      for (std::size_t c = 0; c < series[s].size(); ++c)
        bgrInsertNumber(g.g, static_cast<std::int32_t>(s + 1), 0, series[s][c], std::u16string(1, u'1' + c).c_str());
    }
    g->legend->position = 0;
    ASSERT_GE(BGR_SetNew3DRendering(g.g, 1), 0);
  }
  void Draw(BGRTestGraph& g) {
    g->Touch();
    ASSERT_EQ(BGR_ShowGraph(g.g, target, 0, 0, 400, 300), 0);
  }
  std::vector<std::string> Fields(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string f; in >> f;) out.push_back(f);
    return out;
  }

  kvp::HMODULE fake_ = nullptr;
  const char* (*log_)() = nullptr;
  void (*clear_)() = nullptr;
  void (*refuse_)(std::int32_t) = nullptr;
};

// Without the library the first draw clears the graph's flag and draws in
// software; resetting the installer lets the next draw try again, but the
// graph's flag stays cleared until its owner sets it.
TEST_F(Chart3D, WithoutTheLibraryTheGraphFallsBackToItsOwnDrawing) {
  bgr3dResetLibrary();
  kvp::dl::set_library_double(u"kvD3DCHART120.dll", std::string("/nonexistent/libkvD3DCHART120.so"));
  BGRTestGraph g;
  Make(g, k3DColumn, {{1, 2, 3}});
  Draw(g);
  EXPECT_EQ(g->new3D, 0);
  EXPECT_EQ(bgr3dLibrary().state, 1);
  EXPECT_EQ(g->chart3d, 0);
  ASSERT_TRUE(g->canvas->parts);
  EXPECT_GT(g->canvas->parts->Count(), 3) << "the software 3D boxes";
  BGR3DResetDirectXInstaller();
  EXPECT_EQ(bgr3dLibrary().state, 0);
  Draw(g);
  EXPECT_EQ(g->new3D, 0);
  EXPECT_EQ(bgr3dLibrary().state, 0) << "nothing tried for a graph without the flag";
  EXPECT_TRUE(Log().empty());
}

// A library without a session is never used: the flag is cleared.
TEST_F(Chart3D, ALibraryWithoutASessionIsNotUsed) {
  refuse_(1);
  BGRTestGraph g;
  Make(g, k3DColumn, {{1, 2, 3}});
  Draw(g);
  EXPECT_EQ(bgr3dLibrary().state, 2);
  EXPECT_EQ(g->new3D, 0);
  EXPECT_TRUE(Calls("CreateColumnChart").empty());
}

// The first draw builds the chart (frame, series from the last, points)
// and shows it; a second draw without changes only sets the view and the
// background and shows it; a change of the data drops it, and the next
// draw builds it again.
TEST_F(Chart3D, TheChartIsBuiltOnceShownEveryDrawAndDroppedByChanges) {
  BGRTestGraph g;
  Make(g, k3DColumn, {{1, 2, 3}, {4, 5}});
  g->elevation = 30;
  g->rotation = -20;
  g->perspective = 3;
  Draw(g);
  EXPECT_EQ(bgr3dLibrary().state, 4);
  EXPECT_NE(g->chart3d, 0);
  Lines calls;
  // The axes' records are shown by TheAxesHandOverTheirTicks... below.
  for (const std::string& l : Log())
    if (l.find("Tic ") == std::string::npos && l.find("AxisTitle ") == std::string::npos)
      calls.push_back(Fields(l)[0] + (Fields(l).size() > 2 ? " " + Fields(l)[1] + " " + Fields(l)[2] : ""));
  const Lines expected = {"CreateSession",
                          "CreateColumnChart 2 -150",
                          "CreateColumnChartSeries 2 2",
                          "CreateColumn 2 1",
                          "CreateColumn 2 2",
                          "CreateColumnChartSeries 1 3",
                          "CreateColumn 1 1",
                          "CreateColumn 1 2",
                          "CreateColumn 1 3",
                          "SetView -0.5236 0.3491",
                          "SetBkColor",
                          "ShowChart " + std::to_string(static_cast<long>(g->chart3d)) + " " +
                              std::to_string(g->layout.x[9])};
  // The frame's value end lies half the data area above the centre.
  ASSERT_EQ(calls.size(), expected.size()) << log_();
  for (std::size_t i = 0; i < expected.size(); ++i)
    if (i != 1) {
      EXPECT_EQ(calls[i], expected[i]) << i;
    }
  const std::vector<std::string> frame = Fields(Calls("CreateColumnChart ")[0]);
  EXPECT_EQ(std::stod(frame[2]), -(g->layout.h[9] / 2.0));

  clear_();
  Draw(g);
  Lines names;
  for (const std::string& l : Log()) names.push_back(Fields(l)[0]);
  EXPECT_EQ(names, (Lines{"SetView", "SetBkColor", "ShowChart"}));
  EXPECT_EQ(Calls("CreateColumnChart").size(), 0u);

  clear_();
  const std::intptr_t chart = g->chart3d;
  ASSERT_GE(BGR_SetGap(g.g, 50), 0);
  EXPECT_EQ(Log(), Lines{"DestroyChart " + std::to_string(static_cast<long>(chart))});
  EXPECT_EQ(g->chart3d, 0);
  Draw(g);
  EXPECT_EQ(Calls("CreateColumnChart ").size(), 1u);
}

// The baseline of columns: at the bottom of the data area for a value
// axis from 10 to 50, at its top for one from -50 to -10. A column above
// the baseline has its edge there and a positive length.
TEST_F(Chart3D, TheBaselineFollowsTheValueRange) {
  struct Case {
    double low, high;
    double baselineFromCentre;  // in halves of the data area's height
  } cases[] = {{10, 50, 1}, {-50, -10, -1}, {-10, 10, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.low);
    BGRTestGraph g;
    Make(g, k3DColumn, {{c.high - 1}});
    BGRAxis* v = g->axes[BGR_AXIS_VALUE];
    v->autoScale = 0;
    v->minVal = c.low;
    v->maxVal = c.high;
    clear_();
    Draw(g);
    const Lines frames = Calls("CreateColumnChart ");
    ASSERT_EQ(frames.size(), 1u) << log_();
    const std::vector<std::string> f = Fields(frames[0]);
    const double half = g->layout.h[9] / 2.0;
    EXPECT_NEAR(std::stod(f[4]), c.baselineFromCentre * half, 1.0);
    const std::vector<std::string> column = Fields(Calls("CreateColumn ")[0]);
    if (c.low < 0 && c.high < 0) {
      EXPECT_GT(std::stod(column[5]), 0) << "below the baseline: edge at the value, positive length";
    } else {
      EXPECT_NEAR(std::stod(column[4]), std::stod(f[4]), 1.0) << "above it: the edge at the baseline";
      EXPECT_GT(std::stod(column[5]), 0);
    }
    BGR_SetNew3DRendering(g.g, 0);
  }
}

// A 3D pie: one slice per positive value from the top, a series whose
// values are all 0 or below not handed over; shown in the plot area less
// margins (10 % of a width of 2000 or more), hit-tested in the 5 % one.
TEST_F(Chart3D, APieHandsOverItsSlicesAndIsHitInItsPlotArea) {
  BGRTestGraph g;
  Make(g, k3DPie, {{1, 3}, {0, -2}});
  Draw(g);
  EXPECT_EQ(Calls("CreatePieChart "), Lines{"CreatePieChart 2"});
  const Lines series = Calls("CreatePieChartSeries");
  ASSERT_EQ(series.size(), 1u);
  EXPECT_EQ(Fields(series[0])[1], "1");
  const Lines slices = Calls("CreatePieSlice");
  ASSERT_EQ(slices.size(), 2u);
  EXPECT_EQ(Fields(slices[0])[3], "1.5708");
  EXPECT_EQ(Fields(slices[0])[4], "3.1416");  // a quarter of the series, from the top
  EXPECT_EQ(Fields(slices[1])[4], "7.8540");

  const BGRLayout& l = g->layout;
  const std::int32_t m = static_cast<std::int32_t>(0.05 * l.w[2]), mh = static_cast<std::int32_t>(0.05 * l.h[2]);
  const std::string box = std::to_string(l.x[2] + m) + " " + std::to_string(l.y[2] + mh) + " " +
                          std::to_string(l.w[2] - m) + " " + std::to_string(l.h[2] - mh);
  EXPECT_EQ(Calls("ShowChart")[0].substr(Calls("ShowChart")[0].find(' ', 10) + 1), box);
  // The hit test: the library's part and item when it names a series.
  std::int32_t code = 0, s = 7, i = 7;
  clear_();
  EXPECT_EQ(BGR3DGetClickedObject(g.g, l.x[2] + 1, l.y[2] + 1, &code, &s, &i), 0);
  EXPECT_EQ(Calls("GetClickedObject")[0].substr(Calls("GetClickedObject")[0].find(' ') + 1),
            std::to_string(l.x[2] + 1) + " " + std::to_string(l.y[2] + 1) + " " + box);
  EXPECT_EQ(code, 2);
  EXPECT_EQ(s, 1);
  EXPECT_EQ(i, 2);
  // A point the library finds nothing under leaves series and item.
  s = i = 7;
  EXPECT_EQ(BGR3DGetClickedObject(g.g, l.x[2] + l.w[2] - 1, l.y[2] + 1, &code, &s, &i), 0);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(s, 7);
  EXPECT_EQ(i, 7);
}

// The four cartesian builders hand over, right after the chart frame, the
// ticks of the series, category and value axes, each followed by its
// title. Ticks count from 0; the value axis's from its lowest tick, handed
// over from 0 downwards, then from 0 upwards; LabelEveryN empties the shown label of the
// ticks between while the full label stays.
TEST_F(Chart3D, TheAxesHandOverTheirTicksAndTitlesRightAfterTheFrame) {
  const kvgraph::ItemOperations echo = EchoRow::Table();
  kvgraph::install_items(&echo);
  BGRTestGraph g;
  Make(g, k3DColumn, {{5, 6, 7, 8}, {1, 2, 3, 4}});
  BGRAxis* v = g->axes[BGR_AXIS_VALUE];
  v->autoScale = 0;
  v->minVal = -30;
  v->maxVal = 70;
  v->majorDivs = 10;
  ASSERT_EQ(BGR_SetAxisLabelEveryN(g.g, BGR_AXIS_CATEGORY, 2), 0);
  clear_();
  Draw(g);
  Lines records;
  bool inFrame = false;
  for (const std::string& l : Log()) {
    if (l.rfind("CreateColumnChart ", 0) == 0) inFrame = true;
    else if (l.rfind("CreateColumnChartSeries", 0) == 0) break;
    else if (inFrame) records.push_back(l.find("AxisTitle") != std::string::npos ? Fields(l)[0] : l);
  }
  Lines expected = {"SeriesTic 0 'A' 'A'",    "SeriesTic 1 'B' 'B'",    "SeriesAxisTitle",
                    "CategoryTic 0 '1' '1'",  "CategoryTic 1 '' '2'",   "CategoryTic 2 '3' '3'",
                    "CategoryTic 3 '' '4'",   "CategoryAxisTitle"};
  // Below the first tick (0) the nearest first, then 0 and upwards.
  for (int i : {2, 1, 0, 3, 4, 5, 6, 7, 8, 9, 10}) {
    const std::string tick = std::to_string(-30 + 10 * i);
    expected.push_back("ValuesTic " + std::to_string(i) + " '" + tick + "' '" + tick + "'");
  }
  expected.push_back("ValuesAxisTitle");
  EXPECT_EQ(records, expected) << log_();
  BGR_SetNew3DRendering(g.g, 0);
}

// A pie with one series labels every slice, one with several series only
// the first slice handed over of each; the label's text colour is the pie
// labels' own colour when they have one.
TEST_F(Chart3D, PieSlicesCarryTheirLabels) {
  const kvgraph::ItemOperations echo = EchoRow::Table();
  kvgraph::install_items(&echo);
  struct Case {
    std::vector<std::vector<double>> series;
    std::uint32_t textColor;
    Lines labels;  // whether each slice handed over has a label, and its text colour
  } cases[] = {
      {{{2, 3, 5}}, 0x102030, {"label 102030", "label 102030", "label 102030"}},
      {{{2, 3}, {0, 4, 6}}, 0x0, {"label 000000", "none 000000", "label 000000", "none 000000"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.series.size());
    BGRTestGraph g;
    Make(g, k3DPie, c.series);
    g->pieAttr->textColor = c.textColor;
    clear_();
    Draw(g);
    Lines labels;
    for (const std::string& l : Calls("CreatePieSlice")) {
      const std::vector<std::string> f = Fields(l);
      labels.push_back((f[9] == "''" ? "none " : "label ") + f[10]);
    }
    EXPECT_EQ(labels, c.labels) << log_();
    BGR_SetNew3DRendering(g.g, 0);
  }
}

// Every change of the data drops the chart, so that the next draw builds
// it with the new values.
TEST_F(Chart3D, ChangesOfTheDataDropTheChart) {
  BGRTestGraph g;
  Make(g, k3DColumn, {{1, 2}});
  const std::vector<std::pair<const char*, std::function<void()>>> changes = {
      {"a value set", [&] { bgrSetNumberAt(g.g, 1, 2, nullptr, 9.0); }},
      {"a value inserted", [&] { bgrInsertNumber(g.g, 1, 0, 4.0, u"9"); }},
      {"an item deleted", [&] { bgrDeleteItem(g.g, 1, 1); }},
      {"a series made", [&] { g->CreateSeries(u"B", 0); }},
      {"an axis label", [&] { BGR_SetAxisLabel(g.g, BGR_AXIS_VALUE, u"Euro"); }},
  };
  for (const auto& [what, change] : changes) {
    SCOPED_TRACE(what);
    Draw(g);
    ASSERT_NE(g->chart3d, 0);
    change();
    EXPECT_EQ(g->chart3d, 0);
  }
  BGR_SetNew3DRendering(g.g, 0);
}

}  // namespace
