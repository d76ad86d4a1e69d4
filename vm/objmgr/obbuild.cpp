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
  if (linked) {
    // The groups a link reaches are not gathered here: refuse the build
    // rather than hand out a library without them.
    LMI_DeleteLibrary(c->storage, target);
    return 0;
  }
  (void)objectCount;
  (void)objects;

  std::int32_t result = 1;
  std::vector<std::u16string> generated;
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
      default:
        result = 0;
        break;
    }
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
  if (generatedNames && !generated.empty()) {
    auto** names = static_cast<char16_t**>(KvHeap_malloc(generated.size() * sizeof(char16_t*)));
    for (std::size_t i = 0; names && i < generated.size(); ++i) names[i] = ob_heap_dup_wstring(generated[i].c_str());
    *generatedNames = names;
    if (generatedCount && names) *generatedCount = static_cast<std::uint32_t>(generated.size());
  }
  return result;
}

}  // extern "C"
