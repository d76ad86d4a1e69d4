#pragma once
// Small services of the value layer that belong to no value type: the
// pseudo-random numbers of the script's random-number functions, statistics
// and diagnostics of the session's storage, and the comparison of two class
// handles.
#include <cstdint>

#include "vm/values/ottools.h"

extern "C" {

// Seeds the generator behind ot_rand. The generator is one for the process.
KVVM_API void ot_randomize(ob_this* s, std::uint32_t seed);
// 0 when n is below 1 (nothing is drawn); otherwise the next 15-bit value of
// the generator modulo n, plus 1: from 1 to n, never above 32768.
KVVM_API std::int32_t ot_rand(ob_this* s, std::int32_t n);

// Built-ins (session, argument count) -> 1.
// Three longs by reference get the total size of the session's storage, the
// bytes in blocks in use and the bytes in free blocks; the result is the total.
KVVM_API std::int32_t ot_system_memory(ob_this* s, std::int32_t argc);
// The storage generation number before it is raised by one.
KVVM_API std::int32_t ot_mem_dbg_nextGeneration(ob_this* s, std::int32_t argc);
// Storage diagnostics of the debugging build; both answer the long 0.
KVVM_API std::int32_t ot_mem_dbg_dumpLeaks(ob_this* s, std::int32_t argc);
KVVM_API std::int32_t ot_mem_dbg_dumpHeap(ob_this* s, std::int32_t argc);

// 1 when both class handles (group id low, class word high) name the same
// class once inherited-class references are followed, else 0.
KVVM_API std::uint32_t ot_class_compare(ob_this* s, std::uint32_t a, std::uint32_t b);
// Releases the argument array of a method invocation held in *array: by
// pass mode (one 16-bit word per item, or null: items untouched), 2 frees the
// item's reference packet, 3 the item's data; then the array itself, and
// *array becomes 0. A null array raises "Null object reference" and answers
// what the error call answers.
KVVM_API std::int32_t ot_free_inv_meth_args(ob_this* s, void** array, const std::uint16_t* modes);
// Keeps nothing and does nothing.
KVVM_API std::int32_t ot_SetExternalEventHandler(ob_this* s, void* handler);

}  // extern "C"
