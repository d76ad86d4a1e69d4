/*
 * Moves a report's rows, retrieval arguments, original values, blobs and child reports between
 * memory and named streams of a structured storage, and picks the reader object for a storage.
 * Writing yields one layout, version 110; the two reader classes forward to shared helpers that
 * also take older layouts, ANSI text and swapped byte order. Nested and drop-down reports recurse
 * through the same code under names built from row, column and object numbers. Optional features
 * go through a replaceable services object; its full-state mark must match between save and load.
 * Rows load before original values, which match them by position.
 */
#include "engine/definition/storage/rpreportfile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/contracts/retrieveargs.h"
#include "base/decimal/shdec.h"
#include "base/files/osfile.h"
#include "base/heap/kvheap.h"
#include "base/seams/seams.h"
#include "base/strbuf/strbuf.h"
#include "base/strings/kvstgstr.h"
#include "engine/definition/rpcompile.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/rprecords.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/definition/util/rphelpers.h"
#include "engine/definition/util/rpinstservices.h"
#include "engine/definition/util/rputil.h"
#include "platform/file/file.h"

using kvp::HRESULT;

// ---- Instance services ----

bool RPReportStoreServices::FullStateMark(const RPInstance*) { return false; }
// Switching the mark off succeeds and switching it on fails, so with these base services with_mark
// refuses a full-state save or load before anything is written or read.
bool RPReportStoreServices::SetFullStateMark(RPInstance*, bool on) { return !on; }
bool RPReportStoreServices::NestedInstanceMark(const RPInstance*) { return false; }
// Drop-down child reports are made by the instance layer; without it a
// report has none, so there is nothing to write or read.
bool RPReportStoreServices::DropDownChild(RPInstance*, std::int32_t, DropDown*) { return false; }
std::int32_t RPReportStoreServices::OleObjects(RPInstance*, OleObject*, std::int32_t) { return 0; }
bool RPReportStoreServices::SetOleData(RPInstance*, std::int32_t, const void*, std::uint32_t) { return false; }
// With the base services a load reports failure even when its rows were read, because
// rpLoadDataStreams and rpLoadNestedData return this result when the reading itself went well.
std::int16_t RPReportStoreServices::RefreshAfterLoad(RPInstance*, bool) { return RP_STG_FAILED; }
bool RPReportStoreServices::CrosstabSourceMark(const RPInstance*) { return false; }
void RPReportStoreServices::CrosstabRowsRead(RPInstance*) {}

namespace {

// The first four bytes of a block hold the number of bytes that follow them. The copy through
// memcpy avoids any demand on the block's alignment.
std::uint32_t block_count(const void* block) {
  std::uint32_t n = 0;
  std::memcpy(&n, block, 4);
  return n;
}

}  // namespace

// Writes the bytes behind the count to the file already named in the item; put_file reads that
// file back when the report is saved. The count is taken on trust, so the caller must have checked
// it with is_block, and dataFile must be set first.
bool RPReportStoreServices::TableBlobSave(RPInstance* r, RPObjectDef*, RPTableBlobItem* item, const void* data) {
  if (!r || !item || !item->head.dataFile || !data) return false;
  return rpWriteWholeFile(r, item->head.dataFile, static_cast<const std::uint8_t*>(data) + 4, block_count(data)) != 0;
}

// The ink is kept in memory as a whole block, count included, while the background picture goes to
// a temporary file without its count. Both layouts are what put_blob expects at the next save.
// Either part may be null and is then left as it was.
bool RPReportStoreServices::InkPictureLoad(RPInstance* r, RPInkItem* item, const void* ink, const void* picture) {
  if (!r || !item) return false;
  if (ink) {
    const std::uint32_t n = block_count(ink) + 4;
    item->ink = kvstg_alc(r->storage, n, r->pool);
    if (!item->ink) return false;
    std::memcpy(item->ink, ink, n);
    // put_blob looks at this flag to choose between the data file and the ink in memory; left set,
    // the next save would ignore the ink just stored.
    item->flags &= static_cast<std::uint8_t>(~RP_INKITEM_IN_FILE);
  }
  if (picture) {
    item->pictureFile = rpGetTempFileName(r);
    if (!item->pictureFile ||
        !rpWriteWholeFile(r, item->pictureFile, static_cast<const std::uint8_t*>(picture) + 4, block_count(picture)))
      return false;
  }
  return true;
}
void RPReportStoreServices::ForEachChildReport(RPInstance*, ChildVisit, void*) {}
namespace {
// Hook that lists the nested reports of one row. While it is null a row has none, and write_nested
// writes nothing for it.
RPNestedRowReports g_nestedRowReports = nullptr;
}  // namespace

void rpSetNestedRowReports(RPNestedRowReports reports) { g_nestedRowReports = reports; }

std::int32_t RPReportStoreServices::NestedReports(RPInstance* r, std::int32_t buffer, std::int32_t row, Nested* out,
                                                  std::int32_t max) {
  return g_nestedRowReports ? g_nestedRowReports(r, buffer, row, out, max) : 0;
}

namespace {

RPReportStoreServices g_default_services;
// Never null: the setter puts the default object back when it is given null, so callers of
// rpReportStoreServices need no check.
RPReportStoreServices* g_services = &g_default_services;
KV_SEAM_REGISTER_ONE(g_reportStoreServicesRegistration, "rpSetReportStoreServices", "reportStoreServices", g_services == &g_default_services,
                     KV_SEAM_STANDIN("the base answers as if the part were absent"));

}  // namespace

RPReportStoreServices& rpReportStoreServices() { return *g_services; }

// Returns the object that was in use, so a caller can put it back later by passing it in again.
// The object passed in is not copied or deleted here and has to outlive its use.
RPReportStoreServices* rpSetReportStoreServices(RPReportStoreServices* services) {
  RPReportStoreServices* old = g_services;
  g_services = services ? services : &g_default_services;
  return old;
}

// ---- Report-file objects ----

void* RPFile::operator new(std::size_t bytes) noexcept { return KvHeap_malloc(static_cast<std::uint32_t>(bytes)); }
// Pairs with the operator new above. That one is noexcept, so a failed allocation makes the new
// expression yield null without running a constructor, and make_file turns the null into E_FAIL.
void RPFile::operator delete(void* block) noexcept { KvHeap_free(block); }

// There is no reference count: the first call destroys the object, so each created reader must be
// released exactly once and not touched afterwards.
std::int32_t RPFile::Release() {
  delete this;
  return 0;
}

// The result is 0 even when the allocation failed; a caller has to look at *out to know whether it
// got an object.
std::int32_t RPUnicodeZQRFile::Create(RPZQRFile** out) {
  if (out) *out = new RPUnicodeZQRFile();
  return 0;
}

std::int32_t RPAnsiZQRFile::Create(RPZQRFile** out) {
  if (out) *out = new RPAnsiZQRFile();
  return 0;
}

namespace {

// Type written in the record of column 0, the row header. Readers do not compare the type of that
// column, so it need not match the data table.
constexpr std::uint8_t kColumnHeaderType = 17;

std::uint32_t units_of(const char16_t* text) {
  return static_cast<std::uint32_t>(std::char_traits<char16_t>::length(text));
}

// ---- Buffered stream I/O ----

kvp::IStream* face_of(RPStream* s) { return s ? static_cast<RPWinStream*>(s)->stream : nullptr; }

// A failed Stat counts as size 0, which makes In treat the stream as empty and refuse reads of one
// byte or more. STATFLAG_NONAME keeps Stat from allocating a name that would have to be freed.
std::uint64_t stream_size(RPStream* s) {
  kvp::STATSTG st{};
  if (kvp::FAILED(s->Stat(&st, kvp::STATFLAG_NONAME))) return 0;
  return st.cbSize;
}

// Buffered writer over one stream. The first failure sticks in ok_ and turns later puts into
// no-ops, so callers may write a whole record and ask once at the end. Numbers are split into
// bytes, low byte first, whatever the host's own order is.
class Out {
 public:
  explicit Out(RPStream* stream) {
    block_ = static_cast<std::uint8_t*>(KvHeap_malloc(RP_STG_TRANSFER));
    ok_ = block_ && stream;
    buf_ = OS_STGBUF{block_, face_of(stream), RP_STG_TRANSFER, 0, RP_STG_TRANSFER};
  }
  // Nothing is flushed here. A writer that goes away without finish() loses the bytes still in its
  // block, which is acceptable only on a path that already reports failure.
  ~Out() { KvHeap_free(block_); }
  Out(const Out&) = delete;
  Out& operator=(const Out&) = delete;

  void put(const void* data, std::uint32_t n) {
    if (ok_ && n && osStgFileWrite(&buf_, data, n) != n) ok_ = false;
  }
  void u8(std::uint8_t v) { put(&v, 1); }
  void u16(std::uint16_t v) {
    const std::uint8_t b[2] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
    put(b, 2);
  }
  void u32(std::uint32_t v) {
    const std::uint8_t b[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                               static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
    put(b, 4);
  }
  void units(const char16_t* text, std::uint32_t n) {
    for (std::uint32_t i = 0; i < n; ++i) u16(text[i]);
  }
  // Flushes; false when anything failed.
  bool finish() {
    // A call without data is the flush request of osStgFileWrite, and it answers 1 on success
    // rather than a byte count.
    if (ok_ && osStgFileWrite(&buf_, nullptr, 0) != 1) ok_ = false;
    return ok_;
  }
  bool ok() const { return ok_; }

 private:
  std::uint8_t* block_;
  OS_STGBUF buf_;
  bool ok_;
};

// Buffered reader that knows how many bytes the stream still holds. Unlike Out it does not
// remember a failed read, so every get has to be checked by its caller. The count starts from the
// whole stream size, so the stream must be at its beginning when the reader is made.
class In {
 public:
  explicit In(RPStream* stream) {
    block_ = static_cast<std::uint8_t*>(KvHeap_malloc(RP_STG_TRANSFER));
    left_ = stream ? stream_size(stream) : 0;
    ok_ = block_ && stream;
    buf_ = OS_STGBUF{block_, face_of(stream), 0, 0, RP_STG_TRANSFER};
  }
  ~In() { KvHeap_free(block_); }
  In(const In&) = delete;
  In& operator=(const In&) = delete;

  bool ok() const { return ok_; }
  std::uint64_t left() const { return left_; }
  bool get(void* to, std::uint32_t n) {
    // Asking for more than is left fails before anything is consumed, so left() still tells the
    // truth after such a refusal.
    if (!ok_ || n > left_) return false;
    if (n == 0) return true;
    const std::uint32_t got = osStgFileRead(&buf_, to, n);
    // Reduced by what really arrived, even when that is less than asked for and the call fails.
    left_ -= got;
    return got == n;
  }
  bool u8(std::uint8_t* v) { return get(v, 1); }
  // With swap the high byte comes first: the bytes 01 02 give 0x0102, and without swap 0x0201.
  bool u16(std::uint16_t* v, bool swap) {
    std::uint8_t b[2];
    if (!get(b, 2)) return false;
    *v = swap ? static_cast<std::uint16_t>(b[0] << 8 | b[1]) : static_cast<std::uint16_t>(b[1] << 8 | b[0]);
    return true;
  }
  bool u32(std::uint32_t* v, bool swap) {
    std::uint8_t b[4];
    if (!get(b, 4)) return false;
    // Turning the four bytes around first lets the one expression below serve both orders: 00 00
    // 00 05 becomes 05 00 00 00 and reads as 5.
    if (swap) std::swap(b[0], b[3]), std::swap(b[1], b[2]);
    *v = b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint32_t>(b[3]) << 24;
    return true;
  }
  // Reads and drops the bytes in steps of at most 256; 524 bytes go as 256, 256 and 12. A length
  // beyond the end of the stream fails at the first step that does not fit, after the earlier
  // steps were consumed.
  bool skip(std::uint32_t n) {
    std::uint8_t scratch[256];
    while (n) {
      const std::uint32_t step = std::min<std::uint32_t>(n, sizeof scratch);
      if (!get(scratch, step)) return false;
      n -= step;
    }
    return true;
  }

 private:
  std::uint8_t* block_;
  OS_STGBUF buf_;
  std::uint64_t left_;
  bool ok_;
};

// ---- Items ----

// Bytes of a stored value of the type; 0 for text, blobs and types whose
// values are not stored.
std::uint32_t fixed_size(std::uint8_t type) {
  // The result 0 is used in two ways: get_value then accepts any length for a type other than
  // text, and put_value writes a null item. A new fixed-size type must be added here, or its
  // values are lost on saving.
  switch (type) {
    case RP_TYPE_NUMBER: return 8;
    case RP_TYPE_DATETIME:
    case RP_TYPE_DATE:
    case RP_TYPE_TIME: return sizeof(SHTime);
    case RP_TYPE_TIMESTAMP: return 64;
    case RP_TYPE_DECIMAL: return sizeof(SHDEC);
    case RP_TYPE_REAL:
    case RP_TYPE_LONG:
    case RP_TYPE_ULONG: return 4;
    default: return 0;
  }
}

// Writes one item of a column: its count and bytes.
void put_value(Out& out, std::uint8_t type, const void* value) {
  // A null is marked by a special count with no bytes behind it, which keeps it apart from an
  // empty text: that one has a count of 2 for its closing zero.
  if (!value) return out.u32(RP_ITEM_NULL);
  if (type == RP_TYPE_CHAR) {
    const auto* text = static_cast<const char16_t*>(value);
    // The closing zero is part of the stored text, so "ab" is 3 units and gets the count 6.
    // get_value relies on this when it forces the last unit to zero.
    const std::uint32_t units = units_of(text) + 1;
    out.u32(2 * units);
    out.units(text, units);
    return;
  }
  const std::uint32_t n = fixed_size(type);
  if (n == 0) return out.u32(RP_ITEM_NULL);
  out.u32(n);
  out.put(value, n);
}

// Reads one value of L bytes of a column into a new block of the report's
// pool; checks L against the type. False for data that does not fit.
bool get_value(In& in, RPInstance* r, const RPColumnInfo& col, std::uint32_t length, std::int32_t version,
               bool ansi, void** value) {
  *value = nullptr;
  // Checked before the allocation, so a damaged count cannot ask for a block larger than the rest
  // of the stream.
  if (length > in.left()) return false;
  const std::uint32_t size = fixed_size(col.type);
  if (col.type == RP_TYPE_CHAR) {
    // A text has at least its closing zero, and Unicode text comes in whole two-byte units; a
    // count of 0, or an odd one outside ANSI, marks data that is not a text.
    if (length == 0 || (!ansi && length % 2 != 0)) return false;
  } else if (size && length != size) {
    return false;
  }
  // The two extra bytes hold a zero of either width behind the data, which the ANSI conversion
  // needs to find its end.
  auto* raw = static_cast<std::uint8_t*>(kvstg_alc(r->storage, length + 2, r->pool));
  if (!raw) return false;
  if (!in.get(raw, length)) return false;
  raw[length] = raw[length + 1] = 0;
  if (col.type == RP_TYPE_CHAR) {
    if (ansi) {
      char16_t* wide = kvstg_ansitostrdup(r->storage, reinterpret_cast<const char*>(raw), r->pool);
      // The raw ANSI bytes are done with once the conversion has been tried, so they are freed
      // before its result is looked at; both outcomes leave no stray block.
      kvstg_fee(r->storage, raw);
      if (!wide) return false;
      *value = wide;
      return true;
    }
    reinterpret_cast<char16_t*>(raw)[length / 2 - 1] = 0;  // a text always ends
  } else if (col.type == RP_TYPE_DECIMAL && version < 105) {
    // Before version 105 a decimal had a different inner layout of the same size, since the length
    // check above has already passed. It is turned into text and parsed again into the present
    // layout. Callers that pass 110 as the version, such as get_arguments, skip this step.
    char16_t text[80];
    auto* dec = static_cast<SHDEC*>(kvstg_alc(r->storage, sizeof(SHDEC), r->pool));
    const bool converted = dec && ConvertOldDecToString(text, raw) && shAsciiToDec(dec, text);
    kvstg_fee(r->storage, raw);
    if (!converted) {
      if (dec) kvstg_fee(r->storage, dec);
      return false;
    }
    *value = dec;
    return true;
  }
  *value = raw;
  return true;
}

bool is_blob(std::uint8_t type) { return type == RP_TYPE_BLOB || type == RP_TYPE_BLOB2; }

// A column without an object gets -1, which put_blob sends to its default case as a null item.
std::int16_t kind_of(const RPColumnInfo& col) { return col.object ? col.object->kind : -1; }

// A count-prefixed block as one value: L = count + 4, then the block.
void put_block(Out& out, const void* block) {
  // A block of 10 bytes becomes the count 14, the inner count 10 and the 10 bytes, 18 bytes in
  // all. The inner count belongs to the value, so the reader gets a complete count-prefixed block
  // back.
  if (!block) return out.u32(RP_ITEM_NULL);
  std::uint32_t n = 0;
  std::memcpy(&n, block, 4);
  // Keeps n + 4 from wrapping around to a small count, which would put the reader out of step with
  // the bytes that follow.
  if (n > 0x7FFFFFF0u) return out.u32(RP_ITEM_NULL);
  out.u32(n + 4);
  out.u32(n);
  out.put(static_cast<const std::uint8_t*>(block) + 4, n);
}

// A file's whole content as one value; null without a file.
void put_file(Out& out, RPInstance* r, const char16_t* file) {
  // No file name, or a read that yields no block, ends in put_block's null item, so the column
  // still takes its place in the row.
  void* block = file ? rpReadWholeFile(r, file) : nullptr;
  put_block(out, block);
  if (block) kvstg_fee(r->storage, block);
}

// The item of a blob column: the data of a table blob's OLE object, or an
// ink picture's ink and background picture; null for any other column.
void put_blob(Out& out, RPInstance* r, const RPColumnInfo& col, const void* item) {
  switch (kind_of(col)) {
    case RP_GOB_TABLEBLOB:
      put_file(out, r, item ? static_cast<const RPTableBlobItem*>(item)->head.dataFile : nullptr);
      return;
    case RP_GOB_INKPIC: {
      const auto* ink = static_cast<const RPInkItem*>(item);
      // An ink column takes two items in the stream, ink then picture. Both must be written even
      // for an empty cell, because read_object_item asks for the second count, and without it the
      // next column's count would be taken for it.
      if (!ink) {
        out.u32(RP_ITEM_NULL);
        return out.u32(RP_ITEM_NULL);
      }
      // The ink comes from the item's data file or from memory, depending on this flag;
      // InkPictureLoad clears it when it keeps the ink in memory.
      if (ink->flags & RP_INKITEM_IN_FILE) put_file(out, r, ink->head.dataFile);
      else put_block(out, ink->ink);
      return put_file(out, r, ink->pictureFile);
    }
    default:
      return out.u32(RP_ITEM_NULL);
  }
}

// A value read as a count-prefixed block must hold what its count says.
bool is_block(const void* value, std::uint32_t length) {
  // Ruling out lengths below 4 first keeps length - 4 from wrapping. The inner count may be
  // smaller than the room behind it, but not larger: with length 14 a count of 10 passes and 11
  // does not.
  if (!value || length < 4) return false;
  std::uint32_t n = 0;
  std::memcpy(&n, value, 4);
  return n <= length - 4;
}

// ---- Headers ----

void put_header(Out& out, std::uint8_t withArguments, std::uint32_t columns) {
  // The digits stand at offset 3, where rpBinVersion looks for them. The zero byte after them does
  // two jobs: it ends the number and it tells the reader that counts are stored low byte first.
  out.put("DAT110", 6);
  out.u8(0);
  out.u8(withArguments);
  out.u32(columns);
}

// The decoded start of a stream. The version drives the column record layout and the decimal
// conversion, swap the byte order of counts and values, and withArguments whether an argument
// block follows the primary rows.
struct Header {
  std::int32_t version;
  bool swap;
  std::uint8_t withArguments;
  std::uint32_t columns;
};

bool get_header(In& in, Header* h) {
  std::uint8_t b[RP_DATA_HEADER];
  if (!in.get(b, RP_DATA_HEADER)) return false;
  h->version = rpBinVersion(b);
  h->swap = b[6] != 0;
  h->withArguments = b[7];
  // The four count bytes are put together low byte first and turned around afterwards if the
  // stream is swapped: 00 00 00 05 first gives 0x05000000 and then 5.
  std::uint32_t c = b[8] | b[9] << 8 | b[10] << 16 | static_cast<std::uint32_t>(b[11]) << 24;
  if (h->swap) c = (c >> 24) | ((c >> 8) & 0xFF00) | ((c << 8) & 0xFF0000) | (c << 24);
  h->columns = c;
  return true;
}

RPRetrieveArgs* arguments_of(RPDataTable* t) { return static_cast<RPRetrieveArgs*>(t->lastArguments); }

// Bytes of a single argument value; the value must not be null, since a string is measured here. A
// type not listed gives 0, and put_arguments then writes the argument without a value.
std::uint32_t argument_size(std::uint8_t type, const void* value) {
  switch (type) {
    case RP_ARGTYPE_STRING: return 2 * (units_of(static_cast<const char16_t*>(value)) + 1);
    case RP_ARGTYPE_NUMBER: return 8;
    case RP_ARGTYPE_DATETIME:
    case RP_ARGTYPE_DATE:
    case RP_ARGTYPE_TIME: return sizeof(SHTime);
    case RP_ARGTYPE_DECIMAL: return sizeof(SHDEC);
    default: return 0;
  }
}

// Writes the count, then for each argument its type, its value count and one item. The order and
// widths are those get_arguments reads back.
void put_arguments(Out& out, const RPRetrieveArgs* args) {
  out.u16(args->count);
  for (std::uint16_t i = 0; i < args->count; ++i) {
    const RPRetrieveArg& a = args->entries[i];
    out.u8(a.type);
    out.u16(a.count);
    // Only single values are stored. An argument with another count, such as a list, keeps its
    // type and count in the stream but gets a null item in place of the value.
    const std::uint32_t n = a.count == RP_SINGLE_VALUE && a.value ? argument_size(a.type, a.value) : 0;
    if (n == 0) {
      out.u32(RP_ITEM_NULL);
      continue;
    }
    out.u32(n);
    if (a.type == RP_ARGTYPE_STRING) out.units(static_cast<const char16_t*>(a.value), n / 2);
    else out.put(a.value, n);
  }
}

// Builds a complete new argument block and puts it in place of the old one at the very end, so a
// stream that fails halfway leaves the data table with the arguments it had.
bool get_arguments(In& in, RPInstance* r, bool swap, bool ansi) {
  std::uint16_t count = 0;
  if (!in.u16(&count, swap)) return false;
  // An argument takes at least 7 bytes: 1 for the type, 2 for the count and 4 for the item count.
  // Three arguments thus need 21 bytes, and a count the rest of the stream cannot hold is refused
  // before anything is allocated.
  if (std::uint64_t{count} * 7 > in.left()) return false;
  auto* args = static_cast<RPRetrieveArgs*>(kvstg_alc(r->storage, sizeof(RPRetrieveArgs), r->pool));
  auto* entries = count ? static_cast<RPRetrieveArg*>(kvstg_alc(r->storage, sizeof(RPRetrieveArg) * count, r->pool))
                        : nullptr;
  if (!args || (count && !entries)) return false;
  args->count = count;
  args->entries = entries;
  for (std::uint16_t i = 0; i < count; ++i) {
    RPRetrieveArg& a = entries[i];
    std::uint32_t n = 0;
    // Set before the reads, so an argument with a null item ends with a null value and not with
    // whatever the new block contained.
    a.value = nullptr;
    if (!in.u8(&a.type) || !in.u16(&a.count, swap) || !in.u32(&n, swap)) return false;
    if (n == RP_ITEM_NULL) continue;
    // A made-up column lets get_value check and read the value. Strings are mapped to the text
    // type, while other argument types are used directly as column types. Version 110 is passed,
    // so decimals are taken in the present layout.
    RPColumnInfo as{};
    as.type = a.type == RP_ARGTYPE_STRING ? static_cast<std::uint8_t>(RP_TYPE_CHAR) : a.type;
    if (!get_value(in, r, as, n, 110, ansi, &a.value)) return false;
    // Values were copied as raw bytes, so numbers, dates and decimals from a swapped stream must
    // be turned around here; rpSwapItem cannot do it, as it goes by the columns of the data table.
    if (swap && a.count == RP_SINGLE_VALUE) {
      if (a.type == RP_ARGTYPE_NUMBER) shFlipDouble(a.value);
      else if (a.type >= RP_ARGTYPE_DATETIME && a.type <= RP_ARGTYPE_TIME) shFlipSHTime(a.value);
      else if (a.type == RP_ARGTYPE_DECIMAL) shFlipSHDEC(a.value);
    }
  }
  // The old block is freed only now, when nothing can fail any more.
  tblFreeArgBlock(r, arguments_of(r->dataTable));
  r->dataTable->lastArguments = args;
  return true;
}

// ---- Column records ----

bool long_layout(std::int32_t version) { return version == 61 || version == 71 || version >= 81; }

struct ColumnRecord {
  std::uint32_t itemLength;
  std::uint8_t type;
  std::uint8_t decimals;
};

// A column record; its name into *name (up to the first zero) when asked for.
bool get_column_record(In& in, bool ansi, std::int32_t version, ColumnRecord* rec, std::u16string* name = nullptr) {
  const bool wide = long_layout(version);
  // Bytes of the name field, in ANSI or Unicode and short or long form. The fixed part behind it
  // is 6 bytes: 4 for the item length and 1 each for type and decimals.
  const std::uint32_t nameBytes = ansi ? (wide ? 262 : 41) : (wide ? 524 : 82);
  if (!name) {
    if (!in.skip(nameBytes)) return false;
  } else {
    // Room for the longest of the four name forms. The whole field is read even when the name ends
    // early, since the item length follows at a fixed distance.
    std::uint8_t raw[524];
    if (!in.get(raw, nameBytes)) return false;
    name->clear();
    if (ansi) {
      for (std::uint32_t i = 0; i < nameBytes && raw[i]; ++i) name->push_back(static_cast<char16_t>(raw[i]));
    } else {
      for (std::uint32_t i = 0; i + 1 < nameBytes; i += 2) {
        const auto unit = static_cast<char16_t>(raw[i] | raw[i + 1] << 8);
        if (!unit) break;
        name->push_back(unit);
      }
    }
  }
  if (!in.u32(&rec->itemLength, false)) return false;
  return in.u8(&rec->type) && in.u8(&rec->decimals);
}

void put_column_record(Out& out, const char16_t* name, std::uint32_t itemLength, std::uint8_t type,
                       std::uint8_t decimals) {
  // Cut so that at least one zero unit remains in the field. The filled field must come to the 524
  // bytes that get_column_record expects of a Unicode record in version 110.
  const std::uint32_t units = name ? std::min<std::uint32_t>(units_of(name), RP_COLUMN_NAME_UNITS - 1) : 0;
  out.units(name, units);
  for (std::uint32_t i = units; i < RP_COLUMN_NAME_UNITS; ++i) out.u16(0);
  out.u32(itemLength);
  out.u8(type);
  out.u8(decimals);
}

// Null for a missing report or a report without a data table, so callers can test one pointer for
// all these cases.
RPDataBuffer* buffer_of(RPInstance* r, std::int32_t id) {
  return r && r->dataTable ? r->dataTable->BufferById(id) : nullptr;
}

// ---- Reading a data stream ----

// A crosstab's primary rows bring their columns: the data table gets a new
// column list of the stream's C columns (names, item lengths, types and
// decimal places from the records, none marked for update; the row header
// column as it was) and its primary buffer is emptied. *previous is the
// list in place before. False for records that cannot be read.
bool take_stream_columns(In& in, RPInstance* r, const Header& h, bool ansi, RPColumnInfo** previous) {
  // The new list is built completely before the data table is touched. A bad record or a failed
  // allocation therefore leaves the old columns and rows in place.
  RPDataTable* t = r->dataTable;
  // Column counts are 16-bit, and every record takes its bytes.
  const std::uint32_t record = ansi ? (long_layout(h.version) ? 268 : 47) : (long_layout(h.version) ? 530 : 88);
  // The record sizes are the name field plus 6 bytes, for example 524 + 6 = 530 for the long
  // Unicode form, so 10 columns need at least 5300 bytes. The limit of 0xFFFF keeps the 16-bit
  // casts below from cutting the count.
  if (h.columns == 0 || h.columns > 0xFFFF || std::uint64_t{h.columns} * record > in.left()) return false;
  auto* list = static_cast<RPColumnInfo*>(kvstg_alc(r->storage, sizeof(RPColumnInfo) * h.columns, r->pool));
  if (!list) return false;
  for (std::uint32_t c = 0; c < h.columns; ++c) list[c] = RPColumnInfo{};
  if (t->columns && t->columnCount) list[0] = t->columns[0];
  std::u16string name;
  for (std::uint32_t c = 0; c < h.columns; ++c) {
    ColumnRecord rec{};
    if (!get_column_record(in, ansi, h.version, &rec, &name)) return false;
    // The record of column 0 has to be read to move on in the stream, but its contents are dropped
    // because that entry was copied from the old list.
    if (c == 0) continue;
    RPColumnInfo& col = list[c];
    col.name = kvstg_strdup(r->storage, name.c_str(), r->pool);
    if (!col.name) return false;
    col.id = static_cast<std::int32_t>(c);
    col.itemLength = static_cast<std::int32_t>(rec.itemLength);
    col.type = rec.type;
    col.decimals = rec.decimals;
    col.flags2 = static_cast<std::uint8_t>(col.flags2 & ~RP_COLUMN_UPDATE);
  }
  // The rows made for the old columns go with them.
  if (RPDataBuffer* p = t->primaryBuffer) {
    // The rows are freed while the data table still has the old column list, which describes their
    // items; the switch to the new list must come after this.
    p->FreeAllRows();
    p->rowCount = 0;
  }
  *previous = t->columns;
  // The old list is not freed here. It goes back to the caller, which hands it to CalcData after
  // the rows are read.
  t->columns = list;
  t->columnCount = static_cast<std::uint16_t>(h.columns);
  t->addedCount = static_cast<std::uint16_t>(h.columns);
  return true;
}

// An item of a blob column shown by a table blob or an ink picture: the
// cell gets an item of its own, which takes the data read (the value, and
// an ink picture's second value). 1 when the cell was handled, 0 when the
// value is stored as it is, -1 for data that does not fit.
std::int32_t read_object_item(In& in, RPInstance* r, const RPColumnInfo& col, std::int32_t bufferId,
                              std::int32_t index, std::int32_t c, void* value, std::uint32_t length, bool swap,
                              bool ansi) {
  // Once the cell counts as handled, the value belongs to this function, which copies it into the
  // item or its files and then frees it. On 0 the caller keeps the value and stores it directly.
  RPReportStoreServices& services = rpReportStoreServices();
  // The second value exists only in Unicode streams. In an ANSI stream an ink column takes the
  // table blob path below, like any other blob column with an object.
  const bool ink = !ansi && kind_of(col) == RP_GOB_INKPIC;
  if (ink) {
    void* picture = nullptr;
    std::uint32_t second = RP_ITEM_NULL;
    // The picture may be missing at the very end of the stream.
    if (in.left() > 0 && !in.u32(&second, swap)) return -1;
    // An empty column description makes get_value read the picture as a plain run of bytes,
    // without text handling or decimal conversion.
    RPColumnInfo raw{};
    if (second != RP_ITEM_NULL && !get_value(in, r, raw, second, 110, false, &picture)) return -1;
    // Either part may be missing, but one that is present must hold what its inner count says,
    // because InkPictureLoad copies by that count and does not check it again.
    bool ok = (!value || is_block(value, length)) && (!picture || is_block(picture, second));
    auto* item = ok ? static_cast<RPInkItem*>(kvstg_alc(r->storage, sizeof(RPInkItem), r->pool)) : nullptr;
    if (item) {
      *item = RPInkItem{};
      item->head.owner[0] = r;
      item->head.rowIndex = index;
      item->column = static_cast<std::int16_t>(c);
      // The item is placed in the buffer before its data is loaded, so the loading service meets
      // an item that already belongs to a cell.
      ok = rpBufferSetItem(r, bufferId, index, c, item);
      if (ok) services.InkPictureLoad(r, item, value, picture);
    }
    if (value) kvstg_fee(r->storage, value);
    if (picture) kvstg_fee(r->storage, picture);
    return item && ok ? 1 : -1;
  }
  // Zero sends the value back to the caller, which stores the raw block in the cell itself.
  if (kind_of(col) != RP_GOB_TABLEBLOB && !ansi) return 0;
  // Without a value the cell stays empty.
  if (!value) return 1;
  bool ok = is_block(value, length);
  auto* item = ok ? static_cast<RPTableBlobItem*>(kvstg_alc(r->storage, sizeof(RPTableBlobItem), r->pool)) : nullptr;
  if (item) {
    *item = RPTableBlobItem{};
    item->head.owner[0] = r;
    item->head.rowIndex = index;
    item->head.dataFile = rpGetTempFileName(r);
    item->column = static_cast<std::int16_t>(c);
    // The file name must exist before the item is stored and before TableBlobSave runs, as that
    // call writes to the file named in the item.
    ok = item->head.dataFile && rpBufferSetItem(r, bufferId, index, c, item);
    if (ok) {
      services.TableBlobSave(r, col.object, item, value);
      item->flags |= RP_BLOBITEM_LOADED;
    }
  }
  kvstg_fee(r->storage, value);
  return item && ok ? 1 : -1;
}

// Appends the stream's rows to a buffer; rows already there stay, except for a crosstab's primary
// rows, so callers that want a replacement empty the buffer first. A failure partway leaves the
// rows read so far in the buffer. For the primary buffer the arguments and then the drop-down
// children follow.
std::int16_t read_data_stream(RPZQRFile* self, RPStream* stream, RPInstance* r, RPStorage* nested,
                              RPStorage* storage, std::int32_t bufferId) {
  RPDataBuffer* buffer = buffer_of(r, bufferId);
  if (!stream || !buffer) return RP_STG_FAILED;
  RPDataTable* t = r->dataTable;
  const bool ansi = self->IsAnsi() != 0;
  In in(stream);
  Header h{};
  if (!in.ok() || !get_header(in, &h)) return RP_STG_FAILED;
  // A crosstab takes the columns of its primary rows from the stream; its
  // other buffers, and every other report, take only rows of the column set
  // they have.
  const bool crosstab = r->processing == RP_STYLE_CROSSTAB && bufferId == RP_BUFFER_PRIMARY;
  RPColumnInfo* previous = nullptr;
  if (crosstab) {
    if (!take_stream_columns(in, r, h, ansi, &previous)) return RP_STG_FAILED;
  } else if (h.columns != t->columnCount) {
    return RP_STG_FAILED;
  }
  const std::uint32_t columns = h.columns;
  // The records of an ordinary report are not taken over, only compared: type, item length and
  // decimals must agree from column 1 on. Names are skipped, so a renamed column still loads.
  // Streams of the other buffers have no records.
  if (bufferId == RP_BUFFER_PRIMARY && !crosstab) {
    for (std::uint32_t c = 0; c < columns; ++c) {
      ColumnRecord rec{};
      if (!get_column_record(in, ansi, h.version, &rec)) return RP_STG_FAILED;
      const RPColumnInfo& col = t->columns[c];
      if (c > 0 && (rec.type != col.type || rec.itemLength != static_cast<std::uint32_t>(col.itemLength) ||
                    rec.decimals != col.decimals))
        return RP_STG_FAILED;
    }
  }
  std::uint32_t rows = 0;
  // The row count stands directly behind the header, or behind the column records of the primary
  // buffer.
  if (!in.u32(&rows, h.swap)) return RP_STG_FAILED;
  // Every item takes at least its count.
  if (std::uint64_t{rows} * columns * 4 > in.left()) return RP_STG_FAILED;
  // The stream does not say whether it holds row state, so this mark must be as it was at writing.
  // A wrong mark shifts the reading by 18 bytes a row: 2 for the status and 4 for each of four
  // numbers.
  const bool fullState = rpReportStoreServices().FullStateMark(r);
  std::int32_t largestId = 0;
  for (std::uint32_t i = 0; i < rows; ++i) {
    // Each row goes behind the last one. rpBufferSetItem makes the row when the first cell is
    // stored at this index, after which the same index addresses the existing row.
    const std::int32_t index = buffer->rowCount;
    std::uint16_t status = 0;
    std::uint32_t rowId = 0, sourceId = 0, changes = 0, last = 0;
    for (std::uint32_t c = 0; c < columns; ++c) {
      const RPColumnInfo& col = t->columns[c];
      if (c == 0 && fullState &&
          !(in.u16(&status, h.swap) && in.u32(&rowId, h.swap) && in.u32(&sourceId, h.swap) &&
            in.u32(&changes, h.swap) && in.u32(&last, h.swap)))
        return RP_STG_FAILED;
      std::uint32_t length = 0;
      if (!in.u32(&length, h.swap)) return RP_STG_FAILED;
      if (c == 0) {
        // Column 0 has no value of its own; whatever an item there holds is passed over.
        if (length != RP_ITEM_NULL && !in.skip(length)) return RP_STG_FAILED;
        continue;
      }
      void* value = nullptr;
      if (length != RP_ITEM_NULL && !get_value(in, r, col, length, h.version, ansi, &value)) return RP_STG_FAILED;
      if (is_blob(col.type) && col.object) {
        const std::int32_t stored =
            read_object_item(in, r, col, bufferId, index, static_cast<std::int32_t>(c), value, length, h.swap, ansi);
        if (stored < 0) return RP_STG_FAILED;
        if (stored > 0) continue;
      }
      // Done after get_value and before storing, so the buffer receives values in the host's byte
      // order. Cells handled by read_object_item do not come this far.
      if (value && h.swap) rpSwapItem(r, static_cast<std::int32_t>(c), value);
      if (!rpBufferSetItem(r, bufferId, index, static_cast<std::int32_t>(c), value)) return RP_STG_FAILED;
    }
    // A row exists only once a cell was stored for it. With nothing but the header column, for
    // example, no cell is stored and there is no header to fill.
    if (index < buffer->rowCount) {
      RPRowHeader* header = buffer->Header(index);
      header->status = status;
      header->rowId = static_cast<std::int32_t>(rowId);
      header->sourceRowId = static_cast<std::int32_t>(sourceId);
      header->changeCount = static_cast<std::int32_t>(changes);
      // Tells the writer that sourceRowId is to be kept: rpWriteDataStream sets the source id to
      // the row's own id only while this field is 0. The fifth number read from the stream is
      // dropped in favour of this value.
      header->reserved = 1;
      largestId = std::max(largestId, static_cast<std::int32_t>(rowId));
    }
  }
  // Only raised, never lowered: with a last id of 7 and stored ids up to 5, it stays 7.
  if (largestId > t->lastRowId) t->lastRowId = largestId;
  if (bufferId == RP_BUFFER_PRIMARY && h.withArguments && !get_arguments(in, r, h.swap, ansi)) return RP_STG_FAILED;
  // The crosstab is built again from the rows, unless they are its source
  // rows being loaded for a save.
  if (crosstab && !rpReportStoreServices().CrosstabSourceMark(r)) {
    // The old column list goes along, since the data table already has the columns from the
    // stream.
    if (r->report) r->report->CalcData(previous);
    rpReportStoreServices().CrosstabRowsRead(r);
  }
  if (bufferId == RP_BUFFER_PRIMARY) {
    const bool nestedMark = rpReportStoreServices().NestedInstanceMark(r);
    // ReadDdrpData gets the same storage that is noted in current. A failure among the drop-down
    // reports fails the load only when the nested instance mark is not set.
    self->current = nestedMark ? storage : nested;
    if (self->ReadDdrpData(r, self->current) != 0 && !nestedMark) return RP_STG_FAILED;
  }
  return RP_STG_OK;
}

// Fills in original values for rows that are already in the buffer, matching them by position. It
// must therefore run after ReadDataStream for the same buffer and before rows are moved. The
// stream has a header and a row count but no column records.
std::int16_t read_original_values(RPZQRFile* self, RPStream* stream, RPInstance* r, RPDataBuffer* buffer) {
  if (!stream || !buffer || !r || !r->dataTable) return RP_STG_FAILED;
  RPDataTable* t = r->dataTable;
  In in(stream);
  Header h{};
  if (!in.ok() || !get_header(in, &h) || h.columns != t->columnCount) return RP_STG_FAILED;
  std::uint32_t rows = 0;
  if (!in.u32(&rows, h.swap)) return RP_STG_FAILED;
  // Originals belong to rows that exist.
  if (rows > static_cast<std::uint32_t>(buffer->rowCount)) return RP_STG_FAILED;
  for (std::uint32_t i = 0; i < rows; ++i) {
    RPRow* row = buffer->Row(static_cast<std::int32_t>(i));
    for (std::uint32_t c = 0; c < h.columns; ++c) {
      std::uint32_t length = 0;
      if (!in.u32(&length, h.swap)) return RP_STG_FAILED;
      // Three cases are kept apart: this count means that no original is recorded,
      // RP_ORIGINAL_NULL means that the original was null and stores a null pointer, and any other
      // count is followed by the value.
      if (length == RP_ITEM_NULL) continue;
      void* value = nullptr;
      if (length != RP_ORIGINAL_NULL &&
          !get_value(in, r, t->columns[c], length, h.version, self->IsAnsi() != 0, &value))
        return RP_STG_FAILED;
      if (c == 0) continue;
      RPRowHeader* header = rpRowHeader(row);
      // The array for originals is made at the first recorded value, so rows without any stay
      // without one.
      if (!header->originals && !buffer->CreateOriginals(row)) return RP_STG_FAILED;
      if (value && h.swap) rpSwapItem(r, static_cast<std::int32_t>(c), value);
      header->originals[c] = value;
    }
  }
  return RP_STG_OK;
}

// The element serves as its own key, because the name stands at its start as a zero-ended text.
void* lookup_key(void* element) { return element; }

// Returns 1 with a new table, or 0 with *table null for an empty, short or unreadable stream. The
// table and its elements come from the context given and belong to the caller.
std::int32_t read_lookup(RPStream* stream, kvstg_context* context, shhash** table, bool ansi) {
  if (table) *table = nullptr;
  if (!stream || !table) return 0;
  In in(stream);
  std::uint32_t count = 0;
  if (!in.ok() || !in.u32(&count, false) || count == 0) return 0;
  const std::uint32_t entry = ansi ? 44 : RP_LOOKUP_ENTRY;
  // The product is taken in 64 bits, so a huge count cannot wrap to a small number and pass. An
  // ANSI entry has 44 bytes, so 3 entries need 132 bytes.
  if (std::uint64_t{count} * entry > in.left()) return 0;
  auto* block = static_cast<std::uint8_t*>(KvHeap_malloc(count * entry));
  if (!block) return 0;
  shhash* made = nullptr;
  if (in.get(block, count * entry)) made = shhash_new(503, lookup_key, 1, 0, context, nullptr);
  for (std::uint32_t i = 0; made && i < count; ++i) {
    const std::uint8_t* e = block + std::size_t{i} * entry;
    auto* element = static_cast<char16_t*>(kvstg_alc(context, RP_LOOKUP_ENTRY, nullptr));
    if (!element) break;
    // Zeroing ends the name: at most 41 units, 0 to 40, are copied in, so unit 41 stays zero. Unit
    // 42 holds the entry's number.
    std::memset(element, 0, RP_LOOKUP_ENTRY);
    if (ansi) {
      char name[43];
      // The byte at 41 is forced to zero so that the conversion stops inside the name even when
      // the stored field is full.
      std::memcpy(name, e, 42);
      name[41] = 0;
      if (char16_t* wide = kvstg_ansitostrdup(context, name, nullptr)) {
        std::memcpy(element, wide, 2 * std::min<std::uint32_t>(units_of(wide), 41));
        kvstg_fee(context, wide);
      }
      element[42] = static_cast<char16_t>(e[42] | e[43] << 8);
    } else {
      for (int u = 0; u < 41; ++u) element[u] = static_cast<char16_t>(e[2 * u] | e[2 * u + 1] << 8);
      element[42] = static_cast<char16_t>(e[84] | e[85] << 8);
    }
    shhash_insert(made, element);
  }
  KvHeap_free(block);
  *table = made;
  return made ? 1 : 0;
}

// Reads a report's source text and compiles it. Null is returned when the stream is missing,
// cannot be read or does not compile.
RPInstance* load_source(RPStorage* storage, ob_this* host, kvstg_context* context, kvstg_pool* pool,
                        std::uint16_t child, bool ansi) {
  if (!storage) return nullptr;
  char16_t name[24] = u"source";
  // The number 0xFFFF stands for the main report and its stream "source"; child 3 is read from
  // "source_3". The digits go in at position 6, right behind the word.
  if (child != 0xFFFF) {
    char digits[12];
    const int n = std::snprintf(digits, sizeof digits, "_%u", static_cast<unsigned>(child));
    for (int i = 0; i < n; ++i) name[6 + i] = static_cast<char16_t>(digits[i]);
    name[6 + n] = 0;
  }
  RPStream* s = nullptr;
  if (kvp::FAILED(storage->OpenStream(name, nullptr, RP_STG_READ, 0, &s))) return nullptr;
  const std::uint64_t size = stream_size(s);
  RPInstance* made = nullptr;
  // Keeps the two bytes added for the closing zero from overflowing the 32-bit size.
  if (size < 0x7FFFFFF0u) {
    const auto bytes = static_cast<std::uint32_t>(size);
    auto* block = static_cast<std::uint8_t*>(kvstg_alc(context, bytes + 2, pool));
    In in(s);
    if (block && in.get(block, bytes)) {
      block[bytes] = block[bytes + 1] = 0;
      char16_t* text = nullptr;
      if (ansi) {
        text = kvstg_ansitostrdup(context, reinterpret_cast<const char*>(block), pool);
      } else {
        text = reinterpret_cast<char16_t*>(block);
        // Ends the text at a whole unit even for an odd size: with 7 bytes, unit 3 covers bytes 6
        // and 7, so the lone last byte is cleared too.
        text[bytes / 2] = 0;
      }
      if (text) made = rpCompile(text, nullptr, host, 0);
      if (ansi && text) kvstg_fee(context, text);
    }
    if (block) kvstg_fee(context, block);
  }
  s->Release();
  return made;
}

// "dataddrp_<depth>_<data column>_<detail row>[_<path>]".
std::u16string drop_down_name(const RPReportStoreServices::DropDown& d) {
  // For depth 0, data column 3 and detail row 5 with the path "a" the name is "dataddrp_0_3_5_a";
  // without a path the last part and its underscore are left out. Writer and reader both build the
  // name here, so they agree.
  char digits[48];
  const int n = std::snprintf(digits, sizeof digits, "dataddrp_%d_%d_%d", static_cast<int>(d.depth),
                              static_cast<int>(d.dataColumn), static_cast<int>(d.detailRow));
  std::u16string out(digits, digits + n);
  if (d.path && *d.path) {
    out += u'_';
    out += d.path;
  }
  return out;
}

// Tries every column even after a failure, so one missing child stream does not keep the others
// from loading; the result is 1 if any of them failed. Without a storage there is nothing to do,
// which counts as success.
std::int16_t read_drop_downs(RPZQRFile* self, RPInstance* r, RPStorage* storage) {
  if (!storage || !r || !r->dataTable) return 0;
  std::int16_t failed = 0;
  for (std::int32_t c = 1; c < r->dataTable->columnCount; ++c) {
    RPReportStoreServices::DropDown d{};
    if (!rpReportStoreServices().DropDownChild(r, c, &d) || !d.child || !d.child->dataTable) continue;
    const std::u16string name = drop_down_name(d);
    RPStream* s = nullptr;
    if (kvp::FAILED(storage->OpenStream(name.c_str(), nullptr, RP_STG_READ, 0, &s))) {
      failed = 1;
      continue;
    }
    // The child's rows are the stored ones.
    if (RPDataBuffer* p = d.child->dataTable->primaryBuffer) {
      p->FreeAllRows();
      p->rowCount = 0;
    }
    // The child gets the same storage for its own nested data, so deeper drop-down reports are
    // looked up in it under their own depth number.
    if (self->ReadDataStream(s, d.child, storage, nullptr, RP_BUFFER_PRIMARY) != 0) failed = 1;
    s->Release();
  }
  return failed;
}

}  // namespace

// ---- Slots ----

std::int16_t RPUnicodeZQRFile::ReadDataStream(RPStream* stream, RPInstance* report, RPStorage* nested,
                                              RPStorage* storage, std::int32_t buffer) {
  // Both reader classes run the same function, which asks IsAnsi for the text width. The lookup
  // and source readers get the width as a plain flag instead.
  return read_data_stream(this, stream, report, nested, storage, buffer);
}
std::int16_t RPAnsiZQRFile::ReadDataStream(RPStream* stream, RPInstance* report, RPStorage* nested,
                                           RPStorage* storage, std::int32_t buffer) {
  return read_data_stream(this, stream, report, nested, storage, buffer);
}
std::int16_t RPUnicodeZQRFile::ReadOriginalValues(RPStream* stream, RPInstance* report, RPDataBuffer* buffer,
                                                  RPStorage*) {
  return read_original_values(this, stream, report, buffer);
}
std::int16_t RPAnsiZQRFile::ReadOriginalValues(RPStream* stream, RPInstance* report, RPDataBuffer* buffer,
                                               RPStorage*) {
  return read_original_values(this, stream, report, buffer);
}
std::int16_t RPUnicodeZQRFile::ReadDdrpData(RPInstance* report, RPStorage* storage) {
  return read_drop_downs(this, report, storage);
}
std::int16_t RPAnsiZQRFile::ReadDdrpData(RPInstance* report, RPStorage* storage) {
  return read_drop_downs(this, report, storage);
}
std::int32_t RPUnicodeZQRFile::ReadLookup(RPStream* stream, kvstg_context* context, shhash** table) {
  return read_lookup(stream, context, table, false);
}
std::int32_t RPAnsiZQRFile::ReadLookup(RPStream* stream, kvstg_context* context, shhash** table) {
  return read_lookup(stream, context, table, true);
}
RPInstance* RPUnicodeZQRFile::LoadSource(RPStorage* storage, ob_this* host, kvstg_context* context, kvstg_pool* pool,
                                         std::uint16_t child) {
  return load_source(storage, host, context, pool, child, false);
}
RPInstance* RPAnsiZQRFile::LoadSource(RPStorage* storage, ob_this* host, kvstg_context* context, kvstg_pool* pool,
                                      std::uint16_t child) {
  return load_source(storage, host, context, pool, child, true);
}

// ---- Choosing the reader ----

std::int32_t rpBinVersion(const std::uint8_t* header) {
  std::int32_t v = 0;
  // At most four digits from offset 3 on, so the header must have at least 7 bytes. "DAT110" and a
  // zero byte give 1, 11 and 110 and stop at the zero; without a digit at offset 3 the result is
  // 0.
  for (int i = 3; i < 7 && header[i] >= '0' && header[i] <= '9'; ++i) v = v * 10 + (header[i] - '0');
  return v;
}

namespace {

// The result comes from the pointer and not from Create, which returns 0 in either case. The
// pointer must not be null.
HRESULT make_file(bool ansi, RPZQRFile** out) {
  if (ansi) RPAnsiZQRFile::Create(out);
  else RPUnicodeZQRFile::Create(out);
  return *out ? kvp::S_OK : kvp::E_FAIL;
}

// Reads up to n bytes of a stream; the count read.
std::uint32_t read_head(RPStream* s, std::uint8_t* to, std::uint32_t n) {
  std::uint32_t total = 0;
  // A stream may deliver fewer bytes than asked for in one call, so reading goes on until the
  // buffer is full, a call fails or nothing more comes.
  while (total < n) {
    std::uint32_t got = 0;
    if (kvp::FAILED(s->Read(to + total, n - total, &got)) || got == 0) break;
    total += got;
  }
  return total;
}

}  // namespace

// Chooses the reader for a report storage. The "FSInfo" stream decides if there is one, otherwise
// the version in the "object" stream does; with neither, the call fails and *out is null.
HRESULT rpReadStorageInfo(RPStorage* storage, RPZQRFile** out) {
  if (!out) return kvp::E_INVALIDARG;
  *out = nullptr;
  if (!storage) return kvp::E_FAIL;
  RPStream* s = nullptr;
  if (kvp::SUCCEEDED(storage->OpenStream(u"FSInfo", nullptr, RP_STG_READ, 0, &s))) {
    std::uint8_t info[RP_FSINFO_SIZE] = {};
    read_head(s, info, sizeof info);
    s->Release();
    // A 16-bit number, low byte first: 99 leads to the ANSI reader and 100 to the Unicode one. The
    // buffer starts zeroed, so a stream too short to hold the number counts as version 0, thus
    // ANSI.
    const std::uint16_t version = static_cast<std::uint16_t>(info[2] | info[3] << 8);
    return make_file(version < 100, out);
  }
  if (kvp::FAILED(storage->OpenStream(u"object", nullptr, RP_STG_READ, 0, &s))) return kvp::E_FAIL;
  std::uint8_t head[RP_DATA_HEADER];
  const std::uint32_t got = read_head(s, head, sizeof head);
  s->Release();
  // Unicode takes a complete header with version 1000 or more; a short or unreadable one falls
  // back to ANSI.
  return make_file(!(got == sizeof head && rpBinVersion(head) >= 1000), out);
}

// Wraps the interface for the length of the check only. The reader that is made holds no reference
// to the wrapper, so releasing it here is right.
HRESULT rpReadStorageInfoStg(kvp::IStorage* storage, RPZQRFile** out) {
  RPStorage* wrapped = nullptr;
  if (!storage || kvp::FAILED(RPWinStorage::Create(storage, 0, &wrapped))) {
    if (out) *out = nullptr;
    return kvp::E_FAIL;
  }
  const HRESULT hr = rpReadStorageInfo(wrapped, out);
  wrapped->Release();
  return hr;
}

HRESULT rpOpenReportFileStorage(const char16_t* name, RPZQRFile** out) {
  if (out) *out = nullptr;
  RPStorage* root = nullptr;
  if (!name || kvp::FAILED(rpStgOpenFile(name, nullptr, RP_STG_FILE_READ, nullptr, 0, &root))) return kvp::E_FAIL;
  const HRESULT hr = rpReadStorageInfo(root, out);
  // The file is opened just to look at it; the reader made from it does not depend on the root
  // staying open.
  root->Release();
  return hr;
}

HRESULT rpReadDataStreamInfo(RPStorage* storage, const char16_t* stream, RPZQRFile** out) {
  if (!out) return kvp::E_INVALIDARG;
  *out = nullptr;
  if (!storage) return kvp::E_FAIL;
  RPStream* s = nullptr;
  if (kvp::FAILED(storage->OpenStream(stream, nullptr, RP_STG_READ, 0, &s))) return kvp::E_FAIL;
  std::uint8_t head[RP_DATA_HEADER];
  const std::uint32_t got = read_head(s, head, sizeof head);
  s->Release();
  // A header that cannot be read counts as version 0, which is outside 1 to 99 and so leads to the
  // Unicode reader. This is the opposite fallback to that of rpReadStorageInfo. Version 110 also
  // gives Unicode.
  const std::int32_t version = got == sizeof head ? rpBinVersion(head) : 0;
  return make_file(version >= 1 && version <= 99, out);
}

HRESULT rpReadDataInfo(const char16_t* file, const char16_t* stream, RPZQRFile** out) {
  if (out) *out = nullptr;
  RPStorage* root = nullptr;
  if (!file || kvp::FAILED(rpStgOpenFile(file, nullptr, RP_STG_FILE_READ, nullptr, 0, &root))) return kvp::E_FAIL;
  const HRESULT hr = rpReadDataStreamInfo(root, stream, out);
  root->Release();
  return hr;
}

// ---- Writing rows ----

namespace {

// "datanest_<row>_<object>", then "_" and each qualifier that is given.
std::u16string nested_name(std::int32_t row, std::int32_t object, const char16_t* name, const char16_t* path) {
  // Row 1 and object 5 with the name "n" and no path give "datanest_1_5_n". A null or empty
  // qualifier leaves out its underscore as well.
  char digits[40];
  const int n = std::snprintf(digits, sizeof digits, "datanest_%d_%d", static_cast<int>(row), static_cast<int>(object));
  std::u16string out(digits, digits + n);
  for (const char16_t* q : {name, path}) {
    if (!q || !*q) continue;
    out += u'_';
    out += q;
  }
  return out;
}

bool name_fits(const char16_t* name);
RPStream* create_stream(RPStorage* s, const char16_t* name);

// The data of the nested reports of one row into the nested sub-storage.
bool write_nested(RPStorage* nested, RPInstance* r, std::int32_t bufferId, std::int32_t row) {
  RPReportStoreServices::Nested holders[16];
  const std::int32_t count = rpReportStoreServices().NestedReports(r, bufferId, row, holders, 16);
  if (count > 0 && !nested) return false;
  // With full state the streams are named by row id instead of row position, except when
  // processing is 5. rpLoadDataStreams puts the same condition into rowsById, so both places must
  // change together.
  const bool byId = rpReportStoreServices().FullStateMark(r) && r->processing != 5;
  RPDataBuffer* b = buffer_of(r, bufferId);
  const std::int32_t master = byId && b ? b->RowId(row) : row;
  for (std::int32_t i = 0; i < count && i < 16; ++i) {
    const RPReportStoreServices::Nested& h = holders[i];
    if (!h.instance || !h.instance->dataTable) continue;
    // Rows are counted from 1 in the name: the first row, at position 0, gives "datanest_1_".
    // rpLoadNestedData adds the same 1.
    const std::u16string name = nested_name(master + 1, h.objectNumber, h.qualifiedName, h.qualifiedPath);
    RPStream* s = create_stream(nested, name.c_str());
    if (!s) return false;
    RPDataBuffer* p = h.instance->dataTable->primaryBuffer;
    // The hook may supply the rows itself; otherwise the nested report's primary buffer is
    // written. With neither, the write below counts as failed.
    RPRow** rows = h.rowsGiven ? h.rows : p ? p->rows : nullptr;
    const std::int32_t rowCount = h.rowsGiven ? h.rowCount : p ? p->rowCount : 0;
    const std::int16_t result = h.rowsGiven || p
                                    ? rpWriteDataStream(s, nested, h.instance, rows, rowCount, RP_BUFFER_PRIMARY)
                                    : RP_STG_FAILED;
    s->Release();
    if (result != RP_STG_OK) return false;
  }
  return true;
}

// The data of every column's drop-down child into the storage.
bool write_drop_downs(RPStorage* storage, RPInstance* r) {
  // Children of children are followed this deep at most.
  static thread_local int depth = 0;
  // The writer and this function call each other for children of children. The counter follows
  // that chain on this thread, and a chain deeper than 16 ends as a failure instead of exhausting
  // the stack.
  if (depth >= 16) return false;
  // Counts down again on every way out, including the early returns in the loop.
  struct Deeper {
    Deeper() { ++depth; }
    ~Deeper() { --depth; }
  } deeper;
  for (std::int32_t c = 1; c < r->dataTable->columnCount; ++c) {
    RPReportStoreServices::DropDown d{};
    if (!rpReportStoreServices().DropDownChild(r, c, &d) || !d.child || !d.child->dataTable) continue;
    RPStream* s = create_stream(storage, drop_down_name(d).c_str());
    if (!s) return false;
    RPDataBuffer* p = d.child->dataTable->primaryBuffer;
    // The child's own nested data goes to the same storage, where the names keep the levels apart.
    const std::int16_t result =
        p ? rpWriteDataStream(s, storage, d.child, p->rows, p->rowCount, RP_BUFFER_PRIMARY) : RP_STG_FAILED;
    s->Release();
    if (result != RP_STG_OK) return false;
  }
  return true;
}

}  // namespace

namespace {

// A crosstab keeps the rows of its source: its data table is the source's
// while they are written.
class SourceTable {
 public:
  // Remembers the report's own data table, so it can be put back however the writer returns. A
  // report that does not switch gets the same pointer back.
  explicit SourceTable(RPInstance* r) : r_(r), own_(r->dataTable) {}
  ~SourceTable() { r_->dataTable = own_; }
  SourceTable(const SourceTable&) = delete;
  SourceTable& operator=(const SourceTable&) = delete;
  void Use(RPDataTable* t) { r_->dataTable = t; }

 private:
  RPInstance* r_;
  RPDataTable* own_;
};

}  // namespace

// Writes rows in the order that read_data_stream expects. The count must fit the array, and the
// mark for full state must be set beforehand. For a crosstab the rows passed in are replaced by
// those of its source. Nested reports go to their own streams in the nested storage while the rows
// are being written.
std::int16_t rpWriteDataStream(RPStream* stream, RPStorage* nested, RPInstance* r, RPRow** rows,
                               std::int32_t rowCount, std::int32_t bufferId) {
  if (!stream || !r || !r->dataTable) return RP_STG_FAILED;
  SourceTable switched(r);
  if (r->processing == RP_STYLE_CROSSTAB) {
    // The source's rows in memory are written with its columns; rows that
    // would first have to be loaded from the source's own storage cannot be
    // (the source names none here).
    const auto* source = static_cast<const RPInstance*>(r->crosstabSource);
    RPDataTable* st = source ? source->dataTable : nullptr;
    RPDataBuffer* b = st ? st->BufferById(bufferId) : nullptr;
    // An empty primary buffer counts as rows that are not loaded, so the save fails instead of
    // storing an empty source. The other buffers may be empty.
    if (!b || (bufferId == RP_BUFFER_PRIMARY && b->rowCount == 0)) return RP_STG_FAILED;
    switched.Use(st);
    rows = b->rows;
    rowCount = b->rowCount;
  }
  RPDataTable* t = r->dataTable;
  // Null when the rows belong to no buffer of this data table. Such rows are written straight from
  // memory, and no nested reports are looked up for them.
  RPDataBuffer* buffer = t->BufferOfRows(rows);
  const RPRetrieveArgs* args = arguments_of(t);
  const std::uint8_t withArguments = args && args->count ? 1 : 0;
  const std::uint32_t columns = t->columnCount;
  const bool fullState = rpReportStoreServices().FullStateMark(r);
  {
    // The inner scope frees the transfer block before the drop-down children are written, so a
    // deep chain does not hold one block for each level at this point.
    Out out(stream);
    put_header(out, withArguments, columns);
    if (bufferId == RP_BUFFER_PRIMARY) {
      put_column_record(out, nullptr, 26, kColumnHeaderType, 0);
      for (std::uint32_t c = 1; c < columns; ++c) {
        const RPColumnInfo& col = t->columns[c];
        put_column_record(out, col.name, static_cast<std::uint32_t>(col.itemLength), col.type, col.decimals);
      }
    }
    // A negative count is stored as 0, matching the loop below, which then does not run.
    out.u32(static_cast<std::uint32_t>(rowCount > 0 ? rowCount : 0));
    for (std::int32_t i = 0; i < rowCount && out.ok(); ++i) {
      RPRowHeader* header = rpRowHeader(rows[i]);
      if (fullState) {
        // A row whose reserved field is still 0 is its own source, so its id is entered as the
        // source id. This changes the row in memory as well as the stream.
        if (header->reserved == 0) header->sourceRowId = header->rowId;
        out.u16(header->status);
        out.u32(static_cast<std::uint32_t>(header->rowId));
        out.u32(static_cast<std::uint32_t>(header->sourceRowId));
        out.u32(static_cast<std::uint32_t>(header->changeCount));
        out.u32(static_cast<std::uint32_t>(header->reserved));
      }
      // The header column has no value but must take its place, as the reader expects one item for
      // each column.
      out.u32(RP_ITEM_NULL);
      if (buffer && !write_nested(nested, r, bufferId, i)) return RP_STG_FAILED;
      for (std::uint32_t c = 1; c < columns; ++c) {
        const RPColumnInfo& col = t->columns[c];
        if (is_blob(col.type)) {
          put_blob(out, r, col, rpRowItems(rows[i])[c]);
          continue;
        }
        bool copy = false;
        void* value = rpRowItems(rows[i])[c];
        if (buffer && buffer->storageMode != RP_STORAGE_MEMORY) {
          const std::int32_t index = static_cast<std::int32_t>(i);
          // Rows not held in memory hand out their value through the buffer, which may make a
          // copy. A copy has to be freed again, and only after it was written.
          value = buffer->GetItemValue(index, static_cast<std::int32_t>(c), false, &copy);
          put_value(out, col.type, value);
          if (copy) buffer->FreeItemCopy(index, static_cast<std::int32_t>(c), value);
          continue;
        }
        put_value(out, col.type, value);
      }
    }
    // The arguments come after the last row, where the reader looks for them when the flag in the
    // header is set.
    if (bufferId == RP_BUFFER_PRIMARY && withArguments) put_arguments(out, args);
    if (!out.finish()) return RP_STG_FAILED;
  }
  // At this point a crosstab still has its source's data table in place, so the source's columns
  // are searched for drop-down children.
  if (bufferId == RP_BUFFER_PRIMARY && nested && !write_drop_downs(nested, r)) return RP_STG_FAILED;
  return RP_STG_OK;
}

// Uses the stream layout without column records and without arguments. An item is written for
// every column of every row, so the reader can count its way through even when few originals
// exist.
std::int16_t rpWriteOriginalValues(RPStream* stream, RPInstance* r, RPRow** rows, std::int32_t rowCount) {
  if (!stream || !r || !r->dataTable) return RP_STG_FAILED;
  RPDataTable* t = r->dataTable;
  Out out(stream);
  put_header(out, 0, t->columnCount);
  out.u32(static_cast<std::uint32_t>(rowCount > 0 ? rowCount : 0));
  for (std::int32_t i = 0; i < rowCount && out.ok(); ++i) {
    void** originals = rpRowHeader(rows[i])->originals;
    for (std::uint32_t c = 0; c < t->columnCount; ++c) {
      const std::uint8_t type = t->columns[c].type;
      // Column 0, and each column of a row without an array for originals, is treated as having
      // none recorded.
      void* o = originals && c > 0 ? originals[c] : RP_NO_ORIGINAL;
      // Blob columns and type 9 are stored as not recorded even if the row has an original for
      // them, so these are gone after a load.
      if (o == RP_NO_ORIGINAL || o == RP_BLOB_ORIGINAL || is_blob(type) || type == 9) out.u32(RP_ITEM_NULL);
      else if (!o) out.u32(RP_ORIGINAL_NULL);
      else put_value(out, type, o);
    }
  }
  return out.finish() ? RP_STG_OK : RP_STG_FAILED;
}

std::int16_t rpWriteLookupStream(RPStream* stream, shhash* table) {
  if (!stream || !table) return RP_STG_FAILED;
  std::uint32_t count = 0;
  // The count stands in front of the entries, so the table is walked once to count and once to
  // write. An empty table leaves the stream without a byte, and read_lookup answers 0 for that.
  for (void* e = shhash_get_first(table); e; e = shhash_get_next(table)) ++count;
  if (count == 0) return RP_STG_OK;
  Out out(stream);
  out.u32(count);
  for (void* e = shhash_get_first(table); e; e = shhash_get_next(table)) {
    const auto* entry = static_cast<const char16_t*>(e);
    // An entry is 42 units of name field and one number, 43 units or 86 bytes. The number is at
    // unit 42, where read_lookup puts it back.
    out.units(entry, 42);
    out.u16(entry[42]);
  }
  return out.finish() ? RP_STG_OK : RP_STG_FAILED;
}

// ---- Items in buffers ----

bool rpBufferSetItem(RPInstance* r, std::int32_t bufferId, std::int32_t index, std::int32_t column, void* value) {
  RPDataBuffer* b = buffer_of(r, bufferId);
  // An index equal to the row count is allowed and means a new row at the end; with 5 rows, 0 to 4
  // address existing rows, 5 appends and 6 is refused.
  if (!b || index < 0 || index > b->rowCount || column < 0 || column >= r->dataTable->columnCount) return false;
  if (index == b->rowCount) {
    // The row array is made on the first append. CreateRowArray reports success with 0, unlike the
    // growing calls, which return true.
    if (!b->rows && b->CreateRowArray() != 0) return false;
    if (index >= b->capacity) {
      const bool grown = bufferId == RP_BUFFER_PRIMARY ? b->GrowByStep() : b->Grow(b->capacity + 10);
      if (!grown) return false;
    }
    if (!b->NewRow(index)) return false;
    // The count goes up before the value is stored and before the services are told, so both
    // already find the new row in the buffer.
    ++b->rowCount;
    RPInstanceServices& s = rpInstanceServices();
    if (bufferId == RP_BUFFER_PRIMARY && s.IsNestedReport(r)) s.CountNestedRow(r);
    if (b->keepsPositions && r->dataTable->sharers) s.SharersRowAdded(r, index);
  }
  // The header column holds no item, so a call for column 0 only makes sure that the row exists.
  if (column == 0) return true;
  if (!b->StoreItem(index, column, value)) return false;
  b->BumpChangeCount(index);
  return true;
}

// Turns around one value in place, by the type of its column in the data table. For a crosstab the
// stream's columns must therefore already be installed. Types not listed, text among them, are
// left alone.
void rpSwapItem(RPInstance* r, std::int32_t column, void* value) {
  if (!r || !r->dataTable || !value || column < 0 || column >= r->dataTable->columnCount) return;
  switch (r->dataTable->columns[column].type) {
    case RP_TYPE_NUMBER: shFlipDouble(value); break;
    case RP_TYPE_DATETIME:
    case RP_TYPE_DATE:
    case RP_TYPE_TIME: shFlipSHTime(value); break;
    case RP_TYPE_DECIMAL: shFlipSHDEC(value); break;
    case RP_TYPE_REAL:
    case RP_TYPE_LONG:
    case RP_TYPE_ULONG: shFlipLong(value); break;
    default: break;
  }
}

// ---- Storages of rows ----

namespace {

// Storage element names have a length limit. The open and create helpers for streams test it first
// and treat a longer name like one that could not be opened or made.
bool name_fits(const char16_t* name) { return name && units_of(name) <= RP_STG_NAME_MAX; }

// The storage must not be null here, while open_stream and open_storage accept null and return
// null.
RPStream* create_stream(RPStorage* s, const char16_t* name) {
  RPStream* out = nullptr;
  if (!name_fits(name) || kvp::FAILED(s->CreateStream(name, RP_STG_CREATE, 0, 0, &out))) return nullptr;
  return out;
}

RPStorage* create_storage(RPStorage* s, const char16_t* name) {
  RPStorage* out = nullptr;
  if (!name_fits(name) || kvp::FAILED(s->CreateStorage(name, RP_STG_CREATE, 0, 0, &out))) return nullptr;
  return out;
}

RPStream* open_stream(RPStorage* s, const char16_t* name) {
  RPStream* out = nullptr;
  if (!s || !name_fits(name) || kvp::FAILED(s->OpenStream(name, nullptr, RP_STG_READ, 0, &out))) return nullptr;
  return out;
}

RPStorage* open_storage(RPStorage* s, const char16_t* name, std::uint32_t mode = RP_STG_READ) {
  RPStorage* out = nullptr;
  if (!s || kvp::FAILED(s->OpenStorage(name, nullptr, mode, nullptr, 0, &out))) return nullptr;
  return out;
}

// Accepts null and clears the pointer, so releasing the same variable twice does no harm.
template <class T>
void release(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

// One writer call with the full-state mark set around it.
std::int16_t with_mark(RPInstance* r, bool fullState, std::int16_t (*write)(void*), void* arg) {
  RPReportStoreServices& s = rpReportStoreServices();
  // If the mark cannot be set, nothing is written or read: without it the streams would lack the
  // row state the caller asked for.
  if (fullState && !s.SetFullStateMark(r, true)) return RP_STG_FAILED;
  const std::int16_t result = write(arg);
  // The mark is switched off afterwards and not put back to an earlier value, so a caller that had
  // set it before finds it off.
  if (fullState) s.SetFullStateMark(r, false);
  return result;
}

// Carries the arguments of write_buffer through the single untyped pointer that with_mark passes
// on.
struct BufferWrite {
  RPStorage* storage;
  RPInstance* r;
  std::int32_t id;
  const char16_t* stream;
  const char16_t* nested;
};

std::int16_t write_buffer(void* arg) {
  auto* w = static_cast<BufferWrite*>(arg);
  RPDataBuffer* b = buffer_of(w->r, w->id);
  RPStream* s = create_stream(w->storage, w->stream);
  // The nested storage is created even when no row has nested reports, because the writer gets it
  // before that is known.
  RPStorage* n = s ? create_storage(w->storage, w->nested) : nullptr;
  std::int16_t result = RP_STG_FAILED;
  if (s && n && b) result = rpWriteDataStream(s, n, w->r, b->rows, b->rowCount, w->id);
  release(n);
  release(s);
  return result;
}

}  // namespace

// Writes all row buffers first and the original values after them. Nothing is committed here; that
// is left to the caller that owns the root storage, such as rpSaveDataFile.
std::int16_t rpSaveDataStreams(RPStorage* storage, RPInstance* r, bool fullState) {
  if (!storage) return RP_STG_FAILED;
  if (!r || !r->dataTable) return RP_STG_BADARG;
  RPDataTable* t = r->dataTable;
  struct Part {
    std::int32_t id;
    const char16_t* stream;
    const char16_t* nested;
    const char16_t* originals;
  } parts[] = {
      {RP_BUFFER_PRIMARY, u"data", u"neststg", u"original_data"},
      {RP_BUFFER_DELETE, u"data_deleted", u"nestdata_deleted", u"original_data_deleted"},
      {RP_BUFFER_FILTER, u"data_filtered", u"nestdata_filtered", u"original_data_filtered"},
  };
  for (const Part& p : parts) {
    // The primary streams are written even without rows, since a load fails without "data". Empty
    // delete and filter buffers get no streams, and the load takes a missing one as empty.
    if (p.id != RP_BUFFER_PRIMARY && t->BufferRowCount(p.id) == 0) continue;
    BufferWrite w{storage, r, p.id, p.stream, p.nested};
    const std::int16_t result = with_mark(r, fullState, write_buffer, &w);
    if (result != RP_STG_OK) return result;
  }
  // Original values do not carry row state, so this pass runs without the full-state mark.
  for (const Part& p : parts) {
    if (p.id != RP_BUFFER_PRIMARY && t->BufferRowCount(p.id) == 0) continue;
    RPDataBuffer* b = buffer_of(r, p.id);
    RPStream* s = create_stream(storage, p.originals);
    const std::int16_t result = s && b ? rpWriteOriginalValues(s, r, b->rows, b->rowCount) : RP_STG_FAILED;
    release(s);
    if (result != RP_STG_OK) return result;
  }
  return RP_STG_OK;
}

namespace {

struct BufferRead {
  RPZQRFile* file;
  RPStorage* storage;
  RPInstance* r;
  std::int32_t id;
  RPStream* stream;
  RPStorage* nested;
};

std::int16_t read_buffer(void* arg) {
  auto* w = static_cast<BufferRead*>(arg);
  return w->file->ReadDataStream(w->stream, w->r, w->nested, w->storage, w->id);
}

}  // namespace

namespace {

// The record's root becomes the interface of the storage (a reference of its own).
void keep_root(RPReportStorageRecord* record, RPStorage* storage) {
  kvp::IStorage* face = storage ? static_cast<RPWinStorage*>(storage)->storage : nullptr;
  // The same storage again needs no change of references.
  if (record->root == face) return;
  // The new reference is taken before the old one is dropped, so a storage kept alive only through
  // the old root cannot vanish in between.
  if (face) face->AddRef();
  if (record->root) record->root->Release();
  record->root = face;
}

void drop_kept_nested(RPInstance* r);

// What an instance keeps of its storages, let go when it is freed: the kept
// "neststg" storage, the record's root and its report-file object (the
// record's memory goes with the instance's storage context).
void release_report_storage(RPInstance* r) {
  drop_kept_nested(r);
  if (RPReportStorageRecord* record = r->storageRecord) {
    if (record->root) record->root->Release();
    record->root = nullptr;
    if (record->file) record->file->Release();
    record->file = nullptr;
  }
  // The hook is cleared, so this clean-up is not started a second time for the same instance.
  r->releaseStorage = nullptr;
}

void drop_kept_nested(RPInstance* r) {
  if (RPStorage* kept = r->keptNested) {
    // The field is cleared before the call, and the nested storage goes before its parent, because
    // an element must not outlive the storage that holds it.
    r->keptNested = nullptr;
    kept->Release();
  }
  if (kvp::IStorage* parent = r->keptNestedParent) {
    r->keptNestedParent = nullptr;
    parent->Release();
  }
}

// Keeps a nested storage open, with the storage that holds it: a storage's
// elements live no longer than the storage.
void keep_nested(RPInstance* r, RPStorage* nested, RPStorage* parent) {
  // Takes over the caller's reference to the nested storage but adds its own to the parent, which
  // the caller still releases. Both fields must be empty beforehand, or what they held would be
  // lost; rpLoadDataStreams empties them first.
  kvp::IStorage* face = static_cast<RPWinStorage*>(parent)->storage;
  face->AddRef();
  r->keptNested = nested;
  r->keptNestedParent = face;
  r->releaseStorage = release_report_storage;
}

}  // namespace

void rpKeepReportStorage(RPInstance* r) {
  if (r) r->releaseStorage = release_report_storage;
}

namespace {

}  // namespace

// Loads the rows of the three buffers and then their original values. A missing "data" stream
// makes the load fail, yet the end of the function still runs, so old kept storages are dropped
// and the report is refreshed in that case too.
std::int16_t rpLoadDataStreams(RPZQRFile* file, RPStorage* storage, RPInstance* r, bool fullState) {
  if (!file || !storage || !r || !r->dataTable) return RP_STG_BADARG;
  std::int16_t result = RP_STG_OK;
  RPStream* data = open_stream(storage, u"data");
  if (!data) result = RP_STG_FAILED;
  RPReportStorageRecord* record = r->storageRecord;
  // Only a record without a file name keeps the storage itself as its root.
  if (record && !record->fileName) keep_root(record, storage);
  if (record) record->rowsById = fullState && r->processing != 5;
  struct Part {
    std::int32_t id;
    const char16_t* stream;
    const char16_t* nested;
    const char16_t* originals;
  } parts[] = {
      {RP_BUFFER_PRIMARY, u"data", u"neststg", u"original_data"},
      {RP_BUFFER_DELETE, u"data_deleted", u"nestdata_deleted", u"original_data_deleted"},
      {RP_BUFFER_FILTER, u"data_filtered", u"nestdata_filtered", u"original_data_filtered"},
  };
  RPStorage* primaryNested = data ? open_storage(storage, u"neststg") : nullptr;
  for (const Part& p : parts) {
    if (result != RP_STG_OK) break;
    RPStream* s = p.id == RP_BUFFER_PRIMARY ? data : open_stream(storage, p.stream);
    // Only "data" is required; a missing stream of deleted or filtered rows means that the buffer
    // was empty when saved.
    if (!s) continue;
    RPStorage* nested = p.id == RP_BUFFER_PRIMARY ? primaryNested : open_storage(storage, p.nested);
    BufferRead w{file, storage, r, p.id, s, nested};
    result = with_mark(r, fullState, read_buffer, &w);
    // The data stream and the primary nested storage are used beyond this loop, so only those
    // opened inside it are released here.
    if (nested != primaryNested) release(nested);
    if (s != data) release(s);
  }
  const std::int32_t order[] = {RP_BUFFER_PRIMARY, RP_BUFFER_FILTER, RP_BUFFER_DELETE};
  for (std::int32_t id : order) {
    if (result != RP_STG_OK) break;
    // The buffer id is the index into the table here, so its entries have to stay in the order of
    // the ids. A report saved without original values simply has no such stream.
    RPStream* s = open_stream(storage, parts[id].originals);
    if (!s) continue;
    result = file->ReadOriginalValues(s, r, buffer_of(r, id), storage);
    release(s);
  }
  release(data);
  // The primary rows' nested storage stays open for the nested reports'
  // data of a report from a report file or a full state.
  drop_kept_nested(r);
  if (primaryNested && !rpReportStoreServices().NestedInstanceMark(r) && (record || fullState))
    keep_nested(r, primaryNested, storage);
  else
    release(primaryNested);
  // The refresh also runs after a failed read, but its result counts only if the reading went
  // well.
  const std::int16_t refreshed = rpReportStoreServices().RefreshAfterLoad(r, fullState);
  return result != RP_STG_OK ? result : refreshed;
}

std::int16_t rpSaveDataEntry(const char16_t* file, RPInstance* r, const char16_t* entry) {
  if (!file || !entry || !r || !r->dataTable) return RP_STG_BADARG;
  // Tested before the file is opened, so a name that is too long never touches the file.
  if (!name_fits(entry)) return RP_STG_FAILED;
  RPStorage* root = nullptr;
  if (kvp::FAILED(rpStgOpenFile(file, nullptr, RP_STG_WRITE, nullptr, 0, &root))) return RP_STG_FAILED;
  RPStream* s = create_stream(root, entry);
  std::int16_t result = RP_STG_FAILED;
  if (s) {
    RPReportStoreServices& services = rpReportStoreServices();
    const bool marked = services.FullStateMark(r);
    // An entry holds plain rows without row state, so a set mark is switched off for the write and
    // restored afterwards. rpLoadDataEntry does the same for its read; the two must agree.
    if (marked) services.SetFullStateMark(r, false);
    RPDataBuffer* b = buffer_of(r, RP_BUFFER_PRIMARY);
    // The root itself serves as nested storage, so streams of nested and drop-down reports lie
    // beside the entry.
    result = b ? rpWriteDataStream(s, root, r, b->rows, b->rowCount, RP_BUFFER_PRIMARY) : RP_STG_FAILED;
    if (marked) services.SetFullStateMark(r, true);
    release(s);
    // Only a completely written entry is committed.
    if (result == RP_STG_OK && kvp::FAILED(root->Commit(kvp::STGC_DEFAULT))) result = RP_STG_FAILED;
  }
  release(root);
  return result;
}

// The rows are added to those already in the primary buffer, as nothing is emptied here. The
// reader has to be chosen beforehand, for example with rpReadDataInfo.
std::int16_t rpLoadDataEntry(RPZQRFile* reader, RPInstance* r, const char16_t* file, const char16_t* entry) {
  if (!file || !entry) return RP_STG_BADARG;
  if (!reader || !r) return RP_STG_FAILED;
  RPStorage* root = nullptr;
  if (kvp::FAILED(rpStgOpenFile(file, nullptr, RP_STG_FILE_READ, nullptr, 0, &root))) return RP_STG_FAILED;
  RPStream* s = open_stream(root, entry);
  const std::uint32_t length = units_of(entry);
  if (!s && length > 8) {
    // Second try for names without underscores: the first 8 characters stay and later underscores
    // are dropped, so "datanest_1_5" is looked up as "datanest15".
    std::u16string plain(entry, 8);
    for (std::uint32_t i = 8; i < length; ++i)
      if (entry[i] != u'_') plain.push_back(entry[i]);
    s = open_stream(root, plain.c_str());
  }
  std::int16_t result = RP_STG_FAILED;
  if (s) {
    RPReportStoreServices& services = rpReportStoreServices();
    const bool marked = services.FullStateMark(r);
    if (marked) services.SetFullStateMark(r, false);
    result = reader->ReadDataStream(s, r, nullptr, root, RP_BUFFER_PRIMARY);
    if (marked) services.SetFullStateMark(r, true);
    release(s);
  }
  release(root);
  return result;
}

// The storage is the one that holds the "datanest_" streams, and masterRow counts from 0; for
// streams saved with full state it has to be the row id, as in write_nested.
std::int16_t rpLoadNestedData(RPZQRFile* reader, RPStorage* storage, RPInstance* nested, const char16_t* name,
                              const char16_t* path, std::int32_t objectNumber, std::int32_t masterRow) {
  if (!reader || !storage || !nested || !nested->dataTable) return RP_STG_BADARG;
  const std::u16string full = nested_name(masterRow + 1, objectNumber, name, path);
  RPStream* s = open_stream(storage, full.c_str());
  if (!s) {
    // Older writers joined the parts without underscores.
    std::u16string plain(u"datanest");
    for (std::size_t i = 8; i < full.size(); ++i)
      if (full[i] != u'_') plain.push_back(full[i]);
    s = open_stream(storage, plain.c_str());
  }
  std::int16_t result = RP_STG_FAILED;
  if (s) {
    RPDataBuffer* p = nested->dataTable->primaryBuffer;
    if (p) {
      // Emptied only once the stream is open, so a missing stream leaves the nested report's rows
      // as they were.
      p->FreeAllRows();
      p->rowCount = 0;
    }
    // Deeper nested data may have a storage of its own; if there is none, it is looked for beside
    // this stream, which is where write_nested puts it.
    RPStorage* inner = open_storage(storage, u"neststg");
    result = reader->ReadDataStream(s, nested, inner ? inner : storage, storage, RP_BUFFER_PRIMARY);
    release(inner);
    release(s);
  }
  const std::int16_t refreshed = rpReportStoreServices().RefreshAfterLoad(nested, false);
  return result != RP_STG_OK ? result : refreshed;
}

std::int16_t rpSaveDataFile(const char16_t* file, RPInstance* r) {
  if (!file) return RP_STG_BADARG;
  if (r && !r->dataTable) return RP_STG_BADARG;
  RPStorage* root = nullptr;
  if (kvp::FAILED(rpStgOpenFile(file, nullptr, RP_STG_WRITE, nullptr, 0, &root))) return RP_STG_FAILED;
  // Without a report an empty data set is written. A report that has no data table was already
  // turned down above, so it cannot wipe the file's rows by accident.
  std::int16_t result = r ? rpSaveDataStreams(root, r, false) : rpSaveEmptyDataSet(root, true);
  if (result == RP_STG_OK && kvp::FAILED(root->Commit(kvp::STGC_DEFAULT))) result = RP_STG_FAILED;
  release(root);
  return result;
}

std::int16_t rpLoadDataFile(RPInstance* r, const char16_t* file) {
  if (!file) return RP_STG_BADARG;
  RPStorage* root = nullptr;
  // A file that cannot be opened counts as success and leaves the report as it is, so callers
  // cannot tell this case from a load that worked.
  if (kvp::FAILED(rpStgOpenFile(file, nullptr, RP_STG_FILE_READ, nullptr, 0, &root))) return RP_STG_OK;
  const std::int16_t result = rpLoadDataStorage(static_cast<RPWinStorage*>(root)->storage, r, 0);
  // Neither the file nor its nested storage stays open.
  if (r) {
    // The load may have kept the nested storage and the root open for later use; both references
    // must go, or the file would stay open after the release below.
    drop_kept_nested(r);
    if (r->storageRecord && r->storageRecord->root) {
      r->storageRecord->root->Release();
      r->storageRecord->root = nullptr;
    }
  }
  release(root);
  return result;
}

// The "data" stream gets four zero bytes and no header, with an empty "neststg" beside it, plus an
// empty "olestg" when asked for. Committing is left to the caller.
std::int16_t rpSaveEmptyDataSet(RPStorage* storage, bool withOle) {
  if (!storage) return RP_STG_BADARG;
  RPStream* data = create_stream(storage, u"data");
  if (!data) return RP_STG_FAILED;
  static const std::uint8_t zero[4] = {};
  std::uint32_t done = 0;
  const bool written = kvp::SUCCEEDED(data->Write(zero, 4, &done)) && done == 4;
  release(data);
  RPStorage* nested = create_storage(storage, u"neststg");
  release(nested);
  if (!written) return RP_STG_FAILED;
  if (withOle) {
    RPStorage* ole = create_storage(storage, u"olestg");
    if (!ole) return RP_STG_FAILED;
    release(ole);
  }
  return RP_STG_OK;
}

std::int16_t rpSaveDataCopyStg(RPStorage* destination, RPStorage* source, kvstg_context* context, kvstg_pool* pool) {
  if (!destination || !source || !context) return RP_STG_BADARG;
  // The source is read whole first: a source that cannot be read leaves the
  // destination as it was.
  RPStream* in = open_stream(source, u"data");
  if (!in) return RP_STG_FAILED;
  const std::uint64_t size = stream_size(in);
  std::uint8_t* block = nullptr;
  // The limit keeps the added byte from wrapping the 32-bit size. That byte also means an empty
  // stream still asks for one byte, so null stands for a failed allocation alone.
  if (size < 0xFFFFFFF0u)
    block = static_cast<std::uint8_t*>(kvstg_alc(context, static_cast<std::uint32_t>(size) + 1, pool));
  bool ok = block != nullptr;
  if (ok) {
    In reader(in);
    ok = reader.get(block, static_cast<std::uint32_t>(size));
  }
  release(in);
  if (!ok) {
    if (block) kvstg_fee(context, block);
    return RP_STG_FAILED;
  }
  RPStream* out = create_stream(destination, u"data");
  if (out) {
    Out writer(out);
    writer.put(block, static_cast<std::uint32_t>(size));
    ok = writer.finish();
  } else {
    ok = false;
  }
  release(out);
  kvstg_fee(context, block);
  // These storages are optional: one the source lacks is skipped, while a failed copy ends the
  // loop and fails the whole call.
  for (const char16_t* name : {u"neststg", u"rpstg", u"olestg"}) {
    if (!ok) break;
    RPStorage* from = open_storage(source, name);
    if (!from) continue;
    RPStorage* into = create_storage(destination, name);
    ok = into && kvp::SUCCEEDED(from->CopyTo(0, nullptr, nullptr, into));
    release(into);
    release(from);
  }
  if (ok) return RP_STG_OK;
  // The destination was already changed by now, so it is reset to an empty data set and not left
  // with half a copy; the call still reports failure.
  rpSaveEmptyDataSet(destination, false);
  return RP_STG_FAILED;
}

std::int16_t rpSaveDataCopyFile(const char16_t* destination, const char16_t* source, kvstg_context* context,
                                kvstg_pool* pool) {
  if (!destination || !source || !context) return RP_STG_BADARG;
  RPStorage* from = nullptr;
  const bool sourceOpen = kvp::SUCCEEDED(rpStgOpenFile(source, nullptr, RP_STG_FILE_READ, nullptr, 0, &from));
  RPStorage* to = nullptr;
  // Has to be asked before the destination is opened or created, since afterwards the file exists
  // either way. The answer also decides what happens on failure below.
  const bool existed = kvp::file::file_attributes(destination) != kvp::INVALID_FILE_ATTRIBUTES;
  // Without a source an existing destination is left untouched, while a new one is still created
  // and given an empty data set.
  if (!sourceOpen && existed) return RP_STG_FAILED;
  HRESULT opened = existed ? rpStgOpenFile(destination, nullptr, RP_STG_WRITE, nullptr, 0, &to)
                           : rpStgCreateFile(destination, RP_STG_CREATE, 0, &to);
  if (kvp::FAILED(opened)) {
    release(from);
    return RP_STG_FAILED;
  }
  std::int16_t result = RP_STG_FAILED;
  if (sourceOpen) result = rpSaveDataCopyStg(to, from, context, pool);
  // A new destination still gets a valid, empty data set.
  if (result != RP_STG_OK && !existed) rpSaveEmptyDataSet(to, true);
  // The commit runs after a failed copy too, so that the empty data set reaches the file. A failed
  // commit changes the result only if all went well before, which keeps the first error.
  if (kvp::FAILED(to->Commit(kvp::STGC_DEFAULT)) && result == RP_STG_OK) result = RP_STG_FAILED;
  release(to);
  release(from);
  return result;
}
