#pragma once
// A constant pool as a compiled group stores it: items back to back, each at
// an offset aligned for its mapping type, and a mapping entry for every item
// that is not plain text. A new pool begins with seven blanks and a zero at
// offset 0, so no real item has offset 0; equal texts share one offset.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tools/libbuilder/bytes.h"

namespace kvbuild {

// Mapping types of constant-pool items.
enum : std::uint16_t {
  kConstText = 0,        // texts and other byte data, never mapped
  kConstU16 = 1,
  kConstU32 = 2,
  kConstDouble = 4,
  kConstDecimal = 5,
  kConstDateTime = 6,
  kConstProtoArgs = 7,   // 12-byte prototype argument records
  kConstArrayDef = 8,
  kConstRoutineBlock = 17,
  kConstArray = 19,
  kConstTypeList = 22,   // 16-bit type words
  kConstLonglong = 23,
};
inline constexpr std::uint16_t kMaxMappingType = 23;

// Alignment of an item of the mapping type (2, 4 or 8).
std::uint32_t const_alignment(std::uint16_t type);

struct MappingEntry {
  std::uint32_t offset;
  std::uint16_t type;
  std::uint16_t count;
};

class ConstPool {
 public:
  // A new pool with its blank text at offset 0 and a text index.
  ConstPool();

  // Adds an item and returns its offset. Type-0 data is looked up as a
  // zero-terminated UTF-16 text first and shares the offset of an equal text.
  std::uint32_t add(const void* data, std::size_t size, std::uint16_t type, std::uint16_t count);
  std::uint32_t add_text(std::u16string_view text);
  std::uint32_t add_double(double v);
  std::uint32_t add_longlong(std::int64_t v);
  std::uint32_t add_u16s(const std::vector<std::uint16_t>& words, std::uint16_t type);

  const Bytes& data() const { return data_; }
  const std::vector<MappingEntry>& mapping() const { return mapping_; }
  std::uint32_t used() const { return static_cast<std::uint32_t>(data_.size()); }
  // The text at an offset (bit 31 ignored), up to its zero.
  std::u16string text_at(std::uint32_t offset) const;

  // Current form: u32 data length, u32 mapping length, data, mapping.
  void write(ByteWriter& out) const;
  // Versions below 0x00030001: u32 data length, then the data.
  void write_oldest(ByteWriter& out) const;
  // Versions from 0x00030001 below 0x00030011: mapping entries as
  // u16 type, u32 offset, u16 count.
  void write_old_mapping(ByteWriter& out) const;

 private:
  static std::u16string key_of(const std::uint8_t* data, std::size_t size);

  Bytes data_;
  std::vector<MappingEntry> mapping_;
  std::map<std::u16string, std::uint32_t> texts_;
};

}  // namespace kvbuild
