/*
 * Writes a session's trace file: a header, then one binary record per activity, then the tables of
 * groups and libraries. ob_open_trace() creates the TraceState that hangs on the session and
 * writes a first header; the begin, enable and disable calls steer which events count, and
 * kv_trace_record() appends each record. Closing writes the tables at the end and goes back to
 * complete the header with their offsets and counts. The event mask can be changed only while no
 * span is active, and one session has at most one open trace.
 */
#include "vm/trace/trwriter.h"

#include <time.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "vm/objmgr/obinternal.h"
#include "vm/objmgr/obloader.h"
#include "vm/trace/trfile.h"
#include "vm/trace/trhook.h"
#include "vm/trace/trids.h"

namespace kvvm::trace {

namespace {

constexpr std::uint32_t kBit = 1;
constexpr std::uint32_t bit(std::uint32_t kind) { return kBit << kind; }
constexpr std::uint64_t kClockFrequency = 1000000000;  // the counter counts nanoseconds
constexpr std::size_t kStreamBuffer = 32768;

TraceState* state(ob_this* s) { return static_cast<TraceState*>(s->profilingTrace); }
std::FILE* stream(TraceState* t) { return static_cast<std::FILE*>(t->stream); }

std::uint64_t cpu_time(clockid_t clock) {
  timespec ts{};
  if (clock_gettime(clock, &ts) != 0) return 0;
  // The unit is 100 nanoseconds, which is why the header states 10000000 ticks per second for the
  // process and thread timers. Two seconds and 500 nanoseconds read as 20000005.
  return static_cast<std::uint64_t>(ts.tv_sec) * 10000000u + static_cast<std::uint64_t>(ts.tv_nsec) / 100u;
}

std::uint64_t reading(std::uint32_t kind) {
  switch (kind) {
    case kTimerClock: {
      // The monotonic clock in nanoseconds, read directly: every record takes two readings.
      timespec ts{};
      if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return 0;
      return static_cast<std::uint64_t>(ts.tv_sec) * kClockFrequency + static_cast<std::uint64_t>(ts.tv_nsec);
    }
    case kTimerProcess: return cpu_time(CLOCK_PROCESS_CPUTIME_ID);
    case kTimerThread: return cpu_time(CLOCK_THREAD_CPUTIME_ID);
    default: return 0;
  }
}

std::uint64_t timer_value(const TraceState* t) { return reading(t->timerKind) - t->timeSkew; }

// The application entry's name without its extension.
std::u16string application_name(ob_this* s) {
  std::u16string name(s->applName ? s->applName : u"");
  // The cut to 64 characters comes before the search for the dot. An extension that lies beyond
  // them is gone already, and the shortened name then loses text only if it still holds a dot.
  // orders.main.exe becomes orders.main.
  if (name.size() > 64) name.resize(64);
  const std::size_t dot = name.rfind(u'.');
  if (dot != std::u16string::npos) name.resize(dot);
  return name;
}

void write_tables(ob_this* s, std::FILE* f, Header* h) {
  h->groupTableOffset = static_cast<std::uint32_t>(std::ftell(f));
  const auto* table = static_cast<const OB_GROUP_ENTRY*>(s->groupTable);
  std::uint32_t groups = 0;
  // Ids are written as 16-bit values, hence the upper bound. Empty slots are skipped, so a reader
  // needs both totals: a table of 5 slots with names at 1 and 3 gives groupCount 2 and groupSlots
  // 5.
  for (std::uint32_t id = 0; table && id < s->groupTableSize && id < 0xFFFF && !std::ferror(f); ++id) {
    const OB_GROUP_ENTRY& e = table[id];
    if (!e.name) continue;
    write_u16(f, static_cast<std::uint16_t>(id));
    write_u32(f, e.timeStamp);
    write_text(f, e.name);
    ++groups;
  }
  h->groupCount = groups;
  h->groupSlots = s->groupTableSize;
  h->libraryTableOffset = static_cast<std::uint32_t>(std::ftell(f));
  std::uint32_t libraries = 0;
  for (void* e : kvvm::ob::list_elements(static_cast<const shlist*>(s->libraryList))) {
    const auto* r = static_cast<const OB_LIBREC*>(e);
    if (r->kind == OB_LIB_PSEUDO || !r->name) continue;
    write_text(f, r->name);
    ++libraries;
  }
  h->libraryCount = libraries;
}

std::int32_t end_span(ob_this* s) {
  const std::uint32_t none = 0;
  kv_trace_record(s, kActBegin, kExit, &none, 0, 0, nullptr);
  s->tracingActive = 0;
  return kSuccess;
}

std::int32_t close_trace(ob_this* s) {
  TraceState* t = state(s);
  if (!t) return kFileNotOpenError;
  if (s->tracingActive) end_span(s);
  t = state(s);
  if (!t) return kFileCloseError;  // the closing record failed and closed the trace
  t->eventMask = 0;
  std::FILE* f = stream(t);
  bool unfinished = false;
  if (!std::ferror(f)) {
    Header h;
    write_tables(s, f, &h);
    Header done;
    // The header is read back since it holds the magic, version, application name and timer that
    // ob_open_trace() wrote and this function does not know. The file's w+b mode allows the read,
    // and C requires a seek between writing and reading a stream.
    if (std::fseek(f, 0, SEEK_SET) == 0 && read_header(f, &done)) {
      done.groupTableOffset = h.groupTableOffset;
      done.libraryTableOffset = h.libraryTableOffset;
      done.libraryCount = h.libraryCount;
      done.groupCount = h.groupCount;
      done.groupSlots = h.groupSlots;
      done.timeSkew = t->timeSkew;
      done.activityCount = t->activityCount;
      // A failed write shows in the stream's error indicator.
      if (std::fseek(f, 0, SEEK_SET) == 0) write_header(f, done);
      std::fseek(f, 0, SEEK_END);
    } else {
      unfinished = true;  // the header could not be read back
    }
  }
  // Taken before fclose(), because the stream cannot be asked afterwards. fclose() can fail on its
  // own while flushing the buffer, so both results count.
  const bool failed = std::ferror(f) != 0;
  const bool closeFailed = std::fclose(f) != 0;
  delete t->objectIds;
  delete t;
  s->profilingTrace = nullptr;
  s->tracingActive = 0;
  return failed || closeFailed || unfinished ? kFileCloseError : kSuccess;
}

}  // namespace

}  // namespace kvvm::trace

using namespace kvvm::trace;

extern "C" void kv_trace_session_end(ob_this* s) {
  if (s && s->profilingTrace) close_trace(s);
}

extern "C" std::int32_t kv_trace_record(ob_this* s, std::int32_t kind, std::int32_t category,
                                        const std::uint32_t* words, std::uint32_t count, std::int32_t value,
                                        const char16_t* text) {
  TraceState* t = s ? state(s) : nullptr;
  if (!t) return kFileNotOpenError;
  std::FILE* f = stream(t);
  const std::uint64_t t1 = timer_value(t);
  ++t->activityCount;
  // The fixed part of the record goes to the stream in one piece.
  std::uint8_t fixed[2 + 8 + 4 * 3];
  // The buffer has room for kind, category, an 8-byte timer and three payload words, 22 bytes. An
  // entry of kPayloadWords above 3 would need a larger one.
  std::size_t n = 0;
  // Lowest byte first, whatever the machine's byte order: 0x0102 in two bytes is stored as 02 01.
  auto put = [&fixed, &n](std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) fixed[n++] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  put(static_cast<std::uint8_t>(kind), 1);
  put(static_cast<std::uint8_t>(category), 1);
  if (t->timerKind != kTimerNone) put(t1, 8);
  const bool texts = kind == kActUser || kind == kActError || kind == kActBegin;
  if (!texts && kind >= 0 && kind <= 10) {
    // Words the caller did not supply are written as 0, which keeps the record length fixed for
    // its kind.
    for (std::uint32_t i = 0; i < kPayloadWords[kind]; ++i) put(words && i < count ? words[i] : 0, 4);
  }
  // The trace is written from its session's thread only: the stream's lock is not taken.
  fwrite_unlocked(fixed, 1, n, f);
  if (kind == kActUser || kind == kActError) {
    write_u32(f, static_cast<std::uint32_t>(value));
    write_text(f, text ? std::u16string_view(text) : std::u16string_view());
  } else if (kind == kActBegin && category == kEntry) {
    write_text(f, text ? std::u16string_view(text) : std::u16string_view());
  }
  if (ferror_unlocked(f)) {
    close_trace(s);
    return kFileWriteError;
  }
  const std::uint64_t t2 = timer_value(t);
  // The time spent writing is taken out of later timers. With a skew of 0, a record started at
  // 1000 and finished at 1300 adds 300, so an event at 1500 is stamped 1200.
  t->timeSkew += t2 - t1;
  return kSuccess;
}

extern "C" std::uint32_t kv_trace_object_id(ob_this* s, const void* instance, std::int32_t use) {
  TraceState* t = s ? state(s) : nullptr;
  if (!t || !instance) return 0;
  // The id table is made at the first request, so a trace without object events does not carry
  // one. close_trace() deletes it.
  if (!t->objectIds) t->objectIds = new ObjectIds;
  ObjectIds& ids = *t->objectIds;
  return use == kIdCreated ? ids.created(instance) : use == kIdDestroyed ? ids.destroyed(instance) : ids.of(instance);
}

extern "C" {

std::int32_t ob_open_trace(ob_this* s, const char16_t* fileName, std::uint32_t timerKind) {
  if (!s) return kFileOpenError;
  if (s->profilingTrace) return kFileAlreadyOpenError;
  std::FILE* f = fileName ? open_file(fileName, "w+b") : nullptr;
  if (!f) return kFileOpenError;
  auto* t = new TraceState;
  std::setvbuf(f, nullptr, _IOFBF, kStreamBuffer);
  t->stream = f;
  t->timerKind = timerKind;
  s->profilingTrace = t;
  Header h;
  set_field(&h.magic, kMagic);
  set_field(&h.version, kVersion);
  set_field(&h.application, application_name(s));
  h.timerKind = timerKind;
  h.ticksPerSecond = timerKind == kTimerClock ? kClockFrequency
                     : timerKind == kTimerProcess || timerKind == kTimerThread ? 10000000u
                                                                              : 0;
  t->timeSkew = 0;
  if (std::fseek(f, 0, SEEK_SET) != 0 || !write_header(f, h)) return kFileOpenError;
  s->tracingActive = 0;
  t->eventMask = bit(kActUser);
  t->activityCount = 0;
  return kSuccess;
}

std::int32_t ob_close_trace(ob_this* s) { return s ? close_trace(s) : kFileNotOpenError; }

std::int32_t ob_begin_trace(ob_this* s, const char16_t* label) {
  if (!s || !state(s)) return kFileNotOpenError;
  if (s->tracingActive) return kTraceStartedError;
  s->tracingActive = 1;
  kv_trace_record(s, kActBegin, kEntry, nullptr, 0, 0, label ? label : u"");
  return kSuccess;
}

std::int32_t ob_end_trace(ob_this* s) {
  if (!s || !state(s)) return kFileNotOpenError;
  if (!s->tracingActive) return kTraceNotStartedError;
  return end_span(s);
}

std::int32_t ob_enable_event_trace(ob_this* s, std::int32_t kind) {
  if (!s || !state(s)) return kFileNotOpenError;
  if (s->tracingActive) return kTraceStartedError;
  if (kind < 0 || kind > 31) return kTraceGeneralError;  // the mask has no bit for it
  state(s)->eventMask |= bit(static_cast<std::uint32_t>(kind));
  // Line records belong to a routine, so enabling lines enables routines as well.
  // ob_disable_event_trace() keeps the same rule from the other side by dropping lines with
  // routines.
  if (kind == kActLine) state(s)->eventMask |= bit(kActRoutine);
  return kSuccess;
}

std::int32_t ob_disable_event_trace(ob_this* s, std::int32_t kind) {
  if (!s || !state(s)) return kFileNotOpenError;
  if (s->tracingActive) return kTraceStartedError;
  if (kind < 0 || kind > 31) return kTraceGeneralError;
  state(s)->eventMask &= ~bit(static_cast<std::uint32_t>(kind));
  if (kind == kActRoutine) state(s)->eventMask &= ~bit(kActLine);
  return kSuccess;
}

// The variable arguments must fit the kind: a 32-bit value and a text for user and error records,
// a label for a begin entry, nothing for a begin exit, and otherwise as many 32-bit words as
// kPayloadWords lists.
std::int32_t _ob_trace_event(ob_this* s, std::int32_t kind, std::int32_t category, ...) {
  if (!s || !state(s)) return kFileNotOpenError;
  std::va_list ap;
  va_start(ap, category);
  std::int32_t result;
  if (kind == kActUser || kind == kActError) {
    const std::int32_t value = va_arg(ap, std::int32_t);
    const auto* text = va_arg(ap, const char16_t*);
    result = kv_trace_record(s, kind, category, nullptr, 0, value, text);
  } else if (kind == kActBegin) {
    const char16_t* label = category == kEntry ? va_arg(ap, const char16_t*) : nullptr;
    result = kv_trace_record(s, kind, category, nullptr, 0, 0, label);
  } else {
    std::uint32_t words[3] = {0, 0, 0};
    const std::uint32_t n = kind >= 0 && kind <= 10 ? kPayloadWords[kind] : 0;
    for (std::uint32_t i = 0; i < n; ++i) words[i] = va_arg(ap, std::uint32_t);
    result = kv_trace_record(s, kind, category, words, n, 0, nullptr);
  }
  va_end(ap);
  return result;
}

}  // extern "C"
