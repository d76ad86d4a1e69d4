// The library entry I/O layer and the I/O statistics.
#include "vm/objmgr/obentryio.h"

#include <atomic>
#include <cstring>

#include "vm/objmgr/obinternal.h"

namespace kvvm::ob {

namespace {

// These are the default entries, LMI functions expanded from the macro list; the table also stands
// in when install_library_calls gets null.
const LibraryCalls kLmi = {KV_OB_LIBRARY_CALLS(KV_SEAM_DEFAULT)};

// Never null, since install_library_calls turns null into &kLmi. Only the address is kept, so an
// installed table must stay alive and in place until another one is installed.
std::atomic<const LibraryCalls*> g_calls{&kLmi};
KV_SEAM_REGISTER(g_seamRegistration, "kvvm::ob::LibraryCalls", KV_OB_LIBRARY_CALLS, *g_calls.load(), kLmi);

const LibraryCalls& lmi() { return *g_calls.load(std::memory_order_acquire); }

LmiLibrary* library_of(const ob_this* context) { return static_cast<LmiLibrary*>(context->libraryHandle); }

// ---- Statistics --------------------------------------------------------------

struct StatRow {
  // Both fields wrap: the count goes from 65535 back to 0, the bytes run modulo 2^32.
  std::uint16_t count;
  std::uint32_t bytes;
};

// Rows by source number 0 to 11 (4 unused); made on first use, never freed.
StatRow* g_stats = nullptr;

// Parallel to kReportFormats: one index picks the source number and its line. Source 4 is skipped,
// so index 4 is source 5, the Typedef line. A new source needs an element at the same place in
// both arrays.
constexpr std::int32_t kReportOrder[] = {0, 1, 2, 3, 5, 6, 7, 8, 9, 10, 11};
const char16_t* const kReportFormats[] = {
    u"Group               %6u  %12lu  %2u%%\n",    u"Global Symtab       %6u  %12lu  %2u%%\n",
    u"Conpool\t\t\t\t%6u  %12lu  %2u%%\n",          u"Symbol Table\t\t%6u  %12lu  %2u%%\n",
    u"Typedef             %6u  %12lu  %2u%%\n",    u"Class               %6u  %12lu  %2u%%\n",
    u"VTable              %6u  %12lu  %2u%%\n",    u"Instance image      %6u  %12lu  %2u%%\n",
    u"Routine             %6u  %12lu  %2u%%\n",    u"Pcode               %6u  %12lu  %2u%%\n",
    u"Event Lookup        %6u  %12lu  %2u%%\n",
};

void clear_entry_fields(ob_this* context) {
  context->entryBuffer = nullptr;
  context->entryCursor = 0;
  context->entryLength = 0;
}

// Does no harm without a buffer or when called twice, because the pointer is nulled together with
// the cursor and the length.
void free_entry_buffer(ob_this* context) {
  if (context->entryBuffer) kvstg_fee(context->storage, context->entryBuffer);
  clear_entry_fields(context);
}

// On failure the context keeps its old handle. On success the old handle is overwritten without
// being closed, so a library already open must go through ob_close_lib first.
std::uint32_t open_lib(ob_this* context, const char16_t* library, std::int32_t mode, const char16_t* name) {
  OB_ENTER(context, kTraceRecords, name);
  OB_TRACE(context, kTraceRecords, u"Library: %s\n", library);
  LmiLibrary* handle = library ? lmi().open_library(context->storage, library, mode, 0) : nullptr;
  if (!handle) {
    OB_TRACE(context, 0, u"Failure opening library %s\n", library ? library : u"");
    return OB_IO_FAILED;
  }
  context->libraryHandle = handle;
  return OB_IO_OK;
}

// Opens the entry for reading and fills buffer with its first n bytes; n = 0
// asks for the whole entry, in a new entry buffer.
std::uint32_t open_for_read(ob_this* context, const char16_t* entry, void* header8, const char16_t* name) {
  OB_ENTER(context, kTraceRecords, name);
  OB_TRACE(context, kTraceRecords, u"Entry: %s\n", entry);
  // Done before anything can fail, so every failed open leaves the context with no buffer and a
  // length of 0.
  free_entry_buffer(context);
  LmiLibrary* library = library_of(context);
  LmiEntryInfo info{};
  // The size is needed before the read, so the entry's information comes first. A null library or
  // name never reaches the library manager and ends as an ordinary open failure.
  std::int32_t code = library && entry ? lmi().entry_information(library, entry, &info) : LMI_E_NOHANDLE;
  if (code >= 0) code = lmi().open_entry(library, entry, LMI_MODE_READ, nullptr);
  if (code < 0) {
    // A missing entry is an expected answer: it has its own result and writes no failure line.
    if (code == LMI_E_NOTFOUND) return OB_IO_NO_ENTRY;
    OB_TRACE(context, kTraceRecords, u"Failure opening library entry for read\n");
    return OB_IO_FAILED;
  }
  // A header read takes 8 bytes straight into the caller's memory. The context's entry fields stay
  // cleared, so the read cursor yields nothing after it.
  const std::uint32_t want = header8 ? 8 : info.size;
  void* buffer = header8;
  if (!header8) buffer = want ? kvstg_alc(context->storage, want, nullptr) : nullptr;
  // The library manager refuses a read of length 0: an empty entry fails here.
  const std::int32_t got = buffer && want ? lmi().read_entry(library, buffer, want) : LMI_E_NOLENGTH;
  // The sign is tested first because a negative code would turn into a large length in the cast. A
  // short count fails too: 39 bytes of 40 is no entry.
  if (got < 0 || static_cast<std::uint32_t>(got) != want) {
    OB_TRACE(context, kTraceRecords, u"Failure on pre-read of opened library entry\n");
    // Only a buffer allocated here is freed; header8 belongs to the caller.
    if (!header8 && buffer) kvstg_fee(context->storage, buffer);
    lmi().close_entry(library);
    return OB_IO_FAILED;
  }
  if (!header8) {
    // The context gets the buffer only after a full read, so the cursor never runs over a partly
    // filled entry. The entry stays open until ob_close_entry.
    context->entryBuffer = buffer;
    context->entryLength = want;
    context->entryCursor = 0;
  }
  return OB_IO_OK;
}

}  // namespace

const LibraryCalls& default_library_calls() { return kLmi; }
const LibraryCalls& library_calls() { return lmi(); }
// The returned pointer lets a caller put the earlier table back. The release half of the exchange
// pairs with the acquire load in lmi(), so a thread that sees the new pointer also sees the
// table's contents.
const LibraryCalls* install_library_calls(const LibraryCalls* calls) {
  return g_calls.exchange(calls ? calls : &kLmi, std::memory_order_acq_rel);
}

// ---- The read cursor ------------------------------------------------------------

std::u16string entry_text(const ob_this* context, std::uint32_t bytes) {
  // Text is taken from the start of the entry, wherever the cursor stands. An odd last byte is
  // dropped: 5 bytes give 2 characters. With no buffer the length is 0 and the loop does not run.
  if (bytes > context->entryLength) bytes = context->entryLength;
  std::u16string text(bytes / 2, u'\0');
  const auto* in = static_cast<const std::uint8_t*>(context->entryBuffer);
  for (std::uint32_t i = 0; i < bytes / 2; ++i) text[i] = static_cast<char16_t>(get16(in + 2 * i));
  return text;
}

// Adds no terminator: u"A" becomes the two bytes 41 00 on any host.
std::string utf16le(const std::u16string& text) {
  std::string out(text.size() * 2, '\0');
  for (std::size_t i = 0; i < text.size(); ++i) {
    out[2 * i] = static_cast<char>(text[i] & 0xFF);
    out[2 * i + 1] = static_cast<char>(text[i] >> 8);
  }
  return out;
}

// ---- Statistics --------------------------------------------------------------

void stats_reset() {
  // The array is allocated once and later resets only zero it.
  if (!g_stats) g_stats = new StatRow[12];
  for (int i = 0; i < 12; ++i) g_stats[i] = StatRow{0, 0};
}

void stats_count(std::int32_t source, std::uint32_t bytes) {
  // Keeps the index inside the 12 rows and drops OB_IOSRC_NONE (999) and the unused row 4.
  if (source < 0 || source > 11 || source == 4) return;
  if (!g_stats) stats_reset();
  ++g_stats[source].count;
  g_stats[source].bytes += bytes;
}

void stats_row(std::int32_t source, std::uint16_t* count, std::uint32_t* bytes) {
  // Reads as zeros before the first count or reset, without creating the table.
  const bool valid = g_stats && source >= 0 && source <= 11;
  *count = valid ? g_stats[source].count : 0;
  *bytes = valid ? g_stats[source].bytes : 0;
}

void stats_report(ob_this* context) {
  if (!g_stats) stats_reset();
  // The totals need a pass of their own, since each line's share is worked out from the final byte
  // total.
  std::uint32_t count = 0;
  std::uint32_t bytes = 0;
  for (std::int32_t s : kReportOrder) {
    count += g_stats[s].count;
    bytes += g_stats[s].bytes;
  }
  OB_TRACE(context, kTraceStats, u"IO Source           Count   Size           PCT\n\n");
  for (std::size_t i = 0; i < sizeof kReportOrder / sizeof kReportOrder[0]; ++i) {
    // The product is taken in 64 bits, as 100 times a row of 42,949,673 bytes or more no longer
    // fits in 32. The share is cut, not rounded: 20 and 10 bytes of 30 print 66 and 33.
    const StatRow& row = g_stats[kReportOrder[i]];
    // An empty table has no total: every share is 0.
    const std::uint32_t pct =
        bytes ? static_cast<std::uint32_t>(static_cast<std::uint64_t>(row.bytes) * 100 / bytes) : 0;
    OB_TRACE(context, kTraceStats, kReportFormats[i], static_cast<std::uint32_t>(row.count), row.bytes, pct);
  }
  OB_TRACE(context, kTraceStats, u"\n");
  OB_TRACE(context, kTraceStats, u"Total               %6lu  %12lu\n\n\n", count, bytes);
}

}  // namespace kvvm::ob

using namespace kvvm::ob;

extern "C" {

std::uint32_t ob_open_lib_for_read(ob_this* context, const char16_t* library) {
  return open_lib(context, library, LMI_MODE_READ, u"ob_open_lib_for_read");
}

std::uint32_t ob_open_lib_for_write(ob_this* context, const char16_t* library) {
  return open_lib(context, library, LMI_MODE_WRITE, u"ob_open_lib_for_write");
}

void ob_close_lib(ob_this* context) {
  OB_ENTER(context, kTraceRecords, u"ob_close_lib");
  // A second close does nothing because the handle is nulled. The entry buffer is left alone, so
  // call ob_close_entry first: it needs this handle to close the entry.
  if (LmiLibrary* library = library_of(context)) lmi().close_library(library);
  context->libraryHandle = nullptr;
}

std::uint32_t ob_open_entry_for_read(ob_this* context, const char16_t* entry) {
  return open_for_read(context, entry, nullptr, u"ob_open_entry_for_read");
}

std::uint32_t ob_open_entry_header_for_read(ob_this* context, const char16_t* entry, void* header8) {
  // Null must be refused here, since open_for_read takes a null header8 as a request for the whole
  // entry.
  if (!header8) return OB_IO_FAILED;
  return open_for_read(context, entry, header8, u"ob_open_entry_header_for_read");
}

std::uint32_t ob_open_entry_for_write(ob_this* context, const char16_t* entry, const char16_t* comment) {
  OB_ENTER(context, kTraceRecords, u"ob_open_entry_for_write");
  OB_TRACE(context, kTraceRecords, u"Entry: %s\n", entry);
  LmiLibrary* library = library_of(context);
  const std::int32_t code = library && entry ? lmi().open_entry(library, entry, LMI_MODE_WRITE, comment) : -1;
  if (code < 0) {
    OB_TRACE(context, 0, u"Failure opening library entry for write\n");
    return OB_IO_FAILED;
  }
  return OB_IO_OK;
}

std::uint32_t ob_write(ob_this* context, const void* data, std::uint32_t length) {
  OB_ENTER(context, kTraceRecords, u"ob_write");
  OB_TRACE(context, kTraceRecords, u"Record length = %ld\n", length);
  // An empty record succeeds without a call, even when no library is open.
  if (length == 0) return OB_IO_OK;
  LmiLibrary* library = library_of(context);
  const std::int32_t written = library && data ? lmi().write_entry(library, data, length) : -1;
  if (written < 0 || static_cast<std::uint32_t>(written) != length) {
    OB_TRACE(context, 0, u"Failure writing library entry\n");
    return OB_IO_WRITE;
  }
  return OB_IO_OK;
}

void ob_close_entry(ob_this* context) {
  OB_ENTER(context, kTraceRecords, u"ob_close_entry");
  // Pointers handed out by entry_take point into the entry buffer and end with this call. The
  // buffer is freed even if the library has already been closed.
  if (LmiLibrary* library = library_of(context)) lmi().close_entry(library);
  free_entry_buffer(context);
}

std::uint32_t ob_lib_entry_delete(ob_this* context, const char16_t* entry) {
  OB_ENTER(context, kTraceRecords, u"ob_lib_entry_delete");
  OB_TRACE(context, kTraceRecords, u"Entry: %s\n", entry);
  LmiLibrary* library = library_of(context);
  // The result runs opposite to the OB_IO codes: 1 means deleted, 0 means failed.
  const std::int32_t code = library && entry ? lmi().delete_entry(library, entry) : -1;
  if (code != 0) {
    OB_TRACE(context, kTraceRecords, u"Failure deleting library entry %s\n", entry ? entry : u"");
    return 0;
  }
  return 1;
}

}  // extern "C"
