// Compound files as trees in memory, read and written through libgsf.
#include "platform/storage/storage.h"

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-utils.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "platform/file/file.h"
#include "platform/kernel/kernel.h"

namespace kvp {
namespace stg {
namespace {

// Largest stream length accepted, tested inclusively: a stream may reach exactly 0xFFFFFFFF bytes,
// and one more is refused by Write, SetSize and read_dir alike.
constexpr std::uint64_t kMaxStream = 0xFFFFFFFFull;
// Counted in UTF-16 units without the terminator, so a character outside the basic plane uses two
// of the 31.
constexpr std::size_t kMaxName = 31;
constexpr unsigned char kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
// The access bits (0x3) and the share bits (0x70) are admitted as whole groups here; check_mode
// then sorts out which values inside each group are valid. A bit outside this mask fails the mode.
constexpr std::uint32_t kKnownModeBits = 0x3 | 0x70 | STGM_PRIORITY | STGM_CREATE | STGM_CONVERT | STGM_TRANSACTED |
                                         STGM_NOSCRATCH | STGM_NOSNAPSHOT | STGM_SIMPLE | STGM_DIRECT_SWMR |
                                         STGM_DELETEONRELEASE;

// ---- The tree ---------------------------------------------------------------

struct Node {
  bool storage = false;
  std::u16string name;
  std::vector<std::uint8_t> data;                // a stream's bytes
  std::vector<std::shared_ptr<Node>> children;  // a storage's elements, in order of creation
  CLSID clsid{};
  std::uint32_t state_bits = 0;
  FILETIME created{}, modified{}, accessed{};
  // Shared ownership keeps the memory valid but says nothing about membership, so this flag is
  // what makes a Stream or Storage on a removed node answer STG_E_REVERTED.
  bool gone = false;  // destroyed, replaced or reverted
};

using NodePtr = std::shared_ptr<Node>;

// The state shared by a root storage and all objects opened below it. Edits change the nodes under
// root at once; they reach the file or the in-memory image through commit_tree, which serialises
// the whole tree anew.
struct Tree {
  NodePtr root;
  // A separate deep copy, so edits to root cannot reach it. Outside transacted mode it stays null,
  // and Revert tests for that.
  NodePtr committed;  // transacted mode: the tree as last committed
  std::u16string path;
  std::uint32_t mode = 0;
  bool writable = false;
  bool transacted = false;
  bool delete_on_release = false;
  // Set by the methods that change a node; cleared by commit_tree and Revert. close_root reads it
  // to decide whether a direct-mode root still has something to save.
  bool dirty = false;
  // Set once the root storage is released. Streams and sub-storages may outlive the root, and they
  // check this flag before touching their nodes.
  bool closed = false;
  // A root without a file: commits keep the image here.
  bool in_memory = false;
  std::vector<std::uint8_t> image;
};

using TreePtr = std::shared_ptr<Tree>;

// Lengths are compared first, so names of different length never match, whatever case folding
// would make of them. The exact comparison spares the ICU call for identical names, and an ICU
// failure counts as unequal.
bool case_equal(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  if (a == b) return true;
  UErrorCode status = U_ZERO_ERROR;
  return u_strCaseCompare(a.data(), static_cast<int32_t>(a.size()), b.data(), static_cast<int32_t>(b.size()),
                          U_FOLD_CASE_DEFAULT, &status) == 0 &&
         U_SUCCESS(status);
}

// Accepts 1 to 31 units free of the four reserved characters. The null test must come first,
// because building the string_view reads up to the terminator.
HRESULT check_name(const char16_t* name) {
  if (!name) return STG_E_INVALIDPOINTER;
  const std::u16string_view n(name);
  if (n.empty() || n.size() > kMaxName) return STG_E_INVALIDNAME;
  for (char16_t c : n)
    if (c == u'\\' || c == u'/' || c == u':' || c == u'!') return STG_E_INVALIDNAME;
  return S_OK;
}

// Checks the form of a mode, not whether it is allowed on a given object; create and open do that.
// Example: STGM_READWRITE | STGM_SHARE_EXCLUSIVE is 0x12, giving access 2 and share 0x10, which
// passes, while share bits of 0x50 match no named value and fail.
HRESULT check_mode(std::uint32_t mode) {
  if ((mode & ~kKnownModeBits) != 0 || (mode & 0x3) == 0x3) return STG_E_INVALIDFLAG;
  // Zero share bits are accepted as well, so callers need not name a sharing mode.
  const std::uint32_t share = mode & 0x70;
  if (share != 0 && share != STGM_SHARE_DENY_NONE && share != STGM_SHARE_DENY_READ &&
      share != STGM_SHARE_DENY_WRITE && share != STGM_SHARE_EXCLUSIVE)
    return STG_E_INVALIDFLAG;
  if ((mode & STGM_CREATE) && (mode & STGM_CONVERT)) return STG_E_INVALIDFLAG;
  return S_OK;
}

// The access field is a number from 0 to 2, not a set of flags: read is 0, write 1, read-write 2.
// Testing it with a plain bit-and would miss STGM_READ.
bool can_write(std::uint32_t mode) { return (mode & 0x3) == STGM_WRITE || (mode & 0x3) == STGM_READWRITE; }
bool can_read(std::uint32_t mode) { return (mode & 0x3) != STGM_WRITE; }

// Returns the child's index, or children.size() when there is none; callers must compare against
// that before indexing. An index goes stale as soon as an element before it is removed.
std::size_t find_child(const Node& storage, std::u16string_view name) {
  for (std::size_t i = 0; i < storage.children.size(); ++i)
    if (case_equal(storage.children[i]->name, name)) return i;
  return storage.children.size();
}

// Marks the whole subtree, because a caller may hold an object on a deep descendant while only its
// ancestor is being removed.
void mark_gone(Node& node) {
  node.gone = true;
  for (const NodePtr& c : node.children) mark_gone(*c);
}

// Copies everything but the gone flag, so a copy always starts live even if the source was marked.
// Nothing is shared with the source, which is what lets Tree::committed stay fixed while root is
// edited.
NodePtr deep_copy(const Node& from) {
  auto to = std::make_shared<Node>();
  to->storage = from.storage;
  to->name = from.name;
  to->data = from.data;
  to->clsid = from.clsid;
  to->state_bits = from.state_bits;
  to->created = from.created;
  to->modified = from.modified;
  to->accessed = from.accessed;
  // Reserved up front so that the recursion below does not make this vector move its pointers.
  to->children.reserve(from.children.size());
  for (const NodePtr& c : from.children) to->children.push_back(deep_copy(*c));
  return to;
}

// ---- Names, class ids, error codes --------------------------------------------

char16_t* task_copy(std::u16string_view text) {
  auto* out = static_cast<char16_t*>(task_mem_alloc((text.size() + 1) * sizeof(char16_t)));
  if (!out) return nullptr;
  std::memcpy(out, text.data(), text.size() * sizeof(char16_t));
  out[text.size()] = 0;
  return out;
}

// Writes the first three fields low byte first, whatever the host's byte order, and the last eight
// bytes as they stand. Data1 of 0x12345678 becomes 78 56 34 12.
void clsid_to_bytes(const CLSID& c, std::uint8_t out[16]) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(c.Data1 >> (8 * i));
  out[4] = static_cast<std::uint8_t>(c.Data2);
  out[5] = static_cast<std::uint8_t>(c.Data2 >> 8);
  out[6] = static_cast<std::uint8_t>(c.Data3);
  out[7] = static_cast<std::uint8_t>(c.Data3 >> 8);
  std::memcpy(out + 8, c.Data4, 8);
}

CLSID clsid_from_bytes(const std::uint8_t in[16]) {
  CLSID c{};
  // Widened before shifting: a plain byte would be promoted to int, and a top byte of 0x80 or more
  // shifted by 24 would run into the sign bit.
  c.Data1 = static_cast<std::uint32_t>(in[0]) | static_cast<std::uint32_t>(in[1]) << 8 |
            static_cast<std::uint32_t>(in[2]) << 16 | static_cast<std::uint32_t>(in[3]) << 24;
  c.Data2 = static_cast<std::uint16_t>(in[4] | in[5] << 8);
  c.Data3 = static_cast<std::uint16_t>(in[6] | in[7] << 8);
  std::memcpy(c.Data4, in + 8, 8);
  return c;
}

// The result code of the file layer's last error.
HRESULT from_file_error(bool writing) {
  const std::uint32_t e = file::last_error();
  switch (e) {
    case ERROR_FILE_NOT_FOUND: return STG_E_FILENOTFOUND;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH: return STG_E_PATHNOTFOUND;
    case ERROR_TOO_MANY_OPEN_FILES: return STG_E_TOOMANYOPENFILES;
    case ERROR_ACCESS_DENIED:
    case ERROR_DIRECTORY: return STG_E_ACCESSDENIED;
    case ERROR_NOT_ENOUGH_MEMORY: return STG_E_INSUFFICIENTMEMORY;
    case ERROR_SHARING_VIOLATION: return STG_E_SHAREVIOLATION;
    case 33: return STG_E_LOCKVIOLATION;  // ERROR_LOCK_VIOLATION
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return STG_E_FILEALREADYEXISTS;
    case ERROR_DISK_FULL:
    case 39: return STG_E_MEDIUMFULL;  // ERROR_HANDLE_DISK_FULL
    case ERROR_INVALID_NAME:
    case ERROR_FILENAME_EXCED_RANGE: return STG_E_INVALIDNAME;
    default: return writing ? STG_E_WRITEFAULT : STG_E_READFAULT;
  }
}

// ---- Reading and writing through libgsf ----------------------------------------

void ensure_gsf() {
  // Both image_of and tree_of come through here, possibly on different threads; call_once lets one
  // run gsf_init while the others wait for it to finish.
  static std::once_flag once;
  std::call_once(once, [] { gsf_init(); });
}

template <class T>
struct GUnref {
  void operator()(T* p) const {
    if (p) g_object_unref(p);
  }
};
// Owns one GObject reference and drops it at scope exit, so the early returns in the functions
// below need no cleanup of their own.
template <class T>
using GPtr = std::unique_ptr<T, GUnref<T>>;

// Fills storage from a libgsf directory; false on anything it cannot read.
bool read_dir(GsfInfile* dir, Node& storage, int depth) {
  // The root is read at depth 0, so storages down to 64 levels below it are accepted and a deeper
  // one fails the whole read. This bounds the recursion on a damaged directory.
  if (depth > 64) return false;
  const int n = gsf_infile_num_children(dir);
  for (int i = 0; i < n; ++i) {
    GPtr<GsfInput> child(gsf_infile_child_by_index(dir, i));
    if (!child) return false;
    const char* name8 = gsf_infile_name_by_index(dir, i);
    auto node = std::make_shared<Node>();
    node->name = text::from_utf8(name8 ? name8 : "");
    // Being a GsfInfile is not enough to be a storage, since libgsf gives streams of a compound
    // file the same type; a negative child count tells them apart.
    const bool is_dir = GSF_IS_INFILE(child.get()) && gsf_infile_num_children(GSF_INFILE(child.get())) >= 0;
    if (is_dir) {
      node->storage = true;
      std::uint8_t id[16];
      if (GSF_IS_INFILE_MSOLE(child.get()) && gsf_infile_msole_get_class_id(GSF_INFILE_MSOLE(child.get()), id))
        node->clsid = clsid_from_bytes(id);
      if (!read_dir(GSF_INFILE(child.get()), *node, depth + 1)) return false;
    } else {
      const gsf_off_t size = gsf_input_size(child.get());
      // Checked before the resize, so a size from the directory cannot be negative or exceed the
      // stream limit when memory is requested for it.
      if (size < 0 || static_cast<std::uint64_t>(size) > kMaxStream) return false;
      node->data.resize(static_cast<std::size_t>(size));
      std::size_t at = 0;
      while (at < node->data.size()) {
        // Reads at most 1 MiB at a time. A stream of 2.5 MiB takes three reads of 1, 1 and 0.5
        // MiB, and an empty one takes none.
        const std::size_t chunk = std::min<std::size_t>(node->data.size() - at, 1 << 20);
        // With a buffer passed in, libgsf copies the bytes there and its return value serves as
        // the success test.
        if (!gsf_input_read(child.get(), chunk, node->data.data() + at)) return false;
        at += chunk;
      }
    }
    // A name the directory holds twice (differing only in case) keeps its first element.
    if (find_child(storage, node->name) == storage.children.size()) storage.children.push_back(std::move(node));
  }
  return true;
}

// Writes names, stream bytes and storage class ids, in the order of the children. A false result
// leaves a partial output that image_of throws away.
bool write_dir(GsfOutfile* dir, const Node& storage) {
  for (const NodePtr& c : storage.children) {
    const std::string name8 = text::to_utf8(c->name);
    GPtr<GsfOutput> out(gsf_outfile_new_child(dir, name8.c_str(), c->storage ? TRUE : FALSE));
    if (!out) return false;
    bool ok = true;
    if (c->storage) {
      std::uint8_t id[16];
      clsid_to_bytes(c->clsid, id);
      gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(out.get()), id);
      // The descendants are written and closed inside this call, before the close below ends their
      // parent.
      ok = write_dir(GSF_OUTFILE(out.get()), *c);
    } else {
      std::size_t at = 0;
      while (ok && at < c->data.size()) {
        const std::size_t chunk = std::min<std::size_t>(c->data.size() - at, 1 << 20);
        ok = gsf_output_write(out.get(), chunk, c->data.data() + at);
        at += chunk;
      }
    }
    // Closed even when writing failed, and a failed close turns success into failure, never the
    // reverse.
    if (!gsf_output_close(out.get())) ok = false;
    if (!ok) return false;
  }
  return true;
}

// The compound-file image of a tree.
bool image_of(const Node& root, std::vector<std::uint8_t>* out) {
  ensure_gsf();
  GPtr<GsfOutput> sink(gsf_output_memory_new());
  if (!sink) return false;
  GPtr<GsfOutfile> ole(gsf_outfile_msole_new(sink.get()));
  if (!ole) return false;
  std::uint8_t id[16];
  clsid_to_bytes(root.clsid, id);
  gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(ole.get()), id);
  bool ok = write_dir(ole.get(), root);
  // libgsf finishes the compound file's directory and block tables when it is closed, so the bytes
  // in the sink are complete only after this.
  if (!gsf_output_close(GSF_OUTPUT(ole.get()))) ok = false;
  ole.reset();  // closing the compound file closes its sink too
  if (!gsf_output_is_closed(sink.get()) && !gsf_output_close(sink.get())) ok = false;
  if (!ok) return false;
  const gsf_off_t size = gsf_output_size(sink.get());
  const guint8* bytes = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(sink.get()));
  if (size <= 0 || !bytes) return false;
  // Copied because the bytes belong to the sink, which is released on return.
  out->assign(bytes, bytes + size);
  return true;
}

// The tree of a compound-file image; null when it is none or is damaged.
NodePtr tree_of(const std::vector<std::uint8_t>& image) {
  // The signature test comes before libgsf is involved, so short or foreign input is turned away
  // cheaply; the length is checked first so that memcmp stays inside the image.
  if (image.size() < sizeof kSignature || std::memcmp(image.data(), kSignature, sizeof kSignature) != 0)
    return nullptr;
  ensure_gsf();
  // FALSE leaves ownership of the bytes with image. The input merely points into it, which holds
  // because image outlives this function's locals and read_dir copies what it keeps.
  GPtr<GsfInput> input(gsf_input_memory_new(image.data(), static_cast<gsf_off_t>(image.size()), FALSE));
  if (!input) return nullptr;
  GError* error = nullptr;
  GPtr<GsfInfile> ole(gsf_infile_msole_new(input.get(), &error));
  if (error) g_error_free(error);
  if (!ole) return nullptr;
  auto root = std::make_shared<Node>();
  root->storage = true;
  std::uint8_t id[16];
  if (gsf_infile_msole_get_class_id(GSF_INFILE_MSOLE(ole.get()), id)) root->clsid = clsid_from_bytes(id);
  if (!read_dir(ole.get(), *root, 0)) return nullptr;
  return root;
}

// Reads a whole file through the file layer.
HRESULT read_whole(std::u16string_view path, std::vector<std::uint8_t>* out) {
  // Sharing for reading alone asks the file layer to keep writers out while the bytes are being
  // taken.
  const HFILE f = file::create_file(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0);
  if (f == INVALID_HANDLE_VALUE) return from_file_error(false);
  HRESULT hr = S_OK;
  const std::int64_t size = file::file_size(f);
  if (size < 0) {
    hr = STG_E_READFAULT;
  } else {
    try {
      out->resize(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
      hr = STG_E_INSUFFICIENTMEMORY;
    }
    std::size_t at = 0;
    while (hr == S_OK && at < out->size()) {
      // The file layer counts in 32 bits, so a large file is read in pieces of at most 16 MiB.
      const auto chunk = static_cast<std::uint32_t>(std::min<std::size_t>(out->size() - at, 1 << 24));
      std::uint32_t got = 0;
      if (!file::read_file(f, out->data() + at, chunk, &got)) hr = from_file_error(false);
      else if (got == 0) out->resize(at);
      at += got;
    }
  }
  file::close_handle(f);
  return hr;
}

// Shared by all threads of the process, so two commits running at once never draw the same number
// until it wraps. The process id in the name separates processes.
std::atomic<std::uint32_t> g_temp_counter{0};

// Writes the image into a new file beside path and renames it over path.
HRESULT replace_file(std::u16string_view path, const std::vector<std::uint8_t>& image) {
  const std::optional<std::string> target = file::host_path(path);
  if (!target) return from_file_error(true);
  std::u16string temp;
  HFILE f = INVALID_HANDLE_VALUE;
  // Only a name already taken is worth another try, with the next counter value; other errors
  // would repeat, so they end the loop. After 100 taken names the last error is returned.
  for (int attempt = 0; attempt < 100 && f == INVALID_HANDLE_VALUE; ++attempt) {
    char suffix[40];
    // Process id 0x1a2b with counter 5 gives the suffix .~stg1a2b-5. Keeping the new file beside
    // the old one puts both in the same directory, which a one-step rename relies on.
    std::snprintf(suffix, sizeof suffix, ".~stg%x-%x", static_cast<unsigned>(kernel::current_process_id()),
                  static_cast<unsigned>(g_temp_counter.fetch_add(1)));
    temp = std::u16string(path) + text::from_utf8(suffix);
    // CREATE_NEW fails on an existing file rather than opening it, so another file with this name
    // is never overwritten.
    f = file::create_file(temp, GENERIC_WRITE, 0, CREATE_NEW, 0);
    if (f == INVALID_HANDLE_VALUE && file::last_error() != ERROR_FILE_EXISTS &&
        file::last_error() != ERROR_ALREADY_EXISTS)
      break;
  }
  if (f == INVALID_HANDLE_VALUE) return from_file_error(true);
  // The new version is as private as the file it replaces from the start.
  file::take_permissions(temp, path);
  HRESULT hr = S_OK;
  std::size_t at = 0;
  while (hr == S_OK && at < image.size()) {
    const auto chunk = static_cast<std::uint32_t>(std::min<std::size_t>(image.size() - at, 1 << 24));
    std::uint32_t done = 0;
    // A short write counts as a failure even if the call itself succeeded, since the image must be
    // complete before it takes the place of the old file.
    if (!file::write_file(f, image.data() + at, chunk, &done) || done != chunk) hr = from_file_error(true);
    at += chunk;
  }
  // Flushed before the rename, so that the new name is not given to contents that have yet to
  // leave the buffers.
  if (hr == S_OK && !file::flush_file_buffers(f)) hr = from_file_error(true);
  // The handle is closed whatever happened before, but its failure is reported only if there was
  // no earlier error to keep.
  if (!file::close_handle(f) && hr == S_OK) hr = STG_E_WRITEFAULT;
  // Renamed over the file in one step, with the file's permissions.
  if (hr == S_OK && !file::move_file_ex(temp, path, file::MOVEFILE_REPLACE_EXISTING)) hr = STG_E_WRITEFAULT;
  if (hr != S_OK) file::delete_file(temp);
  return hr;
}

// Builds the full image first and stores it second. If either step fails, dirty stays set and the
// committed copy stays as it was, so the caller can try again.
HRESULT commit_tree(Tree& tree) {
  std::vector<std::uint8_t> image;
  try {
    if (!image_of(*tree.root, &image)) return STG_E_WRITEFAULT;
  } catch (const std::bad_alloc&) {
    return STG_E_INSUFFICIENTMEMORY;
  }
  if (tree.in_memory) {
    tree.image = std::move(image);
  } else if (const HRESULT hr = replace_file(tree.path, image); FAILED(hr)) {
    return hr;
  }
  tree.dirty = false;
  // Copied after the save has succeeded, so Revert never goes back to a state that was not stored.
  if (tree.transacted) tree.committed = deep_copy(*tree.root);
  return S_OK;
}

// ---- Objects ------------------------------------------------------------------

class Stream;
class Storage;

// Fills a local STATSTG and assigns it at the end, so out is untouched on failure. The name is a
// separate argument because the root reports its path instead of its node's name.
HRESULT fill_stat(const Node& node, std::u16string_view name, std::uint32_t mode, STATSTG* out,
                  std::uint32_t flags) {
  if (!out) return STG_E_INVALIDPOINTER;
  // The two accepted values are 0 (with name) and 1 (without), so 2 and above are refused.
  if (flags > STATFLAG_NONAME) return STG_E_INVALIDFLAG;
  STATSTG s{};
  s.type = node.storage ? STGTY_STORAGE : STGTY_STREAM;
  s.cbSize = node.storage ? 0 : node.data.size();
  s.mtime = node.modified;
  s.ctime = node.created;
  s.atime = node.accessed;
  s.grfMode = mode;
  s.clsid = node.clsid;
  s.grfStateBits = node.state_bits;
  if (flags != STATFLAG_NONAME) {
    // The caller takes over this copy and must free it with task_mem_free; with STATFLAG_NONAME
    // the pointer stays null.
    s.pwcsName = task_copy(name);
    if (!s.pwcsName) return STG_E_INSUFFICIENTMEMORY;
  }
  *out = s;
  return S_OK;
}

// A position over a shared node. Several Stream objects may sit on one node: they see each other's
// writes at once but move independently. The object holds the tree as well, so the closed flag can
// still be read after the root is gone.
class Stream final : public IStream {
 public:
  Stream(TreePtr tree, NodePtr node, std::uint32_t mode, std::uint64_t position = 0)
      : tree_(std::move(tree)), node_(std::move(node)), mode_(mode), position_(position) {}

  HRESULT QueryInterface(REFIID iid, void** out) override {
    return kvp::query_rows(iid, out, refs_,
                           {{&IID_IUnknown, static_cast<IStream*>(this)},
                            {&IID_ISequentialStream, static_cast<IStream*>(this)},
                            {&IID_IStream, static_cast<IStream*>(this)}});
  }
  std::uint32_t AddRef() override { return refs_.add(); }
  std::uint32_t Release() override {
    return kvp::release_ref(refs_, [this] { delete this; });
  }

  HRESULT Read(void* buffer, std::uint32_t n, std::uint32_t* done) override {
    if (done) *done = 0;
    if (HRESULT hr = alive(); FAILED(hr)) return hr;
    if (!can_read(mode_)) return STG_E_ACCESSDENIED;
    if (!buffer && n) return STG_E_INVALIDPOINTER;
    const std::uint64_t size = node_->data.size();
    // The comparison with size comes first because a seek may have left the position past the end,
    // where the subtraction would wrap. With 10 bytes, position 8 and n of 5, take is 2: two bytes
    // are copied and the result is S_FALSE.
    const std::uint64_t take = position_ >= size ? 0 : std::min<std::uint64_t>(n, size - position_);
    if (take) std::memcpy(buffer, node_->data.data() + position_, static_cast<std::size_t>(take));
    position_ += take;
    if (done) *done = static_cast<std::uint32_t>(take);
    return take == n ? S_OK : S_FALSE;
  }

  HRESULT Write(const void* data, std::uint32_t n, std::uint32_t* done) override {
    if (done) *done = 0;
    if (HRESULT hr = alive(); FAILED(hr)) return hr;
    if (!can_write(mode_)) return STG_E_ACCESSDENIED;
    if (!data && n) return STG_E_INVALIDPOINTER;
    // A zero-length write neither extends the stream to the position nor marks the tree dirty.
    if (n == 0) return S_OK;
    // Tested before the cast below. Position 0xFFFFFFFF with one byte would end at 0x100000000 and
    // is refused, leaving the stream as it was.
    if (position_ + n > kMaxStream) return STG_E_MEDIUMFULL;
    std::vector<std::uint8_t>& bytes = node_->data;
    const auto end = static_cast<std::size_t>(position_ + n);
    try {
      if (end > bytes.size()) {
        // At least doubles the capacity, so a run of small appends does not copy the whole stream
        // each time: with capacity 100 and end 101, it reserves 200.
        if (end > bytes.capacity()) bytes.reserve(std::max(end, bytes.capacity() * 2));
        // Also fills a gap left by seeking past the end with zeros. With 4 bytes, position 10 and
        // 2 bytes to write, the stream becomes 12 bytes long and bytes 4 to 9 are zero.
        bytes.resize(end);
      }
    } catch (const std::bad_alloc&) {
      return STG_E_INSUFFICIENTMEMORY;
    }
    std::memcpy(bytes.data() + position_, data, n);
    position_ = end;
    tree_->dirty = true;
    if (done) *done = n;
    return S_OK;
  }

  // Moving past the end is allowed and does not change the size; a later Write does. On an error
  // the position stays where it was.
  HRESULT Seek(std::int64_t move, std::uint32_t origin, std::uint64_t* position) override {
    if (HRESULT hr = alive(); FAILED(hr)) return hr;
    std::int64_t base;
    switch (origin) {
      case STREAM_SEEK_SET: base = 0; break;
      case STREAM_SEEK_CUR: base = static_cast<std::int64_t>(position_); break;
      case STREAM_SEEK_END: base = static_cast<std::int64_t>(node_->data.size()); break;
      default: return STG_E_INVALIDFUNCTION;
    }
    // base is never negative, so adding a negative move cannot overflow, and the upper bound is
    // tested by subtraction for the same reason. With 10 bytes, -3 from the end gives 7 and -11 is
    // refused.
    if ((move < 0 && base + move < 0) || (move > 0 && move > INT64_MAX - base)) return STG_E_INVALIDFUNCTION;
    position_ = static_cast<std::uint64_t>(base + move);
    if (position) *position = position_;
    return S_OK;
  }

  HRESULT SetSize(std::uint64_t size) override {
    if (HRESULT hr = alive(); FAILED(hr)) return hr;
    if (!can_write(mode_)) return STG_E_ACCESSDENIED;
    if (size > kMaxStream) return STG_E_MEDIUMFULL;
    try {
      // Growth is filled with zeros and shrinking drops the tail. The position is not moved, so it
      // may now lie past the end, where Read returns nothing.
      node_->data.resize(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
      return STG_E_INSUFFICIENTMEMORY;
    }
    tree_->dirty = true;
    return S_OK;
  }

  // Advances this stream by what was read, even if the target then fails or takes less. A short
  // write by the target ends the copy with S_OK, so the two counts are how a caller notices it.
  HRESULT CopyTo(IStream* target, std::uint64_t n, std::uint64_t* read, std::uint64_t* written) override {
    if (read) *read = 0;
    if (written) *written = 0;
    if (HRESULT hr = alive(); FAILED(hr)) return hr;
    if (!target) return STG_E_INVALIDPOINTER;
    if (!can_read(mode_)) return STG_E_ACCESSDENIED;
    const std::uint64_t size = node_->data.size();
    // Fixed before the loop, so copying into a stream on the same node ends even though the
    // target's writes may make that node longer.
    const std::uint64_t take = position_ >= size ? 0 : std::min(n, size - position_);
    // A copy, so that a target on the same bytes cannot move them under us.
    std::vector<std::uint8_t> chunk;
    std::uint64_t done_read = 0, done_written = 0;
    HRESULT hr = S_OK;
    while (done_read < take) {
      const auto len = static_cast<std::uint32_t>(std::min<std::uint64_t>(take - done_read, 1 << 20));
      try {
        chunk.assign(node_->data.begin() + static_cast<std::ptrdiff_t>(position_),
                     node_->data.begin() + static_cast<std::ptrdiff_t>(position_ + len));
      } catch (const std::bad_alloc&) {
        hr = STG_E_INSUFFICIENTMEMORY;
        break;
      }
      position_ += len;
      done_read += len;
      std::uint32_t put = 0;
      hr = target->Write(chunk.data(), len, &put);
      done_written += put;
      if (FAILED(hr) || put < len) break;
    }
    if (read) *read = done_read;
    if (written) *written = done_written;
    return FAILED(hr) ? hr : S_OK;
  }

  // Writes go straight into the node, so a stream has nothing of its own to commit or undo; these
  // calls merely report whether it is still usable. Saving is done through the root storage.
  HRESULT Commit(std::uint32_t) override { return alive(); }
  HRESULT Revert() override { return alive(); }
  HRESULT LockRegion(std::uint64_t, std::uint64_t, std::uint32_t) override { return STG_E_INVALIDFUNCTION; }
  HRESULT UnlockRegion(std::uint64_t, std::uint64_t, std::uint32_t) override { return STG_E_INVALIDFUNCTION; }

  HRESULT Stat(STATSTG* out, std::uint32_t flags) override {
    if (HRESULT hr = alive(); FAILED(hr)) return hr;
    return fill_stat(*node_, node_->name, mode_, out, flags);
  }

  HRESULT Clone(IStream** out) override {
    if (!out) return STG_E_INVALIDPOINTER;
    *out = nullptr;
    if (HRESULT hr = alive(); FAILED(hr)) return hr;
    *out = new (std::nothrow) Stream(tree_, node_, mode_, position_);
    return *out ? S_OK : STG_E_INSUFFICIENTMEMORY;
  }

 private:
  ~Stream() = default;
  // Called before node_ is used. The root's release closes the tree; removal, replacement and
  // Revert mark the node.
  HRESULT alive() const { return tree_->closed || node_->gone ? STG_E_REVERTED : S_OK; }

  RefCount refs_;
  TreePtr tree_;
  NodePtr node_;
  std::uint32_t mode_;
  std::uint64_t position_;
};

// Walks a list of node pointers taken when it was made. Elements created or destroyed later do not
// change the list, but the nodes are shared, so a rename or a new size shows up in entries not yet
// returned.
class Enumerator final : public IEnumSTATSTG {
 public:
  explicit Enumerator(std::vector<NodePtr> items) : items_(std::move(items)) {}

  HRESULT QueryInterface(REFIID iid, void** out) override {
    return kvp::query_rows(
        iid, out, refs_,
        {{&IID_IUnknown, static_cast<IEnumSTATSTG*>(this)}, {&IID_IEnumSTATSTG, static_cast<IEnumSTATSTG*>(this)}});
  }
  std::uint32_t AddRef() override { return refs_.add(); }
  std::uint32_t Release() override {
    return kvp::release_ref(refs_, [this] { delete this; });
  }

  HRESULT Next(std::uint32_t n, STATSTG* out, std::uint32_t* fetched) override {
    if (fetched) *fetched = 0;
    if (!out && n) return STG_E_INVALIDPOINTER;
    // Without a count, a caller asking for several entries could not tell how many were filled in,
    // so fetched may be null only for n of 0 or 1.
    if (n > 1 && !fetched) return STG_E_INVALIDPARAMETER;
    std::uint32_t given = 0;
    while (given < n && at_ < items_.size()) {
      const Node& node = *items_[at_];
      const HRESULT hr = fill_stat(node, node.name, 0, &out[given], STATFLAG_DEFAULT);
      if (FAILED(hr)) {
        // The call fails as a whole, so the names already handed out in this call are freed here;
        // the caller must not free them again.
        for (std::uint32_t i = 0; i < given; ++i) task_mem_free(out[i].pwcsName);
        return hr;
      }
      ++given;
      ++at_;
    }
    if (fetched) *fetched = given;
    return given == n ? S_OK : S_FALSE;
  }
  HRESULT Skip(std::uint32_t n) override {
    const std::size_t left = items_.size() - at_;
    // Clamped so that at_ never passes the end, which keeps the subtraction above from wrapping.
    // With 5 items at index 3, skipping 4 stops at 5 and returns S_FALSE.
    at_ += std::min<std::size_t>(n, left);
    return n <= left ? S_OK : S_FALSE;
  }
  HRESULT Reset() override {
    at_ = 0;
    return S_OK;
  }
  HRESULT Clone(IEnumSTATSTG** out) override {
    if (!out) return STG_E_INVALIDPOINTER;
    auto* e = new (std::nothrow) Enumerator(items_);
    if (!e) {
      *out = nullptr;
      return STG_E_INSUFFICIENTMEMORY;
    }
    e->at_ = at_;
    *out = e;
    return S_OK;
  }

 private:
  ~Enumerator() = default;
  RefCount refs_;
  std::vector<NodePtr> items_;  // a snapshot of the storage's elements
  std::size_t at_ = 0;
};

// names is an array ended by a null pointer; a null array excludes nothing. Matching ignores case,
// as it does for lookups.
bool excluded(SNB names, std::u16string_view name) {
  if (!names) return false;
  for (char16_t** p = names; *p; ++p)
    if (case_equal(*p, name)) return true;
  return false;
}

// Copies a node's elements into any storage object.
HRESULT copy_elements(const Node& from, IStorage* to, bool streams, bool storages, SNB exclude);

// Works through the IStorage interface, so the target may be another implementation. STGM_CREATE
// makes an element of the same name give way, and an empty source still produces an empty stream.
HRESULT copy_stream_bytes(const Node& from, IStorage* to, std::u16string_view name) {
  // A string_view need not end in a terminator, so the name is copied to get one for c_str.
  const std::u16string n(name);
  IStream* out = nullptr;
  HRESULT hr = to->CreateStream(n.c_str(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &out);
  if (FAILED(hr)) return hr;
  std::size_t at = 0;
  while (SUCCEEDED(hr) && at < from.data.size()) {
    const auto chunk = static_cast<std::uint32_t>(std::min<std::size_t>(from.data.size() - at, 1 << 20));
    std::uint32_t done = 0;
    hr = out->Write(from.data.data() + at, chunk, &done);
    if (SUCCEEDED(hr) && done != chunk) hr = STG_E_WRITEFAULT;
    at += chunk;
  }
  out->Release();
  return FAILED(hr) ? hr : S_OK;
}

HRESULT copy_storage(const Node& from, IStorage* to, std::u16string_view name) {
  const std::u16string n(name);
  IStorage* sub = nullptr;
  HRESULT hr = to->CreateStorage(n.c_str(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &sub);
  if (FAILED(hr)) return hr;
  // No exclusions are handed down: the caller's filters apply to the top level alone, and a
  // storage that passes them is copied with all its contents.
  hr = copy_elements(from, sub, true, true, nullptr);
  sub->Release();
  return hr;
}

// Gives the target this node's class id and state bits, then copies the elements in order. The
// first failing element ends the copy, and those already made stay in the target.
HRESULT copy_elements(const Node& from, IStorage* to, bool streams, bool storages, SNB exclude) {
  const std::vector<NodePtr> items = from.children;  // the target may be inside this tree
  HRESULT hr = to->SetClass(from.clsid);
  if (FAILED(hr)) return hr;
  // The full mask replaces all of the target's state bits instead of merging them.
  to->SetStateBits(from.state_bits, 0xFFFFFFFFu);
  for (const NodePtr& c : items) {
    if (excluded(exclude, c->name) || (c->storage ? !storages : !streams)) continue;
    hr = c->storage ? copy_storage(*c, to, c->name) : copy_stream_bytes(*c, to, c->name);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// A storage handle. A root object keeps no node of its own and looks up the tree's current root on
// each call; other objects hold their node directly. Calls check alive first, then arguments and
// access rights, before changing the tree.
class Storage final : public IStorage {
 public:
  // A root storage (node null: the tree's root, whichever it is after a revert).
  Storage(TreePtr tree, NodePtr node, std::uint32_t mode) : tree_(std::move(tree)), node_(std::move(node)), mode_(mode) {}

  HRESULT QueryInterface(REFIID iid, void** out) override {
    return kvp::query_rows(
        iid, out, refs_,
        {{&IID_IUnknown, static_cast<IStorage*>(this)}, {&IID_IStorage, static_cast<IStorage*>(this)}});
  }
  std::uint32_t AddRef() override { return refs_.add(); }
  std::uint32_t Release() override {
    const std::uint32_t left = refs_.release();
    if (left == 0) {
      // Releasing the last reference to a root is what saves or deletes the file and ends the life
      // of all objects below it. It runs before delete because close_root still uses tree_. A
      // sub-storage just goes away.
      if (!node_) close_root();
      delete this;
    }
    return left;
  }

  HRESULT CreateStream(const char16_t* name, std::uint32_t mode, std::uint32_t r1, std::uint32_t r2,
                       IStream** out) override {
    if (!out) return STG_E_INVALIDPOINTER;
    *out = nullptr;
    if (r1 || r2) return STG_E_INVALIDPARAMETER;
    NodePtr node;
    if (HRESULT hr = create(name, mode, false, &node); FAILED(hr)) return hr;
    *out = new (std::nothrow) Stream(tree_, node, mode);
    return *out ? S_OK : STG_E_INSUFFICIENTMEMORY;
  }

  HRESULT OpenStream(const char16_t* name, void* r1, std::uint32_t mode, std::uint32_t r2, IStream** out) override {
    if (!out) return STG_E_INVALIDPOINTER;
    *out = nullptr;
    if (r1 || r2) return STG_E_INVALIDPARAMETER;
    NodePtr node;
    if (HRESULT hr = open(name, mode, false, &node); FAILED(hr)) return hr;
    *out = new (std::nothrow) Stream(tree_, node, mode);
    return *out ? S_OK : STG_E_INSUFFICIENTMEMORY;
  }

  HRESULT CreateStorage(const char16_t* name, std::uint32_t mode, std::uint32_t r1, std::uint32_t r2,
                        IStorage** out) override {
    if (!out) return STG_E_INVALIDPOINTER;
    *out = nullptr;
    if (r1 || r2) return STG_E_INVALIDPARAMETER;
    NodePtr node;
    if (HRESULT hr = create(name, mode, true, &node); FAILED(hr)) return hr;
    *out = new (std::nothrow) Storage(tree_, node, mode);
    return *out ? S_OK : STG_E_INSUFFICIENTMEMORY;
  }

  HRESULT OpenStorage(const char16_t* name, IStorage*, std::uint32_t mode, SNB, std::uint32_t reserved,
                      IStorage** out) override {
    if (!out) return STG_E_INVALIDPOINTER;
    *out = nullptr;
    if (reserved) return STG_E_INVALIDPARAMETER;
    NodePtr node;
    if (HRESULT hr = open(name, mode, true, &node); FAILED(hr)) return hr;
    *out = new (std::nothrow) Storage(tree_, node, mode);
    return *out ? S_OK : STG_E_INSUFFICIENTMEMORY;
  }

  HRESULT CopyTo(std::uint32_t excludeCount, const IID* excludeIids, SNB exclude, IStorage* target) override {
    if (HRESULT hr = alive(); FAILED(hr)) return hr;
    if (!target) return STG_E_INVALIDPOINTER;
    if (excludeCount && !excludeIids) return STG_E_INVALIDPOINTER;
    if (!can_read(mode_)) return STG_E_ACCESSDENIED;
    // Copying into itself or a descendant would keep adding to the very source being walked, so it
    // is refused. Another storage elsewhere in the same tree is a valid target.
    if (contains(target)) return STG_E_ACCESSDENIED;
    bool streams = true, storages = true;
    for (std::uint32_t i = 0; i < excludeCount; ++i) {
      // Listing IID_IStream or IID_IStorage leaves out that kind at the top level; other interface
      // ids have no effect.
      if (excludeIids[i] == IID_IStream) streams = false;
      if (excludeIids[i] == IID_IStorage) storages = false;
    }
    return copy_elements(*node(), target, streams, storages, exclude);
  }

  // A move is a copy followed by removal of the original, so if the copy fails the source element
  // is still in place. Open objects on a moved element do not follow it: they are on the old node,
  // which is marked gone.
  HRESULT MoveElementTo(const char16_t* name, IStorage* target, const char16_t* newName,
                        std::uint32_t flags) override {
    if (HRESULT hr = alive(); FAILED(hr)) return hr;
    if (HRESULT hr = check_name(name); FAILED(hr)) return hr;
    if (HRESULT hr = check_name(newName); FAILED(hr)) return hr;
    if (!target) return STG_E_INVALIDPOINTER;
    if (flags != STGMOVE_MOVE && flags != STGMOVE_COPY) return STG_E_INVALIDFLAG;
    if (flags == STGMOVE_MOVE && !can_write(mode_)) return STG_E_ACCESSDENIED;
    Node& self = *node();
    const std::size_t i = find_child(self, name);
    if (i == self.children.size()) return STG_E_FILENOTFOUND;
    // Held by value, because the copy may replace this very element in the children list and drop
    // the list's reference while its bytes are still being read.
    const NodePtr element = self.children[i];
    if (element->storage && contains(target, element.get())) return STG_E_ACCESSDENIED;
    const HRESULT hr =
        element->storage ? copy_storage(*element, target, newName) : copy_stream_bytes(*element, target, newName);
    if (FAILED(hr)) return hr;
    if (flags == STGMOVE_MOVE && !element->gone) {
      // The copy may have replaced the element itself (same storage, same name).
      const std::size_t j = find_child(self, name);
      if (j < self.children.size() && self.children[j] == element) remove_at(self, j);
    }
    return S_OK;
  }

  HRESULT Commit(std::uint32_t flags) override {
    if (HRESULT hr = alive(); FAILED(hr)) return hr;
    if (flags & ~0xFu) return STG_E_INVALIDFLAG;
    // On a sub-storage or a read-only root this succeeds without saving: edits below the root are
    // already in the shared tree, and the root's commit stores them.
    if (node_ || !tree_->writable) return S_OK;
    return commit_tree(*tree_);
  }

  HRESULT Revert() override {
    if (HRESULT hr = alive(); FAILED(hr)) return hr;
    if (node_ || !tree_->transacted || !tree_->committed) return S_OK;
    // Must precede the replacement, while the old nodes can still be reached through root. Objects
    // opened on them answer STG_E_REVERTED from then on, whereas the root object keeps working
    // because it finds its node through the tree.
    mark_gone(*tree_->root);
    // A copy of the committed tree, not the tree itself, so that later edits leave it intact and
    // Revert can be used again.
    tree_->root = deep_copy(*tree_->committed);
    tree_->dirty = false;
    return S_OK;
  }

  HRESULT EnumElements(std::uint32_t r1, void* r2, std::uint32_t r3, IEnumSTATSTG** out) override {
    if (!out) return STG_E_INVALIDPOINTER;
    *out = nullptr;
    if (HRESULT hr = alive(); FAILED(hr)) return hr;
    if (r1 || r2 || r3) return STG_E_INVALIDPARAMETER;
    if (!can_read(mode_)) return STG_E_ACCESSDENIED;
    *out = new (std::nothrow) Enumerator(node()->children);
    return *out ? S_OK : STG_E_INSUFFICIENTMEMORY;
  }

  HRESULT DestroyElement(const char16_t* name) override {
    if (HRESULT hr = alive(); FAILED(hr)) return hr;
    if (HRESULT hr = check_name(name); FAILED(hr)) return hr;
    if (!can_write(mode_)) return STG_E_ACCESSDENIED;
    Node& self = *node();
    const std::size_t i = find_child(self, name);
    if (i == self.children.size()) return STG_E_FILENOTFOUND;
    remove_at(self, i);
    return S_OK;
  }

  HRESULT RenameElement(const char16_t* oldName, const char16_t* newName) override {
    if (HRESULT hr = alive(); FAILED(hr)) return hr;
    if (HRESULT hr = check_name(oldName); FAILED(hr)) return hr;
    if (HRESULT hr = check_name(newName); FAILED(hr)) return hr;
    if (!can_write(mode_)) return STG_E_ACCESSDENIED;
    Node& self = *node();
    const std::size_t i = find_child(self, oldName);
    if (i == self.children.size()) return STG_E_FILENOTFOUND;
    const std::size_t j = find_child(self, newName);
    // Finding the same index means the new name differs from the old at most in case, as in Data
    // to DATA, and that is allowed.
    if (j != self.children.size() && j != i) return STG_E_FILEALREADYEXISTS;
    // The node is renamed in place, so streams and storages already open on it stay usable.
    self.children[i]->name = newName;
    tree_->dirty = true;
    return S_OK;
  }

  HRESULT SetElementTimes(const char16_t* name, const FILETIME* created, const FILETIME* accessed,
                          const FILETIME* modified) override {
    if (HRESULT hr = alive(); FAILED(hr)) return hr;
    if (!can_write(mode_)) return STG_E_ACCESSDENIED;
    // A null name means this storage itself, and a null time pointer below leaves that time as it
    // is.
    Node* target = node().get();
    if (name) {
      if (HRESULT hr = check_name(name); FAILED(hr)) return hr;
      const std::size_t i = find_child(*target, name);
      if (i == target->children.size()) return STG_E_FILENOTFOUND;
      target = target->children[i].get();
    }
    if (created) target->created = *created;
    if (accessed) target->accessed = *accessed;
    if (modified) target->modified = *modified;
    tree_->dirty = true;
    return S_OK;
  }

  HRESULT SetClass(const CLSID& clsid) override {
    if (HRESULT hr = alive(); FAILED(hr)) return hr;
    if (!can_write(mode_)) return STG_E_ACCESSDENIED;
    node()->clsid = clsid;
    tree_->dirty = true;
    return S_OK;
  }

  HRESULT SetStateBits(std::uint32_t bits, std::uint32_t mask) override {
    if (HRESULT hr = alive(); FAILED(hr)) return hr;
    if (!can_write(mode_)) return STG_E_ACCESSDENIED;
    Node& self = *node();
    // Changes just the bits chosen by mask: state 0xC with mask 0x6 and bits 0x2 gives 0x8 | 0x2 =
    // 0xA.
    self.state_bits = (self.state_bits & ~mask) | (bits & mask);
    tree_->dirty = true;
    return S_OK;
  }

  HRESULT Stat(STATSTG* out, std::uint32_t flags) override {
    if (HRESULT hr = alive(); FAILED(hr)) return hr;
    const Node& self = *node();
    // The root's name is the full path of its file, which is empty for a storage in memory.
    return fill_stat(self, node_ ? std::u16string_view(self.name) : std::u16string_view(tree_->path), mode_, out,
                     flags);
  }

  // The node of this storage and the tree it is in, for containment tests.
  const Node* node_ptr() const { return node().get(); }
  const Tree* tree_ptr() const { return tree_.get(); }
  // The image of the whole tree as it stands; false for no root or a
  // closed one.
  bool is_root() const { return !node_; }
  // Serialises the live tree, so in transacted mode it includes changes not yet committed. Neither
  // the dirty flag nor the committed copy changes.
  bool root_image(std::vector<std::uint8_t>* out) const {
    if (node_ || tree_->closed) return false;
    try {
      return image_of(*tree_->root, out);
    } catch (const std::bad_alloc&) {
      return false;
    }
  }

 private:
  ~Storage() = default;

  // Returned by reference into the tree, so for a root it names a different node after Revert;
  // fetch it anew instead of keeping it across calls.
  const NodePtr& node() const { return node_ ? node_ : tree_->root; }
  // For a root, only closed counts: it has no node of its own that could be removed.
  HRESULT alive() const { return tree_->closed || (node_ && node_->gone) ? STG_E_REVERTED : S_OK; }

  // The order of the branches decides the outcome. A tree in memory is never written,
  // delete-on-release wins over saving, and a transacted tree is not saved here, so its
  // uncommitted changes are lost.
  void close_root() {
    Tree& t = *tree_;
    if (t.closed) return;
    if (t.in_memory) {
      // Nothing outlives the root.
    } else if (t.delete_on_release) {
      file::delete_file(t.path);
    } else if (t.writable && !t.transacted && t.dirty) {
      commit_tree(t);  // nothing to tell: the caller let go of the root
    }
    // The tree may live on through streams and sub-storages that hold it; from here their calls
    // fail with STG_E_REVERTED.
    t.closed = true;
    mark_gone(*t.root);
    t.committed.reset();
  }

  void remove_at(Node& self, std::size_t i) {
    // Marked before the erase, which may drop the last reference and free the node.
    mark_gone(*self.children[i]);
    self.children.erase(self.children.begin() + static_cast<std::ptrdiff_t>(i));
    tree_->dirty = true;
  }

  // True when target is this storage or lies below it (or below `below`).
  bool contains(IStorage* target, const Node* below = nullptr) const {
    // A target of another class, or one from a different tree, cannot lie inside this storage, so
    // it is reported as not contained.
    auto* ours = dynamic_cast<Storage*>(target);
    if (!ours || ours->tree_ptr() != tree_.get()) return false;
    const Node* top = below ? below : node().get();
    return top == ours->node_ptr() || holds(*top, ours->node_ptr());
  }
  // Compares node addresses, not names, because equal names may occur in different storages.
  static bool holds(const Node& top, const Node* n) {
    for (const NodePtr& c : top.children)
      if (c.get() == n || holds(*c, n)) return true;
    return false;
  }

  // Shared by CreateStream and CreateStorage. The parent must be writable, and the new element
  // must ask for write access too.
  HRESULT create(const char16_t* name, std::uint32_t mode, bool storage, NodePtr* out) {
    if (HRESULT hr = alive(); FAILED(hr)) return hr;
    if (HRESULT hr = check_name(name); FAILED(hr)) return hr;
    if (HRESULT hr = check_mode(mode); FAILED(hr)) return hr;
    if (!can_write(mode_) || (mode & STGM_DELETEONRELEASE)) return STG_E_ACCESSDENIED;
    if (!can_write(mode)) return STG_E_INVALIDFLAG;
    Node& self = *node();
    const std::size_t i = find_child(self, name);
    if (i < self.children.size()) {
      // With STGM_CREATE the old element is replaced whatever its kind, so a new stream may take
      // the place of a storage and all its contents.
      if (!(mode & STGM_CREATE)) return STG_E_FILEALREADYEXISTS;
    }
    auto node = std::make_shared<Node>();
    node->storage = storage;
    node->name = name;
    try {
      if (i < self.children.size()) {
        // Objects open on the old element, or on elements below it, are cut off before its slot is
        // reused. The new element keeps the old one's place in the order.
        mark_gone(*self.children[i]);
        self.children[i] = node;
      } else {
        self.children.push_back(node);
      }
    } catch (const std::bad_alloc&) {
      return STG_E_INSUFFICIENTMEMORY;
    }
    tree_->dirty = true;
    *out = std::move(node);
    return S_OK;
  }

  // Hands out the existing node, so objects opened on the same name share its contents. An object
  // opened for writing needs a writable parent.
  HRESULT open(const char16_t* name, std::uint32_t mode, bool storage, NodePtr* out) {
    if (HRESULT hr = alive(); FAILED(hr)) return hr;
    if (HRESULT hr = check_name(name); FAILED(hr)) return hr;
    if (HRESULT hr = check_mode(mode); FAILED(hr)) return hr;
    if (mode & (STGM_CREATE | STGM_CONVERT | STGM_DELETEONRELEASE)) return STG_E_INVALIDFLAG;
    if (can_write(mode) && !can_write(mode_)) return STG_E_ACCESSDENIED;
    const Node& self = *node();
    const std::size_t i = find_child(self, name);
    // An element of the wrong kind is reported as not found, just like a missing one.
    if (i == self.children.size() || self.children[i]->storage != storage) return STG_E_FILENOTFOUND;
    *out = self.children[i];
    return S_OK;
  }

  RefCount refs_;
  TreePtr tree_;
  NodePtr node_;  // null for the root
  std::uint32_t mode_;
};

// The tree of a compound file image; STG_E_FILEALREADYEXISTS when the
// bytes are none.
HRESULT root_of_image(const std::vector<std::uint8_t>& image, NodePtr* root) {
  try {
    *root = tree_of(image);
  } catch (const std::bad_alloc&) {
    return STG_E_INSUFFICIENTMEMORY;
  }
  return *root ? S_OK : STG_E_FILEALREADYEXISTS;
}

HRESULT make_root(std::u16string path, std::uint32_t mode, NodePtr root, IStorage** out, bool in_memory = false) {
  auto tree = std::make_shared<Tree>();
  tree->in_memory = in_memory;
  tree->root = std::move(root);
  tree->path = std::move(path);
  tree->mode = mode;
  tree->writable = can_write(mode);
  tree->transacted = (mode & STGM_TRANSACTED) != 0;
  tree->delete_on_release = (mode & STGM_DELETEONRELEASE) != 0;
  // The starting state counts as committed, so a Revert before the first Commit goes back to it.
  if (tree->transacted) tree->committed = deep_copy(*tree->root);
  *out = new (std::nothrow) Storage(tree, nullptr, mode);
  return *out ? S_OK : STG_E_INSUFFICIENTMEMORY;
}

}  // namespace

// malloc may return null for zero bytes, so at least one is requested and null can only mean
// failure. Blocks from here go back through task_mem_free.
void* task_mem_alloc(std::size_t bytes) { return std::malloc(bytes ? bytes : 1); }
void task_mem_free(void* block) { std::free(block); }

// Stores an empty compound file at the path before returning the root. With STGM_CREATE an
// existing file is thus replaced at once, even in transacted mode, and Revert does not bring it
// back.
HRESULT create_docfile(const char16_t* name, std::uint32_t mode, std::uint32_t reserved, IStorage** out) {
  if (!out) return STG_E_INVALIDPOINTER;
  *out = nullptr;
  if (reserved) return STG_E_INVALIDPARAMETER;
  if (HRESULT hr = check_mode(mode); FAILED(hr)) return hr;
  if (mode & STGM_CONVERT) return STG_E_INVALIDFLAG;
  std::u16string path;
  if (name) {
    if (!*name) return STG_E_INVALIDNAME;
    const std::optional<std::u16string> full = file::full_path_name(name);
    if (!full) return STG_E_INVALIDNAME;
    path = *full;
    if (!(mode & STGM_CREATE) && file::file_attributes(path) != INVALID_FILE_ATTRIBUTES)
      return STG_E_FILEALREADYEXISTS;
  } else {
    // Without a name the file layer picks one in its temporary folder, and Stat on the root
    // reports the path.
    if (file::temp_file_name(file::temp_path(), u"stg", 0, &path) == 0) return from_file_error(true);
    mode |= STGM_CREATE;
  }
  if (!can_write(mode)) return STG_E_INVALIDFLAG;
  auto root = std::make_shared<Node>();
  root->storage = true;
  // The file exists, empty, from the start.
  std::vector<std::uint8_t> image;
  if (!image_of(*root, &image)) return STG_E_WRITEFAULT;
  if (HRESULT hr = replace_file(path, image); FAILED(hr)) return hr;
  return make_root(std::move(path), mode, std::move(root), out);
}

HRESULT open_storage(const char16_t* name, IStorage*, std::uint32_t mode, SNB, std::uint32_t reserved,
                     IStorage** out) {
  if (!out) return STG_E_INVALIDPOINTER;
  *out = nullptr;
  if (!name) return STG_E_INVALIDNAME;
  if (reserved) return STG_E_INVALIDPARAMETER;
  if (HRESULT hr = check_mode(mode); FAILED(hr)) return hr;
  if (mode & (STGM_CREATE | STGM_CONVERT)) return STG_E_INVALIDFLAG;
  const std::optional<std::u16string> full = file::full_path_name(name);
  if (!full) return STG_E_INVALIDNAME;
  std::vector<std::uint8_t> image;
  // The handle is closed once the bytes are read, so the tree works from memory; the file is next
  // touched by a commit or by the root's release.
  if (HRESULT hr = read_whole(*full, &image); FAILED(hr)) return hr;
  NodePtr root;
  if (HRESULT hr = root_of_image(image, &root); FAILED(hr)) return hr;
  return make_root(*full, mode, std::move(root), out);
}

HRESULT create_memory_storage(std::uint32_t mode, IStorage** out) {
  if (!out) return STG_E_INVALIDPOINTER;
  *out = nullptr;
  if (HRESULT hr = check_mode(mode); FAILED(hr)) return hr;
  if (!can_write(mode) || (mode & STGM_CONVERT)) return STG_E_INVALIDFLAG;
  auto root = std::make_shared<Node>();
  root->storage = true;
  // There is no file to delete, so the flag is dropped, and Stat reports the mode without it.
  return make_root(std::u16string(), mode & ~STGM_DELETEONRELEASE, std::move(root), out, true);
}

HRESULT open_memory_storage(const void* bytes, std::size_t n, std::uint32_t mode, IStorage** out) {
  if (!out) return STG_E_INVALIDPOINTER;
  *out = nullptr;
  if (!bytes && n) return STG_E_INVALIDPOINTER;
  if (HRESULT hr = check_mode(mode); FAILED(hr)) return hr;
  if (mode & (STGM_CREATE | STGM_CONVERT)) return STG_E_INVALIDFLAG;
  const auto* b = static_cast<const std::uint8_t*>(bytes);
  // The input is copied, so the caller may free its buffer once this returns. Null with a length
  // of 0 gives an empty image, which fails the signature test.
  const std::vector<std::uint8_t> image(b, b + n);
  NodePtr root;
  if (HRESULT hr = root_of_image(image, &root); FAILED(hr)) return hr;
  return make_root(std::u16string(), mode & ~STGM_DELETEONRELEASE, std::move(root), out, true);
}

// Works for roots of this implementation alone: a sub-storage or a foreign object gives
// STG_E_INVALIDPARAMETER. out is cleared first, so it does not keep old bytes when no image can be
// made.
HRESULT storage_image(IStorage* root, std::vector<std::uint8_t>* out) {
  if (!root || !out) return STG_E_INVALIDPOINTER;
  auto* s = dynamic_cast<Storage*>(root);
  if (!s || !s->is_root()) return STG_E_INVALIDPARAMETER;
  out->clear();
  return s->root_image(out) ? S_OK : STG_E_REVERTED;
}

// Looks at the first eight bytes and no further, so S_OK does not promise that open_storage can
// read the rest.
HRESULT is_storage_file(const char16_t* name) {
  if (!name) return STG_E_INVALIDNAME;
  // Shares for writing as well, unlike read_whole, because a short look at the header need not
  // keep writers out.
  const HFILE f = file::create_file(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, 0);
  if (f == INVALID_HANDLE_VALUE) return from_file_error(false);
  unsigned char head[sizeof kSignature] = {};
  std::uint32_t got = 0;
  const bool read = file::read_file(f, head, sizeof head, &got);
  file::close_handle(f);
  if (!read) return STG_E_READFAULT;
  // The count matters too: a 5-byte file leaves the rest of head zeroed and yields S_FALSE, not an
  // error.
  return got == sizeof head && std::memcmp(head, kSignature, sizeof head) == 0 ? S_OK : S_FALSE;
}

}  // namespace stg
}  // namespace kvp
