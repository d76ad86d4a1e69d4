#pragma once
// The row records of a change blob: the changed rows of one buffer written
// so that another instance (often in another process) can apply them, and
// a section's records read back into the data table. Numbers are
// big-endian; the section framing (buffer names and row counts) belongs to
// the blob's owner.
//
// The blob is reached through a writer and a reader of its primitives. The
// report storage's data blob provides them; RPChangeBytes is an in-memory
// one over a byte vector.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/definition/table/rpdatatable.h"

class RPChangeWriter {
 public:
  virtual ~RPChangeWriter() = default;
  virtual bool PutBytes(const std::uint8_t* bytes, std::size_t count) = 0;
  bool PutByte(std::uint8_t v) { return PutBytes(&v, 1); }
  bool Put16(std::uint16_t v) {
    const std::uint8_t b[2] = {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
    return PutBytes(b, 2);
  }
  bool Put32(std::uint32_t v) {
    const std::uint8_t b[4] = {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                               static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
    return PutBytes(b, 4);
  }
  // A count of units with the terminator, then the units; none: 0xFFFFFFFF.
  bool PutText(const char16_t* text);
};

class RPChangeReader {
 public:
  virtual ~RPChangeReader() = default;
  // False (nothing read) when fewer bytes are left.
  virtual bool GetBytes(std::uint8_t* out, std::size_t count) = 0;
  virtual std::size_t Remaining() const = 0;
  bool GetByte(std::uint8_t* v) { return GetBytes(v, 1); }
  bool Get16(std::uint16_t* v) {
    std::uint8_t b[2];
    if (!GetBytes(b, 2)) return false;
    *v = static_cast<std::uint16_t>(b[0] << 8 | b[1]);
    return true;
  }
  bool Get32(std::uint32_t* v) {
    std::uint8_t b[4];
    if (!GetBytes(b, 4)) return false;
    *v = static_cast<std::uint32_t>(b[0]) << 24 | static_cast<std::uint32_t>(b[1]) << 16 |
         static_cast<std::uint32_t>(b[2]) << 8 | b[3];
    return true;
  }
};

// An in-memory change blob.
class RPChangeBytes : public RPChangeWriter, public RPChangeReader {
 public:
  bool PutBytes(const std::uint8_t* bytes, std::size_t count) override {
    data.insert(data.end(), bytes, bytes + count);
    return true;
  }
  bool GetBytes(std::uint8_t* out, std::size_t count) override {
    if (count > data.size() - position) return false;
    for (std::size_t i = 0; i < count; ++i) out[i] = data[position + i];
    position += count;
    return true;
  }
  std::size_t Remaining() const override { return data.size() - position; }
  std::vector<std::uint8_t> data;
  std::size_t position = 0;
};

// Writes one record per row of the buffer whose flags word is not 0, in
// buffer order; false when the writer failed.
bool tblWriteChangeRows(RPInstance* instance, RPDataTable* table, std::int32_t buffer, RPChangeWriter* writer);
// Reads count records of the section of a buffer into the table. A record
// updates the row that it was made from (or that was made from it) in the
// section's buffer, else it is appended. False for a section that does not
// hold together (a count or length beyond the bytes left); the records
// before it stay read. *marked is set when marked rows were present.
bool tblReadChangeRows(RPInstance* instance, RPDataTable* table, std::int32_t buffer, std::uint32_t count,
                       RPChangeReader* reader, bool* marked, bool append);
// Stores a value read from a change blob into a row (0-based) of a buffer,
// with its original when the row is not new (none keeps no original).
void tblSetItemWithOriginal(RPInstance* instance, std::int32_t buffer, std::int32_t row, std::int32_t column,
                            void* value, void* original, bool hasOriginal);
