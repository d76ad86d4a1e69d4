// Class references across groups, runtime classes and class validation.
#include "vm/objmgr/obclass.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/text/text.h"
#include "vm/objmgr/obarray.h"
#include "vm/objmgr/obfield.h"
#include "vm/objmgr/obgroupio.h"
#include "vm/objmgr/obinternal.h"
#include "vm/objmgr/obloader.h"
#include "vm/objmgr/oblookups.h"
#include "vm/objmgr/obroutine.h"
#include "vm/objmgr/obsearch.h"
#include "vm/objmgr/obseams.h"
#include "vm/objmgr/obtypes.h"
#include "vm/objmgr/obvalue.h"
#include "vm/objmgr/obobject.h"
#include "vm/values/otassign.h"

namespace kvvm::ob {

namespace {

constexpr std::int32_t kTraceFailures = 0;
constexpr std::int32_t kTraceInherit = 22;
constexpr std::int32_t kTraceQueries = 26;
constexpr std::uint16_t kResolvedMask = 0x0060;
constexpr std::uint16_t kResolved = 0x0020;
constexpr int kMaxChain = 4096;
constexpr std::size_t kMaxMessage = 1000;

void set_status(std::int32_t* status, std::int32_t value) {
  if (status) *status = value;
}

std::int32_t fail(OB_GROUP_DATA** g, std::uint16_t* w) {
  if (w) *w = OB_NO_CLASS;
  if (g) *g = nullptr;
  return 0;
}

OB_TYPEDEF* section_of(OB_GROUP_DATA* g) { return g ? static_cast<OB_TYPEDEF*>(g->typeSection) : nullptr; }

OB_GLBSYM_ENTRY* glbsym_entry(OB_GROUP_DATA* g, std::uint32_t index) {
  OB_GLBSYM* t = g ? g->glbsym : nullptr;
  return t && t->entries && index < t->count ? &t->entries[index] : nullptr;
}

OB_GROUP_ENTRY* table_entry(ob_this* c, std::uint16_t id) {
  if (!c->groupTable || id >= c->groupTableSize) return nullptr;
  return &static_cast<OB_GROUP_ENTRY*>(c->groupTable)[id];
}

bool visited(ob_this* c, std::uint16_t id) {
  const OB_GROUP_ENTRY* e = table_entry(c, id);
  return e && e->visited;
}

OB_GROUP_DATA* data_of(ob_this* c, std::uint16_t id) {
  OB_GROUP_DATA* system = system_group(c);
  if (system && id == system->groupId) return system;
  return ob_group_data(c, id);
}

std::u16string lower(const char16_t* text) {
  std::u16string out(text ? text : u"");
  for (char16_t& ch : out) ch = kvp::text::char_lower(ch);
  return out;
}

// The group and class word of a class of that name: the system type group,
// then the current group, the application and the library list.
std::uint16_t search_class(ob_this* c, const char16_t* name, std::uint16_t* groupId) {
  *groupId = OB_NO_GROUP;
  if (OB_GROUP_DATA* system = system_group(c)) {
    const std::uint16_t w = ob_type_reference(c, system, name);
    if (w != OB_NO_CLASS && !(w & 0x8000 && ob_is_class_indirect(c, system, w))) {
      *groupId = system->groupId;
      return w;
    }
  }
  const std::uint16_t w = ob_class_srch_by_name(c, name, groupId);
  return *groupId == OB_NO_GROUP ? OB_NO_CLASS : w;
}

// ---- Ancestor walk of validation ----

struct Walk {
  ob_this* c;
  OB_GROUP_DATA* tested;
  std::vector<OB_ANCESTOR_PROBLEM> records;
};

const char16_t* type_name_of(OB_GROUP_DATA* g, std::uint16_t w) {
  const char16_t* n = class_name(g, w);
  return n ? n : u"";
}

bool is_class_or_enum(OB_GROUP_DATA* g, std::uint16_t w) {
  OB_TYPE_DESCRIPTOR* d = type_descriptor(g, w);
  if (!d) return false;
  const std::uint16_t k = slot_kind(d->slot->word);
  return k == OB_SLOT_CLASS || k == OB_SLOT_ENUM;
}

// The chain of one class of the group: its ancestors, or for a nested class
// the chain of its outer classes within the group, until a system class.
void check_class(Walk& walk, OB_GROUP_DATA* g, std::uint16_t w) {
  const char16_t* typeName = type_name_of(g, w);
  OB_GROUP_DATA* cg = g;
  std::uint16_t cw = w;
  for (int i = 0; i < kMaxChain; ++i) {
    OB_TYPE_DESCRIPTOR* d = type_descriptor(cg, cw);
    if (!d || !d->classDef) return;
    std::uint16_t next = d->classDef->w[OB_CDEF_ANCESTOR];
    const std::uint16_t within = d->classDef->w[OB_CDEF_WITHIN];
    if (next == OB_NO_CLASS && within != OB_NO_CLASS && cg == g) next = within;
    if (next == OB_NO_CLASS) return;
    OB_GROUP_DATA* ag = cg;
    std::uint16_t aw = next;
    if (!ob_class_indirect(walk.c, &ag, &aw)) {
      walk.records.push_back({OB_PROBLEM_UNRESOLVED, group_name(g), nullptr, typeName});
      return;
    }
    if ((aw >> 14) == 1) return;
    if (ag != g && ag->changeTime > g->secondStamp) {
      // The ancestor is still a class of its group, which changed later.
      const char16_t* ancestorName = class_name(ag, aw);
      const std::uint16_t same = ancestorName ? ob_type_reference(walk.c, ag, ancestorName) : OB_NO_CLASS;
      if (same != OB_NO_CLASS && is_class_or_enum(ag, same)) {
        walk.records.push_back({OB_PROBLEM_NEWER, group_name(g), group_name(ag), typeName});
        return;
      }
    }
    cg = ag;
    cw = aw;
  }
}

void walk_class(Walk& walk, OB_GROUP_DATA* g, std::uint16_t w, int depth) {
  if (depth > 64 || !ob_class_indirect(walk.c, &g, &w) || (w >> 14) == 1) return;
  OB_TYPE_DESCRIPTOR* d = type_descriptor(g, w);
  if (!d || !d->classDef) return;
  OB_GROUP_DATA* ag = g;
  std::uint16_t aw = d->classDef->w[OB_CDEF_ANCESTOR];
  const bool resolved = aw != OB_NO_CLASS && ob_class_indirect(walk.c, &ag, &aw);
  if (resolved && (aw >> 14) == 2 && ag != g && !visited(walk.c, ag->groupId)) walk_class(walk, ag, aw, depth + 1);
  if (!resolved || (aw >> 14) != 1) {
    OB_TYPEDEF* s = section_of(g);
    for (std::uint32_t i = 0; s && s->table && i < s->table->used; ++i) {
      const OB_SLOT* slot = s->table->descriptors[i].slot;
      if (!slot || !(slot->word & OB_SLOT_DEFINED)) continue;
      const std::uint16_t kind = slot_kind(slot->word);
      if (kind == OB_SLOT_CLASS || kind == OB_SLOT_ENUM) check_class(walk, g, slot->classWord);
    }
  }
  if (walk.records.empty()) {
    if (OB_GROUP_ENTRY* e = table_entry(walk.c, g->groupId)) e->visited = 1;
  }
}

}  // namespace

static const char16_t* message_text(std::int32_t id) {
  switch (id) {
    case 25800: return u" referenced from object '%s'";
    case 25901: return u"Unresolved Rowpane '%s'";
    case 25902: return u"Unresolved resource '%s'";
    case 25903: return u"Unresolved external class '%s'";
    case 25904: return u"Unresolved external function '%s'";
    case 25905: return u"Unresolved external variable '%s'";
    case 25951: return u"Create of executable file failed";
    case 25952: return u"Missing application object";
    case 25953: return u"Resolving of resources failed";
    case 25954: return u"Codegen compilation error: see file '%s'.";
    case 25955: return u"Error writing object information";
    case 25956: return u"Could not create or open file '%s'";
    case 25957: return u"Error writing class information to '%s'";
    case 25958: return u"Compiled segment size exceeds 64K for '%s'";
    case 25959: return u"Out of memory compiling '%s'. Try reducing the size of this object.";
    case 25960: return u"Exception handling not supported in machine code. Object '%s'";
    case 25961: return u"Warning: The following Duplicate Objects were found and not included in the generated KVD:\r\n";
    default: return u"%s";
  }
}

std::u16string format_message(std::int32_t id, const char16_t* argument) {
  const std::u16string text(message_text(id));
  const std::size_t at = text.find(u"%s");
  if (at == std::u16string::npos) return text;
  return text.substr(0, at) + (argument ? argument : u"") + text.substr(at + 2);
}

OB_GROUP_DATA* system_group(ob_this* c) {
  if (c->systemGroup) return static_cast<OB_GROUP_DATA*>(c->systemGroup);
  const OB_GROUP_ENTRY* e = table_entry(c, c->systemGroupId);
  return e && e->ref && e->ref->loadState != 1 ? e->ref->data : nullptr;
}

OB_GROUP_DATA* group_data_of(ob_this* c, std::uint16_t id) { return data_of(c, id); }

OB_RUNTIME_CLASS* runtime_class_of(ob_this* c, OB_GROUP_DATA* g, OB_TYPE_DESCRIPTOR* d) {
  if (!d || !d->classDef || !g) return nullptr;
  if (d->runtimeClass) return d->runtimeClass;
  auto* rc = static_cast<OB_RUNTIME_CLASS*>(kvstg_alc(c->storage, sizeof(OB_RUNTIME_CLASS), g->subPool));
  if (!rc) return nullptr;
  std::memset(static_cast<void*>(rc), 0, sizeof *rc);
  rc->group = g;
  rc->classWord = d->slot->classWord;
  rc->ancestor = d->classDef->w[OB_CDEF_ANCESTOR];
  rc->pool = g->subPool;
  rc->image = d->image;
  rc->imageCount = d->classDef->w[OB_CDEF_N8];
  d->runtimeClass = rc;
  return rc;
}

}  // namespace kvvm::ob

using namespace kvvm::ob;

extern "C" {

void ob_get_lvalue_type_info(ob_this* c, const OT_DATA_NODE* value, std::uint16_t groupId, std::uint16_t* outGroupId,
                             std::uint16_t* outType, std::int32_t* outArray) {
  std::uint16_t gid = groupId, type = value ? value->type : OB_NO_CLASS;
  bool array = value && ot_is_array(value);
  const OT_DATA_NODE* node = value;
  if (value && ot_is_refpkt(value)) {
    const auto* packet = ot_ptr<OB_REFPKT>(value);
    node = nullptr;
    if (packet) {
      gid = packet->groupId;
      if ((node = kvvm::ot::packet_record(c, packet))) {
        type = node->type;
        array = ot_is_array(node);
      }
    }
  }
  if (node && array && node->value && is_narray(ot_ptr<void>(node))) {
    const auto* a = ot_ptr<OB_NARRAY>(node);
    gid = a->elemGroupId;
    type = a->elemType;
  } else if (node && !array && !ot_is_simple(type) && type < 0xC000 && ot_storage(node) == OT_STORE_POINTER &&
             !(node->style & OT_STYLE_ENUM) && node->value) {
    OB_RUNTIME_CLASS* rc = nullptr;
    if (ot_ptr<OB_OBJECT>(node)->getClassRef(&rc) >= 0 && rc && rc->group) {
      gid = rc->group->groupId;
      type = rc->classWord;
    }
  }
  if ((type >> 14) == 1) {
    gid = c->systemGroup ? c->systemGroupId : OB_NO_GROUP;
  } else if (ot_is_simple(type)) {
    gid = OB_NO_GROUP;
  }
  if (outGroupId) *outGroupId = gid;
  if (outType) *outType = type;
  if (outArray) *outArray = array ? 1 : 0;
}

std::int32_t ob_class_indirect(ob_this* c, OB_GROUP_DATA** g, std::uint16_t* w) {
  if (!c || !g || !w) return 0;
  c->groupSearchResult = 0;
  if (!*g || *w == OB_NO_CLASS) return fail(g, w);
  OB_GROUP_DATA* system = system_group(c);
  if ((*w >> 14) == 1 && *g != system) {
    if (!system) {
      *w = OB_NO_CLASS;
      return 0;
    }
    *g = system;
    return 1;
  }
  OB_LOOKUP_ENTRY* e = class_entry(*g, *w);
  if (!e) return fail(g, w);
  switch (ref_kind(e->value.style)) {
    case kRefGlobalIndirect: {
      OB_GLBSYM_ENTRY* sym = glbsym_entry(*g, static_cast<std::uint16_t>(e->value.value));
      if (!sym) return fail(g, w);
      if ((sym->flags & kResolvedMask) != kResolved) {
        // A link collects its errors: only a lazy resolution starts afresh.
        if (!c->linkInProgress) c->linkErrorFlag = 0;
        if (!ob_resolve_glbsym_ref(c, *g, sym)) return fail(g, w);
      }
      OB_GROUP_DATA* target = data_of(c, sym->first);
      const std::uint16_t word = sym->third;
      if (!target || word == OB_NO_CLASS) return fail(g, w);
      *g = target;
      *w = word;
      return 1;
    }
    case kRefInherited: {
      OB_TYPE_DESCRIPTOR* d = type_descriptor(*g, *w);
      if (!d) return fail(g, w);
      const std::uint16_t secondary = d->slot->w4;
      std::uint16_t primary = d->slot->w6;
      if (secondary == OB_NO_CLASS || primary == *w) return fail(g, w);
      if (!ob_class_indirect(c, g, &primary)) return fail(g, w);
      *w = secondary;
      return 1;
    }
    default:
      return 1;
  }
}

std::int32_t ob_add_link_error(ob_this* c, std::int32_t id, OB_GROUP_DATA* g, const char16_t* argument) {
  if (c->runtimeSwitch && !c->linkInProgress) {
    const std::uint32_t why = c->groupSearchResult;
    seams().rt_error(c, why == 5 || why == 7 ? 20511 : 20507, argument);
    return 0;
  }
  if (c->mode == OB_MODE_APPL_REPORT || c->mode == OB_MODE_OBJECT_REPORT) return 1;
  std::u16string text = format_message(id, argument);
  if (id < 25951 && g && g->entryName) text += format_message(25800, g->entryName);
  if (text.size() > kMaxMessage) text.resize(kMaxMessage);
  if (!c->linkErrors) c->linkErrors = shlist_new(c->storage, nullptr);
  char16_t* copy = ob_pool_dup_wstring(c, text.c_str(), c->infoPool);
  if (!c->linkErrors || !copy || !shlist_addafter(c->linkErrors, copy)) {
    if (copy) kvstg_fee(c->storage, copy);
    c->linkErrorFlag = 1;
    return 1;
  }
  OB_TRACE(c, kTraceFailures, u"%s\n", copy);
  c->linkErrorFlag = 1;
  return 1;
}

std::int32_t ob_resolve_glbsym_ref(ob_this* c, OB_GROUP_DATA* g, OB_GLBSYM_ENTRY* e) {
  const kvvm::ob::LookupsChanging changing;
  if (!e) return 0;
  const char16_t* name = glbsym_name(g, *e);
  const std::uint16_t kind = ob_glbsym_kind(*e);
  std::uint16_t id = OB_NO_GROUP;
  std::uint16_t index = 0xFFFF;
  std::uint16_t second = OB_NO_CLASS;
  std::int32_t message = 0;
  if (name && kind == OB_GLB_VARIABLE) {
    index = ob_global_decl_search(c, name, &id);
    message = 25905;
  } else if (name && kind == OB_GLB_CLASS) {
    index = search_class(c, name, &id);
    message = 25903;
  } else if (name && kind == OB_GLB_FUNCTION) {
    index = ob_global_func_decl_search(c, name, &id, &second);
    message = 25904;
  }
  // A search that named a group but no declaration in it found nothing.
  const bool found = id != OB_NO_GROUP && index != (kind == OB_GLB_CLASS ? OB_NO_CLASS : 0xFFFF);
  if (found) {
    e->first = id;
    if (kind == OB_GLB_CLASS) {
      e->third = index;
      OB_GROUP_DATA* tg = data_of(c, id);
      std::uint16_t w = index;
      e->second = tg ? ob_get_ancestor_system_class(c, &tg, w) : OB_NO_CLASS;
    } else {
      // Variables and functions: the index in the third word, a function's
      // class word in the second.
      e->third = index;
      if (kind == OB_GLB_FUNCTION) e->second = second;
    }
    e->flags = static_cast<std::uint16_t>((e->flags & ~kResolvedMask) | kResolved);
    return 1;
  }
  e->first = OB_NO_GROUP;
  e->second = OB_NO_CLASS;
  e->third = 0xFFFF;
  e->flags = static_cast<std::uint16_t>(e->flags & ~kResolvedMask);
  return message ? ob_add_link_error(c, message, g, name) : 0;
}

// ---- Naming classes of other groups --------------------------------------------------

std::uint16_t ob_find_class_by_name(ob_this* c, const char16_t* name, std::uint16_t* groupId) {
  std::uint16_t id = OB_NO_GROUP;
  const std::uint16_t w = c && name ? search_class(c, lower(name).c_str(), &id) : OB_NO_CLASS;
  if (groupId) *groupId = w == OB_NO_CLASS ? OB_NO_GROUP : id;
  return w;
}

std::uint16_t ob_add_external_class_ref(ob_this* c, const char16_t* name, OB_GROUP_DATA* g, std::uint16_t targetId,
                                        std::uint16_t targetClass, std::uint16_t level, std::int32_t* status) {
  OB_GROUP_DATA* tg = data_of(c, targetId);
  if (!tg || !g) {
    set_status(status, 1);
    return OB_NO_CLASS;
  }
  OB_GROUP_DATA* ag = tg;
  const std::uint16_t systemAncestor = ob_get_ancestor_system_class(c, &ag, targetClass);
  const std::u16string stored = lower(name);
  const std::uint16_t symbol =
      ob_add_glbsym_class(c, g, stored.c_str(), OB_GLB_REFERENCE, level, targetId, targetClass, systemAncestor);
  OB_GLBSYM_ENTRY* e = glbsym_entry(g, symbol);
  if (symbol == 0xFFFF || !e) {
    set_status(status, 3);
    return OB_NO_CLASS;
  }
  // The target is known: the entry needs no search by name.
  e->flags = static_cast<std::uint16_t>((e->flags & ~kResolvedMask) | kResolved);
  std::int32_t st = 0;
  const std::uint16_t w = ob_indirect_type_declare(c, g, stored.c_str(), symbol, &st);
  if (st || w == OB_NO_CLASS) {
    set_status(status, 3);
    return OB_NO_CLASS;
  }
  set_status(status, 0);
  return w;
}

std::uint16_t ob_get_local_class(ob_this* c, OB_GROUP_DATA* g, const char16_t* name, std::uint16_t level,
                                 std::int32_t* status) {
  c->groupSearchResult = 0;
  if (!g || !name) {
    set_status(status, 2);
    return OB_NO_CLASS;
  }
  const std::u16string stored = lower(name);
  const std::uint16_t local = ob_type_reference(c, g, stored.c_str());
  if (local != OB_NO_CLASS) {
    set_status(status, 0);
    return local;
  }
  std::uint16_t id = OB_NO_GROUP;
  const std::uint16_t found = search_class(c, stored.c_str(), &id);
  if (found != OB_NO_CLASS && id != OB_NO_GROUP) {
    return ob_add_external_class_ref(c, stored.c_str(), g, id, found, level, status);
  }
  set_status(status, 2);
  return OB_NO_CLASS;
}

std::uint16_t ob_get_primary_class(ob_this* c, OB_GROUP_DATA** g, std::uint16_t w) {
  if (!g || !ob_class_indirect(c, g, &w)) return OB_NO_CLASS;
  for (int i = 0; i < kMaxChain; ++i) {
    OB_TYPE_DESCRIPTOR* d = type_descriptor(*g, w);
    if (!d || !d->classDef || d->classDef->w[OB_CDEF_WITHIN] == OB_NO_CLASS) break;
    w = d->classDef->w[OB_CDEF_WITHIN];
  }
  if (*g == system_group(c)) return w;
  const char16_t* name = class_name(*g, w);
  const char16_t* groupName = group_name(*g);
  if (!groupName) return OB_NO_CLASS;
  if (name && kvp::text::lstrcmpi(name, groupName) == 0) return w;
  return ob_type_reference(c, *g, lower(groupName).c_str());
}

char16_t* ob_build_qual_sec_class_name(ob_this* c, const char16_t* primary, const char16_t* secondary) {
  const std::u16string text = std::u16string(primary ? primary : u"") + u'`' + (secondary ? secondary : u"");
  return ob_pool_dup_wstring(c, text.c_str(), c->compilePool);
}

std::uint16_t ob_decl_indirect_sec_class(ob_this* c, OB_GROUP_DATA* g, const char16_t* primary,
                                         const char16_t* secondary, std::int32_t* status) {
  const kvvm::ob::LookupsChanging changing;
  set_status(status, 0);
  std::int32_t st = 0;
  const std::uint16_t local = ob_get_local_class(c, g, primary, 2, &st);
  if (st == 3) set_status(status, 1);
  if (local == OB_NO_CLASS) return OB_NO_CLASS;
  OB_GROUP_DATA* pg = g;
  std::uint16_t pw = local;
  if (!ob_class_indirect(c, &pg, &pw)) return OB_NO_CLASS;
  const std::uint16_t sw = ob_type_reference(c, pg, lower(secondary).c_str());
  if (sw == OB_NO_CLASS) return OB_NO_CLASS;
  char16_t* qualified = ob_build_qual_sec_class_name(c, lower(primary).c_str(), lower(secondary).c_str());
  if (!qualified) return OB_NO_CLASS;
  OB_TRACE(c, kTraceInherit, u"Declare indirect inherited class \"%s\" in group %s\n", qualified,
           group_name(g) ? group_name(g) : u"");
  const std::uint16_t w = ob_inherited_type_declare(c, g, qualified, 2, sw, local, &st);
  kvstg_fee(c->storage, qualified);
  set_status(status, st ? 1 : 0);
  return w;
}

std::uint16_t ob_declare_class_ref(ob_this* c, std::uint16_t targetId, std::uint16_t targetClass, OB_GROUP_DATA* g,
                                   std::int32_t* status) {
  OB_GROUP_DATA* tg = data_of(c, targetId);
  OB_GROUP_DATA* pg = tg;
  const std::uint16_t primary = tg ? ob_get_primary_class(c, &pg, targetClass) : OB_NO_CLASS;
  if (tg && primary != OB_NO_CLASS && primary != targetClass) {
    const std::u16string primaryName(class_name(pg, primary) ? class_name(pg, primary) : u"");
    const std::u16string name(class_name(tg, targetClass) ? class_name(tg, targetClass) : u"");
    return ob_decl_indirect_sec_class(c, g, primaryName.c_str(), name.c_str(), status);
  }
  const char16_t* name = tg ? class_name(tg, targetClass) : nullptr;
  if (!name) {
    set_status(status, 1);
    return OB_NO_CLASS;
  }
  const std::u16string copy(name);
  return ob_add_external_class_ref(c, copy.c_str(), g, targetId, targetClass, 2, status);
}

void ob_update_glob_class_instflag(ob_this*, OB_GROUP_DATA* g, std::uint16_t w, std::int32_t flag) {
  const kvvm::ob::LookupsChanging changing;
  OB_LOOKUP_ENTRY* e = class_entry(g, w);
  if (!e || ref_kind(e->value.style) != kRefGlobalIndirect) return;
  if (OB_GLBSYM_ENTRY* sym = glbsym_entry(g, static_cast<std::uint16_t>(e->value.value))) {
    sym->flags = static_cast<std::uint16_t>(flag ? sym->flags | 0x0800 : sym->flags & ~0x0800);
  }
}

void ob_update_class_ref(ob_this*, OB_GROUP_DATA* g, std::uint16_t w, std::uint16_t level, std::int32_t flag) {
  const kvvm::ob::LookupsChanging changing;
  OB_LOOKUP_ENTRY* e = class_entry(g, w);
  if (!e || ref_kind(e->value.style) != kRefGlobalIndirect) return;
  OB_GLBSYM_ENTRY* sym = glbsym_entry(g, static_cast<std::uint16_t>(e->value.value));
  if (!sym || level >= ob_glbsym_level(*sym)) return;
  std::uint16_t flags = static_cast<std::uint16_t>((sym->flags & ~0x0380) | ((level & 7) << 7));
  flags = static_cast<std::uint16_t>(flag ? flags | 0x0400 : flags & ~0x0400);
  sym->flags = flags;
}

// ---- Questions ----------------------------------------------------------------------------

std::int32_t ob_is_class_member_accessable(ob_this*, std::int32_t access, std::int32_t relation,
                                           std::int32_t inherited, std::int32_t permission) {
  if (relation > 3 || relation < 0) return access;
  if (access < 0 || access > 3) return 0;
  switch (relation) {
    case 0:
      return 1;
    case 1:
      if (access == 1) return inherited ? 0 : 1;
      if (access == 3) return !inherited || permission ? 1 : 0;
      return 1;
    case 2:
      if (access == 1) return 0;
      if (access == 3) return permission ? 1 : 0;
      return 1;
    default:
      return access == 0 ? 1 : 0;
  }
}

std::int32_t ob_type_conforms(ob_this* c, OB_GROUP_DATA* g1, std::uint16_t t1, OB_GROUP_DATA* g2,
                              std::uint16_t t2) {
  const bool simple1 = (t1 & 0xC000) == 0;
  const bool simple2 = (t2 & 0xC000) == 0;
  if (simple1 || simple2) return simple1 && simple2 && t1 == t2 ? 1 : 0;
  std::int32_t resolved = 0;
  return ob_is_an_ancestor(c, g1, t1, g2, t2, &resolved) ? 1 : 0;
}

std::int32_t ob_is_class_descendant(ob_this* c, ob_class_hndl ancestor, ob_class_hndl handle) {
  OB_GROUP_DATA* g1 = data_of(c, ob_class_hndl_group(handle));
  OB_GROUP_DATA* g2 = data_of(c, ob_class_hndl_group(ancestor));
  if (!g1 || !g2) return 0;
  std::int32_t resolved = 0;
  return ob_is_an_ancestor(c, g1, ob_class_hndl_class(handle), g2, ob_class_hndl_class(ancestor), &resolved);
}

// ---- Runtime classes ----------------------------------------------------------------------

OB_RUNTIME_CLASS* ob_get_runtime_class(ob_this* c, OB_GROUP_DATA* g, std::uint16_t w) {
  if (!ob_class_indirect(c, &g, &w)) return nullptr;
  return runtime_class_of(c, g, type_descriptor(g, w));
}

OB_RUNTIME_CLASS* ob_get_system_func_class(ob_this* c) {
  OB_TYPE_DESCRIPTOR* d = type_descriptor(system_group(c), 0x40D0);
  return d ? d->runtimeClass : nullptr;
}

OB_RUNTIME_CLASS* ob_get_global_func_class(ob_this* c, OB_GROUP_DATA* g, std::uint16_t w, std::uint16_t function) {
  if (!ob_class_indirect(c, &g, &w)) return nullptr;
  OB_TYPE_DESCRIPTOR* d = type_descriptor(g, w);
  if (!d || ob_func_indirect(c, &g, &d, &function) != 1) return nullptr;
  return d ? d->runtimeClass : nullptr;
}

std::int32_t ob_set_native_functions(ob_this* c, OB_GROUP_DATA* g, OB_TYPE_DESCRIPTOR* d, void* table,
                                     const std::uint8_t* classDescriptor, void* module) {
  const kvvm::ob::LookupsChanging changing;
  OB_RUNTIME_CLASS* rc = runtime_class_of(c, g, d);
  if (!rc || rc->functionTable) return 0;
  if (classDescriptor) std::memcpy(rc->classDescriptor, classDescriptor, sizeof rc->classDescriptor);
  rc->functionTable = table;
  rc->module = module;
  return 1;
}

std::int32_t ob_release_native_class_object(ob_this* c, std::uint16_t groupId, std::uint16_t w) {
  OB_GROUP_DATA* g = data_of(c, groupId);
  if (!g || !ob_class_indirect(c, &g, &w)) return 0;
  OB_TYPE_DESCRIPTOR* d = type_descriptor(g, w);
  OB_RUNTIME_CLASS* rc = d ? d->runtimeClass : nullptr;
  if (!rc || !rc->nativeObject || !rc->nativeObject->release) return 0;
  return rc->nativeObject->release(rc->nativeObject);
}

// ---- Validation -------------------------------------------------------------------------------

OB_ANCESTOR_PROBLEM* ob_collect_class_ancestor_problems(ob_this* c, OB_GROUP_DATA* g, std::uint16_t w,
                                                        std::uint32_t* count) {
  if (count) *count = 0;
  Walk walk{c, g, {}};
  walk_class(walk, g, w, 0);
  if (walk.records.empty()) return nullptr;
  const auto n = static_cast<std::uint32_t>(walk.records.size());
  auto* out = static_cast<OB_ANCESTOR_PROBLEM*>(
      kvstg_alc(c->storage, n * static_cast<std::uint32_t>(sizeof(OB_ANCESTOR_PROBLEM)), c->infoPool));
  if (!out) return nullptr;
  std::memcpy(static_cast<void*>(out), walk.records.data(), n * sizeof(OB_ANCESTOR_PROBLEM));
  if (count) *count = n;
  return out;
}

OB_ANCESTOR_PROBLEM* ob_validate_class(ob_this* c, ob_class_hndl h, std::uint32_t* count) {
  OB_ENTER(c, kTraceQueries, u"ob_validate_class");
  if (count) *count = 0;
  const std::uint16_t id = ob_class_hndl_group(h);
  if (visited(c, id)) return nullptr;
  OB_GROUP_DATA* g = data_of(c, id);
  return g ? ob_collect_class_ancestor_problems(c, g, ob_class_hndl_class(h), count) : nullptr;
}

std::int32_t ob_is_ancestor_class_modified(ob_this* c, ob_class_hndl h) {
  const std::uint16_t id = ob_class_hndl_group(h);
  if (visited(c, id)) return 0;
  OB_GROUP_DATA* g = data_of(c, id);
  return g ? ob_is_ancestor_group_newer(c, g, ob_class_hndl_class(h)) : 0;
}

std::int32_t ob_rebuild_instance_image(ob_this* c, ob_class_hndl h) {
  const std::uint16_t id = ob_class_hndl_group(h);
  if (visited(c, id)) return 0;
  OB_GROUP_DATA* g = id == OB_NO_GROUP ? nullptr : data_of(c, id);
  return ob_build_instance_image(c, g, ob_class_hndl_class(h));
}

}  // extern "C"
