#pragma once
// The OLE objects of blob columns shown by table-blob objects. A cell's item
// (RPTableBlobItem in the row's slot) holds the control of the virtual
// machine's OLE container that shows the object, and the name of the
// temporary file that keeps the object's data. The blobs of a row are read
// into their cells while the row is fetched and written back, when their
// objects changed, after the row was written.
#include <cstdint>
#include <string>

#include "engine/styles/ole/rpolegob.h"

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
// A new object in a cell (row from 0), once the pending edit is accepted:
// made from the object's template file, or without one a new object of its
// OLE class. 1 when the cell holds it, 0 when none was made (the cell is
// left empty).
std::int32_t InsertObject(RPInstance* instance, const RPTableBlobDef* object, std::int32_t row,
                          std::int32_t column);
// Activates the object of a cell (row from 0) with a verb over the cell's
// rectangle, inserting one into an empty cell first; a report that shares
// another's data asks that report. 1, or 0 when nothing was activated.
std::int32_t Activate(RPInstance* instance, const RPTableBlobDef* object, std::int32_t row, std::int32_t column,
                      std::int32_t verb);
// The object's data into the item's file; with markModified the item and
// its row count as changed and the cell is repainted.
void SaveToFile(RPInstance* instance, RPTableBlobItem* item, bool markModified);

}  // namespace RPOleColumnHelper

// The client site of a blob cell's control: repaints of the report window
// (none while the cell is being painted), the object's saves handed to the
// report window (RP_MSG_OLE_SITE with the item), the report window and the
// cell's rectangle; every other request is not implemented. Made with no
// reference.
class KVROIControlSite_RPB final : public RPClientSiteBase {
 public:
  KVROIControlSite_RPB(RPTableBlobItem* item, RPInstance* instance) : item_(item), instance_(instance) {}
  HRESULT Invalidate(I32* err) override { return Repaint(err); }
  HRESULT OnInPlaceDeactivated(I32* err) override { return NotImpl(err); }
  HRESULT OnDragEnter(I32, I32* err) override { return Repaint(err); }
  HRESULT OnDragOver(I32, I32* err) override { return Repaint(err); }
  HRESULT OnDragLeave(I32, I32* err) override { return Repaint(err); }
  HRESULT OnViewChange(I32, I32* err) override { return Repaint(err); }
  HRESULT OnNotify(I32, I32* err) override;
  HRESULT OnSave(I32, I32* err) override;
  HRESULT OnInkPictureData(const I32*, I32* err) override { return NotImpl(err); }
  HRESULT OnRename(I32, I32* err) override { return Repaint(err); }
  HRESULT OnClose(I32, I32* err) override;
  HRESULT CopyCursor(I32* err) override { return NotImpl(err); }
  HRESULT MoveCursor(I32* err) override { return NotImpl(err); }
  HRESULT LinkCursor(I32* err) override { return NotImpl(err); }
  HRESULT OnDrop(I32* err) override { return NotImpl(err); }
  HRESULT OnUIActivate(I32* err) override { return NotImpl(err); }
  HRESULT OnUIDeactivate(I32* err) override { return NotImpl(err); }
  HRESULT OnInPlaceKillFocus(I32* err) override { return NotImpl(err); }
  HRESULT TranslateAccelerator(kvp::usr::Message*, std::uint16_t, I32* err) override { return NotImpl(err); }
  HRESULT OnInPlaceActivate(I32* err) override { return NotImpl(err); }
  HRESULT OnInPlaceDeactivate(I32* err) override { return NotImpl(err); }
  HRESULT DeactivateAndUndo(I32* err) override { return NotImpl(err); }
  HRESULT DiscardUndoState(I32* err) override { return NotImpl(err); }
  HRESULT Scroll(I32* err) override { return NotImpl(err); }
  HRESULT OnInPlaceSetFocus(I32* err) override { return NotImpl(err); }
  HRESULT OnObjectInserted(I32* err) override { return NotImpl(err); }
  HRESULT OnObjectExtent(const Rect*, I32* err) override { return NotImpl(err); }
  HRESULT OnPosRectChange(const Rect*, I32* err) override { return NotImpl(err); }
  HRESULT OnObjectCleared(I32* err) override { return NotImpl(err); }
  HRESULT SetFrameBorder(const Rect*, I32* err) override { return NotImpl(err); }
  HRESULT SetWindowBorder(const Rect*, I32* err) override { return NotImpl(err); }
  HRESULT EnableModeless(I32, I32* err) override { return NotImpl(err); }
  HRESULT SetStatusText(const char16_t*, I32* err) override { return NotImpl(err); }
  HRESULT ContextSensitiveHelp(I32, I32* err) override { return NotImpl(err); }
  HRESULT OnRectangleChanged(const Rect*, I32* err) override { return NotImpl(err); }
  HRESULT FrameRectangle(Rect*, I32* err) override { return NotImpl(err); }
  HRESULT WindowRectangle(Rect*, I32* err) override { return NotImpl(err); }
  HRESULT DocWindow(kvp::HWND* out, I32* err) override { return ReportWindow(out, err); }
  HRESULT Window(kvp::HWND* out, I32* err) override { return ReportWindow(out, err); }
  HRESULT FrameWindow(kvp::HWND*, I32* err) override { return NotImpl(err); }
  HRESULT IsMDI(I32*, I32* err) override { return NotImpl(err); }
  HRESULT InPlaceAccelerators(void**, std::uint32_t*, I32* err) override { return NotImpl(err); }
  HRESULT Rectangle(Rect* out, I32* err) override;
  HRESULT ScrolledRectangle(Rect* out, I32* err) override { return Rectangle(out, err); }
  HRESULT ClippingRectangle(Rect*, I32* err) override { return NotImpl(err); }
  HRESULT CheckFrameBorder(const Rect*, I32* err) override { return NotImpl(err); }
  HRESULT CheckWindowBorder(const Rect*, I32* err) override { return NotImpl(err); }
  HRESULT GetMenuEntryCount(I32*, I32* err) override { return NotImpl(err); }
  HRESULT GetMenuEntries(void*, I32* err) override { return NotImpl(err); }
  HRESULT GetDesignMode(I32*, I32* err) override { return NotImpl(err); }
  HRESULT GetDesignModeAlt(I32*, I32* err) override { return NotImpl(err); }
  HRESULT GetUserMode(I32*, I32* err) override { return NotImpl(err); }
  HRESULT IsDesignMode(I32* out, I32* err) override { return Answer(out, 0, err); }
  HRESULT ForeColor(kvp::COLORREF*, I32* err) override { return NotImpl(err); }
  HRESULT BackColor(kvp::COLORREF*, I32* err) override { return NotImpl(err); }
  HRESULT Font(void**, I32* err) override { return NotImpl(err); }
  HRESULT TextAlign(I32*, I32* err) override { return NotImpl(err); }
  HRESULT PreferSiteWindow(I32* out, I32* err) override { return Answer(out, 1, err); }


 private:
  HRESULT Repaint(I32* err);
  HRESULT ReportWindow(kvp::HWND* out, I32* err);
  static HRESULT NotImpl(I32* err);
  static HRESULT Answer(I32* out, I32 value, I32* err);

  RPTableBlobItem* item_;
  RPInstance* instance_;
};

