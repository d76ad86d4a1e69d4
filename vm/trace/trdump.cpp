// The text dump of a trace file: its header, its tables and one line per
// activity record.
#include <cinttypes>
#include <cstdio>
#include <string>

#include "vm/trace/trfile.h"
#include "vm/trace/trwriter.h"

namespace kvvm::trace {

namespace {

// Converts before writing, as the dump is 8-bit text. The byte count is passed explicitly, so
// nothing depends on a terminating zero.
void put(std::FILE* out, std::u16string_view text) {
  const std::string bytes = to_multibyte(text);
  std::fwrite(bytes.data(), 1, bytes.size(), out);
}

// Prints the header as read, without calling header_valid, so a foreign or unfinished file still
// shows its fields. Unknown timer and platform codes print as INVALID.
void dump_header(std::FILE* out, const Header& h) {
  std::fprintf(out, "Magic:           %s\n", to_multibyte(field_text(h.magic)).c_str());
  std::fprintf(out, "Version:         %s\n", to_multibyte(field_text(h.version)).c_str());
  std::fprintf(out, "Application Name:%s\n", to_multibyte(field_text(h.application)).c_str());
  std::fprintf(out, "Time stamp:      %s\n", timer_name(h.timerKind));
  std::fprintf(out, "Platform:        %s\n", platform_name(h.platform));
  std::fprintf(out, "Group count:     %d\n", static_cast<int>(h.groupCount));
  std::fprintf(out, "Group max:       %d\n", static_cast<int>(h.groupSlots));
  std::fprintf(out, "Group table:     %d\n", static_cast<int>(h.groupTableOffset));
  std::fprintf(out, "Total Time Skew: %" PRIu64 "\n", h.timeSkew);
  std::fprintf(out, "Ticks Per Sec:   %" PRIu64 "\n", h.ticksPerSecond);
  std::fprintf(out, "Num Activities:  %u\n", h.activityCount);
  std::fprintf(out, "\n");
}

// The tables; the trace file is left at the first record. False when the trace file fails.
bool dump_tables(std::FILE* in, std::FILE* out, const Header& h) {
  std::fprintf(out, "\nGroup Table:\n\n");
  // The stream stands just after the header here, which is where the records start. The position
  // is kept because the tables lie behind the records and reading them moves the stream.
  const long first = std::ftell(in);
  // A count of 0 skips the table, as its offset is then not meaningful.
  if (h.groupCount && std::fseek(in, static_cast<long>(h.groupTableOffset), SEEK_SET) == 0) {
    for (std::uint32_t i = 0; i < h.groupCount; ++i) {
      std::uint16_t id = 0;
      std::uint32_t time = 0;
      std::u16string name;
      // Each entry is a 16-bit id, a 32-bit time and a counted text, with no padding between them.
      // Entries have no fixed size, so they can only be read in sequence.
      if (!read_u16(in, &id) || !read_u32(in, &time) || !read_text(in, &name)) return false;
      std::fprintf(out, "Group ID:%4d   Mod Time: %08X   Name: ", static_cast<int>(id), time);
      put(out, name);
      std::fprintf(out, "\n");
    }
  }
  std::fprintf(out, "\n\n");
  if (h.libraryCount && std::fseek(in, static_cast<long>(h.libraryTableOffset), SEEK_SET) == 0) {
    for (std::uint32_t i = 0; i < h.libraryCount; ++i) {
      std::u16string name;
      if (!read_text(in, &name)) return false;
      std::fprintf(out, "Library Name: ");
      put(out, name);
      std::fprintf(out, "\n");
    }
  }
  std::fprintf(out, "\n\n");
  // Returns to the first record for the loop in ob_dump_trace; a failed seek counts as a read
  // failure.
  return std::fseek(in, first, SEEK_SET) == 0;
}

// One record; false when the trace file could not be read.
bool dump_record(std::FILE* in, std::FILE* out, const Header& h, std::uint8_t kind) {
  // The kind byte has already been taken by the caller, so the record goes on with its category,
  // the optional timer and the payload.
  std::uint8_t category = 0;
  if (!read_u8(in, &category)) return false;
  const std::string name = std::string(kind_name(kind)) + " " + category_name(category);
  // Pads the name to 14 characters: "Routine Entry" has 13 and gets one blank before the
  // separating one. Longer names are not cut and push the rest of the line to the right.
  std::fprintf(out, "%-14s ", name.c_str());
  // With kTimerNone the records have no timer field at all, so reading one would swallow the first
  // eight payload bytes and put all later records out of step.
  if (h.timerKind != kTimerNone) {
    std::uint64_t timer = 0;
    if (!read_u64(in, &timer)) return false;
    std::fprintf(out, "%016" PRIX64, timer);
  }
  std::fprintf(out, "   ");
  // User and error records hold a value and a counted text, which is why their entries in
  // kPayloadWords are not used.
  if (kind == kActUser || kind == kActError) {
    std::uint32_t value = 0;
    std::u16string text;
    if (!read_u32(in, &value) || !read_text(in, &text)) return false;
    std::fprintf(out, "%08X ", value);
    put(out, text);
  } else if (kind == kActBegin && category == kEntry) {
    std::u16string label;
    if (!read_text(in, &label)) return false;
    std::fprintf(out, "%08X ", static_cast<unsigned>(label.size()));
    put(out, label);
  } else if (kind != kActBegin) {
    // The index stays within the table of 11 because the caller skips kinds above 10.
    for (std::uint32_t i = 0; i < kPayloadWords[kind]; ++i) {
      std::uint32_t word = 0;
      if (!read_u32(in, &word)) return false;
      std::fprintf(out, "%08X ", word);
    }
  }
  std::fprintf(out, "\n");
  return true;
}

}  // namespace

}  // namespace kvvm::trace

using namespace kvvm::trace;

extern "C" std::int32_t ob_dump_trace(ob_this* s, const char16_t* traceFile, const char16_t* dumpFile) {
  // Tested before either file is opened, so a refused call does not truncate an existing dump
  // file.
  if (s && s->profilingTrace) return kFileAlreadyOpenError;
  std::FILE* in = traceFile ? open_file(traceFile, "rb") : nullptr;
  if (!in) return kFileOpenError;
  // Opening for writing empties the dump file, so this waits until the trace file is known to
  // open.
  std::FILE* out = dumpFile ? open_file(dumpFile, "w") : nullptr;
  if (!out) {
    std::fclose(in);
    return kFileOpenError;
  }
  Header h;
  bool readFailed = std::fseek(in, 0, SEEK_SET) != 0 || !read_header(in, &h);
  if (!readFailed) {
    dump_header(out, h);
    readFailed = !dump_tables(in, out, h);
  }
  while (!readFailed && !std::ferror(out)) {
    const long at = std::ftell(in);
    // The group table ends the records. While its offset is still 0, as in an unfinished trace,
    // the loop stops at once and no records are printed.
    if (at < 0 || static_cast<std::uint64_t>(at) >= h.groupTableOffset) break;
    std::uint8_t kind = 0;
    if (!read_u8(in, &kind)) {
      // The file ending exactly between two records is a normal end; only a stream error counts as
      // a failure here.
      readFailed = std::ferror(in) != 0;
      break;
    }
    // Skips just this one byte and tries the next as a kind, since the length of an unknown record
    // cannot be known.
    if (kind > 10) continue;
    // A record cut short by the end of the file counts as a read failure.
    if (!dump_record(in, out, h, kind)) readFailed = true;
  }
  // Sampled before the close, because the stream may not be used after fclose. A read failure
  // outranks a write failure in the result.
  const bool writeFailed = std::ferror(out) != 0;
  std::fclose(in);
  if (std::fclose(out) != 0 && !readFailed) return kFileWriteError;
  if (readFailed) return kFileReadError;
  return writeFailed ? kFileWriteError : kSuccess;
}
