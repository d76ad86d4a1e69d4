#pragma once
// Reports that show another report's rows: starting and ending the
// sharing, the row slot each report keeps in every row, and the passing of
// new rows, buffers and item changes to the sharing reports.
//
// The owner's data table keeps the list of sharing instances in the order
// they started; each sharer's table names the owner and its own row-slot
// index, and its buffers show the owner's row arrays without owning them.
#include <cstdint>

#include "engine/definition/table/rpdatatable.h"

// Same column count and, column by column from slot 0, the same type (date
// and datetime count as one).
bool tblIsShareCompatible(const RPDataTable* a, const RPDataTable* b);
// The sharer's report shows the owner's rows: 0, or -5 for tables that do
// not share. A sharer that already shows them is left as it is; one that
// shares or has sharers ends that first; its own rows are emptied.
std::int32_t tblShareData(RPTable* owner, RPTable* sharer);
// Ends the sharing of a report: all its sharers, or its own sharing of
// another report's rows. 0.
std::int32_t tblShareDataOff(RPTable* table);

// The parts of it.
void tblAttachSharer(RPDataTable* owner, RPInstance* sharer);
// A zeroed row slot for the sharer in every row of the owner's buffers;
// false when the pool refuses.
bool tblAddRowSlots(RPDataTable* owner, RPInstance* sharer);
// Removes one report's slot from every row (freeing it with free set); the
// later slots move one place down.
void tblRemoveRowSlot(RPDataTable* table, std::uint16_t slot, bool free);
// The table's buffers show the other table's rows.
void tblTakeBuffers(RPDataTable* table, const RPDataTable* other);
// Removes one sharer, or every sharer when the sharer is the owner itself;
// the remaining sharers are numbered 1, 2, ... in list order.
void tblDropSharer(RPInstance* owner, RPInstance* sharer, bool free);

// A row added to a buffer of the owner gets a slot for each sharer, whose
// buffer takes over the owner's.
void tblPassRowToSharers(RPInstance* owner, std::int32_t row, std::int32_t buffer);
// The sharers' three buffers take over the owner's (the fetch loop passes
// the rows it shows as they arrive); each sharer shows them again.
void tblPassRowsToSharers(RPInstance* owner);
// After a deletion: every sharer's table takes over the owner's buffers.
void tblPassBuffersAfterDelete(RPInstance* owner);
// The sharer takes over the owner's buffers and recomputes what it shows.
void tblRefreshSharer(RPInstance* sharer, RPDataTable* ownerTable);
// An item changed in the changing report: every other report that shows
// the row (the owner, then the sharers) recalculates and repaints it.
void rpPropagateItemChange(RPInstance* owner, RPInstance* changer, std::int32_t row, std::int32_t column);
// 1 when every sharer accepted its pending edit text, 0 at the first
// refusal.
std::int32_t tblAcceptTextInSharers(RPInstance* owner);
