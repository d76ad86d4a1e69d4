#pragma once
// Control creation and teardown: a filled control record becomes a native
// window (with, for a Rowpane control or data store, its engine instance),
// gets its shared GDI resources and its initial state, and is taken apart
// again. Also the conversion of a top-level window's stored size between
// the nominal frame metrics the size assumes and the system's own.
#include <cstdint>

#include "base/render/ctldata.h"
#include "platform/user/user.h"
#include "vm/export.h"

struct ob_this;
class OB_OBJECT;
class CCTRL_DrawService;

// FN_CtlCreateAll's answer when a record could not be filled or a window
// could not be made (everything the call made is freed by then).
inline CTLDATA* const FN_CTL_FAILED = reinterpret_cast<CTLDATA*>(static_cast<std::intptr_t>(-1));

extern "C" {

// 1 when the control exists afterwards (drawing objects have no window; a
// data store may have none), 0 when its window could not be made.
KVVM_API std::int32_t FN_CtlCreate(ob_this* session, CTLDATA* record, kvp::HWND parent);
// The records of a window's, user object's or tab's controls in the order of
// its control array, their windows made under parent when one is given:
// the first record, null when the array holds no control, FN_CTL_FAILED.
KVVM_API CTLDATA* FN_CtlCreateAll(ob_this* session, OB_OBJECT* container, kvp::HWND parent);
// Releases what the record holds; the window and the record's memory stay.
KVVM_API void FN_CtlFree(ob_this* session, CTLDATA* record);
// Frees a sibling list with every subtree, records' memory included.
KVVM_API void FN_CtlFreeAll(ob_this* session, CTLDATA* first);
// Re-creates the window of the control of a window: 0 when it has no record.
KVVM_API std::int32_t FN_CtlRecreate(ob_this* session, kvp::HWND window);
KVVM_API void FN_CtlResCreate(ob_this* session, CTLDATA* record);
KVVM_API void FN_CtlResFree(ob_this* session, CTLDATA* record);
// Width and height (in-out) less (direction 0) or plus the frame parts of
// the style at the nominal metrics: 4-pixel frames, an 18-pixel caption
// (15 for tool windows), 16-pixel scroll bars and a 19-pixel menu bar.
KVVM_API void FN_NormalizeWindowSize(std::uint32_t style, std::uint32_t exStyle, std::int32_t* width,
                                     std::int32_t* height, std::int32_t menu, std::int32_t direction);

}  // extern "C"

namespace kvvm::fn {
// The steps of FN_CtlResCreate that the record rebuilds share: the
// background brush by the kind's rules (true when one was made), the font
// handed to the window (edit margins following it), the icon name.
bool ctl_make_brush(ob_this* session, CTLDATA* record);
void ctl_apply_font(CTLDATA* record, bool redraw);
const char16_t* ctl_icon_name(const CTLDATA* record);
}  // namespace kvvm::fn

// The same with the system's metrics.
void FN_ApplyWindowMetrics(std::uint32_t style, std::uint32_t exStyle, std::int32_t* width, std::int32_t* height,
                           std::int32_t menu, std::int32_t direction);
// The post-creation step: resources, the kind's set-up step, icons, layout
// direction, tooltips of tree views, Z order.
void FN_CtlPostCreate(ob_this* session, CTLDATA* record);
// The kind's set-up step of a new window (kinds without one: nothing).
void FN_CtlSetup(ob_this* session, CTLDATA* record);
// Puts the runtime procedure of the record's kind in front of the window's
// own; the procedure replaced (null when none was). FN_CtlUnsubclass puts
// the kept one back.
kvp::WNDPROC FN_CtlSubclass(ob_this* session, CTLDATA* record);
void FN_CtlUnsubclass(ob_this* session, CTLDATA* record);
// The native procedure kept for the controls of a class (its native class's
// slot); null for a class that keeps it in the record, or before any
// control of the class was subclassed.
kvp::WNDPROC FN_CtlNativeProc(std::uint32_t classId);
// A themed drawing service of a kind (FN_DRAW_CHECKBOX, _RADIO,
// _PICBUTTON) for the window, flat for a flat button; null while controls
// are not drawn themed.
CCTRL_DrawService* FN_CtlDrawServiceNew(std::int32_t which, kvp::HWND window, bool flat = false);
// Updates the window and posts 0x080D to its parent: the PostMessage result.
std::int32_t FN_CtlNotifyParent(kvp::HWND window);
// The native object behind a customvisual user object of a visual extension
// class (its window is the native object's), null for any other record.
void* FN_CtlExtensionObject(ob_this* session, const CTLDATA* record);
