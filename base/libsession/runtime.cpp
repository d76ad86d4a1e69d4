// Run-time sessions of the library manager and the library search.
#include <atomic>
#include <cstring>
#include <string>

#include "base/install/install.h"
#include "base/libfile/library.h"
#include "base/libsession/libsession.h"
#include "base/seams/seams.h"
#include "base/strings/kvstgstr.h"
#include "platform/dl/dl.h"

using namespace kvshared::libfile;

namespace kvshared::libsession {

namespace {

constexpr std::uint32_t kBuckets = 17;

// Only the pointer is stored, so the accessor table must stay alive until another pointer, or
// null, replaces it.
std::atomic<const LmiSessionAccess*> g_access{nullptr};
std::atomic<std::int32_t> g_search_mode{-1};  // -1 until read

// Returns the address where the session keeps its runtime pointer, so callers can set or clear it.
// Null means there is no session or no accessor, which callers report as LMI_E_NOSESSION; a null
// value in the slot means a session that is not started.
LmiRuntimeSession** slot_of(ob_this* session) {
  const LmiSessionAccess* a = g_access.load();
  if (!session || !a || !a->runtimeSession) return nullptr;
  return a->runtimeSession(session);
}

LmiRuntimeSession* runtime_of(ob_this* session) {
  LmiRuntimeSession** slot = slot_of(session);
  return slot ? *slot : nullptr;
}

std::int32_t search_mode() {
  std::int32_t m = g_search_mode.load();
  if (m < 0) {
    m = OS_UtilGetProfInt(u"kv", u"LibSearchMode", 0);
    // A negative setting would look like "not read yet" and be fetched again on each call, so it
    // becomes mode 0.
    if (m < 0) m = 0;
    g_search_mode.store(m);
  }
  return m;
}

// ---- The virtual machine's library list ---------------------------------------

struct VmList {
  // The list comes from the virtual machine and goes back through give_back, not through
  // kvstg_fee.
  char16_t** list = nullptr;
  std::int32_t count = 0;
};

// Calls fn with ob_get_liblist and ob_free_memory of kvvm.dll, both found
// (else nothing is called).
template <typename F>
void with_vm(F&& fn) {
  const kvp::HMODULE vm = kvp::dl::load_library(u"kvvm.dll");
  if (!vm) return;
  auto get = reinterpret_cast<LmiGetLibListFn>(kvp::dl::get_proc_address(vm, "ob_get_liblist"));
  auto free = reinterpret_cast<LmiFreeMemoryFn>(kvp::dl::get_proc_address(vm, "ob_free_memory"));
  // Both functions are needed, so that a list is fetched only when it can also be returned. They
  // are meant for use inside fn, since the module is released right after.
  if (get && free) fn(get, free);
  kvp::dl::free_library(vm);
}

VmList fetch_list(ob_this* session) {
  VmList out;
  with_vm([&](LmiGetLibListFn get, LmiFreeMemoryFn) {
    std::int32_t count = 0;
    char16_t** list = get(session, &count);
    out.list = list;
    // A null list or a count below 1 becomes a count of 0, so loops need no check of their own.
    // The pointer is kept even then, so that a list without entries can still be given back.
    out.count = list && count > 0 ? count : 0;
  });
  return out;
}

void give_back(ob_this* session, char16_t** list) {
  if (!list) return;
  with_vm([&](LmiGetLibListFn, LmiFreeMemoryFn free) { free(session, list); });
}

// ---- Tables -------------------------------------------------------------------------

// An entry-cache item: name, terminator, library path, terminator.
const char16_t* cached_path(const char16_t* item) { return item + std::char_traits<char16_t>::length(item) + 1; }

// Builds one block that serves as both key and value: the table has no key function, and the name
// stands at the start of the item. The name "x" with path "C:\b.kvd" takes 1 + 1 + 8 + 1 = 11
// units, or 22 bytes. An empty path marks a name that the search did not find.
bool add_cache_item(LmiRuntimeSession* rs, kvstg_context* storage, std::u16string_view name, std::u16string_view path) {
  const std::size_t units = name.size() + 1 + path.size() + 1;
  auto* item = static_cast<char16_t*>(kvstg_alc(storage, static_cast<std::uint32_t>(units * 2), nullptr));
  if (!item) return false;
  // The zeros supply both terminators, since the copies below write only the characters.
  std::memset(item, 0, units * 2);
  name.copy(item, name.size());
  path.copy(item + name.size() + 1, path.size());
  if (shhash_insert(rs->entryCache, item) == 1) return true;
  // An item the table did not take has no other owner, so it is freed here.
  kvstg_fee(storage, item);
  return false;
}

void drop_cache_item(LmiRuntimeSession* rs, kvstg_context* storage, const std::u16string& name) {
  if (void* item = shhash_search(rs->entryCache, name.c_str())) {
    // shhash_remove takes no key: it removes the item the search just found, so no other call on
    // this table may come between the two.
    shhash_remove(rs->entryCache);
    kvstg_fee(storage, item);
  }
}

// The caller must take the pair out of the table first, because the path freed here is the table's
// key.
void release_library(kvstg_context* storage, LmiRuntimeLibrary* pair) {
  if (pair->library) {
    // The handle is leaving the table, so its cached mark is cleared before it is closed.
    pair->library->cached = 0;
    close_library(pair->library, true);
  }
  kvstg_fee(storage, pair->path);
  kvstg_fee(storage, pair);
}

// Closes the files but keeps the handles in the table, so pointers to them stay valid and refresh
// can reopen them later. An open entry is closed first, while its file is still open.
void close_files(LmiRuntimeSession* rs) {
  for (void* e = shhash_get_first(rs->libraryTable); e; e = shhash_get_next(rs->libraryTable)) {
    LmiLibrary* lib = static_cast<LmiRuntimeLibrary*>(e)->library;
    if (lib->entry.mode) close_entry(lib);
    if (lib->file != kvp::INVALID_HANDLE_VALUE) {
      kvp::file::close_handle(lib->file);
      lib->file = kvp::INVALID_HANDLE_VALUE;
      lib->view.close();  // a mapping would keep the file and its sharing locks
    }
  }
}

// A cached handle ready for a new search: its file open and the header area
// (header, first free-list block, root node) as the file holds it now.
bool refresh(LmiLibrary* lib) {
  // All users of a library in this session share one handle. Opening it again therefore ends
  // whatever entry an earlier search left open on it.
  if (lib->entry.mode) close_entry(lib);
  if (lib->file == kvp::INVALID_HANDLE_VALUE) {
    // Sharing for both reading and writing lets other handles change the library while this one
    // stays open.
    lib->file = kvp::file::create_file(lib->path, kvp::GENERIC_READ, kvp::FILE_SHARE_READ | kvp::FILE_SHARE_WRITE,
                                       kvp::OPEN_EXISTING, kvp::FILE_ATTRIBUTE_NORMAL);
    if (lib->file == kvp::INVALID_HANDLE_VALUE) return false;
  }
  const std::int64_t size = kvp::file::file_size(lib->file);
  if (size < 0) return false;
  // Another writer may have made the file longer, so the end is worked out again, rounded down to
  // whole blocks after start. If 2.5 blocks follow start, end lies 2 blocks after it. A library
  // with a trailer keeps the end it has.
  if (!lib->trailer && size <= kLastOffset && static_cast<std::uint32_t>(size) >= lib->start) {
    lib->end = lib->start + (static_cast<std::uint32_t>(size) - lib->start) / kBlock * kBlock;
  }
  std::uint32_t got = 0;
  if (read_at(lib, lib->start, lib->header, lib->firstDataPos, &got) != 0 || got < lib->firstDataPos) return false;
  if (!magic_is(lib->header, "HDR*")) return false;
  // Puts a terminator in the last two bytes of the comment field, so the comment ends inside its
  // field whatever the file holds there.
  put16(lib->header + kHdrComment + kHdrCommentBytes - 2, 0);
  // A node cached before the reread may no longer match the file, so it is forgotten. The current
  // node becomes the root, which lies in the header area just read and needs no read of its own.
  lib->nodeCacheOffset = 0;
  lib->currentNode = lib->header + kRootOffset;
  lib->currentNodeOffset = lib->start + kRootOffset;
  return true;
}

// Compares the folded text only; two different spellings of the way to one file do not match.
bool same_path(std::u16string_view a, std::u16string_view b) { return fold(a) == fold(b); }

// Returns the library with the entry open, for the caller to close. If the entry does not open in
// the given mode, the library is closed again and the result is null, which the search takes as
// "not here".
LmiLibrary* open_in(ob_this* session, kvstg_context* context, const char16_t* path, const char16_t* name,
                    std::int32_t mode, const char16_t* comment) {
  LmiLibrary* lib = LMI_OpenRuntimeLibrary(session, context, path);
  if (!lib) return nullptr;
  if (LMI_OpenEntry(lib, name, mode, comment) == 0) return lib;
  LMI_CloseLibrary(lib);
  return nullptr;
}

// Asks the entry cache first and walks the library list only when the cache has no usable answer,
// then stores the outcome under the folded name. Without a runtime session nothing is remembered
// and the list is fetched and returned within the call.
LmiLibrary* search(ob_this* session, kvstg_context* context, const char16_t* name, std::int32_t mode,
                   const char16_t* comment) {
  const std::u16string folded = fold(name);
  LmiRuntimeSession* rs = runtime_of(session);
  kvstg_context* storage = session_storage(session);
  if (rs) {
    if (auto* item = static_cast<const char16_t*>(shhash_search(rs->entryCache, folded.c_str()))) {
      const std::u16string path(cached_path(item));
      // Remembered as being in no library of the list.
      if (path.empty()) return nullptr;
      // Only mode 1 with a list at hand leaves this false and makes the loop run; in other cases
      // the cached path is taken as it is.
      bool stillListed = search_mode() != 1 || !rs->libraryList;
      for (std::int32_t i = 0; !stillListed && i < rs->libraryCount; ++i) {
        stillListed = rs->libraryList[i] && same_path(path, rs->libraryList[i]);
      }
      // The cached library has the last word: if it or the entry does not open, the result is null
      // and the list is not tried.
      if (stillListed) return open_in(session, context, path.c_str(), name, mode, comment);
      // The old item has to go before the list is searched, so that the new result can take its
      // place under the same name.
      drop_cache_item(rs, storage, folded);
    }
  }
  VmList list;
  if (rs && rs->libraryList) {
    list = VmList{rs->libraryList, rs->libraryCount};
  } else {
    list = fetch_list(session);
    if (rs) {
      // From here on the session holds the list, and it is given back when the list is
      // synchronized or the session stops.
      rs->libraryList = list.list;
      rs->libraryCount = list.count;
    }
  }
  LmiLibrary* found = nullptr;
  for (std::int32_t i = 0; i < list.count && !found; ++i) {
    const char16_t* path = list.list[i];
    // Blank paths are skipped; in the entry cache an empty path would mean "in no library".
    if (!path || !*path) continue;
    found = open_in(session, context, path, name, mode, comment);
    // The result is ignored, because a name that could not be cached only costs another walk
    // through the list.
    if (found && rs) add_cache_item(rs, storage, folded, path);
  }
  // Failing to open the entry anywhere counts as missing, whatever the reason. The mark lasts
  // until LMI_CheckForEntrySearchable removes it or the session stops.
  if (!found && rs && !shhash_search(rs->entryCache, folded.c_str())) add_cache_item(rs, storage, folded, u"");
  // This must come after the loop, which reads its paths straight from the list.
  if (!rs) give_back(session, list.list);
  return found;
}

}  // namespace

kvstg_context* session_storage(ob_this* session) {
  const LmiSessionAccess* a = g_access.load();
  if (!session || !a || !a->storage) return nullptr;
  return a->storage(session);
}

const char16_t* session_resource_file(ob_this* session) {
  const LmiSessionAccess* a = g_access.load();
  if (!session || !a || !a->resourceFile) return nullptr;
  return a->resourceFile(session);
}

std::vector<std::u16string> session_libraries(ob_this* session) {
  std::vector<std::u16string> out;
  if (!session) return out;
  LmiRuntimeSession* rs = runtime_of(session);
  VmList list = rs && rs->libraryList ? VmList{rs->libraryList, rs->libraryCount} : fetch_list(session);
  for (std::int32_t i = 0; i < list.count; ++i) {
    // The paths are copied, so the result stays valid after the list is given back.
    if (list.list[i] && *list.list[i]) out.emplace_back(list.list[i]);
  }
  // A list fetched here is kept for later searches, just as search does, and must not be given
  // back yet.
  if (rs && !rs->libraryList) {
    rs->libraryList = list.list;
    rs->libraryCount = list.count;
  } else if (!rs) {
    give_back(session, list.list);
  }
  return out;
}

void forget_search_mode() { g_search_mode.store(-1); }

KV_SEAM_REGISTER_ONE(g_registration, "LMI_SetSessionAccess", "access", g_access.load() == nullptr,
                     KV_SEAM_STANDIN("no virtual machine has given its session accessors: every session is missing"));

}  // namespace kvshared::libsession

using namespace kvshared::libsession;

extern "C" {

void LMI_SetSessionAccess(const LmiSessionAccess* access) { g_access.store(access); }

std::int32_t LMI_StartRuntimeSession(ob_this* session, std::int32_t flag) {
  if (!session || !flag) return LMI_E_NOSESSION;
  LmiRuntimeSession** slot = slot_of(session);
  kvstg_context* storage = session_storage(session);
  if (!slot || !storage) return LMI_E_NOSESSION;
  // A second start is refused; overwriting the slot would lose the tables and the list of the
  // running session.
  if (*slot) return LMI_E_IO;
  auto* rs = static_cast<LmiRuntimeSession*>(kvstg_alc(storage, sizeof(LmiRuntimeSession), nullptr));
  if (!rs) return LMI_E_IO;
  // The zeros leave libraryList null, which makes the first search fetch the list.
  std::memset(rs, 0, sizeof *rs);
  rs->entryCache = shhash_new(kBuckets, nullptr, 0, 0, storage, nullptr);
  // Items of this table are pairs that only point to their path, so it needs a key function; the
  // entry cache does without one because its items begin with their key.
  rs->libraryTable = shhash_new(kBuckets, &LM_RuntimeHashKey, 1, 0, storage, nullptr);
  if (!rs->entryCache || !rs->libraryTable) {
    shhash_delete(rs->entryCache);
    shhash_delete(rs->libraryTable);
    kvstg_fee(storage, rs);
    return LMI_E_IO;
  }
  *slot = rs;
  return 0;
}

// Takes the session apart from the inside out: files, libraries, tables, list, then the session
// itself. The slot is cleared at the end, after which a new start is possible.
std::int32_t LMI_StopRuntimeSession(ob_this* session, std::int32_t flag) {
  if (!session || !flag) return LMI_E_NOSESSION;
  LmiRuntimeSession** slot = slot_of(session);
  if (!slot) return LMI_E_NOSESSION;
  LmiRuntimeSession* rs = *slot;
  if (!rs) return LMI_E_IO;
  kvstg_context* storage = session_storage(session);
  close_files(rs);
  // Each round takes the first remaining pair, since removing pairs would upset a walk with
  // shhash_get_next.
  while (void* e = shhash_get_first(rs->libraryTable)) {
    shhash_remove(rs->libraryTable);
    release_library(storage, static_cast<LmiRuntimeLibrary*>(e));
  }
  shhash_delete(rs->libraryTable);
  while (void* item = shhash_get_first(rs->entryCache)) {
    shhash_remove(rs->entryCache);
    kvstg_fee(storage, item);
  }
  shhash_delete(rs->entryCache);
  give_back(session, rs->libraryList);
  kvstg_fee(storage, rs);
  *slot = nullptr;
  return 0;
}

// Only checks that a runtime session is running; files are reopened on demand by refresh.
std::int32_t LMI_StartRuntimeWorkUnit(ob_this* session, std::int32_t flag) {
  if (!session || !flag || !slot_of(session)) return LMI_E_NOSESSION;
  return runtime_of(session) ? 0 : LMI_E_IO;
}

// Closes the library files but keeps the tables, the remembered entries and the list for the next
// work unit.
std::int32_t LMI_StopRuntimeWorkUnit(ob_this* session, std::int32_t flag) {
  if (!session || !flag || !slot_of(session)) return LMI_E_NOSESSION;
  LmiRuntimeSession* rs = runtime_of(session);
  if (!rs) return LMI_E_IO;
  close_files(rs);
  return 0;
}

void* LM_RuntimeHashKey(void* item) { return item ? static_cast<LmiRuntimeLibrary*>(item)->path : nullptr; }

LmiLibrary* LMI_OpenRuntimeLibrary(ob_this* session, kvstg_context* context, const char16_t* path) {
  LmiRuntimeSession* rs = runtime_of(session);
  // Without a runtime session the caller gets an ordinary library in its own context, which is not
  // entered in any table.
  if (!rs) return LMI_OpenLibrary(context, path, LMI_MODE_READ, 0);
  if (view(path).empty()) return nullptr;
  return guarded<LmiLibrary*>(nullptr, [&]() -> LmiLibrary* {
    const std::u16string folded = fold(path);
    if (auto* pair = static_cast<LmiRuntimeLibrary*>(shhash_search(rs->libraryTable, folded.c_str()))) {
      // A failed refresh leaves the pair in the table, so a later call tries the file again.
      return refresh(pair->library) ? pair->library : nullptr;
    }
    kvstg_context* storage = session_storage(session);
    // The library is opened in the session's storage, not the caller's context, because the cached
    // handle outlives this call and may serve other callers.
    LmiLibrary* lib = LMI_OpenLibrary(storage, path, LMI_MODE_READ, 0);
    if (!lib) return nullptr;
    lib->cached = 1;
    auto* pair = static_cast<LmiRuntimeLibrary*>(kvstg_alc(storage, sizeof(LmiRuntimeLibrary), nullptr));
    char16_t* copy = kvstg_strdup(storage, folded.c_str(), nullptr);
    // The comma expression runs only when both allocations worked: it fills the pair, then inserts
    // it. The path must be set before the insert, as it is the key.
    if (!pair || !copy || (pair->path = copy, pair->library = lib, shhash_insert(rs->libraryTable, pair) != 1)) {
      kvstg_fee(storage, pair);
      kvstg_fee(storage, copy);
      lib->cached = 0;
      close_library(lib, true);
      return nullptr;
    }
    return lib;
  });
}

LmiLibrary* LMI_SearchForRuntimeLibrary(ob_this* session, kvstg_context* context, const char16_t* name,
                                        std::int32_t mode, const char16_t* comment) {
  if (view(name).empty()) return nullptr;
  return guarded<LmiLibrary*>(nullptr, [&] { return search(session, context, name, mode, comment); });
}

// Replaces the list but leaves open libraries and remembered entries alone. In mode 1 later
// searches check remembered paths against the new list.
void LMI_SynchronizeLibraryList(ob_this* session) {
  LmiRuntimeSession* rs = runtime_of(session);
  if (!rs) return;
  give_back(session, rs->libraryList);
  const VmList list = fetch_list(session);
  rs->libraryList = list.list;
  rs->libraryCount = list.count;
}

void LMI_RemoveLibraryHashEntry(ob_this* session, const char16_t* path) {
  LmiRuntimeSession* rs = runtime_of(session);
  if (!rs || view(path).empty()) return;
  guarded<int>(0, [&] {
    // The table holds the path as the list gave it; the full path of the
    // file names the same library.
    const std::u16string folded = fold(path);
    std::u16string keys[2] = {folded, {}};
    if (const std::optional<std::u16string> full = find_library_file(folded)) keys[1] = fold(*full);
    for (const std::u16string& key : keys) {
      if (key.empty()) continue;
      if (auto* pair = static_cast<LmiRuntimeLibrary*>(shhash_search(rs->libraryTable, key.c_str()))) {
        shhash_remove(rs->libraryTable);
        // Closes the library for good, so handles to it obtained earlier must no longer be used.
        // Remembered entries keep its path and open it anew when searched.
        release_library(session_storage(session), pair);
        break;
      }
    }
    return 0;
  });
}

void LMI_CheckForEntrySearchable(ob_this* session, const char16_t* name) {
  LmiRuntimeSession* rs = runtime_of(session);
  if (!rs || view(name).empty()) return;
  guarded<int>(0, [&] {
    const std::u16string folded = fold(name);
    auto* item = static_cast<const char16_t*>(shhash_search(rs->entryCache, folded.c_str()));
    // Only the "missing" mark, an empty path, is dropped. A name with a known library keeps its
    // item.
    if (item && *cached_path(item) == 0) drop_cache_item(rs, session_storage(session), folded);
    return 0;
  });
}

}  // extern "C"
