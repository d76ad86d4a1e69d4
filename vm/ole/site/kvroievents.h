#pragma once
// How a site reaches the scripts of its control object when an ActiveX
// control fires an event or notifies a property change: the event search
// by name and argument types, the declared arguments of a routine, and the
// run. The shipped table calls the interpreter; tests install their own.
// The site's script side (its events, property notifications and
// dispatcher) is defined with kvvm's table, in kvroiscriptevents.cpp.
#include <cstdint>
#include <vector>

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

struct ControlScripts {
  // The routine id of the object's event of that name whose arguments have
  // these types (by reference where marked); 0xFFFF when there is none.
  std::uint16_t (*find_event)(ob_this* s, OB_OBJECT* object, const char16_t* name, const ScriptParam* params,
                              std::uint32_t count);
  // The declared arguments of the routine; false when it has no description.
  bool (*describe)(ob_this* s, OB_OBJECT* object, std::uint16_t routine, std::vector<ScriptParam>* params);
  // Runs the routine with the arguments (by-reference ones as reference
  // records); its result code (RT_CALL_*). The routine's return value goes
  // into *result when it is given and the routine returned one.
  std::uint32_t (*run)(ob_this* s, OB_OBJECT* object, std::uint16_t routine, OT_DATA_NODE* args, std::uint32_t count,
                       kvp::Variant* result);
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
