// The heap log, trace lines, checks, dumps and the failure report.
#include <cinttypes>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "base/heap/heap_internal.h"
#include "platform/kernel/kernel.h"

namespace kvheap {

namespace {

// Writes the heap's log lines, checks blocks for damage, prints usage summaries and ends the
// process with a report when an error is raised. Text goes through log_line, which picks the log
// file or the callback and adds standard error when the thread's mirror setting asks for it. An
// error runs through verror to failure_report, which dumps the block, checks the live debug blocks
// and aborts, while an exception is only logged and returns. The full check and the dump read
// shared heap state, so they take the heap locks first, except once a report has begun.
constexpr char kUnderscores[] =
    "_______________________________________________________________________________";  // 79
constexpr char kRule[] = "________ ________ ________ __________ __________ __________ ___________________\n";
constexpr std::size_t kMessageChars = 400;
// Keeps a dump line at 79 characters: 18 for the address, 40 hex digits, a blank and 20 characters
// of text, well inside the 128-byte buffer of hex_lines.
constexpr std::uint32_t kHexBytesPerLine = 20;

// Copies of lines to standard error: always while an error is reported, and
// for exceptions when the log has no file and no callback.
enum class Mirror { none, always, ifDropped };
// Per thread, so one thread's error report does not send another thread's log lines to standard
// error.
thread_local Mirror t_mirror = Mirror::none;
// Set on the thread that writes the first failure report.
thread_local bool t_reporting = false;
// Set once by failure_report and not cleared, since the process ends there. check_all and
// summary_dump read it to decide whether to lock.
std::atomic<bool> g_reporting{false};

// Sets the thread's mirror for one scope and puts the former value back, so a nested error or
// exception leaves the outer setting in force.
class MirrorScope {
 public:
  explicit MirrorScope(Mirror m) : saved_(t_mirror) { t_mirror = m; }
  ~MirrorScope() { t_mirror = saved_; }

 private:
  Mirror saved_;
};

const char* text_or_empty(const char* s) { return s ? s : ""; }

// Cuts the path after its last slash or backslash, so "/src/ui\widget.c" gives "widget.c". A null
// file gives an empty text, and full-path mode returns the path whole.
const char* file_shown(const char* file) {
  if (!file || mode_on(kModeFullPath)) return text_or_empty(file);
  const char* base = file;
  for (const char* p = file; *p; ++p)
    if (*p == '\\' || *p == '/') base = p + 1;
  return base;
}

// Prints the address, the bytes in hex and the same bytes as text. Zero bytes print nothing. A
// short last line is not padded, so its text column starts further left.
void hex_lines(const void* address, std::uint32_t bytes) {
  const auto* p = static_cast<const unsigned char*>(address);
  for (std::uint32_t off = 0; off < bytes; off += kHexBytesPerLine) {
    const std::uint32_t n = bytes - off < kHexBytesPerLine ? bytes - off : kHexBytesPerLine;
    char line[128];
    int len = std::snprintf(line, sizeof line, "%016" PRIXPTR ":", reinterpret_cast<std::uintptr_t>(p + off));
    while (len < 18) line[len++] = ' ';
    for (std::uint32_t i = 0; i < n; ++i) len += std::snprintf(line + len, sizeof line - len, "%02X", p[off + i]);
    line[len++] = ' ';
    for (std::uint32_t i = 0; i < n; ++i) {
      const unsigned char ch = p[off + i];
      // The low seven bits decide whether a byte is shown: 0x85 gives 5, a control code, and
      // prints as a dot, while 0xE9 gives 0x69 and is written unchanged.
      const unsigned low = ch & 0x7F;
      line[len++] = (low < 32 || low == 127) ? '.' : static_cast<char>(ch);
    }
    line[len] = 0;
    log_line(line);
  }
}

// Inner blocks keep their size in the reserved field, and debug and large blocks in the large
// header. Other blocks show the size of their class, so a request of 100 bytes shows 128. Not for
// freed blocks, whose flags hold the freed mark instead of a class.
std::uint32_t shown_size(const void* user) {
  const std::uint32_t flags = basic_of(user)->flags;
  if (is_inner(flags)) return basic_of(user)->reserved;
  const std::uint32_t c = class_of_flags(flags);
  if ((flags & kFlagDebug) || !g_heap.classes.small(c)) return large_of(user)->currentSize;
  return g_heap.classes.size[c];
}

// Visits only blocks on the live list, which are debug blocks. Takes no locks itself. Outside a
// report the first bad block ends the process; inside one, error returns and the walk goes on.
void check_all_now() {
  for (DebugHeader* d = g_heap.live; d; d = d->next) check_block(user_of(d));
}

void vmessage(const char* banner, const char* format, std::va_list ap) {
  char message[kMessageChars + 1];
  // A longer message is cut at 400 characters and still ends in a null.
  std::vsnprintf(message, sizeof message, format, ap);
  log_line(kUnderscores);
  log_line(banner);
  log_line(message);
}

// Dumps the block if there is one, then checks the others, prints a hint and aborts. It returns
// only when called again from its own check of the other blocks.
void failure_report(const void* user) {
  Heap& h = g_heap;
  if (user) {
    BasicHeader* b = basic_of(user);
    // The mark has replaced the flags, so form and size can no longer be read and only the basic
    // header is dumped.
    if (b->flags == kFreedMark) {
      log_line("\n----------------- Block Header (Freed block)\n");
      hex_lines(b, sizeof(BasicHeader));
    } else {
      const std::uint32_t flags = b->flags;
      const char* title = "\n----------------- Block Header\n";
      std::uint32_t prefix = kCarvedPrefix;
      // The order matters: a debug block also carries the large and child flags, and a large block
      // can carry the child flag. A block with none of the three keeps the carved prefix.
      if (flags & kFlagDebug) {
        title = "\n----------------- Block Header (Debug)\n";
        prefix = kDebugPrefix;
      } else if (flags & kFlagLarge) {
        title = "\n----------------- Block Header (Large)\n";
        prefix = kLargePrefix;
      } else if (flags & kFlagChild) {
        title = "\n----------------- Block Header (Child)\n";
        prefix = kSmallPrefix;
      }
      log_line(title);
      hex_lines(static_cast<const char*>(user) - prefix, prefix);
      log_line("\n----------------- User Buffer\n");
      const std::uint32_t size = shown_size(user);
      const std::uint32_t limit = h.reportBytes.load(std::memory_order_relaxed);
      // With a limit of 1024, a block of 5000 bytes shows 1024 and reports 3976 omitted.
      const std::uint32_t shown = size < limit ? size : limit;
      hex_lines(user, shown);
      if (size > shown) log_format("                  ... [%" PRIu32 " bytes omitted]", size - shown);
      if (flags & kFlagDebug) {
        log_line("\n----------------- Guard Suffix\n");
        // The suffix starts right after the current size, not at the end of the class.
        hex_lines(static_cast<const char*>(user) + size, kGuardSuffix);
      }
      log_line("\n----------------- Data Type and Source File Information\n");
      trace_block(user, nullptr);
    }
  }
  if (t_reporting) return;  // a further block found while the first report checks the others
  // The exchange lets exactly one thread go on to the checks and the abort.
  if (g_reporting.exchange(true)) {
    // Another thread is reporting and will end the process.
    for (;;) kvp::kernel::sleep_ms(1000);
  }
  // Must be set before the checks below. Otherwise a second bad block would bring this same thread
  // back to the exchange, where it would sleep forever.
  t_reporting = true;
  // check_block skips this block, so the walk does not report it a second time.
  h.underReport.store(user, std::memory_order_relaxed);
  log_line(kUnderscores);
  log_line("Now checking all other heap blocks...");
  check_all_now();
  // The freed mark is a whole value, not a set of flags, so it is ruled out before the debug
  // header is used.
  const DebugHeader* d = user && (basic_of(user)->flags & kFlagDebug) && basic_of(user)->flags != kFreedMark
                             ? debug_of(user)
                             : nullptr;
  if (d && d->file && *d->file) {
    log_line("\nPlease check usage of heap blocks allocated at:\n");
    log_format(" file: %.900s", file_shown(d->file));
    log_format(" line: %" PRIu32, d->line);
  } else if (mode_on(kModeDebug)) {
    log_line("\nPlease check usage of heap blocks allocated using KvHeap_alloc.");
  } else {
    log_line("\nPlease set environment variable KV_HEAP_DEBUG=true and re-test.");
  }
  std::abort();
}

// Mirrors the whole report, block dumps included, to standard error, because the process is about
// to end. The argument list is used up here; the caller only ends it.
void verror(const void* block, const char* format, std::va_list ap) {
  MirrorScope mirror(Mirror::always);
  vmessage("KV Heap Manager Error:", format, ap);
  failure_report(block);
}

void vexception(const char* format, std::va_list ap) {
  // An exception logged during an error report must not weaken the stronger setting already in
  // force.
  MirrorScope mirror(t_mirror == Mirror::always ? Mirror::always : Mirror::ifDropped);
  vmessage("KV Heap Manager Exception:", format, ap);
}

// Mode 2 prints the summary alone, mode 1 lists the live debug blocks with their contents, and any
// other mode lists them without contents. The caller holds the heap locks unless a report is
// running.
void summary(int mode) {
  Heap& h = g_heap;
  const ClassTable& t = h.classes;
  log_line(kUnderscores);
  if (mode != 2) {
    log_line("KV Heap Manager - Memory Dump:");
    const std::uint32_t limit = h.reportBytes.load(std::memory_order_relaxed);
    for (DebugHeader* d = h.live; d; d = d->next) {
      const char* user = user_of(d);
      trace_block(user, nullptr);
      if (mode == 1) {
        const std::uint32_t size = shown_size(user);
        hex_lines(user, size < limit ? size : limit);
      }
    }
  }
  log_line("KV Heap Summary:");
  log_line("#blocks  #blocks  #blocks  #bytes     #bytes     #bytes     size index | range");
  log_line("free     in use   total    free       in use     total");
  log_line(kRule);

  std::uint64_t sumFree = 0, sumUsed = 0, sumFreeBytes = 0, sumUsedBytes = 0;
  std::uint64_t smallFreeBytes = 0, smallUsedBytes = 0;
  // Prints one line and adds it to the sums, so whatever goes through here is part of the closing
  // total.
  auto row = [&](std::uint64_t f, std::uint64_t u, std::uint64_t fb, std::uint64_t ub, const char* tail) {
    log_format("%-8" PRIu64 " %-8" PRIu64 " %-8" PRIu64 " %-10" PRIu64 " %-10" PRIu64 " %-10" PRIu64 " %s", f, u,
               f + u, fb, ub, fb + ub, tail);
    sumFree += f;
    sumUsed += u;
    sumFreeBytes += fb;
    sumUsedBytes += ub;
  };
  for (std::uint32_t c = 0; c < t.count; ++c) {
    const ClassCounts n = class_counts(c);
    // Widened to 64 bits before adding, so the sum of the counters cannot wrap.
    const std::uint64_t free = std::uint64_t{n.normalFree} + n.debugFree + n.freeBuddies;
    const std::uint64_t used = std::uint64_t{n.normalInUse} + n.debugInUse;
    if (!free && !used) continue;
    std::uint64_t fb, ub;
    if (t.small(c)) {
      // Normal, debug and line blocks of one class take different room in a chunk, so each kind is
      // multiplied by its own step.
      const std::uint64_t normal = small_step(t, c, false), debug = small_step(t, c, true), line = line_step(t, c);
      // normalFree already contains the line blocks. With 5 free of which 2 are line blocks, this
      // counts 3 normal steps and 2 line steps.
      fb = (n.normalFree - n.lineFree) * normal + n.lineFree * line + n.debugFree * debug;
      ub = (n.normalInUse - n.lineInUse) * normal + n.lineInUse * line + n.debugInUse * debug;
      smallFreeBytes += fb;
      smallUsedBytes += ub;
    } else {
      // Large classes count the full class size, not what was requested or committed: a request of
      // 33000 bytes counts as 53248 with 4096-byte pages.
      fb = free * t.size[c];
      ub = used * t.size[c];
    }
    char tail[64];
    std::snprintf(tail, sizeof tail, "%02" PRIu32 " | %" PRIu32 "..%" PRIu32, c, t.range_min(c), t.range_max(c));
    row(free, used, fb, ub, tail);
  }
  // Chunk room not yet cut and buddy waste belong to no class, so they get rows of their own to
  // bring the total up to the reserved size.
  if (h.chunkCount || h.unusedChunkBytes) row(h.chunkCount, 0, h.unusedChunkBytes, 0, "unused small blocks");
  if (h.wasteCount || h.wasteBytes) row(h.wasteCount, 0, h.wasteBytes, 0, "buddy system waste");
  log_line(kRule);
  log_format("%-8" PRIu64 " %-8" PRIu64 " %-8" PRIu64 " %-10" PRIu64 " %-10" PRIu64 " %-10" PRIu64 " VM size: %" PRIu64,
             sumFree, sumUsed, sumFree + sumUsed, sumFreeBytes, sumUsedBytes, sumFreeBytes + sumUsedBytes,
             h.reservedBytes);
  log_line(kUnderscores);
  log_format("committed bytes: %" PRIu64 " (total)", h.committedBytes);
  log_format("in small blocks: %" PRIu64 " (unused), %" PRIu64 " (free), %" PRIu64 " (in use)", h.unusedChunkBytes,
             smallFreeBytes, smallUsedBytes);
  // Cross-check of two separate records: bytes worked out from the block counts against the
  // running total of carved bytes.
  if (smallFreeBytes + smallUsedBytes != h.carvedBytes)
    log_format("*** discrepancy: free + in use = %" PRIu64 ", should be %" PRIu64, smallFreeBytes + smallUsedBytes,
               h.carvedBytes);
  // Large blocks have no counter here; they are what remains of the committed bytes. If 12288
  // bytes are committed and all of them are carved or unused chunk room, this prints 0.
  log_format("in large blocks: %" PRIu64 " (in use)",
             h.committedBytes - h.permanentBytes - h.carvedBytes - h.unusedChunkBytes - h.keptBytes);
  log_format("permanent bytes: %" PRIu64, h.permanentBytes);
}

}  // namespace

// The file comes before the callback, which gets the line without a newline and only when no file
// is set. The callback runs while logLock is held, the lock that KvHeap_log and further log lines
// also take.
void log_line(const char* line) {
  Heap& h = g_heap;
  Guard g(h.logLock);
  bool written = false;
  if (h.logFile) {
    std::fputs(line, h.logFile);
    std::fputc('\n', h.logFile);
    // Flushed line by line, because abort need not write out buffered text and the last lines of a
    // report would be lost.
    std::fflush(h.logFile);
    written = true;
  } else if (h.logCallback) {
    h.logCallback(line);
    written = true;
  }
  // Skipped when the log file is standard error itself, which would otherwise show each line
  // twice.
  if (h.logFile != stderr && (t_mirror == Mirror::always || (t_mirror == Mirror::ifDropped && !written))) {
    std::fputs(line, stderr);
    std::fputc('\n', stderr);
  }
}

// Cuts a line at 2047 characters. Callers bound file names in their formats so the text after them
// still fits.
void log_format(const char* format, ...) {
  char line[2048];
  std::va_list ap;
  va_start(ap, format);
  std::vsnprintf(line, sizeof line, format, ap);
  va_end(ap);
  log_line(line);
}

void trace_block(const void* user, const char* text) {
  const BasicHeader* b = basic_of(user);
  const char* op = text ? text : (b->owner ? "  child" : "parent");
  if (b->flags != kFreedMark && (b->flags & kFlagDebug)) {
    const DebugHeader* d = debug_of(user);
    if (text && std::strcmp(text, "alloc") == 0 && d->allocName) op = d->allocName;
    if (text && std::strcmp(text, "free") == 0 && d->freeName) op = d->freeName;
    log_format("%p  %s %s (size %" PRIu32 ", file %.800s, line %d)", user, op, text_or_empty(d->type),
               large_of(user)->currentSize, file_shown(d->file), static_cast<int>(d->line));
  } else {
    log_format("%p  %s (size %" PRIu32 ")", user, op, b->flags == kFreedMark ? 0u : shown_size(user));
  }
}

void exception(const char* format, ...) {
  std::va_list ap;
  va_start(ap, format);
  vexception(format, ap);
  va_end(ap);
}

// Ends the process, except when the thread is already reporting; then it returns, so callers must
// be able to carry on after it.
void error(const void* block, const char* format, ...) {
  std::va_list ap;
  va_start(ap, format);
  verror(block, format, ap);
  va_end(ap);
}

// Tests run from the basic flags outwards, so a header is read only after the flags say it is
// there. Null and the block already under report pass without a check. Guards are compared only
// for debug blocks in guard mode.
void check_block(const void* user) {
  Heap& h = g_heap;
  if (!user || user == h.underReport.load(std::memory_order_relaxed)) return;
  const BasicHeader* b = basic_of(user);
  const std::uint32_t flags = b->flags;
  if (flags == kFreedMark) return error(user, "check: block was previously freed");
  if (flags & kFlagDebug) {
    if (!(flags & kFlagChild)) return error(user, "check: debug block is missing child header (bad block prefix)");
    if (!(flags & kFlagLarge)) return error(user, "check: debug block is missing large header (bad block prefix)");
  }
  if (flags & kFlagLarge) {
    const LargeHeader* lh = large_of(user);
    if (lh->currentSize > lh->maximumSize)
      return error(user, "check: current size exceeds maximum size (bad large header)");
    if ((flags & kFlagDebug) && mode_on(kModeGuard)) {
      const char* suffix = static_cast<const char*>(user) + lh->currentSize;
      std::uint32_t words[2];
      // Copied because the suffix follows the exact size and may be unaligned: a block of 10 bytes
      // has it at offset 10.
      std::memcpy(words, suffix, sizeof words);
      // The suffix holds the guard value twice. If the two differ, the suffix was overwritten; if
      // they agree but the prefix does not match, the prefix is blamed.
      if (words[0] != words[1])
        return error(user, "check: invalid guard suffix (address: %p)", static_cast<const void*>(suffix + 4));
      const DebugHeader* d = debug_of(user);
      if (words[0] != d->guardPrefix)
        return error(user, "check: invalid guard prefix (address: %p)", static_cast<const void*>(&d->guardPrefix));
    }
  }
}

// The fixed order keeps two callers from each waiting for the other. logLock and cacheLock are
// left out because log_line and class_counts take them while these are held.
void lock_all() {
  Heap& h = g_heap;
  h.debugLock.lock();
  for (SpinLock& l : h.familyLocks) l.lock();
  for (SlotRow& row : h.slots)
    for (SlotCell& cell : row.cell) cell.lock.lock();
  h.chunkLock.lock();
  h.buddyLock.lock();
  h.statsLock.lock();
}

void unlock_all() {
  Heap& h = g_heap;
  h.debugLock.unlock();
  for (SpinLock& l : h.familyLocks) l.unlock();
  for (SlotRow& row : h.slots)
    for (SlotCell& cell : row.cell) cell.lock.unlock();
  h.chunkLock.unlock();
  h.buddyLock.unlock();
  h.statsLock.unlock();
}

// Runs the walk on every checkInterval-th call: with 3, two calls return at once and the third
// checks and restarts the count. An interval of 0 or 1 checks every time.
void check_all() {
  Heap& h = g_heap;
  const std::uint32_t n = h.checkCounter.fetch_add(1, std::memory_order_relaxed) + 1;
  if (n < h.checkInterval.load(std::memory_order_relaxed)) return;
  h.checkCounter.store(0, std::memory_order_relaxed);
  // An error found by the walk below is raised with all these locks held, so taking them again
  // during the report could hang.
  const bool locking = !g_reporting.load(std::memory_order_relaxed);
  if (locking) lock_all();
  check_all_now();
  if (locking) unlock_all();
}

void summary_dump(int mode) {
  const bool locking = !g_reporting.load(std::memory_order_relaxed);
  if (locking) lock_all();
  summary(mode);
  if (locking) unlock_all();
}

// The caller must hold none of the heap locks, as the dump takes them all. The hook runs after
// they are released.
void flush_low_memory_warning() {
  Heap& h = g_heap;
  // Clearing the flag in the same step as reading it means one warning gives one dump, even if
  // several threads arrive together.
  if (!h.lowMemoryDumpPending.exchange(false)) return;
  summary_dump(2);
  if (h.dumpHook) h.dumpHook(2);
}

// Callers hold the locks (the dump) or need no exact figure (tests).
ClassCounts class_counts(std::uint32_t c) {
  Heap& h = g_heap;
  ClassCounts n{};
  const bool lines = h.classes.small(c);
  for (const SlotRow& row : h.slots) {
    const SlotCell& cell = row.cell[c];
    n.normalFree += cell.normalFree;
    n.normalInUse += cell.normalInUse;
    n.debugFree += cell.debugFree;
    n.debugInUse += cell.debugInUse;
    // Line blocks are counted in a separate cell and exist only for small classes.
    if (lines) {
      n.lineFree += row.cell[line_cell(c)].normalFree;
      n.lineInUse += row.cell[line_cell(c)].normalInUse;
    }
  }
  n.freeBuddies = h.freeBuddyCount[c] + h.keptCount[c];  // kept blocks are free blocks of their class
  Guard g(h.cacheLock);
  for (const ThreadCache* tc = h.caches; tc; tc = tc->next) {
    const std::uint32_t cached = tc->count[c].load(std::memory_order_relaxed);
    // The cells still count blocks held in a thread's cache as in use, so they are moved over: 300
    // in use with 64 cached becomes 236 in use and 64 more free.
    n.normalFree += cached;
    n.normalInUse -= cached;
    if (lines) {
      const std::uint32_t cachedLines = tc->count[line_cell(c)].load(std::memory_order_relaxed);
      n.lineFree += cachedLines;
      n.lineInUse -= cachedLines;
    }
  }
  // Done last, so the normal counts include the line blocks while the line counts remain as the
  // part to subtract when working out bytes.
  n.normalFree += n.lineFree;
  n.normalInUse += n.lineInUse;
  return n;
}

// Takes the heap locks so that the counters and the block counts belong to one moment. The caller
// must not hold them already.
Totals totals() {
  Heap& h = g_heap;
  const ClassTable& t = h.classes;
  lock_all();
  Totals r{h.carvedBytes, h.unusedChunkBytes, 0, 0, h.committedBytes, h.reservedBytes};
  for (std::uint32_t c = 0; c < t.firstLarge; ++c) {
    const ClassCounts n = class_counts(c);
    // Widened before multiplying, since a count times a step can exceed 32 bits.
    r.smallFreeBytes += std::uint64_t{n.normalFree - n.lineFree} * small_step(t, c, false) +
                        std::uint64_t{n.lineFree} * line_step(t, c) + std::uint64_t{n.debugFree} * small_step(t, c, true);
    r.smallInUseBytes += std::uint64_t{n.normalInUse - n.lineInUse} * small_step(t, c, false) +
                         std::uint64_t{n.lineInUse} * line_step(t, c) +
                         std::uint64_t{n.debugInUse} * small_step(t, c, true);
  }
  unlock_all();
  return r;
}

}  // namespace kvheap

using namespace kvheap;

extern "C" {

void KvHeap_check(void* block) {
  ensure_init();
  check_block(block);
}

void KvHeap_checkAll(void) {
  ensure_init();
  check_all();
}

void KvHeap_dump(int mode) {
  ensure_init();
  summary_dump(mode);
}

// A null file leaves the current one in place, whereas the callback is always replaced and null
// removes it. While a file is set, the callback receives nothing.
void KvHeap_log(std::FILE* file, KvHeapLogCallback callback) {
  ensure_init();
  Guard g(g_heap.logLock);
  if (file) g_heap.logFile = file;
  g_heap.logCallback = callback;
}

// Has no block to dump, but still checks the live debug blocks and aborts.
void KvHeap_error(const char* format, ...) {
  ensure_init();
  std::va_list ap;
  va_start(ap, format);
  verror(nullptr, format, ap);
  va_end(ap);
}

void KvHeap_exception(const char* format, ...) {
  ensure_init();
  std::va_list ap;
  va_start(ap, format);
  vexception(format, ap);
  va_end(ap);
}

}  // extern "C"
