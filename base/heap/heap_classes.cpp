// Size classes, spin locks and the reading of settings.
#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "base/heap/heap_internal.h"
#include "platform/kernel/kernel.h"

namespace kvheap {

// The first attempt is inline in lock(); a second one follows at once, then
// attempts with 1, 2, 4 ... 1024 empty rounds between them, yielding the
// processor when the count would pass 1024.
void SpinLock::lock_contended() {
  if (word_.exchange(1, std::memory_order_acquire) == 0) return;
  std::uint32_t rounds = 1;
  for (;;) {
    __builtin_ia32_pause();
    for (std::uint32_t i = 0; i < rounds; ++i) asm volatile("" ::: "memory");
    if (word_.load(std::memory_order_relaxed) == 0 && word_.exchange(1, std::memory_order_acquire) == 0) return;
    rounds *= 2;
    if (rounds > 1024) {
      kvp::kernel::yield_thread();
      rounds = 1;
    }
  }
}

bool build_class_table(std::uint32_t pageSize, ClassTable& t) {
  t = ClassTable{};
  const std::uint64_t large = 2ull * pageSize;
  t.pageSize = pageSize;
  t.largeThreshold = static_cast<std::uint32_t>(large);
  t.splitLimit = 5 * pageSize;

  // 8, 12, 16, then alternately half again the last power of two and the next
  // power of two, up to and including 2P.
  std::uint64_t sizes[kMaxClasses];
  std::uint32_t n = 0;
  sizes[n++] = 8;
  sizes[n++] = 12;
  sizes[n++] = 16;
  for (std::uint64_t power = 16; sizes[n - 1] < large;) {
    if (n + 2 > kMaxClasses) return false;
    sizes[n++] = power + power / 2;
    if (sizes[n - 1] >= large) break;
    power *= 2;
    sizes[n++] = power;
  }
  if (sizes[n - 1] != large) return false;  // page size not a power of two
  const std::uint32_t smallCount = n - 1;
  if (smallCount > kMaxSmallClasses) return false;
  t.firstLarge = smallCount;

  // From 2P on each class is the sum of the two before it: 2P, 3P, 5P ...,
  // ending with the first class above two billion.
  std::uint64_t a = large, b = 3ull * pageSize;
  while (a <= kClassTableEnd) {
    if (n >= kMaxClasses) return false;
    sizes[n++] = b;
    std::uint64_t next = a + b;
    a = b;
    b = next;
  }
  // The loop above stores the class after the one it tests; the last class
  // stored is the first above the end.
  for (std::uint32_t i = 0; i < n; ++i) {
    if (sizes[i] > 0xFFFFFFFFull) return false;
    t.size[i] = static_cast<std::uint32_t>(sizes[i]);
  }
  t.count = n;
  for (std::uint32_t i = 0; i <= kLookupLimit / 4; ++i) t.lookup[i] = static_cast<std::uint8_t>(t.class_of_rule(4 * i));
  return true;
}

std::uint32_t ClassTable::class_holding(std::uint64_t n) const {
  // Binary search for the smallest class of at least n bytes.
  std::uint32_t lo = 0, hi = count;
  while (lo < hi) {
    std::uint32_t mid = (lo + hi) / 2;
    if (size[mid] >= n)
      hi = mid;
    else
      lo = mid + 1;
  }
  return lo;
}

std::uint32_t ClassTable::class_of_rule(std::uint64_t n) const {
  if (n + kMaxOverhead < largeThreshold) return class_holding(n);
  return class_holding(n + kMaxOverhead);
}

// ---------------------------------------------------------------------------

bool setting_true(const char* name) {
  const char* v = kvp::kernel::get_env8(name);
  return v && (v[0] == 't' || v[0] == 'T');
}

bool setting_size(const char* name, std::uint64_t& value) {
  const char* v = kvp::kernel::get_env8(name);
  if (!v || !std::isdigit(static_cast<unsigned char>(v[0]))) return false;
  errno = 0;
  char* end = nullptr;
  unsigned long long n = std::strtoull(v, &end, 10);
  if (errno) return false;
  unsigned shift = 0;
  switch (*end) {
    case 0: break;
    case 'k': case 'K': shift = 10; ++end; break;
    case 'm': case 'M': shift = 20; ++end; break;
    case 'g': case 'G': shift = 30; ++end; break;
    default: return false;
  }
  if (*end != 0) return false;
  if (shift && n > (~0ull >> shift)) return false;
  value = n << shift;
  return true;
}

bool setting_int(const char* name, long long& value) {
  const char* v = kvp::kernel::get_env8(name);
  if (!v || !*v) return false;
  errno = 0;
  char* end = nullptr;
  long long n = std::strtoll(v, &end, 10);
  if (errno || end == v || *end != 0) return false;
  value = n;
  return true;
}

}  // namespace kvheap
