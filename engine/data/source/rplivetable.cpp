#include "engine/data/source/rplivetable.h"

#include <cstring>

#include "base/containers/shhash.h"
#include "engine/definition/rpdatasource.h"
#include "engine/expr/rpexpr.h"

bool rpGrowBufferRows(RPInstance* r, RPRow** rows, std::int32_t count, std::int32_t newColumn) {
  if (!r || !rows || newColumn < 1) return false;
  const auto columns = static_cast<std::uint32_t>(newColumn + 1);  // slots with the new one
  for (std::int32_t i = 0; i < count; ++i) {
    RPRow* old = rows[i];
    if (!old) continue;
    auto* made = static_cast<RPRow*>(kvstg_alc(r->storage, static_cast<std::uint32_t>(rpRowSize(columns)), r->pool));
    if (!made) return false;
    void** from = rpRowItems(old);
    void** to = rpRowItems(made);
    std::memcpy(static_cast<void*>(to), from, sizeof(void*) * (columns - 1));
    auto* header = reinterpret_cast<RPRowHeader*>(to + columns);
    std::memcpy(static_cast<void*>(header), from[0], sizeof(RPRowHeader));
    to[0] = header;
    to[newColumn] = nullptr;
    if (header->originals) {
      auto* grown = static_cast<void**>(kvstg_realc(r->storage, header->originals, sizeof(void*) * columns, r->pool));
      if (grown) {
        grown[newColumn] = RP_NO_ORIGINAL;
        header->originals = grown;
      }
    }
    rows[i] = made;
    kvstg_fee(r->storage, old);
  }
  return true;
}

std::int16_t rpAddTableColumn(RPRequestContext* q) {
  RPInstance* r = q ? q->instance : nullptr;
  RPDataTable* t = r ? r->dataTable : nullptr;
  if (!t) return 1;
  if (!r->exprContext) rpExprCreateContext(r);
  q->compile.exprEnv = r->exprContext;
  RPColumnInfo column{};
  if (!rpParseTableColumn(&q->compile, &column)) return 1;
  RPExprCompileContext* env = r->exprContext;
  if (column.name && env && env->columnHash && shhash_search(env->columnHash, column.name)) {
    rpFreeTableColumn(r, &column);
    return 1;
  }
  std::int32_t slot = 0;
  if (t->freeCount) {
    for (std::int32_t c = 1; c < t->columnCount && !slot; ++c)
      if (t->columns[c].flags2 & RP_COLUMN_FREE) slot = c;
  }
  RPDataBuffer* buffers[3] = {t->primaryBuffer, t->deleteBuffer, t->filterBuffer};
  if (slot) {
    // The destroyed column's items do not become the new column's.
    for (RPDataBuffer* b : buffers)
      for (std::int32_t i = 0; b && i < b->rowCount; ++i) b->FreeItem(i, slot);
    t->columns[slot] = column;
    --t->freeCount;
  } else {
    const std::uint32_t n = t->columnCount + 1u;
    auto* grown = static_cast<RPColumnInfo*>(kvstg_realc(r->storage, t->columns, sizeof(RPColumnInfo) * n, r->pool));
    if (!grown) {
      rpFreeTableColumn(r, &column);
      return 1;
    }
    t->columns = grown;
    slot = t->columnCount;
    t->columns[slot] = column;
    for (RPDataBuffer* b : buffers) {
      if (b && b->rows && b->ownsRows && !rpGrowBufferRows(r, b->rows, b->rowCount, slot)) return 1;
    }
    ++t->columnCount;
    ++t->addedCount;
  }
  if (column.compute) ++t->computedCount;
  if (column.type == RP_TYPE_BLOB || column.type == RP_TYPE_BLOB2) ++t->blobCount;
  rpExprCreateContext(r);
  return 0;
}
