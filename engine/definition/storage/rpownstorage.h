#pragma once
// The system's own storage format: a tree of named storages and byte streams,
// the shape of a compound file, kept wholly in memory and written as one image.
//
// Image (the same in a file and in a memory block; integers 32-bit little-
// endian, names UTF-16 little-endian with their terminating zero):
//   header        u32 130, then the 65-character identification text (130 bytes)
//   storage       u32 type (1; 3 for the root of a memory image), u32 name bytes,
//                 name, u32 child count
//   stream        u32 type 2, u32 name bytes, name, u32 size, size bytes
//   end marker    u32 0xE100F17E
// The root's storage record comes first, then its streams, then its child
// storages, each child followed at once by its own streams and children
// (depth first, in list order). The streams of a storage end where the next
// u32 is not 2. A header length of 65 marks the older 8-bit form: its text is
// not compared and every name is 8-bit text in the ANSI code page.
//
// Nodes are KVStgStorage and KVStgStream objects presenting the storage and
// stream interfaces; names compare exactly (with case). Every node, name and
// table of a tree comes from the tree's storage context, which ends with the
// root: no node may be used after the last reference to its root is gone.
//
// A file-backed tree is read whole and its file closed at once. Commit writes
// the whole tree into a new file beside the target and renames it over the
// target only when every byte went out, so a failed commit reports the failure
// and leaves the old file as it was. A stream whose memory cannot grow in a
// file-backed tree moves its content into a temporary file ("KVRP" prefix),
// deleted when the stream goes.
#include <atomic>
#include <cstdint>

#include "base/blob/kvblob.h"
#include "base/files/osfile.h"
#include "base/memory/kvstg.h"
#include "engine/export.h"
#include "platform/com/com.h"
#include "platform/storage/storage.h"

// Element and record types of the image.
inline constexpr std::uint32_t RPSTG_TYPE_STORAGE = 1;
inline constexpr std::uint32_t RPSTG_TYPE_STREAM = 2;
inline constexpr std::uint32_t RPSTG_TYPE_MEMORY = 3;
inline constexpr std::uint32_t RPSTG_END_MARKER = 0xE100F17Eu;
// Header text lengths: bytes of the UTF-16 form, characters of the 8-bit form.
inline constexpr std::uint32_t RPSTG_HEADER_WIDE = 130;
inline constexpr std::uint32_t RPSTG_HEADER_ANSI = 65;
// The identification text, 65 characters.
extern const char16_t RPSTG_HEADER_TEXT[66];

class KVStgStream;

class KVStgStorage final : public kvp::IStorage {
 public:
  kvp::HRESULT QueryInterface(kvp::REFIID iid, void** out) override;
  std::uint32_t AddRef() override;
  std::uint32_t Release() override;
  kvp::HRESULT CreateStream(const char16_t* name, std::uint32_t mode, std::uint32_t reserved1,
                            std::uint32_t reserved2, kvp::IStream** out) override;
  kvp::HRESULT OpenStream(const char16_t* name, void* reserved1, std::uint32_t mode, std::uint32_t reserved2,
                          kvp::IStream** out) override;
  kvp::HRESULT CreateStorage(const char16_t* name, std::uint32_t mode, std::uint32_t reserved1,
                             std::uint32_t reserved2, kvp::IStorage** out) override;
  kvp::HRESULT OpenStorage(const char16_t* name, kvp::IStorage* priority, std::uint32_t mode, kvp::SNB exclude,
                           std::uint32_t reserved, kvp::IStorage** out) override;
  // Each stream, then each child storage, is created in the destination and
  // filled; the first failure of the destination is answered.
  kvp::HRESULT CopyTo(std::uint32_t excludeCount, const kvp::IID* excludeIids, kvp::SNB exclude,
                      kvp::IStorage* target) override;
  kvp::HRESULT MoveElementTo(const char16_t* name, kvp::IStorage* target, const char16_t* newName,
                             std::uint32_t flags) override;
  // The root of a file-backed tree: writes the tree into its file. E_FAIL on
  // a child storage, E_NOTIMPL on a memory root, STG_E_WRITEFAULT when a byte
  // could not be written (the old file is kept).
  kvp::HRESULT Commit(std::uint32_t flags) override;
  kvp::HRESULT Revert() override;
  kvp::HRESULT EnumElements(std::uint32_t reserved1, void* reserved2, std::uint32_t reserved3,
                            kvp::IEnumSTATSTG** out) override;
  kvp::HRESULT DestroyElement(const char16_t* name) override;
  kvp::HRESULT RenameElement(const char16_t* oldName, const char16_t* newName) override;
  kvp::HRESULT SetElementTimes(const char16_t* name, const kvp::FILETIME* created, const kvp::FILETIME* accessed,
                               const kvp::FILETIME* modified) override;
  kvp::HRESULT SetClass(const kvp::CLSID& clsid) override;
  kvp::HRESULT SetStateBits(std::uint32_t bits, std::uint32_t mask) override;
  kvp::HRESULT Stat(kvp::STATSTG* out, std::uint32_t flags) override;

  char16_t* name = nullptr;
  kvp::STATSTG stat{};
  char tag[12] = "KV STORAGE";
  std::atomic<std::uint32_t> refs{1};
  KVStgStorage* parent = nullptr;
  KVStgStorage* firstChild = nullptr;
  KVStgStorage* nextSibling = nullptr;
  KVStgStream* firstStream = nullptr;
  std::uint32_t childCount = 0;
  std::uint32_t streamCount = 0;
  // Root only.
  std::uint32_t type = RPSTG_TYPE_STORAGE;
  OS_FILE* file = nullptr;       // the open file of a file-backed tree, or null
  SH_IMI_BLOB* blob = nullptr;   // the image of a memory tree
  std::uint32_t readPos = 0;     // read position in the blob's content
  std::uint32_t imageBytes = 0;  // bytes written into the blob by the last save
  char16_t* writePath = nullptr; // the new file that Commit renames over the target
  KVStgStream* live = nullptr;   // every stream of the tree not yet freed
  kvstg_context* context = nullptr;
  kvstg_pool* pool = nullptr;
  KVStgStorage* treeRoot = nullptr;  // null for the root itself

  KVStgStorage* treeRootOrSelf() { return treeRoot ? treeRoot : this; }
};

class KVStgStream final : public kvp::IStream {
 public:
  kvp::HRESULT QueryInterface(kvp::REFIID iid, void** out) override;
  std::uint32_t AddRef() override;
  std::uint32_t Release() override;
  // From the read position; 0 bytes and S_OK at the end.
  kvp::HRESULT Read(void* buffer, std::uint32_t n, std::uint32_t* done) override;
  // Appends; S_FALSE with *done 0 when the bytes cannot be placed.
  kvp::HRESULT Write(const void* data, std::uint32_t n, std::uint32_t* done) override;
  kvp::HRESULT Seek(std::int64_t move, std::uint32_t origin, std::uint64_t* position) override;
  // Moves the write position back to the start and reserves room; the size stays.
  kvp::HRESULT SetSize(std::uint64_t size) override;
  // Copies the first n bytes (independent of the read position) into the
  // target; a failure of the target, or a target that takes nothing, is answered.
  kvp::HRESULT CopyTo(kvp::IStream* target, std::uint64_t n, std::uint64_t* read, std::uint64_t* written) override;
  kvp::HRESULT Commit(std::uint32_t flags) override;
  kvp::HRESULT Revert() override;
  kvp::HRESULT LockRegion(std::uint64_t offset, std::uint64_t n, std::uint32_t type) override;
  kvp::HRESULT UnlockRegion(std::uint64_t offset, std::uint64_t n, std::uint32_t type) override;
  kvp::HRESULT Stat(kvp::STATSTG* out, std::uint32_t flags) override;
  kvp::HRESULT Clone(kvp::IStream** out) override;

  char16_t* name = nullptr;
  kvp::STATSTG stat{};
  char tag[10] = "KV STREAM";
  std::atomic<std::uint32_t> refs{1};
  KVStgStorage* parent = nullptr;
  KVStgStream* next = nullptr;
  SH_IMI_BLOB* blob = nullptr;
  std::uint32_t readPos = 0;
  std::uint32_t size = 0;
  kvp::HFILE spill = kvp::INVALID_HANDLE_VALUE;  // the temporary file of a spilled stream
  char16_t* spillPath = nullptr;
  // The tree's list of live streams.
  KVStgStorage* root = nullptr;
  KVStgStream* liveNext = nullptr;
  KVStgStream* livePrev = nullptr;
};

// Node constructors. A storage with a parent shares its context and counts as
// one more child of it; the caller links it. Without a parent it is a root of
// the type given (1 file-backed, 3 memory). STG_E_INVALIDNAME for a null name.
kvp::HRESULT rpStgNewStorage(KVStgStorage** out, const char16_t* name, KVStgStorage* parent, std::uint32_t type);
kvp::HRESULT rpStgNewStream(KVStgStream** out, const char16_t* name, KVStgStorage* parent);

// Creates a file-backed tree for the file (a temporary "rpe" name when null).
// E_FAIL with *out null when the file cannot be created.
KVPANE_EXTERN_C kvp::HRESULT KVStgCreateDocfile(const char16_t* name, std::uint32_t mode, std::uint32_t reserved,
                                                kvp::IStorage** out);

// Opens a file of the own format (KVStgOpenStorage's branch for files that
// are no compound files): E_FAIL when it cannot be opened, the reader's
// failure for a damaged image, with *out null either way.
kvp::HRESULT rpStgOpenOwnFile(const char16_t* name, kvp::IStorage** out);

// An empty memory tree named by the argument ("Temp" when null). S_OK.
kvp::HRESULT rpStgCreateInMemory(const char16_t* name, std::uint32_t mode, std::uint32_t reserved,
                                 kvp::IStorage** out);
// A memory tree named "Temp" read from a copy of the image; a failed read
// answers its failure with *out null.
kvp::HRESULT rpStgOpenFromMemory(const void* image, std::uint32_t size, kvp::IStorage* priority, std::uint32_t mode,
                                 kvp::SNB exclude, std::uint32_t reserved, kvp::IStorage** out);
// The image of a memory root in a new block of the caller's context and pool;
// null with *size 0 for a node that is not a memory root or when memory runs out.
void* rpStgSaveToMemory(kvp::IStorage* root, kvstg_context* context, kvstg_pool* pool, std::uint32_t* size);

// Reads a tree from its root's backing into the root node.
kvp::HRESULT rpStgReadRoot(KVStgStorage* root);

// Moves bytes to or from the backing of the node's tree. Writes answer false
// when a byte could not be placed; reads answer false when fewer bytes remain.
bool rpStgWriteBytes(KVStgStorage* node, const void* bytes, std::uint32_t count);
bool rpStgReadBytes(KVStgStorage* node, void* buffer, std::uint32_t count);

// For tests: consulted before a stream's memory grows by n bytes beyond
// `have`; false refuses the growth as if memory had run out. Null restores
// the default. Returns the check it replaces.
using RPStgGrowthCheck = bool (*)(std::uint32_t have, std::uint32_t n);
RPStgGrowthCheck rpStgSetGrowthCheck(RPStgGrowthCheck check);
