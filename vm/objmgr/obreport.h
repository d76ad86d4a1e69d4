#pragma once
// Reports of what an application or one object uses: a tree of nodes, one
// per object reached, each object once under each of its users.
#include <cstdint>

#include "base/containers/shlist.h"
#include "vm/objmgr/obglbsym.h"
#include "vm/objmgr/obgroup.h"
#include "vm/objmgr/objapi.h"

extern "C" {

struct OB_REPORT_NODE {
  const char16_t* library;  // not owned; null for an unresolved reference
  char16_t* name;           // without extension, a heap copy
  shlist* children;         // OB_REPORT_NODE*
  std::uint32_t type;       // from the entry name's extension; 0xC000 unresolved
  std::uint32_t referenceFlag;
};

// Null for a system group's name ("_" first) and for a name the parent
// has a child of already (compared without case).
KVVM_API OB_REPORT_NODE* ob_new_report_node(ob_this* context, const char16_t* library, const char16_t* entry,
                                            OB_REPORT_NODE* parent, std::uint32_t defaultType);
KVVM_API void ob_free_appl_report(ob_this* context, OB_REPORT_NODE* node);
KVVM_API std::int32_t ob_report_group(ob_this* context, OB_GROUP_DATA* group, OB_REPORT_NODE* node);
KVVM_API std::int32_t ob_report_glbsym_ref(ob_this* context, OB_GROUP_DATA* group, OB_GLBSYM_ENTRY* entry,
                                           OB_REPORT_NODE* node);
// The root of the tree, or null when the application's group (or the
// object's) cannot be had.
KVVM_API OB_REPORT_NODE* ob_create_appl_report(ob_this* context);
KVVM_API OB_REPORT_NODE* ob_create_object_report(ob_this* context, const char16_t* library, const char16_t* name,
                                                 std::uint16_t type);

}  // extern "C"
