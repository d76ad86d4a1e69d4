#pragma once
// The dispatch table of the compiled system classes and what its handlers
// share: the engine-bound handlers' bindings, the look-up of the system-class
// group's data, and the export that hands the table out.
#include <atomic>
#include <cstdint>

#include "vm/export.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obtypedef.h"
#include "vm/typedef/tdtrigevent.h"

namespace kvvm::td {

inline constexpr char16_t kEngineLibrary[] = u"kvpane.dll";

// The binding of one engine-bound handler: the library and export it binds
// and the cached entry point, zero until a call binds it, then kept for the
// life of the process. Racing first calls store the same value.
struct OT_DLL_BINDING {
  const char16_t* library;
  const char16_t* exportName;
  std::atomic<OB_NATIVE_HANDLER> cell;
};

// The body of every engine-bound handler: binds on first use and passes the
// call on with the system-class group as the current group and call_level
// one higher. 0 after a failed binding or a halt (25015 unless an exception
// is pending).
std::int32_t td_engine_call(ob_this* s, std::uint32_t argc, OT_DLL_BINDING& binding);

// The group data of the system-class group as the handlers find it: the
// root session's group-index map, then the session's group table, else a
// search. Clears the group-lookup status word. Null for a map entry 0xFFFF.
void* td_system_group_data(ob_this* s);

// The process-wide group index of the system-class group, -1 until the
// table is first handed out.
std::int32_t td_system_group_index();

// How a binding finds its entry point (ot_get_dll_funcptr_by_name); tests
// count the look-ups through it. Null restores the default.
using TdLookup = void* (*)(ob_this* s, const char16_t* library, const char* exportName);
TdLookup td_install_lookup(TdLookup lookup);

// The generated table (tddispatch.cpp in the build tree).
extern const OB_NATIVE_ENTRY kDispatchEntries[];
extern const OB_CLASS_DESCRIPTOR kDispatchClasses[];
extern const std::uint32_t kDispatchEntryCount;
extern const std::uint32_t kDispatchClassCount;
extern const std::uint32_t kEngineBindingCount;

}  // namespace kvvm::td

extern "C" {
// (session, group id, out) -> the record of the system-class group's table.
KVVM_API void getVtableInfo__typedef(ob_this* s, std::uint32_t groupId, OB_VTABLE_INFO* out);
}
