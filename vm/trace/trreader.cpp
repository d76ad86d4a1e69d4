/*
 * Checks a finished trace file and decodes its records into Activity values. open accepts a file
 * only when its header and both tables fit together, then stands at the first record;
 * read_activity decodes from there, taking its bytes through view, which keeps a block of the
 * record area in memory. position_ is the cursor for records, not the stream's own position, so
 * groups and libraries can seek to their tables between two reads. qualified_class_name, describe
 * and locate_library need no open trace file.
 */
#include "vm/trace/trreader.h"

#include <algorithm>
#include <cinttypes>
#include <climits>
#include <cstdint>
#include <cstdio>

#include "platform/file/file.h"
#include "platform/kernel/kernel.h"

namespace kvvm::trace {

const char* Activity::class_name() const {
  switch (kind) {
    case kActRoutine: return "TraceRoutine";
    case kActLine: return "TraceLine";
    case kActEsql: return "TraceESQL";
    case kActObjectCreate:
    case kActObjectDestroy: return "TraceObject";
    case kActUser: return "TraceUser";
    case kActError: return "TraceError";
    case kActBegin: return "TraceBeginEnd";
    case kActGarbageCollect: return "TraceGarbageCollect";
    default: return "TraceActivityNode";
  }
}

// The pseudo group is answered before any lookup. With group "sales.x", class "w_order" gives
// "sales`w_order", while class "Sales" gives just "Sales".
std::u16string TraceNames::qualified_class_name(std::uint16_t group, std::uint16_t classWord) {
  if (group == kPseudoGroup) return {};
  std::u16string cls = class_name(group, classWord);
  std::u16string grp = group_name(group);
  // The group's name without its extension is compared.
  const std::size_t dot = grp.rfind(u'.');
  // Cuts at the last dot, so "a.b.x" becomes "a.b"; a name without a dot stays whole.
  if (dot != std::u16string::npos) grp.resize(dot);
  if (cls.empty() || grp.empty() || grp == u"_typedef") return cls;
  // Folds A to Z only, so names that differ in the case of other letters count as different.
  auto lower = [](std::u16string t) {
    for (char16_t& c : t) {
      if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    }
    return t;
  };
  if (lower(grp) == lower(cls)) return cls;
  return grp + u"`" + cls;
}

namespace {

// The tables where the header places them: every entry read whole, the group
// table ending where the library table starts and the library table at the
// end of the file.
bool tables_fit(std::FILE* f, const Header& h) {
  // The offsets come from the file, so each step here is checked by reading rather than assumed.
  // The header must already have passed header_valid.
  if (std::fseek(f, static_cast<long>(h.groupTableOffset), SEEK_SET) != 0) return false;
  std::uint16_t id = 0;
  std::uint32_t time = 0;
  std::u16string name;
  for (std::uint32_t i = 0; i < h.groupCount; ++i) {
    if (!read_u16(f, &id) || !read_u32(f, &time) || !read_text(f, &name)) return false;
  }
  if (std::ftell(f) != static_cast<long>(h.libraryTableOffset)) return false;
  for (std::uint32_t i = 0; i < h.libraryCount; ++i) {
    if (!read_text(f, &name)) return false;
  }
  const long end = std::ftell(f);
  // Seeking to the end must not move the position: even one byte after the last library name makes
  // the file invalid.
  return end >= 0 && std::fseek(f, 0, SEEK_END) == 0 && std::ftell(f) == end;
}

// The least that view asks for in one read, unless fewer record bytes remain.
constexpr std::uint64_t kAheadBytes = 1 << 16;

std::uint16_t u16_at(const std::uint8_t* b) { return static_cast<std::uint16_t>(b[0] | (b[1] << 8)); }
// Low byte first: 78 56 34 12 gives 0x12345678. Each byte is widened before its shift, because a
// byte of 0x80 or more shifted by 24 would not fit a signed int.
std::uint32_t u32_at(const std::uint8_t* b) {
  return std::uint32_t{b[0]} | (std::uint32_t{b[1]} << 8) | (std::uint32_t{b[2]} << 16) | (std::uint32_t{b[3]} << 24);
}
std::uint64_t u64_at(const std::uint8_t* b) { return u32_at(b) | (std::uint64_t{u32_at(b + 4)} << 32); }

// A routine or object record names a group of the writing session.
bool group_known(const Activity& a, const Header& h) {
  switch (a.kind) {
    case kActRoutine:
    case kActObjectCreate:
    case kActObjectDestroy: return a.groupId == kPseudoGroup || a.groupId < h.groupSlots;
    default: return true;
  }
}

}  // namespace

TraceFile::~TraceFile() { close(); }

std::int32_t TraceFile::open(const char16_t* fileName) {
  if (!fileName) return kFileOpenError;
  if (stream_) return kFileAlreadyOpenError;
  std::FILE* f = open_file(fileName, "rb");
  if (!f) return kFileOpenError;
  Header h;
  // The order matters: tables_fit uses offsets that header_valid has to accept first, and it
  // leaves the stream at the end of the file, hence the seek back. The members are set only after
  // all of this, so a failed open leaves the object closed.
  if (!read_header(f, &h) || !header_valid(h) || !tables_fit(f, h) || std::fseek(f, kHeaderSize, SEEK_SET) != 0) {
    std::fclose(f);
    return kFileInvalidFormatError;
  }
  stream_ = f;
  header_ = h;
  fileName_ = fileName;
  position_ = kHeaderSize;
  ahead_.clear();
  aheadAt_ = 0;
  return kSuccess;
}

// The header and file name keep their old values, so callers have to ask is_open before they use
// them.
std::int32_t TraceFile::close() {
  if (!stream_) return kFileNotOpenError;
  std::fclose(stream_);
  stream_ = nullptr;
  return kSuccess;
}

std::int32_t TraceFile::reset() {
  if (!stream_) return kFileNotOpenError;
  // Reads the header afresh from the start of the file, then drops the read-ahead block so that
  // the next record comes from the file again.
  if (std::fseek(stream_, 0, SEEK_SET) != 0 || !read_header(stream_, &header_)) return kFileReadError;
  damaged_ = false;
  position_ = kHeaderSize;
  ahead_.clear();
  aheadAt_ = 0;
  return kSuccess;
}

// The pointer holds only until the next call, which may refill or move the block; callers copy
// what they need first.
const std::uint8_t* TraceFile::view(std::uint64_t at, std::uint64_t n) {
  const std::uint64_t end = header_.groupTableOffset;
  // Subtracting avoids an overflow of at + n. With the records ending at 1000, 12 bytes at 990 are
  // refused because only 10 remain.
  if (at > end || n > end - at) return nullptr;
  if (at >= aheadAt_ && at + n <= aheadAt_ + ahead_.size()) return ahead_.data() + (at - aheadAt_);
  // A block from here on, as large as the record needs, never past the records.
  const std::uint64_t bytes = std::min(std::max(n, kAheadBytes), end - at);
  // Seeks before each block, so it does not matter where other methods left the stream.
  if (at > static_cast<std::uint64_t>(LONG_MAX) || std::fseek(stream_, static_cast<long>(at), SEEK_SET) != 0) return nullptr;
  ahead_.resize(static_cast<std::size_t>(bytes));
  const std::size_t got = std::fread(ahead_.data(), 1, ahead_.size(), stream_);
  ahead_.resize(got);
  aheadAt_ = at;
  // A short read still succeeds when it covers the n bytes asked for.
  return got >= n ? ahead_.data() : nullptr;
}

std::optional<Activity> TraceFile::read_activity() {
  if (!stream_) return std::nullopt;
  std::uint64_t at = position_;
  // Assumes damage until a whole record has been read. Only a cursor exactly at the group table is
  // a proper end; one beyond it, as after a cut record, still counts as damaged.
  damaged_ = at != header_.groupTableOffset;
  if (at >= header_.groupTableOffset) return std::nullopt;
  // The record's fields in turn, each from the read-ahead block. A record
  // that fails leaves the next read where its fields have brought it, as a
  // read of the stream did: past the records when one runs past them.
  bool cut = false;
  auto take = [&](std::uint64_t n) {
    const std::uint8_t* b = view(at, n);
    if (b) at += n;
    cut = !b;
    return b;
  };
  auto fail = [&] {
    // UINT64_MAX lies past any table offset, so after a cut record further reads find nothing
    // until reset. After a bad kind or group the cursor stays behind the bytes already taken.
    position_ = cut ? UINT64_MAX : at;
    return std::nullopt;
  };
  auto take_u32 = [&](std::uint32_t* v) {
    const std::uint8_t* b = take(4);
    if (b) *v = u32_at(b);
    return b != nullptr;
  };
  auto take_text = [&](std::u16string* text) {
    std::uint32_t n = 0;
    if (!take_u32(&n)) return false;
    // Widened before doubling: a count of 0x80000000 would wrap to 0 in 32 bits and pass as an
    // empty text.
    const std::uint8_t* b = take(std::uint64_t{n} * 2);
    if (!b) return false;
    text->resize(n);
    for (std::uint32_t i = 0; i < n; ++i) (*text)[i] = static_cast<char16_t>(u16_at(b + 2 * i));
    return true;
  };
  const std::uint8_t* head = take(1);
  if (!head || head[0] < 1 || head[0] > 10) return fail();
  // Copied out before the next take, which may replace the block that head points into.
  const std::uint8_t kind = head[0];
  const std::uint8_t* second = take(1);
  if (!second) return fail();
  const std::uint8_t category = *second;
  Activity a;
  a.kind = kind;
  a.category = category;
  // Without a timer the record has no such 8 bytes and a.timer stays 0, so the payload starts at
  // byte 2 instead of 10.
  if (header_.timerKind != kTimerNone) {
    const std::uint8_t* timer = take(8);
    if (!timer) return fail();
    a.timer = u64_at(timer);
  }
  std::uint32_t w0 = 0, w1 = 0, w2 = 0;
  bool ok = true;
  switch (kind) {
    case kActRoutine:
      ok = take_u32(&w0) && take_u32(&w1) && take_u32(&w2);
      // The low half is the group and the high half the class: 0x00120003 is group 3, class
      // 0x0012. If a take failed, these values are discarded by fail below.
      a.groupId = static_cast<std::uint16_t>(w0);
      a.classWord = static_cast<std::uint16_t>(w0 >> 16);
      a.routine = static_cast<std::uint16_t>(w1);
      a.identity = w2;
      break;
    case kActObjectCreate:
    case kActObjectDestroy:
      ok = take_u32(&w0) && take_u32(&w1);
      a.groupId = static_cast<std::uint16_t>(w0);
      a.classWord = static_cast<std::uint16_t>(w0 >> 16);
      a.identity = w1;
      break;
    case kActUser:
    case kActError:
      ok = take_u32(&w0) && take_text(&a.text);
      a.value = static_cast<std::int32_t>(w0);
      break;
    case kActBegin:
      // Other categories carry no text. hasLabel tells an entry with an empty label from a record
      // without one.
      if (category == kEntry) {
        ok = take_text(&a.text);
        a.hasLabel = true;
      }
      break;
    case kActGarbageCollect: break;
    default:
      // Lines and SQL operations carry one word; a "Pcode" record two, of which the first is kept.
      for (std::uint32_t i = 0; ok && i < kPayloadWords[kind]; ++i) ok = take_u32(i == 0 ? &a.word : &w1);
      break;
  }
  if (!ok || !group_known(a, header_)) return fail();
  position_ = at;
  damaged_ = false;
  return a;
}

std::vector<GroupEntry> TraceFile::groups() {
  std::vector<GroupEntry> out;
  if (!stream_) return out;
  // Returns the entries read before any failure, and puts the stream back where it was.
  const long here = std::ftell(stream_);
  if (std::fseek(stream_, static_cast<long>(header_.groupTableOffset), SEEK_SET) == 0) {
    for (std::uint32_t i = 0; i < header_.groupCount; ++i) {
      GroupEntry g;
      if (!read_u16(stream_, &g.id) || !read_u32(stream_, &g.time) || !read_text(stream_, &g.name)) break;
      out.push_back(std::move(g));
    }
  }
  if (here >= 0) std::fseek(stream_, here, SEEK_SET);
  return out;
}

std::vector<std::u16string> TraceFile::libraries() {
  std::vector<std::u16string> out;
  if (!stream_) return out;
  const long here = std::ftell(stream_);
  if (std::fseek(stream_, static_cast<long>(header_.libraryTableOffset), SEEK_SET) == 0) {
    for (std::uint32_t i = 0; i < header_.libraryCount; ++i) {
      std::u16string name;
      if (!read_text(stream_, &name)) break;
      out.push_back(std::move(name));
    }
  }
  if (here >= 0) std::fseek(stream_, here, SEEK_SET);
  return out;
}

std::u16string TraceFile::describe(const Activity& a) {
  char buffer[160];
  // Zero-padded to 16 hex digits, so a timer of 0x1A2B shows as 0000000000001A2B.
  std::snprintf(buffer, sizeof buffer, "%s %s %016" PRIX64, kind_name(a.kind), category_name(a.category), a.timer);
  std::u16string out = kvp::text::from_utf8(buffer);
  auto number = [&out](const char* format, auto... v) {
    char b[96];
    std::snprintf(b, sizeof b, format, v...);
    out += kvp::text::from_utf8(b);
  };
  switch (a.kind) {
    case kActRoutine:
      number(" %d %04X %d %08X", static_cast<int>(a.groupId), static_cast<unsigned>(a.classWord),
             static_cast<int>(a.routine), a.identity);
      break;
    case kActLine:
    case kActEsql: number(" %d", static_cast<int>(a.word)); break;
    case kActObjectCreate:
    case kActObjectDestroy:
      number(" %d %04X %08X %s", static_cast<int>(a.groupId), static_cast<unsigned>(a.classWord), a.identity,
             a.is_create() ? "Create" : "Destroy");
      break;
    case kActUser:
    case kActError:
      number(" %d ", static_cast<int>(a.value));
      // Appended directly, not through number, whose 96-byte buffer would cut a long message.
      out += a.text;
      break;
    case kActBegin:
      if (a.hasLabel) out += u" " + a.text;
      break;
    default: break;
  }
  return out;
}

std::optional<std::u16string> locate_library(const std::u16string& traceFile, const std::u16string& library) {
  auto exists = [](const std::u16string& name) {
    const std::uint32_t a = kvp::file::file_attributes(name);
    return a != kvp::INVALID_FILE_ATTRIBUTES && !(a & kvp::FILE_ATTRIBUTE_DIRECTORY);
  };
  if (!library.empty() && exists(library)) return library;
  const std::size_t traceSlash = traceFile.rfind(u'\\'), librarySlash = library.rfind(u'\\');
  if (traceSlash == std::u16string::npos || librarySlash == std::u16string::npos) return std::nullopt;
  // The library part keeps its backslash, so none is added: C:\t\run.trc and D:\src\app.lib give
  // C:\t\app.lib.
  std::u16string joined = traceFile.substr(0, traceSlash) + library.substr(librarySlash);
  if (joined.size() > 260) joined.resize(260);
  if (exists(joined)) return joined;
  return std::nullopt;
}

}  // namespace kvvm::trace
