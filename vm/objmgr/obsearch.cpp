// Searches across the library list.
#include "vm/objmgr/obsearch.h"

#include <cstring>
#include <string>
#include <vector>

#include "base/containers/shhash.h"
#include "base/libfile/lmi.h"
#include "platform/text/text.h"
#include "vm/objmgr/obentryio.h"
#include "vm/objmgr/obglbsym.h"
#include "vm/objmgr/obgroupio.h"
#include "vm/objmgr/obinternal.h"
#include "vm/objmgr/obloader.h"
#include "vm/objmgr/obtypes.h"
#include "vm/objmgr/obvalue.h"

namespace kvvm::ob {

namespace {

constexpr std::int32_t kTraceSearch = 26;

bool same_name(const char16_t* a, const char16_t* b) { return a && b && kvp::text::lstrcmpi(a, b) == 0; }

std::vector<OB_LIBREC*> records(ob_this* c) {
  std::vector<OB_LIBREC*> out;
  auto* list = static_cast<shlist*>(c->libraryList);
  if (!list) return out;
  const shlist_node* n = list->first;
  for (std::int32_t i = 0; i < list->count && n; ++i, n = n->next) out.push_back(static_cast<OB_LIBREC*>(n->element));
  return out;
}

std::vector<std::u16string> entry_names(ob_this* c, const char16_t* library, bool appl, bool rowpane) {
  std::vector<std::u16string> out;
  shlist* list = ob_list_compiled_entries(c, library, appl, rowpane);
  if (!list) return out;
  const shlist_node* n = list->first;
  for (std::int32_t i = 0; i < list->count && n; ++i, n = n->next) out.emplace_back(static_cast<char16_t*>(n->element));
  ob_free_entry_list(c, list);
  return out;
}

std::u16string stem(const std::u16string& s) {
  const std::size_t dot = s.rfind(u'.');
  return dot == std::u16string::npos ? s : s.substr(0, dot);
}

char16_t ext_letter(const std::u16string& s) {
  const std::size_t dot = s.rfind(u'.');
  return dot == std::u16string::npos || dot + 1 >= s.size() ? 0 : s[dot + 1];
}

OB_GROUP_DATA* group_of(ob_this* c, const char16_t* library, const char16_t* entry) {
  return ob_loader_load_group(c, library, entry, OB_LOCK_UNLOCKED, 0);
}

struct Found {
  std::uint16_t groupId = OB_NO_GROUP;
  std::uint16_t classWord = OB_NO_CLASS;
  std::uint16_t result = 0xFFFF;
  bool found = false;
};

// The symbol of that kind (0 any declaration) in a group.
bool search_group(ob_this* c, OB_GROUP_DATA* g, const char16_t* name, std::uint16_t kind, Found* f) {
  OB_GLBSYM_ENTRY* e = nullptr;
  if (kind == 0) {
    for (std::uint16_t k : {OB_GLB_VARIABLE, OB_GLB_CLASS, OB_GLB_FUNCTION}) {
      if ((e = ob_glbsym_decl_search(c, g, name, k))) break;
    }
  } else {
    e = ob_glbsym_decl_search(c, g, name, kind);
  }
  if (!e) {
    f->groupId = OB_NO_GROUP;
    f->classWord = OB_NO_CLASS;
    f->result = 0xFFFF;
    return false;
  }
  f->groupId = g->groupId;
  f->classWord = e->second;
  f->result = e->third;
  return true;
}

// One library's entries: the first matching entry ends the walk.
void search_library_entries(ob_this* c, const char16_t* library, const char16_t* name, const char16_t* qualified,
                            std::uint16_t kind, Found* f) {
  for (const std::u16string& entry : entry_names(c, library, true, true)) {
    if (qualified) {
      if (!same_name(entry.c_str(), qualified)) continue;
    } else {
      const char16_t letter = ext_letter(entry);
      if (letter == u'a' || letter == u'r') continue;  // applications and Rowpane definitions
      if (!same_name(stem(entry).c_str(), name)) continue;
    }
    OB_GROUP_DATA* g = group_of(c, library, entry.c_str());
    f->found = g != nullptr;
    if (g) search_group(c, g, name, kind, f);
    return;
  }
  f->found = true;
}

void search_in_named_lib(ob_this* c, const char16_t* library, const char16_t* name, std::uint16_t kind, Found* f) {
  f->found = true;
  if (c->applLibrary && c->applName && same_name(c->applLibrary, library)) {
    if (OB_GROUP_DATA* app = group_of(c, library, c->applName)) {
      c->groupSearchResult = 0;
      if (search_group(c, app, name, kind, f)) return;
    }
  }
  std::u16string qualified;
  if (kind == OB_GLB_FUNCTION) qualified = std::u16string(name) + extension_of(OB_OBJ_FUNCTION);
  search_library_entries(c, library, name, kind == OB_GLB_FUNCTION ? qualified.c_str() : nullptr, kind, f);
}

void search_in_lib(ob_this* c, OB_LIBREC* r, const char16_t* name, std::uint16_t kind, Found* f) {
  search_in_named_lib(c, r->name, name, kind, f);
}

// A group built in memory that declares the name: the group of a global
// function is named after it, any other after its class.
OB_GROUP_DATA* built_group_of(ob_this* c, const char16_t* name, std::uint16_t kind) {
  if (!name) return nullptr;
  const std::u16string entry = std::u16string(name) + extension_of(kind == OB_GLB_FUNCTION ? OB_OBJ_FUNCTION
                                                                                          : OB_OBJ_USEROBJECT);
  return ob_loader_built_group(c, entry.c_str());
}

std::uint16_t global_search(ob_this* c, const char16_t* name, std::uint16_t kind, std::uint16_t* groupId,
                            std::uint16_t* classWord) {
  c->groupSearchResult = 0;
  Found f;
  for (OB_LIBREC* r : records(c)) {
    if (r->kind == OB_LIB_IMPLICIT) continue;
    search_in_lib(c, r, name, kind, &f);
    if (f.result != 0xFFFF) break;
  }
  if (f.result == 0xFFFF) {
    if (OB_GROUP_DATA* g = built_group_of(c, name, kind)) search_group(c, g, name, kind, &f);
  }
  if (groupId) *groupId = f.groupId;
  if (classWord) *classWord = f.classWord;
  return f.result;
}

}  // namespace

std::u16string global_decl_entry(const OB_GLOBAL_DECL* d) {
  if (!d || !d->objectName) return {};
  std::u16string name = d->objectName;
  const char16_t* extension = d->objectName + d->cut + 1;
  if (*extension) name += u'.' + std::u16string(extension);
  return name;
}

bool keeps_compiled_entry(const char16_t* name, bool appl, bool rowpane) {
  const std::u16string s(name ? name : u"");
  const std::size_t dot = s.rfind(u'.');
  if (dot == std::u16string::npos || dot + 1 >= s.size()) return false;
  const char16_t a = s[dot + 1];
  const char16_t b = dot + 2 < s.size() ? s[dot + 2] : 0;
  switch (a) {
    case u'f': case u'm': case u'u': case u'w': case u'x':
      return true;
    case u's':
      return b == u't';
    case u'a':
      return appl;
    case u'r':
      return rowpane;
    default:
      return false;
  }
}

}  // namespace kvvm::ob

using namespace kvvm::ob;

namespace {

struct Listing {
  ob_this* context;
  shlist* list;
  bool appl;
  bool rowpane;
};

std::int32_t collect(LmiEntryInfo* info, void* argument) {
  auto* l = static_cast<Listing*>(argument);
  if (info && info->name && keeps_compiled_entry(info->name, l->appl, l->rowpane)) {
    if (char16_t* copy = ob_pool_dup_wstring(l->context, info->name, nullptr)) shlist_insert(l->list, copy);
  }
  return 1;
}

}  // namespace

extern "C" {

shlist* ob_list_compiled_entries(ob_this* c, const char16_t* library, std::int32_t appl, std::int32_t rowpane) {
  LmiLibrary* lib = library ? LMI_OpenLibrary(c->storage, library, LMI_MODE_READ, 0) : nullptr;
  if (!lib) return nullptr;
  Listing l{c, shlist_new(c->storage, nullptr), appl != 0, rowpane != 0};
  if (l.list) LMI_ListEntries(lib, u".*", collect, &l);
  LMI_CloseLibrary(lib);
  return l.list;
}

void ob_free_entry_list(ob_this*, shlist* list) {
  if (list) shlist_deleteFree(list);
}

std::int32_t ob_grp_srch_in_lib(ob_this* c, OB_LIBREC* r, const char16_t* entry) {
  if (!r) return 0;
  for (const std::u16string& e : entry_names(c, r->name, true, true)) {
    if (same_name(e.c_str(), entry)) return 1;
  }
  return 0;
}

const char16_t* ob_grp_srch_in_appl(ob_this* c, const char16_t* entry) {
  for (OB_LIBREC* r : records(c)) {
    if (ob_grp_srch_in_lib(c, r, entry)) return r->name;
  }
  return nullptr;
}

std::uint16_t ob_srch_loaded_type_groups(ob_this* c, OB_LIBREC* r, const char16_t* name, std::uint16_t* groupId) {
  if (groupId) *groupId = OB_NO_GROUP;
  if (!r || !r->groups) return OB_NO_CLASS;
  std::vector<std::uint16_t> ids;
  const shlist_node* n = r->groups->first;
  for (std::int32_t i = 0; i < r->groups->count && n; ++i, n = n->next) {
    ids.push_back(static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(n->element) - 1));
  }
  auto* table = static_cast<OB_GROUP_ENTRY*>(c->groupTable);
  for (std::uint16_t id : ids) {
    if (id >= c->groupTableSize || !table[id].name || ext_letter(table[id].name) != u'g') continue;
    OB_GROUP_DATA* g = ob_group_data(c, id);
    OB_GLBSYM_ENTRY* e = g ? ob_glbsym_decl_search(c, g, name, OB_GLB_CLASS) : nullptr;
    // The first group that declares the class ends the search.
    if (e) {
      if (groupId) *groupId = g->groupId;
      return e->third;
    }
  }
  return OB_NO_CLASS;
}

std::uint16_t ob_class_srch_by_name(ob_this* c, const char16_t* name, std::uint16_t* groupId) {
  c->groupSearchResult = 0;
  std::uint16_t word = OB_NO_CLASS;
  std::uint16_t id = OB_NO_GROUP;
  bool first = true;
  for (OB_LIBREC* r : records(c)) {
    Found f;
    if (r->kind == OB_LIB_LISTED) {
      search_in_lib(c, r, name, OB_GLB_CLASS, &f);
      word = f.result;
      id = f.groupId;
      if (id == OB_NO_GROUP && c->mode == OB_MODE_RUNTIME && first && f.found) {
        word = ob_srch_loaded_type_groups(c, r, name, &id);
      }
    } else if (r->kind == OB_LIB_PSEUDO) {
      word = ob_srch_loaded_type_groups(c, r, name, &id);
      if (id == OB_NO_GROUP) {
        search_in_lib(c, r, name, OB_GLB_CLASS, &f);
        word = f.result;
        id = f.groupId;
      }
    } else {
      continue;
    }
    first = false;
    if (id != OB_NO_GROUP || !f.found) break;
  }
  if (id == OB_NO_GROUP) {
    Found f;
    if (OB_GROUP_DATA* g = built_group_of(c, name, OB_GLB_CLASS); g && search_group(c, g, name, OB_GLB_CLASS, &f)) {
      id = f.groupId;
      word = f.result;
    }
  }
  if (groupId) *groupId = id;
  return id == OB_NO_GROUP ? OB_NO_CLASS : word;
}

std::uint16_t ob_global_decl_search(ob_this* c, const char16_t* name, std::uint16_t* groupId) {
  return global_search(c, name, 0, groupId, nullptr);
}

std::uint16_t ob_global_func_decl_search(ob_this* c, const char16_t* name, std::uint16_t* groupId,
                                         std::uint16_t* classWord) {
  return global_search(c, name, OB_GLB_FUNCTION, groupId, classWord);
}

std::int32_t ob_is_a_system_class(ob_this* c, const char16_t* name) {
  OB_ENTER(c, kTraceSearch, u"ob_is_a_system_class");
  for (OB_LIBREC* r : records(c)) {
    if (r->kind != OB_LIB_PSEUDO) continue;
    std::uint16_t id = OB_NO_GROUP;
    return ob_srch_loaded_type_groups(c, r, name, &id) != OB_NO_CLASS ? 1 : 0;
  }
  return 0;
}

OB_GROUP_DATA* ob_get_appl_info(ob_this* c, std::uint16_t* classWord) {
  if (classWord) *classWord = OB_NO_CLASS;
  if (!c->applName || !c->applLibrary) return nullptr;
  OB_GROUP_DATA* g = group_of(c, c->applLibrary, c->applName);
  if (g && classWord) *classWord = ob_type_reference(c, g, stem(c->applName).c_str());
  return g;
}

}  // extern "C"

namespace {

// The ordinary libraries of the list, in order.
std::vector<std::u16string> ordinary_libraries(ob_this* c) {
  std::vector<std::u16string> out;
  auto* list = static_cast<shlist*>(c->libraryList);
  if (!list) return out;
  const shlist_node* n = list->first;
  for (std::int32_t i = 0; i < list->count && n; ++i, n = n->next) {
    auto* r = static_cast<OB_LIBREC*>(n->element);
    if (r->kind == OB_LIB_LISTED) out.emplace_back(r->name);
  }
  return out;
}

// The names of the entries of one type in one library.
std::vector<std::u16string> names_of_type(ob_this* c, const std::u16string& library, std::uint16_t type) {
  std::vector<std::u16string> out;
  shlist* target = shlist_new(c->storage, nullptr);
  if (!target) return out;
  // The pattern is a regular expression: the extension's dot is escaped.
  const std::u16string pattern = std::u16string(u".+\\") + extension_of(type) + u"$";
  ob_list_library_entries(c, library.c_str(), target, ob_get_group_in_list, pattern.c_str());
  const shlist_node* n = target->first;
  for (std::int32_t i = 0; i < target->count && n; ++i, n = n->next) out.emplace_back(static_cast<char16_t*>(n->element));
  shlist_deleteFree(target);
  return out;
}

char16_t** name_block(ob_this* c, const std::vector<std::u16string>& names, std::uint32_t* count) {
  if (count) *count = static_cast<std::uint32_t>(names.size());
  std::uint32_t bytes = static_cast<std::uint32_t>(names.size() * sizeof(char16_t*));
  for (const auto& n : names) bytes += static_cast<std::uint32_t>((n.size() + 1) * 2);
  if (!bytes) return nullptr;
  auto* block = static_cast<std::uint8_t*>(kvstg_alc(c->storage, bytes, c->infoPool));
  if (!block) {
    if (count) *count = 0;
    return nullptr;
  }
  auto** out = reinterpret_cast<char16_t**>(block);
  auto* text = reinterpret_cast<char16_t*>(block + names.size() * sizeof(char16_t*));
  for (std::size_t i = 0; i < names.size(); ++i) {
    out[i] = text;
    std::memcpy(text, names[i].c_str(), (names[i].size() + 1) * 2);
    text += names[i].size() + 1;
  }
  return out;
}

// A copy of a text in a storage context's pool.
char16_t* copy_in(kvstg_context* storage, kvstg_pool* pool, const std::u16string& text) {
  auto* out = static_cast<char16_t*>(kvstg_alc(storage, static_cast<std::uint32_t>((text.size() + 1) * 2), pool));
  if (out) std::memcpy(out, text.c_str(), (text.size() + 1) * 2);
  return out;
}

}  // namespace

extern "C" {

std::int32_t ob_list_library_entries(ob_this* c, const char16_t* library, shlist* target,
                                     std::int32_t (*callback)(LmiEntryInfo*, void*), const char16_t* pattern) {
  LmiLibrary* lib = library ? LMI_OpenLibrary(c->storage, library, LMI_MODE_READ, 0) : nullptr;
  if (!lib) return 0;
  shlist* previous = c->listingTarget;
  c->listingTarget = target;
  LMI_ListEntries(lib, pattern ? pattern : u".*", callback, c);
  c->listingTarget = previous;
  LMI_CloseLibrary(lib);
  return 1;
}

std::int32_t ob_get_group_in_list(LmiEntryInfo* info, void* context) {
  auto* c = static_cast<ob_this*>(context);
  if (info && info->name && c->listingTarget) {
    if (char16_t* copy = ob_pool_dup_wstring(c, info->name, nullptr)) shlist_insert(c->listingTarget, copy);
  }
  return 1;
}

char16_t** ob_get_objnames_of_class_in_lib(ob_this* c, std::uint16_t type, std::uint32_t* count,
                                           const char16_t* library) {
  std::vector<std::u16string> names;
  for (const auto& n : names_of_type(c, library ? library : u"", type)) names.push_back(stem(n));
  return name_block(c, names, count);
}

char16_t** ob_get_objnames_of_class(ob_this* c, std::uint16_t type, std::uint32_t* count) {
  std::vector<std::u16string> names;
  for (const auto& lib : ordinary_libraries(c)) {
    for (const auto& n : names_of_type(c, lib, type)) names.push_back(stem(n));
  }
  return name_block(c, names, count);
}

std::int32_t ob_has_object_of_class(ob_this* c, std::uint16_t type) {
  for (const auto& lib : ordinary_libraries(c)) {
    if (!names_of_type(c, lib, type).empty()) return 1;
  }
  return 0;
}

std::uint32_t* ob_get_obj_classhndls_of_class(ob_this* c, std::uint16_t type, std::uint32_t* count) {
  std::vector<std::uint32_t> handles;
  for (const auto& lib : ordinary_libraries(c)) {
    for (const auto& entry : names_of_type(c, lib, type)) {
      OB_GROUP_DATA* g = ob_loader_load_group(c, lib.c_str(), entry.c_str(), OB_LOCK_UNLOCKED, 0);
      OB_GLBSYM_ENTRY* e = g ? ob_glbsym_decl_search(c, g, stem(entry).c_str(), OB_GLB_CLASS) : nullptr;
      const std::uint16_t id = g ? g->groupId : OB_NO_GROUP;
      const std::uint16_t word = e ? e->third : OB_NO_CLASS;
      handles.push_back(static_cast<std::uint32_t>(id) | (static_cast<std::uint32_t>(word) << 16));
    }
  }
  if (count) *count = static_cast<std::uint32_t>(handles.size());
  if (handles.empty()) return nullptr;
  auto* out = static_cast<std::uint32_t*>(
      kvstg_alc(c->storage, static_cast<std::uint32_t>(handles.size() * 4), c->infoPool));
  if (out) std::memcpy(out, handles.data(), handles.size() * 4);
  if (!out && count) *count = 0;
  return out;
}

void* ob_get_globdecl_hash_key(void* element) { return static_cast<OB_GLOBAL_DECL*>(element)->objectName; }

std::int32_t ob_add_global_decl_hash_entry(const char16_t* library, const char16_t* entry, shhash* hash) {
  if (!library || !entry || !hash) return 1;
  const std::u16string name = entry;
  if (ext_letter(name) == u'r') return 1;  // Rowpane definitions
  auto* e = static_cast<OB_GLOBAL_DECL*>(kvstg_alc(hash->context, sizeof(OB_GLOBAL_DECL), hash->pool));
  if (!e) return 1;
  // The entry name with its last "." cut to a zero: the key is the object
  // name, and the extension stays behind it.
  const std::u16string object = stem(name);
  e->objectName = copy_in(hash->context, hash->pool, name + std::u16string(1, u'\0'));  // two zeros at the end
  e->cut = static_cast<std::uint32_t>(object.size());
  if (e->objectName && e->cut < name.size()) e->objectName[e->cut] = 0;
  e->library = copy_in(hash->context, hash->pool, library);
  if (!e->objectName || !e->library || shhash_insert(hash, e) != 1) {
    if (e->objectName) kvstg_fee(hash->context, e->objectName);
    if (e->library) kvstg_fee(hash->context, e->library);
    kvstg_fee(hash->context, e);
  }
  return 1;
}

std::int32_t ob_clear_global_decl_hash_entry(void* element, void* storage) {
  auto* d = static_cast<OB_GLOBAL_DECL*>(element);
  auto* st = static_cast<kvstg_context*>(storage);
  if (!d || !st) return 1;
  kvstg_fee(st, d->objectName);
  kvstg_fee(st, d->library);
  kvstg_fee(st, d);
  return 1;
}

shlist* ob_build_global_decl_hash(ob_this* c, kvstg_pool* pool) {
  shlist* list = shlist_new(c->storage, pool);
  if (!list) return nullptr;
  for (OB_LIBREC* r : records(c)) {
    shhash* h = shhash_new(229, ob_get_globdecl_hash_key, 0, 0, c->storage, pool);
    if (!h) continue;
    for (const std::u16string& entry : entry_names(c, r->name, true, true)) {
      ob_add_global_decl_hash_entry(r->name, entry.c_str(), h);
    }
    shlist_insert(list, h);
  }
  return list;
}

OB_GLOBAL_DECL* ob_search_global_decl_hash(ob_this*, shlist* list, const char16_t* name) {
  if (!list || !name) return nullptr;
  const shlist_node* n = list->first;
  for (std::int32_t i = 0; i < list->count && n; ++i, n = n->next) {
    if (void* e = shhash_search(static_cast<shhash*>(n->element), name)) return static_cast<OB_GLOBAL_DECL*>(e);
  }
  return nullptr;
}

void ob_free_global_decl_hash(ob_this* c, shlist* list) {
  if (!list) return;
  const shlist_node* n = list->first;
  for (std::int32_t i = 0; i < list->count && n; ++i, n = n->next) {
    auto* h = static_cast<shhash*>(n->element);
    shhash_traversal(h, c->storage, ob_clear_global_decl_hash_entry);
    shhash_delete(h);
  }
  shlist_delete(list);
}

}  // extern "C"

namespace {

// A search's outputs and its result word.
std::uint16_t answer(const Found& f, std::uint16_t* groupId, std::uint16_t* classWord, std::int32_t* found) {
  if (groupId) *groupId = f.groupId;
  if (classWord) *classWord = f.classWord;
  if (found) *found = f.found ? 1 : 0;
  return f.result;
}

}  // namespace

extern "C" {

std::uint16_t ob_class_srch_by_qualified_name(ob_this* c, OB_LIBREC* r, const char16_t* name, std::uint16_t* groupId,
                                              std::uint16_t* classWord, std::uint16_t qualifyingType,
                                              std::uint16_t kind, std::int32_t* found) {
  Found f;
  if (r && name) {
    std::u16string qualified;
    if (qualifyingType != OB_NO_CLASS) qualified = std::u16string(name) + extension_of(qualifyingType);
    search_library_entries(c, r->name, name, qualifyingType != OB_NO_CLASS ? qualified.c_str() : nullptr, kind, &f);
  } else {
    f.found = true;
  }
  return answer(f, groupId, classWord, found);
}

std::uint16_t ob_func_srch_in_named_lib(ob_this* c, const char16_t* name, const char16_t* library,
                                        std::uint16_t* groupId, std::uint16_t* classWord, std::int32_t* found) {
  c->groupSearchResult = 0;
  Found f;
  if (name && library && ob_add_implicit_librec(c, library)) {
    search_in_named_lib(c, library, name, OB_GLB_FUNCTION, &f);
  } else {
    f.found = true;
  }
  return answer(f, groupId, classWord, found);
}

char16_t** ob_get_global_func_names_in_lib(ob_this* c, const char16_t* library, std::uint32_t* count) {
  return ob_get_objnames_of_class_in_lib(c, OB_OBJ_FUNCTION, count, library);
}

void* ob_get_global_vars_of_class(ob_this* c, std::uint16_t type, std::uint16_t* count) {
  if (count) *count = 0;
  if (!c->applLibrary || !c->applName) return nullptr;
  OB_GROUP_DATA* app = ob_peek_group_by_name(c, c->applLibrary, c->applName);
  return app ? ob_get_global_var_records(c, app, type, count) : nullptr;
}

}  // extern "C"
