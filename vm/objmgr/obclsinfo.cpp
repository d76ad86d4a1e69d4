// Class, prototype and array information for the development environment.
#include "vm/objmgr/obclsinfo.h"

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "platform/text/text.h"
#include "vm/objmgr/obarray.h"
#include "vm/objmgr/obclassdecl.h"
#include "vm/objmgr/obconst.h"
#include "vm/objmgr/obglbsym.h"
#include "vm/objmgr/obgroupio.h"
#include "vm/objmgr/obinternal.h"
#include "vm/objmgr/obloader.h"
#include "vm/objmgr/obobject.h"
#include "vm/objmgr/obproto.h"
#include "vm/objmgr/obprotosrch.h"
#include "vm/objmgr/obsearch.h"
#include "vm/objmgr/obtypedef.h"
#include "vm/objmgr/obtypes.h"
#include "vm/objmgr/obvalue.h"
#include "vm/values/otargs.h"
#include "vm/window/fnevents.h"

namespace {

using kvvm::ob::class_name;
using kvvm::ob::conpool_text;
using kvvm::ob::ob_pool_dup_wstring;
using kvvm::ob::slot_kind;
using kvvm::ob::system_group;
using kvvm::ob::type_descriptor;

constexpr std::int32_t kTraceInfo = 26;
// Layout of a prototype's bits as read here: 0-7 argument count, 8 event, 9-11 kind, 12-13 access.
// A value of 0x1102 is an event with two arguments, kind 0 and access 1.
constexpr std::uint16_t kEventBit = 0x0100;
// Values of the three-bit kind that proto_kind extracts.
constexpr std::uint16_t kKindExternal = 2, kKindRemote = 4, kKindSystemExternal = 5;
// The report kind of ob_validate_class that ob_get_orphaned_classes picks out.
constexpr std::int32_t kProblemMissingAncestor = 8;

ob_class_hndl none() { return ob_make_class_hndl(OB_NO_GROUP, OB_NO_CLASS); }
std::u16string lower(std::u16string s) {
  for (char16_t& ch : s) ch = kvp::text::char_lower(ch);
  return s;
}
// The top two bits of a class word: 0 for a simple type, 1 for a system class, so 0x4085 gives 1
// and 2 gives 0. Words of kind 1 have to be read in the system group.
std::uint16_t kind_of(std::uint16_t word) { return word >> 14; }
std::uint16_t proto_kind(const OB_PROTOTYPE& p) { return (p.bits >> 9) & 7; }

OB_TYPEDEF* section(OB_GROUP_DATA* g) { return g ? static_cast<OB_TYPEDEF*>(g->typeSection) : nullptr; }

// An offset of 0xFFFF stands for no name and gives null. The top bit is not part of the offset and
// is masked off: 0x80000010 reads at 0x10. Offsets are valid only in the pool of the group that
// holds the prototype.
const char16_t* names_text(OB_GROUP_DATA* g, std::uint32_t offset) {
  OB_TYPEDEF* s = section(g);
  return s && offset != 0xFFFF ? conpool_text(s->names, offset & 0x7FFFFFFFu) : nullptr;
}
const char16_t* signature_text(OB_GROUP_DATA* g, std::uint32_t offset) {
  OB_TYPEDEF* s = section(g);
  return s ? conpool_text(s->signatures, offset & 0x7FFFFFFFu) : nullptr;
}

// A block of n elements in the information sub-pool holding the vector; null for none.
template <typename T>
T* to_block(ob_this* c, const std::vector<T>& v, std::uint32_t* count) {
  // Cleared before anything can fail, so an empty vector and a failed allocation both leave count
  // 0 with a null result.
  if (count) *count = 0;
  if (v.empty()) return nullptr;
  auto* out = static_cast<T*>(kvstg_alc(c->storage, static_cast<std::uint32_t>(v.size() * sizeof(T)), c->infoPool));
  if (!out) return nullptr;
  // A bytewise copy, so T must be trivially copyable. Pointers inside the elements are copied as
  // they are; the texts they point to are not duplicated.
  std::memcpy(static_cast<void*>(out), v.data(), v.size() * sizeof(T));
  if (count) *count = static_cast<std::uint32_t>(v.size());
  return out;
}

// The group of a class handle; the group search result is cleared first.
OB_GROUP_DATA* group_of(ob_this* c, ob_class_hndl h) {
  c->groupSearchResult = 0;
  return ob_group_data(c, ob_class_hndl_group(h));
}

// Whether the class word, resolved in its group, is a plain class.
bool plain_class(ob_this* c, OB_GROUP_DATA* g, std::uint16_t w) {
  if (kind_of(w) != 1 && kind_of(w) != 2) return false;
  // Resolving an indirect word can change both the group and the word. They are by-value
  // parameters here, so the caller's own pair is untouched.
  if (!g || !ob_class_indirect(c, &g, &w) || !g) return false;
  OB_TYPE_DESCRIPTOR* d = type_descriptor(g, w);
  return d && d->classDef && d->slot && slot_kind(d->slot->word) == OB_SLOT_CLASS;
}

// A result that is not null has a group too, which is why the callers read rc->group without
// testing it.
OB_RUNTIME_CLASS* runtime_class(OB_OBJECT* instance) {
  OB_RUNTIME_CLASS* rc = nullptr;
  if (!instance || instance->getClassRef(&rc) < 0 || !rc || !rc->group) return nullptr;
  return rc;
}

// The prototype of a vtable id, the group and class word moved to the class that declares it.
struct Found {
  // The three fields belong together: the offsets in proto refer to the pools of group, which need
  // not be the group of the handle that was asked for.
  OB_GROUP_DATA* group = nullptr;
  std::uint16_t classWord = OB_NO_CLASS;
  OB_PROTOTYPE* proto = nullptr;
};
Found prototype(ob_this* c, ob_class_hndl h, std::uint16_t vtableId) {
  Found f;
  f.group = group_of(c, h);
  f.classWord = ob_class_hndl_class(h);
  if (!f.group) return f;
  // The search starts at the handle's class and moves group and classWord to the declaring class.
  // Callers must therefore read names, types and signatures with f.group, and can compare the pair
  // with the handle to see whether the prototype is inherited.
  OB_PROTO_ELEMENT* e = ob_get_prototype(c, &f.group, &f.classWord, vtableId);
  f.proto = e ? e->proto : nullptr;
  return f;
}

const char16_t* shown_name(OB_GROUP_DATA* g, const OB_PROTOTYPE& p) {
  const char16_t* name = names_text(g, p.name);
  // Drops a leading plus, so "+open" is shown as "open"; names without one are returned whole. The
  // result points into the stored text and is not a copy.
  return name && name[0] == u'+' ? name + 1 : name;
}

// The bounds text of a definition's dimensions in the information sub-pool.
char16_t* bounds_text(ob_this* c, std::uint16_t dims, const std::int32_t* bounds, bool unbounded) {
  char16_t* made = ob_array_bounds_text(c, dims, bounds, unbounded ? 1 : 0);
  if (!made) return nullptr;
  // The text is first made outside the information sub-pool, then duplicated into it. The first
  // copy is freed whether or not the duplication succeeded.
  char16_t* out = ob_pool_dup_wstring(c, made, c->infoPool);
  kvstg_fee(c->storage, made);
  return out;
}

char16_t* definition_bounds(ob_this* c, const void* definition) {
  return kvvm::ob::definition_bounds_text(c, definition);
}

// The arguments of a prototype of group g.
OB_ARG_INFO* argument_list(ob_this* c, OB_GROUP_DATA* g, const OB_PROTOTYPE& p, std::uint32_t n) {
  OB_TYPEDEF* s = section(g);
  if (!s || !n) return nullptr;
  const std::uint8_t* base = s->signatures && s->signatures->data ? s->signatures->data + (p.args & 0x7FFFFFFFu) : nullptr;
  if (!base) return nullptr;
  std::vector<OB_ARG_INFO> out;
  for (std::uint32_t i = 0; i < n; ++i) {
    // The records lie in a byte pool at arbitrary offsets, so each is copied into an aligned local
    // before its fields are read.
    OB_PROTO_ARG a{};
    std::memcpy(&a, base + i * sizeof(OB_PROTO_ARG), sizeof a);
    OB_ARG_INFO info{};
    // Bit 0 of the flags marks an array and bits 1-2 hold the mode: flags 3 is an array with mode
    // 1, flags 4 is mode 2.
    info.mode = (a.flags >> 1) & 3;
    // An argument of mode 2 has just its mode filled in; name, type and bounds stay null. It is
    // still added to the list, so positions match the prototype's argument numbers.
    if (info.mode != 2) {
      info.name = names_text(g, a.name);
      info.typeName = ot_get_class_name(c, g, a.type);
      info.isArray = a.flags & 1;
      // An array argument without a stored definition keeps isArray set but has null bounds.
      if (info.isArray && a.arrayDef != 0xFFFF) {
        const std::uint8_t* def = s->names && s->names->data ? s->names->data + (a.arrayDef & 0x7FFFFFFFu) : nullptr;
        info.bounds = definition_bounds(c, def);
      }
    }
    out.push_back(info);
  }
  std::uint32_t count = 0;
  return to_block(c, out, &count);
}

}  // namespace

// The bounds text of a stored array definition: its first word has the
// dimension count in bits 0-13 and is unbounded with bits 14-15 clear.
char16_t* kvvm::ob::definition_bounds_text(ob_this* c, const void* definition) {
  if (!definition) return nullptr;
  const auto* def = static_cast<const OB_ARRAYDEF*>(definition);
  // For example, 0x4002 has two dimensions with fixed bounds, while 0x0001 has one dimension and
  // is unbounded because its top two bits are 0.
  const std::uint16_t dims = def->packed & 0x3FFF;
  return bounds_text(c, dims, def->bounds, (def->packed >> 14) == 0);
}

extern "C" {

// ---- Class handles and system classes ----

ob_class_hndl ob_global_reference(ob_this* c, const char16_t* name, std::uint16_t* groupId) {
  OB_ENTER(c, kTraceInfo, u"ob_global_reference");
  OB_TRACE(c, kTraceInfo, u"Name: %s\n", name ? name : u"");
  std::uint16_t id = OB_NO_GROUP;
  const std::uint16_t w = name ? ob_class_srch_by_name(c, name, &id) : OB_NO_CLASS;
  if (groupId) *groupId = id;
  return ob_make_class_hndl(id, w);
}

ob_class_hndl ob_global_reference_of_class(ob_this* c, const char16_t* name, std::uint16_t* groupId,
                                           std::uint16_t ancestor) {
  OB_ENTER(c, kTraceInfo, u"ob_global_reference_of_class");
  OB_TRACE(c, kTraceInfo, u"Name: %s\n", name ? name : u"");
  std::uint16_t id = OB_NO_GROUP;
  std::uint16_t w = name ? ob_class_srch_by_name(c, name, &id) : OB_NO_CLASS;
  OB_GROUP_DATA* g = w == OB_NO_CLASS ? nullptr : ob_group_data(c, id);
  OB_GROUP_DATA* system = system_group(c);
  std::int32_t resolved = 0;
  // The ancestor word is read in the system group, so it must name a system class. When the class
  // found doesn't descend from it, only the class half is cleared: the handle and groupId still
  // carry the group found, so callers must test the class half.
  if (!g || !system || ob_is_an_ancestor(c, g, w, system, ancestor, &resolved) != 1) w = OB_NO_CLASS;
  if (groupId) *groupId = id;
  return ob_make_class_hndl(id, w);
}

ob_class_hndl ob_global_reference_in_lib(ob_this* c, const char16_t* name, const char16_t* library,
                                         std::uint16_t* groupId, std::uint16_t flags) {
  OB_ENTER(c, kTraceInfo, u"ob_global_reference_in_lib");
  OB_TRACE(c, kTraceInfo, u"Name: %s, Lib: %s\n", name ? name : u"", library ? library : u"");
  if (groupId) *groupId = OB_NO_GROUP;
  if (!name || !library) return none();
  // "primary`nested": the nested class of the primary's group.
  const std::u16string full(name);
  // "w_main`cb_ok" splits into the primary w_main, which names the library entry to load, and the
  // nested class cb_ok. Without a grave accent, substr with npos takes the whole name as the
  // primary.
  const std::size_t grave = full.find(u'`');
  const std::u16string primary = full.substr(0, grave);
  char16_t* entry = ob_get_qualified_name(c, primary.c_str(), flags);
  c->groupSearchResult = 0;
  // The library has to be on record before the entry is loaded from it; if either that or the name
  // qualification fails, no load is tried.
  OB_GROUP_DATA* g =
      entry && ob_add_implicit_librec(c, library) ? ob_loader_load_group(c, library, entry, OB_LOCK_UNLOCKED, 0) : nullptr;
  if (entry) kvstg_fee(c->storage, entry);
  if (!g) return none();
  std::uint16_t w = OB_NO_CLASS;
  if (grave != std::u16string::npos) {
    // Class names are stored in lower case, so the nested name is lowered before the search. A
    // primary class goes through the global symbol declarations instead, whose third value is the
    // class word.
    w = ob_type_reference(c, g, lower(full.substr(grave + 1)).c_str());
  } else if (OB_GLBSYM_ENTRY* e = ob_glbsym_decl_search(c, g, name, OB_GLB_CLASS)) {
    w = e->third;
  }
  const ob_class_hndl h = ob_make_class_hndl(g->groupId, w);
  // Once the group is loaded its id is reported even when the class was not found in it; then just
  // the class half of the handle is OB_NO_CLASS.
  if (groupId) *groupId = ob_class_hndl_group(h);
  return h;
}

std::uint16_t ob_get_system_class(ob_this* c, ob_class_hndl h) {
  OB_ENTER(c, kTraceInfo, u"ob_get_system_class");
  const std::uint16_t w = ob_class_hndl_class(h);
  // A simple type has no ancestors and is its own answer, so no group is fetched for it.
  if (kind_of(w) == 0) return w;
  OB_GROUP_DATA* g = group_of(c, h);
  return g ? ob_get_ancestor_system_class(c, &g, w) : OB_NO_CLASS;
}

std::uint16_t ob_get_obinst_system_class(ob_this* c, OB_OBJECT* instance) {
  OB_ENTER(c, kTraceInfo, u"ob_get_obinst_system_class");
  OB_RUNTIME_CLASS* rc = runtime_class(instance);
  if (!rc) return OB_NO_CLASS;
  // The ancestor search takes the group pointer by address and may move it. A local copy keeps the
  // runtime class's own group field unchanged.
  OB_GROUP_DATA* g = rc->group;
  return ob_get_ancestor_system_class(c, &g, rc->classWord);
}

ob_class_hndl ob_get_obinst_class_hndl(ob_this* c, OB_OBJECT* instance) {
  OB_ENTER(c, kTraceInfo, u"ob_get_obinst_class_hndl");
  OB_RUNTIME_CLASS* rc = runtime_class(instance);
  return rc ? ob_make_class_hndl(rc->group->groupId, rc->classWord) : none();
}

std::uint16_t ob_get_obinst_group_hndl(ob_this* c, OB_OBJECT* instance) {
  OB_ENTER(c, kTraceInfo, u"ob_get_obinst_group_hndl");
  OB_RUNTIME_CLASS* rc = runtime_class(instance);
  return rc ? rc->group->groupId : OB_NO_GROUP;
}

const char16_t* ob_get_obinst_class_name(ob_this*, OB_OBJECT* instance) {
  OB_RUNTIME_CLASS* rc = runtime_class(instance);
  return rc ? class_name(rc->group, rc->classWord) : nullptr;
}

// ---- Classes within a group ----

}  // extern "C"

namespace {

// Shared listing for the class and enumeration queries: lists the group's types, keeps those the
// predicate accepts and returns them as one block. The predicate gets the group named by the
// entry, which is looked up anew for each one and may differ from the group asked about.
template <typename Keep>
OB_CLASS_NAME_ENTRY* group_classes(ob_this* c, std::uint16_t groupId, std::uint32_t* count, Keep&& keep) {
  if (count) *count = 0;
  c->groupSearchResult = 0;
  OB_GROUP_DATA* g = ob_group_data(c, groupId);
  if (!g) return nullptr;
  std::uint32_t n = 0;
  auto* list = static_cast<OB_CLASS_NAME_ENTRY*>(ob_list_group_types(c, g, &n));
  std::vector<OB_CLASS_NAME_ENTRY> out;
  for (std::uint32_t i = 0; list && i < n; ++i) {
    c->groupSearchResult = 0;
    OB_GROUP_DATA* own = ob_group_data(c, list[i].groupId);
    if (own && keep(own, list[i].classWord)) out.push_back(list[i]);
  }
  // The accepted entries were copied into the vector, so the list can go before the result block
  // is made.
  if (list) kvstg_fee(c->storage, list);
  return to_block(c, out, count);
}

}  // namespace

extern "C" {

OB_CLASS_NAME_ENTRY* ob_get_classes_within_group(ob_this* c, std::uint16_t groupId, std::uint16_t type,
                                                 std::uint32_t* count) {
  OB_ENTER(c, kTraceInfo, u"ob_get_classes_within_group");
  OB_GROUP_DATA* system = system_group(c);
  return group_classes(c, groupId, count, [&](OB_GROUP_DATA* g, std::uint16_t w) {
    // A type word of kind 1 is a system class and is looked up in the system group. Other words
    // are read in the group of the class being tested.
    OB_GROUP_DATA* typeGroup = kind_of(type) == 1 ? system : g;
    std::int32_t resolved = 0;
    return typeGroup && ob_is_an_ancestor(c, g, w, typeGroup, type, &resolved) == 1;
  });
}

OB_CLASS_NAME_ENTRY* ob_get_enums_within_group(ob_this* c, std::uint16_t groupId, std::uint32_t* count) {
  return group_classes(c, groupId, count,
                       [&](OB_GROUP_DATA* g, std::uint16_t w) { return ob_is_type_enum(c, g, w) == 1; });
}

ob_class_hndl* ob_get_orphaned_classes(ob_this* c, std::uint16_t groupId, std::uint32_t* count) {
  OB_ENTER(c, kTraceInfo, u"ob_get_orphaned_classes");
  if (count) *count = 0;
  const char16_t* own = groupId == OB_NO_GROUP ? nullptr : ob_get_group_name(c, groupId);
  if (!own) return nullptr;
  const std::u16string ownName(own);
  // The group's primary class has the same name as the group, so the group name leads to the class
  // whose validation covers its nested classes.
  const ob_class_hndl h = ob_class_reference(c, groupId, ownName.c_str());
  std::uint32_t n = 0;
  OB_ANCESTOR_PROBLEM* report = ob_validate_class(c, h, &n);
  std::vector<ob_class_hndl> out;
  for (std::uint32_t i = 0; report && i < n; ++i) {
    // Other problem kinds are skipped, as are reports without a type name, since the name is
    // needed to get back to a class handle.
    if (report[i].kind == kProblemMissingAncestor && report[i].typeName) {
      out.push_back(ob_class_reference(c, groupId, report[i].typeName));
    }
  }
  if (report) kvstg_fee(c->storage, report);
  return to_block(c, out, count);
}

// ---- Events, enumerations, types ----

OB_EVENT_INFO* ob_get_class_event_info(ob_this* c, ob_class_hndl h, std::uint32_t* count) {
  OB_GROUP_DATA* g = group_of(c, h);
  const std::uint16_t w = ob_class_hndl_class(h);
  if (!plain_class(c, g, w)) return nullptr;  // the count is left as it was
  std::uint32_t n = 0;
  std::int32_t failed = 0;
  OB_PROTO_NAME_INFO* names = ob_get_type_proto_names(c, g, w, 1, 1, 1, &n, &failed);
  std::vector<OB_EVENT_INFO> out;
  for (std::uint32_t i = 0; names && i < n; ++i) {
    const OB_PROTO_NAME_INFO& e = names[i];
    // The stored name without its first character, whatever that is.
    OB_GROUP_DATA* pg = ob_group_data(c, e.groupId);
    OB_TYPE_DESCRIPTOR* d = pg ? type_descriptor(pg, e.classWord) : nullptr;
    const OB_PROTOTYPE* p = d && d->protoElements ? d->protoElements[e.protoIndex].proto : nullptr;
    const char16_t* stored = p ? names_text(pg, p->name) : nullptr;
    OB_EVENT_INFO info{};
    // For "+open" this gives "open". Unlike shown_name, it drops the first character without
    // looking at it; a missing or empty stored name falls back to the name from the list.
    info.name = stored && *stored ? stored + 1 : e.name;
    info.systemEvent = e.eventId == 0xFFFF ? u"" : FN_SysEvtName(e.eventId);
    // Callers can read systemEvent without a null test: no event id and an id without a name both
    // give an empty text.
    if (!info.systemEvent) info.systemEvent = u"";
    info.groupId = e.groupId;
    info.classWord = e.classWord;
    info.vtableId = e.vtableId;
    out.push_back(info);
  }
  if (names) kvstg_fee(c->storage, names);
  return to_block(c, out, count);
}

OB_ENUM_ITEM_INFO* ob_get_enum_info(ob_this* c, ob_class_hndl h, std::uint32_t* count) {
  if (count) *count = 0;
  OB_GROUP_DATA* g = group_of(c, h);
  const std::uint16_t w = ob_class_hndl_class(h);
  // The count was cleared above, so a handle that is not an enumeration gives null with 0 entries.
  if (!g || ob_is_type_enum(c, g, w) != 1) return nullptr;
  return ob_get_type_enum_info(c, g, w, count);
}

std::int32_t ob_is_an_enum(ob_this* c, std::uint16_t groupId, const OT_DATA_NODE* value) {
  c->groupSearchResult = 0;
  OB_GROUP_DATA* g = groupId == OB_NO_GROUP ? nullptr : ob_group_data(c, groupId);
  // The value holds just a type word, which has a meaning only within a group; hence the separate
  // group id. A missing group or value answers 0.
  return g && value ? ob_is_type_enum(c, g, value->type) : 0;
}

std::int32_t ob_is_a_typedef(ob_this*, const OT_DATA_NODE* value) {
  if (!value) return 0;
  // Bits 10-12 of the style are 3 for an object value, as in 0x0C00. Arrays are excluded, and the
  // return below also asks for a class type and an instance actually held, so an object variable
  // without an instance gives 0.
  const bool object = ((value->style >> 10) & 7) == 3 && !(value->style & OT_STYLE_ARRAY);
  const std::uint16_t kind = kind_of(value->type);
  return object && (kind == 1 || kind == 2) && value->value ? 1 : 0;
}

// ---- Functions ----

const char16_t** ob_get_dll_func_names(ob_this* c, std::uint32_t* count) {
  if (count) *count = 0;
  std::uint16_t w = OB_NO_CLASS;
  OB_GROUP_DATA* g = ob_get_appl_info(c, &w);
  OB_TYPE_DESCRIPTOR* d = g ? type_descriptor(g, w) : nullptr;
  if (!d || !d->classDef || !d->protoElements) return nullptr;
  std::vector<const char16_t*> out;
  // Reads the prototypes of the application's own class and keeps the external, remote and system
  // external kinds; functions declared by other classes don't appear.
  for (std::uint32_t i = 0; i < d->classDef->w[OB_CDEF_PROTOS]; ++i) {
    const OB_PROTOTYPE* p = d->protoElements[i].proto;
    const std::uint16_t kind = p ? proto_kind(*p) : 0;
    if (kind == kKindExternal || kind == kKindRemote || kind == kKindSystemExternal) out.push_back(names_text(g, p->name));
  }
  return to_block(c, out, count);
}

}  // extern "C"

namespace {

// The vtable id of the prototype a global function's routine-name entry names.
std::uint16_t function_vtable_id(ob_this* c, std::uint16_t result, std::uint16_t groupId, std::uint16_t classWord,
                                 std::uint16_t* pair) {
  // The pair is filled before the lookup result is judged. On failure its class half is
  // OB_NO_CLASS, while the group half is whatever the search left.
  if (pair) {
    pair[0] = groupId;
    pair[1] = result == 0xFFFF ? OB_NO_CLASS : classWord;
  }
  if (result == 0xFFFF) return 0xFFFF;
  OB_GROUP_DATA* g = ob_group_data(c, groupId);
  OB_TYPE_DESCRIPTOR* d = g ? type_descriptor(g, classWord) : nullptr;
  OB_LOOKUP_ENTRY* name = d ? kvvm::ob::lookup_entry(d->routineNames.lookup, result) : nullptr;
  if (!name || !d->classDef || !d->protoElements) return 0xFFFF;
  // The routine-name entry's value is an index into the class's prototypes, not a vtable id. It is
  // checked against the prototype count before the prototype is asked for its vtable id.
  const auto proto = static_cast<std::uint16_t>(name->value.value);
  if (proto >= d->classDef->w[OB_CDEF_PROTOS]) return 0xFFFF;
  return d->protoElements[proto].proto->vtableId;
}

}  // namespace

extern "C" {

std::uint16_t ob_get_global_func_index(ob_this* c, const char16_t* name, std::uint16_t* pair) {
  std::uint16_t groupId = OB_NO_GROUP, classWord = OB_NO_CLASS;
  const std::uint16_t r = name ? ob_global_func_decl_search(c, name, &groupId, &classWord) : 0xFFFF;
  return function_vtable_id(c, r, groupId, classWord, pair);
}

std::uint16_t ob_get_func_index_in_lib(ob_this* c, const char16_t* name, const char16_t* library,
                                       std::uint16_t* pair) {
  std::uint16_t groupId = OB_NO_GROUP, classWord = OB_NO_CLASS;
  std::int32_t found = 0;
  // The search's found flag is not passed on; callers learn of a failure from the 0xFFFF result
  // and the OB_NO_CLASS in the pair.
  const std::uint16_t r = name ? ob_func_srch_in_named_lib(c, name, library, &groupId, &classWord, &found) : 0xFFFF;
  return function_vtable_id(c, r, groupId, classWord, pair);
}

// ---- Prototypes ----

OB_ARG_INFO* ob_get_proto_info(ob_this* c, ob_class_hndl h, std::uint16_t vtableId, std::uint32_t* argCount,
                               const char16_t** name, const char16_t** returnType, std::uint32_t* access,
                               const char16_t** library, std::uint32_t* obsolete, std::uint16_t* eventId,
                               std::uint32_t* event, std::uint32_t* inherited) {
  if (argCount) *argCount = 0;
  if (name) *name = nullptr;
  if (returnType) *returnType = nullptr;
  if (library) *library = nullptr;
  // Without a prototype the call ends here with access, obsolete, eventId, event and inherited
  // untouched, since only the four outputs above were cleared. Even on success eventId is written
  // for events alone.
  const Found f = prototype(c, h, vtableId);
  if (!f.proto) return nullptr;
  const OB_PROTOTYPE& p = *f.proto;
  if (returnType) *returnType = ot_get_class_name(c, f.group, p.returnType);
  if (name) *name = shown_name(f.group, p);
  const std::uint32_t n = p.bits & 0xFF;
  if (argCount) *argCount = n;
  if (access) *access = (p.bits >> 12) & 3;
  const bool isEvent = p.bits & kEventBit;
  if (event) *event = isEvent ? 1 : 0;
  if (isEvent && eventId) *eventId = p.eventId;
  if (obsolete) *obsolete = p.flags & 1;
  if (library && proto_kind(p) == kKindExternal) *library = names_text(f.group, p.library);
  if (inherited) {
    *inherited = f.group->groupId == ob_class_hndl_group(h) && f.classWord == ob_class_hndl_class(h) ? 0 : 1;
  }
  // Null with an argument count of 0 is a normal answer for a prototype without arguments; the
  // other outputs are already filled.
  if (!n) return nullptr;
  // The routine of the prototype is current while the argument list is built.
  OB_TYPE_DESCRIPTOR* d = type_descriptor(f.group, f.classWord);
  OB_ROUTINE_ENTRY* routine = nullptr;
  // The vtable id is checked against the declaring class's own vtable size, and a slot whose
  // routine id is 0xFFFF has no routine. In both cases the current routine is null during the
  // build.
  if (d && d->protoVtable && d->classDef && vtableId < d->classDef->w[OB_CDEF_VTABLE]) {
    std::int32_t flag = 0;
    const std::uint16_t id = d->protoVtable[vtableId].routineId;
    routine = id == 0xFFFF ? nullptr : ob_fetch_routine(d, id, &flag);
  }
  void* previous = c->currentRoutine;
  c->currentRoutine = routine;
  OB_ARG_INFO* list = argument_list(c, f.group, p, n);
  // The context's current routine is shared state, so it must be put back before returning, also
  // when the list came out null.
  c->currentRoutine = previous;
  return list;
}

OB_ARG_INFO* ob_get_protoarg_info(ob_this* c, ob_class_hndl h, std::uint16_t vtableId, std::uint32_t* argCount,
                                  const char16_t** returnType, std::uint32_t* access) {
  if (argCount) *argCount = 0;
  if (returnType) *returnType = nullptr;
  const Found f = prototype(c, h, vtableId);
  if (!f.proto) return nullptr;
  const OB_PROTOTYPE& p = *f.proto;
  // Differs from ob_get_proto_info in that a return type word of 0 leaves the name null. The
  // argument list is also built without changing the context's current routine.
  if (returnType && p.returnType) *returnType = ot_get_class_name(c, f.group, p.returnType);
  if (access) *access = (p.bits >> 12) & 3;
  const std::uint32_t n = p.bits & 0xFF;
  if (argCount) *argCount = n;
  return argument_list(c, f.group, p, n);
}

OB_PROTOTYPE* ob_get_proto_name_info(ob_this* c, ob_class_hndl h, std::uint16_t vtableId, const char16_t** name,
                                     std::uint32_t* obsolete) {
  if (name) *name = nullptr;
  if (obsolete) *obsolete = 0;
  const Found f = prototype(c, h, vtableId);
  if (!f.proto) return nullptr;
  if (name) *name = shown_name(f.group, *f.proto);
  if (obsolete) *obsolete = f.proto->flags & 1;
  // Returns the stored prototype itself, not a copy, so a change made through the pointer changes
  // the class.
  return f.proto;
}

OB_PROTOTYPE* ob_get_proto_throws_info(ob_this* c, ob_class_hndl h, std::uint16_t vtableId, const char16_t** thrown,
                                       std::uint32_t* thrownCount, std::uint16_t* groupId) {
  if (thrown) *thrown = nullptr;
  if (thrownCount) *thrownCount = 0;
  if (groupId) *groupId = OB_NO_GROUP;
  const Found f = prototype(c, h, vtableId);
  if (!f.proto) return nullptr;
  if (groupId) *groupId = f.group->groupId;
  // The high byte of the flags is the number of thrown types and bit 0 the obsolete mark: 0x0201
  // means two thrown types on an obsolete prototype.
  if (thrownCount) *thrownCount = f.proto->flags >> 8;
  if (thrown && *thrownCount) *thrown = names_text(f.group, f.proto->thrown);
  return f.proto;
}

const char16_t* ob_get_method_signature(ob_this* c, ob_class_hndl h, std::uint16_t vtableId) {
  const Found f = prototype(c, h, vtableId);
  return f.proto ? signature_text(f.group, f.proto->signature) : nullptr;
}

std::int32_t ob_get_proto_is_external_event(ob_this* c, ob_class_hndl h, std::uint16_t vtableId) {
  const Found f = prototype(c, h, vtableId);
  // Bit 3 of the flags, the 0x0008 that an event declared external carries. The event bit is not
  // checked here, so the answer is just the flag.
  return f.proto ? (f.proto->flags >> 3) & 1 : 0;
}

std::int32_t ob_was_event_prototype_changed(ob_this* c, ob_class_hndl h, std::uint16_t vtableId) {
  OB_GROUP_DATA* owner = group_of(c, h);
  std::uint16_t ownerClass = ob_class_hndl_class(h);
  if (!owner) return 0;
  // Moves owner and ownerClass to the class whose module holds the slot's prototype. The signature
  // offset read from it must be resolved with that group, not with the handle's.
  const std::uint16_t protoIndex = ob_type_vtable_module_srch(c, &owner, &ownerClass, vtableId);
  if (protoIndex == 0xFFFF || !owner) return 0;
  OB_TYPE_DESCRIPTOR* d = type_descriptor(owner, ownerClass);
  if (!d || !d->classDef || !d->protoElements || protoIndex >= d->classDef->w[OB_CDEF_PROTOS]) return 0;
  const OB_PROTOTYPE* slotProto = d->protoElements[protoIndex].proto;
  if (!slotProto || !(slotProto->bits & kEventBit)) return 0;
  const char16_t* first = signature_text(owner, slotProto->signature);
  // A second, independent search from the original handle. The event counts as changed when the
  // prototype it finds and the one of the slot have different signatures.
  const Found f = prototype(c, h, vtableId);
  if (!f.proto) return 0;
  // A prototype declared by the handle's own class answers 0 before the signatures are compared.
  if (f.group->groupId == ob_class_hndl_group(h) && f.classWord == ob_class_hndl_class(h)) return 0;
  const char16_t* second = signature_text(f.group, f.proto->signature);
  // Compared by content, because the two texts can lie in different groups' pools. A missing
  // signature counts as empty, so two missing ones are equal.
  const std::u16string a(first ? first : u""), b(second ? second : u"");
  return a != b ? 1 : 0;
}

// ---- Arrays ----

OB_ARRAY_INFO* ob_get_array_info(ob_this* c, const OT_DATA_NODE* value) {
  if (!value || !(value->style & OT_STYLE_ARRAY) || !value->value) return nullptr;
  auto* array = reinterpret_cast<OB_NARRAY*>(value->value);
  const bool dynamic = array->kind == OB_NARRAY_UNBOUNDED;
  // An unbounded array is reported as one dimension running from 1 to its current element count;
  // with five elements the bounds are 1 and 5.
  const std::uint32_t dims = dynamic ? 1 : array->dims;
  // The structure ends in a variable run of bounds, so the size is the part before them plus one
  // entry per dimension. At least one entry is reserved even for 0 dimensions.
  const std::uint32_t bytes =
      static_cast<std::uint32_t>(offsetof(OB_ARRAY_INFO, bounds) + (dims ? dims : 1) * sizeof(OB_ARRAY_INFO::bounds[0]));
  auto* info = static_cast<OB_ARRAY_INFO*>(kvstg_alc(c->storage, bytes, c->infoPool));
  if (!info) return nullptr;
  std::memset(static_cast<void*>(info), 0, bytes);
  info->array = array;
  info->dims = dims;
  if (dynamic) {
    info->bounds[0].upper = ob_narray_count(c, array);
    info->bounds[0].lower = 1;
  } else {
    for (std::uint32_t d = 0; d < dims; ++d) {
      // The array stores its bounds as lower and upper pairs: dimension 0 at indexes 0 and 1,
      // dimension 1 at 2 and 3. The casts keep the bit pattern, so a lower bound of -1 becomes
      // 0xFFFFFFFF and must be cast back.
      info->bounds[d].lower = static_cast<std::uint32_t>(array->bounds[2 * d]);
      info->bounds[d].upper = static_cast<std::uint32_t>(array->bounds[2 * d + 1]);
    }
  }
  // Set only once the information block exists; a call that returned null earlier leaves the
  // context's last array as it was.
  c->lastArray = array;
  return info;
}

char16_t* ob_get_array_bounds_string(ob_this* c, void*, const OT_DATA_NODE* value) {
  if (!value || !(value->style & OT_STYLE_ARRAY) || !value->value) return nullptr;
  const auto* array = reinterpret_cast<const OB_NARRAY*>(value->value);
  const bool dynamic = array->kind == OB_NARRAY_UNBOUNDED;
  return bounds_text(c, dynamic ? 0 : array->dims, array->bounds, dynamic);
}

char16_t* ob_get_array_bounds_string_from_field_info(ob_this* c, const OB_VAR_INFO* record) {
  if (!record || !(record->value.style & OT_STYLE_ARRAY)) return nullptr;
  // For a field record the value is the address of the stored array definition, not of an array as
  // in ob_get_array_bounds_string. A null address gives a null text.
  return definition_bounds(c, reinterpret_cast<const void*>(record->value.value));
}

}  // extern "C"
