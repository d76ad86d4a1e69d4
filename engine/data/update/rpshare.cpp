/*
 * Lets several reports show the rows of one owner, whose arrays the sharers' buffers take over
 * without owning them. Sharing starts by emptying the sharer and linking it to the owner, which
 * fixes its slot number; then each owner row gets a slot for it and the sharer is refreshed. Slot
 * 0 of a row is the owner's, and slots 1, 2, ... follow the order of the sharer list, so removing
 * a sharer closes the gap and renumbers the rest. New rows, deletions and item changes then travel
 * along that list. Slots come from the owner's storage and go back to it, whichever report they
 * serve.
 */
#include "engine/data/update/rpshare.h"

#include <cstring>
#include <vector>

#include "base/containers/shlist.h"
#include "engine/data/retrieve/rpdataservices.h"
#include "engine/data/rpgroup.h"
#include "engine/definition/util/rpinstservices.h"
#include "engine/definition/util/rpunits.h"
#include "engine/expr/util/rplayout.h"

namespace {

// The count decides the size of a row slot in new_slot; a null report has no levels.
std::int32_t group_levels(const RPInstance* r) {
  std::int32_t n = 0;
  for (const RPGroupDef* g = r ? r->groups : nullptr; g; g = g->next) ++n;
  return n;
}

// The order matches the buffer numbers 0, 1 and 2. The array needs three places, and an entry may
// be null, so callers test each one.
RPDataBuffer* const* buffers(RPDataTable* t, RPDataBuffer** out) {
  out[0] = t->primaryBuffer;
  out[1] = t->deleteBuffer;
  out[2] = t->filterBuffer;
  return out;
}

// The list is walked with a cursor it keeps itself, so callers loop over this copy and may remove
// entries or walk the list again meanwhile. A null table or a missing list gives an empty result.
std::vector<RPInstance*> sharers_of(RPDataTable* t) {
  std::vector<RPInstance*> out;
  if (!t || !t->sharers) return out;
  for (void* e = shlist_get_first(t->sharers); e; e = shlist_get_next(t->sharers)) out.push_back(static_cast<RPInstance*>(e));
  return out;
}

// The memory comes from the owner, since the slot hangs on the owner's row, but size and height
// follow the sharer's groups and detail band. Zeroing matters: a null headerHeights tells the
// later release that there is nothing to free.
RPRowSlot* new_slot(RPInstance* owner, RPInstance* sharer) {
  const std::size_t bytes = rpRowSlotSize(group_levels(sharer));
  auto* slot = static_cast<RPRowSlot*>(kvstg_alc(owner->storage, static_cast<std::uint32_t>(bytes), owner->pool));
  if (!slot) return nullptr;
  std::memset(static_cast<void*>(slot), 0, bytes);
  slot->owner = sharer;
  slot->height = sharer->detail ? rpUnitsToPixelsY(sharer, sharer->detail->height) : 0;
  return slot;
}

// The primary buffer is not made here, only the two that a table may still lack.
void ensure_buffers(RPInstance* s) {
  RPDataTable* t = s->dataTable;
  if (!t->deleteBuffer) t->deleteBuffer = new RPDeleteBuffer(s, t);
  if (!t->filterBuffer) t->filterBuffer = new RPFilterBuffer(s, t);
}

// With drawing off the work is only noted as pending, except while printing, which needs the
// values at once. Table aggregates are computed before the report-wide ones.
void recalculate(RPInstance* r) {
  if ((r->stateFlags & RP_STATE_DRAWING_OFF) && !(r->stateFlags & RP_STATE_PRINTING)) {
    r->stateFlags |= RP_STATE_AGGREGATES_PENDING;
    return;
  }
  r->stateFlags &= ~RP_STATE_AGGREGATES_PENDING;
  tblRecalcTableAggregates(r);
  rpRecalcAggregates(r);
}

// The sharer's buffers stop showing the owner's rows.
void forget_rows(RPDataTable* t) {
  RPDataBuffer* b[3];
  buffers(t, b);
  // Buffers that own their rows are skipped, because forgetting those would lose rows that nobody
  // has freed.
  for (RPDataBuffer* x : b)
    if (x && !x->ownsRows) x->ForgetRows();
}

}  // namespace

// The types must agree because the sharer reads the owner's items in place, with no conversion.
// Folding date into datetime on both sides makes the test the same in either direction.
bool tblIsShareCompatible(const RPDataTable* a, const RPDataTable* b) {
  if (!a || !b || a->columnCount != b->columnCount) return false;
  for (std::uint16_t c = 0; c < a->columnCount; ++c) {
    std::uint8_t x = a->columns[c].type, y = b->columns[c].type;
    if (x == RP_TYPE_DATE) x = RP_TYPE_DATETIME;
    if (y == RP_TYPE_DATE) y = RP_TYPE_DATETIME;
    if (x != y) return false;
  }
  return true;
}

// Must run before tblAddRowSlots, which allocates by the new count and fills the last place. The
// first sharer gets slot 1 and leaves the count at 2, the second gets slot 2 and leaves it at 3.
void tblAttachSharer(RPDataTable* owner, RPInstance* sharer) {
  RPDataTable* s = sharer->dataTable;
  s->storageMode = owner->storageMode;
  s->shareOwner = owner->owner;
  if (!owner->sharers) owner->sharers = shlist_new(owner->owner->storage, owner->owner->pool);
  if (owner->sharers) {
    // Moves the cursor to the end so that the sharer is appended; list order and slot numbers must
    // agree for the renumbering in tblDropSharer.
    shlist_get_last(owner->sharers);
    shlist_addafter(owner->sharers, sharer);
  }
  s->ownRowSlot = owner->rowSlotCount ? owner->rowSlotCount : 1;
  owner->rowSlotCount = static_cast<std::uint16_t>(s->ownRowSlot + 1);
}

bool tblAddRowSlots(RPDataTable* owner, RPInstance* sharer) {
  RPInstance* o = owner->owner;
  const std::uint16_t count = owner->rowSlotCount;
  RPDataBuffer* b[3];
  buffers(owner, b);
  for (RPDataBuffer* x : b) {
    if (!x) continue;
    for (std::int32_t i = 0; i < x->rowCount; ++i) {
      RPRowHeader* h = x->Header(i);
      RPRowSlot** grown;
      // A list inside the row's block is not an allocation of its own, so it cannot be resized
      // like the separate lists below.
      if (rpRowListIsInRow(h)) {
        // The list of one entry in the row's block moves to a block of its own.
        grown = static_cast<RPRowSlot**>(kvstg_alc(o->storage, sizeof(RPRowSlot*) * count, o->pool));
        if (!grown) return false;
        for (std::uint16_t k = 0; k < count; ++k) grown[k] = k == 0 ? h->rowSlots[0] : nullptr;
      } else {
        grown = static_cast<RPRowSlot**>(kvstg_realc(o->storage, h->rowSlots, sizeof(RPRowSlot*) * count, o->pool));
      }
      if (!grown) return false;
      // Stored only after the null test, so a refused allocation leaves the header with its old
      // list.
      h->rowSlots = grown;
      grown[count - 1] = new_slot(o, sharer);
      if (!grown[count - 1]) return false;
    }
  }
  // The rows the sharer sees start where its own first row would.
  if (RPDataBuffer* p = owner->primaryBuffer) {
    // The tops add up the sharer's own row heights: with a height of 20 they are 0, 20, 40. Only
    // primary rows get one; slots in the other buffers keep the zero from new_slot.
    std::int32_t top = 0;
    for (std::int32_t i = 0; i < p->rowCount; ++i) {
      RPRowSlot* slot = p->Header(i)->rowSlots[count - 1];
      slot->top = top;
      top += slot->height;
    }
  }
  return true;
}

// Uses the old rowSlotCount and does not change it, so the caller lowers the count afterwards.
void tblRemoveRowSlot(RPDataTable* t, std::uint16_t index, bool free) {
  RPInstance* o = t->owner;
  const std::uint16_t count = t->rowSlotCount;
  RPDataBuffer* b[3];
  buffers(t, b);
  for (RPDataBuffer* x : b) {
    if (!x) continue;
    for (std::int32_t i = 0; i < x->rowCount; ++i) {
      RPRowHeader* h = x->Header(i);
      RPRowSlot** slots = h->rowSlots;
      if (!slots || index >= count) continue;
      if (free && slots[index]) {
        RPInstance* holder = slots[index]->owner ? slots[index]->owner : o;
        // Group records are released through the report the slot belongs to, while the slot's
        // memory returns to the table owner's storage. A slot inside the row's block is not freed
        // here, as it goes with the row.
        tblReleaseRowGroups(holder, slots[index]);
        if (slots[index]->headerHeights) kvstg_fee(o->storage, slots[index]->headerHeights);
        if (!rpRowSlotIsInRow(h, slots[index])) kvstg_fee(o->storage, slots[index]);
      }
      // With three slots and index 1, slot 2 moves to place 1 and place 2 becomes null.
      for (std::uint16_t k = index; k + 1 < count; ++k) slots[k] = slots[k + 1];
      slots[count - 1] = nullptr;
    }
  }
}

// Missing filter and delete buffers are created first; without a primary buffer on both sides that
// part is skipped.
void tblTakeBuffers(RPDataTable* t, const RPDataTable* other) {
  if (!t || !other) return;
  if (t->primaryBuffer && other->primaryBuffer) t->primaryBuffer->TakeRows(other->primaryBuffer);
  if (!t->filterBuffer && t->owner) t->filterBuffer = new RPFilterBuffer(t->owner, t);
  if (t->filterBuffer && other->filterBuffer) t->filterBuffer->TakeFilterRows(other->filterBuffer, false);
  if (!t->deleteBuffer && t->owner) t->deleteBuffer = new RPDeleteBuffer(t->owner, t);
  if (t->deleteBuffer && other->deleteBuffer) t->deleteBuffer->TakeRowsRaw(other->deleteBuffer);
}

void tblRefreshSharer(RPInstance* s, RPDataTable* ownerTable) {
  if (!s || !s->dataTable || !ownerTable) return;
  tblTakeBuffers(s->dataTable, ownerTable);
  // The old current item pointed into the former rows, so it is dropped. Aggregates and groups are
  // computed from the new rows, and the display is refreshed last.
  s->dataTable->currentRow = -1;
  s->dataTable->currentColumn = -1;
  recalculate(s);
  tblBuildGroups(s, 1);
  rpDataServices().Refresh(s);
}

std::int32_t tblShareData(RPTable* ownerObject, RPTable* sharerObject) {
  if (!ownerObject || !sharerObject || !ownerObject->table || !sharerObject->table || !sharerObject->instance)
    return -5;
  RPDataTable* owner = ownerObject->table;
  RPDataTable* table = sharerObject->table;
  RPInstance* sharer = sharerObject->instance;
  if (!tblIsShareCompatible(owner, table)) return -5;
  // Tested before the next line, which would otherwise end and rebuild a sharing that already
  // stands.
  if (table->shareOwner == owner->owner) return 0;
  if (table->shareOwner || table->sharers) tblShareDataOff(sharerObject);
  // The sharer's own rows go.
  RPDataBuffer* b[3];
  buffers(table, b);
  for (RPDataBuffer* x : b) {
    if (!x || !x->ownsRows) continue;
    // The rows are freed before the buffer lets go of its array, since the owner's array soon
    // takes its place. Buffers showing another report's rows are left alone.
    x->FreeAllRows();
    x->DetachRows();
  }
  tblAttachSharer(owner, sharer);
  if (!tblAddRowSlots(owner, sharer)) return -5;
  ensure_buffers(sharer);
  tblRefreshSharer(sharer, owner);
  return 0;
}

void tblDropSharer(RPInstance* o, RPInstance* s, bool free) {
  RPDataTable* t = o ? o->dataTable : nullptr;
  if (!t || !t->sharers) return;
  if (s == o) {
    // Each call removes an entry and the last one deletes the list itself, so the loop needs the
    // copy.
    for (RPInstance* each : sharers_of(t)) tblDropSharer(o, each, free);
    o->stateFlags |= RP_STATE_AGGREGATES_PENDING;
    return;
  }
  bool found = false;
  for (void* e = shlist_get_first(t->sharers); e; e = shlist_get_next(t->sharers)) {
    if (e == s) {
      // Removes the entry under the cursor, so the walk must stop exactly on the match.
      shlist_remove(t->sharers);
      found = true;
      break;
    }
  }
  if (!found) return;
  RPDataTable* st = s->dataTable;
  const std::uint16_t slot = st->ownRowSlot;
  // The sharer no longer shows the owner's rows: it keeps none of them.
  forget_rows(st);
  // Computed after the rows are forgotten, so the sharer shows itself empty before its slots go.
  recalculate(s);
  rpDataServices().Refresh(s);
  tblRemoveRowSlot(t, slot, free);
  st->ownRowSlot = 0;
  st->shareOwner = nullptr;
  const std::vector<RPInstance*> rest = sharers_of(t);
  // One place more than the sharers, for the owner's slot 0. Set only after tblRemoveRowSlot,
  // whose shift needs the old count.
  t->rowSlotCount = static_cast<std::uint16_t>(rest.size() + 1);
  if (rest.empty()) {
    shlist_delete(t->sharers);
    t->sharers = nullptr;
  } else {
    std::uint16_t n = 1;
    // Follows the shift of the slots: when the first of two sharers leaves, the second goes from 2
    // to 1, where its slot now lies.
    for (RPInstance* each : rest) each->dataTable->ownRowSlot = n++;
  }
  o->stateFlags |= RP_STATE_AGGREGATES_PENDING;
}

std::int32_t tblShareDataOff(RPTable* object) {
  if (!object || !object->table || !object->instance) return 0;
  RPDataTable* t = object->table;
  if (t->sharers) tblDropSharer(object->instance, object->instance, true);
  if (RPInstance* owner = t->shareOwner) tblDropSharer(owner, object->instance, true);
  return 0;
}

// The row must already be in the owner's buffer; an index outside it does nothing.
void tblPassRowToSharers(RPInstance* o, std::int32_t row, std::int32_t buffer) {
  RPDataTable* t = o ? o->dataTable : nullptr;
  if (!t || !t->sharers || buffer < 0 || buffer > 2) return;
  RPDataBuffer* ob = t->BufferById(buffer);
  if (!ob || !ob->IsValidIndex(row)) return;
  RPRowSlot** slots = ob->Header(row)->rowSlots;
  for (RPInstance* s : sharers_of(t)) {
    RPDataTable* st = s->dataTable;
    ensure_buffers(s);
    RPDataBuffer* sb = st->BufferById(buffer);
    if (buffer == RP_BUFFER_PRIMARY) sb->TakeRows(ob);
    else if (buffer == RP_BUFFER_DELETE) sb->TakeRowsRaw(ob);
    else sb->TakeRowsAll(static_cast<RPFilterBuffer*>(ob));
    if (!slots || st->ownRowSlot >= t->rowSlotCount) continue;
    // Made before the old slot is freed, so a refusal leaves the old one in place.
    RPRowSlot* slot = new_slot(o, s);
    if (!slot) continue;
    if (RPRowSlot* old = slots[st->ownRowSlot]) {
      if (old->headerHeights) kvstg_fee(o->storage, old->headerHeights);
      if (!rpRowSlotIsInRow(ob->Header(row), old)) kvstg_fee(o->storage, old);
    }
    slots[st->ownRowSlot] = slot;
    if (row > 0 && buffer == RP_BUFFER_PRIMARY) {
      const RPRowSlot* above = ob->Header(row - 1)->rowSlots[st->ownRowSlot];
      const std::int32_t across = rpInstanceServices().RowsAcross(s);
      // With 3 rows across, row 6 starts a line and lies one height below row 5, while row 7 takes
      // the top of row 6 unless it is the last row. The test for a positive number guards the
      // division.
      const bool newLine = (across > 0 && row % across == 0) || row == sb->rowCount - 1;
      slot->top = (above ? above->top : 0) + (newLine ? slot->height : 0);
    }
  }
}

// Only hands over the arrays and adds no row slots, unlike tblPassRowToSharers.
void tblPassRowsToSharers(RPInstance* o) {
  RPDataTable* t = o ? o->dataTable : nullptr;
  if (!t || !t->sharers) return;
  for (RPInstance* s : sharers_of(t)) {
    RPDataTable* st = s->dataTable;
    if (!st) continue;
    ensure_buffers(s);
    if (st->primaryBuffer && t->primaryBuffer) st->primaryBuffer->TakeRows(t->primaryBuffer);
    if (t->deleteBuffer) st->deleteBuffer->TakeRowsRaw(t->deleteBuffer);
    if (t->filterBuffer) st->filterBuffer->TakeRowsAll(t->filterBuffer);
    rpUpdateVisibleRows(s);
    rpDataServices().Refresh(s);
  }
}

void RPDataTable::NotifySharers() {
  if (!sharers || !owner) return;
  for (RPInstance* s : sharers_of(this)) tblRefreshSharer(s, this);
}

// Takes over the buffers and nothing more: current item, aggregates and display stay as they are,
// in contrast to tblRefreshSharer.
void tblPassBuffersAfterDelete(RPInstance* o) {
  RPDataTable* t = o ? o->dataTable : nullptr;
  for (RPInstance* s : sharers_of(t)) tblTakeBuffers(s->dataTable, t);
}

void rpPropagateItemChange(RPInstance* o, RPInstance* changer, std::int32_t row, std::int32_t column) {
  RPDataTable* t = o ? o->dataTable : nullptr;
  if (!t) return;
  std::vector<RPInstance*> shown = {o};
  for (RPInstance* s : sharers_of(t)) shown.push_back(s);
  for (RPInstance* v : shown) {
    if (v == changer) continue;
    // Totals and row groups are brought up to date first, so that the repaint shows the new
    // values.
    recalculate(v);
    tblRecalcRowGroups(v, row);
    rpDataServices().RepaintItem(v, row, column);
  }
}

std::int32_t tblAcceptTextInSharers(RPInstance* o) {
  for (RPInstance* s : sharers_of(o ? o->dataTable : nullptr)) {
    RPTable* object = s->dataTable ? s->dataTable->tableObject : nullptr;
    // Later sharers are not asked after a refusal, and texts accepted before it stay accepted. A
    // sharer without a table object is passed over.
    if (object && !object->AcceptText(nullptr, 0)) return 0;
  }
  return 1;
}
