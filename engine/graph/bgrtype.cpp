// Graph operations beyond a field: the change of graph type with the
// defaults of each type and of each axis kind, and the built-in test and
// sample data that show a graph before it has data of its own.
#include "engine/graph/bgrgraph.h"

namespace {

bool is_datetime(std::int32_t type) { return type == BGR_DATETIME || type == BGR_DATE || type == BGR_TIME; }

// A text of the engine's string table.
struct Resource {
  Resource(BGROwner owner, std::uint32_t id) : text(owner) { text.LoadResource(id); }
  const char16_t* get() { return text.Text(); }
  BGRString text;
};

void align(BGRDisplayAttr* a, std::int32_t horizontal, std::int32_t vertical) {
  a->horizontalAlignment = horizontal;
  a->verticalAlignment = vertical;
}

// The first of month j + 1 of a year at an hour; a Date without its time, a
// Time without its date.
SHTime demo_time(std::int32_t type, std::int32_t year, std::int32_t j, std::int32_t hour) {
  // The record counts years from 1900 and months from 0, so 1995 with j = 0 is stored as year 95,
  // month 0, the first of January.
  SHTime t{};
  t.year = static_cast<std::int16_t>(year - 1900);
  t.month = static_cast<std::uint8_t>(j);
  t.day = 1;
  t.hour = static_cast<std::uint8_t>(hour);
  if (type == BGR_DATE) t.hour = SHTIME_NO_TIME;
  if (type == BGR_TIME) t.year = SHTIME_NO_DATE;
  return t;
}

// Both tables are indexed by series, then by point. A scatter graph pairs them, so the first point
// of the first series lies at x 10, y 250.
constexpr double kValues[3][5] = {{250, 150, 200, 130, 100}, {500, 450, 300, 200, 175}, {689, 721, 823, 893, 949}};
constexpr double kScatterX[3][5] = {{10, 20, 30, 40, 50}, {10, 45, 30, 62, 17}, {82, 52, 12, 61, 32}};

}  // namespace

// Reads the graph's baseKind, which has to be set for the new type before this runs. Other fields
// of the axis, such as its minimum, keep their values.
std::int32_t BGRAxis::ApplyKindDefaults() {
  if (kind < BGR_AXIS_SERIES || kind > BGR_AXIS_VALUE) return -1;
  BGRDisplayAttr* la = label->Attributes();
  BGRDisplayAttr* va = valueAttr;
  const bool bar = graph->baseKind == BGR_KIND_BAR;
  const auto escapement = [&](std::int32_t e) { la->font.lfEscapement = e; };
  if (kind == BGR_AXIS_SERIES) {
    align(la, 1, 0);
    escapement(0);
    align(va, 0, 2);
    dataType = BGR_STRING;
    va->SetFormat(bgrDefaultFormat(), BGR_STRING);
    return 0;
  }
  // The category axis lies across a bar graph, the value axis along it.
  const bool across = (kind == BGR_AXIS_CATEGORY) == !bar;
  // In a bar graph the value axis gives false == false and counts as across, while the category
  // axis gives true == false and does not. In other graphs the two swap.
  align(la, 1, across ? 0 : 2);
  // Escapement is in tenths of a degree, so 900 turns the label a quarter turn to run along an
  // upright axis.
  escapement(across ? 0 : 900);
  if (across)
    align(va, 1, 0);
  else
    align(va, 2, 2);
  if (kind == BGR_AXIS_VALUE) {
    dataType = BGR_NUMBER;
    va->SetFormat(bgrDefaultFormat(), BGR_NUMBER);
  } else if (graph->baseKind == BGR_KIND_SCATTER) {
    dataType = BGR_NUMBER;
    maxVal = 100;
    majorDivs = 0;
    originLine = 0;
    // The mask stays the same and is only set again under the new data type; an axis without a
    // mask is left without one.
    if (va->Format()) va->SetFormat(va->Format(), BGR_NUMBER);
  } else {
    dataType = BGR_STRING;
    if (va->Format()) va->SetFormat(va->Format(), BGR_STRING);
  }
  return 0;
}

std::int32_t BGRGraph::ApplyTypeDefaults() {
  if (type < 0 || type > 16) return -1;
  const bool pie3d = type == 14;
  threeD = type == 2 || type == 7 || type == 14 || type == 15 || type == 16;
  threeDObjects = type == 3 || type == 5 || type == 8 || type == 10;
  stacked = type == 4 || type == 5 || type == 9 || type == 10;
  elevation = static_cast<std::int16_t>(pie3d ? -60 : 20);
  rotation = -20;
  perspective = static_cast<std::uint16_t>(pie3d ? 1 : 2);
  depth = pie3d ? 0.5 : 1.0;
  // The other types leave nullData as it was.
  if (type == 11) nullData = 0;
  // The temporary Resource lives until the end of this statement, so the text it lends is still
  // there during the call.
  legend->attr->SetExpression(Resource(Owner(), baseKind == BGR_KIND_PIE ? 3510 : 3508).get());
  for (std::int32_t code : {BGR_AXIS_SERIES, BGR_AXIS_CATEGORY, BGR_AXIS_VALUE}) axes[code]->ApplyKindDefaults();
  return 0;
}

// Returns 1 for the type already shown and -1 for an unknown one, both before anything is changed.
std::int32_t BGRGraph::SetGraphType(std::int32_t t, bool makeTestData) {
  if (t == type) return 1;
  const std::int32_t kind = bgrBaseKind(t);
  if (kind < 0) return -1;
  Touch();
  Drop3D();
  DestroyAnchor();
  // Crossing to or from scatter switches the category axis between numbers and texts, so its old
  // mask is replaced. This has to come before ChangeType, which overwrites the baseKind compared
  // here.
  if ((kind == BGR_KIND_SCATTER) != (baseKind == BGR_KIND_SCATTER)) {
    BGRDisplayAttr* va = axes[BGR_AXIS_CATEGORY]->valueAttr;
    va->SetFormat(Resource(Owner(), 1006).get(), va->formatType);
  }
  ChangeType(t);
  if (makeTestData) return CreateTestData() < 0 ? -1 : 0;
  RegenerateDemoData();
  return 0;
}

void BGRGraph::ChangeType(std::int32_t t) {
  type = t;
  // Set before ApplyTypeDefaults, which picks the legend text and the axis layout by it.
  baseKind = bgrBaseKind(t);
  if (canvas) canvas->notPie = baseKind != BGR_KIND_PIE;
  ApplyTypeDefaults();
  for (std::int32_t n = 1; n <= SeriesCount(); ++n)
    if (BGRSeries* s = Series(n)) s->Refresh(n);
  Touch();
}

// Any other dataSource leaves the graph's data alone.
void BGRGraph::RegenerateDemoData() {
  if (dataSource == 1) CreateTestData();
  if (dataSource == 2 || dataSource == 3) CreateSampleData(dataSource == 3);
}

std::int32_t BGRGraph::MakeDemoData(std::int32_t mode) {
  if (SeriesCount() > 0) ResetData(0);
  const bool scatter = baseKind == BGR_KIND_SCATTER;
  // Mode 1 gives a pie one series and other graphs three; mode 2 gives one and mode 3 three,
  // whatever the graph.
  const std::int32_t count = mode == 2 ? 1 : mode == 1 && baseKind == BGR_KIND_PIE ? 1 : 3;
  static constexpr const char16_t* kTestNames[3] = {u"Unix", u"Mac", u"Windows"};
  BGRAxis* c = axes[BGR_AXIS_CATEGORY];
  BGRAxis* v = axes[BGR_AXIS_VALUE];
  for (std::int32_t s = 0; s < count; ++s) {
    Resource sample(Owner(), static_cast<std::uint32_t>(3608 + s));
    const std::int32_t n = CreateSeries(mode == 1 ? kTestNames[s] : sample.get(), 0);
    if (n < 0) return n;
    BGRSeries* series = Series(n);
    for (std::int32_t j = 0; j < 5; ++j) {
      BGRValue* x = nullptr;
      if (is_datetime(c->dataType)) {
        // Only scatter shifts x by series: its second series has its third point in 1996 at hour
        // 11. Elsewhere all series must produce the same x to share their categories.
        const SHTime t = demo_time(c->dataType, 1995 + (scatter ? s : 0), j, 8 + (scatter ? s : 0) + j);
        x = bgrNew<BGRDateTimeValue>(Owner(), c->valueAttr, &t);
      } else if (c->dataType == BGR_NUMBER || scatter) {
        x = bgrNew<BGRNumberValue>(Owner(), c->valueAttr, scatter ? kScatterX[s][j] : 10.0 * (j + 1));
      } else {
        const char16_t letter[2] = {static_cast<char16_t>(u'A' + j), 0};
        x = bgrNew<BGRStringValue>(Owner(), c->valueAttr, letter);
      }
      BGRValue* y = nullptr;
      if (is_datetime(v->dataType)) {
        const SHTime t = demo_time(v->dataType, 1995 + s, j, 8 + s + j);
        y = bgrNew<BGRDateTimeValue>(Owner(), v->valueAttr, &t);
      } else {
        y = bgrNew<BGRNumberValue>(Owner(), v->valueAttr, kValues[s][j]);
      }
      // No item has taken either value yet, so whichever was made is released here.
      if (!x || !y) {
        bgrDelete(x);
        bgrDelete(y);
        return -1;
      }
      // Scatter points are simply appended; in other graphs the category's position decides where
      // the item goes.
      std::int32_t at = series->ItemCount() + 1;
      if (!scatter) {
        at = categories->Insert(x, 0, true);
        bgrDelete(x);
        // Cleared so that the failure path below cannot delete it twice; the item then takes only
        // y.
        x = nullptr;
      }
      BGRDataItem* item = at > 0 ? series->MakeItem(at) : nullptr;
      if (!item) {
        bgrDelete(x);
        bgrDelete(y);
        return -1;
      }
      item->Take(x, y);
    }
  }
  // Reached only when all points exist; RegenerateDemoData later reads the mode from here.
  dataSource = mode;
  Touch();
  return 0;
}

std::int32_t BGRGraph::CreateTestData() { return MakeDemoData(1); }

std::int32_t BGRGraph::CreateSampleData(bool threeSeries) { return MakeDemoData(threeSeries ? 3 : 2); }
