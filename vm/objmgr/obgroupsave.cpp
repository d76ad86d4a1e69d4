// Saving groups with their source, source edits, and the ancestor check
// across libraries.
#include "vm/objmgr/obgroupsave.h"

#include <algorithm>
#include <atomic>
#include <ctime>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "base/strings/kvtext.h"
#include "vm/interp/rtevthnd.h"
#include "vm/objmgr/obclass.h"
#include "vm/objmgr/obclassdecl.h"
#include "vm/objmgr/obcompiler.h"
#include "vm/objmgr/obdump.h"
#include "vm/objmgr/obentryio.h"
#include "vm/objmgr/obfield.h"
#include "vm/objmgr/obgroupio.h"
#include "vm/objmgr/obinternal.h"
#include "vm/objmgr/obloader.h"
#include "vm/objmgr/obprops.h"
#include "vm/objmgr/obclsinfo.h"
#include "vm/objmgr/obinterface.h"
#include "vm/objmgr/obsearch.h"
#include "vm/objmgr/obseams.h"
#include "vm/objmgr/obtypes.h"
#include "vm/objmgr/obsrcblk.h"
#include "vm/objmgr/obtypedef.h"
#include "vm/objmgr/obvalue.h"
#include "vm/values/ottools.h"

namespace kvvm::ob {
namespace {

// The count of texts sent follows the last one present: three when third is given, two when only b
// is, else one. Only the one-text form puts "" for a missing a, so a caller that gives b or third
// gives the texts before it as well.
void formatted_error(ob_this* c, std::int32_t id, const char16_t* a, const char16_t* b, const char16_t* third) {
  if (third) {
    _rt_formatted_error(c, id, a, b, third);
  } else if (b) {
    _rt_formatted_error(c, id, a, b);
  } else {
    _rt_formatted_error(c, id, a ? a : u"");
  }
}

constexpr SaveSeams kDefaults = {KV_OB_SAVE_SEAMS(KV_SEAM_DEFAULT)};
// Holds a table at all times: it starts with the defaults, and install_save_seams turns null into
// them, so save_seams can dereference it without a test.
std::atomic<const SaveSeams*> g_seams{&kDefaults};
KV_SEAM_REGISTER(g_seamRegistration, "kvvm::ob::SaveSeams", KV_OB_SAVE_SEAMS, *g_seams.load(), kDefaults);

// A missing text counts as empty.
bool same_nocase(const char16_t* a, const char16_t* b) {
  return kvshared::text::same_ascii_nocase(a ? a : u"", b ? b : u"");
}

// Makes an own copy, with null as empty. The methods below rely on this to keep a name after the
// block it came from has been freed.
std::u16string text(const char16_t* t) { return t ? std::u16string(t) : std::u16string(); }

// The edits the compiler left for each context's compile in progress.
struct StoredEdit {
  // The texts are own copies because the edits wait here until the compile has returned.
  // OB_SRC_EDIT holds only pointers, and is filled from these entries just before the edits are
  // applied.
  std::uint32_t block, offset, replace;
  std::u16string oldText, newText;
};
// Guards the map below, which all contexts share. Both ob_add_source_edit and take_edits hold it
// for the whole of their access.
std::mutex g_editLock;
// Keyed by context, so that compiles running in different contexts do not mix their edits. Within
// a list the edits stay in the order in which they arrived.
std::map<ob_this*, std::vector<StoredEdit>>& edit_lists() {
  static std::map<ob_this*, std::vector<StoredEdit>> lists;
  return lists;
}
// Moves the list out and erases the map entry under one lock. A second call without new edits
// therefore answers an empty list, and no entry stays behind for a context that is done.
std::vector<StoredEdit> take_edits(ob_this* c) {
  std::lock_guard<std::mutex> lock(g_editLock);
  auto i = edit_lists().find(c);
  if (i == edit_lists().end()) return {};
  std::vector<StoredEdit> out = std::move(i->second);
  edit_lists().erase(i);
  return out;
}

constexpr std::int32_t kTraceScan = 56;
constexpr std::int32_t kMsgCannotRead = 718;
constexpr std::int32_t kMsgCannotScan = 719;
constexpr std::int32_t kMsgNoGroup = 627;

// The id is held against the table size before it is used as an index; a null group is ignored.
// Callers must not touch the group after this.
void drop_group(ob_this* c, OB_GROUP_DATA* g) {
  if (g && g->groupId < c->groupTableSize) {
    ob_remove_group_entry(c, static_cast<OB_GROUP_ENTRY*>(c->groupTable), g->groupId);
  }
}

constexpr std::uint16_t kProxyObject = 0x40D5;
constexpr std::uint16_t kUserObjectInterface = 0x407A;
constexpr std::uint16_t kMenuObject = 0x40AF;

// The initial text of the main class's "proxyname" field; empty when none.
std::u16string proxy_name(ob_this* c, OB_GROUP_DATA* g, std::uint16_t w) {
  std::uint16_t type = 0, number = 0;
  const std::uint16_t symbol = ob_type_field_search(c, g, w, u"proxyname", &type, &number);
  if (symbol == 0xFFFF) return {};
  // The value counts only when it is a string and not null-styled: just then its value field can
  // be read as an offset into the group's pool.
  const OB_VALUE* v = ob_get_field_init_value(c, g, w, symbol);
  if (!v || v->type != OT_STRING || (v->style & OT_STYLE_NULL)) return {};
  // A declared initial text is a constant of the group's pool.
  return text(conpool_text(g->pool, static_cast<std::uint32_t>(v->value)));
}

}  // namespace

// The two object types pass the names in different places. With a group n_calc whose proxyname is
// "p_calc", a proxy gives n_calc as the class name and p_calc as the proxy name, while a user
// object interface gives p_calc as the class name and no proxy name. Other object types, a group
// without a class of its own name and an empty proxyname leave without effect.
void create_interfaces(ob_this* c, OB_GROUP_DATA* g, const char16_t* library) {
  if (!g || (g->objectType != kProxyObject && g->objectType != kUserObjectInterface)) return;
  const std::u16string name = text(group_name(g));
  const std::uint16_t w = ob_type_reference(c, g, name.c_str());
  if (w == OB_NO_CLASS) return;
  const std::u16string proxy = proxy_name(c, g, w);
  if (proxy.empty()) return;
  const ob_class_hndl h = ob_make_class_hndl(g->groupId, w);
  if (g->objectType == kProxyObject) {
    save_seams().create_interface_class(c, h, name.c_str(), library, nullptr, proxy.c_str());
  } else {
    save_seams().create_interface_class(c, h, proxy.c_str(), library, nullptr, nullptr);
  }
}

namespace {

// A menu entry's object name (cut at its first "."), or empty for any other entry.
std::u16string menu_name(const char16_t* entry) {
  if (!entry) return {};
  std::u16string name(entry);
  // The cut comes before the search for the extension, so a longer name whose extension lies past
  // 257 characters counts as no menu entry.
  if (name.size() > 257) name.resize(257);
  // The last dot decides whether this is a menu, and only the first letter after it is looked at;
  // the name itself ends at the first dot. "m_main.men" gives "m_main" and "a.b.men" gives "a",
  // while "m_main." has nothing after its dot and gives an empty name.
  const std::size_t dot = name.rfind(u'.');
  if (dot == std::u16string::npos || dot + 1 >= name.size()) return {};
  if (name[dot + 1] != u'm' && name[dot + 1] != u'M') return {};
  return name.substr(0, name.find(u'.'));
}

// The menu class of a menu entry, when it inherits from another menu.
ob_class_hndl inherited_menu(ob_this* c, const char16_t* library, const std::u16string& name, std::uint16_t* id) {
  *id = OB_NO_GROUP;
  // When a handle with a class comes back, the caller owes an ob_restore_group for *id. The
  // answers without a class owe nothing: either no class was found, or the group was restored
  // here.
  const ob_class_hndl h = save_seams().global_reference_in_lib(c, name.c_str(), library, id, kMenuObject);
  if (ob_class_hndl_class(h) == OB_NO_CLASS) return h;
  // The handle carries the group too, so it fills in the id when the search left it unset.
  if (*id == OB_NO_GROUP) *id = ob_class_hndl_group(h);
  if (!ob_is_class_inherited(c, h)) {
    ob_restore_group(c, *id);
    return ob_make_class_hndl(OB_NO_GROUP, OB_NO_CLASS);
  }
  return h;
}

// Answers 0, 1 or 2. The call for the ancestor passes follow as false, so the search goes one
// level up and no further, and the inner answer is at most 1.
std::int32_t find_orphans(ob_this* c, const char16_t* library, const char16_t* entry, bool follow) {
  const std::u16string name = menu_name(entry);
  if (name.empty() || !library) return 0;
  std::uint16_t id = OB_NO_GROUP;
  const ob_class_hndl h = inherited_menu(c, library, name, &id);
  if (ob_class_hndl_class(h) == OB_NO_CLASS) return 0;
  std::uint32_t count = 0;
  ob_class_hndl* orphans = save_seams().get_orphaned_classes(c, id, &count);
  std::int32_t answer = orphans && count ? 1 : 0;
  if (answer && follow) {
    const ob_class_hndl parent = ob_get_parent_class(c, h);
    // The parent is worth a search only when it inherits in turn, since inherited_menu turns away
    // a menu without an ancestor.
    if (ob_class_hndl_class(parent) != OB_NO_CLASS && ob_is_class_inherited(c, parent)) {
      const std::u16string ancestor = text(ob_get_group_name(c, ob_class_hndl_group(parent))) + u".men";
      // The ancestor may live in another library, so its entry name, such as "m_base.men", is
      // looked up first. The library name found is copied before the nested call works on the same
      // context.
      const char16_t* found = ob_grp_srch_in_appl(c, ancestor.c_str());
      const std::u16string ancestorLib = text(found);
      if (found && find_orphans(c, ancestorLib.c_str(), ancestor.c_str(), false) == 1) answer = 2;
    }
  }
  if (orphans) kvstg_fee(c->storage, orphans);
  // Settles what inherited_menu left open on success; it comes after the last use of the handle
  // and the id.
  ob_restore_group(c, id);
  return answer;
}


}  // namespace

const SaveSeams& default_save_seams() { return kDefaults; }
const SaveSeams& save_seams() { return *g_seams.load(std::memory_order_acquire); }
// The previous table is handed back so that a caller can install it again afterwards. The exchange
// and the acquiring load in save_seams pair up, so a reader that sees the new pointer also sees
// the filled table. The table is not copied and must outlive its use.
const SaveSeams* install_save_seams(const SaveSeams* table) {
  return g_seams.exchange(table ? table : &kDefaults, std::memory_order_acq_rel);
}

std::int64_t apply_source_edits(std::u16string* t, std::vector<OB_SRC_EDIT> edits, const OB_SCAN_BLOCK* blocks,
                                std::uint32_t blockCount) {
  // Working from the back keeps the offsets of the edits still to come valid, provided the blocks
  // lie in the text in rising order. The sort is stable, so edits at one place run in list order:
  // inserting "A" and then "B" at the same offset leaves "BA".
  std::stable_sort(edits.begin(), edits.end(), [](const OB_SRC_EDIT& x, const OB_SRC_EDIT& y) {
    const auto bx = static_cast<std::int32_t>(x.block), by = static_cast<std::int32_t>(y.block);
    return bx != by ? bx > by : x.offset > y.offset;
  });
  std::int64_t change = 0;
  for (const OB_SRC_EDIT& e : edits) {
    if (e.block >= blockCount || !blocks) continue;
    // Summed in 64 bits, so that a large block offset plus a large edit offset cannot wrap round
    // to a place inside the text.
    const std::uint64_t pos = static_cast<std::uint64_t>(blocks[e.block].offset) + e.offset;
    const std::u16string fresh = text(e.newText);
    // Only the length of the old text is used; it is not compared with what stands there. The
    // offset marks its end: in "int x", offset 3 of a block at 0 with old "int" and new "long"
    // replaces characters 0 to 3, gives "long x" and adds 2 bytes.
    const std::uint64_t old = e.replace == 1 ? text(e.oldText).size() : 0;
    // The second test keeps pos - old from wrapping below zero when the old text would begin
    // before the start of the text.
    if (pos > t->size() || old > pos) continue;  // no place in this text
    t->replace(static_cast<std::size_t>(pos - old), static_cast<std::size_t>(old), fresh);
    change += (static_cast<std::int64_t>(fresh.size()) - static_cast<std::int64_t>(old)) * 2;
  }
  return change;
}

}  // namespace kvvm::ob

using namespace kvvm::ob;

extern "C" {

std::uint32_t ob_save_group_entries(ob_this* c, const char16_t* library, std::uint16_t id, std::int32_t withSource,
                                    const char16_t* comment) {
  return save_group_entries(c, library, id, withSource, comment, false);
}

}  // extern "C"

namespace kvvm::ob {

// Writes the group entry, then the source entry if asked for, then the property entry, each only
// if the one before succeeded. In build mode the library is neither opened nor closed here and the
// property entry is left alone, so the caller must already have a library open for writing.
std::uint32_t save_group_entries(ob_this* c, const char16_t* library, std::uint16_t id, std::int32_t withSource,
                                 const char16_t* comment, bool madeByCompile) {
  c->groupSearchResult = 0;
  OB_GROUP_DATA* g = ob_group_data(c, id);
  // The bound on the id is needed because the group table is indexed with it directly further
  // down.
  if (!g || !library || id >= c->groupTableSize) return OB_IO_FAILED;
  const bool keepOpen = c->mode == OB_MODE_BUILD;
  // Properties stored with a group that were never read are read now, so
  // that the save writes them back rather than deleting them; a group just
  // compiled has only what the compiler gave it.
  if (!keepOpen && !madeByCompile && !g->propertyData) ob_load_group_props(c, g);
  // Likewise the source, when it is written: blocks never read are not lost.
  if (!keepOpen && withSource) {
    ob_load_group_source(c, id);
    c->groupSearchResult = 0;  // a group without a source entry yet
  }
  // Runs over the defined classes before anything is written; descriptors without a slot, without
  // the defined bit, of another kind or without a class definition are passed over.
  if (auto* s = static_cast<OB_TYPEDEF*>(g->typeSection); s && s->table) {
    for (std::uint32_t i = 0; i < s->table->used; ++i) {
      OB_TYPE_DESCRIPTOR* d = &s->table->descriptors[i];
      if (d->slot && (d->slot->word & OB_SLOT_DEFINED) && slot_kind(d->slot->word) == OB_SLOT_CLASS && d->classDef) {
        ob_extract_own_vtable(c, g, d);
      }
    }
  }

  // A group whose name changed is saved under the new name; the entries of
  // the old one go only once the new ones are written.
  std::u16string oldEntry;
  if (withSource) {
    char16_t* qualified = ob_get_qualified_name_with_namespace(c, g, nullptr);
    const OB_GROUP_ENTRY& e = static_cast<OB_GROUP_ENTRY*>(c->groupTable)[id];
    // A difference in case alone is no new name. Otherwise the old entry would be deleted at the
    // end although it goes by the same name apart from case.
    if (qualified && e.name && !same_nocase(qualified, e.name)) {
      oldEntry = e.name;
      std::u16string bare = qualified;
      // The rename takes the name without its extension: "w_main.win" becomes "w_main". If it
      // fails, oldEntry is emptied, which also calls off the deletion at the end.
      const std::size_t dot = bare.rfind(u'.');
      if (dot != std::u16string::npos) bare.resize(dot);
      if (!ob_rename_group(c, id, bare.c_str())) oldEntry.clear();
      // Fetched again after the rename instead of trusting the earlier pointer; the test below
      // covers the case that no group comes back.
      g = ob_group_data(c, id);
    }
    if (qualified) ob_free_memory(c, qualified);
    if (!g) return OB_IO_FAILED;
  }

  std::uint32_t rc = 0;
  if (!keepOpen && (rc = ob_open_lib_for_write(c, library)) != 0) return rc;
  // Read only after the rename, so that the group and source entries both go under the new name.
  const std::u16string entry = text(g->entryName);
  if (withSource) make_forward_prototypes(c, g);
  if ((rc = ob_open_entry_for_write(c, entry.c_str(), comment)) != 0) {
    OB_TRACE(c, 0, u"Error %d opening group entry %s\n", static_cast<std::int32_t>(rc), entry.c_str());
  } else {
    rc = ob_group_write(c, g);
    // Closed before the result is looked at, so that a failed write does not leave the entry open
    // for the steps that follow.
    ob_close_entry(c);
    if (rc) OB_TRACE(c, 0, u"Error %d writing group entry %s\n", static_cast<std::int32_t>(rc), entry.c_str());
  }
  if (rc == 0 && withSource) {
    // Lost source is a failed save.
    char16_t* source = ob_get_source_entry_name(c, entry.c_str());
    const std::u16string sourceName = text(source);
    if (source) ob_free_memory(c, source);
    if ((rc = ob_open_entry_for_write(c, sourceName.c_str(), comment)) != 0) {
      OB_TRACE(c, 0, u"Error %d opening source entry %s\n", static_cast<std::int32_t>(rc), sourceName.c_str());
    } else {
      rc = ob_group_src_write(c, g);
      ob_close_entry(c);
      if (rc) OB_TRACE(c, 0, u"Error writing source entry %s\n", sourceName.c_str());
    }
  }
  if (rc == 0 && !keepOpen) {
    const std::u16string prp = text(group_name(g)) + u".prp";
    // Both null and the OB_PROPS_NONE marker mean there is nothing to write, and the marker must
    // not reach the writer as if it were a property block. The entry is deleted so that properties
    // from an earlier save do not come back; the result of that deletion does not count as a
    // failure of the save.
    if (!g->propertyData || g->propertyData == OB_PROPS_NONE) {
      ob_lib_entry_delete(c, prp.c_str());
    } else if (const std::uint32_t opened = ob_open_entry_for_write(c, prp.c_str(), comment); opened != 0) {
      OB_TRACE(c, 0, u"Error %d opening property entry %s\n", static_cast<std::int32_t>(opened), prp.c_str());
      rc = opened;
    } else {
      // A property entry cut short is a failed save.
      if (ob_write_group_props(static_cast<OB_GROUP_PROPS*>(g->propertyData), c) != 0) rc = OB_IO_WRITE;
      ob_close_entry(c);
    }
  }
  // Reached after failed writes too, so the library does not stay open. It also comes before the
  // deletion of the old entries, which names the library itself.
  if (!keepOpen) ob_close_lib(c);
  if (rc == 0 && !oldEntry.empty()) ob_delete_group_entries(c, library, oldEntry.c_str());
  if (rc == 0) kvvm::ob::dump_group_if_traced(c, g, kvvm::ob::kDumpAfterSave);
  return rc;
}

}  // namespace kvvm::ob

extern "C" {

// Only the first problem is reported, even if the validation found several. A null group passes
// with 1. The search result is set before the error is raised: 8 for an unresolved ancestor, 9 for
// the other kinds.
std::int32_t ob_check_ancestor_libraries(ob_this* c, OB_GROUP_DATA* g, std::uint16_t w) {
  if (!g) return 1;
  std::uint32_t count = 0;
  OB_ANCESTOR_PROBLEM* p = ob_validate_class(c, ob_make_class_hndl(g->groupId, w), &count);
  if (!p || !count) {
    // A block can come back with a count of zero and still has to be freed.
    if (p) kvstg_fee(c->storage, p);
    return 1;
  }
  const std::u16string a = text(p[0].group), cName = text(p[0].typeName);
  // Without another group the class name stands in for it. The comparison below then finds the two
  // equal and picks the message with one name instead of the one with two.
  const std::u16string b = p[0].otherGroup ? text(p[0].otherGroup) : cName;
  if (p[0].kind == OB_PROBLEM_UNRESOLVED) {
    c->groupSearchResult = 8;
    if (same_nocase(b.c_str(), cName.c_str())) {
      save_seams().formatted_error(c, 25002, cName.c_str(), nullptr, nullptr);
    } else {
      save_seams().formatted_error(c, 25003, cName.c_str(), b.c_str(), nullptr);
    }
  } else {
    c->groupSearchResult = 9;
    save_seams().formatted_error(c, 25004, cName.c_str(), a.c_str(), b.c_str());
  }
  kvstg_fee(c->storage, p);
  return 0;
}

std::int32_t ob_entryInheritsFromClass(ob_this* c, const char16_t* library, const char16_t* className,
                                       const char16_t* entry) {
  std::uint32_t result = 0;
  OB_GROUP_DATA* header = library && entry ? ob_read_group_header(c, library, entry, &result) : nullptr;
  if (!header) return 0;
  // Taken out before the header is freed. The header is freed before the result is tested because
  // a version that is too old gives a block together with an error code.
  const std::uint16_t objectType = header->objectType;
  ob_free_memory(c, header);
  if (result != 0 || !className) return 0;
  std::uint16_t groupId = OB_NO_GROUP;
  const std::uint16_t w = ob_class_srch_by_name(c, className, &groupId);
  auto* current = static_cast<OB_GROUP_DATA*>(c->currentGroup);
  if (w == OB_NO_CLASS || !current) return 0;
  return ob_is_an_ancestor(c, current, w, current, objectType, nullptr);
}

void ob_release_group_pcode(ob_this* c, OB_GROUP_DATA* g) {
  auto* s = g ? static_cast<OB_TYPEDEF*>(g->typeSection) : nullptr;
  if (!s || !s->table) return;
  for (std::uint32_t i = 0; i < s->table->used; ++i) {
    OB_TYPE_DESCRIPTOR* d = &s->table->descriptors[i];
    if (d->slot && (d->slot->word & OB_SLOT_DEFINED) && slot_kind(d->slot->word) == OB_SLOT_CLASS && d->routines) {
      ob_clear_routlist_pcode(c, d->routines);
    }
  }
}

void ob_add_source_edit(ob_this* c, std::uint32_t block, std::uint32_t offset, const char16_t* oldText,
                        const char16_t* newText, std::uint32_t replace) {
  std::lock_guard<std::mutex> lock(g_editLock);
  // Appends in order of arrival, which matters for edits at the same place. The list grows until
  // take_edits removes it.
  edit_lists()[c].push_back({block, offset, replace, text(oldText), text(newText)});
}

// Reads the source, scans it into blocks, compiles them, and then either writes back the edited
// source or saves the group. Early exits after the first library open close what is open, report
// an error and clear the unlocked groups before answering 0.
std::int32_t ob_compile_lib_source(ob_this* c, const char16_t* library, const char16_t* entry, std::int32_t pass,
                                   std::int32_t withSource, std::int32_t newTime) {
  if (!library || !entry) return 0;
  const std::u16string lib = library;
  const std::size_t libDot = lib.rfind(u'.');
  // The third letter of the extension decides. In "a.xyd" the dot is at 1 and index 4 holds the d;
  // the size test keeps a shorter extension from being read past its end.
  if (libDot != std::u16string::npos && lib.size() > libDot + 3 && (lib[libDot + 3] == u'd' || lib[libDot + 3] == u'D')) {
    return 1;  // a compiled-only library
  }
  // Done before the first step that may report through ob_cm_compiler_error, and skipped when the
  // context already has its entry.
  if (!c->compilerErrorEntry) ob_bind_compiler_error(c);
  take_edits(c);  // nothing left over from an earlier compile
  std::uint32_t headerResult = 0;
  bool keepTime = false;
  std::uint32_t changeTime = 0;
  if (OB_GROUP_DATA* h = ob_read_group_header(c, library, entry, &headerResult)) {
    // The old change time is kept only from a header that was read without error and is of the
    // current version or later. Any other entry gets the present time further down.
    if (headerResult == 0 && h->version >= OB_VERSION_CURRENT) {
      keepTime = true;
      changeTime = h->changeTime;
    }
    ob_free_memory(c, h);
  }
  if (const std::uint32_t rc = ob_open_lib_for_read(c, library)) {
    ob_cm_compiler_error(c, kMsgCannotRead, library);
    OB_TRACE(c, kTraceRecords, u"Error %d opening lib %s for source entry %s\n", static_cast<std::int32_t>(rc),
             library, entry);
    seams().clear_unlocked_groups(c);
    return 0;
  }
  char16_t* sourceName = ob_get_source_entry_name(c, entry);
  const std::u16string source = text(sourceName);
  if (sourceName) ob_free_memory(c, sourceName);
  LmiEntryInfo info{};
  // The size found here is what entry_text needs later to read the whole source, so a failure has
  // to end the compile before the entry is opened.
  const std::int32_t asked =
      library_calls().entry_information(static_cast<LmiLibrary*>(c->libraryHandle), source.c_str(), &info);
  if (asked < 0) {
    ob_close_lib(c);
    ob_cm_compiler_error(c, kMsgCannotRead, source.c_str());
    OB_TRACE(c, kTraceRecords, u"Error %d accessing info on source entry %s\n", asked, source.c_str());
    seams().clear_unlocked_groups(c);
    return 0;
  }
  if (const std::uint32_t rc = ob_open_entry_for_read(c, source.c_str())) {
    ob_close_lib(c);
    ob_cm_compiler_error(c, kMsgCannotRead, source.c_str());
    OB_TRACE(c, 0, u"Error %d opening source entry %s\n", static_cast<std::int32_t>(rc), source.c_str());
    seams().clear_unlocked_groups(c);
    return 0;
  }
  OB_GROUP_DATA* g = ob_new_group(c, library, entry, OB_LOCK_UNLOCKED, pass != 0 ? 3 : 2);
  if (!g) {
    ob_close_entry(c);
    ob_close_lib(c);
    ob_cm_compiler_error(c, kMsgNoGroup, entry);
    OB_TRACE(c, 0, u"Internal Overflow\n");
    seams().clear_unlocked_groups(c);
    return 0;
  }
  g->changed = 1;
  // With an old time of 1000 and newTime 0 the group keeps 1000; with newTime set, or without a
  // usable header, it takes the present time.
  g->changeTime = keepTime && !newTime ? changeTime : static_cast<std::uint32_t>(std::time(nullptr));
  std::u16string script = entry_text(c, info.size);
  // Entry and library are closed before the compile, since the same context opens the library
  // again for writing when the result is stored.
  ob_close_entry(c);
  ob_close_lib(c);

  OB_SCAN_BLOCK* blocks = nullptr;
  std::uint32_t count = 0;
  // The block offsets refer to this script, so the script must stay unchanged until the edits are
  // applied to it with the same blocks.
  char16_t** texts =
      ob_scan_source_blocks(c, script.c_str(), static_cast<std::uint32_t>(script.size()), &blocks, &count, nullptr);
  OB_TRACE(c, kTraceScan, u"Found %d source blocks for %s.\n", static_cast<std::int32_t>(count), source.c_str());
  std::int32_t answer = 0;
  if (!texts) {
    const std::u16string cut = source.substr(0, source.find(u'.'));
    ob_cm_compiler_error(c, kMsgCannotScan, cut.c_str());
    OB_TRACE(c, 0, u"Error %d scanning source\n", 4);
    drop_group(c, g);
    seams().clear_unlocked_groups(c);
    return 0;
  }
  const std::intptr_t compiled =
      ob_cm_src_block_compile(c, g->groupId, reinterpret_cast<std::intptr_t>(blocks),
                              reinterpret_cast<std::intptr_t>(texts), count, pass);
  // Taken whatever the compiler answered, so that the edits of a failed compile are dropped here
  // and not applied to a later one.
  std::vector<StoredEdit> edits = take_edits(c);
  if (compiled == 1 && !edits.empty()) {
    std::vector<OB_SRC_EDIT> list;
    for (const StoredEdit& e : edits) {
      // The list points into the strings of edits, which must therefore stay alive and unchanged
      // until apply_source_edits has returned.
      list.push_back({e.block, e.offset, e.oldText.c_str(), e.newText.c_str(), e.replace});
    }
    apply_source_edits(&script, list, blocks, count);
    std::uint32_t rc = ob_open_lib_for_write(c, library);
    if (rc) {
      ob_cm_compiler_error(c, kMsgCannotRead, library);
      OB_TRACE(c, kTraceRecords, u"Error %d opening lib %s for source entry %s\n", static_cast<std::int32_t>(rc),
               library, source.c_str());
    } else {
      if ((rc = ob_open_entry_for_write(c, source.c_str(), nullptr)) != 0) {
        ob_cm_compiler_error(c, kMsgCannotRead, source.c_str());
        OB_TRACE(c, 0, u"Error %d opening source entry %s\n", static_cast<std::int32_t>(rc), source.c_str());
      } else {
        // ob_write counts bytes, so the text is turned into its UTF-16LE bytes first and the size
        // is that of the byte string.
        const std::string out = utf16le(script);
        rc = ob_write(c, out.data(), static_cast<std::uint32_t>(out.size()));
        ob_close_entry(c);
      }
      ob_close_lib(c);
    }
    // With -1 the new source is stored but no compiled group is, so the caller has to compile
    // again. If opening or writing failed, the answer is 0.
    answer = rc == 0 ? -1 : 0;
    drop_group(c, g);  // the edited source is compiled again
  } else if (compiled == 1) {
    // Passing true keeps the save from loading the properties stored in the library, which would
    // bring back what the compiled source no longer has.
    answer = save_group_entries(c, library, g->groupId, withSource, nullptr, true) == 0 ? 1 : 0;
    // The group is looked up again by its id after the save. The outcome of the interface step
    // does not enter the answer.
    create_interfaces(c, ob_group_data(c, g->groupId), library);
  } else {
    drop_group(c, g);
    answer = static_cast<std::int32_t>(compiled);
  }
  // Freed only here because applying the edits still reads the block offsets.
  ob_free_source_blocks(c, texts, blocks, count);
  seams().clear_unlocked_groups(c);
  return answer;
}

std::int32_t ob_compile_lib_entry(ob_this* c, const char16_t* library, const char16_t* entry,
                                  std::int32_t withSource) {
  return ob_compile_lib_source(c, library, entry, 2, withSource, 0);
}

std::int32_t ob_compile_lib_typedefs(ob_this* c, const char16_t* library, const char16_t* entry,
                                     std::int32_t newTime) {
  return ob_compile_lib_source(c, library, entry, 0, 0, newTime);
}

std::int32_t ob_compile_lib_scripts(ob_this* c, const char16_t* library, const char16_t* entry) {
  return ob_compile_lib_source(c, library, entry, 1, 1, 0);
}

// Only an answer of 0 from the first two passes clears the error list, so their errors do not mix
// with those of the last pass. A -1 needs no extra care there, as the next pass reads the
// rewritten source; from the last pass it goes to the caller, who must compile again.
std::int32_t ob_compile_lib_entry_3_pass(ob_this* c, const char16_t* library, const char16_t* entry) {
  for (int pass = 0; pass < 2; ++pass) {
    if (ob_compile_lib_source(c, library, entry, 0, 0, 0) == 0) ob_cm_free_error_list(c);
  }
  return ob_compile_lib_source(c, library, entry, 2, 1, 0);
}

std::int32_t ob_find_orphan_class(ob_this* c, const char16_t* library, const char16_t* entry,
                                  std::int32_t followAncestors) {
  return find_orphans(c, library, entry, followAncestors != 0);
}

// Answers 1 for an inherited menu even when it has no orphans; it is saved in that case too.
std::int32_t ob_nuke_orphan_class(ob_this* c, const char16_t* library, const char16_t* entry) {
  const std::u16string name = menu_name(entry);
  if (name.empty() || !library) return 0;
  std::uint16_t id = OB_NO_GROUP;
  const ob_class_hndl h = inherited_menu(c, library, name, &id);
  if (ob_class_hndl_class(h) == OB_NO_CLASS) return 0;
  ob_group_data(c, id);  // the group's classes, loaded
  std::uint32_t count = 0;
  ob_class_hndl* orphans = save_seams().get_orphaned_classes(c, id, &count);
  // The null test belongs to the loop condition because the list may be missing altogether. The
  // handles are used up before the block is freed and the group is saved.
  for (std::uint32_t i = 0; orphans && i < count; ++i) ob_class_delete_and_withinclass(c, orphans[i], kMenuObject);
  if (orphans) kvstg_fee(c->storage, orphans);
  ob_group_save(c, id, library, u"");
  // The restore owed since inherited_menu succeeded; it comes last because the save still works
  // with the id.
  ob_restore_group(c, id);
  return 1;
}

}  // extern "C"
