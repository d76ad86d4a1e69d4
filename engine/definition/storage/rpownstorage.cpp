/*
 * Keeps a tree of named storages and streams, loads it from one image and writes it back as one.
 * The nodes of a tree live in the memory context of its root, and the root is backed by a file or
 * by a blob. Stream content sits in a blob of its own and moves to a temporary file when memory is
 * refused and the root is file-backed. The put_ and read_ functions must agree on the record
 * order. Reference counts decide when a node goes; the last release of the root ends the whole
 * context.
 */
#include "engine/definition/storage/rpownstorage.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "base/heap/kvheap.h"
#include "base/strings/kvstgstr.h"
#include "platform/file/file.h"
#include "platform/kernel/kernel.h"

using kvp::HRESULT;

#define RPSTG_HEADER_LITERAL u"Platform independent ZQR File Format, Kyvanestrand report storage"
// 66 units hold the 65 characters and the terminator. A shorter literal would still fit the array
// and be padded with zeros, so the assertion is what catches a changed length.
const char16_t RPSTG_HEADER_TEXT[66] = RPSTG_HEADER_LITERAL;
static_assert(std::char_traits<char16_t>::length(RPSTG_HEADER_LITERAL) == 65);
#undef RPSTG_HEADER_LITERAL

namespace {

constexpr std::uint32_t kChunk = 65536;
// Deeper nesting than this in an image is refused rather than followed.
constexpr std::uint32_t kMaxDepth = 512;

RPStgGrowthCheck g_growth = nullptr;
std::atomic<std::uint32_t> g_commit_counter{0};

// Asked before stream content grows in memory, with the bytes held and the bytes to add. Without a
// check growth is allowed; a refusal sends the content to a spill file where the tree permits one.
bool may_grow(std::uint32_t have, std::uint32_t n) { return !g_growth || g_growth(have, n); }

std::uint32_t text_units(const char16_t* s) {
  return s ? static_cast<std::uint32_t>(std::char_traits<char16_t>::length(s)) : 0;
}

template <class T>
T* make_node(kvstg_context* context, kvstg_pool* pool) {
  void* block = kvstg_alc(context, sizeof(T), pool);
  return block ? new (block) T() : nullptr;
}

template <class T>
void free_node(kvstg_context* context, T* node) {
  node->~T();
  kvstg_fee(context, node);
}

// The first byte of a blob's content. The blob may move its buffer when it
// grows, so this is asked again before each use.
std::uint8_t* content_of(SH_IMI_BLOB* blob) {
  SH_IMI_BLOB_ITER* it = blob->GetBlobIterator();
  if (!it) return nullptr;
  std::uint8_t* p = it->GetBlockPointer() + SHMI_HEADER_SIZE;
  it->Release();
  return p;
}

std::uint32_t content_bytes(SH_IMI_BLOB* blob) { return blob ? blob->GetSize() - SHMI_HEADER_SIZE : 0; }

bool blob_append(SH_IMI_BLOB* blob, const void* bytes, std::uint32_t n) {
  // An append of nothing succeeds before the pointer is touched, which lets a null image of size 0
  // through from rpStgOpenFromMemory. Otherwise the room is obtained, filled, and only then
  // counted by Advance.
  if (n == 0) return true;
  std::uint8_t* p = blob->GetBlockPointer(n);
  if (!p) return false;
  std::memcpy(p, bytes, n);
  return blob->Advance(n) != 0;
}

// ---- Tree bookkeeping ----

void live_add(KVStgStorage* root, KVStgStream* s) {
  // The root lists the streams made in its tree, also those already unlinked from their storage.
  // free_root needs that list to reach blobs and file handles, which ending the context would not
  // release.
  s->root = root;
  s->liveNext = root->live;
  s->livePrev = nullptr;
  if (root->live) root->live->livePrev = s;
  root->live = s;
}

void live_remove(KVStgStream* s) {
  if (!s->root) return;
  if (s->livePrev) s->livePrev->liveNext = s->liveNext;
  else s->root->live = s->liveNext;
  if (s->liveNext) s->liveNext->livePrev = s->livePrev;
  s->liveNext = s->livePrev = nullptr;
}

// The spill file goes with its handle (its name went when it opened).
void close_spill(KVStgStream* s) {
  if (s->spill != kvp::INVALID_HANDLE_VALUE) kvp::file::close_handle(s->spill);
  s->spill = kvp::INVALID_HANDLE_VALUE;
}

// Frees what a stream holds outside the tree's context.
void free_stream_backing(KVStgStream* s) {
  close_spill(s);
  if (s->blob) s->blob->Release();
  s->blob = nullptr;
}

void free_stream(KVStgStream* s) {
  // Read first, since the stream is freed last and the context is reached through it. The stream
  // must have gone through live_add, which sets root.
  kvstg_context* context = s->root->context;
  free_stream_backing(s);
  live_remove(s);
  if (s->spillPath) kvstg_fee(context, s->spillPath);
  if (s->name) kvstg_fee(context, s->name);
  free_node(context, s);
}

// Adds at the end, because the list order is the order of records in the image. streamCount is
// raised here, whereas childCount is raised by rpStgNewStorage and not by append_child.
void append_stream(KVStgStorage* s, KVStgStream* st) {
  KVStgStream** at = &s->firstStream;
  while (*at) at = &(*at)->next;
  *at = st;
  st->next = nullptr;
  ++s->streamCount;
}

void append_child(KVStgStorage* s, KVStgStorage* child) {
  KVStgStorage** at = &s->firstChild;
  while (*at) at = &(*at)->nextSibling;
  *at = child;
  child->nextSibling = nullptr;
}

void unlink_stream(KVStgStream* st) {
  KVStgStorage* p = st->parent;
  if (!p) return;
  // The cursor points to the link that leads to the node, so the head and the inner entries are
  // removed alike.
  for (KVStgStream** at = &p->firstStream; *at; at = &(*at)->next) {
    if (*at == st) {
      *at = st->next;
      --p->streamCount;
      break;
    }
  }
  st->parent = nullptr;
  st->next = nullptr;
}

// Lowers the childCount that rpStgNewStorage raised, but only when the child is found in the list.
// A new storage must therefore be appended first, or the parent's count stays too high.
void unlink_child(KVStgStorage* child) {
  KVStgStorage* p = child->parent;
  if (!p) return;
  for (KVStgStorage** at = &p->firstChild; *at; at = &(*at)->nextSibling) {
    if (*at == child) {
      *at = child->nextSibling;
      --p->childCount;
      break;
    }
  }
  child->parent = nullptr;
  child->nextSibling = nullptr;
}

// Compares code units exactly, so names that differ in case are different streams. The name must
// not be null.
KVStgStream* find_stream(KVStgStorage* s, const char16_t* name) {
  const std::u16string_view want(name);
  for (KVStgStream* st = s->firstStream; st; st = st->next)
    if (want == st->name) return st;
  return nullptr;
}

KVStgStorage* find_storage(KVStgStorage* s, const char16_t* name) {
  const std::u16string_view want(name);
  for (KVStgStorage* c = s->firstChild; c; c = c->nextSibling)
    if (want == c->name) return c;
  return nullptr;
}

void free_storage_node(KVStgStorage* s);

// Drops the lists' references below a storage. What nobody else holds goes;
// what a caller still holds stays, detached, until the caller releases it.
void destroy_below(KVStgStorage* s) {
  // Unlinking first clears the parent pointer, so a surviving node does not point to a storage
  // about to be freed. fetch_sub answers the earlier count: a stream held by the list and one
  // caller gives 2 and stays, one held by the list alone gives 1 and is freed.
  while (KVStgStream* st = s->firstStream) {
    unlink_stream(st);
    if (st->refs.fetch_sub(1) == 1) free_stream(st);
  }
  while (KVStgStorage* c = s->firstChild) {
    unlink_child(c);
    if (c->refs.fetch_sub(1) == 1) {
      // A child's own content goes before the child. A child that is still held keeps its whole
      // subtree.
      destroy_below(c);
      free_storage_node(c);
    }
  }
}

void free_storage_node(KVStgStorage* s) {
  kvstg_context* context = s->context;
  if (s->name) kvstg_fee(context, s->name);
  free_node(context, s);
}

// Closes and forgets the root's file, if one is open. ok is only cleared, when a flush was asked
// for and the close failed, so a failure noted earlier is kept.
void close_file(KVStgStorage* root, std::int32_t flush, bool* ok) {
  if (!root->file) return;
  const std::int32_t closed = osFileClose(root->file, flush);
  if (ok && flush && closed == 0) *ok = false;
  kvstg_fee(root->context, root->file);
  root->file = nullptr;
}

// Frees a whole tree: every node, spill file and backing, then its context.
void free_root(KVStgStorage* root) {
  destroy_below(root);
  // Streams that callers still hold go with the context; their memory and
  // files are given back here.
  for (KVStgStream* st = root->live; st; st = st->liveNext) free_stream_backing(st);
  // The file is closed before it is deleted. A writePath still set here means an image that was
  // not committed, so the partial file is removed.
  close_file(root, 0, nullptr);
  if (root->writePath) kvp::file::delete_file(root->writePath);
  if (root->blob) root->blob->Release();
  // The root lies inside its own context, so the pointer is saved before the destructor runs, and
  // ending the context comes last.
  kvstg_context* context = root->context;
  root->~KVStgStorage();
  kvstg_end(context);
}

// ---- Backing files ----

// Opens a new file beside the root's target that Commit fills and renames.
bool open_write_file(KVStgStorage* root) {
  // The longest suffix is 5 + 8 + 1 + 8 characters and a terminator, 23 in all, so 40 is enough.
  // Process 0x1a2c and counter 3 turn a.rpt into a.rpt.~rpe1a2c-3.
  char suffix[40];
  std::snprintf(suffix, sizeof suffix, ".~rpe%x-%x", static_cast<unsigned>(kvp::kernel::current_process_id()),
                static_cast<unsigned>(g_commit_counter.fetch_add(1)));
  std::u16string path(root->name);
  for (const char* c = suffix; *c; ++c) path.push_back(static_cast<char16_t>(*c));
  auto* file = static_cast<OS_FILE*>(kvstg_alc(root->context, sizeof(OS_FILE), root->pool));
  if (!file) return false;
  std::memset(file, 0, sizeof *file);
  if (osFileOpenNew(root->context, root->pool, file, path.c_str(), 0) == 0) {
    kvstg_fee(root->context, file);
    return false;
  }
  root->file = file;
  // As private as the file it is to replace, before it holds anything.
  kvp::file::take_permissions(path, root->name);
  root->writePath = kvstg_strdup(root->context, path.c_str(), root->pool);
  // Without the stored path neither Commit nor free_root could rename or delete the file, so it is
  // removed at once.
  if (!root->writePath) {
    close_file(root, 0, nullptr);
    kvp::file::delete_file(path);
    return false;
  }
  return true;
}

// Bytes left behind readPos, clamped to 0. The readers hold declared lengths against this before
// they allocate or copy: a size field of 500 with 120 bytes left is refused.
std::uint32_t remaining(KVStgStorage* root) {
  if (root->file) {
    const std::uint32_t total = osFileSize(root->file);
    return total > root->readPos ? total - root->readPos : 0;
  }
  const std::uint32_t held = content_bytes(root->blob);
  return held > root->readPos ? held - root->readPos : 0;
}

// ---- Spill files ----

bool spill_write(KVStgStream* s, std::uint32_t at, const void* data, std::uint32_t n) {
  // The position is set before each transfer because reads and writes of a stream share one
  // handle. A short write counts as failure; spill_read instead reports a short read through got.
  if (kvp::file::set_file_pointer(s->spill, at, kvp::FILE_BEGIN) < 0) return false;
  std::uint32_t done = 0;
  return kvp::file::write_file(s->spill, data, n, &done) && done == n;
}

bool spill_read(KVStgStream* s, std::uint32_t at, void* buffer, std::uint32_t n, std::uint32_t* got) {
  *got = 0;
  if (kvp::file::set_file_pointer(s->spill, at, kvp::FILE_BEGIN) < 0) return false;
  return kvp::file::read_file(s->spill, buffer, n, got);
}

// Moves a stream's content into a temporary file; only a file-backed tree
// does this.
bool spill_stream(KVStgStream* s) {
  if (s->spill != kvp::INVALID_HANDLE_VALUE) return true;
  if (!s->root || s->root->type != RPSTG_TYPE_STORAGE) return false;
  std::u16string path;
  if (kvp::file::temp_file_name(kvp::file::temp_path(), u"KVRP", 0, &path) == 0) return false;
  const kvp::HFILE f = kvp::file::create_file(path, kvp::GENERIC_READ | kvp::GENERIC_WRITE, 0, kvp::CREATE_ALWAYS,
                                              kvp::FILE_ATTRIBUTE_TEMPORARY | kvp::FILE_FLAG_DELETE_ON_CLOSE);
  if (f == kvp::INVALID_HANDLE_VALUE) {
    kvp::file::delete_file(path);
    return false;
  }
  s->spill = f;
  s->spillPath = kvstg_strdup(s->root->context, path.c_str(), s->root->pool);
  // size can exceed what the blob holds after SetSize, so just the held bytes are moved and size
  // is set to their number. The blob is released only after the copy succeeded; on failure the
  // handle and path are undone and the stream goes on working from memory.
  const std::uint32_t held = std::min(s->size, content_bytes(s->blob));
  if (!s->spillPath || (held && !spill_write(s, 0, content_of(s->blob), held))) {
    kvp::file::close_handle(f);
    s->spill = kvp::INVALID_HANDLE_VALUE;
    if (s->spillPath) kvstg_fee(s->root->context, s->spillPath);
    s->spillPath = nullptr;
    return false;
  }
  s->size = held;
  if (s->blob) s->blob->Release();
  s->blob = nullptr;
  return true;
}

// ---- Image writing ----

bool put_u32(KVStgStorage* node, std::uint32_t v) {
  // Least significant byte first whatever the machine's order: 0x01020304 goes out as 04 03 02 01.
  const std::uint8_t b[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                             static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
  return rpStgWriteBytes(node, b, 4);
}

bool put_units(KVStgStorage* node, const char16_t* text, std::uint32_t units) {
  std::uint8_t buf[512];
  std::uint32_t at = 0;
  while (at < units) {
    const std::uint32_t n = std::min<std::uint32_t>(units - at, sizeof buf / 2);
    for (std::uint32_t i = 0; i < n; ++i) {
      buf[2 * i] = static_cast<std::uint8_t>(text[at + i]);
      buf[2 * i + 1] = static_cast<std::uint8_t>(text[at + i] >> 8);
    }
    if (!rpStgWriteBytes(node, buf, 2 * n)) return false;
    at += n;
  }
  return true;
}

// Name length (terminator included) and name.
bool put_name(KVStgStorage* node, const char16_t* name) {
  // The length is in bytes: the name ab has 3 units with its terminator, so 6 is written, then 61
  // 00 62 00 00 00. A null name becomes length 2 and a lone terminator.
  const std::uint32_t units = text_units(name) + 1;
  static const char16_t zero = 0;
  return put_u32(node, 2 * units) && put_units(node, name, units - 1) && put_units(node, &zero, 1);
}

bool put_header(KVStgStorage* node) {
  return put_u32(node, RPSTG_HEADER_WIDE) && put_units(node, RPSTG_HEADER_TEXT, RPSTG_HEADER_WIDE / 2);
}

bool put_stream_record(KVStgStorage* root, KVStgStream* st) {
  // Exactly st->size content bytes must follow the size field, because the reader takes the next
  // type field directly behind them.
  if (!put_u32(root, RPSTG_TYPE_STREAM) || !put_name(root, st->name) || !put_u32(root, st->size)) return false;
  std::uint32_t at = 0;
  if (st->spill != kvp::INVALID_HANDLE_VALUE) {
    auto* buf = static_cast<std::uint8_t*>(KvHeap_malloc(kChunk));
    if (!buf) return false;
    bool ok = true;
    while (ok && at < st->size) {
      // A read that gives nothing before size is reached counts as failure; without that test the
      // loop would not end.
      std::uint32_t got = 0;
      ok = spill_read(st, at, buf, std::min(kChunk, st->size - at), &got) && got != 0 &&
           rpStgWriteBytes(root, buf, got);
      at += got;
    }
    KvHeap_free(buf);
    return ok;
  }
  const std::uint32_t held = std::min(st->size, content_bytes(st->blob));
  if (held && !rpStgWriteBytes(root, content_of(st->blob), held)) return false;
  // Bytes counted but not held (a write position moved back by SetSize) go out as zeros.
  static const std::uint8_t zeros[256] = {};
  for (at = held; at < st->size;) {
    const std::uint32_t n = std::min<std::uint32_t>(st->size - at, sizeof zeros);
    if (!rpStgWriteBytes(root, zeros, n)) return false;
    at += n;
  }
  return true;
}

bool put_storage(KVStgStorage* root, KVStgStorage* s) {
  // Streams go before child storages and their number is not stored: the reader knows a stream by
  // its type field and stops at the first other value. childCount is stored, so it must match the
  // list.
  const std::uint32_t type = s == root ? root->type : RPSTG_TYPE_STORAGE;
  if (!put_u32(root, type) || !put_name(root, s->name) || !put_u32(root, s->childCount)) return false;
  for (KVStgStream* st = s->firstStream; st; st = st->next)
    if (!put_stream_record(root, st)) return false;
  for (KVStgStorage* c = s->firstChild; c; c = c->nextSibling)
    if (!put_storage(root, c)) return false;
  return true;
}

bool put_image(KVStgStorage* root) {
  return put_header(root) && put_storage(root, root) && put_u32(root, RPSTG_END_MARKER);
}

// ---- Image reading ----

struct Reader {
  KVStgStorage* root;
  bool ansi = false;
  bool ended = false;  // the end marker came where a record's type was expected
};

bool get_u32(Reader& r, std::uint32_t* v) {
  // The top byte is widened to unsigned before its shift, since shifting 0x80 or more by 24 does
  // not fit a signed 32-bit int.
  std::uint8_t b[4];
  if (!rpStgReadBytes(r.root, b, 4)) return false;
  *v = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
  return true;
}

// A name field, as a UTF-16 block of the tree's context (null on failure).
char16_t* get_name(Reader& r) {
  std::uint32_t bytes = 0;
  // The length is checked against the bytes left before memory is asked for, so a damaged field
  // cannot request more than the image holds. Wide names need an even length.
  if (!get_u32(r, &bytes) || bytes == 0 || bytes > remaining(r.root)) return nullptr;
  if (!r.ansi && bytes % 2 != 0) return nullptr;
  auto* raw = static_cast<std::uint8_t*>(KvHeap_malloc(bytes + 2));
  if (!raw) return nullptr;
  char16_t* name = nullptr;
  if (rpStgReadBytes(r.root, raw, bytes)) {
    KVStgStorage* root = r.root;
    if (r.ansi) {
      raw[bytes] = 0;
      name = kvstg_ansitostrdup(root->context, reinterpret_cast<const char*>(raw), root->pool);
    } else {
      const std::uint32_t units = bytes / 2;
      // One unit more than the field holds, so the name ends in a zero even when the stored one
      // lacks its terminator.
      name = static_cast<char16_t*>(kvstg_alc(root->context, 2 * units + 2, root->pool));
      if (name) {
        for (std::uint32_t i = 0; i < units; ++i) name[i] = static_cast<char16_t>(raw[2 * i] | (raw[2 * i + 1] << 8));
        name[units] = 0;
      }
    }
  }
  KvHeap_free(raw);
  return name;
}

// Copies n bytes of the root file into a stream's spill file.
bool copy_into_spill(Reader& r, KVStgStream* st, std::uint32_t n) {
  auto* buf = static_cast<std::uint8_t*>(KvHeap_malloc(kChunk));
  if (!buf) return false;
  std::uint32_t at = 0;
  bool ok = true;
  while (ok && at < n) {
    const std::uint32_t step = std::min(kChunk, n - at);
    ok = rpStgReadBytes(r.root, buf, step) && spill_write(st, at, buf, step);
    at += step;
  }
  KvHeap_free(buf);
  return ok;
}

HRESULT read_stream_record(Reader& r, KVStgStorage* s) {
  char16_t* name = get_name(r);
  if (!name) return kvp::E_FAIL;
  KVStgStream* st = nullptr;
  const HRESULT made = rpStgNewStream(&st, name, s);
  kvstg_fee(r.root->context, name);
  if (kvp::FAILED(made)) return made;
  // Listed at once, so that a failure further down leaves the stream to free_root along with the
  // rest of the tree.
  append_stream(s, st);
  std::uint32_t size = 0;
  if (!get_u32(r, &size) || size > remaining(r.root)) return kvp::E_FAIL;
  if (size == 0) return kvp::S_OK;
  // The content is read straight into the blob's room and counted by Advance afterwards. When
  // growth is refused, a file-backed tree tries a spill file.
  std::uint8_t* room = may_grow(0, size) ? st->blob->GetBlockPointer(size) : nullptr;
  if (room) {
    if (!rpStgReadBytes(r.root, room, size)) return kvp::E_FAIL;
    st->blob->Advance(size);
    st->size = size;
    return kvp::S_OK;
  }
  if (r.root->type == RPSTG_TYPE_STORAGE && spill_stream(st)) {
    if (!copy_into_spill(r, st, size)) return kvp::E_FAIL;
    st->size = size;
    return kvp::S_OK;
  }
  // Neither memory nor a spill file takes the content: the stream stays
  // empty, the reading goes on behind it.
  r.root->readPos += size;
  return kvp::S_FALSE;
}

// Each call reads the type field that ends its streams and leaves it to the caller's loop, which
// therefore starts at the name. With two empty children A and B, the root's call reads A's type,
// A's call reads B's type, and B's call reads the end marker and sets ended, which stops the loops
// above.
HRESULT read_storage(Reader& r, KVStgStorage* s, std::uint32_t childCount, std::uint32_t depth) {
  if (depth > kMaxDepth) return kvp::E_FAIL;
  HRESULT last = kvp::S_OK;
  std::uint32_t type = 0;
  if (!get_u32(r, &type)) return kvp::E_FAIL;
  while (type == RPSTG_TYPE_STREAM) {
    last = read_stream_record(r, s);
    if (kvp::FAILED(last)) return last;
    if (!get_u32(r, &type)) return kvp::E_FAIL;
  }
  if (type == RPSTG_END_MARKER) {
    r.ended = true;
    return last;
  }
  // The value just read is the type of the next storage record.
  for (std::uint32_t i = 0; i < childCount && !r.ended; ++i) {
    char16_t* name = get_name(r);
    std::uint32_t grandChildren = 0;
    if (!name || !get_u32(r, &grandChildren)) return kvp::E_FAIL;
    KVStgStorage* child = nullptr;
    const HRESULT made = rpStgNewStorage(&child, name, s, RPSTG_TYPE_STORAGE);
    kvstg_fee(r.root->context, name);
    if (kvp::FAILED(made)) return made;
    append_child(s, child);
    last = read_storage(r, child, grandChildren, depth + 1);
    if (kvp::FAILED(last)) return last;
  }
  return last;
}

bool same_header(const std::uint8_t* bytes) {
  for (std::uint32_t i = 0; i < RPSTG_HEADER_WIDE / 2; ++i) {
    const char16_t c = RPSTG_HEADER_TEXT[i];
    if (bytes[2 * i] != static_cast<std::uint8_t>(c) || bytes[2 * i + 1] != static_cast<std::uint8_t>(c >> 8))
      return false;
  }
  return true;
}

KVStgStorage* ours(kvp::IStorage* s) { return s ? dynamic_cast<KVStgStorage*>(s) : nullptr; }

}  // namespace

RPStgGrowthCheck rpStgSetGrowthCheck(RPStgGrowthCheck check) {
  RPStgGrowthCheck old = g_growth;
  g_growth = check;
  return old;
}

// ---- Backing ----

bool rpStgWriteBytes(KVStgStorage* node, const void* bytes, std::uint32_t count) {
  // Any node of the tree may be passed; the bytes go to the backing of its root. imageBytes is
  // counted for blobs alone, where rpStgSaveToMemory needs the length of the image.
  if (count == 0) return true;
  KVStgStorage* root = node->treeRootOrSelf();
  if (root->file) return osFileWrite(root->file, bytes, count) == count;
  if (!root->blob || !blob_append(root->blob, bytes, count)) return false;
  root->imageBytes += count;
  return true;
}

bool rpStgReadBytes(KVStgStorage* node, void* buffer, std::uint32_t count) {
  if (count == 0) return true;
  KVStgStorage* root = node->treeRootOrSelf();
  // A request beyond the end is refused whole and moves nothing. readPos is advanced for files
  // too, as remaining works from it.
  if (count > remaining(root)) return false;
  if (root->file) {
    const std::uint32_t got = osFileRead(root->file, buffer, count);
    root->readPos += got;
    return got == count;
  }
  std::memcpy(buffer, content_of(root->blob) + root->readPos, count);
  root->readPos += count;
  return true;
}

HRESULT rpStgReadRoot(KVStgStorage* root) {
  Reader r{root};
  std::uint32_t textLength = 0;
  if (!get_u32(r, &textLength)) return kvp::E_FAIL;
  // The first field is the length of the header text and also selects the form of the names: the
  // wide length means UTF-16, the other one single-byte names, which get_name converts.
  if (textLength == RPSTG_HEADER_WIDE) {
    std::uint8_t text[RPSTG_HEADER_WIDE];
    if (!rpStgReadBytes(root, text, sizeof text) || !same_header(text)) return kvp::E_FAIL;
  } else if (textLength == RPSTG_HEADER_ANSI) {
    r.ansi = true;
    std::uint8_t text[RPSTG_HEADER_ANSI];
    if (!rpStgReadBytes(root, text, sizeof text)) return kvp::E_FAIL;
  } else {
    return kvp::E_FAIL;
  }
  // The root's own record: its type and name are not used, the root keeps
  // the name it was made with.
  std::uint32_t type = 0, children = 0;
  if (!get_u32(r, &type)) return kvp::E_FAIL;
  char16_t* name = get_name(r);
  if (!name) return kvp::E_FAIL;
  kvstg_fee(root->context, name);
  if (!get_u32(r, &children)) return kvp::E_FAIL;
  // rpStgNewStorage counts each child as it is made, so the stored number only steers the reading.
  root->childCount = 0;
  const HRESULT hr = read_storage(r, root, children, 0);
  return hr;
}

// ---- Entry points ----

KVPANE_EXTERN_C HRESULT KVStgCreateDocfile(const char16_t* name, std::uint32_t mode, std::uint32_t reserved,
                                           kvp::IStorage** out) {
  (void)mode;
  (void)reserved;
  if (!out) return kvp::STG_E_INVALIDPOINTER;
  *out = nullptr;
  std::u16string temp;
  // temp is filled only when no name was given. That is how the failure paths know whether there
  // is a temporary file to delete.
  if (!name) {
    if (kvp::file::temp_file_name(kvp::file::temp_path(), u"rpe", 0, &temp) == 0) return kvp::E_FAIL;
    name = temp.c_str();
  }
  KVStgStorage* root = nullptr;
  if (kvp::FAILED(rpStgNewStorage(&root, name, nullptr, RPSTG_TYPE_STORAGE))) {
    if (!temp.empty()) kvp::file::delete_file(temp);
    return kvp::E_FAIL;
  }
  // The write file is opened now, so a place that cannot be written to is reported at creation and
  // not first at Commit.
  if (!open_write_file(root)) {
    free_root(root);
    if (!temp.empty()) kvp::file::delete_file(temp);
    return kvp::E_FAIL;
  }
  *out = root;
  return kvp::S_OK;
}

HRESULT rpStgOpenOwnFile(const char16_t* name, kvp::IStorage** out) {
  *out = nullptr;
  KVStgStorage* root = nullptr;
  const HRESULT made = rpStgNewStorage(&root, name, nullptr, RPSTG_TYPE_STORAGE);
  if (kvp::FAILED(made)) return made;
  auto* file = static_cast<OS_FILE*>(kvstg_alc(root->context, sizeof(OS_FILE), root->pool));
  if (file) std::memset(file, 0, sizeof *file);
  if (!file || osFileOpenRead(root->context, root->pool, file, name, 0) == 0) {
    if (file) kvstg_fee(root->context, file);
    free_root(root);
    return kvp::E_FAIL;
  }
  root->file = file;
  root->readPos = 0;
  // The whole tree is read here and the file is closed at once. A later Commit thus finds no open
  // file and makes a fresh write file.
  const HRESULT hr = rpStgReadRoot(root);
  close_file(root, 0, nullptr);
  root->readPos = 0;
  if (kvp::FAILED(hr)) {
    free_root(root);
    return hr;
  }
  *out = root;
  return hr;
}

HRESULT rpStgCreateInMemory(const char16_t* name, std::uint32_t mode, std::uint32_t reserved, kvp::IStorage** out) {
  (void)mode;
  (void)reserved;
  if (!out) return kvp::STG_E_INVALIDPOINTER;
  *out = nullptr;
  KVStgStorage* root = nullptr;
  const HRESULT hr = rpStgNewStorage(&root, name ? name : u"Temp", nullptr, RPSTG_TYPE_MEMORY);
  if (kvp::FAILED(hr)) return hr;
  *out = root;
  return kvp::S_OK;
}

HRESULT rpStgOpenFromMemory(const void* image, std::uint32_t size, kvp::IStorage* priority, std::uint32_t mode,
                            kvp::SNB exclude, std::uint32_t reserved, kvp::IStorage** out) {
  (void)priority;
  (void)mode;
  (void)exclude;
  (void)reserved;
  if (!out) return kvp::STG_E_INVALIDPOINTER;
  *out = nullptr;
  if (!image && size) return kvp::E_FAIL;
  KVStgStorage* root = nullptr;
  const HRESULT made = rpStgNewStorage(&root, u"Temp", nullptr, RPSTG_TYPE_MEMORY);
  if (kvp::FAILED(made)) return made;
  // The image is copied, so the tree does not depend on the caller's buffer after the call;
  // streams then take their content from this copy.
  if (!blob_append(root->blob, image, size)) {
    free_root(root);
    return kvp::E_FAIL;
  }
  root->readPos = 0;
  const HRESULT hr = rpStgReadRoot(root);
  if (kvp::FAILED(hr)) {
    free_root(root);
    return hr;
  }
  *out = root;
  return hr;
}

void* rpStgSaveToMemory(kvp::IStorage* storage, kvstg_context* context, kvstg_pool* pool, std::uint32_t* size) {
  if (size) *size = 0;
  KVStgStorage* root = ours(storage);
  if (!root || root->parent || root->type != RPSTG_TYPE_MEMORY || !root->blob) return nullptr;
  // Reset takes the write position back behind the header, so each save starts the image afresh.
  // An image the tree was opened from may be overwritten, since the streams have their own
  // content. imageBytes then counts just the bytes of this save.
  root->blob->Reset();
  root->imageBytes = 0;
  if (!put_image(root)) return nullptr;
  void* block = kvstg_alc(context, root->imageBytes, pool);
  if (!block) return nullptr;
  std::memcpy(block, content_of(root->blob), root->imageBytes);
  if (size) *size = root->imageBytes;
  return block;
}

// ---- Node constructors ----

HRESULT rpStgNewStorage(KVStgStorage** out, const char16_t* name, KVStgStorage* parent, std::uint32_t type) {
  if (!out) return kvp::STG_E_INVALIDPOINTER;
  *out = nullptr;
  if (!name) return kvp::STG_E_INVALIDNAME;
  KVStgStorage* s = nullptr;
  if (parent) {
    // A child shares its root's context and pool, so ending the root's context takes it along. The
    // type argument is ignored for children.
    s = make_node<KVStgStorage>(parent->context, parent->pool);
    if (!s) return kvp::STG_E_INSUFFICIENTMEMORY;
    s->context = parent->context;
    s->pool = parent->pool;
    s->treeRoot = parent->treeRootOrSelf();
    s->type = RPSTG_TYPE_STORAGE;
  } else {
    kvstg_context* context = kvstg_begin(0);
    if (!context) return kvp::STG_E_INSUFFICIENTMEMORY;
    kvstg_set_pool_name(context, nullptr, u"NewStorage");
    s = make_node<KVStgStorage>(context, nullptr);
    if (!s) {
      kvstg_end(context);
      return kvp::STG_E_INSUFFICIENTMEMORY;
    }
    s->context = context;
    s->treeRoot = nullptr;
    s->type = type == RPSTG_TYPE_MEMORY ? RPSTG_TYPE_MEMORY : RPSTG_TYPE_STORAGE;
    if (s->type == RPSTG_TYPE_MEMORY) {
      s->blob = shmi_CreateDataBlob();
      if (!s->blob) {
        free_root(s);
        return kvp::STG_E_INSUFFICIENTMEMORY;
      }
    }
  }
  s->name = kvstg_strdup(s->context, name, s->pool);
  if (!s->name) {
    // A child has not been counted or linked yet, so freeing the node suffices. A root owns its
    // context and goes through free_root.
    if (parent) free_storage_node(s);
    else free_root(s);
    return kvp::STG_E_INSUFFICIENTMEMORY;
  }
  s->stat.type = s->type;
  s->parent = parent;
  if (parent) ++parent->childCount;
  *out = s;
  return kvp::S_OK;
}

HRESULT rpStgNewStream(KVStgStream** out, const char16_t* name, KVStgStorage* parent) {
  if (!out) return kvp::STG_E_INVALIDPOINTER;
  *out = nullptr;
  if (!name) return kvp::STG_E_INVALIDNAME;
  if (!parent) return kvp::STG_E_INVALIDPARAMETER;
  KVStgStream* st = make_node<KVStgStream>(parent->context, parent->pool);
  if (!st) return kvp::STG_E_INSUFFICIENTMEMORY;
  st->name = kvstg_strdup(parent->context, name, parent->pool);
  st->blob = shmi_CreateDataBlob();
  // Registered before the checks, because free_stream finds the context through root, which
  // live_add sets. The caller still has to put the stream into the parent's list.
  live_add(parent->treeRootOrSelf(), st);
  if (!st->name || !st->blob) {
    free_stream(st);
    return kvp::STG_E_INSUFFICIENTMEMORY;
  }
  st->parent = parent;
  st->stat.type = kvp::STGTY_STREAM;
  *out = st;
  return kvp::S_OK;
}

// ---- KVStgStorage ----

HRESULT KVStgStorage::QueryInterface(kvp::REFIID iid, void** out) {
  if (!out) return kvp::E_POINTER;
  if (iid == kvp::IID_IUnknown || iid == kvp::IID_IStorage) {
    AddRef();
    *out = static_cast<kvp::IStorage*>(this);
    return kvp::S_OK;
  }
  *out = nullptr;
  return kvp::E_NOTIMPL;
}

std::uint32_t KVStgStorage::AddRef() { return refs.fetch_add(1) + 1; }

std::uint32_t KVStgStorage::Release() {
  // The loop lowers the count only while it is above 0, retrying when another thread changed it in
  // between, so it does not wrap around.
  std::uint32_t now = refs.load();
  do {
    if (now == 0) return 0;
  } while (!refs.compare_exchange_weak(now, now - 1));
  if (now - 1 != 0) return now - 1;
  // The last reference to the root frees the whole tree, and pointers to its nodes are invalid
  // from then on. A child takes only its own subtree with it.
  if (!treeRoot) {
    free_root(this);
  } else {
    unlink_child(this);
    destroy_below(this);
    free_storage_node(this);
  }
  return 0;
}

HRESULT KVStgStorage::CreateStream(const char16_t* streamName, std::uint32_t, std::uint32_t reserved1,
                                   std::uint32_t reserved2, kvp::IStream** out) {
  if (!streamName || reserved1 || reserved2) return kvp::STG_E_INVALIDPARAMETER;
  if (!out) return kvp::STG_E_INVALIDPOINTER;
  *out = nullptr;
  // An equal name replaces the stream: the list's reference is dropped, and a caller still holding
  // the old one keeps it, detached. The old stream has left the tree even if making the new one
  // fails.
  if (KVStgStream* old = find_stream(this, streamName)) {
    unlink_stream(old);
    old->Release();
  }
  KVStgStream* st = nullptr;
  const HRESULT hr = rpStgNewStream(&st, streamName, this);
  if (kvp::FAILED(hr)) return hr;
  append_stream(this, st);
  st->refs.fetch_add(1);  // the list's reference beside the caller's
  *out = st;
  return hr;
}

HRESULT KVStgStorage::OpenStream(const char16_t* streamName, void* reserved1, std::uint32_t, std::uint32_t reserved2,
                                 kvp::IStream** out) {
  if (!streamName || reserved1 || reserved2) return kvp::STG_E_INVALIDPARAMETER;
  if (!out) return kvp::STG_E_INVALIDPOINTER;
  *out = nullptr;
  KVStgStream* st = find_stream(this, streamName);
  if (!st) return kvp::STG_E_FILENOTFOUND;
  // There is one object per name, so two openers share this read position, and opening again
  // rewinds it for both.
  st->readPos = 0;
  st->AddRef();
  *out = st;
  return kvp::S_OK;
}

HRESULT KVStgStorage::CreateStorage(const char16_t* storageName, std::uint32_t, std::uint32_t, std::uint32_t,
                                    kvp::IStorage** out) {
  if (!out) return kvp::STG_E_INVALIDPOINTER;
  *out = nullptr;
  if (!storageName) return kvp::STG_E_INVALIDNAME;
  if (KVStgStorage* old = find_storage(this, storageName)) {
    unlink_child(old);
    old->Release();
  }
  KVStgStorage* child = nullptr;
  const HRESULT hr = rpStgNewStorage(&child, storageName, this, RPSTG_TYPE_STORAGE);
  if (kvp::FAILED(hr)) return hr;
  append_child(this, child);
  child->refs.fetch_add(1);
  *out = child;
  return hr;
}

HRESULT KVStgStorage::OpenStorage(const char16_t* storageName, kvp::IStorage* priority, std::uint32_t,
                                  kvp::SNB exclude, std::uint32_t reserved, kvp::IStorage** out) {
  if (priority || exclude || reserved || !storageName) return kvp::STG_E_INVALIDPARAMETER;
  if (!out) return kvp::STG_E_INVALIDPOINTER;
  *out = nullptr;
  KVStgStorage* child = find_storage(this, storageName);
  if (!child) return kvp::STG_E_FILENOTFOUND;
  child->AddRef();
  *out = child;
  return kvp::S_OK;
}

HRESULT KVStgStorage::CopyTo(std::uint32_t excludeCount, const kvp::IID* excludeIids, kvp::SNB exclude,
                             kvp::IStorage* target) {
  if (target == static_cast<kvp::IStorage*>(this)) return kvp::E_FAIL;
  if (excludeCount || excludeIids || exclude) return kvp::STG_E_INVALIDPARAMETER;
  if (!target) return kvp::STG_E_INVALIDPOINTER;
  // A copy into a storage below this one would copy itself without end.
  for (KVStgStorage* up = ours(target); up; up = up->parent)
    if (up == this) return kvp::E_FAIL;
  // Only interface calls are made on the target, so it may be a storage of another implementation.
  // A failure part way leaves in the target what was already copied.
  for (KVStgStream* st = firstStream; st; st = st->next) {
    kvp::IStream* into = nullptr;
    HRESULT hr = target->CreateStream(st->name, kvp::STGM_CREATE | kvp::STGM_SHARE_EXCLUSIVE | kvp::STGM_WRITE, 0, 0,
                                      &into);
    if (kvp::FAILED(hr)) return hr;
    hr = st->CopyTo(into, st->size, nullptr, nullptr);
    into->Release();
    if (kvp::FAILED(hr)) return hr;
  }
  for (KVStgStorage* c = firstChild; c; c = c->nextSibling) {
    kvp::IStorage* into = nullptr;
    HRESULT hr = target->CreateStorage(c->name, 0, 0, 0, &into);
    if (kvp::FAILED(hr)) return hr;
    hr = c->CopyTo(0, nullptr, nullptr, into);
    into->Release();
    if (kvp::FAILED(hr)) return hr;
  }
  return kvp::S_OK;
}

HRESULT KVStgStorage::MoveElementTo(const char16_t*, kvp::IStorage*, const char16_t*, std::uint32_t) {
  return kvp::E_NOTIMPL;
}

HRESULT KVStgStorage::Commit(std::uint32_t) {
  if (treeRoot) return kvp::E_FAIL;
  if (type == RPSTG_TYPE_MEMORY) return kvp::E_NOTIMPL;
  // A root from KVStgCreateDocfile already has its write file; an opened root, or a second Commit,
  // makes one here.
  if (!file && !open_write_file(this)) return kvp::E_FAIL;
  bool ok = put_image(this);
  // The file is closed even after a failed write. The rename over name comes only after a
  // complete, flushed and closed image, so until then the former file keeps its content. On
  // failure the write file is deleted.
  close_file(this, 1, &ok);
  ok = ok && kvp::file::move_file_ex(writePath, name, kvp::file::MOVEFILE_REPLACE_EXISTING);
  if (!ok) kvp::file::delete_file(writePath);
  kvstg_fee(context, writePath);
  writePath = nullptr;
  return ok ? kvp::S_OK : kvp::STG_E_WRITEFAULT;
}

HRESULT KVStgStorage::Revert() { return kvp::E_NOTIMPL; }
HRESULT KVStgStorage::EnumElements(std::uint32_t, void*, std::uint32_t, kvp::IEnumSTATSTG**) { return kvp::E_NOTIMPL; }
HRESULT KVStgStorage::DestroyElement(const char16_t*) { return kvp::E_NOTIMPL; }
HRESULT KVStgStorage::RenameElement(const char16_t*, const char16_t*) { return kvp::E_NOTIMPL; }
HRESULT KVStgStorage::SetElementTimes(const char16_t*, const kvp::FILETIME*, const kvp::FILETIME*,
                                      const kvp::FILETIME*) {
  return kvp::E_NOTIMPL;
}

HRESULT KVStgStorage::SetClass(const kvp::CLSID& clsid) {
  // Kept in memory for Stat; put_storage does not write it, so it is not part of the image.
  stat.clsid = clsid;
  return kvp::S_OK;
}

HRESULT KVStgStorage::SetStateBits(std::uint32_t, std::uint32_t) { return kvp::S_OK; }

namespace {

HRESULT fill_stat(const kvp::STATSTG& record, const char16_t* name, std::uint64_t size, kvp::STATSTG* out,
                  std::uint32_t flags) {
  if (!out) return kvp::STG_E_INVALIDPOINTER;
  // The caller's pwcsName is saved because the record overwrites it; with STATFLAG_NONAME it is
  // put back unchanged. Otherwise it becomes a task-memory copy that the caller must free. The
  // copy is made first, so running out of memory leaves the structure untouched.
  char16_t* copy = out->pwcsName;
  if (!(flags & kvp::STATFLAG_NONAME)) {
    const std::uint32_t units = text_units(name) + 1;
    copy = static_cast<char16_t*>(kvp::stg::task_mem_alloc(2 * units));
    if (!copy) return kvp::STG_E_INSUFFICIENTMEMORY;
    std::memcpy(copy, name, 2 * units);
  }
  *out = record;
  out->pwcsName = copy;
  out->cbSize = size;
  return kvp::S_OK;
}

}  // namespace

HRESULT KVStgStorage::Stat(kvp::STATSTG* out, std::uint32_t flags) { return fill_stat(stat, name, 0, out, flags); }

// ---- KVStgStream ----

HRESULT KVStgStream::QueryInterface(kvp::REFIID iid, void** out) {
  if (!out) return kvp::E_POINTER;
  if (iid == kvp::IID_IUnknown || iid == kvp::IID_IStream) {
    AddRef();
    *out = static_cast<kvp::IStream*>(this);
    return kvp::S_OK;
  }
  *out = nullptr;
  return kvp::E_NOTIMPL;
}

std::uint32_t KVStgStream::AddRef() { return refs.fetch_add(1) + 1; }

std::uint32_t KVStgStream::Release() {
  std::uint32_t now = refs.load();
  do {
    if (now == 0) return 0;
  } while (!refs.compare_exchange_weak(now, now - 1));
  if (now - 1 != 0) return now - 1;
  // The stream reaches its context through the root, so the last release must come while the root
  // is still alive.
  unlink_stream(this);
  free_stream(this);
  return 0;
}

HRESULT KVStgStream::Read(void* buffer, std::uint32_t n, std::uint32_t* done) {
  if (done) *done = 0;
  if (spill != kvp::INVALID_HANDLE_VALUE) {
    if (!buffer) return kvp::STG_E_INVALIDPOINTER;
    // A read at or past the end succeeds with 0 bytes. With size 100 and readPos 90, asking for 20
    // gives 10 and the next call gives 0.
    const std::uint32_t want = readPos < size ? std::min(n, size - readPos) : 0;
    std::uint32_t got = 0;
    if (want && !spill_read(this, readPos, buffer, want, &got)) return kvp::STG_E_READFAULT;
    readPos += got;
    if (done) *done = got;
    return kvp::S_OK;
  }
  if (!buffer) return kvp::STG_E_INVALIDPOINTER;
  const std::uint32_t held = std::min(size, content_bytes(blob));
  const std::uint32_t take = readPos < held ? std::min(n, held - readPos) : 0;
  if (take) std::memcpy(buffer, content_of(blob) + readPos, take);
  readPos += take;
  if (done) *done = take;
  return kvp::S_OK;
}

HRESULT KVStgStream::Write(const void* data, std::uint32_t n, std::uint32_t* done) {
  if (done) *done = 0;
  if (n == 0) return kvp::S_OK;
  if (!data) return kvp::STG_E_INVALIDPOINTER;
  // Keeps the total within 32 bits. Like the later refusal this is answered with S_FALSE, a
  // success code, so a caller must look at done to see that nothing was taken.
  if (n > 0xFFFFFFFFu - size) return kvp::S_FALSE;
  bool placed = false;
  if (spill == kvp::INVALID_HANDLE_VALUE && blob) {
    std::uint8_t* room = may_grow(size, n) ? blob->GetBlockPointer(n) : nullptr;
    if (room) {
      std::memcpy(room, data, n);
      placed = blob->Advance(n) != 0;
    }
  }
  if (!placed) {
    // spill_stream may lower size, and spill_write uses the value after it, so the new bytes
    // follow what was really moved.
    if (!spill_stream(this) || !spill_write(this, size, data, n)) return kvp::S_FALSE;
  }
  size += n;
  if (done) *done = n;
  return kvp::S_OK;
}

HRESULT KVStgStream::Seek(std::int64_t, std::uint32_t, std::uint64_t*) { return kvp::E_NOTIMPL; }

HRESULT KVStgStream::SetSize(std::uint64_t newSize) {
  if (blob && spill == kvp::INVALID_HANDLE_VALUE) blob->SetSize(static_cast<std::uint32_t>(newSize));
  return kvp::S_OK;
}

HRESULT KVStgStream::CopyTo(kvp::IStream* target, std::uint64_t n, std::uint64_t* read, std::uint64_t* written) {
  if (read) *read = 0;
  if (written) *written = 0;
  if (!target) return kvp::STG_E_INVALIDPOINTER;
  // Compared in 64 bits before narrowing, so a huge n simply means the whole stream. Copying
  // starts at byte 0 and neither uses nor moves readPos.
  const std::uint32_t total = static_cast<std::uint32_t>(std::min<std::uint64_t>(n, size));
  auto* buf = static_cast<std::uint8_t*>(KvHeap_malloc(kChunk));
  if (!buf) return kvp::STG_E_INSUFFICIENTMEMORY;
  HRESULT hr = kvp::S_OK;
  std::uint32_t at = 0;
  std::uint64_t out = 0;
  while (hr == kvp::S_OK && at < total) {
    std::uint32_t step = std::min(kChunk, total - at);
    if (spill != kvp::INVALID_HANDLE_VALUE) {
      std::uint32_t got = 0;
      if (!spill_read(this, at, buf, step, &got) || got == 0) {
        hr = kvp::STG_E_READFAULT;
        break;
      }
      step = got;
    } else {
      // Bytes counted in size but not held are passed on as zeros: with 100 held and 300 to copy,
      // 100 are copied and 200 cleared. The first branch keeps held - at from wrapping below 0.
      const std::uint32_t held = content_bytes(blob);
      if (at >= held) {
        std::memset(buf, 0, step);
      } else {
        const std::uint32_t from = std::min(step, held - at);
        std::memcpy(buf, content_of(blob) + at, from);
        std::memset(buf + from, 0, step - from);
      }
    }
    // The target may take part of the data, so the rest is offered again. A break here leaves only
    // the inner loop; the outer one ends because hr is no longer S_OK.
    for (std::uint32_t sent = 0; sent < step;) {
      std::uint32_t took = 0;
      const HRESULT w = target->Write(buf + sent, step - sent, &took);
      if (kvp::FAILED(w)) {
        hr = w;
        break;
      }
      // A refusing Write can answer S_FALSE, which the FAILED test lets pass; without this check
      // the loop would offer the same bytes for ever.
      if (took == 0) {  // the target takes nothing more
        hr = kvp::STG_E_WRITEFAULT;
        break;
      }
      sent += took;
      out += took;
    }
    at += step;
  }
  KvHeap_free(buf);
  if (read) *read = total;
  if (written) *written = out;
  return hr;
}

HRESULT KVStgStream::Commit(std::uint32_t) { return kvp::E_NOTIMPL; }
HRESULT KVStgStream::Revert() { return kvp::E_NOTIMPL; }
HRESULT KVStgStream::LockRegion(std::uint64_t, std::uint64_t, std::uint32_t) { return kvp::STG_E_INVALIDFUNCTION; }
HRESULT KVStgStream::UnlockRegion(std::uint64_t, std::uint64_t, std::uint32_t) { return kvp::STG_E_INVALIDFUNCTION; }

HRESULT KVStgStream::Stat(kvp::STATSTG* out, std::uint32_t flags) { return fill_stat(stat, name, size, out, flags); }

HRESULT KVStgStream::Clone(kvp::IStream**) { return kvp::E_NOTIMPL; }
