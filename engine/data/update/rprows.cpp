#include "engine/data/update/rprows.h"
#include "engine/data/update/rpshare.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/datetime/shtime.h"
#include "base/decimal/shdec.h"
#include "base/picture/picture_parse.h"
#include "base/render/realtext.h"
#include "base/strings/kvstgstr.h"
#include "engine/data/retrieve/rpdataservices.h"
#include "engine/data/retrieve/rpfetch.h"
#include "engine/data/rpgroup.h"
#include "engine/data/update/rpaccept.h"
#include "engine/data/update/rpitem.h"
#include "engine/definition/table/rpstorage.h"
#include "engine/definition/table/rptaborder.h"
#include "engine/definition/util/rpinstservices.h"
#include "engine/definition/util/rpunits.h"

namespace {

bool same_word(const char16_t* text, const char16_t* word) {
  for (; *text && *word; ++text, ++word) {
    char16_t a = *text, b = *word;
    if (a >= u'A' && a <= u'Z') a = static_cast<char16_t>(a - u'A' + u'a');
    if (b >= u'A' && b <= u'Z') b = static_cast<char16_t>(b - u'A' + u'a');
    if (a != b) return false;
  }
  return *text == 0 && *word == 0;
}

bool is_word(const char16_t* text, const char16_t* a, const char16_t* b) { return same_word(text, a) || same_word(text, b); }

template <typename T>
void* block_of(RPInstance* r, const T& value) {
  auto* b = static_cast<T*>(kvstg_alc(r->storage, sizeof(T), r->pool));
  if (b) std::memcpy(static_cast<void*>(b), &value, sizeof(T));
  return b;
}

void* text_block(RPInstance* r, const std::u16string& text) {
  auto* b = static_cast<char16_t*>(kvstg_alc(r->storage, static_cast<std::uint32_t>((text.size() + 1) * 2), r->pool));
  if (!b) return nullptr;
  std::memcpy(b, text.c_str(), (text.size() + 1) * 2);
  return b;
}

// A number text under the locale's rules; false when it is none.
bool read_number(const char16_t* text, double* out) {
  if (!shIsValidReal(text)) return false;
  std::u16string normal(text);
  shNormalizeReal(normal.data(), text);
  normal.resize(std::char_traits<char16_t>::length(normal.c_str()));
  for (char16_t c : normal)
    if (c > 127) return false;
  char16_t* end = nullptr;
  *out = kvstg_strtod_imp(normal.c_str(), &end);
  return end != normal.c_str() && std::isfinite(*out);
}

std::int32_t to_int32(double v) {
  const double t = std::trunc(v);
  if (t >= 2147483647.0) return INT32_MAX;
  if (t <= -2147483648.0) return INT32_MIN;
  return static_cast<std::int32_t>(t);
}

std::uint32_t to_uint32(double v) {
  const double t = std::trunc(v);
  if (t >= 4294967295.0) return UINT32_MAX;
  if (t <= 0) return 0;
  return static_cast<std::uint32_t>(t);
}

bool is_date_type(std::uint8_t type) {
  return type == RP_TYPE_DATETIME || type == RP_TYPE_DATE || type == RP_TYPE_TIME;
}

int date_kind(std::uint8_t type) {
  return type == RP_TYPE_DATE ? SHDT_KIND_DATE : type == RP_TYPE_TIME ? SHDT_KIND_TIME : SHDT_KIND_DATETIME;
}

// The date-time as the column type keeps it: a date has no time part, a
// time no date part.
SHTime typed_time(SHTime t, std::uint8_t type) {
  if (type == RP_TYPE_DATE) t.hour = SHTIME_NO_TIME;
  if (type == RP_TYPE_TIME) t.year = SHTIME_NO_DATE;
  return t;
}

void refresh_aggregates(RPInstance* r) {
  if ((r->stateFlags & RP_STATE_DRAWING_OFF) && !(r->stateFlags & RP_STATE_PRINTING)) {
    r->stateFlags |= RP_STATE_AGGREGATES_PENDING;
    return;
  }
  r->stateFlags &= ~RP_STATE_AGGREGATES_PENDING;
  tblRecalcTableAggregates(r);
  rpRecalcAggregates(r);
}

std::int32_t append_row(RPDataTable* t, std::int32_t buffer, bool forImport) {
  RPDataBuffer* b = t ? t->BufferById(buffer) : nullptr;
  RPInstance* r = t ? t->owner : nullptr;
  if (!b || !r) return -1;
  const std::int32_t index = b->rowCount;
  bool made = false;
  for (std::int32_t c = 1; c < t->columnCount; ++c) {
    if (t->columns[c].compute) continue;
    void* value = tblInitialValue(r, t, c, forImport);
    if (!b->PutItem(index, c, value)) {
      if (value) tblFreeItem(r, c, RP_STORAGE_MEMORY, value);
      if (b->rowCount > index) b->FreeItem(index, c);
      continue;
    }
    made = true;
  }
  if (!made && b->rowCount == index && !b->PutItem(index, 1, nullptr)) return -1;
  if (b->rowCount <= index) return -1;
  b->SetNew(index);
  if (buffer == RP_BUFFER_PRIMARY) t->flags |= RP_TABLE_POSITIONS_STALE;
  return index;
}

bool updatable(const RPDataTable* t) {
  if (t->updateTable && t->updateTable[0]) return true;
  return t->methods && t->methods->method[0];
}

void free_blob_items(RPDataTable* t, RPInstance* r, RPRow* row) {
  if (!t->blobCount) return;
  void** items = rpRowItems(row);
  for (std::int32_t c = 1; c < t->columnCount; ++c) {
    const std::uint8_t type = t->columns[c].type;
    if ((type != RP_TYPE_BLOB && type != RP_TYPE_BLOB2) || !items[c]) continue;
    rpInstanceServices().CloseOleBlob(r, items[c]);
    tblFreeItem(r, c, t->storageMode, items[c]);
    items[c] = nullptr;
  }
}

}  // namespace

void* tblInitialValue(RPInstance* r, RPDataTable* t, std::int32_t column, bool forImport) {
  (void)forImport;
  if (!r || !t || !t->IsValidColumn(column)) return nullptr;
  if (rpInstanceServices().IsQueryMode(r)) return nullptr;
  const RPColumnInfo& c = t->columns[column];
  const char16_t* text = c.initial;
  if (!text || is_word(text, u"null", u"Set To Null")) return nullptr;
  const std::uint8_t type = c.type;
  if (is_word(text, u"spaces", u"Fill With Spaces")) {
    if (type != RP_TYPE_CHAR) return nullptr;
    const std::int32_t n = c.itemLength > 1 ? c.itemLength - 1 : 0;
    return text_block(r, std::u16string(static_cast<std::size_t>(n), u' '));
  }
  if (!text[0] || is_word(text, u"empty", u"Set To Empty String")) {
    return type == RP_TYPE_CHAR ? text_block(r, u"") : nullptr;
  }
  if (is_word(text, u"today", u"Set To Today")) {
    if (!is_date_type(type)) return nullptr;
    SHTime now{};
    shdtNow(&now);
    return block_of(r, typed_time(now, type));
  }
  switch (type) {
    case RP_TYPE_CHAR:
      return text_block(r, text);
    case RP_TYPE_DATETIME:
    case RP_TYPE_DATE:
    case RP_TYPE_TIME: {
      SHTime v{};
      if (shdtParse(&v, text, date_kind(type)) == SHDT_OK || shdtParseStringEx(&v, text, date_kind(type), 1) == 0)
        return block_of(r, typed_time(v, type));
      return nullptr;
    }
    case RP_TYPE_NUMBER:
    case RP_TYPE_REAL: {
      double v = 0;
      if (!read_number(text, &v)) return nullptr;
      if (type == RP_TYPE_REAL) return block_of(r, static_cast<float>(v));
      return block_of(r, v);
    }
    case RP_TYPE_DECIMAL: {
      SHDEC d{};
      if (!shAsciiToDecRnd(&d, text, c.decimals)) return nullptr;
      return block_of(r, d);
    }
    case RP_TYPE_LONG:
    case RP_TYPE_ULONG: {
      double v = 0;
      if (!read_number(text, &v)) return nullptr;
      if (type == RP_TYPE_LONG) return block_of(r, to_int32(v));
      return block_of(r, to_uint32(v));
    }
    default:
      return nullptr;
  }
}

std::int32_t tblAppendNewRow(RPDataTable* t, std::int32_t buffer) {
  if (buffer < 0 || buffer > 2) return -1;
  return append_row(t, buffer, false);
}

std::int32_t tblInsertNewRow(RPDataTable* t, std::int32_t before, std::int32_t buffer, std::int32_t height) {
  RPDataBuffer* b = t ? t->BufferById(buffer) : nullptr;
  if (!b) return -1;
  const std::int32_t oldCount = b->rowCount;
  const std::int32_t index = tblAppendNewRow(t, buffer);
  if (index < 0) return -1;
  // The move needs two rows besides the new one: before row 1 of a one-row
  // buffer appends.
  if (before >= 1 && before <= oldCount && oldCount >= 2) {
    RPRow* row = b->rows[index];
    b->rows[index] = nullptr;
    return b->InsertRowAt(before, row, height);
  }
  return index;
}

std::int32_t tblInsertRow(RPInstance* r, std::int32_t before, std::int32_t buffer, std::int32_t keepFocus) {
  (void)keepFocus;
  RPDataTable* t = r ? r->dataTable : nullptr;
  if (!t) return -1;
  std::int32_t height = 0;
  if (buffer == RP_BUFFER_PRIMARY && !r->IsProcessing(RP_STYLE_RICHTEXT)) {
    height = r->detail ? rpUnitsToPixelsY(r, r->detail->height) : 0;
    rpDataServices().AcceptText(r);  // a refusal does not stop the insertion
  }
  if (!t->owner) t->owner = r;
  const std::int32_t index = tblInsertNewRow(t, before, buffer, height);
  if (index < 0) return -1;
  if (buffer != RP_BUFFER_PRIMARY || r->IsProcessing(RP_STYLE_RICHTEXT)) return index + 1;
  refresh_aggregates(r);
  // The current row stays on its data.
  if (t->currentColumn >= 0 && t->tabObjectCount > 0 && t->currentRow >= index) ++t->currentRow;
  rpDataServices().Refresh(r);
  return index + 1;
}

std::int32_t tblSetInitialValues(RPInstance* r, std::int32_t buffer) {
  RPDataTable* t = r ? r->dataTable : nullptr;
  if (!t) return -1;
  if (buffer < 0 || buffer > 2) buffer = RP_BUFFER_PRIMARY;
  return append_row(t, buffer, true);
}

std::int32_t tblDataTableDeleteRow(RPDataTable* t, std::int32_t row, std::int32_t buffer, std::int32_t keepSlot) {
  if (!t || (buffer != RP_BUFFER_PRIMARY && buffer != RP_BUFFER_FILTER)) return -5;
  RPDataBuffer* b = t->BufferById(buffer);
  if (!b || row < 1 || row > b->rowCount) return -5;
  RPInstance* r = t->owner;
  const std::int32_t index = row - 1;
  RPRow* victim = b->rows[index];
  const bool only = b->rowCount == 1;
  if (!b->IsNew(index) && updatable(t)) {
    if (!t->deleteBuffer) {
      t->deleteBuffer = new RPDeleteBuffer(r, t);  // the buffers' own allocator gives none on failure
      if (!t->deleteBuffer) return -5;
    }
    // The row keeps its excluded mark there, which also sends it with the
    // deleted rows of a change blob.
    if (t->deleteBuffer->AppendRow(victim) < 0) return -5;
    free_blob_items(t, r, victim);
  } else {
    free_blob_items(t, r, victim);
    for (std::int32_t c = 1; c < t->columnCount; ++c) b->FreeItem(index, c);
    t->FreeRowData(victim);
    kvstg_fee(r->storage, victim);
  }
  if (keepSlot || only) {
    b->rows[b->rowCount - 1] = nullptr;
    --b->rowCount;
  } else {
    b->RemoveRowAt(index);
  }
  if (buffer == RP_BUFFER_PRIMARY) t->flags |= RP_TABLE_POSITIONS_STALE;
  return 0;
}

std::int32_t tblDeleteRow(RPInstance* r, std::int32_t row, std::int32_t buffer) {
  RPDataTable* t = r ? r->dataTable : nullptr;
  if (!t) return -1;
  if (buffer != RP_BUFFER_PRIMARY) return tblDataTableDeleteRow(t, row, buffer, 0);
  RPDataBuffer* b = t->primaryBuffer;
  if (!b || b->rowCount == 0) return -1;
  RPInstanceServices& services = rpInstanceServices();
  const bool tabOrder = t->tabObjectCount > 0 && t->tabOrder;
  RPGob* current = tabOrder && t->currentColumn >= 0 && t->currentColumn < t->tabObjectCount
                       ? t->tabOrder[t->currentColumn]
                       : nullptr;
  const std::int32_t currentData = !tabOrder ? -1 : t->currentRow + (current ? services.RowOffset(current) : 0);
  std::int32_t victim;
  if (row == 0) {
    if (!tabOrder) return -1;
    victim = currentData;
  } else {
    victim = row - 1;
  }
  if (victim < 0 || victim >= b->rowCount) return -1;

  tblSetGroupSortHold(r, 1);
  b->Header(victim)->status |= RP_ROW_EXCLUDED;
  t->flags |= RP_TABLE_POSITIONS_STALE;
  refresh_aggregates(r);

  // The current item.
  const bool onlyRow = b->rowCount == 1;
  if (onlyRow) {
    t->currentRow = -1;
    t->currentColumn = -1;
  } else if (currentData == victim && victim == b->rowCount - 1) {
    t->currentRow = t->currentRow > 0 ? t->currentRow - 1 : -1;
    if (t->currentRow < 0) t->currentColumn = -1;
  } else if (currentData >= 0 && victim < currentData) {
    t->currentRow = t->currentRow > 0 ? t->currentRow - 1 : -1;
  }

  tblDataTableDeleteRow(t, victim + 1, RP_BUFFER_PRIMARY, 0);
  tblSetGroupSortHold(r, 0);
  tblPassBuffersAfterDelete(r);

  // Row positions: the rows below close up, or everything is laid out.
  const bool simple = !rpGroupLevels(r) && services.RowsAcross(r) <= 1 && !t->HasFilter();
  if (simple) {
    const std::int32_t height = r->detail ? rpUnitsToPixelsY(r, r->detail->height) : 0;
    for (std::int32_t i = victim; i < b->rowCount; ++i) {
      if (RPRowSlot* slot = rpOwnRowSlot(t, b->rows[i])) slot->top -= height;
    }
  } else {
    tblBuildGroups(r, 1);
  }
  rpDataServices().Refresh(r);
  if (t->currentRow >= b->rowCount) {
    t->currentRow = -1;
    t->currentColumn = -1;
  }
  return 1;
}

std::int32_t tblEnsurePrimaryRow(RPInstance* r, std::int32_t row, std::int32_t column, void* value) {
  RPDataTable* t = r ? r->dataTable : nullptr;
  if (!t || !t->primaryBuffer || !t->IsValidColumn(column)) return 0;
  return t->primaryBuffer->PutItem(row, column, value);
}

bool tblResetRow(RPInstance* r, RPRow** rows, std::int32_t index) {
  RPDataTable* t = r ? r->dataTable : nullptr;
  RPDataBuffer* b = t ? t->BufferOfRows(rows) : nullptr;
  if (!b || index < 0 || index >= b->capacity) return false;
  if (!b->NewRow(index)) return false;
  if (t->sharers && index < b->rowCount) tblPassRowToSharers(r, index, b->Id());
  return true;
}

void tblFreeRow(RPInstance* r, RPRow** rows, std::int32_t index) {
  RPDataTable* t = r ? r->dataTable : nullptr;
  RPDataBuffer* b = t ? t->BufferOfRows(rows) : nullptr;
  if (!b || index < 0 || index >= b->rowCount) return;
  t->FreeRowData(rows[index]);
}

std::int32_t tblSetItemString(RPInstance* r, std::int32_t row, std::int32_t column, const char16_t* text) {
  RPDataTable* t = r ? r->dataTable : nullptr;
  if (!t || !t->IsValidColumn(column)) return -2;
  // A column of another type than text stores the value the text reads as.
  const RPColumnInfo& c = t->columns[column];
  RPItemValue v;
  if (const void* typed = text ? tblItemValueOf(c.type, v) : nullptr) {
    if (!tblReadItemText(c.type, c.decimals, text, 1, false, &v)) return -5;
    return tblSetItemValue(r, RP_BUFFER_PRIMARY, c.type, row + 1, column, typed);
  }
  // Items of shared rows live in the owner's pool.
  RPInstance* pool = t->shareOwner && !rpInstanceServices().IsQueryMode(r) ? t->shareOwner : r;
  char16_t* copy = nullptr;
  if (pool != r && text) {
    copy = static_cast<char16_t*>(text_block(pool, text));
    if (!copy) return -1;
  }
  const std::int32_t result =
      tblSetItemValue(r, RP_BUFFER_PRIMARY, t->columns[column].type, row + 1, column, copy ? copy : text);
  if (copy) kvstg_fee(pool->storage, copy);
  return result;
}

std::int32_t tblCopyRowItems(RPInstance* r, std::int32_t targetBuffer, std::int32_t targetRow,
                             std::int32_t sourceBuffer, std::int32_t sourceRow) {
  RPDataTable* t = r ? r->dataTable : nullptr;
  RPDataBuffer* to = t ? t->BufferById(targetBuffer) : nullptr;
  RPDataBuffer* from = t ? t->BufferById(sourceBuffer) : nullptr;
  if (!to || !from || !to->IsValidIndex(targetRow) || !from->IsValidIndex(sourceRow)) return 0;
  for (std::int32_t c = 1; c < t->columnCount; ++c) {
    bool isCopy = false;
    void* v = from->GetItemValue(sourceRow, c, false, &isCopy);
    void* made = nullptr;
    if (v) {
      std::size_t bytes = 0;
      switch (t->columns[c].type) {
        case RP_TYPE_CHAR: bytes = (std::char_traits<char16_t>::length(static_cast<const char16_t*>(v)) + 1) * 2; break;
        case RP_TYPE_NUMBER: bytes = 8; break;
        case RP_TYPE_DATETIME: case RP_TYPE_DATE: case RP_TYPE_TIME: bytes = 12; break;
        case RP_TYPE_TIMESTAMP: {
          const std::size_t n = std::char_traits<char16_t>::length(static_cast<const char16_t*>(v));
          bytes = std::min<std::size_t>((n + 1) * 2, 64);
          break;
        }
        case RP_TYPE_DECIMAL: bytes = 16; break;
        case RP_TYPE_REAL: case RP_TYPE_LONG: case RP_TYPE_ULONG: bytes = 4; break;
        default: break;
      }
      if (bytes) {
        made = kvstg_alc(r->storage, static_cast<std::uint32_t>(bytes), r->pool);
        if (made) {
          std::memcpy(made, v, bytes);
          // A cut timestamp text still ends.
          if (t->columns[c].type == RP_TYPE_TIMESTAMP) static_cast<char16_t*>(made)[bytes / 2 - 1] = 0;
        }
      }
    }
    if (isCopy && v) from->FreeItemCopy(sourceRow, c, v);
    to->FreeItem(targetRow, c);
    if (!to->StoreItem(targetRow, c, made) && made) kvstg_fee(r->storage, made);
  }
  to->BumpChangeCount(targetRow);
  return 1;
}

void tblRetrieveReset(RPInstance* r, std::int32_t redraw) {
  if (r && r->dataTable) tblEmptyTable(r, redraw);
}

std::int32_t tblDiscardAllRows(RPInstance* r) {
  RPDataTable* t = r ? r->dataTable : nullptr;
  if (!t) return 1;
  if (RPDataBuffer* b = t->primaryBuffer) {
    for (std::int32_t i = 0; i < b->rowCount; ++i) tblReleaseRowGroups(r, rpOwnRowSlot(t, b->rows[i]));
  }
  tblEmptyTable(r, 1);
  tblRecalcTableAggregates(r);
  if (!r->IsProcessing(RP_STYLE_RICHTEXT)) rpDataServices().Refresh(r);
  if (t->sourceKind == RP_SOURCE_EXTERNAL) t->flags &= ~RP_TABLE_EXTERNAL_ROW;
  return 1;
}
