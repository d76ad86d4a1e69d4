// Compile lists and hierarchy lists, decided from the libraries' compiled
// entries: their headers and the global symbols of their groups.
#include "vm/objmgr/obcmplist.h"

#include <cstring>
#include <string>
#include <vector>

#include "vm/objmgr/obentryio.h"
#include "vm/objmgr/obglbsym.h"
#include "vm/objmgr/obgroupio.h"
#include "vm/objmgr/obinternal.h"
#include "vm/objmgr/obloader.h"
#include "vm/objmgr/obcollect.h"
#include "vm/objmgr/obsearch.h"
#include "vm/objmgr/obseams.h"
#include "vm/objmgr/obtypes.h"
#include "vm/objmgr/obvalue.h"

namespace kvvm::ob {
namespace {

constexpr std::int32_t kTraceList = 52;
constexpr std::int32_t kTraceProcess = 53;
constexpr std::uint32_t kNoIndex = 0xFFFF;

std::u16string text(const char16_t* t) { return t ? std::u16string(t) : std::u16string(); }

char16_t lower(char16_t ch) { return ch >= u'A' && ch <= u'Z' ? static_cast<char16_t>(ch + 32) : ch; }
bool same_nocase(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}
bool ends_nocase(const std::u16string& s, const std::u16string& tail) {
  return s.size() >= tail.size() && same_nocase(s.substr(s.size() - tail.size()), tail);
}
std::u16string extension(const std::u16string& s) {
  const std::size_t dot = s.rfind(u'.');
  return dot == std::u16string::npos ? std::u16string() : s.substr(dot + 1);
}
std::u16string stem(const std::u16string& s) { return s.substr(0, s.rfind(u'.')); }
std::u16string key_of(const std::u16string& library, const std::u16string& entry) { return library + u" " + entry; }

char16_t* copy(ob_this* c, const std::u16string& t) { return ob_pool_dup_wstring(c, t.c_str(), nullptr); }

std::vector<OB_LIBREC*> library_records(ob_this* c) {
  std::vector<OB_LIBREC*> out;
  auto* list = static_cast<shlist*>(c->libraryList);
  const shlist_node* n = list ? list->first : nullptr;
  for (std::int32_t i = 0; list && i < list->count && n; ++i, n = n->next) {
    out.push_back(static_cast<OB_LIBREC*>(n->element));
  }
  return out;
}
// The libraries named in the list that are not compiled-only.
std::vector<std::u16string> named_libraries(ob_this* c) {
  std::vector<std::u16string> out;
  for (OB_LIBREC* r : library_records(c)) {
    if (r->kind == OB_LIB_LISTED && r->name && !ends_nocase(r->name, u".kvd")) out.emplace_back(r->name);
  }
  return out;
}

// The library's entries matching the pattern; none when it cannot be opened.
std::vector<std::u16string> list_entries(ob_this* c, const std::u16string& library, const char16_t* pattern) {
  std::vector<std::u16string> out;
  shlist* target = shlist_new(c->storage, nullptr);
  if (!target) return out;
  ob_list_library_entries(c, library.c_str(), target, ob_get_group_in_list, pattern);
  const shlist_node* n = target->first;
  for (std::int32_t i = 0; i < target->count && n; ++i, n = n->next) {
    out.emplace_back(static_cast<char16_t*>(n->element));
  }
  ob_free_entry_list(c, target);
  return out;
}

OB_CMPLIST_PAIR* pairs_array(ob_this* c, const std::vector<OB_CMPLIST_PAIR>& pairs, std::uint32_t* count) {
  if (count) *count = 0;
  if (pairs.empty()) return nullptr;
  auto* out = static_cast<OB_CMPLIST_PAIR*>(
      kvstg_alc(c->storage, static_cast<std::uint32_t>(pairs.size() * sizeof(OB_CMPLIST_PAIR)), nullptr));
  if (!out) {
    for (const OB_CMPLIST_PAIR& p : pairs) {
      kvstg_fee(c->storage, p.library);
      kvstg_fee(c->storage, p.entry);
    }
    return nullptr;
  }
  std::memcpy(out, pairs.data(), pairs.size() * sizeof(OB_CMPLIST_PAIR));
  if (count) *count = static_cast<std::uint32_t>(pairs.size());
  return out;
}

std::u16string source_name(ob_this* c, const std::u16string& entry) {
  char16_t* s = ob_get_source_entry_name(c, entry.c_str());
  std::u16string out = text(s);
  if (s) ob_free_memory(c, s);
  return out;
}

// A session switched to the compile-list mode for the length of a call.
class ModeScope {
 public:
  explicit ModeScope(ob_this* c) : c_(c), mode_(c->mode) { c->mode = OB_MODE_COMPILE_LISTS; }
  ~ModeScope() { c_->mode = mode_; }
  ModeScope(const ModeScope&) = delete;
  ModeScope& operator=(const ModeScope&) = delete;

 private:
  ob_this* c_;
  std::int32_t mode_;
};

// ---- The ordered compile list ----------------------------------------------------------

class CompileList {
 public:
  explicit CompileList(ob_this* c) : c_(c) {
    hash_ = shhash_new(229, ob_get_cmplist_hash_key, 0, 0, c->storage, nullptr);
    decls_ = ob_build_global_decl_hash(c, c->compilePool);
  }
  ~CompileList() {
    if (hash_) {
      shhash_traversal(hash_, c_->storage, ob_clear_cmplist_hash_node);
      shhash_delete(hash_);
    }
    if (decls_) ob_free_global_decl_hash(c_, decls_);
  }
  CompileList(const CompileList&) = delete;
  CompileList& operator=(const CompileList&) = delete;

  bool ready() const { return hash_ != nullptr; }

  // One entry of a pass: examined unless it was already, fully.
  void visit(const std::u16string& library, const std::u16string& entry, bool force) {
    OB_CMPLIST_NODE* node = find(library, entry);
    if (!node || node->state == OB_CMP_DEFERRED) {
      std::uint32_t time = 0;
      process(library, entry, node, true, force, &time);
      seams().clear_unlocked_groups(c_);
    }
  }
  void add_source(const std::u16string& library, const std::u16string& entry) {
    output_.push_back({copy(c_, library), copy(c_, entry)});
  }

  // The pairs of every node to compile, behind the sources added directly.
  OB_CMPLIST_PAIR* finish(std::uint32_t* count, std::uint32_t* flags) {
    std::uint32_t bits = 0;
    for (OB_CMPLIST_NODE* n : nodes_) {
      if (n->state == OB_CMP_DONTCOMPILE || n->state == OB_CMP_DEFERRED) {
        OB_TRACE(c_, kTraceList, u"Don't Compile: %s in %s type %s\n", n->entry, n->library,
                 compile_state_name(n->state));
        continue;
      }
      const std::u16string source = source_name(c_, n->entry);
      OB_TRACE(c_, kTraceList, u"Compile: %s in %s type %s\n", source.c_str(), n->library,
               compile_state_name(n->state));
      output_.push_back({n->library, copy(c_, source)});
      n->library = nullptr;  // moved into the pair
      if (n->state == OB_CMP_PARTIALLY_BUILT) bits |= OB_CMPLIST_PARTIAL_FLAG;
      if (n->state == OB_CMP_VERSION) bits |= OB_CMPLIST_VERSION_FLAG;
    }
    if (bits & OB_CMPLIST_PARTIAL_FLAG) OB_TRACE(c_, kTraceList, u"Compile Inconsistencies.\n");
    if (bits & OB_CMPLIST_VERSION_FLAG) OB_TRACE(c_, kTraceList, u"Version Inconsistencies.\n");
    if (!bits) OB_TRACE(c_, kTraceList, u"No Inconsistencies.\n");
    if (flags) *flags = bits;
    OB_CMPLIST_PAIR* out = pairs_array(c_, output_, count);
    output_.clear();
    return out;
  }

 private:
  OB_CMPLIST_NODE* find(const std::u16string& library, const std::u16string& entry) {
    const std::u16string key = key_of(library, entry);
    return static_cast<OB_CMPLIST_NODE*>(shhash_search(hash_, key.c_str()));
  }

  OB_CMPLIST_NODE* add(const std::u16string& library, const std::u16string& entry, std::uint32_t state,
                       std::uint32_t time) {
    auto* n = static_cast<OB_CMPLIST_NODE*>(kvstg_alc(c_->storage, sizeof(OB_CMPLIST_NODE), nullptr));
    if (!n) return nullptr;
    n->entry = copy(c_, entry);
    n->library = copy(c_, library);
    n->key = copy(c_, key_of(library, entry));
    n->state = state;
    n->time = time;
    if (!n->entry || !n->library || !n->key || shhash_insert(hash_, n) != 1) {
      ob_clear_cmplist_hash_node(n, c_->storage);
      return nullptr;
    }
    nodes_.push_back(n);
    return n;
  }
  // Sets the state of the node, made when there is none.
  OB_CMPLIST_NODE* mark(OB_CMPLIST_NODE* node, const std::u16string& library, const std::u16string& entry,
                        std::uint32_t state, std::uint32_t time) {
    if (node) {
      node->state = state;
    } else {
      node = add(library, entry, state, time);
    }
    OB_TRACE(c_, kTraceProcess, u"    Adding: %s in %s to compile list (%ul)\n", entry.c_str(), library.c_str(),
             state);
    return node;
  }

  // Whether the used object must be compiled before the referring group,
  // with the used object's time.
  bool dependency(const std::u16string& library, const std::u16string& entry, OB_GROUP_DATA* referring, bool force,
                  std::uint32_t* time) {
    OB_CMPLIST_NODE* used = find(library, entry);
    *time = 0;
    if (used && used->state != OB_CMP_DEFERRED) {
      *time = used->time;
    } else {
      const std::uint16_t id = referring->groupId;
      ob_lock_group(c_, id, 0);
      used = process(library, entry, used, false, force, time);
      ob_unlock_group(c_, id);
    }
    if (used && (used->state == OB_CMP_INHERITED || used->state == OB_CMP_VERSION ||
                 used->state == OB_CMP_PARTIALLY_BUILT)) {
      return true;
    }
    return *time > referring->secondStamp;
  }

  // A class name used or referred to: "compile" when its object must be
  // compiled first or the name is known nowhere (*unknown set).
  bool class_dependency(const char16_t* name, OB_GROUP_DATA* g, bool force, std::uint32_t* time, bool* unknown) {
    *time = 0;
    OB_GLOBAL_DECL* d = name ? ob_search_global_decl_hash(c_, decls_, name) : nullptr;
    if (d) return dependency(text(d->library), global_decl_entry(d), g, force, time);
    auto* system = static_cast<OB_GROUP_DATA*>(c_->systemGroup);
    if (name && system && ob_type_reference(c_, system, name) != OB_NO_CLASS) return false;
    *unknown = true;
    return true;
  }

  OB_CMPLIST_NODE* process(const std::u16string& library, const std::u16string& entry, OB_CMPLIST_NODE* node,
                           bool fully, bool force, std::uint32_t* timeOut) {
    OB_TRACE(c_, kTraceProcess, u"Processing: %s in %s\n", entry.c_str(), library.c_str());
    std::uint32_t result = 0;
    OB_GROUP_DATA* header = ob_read_group_header(c_, library.c_str(), entry.c_str(), &result);
    if (!header || header->version < OB_VERSION_DECLS) {
      const std::uint32_t time = header ? header->changeTime : 0;
      if (header) ob_free_memory(c_, header);
      *timeOut = time;
      return mark(node, library, entry, OB_CMP_VERSION, time);
    }
    ob_free_memory(c_, header);
    OB_GROUP_DATA* g = ob_peek_group_by_name(c_, library.c_str(), entry.c_str());
    *timeOut = 0;
    if (!g || !g->glbsym) return node;
    std::uint32_t time = g->changeTime;
    const bool partial = ob_group_kind(g->flags) == 1;

    if (!node) {
      // Any class in use that must be compiled first decides.
      bool compile = false, unknown = false;
      for (std::uint32_t i = 0; i < g->glbsym->count; ++i) {
        const OB_GLBSYM_ENTRY e = g->glbsym->entries[i];
        if (ob_glbsym_kind(e) != OB_GLB_CLASS || ob_glbsym_state(e) != OB_GLB_REFERENCE || ob_glbsym_level(e) != 0) {
          continue;
        }
        std::uint32_t used = 0;
        if (class_dependency(glbsym_name(g, e), g, force, &used, &unknown)) compile = true;
        if (used > time) time = used;
        g = ob_peek_group_by_name(c_, library.c_str(), entry.c_str());  // held by its lock meanwhile
        if (!g || !g->glbsym) return node;
      }
      if (compile) {
        *timeOut = time;
        return mark(nullptr, library, entry, unknown || partial ? OB_CMP_PARTIALLY_BUILT : OB_CMP_INHERITED, time);
      }
    }
    *timeOut = node ? node->time : time;
    if (g->version < OB_VERSION_CURRENT || partial || force) {
      return mark(node, library, entry, partial ? OB_CMP_PARTIALLY_BUILT : OB_CMP_VERSION, time);
    }
    if (!fully) return node ? node : add(library, entry, OB_CMP_DEFERRED, time);

    std::uint32_t index = 0;
    while (OB_GLBSYM_ENTRY* r = ob_next_glbsym_ref(c_, g->glbsym, &index)) {
      const OB_GLBSYM_ENTRY e = *r;
      const std::uint16_t kind = ob_glbsym_kind(e);
      const char16_t* name = glbsym_name(g, e);
      bool compile = false;
      std::uint32_t used = 0;
      if (kind == OB_GLB_FUNCTION || (kind == OB_GLB_CLASS && ob_glbsym_level(e) <= 2)) {
        bool unknown = false;
        compile = class_dependency(name, g, false, &used, &unknown);
      } else if (kind == OB_GLB_VARIABLE && checks_global_variable(name) && c_->applLibrary && c_->applName) {
        // Global variables are declared by the application object.
        compile = dependency(text(c_->applLibrary), text(c_->applName), g, false, &used);
      }
      if (compile) return mark(node, library, entry, OB_CMP_REFERENCE, time);
      g = ob_peek_group_by_name(c_, library.c_str(), entry.c_str());
      if (!g || !g->glbsym) break;
    }
    if (!node) return add(library, entry, OB_CMP_DONTCOMPILE, time);
    if (node->state == OB_CMP_DEFERRED) node->state = OB_CMP_DONTCOMPILE;
    return node;
  }

  ob_this* c_;
  shhash* hash_ = nullptr;
  shlist* decls_ = nullptr;
  std::vector<OB_CMPLIST_NODE*> nodes_;
  std::vector<OB_CMPLIST_PAIR> output_;
};

// ---- The hierarchy list ----------------------------------------------------------------

class Hierarchy {
 public:
  explicit Hierarchy(ob_this* c) : c_(c) {
    hash_ = shhash_new(17, ob_get_hierlist_hash_key, 0, 0, c->storage, nullptr);
  }
  ~Hierarchy() {
    if (hash_) {
      shhash_traversal(hash_, c_->storage, ob_clear_hierlist_hash_node);
      shhash_delete(hash_);
    }
    for (OB_HIERLIST_ITEM& i : items_) kvstg_fee(c_->storage, i.name);
  }
  Hierarchy(const Hierarchy&) = delete;
  Hierarchy& operator=(const Hierarchy&) = delete;

  bool ready() const { return hash_ != nullptr; }
  bool known(const std::u16string& library, const std::u16string& entry) {
    return shhash_search(hash_, key_of(library, entry).c_str()) != nullptr;
  }

  // The index of the entry's item, its ancestor's item added first.
  std::uint32_t add(const std::u16string& library, const std::u16string& entry, int depth = 0) {
    if (auto* n = static_cast<OB_HIERLIST_NODE*>(shhash_search(hash_, key_of(library, entry).c_str()))) {
      return n->index;
    }
    OB_GROUP_DATA* g = depth < 64 ? ob_peek_group_by_name(c_, library.c_str(), entry.c_str()) : nullptr;
    if (!g || !g->glbsym) return kNoIndex;
    const std::uint16_t id = g->groupId;
    std::uint32_t ancestor = kNoIndex;
    std::uint16_t word = OB_NO_CLASS;
    for (std::uint32_t i = 0; g && g->glbsym && i < g->glbsym->count; ++i) {
      const OB_GLBSYM_ENTRY e = g->glbsym->entries[i];
      if (ob_glbsym_kind(e) != OB_GLB_CLASS) continue;
      if (ob_glbsym_state(e) == OB_GLB_DECLARATION) {
        if (word == OB_NO_CLASS) word = e.third;
        continue;
      }
      if (ob_glbsym_level(e) != 0 || !(e.flags & 0x0400)) continue;
      std::uint16_t ancestorGroup = OB_NO_GROUP;
      const std::u16string name = text(glbsym_name(g, e));
      if (ob_class_srch_by_name(c_, name.c_str(), &ancestorGroup) == OB_NO_CLASS) continue;
      if (ancestorGroup >= c_->groupTableSize) continue;
      const OB_GROUP_ENTRY& a = static_cast<OB_GROUP_ENTRY*>(c_->groupTable)[ancestorGroup];
      if (a.lockState == OB_LOCK_PERMANENT || !a.name) continue;  // the system group
      const std::u16string ancestorLib = text(ob_get_group_lib(c_, ancestorGroup));
      const std::u16string ancestorEntry = text(a.ref && a.ref->name ? a.ref->name : a.name);
      if (auto* n = static_cast<OB_HIERLIST_NODE*>(shhash_search(hash_, key_of(ancestorLib, ancestorEntry).c_str()))) {
        ancestor = n->index;
      } else {
        ob_lock_group(c_, id, 0);
        ancestor = add(ancestorLib, ancestorEntry, depth + 1);
        ob_unlock_group(c_, id);
      }
      g = ob_peek_group_by_name(c_, library.c_str(), entry.c_str());
    }
    OB_HIERLIST_ITEM item{copy(c_, stem(entry)), ob_make_class_hndl(id, word), ancestor};
    auto* node = static_cast<OB_HIERLIST_NODE*>(kvstg_alc(c_->storage, sizeof(OB_HIERLIST_NODE), nullptr));
    if (!item.name || !node) {
      kvstg_fee(c_->storage, item.name);
      kvstg_fee(c_->storage, node);
      return kNoIndex;
    }
    node->key = copy(c_, key_of(library, entry));
    node->index = static_cast<std::uint32_t>(items_.size());
    items_.push_back(item);
    if (!node->key || shhash_insert(hash_, node) != 1) ob_clear_hierlist_hash_node(node, c_->storage);
    return static_cast<std::uint32_t>(items_.size() - 1);
  }

  OB_HIERLIST_ITEM* finish(std::uint32_t* count) {
    if (count) *count = 0;
    if (items_.empty()) return nullptr;
    auto* out = static_cast<OB_HIERLIST_ITEM*>(
        kvstg_alc(c_->storage, static_cast<std::uint32_t>(items_.size() * sizeof(OB_HIERLIST_ITEM)), nullptr));
    if (!out) return nullptr;
    std::memcpy(out, items_.data(), items_.size() * sizeof(OB_HIERLIST_ITEM));
    if (count) *count = static_cast<std::uint32_t>(items_.size());
    items_.clear();
    return out;
  }

 private:
  ob_this* c_;
  shhash* hash_ = nullptr;
  std::vector<OB_HIERLIST_ITEM> items_;
};

char16_t type_letter(std::uint16_t objectType) {
  switch (objectType) {
    case 0x4080: return u'u';
    case 0x4081: return u'a';
    case 0x4085: return u'w';
    case 0x40AF: return u'm';
    default: return 0;
  }
}

}  // namespace

const char16_t* compile_state_name(std::uint32_t state) {
  switch (state) {
    case OB_CMP_INHERITED: return u"OB_CMP_INHERITED";
    case OB_CMP_REFERENCE: return u"OB_CMP_REFERENCE";
    case OB_CMP_VERSION: return u"OB_CMP_VERSION";
    case OB_CMP_PARTIALLY_BUILT: return u"OB_CMP_PARTIALLY_BUILT";
    case OB_CMP_DONTCOMPILE: return u"OB_CMP_DONTCOMPILE";
    case OB_CMP_DEFERRED: return u"OB_CMP_DEFERRED";
    default: return u"<unknown>";
  }
}

bool checks_global_variable(const char16_t* name) {
  if (!name) return false;
  for (const char16_t* excluded : {u"sqlca", u"sqlda", u"sqlsa", u"error", u"message"}) {
    if (same_nocase(name, excluded)) return false;
  }
  return true;
}

}  // namespace kvvm::ob

using namespace kvvm::ob;

extern "C" {

void* ob_get_cmplist_hash_key(void* node) { return static_cast<OB_CMPLIST_NODE*>(node)->key; }

std::int32_t ob_clear_cmplist_hash_node(void* node, void* storage) {
  auto* n = static_cast<OB_CMPLIST_NODE*>(node);
  auto* st = static_cast<kvstg_context*>(storage);
  if (!n || !st) return 1;
  if (n->entry) kvstg_fee(st, n->entry);
  if (n->library) kvstg_fee(st, n->library);
  if (n->key) kvstg_fee(st, n->key);
  kvstg_fee(st, n);
  return 1;
}

void* ob_get_hierlist_hash_key(void* node) { return static_cast<OB_HIERLIST_NODE*>(node)->key; }

std::int32_t ob_clear_hierlist_hash_node(void* node, void* storage) {
  auto* n = static_cast<OB_HIERLIST_NODE*>(node);
  auto* st = static_cast<kvstg_context*>(storage);
  if (!n || !st) return 1;
  if (n->key) kvstg_fee(st, n->key);
  kvstg_fee(st, n);
  return 1;
}

OB_CMPLIST_PAIR* ob_build_ordered_compile_list(ob_this* c, std::int32_t how, std::uint32_t* count,
                                               std::uint32_t* flags) {
  OB_ENTER(c, kTraceList, u"ob_build_ordered_compile_list");
  if (count) *count = 0;
  if (flags) *flags = 0;
  ModeScope mode(c);
  CompileList list(c);
  if (!list.ready()) return nullptr;
  const bool force = how == 1;
  const std::vector<std::u16string> libraries = named_libraries(c);
  for (const std::u16string& lib : libraries) {
    for (const std::u16string& entry : list_entries(c, lib, u".+\\.apl")) list.visit(lib, entry, force);
  }
  static const char16_t* const kKinds[] = {u"fun", u"men", u"xxy", u"str", u"udo", u"win"};
  for (const std::u16string& lib : libraries) {
    for (const std::u16string& entry : list_entries(c, lib, u".*")) {
      const std::u16string ext = extension(entry);
      bool wanted = false;
      for (const char16_t* k : kKinds) wanted = wanted || ext == k;
      if (wanted) list.visit(lib, entry, force);
    }
    if (how != 0) {
      for (const std::u16string& entry : list_entries(c, lib, u".+\\.srr$")) list.add_source(lib, entry);
    }
  }
  return list.finish(count, flags);
}

void ob_free_ordered_compile_list(ob_this* c, OB_CMPLIST_PAIR* list, std::uint32_t count) {
  OB_ENTER(c, kTraceList, u"ob_free_ordered_compile_list");
  if (!list) return;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (list[i].library) kvstg_fee(c->storage, list[i].library);
    if (list[i].entry) kvstg_fee(c->storage, list[i].entry);
  }
  kvstg_fee(c->storage, list);
}

OB_CMPLIST_PAIR* ob_build_compile_list(ob_this* c, std::uint32_t* count) {
  std::vector<OB_CMPLIST_PAIR> pairs;
  for (const std::u16string& lib : named_libraries(c)) {
    std::vector<std::u16string> compiled;
    if (shlist* l = ob_list_compiled_entries(c, lib.c_str(), 1, 1)) {
      const shlist_node* n = l->first;
      for (std::int32_t i = 0; i < l->count && n; ++i, n = n->next) compiled.emplace_back(static_cast<char16_t*>(n->element));
      ob_free_entry_list(c, l);
    }
    for (const std::u16string& entry : compiled) {
      if (ob_open_lib_for_write(c, lib.c_str()) != 0) continue;
      ob_lib_entry_delete(c, entry.c_str());
      ob_close_lib(c);
    }
    for (const std::u16string& entry : list_entries(c, lib, u".sr*")) {
      const std::u16string ext = extension(entry);
      if (ext.size() < 2 || ext[0] != u's' || ext[1] != u'r') continue;
      if (ext.size() > 2 && (ext[2] == u'j' || ext[2] == u'p' || ext[2] == u'q')) continue;
      pairs.push_back({copy(c, lib), copy(c, entry)});
    }
  }
  return pairs_array(c, pairs, count);
}

OB_HIERLIST_ITEM* ob_build_hierarchy_list(ob_this* c, std::uint32_t* count, std::uint16_t objectType) {
  OB_ENTER(c, kTraceList, u"ob_build_hierarchy_list");
  if (count) *count = 0;
  const char16_t letter = type_letter(objectType);
  if (!letter) return nullptr;
  ModeScope mode(c);
  Hierarchy list(c);
  if (!list.ready()) return nullptr;
  std::vector<std::u16string> libraries;
  for (OB_LIBREC* r : library_records(c)) {
    if (r->name) libraries.emplace_back(r->name);
  }
  for (const std::u16string& lib : libraries) {
    for (const std::u16string& entry : list_entries(c, lib, u".*")) {
      const std::u16string ext = extension(entry);
      if (ext.empty() || ext[0] != letter || list.known(lib, entry)) continue;
      list.add(lib, entry);
      seams().clear_unlocked_groups(c);
    }
  }
  return list.finish(count);
}

void ob_free_hierarchy_list(ob_this* c, OB_HIERLIST_ITEM* list, std::uint32_t count) {
  OB_ENTER(c, kTraceList, u"ob_free_hierarchy_list");
  if (!list) return;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (list[i].name) kvstg_fee(c->storage, list[i].name);
  }
  kvstg_fee(c->storage, list);
}

}  // extern "C"
