#pragma once
// Executables built by the library manager: the launcher stub (kvshared's
// binary resource 256/305), zero bytes up to the next multiple of 512, the
// application's compiled library, and the trailer block that names where the
// library begins. LMI_CreateExecutable writes the stub, lets the script
// compiler library ("cm_addResourcesToExe" of kvcmp120.dll) add the
// application's resources to it, and hands back a temporary library for the
// compiled objects; LMI_CloseExecutable appends that library's entries to
// the executable. Also: copying the files of a resource list into a library.
#include <cstdint>

#include "base/export.h"
#include "base/libfile/lmi.h"
#include "base/memory/kvstg.h"
#include "platform/ui/msgbox.h"

struct ob_this;

extern "C" {

// The object manager's description of an executable to build.
struct ob_executable_description {
  std::int32_t kind;     // 0 byte code, 1 machine code (no stub for it: creation fails)
  const char16_t* path;  // the executable's path
  void* compilerData;    // passed on to the script compiler library untouched
};

// "cm_addResourcesToExe" of the script compiler library: 0 means failure.
typedef std::int32_t (*LmiAddResourcesFn)(kvstg_context* context, const char16_t* executablePath, void* compilerData,
                                          std::int32_t kind, ob_executable_description* description, void* extra);

// The temporary library (the executable's path with the extension "tmp"),
// open in mode 2, or null: without a context or path, for a batch size of 1
// to 511, when the executable exists already, or when a step fails (then no
// executable and no temporary library are left behind). The executable gets
// execute permission.
KVSHARED_API LmiLibrary* LMI_CreateExecutable(kvstg_context* context, ob_executable_description* description,
                                              std::uint32_t batchSize, void* extra);
// Closes the temporary library, appends its entries to the executable and
// deletes it. A handle of another library is simply closed.
KVSHARED_API std::int32_t LMI_CloseExecutable(LmiLibrary* library);
// Pads the executable to a multiple of 512 bytes, writes an empty compiled
// library and a trailer behind it, and copies every entry of the library at
// libraryPath into it. 0, LMI_E_IO, LMI_E_BADARG, LMI_E_NOCONTEXT,
// LMI_E_EXECUTABLE or the code of the last entry copy that failed.
KVSHARED_API std::int32_t LMI_AppendExecutable(kvstg_context* context, const char16_t* executablePath,
                                               const char16_t* libraryPath);

// Copies the items of a resource list (UTF-16, one item a line, listBytes
// bytes) into the open library handle, or else into the library at
// libraryPath (items whose entry it has already are skipped). An item is a
// file name (found along the search path, else in folder) or
// "library(definition)" for the definition's ".rpo" and ".bin" entries. An
// item that cannot be copied brings the prompt "Could not find resource file
// '%s'. Continue?" when window is given (No ends the list). The result of
// releasing the private sub-pool that the copy works in (1), or LMI_E_IO
// when any item failed.
KVSHARED_API std::int32_t LMI_CopyResourceFileBuffer(kvstg_context* context, kvp::HWND window, LmiLibrary* library,
                                                     const char16_t* libraryPath, const char16_t* list,
                                                     std::uint32_t listBytes, const char16_t* folder);
// The same for a resource list file (any encoding the text-file reader
// knows), with the session's storage context; files not found along the
// search path are looked for in the folder of the session's resource file.
// 0 also for an empty listPath or a list file that does not open; LMI_E_IO
// when any item failed; LMI_E_NOSESSION without a session.
KVSHARED_API std::int32_t LMI_CopyResourceFiles(ob_this* session, kvp::HWND window, const char16_t* libraryPath,
                                                const char16_t* listPath);

}  // extern "C"
