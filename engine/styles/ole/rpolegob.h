#pragma once
// OLE objects of a report (kind 12, statement "ole"): the object class, its
// control of the OLE container (made when the object is first painted, fed
// with the values of its target expressions over a range of rows, activated
// in place, destroyed when the rows change), the client site the control
// calls back, and the engine's OLE exports.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/control/rpolestate.h"
#include "engine/definition/objects/rpoledef.h"
#include "engine/definition/objects/rpembedgob.h"
#include "engine/definition/objects/rpgob.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/rpsyntax.h"
#include "engine/export.h"
#include "engine/instance/rpserviceif.h"
#include "platform/com/com.h"
#include "base/contracts/iroiclientsite.h"

struct ob_this;
struct KVROI_ActivateInfo;
namespace kvp {
class IDataObject;
}

extern const RPKeyword rpOleGobKeywords[30];

// Owner notifications of in-place activation.
inline constexpr std::int16_t RP_OLE_NOTIFY_ACTIVATED = 2342;
inline constexpr std::int16_t RP_OLE_NOTIFY_DEACTIVATED = 2343;
inline constexpr std::int16_t RP_OLE_NOTIFY_MENU_REQUEST = 2344;
inline constexpr std::int16_t RP_OLE_NOTIFY_MENU_GIVEN = 2345;
inline constexpr std::int16_t RP_OLE_NOTIFY_FRAME_MODE = 2352;
// Posted to the report window to try a refused deactivation again.
inline constexpr std::uint32_t RP_MSG_OLE_DEACTIVATE_RETRY = 1360;
// The high word of the OLE layer's status when an object refused to let go.
inline constexpr std::int16_t RP_OLE_REFUSED_DEACTIVATION = -4149;
// The transfer's answer when a step of the OLE server failed.
inline constexpr std::int32_t RP_OLE_TRANSFER_FAILED = -8;

// The box (x, y, height and width in a row) is read as the blob objects
// read theirs.
class RPOleGob final : public RPBlobGobBase, public IRPOleObject {
 public:
  explicit RPOleGob(RPOleDef* definition);
  RPOleDef* Def() const { return static_cast<RPOleDef*>(definition); }

  std::int16_t Describe(RPRequestContext* context, const char16_t* path) override;
  std::int16_t Modify(RPRequestContext* context, const char16_t* path) override;
  void WriteSyntax(RPRequestContext* writer) override;
  std::int32_t Accept(IRPVisitor* visitor) override { return visitor ? visitor->VisitOle(this) : 0; }
  void Destroy(RPRequestContext* request) override;
  void RecompileExpressions(RPInstance* instance) override;
  std::int16_t GetBorder(RPInstance* instance) override;
  std::uint32_t DefinitionSize() const override { return 216; }

  // What the report asks of the object.
  std::int32_t PaintOle(RPRowpane* report, kvp::HDC dc, const kvp::gdi::Rect* rect) override;
  void DestroyControls(RPRowpane* report, std::int32_t now) override;
  void SaveToFile(RPRowpane* report, std::int32_t flag) override;

  // The control made for the object (its handle, or none).
  void* CreateControl(RPInstance* instance, ob_this* session);
  // The control to draw for a painted occurrence of the object in a row,
  // fed with the chosen rows; none when nothing is to be drawn.
  void* PrepareControl(RPInstance* instance, std::int32_t row, const kvp::gdi::Rect& rect);
  // Activation on a double click: 1 activated, 0 not.
  std::int32_t Activate(RPInstance* instance);
  // The chosen rows (the primary buffer holds exactly them) handed to the
  // OLE server: 0, or RP_OLE_TRANSFER_FAILED. Releases the data object.
  std::int32_t TransferData(RPInstance* instance, void* control, std::int32_t count, kvp::IDataObject* data);

 protected:
  RPAttrValue** Box() const override { return &Def()->x; }
};

// Destroys the controls of an object definition (now 0: only marks it for
// rebuild).
void rpOleDestroyControls(RPInstance* instance, RPOleDef* definition, std::int32_t now);
// The instance's OLE state, made when missing (none when the pool refuses).
RPOleState* rpOleStateOf(RPInstance* instance);
// The live control of an OLE object for a script's property path, or none.
// With `create` an object without one is painted once into an empty
// rectangle, marked for rebuild, so that its control is made; an object
// that presents report data over a range drops that control again at once.
void* rpOleLiveControl(RPInstance* instance, RPObjectDef* object, bool create);
// The report window the object's windows and repaints go to: the root
// report's window for a nested report.
void* rpOleReportWindow(RPInstance* instance);
// Activates a control over a client rectangle of the report window (left,
// top, right, bottom) with the request's kind and verb, then repaints the
// window: 1, or 0 when the layer refused.
std::int32_t rpOleActivateControl(RPInstance* instance, void* control, const std::int32_t rect[4],
                                  KVROI_ActivateInfo* request);
// The frame window: the parent of the report window, or its topmost
// ancestor when the frame mode is set.
void* rpOleFrameWindow(RPInstance* instance);

// The rows handed to an OLE object as text (UTF-16 lines of tab-separated
// values, quoted unless the target is a number or date constant) and as an
// RTF table, before their conversion to the process code page. Rows are
// the primary buffer's, grouped when `grouped`; a header line of the
// target texts when `header`; an empty first line when `emptyFirst`.
std::u16string rpOleBuildText(RPInstance* instance, const RPOleDef* definition, std::int32_t count, bool grouped,
                              bool header, bool emptyFirst);
std::u16string rpOleBuildRtf(RPInstance* instance, const RPOleDef* definition, std::int32_t count, bool grouped);
// Text converted to the process's multibyte code page in a new movable
// global memory block, zero-terminated; none when memory is short.
void* rpOleGlobalText(const std::u16string& text);

// What the engine's client sites share: the site itself for IUnknown and
// IROIClientSite, an interlocked count from 0, and deletion at the last
// release.
class RPClientSiteBase : public IROIClientSite {
 public:
  kvp::HRESULT QueryInterface(kvp::REFIID iid, void** out) override;
  std::uint32_t AddRef() override;
  std::uint32_t Release() override;
  std::int32_t References() const { return count_; }

 private:
  std::atomic<std::int32_t> count_{0};
};

// The client site of an OLE object's control.
class KVROIControlSite_RPG final : public RPClientSiteBase {
 public:
  KVROIControlSite_RPG(RPOleDef* definition, RPInstance* instance) : definition_(definition), instance_(instance) {}
  HRESULT Invalidate(I32* err) override;
  HRESULT OnInPlaceDeactivated(I32* err) override;
  HRESULT OnDragEnter(I32 code, I32* err) override;
  HRESULT OnDragOver(I32 code, I32* err) override;
  HRESULT OnDragLeave(I32 code, I32* err) override;
  HRESULT OnViewChange(I32 code, I32* err) override;
  HRESULT OnNotify(I32 code, I32* err) override;
  HRESULT OnSave(I32 code, I32* err) override;
  HRESULT OnInkPictureData(const I32* record, I32* err) override;
  HRESULT OnRename(I32 code, I32* err) override;
  HRESULT OnClose(I32 code, I32* err) override;
  HRESULT CopyCursor(I32* err) override;
  HRESULT MoveCursor(I32* err) override;
  HRESULT LinkCursor(I32* err) override;
  HRESULT OnDrop(I32* err) override;
  HRESULT OnUIActivate(I32* err) override;
  HRESULT OnUIDeactivate(I32* err) override;
  HRESULT OnInPlaceKillFocus(I32* err) override;
  HRESULT TranslateAccelerator(kvp::usr::Message* msg, std::uint16_t id, I32* err) override;
  HRESULT OnInPlaceActivate(I32* err) override;
  HRESULT OnInPlaceDeactivate(I32* err) override;
  HRESULT DeactivateAndUndo(I32* err) override;
  HRESULT DiscardUndoState(I32* err) override;
  HRESULT Scroll(I32* err) override;
  HRESULT OnInPlaceSetFocus(I32* err) override;
  HRESULT OnObjectInserted(I32* err) override;
  HRESULT OnObjectExtent(const Rect* rect, I32* err) override;
  HRESULT OnPosRectChange(const Rect* rect, I32* err) override;
  HRESULT OnObjectCleared(I32* err) override;
  HRESULT SetFrameBorder(const Rect* widths, I32* err) override;
  HRESULT SetWindowBorder(const Rect* widths, I32* err) override;
  HRESULT EnableModeless(I32 enable, I32* err) override;
  HRESULT SetStatusText(const char16_t* text, I32* err) override;
  HRESULT ContextSensitiveHelp(I32 enter, I32* err) override;
  HRESULT OnRectangleChanged(const Rect* rect, I32* err) override;
  HRESULT FrameRectangle(Rect* out, I32* err) override;
  HRESULT WindowRectangle(Rect* out, I32* err) override;
  HRESULT DocWindow(kvp::HWND* out, I32* err) override;
  HRESULT Window(kvp::HWND* out, I32* err) override;
  HRESULT FrameWindow(kvp::HWND* out, I32* err) override;
  HRESULT IsMDI(I32* out, I32* err) override;
  HRESULT InPlaceAccelerators(void** table, std::uint32_t* count, I32* err) override;
  HRESULT Rectangle(Rect* out, I32* err) override;
  HRESULT ScrolledRectangle(Rect* out, I32* err) override;
  HRESULT ClippingRectangle(Rect* out, I32* err) override;
  HRESULT CheckFrameBorder(const Rect* widths, I32* err) override;
  HRESULT CheckWindowBorder(const Rect* widths, I32* err) override;
  HRESULT GetMenuEntryCount(I32* out, I32* err) override;
  HRESULT GetMenuEntries(void* entries, I32* err) override;
  HRESULT GetDesignMode(I32* out, I32* err) override;
  HRESULT GetDesignModeAlt(I32* out, I32* err) override;
  HRESULT GetUserMode(I32* out, I32* err) override;
  HRESULT IsDesignMode(I32* out, I32* err) override;
  HRESULT ForeColor(kvp::COLORREF* out, I32* err) override;
  HRESULT BackColor(kvp::COLORREF* out, I32* err) override;
  HRESULT Font(void** out, I32* err) override;
  HRESULT TextAlign(I32* out, I32* err) override;
  HRESULT PreferSiteWindow(I32* out, I32* err) override;


 private:
  RPOleDef* definition_;
  RPInstance* instance_;
};

// The sort of the rows handed to an object by its group-by list: the
// context is an RPOleSortContext, the rows are primary rows.
struct RPOleSortContext {
  RPInstance* instance;
  const RPOleDef* definition;
};
KVPANE_EXTERN_C std::int32_t rpOleSortCmp(void* context, void* row1, void* row2);
// The notification function handed to the OLE layer with each control:
// the block is a 32-bit code, a 32-bit word, then the value area.
KVPANE_EXTERN_C std::int32_t RP_ole_control_notify(void* block, RPOleDef* definition);
