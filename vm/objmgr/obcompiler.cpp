// The compiler bound at run time, the version check of compiled entries and
// the conversion of old function sources.
#include "vm/objmgr/obcompiler.h"

#include <atomic>
#include <cstring>
#include <string>

#include "vm/objmgr/obentryio.h"
#include "vm/objmgr/obgroupio.h"
#include "vm/objmgr/obinternal.h"
#include "vm/objmgr/obseams.h"
#include "vm/objmgr/obvalue.h"

namespace kvvm::ob {

namespace {

constexpr const char16_t* kCompiler = u"kvcmp120.dll";

enum Entry : int {
  kFreeErrorList,
  kGetCurrThis,
  kGroupCompile,
  kSrcBlockCompile,
  kScnInit,
  kScnSource,
  kEvaluate,
  kGenExeSetup,
  kGenGroupCode,
  kGenFinishUp,
  kEntryCount,
};

constexpr const char* kNames[kEntryCount] = {
    "cm_free_error_list", "cm_get_curr_this",       "cm_group_compile", "cm_src_block_compile",
    "scn_init",           "scn_source",             "cm_evaluate_expression", "cm_gen_exe_setup",
    "cm_gen_group_code",  "cm_gen_finish_up",
};

// Filled on first use; two threads binding at once store the same address.
std::atomic<void*> g_entries[kEntryCount];

template <typename F>
F bind(ob_this* context, Entry e) {
  void* address = g_entries[e].load(std::memory_order_acquire);
  if (!address) {
    address = seams().ot_get_dll_funcptr_by_name(context, kCompiler, kNames[e]);
    if (address) g_entries[e].store(address, std::memory_order_release);
  }
  return reinterpret_cast<F>(address);
}

using Pv = std::intptr_t;

bool starts_with_f(const char16_t* entry) {
  const char16_t* dot = nullptr;
  for (const char16_t* p = entry; p && *p; ++p) {
    if (*p == u'.') dot = p;
  }
  return dot && (dot[1] == u'f' || dot[1] == u'F');
}

}  // namespace

void reset_compiler_bindings() {
  for (auto& e : g_entries) e.store(nullptr);
}

void ob_cm_compiler_error(ob_this* context, std::int32_t messageNumber, const char16_t* text) {
  if (!context->compilerErrorEntry) ob_bind_compiler_error(context);
  auto f = reinterpret_cast<void (*)(void*, std::int32_t, const char16_t*)>(context->compilerErrorEntry);
  if (f) f(context->compilerContext, messageNumber, text);
}

void ob_cm_free_error_list(ob_this* context) {
  if (auto f = bind<void (*)(void*)>(context, kFreeErrorList)) f(context->compilerContext);
}

void* ob_cm_get_curr_this(ob_this* context, Pv a, Pv b) {
  auto f = bind<void* (*)(ob_this*, Pv, Pv)>(context, kGetCurrThis);
  void* current = f ? f(context, a, b) : nullptr;
  return current ? current : context->compilerContext;
}

Pv ob_cm_group_compile(ob_this* context, Pv a, Pv b) {
  auto f = bind<Pv (*)(Pv, Pv)>(context, kGroupCompile);
  return f ? f(a, b) : 0;
}

Pv ob_cm_src_block_compile(ob_this* context, Pv a, Pv b, Pv c, Pv d, Pv e) {
  auto f = bind<Pv (*)(void*, Pv, Pv, Pv, Pv, Pv)>(context, kSrcBlockCompile);
  return f ? f(context->compilerContext, a, b, c, d, e) : 0;
}

void* ob_scn_init(ob_this* context) {
  auto f = bind<void* (*)(void*, void*)>(context, kScnInit);
  if (!f) return nullptr;
  context->sourceScanner = f(context->trace, context->storage);
  return context->sourceScanner;
}

std::int32_t ob_scn_source(ob_this* context, ob_scn_source_fn source) {
  auto f = bind<std::int32_t (*)(void*, ob_scn_source_fn)>(context, kScnSource);
  return f ? f(context->sourceScanner, source) : 0;
}

Pv ob_cm_gen_exe_setup(ob_this* context, Pv a, Pv b) {
  auto f = bind<Pv (*)(Pv, Pv)>(context, kGenExeSetup);
  return f ? f(a, b) : 0;
}

Pv ob_cm_gen_group_code(ob_this* context, Pv a, Pv b, Pv c) {
  auto f = bind<Pv (*)(Pv, Pv, Pv)>(context, kGenGroupCode);
  return f ? f(a, b, c) : 0;
}

Pv ob_cm_gen_finish_up(ob_this* context, Pv a, Pv b, Pv c, Pv d) {
  auto f = bind<Pv (*)(Pv, Pv, Pv, Pv)>(context, kGenFinishUp);
  return f ? f(a, b, c, d) : 0;
}

bool ob_rewrite_function_source(const std::u16string& text, std::u16string* out) {
  const std::size_t type = text.find(u"type");
  if (type == std::u16string::npos) return false;
  const std::size_t endType = text.find(u"end type", type);
  if (endType == std::u16string::npos) return false;
  const std::size_t lf = text.find(u'\n', endType);
  if (lf == std::u16string::npos) return false;
  const std::size_t global = text.find(u"global", lf);
  if (global == std::u16string::npos) return false;
  const std::size_t close = text.find(u')', global);
  if (close == std::u16string::npos) return false;
  std::u16string r = text.substr(0, lf + 1);
  r += u"forward prototypes\r\n";
  r += text.substr(global, close - global + 1);
  r += u"\r\nend prototypes\r\n";
  r += text.substr(lf + 1);
  *out = std::move(r);
  return true;
}

}  // namespace kvvm::ob

using namespace kvvm::ob;

extern "C" {

std::int32_t ob_bind_compiler_error(ob_this* context) {
  context->compilerErrorEntry = seams().ot_get_dll_funcptr_by_name(context, kCompiler, "_cm_compiler_error");
  return context->compilerErrorEntry ? 1 : 0;
}

Pv ob_cm_evaluate_expression(ob_this* context, Pv a, Pv b) {
  auto f = bind<Pv (*)(void*, Pv, Pv)>(context, kEvaluate);
  return f ? f(context->compilerContext, a, b) : 0;
}

std::int32_t ob_is_vers2_obj(ob_this* context, const char16_t* library, const char16_t* entry, std::int32_t* flag) {
  context->groupSearchResult = 0;
  std::uint32_t result = 0;
  OB_GROUP_DATA* g = ob_read_group_header(context, library, entry, &result);
  if (!g) {
    if (flag) *flag = 0;
    return 0;
  }
  if (flag) *flag = 1;
  const std::uint32_t version = g->version;
  const std::uint16_t kind = ob_group_kind(g->flags);
  ob_free_memory(context, g);
  if (version >= OB_VERSION_CURRENT && kind == 1) {
    context->groupSearchResult = 7;
    return 0;
  }
  if (version == OB_VERSION_CURRENT) return 1;
  if (version > OB_VERSION_CURRENT) {
    if (flag) *flag = 0;
    context->groupSearchResult = 5;
    return 1;
  }
  context->groupSearchResult = 5;
  return 0;
}

std::int32_t ob_convert_to_ver2_source(ob_this* context, const char16_t* library, const char16_t* entry) {
  std::uint32_t result = 0;
  OB_GROUP_DATA* g = ob_read_group_header(context, library, entry, &result);
  if (!g) return 0;
  const std::uint32_t version = g->version;
  ob_free_memory(context, g);
  if (result != 0 && result != 5) return 0;
  if (!starts_with_f(entry) || version >= 6) return 1;

  if (ob_open_lib_for_read(context, library)) return 0;
  char16_t* source = ob_get_source_entry_name(context, entry);
  if (!source) {
    ob_close_lib(context);
    return 0;
  }
  LmiEntryInfo info{};
  const std::int32_t code =
      library_calls().entry_information(static_cast<LmiLibrary*>(context->libraryHandle), source, &info);
  if (code < 0) {
    ob_close_lib(context);
    OB_TRACE(context, kTraceRecords, u"Error %d accessing info on source entry %s\n", code, source);
    ob_free_memory(context, source);
    return 0;
  }
  const std::uint32_t opened = ob_open_entry_for_read(context, source);
  if (opened) {
    ob_close_lib(context);
    OB_TRACE(context, 0, u"Error %d opening source entry %s\n", static_cast<std::int32_t>(opened), source);
    ob_free_memory(context, source);
    return 0;
  }
  const std::u16string text = entry_text(context, info.size);
  ob_close_entry(context);
  ob_close_lib(context);

  std::u16string rewritten;
  if (!ob_rewrite_function_source(text, &rewritten)) {
    OB_TRACE(context, 0, u"Error converting function source\n");
    ob_free_memory(context, source);
    return 0;
  }
  std::int32_t answer = 0;
  if (!ob_open_lib_for_write(context, library)) {
    const std::uint32_t rc = ob_open_entry_for_write(context, source, nullptr);
    if (rc) {
      OB_TRACE(context, 0, u"Error %d opening source entry %s\n", static_cast<std::int32_t>(rc), source);
    } else {
      const std::string out = utf16le(rewritten);
      answer = ob_write(context, out.data(), static_cast<std::uint32_t>(out.size())) == 0 ? 1 : 0;
      ob_close_entry(context);
    }
    ob_close_lib(context);
  }
  ob_free_memory(context, source);
  return answer;
}

}  // extern "C"
