#pragma once
// The binding of the report engine library: loaded by name the first time
// a Rowpane control, a data store or a graph control is made (or the engine
// is otherwise needed), its graph entry points and both interface objects
// kept until the process detaches. Binding and release run under the
// window-layer lock; what was bound is read without it afterwards.
//
// "Bound" means all of: the library loaded, both factories found, both
// objects made and the data-store window setting handed to the engine.
// When any step fails, everything made by the attempt is released again and
// the next FN_EngineLoad tries anew; callers test engine_bound() (or the
// objects for null) and fail visibly instead of calling through null.
#include <cstdint>

#include "platform/user/user.h"
#include "vm/export.h"
#include "vm/objmgr/objapi.h"
#include "vm/builtins/rowpane/rpengine.h"

namespace kvvm::fn {

// The graph entries, in the order they are looked up.
enum class GraphEntry : int {
  DestroyGraph, ReCreateGraph, SetAxisValues, SetBkColor, SetCategorySort, SetColor, SetDepth,
  SetDisplayAttributes, SetElevation, SetGap, SetGraphType, SetNew3DRendering, SetLegend, SetOverlap,
  SetPerspective, SetRotation, SetSeriesSort, SetShadeColor, SetTitle, ShowGraph, SetNullDataPlotOption,
  Count
};

// The engine library's name as the window layer asks for it.
inline constexpr const char16_t* kEngineLibrary = u"kvpane.dll";

bool engine_bound();
rp::IKV_RP_ExternalFunctions* engine_external();
rp::IKV_RP_SemanticFunctions* engine_semantic();
// The address of a graph export, null when the engine is not bound or lacks it.
void* engine_graph_entry(GraphEntry entry);

}  // namespace kvvm::fn

// Binds the engine unless it is bound already; nothing is reported when the
// library is missing (the engine then stays unbound).
void FN_EngineLoad();
// The names that a stored Rowpane object of a library uses, as the engine
// lists them: a new list of copies in the session's storage; null when the
// engine cannot be bound. The object manager's build asks through it.
extern "C" KVVM_API shlist* FN_RPResourceNames(ob_this* session, const char16_t* library, const char16_t* entry);
// Releases the binding (process detach): both objects destroyed, the library
// freed. Does nothing while unbound.
void FN_EngineUnload();
