#pragma once
// The compiled binary form of a report definition: the records of a
// definition stored one after another, each pointer between them replaced
// by the 1-based number of the block it points to (0: none), in a container
//   "KRP", four version digits "1200", the writer's byte-order byte (0
//   little-endian, 1 big-endian), a 32-bit object count n, and n objects,
//   each a 32-bit length and that many bytes.
// Block 1 is the instance record. Every record is written and read field by
// field through the image tables of its class; a block referenced many
// times (a shared constant, a shared font record) is stored once and is one
// record again after loading.
//
// Expression trees are stored node by node, each node once as the image of
// its kind (rpnodeimages.h) with its children, texts and lists turned into
// numbers, and are loaded in place without compiling anything. Aggregates
// are stored as compiled, before the report registered them (the report
// registers them again when it is prepared). Definitions saved before trees
// were stored kept each attribute value as its source text in a 24-byte
// block; a reader tells that form by its first expression block and
// compiles those texts again.
//
// A reader trusts nothing: every length is checked against the image, every
// number against the object count, every record size against its kind's
// image, every tree against cycles and against the shape its evaluators
// rely on; an image that does not hold together is refused whole.
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/memory/arena.h"
#include "base/seams/seams.h"
#include "engine/binary/rpbinform.h"
#include "engine/definition/rprecords.h"
#include "engine/export.h"

struct ob_this;
class RPStream;
struct RPExprNode;

inline constexpr std::uint32_t RP_BIN_VERSION = 1200;
inline constexpr std::uint32_t RP_BIN_HEADER_SIZE = 12;

namespace rpbin {
// What a block holds, so that a number names one kind of record only.
enum Type : std::uint8_t {
  T_NONE, T_INSTANCE, T_TEXT, T_EXPR, T_BAND, T_GROUP, T_OBJECT, T_FONT, T_HTML, T_ARGS, T_INK, T_STYLE,
  T_RICHTEXT, T_TABLE, T_TREE, T_TREELEVEL, T_TREEOPTIONS, T_OLELINK, T_VIEWPORT, T_EXPORTS, T_IMPORTS,
  T_WEBFILE, T_WEBFLAG, T_XHTMLGEN, T_HTMLTABLE, T_HTMLGEN, T_COUNTED, T_DISTINCT,
};

// Whether any of the n 16-bit units at t (any alignment) is 0, four units
// to a step: a text is checked for a terminator inside it where it lies in
// the image, before it is copied, and most texts are short.
inline bool HoldsZeroUnit(const void* t, std::size_t n) {
  const auto* b = static_cast<const unsigned char*>(t);
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    std::uint64_t w;
    std::memcpy(&w, b + 2 * i, sizeof w);
    if ((w - 0x0001000100010001ull) & ~w & 0x8000800080008000ull) return true;
  }
  for (; i < n; ++i)
    if (!b[2 * i] && !b[2 * i + 1]) return true;
  return false;
}
}  // namespace rpbin

// The writer of one save: the blocks in order of first reference and the
// numbers of the records already stored, by address.
class RPBinWriteContext final : public RPBinWriter {
 public:
  // bigEndian: numbers most significant byte first, byte-order value 1
  // (the form of a writer on another machine; this system writes 0).
  explicit RPBinWriteContext(RPInstance* instance, bool bigEndian = false);
  ~RPBinWriteContext() override;

  // The data source's operations.
  std::uint32_t PutBlock(const void* data, std::uint32_t size) override;
  void ReplaceBlock(std::uint32_t reference, const void* data, std::uint32_t size) override;
  std::uint32_t PutExpr(const RPAttrValue* node) override;
  std::uint32_t PutGob(const RPObjectDef* object) override;
  bool BigEndian() const override { return big_; }

  // A block for a record at the address: its number, and whether it is new
  // (the caller then fills it with ReplaceBlock). 0 for no address.
  std::uint32_t Reserve(const void* address, std::uint32_t size, bool* fresh);
  // A text as a zero-terminated UTF-16 block; 0 for none.
  std::uint32_t PutText(const char16_t* text);
  // The number of the block stored for an address; 0 when none is.
  std::uint32_t NumberOf(const void* address) const;

  // The whole container.
  std::vector<std::uint8_t> Image() const;

  RPInstance* instance;
  bool ok = true;
  std::vector<std::vector<std::uint8_t>> blocks;  // block n at n - 1

  // Records waiting to be written, in order of first reference.
  struct Job {
    const void* record;
    std::uint8_t type;
    std::uint32_t number;
    std::uint32_t extra;
  };
  std::vector<Job> jobs;
  std::uint8_t currentType = 0;
  std::uint32_t currentStyle = 0;  // the edit style of the column being written

 private:
  std::unordered_map<const void*, std::uint32_t> numbers_;
  bool big_;
};

// The reader of one load: the object table of a checked image and the
// records made from its blocks so far.
class RPBinReadContext final : public RPBinReader {
 public:
  RPBinReadContext() = default;
  ~RPBinReadContext() override = default;

  // Checks and takes a container (copied). False, with nothing kept, for a
  // wrong magic, a version below 1200, an unknown byte order, a count or a
  // length that runs past the image, or bytes left over after the objects.
  bool Open(const std::uint8_t* image, std::size_t size);
  // The same, taking over the bytes of a container read into a vector.
  bool Open(std::vector<std::uint8_t>&& image);
  // The same over bytes that the caller keeps, unchanged, for as long as
  // the context reads them (nothing is copied).
  bool OpenInPlace(const std::uint8_t* image, std::size_t size);

  const std::uint8_t* GetObject(std::uint32_t reference, std::uint32_t* size) override {
    if (!Valid(reference)) {
      if (reference) ok = false;
      if (size) *size = 0;
      return nullptr;
    }
    const Object& o = objects_[reference - 1];
    if (size) *size = o.length;
    // A block of no bytes still answers an address.
    return Data() + (o.length ? o.offset : 0);
  }
  RPAttrValue* LoadExpr(std::uint32_t reference) override;
  bool Swapped() const override { return swapped_; }

  std::uint32_t Count() const { return static_cast<std::uint32_t>(objects_.size()); }
  bool Valid(std::uint32_t reference) const { return reference >= 1 && reference <= objects_.size(); }
  // The record made from a block as a record of the type, none before it is
  // made; a block made as another type fails the load (ok cleared).
  void* Made(std::uint32_t reference, std::uint8_t type) {
    if (!Valid(reference)) return nullptr;
    Object& o = objects_[reference - 1];
    if (o.type != rpbin::T_NONE && o.type != type) {
      ok = false;
      return nullptr;
    }
    return o.made;
  }
  void SetMade(std::uint32_t reference, void* record, std::uint8_t type) {
    if (!Valid(reference)) return;
    objects_[reference - 1].made = record;
    objects_[reference - 1].type = type;
  }
  // The text of a block, copied into the instance's pool; none for 0, and a
  // failure (ok cleared) for a block that is not a terminated text or that
  // was read as another kind of record.
  char16_t* Text(std::uint32_t reference);

  // A zeroed block of the instance being made (ok cleared when none is
  // left). While a load's bulk is open the blocks are inner blocks of the
  // load's arena sub-pool, laid out one after another with one heap call
  // for many; each is still freed, sized and reallocated on its own, its
  // bytes coming back with the instance's storage. Without a bulk, a block
  // of storage.
  void* Alloc(std::uint32_t size);
  // Opens the bulk over a sub-pool of storage (none: blocks of storage as
  // kvstg_alc gives them), and closes it.
  void BeginBulk(kvstg_pool* pool);
  void EndBulk();
  // The open bulk; none when none is open.
  kvstg_bulk* Bulk() { return bulkOpen_ ? &bulk_ : nullptr; }

  // The nodes of the tree being loaded: a node is open from the time its
  // block is made until its children are; a child that is open is a cycle.
  bool Open(std::uint32_t reference) const { return Valid(reference) && objects_[reference - 1].open; }
  void SetOpen(std::uint32_t reference, bool open) {
    if (Valid(reference)) objects_[reference - 1].open = open;
  }
  // Counts one more reference to a block among the loaded nodes and
  // answers how many there are.
  std::uint32_t Link(std::uint32_t reference) {
    return Valid(reference) ? ++objects_[reference - 1].links : 0;
  }
  std::uint32_t Links(std::uint32_t reference) const { return Valid(reference) ? objects_[reference - 1].links : 0; }
  // The depth of a loaded node's tree, in nodes (0 before its children are
  // made).
  std::uint32_t Depth(std::uint32_t reference) const { return Valid(reference) ? objects_[reference - 1].depth : 0; }
  void SetDepth(std::uint32_t reference, std::uint32_t depth) {
    if (Valid(reference)) objects_[reference - 1].depth = static_cast<std::uint16_t>(depth);
  }

  RPInstance* instance = nullptr;
  kvstg_context* storage = nullptr;  // of the instance being made
  bool ok = true;
  // References to records, filled once their blocks are made.
  struct Fixup {
    void* owner;
    std::uint16_t member;
    std::uint8_t type;
    std::uint32_t number;
  };
  std::vector<Fixup> fixups;
  // The kinds of record that reference fields name, kept by field and the
  // type of the record holding it.
  struct RefType {
    const void* field;
    std::uint8_t owner;
    std::uint8_t type;
  };
  RefType refTypes[64] = {};
  void* currentRecord = nullptr;
  std::uint8_t currentType = 0;
  std::uint32_t tableNumber = 0;
  // The companion entry of a library entry, when it had one.
  std::vector<std::uint8_t> companion;
  // Attribute values waiting for the data table's compile context.
  struct Pending {
    RPAttrValue* node;
    std::int16_t kind;
    std::int16_t valueForm;
    std::uint16_t flags;
    std::int16_t unitKind;
    std::uint8_t dataType;
    std::int16_t shared;
    double current;
    bool keepCurrent;
  };
  std::vector<Pending> pending;
  RPExprCompileContext* early = nullptr;
  // The work lists of the expression loader, handed from tree to tree of
  // the context so that a load of many small trees allocates them once.
  struct TreeSlot {
    std::uint32_t number;
    RPExprNode** place;
  };
  struct TreeFrame {
    RPExprNode* node;
    std::uint32_t number;
    std::size_t first;
    std::size_t next;
    std::size_t end;
  };
  std::vector<TreeSlot> treeSlots;
  std::vector<TreeFrame> treeFrames;
  // How the form stores attribute values: decided by the first expression
  // block the load meets.
  enum class ExprForm : std::uint8_t { Unknown, Images, Texts };
  ExprForm exprForm = ExprForm::Unknown;

 private:
  // 24 bytes: a large form's table is read at every reference.
  struct Object {
    std::uint32_t offset;
    std::uint32_t length;
    void* made;
    std::uint32_t links;
    std::uint16_t depth;  // at most a little above the compiler's deepest tree
    std::uint8_t type;
    bool open;
  };
  // Indexes the container at data (owned or borrowed beforehand).
  bool Index(const std::uint8_t* data, std::size_t size);
  const std::uint8_t* Data() const { return borrowed_ ? borrowed_ : image_.data(); }

  std::vector<std::uint8_t> image_;
  const std::uint8_t* borrowed_ = nullptr;  // the caller's bytes (OpenInPlace)
  std::vector<Object> objects_;
  bool swapped_ = false;
  kvstg_bulk bulk_{};
  bool bulkOpen_ = false;
};

// The export data chain and the import list of an instance, stored as
// records of their own module: the save hooks store the list (or chain)
// and answer its record's number (0: not stored); the load hooks make the
// lists of a record (none: the load fails), the import list after the
// chain it links its templates to. Without the hooks an instance that has
// lists is not stored, and a form whose instance names list records does
// not load.
// X(entry, type, default, kind); none by default: the XML export's module fills them in.
#define RP_BIN_LIST_HOOKS(X)                                                                                         \
  X(saveExports, std::uint32_t(RPBinWriteContext* context, void* chain),                                             \
    nullptr, KV_SEAM_STANDIN("the export and import lists are not in the program"))                                  \
  X(saveImports, std::uint32_t(RPBinWriteContext* context, void* list),                                              \
    nullptr, KV_SEAM_STANDIN("the export and import lists are not in the program"))                                  \
  X(loadExports, void*(RPBinReadContext* context, std::uint32_t number),                                             \
    nullptr, KV_SEAM_STANDIN("the export and import lists are not in the program"))                                  \
  /* The import list of the instance (which it follows). */                                                         \
  X(loadImports, void*(RPBinReadContext* context, std::uint32_t number, RPInstance* owner),                          \
    nullptr, KV_SEAM_STANDIN("the export and import lists are not in the program"))                                  \
  /* Releases the lists of an instance whose load failed. */                                                         \
  X(release, void(void* chain, void* list),                                                                          \
    nullptr, KV_SEAM_STANDIN("the export and import lists are not in the program"))

struct RPBinListHooks {
  RP_BIN_LIST_HOOKS(KV_SEAM_MEMBER)
};
RPBinListHooks& rpBinListHooks();
// The block types, after the engine's own, of records stored through the
// hooks (RPBinReadContext::Made and SetMade).
inline constexpr std::uint8_t RP_BIN_TYPE_OUTSIDE = 100;
// A number of a record image in the form's byte order (big: the writer's
// is big-endian; swap: the reader's image is of the other order).
void rpBinPutNumber(std::uint8_t* at, std::uint32_t width, std::uint32_t value, bool big);
std::uint32_t rpBinGetNumber(const std::uint8_t* at, std::uint32_t width, bool swap);

// The version of a container's header as a number; 0 for a header that is
// not "KRP" and four digits.
std::uint32_t rpBinVersion(const std::uint8_t* header, std::size_t size);

// The container through a stream, in both directions through one
// 64000-byte transfer buffer. The reader takes the 12-byte header, the
// object count and each object's length and bytes, and answers 1; 0 for a
// short read, a wrong magic, a version below 1200, an unknown byte order,
// or a count or length beyond the stream's size (nothing is kept then).
// The writer writes the blocks stored so far, freeing each once written:
// 1 written, 0 failed.
std::int32_t rpBinReadStream(RPBinReadContext* context, RPStream* stream);
std::int32_t rpBinWriteStream(RPBinWriteContext* context, RPStream* stream);
// The same reader over a memory image of size bytes: 1, or 0 when the image
// is refused (RPBinReadContext::Open).
std::int32_t rpBinReadImage(RPBinReadContext* context, const std::uint8_t* image, std::size_t size);

// Stores the instance record and everything it references; its number (1
// in a fresh context), 0 when a record could not be stored.
std::uint32_t rpBinSaveInstance(RPBinWriteContext* context, RPInstance* instance);
// Stores an attribute value with its expression tree; its number, 0 for
// none (and for a node of a kind the form cannot store, which fails the
// save).
std::uint32_t rpBinSaveExpr(RPBinWriteContext* context, const RPAttrValue* node);
// Makes the tree stored at the number (any node kind), each node once and
// in the load's storage; none for 0 and for a tree that does not hold
// together (ok cleared: a kind outside 0 to 347, an image of another size
// than its kind's, a number outside the table, a cycle, a missing or
// misshapen child).
RPExprNode* rpBinLoadExpr(RPBinReadContext* context, std::uint32_t number);

// Makes a new instance in a storage of its own from the stored record of
// the number (normally 1): its records, expressions and report object. None
// for a form that does not hold together (nothing is kept). The caller makes
// the report ready (RPRowpane::Prepare).
RPInstance* rpBinLoadInstance(RPBinReadContext* context, std::uint32_t number, ob_this* session = nullptr);

// The attribute values a load made, compiled in the context (over the
// loaded data table); a text that does not compile keeps its placeholder.
// rpBinLoadInstance does this itself; loaders of single records call it.
void rpBinCompilePending(RPBinReadContext* context, RPExprCompileContext* env);

// Frees a loaded instance with its storage (for callers that made one and
// do not keep it).
void rpBinFreeInstance(RPInstance* instance);

// Saves a compiled report as an image, and loads one (prepared); none when
// the image is refused.
std::vector<std::uint8_t> rpBinSaveToImage(RPInstance* instance);
RPInstance* rpBinLoadFromImage(const std::uint8_t* image, std::size_t size, ob_this* session = nullptr);

// Library entries. An entry name without a "." is looked for with ".rpo"
// appended; its companion is the same name with its extension replaced by
// ".bin" (appended when it has none). 1 on success, 0 on failure.
std::u16string rpBinEntryName(const char16_t* name);
std::u16string rpBinCompanionName(const std::u16string& entry);
std::int32_t rpBinWriteLibraryEntry(RPBinWriteContext* context, kvstg_context* storage, const char16_t* library,
                                    const char16_t* entry);
// Tries the libraries in order until one holds the entry; the companion is
// read into the context too when it exists.
std::int32_t rpBinReadLibraryEntry(RPBinReadContext* context, kvstg_context* storage,
                                   const char16_t* const* libraries, std::int32_t count, const char16_t* entry);

// A new, prepared report from the named entry of the first library of the
// list that holds it, keeping the entry's name as its definition name and
// the host as its session; none when no library holds a form that loads.
// The instance's library list: lower-case copies of the names in the
// instance's pool ending with none, with their count; the search pointer
// stays none when no name is of a kind that can hold nested definitions
// (".exe", ".dll", ".kvd"). Freeing gives every entry and the array back.
void rpBuildLibraryList(RPInstance* instance, const char16_t* const* libraries, std::int16_t count);
void rpFreeLibraryList(RPInstance* instance);
// Whether the host session forbids user prompts, as the virtual machine
// answers it; no query installed answers no.
void rpBinSetPromptQuery(std::int32_t (*query)(ob_this* host));
bool rpBinHostForbidsPrompts(ob_this* host);

KVPANE_EXTERN_C RPInstance* rpLoadLibrary(const char16_t* const* libraries, std::int32_t count, const char16_t* name,
                                          ob_this* host);
