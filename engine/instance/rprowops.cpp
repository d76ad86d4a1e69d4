// Row operations of an instance: retrieving and updating with their
// re-entry guard and armed recovery, moving, copying and discarding rows,
// finding rows, row heights, row identifiers and counts.
#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/containers/shlist.h"
#include "base/dbi/dbi.h"
#include "base/memory/kvstg.h"
#include "base/strings/kvstgstr.h"
#include "engine/data/retrieve/rpconnect.h"
#include "engine/data/retrieve/rpdataservices.h"
#include "engine/data/retrieve/rpfetch.h"
#include "engine/data/retrieve/rpreselect.h"
#include "engine/data/rpexprdata.h"
#include "engine/data/rpfilter.h"
#include "engine/data/rpgroup.h"
#include "engine/data/rpsort.h"
#include "engine/data/source/rptablesyntax.h"
#include "engine/data/update/rprows.h"
#include "engine/data/update/rpshare.h"
#include "engine/data/update/rpsqlupdater.h"
#include "engine/definition/exprengine.h"
#include "engine/definition/objects/rpcolumngob.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/definition/table/rpstorage.h"
#include "engine/definition/util/rpinstservices.h"
#include "engine/definition/util/rpunits.h"
#include "engine/instance/rpinstance.h"
#include "platform/user/user.h"

namespace {

// Set in a row slot's state by SetDetailHeight once the slot holds a height of its own. The state
// word also carries other bits, so this one is or-ed in and never assigned.
constexpr std::uint16_t kRowOwnHeight = 0x4000;
constexpr std::uint32_t kOptionOwnRowHeights = 0x4u;  // rows keep heights of their own

// Gives null for a null instance, for one without a table and for a buffer that does not exist.
// Callers take that as no rows, except RowsMove, which creates a missing delete or filter buffer.
RPDataBuffer* buffer_of(RPInstance* r, std::int32_t id) {
  return r && r->dataTable ? r->dataTable->BufferById(id) : nullptr;
}

std::int32_t count_of(RPInstance* r, std::int32_t id) {
  return r && r->dataTable ? r->dataTable->BufferRowCount(id) : 0;
}

// The instance that holds the rows: the primary of a secondary instance.
RPInstance* holder(RPInstance* r) {
  // Only one step is followed. An owner that is no longer in the live list is not used; the
  // instance then stands for itself, so callers still have to check for a null result or a missing
  // table.
  RPInstance* owner = r && r->dataTable ? r->dataTable->shareOwner : nullptr;
  return owner && owner != r && rpLiveContains(owner) ? owner : r;
}

bool types_compatible(const RPDataTable* a, const RPDataTable* b) {
  if (a->columnCount != b->columnCount) return false;
  // Column slots count from 1, so a columnCount of 4 compares columns 1 to 3.
  for (std::uint16_t c = 1; c < a->columnCount; ++c) {
    std::uint8_t x = a->columns[c].type, y = b->columns[c].type;
    // A date facing a datetime is raised to datetime on whichever side it stands, so the two pass
    // as equal. Any other difference, such as date against time, still fails.
    if (x == RP_TYPE_DATE && y == RP_TYPE_DATETIME) x = y;
    if (y == RP_TYPE_DATE && x == RP_TYPE_DATETIME) y = x;
    if (x != y) return false;
  }
  return true;
}

// Room for n more rows in the buffer.
bool make_room(RPDataBuffer* b, std::int32_t n) {
  // CreateRowArray returns 0 on success, unlike Grow, whose result is passed on as the success
  // flag.
  if (!b->rows && b->CreateRowArray() != 0) return false;
  // The strict comparison keeps one slot spare. With capacity 100, 90 rows and n = 10, the 10 free
  // slots are not enough and Grow is asked for max(11, 101) = 101.
  if (b->capacity - b->rowCount > n) return true;
  return b->Grow(std::max(n + 1, 101));
}

// Frees a row with its items (the row is still at its index).
void free_row(RPInstance* r, RPDataBuffer* b, std::int32_t index) {
  // The pointer stays in b->rows after the row is freed, so callers must follow with remove_range
  // before anything reads that index again.
  RPDataTable* t = r->dataTable;
  RPRow* row = b->rows[index];
  // The items go first because FreeItem reaches them through the row's index, which needs the row
  // to be intact.
  for (std::int32_t c = 1; c < t->columnCount; ++c) b->FreeItem(index, c);
  t->FreeRowData(row);
  kvstg_fee(r->storage, row);
}

// Takes n rows out from the index in one pass (the rows themselves are
// the caller's); blob records learn their new row index.
void remove_range(RPDataBuffer* b, std::int32_t index, std::int32_t n) {
  if (n <= 0) return;
  // Tables with blob columns take the slow loop because each blob record stores its row index.
  // Tables without them only need the pointers shifted. Just one of the two paths moves rows.
  const RPDataTable* t = b->table;
  const bool blobs = t && t->blobCount > 0;
  if (!blobs && index + n < b->rowCount) {
    // The row pointers after the range move down in one copy.
    std::memmove(b->rows + index, b->rows + index + n,
                 sizeof(RPRow*) * static_cast<std::size_t>(b->rowCount - index - n));
  }
  // With 10 rows, index 2 and n = 3, rows 5 to 9 move to 2 to 6. Going upward is what keeps a
  // source slot from being overwritten before it is read.
  for (std::int32_t i = index; blobs && i + n < b->rowCount; ++i) {
    b->rows[i] = b->rows[i + n];
    void** items = rpRowItems(b->rows[i]);
    for (std::int32_t c = 1; c < t->columnCount; ++c) {
      const std::uint8_t type = t->columns[c].type;
      if ((type == RP_TYPE_BLOB || type == RP_TYPE_BLOB2) && items[c]) static_cast<RPBlobRecord*>(items[c])->rowIndex = i;
    }
  }
  // The vacated tail is cleared so that no row stays reachable from two slots. In the example
  // above these are slots 7 to 9, and the count drops to 7.
  for (std::int32_t i = b->rowCount - n; i < b->rowCount; ++i) b->rows[i] = nullptr;
  b->rowCount -= n;
}

// Only records that rows changed; it repaints nothing. Callers follow up with a refresh or a
// notice to the sharers where the buffer calls for it.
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

// Touches just this one status bit, so the new and modified marks of the row survive a move into
// or out of the delete buffer.
void set_delete_mark(RPDataBuffer* b, std::int32_t index, bool on) {
  if (on) b->Header(index)->status |= RP_ROW_EXCLUDED;
  else b->Header(index)->status &= static_cast<std::uint16_t>(~RP_ROW_EXCLUDED);
}

// A copy of the source row appended to the target buffer: its index, or -1.
std::int32_t copy_row(RPInstance* from, RPDataBuffer* source, std::int32_t index, RPInstance* to,
                      RPDataBuffer* target) {
  // The new row goes to the end, which leaves the indexes of existing rows valid even when source
  // and target are the same buffer. RowsMove turns the copies into place afterwards.
  const std::int32_t at = target->rowCount;
  if (!target->NewRow(at)) return -1;
  // The row is counted before its items are stored, so the index given to StoreItem already lies
  // within the buffer's count.
  ++target->rowCount;
  RPDataTable* t = to->dataTable;
  for (std::int32_t c = 1; c < t->columnCount; ++c) {
    const std::uint8_t type = from->dataTable->columns[c].type;
    // Blob items are not copied; the new row keeps what NewRow put there.
    if (type == RP_TYPE_BLOB || type == RP_TYPE_BLOB2) continue;
    // Tells whether GetItemValue handed out a temporary. Such a value has to be given back through
    // FreeItemCopy, and only after rpCopyItemValue has read it.
    bool isCopy = false;
    void* v = source->GetItemValue(index, c, false, &isCopy);
    void* made = v ? rpCopyItemValue(to, type, v) : nullptr;
    if (isCopy && v) source->FreeItemCopy(index, c, v);
    // When StoreItem refuses the value, the row has not taken it over, so it is freed here.
    if (made && !target->StoreItem(at, c, made)) kvstg_fee(to->storage, made);
  }
  return at;
}

// Moves the rows at the end of the buffer (from index `from` on) before
// the 0-based position.
void rotate_into_place(RPDataBuffer* b, std::int32_t from, std::int32_t before) {
  // When the target position is at or behind the moved rows they are already in place. Otherwise,
  // with 5 rows, from = 3 and before = 1, the order becomes 0 3 4 1 2.
  if (before >= from) return;
  std::rotate(b->rows + before, b->rows + from, b->rows + b->rowCount);
}

}  // namespace

// ---------------------------------------------------------------- retrieve and update

std::int32_t RPRowpane::Retrieve(RPRetrieveArgs* arguments, std::int32_t rowNotify) {
  RPInstance* r = holder(instance);
  if (!r || !rpLiveContains(r)) return -1;
  // A secondary instance hands the call to its primary's report, so the guard and the lost check
  // below run for the instance that really holds the rows.
  if (r != instance) return r->report ? r->report->Retrieve(arguments, rowNotify) : -1;
  // The guard turns away a second call that arrives while tblRetrieve is still running for this
  // instance. It is lowered below, and also by Reset.
  if (r->retrieving) return -2;
  r->retrieving = 1;
  // Taking the mark also clears it, so the check after the call reports a loss during this run and
  // not a leftover from an earlier one.
  rpTakeInstanceLost();
  // The as-owner value passes unchanged; every other non-zero value becomes 1.
  const std::int32_t flag = rowNotify == RP_RETRIEVE_NOTIFY_AS_OWNER ? rowNotify : (rowNotify ? 1 : 0);
  const std::int32_t result = rpArmed(r, [&] { return tblRetrieve(r, arguments, flag); });
  // Once the owner destroyed the instance nothing of it is written.
  const bool lost = rpTakeInstanceLost() || !rpLiveContains(r);
  // The retrieving flag is deliberately left alone on this path, because r may already be freed
  // memory.
  if (lost) return -1;
  r->retrieving = 0;
  // The OLE objects are fed the new rows at their next paint.
  if (r->oleFlags & RP_OLE_HAS_CONTROLS) DestroyOleControls(0);
  return result;
}

// The flags reach the driver as they are: 0 and 0 is the plain update (the
// pending edit accepted, every row's flags reset afterwards), as the
// virtual machine's Update() and the control window's Enter key send it.
std::int32_t RPRowpane::Update(std::int32_t noAccept, std::int32_t keepFlags) {
  // Works on the instance itself and not on its primary, unlike Retrieve.
  RPInstance* r = instance;
  if (!r || !rpLiveContains(r)) return -1;
  rpTakeInstanceLost();
  // The two flags change places here: tblUpdate takes keepFlags before noAccept. Both are reduced
  // to 0 or 1.
  const std::int32_t result = rpArmed(r, [&] { return tblUpdate(r, keepFlags ? 1 : 0, noAccept ? 1 : 0); });
  if (rpTakeInstanceLost() || !rpLiveContains(r)) return -1;
  return result;
}

// ---------------------------------------------------------------- moving and discarding

std::int32_t RPRowpane::RowsMove(std::int32_t first, std::int32_t last, std::int32_t sourceBuffer, RPInstance* target,
                                 std::int32_t before, std::int32_t targetBuffer, std::int32_t mode) {
  if (sourceBuffer < 0 || sourceBuffer > 2 || targetBuffer < 0 || targetBuffer > 2) return -5;
  // Bit 1 asks for a move and bit 2 for keeping the source rows. Within one instance bit 1 moves
  // row pointers; between instances rows are always copied and the source rows are freed unless
  // bit 2 is set.
  if (mode == 0) mode = 1;
  RPInstance* src = holder(instance);
  RPInstance* dst = target ? holder(target) : src;
  if (!src || !dst || !rpLiveContains(src) || !rpLiveContains(dst) || !src->dataTable || !dst->dataTable) return -5;
  const bool same = src == dst;
  // Checked only between two instances, since rows of one instance share one column layout.
  if (!same && !types_compatible(src->dataTable, dst->dataTable)) return -5;
  RPDataBuffer* from = buffer_of(src, sourceBuffer);
  const std::int32_t sourceCount = from ? from->rowCount : 0;
  // The end is cut to the rows that exist. An empty or missing source buffer makes last 0, so a
  // range that starts at row 1 fails on the next check.
  last = std::min(last, sourceCount);
  if (first > last) return -5;
  RPDataBuffer* to = buffer_of(dst, targetBuffer);
  // Delete and filter buffers come into being on first use and belong to the table. A missing
  // primary buffer is an error.
  if (!to) {
    if (targetBuffer == RP_BUFFER_DELETE) to = dst->dataTable->deleteBuffer = new RPDeleteBuffer(dst, dst->dataTable);
    else if (targetBuffer == RP_BUFFER_FILTER) to = dst->dataTable->filterBuffer = new RPFilterBuffer(dst, dst->dataTable);
    if (!to) return -5;
  }
  const std::int32_t targetCount = to->rowCount;
  // A position past the end means append. With 5 rows, before = 99 becomes 6, and the 0-based b
  // becomes 5.
  if (before > targetCount) before = targetCount + 1;
  const std::int32_t f = first - 1, l = last - 1, b = before - 1;
  if (f < 0 || l < 0 || b < 0) return -5;
  // Pending edits are accepted before any row pointer moves, so that they land in the row they
  // were typed in. A refused edit stops the whole move.
  if (!rpDataServices().AcceptText(src) || (!same && !rpDataServices().AcceptText(dst))) return -5;
  const bool sameBuffer = same && sourceBuffer == targetBuffer;
  // A move into or right behind its own range changes nothing. For rows 2 to 4, f is 1 and l is 3,
  // so b from 1 to 4 returns at once and the rotations below never see a position inside the
  // range.
  if (sameBuffer && (mode & 1) && b >= f && b <= l + 1) return 0;

  const std::int32_t n = l - f + 1;
  // Room is made before the first row is touched, so a failed allocation leaves both buffers as
  // they were.
  if (!make_room(to, n)) return -5;
  mark_changed(dst);
  if (!same || (mode & 1)) {
    if (!same) mark_changed(src);
  }
  if ((mode & 1) && same) {
    // No row is copied. Moving rows 4 and 5 before row 2 gives f = 3, l = 4, b = 1 and the order 1
    // 4 5 2 3.
    if (sameBuffer) {
      // Within one buffer: the row pointers turn in place.
      if (b < f) std::rotate(from->rows + b, from->rows + f, from->rows + l + 1);
      else std::rotate(from->rows + f, from->rows + l + 1, from->rows + b);
    } else {
      // The excluded mark belongs to rows in the delete buffer, so it is set on entry and cleared
      // on leaving. Moves between the primary and filter buffers leave it alone.
      const bool intoDelete = targetBuffer == RP_BUFFER_DELETE, outOfDelete = sourceBuffer == RP_BUFFER_DELETE;
      // The row objects change buffers by pointer, so their items, status and originals stay with
      // them. They are appended first and turned to position b once they have left the source.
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
      // Copies are appended at the end, so source indexes f to l stay valid during the loop even
      // if both buffers are the same one.
      const std::int32_t at = copy_row(src, from, f + i, dst, to);
      if (at < 0) break;
      // A copy carries no history of the source row: its status is overwritten to new and
      // modified, whatever the source row's status was.
      to->Header(at)->status = static_cast<std::uint16_t>(RP_ROW_NEW | RP_ROW_MODIFIED |
                                                          (targetBuffer == RP_BUFFER_DELETE ? RP_ROW_EXCLUDED : 0));
      ++made;
    }
    // Counts with the rows actually made and not with n, so a copy loop that ended early does not
    // drag older rows along.
    rotate_into_place(to, to->rowCount - made, b);
    if (!(mode & 2)) {
      for (std::int32_t i = 0; i < n; ++i) free_row(src, from, f + i);
      remove_range(from, f, n);
    }
  }
  // The current row stays on the same data.
  RPDataTable* st = src->dataTable;
  // With rows 2 to 4 moved to another buffer, l is 3 and n is 3, so a current row index of 7
  // becomes 4.
  if (sourceBuffer == RP_BUFFER_PRIMARY && st->currentRow > l && (!(mode & 2) || (mode & 1))) {
    st->currentRow = std::max(0, st->currentRow - n);
  }
  RPDataTable* dt = dst->dataTable;
  // Rows put in at or above the current row push it down. With b = 1 and n = 2, a current index of
  // 3 becomes 5, and the result is capped at the last row. An index of -1, no current row, is left
  // alone.
  if (targetBuffer == RP_BUFFER_PRIMARY && dt->currentRow >= b && !(sameBuffer)) {
    dt->currentRow = std::min(dt->currentRow + n, std::max(0, to->rowCount - 1));
  }
  if (targetBuffer == RP_BUFFER_PRIMARY) refresh(dst);
  if (sourceBuffer == RP_BUFFER_PRIMARY && !same) refresh(src);
  return 0;
}

// The rows are destroyed in place and do not pass through the delete buffer, so nothing of them is
// left for a later update.
std::int32_t RPRowpane::RowsDiscard(std::int32_t first, std::int32_t last, std::int32_t buffer) {
  RPInstance* r = holder(instance);
  if (!r || !r->dataTable) return -5;
  if (buffer < 0 || buffer > 2) return -5;
  RPDataBuffer* b = buffer_of(r, buffer);
  // A delete or filter buffer that was never created has nothing to discard and counts as success.
  if (!b) return buffer == RP_BUFFER_PRIMARY ? -5 : 0;
  last = std::min(last, b->rowCount);
  if (first < 1 || last < first || last < 1) return -5;
  // All rows are freed while they still sit at their indexes, and the gap is closed afterwards in
  // a single pass.
  for (std::int32_t i = first - 1; i < last; ++i) free_row(r, b, i);
  remove_range(r->dataTable->BufferById(buffer), first - 1, last - first + 1);
  mark_changed(r);
  const std::int32_t n = last - first + 1;
  RPDataTable* t = r->dataTable;
  if (buffer == RP_BUFFER_PRIMARY && !rpIsNestedInstance(r)) {
    // currentRow is 0-based and last 1-based, so this test means behind the range. Discarding rows
    // 3 to 5 turns index 7 into 4, while index 3, inside the range, becomes 2, the row that moved
    // up.
    if (t->currentRow >= last) t->currentRow -= n;
    else if (t->currentRow >= first - 1) t->currentRow = first - 1;
    // If the tail was discarded the current row falls back to the new last row. An emptied buffer
    // leaves -1, meaning no current row.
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
  // The compiled expression is kept with its text, so repeated searches for the same text, as in a
  // find-next loop, compile only once.
  if (!r->findText || std::u16string(r->findText) != expression) {
    char16_t error[RP_EXPR_ERROR_SIZE] = {};
    // The new text is compiled before the old expression is released, so a syntax error leaves the
    // previous pair usable.
    RPAttrValue* compiled = rpExprCompile(r->exprContext, expression, RP_KIND_YESNO, 0, error);
    if (!compiled) {
      rpShowExprCompileError(r, error, 0);
      return -5;
    }
    rpExprFree(r, r->findExpression);
    if (r->findText) kvstg_fee(r->storage, r->findText);
    r->findExpression = compiled;
    // If this copy fails, findText is null and the next call compiles again, so text and
    // expression cannot get out of step.
    r->findText = kvstg_strdup(r->storage, expression, r->pool);
  }
  RPDataBuffer* b = buffer_of(r, buffer);
  const std::int32_t count = b ? b->rowCount : 0;
  if (count == 0) return 0;
  auto inside = [&](std::int32_t row) { return row >= 1 && row <= count; };
  // A range with both ends outside the rows finds nothing, but one outside end is clamped. With 10
  // rows, 1 to 99 searches 1 to 10, and 11 to 20 returns 0.
  if (!inside(start) && !inside(end)) return 0;
  start = std::clamp(start, 1, count);
  end = std::clamp(end, 1, count);
  // An end before the start searches backwards. Both ends are included.
  const std::int32_t step = end >= start ? 1 : -1;
  // The loop header has no limit; it ends because both ends were clamped into the rows and the
  // step leads from start to end.
  for (std::int32_t row = start;; row += step) {
    // Only a result of exactly 1 is a match; any other value counts as no match.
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
  // The 1-based row number given doubles as the 0-based index of the row after it: row 3 starts at
  // index 3, which is row 4. Start with 0 and pass each result back in until 0 comes back.
  for (std::int32_t i = row; i < b->rowCount; ++i)
    if (b->IsModified(i)) return i + 1;
  return 0;
}

// ---------------------------------------------------------------- heights, identifiers, counts

std::int32_t RPRowpane::SetDetailHeight(std::int32_t first, std::int32_t last, std::int32_t height) {
  RPInstance* r = instance;
  if (!r || !r->dataTable) return -5;
  // A detail band that sizes itself does not take fixed row heights.
  if (r->detail && r->detail->heightAutosize) return -5;
  RPDataBuffer* p = r->dataTable->primaryBuffer;
  const std::int32_t count = p ? p->rowCount : 0;
  if (first < 1 || first > count || first > last) return -1;
  last = std::min(last, count);
  // Switches the whole instance to individual heights, even when the range covers a single row.
  r->optionFlags |= kOptionOwnRowHeights;
  std::int32_t pixels = rpUnitsToPixelsY(r, height);
  std::int32_t units = height;
  // A height that converts below zero is stored as zero, and the units are recomputed so that both
  // stored values agree.
  if (pixels < 0) {
    pixels = 0;
    units = rpPixelsToUnitsY(r, 0);
  }
  for (std::int32_t i = first - 1; i < last; ++i) {
    RPRowSlot* slot = rpOwnRowSlot(r->dataTable, p->rows[i]);
    if (!slot) continue;
    slot->state |= kRowOwnHeight;
    slot->height = pixels;
    // The height in units is kept beside the pixels in a 16-bit field, so it is clamped; 70000
    // would be stored as 65535.
    slot->spare = static_cast<std::uint16_t>(std::clamp(units, 0, 0xFFFF));
  }
  // Row positions depend on the heights above them, so they are marked stale before the refresh.
  r->dataTable->flags |= RP_TABLE_POSITIONS_STALE;
  rpDataServices().Refresh(r);
  return 0;
}

std::int32_t RPRowpane::GetRowIdFromRow(std::int32_t row, std::int32_t buffer) {
  RPInstance* r = holder(instance);
  if (!r || !r->dataTable || buffer < 0 || buffer > 2) return -5;
  // Identifiers stay with a row when others are inserted or removed, while row numbers shift;
  // GetRowFromRowId is the way back.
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

// The three counts are those of the instance that holds the rows, and a missing buffer counts as
// 0.
std::int32_t RPRowpane::RowCount() { return count_of(holder(instance), RP_BUFFER_PRIMARY); }
std::int32_t RPRowpane::DeletedCount() { return count_of(holder(instance), RP_BUFFER_DELETE); }
std::int32_t RPRowpane::FilteredCount() { return count_of(holder(instance), RP_BUFFER_FILTER); }

std::int32_t RPRowpane::ModifiedCount() {
  RPInstance* r = holder(instance);
  std::int32_t n = 0;
  // Rows in the delete buffer are not counted, whatever their status.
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
  // The style is asked of the instance that was called, while the row goes to the holder.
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
  // A failure returns before the current row, the OLE controls or the sharers are touched.
  const std::int32_t result = tblFilter(r, 1, 1);
  if (result == -1) return -1;
  if (r->oleFlags & RP_OLE_HAS_CONTROLS) DestroyOleControls(0);
  // The view starts again at the first row.
  if (r->dataTable->primaryBuffer && r->dataTable->primaryBuffer->rowCount > 0) r->dataTable->currentRow = 0;
  rpDataServices().Refresh(r);
  if (r->dataTable->sharers) rpDataServices().NotifySharers(r, 1);
  return result;
}

std::int32_t RPRowpane::SetSort(const char16_t* text) {
  RPInstance* r = instance;
  if (!r || !r->dataTable) return -1;
  // Only the sort keys are replaced here; the rows keep their order until Sort runs.
  return tblParseSortSpec(r, r->exprContext, text, &r->dataTable->sortKeys, 0);
}

std::int32_t RPRowpane::Sort() {
  RPInstance* r = instance;
  if (!r || !r->dataTable) return -1;
  const std::int32_t result = tblSortRows(r);
  // The sharing reports show the rows in the new order.
  if (result >= 0 && r->dataTable->sharers) rpDataServices().NotifySharers(r, 1);
  return result;
}

std::int32_t RPRowpane::Reset() {
  RPInstance* r = instance;
  if (!r || !r->dataTable) return -1;
  const std::int32_t result = tblDiscardAllRows(r);
  // Lowers the re-entry guard too, so the next Retrieve is not turned away with -2.
  r->retrieving = 0;
  return result;
}

std::int32_t RPRowpane::ResetUpdate() {
  RPInstance* r = holder(instance);
  if (!r || !r->dataTable) return 0;
  // A true result means the data services have done the whole reset, and the buffers are left
  // alone here.
  if (rpDataServices().ResetUpdate(r)) return 0;
  // Deleted rows are gone for good; rows written by an update that keeps
  // them stay.
  if (RPDataBuffer* d = buffer_of(r, RP_BUFFER_DELETE)) {
    // Only the leading run of unwritten rows goes. With unwritten, unwritten, written, n stops at
    // 2, and the written row and everything behind it stay.
    std::int32_t n = 0;
    while (n < d->rowCount && !(d->Header(n)->status & RP_ROW_WRITTEN)) ++n;
    for (std::int32_t i = 0; i < n; ++i) free_row(r, d, i);
    remove_range(d, 0, n);
  }
  // Other status bits, the excluded mark among them, are kept.
  constexpr std::uint16_t kCleared = RP_ROW_NEW | RP_ROW_MODIFIED | RP_ROW_KEY_MODIFIED;
  for (std::int32_t id : {RP_BUFFER_PRIMARY, RP_BUFFER_FILTER}) {
    RPDataBuffer* b = buffer_of(r, id);
    for (std::int32_t i = 0; b && i < b->rowCount; ++i) {
      if (!b->IsChanged(i)) continue;
      b->Header(i)->status &= static_cast<std::uint16_t>(~kCleared);
      // With the originals gone, the current values are the baseline against which later changes
      // are measured.
      b->FreeOriginals(i);
    }
  }
  return 0;
}

// ---------------------------------------------------------------- selection and the current cell

namespace {

// Shares the slot's state word with kRowOwnHeight, so selecting or deselecting masks this bit
// alone and a row's own height survives.
constexpr std::uint16_t kRowSelected = 0x8000;

// Takes a 0-based index and gives null when it is out of range or the row has no slot, which
// callers treat as not selected.
RPRowSlot* primary_slot(RPInstance* r, std::int32_t index) {
  RPDataBuffer* p = buffer_of(r, RP_BUFFER_PRIMARY);
  return p && index >= 0 && index < p->rowCount ? rpOwnRowSlot(r->dataTable, p->rows[index]) : nullptr;
}

bool nested(const RPInstance* r) { return rpIsNestedInstance(r); }

}  // namespace

std::int32_t RPRowpane::SelectRow(std::int32_t row, std::int32_t select, std::int32_t repaint) {
  RPInstance* r = instance;
  if (!r || !r->dataTable || nested(r) || r->IsProcessing(RP_STYLE_RICHTEXT)) return -5;
  const std::int32_t count = count_of(r, RP_BUFFER_PRIMARY);
  if (row < 0 || row > count) return -1;
  // Row 0 stands for all rows. On an empty buffer that gives 0 to -1, and the loop does not run.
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
  // Resumes behind the given row as GetNextModified does: pass 0 first, then each result. Negative
  // rows also start at the top.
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
  // The current cell's object may lie some rows away from currentRow, and its offset is added.
  // Index 4 with an offset of 2 gives row 7; without a valid tab object the offset is 0 and the
  // result is row 5.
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

const char16_t* RPRowpane::GetCurrentColumnName() {
  // A non-zero column proves that the table, the tab order and the object at currentColumn exist,
  // so the lines below use them unchecked.
  if (GetCurrentColumn() == 0) return nullptr;
  RPDataTable* t = instance->dataTable;
  RPGob* column = t->tabOrder[t->currentColumn];
  return column->definition ? column->definition->name : nullptr;
}

std::int32_t RPRowpane::GetClickedRow() {
  RPInstance* r = instance;
  if (!r || !r->dataTable) return 0;
  const std::int32_t clicked = r->view.foundRow;
  // The remembered row may be older than the last discard or filter, so a number beyond the
  // present count is reported as 0.
  return clicked >= 1 && clicked <= count_of(r, RP_BUFFER_PRIMARY) ? clicked : 0;
}

std::int32_t RPRowpane::GetClickedColumn() {
  RPInstance* r = instance;
  const RPObjectDef* d = r ? r->view.foundObject : nullptr;
  // The kind must be tested before the cast, as only column objects carry a column number.
  return d && d->kind == RP_GOB_COLUMN ? static_cast<const RPColumnDef*>(d)->column : 0;
}

std::int32_t RPRowpane::GetSQLSelect(char16_t** out) {
  if (!out) return -1;
  *out = nullptr;
  RPInstance* r = holder(instance);
  if (!r || !r->dataTable || r->dataTable->sourceKind != RP_SOURCE_SQL || !r->dataTable->tableObject) return -1;
  *out = r->dataTable->tableObject->BuildSelectText(nullptr, 1);
  return *out ? 0 : -1;
}

// ---------------------------------------------------------------- required items and group changes

namespace {

bool is_null_text(const char16_t* text) { return text && std::u16string_view(text) == u"null!"; }

bool code_table_holds_null(const RPCodeTable* table) {
  for (std::uint16_t i = 0; table && i < table->count; ++i) {
    const RPCodeTableEntry& e = table->entries[i];
    // An entry without a data value is judged by its display text, so either can supply the null
    // choice.
    if (is_null_text(e.data ? e.data : e.display)) return true;
  }
  return false;
}

// Whether a null item of the column is missing: the column's edit style
// asks for a value (its required bit, or a check box or value list without
// a "null!" value).
bool column_requires_value(const RPColumnInfo& info) {
  const RPObjectDef* d = info.object;
  if (!d || d->kind != RP_GOB_COLUMN) return false;
  const auto* c = static_cast<const RPColumnDef*>(d);
  const std::uint32_t style = c->editStyle;
  // The required bit sits at a different place in each style family, so the masks hold only within
  // their own case.
  switch (style & RP_EDIT_STYLE_MASK) {
    case RP_EDIT_EDIT:
    case RP_EDIT_INKEDIT: return (style & 0x80000u) != 0;
    case RP_EDIT_DDLB:
    case RP_EDIT_DDRP: return (style & 0x400000u) != 0;
    case RP_EDIT_EDITMASK: return (style & 0x80000000u) != 0;
    case RP_EDIT_CHECKBOX: {
      const auto* box = static_cast<const RPCheckboxRecord*>(c->styleRecord);
      // A check box without a style record has no null value to offer and so counts as required.
      return !(box && (is_null_text(box->on) || is_null_text(box->off) || is_null_text(box->other)));
    }
    // A missing code table holds no null entry, so the column counts as required.
    case RP_EDIT_RADIOBUTTONS: return !code_table_holds_null(info.codeTable);
    default: return false;
  }
}

}  // namespace

std::int32_t RPRowpane::FindRequired(std::int32_t buffer, std::int32_t* row, std::int32_t* column,
                                     const char16_t** name, std::int32_t onlyModified) {
  if (!row || !column || !name) return -5;
  RPInstance* r = holder(instance);
  *name = nullptr;
  if (!r || !r->dataTable) return -5;
  RPDataTable* t = r->dataTable;
  // The start position comes in through the same pointers that return the result, so it is read
  // before they are cleared. On return, a row of 0 means nothing was missing.
  std::int32_t startRow = std::max(*row, 1), startColumn = std::max(*column, 1);
  *row = 0;
  *column = 0;
  if (buffer != RP_BUFFER_PRIMARY && buffer != RP_BUFFER_FILTER) return 0;
  RPDataBuffer* b = buffer_of(r, buffer);
  if (!b) return 0;
  // Lets a caller continue with the found column plus 1. With columnCount 5 the last column is 4,
  // so row 2, column 5 becomes row 3, column 1.
  if (startColumn >= t->columnCount) {
    ++startRow;
    startColumn = 1;
  }
  // The start column applies to the first row only; each later row is searched from column 1.
  for (std::int32_t i = startRow - 1; i < b->rowCount; ++i, startColumn = 1) {
    if (onlyModified && !b->IsChanged(i)) continue;
    for (std::int32_t c = startColumn; c < t->columnCount; ++c) {
      const RPColumnInfo& info = t->columns[c];
      // Computed columns hold no entered value and are skipped. A null item pointer is what marks
      // the value as missing.
      if (info.compute || !column_requires_value(info) || b->GetItem(i, c)) continue;
      *row = i + 1;
      *column = c;
      *name = info.name;
      return 0;
    }
  }
  return 0;
}

std::int32_t RPRowpane::FindGroupChange(std::int32_t row, std::int32_t level) {
  RPInstance* r = holder(instance);
  if (!r || !r->dataTable) return -5;
  RPDataBuffer* p = buffer_of(r, RP_BUFFER_PRIMARY);
  if (!p) return -5;
  // Levels are 1-based for the caller and 0-based in the records. Level 2 gives deepest = 1 and
  // also stops at level 0, because a new outer group starts a new inner one.
  const std::int32_t deepest = std::max(level, 1) - 1;
  // The given row itself is included, so a caller looking for the next change has to pass the last
  // result plus 1.
  for (std::int32_t i = std::max(row, 1) - 1; i < p->rowCount; ++i) {
    const auto* record = static_cast<const RPGroupBreak*>(rpOwnRowSlot(r->dataTable, p->rows[i])
                                                              ? rpOwnRowSlot(r->dataTable, p->rows[i])->groupBreak
                                                              : nullptr);
    if (record && record->starting && record->starting->level <= deepest) return i + 1;
  }
  return 0;
}

// ---------------------------------------------------------------- sharing, the database request

std::int32_t RPRowpane::ShareData(RPInstance* sharer) {
  RPInstance* r = instance;
  if (!r || !r->dataTable || !sharer || !rpLiveContains(sharer) || sharer == r) return -5;
  if (nested(r) || nested(sharer)) return -5;
  // A report that shows another's rows lets that one share them.
  RPInstance* primary = holder(r);
  // The call moves on to the primary, so sharers attach to the instance that holds the rows and
  // holder needs to follow only one link.
  if (primary != r) return primary->report ? primary->report->ShareData(sharer) : -5;
  if (!r->dataTable->tableObject || !sharer->dataTable || !sharer->dataTable->tableObject) return -5;
  const std::int32_t result = tblShareData(r->dataTable->tableObject, sharer->dataTable->tableObject);
  if (r->IsProcessing(RP_STYLE_RICHTEXT) && r->window)
    kvp::usr::send_message(static_cast<kvp::HWND>(r->window), 3051, 0, 0);
  return result;
}

std::int32_t RPRowpane::ShareDataOff() {
  RPInstance* r = instance;
  if (!r || !r->dataTable || !r->dataTable->tableObject) return 0;
  tblShareDataOff(r->dataTable->tableObject);
  if (r->IsProcessing(RP_STYLE_RICHTEXT)) ScrollToRow(1);
  return 0;
}

std::int32_t RPRowpane::DBCancel() {
  RPInstance* r = holder(instance);
  if (!r || !r->dataTable) return -5;
  RPDataTable* t = r->dataTable;
  // The request of an open cursor comes before the transaction; with neither there is nothing to
  // cancel and the result is -3.
  auto* request = static_cast<KvDbRequest*>(t->cursorBlock ? t->cursorBlock : t->retrieveTransaction);
  if (!request) return -3;
  if (t->flags & RP_TABLE_FETCHING) {
    // The fetch loop sees the mark at its next row and ends there.
    t->flags |= RP_TABLE_CANCEL;
    return 1;
  }
  // Rows still waiting with no fetch loop running have nobody to see the mark, so the retrieval is
  // ended directly.
  if (t->flags & RP_TABLE_ROWS_PENDING) {
    tblCancelRetrieve(r);
    return 1;
  }
  // Neither fetching nor waiting: the request itself is cancelled, and its status decides between
  // -7 and success.
  DBI_Cancel(request);
  if (request->status != 0) return -7;
  t->flags |= RP_TABLE_CANCEL;
  return 1;
}

std::int32_t RPRowpane::ReselectRow(std::int32_t row) {
  RPInstance* r = holder(instance);
  return r && r->dataTable ? tblReselectRow(r, row) : -5;
}

std::int32_t RPRowpane::ResetTransObject() {
  RPInstance* r = holder(instance);
  if (!r || !r->dataTable) return -5;
  RPDataTable* t = r->dataTable;
  // Retrieval is stopped or marked to stop before the transaction pointer is dropped.
  if (t->flags & RP_TABLE_FETCHING) t->flags |= RP_TABLE_CANCEL;
  else if (t->flags & RP_TABLE_ROWS_PENDING) tblCancelRetrieve(r);
  t->transaction = nullptr;
  // A crosstab's source instance keeps a transaction pointer of its own, which has to be dropped
  // as well.
  auto* source = static_cast<RPInstance*>(r->crosstabSource);
  if (source && source->dataTable) source->dataTable->transaction = nullptr;
  return 0;
}

std::int32_t RPRowpane::GroupCalc() {
  RPInstance* r = instance;
  if (!r || !r->dataTable || r->IsProcessing(RP_STYLE_RICHTEXT)) return -5;
  if (!r->groups) return 0;
  // Groups are rebuilt from the rows in their present order before the view returns to the first
  // row, so the refresh shows the new breaks.
  tblBuildGroups(r, 1);
  if (r->dataTable->primaryBuffer && r->dataTable->primaryBuffer->rowCount > 0) r->dataTable->currentRow = 0;
  rpDataServices().Refresh(r);
  ScrollToRow(1);
  return 0;
}

// ---------------------------------------------------------------- a new SELECT

namespace {

// Whether a described result column of an interface type may fill a
// report column of a type.
bool type_fits(std::int32_t described, std::uint8_t column) {
  // Numeric types may fill any numeric column. All others need their exact counterpart, so a
  // described datetime does not fit a date column.
  switch (described) {
    case KVDB_TYPE_CHAR:
    case KVDB_TYPE_TEXT:
    case KVDB_TYPE_LONGTEXT: return column == RP_TYPE_CHAR;
    case KVDB_TYPE_DOUBLE:
    case KVDB_TYPE_DECIMAL:
    case KVDB_TYPE_LONG:
    case KVDB_TYPE_INT:
    case KVDB_TYPE_BYTE:
    case KVDB_TYPE_BIGINT:
    case KVDB_TYPE_UINT:
    case KVDB_TYPE_ULONG:
    case KVDB_TYPE_REAL:
    case KVDB_TYPE_LONG32:
    case KVDB_TYPE_LONGLONG:
      return column == RP_TYPE_NUMBER || column == RP_TYPE_DECIMAL || column == RP_TYPE_LONG ||
             column == RP_TYPE_ULONG || column == RP_TYPE_REAL;
    case KVDB_TYPE_DATETIME: return column == RP_TYPE_DATETIME;
    case KVDB_TYPE_DATE: return column == RP_TYPE_DATE;
    case KVDB_TYPE_TIME: return column == RP_TYPE_TIME;
    case KVDB_TYPE_TIMESTAMP: return column == RP_TYPE_TIMESTAMP;
    default: return false;
  }
}

// The columns a SELECT fills: neither computed nor free slots.
std::vector<std::uint16_t> retrieved_columns(const RPDataTable* t) {
  // Position k of the result names the report column that the k-th column of the SELECT fills,
  // which lets SetSQLSelect compare the two lists side by side.
  std::vector<std::uint16_t> out;
  for (std::uint16_t c = 1; c < t->columnCount; ++c)
    if (!t->columns[c].compute && !(t->columns[c].flags2 & RP_COLUMN_FREE)) out.push_back(c);
  return out;
}

// The one table every described column names, or empty.
std::u16string single_table(shlist* columns) {
  std::u16string table;
  for (void* e = shlist_get_first(columns); e; e = shlist_get_next(columns)) {
    const std::u16string name(static_cast<KvDbColumnDesc*>(e)->table);
    // One unnamed or differing table settles it: emp, emp gives emp, while emp, dept gives an
    // empty name, and SetSQLSelect then keeps the present update table.
    if (name.empty() || (!table.empty() && name != table)) return {};
    table = name;
  }
  return table;
}

}  // namespace

std::int32_t RPRowpane::SetSQLSelect(const char16_t* text) {
  RPInstance* r = holder(instance);
  if (!r || !r->dataTable || !text || !r->dataTable->tableObject) return -1;
  RPDataTable* t = r->dataTable;
  if (t->sourceKind != RP_SOURCE_SQL) return -1;
  // Without an update table the new text is taken over without asking the database to describe it.
  if (!t->updateTable) return rpReplaceRetrieveText(t->tableObject, text, RP_SOURCE_SQL) ? 1 : -1;

  // The statement must describe the columns the report has.
  RPConnectionScope connection(r);
  // The instance can be lost while the connection is set up, so this is checked before r or t is
  // used again.
  if (rpInstanceLost(r)) return -1;
  KvDbRequest* block = connection.Block();
  if (!block) return -1;
  const std::u16string statement(text);
  // Cleared first, so that a non-zero status below comes from this statement. Describe runs only
  // if Prepare succeeded.
  block->status = 0;
  DBI_Prepare(block, statement.c_str(), 1);
  shlist* columns = nullptr;
  if (block->status == 0) DBI_Describe(block, 1, &columns);
  if (block->status != 0) {
    tblShowDbError(r, block, RP_MSG_SELECT_ERROR, statement);
    DBI_Cancel(block);
    return -1;
  }
  const std::vector<std::uint16_t> wanted = retrieved_columns(t);
  std::size_t n = 0;
  bool fits = true;
  // Counting goes on after a misfit, so n ends as the full number of described columns. Too many
  // fail here through the bounds test; too few, such as 2 for 3 wanted, are caught by comparing n
  // afterwards.
  for (void* e = shlist_get_first(block->columns); e; e = shlist_get_next(block->columns), ++n)
    if (n >= wanted.size() || !type_fits(static_cast<KvDbColumnDesc*>(e)->type, t->columns[wanted[n]].type))
      fits = false;
  // The column list is read to the end before DBI_Cancel gives up the statement.
  const std::u16string table = single_table(block->columns);
  DBI_Cancel(block);
  if (!fits || n != wanted.size()) {
    // The database reported no error in this case, so the status is set by hand before the message
    // is shown.
    block->status = KVDB_ERROR;
    tblShowDbError(r, block, RP_MSG_COLUMNS_MISMATCH, statement);
    return -1;
  }
  // The text is replaced first; if that fails the update table keeps its name.
  if (!rpReplaceRetrieveText(t->tableObject, text, RP_SOURCE_SQL)) return -1;
  if (!table.empty()) {
    // The copy is made before the old name is freed, so a failed allocation leaves the old update
    // table in place.
    if (char16_t* copy = kvstg_strdup(r->storage, table.c_str(), r->pool)) {
      kvstg_fee(r->storage, t->updateTable);
      t->updateTable = copy;
    }
  }
  return 1;
}
