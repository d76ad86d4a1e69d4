#pragma once
// Structured storages and streams for scripts: the objects behind the
// OLEStorage and OLEStream script classes and the exports their built-ins
// call.
//
// Every export answers 0 on success, otherwise the negative status of the
// operation in the high 16 bits and the script's result code in the low 16
// bits. Handles are 32-bit ids of the objects (0 is none), as the script
// objects keep them in a long field. Texts are UTF-16 and zero-terminated.
#include <cstdint>
#include <string>

#include "base/seams/seams.h"
#include "platform/storage/storage.h"
#include "platform/user/user.h"
#include "vm/export.h"

struct ob_this;

// Request records, filled by the caller.
struct KVROI_StorageOpenInfo {
  char16_t name[129];       // file name, or member name in the parent
  std::int32_t sourceKind;  // 0 by name, 2 a new temporary storage
  std::uint32_t readMode;   // stgreadmode, 77 when not given
  std::uint32_t shareMode;  // stgsharemode, 77 when not given
  std::uint32_t parent;     // handle of an open storage, 0 for a file
  std::int32_t create;
  std::int32_t transacted;
  std::int32_t convert;
};
struct KVROI_StorageSaveAsInfo {
  std::uint32_t reserved;
  std::uint32_t parent;  // handle of an open storage, 0 for a file
  char16_t name[129];
};
struct KVROI_StorageListBoxInfo {
  kvp::HWND window;
  std::int32_t combo;   // non-zero: a combo box
  std::int32_t filter;  // 0 streams, 1 sub-storages, 2 all
};
struct KVROI_StreamOpenInfo {
  std::uint32_t storage;
  char16_t name[129];
  std::uint32_t readMode;
  std::uint32_t shareMode;
  std::int32_t create;
};
struct KVROI_StreamIOInfo {
  std::uint32_t count;
  void* buffer;
  std::uint32_t done;  // bytes moved; 0 after a failure
};
struct KVROI_StreamSeekInfo {
  std::int32_t offset;
  std::uint32_t origin;  // seektype, 77 when not given
};

// The OLE control site, opaque here.
class KVROICONTROL;

namespace kvvm::ole {

// Script enumerations.
inline constexpr std::uint32_t kNotGiven = 77;

// What a storage asks of the control sites whose objects live in it. The
// defaults are the sites' own (vm/ole/site); where they are not linked the
// defaults trace that they are missing and answer -6053, and a storage then
// unlinks the site itself when it clears it.
// X(entry, type, default, kind); the defaults are kvroistorage.cpp's.
#define KV_OLE_SITE_OPS(X)                                                                                           \
  X(save, std::int32_t(KVROICONTROL* site, std::int32_t flag),                                                       \
    site_save, KV_SEAM_WEAK(KVROI_SiteStorageSave, "the OLE sites are not in the program"))                          \
  X(save_to_storage, std::int32_t(KVROICONTROL* site, kvp::IStorage* target),                                        \
    site_save_to_storage, KV_SEAM_WEAK(KVROI_SiteStorageReopen, "the OLE sites are not in the program"))             \
  /* unlinks the site from its storage */                                                                            \
  X(clear, std::int32_t(KVROICONTROL* site),                                                                         \
    site_clear, KV_SEAM_WEAK(KVROI_SiteStorageClear, "the OLE sites are not in the program"))

struct SiteOps {
  KV_OLE_SITE_OPS(KV_SEAM_MEMBER)
};
const SiteOps& default_site_ops();
const SiteOps* install_site_ops(const SiteOps* ops);  // null restores the defaults

// The count of open storages and streams of the calling thread.
std::int32_t active_objects();

// The name a storage was last opened or saved as while it is open, else
// empty; the name of a stream's last Open, kept after Close. False for a
// handle of no object.
bool storage_document_name(std::uint32_t handle, std::u16string* out);
bool stream_name(std::uint32_t handle, std::u16string* out);

}  // namespace kvvm::ole

extern "C" {

KVVM_API std::uint32_t KVROI_StorageCreate(const std::int32_t* reserved, std::uint32_t* handle);
KVVM_API std::uint32_t KVROI_StorageDestroy(std::uint32_t handle);
KVVM_API std::uint32_t KVROI_StorageOpen(std::uint32_t handle, const KVROI_StorageOpenInfo* info);
KVVM_API std::uint32_t KVROI_StorageSave(std::uint32_t handle);
KVVM_API std::uint32_t KVROI_StorageSaveAs(std::uint32_t handle, const KVROI_StorageSaveAsInfo* info);
KVVM_API std::uint32_t KVROI_StorageClose(std::uint32_t handle);
KVVM_API std::uint32_t KVROI_StorageClear(std::uint32_t handle);
KVVM_API std::uint32_t KVROI_StorageMemberExists(std::uint32_t handle, const char16_t* name, std::int32_t* exists);
KVVM_API std::uint32_t KVROI_StorageMemberDelete(std::uint32_t handle, const char16_t* name);
KVVM_API std::uint32_t KVROI_StorageMemberRename(std::uint32_t handle, const char16_t* oldName,
                                                 const char16_t* newName);
KVVM_API std::uint32_t KVROI_StorageMemberListBox(std::uint32_t handle, const KVROI_StorageListBoxInfo* info);
KVVM_API std::uint32_t KVROI_StorageHasChanged(std::uint32_t handle, std::int32_t* changed);

KVVM_API std::uint32_t KVROI_StreamCreate(std::uint32_t* handle);
KVVM_API std::uint32_t KVROI_StreamDestroy(std::uint32_t handle);
KVVM_API std::uint32_t KVROI_StreamOpen(std::uint32_t handle, const KVROI_StreamOpenInfo* info);
KVVM_API std::uint32_t KVROI_StreamClose(std::uint32_t handle);
KVVM_API std::uint32_t KVROI_StreamRead(std::uint32_t handle, KVROI_StreamIOInfo* info);
KVVM_API std::uint32_t KVROI_StreamWrite(std::uint32_t handle, KVROI_StreamIOInfo* info);
KVVM_API std::uint32_t KVROI_StreamSeek(std::uint32_t handle, const KVROI_StreamSeekInfo* info);
KVVM_API std::uint32_t KVROI_StreamLength(std::uint32_t handle, std::uint32_t* length);
KVVM_API std::uint32_t KVROI_StreamInfo(std::uint32_t handle, std::uint32_t* length);

// For the control sites: a site whose object was opened from or saved into
// the storage links itself (the storage's count rises) and unlinks itself
// when it lets go. 0, or the packed status of a null handle.
KVVM_API std::uint32_t KVROI_StorageLinkSite(std::uint32_t handle, KVROICONTROL* site);
KVVM_API std::uint32_t KVROI_StorageUnlinkSite(std::uint32_t handle, KVROICONTROL* site);
// The wrapped storage of an open storage (no reference added), else null.
KVVM_API kvp::IStorage* KVROI_StorageGetStorage(std::uint32_t handle);

}  // extern "C"
