#include "engine/data/source/rplivetable.h"

#include <cstring>
#include <string_view>
#include <vector>

#include "base/containers/shhash.h"
#include "engine/data/retrieve/rpdataservices.h"
#include "engine/data/retrieve/rpfetch.h"
#include "engine/definition/objects/rpcolumngob.h"
#include "engine/definition/objects/rptextgob.h"
#include "engine/definition/rpdatasource.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/rpservices.h"
#include "engine/definition/table/rptaborder.h"
#include "engine/definition/util/rphelpers.h"
#include "engine/definition/util/rpinstservices.h"
#include "engine/expr/rpexpr.h"

bool rpGrowBufferRows(RPInstance* r, RPRow** rows, std::int32_t count, std::int32_t newColumn) {
  if (!r || !rows || newColumn < 1) return false;
  const auto columns = static_cast<std::uint32_t>(newColumn + 1);  // slots with the new one
  for (std::int32_t i = 0; i < count; ++i) {
    RPRow* old = rows[i];
    if (!old) continue;
    void** from = rpRowItems(old);
    auto* oldHeader = static_cast<RPRowHeader*>(from[0]);
    // The slot list and slot the row keeps in its block move with it.
    const std::size_t parts = rpRowSlotPartsSize(oldHeader);
    auto* made =
        static_cast<RPRow*>(kvstg_alc(r->storage, static_cast<std::uint32_t>(rpRowSize(columns) + parts), r->pool));
    if (!made) return false;
    void** to = rpRowItems(made);
    std::memcpy(static_cast<void*>(to), from, sizeof(void*) * (columns - 1));
    auto* header = reinterpret_cast<RPRowHeader*>(to + columns);
    std::memcpy(static_cast<void*>(header), oldHeader, sizeof(RPRowHeader) + parts);
    to[0] = header;
    if (parts) {
      if (rpRowListIsInRow(oldHeader)) header->rowSlots = rpRowSlotListInRow(header);
      const RPRowSlot* moved = rpRowSlotInRowBlock(oldHeader);
      const std::uint16_t slots = r->dataTable && r->dataTable->rowSlotCount ? r->dataTable->rowSlotCount : 1;
      for (std::uint16_t k = 0; header->rowSlots && k < (rpRowListIsInRow(header) ? 1 : slots); ++k)
        if (header->rowSlots[k] == moved) header->rowSlots[k] = rpRowSlotInRowBlock(header);
    }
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
  // Rows shared with other reports have the columns of every sharer.
  if (t->sharers || t->shareOwner) return 1;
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
  shhash* names = r->exprContext ? r->exprContext->names : nullptr;
  rpExprCreateContext(r);
  // The request goes on over the new context.
  if (r->exprContext) r->exprContext->names = names;
  q->exprContext = q->compile.exprEnv = r->exprContext;
  return 0;
}

void rpFreeDataTableDefinition(RPInstance* r, RPDataTable* t) {
  if (!r || !t) return;
  for (std::uint16_t c = 1; c < t->columnCount; ++c) rpFreeTableColumn(r, &t->columns[c]);
  if (t->columns) kvstg_fee(r->storage, t->columns);
  if (t->retrieveText) kvstg_fee(r->storage, t->retrieveText);
  if (t->filter) rpExprFree(r, t->filter);
  if (auto* list = static_cast<RPExprAggregateList*>(t->aggregates)) {
    if (list->nodes) kvstg_fee(r->storage, list->nodes);
    kvstg_fee(r->storage, list);
  }
  if (t->tabOrder) kvstg_fee(r->storage, t->tabOrder);
  kvstg_fee(r->storage, t);
}

namespace {

struct Rebind {
  RPDataTable* old;
  std::vector<RPGob*> removed;
};

// A column object follows its column to the index the new table gave it,
// or goes with a column that is gone.
void rebind_column_object(RPInstance*, RPGob* object, void* data) {
  auto* b = static_cast<Rebind*>(data);
  auto* d = object->definition && object->definition->kind == RP_GOB_COLUMN
                ? static_cast<RPColumnDef*>(object->definition)
                : nullptr;
  if (!d) return;
  const std::int16_t old = d->column;
  const std::int32_t now = old >= 1 && old < b->old->columnCount ? b->old->columns[old].id : 0;
  if (now <= 0) {
    b->removed.push_back(object);
    return;
  }
  d->column = static_cast<std::int16_t>(now);
}

struct Recompile {
  std::vector<RPGob*> removed;
};

std::int32_t recompile_object(RPInstance* r, RPObjectDef* d, void* data) {
  auto* w = static_cast<Recompile*>(data);
  RPGob* object = r->report ? r->report->FindGob(d) : nullptr;
  if (!object) return 0;
  object->RecompileExpressions(r);
  if (d->kind == RP_GOB_COMPUTE && !static_cast<RPComputeDef*>(d)->expression) w->removed.push_back(object);
  return 0;
}

void remove_objects(RPRequestContext* q, const std::vector<RPGob*>& gone) {
  RPRowpane* report = q->instance->report;
  for (RPGob* object : gone) {
    RPBand* band = object->definition ? report->FindBand(object->definition->band) : nullptr;
    object->Destroy(q);
    if (band) band->DeleteGob(object);
  }
}

}  // namespace

std::int16_t rpReplaceTable(RPRequestContext* q) {
  RPInstance* r = q ? q->instance : nullptr;
  RPDataTable* old = r ? r->dataTable : nullptr;
  if (!old || !r->report || !q->compile.tokenizer) return 1;
  RPTable* object = old->tableObject ? old->tableObject : r->report->table;
  sh_tokenizer* tokens = q->compile.tokenizer;
  const auto refuse = [&] {
    r->dataTable = old;
    old->currentColumn = -1;
    return std::int16_t{1};
  };
  if (!shtokenCheck(tokens, SHTOKEN_LPAREN)) return refuse();
  RPExprCompileContext* oldEnv = r->exprContext;
  r->dataTable = nullptr;
  r->exprContext = nullptr;
  q->compile.exprEnv = nullptr;
  const std::int16_t failed = rpParseTable(&q->compile);
  RPDataTable* made = r->dataTable;
  if (failed || !made || !shtokenCheck(tokens, SHTOKEN_RPAREN)) {
    if (made) {
      rpDestroyTableBuffers(r);
      rpFreeDataTableDefinition(r, made);
    }
    if (r->exprContext && r->exprContext != oldEnv) rpExprDestroyContext(r->exprContext);
    r->exprContext = oldEnv;
    return refuse();
  }
  if (r->exprContext && r->exprContext != oldEnv) rpExprDestroyContext(r->exprContext);
  r->exprContext = oldEnv;

  // The old table's rows and buffers go, with the current table the old one,
  // and the views over its columns with them.
  r->dataTable = old;
  RPInstanceServices& views = rpInstanceServices();
  const bool queryMode = views.LeaveTable(r);
  tblEmptyTable(r, 0);
  rpDestroyTableBuffers(r);

  // The new table is the report's.
  r->dataTable = made;
  made->owner = r;
  made->tableObject = object;
  if (object) {
    object->table = made;
    object->RenewStrategy();
  }
  made->transaction = old->transaction;

  // Column objects by column name.
  for (std::uint16_t c = 1; c < old->columnCount; ++c) old->columns[c].id = 0;
  for (std::uint16_t n = 1; n < made->columnCount; ++n) {
    const char16_t* name = made->columns[n].name;
    if (!name) continue;
    for (std::uint16_t c = 1; c < old->columnCount; ++c) {
      if (old->columns[c].id || !old->columns[c].name || std::u16string_view(old->columns[c].name) != name) continue;
      made->columns[n].object = old->columns[c].object;
      old->columns[c].object = nullptr;
      old->columns[c].id = n;
      break;
    }
  }
  Rebind rebind{old, {}};
  rpInstanceServices().ForEachColumnObject(r, rebind_column_object, &rebind);
  remove_objects(q, rebind.removed);

  // The columns' ids number the new table again.
  for (std::uint16_t n = 1; n < made->columnCount; ++n) made->columns[n].id = n;
  rpFreeDataTableDefinition(r, old);
  rpExprCreateContext(r);

  // Group keys refer to column numbers: they compile again from their texts.
  for (RPGroupDef* g = r->groups; g; g = g->next) {
    for (std::int16_t k = 0; k < g->byCount; ++k) {
      RPAttrValue* key = g->by[k];
      if (!key || !key->text) continue;
      RPAttrValue* again = rpExprCompile(r->exprContext, key->text, key->kind, 0, nullptr);
      if (!again) continue;
      rpExprFree(r, key);
      g->by[k] = again;
    }
  }
  // Every object's attribute expressions compile again over the new
  // columns; a computed field whose expression no longer compiles goes.
  Recompile recompile;
  rpForEachObject(r, &recompile, recompile_object, 0);
  remove_objects(q, recompile.removed);
  // The name tables lose the objects that went.
  if (!r->report->nameTablesBorrowed) {
    const bool named = r->exprContext && r->exprContext->names;
    r->report->RebuildNameHashes();
    if (named) r->exprContext->names = r->nameTable;
  }
  rpBuildTabOrderList(r);
  q->exprContext = q->compile.exprEnv = r->exprContext;
  views.EnterTable(r, queryMode);
  rpDataServices().Refresh(r);
  return 0;
}

namespace {

class LiveTableChanges final : public RPTableChanges {
 public:
  std::int16_t AddColumn(RPRequestContext* q) override { return rpAddTableColumn(q); }
  std::int16_t ReplaceTable(RPRequestContext* q) override { return rpReplaceTable(q); }
};

LiveTableChanges g_tableChanges;

}  // namespace

void rpInstallLiveTable() { rpSetTableChanges(&g_tableChanges); }
