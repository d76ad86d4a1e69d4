#pragma once
// The exported interface of OLE sites. Creators hold a site as an opaque
// handle and call these functions; each checks the handle, runs one
// operation of the site and answers:
// - a packed status: 0, or the site's status in the high 16 bits and the
//   script's result code in the low 16 bits (-9 unless the entry tells the
//   case apart); a null handle gives 0xF058FFF7;
// - a plain status: 0 or the negative status, -4008 for a null handle;
// - a flag: the operation's value, 0 for a null handle.
#include <cstdint>

#include "platform/ole/ole.h"
#include "platform/user/user.h"
#include "vm/export.h"
#include "vm/ole/site/iroiclientsite.h"
#include "vm/ole/site/kvroicontrol.h"

struct ob_this;
class OB_OBJECT;

// The creation record of a site, read once by the site.
struct KVROI_ControlCreateInfo {
  std::uint32_t reserved;
  char16_t displayName[128];       // the object's name in its container
  char16_t containerAppName[128];  // the container application (caption of OLE dialogs)
  char16_t serverAppName[128];
  void (*notify)(std::int32_t code, std::uint32_t data);
  std::uint32_t notifyData;
  ob_this* session;     // the session of the control object
  OB_OBJECT** object;   // the script object that owns the site, or null
  IROIClientSite* clientSite;
};

extern "C" {

// ---- Lifetime and wiring ----
KVVM_API std::uint32_t KVROI_ControlCreate(const KVROI_ControlCreateInfo* info, KVROICONTROL** out);
KVVM_API std::uint32_t KVROI_ControlDestroy(KVROICONTROL* site);
KVVM_API std::uint32_t KVROI_ControlSetIROIClientSite(KVROICONTROL* site, IROIClientSite* client);
KVVM_API std::uint32_t KVROI_ControlGetIROIControlSite(KVROICONTROL* site, IROIClientSite** out);
KVVM_API std::int32_t KVROI_ControlSetNotify(KVROICONTROL* site, void (*notify)(std::int32_t, std::uint32_t),
                                             std::uint32_t data);
KVVM_API std::int32_t KVROI_ControlSetDisplayName(KVROICONTROL* site, const char16_t* name);
KVVM_API std::uint32_t KVROI_ControlClear(KVROICONTROL* site);
KVVM_API std::int32_t KVROI_ControlInvalidate(KVROICONTROL* site);

// ---- Objects, verbs, in-place activation and drawing ----
KVVM_API std::uint32_t KVROI_ControlActivate(KVROICONTROL* site, KVROI_ActivateInfo* request);
KVVM_API std::uint32_t KVROI_ControlInsertClass(KVROICONTROL* site, const KVROI_InsertClassInfo* request);
KVVM_API std::uint32_t KVROI_ControlOpen(KVROICONTROL* site, const KVROI_OpenInfo* request);
KVVM_API std::uint32_t KVROI_ControlInPlaceDeactivate(KVROICONTROL* site);
KVVM_API std::uint32_t KVROI_ControlInPlaceWindowActivated(KVROICONTROL* site, std::int32_t frame,
                                                           std::int32_t activate);
KVVM_API std::uint32_t KVROI_ControlInPlaceResizeBorder(KVROICONTROL* site, std::int32_t flag,
                                                        const kvp::gdi::Rect* border);
KVVM_API std::uint32_t KVROI_ControlInPlaceSetObjectRects(KVROICONTROL* site, const kvp::gdi::Rect* position,
                                                          const kvp::gdi::Rect* clip);
KVVM_API std::int32_t KVROI_ControlInPlaceTranslateAccel(KVROICONTROL* site, kvp::usr::Message* msg);
KVVM_API std::int32_t KVROI_ControlPointInIPWindow(KVROICONTROL* site, std::int32_t x, std::int32_t y);
KVVM_API std::uint32_t KVROI_ControlSelect(KVROICONTROL* site, const KVROI_MenuInfo* record);
KVVM_API std::uint32_t KVROI_ControlShow(KVROICONTROL* site, const KVROI_DrawInfo* request);
KVVM_API std::uint32_t KVROI_ControlDrawMode(KVROICONTROL* site, std::int32_t mode);
KVVM_API std::uint32_t KVROI_ControlSetDisplayType(KVROICONTROL* site, std::int32_t type);
KVVM_API std::uint32_t KVROI_ControlGetDisplayType(KVROICONTROL* site, std::int32_t* out);
KVVM_API std::uint32_t KVROI_ControlSetSizeMode(KVROICONTROL* site, std::int32_t mode);
KVVM_API std::uint32_t KVROI_ControlSetResizeFlag(KVROICONTROL* site, std::int32_t flag);
KVVM_API std::uint32_t KVROI_ControlGetIsOCX(KVROICONTROL* site, std::int32_t* out);
KVVM_API std::uint32_t KVROI_ControlGetInvisibleAtRuntime(KVROICONTROL* site, std::int32_t* out);
// How the object behaves as a control: acts like a button, may take the
// focus (none of no UI activation, acts like a label and invisible at run
// time), is an exclusive option or a tri-state value.
KVVM_API std::uint32_t KVROI_ControlGetIsButton(KVROICONTROL* site, std::int32_t* out);
KVVM_API std::uint32_t KVROI_ControlGetOKToSetFocus(KVROICONTROL* site, std::int32_t* out);
KVVM_API std::uint32_t KVROI_ControlGetIsExclusive(KVROICONTROL* site, std::int32_t* out);
KVVM_API std::uint32_t KVROI_ControlGetIsTriState(KVROICONTROL* site, std::int32_t* out);
// The members of the object's class: a list or combo box filled with the
// declaration lines of one kind (a KVOLELISTCONTEXT), an enumeration request
// run (a KVOLEENUMSYNTAX), the "Browse Control" sheet shown for an owner.
KVVM_API std::uint32_t KVROI_ControlListBox(KVROICONTROL* site, void* listContext);
KVVM_API std::uint32_t KVROI_ControlEnumSyntax(KVROICONTROL* site, void* request);
KVVM_API std::uint32_t KVROI_ControlBrowseClass(KVROICONTROL* site, kvp::HWND owner);
// Shows the help file that the type library of the object's class names:
// 0, -4105 without an object, -6141 without a help file, -6119 when the help
// could not be shown.
KVVM_API std::int32_t KVROI_ControlRunHelp(KVROICONTROL* site, kvp::HWND window);
// What an ActiveX control hears of its script control and window.
KVVM_API std::int32_t KVROI_ControlAttributeChanged(KVROICONTROL* site, std::int32_t attribute);
KVVM_API std::int32_t KVROI_ControlWindowAttributeChanged(KVROICONTROL* site, std::int32_t attribute);
KVVM_API std::int32_t KVROI_ControlDisplayAsDefault(KVROICONTROL* site, std::int32_t flag);
KVVM_API std::int32_t KVROI_ControlFreezeEvents(KVROICONTROL* site, std::int32_t freeze);
KVVM_API std::int32_t KVROI_ControlEatsEscape(KVROICONTROL* site, std::int32_t* out);
KVVM_API std::int32_t KVROI_ControlEatsReturn(KVROICONTROL* site, std::int32_t* out);
// The control's mnemonics: 1 when the ActiveX control took the key.
KVVM_API std::int32_t KVROI_ControlTranslateAccelerator(KVROICONTROL* site, kvp::usr::Message* msg);
// A message of the control's parent sent on to the object's in-place
// window as the message + 0x2000 (commands, owner drawing, notifications,
// scrolling, parent notifications, colours): 1 when handled (a colour
// message only with a brush answered), the answer in result; else 0.
KVVM_API std::int32_t KVROI_ControlReflectMessage(KVROICONTROL* site, kvp::HWND window, std::uint32_t message,
                                                  kvp::WPARAM wParam, kvp::LPARAM lParam, kvp::LRESULT* result);
KVVM_API std::int32_t KVROI_ControlUserClassName(KVROICONTROL* site, char16_t* buffer, std::uint32_t length);

// ---- Clipboard ----
KVVM_API std::uint32_t KVROI_ControlCanPaste(KVROICONTROL* site, std::int32_t* out);
KVVM_API std::uint32_t KVROI_ControlClipboardCut(KVROICONTROL* site);
KVVM_API std::uint32_t KVROI_ControlClipboardCopy(KVROICONTROL* site);
KVVM_API std::uint32_t KVROI_ControlClipboardPaste(KVROICONTROL* site);
KVVM_API std::uint32_t KVROI_ControlCanPasteLink(KVROICONTROL* site, std::int32_t* out);
KVVM_API std::uint32_t KVROI_ControlCanPasteSpecial(KVROICONTROL* site, std::int32_t* out);
KVVM_API std::uint32_t KVROI_ControlClipboardPasteLink(KVROICONTROL* site);
// The dialog's owner window (the pointer may be null or point at null);
// a cancelled dialog answers 0x00010001.
KVVM_API std::uint32_t KVROI_ControlClipboardPasteSpecial(KVROICONTROL* site, kvp::HWND* owner);
// A cancelled drag answers 0x0FA10001; a move 0x0FA20002 (the site is then empty).
KVVM_API std::uint32_t KVROI_ControlDoDragDrop(KVROICONTROL* site);

// ---- Storage and data ----
KVVM_API std::uint32_t KVROI_ControlSave(KVROICONTROL* site);
KVVM_API std::uint32_t KVROI_ControlSaveSameStorage(KVROICONTROL* site, std::int32_t flag);
KVVM_API std::uint32_t KVROI_ControlSaveAs(KVROICONTROL* site, const KVROI_SaveAsInfo* request);
KVVM_API std::int32_t KVROI_ControlGetBinary(KVROICONTROL* site, KVROI_BinaryInfo* record);
KVVM_API std::int32_t KVROI_ControlSetBinary(KVROICONTROL* site, const void* blob);
KVVM_API std::int32_t KVROI_ControlFreeBinary(KVROICONTROL* site, KVROI_BinaryInfo* record);
KVVM_API std::int32_t KVROI_ControlHasBinary(KVROICONTROL* site, std::int32_t* out);
KVVM_API std::uint32_t KVROI_ControlGetContentsAllowed(KVROICONTROL* site, std::int32_t* out);
KVVM_API std::uint32_t KVROI_ControlSetContentsAllowed(KVROICONTROL* site, std::int32_t value);
KVVM_API std::uint32_t KVROI_ControlGetLinkUpdateOptions(KVROICONTROL* site, std::int32_t* out);
KVVM_API std::uint32_t KVROI_ControlSetLinkUpdateOptions(KVROICONTROL* site, std::int32_t value);
KVVM_API std::int32_t KVROI_ControlGetIUnknown(KVROICONTROL* site, kvp::IUnknown** out);
// The object's IDataObject with a reference (out := null first); packed:
// -4008 without an object, -6141 when the object offers none.
KVVM_API std::uint32_t KVROI_ControlsysGetOleIDataObject(KVROICONTROL* site, kvp::IDataObject** out);
KVVM_API std::uint32_t KVROI_ControlGetDispatcher(KVROICONTROL* site, void** out);
// Inserts the object of the request's file (embedded or linked); without a
// file name nothing is inserted (0x00010001). Packed, -1 for a file that is
// not there, -2 for an item the file does not know.
KVVM_API std::uint32_t KVROI_ControlInsert(KVROICONTROL* site, KVROI_InsertInfo* request);
// Inserts what the Insert Object dialog chose; with a target (the owner's
// script class), the control's events are declared for it: packed.
KVVM_API std::uint32_t KVROI_ControlInsertFromDialogResult(KVROICONTROL* site, const KVROI_OLEUIINSERTOBJECT* result,
                                                           void* target);
// The script OLEObject (a new one of the session) that automates the site's
// object through the site's dispatcher: packed.
KVVM_API std::uint32_t KVROI_ControlGetDispatchObInst(KVROICONTROL* site, ob_this* session, OB_OBJECT** out);
// Registers the container's window as the site's drop target (flag 1) or
// revokes it: packed (-6081 without a window).
KVVM_API std::uint32_t KVROI_ControlSetIsDropTarget(KVROICONTROL* site, std::int32_t flag);

}  // extern "C"

extern "C" {
// Frees a block of the COM task allocator (0, or -6164 without one); a null
// block answers 0.
KVVM_API std::int32_t KVOLE_DeleteOleTaskMemory(void* block);
}

// What an OLEStorage object asks of the sites whose objects live in it:
// saving, reopening the object's storage in a new parent, and clearing.
std::int32_t KVROI_SiteStorageSave(KVROICONTROL* site, std::int32_t flag);
std::int32_t KVROI_SiteStorageReopen(KVROICONTROL* site, kvp::IStorage* parent);
std::int32_t KVROI_SiteStorageClear(KVROICONTROL* site);

// Entries of kvvm's own window layer.
std::uint32_t KVROI_ControlDoVerb(KVROICONTROL* site, std::int32_t verb);
std::uint32_t KVROI_ControlUIActivate(KVROICONTROL* site);
std::uint32_t KVROI_ControlUIDeactivate(KVROICONTROL* site);
