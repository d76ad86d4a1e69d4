// Items of a report through its report object: read as text, formatted
// text, number or status, stored from a typed value, a text or null, and the
// follow-up once a stored value is in the table (attributes, the rows on the
// screen, the in-place editor's text, dependents and the sharing reports).
#include <string>

#include "base/datetime/shtime.h"
#include "base/decimal/shdec.h"
#include "base/memory/kvstg.h"
#include "base/picture/picture_parse.h"
#include "engine/data/retrieve/rpdataservices.h"
#include "engine/data/update/rpaccept.h"
#include "engine/data/update/rpitem.h"
#include "engine/data/update/rpshare.h"
#include "engine/definition/objects/rpgob.h"
#include "engine/definition/rplive.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/table/rpitemtext.h"
#include "engine/definition/util/rpinstservices.h"
#include "engine/expr/rprefresh.h"
#include "engine/expr/util/rplayout.h"
#include "engine/instance/rpinstance.h"
#include "platform/user/paint.h"
#include "platform/user/user.h"

namespace {

// Column numbers from 1001 up are computed values, evaluated on request, while 1000 and below go
// to the data table.
constexpr std::int32_t kFirstCompute = 1001;
constexpr std::uint32_t kRichTextItemChanged = 3102;
// While this option bit is set, a stored value never makes StoreItemValue lay the report out
// again.
constexpr std::uint32_t kOwnLayoutOff = 0x100;

using Traits = std::char_traits<char16_t>;

kvp::HWND hwnd(const RPInstance* r) { return static_cast<kvp::HWND>(r->window); }

bool query_mode(const RPInstance* r) { return rpInstanceServices().IsQueryMode(r); }

// A text handed to the caller: copied into its buffer of the given length
// (always terminated), or, without a length, the block itself. The block
// is freed when it is not handed over.
void hand_over(RPInstance* r, char16_t* block, char16_t** text, std::int32_t length, std::int32_t* textLength) {
  // A null block counts as an empty text, so a caller with its own buffer gets a terminated empty
  // string.
  const std::size_t n = block ? Traits::length(block) : 0;
  if (textLength) *textLength = static_cast<std::int32_t>(n);
  if (!text) {
    if (block) kvstg_fee(r->storage, block);
    return;
  }
  // Ownership passes to the caller here: the block still belongs to the report's storage and has
  // to be freed there. A null block gives a null pointer.
  if (length <= 0) {
    *text = block;
    return;
  }
  // The length includes the terminator. With length 4 and the text "abcdef", room is 3, "abc" is
  // copied and the zero goes to index 3, while textLength still answers 6, which tells the caller
  // that the text was cut.
  if (*text) {
    const std::size_t room = static_cast<std::size_t>(length) - 1;
    const std::size_t copied = n < room ? n : room;
    if (copied) Traits::copy(*text, block, copied);
    (*text)[copied] = 0;
  }
  if (block) kvstg_fee(r->storage, block);
}

struct ColumnSearch {
  std::int32_t column;
  RPGob* found;
};

// The column object that shows a column, or none.
RPGob* column_gob(RPInstance* r, std::int32_t column) {
  ColumnSearch search{column, nullptr};
  // The callback captures nothing, so the search state travels through the data pointer. The walk
  // runs on after a match, and the test on found keeps the first object.
  rpInstanceServices().ForEachColumnObject(
      r,
      [](RPInstance*, RPGob* o, void* data) {
        auto* s = static_cast<ColumnSearch*>(data);
        if (!s->found && rpInstanceServices().ColumnNumber(o) == s->column) s->found = o;
      },
      &search);
  return search.found;
}

// The value kind that stores a column's type.
std::int32_t kind_of_type(std::uint8_t type) {
  // The answer 0 means that the type cannot be stored from a text; SetItemFromText stops on it.
  switch (type) {
    case RP_TYPE_CHAR: return 1;
    case RP_TYPE_NUMBER: return 2;
    case RP_TYPE_DATETIME: return 3;
    case RP_TYPE_DATE: return 4;
    case RP_TYPE_TIME: return 5;
    case RP_TYPE_DECIMAL: return 10;
    case RP_TYPE_REAL: return 11;
    case RP_TYPE_LONG: return 12;
    case RP_TYPE_ULONG: return 13;
    default: return 0;
  }
}

}  // namespace

// ---------------------------------------------------------------- reading

std::int32_t RPRowpane::GetItemValue(std::int32_t row, std::int32_t column, char16_t** text, std::int32_t buffer,
                                     std::int32_t original, std::int32_t length, std::int32_t* textLength,
                                     std::int32_t option) {
  RPInstance* r = instance;
  if (textLength) *textLength = 0;
  if (!r || !r->dataTable) return -5;
  // The computed reader takes the length before the buffer, the reverse of this method's own
  // order.
  if (column >= kFirstCompute) return GetItemStringAlloc(row, column, text, length, buffer, textLength, nullptr);
  std::int32_t full = 0;
  const std::int32_t answer =
      tblGetItemStringEx(r, buffer, row, column, text, original, length, &full, nullptr, 0, option);
  // The table's count includes the terminator, so a full of 5 is reported as 4 characters. On
  // failure the length is 0.
  if (textLength) *textLength = answer == 0 && full > 0 ? full - 1 : 0;
  return answer;
}

// Rows are 1-based here and 0-based in the calls below. The answers are -5 without a table or
// buffer, -2 for an invalid column, -1 for a row out of range or a value that gives no text, -4
// for a blob and -6 for a null item.
std::int32_t RPRowpane::GetItemFormatted(std::int32_t row, std::int32_t column, char16_t** text,
                                         std::int32_t buffer, std::int32_t original, std::int32_t length,
                                         std::int32_t* textLength) {
  RPInstance* r = instance;
  if (textLength) *textLength = 0;
  if (!r || !r->dataTable) return -5;
  if (column >= kFirstCompute) {
    if (row < 1 || row > r->dataTable->BufferRowCount(buffer)) return -1;
    char16_t* block = nullptr;
    const std::int32_t answer = EvaluateExprString(column, &block, row - 1, 0, nullptr);
    if (answer != 0) {
      // A failed evaluation empties the caller's buffer, so an earlier text cannot be taken for
      // the answer.
      if (text && length > 0 && *text) (*text)[0] = 0;
      return answer;
    }
    hand_over(r, block, text, length, textLength);
    return 0;
  }
  RPDataTable* t = r->dataTable;
  if (!t->IsValidColumn(column)) return -2;
  RPDataBuffer* b = t->BufferById(buffer);
  if (!b) return -5;
  if (row < 1 || row > b->rowCount) return -1;
  if (t->columns[column].type == RP_TYPE_BLOB || t->columns[column].type == RP_TYPE_BLOB2) return -4;
  // The buffer sets this flag when it hands out a copy of the item. The copy is released only
  // after formatting, because the text is made from it.
  bool copy = false;
  void* item = b->GetItemValue(row - 1, column, original != 0, &copy);
  char16_t* block = item ? tblFormatItemText(r, item, t->columns[column].type, column_gob(r, column), 0) : nullptr;
  if (copy) b->FreeItemCopy(row - 1, column, item);
  // Only the pointer's value is tested here, since a copied item has already been released. A null
  // item hands over an empty text along with its own code.
  if (!item) {
    hand_over(r, nullptr, text, length, textLength);
    return -6;
  }
  if (!block) return -1;
  hand_over(r, block, text, length, textLength);
  return 0;
}

std::int32_t RPRowpane::GetItemNumber(std::int32_t row, std::int32_t column, void* value, std::int32_t kind,
                                      std::int32_t buffer, std::int32_t original) {
  RPInstance* r = instance;
  if (!r || !r->dataTable || !value) return -5;
  if (column < kFirstCompute) {
    // Datetime, date and time (3, 4 and 5) are all read from the table as kind 3.
    const std::int32_t read = kind >= 3 && kind <= 5 ? 3 : kind;
    return tblGetItemNumber(r, buffer, read, row, column, value, original);
  }
  // The casts are unchecked: the caller's value must point to the type that its kind names, a
  // double for 2, an SHTime for 3 to 5, an SHDEC for 10.
  switch (kind) {
    case 2: return GetComputeDouble(column, static_cast<double*>(value), row - 1);
    case 3: case 4: case 5: return GetComputeDateTime(column, static_cast<SHTime*>(value), row - 1);
    case 10: return GetComputeDecimal(column, static_cast<SHDEC*>(value), row - 1);
    default: return 0;
  }
}

std::int32_t RPRowpane::GetItemStatus(std::int32_t row, std::int32_t column, std::int32_t buffer) {
  RPInstance* r = instance;
  if (!r || !r->dataTable) return -5;
  // Column 0 stands for the row as a whole, both here and in SetItemStatus.
  return column == 0 ? tblGetRowStatus(r, buffer, row) : tblIsItemModified(r, buffer, row, column);
}

std::int32_t RPRowpane::SetItemStatus(std::int32_t row, std::int32_t column, std::int32_t buffer,
                                      std::int32_t status) {
  RPInstance* r = instance;
  if (!r || !r->dataTable) return -5;
  return column == 0 ? tblSetRowStatus(r, buffer, row, status) : tblSetItemStatus(r, buffer, row, column, status);
}

std::int32_t RPRowpane::GetItemType(std::int32_t column) {
  RPInstance* r = instance;
  if (!r || !r->dataTable) return -5;
  if (column >= kFirstCompute) return GetComputeValueType(column);
  // Only the low 16 bits count, read with their sign: 0xFFFB becomes -5.
  return static_cast<std::int16_t>(tblGetColumnType(r, column));
}

// ---------------------------------------------------------------- storing

std::int32_t RPRowpane::SetItem(std::int32_t row, std::int32_t column, const void* value, std::int32_t buffer,
                                std::int32_t kind) {
  RPInstance* r = instance;
  if (!r || !r->dataTable) return -5;
  // A null value is a request to store null, which is how SetItemNull and a null text reach the
  // table.
  const std::int32_t answer = value ? tblSetItemValue(r, buffer, kind, row, column, value)
                                    : tblSetItemNull(r, buffer, kind, row, column);
  // Only a successful store in the primary buffer gets the follow-up on the screen and in the
  // sharing reports.
  if (answer < 0 || buffer != RP_BUFFER_PRIMARY) return answer;
  tblRedrawRow(r, row - 1);
  if (r->IsProcessing(RP_STYLE_RICHTEXT) && r->window)
    kvp::usr::send_message(hwnd(r), kRichTextItemChanged, static_cast<kvp::WPARAM>(column), row);
  StoreItemValue(row - 1, column);
  return answer;
}

std::int32_t RPRowpane::SetItemNull(std::int32_t row, std::int32_t column, std::int32_t buffer, std::int32_t kind) {
  return SetItem(row, column, nullptr, buffer, kind);
}

std::int32_t RPRowpane::SetItemFromText(std::int32_t row, std::int32_t column, const char16_t* text,
                                        std::int32_t buffer) {
  RPInstance* r = instance;
  if (!r || !r->dataTable) return -5;
  RPDataTable* t = r->dataTable;
  if (!t->IsValidColumn(column)) return -2;
  const std::uint8_t type = t->columns[column].type;
  const std::int32_t kind = kind_of_type(type);
  if (kind == 0) return 0;  // timestamp and blob columns take no text
  // This comes after the kind test, so a null text leaves a timestamp or blob column untouched
  // instead of nulling it.
  if (!text) return SetItem(row, column, nullptr, buffer, kind);
  switch (type) {
    case RP_TYPE_CHAR: return SetItem(row, column, text, buffer, kind);
    case RP_TYPE_DATETIME:
    case RP_TYPE_DATE:
    case RP_TYPE_TIME: {
      const int parse = type == RP_TYPE_DATETIME ? SHDT_KIND_DATETIME
                        : type == RP_TYPE_DATE   ? SHDT_KIND_DATE
                                                 : SHDT_KIND_TIME;
      SHTime value{};
      // The second parser runs only when the first refuses the text. If both refuse it, nothing is
      // stored.
      if (shdtParseEx(&value, text, parse, nullptr) != 0 && shdtParseStringEx(&value, text, parse, 0) != 0) return -5;
      return SetItem(row, column, &value, buffer, kind);
    }
    default: {
      // Numbers are read in the neutral form, as the edit conversion reads
      // them; a text that is no number of the column's type leaves the item
      // as it was.
      RPItemValue value;
      // The pointer is taken before the text is read, so SetItem later sees through it what the
      // read has put into value.
      const void* typed = tblItemValueOf(type, value);
      if (!typed || !tblReadItemText(type, t->columns[column].decimals, text, 1, false, &value)) return -5;
      return SetItem(row, column, typed, buffer, kind);
    }
  }
}

// The row is 0-based, unlike in SetItem. The value must already be in the table, because
// attributes, editor text and dependents are worked out from it.
void RPRowpane::StoreItemValue(std::int32_t row, std::int32_t column) {
  RPInstance* r = instance;
  RPDataTable* t = r ? r->dataTable : nullptr;
  if (!t || !t->IsValidColumn(column)) return;
  const bool shared = t->shareOwner || t->sharers;
  // A data store without sharing has nothing to refresh, but one that shares its rows must still
  // go on to tell the other reports.
  if ((r->style & RP_CSTYLE_DATASTORE) && !shared) return;
  const bool drawing = !(r->stateFlags & RP_STATE_DRAWING_OFF);
  RPObjectDef* object = t->columns[column].object;
  if (drawing) {
    if (object) rpEvalObjectAttributes(r, object, row, 1);
    kvp::gdi::Rect rect{};
    // The row below is repainted too: for row 4 these are rows 4 and 5, or only 4 when it is the
    // last one.
    for (std::int32_t n = row; r->window && n <= row + 1 && n < rpPrimaryRowCount(r); ++n)
      if (rpGetRowRect(r, &rect, n)) kvp::usr::invalidate_rect(hwnd(r), &rect, true);
  }
  // The editor stands on this very item, so it is reloaded, and the changed flag is cleared so
  // that the new text does not count as typed input.
  if (row == t->currentRow && column == GetCurrentColumn()) {
    EditorSetText();
    r->stateFlags &= ~RP_STATE_EDIT_CHANGED;
  }
  if (drawing && !query_mode(r)) {
    rpDataServices().RepaintItem(r, row, column);
    // A new value can change the row's height only when both the detail band and the column's
    // object size themselves. The rows below then move, hence the whole window is invalidated.
    const bool autosized = detail && detail->definition && detail->definition->heightAutosize;
    if (autosized && !(r->optionFlags & kOwnLayoutOff) && object && (object->flags & RP_GOB_HEIGHT_AUTOSIZE)) {
      if (r->window) kvp::usr::invalidate_rect(hwnd(r), nullptr, true);
      // The layout comes first, because the scroll bars and the visible rows depend on the heights
      // it sets.
      RunLayout(0, 0);
      UpdateScrollBars();
      rpUpdateVisibleRows(r);
    }
  }
  // Propagation starts from the owner of the shared rows, which is this report when it has no
  // owner itself. It lies outside the drawing test, so the sharing reports are told even while
  // this one has drawing turned off.
  if (shared) rpPropagateItemChange(t->shareOwner ? t->shareOwner : r, r, row, column);
}

std::int32_t RPRowpane::AcceptText(std::int32_t) {
  RPInstance* r = instance;
  if (!r || !r->dataTable || !r->dataTable->tableObject) return -5;
  // The table object's yes or no becomes 1 or -1, which keeps a refused text apart from the -5 of
  // a missing table.
  return r->dataTable->tableObject->AcceptText(nullptr, 0) ? 1 : -1;
}
