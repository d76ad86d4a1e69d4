#pragma once
// What the interpreter needs of other parts, as one table of functions:
// run-time errors, the debugger hook, the trace recorder, the context
// service, the halt, and the object manager's variables, instances, classes
// and reference packets. Tests install recording tables. The defaults call
// the real code for errors, the debugger, the session's trace recorder, the context service, class entries, local, shared
// and global variable slots, by-reference arguments, reference packets,
// instances' classes and parents, and the stack's block.
//
// Each entry says whether its default is the real call or a stand-in
// (base/seams/seams.h).
#include <cstdint>

#include "base/seams/seams.h"
#include "vm/interp/rtengine.h"

namespace kvvm::rt {

// X(entry, type, default, kind); the defaults are rtseams.cpp's.
#define KV_RT_SEAMS(X)                                                                                            \
  /* ---- Errors and diagnostics ---- */                                                                        \
  /* Raises the run-time error of a message id; 1 when the run goes on, 0 to stop. */                           \
  X(raise_error, std::int32_t(ob_this* s, std::int32_t messageId), d_raise_error, KV_SEAM_REAL)                  \
  /* The debugger hook of the slow loop: the new status. */                                                     \
  X(debugger_hook,                                                                                               \
    std::uint32_t(ob_this* s, std::uint32_t currClass, const PcodeBlock* block, const std::uint16_t* ip),        \
    rt_dbg_hook, KV_SEAM_REAL)                                                                                   \
  X(debugger_lists, bool(ob_this* s), debugger_lists, KV_SEAM_REAL) /* a breakpoint or a watch list exists */  \
  /* The trace-file recorder: attached and on, and whether it wants line events. */                             \
  X(recorder_on, bool(ob_this* s), session_recorder_on, KV_SEAM_REAL)                                                  \
  X(recorder_wants_lines, bool(ob_this* s), d_recorder_wants_lines, KV_SEAM_REAL)                                \
  X(record_line, void(ob_this* s, std::uint32_t line), d_record_line, KV_SEAM_REAL)                              \
  /* The hosting kind of context service 1, or -1 when there is no service. */                                  \
  X(hosting_kind, std::int32_t(ob_this* s), d_hosting_kind, KV_SEAM_REAL)                                        \
  /* The halt (ot_halt): close requested or not. */                                                             \
  X(halt, void(ob_this* s, bool closeRequested), d_halt, KV_SEAM_REAL)                                           \
  /* ---- Classes ---- */                                                                                        \
  /* Group id and class word of a class entry; false for none (or while the */                                  \
  /* class has no runtime class: the caller then takes the current group). */                                   \
  X(class_entry_ids, bool(ob_this* s, void* classEntry, std::uint16_t* groupId, std::uint16_t* classWord),       \
    runtime_class_ids, KV_SEAM_REAL)                                                                             \
  /* The class entry of a class word in a group (ob_get_class_entry). */                                        \
  X(class_entry, void*(ob_this* s, void* groupData, std::uint16_t classWord), d_class_entry, KV_SEAM_REAL)       \
  /* ob_func_indirect: follows an inherited routine; the status. */                                             \
  X(func_indirect, std::int32_t(ob_this* s, void** groupData, void** classEntry, std::uint16_t* routine),        \
    d_func_indirect, KV_SEAM_REAL)                                                                               \
  /* ---- Variables ---- */                                                                                      \
  /* The record of a local variable or argument of the open routine, and the */                                 \
  /* group id of the running routine; null when none. */                                                        \
  X(local_var, OT_DATA_NODE*(ob_this* s, std::uint16_t index, std::uint16_t* groupId), innermost_local_var,     \
    KV_SEAM_REAL)                                                                                                \
  X(shared_var, OT_DATA_NODE*(ob_this* s, std::uint16_t index), d_shared_var, KV_SEAM_REAL)                      \
  /* ob_global_indirect: the record and the declaring group's id. */                                            \
  X(global_var, OT_DATA_NODE*(ob_this* s, std::uint16_t index, std::uint16_t* groupId), d_global_var,           \
    KV_SEAM_REAL)                                                                                                \
  /* ob_get_argref_lv: the place a by-reference argument names, and the packet's group id. */                   \
  X(argref_place, OT_DATA_NODE*(ob_this* s, std::uint16_t index, std::uint16_t* groupId), d_argref_place,       \
    KV_SEAM_REAL)                                                                                                \
  /* ---- Reference packets ---- */                                                                              \
  /* ot_build_simple_refpak: a new packet naming the record; its style, type and group id. */                   \
  X(build_refpak,                                                                                                \
    void*(ob_this* s, OT_DATA_NODE* record, std::uint16_t groupId, std::uint16_t* style, std::uint16_t* type),   \
    d_build_refpak, KV_SEAM_REAL)                                                                                \
  /* The style, type and group id stored in a packet. */                                                        \
  X(refpak_info,                                                                                                 \
    void(ob_this* s, void* packet, std::uint16_t* style, std::uint16_t* type, std::uint16_t* groupId),           \
    d_refpak_info, KV_SEAM_REAL)                                                                                 \
  /* Frees a packet, dropping the instance reference it holds first. */                                         \
  X(free_refpak, void(ob_this* s, void* packet), d_free_refpak, KV_SEAM_REAL)                                    \
  /* ---- The expression stack's block (kvstg_realc in the stack's sub-pool) ---- */                            \
  X(realloc_stack, void*(ob_this* s, void* block, std::uint32_t bytes), d_realloc_stack, KV_SEAM_REAL)           \
  /* ---- Instances ---- */                                                                                      \
  /* ob_get_obinst_class_num: the class word and the id of its group. */                                        \
  X(instance_class, std::uint16_t(ob_this* s, void* instance, std::uint16_t* groupId), d_instance_class,        \
    KV_SEAM_REAL)                                                                                                \
  X(parent, void*(ob_this* s, void* instance), d_parent, KV_SEAM_REAL) /* null when none */

struct Seams {
  KV_RT_SEAMS(KV_SEAM_MEMBER)
};

// Defaults that callers on the call path read inline while they are in
// force. local_var's: the object manager's innermost_local. class_entry_ids':
// a class entry's class as its runtime class records it, false while the
// class has none (the caller then takes the current group). recorder_on's:
// the session's trace records executed lines while tracing is begun.
// debugger_lists' is the debugger's own (rtdebug.h).
OT_DATA_NODE* innermost_local_var(ob_this* s, std::uint16_t index, std::uint16_t* groupId);
bool runtime_class_ids(ob_this* s, void* classEntry, std::uint16_t* groupId, std::uint16_t* classWord);
bool session_recorder_on(ob_this* s);
bool debugger_lists(ob_this* s);

const Seams& default_seams();
// The table in force, read inline by every handler and value service.
extern const Seams* g_installed_seams;
inline const Seams& seams() { return *g_installed_seams; }
const Seams* install_seams(const Seams* table);  // null restores the defaults

void internal_check(ob_this* s, const char16_t* text, std::uint32_t line);

}  // namespace kvvm::rt
