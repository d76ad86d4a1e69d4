#include "vm/trace/trreader.h"

#include <cinttypes>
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

std::u16string TraceNames::qualified_class_name(std::uint16_t group, std::uint16_t classWord) {
  if (group == kPseudoGroup) return {};
  std::u16string cls = class_name(group, classWord);
  std::u16string grp = group_name(group);
  // The group's name without its extension is compared.
  const std::size_t dot = grp.rfind(u'.');
  if (dot != std::u16string::npos) grp.resize(dot);
  if (cls.empty() || grp.empty() || grp == u"_typedef") return cls;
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
  return end >= 0 && std::fseek(f, 0, SEEK_END) == 0 && std::ftell(f) == end;
}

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
  if (!read_header(f, &h) || !header_valid(h) || !tables_fit(f, h) || std::fseek(f, kHeaderSize, SEEK_SET) != 0) {
    std::fclose(f);
    return kFileInvalidFormatError;
  }
  stream_ = f;
  header_ = h;
  fileName_ = fileName;
  return kSuccess;
}

std::int32_t TraceFile::close() {
  if (!stream_) return kFileNotOpenError;
  std::fclose(stream_);
  stream_ = nullptr;
  return kSuccess;
}

std::int32_t TraceFile::reset() {
  if (!stream_) return kFileNotOpenError;
  if (std::fseek(stream_, 0, SEEK_SET) != 0 || !read_header(stream_, &header_)) return kFileReadError;
  damaged_ = false;
  return kSuccess;
}

std::optional<Activity> TraceFile::read_activity() {
  if (!stream_) return std::nullopt;
  const long at = std::ftell(stream_);
  damaged_ = at < 0 || static_cast<std::uint64_t>(at) != header_.groupTableOffset;
  if (at < 0 || static_cast<std::uint64_t>(at) >= header_.groupTableOffset) return std::nullopt;
  std::uint8_t kind = 0, category = 0;
  if (!read_u8(stream_, &kind) || kind < 1 || kind > 10 || !read_u8(stream_, &category)) return std::nullopt;
  Activity a;
  a.kind = kind;
  a.category = category;
  if (header_.timerKind != kTimerNone && !read_u64(stream_, &a.timer)) return std::nullopt;
  std::uint32_t w0 = 0, w1 = 0, w2 = 0;
  bool ok = true;
  switch (kind) {
    case kActRoutine:
      ok = read_u32(stream_, &w0) && read_u32(stream_, &w1) && read_u32(stream_, &w2);
      a.groupId = static_cast<std::uint16_t>(w0);
      a.classWord = static_cast<std::uint16_t>(w0 >> 16);
      a.routine = static_cast<std::uint16_t>(w1);
      a.identity = w2;
      break;
    case kActObjectCreate:
    case kActObjectDestroy:
      ok = read_u32(stream_, &w0) && read_u32(stream_, &w1);
      a.groupId = static_cast<std::uint16_t>(w0);
      a.classWord = static_cast<std::uint16_t>(w0 >> 16);
      a.identity = w1;
      break;
    case kActUser:
    case kActError:
      ok = read_u32(stream_, &w0) && read_text(stream_, &a.text);
      a.value = static_cast<std::int32_t>(w0);
      break;
    case kActBegin:
      if (category == kEntry) {
        ok = read_text(stream_, &a.text);
        a.hasLabel = true;
      }
      break;
    case kActGarbageCollect: break;
    default:
      // Lines and SQL operations carry one word; a "Pcode" record two, of which the first is kept.
      for (std::uint32_t i = 0; ok && i < kPayloadWords[kind]; ++i) ok = read_u32(stream_, i == 0 ? &a.word : &w1);
      break;
  }
  if (!ok) return std::nullopt;
  const long end = std::ftell(stream_);
  if (end < 0 || static_cast<std::uint64_t>(end) > header_.groupTableOffset || !group_known(a, header_))
    return std::nullopt;
  damaged_ = false;
  return a;
}

std::vector<GroupEntry> TraceFile::groups() {
  std::vector<GroupEntry> out;
  if (!stream_) return out;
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
  std::u16string joined = traceFile.substr(0, traceSlash) + library.substr(librarySlash);
  if (joined.size() > 260) joined.resize(260);
  if (exists(joined)) return joined;
  return std::nullopt;
}

}  // namespace kvvm::trace
