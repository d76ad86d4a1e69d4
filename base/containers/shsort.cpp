// Heapsort, grouping of equal elements and the process-wide sequence numbers.
#include "base/containers/shsort.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>

#include "base/heap/kvheap.h"

namespace {

// The heapsort on a[1..n]; cmp(x, y) < 0 when x orders before y.
template <typename Compare>
void heapsort(void** array, std::int32_t count, Compare cmp) {
  if (!array || count < 2) return;
  void** a = array - 1;  // 1-based view
  std::int32_t l = count / 2 + 1;
  std::int32_t r = count;
  for (;;) {
    void* t;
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

struct SequenceCounter {
  std::mutex lock;
  std::uint32_t next = 1;
};

std::atomic<SequenceCounter*> g_sequence{nullptr};

SequenceCounter* make_counter() {
  void* raw = KvHeap_malloc(sizeof(SequenceCounter));
  return raw ? new (raw) SequenceCounter : nullptr;
}

void destroy_counter(SequenceCounter* c) {
  c->~SequenceCounter();
  KvHeap_free(c);
}

}  // namespace

extern "C" {

void sh_heapsort(void** array, std::int32_t count, sh_compare_fn compare) {
  if (!compare) return;
  heapsort(array, count, compare);
}

void sh_hugeheapsort(void** array, std::int32_t count, sh_compare_fn compare) {
  sh_heapsort(array, count, compare);
}

void sh_heapsort_param(void* parameter, void** array, std::int32_t count, sh_compare_param_fn compare) {
  if (!compare) return;
  heapsort(array, count, [&](void* x, void* y) { return compare(parameter, x, y); });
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
  SequenceCounter* c = g_sequence.load(std::memory_order_acquire);
  if (!c) {
    SequenceCounter* mine = make_counter();
    if (!mine) return 0;
    SequenceCounter* expected = nullptr;
    if (g_sequence.compare_exchange_strong(expected, mine, std::memory_order_acq_rel)) {
      c = mine;
    } else {
      destroy_counter(mine);
      c = expected;
    }
  }
  std::lock_guard<std::mutex> g(c->lock);
  return c->next++;
}

}  // extern "C"
