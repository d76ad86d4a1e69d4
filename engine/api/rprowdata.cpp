/*
 * Reads and writes report data as script values: single items, columns, rows, rectangles, computed
 * fields and selected rows. The public functions check the subscripts and turn them into a record
 * of 0-based rows and 1-based columns, after moving to the instance that owns shared rows;
 * computed fields stay with the instance asked. Range reads go through build_array and row_array
 * down to read_item. Writes go through write_range, replace_rows or write_row down to write_item,
 * and after_write runs only once the write has succeeded. Zero means success and a negative code
 * passes up unchanged, with -6 for a bad row, -5 for a bad column or item count and -3 for a type
 * that does not fit.
 */
#include "engine/api/rprowdata.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/memory/kvstg.h"
#include "engine/control/rppagelayout.h"
#include "engine/data/retrieve/rpdataservices.h"
#include "engine/data/update/rpitem.h"
#include "engine/data/update/rprows.h"
#include "engine/definition/objects/rpcolumngob.h"
#include "engine/definition/rplive.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/table/rpdatatable.h"
#include "platform/user/user.h"

namespace {

using Value = RPScriptValue;

// Only this bit is tested, so other bits in the same state word do not affect the selection.
constexpr std::uint16_t kSelectedMark = 0x8000;  // row slot state: the row is selected

// The instance whose rows are read: the owner of shared data.
RPInstance* data_owner(RPInstance* r) {
  RPDataTable* t = r ? r->dataTable : nullptr;
  return t && t->shareOwner ? t->shareOwner : r;
}

// The instance's own table, without following shared data. Callers that need the rows pass the
// result of data_owner first.
RPDataTable* table_of(RPInstance* r) { return r ? r->dataTable : nullptr; }

// Columns are numbered from 1, so the table's count is one more than the last usable number: a
// columnCount of 3 gives columns 1 and 2. A missing table gives 0, which makes the callers' range
// checks refuse every column.
std::int32_t column_count(RPInstance* r) {
  RPDataTable* t = table_of(r);
  return t && t->columnCount > 0 ? t->columnCount - 1 : 0;
}

// Checks nothing: the instance must have a table and the column must already lie between 1 and
// column_count.
std::uint8_t column_type(RPInstance* r, std::int32_t column) { return table_of(r)->columns[column].type; }

// Columns of these types carry no value here: a single read gives an empty value, a range read is
// refused with -3, and a write accepts only a null.
bool blob_like(std::uint8_t type) { return type == RP_TYPE_BLOB || type == 8 || type == 9; }

// Selection is looked up in the primary buffer whatever buffer a record names. An index outside
// that buffer counts as not selected, so callers may pass one without checking.
bool is_selected(RPInstance* r, std::int32_t index) {
  RPDataBuffer* b = table_of(r)->BufferById(RP_BUFFER_PRIMARY);
  if (!b || !b->IsValidIndex(index)) return false;
  RPRowSlot* slot = rpOwnRowSlot(table_of(r), b->Row(index));
  return slot && (slot->state & kSelectedMark);
}

// Takes the items over by move, so a large result is not copied once more while it is wrapped.
Value array_of(std::vector<Value>&& items) {
  Value v;
  v.kind = Value::Array;
  v.items = std::move(items);
  return v;
}

// One item of a 0-based row as a script value; an element of an array
// when element is set (blob-like columns then give a null element).
std::int32_t read_item(RPInstance* r, std::int32_t buffer, std::int32_t index, std::int32_t column, bool original,
                       bool element, Value* out) {
  RPDataTable* t = table_of(r);
  RPDataBuffer* b = t->BufferById(buffer);
  if (!b || !b->IsValidIndex(index)) return -6;
  const std::uint8_t type = column_type(r, column);
  // Decided before the buffer is asked for a value, so no blob content is fetched.
  if (blob_like(type)) {
    *out = element ? Value::Null(type == 9 ? Value::Boolean : Value::Blob) : Value{};
    return 0;
  }
  // Timestamps are handed out as text, so the conversion is left to tblGetItemString, which counts
  // rows from 1; hence index + 1.
  if (type == RP_TYPE_TIMESTAMP) {
    char16_t* text = nullptr;
    std::int32_t length = 0;
    const std::int32_t rc = tblGetItemString(r, buffer, index + 1, column, &text, original, 0, &length, nullptr, 0);
    // The index was already found valid above, so -6 is taken here as a null item and not as a
    // missing row.
    if (rc == -6) {
      *out = Value::Null(Value::String);
      return 0;
    }
    if (rc != 0) return -4;
    out->kind = Value::String;
    // Empty text becomes a single space, as for char columns below, so a script can tell it from a
    // null.
    out->text = text && *text ? text : u" ";
    // The text was allocated for this call and goes back to the storage of the data owner once it
    // has been copied into the value.
    if (text) kvstg_fee(data_owner(r)->storage, text);
    return 0;
  }
  // Set by GetItemValue when the item is a copy that must be given back. Each return after the
  // call has to honour it, including the one for an unknown type.
  bool copy = false;
  void* item = b->GetItemValue(index, column, original, &copy);
  Value& v = *out;  // filled in place: arrays of many items are read this way
  // The kind is set before the null test so that a null item still carries the type of its column.
  switch (type) {
    case RP_TYPE_CHAR: v.kind = Value::String; break;
    case RP_TYPE_NUMBER: v.kind = Value::Double; break;
    case RP_TYPE_REAL: v.kind = Value::Real; break;
    case RP_TYPE_LONG: v.kind = Value::Long; break;
    case RP_TYPE_ULONG: v.kind = Value::ULong; break;
    case RP_TYPE_DECIMAL: v.kind = Value::Decimal; break;
    case RP_TYPE_DATETIME: v.kind = Value::DateTime; break;
    case RP_TYPE_DATE: v.kind = Value::Date; break;
    case RP_TYPE_TIME: v.kind = Value::Time; break;
    default:
      if (copy) b->FreeItemCopy(index, column, item);
      return -4;
  }
  if (!item) {
    v.null = true;
  } else {
    switch (type) {
      case RP_TYPE_CHAR: {
        const auto* text = static_cast<const char16_t*>(item);
        v.text = *text ? text : u" ";
        break;
      }
      case RP_TYPE_NUMBER: std::memcpy(&v.number, item, 8); break;
      case RP_TYPE_REAL: {
        float f;
        // The item is an untyped pointer, and memcpy reads it without assuming that it is aligned
        // for the target type.
        std::memcpy(&f, item, 4);
        v.number = f;
        break;
      }
      case RP_TYPE_LONG: {
        std::int32_t l;
        std::memcpy(&l, item, 4);
        v.integer = l;
        break;
      }
      case RP_TYPE_ULONG: {
        std::uint32_t u;
        std::memcpy(&u, item, 4);
        v.integer = u;
        break;
      }
      case RP_TYPE_DECIMAL: std::memcpy(&v.decimal, item, 16); break;
      // Datetime, date and time arrive here and share one 12-byte layout; other types have already
      // left through the first switch.
      default: std::memcpy(&v.time, item, 12); break;
    }
  }
  if (copy) b->FreeItemCopy(index, column, item);
  return 0;
}

// A computed field's value for a 0-based row.
Value compute_value(RPInstance* r, std::int32_t id, std::int32_t index) {
  RPRowpane* p = r->report;
  switch (p->GetComputeValueType(id)) {
    case 1: {
      char16_t* text = nullptr;
      // A failed evaluation is not an error for the caller: it becomes a null of the field's kind,
      // so one bad row does not spoil an array over many rows.
      if (p->GetComputeValueText(id, &text, index, 0, nullptr) != 0 || !text) return Value::Null(Value::String);
      Value v;
      v.kind = Value::String;
      v.text = text;
      kvstg_fee(r->storage, text);
      return v;
    }
    case 2: {
      double d = 0;
      // Infinity and NaN become null as well, so a script does not receive a number it cannot use.
      if (p->GetComputeDouble(id, &d, index) != 0 || !std::isfinite(d)) return Value::Null(Value::Double);
      Value v;
      v.kind = Value::Double;
      v.number = d;
      return v;
    }
    case 3: case 4: case 5: {
      const auto kind = p->GetComputeValueType(id) == 3 ? Value::DateTime
                        : p->GetComputeValueType(id) == 4 ? Value::Date : Value::Time;
      SHTime t{};
      if (p->GetComputeDateTime(id, &t, index) != 0) return Value::Null(kind);
      Value v;
      v.kind = kind;
      v.time = t;
      return v;
    }
    case 10: {
      SHDEC d{};
      if (p->GetComputeDecimal(id, &d, index) != 0) return Value::Null(Value::Decimal);
      Value v;
      v.kind = Value::Decimal;
      v.decimal = d;
      return v;
    }
    default: return Value::Null(Value::String);
  }
}

// Finds the computed field by the record's name. Numbers below 1001 belong to something other than
// a computed field and give -5, as does an instance without a report.
std::int32_t compute_id(RPInstance* r, const RPObjectStorage& record) {
  if (!r->report) return -5;
  const std::int32_t id = r->report->GetColumnNumber(record.name.c_str());
  return id >= 1001 ? id : -5;
}

// The rows of a 0-based index range (selected rows only when so flagged).
std::vector<std::int32_t> rows_of(RPInstance* r, const RPObjectStorage& record) {
  std::vector<std::int32_t> rows;
  // The selected flag overrides the record's row range: firstRow and lastRow are ignored and the
  // whole primary buffer is scanned in row order.
  if (record.flags & RP_OS_SELECTED) {
    RPDataBuffer* b = table_of(r)->BufferById(RP_BUFFER_PRIMARY);
    const std::int32_t n = b ? b->rowCount : 0;
    for (std::int32_t i = 0; i < n; ++i)
      if (is_selected(r, i)) rows.push_back(i);
    return rows;
  }
  // The range includes both ends, so rows 2 to 4 give three entries, and a last row before the
  // first gives none.
  for (std::int32_t i = record.firstRow; i <= record.lastRow; ++i) rows.push_back(i);
  return rows;
}

// One row as a flat array over firstColumn to lastColumn, both included. The first item that fails
// ends the read and leaves the output untouched.
std::int32_t row_array(RPInstance* r, const RPObjectStorage& record, std::int32_t index, Value* out) {
  const std::int32_t buffer = rpPropBufferId(record);
  const bool original = record.flags & RP_OS_ORIGINAL;
  std::vector<Value> columns;
  columns.reserve(static_cast<std::size_t>(record.lastColumn - record.firstColumn + 1));
  for (std::int32_t c = record.firstColumn; c <= record.lastColumn; ++c) {
    // The item is read straight into the new last element, which starts out as a default value;
    // read_item relies on that because it sets only the fields it needs.
    if (const std::int32_t rc = read_item(r, buffer, index, c, original, true, &columns.emplace_back())) return rc;
  }
  *out = array_of(std::move(columns));
  return 0;
}

// The array over the record's ranges (0-based rows, 1-based columns).
std::int32_t build_array(RPInstance* r, const RPObjectStorage& record, bool rectangle, Value* out) {
  const std::int32_t buffer = rpPropBufferId(record);
  const bool original = record.flags & RP_OS_ORIGINAL;
  const std::vector<std::int32_t> rows = rows_of(r, record);
  std::vector<Value> items;
  items.reserve(rows.size());
  if (record.flags & RP_OS_COLUMN) {
    const std::int16_t column = rpPropColumnOf(record);
    for (std::int32_t i : rows) {
      if (const std::int32_t rc = read_item(r, buffer, i, column, original, true, &items.emplace_back())) return rc;
    }
    *out = array_of(std::move(items));
    return 0;
  }
  // With row 2 and columns 1 to 3 this gives [a, b, c]; with the data flag or a rectangle the same
  // row gives [[a, b, c]], so that a rectangle keeps its two levels even when it is one row high.
  if (rows.size() == 1 && !(record.flags & RP_OS_DATA) && !rectangle) return row_array(r, record, rows[0], out);
  for (std::int32_t i : rows)
    if (const std::int32_t rc = row_array(r, record, i, &items.emplace_back())) return rc;
  *out = array_of(std::move(items));
  return 0;
}

// Lets a range be refused before any item is read. Both column bounds must already be valid, as
// column_type does not check them.
bool range_has_blob(RPInstance* r, std::int32_t first, std::int32_t last) {
  for (std::int32_t c = first; c <= last; ++c)
    if (blob_like(column_type(r, c))) return true;
  return false;
}

// ---------------------------------------------------------------- writing

// The item kind and value block a script value gives for a column type;
// -3 when the column cannot take it.
struct ItemValue {
  std::int32_t kind = 0;
  bool null = false;
  double d = 0;
  float f = 0;
  std::int32_t l = 0;
  std::uint32_t u = 0;
  SHDEC dec{};
  SHTime t{};
  std::u16string text;
  // Points into this object, so the object must outlive the call that uses the pointer. The kind
  // must match the member that was filled, because the receiver gets only an untyped address.
  const void* data() const {
    switch (kind) {
      case 1: return text.c_str();
      case 2: return &d;
      case 3: case 4: case 5: return &t;
      case 10: return &dec;
      case 11: return &f;
      case 12: return &l;
      default: return &u;
    }
  }
};

// Expects a numeric kind, which item_value checks for values that are not null. Kinds other than
// real, double and decimal are read as integers.
double as_double(const Value& v) {
  switch (v.kind) {
    case Value::Real: case Value::Double: return v.number;
    case Value::Decimal: {
      double d = 0;
      shDecToDouble(&d, &v.decimal);
      return d;
    }
    default: return static_cast<double>(v.IntegerValue());
  }
}

// Chooses the block by the column's type and not by the value's, so a long written to a decimal
// column is converted here.
std::int32_t item_value(std::uint8_t type, const Value& v, ItemValue* out) {
  switch (v.kind) {
    // These kinds are refused even when they are null, since this switch runs before the null flag
    // is looked at.
    case Value::Array: case Value::Structure: case Value::Object: case Value::Blob: case Value::Boolean:
    case Value::Char: case Value::None: return -3;
    default: break;
  }
  // A value of kind Any counts as null. Each type test below lets a null through whatever its
  // kind, because only the item kind is used when a null is written.
  out->null = v.null || v.kind == Value::Any;
  switch (type) {
    case RP_TYPE_CHAR:
      if (v.kind != Value::String && !out->null) return -3;
      out->kind = 1;
      out->text = v.text;
      return 0;
    case RP_TYPE_DATETIME: case RP_TYPE_DATE:
      // Date and datetime values are interchangeable here and the time block is copied unchanged;
      // the column's type then serves as the item kind.
      if (v.kind != Value::DateTime && v.kind != Value::Date && !out->null) return -3;
      out->kind = type;
      out->t = v.time;
      return 0;
    case RP_TYPE_TIME:
      if (v.kind != Value::Time && !out->null) return -3;
      out->kind = 5;
      out->t = v.time;
      return 0;
    default: break;
  }
  if (!v.IsNumeric() && !out->null) return -3;
  switch (type) {
    case RP_TYPE_NUMBER: out->kind = 2; out->d = as_double(v); return 0;
    case RP_TYPE_REAL: out->kind = 11; out->f = static_cast<float>(as_double(v)); return 0;
    // The cast drops the fraction and does not round: 2.9 is stored as 2 and -2.9 as -2.
    case RP_TYPE_LONG: out->kind = 12; out->l = static_cast<std::int32_t>(as_double(v)); return 0;
    case RP_TYPE_ULONG:
      out->kind = 13;
      // Integer kinds skip the conversion through double, so a long of -1 wraps to 4294967295.
      out->u = v.kind == Value::ULong || v.kind == Value::Long ? static_cast<std::uint32_t>(v.integer)
                                                               : static_cast<std::uint32_t>(as_double(v));
      return 0;
    case RP_TYPE_DECIMAL:
      out->kind = 10;
      // A decimal is copied as it is, which keeps digits that a trip through double could lose.
      if (v.kind == Value::Decimal) {
        out->dec = v.decimal;
      } else {
        const double d = as_double(v);
        shDoubleToDec(&out->dec, &d);
      }
      return 0;
    default: return -3;
  }
}

// Takes a 0-based row and adds one for the table functions, which count from 1. The row must exist
// already, so callers run ensure_rows first or take the row from a list of existing ones.
std::int32_t write_item(RPInstance* r, std::int32_t buffer, std::int32_t index, std::int32_t column, const Value& v) {
  // A blob-like item takes no value; a null leaves it as it is.
  if (blob_like(column_type(r, column))) return v.null || v.kind == Value::Any ? 0 : -3;
  ItemValue item;
  if (const std::int32_t rc = item_value(column_type(r, column), v, &item)) return rc;
  const std::int32_t rc = item.null ? tblSetItemNull(r, buffer, item.kind, index + 1, column)
                                    : tblSetItemValue(r, buffer, item.kind, index + 1, column, item.data());
  // The table's -4 is passed on as the type mismatch code -3, and its other failures become -4.
  if (rc == -4) return -3;
  return rc == 0 ? 0 : -4;
}

// Appends rows until the buffer holds the 0-based index.
std::int32_t ensure_rows(RPInstance* r, std::int32_t buffer, std::int32_t index) {
  RPDataTable* t = table_of(r);
  // With 3 rows and index 4, two rows are appended, making 5. An index that already exists appends
  // nothing.
  while (t->BufferRowCount(buffer) <= index)
    if (tblAppendNewRow(t, buffer) < 0) return -4;
  return 0;
}

// One row from an array of simple values, a structure or an inner array,
// over the record's columns.
std::int32_t write_row(RPInstance* r, const RPObjectStorage& record, std::int32_t index, const Value& v) {
  const std::int32_t columns = record.lastColumn - record.firstColumn + 1;
  // A single value can stand for a row only when the record covers exactly one column.
  if (v.kind != Value::Array && v.kind != Value::Structure) {
    if (columns != 1) return -4;
    return write_item(r, rpPropBufferId(record), index, record.firstColumn, v);
  }
  if (v.kind == Value::Array && v.dimensions > 1) return -2;
  // The item count must match the column count exactly, so a short row is refused before anything
  // is written rather than leaving columns unset. Columns 2 to 4 need three items.
  if (static_cast<std::int32_t>(v.items.size()) != columns) return -5;
  for (std::int32_t c = 0; c < columns; ++c) {
    const Value& field = v.items[static_cast<std::size_t>(c)];
    if (const std::int32_t rc = write_item(r, rpPropBufferId(record), index, record.firstColumn + c, field)) return rc;
  }
  return 0;
}

// Judges the array by its first element only. A later element of another shape is left for
// write_row to accept or refuse.
bool rows_of_arrays(const Value& v) {
  return v.kind == Value::Array && !v.items.empty() &&
         (v.items[0].kind == Value::Array || v.items[0].kind == Value::Structure);
}

// The whole data of the buffer replaced by the rows of the array.
std::int32_t replace_rows(RPInstance* r, const RPObjectStorage& record, const Value& v) {
  const std::int32_t buffer = rpPropBufferId(record);
  RPDataTable* t = table_of(r);
  const std::int32_t old = t->BufferRowCount(buffer);
  // RowsDiscard counts from 1, so this range covers all the old rows. It runs before the loop so
  // that ensure_rows starts from an empty buffer and the new rows do not take over the state of
  // old ones.
  if (old > 0 && r->report->RowsDiscard(1, old, buffer) < 0) return -4;
  for (std::size_t i = 0; i < v.items.size(); ++i) {
    if (ensure_rows(r, buffer, static_cast<std::int32_t>(i))) return -4;
    if (const std::int32_t rc = write_row(r, record, static_cast<std::int32_t>(i), v.items[i])) return rc;
  }
  return 0;
}

// Writes the value over the record's range (0-based first row, clamped by
// nothing: rows beyond the end are appended).
std::int32_t write_range(RPInstance* r, const RPObjectStorage& record, const Value& v) {
  const std::int32_t buffer = rpPropBufferId(record);
  if (v.kind == Value::Array && v.dimensions > 1) return -2;
  // An array runs down the column from the first row, and its length, not lastRow, sets how far:
  // first row 4 with three items writes rows 4, 5 and 6.
  if (record.flags & RP_OS_COLUMN) {
    const std::int16_t column = rpPropColumnOf(record);
    if (v.kind == Value::Array) {
      for (std::size_t i = 0; i < v.items.size(); ++i) {
        const std::int32_t index = record.firstRow + static_cast<std::int32_t>(i);
        if (ensure_rows(r, buffer, index)) return -4;
        if (const std::int32_t rc = write_item(r, buffer, index, column, v.items[i])) return rc;
      }
      return 0;
    }
    if (ensure_rows(r, buffer, record.firstRow)) return -4;
    return write_item(r, buffer, record.firstRow, column, v);
  }
  // Each element fills one row from firstRow on; here too the number of elements decides how many
  // rows are written.
  if (rows_of_arrays(v)) {
    for (std::size_t i = 0; i < v.items.size(); ++i) {
      const std::int32_t index = record.firstRow + static_cast<std::int32_t>(i);
      if (ensure_rows(r, buffer, index)) return -4;
      if (const std::int32_t rc = write_row(r, record, index, v.items[i])) return rc;
    }
    return 0;
  }
  // One structure is repeated over the whole row range, unlike an array of structures, which
  // supplies a separate one for each row.
  if (v.kind == Value::Structure) {
    for (std::int32_t i = record.firstRow; i <= record.lastRow; ++i) {
      // Tested before ensure_rows, so a row past the end of the primary buffer, which is never
      // selected, is skipped and not appended.
      if ((record.flags & RP_OS_SELECTED) && !is_selected(r, i)) continue;
      if (ensure_rows(r, buffer, i)) return -4;
      if (const std::int32_t rc = write_row(r, record, i, v)) return rc;
    }
    return 0;
  }
  // What remains is a flat array or a single value, which fills the first row only.
  if (ensure_rows(r, buffer, record.firstRow)) return -4;
  return write_row(r, record, record.firstRow, v);
}

// The work after a successful write of the record's rows and columns. A
// rich-text report is told to take the rows again and nothing else is
// done; writes into the delete and filter buffers show nothing. Otherwise
// the objects that depend on each written item are evaluated again and the
// reports sharing the rows are told, unless drawing is off; then a range
// or whole write is laid out at once, while a single item (or any write
// while drawing is off) leaves the layout pending. An editor open on a
// written item shows the item's new text.
constexpr std::uint32_t kRichTextTakeRows = 3051;

void after_write(RPInstance* r, const RPObjectStorage& record, bool single) {
  if (!r->report) return;
  if (r->processing == RP_STYLE_RICHTEXT) {
    if (r->window) kvp::usr::send_message(static_cast<kvp::HWND>(r->window), kRichTextTakeRows, 0, 0);
    return;
  }
  if (rpPropBufferId(record) != RP_BUFFER_PRIMARY) return;
  const bool drawingOff = (r->stateFlags & RP_STATE_DRAWING_OFF) != 0;
  std::int32_t first = record.firstColumn, last = record.lastColumn;
  // A column write does not set firstColumn and lastColumn, so both are narrowed to the written
  // column for the repaint and for the editor test below.
  if (record.flags & RP_OS_COLUMN) first = last = rpPropColumnOf(record);
  if (!drawingOff) {
    RPDataServices& services = rpDataServices();
    const auto repaint = [&](std::int32_t row) {
      for (std::int32_t c = first; c <= last; ++c) services.RepaintItem(r, row, c);
    };
    if (record.flags & RP_OS_SELECTED) {
      for (std::int32_t row : rows_of(r, record)) repaint(row);
    } else {
      // The requested range may reach past the rows that exist, so the repaint stops at the
      // current count.
      const std::int32_t count = rpPropRowCount(r, record);
      for (std::int32_t row = record.firstRow; row <= record.lastRow && row < count; ++row) repaint(row);
    }
    services.RowsToSharers(r);
  }
  // A nested instance is neither laid out nor marked as pending here.
  if (!rpIsNestedInstance(r)) {
    if (single || drawingOff) {
      r->layoutFlags |= RP_LAYOUT_PENDING;
    } else {
      r->report->RunLayout(0, 0);
    }
  }
  RPRowpane* p = r->report;
  if (!p->GetCurrentObjectHandle()) return;
  // The current row counts from 1 and the record from 0. A current row of 0 becomes -1 and is
  // ruled out by the test below.
  const std::int32_t row = p->GetCurrentRow() - 1, column = p->GetCurrentColumn();
  const bool rowWritten = (record.flags & RP_OS_SELECTED) ? is_selected(r, row)
                                                          : row >= record.firstRow && row <= record.lastRow;
  if (row >= 0 && rowWritten && column >= first && column <= last) p->EditorSetText();
}

}  // namespace

// The delete flag wins if both flags are set, and with neither the primary buffer is used.
std::int32_t rpPropBufferId(const RPObjectStorage& record) {
  if (record.flags & RP_OS_DELETE) return RP_BUFFER_DELETE;
  if (record.flags & RP_OS_FILTER) return RP_BUFFER_FILTER;
  return RP_BUFFER_PRIMARY;
}

// Counts in the owner's table, so an instance that shares data gets the same answer as the owner.
// Without a table the count is 0.
std::int32_t rpPropRowCount(RPInstance* r, const RPObjectStorage& record) {
  RPDataTable* t = table_of(data_owner(r));
  return t ? t->BufferRowCount(rpPropBufferId(record)) : 0;
}

// A column object on the record outranks the record's own column number. Callers that set the
// number themselves must therefore clear or replace the object.
std::int16_t rpPropColumnOf(const RPObjectStorage& record) {
  if (record.object && record.object->kind == RP_GOB_COLUMN)
    return static_cast<const RPColumnDef*>(record.object)->column;
  return record.column;
}

// Here firstRow counts from 1, unlike in the range functions, which expect it from 0: a firstRow
// of 1 reads index 0.
std::int32_t rpPropGetItem(RPInstance* r, const RPObjectStorage& record, RPScriptValue* out) {
  r = data_owner(r);
  if (!r || !table_of(r) || !out) return -4;
  const std::int16_t column = rpPropColumnOf(record);
  if (column < 1 || column > column_count(r)) return -5;
  return read_item(r, rpPropBufferId(record), record.firstRow - 1, column, record.flags & RP_OS_ORIGINAL, false, out);
}

// The count k picks the form: 0 for the whole column, 1 for a single item and 2 for a row range in
// either order. With 10 rows, subscripts 8 and 20 are clamped to 8 to 10, giving indexes 7 to 9
// and an array of three.
std::int32_t rpPropGetColumn(RPInstance* r, RPObjectStorage record, const std::uint32_t* s, std::uint32_t k,
                             RPScriptValue* out) {
  r = data_owner(r);
  if (!r || !table_of(r)) return -4;
  const std::int32_t rows = rpPropRowCount(r, record);
  if (k >= 1 && s[0] == 0) return -6;
  record.flags |= RP_OS_COLUMN;
  if (k == 1) {
    record.firstRow = static_cast<std::int32_t>(s[0]);
    return rpPropGetItem(r, record, out);
  }
  // Held in 64 bits so that a subscript above the 32-bit signed range stays positive and compares
  // correctly with the row count.
  std::int64_t first = 1, last = rows;
  if (k == 2) {
    first = std::min(s[0], s[1]);
    last = std::max(s[0], s[1]);
  }
  if (rows == 0 || first > rows) return -6;
  last = std::min<std::int64_t>(last, rows);
  const std::int16_t column = rpPropColumnOf(record);
  if (column < 1 || column > column_count(r)) return -5;
  // Only ranges are refused here; a single blob-like item has already returned above with an empty
  // value.
  if (blob_like(column_type(r, column))) return -3;
  record.firstRow = static_cast<std::int32_t>(first - 1);
  record.lastRow = static_cast<std::int32_t>(last - 1);
  return build_array(r, record, false, out);
}

// The instance is not exchanged for the data owner, because the field belongs to this report; only
// the row count comes from the owner. Rows of the primary buffer are used whatever buffer the
// record names.
std::int32_t rpPropGetCompute(RPInstance* r, RPObjectStorage record, const std::uint32_t* s, std::uint32_t k,
                              RPScriptValue* out) {
  if (!r || !r->report || !table_of(r)) return -4;
  const std::int32_t id = compute_id(r, record);
  if (id < 0) return -5;
  const std::int32_t rows = table_of(data_owner(r))->BufferRowCount(RP_BUFFER_PRIMARY);
  if (k >= 1 && s[0] == 0) return -6;
  std::int64_t first = 1, last = rows;
  if (k == 1) {
    if (static_cast<std::int64_t>(s[0]) > rows) return -6;
    *out = compute_value(r, id, static_cast<std::int32_t>(s[0]) - 1);
    return 0;
  }
  if (k == 2) {
    first = std::min(s[0], s[1]);
    last = std::max(s[0], s[1]);
  }
  if (rows == 0 || first > rows) return -6;
  last = std::min<std::int64_t>(last, rows);
  std::vector<Value> items;
  for (std::int64_t i = first - 1; i < last; ++i) items.push_back(compute_value(r, id, static_cast<std::int32_t>(i)));
  *out = array_of(std::move(items));
  return 0;
}

// The count k picks the form: 0 for everything, 1 for a row, 2 for row and column, and 4 for two
// corners given as row, column, row, column. With 5 rows and 3 columns, corners 2, 2 and 9, 9 give
// rows 2 to 5 and columns 2 to 3.
std::int32_t rpPropGetData(RPInstance* r, RPObjectStorage record, const std::uint32_t* s, std::uint32_t k,
                           RPScriptValue* out) {
  r = data_owner(r);
  if (!r || !table_of(r)) return -4;
  const std::int32_t columns = column_count(r);
  const std::int32_t rows = rpPropRowCount(r, record);
  if (k == 2) {
    if (s[1] < 1 || static_cast<std::int64_t>(s[1]) > columns) return -5;
    if ((record.flags & RP_OS_PRIMARY) && static_cast<std::int64_t>(s[0]) > rows) return -6;
    if (s[0] == 0) return -6;
    record.firstRow = static_cast<std::int32_t>(s[0]);
    record.column = static_cast<std::int16_t>(s[1]);
    record.object = table_of(r)->columns[s[1]].object;
    // An object that is not a column is dropped, leaving the column number set just above to
    // decide.
    if (record.object && record.object->kind != RP_GOB_COLUMN) record.object = nullptr;
    return rpPropGetItem(r, record, out);
  }
  std::int64_t firstRow = 1, lastRow = rows, firstColumn = 1, lastColumn = columns;
  if (k == 1) {
    firstRow = lastRow = s[0];
  } else if (k == 4) {
    firstRow = std::min(s[0], s[2]);
    lastRow = std::max(s[0], s[2]);
    firstColumn = std::min(s[1], s[3]);
    lastColumn = std::max(s[1], s[3]);
  }
  // The start of the range must exist, while the end is merely clamped below, so a range that
  // begins past the last row is an error and not an empty array.
  if (rows == 0 || firstRow < 1 || firstRow > rows) return -6;
  if (firstColumn < 1 || firstColumn > columns) return -5;
  lastRow = std::min<std::int64_t>(lastRow, rows);
  lastColumn = std::min<std::int64_t>(lastColumn, columns);
  if (range_has_blob(r, static_cast<std::int32_t>(firstColumn), static_cast<std::int32_t>(lastColumn))) return -3;
  // A column flag left on the record would make build_array ignore the column range set below.
  record.flags &= static_cast<std::uint16_t>(~RP_OS_COLUMN);
  record.firstRow = static_cast<std::int32_t>(firstRow - 1);
  record.lastRow = static_cast<std::int32_t>(lastRow - 1);
  record.firstColumn = static_cast<std::int16_t>(firstColumn);
  record.lastColumn = static_cast<std::int16_t>(lastColumn);
  // One row read at report level gives that row's columns; through a
  // qualifier (the data flag kept) an array holding the row.
  return build_array(r, record, k == 4, out);
}

std::int32_t rpPropGetSelected(RPInstance* r, const RPObjectStorage& record, RPScriptValue* out) {
  r = data_owner(r);
  if (!r || !table_of(r)) return -4;
  RPObjectStorage selected = record;
  selected.flags |= RP_OS_SELECTED;
  if (selected.flags & RP_OS_COLUMN) {
    const std::int16_t column = rpPropColumnOf(selected);
    if (column < 1 || column > column_count(r)) return -5;
    if (blob_like(column_type(r, column))) return -3;
  } else if (range_has_blob(r, selected.firstColumn, selected.lastColumn)) {
    return -3;
  }
  // With no row selected this still succeeds and gives an empty array. One selected row without
  // the data flag gives its columns as a flat array.
  return build_array(r, selected, false, out);
}

std::int32_t rpPropSetColumn(RPInstance* r, RPObjectStorage record, const std::uint32_t* s, std::uint32_t k,
                             const RPScriptValue& v) {
  r = data_owner(r);
  if (!r || !table_of(r) || !r->report) return -4;
  const std::int16_t column = rpPropColumnOf(record);
  if (column < 1 || column > column_count(r)) return -5;
  if (k >= 1 && s[0] == 0) return -6;
  record.flags |= RP_OS_COLUMN;
  // Subscripts count from 1 and may come in either order: 7 and 3 become rows 2 to 6. Without
  // subscripts the write starts at the first row.
  record.firstRow = k >= 1 ? static_cast<std::int32_t>(k == 2 ? std::min(s[0], s[1]) : s[0]) - 1 : 0;
  record.lastRow = k == 2 ? static_cast<std::int32_t>(std::max(s[0], s[1])) - 1 : record.firstRow;
  if (const std::int32_t rc = write_range(r, record, v)) return rc;
  // Set only after the write, since appended rows change the count and the refresh must cover them
  // too.
  if (k == 0) record.lastRow = rpPropRowCount(r, record) - 1;  // the whole column
  after_write(r, record, k == 1);
  return 0;
}

std::int32_t rpPropSetData(RPInstance* r, RPObjectStorage record, const std::uint32_t* s, std::uint32_t k,
                           const RPScriptValue& v) {
  r = data_owner(r);
  if (!r || !table_of(r) || !r->report) return -4;
  const std::int32_t columns = column_count(r);
  record.flags &= static_cast<std::uint16_t>(~RP_OS_COLUMN);
  record.firstColumn = 1;
  record.lastColumn = static_cast<std::int16_t>(columns);
  std::int32_t rc = 0;
  if (k == 0) {
    if (v.kind != Value::Array) return -4;
    if (v.dimensions > 1) return -2;
    // Replacing everything needs one inner array or structure per row. A flat array gives -5
    // before any old row is discarded.
    rc = rows_of_arrays(v) ? replace_rows(r, record, v) : -5;
  } else {
    for (std::uint32_t i = 0; i < k; ++i)
      if (s[i] == 0) return (i % 2) ? -5 : -6;
    if (k == 2) {
      if (static_cast<std::int64_t>(s[1]) > columns) return -5;
      record.flags |= RP_OS_COLUMN;
      record.column = static_cast<std::int16_t>(s[1]);
      // Cleared so that rpPropColumnOf uses the column number from the subscript and not an object
      // left on the record.
      record.object = nullptr;
      record.firstRow = record.lastRow = static_cast<std::int32_t>(s[0]) - 1;
    } else if (k == 1) {
      record.firstRow = record.lastRow = static_cast<std::int32_t>(s[0]) - 1;
    } else {
      record.firstRow = static_cast<std::int32_t>(std::min(s[0], s[2])) - 1;
      record.lastRow = static_cast<std::int32_t>(std::max(s[0], s[2])) - 1;
      record.firstColumn = static_cast<std::int16_t>(std::min(s[1], s[3]));
      // The last column is clamped to the table, while a first column beyond it is refused on the
      // next line.
      record.lastColumn = static_cast<std::int16_t>(std::min<std::uint32_t>(std::max(s[1], s[3]), columns));
      if (record.firstColumn > columns) return -5;
    }
    rc = write_range(r, record, v);
  }
  if (rc) return rc;
  if (k == 0) {
    // The rows were replaced as a whole, so the refresh covers the new count and not the range the
    // record came with.
    record.firstRow = 0;
    record.lastRow = rpPropRowCount(r, record) - 1;
  }
  after_write(r, record, k == 2);
  return 0;
}

std::int32_t rpPropSetSelected(RPInstance* r, const RPObjectStorage& record, const RPScriptValue& v) {
  r = data_owner(r);
  if (!r || !table_of(r) || !r->report) return -4;
  RPObjectStorage selected = record;
  selected.flags |= RP_OS_SELECTED;
  // A single value is refused: the selected rows take either one structure repeated over them or
  // an array with one element for each.
  if (v.kind != Value::Structure && v.kind != Value::Array) return -4;
  if (v.kind == Value::Structure) {
    if (const std::int32_t rc = write_range(r, selected, v)) return rc;
  } else {
    // One element per selected row, in row order.
    const std::vector<std::int32_t> rows = rows_of(r, selected);
    // Stops at the shorter of the two lists: with three selected rows and two elements, the third
    // row keeps its data.
    for (std::size_t i = 0; i < rows.size() && i < v.items.size(); ++i)
      if (const std::int32_t rc = write_row(r, selected, rows[i], v.items[i])) return rc;
  }
  after_write(r, selected, false);
  return 0;
}
