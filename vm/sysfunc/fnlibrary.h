#pragma once
// The global functions of library files: LibraryCreate, LibraryDelete (a
// library, or an object's compiled and source entries) and LibraryExport
// (an entry's source text, "" when it cannot be read). And those of the
// running application's library list: replace
// it (SetLibraryList: the executable first, then the names given), read it
// joined with commas (GetLibraryList), and append names not yet in it
// (AddToLibraryList). Changes are made only while an application runs from
// its executable (object-manager mode 2; else -1), and are refused in
// secure mode (run-time error 20569).
#include <cstdint>

#include "vm/export.h"

struct ob_this;
struct LmiEntryInfoExtended;

#define KV_LIBRARY_LIST_FUNCTIONS(X)                                                                    \
  X(fnLibraryCreate) X(fnLibraryDelete) X(fnLibraryExport) X(fnSetLibraryList) X(fnGetLibraryList) \
  X(fnAddToLibraryList) X(fnLibraryDirectory) X(fnLibraryDirectoryEx) X(fnGetKVLBinaryType) \
  X(fnLibraryImport)

extern "C" {
#define KV_DECLARE_HANDLER(name) KVVM_API std::int32_t name(ob_this* s, std::uint32_t argCount);
KV_LIBRARY_LIST_FUNCTIONS(KV_DECLARE_HANDLER)
#undef KV_DECLARE_HANDLER

// The callback of a library listing: appends the entry's line to the
// listing context; 1 (the listing does not look at it).
KVVM_API std::int32_t FN_LibraryEntryList(LmiEntryInfoExtended* entry, void* context);
}  // extern "C"
