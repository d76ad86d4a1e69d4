#pragma once
// Creation and replacement of the engine instance behind a Rowpane control
// or data store: the window-layer steps the replacement takes, as one table
// whose defaults are the window layer's own operations (tests install a
// recording table to see their order).
#include <cstdint>

#include "platform/user/user.h"
#include "vm/builtins/rowpane/rpengine.h"
#include "vm/export.h"

struct ob_this;
struct CTLDATA;
class OB_OBJECT;

namespace kvvm::rp {

struct ReplaceSteps {
  // The record's attributes read again from its object (1 when read).
  std::int32_t (*refill)(ob_this* s, CTLDATA* record);
  // What a record owns released; the record's memory stays.
  void (*release)(ob_this* s, CTLDATA* record);
  void (*unsubclass)(ob_this* s, CTLDATA* record);
  void (*subclass)(ob_this* s, CTLDATA* record);
  void (*build_tab_chain)(ob_this* s, kvp::HWND parent);
  void (*set_last_focus)(kvp::HWND control);
  // A new child object of the class in the object's field; null when none.
  OB_OBJECT* (*instantiate_child)(ob_this* s, OB_OBJECT* parent, std::uint32_t field, std::uint32_t classId);
  void (*destroy_object)(ob_this* s, OB_OBJECT* object);
  // Whether data stores have windows (the process-wide switch).
  bool (*data_store_windows)();
  // A destroyed data store's record off the task's list, freed with its memory.
  void (*free_control)(ob_this* s, CTLDATA* record);
};
const ReplaceSteps& replace_steps();
const ReplaceSteps* install_replace_steps(const ReplaceSteps* table);  // null restores the defaults

// The Rowpane object reference of a data store (field 2) and of a control (30).
constexpr std::uint32_t kReferenceFieldStore = 2, kReferenceFieldControl = 30;
constexpr std::uint32_t kReferenceClass = 0x40A0;

// The two event masks of the object's class: the always-set bits and one
// bit per event the class has a script for.
void event_masks(ob_this* s, OB_OBJECT* object, std::uint32_t* first, std::uint32_t* second);

}  // namespace kvvm::rp

extern "C" {
KVVM_API void FN_RPBindEvents(ob_this* s, CTLDATA* record, kvvm::rp::Engine instance);
KVVM_API void FN_RPRecreateControl(ob_this* s, CTLDATA* record, kvvm::rp::Engine instance);
KVVM_API void FN_RowpaneChange(ob_this* s, OB_OBJECT* object, kvp::HWND window, kvvm::rp::Engine instance);
}
