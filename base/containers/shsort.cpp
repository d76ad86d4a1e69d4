// Heapsort, grouping of equal elements and the process-wide sequence numbers.
#include "base/containers/shsort.h"

#include <atomic>
#include <cstring>


namespace {

template <typename Compare>
void group(void** a, std::int32_t count, Compare cmp) {
  if (!a) return;
  const std::int32_t last = count - 1;
  if (last <= 2) return;
  for (std::int32_t i = 0; i < last; ++i) {
    if (cmp(a[i], a[i + 1]) == 0) continue;
    std::int32_t c = i;  // the current group's last element
    std::int32_t k = last;
    while (c + 1 < k) {
      if (cmp(a[c], a[k]) != 0) {
        --k;
      } else {
        void* t = a[k];
        std::memmove(a + c + 2, a + c + 1, sizeof(void*) * static_cast<std::size_t>(k - c - 1));
        a[c + 1] = t;
        ++c;
      }
    }
    i = c;
  }
}

// The next sequence number: one interlocked step a number, where each took
// a lock and its release (a new call request takes one).
std::atomic<std::uint32_t> g_nextSequence{1};

}  // namespace

extern "C" {

void sh_heapsort(void** array, std::int32_t count, sh_compare_fn compare) {
  if (!compare) return;
  sh_heapsort_items(array, count, compare);
}

void sh_hugeheapsort(void** array, std::int32_t count, sh_compare_fn compare) {
  sh_heapsort(array, count, compare);
}

void sh_heapsort_param(void* parameter, void** array, std::int32_t count, sh_compare_param_fn compare) {
  if (!compare) return;
  sh_heapsort_items(array, count, [&](void* x, void* y) { return compare(parameter, x, y); });
}

void sh_hugeheapsort_param(void* parameter, void** array, std::int32_t count, sh_compare_param_fn compare) {
  sh_heapsort_param(parameter, array, count, compare);
}

void sh_simplesort_param(void* parameter, void** array, std::int32_t count, sh_compare_param_fn compare) {
  if (!compare) return;
  group(array, count, [&](void* x, void* y) { return compare(parameter, x, y); });
}

void sh_hugesimplesort_param(void* parameter, void** array, std::int32_t count, sh_compare_param_fn compare) {
  sh_simplesort_param(parameter, array, count, compare);
}

std::uint32_t sh_get_next_sequence_number(void) {
  return g_nextSequence.fetch_add(1, std::memory_order_relaxed);
}

}  // extern "C"
