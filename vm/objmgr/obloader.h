#pragma once
// The group table of a session, the process-wide group loaders shared by
// sessions of one library list, and the library list.
//
// A session's table maps a group id to its entry; a bound entry points at
// the loader's shared reference of the group, which holds the group data and
// its load state (0 not loaded, 1 global symbols only, 2 a kind-1 group, 3
// fully read). Ids come from the loader and are the same in every session of
// that loader.
#include <cstdint>
#include <string>

#include "base/containers/shgrwblk.h"
#include "base/containers/shlist.h"
#include "vm/objmgr/obgroup.h"
#include "vm/objmgr/objapi.h"

class GroupLoader;
struct OB_LIBREC;

// A session's own copy of a group's variable block (the shared-symbol record
// of its table entry). The group data keeps the declarations, which every
// session copies and which are written with the group; the copy holds this
// session's values. Names stay in the group's name pool; the symbol table is
// the session's own, built on first use.
struct OB_SHRSYM {
  OB_LOOKSYM vars;              // the growth words, the copied lookup table, the pool, the symbol table
  const OB_GROUP_DATA* source;  // the group data the copy stands for
  std::int32_t valuesSet;       // the values were set up for a run (and are the session's own)
};

struct OB_GROUPREF {
  std::uint16_t id;          // 0xFFFF while unbound
  char16_t* name;            // entry name, heap copy
  std::int32_t refs;         // changed under its library object's lock
  OB_GROUP_DATA* data;
  std::uint32_t loadState;
  std::int32_t kind;         // the lock state it was registered with; 1 keeps its data
  void* library;             // the loader's library object
  std::int32_t sourceFlag;
};

struct OB_GROUP_ENTRY {
  char16_t* name;            // null: a free entry
  OB_GROUPREF* ref;
  OB_LIBREC* library;
  std::uint32_t timeStamp;
  std::int32_t linkMark;
  std::uint32_t lockState;   // 0 locked, 1 permanent, 2 unlocked, 3 write-locked
  std::int32_t sourceFlag;
  std::uint32_t lockCount;
  std::int32_t visited;
  std::int32_t dynamicLibrary;
  void* savedReferences;
  OB_SHRSYM* sharedSymbols;
  sh_grwblk* instanceSlots;
  void* freeSlot;
  std::int32_t instancesPresent;
  std::int32_t inUse;
};

// Kinds of library records.
enum : std::int32_t {
  OB_LIB_LISTED = 0,
  OB_LIB_PSEUDO = 1,
  OB_LIB_IMPLICIT = 2,
};

struct OB_LIBREC {
  std::int32_t kind;
  char16_t* name;
  shlist* groups;            // ids + 1
  shlist* cache;
  std::int32_t inNewList;
  std::int32_t reserved;
};

// Lock states of entries.
enum : std::uint32_t {
  OB_LOCK_LOCKED = 0,
  OB_LOCK_PERMANENT = 1,
  OB_LOCK_UNLOCKED = 2,
  OB_LOCK_WRITE = 3,
};

extern "C" {

// ---- The group table ------------------------------------------------------------------
// The next group index of a compiled system-class group: a process-wide
// counter, answered and then raised (the argument is not used).
KVVM_API std::int32_t ob_group_get_next_index(ob_this* context);
KVVM_API OB_GROUP_DATA* ob_group_data_srch(ob_this* context, std::uint32_t id);
KVVM_API std::uint16_t ob_find_group_id(ob_this* context, const char16_t* library, const char16_t* group);
KVVM_API std::uint16_t ob_find_or_free_group_id(ob_this* context, const char16_t* group, const char16_t* library);
KVVM_API std::uint16_t ob_is_group_in_memory(ob_this* context, const char16_t* library, const char16_t* group);
KVVM_API const char16_t* ob_get_group_name(ob_this* context, std::uint16_t id);
KVVM_API char16_t* ob_get_group_full_name(ob_this* context, std::uint16_t id);
KVVM_API const char16_t* ob_get_group_lib(ob_this* context, std::uint16_t id);
KVVM_API std::uint32_t ob_get_group_load_state(OB_GROUPREF* ref);
KVVM_API OB_GROUP_DATA* ob_get_groupref_group(OB_GROUPREF* ref);
KVVM_API shlist* ob_get_groups_shlist(ob_this* context);
KVVM_API void ob_delete_groups_shlist(ob_this* context, shlist* list);
// The instances in the group's instance slots, or null when the group has none.
KVVM_API shlist* ob_get_group_instlist_as_shlist(ob_this* context, std::uint16_t id);
KVVM_API void ob_delete_instlist_shlist(ob_this* context, shlist* list);
// Reads the group's source entry into it unless it was read (or the group
// is new): 1, or 0 with the reason in the group search result. The reload
// reads it again.
KVVM_API std::int32_t ob_load_group_source(ob_this* context, std::uint16_t id);
KVVM_API std::int32_t ob_reload_group_source(ob_this* context, std::uint16_t id);
KVVM_API void ob_grow_group_table(ob_this* context);
KVVM_API void ob_remove_group_entry(ob_this* context, OB_GROUP_ENTRY* table, std::uint16_t id);
KVVM_API void ob_remove_group(ob_this* context, OB_GROUP_DATA* group);
KVVM_API void ob_release_group_table(ob_this* context);
KVVM_API void ob_bind_group_entry(ob_this* context, OB_GROUPREF* ref, std::uint32_t lockState,
                                  std::int32_t copySharedSymbols);
// Gives the group's entry the session's copy of the group's variable block
// unless it has one; with initialise (and outside modes 7 and 1) the copy's
// values are set up for the run (ob_init_group_var_values).
KVVM_API void ob_copy_group_shrsym_table(ob_this* context, OB_GROUP_DATA* group, std::int32_t initialise);
// The group data takes the declarations of the session's copy, unless the
// copy's values are those of a run (then the group data's are current).
KVVM_API void ob_copy_group_shrsym_data(ob_this* context, OB_GROUP_DATA* group);

// ---- The loader ---------------------------------------------------------------------------
KVVM_API OB_GROUP_DATA* ob_loader_load_group(ob_this* context, const char16_t* library, const char16_t* group,
                                             std::uint32_t lockState, std::int32_t create);
KVVM_API void ob_register_group(ob_this* context, OB_GROUP_DATA* data, const char16_t* library,
                                const char16_t* group, std::uint32_t lockState, std::uint32_t loadState,
                                std::int32_t sourceFlag);
KVVM_API OB_GROUP_DATA* ob_loader_find_group(ob_this* context, const char16_t* group);
// Groups built in memory (the classes of a native extension loaded at run
// time) have no library entry to be found by: the session's loader keeps
// their entry names, and the searches by name fall back on them. 1 named.
KVVM_API std::int32_t ob_loader_name_built_group(ob_this* context, const char16_t* entry);
KVVM_API void ob_loader_forget_built_group(ob_this* context, const char16_t* entry);
// The group of that entry name when it was built in memory, else null.
KVVM_API OB_GROUP_DATA* ob_loader_built_group(ob_this* context, const char16_t* entry);
// The session's table preset from packed, zero-terminated names (entry i is
// group i, lock state 2; names beginning with "_" bound to the first library
// of the list): 0.
KVVM_API std::int32_t ob_loader_preset_groups(ob_this* context, const char16_t* names, std::uint32_t count);
// The loader forgets its groups but the session's system group (when kept),
// keptId and, when asked, the groups the session holds locked: 0.
KVVM_API std::int32_t ob_loader_drop_groups(ob_this* context, std::int32_t keepSystem, std::uint16_t keptId,
                                            std::int32_t keepLocked);
KVVM_API void ob_destroy_group_loader_registry();
// Loads the system type group (permanent) and keeps it for the process: 1, or 0.
KVVM_API std::int32_t ob_open_typedef_group(ob_this* context, const char16_t* library, const char16_t* name,
                                            std::int32_t create);

// ---- The library list -----------------------------------------------------------------------
KVVM_API std::int32_t ob_set_liblist(ob_this* context, const char16_t* const* names, std::uint32_t count,
                                     std::int32_t keepGroups);
KVVM_API std::int32_t ob_add_liblist(ob_this* context, const char16_t* const* names, std::uint32_t count);
KVVM_API char16_t** ob_get_liblist(ob_this* context, std::uint32_t* count);
KVVM_API std::int32_t ob_validate_liblist(ob_this* context, const char16_t* const* names, std::uint32_t count);
KVVM_API char16_t* ob_set_default_appl(ob_this* context, const char16_t* library, const char16_t* application);
// 1 when the default application's group loads.
KVVM_API std::int32_t ob_load_appl_group(ob_this* context);
// Removes the record's groups from the session (the system group's entry only
// loses its record) and frees the record; the list form does it for every
// record and deletes the list.
KVVM_API void ob_drop_librec(ob_this* context, OB_LIBREC* record, OB_GROUP_ENTRY* table);
KVVM_API void ob_drop_liblist(ob_this* context, shlist* list, OB_GROUP_ENTRY* table);
KVVM_API OB_LIBREC* ob_find_librec(ob_this* context, const char16_t* name, shlist* list);
// The list's record of the library, added as an implicit one (kind 2) when
// the list does not have it; its groups can then be loaded.
KVVM_API OB_LIBREC* ob_add_implicit_librec(ob_this* context, const char16_t* library);
KVVM_API void ob_close_liblist(ob_this* context);

// ---- Groups by name -------------------------------------------------------------------------
// The id of a group of the library, loaded, or created empty when its entry
// does not exist; 0xFFFF when it cannot be had.
KVVM_API std::uint16_t ob_group_declare(ob_this* context, const char16_t* library, const char16_t* name,
                                        std::uint16_t objectType);
// The id of an existing group; 0xFFFF (result in the group search result) otherwise.
KVVM_API std::uint16_t ob_group_reference(ob_this* context, const char16_t* library, const char16_t* name,
                                          std::uint16_t objectType);

// Shares the source session's system type group into a new session: 1, or 0
// when the source has none. The source becomes the new context's parent.
KVVM_API std::int32_t ob_share_typedef_group(ob_this* fresh, ob_this* source);
// Lets a shared system type group go again: 1.
KVVM_API std::int32_t ob_unshare_typedef_group(ob_this* context);
// The data of a bound entry directly; otherwise only the group's global
// symbols, read and registered with load state 1.
KVVM_API OB_GROUP_DATA* ob_peek_group_by_name(ob_this* context, const char16_t* library, const char16_t* group);
// The data of an existing entry (loaded when needed), or null without one.
KVVM_API OB_GROUP_DATA* ob_group_data_by_name(ob_this* context, const char16_t* library, const char16_t* group);
// Stamps the group (and its entry) with the current time and answers it.
KVVM_API std::uint32_t ob_touch_group(ob_this* context, OB_GROUP_DATA* group);
// The group becomes the current group; ob_close_group gives the previous back.
KVVM_API void ob_open_group_id(ob_this* context, std::uint16_t id);
KVVM_API void ob_close_group(ob_this* context);
KVVM_API void ob_close_typedef_group(ob_this* context);
// Installs the lookup tables' key function in the context.
KVVM_API void ob_group_init(ob_this* context);

// ---- Group lifecycle ------------------------------------------------------------------------
// Moves a group to another library of the list (the files stay): 1.
KVVM_API std::int32_t ob_move_group(ob_this* context, std::uint16_t id, const char16_t* library);
// Takes the loaded group out of the session, so that the next use reads it again.
KVVM_API void ob_restore_group(ob_this* context, std::uint16_t id);
// The group is held aside as the working group; restoring puts it back in
// place of what the library holds, deleting drops it.
KVVM_API void ob_save_working_group(ob_this* context, std::uint16_t id);
KVVM_API void ob_restore_working_group(ob_this* context);
KVVM_API void ob_delete_working_group(ob_this* context);
// Deletes the group's entries from its library; the session's entry and data stay.
KVVM_API std::int32_t ob_delete_group(ob_this* context, std::uint16_t id);
KVVM_API std::int32_t ob_delete_group_with_name(ob_this* context, const char16_t* library, const char16_t* name,
                                                std::uint16_t objectType);
KVVM_API std::int32_t ob_rename_group(ob_this* context, std::uint16_t id, const char16_t* newName);
// Writes the group's compiled entry into the library, re-registering the
// group there first when it lives in another one: 1, or 0.
KVVM_API std::int32_t ob_group_save(ob_this* context, std::uint16_t id, const char16_t* library,
                                    const char16_t* comment);
// As ob_group_save; a window group's flag bit 1 takes the window flag first.
KVVM_API std::int32_t ob_group_save_win(ob_this* context, std::uint16_t id, const char16_t* library,
                                        const char16_t* comment, std::int32_t windowFlag);
// The group's compiled entry and its companions copied or moved between
// library files; the session's table is not changed.
KVVM_API std::int32_t ob_copy_group_with_name(ob_this* context, const char16_t* entry, const char16_t* source,
                                              const char16_t* target);
KVVM_API std::int32_t ob_move_group_with_name(ob_this* context, const char16_t* entry, const char16_t* source,
                                              const char16_t* target);
// The group of an entry takes new data; the replaced data is deleted once
// no session holds the group.
KVVM_API void ob_replace_group(ob_this* context, std::uint16_t id, OB_GROUP_DATA* data);
// A new empty group of the library, registered in the session: null when
// it cannot be made.
KVVM_API OB_GROUP_DATA* ob_new_group(ob_this* context, const char16_t* library, const char16_t* entry,
                                     std::uint32_t lockState, std::uint32_t loadState);
// A new group of the library named newName with the old entry's suffix and
// the old group's kind, version and class declarations: its id, or 0xFFFF.
KVVM_API std::uint16_t ob_copy_group(ob_this* context, std::uint16_t id, const char16_t* newName,
                                     const char16_t* library);
// 1 when any class was copied into the new group (the current group meanwhile).
KVVM_API std::int32_t ob_copy_group_content(ob_this* context, OB_GROUP_DATA* from, OB_GROUP_DATA* to);

}  // extern "C"

// The form of ob_group_data_srch that callers use when they only need the
// group's data: a bound entry's data directly, unless only its global
// symbols are read. (An entry holds a reference only while it has data.)
inline OB_GROUP_DATA* ob_group_data(ob_this* context, std::uint16_t id) {
  context->groupSearchResult = 0;
  if (id == OB_NO_GROUP) return nullptr;
  if (id < context->groupTableSize) {
    const OB_GROUP_ENTRY& e = static_cast<OB_GROUP_ENTRY*>(context->groupTable)[id];
    if (e.ref && e.ref->loadState != 1) return e.ref->data;
  }
  return ob_group_data_srch(context, id);
}

namespace kvvm::ob {

// The variable block of a group as this session sees it: the entry's copy
// when the session holds one for that data, else the group's own block
// (a group the session has not bound, or one without variables).
inline OB_LOOKSYM* group_vars(ob_this* context, OB_GROUP_DATA* group) {
  if (!group) return nullptr;
  if (group->groupId < context->groupTableSize) {
    OB_SHRSYM* r = static_cast<OB_GROUP_ENTRY*>(context->groupTable)[group->groupId].sharedSymbols;
    if (r && r->source == group && r->vars.lookup) return &r->vars;
  }
  return &group->shared;
}
// The entry's copy of the group's variables, or null.
OB_SHRSYM* group_vars_copy(ob_this* context, const OB_GROUP_DATA* group);
// The copy takes the declaration of an index from the group data (a
// declaration, a deletion or a new initial value made in the group's
// block); a copy whose values are set up gets that variable's value anew.
void sync_group_var(ob_this* context, OB_GROUP_DATA* group, std::uint16_t index);
// Frees the entry's copy, releasing the values it set up.
void free_group_vars(ob_this* context, OB_GROUP_ENTRY& entry);

// The virtual machine's compiled system classes: the library "kvvm.kvd"
// beside the shared object of the object manager, in the system's form;
// empty when it is not there.
std::u16string system_class_library();

// The loader of a session (held by it), or null.
GroupLoader* session_loader(ob_this* context);
// Whether the registry keeps a system type group (tests).
bool registry_keeps_system_group();
// Group reads of the process so far (tests count them).
std::uint32_t group_reads();
// The steps that ending a session and a run call (through the seams).
void loader_release(ob_this* context);
void loader_free_table(ob_this* context);
void loader_grow_table(ob_this* context);
void loader_close_liblist(ob_this* context);
void loader_free_liblist(ob_this* context);  // the list and its records
std::uint16_t loader_group_id(void* groupData);
void* loader_group_data(ob_this* context, std::uint16_t id);
std::int32_t load_group_source(ob_this* context, std::uint16_t id, bool again);
// Before a text is stored into a group: its source is read first, so that a
// later read does not replace what is stored (a group without a source entry
// counts as read).
void source_before_store(ob_this* context, std::uint16_t id);

}  // namespace kvvm::ob
