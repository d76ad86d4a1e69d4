#pragma once
// Embedding: the interfaces between a container's site and an embedded
// object (the object, its views, its persistence, in-place activation) and
// the helper calls that create, load, run and save objects.
#include <cstdint>

#include "platform/com/classobj.h"
#include "platform/com/com.h"
#include "platform/com/dispatch.h"
#include "platform/export.h"
#include "platform/ole/oledata.h"
#include "platform/storage/storage.h"
#include "platform/user/user.h"

namespace kvp {

#define KVP_OLE_IID(name, n) \
  inline constexpr IID name = {n, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}}
KVP_OLE_IID(IID_IOleObject, 0x00000112);
KVP_OLE_IID(IID_IOleClientSite, 0x00000118);
KVP_OLE_IID(IID_IOleWindow, 0x00000114);
KVP_OLE_IID(IID_IOleInPlaceObject, 0x00000113);
KVP_OLE_IID(IID_IOleInPlaceActiveObject, 0x00000117);
KVP_OLE_IID(IID_IOleInPlaceUIWindow, 0x00000115);
KVP_OLE_IID(IID_IOleInPlaceFrame, 0x00000116);
KVP_OLE_IID(IID_IOleInPlaceSite, 0x00000119);
KVP_OLE_IID(IID_IViewObject, 0x0000010D);
KVP_OLE_IID(IID_IViewObject2, 0x00000127);
KVP_OLE_IID(IID_IPersist, 0x0000010C);
KVP_OLE_IID(IID_IPersistStorage, 0x0000010A);
KVP_OLE_IID(IID_IRunnableObject, 0x00000126);
KVP_OLE_IID(IID_IOleLink, 0x0000011D);
KVP_OLE_IID(IID_IOleCache, 0x0000011E);
#undef KVP_OLE_IID
// The control site of an ActiveX control.
inline constexpr IID IID_IOleControl = {0xB196B288, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
inline constexpr IID IID_IOleControlSite = {0xB196B289, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};

// Verbs.
constexpr std::int32_t OLEIVERB_PRIMARY = 0;
constexpr std::int32_t OLEIVERB_SHOW = -1;
constexpr std::int32_t OLEIVERB_OPEN = -2;
constexpr std::int32_t OLEIVERB_HIDE = -3;
constexpr std::int32_t OLEIVERB_UIACTIVATE = -4;
constexpr std::int32_t OLEIVERB_INPLACEACTIVATE = -5;
constexpr std::int32_t OLEIVERB_DISCARDUNDOSTATE = -6;

// Close options.
constexpr std::uint32_t OLECLOSE_SAVEIFDIRTY = 0;
constexpr std::uint32_t OLECLOSE_NOSAVE = 1;
constexpr std::uint32_t OLECLOSE_PROMPTSAVE = 2;

// User type forms.
constexpr std::uint32_t USERCLASSTYPE_FULL = 1;
constexpr std::uint32_t USERCLASSTYPE_SHORT = 2;
constexpr std::uint32_t USERCLASSTYPE_APPNAME = 3;

// Misc status.
constexpr std::uint32_t OLEMISC_RECOMPOSEONRESIZE = 0x1;
constexpr std::uint32_t OLEMISC_ONLYICONIC = 0x2;
constexpr std::uint32_t OLEMISC_INSERTNOTREPLACE = 0x4;
constexpr std::uint32_t OLEMISC_STATIC = 0x8;
constexpr std::uint32_t OLEMISC_CANTLINKINSIDE = 0x10;
constexpr std::uint32_t OLEMISC_INSIDEOUT = 0x80;
constexpr std::uint32_t OLEMISC_ACTIVATEWHENVISIBLE = 0x100;
constexpr std::uint32_t OLEMISC_INVISIBLEATRUNTIME = 0x400;
constexpr std::uint32_t OLEMISC_ACTSLIKEBUTTON = 0x1000;
constexpr std::uint32_t OLEMISC_ACTSLIKELABEL = 0x2000;
constexpr std::uint32_t OLEMISC_NOUIACTIVATE = 0x4000;
constexpr std::uint32_t OLEMISC_SETCLIENTSITEFIRST = 0x20000;

// Render options of object creation.
constexpr std::uint32_t OLERENDER_NONE = 0;
constexpr std::uint32_t OLERENDER_DRAW = 1;
constexpr std::uint32_t OLERENDER_FORMAT = 2;

constexpr HRESULT OLE_E_BLANK = static_cast<HRESULT>(0x80040007u);
constexpr HRESULT OLE_E_NOT_INPLACEACTIVE = static_cast<HRESULT>(0x80040010u);
constexpr HRESULT OLEOBJ_S_INVALIDVERB = 0x00040180;
constexpr HRESULT OLEOBJ_E_NOVERBS = static_cast<HRESULT>(0x80040180u);
constexpr HRESULT OLEOBJ_E_INVALIDVERB = static_cast<HRESULT>(0x80040181u);
constexpr HRESULT VIEW_E_DRAW = static_cast<HRESULT>(0x80040140u);

using HMENU = void*;
using HACCEL = void*;

// Sizes in HIMETRIC (hundredths of a millimetre).
using SIZEL = gdi::Size;
using RECTL = gdi::Rect;

struct OLEINPLACEFRAMEINFO {
  std::uint32_t cb;
  std::int32_t fMDIApp;
  HWND hwndFrame;
  HACCEL haccel;
  std::uint32_t cAccelEntries;
};

struct OLEMENUGROUPWIDTHS {
  std::int32_t width[6];
};

class IOleClientSite : public IUnknown {
 public:
  virtual HRESULT SaveObject() = 0;
  virtual HRESULT GetMoniker(std::uint32_t assign, std::uint32_t which, IUnknown** moniker) = 0;
  virtual HRESULT GetContainer(IOleContainer** out) = 0;
  virtual HRESULT ShowObject() = 0;
  virtual HRESULT OnShowWindow(std::int32_t show) = 0;
  virtual HRESULT RequestNewObjectLayout() = 0;

 protected:
  ~IOleClientSite() = default;
};

class IOleObject : public IUnknown {
 public:
  virtual HRESULT SetClientSite(IOleClientSite* site) = 0;
  virtual HRESULT GetClientSite(IOleClientSite** out) = 0;
  virtual HRESULT SetHostNames(const char16_t* containerApp, const char16_t* containerObject) = 0;
  virtual HRESULT Close(std::uint32_t saveOption) = 0;
  virtual HRESULT SetMoniker(std::uint32_t which, IUnknown* moniker) = 0;
  virtual HRESULT GetMoniker(std::uint32_t assign, std::uint32_t which, IUnknown** out) = 0;
  virtual HRESULT InitFromData(IDataObject* data, std::int32_t creation, std::uint32_t reserved) = 0;
  virtual HRESULT GetClipboardData(std::uint32_t reserved, IDataObject** out) = 0;
  virtual HRESULT DoVerb(std::int32_t verb, const usr::Message* msg, IOleClientSite* site, std::int32_t index,
                         HWND parent, const gdi::Rect* position) = 0;
  virtual HRESULT EnumVerbs(IUnknown** out) = 0;
  virtual HRESULT Update() = 0;
  virtual HRESULT IsUpToDate() = 0;
  virtual HRESULT GetUserClassID(CLSID* out) = 0;
  // The text is a block of the task allocator.
  virtual HRESULT GetUserType(std::uint32_t form, char16_t** out) = 0;
  virtual HRESULT SetExtent(std::uint32_t aspect, SIZEL* size) = 0;
  virtual HRESULT GetExtent(std::uint32_t aspect, SIZEL* size) = 0;
  virtual HRESULT Advise(IAdviseSink* sink, std::uint32_t* connection) = 0;
  virtual HRESULT Unadvise(std::uint32_t connection) = 0;
  virtual HRESULT EnumAdvise(IEnumSTATDATA** out) = 0;
  virtual HRESULT GetMiscStatus(std::uint32_t aspect, std::uint32_t* status) = 0;
  virtual HRESULT SetColorScheme(void* palette) = 0;

 protected:
  ~IOleObject() = default;
};

class IOleWindow : public IUnknown {
 public:
  virtual HRESULT GetWindow(HWND* out) = 0;
  virtual HRESULT ContextSensitiveHelp(std::int32_t enter) = 0;

 protected:
  ~IOleWindow() = default;
};

class IOleInPlaceObject : public IOleWindow {
 public:
  virtual HRESULT InPlaceDeactivate() = 0;
  virtual HRESULT UIDeactivate() = 0;
  virtual HRESULT SetObjectRects(const gdi::Rect* position, const gdi::Rect* clip) = 0;
  virtual HRESULT ReactivateAndUndo() = 0;

 protected:
  ~IOleInPlaceObject() = default;
};

class IOleInPlaceUIWindow;

class IOleInPlaceActiveObject : public IOleWindow {
 public:
  virtual HRESULT TranslateAccelerator(usr::Message* msg) = 0;
  virtual HRESULT OnFrameWindowActivate(std::int32_t activate) = 0;
  virtual HRESULT OnDocWindowActivate(std::int32_t activate) = 0;
  virtual HRESULT ResizeBorder(const gdi::Rect* border, IOleInPlaceUIWindow* window, std::int32_t frame) = 0;
  virtual HRESULT EnableModeless(std::int32_t enable) = 0;

 protected:
  ~IOleInPlaceActiveObject() = default;
};

class IOleInPlaceUIWindow : public IOleWindow {
 public:
  virtual HRESULT GetBorder(gdi::Rect* out) = 0;
  virtual HRESULT RequestBorderSpace(const gdi::Rect* widths) = 0;
  virtual HRESULT SetBorderSpace(const gdi::Rect* widths) = 0;
  virtual HRESULT SetActiveObject(IOleInPlaceActiveObject* object, const char16_t* name) = 0;

 protected:
  ~IOleInPlaceUIWindow() = default;
};

class IOleInPlaceFrame : public IOleInPlaceUIWindow {
 public:
  virtual HRESULT InsertMenus(HMENU shared, OLEMENUGROUPWIDTHS* widths) = 0;
  virtual HRESULT SetMenu(HMENU shared, void* descriptor, HWND activeObject) = 0;
  virtual HRESULT RemoveMenus(HMENU shared) = 0;
  virtual HRESULT SetStatusText(const char16_t* text) = 0;
  virtual HRESULT EnableModeless(std::int32_t enable) = 0;
  virtual HRESULT TranslateAccelerator(usr::Message* msg, std::uint16_t id) = 0;

 protected:
  ~IOleInPlaceFrame() = default;
};

class IOleInPlaceSite : public IOleWindow {
 public:
  virtual HRESULT CanInPlaceActivate() = 0;
  virtual HRESULT OnInPlaceActivate() = 0;
  virtual HRESULT OnUIActivate() = 0;
  virtual HRESULT GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** doc, gdi::Rect* position,
                                   gdi::Rect* clip, OLEINPLACEFRAMEINFO* info) = 0;
  virtual HRESULT Scroll(gdi::Size extent) = 0;
  virtual HRESULT OnUIDeactivate(std::int32_t undoable) = 0;
  virtual HRESULT OnInPlaceDeactivate() = 0;
  virtual HRESULT DiscardUndoState() = 0;
  virtual HRESULT DeactivateAndUndo() = 0;
  virtual HRESULT OnPosRectChange(const gdi::Rect* position) = 0;

 protected:
  ~IOleInPlaceSite() = default;
};

class IViewObject : public IUnknown {
 public:
  // bounds in the target's units; the continue callback is not used here.
  virtual HRESULT Draw(std::uint32_t aspect, std::int32_t index, void* aspectInfo, DVTARGETDEVICE* device,
                       void* targetInfo, void* dc, const RECTL* bounds, const RECTL* wBounds, void* cont,
                       std::uintptr_t contArg) = 0;
  virtual HRESULT GetColorSet(std::uint32_t aspect, std::int32_t index, void* aspectInfo, DVTARGETDEVICE* device,
                              void* targetInfo, void** colors) = 0;
  virtual HRESULT Freeze(std::uint32_t aspect, std::int32_t index, void* aspectInfo, std::uint32_t* freeze) = 0;
  virtual HRESULT Unfreeze(std::uint32_t freeze) = 0;
  virtual HRESULT SetAdvise(std::uint32_t aspects, std::uint32_t flags, IAdviseSink* sink) = 0;
  virtual HRESULT GetAdvise(std::uint32_t* aspects, std::uint32_t* flags, IAdviseSink** sink) = 0;

 protected:
  ~IViewObject() = default;
};

class IViewObject2 : public IViewObject {
 public:
  virtual HRESULT GetExtent(std::uint32_t aspect, std::int32_t index, DVTARGETDEVICE* device, SIZEL* size) = 0;

 protected:
  ~IViewObject2() = default;
};

class IPersist : public IUnknown {
 public:
  virtual HRESULT GetClassID(CLSID* out) = 0;

 protected:
  ~IPersist() = default;
};

class IPersistStorage : public IPersist {
 public:
  virtual HRESULT IsDirty() = 0;
  virtual HRESULT InitNew(IStorage* storage) = 0;
  virtual HRESULT Load(IStorage* storage) = 0;
  virtual HRESULT Save(IStorage* storage, std::int32_t sameAsLoad) = 0;
  virtual HRESULT SaveCompleted(IStorage* storage) = 0;
  virtual HRESULT HandsOffStorage() = 0;

 protected:
  ~IPersistStorage() = default;
};

// Points of IOleControlSite::TransformCoords: float pixels of the container.
struct POINTF {
  float x, y;
};
constexpr std::uint32_t XFORMCOORDS_POSITION = 0x1, XFORMCOORDS_SIZE = 0x2, XFORMCOORDS_HIMETRICTOCONTAINER = 0x4,
                        XFORMCOORDS_CONTAINERTOHIMETRIC = 0x8;

class IOleControlSite : public IUnknown {
 public:
  virtual HRESULT OnControlInfoChanged() = 0;
  virtual HRESULT LockInPlaceActive(std::int32_t lock) = 0;
  virtual HRESULT GetExtendedControl(IDispatch** out) = 0;
  virtual HRESULT TransformCoords(gdi::Point* himetric, POINTF* container, std::uint32_t flags) = 0;
  virtual HRESULT TranslateAccelerator(usr::Message* msg, std::uint32_t modifiers) = 0;
  virtual HRESULT OnFocus(std::int32_t gotFocus) = 0;
  virtual HRESULT ShowPropertyFrame() = 0;

 protected:
  ~IOleControlSite() = default;
};

// What an ActiveX control tells of its keyboard use.
struct CONTROLINFO {
  std::uint32_t cb;
  void* hAccel;
  std::uint16_t cAccel;
  std::uint32_t dwFlags;
};
constexpr std::uint32_t CTRLINFO_EATS_RETURN = 0x1, CTRLINFO_EATS_ESCAPE = 0x2;

class IOleControl : public IUnknown {
 public:
  virtual HRESULT GetControlInfo(CONTROLINFO* out) = 0;
  virtual HRESULT OnMnemonic(usr::Message* msg) = 0;
  virtual HRESULT OnAmbientPropertyChange(DISPID id) = 0;
  virtual HRESULT FreezeEvents(std::int32_t freeze) = 0;

 protected:
  ~IOleControl() = default;
};

// The presentation cache of an object: the formats it keeps to draw without
// its server, filled from a data object.
class IOleCache : public IUnknown {
 public:
  virtual HRESULT Cache(FORMATETC* format, std::uint32_t advf, std::uint32_t* connection) = 0;
  virtual HRESULT Uncache(std::uint32_t connection) = 0;
  virtual HRESULT EnumCache(IEnumSTATDATA** out) = 0;
  virtual HRESULT InitCache(IDataObject* data) = 0;
  virtual HRESULT SetData(FORMATETC* format, STGMEDIUM* medium, std::int32_t release) = 0;

 protected:
  ~IOleCache() = default;
};

class IRunnableObject : public IUnknown {
 public:
  virtual HRESULT GetRunningClass(CLSID* out) = 0;
  virtual HRESULT Run(IUnknown* bindContext) = 0;
  virtual std::int32_t IsRunning() = 0;
  virtual HRESULT LockRunning(std::int32_t lock, std::int32_t lastUnlockCloses) = 0;
  virtual HRESULT SetContainedObject(std::int32_t contained) = 0;

 protected:
  ~IRunnableObject() = default;
};

// An OLE 1 object stream: the caller's reader (Get answers the bytes it
// copied) and writer.
struct OLESTREAM;
struct OLESTREAMVTBL {
  std::uint32_t (*Get)(OLESTREAM* stream, void* buffer, std::uint32_t count);
  std::uint32_t (*Put)(OLESTREAM* stream, const void* buffer, std::uint32_t count);
};
struct OLESTREAM {
  OLESTREAMVTBL* lpstbl;
};

constexpr HRESULT CONVERT10_E_OLESTREAM_GET = static_cast<HRESULT>(0x800401C0u);
constexpr HRESULT CONVERT10_E_OLESTREAM_FMT = static_cast<HRESULT>(0x800401C2u);

namespace ole {

// A new object of a registered class, initialised in the storage
// (IPersistStorage::InitNew) and given the site; the interface asked for.
KVP_API HRESULT ole_create(const CLSID& clsid, REFIID iid, std::uint32_t render, FORMATETC* format,
                           IOleClientSite* site, IStorage* storage, void** out);
// An object of the class written in the storage, loaded from it.
KVP_API HRESULT ole_load(IStorage* storage, REFIID iid, IOleClientSite* site, void** out);
// An embedded object of the object a compound file holds: the file's
// members copied into the storage and loaded from there (the site given).
// STG_E_FILENOTFOUND when there is no such file, REGDB_E_CLASSNOTREG for any
// other file: there is no packager here.
KVP_API HRESULT ole_create_from_file(const char16_t* file, REFIID iid, IOleClientSite* site, IStorage* storage,
                                     void** out);
// OleCreateDefaultHandler: an object of a class that has no server here
// (no aggregation). It answers its class, keeps the storage it is loaded
// from and, saved into another storage, copies those members there
// unchanged; it cannot run (IRunnableObject::Run answers
// REGDB_E_CLASSNOTREG, IsRunning 0), show, draw or automate anything.
KVP_API HRESULT ole_create_default_handler(const CLSID& clsid, IUnknown* outer, REFIID iid, void** out);
// Writes the object's class into the storage and saves it there.
KVP_API HRESULT ole_save(IPersistStorage* object, IStorage* storage, std::int32_t sameAsLoad);
// The class written into a storage (IStorage::Stat), and writing it.
KVP_API HRESULT read_class_stg(IStorage* storage, CLSID* out);
KVP_API HRESULT write_class_stg(IStorage* storage, const CLSID& clsid);
// An embedded OLE 1 object read from the stream into the storage: the
// storage's class is the class the object's class name registers, the
// object's native data goes into the stream "\1Ole10Native" (its byte count,
// then the bytes) beside "\1Ole". CONVERT10_E_OLESTREAM_GET when the stream
// ends early, CONVERT10_E_OLESTREAM_FMT for a stream that holds no embedded
// object, REGDB_E_CLASSNOTREG for a class name no class registers.
KVP_API HRESULT ole_convert_olestream_to_istorage(OLESTREAM* stream, IStorage* storage, const void* targetDevice);
// Running objects: through IRunnableObject; an object without it counts as running.
KVP_API HRESULT ole_run(IUnknown* object);
KVP_API bool ole_is_running(IOleObject* object);
KVP_API HRESULT ole_lock_running(IUnknown* object, std::int32_t lock, std::int32_t lastUnlockCloses);
KVP_API HRESULT ole_set_contained_object(IUnknown* object, std::int32_t contained);
// An embedded object made from a data object: from the storage it offers
// as "Embedded Object" or "Embed Source", else as a saved copy of the object
// behind it (IPersistStorage); loaded into the storage given. S_OK from the
// query when either way is open, else S_FALSE.
KVP_API HRESULT ole_create_from_data(IDataObject* data, REFIID iid, std::uint32_t render, FORMATETC* format,
                                     IOleClientSite* site, IStorage* storage, void** out);
KVP_API HRESULT ole_query_create_from_data(IDataObject* data);
// Draws the object's content aspect into the rectangle (IViewObject::Draw).
KVP_API HRESULT ole_draw(IUnknown* object, std::uint32_t aspect, void* dc, const gdi::Rect* bounds);

// The descriptor of a shared in-place menu: the menu and the widths of its
// six groups (container and object groups alternating). Made by the object
// that builds the shared menu, handed to its container's frame, destroyed
// by the object.
using HOLEMENU = void*;
KVP_API HOLEMENU ole_create_menu_descriptor(HMENU shared, const OLEMENUGROUPWIDTHS* widths);
KVP_API HRESULT ole_destroy_menu_descriptor(HOLEMENU descriptor);
// Installs the descriptor on the frame window for the active object's
// window (a null descriptor removes the one installed): E_INVALIDARG for a
// frame that is no window, or a descriptor without an object window. The
// frame and active-object interfaces are not used here. While it is
// installed, the frame's menu commands (WM_COMMAND from a menu) and
// WM_INITMENUPOPUP of popups in the object's groups of the shared menu go
// to the object's window; the rest reach the frame's own procedure (an id
// that both sides' groups hold goes with the popup opened last).
KVP_API HRESULT ole_set_menu_descriptor(HOLEMENU descriptor, HWND frame, HWND activeObject, IUnknown* inPlaceFrame,
                                        IUnknown* activeObjectInterface);
// The descriptor installed on a frame and the object window it serves
// (null when none).
KVP_API HOLEMENU ole_menu_descriptor_of(HWND frame, HWND* activeObject);
// The shared menu of a descriptor and its group widths.
KVP_API HMENU ole_menu_descriptor_menu(HOLEMENU descriptor, OLEMENUGROUPWIDTHS* widths);

}  // namespace ole
}  // namespace kvp
