// The reference list of instances.
#include "vm/objmgr/obobject.h"

#include <cstring>

#include "base/heap/kvheap.h"
#include "vm/objmgr/objapi.h"
#include "vm/values/otseams.h"

OB_OBJECT::~OB_OBJECT() { release_storage(); }

void OB_OBJECT::release_storage() {
  if (refs_) KvHeap_free(refs_);
  refs_ = nullptr;
  slotsUsed_ = capacity_ = 0;
  step_ = kGrowth;
  entries_ = strong_ = 0;
}

bool OB_OBJECT::room_for(std::uint32_t index) {
  if (index < capacity_) return true;
  std::uint64_t capacity = capacity_;
  while (capacity <= index) capacity += step_;
  const std::uint64_t bytes = capacity * sizeof(OB_REFLIST_ENTRY);
  if (bytes > 0x7FFFFFFFu) return false;
  void* grown = refs_ ? KvHeap_realloc(refs_, static_cast<std::uint32_t>(bytes))
                      : KvHeap_malloc(static_cast<std::uint32_t>(bytes));
  if (!grown) return false;
  refs_ = static_cast<OB_REFLIST_ENTRY*>(grown);
  std::memset(static_cast<void*>(refs_ + capacity_), 0, (capacity - capacity_) * sizeof(OB_REFLIST_ENTRY));
  capacity_ = static_cast<std::uint32_t>(capacity);
  return true;
}

std::int32_t OB_OBJECT::ob_reflist_add(void** place, std::int32_t local, const char*, std::uint32_t) {
  const auto index = static_cast<std::uint32_t>(entries_);
  if (!room_for(index)) return OB_E_FAIL;
  refs_[index] = OB_REFLIST_ENTRY{place, local ? 0 : 1};
  ++entries_;
  if (!local) ++strong_;
  if (static_cast<std::uint32_t>(entries_) > slotsUsed_) slotsUsed_ = static_cast<std::uint32_t>(entries_);
  return 0;
}

std::int32_t OB_OBJECT::ob_reflist_remove(void** place) {
  for (std::int32_t i = 0; i < entries_; ++i) {
    if (refs_[i].place != place) continue;
    --entries_;
    if (refs_[i].strong) --strong_;
    if (place && *place == this) *place = nullptr;
    refs_[i] = refs_[entries_];
    refs_[entries_] = OB_REFLIST_ENTRY{nullptr, 0};
    return 0;
  }
  return OB_E_FAIL;
}

std::int32_t OB_OBJECT::ob_reflist_update(void** oldPlace, void** newPlace) {
  for (std::int32_t i = 0; i < entries_; ++i) {
    if (refs_[i].place != oldPlace) continue;
    if (newPlace != oldPlace && oldPlace && *oldPlace == this) refs_[i].place = newPlace;
    return 0;
  }
  return OB_E_FAIL;
}

std::int32_t OB_OBJECT::ob_reflist_clear() {
  for (std::int32_t i = 0; i < entries_; ++i) {
    if (refs_[i].place && *refs_[i].place == this) *refs_[i].place = nullptr;
  }
  release_storage();
  return 0;
}

std::int32_t OB_OBJECT::moveReferencesTo(OB_OBJECT* other) {
  if (!other || other == this) return 0;
  for (std::int32_t i = 0; i < entries_; ++i) {
    const OB_REFLIST_ENTRY e = refs_[i];
    if (e.place) *e.place = other;
    other->ob_reflist_add(e.place, e.strong ? 0 : 1, nullptr, 0);
  }
  release_storage();
  return 0;
}

OB_REFPKT* ot_build_simple_refpak(ob_this* c, OT_DATA_NODE* record, std::uint16_t groupId) {
  if (!c || !record) return nullptr;
  auto* p = static_cast<OB_REFPKT*>(kvvm::ot::alloc_block(c, sizeof(OB_REFPKT)));
  if (!p) return nullptr;
  *p = OB_REFPKT{0, static_cast<std::uint16_t>((record->type & 0xC000) ? groupId : OB_NO_GROUP), record->type,
                 record->style, record, 0, nullptr, 0};
  return p;
}
