// The root and the base of the instance family: the reference list, the
// operations that the root does not support, the used mark, and reference
// packets.
#include "vm/objmgr/obobject.h"

#include <cstring>

#include "base/heap/kvheap.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obseams.h"
#include "vm/objmgr/obtypedef.h"
#include "vm/values/otseams.h"

// Keeps, for each instance, a list of the places that hold a pointer to it, so that those pointers
// can be cleared or redirected together. Entries sit packed in one growing heap array; removing
// and clearing null a place only while it still points here. The count of strong entries is kept
// beside the list and lets markIfHeld set the used mark without a scan. The root refuses most
// instance operations and leaves them to overrides. Field packets join in by registering their own
// target word as a place, so ot_free_refpak has to take that entry back before the memory goes.
OB_OBJECT::~OB_OBJECT() { release_storage(); }

kvp::HRESULT OB_OBJECT::QueryInterface(kvp::REFIID, void** out) {
  if (out) *out = nullptr;
  return OB_E_NOINTERFACE;
}

std::int32_t OB_OBJECT::destroy(std::int32_t, std::int32_t) { return OB_E_NOT_SUPPORTED; }
std::int32_t OB_OBJECT::getClassRef(OB_RUNTIME_CLASS** out) {
  if (out) *out = nullptr;
  return OB_E_NOT_SUPPORTED;
}
// Unlike getClassRef and getParent, this leaves the output unwritten, so a caller has to test the
// result before reading it.
std::int32_t OB_OBJECT::getClassName(const char16_t**) { return OB_E_NOT_SUPPORTED; }
std::int32_t OB_OBJECT::getParent(OB_OBJECT** out) {
  if (out) *out = nullptr;
  return OB_E_NOT_SUPPORTED;
}
std::int32_t OB_OBJECT::getFieldCount(std::uint32_t*) { return OB_E_NOT_SUPPORTED; }
std::int32_t OB_OBJECT::getFirstUserField(std::uint16_t*) { return OB_E_NOT_SUPPORTED; }
std::int32_t OB_OBJECT::getField(std::uint32_t, OT_DATA_NODE*) { return OB_E_NOT_SUPPORTED; }
std::int32_t OB_OBJECT::getFieldEx(std::uint32_t, OT_DATA_NODE*) { return OB_E_NOT_SUPPORTED; }
std::int32_t OB_OBJECT::getFieldPtr(std::uint32_t, OT_DATA_NODE**) { return OB_E_NOT_SUPPORTED; }
std::int32_t OB_OBJECT::getFieldPtrEx(std::uint32_t, OT_DATA_NODE**) { return OB_E_NOT_SUPPORTED; }
std::int32_t OB_OBJECT::setField(std::uint32_t, const OT_DATA_NODE*) { return OB_E_NOT_SUPPORTED; }
std::int32_t OB_OBJECT::setFieldEx(std::uint32_t, const OT_DATA_NODE*) { return OB_E_NOT_SUPPORTED; }
std::int32_t OB_OBJECT::invokeDynamic(OB_RUNTIME_CLASS*, std::int32_t, const char16_t*, std::uint32_t, OT_DATA_NODE*,
                                      OT_DATA_NODE*) {
  return OB_E_NOT_SUPPORTED;
}
std::int32_t OB_OBJECT::invokeStatic(OB_RUNTIME_CLASS*, std::uint16_t, std::uint32_t, OT_DATA_NODE*, OT_DATA_NODE*) {
  return OB_E_NOT_SUPPORTED;
}
std::int32_t OB_OBJECT::invokeDynamicAsync(OB_RUNTIME_CLASS*, std::int32_t, const char16_t*, std::uint32_t,
                                           OT_DATA_NODE*) {
  return OB_E_NOT_SUPPORTED;
}
std::int32_t OB_OBJECT::invokeStaticAsync(OB_RUNTIME_CLASS*, std::uint16_t, std::uint32_t, OT_DATA_NODE*) {
  return OB_E_NOT_SUPPORTED;
}
std::int32_t OB_OBJECT::isForeign() { return 0; }

// ---- The base ----
std::int32_t OB_OBJECT_BASE::markUsed() {
  used = 1;
  return 0;
}
std::int32_t OB_OBJECT_BASE::clearUsedMark() {
  used = 0;
  return 0;
}
// Only ever sets the mark: an instance with no strong entry keeps the mark it had, so
// clearUsedMark has to come first in a new round.
std::int32_t OB_OBJECT_BASE::markIfHeld() {
  if (strongCount() != 0) markUsed();
  return 0;
}
std::int32_t OB_OBJECT_BASE::reserved() { return OB_E_NOT_SUPPORTED; }
// Copies the base part only, so a derived kind needs its own override. The result is 0 even when
// allocation failed; the caller tests the pointer.
std::int32_t OB_OBJECT_BASE::clone(OB_OBJECT_BASE** out) {
  *out = new OB_OBJECT_BASE(*this);
  return 0;
}
std::int32_t OB_OBJECT_BASE::moveReferencesTo(OB_OBJECT* other) { return move_references(other); }
// The answer is positive, so a test for a negative result does not catch it, and the output stays
// unwritten.
std::int32_t OB_OBJECT_BASE::getFieldPtrChecked(std::uint32_t, OT_DATA_NODE**) { return 1; }
std::int32_t OB_OBJECT_BASE::reserved2(void*, void*, void*, void*, void*, void*) { return 0; }

// Being noexcept, a null return makes the new expression yield null without running the
// constructor. The size is capped before it is narrowed to 32 bits.
void* OB_OBJECT_BASE::operator new(std::size_t size) noexcept {
  return size > 0x7FFFFFFFu ? nullptr : KvHeap_malloc(static_cast<std::uint32_t>(size));
}
void OB_OBJECT_BASE::operator delete(void* block) noexcept {
  if (block) KvHeap_free(block);
}

// Drops the entries without touching the places they name; callers that want holders cleared or
// redirected do that first.
void OB_OBJECT::release_storage() {
  if (refs_) KvHeap_free(refs_);
  refs_ = nullptr;
  slotsUsed_ = capacity_ = 0;
  step_ = kGrowth;
  entries_ = strong_ = 0;
}

bool OB_OBJECT::room_for(std::uint32_t index) {
  if (index < capacity_) return true;
  // Counted in 64 bits so that neither the steps nor the byte size wrap. With 15 slots and index
  // 15, one step gives 30.
  std::uint64_t capacity = capacity_;
  while (capacity <= index) capacity += step_;
  const std::uint64_t bytes = capacity * sizeof(OB_REFLIST_ENTRY);
  if (bytes > 0x7FFFFFFFu) return false;
  void* grown = refs_ ? KvHeap_realloc(refs_, static_cast<std::uint32_t>(bytes))
                      : KvHeap_malloc(static_cast<std::uint32_t>(bytes));
  if (!grown) return false;
  refs_ = static_cast<OB_REFLIST_ENTRY*>(grown);
  // Zeroes the added slots only, so it must run while capacity_ still has the old count.
  std::memset(static_cast<void*>(refs_ + capacity_), 0, (capacity - capacity_) * sizeof(OB_REFLIST_ENTRY));
  capacity_ = static_cast<std::uint32_t>(capacity);
  return true;
}

std::int32_t OB_OBJECT::ob_reflist_add(void** place, std::int32_t local, const char*, std::uint32_t) {
  const auto index = static_cast<std::uint32_t>(entries_);
  if (index >= capacity_) [[unlikely]]
    return grow_and_add(place, local);
  const std::int32_t strong = local ? 0 : 1;
  refs_[index] = OB_REFLIST_ENTRY{place, strong};
  entries_ = static_cast<std::int32_t>(index + 1);
  strong_ += strong;
  // A high-water mark: removals do not lower it, only release_storage resets it.
  if (index + 1 > slotsUsed_) slotsUsed_ = index + 1;
  return 0;
}

// Apart from the append, which then makes no call and keeps no registers.
[[gnu::noinline]] std::int32_t OB_OBJECT::grow_and_add(void** place, std::int32_t local) {
  // Once there is room, the second call finds the index below the capacity and appends, so the two
  // do not recurse further. On failure the list and its counts are unchanged.
  if (!room_for(static_cast<std::uint32_t>(entries_))) return OB_E_FAIL;
  return ob_reflist_add(place, local, nullptr, 0);
}

// The first entry with the place goes, whichever the others are: a place
// registered twice keeps its later entry (and that entry's strength). The
// scan runs from the front for that reason; the place is cleared last, so
// that the list is read once.
std::int32_t OB_OBJECT::ob_reflist_remove(void** place) {
  OB_REFLIST_ENTRY* const refs = refs_;
  const std::int32_t n = entries_;
  for (std::int32_t i = 0; i < n; ++i) {
    if (refs[i].place != place) continue;
    const std::int32_t last = n - 1;
    entries_ = last;
    // Read before the next line overwrites this entry. Removing A from [A weak, B strong, A
    // strong] leaves [A strong, B strong] and a count of 2.
    if (refs[i].strong) --strong_;
    refs[i] = refs[last];
    refs[last] = OB_REFLIST_ENTRY{nullptr, 0};
    if (place && *place == this) *place = nullptr;
    return 0;
  }
  return OB_E_FAIL;
}

std::int32_t OB_OBJECT::ob_reflist_update(void** oldPlace, void** newPlace) {
  for (std::int32_t i = 0; i < entries_; ++i) {
    if (refs_[i].place != oldPlace) continue;
    // The new place is only registered, not written; storing the pointer there is the caller's
    // part. A result of 0 means the old place was found, not that the entry moved.
    if (newPlace != oldPlace && oldPlace && *oldPlace == this) refs_[i].place = newPlace;
    return 0;
  }
  return OB_E_FAIL;
}

std::int32_t OB_OBJECT::ob_reflist_clear() {
  for (std::int32_t i = 0; i < entries_; ++i) {
    // A place registered twice is nulled at its first entry and skipped at the second.
    if (refs_[i].place && *refs_[i].place == this) *refs_[i].place = nullptr;
  }
  release_storage();
  return 0;
}

std::int32_t OB_OBJECT::move_references(OB_OBJECT* other) {
  // Moving to itself would append to the list being walked and then free it.
  if (!other || other == this) return 0;
  for (std::int32_t i = 0; i < entries_; ++i) {
    const OB_REFLIST_ENTRY e = refs_[i];
    if (e.place) *e.place = other;
    // The argument means "local", hence the inverted strength.
    other->ob_reflist_add(e.place, e.strong ? 0 : 1, nullptr, 0);
  }
  release_storage();
  return 0;
}

OB_REFPKT* ot_build_simple_refpak(ob_this* c, OT_DATA_NODE* record, std::uint16_t groupId) {
  // The packet borrows the record: no reference entry is made, and freeing the packet leaves the
  // record alone.
  if (!c || !record) return nullptr;
  auto* p = static_cast<OB_REFPKT*>(kvvm::ot::alloc_block(c, sizeof(OB_REFPKT)));
  if (!p) return nullptr;
  *p = OB_REFPKT{OB_REFPKT_PLACE, static_cast<std::uint16_t>((record->type & 0xC000) ? groupId : OB_NO_GROUP),
                 record->type, record->style, record, 0, nullptr, 0};
  return p;
}

namespace {

// A field packet: the field's declared type and style from the class's
// image, and a strong entry of the packet on the instance.
OB_REFPKT* field_packet(ob_this* c, std::uint32_t kind, std::uint16_t groupId, OB_OBJECT* instance,
                        std::uint32_t field, OB_FIELD_NOTIFIER notifier, std::uint32_t item) {
  if (!c || !instance) return nullptr;
  OB_RUNTIME_CLASS* rc = nullptr;
  // An instance that answers getClassRef with OB_E_NOT_SUPPORTED, a negative value, gets no
  // packet.
  if (instance->getClassRef(&rc) < 0 || !rc || field >= rc->imageCount || !rc->image) return nullptr;
  const OT_DATA_NODE& declared = rc->image[field];
  auto* p = static_cast<OB_REFPKT*>(kvvm::ot::alloc_block(c, sizeof(OB_REFPKT)));
  if (!p) return nullptr;
  *p = OB_REFPKT{kind, static_cast<std::uint16_t>((declared.type & 0xC000) ? groupId : OB_NO_GROUP), declared.type,
                 declared.style, instance, field, notifier, item};
  // The list now holds an address inside the packet, so the packet must not be moved or freed
  // while the entry stands.
  ob_insert_inst_ref_dbg(c, instance, &p->target, "otassign", __LINE__);
  return p;
}

}  // namespace

OB_REFPKT* ot_build_field_refpak(ob_this* c, std::uint16_t groupId, OB_OBJECT* instance, std::uint32_t field,
                                 std::uint32_t, std::int32_t notify) {
  return field_packet(c, OB_REFPKT_FIELD, groupId, instance, field,
                      notify > 0 ? kvvm::ob::seams().fn_field_update : nullptr, 0);
}

OB_REFPKT* ot_build_flditem_refpak(ob_this* c, OT_DATA_NODE*, std::uint16_t groupId, OB_OBJECT* instance,
                                   std::uint32_t field, std::uint32_t item) {
  return field_packet(c, OB_REFPKT_FIELD_ITEM, groupId, instance, field, kvvm::ob::seams().fn_field_item_update,
                      item);
}

void ot_free_refpak(ob_this* c, OB_REFPKT* p) {
  if (!p) return;
  // For a kind-0 packet the target is a value record, not an instance. A field packet's target may
  // already be null if ob_reflist_clear ran on its instance.
  if (p->kind != OB_REFPKT_PLACE && p->target) ob_clear_instance_ref(c, &p->target);
  kvvm::ot::free_block(c, p);
}
