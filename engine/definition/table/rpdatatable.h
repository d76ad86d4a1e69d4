#pragma once
// The rows of a data table and the three buffers that hold them.
//
// A row is one block of item slots, one per column slot (slot 0 points to
// the row header that follows the slots), allocated zeroed so that a new
// row has every item null. An item slot holds a value block of the
// instance's storage context, or in disk storage the offset of the value's
// record in the spill file; blob columns hold their record in both modes.
// Slots are pointer-sized.
//
// The buffers are a growable array of row pointers with a small class
// family on top: the primary buffer (the rows the report shows; it keeps row
// positions), the delete buffer and the filter buffer. Row indexes are
// 0-based here.
#include <cstddef>
#include <cstdint>

#include "engine/definition/rprecords.h"

// Row status flags.
inline constexpr std::uint16_t RP_ROW_NEW = 0x8000;
inline constexpr std::uint16_t RP_ROW_MODIFIED = 0x4000;
inline constexpr std::uint16_t RP_ROW_EXCLUDED = 0x2000;
inline constexpr std::uint16_t RP_ROW_KEY_MODIFIED = 0x1000;
inline constexpr std::uint16_t RP_ROW_WRITTEN = 0x0800;

// Row statuses as scripts see them.
enum : std::int32_t {
  RP_STATUS_NOTMODIFIED = 0,
  RP_STATUS_DATAMODIFIED = 1,
  RP_STATUS_NEW = 2,
  RP_STATUS_NEWMODIFIED = 3,
};

// Buffer ids.
enum : std::int32_t { RP_BUFFER_PRIMARY = 0, RP_BUFFER_DELETE = 1, RP_BUFFER_FILTER = 2 };

// An originals slot without a kept original (every byte 0xFF), and the
// marker kept for a blob column in place of a copy.
inline void* const RP_NO_ORIGINAL = reinterpret_cast<void*>(~std::uintptr_t{0});
inline void* const RP_BLOB_ORIGINAL = reinterpret_cast<void*>(std::uintptr_t{1});

struct RPRowSlot;

struct RPRowHeader {
  void** originals;        // none, or one slot per column slot
  RPRowSlot** rowSlots;    // one per report that shows the row
  std::uint16_t status;
  std::int32_t rowId;      // unique within the table
  std::int32_t sourceRowId;
  std::int32_t changeCount;
  std::int32_t reserved;
  // The bytes of the slot that a row made for one report keeps in its own
  // block, after its slot list of one entry (both right after this header);
  // 0 when the list and every slot are blocks of their own.
  std::int32_t slotBytesInRow;
};
static_assert(sizeof(RPRowHeader) == 40, "the row header keeps its size");

// One report's record of a row; group-level pointers follow it.
struct RPRowSlot {
  std::int32_t top;        // pixels from the first row
  std::int32_t height;     // pixels
  std::int32_t layout0;
  std::intptr_t layoutColumn;  // the row's column across; its group sort keys during a group sort
  std::int32_t page;
  void* groupBreak;
  RPInstance* owner;
  void* rowObjects;        // nested reports and child windows of the row
  // The heights of the group headers repeated above the row on the page it
  // starts (engine/control/rppagelayout.h), or none.
  struct RPGroupHeaderHeights* headerHeights;
  std::uint16_t state;     // bit 15 selected
  std::uint16_t spare;
  void* groupResults[1];   // one per group level (at least one slot is always made)
};

// Bytes of a row slot for the number of group levels.
constexpr std::size_t rpRowSlotSize(std::int32_t levels) {
  return offsetof(RPRowSlot, groupResults) + sizeof(void*) * static_cast<std::size_t>(levels > 1 ? levels : 1);
}

// The record page of a row as the page functions take it: the larger of
// its column across and its page.
inline std::int32_t rpRowSlotPage(const RPRowSlot* slot) {
  const auto column = static_cast<std::int32_t>(slot->layoutColumn);
  return column > slot->page ? column : slot->page;
}

// A row is its item slots followed by the header.
struct RPRow;
inline void** rpRowItems(RPRow* row) { return reinterpret_cast<void**>(row); }
inline RPRowHeader* rpRowHeader(RPRow* row) { return static_cast<RPRowHeader*>(rpRowItems(row)[0]); }
// Bytes of a row of that many column slots, header included.
constexpr std::size_t rpRowSize(std::uint32_t columnSlots) {
  return sizeof(void*) * columnSlots + sizeof(RPRowHeader);
}

// The slot list and the slot that a row keeps in its own block (when
// slotBytesInRow says so), right after its header. They go with the row's
// block: neither is ever freed or grown on its own.
inline RPRowSlot** rpRowSlotListInRow(RPRowHeader* h) { return reinterpret_cast<RPRowSlot**>(h + 1); }
inline RPRowSlot* rpRowSlotInRowBlock(RPRowHeader* h) {
  return reinterpret_cast<RPRowSlot*>(reinterpret_cast<char*>(h + 1) + sizeof(RPRowSlot*));
}
inline bool rpRowListIsInRow(RPRowHeader* h) { return h->slotBytesInRow && h->rowSlots == rpRowSlotListInRow(h); }
inline bool rpRowSlotIsInRow(RPRowHeader* h, const RPRowSlot* slot) {
  return h->slotBytesInRow && slot == rpRowSlotInRowBlock(h);
}
// The bytes a row's block holds after its header for these parts.
inline std::size_t rpRowSlotPartsSize(const RPRowHeader* h) {
  return h->slotBytesInRow ? sizeof(RPRowSlot*) + static_cast<std::size_t>(h->slotBytesInRow) : 0;
}

// The report's own row slot of a primary row; none without one.
inline RPRowSlot* rpOwnRowSlot(const RPDataTable* t, RPRow* row) {
  if (!t || !row) return nullptr;
  RPRowHeader* h = rpRowHeader(row);
  const std::uint16_t slots = t->rowSlotCount ? t->rowSlotCount : 1;
  if (!h->rowSlots || t->ownRowSlot >= slots) return nullptr;
  return h->rowSlots[t->ownRowSlot];
}

// The head of a blob item's record. The words before the row index belong
// to the object that made the record.
struct RPBlobRecord {
  void* owner[4];
  std::int32_t rowIndex;   // index of the row that holds the item
  char16_t* dataFile;
};

// The item of a table-blob cell: the data of its OLE object lives in the
// record's data file.
struct RPTableBlobItem {
  RPBlobRecord head;   // owner[0]: the instance, owner[1]: the OLE control
  std::int16_t column;
  std::uint8_t flags;  // RP_BLOBITEM_*
  void* window;        // the report window, for an item made to insert an object
  std::int32_t rect[4];  // the object's client rectangle when last activated
};
// Made from a report file or read from the database.
inline constexpr std::uint8_t RP_BLOBITEM_LOADED = 0x08;
// The object changed: its data are written back with the row.
inline constexpr std::uint8_t RP_BLOBITEM_MODIFIED = 0x80;
// The object is being painted: its repaint requests are not passed on.
inline constexpr std::uint8_t RP_BLOBITEM_PAINTING = 0x10;

// The item of an ink-picture cell: its ink, in the record's data file when
// the flags say so, else as a block of a 32-bit count and the bytes; and the
// file of its background picture.
struct RPInkItem {
  RPBlobRecord head;   // owner[0]: the instance
  std::int16_t column;
  std::uint8_t flags;  // RP_INKITEM_IN_FILE
  void* ink;
  char16_t* pictureFile;
};
inline constexpr std::uint8_t RP_INKITEM_IN_FILE = 0x01;

// The spill file of disk storage.
struct RPSpillFile {
  std::int32_t file;       // platform file handle
  std::uint32_t end;       // where the next record goes; 4 after opening
  char16_t* name;
  // Where the handle's file pointer stands after the last read or write of
  // the records (none known: 0xFFFFFFFF); records that follow each other
  // need no seek.
  std::uint32_t position = 0xFFFFFFFFu;
  // While a batch runs (a retrieval's fetches), records gather in a block of
  // the owner's pool and go to the file a block at a time; the last
  // pendingBytes before end are there, not yet in the file, and are read
  // from there. Records that the file refused stay there (they are not
  // lost), and a record that then finds no room fails as a refused write.
  std::uint8_t* pending = nullptr;
  std::uint32_t pendingBytes = 0;
  std::uint32_t pendingCapacity = 0;
  bool batching = false;
};

inline constexpr char RP_SPILL_MAGIC[4] = {'R', 'P', 'T', 'M'};

class RPDataBuffer {
 public:
  // A primary buffer: no row array until first need; storage mode of the
  // table; keeps row positions.
  RPDataBuffer(RPInstance* owner, RPDataTable* table);
  virtual ~RPDataBuffer();
  // Primary: frees the row array (not the rows) when it made it; row
  // count, capacity and array 0. Delete and filter buffers leave the array
  // to their caller. The destructor frees an array the buffer made.
  virtual void DetachRows();
  // 100 zeroed slots (10 for the delete buffer); 0, or -1 when the pool
  // refuses (nothing changed).
  virtual std::int32_t CreateRowArray();
  virtual std::int32_t Id() const { return RP_BUFFER_PRIMARY; }
  virtual const char16_t* Name() const { return u"Primary"; }

  static void* operator new(std::size_t size) noexcept;
  static void operator delete(void* block) noexcept;

  // Growth: n more zeroed slots; by step a tenth of the capacity and never
  // fewer than 100. False with the buffer unchanged when the pool refuses.
  bool Grow(std::int32_t n);
  bool GrowByStep();
  // Stores a row at the end; its index, or -1 (nothing stored).
  std::int32_t AppendRow(RPRow* row);
  // Moves the rows from index to the one before the last appended one place
  // down; in a buffer that keeps positions each moved row's top grows by
  // height.
  void OpenGap(std::int32_t index, std::int32_t height);
  // For a row already appended at the end: moves it to the 1-based target
  // with the top of the row it displaces; gives target - 1.
  std::int32_t InsertRowAt(std::int32_t target, RPRow* row, std::int32_t height);
  void RemoveRowAt(std::int32_t index);
  // A new zeroed row at the index; false when the pool refuses.
  bool NewRow(std::int32_t index);
  // Stores an item, making the row first when the index is the row count.
  // 1, or 0 when nothing was stored (the value stays the caller's).
  std::int32_t PutItem(std::int32_t index, std::int32_t column, void* value);
  std::int32_t StoreItem(std::int32_t index, std::int32_t column, void* value);
  // Stores a changed item with the row's status bookkeeping: the first
  // original of a row that is not new is kept, the modified (and for a key
  // column the key-modified) flag set, the change counted. 1, or 0 with the
  // row unchanged when the item could not be stored (the value stays the
  // caller's).
  std::int32_t ReplaceItem(std::int32_t index, std::int32_t column, void* value);
  // The item's value; in disk storage a copy that FreeItemCopy releases.
  void* GetItem(std::int32_t index, std::int32_t column);
  // The kept original when asked for and present, else GetItem. *isCopy
  // tells whether FreeItemCopy must release it.
  void* GetItemValue(std::int32_t index, std::int32_t column, bool original, bool* isCopy = nullptr);
  void FreeItem(std::int32_t index, std::int32_t column);
  // Frees the column's item and its kept original in every row (a blob item
  // is first closed or released by the object that shows it, of the kind
  // given: a table blob or an ink picture; 0 none).
  void ReleaseColumn(std::int32_t column, std::uint8_t objectKind);
  void FreeItemCopy(std::int32_t index, std::int32_t column, void* value);
  // An originals array of the row, every slot without an original.
  bool CreateOriginals(RPRow* row);
  void FreeOriginals(std::int32_t index);
  void DropOriginal(std::int32_t index, std::int32_t column);
  std::int32_t FindRowById(std::int32_t rowId) const;
  std::int32_t CountChangedRows() const;
  // Frees every row with its items; count and array stay for DetachRows.
  void FreeAllRows();
  void ForgetRows();

  // Rows emptied for a new retrieval whose blocks the rows it fetches take
  // again, so that a retrieval into a report that holds rows neither frees
  // nor allocates a block per row and per item.
  // SpareAllRows does what FreeAllRows does, except that it keeps each row's
  // block and its items of the fixed-width and text types (a primary buffer
  // in memory storage whose rows are its own, shared with no other report
  // and with one slot a row); false (nothing done) for any other buffer.
  bool SpareAllRows();
  // The next row fetched is being made: the items kept from the next kept
  // row wait for TakeSpareItem, its block for NewRow; what the row before
  // did not take is freed.
  void ReadySpareRow();
  // The kept item of a column of the row being made, for a value of the
  // type that takes bytes, when its block has room for them (and not twice
  // as much): the caller's to fill; else none.
  void* TakeSpareItem(std::int32_t column, std::uint8_t type, std::uint32_t bytes) {
    if (column < 1 || static_cast<std::uint32_t>(column) >= spareColumns_ || !spareItems_[column]) return nullptr;
    // An item of a fixed-width column holds its width (every reader reads
    // that much); a text's block is asked for its size.
    if (type != spareTypes_[column] || type == RP_TYPE_CHAR || type == RP_TYPE_TIMESTAMP)
      return TakeSpareBlockItem(column, bytes);
    void* taken = spareItems_[column];
    spareItems_[column] = nullptr;
    return taken;
  }
  bool HasSpares() const { return spares_ != nullptr; }
  // Frees what is still kept.
  void DropSpares();

  // Take-over of another buffer's rows (sharing): the rows stay the other
  // buffer's.
  void TakeRows(const RPDataBuffer* other);
  void TakeRowsRaw(const RPDataBuffer* other);
  void TakeRowsAll(const RPFilterBuffer* other);
  void Rebind(RPInstance* owner, RPDataTable* table);
  void SetTable(RPDataTable* table) { this->table = table; }

  // Row-header accessors of the row at an index.
  RPRow* Row(std::int32_t index) const { return rows[index]; }
  RPRowHeader* Header(std::int32_t index) const { return rpRowHeader(rows[index]); }
  bool IsNew(std::int32_t index) const { return (Header(index)->status & RP_ROW_NEW) != 0; }
  bool IsChanged(std::int32_t index) const { return Header(index)->status != 0; }
  bool IsExcluded(std::int32_t index) const { return (Header(index)->status & RP_ROW_EXCLUDED) != 0; }
  bool IsModified(std::int32_t index) const { return (Header(index)->status & RP_ROW_MODIFIED) != 0; }
  void SetNew(std::int32_t index) { Header(index)->status |= RP_ROW_NEW; }
  void SetModified(std::int32_t index) { Header(index)->status |= RP_ROW_MODIFIED; }
  void SetKeyModified(std::int32_t index) { Header(index)->status |= RP_ROW_KEY_MODIFIED; }
  void ClearModified(std::int32_t index) { Header(index)->status &= ~RP_ROW_MODIFIED; }
  void ClearKeyModified(std::int32_t index) { Header(index)->status &= ~RP_ROW_KEY_MODIFIED; }
  void SetWritten(std::int32_t index, bool on) {
    if (on) Header(index)->status |= RP_ROW_WRITTEN; else Header(index)->status &= ~RP_ROW_WRITTEN;
  }
  std::int32_t RowId(std::int32_t index) const { return Header(index)->rowId; }
  std::int32_t SourceRowId(std::int32_t index) const { return Header(index)->sourceRowId; }
  void SetSourceRowId(std::int32_t index, std::int32_t id) { Header(index)->sourceRowId = id; }
  void BumpChangeCount(std::int32_t index) { ++Header(index)->changeCount; }
  // The original slot of a column: none without an originals array.
  void* Original(std::int32_t index, std::int32_t column) const {
    void** o = Header(index)->originals;
    return o ? o[column] : nullptr;
  }
  bool HasOriginal(std::int32_t index, std::int32_t column) const {
    void** o = Header(index)->originals;
    return o && o[column] != RP_NO_ORIGINAL;
  }
  bool IsValidIndex(std::int32_t index) const { return index >= 0 && index < rowCount; }

  RPDataTable* table;
  RPInstance* owner;
  std::int32_t rowCount = 0;
  std::int32_t capacity = 0;
  std::int16_t storageMode;
  std::int32_t keepsPositions;
  RPRow** rows = nullptr;
  // The row array was made here (a take-over borrows another buffer's).
  bool ownsRows = false;

 protected:
  struct Spares;
  Spares* spares_ = nullptr;
  // The kept items of the row being made and the kept column types, by
  // column (spareColumns_ of each; none without spares).
  void** spareItems_ = nullptr;
  const std::uint8_t* spareTypes_ = nullptr;
  std::uint32_t spareColumns_ = 0;
  // TakeSpareItem's answer for a kept item whose block is asked for its size.
  void* TakeSpareBlockItem(std::int32_t column, std::uint32_t bytes);
  // The block waiting for the row being made, zeroed, when it holds bytes.
  void* TakeSpareBlock(std::size_t bytes);
  // FreeAllRows' work; with keep, each row whose slot list and slot are in
  // its block goes to keep whole, with its items of the types a fetch fills.
  void ReleaseRows(Spares* keep);

  RPDataBuffer(RPInstance* owner, RPDataTable* table, std::int32_t keepsPositions);
  std::int32_t MakeArray(std::int32_t slots);
  bool IsBlobColumn(std::int32_t column) const;
};

class RPDeleteBuffer : public RPDataBuffer {
 public:
  RPDeleteBuffer(RPInstance* owner, RPDataTable* table) : RPDataBuffer(owner, table, 0) {}
  ~RPDeleteBuffer() override;
  void DetachRows() override;
  std::int32_t CreateRowArray() override { return MakeArray(10); }
  std::int32_t Id() const override { return RP_BUFFER_DELETE; }
  const char16_t* Name() const override { return u"Deleted"; }
};

class RPFilterBuffer : public RPDataBuffer {
 public:
  RPFilterBuffer(RPInstance* owner, RPDataTable* table) : RPDataBuffer(owner, table, 0) {}
  ~RPFilterBuffer() override;
  void DetachRows() override;
  std::int32_t CreateRowArray() override { return MakeArray(100); }
  std::int32_t Id() const override { return RP_BUFFER_FILTER; }
  const char16_t* Name() const override { return u"Filter"; }
  void TakeFilterRows(const RPFilterBuffer* other, bool withExpression);

  RPAttrValue* filter = nullptr;     // compiled filter expression, or none
  std::int32_t filterChanged = 0;
  std::int32_t exactText = 0;        // the filter text ended in " \s"
};

// The run time that keeps a row's nested reports (RPRowSlot::rowObjects)
// lets them go when the row's record is freed; with none installed nothing
// was made there. The previous one is answered.
using RPRowObjectsRelease = void (*)(RPInstance* owner, RPRowSlot* slot);
RPRowObjectsRelease rpSetRowObjectsRelease(RPRowObjectsRelease release);

// The three buffers of a new data table (with the filter expression the
// definition gave), and the spill file when the table stores on disk.
// False when a buffer cannot be made (what was made stays attached).
bool rpCreateTableBuffers(RPInstance* instance, RPDataTable* table);
// Frees every row of the three buffers, the buffers and the spill file of
// the instance's table. Safe to call again.
void rpDestroyTableBuffers(RPInstance* instance);
