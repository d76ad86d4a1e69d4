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

// The heapsort behind sh_heapsort on elements of any type: the same moves
// for the same comparison results, so a caller that sorts larger entries
// (a key beside each pointer) gets the order sh_heapsort would give.
// cmp(x, y) < 0 when x orders before y.
template <typename T, typename Compare>
void sh_heapsort_items(T* array, std::int32_t count, Compare cmp) {
  if (!array || count < 2) return;
  T* a = array - 1;  // 1-based view
  std::int32_t l = count / 2 + 1;
  std::int32_t r = count;
  for (;;) {
    T t;
    if (l > 1) {
      t = a[--l];
    } else {
      t = a[r];
      a[r] = a[1];
      if (--r == 1) {
        a[1] = t;
        return;
      }
    }
    std::int32_t i = l;
    std::int64_t j = 2 * std::int64_t{l};
    while (j <= r) {
      if (j < r && cmp(a[j], a[j + 1]) < 0) ++j;
      if (cmp(t, a[j]) < 0) {
        a[i] = a[j];
        i = static_cast<std::int32_t>(j);
        j *= 2;
      } else {
        break;
      }
    }
    a[i] = t;
  }
}
