// Describing a native extension library and converting its classes into
// compiled classes of a library.
#include "vm/ext/kvextimport.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include <cstdio>
#include <string>
#include <vector>

#include "base/libfile/lmi.h"
#include "base/paths/pathhelp.h"
#include "base/heap/kvheap.h"
#include "base/trace/shdbg.h"
#include "base/utf8/kvutf8.h"
#include "platform/dl/dl.h"
#include "platform/file/file.h"
#include "platform/ui/msgbox.h"
#include "platform/text/text.h"
#include "vm/ext/kvextlib.h"
#include "vm/ext/kvni.h"
#include "vm/objmgr/obgroupsave.h"
#include "vm/objmgr/obloader.h"

// The window layer's table of system events, when it is linked.
extern "C" std::int32_t FN_SysEvtSrch(const char16_t* name) __attribute__((weak));

namespace kvvm::ext {

namespace {

constexpr const char16_t* kGlobalFunctionsClass = u"__globalFuncClass___";

bool same_nocase(const char16_t* a, const char16_t* b) { return kvp::text::lstrcmpi(a, b) == 0; }

std::u16string text_of(const char16_t* s) { return s ? std::u16string(s) : std::u16string(); }

}  // namespace

ObQsppClassDT* OBExtensionDescriptionBuilder::make_class(const char16_t* name, const char16_t* ancestorName) {
  if (!name || !ancestorName) return nullptr;
  std::unique_ptr<ObQsppClassDT> made;
  if (same_nocase(ancestorName, u"userobject")) {
    made = std::make_unique<ObQsppVisualClassDT>(name, ancestorName);
  } else {
    made = std::make_unique<ObQsppClassDT>(name, ancestorName);
  }
  classes_.push_back(std::move(made));
  return classes_.back().get();
}

void* OBExtensionDescriptionBuilder::declareClassForRuntime(const char16_t* name, const char16_t* ancestorName) {
  // The global functions of every section go to one class.
  if (name && std::u16string_view(name) == kGlobalFunctionsClass) {
    for (const auto& c : classes_) {
      if (c->name() == name) return c.get();
    }
  }
  return make_class(name, ancestorName);
}

void* OBExtensionDescriptionBuilder::declareClassForConversion(const char16_t* name, const char16_t* ancestorName) {
  return make_class(name, ancestorName);
}

void* OBExtensionDescriptionBuilder::addRoutineForRuntime(void* cls, const char16_t* name, std::int32_t kind,
                                                          const char16_t* returnTypeName) {
  if (!cls || !name) return nullptr;
  const std::u16string type = kind == kQsppKindSubroutine ? u"void" : text_of(returnTypeName);
  return static_cast<ObQsppClassDT*>(cls)->addRoutine(name, kind == kQsppKindEvent, type);
}

void* OBExtensionDescriptionBuilder::addRoutineForConversion(void* cls, std::int32_t kind, const char16_t* name,
                                                             const char16_t* declarationText) {
  if (!cls || !name) return nullptr;
  return static_cast<ObQsppClassDT*>(cls)->addRoutineText(kind == kQsppKindEvent, name, text_of(declarationText));
}

void OBExtensionDescriptionBuilder::addArgument(void* routine, const char16_t* name, const char16_t* typeName,
                                                std::int32_t passing) {
  if (routine) {
    static_cast<ObQsppRoutine*>(routine)->addArgument(text_of(name), text_of(typeName),
                                                      static_cast<std::uint16_t>(passing));
  }
}

void OBExtensionDescriptionBuilder::addUnboundedArrayArgument(void* routine, const char16_t* name,
                                                              const char16_t* typeName, std::int32_t passing) {
  if (routine) {
    static_cast<ObQsppRoutine*>(routine)->addUnboundedArrayArgument(text_of(name), text_of(typeName),
                                                                    static_cast<std::uint16_t>(passing));
  }
}

void OBExtensionDescriptionBuilder::addBoundedArrayArgument(void* routine, const char16_t* name,
                                                            const char16_t* typeName, std::int32_t dimensions,
                                                            const std::int32_t* bounds, std::int32_t passing) {
  if (routine) {
    static_cast<ObQsppRoutine*>(routine)->addBoundedArrayArgument(text_of(name), text_of(typeName), dimensions, bounds,
                                                                  static_cast<std::uint16_t>(passing));
  }
}

std::int32_t OBExtensionDescriptionBuilder::bindEventToken(void* routine, const char16_t* tokenName) {
  if (!routine || !tokenName || !FN_SysEvtSrch) return 0;
  const std::int32_t number = FN_SysEvtSrch(tokenName);
  if (number < 0) return 0;
  static_cast<ObQsppRoutine*>(routine)->setEventNumber(static_cast<std::uint16_t>(number));
  return 1;
}

bool extension_description(kvp::HMODULE module, std::u16string* text) {
  auto describe = reinterpret_cast<KVX_GetDescriptionFn>(kvp::dl::get_proc_address(module, "_KVX_GetDescription@0"));
  if (!describe) return false;
  const void* description = describe();
  auto version = reinterpret_cast<KVX_GetVersionFn>(kvp::dl::get_proc_address(module, "_KVX_GetVersion@0"));
  text->clear();
  if (!description) return true;
  if (version && (version() >> 16) != 0) {
    *text = static_cast<const char16_t*>(description);
    return true;
  }
  // 8-bit text, in the multibyte code page.
  const auto* narrow = static_cast<const char*>(description);
  const std::size_t bytes = std::strlen(narrow);
  std::u16string wide(bytes + 1, u'\0');
  std::size_t failedAt = 0;
  const std::int64_t n = kvp::text::from_multibyte(narrow, bytes, wide.data(), wide.size(), &failedAt);
  wide.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  *text = std::move(wide);
  return true;
}

}  // namespace kvvm::ext

using namespace kvvm::ext;

namespace {

// The first library of the context's list: where converted classes go.
std::u16string first_library(ob_this* context) {
  std::uint32_t count = 0;
  char16_t** names = ob_get_liblist(context, &count);
  std::u16string first = names && count > 0 && names[0] ? names[0] : u"";
  if (names) kvstg_fee(context->storage, names);
  return first;
}

}  // namespace

namespace {

// Builds one class of a description: the class of the global functions as
// a group per function, any other class as one group.
std::int32_t build_class(ob_this* context, ObQsppClassDT& cls, const char16_t* library, const char16_t* extensionPath,
                         std::vector<OB_GROUP_DATA*>* groups) {
  if (cls.isGlobalFunctions()) return cls.buildGlobalFunctions(context, library, extensionPath, groups);
  const std::int32_t result = cls.buildAtRuntime(context, library, extensionPath);
  if (result == 0) groups->push_back(cls.group());
  return result;
}

// Builds the classes of a description read for the run time: each class a
// group, the global functions a group each. On failure every group built
// is dropped again.
std::int32_t build_at_runtime(ob_this* context, const OBExtensionDescriptionBuilder& builder, const char16_t* library,
                              const char16_t* extensionPath) {
  std::vector<OB_GROUP_DATA*> groups;
  std::int32_t result = 0;
  for (const auto& cls : builder.classes()) {
    // A class declared again (forward, then in full) is built anew.
    const auto earlier = std::find_if(groups.begin(), groups.end(), [&](OB_GROUP_DATA* g) {
      return !cls->isGlobalFunctions() && g->entryName && cls->entryName() == g->entryName;
    });
    if (earlier != groups.end()) {
      drop_built_groups(context, {*earlier});
      groups.erase(earlier);
    }
    result = build_class(context, *cls, library, extensionPath, &groups);
    if (result != 0) break;
  }
  if (result != 0) {
    drop_built_groups(context, groups);
    return OB_E_FAIL;
  }
  keep_built_groups(context, library, groups);
  return 0;
}

}  // namespace

extern "C" std::int32_t ob_load_kvx_runtime(ob_this* context, const char16_t* libraryName,
                                            const char16_t* extensionPath) {
  if (!context || !extensionPath || !*extensionPath) return OB_E_FAIL;
  if (refused_secured(context, extensionPath)) return OB_E_FAIL;
  const std::u16string library = libraryName && *libraryName ? libraryName : extensionPath;
  OBExtensionDescriptionBuilder builder(context, extensionPath, library);
  kvp::HMODULE module = kvp::dl::load_library_for(extensionPath, reinterpret_cast<const void*>(&kvext_native_call));
  if (!module) return OB_E_FAIL;
  std::u16string text;
  std::int32_t result = OB_E_FAIL;
  if (extension_description(module, &text)) {
    try {
      ObQsppParser parser(text, &builder);
      if (parser.parseForRuntime()) result = build_at_runtime(context, builder, library.c_str(), extensionPath);
    } catch (const std::exception&) {
      result = OB_E_FAIL;
    }
  }
  kvp::dl::free_library(module);
  return result;
}

extern "C" std::int32_t ob_convert_kvx_to_native_groups(ob_this* context, const char16_t* libraryName,
                                                        const char16_t* extensionPath) {
  if (!context || !extensionPath) return OB_E_FAIL;
  OBExtensionDescriptionBuilder builder(context, extensionPath, libraryName ? libraryName : u"");
  kvp::HMODULE module = kvp::dl::load_library_for(extensionPath, reinterpret_cast<const void*>(&kvext_native_call));
  if (!module) return kDescribeNoLibrary;
  std::int32_t result = kDescribeDone;
  std::u16string text;
  if (!extension_description(module, &text)) {
    result = kDescribeNoDescription;
  } else {
    const std::u16string target = first_library(context);
    try {
      ObQsppParser parser(text, &builder);
      if (!parser.parseForConversion()) {
        result = kDescribeUnreadable;
      } else {
        for (const auto& cls : builder.classes()) {
          if (target.empty() || cls->convert(context, target.c_str(), extensionPath) != 0) {
            result = kDescribeClassFailed;
            break;
          }
        }
      }
    } catch (const std::exception&) {
      result = kDescribeUnreadable;
    }
  }
  kvp::dl::free_library(module);
  return result;
}

namespace {

std::u16string absolute(const char16_t* path) {
  char16_t* made = KV_GetAbsoluteName(path, nullptr);
  std::u16string out = made ? made : path;
  if (made) KvHeap_free(made);
  return out;
}

// The library that the import tool builds beside its target, "~new" before
// the extension, with the file the target lives in (a name without
// extension is a source library, ".kvl").
std::u16string building_name(const std::u16string& target, std::u16string* file) {
  const std::size_t slash = target.find_last_of(u"\\/");
  std::size_t dot = target.find_last_of(u'.');
  if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash)) {
    *file = target + u".kvl";
    return target + u"~new.kvl";
  }
  *file = target;
  return target.substr(0, dot) + u"~new" + target.substr(dot);
}

// Import of one extension library by the import tool: each class built as
// a group and saved into the target library (the first of the context's
// list), without source. What it could not do is told on the console.
bool import_extension(ob_this* context, const std::u16string& target, const std::u16string& path) {
  kvp::HMODULE module = kvp::dl::load_library_for(path, reinterpret_cast<const void*>(&kvext_native_call));
  if (!module) {
    console_print(u"Can not load Dll: " + path + u"!\n");
    return false;
  }
  std::u16string text;
  if (!extension_description(module, &text)) {
    console_print(u"Can not get function(KVX_GetDescription) entry point.\n");
    kvp::dl::free_library(module);
    return false;
  }
  OBExtensionDescriptionBuilder builder(context, path, target);
  bool ok = false;
  try {
    ObQsppParser parser(text, &builder);
    ok = parser.parseForRuntime() != 0;
    for (const auto& cls : builder.classes()) {
      if (!ok) break;
      std::vector<OB_GROUP_DATA*> groups;
      ok = build_class(context, *cls, target.c_str(), path.c_str(), &groups) == 0;
      for (OB_GROUP_DATA* g : groups) {
        ok = ok && ob_save_group_entries(context, target.c_str(), g->groupId, 0, nullptr) == 0;
      }
      // The saved groups are read from the library from now on.
      drop_built_groups(context, groups);
      ob_close_liblist(context);
    }
  } catch (const std::exception&) {
    console_print(u"An exception throwed during parsing descriptions or building groups. \n");
    ok = false;
  }
  kvp::dl::free_library(module);
  return ok;
}

}  // namespace

extern "C" std::int32_t ob_save_dll_to_kvd(std::int32_t argc, const char16_t* const* argv) {
  if (argc < 2 || !argv || !argv[1]) return 0;
  kvstg_context* storage = kvstg_begin(0);
  if (!storage) return 0;
  ShDbgContext* trace = sh_dbg_init(storage);
  ob_this* context = ob_mgr_init(trace, storage);
  if (!context) {
    kvstg_end(storage);
    return 0;
  }
  std::int32_t first = 2;
  std::u16string target;
  // Without "+" the library is built beside the target and replaces it only
  // when a library was added, so a run that adds nothing keeps the target.
  std::u16string building;
  std::u16string kept;  // the file that holds the target library
  bool ok = true;
  if (std::u16string(argv[1]) == u"+") {
    target = argc > 2 && argv[2] ? absolute(argv[2]) : u"";
    first = 3;
    LMI_CreateLibrary(storage, target.c_str(), u"");  // an existing library is kept
    building = kept = target;
  } else {
    target = absolute(argv[1]);
    building = building_name(target, &kept);
    kvp::file::delete_file(building);
    if (LMI_CreateLibrary(storage, building.c_str(), u"") != 0) {
      kvp::usr::message_box(nullptr, u"Can not create library: " + target + u", press OK to exit", u"Error", 0);
      ok = false;
    }
  }
  // The list is the target alone from the start: a list set after the
  // type definitions were opened would leave their group with the loader of
  // the list before.
  const char16_t* list[] = {building.c_str()};
  ob_set_liblist(context, list, 1, 0);
  const std::u16string system = kvvm::ob::system_class_library();
  ob_open_typedef_group(context, system.c_str(), u"_typedef.grp", 0);
  ob_set_mode(context, OB_MODE_MINIMAL);
  std::int32_t added = 0;
  for (std::int32_t a = first; ok && a < argc; ++a) {
    if (!argv[a]) continue;
    const std::u16string pattern = argv[a];
    std::vector<kvp::file::FindData> found;
    if (!kvp::file::find_files(pattern, &found) || found.empty()) {
      console_print(u"File: " + pattern + u" was not found.\n");
      continue;
    }
    const std::size_t slash = pattern.find_last_of(u"\\/");
    for (const kvp::file::FindData& match : found) {
      if (match.name == u"." || match.name == u"..") continue;
      const std::u16string path = slash == std::u16string::npos ? match.name : pattern.substr(0, slash) + u"\\" + match.name;
      const bool done = import_extension(context, building, path);
      console_print(u"Adding file: " + path + u" into KVD:" + target + (done ? u" ... Succeeded!\n" : u" ... Failed!\n"));
      if (done) added = 1;
    }
  }
  ob_mgr_terminate(context);
  kvstg_end(storage);
  if (ok && building != target) {
    if (added && !kvp::file::move_file_ex(building, kept, kvp::file::MOVEFILE_REPLACE_EXISTING)) {
      kvp::usr::message_box(nullptr, u"Can not create library: " + target + u", press OK to exit", u"Error", 0);
      added = 0;
    }
    kvp::file::delete_file(building);
  }
  return added;
}
