#pragma once
// Instances that live in the session: their field values (a copy of the
// class's instance image), creation with its guard against circular
// construction, the constructor and destructor events, copying, the slot in
// the instance list of their class's group, and the marking of garbage
// collection. Also the creation entry points by class word and by name, the
// field places and the reference packets of instance fields.
#include <cstddef>
#include <cstdint>

#include "vm/interp/rtcall.h"
#include "vm/objmgr/obgroup.h"
#include "vm/objmgr/obobject.h"
#include "vm/objmgr/objapi.h"

struct OB_TYPE_DESCRIPTOR;

namespace kvvm::ob {
struct MadeClass;
}

// Results of creation by name.
constexpr std::int32_t OB_E_NO_SUCH_TYPE = static_cast<std::int32_t>(0x80040C4Au);
constexpr std::int32_t OB_E_TYPE_IS_ENUM = static_cast<std::int32_t>(0x80040C4Bu);
constexpr std::int32_t OB_E_AUTOINSTANTIATE = static_cast<std::int32_t>(0x80040C4Cu);
constexpr std::int32_t OB_E_NOT_CREATED = static_cast<std::int32_t>(0x80040C4Du);

// The menu system class, whose instances know their owner in field 9.
constexpr std::uint16_t OB_MENU_CLASS = 0x40AF;
constexpr std::uint32_t OB_MENU_OWNER_FIELD = 9;

class KVVM_API OB_OBJECT_LOCAL : public OB_OBJECT_BASE {
 public:
  // A new instance of the class (constructor event run): 0, or a negative
  // code with *out null.
  static std::int32_t create(ob_this* context, OB_GROUP_DATA* group, std::uint16_t classWord, OB_OBJECT* parent,
                             OB_OBJECT_LOCAL** out);
  // create without parent, noting in *learn (when given) what the look-ups
  // answered for the class.
  static std::int32_t create_learning(ob_this* context, OB_GROUP_DATA* group, std::uint16_t classWord,
                                      OB_OBJECT_LOCAL** out, kvvm::ob::MadeClass* learn);
  // create, without parent, of a class whose resolution, runtime class,
  // descriptor and constructor event a creation noted before
  // (create_learning) under the look-up stamp in force: the same creation
  // without those look-ups.
  static std::int32_t create_made(ob_this* context, const kvvm::ob::MadeClass& made, OB_OBJECT_LOCAL** out);

  // An instance's block starts a cache line (KvHeap_mallocLines), so that
  // a collection's walk reads two of its lines, not three.
  static void* operator new(std::size_t size) noexcept;
  static void operator delete(void* block) noexcept;

  OB_OBJECT_LOCAL() = default;
  // Copy construction: the source's class, parent and field values (deep
  // copies), an empty reference list, a slot of its own in the group list.
  OB_OBJECT_LOCAL(const OB_OBJECT_LOCAL& from);
  ~OB_OBJECT_LOCAL() override;

  // 0, or 0x80004005.
  std::int32_t initialize(ob_this* context, OB_GROUP_DATA* group, std::uint16_t classWord, OB_OBJECT* parent);
  // Runs the destructor event, clears every holder, leaves the parent's list
  // and the group list and frees the field values: 0, or the event's failure.
  std::int32_t deinitialize();

  std::int32_t destroy(std::int32_t flag, std::int32_t force) override;
  std::int32_t getClassRef(OB_RUNTIME_CLASS** out) override;
  std::int32_t getClassName(const char16_t** out) override;
  std::int32_t getParent(OB_OBJECT** out) override;
  std::int32_t getFieldCount(std::uint32_t* out) override;
  std::int32_t getFirstUserField(std::uint16_t* out) override;
  std::int32_t getField(std::uint32_t index, OT_DATA_NODE* out) override;
  std::int32_t getFieldEx(std::uint32_t key, OT_DATA_NODE* out) override;
  std::int32_t getFieldPtr(std::uint32_t index, OT_DATA_NODE** out) override;
  std::int32_t setField(std::uint32_t index, const OT_DATA_NODE* value) override;
  std::int32_t invokeDynamic(OB_RUNTIME_CLASS* cls, std::int32_t optional, const char16_t* name,
                             std::uint32_t argCount, OT_DATA_NODE* args, OT_DATA_NODE* result) override;
  std::int32_t invokeStatic(OB_RUNTIME_CLASS* cls, std::uint16_t routine, std::uint32_t argCount, OT_DATA_NODE* args,
                            OT_DATA_NODE* result) override;
  std::int32_t invokeDynamicAsync(OB_RUNTIME_CLASS* cls, std::int32_t optional, const char16_t* name,
                                  std::uint32_t argCount, OT_DATA_NODE* args) override;
  std::int32_t invokeStaticAsync(OB_RUNTIME_CLASS* cls, std::uint16_t routine, std::uint32_t argCount,
                                 OT_DATA_NODE* args) override;
  // invokeStatic, with the arguments on the expression stack and without
  // result, of a routine whose entry the caller found before for the class
  // (kvvm::ob::invoke_known): while the object manager's static invoke is
  // its own, the same call without the look-ups.
  std::int32_t invokeKnown(OB_RUNTIME_CLASS* cls, std::uint16_t routine, std::uint32_t argCount,
                           const kvvm::rt::RoutineEntry& entry);
  // The used mark is the base's word and marking is ob_mark_rtinst_used,
  // for a local instance of any kind: a collection reads and sets the marks
  // of a group's instances, which are all local, without their tables.
  std::int32_t isMarkedUsed() final { return used; }
  std::int32_t markUsed() final;
  std::int32_t clearUsedMark() final {
    used = 0;
    return 0;
  }
  std::int32_t markIfHeld() final;
  std::int32_t clone(OB_OBJECT_BASE** out) override;
  std::int32_t getFieldPtrChecked(std::uint32_t index, OT_DATA_NODE** out) override;

  ob_this* context = nullptr;
  OB_RUNTIME_CLASS* runtimeClass = nullptr;
  OB_OBJECT* parent = nullptr;
  OT_DATA_NODE* image = nullptr;
  std::uint32_t listIndex = 0xFFFFFFFFu;
  std::int32_t noDestructor = 0;
  void* underlying = nullptr;  // the native object attached to the instance

 private:
  // create, with what was found before for the class (made), or noting
  // in learn what the look-ups answer.
  static std::int32_t make(ob_this* context, OB_GROUP_DATA* group, std::uint16_t classWord, OB_OBJECT* parent,
                           OB_OBJECT_LOCAL** out, const kvvm::ob::MadeClass* made, kvvm::ob::MadeClass* learn);
  // initialize, noting in learn (when given) what the look-ups answered.
  std::int32_t start(ob_this* context, OB_GROUP_DATA* group, std::uint16_t classWord, OB_OBJECT* parent,
                     kvvm::ob::MadeClass* learn);
  // initialize's steps after the class's runtime class and descriptor.
  std::int32_t fill(ob_this* context, OB_GROUP_DATA* group, std::uint16_t classWord, OB_OBJECT* parent,
                    OB_TYPE_DESCRIPTOR* descriptor, const kvvm::ob::MadeClass* made, kvvm::ob::MadeClass* learn);
  std::uint32_t field_count() const;
  void add_to_group_list();
  void remove_from_group_list();
  void free_image();
};

extern "C" {

// 1 with out {instance, 0x0D00, class word}; 0 when no instance was made
// (out untouched); any other answer of the class resolution as it is.
KVVM_API std::int32_t ob_create_object(ob_this* context, OT_DATA_NODE* out, OB_GROUP_DATA* group,
                                       std::uint16_t classWord);
// 0 with out {instance, 0x0D00, class word}; else 0x80040C4A-0x80040C4D
// with out null-marked (0x0D01).
KVVM_API std::int32_t ob_create_object_using(ob_this* context, OT_DATA_NODE* out, OB_OBJECT* scope,
                                             const char16_t* className);
// The field's record, or null when the index is not below the field count.
KVVM_API OT_DATA_NODE* ob_instance_lv(ob_this* context, OB_OBJECT* instance, std::uint32_t field);
KVVM_API void ob_instance_fldupdate_refpkt(ob_this* context, OT_DATA_NODE* out, OB_OBJECT* instance,
                                           std::uint32_t field);
KVVM_API void ob_instance_flditemupdate_refpkt(ob_this* context, OT_DATA_NODE* out, OB_OBJECT* instance,
                                               std::uint16_t groupId, std::uint32_t field, OT_DATA_NODE* item,
                                               std::uint32_t itemIndex);
KVVM_API void ob_instance_simple_refpkt(ob_this* context, OT_DATA_NODE* out, OB_OBJECT* instance,
                                        std::uint32_t field);
// The mark of garbage collection: the instance, its group, its parent and
// what its fields reach.
KVVM_API std::int32_t ob_mark_rtinst_used(ob_this* context, OB_OBJECT_LOCAL* instance);

}  // extern "C"

namespace kvvm::ob {
// The count of creations in progress in this thread (nested creations).
std::int32_t creation_depth();
// The run-time error a failed static invoke of a local instance reports.
void static_call_error(ob_this* context, std::int32_t result);

// What a creation needs of a class beyond its name, as the look-ups answer
// while the look-up stamp stays: the class resolved (ob_class_indirect) and
// what that left in the session's group search result, its runtime class
// and type descriptor, whether it is nested (its instances take the current
// instance as parent), and how its constructor event runs. Whether it
// descends from the menu class and whether an ancestor lies in a newer
// group are asked only by some creations: -1 while no creation asked.
struct MadeClass {
  enum class Event : std::uint8_t {
    Invoked,  // through the object manager's static invoke
    None,     // the class has no constructor event: nothing runs
    Known,    // the routine entry below, without its look-up
  };
  OB_GROUP_DATA* group = nullptr;
  std::uint16_t classWord = 0;
  std::uint32_t searchResult = 0;
  OB_RUNTIME_CLASS* runtimeClass = nullptr;  // null: nothing is known
  OB_TYPE_DESCRIPTOR* descriptor = nullptr;
  bool nested = false;
  std::int8_t menu = -1;
  std::int8_t ancestorNewer = -1;
  Event event = Event::Invoked;
  kvvm::rt::RoutineEntry constructor;

  bool operator==(const MadeClass& o) const;
};

// What a creation by name found for its name: the class's group and word,
// what the search left in the session's group search result, and what the
// creation needs of the class. Only a class that creation may make (neither
// an enumeration nor one created automatically) is answered.
struct CreationClass {
  OB_GROUP_DATA* group;
  std::uint16_t classWord;
  std::uint32_t searchResult;
  MadeClass made;

  bool operator==(const CreationClass& o) const {
    return group == o.group && classWord == o.classWord && searchResult == o.searchResult && made == o.made;
  }
};
// ob_create_object_using, telling (in *found, when given) the class it
// looked up when that class may be created.
std::int32_t create_object_using(ob_this* context, OT_DATA_NODE* out, OB_OBJECT* scope, const char16_t* className,
                                 CreationClass* found);
// ob_create_object_using of the class it found before for the name (in the
// scope given): no look-up by name, unless the session may trace, whose
// lines the look-ups write. The name, asked for only when no instance is
// made or the look-ups run, is the one the error names.
std::int32_t create_object_found(ob_this* context, OT_DATA_NODE* out, OB_OBJECT* scope, const CreationClass& found,
                                 const char16_t* (*name)(ob_this* context, const void* at), const void* at);
}  // namespace kvvm::ob
