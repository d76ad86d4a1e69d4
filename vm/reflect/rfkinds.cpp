// The kinds of definitions over the object manager's compiled records.
#include "vm/reflect/rfkinds.h"

#include <algorithm>
#include <cstring>

#include "base/libexport/libexport.h"
#include "base/libfile/lmi.h"
#include "base/memory/kvstg.h"
#include "base/trace/shdbg.h"
#include "platform/text/text.h"
#include "vm/objmgr/obarray.h"
#include "vm/objmgr/obclass.h"
#include "vm/objmgr/obclsinfo.h"
#include "vm/objmgr/obfield.h"
#include "vm/objmgr/obglbsym.h"
#include "vm/objmgr/obgroupio.h"
#include "vm/objmgr/obinternal.h"
#include "vm/objmgr/obloader.h"
#include "vm/objmgr/obproto.h"
#include "vm/objmgr/obprops.h"
#include "vm/objmgr/obprotosrch.h"
#include "vm/objmgr/obsearch.h"
#include "vm/objmgr/obtypedef.h"
#include "vm/objmgr/obtypes.h"
#include "vm/values/otargs.h"
#include "vm/values/otseams.h"
#include "vm/window/fnevents.h"

namespace kvvm::reflect {

namespace {

// Each word names a class of the system group. The first two are targets for descends_from() and
// is_control(), while kApplication is compared with dataType_ to decide whether a class also lists
// global variables.
constexpr std::uint16_t kGraphicObject = 0x407B, kStructure = 0x4079, kApplication = 0x4081;
constexpr std::uint16_t kEventBit = 0x0100;
constexpr std::int32_t kTraceClass = 20;
// Caps the ancestor walks in variables() and nested_classes(), so that a chain of records that
// loops back on itself still ends after 64 steps.
constexpr int kMaxChain = 64;

bool is_string_like(std::uint16_t t) { return t == OT_STRING || t == OT_BLOB || t == OT_ANY; }

// The group's own name, without an extension.
std::u16string plain_group_name(const OB_GROUP_DATA* g) {
  // A null group or a null name gives an empty string. Only the part after the last dot is cut, so
  // "a.b.c" becomes "a.b".
  const char16_t* n = g ? kvvm::ob::group_name(g) : nullptr;
  std::u16string out = n ? n : u"";
  const std::size_t dot = out.rfind(u'.');
  if (dot != std::u16string::npos) out.resize(dot);
  return out;
}

// Compares one UTF-16 unit at a time after lowering both, so strings of different lengths never
// match, whatever their letters.
bool same_ignoring_case(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (kvp::text::char_lower(a[i]) != kvp::text::char_lower(b[i])) return false;
  return true;
}

// A word of kind 1 belongs to the system group whatever g is. For other kinds a null g gives
// kNoGroup, which group_data() later turns into a null group.
std::uint16_t group_id_of(ob_this* s, OB_GROUP_DATA* g, std::uint16_t word) {
  if (kind_of(word) == 1) return s->systemGroupId;
  return g ? g->groupId : kNoGroup;
}

// The array definition a record names in its pool.
void read_array(const OB_CONPOOL* pool, std::uint32_t offset, VarFacts* f) {
  // The top bit is not part of the offset and is masked off first. That also keeps offset + 4 from
  // wrapping in 32 bits, so the range check can be relied on. An offset of 0xFFFF means that the
  // record has no array information.
  offset &= 0x7FFFFFFFu;
  if (!pool || !pool->data || offset == 0xFFFF || offset + 4 > pool->dataUsed) {
    f->bounded = true;  // a record without array information counts as bounded
    return;
  }
  // The header word holds the number of dimensions in its low 14 bits, and a nonzero value in the
  // top two marks a bounded array. For example, 0x4002 is bounded with 2 dimensions, whose bound
  // pairs start at offset + 4 and offset + 12.
  std::uint16_t packed = 0;
  std::memcpy(&packed, pool->data + offset, 2);
  const std::uint32_t dims = packed & 0x3FFF;
  f->bounded = (packed >> 14) != 0;
  if (!f->bounded) return;
  for (std::uint32_t d = 0; d < dims; ++d) {
    const std::uint32_t at = offset + 4 + d * 8;
    // When the pool ends before the declared dimensions do, the pairs read so far are kept.
    // CardinalityDef counts these pairs, not the declared number.
    if (at + 8 > pool->dataUsed) break;
    std::int32_t lo = 0, hi = 0;
    std::memcpy(&lo, pool->data + at, 4);
    std::memcpy(&hi, pool->data + at + 4, 4);
    f->bounds.emplace_back(lo, hi);
  }
}

// The facts of entry i of a lookup-symbol block.
std::optional<VarFacts> read_symbol(const OB_LOOKSYM& block, std::uint16_t i, std::uint16_t typeGroup) {
  // Slots below the high-water mark can be unused, so callers must expect nullopt and skip the
  // entry. typeGroup is the group in which the type word has to be looked up, and it is stored
  // unchanged.
  OB_LOOKUP_ENTRY* e = kvvm::ob::lookup_entry(block.lookup, i);
  if (!e || !(e->value.style & OB_STYLE_INUSE)) return std::nullopt;
  VarFacts f;
  const char16_t* name = kvvm::ob::lookup_name(block.lookup, i);
  f.name = name ? name : u"";
  f.type = e->value.type;
  f.typeGroup = typeGroup;
  // The access code sits in the style bits from 14 up: 0 is public, 1 private, 2 protected and 3
  // system, as VariableDef::access() maps them.
  f.access = e->value.style >> 14;
  // Two 2-bit fields share the flags word. With flags 0x90 the read modifier is 0x90 >> 4 = 9,
  // masked to 1, and the write modifier is 0x90 >> 6 = 2.
  f.readModifier = (e->flags >> 4) & 3;
  f.writeModifier = (e->flags >> 6) & 3;
  f.constant = (e->flags & OB_FIELD_CONSTANT) != 0;
  f.instanceVar = (e->value.style & OB_STYLE_INSTVAR) != 0;
  f.array = (e->value.style & OB_STYLE_ARRAY) != 0;
  // The block's own pool takes precedence; the pool of the lookup table is used only when the
  // block has none.
  if (f.array) read_array(block.pool ? block.pool : block.lookup->pool, e->arrayDef, &f);
  f.hasValue = true;
  // The node is kept as the record holds it, so it may still refer to the group's constants.
  // VariableDef::initial_value() turns it into a value the caller can use.
  f.value = e->value;
  return f;
}

}  // namespace

// ---- Types -------------------------------------------------------------------------------------

TypeDef::TypeDef(TypeInfoContext* c, std::uint16_t typeWord, std::uint16_t group, std::int32_t category,
                 std::uint16_t locked)
    : DefObject(c),
      typeWord_(typeWord),
      group_(group),
      dataType_(typeWord),
      dataGroup_(group),
      category_(category),
      locked_(locked) {
  // The data type of a user class is its closest system class, while typeWord_ and group_ keep
  // naming the class itself. The lookup takes the address of g and so works on a local pointer. If
  // the group or the ancestor is not found, the data type stays the class's own word.
  if (category == kClassCategory && kind_of(typeWord) == 2 && typeWord != kNotFound) {
    OB_GROUP_DATA* g = group_data(group);
    if (g) {
      const std::uint16_t system = ob_get_ancestor_system_class(session(), &g, typeWord);
      if (system != kNoType) {
        dataType_ = system;
        dataGroup_ = session()->systemGroupId;
      }
    }
  }
  // A data group of 0 is a marker here, and data_type_of() falls back to group_ when it sees it.
  if (category == kSimpleCategory) {
    varLength_ = is_string_like(typeWord);
    if (varLength_) dataGroup_ = 0;
  }
}

// The system group is taken straight from the session; other ids go through the group lookup.
// Callers must handle null, which comes back for a missing session or for kNoGroup.
OB_GROUP_DATA* TypeDef::group_data(std::uint16_t id) const {
  ob_this* s = session();
  if (!s || id == kNoGroup) return nullptr;
  if (id == s->systemGroupId) return static_cast<OB_GROUP_DATA*>(s->systemGroup);
  return kvvm::ob::group_data_of(s, id);
}

std::u16string TypeDef::name() const {
  if (typeWord_ == kNoType) return {};
  ob_this* s = session();
  // The system functions class is looked up in the system group even if the definition was made
  // with another group id.
  const std::uint16_t group = typeWord_ == kSystemFunctionsClass ? s->systemGroupId : group_;
  OB_GROUP_DATA* g = group_data(group);
  const char16_t* n = ot_get_class_name(s, g, typeWord_);
  // A name that starts with character 1 is treated as no name, as variables() does for fields. A
  // word of a nonzero kind whose low 14 bits are zero has no name either.
  if (!n || n[0] == 1 || (kind_of(typeWord_) != 0 && (typeWord_ & 0x3FFF) == 0)) return {};
  if (kind_of(typeWord_) != 2) return n;
  // resolve_class() can change both the group and the word, so it gets copies. The result is the
  // place where the class is really defined, and the qualified name is built from that group.
  std::uint16_t w = typeWord_;
  if (!g || !kvvm::ob::resolve_class(s, &g, &w)) return n;
  const char16_t* cls = kvvm::ob::class_name(g, w);
  const std::u16string own = cls ? cls : n;
  const std::u16string grp = plain_group_name(g);
  // The group is put in front only when it adds something: class u_item in group u_tools becomes
  // u_tools`u_item, but class u_tools in the same group stays u_tools. Classes of the system group
  // are never qualified.
  if (!grp.empty() && grp != own && g != s->systemGroup) return grp + u"`" + own;
  return own;
}

Text TypeDef::library_name() const {
  const char16_t* lib = group_ == kNoGroup ? nullptr : ob_get_group_lib(session(), group_);
  if (!lib || !*lib) return std::nullopt;
  return std::u16string(lib);
}

std::u16string TypeDef::data_type_of() const {
  if (kind_of(dataType_) == 3 || dataType_ == 0) return u"[No Type]";
  const char16_t* n = ot_get_class_name(session(), group_data(dataGroup_ ? dataGroup_ : group_), dataType_);
  return n ? n : u"";
}

std::optional<bool> TypeDef::is_system_type() const {
  if (typeWord_ == kNoType) return std::nullopt;
  return kind_of(typeWord_) == 1;
}

// Simple types (kind 0) and words of kind 3 have no ancestors and are turned away before any
// lookup. A group that cannot be found also gives false, so false does not prove that the class is
// unrelated.
bool TypeDef::descends_from(std::uint16_t systemClass) const {
  if (kind_of(typeWord_) == 0 || kind_of(typeWord_) == 3) return false;
  ob_this* s = session();
  OB_GROUP_DATA* g = group_data(kind_of(typeWord_) == 1 ? s->systemGroupId : group_);
  auto* system = static_cast<OB_GROUP_DATA*>(s->systemGroup);
  std::int32_t resolved = 0;
  return g && system && ob_is_an_ancestor(s, g, typeWord_, system, systemClass, &resolved) == 1;
}

bool TypeDef::is_visual_type() const { return descends_from(kGraphicObject); }
bool TypeDef::is_structure() const { return descends_from(kStructure); }

const std::vector<DefRef>* EnumDef::items() {
  // The outcome of the first call is final: a failed lookup is remembered in failed_ and gives
  // null on each later call, without another try.
  if (built_) return failed_ ? nullptr : &items_;
  built_ = true;
  ob_this* s = session();
  std::uint32_t n = 0;
  OB_ENUM_ITEM_INFO* info = ob_get_type_enum_info(s, group_data(group_), typeWord_, &n);
  if (!info) {
    failed_ = true;
    return nullptr;
  }
  // The information block is read from its end, so with three entries the items are made from
  // info[2], info[1] and info[0], in that order.
  for (std::uint32_t i = n; i > 0; --i)
    items_.emplace_back(new EnumItemDef(context(), info[i - 1].name ? info[i - 1].name : u"", info[i - 1].value, locked_));
  kvstg_fee(s->storage, info);
  return &items_;
}

// Returns a new object that the caller must take over, as type_info() does by wrapping it in a
// DefRef. The order of the tests matters: words without a class leave first, then system words
// have their group replaced, and only then is the enumeration test made. A group that is not found
// still gives a ClassDef, whose record() then returns null.
TypeDef* make_type_def(TypeInfoContext* c, std::uint16_t typeWord, std::uint16_t group) {
  ob_this* s = c->lookup;
  if (typeWord == kNotFound || kind_of(typeWord) == 3) return new SimpleTypeDef(c, kNoType, kNoGroup, kSimpleCategory, kNoGroup);
  if (kind_of(typeWord) == 0) return new SimpleTypeDef(c, typeWord, s->systemGroupId, kSimpleCategory, kNoGroup);
  if (kind_of(typeWord) == 1) group = s->systemGroupId;
  OB_GROUP_DATA* g = group == s->systemGroupId ? static_cast<OB_GROUP_DATA*>(s->systemGroup)
                                                : kvvm::ob::group_data_of(s, group);
  if (g && ob_is_type_enum(s, g, typeWord)) return new EnumDef(c, typeWord, group, kEnumCategory, group);
  return new ClassDef(c, typeWord, group);
}

// ---- Classes -------------------------------------------------------------------------------------

OB_TYPE_DESCRIPTOR* ClassDef::record(OB_GROUP_DATA** group, std::uint16_t* classWord) const {
  // This is the gate for the methods below that read the compiled record. On success the slot is
  // defined, is a class and has a classDef, so callers use these without checking. The out
  // parameters are written only on success, and callers should use them instead of group_ and
  // typeWord_, because resolving can lead to another group.
  if (typeWord_ == kNoType || typeWord_ == kNotFound || kind_of(typeWord_) == 0) return nullptr;
  OB_GROUP_DATA* g = group_data(kind_of(typeWord_) == 1 ? session()->systemGroupId : group_);
  std::uint16_t w = typeWord_;
  if (!g || !kvvm::ob::resolve_class(session(), &g, &w)) return nullptr;
  OB_TYPE_DESCRIPTOR* d = kvvm::ob::type_descriptor(g, w);
  if (!d || !d->slot || !(d->slot->word & OB_SLOT_DEFINED) || kvvm::ob::slot_kind(d->slot->word) != OB_SLOT_CLASS ||
      !d->classDef)
    return nullptr;
  if (group) *group = g;
  if (classWord) *classWord = w;
  return d;
}

ClassDef* ClassDef::linked(int which) {
  OB_GROUP_DATA* g = nullptr;
  OB_TYPE_DESCRIPTOR* d = record(&g, nullptr);
  if (!d) return nullptr;
  // The linked definition is stored in the record's cache, so repeated calls return the same
  // object and the caller must not delete it. A missing link is not stored and is looked up again
  // on the next call.
  ClassCache* cache = class_cache(context(), d);
  DefRef& slot = which == OB_CDEF_ANCESTOR ? cache->ancestor : cache->within;
  if (!slot) {
    std::uint16_t word = d->classDef->w[which];
    if (word == kNoType || word == kNotFound) return nullptr;
    OB_GROUP_DATA* lg = g;
    // System words are used as they are. Other words are resolved first, and the group id is taken
    // afterwards because lg may have changed.
    if (kind_of(word) != 1 && !kvvm::ob::resolve_class(session(), &lg, &word)) return nullptr;
    const std::uint16_t id = group_id_of(session(), lg, word);
    slot = DefRef(new ClassDef(context(), word, id));
  }
  return static_cast<ClassDef*>(slot.get());
}

ClassDef* ClassDef::ancestor() { return linked(OB_CDEF_ANCESTOR); }
ClassDef* ClassDef::parent_class() { return linked(OB_CDEF_WITHIN); }

std::optional<bool> ClassDef::is_autoinstantiate() const {
  OB_TYPE_DESCRIPTOR* d = record(nullptr, nullptr);
  if (!d) return std::nullopt;
  return (d->slot->word & OB_SLOT_AUTOINSTANTIATE) != 0;
}

const std::vector<DefRef>& ClassDef::variables() {
  OB_GROUP_DATA* g = nullptr;
  std::uint16_t w = 0;
  OB_TYPE_DESCRIPTOR* d = record(&g, &w);
  if (!d) return empty_;
  ClassCache* cache = class_cache(context(), d);
  if (cache->variablesBuilt) return cache->variables;
  // The flag is set before the list is filled, so an empty result is remembered too and is not
  // built again.
  cache->variablesBuilt = true;
  ob_this* s = session();
  if (s->trace) sh_dbg_enter(s->trace, kTraceClass, u"KVClassDefLocal::type_field_info");
  // The chain from the root down to the class.
  std::vector<std::pair<OB_GROUP_DATA*, std::uint16_t>> chain;
  // Collected from the class up to its root and read in reverse below. Root-first order is needed
  // because a redeclaration can only change a variable that is already in the list.
  OB_GROUP_DATA* cg = g;
  std::uint16_t cw = w;
  for (int i = 0; i < kMaxChain; ++i) {
    OB_TYPE_DESCRIPTOR* cd = kvvm::ob::type_descriptor(cg, cw);
    if (!cd || !cd->classDef) break;
    chain.emplace_back(cg, cw);
    std::uint16_t a = cd->classDef->w[OB_CDEF_ANCESTOR];
    if (a == kNoType || a == kNotFound || !kvvm::ob::resolve_class(s, &cg, &a)) break;
    cw = a;
  }
  // These pointers do not own anything; the cache holds the objects. They stay valid while
  // cache->variables grows, since only the references move.
  std::vector<VariableDef*> list;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    OB_TYPE_DESCRIPTOR* cd = kvvm::ob::type_descriptor(it->first, it->second);
    const bool own = it->first == g && it->second == w;
    const std::uint32_t high = cd->fields.lookup ? cd->fields.lookup->highWater : 0;
    for (std::uint32_t i = 0; i < high; ++i) {
      std::optional<VarFacts> f = read_symbol(cd->fields, static_cast<std::uint16_t>(i), it->first->groupId);
      if (!f || f->name.empty() || f->name[0] == 1) continue;
      OB_LOOKUP_ENTRY* e = kvvm::ob::lookup_entry(cd->fields.lookup, static_cast<std::uint16_t>(i));
      // A redeclared field adds no entry and only replaces the initial value of the one with the
      // same name. If an ancestor declares x as 1 and the class redeclares it as 5, the list holds
      // one x, with the ancestor's declaration and the value 5.
      if (e->flags & OB_FIELD_REDECLARED) {
        for (VariableDef* v : list)
          if (same_ignoring_case(v->facts().name, f->name)) v->override_from(*f);
        continue;
      }
      // An ancestor's private instance variables are not the class's.
      if (!own && f->access == 1 && f->instanceVar) continue;
      f->kind = kInstanceVar;
      // properties() looks the field up by these two numbers within the group passed to the
      // constructor, so all three must come from the class that declares the field, not from the
      // class being listed.
      f->propsClass = it->second;
      f->propsId = i;
      auto* v = new VariableDef(context(), it->first->groupId, std::move(*f));
      cache->variables.emplace_back(v);
      list.push_back(v);
    }
  }
  // The variables of the group, for a class that is not nested.
  if (d->classDef->w[OB_CDEF_WITHIN] == kNoType && g != s->systemGroup) {
    const bool application = dataType_ == kApplication;
    const std::u16string own = plain_group_name(g);
    const OB_LOOKSYM& shared = g->shared;
    const std::uint32_t high = shared.lookup ? shared.lookup->highWater : 0;
    for (std::uint32_t i = 0; i < high; ++i) {
      std::optional<VarFacts> f = read_symbol(shared, static_cast<std::uint16_t>(i), g->groupId);
      // Besides unused and unnamed entries, this skips an entry that carries the group's own name.
      if (!f || f->name.empty() || f->name[0] == 1 || same_ignoring_case(f->name, own)) continue;
      OB_LOOKUP_ENTRY* e = kvvm::ob::lookup_entry(shared.lookup, static_cast<std::uint16_t>(i));
      if (kvvm::ob::ref_kind(e->value.style) == kvvm::ob::kRefGlobalIndirect) continue;
      // A name declared as a global variable of the group is listed only for an application class.
      // For other classes only the shared variables remain.
      const bool global = ob_glbsym_decl_search(s, g, f->name.c_str(), OB_GLB_VARIABLE) != nullptr;
      if (global && !application) continue;
      f->kind = global ? kGlobalVar : kSharedVar;
      cache->variables.emplace_back(new VariableDef(context(), g->groupId, std::move(*f)));
    }
  }
  // This count goes with the cache: free_record_caches() hands it to the release function. It
  // covers the variables only, not the nested or linked classes in the same cache.
  d->defCacheCount = static_cast<std::uint32_t>(cache->variables.size());
  if (s->trace) sh_dbg_leave(s->trace, kTraceClass, u"type_field_info");
  return cache->variables;
}

const std::vector<DefRef>& ClassDef::scripts() {
  OB_GROUP_DATA* g = nullptr;
  std::uint16_t w = 0;
  OB_TYPE_DESCRIPTOR* d = record(&g, &w);
  if (!d) return empty_;
  bool made = false;
  ScriptCache* cache = script_cache(context(), d, &made);
  // Only the call that creates the cache fills it; later calls return the list as it is.
  if (!made) return cache->scripts;
  ob_this* s = session();
  const std::uint32_t n = d->protoVtable ? d->classDef->w[OB_CDEF_VTABLE] : 0;
  std::vector<DefRef> functions, events;
  for (std::uint32_t id = 0; id < n; ++id) {
    // The prototype lookup can move both values to another class, so each id has to start again
    // from the class itself.
    OB_GROUP_DATA* pg = g;
    std::uint16_t pw = w;
    OB_PROTO_ELEMENT* e = ob_get_prototype(s, &pg, &pw, static_cast<std::uint16_t>(id));
    if (!e || !e->proto) continue;
    // Functions and events are gathered apart and joined below, so all functions come before all
    // events, and each part keeps the order of its ids.
    auto* def = new ScriptDef(context(), g->groupId, w, static_cast<std::uint16_t>(id), g->groupId, w);
    ((e->proto->bits & kEventBit) ? events : functions).emplace_back(def);
  }
  for (DefRef& r : functions) cache->scripts.push_back(std::move(r));
  for (DefRef& r : events) cache->scripts.push_back(std::move(r));
  d->defTableCount = static_cast<std::uint32_t>(cache->scripts.size());
  return cache->scripts;
}

const std::vector<DefRef>& ClassDef::nested_classes() {
  OB_GROUP_DATA* g = nullptr;
  std::uint16_t w = 0;
  OB_TYPE_DESCRIPTOR* d = record(&g, &w);
  if (!d) return empty_;
  ClassCache* cache = class_cache(context(), d);
  if (cache->nestedBuilt) return cache->nested;
  cache->nestedBuilt = true;
  ob_this* s = session();
  // Starts at the class and moves on only when its ancestor lies in a different group that is not
  // the system group. Each nested class is created with the group it was found in.
  OB_GROUP_DATA* cg = g;
  std::uint16_t cw = w;
  for (int depth = 0; depth < kMaxChain; ++depth) {
    auto* section = static_cast<OB_TYPEDEF*>(cg->typeSection);
    OB_TYPE_DESCRIPTOR* cd = kvvm::ob::type_descriptor(cg, cw);
    if (!section || !section->table || !cd || !cd->classDef) break;
    // A descriptor counts as nested when its enclosing class word equals cw. The word is
    // meaningful only within one group, which is why cg and cw always move together. The last test
    // keeps the class from being listed inside itself.
    for (std::uint32_t i = 0; i < section->table->used; ++i) {
      OB_TYPE_DESCRIPTOR& e = section->table->descriptors[i];
      if (!e.slot || !(e.slot->word & OB_SLOT_DEFINED) || kvvm::ob::slot_kind(e.slot->word) != OB_SLOT_CLASS ||
          !e.classDef || e.classDef->w[OB_CDEF_WITHIN] != cw || e.slot->classWord == cw)
        continue;
      cache->nested.emplace_back(new ClassDef(context(), e.slot->classWord, cg->groupId));
    }
    // The nested classes a class inherits come from an ancestor of another group.
    std::uint16_t a = cd->classDef->w[OB_CDEF_ANCESTOR];
    // The ancestor is resolved on a copy, so that its group can still be compared with the current
    // one before the walk moves on.
    OB_GROUP_DATA* ag = cg;
    if (a == kNoType || a == kNotFound || !kvvm::ob::resolve_class(s, &ag, &a)) break;
    if (ag == cg || ag == s->systemGroup) break;
    cg = ag;
    cw = a;
  }
  return cache->nested;
}

// Each argument text is turned into a type word and a passing code, and both must equal those of a
// script's arguments. One type that cannot be resolved ends the search with null. For example,
// "ref Integer" gives the word for integer and code 1.
ScriptDef* ClassDef::find_matching_function(std::u16string_view name, const std::vector<std::u16string>& arguments) {
  OB_GROUP_DATA* g = nullptr;
  std::uint16_t w = 0;
  if (!record(&g, &w)) return nullptr;
  ob_this* s = session();
  std::vector<std::uint16_t> types;
  std::vector<std::uint32_t> passes;
  for (const std::u16string& raw : arguments) {
    std::u16string t;
    for (char16_t ch : raw) t += kvp::text::char_lower(ch);
    auto trim = [](std::u16string& x) {
      while (!x.empty() && (x.front() == u' ' || x.front() == u'\t')) x.erase(0, 1);
      while (!x.empty() && (x.back() == u' ' || x.back() == u'\t')) x.pop_back();
    };
    trim(t);
    std::uint32_t pass = 0;
    // The codes are those of VarFacts::pass, with 0 left for passing by value. A blank must follow
    // the keyword, so a type whose name merely starts with "ref" is not cut. Code 2 is never
    // produced, so a script with a variable argument list does not match.
    for (auto [word, code] : {std::pair<std::u16string_view, std::uint32_t>{u"readonly", 3}, {u"ref", 1}}) {
      if (t.size() > word.size() && t.compare(0, word.size(), word) == 0 &&
          (t[word.size()] == u' ' || t[word.size()] == u'\t')) {
        pass = code;
        t.erase(0, word.size());
        trim(t);
      }
    }
    const std::size_t bracket = t.find(u'[');
    std::u16string type = bracket == std::u16string::npos ? t : t.substr(0, bracket);
    trim(type);
    // Built-in type names are tried first, and other names are then looked up from the group of
    // the class.
    std::uint16_t word = static_cast<std::uint16_t>(ot_type_srch(type.c_str()));
    if (word == kNotFound) word = ob_type_reference(s, g, type.c_str());
    if (word == kNotFound || word == kNoType) return nullptr;
    types.push_back(word);
    passes.push_back(pass);
  }
  // The overload by name and argument types among the class's scripts.
  for (const DefRef& r : scripts()) {
    auto* def = static_cast<ScriptDef*>(r.get());
    const Text n = def->name();
    // A script without an argument count yields -1 here, which equals no list size and so rules it
    // out. The equal counts are also what lets the loop below index types and passes by argument.
    if (!n || !same_ignoring_case(*n, name) || def->argument_count().value_or(-1) != static_cast<std::int32_t>(types.size()))
      continue;
    bool all = true;
    const std::vector<DefRef>& args = def->arguments();
    for (std::size_t i = 0; i < args.size() && all; ++i) {
      const VarFacts& f = static_cast<VariableDef*>(args[i].get())->facts();
      const std::uint32_t p = f.pass == 0 ? 0 : f.pass;
      all = f.type == types[i] && p == passes[i];
    }
    if (all) return def;
  }
  return nullptr;
}

// ---- Variables ---------------------------------------------------------------------------------------

VariableDef::VariableDef(TypeInfoContext* c, std::uint16_t group, VarFacts facts)
    : DefObject(c), group_(group), facts_(std::move(facts)) {}

// Only the value changes. Name, type, access and property ids stay those of the original
// declaration, so a cached type or cardinality remains valid.
void VariableDef::override_from(const VarFacts& overriding) {
  facts_.value = overriding.value;
  facts_.hasValue = overriding.hasValue;
  overrides_ = true;
}

bool VariableDef::user_defined() const { return facts_.typeGroup != session()->systemGroupId; }

// Arguments and local variables have no access level. Modifier 0 gives the declared level; a
// higher one can only narrow it. Modifier 2 makes a public variable protected, but leaves a
// private one private and a system one system.
std::optional<std::int32_t> VariableDef::access(std::uint32_t modifier) const {
  if (facts_.kind == kArgumentVar || facts_.kind == kLocalVar) return std::nullopt;
  static constexpr std::int32_t kByDeclared[4] = {kPublic, kPrivate, kProtected, kSystem};
  switch (modifier) {
    case 0: return kByDeclared[facts_.access & 3];
    case 1: return kPrivate;
    case 2: return facts_.access == 1 ? kPrivate : facts_.access == 3 ? kSystem : kProtected;
    default: return kSystem;
  }
}

std::int32_t VariableDef::calling_convention() const {
  // argcallingconvention: byreference 0, byvalue 1, readonly 2, varlist 3.
  if (facts_.kind != kArgumentVar) return 0;
  // The stored code and the reported number differ: by value is 0 but reported as 1, by reference
  // is 1 but reported as 0, and readonly is 3 but reported as 2.
  switch (facts_.pass) {
    case 0: return 1;
    case 1: return 0;
    case 2: return 3;
    default: return 2;
  }
}

// Arguments, fields with the instance variable bit and simple types are ruled out before the
// lookup. What remains must descend from the graphic object class, and a group that is not found
// gives false.
bool VariableDef::is_control() const {
  if (facts_.kind == kArgumentVar || facts_.instanceVar || kind_of(facts_.type) == 0 || kind_of(facts_.type) == 3)
    return false;
  ob_this* s = session();
  auto* system = static_cast<OB_GROUP_DATA*>(s->systemGroup);
  OB_GROUP_DATA* g = kind_of(facts_.type) == 1 ? system : kvvm::ob::group_data_of(s, facts_.typeGroup);
  std::int32_t resolved = 0;
  return g && system && ob_is_an_ancestor(s, g, facts_.type, system, kGraphicObject, &resolved) == 1;
}

TypeDef* VariableDef::type_info() {
  if (facts_.type == kNotFound || facts_.type == kNoType) return nullptr;
  // Made on the first request and owned by this variable, so the returned pointer is valid only as
  // long as the variable is.
  if (!type_) type_ = DefRef(make_type_def(context(), facts_.type, facts_.typeGroup));
  return static_cast<TypeDef*>(type_.get());
}

CardinalityDef* VariableDef::cardinality() {
  if (!cardinality_) cardinality_ = DefRef(new CardinalityDef(context(), &facts_));
  return static_cast<CardinalityDef*>(cardinality_.get());
}

// Memory for the result comes from the session passed in, while enumerations and the group are
// looked up in the definition's own session. Simple numbers are returned in the node itself;
// larger types are copied into a new block.
std::optional<OT_DATA_NODE> VariableDef::initial_value(ob_this* s) const {
  if (facts_.kind == kArgumentVar || !facts_.hasValue || facts_.value.type == 0) return std::nullopt;
  OT_DATA_NODE v = facts_.value;
  // This test must come before the array test: a node with the lowest style bit set is returned
  // with value 0 and its own style and type, even for an array.
  if (v.style & 1) return OT_DATA_NODE{0, static_cast<std::uint16_t>(v.style), v.type};
  if ((v.style & OB_STYLE_ARRAY) || facts_.array) return std::nullopt;
  const std::uint16_t t = v.type;
  OB_GROUP_DATA* g = kvvm::ob::group_data_of(session(), group_);
  if (kind_of(t) != 0) {
    if (g && ob_is_type_enum(session(), g, t)) return OT_DATA_NODE{v.value & 0xFFFF, 0x0502, t};
    // An object type: only a reference it holds is a value.
    return std::nullopt;
  }
  // Style bits 10 to 12 tell how the value is held, and 3 or 4 mean that it refers to the group's
  // constants. The styles returned below follow the same layout: 0x0D00 has 3 in these bits for a
  // pointer, and 0x1D00 has 7 for a value in the node.
  const bool byPointer = ((v.style >> 10) & 7) == 3 || ((v.style >> 10) & 7) == 4;
  switch (t) {
    case OT_INTEGER: case OT_BOOLEAN: case OT_UINT: case OT_CHARACTER: case OT_BYTE:
    case OT_LONG: case OT_ULONG: case OT_REAL:
      return OT_DATA_NODE{v.value, static_cast<std::uint16_t>(0x1D00), t};
    default: break;
  }
  const void* source = nullptr;
  // The source stays null if the value is not held by pointer, is zero or has no group. The cases
  // below then use an empty string or a zeroed block instead.
  if (byPointer && v.value && g) source = ot_get_const_valptr(s, g, &v);
  std::uint32_t size = 0;
  switch (t) {
    case OT_DOUBLE: case OT_LONGLONG: size = 8; break;
    case OT_DECIMAL: size = sizeof(SHDEC); break;
    case OT_DATE: case OT_TIME: case OT_DATETIME: size = sizeof(SHTime); break;
    case OT_STRING: {
      const auto* text = static_cast<const char16_t*>(source);
      char16_t* copy = kvvm::ot::dup_string(s, text ? text : u"");
      return OT_DATA_NODE{ot_word(copy), 0x0D00, t};
    }
    case OT_BLOB: {
      void* empty = kvvm::ot::alloc_blob(s, 0);
      return OT_DATA_NODE{ot_word(empty), 0x0D00, t};
    }
    default: return std::nullopt;
  }
  // Shared by the fixed-size types set in the switch above. A failed allocation is reported as no
  // initial value.
  void* copy = kvvm::ot::alloc_block(s, size);
  if (!copy) return std::nullopt;
  if (source) {
    std::memcpy(copy, source, size);
  } else {
    std::memset(copy, 0, size);
  }
  return OT_DATA_NODE{ot_word(copy), 0x0D00, t};
}

CardinalityDef::CardinalityDef(TypeInfoContext* c, const VarFacts* f) : DefObject(c) {
  if (!f || !f->array) return;
  // A variable argument list (pass 2) counts as bounded even if its record says otherwise.
  const bool bounded = f->bounded || f->pass == 2;
  kind_ = bounded ? kBounded : kUnbounded;
  if (!bounded) {
    // An unbounded array is reported as one dimension with the bounds 0 and 0, so callers find an
    // entry for it too.
    dims_ = 1;
    bounds_.emplace_back(new ArrayBoundsDef(c, 0, 0));
    return;
  }
  // An array whose record has no array information is bounded with an empty list, and so has 0
  // dimensions. The pairs 1 to 5 and 0 to 3 give 2.
  dims_ = static_cast<std::int32_t>(f->bounds.size());
  for (auto [lo, hi] : f->bounds) bounds_.emplace_back(new ArrayBoundsDef(c, lo, hi));
}

std::u16string ClassDef::compiled_entry_hex() const {
  OB_GROUP_DATA* g = nullptr;
  std::uint16_t w = 0;
  if (!record(&g, &w)) return {};
  ob_this* s = session();
  const char16_t* path = ob_get_group_lib(s, g->groupId);
  const char16_t* name = ot_get_class_name(s, g, w);
  // Checked before the storage is opened, so that this return has nothing to release. Every
  // failure in this method shows as an empty string.
  if (!path || !*path || !name || !*name) return {};
  kvstg_context* storage = kvstg_begin(0);
  if (!storage) return {};
  std::u16string hex;
  if (LmiLibrary* lib = LMI_OpenLibrary(storage, path, LMI_MODE_READ, 0)) {
    char16_t* text = nullptr;
    std::uint32_t length = 0;
    const std::u16string entry = std::u16string(name) + u".bin";
    // The text is allocated from the temporary storage, so it must be copied into hex before
    // kvstg_end(). The library was opened on that storage as well and is closed first.
    if (LMI_GetHexAsciiForEntry(lib, entry.c_str(), storage, &text, &length) == 0 && text) hex.assign(text, length);
    LMI_CloseLibrary(lib);
  }
  kvstg_end(storage);
  return hex;
}

PropertyPairs ClassDef::properties() const {
  OB_GROUP_DATA* g = nullptr;
  std::uint16_t w = 0;
  if (!record(&g, &w)) return {};
  OB_CLASS_PROPS* own = ob_get_class_prop_value(session(), g, w, 0);
  return property_pairs(own ? own->set : nullptr);
}

PropertyPairs VariableDef::properties() const {
  // variables() sets the property class only for fields of a class, not for shared or global
  // variables.
  if (facts_.propsClass == kNoType) return {};
  ob_this* s = session();
  OB_GROUP_DATA* g = kvvm::ob::group_data_of(s, group_);
  if (!g) return {};
  // An argument is found by class, script and argument id, a field by class and field id, so the
  // kind decides which lookup the ids are valid for.
  if (facts_.kind == kArgumentVar) {
    OB_ARG_PROPS* own = ob_get_arg_prop_value(s, g, facts_.propsClass, facts_.propsVtable, facts_.propsId, 0);
    return property_pairs(own ? own->set : nullptr);
  }
  OB_FIELD_PROPS* own = ob_get_field_prop_value(s, g, facts_.propsClass, facts_.propsId, 0);
  return property_pairs(own ? own->set : nullptr);
}

// A null set is allowed and gives an empty list, which lets both properties() methods pass on a
// failed lookup. The loop ends at the first nonzero result, and a null name or value becomes an
// empty string.
PropertyPairs property_pairs(OB_PROPERTY_SET* set) {
  PropertyPairs pairs;
  OB_PROPS_CURSOR cursor{set, 0};
  OB_PROPS_PAIR pair{};
  while (set && ob_props_next_pair(&cursor, &pair) == 0)
    pairs.emplace_back(pair.name ? pair.name : u"", pair.value ? pair.value : u"");
  return pairs;
}

}  // namespace kvvm::reflect
