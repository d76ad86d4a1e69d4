#pragma once
// Running the routines of a class for the routine-call door and for the
// instances' static calls: a routine number is looked up in the class's
// vtable (the declaring class may be an ancestor), its prototype gives the
// kind, the return type and the formal arguments, and script routines open
// an activation of the declaring class's routine.
#include <cstdint>

#include "vm/interp/rtcall.h"
#include "vm/objmgr/obobject.h"

namespace kvvm::ob {

bool call_routine_entry(ob_this* context, std::uint16_t groupId, std::uint16_t classWord, std::uint16_t routine,
                        kvvm::rt::RoutineEntry* out);
bool call_prototype(ob_this* context, std::uint16_t groupId, std::uint16_t classWord, std::uint16_t routine,
                    kvvm::rt::Prototype* out);
// Opens the routine's activation with the arguments as its first locals: its
// p-code block and the declaring class's type descriptor, or null.
const kvvm::rt::PcodeBlock* call_open_routine(ob_this* context, std::uint16_t groupId, std::uint16_t classWord,
                                              std::uint16_t routine, OT_DATA_NODE* args, std::uint32_t count,
                                              void* instance, void** classEntry);
void call_close_routine(ob_this* context);
bool call_event_script_exists(ob_this* context, std::uint16_t groupId, std::uint16_t classWord,
                              std::uint16_t routine);
const char16_t* call_class_name(ob_this* context, std::uint16_t groupId, std::uint16_t classWord);
const char16_t* call_routine_name(ob_this* context, std::uint16_t groupId, std::uint16_t classWord,
                                  std::uint16_t routine, bool event);
// Instances for the call door.
bool call_instance_class(ob_this* context, void* instance, std::uint16_t* groupId, std::uint16_t* classWord);
void* call_create_instance(ob_this* context, std::uint16_t groupId, std::uint16_t classWord);
void call_set_field(ob_this* context, void* instance, std::uint16_t index, const OT_DATA_NODE* value);
bool call_get_field(ob_this* context, void* instance, std::uint16_t index, OT_DATA_NODE* out);

// A statically bound call of a routine number on an instance (or a class
// function without one): 0, 0x00040C51 (nothing to run for an event),
// 0x80040C41 (a function without code), 0x80040C4A (no such routine
// number) or 0x80004005.
std::int32_t invoke_routine(ob_this* context, OB_RUNTIME_CLASS* cls, OB_OBJECT* instance, std::uint16_t routine,
                            std::uint32_t argCount, OT_DATA_NODE* args, OT_DATA_NODE* result);

}  // namespace kvvm::ob
