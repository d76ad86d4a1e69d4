// Prototypes: the work table, declaring, signatures, and the copy into a class.
#include "vm/objmgr/oblookups.h"
#include "vm/objmgr/obproto.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/text/text.h"
#include "vm/objmgr/obentryio.h"
#include "vm/objmgr/obfield.h"
#include "vm/objmgr/obinternal.h"
#include "vm/objmgr/obseams.h"
#include "vm/objmgr/obtypes.h"
#include "vm/objmgr/obvalue.h"
#include "vm/objmgr/obclass.h"
#include "vm/objmgr/obloader.h"
#include "vm/values/otargs.h"

namespace kvvm::ob {

namespace {

constexpr std::int32_t kTraceDecl = 20;
// The simple type word is the index into this string: 0 gives Q, 1 gives I, 2 gives L. The order
// is part of the stored signature texts, so a new letter belongs at the end.
constexpr char16_t kLetters[] = u"QILFDMSBANUOYTWJPGHZKE";
// Bit 8 of a prototype's bits word, just above the argument count in the low byte.
constexpr std::uint16_t kEventBit = 0x0100;

// The prototypes declared so far, and the last one declared. Each thread has
// its own: a declaration run (reset, declare, process) is one call chain on
// its session's thread, and a session that ends on another thread, which
// empties that thread's table, leaves it alone.
struct WorkTable {
  // A record's position here is the index the declaring calls hand out, and it becomes the
  // prototype's index in the class.
  std::vector<OB_PROTOTYPE> records;
  std::uint16_t last = 0xFFFF;
  // True together with last at 0xFFFF means an empty table, so ob_type_process_protos then stores
  // 0xFFFF as the last function.
  bool lastEvent = true;
};
WorkTable& work() {
  thread_local WorkTable w;
  return w;
}

OB_TYPEDEF* section_of(OB_GROUP_DATA* g) { return g ? static_cast<OB_TYPEDEF*>(g->typeSection) : nullptr; }

void set_status(std::int32_t* status, std::int32_t value) {
  if (status) *status = value;
}

// The argument records of a prototype in the signature pool, or null.
const std::uint8_t* stored_args(const OB_TYPEDEF* s, const OB_PROTOTYPE& p) {
  const std::uint32_t count = p.bits & 0xFF;
  // The top bit of the stored word is not part of the offset and is masked off.
  const std::uint32_t offset = p.args & 0x7FFFFFFFu;
  if (!count || !s->signatures || !s->signatures->data) return nullptr;
  // The offset is checked first so that the subtraction cannot wrap. With 100 bytes used and
  // offset 80, two arguments need 24 bytes but only 20 are left, so the answer is null.
  if (offset > s->signatures->dataUsed || count * 12u > s->signatures->dataUsed - offset) return nullptr;
  return s->signatures->data + offset;
}

bool is_array_arg(const OB_TYPEDEF* s, std::uint32_t name, std::uint16_t flags) {
  // The flag decides alone when it is set; the name is looked at only without it, and a record
  // without a name (0xFFFF) is then no array.
  if (flags & 1) return true;
  // A name written with "[" stands for an array.
  const char16_t* text = name == 0xFFFF ? nullptr : conpool_text(s->names, name);
  for (; text && *text; ++text) {
    if (*text == u'[') return true;
  }
  return false;
}

// Compares type, passing mode and whether each argument is an array. Argument names and array
// bounds do not count, so lists that differ only in bounds are equal. The stored records use the
// names pool of s, the given ones that of argSection.
bool same_args(const OB_TYPEDEF* s, const OB_PROTOTYPE& p, const OB_PROTO_ARG* args, std::uint16_t count,
               const OB_TYPEDEF* argSection) {
  if ((p.bits & 0xFF) != count) return false;
  if (!count) return true;
  const std::uint8_t* stored = stored_args(s, p);
  // A count above zero with unreadable records or no given list is a mismatch, not an empty list.
  if (!stored || !args) return false;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* r = stored + 12 * i;
    const std::uint16_t type = get16(r + 8);
    const std::uint16_t flags = get16(r + 10);
    // The shift and mask leave the passing mode alone, so the array bit is kept out of this test
    // and judged on the next line.
    if (type != args[i].type || ((flags >> 1) & 3) != ((args[i].flags >> 1) & 3)) return false;
    // The array test goes through the names as well, because one side may carry the flag while the
    // other only has a name with "[".
    if (is_array_arg(s, get32(r), flags) != is_array_arg(argSection, args[i].name, args[i].flags)) return false;
  }
  return true;
}

// Appends one letter for a simple type, or "C", the class name and a closing "." for a class word.
// The dot marks where the name ends, since more letters may follow it.
void append_type(ob_this* context, OB_GROUP_DATA* g, std::uint16_t type, std::u16string* out) {
  // The "- 1" leaves out the string's closing zero, so the 22 letters cover the words 0 to 21.
  if ((type & 0xC000) == 0 && type < sizeof kLetters / sizeof kLetters[0] - 1) {
    *out += kLetters[type];
    return;
  }
  *out += u'C';
  // resolve_class may change the group and the word through its pointers; working on copies keeps
  // the caller's values.
  OB_GROUP_DATA* where = g;
  std::uint16_t w = type;
  const char16_t* name = class_name(g, type);
  // Words from 0x4000 to 0x7FFF are resolved first, and the name then comes from the group they
  // lead to. If that fails, the name found in the own group stays.
  if ((type >> 14) == 1 && resolve_class(context, &where, &w)) name = class_name(where, w);
  // Without a name the text is just "C.".
  if (name) *out += name;
  *out += u'.';
}

// Writes the bounds of an array as text, with a lower bound of 1 left out: the dimensions 1 to 10
// and 0 to 5 give "[10,0TO5]". A definition that cannot be read gives "[]".
void append_bounds(const OB_TYPEDEF* s, std::uint32_t arrayDef, std::u16string* out) {
  const OB_CONPOOL* p = s->names;
  const std::uint32_t offset = arrayDef & 0x7FFFFFFFu;
  // The four header bytes must lie inside the pool before the dimension count can be read.
  if (!p || !p->data || offset + 4 > p->dataUsed) {
    *out += u"[]";
    return;
  }
  const std::uint8_t* def = p->data + offset;
  // The low 14 bits hold the number of dimensions; at least one of the two top bits must be set
  // for the definition to be used.
  const std::uint16_t first = get16(def);
  const std::uint32_t dims = first & 0x3FFF;
  // Each dimension takes 8 bytes after the 4-byte header, so two dimensions need 20 bytes from the
  // offset on.
  if (!(first & 0xC000) || offset + 4 + dims * 8 > p->dataUsed) {
    *out += u"[]";
    return;
  }
  *out += u'[';
  for (std::uint32_t d = 0; d < dims; ++d) {
    // The bounds are stored unsigned and turned back into signed values, so negative bounds come
    // out right.
    const auto lower = static_cast<std::int32_t>(get32(def + 4 + 8 * d));
    const auto upper = static_cast<std::int32_t>(get32(def + 8 + 8 * d));
    if (d) *out += u',';
    char text[40];
    if (lower != 1) {
      std::snprintf(text, sizeof text, "%ldTO", static_cast<long>(lower));
      // The formatted text is plain digits, signs and letters, so each char widens to one char16_t
      // unchanged.
      for (const char* c = text; *c; ++c) *out += static_cast<char16_t>(*c);
    }
    std::snprintf(text, sizeof text, "%ld", static_cast<long>(upper));
    for (const char* c = text; *c; ++c) *out += static_cast<char16_t>(*c);
  }
  *out += u']';
}

std::uint32_t add_text(ob_this* context, OB_CONPOOL* pool, const std::u16string& text) {
  return conpool_add_text(context, pool, text.c_str());
}

}  // namespace

std::uint32_t proto_work_count() { return static_cast<std::uint32_t>(work().records.size()); }
// The pointer goes into the table's vector: it holds only until the table is next changed.
const OB_PROTOTYPE* proto_work_record(std::uint32_t index) {
  return index < work().records.size() ? &work().records[index] : nullptr;
}

}  // namespace kvvm::ob

using namespace kvvm::ob;

extern "C" {

// The return type comes first, then each argument as an optional mode letter, its type and its
// bounds. Return type 1 with a by-reference argument of type 2 gives "IRL"; return type 0 with a
// value argument of type 1 and bounds 1 to 10 gives "QI[10]".
char16_t* ob_build_signature(ob_this* context, OB_GROUP_DATA* g, std::uint16_t returnType, const OB_PROTO_ARG* args,
                             std::uint16_t count) {
  OB_TYPEDEF* s = section_of(g);
  if (!s) return nullptr;
  std::u16string sig;
  append_type(context, g, returnType, &sig);
  for (std::uint32_t i = 0; i < count && args; ++i) {
    const std::uint16_t mode = (args[i].flags >> 1) & 3;
    if (mode == OB_PASS_REF) sig += u'R';
    if (mode == OB_PASS_READONLY) sig += u'X';
    // A variable list is the letter V alone: it has neither a type nor bounds in the signature.
    if (mode == OB_PASS_VARLIST) {
      sig += u'V';
      continue;
    }
    append_type(context, g, args[i].type, &sig);
    // Only the array flag brings bounds here; a name with "[" does not.
    if (args[i].flags & 1) append_bounds(s, args[i].arrayDef, &sig);
  }
  return ob_pool_dup_wstring(context, sig.c_str(), nullptr);
}

// A linear search in which the first match wins. The return type takes part here, so two
// prototypes that differ only in it are distinct; class_match, which looks in the class, ignores
// it.
std::uint16_t ob_prototype_search(ob_this*, OB_GROUP_DATA* g, const char16_t* name, std::int32_t event,
                                  std::uint16_t returnType, const OB_PROTO_ARG* args, std::uint16_t count) {
  OB_TYPEDEF* s = section_of(g);
  if (!s || !name) return 0xFFFF;
  std::u16string wanted;
  // Event names are stored with "+", so the wanted text must carry it too.
  if (event) wanted += u'+';
  wanted += name;
  for (std::size_t i = 0; i < work().records.size(); ++i) {
    const OB_PROTOTYPE& p = work().records[i];
    // The cheap number tests come before the pool lookup and the text comparison.
    if (((p.bits & kEventBit) != 0) != (event != 0) || p.returnType != returnType) continue;
    const char16_t* text = conpool_text(s->names, p.name);
    if (!text || kvp::text::lstrcmpi(text, wanted.c_str()) != 0) continue;
    if (same_args(s, p, args, count, s)) return static_cast<std::uint16_t>(i);
  }
  return 0xFFFF;
}

// Stores the texts and argument records of the declaration in the pools first and adds the record
// to the work table last. A failure on the way therefore leaves the table as it was, though texts
// already added are not taken back. The class itself changes only in ob_type_process_protos.
std::uint16_t ob_type_proto_decl(ob_this* context, OB_GROUP_DATA* g, std::uint16_t, const OB_PROTO_DECL* decl,
                                 std::int32_t* status) {
  const kvvm::ob::LookupsChanging changing;
  OB_ENTER(context, kTraceDecl, u"ob_type_proto_decl");
  OB_TYPEDEF* s = section_of(g);
  // The count has to fit the low byte of bits, so 255 arguments are the limit.
  if (!s || !decl || !decl->name || decl->argCount > 0xFF) {
    set_status(status, 2);
    return 0xFFFF;
  }
  // Looked up before anything goes into the pools, so a repeated declaration adds nothing and gets
  // the first one's index.
  const std::uint16_t found =
      ob_prototype_search(context, g, decl->name, decl->event, decl->returnType, decl->args, decl->argCount);
  if (found != 0xFFFF) {
    set_status(status, 1);
    return found;
  }
  OB_PROTOTYPE p{};
  std::u16string stored;
  if (decl->event) stored += u'+';
  stored += decl->name;
  p.name = add_text(context, s->names, stored);
  bool ok = p.name != OB_CONST_FAILED;
  if (ok && decl->argCount) {
    // The records are laid out byte by byte, 12 for each argument, as stored_args and its callers
    // read them: three arguments take 36 bytes. decl->args must hold argCount records.
    std::vector<std::uint8_t> records(12u * decl->argCount);
    for (std::uint32_t i = 0; i < decl->argCount; ++i) {
      put32(&records[12 * i], decl->args[i].name);
      put32(&records[12 * i + 4], decl->args[i].arrayDef);
      put16(&records[12 * i + 8], decl->args[i].type);
      put16(&records[12 * i + 10], decl->args[i].flags);
    }
    // Argument records go into the signature pool, while the list of thrown types below goes into
    // the names pool; the readers rely on that split.
    p.args = ob_add_const_data(context, s->signatures, records.data(), OB_CONST_PROTO_ARGS, decl->argCount,
                               static_cast<std::uint32_t>(records.size()));
    ok = p.args != OB_CONST_FAILED;
  }
  if (ok && decl->thrownCount && decl->thrown) {
    p.thrown = ob_add_const_data(context, s->names, decl->thrown, OB_CONST_TYPE_LIST, decl->thrownCount,
                                 2u * decl->thrownCount);
    ok = p.thrown != OB_CONST_FAILED;
  }
  if (ok) {
    // The signature comes in the context's storage and is only needed until the pool has it, so it
    // is freed here on success and on failure alike.
    char16_t* sig = ob_build_signature(context, g, decl->returnType, decl->args, decl->argCount);
    p.signature = sig ? conpool_add_text(context, s->signatures, sig) : OB_CONST_FAILED;
    if (sig) ob_free_memory(context, sig);
    ok = p.signature != OB_CONST_FAILED;
  }
  // These kinds get a library text even when none is given, which is then stored as an empty one.
  // For other kinds the field keeps its 0, which ob_type_proto_clone reads as no library.
  if (ok && (decl->kind == 2 || decl->kind == 5 || decl->kind == 6)) {
    p.library = add_text(context, s->names, decl->library ? decl->library : u"");
    ok = p.library != OB_CONST_FAILED;
  }
  // Unlike the library, an absent alias is marked by 0xFFFF and not by 0.
  p.alias = 0xFFFF;
  if (ok && decl->alias) {
    p.alias = add_text(context, s->names, decl->alias);
    ok = p.alias != OB_CONST_FAILED;
  }
  if (!ok) {
    set_status(status, 2);
    return 0xFFFF;
  }
  if (decl->kind == 3) p.systemNumber = decl->systemNumber;
  // The vtable and routine ids are not known yet; 0xFFFF makes ob_type_process_protos pass over
  // the routine link until one is set.
  p.vtableId = 0xFFFF;
  p.routineId = 0xFFFF;
  p.moduleId = decl->moduleId;
  p.returnType = decl->returnType;
  // Bits 0-7 hold the argument count, 8 the event flag, 9-11 the kind, 12-13 the access and 14-15
  // the extra bits. An event with 2 arguments, kind 3 and access 1 gives 0x1702.
  p.bits = static_cast<std::uint16_t>((decl->argCount & 0xFF) | (decl->event ? kEventBit : 0) |
                                      ((decl->kind & 7) << 9) | ((decl->access & 3) << 12) |
                                      ((decl->extraBits & 3) << 14));
  p.eventId = decl->eventId;
  // Bit 0 is obsolete, bit 1 local, bit 3 external, and the high byte counts the thrown types: a
  // local prototype with two of them gives 0x0202.
  p.flags = static_cast<std::uint16_t>((decl->obsolete ? 1 : 0) | (decl->local ? 2 : 0) | (decl->external ? 8 : 0) |
                                       ((decl->thrownCount & 0xFF) << 8));
  // 0xFFFF is the answer for a failure, so it must not become a real index; the highest one is
  // 0xFFFE.
  if (work().records.size() >= 0xFFFF) {
    set_status(status, 2);
    return 0xFFFF;
  }
  work().records.push_back(p);
  const auto index = static_cast<std::uint16_t>(work().records.size() - 1);
  work().last = index;
  work().lastEvent = decl->event != 0;
  set_status(status, 0);
  return index;
}

// Replaces the class's prototypes with the whole work table, then links routines and name entries
// to the new indexes and sets the counts. Whatever should survive has to be in the table already,
// which is what ob_type_reprocess_protos is for.
void ob_type_process_protos(ob_this* context, OB_GROUP_DATA* g, std::uint16_t classWord) {
  const kvvm::ob::LookupsChanging changing;
  OB_ENTER(context, kTraceDecl, u"ob_type_process_protos");
  OB_TYPE_DESCRIPTOR* d = type_descriptor(g, classWord);
  if (!d || !d->classDef) return;
  // The table holds its own copies of the records, so the class's arrays can go before the new
  // ones are made.
  if (d->protoElements) kvstg_fee(context->storage, d->protoElements);
  if (d->protos) kvstg_fee(context->storage, d->protos);
  d->protoElements = nullptr;
  d->protos = nullptr;
  const auto n = static_cast<std::uint32_t>(work().records.size());
  if (n) {
    d->protos = static_cast<OB_PROTOTYPE*>(kvstg_alc(context->storage, n * sizeof(OB_PROTOTYPE), g->subPool));
    d->protoElements =
        static_cast<OB_PROTO_ELEMENT*>(kvstg_alc(context->storage, n * sizeof(OB_PROTO_ELEMENT), g->subPool));
    // Both arrays are needed together: if one is missing the other is given back and the class is
    // left with a prototype count of 0.
    if (!d->protos || !d->protoElements) {
      if (d->protos) kvstg_fee(context->storage, d->protos);
      if (d->protoElements) kvstg_fee(context->storage, d->protoElements);
      d->protos = nullptr;
      d->protoElements = nullptr;
      d->classDef->w[OB_CDEF_PROTOS] = 0;
      return;
    }
    std::memcpy(static_cast<void*>(d->protos), work().records.data(), n * sizeof(OB_PROTOTYPE));
    // Each element points at its record in the new array, so the two arrays must be replaced
    // together.
    for (std::uint32_t i = 0; i < n; ++i) d->protoElements[i] = OB_PROTO_ELEMENT{&d->protos[i], 0};
  }
  std::uint16_t functions = 0, events = 0, localEvents = 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    const OB_PROTOTYPE& p = d->protos[i];
    // Indexes may have moved since the last run, so the routine's back reference is written anew.
    if (p.routineId != 0xFFFF) {
      std::int32_t flag = 0;
      if (OB_ROUTINE_ENTRY* r = ob_fetch_routine(d, p.routineId, &flag); r && r->record) {
        r->record->proto = static_cast<std::uint16_t>(i);
      }
    }
    // The routine-name entry is likewise pointed at the prototype's present index.
    if (p.moduleId != 0xFFFF) {
      if (OB_LOOKUP_ENTRY* e = lookup_entry(d->routineNames.lookup, p.moduleId)) {
        e->value.value = i;
        e->value.style = 0x1500;
        e->value.type = OB_NO_CLASS;
      }
    }
    if (p.bits & kEventBit) {
      ++events;
      // Local events are counted among the events as well, not instead of them.
      if (p.flags & 2) ++localEvents;
    } else {
      ++functions;
    }
  }
  d->classDef->w[OB_CDEF_PROTOS] = static_cast<std::uint16_t>(n);
  d->classDef->w[OB_CDEF_FUNCTIONS] = functions;
  d->classDef->w[OB_CDEF_EVENTS] = events;
  d->classDef->w[5] = localEvents;
  // The index of the prototype last declared or updated, if that was a function; 0xFFFF after an
  // event or with an empty table.
  d->classDef->w[7] = work().lastEvent ? 0xFFFF : work().last;
  // This comes last, when the records, the links and the header counts are all in place.
  seams().build_proto_vtable(context, g, classWord);
}

// Starts a new declaration run for the calling thread. All three fields go back to their initial
// values, so that no last function is left over from the run before.
void ob_reset_proto_work_table() {
  work().records.clear();
  work().last = 0xFFFF;
  work().lastEvent = true;
}

void ob_update_proto_mod_id(ob_this*, std::uint16_t index, std::uint16_t moduleId) {
  const kvvm::ob::LookupsChanging changing;
  // An index of 0xFFFF from a failed declaration ends here too, since the table never holds more
  // than 0xFFFF records.
  if (index >= work().records.size()) return;
  work().records[index].moduleId = moduleId;
  // The updated prototype now counts as the last one, which decides the last-function word when
  // the table is processed.
  work().last = index;
  work().lastEvent = (work().records[index].bits & kEventBit) != 0;
}

// Sets the routine id that ob_type_process_protos uses to reach the routine's record, so it has to
// be called before that. Like the module id update, it makes this prototype the last one.
void ob_update_proto_rout_id(ob_this*, std::uint16_t index, std::uint16_t routineId) {
  const kvvm::ob::LookupsChanging changing;
  if (index >= work().records.size()) return;
  work().records[index].routineId = routineId;
  work().last = index;
  work().lastEvent = (work().records[index].bits & kEventBit) != 0;
}

std::uint16_t ob_declare_external_event_type(ob_this* context, OB_GROUP_DATA* g, std::uint16_t w,
                                             std::uint16_t ancestor, std::int32_t* status) {
  if (w == OB_NO_CLASS) return w;
  // The vtable is made from the class alone: what the compiler declared so
  // far waits in the work table meanwhile.
  WorkTable saved = std::move(work());
  // A moved-from table has no defined content, and its last and lastEvent would still be the old
  // ones; a fresh table resets all three.
  work() = WorkTable{};
  ob_type_declare_vtab(context, g, w, ancestor, status);
  // The saved table comes back whatever the status is; the class word returned says nothing about
  // success.
  work() = std::move(saved);
  return w;
}

// Writes the records in index order, without a count of their own: a reader takes that from the
// class header. A class with no prototypes writes nothing and succeeds.
std::uint32_t ob_protolist_write(ob_this* context, OB_TYPE_DESCRIPTOR* d) {
  if (!d || !d->classDef) return OB_IO_WRITE;
  for (std::uint32_t i = 0; i < d->classDef->w[OB_CDEF_PROTOS]; ++i) {
    if (!d->protoElements) return OB_IO_WRITE;
    const OB_PROTOTYPE& p = *d->protoElements[i].proto;
    // The layout is fixed: five 32-bit words, eight 16-bit words from byte 20 and three 32-bit
    // words from byte 36, 48 bytes together.
    std::uint8_t o[48];
    put32(o, p.name);
    put32(o + 4, p.signature);
    put32(o + 8, p.args);
    put32(o + 12, p.alias);
    put32(o + 16, p.library);
    put16(o + 20, p.vtableId);
    put16(o + 22, p.moduleId);
    put16(o + 24, p.routineId);
    put16(o + 26, p.systemNumber);
    put16(o + 28, p.returnType);
    put16(o + 30, p.bits);
    put16(o + 32, p.eventId);
    put16(o + 34, p.flags);
    put32(o + 36, p.reserved36);
    put32(o + 40, p.reserved40);
    put32(o + 44, p.thrown);
    // The first failing write ends the list and its code is passed on; records before it are
    // already written.
    if (std::uint32_t rc = ob_write(context, o, sizeof o)) return rc;
  }
  return OB_IO_OK;
}

}  // extern "C"

namespace {

// The class's prototype that matches, or -1.
std::int32_t class_match(OB_GROUP_DATA* g, OB_TYPE_DESCRIPTOR* d, const char16_t* name, std::int32_t event,
                         const OB_PROTO_ARG* args, std::uint16_t count) {
  OB_TYPEDEF* s = section_of(g);
  // A null name matches nothing. ob_type_proto_add and ob_type_proto_clone use this to keep every
  // prototype.
  if (!name || !d->protoElements) return -1;
  std::u16string wanted;
  if (event) wanted += u'+';
  wanted += name;
  for (std::uint32_t i = 0; i < d->classDef->w[OB_CDEF_PROTOS]; ++i) {
    const OB_PROTOTYPE& p = *d->protoElements[i].proto;
    // The return type is not compared here; name, event flag and arguments decide, and the first
    // match in index order is taken.
    if (((p.bits & kEventBit) != 0) != (event != 0)) continue;
    const char16_t* text = conpool_text(s->names, p.name);
    if (!text || kvp::text::lstrcmpi(text, wanted.c_str()) != 0) continue;
    if (same_args(s, p, args, count, s)) return static_cast<std::int32_t>(i);
  }
  return -1;
}

}  // namespace

extern "C" {

std::int32_t ob_type_reprocess_protos(ob_this* context, OB_GROUP_DATA* g, std::uint16_t classWord,
                                      const char16_t* name, std::int32_t event, const OB_PROTO_ARG* args,
                                      std::uint16_t count, std::int32_t skip) {
  const kvvm::ob::LookupsChanging changing;
  OB_TYPE_DESCRIPTOR* d = type_descriptor(g, classWord);
  // Cleared before the class is checked, so the table is empty, not stale, when there is no class
  // to read.
  ob_reset_proto_work_table();
  if (!d || !d->classDef) return 0;
  const std::int32_t leftOut = class_match(g, d, name, event, args, count);
  // The texts are the group's own: the records are taken as they are.
  for (std::uint32_t i = 0; i < d->classDef->w[OB_CDEF_PROTOS] && d->protoElements; ++i) {
    const OB_PROTOTYPE& p = *d->protoElements[i].proto;
    // With no match leftOut is -1 and nothing is left out. Later records move down: without index
    // 1 of three, the old index 2 becomes 1.
    if (static_cast<std::int32_t>(i) == leftOut) continue;
    if (skip && ((p.bits >> 14) & 3) == 1) continue;
    // The whole record is copied with its pool offsets and its module and routine ids, so
    // processing the table can link them again.
    work().records.push_back(p);
    work().last = static_cast<std::uint16_t>(work().records.size() - 1);
    work().lastEvent = (p.bits & kEventBit) != 0;
  }
  (void)context;
  return 0;
}

// The class is processed for a new prototype and also for a duplicate, where it gets the same set
// again. With status 2 it stays as it was, although the work table remains filled.
std::uint16_t ob_type_proto_add(ob_this* context, OB_GROUP_DATA* g, std::uint16_t classWord, const OB_PROTO_DECL* decl,
                                std::int32_t* status) {
  const kvvm::ob::LookupsChanging changing;
  const std::int32_t rc = ob_type_reprocess_protos(context, g, classWord, nullptr, 0, nullptr, 0, 0);
  if (rc) {
    set_status(status, rc);
    return 0xFFFF;
  }
  std::int32_t st = 0;
  const std::uint16_t index = ob_type_proto_decl(context, g, classWord, decl, &st);
  set_status(status, st);
  if (st == 0 || st == 1) ob_type_process_protos(context, g, classWord);
  return index;
}

// Removes a prototype by refilling the work table without it and processing the table, so the ones
// behind it get lower indexes. Indexes held by a caller are out of date afterwards.
std::int32_t ob_type_proto_delete(ob_this* context, OB_GROUP_DATA* g, std::uint16_t classWord, std::uint16_t index) {
  const kvvm::ob::LookupsChanging changing;
  OB_TYPE_DESCRIPTOR* d = type_descriptor(g, classWord);
  if (!d || !d->classDef || index >= d->classDef->w[OB_CDEF_PROTOS] || !d->protoElements) return 0;
  // Taken by value, because the class's records are freed when the table is processed.
  const OB_PROTOTYPE p = *d->protoElements[index].proto;
  OB_TYPEDEF* s = section_of(g);
  const char16_t* text = conpool_text(s->names, p.name);
  if (!text) return 0;
  const bool event = (p.bits & kEventBit) != 0;
  // class_match puts the "+" in front of an event's name itself, so it is taken off here.
  const std::u16string name(event && text[0] == u'+' ? text + 1 : text);
  std::vector<OB_PROTO_ARG> args = kvvm::ob::proto_args(g, p);
  if (ob_type_reprocess_protos(context, g, classWord, name.c_str(), event, args.data(),
                               static_cast<std::uint16_t>(args.size()), 0)) {
    return 0;
  }
  ob_type_process_protos(context, g, classWord);
  return 1;
}

}  // extern "C"

namespace {

// Walks up the ancestors before adding the class's own prototypes, so the list begins with the
// topmost ancestor. g and w are copies that resolve_class may redirect to the group that holds the
// class.
void collect_names(ob_this* c, OB_GROUP_DATA* g, std::uint16_t w, std::int32_t mode, bool ancestors, bool localOnly,
                   bool ide, std::vector<OB_PROTO_NAME_INFO>* out, std::int32_t* failed, int depth) {
  // The depth limit ends a chain of ancestors that runs in a circle.
  if (depth > 256 || !resolve_class(c, &g, &w)) {
    *failed = 1;
    return;
  }
  OB_TYPE_DESCRIPTOR* d = type_descriptor(g, w);
  if (!d || !d->classDef) return;
  if (ancestors && d->classDef->w[OB_CDEF_ANCESTOR] != OB_NO_CLASS) {
    // The ancestor's word belongs to the resolved group. If the ancestor fails, failed is set but
    // the names of this class are still collected.
    collect_names(c, g, d->classDef->w[OB_CDEF_ANCESTOR], mode, ancestors, localOnly, ide, out, failed, depth + 1);
  }
  OB_TYPEDEF* s = section_of(g);
  for (std::uint32_t i = 0; d->protoElements && i < d->classDef->w[OB_CDEF_PROTOS]; ++i) {
    const OB_PROTOTYPE& p = *d->protoElements[i].proto;
    const bool event = (p.bits & kEventBit) != 0;
    const std::uint16_t kind = (p.bits >> 9) & 7;
    // Mode 0 drops events and mode 1 drops functions; mode 2 keeps both.
    if ((mode == 0 && event) || (mode == 1 && !event)) continue;
    // The local filter works only in mode 1; in the other modes the flag has no effect.
    if (mode == 1 && localOnly && !(p.flags & 2)) continue;
    if (ide && (kind == 2 || kind == 5)) continue;
    const char16_t* name = conpool_text(s->names, p.name);
    if (name && event && name[0] == u'+') ++name;
    OB_PROTO_NAME_INFO info{};
    info.groupId = g->groupId;
    info.classWord = w;
    info.protoIndex = static_cast<std::uint16_t>(i);
    info.vtableId = p.vtableId;
    info.event = event ? 1 : 0;
    info.name = name;
    info.className = class_name(g, w);
    info.external = kind == 2 || kind == 5;
    info.remote = kind == 4;
    info.eventId = event ? p.eventId : 0xFFFF;
    info.returnType = p.returnType;
    // This points straight into the signature pool and is not a copy, so it depends on the group
    // staying loaded. It can be null while argCount is above 0, when the records cannot be read.
    info.args = stored_args(s, p);
    info.argCount = p.bits & 0xFF;
    out->push_back(info);
  }
}

// Collects into a vector first, because the number is unknown until the ancestors are done, then
// copies it to one block the caller can free.
OB_PROTO_NAME_INFO* proto_names(ob_this* c, OB_GROUP_DATA* g, std::uint16_t w, std::int32_t mode,
                                std::int32_t ancestors, std::int32_t localOnly, bool ide, std::uint32_t* count,
                                std::int32_t* failed) {
  std::int32_t f = 0;
  std::vector<OB_PROTO_NAME_INFO> out;
  collect_names(c, g, w, mode, ancestors != 0, localOnly != 0, ide, &out, &f, 0);
  // Set before the early returns, so it is valid with a null result too. It tells of classes that
  // could not be resolved, not of a failed allocation.
  if (failed) *failed = f;
  if (count) *count = 0;
  if (out.empty()) return nullptr;
  const auto n = static_cast<std::uint32_t>(out.size());
  auto* block = static_cast<OB_PROTO_NAME_INFO*>(
      kvstg_alc(c->storage, n * static_cast<std::uint32_t>(sizeof(OB_PROTO_NAME_INFO)), c->infoPool));
  if (!block) return nullptr;
  std::memcpy(static_cast<void*>(block), out.data(), n * sizeof(OB_PROTO_NAME_INFO));
  // The count is set only once the block exists, so a null result goes with 0.
  if (count) *count = n;
  return block;
}

// A type word from a type's name: a simple type, or the class the group names.
bool type_of(ob_this* c, OB_GROUP_DATA* g, const char16_t* name, std::uint16_t* word) {
  // Simple types are tried first, so their names win over a class of the same name. Without a
  // group only they can be found.
  const std::int32_t simple = ot_type_srch(name);
  if (simple >= 0) {
    *word = static_cast<std::uint16_t>(simple);
    return true;
  }
  std::int32_t status = 0;
  *word = g ? ob_get_local_class(c, g, name, 2, &status) : OB_NO_CLASS;
  return *word != OB_NO_CLASS;
}

}  // namespace

extern "C" {

OB_PROTO_NAME_INFO* ob_get_type_proto_names(ob_this* c, OB_GROUP_DATA* g, std::uint16_t w, std::int32_t mode,
                                            std::int32_t ancestors, std::int32_t localOnly, std::uint32_t* count,
                                            std::int32_t* failed) {
  return proto_names(c, g, w, mode, ancestors, localOnly, false, count, failed);
}

OB_PROTO_NAME_INFO* ob_get_type_proto_names_for_ide(ob_this* c, OB_GROUP_DATA* g, std::uint16_t w, std::int32_t mode,
                                                    std::int32_t ancestors, std::int32_t localOnly,
                                                    std::uint32_t* count, std::int32_t* failed) {
  return proto_names(c, g, w, mode, ancestors, localOnly, true, count, failed);
}

// Turns parallel arrays of texts into argument records. The outputs are set only at the end: on
// failure the list is null and returnWord is untouched. With count 0 the call succeeds with a null
// list.
std::int32_t ob_create_proto_args(ob_this* c, std::uint16_t groupId, const char16_t* returnType, std::uint16_t count,
                                  const std::uint16_t* modes, const char16_t* const* types,
                                  const char16_t* const* names, const std::int32_t* arrays, std::uint16_t* returnWord,
                                  OB_PROTO_ARG** list) {
  if (list) *list = nullptr;
  OB_GROUP_DATA* g = ob_group_data(c, groupId);
  OB_TYPEDEF* s = section_of(g);
  std::uint16_t ret = 0;
  if (!list || !s || (returnType && !type_of(c, g, returnType, &ret))) return 0;
  auto* args = count ? static_cast<OB_PROTO_ARG*>(ob_pool_alloc(c, count * static_cast<std::uint32_t>(sizeof(OB_PROTO_ARG)), nullptr))
                     : nullptr;
  if (count && !args) return 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    OB_PROTO_ARG& a = args[i];
    // The record starts without a name (0xFFFF) and without an array definition; an array argument
    // gets only its flag here.
    a = OB_PROTO_ARG{0xFFFF, 0, 0, 0};
    if (!types || !type_of(c, g, types[i], &a.type)) {
      ob_free_memory(c, args);
      return 0;
    }
    // The mode moves to bits 1-2 and the array flag takes bit 0: a by-reference array gives 3, a
    // read-only one 7. Without modes the arguments pass by value.
    a.flags = static_cast<std::uint16_t>(((modes ? modes[i] : 0) & 3) << 1 | (arrays && arrays[i] ? 1 : 0));
    if (names && names[i]) {
      std::u16string lower(names[i]);
      for (char16_t& ch : lower) ch = kvp::text::char_lower(ch);
      a.name = add_text(c, s->names, lower);
      if (a.name == OB_CONST_FAILED) {
        ob_free_memory(c, args);
        return 0;
      }
    }
  }
  if (returnWord) *returnWord = ret;
  *list = args;
  return 1;
}

std::int32_t ob_create_proto_throws_list(ob_this* c, std::uint16_t groupId, std::uint16_t count,
                                         const char16_t* const* names, std::uint16_t** list) {
  if (list) *list = nullptr;
  OB_GROUP_DATA* g = ob_group_data(c, groupId);
  // An empty list counts as a failure here, unlike in ob_create_proto_args.
  if (!list || !g || !names || !count) return 0;
  auto* words = static_cast<std::uint16_t*>(ob_pool_alloc(c, 2u * count, nullptr));
  if (!words) return 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::int32_t status = 0;
    words[i] = names[i] ? ob_get_local_class(c, g, names[i], 2, &status) : OB_NO_CLASS;
    // One missing or unknown name makes the whole call fail; a partial list is never handed out.
    if (words[i] == OB_NO_CLASS) {
      ob_free_memory(c, words);
      return 0;
    }
  }
  *list = words;
  return 1;
}

// Reads all it needs from the source, refills the work table from the target class, declares the
// copy there and processes the table. The target's prototypes stay as they are unless the
// declaration succeeds.
std::uint16_t ob_type_proto_clone(ob_this* c, OB_GROUP_DATA* sg, std::uint16_t sw, std::uint16_t vtableId,
                                  OB_GROUP_DATA* tg, std::uint16_t tw, std::int32_t* status) {
  const kvvm::ob::LookupsChanging changing;
  // The early returns below report this value without setting it themselves.
  set_status(status, 2);
  OB_TYPE_DESCRIPTOR* sd = type_descriptor(sg, sw);
  OB_TYPE_DESCRIPTOR* td = type_descriptor(tg, tw);
  if (!sd || !td || !sd->classDef || !td->classDef || !sd->protoVtable || vtableId >= sd->classDef->w[OB_CDEF_VTABLE]) {
    return 0xFFFF;
  }
  const OB_VTABLE_ENTRY& slot = sd->protoVtable[vtableId];
  // The slot has to name the source class itself; a slot that points to another class, such as an
  // inherited one, is turned down.
  if (slot.groupId != sg->groupId || slot.classWord != sd->slot->classWord || slot.protoIndex >= sd->classDef->w[OB_CDEF_PROTOS]) {
    return 0xFFFF;
  }
  const OB_PROTOTYPE p = *sd->protoElements[slot.protoIndex].proto;
  OB_TYPEDEF* ss = section_of(sg);
  const char16_t* stored = conpool_text(ss->names, p.name);
  if (!stored) return 0xFFFF;
  const bool event = (p.bits & kEventBit) != 0;
  const std::u16string name(event && stored[0] == u'+' ? stored + 1 : stored);
  std::vector<OB_PROTO_ARG> args = kvvm::ob::proto_args(sg, p);
  std::vector<std::u16string> argNames;
  // The argument names and array definitions move into the target's pool.
  OB_TYPEDEF* ts = section_of(tg);
  for (OB_PROTO_ARG& a : args) {
    // Within one group the name offsets are valid as they stand, so nothing needs to be added.
    if (sg == tg) break;
    if (a.name != 0xFFFF) {
      const char16_t* text = conpool_text(ss->names, a.name);
      a.name = text ? conpool_add_text(c, ts->names, text) : 0xFFFF;
    }
  }
  const char16_t* library = p.library ? conpool_text(ss->names, p.library) : nullptr;
  const char16_t* alias = p.alias != 0xFFFF ? conpool_text(ss->names, p.alias) : nullptr;
  std::vector<std::uint16_t> thrown;
  const std::uint16_t thrownCount = static_cast<std::uint16_t>(p.flags >> 8);
  if (thrownCount && p.thrown) {
    const std::uint8_t* t = static_cast<const std::uint8_t*>(ss->names && ss->names->data ? ss->names->data : nullptr);
    const std::uint32_t off = p.thrown & 0x7FFFFFFFu;
    // The bounds test does not depend on i: a list that would run past the pool is left out whole,
    // not cut short.
    for (std::uint32_t i = 0; t && off + 2u * thrownCount <= ss->names->dataUsed && i < thrownCount; ++i) {
      thrown.push_back(get16(t + off + 2 * i));
    }
  }
  // This has to come before the declaration: it lets duplicates be found and keeps the target's
  // own prototypes when the table is processed.
  if (ob_type_reprocess_protos(c, tg, tw, nullptr, 0, nullptr, 0, 0)) return 0xFFFF;
  OB_PROTO_DECL decl{};
  // The texts are copied so that the declaration does not point into a pool that
  // ob_type_proto_decl itself adds to when both classes share a group.
  const std::u16string libraryText(library ? library : u""), aliasText(alias ? alias : u"");
  decl.name = name.c_str();
  decl.event = event;
  decl.returnType = p.returnType;
  decl.moduleId = 0xFFFF;
  decl.args = args.data();
  decl.argCount = static_cast<std::uint16_t>(args.size());
  decl.kind = (p.bits >> 9) & 7;
  decl.library = library ? libraryText.c_str() : nullptr;
  decl.alias = alias ? aliasText.c_str() : nullptr;
  decl.systemNumber = p.systemNumber;
  decl.extraBits = (p.bits >> 14) & 3;
  decl.access = (p.bits >> 12) & 3;
  decl.obsolete = p.flags & 1;
  // The copy is never local, even when its source is.
  decl.local = 0;
  decl.eventId = p.eventId;
  decl.external = (p.flags >> 3) & 1;
  decl.thrown = thrown.empty() ? nullptr : thrown.data();
  decl.thrownCount = static_cast<std::uint16_t>(thrown.size());
  std::int32_t st = 0;
  const std::uint16_t index = ob_type_proto_decl(c, tg, tw, &decl, &st);
  // A duplicate (status 1) ends here as well, so the caller gets 0xFFFF and not the index of the
  // equal prototype.
  if (st) {
    set_status(status, st);
    return 0xFFFF;
  }
  // The routine-name entry, without a routine.
  const std::u16string entryName = (event ? u"+" : u"") + name;
  std::int32_t declared = 0;
  const std::uint16_t module = ob_looksym_dup_declare(c, &td->routineNames, entryName.c_str(), &declared);
  // The module id must be in the record before processing, which uses it to point the new name
  // entry at the prototype.
  ob_update_proto_mod_id(c, index, module);
  ob_update_proto_rout_id(c, index, 0xFFFF);
  ob_type_process_protos(c, tg, tw);
  set_status(status, 0);
  return index;
}

}  // extern "C"

namespace kvvm::ob {

// Decodes the stored bytes into records of its own, so the result stays usable after the class or
// the pool changes. When the bytes cannot be read it is empty even though the count in bits is not
// 0.
std::vector<OB_PROTO_ARG> proto_args(OB_GROUP_DATA* g, const OB_PROTOTYPE& p) {
  std::vector<OB_PROTO_ARG> args;
  const OB_TYPEDEF* s = g ? section_of(g) : nullptr;
  if (const std::uint8_t* r = s ? stored_args(s, p) : nullptr) {
    for (std::uint32_t i = 0; i < (p.bits & 0xFFu); ++i, r += 12) {
      args.push_back(OB_PROTO_ARG{get32(r), get32(r + 4), get16(r + 8), get16(r + 10)});
    }
  }
  return args;
}

bool proto_arg(OB_GROUP_DATA* g, const OB_PROTOTYPE& p, std::uint32_t index, OB_PROTO_ARG* out) {
  const OB_TYPEDEF* s = g ? section_of(g) : nullptr;
  const std::uint8_t* r = s && index < (p.bits & 0xFFu) ? stored_args(s, p) : nullptr;
  if (!r) return false;
  // Records are 12 bytes apart, so index 2 starts at byte 24. stored_args has checked the whole
  // list, which covers any index below the count.
  r += 12 * index;
  *out = OB_PROTO_ARG{get32(r), get32(r + 4), get16(r + 8), get16(r + 10)};
  return true;
}

bool proto_arg_is_array(OB_GROUP_DATA* g, const OB_PROTO_ARG& a) {
  const OB_TYPEDEF* s = g ? section_of(g) : nullptr;
  // Without a type section the name cannot be read, so the flag alone decides.
  return s ? is_array_arg(s, a.name, a.flags) : (a.flags & 1) != 0;
}

}  // namespace kvvm::ob
