#pragma once
// Byte order of compiled records. Every multi-byte field of a compiled entry
// is little-endian, the order of this host; each record kind still has its
// descriptor, which names the record's 16-bit and 32-bit fields and turns
// them in place on a big-endian host (on this one it only steps over the
// record). The descriptors are the one table of record widths that the
// readers and writers follow.
#include <cstdint>

namespace kvvm::ob {

enum class Rec : std::uint8_t {
  GroupRecord,       // 16: u32 name, time, time, u16 flags, reserved
  GroupRecord12,     // versions below 0x00030003
  GroupRecord14,     // versions from 0x00030003 below 0x00030011
  Count,             // 2
  GlobalSymbol,      // 12
  GlobalSymbol10,    // versions below 0x00030003
  ConpoolHeader,     // 8
  MappingEntry,      // 8
  LookSymHeader,     // 6 in the entry (20 in memory)
  LookupEntry,       // 20
  ValueRecord,       // 8
  TypeCounts,        // 4
  Slot,              // 16
  ClassDef,          // 32
  OwnVtable,         // 6
  Pair16,            // 4: event-table record, line-table entry, routine record
  IndirectAttr,      // 16
  EnumValue,         // 8
  Prototype,         // 48
  PcodeHeader,       // 6
};

// Directions of a descriptor.
constexpr std::int32_t kAfterRead = 0;
constexpr std::int32_t kBeforeWrite = 1;

// The stored size of a record kind.
std::uint32_t record_size(Rec kind);

// Turns one record in place for the direction and answers the address just
// behind it (a value record's own width for the kinds that carry one).
void* flip_record(Rec kind, void* record, std::int32_t direction);

// Turns count records that lie back to back.
void flip_records(Rec kind, void* first, std::uint32_t count, std::int32_t direction);

}  // namespace kvvm::ob
