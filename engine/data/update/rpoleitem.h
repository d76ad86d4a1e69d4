#pragma once
// The OLE items of blob columns: one per blob cell that has been shown, a
// control site of the OLE container with a temporary file that holds the
// object's data. The OLE-column service of the presentation layer keeps the
// items; these routines save, close, show, name, activate and renumber them,
// answer their sites' requests and write key values as SQL literals.
// Every routine returns quietly when the row, the item or its site is
// missing.
#include <cstdint>
#include <string>

#include "engine/data/retrieve/rpblobio.h"
#include "engine/definition/objects/rpembedgob.h"

struct KvDbRequest;

// RPOleItem::flags.
inline constexpr std::uint8_t RP_OLEITEM_ACTIVE = 1u << 3;
inline constexpr std::uint8_t RP_OLEITEM_SHOWN = 1u << 4;
inline constexpr std::uint8_t RP_OLEITEM_TAKEN = 1u << 5;  // the data was taken from the site
inline constexpr std::uint8_t RP_OLEITEM_CHANGED = 1u << 7;

struct RPOleItem {
  void* site;            // none until made
  std::int32_t row;
  char16_t* tempFile;    // in the instance's pool
  std::int16_t column;
  std::int16_t buffer;   // 0 primary, 1 delete, 2 filter
  std::int32_t rect[4];  // client rectangle: left, top, right, bottom
  std::uint8_t flags;
};

// The items of a report's blob cells, as the presentation layer keeps them.
class RPOleColumnService {
 public:
  explicit RPOleColumnService(RPInstance* instance) : instance(instance) {}
  virtual ~RPOleColumnService() = default;
  // The item of a cell; none when the cell has none.
  virtual RPOleItem* Item(std::int32_t buffer, std::int32_t row, std::int16_t column) = 0;
  RPInstance* instance;
};

// A band row as Show draws into it: its top, its region and device context.
struct RPOleBandRow {
  std::int32_t top;
  std::int32_t region[4];
  void* deviceContext;
};

void rpOleSaveToFile(RPOleColumnService* service, RPOleItem* item, bool markChanged);
void rpOleCloseControl(RPOleColumnService* service, RPOleItem* item);
void rpOleDestroyAllItems(RPOleColumnService* service);
void rpOleSetDisplayName(RPOleColumnService* service, std::int32_t row, const RPTableBlobDef* definition);
void rpOleShowItem(RPOleColumnService* service, const RPOleBandRow* bandRow, std::int32_t row,
                   const RPTableBlobDef* definition);
void rpOleRenumberItems(RPOleColumnService* service, bool includeFilter);

// A request of an item's site.
struct RPOleSiteRequest {
  std::int32_t code;
  void* window;          // codes 49 and 50
  std::int32_t rect[4];  // codes 52 and 53
  std::int32_t answer;   // code 87
};
std::int32_t rpOleSiteNotify(RPOleColumnService* service, RPOleSiteRequest* request, RPOleItem* item);
// Whether data was loaded for the activation; 0 on failure.
std::int32_t rpOleActivateBlobItem(RPOleColumnService* service, RPOleItem* item, std::int32_t verb);

// The private message that an item's site posts to the report window.
inline constexpr std::uint32_t RP_MSG_OLE_SITE = 1352;
