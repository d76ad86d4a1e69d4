// Class declaration, naming, deletion and renaming by class handle, and the
// user events of a class.
#include "vm/objmgr/obclassdecl.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/text/text.h"
#include "vm/objmgr/obclass.h"
#include "vm/objmgr/obfield.h"
#include "vm/objmgr/obglbsym.h"
#include "vm/objmgr/obgroupio.h"
#include "vm/objmgr/obinternal.h"
#include "vm/objmgr/oblookups.h"
#include "vm/objmgr/obobjloc.h"
#include "vm/objmgr/obproto.h"
#include "vm/objmgr/obsearch.h"
#include "vm/objmgr/obtypes.h"
#include "vm/objmgr/obsymtab.h"
#include "vm/objmgr/obvalue.h"
#include "vm/values/otargs.h"
#include "vm/window/fnevents.h"

namespace kvvm::ob {

namespace {

// The functions split a class handle into a group id and a class word, fetch the group's data and
// descriptor, and then read or change the tables kept there. The top two bits of the word choose
// the path: 0 is a simple type, 1 a system class, 2 a class defined by a user. Lookups that may
// meet a reference to a class elsewhere call ob_class_indirect, which can replace both group and
// word. Event functions find a prototype by name or vtable number, edit it in place and rebuild
// the event table when event ids change. Descriptors and name pointers belong to the group's
// tables, so names needed across a change are copied first.
constexpr std::int32_t kTraceClasses = 25;
// Returned when the group or the name is missing. A declaration that fails later returns the group
// id with OB_NO_CLASS instead, so callers have to test the class part of the handle too.
constexpr ob_class_hndl kNoHandle = 0xFFFFFFFFu;
// Set in a prototype's bits when it is an event. The low byte of the same field holds the argument
// count, so the two must be masked apart.
constexpr std::uint16_t kEventBit = 0x0100;

// Null gives an empty string. Class names are lowered with this before they are declared, looked
// up or renamed.
std::u16string lower(const char16_t* text) {
  std::u16string out(text ? text : u"");
  for (char16_t& ch : out) ch = kvp::text::char_lower(ch);
  return out;
}

// Tells where a name ends, so that without_block does not take one name for the start or tail of a
// longer one.
bool name_char(char16_t ch) {
  return (ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z') || (ch >= u'0' && ch <= u'9') || ch == u'_' ||
         ch == u'#' || ch == u'%' || ch == u'$' || ch == 1 || (ch >= 0x80 && ch <= 0xFF);
}

bool same_nocase(const std::u16string& a, const std::u16string& b) { return lower(a.c_str()) == lower(b.c_str()); }

// Looks only in the group named by the handle, without following references and without falling
// back to the system group. The group comes back through g even when the descriptor is null.
OB_TYPE_DESCRIPTOR* own_descriptor(ob_this* c, ob_class_hndl h, OB_GROUP_DATA** g) {
  *g = group_data_of(c, ob_class_hndl_group(h));
  return *g ? type_descriptor(*g, ob_class_hndl_class(h)) : nullptr;
}

// The forward text without the declaration block of the class.
std::u16string without_block(const std::u16string& text, const std::u16string& name) {
  std::u16string out;
  std::size_t at = text.find(u"type ");
  // Everything before the first declaration is kept as it stands, or the whole text when there is
  // none.
  out += text.substr(0, at == std::u16string::npos ? text.size() : at);
  const std::u16string wanted = lower(name.c_str());
  while (at != std::u16string::npos) {
    const std::size_t end = text.find(u"end type", at);
    if (end == std::u16string::npos) break;
    // The 8 is the length of "end type", so the block includes its own closing words.
    const std::u16string block = text.substr(at, end + 8 - at);
    const std::u16string head = lower(block.substr(0, 7 + wanted.size()).c_str());
    bool ours = false;
    // The name may begin at offset 5, directly after "type ", or up to two characters later. The
    // head is cut at 7 plus the name's length, which is just enough for the last of these tries.
    for (std::size_t p = 5; p <= 7 && !ours; ++p) {
      if (head.compare(p, wanted.size(), wanted) != 0) continue;
      const bool before = p > 0 && name_char(head[p - 1]);
      // Removing cb_1 must not remove cb_10: in "type cb_10 from" the name matches at 5, but the
      // character at 5 + 4 = 9 is "0", a name character, so the block is kept.
      const bool after = p + wanted.size() < block.size() && name_char(block[p + wanted.size()]);
      ours = !before && !after;
    }
    // Text between blocks is not copied; a line break after each kept block takes its place.
    if (!ours) out += block + u"\r\n";
    at = text.find(u"type ", end + 8);
  }
  // The closing words lie after the last block and were not copied by the loop, so they are added
  // again here.
  return out + u"end forward";
}

void edit_forward_text(ob_this* c, OB_GROUP_DATA* g, const std::u16string& name) {
  // The group's forward declarations are kept as the source text of a class named _initsrc. A
  // group without that class or without source has nothing to edit.
  OB_TYPE_DESCRIPTOR* d = type_descriptor(g, ob_type_reference(c, g, u"_initsrc"));
  if (!d || !d->source || !d->sourceLength) return;
  // sourceLength counts the closing null, so it is left out here; the next line also cuts the text
  // at any earlier null.
  std::u16string text(d->source, d->sourceLength - 1);
  text = text.substr(0, text.find(u'\0'));
  const std::u16string edited = without_block(text, name);
  // Two bytes per character plus the null, taken from the group's own pool because the class
  // source goes on pointing at text of this group. If the allocation fails, the old source stays
  // in place.
  auto* block = static_cast<char16_t*>(kvstg_alc(c->storage, static_cast<std::uint32_t>((edited.size() + 1) * 2), g->subPool));
  if (!block) return;
  std::copy(edited.begin(), edited.end(), block);
  block[edited.size()] = 0;
  ob_set_class_source(c, g, d->slot->classWord, block, static_cast<std::uint32_t>(edited.size() + 1));
}

// The prototype of an event of the class by name ("+" and case ignored), or -1.
std::int32_t event_proto(OB_GROUP_DATA* g, OB_TYPE_DESCRIPTOR* d, const std::u16string& name) {
  auto* s = static_cast<OB_TYPEDEF*>(g->typeSection);
  for (std::uint32_t i = 0; d->protoElements && i < d->classDef->w[OB_CDEF_PROTOS]; ++i) {
    const OB_PROTOTYPE& p = *d->protoElements[i].proto;
    const char16_t* text = conpool_text(s->names, p.name);
    // The event bit keeps a function of the same name from matching. The result is an index into
    // protoElements, not the vtable number that ob_new_event returns.
    if ((p.bits & kEventBit) && text && same_nocase(text, name)) return static_cast<std::int32_t>(i);
  }
  return -1;
}

// Search names carry a leading plus, like the names ob_update_event stores: "clicked" becomes
// "+clicked", "+clicked" is left alone, and null becomes "+".
std::u16string event_name(const char16_t* name) {
  std::u16string n(name ? name : u"");
  if (n.empty() || n[0] != u'+') n = u"+" + n;
  return n;
}

// The prototype of an event whose stored name equals the text exactly, or -1.
std::int32_t exact_event_proto(OB_GROUP_DATA* g, OB_TYPE_DESCRIPTOR* d, const std::u16string& name) {
  auto* s = static_cast<OB_TYPEDEF*>(g->typeSection);
  for (std::uint32_t i = 0; d->protoElements && i < d->classDef->w[OB_CDEF_PROTOS]; ++i) {
    const OB_PROTOTYPE& p = *d->protoElements[i].proto;
    const char16_t* text = conpool_text(s->names, p.name);
    if ((p.bits & kEventBit) && text && name == text) return static_cast<std::int32_t>(i);
  }
  return -1;
}

// The event number of a system event token name: false when unknown.
bool system_event(const char16_t* token, std::uint16_t* eventId) {
  if (!token || !*token) return false;
  const std::int32_t n = FN_SysEvtSrch(token);
  // The output is left untouched on failure, so a caller that preset it to 0xFFFF still holds "no
  // system event".
  if (n < 0) return false;
  *eventId = static_cast<std::uint16_t>(n);
  return true;
}

// A system event's declaration as the texts ob_create_proto_args takes.
struct SystemEventDecl {
  std::vector<std::u16string> nameTexts, typeTexts;
  std::vector<const char16_t*> names, types;
  std::vector<std::uint16_t> modes;
  const char16_t* returnType = nullptr;

  bool read(ob_this* c, std::uint16_t eventId) {
    std::uint32_t count = 0;
    std::uint16_t ret = 0;
    // Index -1 asks for the argument count and the return type; indexes from 0 up ask for one
    // argument each.
    if (!FN_LookupEventDecl(eventId, &count, &ret, nullptr, nullptr, -1)) return false;
    returnType = ot_get_class_name(c, nullptr, ret);
    for (std::uint32_t i = 0; i < count; ++i) {
      std::uint16_t type = 0;
      std::uint32_t passing = 0;
      const char16_t* name = nullptr;
      if (!FN_LookupEventDecl(eventId, nullptr, &type, &passing, &name, static_cast<std::int32_t>(i))) return false;
      const char16_t* typeName = ot_get_class_name(c, nullptr, type);
      if (!typeName || !name) return false;
      nameTexts.emplace_back(name);
      typeTexts.emplace_back(typeName);
      modes.push_back(static_cast<std::uint16_t>(passing));
    }
    // The pointers are taken only after both text vectors are complete. Growing a vector moves its
    // strings, and a short string keeps its characters inside itself, so pointers taken in the
    // first loop could dangle. For the same reason the struct must outlive every use of names and
    // types.
    for (std::size_t i = 0; i < nameTexts.size(); ++i) {
      names.push_back(nameTexts[i].c_str());
      types.push_back(typeTexts[i].c_str());
    }
    return returnType != nullptr;
  }
};

// The class's event table follows its prototypes' event ids.
void refresh_event_table(ob_this* c, OB_GROUP_DATA* g, OB_TYPE_DESCRIPTOR* d) { ob_build_proto_vtable(c, g, d); }

// The entry of the class's prototype-name table named old takes the new name.
void rename_proto_entry(ob_this* c, OB_TYPE_DESCRIPTOR* d, const char16_t* old, const std::u16string& name) {
  if (!old) return;
  // The prototype-name table is keyed by lowered names, so both names are lowered whatever case
  // the prototype itself stores.
  const std::u16string from = lower(old), to = lower(name.c_str());
  ob_looksym_rename(c, &d->routineNames, from.c_str(), to.c_str());
}

// Shared end of both declare functions. The ancestor is passed by name because its word may belong
// to another group; ob_get_local_class turns the name into a word that is valid in g.
ob_class_hndl declare(ob_this* c, OB_GROUP_DATA* g, std::uint16_t groupId, const char16_t* name,
                      const char16_t* ancestorName, std::uint16_t within) {
  std::uint16_t ancestor = OB_NO_CLASS;
  std::int32_t status = 0;
  if (ancestorName) {
    ancestor = ob_get_local_class(c, g, ancestorName, 0, &status);
    if (ancestor == OB_NO_CLASS) return ob_make_class_hndl(groupId, OB_NO_CLASS);
  }
  const std::u16string stored = lower(name);
  const std::uint16_t w = ob_type_declare(c, g, stored.c_str(), 2, OB_SLOT_CLASS, ancestor, within, 0, &status);
  if (w == OB_NO_CLASS) return ob_make_class_hndl(groupId, OB_NO_CLASS);
  // A class within another is also a field of its container, with the same name and the new class
  // as its type. A result of 1 from the field add is treated as failure.
  if (within != OB_NO_CLASS && ob_type_field_add(c, g, within, stored.c_str(), w) == 1) {
    return ob_make_class_hndl(groupId, OB_NO_CLASS);
  }
  return ob_make_class_hndl(groupId, w);
}

}  // namespace

}  // namespace kvvm::ob

using namespace kvvm::ob;

extern "C" {

ob_class_hndl ob_class_declare(ob_this* c, std::uint16_t groupId, const char16_t* name, std::uint16_t ancestor,
                               std::uint16_t within) {
  // The functions here that declare, rename or delete classes, or change events, hold this object
  // until they return.
  const kvvm::ob::LookupsChanging changing;
  OB_ENTER(c, kTraceClasses, u"ob_class_declare");
  OB_GROUP_DATA* g = group_data_of(c, groupId);
  if (!g || !name) return kNoHandle;
  std::u16string ancestorName;
  if (ancestor != OB_NO_CLASS) {
    // A system class is named from the system group, any other from this group. For example 0x4005
    // >> 14 is 1, so the system group is asked, while 0x8005 >> 14 is 2 and g is asked.
    const char16_t* n = class_name((ancestor >> 14) == 1 ? system_group(c) : g, ancestor);
    if (!n) return ob_make_class_hndl(groupId, OB_NO_CLASS);
    ancestorName = n;
  }
  return declare(c, g, groupId, name, ancestor != OB_NO_CLASS ? ancestorName.c_str() : nullptr, within);
}

// Differs from ob_class_declare in that the ancestor is a full handle and may lie in another
// group. It is also required: a handle that yields no name ends the call before anything is
// declared.
ob_class_hndl ob_class_declare_inh(ob_this* c, std::uint16_t groupId, const char16_t* name, ob_class_hndl ancestor,
                                   std::uint16_t within) {
  const kvvm::ob::LookupsChanging changing;
  OB_ENTER(c, kTraceClasses, u"ob_class_declare_inh");
  OB_GROUP_DATA* g = group_data_of(c, groupId);
  OB_GROUP_DATA* ag = group_data_of(c, ob_class_hndl_group(ancestor));
  if (!g || !name) return kNoHandle;
  const char16_t* n = ag ? class_name(ag, ob_class_hndl_class(ancestor)) : nullptr;
  if (!n) return ob_make_class_hndl(groupId, OB_NO_CLASS);
  const std::u16string ancestorName(n);
  return declare(c, g, groupId, name, ancestorName.c_str(), within);
}

ob_class_hndl ob_class_reference(ob_this* c, std::uint16_t groupId, const char16_t* name) {
  OB_ENTER(c, kTraceClasses, u"ob_class_reference");
  OB_GROUP_DATA* g = group_data_of(c, groupId);
  if (!g || !name) return kNoHandle;
  std::u16string n = lower(name);
  // Only the part after the last colon is looked up, so "a::b" is searched as "b".
  const std::size_t colon = n.rfind(u':');
  if (colon != std::u16string::npos) n = n.substr(colon + 1);
  // The handle carries the caller's group id even when the word found is a system class or
  // OB_NO_CLASS.
  return ob_make_class_hndl(groupId, ob_type_reference(c, g, n.c_str()));
}

const char16_t* ob_class_name(ob_this* c, ob_class_hndl h) {
  OB_GROUP_DATA* g = group_data_of(c, ob_class_hndl_group(h));
  std::uint16_t w = ob_class_hndl_class(h);
  // With both top bits clear the word is a simple type, which has no entry among the group's
  // classes.
  if (!(w & 0xC000)) return nullptr;
  // System classes may come with a group id that finds no group; the bits of the word are enough
  // to choose the system group.
  if ((w >> 14) == 1 && !g) g = system_group(c);
  if (!g || !ob_class_indirect(c, &g, &w)) return nullptr;
  return class_name(g, w);
}

// Both ways out return a duplicate from the pool, unlike ob_class_name, which returns the pointer
// class_name gives.
char16_t* ob_get_full_qualified_typename(ob_this* c, std::uint16_t groupId, std::uint16_t w) {
  OB_GROUP_DATA* g = group_data_of(c, groupId);
  if (!g) return nullptr;
  // The group's primary class is the one its global symbols declare under
  // the group's own name: it is named by the group's entry.
  const char16_t* own = group_name(g);
  const OB_GLBSYM_ENTRY* decl = own ? ob_glbsym_decl_search(c, g, own, OB_GLB_CLASS) : nullptr;
  if (decl && decl->third == w && g->entryName) {
    std::u16string entry = g->entryName;
    // Only the last extension is removed: "w_main.srw" gives "w_main", and "a.b.srw" gives "a.b".
    const std::size_t dot = entry.rfind(u'.');
    if (dot != std::u16string::npos) entry.resize(dot);
    return ob_pool_dup_wstring(c, entry.c_str(), nullptr);
  }
  const char16_t* name = class_name(g, w);
  return name ? ob_pool_dup_wstring(c, name, nullptr) : nullptr;
}

// Prefers the class of the live instance over the declared type, since a variable can hold an
// object of a descendant class. Simple types are named directly and enumerations give null.
const char16_t* ob_get_type_name(ob_this* c, const OT_DATA_NODE* value) {
  if (!c || !value) return nullptr;
  if (ot_is_simple(value->type)) return ot_get_class_name(c, nullptr, value->type);
  OB_GROUP_DATA* g = static_cast<OB_GROUP_DATA*>(c->currentGroup);
  if ((value->style & OT_STYLE_ENUM) || ob_is_type_enum(c, (value->type >> 14) == 1 ? system_group(c) : g, value->type)) {
    return nullptr;
  }
  OB_RUNTIME_CLASS* rc = nullptr;
  // The order of the tests matters: the value is used as an object only once it is known to be a
  // single, non-null pointer. A failed getClassRef falls through to the declared type.
  if (ot_storage(value) == OT_STORE_POINTER && !ot_is_array(value) && !ot_is_refpkt(value) && value->value &&
      ot_ptr<OB_OBJECT>(value)->getClassRef(&rc) >= 0 && rc && rc->group) {
    return class_name(rc->group, rc->classWord);
  }
  // No instance: the declared class's name.
  return ot_get_class_name(c, g, value->type);
}

ob_class_hndl ob_get_class_from_name(ob_this* c, const char16_t* name, std::int32_t* isEnumeration) {
  if (isEnumeration) *isEnumeration = 0;
  if (!c || !name) return kNoHandle;
  const std::int32_t simple = ot_type_srch(name);
  // Below 0x4000 both top bits are clear, which is the range of simple types; these are returned
  // under the system group's id, or OB_NO_GROUP when there is no system group.
  if (simple != 0xFFFF && simple >= 0 && simple < 0x4000) {
    return ob_make_class_hndl(c->systemGroup ? c->systemGroupId : OB_NO_GROUP, static_cast<std::uint16_t>(simple));
  }
  const std::u16string lowered = lower(name);
  std::uint16_t groupId = OB_NO_GROUP, w = OB_NO_CLASS;
  // The current group's names, the system type group's, then the
  // application and the library list.
  OB_GROUP_DATA* sys = system_group(c);
  for (OB_GROUP_DATA* where : {static_cast<OB_GROUP_DATA*>(c->currentGroup), sys}) {
    // The first group that knows the name wins, so a name in the current group hides the same name
    // in the system group.
    if (!where || w != OB_NO_CLASS) continue;
    w = ob_type_reference(c, where, lowered.c_str());
    // A name found through the current group can still be a system class. Its handle must then
    // carry the system group's id, because the word is only meaningful there.
    if (w != OB_NO_CLASS) groupId = (w >> 14) == 1 && sys ? sys->groupId : where->groupId;
  }
  if (w == OB_NO_CLASS) w = ob_class_srch_by_name(c, lowered.c_str(), &groupId);
  if (w == OB_NO_CLASS || groupId == OB_NO_GROUP) return kNoHandle;
  OB_GROUP_DATA* g = group_data_of(c, groupId);
  if (isEnumeration && g) *isEnumeration = ob_is_type_enum(c, g, w) ? 1 : 0;
  return ob_make_class_hndl(groupId, w);
}

// For a class inside a primary class, finds its counterpart through the primary class. A class
// that is itself primary, or has none, gives its own group with OB_NO_CLASS.
ob_class_hndl ob_get_sec_class_ancestor(ob_this* c, ob_class_hndl h) {
  OB_GROUP_DATA* g = group_data_of(c, ob_class_hndl_group(h));
  std::uint16_t w = ob_class_hndl_class(h);
  if (!g || !ob_class_indirect(c, &g, &w)) return kNoHandle;
  // ob_get_primary_class and ob_parallel_ancestor may each move the group they are given, so both
  // get a copy and g stays the group of w.
  OB_GROUP_DATA* pg = g;
  const std::uint16_t primary = ob_get_primary_class(c, &pg, w);
  if (primary == OB_NO_CLASS || (pg == g && primary == w)) return ob_make_class_hndl(g->groupId, OB_NO_CLASS);
  OB_GROUP_DATA* ag = g;
  const std::uint16_t ancestor = ob_parallel_ancestor(c, &ag, w, pg, primary);
  return ob_make_class_hndl(ag ? ag->groupId : OB_NO_GROUP, ancestor);
}

// Names the entry the handle points at in its own group, even if it is only a reference;
// ob_class_name follows the reference first.
const char16_t* ob_class_name_not_indirect(ob_this* c, ob_class_hndl h) {
  OB_GROUP_DATA* g = group_data_of(c, ob_class_hndl_group(h));
  return g ? class_name(g, ob_class_hndl_class(h)) : nullptr;
}

ob_class_hndl ob_get_parent_class(ob_this* c, ob_class_hndl h) {
  if (ob_class_hndl_class(h) == OB_NO_CLASS) return kNoHandle;
  OB_GROUP_DATA* g = nullptr;
  OB_TYPE_DESCRIPTOR* d = own_descriptor(c, h, &g);
  if (!d || !d->classDef) return kNoHandle;
  std::uint16_t w = d->classDef->w[OB_CDEF_ANCESTOR];
  // A class with no ancestor gives OB_NO_GROUP with OB_NO_CLASS, while a bad handle or a class
  // without a definition gives kNoHandle.
  if (w == OB_NO_CLASS) return ob_make_class_hndl(OB_NO_GROUP, OB_NO_CLASS);
  OB_GROUP_DATA* ag = g;
  const bool resolved = ob_class_indirect(c, &ag, &w) && ag;
  // An ancestor that cannot be resolved is marked by OB_NO_GROUP, not by its word, so callers must
  // test the group as well.
  return ob_make_class_hndl(resolved ? ag->groupId : OB_NO_GROUP, w);
}

ob_class_hndl ob_get_within_class(ob_this* c, ob_class_hndl h) {
  OB_GROUP_DATA* g = group_data_of(c, ob_class_hndl_group(h));
  if (!g) return kNoHandle;
  return ob_make_class_hndl(ob_class_hndl_group(h), ob_get_nested_class(c, g, ob_class_hndl_class(h)));
}

// Tests the group first because an unresolved parent may still carry a word with the user bits:
// 0x8003 >> 14 is 2, but with OB_NO_GROUP the answer is 0.
std::int32_t ob_is_inh_from_user_class(ob_this* c, ob_class_hndl h) {
  const ob_class_hndl parent = ob_get_parent_class(c, h);
  return ob_class_hndl_group(parent) != OB_NO_GROUP && (ob_class_hndl_class(parent) >> 14) == 2 ? 1 : 0;
}

std::int32_t ob_is_class_inherited(ob_this* c, ob_class_hndl h) {
  OB_GROUP_DATA* g = nullptr;
  OB_TYPE_DESCRIPTOR* d = own_descriptor(c, h, &g);
  if (!d || !d->classDef) return 0;
  const std::uint16_t ancestor = d->classDef->w[OB_CDEF_ANCESTOR];
  if (ancestor == OB_NO_CLASS) return 0;
  // A class that is not nested counts as inherited when its ancestor, followed into whatever group
  // holds it, is a user class rather than a system class.
  if (d->classDef->w[OB_CDEF_WITHIN] == OB_NO_CLASS) {
    OB_GROUP_DATA* ag = g;
    OB_TYPE_DESCRIPTOR* a = ob_get_class_entry(c, &ag, ancestor);
    return a && a->slot && (a->slot->classWord >> 14) == 2 ? 1 : 0;
  }
  // For a nested class the ancestor must have an inherited slot in this same group. A reference to
  // a global class means it was derived from a standalone class, which does not count here.
  OB_LOOKUP_ENTRY* e = class_entry(g, ancestor);
  if (!e || ref_kind(e->value.style) == kRefGlobalIndirect) return 0;
  OB_TYPE_DESCRIPTOR* a = type_descriptor(g, ancestor);
  return a && a->slot && slot_kind(a->slot->word) == OB_SLOT_INHERITED ? 1 : 0;
}

ob_class_hndl ob_classhndl_indirect(ob_this* c, ob_class_hndl h) {
  std::uint16_t w = ob_class_hndl_class(h);
  // Simple types need no resolving and come back under group 0 with the word unchanged.
  if (!(w & 0xC000)) return ob_make_class_hndl(0, w);
  OB_GROUP_DATA* g = group_data_of(c, ob_class_hndl_group(h));
  if ((w >> 14) == 1 && !g) g = system_group(c);
  if (!g || !ob_class_indirect(c, &g, &w) || !g) return ob_make_class_hndl(OB_NO_GROUP, OB_NO_CLASS);
  return ob_make_class_hndl(g->groupId, w);
}

void ob_class_delete(ob_this* c, ob_class_hndl h) {
  const kvvm::ob::LookupsChanging changing;
  OB_ENTER(c, kTraceClasses, u"ob_class_delete");
  OB_GROUP_DATA* g = nullptr;
  OB_TYPE_DESCRIPTOR* d = own_descriptor(c, h, &g);
  if (!d) return;
  const char16_t* raw = class_name(g, ob_class_hndl_class(h));
  // Copied because the name is still needed while the class's entries are being removed.
  const std::u16string name(raw ? raw : u"");
  OB_TRACE(c, kTraceClasses, u"Class : %s\n", name.c_str());
  // The field in the container goes first, while the descriptor can still tell which class
  // contains this one.
  if (d->classDef && d->classDef->w[OB_CDEF_WITHIN] != OB_NO_CLASS && !name.empty()) {
    ob_type_field_delete(c, g, d->classDef->w[OB_CDEF_WITHIN], name.c_str());
  }
  ob_type_delete(c, g, ob_class_hndl_class(h));
}

std::int32_t ob_class_rename(ob_this* c, ob_class_hndl h, const char16_t* newName) {
  const kvvm::ob::LookupsChanging changing;
  OB_GROUP_DATA* g = nullptr;
  OB_TYPE_DESCRIPTOR* d = own_descriptor(c, h, &g);
  const char16_t* raw = d ? class_name(g, ob_class_hndl_class(h)) : nullptr;
  if (!raw || !newName) return 0;
  // The old name is copied before the entry is renamed, because the container's field and the
  // inherited type are still found by it afterwards.
  const std::u16string old(raw);
  const std::u16string stored = lower(newName);
  OB_TRACE(c, kTraceClasses, u"Old Class : %s, New Class : %s\n", old.c_str(), stored.c_str());
  const std::int32_t renamed = ob_rename_class_entry(c, g, ob_class_hndl_class(h), stored.c_str());
  // Only 1 means success; any other code is passed on, and the container is not touched.
  if (renamed != 1) return renamed;
  const std::uint16_t within = d->classDef ? d->classDef->w[OB_CDEF_WITHIN] : OB_NO_CLASS;
  if (within == OB_NO_CLASS) return 1;
  const std::int32_t field = ob_type_field_rename(c, g, within, old.c_str(), stored.c_str());
  if (field != 1) return field;
  // Here the sense is reversed: a nonzero result from ob_restore_inherited_type makes the whole
  // rename return 0.
  return ob_restore_inherited_type(c, old.c_str(), g, within) ? 0 : 1;
}

void ob_class_delete_and_withinclass(ob_this* c, ob_class_hndl h, std::uint16_t baseType) {
  const kvvm::ob::LookupsChanging changing;
  OB_ENTER(c, kTraceClasses, u"ob_class_delete_and_withinclass");
  OB_GROUP_DATA* g = nullptr;
  OB_TYPE_DESCRIPTOR* d = own_descriptor(c, h, &g);
  if (!d) return;
  const std::uint16_t w = ob_class_hndl_class(h);
  const char16_t* raw = class_name(g, w);
  const std::u16string name(raw ? raw : u"");
  OB_TRACE(c, kTraceClasses, u"Class : %s\n", name.c_str());
  // The classes of the group of the base type that lie within this class.
  std::vector<std::uint16_t> nested;
  auto* s = static_cast<OB_TYPEDEF*>(g->typeSection);
  for (std::uint32_t i = 0; s && s->table && i < s->table->used; ++i) {
    const OB_TYPE_DESCRIPTOR& k = s->table->descriptors[i];
    // Only classes defined in this group are candidates; other slot kinds are passed over.
    if (!k.slot || (k.slot->word & 0x000F) != OB_SLOT_DEFINED || !k.classDef) continue;
    // A class whose container is itself must be skipped, or the recursion below would not end.
    if (k.classDef->w[OB_CDEF_WITHIN] != w || k.slot->classWord == w) continue;
    std::int32_t resolved = 0;
    // OB_NO_CLASS as base type takes every nested class. Otherwise only descendants of the base
    // type are deleted, and the test is repeated at each level of nesting.
    if (baseType == OB_NO_CLASS || ob_is_an_ancestor(c, g, k.slot->classWord, g, baseType, &resolved)) {
      nested.push_back(k.slot->classWord);
    }
  }
  // Deletion changes the table scanned above, so the words are collected first and deleted here.
  // Inner classes go before their container, and each call removes its own block from the forward
  // text.
  for (std::uint16_t n : nested) ob_class_delete_and_withinclass(c, ob_make_class_hndl(ob_class_hndl_group(h), n), baseType);
  if (!name.empty()) edit_forward_text(c, g, name);
  ob_class_delete(c, h);
}

// ---- Events -----------------------------------------------------------------------------------

std::uint16_t ob_new_event(ob_this* c, ob_class_hndl h, const char16_t* name, const char16_t* token,
                           const char16_t* returnType, std::uint16_t argCount, const char16_t* const* argNames,
                           const char16_t* const* argTypes, const std::uint16_t* modes, std::int32_t external) {
  const kvvm::ob::LookupsChanging changing;
  OB_GROUP_DATA* g = nullptr;
  OB_TYPE_DESCRIPTOR* d = own_descriptor(c, h, &g);
  if (!d || !name) return 0xFFFF;
  std::uint16_t eventId = 0xFFFF;
  // Declared outside the branch because argNames, argTypes and modes may point into it until the
  // prototype has been added.
  SystemEventDecl system;
  if (token && *token) {
    if (!system_event(token, &eventId)) return 0xFFFF;
    // The system event's own signature is used only if the caller gave no part of one. If any part
    // is given, the caller's signature stands and the token supplies only the event id.
    if (!argCount && !argNames && !argTypes && !modes && !returnType) {
      if (!system.read(c, eventId)) return 0xFFFF;
      returnType = system.returnType;
      argCount = static_cast<std::uint16_t>(system.names.size());
      argNames = system.names.data();
      argTypes = system.types.data();
      modes = system.modes.data();
    }
  }
  std::uint16_t ret = 0;
  OB_PROTO_ARG* args = nullptr;
  if (!ob_create_proto_args(c, g->groupId, returnType, argCount, modes, argTypes, argNames, nullptr, &ret, &args)) {
    return 0xFFFF;
  }
  const std::u16string stored = lower(name);
  OB_PROTO_DECL decl{};
  decl.name = stored.c_str();
  decl.event = 1;
  decl.returnType = returnType ? ret : 0;
  decl.moduleId = 0xFFFF;
  decl.args = args;
  decl.argCount = argCount;
  decl.extraBits = 2;
  decl.local = 1;
  decl.eventId = eventId;
  std::int32_t status = 0;
  const std::uint16_t index = ob_type_proto_add(c, g, ob_class_hndl_class(h), &decl, &status);
  if (args) ob_free_memory(c, args);
  // Fetched again because adding a prototype changes the class's tables, so the earlier pointer is
  // not relied on.
  d = type_descriptor(g, ob_class_hndl_class(h));
  if (index == 0xFFFF || status == 2 || !d || index >= d->classDef->w[OB_CDEF_PROTOS]) return 0xFFFF;
  OB_PROTOTYPE& p = *d->protoElements[index].proto;
  p.flags = static_cast<std::uint16_t>(external ? p.flags | 0x0008 : p.flags & ~0x0008);
  // The vtable number is returned, not the prototype index. ob_update_event indexes the vtable
  // with such a number.
  return p.vtableId;
}

// Ties an existing event to another system event and leaves its signature alone. An empty or
// unknown token returns 0 and changes nothing, so a tie cannot be removed here; ob_update_event
// does that with an empty token.
std::int32_t ob_modify_event(ob_this* c, ob_class_hndl h, const char16_t* name, const char16_t* token) {
  const kvvm::ob::LookupsChanging changing;
  OB_GROUP_DATA* g = nullptr;
  OB_TYPE_DESCRIPTOR* d = own_descriptor(c, h, &g);
  std::uint16_t eventId = 0xFFFF;
  if (!d || !d->classDef || !name || !system_event(token, &eventId)) return 0;
  std::int32_t i = event_proto(g, d, name);
  if (i < 0) i = exact_event_proto(g, d, name);
  if (i < 0) return 0;
  d->protoElements[i].proto->eventId = eventId;
  refresh_event_table(c, g, d);
  return 1;
}

std::int32_t ob_update_event(ob_this* c, ob_class_hndl h, std::uint16_t routine, const char16_t* name,
                             const char16_t* token, const char16_t* returnType, std::uint16_t argCount,
                             const char16_t* const* argNames, const char16_t* const* argTypes,
                             const std::uint16_t* modes, std::int32_t external, std::uint16_t thrownCount,
                             const char16_t* const* thrownNames) {
  const kvvm::ob::LookupsChanging changing;
  OB_GROUP_DATA* g = nullptr;
  OB_TYPE_DESCRIPTOR* d = own_descriptor(c, h, &g);
  if (!d || !d->classDef || !name) return 0;
  // The vtable is built on demand: the class definition may give a size before the table itself
  // exists.
  if (!d->protoVtable && d->classDef->w[OB_CDEF_VTABLE]) ob_build_proto_vtable(c, g, d);
  if (!d->protoVtable || routine >= d->classDef->w[OB_CDEF_VTABLE]) return 0;
  const OB_VTABLE_ENTRY& e = d->protoVtable[routine];
  // The entry must belong to this very class. An inherited event has its ancestor's group or class
  // in the entry, and editing it here would change the ancestor for its other descendants too.
  if (e.groupId != g->groupId || e.classWord != ob_class_hndl_class(h) ||
      e.protoIndex >= d->classDef->w[OB_CDEF_PROTOS]) {
    return 0;
  }
  const std::uint16_t protoIndex = e.protoIndex;
  OB_PROTOTYPE& p = *d->protoElements[protoIndex].proto;
  auto* s = static_cast<OB_TYPEDEF*>(g->typeSection);

  const std::u16string wanted = u"+" + std::u16string(name);
  const char16_t* current = conpool_text(s->names, p.name);
  // A name that differs only in case keeps its stored text, so the constant pool and the
  // prototype-name table are left alone.
  if (!current || !same_nocase(current, wanted)) {
    const std::uint32_t offset = conpool_add_text(c, s->names, wanted.c_str());
    if (offset == OB_CONST_FAILED) return 0;
    rename_proto_entry(c, d, current, wanted);
    p.name = offset;
  }
  std::uint16_t eventId = 0xFFFF;
  // An unknown token is not an error here, unlike in ob_new_event: the event ends up with 0xFFFF,
  // tied to no system event.
  if (token && *token && !system_event(token, &eventId)) eventId = 0xFFFF;
  p.eventId = eventId;
  p.flags = static_cast<std::uint16_t>(external ? p.flags | 0x0008 : p.flags & ~0x0008);

  std::uint16_t ret = 0;
  OB_PROTO_ARG* args = nullptr;
  const std::int32_t made =
      ob_create_proto_args(c, g->groupId, returnType, argCount, modes, argTypes, argNames, nullptr, &ret, &args);
  if (!made) return made;
  p.returnType = returnType ? ret : 0;
  // Only the low byte is replaced, so the event bit survives: 0x0102 with three arguments becomes
  // 0x0103.
  p.bits = static_cast<std::uint16_t>((p.bits & ~0x00FF) | (argCount & 0xFF));
  std::uint32_t argsOffset = 0xFFFF;
  if (argCount) {
    // Each stored argument takes 12 bytes: name 4, array definition 4, type 2 and flags 2. Fields
    // are copied one by one so the stored form does not depend on the struct's layout. With two
    // arguments the buffer is 24 bytes and the second type starts at 12 + 8 = 20.
    std::vector<std::uint8_t> records(12u * argCount);
    for (std::uint32_t i = 0; i < argCount; ++i) {
      std::memcpy(&records[12 * i], &args[i].name, 4);
      std::memcpy(&records[12 * i + 4], &args[i].arrayDef, 4);
      std::memcpy(&records[12 * i + 8], &args[i].type, 2);
      std::memcpy(&records[12 * i + 10], &args[i].flags, 2);
    }
    argsOffset = ob_add_const_data(c, s->signatures, records.data(), OB_CONST_PROTO_ARGS, argCount,
                                   static_cast<std::uint32_t>(records.size()));
  }
  // Freed before the failure test, so the memory is released on both ways out.
  if (args) ob_free_memory(c, args);
  if (argCount && argsOffset == OB_CONST_FAILED) return 0;
  p.args = argsOffset;

  std::uint16_t* thrown = nullptr;
  if (thrownCount && !ob_create_proto_throws_list(c, g->groupId, thrownCount, thrownNames, &thrown)) return 0;
  std::uint32_t thrownOffset = 0xFFFF;
  if (thrownCount) thrownOffset = ob_add_const_data(c, s->names, thrown, OB_CONST_TYPE_LIST, thrownCount, 2u * thrownCount);
  if (thrown) ob_free_memory(c, thrown);
  if (thrownCount && thrownOffset == OB_CONST_FAILED) return 0;
  p.thrown = thrownOffset;
  // The high byte of flags holds the number of thrown types and the low byte is kept: 0x0008 with
  // two types becomes 0x0208.
  p.flags = static_cast<std::uint16_t>((p.flags & 0x00FF) | (thrownCount << 8));
  refresh_event_table(c, g, d);
  return 1;
}

std::int32_t ob_delete_event(ob_this* c, ob_class_hndl h, const char16_t* name) {
  const kvvm::ob::LookupsChanging changing;
  OB_GROUP_DATA* g = nullptr;
  OB_TYPE_DESCRIPTOR* d = own_descriptor(c, h, &g);
  if (!d || !d->classDef) return 0;
  const std::int32_t i = event_proto(g, d, event_name(name));
  if (i < 0) return 0;
  std::int32_t flag = 0;
  // The routine goes before the prototype, because its id is read from the prototype. An event
  // without a routine loses only its prototype.
  if (OB_ROUTINE_ENTRY* r = ob_fetch_routine(d, d->protoElements[i].proto->routineId, &flag)) ob_del_routine(c, r);
  return ob_type_proto_delete(c, g, ob_class_hndl_class(h), static_cast<std::uint16_t>(i));
}

// Searches the class and then its ancestors, so the nearest declaration wins. An event tied to no
// system event also returns 0xFFFF; a caller tells it from "not found" by the routine output.
std::uint16_t ob_get_event_token_id(ob_this* c, ob_class_hndl h, const char16_t* name, std::uint16_t* routine) {
  if (routine) *routine = 0xFFFF;
  OB_GROUP_DATA* g = group_data_of(c, ob_class_hndl_group(h));
  std::uint16_t w = ob_class_hndl_class(h);
  const std::u16string wanted = event_name(name);
  // The limit of 256 levels ends the walk even if the ancestor chain loops.
  for (int depth = 0; g && depth < 256; ++depth) {
    // Each ancestor word may refer to another group, so g and w are resolved together before the
    // descriptor is read.
    if (!ob_class_indirect(c, &g, &w) || !g) break;
    OB_TYPE_DESCRIPTOR* d = type_descriptor(g, w);
    if (!d || !d->classDef) break;
    const std::int32_t i = event_proto(g, d, wanted);
    if (i >= 0) {
      const OB_PROTOTYPE& p = *d->protoElements[i].proto;
      if (routine) *routine = p.vtableId;
      return p.eventId;
    }
    w = d->classDef->w[OB_CDEF_ANCESTOR];
    if (w == OB_NO_CLASS) break;
  }
  return 0xFFFF;
}

std::int32_t ob_get_event_id_from_token(ob_this* c, ob_class_hndl h, std::uint16_t eventId) {
  OB_GROUP_DATA* g = nullptr;
  OB_TYPE_DESCRIPTOR* d = own_descriptor(c, h, &g);
  if (!d || !d->classDef || !d->events) return -1;
  std::uint32_t lo = 0, hi = d->classDef->w[OB_CDEF_N4];
  // Finds the first entry whose id is not below the wanted one, so the table must be in ascending
  // order of event id. With ids 3, 7, 9 and wanted 7: mid 1 sets hi to 1, mid 0 sets lo to 1, and
  // entry 1 matches.
  while (lo < hi) {
    const std::uint32_t mid = (lo + hi) / 2;
    if (d->events[mid].eventId < eventId) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  // For an id above all entries lo ends equal to the count, so the range test must come before the
  // read.
  return lo < d->classDef->w[OB_CDEF_N4] && d->events[lo].eventId == eventId ? d->events[lo].routine : -1;
}


// ---- Instances by class handle --------------------------------------------------------------

OB_OBJECT* ob_create_obinst(ob_this* c, ob_class_hndl h) {
  if (!c) return nullptr;
  OB_ENTER(c, kTraceClasses, u"ob_create_obinst");
  const char16_t* name = ob_class_name(c, h);
  OB_TRACE(c, kTraceClasses, u"In ob_create_obinst, Class: %s\n", name ? name : u"");
  OB_GROUP_DATA* g = group_data_of(c, ob_class_hndl_group(h));
  const std::uint16_t w = ob_class_hndl_class(h);
  // Lets callers create a system class without knowing its group id, as
  // ob_instantiate_child_object does.
  if ((w >> 14) == 1 && !g) g = system_group(c);
  if (!g || w == OB_NO_CLASS) return nullptr;
  OB_OBJECT_LOCAL* instance = nullptr;
  // The result of create is not examined; the instance pointer, null beforehand, tells callers
  // whether an object was made.
  OB_OBJECT_LOCAL::create(c, g, w, nullptr, &instance);
  return instance;
}

// A null instance counts as destroyed and returns 1.
std::int32_t ob_destroy_obinst(ob_this*, OB_OBJECT* instance) {
  return !instance || instance->destroy(1, 0) >= 0 ? 1 : 0;
}

std::int32_t ob_instantiate_system_object(ob_this* c, std::uint16_t systemClass, OB_OBJECT** out) {
  if (out) *out = nullptr;
  OB_GROUP_DATA* sys = c ? system_group(c) : nullptr;
  // Checks that the word is a system class and has a descriptor before any instance is made.
  if (!sys || (systemClass >> 14) != 1 || !type_descriptor(sys, systemClass)) return 0;
  OB_OBJECT* made = ob_create_obinst(c, ob_make_class_hndl(sys->groupId, systemClass));
  if (out) *out = made;
  return made ? 1 : 0;
}

std::int32_t ob_instantiate_child_object(ob_this* c, OB_OBJECT* parent, std::uint16_t systemClass, std::uint32_t field,
                                         OB_OBJECT** out) {
  if (out) *out = nullptr;
  if (!c || !parent || (systemClass >> 14) != 1) return 0;
  // No real group is given: the system bits tested above make ob_create_obinst use the system
  // group when 0xFFFF finds none.
  OB_OBJECT* child = ob_create_obinst(c, ob_make_class_hndl(0xFFFF, systemClass));
  if (!child) return 0;
  // The child is stored in the parent's field before it is handed out, so on success the parent
  // refers to it even when out is null.
  ob_set_obinst_field(c, parent, field, child);
  if (out) *out = child;
  return 1;
}

}  // extern "C"
