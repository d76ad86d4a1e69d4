// Source texts of groups, classes and routines for the development environment.
#include "vm/objmgr/oblookups.h"
#include "vm/objmgr/obsource.h"

#include <cstring>
#include <string>
#include <vector>

#include "base/memory/kvstg.h"
#include "vm/objmgr/obclassdecl.h"
#include "vm/objmgr/obconst.h"
#include "vm/objmgr/obfield.h"
#include "vm/objmgr/obinternal.h"
#include "vm/objmgr/obloader.h"
#include "vm/objmgr/obproto.h"
#include "vm/objmgr/obprotosrch.h"
#include "vm/objmgr/obtypedef.h"
#include "vm/objmgr/obtypes.h"
#include "vm/objmgr/obvalue.h"

namespace kvvm::ob {
namespace {

// Keeps the source texts of groups, classes and routines in the group's memory pool and hands them
// out again. A store function takes over the caller's text block whether it succeeds or fails: it
// finds the descriptor, copies the text into the pool, gives the block back and marks the group
// changed. A get function loads the group's source first and returns a pointer to the stored text,
// which stays the group's. Texts of a whole group hang on specially named holder types, and texts
// of routines are reached through the class's vtable. The exported functions are thin covers over
// the helpers in the unnamed namespace.
constexpr std::int32_t kTraceSource = 20;
constexpr std::uint16_t kEventBit = 0x0100;
// Bounds the climb through the ancestors in routine_name, so a chain that runs in a circle still
// ends.
constexpr int kMaxChain = 4096;
constexpr char16_t kUnknown[] = u"<UNKNOWN EVENT>";
constexpr char16_t kForward[] = u"forward\r\n";
constexpr char16_t kEndForward[] = u"end forward\r\n";
// The characters ob_init_source adds around a text: 9 for "forward" and 13 for "end forward", line
// ends included. It must change along with those two strings.
constexpr std::uint32_t kWrapLength = 22;

// The caller's block goes back to the context's storage.
void give_back(ob_this* c, char16_t* text) {
  if (text) ob_free_memory(c, text);
}

// A copy of length characters and a terminating zero in the group's pool.
char16_t* pool_copy(ob_this* c, OB_GROUP_DATA* g, const char16_t* text, std::uint32_t length) {
  // Two bytes for each character and one more character for the zero: "abc" takes 8 bytes. An
  // empty text still gets a block, so null means only that the allocation failed.
  auto* block = static_cast<char16_t*>(kvstg_alc(c->storage, (length + 1) * 2, g->subPool));
  if (!block) return nullptr;
  if (length && text) std::memcpy(block, text, length * 2u);
  block[length] = 0;
  return block;
}

// The slot becomes the owner of the text, and the block it held is freed. Pointers handed out
// earlier by the get functions for this slot are dead from then on.
void replace_text(ob_this* c, char16_t** slot, std::uint32_t* slotLength, char16_t* text, std::uint32_t length) {
  if (*slot) kvstg_fee(c->storage, *slot);
  *slot = text;
  *slotLength = length;
}

// The context's last search result is cleared before each lookup, and the "no group" id gives null
// without a lookup.
OB_GROUP_DATA* group_of_id(ob_this* c, std::uint16_t gid) {
  c->groupSearchResult = 0;
  return gid == OB_NO_GROUP ? nullptr : ob_group_data(c, gid);
}

// The holder type of a group, declared when asked and missing.
OB_TYPE_DESCRIPTOR* holder(ob_this* c, OB_GROUP_DATA* g, const char16_t* name, std::uint16_t slotKind, bool declare) {
  if (!g) return nullptr;
  // Readers pass declare as false, so asking for a text does not add a holder type to the group.
  // The slot kind matters only when the type is declared.
  std::uint16_t w = ob_type_reference(c, g, name);
  if (w == OB_NO_CLASS && declare) {
    std::int32_t status = 0;
    w = ob_type_declare(c, g, name, 1, slotKind, OB_NO_CLASS, OB_NO_CLASS, 0, &status);
  }
  return w == OB_NO_CLASS ? nullptr : type_descriptor(g, w);
}

// The class of a handle, resolved, and its descriptor.
OB_TYPE_DESCRIPTOR* class_of(ob_this* c, ob_class_hndl h, OB_GROUP_DATA** g, std::uint16_t* w) {
  *g = group_of_id(c, ob_class_hndl_group(h));
  *w = ob_class_hndl_class(h);
  // Resolving may replace both the group and the class word, as for an inherited class that leads
  // to another one. Callers must go on with the returned pair and not with the parts of the
  // handle.
  if (!*g || !resolve_class(c, g, w)) return nullptr;
  OB_TYPE_DESCRIPTOR* d = type_descriptor(*g, *w);
  return d && d->classDef ? d : nullptr;
}

// Builds the vtable on first use, when the class definition counts slots but no table exists yet.
// A result above zero means the table is there, so a slot number below the result may be used as
// an index; 0 also covers a table that could not be built.
std::uint32_t vtable_size(ob_this* c, OB_GROUP_DATA* g, OB_TYPE_DESCRIPTOR* d) {
  if (!d->protoVtable && d->classDef->w[OB_CDEF_VTABLE]) ob_build_proto_vtable(c, g, d);
  return d->protoVtable ? d->classDef->w[OB_CDEF_VTABLE] : 0;
}

// 0xFFFF stands for no prototype. The index counts the class's own prototypes, so an index from an
// inherited entry must be looked up in the descriptor of the class that entry names.
OB_PROTOTYPE* own_proto(OB_TYPE_DESCRIPTOR* d, std::uint16_t index) {
  if (index == 0xFFFF || !d->protoElements || index >= d->classDef->w[OB_CDEF_PROTOS]) return nullptr;
  return d->protoElements[index].proto;
}

// An inherited slot names the ancestor's group and class, so both have to match; class words alone
// can be equal in two groups.
bool owns(const OB_GROUP_DATA* g, std::uint16_t w, const OB_VTABLE_ENTRY& e) {
  return e.groupId == g->groupId && e.classWord == w;
}

// Declares the holder if it is missing, so the first store into a group creates it. Returns 1, or
// 0 when there is no holder or no memory.
std::int32_t store_group_text(ob_this* c, std::uint16_t gid, const char16_t* holderName, std::uint16_t kind,
                              const char16_t* operation, char16_t* text, std::uint32_t length) {
  OB_ENTER(c, kTraceSource, operation);
  source_before_store(c, gid);
  OB_GROUP_DATA* g = group_of_id(c, gid);
  OB_TYPE_DESCRIPTOR* d = holder(c, g, holderName, kind, true);
  if (!d) {
    give_back(c, text);
    return 0;
  }
  // The copy must come before the caller's block is given back, because it is made from that
  // block.
  char16_t* copy = pool_copy(c, g, text, length);
  give_back(c, text);
  if (!copy) return 0;
  ob_set_class_source(c, g, d->slot->classWord, copy, length);
  g->changed = 1;
  return 1;
}

// The length is set to 0 first, so on every early return the caller sees null together with 0.
const char16_t* group_text(ob_this* c, std::uint16_t gid, const char16_t* holderName, std::uint32_t* length) {
  if (length) *length = 0;
  if (gid == OB_NO_GROUP || !ob_load_group_source(c, gid)) return nullptr;
  OB_GROUP_DATA* g = group_of_id(c, gid);
  OB_TYPE_DESCRIPTOR* d = holder(c, g, holderName, 0, false);
  if (!d || !d->source) return nullptr;
  if (length) *length = d->sourceLength;
  return d->source;
}

// Stores a text of a class in one of its descriptor's places.
std::int32_t store_class_text(ob_this* c, ob_class_hndl h, char16_t* text, std::uint32_t length, int which) {
  // Runs before the descriptor is looked up, so whatever it changes in the group is already in
  // place when the pointers below are taken.
  source_before_store(c, ob_class_hndl_group(h));
  OB_GROUP_DATA* g = nullptr;
  std::uint16_t w = OB_NO_CLASS;
  OB_TYPE_DESCRIPTOR* d = class_of(c, h, &g, &w);
  if (!d) {
    give_back(c, text);
    return 0;
  }
  char16_t* copy = pool_copy(c, g, text, length);
  give_back(c, text);
  if (!copy) return 0;
  switch (which) {
    case 0:
      ob_set_class_source(c, g, w, copy, length);
      break;
    case 1:
      replace_text(c, &d->protoSource, &d->protoSourceLength, copy, length);
      // The slot's bit says whether there is a text. With length 0 a block holding just the zero
      // is stored and the bit is cleared.
      d->slot->word = static_cast<std::uint16_t>(length ? d->slot->word | OB_SLOT_HAS_PROTO_SOURCE
                                                        : d->slot->word & ~OB_SLOT_HAS_PROTO_SOURCE);
      break;
    default:
      replace_text(c, &d->instvarSource, &d->instvarSourceLength, copy, length);
      d->slot->word = static_cast<std::uint16_t>(length ? d->slot->word | OB_SLOT_HAS_INSTVAR_SOURCE
                                                        : d->slot->word & ~OB_SLOT_HAS_INSTVAR_SOURCE);
      break;
  }
  g->changed = 1;
  ob_touch_group(c, g);
  return 1;
}

// Whether loading succeeded is not asked; a missing text simply comes back as null with length 0.
// The pointer holds until the next store of the same text, which frees the block.
const char16_t* class_text(ob_this* c, ob_class_hndl h, std::uint32_t* length, bool prototype) {
  if (length) *length = 0;
  ob_load_group_source(c, ob_class_hndl_group(h));
  OB_GROUP_DATA* g = nullptr;
  std::uint16_t w = OB_NO_CLASS;
  OB_TYPE_DESCRIPTOR* d = class_of(c, h, &g, &w);
  if (!d) return nullptr;
  const char16_t* text = prototype ? d->protoSource : d->instvarSource;
  if (length && text) *length = prototype ? d->protoSourceLength : d->instvarSourceLength;
  return text;
}

// Stores a routine's text in a vtable slot of the class itself. A slot that is still the
// ancestor's is first turned into an own one by cloning the prototype, and a prototype without a
// routine gets one. Returns the slot number, or 0xFFFF on failure.
std::uint32_t store_routine_text(ob_this* c, ob_class_hndl h, std::uint16_t vtableId, char16_t* text,
                                 std::uint32_t length, bool function) {
  // Lives until the function returns and so covers the clone, the new routine and the new text.
  const kvvm::ob::LookupsChanging changing;
  source_before_store(c, ob_class_hndl_group(h));
  OB_GROUP_DATA* g = nullptr;
  std::uint16_t w = OB_NO_CLASS;
  OB_TYPE_DESCRIPTOR* d = class_of(c, h, &g, &w);
  auto fail = [&] {
    give_back(c, text);
    return 0xFFFFu;
  };
  // The size check also guarantees that the vtable exists before it is indexed below.
  if (!d || vtableId >= vtable_size(c, g, d)) return fail();
  if (!owns(g, w, d->protoVtable[vtableId]) || d->protoVtable[vtableId].protoIndex == 0xFFFF) {
    // The ancestor's prototype becomes the class's own first.
    const OB_VTABLE_ENTRY e = d->protoVtable[vtableId];
    OB_GROUP_DATA* ag = e.groupId == g->groupId ? g : ob_group_data(c, e.groupId);
    std::int32_t status = 0;
    // The clone works with a copy of the old entry, because adding a prototype may change the
    // vtable that entry lies in.
    if (!ag || ob_type_proto_clone(c, ag, e.classWord, vtableId, g, w, &status) == 0xFFFF) return fail();
    // Asked again after the clone: the table may have to be rebuilt, and only this check makes it
    // valid to take the reference below.
    if (vtableId >= vtable_size(c, g, d)) return fail();
  }
  OB_VTABLE_ENTRY& e = d->protoVtable[vtableId];
  OB_PROTOTYPE* p = own_proto(d, e.protoIndex);
  if (!p || !d->routines) return fail();
  if (p->routineId == 0xFFFF) {
    // The routine is marked 1 for an event and 0 for a function, taken from the prototype's event
    // bit and not from the caller's flag.
    const std::uint16_t routine = ob_add_routine(c, d->routines, (p->bits & kEventBit) ? 1 : 0, e.protoIndex, g->subPool);
    if (routine == 0xFFFF) return fail();
    p->routineId = routine;
    // The id is kept in two places: this function finds the routine through the prototype,
    // routine_text through the vtable entry. If only one were set, a text just stored could not be
    // read back.
    e.routineId = routine;
  }
  std::int32_t flag = 0;
  OB_ROUTINE_ENTRY* r = ob_fetch_routine(d, p->routineId, &flag);
  if (!r) return fail();
  char16_t* copy = pool_copy(c, g, text, length);
  give_back(c, text);
  // Returns directly, since the block has been given back already and fail would do it a second
  // time.
  if (!copy) return 0xFFFF;
  replace_text(c, &r->source, &r->sourceSize, copy, length);
  kvvm::ob::routine_changed(r);
  // Remembers the slot for ob_get_curr_function or ob_get_curr_routine. This is the only effect of
  // the flag; functions and events share one numbering of slots.
  if (function) {
    d->currentFunction = vtableId;
  } else {
    d->currentEvent = vtableId;
  }
  g->changed = 1;
  return vtableId;
}

// Follows the slot to the class that owns it and reads there, so for an inherited slot the
// ancestor's text comes back and nothing is cloned. Null means no such slot, no routine or no
// text.
const char16_t* routine_text(ob_this* c, ob_class_hndl h, std::uint16_t vtableId, std::uint32_t* length) {
  if (length) *length = 0;
  ob_load_group_source(c, ob_class_hndl_group(h));
  OB_GROUP_DATA* g = nullptr;
  std::uint16_t w = OB_NO_CLASS;
  OB_TYPE_DESCRIPTOR* d = class_of(c, h, &g, &w);
  if (!d || vtableId >= vtable_size(c, g, d)) return nullptr;
  const OB_VTABLE_ENTRY& e = d->protoVtable[vtableId];
  OB_GROUP_DATA* og = e.groupId == g->groupId ? g : ob_group_data(c, e.groupId);
  OB_TYPE_DESCRIPTOR* od = og ? type_descriptor(og, e.classWord) : nullptr;
  std::int32_t flag = 0;
  OB_ROUTINE_ENTRY* r = od && e.routineId != 0xFFFF ? ob_fetch_routine(od, e.routineId, &flag) : nullptr;
  if (!r || !r->source) return nullptr;
  if (length) *length = r->sourceSize;
  return r->source;
}

// Climbs from class to class with the same slot number until it reaches the class that owns the
// slot, which relies on a slot keeping its number in descendants. The result is not null: every
// failure gives the unknown-event text.
const char16_t* routine_name(ob_this* c, ob_class_hndl h, std::uint16_t vtableId) {
  for (int depth = 0; depth < kMaxChain; ++depth) {
    OB_GROUP_DATA* g = nullptr;
    std::uint16_t w = OB_NO_CLASS;
    OB_TYPE_DESCRIPTOR* d = class_of(c, h, &g, &w);
    if (!d || vtableId >= vtable_size(c, g, d)) return kUnknown;
    const OB_VTABLE_ENTRY& e = d->protoVtable[vtableId];
    // An empty slot, such as delete_routine leaves when no ancestor fills it, has no class to ask.
    if (e.classWord == OB_NO_CLASS) return kUnknown;
    if (!owns(g, w, e)) {
      // Asked of the ancestors, class by class.
      const std::uint16_t parent = d->classDef->w[OB_CDEF_ANCESTOR];
      OB_GROUP_DATA* pg = g;
      std::uint16_t pw = parent;
      if (parent == OB_NO_CLASS || !resolve_class(c, &pg, &pw)) return kUnknown;
      h = ob_make_class_hndl(pg->groupId, pw);
      continue;
    }
    const OB_PROTOTYPE* p = own_proto(d, e.protoIndex);
    const auto* s = static_cast<const OB_TYPEDEF*>(g->typeSection);
    const char16_t* name = p && s ? conpool_text(s->names, p->name) : nullptr;
    if (!name) return kUnknown;
    // A leading plus sign is not part of the name shown: "+clicked" comes back as "clicked".
    return name[0] == u'+' ? name + 1 : name;
  }
  return kUnknown;
}

// Works only on a slot the class owns; for an inherited one it returns 0 and changes nothing.
std::int32_t delete_routine(ob_this* c, ob_class_hndl h, std::uint16_t vtableId) {
  const kvvm::ob::LookupsChanging changing;
  OB_GROUP_DATA* g = nullptr;
  std::uint16_t w = OB_NO_CLASS;
  OB_TYPE_DESCRIPTOR* d = class_of(c, h, &g, &w);
  if (!d || vtableId >= vtable_size(c, g, d) || !owns(g, w, d->protoVtable[vtableId])) return 0;
  OB_VTABLE_ENTRY& e = d->protoVtable[vtableId];
  // Kept aside because the entry is overwritten before the prototype is deleted.
  const std::uint16_t protoIndex = e.protoIndex;
  if (OB_PROTOTYPE* p = own_proto(d, protoIndex); p && p->routineId != 0xFFFF) {
    std::int32_t flag = 0;
    ob_del_routine(c, ob_fetch_routine(d, p->routineId, &flag));
    p->routineId = 0xFFFF;
  }
  // The ancestor's routine takes the slot back, or the slot is empty.
  OB_VTABLE_ENTRY inherited{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
  const std::uint16_t parent = d->classDef->w[OB_CDEF_ANCESTOR];
  OB_GROUP_DATA* pg = g;
  std::uint16_t pw = parent;
  if (parent != OB_NO_CLASS && resolve_class(c, &pg, &pw)) {
    OB_TYPE_DESCRIPTOR* pd = type_descriptor(pg, pw);
    // The ancestor's entry may itself be inherited and name a class further up; it is copied as it
    // is. A slot number beyond the ancestor's table leaves the slot empty.
    if (pd && pd->classDef && vtableId < vtable_size(c, pg, pd)) inherited = pd->protoVtable[vtableId];
  }
  // The entry is written before the prototype is deleted and not touched afterwards, as the
  // deletion may change the table the reference points into.
  e = inherited;
  if (protoIndex != 0xFFFF) ob_type_proto_delete(c, g, w, protoIndex);
  g->changed = 1;
  return 1;
}

std::uint32_t store_event_script(ob_this* c, ob_class_hndl h, const char16_t* name, char16_t* text, std::uint32_t length) {
  ob_class_hndl where = h;
  // The search gets a copy of the handle because it may move it to the ancestor that declares the
  // event. The store below uses the original handle, so the script lands in the class itself and
  // not in the ancestor.
  const std::uint16_t v = ob_find_first_event(c, &where, name);
  if (v == 0xFFFF) {
    give_back(c, text);
    return 0;
  }
  const std::uint32_t stored = store_routine_text(c, h, v, text, length, false);
  // Callers of this function get 0 for failure, where store_routine_text gives 0xFFFF.
  return stored == 0xFFFF ? 0 : stored;
}

// Lists the slots that hold events or functions, as asked. Access 0 or 1 takes only the prototypes
// whose flag is equal, and 2 takes both. The block comes from the given pool; null with count 0
// means no match, no class or no memory.
std::uint16_t* vtable_ids(ob_this* c, ob_class_hndl h, std::uint32_t* count, std::int32_t access, kvstg_pool* pool,
                          bool events, bool ide) {
  if (count) *count = 0;
  OB_GROUP_DATA* g = nullptr;
  std::uint16_t w = OB_NO_CLASS;
  OB_TYPE_DESCRIPTOR* d = class_of(c, h, &g, &w);
  if (!d) return nullptr;
  const std::uint32_t n = vtable_size(c, g, d);
  std::vector<std::uint16_t> ids;
  for (std::uint32_t slot = 0; slot < n; ++slot) {
    const OB_VTABLE_ENTRY& e = d->protoVtable[slot];
    OB_GROUP_DATA* og = e.groupId == g->groupId ? g : ob_group_data(c, e.groupId);
    OB_TYPE_DESCRIPTOR* od = og ? type_descriptor(og, e.classWord) : nullptr;
    // Looked up in the class the entry names, so inherited slots are listed too. Empty slots have
    // no prototype and drop out below.
    const OB_PROTOTYPE* p = od && od->classDef ? own_proto(od, e.protoIndex) : nullptr;
    if (!p || ((p->bits & kEventBit) != 0) != events) continue;
    // Two bits are folded into one flag: bits of 0x2000 give (0x2000 >> 12) & 3 = 2, so the flag
    // is 1.
    const std::int32_t flag = ((p->bits >> 12) & 3) ? 1 : 0;
    if (access != 2 && flag != access) continue;
    // A prototype with the value 1 in its top two bits, such as 0x4000, is left out of the plain
    // function list; the list for the development environment and the event list keep it.
    if (!events && !ide && ((p->bits >> 14) & 3) == 1) continue;
    ids.push_back(static_cast<std::uint16_t>(slot));
  }
  if (ids.empty()) return nullptr;
  // Sized for every slot and then cut down: with 10 slots and 3 matches, 20 bytes become 6.
  auto* block = static_cast<std::uint16_t*>(ob_pool_alloc(c, static_cast<std::uint32_t>(2 * n), pool));
  if (!block) return nullptr;
  std::memcpy(block, ids.data(), 2 * ids.size());
  // If the smaller block cannot be had, the larger one stays in use; its contents are the same.
  if (auto* shrunk = static_cast<std::uint16_t*>(ob_pool_realloc(c, block, static_cast<std::uint32_t>(2 * ids.size()), pool))) {
    block = shrunk;
  }
  if (count) *count = static_cast<std::uint32_t>(ids.size());
  return block;
}

}  // namespace
}  // namespace kvvm::ob

using namespace kvvm::ob;

extern "C" {

// Wraps the text between "forward" and "end forward" lines and stores it as the class source of
// the group's init holder.
std::int32_t ob_init_source(ob_this* c, std::uint16_t gid, char16_t* text, std::uint32_t length) {
  OB_ENTER(c, kTraceSource, u"ob_init_source");
  source_before_store(c, gid);
  OB_GROUP_DATA* g = group_of_id(c, gid);
  OB_TYPE_DESCRIPTOR* d = holder(c, g, u"_initsrc", OB_SLOT_INIT_SOURCE, true);
  if (!d) {
    give_back(c, text);
    return 0;
  }
  std::u16string wrapped(kForward);
  if (text && length) wrapped.append(text, length);
  wrapped += kEndForward;
  // Possible only here, since the wrapped string now has its own copy of the text.
  give_back(c, text);
  char16_t* copy = pool_copy(c, g, wrapped.data(), static_cast<std::uint32_t>(wrapped.size()));
  if (!copy) return 0;
  // The stored length includes the wrapping: a text of 2 characters is kept with length 24.
  ob_set_class_source(c, g, d->slot->classWord, copy, length + kWrapLength);
  g->changed = 1;
  ob_touch_group(c, g);
  return 1;
}

// Global and shared texts differ only in the name of their holder; both holders are declared with
// the same slot kind.
std::int32_t ob_store_global_src(ob_this* c, std::uint16_t gid, char16_t* text, std::uint32_t length) {
  return store_group_text(c, gid, u"_globsrc", OB_SLOT_VAR_BLOCK, u"ob_store_global_src", text, length);
}

std::int32_t ob_store_shared_src(ob_this* c, std::uint16_t gid, char16_t* text, std::uint32_t length) {
  return store_group_text(c, gid, u"_sharsrc", OB_SLOT_VAR_BLOCK, u"ob_store_shared_src", text, length);
}

// Uses the same holder as ob_init_source but its instance variable text, so the two texts of a
// group live side by side in one descriptor and do not replace each other.
std::int32_t ob_store_namespace_decl_src(ob_this* c, std::uint16_t gid, char16_t* text, std::uint32_t length) {
  OB_ENTER(c, kTraceSource, u"ob_store_namespace_decl_src");
  source_before_store(c, gid);
  OB_GROUP_DATA* g = group_of_id(c, gid);
  OB_TYPE_DESCRIPTOR* d = holder(c, g, u"_initsrc", OB_SLOT_INIT_SOURCE, true);
  if (!d) {
    give_back(c, text);
    return 0;
  }
  // An empty text is kept as it was given.
  char16_t* copy = text;
  // Only a text with a length is copied. An empty one goes into the descriptor as the caller's own
  // block, which is then not given back because the descriptor owns it.
  if (length) {
    copy = pool_copy(c, g, text, length);
    give_back(c, text);
    if (!copy) return 0;
  }
  replace_text(c, &d->instvarSource, &d->instvarSourceLength, copy, length);
  d->slot->word = static_cast<std::uint16_t>(length ? d->slot->word | OB_SLOT_HAS_INSTVAR_SOURCE
                                                    : d->slot->word & ~OB_SLOT_HAS_INSTVAR_SOURCE);
  g->changed = 1;
  return 1;
}

const char16_t* ob_get_global_src(ob_this* c, std::uint16_t gid, std::uint32_t* length) {
  return group_text(c, gid, u"_globsrc", length);
}

const char16_t* ob_get_shared_src(ob_this* c, std::uint16_t gid, std::uint32_t* length) {
  return group_text(c, gid, u"_sharsrc", length);
}

// The counterpart of ob_store_namespace_decl_src, so it reads the holder's instance variable text
// and not its class source.
const char16_t* ob_get_namespace_decl_src(ob_this* c, std::uint16_t gid, std::uint32_t* length) {
  if (length) *length = 0;
  if (gid == OB_NO_GROUP || !ob_load_group_source(c, gid)) return nullptr;
  OB_TYPE_DESCRIPTOR* d = holder(c, group_of_id(c, gid), u"_initsrc", 0, false);
  if (!d || !d->instvarSource) return nullptr;
  if (length) *length = d->instvarSourceLength;
  return d->instvarSource;
}

// The last argument selects the place in store_class_text: 0 the class source, 1 the prototype
// text, 2 the instance variable text.
std::int32_t ob_store_source(ob_this* c, ob_class_hndl h, char16_t* text, std::uint32_t length) {
  return store_class_text(c, h, text, length, 0);
}
std::int32_t ob_store_prototype_source(ob_this* c, ob_class_hndl h, char16_t* text, std::uint32_t length) {
  return store_class_text(c, h, text, length, 1);
}
std::int32_t ob_store_instvar_source(ob_this* c, ob_class_hndl h, char16_t* text, std::uint32_t length) {
  return store_class_text(c, h, text, length, 2);
}
const char16_t* ob_get_prototype_source(ob_this* c, ob_class_hndl h, std::uint32_t* length) {
  return class_text(c, h, length, true);
}
const char16_t* ob_get_instvar_source(ob_this* c, ob_class_hndl h, std::uint32_t* length) {
  return class_text(c, h, length, false);
}

std::uint32_t ob_store_routine_src(ob_this* c, ob_class_hndl h, std::uint16_t v, char16_t* text, std::uint32_t length) {
  return store_routine_text(c, h, v, text, length, false);
}
// Differs from ob_store_routine_src only in recording the slot as the current function and not as
// the current event.
std::uint32_t ob_store_function_src(ob_this* c, ob_class_hndl h, std::uint16_t v, char16_t* text,
                                    std::uint32_t length) {
  return store_routine_text(c, h, v, text, length, true);
}
const char16_t* ob_get_routine_src(ob_this* c, ob_class_hndl h, std::uint16_t v, std::uint32_t* length) {
  return routine_text(c, h, v, length);
}
const char16_t* ob_get_function_src(ob_this* c, ob_class_hndl h, std::uint16_t v, std::uint32_t* length) {
  return routine_text(c, h, v, length);
}

std::uint32_t ob_decl_and_store_routine_src(ob_this* c, ob_class_hndl h, const char16_t* name, const char16_t* token,
                                            const char16_t* returnType, std::uint16_t argCount,
                                            const char16_t* const* argNames, const char16_t* const* argTypes,
                                            const std::uint16_t* modes, std::int32_t external, char16_t* text,
                                            std::uint32_t length, std::int32_t store) {
  // With store 0 this is a delete by name: the text is given back unused, and the result is that
  // of ob_delete_event and not a slot number.
  if (!store) {
    give_back(c, text);
    return static_cast<std::uint32_t>(ob_delete_event(c, h, name));
  }
  // The event has to be declared first, because a text can only be stored in an existing vtable
  // slot.
  const std::uint16_t v = ob_new_event(c, h, name, token, returnType, argCount, argNames, argTypes, modes, external);
  if (v == 0xFFFF) {
    give_back(c, text);
    return 0;
  }
  const std::uint32_t stored = store_routine_text(c, h, v, text, length, false);
  return stored == 0xFFFF ? 0 : stored;
}

// Finds the event by name along the class's ancestors; without a "create" event it stores nothing
// and returns 0.
std::uint32_t ob_store_create_src(ob_this* c, ob_class_hndl h, char16_t* text, std::uint32_t length) {
  return store_event_script(c, h, u"create", text, length);
}
std::uint32_t ob_store_destroy_src(ob_this* c, ob_class_hndl h, char16_t* text, std::uint32_t length) {
  return store_event_script(c, h, u"destroy", text, length);
}

const char16_t* ob_get_routine_name(ob_this* c, ob_class_hndl h, std::uint16_t v) { return routine_name(c, h, v); }
const char16_t* ob_get_function_name(ob_this* c, ob_class_hndl h, std::uint16_t v) { return routine_name(c, h, v); }

std::int32_t ob_delete_routine(ob_this* c, ob_class_hndl h, std::uint16_t v) { return delete_routine(c, h, v); }
std::int32_t ob_delete_function(ob_this* c, ob_class_hndl h, std::uint16_t v) { return delete_routine(c, h, v); }

// Checks only that the number lies within the vtable; the slot may hold a function, or be empty.
std::int32_t ob_is_valid_event_index(ob_this* c, ob_class_hndl h, std::uint16_t index) {
  OB_GROUP_DATA* g = nullptr;
  std::uint16_t w = OB_NO_CLASS;
  OB_TYPE_DESCRIPTOR* d = class_of(c, h, &g, &w);
  return d && index < vtable_size(c, g, d) ? 1 : 0;
}

// The slot of the last event text stored in this class by store_routine_text, or 0xFFFF when the
// handle leads to no class.
std::uint16_t ob_get_curr_routine(ob_this* c, ob_class_hndl h) {
  OB_GROUP_DATA* g = nullptr;
  std::uint16_t w = OB_NO_CLASS;
  OB_TYPE_DESCRIPTOR* d = class_of(c, h, &g, &w);
  return d ? d->currentEvent : 0xFFFF;
}

std::uint16_t ob_get_curr_function(ob_this* c, ob_class_hndl h) {
  OB_GROUP_DATA* g = nullptr;
  std::uint16_t w = OB_NO_CLASS;
  OB_TYPE_DESCRIPTOR* d = class_of(c, h, &g, &w);
  return d ? d->currentFunction : 0xFFFF;
}

// The id is an index into the class's own prototypes; one outside that range gives 0xFFFF, and
// ancestors are not asked.
std::uint16_t ob_get_vtable_id_from_proto_id(ob_this* c, ob_class_hndl h, std::uint16_t protoId) {
  OB_GROUP_DATA* g = nullptr;
  std::uint16_t w = OB_NO_CLASS;
  OB_TYPE_DESCRIPTOR* d = class_of(c, h, &g, &w);
  const OB_PROTOTYPE* p = d ? own_proto(d, protoId) : nullptr;
  return p ? p->vtableId : 0xFFFF;
}

std::uint16_t* ob_get_function_vtable_ids(ob_this* c, ob_class_hndl h, std::uint32_t* count, std::int32_t access,
                                          kvstg_pool* pool) {
  return vtable_ids(c, h, count, access, pool, false, false);
}
std::uint16_t* ob_get_function_vtable_ids_for_ide(ob_this* c, ob_class_hndl h, std::uint32_t* count,
                                                  std::int32_t access, kvstg_pool* pool) {
  return vtable_ids(c, h, count, access, pool, false, true);
}
// The last flag has no effect here, since the test it controls applies only to functions.
std::uint16_t* ob_get_event_vtable_ids(ob_this* c, ob_class_hndl h, std::uint32_t* count, std::int32_t access,
                                       kvstg_pool* pool) {
  return vtable_ids(c, h, count, access, pool, true, false);
}

}  // extern "C"
