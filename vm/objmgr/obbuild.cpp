// Deliverable libraries: a library's entries copied into a new one (or its
// groups compiled to machine code), and the consolidated library that
// gathers several libraries' entries with the duplicates listed.
#include "vm/objmgr/obbuild.h"

#include <string>
#include <vector>

#include "base/files/osfile.h"
#include "base/heap/kvheap.h"
#include "base/libexe/libexe.h"
#include "base/libfile/lmi.h"
#include "base/memory/kvstg.h"
#include "platform/text/text.h"
#include "platform/user/timer.h"
#include "vm/objmgr/obcollect.h"
#include "vm/objmgr/obcompiler.h"
#include "vm/objmgr/obgroupsave.h"
#include "vm/objmgr/oblink.h"
#include "vm/objmgr/obtypedef.h"
#include "vm/objmgr/obclassdecl.h"
#include "vm/objmgr/obclsinfo.h"
#include "base/containers/shhash.h"
#include "base/paths/ospath.h"
#include "vm/objmgr/obexe.h"
#include "vm/objmgr/obinternal.h"
#include "vm/objmgr/obloader.h"
#include "vm/objmgr/obsearch.h"
#include "vm/objmgr/obvalue.h"

namespace kvvm::ob {
namespace {

constexpr std::uint32_t kWarningBytes = 8192;
constexpr std::int32_t kTraceTimes = 91;
char16_t g_warning[kWarningBytes / 2];

// The lower-case letters after the last ".", empty without one.
std::u16string extension(const std::u16string& name) {
  const std::size_t dot = name.rfind(u'.');
  std::u16string out = dot == std::u16string::npos ? std::u16string() : name.substr(dot + 1);
  for (char16_t& ch : out) {
    if (ch >= u'A' && ch <= u'Z') ch = static_cast<char16_t>(ch + 32);
  }
  return out;
}

// The entry names of the library that match the pattern (copies in the
// storage context); null when the library cannot be listed.
shlist* list_entries(ob_this* c, const char16_t* library, const char16_t* pattern) {
  shlist* list = shlist_new(c->storage, nullptr);
  if (!list) return nullptr;
  if (ob_list_library_entries(c, library, list, ob_get_group_in_list, pattern) != 1) {
    shlist_delete(list);
    return nullptr;
  }
  return list;
}

void free_names(ob_this* c, shlist* list) {
  if (!list) return;
  for (void* e : list_elements(list)) kvstg_fee(c->storage, e);
  shlist_delete(list);
}

// Calls the request's progress callback: false when it cancels.
bool progress(OB_BUILD_REQUEST* r, std::int32_t kind, const char16_t* name, const char16_t* library) {
  if (!r->progress) return true;
  r->progressKind = kind;
  r->progressName = name;
  r->progressLibrary = library;
  return r->progress(r) != 0;
}

// A failed machine-code step reports the message the compiler left in the request.
void report_compiler_message(ob_this* c, OB_BUILD_REQUEST* r) {
  ob_add_link_error(c, r->messageId, nullptr, r->messageArgument);
}

// Appends one duplicate to the warning text while it stays below its size.
void note_duplicate(char16_t* warning, std::uint32_t warningBytes, const char16_t* name, const char16_t* library) {
  std::u16string text(warning);
  if (text.empty()) text = format_message(25961, nullptr);
  const std::u16string line = std::u16string(name) + u" (" + library + u")\r\n";
  if ((text.size() + std::char_traits<char16_t>::length(name) + std::char_traits<char16_t>::length(library)) * 2 +
          14 <
      warningBytes) {
    text += line;
  }
  if ((text.size() + 1) * 2 > warningBytes) return;  // not even the heading fits
  std::char_traits<char16_t>::copy(warning, text.c_str(), text.size() + 1);
}

// Whether a listed entry is copied: no property entries and, of the source
// entries, only those of pipelines and queries.
bool copied(const std::u16string& name) {
  const std::u16string ext = extension(name);
  if (ext.rfind(u"pr", 0) == 0) return false;
  if (ext.rfind(u"sr", 0) == 0) return ext.size() >= 3 && (ext[2] == u'p' || ext[2] == u'q');
  return true;
}

bool same_path(const char16_t* a, const char16_t* b) { return a && b && kvp::text::lstrcmpi(a, b) == 0; }

}  // namespace

std::int32_t ob_copy_lib_entries(ob_this* c, OB_BUILD_REQUEST* r, shlist* list, char16_t* warning,
                                 std::uint32_t warningBytes) {
  const char16_t* target = r->target;
  for (void* e : list_elements(list)) {
    const auto* name = static_cast<const char16_t*>(e);
    if (!name || !copied(name)) continue;
    if (LMI_FindEntry(c->storage, name, target) == LMI_OK) {
      if (warning) note_duplicate(warning, warningBytes, name, r->source);
      continue;
    }
    if (!progress(r, OB_PROGRESS_ENTRY, name, r->source)) return 0;
    if (LMI_CopyEntry(c->storage, name, nullptr, r->source, target) != LMI_OK) return 0;
  }
  return 1;
}

std::int32_t ob_generate_machine_code(ob_this* c, OB_BUILD_REQUEST* r, shlist* list) {
  OB_TRACE(c, kTraceTimes, u"%ld 'Starting .dll generation'\n", static_cast<std::int32_t>(kvp::usr::get_tick_count()));
  const std::int32_t mode = c->mode;
  c->mode = OB_MODE_BUILD;
  std::int32_t result = 1;
  const auto request = reinterpret_cast<std::intptr_t>(r);
  const auto session = reinterpret_cast<std::intptr_t>(c);
  if (!ob_cm_gen_exe_setup(c, session, request)) {
    report_compiler_message(c, r);
    result = 0;
  }
  for (void* e : list_elements(list)) {
    if (result != 1) break;
    const std::u16string name = static_cast<const char16_t*>(e);
    const std::u16string ext = extension(name);
    const bool code = !ext.empty() && (std::u16string(u"afgmuwx").find(ext[0]) != std::u16string::npos ||
                                       ext.rfind(u"st", 0) == 0);
    if (!code) continue;
    result = 0;
    OB_GROUP_DATA* g = ob_loader_load_group(c, r->source, name.c_str(), OB_LOCK_UNLOCKED, 0);
    if (!g) continue;
    if (ob_cm_gen_group_code(c, session, request, g->groupId)) {
      result = 1;
    } else {
      report_compiler_message(c, r);
    }
  }
  if (c->buildOutput) LMI_CloseExecutable(static_cast<LmiLibrary*>(c->buildOutput));
  c->buildOutput = nullptr;
  if (!ob_cm_gen_finish_up(c, session, request, result != 1 ? 1 : 0, 0)) {
    report_compiler_message(c, r);
    result = 0;
  }
  c->mode = mode;
  ob_clear_unlocked_groups(c);
  OB_TRACE(c, kTraceTimes, u"%ld 'Finished .dll generation'\n", static_cast<std::int32_t>(kvp::usr::get_tick_count()));
  return result;
}

namespace {

OB_GROUP_ENTRY* entry_of(ob_this* c, std::uint32_t id) {
  return id < c->groupTableSize ? &static_cast<OB_GROUP_ENTRY*>(c->groupTable)[id] : nullptr;
}

// The linked groups a deliverable carries: not of the virtual machine's
// pseudo-library, not of a separate dynamic library.
bool carried(ob_this* c, std::uint32_t id) {
  OB_GROUP_ENTRY* e = entry_of(c, id);
  if (!e || e->dynamicLibrary) return false;
  const std::vector<void*> records = list_elements(static_cast<shlist*>(c->libraryList));
  return !records.empty() && e->library != static_cast<OB_LIBREC*>(records[0]);
}

bool system_name(const char16_t* name) { return name && name[0] == u'_'; }

// The keys of the resource table, each followed by CR LF.
std::vector<std::u16string> resource_keys(ob_this* c) {
  std::vector<std::u16string> keys;
  auto* table = static_cast<shhash*>(c->resourceTable);
  if (!table) return keys;
  shhash_traversal(table, &keys, [](void* element, void* argument) -> std::int32_t {
    static_cast<std::vector<std::u16string>*>(argument)->emplace_back(static_cast<const char16_t*>(element));
    return 1;
  });
  return keys;
}

std::u16string application_folder(ob_this* c) {
  char16_t folder[1024] = {};
  if (!c->applLibrary || osFileGetDirectory(c->applLibrary, folder, 1024) <= 0) return {};
  return folder;
}

// Hands the resource table's keys to the library manager's copy: its answer.
std::int32_t copy_resources(ob_this* c, void* window, LmiLibrary* library, const char16_t* path) {
  std::u16string text;
  std::uint32_t bytes = 0;
  for (const std::u16string& k : resource_keys(c)) {
    text += k + u"\r\n";
    bytes += static_cast<std::uint32_t>(k.size()) * 2 + 4;
  }
  if (text.empty()) return 1;
  const std::u16string folder = application_folder(c);
  return LMI_CopyResourceFileBuffer(c->storage, window, library, path, text.c_str(), bytes, folder.c_str());
}

void trace_time(ob_this* c, const char16_t* what) {
  OB_TRACE(c, kTraceTimes, u"%ld '%s'\n", static_cast<std::int32_t>(kvp::usr::get_tick_count()), what);
}

// The application's group loaded again and its class stored: its id, or 0xFFFF.
std::uint16_t load_application(ob_this* c) {
  OB_GROUP_DATA* app = c->applLibrary && c->applName
                           ? ob_loader_load_group(c, c->applLibrary, c->applName, OB_LOCK_UNLOCKED, 0)
                           : nullptr;
  if (!app) return OB_NO_GROUP;
  std::u16string base(c->applName);
  base = base.substr(0, base.rfind(u'.'));
  c->applClassHandle = ob_class_reference(c, app->groupId, base.c_str());
  return app->groupId;
}

// The session's groups forgotten but the system group, the application's
// group loaded again and the project linked from it: false on a link error.
bool link_application(ob_this* c, std::uint16_t* app) {
  ob_clear_unlocked_groups(c);
  ob_loader_drop_groups(c, 1, OB_NO_GROUP, 0);
  *app = load_application(c);
  c->linkedGroupCount = 0;
  c->linkErrorFlag = 0;
  trace_time(c, u"Before doing link");
  const std::int32_t linked = *app != OB_NO_GROUP ? ob_link_project(c, *app) : 0;
  trace_time(c, u"After doing link");
  return linked && !c->linkErrorFlag;
}

}  // namespace

void free_resource_table(ob_this* c) {
  auto* table = static_cast<shhash*>(c->resourceTable);
  if (!table) return;
  shhash_traversal(table, c->storage, [](void* element, void* storage) -> std::int32_t {
    kvstg_fee(static_cast<kvstg_context*>(storage), element);
    return 1;
  });
  shhash_delete(table);
  c->resourceTable = nullptr;
}

void new_resource_table(ob_this* c) {
  free_resource_table(c);
  c->resourceTable = shhash_new(17, ob_resource_key, 1, 0, c->storage, c->compilePool);
}

std::int32_t ob_write_linked_groups(ob_this* c, OB_BUILD_REQUEST* r) {
  auto* out = static_cast<LmiLibrary*>(c->buildOutput);
  if (!out) return LMI_E_IO;
  const std::uint32_t count = c->linkedGroupCount;
  // 1. The group entries reserved in their order.
  for (std::uint32_t i = 0; i < count; ++i) {
    OB_GROUP_ENTRY* e = entry_of(c, i);
    if (!carried(c, i) || !e->name || system_name(e->name)) continue;
    if (LMI_OpenEntry(out, e->name, LMI_MODE_WRITE, nullptr) != LMI_OK) return LMI_E_IO;
    if (LMI_CloseEntry(out) != LMI_OK) return LMI_E_IO;
  }
  // 2. The resource entries reserved.
  for (const std::u16string& key : resource_keys(c)) {
    std::u16string name = key;
    if (!key.empty() && key.back() == u')') {
      const std::size_t open = key.rfind(u'(');
      if (open == std::u16string::npos) return LMI_E_IO;
      name = key.substr(open + 1, key.size() - open - 2) + u".rpo";
    }
    if (LMI_OpenEntry(out, name.c_str(), LMI_MODE_WRITE, nullptr) != LMI_OK) return LMI_E_IO;
    if (LMI_CloseEntry(out) != LMI_OK) return LMI_E_IO;
  }
  // 3. The groups written with the reference tables the link resolved.
  void* previousHandle = c->libraryHandle;
  std::int32_t result = 0;
  const auto request = reinterpret_cast<std::intptr_t>(r);
  const auto session = reinterpret_cast<std::intptr_t>(c);
  for (std::uint32_t i = 0; i < count && result == 0; ++i) {
    if (!carried(c, i) || i == c->systemGroupId) continue;
    c->groupSearchResult = 0;
    OB_GROUP_DATA* g = ob_group_data(c, static_cast<std::uint16_t>(i));
    OB_GROUP_ENTRY* e = entry_of(c, i);
    if (!g || !g->glbsym) {
      result = LMI_E_IO;
      break;
    }
    OB_GLBSYM_ENTRY* own = g->glbsym->entries;
    auto* saved = static_cast<OB_GLBSYM_ENTRY*>(e->savedReferences);
    if (saved) g->glbsym->entries = saved;
    bool ok = true;
    if (r->machineCode) {
      if (!ob_cm_gen_group_code(c, session, request, static_cast<std::intptr_t>(i))) {
        report_compiler_message(c, r);
        ok = false;
      }
      // A machine-code executable carries no byte code.
      if (auto* s = static_cast<OB_TYPEDEF*>(g->typeSection); s && s->table) {
        for (std::uint32_t k = 0; k < s->table->used; ++k) {
          OB_TYPE_DESCRIPTOR& d = s->table->descriptors[k];
          if (d.slot && (d.slot->word & 0xF) == 1 && d.routines) ob_clear_routlist_pcode(c, d.routines);
        }
      }
    }
    if (ok && !progress(r, OB_PROGRESS_ENTRY, e->name, e->library ? e->library->name : nullptr)) ok = false;
    if (ok) {
      // A save in mode 1 writes into the open library; loading a group closes it.
      c->libraryHandle = out;
      if (save_group_entries(c, u"", static_cast<std::uint16_t>(i), 0, nullptr, false) != 0) ok = false;
      c->libraryHandle = previousHandle;
    }
    g->glbsym->entries = own;
    e = entry_of(c, i);
    if (e->savedReferences) kvstg_fee(c->storage, e->savedReferences);
    e->savedReferences = nullptr;
    ob_remove_group(c, g);
    if (!ok) result = LMI_E_IO;
  }
  // 4. The resource files and Rowpane objects copied in.
  if (result == 0 && copy_resources(c, r->progressWindow, out, nullptr) < 0) result = LMI_E_IO;
  return result;
}

void ob_copy_window_binaries(ob_this* c, OB_BUILD_REQUEST* r) {
  for (std::uint32_t i = 0; i < c->linkedGroupCount; ++i) {
    OB_GROUP_ENTRY* e = entry_of(c, i);
    if (!carried(c, i) || i == c->systemGroupId || !e->name || !e->library) continue;
    std::u16string name = e->name;
    const std::size_t dot = name.rfind(u'.');
    if (dot == std::u16string::npos || dot + 1 >= name.size()) continue;
    const char16_t letter = name[dot + 1];
    if (letter != u'u' && letter != u'w') continue;
    name = name.substr(0, dot) + u".bin";
    LMI_CopyEntry(c->storage, name.c_str(), nullptr, e->library->name, r->target);
  }
}

}  // namespace kvvm::ob

using namespace kvvm::ob;

extern "C" {

std::int32_t ob_create_library(ob_this* c, OB_BUILD_REQUEST* r) {
  if (!c || !r || !r->target) return 0;
  if (r->progress) progress(r, OB_PROGRESS_START, nullptr, nullptr);
  shlist* list = list_entries(c, r->source, u".*");
  if (!list) return 0;
  std::int32_t result = 1;
  if (!r->machineCode) {
    const std::int32_t rc = LMI_CreateLibrary(c->storage, r->target, nullptr);
    if (rc != LMI_OK && rc != LMI_E_EXISTS) result = 0;
  } else {
    result = ob_generate_machine_code(c, r, list);
  }
  if (result == 1) result = ob_copy_lib_entries(c, r, list, nullptr, 0);
  free_names(c, list);
  return result;
}

std::int32_t ob_create_consolidated_library(ob_this* c, const char16_t* target, std::uint32_t count,
                                            const char16_t* const* libraries, const std::int32_t* kinds,
                                            std::uint32_t objectCount, const char16_t* const* objects,
                                            const char16_t* resourceFile, char16_t*** generatedNames,
                                            std::uint32_t* generatedCount, char16_t** warning) {
  g_warning[0] = 0;
  if (warning) *warning = g_warning;
  if (generatedCount) *generatedCount = 0;
  if (generatedNames) *generatedNames = nullptr;
  if (!c || (count && (!libraries || !kinds))) return 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    OS_OPENINFO info{};
    if (!libraries[i] || osOpenFile(libraries[i], &info, OF_EXIST) != 1) return 0;
  }
  bool into = resourceFile && resourceFile[0];
  bool linked = false;
  for (std::uint32_t i = 0; i < count; ++i) {
    into = into || (kinds[i] >= 1 && kinds[i] <= 4);
    linked = linked || kinds[i] == 1 || kinds[i] == 2;
  }
  bool created = false;
  if (into) {
    if (!target || !target[0] || LMI_CreateLibrary(c->storage, target, nullptr) != LMI_OK) return 0;
    created = true;
  }

  std::int32_t result = 1;
  std::vector<std::u16string> generated;
  std::vector<std::pair<const char16_t*, std::vector<std::u16string>>> pairs;
  auto copy_listing = [&](const char16_t* library, const char16_t* pattern, char16_t* into, std::uint32_t bytes) {
    OB_BUILD_REQUEST request{};
    request.target = target;
    request.source = library;
    shlist* list = list_entries(c, library, pattern);
    if (!list) {
      result = 0;
      return;
    }
    if (ob_copy_lib_entries(c, &request, list, into, bytes) != 1) result = 0;
    free_names(c, list);
  };
  for (std::uint32_t i = 0; i < count; ++i) {
    const char16_t* library = libraries[i];
    switch (kinds[i]) {
      case 0: {
        std::u16string name(library);
        const std::size_t dot = name.rfind(u'.');
        name = (dot == std::u16string::npos ? name : name.substr(0, dot)) + u".kvd";
        // The library itself is never deleted, in whatever case its path is written.
        if (!same_path(name.c_str(), library)) LMI_DeleteLibrary(c->storage, name.c_str());
        OB_BUILD_REQUEST request{};
        request.target = name.c_str();
        request.source = library;
        if (ob_create_library(c, &request) != 1) result = 0;
        generated.push_back(name);
        break;
      }
      case 4:
        copy_listing(library, u".*", warning ? g_warning : nullptr, warning ? kWarningBytes : 0);
        break;
      case 3:
        copy_listing(library, u".*\\.rpo", nullptr, 0);
        copy_listing(library, u".*\\.srp", nullptr, 0);
        copy_listing(library, u".*\\.srq", nullptr, 0);
        break;
      case 2:
        copy_listing(library, u".*\\.rpo", nullptr, 0);
        [[fallthrough]];
      case 1:
        pairs.push_back({library, {}});
        break;
      default:
        result = 0;
        break;
    }
  }
  const std::int32_t mode = c->mode;
  if (linked) {
    // The request of the link: the libraries of kinds 1 and 2 give their groups.
    std::vector<OB_BUILD_LIBITEM> items(count);
    shlist* itemList = shlist_new(c->storage, nullptr);
    for (std::uint32_t i = 0; i < count; ++i) {
      items[i] = {kinds[i] == 1 || kinds[i] == 2 ? 0 : 1, libraries[i]};
      if (itemList) shlist_addafter(itemList, &items[i]);
    }
    OB_BUILD_REQUEST request{};
    request.target = target;
    request.source = target;
    request.libraryItems = itemList;
    ob_set_current_build_request(&request);
    c->mode = OB_MODE_BUILD;
    ob_clear_unlocked_groups(c);
    ob_loader_drop_groups(c, 1, static_cast<std::uint16_t>(c->applClassHandle & 0xFFFF), 1);
    const std::uint16_t app = load_application(c);
    c->linkedGroupCount = 0;
    c->linkErrorFlag = 0;
    trace_time(c, u"Before doing link");
    if (app == OB_NO_GROUP || !ob_link_project(c, app)) result = 0;
    for (std::uint32_t i = 0; i < objectCount && objects && !c->linkErrorFlag; ++i) {
      const std::uint16_t id = ob_group_reference(c, nullptr, objects[i], 0x4080);
      if (id == OB_NO_GROUP || !ob_link_project(c, id)) result = 0;
    }
    // The groups of each library go into the target.
    for (void* e : list_elements(static_cast<shlist*>(c->libraryList))) {
      auto* record = static_cast<OB_LIBREC*>(e);
      for (auto& [path, names] : pairs) {
        if (!same_path(path, record->name)) continue;
        for (void* g : list_elements(record->groups)) {
          const auto id = static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(g) - 1);
          OB_GROUP_ENTRY* ge = entry_of(c, id);
          if (ge && ge->name && id != c->systemGroupId) names.emplace_back(ge->name);
        }
      }
    }
    for (auto& [path, names] : pairs) {
      shlist* list = shlist_new(c->storage, nullptr);
      for (const std::u16string& n : names) {
        if (list) shlist_addafter(list, ob_pool_dup_wstring(c, n.c_str(), nullptr));
      }
      OB_BUILD_REQUEST copy{};
      copy.target = target;
      copy.source = path;
      if (!list || ob_copy_lib_entries(c, &copy, list, warning ? g_warning : nullptr, warning ? kWarningBytes : 0) != 1) {
        result = 0;
      }
      free_names(c, list);
    }
    new_resource_table(c);
    if (ob_resolve_resources(c) != 1 || copy_resources(c, nullptr, nullptr, target) < 0) result = 0;
    free_resource_table(c);
    if (c->linkErrorFlag) result = 0;
    ob_set_current_build_request(nullptr);
    if (itemList) shlist_delete(itemList);
  }
  if (result == 1 && resourceFile && resourceFile[0]) {
    result = LMI_CopyResourceFiles(c, nullptr, target, resourceFile) < 0 ? 0 : 1;
  }
  if (!result) {
    if (created) LMI_DeleteLibrary(c->storage, target);
    for (const std::u16string& name : generated) {
      bool given = false;
      for (std::uint32_t i = 0; i < count; ++i) given = given || same_path(name.c_str(), libraries[i]);
      if (!given) LMI_DeleteLibrary(c->storage, name.c_str());
    }
  }
  c->mode = mode;
  std::uint16_t app = static_cast<std::uint16_t>(c->applClassHandle & 0xFFFF);
  if (!linked) app = load_application(c);
  ob_loader_drop_groups(c, 1, app, 0);
  if (generatedNames && !generated.empty()) {
    auto** names = static_cast<char16_t**>(KvHeap_malloc(generated.size() * sizeof(char16_t*)));
    for (std::size_t i = 0; names && i < generated.size(); ++i) names[i] = ob_heap_dup_wstring(generated[i].c_str());
    *generatedNames = names;
    if (generatedCount && names) *generatedCount = static_cast<std::uint32_t>(generated.size());
  }
  return result;
}


std::int32_t ob_create_executable(ob_this* c, OB_BUILD_REQUEST* r, void*, void* resources) {
  if (!c || !r || !r->target || !c->applLibrary || !c->applName) return 0;
  if (!ob_loader_load_group(c, c->applLibrary, c->applName, OB_LOCK_UNLOCKED, 0)) return 0;
  ob_set_current_build_request(r);
  trace_time(c, u"Starting .exe generation");
  const std::int32_t mode = c->mode;
  c->mode = OB_MODE_BUILD;
  if (r->progress) progress(r, OB_PROGRESS_START, nullptr, nullptr);
  const auto request = reinterpret_cast<std::intptr_t>(r);
  const auto session = reinterpret_cast<std::intptr_t>(c);
  bool failed = false;
  LmiLibrary* out = nullptr;
  if (!r->machineCode) {
    ob_executable_description description{0, r->target, resources};
    out = LMI_CreateExecutable(c->storage, &description, 0, resources);
  } else if (!ob_cm_gen_exe_setup(c, session, request)) {
    report_compiler_message(c, r);
  } else {
    out = static_cast<LmiLibrary*>(c->buildOutput);
  }
  c->buildOutput = out;
  std::uint16_t app = OB_NO_GROUP;
  if (!out) {
    ob_add_link_error(c, 25951, nullptr, nullptr);
    failed = true;
  } else {
    failed = !link_application(c, &app);
    if (!failed) {
      new_resource_table(c);
      trace_time(c, u"Before resolving resources");
      if (ob_resolve_resources(c) != 1) {
        ob_add_link_error(c, 25953, nullptr, nullptr);
        failed = true;
      }
    }
    if (!failed) {
      trace_time(c, u"Before writing ob.exe");
      if (ob_write_exe_entry(c, out) != 0) {
        ob_add_link_error(c, 25955, nullptr, nullptr);
        failed = true;
      }
    }
    if (!failed) {
      trace_time(c, u"Before writing out all groups");
      if (ob_write_linked_groups(c, r) != 0) {
        ob_add_link_error(c, 25955, nullptr, nullptr);
        failed = true;
      }
      trace_time(c, u"After writing out all groups");
    }
    if (LMI_CloseExecutable(out) != LMI_OK && !failed) {
      ob_add_link_error(c, 25955, nullptr, nullptr);
      failed = true;
    }
    c->buildOutput = nullptr;
    if (failed) LMI_DeleteLibrary(c->storage, r->target);
    free_resource_table(c);
  }
  trace_time(c, u"Before deleting groups");
  c->mode = mode;
  ob_close_liblist(c);
  ob_clear_unlocked_groups(c);
  trace_time(c, u"Before finishing up");
  if (r->machineCode && !ob_cm_gen_finish_up(c, session, request, failed ? 1 : 0, reinterpret_cast<std::intptr_t>(resources))) {
    report_compiler_message(c, r);
    failed = true;
  }
  trace_time(c, u"Before writing out binaries");
  if (!failed) ob_copy_window_binaries(c, r);
  trace_time(c, u"Finished .exe generation");
  ob_loader_drop_groups(c, 1, app, 0);
  ob_set_current_build_request(nullptr);
  return failed ? 0 : 1;
}


std::int32_t ob_create_launcher(ob_this* c, OB_BUILD_REQUEST* r, shlist* objects) {
  if (!c || !r || !r->target || !c->applLibrary || !c->applName) return 0;
  if (!ob_loader_load_group(c, c->applLibrary, c->applName, OB_LOCK_UNLOCKED, 0)) return 0;
  ob_set_current_build_request(r);
  const std::int32_t mode = c->mode;
  c->mode = OB_MODE_BUILD;
  ob_executable_description description{0, r->target, nullptr};
  LmiLibrary* out = LMI_CreateExecutable(c->storage, &description, 0, nullptr);
  std::uint16_t app = OB_NO_GROUP;
  bool failed = !out;
  if (!out) {
    ob_add_link_error(c, 25951, nullptr, nullptr);
  } else {
    c->buildOutput = out;
    failed = !link_application(c, &app);
    // The Rowpane objects of the list put their keys in the build's table.
    new_resource_table(c);
    for (void* e : list_elements(failed ? nullptr : objects)) {
      const auto* object = static_cast<const OB_LAUNCHER_OBJECT*>(e);
      if (!object || !object->name) continue;
      if (object->type == 0x4085) {
        std::uint16_t id = OB_NO_GROUP;
        const ob_class_hndl h = ob_global_reference_in_lib(c, object->name, object->library, &id, 0);
        OB_GROUP_DATA* g = (h >> 16) != OB_NO_CLASS && id != OB_NO_GROUP ? ob_group_data(c, id) : nullptr;
        if (g) ob_link_group(c, g);
      } else if (object->type == 0x408A) {
        ob_add_rp_object(c, object->name, nullptr, nullptr);
      }
    }
    failed = failed || c->linkErrorFlag;
    if (!failed && ob_write_exe_entry(c, out) != 0) {
      ob_add_link_error(c, 25955, nullptr, nullptr);
      failed = true;
    }
    if (!failed) {
      failed = ob_resolve_resources(c) != 1 || ob_write_linked_groups(c, r) != 0;
    }
    if (LMI_CloseExecutable(out) != LMI_OK) failed = true;
    c->buildOutput = nullptr;
    if (failed) LMI_DeleteLibrary(c->storage, r->target);
    free_resource_table(c);
  }
  c->mode = mode;
  ob_close_liblist(c);
  ob_clear_unlocked_groups(c);
  if (!failed) ob_copy_window_binaries(c, r);
  ob_loader_drop_groups(c, 1, app, 0);
  ob_set_current_build_request(nullptr);
  return failed ? 0 : 1;
}

}  // extern "C"
