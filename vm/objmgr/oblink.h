#pragma once
// The project link: which groups a deliverable carries, in the order the
// link reaches them, and which of them stay in separate dynamic libraries.
#include <cstdint>

#include "vm/objmgr/obglbsym.h"
#include "vm/objmgr/obgroup.h"
#include "vm/objmgr/objapi.h"

struct CTLDATA;

extern "C" {

// 1 linked; 0 failed. In mode 1 (a build) every group the application's
// group reaches is linked; in other modes only the application's own
// references are resolved.
KVVM_API std::int32_t ob_link_project(ob_this* context, std::uint16_t applicationGroupId);
// 1 linked (or linked before), 0 stopped.
KVVM_API std::int32_t ob_link_group(ob_this* context, OB_GROUP_DATA* group);
KVVM_API std::int32_t ob_link_glbsym_ref(ob_this* context, OB_GROUP_DATA* group, OB_GLBSYM_ENTRY* entry);
KVVM_API std::int32_t ob_link_appl_refs(ob_this* context, OB_GROUP_DATA* group);
KVVM_API void ob_clear_link_marks(ob_this* context);
// The flag of the current build request's item of that library (compared
// without case), 0 when none.
KVVM_API std::int32_t ob_is_dynamic_lib(const char16_t* library);

// Collects the resource names of the linked windows and user objects into
// the session's resource table: 1 all found, 0 not.
KVVM_API std::int32_t ob_resolve_resources(ob_this* context);
// The resources of a window's or user object's class, of its controls and
// of their children, read from the control records of a throw-away
// instance: 1 all found, 0 not (each missing name reported). In a report
// the Rowpane objects become nodes under the given one.
KVVM_API std::int32_t ob_collect_class_resources(ob_this* context, OB_GROUP_DATA* group, void* reportNode);
// A Rowpane object of the library list: in a report a node under the given
// one; in a build its "library(name)" key and, the first time, the names
// its engine lists (resource files, nested objects, global functions whose
// groups are linked). 1 found (or no name), 0 not.
KVVM_API std::int32_t ob_add_rp_object(ob_this* context, const char16_t* name, OB_GROUP_DATA* group,
                                       struct OB_REPORT_NODE* reportNode);
// Links the group of the global function of that name; reports it missing.
KVVM_API void ob_link_rp_function(ob_this* context, const char16_t* name, OB_GROUP_DATA* group);
// The key of a resource table element: the element, a UTF-16 text.
KVVM_API void* ob_resource_key(void* element);

}  // extern "C"

namespace kvvm::ob {

// The resource names of one control record by its system class, and of a
// sibling list with the children of its tabs and user objects: 1, or 0
// when one was missing.
std::int32_t ob_collect_ctl_resources(ob_this* context, const CTLDATA* record, OB_GROUP_DATA* group,
                                      OB_REPORT_NODE* reportNode);
std::int32_t ob_collect_child_resources(ob_this* context, const CTLDATA* first, OB_GROUP_DATA* group,
                                        OB_REPORT_NODE* reportNode);

// Calls step on each reference of the group's global symbols, in order,
// while it answers 1: the last answer (1 for none).
template <typename Step>
std::int32_t walk_references(ob_this* context, OB_GROUP_DATA* group, Step step) {
  std::int32_t answer = 1;
  std::uint32_t at = 0;
  while (answer == 1) {
    OB_GLBSYM_ENTRY* r = ob_next_glbsym_ref(context, group->glbsym, &at);
    if (!r) break;
    answer = step(r);
  }
  return answer;
}

}  // namespace kvvm::ob
