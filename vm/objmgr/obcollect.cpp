// Group locks, group instances and garbage collection; the flat operations
// on runtime instances.
#include "vm/objmgr/obcollect.h"

#include <cstring>
#include <optional>
#include <type_traits>
#include <vector>

#include "base/containers/shgrwblk.h"
#include "platform/clock/clock.h"
#include "vm/interp/rtengine.h"
#include "vm/objmgr/obarray.h"
#include "vm/objmgr/obclass.h"
#include "vm/objmgr/obglbsym.h"
#include "vm/objmgr/obgroupio.h"
#include "vm/objmgr/obinternal.h"
#include "vm/objmgr/obloader.h"
#include "vm/objmgr/obobjloc.h"
#include "vm/objmgr/obroutine.h"
#include "vm/objmgr/obsymtab.h"
#include "vm/objmgr/obtypes.h"
#include "vm/trace/trhook.h"
#include "vm/values/ottools.h"

// The native-extension layer's marking of what extensions hold, where it is linked.
extern "C" void kvext_mark_used(ob_this* context) __attribute__((weak));

namespace {

constexpr std::int32_t kTraceLocks = 24;
constexpr std::int32_t kTraceQuery = 20;
constexpr std::int32_t kTraceInstance = 23;
constexpr std::int32_t kTraceMark = 110;
constexpr std::int32_t kTraceCollect = 111;

OB_GROUP_ENTRY* table(ob_this* c) { return static_cast<OB_GROUP_ENTRY*>(c->groupTable); }
OB_GROUP_ENTRY* entry(ob_this* c, std::uint16_t id) {
  return c->groupTable && id < c->groupTableSize ? &table(c)[id] : nullptr;
}
OB_GROUP_ENTRY* entry_of(ob_this* c, const OB_GROUP_DATA* g) { return g ? entry(c, g->groupId) : nullptr; }

const char16_t* name_of(OB_OBJECT* instance) {
  const char16_t* n = nullptr;
  return instance && instance->getClassName(&n) >= 0 && n ? n : u"";
}

// The instance a slot holds: none for an empty slot and for a link of the
// free-slot chain (an address inside the slot block). A group's slots hold
// local instances only: each puts itself in its group's list.
OB_OBJECT_LOCAL* slot_instance(const sh_grwblk* b, std::uint32_t i) {
  void* v = static_cast<void**>(b->data)[i];
  const auto a = reinterpret_cast<std::uintptr_t>(v);
  const auto low = reinterpret_cast<std::uintptr_t>(b->data);
  const std::uintptr_t high = low + static_cast<std::uintptr_t>(b->capacity) * sizeof(void*);
  if (!v || (a >= low && a < high)) return nullptr;
  return static_cast<OB_OBJECT_LOCAL*>(v);
}

// Asks for the line at the offset from the address: a prefetch never
// faults, so the address need not be valid (a link of the free-slot
// chain, the heap's header before a block).
void ask_for_line(const void* at, std::ptrdiff_t offset = 0) {
  __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(at) + offset));
}

// How many slots (or instances of a list) ahead a walk asks for the
// instance it will read: the instances of a large group lie far apart, and
// each walk would otherwise wait for every one of them in turn.
constexpr std::uint32_t kFetchAhead = 16;

// The first two lines of an instance, where a walk that reads most of it
// asks for it first.
void ask_for_lines(const void* instance) {
  ask_for_line(instance);
  ask_for_line(instance, 64);
}
// The line of a local instance's used mark and entry counts, the last
// words of its root and the first of its base: all that unmarking one that
// is referred to reads, since a local instance's mark is read and set
// without its table.
void ask_for_mark_word(const void* instance) {
  ask_for_line(instance, static_cast<std::ptrdiff_t>(sizeof(OB_OBJECT)) - 8);
  ask_for_line(instance, static_cast<std::ptrdiff_t>(sizeof(OB_OBJECT)) + 3);
}
// Every line of a local instance.
void ask_for_whole(const void* instance) {
  ask_for_lines(instance);
  ask_for_line(instance, static_cast<std::ptrdiff_t>(sizeof(OB_OBJECT_LOCAL)) - 1);
}
// The heap's headers before a block, which freeing it reads and writes:
// the 32 bytes before a small block.
void ask_for_headers(const void* block) {
  ask_for_line(block, -32);
  ask_for_line(block, -16);
}
// For a walk that asks for its instances in steps of its own.
void ask_for_nothing(const void*) {}

// Calls f for each instance of the entry's slots (with the slot's index,
// when f takes it), having asked for the slot's instance the walk reads
// later with ask; the slots are read again after each call, which may
// destroy instances and free slots.
template <typename A, typename F>
void each_instance(OB_GROUP_ENTRY& e, A&& ask, F&& f) {
  for (std::uint32_t i = 0; e.instanceSlots && e.instanceSlots->data && i < e.instanceSlots->count; ++i) {
    // a prefetch never faults: a link of the free-slot chain is asked for too
    if (i + 3 * kFetchAhead < e.instanceSlots->count) {
      if (const void* ahead = static_cast<void**>(e.instanceSlots->data)[i + 3 * kFetchAhead]) ask(ahead);
    }
    OB_OBJECT_LOCAL* inst = slot_instance(e.instanceSlots, i);
    if (!inst) continue;
    if constexpr (std::is_invocable_v<F, OB_OBJECT_LOCAL*, std::uint32_t>) {
      f(inst, i);
    } else {
      f(inst);
    }
  }
}

// The common base of an instance. The cast compares type names, so a
// collection asks it once per kind of instance: the instance's table of
// operations names its kind and fixes where the base lies in it. What the
// thread learnt is dropped when a collection begins (a library unloaded
// since may have left its table's address to another kind).
struct KnownKind {
  const void* table;
  std::ptrdiff_t offset;       // of the base, or -1 for no base
  std::ptrdiff_t localOffset;  // of the local instance, or -1 for another kind
};
constexpr std::size_t kKnownKinds = 64;
thread_local KnownKind t_known[kKnownKinds];

void forget_known_kinds() {
  for (KnownKind& k : t_known) k = KnownKind{nullptr, -1, -1};
}

const KnownKind& kind_of(OB_OBJECT* instance) {
  const void* table = nullptr;
  std::memcpy(&table, static_cast<const void*>(instance), sizeof table);
  KnownKind& k = t_known[(reinterpret_cast<std::uintptr_t>(table) >> 4) % kKnownKinds];
  if (k.table != table) {
    auto offset = [instance](const void* part) {
      return part ? static_cast<const char*>(part) - reinterpret_cast<const char*>(instance) : std::ptrdiff_t{-1};
    };
    k.table = table;
    k.offset = offset(dynamic_cast<OB_OBJECT_BASE*>(instance));
    k.localOffset = offset(dynamic_cast<OB_OBJECT_LOCAL*>(instance));
  }
  return k;
}

OB_OBJECT_BASE* base_of(OB_OBJECT* instance) {
  if (!instance) return nullptr;
  const KnownKind& k = kind_of(instance);
  return k.offset < 0 ? nullptr : reinterpret_cast<OB_OBJECT_BASE*>(reinterpret_cast<char*>(instance) + k.offset);
}

// Marks the instance; a local one is marked without a call through its table.
void mark_instance(OB_OBJECT* instance) {
  if (!instance) return;
  const KnownKind& k = kind_of(instance);
  if (k.localOffset >= 0) {
    reinterpret_cast<OB_OBJECT_LOCAL*>(reinterpret_cast<char*>(instance) + k.localOffset)->markUsed();
  } else if (k.offset >= 0) {
    reinterpret_cast<OB_OBJECT_BASE*>(reinterpret_cast<char*>(instance) + k.offset)->markUsed();
  }
}

// Whether a field declared so may hold an instance, or an array or packet
// that reaches one. A field of an enumeration keeps its enumeration style
// through every store, and marking passes over such a value.
bool may_refer(const OT_DATA_NODE& declared) {
  return ot_is_array(&declared) || ot_is_refpkt(&declared) || declared.type == OT_ANY ||
         (declared.type >= 0x4000 && declared.type < 0xC000 && !(declared.style & OT_STYLE_ENUM));
}

// The fields marking reads of a class (kvvm::ob::fields_to_mark), kept in
// the class's markFields from the first collection that marks one of its
// instances: a block of the class's pool, which goes with the class. It
// holds its image's place and length too, so that an image put in place
// without the list being dropped is looked at again. Answered only to the
// context that marks, the only one that writes its classes' lists.
constexpr std::uint32_t kMaxFieldsToMark = 46;
struct ClassFields {
  const OT_DATA_NODE* image;
  std::uint32_t imageCount;
  std::uint32_t count;  // kMaxFieldsToMark + 1: every field is read
  std::uint16_t fields[kMaxFieldsToMark];
};
// The list of a class whose own block could not be had.
thread_local constinit ClassFields t_unkeptFields = {};
thread_local constinit const ob_this* t_marking = nullptr;

void learn_fields(const OB_RUNTIME_CLASS* cls, ClassFields& k) {
  k.image = cls->image;
  k.imageCount = cls->imageCount;
  k.count = 0;
  for (std::uint32_t i = 0; i < cls->imageCount && k.count <= kMaxFieldsToMark; ++i) {
    if (!may_refer(cls->image[i])) continue;
    if (k.count < kMaxFieldsToMark) k.fields[k.count] = static_cast<std::uint16_t>(i);
    ++k.count;
  }
}

// The class's list, learnt now: in a block of its own when one can be had.
[[gnu::noinline]] const ClassFields& learn_class_fields(const ob_this* c, const OB_RUNTIME_CLASS* cls) {
  auto* rc = const_cast<OB_RUNTIME_CLASS*>(cls);
  auto* k = static_cast<ClassFields*>(rc->markFields);
  if (!k) {
    k = static_cast<ClassFields*>(kvstg_alc(c->storage, sizeof(ClassFields), rc->pool));
    rc->markFields = k;
  }
  ClassFields& into = k ? *k : t_unkeptFields;
  learn_fields(cls, into);
  return into;
}

// The marks counted per group (kvvm::ob::counted_mark), from the first
// mark of the context's collection on this thread to the end of its sweep,
// with the group data each count was made for.
struct MarkCount {
  const OB_GROUP_DATA* group;
  std::uint32_t marked;
};
thread_local constinit const ob_this* t_counting = nullptr;
thread_local constinit MarkCount* t_markCounts = nullptr;
thread_local constinit std::size_t t_markCountsSize = 0;

class CountingMarks {
 public:
  explicit CountingMarks(ob_this* c) : counts_(c->groupTableSize, MarkCount{nullptr, 0}) {
    for (std::uint32_t id = 0; id < c->groupTableSize; ++id) {
      const OB_GROUP_ENTRY& e = table(c)[id];
      if (e.ref) counts_[id].group = e.ref->data;
    }
    t_markCounts = counts_.data();
    t_markCountsSize = counts_.size();
    t_counting = c;
  }
  ~CountingMarks() {
    t_counting = nullptr;
    t_markCounts = nullptr;
    t_markCountsSize = 0;
  }
  CountingMarks(const CountingMarks&) = delete;
  CountingMarks& operator=(const CountingMarks&) = delete;

 private:
  std::vector<MarkCount> counts_;
};

// Whether every instance listed for the entry was marked: its count, for
// the group data it names, is its number of instances.
bool all_marked(ob_this* c, const OB_GROUP_ENTRY& e, std::uint32_t id) {
  if (t_counting != c || id >= t_markCountsSize || !e.ref || e.instancesPresent < 0) return false;
  const MarkCount& k = t_markCounts[id];
  return k.group && k.group == e.ref->data && k.marked == static_cast<std::uint32_t>(e.instancesPresent);
}

// The marking of one collection, from its first mark to the sweep.
class Marking {
 public:
  explicit Marking(const ob_this* c) { t_marking = c; }
  ~Marking() { t_marking = nullptr; }
  Marking(const Marking&) = delete;
  Marking& operator=(const Marking&) = delete;
};

// An entry whose reference names usable group data; a reference without
// it is reset to its empty state.
bool valid_entry(ob_this* c, OB_GROUP_ENTRY& e, std::uint16_t id) {
  OB_GROUPREF* r = e.ref;
  if (!r) return false;
  if (r->data && r->data->entryName && r->data->groupId < c->groupTableSize && r->data->groupId == id) return true;
  if (r->name) {
    kvstg_fee(c->storage, r->name);
    r->name = nullptr;
  }
  r->id = OB_NO_GROUP;
  r->data = nullptr;
  r->kind = 2;
  e.ref = nullptr;
  return false;
}

void break_free_chain(OB_GROUP_ENTRY& e) {
  sh_grwblk* b = e.instanceSlots;
  for (std::uint32_t i = 0; b && b->data && i < b->count; ++i) {
    void*& v = static_cast<void**>(b->data)[i];
    if (v && !slot_instance(b, i)) v = nullptr;
  }
  e.freeSlot = nullptr;
}

// The same once the chain was broken: the only links left are those of the
// slots freed since, each on the chain from its head, so that following the
// chain zeroes them all without reading every slot again (a teardown that
// read them all after each destroy took a time that grew with the square
// of the group's instances).
void break_new_links(OB_GROUP_ENTRY& e) {
  const sh_grwblk* b = e.instanceSlots;
  void* link = e.freeSlot;
  e.freeSlot = nullptr;
  if (!b || !b->data) return;
  auto* const low = static_cast<void**>(b->data);
  void** const high = low + b->count;
  for (std::uint32_t n = 0; link && n < b->count; ++n) {
    auto* slot = static_cast<void**>(link);
    if (slot < low || slot >= high) return;
    link = *slot;
    *slot = nullptr;
  }
}

void destroy_instance(OB_OBJECT* instance, std::int32_t force) { instance->destroy(1, force); }

void mark_through_packet(ob_this* c, const OT_DATA_NODE* v, OT_DATA_NODE* held) {
  const auto* p = ot_ptr<OB_REFPKT>(v);
  if (!p || !p->target) return;
  OT_DATA_NODE* place = nullptr;
  switch (p->kind) {
    case OB_REFPKT_PLACE: place = static_cast<OT_DATA_NODE*>(p->target); break;
    case OB_REFPKT_FIELD: place = ob_instance_lv(c, static_cast<OB_OBJECT*>(p->target), p->fieldIndex); break;
    case OB_REFPKT_FIELD_ITEM: {
      OT_DATA_NODE* f = ob_instance_lv(c, static_cast<OB_OBJECT*>(p->target), p->fieldIndex);
      place = f && ot_is_array(f) ? ob_array_index(c, ot_ptr<void>(f), p->itemIndex + 1, nullptr) : nullptr;
      break;
    }
    default: break;
  }
  if (place) *held = *place;
}

// What a walk learnt of the instance of a slot ahead of it, kept until it
// reaches the slot, so that its steps work out what an instance is once:
// the slot, the pointer it held, and the instance when the later steps ask
// for more of it (null otherwise). A later step trusts it only while the
// slot still holds the same pointer, and only for what it asks for, which
// never faults.
struct Ahead {
  std::uint32_t slot = 0;
  const void* held = nullptr;
  OB_OBJECT_LOCAL* local = nullptr;
};
// What a walk learns of a slot it keeps until the walk passes the slot
// when it learns no further ahead than this.
constexpr std::uint32_t kAheadRing = 64;
class AheadRing {
 public:
  Ahead& learn(std::uint32_t slot, const OB_OBJECT_LOCAL* held) {
    Ahead& a = ring_[slot % kAheadRing];
    a = Ahead{slot, held, nullptr};
    return a;
  }
  // What was learnt of the slot (below the slots' count), while it holds
  // the same instance; else null.
  const Ahead* still(const sh_grwblk* b, std::uint32_t slot) const {
    const Ahead& a = ring_[slot % kAheadRing];
    return a.held && a.slot == slot && a.held == static_cast<void**>(b->data)[slot] ? &a : nullptr;
  }

 private:
  Ahead ring_[kAheadRing];
};

// What destroying a local instance of the context that no one refers to
// will read, asked for ahead of the walk that destroys it: its image once
// its own lines are in, then the heap blocks its fields hold once the image
// is. Asking never faults.
OB_OBJECT_LOCAL* unreferenced_local(ob_this* c, OB_OBJECT_LOCAL* l) {
  return l->entryCount() == 0 && l->context == c && l->image && l->runtimeClass ? l : nullptr;
}
void ask_for_image(const OB_OBJECT_LOCAL* l) {
  const char* from = reinterpret_cast<const char*>(l->image);
  ask_for_headers(from);
  const std::size_t bytes = l->runtimeClass->imageCount * sizeof(OT_DATA_NODE);
  for (std::size_t at = 0; at < bytes; at += 64) __builtin_prefetch(from + at);
}
void ask_for_blocks(const OB_OBJECT_LOCAL* l) {
  for (std::uint32_t i = 0; i < l->runtimeClass->imageCount; ++i) {
    const OT_DATA_NODE& r = l->image[i];
    if (!r.value || ot_is_refpkt(&r) || ot_storage(&r) != OT_STORE_POINTER) continue;
    ask_for_line(ot_ptr<void>(&r));
    ask_for_headers(ot_ptr<void>(&r));
  }
}

// The steps of unmarking, in slots ahead of the walk: the mark word, then
// the other lines of an instance no one refers to, its image, and the
// blocks its fields hold, each once the step before has brought in what it
// reads (a read that waited would hold up the asking for the slots behind).
constexpr std::uint32_t kUnmarkWord = 4 * kFetchAhead;
constexpr std::uint32_t kUnmarkWhole = 3 * kFetchAhead;
constexpr std::uint32_t kUnmarkImage = 2 * kFetchAhead;
constexpr std::uint32_t kUnmarkBlocks = kFetchAhead;
static_assert(kUnmarkWhole <= kAheadRing);

// Unmarks the group's instances and destroys those no one refers to.
void unmark_group(ob_this* c, OB_GROUP_ENTRY& e) {
  OB_ENTER(c, kTraceMark, u"ob_mark_group_instances_as_unused");
  OB_TRACE(c, kTraceMark, u"For Group: %s\n", e.name ? e.name : u"");
  AheadRing ahead;
  // An instance that is referred to is only unmarked: its mark word is all
  // the walk reads of it. One that is not has the rest of its lines asked
  // for once its entry count is in, then what destroying it reads.
  each_instance(e, ask_for_nothing, [&](OB_OBJECT_LOCAL* inst, std::uint32_t i) {
    // The slots are read again before each step: a destroy may have freed some.
    const sh_grwblk* s = e.instanceSlots;
    // a prefetch never faults: a link of the free-slot chain is asked for too
    if (i + kUnmarkWord < s->count) {
      if (const void* next = static_cast<void**>(s->data)[i + kUnmarkWord]) ask_for_mark_word(next);
    }
    if (i + kUnmarkWhole < s->count) {
      OB_OBJECT_LOCAL* next = slot_instance(s, i + kUnmarkWhole);
      Ahead& a = ahead.learn(i + kUnmarkWhole, next);
      if (next && next->entryCount() == 0) {
        ask_for_whole(next);
        ask_for_headers(next);
        a.local = next;
      }
    }
    if (i + kUnmarkImage < s->count) {
      if (const Ahead* a = ahead.still(s, i + kUnmarkImage); a && a->local && unreferenced_local(c, a->local))
        ask_for_image(a->local);
    }
    if (i + kUnmarkBlocks < s->count) {
      if (const Ahead* a = ahead.still(s, i + kUnmarkBlocks); a && a->local && unreferenced_local(c, a->local))
        ask_for_blocks(a->local);
    }
    inst->clearUsedMark();
    if (inst->entryCount() == 0 && !ob_is_instance_in_use(c, inst)) {
      OB_TRACE(c, kTraceCollect, u"Collecting unreferenced instance: %#08lX of class %s\n", kvvm::ob::trace_id(inst),
               name_of(inst));
      destroy_instance(inst, 0);
    }
  });
}

// What marking a local instance of the context will read, asked for ahead:
// first its own lines, then the fields of its image that may refer to an
// instance (once its lines are in), then what those fields hold (once they
// are in). Asking never faults.

// The last class whose fields to mark a walk asked for, with the image
// they were worked out for and a copy of the list (the thread's entry for
// the class may go to another class while the walk marks): the instances
// of a group's slots are mostly of one class.
struct LastFields {
  const OB_RUNTIME_CLASS* cls = nullptr;
  const OT_DATA_NODE* image = nullptr;
  std::uint32_t imageCount = 0;
  std::uint32_t count = 0;
  bool known = false;
  std::uint16_t fields[kMaxFieldsToMark];
};
// Whether the fields to mark of the local instance are known, as last
// holds them once this answers: they are not for an instance of another
// context, one marked already, or one without image or class.
bool fields_known(ob_this* c, LastFields& last, const OB_OBJECT_LOCAL* l) {
  if (l->context != c || l->used || !l->image || !l->runtimeClass) return false;
  const OB_RUNTIME_CLASS* cls = l->runtimeClass;
  if (cls != last.cls || cls->image != last.image || cls->imageCount != last.imageCount) {
    last.cls = cls;
    last.image = cls->image;
    last.imageCount = cls->imageCount;
    const std::uint16_t* fields = nullptr;
    last.count = 0;
    last.known = kvvm::ob::fields_to_mark(c, cls, &fields, &last.count) && last.count <= kMaxFieldsToMark;
    if (last.known) std::memcpy(last.fields, fields, last.count * sizeof(std::uint16_t));
  }
  return last.known;
}
void ask_for_fields(const LastFields& last, const OB_OBJECT_LOCAL* l) {
  for (std::uint32_t k = 0; k < last.count; ++k) __builtin_prefetch(&l->image[last.fields[k]]);
}
void ask_for_held(const LastFields& last, const OB_OBJECT_LOCAL* l) {
  for (std::uint32_t k = 0; k < last.count; ++k) {
    const OT_DATA_NODE& r = l->image[last.fields[k]];
    if (r.value && !ot_is_refpkt(&r) && (ot_is_array(&r) || ot_storage(&r) == OT_STORE_POINTER))
      __builtin_prefetch(ot_ptr<void>(&r));
  }
}
// The items, or the block list, of the arrays the fields hold.
void ask_for_items(const LastFields& last, const OB_OBJECT_LOCAL* l) {
  for (std::uint32_t k = 0; k < last.count; ++k) {
    const OT_DATA_NODE& r = l->image[last.fields[k]];
    if (!r.value || ot_is_refpkt(&r) || !ot_is_array(&r)) continue;
    const auto* a = ot_ptr<const OB_NARRAY>(&r);
    if (kvvm::ob::is_narray(a)) __builtin_prefetch(a->items);
  }
}

// Without trace lines, an instance is asked as the walk meets it whether it
// is held: one that an earlier one's marking reached is already marked, and
// asking it later would find it so. What marking the instances of later
// slots reads is asked for ahead (the instances a chain of references
// reaches mostly lie in the slots after its first). Whether an instance's
// fields are to be asked for is worked out once, two steps before the walk
// reaches it, and the later steps read what was learnt.
constexpr std::uint32_t kMarkAhead = 16;
static_assert(2 * kMarkAhead <= kAheadRing);
void mark_held(ob_this* c, OB_GROUP_ENTRY& e) {
  LastFields last;
  AheadRing ahead;
  // The fields in last are for the instance's class when the class is last's.
  auto same_fields = [&last](const OB_OBJECT_LOCAL* l) {
    const OB_RUNTIME_CLASS* cls = l->runtimeClass;
    return cls == last.cls && cls->image == last.image && cls->imageCount == last.imageCount && !l->used;
  };
  for (std::uint32_t i = 0; e.instanceSlots && e.instanceSlots->data && i < e.instanceSlots->count; ++i) {
    const sh_grwblk* b = e.instanceSlots;
    if (i + 3 * kMarkAhead < b->count) {
      if (const void* next = slot_instance(b, i + 3 * kMarkAhead)) ask_for_lines(next);
    }
    if (i + 2 * kMarkAhead < b->count) {
      OB_OBJECT_LOCAL* next = slot_instance(b, i + 2 * kMarkAhead);
      Ahead& a = ahead.learn(i + 2 * kMarkAhead, next);
      if (next && fields_known(c, last, next)) {
        a.local = next;
        ask_for_fields(last, next);
      }
    }
    if (i + kMarkAhead < b->count) {
      if (const Ahead* a = ahead.still(b, i + kMarkAhead); a && a->local && same_fields(a->local))
        ask_for_held(last, a->local);
    }
    if (i + kMarkAhead / 2 < b->count) {
      if (const Ahead* a = ahead.still(b, i + kMarkAhead / 2); a && a->local && same_fields(a->local))
        ask_for_items(last, a->local);
    }
    OB_OBJECT_LOCAL* inst = slot_instance(b, i);
    if (inst && !inst->isMarkedUsed()) inst->markIfHeld();
  }
}

// With trace lines: each instance's line first, then the instances that
// were not marked then are asked in turn to mark themselves when held.
void mark_held_traced(ob_this* c, OB_GROUP_ENTRY& e) {
  std::vector<OB_OBJECT_LOCAL*> unmarked;
  if (e.instanceSlots) unmarked.reserve(e.instanceSlots->count);
  each_instance(e, ask_for_lines, [&](OB_OBJECT_LOCAL* inst) {
    OB_TRACE(c, kTraceMark, u"Checking object for external references: %#08lX of class %s\n",
             kvvm::ob::trace_id(inst), name_of(inst));
    if (!inst->isMarkedUsed()) unmarked.push_back(inst);
  });
  for (std::size_t k = 0; k < unmarked.size(); ++k) {
    if (k + kFetchAhead < unmarked.size()) __builtin_prefetch(unmarked[k + kFetchAhead]);
    unmarked[k]->markIfHeld();
  }
}

void mark_used_group_instances(ob_this* c, OB_GROUP_ENTRY& e, OB_GROUP_DATA* g) {
  // One decision for the entering and leaving lines and the lines of each instance.
  const kvvm::ob::TraceEnter entering(c, kTraceMark, u"ob_mark_used_group_instances");
  OB_TRACE(c, kTraceMark, u"For Group: %s\n", e.name ? e.name : u"");
  if (!entering.possible()) {
    mark_held(c, e);
  } else {
    mark_held_traced(c, e);
  }
  OB_TRACE(c, kTraceMark, u"Marking shared variables\n");
  // The session's own values of the group's variables.
  const OB_LOOKSYM* vars = kvvm::ob::group_vars(c, g);
  OB_LOOKUP_TABLE* t = vars ? vars->lookup : nullptr;
  for (std::uint32_t i = 0; t && i < t->highWater; ++i) {
    if (const OB_LOOKUP_ENTRY* le = kvvm::ob::lookup_entry(t, static_cast<std::uint16_t>(i))) ob_mark_value_used(c, &le->value);
  }
}

void sweep(ob_this* c) {
  OB_ENTER(c, kTraceMark, u"ob_sweep_allgroup_instances");
  for (std::uint32_t id = 0; id < c->groupTableSize; ++id) {
    OB_GROUP_ENTRY& e = table(c)[id];
    if (!e.ref || !e.ref->data) continue;
    OB_ENTER(c, kTraceMark, u"ob_sweep_unused_group_instances");
    OB_TRACE(c, kTraceMark, u"For Group: %s\n", e.name ? e.name : u"");
    // A group whose instances were all marked has none to collect.
    if (all_marked(c, e, id)) continue;
    each_instance(e, ask_for_lines, [&](OB_OBJECT_LOCAL* inst) {
      if (inst->isMarkedUsed()) return;
      OB_TRACE(c, kTraceCollect, u"Collecting unused instance: %#08lX of class %s\n", kvvm::ob::trace_id(inst),
               name_of(inst));
      destroy_instance(inst, 0);
    });
  }
}

void mark_context_held(ob_this* c) {
  ob_mark_references_in_rtinst_stack(c);
  ob_mark_value_used(c, static_cast<const OT_DATA_NODE*>(c->returnRecord));
  for (void* aside : c->setAside) {
    mark_instance(static_cast<OB_OBJECT*>(aside));
  }
}

bool is_function_group(const char16_t* name) {
  if (!name) return false;
  const char16_t* dot = nullptr;
  for (const char16_t* p = name; *p; ++p) {
    if (*p == u'.') dot = p;
  }
  return dot && (dot[1] == u'f' || dot[1] == u'F');
}

}  // namespace

namespace kvvm::ob {

bool fields_to_mark(const ob_this* c, const OB_RUNTIME_CLASS* cls, const std::uint16_t** fields,
                    std::uint32_t* count) {
  if (!c || t_marking != c || !cls || !cls->image) return false;
  const auto* kept = static_cast<const ClassFields*>(cls->markFields);
  const ClassFields& k = kept && kept->image == cls->image && kept->imageCount == cls->imageCount
                             ? *kept
                             : learn_class_fields(c, cls);
  if (k.count > kMaxFieldsToMark) return false;
  *fields = k.fields;
  *count = k.count;
  return true;
}

void forget_fields_to_mark(ob_this* c, OB_RUNTIME_CLASS* cls) {
  if (!cls || !cls->markFields) return;
  kvstg_fee(c->storage, cls->markFields);
  cls->markFields = nullptr;
}

void counted_mark(const ob_this* c, std::uint16_t groupId) {
  if (t_counting == c && groupId < t_markCountsSize) ++t_markCounts[groupId].marked;
}

void uncounted_mark(const ob_this* c, std::uint16_t groupId) {
  if (t_counting == c && groupId < t_markCountsSize && t_markCounts[groupId].marked)
    --t_markCounts[groupId].marked;
}

void forget_marks(const ob_this* c, const OB_GROUP_ENTRY* e) {
  if (t_counting != c || !c->groupTable || !e) return;
  const std::ptrdiff_t id = e - static_cast<const OB_GROUP_ENTRY*>(c->groupTable);
  if (id >= 0 && static_cast<std::size_t>(id) < t_markCountsSize) t_markCounts[id] = MarkCount{nullptr, 0};
}

}  // namespace kvvm::ob

extern "C" {

// ---- Locks ----------------------------------------------------------------------------------

std::int32_t ob_lock_group(ob_this* c, std::uint16_t id, std::int32_t write) {
  OB_ENTER(c, kTraceLocks, u"ob_lock_group");
  OB_TRACE(c, kTraceLocks, u"Group ID : %d\n", static_cast<std::int32_t>(id));
  OB_GROUP_ENTRY* e = entry(c, id);
  if (!e) return 0;
  if (e->lockState == OB_LOCK_UNLOCKED) {
    e->lockState = write ? OB_LOCK_WRITE : OB_LOCK_LOCKED;
    e->lockCount = write ? 0 : 1;
    return 1;
  }
  if (e->lockState == OB_LOCK_LOCKED && !write) {
    ++e->lockCount;
    return 1;
  }
  return 0;
}

std::int32_t ob_lock_group_readwrite(ob_this* c, std::uint16_t id) {
  OB_ENTER(c, kTraceLocks, u"ob_lock_group_readwrite");
  OB_TRACE(c, kTraceLocks, u"Group ID : %d\n", static_cast<std::int32_t>(id));
  OB_GROUP_ENTRY* e = entry(c, id);
  if (!e || e->lockState == OB_LOCK_PERMANENT) return 0;
  if (e->lockState == OB_LOCK_UNLOCKED) {
    e->lockState = OB_LOCK_LOCKED;
    e->lockCount = 1;
  } else {
    ++e->lockCount;
  }
  return 1;
}

std::int32_t ob_unlock_group(ob_this* c, std::uint16_t id) {
  OB_ENTER(c, kTraceLocks, u"ob_unlock_group");
  OB_TRACE(c, kTraceLocks, u"Group ID: %d\n", static_cast<std::int32_t>(id));
  OB_GROUP_ENTRY* e = entry(c, id);
  if (!e) return 0;
  if (e->lockState == OB_LOCK_LOCKED) {
    if (e->lockCount) --e->lockCount;
    if (!e->lockCount) e->lockState = OB_LOCK_UNLOCKED;
    return 1;
  }
  if (e->lockState == OB_LOCK_WRITE) {
    if (!e->lockCount) {
      e->lockState = OB_LOCK_UNLOCKED;
      return 1;
    }
    e->lockState = OB_LOCK_LOCKED;
    return 0;
  }
  return 0;
}

std::int32_t ob_unlock_group_readlock(ob_this* c, std::uint16_t id) {
  OB_ENTER(c, kTraceLocks, u"ob_unlock_group_readlock");
  OB_TRACE(c, kTraceLocks, u"Group ID: %d\n", static_cast<std::int32_t>(id));
  OB_GROUP_ENTRY* e = entry(c, id);
  if (!e || (e->lockState != OB_LOCK_LOCKED && e->lockState != OB_LOCK_WRITE)) return 0;
  if (e->lockCount) --e->lockCount;
  if (e->lockState == OB_LOCK_LOCKED && !e->lockCount) e->lockState = OB_LOCK_UNLOCKED;
  return 1;
}

std::int32_t ob_is_group_locked(ob_this* c, std::uint16_t id) {
  OB_TRACE(c, kTraceQuery, u"In ob_is_group_locked, ID : %d\n", static_cast<std::int32_t>(id));
  const OB_GROUP_ENTRY* e = entry(c, id);
  return e && (e->lockState == OB_LOCK_LOCKED || e->lockState == OB_LOCK_WRITE) ? 1 : 0;
}
std::int32_t ob_is_group_write_locked(ob_this* c, std::uint16_t id) {
  OB_TRACE(c, kTraceQuery, u"In ob_is_group_write_locked, ID : %d\n", static_cast<std::int32_t>(id));
  const OB_GROUP_ENTRY* e = entry(c, id);
  return e && e->lockState == OB_LOCK_WRITE ? 1 : 0;
}
std::int32_t ob_is_group_unlocked(ob_this* c, std::uint16_t id) {
  OB_TRACE(c, kTraceQuery, u"In ob_is_group_unlocked, ID : %d\n", static_cast<std::int32_t>(id));
  const OB_GROUP_ENTRY* e = entry(c, id);
  return e && e->lockState == OB_LOCK_UNLOCKED ? 1 : 0;
}
std::int32_t ob_get_group_lock_count(ob_this* c) {
  OB_TRACE(c, kTraceQuery, u"In ob_get_group_lock_count\n");
  std::int32_t n = 0;
  for (std::uint32_t i = 0; c->groupTable && i < c->groupTableSize; ++i) {
    const OB_GROUP_ENTRY& e = table(c)[i];
    n += e.ref && (e.lockState == OB_LOCK_LOCKED || e.lockState == OB_LOCK_WRITE);
  }
  return n;
}
}  // extern "C"

namespace {

// Whether another bound group in the lock state of the mode has a principal
// class that stands in the relation to the group's principal class.
std::int32_t locked_relative(ob_this* c, std::uint16_t id, std::int32_t mode, bool ancestor) {
  OB_GROUP_DATA* g = id == OB_NO_GROUP ? nullptr : ob_group_data(c, id);
  if (!g) return 0;
  const std::uint16_t own = ob_type_reference(c, g, kvvm::ob::group_name(g));
  const std::uint32_t wanted = mode == 'R' ? OB_LOCK_LOCKED : OB_LOCK_WRITE;
  for (std::uint32_t i = 0; c->groupTable && i < c->groupTableSize; ++i) {
    if (i == id || table(c)[i].lockState != wanted || !table(c)[i].ref) continue;
    OB_GROUP_DATA* other = ob_group_data(c, static_cast<std::uint16_t>(i));
    if (!other) continue;
    const std::uint16_t principal = ob_type_reference(c, other, kvvm::ob::group_name(other));
    std::int32_t resolved = 0;
    const std::int32_t answer = ancestor ? ob_is_an_ancestor(c, g, own, other, principal, &resolved)
                                         : ob_is_an_ancestor(c, other, principal, g, own, &resolved);
    if (answer) return 1;
  }
  return 0;
}

}  // namespace

extern "C" {

std::int32_t ob_is_ancestor_locked(ob_this* c, std::uint16_t id, std::int32_t mode) {
  OB_TRACE(c, kTraceQuery, u"In ob_is_ancestor_locked\n");
  return locked_relative(c, id, mode, true);
}

std::int32_t ob_is_descendent_locked(ob_this* c, std::uint16_t id, std::int32_t mode) {
  OB_TRACE(c, kTraceQuery, u"In ob_is_descendent_locked\n");
  return locked_relative(c, id, mode, false);
}

std::int32_t ob_is_any_group_locked(ob_this* c) {
  OB_TRACE(c, kTraceQuery, u"In ob_is_any_group_locked\n");
  return ob_get_group_lock_count(c) ? 1 : 0;
}

// ---- Clearing ---------------------------------------------------------------------------------

void ob_clear_unlocked_groups(ob_this* c) {
  ob_enter_critical_section(c);
  for (std::uint32_t i = 0; c->groupTable && i < c->groupTableSize; ++i) {
    OB_GROUP_ENTRY& e = table(c)[i];
    if (e.lockState != OB_LOCK_UNLOCKED || !e.name) continue;
    if (e.ref && e.ref->data) {
      ob_destroy_group_instances(c, e.ref->data);
      ob_remove_group(c, e.ref->data);
    } else if (!e.ref) {
      kvvm::ob::free_group_vars(c, e);
    }
  }
  if (OB_GROUP_DATA* sys = kvvm::ob::system_group(c)) ob_free_class_caches(c, sys);
  ob_leave_critical_section(c);
}

void ob_init_locked_groups(ob_this* c) {
  if (c->mode == OB_MODE_COMPILE_LISTS || c->mode == OB_MODE_BUILD || c->mode == OB_MODE_OBJECT_REPORT) return;
  if (!c->runtimeSwitch) return;
  for (std::uint32_t i = 0; c->groupTable && i < c->groupTableSize; ++i) {
    OB_GROUP_ENTRY& e = table(c)[i];
    if (e.ref && e.ref->data) ob_init_group_var_values(c, e.ref->data);
  }
}

void ob_clear_all_other_unlocked_groups(ob_this* c, std::uint16_t id) {
  if (!ob_is_group_unlocked(c, id)) {
    ob_clear_unlocked_groups(c);
    return;
  }
  ob_lock_group(c, id, 1);
  ob_clear_unlocked_groups(c);
  ob_unlock_group(c, id);
}

void ob_reset_locked_groups(ob_this* c) {
  ob_enter_critical_section(c);
  // The instances go one group at a time: a destruction that brought the
  // call level back to 0 would collect while the groups are half reset (an
  // application object still alive at the end of a host's runtime).
  ++c->callLevel;
  for (std::uint32_t i = c->groupTable ? c->groupTableSize : 0; i-- > 0;) {
    OB_GROUP_ENTRY& e = table(c)[i];
    if (!e.ref || !e.ref->data) continue;
    ob_destroy_group_instances(c, e.ref->data);
    // A locked group stays: its variables go back to their declarations,
    // set up again at the next run.
    const OB_SHRSYM* copy = kvvm::ob::group_vars_copy(c, e.ref->data);
    if (copy && copy->valuesSet && (e.lockState == OB_LOCK_LOCKED || e.lockState == OB_LOCK_WRITE)) {
      kvvm::ob::free_group_vars(c, e);
      ob_copy_group_shrsym_table(c, e.ref->data, 0);
    }
  }
  // The bindings cached in the prototype elements go with the run.
  for (std::uint32_t i = 0; c->groupTable && i < c->groupTableSize; ++i) {
    OB_GROUP_ENTRY& e = table(c)[i];
    OB_GROUP_DATA* g = e.ref ? e.ref->data : nullptr;
    auto* s = g ? static_cast<OB_TYPEDEF*>(g->typeSection) : nullptr;
    for (std::uint32_t k = 0; s && s->table && k < s->table->used; ++k) {
      OB_TYPE_DESCRIPTOR& d = s->table->descriptors[k];
      for (std::uint32_t p = 0; d.protoElements && d.classDef && p < d.classDef->w[OB_CDEF_PROTOS]; ++p) {
        d.protoElements[p].zero = 0;
      }
    }
  }
  --c->callLevel;
  ob_leave_critical_section(c);
}

// ---- Instances of a group ---------------------------------------------------------------------

void ob_destroy_group_instances(ob_this* c, OB_GROUP_DATA* g) {
  OB_GROUP_ENTRY* e = entry_of(c, g);
  if (!e || !e->instancesPresent || !e->instanceSlots) return;
  break_free_chain(*e);
  each_instance(*e, ask_for_lines, [&](OB_OBJECT* inst) {
    destroy_instance(inst, 1);
    break_new_links(*e);
  });
  sh_grwblk* b = e->instanceSlots;
  if (b->data) kvstg_fee(c->storage, b->data);
  b->data = nullptr;
  b->count = 0;
  b->capacity = 0;
  e->freeSlot = nullptr;
  e->instancesPresent = 0;
}

void ob_mark_group_in_use(ob_this* c, OB_GROUP_DATA* g) {
  OB_GROUP_ENTRY* e = entry_of(c, g);
  if (!e || e->inUse) return;
  e->inUse = 1;
  const OB_GLBSYM* t = g->glbsym;
  for (std::uint32_t i = 0; t && t->entries && i < t->count; ++i) {
    const OB_GLBSYM_ENTRY& s = t->entries[i];
    const std::uint16_t kind = ob_glbsym_kind(s);
    if (ob_glbsym_state(s) != 0 || ((s.flags >> 5) & 3) != 1) continue;
    if (!((kind == OB_GLB_CLASS && ob_glbsym_level(s) == 0) || kind == OB_GLB_FUNCTION)) continue;
    if (s.first == OB_NO_GROUP) continue;
    if (OB_GROUP_DATA* other = ob_group_data(c, s.first)) ob_mark_group_in_use(c, other);
  }
}

void ob_mark_value_used(ob_this* c, const OT_DATA_NODE* v) {
  if (!v) return;
  OT_DATA_NODE held = *v;
  if (ot_is_refpkt(v)) {
    held = OT_DATA_NODE{0, 0, 0};
    mark_through_packet(c, v, &held);
    if (!held.value) return;
    if (ot_is_array(v)) held.style |= OT_STYLE_ARRAY;
  }
  if (ot_is_array(&held)) {
    void* array = ot_ptr<void>(&held);
    if (!array || !kvvm::ob::is_narray(array)) return;
    auto* a = static_cast<OB_NARRAY*>(array);
    // The items of an array of any carry types of their own: any of them may be an instance.
    if (ot_is_simple(a->elemType) && a->elemType != OT_ANY) return;
    const std::uint32_t n = ob_narray_count(c, a);
    for (std::uint32_t i = 0; i < n; ++i) ob_mark_value_used(c, static_cast<OT_DATA_NODE*>(ob_narray_item(c, a, i, 0)));
    return;
  }
  if (held.type >= 0x4000 && held.type < 0xC000 && ot_storage(&held) == OT_STORE_POINTER && held.value &&
      !(held.style & OT_STYLE_ENUM)) {
    mark_instance(ot_ptr<OB_OBJECT>(&held));
  }
}

void ob_mark_object_references_in_stacks(ob_this* c) {
  OB_ENTER(c, kTraceMark, u"ob_mark_object_references_in_stacks");
  mark_context_held(c);
  auto* base = static_cast<const OT_EXPR_SLOT*>(c->exprStackBase);
  auto* top = static_cast<const OT_EXPR_SLOT*>(c->exprStackTop);
  if (base && top > base) {
    const std::vector<std::uint32_t>& nested = kvvm::rt::run_context(c).nestedStackBases;
    const OT_EXPR_SLOT* from = base + (nested.empty() ? 0 : nested.back());
    for (const OT_EXPR_SLOT* slot = from; slot < top; ++slot) {
      if (!(slot->flags & OT_SLOT_LVALUE)) {
        ob_mark_value_used(c, &slot->node);
        continue;
      }
      const auto* place = ot_ptr<OT_DATA_NODE>(&slot->node);
      const bool object = slot->node.type >= 0x4000 && ot_storage(&slot->node) == OT_STORE_POINTER;
      if (ot_is_refpkt(&slot->node) || !(ot_is_array(&slot->node) || object)) {
        ob_mark_value_used(c, &slot->node);
      } else if (place) {
        ob_mark_value_used(c, place);
      }
    }
  }
  for (std::size_t i = 0; OB_ROUTINE_FRAME* f = kvvm::ob::frame_at(c, i); ++i) {
    OB_LOOKUP_TABLE* t = f->copy.locals.lookup;
    for (std::uint32_t k = 0; t && k < t->highWater; ++k) {
      const OB_LOOKUP_ENTRY* e = kvvm::ob::lookup_entry(t, static_cast<std::uint16_t>(k));
      if (!e || !(e->value.style & OT_STYLE_MADE)) continue;
      const std::uint16_t ref = (e->value.style >> 6) & 3;
      if (ref == 0 || ref == 3) ob_mark_value_used(c, &e->value);
    }
  }
}

void ob_mark_group_if_on_call_stack(ob_this* c, OB_GROUP_DATA* g) {
  for (std::size_t i = 0; OB_ROUTINE_FRAME* f = kvvm::ob::frame_at(c, i); ++i) {
    if (ob_group_data(c, f->groupId) == g) {
      ob_mark_group_in_use(c, g);
      return;
    }
  }
}

std::int32_t ob_run_garbage_collection(ob_this* c, std::int32_t force) {
  if (ob_collection_idle(c)) return 0;
  const std::uint32_t now = kvp::clock::tick_count();
  if (!force && now - c->lastCollection <= c->collectionInterval) return 0;
  c->collectionBusy = 1;
  forget_known_kinds();
  const bool traced = kvvm::trace::wants(c, 10);
  if (traced) kvvm::trace::report(c, 10, 1, nullptr, 0);
  {
    OB_ENTER(c, kTraceCollect, u"ob_run_garbage_collection");
    for (std::uint32_t id = 0; id < c->groupTableSize; ++id) {
      OB_GROUP_ENTRY& e = table(c)[id];
      if (!valid_entry(c, e, static_cast<std::uint16_t>(id))) continue;
      unmark_group(c, e);
      e.inUse = 0;
    }
    std::optional<CountingMarks> counting(std::in_place, c);
    std::optional<Marking> marking(std::in_place, c);
    if (c->callLevel != 0) {
      ob_mark_object_references_in_stacks(c);
    } else {
      // Between calls the context still holds its current instance, the
      // runtime-instance stack, the return value and the set-aside instances.
      mark_context_held(c);
    }
    // What extensions hold through the context's extension session.
    if (c->nativeExtSession && kvext_mark_used) kvext_mark_used(c);
    for (std::uint32_t id = 0; id < c->groupTableSize; ++id) {
      OB_GROUP_ENTRY& e = table(c)[id];
      if (!valid_entry(c, e, static_cast<std::uint16_t>(id))) continue;
      OB_GROUP_DATA* g = e.ref->data;
      // The entry's own name, a copy in this session's pool: the group's
      // name is the loader's, which another session's end can give back
      // while this session still holds the group.
      if (is_function_group(e.name ? e.name : g->entryName)) ob_mark_group_if_on_call_stack(c, g);
      const OB_SHRSYM* copy = kvvm::ob::group_vars_copy(c, g);
      const bool empty =
          e.lockState == OB_LOCK_UNLOCKED && copy && (!copy->vars.lookup || !copy->vars.lookup->highWater);
      if (!empty) {
        ob_mark_group_in_use(c, g);
      } else {
        const std::uint16_t principal = ob_type_reference(c, g, kvvm::ob::group_name(g));
        if (obIsClassAutoinstantiate(c, ob_make_class_hndl(g->groupId, principal))) ob_mark_group_in_use(c, g);
      }
      mark_used_group_instances(c, e, g);
    }
    marking.reset();
    sweep(c);
    counting.reset();
    for (std::uint32_t id = 0; id < c->groupTableSize; ++id) {
      OB_GROUP_ENTRY& e = table(c)[id];
      if (!valid_entry(c, e, static_cast<std::uint16_t>(id)) || e.inUse) continue;
      OB_TRACE(c, kTraceCollect, u"Collecting unused group: %s\n", e.ref->data->entryName);
      ob_destroy_group_instances(c, e.ref->data);
      ob_remove_group(c, e.ref->data);
    }
  }
  if (traced && kvvm::trace::wants(c, 10)) kvvm::trace::report(c, 10, 2, nullptr, 0);
  c->lastCollection = kvp::clock::tick_count();
  c->collectionBusy = 0;
  return 0;
}

// ---- Runtime instances of any kind ------------------------------------------------------------

OB_RUNTIME_CLASS* ob_get_obinst_class_ref(OB_OBJECT* instance) {
  OB_RUNTIME_CLASS* rc = nullptr;
  if (instance) instance->getClassRef(&rc);
  return rc;
}

std::uint16_t ob_get_obinst_class_num(ob_this*, OB_OBJECT* instance, OB_GROUP_DATA** group) {
  OB_RUNTIME_CLASS* rc = ob_get_obinst_class_ref(instance);
  if (group) *group = rc ? rc->group : nullptr;
  return rc ? rc->classWord : OB_NO_CLASS;
}

OB_OBJECT* ob_get_primary_rtinst(ob_this*, OB_OBJECT* instance) {
  OB_OBJECT* top = instance;
  for (OB_OBJECT* up = nullptr; top && top->getParent(&up) >= 0 && up; up = nullptr) top = up;
  return top;
}

std::int32_t ob_destroy_rtinst(ob_this*, OB_OBJECT* instance) {
  return instance && instance->destroy(0, 0) >= 0 ? 1 : 0;
}

std::int32_t ob_is_rtinst_autoinstantiate(ob_this*, OB_OBJECT* instance) {
  OB_RUNTIME_CLASS* rc = ob_get_obinst_class_ref(instance);
  const OB_TYPE_DESCRIPTOR* d = rc ? kvvm::ob::type_descriptor(rc->group, rc->classWord) : nullptr;
  return d && d->slot && (d->slot->word & OB_SLOT_AUTOINSTANTIATE) ? 1 : 0;
}

std::int32_t ob_object_compare(ob_this*, OB_OBJECT* a, OB_OBJECT* b) { return a && a == b ? 1 : 0; }

OB_OBJECT* ob_copy_rtinst(ob_this* c, OB_OBJECT* instance) {
  OB_ENTER(c, kTraceInstance, u"ob_copy_rtinst");
  if (!instance) return nullptr;
  if (instance->entryCount() == 0) return instance;
  OB_OBJECT_BASE* copy = nullptr;
  if (OB_OBJECT_BASE* b = base_of(instance); b && b->clone(&copy) < 0) copy = nullptr;
  OB_TRACE(c, 25,
           u"In ob_copy_rtinst, Class:     %s\n%I                 From Obinst id: %#08lX\n%I                   To Obinst id: "
           u"%#08lX\n",
           name_of(instance), kvvm::ob::trace_id(instance), kvvm::ob::trace_id(copy));
  return copy;
}

std::int32_t ob_invoke_static(OB_OBJECT* i, OB_RUNTIME_CLASS* cls, std::uint16_t routine, std::uint32_t n,
                              OT_DATA_NODE* args, OT_DATA_NODE* result) {
  return i ? i->invokeStatic(cls, routine, n, args, result) : OB_E_FAIL;
}
std::int32_t ob_invoke_dynamic(OB_OBJECT* i, OB_RUNTIME_CLASS* cls, std::int32_t optional, const char16_t* name,
                               std::uint32_t n, OT_DATA_NODE* args, OT_DATA_NODE* result) {
  return i ? i->invokeDynamic(cls, optional, name, n, args, result) : OB_E_FAIL;
}
std::int32_t ob_invoke_staticAsync(OB_OBJECT* i, OB_RUNTIME_CLASS* cls, std::uint16_t routine, std::uint32_t n,
                                   OT_DATA_NODE* args) {
  return i ? i->invokeStaticAsync(cls, routine, n, args) : OB_E_FAIL;
}
std::int32_t ob_invoke_dynamicAsync(OB_OBJECT* i, OB_RUNTIME_CLASS* cls, std::int32_t optional, const char16_t* name,
                                    std::uint32_t n, OT_DATA_NODE* args) {
  return i ? i->invokeDynamicAsync(cls, optional, name, n, args) : OB_E_FAIL;
}

}  // extern "C"
