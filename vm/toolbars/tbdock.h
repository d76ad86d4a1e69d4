#pragma once
// The docked layout of a frame's toolbars: attaching a toolbar to the bar
// window of its side (made when the side has none), taking it off or
// putting one toolbar in another's place; the rows, offsets, grab bars and
// item places inside a docked bar; the tips of a bar's items; the room a
// window gives its docked toolbars; hiding and showing all toolbars around
// an object active in place; the sixteen toolbar slots of a window and the
// toolbar-position queries of the window built-ins; the notifications a
// frame receives from its bars and the write-back of a toolbar's position
// into the window's toolbar attributes.
//
// Everything runs on the thread that owns the frame window.
#include <cstdint>
#include <vector>

#include "base/render/ctldata.h"
#include "vm/toolbars/tbmanager.h"

// The run-time block of a window keeps its sixteen toolbar slots (16-bit
// group ids, 0 for none; slot i holds the toolbar of bar index i) in four
// pointer-wide fields from this one.
constexpr std::uint32_t FN_WINRUN_TOOLGROUPS = 30;

// Flags of FN_ToolGroupDock: lay the bar out at once, send the shown and
// hidden notifications.
enum : std::uint32_t { FN_DOCK_NOW = 1, FN_DOCK_NOTIFY = 8 };

extern "C" {

KVVM_API void FN_ToolGroupDock(fn_toolthis* tb, fn_toolgroup* show, fn_toolgroup* hide, std::uint32_t flags);
KVVM_API void FN_ToolBarLayoutBar(fn_toolthis* tb, kvp::HWND bar, std::int32_t topOffset);
KVVM_API std::int32_t FN_ToolGroupComp(const fn_toolgroup* a, const fn_toolgroup* b);
KVVM_API void FN_ToolBarAddTips(fn_toolthis* tb, kvp::HWND bar);
KVVM_API void FN_ToolBarRemoveTips(fn_toolthis* tb, kvp::HWND bar);
KVVM_API void FN_ToolGroupToggle(fn_toolthis* tb, fn_toolgroup* group, std::uint32_t flags);
KVVM_API void FN_ToolGroupHideControls(fn_toolthis* tb, fn_toolgroup* group);
KVVM_API void FN_ToolGroupShowControls(fn_toolthis* tb, fn_toolgroup* group);
KVVM_API fn_toolitem* FN_ToolGroupItemAt(fn_toolgroup* group, std::int32_t x, std::int32_t y);
KVVM_API std::int32_t FN_ToolItemHitArrow(fn_toolthis* tb, fn_toolitem* item, std::int32_t x, std::int32_t y);
KVVM_API std::int32_t FN_ToolBarActiveGroups(fn_toolthis* tb, fn_toolgroup** out);
KVVM_API kvp::LRESULT FN_ToolBarForward(kvp::HWND bar, std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam);
KVVM_API void FN_ToolBarLayout(ob_this* task, OB_OBJECT* windowObject, kvp::HWND window, std::int32_t direction,
                               std::int32_t flag);
KVVM_API void FN_ToolBarShowAll(fn_toolthis* tb, std::int32_t show);
KVVM_API void FN_ToolBarActivateWnd(kvp::HWND window, std::int32_t active);
KVVM_API void FN_ToolBarDestroyWndGroups(ob_this* task, kvp::HWND window);
KVVM_API void FN_ToolBarDestroyEmptyGroups(ob_this* task, kvp::HWND window);
KVVM_API void FN_ToolBarRemoveWndGroups(ob_this* task, kvp::HWND window);
// The queries answer 1, or 0 leaving the outputs untouched.
KVVM_API std::int32_t FN_ToolBarGetInfo(ob_this* task, kvp::HWND window, std::int32_t index, std::int32_t* visible,
                                        std::int32_t* side, const char16_t** title);
KVVM_API std::int32_t FN_ToolBarGetFloatRect(ob_this* task, kvp::HWND window, std::int32_t index,
                                             kvp::gdi::Rect* out);
KVVM_API std::int32_t FN_ToolBarGetFixedPos(ob_this* task, kvp::HWND window, std::int32_t index, std::int32_t* row,
                                            std::int32_t* offset);
// rect: x, y, width, height in layout units, converted to pixels in place.
KVVM_API void FN_ToolBarMove(fn_toolthis* tb, std::uint16_t id, std::int32_t* rect);
KVVM_API std::int32_t FN_ToolBarDockThickness(ob_this* task, kvp::HWND window, std::int32_t side);
KVVM_API std::int32_t FN_ToolBarWorkspaceExcludesBars(ob_this* task, kvp::HWND window);
KVVM_API void FN_ToolBarNotify(kvp::HWND bar, std::uint16_t code, std::uint16_t id);
KVVM_API void FN_ToolBarSyncWindow(fn_toolthis* tb, std::uint16_t id);
KVVM_API void FN_ToolBarSetTitle(fn_toolthis* tb, const char16_t* title, std::int32_t frameBars);
KVVM_API fn_toolgroup* FN_ToolListFindId(fn_toolthis* tb, shlist* list, std::uint16_t id);
KVVM_API std::int32_t FN_ToolRowAdd(std::int32_t row, std::int32_t* rows, std::int32_t count);
// Resizes a frame when a side gains or loses a row after the moved window's
// toolbar left (oldSide, oldRow) for (newSide, newRow).
// A window's toolbarvisible, toolbaralignment and toolbarx to
// toolbarheight (place in layout units) applied to its own toolbars.
KVVM_API void FN_ToolBarWindowShow(ob_this* task, CTLDATA* window, std::int32_t show);
KVVM_API void FN_ToolBarWindowAlign(ob_this* task, CTLDATA* window, std::int32_t alignment);
KVVM_API void FN_ToolBarWindowMove(ob_this* task, CTLDATA* window, const kvp::gdi::Rect* place);
// The names the window layer knows these by.
KVVM_API void FN_ToolBarCommand(kvp::HWND window, std::uint16_t code, kvp::WPARAM wParam);
KVVM_API kvp::HWND FN_ToolBarDockWindow(fn_toolthis* tb, std::uint16_t side);
KVVM_API void FN_ToolBarFreeArea(fn_toolthis* tb, kvp::gdi::Rect* out);
KVVM_API void FN_ToolBarSetFloatTitle(fn_toolthis* tb, const char16_t* title, std::int32_t frameBars);
KVVM_API void FN_ToolBarTipsAdd(fn_toolthis* tb, kvp::HWND bar);
KVVM_API void FN_ToolBarTipsRemove(fn_toolthis* tb, kvp::HWND bar);
KVVM_API void FN_ToolGroupPlace(fn_toolthis* tb, fn_toolgroup* show, fn_toolgroup* hide, std::uint32_t flags);
KVVM_API void FN_ToolBarAdjustFrame(kvp::HWND frame, kvp::HWND moved, std::int32_t oldSide, std::int32_t newSide,
                                    std::int32_t oldRow, std::int32_t newRow);

}  // extern "C"

namespace kvvm::toolbars {

// The sixteen slots of a window's record, null when it has no window block.
std::uint16_t* window_slots(CTLDATA* record);
// The list of toolbars that a bar window shows (its first window field).
shlist* bar_groups(kvp::HWND bar);
// The toolbars a bar shows and the items of a toolbar, in list order.
std::vector<fn_toolgroup*> groups_on(kvp::HWND bar);
std::vector<fn_toolitem*> items_in(fn_toolgroup* group);
// Orders a bar's list by FN_ToolGroupComp (equal ones keep their order).
void sort_bar(kvp::HWND bar);
// A frame's handling of its bars' notification codes (100 to 106, 110).
void notify_frame(fn_toolthis* tb, std::uint16_t code, std::uint16_t id);
// Moves a frame's children but keep across a side's row (left and top
// sides) and grows (sign 1) or shrinks (-1) the frame by that row, unless
// it is maximised.
void shift_frame(fn_toolthis* tb, kvp::HWND frame, kvp::HWND keep, std::int32_t side, std::int32_t sign);

}  // namespace kvvm::toolbars
