#pragma once
// Inside the library manager: the file format, the handle, block input and
// output, block allocation over the free-list bitmaps, streams of data blocks
// and the directory tree. For the library manager's own sources only.
#include <bit>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/libfile/lmi.h"
#include "platform/file/file.h"
#include "platform/file/view.h"

static_assert(std::endian::native == std::endian::little,
              "comments and names are handed out as pointers into little-endian file buffers");

namespace kvshared::libfile {

// ---- File format ----------------------------------------------------------

constexpr std::uint32_t kBlock = 512;
constexpr std::uint32_t kBlockData = 502;  // bytes of a stream in one data block
constexpr std::uint32_t kHeaderBytes = 1024;
constexpr std::uint32_t kFreeListOffset = 1024;  // the first free-list block, after the header
constexpr std::uint32_t kRootOffset = 1536;      // the root node, after the first free-list block
constexpr std::uint32_t kHeaderArea = 4608;      // header, first free-list block, 3072-byte root
constexpr std::uint32_t kFirstRead = 2560;       // header read at open (enough for a 1024-byte root)
constexpr std::uint32_t kBitsPerFreeList = 4032;
constexpr std::uint32_t kLastOffset = 0x7FFFFFFE;
constexpr std::uint32_t kMaxRun = 65535;         // bytes per file operation
constexpr std::uint32_t kDefaultBatch = 16384;
constexpr std::uint32_t kMaxBatch = 64000;
constexpr std::uint32_t kNodeHeader = 32;
constexpr std::uint32_t kRecordHeader = 28;
constexpr std::uint32_t kCommentUnits = 258;  // the comment of the current entry and a terminator

// Header fields.
constexpr std::uint32_t kHdrMagic = 0, kHdrProduct = 4, kHdrVersion = 32, kHdrCreated = 40, kHdrType = 44,
                        kHdrComment = 46, kHdrSccFirst = 558, kHdrSccLength = 562, kHdrTypeEnd = 566;
constexpr std::uint32_t kHdrCommentBytes = 512;
// Free-list block fields.
constexpr std::uint32_t kFreNext = 4, kFreBitmap = 8;
// Data block fields.
constexpr std::uint32_t kDatNext = 4, kDatUsed = 8, kDatBytes = 10;
// Trailer fields.
constexpr std::uint32_t kTrlStart = 4;
// Node fields.
constexpr std::uint32_t kNodLeft = 4, kNodParent = 8, kNodRight = 12, kNodFree = 16, kNodGreatest = 18,
                        kNodCount = 20, kNodSmallest = 22;
// Entry record fields.
constexpr std::uint32_t kEntVersion = 4, kEntFirst = 12, kEntLength = 16, kEntTime = 20, kEntComment = 24,
                        kEntNameBytes = 26, kEntName = 28;

inline std::uint16_t get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline std::uint32_t get32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline void put16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline bool magic_is(const std::uint8_t* p, const char* m) {
  return p[0] == m[0] && p[1] == m[1] && p[2] == m[2] && p[3] == m[3];
}
inline void put_magic(std::uint8_t* p, const char* m) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(m[i]);
}
// UTF-16 text into a field, units as little-endian pairs.
void put_text(std::uint8_t* p, std::u16string_view text);
std::u16string get_text(const std::uint8_t* p, std::uint32_t units);

// ---- Names and paths -------------------------------------------------------

std::u16string fold(std::u16string_view text);
std::u16string fold(const char16_t* text);
// The text after the last "." behind the last separator, without the dot
// (empty when there is none); has_dot tells a trailing "." from none.
std::u16string_view extension_of(std::u16string_view path, bool* has_dot = nullptr);
// The full path of an existing file along the search path (the application's
// folder, then the current folder and PATH, for a name without folder).
std::optional<std::u16string> find_library_file(std::u16string_view folded);

// ---- Handle ---------------------------------------------------------------

// A node kept by a writer: its handle is the only one that changes the file,
// so what it wrote stays true until it writes again.
struct NodeSlot {
  std::uint32_t offset = 0;
  std::unique_ptr<std::uint8_t[]> bytes;
  // The records in the order of their names, as a reader's known node has
  // them: made by the first search through the node since its bytes were
  // stored.
  bool indexed = false;
  bool damaged = false;
  std::vector<std::uint16_t> byName;
};
// Slots by block number: a writer's searches go down the tree through them,
// so that enough of them keep every node of a library of some ten thousand
// entries (a few hundred nodes) without two often taking the same slot.
constexpr std::uint32_t kNodeSlots = 4096;

// A node a reader has looked in, with its records in the order of their
// names. It stands for the node while the node's bytes in the file are still
// its bytes; any other handle or process may change the file meanwhile.
struct KnownNode {
  std::uint32_t offset = 0;      // 0 while the slot holds no node
  bool damaged = false;          // some record, or the node's mark, is not well-formed
  std::unique_ptr<std::uint8_t[]> bytes;
  std::vector<std::uint16_t> byName;  // record positions by name, then by position
};
constexpr std::uint32_t kKnownNodes = 1024;

struct FreeList {
  std::uint32_t offset;
  bool dirty;
  std::uint8_t* bytes;                 // the first one lives in the header buffer
  std::unique_ptr<std::uint8_t[]> own;
};

// Reading a stream: the blocks of its chain through a read-ahead buffer.
struct ChainReader {
  std::uint32_t next = 0;       // the block to read next, 0 at the end of the chain
  std::uint32_t remaining = 0;  // bytes of the stream not yet delivered
  const std::uint8_t* at = nullptr;
  std::uint32_t left = 0;       // bytes left in the current block
  std::uint8_t* buffer = nullptr;
  std::uint32_t capacity = 0;
  std::uint32_t bufferOffset = 0;
  std::uint32_t bufferBytes = 0;
};

// A stream being written: the write batch and the chain written so far.
struct ChainWriter {
  std::uint32_t first = 0;       // first block of the new chain, 0 until a batch is written
  std::uint32_t length = 0;      // bytes written to the stream
  std::uint32_t batchCount = 0;  // blocks in the batch
  std::uint32_t lastFree = 0;    // free bytes in the batch's last block
  std::uint8_t lastBlock[kBlock] = {};  // the last block written, to link the next batch to
  std::uint32_t lastOffset = 0;
  std::vector<std::uint32_t> blocks;    // every block of the new chain
};

struct EntryState {
  std::int32_t mode = 0;            // 0 none, 1 reading, 3 writing
  std::uint32_t recordPos = 0;      // the record's position in the current node
  // Writing: the record as it becomes at close, and the chain it replaces.
  std::uint32_t oldFirst = 0;
  std::uint32_t oldLength = 0;
  std::int32_t time = 0;
  std::uint16_t commentLength = 0;
  std::int32_t failure = 0;         // the first failed write; the new chain is then dropped
  ChainReader reader;
  ChainWriter writer;
};

}  // namespace kvshared::libfile

struct LmiLibrary {
  std::int32_t freDirty = 0;
  std::int32_t blocksFreed = 0;
  std::int32_t trailer = 0;        // found through a trailer; gets a new one after changes
  std::int32_t cached = 0;         // kept by a run-time session: closing leaves it open
  std::int32_t appendMode = 0;
  char16_t comment[kvshared::libfile::kCommentUnits] = {};
  std::int32_t searchResult = 0;
  kvp::HFILE file = kvp::INVALID_HANDLE_VALUE;
  std::int64_t fileSize = -1;      // writers: the file's size as its writes left it, -1 to measure
  std::uint32_t start = 0;         // B: offset of block 0
  std::uint32_t end = 0;           // offset after the library's last block (the trailer's place)
  std::uint32_t trailerAt = 0;     // where a valid trailer stands, 0 when none does
  std::int32_t busy = 0;           // a listing runs
  std::uint32_t batchBytes = kvshared::libfile::kDefaultBatch;
  std::uint32_t batchCapacity = 0; // in blocks
  std::unique_ptr<std::uint8_t[]> batch;
  // The current node: the root in the header buffer or the node cache.
  std::uint8_t* currentNode = nullptr;
  std::uint32_t currentNodeOffset = 0;
  std::unique_ptr<std::uint8_t[]> nodeCache;
  std::uint32_t nodeCacheOffset = 0;
  kvshared::libfile::EntryState entry;
  alignas(8) std::uint8_t header[kvshared::libfile::kHeaderArea] = {};
  kvstg_context* context = nullptr;
  std::int32_t mode = 0;
  std::uint32_t emptyNodeFree = 3040;
  std::uint32_t firstDataPos = 4608;
  std::uint32_t nodeSize = 3072;
  // Free lists, loaded whole on first use by a writer.
  std::vector<kvshared::libfile::FreeList> freeLists;
  bool freeListsLoaded = false;
  std::uint32_t scanFrom = 0;      // no block below this index is free
  std::uint32_t clearBits = 0;     // bits of the loaded free lists that mark no block in use
  std::vector<kvshared::libfile::NodeSlot> nodeSlots;  // writers only
  // Readers only: the file mapped for the directory's searches, the root's
  // record order and the nodes looked in.
  kvp::file::FileView view;
  kvshared::libfile::KnownNode knownRoot;
  std::vector<kvshared::libfile::KnownNode> knownNodes;
  std::u16string path;             // the full path of the file
  std::u16string nameBuffer;       // names handed out in records
};

namespace kvshared::libfile {

constexpr std::uint32_t kNoPos = 0xFFFFFFFFu;

// ---- Seams ------------------------------------------------------------------

// The wait before a writer's second attempt to open a library (five seconds
// unless a test sets it; an empty function restores the default). Returns the
// previous one.
std::function<void()> set_open_retry_wait(std::function<void()> wait);

// The window messages that the list-box callback sends. Until the window layer
// exists they go nowhere (answer 0); tests install a recording window.
constexpr std::uint32_t LB_ADDSTRING = 0x0180;
class ListBoxWindow {
 public:
  virtual ~ListBoxWindow() = default;
  virtual std::intptr_t send(kvp::HWND window, std::uint32_t message, std::uintptr_t wparam,
                             std::u16string_view text) = 0;
};
ListBoxWindow* set_list_box_window(ListBoxWindow* window);

// ---- Block input and output ---------------------------------------------------

// Reads up to n bytes at an absolute offset; *got holds the bytes read. A
// failed read asks to retry: 0, or LMI_E_IO after Cancel.
std::int32_t read_at(LmiLibrary* lib, std::uint32_t offset, void* buffer, std::uint32_t n, std::uint32_t* got);
// Writes n bytes at an absolute offset: 0, LMI_E_IO or LMI_E_NOSPACE.
std::int32_t write_at(LmiLibrary* lib, std::uint32_t offset, const void* data, std::uint32_t n);

// The nodes a writer keeps: a node read from the slots (false when it is not
// there), a node written or freed.
bool slot_read(LmiLibrary* lib, std::uint32_t offset, std::uint8_t* into);
// The slot that holds the node at offset, or null.
NodeSlot* slot_holding(LmiLibrary* lib, std::uint32_t offset);
void slot_store(LmiLibrary* lib, std::uint32_t offset, const std::uint8_t* bytes);
void slot_forget(LmiLibrary* lib, std::uint32_t offset, std::uint32_t n);
std::int32_t write_header(LmiLibrary* lib, std::uint32_t bytes);

// ---- Blocks ---------------------------------------------------------------------

std::int32_t load_free_lists(LmiLibrary* lib);
// count blocks into out (absolute offsets), contiguous or not.
std::int32_t allocate_blocks(LmiLibrary* lib, std::uint32_t count, bool contiguous, std::uint32_t* out);
std::int32_t free_blocks(LmiLibrary* lib, std::uint32_t offset, std::uint32_t count);
// Frees the blocks of a stream (its block count follows from its length).
std::int32_t free_chain(LmiLibrary* lib, std::uint32_t first, std::uint32_t length);
std::int32_t write_free_lists(LmiLibrary* lib);
std::int32_t compact(LmiLibrary* lib);
// After a change: the free lists written and, for an embedded library, a
// trailer after its last block; finish_changes also compacts first.
std::int32_t settle_changes(LmiLibrary* lib);
std::int32_t finish_changes(LmiLibrary* lib);
// True when bytes at offset may be blocks of the library beyond its header
// area. A reader looks again for the end of a library that another handle
// has made longer.
bool is_data_offset(LmiLibrary* lib, std::uint32_t offset, std::uint32_t bytes);

// ---- Streams --------------------------------------------------------------------

void reader_start(ChainReader* reader, std::uint32_t first, std::uint32_t length, std::uint8_t* buffer,
                  std::uint32_t capacity);
// Bytes read (0 at the end of the stream) or a code.
std::int32_t reader_read(LmiLibrary* lib, ChainReader* reader, void* out, std::uint32_t n);
void writer_start(ChainWriter* writer);
std::int32_t writer_write(LmiLibrary* lib, ChainWriter* writer, const void* data, std::uint32_t n);
std::int32_t writer_flush(LmiLibrary* lib, ChainWriter* writer);
// Frees every block of the new chain.
std::int32_t writer_discard(LmiLibrary* lib, ChainWriter* writer);

// ---- Directory ------------------------------------------------------------------

// Search answers.
constexpr std::int32_t kFound = 1, kNotInNode = 2, kBeyondRight = 3, kBeyondLeft = 4;

struct RecordFields {
  std::uint32_t first = 0;
  std::uint32_t length = 0;
  std::int32_t time = 0;
  std::uint16_t commentLength = 0;
};
RecordFields record_fields(const std::uint8_t* record);
void set_record_fields(std::uint8_t* record, const RecordFields& fields);
std::u16string record_name(const std::uint8_t* record);

// Ordered search from the root: kFound or a not-found answer, or a code. The
// node where it ended becomes the current node; *recordPos is the record's
// position in it when found.
std::int32_t search(LmiLibrary* lib, std::u16string_view name, std::uint32_t* recordPos);
// The second search: the root, then its left and its right subtree.
std::int32_t search_subtrees(LmiLibrary* lib, std::u16string_view name, std::uint32_t* recordPos);
// Writes the current node.
std::int32_t write_current_node(LmiLibrary* lib);
// Inserts a new record (the name must not exist) and searches it again.
// searched: the handle's last search (search) was of this name, did not find
// it, and nothing has changed since, so that its answer and current node
// stand for the first search.
std::int32_t insert_record(LmiLibrary* lib, std::u16string_view name, const RecordFields& fields,
                           std::uint32_t* recordPos, bool searched = false);
// Removes the record of a name (found) from the tree; its data stays.
std::int32_t remove_record(LmiLibrary* lib, std::u16string_view name);
// Calls visit for every record in pre-order (a node's records, its left
// subtree, its right subtree) until visit answers false. A damaged branch is
// passed over and the result is then LMI_E_DAMAGED.
std::int32_t walk(LmiLibrary* lib, const std::function<bool(const std::uint8_t* record)>& visit);
// Checks every node's order rule; for tests and tools: 0 or LMI_E_DAMAGED.
std::int32_t check_tree(LmiLibrary* lib, std::vector<std::uint32_t>* nodeOffsets);

// ---- Handles and entries ----------------------------------------------------------

// Opens a library (null on failure); the path is case-folded and looked for
// along the search path.
LmiLibrary* open_library(kvstg_context* context, std::u16string_view path, std::int32_t mode,
                         std::uint32_t batchSize);
// Closes an open entry, finishes the changes and releases the handle. On a
// failure the handle stays, unless force is set; a cached handle stays open
// unless force is set.
std::int32_t close_library(LmiLibrary* lib, bool force);
std::int32_t create_library(kvstg_context* context, std::u16string_view path, std::u16string_view comment);
// 0 UTF-16 library, 1 8-bit library, -1 neither or not readable.
std::int32_t binary_type(std::u16string_view path);
std::int32_t close_entry(LmiLibrary* lib);

std::int32_t now_seconds();
// Reads the comment at the start of a stream: the first LMI_COMMENT_MAX
// characters of its commentLength into out (terminated); the rest is passed
// over. The number of characters kept, or a code.
std::int32_t read_comment(LmiLibrary* lib, ChainReader* reader, std::uint32_t commentLength, char16_t* out);

// Runs the body of an exported function; a failed allocation inside becomes
// the given result.
template <typename T, typename F>
T guarded(T onFailure, F&& body) {
  try {
    return body();
  } catch (...) {
    return onFailure;
  }
}

inline std::u16string_view view(const char16_t* text) {
  return text ? std::u16string_view(text) : std::u16string_view();
}

}  // namespace kvshared::libfile
