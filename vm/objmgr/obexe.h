#pragma once
// Executables and deliverable libraries: the build request, the "ob.exe"
// entry that tells a started executable its application and libraries, the
// start from an executable, and the builders of executables, launchers,
// libraries and consolidated libraries.
#include <cstdint>
#include <string>

#include "base/containers/shlist.h"
#include "vm/objmgr/obclass.h"
#include "vm/objmgr/objapi.h"

struct LmiLibrary;
struct OB_BUILD_REQUEST;

extern "C" {

// One library of the project. dynamic non-zero: the library stays a separate
// dynamic library of the deliverable; zero: the groups the link reaches in it
// go into the target.
struct OB_BUILD_LIBITEM {
  std::int32_t dynamic;
  const char16_t* path;
};

// 0 cancels the build.
typedef std::int32_t (*OB_BUILD_PROGRESS)(OB_BUILD_REQUEST* request);

// Progress kinds.
enum : std::int32_t {
  OB_PROGRESS_START = 0,
  OB_PROGRESS_ENTRY = 1,
};

// What the caller asks to build. The reserved words are the caller's.
struct OB_BUILD_REQUEST {
  std::uint32_t reserved0[2];
  std::int32_t machineCode;
  std::uint32_t reserved1[2];
  std::int32_t stubKind;
  std::uint32_t reserved2[3];
  const char16_t* target;
  const char16_t* source;
  shlist* libraryItems;  // OB_BUILD_LIBITEM*, in library-list order
  std::uint32_t reserved3;
  void* progressWindow;            // a window handle for the resource copy
  std::int32_t messageId;          // filled by a failing machine-code step
  const char16_t* messageArgument;
  std::uint32_t reserved4;
  std::int32_t progressKind;
  const char16_t* progressName;
  const char16_t* progressLibrary;
  OB_BUILD_PROGRESS progress;
  std::uint32_t reserved5[10];
};

// The start from an executable: the application class, class word 0xC000
// when the start failed.
KVVM_API ob_class_hndl ob_init_executable(ob_this* context, const char16_t* executablePath);

// The identifier form of a name, for the entry points of machine-code
// libraries; out holds at most size - 1 characters and the terminator.
KVVM_API void ob_sanitize_kv_name(ob_this* context, char16_t* out, std::uint32_t size, const char16_t* name);

// The build in progress (null when none).
KVVM_API OB_BUILD_REQUEST* ob_current_build_request();
KVVM_API void ob_set_current_build_request(OB_BUILD_REQUEST* request);

}  // extern "C"

namespace kvvm::ob {

// The "ob.exe" entry: parses it into the session (library list, preset group
// table, system group) and answers the application class. An entry whose
// counts or texts reach past its size, or whose application name has no
// ".", is refused with class word 0xC000.
ob_class_hndl ob_read_exe_entry(ob_this* context, const void* entry, std::uint32_t size,
                                const char16_t* executablePath);
// Writers of the parts of "ob.exe" into the entry open in the library:
// 0, or -3 when a write falls short.
std::int32_t ob_write_exe_header(ob_this* context, LmiLibrary* library);
std::int32_t ob_write_exe_liblist(ob_this* context, LmiLibrary* library);
std::int32_t ob_write_exe_grouplist(ob_this* context, LmiLibrary* library);
// The whole entry (opened, written, closed): 0, or a failure below 0.
std::int32_t ob_write_exe_entry(ob_this* context, LmiLibrary* library);

// The file name of a library as "ob.exe" names it: no directory, the
// extension ".dll" (machine code) or ".kvd".
std::u16string exe_library_name(const char16_t* path, bool machineCode);

}  // namespace kvvm::ob
