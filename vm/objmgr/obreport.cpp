// Reports for the development environment: the tree of what an application
// or one object uses, built from the walk of the link.
#include "vm/objmgr/obreport.h"

#include <cstring>
#include <string>

#include "base/heap/kvheap.h"
#include "base/libsession/libsession.h"
#include "platform/text/text.h"
#include "vm/objmgr/obbuild.h"
#include "vm/objmgr/obcollect.h"
#include "vm/objmgr/obglbsym.h"
#include "vm/objmgr/obgroupio.h"
#include "vm/objmgr/obinternal.h"
#include "vm/objmgr/oblink.h"
#include "vm/objmgr/obloader.h"
#include "vm/objmgr/obvalue.h"

namespace kvvm::ob {
namespace {

// Null for an id beyond the table, so callers test the result before they read the entry.
OB_GROUP_ENTRY* entry_of(ob_this* c, std::uint16_t id) {
  return id < c->groupTableSize ? &static_cast<OB_GROUP_ENTRY*>(c->groupTable)[id] : nullptr;
}

// The object type an entry name's extension gives.
std::uint32_t type_of(const std::u16string& entry, std::uint32_t defaultType) {
  // Only the text after the last dot counts, and the match is on lower case letters. A name
  // without a dot, or with the dot at its end, takes defaultType, while an extension with another
  // first letter gives 0x4085.
  const std::size_t dot = entry.rfind(u'.');
  if (dot == std::u16string::npos || dot + 1 >= entry.size()) return defaultType;
  const char16_t a = entry[dot + 1];
  const char16_t b = dot + 2 < entry.size() ? entry[dot + 2] : 0;
  switch (a) {
    case u'a': return 0x4081;
    case u'r': return 0x408A;
    case u'f': return 0x4078;
    case u'm': return 0x40AF;
    case u'u': return 0x4080;
    // Here the second letter decides: "x.str" gives 0x4079, "x.srd" and "x.s" give 0x4085.
    case u's': return b == u't' ? 0x4079 : 0x4085;
    default: return 0x4085;
  }
}

// True when the extension starts with a lower case u or w; a null name counts as empty and gives
// false.
bool has_resources(const char16_t* name) {
  const std::u16string n(name ? name : u"");
  const std::size_t dot = n.rfind(u'.');
  return dot != std::u16string::npos && dot + 1 < n.size() && (n[dot + 1] == u'u' || n[dot + 1] == u'w');
}

}  // namespace
}  // namespace kvvm::ob

using namespace kvvm::ob;

extern "C" {

// Null means a system group, a sibling of the same name or a failed allocation, and callers cannot
// tell these apart. Siblings are compared without extension and without regard to case, so "a.win"
// and "A.str" under one parent give a single node.
OB_REPORT_NODE* ob_new_report_node(ob_this* c, const char16_t* library, const char16_t* entry, OB_REPORT_NODE* parent,
                                   std::uint32_t defaultType) {
  const std::u16string name(entry ? entry : u"");
  if (!c || (!name.empty() && name[0] == u'_')) return nullptr;  // a system group gives no node
  const std::size_t dot = name.rfind(u'.');
  const std::u16string bare = dot == std::u16string::npos ? name : name.substr(0, dot);
  if (parent) {
    for (void* e : list_elements(parent->children)) {
      const auto* sibling = static_cast<const OB_REPORT_NODE*>(e);
      if (sibling->name && kvp::text::lstrcmpi(sibling->name, bare.c_str()) == 0) return nullptr;
    }
  }
  auto* node = static_cast<OB_REPORT_NODE*>(KvHeap_malloc(sizeof(OB_REPORT_NODE)));
  if (!node) return nullptr;
  std::memset(node, 0, sizeof *node);
  // The pointer is kept as given and ob_free_appl_report leaves it alone, so the text must outlive
  // the node; the name below is the node's own copy.
  node->library = library;
  node->name = ob_heap_dup_wstring(bare.c_str());
  node->children = shlist_new(c->storage, nullptr);
  node->type = type_of(name, defaultType);
  // Linking to the parent comes last, so a node that fails here is in no list and can be freed at
  // once.
  if (!node->name || !node->children || (parent && !shlist_addafter(parent->children, node))) {
    ob_free_appl_report(c, node);
    return nullptr;
  }
  return node;
}

// Frees the subtree but does not take the node out of its parent's list, so it is meant for a root
// or a node not yet linked.
void ob_free_appl_report(ob_this* c, OB_REPORT_NODE* node) {
  if (!node) return;
  for (void* e : list_elements(node->children)) ob_free_appl_report(c, static_cast<OB_REPORT_NODE*>(e));
  if (node->children) shlist_delete(node->children);
  KvHeap_free(node->name);
  KvHeap_free(node);
}

std::int32_t ob_report_glbsym_ref(ob_this* c, OB_GROUP_DATA* g, OB_GLBSYM_ENTRY* e, OB_REPORT_NODE* node) {
  // Resolving comes first because the target group id is read from the entry afterwards.
  const std::int32_t answer = ob_resolve_glbsym_ref(c, g, e);
  const std::uint16_t kind = ob_glbsym_kind(*e);
  const bool named = kind == OB_GLB_CLASS || kind == OB_GLB_FUNCTION;
  const std::uint16_t target = e->first;
  if (target == OB_NO_GROUP) {
    // Not resolved: the name stands in the tree without a library.
    if (named && node) ob_new_report_node(c, nullptr, glbsym_name(g, *e), node, OB_NO_CLASS);
    return answer;
  }
  OB_GROUP_ENTRY* te = entry_of(c, target);
  OB_REPORT_NODE* child = nullptr;
  if (named && node && te) {
    child = ob_new_report_node(c, te->library ? te->library->name : nullptr, te->name, node, 0);
    // Bit 11 of the flags: 0x0800 gives 1.
    if (child) child->referenceFlag = (e->flags >> 11) & 1;
  }
  // Only the application report descends; an object report stops at the direct references. The
  // mark stops cycles: if A uses B and B uses A, A is listed under B but not walked again. With a
  // null child the target is still walked, but its named references add no nodes.
  if (c->mode == OB_MODE_APPL_REPORT && te && !te->linkMark) {
    c->groupSearchResult = 0;
    if (OB_GROUP_DATA* data = ob_group_data(c, target)) ob_report_group(c, data, child);
  }
  return answer;
}

std::int32_t ob_report_group(ob_this* c, OB_GROUP_DATA* g, OB_REPORT_NODE* node) {
  if (!g) return 0;
  const std::uint16_t id = g->groupId;
  // Marked before the walk, so that a reference leading back here finds the mark already set.
  if (OB_GROUP_ENTRY* e = entry_of(c, id)) e->linkMark = 1;
  std::int32_t answer =
      walk_references(c, g, [&](OB_GLBSYM_ENTRY* r) { return ob_report_glbsym_ref(c, g, r, node); });
  // Looked up again by id rather than kept across the walk, which can load other groups.
  OB_GROUP_ENTRY* e = entry_of(c, id);
  if (e && has_resources(e->name)) answer = ob_collect_class_resources(c, g, node);
  return answer;
}

OB_REPORT_NODE* ob_create_appl_report(ob_this* c) {
  if (!c) return nullptr;
  new_resource_table(c);
  const std::int32_t mode = c->mode;
  // ob_report_glbsym_ref reads this mode to decide whether to descend; the earlier value is put
  // back before returning.
  c->mode = OB_MODE_APPL_REPORT;
  // Marks left by an earlier walk would make the report skip those groups.
  ob_clear_link_marks(c);
  OB_REPORT_NODE* root = nullptr;
  // Without an application library or name there is no root, yet the cleanup below still runs and
  // the answer is null.
  const std::uint16_t id = c->applLibrary && c->applName ? ob_find_group_id(c, c->applLibrary, c->applName)
                                                        : OB_NO_GROUP;
  c->groupSearchResult = 0;
  if (OB_GROUP_DATA* g = id != OB_NO_GROUP ? ob_group_data(c, id) : nullptr) {
    root = ob_new_report_node(c, c->applLibrary, c->applName, nullptr, 0);
    if (root) ob_report_group(c, g, root);
  }
  c->mode = mode;
  ob_close_liblist(c);
  ob_clear_unlocked_groups(c);
  free_resource_table(c);
  return root;
}

OB_REPORT_NODE* ob_create_object_report(ob_this* c, const char16_t* library, const char16_t* name,
                                        std::uint16_t type) {
  if (!c || !library || !name) return nullptr;
  new_resource_table(c);
  // Only a session that this call started is stopped again below.
  const bool session = LMI_StartRuntimeSession(c, 1) == 0;
  // The extension serves the load alone; the root gets the plain name, so its type is 0 when that
  // name has no dot.
  const std::u16string entry = std::u16string(name) + extension_of(type);
  OB_GROUP_DATA* g = ob_loader_load_group(c, library, entry.c_str(), OB_LOCK_UNLOCKED, 0);
  const std::int32_t mode = c->mode;
  c->mode = OB_MODE_OBJECT_REPORT;
  OB_REPORT_NODE* root = nullptr;
  if (g) {
    root = ob_new_report_node(c, library, name, nullptr, 0);
    if (root) ob_report_group(c, g, root);
  }
  if (session) LMI_StopRuntimeSession(c, 1);
  c->mode = mode;
  ob_close_liblist(c);
  // The group was loaded unlocked, so g is not used from here on.
  ob_clear_unlocked_groups(c);
  free_resource_table(c);
  return root;
}

}  // extern "C"
