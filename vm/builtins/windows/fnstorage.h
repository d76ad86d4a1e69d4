#pragma once
// The OLEStorage and OLEStream objects of scripts: each method fills the
// parameter block of one storage or stream operation of the OLE layer and
// gives back the low 16 bits of its answer (Write: the bytes written, or the
// whole answer). Attribute 1 of either object is its handle, a 32-bit id of
// the layer's object (0 when there is none); attribute 2 of a stream is the
// storage it was opened from. Without a handle a method answers -99 and
// reaches nothing; a null argument makes the result null. Open, Save,
// SaveAs, MemberDelete and MemberRename are refused in a secured session.
//
// Texts in streams are UTF-16LE: Write writes two bytes per character and
// Read into a string takes whole characters. Names longer than their block
// holds are refused, never cut.
#include <cstdint>

#include "base/seams/seams.h"
#include "vm/export.h"

struct ob_this;
class OB_OBJECT;

// ---- The OLE layer's parameter blocks (zero-filled, texts zero-terminated) ----
struct KvStorageOpenBlock {
  char16_t name[131];
  std::uint32_t openMode;
  std::uint32_t shareMode;
  std::uint32_t parent;  // the parent storage's handle; 0 for a file
  std::uint8_t reserved[12];
};
struct KvStorageSaveAsBlock {
  std::uint32_t reserved;
  std::uint32_t target;  // the target storage's handle; 0 for a file
  char16_t name[129];
};
struct KvStreamOpenBlock {
  std::uint32_t storage;
  char16_t name[129];
  std::uint32_t openMode;
  std::uint32_t shareMode;
  std::uint8_t reserved[4];
};
struct KvStreamIOBlock {
  std::uint32_t count;  // bytes asked for, or to write
  void* data;
  std::uint32_t done;   // bytes moved, set by the layer
};
struct KvStreamSeekBlock {
  std::int32_t offset;
  std::uint32_t origin;
};

namespace kvvm::storage {

// The OLE layer's storage and stream operations. Each answers the script
// result in its low 16 bits (0 success) and a detail code in its high 16
// bits; handles are 32-bit ids.
// X(entry, type, default, kind); the defaults are fnstorage.cpp's.
#define KV_STORAGE_LAYER(X)                                                                                          \
  X(storage_create, std::uint32_t(std::uint32_t* handle), storage_create, KV_SEAM_REAL)                              \
  X(storage_destroy, std::uint32_t(std::uint32_t handle), KVROI_StorageDestroy, KV_SEAM_REAL)                        \
  X(storage_clear, std::uint32_t(std::uint32_t handle), KVROI_StorageClear, KV_SEAM_REAL)                            \
  X(storage_close, std::uint32_t(std::uint32_t handle), KVROI_StorageClose, KV_SEAM_REAL)                            \
  X(storage_open, std::uint32_t(std::uint32_t handle, KvStorageOpenBlock* block), storage_open, KV_SEAM_REAL)        \
  X(storage_save, std::uint32_t(std::uint32_t handle), KVROI_StorageSave, KV_SEAM_REAL)                              \
  X(storage_save_as, std::uint32_t(std::uint32_t handle, KvStorageSaveAsBlock* block),                               \
    storage_save_as, KV_SEAM_REAL)                                                                                   \
  X(member_delete, std::uint32_t(std::uint32_t handle, const char16_t* name),                                        \
    KVROI_StorageMemberDelete, KV_SEAM_REAL)                                                                         \
  X(member_exists, std::uint32_t(std::uint32_t handle, const char16_t* name, std::int32_t* exists),                  \
    KVROI_StorageMemberExists, KV_SEAM_REAL)                                                                         \
  X(member_rename, std::uint32_t(std::uint32_t handle, const char16_t* oldName, const char16_t* newName),            \
    KVROI_StorageMemberRename, KV_SEAM_REAL)                                                                         \
  X(stream_create, std::uint32_t(std::uint32_t* handle), KVROI_StreamCreate, KV_SEAM_REAL)                           \
  X(stream_destroy, std::uint32_t(std::uint32_t handle), KVROI_StreamDestroy, KV_SEAM_REAL)                          \
  X(stream_open, std::uint32_t(std::uint32_t handle, KvStreamOpenBlock* block), stream_open, KV_SEAM_REAL)           \
  X(stream_close, std::uint32_t(std::uint32_t handle), KVROI_StreamClose, KV_SEAM_REAL)                              \
  X(stream_read, std::uint32_t(std::uint32_t handle, KvStreamIOBlock* block), stream_read, KV_SEAM_REAL)             \
  X(stream_write, std::uint32_t(std::uint32_t handle, KvStreamIOBlock* block), stream_write, KV_SEAM_REAL)           \
  X(stream_seek, std::uint32_t(std::uint32_t handle, KvStreamSeekBlock* block), stream_seek, KV_SEAM_REAL)           \
  X(stream_length, std::uint32_t(std::uint32_t handle, std::uint32_t* length), KVROI_StreamLength, KV_SEAM_REAL)

struct Layer {
  KV_STORAGE_LAYER(KV_SEAM_MEMBER)
};

// The defaults are the OLE layer's exports (vm/ole/kvroistorage.h); a
// table installed in their place serves tests that inject faults.
const Layer& default_layer();
const Layer& layer();
const Layer* install_layer(const Layer* table);  // null restores the defaults

// Attribute numbers.
inline constexpr std::uint32_t kHandleField = 1;
inline constexpr std::uint32_t kStorageField = 2;

}  // namespace kvvm::storage

#define KV_STORAGE_HANDLERS(X)                                                                                       \
  X(fnstgCreate) X(fnstgDestroy) X(fnSTGClear) X(fnCloseStg) X(fnMemberDelete) X(fnMemberExists)                     \
  X(fnMemberRename) X(fnOpenStg) X(fnSTGSave) X(fnSTGSaveAs) X(fnstmCreate) X(fnstmDestroy) X(fnCloseStm)            \
  X(fnLength) X(fnOpenStm) X(fnRead) X(fnSeek) X(fnWrite)

extern "C" {
#define KV_DECLARE_HANDLER(name) KVVM_API std::int32_t name(ob_this* s, std::uint32_t argCount);
KV_STORAGE_HANDLERS(KV_DECLARE_HANDLER)
#undef KV_DECLARE_HANDLER

// For the OLE layer and the OLE control built-ins.
KVVM_API std::int32_t FN_StgGetHandle(ob_this* s, OB_OBJECT* storage);
KVVM_API void FN_StgSetHandle(ob_this* s, OB_OBJECT* storage, std::int32_t handle);
KVVM_API std::int32_t FN_StmGetHandle(ob_this* s, OB_OBJECT* stream);
KVVM_API void FN_StmSetStorage(ob_this* s, OB_OBJECT* stream, OB_OBJECT* storage);
}  // extern "C"
