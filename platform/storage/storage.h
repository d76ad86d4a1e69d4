#pragma once
// Structured storage: compound files of named storages and byte streams.
//
// An open compound file is a tree in memory. Opening a file reads the whole
// tree (through libgsf's compound-file reader) and closes the file at once;
// committing the root writes the whole tree through libgsf's compound-file
// writer into a temporary file beside the target, which then replaces the
// target by a rename, so a failed commit leaves the old file as it was.
//
// Modes are the STGM_ values. In direct mode (no STGM_TRANSACTED) every change
// is in the tree at once and a writable root commits by itself when its last
// reference goes, if anything changed since its last commit; Revert does
// nothing. In transacted mode only Commit on the root writes the file, and
// Revert on the root brings the tree back to the last commit (objects opened
// below the root then answer STG_E_REVERTED). Commit and Revert of a storage
// below the root do nothing and answer S_OK: the root's commit writes it.
//
// Element names are at most 31 characters without '\', '/', ':' and '!', and
// are compared without case ("Book" and "BOOK" are one element). Streams hold
// at most 4 GiB - 1 bytes.
//
// Once the root's last reference is gone (or an element was destroyed while
// an object on it was still held) the objects that remain answer
// STG_E_REVERTED to everything but AddRef, Release and QueryInterface.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/com/com.h"
#include "platform/export.h"
#include "platform/file/stream.h"

namespace kvp {

// Access, sharing and creation modes.
constexpr std::uint32_t STGM_READ = 0x00000000;
constexpr std::uint32_t STGM_WRITE = 0x00000001;
constexpr std::uint32_t STGM_READWRITE = 0x00000002;
constexpr std::uint32_t STGM_SHARE_DENY_NONE = 0x00000040;
constexpr std::uint32_t STGM_SHARE_DENY_READ = 0x00000030;
constexpr std::uint32_t STGM_SHARE_DENY_WRITE = 0x00000020;
constexpr std::uint32_t STGM_SHARE_EXCLUSIVE = 0x00000010;
constexpr std::uint32_t STGM_PRIORITY = 0x00040000;
constexpr std::uint32_t STGM_CREATE = 0x00001000;
constexpr std::uint32_t STGM_CONVERT = 0x00020000;
constexpr std::uint32_t STGM_FAILIFTHERE = 0x00000000;
constexpr std::uint32_t STGM_DIRECT = 0x00000000;
constexpr std::uint32_t STGM_TRANSACTED = 0x00010000;
constexpr std::uint32_t STGM_NOSCRATCH = 0x00100000;
constexpr std::uint32_t STGM_NOSNAPSHOT = 0x00200000;
constexpr std::uint32_t STGM_SIMPLE = 0x08000000;
constexpr std::uint32_t STGM_DIRECT_SWMR = 0x00400000;
constexpr std::uint32_t STGM_DELETEONRELEASE = 0x04000000;

// Element types of STATSTG.
constexpr std::uint32_t STGTY_STORAGE = 1;
constexpr std::uint32_t STGTY_STREAM = 2;
constexpr std::uint32_t STGTY_LOCKBYTES = 3;
constexpr std::uint32_t STGTY_PROPERTY = 4;

// Seek origins.
constexpr std::uint32_t STREAM_SEEK_SET = 0;
constexpr std::uint32_t STREAM_SEEK_CUR = 1;
constexpr std::uint32_t STREAM_SEEK_END = 2;

// Stat flags.
constexpr std::uint32_t STATFLAG_DEFAULT = 0;
constexpr std::uint32_t STATFLAG_NONAME = 1;

// Commit flags (accepted; every commit writes the whole tree).
constexpr std::uint32_t STGC_DEFAULT = 0;
constexpr std::uint32_t STGC_OVERWRITE = 1;
constexpr std::uint32_t STGC_ONLYIFCURRENT = 2;
constexpr std::uint32_t STGC_DANGEROUSLYCOMMITMERELYTODISKCACHE = 4;
constexpr std::uint32_t STGC_CONSOLIDATE = 8;

// MoveElementTo.
constexpr std::uint32_t STGMOVE_MOVE = 0;
constexpr std::uint32_t STGMOVE_COPY = 1;

// Results.
constexpr HRESULT STG_E_INVALIDFUNCTION = static_cast<HRESULT>(0x80030001u);
constexpr HRESULT STG_E_FILENOTFOUND = static_cast<HRESULT>(0x80030002u);
constexpr HRESULT STG_E_PATHNOTFOUND = static_cast<HRESULT>(0x80030003u);
constexpr HRESULT STG_E_TOOMANYOPENFILES = static_cast<HRESULT>(0x80030004u);
constexpr HRESULT STG_E_ACCESSDENIED = static_cast<HRESULT>(0x80030005u);
constexpr HRESULT STG_E_INVALIDHANDLE = static_cast<HRESULT>(0x80030006u);
constexpr HRESULT STG_E_INSUFFICIENTMEMORY = static_cast<HRESULT>(0x80030008u);
constexpr HRESULT STG_E_INVALIDPOINTER = static_cast<HRESULT>(0x80030009u);
constexpr HRESULT STG_E_NOMOREFILES = static_cast<HRESULT>(0x80030012u);
constexpr HRESULT STG_E_DISKISWRITEPROTECTED = static_cast<HRESULT>(0x80030013u);
constexpr HRESULT STG_E_SEEKERROR = static_cast<HRESULT>(0x80030019u);
constexpr HRESULT STG_E_WRITEFAULT = static_cast<HRESULT>(0x8003001Du);
constexpr HRESULT STG_E_READFAULT = static_cast<HRESULT>(0x8003001Eu);
constexpr HRESULT STG_E_SHAREVIOLATION = static_cast<HRESULT>(0x80030020u);
constexpr HRESULT STG_E_LOCKVIOLATION = static_cast<HRESULT>(0x80030021u);
constexpr HRESULT STG_E_FILEALREADYEXISTS = static_cast<HRESULT>(0x80030050u);
constexpr HRESULT STG_E_INVALIDPARAMETER = static_cast<HRESULT>(0x80030057u);
constexpr HRESULT STG_E_MEDIUMFULL = static_cast<HRESULT>(0x80030070u);
constexpr HRESULT STG_E_INVALIDHEADER = static_cast<HRESULT>(0x800300FBu);
constexpr HRESULT STG_E_INVALIDNAME = static_cast<HRESULT>(0x800300FCu);
constexpr HRESULT STG_E_UNKNOWN = static_cast<HRESULT>(0x800300FDu);
constexpr HRESULT STG_E_UNIMPLEMENTEDFUNCTION = static_cast<HRESULT>(0x800300FEu);
constexpr HRESULT STG_E_INVALIDFLAG = static_cast<HRESULT>(0x800300FFu);
constexpr HRESULT STG_E_REVERTED = static_cast<HRESULT>(0x80030102u);
constexpr HRESULT STG_E_CANTSAVE = static_cast<HRESULT>(0x80030103u);
constexpr HRESULT STG_E_DOCFILECORRUPT = static_cast<HRESULT>(0x80030109u);

// {0000000C-0000-0000-C000-000000000046}
inline constexpr IID IID_IStream = {0x0000000C, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {0000000B-0000-0000-C000-000000000046}
inline constexpr IID IID_IStorage = {0x0000000B, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {0000000D-0000-0000-C000-000000000046}
inline constexpr IID IID_IEnumSTATSTG = {0x0000000D, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// The statistics of an element. name is a block of the task allocator
// (stg::task_mem_free releases it), null with STATFLAG_NONAME.
struct STATSTG {
  char16_t* pwcsName;
  std::uint32_t type;  // STGTY_
  std::uint64_t cbSize;
  FILETIME mtime;
  FILETIME ctime;
  FILETIME atime;
  std::uint32_t grfMode;
  std::uint32_t grfLocksSupported;
  CLSID clsid;
  std::uint32_t grfStateBits;
  std::uint32_t reserved;
};

// A null-terminated array of names (excluded elements).
using SNB = char16_t**;

class IStream : public ISequentialStream {
 public:
  // *position (when given) receives the new position. A position before the
  // start: STG_E_INVALIDFUNCTION. Beyond the end is allowed; a write there
  // fills the gap with zeros.
  virtual HRESULT Seek(std::int64_t move, std::uint32_t origin, std::uint64_t* position) = 0;
  virtual HRESULT SetSize(std::uint64_t size) = 0;
  // Copies up to n bytes from the current position into target's current
  // position; both move on.
  virtual HRESULT CopyTo(IStream* target, std::uint64_t n, std::uint64_t* read, std::uint64_t* written) = 0;
  virtual HRESULT Commit(std::uint32_t flags) = 0;
  virtual HRESULT Revert() = 0;
  virtual HRESULT LockRegion(std::uint64_t offset, std::uint64_t n, std::uint32_t type) = 0;
  virtual HRESULT UnlockRegion(std::uint64_t offset, std::uint64_t n, std::uint32_t type) = 0;
  virtual HRESULT Stat(STATSTG* out, std::uint32_t flags) = 0;
  // A second object on the same bytes with its own position.
  virtual HRESULT Clone(IStream** out) = 0;

 protected:
  ~IStream() = default;
};

class IEnumSTATSTG : public IUnknown {
 public:
  // S_OK when n records were given, S_FALSE when fewer.
  virtual HRESULT Next(std::uint32_t n, STATSTG* out, std::uint32_t* fetched) = 0;
  virtual HRESULT Skip(std::uint32_t n) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumSTATSTG** out) = 0;

 protected:
  ~IEnumSTATSTG() = default;
};

class IStorage : public IUnknown {
 public:
  // Without STGM_CREATE an existing element of the name gives
  // STG_E_FILEALREADYEXISTS; with it the element is replaced.
  virtual HRESULT CreateStream(const char16_t* name, std::uint32_t mode, std::uint32_t reserved1,
                               std::uint32_t reserved2, IStream** out) = 0;
  virtual HRESULT OpenStream(const char16_t* name, void* reserved1, std::uint32_t mode, std::uint32_t reserved2,
                             IStream** out) = 0;
  virtual HRESULT CreateStorage(const char16_t* name, std::uint32_t mode, std::uint32_t reserved1,
                                std::uint32_t reserved2, IStorage** out) = 0;
  virtual HRESULT OpenStorage(const char16_t* name, IStorage* priority, std::uint32_t mode, SNB exclude,
                              std::uint32_t reserved, IStorage** out) = 0;
  // Copies every element (less the excluded interfaces' kinds and names)
  // into target, replacing elements of the same names there.
  virtual HRESULT CopyTo(std::uint32_t excludeCount, const IID* excludeIids, SNB exclude, IStorage* target) = 0;
  virtual HRESULT MoveElementTo(const char16_t* name, IStorage* target, const char16_t* newName,
                                std::uint32_t flags) = 0;
  virtual HRESULT Commit(std::uint32_t flags) = 0;
  virtual HRESULT Revert() = 0;
  virtual HRESULT EnumElements(std::uint32_t reserved1, void* reserved2, std::uint32_t reserved3,
                               IEnumSTATSTG** out) = 0;
  virtual HRESULT DestroyElement(const char16_t* name) = 0;
  virtual HRESULT RenameElement(const char16_t* oldName, const char16_t* newName) = 0;
  // A null name sets this storage's own times; null times are left alone.
  virtual HRESULT SetElementTimes(const char16_t* name, const FILETIME* created, const FILETIME* accessed,
                                  const FILETIME* modified) = 0;
  virtual HRESULT SetClass(const CLSID& clsid) = 0;
  virtual HRESULT SetStateBits(std::uint32_t bits, std::uint32_t mask) = 0;
  virtual HRESULT Stat(STATSTG* out, std::uint32_t flags) = 0;

 protected:
  ~IStorage() = default;
};

namespace stg {

// Creates a compound file (a Windows path; null makes a unique temporary file
// in the temporary folder) and its root storage. The file is written empty
// at once. Without STGM_CREATE an existing file gives STG_E_FILEALREADYEXISTS.
// With STGM_DELETEONRELEASE the file goes when the root goes.
KVP_API HRESULT create_docfile(const char16_t* name, std::uint32_t mode, std::uint32_t reserved, IStorage** out);
// Opens a compound file: STG_E_FILENOTFOUND, STG_E_PATHNOTFOUND,
// STG_E_SHAREVIOLATION and the like from the file layer; a file that is no
// compound file, or a damaged one, gives STG_E_FILEALREADYEXISTS. The
// priority storage and the exclusion list are not used.
KVP_API HRESULT open_storage(const char16_t* name, IStorage* priority, std::uint32_t mode, SNB exclude,
                             std::uint32_t reserved, IStorage** out);
// A root storage that lives in memory only (the same tree as a compound
// file's, committed into memory), and one over the bytes of a compound file
// image (copied; STG_E_FILEALREADYEXISTS when they are none). The image of
// such a root, or of a file's root, as it stands: STG_E_INVALIDPARAMETER for
// a storage that is no root.
KVP_API HRESULT create_memory_storage(std::uint32_t mode, IStorage** out);
KVP_API HRESULT open_memory_storage(const void* bytes, std::size_t n, std::uint32_t mode, IStorage** out);
KVP_API HRESULT storage_image(IStorage* root, std::vector<std::uint8_t>* out);
// S_OK for a file that begins with the compound-file signature, S_FALSE for
// another file, STG_E_FILENOTFOUND (or another STG_E_) when it cannot be read.
KVP_API HRESULT is_storage_file(const char16_t* name);

// The task allocator that hands out the names of STATSTG records.
KVP_API void* task_mem_alloc(std::size_t bytes);
KVP_API void task_mem_free(void* block);

}  // namespace stg
}  // namespace kvp
