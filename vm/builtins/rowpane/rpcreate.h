#pragma once
// Creation and replacement of the engine instance behind a Rowpane control
// or data store: the window-layer steps the replacement takes, as one table
// whose defaults are the window layer's own operations (tests install a
// recording table to see their order).
#include <cstdint>

#include "base/seams/seams.h"
#include "platform/user/user.h"
#include "vm/builtins/rowpane/rpengine.h"
#include "vm/export.h"

struct ob_this;
struct CTLDATA;
class OB_OBJECT;

namespace kvvm::rp {

// X(entry, type, default, kind); the defaults are rpcreate.cpp's.
#define KV_RP_REPLACE_STEPS(X)                                                                                       \
  /* The record's attributes read again from its object (1 when read). */                                            \
  X(refill, std::int32_t(ob_this* s, CTLDATA* record), d_refill, KV_SEAM_REAL)                                       \
  /* What a record owns released; the record's memory stays. */                                                      \
  X(release, void(ob_this* s, CTLDATA* record), d_release, KV_SEAM_REAL)                                             \
  X(unsubclass, void(ob_this* s, CTLDATA* record), d_unsubclass, KV_SEAM_REAL)                                       \
  X(subclass, void(ob_this* s, CTLDATA* record), d_subclass, KV_SEAM_REAL)                                           \
  X(build_tab_chain, void(ob_this* s, kvp::HWND parent), d_tab_chain, KV_SEAM_REAL)                                  \
  X(set_last_focus, void(kvp::HWND control), d_last_focus, KV_SEAM_REAL)                                             \
  /* A new child object of the class in the object's field; null when none. */                                       \
  X(instantiate_child, OB_OBJECT*(ob_this* s, OB_OBJECT* parent, std::uint32_t field, std::uint32_t classId),        \
    d_child, KV_SEAM_REAL)                                                                                           \
  X(destroy_object, void(ob_this* s, OB_OBJECT* object), d_destroy, KV_SEAM_REAL)                                    \
  /* Whether data stores have windows (the process-wide switch). */                                                  \
  X(data_store_windows, bool(), d_windows, KV_SEAM_REAL)                                                             \
  /* A destroyed data store's record off the task's list, freed with its memory. */                                  \
  X(free_control, void(ob_this* s, CTLDATA* record), d_free_control, KV_SEAM_REAL)

struct ReplaceSteps {
  KV_RP_REPLACE_STEPS(KV_SEAM_MEMBER)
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
