// The group table, the process-wide group loaders and the library list.
#include "vm/objmgr/obloader.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/heap/kvheap.h"
#include "base/libsession/libsession.h"
#include "platform/dl/dl.h"
#include "platform/file/file.h"
#include "platform/kernel/kernel.h"
#include "platform/sync/sync.h"
#include "platform/text/text.h"
#include "vm/objmgr/obclass.h"
#include "vm/objmgr/obcollect.h"
#include "vm/objmgr/obdump.h"
#include "vm/objmgr/obentryio.h"
#include "vm/objmgr/obfield.h"
#include "vm/objmgr/obglbsym.h"
#include "vm/objmgr/obgroupio.h"
#include "vm/objmgr/obexe.h"
#include "vm/objmgr/obinternal.h"
#include "vm/objmgr/oblookups.h"
#include "vm/objmgr/obpcode.h"
#include "vm/objmgr/obproto.h"
#include "vm/objmgr/obroutine.h"
#include "vm/objmgr/obsearch.h"
#include "vm/objmgr/obsrcblk.h"
#include "vm/objmgr/obseams.h"
#include "vm/objmgr/obtypedef.h"
#include "vm/objmgr/obtypes.h"
#include "vm/objmgr/obvalue.h"

namespace kvvm::ob {

namespace {

// Serves a session's requests for groups, by id or by library and name, and shares loaded group
// data between sessions. Sessions with the same library list share one GroupLoader, found through
// a process-wide registry. The loader owns the group references by id; a session's group table
// points at those references and counts its hold on them. A load goes from the table to the
// loader, which reads the group, binds it back into the table and gives the session its own copy
// of the group's variables. References to table entries go stale whenever the table grows.
constexpr std::int32_t kTraceGroups = 27;
constexpr std::int32_t kTraceDecl = 20;
constexpr std::int32_t kTraceNames = 24;
// Used when the session has set no step of its own, both when the table must grow to fit an id and
// when ob_grow_group_table extends it without a wanted size.
constexpr std::uint32_t kTableStep = 10;
constexpr std::int32_t kAddedLibrary = 0x40801;
// As a signed value this is negative, while kAddedLibrary is positive. Callers of find_library
// depend on that: a result below zero is a failure, zero means the library was already there, and
// anything else means it was just added.
constexpr std::int32_t kFail = static_cast<std::int32_t>(0x80004005u);

// Counts the calls of GroupLoader::read across all sessions, whether or not the read gave a group.
// It is raised without any lock, so it has to stay atomic.
std::atomic<std::uint32_t> g_reads{0};

// Names compared without case: ASCII names directly, others by the locale.
bool same_name(const char16_t* a, const char16_t* b) {
  // A null name matches nothing, not even another null, so a reference or table entry without a
  // name cannot be found by a search.
  if (!a || !b) return false;
  const char16_t* p = a;
  const char16_t* q = b;
  for (;; ++p, ++q) {
    char16_t x = *p, y = *q;
    // Reached at the first position where either string has a non-ASCII character, provided all
    // before it was equal. The whole strings are then compared again by the locale, not the
    // remainder. An earlier ASCII difference has already returned false: "ax" against "bé" does
    // not get this far.
    if (x >= 0x80 || y >= 0x80) return kvp::text::lstrcmpi(a, b) == 0;
    if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x + 32);
    if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y + 32);
    if (x != y) return false;
    // Both characters are equal here, so a zero in one is the end of both strings.
    if (!x) return true;
  }
}

// A null string gives an empty copy. The result lives on the KvHeap, so names made here must be
// freed with KvHeap_free and not with the session's storage functions.
char16_t* heap_copy(const char16_t* s) { return ob_heap_dup_wstring(s ? s : u""); }

// A library as the loader knows it. It owns its name but not the references in refs: those belong
// to the loader's byId_ array and are freed there. References point back here through their
// library field, so the object's address must not change while the loader lives. The lock covers
// refs and is also held while a group of the library is read and bound.
struct LibObject {
  char16_t* name = nullptr;
  std::vector<OB_GROUPREF*> refs;
  std::recursive_mutex lock;
  ~LibObject() { KvHeap_free(name); }
};

// The loader's, its libraries' and the registry's locks are recursive.
struct Guard {
  explicit Guard(std::recursive_mutex& m) : m_(m) { m_.lock(); }
  ~Guard() { m_.unlock(); }
  std::recursive_mutex& m_;
};

// Locks are taken in one order: the session tree's lock, the registry's,
// a library object's, then the loader's. A path that binds a session's table
// entry under a library object's lock takes the session's lock first.
struct SessionLock {
  explicit SessionLock(ob_this* c) : c_(c) { ob_enter_critical_section(c_); }
  ~SessionLock() { ob_leave_critical_section(c_); }
  ob_this* c_;
};

// A loader's auxiliary name table: the entry names of the groups that the
// native-extension runtime built in memory for the loader's sessions, under
// a lock of its own (names compare without regard to case).
class GroupLoaderNameTable {
 public:
  void add(const char16_t* name) {
    Guard g(lock_);
    // A name is held once, whatever its case, so a single remove is enough to forget it however
    // often it was added.
    if (find(name) != names_.end()) return;
    if (names_.size() == names_.capacity()) names_.reserve(names_.size() + kGrowth);
    names_.emplace_back(name);
  }
  void remove(const char16_t* name) {
    Guard g(lock_);
    if (auto i = find(name); i != names_.end()) names_.erase(i);
  }
  bool contains(const char16_t* name) {
    Guard g(lock_);
    return find(name) != names_.end();
  }

 private:
  static constexpr std::size_t kGrowth = 15;
  std::vector<std::u16string>::iterator find(const char16_t* name) {
    return std::find_if(names_.begin(), names_.end(),
                        [&](const std::u16string& n) { return same_name(n.c_str(), name); });
  }
  std::recursive_mutex lock_;
  std::vector<std::u16string> names_;
};

}  // namespace

}  // namespace kvvm::ob

using namespace kvvm::ob;

// One loader per distinct library list.
class GroupLoader {
 public:
  // The pseudo-library goes in first and the names follow in their given order. matches depends on
  // that layout, and the traced count is one higher than count for the same reason. The reference
  // count starts at zero; acquire_loader adds the references.
  GroupLoader(ob_this* context, const char16_t* pseudo, const char16_t* const* names, std::uint32_t count) {
    OB_TRACE(context, kTraceGroups, u"GroupLoader Created : 0x%08x NumLibs : %d ObThis : 0x%08x\n", trace_id(this),
             static_cast<std::int32_t>(count + 1), trace_id(context));
    add_library(context, pseudo);
    for (std::uint32_t i = 0; i < count; ++i) add_library(context, names[i]);
  }
  // Frees the references and their names but not the group data they point to.
  // GroupLoader::release deletes the data before it deletes the loader, because that needs a
  // session context, which a destructor does not get.
  ~GroupLoader() {
    for (OB_GROUPREF* r : byId_) {
      if (!r) continue;
      KvHeap_free(r->name);
      KvHeap_free(r);
    }
  }

  std::int32_t add_ref() { return ++refs_; }
  std::int32_t release(ob_this* context);
  std::int32_t refs() const { return refs_.load(); }

  // The lists must agree in length, order and names apart from case. Two names need three library
  // objects, the first being the pseudo-library. A library added later through find_library makes
  // the list longer, so such a loader no longer matches the list it was created for.
  bool matches(const char16_t* pseudo, const char16_t* const* names, std::uint32_t count) {
    Guard g(lock_);
    if (libs_.size() != count + 1u || !same_name(libs_[0]->name, pseudo)) return false;
    for (std::uint32_t i = 0; i < count; ++i) {
      if (!same_name(libs_[i + 1]->name, names[i])) return false;
    }
    return true;
  }

  // 0 found, kAddedLibrary added, kFail not found.
  std::int32_t find_library(ob_this* context, const char16_t* name, LibObject** out, bool add) {
    Guard g(lock_);
    *out = nullptr;
    for (auto& l : libs_) {
      if (same_name(l->name, name)) {
        *out = l.get();
        return 0;
      }
    }
    // A null name cannot be added; it fails just like a library that is missing when add is false.
    // In both cases out stays null.
    if (!add || !name) return kFail;
    *out = add_library(context, name);
    return kAddedLibrary;
  }

  // Returns the reference for an id, making an empty one when there is none. The array may move as
  // it grows, but the references are separate heap blocks, so session tables can hold pointers to
  // them until the loader goes. An id of OB_NO_GROUP in a fresh reference marks it as not attached
  // yet, which load_group tests. Null means that memory ran out.
  OB_GROUPREF* ref_for(std::uint16_t id) {
    Guard g(lock_);
    if (id >= byId_.size()) byId_.resize(id + 1u, nullptr);
    if (!byId_[id]) {
      auto* r = static_cast<OB_GROUPREF*>(KvHeap_malloc(sizeof(OB_GROUPREF)));
      if (!r) return nullptr;
      std::memset(r, 0, sizeof *r);
      r->id = OB_NO_GROUP;
      r->kind = 2;
      byId_[id] = r;
    }
    return byId_[id];
  }

  // Unlike ref_for this neither grows the array nor makes a reference, so dropGroups can ask about
  // an id without creating anything.
  OB_GROUPREF* existing_ref(std::uint16_t id) {
    Guard g(lock_);
    return id < byId_.size() ? byId_[id] : nullptr;
  }

  // Before a new id is given out, a reference that has the same name but no library yet is looked
  // for. presetGroups leaves such references, and taking over their id keeps the numbering of the
  // preset list. isNew tells the caller whether the id may be handed back with give_back_id after
  // a failed load.
  std::uint16_t new_group_id(const char16_t* name, bool* isNew) {
    Guard g(lock_);
    for (std::uint16_t i = 0; i < highWater_ && i < byId_.size(); ++i) {
      OB_GROUPREF* r = byId_[i];
      if (r && !r->library && same_name(r->name, name)) {
        *isNew = false;
        return i;
      }
    }
    *isNew = true;
    return highWater_++;
  }

  // Takes an id back if it is still the newest one. With a high-water mark of 13, giving back 12
  // lowers it to 12; giving back 9 does nothing, because the ids after it are already in use.
  void give_back_id(std::uint16_t id) {
    Guard g(lock_);
    if (highWater_ && id == highWater_ - 1) --highWater_;
  }

  // Keeps the mark above every id attached by an explicit number, so that new_group_id does not
  // hand the same one out again. Attaching id 20 while the mark is 5 moves it to 21.
  void raise_mark(std::uint16_t id) {
    Guard g(lock_);
    if (highWater_ < id + 1u) highWater_ = static_cast<std::uint16_t>(id + 1);
  }

  std::uint16_t high_water() {
    Guard g(lock_);
    return highWater_;
  }

  // The newest reference of the library with that name whose id is not below lowest.
  OB_GROUPREF* find_in_library(LibObject* lib, std::uint16_t lowest, const char16_t* name) {
    Guard g(lib->lock);
    for (auto it = lib->refs.rbegin(); it != lib->refs.rend(); ++it) {
      // The walk ends at the first reference below the bound, and those before it in the list are
      // not looked at. With lowest zero the whole list is searched.
      if ((*it)->id < lowest) return nullptr;
      if (same_name((*it)->name, name)) return *it;
    }
    return nullptr;
  }

  OB_GROUP_DATA* load_group(ob_this* context, std::uint16_t id, bool full);
  OB_GROUP_DATA* load_group_by_name(ob_this* context, const char16_t* library, const char16_t* name,
                                    std::uint32_t lockState, bool create);
  std::int32_t register_group(ob_this* context, OB_GROUP_DATA* data, const char16_t* library, const char16_t* name,
                              std::uint32_t lockState, std::uint32_t loadState, std::int32_t sourceFlag,
                              std::uint16_t id);
  OB_GROUP_DATA* create_group(ob_this* context, const char16_t* library, const char16_t* name,
                              std::uint32_t lockState, std::uint32_t loadState);
  OB_GROUPREF* find_group_by_name(ob_this* context, const char16_t* name);
  // A session's table made from a list of packed, zero-terminated group
  // names: entry i is group i; names beginning with "_" belong to the first
  // library of the session's list, the others are found on first load.
  std::int32_t presetGroups(ob_this* context, const char16_t* names, std::uint32_t count);
  // Forgets every group but the system group (when kept), the given id and,
  // when asked, the groups the session holds locked.
  std::int32_t dropGroups(ob_this* context, std::int32_t keepSystem, std::uint16_t keptId, std::int32_t keepLocked);
  // Moves a reference to the library object of another library (found or added).
  void move_ref(ob_this* context, OB_GROUPREF* r, const char16_t* library) {
    LibObject* to = nullptr;
    // Nothing happens when the library cannot be found or added, or when the reference is there
    // already. Otherwise the group keeps its id, name and data, and just the library it is listed
    // under changes.
    if (find_library(context, library, &to, true) < 0 || to == r->library) return;
    if (auto* from = static_cast<LibObject*>(r->library)) {
      // This guard ends with its block, before the lock of the other library object is taken, so
      // two library locks are not held by this method at once and two moves in opposite directions
      // cannot block each other here.
      Guard g(from->lock);
      for (std::size_t i = 0; i < from->refs.size(); ++i) {
        if (from->refs[i] == r) {
          from->refs.erase(from->refs.begin() + static_cast<std::ptrdiff_t>(i));
          break;
        }
      }
    }
    Guard g(to->lock);
    to->refs.push_back(r);
    r->library = to;
  }
  // Data that a reference held before it was given other data: kept until no
  // session holds the reference (a session may still be running its code),
  // then deleted.
  void retire(ob_this* context, OB_GROUPREF* r, OB_GROUP_DATA* old) {
    // The caller must already have stored the new data in the reference. The comparison then also
    // covers a reload that returned the same data, which must not be deleted.
    if (!old || old == r->data) return;
    // With at most one hold, the session making the change is the sole user and the old data can
    // go at once. With two or more, another session may still be using it, so it is parked in
    // retired_ under its reference.
    if (r->refs <= 1) {
      ob_del_group_structure(context, old);
      return;
    }
    Guard g(lock_);
    retired_.push_back({r, old});
  }
  void free_retired(ob_this* context, OB_GROUPREF* r) {
    // A null reference frees everything that was parked, as the loader's end requires. With a
    // reference, entries of other references stay, and so do those that reset_ref parked under
    // null.
    Guard g(lock_);
    for (std::size_t i = 0; i < retired_.size();) {
      if (r && retired_[i].first != r) {
        ++i;
        continue;
      }
      ob_del_group_structure(context, retired_[i].second);
      // The last element takes the place of the removed one and the index is not advanced, so the
      // moved element is examined next. The order of the list has no meaning.
      retired_[i] = retired_.back();
      retired_.pop_back();
    }
  }
  // Releases one reference of a group; the data goes with the last one.
  void release_ref(ob_this* context, OB_GROUPREF* r);

  // The entry names of the groups that the native-extension runtime built in
  // memory for this loader's sessions.
  void name_built_group(const char16_t* name) { builtNames_.add(name); }
  void forget_built_group(const char16_t* name) { builtNames_.remove(name); }
  bool is_built_group(const char16_t* name) { return builtNames_.contains(name); }

 private:
  // Takes a reference out of its library object.
  static void detach(OB_GROUPREF* r) {
    auto* lib = static_cast<LibObject*>(r->library);
    // The link is cleared even if the library's list does not contain the reference. A reference
    // without a library counts as not attached, so load_group looks up its library again.
    r->library = nullptr;
    if (!lib) return;
    Guard g(lib->lock);
    for (std::size_t i = 0; i < lib->refs.size(); ++i) {
      if (lib->refs[i] == r) {
        lib->refs.erase(lib->refs.begin() + static_cast<std::ptrdiff_t>(i));
        return;
      }
    }
  }
  // Back to the empty state. Data that sessions still hold is kept until the
  // loader goes; the system group's data belongs to the registry.
  void reset_ref(ob_this* context, OB_GROUPREF* r, OB_GROUP_DATA* systemGroup);
  LibObject* add_library(ob_this* context, const char16_t* name) {
    libs_.push_back(std::make_unique<LibObject>());
    libs_.back()->name = heap_copy(name);
    OB_TRACE(context, kTraceGroups, u"Library Added (0x%08x) %s\n", trace_id(this), name ? name : u"");
    return libs_.back().get();
  }
  void attach(OB_GROUPREF* r, std::uint16_t id, const char16_t* name, LibObject* lib) {
    r->id = id;
    // The pointers are compared, not the texts. A caller may pass the reference's own name, and
    // freeing that first would leave nothing to copy from.
    if (r->name != name) {
      KvHeap_free(r->name);
      r->name = heap_copy(name);
    }
    if (r->library != lib) {
      // The library is stored before its lock is taken, and the reference is appended at the end
      // of the list, which is where find_in_library starts.
      r->library = lib;
      Guard g(lib->lock);
      lib->refs.push_back(r);
    }
    // Needed for ids that did not come from new_group_id, such as those carried over from another
    // loader by set_liblist.
    raise_mark(id);
  }
  OB_GROUP_DATA* read(ob_this* context, const char16_t* library, const char16_t* name, std::uint16_t id, bool full,
                      std::uint32_t lockState, std::uint32_t* state, std::uint32_t* result);
  void finish(ob_this* context, OB_GROUPREF* r, OB_GROUP_DATA* data, std::uint32_t state, std::uint32_t lockState,
              bool copyShared);

  // One count for each session whose groupLoader is this loader, plus one for each caller that is
  // using it at the moment. At zero, release takes the loader out of the registry and deletes it.
  std::atomic<std::int32_t> refs_{0};
  std::recursive_mutex lock_;
  // Held by pointer, since references and callers keep raw LibObject addresses while this vector
  // grows. Element zero is the pseudo-library.
  std::vector<std::unique_ptr<LibObject>> libs_;
  // Indexed by group id and may contain nulls: resizing for id 7 leaves null elements for ids that
  // were not asked for. These references are freed in the destructor.
  std::vector<OB_GROUPREF*> byId_;
  // The next id to hand out, one above the highest id in use. dropGroups can lower it again, after
  // which the ids above the kept groups are given to other groups.
  std::uint16_t highWater_ = 0;
  // Data replaced while sessions still held its reference. The first member names that reference,
  // and release_ref frees the data with the last hold. A null first member means that the data
  // waits for the end of the loader.
  std::vector<std::pair<OB_GROUPREF*, OB_GROUP_DATA*>> retired_;
  GroupLoaderNameTable builtNames_;
};

namespace kvvm::ob {

namespace {

// The process-wide registry of loaders.
struct Registry {
  std::recursive_mutex lock;
  std::vector<GroupLoader*> loaders;
  // Shared by all loaders and owned here, so code that deletes group data compares with this
  // pointer first. It is deleted when the last loader leaves the registry.
  OB_GROUP_DATA* systemGroup = nullptr;
  std::u16string systemLibrary;
  std::u16string systemName;
};

std::atomic<Registry*> g_registry{nullptr};

Registry* registry() {
  Registry* r = g_registry.load(std::memory_order_acquire);
  if (r) return r;
  auto* fresh = new Registry;
  // Two threads may both have found no registry. The one that loses the exchange gets the winner's
  // pointer in r, deletes its own object and returns the shared one, so all callers see the same
  // registry.
  if (!g_registry.compare_exchange_strong(r, fresh)) {
    delete fresh;
    return r;
  }
  return fresh;
}

// The session's own name for the virtual machine's library if it has one. The result is borrowed,
// either from the session or from a literal, and must not be freed.
const char16_t* pseudo_name(ob_this* c) { return c->vmLibraryName ? c->vmLibraryName : u"kvvm.dll"; }

OB_GROUP_ENTRY* table(ob_this* c) { return static_cast<OB_GROUP_ENTRY*>(c->groupTable); }

// Grows the table to at least n entries, by whole steps.
bool grow_to(ob_this* c, std::uint32_t n) {
  if (n <= c->groupTableSize) return true;
  const std::uint32_t step = c->groupTableStep ? c->groupTableStep : kTableStep;
  // Grows by one step unless more is needed. With 10 entries and a step of 10, a request for 11
  // gives 20 entries, while a request for 35 gives exactly 35.
  const std::uint32_t size = n > c->groupTableSize + step ? n : c->groupTableSize + step;
  auto* grown = static_cast<OB_GROUP_ENTRY*>(
      c->groupTable ? kvstg_realc(c->storage, c->groupTable, size * sizeof(OB_GROUP_ENTRY), c->groupPool)
                    : kvstg_alc(c->storage, size * sizeof(OB_GROUP_ENTRY), c->groupPool));
  if (!grown) return false;
  // Just the added entries are cleared, since the old ones were carried over. Callers read a zero
  // name, ref or library as an unused entry. The array may have moved, so entry references and
  // pointers taken before the call must be fetched again.
  std::memset(static_cast<void*>(grown + c->groupTableSize), 0, (size - c->groupTableSize) * sizeof(OB_GROUP_ENTRY));
  c->groupTable = grown;
  c->groupTableSize = size;
  return true;
}

shlist* liblist(ob_this* c) { return static_cast<shlist*>(c->libraryList); }

std::vector<void*> elements(const shlist* list) { return list_elements(list); }

// Makes a record without groups and adds it to the given list. The record, its name and its group
// list come from the session's storage and are given back together by free_librec. Null means that
// there was no storage, and the list is then unchanged.
OB_LIBREC* new_librec(ob_this* c, shlist* list, const char16_t* name, std::int32_t kind) {
  auto* r = static_cast<OB_LIBREC*>(kvstg_alc(c->storage, sizeof(OB_LIBREC), nullptr));
  if (!r) return nullptr;
  std::memset(r, 0, sizeof *r);
  r->kind = kind;
  r->name = ob_pool_dup_wstring(c, name, nullptr);
  r->groups = shlist_new(c->storage, nullptr);
  shlist_insert(list, r);
  return r;
}

// The id is stored plus one, because group 0 would otherwise be a null element and end the loop in
// librec_remove_group. Id 0 is stored as 1 and id 7 as 8; readers of the list subtract the one
// again.
void librec_add_group(OB_LIBREC* r, std::uint16_t id) {
  shlist_insert(r->groups, reinterpret_cast<void*>(static_cast<std::uintptr_t>(id) + 1));
}

void librec_remove_group(OB_LIBREC* r, std::uint16_t id) {
  if (!r || !r->groups) return;
  for (void* e = shlist_get_first(r->groups); e; e = shlist_get_next(r->groups)) {
    if (reinterpret_cast<std::uintptr_t>(e) == id + 1u) {
      // Removal works on the list's current position, which the walk has just set to the matching
      // element. Nothing may move that position between the comparison and this call.
      shlist_remove(r->groups);
      return;
    }
  }
}

template <typename F>
void for_each_group(OB_LIBREC* r, F&& f) {
  if (!r || !r->groups) return;
  // The ids are copied out before the callback runs, because a callback may remove groups from
  // this very record, as ob_drop_librec does through ob_remove_group_entry.
  std::vector<std::uint16_t> ids;
  for (void* e : elements(r->groups)) ids.push_back(static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(e) - 1));
  for (std::uint16_t id : ids) f(id);
}

// Frees the record's own parts and then the record. It does not take the record out of a library
// list or clear table entries that point to it; the caller has to see to both.
void free_librec(ob_this* c, OB_LIBREC* r) {
  if (r->groups) shlist_delete(r->groups);
  if (r->cache) shlist_deleteFree(r->cache);
  if (r->name) kvstg_fee(c->storage, r->name);
  kvstg_fee(c->storage, r);
}

// Acquires the loader of a list for the session; the caller holds one reference.
GroupLoader* acquire_loader(ob_this* c, const char16_t* const* names, std::uint32_t count, bool currentOnly,
                            bool createIfNone, bool newOne) {
  Registry* reg = registry();
  // The session's lock comes before the registry's, as the lock order demands. Holding the
  // registry's lock over search, creation and reference counting keeps a matching loader from
  // being removed in between.
  SessionLock s(c);
  Guard g(reg->lock);
  auto* current = static_cast<GroupLoader*>(c->groupLoader);
  // For callers that want whatever loader the session already has, whatever its list. If it has
  // none, either null is returned or the search goes on with the names given, which for
  // session_or_new_loader is an empty list, so the loader has just the pseudo-library.
  if (currentOnly) {
    if (current) {
      current->add_ref();
      return current;
    }
    if (!createIfNone) return nullptr;
  }
  const char16_t* pseudo = c->vmLibraryName ? c->vmLibraryName
                                            : (!reg->systemLibrary.empty() ? reg->systemLibrary.c_str() : u"kvvm.dll");
  GroupLoader* found = nullptr;
  // With newOne set no existing loader is considered, even one with the same list. set_liblist
  // asks for this when groups must keep their ids, because a shared loader may already use those
  // ids for other groups.
  if (!newOne) {
    for (GroupLoader* l : reg->loaders) {
      if (l->matches(pseudo, names, count)) {
        found = l;
        break;
      }
    }
  }
  if (!found) {
    found = new GroupLoader(c, pseudo, names, count);
    reg->loaders.push_back(found);
    // A new loader whose pseudo-library is the system group's library gets that group registered
    // at once, so the sessions of this loader share the data already in memory instead of reading
    // it again.
    if (reg->systemGroup && same_name(reg->systemLibrary.c_str(), pseudo)) {
      found->register_group(c, reg->systemGroup, reg->systemLibrary.c_str(), reg->systemName.c_str(),
                            OB_LOCK_PERMANENT, 3, 0, OB_NO_GROUP);
      c->systemGroup = reg->systemGroup;
    }
  }
  // The session's hold moves from the old loader to the new one. Releasing the old one can delete
  // it, so the new loader is stored in the session before that.
  if (found != current) {
    found->add_ref();
    c->groupLoader = found;
    if (current) current->release(c);
  }
  // This second reference belongs to the caller, who must call release when done. A new loader
  // therefore returns with a count of two: one for the session and one for the caller.
  found->add_ref();
  return found;
}

// Gives the session's loader, or attaches one to a session that has none. The result carries a
// reference, so a successful call must be paired with release.
GroupLoader* session_or_new_loader(ob_this* c) { return acquire_loader(c, nullptr, 0, true, true, false); }

}  // namespace

// The session's loader without an added reference, null if there is none. The pointer stays good
// for as long as the session keeps its hold; code that may change the loader has to take its own
// reference, as set_liblist does.
GroupLoader* session_loader(ob_this* c) { return static_cast<GroupLoader*>(c->groupLoader); }
// Reads the pointer directly instead of calling registry(), so that asking does not create a
// registry.
bool registry_keeps_system_group() {
  Registry* r = g_registry.load();
  return r && r->systemGroup;
}
std::uint32_t group_reads() { return g_reads.load(); }

// Looks for kvvm.kvd in the directory of the module that contains this code: if that is
// /opt/vm/lib.so, then /opt/vm/kvvm.kvd. The result is empty when the module path has no slash,
// the file cannot be read, or its path cannot be converted back.
std::u16string system_class_library() {
  const std::u16string host = kvp::kernel::module_path(
      kvp::kernel::module_of(reinterpret_cast<const void*>(&ob_open_typedef_group)));
  const std::size_t slash = host.rfind(u'/');
  if (slash == std::u16string::npos) return {};
  const std::string library = kvp::text::to_utf8(host.substr(0, slash + 1) + u"kvvm.kvd");
  if (::access(library.c_str(), R_OK) != 0) return {};
  return kvp::file::from_host_path(library).value_or(std::u16string());
}

}  // namespace kvvm::ob

std::int32_t GroupLoader::release(ob_this* context) {
  const std::int32_t left = --refs_;
  if (left != 0) return left;
  Registry* reg = registry();
  Guard g(reg->lock);
  // Between the decrement and the lock another session may have found this loader in the registry
  // and taken a reference. The count is therefore read again under the lock, and the loader lives
  // on if it is no longer zero.
  if (refs_.load() != 0) return refs_.load();
  for (std::size_t i = 0; i < reg->loaders.size(); ++i) {
    if (reg->loaders[i] != this) continue;
    // The last loader fills the gap, since the order in the registry carries no meaning. It has to
    // be out of the registry before its data is deleted, so that no search can return it.
    reg->loaders[i] = reg->loaders.back();
    reg->loaders.pop_back();
    break;
  }
  // Group data of the loader that no session holds any more.
  free_retired(context, nullptr);
  // The system group's data is left out because other loaders may still point to it. Everything
  // else that the references hold goes here, since the destructor frees just the references and
  // names.
  for (OB_GROUPREF* r : byId_) {
    if (r && r->data && r->data != reg->systemGroup) ob_del_group_structure(context, r->data);
  }
  delete this;
  // The system group goes with the last loader. The names are cleared with it, so a loader created
  // later does not take the old library for that of a system group.
  if (reg->loaders.empty() && reg->systemGroup) {
    ob_del_group_structure(context, reg->systemGroup);
    reg->systemGroup = nullptr;
    reg->systemLibrary.clear();
    reg->systemName.clear();
  }
  return 0;
}

void GroupLoader::release_ref(ob_this* context, OB_GROUPREF* r) {
  auto* lib = static_cast<LibObject*>(r->library);
  // Without a library there is no library lock to take, and the count is simply lowered. Any data
  // stays with the reference.
  if (!lib) {
    --r->refs;
    return;
  }
  Guard g(lib->lock);
  // Data is touched when the last hold goes. With two sessions on the group, the first release
  // takes the count from 2 to 1 and returns here; the second one goes on to the deletion.
  if (--r->refs > 0) return;
  const LookupsChanging changing;
  free_retired(context, r);
  // References of kind 1 keep their data at a count of zero, so the next session finds it loaded.
  // A caller that moves the data elsewhere sets r->data to null before the release, and then
  // nothing is deleted here either.
  if (r->kind == 1 || !r->data) return;
  ob_del_group_structure(context, r->data);
  // The reference itself stays, with its id, name and library. Load state 0 makes the next request
  // read the group again.
  r->data = nullptr;
  r->loadState = 0;
  r->sourceFlag = 0;
}

// Reads a group from its library and reports in state how much was read, without touching any
// reference or table. Binding the result is the job of finish. On failure the return is null and
// result holds the reason.
OB_GROUP_DATA* GroupLoader::read(ob_this* context, const char16_t* library, const char16_t* name, std::uint16_t id,
                                 bool full, std::uint32_t lockState, std::uint32_t* state, std::uint32_t* result) {
  OB_TRACE(context, kTraceGroups, u"Loading Group: Loader: 0x%08x ObThis: 0x%08x  Group ID: %d\n", trace_id(this),
           trace_id(context), static_cast<std::int32_t>(id));
  ++g_reads;
  // In this mode a request that does not ask for the full group gets what ob_load_group_glbsym
  // returns, marked as state 1. Such data has no vtables bound in finish, and load_group reads the
  // group again when asked for it.
  if (context->mode == OB_MODE_OBJECT_REPORT && !full) {
    *state = 1;
    return ob_load_group_glbsym(context, library, name, result);
  }
  OB_GROUP_DATA* g = ob_load_group_entry(context, library, name, id, result);
  *state = lockState == OB_LOCK_PERMANENT ? 3 : (g && ob_group_kind(g->flags) == 1 ? 2 : 3);
  return g;
}

namespace kvvm::ob {

// Binds the machine-code method tables of a loaded group: always for the
// groups of the pseudo-library (the virtual machine's own compiled system
// classes), and for an application's groups when it runs as machine code.
void bind_native_vtables(ob_this* c, OB_GROUP_DATA* g, const char16_t* groupName, const char16_t* library) {
  // The extension is cut off at the last dot, because export names are built from the bare group
  // name. For a group "orders.apl" the pseudo-library form is getVtableInfo_orders; an
  // application's form has a leading underscore, the sanitized name and @12 at the end.
  const std::u16string name(groupName ? groupName : u"");
  const std::size_t dot = name.rfind(u'.');
  const std::u16string plain = dot == std::u16string::npos ? name : name.substr(0, dot);
  const bool pseudo = same_name(library, pseudo_name(c)) || same_name(library, u"kvvm.dll");
  // Groups of an application that does not run as machine code need no binding, so this returns
  // without loading a module.
  if (!pseudo && c->executableKind != 1) return;
  char16_t safe[123];
  ob_sanitize_kv_name(c, safe, 123, plain.c_str());
  const std::u16string exportName = pseudo ? u"getVtableInfo_" + plain : u"_getVtableInfo_" + std::u16string(safe) + u"@12";
  kvp::HMODULE module = nullptr;
  // A library that is the running executable is not loaded again: module stays null and the export
  // is looked up with the null handle.
  const bool ownFile = c->executablePath && same_name(library, c->executablePath);
  const std::string narrow(exportName.begin(), exportName.end());
  if (!ownFile) {
    module = kvp::dl::load_library(library ? library : u"");
    // The virtual machine's own system-class library is a file beside its
    // shared object: the tables are the machine's own exports.
    if (!module && pseudo) {
      kvp::HMODULE self = kvp::kernel::module_of(reinterpret_cast<const void*>(&bind_native_vtables));
      if (self && kvp::dl::get_proc_address(self, narrow)) module = self;
    }
    if (!module) {
      seams().rt_error(c, 20514, library);
      return;
    }
  }
  auto fill =
      reinterpret_cast<void (*)(ob_this*, std::uint32_t, OB_VTABLE_INFO*)>(kvp::dl::get_proc_address(module, narrow));
  if (!fill) {
    seams().rt_error(c, 20515, exportName.c_str());
    return;
  }
  OB_VTABLE_INFO info{};
  // The module fills in the record for this group id. The record was cleared before, so a pointer
  // that the function does not set reads as null and is tested below.
  fill(c, g->groupId, &info);
  auto* s = static_cast<OB_TYPEDEF*>(g->typeSection);
  if (!s || !s->table) return;
  // Counts the native descriptors used, which is not the same as i. Slots that are not defined
  // classes are skipped without using one up: if types 0 and 2 qualify and type 1 does not, they
  // get descriptors 0 and 1.
  std::uint32_t next = 0;
  for (std::uint32_t i = 0; i < s->table->used; ++i) {
    OB_TYPE_DESCRIPTOR& d = s->table->descriptors[i];
    if (!d.slot || (d.slot->word & 0x000F) != OB_SLOT_DEFINED || !d.classDef) continue;
    if (info.descriptors) {
      ob_set_native_functions(c, g, &d, const_cast<OB_NATIVE_ENTRY*>(info.functions),
                              reinterpret_cast<const std::uint8_t*>(info.descriptors + next++), module);
    } else {
      // Without native descriptors the runtime class is set up from the group's own type
      // descriptor.
      runtime_class_of(c, g, &d);
    }
  }
}

// The vtables of a loaded group's classes: rebuilt from the classes when an
// ancestor's group is newer (and the ancestor check is on), else from the
// stored own records over the ancestors' vtables.
void init_loaded_classes(ob_this* c, OB_GROUP_DATA* g) {
  // The test for newer ancestors is left out for the system group and in the two compile modes.
  // The loop below then does not run and the stored records are used directly.
  const bool checks = c->ancestorCheck && g != system_group(c) && c->mode != OB_MODE_BUILD &&
                      c->mode != OB_MODE_COMPILE_LISTS;
  auto* s = static_cast<OB_TYPEDEF*>(g->typeSection);
  for (std::uint32_t i = 0; checks && s && s->table && i < s->table->used; ++i) {
    const OB_TYPE_DESCRIPTOR& d = s->table->descriptors[i];
    if (!d.slot || (d.slot->word & 0x000F) != OB_SLOT_DEFINED || !d.classDef) continue;
    if (ob_is_ancestor_group_newer(c, g, d.slot->classWord)) {
      // One newer ancestor is enough: this call takes the whole group, so the remaining classes
      // need no test, and the normal class set-up is not run afterwards.
      ob_build_typedef_tables(c, g);
      return;
    }
  }
  ob_init_group_classes(c, g);
}

}  // namespace kvvm::ob

// Turns data just read into the loader's current data for the group and binds it into the session.
// The steps depend on their order: the data must be in the reference before the entry is bound,
// because ob_bind_group_entry keeps a hold only when there is data, and the vtables come before
// the variables get their values.
void GroupLoader::finish(ob_this* context, OB_GROUPREF* r, OB_GROUP_DATA* data, std::uint32_t state,
                         std::uint32_t lockState, bool copyShared) {
  const kvvm::ob::LookupsChanging changing;
  data->groupId = r->id;
  kvvm::ob::set_group_entry_name(data, r->name);
  OB_GROUP_DATA* earlier = r->data;
  // The new data is stored before the old data is retired, since retire compares the two and
  // leaves the old alone when they are the same.
  r->data = data;
  retire(context, r, earlier);
  r->loadState = state;
  r->sourceFlag = 0;
  ob_bind_group_entry(context, r, lockState, 0);
  // State 1 came from ob_load_group_glbsym and is not given vtables. The other states get the
  // native tables first, then the class set-up.
  if (state != 1) {
    bind_native_vtables(context, data, r->name, static_cast<LibObject*>(r->library)->name);
    init_loaded_classes(context, data);
  }
  kvvm::ob::dump_group_if_traced(context, data, kvvm::ob::kDumpAfterLoad);
  // The session's copy of the group's variables, set up for a run going on.
  if (copyShared && r->data == data) ob_copy_group_shrsym_table(context, data, state != 1 ? 1 : 0);
}

// Loads a group by id for a session. With full set, only data in load state 3 is good enough;
// otherwise state 2 will do as well, and state 1 leads to another read either way. Null means
// failure, with the reason in groupSearchResult.
OB_GROUP_DATA* GroupLoader::load_group(ob_this* context, std::uint16_t id, bool full) {
  OB_GROUPREF* r = ref_for(id);
  if (!r) return nullptr;
  LibObject* lib = static_cast<LibObject*>(r->library);
  // The id is not tied to a library yet. The name comes from the session's table or, failing that,
  // from the reference; the library comes from the entry's library record or, failing that, from a
  // search of the application's libraries. If either is still unknown the result is 6.
  if (r->id == OB_NO_GROUP || !lib) {
    std::u16string name, library;
    {
      SessionLock s(context);
      OB_GROUP_ENTRY* e = id < context->groupTableSize ? &table(context)[id] : nullptr;
      if (e && e->name) name = e->name;
      if (name.empty() && r->name) {
        name = r->name;
        if (grow_to(context, id + 1u)) {
          table(context)[id].name = ob_pool_dup_wstring(context, r->name, context->groupPool);
          table(context)[id].lockState = OB_LOCK_UNLOCKED;
        }
      }
      // Looked up again because grow_to may have moved the table since e was set.
      e = id < context->groupTableSize ? &table(context)[id] : nullptr;
      if (e && e->library && e->library->name) library = e->library->name;
    }
    if (!name.empty() && library.empty()) {
      if (const char16_t* found = ob_grp_srch_in_appl(context, name.c_str())) library = found;
    }
    if (name.empty() || library.empty()) {
      context->groupSearchResult = 6;
      return nullptr;
    }
    if (find_library(context, library.c_str(), &lib, true) < 0) return nullptr;
    const LookupsChanging changing;
    r->data = nullptr;
    r->loadState = 0;
    r->kind = 2;
    r->sourceFlag = 0;
    attach(r, id, name.c_str(), lib);
  }
  // The session's lock is taken before the library object's, as binding the table entry needs the
  // session's lock too. The library lock stays held over the read, so a second session asking for
  // this group waits and then finds it loaded.
  SessionLock s(context);
  Guard g(lib->lock);
  if (r->data && r->loadState != 1 && (r->loadState == 3 || !full)) {
    ob_bind_group_entry(context, r, OB_LOCK_UNLOCKED, 1);
    return r->data;
  }
  std::uint32_t state = 0, result = 0;
  OB_GROUP_DATA* data = read(context, lib->name, r->name, id, full, OB_LOCK_UNLOCKED, &state, &result);
  if (data) finish(context, r, data, state, OB_LOCK_UNLOCKED, true);
  // Written after finish, so that nested loads made while binding cannot leave their own result
  // behind.
  context->groupSearchResult = result;
  // The reference is asked again instead of returning data, in case it was given other data while
  // finish ran.
  return data ? r->data : nullptr;
}

OB_GROUP_DATA* GroupLoader::load_group_by_name(ob_this* context, const char16_t* library, const char16_t* name,
                                               std::uint32_t lockState, bool create) {
  // The mark is taken before the first search, so that a later difference shows that ids were
  // handed out in the meantime.
  const std::uint16_t mark = high_water();
  LibObject* lib = nullptr;
  const std::int32_t found_lib = find_library(context, library, &lib, create);
  if (found_lib < 0) {
    context->groupSearchResult = 6;
    return nullptr;
  }
  OB_GROUPREF* r = found_lib == 0 ? find_in_library(lib, 0, name) : nullptr;
  SessionLock s(context);
  Guard g(lib->lock);
  // Another session may have registered the group between the first search and the locks. If the
  // mark went from 12 to 13, references from id 11 up are searched again; without this the group
  // could get a second id.
  if (!r && high_water() != mark) r = find_in_library(lib, mark ? mark - 1 : 0, name);
  // Already loaded, in any state: the session just gets its entry bound, and nothing is read.
  if (r && r->loadState != 0 && r->data) {
    ob_bind_group_entry(context, r, lockState, 1);
    context->groupSearchResult = 0;
    return r->data;
  }
  bool isNew = false;
  // A known reference keeps its id. Otherwise one is reserved before the read, because the read is
  // given the id; isNew records whether it must be handed back if the read fails.
  const std::uint16_t id = r ? r->id : new_group_id(name, &isNew);
  std::uint32_t state = 0, result = 0;
  OB_GROUP_DATA* data =
      read(context, lib->name, name, id, context->mode != OB_MODE_OBJECT_REPORT, lockState, &state, &result);
  if (data) {
    if (!r) {
      r = ref_for(id);
      // A reference made here takes the lock state of the request as its kind. One that was known
      // before keeps its kind, even when this request asks for another lock state.
      r->kind = static_cast<std::int32_t>(lockState);
      attach(r, id, name, lib);
    }
    finish(context, r, data, state, lockState, true);
    context->groupSearchResult = 0;
    return r->data;
  }
  if (result == 6 && create) {
    // The reserved id goes back first, since create_group reserves one of its own. With a mark of
    // 12 the read used id 12, the mark returns to 12, and the created group gets id 12 again.
    if (isNew) give_back_id(id);
    OB_GROUP_DATA* made = create_group(context, library, name, lockState, 3);
    context->groupSearchResult = made ? 0 : 10;
    return made;
  }
  // The group stays known after this result. It is attached with its id and name but without data,
  // and the session's entry gets the name and library, so a later load by id can try again.
  if (result == 14) {
    const LookupsChanging changing;
    // Known but not loaded: the next request reads it again.
    if (!r) r = ref_for(id);
    r->data = nullptr;
    r->loadState = 0;
    r->kind = 2;
    attach(r, id, name, lib);
    ob_bind_group_entry(context, r, OB_LOCK_UNLOCKED, 0);
  } else if (isNew) {
    give_back_id(id);
  }
  context->groupSearchResult = result;
  return nullptr;
}

// Puts data that already exists under a library and name, adding the library if needed, and binds
// it into the session. A known reference keeps its id and ignores the id argument; otherwise
// OB_NO_GROUP asks for a free id. Null data is allowed and registers just the name. The return is
// zero or positive on success and negative on failure.
std::int32_t GroupLoader::register_group(ob_this* context, OB_GROUP_DATA* data, const char16_t* library,
                                         const char16_t* name, std::uint32_t lockState, std::uint32_t loadState,
                                         std::int32_t sourceFlag, std::uint16_t id) {
  const kvvm::ob::LookupsChanging changing;
  LibObject* lib = nullptr;
  const std::int32_t rc = find_library(context, library, &lib, true);
  if (rc < 0) return rc;
  OB_GROUPREF* r = rc == 0 ? find_in_library(lib, 0, name) : nullptr;
  SessionLock s(context);
  Guard g(lib->lock);
  if (!r) {
    bool isNew = false;
    if (id == OB_NO_GROUP) id = new_group_id(name, &isNew);
    r = ref_for(id);
    if (!r) return kFail;
    attach(r, id, name, lib);
  }
  // Data of a kind 1 reference is not retired here. This is read before kind is overwritten below,
  // so the old kind decides.
  OB_GROUP_DATA* earlier = r->kind != 1 ? r->data : nullptr;
  r->data = data;
  retire(context, r, earlier);
  // Without data the load state is zero whatever the caller passed, so the next request by id or
  // name reads the group.
  r->loadState = data ? loadState : 0;
  r->kind = static_cast<std::int32_t>(lockState);
  r->sourceFlag = sourceFlag;
  // The data has to carry the id it was registered under, since the rest of the code goes from
  // data to table entry through groupId.
  if (data) {
    data->groupId = r->id;
    kvvm::ob::set_group_entry_name(data, r->name);
  }
  ob_bind_group_entry(context, r, lockState, 1);
  return rc;
}

// Makes an empty group and registers it. The group is named without its extension, while the
// registration uses the full entry name: "orders.apl" makes a group called "orders". If the
// registration fails the new group is deleted and null is returned.
OB_GROUP_DATA* GroupLoader::create_group(ob_this* context, const char16_t* library, const char16_t* name,
                                         std::uint32_t lockState, std::uint32_t loadState) {
  const std::u16string entry(name ? name : u"");
  const std::size_t dot = entry.rfind(u'.');
  const std::u16string plain = dot == std::u16string::npos ? entry : entry.substr(0, dot);
  OB_GROUP_DATA* g = ob_create_group_structure(context, plain.c_str());
  if (!g) return nullptr;
  // The object type follows from the extension, by comparing it with that of each type in this
  // list. A name without a dot, or with an unknown extension, leaves the type that the new group
  // came with.
  for (std::uint16_t type : {0x4078, 0x4079, 0x4080, 0x4081, 0x4085, 0x408A, 0x40AF, 0x40D5}) {
    if (dot != std::u16string::npos && entry.substr(dot) == extension_of(type)) g->objectType = type;
  }
  // A new group has no source to read: its source is what is stored into it.
  if (register_group(context, g, library, name, lockState, loadState, 1, OB_NO_GROUP) < 0) {
    ob_del_group_structure(context, g);
    return nullptr;
  }
  return g;
}

OB_GROUPREF* GroupLoader::find_group_by_name(ob_this* context, const char16_t* name) {
  SessionLock s(context);
  OB_GROUPREF* found = nullptr;
  {
    // The loader's lock is let go at the end of this block, before the library object's lock is
    // taken below. The order is library first, then loader, and holding this one longer would turn
    // it round.
    Guard g(lock_);
    for (std::uint16_t i = 0; !found && i < highWater_ && i < byId_.size(); ++i) {
      // The search goes upward through the ids and the first match wins, so if two libraries have
      // a group of this name, the lower id is returned.
      if (byId_[i] && same_name(byId_[i]->name, name)) found = byId_[i];
    }
  }
  if (!found) return nullptr;
  if (auto* lib = static_cast<LibObject*>(found->library)) {
    Guard g(lib->lock);
    // Binding makes the group part of this session's table as well, even if another session loaded
    // it. Its entry keeps a hold just when the reference has data.
    ob_bind_group_entry(context, found, OB_LOCK_UNLOCKED, 1);
  } else {
    ob_bind_group_entry(context, found, OB_LOCK_UNLOCKED, 1);
  }
  return found;
}

namespace kvvm::ob {
namespace {

// Instance slots of an entry: pointer-sized slots, 20 at a time.
void init_instance_slots(ob_this* c, OB_GROUP_ENTRY& e) {
  kvvm::ob::forget_marks(c, &e);
  // An existing slot block is kept and used again; the count and the free chain start from zero
  // either way.
  if (!e.instanceSlots) e.instanceSlots = sh_new_grwblk(c->storage, 20, sizeof(void*), c->groupPool);
  e.freeSlot = nullptr;
  e.instancesPresent = 0;
}

void free_instance_slots(ob_this* c, OB_GROUP_ENTRY& e) {
  kvvm::ob::forget_marks(c, &e);
  if (e.instanceSlots) sh_grwblk_delete(c->storage, e.instanceSlots);
  // The pointers are cleared after the delete, so that calling this twice for an entry, or
  // initialising it again later, works.
  e.instanceSlots = nullptr;
  e.freeSlot = nullptr;
  e.instancesPresent = 0;
}

// Every entry of the session's table removed and the array freed.
void clear_table(ob_this* c) {
  const kvvm::ob::LookupsChanging changing;
  for (std::uint32_t i = 0; i < c->groupTableSize; ++i) {
    // The entries must be emptied while the table and its size are still in place, because the
    // removal reads both. The array is freed after the last entry.
    ob_remove_group_entry(c, table(c), static_cast<std::uint16_t>(i));
    free_instance_slots(c, table(c)[i]);
  }
  if (c->groupTable) kvstg_fee(c->storage, c->groupTable);
  c->groupTable = nullptr;
  c->groupTableSize = 0;
}

}  // namespace
}  // namespace kvvm::ob

void GroupLoader::reset_ref(ob_this* context, OB_GROUPREF* r, OB_GROUP_DATA* systemGroup) {
  const kvvm::ob::LookupsChanging changing;
  // First out of the library's list, so that a search by name cannot find a reference whose name
  // is about to be freed.
  detach(r);
  if (r->data && r->data != systemGroup) {
    // Sessions that still hold the reference may be using the data, so it is parked with a null
    // reference. free_retired for a single reference passes over it, and it goes with the loader.
    // The hold count itself is not changed here.
    if (r->refs > 0) {
      Guard g(lock_);
      retired_.push_back({nullptr, r->data});  // freed with the loader
    } else {
      ob_del_group_structure(context, r->data);
    }
  }
  KvHeap_free(r->name);
  r->name = nullptr;
  r->data = nullptr;
  // Back to the unattached state that ref_for creates. The reference object stays, as session
  // tables may still point to it.
  r->id = OB_NO_GROUP;
  r->loadState = 0;
  r->kind = 2;
  r->sourceFlag = 0;
}

std::int32_t GroupLoader::presetGroups(ob_this* context, const char16_t* names, std::uint32_t count) {
  const kvvm::ob::LookupsChanging changing;
  // The virtual machine's pseudo-library: the first record of the list.
  const std::vector<void*> records = elements(liblist(context));
  auto* first = records.empty() ? nullptr : static_cast<OB_LIBREC*>(records[0]);
  LibObject* lib = nullptr;
  // If the list has no first record or its library cannot be found, lib stays null and names with
  // a leading underscore are treated like all the others.
  if (first && find_library(context, first->name, &lib, true) < 0) lib = nullptr;
  Registry* reg = registry();
  OB_GROUP_DATA* systemGroup = nullptr;
  {
    Guard g(reg->lock);
    systemGroup = reg->systemGroup;
  }
  {
    SessionLock s(context);
    // The old table is removed completely before the new one is made, which also drops this
    // session's holds on the loader's references. That comes before the references themselves are
    // reset below.
    clear_table(context);
    context->groupTableStep = 10;
    if (count) {
      auto* t = static_cast<OB_GROUP_ENTRY*>(
          kvstg_alc(context->storage, count * static_cast<std::uint32_t>(sizeof(OB_GROUP_ENTRY)), context->groupPool));
      if (!t) return 0;
      std::memset(static_cast<void*>(t), 0, count * sizeof(OB_GROUP_ENTRY));
      context->groupTable = t;
      context->groupTableSize = count;
    }
  }
  const char16_t* name = names;
  for (std::uint32_t i = 0; name && i < count; ++i) {
    const auto id = static_cast<std::uint16_t>(i);
    // Raised before the reference is filled, so that a new group registered meanwhile gets an id
    // above the preset ones.
    raise_mark(id);
    OB_GROUPREF* r = ref_for(id);
    if (!r) break;
    reset_ref(context, r, systemGroup);
    r->id = id;
    r->name = heap_copy(name);
    const bool ours = name[0] == u'_' && first && lib;
    if (ours) {
      r->library = lib;
      // The reference is listed directly under the library, without data. A search by name finds
      // it, and since its load state is zero, load_group_by_name then reads it under this id.
      Guard g(lib->lock);
      lib->refs.push_back(r);
    }
    SessionLock s(context);
    OB_GROUP_ENTRY& e = table(context)[i];
    e.name = ob_pool_dup_wstring(context, name, context->groupPool);
    if (ours) {
      librec_add_group(first, id);
      e.library = first;
    }
    e.lockState = OB_LOCK_UNLOCKED;
    init_instance_slots(context, e);
    // Steps over the name and its terminating zero. In a list holding "_a" and "b" the first name
    // starts at 0 and the second at 3. The count ends the loop, so the list must contain at least
    // that many names.
    name += text_length(name) + 1;
  }
  return 0;
}

std::int32_t GroupLoader::dropGroups(ob_this* context, std::int32_t keepSystem, std::uint16_t keptId,
                                     std::int32_t keepLocked) {
  const kvvm::ob::LookupsChanging changing;
  const std::uint16_t systemId = context->systemGroup ? context->systemGroupId : OB_NO_GROUP;
  // The lowest high-water mark that still covers the groups to be kept. With system group id 0 and
  // kept id 4 it starts at 5, and the loop raises it for locked groups above that.
  std::uint32_t mark = 0;
  if (keepSystem && systemId != OB_NO_GROUP) mark = systemId + 1u;
  if (keptId != OB_NO_GROUP && mark < keptId + 1u) mark = keptId + 1u;
  Registry* reg = registry();
  OB_GROUP_DATA* systemGroup = nullptr;
  {
    Guard g(reg->lock);
    systemGroup = reg->systemGroup;
  }
  const std::uint16_t top = high_water();
  for (std::uint32_t i = 0; i < top; ++i) {
    const auto id = static_cast<std::uint16_t>(i);
    bool stays = (keepSystem && id == systemId) || id == keptId;
    // The lock state is that of this session's own entry; what other sessions have locked is not
    // looked at.
    if (!stays && keepLocked && i < context->groupTableSize) {
      const std::uint32_t lock = table(context)[i].lockState;
      stays = lock == OB_LOCK_LOCKED || lock == OB_LOCK_WRITE;
    }
    if (stays) {
      // A locked group at id 9 moves the mark to 10, so its id is not handed out again. An id
      // without a reference does not raise it.
      if (existing_ref(id) && mark < i + 1u) mark = i + 1u;
      continue;
    }
    // An id beyond the session's table has no entry here to remove.
    ob_remove_group_entry(context, table(context), id);
    // The session's entry was emptied in the step before, which gave up this session's hold.
    // reset_ref can therefore delete the data at once, unless other sessions still hold it.
    if (OB_GROUPREF* r = existing_ref(id)) reset_ref(context, r, systemGroup);
  }
  Guard g(lock_);
  // Ids from the mark up become free again. Lowering it comes last, as the loop runs to the old
  // mark and all higher references are empty by then.
  highWater_ = static_cast<std::uint16_t>(mark);
  return 0;
}

extern "C" {

// Loads the group of type definitions for a session, creating it if asked. The first session to do
// so also makes it the process-wide system group, which new loaders on the same library then
// share. Returns 1 on success and 0 if the group could not be had.
std::int32_t ob_open_typedef_group(ob_this* c, const char16_t* library, const char16_t* name, std::int32_t create) {
  OB_GROUP_DATA* g = ob_loader_load_group(c, library, name, OB_LOCK_PERMANENT, create);
  if (!g) return 0;
  Registry* reg = registry();
  {
    Guard guard(reg->lock);
    // The first system group stays in place; later calls set the session's own fields without
    // replacing the shared one.
    if (!reg->systemGroup) {
      reg->systemGroup = g;
      reg->systemLibrary = library ? library : u"";
      reg->systemName = name ? name : u"";
    }
  }
  c->systemGroup = g;
  c->systemGroupId = g->groupId;
  return 1;
}

// ---- The group table ------------------------------------------------------------------

std::int32_t ob_group_get_next_index(ob_this*) {
  // One counter for the whole process, shared by all sessions: the first call gives 0, the next 1.
  // The numbers are not group ids.
  static std::atomic<std::int32_t> next{0};
  return next.fetch_add(1, std::memory_order_relaxed);
}

OB_GROUP_DATA* ob_group_data_srch(ob_this* c, std::uint32_t id32) {
  // Cut to 16 bits before the test, as group ids are that wide. A caller can thus pass a wider
  // value whose low half is the id.
  const auto id = static_cast<std::uint16_t>(id32);
  if (id == OB_NO_GROUP) return nullptr;
  if (id < c->groupTableSize) {
    const OB_GROUP_ENTRY& e = table(c)[id];
    // The quick path: a fully loaded group is returned from the session's table without taking a
    // lock or touching the loader. Other load states go through load_group, which asks for the
    // full group.
    if (e.ref && e.ref->loadState == 3 && e.ref->data) return e.ref->data;
  }
  GroupLoader* loader = session_or_new_loader(c);
  if (!loader) return nullptr;
  OB_GROUP_DATA* g = loader->load_group(c, id, true);
  loader->release(c);
  return g;
}

}  // extern "C"

namespace kvvm::ob {

// The session's copy of a group's variables, or null when it has none. The comparison with source
// keeps a copy made for earlier data under the same id from being used with this data.
OB_SHRSYM* group_vars_copy(ob_this* c, const OB_GROUP_DATA* g) {
  if (!g || g->groupId >= c->groupTableSize) return nullptr;
  OB_SHRSYM* r = table(c)[g->groupId].sharedSymbols;
  return r && r->source == g ? r : nullptr;
}

// Drops the session's copy and can be called for an entry that has none. The constant pool is left
// alone, because the copy just borrows the group's own; the symbol table and lookup table belong
// to the copy.
void free_group_vars(ob_this* c, OB_GROUP_ENTRY& e) {
  OB_SHRSYM* r = e.sharedSymbols;
  if (!r) return;
  // The entry is cleared before the parts are freed, so that code reached while values are being
  // freed finds no half-freed copy.
  e.sharedSymbols = nullptr;
  // Before the run the values are the group's declarations, not the session's.
  if (r->valuesSet) ob_looksym_free_values(c, &r->vars);
  if (r->vars.symtab) ob_del_symtab(c, r->vars.symtab);
  if (r->vars.lookup) ob_del_lookup(c, r->vars.lookup);
  kvstg_fee(c->storage, r);
}

namespace {
// A block narrowed to one of its entries, for the operations that walk a block.
struct OneEntry {
  OneEntry(const OB_LOOKSYM& all, OB_LOOKUP_ENTRY& e) : block(all), table(*all.lookup) {
    table.entries = &e;
    table.highWater = table.allocated = 1;
    block.lookup = &table;
  }
  // Copying is forbidden because block.lookup points at this object's own table member; a copy
  // would point into the original.
  OneEntry(const OneEntry&) = delete;
  OneEntry& operator=(const OneEntry&) = delete;
  OB_LOOKSYM block;
  OB_LOOKUP_TABLE table;
};
}  // namespace

// Carries a changed declaration of one shared variable from the group into the session's copy. The
// old value is freed, the declaration copied over, the lookup data marked as changed, and a new
// initial value given if the session's values are set. The other variables keep their values.
// Without a session copy or a declaration at that index nothing happens.
void sync_group_var(ob_this* c, OB_GROUP_DATA* g, std::uint16_t index) {
  OB_SHRSYM* r = group_vars_copy(c, g);
  const OB_LOOKUP_ENTRY* from = g ? lookup_entry(g->shared.lookup, index) : nullptr;
  if (!r || !from) return;
  OB_LOOKUP_TABLE* t = r->vars.lookup;
  if (index >= t->allocated) {
    // Leaves room for more: index 12 with a grow step of 10 gives 23 entries. The new array is
    // cleared, so the entries between the old end and index read as unused.
    const std::uint32_t n = index + 1u + t->growStep;
    auto* grown = static_cast<OB_LOOKUP_ENTRY*>(kvstg_alc(c->storage, n * sizeof(OB_LOOKUP_ENTRY), c->groupPool));
    if (!grown) return;
    std::memset(static_cast<void*>(grown), 0, n * sizeof(OB_LOOKUP_ENTRY));
    if (t->entries) {
      std::memcpy(static_cast<void*>(grown), t->entries, t->allocated * sizeof(OB_LOOKUP_ENTRY));
      kvstg_fee(c->storage, t->entries);
    }
    t->entries = grown;
    t->allocated = n;
  }
  OB_LOOKUP_ENTRY& to = t->entries[index];
  if (r->valuesSet && index < t->highWater) {
    // The value the run gave the variable goes with its old declaration.
    OneEntry one(r->vars, to);
    ob_looksym_free_values(c, &one.block);
  }
  to = *from;
  if (t->highWater <= index) t->highWater = index + 1u;
  t->allocatedBytes = static_cast<std::uint16_t>(t->highWater * OB_LOOKUP_ENTRY_SIZE);
  // Names may have come or gone: the session's symbol table is made again.
  if (r->vars.symtab) ob_del_symtab(c, r->vars.symtab);
  r->vars.symtab = nullptr;
  t->symtab = nullptr;
  table_changed(t);
  // An entry that is not in use after the copy, such as a removed variable, gets no value.
  if (r->valuesSet && (to.value.style & OB_STYLE_INUSE)) {
    OneEntry one(r->vars, to);
    ob_init_var_values(c, g, &one.block, nullptr);
  }
}

}  // namespace kvvm::ob

extern "C" {

// Gives the session its own table of the group's shared variables. The declarations are copied and
// the constant pool is borrowed from the group. The caller must have set groupId, which picks the
// table entry. If storage runs out, the entry is left without a copy.
void ob_copy_group_shrsym_table(ob_this* c, OB_GROUP_DATA* g, std::int32_t initialise) {
  if (!g || g->groupId >= c->groupTableSize) return;
  OB_GROUP_ENTRY& e = table(c)[g->groupId];
  if (OB_SHRSYM* kept = e.sharedSymbols; kept && kept->vars.lookup) {
    // The session keeps its values when the group is read again over them.
    kept->source = g;
    return;
  }
  // Reached with no copy, or with one that has no lookup table; the latter is freed so that it can
  // be made anew.
  free_group_vars(c, e);
  auto* r = static_cast<OB_SHRSYM*>(kvstg_alc(c->storage, sizeof(OB_SHRSYM), c->groupPool));
  if (!r) return;
  std::memset(static_cast<void*>(r), 0, sizeof *r);
  r->vars.lookupGrowth = g->shared.lookupGrowth;
  r->vars.poolGrowth = g->shared.poolGrowth;
  r->vars.buckets = g->shared.buckets;
  r->vars.pool = g->shared.pool;
  r->source = g;
  OB_TRACE(c, kTraceGroups,
           u"Copying shared symbol table Group : %s\n                 GroupPtr:0x%08x ObThis:0x%08x Group ID : %d\n",
           e.name ? e.name : u"", trace_id(g), trace_id(c), static_cast<std::int32_t>(g->groupId));
  if (g->shared.lookup) {
    r->vars.lookup = ob_lookup_copy(c, g->shared.lookup, c->groupPool);
    if (!r->vars.lookup) {
      kvstg_fee(c->storage, r);
      return;
    }
    // The copied table must not keep a link to the group's symbol table, as the session builds its
    // own.
    r->vars.lookup->symtab = nullptr;
    kvvm::ob::table_changed(r->vars.lookup);
  }
  e.sharedSymbols = r;
  // The copy is entered in the table before this call, because the values belong to the session's
  // entry. In the two compile modes the declarations are copied but no values are set.
  if (initialise && c->mode != OB_MODE_COMPILE_LISTS && c->mode != OB_MODE_BUILD) ob_init_group_var_values(c, g);
}

// The opposite direction: the session's declarations replace those of the group. Once the session
// has set values this does nothing, because the table would then carry this run's values into data
// shared with other sessions. The copy is made before the group's old table is deleted, so running
// out of storage leaves the group as it was.
void ob_copy_group_shrsym_data(ob_this* c, OB_GROUP_DATA* g) {
  OB_SHRSYM* r = group_vars_copy(c, g);
  if (!r || !r->vars.lookup || r->valuesSet) return;
  OB_LOOKUP_TABLE* copy = ob_lookup_copy(c, r->vars.lookup, g->subPool);
  if (!copy) return;
  if (g->shared.symtab) ob_del_symtab(c, g->shared.symtab);
  if (g->shared.lookup) ob_del_lookup(c, g->shared.lookup);
  copy->symtab = nullptr;
  copy->pool = g->shared.pool;
  kvvm::ob::table_changed(copy);
  g->shared.lookup = copy;
  g->shared.symtab = nullptr;
}

// Enters a reference in the session's table, growing it as needed, and adds the group to its
// library record. The session then holds the reference if that has data; without data just the
// name, library and lock state are noted. An entry that already has a reference is left unchanged.
void ob_bind_group_entry(ob_this* c, OB_GROUPREF* r, std::uint32_t lockState, std::int32_t copyShared) {
  // Raised before the session's lock is taken, so the reference counts as held while the entry is
  // filled. Each way out that does not store the reference in the entry lowers it again.
  ++r->refs;
  bool kept = false;
  {
    SessionLock s(c);
    if (!grow_to(c, r->id + 1u)) {
      --r->refs;
      return;
    }
    OB_GROUP_ENTRY& e = table(c)[r->id];
    if (e.ref) {
      --r->refs;
      return;
    }
    const LookupsChanging changing;
    const auto* lib = static_cast<const LibObject*>(r->library);
    const bool adding = !e.library;
    // The first time, the library gets a record in the session's list if it has none, marked as
    // implicit since the session did not list it. Later bindings reuse the record, the name and
    // the instance slots.
    if (adding) {
      if (!c->libraryList) c->libraryList = shlist_new(c->storage, nullptr);
      OB_LIBREC* rec = lib ? ob_find_librec(c, lib->name, liblist(c)) : nullptr;
      if (!rec && lib) rec = new_librec(c, liblist(c), lib->name, OB_LIB_IMPLICIT);
      if (rec) librec_add_group(rec, r->id);
      e.library = rec;
      if (!e.name) e.name = ob_pool_dup_wstring(c, r->name, c->groupPool);
      init_instance_slots(c, e);
      e.visited = 0;
    }
    if (r->data) {
      if (copyShared) ob_copy_group_shrsym_table(c, r->data, 1);
      e.ref = r;
      kept = true;
    }
    // A permanent entry keeps that state, whatever a later binding asks for.
    if (e.lockState != OB_LOCK_PERMANENT) e.lockState = lockState;
    e.sourceFlag = r->sourceFlag;
    if (r->data) e.timeStamp = r->data->changeTime;
    OB_TRACE(c, kTraceGroups, u"%s Group : %s (%s)\n                 GroupPtr:0x%08x ObThis:0x%08x Group ID : %d\n",
             adding ? u"Adding" : u"Update", r->name ? r->name : u"", lib ? lib->name : u"", trace_id(r->data),
             trace_id(c), static_cast<std::int32_t>(r->id));
  }
  // Without data the entry does not point to the reference, so the hold taken at the start is
  // given back.
  if (!kept) --r->refs;
}

// Searches just the groups in this session's record of the library; nothing is loaded, and the
// loader is not asked. OB_NO_GROUP is returned for a null argument, a library that is not on the
// list, or an unknown group.
std::uint16_t ob_find_group_id(ob_this* c, const char16_t* library, const char16_t* group) {
  if (!library || !group || !c->libraryList) return OB_NO_GROUP;
  OB_LIBREC* r = ob_find_librec(c, library, liblist(c));
  std::uint16_t answer = OB_NO_GROUP;
  for_each_group(r, [&](std::uint16_t id) {
    if (answer == OB_NO_GROUP && id < c->groupTableSize && same_name(table(c)[id].name, group)) answer = id;
  });
  return answer;
}

std::uint16_t ob_find_or_free_group_id(ob_this* c, const char16_t* group, const char16_t* library) {
  SessionLock s(c);
  const std::uint16_t found = ob_find_group_id(c, library, group);
  if (found != OB_NO_GROUP) return found;
  for (std::uint32_t i = 0; i < c->groupTableSize; ++i) {
    if (!table(c)[i].name) return static_cast<std::uint16_t>(i);
  }
  // All entries are named, so the answer is the first id past the end. With 20 entries, 0 to 19,
  // it is 20, and the table must grow before that id has an entry.
  return static_cast<std::uint16_t>(c->groupTableSize);
}

std::uint16_t ob_is_group_in_memory(ob_this* c, const char16_t* library, const char16_t* group) {
  OB_TRACE(c, kTraceDecl, u"In ob_is_group_in_memory : %s\n", group ? group : u"");
  return ob_find_group_id(c, library, group);
}

// Goes through the group's data, so asking for the name can load the group. The name is the
// group's own, unlike the table's name, which is the entry name.
const char16_t* ob_get_group_name(ob_this* c, std::uint16_t id) {
  OB_GROUP_DATA* g = ob_group_data(c, id);
  return g ? group_name(g) : nullptr;
}

char16_t* ob_get_group_full_name(ob_this* c, std::uint16_t id) {
  if (id >= c->groupTableSize || !table(c)[id].name) return nullptr;
  std::u16string name = table(c)[id].name;
  const std::size_t colon = name.rfind(u':');
  // A name is cut at its last colon, so "a:b" gives "a"; without a colon it is returned whole. The
  // result is a new string, not the one in the table.
  if (colon != std::u16string::npos) name = name.substr(0, colon);
  return ob_pool_dup_wstring(c, name.c_str(), nullptr);
}

const char16_t* ob_get_group_lib(ob_this* c, std::uint16_t id) {
  OB_TRACE(c, kTraceNames, u"In ob_get_group_lib\n");
  if (id >= c->groupTableSize || !table(c)[id].library) return nullptr;
  return table(c)[id].library->name;
}

std::uint32_t ob_get_group_load_state(OB_GROUPREF* r) { return r ? r->loadState : 0; }
OB_GROUP_DATA* ob_get_groupref_group(OB_GROUPREF* r) { return r ? r->data : nullptr; }

shlist* ob_get_groups_shlist(ob_this* c) {
  if (!c->groupTableSize) return nullptr;
  shlist* list = shlist_new(c->storage, nullptr);
  for (std::uint32_t i = 0; list && i < c->groupTableSize; ++i) {
    if (table(c)[i].ref) shlist_insert(list, reinterpret_cast<void*>(static_cast<std::uintptr_t>(i)));
  }
  return list;
}

void ob_delete_groups_shlist(ob_this*, shlist* list) {
  if (list) shlist_delete(list);
}

// Lists the live instances of a group, or returns null if it has none or cannot be loaded. The
// slots hold both instance pointers and free-chain links, and the two are told apart by address.
shlist* ob_get_group_instlist_as_shlist(ob_this* c, std::uint16_t id) {
  if (id == OB_NO_GROUP || !ob_group_data(c, id) || id >= c->groupTableSize) return nullptr;
  const OB_GROUP_ENTRY& e = table(c)[id];
  if (!e.instancesPresent || !e.instanceSlots) return nullptr;
  shlist* list = shlist_new(c->storage, nullptr);
  if (!list) return nullptr;
  const sh_grwblk* b = e.instanceSlots;
  const auto* base = static_cast<const std::uint8_t*>(b->data);
  const auto low = reinterpret_cast<std::uintptr_t>(base);
  // Example: 20 slots of 8 bytes cover 160 bytes from low. A slot holding low + 24 links to free
  // slot 3 and is skipped; an address outside that range is an instance.
  const std::uintptr_t high = low + static_cast<std::uintptr_t>(b->capacity) * b->elementSize;
  for (std::uint32_t i = 0; base && b->elementSize == sizeof(void*) && i < b->count; ++i) {
    void* v = nullptr;
    std::memcpy(&v, base + static_cast<std::size_t>(i) * sizeof(void*), sizeof v);
    const auto a = reinterpret_cast<std::uintptr_t>(v);
    // Values inside the slot array are the links of the free-slot chain.
    if (!v || (a >= low && a < high)) continue;
    shlist_insert(list, v);
  }
  return list;
}

void ob_delete_instlist_shlist(ob_this* c, shlist* list) { ob_delete_groups_shlist(c, list); }

std::int32_t ob_load_group_source(ob_this* c, std::uint16_t id) { return load_group_source(c, id, false); }

std::int32_t ob_reload_group_source(ob_this* c, std::uint16_t id) { return load_group_source(c, id, true); }

// Adds one step of empty entries. As with any growth, references to table entries taken earlier
// must be fetched again.
void ob_grow_group_table(ob_this* c) {
  const std::uint32_t step = c->groupTableStep ? c->groupTableStep : kTableStep;
  grow_to(c, c->groupTableSize + step);
}

// Takes a group's data out of the session but leaves the entry's name and library, so the group
// can be loaded again by its id. The release can delete the data, so the caller must not use g
// afterwards.
void ob_remove_group(ob_this* c, OB_GROUP_DATA* g) {
  const kvvm::ob::LookupsChanging changing;
  if (!g || g->groupId >= c->groupTableSize) return;
  OB_TRACE(c, kTraceGroups, u"*** Removing Group : %s OBTHIS : %x\n", group_name(g), trace_id(c));
  // The instances go first, while the group's classes, caches and slots that they depend on are
  // still there.
  ob_destroy_group_instances(c, g);
  OB_GROUP_ENTRY& e = table(c)[g->groupId];
  ob_free_class_caches(c, g);
  free_instance_slots(c, e);
  if (e.ref) {
    free_group_vars(c, e);
    OB_GROUPREF* r = e.ref;
    // The entry forgets the reference before it is released, so nothing can reach deleted data
    // through the table.
    e.ref = nullptr;
    if (GroupLoader* l = session_loader(c)) l->release_ref(c, r);
  }
  e.visited = 0;
}

// Empties the entry completely: data, name and place in the library record. After this the id
// counts as free for ob_find_or_free_group_id, which looks for an entry without a name.
void ob_remove_group_entry(ob_this* c, OB_GROUP_ENTRY* t, std::uint16_t id) {
  const kvvm::ob::LookupsChanging changing;
  SessionLock s(c);
  if (!t || id >= c->groupTableSize) return;
  OB_GROUP_ENTRY& e = t[id];
  if (e.ref && e.ref->data) ob_remove_group(c, e.ref->data);
  if (e.name) kvstg_fee(c->storage, e.name);
  e.name = nullptr;
  // Must come before the library pointer is cleared, as that is the way to the record. A null
  // record is accepted, for entries whose library has already gone.
  librec_remove_group(e.library, id);
  e.library = nullptr;
  free_group_vars(c, e);
  e.lockState = OB_LOCK_UNLOCKED;
  e.linkMark = 0;
}

void ob_release_group_table(ob_this* c) {
  const kvvm::ob::LookupsChanging changing;
  {
    SessionLock s(c);
    if (GroupLoader* l = session_loader(c)) {
      for (std::uint32_t i = 0; i < c->groupTableSize; ++i) {
        OB_GROUP_ENTRY& e = table(c)[i];
        // The variable copies go while the references are still held, because they borrow the
        // constant pool of the group data, which the release may delete.
        free_group_vars(c, e);
        if (!e.ref) continue;
        OB_GROUPREF* r = e.ref;
        e.ref = nullptr;
        l->release_ref(c, r);
      }
      c->groupLoader = nullptr;
      // The session's own reference to the loader, taken in acquire_loader. It is given up after
      // all the table's holds, since it may delete the loader and its references.
      l->release(c);
    }
  }
  if (c->groupTable) {
    // Runs for sessions without a loader too. Copies freed in the first pass are null by now, so
    // freeing them again does nothing.
    for (std::uint32_t i = 0; i < c->groupTableSize; ++i) {
      if (table(c)[i].name) kvstg_fee(c->storage, table(c)[i].name);
      free_group_vars(c, table(c)[i]);
      free_instance_slots(c, table(c)[i]);
    }
    kvstg_fee(c->storage, c->groupTable);
  }
  c->groupTable = nullptr;
  c->groupTableSize = 0;
}

// ---- The loader -------------------------------------------------------------------------

OB_GROUP_DATA* ob_loader_load_group(ob_this* c, const char16_t* library, const char16_t* group,
                                    std::uint32_t lockState, std::int32_t create) {
  GroupLoader* l = session_or_new_loader(c);
  if (!l) return nullptr;
  // The returned data is not protected by the loader reference released next, but by the hold in
  // the session's table entry.
  OB_GROUP_DATA* g = l->load_group_by_name(c, library, group, lockState, create != 0);
  l->release(c);
  return g;
}

void ob_register_group(ob_this* c, OB_GROUP_DATA* data, const char16_t* library, const char16_t* group,
                       std::uint32_t lockState, std::uint32_t loadState, std::int32_t sourceFlag) {
  GroupLoader* l = session_or_new_loader(c);
  if (!l) return;
  l->register_group(c, data, library, group, lockState, loadState, sourceFlag, OB_NO_GROUP);
  l->release(c);
}

std::int32_t ob_loader_preset_groups(ob_this* c, const char16_t* names, std::uint32_t count) {
  GroupLoader* l = session_or_new_loader(c);
  if (!l) return 0;
  const std::int32_t rc = l->presetGroups(c, names, count);
  l->release(c);
  return rc;
}

std::int32_t ob_loader_drop_groups(ob_this* c, std::int32_t keepSystem, std::uint16_t keptId,
                                   std::int32_t keepLocked) {
  GroupLoader* l = session_or_new_loader(c);
  if (!l) return 0;
  const std::int32_t rc = l->dropGroups(c, keepSystem, keptId, keepLocked);
  l->release(c);
  return rc;
}

OB_GROUP_DATA* ob_loader_find_group(ob_this* c, const char16_t* group) {
  GroupLoader* l = session_or_new_loader(c);
  if (!l) return nullptr;
  OB_GROUPREF* r = l->find_group_by_name(c, group);
  l->release(c);
  // The reference can be read after the release, because the session itself still holds the
  // loader. A group that is known but not loaded gives null.
  return r ? r->data : nullptr;
}

std::int32_t ob_loader_name_built_group(ob_this* c, const char16_t* entry) {
  const kvvm::ob::LookupsChanging changing;
  if (!entry || !*entry) return 0;
  // Notes the name alone; the group's data is registered separately. Returns 0 for a null or empty
  // name, or without a loader.
  GroupLoader* l = session_or_new_loader(c);
  if (!l) return 0;
  l->name_built_group(entry);
  l->release(c);
  return 1;
}

void ob_loader_forget_built_group(ob_this* c, const char16_t* entry) {
  const kvvm::ob::LookupsChanging changing;
  if (GroupLoader* l = c && entry ? session_loader(c) : nullptr) l->forget_built_group(entry);
}

OB_GROUP_DATA* ob_loader_built_group(ob_this* c, const char16_t* entry) {
  // Two conditions must hold: the name is in the table of built groups and the loader has a group
  // of that name. A group merely read from a library is not returned here.
  if (!c || !entry) return nullptr;
  GroupLoader* l = session_loader(c);
  if (!l || !l->is_built_group(entry)) return nullptr;
  return ob_loader_find_group(c, entry);
}

void ob_destroy_group_loader_registry() {
  // The pointer is cleared before the object is deleted, so a later call of registry() makes a new
  // one. The loaders and the system group are not released here.
  Registry* r = g_registry.exchange(nullptr);
  delete r;
}

// ---- The library list -----------------------------------------------------------------------

OB_LIBREC* ob_add_implicit_librec(ob_this* c, const char16_t* library) {
  if (!library) return nullptr;
  OB_LIBREC* rec = nullptr;
  {
    SessionLock s(c);
    if (!c->libraryList) c->libraryList = shlist_new(c->storage, nullptr);
    rec = ob_find_librec(c, library, liblist(c));
    if (!rec) rec = new_librec(c, liblist(c), library, OB_LIB_IMPLICIT);
  }
  // The loader has to know the library as well as the session's list, or references could not be
  // attached to it. This is done after the lock above is let go.
  if (GroupLoader* l = session_or_new_loader(c)) {
    LibObject* lib = nullptr;
    l->find_library(c, library, &lib, true);
    l->release(c);
  }
  return rec;
}

OB_LIBREC* ob_find_librec(ob_this*, const char16_t* name, shlist* list) {
  if (!list || !name) return nullptr;
  // The first record of that name in list order is returned, compared without regard to case. The
  // pointer belongs to the list.
  for (void* e : elements(list)) {
    auto* r = static_cast<OB_LIBREC*>(e);
    if (same_name(r->name, name)) return r;
  }
  return nullptr;
}

}  // extern "C"

namespace {

// Gives the session a new library list and moves it to a loader for that list. Records of
// libraries that stay are reused with their groups; records that leave are dropped, except
// implicit ones with locked groups. Depending on what is kept, the groups are then registered in
// the new loader under their old ids, because code and data refer to groups by id.
std::int32_t set_liblist(ob_this* c, const char16_t* const* names, std::uint32_t count, std::int32_t keepGroups) {
  const kvvm::ob::LookupsChanging changing;
  SessionLock s(c);
  shlist* old = liblist(c);
  shlist* fresh = shlist_new(c->storage, nullptr);
  c->libraryList = fresh;
  std::vector<const char16_t*> working(names, names + count);
  std::vector<std::u16string> extra;
  bool keep = keepGroups != 0;
  // Moves a record from the old list to the new one, so its groups stay with it. What is left in
  // the old list at the end is exactly what must be dropped or kept for its locks. A name given
  // twice is not found the second time.
  auto take = [&](const char16_t* name) -> OB_LIBREC* {
    OB_LIBREC* r = ob_find_librec(c, name, old);
    if (!r) return nullptr;
    for (void* e = shlist_get_first(old); e; e = shlist_get_next(old)) {
      if (e == r) {
        shlist_remove(old);
        break;
      }
    }
    shlist_insert(fresh, r);
    return r;
  };
  // The pseudo-library is handled before the names, so that it stays the first record, which is
  // where presetGroups looks for it.
  OB_LIBREC* pseudo = take(pseudo_name(c));
  const bool hadPseudo = pseudo != nullptr;
  if (!pseudo) new_librec(c, fresh, pseudo_name(c), OB_LIB_PSEUDO);
  for (std::uint32_t i = 0; i < count; ++i) {
    if (OB_LIBREC* r = take(names[i])) {
      // A library that was implicit until now becomes a listed one. Finding any listed library
      // again also means that groups must be carried over, even if the caller did not ask for it.
      r->kind = OB_LIB_LISTED;
      keep = true;
    } else {
      new_librec(c, fresh, names[i], OB_LIB_LISTED);
    }
  }
  if (old) {
    // Copied out first, since dropping a record frees it while the old list still contains it.
    std::vector<OB_LIBREC*> left;
    for (void* e : elements(old)) left.push_back(static_cast<OB_LIBREC*>(e));
    for (OB_LIBREC* r : left) {
      bool locked = false;
      for_each_group(r, [&](std::uint16_t id) {
        if (id < c->groupTableSize) {
          const std::uint32_t ls = table(c)[id].lockState;
          locked |= ls == OB_LOCK_LOCKED || ls == OB_LOCK_WRITE;
        }
      });
      if (r->kind == OB_LIB_IMPLICIT && locked) {
        shlist_insert(fresh, r);
        // The name also goes to the loader's list, so the new loader knows the library from the
        // start.
        extra.push_back(r->name);
        keep = true;
        continue;
      }
      ob_drop_librec(c, r, table(c));
    }
    shlist_delete(old);
  }
  for (const auto& e : extra) working.push_back(e.c_str());
  GroupLoader* previous = session_loader(c);
  // An extra reference, because acquire_loader gives up the session's hold and could otherwise
  // delete the loader that the groups still have to be taken from.
  if (previous) previous->add_ref();
  GroupLoader* loader = acquire_loader(c, working.data(), static_cast<std::uint32_t>(working.size()), false, true,
                                       keep && old != nullptr);
  // Tells whether another session uses the old loader. With one session the count went from 1 to 2
  // by the extra reference and back to 1 when the session moved on. With two sessions it is 2
  // here, and the data must stay.
  const bool alone = previous && previous->refs() == 1;
  // Moves a session's entry into the new loader under its id.
  auto move_entry = [&](std::uint16_t id, const char16_t* library) {
    if (id >= c->groupTableSize) return;
    OB_GROUP_ENTRY& e = table(c)[id];
    OB_GROUP_DATA* data = nullptr;
    std::uint32_t state = 0;
    if (e.ref) {
      OB_GROUPREF* r = e.ref;
      // Data goes along if nobody else uses the old loader or if the entry is permanent. In the
      // other cases just the name is registered, and the group is read again when it is next asked
      // for.
      if (alone || e.lockState == OB_LOCK_PERMANENT) {
        data = r->data;
        state = r->loadState;
      }
      // Emptying the old reference keeps release_ref, and the end of the old loader, from deleting
      // data that now belongs to the new one.
      if (alone) {
        r->data = nullptr;
        r->loadState = 0;
        r->sourceFlag = 0;
      }
      e.ref = nullptr;
      previous->release_ref(c, r);
    }
    const std::u16string name = e.name ? e.name : u"";
    // The id is passed on so that the group keeps it in the new loader. The name is taken from a
    // copy, and an entry without a name is not registered.
    if (!name.empty()) loader->register_group(c, data, library, name.c_str(), e.lockState, state, 0, id);
  };
  if (previous && previous != loader && old && keep) {
    // Every kept group moves into the new loader under its id.
    for (void* element : elements(fresh)) {
      auto* rec = static_cast<OB_LIBREC*>(element);
      for_each_group(rec, [&](std::uint16_t id) { move_entry(id, rec->name); });
    }
  } else if (previous && previous != loader && hadPseudo) {
    // Nothing is kept in this case, so the groups of the pseudo-library lose their loaded data.
    // Their references belong to the old loader and must be given up before that goes.
    for_each_group(pseudo, [&](std::uint16_t id) {
      if (id < c->groupTableSize && table(c)[id].ref) ob_remove_group(c, table(c)[id].ref->data);
    });
  }
  // The type definitions stay with the session when their library left the
  // list (the drop kept their entry, without a library record): they move
  // too, before the loader they are in goes.
  const std::uint16_t systemId = c->systemGroup ? c->systemGroupId : OB_NO_GROUP;
  // Applies when the system group's entry still points into the old loader but has no library
  // record. The library name is copied first, because move_entry gives up the old reference.
  if (previous && previous != loader && systemId < c->groupTableSize) {
    const OB_GROUP_ENTRY& e = table(c)[systemId];
    if (e.ref && !e.library && e.ref->library) {
      const std::u16string library = static_cast<LibObject*>(e.ref->library)->name;
      move_entry(systemId, library.c_str());
    }
  }
  OB_TRACE(c, kTraceGroups, u"SetLibList:Loader-New 0x%08x Old 0x%08x ObThis 0x%08x\n", trace_id(loader),
           trace_id(previous), trace_id(c));
  // From here the old loader may be gone; its pointer was needed for the trace above. The session
  // keeps its hold on the new loader.
  if (previous) previous->release(c);
  loader->release(c);
  return 1;
}

}  // namespace

extern "C" {

std::int32_t ob_set_liblist(ob_this* c, const char16_t* const* names, std::uint32_t count, std::int32_t keepGroups) {
  OB_ENTER(c, kTraceGroups, u"ob_set_liblist");
  const std::int32_t rc = set_liblist(c, names, count, keepGroups);
  // The library manager's copy of the list follows, outside the session lock.
  LMI_SynchronizeLibraryList(c);
  return rc;
}

// Adds libraries to the end of the current list without touching the groups or changing the
// loader. Names already on the list are skipped. The result is -2 without a loader, a list or
// names, and also when the loader cannot add a library; those added before that stay.
std::int32_t ob_add_liblist(ob_this* c, const char16_t* const* names, std::uint32_t count) {
  const kvvm::ob::LookupsChanging changing;
  OB_ENTER(c, kTraceGroups, u"ob_add_liblist");
  SessionLock s(c);
  GroupLoader* l = session_loader(c);
  if (!l || !names || !count || !c->libraryList) return -2;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (ob_find_librec(c, names[i], liblist(c))) continue;
    new_librec(c, liblist(c), names[i], OB_LIB_LISTED);
    LibObject* lib = nullptr;
    if (l->find_library(c, names[i], &lib, true) < 0) return -2;
  }
  return 1;
}

// Returns the listed libraries as one block, with the pointers first and the texts behind them, so
// a single free releases everything. Implicit libraries and the pseudo-library are left out. With
// no listed library the result is null and the count 0.
char16_t** ob_get_liblist(ob_this* c, std::uint32_t* count) {
  if (count) *count = 0;
  shlist* list = liblist(c);
  if (!list) return nullptr;
  std::vector<const char16_t*> names;
  std::uint32_t bytes = 0;
  for (void* e : elements(list)) {
    auto* r = static_cast<OB_LIBREC*>(e);
    if (r->kind != OB_LIB_LISTED) continue;
    names.push_back(r->name);
    bytes += (text_length(r->name) + 1) * 2;
  }
  if (names.empty()) return nullptr;
  // With 8-byte pointers, the names "a" and "bc" need 16 bytes of pointers and 10 of text. The
  // block has 26 bytes, and the texts start at offsets 16 and 20.
  const std::uint32_t head = static_cast<std::uint32_t>(names.size() * sizeof(char16_t*));
  auto* block = static_cast<std::uint8_t*>(kvstg_alc(c->storage, head + bytes, nullptr));
  if (!block) return nullptr;
  auto** out = reinterpret_cast<char16_t**>(block);
  auto* text = reinterpret_cast<char16_t*>(block + head);
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::uint32_t n = text_length(names[i]) + 1;
    std::memcpy(text, names[i], n * 2);
    out[i] = text;
    text += n;
  }
  if (count) *count = static_cast<std::uint32_t>(names.size());
  return out;
}

// Tests whether the list could be replaced: -2 if a library that is not in the new list has a
// group with live instances, else 1. Nothing is changed apart from the mark in the records.
std::int32_t ob_validate_liblist(ob_this* c, const char16_t* const* names, std::uint32_t count) {
  shlist* list = liblist(c);
  if (!list) return 1;
  // The marks left by an earlier call are cleared first, or a library named then would still pass
  // as wanted now.
  for (void* e : elements(list)) static_cast<OB_LIBREC*>(e)->inNewList = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (OB_LIBREC* r = ob_find_librec(c, names[i], list)) r->inNewList = 1;
  }
  for (void* e : elements(list)) {
    auto* r = static_cast<OB_LIBREC*>(e);
    // The pseudo-library is not part of the names given, and set_liblist keeps it in any case, so
    // its absence is no reason to refuse.
    if (r->inNewList || r->kind == OB_LIB_PSEUDO) continue;
    bool live = false;
    for_each_group(r, [&](std::uint16_t id) { live |= id < c->groupTableSize && table(c)[id].instancesPresent; });
    if (live) return -2;
  }
  return 1;
}

void ob_drop_librec(ob_this* c, OB_LIBREC* r, OB_GROUP_ENTRY* t) {
  const kvvm::ob::LookupsChanging changing;
  if (!r) return;
  // Dropped with its groups; the system group keeps its entry.
  for_each_group(r, [&](std::uint16_t id) {
    if (!t || id >= c->groupTableSize) return;
    // An entry without a reference takes the other branch too: it loses its library record but
    // keeps its name. Either way no entry points to the record when it is freed below.
    if (t[id].ref && t[id].ref->data != c->systemGroup) {
      ob_remove_group_entry(c, t, id);
    } else {
      t[id].library = nullptr;
    }
  });
  // The record is freed but not taken off its list. Callers delete that list afterwards, or must
  // remove the record themselves.
  free_librec(c, r);
}

void ob_drop_liblist(ob_this* c, shlist* list, OB_GROUP_ENTRY* t) {
  const kvvm::ob::LookupsChanging changing;
  if (!list) return;
  std::vector<OB_LIBREC*> records;
  for (void* e : elements(list)) records.push_back(static_cast<OB_LIBREC*>(e));
  for (OB_LIBREC* r : records) ob_drop_librec(c, r, t);
  shlist_delete(list);
  // The list may be one that is not the session's current one, so the session's pointer is cleared
  // just when it is the same.
  if (c->libraryList == list) c->libraryList = nullptr;
}

std::int32_t ob_load_appl_group(ob_this* c) {
  if (!c->applLibrary || !c->applName) return 0;
  // The application group is not created when it is missing; the result is then 0.
  return ob_loader_load_group(c, c->applLibrary, c->applName, OB_LOCK_UNLOCKED, 0) ? 1 : 0;
}

char16_t* ob_set_default_appl(ob_this* c, const char16_t* library, const char16_t* application) {
  if (c->applLibrary) kvstg_fee(c->storage, c->applLibrary);
  if (c->applName) kvstg_fee(c->storage, c->applName);
  c->applLibrary = ob_pool_dup_wstring(c, library, nullptr);
  // The application is stored as an entry name, since ob_load_appl_group passes it on unchanged:
  // "orders" becomes "orders.apl". The returned pointer is the session's own string and is freed
  // by the next call.
  const std::u16string name = std::u16string(application ? application : u"") + u".apl";
  c->applName = ob_pool_dup_wstring(c, name.c_str(), nullptr);
  return c->applName;
}

void ob_close_liblist(ob_this* c) {
  const kvvm::ob::LookupsChanging changing;
  shlist* list = liblist(c);
  if (!list) return;
  for (void* e : elements(list)) {
    auto* r = static_cast<OB_LIBREC*>(e);
    // Just the caches are dropped; the records and their groups remain on the list.
    if (r->cache) shlist_deleteFree(r->cache);
    r->cache = nullptr;
  }
}

// ---- Groups by name -------------------------------------------------------------------------

std::uint16_t ob_group_declare(ob_this* c, const char16_t* library, const char16_t* name, std::uint16_t type) {
  OB_TRACE(c, kTraceDecl, u"Group : %s\n", name ? name : u"");
  // The entry name is the group's name with the extension of its type, the form under which
  // references are stored. The group is created if the library does not have it, which is the
  // difference from ob_group_reference.
  const std::u16string entry = std::u16string(name ? name : u"") + extension_of(type);
  OB_GROUP_DATA* g = ob_loader_load_group(c, library, entry.c_str(), OB_LOCK_UNLOCKED, 1);
  return g ? g->groupId : OB_NO_GROUP;
}

std::uint16_t ob_group_reference(ob_this* c, const char16_t* library, const char16_t* name, std::uint16_t type) {
  const std::u16string entry = std::u16string(name ? name : u"") + extension_of(type);
  if (library) {
    OB_GROUP_DATA* g = ob_loader_load_group(c, library, entry.c_str(), OB_LOCK_UNLOCKED, 0);
    return g ? g->groupId : OB_NO_GROUP;
  }
  // Without a library: the application's libraries, then a group that the
  // session's loader already knows.
  if (const char16_t* found = ob_grp_srch_in_appl(c, entry.c_str())) {
    // Copied, because the load that follows may change or free what the search result points to.
    const std::u16string where = found;
    OB_GROUP_DATA* g = ob_loader_load_group(c, where.c_str(), entry.c_str(), OB_LOCK_UNLOCKED, 0);
    return g ? g->groupId : OB_NO_GROUP;
  }
  OB_GROUP_DATA* g = ob_loader_find_group(c, entry.c_str());
  return g ? g->groupId : OB_NO_GROUP;
}

}  // extern "C"

extern "C" {

// Lets a new session use the type definitions of another one without reading them. The data is
// registered in the new session's loader under the same library and name, and source becomes the
// new session's parent. Returns 0 if the source has no system group in its table or the new
// session gets no loader.
std::int32_t ob_share_typedef_group(ob_this* fresh, ob_this* source) {
  const kvvm::ob::LookupsChanging changing;
  OB_ENTER(source, kTraceDecl, u"ob_share_typedef_group");
  SessionLock s(source);
  auto* sys = static_cast<OB_GROUP_DATA*>(source->systemGroup);
  if (!sys || sys->groupId >= source->groupTableSize) return 0;
  const OB_GROUP_ENTRY& from = table(source)[sys->groupId];
  const std::u16string library = from.library && from.library->name ? from.library->name : pseudo_name(source);
  // The reference's name is preferred over the table's, and the load state is taken from the
  // reference too, so that both registrations describe the same data.
  const std::u16string name = from.ref && from.ref->name ? from.ref->name : (from.name ? from.name : u"");
  const std::uint32_t state = from.ref ? from.ref->loadState : 3;
  GroupLoader* l = acquire_loader(fresh, nullptr, 0, true, true, false);
  if (!l) return 0;
  l->register_group(fresh, sys, library.c_str(), name.c_str(), from.lockState, state, 0, OB_NO_GROUP);
  l->release(fresh);
  ob_push_curr_group(fresh, sys);
  fresh->systemGroup = sys;
  // Read after the registration, which sets the group's id to the one of its reference.
  fresh->systemGroupId = sys->groupId;
  fresh->parent = source;
  // The system group's id at its position of the group block.
  sh_grwblk* block = source->groupBlock;
  // The position in the block is kept: if the source has the group at index 2, the new session
  // gets it at index 2 as well.
  for (std::uint32_t i = 0; block && block->data && i < block->count; ++i) {
    if (static_cast<const std::uint16_t*>(block->data)[i] == sys->groupId && fresh->groupBlock) {
      sh_set_grwblk_item(fresh->storage, fresh->groupBlock, static_cast<std::int32_t>(i), &sys->groupId,
                         fresh->groupPool);
    }
  }
  // Without the ancestor check the new table gets at least the size of the source's. Entries whose
  // source has no reference, or a name without a leading underscore, start unlocked and without
  // instances.
  if (!source->ancestorCheck) {
    grow_to(fresh, source->groupTableSize);
    for (std::uint32_t i = 0; i < source->groupTableSize && i < fresh->groupTableSize; ++i) {
      const OB_GROUP_ENTRY& e = table(source)[i];
      if (!e.ref || !e.ref->name || e.ref->name[0] != u'_') {
        table(fresh)[i].lockState = OB_LOCK_UNLOCKED;
        table(fresh)[i].instancesPresent = 0;
      }
    }
  }
  return 1;
}

std::int32_t ob_unshare_typedef_group(ob_this* c) {
  const kvvm::ob::LookupsChanging changing;
  auto* sys = static_cast<OB_GROUP_DATA*>(c->systemGroup);
  // A session without a parent has nothing shared to give up. The result is 1 in this case too, so
  // it does not tell whether anything was released.
  if (!sys || !c->parent || sys->groupId >= c->groupTableSize) return 1;
  SessionLock s(c);
  OB_GROUP_ENTRY& e = table(c)[sys->groupId];
  if (e.ref) {
    OB_GROUPREF* r = e.ref;
    e.ref = nullptr;
    if (GroupLoader* l = session_loader(c)) l->release_ref(c, r);
  }
  free_group_vars(c, e);
  return 1;
}

OB_GROUP_DATA* ob_peek_group_by_name(ob_this* c, const char16_t* library, const char16_t* group) {
  const std::uint16_t id = ob_find_group_id(c, library, group);
  // Whatever data the session already holds is returned, in any load state, and nothing is read.
  if (id != OB_NO_GROUP && table(c)[id].ref) return table(c)[id].ref->data;
  std::uint32_t result = 0;
  OB_GROUP_DATA* g = ob_load_group_glbsym(c, library, group, &result);
  c->groupSearchResult = result;
  if (!g) return nullptr;
  // Registered with load state 1, so the group has an id from here on, while a later request for
  // its data still reads the group itself.
  ob_register_group(c, g, library, group, OB_LOCK_UNLOCKED, 1, 0);
  return g;
}

OB_GROUP_DATA* ob_group_data_by_name(ob_this* c, const char16_t* library, const char16_t* group) {
  const std::uint16_t id = ob_find_group_id(c, library, group);
  // The library and group must already be in this session's table; the group is then loaded if it
  // is not in memory.
  return id == OB_NO_GROUP ? nullptr : ob_group_data(c, id);
}

std::uint32_t ob_touch_group(ob_this* c, OB_GROUP_DATA* g) {
  const kvvm::ob::LookupsChanging changing;
  const auto now = static_cast<std::uint32_t>(std::time(nullptr));
  if (!g) return now;
  // The group and the session's entry get the same time, as binding an entry copies changeTime
  // into timeStamp. The time is returned even without a group.
  g->changeTime = now;
  if (g->groupId < c->groupTableSize) table(c)[g->groupId].timeStamp = now;
  return now;
}

void ob_open_group_id(ob_this* c, std::uint16_t id) {
  OB_GROUP_DATA* g = ob_group_data(c, id);
  OB_TRACE(c, kTraceDecl, u"Group : %s\n", g ? group_name(g) : u"");
  // A group that cannot be loaded is not pushed, so a caller that closes groups in pairs has to
  // know whether this one was there.
  if (g) ob_push_curr_group(c, g);
}

void ob_close_group(ob_this* c) {
  OB_TRACE(c, kTraceNames, u"In ob_close_group: %s\n",
           c->currentGroup ? group_name(static_cast<OB_GROUP_DATA*>(c->currentGroup)) : u"");
  ob_pop_curr_group(c, 1);
}

void ob_close_typedef_group(ob_this* c) {
  OB_TRACE(c, kTraceDecl, u"In ob_close_typedef_group\n");
  ob_pop_curr_group(c, 1);
}

void ob_group_init(ob_this* c) {
  OB_ENTER(c, kTraceDecl, u"ob_group_init");
  c->lookupKeyFunction = reinterpret_cast<void*>(&ob_looksym_keyfunc);
}

std::int32_t ob_copy_group_with_name(ob_this* c, const char16_t* entry, const char16_t* source,
                                     const char16_t* target) {
  OB_TRACE(c, kTraceDecl, u"Group : %s\n", entry ? entry : u"");
  return ob_copy_group_entries(c, entry, source, target);
}

std::int32_t ob_move_group_with_name(ob_this* c, const char16_t* entry, const char16_t* source,
                                     const char16_t* target) {
  OB_TRACE(c, kTraceDecl, u"Group : %s\n", entry ? entry : u"");
  return ob_move_group_entries(c, entry, source, target);
}

std::int32_t ob_group_save_win(ob_this* c, std::uint16_t id, const char16_t* library, const char16_t* comment,
                               std::int32_t windowFlag) {
  // The window flag is bit 2 of the group's flags and applies to object type 0x4085. Flags 5
  // become 7 with the flag set, and 7 becomes 5 without it. Other types are saved with their flags
  // unchanged.
  if (OB_GROUP_DATA* g = ob_group_data(c, id); g && g->objectType == 0x4085) {
    g->flags = static_cast<std::uint16_t>(windowFlag ? g->flags | 2 : g->flags & ~2);
  }
  return ob_group_save(c, id, library, comment);
}

// Moves a group to another library of the list in memory: the library records, the table entry and
// the loader's reference. Id, name and data stay. Nothing is written to a library here. The return
// value is 1 in all cases, including those where nothing was moved.
std::int32_t ob_move_group(ob_this* c, std::uint16_t id, const char16_t* library) {
  const kvvm::ob::LookupsChanging changing;
  OB_TRACE(c, kTraceDecl, u"Group ID: %d  TO: %s\n", static_cast<std::int32_t>(id), library ? library : u"");
  OB_TRACE(c, kTraceNames, u"In ob_get_group_lib\n");
  if (id >= c->groupTableSize || !library) return 1;
  OB_GROUP_ENTRY& e = table(c)[id];
  if (!e.library || same_name(e.library->name, library)) return 1;
  OB_LIBREC* to = ob_find_librec(c, library, liblist(c));
  if (!to) return 1;  // the new library must be on the list
  librec_remove_group(e.library, id);
  librec_add_group(to, id);
  e.library = to;
  if (e.ref) {
    // The record's own spelling of the library name is used, so the loader finds its library
    // object under the name the list has.
    if (GroupLoader* l = session_loader(c)) l->move_ref(c, e.ref, to->name);
  }
  return 1;
}

void ob_restore_group(ob_this* c, std::uint16_t id) {
  const kvvm::ob::LookupsChanging changing;
  if (id >= c->groupTableSize || !table(c)[id].ref) return;
  OB_TRACE(c, kTraceDecl, u"Group : %s\n", table(c)[id].ref->name ? table(c)[id].ref->name : u"");
  // Dropping the loaded data is enough to restore the group: the entry keeps its name and library,
  // and the next request reads the stored group again.
  ob_remove_group(c, table(c)[id].ref->data);
}

// Sets a group's data aside in workingGroup, so that the stored version can be loaded under the
// same id in the meantime. It is brought back by ob_restore_working_group or deleted by
// ob_delete_working_group.
void ob_save_working_group(ob_this* c, std::uint16_t id) {
  const kvvm::ob::LookupsChanging changing;
  OB_GROUP_DATA* g = ob_group_data(c, id);
  if (!g) return;
  OB_TRACE(c, kTraceDecl, u"Group : %s\n", group_name(g));
  OB_GROUP_ENTRY& e = table(c)[id];
  c->workingGroup = g;
  if (OB_GROUPREF* r = e.ref) {
    // The data now belongs to workingGroup. With a null pointer in the reference, release_ref has
    // nothing to delete.
    r->data = nullptr;
    r->loadState = 0;
    r->sourceFlag = 0;
    e.ref = nullptr;
    if (GroupLoader* l = session_loader(c)) l->release_ref(c, r);
  }
  free_group_vars(c, e);
}

void ob_restore_working_group(ob_this* c) {
  const kvvm::ob::LookupsChanging changing;
  auto* w = static_cast<OB_GROUP_DATA*>(c->workingGroup);
  if (!w || w->groupId >= c->groupTableSize) return;
  OB_TRACE(c, kTraceDecl, u"Group : %s\n", group_name(w));
  const std::uint16_t id = w->groupId;
  // The group may not have been loaded since it was set aside. The load creates the reference that
  // the working data is put into; without one, the working data stays where it is.
  if (!table(c)[id].ref) ob_group_data_srch(c, id);
  OB_GROUP_ENTRY& e = table(c)[id];
  OB_GROUPREF* r = e.ref;
  if (!r) return;
  // The version read in the meantime gives way to the working data.
  if (r->data && r->data != w) ob_del_group_structure(c, r->data);
  r->data = w;
  r->loadState = 3;
  r->sourceFlag = 1;
  kvvm::ob::set_group_entry_name(w, r->name);
  // The old copy has to go first, because ob_copy_group_shrsym_table keeps an existing one and
  // would merely relabel it for the new data.
  free_group_vars(c, e);
  ob_copy_group_shrsym_table(c, w, 1);
  if (e.name && r->name && !same_name(e.name, r->name)) {
    kvstg_fee(c->storage, e.name);
    e.name = ob_pool_dup_wstring(c, r->name, c->groupPool);
  }
  c->workingGroup = nullptr;
}

void ob_delete_working_group(ob_this* c) {
  const kvvm::ob::LookupsChanging changing;
  auto* w = static_cast<OB_GROUP_DATA*>(c->workingGroup);
  if (!w) return;
  OB_TRACE(c, kTraceDecl, u"Group : %s\n", group_name(w));
  ob_del_group_structure(c, w);
  c->workingGroup = nullptr;
}

std::int32_t ob_delete_group(ob_this* c, std::uint16_t id) {
  const kvvm::ob::LookupsChanging changing;
  OB_TRACE(c, kTraceDecl, u"Group ID: %d\n", static_cast<std::int32_t>(id));
  if (id == OB_NO_GROUP || id >= c->groupTableSize) return 0;
  OB_GROUP_ENTRY& e = table(c)[id];
  if (!e.name || !e.library) return 0;
  // Copied, so the names stay good whatever the deletion does to the session's table or list.
  const std::u16string library = e.library->name, name = e.name;
  // The session's entry and the loaded data stay.
  return ob_delete_group_entries(c, library.c_str(), name.c_str());
}

std::int32_t ob_delete_group_with_name(ob_this* c, const char16_t* library, const char16_t* name,
                                       std::uint16_t type) {
  OB_TRACE(c, kTraceDecl, u"Group : %s\n", name ? name : u"");
  const std::u16string entry = std::u16string(name ? name : u"") + extension_of(type);
  const std::int32_t rc = ob_delete_group_entries(c, library, entry.c_str());
  const std::uint16_t id = ob_find_group_id(c, library, entry.c_str());
  // The entry is removed from the session whatever the result of the deletion was, and rc still
  // reports that result. This differs from ob_delete_group, which leaves the entry alone.
  if (id != OB_NO_GROUP) ob_remove_group_entry(c, table(c), id);
  return rc;
}

// Renames a group in memory: in its constant pool, its reference and the session's table. The
// extension stays, so "a.apl" renamed to "b" becomes "b.apl". Another group of the new name in the
// same library gives way first. Returns 0 if the group cannot be loaded or the name cannot be
// stored.
std::int32_t ob_rename_group(ob_this* c, std::uint16_t id, const char16_t* newName) {
  const kvvm::ob::LookupsChanging changing;
  c->groupSearchResult = 0;
  OB_GROUP_DATA* g = ob_group_data(c, id);
  if (!g || !newName) return 0;
  OB_GROUP_ENTRY& e = table(c)[id];
  // Copied before nameWord changes, as the old name is needed below to find the group's principal
  // class.
  const std::u16string oldName = group_name(g);
  OB_TRACE(c, kTraceDecl, u"Old Group : %s, New Group : %s\n", oldName.c_str(), newName);
  const std::uint32_t word = conpool_add_text(c, g->pool, newName);
  if (word == OB_CONST_FAILED) {
    c->groupSearchResult = 10;
    return 0;
  }
  g->nameWord = word;
  const std::u16string refName = e.ref && e.ref->name ? e.ref->name : (e.name ? e.name : u"");
  const std::size_t dot = refName.rfind(u'.');
  const std::u16string entry = std::u16string(newName) + (dot == std::u16string::npos ? u"" : refName.substr(dot));
  if (e.library) {
    const std::u16string library = e.library->name;
    const std::uint16_t other = ob_find_group_id(c, library.c_str(), entry.c_str());
    // A different group already has the new name. It is removed from the session unless the class
    // test below finds the relation for which it must stay, the one with result 2.
    if (other != OB_NO_GROUP && other != id) {
      const std::uint16_t cls = ob_type_reference(c, g, oldName.c_str());
      OB_GROUP_DATA* og = cls != OB_NO_CLASS ? ob_group_data(c, other) : nullptr;
      if (cls == OB_NO_CLASS) {
        ob_remove_group_entry(c, table(c), other);
      } else if (og) {
        const std::uint16_t principal = ob_type_reference(c, og, newName);
        if (ob_find_type_ancestor(c, g, cls, og, principal) != 2) ob_remove_group_entry(c, table(c), other);
      } else {
        ob_delete_group_entries(c, library.c_str(), entry.c_str());
        ob_remove_group_entry(c, table(c), other);
      }
    }
  }
  // The entry is fetched again, because the calls above can load groups and so move the table.
  OB_GROUP_ENTRY& now = table(c)[id];
  if (now.ref) {
    KvHeap_free(now.ref->name);
    now.ref->name = heap_copy(entry.c_str());
  }
  kvvm::ob::set_group_entry_name(g, entry.c_str());
  if (now.name) kvstg_fee(c->storage, now.name);
  now.name = ob_pool_dup_wstring(c, entry.c_str(), c->groupPool);
  return 1;
}

// Writes a group to a library and returns 1 on success. If the group belongs to another library at
// the moment, it is first registered under the new one, which may give it another id; from then on
// the data's own groupId and entry name count.
std::int32_t ob_group_save(ob_this* c, std::uint16_t id, const char16_t* library, const char16_t* comment) {
  const kvvm::ob::LookupsChanging changing;
  OB_GROUP_DATA* g = ob_group_data(c, id);
  if (!g || !library) return 0;
  OB_GROUP_ENTRY& e = table(c)[id];
  OB_TRACE(c, kTraceDecl, u"Group : %s\n", e.name ? e.name : u"");
  OB_TRACE(c, kTraceNames, u"In ob_get_group_lib\n");
  if (!e.library || !same_name(e.library->name, library)) {
    // Re-registered under the new library first.
    OB_GROUPREF* r = e.ref;
    e.ref = nullptr;
    const std::u16string name = r && r->name ? r->name : (e.name ? e.name : u"");
    const std::uint32_t state = r ? r->loadState : 3;
    if (r) {
      r->data = nullptr;  // the data moves to the new registration
      r->loadState = 0;
    }
    // The entry loses its old library before the new registration, since ob_bind_group_entry sets
    // the library and adds to a record just for entries that have none.
    librec_remove_group(e.library, id);
    e.library = nullptr;
    GroupLoader* l = session_or_new_loader(c);
    if (l) {
      // The old hold is released before the data is registered again. The reference was emptied
      // above, so the release cannot delete the data about to be saved.
      if (r) l->release_ref(c, r);
      l->register_group(c, g, library, name.c_str(), OB_LOCK_UNLOCKED, state, e.sourceFlag, OB_NO_GROUP);
      l->release(c);
    }
    id = g->groupId;
  }
  const std::u16string entry = g->entryName ? g->entryName : u"";
  // A non-zero result means that the library could not be opened; nothing is open then and nothing
  // needs closing. Further down, the entry is closed when it was opened, and the library in either
  // case.
  if (ob_open_lib_for_write(c, library)) return 0;
  std::uint32_t rc = ob_open_entry_for_write(c, entry.c_str(), comment);
  if (!rc) {
    rc = ob_group_write(c, g);
    ob_close_entry(c);
  }
  ob_close_lib(c);
  return rc == 0 ? 1 : 0;
}

}  // extern "C"

namespace kvvm::ob {
namespace {

// The new group takes the old one's constant pool and global symbols with
// their offsets and indexes, so that copied code names the constants and
// symbols it named; its own name is added to the copied pool.
bool copy_group_tables(ob_this* c, OB_GROUP_DATA* from, OB_GROUP_DATA* to) {
  // The name is copied first, as it lies in the target's pool, which is replaced below.
  const std::u16string name = group_name(to) ? group_name(to) : u"";
  OB_CONPOOL* pool = conpool_copy(c, from->pool, to->subPool);
  const std::uint32_t word = pool ? conpool_add_text(c, pool, name.c_str()) : OB_CONST_FAILED;
  if (word == OB_CONST_FAILED) {
    if (pool) ob_del_conpool(c, pool);
    return false;
  }
  // The target's own pool is deleted after the copy is complete with the new name in it. If
  // copying fails, the target keeps its pool.
  ob_del_conpool(c, to->pool);
  to->pool = pool;
  to->nameWord = word;
  OB_GLBSYM* s = to->glbsym;
  if (!from->glbsym || !from->glbsym->count || !s) return true;
  OB_GLBSYM_ENTRY* entries = ob_copy_glbsym_entries(c, from->glbsym, to->subPool);
  if (!entries) return false;
  if (s->entries) kvstg_fee(c->storage, s->entries);
  s->entries = entries;
  s->capacity = from->glbsym->capacity;
  s->count = from->glbsym->count;
  // The size follows the capacity, not the number of symbols in use, since the copy takes over
  // both from the source table.
  s->allocatedBytes = s->capacity * static_cast<std::uint32_t>(sizeof(OB_GLBSYM_ENTRY));
  return true;
}

// A routine's body copied into a routine of the new group: its code and line
// table, its locals with their names, its constants and its source.
bool copy_routine_body(ob_this* c, const OB_ROUTINE_ENTRY& from, OB_ROUTINE_ENTRY& to, kvstg_pool* pool) {
  OB_PCODE_BLOCK* b = to.pcode;
  const OB_PCODE_BLOCK* a = from.pcode;
  if (a && b && a->codeUsed) {
    // codeUsed counts bytes although the code is an array of 16-bit words: 24 stands for twelve
    // words. The line table below is counted in entries, hence the multiplication there.
    b->code = static_cast<std::uint16_t*>(kvstg_alc(c->storage, a->codeUsed, pool));
    if (!b->code) return false;
    std::memcpy(b->code, a->code, a->codeUsed);
    b->codeUsed = b->codeSize = static_cast<std::uint16_t>(a->codeUsed);
    if (a->linesUsed && a->lines) {
      b->lines = static_cast<OB_PCODE_LINE*>(kvstg_alc(c->storage, a->linesUsed * sizeof(OB_PCODE_LINE), pool));
      if (!b->lines) return false;
      std::memcpy(b->lines, a->lines, a->linesUsed * sizeof(OB_PCODE_LINE));
      b->linesUsed = b->lineCount = static_cast<std::uint16_t>(a->linesUsed);
    }
  }
  if (a && b) b->maxStack = a->maxStack;
  if (from.locals.lookup) {
    OB_CONPOOL* names = conpool_copy(c, from.locals.pool, pool);
    OB_LOOKUP_TABLE* locals = names ? ob_lookup_copy(c, from.locals.lookup, pool) : nullptr;
    if (!locals) return false;
    // The target's locals are freed once both the names and the table have been copied, so a
    // failure before this point leaves them intact.
    ob_looksym_free(c, &to.locals);
    to.locals = OB_LOOKSYM{from.locals.lookupGrowth, from.locals.poolGrowth, from.locals.buckets, locals, names, nullptr};
    // The copied table must use the copied names instead of the old group's pool, which may be
    // deleted while the new group lives on.
    locals->pool = names;
    locals->symtab = nullptr;
    table_changed(locals);
  }
  if (from.pool) {
    OB_CONPOOL* constants = conpool_copy(c, from.pool, pool);
    if (!constants) return false;
    if (to.pool) ob_del_conpool(c, to.pool);
    to.pool = constants;
  }
  if (from.source && from.sourceSize) {
    // sourceSize counts characters without the terminating zero. For 5 characters 12 bytes are
    // reserved, 10 are copied, and the last character is set to zero.
    auto* text = static_cast<char16_t*>(kvstg_alc(c->storage, (from.sourceSize + 1) * 2, pool));
    if (!text) return false;
    std::memcpy(text, from.source, from.sourceSize * 2);
    text[from.sourceSize] = 0;
    to.source = text;
    to.sourceSize = from.sourceSize;
  }
  routine_changed(&to);
  return true;
}

// The class's own prototypes, its routines with their code (in the order of
// their ids, so that the ids stay) and its references to global functions of
// other groups, declared in the class of the new group: 1, or 0 when
// something could not be copied.
std::int32_t copy_class_routines(ob_this* c, OB_GROUP_DATA* from, OB_TYPE_DESCRIPTOR& d, OB_GROUP_DATA* to,
                                 std::uint16_t word) {
  OB_TYPE_DESCRIPTOR* n = type_descriptor(to, word);
  const std::uint16_t oldWord = d.slot->classWord;
  if (!n || !d.classDef || !d.protoElements) return 1;
  // Maps a prototype's index in the old class to its index in the new one. The value 0xFFFF stands
  // for a prototype that was not cloned, and its routine is passed over below.
  std::vector<std::uint16_t> protoOf(d.classDef->w[OB_CDEF_PROTOS], 0xFFFF);
  for (std::uint32_t i = 0; i < protoOf.size(); ++i) {
    std::int32_t st = 0;
    protoOf[i] = ob_type_proto_clone(c, from, oldWord, d.protoElements[i].proto->vtableId, to, word, &st);
  }
  std::int32_t result = 1;
  const std::uint32_t slots = d.routines ? d.routines->slots : 0;
  for (std::uint32_t i = 0; i < slots; ++i) {
    OB_ROUTINE_ENTRY* old = routine_at(d.routines, i);
    if (!old || !old->record || !old->record->inUse || old->record->proto >= protoOf.size() ||
        protoOf[old->record->proto] == 0xFFFF) {
      ob_reserve_routines(c, n->routines, 1, to->subPool);  // an empty slot keeps the ids that follow
      continue;
    }
    const OB_PROTOTYPE& p = *d.protoElements[old->record->proto].proto;
    const char16_t* stored = lookup_name(d.routineNames.lookup, p.moduleId);
    // An event's stored name may start with a plus sign. That sign is cut off before the routine
    // is declared as an event: "+clicked" is declared as "clicked".
    const bool event = (p.bits & 0x0100) != 0;
    if (!stored) {
      result = 0;
      continue;
    }
    const std::u16string name(event && stored[0] == u'+' ? stored + 1 : stored);
    const std::uint16_t proto = protoOf[old->record->proto];
    std::uint16_t id = 0xFFFF;
    std::int32_t st = 0;
    const std::uint16_t module = ob_rout_declare(c, to, n, name.c_str(), nullptr, event ? 1 : 0, 0, proto, 0, &id,
                                                 to->subPool, 0, &st);
    // Code refers to routines by id, so the new routine must land in the same slot as the old one.
    // The top bit is ignored in the comparison: an id of 0x8002 is right for slot 2.
    if (module == OB_NO_INDEX || id == 0xFFFF || (id & 0x7FFFu) != i) {
      result = 0;
      continue;
    }
    // Links the prototype to its routine. The new routine is then opened so that its body can be
    // filled, and is closed again after the copy.
    n->protoElements[proto].proto->routineId = id;
    if (!ob_open_routine(c, n, module)) {
      result = 0;
      continue;
    }
    OB_ROUTINE_ENTRY* made = static_cast<OB_ROUTINE_ENTRY*>(c->currentRoutine);
    if (!copy_routine_body(c, *old, *made, to->subPool)) result = 0;
    ob_close_routine(c);
  }
  // References to global functions of other groups (name entries of kind 1)
  // keep their global symbols, copied with the same indexes.
  const OB_LOOKUP_TABLE* names = d.routineNames.lookup;
  for (std::uint32_t m = 0; names && m < names->highWater && m < names->allocated; ++m) {
    const OB_LOOKUP_ENTRY& e = names->entries[m];
    // The kind is in the five bits above the lowest one: a style with 2 in its low bits gives (2
    // >> 1) & 0x1F = 1. Unused entries and other kinds are skipped.
    if (!(e.value.style & OB_STYLE_INUSE) || ((e.value.style >> 1) & 0x1F) != 1) continue;
    const char16_t* name = lookup_name(names, static_cast<std::uint16_t>(m));
    std::int32_t st = 0;
    if (!name || ob_rout_declare(c, to, n, name, nullptr, 0, 1, 0xFFFF, static_cast<std::uint32_t>(e.value.value),
                                 nullptr, to->subPool, 0, &st) == OB_NO_INDEX) {
      result = 0;
    }
  }
  // Built last, when the prototypes have their routines.
  if (!build_proto_vtable(c, to, word)) result = 0;
  return result;
}

}  // namespace
}  // namespace kvvm::ob

extern "C" {

// Fills a new group with the types, routines and sources of another one. The target is the current
// group while this runs. The constant pool and global symbols come first, because the copied code
// refers to them by offset and index. Returns 1 once at least one type was declared in the target,
// otherwise 0.
std::int32_t ob_copy_group_content(ob_this* c, OB_GROUP_DATA* from, OB_GROUP_DATA* to) {
  const kvvm::ob::LookupsChanging changing;
  if (!from || !to) return 0;
  ob_push_curr_group(c, to);
  // Takes the bits of mask 0x1C from the source and keeps the others of the target. Target flags
  // 0x13 and source flags 0x0C give 0x0F.
  to->flags = static_cast<std::uint16_t>((to->flags & ~0x1Cu) | (from->flags & 0x1Cu));
  to->version = from->version;
  copy_group_tables(c, from, to);
  std::int32_t copied = 0;
  auto* section = static_cast<OB_TYPEDEF*>(from->typeSection);
  const OB_TYPE_TABLE* types = section ? section->table : nullptr;
  for (std::uint32_t i = 0; types && i < types->used; ++i) {
    OB_TYPE_DESCRIPTOR& d = types->descriptors[i];
    if (!d.slot || !(d.slot->word & OB_SLOT_DEFINED)) continue;
    const std::uint16_t kind = slot_kind(d.slot->word);
    // Inherited slots are not copied as types of their own; slots that are not defined were
    // skipped before.
    if (kind == OB_SLOT_INHERITED) continue;
    const char16_t* raw = class_name(from, d.slot->classWord);
    if (!raw) continue;
    // Names are copied into local strings, since declaring types in the target can move the
    // storage that the raw pointers lead to.
    const std::u16string name(raw);
    std::uint16_t ancestor = OB_NO_CLASS, within = OB_NO_CLASS;
    if (kind == OB_SLOT_CLASS && d.classDef) {
      // The ancestor by name as the new group names it (another group's
      // class through an indirect entry), the within-class among its own.
      if (const char16_t* a = class_name(from, d.classDef->w[OB_CDEF_ANCESTOR])) {
        const std::u16string ancestorName(a);
        std::int32_t st = 0;
        ancestor = ob_get_local_class(c, to, ancestorName.c_str(), 2, &st);
      }
      if (const char16_t* w = class_name(from, d.classDef->w[OB_CDEF_WITHIN])) within = ob_type_reference(c, to, w);
    }
    std::int32_t status = 0;
    // The top two bits of the old class word are passed on, so 0x4001 gives 1. The new word may
    // differ from the old one, and everything below uses the new one.
    const std::uint16_t word =
        ob_type_declare(c, to, name.c_str(), static_cast<std::uint16_t>(d.slot->classWord >> 14), kind, ancestor,
                        within, (d.slot->word & OB_SLOT_AUTOINSTANTIATE) ? 1 : 0, &status);
    if (word == OB_NO_CLASS) continue;
    copied = 1;
    OB_TYPE_DESCRIPTOR* n = type_descriptor(to, word);
    if (!n) continue;
    // The source block, copied into the new group's sub-pool.
    if (d.source && d.sourceLength) {
      auto* text = static_cast<char16_t*>(kvstg_alc(c->storage, (d.sourceLength + 1) * 2, to->subPool));
      if (text) {
        std::memcpy(text, d.source, d.sourceLength * 2);
        text[d.sourceLength] = 0;
        ob_set_class_source(c, to, word, text, d.sourceLength);
      }
    }
    if (kind == OB_SLOT_CLASS && n->routines) copy_class_routines(c, from, d, to, word);
  }
  ob_pop_curr_group(c, 1);
  return copied;
}

// Public access to GroupLoader::create_group through the session's loader. The new group has no
// types yet and is already bound into the session's table. Null is returned without a library or
// entry name.
OB_GROUP_DATA* ob_new_group(ob_this* c, const char16_t* library, const char16_t* entry, std::uint32_t lockState,
                            std::uint32_t loadState) {
  if (!library || !entry) return nullptr;
  GroupLoader* l = session_or_new_loader(c);
  if (!l) return nullptr;
  OB_GROUP_DATA* g = l->create_group(c, library, entry, lockState, loadState);
  l->release(c);
  return g;
}

// Copies a loaded group under a new name, which gets the old extension, into a library that may be
// the same or another one. The copy exists in memory and is not written here. Returns the new id,
// or OB_NO_GROUP on failure.
std::uint16_t ob_copy_group(ob_this* c, std::uint16_t id, const char16_t* newName, const char16_t* library) {
  OB_GROUP_DATA* old = ob_group_data(c, id);
  if (!old || !newName || !library || id >= c->groupTableSize) return OB_NO_GROUP;
  const OB_GROUP_ENTRY& e = table(c)[id];
  // Name and load state are taken over before create_group is called, since that can grow the
  // table and make e stale. Later lines index the table again for the same reason.
  const std::u16string oldEntry = e.ref && e.ref->name ? e.ref->name : (e.name ? e.name : u"");
  const std::size_t dot = oldEntry.rfind(u'.');
  const std::u16string entry = std::u16string(newName) + (dot == std::u16string::npos ? u"" : oldEntry.substr(dot));
  const std::uint32_t state = e.ref ? e.ref->loadState : 3;
  GroupLoader* l = session_or_new_loader(c);
  if (!l) return OB_NO_GROUP;
  OB_GROUP_DATA* fresh = l->create_group(c, library, entry.c_str(), OB_LOCK_UNLOCKED, state);
  l->release(c);
  if (!fresh) return OB_NO_GROUP;
  OB_TRACE(c, kTraceDecl, u"Old Group : %s, NewGroup : %s\n", group_name(old), newName);
  // The copy takes the sources too: they are read before the content is
  // copied, and the new group has them without an entry of its own.
  ob_load_group_source(c, id);
  ob_copy_group_content(c, old, fresh);
  // The copy is marked as having its source if the old group has it, both in the session's entry
  // and in the shared reference.
  if (table(c)[id].sourceFlag && fresh->groupId < c->groupTableSize) {
    OB_GROUP_ENTRY& made = table(c)[fresh->groupId];
    made.sourceFlag = 1;
    if (made.ref) made.ref->sourceFlag = 1;
  }
  return fresh->groupId;
}

// Puts new data in place of a group's old data under the same id and name. It needs an entry with
// a reference; otherwise nothing happens and the data stays with the caller. After success the
// data belongs to the reference.
void ob_replace_group(ob_this* c, std::uint16_t id, OB_GROUP_DATA* data) {
  const kvvm::ob::LookupsChanging changing;
  OB_ENTER(c, kTraceDecl, u"ob_replace_group");
  SessionLock s(c);
  if (id >= c->groupTableSize || !data) return;
  OB_GROUP_ENTRY& e = table(c)[id];
  OB_GROUPREF* r = e.ref;
  if (!r) return;
  OB_GROUP_DATA* old = r->data;
  // The instances were made from the old classes and must go while the old data is still in the
  // reference.
  if (old) ob_destroy_group_instances(c, old);
  r->data = data;
  r->loadState = 3;
  data->groupId = id;
  kvvm::ob::set_group_entry_name(data, r->name);
  // Freed first, because an existing copy would be kept with the old group's variables instead of
  // being made from the new data.
  free_group_vars(c, e);
  ob_copy_group_shrsym_table(c, data, 1);
  // The replaced data goes once no session holds the reference.
  if (GroupLoader* l = session_loader(c)) l->retire(c, r, old);
}

}  // extern "C"

namespace kvvm::ob {

// Gives up the session's holds and its loader but leaves the table array, with names, libraries
// and instance slots, in place. ob_release_group_table frees those as well. Without a loader
// nothing is done.
void loader_release(ob_this* c) {
  const kvvm::ob::LookupsChanging changing;
  GroupLoader* l = session_loader(c);
  if (!l) return;
  for (std::uint32_t i = 0; i < c->groupTableSize; ++i) {
    OB_GROUP_ENTRY& e = table(c)[i];
    free_group_vars(c, e);
    if (!e.ref) continue;
    OB_GROUPREF* r = e.ref;
    e.ref = nullptr;
    l->release_ref(c, r);
  }
  c->groupLoader = nullptr;
  l->release(c);
}

void loader_free_table(ob_this* c) { ob_release_group_table(c); }
void loader_grow_table(ob_this* c) { ob_grow_group_table(c); }
void loader_close_liblist(ob_this* c) { ob_close_liblist(c); }
void loader_free_liblist(ob_this* c) {
  const kvvm::ob::LookupsChanging changing;
  shlist* list = liblist(c);
  if (!list) return;
  // The group entries forget their records first: nothing reaches a freed one.
  for (std::uint32_t i = 0; i < c->groupTableSize; ++i) table(c)[i].library = nullptr;
  // The records are collected before they are freed, so the list is not walked while its elements
  // disappear. The list itself goes after them.
  std::vector<OB_LIBREC*> records;
  for (void* e : elements(list)) records.push_back(static_cast<OB_LIBREC*>(e));
  for (OB_LIBREC* r : records) free_librec(c, r);
  shlist_delete(list);
  c->libraryList = nullptr;
}
std::uint16_t loader_group_id(void* g) { return g ? static_cast<OB_GROUP_DATA*>(g)->groupId : OB_NO_GROUP; }
void* loader_group_data(ob_this* c, std::uint16_t id) { return ob_group_data(c, id); }

}  // namespace kvvm::ob

namespace kvvm::ob {

// Reads a group's source into its loaded data, once unless again is set. It returns 1 when the
// source is there, and also when another library is open and the reading is put off, so 1 does not
// promise that the source has been read. On failure it returns 0.
std::int32_t load_group_source(ob_this* c, std::uint16_t id, bool again) {
  const kvvm::ob::LookupsChanging changing;
  if (id == OB_NO_GROUP) return 0;
  OB_GROUP_DATA* g = ob_group_data(c, id);
  // A group that cannot be loaded reads no source: the reason stays in the
  // group search result.
  if (!g || id >= c->groupTableSize) return 0;
  OB_GROUP_ENTRY& e = table(c)[id];
  if (e.sourceFlag && !again) return 1;
  // The context has one library open at a time: while one is open for other
  // work, the source is read at a later call.
  if (c->libraryHandle) return 1;
  const std::u16string library = ob_get_group_lib(c, id) ? ob_get_group_lib(c, id) : u"";
  const std::u16string entry = e.ref && e.ref->name ? e.ref->name : (e.name ? e.name : u"");
  std::uint32_t result = 0;
  const std::int32_t read = ob_load_source_into_group(c, library.c_str(), entry.c_str(), g, &result);
  if (!read) {
    c->groupSearchResult = result;
    return 0;
  }
  // Noted in the reference as well as in the entry, because the reference is shared: a session
  // that binds the group later takes the flag from there and does not read the source again.
  e.sourceFlag = read;
  if (e.ref) e.ref->sourceFlag = read;
  return 1;
}

void source_before_store(ob_this* c, std::uint16_t id) {
  // Called before something is stored into a group, so that the existing source is read first and
  // the stored part does not stand in for the whole.
  if (id == OB_NO_GROUP || id >= c->groupTableSize || table(c)[id].sourceFlag) return;
  if (ob_load_group_source(c, id)) return;
  // A group without a source entry has only what is stored into it.
  if (c->groupSearchResult == 2 || c->groupSearchResult == OB_IO_NO_ENTRY) {
    OB_GROUP_ENTRY& e = table(c)[id];
    e.sourceFlag = 1;
    if (e.ref) e.ref->sourceFlag = 1;
  }
}

}  // namespace kvvm::ob
