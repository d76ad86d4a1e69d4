#pragma once
// The instance family. OB_OBJECT is the root: the COM-style reference
// operations, the reference list through which every holder of an instance
// pointer registers its place (with the count of strong entries, holds of
// the runtime outside the script's data that keep the instance alive on
// their own), and the instance operations, which the root answers with
// "not supported". OB_OBJECT_BASE adds the used mark of garbage collection
// and the operations that collection and copying use. Local instances
// (obobjloc.h) fill the operations in; remote and proxy instances keep the
// same slot order.
#include <cstdint>

#include "platform/com/com.h"
#include "vm/export.h"

struct OT_DATA_NODE;
struct OB_RUNTIME_CLASS;
struct ob_this;

// The answer of an operation this kind of instance does not support.
constexpr std::int32_t OB_E_NOT_SUPPORTED = static_cast<std::int32_t>(0x80040C40u);

// A registered holder: the place that holds a pointer to the instance.
struct OB_REFLIST_ENTRY {
  void** place;
  std::int32_t strong;
};

class KVVM_API OB_OBJECT : public kvp::IUnknown {
 public:
  static constexpr std::int32_t kGrowth = 15;

  OB_OBJECT() = default;
  OB_OBJECT(const OB_OBJECT&) = delete;
  OB_OBJECT& operator=(const OB_OBJECT&) = delete;

  // ---- Slots 0-3 ----
  kvp::HRESULT QueryInterface(kvp::REFIID iid, void** out) override;  // out null, 0x80004002
  std::uint32_t AddRef() override { return 1; }
  std::uint32_t Release() override { return 1; }
  // The deleting destructor frees the reference-list storage.
  virtual ~OB_OBJECT();

  // ---- Slots 4-20: instance operations ----
  virtual std::int32_t destroy(std::int32_t flag, std::int32_t force);
  virtual std::int32_t getClassRef(OB_RUNTIME_CLASS** out);
  virtual std::int32_t getClassName(const char16_t** out);
  virtual std::int32_t getParent(OB_OBJECT** out);
  virtual std::int32_t getFieldCount(std::uint32_t* out);
  virtual std::int32_t getFirstUserField(std::uint16_t* out);
  virtual std::int32_t getField(std::uint32_t index, OT_DATA_NODE* out);
  virtual std::int32_t getFieldEx(std::uint32_t key, OT_DATA_NODE* out);
  virtual std::int32_t getFieldPtr(std::uint32_t index, OT_DATA_NODE** out);
  virtual std::int32_t getFieldPtrEx(std::uint32_t key, OT_DATA_NODE** out);
  virtual std::int32_t setField(std::uint32_t index, const OT_DATA_NODE* value);
  virtual std::int32_t setFieldEx(std::uint32_t key, const OT_DATA_NODE* value);
  // Calls through the runtime class: the class named (or the instance's own
  // when null), by routine name (dynamic) or number (static), synchronous or
  // posted.
  virtual std::int32_t invokeDynamic(OB_RUNTIME_CLASS* cls, std::int32_t optional, const char16_t* name,
                                     std::uint32_t argCount, OT_DATA_NODE* args, OT_DATA_NODE* result);
  virtual std::int32_t invokeStatic(OB_RUNTIME_CLASS* cls, std::uint16_t routine, std::uint32_t argCount,
                                    OT_DATA_NODE* args, OT_DATA_NODE* result);
  virtual std::int32_t invokeDynamicAsync(OB_RUNTIME_CLASS* cls, std::int32_t optional, const char16_t* name,
                                          std::uint32_t argCount, OT_DATA_NODE* args);
  virtual std::int32_t invokeStaticAsync(OB_RUNTIME_CLASS* cls, std::uint16_t routine, std::uint32_t argCount,
                                         OT_DATA_NODE* args);
  // 1 for instances whose calls go to another session or a native object.
  virtual std::int32_t isForeign();

  // ---- The reference list ----
  // Appends {place, strong when not local}: 0.
  std::int32_t ob_reflist_add(void** place, std::int32_t local, const char* file, std::uint32_t line);
  // 0, or 0x80004005 when no entry has the place. A place that still points
  // here is cleared; the last entry fills the gap.
  std::int32_t ob_reflist_remove(void** place);
  // The runtime's hold of the instance for the time of a call: a strong
  // entry for a place of the caller's frame, appended as ob_reflist_add
  // appends it, without its call. 0, or 0x80004005 when no room is left.
  std::int32_t ob_reflist_hold(void** place) {
    const auto index = static_cast<std::uint32_t>(entries_);
    if (index >= capacity_) [[unlikely]]
      return grow_and_add(place, 0);
    refs_[index] = OB_REFLIST_ENTRY{place, 1};
    entries_ = static_cast<std::int32_t>(index + 1);
    ++strong_;
    if (index + 1 > slotsUsed_) slotsUsed_ = index + 1;
    return 0;
  }
  // Ends such a hold as ob_reflist_remove would. The hold's entry is the
  // last one unless the call registered holders of its own that still
  // stand, and no other entry has its place (the caller registered it
  // once), so the last entry goes without a scan; else ob_reflist_remove.
  std::int32_t ob_reflist_let_go(void** place) {
    const std::int32_t last = entries_ - 1;
    if (last < 0 || refs_[last].place != place) [[unlikely]]
      return ob_reflist_remove(place);
    entries_ = last;
    if (refs_[last].strong) --strong_;
    refs_[last] = OB_REFLIST_ENTRY{nullptr, 0};
    if (place && *place == this) *place = nullptr;
    return 0;
  }
  // 0, or 0x80004005 when no entry has the old place; the entry moves only
  // when the places differ and the old one still points here.
  std::int32_t ob_reflist_update(void** oldPlace, void** newPlace);
  // Clears every place that still points here and drops all entries: 0.
  std::int32_t ob_reflist_clear();

  std::int32_t entryCount() const { return entries_; }
  std::int32_t strongCount() const { return strong_; }
  std::uint32_t capacity() const { return capacity_; }
  const OB_REFLIST_ENTRY* entries() const { return refs_; }

 protected:
  // Every holder now points to the other instance, whose list takes the
  // entries (and their strong count): 0.
  std::int32_t move_references(OB_OBJECT* other);

 private:
  bool room_for(std::uint32_t index);
  std::int32_t grow_and_add(void** place, std::int32_t local);
  void release_storage();

  OB_REFLIST_ENTRY* refs_ = nullptr;
  std::uint32_t slotsUsed_ = 0;
  std::uint32_t capacity_ = 0;
  std::uint32_t step_ = kGrowth;
  [[maybe_unused]] void* pool_ = nullptr;  // always none: the storage is a heap block
  std::int32_t entries_ = 0;
  std::int32_t strong_ = 0;
};

// The common base of instances: the used mark of garbage collection.
class KVVM_API OB_OBJECT_BASE : public OB_OBJECT {
 public:
  OB_OBJECT_BASE() = default;
  // A copy has an empty reference list and the same used mark.
  OB_OBJECT_BASE(const OB_OBJECT_BASE& from) : OB_OBJECT(), used(from.used) {}

  // ---- Slots 21-29 ----
  virtual std::int32_t isMarkedUsed() { return used; }
  virtual std::int32_t markUsed();
  virtual std::int32_t clearUsedMark();
  // Marks the instance when a strong entry holds it: 0.
  virtual std::int32_t markIfHeld();
  virtual std::int32_t reserved();
  // A new copy in out (null when none could be made): 0.
  virtual std::int32_t clone(OB_OBJECT_BASE** out);
  virtual std::int32_t moveReferencesTo(OB_OBJECT* other);
  virtual std::int32_t getFieldPtrChecked(std::uint32_t index, OT_DATA_NODE** out);
  virtual std::int32_t reserved2(void*, void*, void*, void*, void*, void*);

  static void* operator new(std::size_t size) noexcept;
  static void operator delete(void* block) noexcept;

  std::int32_t used = 0;
};

// A reference packet: what a by-reference argument or a reference to a
// field holds. Kind 0 names a value record; kinds 1 and 2 a field, or an
// item of an array field, of an instance (which holds a strong entry for
// the packet's target word).
using OB_FIELD_NOTIFIER = void (*)(ob_this* context, OB_OBJECT* instance, std::uint32_t field, std::uint32_t item);

struct OB_REFPKT {
  std::uint32_t kind;
  std::uint16_t groupId;  // of the target's class; 0xFFFF for a simple type
  std::uint16_t type;
  std::uint16_t style;
  void* target;           // kind 0: the value record; kinds 1 and 2: the instance
  std::uint32_t fieldIndex;
  OB_FIELD_NOTIFIER notifier;
  std::uint32_t itemIndex;
};

enum : std::uint32_t {
  OB_REFPKT_PLACE = 0,
  OB_REFPKT_FIELD = 1,
  OB_REFPKT_FIELD_ITEM = 2,
};

extern "C" {

// A kind-0 packet naming the record, in the session's value sub-pool, or null.
KVVM_API OB_REFPKT* ot_build_simple_refpak(ob_this* context, OT_DATA_NODE* record, std::uint16_t groupId);
// A kind-1 packet naming a field of the instance, with the field's declared
// type and style; the field-update notifier when notify is positive. Null
// when the instance has no such field or no room is left.
KVVM_API OB_REFPKT* ot_build_field_refpak(ob_this* context, std::uint16_t groupId, OB_OBJECT* instance,
                                          std::uint32_t field, std::uint32_t unused, std::int32_t notify);
// A kind-2 packet naming one item of an array field.
KVVM_API OB_REFPKT* ot_build_flditem_refpak(ob_this* context, OT_DATA_NODE* item, std::uint16_t groupId,
                                            OB_OBJECT* instance, std::uint32_t field, std::uint32_t itemIndex);
// Frees a packet, dropping its instance's entry first.
KVVM_API void ot_free_refpak(ob_this* context, OB_REFPKT* packet);

}  // extern "C"
