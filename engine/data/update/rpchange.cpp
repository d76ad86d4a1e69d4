/*
 * Writes the changed rows of one buffer as a stream of records and applies such a stream to a
 * table. A record is a fixed header, followed by a lone mark byte or by the items in column order,
 * with tags for null and original values. Writer and reader walk the columns with the same tests,
 * so both tables need the same column types and the same written blob columns. The reader collects
 * a whole record, finds or makes its row, sets the items and the status, and last moves the row to
 * the section's buffer.
 */
#include "engine/data/update/rpchange.h"

#include <cstring>
#include <string>
#include <vector>

#include "base/datetime/shtime.h"
#include "base/decimal/shdec.h"
#include "engine/definition/table/rpstorage.h"
#include "engine/definition/util/rpinstservices.h"

namespace {

// An item carries two tags: 0 or 1 ahead of the current value, then 2, 3 or 4 for the original.
// The ranges do not overlap, so the reader can refuse a tag that stands in the wrong place. A blob
// has the first tag only.
enum : std::uint8_t { TAG_VALUE = 0, TAG_NULL = 1, TAG_ORIGINAL = 2, TAG_NULL_ORIGINAL = 3, TAG_NO_ORIGINAL = 4 };
constexpr std::uint16_t kMarked = RP_ROW_WRITTEN;  // 0x0800: the header alone
constexpr std::uint8_t kMarkedBody = 5;
// Status (2 bytes) and four 32-bit fields, 2 + 4 * 4. No record is shorter, which lets the reader
// bound a row count before it loops.
constexpr std::size_t kRecordHeader = 18;

bool is_blob(std::uint8_t type) { return type == RP_TYPE_BLOB || type == RP_TYPE_BLOB2; }

// Blob columns carry their bytes only when a table-blob object or an ink
// picture shows them.
bool blob_written(const RPColumnInfo& c) {
  return c.object && (c.object->kind == RP_GOB_TABLEBLOB || c.object->kind == RP_GOB_INKPIC);
}

// Bytes of a value of the type; 0 for a text and for types without a value.
std::size_t fixed_size(std::uint8_t type) {
  switch (type) {
    case RP_TYPE_NUMBER: return 8;
    // 4 bytes of microseconds, 2 of year and 5 single bytes. This is the size in the stream; the
    // block get_value allocates has the size of SHTime instead.
    case RP_TYPE_DATETIME: case RP_TYPE_DATE: case RP_TYPE_TIME: return 11;
    case 9: return 1;
    case RP_TYPE_DECIMAL: return 16;
    case RP_TYPE_REAL: case RP_TYPE_LONG: case RP_TYPE_ULONG: return 4;
    default: return 0;
  }
}

// Writes the bare value without its tag. Except for a text, v must not be null, so callers write a
// null tag instead. Types without a stored form write nothing and succeed, matching the 0 from
// fixed_size that makes get_value read nothing.
bool put_value(RPChangeWriter* w, std::uint8_t type, const void* v) {
  switch (type) {
    case RP_TYPE_CHAR: return w->PutText(static_cast<const char16_t*>(v));
    case RP_TYPE_NUMBER: {
      std::uint64_t bits;
      std::memcpy(&bits, v, 8);
      // The high half goes first, as get_value expects: 2.0 has the bits 0x4000000000000000 and
      // goes out as 0x40000000, then 0.
      return w->Put32(static_cast<std::uint32_t>(bits >> 32)) && w->Put32(static_cast<std::uint32_t>(bits));
    }
    case RP_TYPE_DATETIME: case RP_TYPE_DATE: case RP_TYPE_TIME: {
      const auto* t = static_cast<const SHTime*>(v);
      return w->Put32(static_cast<std::uint32_t>(t->microseconds)) && w->Put16(static_cast<std::uint16_t>(t->year)) &&
             w->PutByte(t->month) && w->PutByte(t->day) && w->PutByte(t->hour) && w->PutByte(t->minute) &&
             w->PutByte(t->second);
    }
    case 9: return w->PutByte(*static_cast<const std::uint8_t*>(v) ? 1 : 0);
    case RP_TYPE_DECIMAL: {
      std::uint16_t words[8];
      std::memcpy(words, v, 16);
      for (std::uint16_t word : words)
        if (!w->Put16(word)) return false;
      return true;
    }
    case RP_TYPE_REAL: case RP_TYPE_LONG: case RP_TYPE_ULONG: {
      std::uint32_t bits;
      std::memcpy(&bits, v, 4);
      return w->Put32(bits);
    }
    default: return true;
  }
}

// A value of the type read into a new block of the pool; false when the
// section does not hold together.
bool get_value(RPChangeReader* rd, RPInstance* r, std::uint8_t type, void** out) {
  *out = nullptr;
  if (type == RP_TYPE_CHAR) {
    std::uint32_t count = 0;
    if (!rd->Get32(&count)) return false;
    if (count == 0xFFFFFFFFu) return true;
    // The count includes the terminator, so 0 is invalid. Bounding it by half the remaining bytes
    // keeps the loop below from running out of data, and the upper limit keeps count * 2 within 32
    // bits: 0x3FFFFFFF * 2 is 0x7FFFFFFE.
    if (count == 0 || count > rd->Remaining() / 2 || count > 0x3FFFFFFFu) return false;
    auto* text = static_cast<char16_t*>(kvstg_alc(r->storage, count * 2, r->pool));
    if (!text) return false;
    for (std::uint32_t i = 0; i < count; ++i) {
      std::uint16_t unit = 0;
      rd->Get16(&unit);
      text[i] = static_cast<char16_t>(unit);
    }
    text[count - 1] = 0;  // whatever the writer put last
    *out = text;
    return true;
  }
  const std::size_t size = fixed_size(type);
  if (!size) return true;
  // Checked once for the whole value, so the reads below need no checks of their own.
  if (rd->Remaining() < size) return false;
  std::uint8_t value[16] = {};
  std::size_t stored = size;
  switch (type) {
    case RP_TYPE_NUMBER: {
      std::uint32_t hi = 0, lo = 0;
      rd->Get32(&hi);
      rd->Get32(&lo);
      const std::uint64_t bits = static_cast<std::uint64_t>(hi) << 32 | lo;
      std::memcpy(value, &bits, 8);
      break;
    }
    case RP_TYPE_DATETIME: case RP_TYPE_DATE: case RP_TYPE_TIME: {
      SHTime t{};
      std::uint32_t micro = 0;
      std::uint16_t year = 0;
      rd->Get32(&micro);
      rd->Get16(&year);
      t.microseconds = static_cast<std::int32_t>(micro);
      t.year = static_cast<std::int16_t>(year);
      rd->GetByte(&t.month);
      rd->GetByte(&t.day);
      rd->GetByte(&t.hour);
      rd->GetByte(&t.minute);
      rd->GetByte(&t.second);
      std::memcpy(value, &t, sizeof t);
      stored = sizeof t;
      break;
    }
    case RP_TYPE_DECIMAL: {
      std::uint16_t words[8];
      for (std::uint16_t& word : words) rd->Get16(&word);
      std::memcpy(value, words, 16);
      break;
    }
    case 9: {
      std::uint8_t b = 0;
      rd->GetByte(&b);
      value[0] = b;
      break;
    }
    default: {
      std::uint32_t bits = 0;
      rd->Get32(&bits);
      std::memcpy(value, &bits, 4);
      break;
    }
  }
  void* block = kvstg_alc(r->storage, static_cast<std::uint32_t>(stored), r->pool);
  if (!block) return false;
  std::memcpy(block, value, stored);
  *out = block;
  return true;
}

void free_value(RPInstance* r, void* v) {
  if (v) kvstg_fee(r->storage, v);
}

// The buffer and index of the row whose record this is.
struct Found {
  std::int32_t buffer = -1;
  std::int32_t index = -1;
};

// A record names its row by the writer's row id and the writer's source row
// id: a row made from the writer's row carries the writer's id as its
// source, a row the writer's row was made from has the writer's source id
// as its own id.
Found find_row(RPDataTable* t, std::int32_t buffer, bool marked, std::int32_t rowId, std::int32_t sourceId) {
  const std::int32_t order[3] = {RP_BUFFER_PRIMARY, RP_BUFFER_DELETE, RP_BUFFER_FILTER};
  // A writer's row 12 with source 5 matches a row here whose source is 12 or whose own id is 5. A
  // source of 0 never matches. The first hit wins, with the primary buffer searched first; a
  // marked record looks only in its section's buffer.
  for (std::int32_t id : order) {
    if (marked && id != buffer) continue;
    RPDataBuffer* b = t->BufferById(id);
    if (!b) continue;
    for (std::int32_t i = 0; i < b->rowCount; ++i) {
      const RPRowHeader* h = b->Header(i);
      if ((h->sourceRowId != 0 && h->sourceRowId == rowId) || (sourceId != 0 && h->rowId == sourceId))
        return Found{id, i};
    }
  }
  return Found{};
}

void move_row(RPDataTable* t, std::int32_t fromBuffer, std::int32_t index, std::int32_t toBuffer) {
  RPDataBuffer* from = t->BufferById(fromBuffer);
  RPDataBuffer* to = t->BufferById(toBuffer);
  if (!from || !to || fromBuffer == toBuffer) return;
  RPRow* row = from->rows[index];
  // Appending comes before removal, so a failed append leaves the row where it was instead of
  // losing it.
  if (to->AppendRow(row) < 0) return;
  from->RemoveRowAt(index);
}

}  // namespace

bool RPChangeWriter::PutText(const char16_t* text) {
  if (!text) return Put32(0xFFFFFFFFu);
  // The terminator is counted and written: the text abc gives the count 4 and then 4 units, 12
  // bytes in all.
  const std::size_t n = std::char_traits<char16_t>::length(text) + 1;
  if (!Put32(static_cast<std::uint32_t>(n))) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (!Put16(static_cast<std::uint16_t>(text[i]))) return false;
  return true;
}

// Writes the rows whose status is not 0. Their number is not part of what is written here, so the
// reader has to be given its count separately. After false, part of the section may already be
// written.
bool tblWriteChangeRows(RPInstance* r, RPDataTable* t, std::int32_t buffer, RPChangeWriter* w) {
  RPDataBuffer* b = t ? t->BufferById(buffer) : nullptr;
  if (!r || !b || !w) return false;
  RPInstanceServices& services = rpInstanceServices();
  for (std::int32_t i = 0; i < b->rowCount; ++i) {
    RPRowHeader* h = b->Header(i);
    if (h->status == 0) continue;
    // The source travels with the row: a row made from another instance's
    // row keeps naming that row.
    if (!(w->Put16(h->status) && w->Put32(static_cast<std::uint32_t>(h->rowId)) &&
          w->Put32(static_cast<std::uint32_t>(h->sourceRowId)) && w->Put32(static_cast<std::uint32_t>(h->changeCount)) &&
          w->Put32(0)))
      return false;
    if (h->status & kMarked) {
      if (!w->PutByte(kMarkedBody)) return false;
      continue;
    }
    for (std::int32_t c = 1; c < t->columnCount; ++c) {
      const RPColumnInfo& col = t->columns[c];
      if (col.type == RP_TYPE_TIMESTAMP) continue;
      if (is_blob(col.type)) {
        if (!blob_written(col)) continue;
        std::vector<std::uint8_t> bytes;
        void* item = rpRowItems(b->rows[i])[c];
        if (!services.BlobBytes(r, col.object, buffer, i, c, item, &bytes)) {
          // The reader takes this tag and length as no data and leaves the blob of its own row as
          // it is.
          if (!w->PutByte(TAG_NULL) || !w->Put32(0xFFFFFFFFu)) return false;
          continue;
        }
        const auto n = static_cast<std::uint32_t>(bytes.size());
        std::uint8_t count[4];
        std::memcpy(count, &n, 4);  // the block's own count, in machine order
        // 10 bytes of data go out as the length 14, the count 10, the bytes and a closing 0. The
        // length covers the count but not the closing byte.
        if (!w->PutByte(TAG_VALUE) || !w->Put32(n + 4) || !w->PutBytes(count, 4) ||
            !w->PutBytes(bytes.data(), bytes.size()) || !w->PutByte(0))
          return false;
        continue;
      }
      bool copy = false;
      void* value = b->GetItemValue(i, c, false, &copy);
      bool ok = value ? w->PutByte(TAG_VALUE) && put_value(w, col.type, value) : w->PutByte(TAG_NULL);
      // A copy is freed before ok is tested, so that a failed write does not leak it.
      if (copy && value) b->FreeItemCopy(i, c, value);
      if (!ok) return false;
      // A null original differs from none: the first says that the item was null before, the
      // second that no original is kept.
      if (!b->HasOriginal(i, c)) {
        ok = w->PutByte(TAG_NO_ORIGINAL);
      } else if (void* original = b->Original(i, c)) {
        bool origCopy = false;
        void* o = b->GetItemValue(i, c, true, &origCopy);
        ok = w->PutByte(TAG_ORIGINAL) && put_value(w, col.type, o ? o : original);
        if (origCopy && o) b->FreeItemCopy(i, c, o);
      } else {
        ok = w->PutByte(TAG_NULL_ORIGINAL);
      }
      if (!ok) return false;
    }
  }
  return true;
}

// Replaces an item and its original and takes ownership of both values on every path, also when
// the target is invalid, so a caller must not use them afterwards. A new row is given no original
// here; the one passed is freed.
void tblSetItemWithOriginal(RPInstance* r, std::int32_t buffer, std::int32_t row, std::int32_t column, void* value,
                            void* original, bool hasOriginal) {
  RPDataTable* t = r ? r->dataTable : nullptr;
  RPDataBuffer* b = t ? t->BufferById(buffer) : nullptr;
  if (!b || !b->IsValidIndex(row) || !t->IsValidColumn(column)) {
    if (r) {
      free_value(r, value);
      free_value(r, original);
    }
    return;
  }
  RPRowHeader* h = b->Header(row);
  const bool isNew = (h->status & RP_ROW_NEW) != 0;
  if (!isNew && (t->columns[column].flags2 & RP_COLUMN_KEY)) h->status |= RP_ROW_KEY_MODIFIED;
  if (!isNew && !h->originals) b->CreateOriginals(b->rows[row]);
  if (!isNew && hasOriginal && h->originals) {
    if (b->HasOriginal(row, column) && h->originals[column]) tblFreeItem(r, column, b->storageMode, h->originals[column]);
    h->originals[column] = original;
    // Cleared because the slot owns it now; free_value below would otherwise free a stored
    // original.
    original = nullptr;
    // The current value gives way to the one read; it is not the original.
    b->FreeItem(row, column);
  } else {
    b->FreeItem(row, column);
  }
  free_value(r, original);
  h->status |= RP_ROW_MODIFIED;
  if (!b->StoreItem(row, column, value)) free_value(r, value);
  ++h->changeCount;
}

// Applies the records one after another, so false can leave earlier ones applied. With append each
// record makes a new row, without a search for an existing one. *marked becomes true once a marked
// record is read.
bool tblReadChangeRows(RPInstance* r, RPDataTable* t, std::int32_t buffer, std::uint32_t count, RPChangeReader* rd,
                       bool* marked, bool append) {
  if (marked) *marked = false;
  if (!r || !t || !rd || !t->primaryBuffer || !t->BufferById(buffer)) return false;
  // Every record has at least its header.
  if (count > rd->Remaining() / kRecordHeader) return false;
  RPInstanceServices& services = rpInstanceServices();
  const std::int32_t sectionRows = t->BufferById(buffer)->rowCount;
  (void)sectionRows;
  for (std::uint32_t n = 0; n < count; ++n) {
    std::uint16_t flags = 0;
    std::uint32_t rowId = 0, sourceId = 0, changes = 0, reserved = 0;
    if (!(rd->Get16(&flags) && rd->Get32(&rowId) && rd->Get32(&sourceId) && rd->Get32(&changes) && rd->Get32(&reserved)))
      return false;
    const bool isMarked = (flags & kMarked) != 0;
    if (isMarked) {
      std::uint8_t body = 0;
      if (!rd->GetByte(&body)) return false;
      if (marked) *marked = true;
    }
    // The whole record is read before anything is applied: a record cut
    // short changes no row.
    struct Item {
      std::int32_t column = 0;
      void* value = nullptr;
      void* original = nullptr;
      bool hasOriginal = false;
      std::vector<std::uint8_t> blob;  // count prefix, bytes, closing byte
    };
    std::vector<Item> items;
    auto drop = [&] {
      for (Item& it : items) {
        free_value(r, it.value);
        free_value(r, it.original);
      }
      return false;
    };
    for (std::int32_t c = 1; !isMarked && c < t->columnCount; ++c) {
      const RPColumnInfo& col = t->columns[c];
      if (col.type == RP_TYPE_TIMESTAMP) continue;
      if (is_blob(col.type)) {
        if (!blob_written(col)) continue;
        std::uint8_t tag = 0;
        std::uint32_t length = 0;
        if (!rd->GetByte(&tag) || !rd->Get32(&length)) return drop();
        if (tag != TAG_VALUE || length == 0xFFFFFFFFu) continue;
        // The block (its own count, then the bytes) and one closing byte.
        if (length < 4 || rd->Remaining() < 1 || length > rd->Remaining() - 1) return drop();
        Item it;
        it.column = c;
        it.blob.resize(length + 1u);
        rd->GetBytes(it.blob.data(), it.blob.size());
        std::uint32_t inner = 0;
        std::memcpy(&inner, it.blob.data(), 4);
        // The inner count must be what the length leaves after its own 4 bytes: 14 gives 10.
        if (inner != length - 4) return drop();
        items.push_back(std::move(it));
        continue;
      }
      Item it;
      it.column = c;
      std::uint8_t tag = 0, originalTag = 0;
      if (!rd->GetByte(&tag)) return drop();
      if (tag != TAG_VALUE && tag != TAG_NULL) return drop();
      if (tag == TAG_VALUE && !get_value(rd, r, col.type, &it.value)) return drop();
      // Stored before the original is read, so that drop() also frees this value if the rest of
      // the item is bad. A failed get_value leaves its output null, so the returns above lose
      // nothing.
      items.push_back(it);
      Item& stored = items.back();
      if (!rd->GetByte(&originalTag)) return drop();
      if (originalTag < TAG_ORIGINAL || originalTag > TAG_NO_ORIGINAL) return drop();
      if (originalTag == TAG_ORIGINAL && !get_value(rd, r, col.type, &stored.original)) return drop();
      stored.hasOriginal = originalTag == TAG_ORIGINAL || originalTag == TAG_NULL_ORIGINAL;
    }

    Found found;
    if (!append)
      found = find_row(t, buffer, isMarked, static_cast<std::int32_t>(rowId), static_cast<std::int32_t>(sourceId));
    RPDataBuffer* primary = t->primaryBuffer;
    bool made = false;
    std::int32_t index = found.index;
    std::int32_t inBuffer = found.buffer;
    if (index < 0) {
      index = primary->rowCount;
      if (index >= primary->capacity && !primary->GrowByStep()) return drop();
      if (!primary->NewRow(index)) return drop();
      ++primary->rowCount;
      RPRowHeader* h = primary->Header(index);
      // The writer's id becomes the source, which lets find_row meet this row again when the same
      // writer's row comes in later.
      h->sourceRowId = static_cast<std::int32_t>(rowId);
      h->reserved = 0;
      h->status = flags;
      made = true;
      inBuffer = RP_BUFFER_PRIMARY;
    }
    RPDataBuffer* holder = t->BufferById(inBuffer);
    if (!isMarked) {
      if (!holder->Header(index)->originals) holder->CreateOriginals(holder->rows[index]);
      // A row found in another buffer takes the record's items with its
      // status before it moves to the section's buffer; blob data go only to
      // rows of the section's own buffer.
      const bool keepBlob = made || inBuffer == buffer;
      for (Item& it : items) {
        const std::int32_t c = it.column;
        if (!it.blob.empty()) {
          // Skips the 4-byte count and leaves out the closing byte: 15 stored bytes hand over 10.
          if (keepBlob)
            services.TakeBlobBytes(r, t->columns[c].object, inBuffer, index, c, it.blob.data() + 4,
                                   static_cast<std::uint32_t>(it.blob.size() - 5));
          continue;
        }
        if (made) {
          if (!primary->PutItem(index, c, it.value)) free_value(r, it.value);
          if (it.hasOriginal) {
            RPRowHeader* h = primary->Header(index);
            if (h->originals) h->originals[c] = it.original;
            else free_value(r, it.original);
          } else {
            free_value(r, it.original);
          }
        } else {
          tblSetItemWithOriginal(r, inBuffer, index, c, it.value, it.original, it.hasOriginal);
        }
      }
    }
    RPDataBuffer* now = t->BufferById(inBuffer);
    // Set after the items because tblSetItemWithOriginal adds its own status bits, which the
    // record's status must replace. The marked bit is not kept: 0x0801 becomes 0x0001.
    if (RPRowHeader* h = now->Header(index)) h->status = static_cast<std::uint16_t>(flags & ~kMarked);
    // Comes last, since index counts in inBuffer and no longer names the row once it has moved. A
    // row made in the primary buffer for another section also reaches its buffer here.
    if (inBuffer != buffer) move_row(t, inBuffer, index, buffer);
  }
  return true;
}
