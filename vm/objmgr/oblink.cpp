// The project link: from the application's group along every global
// reference, marking, counting and keeping the reference tables of the
// groups a deliverable must carry.
#include "vm/objmgr/oblink.h"

#include "base/containers/shhash.h"
#include "base/containers/shlist.h"
#include "base/files/osfile.h"
#include "base/memory/kvstg.h"
#include "base/paths/ospath.h"
#include "base/render/ctldata.h"
#include "platform/file/file.h"
#include "platform/text/text.h"
#include "vm/objmgr/obcollect.h"
#include "vm/objmgr/obexe.h"
#include "vm/objmgr/obglbsym.h"
#include "vm/objmgr/obinternal.h"
#include "vm/objmgr/obclsinfo.h"
#include "vm/objmgr/obgroupio.h"
#include "vm/objmgr/obloader.h"
#include "vm/objmgr/obobjloc.h"
#include "vm/objmgr/obreport.h"
#include "vm/objmgr/obsearch.h"
#include "vm/objmgr/obseams.h"
#include "vm/objmgr/obtypes.h"
#include "vm/objmgr/obvalue.h"
#include "vm/window/fnblocks.h"
#include "vm/window/fncreate.h"

namespace kvvm::ob {
namespace {

// The two bits together are the mask that ob_clear_link_marks takes off: flags of 0x0061 become
// 0x0001, so other bits stay as they were.
constexpr std::uint16_t kLinkBits = 0x0060;  // bit 5 set when resolved, bit 6 cleared

// The system classes whose control records name resources.
constexpr std::uint32_t kUserObjectClass = 0x4080;
constexpr std::uint32_t kWindowClass = 0x4085;
constexpr std::uint32_t kRowpaneClass = 0x408A;
constexpr std::uint32_t kDataStoreClass = 0x408B;
constexpr std::uint32_t kPictureClass = 0x409C;
constexpr std::uint32_t kTabClass = 0x40BE;
constexpr std::uint32_t kPictureButtonClass = 0x40C5;

// Gives a pointer into the group table, or none for an id at or past its size. The pointer does
// not outlive a growth of the table, so callers that load or link groups in between must ask again
// by id.
OB_GROUP_ENTRY* entry_of(ob_this* c, std::uint16_t id) {
  return id < c->groupTableSize ? &static_cast<OB_GROUP_ENTRY*>(c->groupTable)[id] : nullptr;
}

}  // namespace
}  // namespace kvvm::ob

using namespace kvvm::ob;

extern "C" {

// Looks the library up by name, ignoring case, among the items of the current build request; the
// first match decides. Without a request, without a name or without a match the answer is 0, so
// outside a build no library counts as dynamic.
std::int32_t ob_is_dynamic_lib(const char16_t* library) {
  OB_BUILD_REQUEST* request = ob_current_build_request();
  if (!request || !library) return 0;
  for (void* e : list_elements(request->libraryItems)) {
    const auto* item = static_cast<const OB_BUILD_LIBITEM*>(e);
    if (item && item->path && kvp::text::lstrcmpi(item->path, library) == 0) return item->dynamic;
  }
  return 0;
}

// Undoes the marks of an earlier link under the context's critical section. ob_link_group returns
// at once for a marked group, so a mark left standing would make the next link skip that group and
// everything reached through it.
void ob_clear_link_marks(ob_this* c) {
  ob_enter_critical_section(c);
  for (std::uint32_t i = 0; i < c->groupTableSize; ++i) {
    OB_GROUP_ENTRY* e = entry_of(c, static_cast<std::uint16_t>(i));
    // An entry whose group a link removed from memory keeps no mark either.
    e->linkMark = 0;
    OB_GROUP_DATA* g = e->ref ? e->ref->data : nullptr;
    if (!g) continue;
    // The group's own id decides here, not the index i, so the entry that ob_link_group would test
    // is cleared even when the two differ.
    if (OB_GROUP_ENTRY* own = entry_of(c, g->groupId)) own->linkMark = 0;
    std::uint32_t at = 0;
    while (OB_GLBSYM_ENTRY* r = ob_next_glbsym_ref(c, g->glbsym, &at)) r->flags &= static_cast<std::uint16_t>(~kLinkBits);
  }
  ob_leave_critical_section(c);
}

// Resolves one reference and then follows it to the group it names. The answer is the
// resolution's, unless the target was linked just now, in which case it is that group's. An
// unresolved reference ends here.
std::int32_t ob_link_glbsym_ref(ob_this* c, OB_GROUP_DATA* g, OB_GLBSYM_ENTRY* e) {
  std::int32_t result = ob_resolve_glbsym_ref(c, g, e);
  const std::uint16_t target = e->first;
  if (target == OB_NO_GROUP) return result;
  c->groupSearchResult = 0;
  OB_GROUP_DATA* data = ob_group_data(c, target);
  OB_GROUP_ENTRY* te = entry_of(c, target);
  // Marked targets are not entered again. With A referring to B and B back to A, the second visit
  // to A stops here.
  if (data && te && !te->linkMark) result = ob_link_group(c, data);
  // Linking the target can make the table grow, so the entry is fetched again before it is read.
  te = entry_of(c, target);
  // A reference into a separate dynamic library is resolved at run time.
  if (te && te->dynamicLibrary) {
    // Making the reference unresolved again happens during the walk in ob_link_group, before that
    // function copies the table, so the saved copy has it in this form too.
    e->flags &= static_cast<std::uint16_t>(~kLinkBits);
    e->first = OB_NO_GROUP;
  }
  return result;
}

// Links a group depth first: mark it, follow its references, save its reference table, then let
// the group go if nobody holds it. 0 for no group or an id outside the table, 1 for a group
// already marked, else the answer of the walk. The caller must not use g afterwards, as it may
// have been removed.
std::int32_t ob_link_group(ob_this* c, OB_GROUP_DATA* g) {
  if (!g) return 0;
  const std::uint16_t id = g->groupId;
  OB_GROUP_ENTRY* e = entry_of(c, id);
  if (!e) return 0;
  if (e->linkMark) return 1;
  // Set before the walk, not after it: this ends cycles, and it keeps a nested call from removing
  // this group while its references are still being walked.
  e->linkMark = 1;
  ++c->linkedGroupCount;
  // Also needed before the walk, because a group further down may refer back to this one, and
  // ob_link_glbsym_ref reads this field to decide whether to keep that reference.
  e->dynamicLibrary = ob_is_dynamic_lib(e->library ? e->library->name : nullptr);
  const std::int32_t result = walk_references(c, g, [&](OB_GLBSYM_ENTRY* r) { return ob_link_glbsym_ref(c, g, r); });
  // The table may have grown while the references were followed.
  e = entry_of(c, id);
  // A copy kept from an earlier link is freed first. The new one must be taken before the removal
  // below, since it is read from the group itself.
  if (e->savedReferences) kvstg_fee(c->storage, e->savedReferences);
  e->savedReferences = ob_copy_glbsym_entries(c, g->glbsym, c->compilePool);
  if (g != c->systemGroup && e->ref && e->lockState != OB_LOCK_LOCKED && e->lockState != OB_LOCK_WRITE) {
    ob_remove_group(c, g);
  }
  return result;
}

// The shallow link for modes other than a build: the group's own references are resolved, but the
// groups they name are neither entered, marked nor counted.
std::int32_t ob_link_appl_refs(ob_this* c, OB_GROUP_DATA* g) {
  if (OB_GROUP_ENTRY* e = entry_of(c, g->groupId)) e->linkMark = 1;
  return walk_references(c, g, [&](OB_GLBSYM_ENTRY* r) { return ob_resolve_glbsym_ref(c, g, r); });
}

// Links from the group with this id, in full for a build and shallowly otherwise. The mode and the
// flags are changed only for the duration, so each path must reach the restoring lines at the end.
// A group that cannot be loaded is reported and gives 0, and so does a link during which the stop
// flag was set.
std::int32_t ob_link_project(ob_this* c, std::uint16_t id) {
  if (!c) return 0;
  c->linkInProgress = 1;
  const std::int32_t mode = c->mode;
  // A development context runs the link as OB_MODE_DEV_RUN, which leads to the shallow branch
  // below; the saved mode is put back afterwards.
  if (mode == OB_MODE_DEVELOPMENT) c->mode = OB_MODE_DEV_RUN;
  if (c->mode == OB_MODE_BUILD) c->buildingFlag = 1;
  ob_clear_link_marks(c);
  c->groupSearchResult = 0;
  OB_GROUP_DATA* g = ob_group_data(c, id);
  std::int32_t result = 0;
  if (!g) {
    ob_add_link_error(c, 25952, nullptr, nullptr);
  } else if (c->mode == OB_MODE_BUILD) {
    result = ob_link_group(c, g);
  } else {
    result = ob_link_appl_refs(c, g);
  }
  c->mode = mode;
  c->linkInProgress = 0;
  c->buildingFlag = 0;
  return c->stopFlag ? 0 : result;
}

}  // extern "C"

namespace kvvm::ob {
namespace {

// A group of a user object or window: "u" or "w" after the last ".".
bool has_resources(const char16_t* name) {
  // Only the one letter after the last dot is tested: "app.w_main" passes, "app.d_list" does not.
  // A missing name, a name without a dot and a name ending in one all give false.
  const std::u16string n(name ? name : u"");
  const std::size_t dot = n.rfind(u'.');
  if (dot == std::u16string::npos || dot + 1 >= n.size()) return false;
  const char16_t letter = n[dot + 1];
  return letter == u'u' || letter == u'w' || letter == u'U' || letter == u'W';
}

// The cast is unchecked, so Block must be the type that belongs to the record's classId. The
// result can be null, which callers test.
template <typename Block>
const Block* create_block(const CTLDATA* r) {
  return static_cast<const Block*>(r->createData);
}

// A resource file named by an object: found on the search path, else in the
// folder of the application's library, it becomes a key of the resource
// table; not found, it is reported. Empty names and stock resources (ending
// in "!") are passed over. 1 found or passed over, 0 reported.
std::int32_t take_resource(ob_this* c, const char16_t* name, OB_GROUP_DATA* g) {
  if (!name || !*name) return 1;
  const std::u16string n(name);
  if (n.back() == u'!') return 1;
  OS_OPENINFO info{};
  bool found = osOpenFile(name, &info, OF_EXIST) == 1;
  char16_t folder[1024] = {};
  if (!found && c->applLibrary && osFileGetDirectory(c->applLibrary, folder, 1024) > 0) {
    // The second try works by changing the current directory, so that a relative name is looked up
    // beside the library. The old directory is restored whether or not the file was found.
    const std::u16string here = kvp::file::current_directory();
    if (kvp::file::set_current_directory(folder)) {
      found = osOpenFile(name, &info, OF_EXIST) == 1;
      kvp::file::set_current_directory(here);
    }
  }
  if (!found) {
    ob_add_link_error(c, 25902, g, name);
    return 0;
  }
  auto* table = static_cast<shhash*>(c->resourceTable);
  // A name already in the table is not copied again, so a picture used by ten controls gives one
  // key.
  if (!table || shhash_search(table, name)) return 1;
  char16_t* copy = ob_pool_dup_wstring(c, name, c->compilePool);
  // The table keeps the copy only when the insertion answers 1; otherwise it is freed here.
  if (copy && shhash_insert(table, copy) != 1) kvstg_fee(c->storage, copy);
  return 1;
}

}  // namespace

// Takes the resources of a single control, chosen by its class. A failure lowers the answer to 0
// but does not stop the rest, so one pass reports each missing file.
std::int32_t ob_collect_ctl_resources(ob_this* c, const CTLDATA* r, OB_GROUP_DATA* g, OB_REPORT_NODE* node) {
  std::int32_t answer = 1;
  auto take = [&](const char16_t* name) {
    if (!take_resource(c, name, g)) answer = 0;
  };
  switch (r->classId) {
    case kWindowClass:
      if (const auto* b = create_block<FN_WINDOW_CREATE>(r)) take(b->iconName);
      break;
    case kRowpaneClass:
    case kDataStoreClass:
      if (const auto* b = create_block<FN_RP_CREATE>(r)) {
        if (!ob_add_rp_object(c, b->dataObjectName, g, node)) answer = 0;
        take(b->iconName);
      }
      break;
    case kPictureClass:
      if (const auto* b = create_block<FN_PICTURE_CREATE>(r)) take(b->pictureName);
      break;
    case kPictureButtonClass:
      if (const auto* b = create_block<FN_PICBUTTON_CREATE>(r)) {
        take(b->pictureName);
        take(b->disabledName);
      }
      break;
    default: break;
  }
  // These two names are in the record itself, not in the creation block, so they are taken for
  // controls of any class.
  take(r->pointerName);
  take(r->dragIconName);
  return answer;
}

std::int32_t ob_collect_child_resources(ob_this* c, const CTLDATA* first, OB_GROUP_DATA* g, OB_REPORT_NODE* node) {
  std::int32_t answer = 1;
  for (const CTLDATA* r = first; r && r != FN_CTL_FAILED; r = r->nextSibling) {
    if (!ob_collect_ctl_resources(c, r, g, node)) answer = 0;
    // Only tabs and user objects are descended into; children of other classes are not visited.
    const bool nested = r->classId == kTabClass || r->classId == kUserObjectClass;
    if (nested && r->firstChild && !ob_collect_child_resources(c, r->firstChild, g, node)) answer = 0;
  }
  return answer;
}

}  // namespace kvvm::ob

extern "C" {

// The elements of the resource table are the name strings themselves, so each element is its own
// key.
void* ob_resource_key(void* element) { return element; }

// Reads the resources from a temporary instance of the class named like the group. The instance,
// the record and the child records are all given back before the return. 0 when the class or
// instance cannot be had, or when anything was reported.
std::int32_t ob_collect_class_resources(ob_this* c, OB_GROUP_DATA* g, void* node) {
  if (!c || !g) return 0;
  const std::uint16_t word = ob_type_reference(c, g, group_name(g));
  if (word == OB_NO_CLASS) return 0;
  // The call gets the address of a separate variable because g is still needed for the instance
  // and for error reports.
  OB_GROUP_DATA* systemGroup = g;
  const std::uint16_t system = ob_get_ancestor_system_class(c, &systemGroup, word);
  OB_OBJECT_LOCAL* instance = nullptr;
  OB_OBJECT_LOCAL::create(c, g, word, nullptr, &instance);
  if (!instance) return 0;
  const Seams& window = seams();
  auto* report = static_cast<OB_REPORT_NODE*>(node);
  CTLDATA record{};
  CTLDATA* children = nullptr;
  std::int32_t answer = 0;
  const bool container = system == kUserObjectClass || system == kWindowClass;
  if (window.fn_field_get_record(c, instance, system, &record)) {
    if (container) children = window.fn_ctl_create_all(c, instance);
    answer = ob_collect_ctl_resources(c, &record, g, report);
  } else {
    ob_add_link_error(c, 0, g, u"The control records of the object could not be read");
  }
  window.fn_ctl_free(c, &record);
  // Tested before the plain test for children, so that the failure marker is neither walked nor
  // freed as a list.
  if (children == FN_CTL_FAILED) {
    ob_add_link_error(c, 0, g, u"The control records of the object's controls could not be read");
    answer = 0;
  } else if (children) {
    if (!ob_collect_child_resources(c, children, g, report)) answer = 0;
    window.fn_ctl_free_all(c, children);
  }
  ob_destroy_rtinst(c, instance);
  return answer;
}

// Links the group that declares a function used by a Rowpane object, so that it is carried too. A
// function not found is reported, but the caller's answer stays as it was.
void ob_link_rp_function(ob_this* c, const char16_t* name, OB_GROUP_DATA* g) {
  std::uint16_t id = OB_NO_GROUP;
  const ob_class_hndl h = ob_global_reference_of_class(c, name, &id, 0x4078);
  if (ob_class_hndl_class(h) == OB_NO_CLASS) {
    ob_add_link_error(c, 25901, g, name);
    return;
  }
  c->groupSearchResult = 0;
  if (OB_GROUP_DATA* declaring = ob_group_data(c, id)) ob_link_group(c, declaring);
}

// Finds a Rowpane object in the first library of the list that has it, then adds a report node or,
// in other modes, collects its resources and those of the objects nested in it. The qualified name
// is owned here and freed on both ways out. An object in a dynamic library gives 1 with nothing
// collected.
std::int32_t ob_add_rp_object(ob_this* c, const char16_t* name, OB_GROUP_DATA* g, OB_REPORT_NODE* node) {
  if (!name || !*name) return 1;
  char16_t* entry = ob_get_qualified_name(c, name, 0x408A);
  OB_LIBREC* found = nullptr;
  for (void* e : list_elements(static_cast<shlist*>(c->libraryList))) {
    auto* r = static_cast<OB_LIBREC*>(e);
    if (!r || r->kind == OB_LIB_PSEUDO || !r->name) continue;
    // Each library's entries are listed once, kept in its record.
    if (!r->cache) r->cache = ob_list_compiled_entries(c, r->name, 1, 1);
    for (void* n : list_elements(r->cache)) {
      if (entry && kvp::text::lstrcmpi(static_cast<const char16_t*>(n), entry) == 0) {
        found = r;
        break;
      }
    }
    if (found) break;
  }
  if (!found) {
    if (entry) kvstg_fee(c->storage, entry);
    ob_add_link_error(c, 25901, g, name);
    return 0;
  }
  std::int32_t answer = 1;
  if (c->mode == OB_MODE_APPL_REPORT || c->mode == OB_MODE_OBJECT_REPORT) {
    ob_new_report_node(c, found->name, entry, node, 0);
  } else if (!ob_is_dynamic_lib(found->name)) {
    auto* table = static_cast<shhash*>(c->resourceTable);
    const std::u16string key = std::u16string(found->name) + u"(" + name + u")";
    if (table && !shhash_search(table, key.c_str())) {
      // The key, such as "a.lib(d_x)", goes in before the names are followed. An object that nests
      // itself, directly or through another, is then found in the table and the recursion ends.
      shhash_insert(table, ob_pool_dup_wstring(c, key.c_str(), nullptr));
      shlist* names = kvvm::ob::seams().rp_resource_names(c, found->name, entry);
      if (!names) {
        ob_add_link_error(c, 0, g, u"The report engine could not list the resources of a Rowpane object");
        answer = 0;
      }
      // From the last name to the first, each taken off the list.
      for (void* e = names ? shlist_get_last(names) : nullptr; e; e = shlist_get_last(names)) {
        shlist_remove(names);
        auto* text = static_cast<char16_t*>(e);
        std::u16string n(text);
        const std::size_t dot = n.rfind(u'.');
        // The extension decides, ignoring case: "sum.fun" links the function "sum", "d_sub.rpo"
        // collects the object "d_sub", and "logo.bmp" or a name without a dot becomes a key.
        const std::u16string ext = dot == std::u16string::npos ? u"" : n.substr(dot);
        const bool function = dot != std::u16string::npos && kvp::text::lstrcmpi(ext.c_str(), u".fun") == 0;
        const bool nested = dot != std::u16string::npos && kvp::text::lstrcmpi(ext.c_str(), u".rpo") == 0;
        if (!function && !nested) {
          // A resource file: the table keeps the name itself.
          if (shhash_search(table, text) || shhash_insert(table, text) != 1) kvstg_fee(c->storage, text);
          continue;
        }
        // The name was copied into n above, so the list's string can go before the shortened copy
        // is used.
        kvstg_fee(c->storage, text);
        n.resize(dot);
        if (function) {
          ob_link_rp_function(c, n.c_str(), g);
        } else if (!ob_add_rp_object(c, n.c_str(), g, node)) {
          answer = 0;
        }
      }
      if (names) shlist_delete(names);
    }
  }
  if (entry) kvstg_fee(c->storage, entry);
  return answer;
}

// Relies on the marks of a preceding link, and visits the marked groups of windows and user
// objects outside dynamic libraries. A failure gives 0 at the end, but the remaining groups are
// still visited.
std::int32_t ob_resolve_resources(ob_this* c) {
  std::int32_t answer = 1;
  // The size is read on each pass, so entries added while a Rowpane function is being linked are
  // reached as well.
  for (std::uint32_t i = 0; i < c->groupTableSize; ++i) {
    OB_GROUP_ENTRY* e = entry_of(c, static_cast<std::uint16_t>(i));
    if (!e->linkMark || e->dynamicLibrary || !has_resources(e->name)) continue;
    c->groupSearchResult = 0;
    OB_GROUP_DATA* g = ob_group_data(c, static_cast<std::uint16_t>(i));
    if (!g || !ob_collect_class_resources(c, g, nullptr)) answer = 0;
    ob_clear_unlocked_groups(c);
  }
  return answer;
}

}  // extern "C"
