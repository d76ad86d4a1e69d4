#pragma once
// What the OLE container layer (its per-thread state, storages and sites)
// asks of the virtual machine around it. The container is compiled into
// kvvm and into the engine's second build, kvpanex, which has no virtual
// machine; each build links its own answers:
// - kvvm: the window layer, the object manager and the interpreter
//   (kvroihost_vm.cpp, site/kvroisitehost_vm.cpp, and the site's script side
//   in site/kvroiscriptevents.cpp and site/kvroidispatch.cpp);
// - kvpanex: kvroihost_x.cpp, where nothing is done and every answer says so.
//
// The site's script side belongs to this interface too: the KVROICONTROL
// members FireEvent, FireErrorEvent, PropertyChanged, PropertyRequestEdit,
// CreateDispatcher, UpdateDispatcher, GetDispatchObInst, ReleaseDispatcher
// and DisconnectDispatcher, and kvvm::ole::default_control_scripts() and
// kvvm::ole::event_param_type().
#include <cstdint>

#include "platform/kernel/kernel.h"
#include "platform/ui/msgbox.h"

struct ob_this;
struct kvstg_context;
class OB_OBJECT;

namespace kvvm::ole::host {

// ---- Window layer ----
// The module whose string tables the layer reads; null without one.
kvp::HMODULE module();
// A hosting runtime of a kind (0 byte code, 1 machine code) over the
// storage, or null when none can be made.
ob_this* create_runtime(kvp::HMODULE module, kvstg_context* storage, std::int32_t kind);
void destroy_runtime(ob_this* session);
// A start of the layer made for a run's controls, which the run stops when
// it ends.
void count_layer_start(ob_this* session);

// ---- Object manager: the script object that owns a site ----
// Takes a reference of the object into *slot: false (and *slot untouched)
// when none was taken.
bool hold_object(ob_this* session, OB_OBJECT* object, OB_OBJECT** slot);
// Lets go of the reference in *slot and clears it.
void let_go_object(ob_this* session, OB_OBJECT** slot);
// The window of the object (its first field), or null.
kvp::HWND object_window(ob_this* session, OB_OBJECT* object);
// The name of the object's script class, or null for a system class or
// without one.
const char16_t* object_class_name(ob_this* session, OB_OBJECT* object);
// A 32-bit field of the object: false when it could not be read.
bool object_long_field(ob_this* session, OB_OBJECT* object, std::int32_t field, std::int32_t* out);
// Writes the field and tells the window layer of the change: false when
// it was not written.
bool set_object_long_field(ob_this* session, OB_OBJECT* object, std::int32_t field, std::int32_t value);

}  // namespace kvvm::ole::host
