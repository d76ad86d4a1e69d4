// Finding routines of classes, global and system functions, and event scripts.
#include "vm/objmgr/obprotosrch.h"

#include <array>
#include <cstring>
#include <string>

#include "platform/text/text.h"
#include "vm/objmgr/obclass.h"
#include "vm/objmgr/obconst.h"
#include "vm/objmgr/obentryio.h"
#include "vm/objmgr/obfield.h"
#include "vm/objmgr/obloader.h"
#include "vm/objmgr/oblookups.h"
#include "vm/objmgr/obmatch.h"
#include "vm/objmgr/obobject.h"
#include "vm/objmgr/obroutine.h"
#include "vm/objmgr/obsearch.h"
#include "vm/objmgr/obsymtab.h"
#include "vm/objmgr/obtypes.h"
#include "vm/objmgr/obvalue.h"
#include "vm/values/otargs.h"
#include "vm/values/ottools.h"

namespace kvvm::ob {
namespace {

// The bits word of a prototype, as read here: the low 8 bits count the formal arguments, bit 8
// marks an event, bits 9 to 11 hold the kind and bits 12 to 13 the access, where 0 is what a
// publicOnly search accepts. So 0x0502 is an event of kind 2 with two formals.
constexpr std::uint16_t kEventBit = 0x0100;
// The class word that ob_func_search looks up in the session's system group as its last step.
constexpr std::uint16_t kSystemFunctions = 0x40D0;
// Upper limit for the loops that climb from class to parent, so a chain that leads back to itself
// still ends.
constexpr int kMaxChain = 4096;

const OB_TYPEDEF* section(OB_GROUP_DATA* g) { return g ? static_cast<const OB_TYPEDEF*>(g->typeSection) : nullptr; }

// The stored name of a prototype ("+" in front for an event), or null.
const char16_t* stored_name(OB_GROUP_DATA* g, const OB_PROTOTYPE& p) {
  const OB_TYPEDEF* s = section(g);
  return s ? conpool_text(s->names, p.name) : nullptr;
}

OB_TYPE_DESCRIPTOR* class_descriptor(OB_GROUP_DATA* g, std::uint16_t w) {
  OB_TYPE_DESCRIPTOR* d = g ? type_descriptor(g, w) : nullptr;
  // A descriptor without a class definition counts as none, which lets callers read classDef->w
  // after a single null test.
  return d && d->classDef ? d : nullptr;
}

bool is_plain(OB_TYPE_DESCRIPTOR* d) { return d && d->slot && slot_kind(d->slot->word) == OB_SLOT_CLASS; }

// Gives 0 when the element array is absent, whatever the class definition says, so an index below
// this count can be used on protoElements.
std::uint16_t proto_count(const OB_TYPE_DESCRIPTOR* d) { return d->protoElements ? d->classDef->w[OB_CDEF_PROTOS] : 0; }

// The class's vtable, built when it is not yet; its entry count.
std::uint32_t vtable_of(ob_this* c, OB_GROUP_DATA* g, OB_TYPE_DESCRIPTOR* d) {
  // The table is built on first use, so this has to run before protoVtable is read in a walk. When
  // the build leaves no table the count is 0 and the callers' loops do not start.
  if (!d->protoVtable && d->classDef->w[OB_CDEF_VTABLE]) ob_build_proto_vtable(c, g, d);
  return d->protoVtable ? d->classDef->w[OB_CDEF_VTABLE] : 0;
}

// The prototype that a vtable entry names, with its group.
const OB_PROTOTYPE* entry_proto(ob_this* c, OB_GROUP_DATA* g, const OB_VTABLE_ENTRY& e, OB_GROUP_DATA** pg,
                                OB_PROTO_ELEMENT** element = nullptr) {
  // 0xFFFF marks an entry without a prototype. On this and the next early return *pg and *element
  // keep what they held, so callers must test the result before using them.
  if (e.protoIndex == 0xFFFF) return nullptr;
  // An inherited entry can name a class of another group. The prototype's name, signature and
  // argument offsets belong to that group's pools, which is why the owner is handed back along
  // with the prototype.
  OB_GROUP_DATA* owner = e.groupId == g->groupId ? g : group_data_of(c, e.groupId);
  OB_TYPE_DESCRIPTOR* d = class_descriptor(owner, e.classWord);
  if (!d || e.protoIndex >= proto_count(d)) return nullptr;
  *pg = owner;
  if (element) *element = &d->protoElements[e.protoIndex];
  return d->protoElements[e.protoIndex].proto;
}

// The parent of a class, resolved.
bool parent(ob_this* c, OB_GROUP_DATA** g, std::uint16_t* w) {
  OB_TYPE_DESCRIPTOR* d = class_descriptor(*g, *w);
  if (!d) return false;
  // The ancestor word has meaning only within the class's own group, and resolving it can change
  // both group and word. The work is done on copies, so *g and *w still name the last good class
  // when there is no parent.
  std::uint16_t p = d->classDef->w[OB_CDEF_ANCESTOR];
  OB_GROUP_DATA* pg = *g;
  if (p == OB_NO_CLASS || !ob_class_indirect(c, &pg, &p) || !pg) return false;
  *g = pg;
  *w = p;
  return true;
}

// Follows an indirect class reference and writes the class it stands for into *g and *w. The
// searches call this before class_descriptor, so later comparisons and cache keys use the resolved
// pair.
bool resolve(ob_this* c, OB_GROUP_DATA** g, std::uint16_t* w) {
  return *g && *w != OB_NO_CLASS && ob_class_indirect(c, g, w) && *g;
}

const char16_t* pure_name(const char16_t* name) {
  // The result points into the given text after its last colon: "u_obj::calc" gives "calc", and a
  // text that ends in a colon gives an empty name. Null also becomes an empty name, so the result
  // can always be read.
  const char16_t* pure = name ? name : u"";
  for (const char16_t* p = pure; *p; ++p) {
    if (*p == u':') pure = p + 1;
  }
  return pure;
}

bool same_name(const char16_t* a, const char16_t* b) { return a && b && kvp::text::lstrcmpi(a, b) == 0; }

// Whether a prototype matches a name and an argument list; the match flags.
bool prototype_matches(ob_this* c, OB_GROUP_DATA* g, const OB_PROTOTYPE& p, const char16_t* name,
                       std::int32_t eventMode, OB_GROUP_DATA* callerGroup, std::uint16_t returnType,
                       const OB_PROTO_ARG* args, std::uint16_t count, std::int32_t* flags) {
  *flags = 0;
  // Events are stored with a leading "+". It is added to the wanted name just once, so "clicked"
  // and "+clicked" both find the event, while a function's name is compared as given.
  const bool event = (p.bits & kEventBit) != 0;
  std::u16string wanted(name ? name : u"");
  if (event && (wanted.empty() || wanted[0] != u'+')) wanted.insert(wanted.begin(), u'+');
  if (!same_name(stored_name(g, p), wanted.c_str())) return false;
  // With eventMode 1 the name alone decides for an event: arguments and return type are not
  // compared and the flags stay 0. In mode 2 an event goes through the full comparison below.
  if (event && eventMode == 1) return true;
  if ((p.bits & 0xFF) != count) return false;
  for (std::uint16_t i = 0; i < count; ++i) {
    OB_PROTO_ARG mine{};
    if (!proto_arg(g, p, i, &mine)) return false;
    if (proto_arg_is_array(g, mine) != ((args[i].flags & 1) != 0)) return false;
    // Class words are relative to a group, so the stored type is read in g and the wanted one in
    // the caller's group. Without a caller group both are read in g.
    if (!ob_is_same_type(c, g, mine.type, callerGroup ? callerGroup : g, args[i].type)) return false;
    // The passing mode is in bits 1 and 2 of the flags. A different mode is still a match but
    // reported as 1, except that a stored variable list matches nothing but a variable list.
    const std::uint16_t m1 = (mine.flags >> 1) & 3, m2 = (args[i].flags >> 1) & 3;
    if (m1 != m2) {
      if (m1 == OB_PASS_VARLIST) return false;
      *flags = 1;
    }
  }
  // A return type of 0xFFFF means the caller does not ask. A difference here does not refuse the
  // match; it sets the flags to 2 and so replaces a 1 left by the passing modes.
  if (returnType != 0xFFFF && !ob_is_same_type(c, g, p.returnType, callerGroup ? callerGroup : g, returnType)) {
    *flags = 2;
  }
  return true;
}

// Allocates the record and its own copies of the name and types from the pool;
// ob_del_funccall_info releases them. Clearing the record first leaves the members not yet filled
// at their defaults. If the type array cannot be allocated, argCount keeps the count while
// argTypes stays null, so readers must test the pointer.
OB_FUNCCALL_INFO* new_info(ob_this* c, const char16_t* name, const std::uint16_t* types, std::uint32_t count) {
  auto* info = static_cast<OB_FUNCCALL_INFO*>(ob_pool_alloc(c, sizeof(OB_FUNCCALL_INFO), nullptr));
  if (!info) return nullptr;
  *info = OB_FUNCCALL_INFO{};
  info->name = ob_pool_dup_wstring(c, name ? name : u"", nullptr);
  info->argCount = count;
  if (count && types) {
    info->argTypes = static_cast<std::uint16_t*>(ob_pool_alloc(c, 2 * count, nullptr));
    if (info->argTypes) {
      for (std::uint32_t i = 0; i < count; ++i) info->argTypes[i] = types[i];
    }
  }
  return info;
}

// The choices of ob_type_proto_search this thread made, each kept with what
// it was chosen from: the session, the class, the name as asked, the kind of
// search and each argument's type, group and flags. A choice holds while the
// look-up stamp (every change of a class's routines, vtables and groups moves
// it) and the collation that compared the names stay as they were. Searches
// with array bounds, long names or many arguments are not kept.
class ChoiceCache {
 public:
  static constexpr std::size_t kName = 40;
  static constexpr std::size_t kArgs = 12;
  struct Arg {
    std::uint16_t type, groupId, flags;
  };
  // The pointers serve as identities and are compared, not followed. The stamp and the collation
  // serial are part of the key, so a change makes old entries stop matching and nothing has to be
  // cleared.
  struct Key {
    const ob_this* c = nullptr;
    const void* systemGroup = nullptr;
    const OB_GROUP_DATA* g = nullptr;
    std::uint64_t lookups = 0, collation = 0;
    std::int32_t event = 0, access = 0, boundMode = 0, mode = 0;
    std::uint16_t w = 0, nameLength = 0, argCount = 0;
    char16_t name[kName] = {};
    Arg args[kArgs] = {};
    // The lengths are compared before the memcmp calls, so both sides have the same number of used
    // elements and the unused tail is ignored. The name is compared by its exact characters:
    // "calc" and "CALC" get entries of their own.
    bool operator==(const Key& o) const {
      return c == o.c && systemGroup == o.systemGroup && g == o.g && lookups == o.lookups &&
             collation == o.collation && event == o.event && access == o.access && boundMode == o.boundMode &&
             mode == o.mode && w == o.w && nameLength == o.nameLength && argCount == o.argCount &&
             std::memcmp(name, o.name, nameLength * sizeof(char16_t)) == 0 &&
             std::memcmp(args, o.args, argCount * sizeof(Arg)) == 0;
    }
  };

  // The key of a search, or false when it is not kept.
  static bool key_of(ob_this* c, OB_GROUP_DATA* g, std::uint16_t w, const char16_t* name, std::int32_t event,
                     std::int32_t access, const OB_ARG_DESC* args, std::uint16_t argCount, std::int32_t boundMode,
                     Key* k) {
    if (argCount > kArgs || (argCount && !args)) return false;
    std::size_t n = 0;
    for (; name[n]; ++n) {
      // A name of exactly 40 characters still fits, because the loop ends at its terminator; a
      // 41st character refuses the key. Without this test the copy would run past the array.
      if (n == kName) return false;
      k->name[n] = name[n];
    }
    for (std::uint16_t i = 0; i < argCount; ++i) {
      // Bounds are reached through a pointer in the argument and have no place in the key. Keeping
      // such a search would let two calls with different bounds share one choice.
      if (args[i].dimCount) return false;
      k->args[i] = Arg{args[i].type, args[i].groupId, args[i].flags};
    }
    k->c = c;
    k->systemGroup = c->systemGroup;
    k->g = g;
    k->w = w;
    // The stamp is read before the choice is made. If making the choice moves the stamp, the kept
    // entry no longer matches and the next search simply chooses again.
    k->lookups = lookup_stamp();
    k->collation = kvp::text::collation_serial();
    k->event = event;
    k->access = access;
    k->boundMode = boundMode;
    k->mode = c->mode;
    k->nameLength = static_cast<std::uint16_t>(n);
    k->argCount = argCount;
    return true;
  }

  // The vtable slot kept for the key, or -1.
  std::int32_t find(const Key& k) const {
    // The hash leads to a single entry, and the whole key must still match there, since different
    // keys can share it. A negative slot marks an entry that was never filled.
    const Entry& e = entries_[slot_of(k)];
    return e.slot >= 0 && e.key == k ? e.slot : -1;
  }
  void keep(const Key& k, std::int32_t slot) {
    // Overwrites whatever the entry held. Two searches that share an entry push each other out,
    // which costs a repeated choice but does not change the answer.
    Entry& e = entries_[slot_of(k)];
    e.key = k;
    e.slot = slot;
  }

 private:
  static constexpr std::size_t kEntries = 64;
  struct Entry {
    Key key;
    std::int32_t slot = -1;
  };
  // Only part of the key is mixed in: class, name, event, argument count and types. The remaining
  // members are left to the comparison in find. As the stamp is not mixed in, a search repeated
  // after a change lands on its own outdated entry and replaces it.
  static std::size_t slot_of(const Key& k) {
    std::uint64_t h = 1469598103934665603ull;
    auto mix = [&h](std::uint64_t v) { h = (h ^ v) * 1099511628211ull; };
    mix(reinterpret_cast<std::uintptr_t>(k.g));
    mix(k.w);
    mix(static_cast<std::uint64_t>(k.event) << 8 | k.argCount);
    for (std::uint16_t i = 0; i < k.nameLength; ++i) mix(k.name[i]);
    for (std::uint16_t i = 0; i < k.argCount; ++i) mix(k.args[i].type);
    return static_cast<std::size_t>(h ^ (h >> 29)) % kEntries;
  }
  std::array<Entry, kEntries> entries_{};
};

ChoiceCache& choice_cache() {
  // With one cache per thread, find and keep need no lock.
  thread_local ChoiceCache cache;
  return cache;
}

// The vtable slot that a call of these arguments chooses in a resolved class,
// or -1 with the matcher's status.
std::int32_t choose(ob_this* c, OB_GROUP_DATA* g, OB_TYPE_DESCRIPTOR* d, const char16_t* name, std::int32_t event,
                    std::int32_t access, const OB_ARG_DESC* args, std::uint16_t argCount, std::int32_t boundMode,
                    std::int32_t* status) {
  // A qualifier in front of the name is dropped; the class to search is already settled by g and
  // d. For an event, "u_obj::clicked" therefore becomes "+clicked".
  std::u16string wanted = pure_name(name);
  if (event && (wanted.empty() || wanted[0] != u'+')) wanted.insert(wanted.begin(), u'+');
  OB_MATCH_CALL* call = ob_new_match_call(c, wanted.c_str(), event ? 1u : 0u, static_cast<std::uint32_t>(access));
  if (!call) {
    *status = OB_SRCH_NO_NAME;
    return -1;
  }
  for (std::uint16_t i = 0; i < argCount; ++i) {
    const OB_ARG_DESC& a = args[i];
    // An argument without a group has its type read in the group of the class being searched. This
    // is what ob_func_search relies on when it passes OB_NO_GROUP.
    OB_GROUP_DATA* ag = a.groupId == OB_NO_GROUP ? g : group_data_of(c, a.groupId);
    // The call record is released here only when an argument is refused. Otherwise it goes to
    // ob_match_function and is not touched again in this function.
    if (ob_add_match_arg(c, call, ag, a.type, a.flags & OB_ARG_ARRAY, (a.flags & OB_ARG_ASSIGNABLE) ? 1 : 0,
                         a.dimCount, a.bounds) != 0) {
      ob_free_match_call(c, call);
      *status = OB_SRCH_ARG_TYPE;
      return -1;
    }
  }
  return ob_match_function(c, call, g, d, status, boundMode);
}

// The walk of the method searches for component and remote callers.
struct MethodWalk {
  std::uint32_t matches = 0;
  std::uint16_t vtableId = 0xFFFF;
  OB_GROUP_DATA* group = nullptr;
  OB_PROTO_ELEMENT* element = nullptr;
  bool otherSignature = false;
};

MethodWalk walk_methods(ob_this* c, OB_GROUP_DATA* g, std::uint16_t w, const char16_t* name,
                        const char16_t* signature, bool stopAtFirst, bool publicOnly) {
  MethodWalk out;
  OB_TYPE_DESCRIPTOR* d = resolve(c, &g, &w) ? class_descriptor(g, w) : nullptr;
  if (!d) return out;
  const std::uint32_t n = vtable_of(c, g, d);
  for (std::uint32_t slot = 0; slot < n; ++slot) {
    OB_GROUP_DATA* pg = nullptr;
    OB_PROTO_ELEMENT* element = nullptr;
    const OB_PROTOTYPE* p = entry_proto(c, g, d->protoVtable[slot], &pg, &element);
    // Entries with non-zero access bits are passed over before the name is compared, so with
    // publicOnly they neither count as matches nor set otherSignature.
    if (!p || (publicOnly && ((p->bits >> 12) & 3) != 0)) continue;
    const char16_t* stored = stored_name(pg, *p);
    // The event mark is skipped, so the name "calc" fits both a function calc and an event stored
    // as "+calc".
    if (stored && stored[0] == u'+') ++stored;
    if (!same_name(stored, name)) continue;
    // A null or empty signature accepts every overload of the name. Otherwise the text must be
    // equal character for character, unlike the name, where case is ignored.
    if (signature && *signature) {
      const OB_TYPEDEF* s = section(pg);
      const char16_t* sig = s ? conpool_text(s->signatures, p->signature) : nullptr;
      if (!sig || std::u16string_view(sig) != std::u16string_view(signature)) {
        out.otherSignature = true;
        continue;
      }
    }
    if (++out.matches == 1) {
      out.vtableId = static_cast<std::uint16_t>(slot);
      out.group = pg;
      out.element = element;
    }
    // A search by name must go on after its first match to learn whether the name is ambiguous;
    // the second match settles that.
    if (stopAtFirst || out.matches > 1) break;
  }
  return out;
}

// A field of a class or its ancestors: the lookup entry, or null.
const OB_LOOKUP_ENTRY* field_in_chain(ob_this* c, OB_GROUP_DATA* g, std::uint16_t w, const char16_t* name,
                                      bool stopAtSpecial) {
  for (int i = 0; i < kMaxChain; ++i) {
    OB_TYPE_DESCRIPTOR* d = class_descriptor(g, w);
    // With stopAtSpecial the walk ends at the first class whose slot kind is not OB_SLOT_CLASS,
    // and that class's own fields are not searched either.
    if (!d || (stopAtSpecial && !is_plain(d))) return nullptr;
    std::uint16_t type = 0, number = 0xFFFF;
    const std::uint16_t index = ob_type_field_search(c, g, w, name, &type, &number);
    // An index counts only if its lookup entry can be read; otherwise the walk goes on to the
    // parent. The nearest class wins, so a field hides one of the same name in an ancestor.
    if (index != 0xFFFF && d->fields.lookup) {
      if (const OB_LOOKUP_ENTRY* e = lookup_entry(d->fields.lookup, index)) return e;
    }
    if (!parent(c, &g, &w)) return nullptr;
  }
  return nullptr;
}

}  // namespace
}  // namespace kvvm::ob

using namespace kvvm::ob;

extern "C" {

// Merges the failures of successive searches into the one to report. The order is a table and not
// a numeric comparison: 6 replaces 10, although 10 is greater, and 10 does not replace 6.
std::int32_t ob_proto_error_upgrade(std::int32_t n, std::int32_t earlier) {
  // Rows: the new status; bit k set: it replaces an earlier status k.
  static constexpr std::uint16_t kReplaces[11] = {
      0x000,                                               // 0
      0x001,                                               // 1
      0x003,                                               // 2
      0x287,                                               // 3: 0 1 2 7 9
      0x28F,                                               // 4: 0-3 7 9
      0x29F,                                               // 5: 0-4 7 9
      0x7BF,                                               // 6: all but 6
      0x007,                                               // 7
      0x2BF,                                               // 8: 0-5 7 9
      0x007,                                               // 9
      0x3BF,                                               // 10: 0-5 7 8 9
  };
  // A status outside 0 to 10 has no row or bit in the table, so the other one is returned; this
  // also keeps the index and the shift in range.
  if (n < 0 || n > 10) return earlier;
  if (earlier < 0 || earlier > 10) return n;
  // Example: for n = 3 the row is 0x287. An earlier 2 tests bit 2, which is set, so 3 is returned;
  // an earlier 4 tests bit 4, which is clear, so 4 stays.
  return (kReplaces[n] >> earlier) & 1 ? n : earlier;
}

std::uint16_t ob_class_prototype_search(ob_this* c, OB_GROUP_DATA* g, std::uint16_t w, const char16_t* name,
                                        std::int32_t eventMode, OB_GROUP_DATA* callerGroup,
                                        std::uint16_t returnType, const OB_PROTO_ARG* args, std::uint16_t count,
                                        std::int32_t* matchFlags) {
  if (matchFlags) *matchFlags = 0;
  OB_TYPE_DESCRIPTOR* d = class_descriptor(g, w);
  // Looks at the class as given: neither an indirect reference nor an ancestor is followed, so
  // callers resolve first. A count without an argument array is refused because the comparison
  // would read it.
  if (!d || (count && !args)) return 0xFFFF;
  for (std::uint16_t i = 0; i < proto_count(d); ++i) {
    const OB_PROTOTYPE* p = d->protoElements[i].proto;
    if (!p) continue;
    const bool event = (p->bits & kEventBit) != 0;
    // Mode 0 takes functions, 1 takes events and 2 takes both.
    if (eventMode != 2 && event != (eventMode == 1)) continue;
    std::int32_t flags = 0;
    // The first match in element order ends the search, even when its flags report a difference.
    // The result is an index into this class's protoElements, not a vtable slot.
    if (prototype_matches(c, g, *p, name, eventMode, callerGroup, returnType, args, count, &flags)) {
      if (matchFlags) *matchFlags = flags;
      return i;
    }
  }
  return 0xFFFF;
}

std::int32_t ob_proto_overload_search(ob_this* c, OB_GROUP_DATA* g, std::uint16_t w, const char16_t* name,
                                      std::int32_t event, OB_GROUP_DATA* callerGroup, std::uint16_t returnType,
                                      const OB_PROTO_ARG* args, std::uint16_t count) {
  if (!resolve(c, &g, &w)) return 0;
  // The walk starts at the parent, so the class itself is not compared. A match without a
  // difference does not end it; the first ancestor whose prototype differs in passing mode (1) or
  // return type (2) gives the result, and 0 means no conflict.
  for (int i = 0; i < kMaxChain && parent(c, &g, &w); ++i) {
    std::int32_t flags = 0;
    if (ob_class_prototype_search(c, g, w, name, event ? 1 : 0, callerGroup, returnType, args, count, &flags) !=
            0xFFFF &&
        flags) {
      return flags;
    }
  }
  return 0;
}

OB_PROTO_ELEMENT* ob_type_proto_search(ob_this* c, OB_GROUP_DATA** g, std::uint16_t* w, const char16_t* name,
                                       std::int32_t event, std::int32_t access, const OB_ARG_DESC* args,
                                       std::uint16_t argCount, std::int32_t* status, std::uint16_t* protoIndex,
                                       std::uint16_t* vtableId, std::int32_t boundMode) {
  // The outputs are set to "not found" first, so each early return leaves them defined. *g and *w
  // are both input and output: resolving can move them to the real class even when the search then
  // fails.
  if (status) *status = OB_SRCH_NO_NAME;
  if (protoIndex) *protoIndex = 0xFFFF;
  if (vtableId) *vtableId = 0xFFFF;
  if (!g || !w || !resolve(c, g, w)) return nullptr;
  OB_TYPE_DESCRIPTOR* d = class_descriptor(*g, *w);
  if (!d) return nullptr;
  ChoiceCache::Key key;
  const bool kept = ChoiceCache::key_of(c, *g, *w, name ? name : u"", event, access, args, argCount, boundMode, &key);
  std::int32_t slot = kept ? choice_cache().find(key) : -1;
  // A kept slot is used only while the class has a built vtable that is long enough, because the
  // entry is read from protoVtable directly below. Otherwise the choice is made again.
  if (slot >= 0 && (!d->protoVtable || static_cast<std::uint32_t>(slot) >= d->classDef->w[OB_CDEF_VTABLE])) slot = -1;
  if (slot < 0) {
    std::int32_t st = 0;
    slot = choose(c, *g, d, name, event, access, args, argCount, boundMode, &st);
    if (slot < 0) {
      if (status) *status = st;
      return nullptr;
    }
    // Only successful choices are kept, so a failing search runs the matcher each time and gets a
    // fresh status.
    if (kept) choice_cache().keep(key, slot);
  }
  const OB_VTABLE_ENTRY& e = d->protoVtable[slot];
  OB_GROUP_DATA* pg = nullptr;
  OB_PROTO_ELEMENT* element = nullptr;
  // The class that holds the prototype can be an ancestor in another group. *g and *w move there,
  // while vtableId stays a slot of the class that was searched. If the entry names no prototype,
  // status keeps OB_SRCH_NO_NAME.
  if (!entry_proto(c, *g, e, &pg, &element)) return nullptr;
  *g = pg;
  *w = e.classWord;
  if (status) *status = OB_SRCH_FOUND;
  if (protoIndex) *protoIndex = e.protoIndex;
  if (vtableId) *vtableId = static_cast<std::uint16_t>(slot);
  return element;
}

std::uint16_t ob_type_proto_ref(ob_this* c, OB_GROUP_DATA** g, std::uint16_t* w, const char16_t* name,
                                std::int32_t event, std::int32_t access, const OB_ARG_DESC* args,
                                std::uint16_t argCount, std::uint16_t* returnType, std::uint32_t* kind,
                                const char16_t** library, std::uint16_t* protoIndex, std::uint16_t* vtableId,
                                std::int32_t* status, std::int32_t boundMode) {
  if (library) *library = nullptr;
  OB_PROTO_ELEMENT* e =
      ob_type_proto_search(c, g, w, name, event, access, args, argCount, status, protoIndex, vtableId, boundMode);
  if (!e || !e->proto) return 0xFFFF;
  const OB_PROTOTYPE& p = *e->proto;
  const std::vector<OB_PROTO_ARG> formals = proto_args(*g, p);
  const char16_t* stored = stored_name(*g, p);
  // A function is refused when an ancestor of its declaring class has the same name and argument
  // types but another passing mode or return type. The stored name is used, which already carries
  // the "+" of an event. For events the comparison stops at the name with flags 0, so they do not
  // get this conflict.
  if (ob_proto_overload_search(c, *g, *w, stored, event, *g, p.returnType, formals.data(),
                               static_cast<std::uint16_t>(formals.size()))) {
    if (status) *status = OB_SRCH_CONFLICT;
    return 0xFFFF;
  }
  // The kind is in bits 9 to 11: bits of 0x0401 give kind 2 with one formal.
  const std::uint32_t k = (p.bits >> 9) & 7;
  if (returnType) *returnType = p.returnType;
  if (kind) *kind = k;
  // The library name is looked up for kinds 2 and 5 alone; for others *library stays null. The
  // text is not copied here, which is why ob_func_search duplicates it for its record.
  if (library && (k == 2 || k == 5)) {
    const OB_TYPEDEF* s = section(*g);
    *library = s ? conpool_text(s->names, p.library) : nullptr;
  }
  return p.moduleId;
}

std::uint16_t ob_type_nonov_proto_ref(ob_this* c, OB_GROUP_DATA** g, std::uint16_t* w, const char16_t* name,
                                      std::int32_t event, std::uint16_t* returnType, const std::uint8_t** args,
                                      std::uint16_t* bits) {
  if (args) *args = nullptr;
  if (!g || !w || !resolve(c, g, w)) return 0xFFFF;
  OB_TYPE_DESCRIPTOR* d = class_descriptor(*g, *w);
  if (!d) return 0xFFFF;
  std::u16string wanted = pure_name(name);
  if (event && (wanted.empty() || wanted[0] != u'+')) wanted.insert(wanted.begin(), u'+');
  // No arguments are compared: the first vtable entry with the right name and the right function
  // or event kind is taken, so among overloads the lowest slot wins.
  const std::uint32_t n = vtable_of(c, *g, d);
  for (std::uint32_t slot = 0; slot < n; ++slot) {
    OB_GROUP_DATA* pg = nullptr;
    const OB_PROTOTYPE* p = entry_proto(c, *g, d->protoVtable[slot], &pg);
    if (!p || ((p->bits & kEventBit) != 0) != (event != 0) || !same_name(stored_name(pg, *p), wanted.c_str())) continue;
    if (returnType) *returnType = p->returnType;
    if (bits) *bits = p->bits;
    if (args) {
      const OB_TYPEDEF* s = section(pg);
      const std::uint32_t offset = p->args & 0x7FFFFFFFu;
      // The top bit of the stored offset is masked off, and a formal takes 12 bytes. With offset
      // 24 and two formals the pool must hold at least 48 bytes. If there are no formals or the
      // range does not fit, *args stays null although the routine is found.
      if (s && s->signatures && s->signatures->data && (p->bits & 0xFF) &&
          offset + 12u * (p->bits & 0xFF) <= s->signatures->dataUsed) {
        *args = s->signatures->data + offset;
      }
    }
    *w = d->protoVtable[slot].classWord;
    *g = pg;
    return p->moduleId;
  }
  return 0xFFFF;
}

std::int32_t ob_prototype_match_for_event(ob_this* c, OB_GROUP_DATA* g, const OB_PROTO_ELEMENT* e, std::uint16_t returnType,
                                          OB_GROUP_DATA* returnGroup, const OB_PROTO_ARG* args, std::uint16_t count) {
  // Stricter than prototype_matches: the return type must be given, and a different passing mode
  // or return type is a refusal here, not a flag. The name is not compared at all. returnGroup is
  // used for the argument types as well as the return type.
  if (!g || !e || !e->proto || returnType == 0xFFFF) return 0;
  const OB_PROTOTYPE& p = *e->proto;
  if ((p.bits & 0xFF) != count) return 0;
  for (std::uint16_t i = 0; i < count; ++i) {
    OB_PROTO_ARG mine{};
    if (!proto_arg(g, p, i, &mine) || proto_arg_is_array(g, mine) != ((args[i].flags & 1) != 0) ||
        ((mine.flags >> 1) & 3) != ((args[i].flags >> 1) & 3) ||
        !ob_is_same_type(c, g, mine.type, returnGroup ? returnGroup : g, args[i].type)) {
      return 0;
    }
  }
  return ob_is_same_type(c, g, p.returnType, returnGroup ? returnGroup : g, returnType) ? 1 : 0;
}

std::int32_t ob_find_routine(ob_this* c, ob_class_hndl h, std::int32_t event, const char16_t* name,
                             const char16_t* returnType, std::uint16_t count, const std::uint16_t* modes,
                             const char16_t* const* types, const std::int32_t* arrays, std::int32_t* status,
                             std::uint16_t* protoIndex, std::uint16_t* vtableId) {
  if (status) *status = 0;
  if (protoIndex) *protoIndex = 0xFFFF;
  if (vtableId) *vtableId = 0xFFFF;
  OB_GROUP_DATA* g = group_data_of(c, ob_class_hndl_group(h));
  std::uint16_t w = ob_class_hndl_class(h);
  if (!g || !resolve(c, &g, &w)) return 0;
  std::uint16_t ret = 0xFFFF;
  OB_PROTO_ARG* args = nullptr;
  // Turns the type names into argument records, whose class words are then read in g. The array is
  // allocated for this call and freed as soon as the search is over, also when nothing was found.
  if (!ob_create_proto_args(c, g->groupId, returnType, count, modes, types, nullptr, arrays, &ret, &args)) return 0;
  std::int32_t flags = 0;
  const std::uint16_t index =
      ob_class_prototype_search(c, g, w, name, event ? 1 : 0, g, returnType ? ret : 0xFFFF, args, count, &flags);
  if (args) ob_free_memory(c, args);
  if (status) *status = flags;
  if (index == 0xFFFF) return 0;
  OB_TYPE_DESCRIPTOR* d = class_descriptor(g, w);
  if (protoIndex) *protoIndex = index;
  if (vtableId) *vtableId = d && d->protoElements[index].proto ? d->protoElements[index].proto->vtableId : 0xFFFF;
  return 1;
}

std::int32_t ob_get_routine_type(ob_this* c, std::uint16_t groupId, std::uint16_t classWord, std::uint16_t vtableId) {
  OB_GROUP_DATA* g = group_data_of(c, groupId);
  std::uint16_t w = classWord;
  OB_PROTO_ELEMENT* e = g ? ob_get_prototype(c, &g, &w, vtableId) : nullptr;
  // The result is 2 when the slot has no prototype, 1 for an event and 0 for a function.
  if (!e || !e->proto) return 2;
  return (e->proto->bits & kEventBit) ? 1 : 0;
}

std::int32_t ob_get_proto_access_type(ob_this* c, OB_GROUP_DATA* ga, std::uint16_t ca, OB_GROUP_DATA* gb,
                                      std::uint16_t cb) {
  if (!resolve(c, &ga, &ca)) return 0;
  OB_GROUP_DATA* pg = ga;
  // The primary class may lie in another group, so its group is returned in pg, a copy; ga must
  // stay as it is for the comparisons below. Only ca is resolved in this function, cb is compared
  // as given.
  const std::uint16_t primary = ob_get_primary_class(c, &pg, ca);
  if (ga != gb) {
    std::int32_t r = 0;
    // Across groups the relation is inheritance: 2 if cb is an ancestor of ca or of ca's primary
    // class, otherwise 3.
    if (ob_is_an_ancestor(c, ga, ca, gb, cb, &r)) return 2;
    if (primary != OB_NO_CLASS && ob_is_an_ancestor(c, pg, primary, gb, cb, &r)) return 2;
    return 3;
  }
  OB_TYPE_DESCRIPTOR* d = class_descriptor(ga, ca);
  if (ca == cb || (d && d->slot && slot_kind(d->slot->word) == 4) || (primary == cb && pg == gb)) return 1;
  return 3;
}

std::uint16_t ob_type_srch_any(ob_this* c, OB_GROUP_DATA* g, const char16_t* name) {
  const std::int32_t simple = ot_type_srch(name);
  // Simple types come before declared names, so a class cannot take over the name of a simple
  // type. OT_VOID is not accepted as one, and the name goes on to the group's declarations and
  // then to the search over classes.
  if (simple >= 0 && simple < OT_SIMPLE_COUNT && simple != OT_VOID) return static_cast<std::uint16_t>(simple);
  const std::uint16_t declared = g ? ob_type_reference(c, g, name) : OB_NO_CLASS;
  if (declared != OB_NO_CLASS) return declared;
  std::uint16_t gid = OB_NO_GROUP;
  return ob_class_srch_by_name(c, name, &gid);
}

OB_FUNCCALL_INFO* ob_func_search(ob_this* c, const char16_t* name, const std::uint16_t* types, std::uint32_t count,
                                 std::uint16_t* returnType, std::int32_t* statusOut) {
  std::vector<OB_ARG_DESC> descs(count);
  // Without a type list each argument is described as OT_ANY. No group, flags or bounds are set,
  // so type words are read in the group of the class being searched at each step.
  for (std::uint32_t i = 0; i < count; ++i) descs[i] = OB_ARG_DESC{types ? types[i] : static_cast<std::uint16_t>(OT_ANY), OB_NO_GROUP, 0, 0, nullptr};
  const auto n = static_cast<std::uint16_t>(count);
  std::int32_t status = OB_SRCH_FOUND;
  OB_FUNCCALL_INFO* info = nullptr;
  // Builds the record that is returned. If it cannot be allocated, info stays null, and the
  // callers below turn that into OB_SRCH_NO_NAME.
  auto found = [&](OB_GROUP_DATA* g, std::uint16_t w, std::uint16_t ret, std::uint16_t module, std::uint32_t kind,
                   const char16_t* library, std::uint16_t vtableId) {
    info = new_info(c, name, types, count);
    if (!info) return;
    info->returnType = ret;
    info->moduleId = module;
    info->kind = kind;
    info->library = library ? ob_pool_dup_wstring(c, library, nullptr) : nullptr;
    info->groupId = g ? g->groupId : OB_NO_GROUP;
    info->classWord = w;
    info->vtableId = vtableId;
    if (returnType) *returnType = ret;
  };
  // 1. A function of the application object.
  std::uint16_t aw = OB_NO_CLASS;
  if (OB_GROUP_DATA* ag = ob_get_appl_info(c, &aw); ag && aw != OB_NO_CLASS) {
    std::uint16_t ret = 0, pi = 0, vi = 0;
    std::uint32_t kind = 0;
    const char16_t* library = nullptr;
    std::int32_t st = 0;
    const std::uint16_t module =
        ob_type_proto_ref(c, &ag, &aw, name, 0, 0, descs.data(), n, &ret, &kind, &library, &pi, &vi, &st, 1);
    // Only an external function, kind 2, is accepted from the application object. One of another
    // kind is passed over and leaves status as it was; a failed search leaves its status to be
    // merged with those of the later steps.
    if (module != 0xFFFF && st == OB_SRCH_FOUND && kind == 2) {
      found(ag, aw, ret, module, OB_FUNC_EXTERNAL, library, vi);
      if (statusOut) *statusOut = info ? OB_SRCH_FOUND : OB_SRCH_NO_NAME;
      return info;
    }
    if (module == 0xFFFF) status = st;
  }
  // 2. A global function declaration.
  std::uint16_t gid = OB_NO_GROUP, gw = OB_NO_CLASS;
  const std::uint16_t decl = ob_global_func_decl_search(c, name, &gid, &gw);
  // This result is left in the session by the declaration search just above, so it must be read
  // before another search can change it. The value 5 ends the whole search: system functions are
  // not tried.
  if (c->groupSearchResult == 5) {
    if (statusOut) *statusOut = OB_SRCH_NO_DECL;
    return nullptr;
  }
  if (decl != 0xFFFF && gid != OB_NO_GROUP) {
    OB_GROUP_DATA* g = group_data_of(c, gid);
    std::uint16_t w = gw;
    std::uint16_t ret = 0, pi = 0, vi = 0;
    std::uint32_t kind = 0;
    std::int32_t st = OB_SRCH_NO_NAME;
    const std::uint16_t module =
        g ? ob_type_proto_ref(c, &g, &w, name, 0, 0, descs.data(), n, &ret, &kind, nullptr, &pi, &vi, &st, 1) : 0xFFFF;
    if (module != 0xFFFF) {
      found(g, w, ret, module, OB_FUNC_GLOBAL, nullptr, vi);
      if (statusOut) *statusOut = info ? OB_SRCH_FOUND : OB_SRCH_NO_NAME;
      return info;
    }
    // A name that is declared but does not fit the arguments does not end the search. Its status
    // is merged, and a system function of the same name can still be chosen.
    status = ob_proto_error_upgrade(st, status);
  } else {
    status = ob_proto_error_upgrade(OB_SRCH_NO_NAME, status);
  }
  // 3. A system function.
  if (status != OB_SRCH_FOUND && status != OB_SRCH_NO_DECL) {
    OB_GROUP_DATA* g = static_cast<OB_GROUP_DATA*>(c->systemGroup);
    std::uint16_t w = kSystemFunctions;
    std::uint16_t ret = 0, pi = 0, vi = 0;
    std::uint32_t kind = 0;
    std::int32_t st = OB_SRCH_NO_NAME;
    const std::uint16_t module =
        g ? ob_type_proto_ref(c, &g, &w, name, 0, 0, descs.data(), n, &ret, &kind, nullptr, &pi, &vi, &st, 1) : 0xFFFF;
    if (module != 0xFFFF) {
      found(g, w, ret, module, OB_FUNC_SYSTEM, nullptr, vi);
      if (statusOut) *statusOut = info ? OB_SRCH_FOUND : OB_SRCH_NO_NAME;
      return info;
    }
    // When the system functions have no answer either, the caller gets the status that ranks
    // highest of all steps, so an argument error is not hidden by a later status that does not
    // replace it.
    status = ob_proto_error_upgrade(st, status);
  }
  if (statusOut) *statusOut = status;
  return nullptr;
}

void ob_del_funccall_info(ob_this* c, OB_FUNCCALL_INFO* info) {
  if (!info) return;
  if (info->name) ob_free_memory(c, info->name);
  // The type array is allocated only for a non-zero argCount, so the two are tested together. The
  // record itself goes last because its members are read until then.
  if (info->argCount && info->argTypes) ob_free_memory(c, info->argTypes);
  if (info->library) ob_free_memory(c, info->library);
  ob_free_memory(c, info);
}

std::int32_t ob_method_srch_by_signature(ob_this* c, OB_GROUP_DATA* g, std::uint16_t w, const char16_t* name,
                                         const char16_t* signature, std::uint16_t* vtableId, OB_GROUP_DATA** outGroup,
                                         OB_PROTO_ELEMENT** element, std::int32_t* status, std::int32_t publicOnly) {
  if (status) *status = OB_SRCH_NO_NAME;
  // The walk stops at the first match, because name and signature together are taken to identify
  // the method. On failure the output pointers other than status are not written.
  const MethodWalk m = walk_methods(c, g, w, name, signature, true, publicOnly != 0);
  if (!m.matches) {
    // Tells a caller that the name exists and only the signature differs, in contrast to an
    // unknown name.
    if (status && m.otherSignature) *status = OB_SRCH_ARG_TYPE;
    return OB_E_FAIL;
  }
  if (status) *status = OB_SRCH_FOUND;
  if (vtableId) *vtableId = m.vtableId;
  if (outGroup) *outGroup = m.group;
  if (element) *element = m.element;
  return 0;
}

std::int32_t ob_method_srch_by_name(ob_this* c, OB_OBJECT* object, const char16_t* name, OB_GROUP_DATA** outGroup,
                                    OB_PROTO_ELEMENT** element, std::int32_t publicOnly) {
  if (outGroup) *outGroup = nullptr;
  if (element) *element = nullptr;
  OB_RUNTIME_CLASS* rc = nullptr;
  if (!c || !object || object->getClassRef(&rc) < 0 || !rc || !rc->group) return static_cast<std::int32_t>(0x80040C41u);
  const MethodWalk m = walk_methods(c, rc->group, rc->classWord, name, nullptr, false, publicOnly != 0);
  // Two overloads, or a function and an event of one name, count as ambiguous and get a code
  // different from "not found". Nothing is written to the outputs then, although the walk holds
  // the first match.
  if (m.matches > 1) return static_cast<std::int32_t>(0x80040C44u);
  if (!m.matches) return static_cast<std::int32_t>(0x80040C41u);
  if (outGroup) *outGroup = m.group;
  if (element) *element = m.element;
  return 0;
}

std::int32_t ob_lookup_routine_by_name(ob_this* c, OB_OBJECT* object, const char16_t* name, std::uint16_t* vtableId,
                                       std::uint32_t* matches, std::int32_t* event, std::uint32_t* argCount,
                                       std::uint16_t** argTypes, std::int32_t* variable) {
  if (matches) *matches = 0;
  if (argTypes) *argTypes = nullptr;
  OB_RUNTIME_CLASS* rc = nullptr;
  if (!object || object->getClassRef(&rc) < 0 || !rc || !rc->group) return OB_E_FAIL;
  OB_GROUP_DATA* g = rc->group;
  std::uint16_t w = rc->classWord;
  OB_TYPE_DESCRIPTOR* d = resolve(c, &g, &w) ? class_descriptor(g, w) : nullptr;
  if (!d) return OB_E_FAIL;
  const std::uint32_t n = vtable_of(c, g, d);
  std::uint32_t count = 0;
  for (std::uint32_t slot = 0; slot < n; ++slot) {
    OB_GROUP_DATA* pg = nullptr;
    const OB_PROTOTYPE* p = entry_proto(c, g, d->protoVtable[slot], &pg);
    if (!p) continue;
    const char16_t* stored = stored_name(pg, *p);
    if (stored && stored[0] == u'+') ++stored;
    if (!same_name(stored, name)) continue;
    // Counting goes on through the whole table, but the outputs describe the first match alone.
    // This also keeps the type array from being allocated a second time. A caller that needs a
    // unique name must test matches.
    if (++count > 1) continue;
    const std::uint32_t formals = p->bits & 0xFF;
    if (vtableId) *vtableId = static_cast<std::uint16_t>(slot);
    if (event) *event = (p->bits & kEventBit) ? 1 : 0;
    if (argCount) *argCount = formals;
    bool last = false;
    std::uint16_t* types = formals ? static_cast<std::uint16_t*>(ob_pool_alloc(c, 2 * formals, nullptr)) : nullptr;
    for (std::uint32_t i = 0; i < formals; ++i) {
      OB_PROTO_ARG a{};
      const bool ok = proto_arg(pg, *p, i, &a);
      const bool varlist = ok && ((a.flags >> 1) & 3) == OB_PASS_VARLIST;
      // A variable list has no single type and is written as 0, as is an argument that cannot be
      // read.
      if (types) types[i] = ok && !varlist ? a.type : 0;
      // Overwritten on each pass, so after the loop it tells whether the final formal is a
      // variable list.
      last = varlist;
    }
    if (argTypes) {
      *argTypes = types;
    } else if (types) {
      // The array belongs to the caller when argTypes is given; otherwise nobody could release it
      // later, so it is freed here. With no formals it is null.
      ob_free_memory(c, types);
    }
    if (variable) *variable = last ? 1 : 0;
  }
  if (matches) *matches = count;
  return count ? 0 : OB_E_FAIL;
}

std::uint16_t ob_type_vtable_module_srch(ob_this* c, OB_GROUP_DATA** g, std::uint16_t* w, std::uint16_t vtableId) {
  if (!g || !w || !resolve(c, g, w)) return 0xFFFF;
  OB_TYPE_DESCRIPTOR* d = class_descriptor(*g, *w);
  if (!d) return 0xFFFF;
  // A slot beyond the table sets *w to 0xFFFF as well, so the class cannot be used by mistake.
  // vtable_of has built the table by the time it is indexed below.
  if (vtableId >= vtable_of(c, *g, d)) {
    *w = 0xFFFF;
    return 0xFFFF;
  }
  const OB_VTABLE_ENTRY& e = d->protoVtable[vtableId];
  // The group is looked up only when the entry belongs to another one. The returned index counts
  // within the entry's class, so it must be used with the new *g and *w, not with the class passed
  // in.
  if (e.groupId != (*g)->groupId) {
    if (OB_GROUP_DATA* owner = group_data_of(c, e.groupId)) *g = owner;
  }
  *w = e.classWord;
  return e.protoIndex;
}

OB_PROTO_ELEMENT* ob_get_prototype(ob_this* c, OB_GROUP_DATA** g, std::uint16_t* w, std::uint16_t vtableId) {
  if (!g || !w || !resolve(c, g, w)) return nullptr;
  // Copies are used because the look-up moves group and class to the entry's owner, while the
  // climb below has to start from the class that was asked for.
  OB_GROUP_DATA* sg = *g;
  std::uint16_t sw = *w;
  const std::uint16_t index = ob_type_vtable_module_srch(c, &sg, &sw, vtableId);
  OB_TYPE_DESCRIPTOR* sd = index != 0xFFFF ? class_descriptor(sg, sw) : nullptr;
  if (!sd || index >= proto_count(sd)) return nullptr;
  OB_PROTO_ELEMENT* element = &sd->protoElements[index];
  // With flag 0x2 set, the prototype the slot names is itself the answer and no ancestor is asked.
  if (element->proto && (element->proto->flags & 0x2)) {
    *g = sg;
    *w = sw;
    return element;
  }
  // An inherited slot: the prototype of the topmost ancestor that has it.
  OB_GROUP_DATA* ag = *g;
  std::uint16_t aw = *w;
  for (int i = 0; i < kMaxChain && parent(c, &ag, &aw); ++i) {
    OB_TYPE_DESCRIPTOR* ad = class_descriptor(ag, aw);
    // An ancestor with a shorter vtable does not have the slot. If a class has 12 entries and its
    // parent 10, slot 11 ends the climb at once and the element found first stays; slot 4 is
    // followed upward, and the last ancestor that still has it wins.
    if (!ad || vtableId >= vtable_of(c, ag, ad)) break;
    OB_GROUP_DATA* og = ag;
    std::uint16_t ow = aw;
    const std::uint16_t oi = ob_type_vtable_module_srch(c, &og, &ow, vtableId);
    OB_TYPE_DESCRIPTOR* od = oi != 0xFFFF ? class_descriptor(og, ow) : nullptr;
    if (!od || oi >= proto_count(od)) break;
    element = &od->protoElements[oi];
    sg = og;
    sw = ow;
  }
  *g = sg;
  *w = sw;
  return element;
}

std::uint16_t ob_get_routid_from_vtable_id(ob_this* c, ob_class_hndl h, std::uint16_t vtableId) {
  OB_GROUP_DATA* g = group_data_of(c, ob_class_hndl_group(h));
  std::uint16_t w = ob_class_hndl_class(h);
  OB_TYPE_DESCRIPTOR* d = g && resolve(c, &g, &w) ? class_descriptor(g, w) : nullptr;
  // The id comes from the vtable entry, so for an inherited slot it can belong to an ancestor's
  // routine. 0xFFFF stands for an unknown class or a slot out of range.
  if (!d || vtableId >= vtable_of(c, g, d)) return 0xFFFF;
  return d->protoVtable[vtableId].routineId;
}

std::int32_t ob_get_event_proto(ob_this* c, OB_GROUP_DATA* g, std::uint16_t w, std::uint16_t eventId) {
  OB_TYPE_DESCRIPTOR* d = resolve(c, &g, &w) ? class_descriptor(g, w) : nullptr;
  if (!d || !d->events) return -1;
  // The event map is sorted by key.
  std::uint32_t lo = 0, hi = d->classDef->w[OB_CDEF_N4];
  // Halving the range lo to hi, with hi excluded. For keys 3, 7, 9 and a wanted 9: mid is 1, 7 is
  // too small, lo becomes 2, and the next mid is the match. An empty map does not enter the loop
  // and gives -1.
  while (lo < hi) {
    const std::uint32_t mid = (lo + hi) / 2;
    if (d->events[mid].eventId == eventId) return d->events[mid].routine;
    if (d->events[mid].eventId < eventId) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return -1;
}

std::int32_t ob_symbol_search_extended(ob_this* c, std::uint16_t groupId, std::uint16_t classWord, const char16_t* name,
                                       std::int32_t skipVariables, std::int32_t atParent, std::int32_t* kind,
                                       std::int32_t* flag, std::int32_t* accessFlag, const char16_t** nameText) {
  if (accessFlag) *accessFlag = 0;
  if (nameText) *nameText = nullptr;
  OB_GROUP_DATA* g = group_data_of(c, groupId);
  if (!g || !name) return 0;
  // Variables come before fields, shared ones before global ones, so a shared variable hides a
  // field of the same name unless the caller skips this part.
  if (!skipVariables) {
    std::uint16_t type = 0, style = 0, flags = 0;
    OB_VALUE* slot = nullptr;
    const void* arrayDef = nullptr;
    if (ob_shared_var_reference(c, g, name, &type, &style, &flags, &slot, &arrayDef) != 0xFFFF) {
      if (kind) *kind = OB_SYM_SHARED_VAR;
      return 1;
    }
    std::uint16_t gid = OB_NO_GROUP;
    if (ob_global_decl_search(c, name, &gid) != 0xFFFF) {
      if (kind) *kind = OB_SYM_GLOBAL_VAR;
      // The caller's own pointer is handed back, not a copy, so it is good only as long as the
      // name passed in.
      if (nameText) *nameText = name;
      return 1;
    }
  }
  auto answer = [&](const OB_LOOKUP_ENTRY* e, std::int32_t k, bool withAccess) {
    if (kind) *kind = k;
    if (flag) *flag = (e->flags >> 2) & 1;
    // The access is in the top two bits of the style, and only the value 1 sets the flag: 0x4000
    // gives 1, while 0x8000 and 0xC000 give 0. Enclosing fields are answered without it and leave
    // the 0 set at the start.
    if (withAccess && accessFlag) *accessFlag = ((e->value.style >> 14) & 3) == 1 ? 1 : 0;
    return 1;
  };
  std::uint16_t w = classWord;
  OB_GROUP_DATA* cg = g;
  if (resolve(c, &cg, &w)) {
    OB_GROUP_DATA* fg = cg;
    std::uint16_t fw = w;
    // With atParent the class's own fields are left out. If there is no parent, this search is
    // skipped, but the enclosing class is still tried.
    if (!atParent || parent(c, &fg, &fw)) {
      if (const OB_LOOKUP_ENTRY* e = field_in_chain(c, fg, fw, name, true)) return answer(e, OB_SYM_INSTANCE_FIELD, true);
    }
    // The enclosing class and its ancestors, then the enclosing class's primary class.
    OB_TYPE_DESCRIPTOR* d = class_descriptor(cg, w);
    std::uint16_t within = d ? d->classDef->w[OB_CDEF_WITHIN] : OB_NO_CLASS;
    OB_GROUP_DATA* eg = cg;
    // The enclosing class is resolved from the class's own group, kept in eg, so that cg is not
    // changed. From here on the walk does not stop at special classes.
    if (within != OB_NO_CLASS && resolve(c, &eg, &within)) {
      if (const OB_LOOKUP_ENTRY* e = field_in_chain(c, eg, within, name, false)) {
        return answer(e, OB_SYM_ENCLOSING_FIELD, false);
      }
      OB_GROUP_DATA* pg = eg;
      const std::uint16_t primary = ob_get_primary_class(c, &pg, within);
      // When the enclosing class is its own primary class, its chain has been searched already and
      // a second pass could not find more.
      if (primary != OB_NO_CLASS && !(pg == eg && primary == within)) {
        if (const OB_LOOKUP_ENTRY* e = field_in_chain(c, pg, primary, name, false)) {
          return answer(e, OB_SYM_ENCLOSING_FIELD, false);
        }
      }
    }
  }
  return 0;
}

std::int32_t ob_symbol_search(ob_this* c, std::uint16_t groupId, std::uint16_t classWord, const char16_t* name,
                              std::int32_t skipVariables, std::int32_t atParent, std::int32_t* kind,
                              std::int32_t* flag) {
  return ob_symbol_search_extended(c, groupId, classWord, name, skipVariables, atParent, kind, flag, nullptr, nullptr);
}

std::int32_t ob_type_event_script_srch(ob_this* c, OB_GROUP_DATA** g, std::uint16_t* w, const char16_t* name,
                                       std::int32_t* found) {
  if (found) *found = 0;
  if (!g || !w || !resolve(c, g, w)) return -1;
  std::u16string wanted(name ? name : u"");
  // Script names are stored with the event mark, so it is added unless the caller already gave it.
  if (wanted.empty() || wanted[0] != u'+') wanted.insert(wanted.begin(), u'+');
  OB_GROUP_DATA* sg = *g;
  std::uint16_t sw = *w;
  for (int i = 0; i < kMaxChain; ++i) {
    OB_TYPE_DESCRIPTOR* d = class_descriptor(sg, sw);
    if (!d) break;
    // The nearest class with a script wins: the class itself first, then its ancestors. *g and *w
    // move to that class only on success, since the returned module number has meaning only in its
    // routine table.
    const std::uint16_t module = d->routineNames.lookup ? ob_looksym_reference(c, &d->routineNames, wanted.c_str()) : 0xFFFF;
    if (module != 0xFFFF) {
      if (found) *found = 1;
      *g = sg;
      *w = sw;
      return module;
    }
    if (!parent(c, &sg, &sw)) break;
  }
  return -1;
}

std::uint16_t ob_find_first_event(ob_this* c, ob_class_hndl* h, const char16_t* name) {
  if (!h) return 0xFFFF;
  OB_GROUP_DATA* g = group_data_of(c, ob_class_hndl_group(*h));
  std::uint16_t w = ob_class_hndl_class(*h);
  if (!g || !resolve(c, &g, &w)) return 0xFFFF;
  OB_GROUP_DATA* pg = g;
  std::uint16_t pw = w;
  // The parent is asked first and recursively, so the answer comes from the topmost ancestor that
  // has the event, the reverse of ob_type_event_script_srch. The work is done on a copy of the
  // handle, and *h changes only when a slot is found.
  if (parent(c, &pg, &pw)) {
    ob_class_hndl ph = ob_make_class_hndl(pg->groupId, pw);
    const std::uint16_t v = ob_find_first_event(c, &ph, name);
    if (v != 0xFFFF) {
      *h = ph;
      return v;
    }
  }
  OB_TYPE_DESCRIPTOR* d = class_descriptor(g, w);
  if (!d || !d->routineNames.lookup) return 0xFFFF;
  std::u16string wanted(name ? name : u"");
  if (wanted.empty() || wanted[0] != u'+') wanted.insert(wanted.begin(), u'+');
  const std::uint16_t module = ob_looksym_reference(c, &d->routineNames, wanted.c_str());
  const OB_LOOKUP_ENTRY* e = module != 0xFFFF ? lookup_entry(d->routineNames.lookup, module) : nullptr;
  if (!e) return 0xFFFF;
  // The value of a routine's lookup entry is the index of its prototype in the same class. It is
  // checked against the count before use, because protoElements is indexed with it.
  const auto proto = static_cast<std::uint16_t>(e->value.value);
  if (proto >= proto_count(d) || !d->protoElements[proto].proto) return 0xFFFF;
  *h = ob_make_class_hndl(g->groupId, w);
  return d->protoElements[proto].proto->vtableId;
}

const char16_t* ob_event_module_name(OB_TYPE_DESCRIPTOR* d, std::uint16_t moduleId) {
  const char16_t* n = d && d->routineNames.lookup ? lookup_name(d->routineNames.lookup, moduleId) : nullptr;
  // The result points into the stored name, just past the event mark, and is not a copy. Null
  // means no routine table or no name for the module.
  return n && n[0] == u'+' ? n + 1 : n;
}

std::int32_t ob_has_events(ob_this* c, ob_class_hndl h) {
  OB_GROUP_DATA* g = group_data_of(c, ob_class_hndl_group(h));
  std::uint16_t w = ob_class_hndl_class(h);
  OB_TYPE_DESCRIPTOR* d = g && resolve(c, &g, &w) ? class_descriptor(g, w) : nullptr;
  if (!d) return 0;
  for (std::uint16_t i = 0; i < proto_count(d); ++i) {
    const OB_PROTOTYPE* p = d->protoElements[i].proto;
    // Only the class's own prototypes are looked at. An event counts when flag 0x2 is set as well,
    // the same flag by which ob_get_prototype accepts a slot without asking the ancestors.
    if (p && (p->bits & kEventBit) && (p->flags & 0x2)) return 1;
  }
  return 0;
}

std::int32_t ob_has_scripts(ob_this* c, ob_class_hndl h) {
  OB_GROUP_DATA* g = group_data_of(c, ob_class_hndl_group(h));
  std::uint16_t w = ob_class_hndl_class(h);
  OB_TYPE_DESCRIPTOR* d = g && resolve(c, &g, &w) ? class_descriptor(g, w) : nullptr;
  // A class without events of its own answers 0 here, even if it has functions with source, and
  // its vtable is not walked.
  if (!d || !ob_has_events(c, h)) return 0;
  const std::uint32_t n = vtable_of(c, g, d);
  for (std::uint32_t slot = 2; slot < n; ++slot) {
    const OB_VTABLE_ENTRY& e = d->protoVtable[slot];
    // Entries inherited from another class are passed over, as are ids without the top bit. 0xFFFF
    // needs its own test because it has the top bit set too, yet stands for no routine.
    if (e.groupId != g->groupId || e.classWord != w || e.routineId == 0xFFFF || !(e.routineId & 0x8000)) continue;
    std::int32_t flag = 0;
    const OB_ROUTINE_ENTRY* r = ob_fetch_routine(d, e.routineId, &flag);
    // A routine record is not enough: the source must be present and not empty. One such routine
    // settles the answer.
    if (r && r->source && r->sourceSize) return 1;
  }
  return 0;
}

}  // extern "C"
