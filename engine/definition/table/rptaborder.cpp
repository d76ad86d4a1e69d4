/*
 * Gathers the column objects of a report into one array and answers questions about the current
 * column from it. Both builders walk the objects through the instance services, with collect as
 * the callback that marks, counts and appends. rpPrepareColumns leaves the array in walk order, so
 * tblSortTabOrder has to run before an index into it means a tab position, while
 * rpBuildTabOrderList makes a new array and sorts it itself. The accessors go through
 * current_object, which checks the index first. Arrays and compiled patterns come from the
 * instance's pool.
 */
#include "engine/definition/table/rptaborder.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/containers/shsort.h"
#include "base/regex/kvregex.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/util/rpinstservices.h"

namespace {

// Column objects by tab sequence, ascending.
std::int32_t by_tab_sequence(void* a, void* b) {
  RPInstanceServices& s = rpInstanceServices();
  const std::int16_t x = s.TabSequence(static_cast<RPGob*>(a));
  const std::int16_t y = s.TabSequence(static_cast<RPGob*>(b));
  return x < y ? -1 : x > y ? 1 : 0;
}

// The state of one walk; the flag is worked out once beforehand because it holds for the whole
// report.
struct Collect {
  RPDataTable* table;
  bool leaveTabOrder;  // no column object of the report takes the focus by tabbing
};

// Appends a column object to the tab-order array, growing it when the
// array made by the report's preparation is full.
void collect(RPInstance* r, RPGob* object, void* data) {
  auto* c = static_cast<Collect*>(data);
  RPDataTable* t = c->table;
  // The count stops at 32767; an object beyond that is left out and keeps its sequence.
  if (t->tabObjectCount >= 0x7FFF) return;
  if (t->tabObjectCount >= t->tabOrderCapacity) {
    const std::int32_t capacity = t->tabOrderCapacity + 16;
    void* grown = kvstg_realc(r->storage, t->tabOrder, static_cast<std::uint32_t>(sizeof(RPGob*) * capacity), r->pool);
    // The old array and its capacity are replaced only after success, so a refusal leaves both
    // usable and this object is left out.
    if (!grown) return;
    t->tabOrder = static_cast<RPGob**>(grown);
    t->tabOrderCapacity = capacity;
  }
  RPInstanceServices& s = rpInstanceServices();
  const RPObjectDef* d = object->definition;
  // The mark is written into the object itself and is not undone: a later walk finds 32766 there,
  // so the object stays out of the tab order until its sequence is set anew.
  if (c->leaveTabOrder || !d || d->band != r->detail || s.TabSequence(object) == 0)
    s.SetTabSequence(object, RP_TAB_NONE);
  // The sequence is read again because the line above may just have changed it.
  if (s.TabSequence(object) != RP_TAB_NONE) ++t->tabSequenced;
  t->tabOrder[t->tabObjectCount++] = object;
}

RPGob* current_object(RPInstance* r) {
  RPDataTable* t = r ? r->dataTable : nullptr;
  // The current column is an index into the tab-order array, not a column number, so it is checked
  // against the object count.
  if (!t || !t->tabOrder || t->tabObjectCount <= 0 || t->currentColumn < 0 || t->currentColumn >= t->tabObjectCount)
    return nullptr;
  return t->tabOrder[t->currentColumn];
}

}  // namespace

void rpPrepareColumns(RPInstance* r) {
  RPDataTable* t = r ? r->dataTable : nullptr;
  if (!t) return;
  RPInstanceServices& s = rpInstanceServices();
  // The search starts from the stored length, so the result can grow but never shrink; 64 bits
  // keep a larger value intact until it is capped below.
  std::int64_t longest = t->longestItem;
  for (std::int32_t c = 1; c < t->columnCount; ++c) {
    if (t->columns[c].itemLength > longest) longest = t->columns[c].itemLength;
    // When no code table is built, the column keeps the one it has.
    if (RPCodeTable* codes = s.BuildCodeTable(r, c)) t->columns[c].codeTable = codes;
  }
  t->longestItem = longest > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<std::int32_t>(longest);

  // Only the counts restart; the array and its capacity are used again.
  t->tabObjectCount = 0;
  t->tabSequenced = 0;
  Collect c{t, r->processing == RP_STYLE_LABEL || s.IsNestedReport(r) || s.HasRowChildObjects(r) ||
                   s.ColumnsLeaveTabOrder(r)};
  s.ForEachColumnObject(r, collect, &c);
  // Editors are made after the walk, and also for objects outside the tab order.
  for (std::int32_t i = 0; i < t->tabObjectCount; ++i) {
    RPGob* object = t->tabOrder[i];
    s.CreateEditor(r, object);
    const std::uint8_t flags = s.ColumnFlags(object);
    if (flags & 0x40) s.InkEditSetup(r, object);
    if (flags & 0x80) s.RichTextEdit(r, object);
  }
}

namespace {
void count_column(RPInstance*, RPGob*, void* data) { ++*static_cast<std::int32_t*>(data); }
}  // namespace

void rpBuildTabOrderList(RPInstance* r) {
  RPDataTable* t = r ? r->dataTable : nullptr;
  if (!t) return;
  RPInstanceServices& s = rpInstanceServices();
  std::int32_t count = 0;
  s.ForEachColumnObject(r, count_column, &count);
  if (t->tabOrder) kvstg_fee(r->storage, t->tabOrder);
  const std::int64_t cells = static_cast<std::int64_t>(t->columnCount) * s.RowsAcross(r);
  // One spare slot is added to the larger number: 4 objects and 3 cells give 5 slots, with 32767
  // as the ceiling.
  const std::int64_t slots = std::min<std::int64_t>(std::max<std::int64_t>(count, cells) + 1, 0x7FFF);
  t->tabOrder = static_cast<RPGob**>(
      kvstg_alc(r->storage, static_cast<std::uint32_t>(sizeof(RPGob*) * slots), r->pool));
  // If the pool refuses, a capacity of 0 goes with the missing array, so collect tries to allocate
  // again at its first object.
  t->tabOrderCapacity = t->tabOrder ? static_cast<std::int32_t>(slots) : 0;
  if (t->tabOrder) std::memset(static_cast<void*>(t->tabOrder), 0, sizeof(RPGob*) * static_cast<std::size_t>(slots));
  t->tabObjectCount = 0;
  t->tabSequenced = 0;
  Collect c{t, r->processing == RP_STYLE_LABEL || s.IsNestedReport(r) || s.HasRowChildObjects(r) ||
                   s.ColumnsLeaveTabOrder(r)};
  s.ForEachColumnObject(r, collect, &c);
  // A negative length counts as too large: -5 read as unsigned is 4294967291, so it becomes
  // 2147483647.
  if (static_cast<std::uint32_t>(t->longestItem) > 0x7FFFFFFFu) t->longestItem = 0x7FFFFFFF;
  tblSortTabOrder(r);
}

void tblSortTabOrder(RPInstance* r) {
  RPDataTable* t = r ? r->dataTable : nullptr;
  if (!t || !t->tabOrder || t->tabObjectCount < 2) return;
  // RP_TAB_NONE is 32766, so an ascending sort puts marked objects behind the real sequences
  // without a special case: 5, 12, 32766.
  sh_heapsort(reinterpret_cast<void**>(t->tabOrder), t->tabObjectCount, by_tab_sequence);
}

void* rpGetCurrentEditStyle(RPInstance* r) {
  RPGob* object = current_object(r);
  return object ? rpInstanceServices().EditStyle(object) : nullptr;
}

std::int16_t rpGetCurrentColumnId(RPInstance* r) {
  RPGob* object = current_object(r);
  return object ? rpInstanceServices().EditorField(object, 0) : 0;
}

std::int16_t rpGetCurrentColumnWord(RPInstance* r) {
  RPGob* object = current_object(r);
  return object ? rpInstanceServices().EditorField(object, 1) : 0;
}

RPCodeTable* rpGetCurrentCodeTable(RPInstance* r) {
  RPGob* object = current_object(r);
  if (!object) return nullptr;
  // The object's column number can differ from its tab position, so it is looked up and checked
  // before it indexes the columns.
  const std::int32_t column = rpInstanceServices().ColumnNumber(object);
  return r->dataTable->IsValidColumn(column) ? r->dataTable->columns[column].codeTable : nullptr;
}

std::uint16_t* rpCompileRegExp(RPInstance* r, const char16_t* pattern) {
  if (!r || !pattern) return nullptr;
  const std::size_t length = std::char_traits<char16_t>::length(pattern);
  std::size_t units = length < 2 ? 2 : length;
  // A program never needs more than a few units per pattern character.
  const std::size_t limit = 8 * length + 64;
  // The needed size is not known, so larger blocks are tried in turn. For a pattern of one
  // character the limit is 72, and the tries are 2, 32 and 62 units of two bytes each.
  while (units <= limit) {
    auto* program = static_cast<std::uint16_t*>(kvstg_alc(r->storage, static_cast<std::uint32_t>(units * 2), r->pool));
    if (!program) return nullptr;
    const std::int32_t result = shregExprCmpl(program, pattern, static_cast<std::int32_t>(units));
    if (result == SHREG_OK) return program;
    kvstg_fee(r->storage, program);
    // Only lack of room is worth another try; any other error lies in the pattern and would come
    // back at every size.
    if (result != SHREG_E_SPACE) return nullptr;
    units += 30;
  }
  return nullptr;
}

bool tblIsItemSlotNull(const RPDataBuffer* b, std::int32_t row, std::int32_t column) {
  // A row or column outside the buffer counts as null, so callers need no range check of their
  // own.
  if (!b || !b->IsValidIndex(row) || !b->table || !b->table->IsValidColumn(column)) return true;
  return rpRowItems(b->rows[row])[column] == nullptr;
}

void tblSetGroupSortHold(RPInstance* r, std::int32_t hold) { rpInstanceServices().SetGroupSortHold(r, hold); }
