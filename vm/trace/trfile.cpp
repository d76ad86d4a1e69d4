/*
 * Turns trace headers, integers and counted texts into bytes and back, and supplies the names,
 * path handling and time conversion that go with them. The wider integers are built from single
 * bytes, and texts and the header are built from those integers, so the layout does not depend on
 * the host's byte order or on struct padding. The functions share no state except the stream
 * position: each read or write continues where the last one ended, so callers must keep the field
 * order. Failures come back as false or a null stream, and a failed call may leave the stream
 * partway through a field.
 */
#include "vm/trace/trfile.h"

#include <algorithm>

#include "platform/file/file.h"
#include "platform/text/text.h"

namespace kvvm::trace {

// A field filled to all 32 units has no zero; find then gives the end, and the whole field is
// taken.
std::u16string field_text(const std::array<char16_t, 32>& field) {
  const auto end = std::find(field.begin(), field.end(), u'\0');
  return std::u16string(field.begin(), end);
}

void set_field(std::array<char16_t, 32>* field, std::u16string_view text) {
  field->fill(u'\0');
  std::copy_n(text.begin(), std::min<std::size_t>(text.size(), field->size()), field->begin());
}

bool write_u8(std::FILE* f, std::uint8_t v) { return std::fwrite(&v, 1, 1, f) == 1; }

// The low byte goes first: 0x1234 is written as 34 12.
bool write_u16(std::FILE* f, std::uint16_t v) {
  const std::uint8_t b[2] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
  return std::fwrite(b, 1, 2, f) == 2;
}

bool write_u32(std::FILE* f, std::uint32_t v) {
  std::uint8_t b[4];
  for (int i = 0; i < 4; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
  return std::fwrite(b, 1, 4, f) == 4;
}

bool write_u64(std::FILE* f, std::uint64_t v) {
  std::uint8_t b[8];
  for (int i = 0; i < 8; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
  return std::fwrite(b, 1, 8, f) == 8;
}

namespace {

// Goes through write_u16 for each unit, since writing the array directly would use the host's byte
// order.
bool write_units(std::FILE* f, const char16_t* units, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (!write_u16(f, static_cast<std::uint16_t>(units[i]))) return false;
  }
  return true;
}

// The bytes left from the stream's position to the end of the file; -1 when unknown.
long bytes_left(std::FILE* f) {
  // Measures by seeking to the end, then puts the position back, so the caller can go on reading.
  // A position beyond the end also gives -1.
  const long here = std::ftell(f);
  if (here < 0 || std::fseek(f, 0, SEEK_END) != 0) return -1;
  const long end = std::ftell(f);
  if (std::fseek(f, here, SEEK_SET) != 0 || end < here) return -1;
  return end - here;
}

}  // namespace

// The count is in UTF-16 units, not bytes, and no terminating zero follows: "ab" is written as 02
// 00 00 00 61 00 62 00.
bool write_text(std::FILE* f, std::u16string_view text) {
  return write_u32(f, static_cast<std::uint32_t>(text.size())) && write_units(f, text.data(), text.size());
}

bool read_u8(std::FILE* f, std::uint8_t* v) { return std::fread(v, 1, 1, f) == 1; }

bool read_u16(std::FILE* f, std::uint16_t* v) {
  std::uint8_t b[2];
  if (std::fread(b, 1, 2, f) != 2) return false;
  *v = static_cast<std::uint16_t>(b[0] | (b[1] << 8));
  return true;
}

bool read_u32(std::FILE* f, std::uint32_t* v) {
  std::uint8_t b[4];
  if (std::fread(b, 1, 4, f) != 4) return false;
  *v = 0;
  // Runs from the highest byte down, shifting earlier ones up: the bytes 78 56 34 12 give
  // 0x12345678.
  for (int i = 3; i >= 0; --i) *v = (*v << 8) | b[i];
  return true;
}

bool read_u64(std::FILE* f, std::uint64_t* v) {
  std::uint8_t b[8];
  if (std::fread(b, 1, 8, f) != 8) return false;
  *v = 0;
  for (int i = 7; i >= 0; --i) *v = (*v << 8) | b[i];
  return true;
}

bool read_text(std::FILE* f, std::u16string* text) {
  std::uint32_t n = 0;
  if (!read_u32(f, &n)) return false;
  const long left = bytes_left(f);
  // Checks the length against the file before allocating, so a damaged count cannot ask for
  // gigabytes. The product is taken in 64 bits, as 0x80000000 units times 2 would wrap to 0 in 32.
  // A count of 3 needs 6 bytes left.
  if (left < 0 || static_cast<std::uint64_t>(n) * 2 > static_cast<std::uint64_t>(left)) return false;
  std::string bytes(static_cast<std::size_t>(n) * 2, '\0');
  if (n && std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) return false;
  text->resize(n);
  // Each unit is joined from two bytes, low one first. The casts to unsigned keep a byte such as
  // 0xE9 from being sign-extended into the high half.
  for (std::uint32_t i = 0; i < n; ++i) {
    (*text)[i] = static_cast<char16_t>(static_cast<std::uint8_t>(bytes[2 * i]) |
                                       (static_cast<std::uint8_t>(bytes[2 * i + 1]) << 8));
  }
  return true;
}

bool write_header(std::FILE* f, const Header& h) {
  // The fields must add up to kHeaderSize: three texts of 64 bytes make 192, six words 216, two
  // 64-bit values 232, two words 240, and the six zero words below 264. Records begin right after,
  // so any change here has to keep this sum and be matched in read_header.
  bool ok = write_units(f, h.magic.data(), 32) && write_units(f, h.version.data(), 32) &&
            write_units(f, h.application.data(), 32);
  ok = ok && write_u32(f, h.platform) && write_u32(f, h.groupTableOffset) && write_u32(f, h.libraryTableOffset) &&
       write_u32(f, h.libraryCount) && write_u32(f, h.groupCount) && write_u32(f, h.groupSlots) &&
       write_u64(f, h.ticksPerSecond) && write_u64(f, h.timeSkew) && write_u32(f, h.timerKind) &&
       write_u32(f, h.activityCount);
  for (int i = 0; ok && i < 6; ++i) ok = write_u32(f, 0);
  return ok;
}

bool read_header(std::FILE* f, Header* h) {
  auto field = [f](std::array<char16_t, 32>* a) {
    for (char16_t& c : *a) {
      std::uint16_t u = 0;
      if (!read_u16(f, &u)) return false;
      c = static_cast<char16_t>(u);
    }
    return true;
  };
  // Takes up the six trailing words, whose values are dropped; reading them leaves the stream at
  // the first record.
  std::uint32_t reserved = 0;
  bool ok = field(&h->magic) && field(&h->version) && field(&h->application);
  // Mirrors the order in write_header. On failure the fields read so far keep their new values, so
  // the header must not be used.
  ok = ok && read_u32(f, &h->platform) && read_u32(f, &h->groupTableOffset) && read_u32(f, &h->libraryTableOffset) &&
       read_u32(f, &h->libraryCount) && read_u32(f, &h->groupCount) && read_u32(f, &h->groupSlots) &&
       read_u64(f, &h->ticksPerSecond) && read_u64(f, &h->timeSkew) && read_u32(f, &h->timerKind) &&
       read_u32(f, &h->activityCount);
  for (int i = 0; ok && i < 6; ++i) ok = read_u32(f, &reserved);
  return ok;
}

// A group count of 0 marks an unfinished trace and is rejected. The offsets must also be in file
// order: header, group table, library table.
bool header_valid(const Header& h) {
  return field_text(h.magic) == kMagic && field_text(h.version) == kVersion && h.groupCount != 0 &&
         h.groupTableOffset >= kHeaderSize && h.libraryTableOffset >= h.groupTableOffset;
}

const char* kind_name(std::uint32_t kind) {
  // Indexed by activity kind, so the order must follow the enumeration in trfile.h, with index 0
  // for no valid kind.
  static const char* const names[] = {"INVALID", "Routine", "Line",  "Pcode", "ESQL",           "Object Create",
                                      "Object Destroy", "User", "Error", "Begin", "Garbage Collect"};
  return kind <= 10 ? names[kind] : "INVALID";
}

const char* category_name(std::uint32_t category) {
  // Atomic is the empty text, so a dumped user event reads "User" with no category after it.
  static const char* const names[] = {"INVALID", "Entry", "Exit", ""};
  return category <= 3 ? names[category] : "INVALID";
}

const char* timer_name(std::uint32_t kind) {
  static const char* const names[] = {"INVALID", "OB_TIMER_NONE", "OB_TIMER_CLOCK", "OB_TIMER_PROCESS",
                                      "OB_TIMER_THREAD"};
  return kind <= 4 ? names[kind] : "INVALID";
}

const char* platform_name(std::uint32_t code) { return code == 0 ? "WINTEL32" : "INVALID"; }

std::u16string esql_name(std::uint32_t code) {
  struct Name {
    std::uint32_t code;
    const char16_t* name;
  };
  static constexpr Name names[] = {
      {5, u"DB Connect"},
      {6, u"DB Commit"},
      {7, u"DB Rollback"},
      {8, u"DB Disconnect"},
      {9, u"DB Close"},
      {10, u"DB Open"},
      {11, u"DB Delete"},
      {12, u"DB Update"},
      {13, u"DB Execute"},
      {14, u"DB Fetch"},
      {15, u"DB Insert"},
      {16, u"DB Select"},
      {21, u"DB Execute Dynamic"},
      {22, u"DB Prepare"},
      {23, u"DB Open Dynamic"},
      {24, u"DB Execute Dynamic Procedure"},
      {25, u"DB Describe"},
      {26, u"DB Select Blob"},
      {27, u"DB Update Blob"},
      {450, u"DB Delete with cursor"},
      {451, u"DB Execute Immediate"},
      {452, u"DB Execute Dynamic with Description"},
      {453, u"DB Fetch with Description"},
      {454, u"DB Open Dynamic with Description"},
      {455, u"DB Update with Cursor"},
  };
  // The codes have gaps, so they are searched rather than indexed: 16 gives "DB Select", while 17
  // is not listed and falls through to the default.
  for (const Name& n : names) {
    if (n.code == code) return n.name;
  }
  return u"DM <unknown>";
}

// Gives null for an empty name, for one with no host path, and when fopen fails. The caller owns
// the stream and must close it.
std::FILE* open_file(std::u16string_view name, const char* mode) {
  if (name.empty()) return nullptr;
  const std::optional<std::string> host = kvp::file::host_path(name);
  if (!host) return nullptr;
  return std::fopen(host->c_str(), mode);
}

std::string to_multibyte(std::u16string_view text) {
  // The conversion is given a zero-terminated text, which a view does not guarantee, hence the
  // copy.
  const std::u16string copy(text);
  const std::int64_t need = kvp::text::to_multibyte(copy.c_str(), nullptr, 0);
  if (need >= 0) {
    // The first call only measures. One extra byte leaves room for a terminating zero, and the
    // resize afterwards removes it from the result.
    std::string out(static_cast<std::size_t>(need) + 1, '\0');
    if (kvp::text::to_multibyte(copy.c_str(), out.data(), out.size()) == need) {
      out.resize(static_cast<std::size_t>(need));
      return out;
    }
  }
  // Reached when measuring fails or the second call gives another length: ASCII is kept and each
  // other unit becomes one "?".
  std::string out;
  for (char16_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

SHDEC ticks_to_seconds(std::uint64_t ticks, std::uint64_t perSecond) {
  SHDEC out{};
  if (perSecond == 0) {
    shLongToDec(&out, 0);
    return out;
  }
  // Splitting off the whole seconds keeps the scaled part below one second. With 25000000 ticks at
  // 10000000 per second, whole is 2, rest is 5000000 and micro is 500000, which gives 2.5.
  // Anything finer than a microsecond is cut off, not rounded.
  const std::uint64_t whole = ticks / perSecond;
  const std::uint64_t rest = ticks - whole * perSecond;
  // The remainder in whole microseconds; in 128 bits, as a remainder near a
  // large frequency times a million does not fit in 64.
  const auto micro = static_cast<std::int64_t>(static_cast<unsigned __int128>(rest) * 1000000u / perSecond);
  SHDEC seconds{}, fraction{}, million{};
  shUlongToDec(&seconds, static_cast<std::uint32_t>(whole));
  shLonglongToDec(&fraction, &micro);
  shLongToDec(&million, 1000000);
  // The division is done in decimal, so a fraction such as 0.1 stays exact where binary floating
  // point would not.
  shDivDec(&fraction, &fraction, &million);
  shAddDec(&out, &seconds, &fraction);
  return out;
}

}  // namespace kvvm::trace
