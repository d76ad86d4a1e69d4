#pragma once
// Run-time sessions of the library manager: while an application runs, the
// libraries of its library list stay open in a table, and each entry is
// remembered with the library that holds it (or that none does), so that a
// compiled object is searched through the list once.
//
// The session is the virtual machine's session context (ob_this). The
// library manager reaches the three fields it uses through the accessors
// that the virtual machine installs with LMI_SetSessionAccess; until they are
// installed every session counts as missing. The library list is fetched
// from the virtual machine, by name, through "ob_get_liblist" and given back
// through "ob_free_memory" of kvvm.dll.
#include <cstdint>
#include <string>
#include <vector>

#include "base/containers/shhash.h"
#include "base/export.h"
#include "base/libfile/lmi.h"
#include "base/memory/kvstg.h"

struct ob_this;

extern "C" {

// The run-time session, allocated zero-filled from the session's storage
// context and kept by the session.
struct LmiRuntimeSession {
  char16_t** libraryList;     // as ob_get_liblist hands it out; null until fetched
  shhash* entryCache;         // items: entry name, 0, library path, 0 (an empty path: in no library)
  shhash* libraryTable;       // items: LmiRuntimeLibrary, keyed by LM_RuntimeHashKey
  std::int32_t libraryCount;  // paths in libraryList
};

// An item of the library table.
struct LmiRuntimeLibrary {
  char16_t* path;       // the case-folded path; the item's key
  LmiLibrary* library;  // marked as cached
};

// How the library manager reaches a session's fields.
struct LmiSessionAccess {
  kvstg_context* (*storage)(ob_this* session);
  // The session's slot for its run-time session (null when it has none).
  LmiRuntimeSession** (*runtimeSession)(ob_this* session);
  // A file whose folder is searched for resource files not found along the
  // search path (LMI_CopyResourceFiles); may be null.
  const char16_t* (*resourceFile)(ob_this* session);
};

// Installs the accessors (the table must outlive its use); null removes them.
KVSHARED_API void LMI_SetSessionAccess(const LmiSessionAccess* access);

// The virtual machine's exports, looked up by name in "kvvm.dll".
typedef char16_t** (*LmiGetLibListFn)(ob_this* session, std::int32_t* count);
typedef void (*LmiFreeMemoryFn)(ob_this* session, void* block);

// flag must be non-zero. 0, LMI_E_NOSESSION (no session or flag 0), LMI_E_IO
// (already started / none started).
KVSHARED_API std::int32_t LMI_StartRuntimeSession(ob_this* session, std::int32_t flag);
KVSHARED_API std::int32_t LMI_StopRuntimeSession(ob_this* session, std::int32_t flag);
KVSHARED_API std::int32_t LMI_StartRuntimeWorkUnit(ob_this* session, std::int32_t flag);
// Closes the file of every library in the table; the handles stay and reopen
// their files on their next use.
KVSHARED_API std::int32_t LMI_StopRuntimeWorkUnit(ob_this* session, std::int32_t flag);

KVSHARED_API void* LM_RuntimeHashKey(void* item);

// A library opened for reading; with a run-time session the same cached
// handle for the same path each time. Close it with LMI_CloseLibrary.
KVSHARED_API LmiLibrary* LMI_OpenRuntimeLibrary(ob_this* session, kvstg_context* context, const char16_t* path);
// The library of the list in which the entry name is now open, or null.
KVSHARED_API LmiLibrary* LMI_SearchForRuntimeLibrary(ob_this* session, kvstg_context* context, const char16_t* name,
                                                     std::int32_t mode, const char16_t* comment);
KVSHARED_API void LMI_SynchronizeLibraryList(ob_this* session);
KVSHARED_API void LMI_RemoveLibraryHashEntry(ob_this* session, const char16_t* path);
// Forgets that no library holds the entry, so that the next search looks again.
KVSHARED_API void LMI_CheckForEntrySearchable(ob_this* session, const char16_t* name);

}  // extern "C"

namespace kvshared::libsession {

// The session's storage context and run-time session through the installed
// accessors (null when none are installed or the session is null).
kvstg_context* session_storage(ob_this* session);
const char16_t* session_resource_file(ob_this* session);
// The running application's library list (empty without a session or a
// virtual machine to ask); a run-time session keeps the list it fetched.
std::vector<std::u16string> session_libraries(ob_this* session);

// For tests: "LibSearchMode" is read once per process; this forgets it.
void forget_search_mode();

}  // namespace kvshared::libsession
