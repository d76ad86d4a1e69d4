#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <new>
#include <vector>

#include "base/heap/kvheap.h"
#include "base/seams/seams.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/definition/table/rpstorage.h"
#include "engine/definition/util/rpinstservices.h"
#include "engine/definition/util/rpunits.h"

namespace {

constexpr std::int32_t kMaxSlots = 0x7FFFFFFF / static_cast<std::int32_t>(sizeof(void*));

std::int32_t group_levels(const RPInstance* r) {
  std::int32_t n = 0;
  for (const RPGroupDef* g = r ? r->groups : nullptr; g; g = g->next) ++n;
  return n;
}

void* alloc_zeroed(RPInstance* r, std::size_t bytes) {
  if (!r || !bytes || bytes > 0x7FFFFFFF) return nullptr;
  void* block = kvstg_alc(r->storage, static_cast<std::uint32_t>(bytes), r->pool);
  if (block) std::memset(block, 0, bytes);
  return block;
}

bool is_blob(std::uint8_t type) { return type == RP_TYPE_BLOB || type == RP_TYPE_BLOB2; }

// A row's top moved down by a height. Heights come from the definition as
// any 32-bit number: the top is kept within that range rather than wrapping
// round.
std::int32_t moved_down(std::int32_t top, std::int32_t height) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      std::int64_t{top} + height, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// Rows emptied or refilled one after another lie anywhere in the heap: the
// lines of a row some rows ahead (its item slots, header and slot, at most
// four lines) are asked for before they are read.
constexpr std::int32_t kRowsAhead = 8;
inline void prefetch_row(const RPRow* row, std::uint32_t columns) {
  if (!row) return;
  const char* p = reinterpret_cast<const char*>(row);
  const std::size_t bytes = rpRowSize(columns) + sizeof(RPRowSlot*) + sizeof(RPRowSlot);
  for (std::size_t at = 0; at < bytes && at < 256; at += 64) __builtin_prefetch(p + at);
}

}  // namespace

// ---------------------------------------------------------------- construction

void* RPDataBuffer::operator new(std::size_t size) noexcept {
  return size > 0xFFFFFFFFu ? nullptr : KvHeap_malloc(static_cast<std::uint32_t>(size));
}
void RPDataBuffer::operator delete(void* block) noexcept { KvHeap_free(block); }

RPDataBuffer::RPDataBuffer(RPInstance* owner, RPDataTable* table) : RPDataBuffer(owner, table, 1) {}

RPDataBuffer::RPDataBuffer(RPInstance* owner, RPDataTable* table, std::int32_t keepsPositions)
    : table(table), owner(owner), storageMode(table ? table->storageMode : RP_STORAGE_MEMORY),
      keepsPositions(keepsPositions) {}

RPDataBuffer::~RPDataBuffer() {
  DropSpares();
  if (rows && ownsRows && owner) kvstg_fee(owner->storage, rows);
  rows = nullptr;
}
RPDeleteBuffer::~RPDeleteBuffer() = default;
RPFilterBuffer::~RPFilterBuffer() = default;

void RPDataBuffer::DetachRows() {
  if (rows && ownsRows && owner) kvstg_fee(owner->storage, rows);
  rows = nullptr;
  ownsRows = false;
  rowCount = capacity = 0;
}

void RPDeleteBuffer::DetachRows() {
  rows = nullptr;
  ownsRows = false;
  rowCount = capacity = 0;
}

void RPFilterBuffer::DetachRows() {
  rows = nullptr;
  ownsRows = false;
  rowCount = capacity = 0;
  filterChanged = 0;
  exactText = 0;
}

std::int32_t RPDataBuffer::CreateRowArray() { return MakeArray(100); }

std::int32_t RPDataBuffer::MakeArray(std::int32_t slots) {
  auto* array = static_cast<RPRow**>(alloc_zeroed(owner, sizeof(RPRow*) * static_cast<std::size_t>(slots)));
  if (!array) return -1;
  rows = array;
  ownsRows = true;
  capacity = slots;
  return 0;
}

bool RPDataBuffer::IsBlobColumn(std::int32_t column) const {
  return table && column > 0 && column < table->columnCount && is_blob(table->columns[column].type);
}

// ---------------------------------------------------------------- growth

bool RPDataBuffer::Grow(std::int32_t n) {
  if (n <= 0) return true;
  if (capacity > kMaxSlots - n || !owner) return false;
  const std::int32_t slots = capacity + n;
  void* block = kvstg_realc(owner->storage, rows, static_cast<std::uint32_t>(sizeof(RPRow*) * slots), owner->pool);
  if (!block) return false;
  rows = static_cast<RPRow**>(block);
  std::memset(static_cast<void*>(rows + capacity), 0, sizeof(RPRow*) * static_cast<std::size_t>(n));
  capacity = slots;
  ownsRows = true;
  return true;
}

bool RPDataBuffer::GrowByStep() {
  const std::int32_t step = capacity / 10 > 100 ? capacity / 10 : 100;
  return Grow(step);
}

std::int32_t RPDataBuffer::AppendRow(RPRow* row) {
  if (!rows && CreateRowArray() != 0) return -1;
  // A buffer whose last growth failed is full: grow before storing.
  if (rowCount >= capacity && !GrowByStep()) return -1;
  const std::int32_t index = rowCount;
  rows[index] = row;
  ++rowCount;
  if (rowCount >= capacity) GrowByStep();
  return index;
}

// ---------------------------------------------------------------- rows

void RPDataBuffer::OpenGap(std::int32_t index, std::int32_t height) {
  if (index < 0) return;
  for (std::int32_t i = rowCount - 2; i >= index; --i) {
    rows[i + 1] = rows[i];
    if (keepsPositions) {
      RPRowSlot* slot = rpRowHeader(rows[i + 1])->rowSlots[0];
      if (slot) slot->top = moved_down(slot->top, height);
    }
  }
}

std::int32_t RPDataBuffer::InsertRowAt(std::int32_t target, RPRow* row, std::int32_t height) {
  const std::int32_t at = target - 1;
  if (at < 0 || at >= rowCount) return at;
  std::int32_t top = 0;
  if (RPRowSlot* slot = rpRowHeader(rows[at])->rowSlots[0]) top = slot->top;
  OpenGap(at, height);
  rows[at] = row;
  if (RPRowSlot* slot = rpRowHeader(row)->rowSlots[0]) slot->top = top;
  return at;
}

void RPDataBuffer::RemoveRowAt(std::int32_t index) {
  if (!IsValidIndex(index)) return;
  const std::int32_t last = rowCount - 1;
  if (index != last) {
    const bool blobs = table && table->blobCount > 0;
    for (std::int32_t i = index; i < last; ++i) {
      rows[i] = rows[i + 1];
      if (!blobs) continue;
      void** items = rpRowItems(rows[i]);
      for (std::int32_t c = 1; c < table->columnCount; ++c) {
        if (is_blob(table->columns[c].type) && items[c]) static_cast<RPBlobRecord*>(items[c])->rowIndex = i;
      }
    }
  }
  rows[last] = nullptr;
  --rowCount;
}

bool RPDataBuffer::NewRow(std::int32_t index) {
  if (!table || !owner || index < 0 || index >= capacity) return false;
  const std::uint32_t columns = table->columnCount ? table->columnCount : 1;
  const std::uint16_t slots = table->rowSlotCount ? table->rowSlotCount : 1;
  const std::size_t slotBytes = rpRowSlotSize(group_levels(owner));
  // A row that one report shows keeps its slot list and slot in its own
  // block: one block a row instead of three.
  const bool inRow = slots == 1;
  const std::size_t bytes = rpRowSize(columns) + (inRow ? sizeof(RPRowSlot*) + slotBytes : 0);
  auto* row = static_cast<RPRow*>(spares_ ? TakeSpareBlock(bytes) : nullptr);
  if (!row) row = static_cast<RPRow*>(alloc_zeroed(owner, bytes));
  if (!row) return false;
  void** items = rpRowItems(row);
  auto* header = reinterpret_cast<RPRowHeader*>(items + columns);
  items[0] = header;
  RPRowSlot* slot;
  if (inRow) {
    header->slotBytesInRow = static_cast<std::int32_t>(slotBytes);
    header->rowSlots = rpRowSlotListInRow(header);
    slot = rpRowSlotInRowBlock(header);
  } else {
    header->rowSlots = static_cast<RPRowSlot**>(alloc_zeroed(owner, sizeof(RPRowSlot*) * slots));
    slot = static_cast<RPRowSlot*>(alloc_zeroed(owner, slotBytes));
    if (!header->rowSlots || !slot) {
      if (slot) kvstg_fee(owner->storage, slot);
      if (header->rowSlots) kvstg_fee(owner->storage, header->rowSlots);
      kvstg_fee(owner->storage, row);
      return false;
    }
  }
  header->rowSlots[0] = slot;
  slot->height = owner->detail ? rpUnitsToPixelsY(owner, owner->detail->height) : 0;
  slot->owner = owner;
  if (keepsPositions && index > 0 && rows[index - 1]) {
    const RPRowSlot* previous = rpRowHeader(rows[index - 1])->rowSlots[0];
    const std::int32_t across = rpInstanceServices().RowsAcross(owner);
    if (previous) slot->top = moved_down(previous->top, across > 0 && index % across == 0 ? slot->height : 0);
  }
  header->rowId = ++table->lastRowId;
  rows[index] = row;
  return true;
}

std::int32_t RPDataBuffer::PutItem(std::int32_t index, std::int32_t column, void* value) {
  if (index < 0 || index > rowCount) return 0;
  if (index == rowCount) {
    if (index >= capacity && !GrowByStep()) return 0;
    if (!NewRow(index)) return 0;
    ++rowCount;
    RPInstanceServices& s = rpInstanceServices();
    if (s.IsNestedReport(owner) && !s.IsQueryMode(owner)) s.CountNestedRow(owner);
    if (keepsPositions && table && table->sharers) s.SharersRowAdded(owner, index);
  }
  return StoreItem(index, column, value);
}

std::int32_t RPDataBuffer::StoreItem(std::int32_t index, std::int32_t column, void* value) {
  if (!IsValidIndex(index)) return 0;
  if (storageMode == RP_STORAGE_MEMORY) {
    rpRowItems(rows[index])[column] = value;
    return 1;
  }
  return tblPutItem(owner, storageMode, rows, index, column, value);
}

std::int32_t RPDataBuffer::ReplaceItem(std::int32_t index, std::int32_t column, void* value) {
  if (!IsValidIndex(index) || !table || column <= 0 || column >= table->columnCount) return 0;
  RPRowHeader* header = Header(index);
  void** items = rpRowItems(rows[index]);
  const bool isNew = (header->status & RP_ROW_NEW) != 0;
  // The original is made before the store, so that a failed store leaves
  // the row exactly as it was.
  bool madeOriginals = false;
  if (!isNew && !header->originals) {
    if (!CreateOriginals(rows[index])) return 0;
    madeOriginals = true;
  }
  const bool keepOriginal = !isNew && header->originals[column] == RP_NO_ORIGINAL;
  void* previous = items[column];
  void* original = nullptr;
  if (keepOriginal && previous && storageMode != RP_STORAGE_MEMORY && !IsBlobColumn(column)) {
    original = tblGetItemCopy(owner, column, storageMode, previous);
    if (!original) {
      if (madeOriginals) FreeOriginals(index);
      return 0;
    }
  } else if (keepOriginal) {
    original = previous;
  }
  if (!StoreItem(index, column, value)) {
    if (original && original != previous) tblFreeItemCopy(owner, column, storageMode, original);
    if (madeOriginals) FreeOriginals(index);
    return 0;
  }
  if (keepOriginal) {
    header->originals[column] = original;
  } else if (previous && (storageMode == RP_STORAGE_MEMORY || IsBlobColumn(column))) {
    tblFreeItem(owner, column, storageMode, previous);
  }
  if (!isNew && (table->columns[column].flags2 & RP_COLUMN_KEY)) header->status |= RP_ROW_KEY_MODIFIED;
  header->status |= RP_ROW_MODIFIED;
  ++header->changeCount;
  return 1;
}

void* RPDataBuffer::GetItem(std::int32_t index, std::int32_t column) {
  if (!IsValidIndex(index)) return nullptr;
  void* slot = rpRowItems(rows[index])[column];
  return storageMode == RP_STORAGE_MEMORY ? slot : tblGetItemCopy(owner, column, storageMode, slot);
}

void* RPDataBuffer::GetItemValue(std::int32_t index, std::int32_t column, bool original, bool* isCopy) {
  if (isCopy) *isCopy = false;
  if (!IsValidIndex(index)) return nullptr;
  if (original && HasOriginal(index, column)) return Original(index, column);
  void* value = GetItem(index, column);
  if (isCopy) *isCopy = storageMode != RP_STORAGE_MEMORY && value && !IsBlobColumn(column) && column != 0;
  return value;
}

void RPDataBuffer::FreeItem(std::int32_t index, std::int32_t column) {
  if (!IsValidIndex(index)) return;
  void** items = rpRowItems(rows[index]);
  tblFreeItem(owner, column, storageMode, items[column]);
  items[column] = nullptr;
}

namespace {

// A blob item is let go by the object that shows it before it is freed.
void release_blob(RPInstance* owner, std::uint8_t objectKind, void* item) {
  RPInstanceServices& s = rpInstanceServices();
  if (objectKind == RP_GOB_TABLEBLOB) s.CloseOleBlob(owner, item);
  if (objectKind == RP_GOB_INKPIC) s.ReleaseInkPicture(owner, item);
}

}  // namespace

void RPDataBuffer::ReleaseColumn(std::int32_t column, std::uint8_t objectKind) {
  if (!rows || !table || !owner || column < 1 || column >= table->columnCount) return;
  const bool blob = is_blob(table->columns[column].type);
  for (std::int32_t i = 0; i < rowCount; ++i) {
    if (!rows[i]) continue;
    DropOriginal(i, column);
    void* item = rpRowItems(rows[i])[column];
    if (!item) continue;
    if (blob) release_blob(owner, objectKind, item);
    FreeItem(i, column);
  }
}

void RPDataBuffer::FreeItemCopy(std::int32_t, std::int32_t column, void* value) {
  if (storageMode != RP_STORAGE_MEMORY) tblFreeItemCopy(owner, column, storageMode, value);
}

bool RPDataBuffer::CreateOriginals(RPRow* row) {
  if (!row || !table) return false;
  const std::size_t bytes = sizeof(void*) * (table->columnCount ? table->columnCount : 1);
  if (bytes > 0x7FFFFFFF) return false;
  auto* originals = static_cast<void**>(kvstg_alc(owner->storage, static_cast<std::uint32_t>(bytes), owner->pool));
  if (!originals) return false;
  std::memset(static_cast<void*>(originals), 0xFF, bytes);
  rpRowHeader(row)->originals = originals;
  return true;
}

void RPDataBuffer::FreeOriginals(std::int32_t index) {
  if (!IsValidIndex(index)) return;
  RPRowHeader* h = Header(index);
  if (h->originals) kvstg_fee(owner->storage, h->originals);
  h->originals = nullptr;
}

void RPDataBuffer::DropOriginal(std::int32_t index, std::int32_t column) {
  if (!IsValidIndex(index)) return;
  void** o = Header(index)->originals;
  if (!o || o[column] == RP_NO_ORIGINAL) return;
  // Originals are memory values in both modes; a blob keeps a marker.
  if (o[column] && !IsBlobColumn(column)) tblFreeItem(owner, column, RP_STORAGE_MEMORY, o[column]);
  o[column] = RP_NO_ORIGINAL;
}

std::int32_t RPDataBuffer::FindRowById(std::int32_t rowId) const {
  for (std::int32_t i = 0; i < rowCount; ++i) {
    if (rows[i] && rpRowHeader(rows[i])->rowId == rowId) return i;
  }
  return -1;
}

std::int32_t RPDataBuffer::CountChangedRows() const {
  std::int32_t n = 0;
  for (std::int32_t i = 0; i < rowCount; ++i) n += rows[i] && rpRowHeader(rows[i])->status != 0;
  return n;
}

void RPDataBuffer::FreeAllRows() {
  DropSpares();
  ReleaseRows(nullptr);
}

// ---------------------------------------------------------------- kept rows

struct RPDataBuffer::Spares {
  std::vector<RPRow*> rows;  // the kept rows, in row order, their kept items in place
  std::size_t next = 0;      // the next one to give
  RPRow* block = nullptr;    // the block of the row being made, until NewRow takes it
  std::vector<void*> items;  // the items of that row, by column, until taken
  std::size_t columns = 0;   // the table's column count when the rows were kept
  std::vector<std::uint8_t> types;  // and its column types
};

namespace {

// A kept block serves a request of `bytes` when it holds them, and holds no
// more than a new block for them would by much.
bool fits(kvstg_context* storage, void* block, std::size_t bytes) {
  const std::size_t size = kvstg_sz(storage, block);
  return size >= bytes && size <= 2 * bytes + 32;
}

}  // namespace

void RPDataBuffer::ReleaseRows(Spares* keep) {
  if (!rows || !table || !owner) return;
  // In memory storage every item is a block of the storage of the instance
  // that really holds the rows (as tblFreeItem finds it): looked up once
  // for all the rows, not once per item.
  RPInstance* holder = storageMode == RP_STORAGE_MEMORY ? rpRowsOwner(owner) : nullptr;
  kvstg_context* itemStorage = holder && holder->dataTable ? holder->storage : nullptr;
  // With every column of a type a fetch fills, a kept row keeps all its items.
  bool keepsEveryItem = keep != nullptr;
  for (std::int32_t c = 1; keepsEveryItem && c < table->columnCount; ++c)
    keepsEveryItem = rpIsValueColumnType(table->columns[c].type);
  for (std::int32_t i = 0; i < rowCount; ++i) {
    if (i + kRowsAhead < rowCount) prefetch_row(rows[i + kRowsAhead], table->columnCount);
    RPRow* row = rows[i];
    if (!row) continue;
    // Rows made by NewRow for these columns have their slot list and slot
    // in the row's block, which is what NewRow takes again.
    const bool kept = keep && rpRowListIsInRow(rpRowHeader(row));
    table->FreeRowData(row);
    void** items = rpRowItems(row);
    for (std::int32_t c = 1; !(kept && keepsEveryItem) && c < table->columnCount; ++c) {
      void* item = items[c];
      if (!item) continue;
      const RPColumnInfo& col = table->columns[c];
      if (kept && rpIsValueColumnType(col.type)) continue;
      if (is_blob(col.type) && col.object) release_blob(owner, col.object->kind, item);
      if (itemStorage) kvstg_fee(itemStorage, item);
      else tblFreeItem(owner, c, storageMode, item);
      items[c] = nullptr;
    }
    if (kept) keep->rows.push_back(row);
    else kvstg_fee(owner->storage, row);
    rows[i] = nullptr;
  }
}

bool RPDataBuffer::SpareAllRows() {
  DropSpares();
  if (!rows || !table || !owner || !ownsRows || storageMode != RP_STORAGE_MEMORY || rpRowsOwner(owner) != owner ||
      !owner->dataTable || table->sharers || table->shareOwner || table->rowSlotCount > 1)
    return false;
  auto* kept = new (std::nothrow) Spares;
  if (!kept) return false;
  kept->rows.reserve(static_cast<std::size_t>(rowCount));
  kept->columns = table->columnCount;
  kept->types.assign(kept->columns, 0);
  kept->items.assign(kept->columns, nullptr);
  for (std::size_t c = 1; c < kept->columns; ++c) kept->types[c] = table->columns[c].type;
  ReleaseRows(kept);
  spares_ = kept;
  spareItems_ = kept->items.data();
  spareTypes_ = kept->types.data();
  spareColumns_ = static_cast<std::uint32_t>(kept->columns);
  return true;
}

void RPDataBuffer::ReadySpareRow() {
  if (!spares_) return;
  Spares& k = *spares_;
  for (void*& item : k.items) {
    if (item) kvstg_fee(owner->storage, item);
    item = nullptr;
  }
  if (k.block) kvstg_fee(owner->storage, k.block);
  k.block = nullptr;
  if (k.next >= k.rows.size()) return;
  if (k.next + kRowsAhead < k.rows.size())
    prefetch_row(k.rows[k.next + kRowsAhead], static_cast<std::uint32_t>(k.columns));
  // The items of the row after next, whose block came some rows ago: the
  // fetch writes them and asks the texts' blocks for their size.
  if (k.next + 2 < k.rows.size() && k.rows[k.next + 2]) {
    void* const* ahead = rpRowItems(k.rows[k.next + 2]);
    for (std::size_t c = 1; c < k.columns; ++c) {
      if (ahead[c]) __builtin_prefetch(ahead[c], 1);
    }
  }
  RPRow* row = k.rows[k.next];
  k.rows[k.next++] = nullptr;
  void** items = rpRowItems(row);
  for (std::size_t c = 1; c < k.columns; ++c) {
    k.items[c] = items[c];
    items[c] = nullptr;
  }
  k.block = row;
}

void* RPDataBuffer::TakeSpareBlockItem(std::int32_t column, std::uint32_t bytes) {
  void*& item = spareItems_[column];
  if (!fits(owner->storage, item, bytes)) return nullptr;
  void* taken = item;
  item = nullptr;
  return taken;
}

void* RPDataBuffer::TakeSpareBlock(std::size_t bytes) {
  RPRow* block = spares_->block;
  if (!block) return nullptr;
  spares_->block = nullptr;
  if (!fits(owner->storage, block, bytes)) {
    kvstg_fee(owner->storage, block);
    return nullptr;
  }
  std::memset(block, 0, bytes);
  return block;
}

void RPDataBuffer::DropSpares() {
  if (!spares_) return;
  Spares* k = spares_;
  spares_ = nullptr;
  spareItems_ = nullptr;
  spareTypes_ = nullptr;
  spareColumns_ = 0;
  if (owner) {
    for (void* item : k->items) {
      if (item) kvstg_fee(owner->storage, item);
    }
    if (k->block) kvstg_fee(owner->storage, k->block);
    for (std::size_t i = k->next; i < k->rows.size(); ++i) {
      RPRow* row = k->rows[i];
      if (!row) continue;
      void** items = rpRowItems(row);
      for (std::size_t c = 1; c < k->columns; ++c) {
        if (items[c]) kvstg_fee(owner->storage, items[c]);
      }
      kvstg_fee(owner->storage, row);
    }
  }
  delete k;
}

void RPDataBuffer::ForgetRows() {
  rows = nullptr;
  ownsRows = false;
  rowCount = capacity = 0;
}

// ---------------------------------------------------------------- take-over

void RPDataBuffer::TakeRows(const RPDataBuffer* other) {
  rowCount = other->rowCount;
  rows = other->rows;
  capacity = other->capacity;
  ownsRows = false;
}

void RPDataBuffer::TakeRowsRaw(const RPDataBuffer* other) { TakeRows(other); }

void RPDataBuffer::TakeRowsAll(const RPFilterBuffer* other) {
  TakeRows(other);
  if (Id() != RP_BUFFER_FILTER) return;
  auto* self = static_cast<RPFilterBuffer*>(this);
  self->filter = other->filter;
  self->filterChanged = other->filterChanged;
}

void RPFilterBuffer::TakeFilterRows(const RPFilterBuffer* other, bool withExpression) {
  TakeRows(other);
  filterChanged = other->filterChanged;
  if (withExpression) filter = other->filter;
}

void RPDataBuffer::Rebind(RPInstance* newOwner, RPDataTable* newTable) {
  owner = newOwner;
  table = newTable;
  storageMode = newTable ? newTable->storageMode : RP_STORAGE_MEMORY;
}

// ---------------------------------------------------------------- the table's buffers

RPDataBuffer* RPDataTable::BufferById(std::int32_t id) const {
  switch (id) {
    case RP_BUFFER_PRIMARY: return primaryBuffer;
    case RP_BUFFER_DELETE: return deleteBuffer;
    case RP_BUFFER_FILTER: return filterBuffer;
    default: return nullptr;
  }
}

RPDataBuffer* RPDataTable::BufferOfRows(RPRow* const* array) const {
  if (!array) return nullptr;
  for (RPDataBuffer* b : {static_cast<RPDataBuffer*>(primaryBuffer), static_cast<RPDataBuffer*>(deleteBuffer),
                          static_cast<RPDataBuffer*>(filterBuffer)}) {
    if (b && b->rows == array) return b;
  }
  return nullptr;
}

std::int32_t RPDataTable::BufferRowCount(std::int32_t id) const {
  const RPDataBuffer* b = BufferById(id);
  return b ? b->rowCount : 0;
}

void RPDataTable::SetBufferRowCount(std::int32_t id, std::int32_t count) {
  if (RPDataBuffer* b = BufferById(id)) b->rowCount = count;
}

bool RPDataTable::IsValidRowIndex(std::int32_t id, std::int32_t index) const {
  const RPDataBuffer* b = BufferById(id);
  return b && b->IsValidIndex(index);
}

bool RPDataTable::HasFilter() const { return filterBuffer && filterBuffer->filter; }

namespace {
RPRowObjectsRelease g_rowObjectsRelease = nullptr;
KV_SEAM_REGISTER_ONE(g_rowObjectsReleaseRegistration, "rpSetRowObjectsRelease", "rowObjectsRelease", g_rowObjectsRelease == nullptr,
                     KV_SEAM_STANDIN("none is installed"));
}  // namespace

RPRowObjectsRelease rpSetRowObjectsRelease(RPRowObjectsRelease release) {
  RPRowObjectsRelease previous = g_rowObjectsRelease;
  g_rowObjectsRelease = release;
  return previous;
}

void RPDataTable::FreeRowData(RPRow* row) {
  if (!row || !owner) return;
  RPRowHeader* h = rpRowHeader(row);
  kvstg_context* storage = owner->storage;
  if (h->rowSlots) {
    const std::uint16_t slots = rowSlotCount ? rowSlotCount : 1;
    for (std::uint16_t i = 0; i < slots; ++i) {
      RPRowSlot* slot = h->rowSlots[i];
      if (!slot) continue;
      rpInstanceServices().ReleaseRowSlot(slot->owner ? slot->owner : owner, slot);
      if (slot->rowObjects && g_rowObjectsRelease) g_rowObjectsRelease(slot->owner ? slot->owner : owner, slot);
      slot->rowObjects = nullptr;
      if (slot->headerHeights) kvstg_fee(storage, slot->headerHeights);
      if (!rpRowSlotIsInRow(h, slot)) kvstg_fee(storage, slot);
      h->rowSlots[i] = nullptr;
    }
    if (!rpRowListIsInRow(h)) kvstg_fee(storage, h->rowSlots);
    h->rowSlots = nullptr;
  }
  if (h->originals) {
    for (std::int32_t c = 1; c < columnCount; ++c) {
      void* o = h->originals[c];
      if (o && o != RP_NO_ORIGINAL && !is_blob(columns[c].type)) kvstg_fee(storage, o);
    }
    kvstg_fee(storage, h->originals);
    h->originals = nullptr;
  }
}

bool rpCreateTableBuffers(RPInstance* r, RPDataTable* t) {
  if (!r || !t) return false;
  if (!t->primaryBuffer) t->primaryBuffer = new RPDataBuffer(r, t);
  if (!t->deleteBuffer) t->deleteBuffer = new RPDeleteBuffer(r, t);
  if (!t->filterBuffer) t->filterBuffer = new RPFilterBuffer(r, t);
  if (!t->primaryBuffer || !t->deleteBuffer || !t->filterBuffer) return false;
  if (t->filter && !t->filterBuffer->filter) {
    t->filterBuffer->filter = t->filter;
    t->filter = nullptr;
  }
  if (t->storageMode != RP_STORAGE_MEMORY && !t->spillFile) tblOpenSpillFile(r);
  return true;
}

void rpDestroyTableBuffers(RPInstance* r) {
  RPDataTable* t = r ? r->dataTable : nullptr;
  if (!t) return;
  auto release = [t](RPDataBuffer* b) {
    if (!b) return;
    if (b->ownsRows && !t->shareOwner) b->FreeAllRows();
    delete b;
  };
  release(t->deleteBuffer);
  t->deleteBuffer = nullptr;
  release(t->filterBuffer);
  t->filterBuffer = nullptr;
  release(t->primaryBuffer);
  t->primaryBuffer = nullptr;
  tblCloseSpillFile(r);
}
