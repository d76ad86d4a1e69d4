/*
 * Reads, writes and re-flags single items of an instance's data buffers. Calls that name a buffer
 * by id and a row from 1 pass through resolve, which checks them and fills a Target with a 0-based
 * index; 0 means success and negative codes tell the failures apart. The tblAssign functions skip
 * that step: they take a table, buffer and 0-based row that the caller has already checked. A
 * write builds a new value in the storage of the rows' owner and hands it to the buffer, while the
 * status setters keep the row flags and the stored originals in step.
 */
#include "engine/data/update/rpitem.h"

#include <cmath>
#include <cstring>
#include <string>

#include "engine/data/rpitemread.h"
#include "engine/definition/table/rpitemtext.h"
#include "engine/definition/table/rpstorage.h"
#include "engine/definition/util/rpinstservices.h"

namespace {

using Traits = std::char_traits<char16_t>;

// A timestamp is stored as text, not as an SHTime, so it goes with the char type here and
// is_datetime leaves it out.
bool is_text(std::uint8_t type) { return type == RP_TYPE_CHAR || type == RP_TYPE_TIMESTAMP; }
bool is_blob(std::uint8_t type) { return type == RP_TYPE_BLOB || type == RP_TYPE_BLOB2; }
bool is_datetime(std::uint8_t type) {
  return type == RP_TYPE_DATETIME || type == RP_TYPE_DATE || type == RP_TYPE_TIME;
}

// The checks every entry point makes, in the order column, buffer, row.
struct Target {
  RPDataTable* table = nullptr;
  RPDataBuffer* buffer = nullptr;
  std::int32_t index = -1;  // 0-based
  // Stays 0 when the caller passes column 0, as the row-level functions do.
  std::uint8_t type = 0;
};

// codes: the results for a bad column, buffer and row.
std::int32_t resolve(RPInstance* r, std::int32_t buffer, std::int32_t row, std::int32_t column, Target* out,
                     std::int32_t badColumn = -2, std::int32_t badBuffer = -5, std::int32_t badRow = -1) {
  RPDataTable* t = r ? r->dataTable : nullptr;
  // A missing instance or table answers with the buffer's code, and does so before the column is
  // looked at.
  if (!t) return badBuffer;
  // Column 0 gets by only when badColumn is 0, which the row-status calls pass because they name
  // no column. Any other column number is still checked for them.
  if (column != 0 || badColumn != 0) {
    if (!t->IsValidColumn(column)) return badColumn;
  }
  RPDataBuffer* b = t->BufferById(buffer);
  if (!b) return badBuffer;
  // Rows are counted from 1 here. An empty slot in the row array is treated like a row out of
  // range, so callers may use the row without a null test.
  if (row < 1 || row > b->rowCount || !b->rows || !b->rows[row - 1]) return badRow;
  out->table = t;
  out->buffer = b;
  out->index = row - 1;
  out->type = column > 0 ? t->columns[column].type : 0;
  return 0;
}

using ItemRead = RPItemRead;

// The pool that new items of the instance's rows come from.
RPInstance* pool_owner(RPInstance* r) { return rpRowsOwner(r); }

// The block is zeroed and comes from the rows' owner, which need not be r itself. free_value gives
// it back to that same storage, so the two must keep using the same owner.
void* new_value(RPInstance* r, std::uint32_t size) {
  RPInstance* o = pool_owner(r);
  void* block = kvstg_alc(o->storage, size, o->pool);
  if (block) std::memset(block, 0, size);
  return block;
}

void free_value(RPInstance* r, void* value) {
  if (value) kvstg_fee(pool_owner(r)->storage, value);
}

// Hands a new value (or null) to the buffer; -1 with the value freed when
// it could not be stored.
std::int32_t replace(RPInstance* r, RPDataBuffer* b, std::int32_t index, std::int32_t column, void* value) {
  if (b->ReplaceItem(index, column, value)) return 0;
  free_value(r, value);
  return -1;
}

// A double truncated toward zero into a 32-bit column; false when the
// value has no 32-bit form there (NaN, infinite or out of range).
bool to_32(double v, bool isUnsigned, std::uint32_t* out) {
  if (!std::isfinite(v)) return false;
  // Truncation comes before the range test, so the fraction never causes a refusal: 4294967295.9
  // becomes 4294967295 and -0.5 becomes 0 in an unsigned column, while -1.0 is refused. The test
  // itself has to precede the cast, since casting a double that is out of range to an integer is
  // undefined.
  const double t = std::trunc(v);
  if (isUnsigned) {
    if (t < 0.0 || t > 4294967295.0) return false;
    *out = static_cast<std::uint32_t>(t);
  } else {
    if (t < -2147483648.0 || t > 2147483647.0) return false;
    *out = static_cast<std::uint32_t>(static_cast<std::int32_t>(t));
  }
  return true;
}

double ulong_as_double(std::uint32_t v) { return static_cast<double>(v); }

// Numeric value kinds into numeric columns.
enum class Kind { Double, Real, Long, ULong, Decimal };

// Carries one value with its kind; only the field that belongs to the kind is meaningful, the
// others stay zero.
struct Numeric {
  Kind kind;
  double d = 0;
  float f = 0;
  std::int32_t l = 0;
  std::uint32_t u = 0;
  SHDEC dec{};
};

std::int32_t assign_numeric(RPDataTable* t, RPInstance* r, RPDataBuffer* b, std::int32_t index, std::int32_t column,
                            const Numeric* n) {
  const std::uint8_t type = t->columns[column].type;
  if (type != RP_TYPE_NUMBER && type != RP_TYPE_DECIMAL && type != RP_TYPE_REAL && type != RP_TYPE_LONG &&
      type != RP_TYPE_ULONG)
    return -4;
  // Null is handled after the type check, so clearing a text column through a numeric call still
  // gives -4.
  if (!n) return replace(r, b, index, column, nullptr);
  const std::uint32_t size = type == RP_TYPE_NUMBER ? 8 : type == RP_TYPE_DECIMAL ? 16 : 4;
  // Conversions that may refuse come before anything is made.
  std::uint32_t bits = 0;
  if (type == RP_TYPE_LONG || type == RP_TYPE_ULONG) {
    const bool isUnsigned = type == RP_TYPE_ULONG;
    switch (n->kind) {
      case Kind::Double:
        if (!to_32(n->d, isUnsigned, &bits)) return -4;
        break;
      case Kind::Real:
        if (!to_32(n->f, isUnsigned, &bits)) return -4;
        break;
      // Long and ULong sources pass their 32 bits on without a range test, unlike the floating
      // kinds: -1 put into a ULONG column reads back as 4294967295.
      case Kind::Long: bits = static_cast<std::uint32_t>(n->l); break;
      case Kind::ULong: bits = n->u; break;
      case Kind::Decimal:
        if (isUnsigned) {
          shDecToUlong(&bits, &n->dec);
        } else {
          std::int32_t l = 0;
          shDecToLong(&l, &n->dec);
          bits = static_cast<std::uint32_t>(l);
        }
        break;
    }
  }
  // From here each path ends in replace, which stores the block or frees it. An early return added
  // below would lose it.
  void* value = new_value(r, size);
  if (!value) return -1;
  switch (type) {
    case RP_TYPE_NUMBER: {
      double v = 0;
      switch (n->kind) {
        case Kind::Double: v = n->d; break;
        case Kind::Real: v = n->f; break;
        case Kind::Long: v = n->l; break;
        case Kind::ULong: v = ulong_as_double(n->u); break;
        case Kind::Decimal: shDecToDouble(&v, &n->dec); break;
      }
      std::memcpy(value, &v, 8);
      break;
    }
    case RP_TYPE_DECIMAL: {
      auto* d = static_cast<SHDEC*>(value);
      switch (n->kind) {
        case Kind::Double: shDoubleToDec(d, &n->d); break;
        case Kind::Real: shFloatToDec(d, &n->f); break;
        case Kind::Long: shLongToDec(d, n->l); break;
        case Kind::ULong: shUlongToDec(d, n->u); break;
        // A decimal source is rounded to the column's decimals; the four other kinds are converted
        // without looking at them.
        case Kind::Decimal: shRoundDec(d, &n->dec, t->columns[column].decimals); break;
      }
      break;
    }
    case RP_TYPE_REAL: {
      float v = 0;
      switch (n->kind) {
        case Kind::Double: v = static_cast<float>(n->d); break;
        case Kind::Real: v = n->f; break;
        case Kind::Long: v = static_cast<float>(n->l); break;
        case Kind::ULong: v = static_cast<float>(ulong_as_double(n->u)); break;
        case Kind::Decimal: shDecToFloat(&v, &n->dec); break;
      }
      std::memcpy(value, &v, 4);
      break;
    }
    // LONG and ULONG share this case, because bits already holds the pattern for either type.
    default:
      std::memcpy(value, &bits, 4);
      break;
  }
  return replace(r, b, index, column, value);
}

// A value of one numeric kind assigned through assign_numeric; null for none.
template <typename V>
std::int32_t assign_as(RPDataTable* t, RPInstance* r, RPDataBuffer* b, std::int32_t row, std::int32_t column, Kind kind,
                       V Numeric::*field, const V* value) {
  // kind and field must name the same member, as Kind::Real and &Numeric::f do; with a mismatch
  // assign_numeric would read a field left at zero. A null value is passed on as a null Numeric,
  // so the column type is still checked.
  Numeric n{kind};
  if (value) n.*field = *value;
  return assign_numeric(t, r, b, row, column, value ? &n : nullptr);
}

// The current or original value as a double; codes as tblGetItemDouble.
std::int32_t read_double(const void* v, std::uint8_t type, double* out) {
  switch (type) {
    case RP_TYPE_NUMBER: std::memcpy(out, v, 8); return 0;
    case RP_TYPE_DECIMAL: {
      SHDEC d;
      std::memcpy(&d, v, 16);
      // An overflowed decimal has no usable double and gives -6, the same code that callers return
      // for a null item.
      if (d.flags & SHDEC_OVERFLOW) return -6;
      shDecToDouble(out, &d);
      return 0;
    }
    case RP_TYPE_REAL: {
      float f;
      std::memcpy(&f, v, 4);
      *out = f;
      return 0;
    }
    case RP_TYPE_LONG: {
      std::int32_t l;
      std::memcpy(&l, v, 4);
      *out = l;
      return 0;
    }
    case RP_TYPE_ULONG: {
      std::uint32_t u;
      std::memcpy(&u, v, 4);
      *out = ulong_as_double(u);
      return 0;
    }
    default: return -4;
  }
}

bool type_is_numeric(std::uint8_t type) {
  return type == RP_TYPE_NUMBER || type == RP_TYPE_DECIMAL || type == RP_TYPE_REAL || type == RP_TYPE_LONG ||
         type == RP_TYPE_ULONG;
}

// Whether any column of the row still keeps an original.
bool any_original(const RPDataTable* t, const RPRowHeader* h) {
  if (!h->originals) return false;
  for (std::int32_t c = 1; c < t->columnCount; ++c) {
    // The comparison is with RP_NO_ORIGINAL and not with null, because null can itself be an
    // original: tblSetItemStatus stores it for an item whose current value is null.
    if (h->originals[c] != RP_NO_ORIGINAL) return true;
  }
  return false;
}

// The originals are dropped column by column before the array that holds them is freed; the other
// way round their slots would be gone.
void release_originals(RPDataBuffer* b, std::int32_t index) {
  const RPDataTable* t = b->table;
  for (std::int32_t c = 1; c < t->columnCount; ++c) b->DropOriginal(index, c);
  b->FreeOriginals(index);
}

}  // namespace

// ---------------------------------------------------------------- reading

std::int32_t tblGetItemStringEx(RPInstance* r, std::int32_t buffer, std::int32_t row, std::int32_t column,
                                char16_t** text, std::int32_t original, std::int32_t length, std::int32_t* outLength,
                                kvstg_pool* pool, std::uint32_t, std::int32_t formatOption) {
  Target g;
  if (const std::int32_t bad = resolve(r, buffer, row, column, &g)) return bad;
  if (is_blob(g.type)) return -4;
  ItemRead item(g.buffer, g.index, column, original != 0);
  // length selects who provides the memory. Above 0, *text is the caller's buffer of that many
  // units; otherwise a block is allocated from pool and returned through *text.
  const bool allocate = length <= 0;
  if (!item.value) {
    if (text) {
      if (allocate) {
        *text = nullptr;
      } else if (*text) {
        (*text)[0] = 0;
      }
    }
    // A null item reports 0 with the result -6, whereas an empty text reports 1 for its
    // terminator, so the two can be told apart.
    if (outLength) *outLength = 0;
    return -6;
  }
  char16_t* converted = nullptr;
  const char16_t* source;
  if (is_text(g.type) || rpInstanceServices().IsQueryMode(r)) {  // criteria rows hold texts in every column
    // This points at the item itself, so it is not freed at the end; only a text made by the
    // formatter is.
    source = static_cast<const char16_t*>(item.value);
  } else {
    converted = tblFormatItemText(r, item.value, g.type, nullptr, formatOption);
    source = converted ? converted : u"";
  }
  const std::size_t n = Traits::length(source);
  std::int32_t result = 0;
  if (!text) {
    // Only the length is wanted.
  } else if (!allocate) {
    // The copy always ends within the caller's length.
    if (*text) {
      // One unit is kept for the terminator: with length 4, "abcdef" is stored as "abc" plus the
      // zero.
      const std::size_t room = static_cast<std::size_t>(length) - 1;
      const std::size_t copied = n < room ? n : room;
      Traits::copy(*text, source, copied);
      (*text)[copied] = 0;
    }
  } else if (n >= 0x3FFFFFFF) {
    *text = nullptr;
    // The failure is recorded and not returned at once, so that the converted text is still freed
    // below.
    result = -1;
  } else {
    // The limit above keeps the byte count within 32 bits: the longest text let through has
    // 0x3FFFFFFE units and needs 0x7FFFFFFE bytes.
    auto* block = static_cast<char16_t*>(kvstg_alc(r->storage, static_cast<std::uint32_t>((n + 1) * 2), pool));
    if (block) {
      Traits::copy(block, source, n + 1);
    } else {
      result = -1;
    }
    *text = block;
  }
  // This is the full length with terminator even if the copy was cut short: "abcdef" gives 7 for a
  // buffer of 4. A caller can ask for the length with a null text first and then provide the room.
  if (outLength) *outLength = static_cast<std::int32_t>(n + 1);
  if (converted) kvstg_fee(r->storage, converted);
  return result;
}

std::int32_t tblGetItemString(RPInstance* r, std::int32_t buffer, std::int32_t row, std::int32_t column,
                              char16_t** text, std::int32_t original, std::int32_t length, std::int32_t* outLength,
                              kvstg_pool* pool, std::uint32_t poolFlags) {
  return tblGetItemStringEx(r, buffer, row, column, text, original, length, outLength, pool, poolFlags, 0);
}

std::int32_t tblGetItemNumber(RPInstance* r, std::int32_t buffer, std::int32_t kind, std::int32_t row,
                              std::int32_t column, void* value, std::int32_t original) {
  // kind tells what value points to, with the same numbers as tblSetItemValue. A kind not listed
  // here returns 0 and leaves value untouched.
  switch (kind) {
    case 2: return tblGetItemDouble(r, buffer, row, column, static_cast<double*>(value), original);
    case 3: return tblGetItemDateTime(r, buffer, row, column, static_cast<SHTime*>(value), original);
    case 10: return tblGetItemDecimal(r, buffer, row, column, static_cast<SHDEC*>(value), original);
    default: return 0;
  }
}

std::int32_t tblGetItemDouble(RPInstance* r, std::int32_t buffer, std::int32_t row, std::int32_t column, double* value,
                              std::int32_t original) {
  Target g;
  if (const std::int32_t bad = resolve(r, buffer, row, column, &g)) return bad;
  if (!type_is_numeric(g.type)) return -4;
  ItemRead item(g.buffer, g.index, column, original != 0);
  if (!item.value) return -6;
  double v = 0;
  const std::int32_t result = read_double(item.value, g.type, &v);
  // The result goes through a local, so on failure the caller's variable keeps what it had. A null
  // value asks for the code alone.
  if (result == 0 && value) *value = v;
  return result;
}

std::int32_t tblGetItemDecimal(RPInstance* r, std::int32_t buffer, std::int32_t row, std::int32_t column, SHDEC* value,
                               std::int32_t original) {
  Target g;
  if (const std::int32_t bad = resolve(r, buffer, row, column, &g)) return bad;
  if (!type_is_numeric(g.type)) return -4;
  ItemRead item(g.buffer, g.index, column, original != 0);
  if (!item.value) return -6;
  SHDEC d{};
  switch (g.type) {
    case RP_TYPE_NUMBER: {
      double v;
      std::memcpy(&v, item.value, 8);
      shDoubleToDec(&d, &v);
      break;
    }
    // The decimal is copied with its flags, so an overflowed one is returned here with 0, while
    // tblGetItemDouble answers -6 for it.
    case RP_TYPE_DECIMAL: std::memcpy(&d, item.value, 16); break;
    case RP_TYPE_REAL: {
      float f;
      std::memcpy(&f, item.value, 4);
      shFloatToDec(&d, &f);
      break;
    }
    case RP_TYPE_LONG: {
      std::int32_t l;
      std::memcpy(&l, item.value, 4);
      shLongToDec(&d, l);
      break;
    }
    // Only ULONG can arrive here, since type_is_numeric has turned away all types but the five
    // numeric ones.
    default: {
      std::uint32_t u;
      std::memcpy(&u, item.value, 4);
      shUlongToDec(&d, u);
      break;
    }
  }
  if (value) *value = d;
  return 0;
}

std::int32_t tblGetItemDateTime(RPInstance* r, std::int32_t buffer, std::int32_t row, std::int32_t column,
                                SHTime* value, std::int32_t original) {
  Target g;
  if (const std::int32_t bad = resolve(r, buffer, row, column, &g)) return bad;
  if (!is_datetime(g.type)) return -4;
  ItemRead item(g.buffer, g.index, column, original != 0);
  if (!item.value) return -6;
  // The no-time and no-date markers that tblAssignDateTime puts into an item are copied along, so
  // a date column's value has no valid hour.
  if (value) std::memcpy(value, item.value, sizeof(SHTime));
  return 0;
}

std::uint16_t tblGetColumnType(RPInstance* r, std::int32_t column) {
  RPDataTable* t = r ? r->dataTable : nullptr;
  // 65534 lies beyond any 8-bit type code, so it cannot be mistaken for a column's type.
  return t && t->IsValidColumn(column) ? t->columns[column].type : 65534;
}

std::int32_t tblGetItemLength(RPInstance* r, std::int32_t buffer, std::int32_t row, std::int32_t column,
                              std::int32_t original) {
  Target g;
  // A bad row gives -5 here, as a bad buffer does, and not the usual -1; -2 is left for the column
  // and for types without a size.
  if (const std::int32_t bad = resolve(r, buffer, row, column, &g, -2, -5, -5)) return bad;
  switch (g.type) {
    case RP_TYPE_CHAR:
    case RP_TYPE_TIMESTAMP: {
      ItemRead item(g.buffer, g.index, column, original != 0);
      // Counted in units without the terminator. A null text gives 0, where tblGetItemTextLength
      // answers -6.
      return item.value ? static_cast<std::int32_t>(Traits::length(static_cast<const char16_t*>(item.value))) : 0;
    }
    default: {
      // The record size of a fixed-size type; -2 for a type without one.
      const std::uint32_t size = rpItemValueSize(g.type, nullptr);
      return size ? static_cast<std::int32_t>(size) : -2;
    }
  }
}

std::int32_t tblGetItemTextLength(RPInstance* r, std::int32_t buffer, std::int32_t row, std::int32_t column,
                                  std::int32_t original) {
  Target g;
  if (const std::int32_t bad = resolve(r, buffer, row, column, &g, -5, -5, -5)) return bad;
  if (is_blob(g.type)) return -4;
  ItemRead item(g.buffer, g.index, column, original != 0);
  if (!item.value) return -6;
  if (is_text(g.type)) return static_cast<std::int32_t>(Traits::length(static_cast<const char16_t*>(item.value)));
  // A value that is not text is formatted only to be measured, and the temporary text is freed
  // before returning.
  char16_t* text = tblValueToText(r, item.value, g.type, nullptr);
  const std::int32_t n = text ? static_cast<std::int32_t>(Traits::length(text)) : 0;
  if (text) kvstg_fee(r->storage, text);
  return n;
}

std::int32_t tblIsItemNull(RPInstance* r, std::int32_t buffer, std::int32_t row, std::int32_t column,
                           std::int32_t original, std::int32_t* isNull) {
  Target g;
  if (const std::int32_t bad = resolve(r, buffer, row, column, &g)) return bad;
  // Asking for the original of an item that keeps none falls back to the current value. Only the
  // stored pointer is tested, so blob columns are accepted too.
  const void* value = original && g.buffer->HasOriginal(g.index, column) ? g.buffer->Original(g.index, column)
                                                                          : rpRowItems(g.buffer->Row(g.index))[column];
  if (isNull) *isNull = value == nullptr ? 1 : 0;
  return 0;
}

std::int32_t tblIsItemModified(RPInstance* r, std::int32_t buffer, std::int32_t row, std::int32_t column) {
  Target g;
  if (const std::int32_t bad = resolve(r, buffer, row, column, &g)) return bad;
  // In a row that is not new, an item counts as modified exactly when it keeps an original. A new
  // row is judged by its modified flag and the item: after one column is typed in, that column
  // gives 1 and those still null give 0.
  if (!g.buffer->IsNew(g.index)) return g.buffer->HasOriginal(g.index, column) ? 1 : 0;
  return g.buffer->IsModified(g.index) && rpRowItems(g.buffer->Row(g.index))[column] ? 1 : 0;
}

std::int32_t tblGetRowStatus(RPInstance* r, std::int32_t buffer, std::int32_t row) {
  Target g;
  if (const std::int32_t bad = resolve(r, buffer, row, 0, &g, 0)) return bad;
  const std::uint16_t s = g.buffer->Header(g.index)->status;
  // The two flags add up to 0 for unchanged, 1 for modified, 2 for new and 3 for new and modified;
  // failures are negative, so they never overlap.
  return ((s & RP_ROW_NEW) ? 2 : 0) + ((s & RP_ROW_MODIFIED) ? 1 : 0);
}

// ---------------------------------------------------------------- writing

std::int32_t tblAssignString(RPDataTable* t, RPInstance* r, RPDataBuffer* b, std::int32_t row, std::int32_t column,
                             const char16_t* value) {
  // In query mode each column accepts text, which matches tblGetItemStringEx reading every item as
  // text then. Outside it, even a null is refused for a column that is not text.
  if (!is_text(t->columns[column].type) && !rpInstanceServices().IsQueryMode(r)) return -4;
  void* copy = nullptr;
  if (value) {
    const std::size_t n = Traits::length(value);
    if (n >= 0x3FFFFFFF) return -1;
    copy = new_value(r, static_cast<std::uint32_t>((n + 1) * 2));
    if (!copy) return -1;
    Traits::copy(static_cast<char16_t*>(copy), value, n + 1);
  }
  return replace(r, b, row, column, copy);
}

std::int32_t tblAssignDouble(RPDataTable* t, RPInstance* r, RPDataBuffer* b, std::int32_t row, std::int32_t column,
                             const double* value) {
  return assign_as(t, r, b, row, column, Kind::Double, &Numeric::d, value);
}

std::int32_t tblAssignReal(RPDataTable* t, RPInstance* r, RPDataBuffer* b, std::int32_t row, std::int32_t column,
                           const float* value) {
  return assign_as(t, r, b, row, column, Kind::Real, &Numeric::f, value);
}

std::int32_t tblAssignLong(RPDataTable* t, RPInstance* r, RPDataBuffer* b, std::int32_t row, std::int32_t column,
                           const std::int32_t* value) {
  return assign_as(t, r, b, row, column, Kind::Long, &Numeric::l, value);
}

std::int32_t tblAssignULong(RPDataTable* t, RPInstance* r, RPDataBuffer* b, std::int32_t row, std::int32_t column,
                            const std::uint32_t* value) {
  return assign_as(t, r, b, row, column, Kind::ULong, &Numeric::u, value);
}

std::int32_t tblAssignDecimal(RPDataTable* t, RPInstance* r, RPDataBuffer* b, std::int32_t row, std::int32_t column,
                              const SHDEC* value) {
  return assign_as(t, r, b, row, column, Kind::Decimal, &Numeric::dec, value);
}

std::int32_t tblAssignDateTime(RPDataTable* t, RPInstance* r, RPDataBuffer* b, std::int32_t row, std::int32_t column,
                               const SHTime* value) {
  const std::uint8_t type = t->columns[column].type;
  // The type is checked before null is handled, so clearing a column of another type through this
  // call gives -4.
  if (!is_datetime(type)) return -4;
  if (!value) return replace(r, b, row, column, nullptr);
  auto* item = static_cast<SHTime*>(new_value(r, sizeof(SHTime)));
  if (!item) return -1;
  *item = *value;
  // A date column overwrites only the hour and a time column only the year. The other fields of
  // the unused half stay as the caller passed them, so the marker has to be tested before they are
  // read.
  if (type == RP_TYPE_DATE) {
    item->hour = SHTIME_NO_TIME;
  } else if (type == RP_TYPE_TIME) {
    item->year = SHTIME_NO_DATE;
  } else if (item->hour > 254) {
    // A date-only value into a datetime column is its midnight.
    item->microseconds = 0;
    item->hour = item->minute = item->second = 0;
  }
  return replace(r, b, row, column, item);
}

std::int32_t tblSetItemValue(RPInstance* r, std::int32_t buffer, std::int32_t kind, std::int32_t row,
                             std::int32_t column, const void* value) {
  Target g;
  if (const std::int32_t bad = resolve(r, buffer, row, column, &g)) return bad;
  RPDataTable* t = g.table;
  RPDataBuffer* b = g.buffer;
  const std::int32_t i = g.index;
  switch (kind) {
    case 1: return tblAssignString(t, r, b, i, column, static_cast<const char16_t*>(value));
    case 2: return tblAssignDouble(t, r, b, i, column, static_cast<const double*>(value));
    // Kinds 3, 4 and 5 all take an SHTime, and the column's type decides which half counts: kind 3
    // into a date column still loses its hour.
    case 3:
    case 4:
    case 5: return tblAssignDateTime(t, r, b, i, column, static_cast<const SHTime*>(value));
    case 10: return tblAssignDecimal(t, r, b, i, column, static_cast<const SHDEC*>(value));
    case 11: return tblAssignReal(t, r, b, i, column, static_cast<const float*>(value));
    case 12: return tblAssignLong(t, r, b, i, column, static_cast<const std::int32_t*>(value));
    case 13: return tblAssignULong(t, r, b, i, column, static_cast<const std::uint32_t*>(value));
    default: return 0;
  }
}

std::int32_t tblSetItemNull(RPInstance* r, std::int32_t buffer, std::int32_t kind, std::int32_t row,
                            std::int32_t column) {
  // kind matters even without a value, because the matching assign function checks the column type
  // first: kind 2 on a char column gives -4 and leaves the item as it was.
  return tblSetItemValue(r, buffer, kind, row, column, nullptr);
}

std::int32_t tblSetItemStatus(RPInstance* r, std::int32_t buffer, std::int32_t row, std::int32_t column,
                              std::int32_t status) {
  Target g;
  if (const std::int32_t bad = resolve(r, buffer, row, column, &g)) return bad;
  if (status != 0 && status != 1) return -5;
  RPDataBuffer* b = g.buffer;
  const std::int32_t i = g.index;
  RPRowHeader* h = b->Header(i);
  const bool key = (g.table->columns[column].flags2 & RP_COLUMN_KEY) != 0;
  if (status == 0) {
    // Setting status 0 forgets the original but leaves the current value alone; nothing is rolled
    // back.
    b->DropOriginal(i, column);
    if (key) h->status &= ~RP_ROW_KEY_MODIFIED;
    // The row stays modified while another column keeps an original. With originals in columns 2
    // and 3, resetting 2 changes nothing here, and resetting 3 then clears the flag and frees the
    // array.
    if (!any_original(g.table, h)) {
      h->status &= ~RP_ROW_MODIFIED;
      b->FreeOriginals(i);
    }
    return 0;
  }
  // An item already marked keeps its first original. Copying again would replace it with the
  // edited value.
  if (b->HasOriginal(i, column)) return 0;
  void* current = rpRowItems(b->Row(i))[column];
  void* original = nullptr;
  if (current) {
    if (is_blob(g.type)) {
      // A blob gets a marker in place of a copy. The marker is not an allocated block, which is
      // why the failure path below must not free it.
      original = RP_BLOB_ORIGINAL;
    } else if (b->storageMode != RP_STORAGE_MEMORY) {
      original = tblGetItemCopy(b->owner, column, b->storageMode, current);
    } else {
      original = rpCopyItemValue(pool_owner(r), g.type, current);
    }
    // Tested only for an item that has a value; for a null item a null original is correct and no
    // failure.
    if (!original) return -1;
  }
  // The copy is made before the array and the flags are touched last, so a failure on the way
  // leaves the row's status unchanged.
  if (!h->originals && !b->CreateOriginals(b->Row(i))) {
    if (original && original != RP_BLOB_ORIGINAL) kvstg_fee(b->owner->storage, original);
    return -1;
  }
  h->originals[column] = original;
  h->status |= RP_ROW_MODIFIED;
  // A new row never gets the key flag, in line with tblSetRowStatus, which clears it whenever it
  // makes a row new.
  if (key && !(h->status & RP_ROW_NEW)) h->status |= RP_ROW_KEY_MODIFIED;
  return 0;
}

std::int32_t tblSetRowStatus(RPInstance* r, std::int32_t buffer, std::int32_t row, std::int32_t status) {
  Target g;
  if (const std::int32_t bad = resolve(r, buffer, row, 0, &g, 0)) return bad;
  RPDataBuffer* b = g.buffer;
  RPRowHeader* h = b->Header(g.index);
  switch (status) {
    case RP_STATUS_NOTMODIFIED:
      // RP_ROW_NEW is left standing, so a new and modified row becomes new, not unchanged. The
      // values stay as they are, and with the originals gone they become the state that later
      // edits are compared with.
      h->status &= ~(RP_ROW_MODIFIED | RP_ROW_KEY_MODIFIED);
      release_originals(b, g.index);
      return 0;
    case RP_STATUS_DATAMODIFIED:
      // No originals are created here. A row that had none is now modified as a whole, while
      // tblIsItemModified still gives 0 for each of its columns.
      h->status = static_cast<std::uint16_t>((h->status | RP_ROW_MODIFIED) & ~RP_ROW_NEW);
      return 0;
    case RP_STATUS_NEW:
    case RP_STATUS_NEWMODIFIED:
      // RP_STATUS_NEW does not clear the modified flag: a modified row set to new reads back as 3
      // from tblGetRowStatus. The stored originals are left in place as well.
      h->status |= RP_ROW_NEW;
      if (status == RP_STATUS_NEWMODIFIED) h->status |= RP_ROW_MODIFIED;
      h->status &= ~RP_ROW_KEY_MODIFIED;
      if (b->Id() == RP_BUFFER_PRIMARY) g.table->flags |= RP_TABLE_POSITIONS_STALE;
      return 0;
    default:
      return -5;
  }
}
