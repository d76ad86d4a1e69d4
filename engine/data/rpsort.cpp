/*
 * Turns sort text into a list of keys, compares values of every column type, and puts the rows of
 * a table's primary buffer in key order. Sort text is tried first as plain "column order" pairs
 * and otherwise handed to the expression engine, which makes the key nodes in both cases, so an
 * engine has to be installed before keys can be parsed. tblSort then takes each key out of its row
 * once, turns locale texts into byte keys, sorts small entries and writes the row pointers back.
 * Nulls come first throughout, in descending order too, and comparisons answer -1, 0 or 1. The
 * engine is one global pointer that this code does not own.
 */
#include "engine/data/rpsort.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <memory>
#include <string>

#include "base/containers/shsort.h"
#include "base/memory/kvstg.h"
#include "base/seams/seams.h"
#include "engine/definition/rpdatasource.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/definition/table/rpstorage.h"
#include "engine/expr/util/rplayout.h"
#include "platform/text/text.h"

namespace {

// Five digits keep the value at 99999 or below, far from overflowing while it is read and enough
// for a 16-bit column number.
constexpr std::size_t kMaxNumberDigits = 5;
constexpr std::size_t kMaxNameLength = 389;

// Reduces a result of any size to its sign, so that callers can negate it.
std::int32_t clamp(std::int32_t v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

// Uses only the less-than operator, so values that are neither smaller nor larger, such as a NaN
// against any number, count as equal.
template <typename T>
std::int32_t three_way(const T& a, const T& b) { return a < b ? -1 : b < a ? 1 : 0; }

// Nulls first, two nulls equal; false when neither is null.
template <typename P>
bool null_order(const P* a, const P* b, std::int32_t* result) {
  // The result is left untouched here, and the caller goes on to compare the values themselves.
  if (a && b) return false;
  *result = a ? 1 : b ? -1 : 0;
  return true;
}

std::int32_t compare_date_fields(const SHTime& a, const SHTime& b) {
  if (std::int32_t r = three_way(a.year, b.year)) return r;
  if (std::int32_t r = three_way(a.month, b.month)) return r;
  return three_way(a.day, b.day);
}

std::int32_t compare_time_fields(const SHTime& a, const SHTime& b) {
  if (std::int32_t r = three_way(a.hour, b.hour)) return r;
  if (std::int32_t r = three_way(a.minute, b.minute)) return r;
  if (std::int32_t r = three_way(a.second, b.second)) return r;
  return three_way(a.microseconds, b.microseconds);
}

// As a signed 16-bit number this is -32767; a year holding it marks the whole date as null.
constexpr std::int16_t kNullYear = static_cast<std::int16_t>(0x8001);

// Code units from 0xD800 up are refused, so half of a surrogate pair is never taken for a letter.
// Names with such characters leave the simple form.
bool is_letter(char16_t c) { return c < 0xD800 && u_isalpha(c); }
bool is_digit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool is_name_char(char16_t c) { return is_letter(c) || is_digit(c) || c == u'_' || c == u'$'; }

bool equals_folded(const char16_t* a, const std::u16string& b) {
  std::size_t i = 0;
  for (; a[i] && i < b.size(); ++i) {
    if (kvp::text::char_lower(a[i]) != kvp::text::char_lower(b[i])) return false;
  }
  // Both must end together: one text is zero-terminated, the other has a length, and a mere prefix
  // is no match.
  return !a[i] && i == b.size();
}

std::int16_t find_column(const RPDataTable* t, const std::u16string& name) {
  // Column 0 is not searched, and the first match wins. The -1 for an unknown name falls out at
  // the range check in parse_simple.
  for (std::uint16_t c = 1; c < t->columnCount; ++c) {
    const RPColumnInfo& col = t->columns[c];
    if (!(col.flags2 & RP_COLUMN_FREE) && col.name && equals_folded(col.name, name)) return static_cast<std::int16_t>(c);
  }
  return -1;
}

// Carries an order of 0 (ascending) or 1 (descending). The exact-text bit 2 that the comparison
// also knows cannot be expressed in the simple form.
struct SimpleKey {
  std::int16_t column;
  std::uint8_t order;
};

// The simple form: "column order" pairs separated by blanks or commas, a
// column by its number or name, order A or D (any case). False when the
// text is not of that form (or names a computed or blob column).
bool parse_simple(const RPDataTable* t, const char16_t* text, std::vector<SimpleKey>* keys) {
  const char16_t* p = text;
  for (;;) {
    while (*p == u' ' || *p == u',' || *p == u'\t') ++p;
    // Empty or blank text is therefore valid and gives no keys, which is how a sort is removed.
    if (!*p) return true;
    std::int32_t column = -1;
    if (is_digit(*p)) {
      std::size_t digits = 0;
      std::int32_t value = 0;
      while (is_digit(*p)) {
        // A sixth digit ends the simple form instead of being cut off.
        if (++digits > kMaxNumberDigits) return false;
        value = value * 10 + (*p++ - u'0');
      }
      column = value;
    } else if (is_letter(*p)) {
      std::u16string name;
      // A name swallows letters greedily, so it needs a blank before its order: "name A" is a key,
      // while "nameA" is read as one name without an order. After a number the blank may be
      // missing, as in "3D".
      while (is_name_char(*p)) {
        if (name.size() >= kMaxNameLength) return false;
        name.push_back(*p++);
      }
      column = find_column(t, name);
    } else {
      return false;
    }
    while (*p == u' ' || *p == u'\t') ++p;
    const char16_t order = kvp::text::char_upper(*p);
    if (order != u'A' && order != u'D') return false;
    ++p;
    // Rejects column 0, numbers past the last column and the -1 of an unknown name.
    if (column < 1 || column >= t->columnCount) return false;
    const RPColumnInfo& col = t->columns[column];
    if (col.compute || col.type == RP_TYPE_BLOB || col.type == RP_TYPE_BLOB2 || (col.flags2 & RP_COLUMN_FREE))
      return false;
    // Pairs are stored as they are read, so after a later failure the vector still holds the
    // earlier ones; callers must look at the result first.
    keys->push_back(SimpleKey{static_cast<std::int16_t>(column), static_cast<std::uint8_t>(order == u'D')});
    // A key ends at its order letter; the next must be separated.
    if (*p && *p != u' ' && *p != u',' && *p != u'\t') return false;
  }
}

RPSortKeys* make_key_list(RPInstance* r, std::size_t count) {
  auto* list = static_cast<RPSortKeys*>(kvstg_alc(r->storage, sizeof(RPSortKeys), r->pool));
  if (!list) return nullptr;
  // The count starts at 0 and the caller raises it per filled entry, so tblFreeSortKeys would
  // never visit an entry that was not written.
  list->count = 0;
  list->keys = static_cast<RPSortKey*>(kvstg_alc(r->storage, static_cast<std::uint32_t>(count * sizeof(RPSortKey)), r->pool));
  if (!list->keys) {
    // The half-made list is given back, so a failure leaves nothing allocated.
    kvstg_fee(r->storage, list);
    return nullptr;
  }
  return list;
}

// Item of a direct key: in memory the slot itself; on disk a copy.
struct ItemRead {
  RPInstance* r;
  std::int16_t column;
  std::int16_t mode;
  void* value;
  ItemRead(RPInstance* r, RPRow* row, std::int16_t column, std::int16_t mode)
      : r(r), column(column), mode(mode), value(nullptr) {
    // An empty slot is a null item and stays a null pointer, which the comparisons put first.
    void* slot = rpRowItems(row)[column];
    value = slot ? tblGetItemCopy(r, column, mode, slot) : nullptr;
  }
  ~ItemRead() {
    // In memory the value belongs to the row and must stay; only a disk copy is released.
    if (value && mode == RP_STORAGE_DISK) tblFreeItemCopy(r, column, mode, value);
  }
  // A second holder of the same disk copy would free it twice.
  ItemRead(const ItemRead&) = delete;
  ItemRead& operator=(const ItemRead&) = delete;
};

// Either pointer may be null, since each function called here orders nulls first. The type must be
// that of the column both items come from, because the pointers are cast without a check. Only
// texts make use of exact.
std::int32_t compare_items(std::uint8_t type, const void* a, const void* b, bool exact) {
  switch (type) {
    case RP_TYPE_CHAR:
      return exact ? tblCompareExactText(static_cast<const char16_t*>(a), static_cast<const char16_t*>(b))
                   : tblCompareText(static_cast<const char16_t*>(a), static_cast<const char16_t*>(b));
    case RP_TYPE_NUMBER: return tblCompareDouble(static_cast<const double*>(a), static_cast<const double*>(b));
    case RP_TYPE_DECIMAL: return tblCompareDecimal(static_cast<const SHDEC*>(a), static_cast<const SHDEC*>(b));
    case RP_TYPE_REAL: return tblCompareReal(static_cast<const float*>(a), static_cast<const float*>(b));
    case RP_TYPE_LONG: return tblCompareLong(static_cast<const std::int32_t*>(a), static_cast<const std::int32_t*>(b));
    case RP_TYPE_ULONG:
      return tblCompareULong(static_cast<const std::uint32_t*>(a), static_cast<const std::uint32_t*>(b));
    case RP_TYPE_DATE: return tblCompareDateItems(static_cast<const SHTime*>(a), static_cast<const SHTime*>(b));
    case RP_TYPE_TIME: return tblCompareTimeItems(static_cast<const SHTime*>(a), static_cast<const SHTime*>(b));
    default:
      return tblCompareDateTimeItems(static_cast<const SHTime*>(a), static_cast<const SHTime*>(b));
  }
}

// Two collation keys: memcmp over the shorter, then the shorter first.
std::int32_t compare_key_bytes(const std::string& bytes, const RPSortCell& a, const RPSortCell& b) {
  // Keys are kept as offsets into one string, because its memory can move while keys are still
  // being appended.
  const std::uint32_t n = a.keyLength < b.keyLength ? a.keyLength : b.keyLength;
  const int r = std::memcmp(bytes.data() + a.keyAt, bytes.data() + b.keyAt, n);
  if (r) return r < 0 ? -1 : 1;
  // When one key is the beginning of the other, the shorter one comes first.
  return three_way(a.keyLength, b.keyLength);
}

// The heap sort of sh_heapsort_items, each sift going down the path of the
// larger children first and back up to the entry's place: the path's
// entries order from large to small, so the place is the one the plain
// sift stops at, and every heap (and the order) is the plain sort's, with
// about half the comparisons.
template <typename T, typename Compare>
void heapsort_bottom_up(T* array, std::int32_t count, Compare cmp) {
  if (!array || count < 2) return;
  T* a = array - 1;  // 1-based view
  // While l is above 1 the loop builds the heap from the last parent down; afterwards each round
  // moves the largest entry to the end. Entries that compare equal do not keep their earlier
  // order. Sorting 5 9 7 builds 9 5 7, then gives 7 5 9 and finally 5 7 9.
  std::int32_t l = count / 2 + 1;
  std::int32_t r = count;
  for (;;) {
    T t;
    if (l > 1) {
      t = a[--l];
    } else {
      // The last entry is taken out before the largest one is written to its place; the other
      // order would lose it.
      t = a[r];
      a[r] = a[1];
      if (--r == 1) {
        a[1] = t;
        return;
      }
    }
    // Wider than the count, so doubling the index cannot overflow near the end of a large array.
    std::int64_t hole = l;
    for (std::int64_t j = 2 * hole; j <= r; j = 2 * hole) {
      if (j < r && cmp(a[j], a[j + 1]) < 0) ++j;
      a[hole] = a[j];
      hole = j;
    }
    // The way down compared only children, so t may have gone too deep. It climbs while it is not
    // smaller than the parent and pulls the parents back down; it stops at l, the root of this
    // sift.
    while (hole > l && !(cmp(t, a[hole / 2]) < 0)) {
      a[hole] = a[hole / 2];
      hole /= 2;
    }
    a[hole] = t;
  }
}

}  // namespace

// ---------------------------------------------------------------- comparisons

std::int32_t tblCompareText(const char16_t* a, const char16_t* b) {
  std::int32_t r = 0;
  if (null_order(a, b, &r)) return r;
  // The platform comparison promises only a sign, and callers expect -1, 0 or 1.
  return clamp(kvp::text::lstrcmp(a, b));
}

std::int32_t tblCompareExactText(const char16_t* a, const char16_t* b) {
  std::int32_t r = 0;
  if (null_order(a, b, &r)) return r;
  for (;; ++a, ++b) {
    // Compares raw UTF-16 units without any locale, so "B" comes before "a". The terminator is
    // smaller than every other unit, so a shorter text precedes its extensions.
    if (*a != *b) return *a < *b ? -1 : 1;
    if (!*a) return 0;
  }
}

std::int32_t tblCompareDouble(const double* a, const double* b) {
  std::int32_t r = 0;
  return null_order(a, b, &r) ? r : three_way(*a, *b);
}

std::int32_t tblCompareDoubleValues(double a, double b) {
  // In plain values DBL_MAX stands for null. Without this test the largest double would sort last
  // instead of first.
  const bool na = a == DBL_MAX, nb = b == DBL_MAX;
  if (na || nb) return na && nb ? 0 : na ? -1 : 1;
  return three_way(a, b);
}

std::int32_t tblCompareReal(const float* a, const float* b) {
  std::int32_t r = 0;
  return null_order(a, b, &r) ? r : three_way(static_cast<double>(*a), static_cast<double>(*b));
}

std::int32_t tblCompareLong(const std::int32_t* a, const std::int32_t* b) {
  std::int32_t r = 0;
  return null_order(a, b, &r) ? r : three_way(*a, *b);
}

std::int32_t tblCompareULong(const std::uint32_t* a, const std::uint32_t* b) {
  std::int32_t r = 0;
  return null_order(a, b, &r) ? r : three_way(*a, *b);
}

std::int32_t tblCompareDecimal(const SHDEC* a, const SHDEC* b) {
  std::int32_t r = 0;
  return null_order(a, b, &r) ? r : tblCompareDecimalValues(*a, *b);
}

std::int32_t tblCompareDecimalValues(const SHDEC& a, const SHDEC& b) {
  // A decimal with the overflow flag plays the part of null, and its digits are not looked at.
  const bool na = (a.flags & SHDEC_OVERFLOW) != 0, nb = (b.flags & SHDEC_OVERFLOW) != 0;
  if (na || nb) return na && nb ? 0 : na ? -1 : 1;
  return shCompareDec(&a, &b);
}

std::int32_t tblCompareInteger(std::int32_t a, std::int32_t b) {
  // -1 stands for null and goes before every other value, even a smaller one: -1 against -5
  // answers -1.
  if (a == -1 || b == -1) return a == b ? 0 : a == -1 ? -1 : 1;
  return three_way(a, b);
}

std::int32_t tblCompareDateItems(const SHTime* a, const SHTime* b) {
  std::int32_t r = 0;
  return null_order(a, b, &r) ? r : compare_date_fields(*a, *b);
}

std::int32_t tblCompareTimeItems(const SHTime* a, const SHTime* b) {
  std::int32_t r = 0;
  return null_order(a, b, &r) ? r : compare_time_fields(*a, *b);
}

std::int32_t tblCompareDateTimeItems(const SHTime* a, const SHTime* b) {
  std::int32_t r = 0;
  if (null_order(a, b, &r)) return r;
  if ((r = compare_date_fields(*a, *b))) return r;
  return compare_time_fields(*a, *b);
}

std::int32_t tblCompareDate(const SHTime& a, const SHTime& b) {
  const bool na = a.year == kNullYear, nb = b.year == kNullYear;
  if (na || nb) return na && nb ? 0 : na ? -1 : 1;
  return compare_date_fields(a, b);
}

std::int32_t tblCompareTime(const SHTime& a, const SHTime& b) {
  // An hour above 254 marks a null time.
  const bool na = a.hour > 254, nb = b.hour > 254;
  if (na || nb) return na && nb ? 0 : na ? -1 : 1;
  return compare_time_fields(a, b);
}

std::int32_t tblCompareDateTime(const SHTime& a, const SHTime& b) {
  if (std::int32_t r = tblCompareDate(a, b)) return r;
  // An equal date with the null year means that both are null, so whatever the time fields hold
  // must not decide.
  if (a.year == kNullYear) return 0;
  return compare_time_fields(a, b);
}

std::int32_t rpCompareValues(const RPValue& a, const RPValue& b, bool exact, bool* nullSeen) {
  if (a.isNull || b.isNull) {
    // Only ever set to true here, so the caller must clear it before the call. It reports the
    // isNull flags, not the special null numbers tested inside the value comparisons.
    if (nullSeen) *nullSeen = true;
    return a.isNull && b.isNull ? 0 : a.isNull ? -1 : 1;
  }
  // The type of a alone chooses the comparison, so both values must be of the same type.
  switch (a.type) {
    case RP_VALUE_STRING:
      return exact ? tblCompareExactText(a.text.c_str(), b.text.c_str()) : tblCompareText(a.text.c_str(), b.text.c_str());
    case RP_VALUE_NUMBER: return tblCompareDoubleValues(a.number, b.number);
    case RP_VALUE_BOOLEAN: return tblCompareInteger(a.integer, b.integer);
    case RP_VALUE_TIME: return tblCompareTime(a.time, b.time);
    case RP_VALUE_DATE: return tblCompareDateTime(a.time, b.time);
    case RP_VALUE_DECIMAL: return tblCompareDecimalValues(a.decimal, b.decimal);
    default: return 0;
  }
}

// ---------------------------------------------------------------- sort text

void tblFreeSortKeys(RPInstance* r, RPSortKeys** keys) {
  // A missing list is accepted, and the pointer is cleared at the end, so a second call on it does
  // nothing.
  if (!keys || !*keys) return;
  RPSortKeys* list = *keys;
  // The expressions are freed before the array that holds them, and the array before the list.
  for (std::uint16_t i = 0; i < list->count; ++i) rpExprFree(r, list->keys[i].expression);
  if (list->keys) kvstg_fee(r->storage, list->keys);
  kvstg_fee(r->storage, list);
  *keys = nullptr;
}

namespace {
RPSortFilterPrompts g_prompts{};
constexpr RPSortFilterPrompts kNoPrompts{};
KV_SEAM_REGISTER(g_promptRegistration, "rpSortFilterPrompts", RP_SORT_FILTER_PROMPTS, g_prompts, kNoPrompts);
}  // namespace

// Hands out the table itself, so that a host can fill in its dialogs; tblParseSortSpec looks there
// when it gets no text.
RPSortFilterPrompts& rpSortFilterPrompts() {
  RPSortFilterPrompts& prompts = g_prompts;
  return prompts;
}

namespace {

std::int32_t parse_sort_spec(RPInstance* r, RPExprCompileContext* env, const char16_t* text, RPSortKeys** keys,
                             std::int32_t flag) {
  RPDataTable* t = r ? r->dataTable : nullptr;
  // Every failure returns -1 and leaves the key list already in place as it was; success returns
  // 1.
  if (!t || !keys || !text) return -1;
  RPDataExprEngine* engine = rpDataExprEngine();
  std::vector<RPSortKey> made;
  std::vector<SimpleKey> simple;
  if (parse_simple(t, text, &simple)) {
    for (const SimpleKey& k : simple) {
      // Even a plain column becomes an expression node, so every key has the same shape and
      // tblFreeSortKeys can treat them alike. tblSort finds the column again through PlainColumn.
      RPAttrValue* ref = engine ? engine->ColumnRef(r, env, k.column) : nullptr;
      if (!ref) {
        // The nodes made so far belong to nobody else yet, so they are released here.
        for (RPSortKey& m : made) rpExprFree(r, m.expression);
        return -1;
      }
      made.push_back(RPSortKey{ref, k.order});
    }
  } else if (!engine || !engine->ParseSortList(r, env, text, &made)) {
    return -1;
  }
  RPSortKeys* list = nullptr;
  if (!made.empty()) {
    // The count in the list has 16 bits, so more than 65535 keys are refused rather than wrapped
    // around.
    list = made.size() <= 0xFFFF ? make_key_list(r, made.size()) : nullptr;
    if (!list) {
      for (RPSortKey& m : made) rpExprFree(r, m.expression);
      return -1;
    }
    // Copying hands the expression nodes over to the list; from here on they are freed with it.
    for (const RPSortKey& m : made) list->keys[list->count++] = m;
  }
  // The old list is dropped only now that the new one is complete. Text without keys stores null,
  // which removes the sort.
  tblFreeSortKeys(r, keys);
  *keys = list;
  // A sort set at run time marks the instance's syntax as changed, while one read from the
  // definition does not.
  if (flag != RP_SORT_DEFINITION) r->stateFlags |= RP_STATE_SYNTAX_MODIFIED;
  return 1;
}

}  // namespace

bool tblIsSimpleSortSpec(const RPDataTable* t, const char16_t* text) {
  std::vector<SimpleKey> keys;
  // Blank text counts as simple, a missing table or text does not.
  return t && text && parse_simple(t, text, &keys);
}

std::int32_t tblParseSortSpec(RPInstance* r, RPExprCompileContext* env, const char16_t* text, RPSortKeys** keys,
                              std::int32_t flag) {
  // Asking the user makes sense only when the text is the one thing missing; for any other missing
  // argument the parser returns -1.
  if (text || !r || !r->dataTable || !keys) return parse_sort_spec(r, env, text, keys, flag);
  // No text: the sort dialog asks the user for one.
  char16_t* asked = nullptr;
  if (!rpSortFilterPrompts().sort || !rpSortFilterPrompts().sort(r, &asked) || !asked) return -1;
  const std::int32_t result = parse_sort_spec(r, env, asked, keys, flag);
  // The answer of the dialog has to come from the storage of this instance, as it is freed there.
  // The keys do not need it once parsing is done.
  kvstg_fee(r->storage, asked);
  return result;
}

// ---------------------------------------------------------------- sorting

std::int32_t rpTableSortCmp(void* context, void* a, void* b) {
  auto* c = static_cast<RPSortContext*>(context);
  auto* x = static_cast<RPSortRow*>(a);
  auto* y = static_cast<RPSortRow*>(b);
  // The first key that differs decides, and later keys are looked at only on a tie.
  for (std::uint16_t k = 0; k < c->keys->count; ++k) {
    const RPSortKey& key = c->keys->keys[k];
    if (!key.expression) continue;
    const bool exact = (key.order & 2) != 0;
    bool nullSeen = false;
    std::int32_t r = 0;
    // 0 means that the key is an expression and not a plain column.
    const std::int16_t column = k < c->direct.size() ? c->direct[k] : 0;
    const bool cells = x->cells && y->cells;
    // Both sides must have a collation key. A null text has none, so a pair with a null goes on to
    // the branches below, which know about nulls.
    if (cells && x->cells[k].collated && y->cells[k].collated) {
      r = compare_key_bytes(*c->keyBytes, x->cells[k], y->cells[k]);
    } else if (column && cells) {
      nullSeen = !x->cells[k].item || !y->cells[k].item;
      r = compare_items(c->table->columns[column].type, x->cells[k].item, y->cells[k].item, exact);
    } else if (column) {
      const std::int16_t mode = c->table->storageMode;
      // Without prepared cells the items are read for this one comparison, and disk copies are
      // released again when the two readers go out of scope.
      ItemRead ia(c->instance, x->row, column, mode), ib(c->instance, y->row, column, mode);
      nullSeen = !ia.value || !ib.value;
      r = compare_items(c->table->columns[column].type, ia.value, ib.value, exact);
    } else {
      r = rpCompareValues(x->values[k], y->values[k], exact, &nullSeen);
    }
    // Descending turns the result around except where a null took part, so nulls stay in front: a
    // null against 5 answers -1 in both directions.
    if (r) return (key.order & 1) && !nullSeen ? -r : r;
  }
  return 0;
}

std::int32_t tblSort(RPInstance* r, std::int32_t relayout) {
  (void)relayout;  // the layout of the rows is the painting layer's
  RPDataTable* t = r ? r->dataTable : nullptr;
  RPDataBuffer* b = t ? t->primaryBuffer : nullptr;
  // With no keys or no rows it returns 0 and changes nothing; after a sort it returns 1, which
  // tblSortRows relies on.
  if (!t || !t->sortKeys || !t->sortKeys->count || !b || b->rowCount <= 0) return 0;
  RPSortContext context{r, t, t->sortKeys, {}};
  RPDataExprEngine* engine = rpDataExprEngine();
  const std::uint16_t keys = t->sortKeys->count;
  bool anyExpression = false;
  for (std::uint16_t k = 0; k < keys; ++k) {
    const RPAttrValue* e = t->sortKeys->keys[k].expression;
    std::int16_t column = e && engine ? engine->PlainColumn(e) : 0;
    // A key that is not a plain column of a value type is evaluated as an expression instead.
    if (!t->IsValidColumn(column) || !rpIsValueColumnType(t->columns[column].type)) column = 0;
    context.direct.push_back(column);
    anyExpression |= e && !column;
  }
  const std::int32_t n = b->rowCount;
  // Expression keys are evaluated once per row at the row's own place, so
  // that keys reading other rows see the real neighbours. Every key is taken
  // out of its row once: direct items are read once (disk storage: one copy
  // each, freed after the sort) and texts that compare by the locale get
  // their collation keys, so comparisons read neither items nor texts again.
  std::vector<RPValue> values;
  // Sized once and not changed afterwards: the rows keep pointers into this vector, and collation
  // keeps pointers to the texts inside it.
  if (anyExpression) values.resize(static_cast<std::size_t>(n) * keys);
  std::vector<RPSortRow> rows(static_cast<std::size_t>(n));
  // Laid out row after row: with 3 keys, key 1 of row 2 is cell 7.
  std::vector<RPSortCell> cells(static_cast<std::size_t>(n) * keys, RPSortCell{nullptr, 0, 0, false});
  std::vector<void*> order(static_cast<std::size_t>(n));
  std::string keyBytes;
  const kvp::text::CollationKeys collation;
  const bool disk = t->storageMode == RP_STORAGE_DISK;
  // A key whose texts are all ASCII takes the cheaper ASCII collation keys
  // for every row (the two forms do not compare with each other): each text
  // gets the ASCII form while its key's texts so far had it; at the first
  // other text the key's earlier rows get the full form after the loop.
  std::vector<const char16_t*> texts(cells.size(), nullptr);
  // One flag per key, since one column may hold plain ASCII while another does not. If the
  // collation has no ASCII form, each key starts with the full one.
  std::vector<char> ascii(keys, collation.ascii_form() ? 1 : 0);
  std::vector<std::int32_t> redoBefore(keys, 0);  // rows whose ASCII keys the full form replaces
  auto collate = [&](std::int32_t i, std::uint16_t k, const char16_t* text) {
    const std::size_t at = static_cast<std::size_t>(i) * keys + k;
    RPSortCell& cell = cells[at];
    // Remembered for the second pass, which may have to make this key again; the text must live
    // until then.
    texts[at] = text;
    cell.keyAt = static_cast<std::uint32_t>(keyBytes.size());
    cell.collated = true;
    if (ascii[k] && collation.append_ascii(text, &keyBytes, &cell.keyLength)) return;
    if (ascii[k]) {
      ascii[k] = 0;
      // If row 2 holds the first text outside ASCII, rows 0 and 1 are noted for redoing, while row
      // 2 and those after it get the full form at once.
      redoBefore[k] = i;
    }
    cell.keyLength = collation.append(text, &keyBytes);
  };
  // Rows and items are far apart in memory: the rows a few places ahead and
  // their items are fetched early.
  constexpr std::int32_t kAhead = 8;
  // Expressions may read any column, so every item is fetched early, but only in tables of up to
  // 16 columns.
  const std::uint16_t prefetchColumns = anyExpression && t->columnCount <= 16 ? t->columnCount : 0;
  for (std::int32_t i = 0; i < n; ++i) {
    if (!disk) {
      // The row is fetched twice as far ahead as its items, because the slots must have arrived
      // before the items they point to can be fetched.
      if (i + 2 * kAhead < n) __builtin_prefetch(b->rows[i + 2 * kAhead]);
      if (i + kAhead < n) {
        void** ahead = rpRowItems(b->rows[i + kAhead]);
        for (std::uint16_t k = 0; k < keys; ++k) {
          if (context.direct[k] && ahead[context.direct[k]]) __builtin_prefetch(ahead[context.direct[k]]);
        }
        for (std::uint16_t c = 1; c < prefetchColumns; ++c) {
          if (ahead[c]) __builtin_prefetch(ahead[c]);
        }
      }
    }
    RPSortRow& e = rows[i];
    e.row = b->rows[i];
    e.values = anyExpression ? &values[static_cast<std::size_t>(i) * keys] : nullptr;
    e.cells = &cells[static_cast<std::size_t>(i) * keys];
    for (std::uint16_t k = 0; k < keys; ++k) {
      const RPAttrValue* node = t->sortKeys->keys[k].expression;
      const bool exact = (t->sortKeys->keys[k].order & 2) != 0;
      RPSortCell& cell = cells[static_cast<std::size_t>(i) * keys + k];
      if (const std::int16_t column = context.direct[k]) {
        void* slot = rpRowItems(e.row)[column];
        // On disk this copy is kept until the sort has finished, as the cells point to it during
        // the comparisons.
        cell.item = slot ? tblGetItemCopy(r, column, t->storageMode, slot) : nullptr;
        // Exact keys are left out, because they compare by code units and not by the locale.
        if (cell.item && !exact && t->columns[column].type == RP_TYPE_CHAR)
          collate(i, k, static_cast<const char16_t*>(cell.item));
      } else if (node && engine) {
        RPValue& v = values[static_cast<std::size_t>(i) * keys + k];
        // Runs before any row is moved, so i is still the row's real position for the engine.
        v = engine->Evaluate(r, t, node, i, RP_BUFFER_PRIMARY, exact ? 1 : 0);
        if (!v.isNull && v.type == RP_VALUE_STRING && !exact) collate(i, k, v.text.c_str());
      }
    }
    order[i] = &e;
  }
  for (std::uint16_t k = 0; k < keys; ++k) {
    for (std::int32_t i = 0; i < redoBefore[k]; ++i) {
      const std::size_t at = static_cast<std::size_t>(i) * keys + k;
      if (!texts[at]) continue;
      cells[at].keyAt = static_cast<std::uint32_t>(keyBytes.size());
      // The new key goes to the end of the string and the cell is pointed at it. The ASCII bytes
      // stay behind unused, since removing them would shift the offsets of the other cells.
      cells[at].keyLength = collation.append(texts[at], &keyBytes);
    }
  }
  context.keyBytes = &keyBytes;
  // The heap sort moves entries that carry the first eight bytes of the
  // first key's collation key (big-endian, zero-padded): most comparisons
  // end there without touching the rows. Different leads order as the full
  // keys do, so the moves, and the order, are those of the row comparison.
  // An entry says itself whether its lead stands for its first key, so that
  // comparisons of different leads read nothing but the two entries.
  struct Entry {
    std::uint64_t lead;
    std::uint32_t row;  // index in rows
    std::uint32_t leads;
  };
  // The comparison skips a first key without an expression, so it must not decide through a lead
  // either.
  const bool leads = t->sortKeys->keys[0].expression != nullptr;
  const bool descending = (t->sortKeys->keys[0].order & 1) != 0;
  std::vector<Entry> entries(static_cast<std::size_t>(n));
  for (std::int32_t i = 0; i < n; ++i) {
    RPSortRow& e = rows[i];
    entries[i] = Entry{0, static_cast<std::uint32_t>(i), 0};
    // Nulls, numbers and exact texts have no collation key, so such entries are left to the full
    // comparison.
    if (!leads || !e.cells[0].collated) continue;
    const auto* p = reinterpret_cast<const unsigned char*>(keyBytes.data() + e.cells[0].keyAt);
    std::uint64_t lead = 0;
    // The bytes 41 42 become 0x4142000000000000. The first byte ends up highest, so comparing two
    // numbers gives the same answer as comparing the bytes from the left.
    for (std::uint32_t j = 0; j < 8; ++j) lead = (lead << 8) | (j < e.cells[0].keyLength ? p[j] : 0u);
    entries[i].lead = lead;
    entries[i].leads = 1;
  }
  heapsort_bottom_up(entries.data(), n, [&](const Entry& x, const Entry& y) -> std::int32_t {
    if (x.leads && y.leads && x.lead != y.lead) {
      const std::int32_t r = x.lead < y.lead ? -1 : 1;
      // Both entries have a text here, so no null is involved and descending can simply turn the
      // result around.
      return descending ? -r : r;
    }
    // Equal leads prove nothing: longer keys may differ after eight bytes, and the later keys have
    // not been looked at.
    return rpTableSortCmp(&context, &rows[x.row], &rows[y.row]);
  });
  for (std::int32_t i = 0; i < n; ++i) order[i] = &rows[entries[i].row];
  if (disk) {
    for (std::size_t i = 0; i < cells.size(); ++i) {
      const std::int16_t column = context.direct[i % keys];
      // The remainder of the cell number is its key, which gives the column the copy was read
      // from. Expression results live in values and are not freed here.
      if (column && cells[i].item) tblFreeItemCopy(r, column, t->storageMode, const_cast<void*>(cells[i].item));
    }
  }
  const bool blobs = t->blobCount > 0;
  for (std::int32_t i = 0; i < n; ++i) {
    RPRow* row = static_cast<RPSortRow*>(order[i])->row;
    b->rows[i] = row;
    if (!blobs) continue;
    void** items = rpRowItems(row);
    for (std::uint16_t c = 1; c < t->columnCount; ++c) {
      const std::uint8_t type = t->columns[c].type;
      // A blob record holds the index of its row, which has to follow the row to its new place.
      if ((type == RP_TYPE_BLOB || type == RP_TYPE_BLOB2) && items[c]) static_cast<RPBlobRecord*>(items[c])->rowIndex = i;
    }
  }
  return 1;
}

std::int32_t tblSortRows(RPInstance* r) {
  const std::int32_t result = tblSort(r, 1);
  // The report-wide aggregates follow the new order (first, last, ...).
  if (result == 1) rpRedraw(r);
  return result;
}

// ---------------------------------------------------------------- engine seam

namespace {
// Stays null until an engine is installed, and callers must expect that.
RPDataExprEngine* g_engine = nullptr;
KV_SEAM_REGISTER_ONE(g_dataExprEngineRegistration, "rpSetDataExprEngine", "dataExprEngine", g_engine == nullptr,
                     KV_SEAM_STANDIN("none is installed"));

// The table statement reads its sort text through the parser above.
std::int32_t parse_definition_sort(RPInstance* r, RPExprCompileContext* env, const char16_t* text, RPSortKeys** keys) {
  // The definition flag keeps loading a report from marking its syntax as modified.
  return tblParseSortSpec(r, env, text, keys, RP_SORT_DEFINITION);
}
// The initializer does the work: the parser is installed when the program's static objects are set
// up, and the variable exists only to make that happen.
[[maybe_unused]] const bool g_sortParserInstalled = (rpSetTableSortParser(parse_definition_sort), true);
}

RPDataExprEngine* rpSetDataExprEngine(RPDataExprEngine* engine) {
  RPDataExprEngine* previous = g_engine;
  g_engine = engine;
  // Returning the previous engine lets a caller put it back later.
  return previous;
}

RPDataExprEngine* rpDataExprEngine() { return g_engine; }

std::int16_t RPDataExprEngine::EvaluateBoolean(RPInstance* r, RPDataTable* t, const RPAttrValue* node,
                                               std::int32_t row, std::int32_t buffer, std::int32_t exactText) {
  const RPValue v = Evaluate(r, t, node, row, buffer, exactText);
  if (v.isNull) return -1;
  // Three answers are possible: 1 for true, 0 for false and -1 for null. Any other integer, or a
  // value that is not a boolean, also counts as null.
  if (v.type == RP_VALUE_BOOLEAN) return v.integer == 1 ? 1 : v.integer == 0 ? 0 : -1;
  return -1;
}

std::int16_t rpEvalBoolean(RPInstance* r, RPDataTable* t, const RPAttrValue* node, std::int32_t row,
                           std::int32_t buffer, std::int32_t exactText) {
  // Without an engine or an expression the answer is null, not false.
  if (!g_engine || !node) return -1;
  return g_engine->EvaluateBoolean(r, t, node, row, buffer, exactText);
}

void RPDataExprEngine::EvaluateBooleanRows(RPInstance* r, RPDataTable* t, const RPAttrValue* node, std::int32_t first,
                                           std::int32_t count, std::int32_t buffer, std::int32_t exactText,
                                           std::int16_t* answers) {
  // Goes from the last row to the first: with first 10 and count 3, rows 12, 11 and 10 fill
  // answers 2, 1 and 0.
  for (std::int32_t k = count - 1; k >= 0; --k) answers[k] = EvaluateBoolean(r, t, node, first + k, buffer, exactText);
}

void rpEvalBooleanRows(RPInstance* r, RPDataTable* t, const RPAttrValue* node, std::int32_t first, std::int32_t count,
                       std::int32_t buffer, std::int32_t exactText, std::int16_t* answers) {
  // Returns before the answers are touched, so an empty range may come without an array.
  if (count <= 0) return;
  if (!g_engine || !node) {
    // Each requested row still gets an answer, the same null that rpEvalBoolean gives for a single
    // row.
    std::fill(answers, answers + count, static_cast<std::int16_t>(-1));
    return;
  }
  g_engine->EvaluateBooleanRows(r, t, node, first, count, buffer, exactText, answers);
}
