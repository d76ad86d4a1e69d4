// Script definitions: one function or event of a class, or a global
// function, read from its prototype in the declaring class.
#include <cstring>

#include "vm/objmgr/obclass.h"
#include "vm/objmgr/obinternal.h"
#include "vm/objmgr/obloader.h"
#include "vm/objmgr/obproto.h"
#include "vm/objmgr/obprops.h"
#include "vm/objmgr/obprotosrch.h"
#include "vm/objmgr/obtypedef.h"
#include "vm/objmgr/obtypes.h"
#include "vm/reflect/rfkinds.h"
#include "vm/window/fnevents.h"

namespace kvvm::reflect {

namespace {

// Layout of the prototype's bits word: the low byte is the argument count, 0x0100 marks an event,
// 0x0E00 holds the kind and 0x3000 the access. For example 0x1A02 is a private system function
// with two arguments.
constexpr std::uint16_t kEventBit = 0x0100, kExternalEventFlag = 0x0008;
constexpr std::uint16_t kKindMask = 0x0E00, kKindExternal = 0x0400, kKindRemote = 0x0800, kKindSystem = 0x0A00;
constexpr std::uint16_t kNoEvent = 0xFFFF;
// Upper limit for the climb through ancestors in is_scripted, so that a chain which loops back on
// itself still ends.
constexpr int kMaxChain = 64;

// The mark for no text, 0xFFFF, is tested before the top bit is masked off. The result can be
// null, so callers turn it into an empty string or no value.
const char16_t* names_text(OB_GROUP_DATA* g, std::uint32_t offset) {
  auto* s = g ? static_cast<OB_TYPEDEF*>(g->typeSection) : nullptr;
  return s && offset != 0xFFFF ? kvvm::ob::conpool_text(s->names, offset & 0x7FFFFFFFu) : nullptr;
}

const char16_t* signature_text(OB_GROUP_DATA* g, std::uint32_t offset) {
  auto* s = g ? static_cast<OB_TYPEDEF*>(g->typeSection) : nullptr;
  return s && s->signatures && offset != 0xFFFF ? kvvm::ob::conpool_text(s->signatures, offset & 0x7FFFFFFFu)
                                                 : nullptr;
}

}  // namespace

// The described pair is kept as passed in, while the declaring pair comes from the prototype
// lookup. Both are needed, because an event can be declared in one class and described for a
// descendant.
ScriptDef::ScriptDef(TypeInfoContext* c, std::uint16_t group, std::uint16_t classWord, std::uint16_t vtableId,
                     std::uint16_t describedGroup, std::uint16_t describedClass)
    : DefObject(c),
      group_(group),
      class_(classWord),
      vtableId_(vtableId),
      describedGroup_(describedGroup),
      describedClass_(describedClass) {
  OB_GROUP_DATA* g = kvvm::ob::group_data_of(session(), group);
  std::uint16_t w = classWord;
  // The lookup takes g and w by address and moves them to the group and class that declare the
  // prototype. On failure the declaring members keep their defaults.
  if (g && ob_get_prototype(session(), &g, &w, vtableId)) {
    declGroup_ = g->groupId;
    declClass_ = w;
  }
}

OB_GROUP_DATA* ScriptDef::declaring_data() const {
  return declGroup_ == kNoGroup ? nullptr : kvvm::ob::group_data_of(session(), declGroup_);
}

// Looks the prototype up afresh on each call and keeps no pointer, so every caller has to test for
// null. The lookup changes g and w, which is why it works on local copies and leaves group_ and
// class_ alone.
const OB_PROTOTYPE* ScriptDef::proto() const {
  OB_GROUP_DATA* g = kvvm::ob::group_data_of(session(), group_);
  std::uint16_t w = class_;
  OB_PROTO_ELEMENT* e = g ? ob_get_prototype(session(), &g, &w, vtableId_) : nullptr;
  return e ? e->proto : nullptr;
}

bool ScriptDef::is_event() const {
  const OB_PROTOTYPE* p = proto();
  return p && (p->bits & kEventBit);
}

Text ScriptDef::name() const {
  const OB_PROTOTYPE* p = proto();
  const char16_t* n = p ? names_text(declaring_data(), p->name) : nullptr;
  if (!n) return std::nullopt;
  // A leading plus sign is storage detail and is dropped: "+clicked" is reported as "clicked".
  return std::u16string(n[0] == u'+' ? n + 1 : n);
}

std::optional<std::int32_t> ScriptDef::kind() const {
  if (!proto()) return std::nullopt;
  return is_event() ? 0 : 1;
}

TypeDef* ScriptDef::return_type() {
  const OB_PROTOTYPE* p = proto();
  if (!p) return nullptr;
  if (!returnType_) {
    const std::uint16_t t = p->returnType;
    // Return type 0 still gets an object, a simple type with no type word, so null isn't used to
    // say that nothing is returned. Other words are read relative to the declaring group. The
    // returned pointer is borrowed: returnType_ keeps the reference.
    returnType_ = DefRef(t == 0 ? new SimpleTypeDef(context(), kNoType, kNoGroup, kSimpleCategory, kNoGroup)
                                : make_type_def(context(), t, declGroup_));
  }
  return static_cast<TypeDef*>(returnType_.get());
}

// The routine of the vtable slot in a class: its code's entry when the class
// itself holds a script for it.
bool ScriptDef::scripted_in(OB_GROUP_DATA* g, std::uint16_t classWord) const {
  OB_TYPE_DESCRIPTOR* d = g ? kvvm::ob::type_descriptor(g, classWord) : nullptr;
  // The same slot number is tried against several classes of a chain, and an ancestor can have a
  // shorter vtable, so the bound must be checked before indexing.
  if (!d || !d->protoVtable || !d->classDef || vtableId_ >= d->classDef->w[OB_CDEF_VTABLE]) return false;
  const OB_VTABLE_ENTRY& e = d->protoVtable[vtableId_];
  if (e.routineId == 0xFFFF || !d->routines) return false;
  std::int32_t flag = 0;
  OB_ROUTINE_ENTRY* r = ob_fetch_routine(d, e.routineId, &flag);
  return r && r->pcode;
}

Text ScriptDef::source() const {
  if (!proto()) return std::u16string();
  ob_this* s = session();
  OB_GROUP_DATA* g = declaring_data();
  // Scripts of the system functions class take their descriptor from the system group, whatever
  // declGroup_ says.
  if (declClass_ == kSystemFunctionsClass) g = static_cast<OB_GROUP_DATA*>(s->systemGroup);
  OB_TYPE_DESCRIPTOR* d = g ? kvvm::ob::type_descriptor(g, declClass_) : nullptr;
  if (!d || !d->protoVtable || !d->classDef || vtableId_ >= d->classDef->w[OB_CDEF_VTABLE]) return std::u16string();
  const std::uint16_t routine = d->protoVtable[vtableId_].routineId;
  std::int32_t flag = 0;
  OB_ROUTINE_ENTRY* r = routine == 0xFFFF || !d->routines ? nullptr : ob_fetch_routine(d, routine, &flag);
  // Source text is loaded on demand. The entry r is kept across the load and tested again, so a
  // load that brings nothing ends in an empty string.
  if (r && !r->source) ob_load_group_source(s, g->groupId);
  if (!r || !r->source) return std::u16string();
  // A size of 0 means the length isn't recorded, and the text is then measured up to its
  // terminator.
  return std::u16string(r->source, r->sourceSize ? r->sourceSize : std::char_traits<char16_t>::length(r->source));
}

// A function with a prototype counts as scripted. An event does so when the described class or an
// ancestor holds code: if C inherits from B and only B has the script, the answer for C is true in
// the second round.
bool ScriptDef::is_scripted() const {
  if (!proto()) return false;
  if (!is_event()) return true;
  ob_this* s = session();
  OB_GROUP_DATA* g = kvvm::ob::group_data_of(s, describedGroup_);
  std::uint16_t w = describedClass_;
  for (int i = 0; i < kMaxChain && g && w != kNoType && w != kNotFound; ++i) {
    if (!kvvm::ob::resolve_class(s, &g, &w)) break;
    if (scripted_in(g, w)) return true;
    OB_TYPE_DESCRIPTOR* d = kvvm::ob::type_descriptor(g, w);
    if (!d || !d->classDef) break;
    // The ancestor word has meaning only within the group of the class just resolved. As g still
    // holds that group, the next round resolves the word from the right place.
    w = d->classDef->w[OB_CDEF_ANCESTOR];
  }
  return false;
}

// For functions the answer is true without comparing classes; only events are checked against the
// described class. is_locally_scripted compares for both.
std::optional<bool> ScriptDef::is_locally_defined() const {
  if (!proto()) return std::nullopt;
  if (!is_event()) return true;
  return declGroup_ == describedGroup_ && declClass_ == describedClass_;
}

bool ScriptDef::is_locally_scripted() const {
  if (!proto()) return false;
  const bool here = declGroup_ == describedGroup_ && declClass_ == describedClass_;
  if (!is_event()) return here;
  return here && scripted_in(kvvm::ob::group_data_of(session(), describedGroup_), describedClass_);
}

Text ScriptDef::external_user_function() const {
  const OB_PROTOTYPE* p = proto();
  if (!p) return std::nullopt;
  if ((p->bits & kKindMask) != kKindExternal) return std::u16string();
  // The name the script calls it by; the library's own name is the alias.
  const char16_t* own = names_text(declaring_data(), p->name);
  return std::u16string(own ? own : u"");
}

Text ScriptDef::system_function() const {
  const OB_PROTOTYPE* p = proto();
  if (!p) return std::nullopt;
  if ((p->bits & kKindMask) != kKindSystem) return std::u16string();
  const char16_t* own = names_text(declaring_data(), p->name);
  return std::u16string(own ? own : u"");
}

bool ScriptDef::is_rpc_function() const {
  const OB_PROTOTYPE* p = proto();
  // The kind is a number within the mask, not a set of flags. Testing 0x0800 alone would also
  // accept system functions, whose 0x0A00 contains that bit.
  return p && (p->bits & kKindMask) == kKindRemote;
}

Text ScriptDef::alias_name() const {
  const OB_PROTOTYPE* p = proto();
  if (!p) return std::nullopt;
  const char16_t* alias = p->alias == 0xFFFF ? nullptr : names_text(declaring_data(), p->alias);
  return std::u16string(alias ? alias : u"");
}

Text ScriptDef::event_id_name() const {
  const OB_PROTOTYPE* p = proto();
  if (!p) return std::nullopt;
  if (!(p->bits & kEventBit) || p->eventId == kNoEvent) return std::u16string();
  const char16_t* n = FN_SysEvtName(p->eventId);
  return std::u16string(n ? n : u"");
}

std::optional<std::int32_t> ScriptDef::event_id() const {
  const OB_PROTOTYPE* p = proto();
  if (!p) return std::nullopt;
  // -1 stands for a function or an event without an id, so the 0xFFFF mark isn't reported as
  // 65535. No value is kept for a missing prototype.
  return !(p->bits & kEventBit) || p->eventId == kNoEvent ? -1 : static_cast<std::int32_t>(p->eventId);
}

bool ScriptDef::is_external_event() const {
  const OB_PROTOTYPE* p = proto();
  return p && (p->flags & kExternalEventFlag);
}

std::int32_t ScriptDef::access() const {
  const OB_PROTOTYPE* p = proto();
  if (!p) return kPublic;
  static constexpr std::int32_t kByBits[4] = {kPublic, kPrivate, kProtected, kSystem};
  // Two bits give an index of 0 to 3, which can't leave the table. Bits of 0x2103 give 2,
  // protected.
  return kByBits[(p->bits >> 12) & 3];
}

std::optional<std::int32_t> ScriptDef::argument_count() const {
  const OB_PROTOTYPE* p = proto();
  if (!p) return std::nullopt;
  return p->bits & 0xFF;
}

const std::vector<DefRef>& ScriptDef::arguments() {
  if (argsBuilt_) return args_;
  const OB_PROTOTYPE* p = proto();
  OB_GROUP_DATA* g = declaring_data();
  auto* section = g ? static_cast<OB_TYPEDEF*>(g->typeSection) : nullptr;
  if (!p || !section || !section->signatures || !section->signatures->data) return args_;
  // Set only once the signature data is there, so an earlier call that found none is tried again.
  // locals() sets its flag first and keeps an empty result for good.
  argsBuilt_ = true;
  const OB_CONPOOL* sig = section->signatures;
  const std::uint32_t n = p->bits & 0xFF;
  const std::uint32_t base = p->args & 0x7FFFFFFFu;
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t at = base + i * sizeof(OB_PROTO_ARG);
    // A record that runs past the used data ends the loop, so the list can be shorter than
    // argument_count().
    if (at + sizeof(OB_PROTO_ARG) > sig->dataUsed) break;
    OB_PROTO_ARG a{};
    std::memcpy(&a, sig->data + at, sizeof a);
    VarFacts f;
    f.kind = kArgumentVar;
    // Bit 0 of the flags marks an array and the next two bits the passing mode. Flags of 5 give
    // mode 2 and an array, and mode 2 replaces the stored type by OT_ANY below.
    f.pass = (a.flags >> 1) & 3;
    const char16_t* name = a.name == 0xFFFF ? nullptr : names_text(g, a.name);
    f.name = name ? name : u"";
    f.type = f.pass == 2 ? static_cast<std::uint16_t>(OT_ANY) : a.type;
    f.typeGroup = kind_of(f.type) == 1 || kind_of(f.type) == 0 ? session()->systemGroupId : declGroup_;
    f.array = (a.flags & 1) != 0;
    f.instanceVar = true;
    if (f.array) {
      const OB_CONPOOL* names = section->names;
      const std::uint32_t off = a.arrayDef & 0x7FFFFFFFu;
      if (names && names->data && a.arrayDef != 0xFFFF && off + 4 <= names->dataUsed) {
        std::uint16_t packed = 0;
        std::memcpy(&packed, names->data + off, 2);
        // The top two bits tell whether bounds exist, the lower 14 how many dimensions. With off
        // 100 and packed 0x4002, the pairs lie at 104 and 112, and the second needs 120 bytes in
        // use.
        f.bounded = (packed >> 14) != 0;
        for (std::uint32_t d = 0; f.bounded && d < (packed & 0x3FFFu); ++d) {
          if (off + 12 + d * 8 > names->dataUsed) break;
          std::int32_t lo = 0, hi = 0;
          std::memcpy(&lo, names->data + off + 4 + d * 8, 4);
          std::memcpy(&hi, names->data + off + 8 + d * 8, 4);
          f.bounds.emplace_back(lo, hi);
        }
      } else {
        f.bounded = true;
      }
    }
    f.propsClass = declClass_;
    f.propsVtable = vtableId_;
    f.propsId = i;
    args_.emplace_back(new VariableDef(context(), declGroup_, std::move(f)));
  }
  return args_;
}

const std::vector<DefRef>& ScriptDef::locals() {
  if (localsBuilt_) return locals_;
  localsBuilt_ = true;
  OB_GROUP_DATA* g = declaring_data();
  OB_TYPE_DESCRIPTOR* d = g ? kvvm::ob::type_descriptor(g, declClass_) : nullptr;
  if (!d || !d->protoVtable || !d->classDef || vtableId_ >= d->classDef->w[OB_CDEF_VTABLE] || !d->routines)
    return locals_;
  const std::uint16_t routine = d->protoVtable[vtableId_].routineId;
  std::int32_t flag = 0;
  OB_ROUTINE_ENTRY* r = routine == 0xFFFF ? nullptr : ob_fetch_routine(d, routine, &flag);
  if (!r || !r->locals.lookup) return locals_;
  // The routine's table lists arguments before locals, so as many entries as the prototype has
  // arguments are passed over.
  const std::uint32_t skip = static_cast<std::uint32_t>(argument_count().value_or(0));
  const std::uint32_t high = r->locals.lookup->highWater;
  for (std::uint32_t i = skip; i < high; ++i) {
    OB_LOOKUP_ENTRY* e = kvvm::ob::lookup_entry(r->locals.lookup, static_cast<std::uint16_t>(i));
    const char16_t* name = kvvm::ob::lookup_name(r->locals.lookup, static_cast<std::uint16_t>(i));
    if (!e || !name || name[0] == 1 || name[0] == 0) continue;
    // Entries that stand for arguments carry a reference kind of their own.
    if (kvvm::ob::ref_kind(e->value.style) == 2) continue;
    VarFacts f;
    f.kind = kLocalVar;
    f.name = name;
    f.type = e->value.type;
    f.typeGroup = kind_of(f.type) <= 1 ? session()->systemGroupId : declGroup_;
    f.access = e->value.style >> 14;
    f.constant = (e->flags & 0x0004) != 0;
    f.array = (e->value.style & 0x2000) != 0;
    // A local array is reported as unbounded here; no bounds are read for it.
    f.bounded = !f.array;
    f.hasValue = true;
    f.value = e->value;
    locals_.emplace_back(new VariableDef(context(), declGroup_, std::move(f)));
  }
  return locals_;
}

Text ScriptDef::prototype_text() const {
  const OB_PROTOTYPE* p = proto();
  if (!p) return std::nullopt;
  const char16_t* text = signature_text(declaring_data(), p->signature);
  return std::u16string(text ? text : u"");
}

CardinalityDef* ScriptDef::return_cardinality() {
  if (!proto()) return nullptr;
  // Built with no variable facts and cached, so repeated calls give the same borrowed object.
  if (!returnCardinality_) returnCardinality_ = DefRef(new CardinalityDef(context(), nullptr));
  return static_cast<CardinalityDef*>(returnCardinality_.get());
}

const std::vector<DefRef>& ScriptDef::listed_classes() {
  if (listedBuilt_) return listed_;
  const OB_PROTOTYPE* p = proto();
  OB_GROUP_DATA* g = declaring_data();
  auto* section = g ? static_cast<OB_TYPEDEF*>(g->typeSection) : nullptr;
  if (!p || !section || !section->names || !section->names->data) return listed_;
  listedBuilt_ = true;
  // The high byte of the flags counts the listed classes, each a 16-bit word in the names pool.
  // Flags of 0x0208 mean two classes, at base and base + 2, with the external event flag also set.
  const std::uint32_t count = p->flags >> 8;
  const std::uint32_t base = p->thrown & 0x7FFFFFFFu;
  if (!count || p->thrown == 0xFFFF) return listed_;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t at = base + 2 * i;
    if (at + 2 > section->names->dataUsed) break;
    std::uint16_t word = 0;
    std::memcpy(&word, section->names->data + at, 2);
    listed_.emplace_back(make_type_def(context(), word, declGroup_));
  }
  return listed_;
}

PropertyPairs ScriptDef::properties() const {
  OB_GROUP_DATA* g = declaring_data();
  // Properties are stored by class, slot and a last number, and 0 asks for those of the script
  // itself. With no record, a null set is passed on.
  OB_ROUTINE_PROPS* own = g ? ob_get_routine_prop_value(session(), g, declClass_, vtableId_, 0) : nullptr;
  return property_pairs(own ? own->set : nullptr);
}

}  // namespace kvvm::reflect
