#include "engine/web/rpasciilayout.h"

#include <algorithm>

#include "base/textfile/textfile.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/expr/rpattr.h"
#include "platform/file/file.h"

namespace {

bool holds_cell(std::int32_t entry) { return entry > 0 && entry < RP_CELL_EMPTY_ROW; }

// Left, then right (its low 16 bits), then top.
bool column_order(const RPTableCell* a, const RPTableCell* b) {
  if (a->left != b->left) return a->left < b->left;
  const auto ar = static_cast<std::int16_t>(a->right & 0xFFFF), br = static_cast<std::int16_t>(b->right & 0xFFFF);
  if (ar != br) return ar < br;
  return a->top < b->top;
}

}  // namespace

RPASCIIRenderer::RPASCIIRenderer(RPInstance* instance, kvp::HFILE file, const char16_t* separator,
                                 const char16_t* quote, const char16_t* lineEnd, std::int32_t keepLineBreaks,
                                 std::int32_t encoding)
    : RPHTMLTableRenderer(nullptr, -1, -1, 8, 6, 1),
      separator(separator ? separator : u""),
      quote(quote ? quote : u""),
      lineEnd(lineEnd ? lineEnd : u""),
      hasSeparator(separator != nullptr),
      hasQuote(quote != nullptr),
      hasLineEnd(lineEnd != nullptr),
      file(file),
      keepLineBreaks(keepLineBreaks),
      instance(instance),
      encoding(encoding) {}

void RPASCIIRenderer::GetRowRange(std::int32_t* first, std::int32_t* end, std::int32_t* step) {
  RPInstance* r = instance_;
  *first = 0;
  *end = r && r->dataTable ? r->dataTable->BufferRowCount(RP_BUFFER_PRIMARY) : 0;
  *step = r && r->rowsPerDetail > 0 ? r->rowsPerDetail : 1;
}

RPTextRegion* RPASCIIRenderer::CreateRegion(RPBandDef* band) {
  auto* region = new RPASCIIRegion(instance_, this, band);
  region->Build();
  return region;
}

bool RPASCIIRenderer::Placed(RPObjectDef* object) {
  RPTableCell* cell = object ? CellOf(object) : nullptr;
  if (!cell || !cell->included || !layoutInstance) return false;
  if (object->visible && rpEvalBoolAttr(layoutInstance, object->visible) == 0) return false;
  RPGob* gob = layoutInstance->report ? layoutInstance->report->FindGob(object) : nullptr;
  return gob && gob->GetWidth(layoutInstance) > 0;
}

void RPASCIIRenderer::Merge(RPTableCell* cell, bool detail) {
  const std::int32_t left = cell->left, width = cell->right - cell->left;
  const double middle = left + width / 2.0;
  for (std::size_t i = 0; i < textColumns.size(); ++i) {
    RPTextColumn& column = textColumns[i];
    if (left < column.start) {
      if (column.start <= middle) {
        column.members.push_back(cell);
      } else {
        const std::int32_t start = column.start;
        textColumns.insert(textColumns.begin() + static_cast<std::ptrdiff_t>(i), RPTextColumn{left, start, {cell}});
      }
      return;
    }
    if (middle <= column.end) {
      column.members.push_back(cell);
      if (detail && width > column.end - column.start) column.end = column.start + width;
      return;
    }
    if (left == column.start) {
      column.members.push_back(cell);
      return;
    }
  }
  textColumns.push_back(RPTextColumn{left, cell->right, {cell}});
}

void RPASCIIRenderer::BuildColumns() {
  if (resolveOverlaps) ResolveOverlaps();
  textColumns.clear();
  RPInstance* r = layoutInstance;
  std::vector<RPTableCell*> detail, others;
  for (RPTableCell& c : cells) {
    c.firstColumn = c.endColumn = 0;  // no column until merged
    if (!Placed(c.object)) continue;
    (r && c.object->band == r->detail ? detail : others).push_back(&c);
  }
  // The detail band's cells in band order, before the sort.
  std::stable_sort(detail.begin(), detail.end(), [](const RPTableCell* a, const RPTableCell* b) {
    return a->sequence < b->sequence;
  });
  std::stable_sort(detail.begin(), detail.end(), column_order);
  std::stable_sort(others.begin(), others.end(), column_order);
  for (RPTableCell* c : detail) Merge(c, true);
  for (RPTableCell* c : others) Merge(c, false);
  for (std::size_t i = 0; i < textColumns.size(); ++i) {
    for (RPTableCell* c : textColumns[i].members) {
      c->firstColumn = static_cast<std::int32_t>(i);
      c->endColumn = static_cast<std::int32_t>(i) + 1;
    }
    textColumns[i].members.clear();
  }
  columnCount = static_cast<std::int16_t>(textColumns.size());
}

void RPASCIIRenderer::AddField(const std::u16string& text) {
  std::u16string field;
  if (keepLineBreaks) {
    field = text;
  } else {
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char16_t c = text[i];
      if (c != u'\r' && c != u'\n') {
        field += c;
        continue;
      }
      // A pair of either order is one break.
      if (i + 1 < text.size() && (text[i + 1] == u'\r' || text[i + 1] == u'\n') && text[i + 1] != c) ++i;
      field += u' ';
    }
  }
  if (hasQuote) {
    line += quote;
    // The quote inside the field is doubled, so that it does not end it.
    for (std::size_t at = 0; !quote.empty() && (at = field.find(quote, at)) != std::u16string::npos;
         at += 2 * quote.size())
      field.insert(at, quote);
  }
  line += field;
  if (hasQuote) line += quote;
  if (hasSeparator) line += separator;
}

bool RPASCIIRenderer::EndLine() {
  if (hasLineEnd) line += lineEnd;
  if (!line.empty() && !writeFailed) {
    std::int32_t written = 0;
    if (!osTextFileWrite32(instance ? instance->storage : nullptr, file, line.c_str(),
                           static_cast<std::int32_t>(line.size()), &written, 0, static_cast<OS_TEXT_FLAGS>(encoding)))
      writeFailed = true;
  }
  line.clear();
  return !writeFailed;
}

// ---------------------------------------------------------------- regions

RPASCIIRegion::RPASCIIRegion(RPInstance* instance, RPASCIIRenderer* renderer, RPBandDef* band)
    : RPSGMLTableRegion(instance, band, renderer), renderer(renderer) {}

void RPASCIIRegion::BuildGrid() {
  if (instance && instance->processing == 2) {
    RPSGMLTableRegion::BuildGrid();
    lastColumn = columnCount - 1;
    return;
  }
  std::vector<RPTableCell*> placed;
  for (RPObjectDef* o : RPSGMLTableRenderer::BandObjects(band))
    if (renderer->Placed(o)) placed.push_back(layout->CellOf(o));
  gridRows = rowCount;
  gridColumns = columnCount + static_cast<std::int32_t>(placed.size());
  grid.assign(static_cast<std::size_t>(gridRows) * static_cast<std::size_t>(gridColumns), 0);
  lastColumn = 0;
  if (!gridRows || !gridColumns) return;
  // Columns as this band places them: an object that finds its entry taken
  // gets a column of its own, and the objects after it move along.
  std::vector<std::int32_t> columns;
  for (RPTableCell* c : placed) columns.push_back(c->firstColumn);
  for (std::size_t k = 0; k < placed.size(); ++k) {
    RPTableCell* cell = placed[k];
    const std::int32_t r = cell->firstRow;
    std::int32_t c = columns[k];
    if (r < 0 || r >= gridRows || c < 0 || c >= gridColumns) continue;
    if (Entry(r, c) != 0) {
      while (c >= 0 && holds_cell(Entry(r, c)) &&
             layout->cells[static_cast<std::size_t>(Entry(r, c) - 1)].left > cell->left)
        --c;
      ++c;
      for (std::int32_t row = 0; row < gridRows; ++row) {
        for (std::int32_t j = gridColumns - 1; j > c; --j) Entry(row, j) = Entry(row, j - 1);
        Entry(row, c) = 0;
      }
      ++columnCount;
      ++lastColumn;
      for (std::size_t m = k; m < placed.size(); ++m)
        if (columns[m] >= c) ++columns[m];
      columns[k] = c;
    }
    Entry(r, c) = static_cast<std::int32_t>(cell - layout->cells.data()) + 1;
    lastColumn = std::max(lastColumn, c);
  }
  for (std::int32_t r = 0; r < gridRows; ++r)
    if (Entry(r, 0) == 0) Entry(r, 0) = RP_CELL_EMPTY_ROW;
}

void RPASCIIRegion::Render(std::int32_t row, std::int32_t outer, std::int32_t) {
  if (!rowCount || renderer->writeFailed || row == RP_PAGE_BREAK_ROW) return;
  for (std::int32_t r = 0; r < gridRows; ++r) {
    for (std::int32_t c = 0; c <= lastColumn && c < gridColumns; ++c) {
      const std::int32_t e = Entry(r, c);
      if (holds_cell(e)) {
        renderer->AddField(renderer->ObjectText(layout->cells[static_cast<std::size_t>(e - 1)].object));
      } else if (outer) {
        renderer->AddField(std::u16string());
      }
    }
    if (!renderer->EndLine()) return;
  }
}

std::int32_t rpSaveAsFormattedText(RPInstance* r, const char16_t* file, const char16_t* separator,
                                   const char16_t* quote, const char16_t* lineEnd, std::int32_t keepLineBreaks,
                                   std::int32_t encoding) {
  if (!r || !file || !file[0]) return -1;
  const kvp::HFILE f =
      kvp::file::create_file(file, kvp::GENERIC_WRITE, 0, kvp::CREATE_ALWAYS, kvp::FILE_ATTRIBUTE_NORMAL);
  if (f == kvp::INVALID_HANDLE_VALUE) return -1;
  bool failed = false;
  {
    RPASCIIRenderer renderer(r, f, separator, quote, lineEnd, keepLineBreaks, encoding);
    RPRenderWalker walker(&renderer, r);
    walker.Walk(nullptr, 1);
    failed = renderer.writeFailed;
  }
  kvp::file::close_handle(f);
  if (failed) {
    kvp::file::delete_file(file);
    return -1;
  }
  return 1;
}
