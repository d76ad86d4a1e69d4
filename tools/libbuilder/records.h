#pragma once
// The small records of a compiled group: lookup entries and lookup-symbol
// blocks, global symbol entries, and the type words the builder uses.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/libbuilder/bytes.h"
#include "tools/libbuilder/conpool.h"

namespace kvbuild {

// Type words.
inline constexpr std::uint16_t kNoClass = 0xC000;
inline constexpr std::uint16_t kNone16 = 0xFFFF;

// Simple types by code.
enum : std::uint16_t {
  kTypeVoid = 0,
  kTypeInteger = 1,
  kTypeLong = 2,
  kTypeReal = 3,
  kTypeDouble = 4,
  kTypeDecimal = 5,
  kTypeString = 6,
  kTypeBoolean = 7,
  kTypeAny = 8,
  kTypeUInt = 9,
  kTypeULong = 10,
  kTypeBlob = 11,
  kTypeDate = 12,
  kTypeTime = 13,
  kTypeDateTime = 14,
  kTypeCursor = 15,
  kTypeDbProc = 16,
  kTypeBasicType = 17,
  kTypeChar = 18,
  kTypeObjHandle = 19,
  kTypeLonglong = 20,
  kTypeByte = 21,
};
inline constexpr std::uint16_t kSimpleTypeCount = 22;

// The code of a simple type name ("integer", "long", ... as the script names
// them), or null.
std::optional<std::uint16_t> simple_type_code(std::u16string_view name);
// The name of a simple type code.
std::u16string simple_type_name(std::uint16_t code);
// "0x" and four hexadecimal digits: a type word where a type name is expected.
std::u16string type_word_text(std::uint16_t word);
// The letter of a simple type in prototype signatures.
char16_t signature_letter(std::uint16_t code);
// The style word that a value record of the type gets when nothing else is
// said: 16-bit values in the record, 32-bit values in the record, reals, and
// everything held outside the record (storage style 3), all in use.
std::uint16_t default_style(std::uint16_t type_word);

// One 20-byte lookup entry.
struct LookupEntry {
  std::uint16_t flags = 0;
  std::uint16_t reserved = 0;
  std::uint32_t array_def = 0xFFFF;
  std::uint32_t name = 0;
  std::uint32_t value = 0;
  std::uint16_t style = 0x0100;
  std::uint16_t type = kNoClass;
};

// Lookup table with its names: the stored part of a lookup-symbol block.
struct LookSym {
  LookSym(std::uint16_t lookup_growth, std::uint16_t pool_growth, std::uint16_t buckets)
      : lookup_growth(lookup_growth), pool_growth(pool_growth), buckets(buckets) {}

  std::uint16_t lookup_growth;
  std::uint16_t pool_growth;
  std::uint16_t buckets;
  ConstPool pool;
  std::vector<LookupEntry> entries;

  // The index of the first entry in use with that name (exact comparison).
  std::optional<std::uint16_t> find(std::u16string_view name) const;
  // A new entry at the end (duplicate names allowed), in use.
  std::uint16_t append(std::u16string_view name);
  // The entry of that name, made when there is none.
  std::uint16_t declare(std::u16string_view name);
  // A new entry at a given index; entries in between are added out of use
  // (all bytes zero). Fails (null) when the index is taken.
  std::optional<std::uint16_t> place(std::uint16_t index, std::u16string_view name);

  // u16 lookup growth, u16 pool growth, u16 bucket count, the pool, u16 byte
  // length of the entries, the entries.
  void write(ByteWriter& out) const;
};

void write_lookup_entry(ByteWriter& out, const LookupEntry& e);

// Lookup-symbol blocks as new groups, classes and routines make them.
inline LookSym group_variable_block() { return LookSym(16, 50, 8); }
inline LookSym class_table_block() { return LookSym(10, 120, 17); }
inline LookSym enum_item_block() { return LookSym(20, 240, 17); }
inline LookSym class_member_block() { return LookSym(16, 50, 11); }
inline LookSym routine_local_block() { return LookSym(16, 100, 8); }

// The most entries a stored lookup table can hold (its byte length is 16-bit).
inline constexpr std::size_t kMaxLookupEntries = 3276;

// Global symbol entries.
enum : std::uint16_t {
  kSymVariable = 0,
  kSymClass = 1,
  kSymFunction = 2,
};
enum : std::uint16_t {
  kSymReference = 0,
  kSymDeclaration = 1,
};

struct GlobalSymbol {
  std::uint32_t name = 0;  // offset in the group pool
  std::uint16_t first = 0;
  std::uint16_t second = 0;
  std::uint16_t third = 0;
  std::uint16_t flags = 0;
};

// Flags word of a global symbol: kind in bits 0-2, state in 3-4, reference
// level in 7-9 (classes), the other bits as given.
inline std::uint16_t global_symbol_flags(std::uint16_t kind, std::uint16_t state, std::uint16_t level = 0,
                                         std::uint16_t extra = 0) {
  return static_cast<std::uint16_t>((kind & 7) | ((state & 3) << 3) | (kind == kSymClass ? (level & 7) << 7 : 0) |
                                    (extra & 0xF800));
}

}  // namespace kvbuild
