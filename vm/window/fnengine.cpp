// The binding of the report engine library.
#include "vm/window/fnengine.h"
#include "vm/window/fnrun.h"

#include <atomic>
#include <mutex>

#include "platform/dl/dl.h"
#include "vm/objmgr/objapi.h"
#include "vm/sysfunc/fnlibrary.h"
#include "vm/window/fninit.h"

// The Rowpane built-ins take the objects from here; they are not linked
// into every test of the window layer.
namespace kvvm::rp {
// Weak, so its address is null in a program that leaves the Rowpane built-ins out; publish() tests
// it before calling.
__attribute__((weak)) EngineInterfaces rp_set_engine_interfaces(EngineInterfaces objects);
}
// LibraryImport's engine functions, likewise.
namespace kvvm::sysfunc {
__attribute__((weak)) ImportEngine set_import_engine(ImportEngine engine);
}

namespace kvvm::fn {
namespace {

constexpr const char* kGraphNames[] = {
    "BGR_DestroyGraph", "BGR_ReCreateGraph", "BGR_SetAxisValues", "BGR_SetBkColor", "BGR_SetCategorySort",
    "BGR_SetColor", "BGR_SetDepth", "BGR_SetDisplayAttributes", "BGR_SetElevation", "BGR_SetGap",
    "BGR_SetGraphType", "BGR_SetNew3DRendering", "BGR_SetLegend", "BGR_SetOverlap", "BGR_SetPerspective",
    "BGR_SetRotation", "BGR_SetSeriesSort", "BGR_SetShadeColor", "BGR_SetTitle", "BGR_ShowGraph",
    "BGR_SetNullDataPlotOption",
};
// Holds the table to one name per enumerator, 21 each. It checks the length only: the order must
// be kept by hand, since SetBkColor, enumerator 3, fetches whatever kGraphNames[3] names.
static_assert(sizeof kGraphNames / sizeof *kGraphNames == static_cast<int>(GraphEntry::Count));

using ExternalFactory = rp::IKV_RP_ExternalFunctions* (*)();
using SemanticFactory = rp::IKV_RP_SemanticFunctions* (*)();

// All that one binding holds, as plain pointers without a destructor. A copy shares the same
// objects, so release() must run on just one of the copies.
struct Binding {
  kvp::HMODULE module = nullptr;
  void* graph[static_cast<int>(GraphEntry::Count)] = {};
  rp::IKV_RP_ExternalFunctions* external = nullptr;
  rp::IKV_RP_SemanticFunctions* semantic = nullptr;
};
Binding g_binding;
// Tells readers that g_binding is filled. They test it without the lock, so it is set after
// g_binding is written and cleared before g_binding is released.
std::atomic<bool> g_bound{false};

// LibraryImport's part, through the external-functions object: the
// compiler's message (at most 255 characters) when nothing compiled.
void* import_compile(ob_this* s, const char16_t* syntax, std::u16string* errors) {
  rp::IKV_RP_ExternalFunctions* external = engine_external();
  if (!external) return nullptr;
  char16_t error[256] = {};
  rp::Engine made = nullptr;
  external->Compile(syntax, error, s, 0, &made);
  // The message is copied only when no handle came back, so after a successful compile the
  // caller's text stays as it was.
  if (!made && errors) *errors = error;
  return made;
}
std::int32_t import_save(void* compiled, const char16_t* library, const char16_t* entry) {
  rp::IKV_RP_ExternalFunctions* external = engine_external();
  return external ? external->vtbl->SaveLibrary(external, static_cast<RPInstance*>(compiled), library, entry) : 0;
}
void import_free(void* compiled) {
  if (rp::IKV_RP_ExternalFunctions* external = engine_external())
    external->vtbl->Free(external, static_cast<RPInstance*>(compiled));
}

// Hands both objects to the built-ins and LibraryImport, or withdraws them when called with nulls:
// a null external object installs an empty ImportEngine.
void publish(rp::IKV_RP_ExternalFunctions* external, rp::IKV_RP_SemanticFunctions* semantic) {
  if (rp::rp_set_engine_interfaces) rp::rp_set_engine_interfaces({semantic, external});
  if (sysfunc::set_import_engine) {
    sysfunc::set_import_engine(external ? sysfunc::ImportEngine{import_compile, import_save, import_free}
                                        : sysfunc::ImportEngine{});
  }
}

// Undoes a binding or a failed attempt.
void release(Binding& b) {
  // The library's objects go back through their own operation 0.
  if (b.external) b.external->Destroy();
  if (b.semantic) b.semantic->Destroy();
  // The library goes last, because the Destroy calls above still run code inside it.
  if (b.module) kvp::dl::free_library(b.module);
  b = Binding{};
}

}  // namespace

bool engine_bound() { return g_bound.load(std::memory_order_acquire); }
rp::IKV_RP_ExternalFunctions* engine_external() { return engine_bound() ? g_binding.external : nullptr; }
rp::IKV_RP_SemanticFunctions* engine_semantic() { return engine_bound() ? g_binding.semantic : nullptr; }
void* engine_graph_entry(GraphEntry entry) {
  const int i = static_cast<int>(entry);
  return engine_bound() && i >= 0 && i < static_cast<int>(GraphEntry::Count) ? g_binding.graph[i] : nullptr;
}

}  // namespace kvvm::fn

void FN_EngineLoad() {
  using namespace kvvm::fn;
  std::lock_guard<std::recursive_mutex> hold(window_lock());
  // A relaxed load is enough here, as g_bound is written only under the lock now held.
  if (g_bound.load(std::memory_order_relaxed)) return;
  FN_ReadDataStoreBehavior();
  // The attempt is built in a local, so a failure at any step leaves g_binding untouched.
  Binding b;
  b.module = kvp::dl::load_library_for(kEngineLibrary, reinterpret_cast<const void*>(&FN_EngineLoad));
  if (!b.module) return;
  // A missing graph export does not fail the binding; its slot stays null and engine_graph_entry
  // hands out that null.
  for (int i = 0; i < static_cast<int>(GraphEntry::Count); ++i) b.graph[i] = kvp::dl::get_proc_address(b.module, kGraphNames[i]);
  auto external = reinterpret_cast<ExternalFactory>(kvp::dl::get_proc_address(b.module, "CreateExternalFunctions"));
  if (external) b.external = external();
  auto semantic = reinterpret_cast<SemanticFactory>(kvp::dl::get_proc_address(b.module, "CreateSemanticFunctions"));
  if (semantic) b.semantic = semantic();
  // One object without the other counts as failure; release() skips whichever pointer is null.
  if (!b.external || !b.semantic) {
    release(b);
    return;
  }
  std::int32_t previous = 0;
  b.external->SetDataStoreHWndBehavior(FN_GetDataStoreHWNDUsage(), &previous);
  // The copy comes before the release store, so a reader that sees g_bound true also sees the
  // filled pointers.
  g_binding = b;
  g_bound.store(true, std::memory_order_release);
  // Follows the store because import_compile, import_save and import_free go through
  // engine_external(), which answers null until g_bound is set.
  publish(b.external, b.semantic);
  report_wiring();
}

void FN_EngineUnload() {
  using namespace kvvm::fn;
  std::lock_guard<std::recursive_mutex> hold(window_lock());
  if (!g_bound.load(std::memory_order_relaxed)) return;
  // Cleared first, so that later engine_external() calls get null before the objects are
  // destroyed.
  g_bound.store(false, std::memory_order_release);
  publish(nullptr, nullptr);
  release(g_binding);
}

shlist* FN_RPResourceNames(ob_this* session, const char16_t* library, const char16_t* entry) {
  FN_EngineLoad();
  kvvm::rp::IKV_RP_ExternalFunctions* external = kvvm::fn::engine_external();
  if (!session || !external) return nullptr;
  // Stays 0 when the engine stores no list, which the caller receives as null.
  std::intptr_t names = 0;
  external->vtbl->InfoResourceNames(external, session->storage, nullptr, const_cast<char16_t*>(library),
                                    const_cast<char16_t*>(entry), &names);
  return reinterpret_cast<shlist*>(names);
}
