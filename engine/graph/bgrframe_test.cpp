// One paint of a graph and its cached picture: repeated shows copy the
// picture, a new size or a change draws again, a transparent graph asks
// its parent window for the background first, the clipboard copy. The
// texts come from a recording anchor host whose every column reads "Sales".
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "engine/graph/bgrcanvas.h"
#include "engine/graph/bgrparts.h"
#include "engine/graph/bgrseams.h"
#include "engine/graph/bgrdraw_fixture.h"
#include "engine/graph/bgrtestgraph.h"
#include "platform/clipboard/clipboard.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/snapshot.h"
#include "platform/gdi/test_support.h"
#include "platform/gdi/windowdc.h"
#include "platform/user/user.h"

namespace {

using namespace kvp;

// The parent of a transparent graph: paints the background asked for
// (message 2060) in one colour and notes the context and how many paints
// the graph had made by then.
struct Parent {
  // The members are static because a window procedure gets no object; the test sets graph and
  // empties asked before it shows anything.
  static inline std::vector<std::pair<WPARAM, std::int32_t>> asked;
  static inline BGRGraph* graph = nullptr;
  static LRESULT Proc(HWND w, std::uint32_t msg, WPARAM wp, LPARAM lp) {
    if (msg == 2060) {
      asked.emplace_back(wp, graph ? graph->draws : -1);
      HBRUSH brush = gdi::create_solid_brush(0x0000FF);
      const gdi::Rect r{0, 0, 400, 300};
      gdi::fill_rect(reinterpret_cast<HDC>(wp), &r, brush);
      gdi::delete_object(brush);
      return 0;
    }
    // The other messages need the default handling; creating the window would already fail without
    // it.
    return usr::def_window_proc(w, msg, wp, lp);
  }
};

class Frame : public BGRDrawTest {};

// Follows the draw counter through shows, changes and direct paints: it has to stand still when
// the picture is copied and go up by one for each real paint.
TEST_F(Frame, TheCachedPictureIsShownUntilAChangeOrANewSize) {
  BGRTestGraph g;
  g->SetColor(BGR_BKCOLOR, 0x00FF00);
  ASSERT_EQ(BGR_ShowGraph(g.g, target, 10, 20, 400, 300), 0);
  EXPECT_EQ(g->draws, 1);
  EXPECT_EQ(g->dirty, 0);
  EXPECT_EQ(gdi::get_pixel(target, 10, 20), 0x00FF00u);
  // The last pixel of a 400 by 300 graph shown at (10, 20): 10 + 400 - 1 = 409 and 20 + 300 - 1 =
  // 319.
  EXPECT_EQ(gdi::get_pixel(target, 409, 319), 0x00FF00u);
  EXPECT_NE(gdi::get_pixel(target, 410, 320), 0x00FF00u);  // only the graph's rectangle
  ASSERT_EQ(BGR_ShowGraph(g.g, target, 10, 20, 400, 300), 0);
  EXPECT_EQ(g->draws, 1) << "the second show only copies the picture";

  // Touch leaves the size alone, so the next show draws again only because the graph is marked as
  // changed.
  g->Touch();
  BGR_ShowGraph(g.g, target, 0, 0, 400, 300);
  EXPECT_EQ(g->draws, 2);
  BGR_ShowGraph(g.g, target, 0, 0, 300, 200);
  EXPECT_EQ(g->draws, 3) << "a new size draws again";
  EXPECT_EQ(g->width, 300);
  EXPECT_EQ(g->height, 200);
  // The tick length follows the new height in whole numbers: 200 / 75 is 2.
  EXPECT_EQ(g->axes[BGR_AXIS_VALUE]->majorTicLength, 200 / 75);

  // The title is laid out and registered through the anchor.
  EXPECT_EQ(g->anchor, nullptr) << "the anchor lives for one paint";
  EXPECT_GT(g->layout.w[0], 0);
  ASSERT_TRUE(g->canvas->parts);
  // Three paints have gone before, so exactly one part with code 4 proves that each paint replaced
  // the title instead of adding another.
  std::int32_t titles = 0;
  for (std::int32_t i = 1; i <= g->canvas->parts->Count(); ++i)
    titles += static_cast<BGRDrawnPart*>(g->canvas->parts->Get(i))->hitCodes[0] == 4;
  EXPECT_EQ(titles, 1);

  // Straight into a target: drawn every time, at its offset.
  BGR_ShowGraphDirect(g.g, target, target, 50, 60, 300, 200);
  BGR_ShowGraphDirect(g.g, target, target, 50, 60, 300, 200);
  // Three paints so far and two direct ones make five: a direct paint neither uses nor trusts the
  // cached picture, even at the same size.
  EXPECT_EQ(g->draws, 5);
  EXPECT_EQ(gdi::get_pixel(target, 50, 60), 0x00FF00u);
  EXPECT_EQ(BGR_UpdateGraph(nullptr, target), -1);
  EXPECT_EQ(BGR_UpdateGraph(g.g, target), 0);
  // Nothing had changed, yet the update draws: it doesn't look at dirty.
  EXPECT_EQ(g->draws, 6);
}

// Six values in a graph of normal size give six bars; the same graph shrunk to 20 by 10 has none
// left.
TEST_F(Frame, AColumnGraphDrawsItsBarsOnlyWhenTheLayoutFits) {
  BGRTestGraph g;
  g->SetColor(BGR_BKCOLOR, 0xFFFFFF);
  for (const char16_t* name : {u"A", u"B"}) g->CreateSeries(name, 0);
  for (std::int32_t s : {1, 2})
    for (std::int32_t c = 1; c <= 3; ++c) bgrInsertNumber(g.g, s, 0, 10.0 * c + s, std::u16string(1, u'0' + c).c_str());
  // Collects the parts afresh at each call. The pointers belong to the canvas and the next paint
  // clears its parts, so they are used only before the graph is shown again.
  const auto bars = [&] {
    std::vector<BGRBarPart*> out;
    for (std::int32_t i = 1; i <= g->canvas->parts->Count(); ++i) {
      auto* p = static_cast<BGRDrawnPart*>(g->canvas->parts->Get(i));
      if (p->Kind() == 2) out.push_back(static_cast<BGRBarPart*>(p));
    }
    return out;
  };
  ASSERT_EQ(BGR_ShowGraph(g.g, target, 0, 0, 400, 300), 0);
  const std::vector<BGRBarPart*> drawn = bars();
  // Two series of three values each: 11, 21, 31 and 12, 22, 32.
  ASSERT_EQ(drawn.size(), 6u);
  const BGRBarPart* b = drawn.back();
  EXPECT_NE(gdi::get_pixel(target, b->x + b->width / 2, b->y + b->height / 2), 0xFFFFFFu) << "the bar is painted";
  // Two pixels to the left of the bar, at half its height, the background shows, so the fill keeps
  // to the bar's own edge.
  EXPECT_EQ(gdi::get_pixel(target, b->x - 2, b->y + b->height / 2), 0xFFFFFFu);
  // Too small: background, title and legend only.
  BGR_ShowGraph(g.g, target, 0, 0, 20, 10);
  // Empty also means that the six bars of the larger paint were cleared, not just that no new ones
  // came.
  EXPECT_TRUE(bars().empty());
}

// Runs each chart type of the table through a full paint and checks which parts it leaves and in
// which order they were registered.
TEST_F(Frame, EveryKindDrawsItsChartFlatAndInDepth) {
  struct Case {
    std::int32_t type;
    bool threeD, stacked;
    std::int32_t kind;  // of the chart's parts
  } cases[] = {
      {0, false, false, 5},  {15, true, false, 18}, {1, false, false, 2}, {1, false, true, 2}, {2, true, false, 9},
      {6, false, false, 2},  {6, false, true, 2},   {7, true, false, 9},  {11, false, false, 19},
      {16, true, false, 17}, {12, false, false, 3}, {14, true, false, 11}, {13, false, false, 4},
  };
  for (const Case& c : cases) {
    BGRTestGraph g;
    g->SetColor(BGR_BKCOLOR, 0xFFFFFF);
    ASSERT_GE(g->SetGraphType(c.type), 0) << c.type;
    ASSERT_EQ(g->CreateTestData(), 0);
    // The graph type alone decides on depth, so this checks the table against the graph. Stacking
    // is a separate setting and is made by hand on the next line.
    ASSERT_EQ(g->threeD != 0, c.threeD) << c.type;
    g->stacked = c.stacked;
    if (c.type == 13) g->Series(1)->SetLineType(0);
    ASSERT_EQ(BGR_ShowGraph(g.g, target, 0, 0, 400, 300), 0);
    std::int32_t chart = 0, axisParts = 0, first = 0, firstLabel = 0;
    for (std::int32_t i = 1; i <= g->canvas->parts->Count(); ++i) {
      auto* p = static_cast<BGRDrawnPart*>(g->canvas->parts->Get(i));
      // Parts without a series don't count, even when they have the kind looked for.
      if (p->Kind() == c.kind && p->series > 0) {
        ++chart;
        // Keeps the index of the first chart part; 0 can stand for none because the list counts
        // from 1.
        if (!first) first = i;
      }
      const std::int32_t code = p->HitCode(1);
      // Codes 9 to 11 are those of the axes' parts. Among them kind 7 is text in a flat chart and
      // kind 16 text in depth; the first of these is kept to compare its place with the chart's.
      if (code >= 9 && code <= 11) {
        ++axisParts;
        if (!firstLabel && (p->Kind() == 7 || p->Kind() == 16)) firstLabel = i;
      }
    }
    EXPECT_GT(chart, 0) << c.type;
    if (bgrBaseKind(c.type) == BGR_KIND_PIE) {
      EXPECT_EQ(axisParts, 0) << "pies have no axes";
    } else {
      EXPECT_GT(axisParts, 0) << c.type << " " << c.threeD;
      ASSERT_GT(firstLabel, 0) << c.type;
      // A flat line chart registers the axes' labels first; the other
      // charts their own parts first.
      if (c.type == 11 && !c.threeD) {
        EXPECT_LT(firstLabel, first);
      } else if (c.type != 13) {
        // Type 13 is left out of the comparison of order; for it only the presence of points and
        // axis labels is checked.
        EXPECT_GT(firstLabel, first) << c.type;
      }
    }
  }
}

// Needs real windows, since the graph finds the one to ask as the parent of its own window. The
// parent's red, 0x0000FF, must end up in the picture.
TEST_F(Frame, ATransparentGraphAsksItsParentForTheBackgroundFirst) {
  usr::WindowClass wc{};
  wc.proc = Parent::Proc;
  wc.className = u"Graph Frame Parent";
  ASSERT_NE(usr::register_class(wc), 0);
  HWND parent = usr::create_window(0, u"Graph Frame Parent", u"", WS_OVERLAPPED, 0, 0, 500, 400, nullptr, nullptr,
                                   nullptr, nullptr);
  HWND child = usr::create_window(0, u"Static", u"", WS_CHILD, 0, 0, 400, 300, parent, nullptr, nullptr, nullptr);
  ASSERT_TRUE(parent && child);
  {
    kvstg_context* storage = kvstg_begin(0);
    // The graph is tied to the child window, whose parent runs Parent::Proc.
    BGRGraph* g = BGR_CreateGraph(7, storage, child, 400, 300);
    Parent::graph = g;
    Parent::asked.clear();
    // White goes in with the flag, so a graph that filled its background after all would show
    // white instead of the parent's red.
    g->SetColor(BGR_BKCOLOR, BGR_TRANSPARENT | 0xFFFFFF);
    ASSERT_EQ(BGR_ShowGraph(g, target, 0, 0, 400, 300), 0);
    ASSERT_EQ(Parent::asked.size(), 1u);
    EXPECT_NE(Parent::asked[0].first, reinterpret_cast<WPARAM>(target)) << "the off-screen context";
    // Draw raises the counter at its end, so 0 tells that the message came before the first paint
    // was finished.
    EXPECT_EQ(Parent::asked[0].second, 0) << "before the graph draws";
    EXPECT_EQ(gdi::get_pixel(target, 1, 1), 0x0000FFu) << "the parent's background shows through";
    // An opaque graph asks nothing.
    g->SetColor(BGR_BKCOLOR, 0xFFFFFF);
    // Makes certain that the next show draws, so that the unchanged count of messages below comes
    // from a real paint and not from a copy.
    g->Touch();
    BGR_ShowGraph(g, target, 0, 0, 400, 300);
    EXPECT_EQ(Parent::asked.size(), 1u);
    EXPECT_EQ(gdi::get_pixel(target, 1, 1), 0xFFFFFFu);
    // Proc reads this pointer, so it is cleared before the graph goes. The graph is then destroyed
    // before the storage it was created with and before its window.
    Parent::graph = nullptr;
    BGR_DestroyGraph(g);
    kvstg_end(storage);
  }
  // Destroying the parent takes the child with it. The class can be unregistered only after its
  // windows are gone.
  usr::destroy_window(parent);
  usr::unregister_class(u"Graph Frame Parent", nullptr);
}

TEST_F(Frame, TheClipboardGetsACopyOfThePictureOrIsBusy) {
  BGRTestGraph g;
  g->SetColor(BGR_BKCOLOR, 0x00FF00);
  // The graph has not been shown yet, so this also covers the path where CopyToClipboard has to
  // draw the picture first.
  ASSERT_EQ(BGR_Clipboard(g.g), 0);
  ASSERT_TRUE(clip::open_clipboard(nullptr));
  // The handle belongs to the clipboard: the test reads from it, selects it out again and doesn't
  // delete it.
  auto* copy = static_cast<HBITMAP>(clip::get_clipboard_data(CF_BITMAP));
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, g->bitmap) << "a copy, not the cached picture";
  HDC dc = gdi::create_compatible_dc(nullptr);
  HGDIOBJ was = gdi::select_object(dc, copy);
  // A pixel of the bottom row, so the copy has the picture's full height.
  EXPECT_EQ(gdi::get_pixel(dc, 200, 299), 0x00FF00u);
  gdi::select_object(dc, was);
  gdi::delete_dc(dc);
  clip::close_clipboard();

  // Held open by another window: -2.
  HWND other = usr::create_window(0, u"Static", u"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  // While this window holds the clipboard, the graph's window can't open it. The picture is
  // already there, so -2 can only come from the opening.
  ASSERT_TRUE(clip::open_clipboard(other));
  EXPECT_EQ(BGR_Clipboard(g.g), -2);
  clip::close_clipboard();
  usr::destroy_window(other);
  EXPECT_EQ(BGR_Clipboard(nullptr), -1);
}

// ---------------------------------------------------------------- pictures

// The value's pixel between two ends of the value axis, written out: the
// fraction of the range, rounded away from the start.
std::int32_t ValuePixel(const BGRAxis* a, std::int32_t p0, std::int32_t p1, double v) {
  // The half takes the sign of the direction, since the cast cuts towards zero. On an axis from 0
  // to 100 between pixels 300 and 100, the value 24.9 gives -49.8 - 0.5 = -50.3, cut to -50, so
  // pixel 250; without the half it would be 251. The axis must have a range other than zero.
  const double h = p0 > p1 ? -0.5 : 0.5;
  return p0 + static_cast<std::int32_t>((v - a->minVal) / (a->maxVal - a->minVal) * (p1 - p0) + h);
}

// A missing item or an item without a value counts as 0.
double Value(BGRGraph* g, std::int32_t s, std::int32_t c) {
  double v = 0;
  BGRDataItem* item = g->Series(s)->Item(c);
  if (item && item->y) item->y->GetNumber(&v);
  return v;
}

std::uint32_t SeriesColor(BGRGraph* g, std::int32_t s) { return g->Series(s)->style->color->Value() & 0xFFFFFF; }

// Polygon draws its outline with the pen and fills with the brush. Both have the same colour here,
// so the edge pixels belong to the shape. They are selected out before they are deleted, because
// an object in use by a context can't be deleted.
void FillPolygon(HDC dc, const std::vector<gdi::Point>& points, std::uint32_t color) {
  HPEN pen = gdi::create_pen(0, 0, color);
  HBRUSH brush = gdi::create_solid_brush(color);
  HGDIOBJ oldPen = gdi::select_object(dc, pen), oldBrush = gdi::select_object(dc, brush);
  gdi::polygon(dc, points.data(), static_cast<int>(points.size()));
  gdi::select_object(dc, oldPen);
  gdi::select_object(dc, oldBrush);
  gdi::delete_object(pen);
  gdi::delete_object(brush);
}

void Polyline(HDC dc, const std::vector<gdi::Point>& points, std::uint32_t color) {
  HPEN pen = gdi::create_pen(0, 0, color);
  HGDIOBJ old = gdi::select_object(dc, pen);
  gdi::polyline(dc, points.data(), static_cast<int>(points.size()));
  gdi::select_object(dc, old);
  gdi::delete_object(pen);
}

// The picture shown at (0, 0), cut to the graph's size.
gdi::Pixels Shown(HDC dc, std::int32_t w, std::int32_t h) {
  gdi::Pixels all, out;
  gdi::read_pixels(dc, &all);
  out.width = w;
  out.height = h;
  // Goes row by row, so that pixel (x, y) lands at y * w + x, the index that Expected writes to.
  for (std::int32_t y = 0; y < h; ++y)
    for (std::int32_t x = 0; x < w; ++x) out.px.push_back(all.at(x, y));
  return out;
}

// The expected picture: the shown one, with the reference in place of the
// pixels that inside() takes (everything else, texts and axes, masked).
template <class Inside>
gdi::Pixels Expected(const gdi::Pixels& shown, const gdi::Pixels& reference, Inside inside) {
  // Starting from the shown picture makes everything outside the tested area agree with itself, so
  // only the pixels that inside() takes can differ.
  gdi::Pixels out = shown;
  for (std::int32_t y = 0; y < shown.height; ++y)
    for (std::int32_t x = 0; x < shown.width; ++x)
      if (inside(x, y)) out.px[static_cast<std::size_t>(y) * shown.width + x] = reference.at(x, y);
  return out;
}

// Draws each chart a second time with plain polygons and lines worked out from the data and the
// axis range, then compares the inner plot area. Selected pixels are checked exactly as well.
TEST_F(Frame, TestDataChartsAreDrawnAsTheirDataSays) {
  for (const char* name : {"column", "stacked", "line", "pie"}) {
    SCOPED_TRACE(name);
    const std::string which = name;
    BGRTestGraph g;
    g->SetColor(BGR_BKCOLOR, 0xFFFFFF);
    g->SetGraphType(which == "line" ? 11 : which == "pie" ? 12 : 1);
    if (which == "column" || which == "stacked") g->SetGraphType(6);
    ASSERT_EQ(g->CreateTestData(), 0);
    g->stacked = which == "stacked";
    ASSERT_EQ(BGR_ShowGraph(g.g, target, 0, 0, 400, 300), 0);
    const gdi::Pixels shown = Shown(target, 400, 300);
    gdi::test_support::Canvas reference(400, 300);
    const std::int32_t x0 = g->layout.x[9], y0 = g->layout.y[9], W = g->layout.w[9], H = g->layout.h[9];
    const BGRAxis* v = g->axes[BGR_AXIS_VALUE];
    const std::int32_t n = g->categories->Count();
    // The axis starts at the bottom edge and ends at the top one, so larger values get smaller y
    // coordinates.
    const auto pixel = [&](double value) { return ValuePixel(v, y0 + H, y0, value); };
    // Columns stand on the zero line when the axis contains zero, otherwise on the bottom of the
    // plot area.
    const std::int32_t base = v->minVal <= 0 && v->maxVal >= 0 ? pixel(0) : y0 + H;
    // Squares left out of the comparison; only the line chart fills this list, around its data
    // points.
    std::vector<gdi::Rect> masks;
    std::vector<std::pair<gdi::Point, std::uint32_t>> probes;  // exact pixels
    if (which == "column" || which == "stacked") {
      const auto b = static_cast<std::int32_t>(g->BarWidth(W));
      const double pitch = g->CategorySlot(W), start = g->CategoryGap(W) + x0;
      for (std::int32_t c = 1; c <= n; ++c) {
        std::int32_t top = base;
        for (std::int32_t s = 1; s <= g->SeriesCount(); ++s) {
          // Side by side, each series moves one bar width to the right; stacked, all series of a
          // category share one left edge. With b = 20, a pitch of 70 and a start of 45, series 2
          // of category 3 begins at 45 + 20 + 140 = 205, or at 185 when stacked.
          const double x = which == "stacked" ? start + (c - 1) * pitch : start + (s - 1) * b + (c - 1) * pitch;
          const auto left = static_cast<std::int32_t>(x + 0.5);
          double sum = 0;
          for (std::int32_t k = 1; k <= s; ++k) sum += Value(g.g, k, c);
          // A stacked bar reaches to the sum of its series so far and starts where the one before
          // ended: values 10 and 20 give a second bar from the pixel of 10 to that of 30. That is
          // why from is read before top moves on.
          const std::int32_t to = pixel(which == "stacked" ? sum : Value(g.g, s, c));
          const std::int32_t from = which == "stacked" ? top : base;
          top = to;
          FillPolygon(reference.dc(), {{left, to}, {left + b, to}, {left + b, from}, {left, from}, {left, to}},
                      SeriesColor(g.g, s));
          // Only the first series is probed: it has free space on its left, while the later ones
          // touch a neighbour in the side-by-side chart.
          if (s == 1) {
            probes.push_back({{left + 1, to + 1}, SeriesColor(g.g, 1)});
            probes.push_back({{left - 1, (to + from) / 2}, 0xFFFFFF});
            // Just above the bar the background must show, but in a stack the next series stands
            // there.
            if (which == "column") probes.push_back({{left + 1, to - 1}, 0xFFFFFF});
          }
        }
      }
    } else if (which == "line") {
      // The first point lies on the left edge and the last on the right, so n categories have n -
      // 1 steps: a width of 240 with four categories gives offsets 0, 80, 160 and 240. At least
      // two categories are needed.
      const double pitch = static_cast<double>(g->layout.w[6]) / (n - 1);
      // 700 / 100 = 7, so each mask reaches 7 pixels from its point to every side and covers 15 by
      // 15.
      const std::int32_t m = (400 + 300) / 100;
      for (std::int32_t s = 1; s <= g->SeriesCount(); ++s) {
        std::vector<gdi::Point> points;
        for (std::int32_t c = 1; c <= n; ++c) {
          points.push_back({static_cast<std::int32_t>((c - 1) * pitch + 0.5) + x0, pixel(Value(g.g, s, c))});
          masks.push_back({points.back().x - m, points.back().y - m, points.back().x + m, points.back().y + m});
        }
        Polyline(reference.dc(), points, SeriesColor(g.g, s));
      }
    } else {
      const double R = g->plotSize / 2;
      const auto ro = static_cast<std::int32_t>(R);
      double cumulative = 0, total = 0;
      for (std::int32_t c = 1; c <= g->Series(1)->ItemCount(); ++c) total += Value(g.g, 1, c);
      for (std::int32_t c = 1; c <= g->Series(1)->ItemCount(); ++c) {
        // Angles are in radians and begin a quarter turn in. As the sine and cosine are subtracted
        // from the centre, that is the top of the circle, and growing angles run clockwise: a
        // first slice of 25 per cent goes from the top to the rightmost point.
        const double a0 = cumulative * 6.283184 + 1.570796;
        cumulative += Value(g.g, 1, c) / total;
        const double a1 = cumulative * 6.283184 + 1.570796;
        std::vector<gdi::Point> slice{{g->centreX, g->centreY}};
        for (double a = a0; a < a1; a += 0.01)
          slice.push_back({g->centreX - static_cast<std::int32_t>(std::cos(a) * ro - 0.5),
                           g->centreY - static_cast<std::int32_t>(std::sin(a) * ro - 0.5)});
        // The loop stops short of a1, so the exact end point is added; the next slice starts from
        // the same angle and no gap opens between them.
        slice.push_back({g->centreX - static_cast<std::int32_t>(std::cos(a1) * ro - 0.5),
                         g->centreY - static_cast<std::int32_t>(std::sin(a1) * ro - 0.5)});
        slice.push_back(slice.front());
        FillPolygon(reference.dc(), slice, bgrCycleColor(c) & 0xFFFFFF);
        // The leader runs along the middle of the slice, so the probe lies a quarter of the way
        // in, at 0.8 of the radius, where the slice's own colour must show.
        const double mid = (a0 + a1) / 2, off = a0 + (a1 - a0) * 0.25;  // beside the leader
        probes.push_back({{g->centreX - static_cast<std::int32_t>(std::cos(off) * ro * 0.8),
                           g->centreY - static_cast<std::int32_t>(std::sin(off) * ro * 0.8)},
                          bgrCycleColor(c) & 0xFFFFFF});
        // The leader from the middle of the ring out to the label.
        const std::int32_t h = ro / 2;
        Polyline(reference.dc(),
                 {{g->centreX - static_cast<std::int32_t>(std::cos(mid) * h - 0.5),
                   g->centreY - static_cast<std::int32_t>(std::sin(mid) * h - 0.5)},
                  {g->centreX - static_cast<std::int32_t>(std::cos(mid) * R * 1.1 - 0.5),
                   g->centreY - static_cast<std::int32_t>(std::sin(mid) * R * 1.1 - 0.5)}},
                 SeriesColor(g.g, 1));
      }
    }
    const gdi::Pixels drawn = reference.pixels();
    const auto inside = [&](std::int32_t x, std::int32_t y) {
      for (const gdi::Rect& r : masks)
        if (x >= r.left && x <= r.right && y >= r.top && y <= r.bottom) return false;
      // Stays one pixel inside the rim, where rounding of the arc could differ; the branch below
      // likewise leaves out the border of the plot area, where the axis lines run.
      if (which == "pie") return std::hypot(x - g->centreX, y - g->centreY) < g->plotSize / 2 - 1;
      return x > x0 && x < x0 + W && y > y0 && y < y0 + H - 1;
    };
    // 400 * 300 / 200 is 600, one pixel in 200. The probes below get no such allowance.
    const gdi::CompareResult r =
        gdi::compare_pixels(shown, Expected(shown, drawn, inside), 8, 400 * 300 / 200, "graph_" + which);
    EXPECT_TRUE(r.match) << r.message << " (" << r.differing << " pixels differ)";
    // Pixels read back as 0xRRGGBB; colours are 0xBBGGRR.
    for (const auto& [at, color] : probes)
      EXPECT_EQ(shown.at(at.x, at.y), ((color & 0xFF) << 16) | (color & 0xFF00) | ((color >> 16) & 0xFF))
          << at.x << "," << at.y;
  }
}

// A chart in depth is compared with a stored picture instead of one worked out here.
TEST_F(Frame, AThreeDColumnGraphKeepsItsPicture) {
  BGRTestGraph g;
  g->SetColor(BGR_BKCOLOR, 0xFFFFFF);
  g->SetGraphType(7);
  ASSERT_EQ(g->CreateTestData(), 0);
  ASSERT_EQ(BGR_ShowGraph(g.g, target, 0, 0, 400, 300), 0);
  const gdi::Pixels shown = Shown(target, 400, 300);
  // Saved before the comparison, so the picture can be looked at when the comparison fails.
  ASSERT_TRUE(gdi::save_png(shown, KV_GRAPH_OUT "/column3d.png"));
  const gdi::CompareResult r = gdi::compare_golden(shown, KV_GRAPH_TESTDATA "/column3d.png", 8, 0);
  EXPECT_TRUE(r.match) << r.message;
}

// Clicks the centre of one value label and one category label in a column graph and in a bar
// graph, whose axes lie the other way round.
TEST_F(Frame, TheAxesLabelsOfAPaintAreHitAsTheirAxesAndCategories) {
  for (std::int32_t type : {6, 1}) {
    BGRTestGraph g;
    g->SetGraphType(type);
    ASSERT_EQ(g->CreateTestData(), 0);
    ASSERT_EQ(BGR_ShowGraph(g.g, target, 0, 0, 400, 300), 0);
    BGRTextPart* value = nullptr;
    BGRTextPart* category = nullptr;
    for (std::int32_t i = 1; i <= g->canvas->parts->Count(); ++i) {
      auto* p = static_cast<BGRDrawnPart*>(g->canvas->parts->Get(i));
      if (p->Kind() != 7) continue;
      if (!value && p->HitCode(1) == 11) value = static_cast<BGRTextPart*>(p);
      if (!category && p->HitCode(1) == 10) category = static_cast<BGRTextPart*>(p);
    }
    ASSERT_TRUE(value && category) << type;
    const auto click = [&](BGRTextPart* p, std::int32_t* item) {
      const gdi::Point at{p->x + p->width / 2, p->y + p->height / 2};
      // Starts from -7, which is none of the expected codes, so an output that was never written
      // can't pass for a hit.
      std::int32_t code = -7, series = -7;
      EXPECT_GE(BGR_GetClickedObject(g.g, &at, &code, &series, item), 0) << type;
      return code;
    };
    std::int32_t item = 0;
    EXPECT_EQ(click(value, &item), 11) << type;
    // A category label is registered with code 10, but a click on it answers 3 together with the
    // number of the category.
    EXPECT_EQ(click(category, &item), 3) << type;
    EXPECT_EQ(item, category->item);
    // The category labels stand along the bottom of a column graph and up the
    // left of a bar graph.
    if (type == 6)
      EXPECT_GE(category->y, g->layout.y[9] + g->layout.h[9]);
    else
      EXPECT_LE(category->x + category->width, g->layout.x[9]);
  }
}

// A title that keeps the layout is painted into the existing bitmap: the counter stays at 1 and
// only pixels of the title's area may change.
TEST_F(Frame, ANewTitleOfTheSameShapeIsPaintedIntoTheCachedPicture) {
  BGRTestGraph g;
  g->SetColor(BGR_BKCOLOR, 0xFFFFFF);
  ASSERT_EQ(g->CreateTestData(), 0);
  ASSERT_EQ(BGR_ShowGraph(g.g, target, 0, 0, 400, 300), 0);
  const gdi::Pixels before = Shown(target, 400, 300);
  // The title's text is read through the anchor, so the recording host has to give the new one
  // before SetTitle repaints.
  BGRTestRow::texts[40] = u"Quarterly figures";  // what the anchor now gives for the title
  ASSERT_EQ(g->SetTitle(u"Quarterly figures"), 0);
  EXPECT_EQ(g->dirty, 0) << "no new layout";
  ASSERT_EQ(BGR_ShowGraph(g.g, target, 0, 0, 400, 300), 0);
  EXPECT_EQ(g->draws, 1) << "the picture was not drawn again";
  const gdi::Pixels after = Shown(target, 400, 300);
  std::int32_t inTitle = 0, outside = 0;
  const BGRLayout& l = g->layout;
  for (std::int32_t y = 0; y < 300; ++y)
    for (std::int32_t x = 0; x < 400; ++x) {
      if (before.at(x, y) == after.at(x, y)) continue;
      // (descenders may reach a pixel or two below the area)
      const bool title = x >= l.x[0] && x < l.x[0] + l.w[0] && y >= l.y[0] && y < l.y[0] + l.h[0] + 2;
      // The conditional picks which of the two counters goes up, so each changed pixel is counted
      // exactly once.
      ++(title ? inTitle : outside);
    }
  EXPECT_GT(inTitle, 0) << "the new title is in the picture";
  EXPECT_EQ(outside, 0);
  std::int32_t titles = 0;
  for (std::int32_t i = 1; i <= g->canvas->parts->Count(); ++i)
    titles += static_cast<BGRDrawnPart*>(g->canvas->parts->Get(i))->hitCodes[0] == 4;
  EXPECT_EQ(titles, 1) << "the old title part was dropped";
  // Two lines: a new layout, drawn at the next show.
  ASSERT_EQ(g->SetTitle(u"Quarterly~nfigures"), 0);
  // The line break changes the title's shape, so the cached picture no longer fits and is marked
  // for drawing instead of being painted into.
  EXPECT_EQ(g->dirty, 1);
}

}  // namespace
