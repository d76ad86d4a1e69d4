#pragma once
// What the interpreter needs of other parts, as one table of functions:
// run-time errors, the debugger hook, the trace recorder, the context
// service, the halt, and the object manager's variables, instances, classes
// and reference packets. Tests install recording tables. The defaults call
// the real code for errors, the debugger, the session's trace recorder, the context service, class entries, local, shared
// and global variable slots, by-reference arguments, reference packets,
// instances' classes and parents, and the stack's block.
//
// Seams that still stand for work not built, and what each waits for:
//   class_entry_ids         the class entry's group and class word, known
//                           once the class has its runtime class; until then
//                           false, "unknown" (the caller takes the current group).
#include <cstdint>

#include "vm/interp/rtengine.h"

namespace kvvm::rt {

struct Seams {
  // ---- Errors and diagnostics ----
  // Raises the run-time error of a message id; 1 when the run goes on, 0 to stop.
  std::int32_t (*raise_error)(ob_this* s, std::int32_t messageId);
  // The debugger hook of the slow loop: the new status.
  std::uint32_t (*debugger_hook)(ob_this* s, std::uint32_t currClass, const PcodeBlock* block,
                                 const std::uint16_t* ip);
  bool (*debugger_lists)(ob_this* s);  // a breakpoint list or a watch list exists
  // The trace-file recorder: attached and on, and whether it wants line events.
  bool (*recorder_on)(ob_this* s);
  bool (*recorder_wants_lines)(ob_this* s);
  void (*record_line)(ob_this* s, std::uint32_t line);
  // The hosting kind of context service 1, or -1 when there is no service.
  std::int32_t (*hosting_kind)(ob_this* s);
  // The halt (ot_halt): close requested or not.
  void (*halt)(ob_this* s, bool closeRequested);

  // ---- Classes ----
  // Group id and class word of a class entry; false for none.
  bool (*class_entry_ids)(ob_this* s, void* classEntry, std::uint16_t* groupId, std::uint16_t* classWord);
  // The class entry of a class word in a group (ob_get_class_entry).
  void* (*class_entry)(ob_this* s, void* groupData, std::uint16_t classWord);
  // ob_func_indirect: follows an inherited routine; the status.
  std::int32_t (*func_indirect)(ob_this* s, void** groupData, void** classEntry, std::uint16_t* routine);

  // ---- Variables ----
  // The record of a local variable or argument of the open routine, and the
  // group id of the running routine; null when none.
  OT_DATA_NODE* (*local_var)(ob_this* s, std::uint16_t index, std::uint16_t* groupId);
  OT_DATA_NODE* (*shared_var)(ob_this* s, std::uint16_t index);
  // ob_global_indirect: the record and the declaring group's id.
  OT_DATA_NODE* (*global_var)(ob_this* s, std::uint16_t index, std::uint16_t* groupId);
  // ob_get_argref_lv: the place a by-reference argument names, and the packet's group id.
  OT_DATA_NODE* (*argref_place)(ob_this* s, std::uint16_t index, std::uint16_t* groupId);

  // ---- Reference packets ----
  // ot_build_simple_refpak: a new packet naming the record; its style, type and group id.
  void* (*build_refpak)(ob_this* s, OT_DATA_NODE* record, std::uint16_t groupId, std::uint16_t* style,
                        std::uint16_t* type);
  // The style, type and group id stored in a packet.
  void (*refpak_info)(ob_this* s, void* packet, std::uint16_t* style, std::uint16_t* type, std::uint16_t* groupId);
  // Frees a packet, dropping the instance reference it holds first.
  void (*free_refpak)(ob_this* s, void* packet);

  // ---- The expression stack's block (kvstg_realc in the stack's sub-pool) ----
  void* (*realloc_stack)(ob_this* s, void* block, std::uint32_t bytes);

  // ---- Instances ----
  // ob_get_obinst_class_num: the class word and the id of its group.
  std::uint16_t (*instance_class)(ob_this* s, void* instance, std::uint16_t* groupId);
  void* (*parent)(ob_this* s, void* instance);  // null when none
};

const Seams& default_seams();
// The table in force, read inline by every handler and value service.
extern const Seams* g_installed_seams;
inline const Seams& seams() { return *g_installed_seams; }
const Seams* install_seams(const Seams* table);  // null restores the defaults

void internal_check(ob_this* s, const char16_t* text, std::uint32_t line);

}  // namespace kvvm::rt
