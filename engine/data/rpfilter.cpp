#include "engine/data/rpfilter.h"

#include <string>
#include <vector>

#include "engine/data/rpexprdata.h"
#include "engine/data/rpsort.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/definition/util/rpinstservices.h"

namespace {

RPFilterBuffer* filter_buffer(RPInstance* r, RPDataTable* t) {
  if (!t->filterBuffer) t->filterBuffer = new RPFilterBuffer(r, t);
  else t->filterBuffer->SetTable(t);
  return t->filterBuffer;
}

// Blob records know the index of their row.
void set_blob_rows(const RPDataTable* t, RPRow* row, std::int32_t index) {
  if (!t->blobCount) return;
  void** items = rpRowItems(row);
  for (std::uint16_t c = 1; c < t->columnCount; ++c) {
    const std::uint8_t type = t->columns[c].type;
    if ((type == RP_TYPE_BLOB || type == RP_TYPE_BLOB2) && items[c]) static_cast<RPBlobRecord*>(items[c])->rowIndex = index;
  }
}

// Gives up the filter buffer's row array when it holds no row; the filter
// and its flags stay.
void release_empty(RPInstance* r, RPFilterBuffer* f) {
  if (!f || f->rowCount || !f->rows) return;
  const std::int32_t changed = f->filterChanged, exact = f->exactText;
  if (f->ownsRows) kvstg_fee(r->storage, f->rows);
  f->DetachRows();
  f->filterChanged = changed;
  f->exactText = exact;
}

// Room for count more rows in one growth: the capacity that appending them
// one by one leaves (AppendRow's array of 100 slots, then a step of a tenth
// and never fewer than 100 whenever the rows fill it), so that the appends
// need no growth of their own. Without the room the appends grow the array
// as they go.
void make_room(RPDataBuffer* b, std::int32_t count) {
  if (!b->rows && b->CreateRowArray() != 0) return;
  std::int64_t rows = b->rowCount, capacity = b->capacity;
  auto step = [&] { capacity += capacity / 10 > 100 ? capacity / 10 : 100; };
  for (std::int32_t k = 0; k < count; ++k) {
    if (rows >= capacity) step();
    ++rows;
    if (rows >= capacity) step();
  }
  if (capacity > 0x7FFFFFFF) return;
  if (capacity > b->capacity) b->Grow(static_cast<std::int32_t>(capacity - b->capacity));
}

// The rows whose answers are asked of the expression engine at once: few
// enough that they are still at hand when their answers come back.
constexpr std::int32_t kFilterRun = 64;

// The filter of an expression that reads only its own row: the rows are
// tested in the same order, last first, and move to the filter buffer in
// that order, but the primary buffer closes its gaps once at the end rather
// than at each row (no answer can tell the two apart). True when a row moved.
bool filter_row_local(RPInstance* r, RPDataTable* t, RPDataBuffer* p, RPFilterBuffer* f) {
  const std::int32_t n = p->rowCount;
  std::vector<bool> gone(static_cast<std::size_t>(n), false);
  // A row's answer reads only its row, so the rows that do not pass are all
  // known before the first moves; the answers come a run of rows at a
  // time, and each leaving row is marked while its run is still at hand.
  std::vector<std::int32_t> leaving;
  std::int16_t answers[kFilterRun];
  for (std::int32_t end = n; end > 0; end -= kFilterRun) {
    const std::int32_t first = end > kFilterRun ? end - kFilterRun : 0;
    rpEvalBooleanRows(r, t, f->filter, first, end - first, RP_BUFFER_PRIMARY, f->exactText, answers);
    for (std::int32_t i = end - 1; i >= first; --i) {
      if (answers[i - first] == 1) continue;
      ++rpRowHeader(p->rows[i])->changeCount;
      gone[i] = true;
      leaving.push_back(i);
    }
  }
  if (leaving.empty()) return false;
  make_room(f, static_cast<std::int32_t>(leaving.size()));
  bool moved = false;
  for (std::size_t k = 0; k < leaving.size(); ++k) {
    RPRow* row = p->rows[leaving[k]];
    if (f->AppendRow(row) < 0) {
      // No room: the rows from here on stay, unmarked.
      for (std::size_t rest = k; rest < leaving.size(); ++rest) {
        --rpRowHeader(p->rows[leaving[rest]])->changeCount;
        gone[leaving[rest]] = false;
      }
      break;
    }
    set_blob_rows(t, row, f->rowCount - 1);
    moved = true;
  }
  if (!moved) return false;
  // Rows after a gap move down, and their blob records learn their new index,
  // as removing the rows one by one does.
  std::int32_t w = 0;
  for (std::int32_t i = 0; i < n; ++i) {
    if (gone[i]) continue;
    RPRow* row = p->rows[i];
    p->rows[w] = row;
    if (w != i) set_blob_rows(t, row, w);
    ++w;
  }
  for (std::int32_t i = w; i < n; ++i) p->rows[i] = nullptr;
  p->rowCount = w;
  return true;
}

}  // namespace

namespace {
std::int32_t set_filter(RPInstance* r, const char16_t* text);
}  // namespace

std::int32_t tblSetFilter(RPInstance* r, const char16_t* text) {
  if (text || !r || !r->dataTable) return set_filter(r, text);
  // No text: unless the report takes no prompts, the filter dialog asks
  // the user for one.
  char16_t* asked = nullptr;
  const auto prompt = rpSortFilterPrompts().filter;
  if ((r->optionFlags & RP_OPTION_NOUSERPROMPT) || !prompt || !prompt(r, &asked) || !asked) return -1;
  const std::int32_t result = set_filter(r, asked);
  kvstg_fee(r->storage, asked);
  return result;
}

namespace {

std::int32_t set_filter(RPInstance* r, const char16_t* text) {
  RPDataTable* t = r ? r->dataTable : nullptr;
  if (!t || !text) return -1;
  std::u16string source(text);
  RPAttrValue* expression = nullptr;
  std::int32_t exact = 0;
  if (!source.empty()) {
    while (!source.empty() && source.back() == u' ') source.pop_back();
    if (source.size() >= 3 && source.compare(source.size() - 3, 3, u" \\s") == 0) {
      source.resize(source.size() - 3);
      exact = 1;
    }
    char16_t error[RP_EXPR_ERROR_SIZE] = {};
    expression = rpExprCompile(r->exprContext, source.c_str(), RP_KIND_YESNO, 0, error);
    if (!expression) {
      rpShowExprCompileError(r, error, 0);  // a report expression: its error is shown
      return -1;
    }
  }
  RPFilterBuffer* f = filter_buffer(r, t);
  if (!f) {
    rpExprFree(r, expression);
    return -1;
  }
  rpExprFree(r, f->filter);
  f->filter = expression;
  f->filterChanged = 1;
  f->exactText = exact;
  r->stateFlags |= RP_STATE_SYNTAX_MODIFIED;
  return 0;
}

}  // namespace

std::int32_t tblFilter(RPInstance* r, std::int32_t accept, std::int32_t relayout) {
  (void)accept;    // no editor holds pending text on this system
  (void)relayout;  // the layout of the rows is the painting layer's
  RPDataTable* t = r ? r->dataTable : nullptr;
  if (!t || !t->primaryBuffer) return -1;
  RPDataBuffer* p = t->primaryBuffer;
  RPFilterBuffer* f = t->filterBuffer;
  if (f) f->SetTable(t);
  const bool queryMode = (r->stateFlags & RP_STATE_QUERYMODE) != 0;
  if (queryMode) r->stateFlags &= ~RP_STATE_QUERYMODE;
  bool moved = false, cameBack = false;

  // Rows of an earlier filter come back when the filter changed.
  if (f && f->filterChanged && f->rowCount > 0) {
    if (p->capacity - p->rowCount <= f->rowCount && !p->Grow(f->rowCount + 1)) {
      if (queryMode) r->stateFlags |= RP_STATE_QUERYMODE;
      return -1;
    }
    std::int32_t i = 0;
    for (; i < f->rowCount; ++i) {
      RPRow* row = f->rows[i];
      if (p->AppendRow(row) < 0) break;
      ++rpRowHeader(row)->changeCount;
      set_blob_rows(t, row, p->rowCount - 1);
    }
    // Rows that found no room (none after the growth above) stay filtered.
    std::int32_t kept = 0;
    for (std::int32_t k = i; k < f->rowCount; ++k) f->rows[kept++] = f->rows[k];
    for (std::int32_t k = kept; k < f->rowCount; ++k) f->rows[k] = nullptr;
    f->rowCount = kept;
    moved = cameBack = true;
  }

  // Rows that do not pass move to the filter buffer, last row first.
  if (f && f->filter) {
    RPDataExprEngine* engine = rpDataExprEngine();
    if (engine && engine->RowLocal(f->filter)) {
      moved |= filter_row_local(r, t, p, f);
    } else {
      for (std::int32_t i = p->rowCount - 1; i >= 0; --i) {
        if (rpEvalBoolean(r, t, f->filter, i, RP_BUFFER_PRIMARY, f->exactText) == 1) continue;
        RPRow* row = p->rows[i];
        if (f->AppendRow(row) < 0) break;
        ++rpRowHeader(row)->changeCount;
        p->RemoveRowAt(i);
        set_blob_rows(t, row, f->rowCount - 1);
        moved = true;
      }
    }
  }
  release_empty(r, f);

  if (cameBack && t->sortKeys && p->rowCount > 0) tblSort(r, relayout);
  if (f) f->filterChanged = 0;
  if (queryMode) r->stateFlags |= RP_STATE_QUERYMODE;
  if (moved) t->flags |= RP_TABLE_POSITIONS_STALE;
  return f ? f->rowCount : 0;
}
