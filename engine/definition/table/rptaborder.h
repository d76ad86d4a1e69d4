#pragma once
// The column objects of a report in tab order, the accessors of the current
// column, and small utilities of the data store.
#include <cstdint>

#include "engine/definition/table/rpdatatable.h"

class RPGob;

inline constexpr std::int16_t RP_TAB_NONE = 32766;  // not in the tab order

// After a compile or a load: the longest item length and the code tables
// of the columns, then every column object into the tab-order array (those
// that cannot take the focus marked RP_TAB_NONE), with their editors.
void rpPrepareColumns(RPInstance* instance);
// After the columns changed: a new tab-order array of every column object
// (no editors made), the longest item length held to 2147483647, sorted.
void rpBuildTabOrderList(RPInstance* instance);
// Sorts the tab-order array by tab sequence; the objects with a real tab
// sequence come first.
void tblSortTabOrder(RPInstance* instance);

// Of the current column object; none (or 0) without a current column.
void* rpGetCurrentEditStyle(RPInstance* instance);
std::int16_t rpGetCurrentColumnId(RPInstance* instance);
std::int16_t rpGetCurrentColumnWord(RPInstance* instance);
RPCodeTable* rpGetCurrentCodeTable(RPInstance* instance);
// A program of the pattern for MATCH in the instance's pool; none for a
// missing or invalid pattern.
std::uint16_t* rpCompileRegExp(RPInstance* instance, const char16_t* pattern);

// Row-header flags.
inline void tblClearRowNew(RPRowHeader* h) { h->status &= ~RP_ROW_NEW; }
inline void tblClearRowModified(RPRowHeader* h) { h->status &= ~RP_ROW_MODIFIED; }
inline void tblClearRowKeyModified(RPRowHeader* h) { h->status &= ~RP_ROW_KEY_MODIFIED; }
inline bool tblIsRowModified(const RPRowHeader* h) { return (h->status & RP_ROW_MODIFIED) != 0; }
// Whether an item slot is null, by slot or by row and column of a buffer.
inline bool tblIsSlotNull(const void* slot) { return slot == nullptr; }
bool tblIsItemSlotNull(const RPDataBuffer* buffer, std::int32_t row, std::int32_t column);
void tblSetGroupSortHold(RPInstance* instance, std::int32_t hold);

// A forward iterator over a count.
struct RPCountIterator {
  std::int32_t first = 0;
  std::int32_t count = 0;
  std::int32_t position = 0;
  std::int32_t valid = 0;  // set while the position is below the count
  std::int32_t extra[3] = {};

  void Start(std::int32_t from, std::int32_t n) {
    first = position = from;
    count = n;
    valid = position < count;
  }
  void Next() { valid = ++position < count; }
};
