#pragma once
// The OLE objects of blob columns shown by table-blob objects. A cell's item
// (RPTableBlobItem in the row's slot) holds the control of the virtual
// machine's OLE container that shows the object, and the name of the
// temporary file that keeps the object's data. The blobs of a row are read
// into their cells while the row is fetched and written back, when their
// objects changed, after the row was written.
#include <cstdint>
#include <string>

struct RPInstance;
struct KvDbRequest;
struct RPTableBlobDef;
struct RPTableBlobItem;
class RPDataBuffer;

namespace RPOleColumnHelper {

// Reads the blobs of a fetched row (from 0) into their cells, every
// table-blob column or the one given: 1, or 0 when the database reported a
// failure (in the block). A blob that no control takes leaves the cell
// without item.
std::int32_t ReadBlobs(RPInstance* instance, KvDbRequest* block, std::int32_t row, std::int32_t column);
// Writes the changed objects of a written row (from 0) of the buffer: 1, or
// 0 after a failure (result -4 in the block, the statement text
// "UPDATEBLOB  FROM ..." in *statement).
std::int32_t WriteBlobs(RPInstance* instance, KvDbRequest* block, RPDataBuffer* buffer, std::int32_t row,
                        std::int32_t column, std::u16string* statement);
// The item's control made and the data (a 32-bit count and the bytes)
// loaded into it and kept in its file: true when it worked.
bool LoadObject(RPInstance* instance, const RPTableBlobDef* object, RPTableBlobItem* item, const void* data);
// A control of the OLE container for the item (none when it cannot be made).
void* CreateControl(RPInstance* instance, RPTableBlobItem* item, const char16_t* clientName,
                    const char16_t* oleClass);
// Destroys the item's control and deletes its temporary file.
void CloseItem(RPInstance* instance, RPTableBlobItem* item);

}  // namespace RPOleColumnHelper
