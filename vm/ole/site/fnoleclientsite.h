#pragma once
// The container callbacks of a script window's OLE control: the window
// layer's IROIClientSite, one per control, made right before its site.
#include "vm/export.h"
#include "base/contracts/iroiclientsite.h"
#include "vm/ole/site/kvroimenu.h"

struct CTLDATA;
struct ob_this;
class KVROICONTROL;

// A new callback object for the control (no references yet; the site takes
// the first), or null when the control has no window.
IROIClientSite* FN_OleCreateClientSite(CTLDATA* record, ob_this* session);
// The document window of a control window: the MDI sheet that holds it, else
// its top-level window.
kvp::HWND FN_OleDocumentWindow(kvp::HWND window);
// The first ancestor (or the window itself) without the WS_CHILD style.
kvp::HWND FN_GetTopLevelWindow(kvp::HWND window);

// In-place deactivation of the run's active OLE control (for a window, only
// when the control lies in it): 1 done or nothing to do, 0 refused; a refused
// deactivation is retried once by posting message 1280 to the control
// unless noRetry is set.
std::int32_t FN_OleInPlaceDeactivate(ob_this* session, kvp::HWND window, std::int32_t noRetry, kvp::LPARAM param);
// 1 when the screen point lies in the in-place window of the run's active
// control (or there is none to leave), else 0.
std::int32_t FN_OleInPlacePointTest(ob_this* session, kvp::gdi::Point screen);
// Runs an activation of the control's object (KVROI_ControlActivate with the
// kind): the low 16 bits of the result, signed.
std::int32_t FN_OleActivate(CTLDATA* record, std::int32_t kind);
void FN_OleUIActivate(CTLDATA* record);
// The site of an OLE control's record, or null.
KVROICONTROL* FN_OleSiteOf(CTLDATA* record);

extern "C" {

// The menu-bar items of a document window that take part in OLE menu
// merging (items with a submenu whose merge option is file, window or
// merge), in menu order: their count, -1 without a task; and their entries,
// at most room of them written, the number written answered.
KVVM_API std::int32_t FN_OleMenuEntryCount(ob_this* session, kvp::HWND document);
KVVM_API std::int32_t FN_OleMenuEntries(ob_this* session, kvp::HWND document, KVROI_MenuEntry* out,
                                        std::int32_t room);

// The message loop's filter before the accelerators and TranslateMessage:
// input for an in-place active ActiveX control goes to it first; clicks and
// tabs move focus, UI activation and in-place activation between controls;
// button messages on ActiveX controls fire their events. 1 when the message
// is consumed (neither translated nor dispatched), else 0.
KVVM_API std::int32_t FN_OlePreTranslateMessage(kvp::usr::Message* msg);

}  // extern "C"
