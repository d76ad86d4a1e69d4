#pragma once
// The container site of one embedded OLE object: KVROICONTROL. Its creators
// hold it as an opaque handle and drive it through the KVROI_Control*
// exports (kvroisite.h); it asks its creator for windows, rectangles and
// design mode through IROIClientSite, and talks to the object through the
// interface sub-objects it hands out.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ole/olectl.h"
#include "platform/ole/olelink.h"
#include "platform/ole/oleobject.h"
#include "vm/ole/kvroiobj.h"
#include "base/contracts/frameroom.h"
#include "base/contracts/iroiclientsite.h"
#include "base/contracts/roisite.h"
#include "vm/ole/site/kvroimenu.h"

struct ob_this;
class OB_OBJECT;
class KVROICONTROL;
struct KVROI_ControlCreateInfo;
struct KVROIINKPICTURE;
class KVROIDISPATCHER;

namespace kvvm::ole {

// Statuses of the site.
inline constexpr std::int32_t kNoSite = -4008;
inline constexpr std::int32_t kNoWindow = -4019, kNoFrameWindow = -4020, kNoRectangle = -4021,
                              kNoScrolledRectangle = -4022, kNoIsMdi = -4023, kNoClipRectangle = -4024,
                              kNoAccelerators = -4025, kNoFrameRectangle = -4026, kNoWindowRectangle = -4027,
                              kNoDesignMode = -4154, kNoPreferSiteWindow = -4163;
inline constexpr std::int32_t kNoOpenStorage = -4071;
inline constexpr std::int32_t kInvalidFormat = -4057;
inline constexpr std::int32_t kNoContainerWindow = -4104;
inline constexpr std::int32_t kNoObject = -4105;
inline constexpr std::int32_t kVerbNotNow = -4106, kVerbBadIndex = -4107, kNoVerbs = -4108, kVerbNotImpl = -4109,
                              kVerbFailed = -4110;
inline constexpr std::int32_t kInvalidClassName = -4101;
inline constexpr std::int32_t kInsertFileNotFound = -4094, kInsertItemNotFound = -4095, kLinkNotSupported = -6006;
inline constexpr std::int32_t kInsertDialogError = -6004;
inline constexpr std::int32_t kNameFailed = -4146;
inline constexpr std::int32_t kCannotDeactivate = -4149;
inline constexpr std::int32_t kNoSaveSupport = -6027, kSaveFailed = -6028;
inline constexpr std::int32_t kNoSubStorage = -6031;
inline constexpr std::int32_t kBadActivation = -6055;
inline constexpr std::int32_t kSaveFileCreate = -6069, kSaveFileCopy = -6070, kSaveFileCommit = -6071;
inline constexpr std::int32_t kOpenDocFile = -6073;
inline constexpr std::int32_t kCreateFailed = -6077;
inline constexpr std::int32_t kOle1Open = -4126, kOle1Close = -4058, kOle1Temporary = -6087, kOle1Create = -6088,
                               kOle1Copy = -6089;
inline constexpr std::int32_t kBlobStorage = -6131, kBlobSave = -6133, kBlobLock = -6134;
inline constexpr std::int32_t kNoInPlaceWindow = -6141;
inline constexpr std::int32_t kLoadFailed = -6165;
inline constexpr std::int32_t kNewStorageInParent = -6166, kNewTempStorage = -6167;
inline constexpr std::int32_t kExtentRefused = -6215;
// Statuses of an ActiveX control's events, properties and state.
inline constexpr std::int32_t kNoPropertyEvents = -6218, kNoControlDispatch = -6146, kNoControlTypeInfo = -6147,
                              kNoControlTypeAttr = -6148, kNoPropertyEntry = -6216, kNoPropertyName = -6217;
inline constexpr std::int32_t kNoConnectionPoints = -6149, kNoPropertyConnection = -6150, kNoEventConnection = -6151,
                              kNoClassInfo = -6152, kNoClassTypeInfo = -6153, kNoClassTypeAttr = -6154,
                              kNoEventTypeInfo = -6155, kNoEventTypeAttr = -6156, kNoEventEntry = -6158,
                              kNoEventName = -6159, kNoEventMapAttr = -6160, kNoFuncDesc = -6161;
inline constexpr std::int32_t kNoStateSave = -6213, kStateLoadFault = -6214;
inline constexpr std::int32_t kNoPropertyPages = -6176, kNoPageList = -6177, kNoFrameCaption = -6179;
inline constexpr std::int32_t kOle1NotAutomated = -4135, kNoObjectDispatch = -6204, kNoObjectInterface = -6248;
inline constexpr std::int32_t kNothingToPaste = -4033, kNoClipboard = -6057, kNotOnClipboard = -6059;
inline constexpr std::int32_t kPasteSpecialFailed = -4111, kNoDragData = -6085, kNoDropWindow = -6081;
inline constexpr std::int32_t kDataCreateFailed = -6116, kDataNotALink = -6115;
// Positive statuses: the Paste Special dialog was cancelled; a drag was
// cancelled, or moved the object away.
inline constexpr std::int32_t kDialogCancelled = 1, kDragCancelled = 4001, kDragMoved = 4002;
// The private message that tells a control object's window of a change of its object.
inline constexpr std::uint32_t kNotifyMessage = 0x501;
// Queued messages of the thread that are dispatched before an object goes.
inline constexpr std::uint32_t kDrainMessage = 0x1052;
// The property of a subclassed in-place window (KVROICONTROL::SubClassIPWindow).
inline constexpr char16_t kSubclassProperty[] = u"KVOLEIP";

// The pixels per inch of a window's device context (96 when it has none).
void device_dpi(kvp::HWND window, std::int32_t* x, std::int32_t* y);

// The verb of an activation kind (kind 6 takes the request's verb): 0 and
// the verb, 1 for kind 8 (in-place deactivation), or kBadActivation.
std::int32_t verb_of_kind(std::uint32_t kind, std::int16_t requestVerb, std::int32_t* verb);

}  // namespace kvvm::ole

// The interface sub-objects: a table, a back pointer to the site (cleared by
// the site's destructor, after which calls answer E_FAIL), counting into the
// site's COM count.
struct KVROISITEPART {
  KVROICONTROL* m_site = nullptr;
};

class KVROICLIENTSITE final : public kvp::IOleClientSite, public KVROISITEPART {
 public:
  kvp::HRESULT QueryInterface(kvp::REFIID iid, void** out) override;
  std::uint32_t AddRef() override;
  std::uint32_t Release() override;
  kvp::HRESULT SaveObject() override;
  kvp::HRESULT GetMoniker(std::uint32_t assign, std::uint32_t which, kvp::IUnknown** moniker) override;
  kvp::HRESULT GetContainer(kvp::IOleContainer** out) override;
  kvp::HRESULT ShowObject() override;
  kvp::HRESULT OnShowWindow(std::int32_t show) override;
  kvp::HRESULT RequestNewObjectLayout() override;
};

class KVROIADVISESINK final : public kvp::IAdviseSink, public KVROISITEPART {
 public:
  kvp::HRESULT QueryInterface(kvp::REFIID iid, void** out) override;
  std::uint32_t AddRef() override;
  std::uint32_t Release() override;
  void OnDataChange(kvp::FORMATETC* format, kvp::STGMEDIUM* medium) override;
  void OnViewChange(std::uint32_t aspect, std::int32_t index) override;
  void OnRename(kvp::IUnknown* moniker) override;
  void OnSave() override;
  void OnClose() override;
};

class KVROIINPLACESITE final : public kvp::IOleInPlaceSite, public KVROISITEPART {
 public:
  kvp::HRESULT QueryInterface(kvp::REFIID iid, void** out) override;
  std::uint32_t AddRef() override;
  std::uint32_t Release() override;
  kvp::HRESULT GetWindow(kvp::HWND* out) override;
  kvp::HRESULT ContextSensitiveHelp(std::int32_t enter) override;
  kvp::HRESULT CanInPlaceActivate() override;
  kvp::HRESULT OnInPlaceActivate() override;
  kvp::HRESULT OnUIActivate() override;
  kvp::HRESULT GetWindowContext(kvp::IOleInPlaceFrame** frame, kvp::IOleInPlaceUIWindow** doc,
                                kvp::gdi::Rect* position, kvp::gdi::Rect* clip,
                                kvp::OLEINPLACEFRAMEINFO* info) override;
  kvp::HRESULT Scroll(kvp::gdi::Size extent) override;
  kvp::HRESULT OnUIDeactivate(std::int32_t undoable) override;
  kvp::HRESULT OnInPlaceDeactivate() override;
  kvp::HRESULT DiscardUndoState() override;
  kvp::HRESULT DeactivateAndUndo() override;
  kvp::HRESULT OnPosRectChange(const kvp::gdi::Rect* position) override;
};

// The ambient properties a control reads from its site (IDispatch of the
// client site), and the properties the container adds to every control
// (the extended control).
class KVROIAMBIENT final : public kvp::IDispatch, public KVROISITEPART {
 public:
  bool m_extender = false;
  kvp::HRESULT QueryInterface(kvp::REFIID iid, void** out) override;
  std::uint32_t AddRef() override;
  std::uint32_t Release() override;
  kvp::HRESULT GetTypeInfoCount(std::uint32_t* count) override;
  kvp::HRESULT GetTypeInfo(std::uint32_t index, kvp::LCID lcid, kvp::ITypeInfo** out) override;
  kvp::HRESULT GetIDsOfNames(kvp::REFIID iid, char16_t** names, std::uint32_t count, kvp::LCID lcid,
                             kvp::DISPID* ids) override;
  kvp::HRESULT Invoke(kvp::DISPID member, kvp::REFIID iid, kvp::LCID lcid, std::uint16_t flags,
                      kvp::DISPPARAMS* params, kvp::Variant* result, kvp::EXCEPINFO* exception,
                      std::uint32_t* argError) override;
};

// The ActiveX control's events (its default source interface) and its
// bindable properties' notifications reach the site through these two.
class KVROIEVENTSINK final : public kvp::IDispatch, public KVROISITEPART {
 public:
  kvp::HRESULT QueryInterface(kvp::REFIID iid, void** out) override;
  std::uint32_t AddRef() override;
  std::uint32_t Release() override;
  kvp::HRESULT GetTypeInfoCount(std::uint32_t* count) override;
  kvp::HRESULT GetTypeInfo(std::uint32_t index, kvp::LCID lcid, kvp::ITypeInfo** out) override;
  kvp::HRESULT GetIDsOfNames(kvp::REFIID iid, char16_t** names, std::uint32_t count, kvp::LCID lcid,
                             kvp::DISPID* ids) override;
  kvp::HRESULT Invoke(kvp::DISPID member, kvp::REFIID iid, kvp::LCID lcid, std::uint16_t flags,
                      kvp::DISPPARAMS* params, kvp::Variant* result, kvp::EXCEPINFO* exception,
                      std::uint32_t* argError) override;
};

class KVROIPROPERTYSINK final : public kvp::IPropertyNotifySink, public KVROISITEPART {
 public:
  kvp::HRESULT QueryInterface(kvp::REFIID iid, void** out) override;
  std::uint32_t AddRef() override;
  std::uint32_t Release() override;
  kvp::HRESULT OnChanged(kvp::DISPID id) override;
  kvp::HRESULT OnRequestEdit(kvp::DISPID id) override;
};

class KVROICONTROLSITE final : public kvp::IOleControlSite, public KVROISITEPART {
 public:
  kvp::HRESULT QueryInterface(kvp::REFIID iid, void** out) override;
  std::uint32_t AddRef() override;
  std::uint32_t Release() override;
  kvp::HRESULT OnControlInfoChanged() override;
  kvp::HRESULT LockInPlaceActive(std::int32_t lock) override;
  kvp::HRESULT GetExtendedControl(kvp::IDispatch** out) override;
  kvp::HRESULT TransformCoords(kvp::gdi::Point* himetric, kvp::POINTF* container, std::uint32_t flags) override;
  kvp::HRESULT TranslateAccelerator(kvp::usr::Message* msg, std::uint32_t modifiers) override;
  kvp::HRESULT OnFocus(std::int32_t gotFocus) override;
  kvp::HRESULT ShowPropertyFrame() override;
};

// The site's links for the links dialogs: its one link, key 1.
class KVROILINKCONTAINER final : public kvp::IOleUILinkContainer, public KVROISITEPART {
 public:
  kvp::HRESULT QueryInterface(kvp::REFIID iid, void** out) override;
  std::uint32_t AddRef() override;
  std::uint32_t Release() override;
  std::uint32_t GetNextLink(std::uint32_t link) override;
  kvp::HRESULT SetLinkUpdateOptions(std::uint32_t link, std::uint32_t options) override;
  kvp::HRESULT GetLinkUpdateOptions(std::uint32_t link, std::uint32_t* options) override;
  kvp::HRESULT SetLinkSource(std::uint32_t link, char16_t* displayName, std::uint32_t fileNameLength,
                             std::uint32_t* eaten, std::int32_t validate) override;
  kvp::HRESULT GetLinkSource(std::uint32_t link, char16_t** displayName, std::uint32_t* fileNameLength,
                             char16_t** fullLinkType, char16_t** shortLinkType, std::int32_t* sourceAvailable,
                             std::int32_t* selected) override;
  kvp::HRESULT OpenLinkSource(std::uint32_t link) override;
  kvp::HRESULT UpdateLink(std::uint32_t link, std::int32_t errorMessage, std::int32_t reserved) override;
  kvp::HRESULT CancelLink(std::uint32_t link) override;

 private:
  // The site's link, or null (key other than 1, no site or no link).
  kvp::IOleLink* Link(std::uint32_t key) const;
};

// The site as a drop target: what is dropped on the container's window
// becomes the site's object.
class KVROIDROPTARGET final : public kvp::IDropTarget, public KVROISITEPART {
 public:
  kvp::HRESULT QueryInterface(kvp::REFIID iid, void** out) override;
  std::uint32_t AddRef() override;
  std::uint32_t Release() override;
  kvp::HRESULT DragEnter(kvp::IDataObject* data, std::uint32_t keys, kvp::gdi::Point point,
                         std::uint32_t* effect) override;
  kvp::HRESULT DragOver(std::uint32_t keys, kvp::gdi::Point point, std::uint32_t* effect) override;
  kvp::HRESULT DragLeave() override;
  kvp::HRESULT Drop(kvp::IDataObject* data, std::uint32_t keys, kvp::gdi::Point point, std::uint32_t* effect) override;
};

// The frame and the document window of in-place activation: one class, the
// flag tells which the object talks to.
class KVROIINPLACEFRAME final : public kvp::IOleInPlaceFrame, public KVROISITEPART {
 public:
  bool m_isFrame = true;
  kvp::HRESULT QueryInterface(kvp::REFIID iid, void** out) override;
  std::uint32_t AddRef() override;
  std::uint32_t Release() override;
  kvp::HRESULT GetWindow(kvp::HWND* out) override;
  kvp::HRESULT ContextSensitiveHelp(std::int32_t enter) override;
  kvp::HRESULT GetBorder(kvp::gdi::Rect* out) override;
  kvp::HRESULT RequestBorderSpace(const kvp::gdi::Rect* widths) override;
  kvp::HRESULT SetBorderSpace(const kvp::gdi::Rect* widths) override;
  kvp::HRESULT SetActiveObject(kvp::IOleInPlaceActiveObject* object, const char16_t* name) override;
  kvp::HRESULT InsertMenus(kvp::HMENU shared, kvp::OLEMENUGROUPWIDTHS* widths) override;
  kvp::HRESULT SetMenu(kvp::HMENU shared, void* descriptor, kvp::HWND activeObject) override;
  kvp::HRESULT RemoveMenus(kvp::HMENU shared) override;
  kvp::HRESULT SetStatusText(const char16_t* text) override;
  kvp::HRESULT EnableModeless(std::int32_t enable) override;
  kvp::HRESULT TranslateAccelerator(kvp::usr::Message* msg, std::uint16_t id) override;
};

// The frame's room for its client window: narrowed by the border space
// that the object active in place has taken in the frame.
class KVROIFRAMEROOM final : public IFNClientRoom, public KVROISITEPART {
 public:
  kvp::HRESULT QueryInterface(kvp::REFIID iid, void** out) override;
  std::uint32_t AddRef() override;
  std::uint32_t Release() override;
  kvp::HRESULT GetWindow(kvp::HWND* out) override;
  kvp::HRESULT AdjustClientRect(kvp::gdi::Rect* room) override;
};

class KVROICONTROL : public SCPPOBJECT {
 public:
  KVROICONTROL(kvstg_context* storage, kvstg_pool* pool, const KVROI_ControlCreateInfo* info);
  ~KVROICONTROL() override;

  // ---- Container callbacks, wrapped with their statuses ----
  std::int32_t Window(kvp::HWND* out);
  std::int32_t FrameWindow(kvp::HWND* out);
  std::int32_t DocWindow(kvp::HWND* out);
  std::int32_t Rectangle(kvp::gdi::Rect* out);
  std::int32_t ScrolledRectangle(kvp::gdi::Rect* out);
  std::int32_t ClippingRectangle(kvp::gdi::Rect* out);
  std::int32_t IsMDI(std::int32_t* out);
  std::int32_t InPlaceAccelerators(void** table, std::uint32_t* count);
  std::int32_t IsDesignMode();
  std::int32_t PreferSiteWindow(std::int32_t* out);
  std::int32_t InvalidateContainer();
  void TellContainer(kvp::HRESULT (IROIClientSite::*slot)(std::int32_t, std::int32_t*), std::int32_t code);
  void PostNotify(std::int32_t code);

  // ---- Lifetime and object ----
  std::int32_t Clear(bool forScript);
  std::int32_t Unload(bool force, std::int32_t* kept);
  void CloseObject();
  std::int32_t AfterLoad(bool updatePosition);
  std::int32_t HasBinary(std::int32_t* out) const;
  std::int32_t GetIUnknown(kvp::IUnknown** out);
  std::int32_t ReleaseNativePointer(kvp::IUnknown* pointer);
  void SetIROIClientSite(IROIClientSite* site);
  IROIClientSite* ClientSite() const { return m_pClientSite; }
  std::int32_t SetHostNames();
  // The object's verbs at the record's menu position (ids first to last
  // verb), or the disabled item for no object when the record says there
  // is none; the submenu made is kept in m_hVerbMenu. Always 0.
  std::int32_t AddVerbsToMenu(const KVROI_MenuInfo* record);
  // Puts KVROI_OLEIPSubClass in front of the window's procedure, with the
  // window property "KVOLEIP" (a global block: the site and the replaced
  // procedure); nothing when a procedure is already recorded. 0, -6138
  // without memory, -6139 when the block cannot be locked. In-place
  // deactivation takes the procedure out again.
  std::int32_t SubClassIPWindow(kvp::HWND window);
  void UnsubClassIPWindow();
  std::int32_t Select(const KVROI_MenuInfo* record);
  bool IsSelected() const { return m_pSelection && m_pSelection->objectPresent; }
  bool IsShuttingDown() const { return m_closing || m_deactivating; }

  // ---- Verbs and in-place activation ----
  std::int32_t Activate(KVROI_ActivateInfo* request);
  std::int32_t DoVerb(std::int32_t verb);
  std::int32_t UIDeactivate();
  std::int32_t InPlaceDeactivate(bool force);
  std::int32_t InPlaceWindowActivated(std::int32_t frame, std::int32_t activate);
  std::int32_t InPlaceResizeBorder(std::int32_t flag, const kvp::gdi::Rect* border);
  std::int32_t InPlaceSetObjectRects(const kvp::gdi::Rect* position, const kvp::gdi::Rect* clip);
  std::int32_t InPlaceTranslateAccel(kvp::usr::Message* msg);
  std::int32_t PointInIPWindow(std::int32_t x, std::int32_t y);
  std::int32_t GetControlWindow(kvp::HWND* out);
  kvp::HRESULT GetWindowContext(kvp::IOleInPlaceFrame** frame, kvp::IOleInPlaceUIWindow** doc,
                                kvp::gdi::Rect* position, kvp::gdi::Rect* clip, kvp::OLEINPLACEFRAMEINFO* info);

  // ---- Menu merging (the in-place frame's InsertMenus, SetMenu and
  // RemoveMenus, and the restore when the object leaves UI activity) ----
  kvp::HRESULT InsertMenus(kvp::HMENU shared, kvp::OLEMENUGROUPWIDTHS* widths);
  kvp::HRESULT SetMenu(kvp::HMENU shared, void* descriptor, kvp::HWND activeObject);
  kvp::HRESULT RemoveMenus(kvp::HMENU shared);
  kvp::HRESULT RestoreMenus();

  // ---- Creating, opening and saving ----
  std::int32_t Insert(KVROI_InsertInfo* request);
  // Runs the Insert Object dialog for an insert without a file name: 0 with
  // the choice in the record, 1 cancelled, else the failure.
  std::int32_t RunInsertDialog(KVROI_InsertInfo* request, KVROI_OLEUIINSERTOBJECT* record);
  // The object of a file, embedded or linked: 0 or a status.
  std::int32_t CreateFromDialog(const char16_t* file, const char16_t* item, bool link);
  std::int32_t InsertClass(const KVROI_InsertClassInfo* request);
  std::int32_t CreateFromClassName(const char16_t* name);
  // A new ActiveX control of the class, its own storage made in the
  // object's storage (or initialised in its stream).
  std::int32_t InsertOleControl(const kvp::CLSID& clsid);
  // The ActiveX control the object's storage holds, with its state.
  std::int32_t LoadOleControl();
  // The object the dialog's record chose; the object's class declares the
  // control's events for the target's script class when a target is given.
  std::int32_t CreateFromInsertResult(const KVROI_OLEUIINSERTOBJECT* result);
  std::int32_t InsertFromDialogResult(const KVROI_OLEUIINSERTOBJECT* result, void* target);
  std::int32_t Open(const KVROI_OpenInfo* request);
  std::int32_t Save(std::int32_t sameAsLoad);
  std::int32_t SaveTo(std::int32_t sameAsLoad, kvp::IStorage* storage);
  std::int32_t SaveAs(const KVROI_SaveAsInfo* request);
  // Reopens the object's storage from a parent under the member name.
  std::int32_t OpenObjectStorage(kvp::IStorage* parent);
  std::int32_t GetBinary(kvp::HGLOBAL* out);
  std::int32_t SetBinary(const void* blob);
  std::int32_t CreateFromImage(const void* bytes, std::uint32_t count);
  // Object data as bytes: a compound file, or a zip-format office document
  // that the application named by the site's class name converts first.
  std::int32_t CreateFromBlob(const void* bytes, std::uint32_t count);
  // Turns a file that holds an OLE 1 object into a compound file in place:
  // 0, or a negative code.
  static std::int32_t ConvertOle1FileToOle2(const std::u16string& file);
  std::int32_t ClassName(bool full, char16_t* buffer, std::uint32_t length);
  // Data of one clipboard format in and out of the object, which is run
  // for the transfer and closed again (saving if dirty) when it was not
  // running. Bytes come as the object gives them; a text ends at its zero
  // or at the end of the data. Texts go with their terminating zero, in
  // the 8-bit code page for format 1 and as UTF-16 for every other one.
  std::int32_t GetObjectData(std::uint32_t format, std::vector<std::uint8_t>* out);
  std::int32_t SetObjectData(std::uint32_t format, const void* bytes, std::size_t size);
  std::int32_t GetDataBinary(std::uint32_t format, std::vector<std::uint8_t>* out);
  std::int32_t GetDataString(std::uint32_t format, std::u16string* out);
  std::int32_t SetDataBinary(std::uint32_t format, const void* bytes, std::size_t size);
  std::int32_t SetDataString(std::uint32_t format, std::u16string_view text);
  // The source display name of a link; empty for an embedding or an empty
  // site.
  std::u16string LinkItem();
  // The document file of the object: the file of its OLEStorage while that
  // is open ("" while it is closed), else the file it was opened from, else
  // the one the object itself reports (kept for later asks).
  std::u16string GetDocFileName();
  // For a link: the update dialog over the site's link container, owned by
  // the container's window; when the link could not be updated, the "Link
  // Connection Invalid" box, whose "&Links..." opens the edit dialog.
  // Always 0.
  std::int32_t UpdateLinksDialog();
  // A link just made or opened: its update option is the site's (on call
  // when m_linkUpdateOptions is set, else automatic), and an automatic one
  // is updated through UpdateLinksDialog. Nothing for an embedding.
  void ApplyLinkUpdateOption();
  // The object's class id as text ("{...}"): 0, -4105 without an object,
  // -6142 when the object does not tell its class.
  std::int32_t ClassIDAsString(std::u16string* out);
  kvp::IStorage* GetOleStorage();

  // ---- Clipboard ----
  std::int32_t CanPaste(std::int32_t* out);
  std::int32_t ClipboardCopy();
  std::int32_t ClipboardCut();
  std::int32_t ClipboardPaste();
  std::int32_t CanPasteLink(std::int32_t* out);
  std::int32_t CanPasteSpecial(std::int32_t* out);
  std::int32_t ClipboardPasteLink();
  // The owner window of the dialog (may point at null).
  std::int32_t ClipboardPasteSpecial(kvp::HWND* owner);
  // Drags the site's object: 0 (dropped as a copy or link), kDragMoved (the
  // site is then empty), kDragCancelled, or a status.
  std::int32_t DoDragDrop();
  // Registers the site's window as a drop target when m_isDropTarget is
  // set, else revokes it: 0, kNoDropWindow, or the failed registration.
  std::int32_t SetIsDropTarget();
  // The drop target's operations (effects by the keys: move, Ctrl copy,
  // Ctrl and Shift link; none for the site's own drag or when the container
  // refuses).
  kvp::HRESULT DragEnter(kvp::IDataObject* data, std::uint32_t keys, std::uint32_t* effect);
  kvp::HRESULT DragOver(std::uint32_t keys, std::uint32_t* effect);
  kvp::HRESULT DragLeave();
  kvp::HRESULT Drop(kvp::IDataObject* data, std::uint32_t keys, std::uint32_t* effect);
  // The object of a data object, embedded or linked (the object decides:
  // a link is kept as a link): 0 or a status.
  std::int32_t CreateFromData(kvp::IDataObject* data, bool link);
  // The object descriptor of the site's object in movable global memory.
  kvp::HGLOBAL ObjectDescriptor(const char16_t* sourceOfCopy);

  // ---- Drawing and sizing ----
  std::int32_t Draw(const KVROI_DrawInfo* request);
  std::int32_t SetDisplayType(std::int32_t type);
  void RebuildDrawAspect();
  std::int32_t ComputeExtent();
  std::int32_t SetPositionRect();
  std::int32_t SetExtent();
  void ViewChanged();
  void InvalidateCache();

  // ---- ActiveX controls: ambient and extender properties ----
  kvp::HRESULT AmbientProperty(kvp::DISPID id, kvp::Variant* out);
  // An attribute of the script control (or of its window) that an ambient
  // property stands for changed: the ActiveX control hears of it. 0.
  std::int32_t AttributeChanged(std::int32_t code);
  std::int32_t WindowAttributeChanged(std::int32_t code);
  // Whether the ActiveX control shows itself as the default button.
  std::int32_t DisplayAsDefault(std::int32_t flag);
  // Counted: the control's events are dropped while frozen.
  std::int32_t FreezeEvents(std::int32_t freeze);
  // Whether the ActiveX control uses the Escape (Return) key itself.
  std::int32_t EatsEscape(std::int32_t* out);
  std::int32_t EatsReturn(std::int32_t* out);
  // A key of the ActiveX control's mnemonics goes to the control: 1, else 0.
  std::int32_t TranslateAccelerator(kvp::usr::Message* msg);
  kvp::HRESULT ExtenderProperty(kvp::DISPID id, bool put, kvp::DISPPARAMS* params, kvp::Variant* out);
  std::int32_t SiteNotifyMenu(std::int32_t flag);

  // ---- ActiveX controls: events, bindable properties, state, pages ----
  // The events, the property notifications and the dispatcher are the
  // site's script side, defined by the build (vm/ole/kvroihost.h).
  // Builds the event map from the control's default source interface and
  // advises its event and property-notify connection points: a status.
  std::int32_t ConnectEvents();
  // Unadvises both connections and forgets the map and the property list.
  void DisconnectEvents();
  // The body of the event sink's Invoke.
  kvp::HRESULT FireEvent(kvp::DISPID member, kvp::DISPPARAMS* params, kvp::Variant* result,
                         kvp::EXCEPINFO* exception);
  // The control's standard Error event as the externalexception event.
  kvp::HRESULT FireErrorEvent(kvp::DISPID member, kvp::DISPPARAMS* params);
  // 0; PropertyRequestEdit 1 when the script refuses the change.
  std::int32_t PropertyChanged(kvp::DISPID id);
  std::int32_t PropertyRequestEdit(kvp::DISPID id);
  // Learns the control's bindable properties and what its default property
  // says it is; a status.
  std::int32_t SetUpOCXProperties();
  std::int32_t SetUpOCXPropertyNotificationEvents();
  std::int32_t AddPropertyToNotificationList(kvp::DISPID id, const char16_t* name);
  // The control's own state in the state stream of a storage (null: the
  // site's object and storage).
  std::int32_t SaveControlState(kvp::IOleObject* object, kvp::IStorage* storage);
  std::int32_t LoadControlState(kvp::IOleObject* object, kvp::IStorage* storage);
  // The state stream saved before, for an object that cannot write its own:
  // 0 when the storage holds it (kept, or copied from the site's storage).
  std::int32_t KeepControlState(kvp::IStorage* storage);
  kvp::HRESULT ShowPropertyPages();
  std::int32_t SetIsOCX(std::int32_t flag) {
    m_isOCX = flag;
    return 0;
  }

  // ---- Automation of the object ----
  // The site's dispatcher (for its control object), connected to the object.
  std::int32_t CreateDispatcher();
  std::int32_t UpdateDispatcher();
  // The script OLEObject that automates the site's object.
  std::int32_t GetDispatchObInst(ob_this* session, OB_OBJECT** out);
  void ReleaseDispatcher();
  // The dispatcher lets go of the object; scripts keep it.
  void DisconnectDispatcher();

  // ---- COM identity ----
  std::uint32_t ComAddRef() { return static_cast<std::uint32_t>(++m_comRefCount); }
  std::uint32_t ComRelease();
  kvp::HRESULT QueryInterface(kvp::REFIID iid, void** out);

  // OLECONTROL
  std::int32_t m_refCount = 0;
  SCPPSTRING* m_pDisplayName = nullptr;
  SCPPSTRING* m_pContainerAppName = nullptr;
  SCPPSTRING* m_pThirdName = nullptr;
  SCPPSTRING* m_pMemberName = nullptr;
  SCPPSTRING* m_pServerAppName = nullptr;
  void (*m_pfnNotify)(std::int32_t code, std::uint32_t data) = nullptr;
  std::uint32_t m_notifyData = 0;
  IROIClientSite* m_pClientSite = nullptr;
  std::uint32_t m_pStorageObject = 0;  // the OLEStorage whose storage holds the object
  std::int32_t m_isDropTarget = 0;
  bool m_dragStarted = false;  // the drag over the site is its own
  // The data of the drag over the site, and the window the site is
  // registered on as a drop target (null while it is not).
  kvp::IDataObject* m_pDragData = nullptr;
  kvp::HWND m_dropWindow = nullptr;
  std::int32_t m_contentsAllowed = 0;
  std::int32_t m_linkUpdateOptions = 0;
  std::int32_t m_displayType = 1;
  std::int32_t m_sizeMode = 0;
  ob_this* m_obThis = nullptr;
  OB_OBJECT* m_obInst = nullptr;
  std::int32_t m_lifeState = 0;
  bool m_layerStarted = false;
  kvp::HWND m_docWindow = nullptr;  // the window whose container document lists the site
  // How joining that document went: its index, or the status (0 before a
  // container window was known).
  std::int32_t m_registration = 0;

  // KVROICONTROL
  std::int32_t m_comRefCount = 1;
  KVROICLIENTSITE m_clientSite;
  KVROIADVISESINK m_adviseSink;
  KVROIINPLACESITE m_inPlaceSite;
  KVROIINPLACEFRAME m_inPlaceFrame;
  KVROIINPLACEFRAME m_inPlaceUIWindow;
  KVROIFRAMEROOM m_frameRoom;
  // The border widths the active object took in the frame (left, top,
  // right, bottom), none until it sets them.
  kvp::gdi::Rect m_frameBorder{};
  KVROIAMBIENT m_ambient;
  KVROIAMBIENT m_extended;
  KVROICONTROLSITE m_controlSite;
  KVROIEVENTSINK m_eventSink;
  KVROIPROPERTYSINK m_propertySink;
  KVROIDROPTARGET m_dropTarget;
  KVROILINKCONTAINER m_linkContainer;
  kvp::HMENU m_hVerbMenu = nullptr;
  kvp::WNDPROC m_pfnOldWndProc = nullptr;
  kvp::HGLOBAL m_hSubclassData = nullptr;
  kvp::HWND m_hwndSubclassed = nullptr;
  kvp::IViewObject* m_pViewObject = nullptr;
  kvp::IViewObject2* m_pViewObject2 = nullptr;
  kvp::IOleInPlaceActiveObject* m_pInPlaceActiveObject = nullptr;
  kvp::IOleInPlaceObject* m_pInPlaceObject = nullptr;
  kvp::HWND m_hwndInPlace = nullptr;
  bool m_closing = false;
  std::int32_t m_isOCX = 0;
  std::int32_t m_freezeCount = 0;
  std::int32_t m_displayAsDefault = 0;
  std::int32_t m_inPlaceActive = 0;
  std::int32_t m_uiActive = 0;
  kvp::IOleObject* m_pOleObject = nullptr;
  // The object's link interface when the object is a link.
  kvp::IOleLink* m_pOleLink = nullptr;
  kvp::IStorage* m_pOleStorage = nullptr;
  // The storage in which an ActiveX control keeps its own state.
  kvp::IStorage* m_pControlStorage = nullptr;
  KVROI_MenuInfo* m_pSelection = nullptr;
  kvp::FORMATETC m_formatEtc{0, nullptr, kvp::DVASPECT_CONTENT, -1, kvp::TYMED_NULL};
  kvp::gdi::Rect m_rcPos{};
  bool m_drawing = false;
  bool m_deactivating = false;
  bool m_lockedRunning = false;
  std::int32_t m_designMode = 1;
  std::uint32_t m_miscStatus = 0;
  bool m_resizing = false;
  std::int32_t m_resizeFlag = 0;
  std::uint32_t m_dataAdvise = 0;
  std::uint32_t m_viewAdvise = 0;
  kvp::gdi::Rect m_rcNatural{};
  std::int32_t m_cacheWidth = 0, m_cacheHeight = 0;
  void* m_hCacheBitmap = nullptr;
  bool m_cacheDirty = true;
  std::int32_t m_linkKind = 99;
  SCPPSTRING* m_pSourceFileName = nullptr;
  SCPPSTRING* m_pDocFileName = nullptr;
  std::int32_t m_drawMode = 0;
  std::int32_t m_constructState = 0;
  // Menu merging: the container's items in the shared menu, the frame's own
  // menu while the shared one is shown, and whether a merge is to be undone.
  // What an ActiveX control's default property says it is.
  std::int32_t m_isExclusive = 0;
  std::int32_t m_isTriState = 0;
  KVROI_MenuTable* m_pMenuTable = nullptr;
  kvp::HMENU m_hSavedMenu = nullptr;
  bool m_menusMerged = false;
  // An ActiveX control's events and bindable properties: the script events
  // its events are delivered to, its source interface, the two connections,
  // its properties that notify changes, and the events that hear of them.
  struct EventEntry {
    kvp::DISPID member;
    std::u16string name;
    std::uint16_t routine;
  };
  struct PropertyEntry {
    kvp::DISPID id;
    std::u16string name;
  };
  std::vector<EventEntry>* m_pEventMap = nullptr;
  kvp::IID m_eventIID{};
  std::uint32_t m_eventCookie = 0, m_propertyCookie = 0;
  std::vector<PropertyEntry>* m_pPropertyList = nullptr;
  std::uint16_t m_propertyChangedEvent = 0xFFFF, m_propertyRequestEditEvent = 0xFFFF;
  kvp::IOleControl* m_pOleControl = nullptr;
  bool m_hasControlInfo = false;
  kvp::CONTROLINFO m_controlInfo{};
  // The dispatcher through which scripts automate the object.
  KVROIDISPATCHER* m_pDispatcher = nullptr;
  // The ink-picture variant's wrappers, second control and event sink.
  KVROIINKPICTURE* m_pInkPicture = nullptr;

 private:
  std::int32_t Callback(kvp::HRESULT hr, std::int32_t err, std::int32_t status) const;
  std::int32_t ContainerStorage(kvp::IStorage** out);
  std::int32_t NewObjectStorage();
  std::int32_t LoadOleObject();
  // The class's registered size mode of an ActiveX control.
  void ReadSizeMode();
  std::int32_t Finish();
  // What a paste or drop ends with: the container redraws and hears of the object.
  std::int32_t Inserted();
  void EnterDocument();
  void LeaveDocument();
  void LeaveStorageObject();
  void FreeMenuTable();
  kvp::HRESULT MdiClient(kvp::HWND frame, kvp::HWND* out);
};
