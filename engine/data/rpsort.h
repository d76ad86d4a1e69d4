#pragma once
// Sorting the rows of a data table by its sort keys: the sort text (the
// simple "column order, ..." form or the expression language's sort list),
// the typed comparisons of items and values, and the sort of the primary
// rows.
#include <cstdint>
#include <string>
#include <vector>

#include "base/datetime/shtime.h"
#include "base/decimal/shdec.h"
#include "base/seams/seams.h"
#include "engine/data/rpexprdata.h"
#include "engine/export.h"

// ---- typed comparisons: -1, 0 or 1. Item forms take stored items (none is
// null); value forms take evaluated values with their own null forms. Nulls
// order first; two nulls are equal. *nullSeen (when given) is set when a
// null took part.
std::int32_t tblCompareText(const char16_t* a, const char16_t* b);        // locale
std::int32_t tblCompareExactText(const char16_t* a, const char16_t* b);   // code points
std::int32_t tblCompareDouble(const double* a, const double* b);
std::int32_t tblCompareDoubleValues(double a, double b);                   // null: the largest double
std::int32_t tblCompareReal(const float* a, const float* b);
std::int32_t tblCompareLong(const std::int32_t* a, const std::int32_t* b);
std::int32_t tblCompareULong(const std::uint32_t* a, const std::uint32_t* b);
std::int32_t tblCompareDecimal(const SHDEC* a, const SHDEC* b);
std::int32_t tblCompareDecimalValues(const SHDEC& a, const SHDEC& b);     // null: the overflow bit
std::int32_t tblCompareInteger(std::int32_t a, std::int32_t b);           // null: -1
std::int32_t tblCompareDateItems(const SHTime* a, const SHTime* b);
std::int32_t tblCompareTimeItems(const SHTime* a, const SHTime* b);
std::int32_t tblCompareDateTimeItems(const SHTime* a, const SHTime* b);
std::int32_t tblCompareDate(const SHTime& a, const SHTime& b);             // null: year 0x8001
std::int32_t tblCompareTime(const SHTime& a, const SHTime& b);             // null: hour above 254
std::int32_t tblCompareDateTime(const SHTime& a, const SHTime& b);

// Two evaluated values of one expression: by its result type; texts by
// code points when exact is set.
std::int32_t rpCompareValues(const RPValue& a, const RPValue& b, bool exact, bool* nullSeen);

// ---- the sort text

// Modes of the sort parser: at run time (a script's or a Modify's sort) or
// while a definition is compiled (the definition does not count as changed).
inline constexpr std::int32_t RP_SORT_RUNTIME = 0;
inline constexpr std::int32_t RP_SORT_DEFINITION = 1;

// What asks the user for a sort or filter text when none is given (the
// control's sort and filter dialogs, installed by the window layer): true
// with a new text of the instance's pool. None installed: nothing is asked.
// X(entry, type, default, kind); none until the control's window installs its dialogs.
#define RP_SORT_FILTER_PROMPTS(X)                                                                                    \
  X(sort, bool(RPInstance* instance, char16_t** text),                                                               \
    nullptr, KV_SEAM_STANDIN("the control's sort and filter dialogs are not in the program"))                        \
  X(filter, bool(RPInstance* instance, char16_t** text),                                                             \
    nullptr, KV_SEAM_STANDIN("the control's sort and filter dialogs are not in the program"))

struct RPSortFilterPrompts {
  RP_SORT_FILTER_PROMPTS(KV_SEAM_MEMBER)
};
RPSortFilterPrompts& rpSortFilterPrompts();

// Builds the key list from the text and puts it in place of *keys (the old
// keys' expressions are freed; an empty list is stored as none). 1, or -1
// when the text parses neither way, with the old keys kept; without a text
// the sort prompt is asked for one (none, or refused: -1). On success the
// report's definition counts as changed.
std::int32_t tblParseSortSpec(RPInstance* instance, RPExprCompileContext* env, const char16_t* text,
                              RPSortKeys** keys, std::int32_t flag);
// Whether the text is of the simple form ("column order" pairs, a column by
// its number or name, order A or D), which names columns of the table only
// and compiles no expression.
bool tblIsSimpleSortSpec(const RPDataTable* table, const char16_t* text);
// Frees a key list with its expressions.
void tblFreeSortKeys(RPInstance* instance, RPSortKeys** keys);

// ---- sorting

// A row being sorted and the values of its expression keys, evaluated once
// at the row's place before the sort.
// A key of a row taken out once before the sort: the item a direct key
// compares (null for a null item) and, for a text that compares by the
// locale, its collation key in the context's key bytes.
struct RPSortCell {
  const void* item;
  std::uint32_t keyAt;
  std::uint32_t keyLength;
  bool collated;  // the key bytes stand for the text
};

struct RPSortRow {
  RPRow* row;
  const RPValue* values;  // one per key; unused for direct keys
  const RPSortCell* cells = nullptr;  // one per key, or none: items are read at each comparison
};

struct RPSortContext {
  RPInstance* instance;
  RPDataTable* table;
  const RPSortKeys* keys;
  std::vector<std::int16_t> direct;  // per key: the column compared directly, or 0
  const std::string* keyBytes = nullptr;  // the collation keys of the rows' cells
};

// The comparison of two RPSortRow entries by the table's keys.
KVPANE_EXTERN_C std::int32_t rpTableSortCmp(void* context, void* a, void* b);

// Sorts the primary rows: 0 when there is nothing to sort (no table, no keys
// or no rows), else 1. Up to 16000 rows use the plain heap sort, more the
// huge one. Rows keep their ids.
std::int32_t tblSort(RPInstance* instance, std::int32_t relayout);
// The script's Sort: the same, 0 when there is nothing to sort, else 1; a
// sort ends with the refresh of the report-wide aggregates (rpRedraw).
std::int32_t tblSortRows(RPInstance* instance);
