#pragma once
// How a site reaches the scripts of its control object when an ActiveX
// control fires an event or notifies a property change: the event search
// by name and argument types, the declared arguments of a routine, and the
// run. The shipped table calls the interpreter; tests install their own.
// The site's script side (its events, property notifications and
// dispatcher) is defined with kvvm's table, in kvroiscriptevents.cpp.
#include <cstdint>
#include <vector>

#include "base/seams/seams.h"
#include "platform/com/variant.h"
#include "vm/values/ottools.h"

class OB_OBJECT;
namespace kvp {
struct TYPEDESC;
}

namespace kvvm::ole {

// The routine id that means no routine.
inline constexpr std::uint16_t kNoRoutine = 0xFFFF;

struct ScriptParam {
  std::uint16_t type;
  bool byRef;
};

// X(entry, type, default, kind). The defaults are the build's own
// (kvroiscriptevents.cpp in kvvm, kvroihost_x.cpp in kvpanex, which has no
// scripts and finds none).
#define KV_OLE_CONTROL_SCRIPTS(X)                                                                                    \
  /* The routine id of the object's event of that name whose arguments have */                                       \
  /* these types (by reference where marked); 0xFFFF when there is none. */                                          \
  X(find_event,                                                                                                      \
    std::uint16_t(ob_this* s, OB_OBJECT* object, const char16_t* name, const ScriptParam* params,                    \
                  std::uint32_t count),                                                                              \
    d_find_event, KV_SEAM_WHEN(!kSecondBuild, "the second build has no scripts"))                                    \
  /* The declared arguments of the routine; false when it has no description. */                                     \
  X(describe, bool(ob_this* s, OB_OBJECT* object, std::uint16_t routine, std::vector<ScriptParam>* params),          \
    d_describe, KV_SEAM_WHEN(!kSecondBuild, "the second build has no scripts"))                                      \
  /* Runs the routine with the arguments (by-reference ones as reference */                                          \
  /* records); its result code (RT_CALL_*). The routine's return value goes */                                       \
  /* into *result when it is given and the routine returned one. */                                                  \
  X(run,                                                                                                             \
    std::uint32_t(ob_this* s, OB_OBJECT* object, std::uint16_t routine, OT_DATA_NODE* args, std::uint32_t count,     \
                  kvp::Variant* result),                                                                             \
    d_run, KV_SEAM_WHEN(!kSecondBuild, "the second build has no scripts"))

struct ControlScripts {
  KV_OLE_CONTROL_SCRIPTS(KV_SEAM_MEMBER)
};

// The build's own table (see vm/ole/kvroihost.h): kvvm's calls the
// interpreter; the engine's second build has no scripts and finds none.
const ControlScripts& default_control_scripts();
// The script type of a parameter of a control's event interface; false for
// a type no script event takes (always false without scripts).
bool event_param_type(const kvp::TYPEDESC& t, ScriptParam* out);
const ControlScripts& control_scripts();
// Installs a table (null: the default); the previous one is returned.
const ControlScripts* install_control_scripts(const ControlScripts* table);

}  // namespace kvvm::ole
