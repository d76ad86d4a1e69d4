#pragma once
// Saving a group to its library with its source and property entries, the
// source edits the compiler hands back, and the check of a class's
// ancestors across libraries.
#include <cstdint>
#include <vector>

#include "base/seams/seams.h"
#include "vm/objmgr/obclass.h"
#include "vm/objmgr/obgroup.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obscanner.h"

// An edit the compiler made to the source it compiled: at a character
// offset of a block, the new text takes the place of the old text that ends
// there (replace 1), or is put in at the offset (replace 0).
struct OB_SRC_EDIT {
  std::uint32_t block;
  std::uint32_t offset;
  const char16_t* oldText;
  const char16_t* newText;
  std::uint32_t replace;
};

extern "C" {

// 0, or the first failure: 1 no such group or a failed write, else the entry layer's code.
KVVM_API std::uint32_t ob_save_group_entries(ob_this* context, const char16_t* library, std::uint16_t groupId,
                                             std::int32_t withSource, const char16_t* comment);
// 1 when the class's ancestors are consistent (or the group was checked
// already), 0 after the run-time error was raised.
KVVM_API std::int32_t ob_check_ancestor_libraries(ob_this* context, OB_GROUP_DATA* group, std::uint16_t classWord);
// Compiles a library entry from its source entry through the compiler and
// saves it: 1 compiled and saved; -1 compiled, but the compiler edited the
// source, which was rewritten (compile again); 0 or the compiler's own
// result otherwise. Nothing is compiled in a compiled-only library (1).
KVVM_API std::int32_t ob_compile_lib_source(ob_this* context, const char16_t* library, const char16_t* entry,
                                            std::int32_t pass, std::int32_t withSource, std::int32_t newTime);
KVVM_API std::int32_t ob_compile_lib_entry(ob_this* context, const char16_t* library, const char16_t* entry,
                                           std::int32_t withSource);
KVVM_API std::int32_t ob_compile_lib_typedefs(ob_this* context, const char16_t* library, const char16_t* entry,
                                              std::int32_t newTime);
// Pass 0 twice (the compiler state reset after a failed pass), then pass 2 with source.
KVVM_API std::int32_t ob_compile_lib_entry_3_pass(ob_this* context, const char16_t* library, const char16_t* entry);
// For a menu entry: 0 no orphan classes (or no inherited menu), 1 some, 2
// some, and the ancestor menu has some too (only with followAncestors).
KVVM_API std::int32_t ob_find_orphan_class(ob_this* context, const char16_t* library, const char16_t* entry,
                                           std::int32_t followAncestors);
// Deletes the orphan classes of an inherited menu and saves it: 1, or 0 when
// the entry is no inherited menu.
KVVM_API std::int32_t ob_nuke_orphan_class(ob_this* context, const char16_t* library, const char16_t* entry);
KVVM_API std::int32_t ob_compile_lib_scripts(ob_this* context, const char16_t* library, const char16_t* entry);
// 1 when the named class, found from the current group, has the object type
// of the entry's header among its ancestors (itself included); else 0, also
// when the entry cannot be read.
KVVM_API std::int32_t ob_entryInheritsFromClass(ob_this* context, const char16_t* library, const char16_t* className,
                                                const char16_t* entry);
// Frees the byte code of every routine of the group's defined classes; the
// routine entries stay.
KVVM_API void ob_release_group_pcode(ob_this* context, OB_GROUP_DATA* group);
// The compiler leaves an edit of the source it is compiling (texts copied).
KVVM_API void ob_add_source_edit(ob_this* context, std::uint32_t block, std::uint32_t offset,
                                 const char16_t* oldText, const char16_t* newText, std::uint32_t replace);

}  // extern "C"

namespace kvvm::ob {

// Applies the edits to the text, later positions first; edits whose place
// lies outside the text are left out. The answer is the change of length
// in bytes.
std::int64_t apply_source_edits(std::u16string* text, std::vector<OB_SRC_EDIT> edits, const OB_SCAN_BLOCK* blocks,
                                std::uint32_t blockCount);

// The group save; a group that a compile has just made keeps only the
// properties the compiler gave it (none: its property entry is deleted).
std::uint32_t save_group_entries(ob_this* context, const char16_t* library, std::uint16_t groupId,
                                 std::int32_t withSource, const char16_t* comment, bool madeByCompile);

// After a compile: the interface class of a proxy, or of a user object whose
// main class names a proxy in its "proxyname" field.
void create_interfaces(ob_this* context, OB_GROUP_DATA* group, const char16_t* library);

// Calls into the interpreter and into the class information and interface
// generation that are not built yet, replaced by tests. Until those land,
// the defaults of the last three answer "not found", "none" and E_FAIL and
// write a class-0 trace line, so that nothing passes for done.
// X(entry, type, default, kind); the defaults are obgroupsave.cpp's.
#define KV_OB_SAVE_SEAMS(X)                                                                                          \
  /* A run-time error of the string table with up to three text arguments. */                                        \
  X(formatted_error,                                                                                                 \
    void(ob_this* context, std::int32_t messageId, const char16_t* a, const char16_t* b, const char16_t* c),         \
    formatted_error, KV_SEAM_REAL)                                                                                   \
  /* The class of that name in the library (class word 0xC000 when none); the */                                     \
  /* group id goes to *groupId. */                                                                                   \
  X(global_reference_in_lib,                                                                                         \
    ob_class_hndl(ob_this* context, const char16_t* name, const char16_t* library, std::uint16_t* groupId,           \
                  std::uint16_t flags),                                                                              \
    ob_global_reference_in_lib, KV_SEAM_REAL)                                                                        \
  /* The classes of the group whose ancestors are missing (a block of the */                                         \
  /* context's storage, freed by the caller), or null with *count 0. */                                              \
  X(get_orphaned_classes, ob_class_hndl*(ob_this* context, std::uint16_t groupId, std::uint32_t* count),             \
    ob_get_orphaned_classes, KV_SEAM_REAL)                                                                           \
  /* Generates and compiles the interface class of a class: 0 or E_FAIL. */                                          \
  X(create_interface_class,                                                                                          \
    std::int32_t(ob_this* context, ob_class_hndl handle, const char16_t* name, const char16_t* library,              \
                 const char16_t* comment, const char16_t* proxyName),                                                \
    ob_create_interface_class, KV_SEAM_REAL)

struct SaveSeams {
  KV_OB_SAVE_SEAMS(KV_SEAM_MEMBER)
};
const SaveSeams& default_save_seams();
const SaveSeams& save_seams();
// Installs a table (null: the defaults) and returns the previous one.
const SaveSeams* install_save_seams(const SaveSeams* table);

}  // namespace kvvm::ob
