#pragma once
// Links: objects that stand for the object a compound file holds, or for an
// item of it, and bind to that source on demand; the class test of OLE 1
// servers; the Paste Special dialog; drag and drop between windows.
//
// A link's source is named by its display name: the file, or the file, "!"
// and the item. Binding binds the source's moniker: the file's object, of
// the file's class and loaded through IPersistFile::Load, and an item asked
// of that object through IOleItemContainer::GetObject. A link is
// saved as the class CLSID_StdOleLink with the stream "\1OleLink" holding
// its display name and update options; ole_load makes the link again from
// such a storage, bound when the source can be had.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/export.h"
#include "platform/gdi/types.h"
#include "platform/ole/oleobject.h"
#include "platform/user/input.h"  // the MK_ key states of drag calls

namespace kvp {

// {00000300-0000-0000-C000-000000000046}
inline constexpr CLSID CLSID_StdOleLink = {0x00000300, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

constexpr std::uint32_t OLEUPDATE_ALWAYS = 1;
constexpr std::uint32_t OLEUPDATE_ONCALL = 3;

constexpr HRESULT OLE_E_CANT_BINDTOSOURCE = static_cast<HRESULT>(0x8004000Au);
constexpr HRESULT MK_E_NOOBJECT = static_cast<HRESULT>(0x800401E5u);

constexpr std::uint32_t BINDSPEED_INDEFINITE = 1;

class IOleLink : public IUnknown {
 public:
  virtual HRESULT SetUpdateOptions(std::uint32_t options) = 0;
  virtual HRESULT GetUpdateOptions(std::uint32_t* out) = 0;
  // The source's moniker (an IMoniker): a file moniker, or the file's and
  // the item's composite; a null moniker cancels the link (it keeps no
  // source and binds to nothing).
  virtual HRESULT SetSourceMoniker(IUnknown* moniker, const CLSID& clsid) = 0;
  virtual HRESULT GetSourceMoniker(IUnknown** out) = 0;
  virtual HRESULT SetSourceDisplayName(const char16_t* name) = 0;
  // The text is a block of the task allocator.
  virtual HRESULT GetSourceDisplayName(char16_t** out) = 0;
  virtual HRESULT BindToSource(std::uint32_t flags, IUnknown* bindContext) = 0;
  virtual HRESULT BindIfRunning() = 0;
  // The bound source with a reference added; OLE_E_NOTRUNNING when unbound.
  virtual HRESULT GetBoundSource(IUnknown** out) = 0;
  virtual HRESULT UnbindSource() = 0;
  virtual HRESULT Update(IUnknown* bindContext) = 0;

 protected:
  ~IOleLink() = default;
};

namespace ole {

// OleCreateLinkToFile, and OleCreateLink over a file and item composite: a
// link to the object of the file, or to the item (item null or empty for
// the whole file), saved into the storage and given the site. The file must
// exist (STG_E_FILENOTFOUND) and have a class, its own or its extension's
// (REGDB_E_CLASSNOTREG), whose objects load from files; an
// item the source does not know gives OLE_E_CANT_BINDTOSOURCE.
KVP_API HRESULT ole_create_link_to_file(const char16_t* file, const char16_t* item, REFIID iid, std::uint32_t render,
                                        FORMATETC* format, IOleClientSite* site, IStorage* storage, void** out);
// OleQueryLinkFromData and OleCreateLinkFromData: the data object offers
// "Link Source" in global memory, holding the source's display name.
KVP_API HRESULT ole_query_link_from_data(IDataObject* data);
KVP_API HRESULT ole_create_link_from_data(IDataObject* data, REFIID iid, std::uint32_t render, FORMATETC* format,
                                          IOleClientSite* site, IStorage* storage, void** out);
// A global block holding the display name, as "Link Source" carries it.
KVP_API HGLOBAL link_source_block(const char16_t* displayName);

// CoIsOle1Class: the class is registered as an OLE 1 server (the key
// HKEY_CLASSES_ROOT\CLSID\{class}\Ole1Class exists).
KVP_API bool co_is_ole1_class(const CLSID& clsid);
// Marks a registered class as an OLE 1 server (what registering one writes).
KVP_API bool register_ole1_class(const CLSID& clsid);

// ---- Paste Special (OleUIPasteSpecialW) ----

constexpr std::uint32_t OLEUI_OK = 1;
constexpr std::uint32_t OLEUI_CANCEL = 2;
constexpr std::uint32_t OLEUI_ERR_STANDARDMIN = 100;
constexpr std::uint32_t OLEUI_ERR_STRUCTURENULL = 101;
constexpr std::uint32_t OLEUI_ERR_STRUCTUREINVALID = 102;
constexpr std::uint32_t OLEUI_IOERR_SRCDATAOBJECTINVALID = 116;
constexpr std::uint32_t OLEUI_IOERR_ARRPASTEENTRIESINVALID = 117;

constexpr std::uint32_t PSF_SELECTPASTE = 0x2;
constexpr std::uint32_t PSF_SELECTPASTELINK = 0x4;
constexpr std::uint32_t PSF_CHECKDISPLAYASICON = 0x8;

// Entry flags.
constexpr std::uint32_t OLEUIPASTE_PASTEONLY = 0;
constexpr std::uint32_t OLEUIPASTE_LINKTYPE1 = 1;
constexpr std::uint32_t OLEUIPASTE_LINKTYPE2 = 2;
constexpr std::uint32_t OLEUIPASTE_LINKANYTYPE = 0x400;
constexpr std::uint32_t OLEUIPASTE_PASTE = 0x200;

struct OLEUIPASTEENTRY {
  FORMATETC fmtetc;
  const char16_t* lpstrFormatName;
  const char16_t* lpstrResultText;
  std::uint32_t dwFlags;
  std::uint32_t dwScratchSpace;
};

struct OLEUIPASTESPECIAL {
  std::uint32_t cbStruct;
  std::uint32_t dwFlags;
  HWND hWndOwner;
  const char16_t* lpszCaption;
  IDataObject* lpSrcDataObj;
  OLEUIPASTEENTRY* arrPasteEntries;
  std::int32_t cPasteEntries;
  std::uint32_t* arrLinkTypes;
  std::int32_t cLinkTypes;
  // Out: the chosen entry, whether it is to be linked, the icon picture
  // when shown as an icon (0 otherwise), and its extent.
  std::int32_t nSelectedIndex;
  std::int32_t fLink;
  HGLOBAL hMetaPict;
  SIZEL sizel;
};

// What the dialog offered: the indexes of the entries the data object can
// give (QueryGetData), whether a link can be made, and the owner.
struct PasteSpecialRecord {
  HWND owner;
  std::vector<std::int32_t> offered;
  bool canLink;
};
// What the user chose: nothing (ok false), or an offered entry, embedded or
// linked, and an icon picture (the dialog's caller then owns it).
struct PasteSpecialAnswer {
  bool ok = false;
  std::int32_t index = 0;
  bool link = false;
  HGLOBAL iconPicture = nullptr;
};
using PasteSpecialResponder = std::function<PasteSpecialAnswer(const PasteSpecialRecord&)>;

// The platform runs headless: the dialog is recorded and answered by the
// installed responder; with none it is cancelled. A choice that is not an
// offered entry, or a link that cannot be made, cancels too. The record's
// size must be sizeof(OLEUIPASTESPECIAL) or 84, the size callers of the 32-bit layout give.
KVP_API std::uint32_t ole_ui_paste_special(OLEUIPASTESPECIAL* request);
KVP_API PasteSpecialResponder set_paste_special_responder(PasteSpecialResponder responder);
KVP_API std::vector<PasteSpecialRecord> paste_special_log();

}  // namespace ole

// ---- The links dialogs (OleUIUpdateLinksW, OleUIEditLinksW) ----

// What a container tells the links dialogs of its links. Links are named by
// keys of the container's choice, never 0; GetNextLink(0) gives the first,
// and 0 follows the last. Texts handed out are blocks of the task allocator.
class IOleUILinkContainer : public IUnknown {
 public:
  virtual std::uint32_t GetNextLink(std::uint32_t link) = 0;
  virtual HRESULT SetLinkUpdateOptions(std::uint32_t link, std::uint32_t options) = 0;
  virtual HRESULT GetLinkUpdateOptions(std::uint32_t link, std::uint32_t* options) = 0;
  virtual HRESULT SetLinkSource(std::uint32_t link, char16_t* displayName, std::uint32_t fileNameLength,
                                std::uint32_t* eaten, std::int32_t validate) = 0;
  virtual HRESULT GetLinkSource(std::uint32_t link, char16_t** displayName, std::uint32_t* fileNameLength,
                                char16_t** fullLinkType, char16_t** shortLinkType, std::int32_t* sourceAvailable,
                                std::int32_t* selected) = 0;
  virtual HRESULT OpenLinkSource(std::uint32_t link) = 0;
  virtual HRESULT UpdateLink(std::uint32_t link, std::int32_t errorMessage, std::int32_t reserved) = 0;
  virtual HRESULT CancelLink(std::uint32_t link) = 0;

 protected:
  ~IOleUILinkContainer() = default;
};

namespace ole {

constexpr std::uint32_t OLEUI_ELERR_LINKCNTRNULL = 116;
constexpr std::uint32_t ELF_SHOWHELP = 0x1;
constexpr std::uint32_t ELF_DISABLEUPDATENOW = 0x2;
constexpr std::uint32_t ELF_DISABLEOPENSOURCE = 0x4;
constexpr std::uint32_t ELF_DISABLECHANGESOURCE = 0x8;
constexpr std::uint32_t ELF_DISABLECANCELLINK = 0x10;

struct OLEUIEDITLINKS {
  std::uint32_t cbStruct;
  std::uint32_t dwFlags;
  HWND hWndOwner;
  const char16_t* lpszCaption;
  void* lpfnHook;
  LPARAM lCustData;
  void* hInstance;
  const char16_t* lpszTemplate;
  void* hResource;
  IOleUILinkContainer* lpOleUILinkContainer;
};

// What the dialogs were asked: the update dialog (editLinks false), its
// caption and link count, and the links it could not update; the edit
// dialog (editLinks true) with its flags and the display names of the links.
struct LinksDialogRecord {
  bool editLinks = false;
  HWND owner = nullptr;
  std::u16string caption;
  std::int32_t count = 0;
  std::uint32_t flags = 0;
  std::vector<std::u16string> links;
  std::int32_t failed = 0;
};
// The edit dialog's user: may work on the container (it is the user's
// changes to the links) and answers whether the dialog was closed with OK.
using EditLinksResponder = std::function<bool(const LinksDialogRecord&, IOleUILinkContainer*)>;

// OleUIUpdateLinksW: updates every link of the container whose update option
// is OLEUPDATE_ALWAYS (IOleUILinkContainer::UpdateLink with error messages
// on); true when all of them were updated. Headless: no progress window,
// the call is logged.
KVP_API bool ole_ui_update_links(IOleUILinkContainer* container, HWND owner, const char16_t* caption,
                                 std::int32_t count);
// OleUIEditLinksW: logged with the display names of the container's links
// and answered by the installed responder (with none it is cancelled).
// OLEUI_OK or OLEUI_CANCEL; the record's size must be
// sizeof(OLEUIEDITLINKS) or 40, the size callers of the 32-bit layout give.
KVP_API std::uint32_t ole_ui_edit_links(OLEUIEDITLINKS* request);
KVP_API EditLinksResponder set_edit_links_responder(EditLinksResponder responder);
KVP_API std::vector<LinksDialogRecord> links_dialog_log();
KVP_API void clear_links_dialog_log();

// ---- The verb menu (OleUIAddVerbMenuW) ----

}  // namespace ole

// {00000104-0000-0000-C000-000000000046}
inline constexpr IID IID_IEnumOLEVERB = {0x00000104, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// One verb of an object: its number, its menu text (with its mnemonic),
// the menu flags its item takes and its attributes.
struct OLEVERB {
  std::int32_t lVerb;
  char16_t* lpszVerbName;
  std::uint32_t fuFlags;
  std::uint32_t grfAttribs;
};

// What IOleObject::EnumVerbs hands out; the verb names are blocks of the
// task allocator that the caller frees.
class IEnumOLEVERB : public IUnknown {
 public:
  virtual HRESULT Next(std::uint32_t count, OLEVERB* verbs, std::uint32_t* fetched) = 0;
  virtual HRESULT Skip(std::uint32_t count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumOLEVERB** out) = 0;

 protected:
  ~IEnumOLEVERB() = default;
};

namespace ole {

// OleUIAddVerbMenuW: puts the object's verbs at the menu's position, in
// place of the item there. The verbs are the object's own (EnumVerbs), else
// those its class registers (HKEY_CLASSES_ROOT\CLSID\{class}\Verb\N:
// "name,menu flags,attributes"); verbs below 0 are left out and each verb
// takes the id first + its number (none past last). Several verbs make a
// submenu "<short type> &Object" (given, or the object's short user type),
// handed out; one verb makes the item "<verb> <short type> &Object". With
// no object, or no verb, the position holds the disabled item "&Object".
// True when verbs were added.
KVP_API bool ole_ui_add_verb_menu(IOleObject* object, const char16_t* shortType, HMENU menu, std::uint32_t position,
                                  std::uint32_t firstId, std::uint32_t lastId, HMENU* subMenu);

}  // namespace ole

// ---- Drag and drop ----

inline constexpr IID IID_IDropSource = {0x00000121, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IDropTarget = {0x00000122, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

constexpr std::uint32_t DROPEFFECT_NONE = 0;
constexpr std::uint32_t DROPEFFECT_COPY = 1;
constexpr std::uint32_t DROPEFFECT_MOVE = 2;
constexpr std::uint32_t DROPEFFECT_LINK = 4;

constexpr HRESULT DRAGDROP_S_DROP = 0x00040100;
constexpr HRESULT DRAGDROP_S_CANCEL = 0x00040101;
constexpr HRESULT DRAGDROP_S_USEDEFAULTCURSORS = 0x00040102;
constexpr HRESULT DRAGDROP_E_NOTREGISTERED = static_cast<HRESULT>(0x80040100u);
constexpr HRESULT DRAGDROP_E_ALREADYREGISTERED = static_cast<HRESULT>(0x80040101u);
constexpr HRESULT DRAGDROP_E_INVALIDHWND = static_cast<HRESULT>(0x80040102u);

class IDropSource : public IUnknown {
 public:
  virtual HRESULT QueryContinueDrag(std::int32_t escapePressed, std::uint32_t keys) = 0;
  virtual HRESULT GiveFeedback(std::uint32_t effect) = 0;

 protected:
  ~IDropSource() = default;
};

class IDropTarget : public IUnknown {
 public:
  // The point is in screen coordinates.
  virtual HRESULT DragEnter(IDataObject* data, std::uint32_t keys, gdi::Point point, std::uint32_t* effect) = 0;
  virtual HRESULT DragOver(std::uint32_t keys, gdi::Point point, std::uint32_t* effect) = 0;
  virtual HRESULT DragLeave() = 0;
  virtual HRESULT Drop(IDataObject* data, std::uint32_t keys, gdi::Point point, std::uint32_t* effect) = 0;

 protected:
  ~IDropTarget() = default;
};

namespace ole {

// RegisterDragDrop and RevokeDragDrop: one target per window, kept with a
// reference while registered.
KVP_API HRESULT register_drag_drop(HWND window, IDropTarget* target);
KVP_API HRESULT revoke_drag_drop(HWND window);

// Where the headless drag goes: the window under the pointer (a window
// without a target of its own passes the drag to its nearest ancestor
// that has one), the point in screen coordinates and the keys held
// (without the button), or nothing when the user pressed Escape.
struct DragAnswer {
  bool escape = true;
  HWND window = nullptr;
  gdi::Point point{};
  std::uint32_t keys = 0;
};
using DragResponder = std::function<DragAnswer(std::uint32_t okEffects)>;
KVP_API DragResponder set_drag_responder(DragResponder responder);

// DoDragDrop: asks the responder once where the drag ends (with none, the
// drag is cancelled). The source is asked QueryContinueDrag with the button
// down, then, over a target, the target hears DragEnter and DragOver with
// the effects allowed and the source GiveFeedback with the target's answer;
// the button's release (QueryContinueDrag again) then drops on the target
// (Drop) or, without a target or effect, cancels (DragLeave).
// DRAGDROP_S_DROP with the effect, or DRAGDROP_S_CANCEL with none.
KVP_API HRESULT do_drag_drop(IDataObject* data, IDropSource* source, std::uint32_t okEffects, std::uint32_t* effect);

}  // namespace ole
}  // namespace kvp
