// Fields, field numbers, field information, the instance image, the
// prototype vtable and class promotion.
#include "vm/objmgr/obfield.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "base/heap/kvheap.h"
#include "platform/text/text.h"
#include "vm/objmgr/obarray.h"
#include "vm/objmgr/obclass.h"
#include "vm/objmgr/obcollect.h"
#include "vm/objmgr/obcompiler.h"
#include "vm/objmgr/obentryio.h"
#include "vm/objmgr/obgroupio.h"
#include "vm/objmgr/obinternal.h"
#include "vm/objmgr/obloader.h"
#include "vm/objmgr/oblookups.h"
#include "vm/objmgr/obproto.h"
#include "vm/objmgr/obseams.h"
#include "vm/objmgr/obtypes.h"
#include "vm/objmgr/obvalue.h"
#include "vm/interp/rttask.h"
#include "vm/values/ottools.h"

namespace kvvm::ob {

namespace {

constexpr std::int32_t kTraceDecl = 20;
constexpr std::int32_t kTraceInherit = 22;
constexpr std::int32_t kTraceImage = 300;
constexpr std::int32_t kTraceImageField = 301;
// Tells an event prototype from a function prototype in a prototype's bits. ob_build_proto_vtable
// compares this bit before names and arguments, so an event and a function of the same name do not
// override each other.
constexpr std::uint16_t kEventBit = 0x0100;
// Bounds the walks up the ancestors, so that a chain that loops back on itself ends instead of
// running on.
constexpr int kMaxDepth = 256;
// The per-class word that marks an image this runtime built (its pointer-held
// values are its own and are released with it).
constexpr int kImageBuilt = 0;

void set_status(std::int32_t* status, std::int32_t value) {
  if (status) *status = value;
}

// The storage kind lies in bits 10 to 12: 0x0C00 gives 3 and 0x1100 gives 4. Kind 3 means that the
// value word is a pointer to data held elsewhere, so such values need copying and releasing; an
// array of kind 4 is kept as a constant and is turned into a real array when an image is built.
std::uint16_t storage_of(std::uint16_t style) { return static_cast<std::uint16_t>((style >> 10) & 7); }
// The top two bits of a type word tell its kind: 0 is a plain type, 1 a system class, 2 a class of
// the group the word belongs to. So 0x8005 is a user class, and the word has a meaning only
// together with its group.
bool is_user_class(std::uint16_t type) { return (type >> 14) == 2; }

OB_TYPEDEF* section_of(OB_GROUP_DATA* g) { return g ? static_cast<OB_TYPEDEF*>(g->typeSection) : nullptr; }

// The descriptor of a class of the group, resolved in place.
OB_TYPE_DESCRIPTOR* descriptor(ob_this* c, OB_GROUP_DATA** g, std::uint16_t* w) {
  // The call moves both g and w to the class that is really meant, so callers must go on with the
  // changed pair. A class that is declared but has no definition counts as not found.
  if (!ob_class_indirect(c, g, w)) return nullptr;
  OB_TYPE_DESCRIPTOR* d = type_descriptor(*g, *w);
  return d && d->classDef ? d : nullptr;
}

// An image record of an array field that holds no array gets the field's
// template: a new array of its definition without items, in the pool given
// (none when the definition cannot be had).
void template_array(ob_this* c, kvstg_pool* pool, OB_GROUP_DATA* g, const OB_FIELD_INFO& field, OB_VALUE* r) {
  // Classes named in the array definition belong to the group that declared the field, so that
  // group is used where it can be had and g stands in otherwise.
  OB_GROUP_DATA* dg = field.declaringGroupId == g->groupId ? g : ob_group_data(c, field.declaringGroupId);
  OB_ARRAYDEF* def = arraydef_from_text(field.arrayDef);
  OB_NARRAY* a = def ? array_of_definition(c, pool, def, dg ? dg : g, r->type, 0) : nullptr;
  // The definition is a heap copy needed only while the array is made.
  if (def) KvHeap_free(def);
  r->value = reinterpret_cast<std::uintptr_t>(a);
  // The record is marked pointer-held even when no array could be made. It then reads as an array
  // field that holds none, which is the state holds_no_array looks for.
  r->style = static_cast<std::uint16_t>((r->style & ~OB_STYLE_STORAGE) | 0x0C00);
}

bool holds_no_array(const OB_VALUE& r) {
  return (r.style & OB_STYLE_ARRAY) && storage_of(r.style) == 3 && !r.value;
}

// The image of a class read from a library keeps no array of an array field
// (an address is never stored): each gets its template back, made in the
// group's sub-pool (it lives with the group, whichever session made it), so
// that every new instance makes an array of its own.
void restore_image_arrays(ob_this* c, OB_GROUP_DATA* g, OB_TYPE_DESCRIPTOR& d) {
  // Without an image the count is 0, so both loops and the reading of the fields are skipped.
  const std::uint32_t n = d.image ? d.classDef->w[OB_CDEF_N8] : 0;
  bool any = false;
  for (std::uint32_t i = 0; i < n && !any; ++i) any = holds_no_array(d.image[i]);
  if (!any) return;
  // Reached only when a record needs an array, so that a class without such fields neither
  // announces a change of the look-ups nor has its fields read.
  const kvvm::ob::LookupsChanging changing;
  std::uint32_t count = 0;
  std::int32_t status = 0;
  // The last argument asks for the fields as an image sees them, without indirect and constant
  // ones. That makes info[i] and image[i] speak of the same field; a full list would shift the
  // indexes.
  OB_FIELD_INFO* info = ob_get_type_field_info(c, g, d.slot->classWord, &count, &status, 1);
  for (std::uint32_t i = 0; info && !status && i < n && i < count; ++i) {
    if (holds_no_array(d.image[i]) && info[i].arrayDef) template_array(c, g->subPool, g, info[i], &d.image[i]);
  }
  if (info) ob_free_type_field_info(c, info);
}

// Goes through the in-use mark, so a deleted slot looks the same as an index out of the table:
// null. The result points into the class's own table, so a write through it changes the class.
OB_LOOKUP_ENTRY* field_entry(OB_TYPE_DESCRIPTOR* d, std::uint16_t symbol) {
  OB_LOOKUP_ENTRY* e = d ? lookup_entry(d->fields.lookup, symbol) : nullptr;
  return e && (e->value.style & OB_STYLE_INUSE) ? e : nullptr;
}

std::uint16_t find_field(ob_this* c, OB_TYPE_DESCRIPTOR* d, const char16_t* name) {
  if (!d || !name || !d->fields.lookup) return OB_NO_INDEX;
  // The index that comes back is checked through field_entry, so whatever the look-up gives for an
  // unknown name ends as OB_NO_INDEX.
  const std::uint16_t i = ob_looksym_reference(c, &d->fields, name);
  return field_entry(d, i) ? i : OB_NO_INDEX;
}

// In-use entries before the index that have no storage of their own.
std::uint32_t no_storage_before(OB_TYPE_DESCRIPTOR* d, std::uint16_t index) {
  // Takes an index in the class's table to a position among its stored fields. With entries 0 to 4
  // in use and entry 1 without storage, the field at index 4 is preceded by one such entry and is
  // the class's stored field 3.
  std::uint32_t n = 0;
  for (std::uint16_t i = 0; i < index; ++i) {
    const OB_LOOKUP_ENTRY* e = field_entry(d, i);
    if (e && (e->flags & OB_FIELD_NO_STORAGE)) ++n;
  }
  return n;
}

// How many fields the class itself adds to an instance; redeclared or other entries flagged as
// without storage and deleted slots are left out.
std::uint32_t storage_fields(OB_TYPE_DESCRIPTOR* d) {
  std::uint32_t n = 0;
  const std::uint32_t high = d && d->fields.lookup ? d->fields.lookup->highWater : 0;
  for (std::uint32_t i = 0; i < high; ++i) {
    const OB_LOOKUP_ENTRY* e = field_entry(d, static_cast<std::uint16_t>(i));
    if (e && !(e->flags & OB_FIELD_NO_STORAGE)) ++n;
  }
  return n;
}

// Works out how many stored fields the ancestors have together, which is the number of the class's
// own first field, and keeps it in minusOne. Each level adds its parent's own stored fields to the
// parent's count: with 3 fields in the root and 2 in the next class, the counts are 0, 3 and 5 for
// a chain of three. Without a resolvable ancestor the count is 0.
std::int32_t count_fields(ob_this* c, OB_GROUP_DATA* g, OB_TYPE_DESCRIPTOR* d, int depth) {
  if (!d || !d->classDef) return 0;
  std::int32_t n = 0;
  const std::uint16_t ancestor = d->classDef->w[OB_CDEF_ANCESTOR];
  if (ancestor != OB_NO_CLASS && depth < kMaxDepth) {
    OB_GROUP_DATA* ag = g;
    std::uint16_t aw = ancestor;
    if (OB_TYPE_DESCRIPTOR* ad = descriptor(c, &ag, &aw)) {
      // A negative minusOne means not counted yet, the state ob_reset_class_fields puts it back
      // to. A count already there ends the recursion early.
      const std::int32_t base = ad->minusOne >= 0 ? ad->minusOne : count_fields(c, ag, ad, depth + 1);
      n = base + static_cast<std::int32_t>(storage_fields(ad));
    }
  }
  d->minusOne = n;
  return n;
}

std::int32_t first_field(ob_this* c, OB_GROUP_DATA* g, OB_TYPE_DESCRIPTOR* d) {
  return d->minusOne >= 0 ? d->minusOne : count_fields(c, g, d, 0);
}

const std::uint8_t* pool_bytes(const OB_CONPOOL* pool, std::uint32_t offset, std::uint32_t size) {
  // The top bit is not part of the offset and is dropped before the range is checked.
  offset &= 0x7FFFFFFFu;
  // The offset is compared with the used size first, so the subtraction after it cannot wrap. With
  // 100 bytes used, offset 90 and size 12 give null, since 10 bytes are left.
  if (!pool || !pool->data || offset > pool->dataUsed || pool->dataUsed - offset < size) return nullptr;
  return pool->data + offset;
}

// The names of an indirect field's routine block (0xFFFF: none).
void indirect_names(OB_TYPE_DESCRIPTOR* d, const OB_LOOKUP_ENTRY& e, OB_FIELD_INFO* info) {
  const std::uint8_t* block = pool_bytes(d->fields.pool, static_cast<std::uint32_t>(e.value.value), 5 * 16);
  const char16_t** names[5] = {&info->setRoutine, &info->getRoutine, &info->moreNames[0], &info->moreNames[1],
                               &info->moreNames[2]};
  // Each of the five records is 16 bytes long and starts with the offset of a name in the same
  // pool. Every name is set to null first, so that a record refilled for a redeclared field keeps
  // no name of the ancestor's routines, even when the block cannot be read.
  for (int i = 0; i < 5; ++i) {
    *names[i] = nullptr;
    if (!block) continue;
    const std::uint32_t offset = get32(block + 16 * i);
    if (offset != 0xFFFF) *names[i] = conpool_text(d->fields.pool, offset);
  }
}

// Where a record of a class's image comes from: the entry that declares the
// field (its table and index name it), the entry whose value and storage the
// record takes (a redeclaration's, or the same), the type the record takes (a
// class of another group named in the class's own) and the group that
// declared the value.
struct ImageSource {
  const OB_LOOKUP_TABLE* table;
  std::uint16_t index;
  std::uint16_t type;
  std::uint16_t declaringGroupId;
  // These two point into the classes' live tables, not at copies. A kept list of sources is
  // therefore usable only while the tables stand as they were, which ImageList checks by its
  // stamp.
  const OB_LOOKUP_ENTRY* entry;
  const OB_LOOKUP_ENTRY* value;
};

// The state shared by all levels of one collect run. The class first asked for stays fixed in
// queried and queriedClass while the recursion climbs, because inherited marks and class words are
// given from its point of view.
struct Collect {
  ob_this* c;
  OB_GROUP_DATA* queried;
  std::uint16_t queriedClass;
  shlist* names;  // made when a class of another group is first met
  bool forImage;
  std::vector<OB_FIELD_INFO>& out;
  // For an image the names are read only when a redeclared field asks for
  // them: where each record's name lies.
  std::vector<ImageSource>* origins = nullptr;
  // Fills in a name that was put off, and keeps it in the record so that it is looked up once.
  const char16_t* name_of(std::size_t i) {
    OB_FIELD_INFO& f = out[i];
    if (!f.name && origins && i < origins->size()) f.name = lookup_name((*origins)[i].table, (*origins)[i].index);
    return f.name;
  }
  ~Collect() {
    if (names) shlist_delete(names);
  }
  shlist* group_names() {
    if (!names) names = shlist_new(c->storage, nullptr);
    return names;
  }
};

// Goes to the ancestor first and then adds the class's own entries, so an ancestor's fields form
// the front part of every descendant's list and keep their positions there. Gives 0, or 2 when a
// class on the way cannot be resolved or the chain is too deep.
std::int32_t collect(Collect& k, OB_GROUP_DATA* g, std::uint16_t w, int depth) {
  OB_TYPE_DESCRIPTOR* d = descriptor(k.c, &g, &w);
  if (!d || depth > kMaxDepth) return 2;
  const std::uint16_t ancestor = d->classDef->w[OB_CDEF_ANCESTOR];
  if (ancestor != OB_NO_CLASS) {
    OB_GROUP_DATA* ag = g;
    std::uint16_t aw = ancestor;
    if (!ob_class_indirect(k.c, &ag, &aw)) return 2;
    shlist_node* pushed = nullptr;
    // Crossing into another group puts the name of the ancestor's primary class on the list. While
    // a class is being read the list thus holds the groups' primary classes on the way up to it,
    // which ob_promote_class uses as qualifiers for the types found there.
    if (ag != g && ag != system_group(k.c) && k.group_names()) {
      OB_GROUP_DATA* pg = ag;
      const std::uint16_t primary = ob_get_primary_class(k.c, &pg, aw);
      const char16_t* name = primary == OB_NO_CLASS ? nullptr : class_name(pg, primary);
      if (name) {
        // The new name goes in after the current node, so the last one is made current to append
        // it. The node itself is remembered, because the recursion moves the current position.
        shlist_get_last(k.names);
        if (shlist_addafter(k.names, const_cast<char16_t*>(name))) pushed = shlist_curr_node(k.names);
      }
    }
    const std::int32_t st = collect(k, ag, aw, depth + 1);
    // Taken off again before the status is looked at, so that the class's own entries are read
    // with the list as the caller left it, whatever the outcome above.
    if (pushed) {
      shlist_set_current(k.names, pushed);
      shlist_remove(k.names);
    }
    if (st) return st;
  }
  OB_GROUP_DATA* system = system_group(k.c);
  const std::uint32_t high = d->fields.lookup ? d->fields.lookup->highWater : 0;
  for (std::uint32_t i = 0; i < high; ++i) {
    const OB_LOOKUP_ENTRY* e = field_entry(d, static_cast<std::uint16_t>(i));
    if (!e) continue;
    // Only a redeclaration has to compare names, so for an image a plain field's name is left to
    // be found later through its origin.
    const bool deferred = k.origins && !(e->flags & OB_FIELD_REDECLARED);
    const char16_t* name = deferred ? nullptr : lookup_name(d->fields.lookup, static_cast<std::uint16_t>(i));
    // A redeclared field gets no record of its own. The ancestor's record is found by name,
    // without regard to case, and keeps its position and type, while its value, storage kind and
    // declaring class are taken from here. A redeclaration whose field is not in the list adds
    // nothing.
    if (e->flags & OB_FIELD_REDECLARED) {
      for (std::size_t at = 0; at < k.out.size(); ++at) {
        OB_FIELD_INFO& f = k.out[at];
        if (!k.name_of(at) || !name || kvp::text::lstrcmpi(f.name, name) != 0) continue;
        f.value.style = static_cast<std::uint16_t>((f.value.style & ~OB_STYLE_STORAGE) | (e->value.style & OB_STYLE_STORAGE));
        f.value.value = e->value.value;
        if (k.origins) (*k.origins)[at].value = e;
        if (f.flags & OB_FINFO_INDIRECT) indirect_names(d, *e, &f);
        f.declaringGroupId = g->groupId;
        f.declaringClass = w;
        // Only a redeclaration in the queried class itself makes the field its own; one made in
        // between leaves it inherited.
        if (g == k.queried && w == k.queriedClass) f.flags &= ~OB_FINFO_INHERITED;
        break;
      }
      continue;
    }
    // Indirect and constant fields take no place in an image, so leaving them out makes a record's
    // index here its index in the image.
    if (k.forImage && (e->flags & (OB_FIELD_INDIRECT | OB_FIELD_CONSTANT))) continue;
    // Filled where it stays: a record built aside and copied in costs more
    // than the rest of the field's work.
    OB_FIELD_INFO& f = k.out.emplace_back();
    f.name = name;
    if (k.origins) k.origins->push_back(ImageSource{d->fields.lookup, static_cast<std::uint16_t>(i), 0, 0, e, e});
    f.value = e->value;
    f.declaringGroupId = g->groupId;
    f.groupId = k.queried ? k.queried->groupId : OB_NO_GROUP;
    f.declaringClass = w;
    f.arrayDef = (e->value.style & OB_STYLE_ARRAY) ? pool_bytes(d->fields.pool, e->arrayDef, 4) : nullptr;
    // Three packed pairs of bits: the general access sits at the top of the style, the read and
    // write access in bits 4 to 5 and 6 to 7 of the flags. Flags of 0x60, for example, give read
    // access 2 and write access 1.
    f.access = e->value.style >> 14;
    f.readAccess = (e->flags >> 4) & 3;
    f.writeAccess = (e->flags >> 6) & 3;
    if (e->flags & OB_FIELD_CONSTANT) f.flags |= OB_FINFO_CONSTANT;
    if (e->flags & OB_FIELD_INDIRECT) {
      f.flags |= OB_FINFO_INDIRECT;
      indirect_names(d, *e, &f);
      // An indirect field can be written or read only through its routines, so the marks follow
      // from which of the two names exist. A field with storage is readable, and writable unless
      // it is a constant.
      if (f.setRoutine) f.flags |= OB_FINFO_WRITABLE;
      if (f.getRoutine) f.flags |= OB_FINFO_READABLE;
    } else {
      if (!(e->flags & OB_FIELD_CONSTANT)) f.flags |= OB_FINFO_WRITABLE;
      f.flags |= OB_FINFO_READABLE;
    }
    if (g != k.queried || w != k.queriedClass) f.flags |= OB_FINFO_INHERITED;
    if (g == system) f.flags |= OB_FINFO_SYSTEM;
    // A class of another group is named in the queried group; a system class
    // word names the same class in every group.
    if (is_user_class(f.value.type) && g != k.queried && k.queried) {
      std::int32_t st = 0;
      const std::uint16_t promoted = ob_promote_class(k.c, g, f.value.type, k.queried, k.group_names(), &st);
      if (st || promoted == OB_NO_CLASS) {
        // A field whose class cannot be named in the queried group is dropped. Both lists give up
        // their last record together, because everything after this pairs them by index.
        k.out.pop_back();
        if (k.origins) k.origins->pop_back();
        continue;
      }
      f.value.type = promoted;
    }
  }
  return 0;
}

// The fields of a resolved class, its ancestors' first, into out (emptied).
// With origins (an image's build), the records' names are left null unless a
// redeclaration needed them, and origins says where each one lies.
std::int32_t collect_fields(ob_this* c, OB_GROUP_DATA* g, std::uint16_t w, bool forImage,
                            std::vector<OB_FIELD_INFO>& out,
                            std::vector<ImageSource>* origins = nullptr) {
  out.clear();
  if (origins) origins->clear();
  Collect k{c, g, w, nullptr, forImage, out, origins};
  return collect(k, g, w, 0);
}

// Argument lists of two prototypes (each in its own group) are the same.
bool same_arguments(ob_this* c, OB_GROUP_DATA* g1, const OB_PROTOTYPE& p1, OB_GROUP_DATA* g2, const OB_PROTOTYPE& p2) {
  // The low byte of a prototype's bits is its number of arguments. Without arguments the lists are
  // equal and the pools need not be read.
  const std::uint32_t n = p1.bits & 0xFF;
  if (n != (p2.bits & 0xFFu)) return false;
  if (!n) return true;
  const std::uint8_t* a1 = pool_bytes(section_of(g1)->signatures, p1.args, 12 * n);
  const std::uint8_t* a2 = pool_bytes(section_of(g2)->signatures, p2.args, 12 * n);
  if (!a1 || !a2) return false;
  for (std::uint32_t i = 0; i < n; ++i) {
    // An argument is a record of 12 bytes with its type word at 8 and a flags word at 10, of which
    // the low three bits count here. Argument 2 starts at byte 24, so its type is read at 32 and
    // its flags at 34.
    std::uint16_t t1 = get16(a1 + 12 * i + 8), t2 = get16(a2 + 12 * i + 8);
    const std::uint16_t f1 = get16(a1 + 12 * i + 10), f2 = get16(a2 + 12 * i + 10);
    if ((f1 & 7) != (f2 & 7)) return false;
    // Plain types, and words of one and the same group, can be compared as numbers. Between groups
    // the same number may name different classes, so there both words are resolved and the classes
    // they lead to are compared.
    if ((t1 & 0xC000) == 0 || (t2 & 0xC000) == 0 || g1 == g2) {
      if (t1 != t2) return false;
      continue;
    }
    OB_GROUP_DATA* r1 = g1;
    OB_GROUP_DATA* r2 = g2;
    if (!ob_class_indirect(c, &r1, &t1) || !ob_class_indirect(c, &r2, &t2) || r1 != r2 || t1 != t2) return false;
  }
  return true;
}

const char16_t* proto_name(OB_GROUP_DATA* g, const OB_PROTOTYPE& p) { return conpool_text(section_of(g)->names, p.name); }

// Frees what pointer-held records own, not the block of records itself. Each value is set to 0
// afterwards, so a second pass over the same records frees nothing twice.
void release_values(ob_this* c, OB_VALUE* image, std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i) {
    OB_VALUE& r = image[i];
    if (storage_of(r.style) != 3 || !r.value) continue;
    if (r.style & OB_STYLE_ARRAY) {
      // The pointer is checked to be an array of this kind before it is released; anything else is
      // merely dropped from the record.
      if (is_narray(reinterpret_cast<void*>(r.value))) narray_release(c, reinterpret_cast<OB_NARRAY*>(r.value));
    } else {
      ot_free_out_node(c, reinterpret_cast<OT_DATA_NODE*>(&r));
    }
    r.value = 0;
  }
}

// The group goes with the class because a prototype's names and arguments can be read only from
// the pools of its own group.
struct ChainClass {
  OB_GROUP_DATA* group;
  OB_TYPE_DESCRIPTOR* d;
};

}  // namespace

void release_image_values(ob_this* c, OB_TYPE_DESCRIPTOR* d) {
  // An image that came with a library is not marked as built here, so its values are left alone.
  // Clearing the mark afterwards keeps the values from being released again; the block and its
  // count stay in the class.
  if (!d || !d->image || !d->classDef || !d->perClass[kImageBuilt]) return;
  release_values(c, d->image, d->classDef->w[OB_CDEF_N8]);
  d->perClass[kImageBuilt] = 0;
}

bool nodeclaration_warning() {
  // The warning is on unless the variable says no: a missing variable leaves it on, and false, f,
  // no, n and 0 turn it off in any mix of upper and lower case. Any other word, such as off,
  // leaves it on. The variable is read anew at each call.
  const char* value = std::getenv("KV_WARNING_FOR_NODECLARATION");
  if (!value) return true;
  std::string v(value);
  for (char& ch : v) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
  return !(v == "false" || v == "f" || v == "no" || v == "n" || v == "0");
}

std::int32_t build_proto_vtable(ob_this* c, void* group, std::uint16_t w) {
  auto* g = static_cast<OB_GROUP_DATA*>(group);
  // Takes the word as one of the group's own, without following an indirect class. When it gives
  // no descriptor, the builder answers 0.
  return ob_build_proto_vtable(c, g, type_descriptor(g, w));
}

}  // namespace kvvm::ob

using namespace kvvm::ob;

extern "C" {

// ---- Declaring and finding fields --------------------------------------------------------

std::uint16_t ob_type_field_decl(ob_this* c, OB_GROUP_DATA* g, std::uint16_t w, const char16_t* name,
                                 std::uint16_t style, std::uint16_t flags, std::uint16_t type, void* arrayDef,
                                 std::int32_t* already, std::int32_t* status) {
  const kvvm::ob::LookupsChanging changing;
  OB_ENTER(c, kTraceDecl, u"ob_type_field_decl");
  // The index tells whether the field was declared. A name already taken, a type that does not
  // resolve or a clash with an ancestor gives OB_NO_INDEX with the status still 0; the status
  // becomes 1 only when the declaring call itself reports an error.
  set_status(status, 0);
  if (already) *already = 0;
  OB_TYPE_DESCRIPTOR* d = descriptor(c, &g, &w);
  if (!d || !name) return OB_NO_INDEX;
  const std::uint16_t existing = find_field(c, d, name);
  // The class's own table is checked before the ancestors'. The caller learns through already
  // whether the name belongs to an instance variable; for any other entry it stays 0.
  if (existing != OB_NO_INDEX) {
    if (already) *already = (field_entry(d, existing)->value.style & OB_STYLE_INSTVAR) ? 1 : 0;
    return OB_NO_INDEX;
  }
  const std::uint16_t ancestor = d->classDef->w[OB_CDEF_ANCESTOR];
  if (ancestor != OB_NO_CLASS) {
    // A class type must be resolvable at this point, as the comparison with an ancestor's field of
    // the same name needs the class itself and not just its word.
    if (type & 0xC000) {
      OB_GROUP_DATA* tg = g;
      std::uint16_t tw = type;
      if (!ob_class_indirect(c, &tg, &tw)) return OB_NO_INDEX;
    }
    std::int32_t mark = 0, found = 0;
    if (!ob_find_ancestor_field(c, g, ancestor, name, type, g, style, &mark, &found)) return OB_NO_INDEX;
    // The entry is still added, but marked as redeclared: it carries a new initial value for the
    // ancestor's field, and the look-ups pass it over when they want the field's number and type.
    if (found) flags |= OB_FIELD_REDECLARED;
  }
  std::int32_t st = 0;
  const std::uint16_t index = arrayDef ? ob_array_declare(c, &d->fields, name, style, flags, type, arrayDef, &st)
                                       : ob_var_declare(c, &d->fields, name, type, flags, style, &st);
  if (st) set_status(status, 1);
  return index;
}

std::int32_t ob_type_field_add(ob_this* c, OB_GROUP_DATA* g, std::uint16_t w, const char16_t* name, std::uint16_t type) {
  OB_ENTER(c, kTraceDecl, u"ob_type_field_add");
  std::int32_t status = 0, already = 0;
  // Declares a plain, pointer-held variable without flags (0x0D3E has storage kind 3). What comes
  // back is the status alone, so a name that is already declared also gives 0.
  ob_type_field_decl(c, g, w, name, 0x0D3E, 0, type, nullptr, &already, &status);
  return status;
}

void ob_type_field_delete(ob_this* c, OB_GROUP_DATA* g, std::uint16_t w, const char16_t* name) {
  const kvvm::ob::LookupsChanging changing;
  OB_TYPE_DESCRIPTOR* d = descriptor(c, &g, &w);
  const std::uint16_t i = find_field(c, d, name);
  if (i != OB_NO_INDEX) ob_looksym_delete(c, &d->fields, i);
}

std::int32_t ob_type_field_rename(ob_this* c, OB_GROUP_DATA* g, std::uint16_t w, const char16_t* oldName,
                                  const char16_t* newName) {
  const kvvm::ob::LookupsChanging changing;
  OB_TYPE_DESCRIPTOR* d = descriptor(c, &g, &w);
  if (!newName || find_field(c, d, oldName) == OB_NO_INDEX) return 0;
  // Gives 1 only when the rename went through; an unknown old name or a new one that the table
  // refuses gives 0.
  return ob_looksym_rename(c, &d->fields, oldName, newName) == OB_SYM_OK ? 1 : 0;
}

std::uint16_t ob_type_field_search(ob_this* c, OB_GROUP_DATA* g, std::uint16_t w, const char16_t* name,
                                   std::uint16_t* type, std::uint16_t* number) {
  OB_TYPE_DESCRIPTOR* d = descriptor(c, &g, &w);
  const std::uint16_t i = find_field(c, d, name);
  if (i == OB_NO_INDEX) return OB_NO_INDEX;
  const OB_LOOKUP_ENTRY* e = field_entry(d, i);
  // Only the class's own table is searched here, not its ancestors. A redeclared entry is reported
  // as not found, because the field's number belongs to the class that first declared it.
  if (e->flags & OB_FIELD_REDECLARED) return OB_NO_INDEX;
  if (type) *type = e->value.type;
  // The ancestors' stored fields come first, then the class's own, without those that have no
  // storage. With 5 ancestor fields, index 4 and one entry without storage before it, the number
  // is 5 + 4 - 1 = 8.
  if (number) *number = static_cast<std::uint16_t>(first_field(c, g, d) + i - no_storage_before(d, i));
  return i;
}

std::uint16_t ob_type_field_ref(ob_this* c, OB_GROUP_DATA** g, std::uint16_t* w, const char16_t* name,
                                OB_GROUP_DATA* callerGroup, std::uint16_t callerClass, std::uint16_t* type,
                                std::int32_t* isArray, std::uint16_t* flags, std::int32_t* status) {
  set_status(status, 0);
  if (!g || !w) return OB_NO_INDEX;
  OB_GROUP_DATA* rg = *g;
  std::uint16_t rw = *w;
  if (!ob_class_indirect(c, &rg, &rw)) {
    set_status(status, 2);
    return OB_NO_INDEX;
  }
  // How close the caller stands to the class, for the access check: 0 when no caller is named, 1
  // when the caller is the class itself or its primary class is, and 3 for everyone else, a caller
  // that cannot be resolved included.
  std::int32_t relation = 0;
  if (callerGroup) {
    relation = 3;
    OB_GROUP_DATA* cg = callerGroup;
    std::uint16_t cw = callerClass;
    if (ob_class_indirect(c, &cg, &cw)) {
      OB_GROUP_DATA* pg = cg;
      const std::uint16_t primary = ob_get_primary_class(c, &pg, cw);
      if ((cg == rg && cw == rw) || (pg == rg && primary == rw)) relation = 1;
    }
  }
  shlist* names = shlist_new(c->storage, nullptr);
  std::int32_t depth = 0;
  OB_VALUE* value = nullptr;
  std::uint16_t symbol = 0;
  // *g is passed by value first, as the group to name types in, because the call moves g and w up
  // the ancestors. When the field is found they name the class that declares it.
  const std::uint16_t number = ob_field_lookup(c, *g, g, w, name, relation, &depth, names, type, isArray, flags,
                                               &value, &symbol, status);
  if (names) shlist_delete(names);
  return number;
}

OB_FIELD_INFO* ob_get_type_field_info(ob_this* c, OB_GROUP_DATA* g, std::uint16_t w, std::uint32_t* count,
                                      std::int32_t* status, std::int32_t forImage) {
  if (count) *count = 0;
  set_status(status, 0);
  OB_GROUP_DATA* rg = g;
  std::uint16_t rw = w;
  if (!descriptor(c, &rg, &rw)) {
    set_status(status, 2);
    return nullptr;
  }
  std::vector<OB_FIELD_INFO> out;
  const std::int32_t st = collect_fields(c, rg, rw, forImage != 0, out);
  if (st) {
    set_status(status, st);
    return nullptr;
  }
  const auto n = static_cast<std::uint32_t>(out.size());
  // The list lives in the session's info pool until ob_free_type_field_info gives it back. A class
  // without fields still gets a block of one record, so null means failure and not an empty list.
  auto* info = static_cast<OB_FIELD_INFO*>(
      kvstg_alc(c->storage, (n ? n : 1) * static_cast<std::uint32_t>(sizeof(OB_FIELD_INFO)), c->infoPool));
  if (!info) {
    set_status(status, 2);
    return nullptr;
  }
  // The copy is shallow: a record's arrayDef still points into the pool of the class that declares
  // the field, so the list must not outlive that class's tables.
  if (n) std::memcpy(static_cast<void*>(info), out.data(), n * sizeof(OB_FIELD_INFO));
  if (count) *count = n;
  return info;
}

void ob_free_type_field_info(ob_this* c, OB_FIELD_INFO* info) {
  if (info) kvstg_fee(c->storage, info);
}

void ob_set_field_init_value(ob_this* c, OB_GROUP_DATA* g, std::uint16_t w, std::uint16_t symbol, void* value) {
  const kvvm::ob::LookupsChanging changing;
  OB_LOOKUP_ENTRY* e = field_entry(descriptor(c, &g, &w), symbol);
  if (!e) return;
  e->value.value = reinterpret_cast<std::uintptr_t>(value);
  // The style is replaced as a whole, so nothing of the former one is kept. 0x1100 gives storage
  // kind 4, which makes the stored value read as a constant.
  e->value.style = 0x1100 | OB_STYLE_INSTVAR;
}

OB_VALUE* ob_get_field_init_value(ob_this* c, OB_GROUP_DATA* g, std::uint16_t w, std::uint16_t symbol) {
  OB_LOOKUP_ENTRY* e = field_entry(descriptor(c, &g, &w), symbol);
  return e ? &e->value : nullptr;
}

void ob_type_field_clear_instvars(ob_this* c, OB_GROUP_DATA* g, std::uint16_t w) {
  const kvvm::ob::LookupsChanging changing;
  OB_TYPE_DESCRIPTOR* d = descriptor(c, &g, &w);
  // The bound is read once, before anything is deleted; slots freed on the way are passed over by
  // field_entry.
  const std::uint32_t high = d && d->fields.lookup ? d->fields.lookup->highWater : 0;
  for (std::uint32_t i = 0; i < high; ++i) {
    const OB_LOOKUP_ENTRY* e = field_entry(d, static_cast<std::uint16_t>(i));
    if (e && (e->value.style & OB_STYLE_INSTVAR)) ob_looksym_delete(c, &d->fields, static_cast<std::uint16_t>(i));
  }
}

void ob_convert_fields_to_const(ob_this* c, OB_GROUP_DATA* g, std::uint16_t w) {
  const kvvm::ob::LookupsChanging changing;
  OB_TYPE_DESCRIPTOR* d = descriptor(c, &g, &w);
  const std::uint32_t high = d && d->fields.lookup ? d->fields.lookup->highWater : 0;
  // The conversions work on the session's current group and routine. They are set to g and to no
  // routine for the loop and put back after it, also when the class was not found and the loop
  // does nothing.
  void* previous = c->currentGroup;
  void* routine = c->currentRoutine;
  c->currentGroup = g;
  c->currentRoutine = nullptr;
  for (std::uint32_t i = 0; i < high; ++i) {
    OB_LOOKUP_ENTRY* e = field_entry(d, static_cast<std::uint16_t>(i));
    // Only pointer-held values have data to move; plain values and values that are constants
    // already stay as they are.
    if (!e || storage_of(e->value.style) != 3 || !e->value.value) continue;
    if (e->value.style & OB_STYLE_ARRAY) {
      ob_array_to_constant(c, g, &e->value);
      continue;
    }
    std::int32_t ok = 1;
    ot_move_value_to_conpool(c, reinterpret_cast<OT_DATA_NODE*>(&e->value), &ok);
  }
  c->currentRoutine = routine;
  c->currentGroup = previous;
}

std::uint32_t ob_field_decl_indattr_funcs(ob_this* c, OB_GROUP_DATA* g, std::uint16_t w, std::uint16_t symbol,
                                          const void* block, std::uint16_t count) {
  const kvvm::ob::LookupsChanging changing;
  OB_TYPE_DESCRIPTOR* d = descriptor(c, &g, &w);
  OB_LOOKUP_ENTRY* e = field_entry(d, symbol);
  if (!e || !block) return OB_CONST_FAILED;
  const std::uint32_t offset = ob_add_const_data(c, d->fields.pool, block, OB_CONST_ROUTINE_BLOCK, count, 16u * count);
  // Adding to the pool calls out to other code, so the entry is looked up again before it is
  // written. Its value becomes the offset of the block, which indirect_names later reads to find
  // the routines' names.
  if (offset != OB_CONST_FAILED) e = field_entry(d, symbol);
  if (offset != OB_CONST_FAILED && e) e->value.value = offset;
  return offset;
}

const void* ob_field_get_indattr_funcs(ob_this* c, OB_GROUP_DATA* g, std::uint16_t w, std::uint16_t symbol,
                                       std::uint16_t* count) {
  OB_TYPE_DESCRIPTOR* d = descriptor(c, &g, &w);
  const OB_LOOKUP_ENTRY* e = field_entry(d, symbol);
  if (count) *count = 6;
  return e ? pool_bytes(d->fields.pool, static_cast<std::uint32_t>(e->value.value), 16) : nullptr;
}

OB_LOOKSYM* ob_get_field_symtab(ob_this* c, OB_GROUP_DATA* g, std::uint16_t w) {
  OB_TYPE_DESCRIPTOR* d = descriptor(c, &g, &w);
  return d ? &d->fields : nullptr;
}

std::int32_t ob_field_requires_update_notification(ob_this* c, OB_GROUP_DATA* g, std::uint16_t w,
                                                   std::uint32_t field) {
  OB_GROUP_DATA* sys = system_group(c);
  if (!sys || !g) return 0;
  // The system classes whose fields stand for something on the screen,
  // looked up once for the system group; a class the catalogue lacks is none.
  static std::mutex lock;
  static const OB_GROUP_DATA* lookedUpIn = nullptr;
  static std::vector<std::uint16_t> words;
  std::vector<std::uint16_t> notified;
  {
    // The words are cached for one system group and looked up again when another is in use. They
    // are copied out under the lock, so that the lock is not held during the walks through the
    // ancestors below.
    std::lock_guard hold(lock);
    if (lookedUpIn != sys) {
      words.clear();
      for (const char16_t* name : {u"application", u"graphicobject", u"graxis", u"grdispattr"}) {
        const std::uint16_t word = ob_type_reference(c, sys, name);
        if (word != OB_NO_CLASS) words.push_back(word);
      }
      lookedUpIn = sys;
    }
    notified = words;
  }
  const std::uint16_t root = ob_get_ancestor_system_class(c, &g, w);
  OB_GROUP_DATA* rootGroup = sys;
  std::uint16_t rootWord = root;
  OB_TYPE_DESCRIPTOR* d = root == OB_NO_CLASS ? nullptr : descriptor(c, &rootGroup, &rootWord);
  // The fields of the system ancestor have the lowest numbers, as ancestors' fields come first. A
  // number at or past its record count is a field added by a user class, and such a field needs no
  // notification.
  if (!d || field >= d->classDef->w[OB_CDEF_N8]) return 0;
  for (std::uint16_t word : notified) {
    if (ob_is_an_ancestor(c, rootGroup, rootWord, sys, word, nullptr) == 1) return 1;
  }
  return 0;
}

}  // extern "C"

// ---- Instance image -------------------------------------------------------------------------

namespace kvvm::ob {
namespace {

// The image lists this thread read, each with the session and class it was
// read for and the look-up stamp under which it still holds: the rebuild of
// a class that did not change reads its records through the list instead of
// walking the class and its ancestors again. A list is used by one build at
// a time (a build may call out to code that builds another class's image);
// lists of classes with array fields are not kept, as their records need the
// whole field record.
struct ImageList {
  const ob_this* c = nullptr;
  const OB_GROUP_DATA* g = nullptr;
  std::uint16_t w = OB_NO_CLASS;
  std::int32_t mode = 0;
  std::uint64_t stamp = 0;
  bool busy = false;
  bool plain = false;  // no record needs more than its value copied
  std::vector<ImageSource> sources;
  // All of it must match, the mode included, and the list must not be in use by an outer build.
  // The stamp is the one read before the build announced its own change.
  bool holds(const ob_this* c2, const OB_GROUP_DATA* g2, std::uint16_t w2, std::uint64_t now) const {
    return !busy && stamp == now && c == c2 && g == g2 && w == w2 && mode == c2->mode;
  }
};

ImageList& image_list(const OB_GROUP_DATA* g, std::uint16_t w) {
  constexpr std::size_t kLists = 8;
  thread_local ImageList lists[kLists];
  // Eight lists are shared by all classes, and the slot follows from group and class word:
  // neighbouring words of a group fall into neighbouring slots, while two words 8 apart share one
  // and push each other out. Each thread has its own lists, so no lock is needed.
  return lists[((reinterpret_cast<std::uintptr_t>(g) >> 4) * 31 + w) % kLists];
}

// A record of the image as its sources give it now.
OB_VALUE image_value(const ImageSource& s) {
  // Reads the entries as they are now and applies a redeclaration in the way collect does. The
  // type is the one kept in the source, since the entry's own word may belong to another group.
  OB_VALUE r = s.entry->value;
  if (s.value != s.entry) {
    r.style = static_cast<std::uint16_t>((r.style & ~OB_STYLE_STORAGE) | (s.value->value.style & OB_STYLE_STORAGE));
    r.value = s.value->value.value;
  }
  r.type = s.type;
  return r;
}

// The build; *kept is the list that holds the class's records as they were
// under the stamp the build began with (null: none).
std::int32_t build_image(ob_this* c, OB_GROUP_DATA* g, std::uint16_t w, std::uint64_t stamp, ImageList** kept) {
  const kvvm::ob::LookupsChanging changing;
  // Replaces the class's image with one built anew from its field tables. Gives 2 when the class
  // or one of its ancestors cannot be resolved, and 1 when there is no memory or an array cannot
  // be made a constant; in the latter case the new image is already in place.
  OB_TYPE_DESCRIPTOR* d = g ? descriptor(c, &g, &w) : nullptr;
  if (!d) return 2;
  // Every way out from here on has to pop the group again.
  ob_push_curr_group(c, g);
  // The fields are read into this thread's list, kept from one build to the
  // next (a build may call out to code that builds another class's image).
  struct Lists {
    std::vector<OB_FIELD_INFO> fields;
    std::vector<ImageSource> origins;
  };
  // Each nesting level has its own vectors, so a build started from within this one does not
  // overwrite the fields being read here. A deque is needed because growing it at the end leaves
  // references to the earlier levels valid, which a vector would not.
  thread_local std::deque<Lists> lists;
  thread_local std::size_t depth = 0;
  if (lists.size() <= depth) lists.resize(depth + 1);
  // Steps back one level on every return. The depth is raised when the object is made, so this
  // build's own lists are at depth - 1.
  struct Level {
    std::size_t& depth;
    ~Level() { --depth; }
  } level{++depth};
  std::vector<OB_FIELD_INFO>& fields = lists[depth - 1].fields;
  ImageList& list = image_list(g, w);
  const bool prepared = list.holds(c, g, w, stamp);
  if (!prepared) {
    std::vector<ImageSource>& read = lists[depth - 1].origins;
    const std::int32_t status = collect_fields(c, g, w, true, fields, &read);
    if (status) {
      ob_pop_curr_group(c, 1);
      return status;
    }
    // The type may have been promoted into this group and the declaring group changed by a
    // redeclaration. Only the field records know this, so it is carried over to the sources, which
    // may outlive them.
    for (std::size_t i = 0; i < read.size(); ++i) {
      read[i].type = fields[i].value.type;
      read[i].declaringGroupId = fields[i].declaringGroupId;
    }
  } else {
    fields.clear();
  }
  const std::vector<ImageSource>& origins = prepared ? list.sources : lists[depth - 1].origins;
  // While a kept list is being read it is marked, so that a nested build which falls into the same
  // slot neither uses nor refills it. The mark is taken off on every return.
  struct Busy {
    ImageList* list;
    ~Busy() {
      if (list) list->busy = false;
    }
  } busy{prepared ? &list : nullptr};
  if (prepared) list.busy = true;
  auto name_of = [&](std::uint32_t i) -> const char16_t* {
    const char16_t* name = i < fields.size() && fields[i].name ? fields[i].name
                                                                  : lookup_name(origins[i].table, origins[i].index);
    return name ? name : u"";
  };
  const auto n = static_cast<std::uint32_t>(origins.size());
  OB_TRACE(c, kTraceImage, u"In ob_build_instance_image, Group: %s (%d), Class: %s (0x%x)\n",
           group_name(g) ? group_name(g) : u"", static_cast<std::uint32_t>(g->groupId),
           class_name(g, w) ? class_name(g, w) : u"", static_cast<std::uint32_t>(w));
  auto* image = n ? static_cast<OB_VALUE*>(kvstg_alc(c->storage, n * static_cast<std::uint32_t>(sizeof(OB_VALUE)), g->subPool))
                  : nullptr;
  if (n && !image) {
    ob_pop_curr_group(c, 1);
    return 1;
  }
  // The old image and its count are put aside first, because the count in the class definition is
  // about to be overwritten and the old values can be released only with the old one.
  OB_VALUE* old = d->image;
  const std::uint32_t oldCount = d->classDef->w[OB_CDEF_N8];
  const bool oldOwned = d->perClass[kImageBuilt] != 0;
  d->image = image;
  d->classDef->w[OB_CDEF_N8] = static_cast<std::uint16_t>(n);
  d->perClass[kImageBuilt] = 1;
  if (OB_RUNTIME_CLASS* rc = d->runtimeClass) {
    // The runtime class holds a second reference to the image and its count. What was remembered
    // about its fields for marking is dropped before they are changed.
    kvvm::ob::forget_fields_to_mark(c, rc);
    rc->image = image;
    rc->imageCount = n;
    rc->rebuildTime = static_cast<std::uint32_t>(std::time(nullptr));
  }
  const std::uint16_t ancestor = d->classDef->w[OB_CDEF_ANCESTOR];
  OB_GROUP_DATA* system = system_group(c);
  // Where the user fields begin. A system class, or one without an ancestor, counts all its fields
  // as coming before them; any other class takes the number over from its ancestor. With 30 fields
  // in the system class and 4 added below it, the image has 34 records and user fields start at
  // 30, and so they do for further descendants.
  if (ancestor == OB_NO_CLASS || g == system) {
    d->classDef->w[OB_CDEF_FIRST_USER_FIELD] = static_cast<std::uint16_t>(n);
  } else {
    OB_GROUP_DATA* ag = g;
    std::uint16_t aw = ancestor;
    OB_TYPE_DESCRIPTOR* ad = descriptor(c, &ag, &aw);
    if (ad) d->classDef->w[OB_CDEF_FIRST_USER_FIELD] = ad->classDef->w[OB_CDEF_FIRST_USER_FIELD];
    OB_TRACE(c, kTraceImage, u"    #fields: %d, parentgroupId: 0x%x, parentClass: 0x%x \n", n,
             static_cast<std::uint32_t>((ancestor >> 14) == 1 || !ad ? 0xFFFF : ag->groupId),
             static_cast<std::uint32_t>(ancestor));
  }
  const bool minimal = c->mode == OB_MODE_MINIMAL;
  std::int32_t result = 0;
  // The fields' lines are written when the build begins traced.
  const bool traceFields = TraceScope::possible(c);
  // First the records are copied as they stand, with pointers still shared with the field tables.
  // The loop after this gives the image its own values.
  if (prepared) {
    for (std::uint32_t i = 0; i < n; ++i) image[i] = image_value(origins[i]);
  } else {
    for (std::uint32_t i = 0; i < n; ++i) image[i] = fields[i].value;
  }
  // A kept list without pointer-held values or cursors needs nothing beyond the plain copy, so the
  // loop is entered for it only to write the trace.
  for (std::uint32_t i = 0; i < n && !(prepared && list.plain && !traceFields); ++i) {
    OB_VALUE& r = image[i];
    const std::uint16_t declaringGroupId = origins[i].declaringGroupId;
    auto* node = reinterpret_cast<OT_DATA_NODE*>(&r);
    if (r.style & OB_STYLE_ARRAY) {
      if (storage_of(r.style) == 4) {
        ob_array_from_constant(c, &r, declaringGroupId);
      } else if (!r.value && i < fields.size()) {
        template_array(c, c->lvaluePool, g, fields[i], &r);
      } else if (is_narray(reinterpret_cast<void*>(r.value))) {
        // The image gets its own copy. It is marked as built here, so its arrays are released with
        // it, and a shared one would be taken away from the field's entry.
        r.value = reinterpret_cast<std::uintptr_t>(narray_copy(c, reinterpret_cast<OB_NARRAY*>(r.value)));
      }
    } else if ((r.type == OT_CURSOR || r.type == OT_DBPROC) && declaringGroupId != g->groupId) {
      // A cursor of another group is set up for that group (its constant
      // lies in that group's pool); a library of machine code gets a fresh one.
      if (!minimal) {
        ot_setup_cursor_value(c, node, declaringGroupId);
      } else {
        ot_new_cursor_value(c, node, declaringGroupId);
      }
    } else if (storage_of(r.style) == 3 && r.value) {
      // Pointer-held data is duplicated for the same reason as arrays: the next build releases it
      // together with the image. In minimal mode it goes into the constant pool instead.
      if (!minimal) {
        r.value = reinterpret_cast<std::uintptr_t>(ot_dup_value_data(c, node));
      } else {
        std::int32_t ok = 1;
        ot_copy_value_to_conpool(c, node, &ok);
      }
    }
    if (traceFields) {
      OB_TRACE(c, kTraceImageField, u"0x%x: %s, class: %s (0x%x)\n", i, name_of(i),
               class_name(g, r.type) && (r.type & 0xC000) ? class_name(g, r.type) : u"",
               static_cast<std::uint32_t>(r.type));
    }
  }
  if (minimal) {
    // Done after the loop above, since that loop is where the arrays come into being. The first
    // array that cannot be converted ends it and sets the result to 1.
    for (std::uint32_t i = 0; i < n && !result; ++i) {
      if ((image[i].style & OB_STYLE_ARRAY) && ob_array_to_constant(c, g, &image[i]) != 1) result = 1;
    }
  }
  if (old) {
    // Only values this runtime made are released; those of an image that came with a library stay
    // untouched, and just its block is given back.
    if (oldOwned) release_values(c, old, oldCount);
    kvstg_fee(c->storage, old);
  }
  // The records just read are kept for the next build of the class.
  bool arrays = false, plain = true;
  for (std::uint32_t i = 0; !prepared && i < n; ++i) {
    // The sources are asked and not the finished image, as the loop above has already replaced
    // values and storage kinds there. What counts is whether the next build will again have
    // something to copy.
    const OB_VALUE v = image_value(origins[i]);
    arrays = arrays || (v.style & OB_STYLE_ARRAY);
    plain = plain && storage_of(v.style) != 3 && v.type != OT_CURSOR && v.type != OT_DBPROC;
  }
  if (!prepared && !arrays && !list.busy) {
    list.c = c;
    list.g = g;
    list.w = w;
    list.mode = c->mode;
    // Left at 0 until the whole build is over; ob_build_instance_image then writes the stamp under
    // which the list may be used.
    list.stamp = 0;
    list.plain = plain;
    list.sources = origins;
    *kept = &list;
  } else if (prepared) {
    *kept = &list;
  }
  ob_pop_curr_group(c, 1);
  return result;
}

}  // namespace
}  // namespace kvvm::ob

extern "C" {

std::int32_t ob_build_instance_image(ob_this* c, OB_GROUP_DATA* g, std::uint16_t w) {
  // Must be read before build_image starts, because the build moves the stamp itself. If it was 41
  // and is 42 afterwards, only the build moved it and the list holds for 42; at 43 or more
  // something else changed on the way, and the list gets 0.
  const std::uint64_t before = kvvm::ob::lookup_stamp();
  kvvm::ob::ImageList* kept = nullptr;
  const std::int32_t result = kvvm::ob::build_image(c, g, w, before, &kept);
  // The list holds under the stamp this build left only when nothing else
  // moved it meanwhile.
  if (kept) kept->stamp = kvvm::ob::lookup_stamp() == before + 1 ? before + 1 : 0;
  return result;
}

// ---- Prototype vtable -----------------------------------------------------------------------

std::int32_t ob_build_proto_vtable(ob_this* c, OB_GROUP_DATA* g, OB_TYPE_DESCRIPTOR* d) {
  // Numbers the class's routines and writes its vtable, its event table and its counts. The
  // ancestor's table forms the front, an overriding prototype takes over the ancestor's number,
  // and new ones follow. Gives 1 on success and 0 on failure.
  const kvvm::ob::LookupsChanging changing;
  if (!c || !g || !d || !d->classDef) return 0;
  OB_CLASS_DEF& def = *d->classDef;
  const bool warn = nodeclaration_warning();
  const std::uint32_t protoCount = def.w[OB_CDEF_PROTOS];
  // Prototypes are counted but their records are not there: the counts are set to 0, so that
  // nobody reads tables by them.
  if (protoCount && !d->protoElements) {
    def.w[OB_CDEF_VTABLE] = def.w[OB_CDEF_FUNCTIONS] = def.w[OB_CDEF_EVENTS] = def.w[OB_CDEF_N4] = 0;
    return 0;
  }
  const std::uint16_t classWord = d->slot->classWord;
  // The chain of classes, the class first.
  std::vector<ChainClass> chain{{g, d}};
  std::uint16_t inherited = 0, inheritedEvents = 0, functions = 0, events = 0;
  OB_TYPE_DESCRIPTOR* ad = nullptr;
  OB_GROUP_DATA* ag = g;
  if (def.w[OB_CDEF_ANCESTOR] != OB_NO_CLASS) {
    std::uint16_t aw = def.w[OB_CDEF_ANCESTOR];
    ad = descriptor(c, &ag, &aw);
    if (!ad || ad == d) return 0;  // the ancestors must be known to number the routines
    // The ancestor has routines but no table yet, so it is built first, and through it those above
    // it. Without its entries the inherited numbers would be unknown.
    if (ad->classDef->w[OB_CDEF_VTABLE] && !ad->protoVtable && !ob_build_proto_vtable(c, ag, ad)) return 0;
    inherited = ad->protoVtable ? ad->classDef->w[OB_CDEF_VTABLE] : 0;
    inheritedEvents = ad->events ? ad->classDef->w[OB_CDEF_N4] : 0;
    functions = ad->classDef->w[OB_CDEF_FUNCTIONS];
    events = ad->classDef->w[OB_CDEF_EVENTS];
    OB_GROUP_DATA* cg = ag;
    OB_TYPE_DESCRIPTOR* cd = ad;
    for (int i = 0; cd && i < kMaxDepth; ++i) {
      chain.push_back({cg, cd});
      std::uint16_t next = cd->classDef->w[OB_CDEF_ANCESTOR];
      if (next == OB_NO_CLASS) break;
      cd = descriptor(c, &cg, &next);
    }
  }
  // With the root first, the search below stops at the oldest class that has the prototype, so an
  // override several levels down still gets the number from the top. The class itself comes last,
  // which is where a number from an earlier build is found.
  std::reverse(chain.begin(), chain.end());  // root first

  // The most entries the table can need, reached when no prototype overrides anything. Numbers at
  // or beyond it make the build fail.
  const std::uint32_t capacity = inherited + protoCount;
  std::vector<OB_VTABLE_ENTRY> vtable(capacity, OB_VTABLE_ENTRY{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF});
  for (std::uint32_t i = 0; i < inherited; ++i) vtable[i] = ad->protoVtable[i];
  std::vector<OB_EVENT_REC> table;
  for (std::uint32_t i = 0; i < inheritedEvents; ++i) table.push_back(ad->events[i]);

  // First the prototypes that keep a number (an ancestor's, or their own
  // from an earlier build), then new numbers for the rest.
  std::vector<std::int32_t> numbers(protoCount, -1);
  std::vector<const OB_PROTOTYPE*> overridden(protoCount, nullptr);
  std::uint32_t next = inherited;
  for (std::uint32_t i = 0; i < protoCount; ++i) {
    const OB_PROTOTYPE& p = *d->protoElements[i].proto;
    const char16_t* name = proto_name(g, p);
    if (!name) return 0;
    for (const ChainClass& k : chain) {
      const std::uint32_t count = k.d->protoElements ? k.d->classDef->w[OB_CDEF_PROTOS] : 0;
      const OB_PROTOTYPE* found = nullptr;
      for (std::uint32_t j = 0; j < count && !found; ++j) {
        const OB_PROTOTYPE& q = *k.d->protoElements[j].proto;
        if ((q.bits & kEventBit) != (p.bits & kEventBit)) continue;
        const char16_t* qn = proto_name(k.group, q);
        if (qn && kvp::text::lstrcmpi(qn, name) == 0 && same_arguments(c, g, p, k.group, q)) found = &q;
      }
      if (!found) continue;
      // A match that has no number yet also ends the search, and the prototype is then numbered in
      // the second pass.
      if (found->vtableId != 0xFFFF) {
        if (found->vtableId >= capacity) return 0;
        numbers[i] = found->vtableId;
        if (k.d != d) overridden[i] = found;
        // Keeps next beyond all numbers already taken, so that a new routine cannot land on one of
        // them.
        next = std::max<std::uint32_t>(next, found->vtableId + 1u);
      }
      break;
    }
  }
  for (std::uint32_t i = 0; i < protoCount; ++i) {
    if (numbers[i] >= 0) continue;
    if (next >= capacity) return 0;
    numbers[i] = static_cast<std::int32_t>(next++);
  }
  // Up to here a failure leaves the class as it was, since everything is held in local vectors.
  // From here on the prototypes themselves are written to.
  for (std::uint32_t i = 0; i < protoCount; ++i) {
    OB_PROTOTYPE& p = *d->protoElements[i].proto;
    const auto number = static_cast<std::uint16_t>(numbers[i]);
    vtable[number] = OB_VTABLE_ENTRY{p.routineId, static_cast<std::uint16_t>(i), g->groupId, classWord};
    p.vtableId = number;
    if (!(p.bits & kEventBit)) continue;
    // An overriding event must answer to the ancestor's event id, so that id replaces its own
    // where the ancestor has one.
    if (overridden[i] && overridden[i]->eventId) p.eventId = overridden[i]->eventId;
    // An event without an id cannot be found by one, and one without a routine has nothing to run,
    // so neither gets an entry.
    if (!p.eventId || p.routineId == 0xFFFF) continue;
    auto at = std::lower_bound(table.begin(), table.end(), p.eventId,
                               [](const OB_EVENT_REC& e, std::uint16_t id) { return e.eventId < id; });
    // The table stays sorted by event id, which the binary search relies on. An id that is already
    // there keeps its record, as an overriding event has the same routine number anyway.
    if (at == table.end() || at->eventId != p.eventId) table.insert(at, OB_EVENT_REC{p.eventId, number});
  }
  // The routine numbers beyond the inherited ones are the class's new routines.
  std::vector<bool> counted(capacity, false);
  for (std::uint32_t i = 0; i < protoCount; ++i) {
    const auto number = static_cast<std::uint32_t>(numbers[i]);
    // Numbers below the inherited count are overrides and were counted by the ancestor. The second
    // test keeps two prototypes with one number from being counted twice.
    if (number < inherited || counted[number]) continue;
    counted[number] = true;
    const OB_PROTOTYPE& p = *d->protoElements[i].proto;
    const bool event = (p.bits & kEventBit) != 0;
    if (warn && c->compilerContext && !(p.flags & 0x0002)) {
      const char16_t* name = proto_name(g, p);
      // A leading plus sign is left out of the name in the message.
      if (name && name[0] == u'+') ++name;
      ob_cm_compiler_error(c, 814, name ? name : u"");
    }
    if (event) {
      ++events;
    } else {
      ++functions;
    }
  }

  // Commit: the vtable and the event table, each with one spare entry.
  auto* vt = static_cast<OB_VTABLE_ENTRY*>(kvstg_alc(c->storage, (next + 1) * static_cast<std::uint32_t>(sizeof(OB_VTABLE_ENTRY)), g->subPool));
  auto* ev = static_cast<OB_EVENT_REC*>(kvstg_alc(
      c->storage, static_cast<std::uint32_t>((table.size() + 1) * sizeof(OB_EVENT_REC)), g->subPool));
  // Both blocks must be there before the old tables are touched; if one is missing the other is
  // given back and the class keeps the tables it had.
  if (!vt || !ev) {
    if (vt) kvstg_fee(c->storage, vt);
    if (ev) kvstg_fee(c->storage, ev);
    return 0;
  }
  // The spare entry behind the last routine reads 0xFFFF throughout, and the one behind the last
  // event reads 0.
  std::memset(static_cast<void*>(vt), 0xFF, (next + 1) * sizeof(OB_VTABLE_ENTRY));
  if (next) std::memcpy(static_cast<void*>(vt), vtable.data(), next * sizeof(OB_VTABLE_ENTRY));
  std::memset(static_cast<void*>(ev), 0, (table.size() + 1) * sizeof(OB_EVENT_REC));
  if (!table.empty()) std::memcpy(static_cast<void*>(ev), table.data(), table.size() * sizeof(OB_EVENT_REC));
  if (d->protoVtable) kvstg_fee(c->storage, d->protoVtable);
  if (d->events) kvstg_fee(c->storage, d->events);
  d->protoVtable = vt;
  d->events = ev;
  def.w[OB_CDEF_VTABLE] = static_cast<std::uint16_t>(next);
  def.w[OB_CDEF_N4] = static_cast<std::uint16_t>(table.size());
  def.w[OB_CDEF_FUNCTIONS] = functions;
  def.w[OB_CDEF_EVENTS] = events;
  // Has to come last, as it reads the vtable and the count that were just stored.
  return ob_extract_own_vtable(c, g, d);
}

// Picks out the vtable entries that the class itself fills, overrides and new routines alike, as
// pairs of routine number and prototype index. ob_init_class_vtable can make the whole table again
// from these and the ancestor's table.
std::int32_t ob_extract_own_vtable(ob_this* c, OB_GROUP_DATA* g, OB_TYPE_DESCRIPTOR* d) {
  const kvvm::ob::LookupsChanging changing;
  if (!d || !d->classDef) return 0;
  const std::uint16_t w = d->slot->classWord;
  std::vector<OB_OWN_VTABLE_REC> own;
  for (std::uint32_t i = 0; d->protoVtable && i < d->classDef->w[OB_CDEF_VTABLE]; ++i) {
    const OB_VTABLE_ENTRY& e = d->protoVtable[i];
    // An inherited entry carries the group and class word of the class it came from, so comparing
    // both leaves only the entries written for this class.
    if (e.groupId == g->groupId && e.classWord == w) own.push_back({static_cast<std::uint16_t>(i), e.protoIndex, w});
  }
  OB_OWN_VTABLE_REC* block = nullptr;
  if (!own.empty()) {
    block = static_cast<OB_OWN_VTABLE_REC*>(
        kvstg_alc(c->storage, static_cast<std::uint32_t>(own.size() * sizeof(OB_OWN_VTABLE_REC)), g->subPool));
    // The old records are still in place when memory runs out; with no entries at all the block is
    // null and the count 0.
    if (!block) return 0;
    std::memcpy(static_cast<void*>(block), own.data(), own.size() * sizeof(OB_OWN_VTABLE_REC));
  }
  if (d->ownVtable) kvstg_fee(c->storage, d->ownVtable);
  d->ownVtable = block;
  d->classDef->w[OB_CDEF_N6] = static_cast<std::uint16_t>(own.size());
  return 1;
}

// Makes the vtable from stored numbers without giving new ones: the ancestor's entries are laid
// down first and the class's own records written over them. With 12 entries, an ancestor of 10 and
// own records for 4, 10 and 11, entry 4 is replaced and the last two are filled in.
std::int32_t ob_init_class_vtable(ob_this* c, OB_GROUP_DATA* g, OB_TYPE_DESCRIPTOR* d) {
  const kvvm::ob::LookupsChanging changing;
  if (!d || !d->classDef) return 0;
  OB_CLASS_DEF& def = *d->classDef;
  const std::uint32_t count = def.w[OB_CDEF_VTABLE];
  std::uint32_t inherited = 0;
  const OB_VTABLE_ENTRY* from = nullptr;
  if (def.w[OB_CDEF_ANCESTOR] != OB_NO_CLASS) {
    OB_GROUP_DATA* ag = g;
    std::uint16_t aw = def.w[OB_CDEF_ANCESTOR];
    OB_TYPE_DESCRIPTOR* ad = descriptor(c, &ag, &aw);
    if (!ad || ad == d) return 0;
    if (!ad->protoVtable && ad->classDef->w[OB_CDEF_VTABLE] && !ob_init_class_vtable(c, ag, ad)) return 0;
    from = ad->protoVtable;
    // Limited to this class's own count, because the ancestor's table may be longer than the block
    // made here.
    inherited = from ? std::min<std::uint32_t>(ad->classDef->w[OB_CDEF_VTABLE], count) : 0;
  }
  auto* vt = static_cast<OB_VTABLE_ENTRY*>(
      kvstg_alc(c->storage, (count + 1) * static_cast<std::uint32_t>(sizeof(OB_VTABLE_ENTRY)), g->subPool));
  if (!vt) return 0;
  // An entry that neither the ancestor nor an own record fills stays at 0xFFFF.
  std::memset(static_cast<void*>(vt), 0xFF, (count + 1) * sizeof(OB_VTABLE_ENTRY));
  if (inherited) std::memcpy(static_cast<void*>(vt), from, inherited * sizeof(OB_VTABLE_ENTRY));
  const std::uint32_t protos = d->protoElements ? def.w[OB_CDEF_PROTOS] : 0;
  for (std::uint32_t i = 0; d->ownVtable && i < def.w[OB_CDEF_N6]; ++i) {
    const OB_OWN_VTABLE_REC& r = d->ownVtable[i];
    // Records that point outside the vtable or the prototypes are passed over, and the rest are
    // still used.
    if (r.routine >= count || r.proto >= protos) continue;
    OB_PROTOTYPE& p = *d->protoElements[r.proto].proto;
    vt[r.routine] = OB_VTABLE_ENTRY{p.routineId, r.proto, g->groupId, r.classWord};
    // The prototype learns its number again, which a later ob_build_proto_vtable needs in order to
    // keep it.
    p.vtableId = r.routine;
  }
  if (d->protoVtable) kvstg_fee(c->storage, d->protoVtable);
  d->protoVtable = vt;
  return 1;
}

std::int32_t ob_init_group_classes(ob_this* c, OB_GROUP_DATA* g) {
  OB_TYPEDEF* s = section_of(g);
  std::int32_t result = 1;
  for (std::uint32_t i = 0; s && s->table && i < s->table->used; ++i) {
    OB_TYPE_DESCRIPTOR& d = s->table->descriptors[i];
    // Slots that are free or merely refer to a class elsewhere have no tables to set up.
    if (!d.slot || (d.slot->word & 0x000F) != OB_SLOT_DEFINED || !d.classDef) continue;
    // The order of the classes in the table does not matter: an ancestor that comes later is set
    // up on the way, and is passed over when its turn comes. A failure is remembered in the
    // result, and the remaining classes are still handled.
    if (!d.protoVtable && !ob_init_class_vtable(c, g, &d)) result = 0;
    if (!d.perClass[kImageBuilt]) restore_image_arrays(c, g, d);
  }
  return result;
}

std::uint16_t ob_vtable_proto_of_routine(ob_this* c, OB_GROUP_DATA* g, std::uint16_t w, std::uint16_t routineId) {
  OB_TYPE_DESCRIPTOR* d = descriptor(c, &g, &w);
  for (std::uint32_t i = 0; d && d->protoVtable && i < d->classDef->w[OB_CDEF_VTABLE]; ++i) {
    const OB_VTABLE_ENTRY& e = d->protoVtable[i];
    // Finds only routines this class fills itself; a routine it merely inherits stands under the
    // ancestor's class word and gives 0xFFFF.
    if (e.routineId == routineId && e.groupId == g->groupId && e.classWord == w) return e.protoIndex;
  }
  return 0xFFFF;
}

// ---- Through the ancestors -------------------------------------------------------------------

std::int32_t ob_reset_class_fields(ob_this* c, OB_GROUP_DATA* g, std::uint16_t w) {
  const kvvm::ob::LookupsChanging changing;
  OB_TYPE_DESCRIPTOR* d = ob_get_class_entry(c, &g, w);
  if (!d) return 0;
  // With the table emptied the cached number of ancestor fields is dropped too, and is worked out
  // again when next needed.
  d->minusOne = -1;
  return ob_looksym_reset(c, &d->fields);
}

std::int32_t ob_count_ancestor_fields(ob_this* c, OB_GROUP_DATA* g, OB_TYPE_DESCRIPTOR* d) {
  // Counts afresh for this class even if it has a number already, while counts cached in its
  // ancestors are used as they are.
  return count_fields(c, g, d, 0);
}

std::int32_t ob_find_ancestor_field(ob_this* c, OB_GROUP_DATA* g, std::uint16_t w, const char16_t* name,
                                    std::uint16_t type, OB_GROUP_DATA* typeGroup, std::uint16_t style,
                                    std::int32_t* mark, std::int32_t* found) {
  // The result says whether a field may be declared in a class below w: 1 when no ancestor has the
  // name or the ancestor's field agrees with it, 0 when they clash. found tells the two good cases
  // apart, and is also 1 in a clash.
  if (found) *found = 0;
  for (int i = 0; i < kMaxDepth; ++i) {
    OB_TYPE_DESCRIPTOR* d = ob_get_class_entry(c, &g, w);
    // An ancestor that cannot be reached is accepted in minimal mode and refused in every other.
    if (!d) return c->mode == OB_MODE_MINIMAL ? 1 : 0;
    const std::uint16_t index = find_field(c, d, name);
    if (index != OB_NO_INDEX) {
      const OB_LOOKUP_ENTRY* e = field_entry(d, index);
      if (found) *found = 1;
      if (mark) *mark = (style & OB_STYLE_INSTVAR) ? 1 : 0;
      // An instance variable may take over only another instance variable, and an array only an
      // array. After that the types must be the same, each read in its own group.
      if ((style & OB_STYLE_INSTVAR) && !(e->value.style & OB_STYLE_INSTVAR)) return 0;
      if ((style ^ e->value.style) & OB_STYLE_ARRAY) return 0;
      return ob_is_same_type(c, g, e->value.type, typeGroup, type) ? 1 : 0;
    }
    if (!d->classDef || d->classDef->w[OB_CDEF_ANCESTOR] == OB_NO_CLASS) return 1;
    w = d->classDef->w[OB_CDEF_ANCESTOR];
  }
  return 0;
}

std::uint16_t ob_field_lookup(ob_this* c, OB_GROUP_DATA* queried, OB_GROUP_DATA** g, std::uint16_t* w,
                              const char16_t* name, std::int32_t relation, std::int32_t* depth, shlist* qualifiers,
                              std::uint16_t* type, std::int32_t* isArray, std::uint16_t* flags, OB_VALUE** value,
                              std::uint16_t* symbol, std::int32_t* status) {
  // Searches the class and then its ancestors for the field that has the number. A field that is
  // nowhere found gives OB_NO_INDEX with status 0; status 2 means a class that cannot be resolved,
  // or too many levels, and 3 a field the caller may not reach. Other values come from promoting
  // the type.
  set_status(status, 0);
  std::int32_t localDepth = 0;
  if (!depth) depth = &localDepth;
  if (!g || !w || !ob_class_indirect(c, g, w) || !*g) {
    set_status(status, 2);
    return OB_NO_INDEX;
  }
  OB_TYPE_DESCRIPTOR* d = type_descriptor(*g, *w);
  if (!d || !d->classDef || *depth > kMaxDepth) {
    set_status(status, 2);
    return OB_NO_INDEX;
  }
  const std::uint16_t index = find_field(c, d, name);
  const OB_LOOKUP_ENTRY* e = index == OB_NO_INDEX ? nullptr : field_entry(d, index);
  // A redeclared entry has neither the field's number nor its final type, so the search goes on up
  // to the class that first declared it.
  if (e && !(e->flags & OB_FIELD_REDECLARED)) {
    if (!ob_is_class_member_accessable(c, e->value.style >> 14, relation, *depth, 0)) {
      set_status(status, 3);
      return OB_NO_INDEX;
    }
    const auto number = static_cast<std::uint16_t>(first_field(c, *g, d) + index - no_storage_before(d, index));
    std::uint16_t t = e->value.type;
    if (isArray) *isArray = (e->value.style & OB_STYLE_ARRAY) ? 1 : 0;
    if (flags) *flags = e->flags;
    if (value) *value = const_cast<OB_VALUE*>(&e->value);
    if (symbol) *symbol = index;
    // The type word belongs to the declaring class's group. The caller reads it in the queried
    // group, so a user class is given a word there first.
    if (is_user_class(t) && *g != queried && queried) {
      std::int32_t st = 0;
      t = ob_promote_class(c, *g, t, queried, qualifiers, &st);
      if (st) {
        set_status(status, st);
        if (type) *type = t;
        return OB_NO_INDEX;
      }
    }
    if (type) *type = t;
    return number;
  }
  const std::uint16_t ancestor = d->classDef->w[OB_CDEF_ANCESTOR];
  OB_GROUP_DATA* from = *g;
  *w = ancestor;
  // At the root w is left as OB_NO_CLASS, and the status stays 0.
  if (ancestor == OB_NO_CLASS) return OB_NO_INDEX;
  OB_GROUP_DATA* ag = *g;
  std::uint16_t aw = ancestor;
  if (!ob_class_indirect(c, &ag, &aw)) {
    set_status(status, 2);
    return OB_NO_INDEX;
  }
  shlist_node* pushed = nullptr;
  // The same path of primary class names as in collect, so that a type found further up is
  // promoted with the same qualifiers. The node is taken off again after the recursion.
  if (qualifiers && ag != from && ag != system_group(c)) {
    OB_GROUP_DATA* pg = ag;
    const std::uint16_t primary = ob_get_primary_class(c, &pg, aw);
    const char16_t* primaryName = primary == OB_NO_CLASS ? nullptr : class_name(pg, primary);
    if (primaryName) {
      shlist_get_last(qualifiers);
      if (shlist_addafter(qualifiers, const_cast<char16_t*>(primaryName))) pushed = shlist_curr_node(qualifiers);
    }
  }
  // Raised and not lowered again: the access check uses it to tell an inherited field from an own
  // one, and afterwards the caller can read how many levels up the search ended.
  ++*depth;
  const std::uint16_t result =
      ob_field_lookup(c, queried, g, w, name, relation, depth, qualifiers, type, isArray, flags, value, symbol, status);
  if (pushed) {
    shlist_set_current(qualifiers, pushed);
    shlist_remove(qualifiers);
  }
  return result;
}

std::uint16_t ob_promote_class(ob_this* c, OB_GROUP_DATA* s, std::uint16_t t, OB_GROUP_DATA* g, shlist* q,
                               std::int32_t* status) {
  // Gives a class t of group s a word in group g. It looks for a class of that name in g, then for
  // the name under each qualifier, and if neither fits declares one. Which kind is declared
  // depends on whether the name was free or taken by an unrelated class.
  const kvvm::ob::LookupsChanging changing;
  set_status(status, 0);
  OB_TYPEDEF* section = section_of(s);
  // The low 14 bits of a class word are its index in the class table, so 0x8012 is entry 0x12.
  const char16_t* raw = section ? lookup_name(section->classTable.lookup, t & 0x3FFF) : nullptr;
  if (!raw || !g) {
    set_status(status, 2);
    return OB_NO_CLASS;
  }
  // A copy, as the name is still needed after classes have been declared.
  const std::u16string n(raw);
  // a records that the plain name is taken in g by an unrelated class, b the same for the
  // qualified name last tried.
  bool a = false, b = false;
  // A class named like the type in g fits when it is the type's class or descends from it.
  auto fits = [&](std::uint16_t candidate, bool* conflict) -> std::uint16_t {
    std::int32_t resolved = 0;
    const std::int32_t related = ob_is_an_ancestor(c, g, candidate, s, t, &resolved);
    // When the relation cannot be worked out, that is an error and not a clash, so the status is
    // set and the search ends with the candidate.
    if (!resolved) {
      set_status(status, 2);
      return candidate;
    }
    if (!related) {
      *conflict = true;
      return OB_NO_CLASS;
    }
    return candidate;
  };
  std::uint16_t found = ob_type_reference(c, g, n.c_str());
  if (found != OB_NO_CLASS) found = fits(found, &a);
  std::int32_t st = status ? *status : 0;
  if (!st && found == OB_NO_CLASS && q && shlist_get_count(q) > 0) {
    for (auto* p = static_cast<char16_t*>(shlist_get_first(q)); p; p = static_cast<char16_t*>(shlist_get_next(q))) {
      char16_t* qualified = ob_build_qual_sec_class_name(c, p, n.c_str());
      if (!qualified) break;
      found = ob_type_reference(c, g, qualified);
      b = a;
      if (found != OB_NO_CLASS) found = fits(found, &b);
      kvstg_fee(c->storage, qualified);
      st = status ? *status : 0;
      if (found != OB_NO_CLASS || st) break;
    }
  }
  if (st || found != OB_NO_CLASS) return found;
  const char16_t* firstQualifier =
      q && shlist_get_count(q) > 0 ? static_cast<const char16_t*>(shlist_get_first(q)) : nullptr;
  const OB_LOOKUP_ENTRY* entry = class_entry(s, t);
  // A system class, or a reference to a global one, is known by its plain name everywhere, so g
  // just gets a reference by that name.
  if ((t >> 14) == 1 || (entry && ref_kind(entry->value.style) == kRefGlobalIndirect)) {
    OB_TRACE(c, kTraceInherit, u"In ob_promote_class, creating global indirect class\n");
    const std::uint16_t w = ob_get_local_class(c, g, n.c_str(), 2, status);
    if (w == OB_NO_CLASS) set_status(status, 2);
    return w;
  }
  const std::uint16_t within = ob_get_nested_class(c, s, t);
  // The plain name is taken, so a local class of that name cannot be declared and only a reference
  // through the qualifier is made. If the qualified name clashes as well and t is nested in
  // another class, the general class kyvobject stands in for it.
  if (a) {
    if (b && within != OB_NO_CLASS) {
      OB_TRACE(c, kTraceInherit, u"In ob_promote_class, creating global indirect class\n");
      return ob_get_local_class(c, g, u"kyvobject", 2, status);
    }
    OB_TRACE(c, kTraceInherit, u"In ob_promote_class, creating partial indirect sec class\n");
    return ob_decl_indirect_sec_class(c, g, firstQualifier ? firstQualifier : u"", n.c_str(), status);
  }
  OB_TRACE(c, kTraceInherit, u"In ob_promote_class, creating full indirect sec class\n");
  // The name is free, so a real class is declared in g. It is placed within the class named like
  // the one t is nested in, or else within the one named like the group, which is also tried in
  // lower case.
  std::u16string parent;
  if (within != OB_NO_CLASS && class_name(s, within)) {
    parent = class_name(s, within);
  } else if (group_name(g)) {
    parent = group_name(g);
  }
  std::uint16_t pw = ob_type_reference(c, g, parent.c_str());
  if (pw == OB_NO_CLASS && group_name(g)) {
    std::u16string own(group_name(g));
    for (char16_t& ch : own) ch = kvp::text::char_lower(ch);
    pw = ob_type_reference(c, g, own.c_str());
  }
  return ob_declare_actual_inherited_class(c, g, firstQualifier ? firstQualifier : u"", n.c_str(), pw, status);
}

std::uint16_t ob_declare_actual_inherited_class(ob_this* c, OB_GROUP_DATA* g, const char16_t* primary,
                                                const char16_t* name, std::uint16_t within, std::int32_t* status) {
  const kvvm::ob::LookupsChanging changing;
  OB_TRACE(c, kTraceInherit, u"Declaring actual inherited class \"%s\" in group %s\n", name ? name : u"",
           group_name(g) ? group_name(g) : u"");
  std::int32_t st = 0;
  // Two classes are made: a reference to the ancestor's class under its qualified name, and then a
  // local class with the plain name that inherits from it. The order matters, since the second
  // needs the word of the first as its ancestor.
  const std::uint16_t secondary = ob_decl_indirect_sec_class(c, g, primary, name, &st);
  if (secondary == OB_NO_CLASS) {
    set_status(status, st ? st : 2);
    return OB_NO_CLASS;
  }
  const std::uint16_t w = ob_type_declare(c, g, name, 2, OB_SLOT_CLASS, secondary, within, 0, &st);
  if (w == OB_NO_CLASS) {
    set_status(status, st ? st : 2);
    return OB_NO_CLASS;
  }
  // The class was made here and not written by anyone, so it must not be marked as having source.
  if (OB_TYPE_DESCRIPTOR* d = type_descriptor(g, w)) d->slot->word &= static_cast<std::uint16_t>(~OB_SLOT_HAS_SOURCE);
  // The image is built at once. If that fails the word is still returned, and the status tells of
  // the failure.
  set_status(status, ob_build_instance_image(c, g, w));
  return w;
}

// ---- Inherited field and structure types ---------------------------------------------------

std::int32_t ob_process_inherited_field_type(ob_this* c, OB_GROUP_DATA* g, std::uint16_t declared,
                                             OB_GROUP_DATA* ancestorGroup, std::uint16_t type,
                                             const char16_t* ancestorPrimary) {
  const kvvm::ob::LookupsChanging changing;
  OB_GROUP_DATA* tg = ancestorGroup;
  std::uint16_t tw = type;
  if (!ob_class_indirect(c, &tg, &tw)) return 2;
  const char16_t* rawName = class_name(tg, tw);
  if (!rawName) return 2;
  // Names are copied here and below because the calls that follow may declare classes while the
  // text is still needed.
  const std::u16string name(rawName);
  OB_TRACE(c, kTraceInherit, u"Processing inherited field type: %s\n", name.c_str());
  OB_GROUP_DATA* pg = tg;
  const std::uint16_t typePrimary = ob_get_primary_class(c, &pg, tw);
  const std::u16string primaryName(typePrimary != OB_NO_CLASS && class_name(pg, typePrimary) ? class_name(pg, typePrimary) : u"");
  OB_GROUP_DATA* dg = g;
  const std::uint16_t declaredPrimary = ob_get_primary_class(c, &dg, declared);
  std::int32_t status = 0;
  // Holds when the declared class is itself nested in a primary class. If that primary does not
  // descend from the type's primary, the type is not inherited through it, and a qualified
  // reference to the original class is enough.
  if (declaredPrimary != OB_NO_CLASS && declaredPrimary != declared) {
    std::int32_t resolved = 0;
    if (!ob_is_an_ancestor(c, dg, declaredPrimary, pg, typePrimary, &resolved)) {
      // A type that is its own primary class is qualified by its group's name, a nested one by the
      // name of the class it lies in.
      const std::u16string qualifier = typePrimary == tw ? std::u16string(group_name(ancestorGroup)) : primaryName;
      ob_decl_indirect_sec_class(c, g, qualifier.c_str(), name.c_str(), &status);
      return status;
    }
  }
  // A class of that name in g, whether declared by hand or by an earlier call, is left as it is.
  // This lets the function be called repeatedly for the same type.
  if (ob_type_reference(c, g, name.c_str()) != OB_NO_CLASS) return 0;
  std::int32_t resolved = 0;
  // A nested type that descends from system class 0x4079, the test ob_set_inherited_struct_types
  // also goes by, is only referred to across groups. Others get a local class that inherits from
  // the original.
  if (ancestorGroup != g && declaredPrimary != OB_NO_CLASS &&
      ob_is_an_ancestor(c, tg, tw, system_group(c), 0x4079, &resolved) && name != primaryName) {
    ob_decl_indirect_sec_class(c, g, primaryName.c_str(), name.c_str(), &status);
    return status;
  }
  ob_declare_actual_inherited_class(c, g, ancestorPrimary ? ancestorPrimary : u"", name.c_str(), declared, &status);
  return status;
}

std::int32_t ob_make_type_local(ob_this* c, OB_GROUP_DATA* g, std::uint16_t declared, OB_GROUP_DATA* ancestorGroup,
                                std::uint16_t type, const char16_t* ancestorPrimary) {
  const kvvm::ob::LookupsChanging changing;
  const OB_LOOKUP_ENTRY* e = (type >> 14) == 2 ? class_entry(ancestorGroup, type) : nullptr;
  // System classes and references to global ones get a reference by name in g; there is nothing to
  // inherit from. The name of a system class is read in the system group, not in the ancestor's.
  if ((type >> 14) == 1 || (e && ref_kind(e->value.style) == kRefGlobalIndirect)) {
    OB_GROUP_DATA* where = (type >> 14) == 1 ? system_group(c) : ancestorGroup;
    const char16_t* name = class_name(where, type);
    if (!name) return 2;
    const std::u16string copy(name);
    std::int32_t status = 0;
    return ob_get_local_class(c, g, copy.c_str(), 2, &status) == OB_NO_CLASS ? 2 : 0;
  }
  return ob_process_inherited_field_type(c, g, declared, ancestorGroup, type, ancestorPrimary);
}

namespace {

// The ancestor of a class declared in g, when it lies in another group (and
// not in the system type group), with its primary class's name.
bool foreign_ancestor(ob_this* c, OB_GROUP_DATA* g, std::uint16_t ancestor, OB_GROUP_DATA** ag, std::uint16_t* aw,
                      std::u16string* primaryName) {
  *ag = g;
  *aw = ancestor;
  if (ancestor == OB_NO_CLASS || !ob_class_indirect(c, ag, aw)) return false;
  // A class inherited within the group already has its types here, and system types need no local
  // form, so both count as nothing to copy.
  if (*ag == g || *ag == system_group(c)) return false;
  OB_GROUP_DATA* pg = *ag;
  const std::uint16_t primary = ob_get_primary_class(c, &pg, *aw);
  const char16_t* name = primary == OB_NO_CLASS ? nullptr : class_name(pg, primary);
  *primaryName = name ? name : u"";
  return true;
}

// What the inherited-type calls copy from: 2 when w names no class, 0 when
// the ancestor is no foreign one (nothing to copy), else kInheritFrom with
// the ancestor's group, class word and primary class name.
constexpr std::int32_t kInheritFrom = -1;
std::int32_t inherit_source(ob_this* c, OB_GROUP_DATA* g, std::uint16_t w, std::uint16_t ancestor, OB_GROUP_DATA** ag,
                            std::uint16_t* aw, std::u16string* primaryName) {
  OB_GROUP_DATA* rg = g;
  std::uint16_t rw = w;
  if (!ob_class_indirect(c, &rg, &rw)) return 2;
  return foreign_ancestor(c, g, ancestor, ag, aw, primaryName) ? kInheritFrom : 0;
}

}  // namespace

std::int32_t ob_set_inherited_field_types(OB_GROUP_DATA* g, std::uint16_t w, std::uint16_t ancestor, ob_this* c) {
  const kvvm::ob::LookupsChanging changing;
  OB_ENTER(c, kTraceInherit, u"ob_set_inherited_field_types");
  OB_GROUP_DATA* ag = nullptr;
  std::uint16_t aw = OB_NO_CLASS;
  std::u16string primary;
  if (const std::int32_t rc = inherit_source(c, g, w, ancestor, &ag, &aw, &primary); rc != kInheritFrom) return rc;
  std::uint32_t n = 0;
  std::int32_t status = 0;
  OB_FIELD_INFO* info = ob_get_type_field_info(c, ag, aw, &n, &status, 0);
  if (status) return status;
  // The pairs are taken out first and the field list is given back before any class is declared,
  // so no return in the loop below has to free it. Plain types have no class to make local and are
  // left out.
  std::vector<std::pair<std::uint16_t, std::uint16_t>> types;  // declaring group id, type word
  for (std::uint32_t i = 0; i < n; ++i) {
    if (info[i].value.type & 0xC000) types.emplace_back(info[i].declaringGroupId, info[i].value.type);
  }
  ob_free_type_field_info(c, info);
  for (const auto& [groupId, type] : types) {
    OB_GROUP_DATA* from = groupId == ag->groupId ? ag : ob_group_data(c, groupId);
    // When the declaring group cannot be had, the ancestor's group stands in for it.
    if (!from) from = ag;
    if ((status = ob_make_type_local(c, g, w, from, type, primary.c_str()))) return status;
  }
  return 0;
}

std::int32_t ob_set_inherited_struct_types(OB_GROUP_DATA* g, std::uint16_t w, std::uint16_t ancestor) {
  const kvvm::ob::LookupsChanging changing;
  ob_this* c = rt_get_current_this();
  if (!c) return 2;
  OB_ENTER(c, kTraceInherit, u"ob_set_inherited_struct_types");
  OB_GROUP_DATA* ag = nullptr;
  std::uint16_t aw = OB_NO_CLASS;
  std::u16string primary;
  if (const std::int32_t rc = inherit_source(c, g, w, ancestor, &ag, &aw, &primary); rc != kInheritFrom) return rc;
  OB_TYPEDEF* s = section_of(ag);
  // The ancestor group's structures are gathered before any is made local, so the class table is
  // not being walked while classes are declared.
  std::vector<std::uint16_t> structures;
  for (std::uint32_t i = 0; s && s->table && i < s->table->used; ++i) {
    const OB_TYPE_DESCRIPTOR& d = s->table->descriptors[i];
    if (!d.slot || (d.slot->word & 0x000F) != OB_SLOT_DEFINED || !d.classDef) continue;
    std::int32_t resolved = 0;
    if (ob_is_an_ancestor(c, ag, d.slot->classWord, system_group(c), 0x4079, &resolved)) structures.push_back(d.slot->classWord);
  }
  for (std::uint16_t type : structures) {
    // The first failure ends the work; types made local before it remain.
    if (const std::int32_t status = ob_make_type_local(c, g, w, ag, type, primary.c_str())) return status;
  }
  return 0;
}

std::int32_t ob_type_declare_vtab(ob_this* c, OB_GROUP_DATA* g, std::uint16_t w, std::uint16_t ancestor,
                                  std::int32_t* status) {
  const kvvm::ob::LookupsChanging changing;
  // The vtable comes first, for every class. Without an ancestor its result is returned and status
  // is left alone; otherwise the result is that of the two type steps, where 0 means success, and
  // structures are taken only when the fields' types went through.
  const std::int32_t built = seams().build_proto_vtable(c, g, w);
  if (ancestor == OB_NO_CLASS) return built;
  std::int32_t st = ob_set_inherited_field_types(g, w, ancestor, c);
  if (!st) st = ob_set_inherited_struct_types(g, w, ancestor);
  set_status(status, st);
  return st;
}

std::int32_t ob_restore_inherited_type(ob_this* c, const char16_t* oldName, OB_GROUP_DATA* g, std::uint16_t w) {
  const kvvm::ob::LookupsChanging changing;
  OB_GROUP_DATA* rg = g;
  std::uint16_t rw = w;
  OB_TYPE_DESCRIPTOR* d = descriptor(c, &rg, &rw);
  if (!d || !oldName) return 0;
  OB_GROUP_DATA* ag = rg;
  std::uint16_t aw = d->classDef->w[OB_CDEF_ANCESTOR];
  if (aw == OB_NO_CLASS || !ob_class_indirect(c, &ag, &aw)) return 0;
  // The old name is looked up in the ancestor's group. If it names no class there, or the class
  // has no ancestor, there is nothing to restore and the result is 0, the same as after a
  // successful restore.
  const std::uint16_t type = ob_type_reference(c, ag, oldName);
  if (type == OB_NO_CLASS) return 0;
  OB_GROUP_DATA* pg = ag;
  const std::uint16_t primary = ob_get_primary_class(c, &pg, aw);
  const char16_t* primaryName = primary == OB_NO_CLASS ? nullptr : class_name(pg, primary);
  return ob_make_type_local(c, rg, rw, ag, type, primaryName ? primaryName : u"");
}

}  // extern "C"
