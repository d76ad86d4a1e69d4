#pragma once
// The trace file: its header, activity records, group table and library
// table, as the writer (trwriter), the dump (trdump), the reader (trreader),
// the profiling model (obprof) and the trace tree (trtree) read and write it.
//
// Integers are little-endian, text UTF-16LE. The header is 264 bytes at
// offset 0; the activity records follow it up to the group table; the group
// table and the library table end the file. The table offsets and counts are
// 0 until the trace is closed, so a file whose group count is 0 is an
// unfinished trace.
#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "base/decimal/shdec.h"

namespace kvvm::trace {

inline constexpr std::uint32_t kHeaderSize = 264;
inline constexpr std::u16string_view kMagic = u"KVTRACE";
inline constexpr std::u16string_view kVersion = u"INTEL 01 325";

// Timer kinds of the header.
enum : std::uint32_t {
  kTimerInvalid = 0,
  kTimerNone = 1,     // records carry no timer field
  kTimerClock = 2,    // the high-resolution counter
  kTimerProcess = 3,  // process CPU time in 100 ns
  kTimerThread = 4,   // thread CPU time in 100 ns
};

// Activity kinds.
enum : std::uint8_t {
  kActRoutine = 1,
  kActLine = 2,
  kActPcode = 3,  // described, never written
  kActEsql = 4,
  kActObjectCreate = 5,
  kActObjectDestroy = 6,
  kActUser = 7,
  kActError = 8,
  kActBegin = 9,
  kActGarbageCollect = 10,
};

// Categories.
enum : std::uint8_t { kEntry = 1, kExit = 2, kAtomic = 3 };

// The results of the trace, reader, profiling and trace-tree operations
// (the script enumeration errorreturn).
enum : std::int32_t {
  kSuccess = 1,
  kTraceStartedError = 2,
  kTraceNotStartedError = 3,
  kFileCloseError = 4,
  kFileOpenError = 5,
  kFileReadError = 6,
  kFileWriteError = 7,
  kFileNotOpenError = 8,
  kFileAlreadyOpenError = 9,
  kTraceNoMoreNodes = 10,
  kFileInvalidFormatError = 11,
  kModelNotExistsError = 12,
  kModelExistsError = 13,
  kTraceGeneralError = 14,
  kFileNotSetError = 15,
  kEventNotExistError = 16,
  kEventWrongPrototypeError = 17,
  kSourceKvlError = 25,
};

// The pseudo routine around a traced span, the root of the call tree.
inline constexpr std::uint16_t kPseudoGroup = 0xFFFF;
// The pseudo-class of the global system functions.
inline constexpr std::uint16_t kSystemFunctionsClass = 0x40D0;

// Payload words of kinds 0 to 10 (kinds 7 and 8 carry a value and a text instead).
inline constexpr std::uint8_t kPayloadWords[11] = {0, 3, 1, 2, 1, 2, 2, 2, 0, 0, 0};

// A class word whose top two bits are 01 names a class without a library.
inline bool class_without_library(std::uint16_t classWord) { return (classWord & 0xC000) == 0x4000; }

struct Header {
  std::array<char16_t, 32> magic{};
  std::array<char16_t, 32> version{};
  std::array<char16_t, 32> application{};
  std::uint32_t platform = 0;
  std::uint32_t groupTableOffset = 0;
  std::uint32_t libraryTableOffset = 0;
  std::uint32_t libraryCount = 0;
  std::uint32_t groupCount = 0;
  std::uint32_t groupSlots = 0;
  std::uint64_t ticksPerSecond = 0;
  std::uint64_t timeSkew = 0;
  std::uint32_t timerKind = 0;
  std::uint32_t activityCount = 0;
};

// A fixed text field as a text: up to its first zero, at most 32 units.
std::u16string field_text(const std::array<char16_t, 32>& field);
// Fills a field with the text, zero-filled; a text of 32 units or more is
// cut to 32 units and has no terminating zero.
void set_field(std::array<char16_t, 32>* field, std::u16string_view text);

// The header written at the stream's position / read from it: false when a
// field could not be written or read whole.
bool write_header(std::FILE* f, const Header& h);
bool read_header(std::FILE* f, Header* h);
// The magic and version are ours and the trace was finished.
bool header_valid(const Header& h);

// Little-endian fields.
bool write_u8(std::FILE* f, std::uint8_t v);
bool write_u16(std::FILE* f, std::uint16_t v);
bool write_u32(std::FILE* f, std::uint32_t v);
bool write_u64(std::FILE* f, std::uint64_t v);
// A counted text: its length in units, then the units.
bool write_text(std::FILE* f, std::u16string_view text);
bool read_u8(std::FILE* f, std::uint8_t* v);
bool read_u16(std::FILE* f, std::uint16_t* v);
bool read_u32(std::FILE* f, std::uint32_t* v);
bool read_u64(std::FILE* f, std::uint64_t* v);
// A counted text; false when its length runs past the end of the file.
bool read_text(std::FILE* f, std::u16string* text);

// Names as the dump and the describe texts print them.
const char* kind_name(std::uint32_t kind);          // "INVALID" beyond 10
const char* category_name(std::uint32_t category);  // "" for atomic; "INVALID" beyond 3
const char* timer_name(std::uint32_t kind);         // "INVALID" beyond 4
const char* platform_name(std::uint32_t code);      // "WINTEL32" for 0
// The operation name of an embedded-SQL code; "DM <unknown>" for another.
std::u16string esql_name(std::uint32_t code);

// Opens a file named in the system's path syntax with the C library's mode.
std::FILE* open_file(std::u16string_view name, const char* mode);
// The text in the system's 8-bit code page ("?" for what it cannot hold).
std::string to_multibyte(std::u16string_view text);

// Ticks to seconds: whole seconds plus the remainder in whole microseconds,
// in decimal arithmetic; 0 when the ticks per second are 0.
SHDEC ticks_to_seconds(std::uint64_t ticks, std::uint64_t perSecond);

}  // namespace kvvm::trace
