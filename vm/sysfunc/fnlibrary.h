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
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/seams/seams.h"
#include "vm/export.h"

struct ob_this;
struct LmiEntryInfoExtended;

#define KV_LIBRARY_LIST_FUNCTIONS(X)                                                                    \
  X(fnLibraryCreate) X(fnLibraryDelete) X(fnLibraryExport) X(fnSetLibraryList) X(fnGetLibraryList) \
  X(fnAddToLibraryList) X(fnLibraryDirectory) X(fnLibraryDirectoryEx) X(fnGetKVLBinaryType) \
  X(fnLibraryImport)

// The outside manager of 8-bit libraries: its factory "KV_LibMgrFactory"
// (object pointer's address, 9) hands out this object, whose operations the
// runtime calls in this order of the interface. Names and patterns are
// 8-bit texts of the current code page; the listing calls the callback with
// a KvMgrEntry in place of the shared manager's record.
using KvMgrListCallback = std::int32_t (*)(LmiEntryInfoExtended* entry, void* context);
class IKvLibMgr {
 public:
  virtual void Release() = 0;
  virtual void* OpenLibrary(const char* name, std::int32_t mode) = 0;
  virtual void CloseLibrary(void* library) = 0;
  virtual void Unused() = 0;
  virtual std::int32_t ListEntries(void* library, const char* pattern, KvMgrListCallback callback,
                                   void* context) = 0;
};
using KvLibMgrFactory = std::int32_t (*)(IKvLibMgr** object, std::int32_t version);

// An entry of an 8-bit library as the outside manager describes it.
struct KvMgrEntry {
  char comment[264];  // zero-terminated
  const char* name;   // at byte 264
  std::uint8_t reserved[512 - 264 - sizeof(const char*)];
  std::int32_t time;  // at byte 512: seconds since 1970
};
static_assert(offsetof(KvMgrEntry, name) == 264 && offsetof(KvMgrEntry, time) == 512);

extern "C" {
#define KV_DECLARE_HANDLER(name) KVVM_API std::int32_t name(ob_this* s, std::uint32_t argCount);
KV_LIBRARY_LIST_FUNCTIONS(KV_DECLARE_HANDLER)
#undef KV_DECLARE_HANDLER

// fnListAnsiLibraryEntries(library, libdirtype): the listing of an 8-bit
// library through the outside manager; bound by export name only.
KVVM_API std::int32_t fnListAnsiLibraryEntries(ob_this* s, std::uint32_t argCount);

// The callback of a library listing: appends the entry's line to the
// listing context; 1 (the listing does not look at it).
KVVM_API std::int32_t FN_LibraryEntryList(LmiEntryInfoExtended* entry, void* context);
}  // extern "C"

namespace kvvm::sysfunc {

// The report engine's part of LibraryImport: compiles a definition (a
// handle, or null and the compiler's error text), saves a compiled
// definition as a library entry (1 when saved) and frees a handle. The
// window layer installs the engine's when it binds the engine (an import
// binds it first) and takes them away when it releases it; without them an
// import fails with its reason.
// X(entry, type, default, kind); none by default.
#define KV_IMPORT_ENGINE(X)                                                                                          \
  X(compile, void*(ob_this* s, const char16_t* syntax, std::u16string* errors), nullptr, KV_IMPORT_ENGINE_KIND)       \
  X(save_library, std::int32_t(void* compiled, const char16_t* library, const char16_t* entry), nullptr,             \
    KV_IMPORT_ENGINE_KIND)                                                                                           \
  X(free, void(void* compiled), nullptr, KV_IMPORT_ENGINE_KIND)
#define KV_IMPORT_ENGINE_KIND KV_SEAM_STANDIN("the report engine's compiler is not installed: an import fails")

struct ImportEngine {
  KV_IMPORT_ENGINE(KV_SEAM_MEMBER)
};
ImportEngine import_engine();
// Installs the engine's functions; the previous ones.
KVVM_API ImportEngine set_import_engine(ImportEngine engine);

}  // namespace kvvm::sysfunc
