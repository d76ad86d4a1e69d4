#pragma once
// The root of the instance family: the reference list through which every
// holder of an instance pointer registers its place, with the count of
// strong entries (holds of the runtime outside the script's data, which keep
// the instance alive on their own) and the used mark of garbage collection.
#include <cstdint>

#include "vm/export.h"

struct OT_DATA_NODE;
struct ob_this;

// A registered holder: the place that holds a pointer to the instance.
struct OB_REFLIST_ENTRY {
  void** place;
  std::int32_t strong;
};

class KVVM_API OB_OBJECT {
 public:
  static constexpr std::int32_t kGrowth = 15;

  OB_OBJECT() = default;
  OB_OBJECT(const OB_OBJECT&) = delete;
  OB_OBJECT& operator=(const OB_OBJECT&) = delete;
  virtual ~OB_OBJECT();

  // Appends {place, strong when not local}: 0.
  std::int32_t ob_reflist_add(void** place, std::int32_t local, const char* file, std::uint32_t line);
  // 0, or 0x80004005 when no entry has the place. A place that still points
  // here is cleared; the last entry fills the gap.
  std::int32_t ob_reflist_remove(void** place);
  // 0, or 0x80004005 when no entry has the old place; the entry moves only
  // when the places differ and the old one still points here.
  std::int32_t ob_reflist_update(void** oldPlace, void** newPlace);
  // Clears every place that still points here and drops all entries: 0.
  std::int32_t ob_reflist_clear();
  // Every holder now points to the other instance, whose list takes the
  // entries (and their strong count): 0.
  std::int32_t moveReferencesTo(OB_OBJECT* other);

  std::int32_t entryCount() const { return entries_; }
  std::int32_t strongCount() const { return strong_; }
  std::uint32_t capacity() const { return capacity_; }
  const OB_REFLIST_ENTRY* entries() const { return refs_; }

 private:
  bool room_for(std::uint32_t index);
  void release_storage();

  OB_REFLIST_ENTRY* refs_ = nullptr;
  std::uint32_t slotsUsed_ = 0;
  std::uint32_t capacity_ = 0;
  std::uint32_t step_ = kGrowth;
  void* pool_ = nullptr;  // always none: the storage is a heap block
  std::int32_t entries_ = 0;
  std::int32_t strong_ = 0;
};

// The common base of instances: the used mark of garbage collection.
class KVVM_API OB_OBJECT_BASE : public OB_OBJECT {
 public:
  std::int32_t used = 0;
};

// A reference packet: what a by-reference argument or a reference to a
// field holds. Kind 0 names a value record; kinds 1 and 2 a field, or an
// item of an array field, of an instance.
struct OB_REFPKT {
  std::uint32_t kind;
  std::uint16_t groupId;  // of the target's class; 0xFFFF for a simple type
  std::uint16_t type;
  std::uint16_t style;
  void* target;           // kind 0: the value record; kinds 1 and 2: the instance
  std::uint32_t fieldIndex;
  void* notifier;
  std::uint32_t itemIndex;
};

extern "C" {

// A kind-0 packet naming the record, in the session's value sub-pool, or null.
KVVM_API OB_REFPKT* ot_build_simple_refpak(ob_this* context, OT_DATA_NODE* record, std::uint16_t groupId);

}  // extern "C"
