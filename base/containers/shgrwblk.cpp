// The growable block of fixed-size elements.
#include "base/containers/shgrwblk.h"

#include <cstring>

namespace {

// Gives the block room for capacity elements; false (block unchanged) when the
// storage cannot grow.
bool reserve(kvstg_context* context, sh_grwblk* b, std::uint64_t capacity, kvstg_pool* pool) {
  const std::uint64_t bytes = capacity * b->elementSize;
  if (capacity > 0x7FFFFFFFu || bytes > 0xFFFFFFFFu || bytes == 0) return false;
  void* data = kvstg_realc(context, b->data, static_cast<std::uint32_t>(bytes), pool);
  if (!data) return false;
  b->data = data;
  b->capacity = static_cast<std::uint32_t>(capacity);
  return true;
}

inline std::uint32_t step_of(const sh_grwblk* b) { return b->step ? b->step : 1; }

inline unsigned char* slot(sh_grwblk* b, std::uint32_t index) {
  return static_cast<unsigned char*>(b->data) + std::size_t{index} * b->elementSize;
}

}  // namespace

extern "C" {

sh_grwblk* sh_grwblk_init(sh_grwblk* record, std::uint32_t step, std::uint32_t elementSize) {
  if (!record) return nullptr;
  record->data = nullptr;
  record->step = step;
  record->capacity = 0;
  record->count = 0;
  record->elementSize = elementSize;
  return record;
}

sh_grwblk* sh_new_grwblk(kvstg_context* context, std::uint32_t step, std::uint32_t elementSize, kvstg_pool* pool) {
  auto* record = static_cast<sh_grwblk*>(kvstg_alc(context, sizeof(sh_grwblk), pool));
  return sh_grwblk_init(record, step, elementSize);
}

std::int32_t sh_add_to_grwblk(kvstg_context* context, sh_grwblk* block, const void* element, kvstg_pool* pool) {
  if (!block || !block->elementSize) return -1;
  if (block->count >= block->capacity &&
      !reserve(context, block, std::uint64_t{block->capacity} + step_of(block), pool)) {
    return -1;
  }
  if (element) std::memcpy(slot(block, block->count), element, block->elementSize);
  return static_cast<std::int32_t>(block->count++);
}

std::int32_t sh_append_to_grwblk(kvstg_context* context, sh_grwblk* block, const void* elements, std::int32_t n,
                                 kvstg_pool* pool) {
  if (!block || !block->elementSize || n < 0) return -1;
  if (n == 0) return 0;
  const std::uint64_t free = block->capacity - block->count;
  if (free < static_cast<std::uint64_t>(n)) {
    const std::uint64_t s = step_of(block);
    const std::uint64_t grow = s * ((n + std::uint64_t{block->count} - block->capacity) / s + 1);
    if (!reserve(context, block, block->capacity + grow, pool)) return -1;
  }
  if (elements) {
    std::memcpy(slot(block, block->count), elements, std::size_t{block->elementSize} * static_cast<std::size_t>(n));
  }
  block->count += static_cast<std::uint32_t>(n);
  return n;
}

std::int32_t sh_set_grwblk_item(kvstg_context* context, sh_grwblk* block, std::int32_t index, const void* element,
                                kvstg_pool* pool) {
  if (!block || !block->elementSize || index < 0) return -1;
  const auto i = static_cast<std::uint32_t>(index);
  if (i >= block->capacity && !reserve(context, block, std::uint64_t{i} + step_of(block), pool)) return -1;
  if (i >= block->count) block->count = i + 1;
  if (element) std::memcpy(slot(block, i), element, block->elementSize);
  return index;
}

void sh_grwblk_delete(kvstg_context* context, sh_grwblk* block) {
  if (!block) return;
  if (block->data) kvstg_fee(context, block->data);
  kvstg_fee(context, block);
}

void* sh_grwblk_close(kvstg_context* context, sh_grwblk* block, std::int32_t* count) {
  if (!block) {
    if (count) *count = 0;
    return nullptr;
  }
  void* data = block->data;
  if (count) *count = static_cast<std::int32_t>(block->count);
  kvstg_fee(context, block);
  return data;
}

}  // extern "C"
