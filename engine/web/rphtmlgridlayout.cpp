/*
 * Maps each grid column of the report to a range of the table layout's shared columns and writes
 * every band row outside the footer as one HTML row of nested tables. BeginDocument decides
 * whether this form can be used and fills gridColumnRanges, which must happen before CreateRegion,
 * because BuildSpans sizes its list from those ranges. Render then steps through the ranges by
 * span and passes each one to RenderGridColumn. With enhancedGrid at 0, document start and region
 * creation go to the table base class instead. The page's table stays open between rows until the
 * footer closes it and starts its own.
 */
#include "engine/web/rphtmlgridlayout.h"

#include <algorithm>
#include <string>

#include "engine/definition/objects/rpcolumngob.h"
#include "engine/definition/rpobject.h"
#include "engine/instance/rpgrid.h"
#include "engine/instance/rpinstance.h"
#include "engine/web/rphtmltags.h"

namespace {

// Columns, computes and texts: the objects that widen a crosstab's grid
// columns and span them in its headers.
bool rpHTMLGridSpanKind(const RPObjectDef* o) {
  return o->kind == RP_GOB_COLUMN || o->kind == RP_GOB_COMPUTE || o->kind == RP_GOB_TEXT;
}

}  // namespace

// The module setting is only the starting value: BeginDocument may clear enhancedGrid but does not
// set it again.
RPHTMLGridRenderer::RPHTMLGridRenderer(RPHTMLGenArgs* settings)
    : RPHTMLTableRenderer(settings, -1, -1, 8, 8, 1), enhancedGrid(rpModule().htmlEnhancedGrid) {}

bool RPHTMLGridRenderer::AcceptsObject(const RPObjectDef* object) const {
  if (enhancedGrid && object && object->kind == RP_GOB_RECTANGLE) return true;
  return RPSGMLTableRenderer::AcceptsObject(object);
}

std::vector<std::vector<const RPTableCell*>> RPHTMLGridRenderer::GridColumnCells(bool placedOnly) {
  std::vector<std::vector<const RPTableCell*>> out;
  RPObjectList* list = rpObjectList(instance_);
  if (!list) return out;
  for (const RPObjectListElement& e : list->elements) {
    std::vector<const RPTableCell*> cells;
    const auto add = [&](RPGob* gob) {
      if (const RPTableCell* cell = gob ? CellOf(gob->definition) : nullptr)
        if (cell->included || !placedOnly) cells.push_back(cell);
    };
    add(e.object);
    for (RPGob* g : e.subList) add(g);
    // A grid column without cells still adds an empty list, so that the index in the result stays
    // the index of the grid column.
    out.push_back(std::move(cells));
  }
  return out;
}

// An object counts as misaligned only when both its edges lie more than one unit to the right of
// the first object's. With a first object from 10 to 60, one from 12 to 62 turns the enhanced form
// off, while one from 12 to 60 is merely narrower and does not. Objects that the overlap removal
// dropped are tested too.
bool RPHTMLGridRenderer::FirstColumnMisaligned() {
  const auto columns = GridColumnCells(false);
  if (columns.empty() || columns[0].empty()) return false;
  const RPTableCell* first = columns[0][0];
  for (const RPTableCell* c : columns[0])
    if (c->object->band != instance_->footer && c->left > first->left + 1 && c->right > first->right + 1) return true;
  return false;
}

void RPHTMLGridRenderer::BuildGridColumnRanges() {
  gridColumnRanges.clear();
  std::int32_t previousEnd = 0;
  const auto columns = GridColumnCells(true);
  // In a crosstab only what stands in the detail band gives the ranges: the
  // headers above span the columns their values fill.
  const bool crosstab = instance_->processing == RP_STYLE_CROSSTAB;
  for (std::size_t g = 0; g < columns.size(); ++g) {
    std::pair<std::int32_t, std::int32_t> range{-1, -1};
    const RPTableCell* lead = columns[g].empty() ? nullptr : columns[g][0];
    for (const RPTableCell* c : columns[g]) {
      if (crosstab && (c->object->band != instance_->detail || !rpHTMLGridSpanKind(c->object))) continue;
      // The same offset test as in FirstColumnMisaligned. It still matters here because that
      // method ignores footer objects, and a displaced one must not widen the first range.
      if (g == 0 && lead && c->left > lead->left + 1 && c->right > lead->right + 1) continue;
      // Keeps the ranges in ascending order without overlap. If the previous grid column ended at
      // shared column 3, a cell that starts at 2 is left out of this range.
      if (c->firstColumn < previousEnd) continue;
      if (range.first == -1) {
        range = {c->firstColumn, c->endColumn};
      } else {
        range.first = std::min(range.first, c->firstColumn);
        range.second = std::max(range.second, c->endColumn);
      }
    }
    if (range.first != -1) previousEnd = range.second;
    gridColumnRanges.push_back(range);
  }
}

void RPHTMLGridRenderer::BeginDocument() {
  // The enhanced form needs HTML 4.0 and the report's grid columns.
  const RPObjectList* list = rpObjectList(instance_);
  if (enhancedGrid && (!settings_ || !settings_->html40 || !list || list->count <= 0)) enhancedGrid = 0;
  if (enhancedGrid) {
    // The alignment test reads the laid-out cells, so the layout has to come first. If the test
    // fails, the flag is already 0 when the table class begins the document, and AcceptsObject
    // answers for the table form.
    LayoutObjects();
    BuildColumns();
    if (FirstColumnMisaligned()) enhancedGrid = 0;
  }
  if (!enhancedGrid) {
    RPHTMLTableRenderer::BeginDocument();
    return;
  }
  RPHTMLRenderer::BeginDocument();
  BuildGridColumnRanges();
  RPHTML32* w = Writer();
  if (!w) return;
  RPHTMLStyle style;
  HTMLStyleInit(&style);
  const auto color = static_cast<std::uint32_t>(instance_->back.color);
  if (color & 0x60000000u) style.transparent = 1;
  else style.backColor = color;
  const bool lines = instance_->gridLines != 0;
  const std::u16string id = GetRowpaneName();
  w->WriteTableStart(1, &style, lines ? 1 : 0, 0, 0, tableWidthNoFooter, lines ? 1 : 0,
                     WebReport() ? id.c_str() : nullptr);
  w->WriteLineEnd();
}

RPTextRegion* RPHTMLGridRenderer::CreateRegion(RPBandDef* band) {
  if (!enhancedGrid) return RPHTMLTableRenderer::CreateRegion(band);
  auto* region = new RPHTMLGridRegion(instance_, band, this);
  // BuildSpans reads the region's rows, columns and cell entries, so the region has to be built
  // before it.
  region->Build();
  region->BuildSpans();
  return region;
}

void RPHTMLGridRegion::BuildSpans() {
  const auto& ranges = grid->gridColumnRanges;
  spans.assign(ranges.size(), 1);
  if (instance->processing != RP_STYLE_CROSSTAB || band == instance->detail) return;
  for (std::size_t g = 0; g < ranges.size(); ++g) {
    const auto [first, end] = ranges[g];
    if (first < 0) continue;
    for (std::int32_t r = 0; r < gridRows; ++r) {
      for (std::int32_t c = first; c < end && c < gridColumns; ++c) {
        const std::int32_t e = Entry(r, c);
        // Entries are one-based indexes into layout->cells; zero, negative values and the covered
        // or empty marks name no cell.
        if (e <= 0 || e == RP_CELL_COVERED_LEFT || e == RP_CELL_COVERED_ABOVE || e == RP_CELL_EMPTY_ROW) continue;
        const RPTableCell& cell = layout->cells[static_cast<std::size_t>(e - 1)];
        if (!rpHTMLGridSpanKind(cell.object) || !renderer->IsObjectVisible(cell.object)) continue;
        // The grid columns from g up to the one that ends where the cell ends.
        for (std::size_t h = g; h < ranges.size(); ++h) {
          // With ranges [0,2), [2,3) and [3,5), a cell found in the first range that ends at 5
          // matches at h = 2 and gives a span of 3. A cell that ends inside a range matches
          // nothing and leaves the span as it was. Of several cells the widest wins.
          if (ranges[h].second != cell.endColumn) continue;
          spans[g] = std::max(spans[g], static_cast<std::int32_t>(h - g + 1));
          break;
        }
      }
    }
  }
}

void RPHTMLGridRegion::Render(std::int32_t row, std::int32_t outer, std::int32_t limit) {
  if (!rowCount || row == RP_PAGE_BREAK_ROW) return;
  RPHTML32* w = renderer->Writer();
  if (!w || !renderer->Settings()) return;
  if (band == instance->footer) {
    // The footer is a table of its own under the grid.
    w->WriteTableEnd();
    RPHTMLStyle style;
    HTMLStyleInit(&style);
    const auto color = static_cast<std::uint32_t>(instance->back.color);
    if (color & 0x60000000u) style.transparent = 1;
    else style.backColor = color;
    const std::u16string id = renderer->GetBandName(band, row);
    w->WriteTableStart(1, &style, -1, -1, -1, layout->tableWidth, -1, id.empty() ? nullptr : id.c_str());
    w->WriteRowStart(nullptr, nullptr, nullptr);
    // This row holds one cell for each shared column and carries nothing but the widths, which
    // sets the columns for the footer's objects.
    for (std::int32_t c = 0; c < layout->columnCount; ++c) {
      RPHTMLStyle width;
      HTMLStyleInit(&width);
      width.width = layout->GetColumnWidth(c);
      w->WriteCellStart(nullptr, &width, 0, 0, 0, 1);
    }
    w->WriteRowEnd();
    w->WriteLineEnd();
    RPHTMLTableRegion::Render(row, outer, limit);
    return;
  }
  RPHTMLStyle background;
  HTMLStyleInit(&background);
  const bool selected = renderer->BandRowStyle(band, row, &background);
  const std::u16string id = renderer->NamesBands() ? renderer->GetBandName(band, row) : std::u16string();
  w->WriteRowStart(nullptr, &background, id.empty() ? nullptr : id.c_str());
  // A spanning grid column takes the place of the ones it covers.
  for (std::size_t g = 0; g < grid->gridColumnRanges.size(); g += static_cast<std::size_t>(Span(g)))
    RenderGridColumn(g, row, outer, selected);
  w->WriteLineEnd();
  w->WriteRowEnd();
  w->WriteLineEnd();
}

void RPHTMLGridRegion::RenderGridColumn(std::size_t g, std::int32_t row, std::int32_t outer, bool selected) {
  RPHTML32* w = renderer->Writer();
  RPHTMLGenArgs* s = renderer->Settings();
  w->WriteLineEnd();
  w->WriteText(u"    ", 0, 0);
  const std::int32_t span = Span(g);
  if (span < 2) {
    w->WriteMarkup(u"<TD HEIGHT=100%>");
  } else {
    sh_stringbuffer start{};
    rpAppendFormat(&start, "<TD HEIGHT=100%% COLSPAN=%d>", span);
    w->WriteMarkup(start.text);
    sh_stringbuffer_delete(&start);
  }
  const auto [first, rangeEnd] = grid->gridColumnRanges[g];
  // A grid column without a placed object still writes its empty cell, so that the columns after
  // it keep their place in the row.
  if (first < 0) {
    w->WriteMarkup(u"</TD>");
    return;
  }
  const std::int32_t end = span >= 2 ? first + span : rangeEnd;
  w->WriteMarkup(u"<TABLE HEIGHT=100% CELLSPACING=1>");
  for (std::int32_t r = 0; r < gridRows; ++r) {
    w->WriteRowStart(nullptr, nullptr, nullptr);
    for (std::int32_t c = first; c < end && c < gridColumns; ++c) {
      const std::int32_t e = Entry(r, c);
      if (e <= 0 || e == RP_CELL_COVERED_LEFT || e == RP_CELL_COVERED_ABOVE || e == RP_CELL_EMPTY_ROW) continue;
      const RPTableCell& cell = layout->cells[static_cast<std::size_t>(e - 1)];
      RPObjectDef* o = cell.object;
      RPHTMLStyle style;
      HTMLStyleInit(&style);
      std::u16string text;
      renderer->FillObjectStyle(o, &style, &text, row, 0, 0);
      // The nested table places the object, so its own position is unset.
      style.left = style.top = -1;
      if (selected && s->highlightText) renderer->HighlightObject(o, &style);
      // A hidden object still takes a cell, otherwise the cells after it in this row would move to
      // the left.
      if (!renderer->IsObjectVisible(o)) {
        w->WriteCellStart(nullptr, nullptr, 0, 0, 0, 0);
        w->WriteText(u" ", 0, 0);
        w->WriteCellEnd();
        continue;
      }
      const std::int32_t rowSpan = cell.endRow - cell.firstRow;
      sh_stringbuffer events{};
      if (!outer) renderer->WriteObjectEvents(&events, o);
      // Cells of a region of several rows keep the height of their object
      // (a column only when it answers events).
      if (style.height < 0 && gridRows > 1 && rpHTMLGridSpanKind(o) && (o->kind != RP_GOB_COLUMN || events.length))
        if (RPGob* gob = instance->report ? instance->report->FindGob(o) : nullptr) style.height = gob->GetHeight(instance);
      style.vAlign = 3;
      const bool control = o->kind == RP_GOB_COLUMN && (static_cast<RPColumnDef*>(o)->editStyle & 0x0Cu);
      if (events.length || control) {
        RPHTMLStyle* cellStyle = o->kind == RP_GOB_BUTTON ? nullptr : &style;
        if (!outer) w->WriteCellStart(events.text, cellStyle, 0, rowSpan, 0, s->noWrap);
        else w->WriteHeaderCellStart(events.text, cellStyle, 0, rowSpan, 0);
      } else {
        sh_stringbuffer start{};
        sh_stringbuffer_appendstring(&start, outer ? u"<TH VALIGN=TOP" : u"<TD VALIGN=TOP");
        if (rowSpan >= 2) rpAppendFormat(&start, " ROWSPAN=%d", rowSpan);
        sh_stringbuffer_appendchar(&start, u'>');
        w->WriteMarkup(start.text);
        sh_stringbuffer_delete(&start);
      }
      sh_stringbuffer_delete(&events);
      const bool input = s->inputForm && o->kind == RP_GOB_COLUMN;
      // An input column is written even when empty, since the user needs the field to type in.
      // Pictures and buttons are also written without a text.
      if (text.empty() && !input && o->kind != RP_GOB_BITMAP && o->kind != RP_GOB_BUTTON) w->WriteMarkup(u"&nbsp;");
      else renderer->RenderObject(o, &style, text.c_str());
      if (!outer) w->WriteCellEnd();
      else w->WriteHeaderCellEnd();
    }
    w->WriteRowEnd();
  }
  w->WriteMarkup(u"</TABLE>");
  w->WriteMarkup(u"</TD>");
}
