#include "engine/definition/rpbuf.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

namespace {

std::atomic<std::uint64_t> g_grows{0};

constexpr std::uint32_t kPrimes[] = {7,   13,   23,   31,   47,   61,   89,   127,  191,  251,   383,
                                     509, 761,  1021, 1531, 2039, 3067, 4093, 6143, 8191, 12281, 16381};

// Resizes the buffer to the new capacity; false (buffer unchanged) when the
// size does not fit in 32 bits or the pool refuses.
bool grow(kvstg_context* context, kvstg_pool* pool, char16_t** text, std::uint32_t* capacity,
          std::uint64_t newCapacity) {
  const std::uint64_t bytes = newCapacity * sizeof(char16_t);
  if (bytes > 0xFFFFFFFFu) return false;
  void* block = kvstg_realc(context, *text, static_cast<std::uint32_t>(bytes), pool);
  if (!block) return false;
  *text = static_cast<char16_t*>(block);
  *capacity = static_cast<std::uint32_t>(newCapacity);
  g_grows.fetch_add(1, std::memory_order_relaxed);
  return true;
}

}  // namespace

std::uint64_t rpBufGrowCount() { return g_grows.load(std::memory_order_relaxed); }

std::int32_t rpBufReserve(kvstg_context* context, kvstg_pool* pool, char16_t** text, std::uint32_t* capacity,
                          std::uint32_t* length, std::uint64_t n) {
  if (!text || !capacity || !length || n > 0xFFFFFFFFu) return 0;
  const std::uint32_t room = *capacity > *length ? *capacity - *length : 0;
  if (!*text || room <= n) {
    const std::uint64_t step = std::max<std::uint64_t>(std::uint64_t{*capacity} * 25 / 100, 512) + n;
    if (!grow(context, pool, text, capacity, std::uint64_t{*capacity} + step)) return 0;
  }
  return 1;
}

std::int32_t rpBufAppend(kvstg_context* context, kvstg_pool* pool, char16_t** text, std::uint32_t* capacity,
                         std::uint32_t* length, const char16_t* append) {
  const std::size_t n = append ? std::char_traits<char16_t>::length(append) : 0;
  if (!rpBufReserve(context, pool, text, capacity, length, n)) return 0;
  if (n) std::memcpy(*text + *length, append, n * sizeof(char16_t));
  *length += static_cast<std::uint32_t>(n);
  (*text)[*length] = 0;
  return 1;
}

std::int32_t rpBufAppendChar(kvstg_context* context, kvstg_pool* pool, char16_t** text, std::uint32_t* capacity,
                             std::uint32_t* length, char16_t character) {
  if (!text || !capacity || !length) return 0;
  const std::uint32_t room = *capacity > *length ? *capacity - *length : 0;
  if (!*text || room < 2) {
    if (!grow(context, pool, text, capacity, std::uint64_t{*capacity} + 501)) return 0;
  }
  (*text)[(*length)++] = character;
  (*text)[*length] = 0;
  return 1;
}

std::uint32_t rpHashTableSize(std::int32_t estimate) {
  for (std::uint32_t p : kPrimes) {
    if (estimate < 0 || p > static_cast<std::uint32_t>(estimate)) return p;
  }
  return 16381;
}
