#pragma once
// The exported interface of OLE sites, as the window layer and the report
// engine call it: the records of the requests and the creation record, the
// ink-picture cell records, and the KVROI_Control* exports. Creators hold a
// site as an opaque handle and call these functions; each checks the handle,
// runs one operation of the site and answers:
// - a packed status: 0, or the site's status in the high 16 bits and the
//   script's result code in the low 16 bits (-9 unless the entry tells the
//   case apart); a null handle gives 0xF058FFF7;
// - a plain status: 0 or the negative status, -4008 for a null handle;
// - a flag: the operation's value, 0 for a null handle.
// kvvm defines them, and so does the engine's second build, which carries
// its own container; the first build binds them by name from kvvm.
#include <cstdint>

#include "base/blob/kvblob.h"
#include "base/contracts/export.h"
#include "base/contracts/iroiclientsite.h"
#include "platform/com/com.h"
#include "platform/gdi/types.h"
#include "platform/ole/ole.h"
#include "platform/ole/oledata.h"
#include "platform/user/user.h"

struct ob_this;
class OB_OBJECT;
class KVROICONTROL;

// Activation request (kind, verb for kind 6, parent window, position in
// tenths of a millimetre, the message that caused it).
struct KVROI_ActivateInfo {
  std::uint32_t kind;
  std::int16_t verb;
  kvp::HWND parent;
  kvp::gdi::Rect position;
  const kvp::usr::Message* message;
};

// Menu record of Select and AddVerbsToMenu.
struct KVROI_MenuInfo {
  std::uint32_t objectPresent;
  std::uint32_t menuPresent;
  kvp::HMENU menu;
  std::int16_t position;
  std::int16_t firstVerb;
  std::int16_t lastVerb;
};

// Draw request: the device context and the target rectangle, device units.
struct KVROI_DrawInfo {
  kvp::HDC dc;
  kvp::gdi::Rect rect;
};

// Class request of InsertClass, open request of Open, save-as request.
struct KVROI_InsertClassInfo {
  char16_t className[129];
  std::uint32_t storage;  // an open OLEStorage object, 0 for none
  char16_t memberName[129];
};
// Insert request: an object made of a file (embedded, or linked to the
// file or an item of it), or, without a file name, the one the Insert
// Object dialog chooses.
struct KVROI_InsertInfo {
  std::uint32_t owner;
  std::int32_t link;
  char16_t fileName[129];
  char16_t itemName[129];
  std::uint32_t storage;  // an open OLEStorage object, 0 for none
  char16_t memberName[129];
  std::uint32_t pageMask;
  std::int32_t displayType;  // out
  std::int32_t helpOwner;
};
struct KVROI_OpenInfo {
  char16_t name[129];
  std::uint32_t storage;  // an open OLEStorage object, 0 for none
  std::int32_t convert;
};
struct KVROI_SaveAsInfo {
  std::uint32_t storage;  // an open OLEStorage object, 0 for none
  char16_t name[129];
};

// The Insert Object dialog's record: what was chosen (a class, a file to
// embed or link, or an ActiveX control), shown as content or as an icon.
struct KVROI_OLEUIINSERTOBJECT {
  std::uint32_t size;
  kvp::HWND owner;
  kvp::CLSID clsid;
  char16_t* file;
  std::uint32_t fileChars;
  std::uint32_t excludeCount;
  kvp::CLSID* exclude;
  std::uint32_t createNew, createFromFile, insertControl, link, asIcon;
  std::uint32_t one;
  kvp::HGLOBAL iconPicture;
  char16_t fileBuffer[256];
  std::uint32_t pages;
  std::int32_t helpOwner;
};
// A cleared record that asks for a new object, its file name in its own
// buffer, for the pages and help owner given.
inline void KVROI_PrepareInsertRecord(KVROI_OLEUIINSERTOBJECT* record, kvp::HWND owner, std::uint32_t pages,
                                      std::int32_t helpOwner) {
  *record = KVROI_OLEUIINSERTOBJECT{};
  record->size = sizeof(KVROI_OLEUIINSERTOBJECT);
  record->owner = owner;
  record->file = record->fileBuffer;
  record->fileChars = 256;
  record->createNew = 1;
  record->pages = pages;
  record->helpOwner = helpOwner;
}

// Object data handed out: the locked bytes, their count, the memory block.
struct KVROI_BinaryInfo {
  void* data;
  std::uint32_t count;
  void* memory;
};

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

// Activation over a cell: its row and column, then the activation request
// (kind 0 to 8 as for any site, or 98: only load the cell's picture and ink
// into the secondary wrapper; the rectangle is the cell's in device units
// of the container window, used when its left and right differ), then the
// cell's background picture file and its saved ink (either may be null).
struct KVROI_InkActivateInfo {
  std::uint32_t row;
  std::uint32_t column;
  KVROI_ActivateInfo request;
  const char16_t* pictureFile;
  shBinary* ink;
};
inline constexpr std::uint32_t kInkLoadOnly = 98;

// A property of the control by its attribute code; the value is 32-bit, or
// 16-bit for the codes 24, 26, 28, 35, 42 and 44.
struct KVROI_InkUpdateInfo {
  std::int32_t code;
  const void* value;
};

// Drawing a cell: its row and column, the DC and cell rectangle, two words
// the site does not read, the cell's picture file and ink, and the cell's
// cached picture (size and bitmap), which the caller keeps per cell and the
// site fills in.
struct KVROI_InkDrawInfo {
  std::uint32_t row;
  std::uint32_t column;
  KVROI_DrawInfo draw;
  std::int32_t unused[2];
  const char16_t* pictureFile;
  shBinary* ink;
  std::int32_t width;
  std::int32_t height;
  kvp::HBITMAP bitmap;
};

// The edited ink handed to the container (IROIClientSite::OnInkPictureData):
// the blob comes from the shared heap and becomes the container's.
struct KVROI_InkPictureData {
  std::uint32_t row;
  std::uint32_t column;
  shBinary* blob;
};

extern "C" {

// ---- Lifetime and wiring ----
KV_CONTRACT_API std::uint32_t KVROI_ControlCreate(const KVROI_ControlCreateInfo* info, KVROICONTROL** out);
KV_CONTRACT_API std::uint32_t KVROI_ControlDestroy(KVROICONTROL* site);
KV_CONTRACT_API std::uint32_t KVROI_ControlSetIROIClientSite(KVROICONTROL* site, IROIClientSite* client);
KV_CONTRACT_API std::uint32_t KVROI_ControlGetIROIControlSite(KVROICONTROL* site, IROIClientSite** out);
KV_CONTRACT_API std::int32_t KVROI_ControlSetNotify(KVROICONTROL* site, void (*notify)(std::int32_t, std::uint32_t),
                                             std::uint32_t data);
KV_CONTRACT_API std::int32_t KVROI_ControlSetDisplayName(KVROICONTROL* site, const char16_t* name);
KV_CONTRACT_API std::uint32_t KVROI_ControlClear(KVROICONTROL* site);
KV_CONTRACT_API std::int32_t KVROI_ControlInvalidate(KVROICONTROL* site);

// ---- Objects, verbs, in-place activation and drawing ----
KV_CONTRACT_API std::uint32_t KVROI_ControlActivate(KVROICONTROL* site, KVROI_ActivateInfo* request);
KV_CONTRACT_API std::uint32_t KVROI_ControlInsertClass(KVROICONTROL* site, const KVROI_InsertClassInfo* request);
KV_CONTRACT_API std::uint32_t KVROI_ControlOpen(KVROICONTROL* site, const KVROI_OpenInfo* request);
KV_CONTRACT_API std::uint32_t KVROI_ControlInPlaceDeactivate(KVROICONTROL* site);
KV_CONTRACT_API std::uint32_t KVROI_ControlInPlaceWindowActivated(KVROICONTROL* site, std::int32_t frame,
                                                           std::int32_t activate);
KV_CONTRACT_API std::uint32_t KVROI_ControlInPlaceResizeBorder(KVROICONTROL* site, std::int32_t flag,
                                                        const kvp::gdi::Rect* border);
KV_CONTRACT_API std::uint32_t KVROI_ControlInPlaceSetObjectRects(KVROICONTROL* site, const kvp::gdi::Rect* position,
                                                          const kvp::gdi::Rect* clip);
KV_CONTRACT_API std::int32_t KVROI_ControlInPlaceTranslateAccel(KVROICONTROL* site, kvp::usr::Message* msg);
KV_CONTRACT_API std::int32_t KVROI_ControlPointInIPWindow(KVROICONTROL* site, std::int32_t x, std::int32_t y);
// The procedure of a subclassed in-place window: tells the site's container
// of the window's focus (WM_SETFOCUS, WM_KILLFOCUS), then calls the replaced
// procedure; 0 for a window without the "KVOLEIP" property.
KV_CONTRACT_API kvp::LRESULT KVROI_OLEIPSubClass(kvp::HWND window, std::uint32_t message, kvp::WPARAM wParam,
                                                 kvp::LPARAM lParam);
// The object's verbs into the record's menu (the site's AddVerbsToMenu);
// always 0 but for a null site.
KV_CONTRACT_API std::uint32_t KVROI_ControlAddVerbsToMenu(KVROICONTROL* site, const KVROI_MenuInfo* record);
KV_CONTRACT_API std::uint32_t KVROI_ControlSelect(KVROICONTROL* site, const KVROI_MenuInfo* record);
KV_CONTRACT_API std::uint32_t KVROI_ControlShow(KVROICONTROL* site, const KVROI_DrawInfo* request);
KV_CONTRACT_API std::uint32_t KVROI_ControlDrawMode(KVROICONTROL* site, std::int32_t mode);
KV_CONTRACT_API std::uint32_t KVROI_ControlSetDisplayType(KVROICONTROL* site, std::int32_t type);
KV_CONTRACT_API std::uint32_t KVROI_ControlGetDisplayType(KVROICONTROL* site, std::int32_t* out);
KV_CONTRACT_API std::uint32_t KVROI_ControlSetSizeMode(KVROICONTROL* site, std::int32_t mode);
KV_CONTRACT_API std::uint32_t KVROI_ControlSetResizeFlag(KVROICONTROL* site, std::int32_t flag);
KV_CONTRACT_API std::uint32_t KVROI_ControlGetIsOCX(KVROICONTROL* site, std::int32_t* out);
KV_CONTRACT_API std::uint32_t KVROI_ControlGetInvisibleAtRuntime(KVROICONTROL* site, std::int32_t* out);
// How the object behaves as a control: acts like a button, may take the
// focus (none of no UI activation, acts like a label and invisible at run
// time), is an exclusive option or a tri-state value.
KV_CONTRACT_API std::uint32_t KVROI_ControlGetIsButton(KVROICONTROL* site, std::int32_t* out);
KV_CONTRACT_API std::uint32_t KVROI_ControlGetOKToSetFocus(KVROICONTROL* site, std::int32_t* out);
KV_CONTRACT_API std::uint32_t KVROI_ControlGetIsExclusive(KVROICONTROL* site, std::int32_t* out);
KV_CONTRACT_API std::uint32_t KVROI_ControlGetIsTriState(KVROICONTROL* site, std::int32_t* out);
// The members of the object's class: a list or combo box filled with the
// declaration lines of one kind (a KVOLELISTCONTEXT), an enumeration request
// run (a KVOLEENUMSYNTAX), the "Browse Control" sheet shown for an owner.
KV_CONTRACT_API std::uint32_t KVROI_ControlListBox(KVROICONTROL* site, void* listContext);
KV_CONTRACT_API std::uint32_t KVROI_ControlEnumSyntax(KVROICONTROL* site, void* request);
KV_CONTRACT_API std::uint32_t KVROI_ControlBrowseClass(KVROICONTROL* site, kvp::HWND owner);
// Shows the help file that the type library of the object's class names:
// 0, -4105 without an object, -6141 without a help file, -6119 when the help
// could not be shown.
KV_CONTRACT_API std::int32_t KVROI_ControlRunHelp(KVROICONTROL* site, kvp::HWND window);
// What an ActiveX control hears of its script control and window.
KV_CONTRACT_API std::int32_t KVROI_ControlAttributeChanged(KVROICONTROL* site, std::int32_t attribute);
KV_CONTRACT_API std::int32_t KVROI_ControlWindowAttributeChanged(KVROICONTROL* site, std::int32_t attribute);
KV_CONTRACT_API std::int32_t KVROI_ControlDisplayAsDefault(KVROICONTROL* site, std::int32_t flag);
KV_CONTRACT_API std::int32_t KVROI_ControlFreezeEvents(KVROICONTROL* site, std::int32_t freeze);
KV_CONTRACT_API std::int32_t KVROI_ControlEatsEscape(KVROICONTROL* site, std::int32_t* out);
KV_CONTRACT_API std::int32_t KVROI_ControlEatsReturn(KVROICONTROL* site, std::int32_t* out);
// The control's mnemonics: 1 when the ActiveX control took the key.
KV_CONTRACT_API std::int32_t KVROI_ControlTranslateAccelerator(KVROICONTROL* site, kvp::usr::Message* msg);
// A message of the control's parent sent on to the object's in-place
// window as the message + 0x2000 (commands, owner drawing, notifications,
// scrolling, parent notifications, colours): 1 when handled (a colour
// message only with a brush answered), the answer in result; else 0.
KV_CONTRACT_API std::int32_t KVROI_ControlReflectMessage(KVROICONTROL* site, kvp::HWND window, std::uint32_t message,
                                                  kvp::WPARAM wParam, kvp::LPARAM lParam, kvp::LRESULT* result);
KV_CONTRACT_API std::int32_t KVROI_ControlUserClassName(KVROICONTROL* site, char16_t* buffer, std::uint32_t length);

// ---- Clipboard ----
KV_CONTRACT_API std::uint32_t KVROI_ControlCanPaste(KVROICONTROL* site, std::int32_t* out);
KV_CONTRACT_API std::uint32_t KVROI_ControlClipboardCut(KVROICONTROL* site);
KV_CONTRACT_API std::uint32_t KVROI_ControlClipboardCopy(KVROICONTROL* site);
KV_CONTRACT_API std::uint32_t KVROI_ControlClipboardPaste(KVROICONTROL* site);
KV_CONTRACT_API std::uint32_t KVROI_ControlCanPasteLink(KVROICONTROL* site, std::int32_t* out);
KV_CONTRACT_API std::uint32_t KVROI_ControlCanPasteSpecial(KVROICONTROL* site, std::int32_t* out);
KV_CONTRACT_API std::uint32_t KVROI_ControlClipboardPasteLink(KVROICONTROL* site);
// The dialog's owner window (the pointer may be null or point at null);
// a cancelled dialog answers 0x00010001.
KV_CONTRACT_API std::uint32_t KVROI_ControlClipboardPasteSpecial(KVROICONTROL* site, kvp::HWND* owner);
// A cancelled drag answers 0x0FA10001; a move 0x0FA20002 (the site is then empty).
KV_CONTRACT_API std::uint32_t KVROI_ControlDoDragDrop(KVROICONTROL* site);

// ---- Storage and data ----
KV_CONTRACT_API std::uint32_t KVROI_ControlSave(KVROICONTROL* site);
KV_CONTRACT_API std::uint32_t KVROI_ControlSaveSameStorage(KVROICONTROL* site, std::int32_t flag);
KV_CONTRACT_API std::uint32_t KVROI_ControlSaveAs(KVROICONTROL* site, const KVROI_SaveAsInfo* request);
KV_CONTRACT_API std::int32_t KVROI_ControlGetBinary(KVROICONTROL* site, KVROI_BinaryInfo* record);
KV_CONTRACT_API std::int32_t KVROI_ControlSetBinary(KVROICONTROL* site, const void* blob);
KV_CONTRACT_API std::int32_t KVROI_ControlFreeBinary(KVROICONTROL* site, KVROI_BinaryInfo* record);
KV_CONTRACT_API std::int32_t KVROI_ControlHasBinary(KVROICONTROL* site, std::int32_t* out);
KV_CONTRACT_API std::uint32_t KVROI_ControlGetContentsAllowed(KVROICONTROL* site, std::int32_t* out);
KV_CONTRACT_API std::uint32_t KVROI_ControlSetContentsAllowed(KVROICONTROL* site, std::int32_t value);
KV_CONTRACT_API std::uint32_t KVROI_ControlGetLinkUpdateOptions(KVROICONTROL* site, std::int32_t* out);
KV_CONTRACT_API std::uint32_t KVROI_ControlSetLinkUpdateOptions(KVROICONTROL* site, std::int32_t value);
KV_CONTRACT_API std::int32_t KVROI_ControlGetIUnknown(KVROICONTROL* site, kvp::IUnknown** out);
// The object's IDataObject with a reference (out := null first); packed:
// -4008 without an object, -6141 when the object offers none.
KV_CONTRACT_API std::uint32_t KVROI_ControlsysGetOleIDataObject(KVROICONTROL* site, kvp::IDataObject** out);
KV_CONTRACT_API std::uint32_t KVROI_ControlGetDispatcher(KVROICONTROL* site, void** out);
// Inserts the object of the request's file (embedded or linked); without a
// file name nothing is inserted (0x00010001). Packed, -1 for a file that is
// not there, -2 for an item the file does not know.
KV_CONTRACT_API std::uint32_t KVROI_ControlInsert(KVROICONTROL* site, KVROI_InsertInfo* request);
// Inserts what the Insert Object dialog chose; with a target (the owner's
// script class), the control's events are declared for it: packed.
KV_CONTRACT_API std::uint32_t KVROI_ControlInsertFromDialogResult(KVROICONTROL* site, const KVROI_OLEUIINSERTOBJECT* result,
                                                           void* target);
// The script OLEObject (a new one of the session) that automates the site's
// object through the site's dispatcher: packed.
KV_CONTRACT_API std::uint32_t KVROI_ControlGetDispatchObInst(KVROICONTROL* site, ob_this* session, OB_OBJECT** out);
// Registers the container's window as the site's drop target (flag 1) or
// revokes it: packed (-6081 without a window).
KV_CONTRACT_API std::uint32_t KVROI_ControlSetIsDropTarget(KVROICONTROL* site, std::int32_t flag);

}  // extern "C"

extern "C" {
// Frees a block of the COM task allocator (0, or -6164 without one); a null
// block answers 0.
KV_CONTRACT_API std::int32_t KVOLE_DeleteOleTaskMemory(void* block);
}

extern "C" {
KV_CONTRACT_API std::uint32_t KVROI_ControlInsert_InkPic(KVROICONTROL* site);
KV_CONTRACT_API std::uint32_t KVROI_ControlActivate_InkPic(KVROICONTROL* site, KVROI_InkActivateInfo* request);
KV_CONTRACT_API std::uint32_t KVROI_ControlUpdate_InkPic(KVROICONTROL* site, const KVROI_InkUpdateInfo* update);
KV_CONTRACT_API std::uint32_t KVROI_ControlShow_InkPic(KVROICONTROL* site, KVROI_InkDrawInfo* request);
KV_CONTRACT_API std::uint32_t KVROI_ControlSaveData_InkPic(KVROICONTROL* site);
KV_CONTRACT_API std::int32_t KVROI_ControlSaveInk_InkPic(KVROICONTROL* site, shBinary** blob, std::int32_t format,
                                                  std::int32_t compression);
KV_CONTRACT_API std::int32_t KVROI_ControlSavePicture_InkPic(KVROICONTROL* site, shBinary** blob, std::int32_t withInk,
                                                      std::int32_t format);
}
