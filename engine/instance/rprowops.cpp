// Row operations of an instance: retrieving and updating with their
// re-entry guard and armed recovery, moving, copying and discarding rows,
// finding rows, row heights, row identifiers and counts.
#include <algorithm>
#include <climits>
#include <string>

#include "base/memory/kvstg.h"
#include "base/strings/kvstgstr.h"
#include "engine/data/retrieve/rpdataservices.h"
#include "engine/data/retrieve/rpfetch.h"
#include "engine/data/rpdatatable.h"
#include "engine/data/rpexprdata.h"
#include "engine/data/rpfilter.h"
#include "engine/data/rpgroup.h"
#include "engine/data/rpsort.h"
#include "engine/data/rpstorage.h"
#include "engine/data/update/rprows.h"
#include "engine/data/update/rpsqlupdater.h"
#include "engine/definition/exprengine.h"
#include "engine/definition/rpobject.h"
#include "engine/expr/util/rpinstservices.h"
#include "engine/expr/util/rpunits.h"
#include "engine/instance/rpinstance.h"

namespace {

constexpr std::uint16_t kRowOwnHeight = 0x4000;
constexpr std::uint32_t kOptionOwnRowHeights = 0x4u;  // rows keep heights of their own

RPDataBuffer* buffer_of(RPInstance* r, std::int32_t id) {
  return r && r->dataTable ? r->dataTable->BufferById(id) : nullptr;
}

std::int32_t count_of(RPInstance* r, std::int32_t id) {
  return r && r->dataTable ? r->dataTable->BufferRowCount(id) : 0;
}

// The instance that holds the rows: the primary of a secondary instance.
RPInstance* holder(RPInstance* r) {
  RPInstance* owner = r && r->dataTable ? r->dataTable->shareOwner : nullptr;
  return owner && owner != r && rpLiveContains(owner) ? owner : r;
}

bool types_compatible(const RPDataTable* a, const RPDataTable* b) {
  if (a->columnCount != b->columnCount) return false;
  for (std::uint16_t c = 1; c < a->columnCount; ++c) {
    std::uint8_t x = a->columns[c].type, y = b->columns[c].type;
    if (x == RP_TYPE_DATE && y == RP_TYPE_DATETIME) x = y;
    if (y == RP_TYPE_DATE && x == RP_TYPE_DATETIME) y = x;
    if (x != y) return false;
  }
  return true;
}

// Room for n more rows in the buffer.
bool make_room(RPDataBuffer* b, std::int32_t n) {
  if (!b->rows && b->CreateRowArray() != 0) return false;
  if (b->capacity - b->rowCount > n) return true;
  return b->Grow(std::max(n + 1, 101));
}

// Frees a row with its items (the row is still at its index).
void free_row(RPInstance* r, RPDataBuffer* b, std::int32_t index) {
  RPDataTable* t = r->dataTable;
  RPRow* row = b->rows[index];
  for (std::int32_t c = 1; c < t->columnCount; ++c) b->FreeItem(index, c);
  t->FreeRowData(row);
  kvstg_fee(r->storage, row);
}

// Takes n rows out from the index in one pass (the rows themselves are
// the caller's); blob records learn their new row index.
void remove_range(RPDataBuffer* b, std::int32_t index, std::int32_t n) {
  if (n <= 0) return;
  const RPDataTable* t = b->table;
  const bool blobs = t && t->blobCount > 0;
  for (std::int32_t i = index; i + n < b->rowCount; ++i) {
    b->rows[i] = b->rows[i + n];
    if (!blobs) continue;
    void** items = rpRowItems(b->rows[i]);
    for (std::int32_t c = 1; c < t->columnCount; ++c) {
      const std::uint8_t type = t->columns[c].type;
      if ((type == RP_TYPE_BLOB || type == RP_TYPE_BLOB2) && items[c]) static_cast<RPBlobRecord*>(items[c])->rowIndex = i;
    }
  }
  for (std::int32_t i = b->rowCount - n; i < b->rowCount; ++i) b->rows[i] = nullptr;
  b->rowCount -= n;
}

void mark_changed(RPInstance* r) {
  ++r->changeCounter;
  if (r->dataTable) r->dataTable->flags |= RP_TABLE_POSITIONS_STALE;
}

// The refresh after the primary rows changed: layout and repainting belong
// to the window, sharing instances are told.
void refresh(RPInstance* r) {
  rpDataServices().Refresh(r);
  rpDataServices().RowsToSharers(r);
}

void set_delete_mark(RPDataBuffer* b, std::int32_t index, bool on) {
  if (on) b->Header(index)->status |= RP_ROW_EXCLUDED;
  else b->Header(index)->status &= static_cast<std::uint16_t>(~RP_ROW_EXCLUDED);
}

// A copy of the source row appended to the target buffer: its index, or -1.
std::int32_t copy_row(RPInstance* from, RPDataBuffer* source, std::int32_t index, RPInstance* to,
                      RPDataBuffer* target) {
  const std::int32_t at = target->rowCount;
  if (!target->NewRow(at)) return -1;
  ++target->rowCount;
  RPDataTable* t = to->dataTable;
  for (std::int32_t c = 1; c < t->columnCount; ++c) {
    const std::uint8_t type = from->dataTable->columns[c].type;
    if (type == RP_TYPE_BLOB || type == RP_TYPE_BLOB2) continue;
    bool isCopy = false;
    void* v = source->GetItemValue(index, c, false, &isCopy);
    void* made = v ? rpCopyItemValue(to, type, v) : nullptr;
    if (isCopy && v) source->FreeItemCopy(index, c, v);
    if (made && !target->StoreItem(at, c, made)) kvstg_fee(to->storage, made);
  }
  return at;
}

// Moves the rows at the end of the buffer (from index `from` on) before
// the 0-based position.
void rotate_into_place(RPDataBuffer* b, std::int32_t from, std::int32_t before) {
  if (before >= from) return;
  std::rotate(b->rows + before, b->rows + from, b->rows + b->rowCount);
}

}  // namespace

// ---------------------------------------------------------------- retrieve and update

std::int32_t RPRowpane::Retrieve(RPRetrieveArgs* arguments, std::int32_t count) {
  (void)count;  // the block carries its own count
  RPInstance* r = holder(instance);
  if (!r || !rpLiveContains(r)) return -1;
  if (r != instance) return r->report ? r->report->Retrieve(arguments, count) : -1;
  if (r->retrieving) return -2;
  r->retrieving = 1;
  rpTakeInstanceLost();
  const std::int32_t result = rpArmed(r, [&] { return tblRetrieve(r, arguments); });
  // Once the owner destroyed the instance nothing of it is written.
  const bool lost = rpTakeInstanceLost() || !rpLiveContains(r);
  if (lost) return -1;
  r->retrieving = 0;
  return result;
}

std::int32_t RPRowpane::Update(std::int32_t accept, std::int32_t reset) {
  RPInstance* r = instance;
  if (!r || !rpLiveContains(r)) return -1;
  rpTakeInstanceLost();
  const std::int32_t result = rpArmed(r, [&] { return tblUpdate(r, reset ? 0 : 1, accept ? 0 : 1); });
  if (rpTakeInstanceLost() || !rpLiveContains(r)) return -1;
  return result;
}

// ---------------------------------------------------------------- moving and discarding

std::int32_t RPRowpane::RowsMove(std::int32_t first, std::int32_t last, std::int32_t sourceBuffer, RPInstance* target,
                                 std::int32_t before, std::int32_t targetBuffer, std::int32_t mode) {
  if (sourceBuffer < 0 || sourceBuffer > 2 || targetBuffer < 0 || targetBuffer > 2) return -5;
  if (mode == 0) mode = 1;
  RPInstance* src = holder(instance);
  RPInstance* dst = target ? holder(target) : src;
  if (!src || !dst || !rpLiveContains(src) || !rpLiveContains(dst) || !src->dataTable || !dst->dataTable) return -5;
  const bool same = src == dst;
  if (!same && !types_compatible(src->dataTable, dst->dataTable)) return -5;
  RPDataBuffer* from = buffer_of(src, sourceBuffer);
  const std::int32_t sourceCount = from ? from->rowCount : 0;
  last = std::min(last, sourceCount);
  if (first > last) return -5;
  RPDataBuffer* to = buffer_of(dst, targetBuffer);
  if (!to) {
    if (targetBuffer == RP_BUFFER_DELETE) to = dst->dataTable->deleteBuffer = new RPDeleteBuffer(dst, dst->dataTable);
    else if (targetBuffer == RP_BUFFER_FILTER) to = dst->dataTable->filterBuffer = new RPFilterBuffer(dst, dst->dataTable);
    if (!to) return -5;
  }
  const std::int32_t targetCount = to->rowCount;
  if (before > targetCount) before = targetCount + 1;
  const std::int32_t f = first - 1, l = last - 1, b = before - 1;
  if (f < 0 || l < 0 || b < 0) return -5;
  if (!rpDataServices().AcceptText(src) || (!same && !rpDataServices().AcceptText(dst))) return -5;
  const bool sameBuffer = same && sourceBuffer == targetBuffer;
  if (sameBuffer && (mode & 1) && b >= f && b <= l + 1) return 0;

  const std::int32_t n = l - f + 1;
  if (!make_room(to, n)) return -5;
  mark_changed(dst);
  if (!same || (mode & 1)) {
    if (!same) mark_changed(src);
  }
  if ((mode & 1) && same) {
    if (sameBuffer) {
      // Within one buffer: the row pointers turn in place.
      if (b < f) std::rotate(from->rows + b, from->rows + f, from->rows + l + 1);
      else std::rotate(from->rows + f, from->rows + l + 1, from->rows + b);
    } else {
      const bool intoDelete = targetBuffer == RP_BUFFER_DELETE, outOfDelete = sourceBuffer == RP_BUFFER_DELETE;
      for (std::int32_t i = 0; i < n; ++i) {
        RPRow* row = from->rows[f + i];
        if (to->AppendRow(row) < 0) break;
        if (intoDelete || outOfDelete) set_delete_mark(to, to->rowCount - 1, intoDelete);
      }
      remove_range(from, f, n);
      rotate_into_place(to, to->rowCount - n, b);
    }
  } else {
    std::int32_t made = 0;
    for (std::int32_t i = 0; i < n; ++i) {
      const std::int32_t at = copy_row(src, from, f + i, dst, to);
      if (at < 0) break;
      to->Header(at)->status = static_cast<std::uint16_t>(RP_ROW_NEW | RP_ROW_MODIFIED |
                                                          (targetBuffer == RP_BUFFER_DELETE ? RP_ROW_EXCLUDED : 0));
      ++made;
    }
    rotate_into_place(to, to->rowCount - made, b);
    if (!(mode & 2)) {
      for (std::int32_t i = 0; i < n; ++i) free_row(src, from, f + i);
      remove_range(from, f, n);
    }
  }
  // The current row stays on the same data.
  RPDataTable* st = src->dataTable;
  if (sourceBuffer == RP_BUFFER_PRIMARY && st->currentRow > l && (!(mode & 2) || (mode & 1))) {
    st->currentRow = std::max(0, st->currentRow - n);
  }
  RPDataTable* dt = dst->dataTable;
  if (targetBuffer == RP_BUFFER_PRIMARY && dt->currentRow >= b && !(sameBuffer)) {
    dt->currentRow = std::min(dt->currentRow + n, std::max(0, to->rowCount - 1));
  }
  if (targetBuffer == RP_BUFFER_PRIMARY) refresh(dst);
  if (sourceBuffer == RP_BUFFER_PRIMARY && !same) refresh(src);
  return 0;
}

std::int32_t RPRowpane::RowsDiscard(std::int32_t first, std::int32_t last, std::int32_t buffer) {
  RPInstance* r = holder(instance);
  if (!r || !r->dataTable) return -5;
  if (buffer < 0 || buffer > 2) return -5;
  RPDataBuffer* b = buffer_of(r, buffer);
  if (!b) return buffer == RP_BUFFER_PRIMARY ? -5 : 0;
  last = std::min(last, b->rowCount);
  if (first < 1 || last < first || last < 1) return -5;
  for (std::int32_t i = first - 1; i < last; ++i) free_row(r, b, i);
  remove_range(r->dataTable->BufferById(buffer), first - 1, last - first + 1);
  mark_changed(r);
  const std::int32_t n = last - first + 1;
  RPDataTable* t = r->dataTable;
  if (buffer == RP_BUFFER_PRIMARY && !(r->optionFlags & RP_OPTION_NESTED)) {
    if (t->currentRow >= last) t->currentRow -= n;
    else if (t->currentRow >= first - 1) t->currentRow = first - 1;
    if (t->currentRow >= b->rowCount) t->currentRow = b->rowCount - 1;
    if (t->currentRow < 0 && b->rowCount > 0) t->currentRow = 0;
    rpDataServices().Refresh(r);
  }
  rpDataServices().RowsToSharers(r);
  return 0;
}

// ---------------------------------------------------------------- finding

std::int32_t RPRowpane::Find(const char16_t* expression, std::int32_t start, std::int32_t end, std::int32_t buffer) {
  RPInstance* r = instance;
  if (!r || !r->dataTable || !expression) return -5;
  if (!r->findText || std::u16string(r->findText) != expression) {
    char16_t error[RP_EXPR_ERROR_SIZE] = {};
    RPAttrValue* compiled = rpExprCompile(r->exprContext, expression, RP_KIND_YESNO, 0, error);
    if (!compiled) {
      rpShowExprCompileError(r, error, 0);
      return -5;
    }
    rpExprFree(r, r->findExpression);
    if (r->findText) kvstg_fee(r->storage, r->findText);
    r->findExpression = compiled;
    r->findText = kvstg_strdup(r->storage, expression, r->pool);
  }
  RPDataBuffer* b = buffer_of(r, buffer);
  const std::int32_t count = b ? b->rowCount : 0;
  if (count == 0) return 0;
  auto inside = [&](std::int32_t row) { return row >= 1 && row <= count; };
  if (!inside(start) && !inside(end)) return 0;
  start = std::clamp(start, 1, count);
  end = std::clamp(end, 1, count);
  const std::int32_t step = end >= start ? 1 : -1;
  for (std::int32_t row = start;; row += step) {
    if (rpEvalBoolean(r, r->dataTable, r->findExpression, row - 1, buffer, 0) == 1) return row;
    if (row == end) break;
  }
  return 0;
}

std::int32_t RPRowpane::GetNextModified(std::int32_t row, std::int32_t buffer) {
  RPInstance* r = instance;
  if (!r || row < 0 || (r->stateFlags & RP_STATE_QUERYMODE) || buffer < 0 || buffer > 2) return -5;
  RPDataBuffer* b = buffer_of(r, buffer);
  if (!b) return 0;
  for (std::int32_t i = row; i < b->rowCount; ++i)
    if (b->IsModified(i)) return i + 1;
  return 0;
}

// ---------------------------------------------------------------- heights, identifiers, counts

std::int32_t RPRowpane::SetDetailHeight(std::int32_t first, std::int32_t last, std::int32_t height) {
  RPInstance* r = instance;
  if (!r || !r->dataTable) return -5;
  if (r->detail && r->detail->heightAutosize) return -5;
  RPDataBuffer* p = r->dataTable->primaryBuffer;
  const std::int32_t count = p ? p->rowCount : 0;
  if (first < 1 || first > count || first > last) return -1;
  last = std::min(last, count);
  r->optionFlags |= kOptionOwnRowHeights;
  std::int32_t pixels = rpUnitsToPixelsY(r, height);
  std::int32_t units = height;
  if (pixels < 0) {
    pixels = 0;
    units = rpPixelsToUnitsY(r, 0);
  }
  for (std::int32_t i = first - 1; i < last; ++i) {
    RPRowSlot* slot = rpOwnRowSlot(r->dataTable, p->rows[i]);
    if (!slot) continue;
    slot->state |= kRowOwnHeight;
    slot->height = pixels;
    slot->spare = static_cast<std::uint16_t>(std::clamp(units, 0, 0xFFFF));
  }
  r->dataTable->flags |= RP_TABLE_POSITIONS_STALE;
  rpDataServices().Refresh(r);
  return 0;
}

std::int32_t RPRowpane::GetRowIdFromRow(std::int32_t row, std::int32_t buffer) {
  RPInstance* r = holder(instance);
  if (!r || !r->dataTable || buffer < 0 || buffer > 2) return -5;
  RPDataBuffer* b = buffer_of(r, buffer);
  if (!b || row < 1 || row > b->rowCount) return -1;
  return b->RowId(row - 1);
}

std::int32_t RPRowpane::GetRowFromRowId(std::int32_t id, std::int32_t buffer) {
  RPInstance* r = holder(instance);
  if (!r || !r->dataTable || buffer < 0 || buffer > 2) return -5;
  RPDataBuffer* b = buffer_of(r, buffer);
  if (!b) return -1;
  // Low identifiers lie near the start, high ones near the end.
  if (id <= r->dataTable->lastRowId / 2) {
    for (std::int32_t i = 0; i < b->rowCount; ++i)
      if (b->RowId(i) == id) return i + 1;
  } else {
    for (std::int32_t i = b->rowCount - 1; i >= 0; --i)
      if (b->RowId(i) == id) return i + 1;
  }
  return 0;
}

std::int32_t RPRowpane::RowCount() { return count_of(holder(instance), RP_BUFFER_PRIMARY); }
std::int32_t RPRowpane::DeletedCount() { return count_of(holder(instance), RP_BUFFER_DELETE); }
std::int32_t RPRowpane::FilteredCount() { return count_of(holder(instance), RP_BUFFER_FILTER); }

std::int32_t RPRowpane::ModifiedCount() {
  RPInstance* r = holder(instance);
  std::int32_t n = 0;
  for (std::int32_t id : {RP_BUFFER_PRIMARY, RP_BUFFER_FILTER}) {
    RPDataBuffer* b = buffer_of(r, id);
    for (std::int32_t i = 0; b && i < b->rowCount; ++i)
      if (b->IsModified(i)) ++n;
  }
  return n;
}

// ---------------------------------------------------------------- inserting, deleting, filter and sort

std::int32_t RPRowpane::InsertRow(std::int32_t before, std::int32_t richText, std::int32_t option) {
  (void)richText;
  (void)option;
  RPInstance* r = holder(instance);
  if (!r || !r->dataTable) return -1;
  if (instance->IsProcessing(RP_STYLE_CROSSTAB)) return 0;
  const std::int32_t result = tblInsertRow(r, before, RP_BUFFER_PRIMARY, 0);
  if (result > 0 && !(r->stateFlags & RP_STATE_QUERY_SWITCHING)) rpDataServices().RowsToSharers(r);
  return result;
}

std::int32_t RPRowpane::DeleteRow(std::int32_t row, std::int32_t richText) {
  (void)richText;
  RPInstance* r = holder(instance);
  if (!r || !r->dataTable) return -1;
  if (instance->IsProcessing(RP_STYLE_CROSSTAB)) return 0;
  // A secondary instance deletes the current row of its primary.
  if (r != instance && row == 0) row = r->dataTable->currentRow + 1;
  return tblDeleteRow(r, row, RP_BUFFER_PRIMARY);
}

std::int32_t RPRowpane::SetFilter(const char16_t* text) {
  return instance && instance->dataTable ? tblSetFilter(instance, text) : -1;
}

std::int32_t RPRowpane::Filter() {
  RPInstance* r = instance;
  if (!r || !r->dataTable) return -1;
  const std::int32_t result = tblFilter(r, 1, 1);
  if (result == -1) return -1;
  // The view starts again at the first row.
  if (r->dataTable->primaryBuffer && r->dataTable->primaryBuffer->rowCount > 0) r->dataTable->currentRow = 0;
  rpDataServices().Refresh(r);
  return result;
}

std::int32_t RPRowpane::SetSort(const char16_t* text) {
  RPInstance* r = instance;
  if (!r || !r->dataTable) return -1;
  return tblParseSortSpec(r, r->exprContext, text, &r->dataTable->sortKeys, 0);
}

std::int32_t RPRowpane::Sort() { return instance && instance->dataTable ? tblSortRows(instance) : -1; }

std::int32_t RPRowpane::Reset() {
  RPInstance* r = instance;
  if (!r || !r->dataTable) return -1;
  const std::int32_t result = tblDiscardAllRows(r);
  r->retrieving = 0;
  return result;
}

std::int32_t RPRowpane::ResetUpdate() {
  RPInstance* r = holder(instance);
  if (!r || !r->dataTable) return 0;
  if (rpDataServices().ResetUpdate(r)) return 0;
  // Deleted rows are gone for good; rows written by an update that keeps
  // them stay.
  if (RPDataBuffer* d = buffer_of(r, RP_BUFFER_DELETE)) {
    std::int32_t n = 0;
    while (n < d->rowCount && !(d->Header(n)->status & RP_ROW_WRITTEN)) ++n;
    for (std::int32_t i = 0; i < n; ++i) free_row(r, d, i);
    remove_range(d, 0, n);
  }
  constexpr std::uint16_t kCleared = RP_ROW_NEW | RP_ROW_MODIFIED | RP_ROW_KEY_MODIFIED;
  for (std::int32_t id : {RP_BUFFER_PRIMARY, RP_BUFFER_FILTER}) {
    RPDataBuffer* b = buffer_of(r, id);
    for (std::int32_t i = 0; b && i < b->rowCount; ++i) {
      if (!b->IsChanged(i)) continue;
      b->Header(i)->status &= static_cast<std::uint16_t>(~kCleared);
      b->FreeOriginals(i);
    }
  }
  return 0;
}

// ---------------------------------------------------------------- selection and the current cell

namespace {

constexpr std::uint16_t kRowSelected = 0x8000;

RPRowSlot* primary_slot(RPInstance* r, std::int32_t index) {
  RPDataBuffer* p = buffer_of(r, RP_BUFFER_PRIMARY);
  return p && index >= 0 && index < p->rowCount ? rpOwnRowSlot(r->dataTable, p->rows[index]) : nullptr;
}

bool nested(const RPInstance* r) { return (r->optionFlags & RP_OPTION_NESTED) != 0; }

}  // namespace

std::int32_t RPRowpane::SelectRow(std::int32_t row, std::int32_t select, std::int32_t repaint) {
  RPInstance* r = instance;
  if (!r || !r->dataTable || nested(r) || r->IsProcessing(RP_STYLE_RICHTEXT)) return -5;
  const std::int32_t count = count_of(r, RP_BUFFER_PRIMARY);
  if (row < 0 || row > count) return -1;
  const std::int32_t first = row == 0 ? 0 : row - 1, last = row == 0 ? count - 1 : row - 1;
  for (std::int32_t i = first; i <= last; ++i) {
    RPRowSlot* slot = primary_slot(r, i);
    if (!slot) continue;
    if (select) slot->state |= kRowSelected;
    else slot->state &= static_cast<std::uint16_t>(~kRowSelected);
  }
  if (repaint && !(r->stateFlags & RP_STATE_DRAWING_OFF)) rpDataServices().Refresh(r);
  return 0;
}

std::int32_t RPRowpane::IsSelected(std::int32_t row) {
  RPInstance* r = instance;
  if (!r || !r->dataTable || nested(r)) return 0;
  if (row < 1 || row > count_of(r, RP_BUFFER_PRIMARY)) return -1;
  RPRowSlot* slot = primary_slot(r, row - 1);
  return slot && (slot->state & kRowSelected) ? 1 : 0;
}

std::int32_t RPRowpane::GetSelectedRow(std::int32_t row) {
  RPInstance* r = instance;
  if (!r || !r->dataTable || nested(r)) return 0;
  const std::int32_t count = count_of(r, RP_BUFFER_PRIMARY);
  for (std::int32_t i = std::max(row, 0); i < count; ++i) {
    RPRowSlot* slot = primary_slot(r, i);
    if (slot && (slot->state & kRowSelected)) return i + 1;
  }
  return 0;
}

std::int32_t RPRowpane::GetCurrentRow() {
  RPInstance* r = instance;
  if (!r || !r->dataTable || nested(r) || count_of(r, RP_BUFFER_PRIMARY) == 0) return 0;
  RPDataTable* t = r->dataTable;
  if (t->currentRow < 0) return 0;
  std::int32_t offset = 0;
  if (t->tabOrder && t->currentColumn >= 0 && t->currentColumn < t->tabObjectCount && t->tabOrder[t->currentColumn])
    offset = rpInstanceServices().RowOffset(t->tabOrder[t->currentColumn]);
  return t->currentRow + offset + 1;
}

std::int32_t RPRowpane::GetCurrentColumn() {
  RPInstance* r = instance;
  if (!r || !r->dataTable || nested(r) || count_of(r, RP_BUFFER_PRIMARY) == 0) return 0;
  RPDataTable* t = r->dataTable;
  if (!t->tabOrder || t->currentColumn < 0 || t->currentColumn >= t->tabObjectCount) return 0;
  RPGob* column = t->tabOrder[t->currentColumn];
  return column ? rpInstanceServices().ColumnNumber(column) : 0;
}

std::int32_t RPRowpane::GetSQLSelect(char16_t** out) {
  if (!out) return -1;
  *out = nullptr;
  RPInstance* r = holder(instance);
  if (!r || !r->dataTable || r->dataTable->sourceKind != RP_SOURCE_SQL || !r->dataTable->tableObject) return -1;
  *out = r->dataTable->tableObject->BuildSelectText(nullptr, 1);
  return *out ? 0 : -1;
}
