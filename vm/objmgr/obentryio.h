#pragma once
// The library entry I/O layer: one open library and one open entry per
// session context. An entry opened for reading is read whole into the
// context's entry buffer and consumed through the read cursor; records are
// written one call each. With trace class 29 on, the record readers count
// their bytes per source and the group reader prints the table.
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

#include "base/seams/seams.h"
#include "base/libfile/lmi.h"
#include "base/memory/arena.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obinternal.h"

// Results of the layer.
enum : std::uint32_t {
  OB_IO_OK = 0,
  OB_IO_FAILED = 1,     // not opened, or not read in full
  OB_IO_WRITE = 3,      // fewer bytes written than asked
  OB_IO_NO_ENTRY = 6,   // the entry does not exist
};

// Sources of the I/O statistics.
enum : std::int32_t {
  OB_IOSRC_GROUP = 0,
  OB_IOSRC_GLBSYM = 1,
  OB_IOSRC_CONPOOL = 2,
  OB_IOSRC_SYMTAB = 3,
  OB_IOSRC_TYPEDEF = 5,
  OB_IOSRC_CLASS = 6,
  OB_IOSRC_VTABLE = 7,
  OB_IOSRC_IMAGE = 8,
  OB_IOSRC_ROUTINE = 9,
  OB_IOSRC_PCODE = 10,
  OB_IOSRC_EVENT = 11,
  OB_IOSRC_NONE = 999,
};

extern "C" {

KVVM_API std::uint32_t ob_open_lib_for_read(ob_this* context, const char16_t* library);
KVVM_API std::uint32_t ob_open_lib_for_write(ob_this* context, const char16_t* library);
KVVM_API void ob_close_lib(ob_this* context);
KVVM_API std::uint32_t ob_open_entry_for_read(ob_this* context, const char16_t* entry);
KVVM_API std::uint32_t ob_open_entry_header_for_read(ob_this* context, const char16_t* entry, void* header8);
KVVM_API std::uint32_t ob_open_entry_for_write(ob_this* context, const char16_t* entry, const char16_t* comment);
KVVM_API std::uint32_t ob_write(ob_this* context, const void* data, std::uint32_t length);
KVVM_API void ob_close_entry(ob_this* context);
KVVM_API std::uint32_t ob_lib_entry_delete(ob_this* context, const char16_t* entry);

}  // extern "C"

namespace kvvm::ob {

// ---- The read cursor ------------------------------------------------------------

constexpr std::int32_t kTraceStats = 29;
constexpr std::int32_t kTraceRecords = 21;

// Whether the context counts reads (trace class 29 on).
inline bool stats_on(ob_this* context) {
  TraceScope scope(context, kTraceStats);
  return static_cast<bool>(scope);
}
void stats_count(std::int32_t source, std::uint32_t bytes);

// Whether the reads are counted: decided once for a whole group read,
// otherwise at each read.
inline bool entry_counts(ob_this* context) {
  return context->entryStats < 0 ? stats_on(context) : context->entryStats != 0;
}

// Bytes left behind the cursor.
inline std::uint32_t entry_left(const ob_this* context) {
  if (!context->entryBuffer || context->entryCursor > context->entryLength) return 0;
  return context->entryLength - context->entryCursor;
}
// The next n bytes, the cursor moved past them and counted under the source;
// null (the cursor unmoved) when fewer are left.
inline const std::uint8_t* entry_take(ob_this* context, std::uint32_t n, std::int32_t source) {
  if (n > entry_left(context)) return nullptr;
  const auto* p = static_cast<const std::uint8_t*>(context->entryBuffer) + context->entryCursor;
  context->entryCursor += n;
  if (source != OB_IOSRC_NONE && entry_counts(context)) stats_count(source, n);
  return p;
}
// Copies n bytes, sizeof(Word) <= n <= 2 * sizeof(Word), as two words that
// overlap where n is less.
template <typename Word>
inline void copy_two_words(std::uint8_t* d, const std::uint8_t* s, std::uint32_t n) {
  Word head, tail;
  std::memcpy(&head, s, sizeof head);
  std::memcpy(&tail, s + n - sizeof tail, sizeof tail);
  std::memcpy(d, &head, sizeof head);
  std::memcpy(d + n - sizeof tail, &tail, sizeof tail);
}
// Copies n bytes; the few bytes of most records without a call.
inline void copy_bytes(void* dest, const void* src, std::uint32_t n) {
  auto* d = static_cast<std::uint8_t*>(dest);
  const auto* s = static_cast<const std::uint8_t*>(src);
  if (n > 16) {
    std::memcpy(d, s, n);
  } else if (n >= 8) {
    copy_two_words<std::uint64_t>(d, s, n);
  } else if (n >= 4) {
    copy_two_words<std::uint32_t>(d, s, n);
  } else {
    for (std::uint32_t i = 0; i < n; ++i) d[i] = s[i];
  }
}
// The same into dest.
inline bool entry_copy(ob_this* context, void* dest, std::uint32_t n, std::int32_t source) {
  const std::uint8_t* p = entry_take(context, n, source);
  if (!p) return false;
  copy_bytes(dest, p, n);
  return true;
}
// A block of the pool for a record being read: an inner block of the read's
// bulk when the pool is the one of the group being read, else kvstg_alc's.
inline void* entry_alloc(ob_this* context, std::uint32_t size, kvstg_pool* pool) {
  kvstg_bulk* bulk = context->entryBulk;
  if (bulk && pool && bulk->pool == pool) return kvstg_bulk_alc(bulk, context->storage, size);
  return kvstg_alc(context->storage, size, pool);
}
// A group read for the lifetime of the scope: the bulk of the group's
// blocks, whether its reads are counted and whether a debug log exists.
class GroupReadScope {
 public:
  GroupReadScope(ob_this* context, kvstg_pool* pool, bool counted)
      : context_(context),
        previousBulk_(context->entryBulk),
        previousStats_(context->entryStats),
        previousQuiet_(context->logQuiet) {
    kvstg_bulk_begin(&bulk_, pool);
    context_->entryBulk = &bulk_;
    context_->entryStats = counted ? 1 : 0;
    context_->logQuiet = !debug_log_found();
  }
  ~GroupReadScope() {
    context_->entryBulk = previousBulk_;
    context_->entryStats = previousStats_;
    context_->logQuiet = previousQuiet_;
  }
  GroupReadScope(const GroupReadScope&) = delete;
  GroupReadScope& operator=(const GroupReadScope&) = delete;

 private:
  ob_this* context_;
  kvstg_bulk* previousBulk_;
  std::int32_t previousStats_;
  bool previousQuiet_;
  kvstg_bulk bulk_;
};
// The first bytes of the open entry (never more than it holds) as UTF-16 text.
std::u16string entry_text(const ob_this* context, std::uint32_t bytes);
// A text as UTF-16 little-endian bytes, as source entries hold it.
std::string utf16le(const std::u16string& text);

// Entries are little-endian: on a little-endian host, records whose fields
// lie as they are stored (each reader checks its layout) are copied whole.
inline constexpr bool kHostOrderIsStored = std::endian::native == std::endian::little;

// Little-endian field access to raw bytes.
inline std::uint16_t get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline std::uint32_t get32(const std::uint8_t* p) {
  return get16(p) | (static_cast<std::uint32_t>(get16(p + 2)) << 16);
}
inline void put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void put32(std::uint8_t* p, std::uint32_t v) {
  put16(p, static_cast<std::uint16_t>(v));
  put16(p + 2, static_cast<std::uint16_t>(v >> 16));
}

inline bool entry_u16(ob_this* context, std::uint16_t* out, std::int32_t source) {
  const std::uint8_t* p = entry_take(context, 2, source);
  if (!p) return false;
  *out = get16(p);
  return true;
}
inline bool entry_u32(ob_this* context, std::uint32_t* out, std::int32_t source) {
  const std::uint8_t* p = entry_take(context, 4, source);
  if (!p) return false;
  *out = get32(p);
  return true;
}

// ---- I/O statistics (process-wide, unlocked; trace class 29) ------------------------

// stats_on and stats_count are with the read cursor.
void stats_reset();
void stats_report(ob_this* context);
// A row's count and bytes, for tests.
void stats_row(std::int32_t source, std::uint16_t* count, std::uint32_t* bytes);

// ---- The library manager as the layer calls it (tests replace it) --------------------

// X(entry, type, default, kind); the defaults are obentryio.cpp's.
#define KV_OB_LIBRARY_CALLS(X)                                                                                       \
  X(open_library, LmiLibrary*(kvstg_context* context, const char16_t* path, std::int32_t mode, std::uint32_t batch), \
    LMI_OpenLibrary, KV_SEAM_REAL)                                                                                   \
  X(close_library, std::int32_t(LmiLibrary* library), LMI_CloseLibrary, KV_SEAM_REAL)                                \
  X(entry_information, std::int32_t(LmiLibrary* library, const char16_t* name, LmiEntryInfo* record),                \
    LMI_EntryInformation, KV_SEAM_REAL)                                                                              \
  X(open_entry, std::int32_t(LmiLibrary* library, const char16_t* name, std::int32_t mode, const char16_t* comment), \
    LMI_OpenEntry, KV_SEAM_REAL)                                                                                     \
  X(read_entry, std::int32_t(LmiLibrary* library, void* buffer, std::uint32_t length), LMI_ReadEntry, KV_SEAM_REAL)  \
  X(write_entry, std::int32_t(LmiLibrary* library, const void* data, std::uint32_t length),                          \
    LMI_WriteEntry, KV_SEAM_REAL)                                                                                    \
  X(close_entry, std::int32_t(LmiLibrary* library), LMI_CloseEntry, KV_SEAM_REAL)                                    \
  X(delete_entry, std::int32_t(LmiLibrary* library, const char16_t* name), LMI_DeleteEntry, KV_SEAM_REAL)

struct LibraryCalls {
  KV_OB_LIBRARY_CALLS(KV_SEAM_MEMBER)
};
const LibraryCalls& default_library_calls();
// The table in force.
const LibraryCalls& library_calls();
// Installs a table (null: the defaults) and returns the previous one.
const LibraryCalls* install_library_calls(const LibraryCalls* calls);

}  // namespace kvvm::ob
