#pragma once
// Builders of deliverable libraries: a library's entries copied into a new
// library (or its groups compiled to machine code through the compiler
// library), and a consolidated library gathering several libraries.
#include <cstdint>

#include "base/containers/shlist.h"
#include "vm/objmgr/obexe.h"
#include "vm/objmgr/objapi.h"

extern "C" {

// A byte-code executable (the launcher stub with the linked groups of the
// application appended) or, through the compiler library, a machine-code
// one. 1 built; 0 failed, with the reasons in the link-error list and the
// target deleted. The resource argument goes on to the executable's creation.
KVVM_API std::int32_t ob_create_executable(ob_this* context, OB_BUILD_REQUEST* request, void* unused,
                                           void* resources);
// An object the launcher links beside the application: a window (0x4085)
// found by name in its library, or a Rowpane object (0x408A).
struct OB_LAUNCHER_OBJECT {
  const char16_t* library;
  const char16_t* name;
  std::uint32_t reserved;
  std::uint32_t type;
};
// As ob_create_executable, without machine code and with the objects of
// the list linked too.
KVVM_API std::int32_t ob_create_launcher(ob_this* context, OB_BUILD_REQUEST* request, shlist* objects);
// 1 built, 0 failed (what was copied stays).
KVVM_API std::int32_t ob_create_library(ob_this* context, OB_BUILD_REQUEST* request);
// Library kinds: 0 built into its own ".kvd" beside it; 1 its linked groups
// go into the target; 2 as 1 and all its Rowpane objects; 3 its Rowpane
// objects, pipelines and queries; 4 all its entries. The warning text lists
// the entries the target had already (at most 8192 bytes); the generated
// names are heap blocks (KvHeap_free). 1 built; 0 failed, and then the
// target and the generated libraries are deleted.
KVVM_API std::int32_t ob_create_consolidated_library(ob_this* context, const char16_t* target, std::uint32_t count,
                                                     const char16_t* const* libraries, const std::int32_t* kinds,
                                                     std::uint32_t objectCount, const char16_t* const* objects,
                                                     const char16_t* resourceFile, char16_t*** generatedNames,
                                                     std::uint32_t* generatedCount, char16_t** warning);

}  // extern "C"

namespace kvvm::ob {

// Copies the listed entries of the request's source library into its
// target, but property entries and source entries other than those of
// pipelines and queries. An entry the target has is not copied and goes
// into the warning text when one is given. 1, or 0 when a copy fails or
// the progress callback cancels.
std::int32_t ob_copy_lib_entries(ob_this* context, OB_BUILD_REQUEST* request, shlist* list, char16_t* warning,
                                 std::uint32_t warningBytes);
// Writes the linked groups the deliverable carries into the build's output
// library, with the reference tables the link resolved, then copies the
// resources in: 0, or -3 at the first failure.
std::int32_t ob_write_linked_groups(ob_this* context, OB_BUILD_REQUEST* request);
// The ".bin" entries of the linked windows and user objects copied beside them.
void ob_copy_window_binaries(ob_this* context, OB_BUILD_REQUEST* request);
// The session's resource table of a build or report: a new empty one (the
// previous one freed), and freed with its keys.
void new_resource_table(ob_this* context);
void free_resource_table(ob_this* context);
// The machine-code steps of a library build: 1, or 0 with the compiler's
// message reported.
std::int32_t ob_generate_machine_code(ob_this* context, OB_BUILD_REQUEST* request, shlist* list);

}  // namespace kvvm::ob
