/*
 * Stores row items either as pointers to memory blocks or, in disk mode, as records in a temporary
 * spill file, where the row's slot holds the record's file offset cast to a pointer. tblPutItem
 * turns a value into a record, tblGetItemCopy reads it back into a new block, and tblFreeItemCopy
 * releases that block; the same mode and column must be passed for an item throughout. Column 0
 * and blobs stay in memory in either mode. The public calls that work on items resolve a table
 * with shared rows to its owner, whose file and storage context they use. Records are only
 * appended, so replaced items keep their space until the file is truncated or closed.
 * tblSetStorageMode converts a whole table and puts the slots back when an item cannot be moved.
 */
#include "engine/definition/table/rpstorage.h"

#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "base/datetime/shtime.h"
#include "base/decimal/shdec.h"
#include "engine/definition/util/rpinstservices.h"
#include "engine/definition/util/rputil.h"
#include "platform/file/file.h"

namespace {

namespace fs = kvp::file;

bool is_blob(std::uint8_t type) { return type == RP_TYPE_BLOB || type == RP_TYPE_BLOB2; }
// A timestamp is held as a char16_t string, so it takes the variable-length record like a char
// item.
bool is_text(std::uint8_t type) { return type == RP_TYPE_CHAR || type == RP_TYPE_TIMESTAMP; }

// Record bytes of a fixed-size type; 0 for texts and types without records.
std::uint32_t fixed_size(std::uint8_t type) {
  // These sizes also serve for blocks in memory: read_record allocates this many bytes and decode
  // copies a whole SHTime or SHDEC into them, so the two structs must stay at 12 and 16 bytes.
  switch (type) {
    case RP_TYPE_NUMBER: return 8;
    case RP_TYPE_DATETIME:
    case RP_TYPE_DATE:
    case RP_TYPE_TIME: return 12;
    case RP_TYPE_DECIMAL: return 16;
    case RP_TYPE_REAL:
    case RP_TYPE_LONG:
    case RP_TYPE_ULONG: return 4;
    default: return 0;
  }
}

std::uint8_t column_type(const RPDataTable* t, std::int32_t column) {
  return t && column > 0 && column < t->columnCount ? t->columns[column].type : 0;
}

// Items kept in memory in either mode.
bool in_memory(const RPDataTable* t, std::int16_t mode, std::int32_t column) {
  // This goes by the mode passed in, not by the table's own. A wrong mode would make a file offset
  // pass for a pointer, or a pointer for an offset.
  return mode == RP_STORAGE_MEMORY || column == 0 || is_blob(column_type(t, column));
}

void put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
// The low byte goes first whatever the machine's order: 0x01020304 is stored as 04 03 02 01.
void put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint16_t get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t get32(const std::uint8_t* p) {
  // Each byte is widened before the shift; as a plain int, a top byte of 0x80 or more would
  // overflow when shifted by 24.
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

// The little-endian record of a fixed-size value.
void encode(std::uint8_t type, const void* value, std::uint8_t* out) {
  switch (type) {
    case RP_TYPE_NUMBER: {
      std::uint64_t bits;
      // The bits are copied rather than read through a cast pointer, so neither alignment nor
      // aliasing matters.
      std::memcpy(&bits, value, 8);
      put32(out, static_cast<std::uint32_t>(bits));
      put32(out + 4, static_cast<std::uint32_t>(bits >> 32));
      break;
    }
    case RP_TYPE_DATETIME:
    case RP_TYPE_DATE:
    case RP_TYPE_TIME: {
      const auto* t = static_cast<const SHTime*>(value);
      put32(out, static_cast<std::uint32_t>(t->microseconds));
      put16(out + 4, static_cast<std::uint16_t>(t->year));
      out[6] = t->month;
      out[7] = t->day;
      out[8] = t->hour;
      out[9] = t->minute;
      out[10] = t->second;
      // The fields fill 11 bytes; the last one is set to zero so that no stray stack byte reaches
      // the file.
      out[11] = 0;
      break;
    }
    case RP_TYPE_DECIMAL: {
      const auto* d = static_cast<const SHDEC*>(value);
      for (int i = 0; i < 3; ++i) put32(out + 4 * i, d->mag[i]);
      put16(out + 12, d->magHigh);
      out[14] = d->flags;
      out[15] = d->scale;
      break;
    }
    // Reals and both long types share this path, since only their four bytes are moved. Callers
    // rule out types without a fixed size first, because any other type would land here too.
    default: {
      std::uint32_t v;
      std::memcpy(&v, value, 4);
      put32(out, v);
      break;
    }
  }
}

// The exact inverse of encode: a change to the layout in one must be made in the other.
void decode(std::uint8_t type, const std::uint8_t* in, void* value) {
  switch (type) {
    case RP_TYPE_NUMBER: {
      const std::uint64_t bits = std::uint64_t{get32(in)} | (std::uint64_t{get32(in + 4)} << 32);
      std::memcpy(value, &bits, 8);
      break;
    }
    case RP_TYPE_DATETIME:
    case RP_TYPE_DATE:
    case RP_TYPE_TIME: {
      SHTime t{};
      // The casts back to signed types restore negative values that encode stored as unsigned.
      t.microseconds = static_cast<std::int32_t>(get32(in));
      t.year = static_cast<std::int16_t>(get16(in + 4));
      t.month = in[6];
      t.day = in[7];
      t.hour = in[8];
      t.minute = in[9];
      t.second = in[10];
      std::memcpy(value, &t, sizeof t);
      break;
    }
    case RP_TYPE_DECIMAL: {
      SHDEC d{};
      for (int i = 0; i < 3; ++i) d.mag[i] = get32(in + 4 * i);
      d.magHigh = get16(in + 12);
      d.flags = in[14];
      d.scale = in[15];
      std::memcpy(value, &d, sizeof d);
      break;
    }
    default: {
      const std::uint32_t v = get32(in);
      std::memcpy(value, &v, 4);
      break;
    }
  }
}

// No record starts at this offset, because write_record keeps the end of each record within 32
// bits; seek_to therefore never skips a seek by mistake.
constexpr std::uint32_t kUnknownPosition = 0xFFFFFFFFu;

// Moves the file pointer to offset unless it stands there already.
bool seek_to(RPSpillFile* f, std::uint32_t offset) {
  if (f->position == offset) return true;
  // The position is forgotten before the seek, so that after a failure the next access seeks again
  // instead of relying on a stale value.
  f->position = kUnknownPosition;
  if (fs::set_file_pointer(f->file, offset, kvp::FILE_BEGIN) != offset) return false;
  f->position = offset;
  return true;
}

bool write_at(RPSpillFile* f, std::uint32_t offset, const void* bytes, std::uint32_t n) {
  if (!seek_to(f, offset)) return false;
  std::uint32_t done = 0;
  // A write that stores fewer bytes than asked counts as a failure, and the file pointer is then
  // taken as unknown.
  const bool ok = fs::write_file(f->file, bytes, n, &done) && done == n;
  f->position = ok ? offset + n : kUnknownPosition;
  return ok;
}

bool read_file_at(RPSpillFile* f, std::uint32_t offset, void* bytes, std::uint32_t n) {
  if (!seek_to(f, offset)) return false;
  std::uint32_t done = 0;
  const bool ok = fs::read_file(f->file, bytes, n, &done) && done == n;
  f->position = ok ? offset + n : kUnknownPosition;
  return ok;
}

// Bytes of the records below end: from the file, and those of the batch not
// yet written from memory.
bool read_at(RPSpillFile* f, std::uint32_t offset, void* bytes, std::uint32_t n) {
  // Records below this offset are in the file, the rest in the batch block. With an end of 1000
  // and 200 bytes pending, the file holds the first 800.
  const std::uint32_t written = f->end - f->pendingBytes;
  if (std::uint64_t{offset} + n <= written) return read_file_at(f, offset, bytes, n);
  if (std::uint64_t{offset} + n > f->end) return false;
  // A read can straddle the border: 100 bytes at 750 with 800 written take 50 from the file and 50
  // from the start of the block.
  const std::uint32_t fromFile = offset < written ? written - offset : 0;
  if (fromFile && !read_file_at(f, offset, bytes, fromFile)) return false;
  std::memcpy(static_cast<std::uint8_t*>(bytes) + fromFile, f->pending + (offset + fromFile - written), n - fromFile);
  return true;
}

// Writes the records of the batch that the file does not hold yet.
bool flush(RPSpillFile* f) {
  if (!f->pendingBytes) return true;
  // On failure the batch stays in memory with its count, so its records remain readable and a
  // later flush tries again.
  if (!write_at(f, f->end - f->pendingBytes, f->pending, f->pendingBytes)) return false;
  f->pendingBytes = 0;
  return true;
}

// Puts the bytes of a record at the end: into the batch's block while a
// batch runs, else into the file after the records the batch left.
bool append(RPSpillFile* f, const void* bytes, std::uint32_t n) {
  // A record larger than the whole block skips it and takes the direct path below.
  if (f->batching && f->pending && n <= f->pendingCapacity) {
    // With 65000 of 65536 bytes in use, a record of 1000 first sends the block to the file and
    // then starts it anew.
    if (f->pendingBytes + n > f->pendingCapacity && !flush(f)) return false;
    std::memcpy(f->pending + f->pendingBytes, bytes, n);
    // The end offset is moved by write_record only after this returns. Until then the end minus
    // the pending bytes does not give the written size, so nothing may read or flush in between.
    f->pendingBytes += n;
    return true;
  }
  // Pending records lie before the end offset, so they must reach the file before this one is
  // placed behind them.
  return flush(f) && write_at(f, f->end, bytes, n);
}

// Appends the record of a value; its offset, or 0 when it could not be
// written in full (the end offset then stays, so the next record overwrites
// what was written).
std::uint32_t write_record(RPSpillFile* f, std::uint8_t type, const void* value) {
  if (!f || !value) return 0;
  // The record starts at the current end. In a new file the first one is at 4, and after an 8-byte
  // number the next is at 12.
  const std::uint32_t at = f->end;
  if (is_text(type)) {
    const std::size_t length = std::char_traits<char16_t>::length(static_cast<const char16_t*>(value));
    const std::uint64_t bytes = std::uint64_t{length} * 2;
    // Offsets have 32 bits. The sum is formed in 64 bits so that it cannot wrap and slip past the
    // limit.
    if (bytes > 0x7FFFFFFF || std::uint64_t{at} + 4 + bytes > 0xFFFFFFFFu) return 0;
    // The count and the text in one write; short texts on the stack.
    const std::size_t total = 4 + static_cast<std::size_t>(bytes);
    std::uint8_t small[512];
    std::vector<std::uint8_t> large;
    std::uint8_t* record = small;
    if (total > sizeof small) {
      large.resize(total);
      record = large.data();
    }
    // The count is in bytes and leaves out the terminator: "abc" gives a count of 6 and a record
    // of 10 bytes.
    put32(record, static_cast<std::uint32_t>(bytes));
    const auto* text = static_cast<const char16_t*>(value);
    for (std::size_t i = 0; i < length; ++i) put16(record + 4 + 2 * i, text[i]);
    if (!append(f, record, static_cast<std::uint32_t>(total))) return 0;
    f->end = at + static_cast<std::uint32_t>(total);
    return at;
  }
  const std::uint32_t size = fixed_size(type);
  // This also refuses blobs and unknown types, whose fixed size is 0.
  if (!size || std::uint64_t{at} + size > 0xFFFFFFFFu) return 0;
  // Sixteen bytes hold the largest fixed record, the decimal.
  std::uint8_t record[16];
  encode(type, value, record);
  if (!append(f, record, size)) return 0;
  f->end = at + size;
  return at;
}

void* read_record(RPInstance* r, RPSpillFile* f, std::uint8_t type, std::uint32_t at) {
  // Offsets below 4 lie in the file's magic bytes and are never a record.
  if (!f || at < 4 || at >= f->end) return nullptr;
  if (is_text(type)) {
    std::uint8_t head[4];
    // The check above leaves the end at 5 or more here, so the subtraction cannot wrap.
    if (at > f->end - 4 || !read_at(f, at, head, 4)) return nullptr;
    const std::uint32_t bytes = get32(head);
    // A count that the file cannot hold is not a record of ours.
    if (bytes % 2 || bytes > f->end - at - 4) return nullptr;
    // Two extra bytes make room for the terminator, which the record does not hold.
    auto* text = static_cast<char16_t*>(kvstg_alc(r->storage, bytes + 2, r->pool));
    if (!text) return nullptr;
    std::vector<std::uint8_t> raw(bytes);
    if (bytes && !read_at(f, at + 4, raw.data(), bytes)) {
      kvstg_fee(r->storage, text);
      return nullptr;
    }
    for (std::uint32_t i = 0; i < bytes / 2; ++i) text[i] = get16(raw.data() + 2 * i);
    text[bytes / 2] = 0;
    return text;
  }
  const std::uint32_t size = fixed_size(type);
  if (!size || size > f->end - at) return nullptr;
  std::uint8_t record[16];
  if (!read_at(f, at, record, size)) return nullptr;
  // The block is allocated only after the record was read, so a failed read leaves nothing to
  // free.
  void* value = kvstg_alc(r->storage, size, r->pool);
  if (value) decode(type, record, value);
  return value;
}

// In disk mode a slot is never dereferenced; it carries the offset as a number. Since no record
// has offset 0, a null slot still means a null item.
std::uintptr_t offset_of(void* slot) { return reinterpret_cast<std::uintptr_t>(slot); }
void* slot_of(std::uint32_t offset) { return reinterpret_cast<void*>(std::uintptr_t{offset}); }

// Each buffer keeps its own copy of the mode, so the table and its three buffers must change
// together.
void set_modes(RPDataTable* t, std::int16_t mode) {
  t->storageMode = mode;
  for (RPDataBuffer* b : {static_cast<RPDataBuffer*>(t->deleteBuffer), t->primaryBuffer,
                          static_cast<RPDataBuffer*>(t->filterBuffer)}) {
    if (b) b->storageMode = mode;
  }
}

// Every non-null current item of a non-blob column, buffer by buffer
// (delete, primary, filter), row by row, column by column.
template <typename F>
bool for_each_stored_item(RPDataTable* t, F f) {
  for (RPDataBuffer* b : {static_cast<RPDataBuffer*>(t->deleteBuffer), t->primaryBuffer,
                          static_cast<RPDataBuffer*>(t->filterBuffer)}) {
    if (!b || !b->rows) continue;
    for (std::int32_t i = 0; i < b->rowCount; ++i) {
      if (!b->rows[i]) continue;
      void** items = rpRowItems(b->rows[i]);
      // Column 0 is left out because in_memory keeps it as a pointer in either mode.
      for (std::int32_t c = 1; c < t->columnCount; ++c) {
        // The callback gets the slot itself by reference and may replace its content; its false
        // ends the walk at once.
        if (items[c] && !is_blob(t->columns[c].type) && !f(items[c], t->columns[c].type)) return false;
      }
    }
  }
  return true;
}

}  // namespace

// Follows a single step of sharing. An owner without a table is not used, and the instance itself
// is returned instead.
RPInstance* rpRowsOwner(RPInstance* r) {
  if (r && r->dataTable && r->dataTable->shareOwner && r->dataTable->shareOwner->dataTable)
    return r->dataTable->shareOwner;
  return r;
}

std::uint32_t rpItemValueSize(std::uint8_t type, const void* value) {
  if (is_text(type)) {
    if (!value) return 0;
    const std::size_t n = std::char_traits<char16_t>::length(static_cast<const char16_t*>(value));
    // This is the size in memory with the terminator, 8 bytes for "abc". An overlong text gives 0,
    // which makes rpCopyItemValue return null.
    return n >= 0x3FFFFFFF ? 0 : static_cast<std::uint32_t>((n + 1) * 2);
  }
  return fixed_size(type);
}

void* rpCopyItemValue(RPInstance* r, std::uint8_t type, const void* value) {
  if (!r || !value) return nullptr;
  // A blob is not duplicated: the result is the same pointer that came in, so source and copy are
  // one object.
  if (is_blob(type)) return const_cast<void*>(value);
  const std::uint32_t size = rpItemValueSize(type, value);
  if (!size) return nullptr;
  void* copy = kvstg_alc(r->storage, size, r->pool);
  if (copy) std::memcpy(copy, value, size);
  return copy;
}

std::int32_t tblOpenSpillFile(RPInstance* instance) {
  RPInstance* r = rpRowsOwner(instance);
  RPDataTable* t = r ? r->dataTable : nullptr;
  if (!t || t->storageMode == RP_STORAGE_MEMORY) return 0;
  if (t->storageMode != RP_STORAGE_DISK) {
    const std::int32_t old = t->storageMode;
    // A mode that is neither memory nor disk is reset to memory for the table and its buffers, and
    // no file is opened.
    set_modes(t, RP_STORAGE_MEMORY);
    return old - 1;
  }
  // An open file is kept as it is, so a repeated call does not disturb the offsets stored in the
  // rows.
  if (t->spillFile) return 1;
  auto* f = static_cast<RPSpillFile*>(kvstg_alc(r->storage, sizeof(RPSpillFile), r->pool));
  char16_t* name = f ? rpGetTempFileName(r) : nullptr;
  kvp::HFILE h = kvp::INVALID_HANDLE_VALUE;
  if (name) {
    // No sharing is allowed, and closing the handle deletes the file, so no later cleanup step is
    // needed once it has opened.
    h = fs::create_file(name, kvp::GENERIC_READ | kvp::GENERIC_WRITE, 0, kvp::CREATE_ALWAYS,
                        kvp::FILE_ATTRIBUTE_TEMPORARY | kvp::FILE_FLAG_DELETE_ON_CLOSE);
  }
  bool ok = h != kvp::INVALID_HANDLE_VALUE;
  if (ok) {
    *f = RPSpillFile{h, 0, name};
    // The magic fills bytes 0 to 3. This frees offset 0 to stand for a null item in a slot and for
    // failure in write_record.
    ok = write_at(f, 0, RP_SPILL_MAGIC, 4);
    if (!ok) fs::close_handle(h);
  }
  if (!ok) {
    // The empty file the name was taken with goes too; one that opened went
    // with its handle, and its name may be another file's by now.
    if (name) {
      if (h == kvp::INVALID_HANDLE_VALUE) rpDeleteFile(r, name);
      kvstg_fee(r->storage, name);
    }
    if (f) kvstg_fee(r->storage, f);
    t->spillFile = nullptr;
    // Without a file the table goes on in memory mode, so code that reads the mode from the table
    // stores plain pointers from here on.
    set_modes(t, RP_STORAGE_MEMORY);
    return 0;
  }
  f->end = 4;
  t->spillFile = f;
  return 1;
}

void tblCloseSpillFile(RPInstance* r) {
  RPDataTable* t = r ? r->dataTable : nullptr;
  // A table that shares another's rows leaves the file alone; only the owner closes it.
  if (!t || t->shareOwner || !t->spillFile) return;
  RPSpillFile* f = t->spillFile;
  // This also deletes the file, so the offsets still held in slots lose their meaning. Items that
  // are to survive must have been read back before, as tblSetStorageMode does.
  fs::close_handle(f->file);
  if (f->pending) kvstg_fee(r->storage, f->pending);
  if (f->name) kvstg_fee(r->storage, f->name);
  kvstg_fee(r->storage, f);
  t->spillFile = nullptr;
}

void tblTruncateSpillFile(RPInstance* instance) {
  RPInstance* r = rpRowsOwner(instance);
  RPDataTable* t = r ? r->dataTable : nullptr;
  if (!t || t->storageMode != RP_STORAGE_DISK || !t->spillFile) return;
  // The question is put for the calling instance, not the owner. During a nested retrieval the
  // records stay.
  if (rpInstanceServices().IsRetrievingNested(instance)) return;
  RPSpillFile* f = t->spillFile;
  // From here on new records overwrite the old ones, so no row may still hold an offset from
  // before.
  f->end = 4;
  // The pending count must drop together with the end; otherwise the end minus the pending bytes
  // would wrap below zero.
  f->pendingBytes = 0;
  // The pointer is moved directly below, past seek_to, so the next access has to seek for itself.
  f->position = kUnknownPosition;
  // The file may fail to shrink without harm to later records, because the end offset alone
  // decides where they go.
  if (fs::set_file_pointer(f->file, 4, kvp::FILE_BEGIN) == 4) fs::set_end_of_file(f->file);
}

namespace {
constexpr std::uint32_t kSpillBatchBytes = 64 * 1024;
}  // namespace

void tblBeginSpillBatch(RPInstance* instance) {
  RPInstance* r = rpRowsOwner(instance);
  RPDataTable* t = r ? r->dataTable : nullptr;
  if (!t || t->storageMode != RP_STORAGE_DISK || !t->spillFile) return;
  RPSpillFile* f = t->spillFile;
  // The block is kept for later batches and freed only when the file is closed.
  if (!f->pending) {
    // Without the block the records go to the file one by one, as outside a batch.
    f->pending = static_cast<std::uint8_t*>(kvstg_alc(r->storage, kSpillBatchBytes, r->pool));
    f->pendingCapacity = f->pending ? kSpillBatchBytes : 0;
  }
  f->batching = true;
}

std::int32_t tblEndSpillBatch(RPInstance* instance) {
  RPInstance* r = rpRowsOwner(instance);
  RPDataTable* t = r ? r->dataTable : nullptr;
  // With no spill file there is nothing to write, which counts as success.
  if (!t || !t->spillFile) return 1;
  RPSpillFile* f = t->spillFile;
  f->batching = false;
  // If this fails, the records stay in the block, where read_at still finds them, and the next
  // append tries to flush them first.
  return flush(f) ? 1 : 0;
}

std::int32_t tblPutItem(RPInstance* instance, std::int16_t mode, RPRow** rows, std::int32_t index,
                        std::int32_t column, void* value) {
  RPInstance* r = rpRowsOwner(instance);
  RPDataTable* t = r ? r->dataTable : nullptr;
  RPDataBuffer* b = t ? t->BufferOfRows(rows) : nullptr;
  // The row array identifies its buffer. The owner's table is searched first, then the calling
  // instance's own, which may hold buffers that the owner does not have.
  if (!b && instance && instance->dataTable) b = instance->dataTable->BufferOfRows(rows);
  if (!b || !b->IsValidIndex(index) || column < 0 || column >= t->columnCount) return 0;
  void** items = rpRowItems(rows[index]);
  if (!value || in_memory(t, mode, column)) {
    // The slot takes over the pointer as it is. What the slot held before is not freed here, so
    // the caller must deal with it first.
    items[column] = value;
    return 1;
  }
  const std::uint32_t at = write_record(t->spillFile, t->columns[column].type, value);
  // On failure the slot is unchanged and the value still belongs to the caller.
  if (!at) return 0;
  items[column] = slot_of(at);
  // After a successful write to disk the value is gone and the caller must not use it again; in
  // memory mode the same pointer lives on in the slot.
  kvstg_fee(r->storage, value);
  return 1;
}

void* tblGetItemCopy(RPInstance* instance, std::int32_t column, std::int16_t mode, void* slot) {
  if (!slot) return nullptr;
  RPInstance* r = rpRowsOwner(instance);
  RPDataTable* t = r ? r->dataTable : nullptr;
  // For items in memory the result is the stored pointer itself, not a copy. Release it through
  // tblFreeItemCopy, which knows the difference, and not directly.
  if (!t || in_memory(t, mode, column)) return slot;
  if (!t->spillFile) return nullptr;
  const std::uintptr_t at = offset_of(slot);
  // Offsets fit in 32 bits, so a larger slot value cannot be one.
  if (at > 0xFFFFFFFFu) return nullptr;
  // The copy lives in the asking instance's pool, where its caller frees it.
  return read_record(instance ? instance : r, t->spillFile, column_type(t, column), static_cast<std::uint32_t>(at));
}

std::int32_t tblFreeItemCopy(RPInstance* instance, std::int32_t column, std::int16_t mode, void* value) {
  RPInstance* r = rpRowsOwner(instance);
  RPDataTable* t = r ? r->dataTable : nullptr;
  // Frees only what tblGetItemCopy allocated, from the storage of the same instance; a pointer
  // that still belongs to a row is left alone.
  if (value && t && !in_memory(t, mode, column)) kvstg_fee((instance ? instance : r)->storage, value);
  return 1;
}

void tblFreeItem(RPInstance* instance, std::int32_t column, std::int16_t mode, void* value) {
  RPInstance* r = rpRowsOwner(instance);
  RPDataTable* t = r ? r->dataTable : nullptr;
  if (!value || !t) return;
  // On disk the slot is only an offset, so there is no block to free and the record keeps its
  // place in the file.
  if (in_memory(t, mode, column)) kvstg_fee(r->storage, value);
}

std::int32_t tblSetStorageMode(RPInstance* instance, std::int16_t mode) {
  RPInstance* r = rpRowsOwner(instance);
  RPDataTable* t = r ? r->dataTable : nullptr;
  if (!t || (mode != RP_STORAGE_MEMORY && mode != RP_STORAGE_DISK)) return 0;
  if (t->storageMode == mode) return 1;
  // Each moved slot keeps its old content until every item has moved, so
  // that a failure puts every slot back.
  std::vector<std::pair<void**, void*>> moved;
  if (mode == RP_STORAGE_DISK) {
    // The mode is set before the file is opened because tblOpenSpillFile does nothing in memory
    // mode. If the opening fails, it sets the mode back itself.
    set_modes(t, RP_STORAGE_DISK);
    if (!tblOpenSpillFile(r)) return 0;
    const bool ok = for_each_stored_item(t, [&](void*& item, std::uint8_t type) {
      const std::uint32_t at = write_record(t->spillFile, type, item);
      if (!at) return false;
      // The address of the slot is kept with its old pointer, so the slot can be restored if a
      // later item cannot be written.
      moved.emplace_back(&item, item);
      item = slot_of(at);
      return true;
    });
    if (!ok) {
      for (auto& [slot, old] : moved) *slot = old;
      tblCloseSpillFile(r);
      set_modes(t, RP_STORAGE_MEMORY);
      return 0;
    }
    // The blocks in memory are given up only now that every record is written; freeing them
    // earlier would leave nothing to go back to.
    for (auto& [slot, old] : moved) kvstg_fee(r->storage, old);
    return 1;
  }
  const bool ok = for_each_stored_item(t, [&](void*& item, std::uint8_t type) {
    const std::uintptr_t at = offset_of(item);
    void* value = at <= 0xFFFFFFFFu ? read_record(r, t->spillFile, type, static_cast<std::uint32_t>(at)) : nullptr;
    // One unreadable record stops the whole conversion, so the table never ends up with pointers
    // and offsets mixed.
    if (!value) return false;
    moved.emplace_back(&item, item);
    item = value;
    return true;
  });
  if (!ok) {
    for (auto& [slot, old] : moved) {
      // At this point the slot holds the newly read block, which is freed before the old offset
      // returns. The file and disk mode stay in use.
      kvstg_fee(r->storage, *slot);
      *slot = old;
    }
    return 0;
  }
  // The file can go only after every slot holds a pointer again, since closing it deletes the
  // records.
  tblCloseSpillFile(r);
  set_modes(t, RP_STORAGE_MEMORY);
  return 1;
}
