#pragma once
// Sorts of arrays of pointer-sized elements with a caller's comparison, and the
// process-wide sequence numbers.
#include <cstdint>

#include "base/containers/shlist.h"
#include "base/export.h"

extern "C" {

// Heapsort, ascending by compare; not stable. Nothing happens below 2 elements.
KVSHARED_API void sh_heapsort(void** array, std::int32_t count, sh_compare_fn compare);
KVSHARED_API void sh_hugeheapsort(void** array, std::int32_t count, sh_compare_fn compare);
KVSHARED_API void sh_heapsort_param(void* parameter, void** array, std::int32_t count, sh_compare_param_fn compare);
KVSHARED_API void sh_hugeheapsort_param(void* parameter, void** array, std::int32_t count,
                                        sh_compare_param_fn compare);

// Groups elements comparing equal to each other right behind the first of their
// group (later ones first); not a full sort. Arrays of three or fewer stay.
KVSHARED_API void sh_simplesort_param(void* parameter, void** array, std::int32_t count,
                                      sh_compare_param_fn compare);
KVSHARED_API void sh_hugesimplesort_param(void* parameter, void** array, std::int32_t count,
                                          sh_compare_param_fn compare);

// 1, 2, 3, ... across the whole process, from any thread.
KVSHARED_API std::uint32_t sh_get_next_sequence_number(void);

}  // extern "C"
