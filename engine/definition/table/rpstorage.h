#pragma once
// Item storage in memory or on disk. In disk storage every item of a
// column that is not a blob lives as a record in a temporary spill file
// ("RPTM" at offset 0, records appended after it, little-endian) and its
// slot holds the record's offset; blob items and originals stay in memory.
// Every reader and writer of items goes through these functions, which hide
// the mode. A table that shows another report's rows works on the owner's
// instance, table and spill file.
#include <cstdint>

#include "engine/definition/table/rpdatatable.h"

// Mode 0: nothing, 0. Mode 1: makes and opens the spill file and writes the
// magic; 1, or 0 with the table (and its buffers) back in memory mode when
// the file cannot be made. Any other mode becomes 0 and answers the old
// mode - 1.
std::int32_t tblOpenSpillFile(RPInstance* instance);
// Closes (the file disappears) and frees the spill file of an owning table.
void tblCloseSpillFile(RPInstance* instance);
// Cuts the spill file back to the magic (not while retrieving as a nested
// report).
void tblTruncateSpillFile(RPInstance* instance);
// A batch of record writes (disk storage; nothing otherwise): records gather
// in memory and reach the file a block at a time and when the batch ends.
// The end answers 0 when records remain that the file refused (they are
// still read from memory), else 1.
void tblBeginSpillBatch(RPInstance* instance);
std::int32_t tblEndSpillBatch(RPInstance* instance);

// Stores a value into the slot of a row of one of the table's buffers: in
// memory storage, for column 0, a blob column or a null value the slot takes
// the value; otherwise the value is written as a record, the slot takes its
// offset and the memory value is freed. 1; 0 when no buffer holds the row
// array or the record could not be written (the slot and the value are then
// left as they were).
std::int32_t tblPutItem(RPInstance* instance, std::int16_t mode, RPRow** rows, std::int32_t index,
                        std::int32_t column, void* value);
// The value of a slot: itself in memory storage, for column 0 and blob
// columns; in disk storage a new block read from the record (none when it
// cannot be read).
void* tblGetItemCopy(RPInstance* instance, std::int32_t column, std::int16_t mode, void* slot);
std::int32_t tblFreeItemCopy(RPInstance* instance, std::int32_t column, std::int16_t mode, void* value);
// Frees an item value owned by a row (in disk storage only blob records
// and column-0 values; file records are never freed one by one).
void tblFreeItem(RPInstance* instance, std::int32_t column, std::int16_t mode, void* value);
// Switches the table and its buffers between memory (0) and disk (1),
// moving every current item. 1 when the table is in that mode afterwards,
// 0 when the switch failed and nothing changed.
std::int32_t tblSetStorageMode(RPInstance* instance, std::int16_t mode);

// Bytes of an item value by column type (texts with their terminator); 0
// for types without a value of their own.
std::uint32_t rpItemValueSize(std::uint8_t type, const void* value);
// A copy of an item value in the instance's pool (a blob keeps its record);
// none for a null value or when the pool refuses.
void* rpCopyItemValue(RPInstance* instance, std::uint8_t type, const void* value);
// The instance whose table really holds the rows (the share owner's).
RPInstance* rpRowsOwner(RPInstance* instance);
