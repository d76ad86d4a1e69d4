#pragma once
// The subclass and class procedures of the runtime's controls, one per
// native kind: what each treats itself before the common control handling
// and its class's default procedure (fnctlproc.h) end the message; and the
// choice of procedure by control record that control creation installs.
//
// Everything runs on the thread that owns the windows.
#include <cstdint>

#include "platform/user/user.h"
#include "vm/export.h"

struct CTLDATA;

#define KV_CTL_PROC(name) \
  KVVM_API kvp::LRESULT name(kvp::HWND window, std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam);

extern "C" {

// Buttons, statics, graphs, group boxes, bars, calendars, animations, ink.
KV_CTL_PROC(FN_CheckBoxWnd)
KV_CTL_PROC(FN_RadioButtonWnd)
KV_CTL_PROC(FN_CommandButtonWnd)
KV_CTL_PROC(FN_StaticTextWnd)
KV_CTL_PROC(FN_PictureWnd)
KV_CTL_PROC(FN_GraphWnd)
KV_CTL_PROC(FN_GroupBoxWnd)
KV_CTL_PROC(FN_HScrollBarWnd)
KV_CTL_PROC(FN_VScrollBarWnd)
KV_CTL_PROC(FN_HTrackBarWnd)
KV_CTL_PROC(FN_VTrackBarWnd)
KV_CTL_PROC(FN_ProgressBarWnd)
KV_CTL_PROC(FN_MonthCalendarWnd)
KV_CTL_PROC(FN_DatePickerWnd)
KV_CTL_PROC(FN_AnimationWnd)
KV_CTL_PROC(FN_InkEditWnd)
KV_CTL_PROC(FN_InkPictureWnd)

// Edits, lists, views, tabs and drop-down list boxes with their children.
KV_CTL_PROC(FN_SingleLineEditWnd)
KV_CTL_PROC(FN_MultiLineEditWnd)
KV_CTL_PROC(FN_EditMaskWnd)
KV_CTL_PROC(FN_RichTextEditWnd)
KV_CTL_PROC(FN_ListBoxWnd)
KV_CTL_PROC(FN_ListViewWnd)
KV_CTL_PROC(FN_TreeViewWnd)
KV_CTL_PROC(FN_TabControlWnd)
KV_CTL_PROC(FN_DropDownMainWnd)
KV_CTL_PROC(FN_DropDownEditWnd)
KV_CTL_PROC(FN_DropDownListWnd)

// Rowpane controls, data stores, OLE controls, the MDI client, user objects.
KV_CTL_PROC(FN_RowpaneWnd)
KV_CTL_PROC(FN_DataStoreWnd)
KV_CTL_PROC(FN_OleControlWnd)
KV_CTL_PROC(FN_MDIClientWnd)
KV_CTL_PROC(FN_UserCustomWnd)
KV_CTL_PROC(FN_UserExternalWnd)
KV_CTL_PROC(FN_UserVBXWnd)

// The runtime procedure of a record's kind; null for kinds that keep their
// own (windows, customvisual user objects, which have a class procedure).
KVVM_API kvp::WNDPROC FN_CtlKindProc(const CTLDATA* record);

}  // extern "C"

#undef KV_CTL_PROC

namespace kvvm::fn {
// The native procedures of a drop-down list box's edit and list children,
// kept when the children are subclassed.
kvp::WNDPROC& combo_edit_slot();
kvp::WNDPROC& combo_list_slot();
// The drop-down list box whose list a window is: the box named when its
// list was subclassed (the drop-down kinds' list is a popup, whose parent is
// the top-level window), else the window's parent. A null box forgets it.
kvp::HWND combo_of_list(kvp::HWND list);
void set_combo_of_list(kvp::HWND list, kvp::HWND combo);
// The transparent background of a control: a pattern brush of its parent's
// background at the control, made through 0x80C, kept in two run-time fields
// (the previous ones deleted). The control passed to the parent can differ
// from the window measured (a combo box's list).
void ctl_transparent_brush(CTLDATA* record, kvp::HDC dc, std::uint32_t brushField, std::uint32_t bitmapField,
                           kvp::HWND measured = nullptr);
// Shows or removes a button's default look (a command button that is not
// flat by BS_DEFPUSHBUTTON, a picture button by its flag) and writes the
// flag into its default attribute; the button is repainted.
void button_show_default(kvp::HWND button, bool on);
}  // namespace kvvm::fn
