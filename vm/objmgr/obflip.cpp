// The byte-order descriptors of compiled records.
#include "vm/objmgr/obflip.h"

#include <bit>
#include <utility>

namespace kvvm::ob {

namespace {

struct Field {
  std::uint8_t offset;
  std::uint8_t width;  // 2 or 4
};

struct Layout {
  std::uint8_t size;
  std::uint8_t count;
  Field fields[16];
};

// Fields turned unconditionally, by record kind (in Rec order). The value
// record and the slot record add fields that depend on a word they hold.
constexpr Layout kLayouts[] = {
    {16, 4, {{0, 4}, {4, 4}, {8, 4}, {12, 2}}},
    {12, 4, {{0, 2}, {2, 4}, {6, 4}, {10, 2}}},
    {14, 4, {{0, 4}, {4, 4}, {8, 4}, {12, 2}}},
    {2, 1, {{0, 2}}},
    {12, 5, {{0, 4}, {4, 2}, {6, 2}, {8, 2}, {10, 2}}},
    {10, 5, {{0, 2}, {2, 2}, {4, 2}, {6, 2}, {8, 2}}},
    {8, 2, {{0, 4}, {4, 4}}},
    {8, 3, {{0, 4}, {4, 2}, {6, 2}}},
    {6, 3, {{0, 2}, {2, 2}, {4, 2}}},
    {20, 3, {{0, 2}, {4, 4}, {8, 4}}},  // and the value record at 12
    {8, 1, {{6, 2}}},                   // and the style word and value
    {4, 2, {{0, 2}, {2, 2}}},
    {16, 3, {{2, 2}, {8, 4}, {12, 4}}},  // and the slot word and the kind's words
    {32, 14, {{0, 2}, {2, 2}, {4, 2}, {6, 2}, {8, 2}, {12, 2}, {14, 2}, {16, 2}, {18, 2}, {20, 2}, {22, 2}, {24, 2},
              {26, 2}, {28, 2}}},
    {6, 3, {{0, 2}, {2, 2}, {4, 2}}},
    {4, 2, {{0, 2}, {2, 2}}},
    {16, 4, {{0, 4}, {4, 4}, {8, 2}, {10, 2}}},
    {8, 2, {{0, 4}, {4, 2}}},
    {48, 15, {{0, 4}, {4, 4}, {8, 4}, {12, 4}, {16, 4}, {36, 4}, {40, 4}, {20, 2}, {22, 2}, {24, 2}, {26, 2},
              {28, 2}, {30, 2}, {32, 2}, {34, 2}}},
    {6, 3, {{0, 2}, {2, 2}, {4, 2}}},
};

constexpr bool kSwap = std::endian::native == std::endian::big;

void turn(std::uint8_t* p, std::uint8_t width) {
  if (width == 2) {
    std::swap(p[0], p[1]);
  } else {
    std::swap(p[0], p[3]);
    std::swap(p[1], p[2]);
  }
}

std::uint16_t word_at(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

void turn_fixed(Rec kind, std::uint8_t* p) {
  const Layout& l = kLayouts[static_cast<int>(kind)];
  for (std::uint8_t i = 0; i < l.count; ++i) turn(p + l.fields[i].offset, l.fields[i].width);
}

// A value record: the type word; the style word first after reading and
// last before writing, since it says how wide the value is.
[[maybe_unused]] void turn_value(std::uint8_t* p, std::int32_t direction) {
  turn(p + 6, 2);
  if (direction == kAfterRead) turn(p + 4, 2);
  const std::uint16_t storage = (word_at(p + 4) >> 10) & 7;
  if (storage == 1 || storage == 5) turn(p, 2);
  if (storage == 2 || storage == 4 || storage == 7) turn(p, 4);
  if (direction == kBeforeWrite) turn(p + 4, 2);
}

[[maybe_unused]] void turn_slot(std::uint8_t* p, std::int32_t direction) {
  if (direction == kAfterRead) turn(p, 2);
  turn_fixed(Rec::Slot, p);
  const std::uint16_t slotKind = (word_at(p) >> 1) & 7;
  if (slotKind == 0 || slotKind == 1) turn(p + 4, 2);
  if (slotKind == 5) {
    turn(p + 4, 2);
    turn(p + 6, 2);
  }
  if (direction == kBeforeWrite) turn(p, 2);
}

}  // namespace

std::uint32_t record_size(Rec kind) { return kLayouts[static_cast<int>(kind)].size; }

void* flip_record(Rec kind, void* record, std::int32_t direction) {
  auto* p = static_cast<std::uint8_t*>(record);
  if constexpr (kSwap) {
    switch (kind) {
      case Rec::ValueRecord:
        turn_value(p, direction);
        break;
      case Rec::LookupEntry:
        turn_fixed(kind, p);
        turn_value(p + 12, direction);
        break;
      case Rec::Slot:
        turn_slot(p, direction);
        break;
      default:
        turn_fixed(kind, p);
        break;
    }
  }
  (void)direction;
  return p + record_size(kind);
}

void flip_records(Rec kind, void* first, std::uint32_t count, std::int32_t direction) {
  if constexpr (!kSwap) return;
  for (void* p = first; count; --count) p = flip_record(kind, p, direction);
}

}  // namespace kvvm::ob
