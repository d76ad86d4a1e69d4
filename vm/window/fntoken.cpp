// The token table: slots reused through a free list, each with a generation
// that a release advances, so that an old token of a reused slot is stale.
#include "vm/window/fntoken.h"

#include <mutex>
#include <vector>

namespace {

// Token bits: the slot number + 1 in the low 20, the generation (1 to 4095)
// in the high 12.
constexpr std::uint32_t kSlotBits = 20;
constexpr std::uint32_t kSlotMask = (1u << kSlotBits) - 1;
constexpr std::uint32_t kMaxSlots = kSlotMask;  // slot + 1 fits the low bits
constexpr std::uint32_t kGenerations = 4095;

struct Slot {
  const void* address = nullptr;
  std::uint32_t generation = 1;
  bool live = false;
};

struct Table {
  std::mutex lock;
  std::vector<Slot> slots;
  std::vector<std::uint32_t> free;
};
Table& table() {
  static Table* t = new Table;  // outlives every static destructor that may release
  return *t;
}

Slot* slot_of(Table& t, std::uint32_t token) {
  const std::uint32_t index = (token & kSlotMask);
  if (index == 0 || index > t.slots.size()) return nullptr;
  Slot& s = t.slots[index - 1];
  return s.live && s.generation == (token >> kSlotBits) ? &s : nullptr;
}

}  // namespace

extern "C" {

std::uint32_t FN_TokenAdd(const void* address) {
  if (!address) return 0;
  Table& t = table();
  std::lock_guard<std::mutex> hold(t.lock);
  std::uint32_t index;
  if (!t.free.empty()) {
    index = t.free.back();
    t.free.pop_back();
  } else {
    if (t.slots.size() >= kMaxSlots) return 0;
    t.slots.emplace_back();
    index = static_cast<std::uint32_t>(t.slots.size() - 1);
  }
  Slot& s = t.slots[index];
  s.address = address;
  s.live = true;
  return (s.generation << kSlotBits) | (index + 1);
}

const void* FN_TokenResolve(std::uint32_t token) {
  Table& t = table();
  std::lock_guard<std::mutex> hold(t.lock);
  const Slot* s = slot_of(t, token);
  return s ? s->address : nullptr;
}

void FN_TokenRelease(std::uint32_t token) {
  Table& t = table();
  std::lock_guard<std::mutex> hold(t.lock);
  Slot* s = slot_of(t, token);
  if (!s) return;
  s->live = false;
  s->address = nullptr;
  s->generation = s->generation == kGenerations ? 1 : s->generation + 1;
  t.free.push_back((token & kSlotMask) - 1);
}

}  // extern "C"
